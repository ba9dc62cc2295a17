// The weapon and combat worlds as the runtime holds them before their rules exist: empty pools,
// zeroed per-player records, steps that change nothing.

#include "drav_runtime/deployable_weapon_world.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_runtime/sustained_beam_world.h"

namespace drav_runtime {

namespace {

std::size_t present_count(std::size_t ship_count) {
    return ship_count < drav_gameplay::kPlayerSlotCount ? ship_count
                                                        : drav_gameplay::kPlayerSlotCount;
}

}  // namespace

std::string to_string(const SustainedBeamWorldUpdateError& error) {
    return std::string(drav_host_api::message(error.host));
}

std::string to_string(const DeployableWeaponWorldUpdateError& error) {
    return std::string(drav_host_api::message(error.host));
}

AuthoritativeSustainedBeamWorld AuthoritativeSustainedBeamWorld::new_world(std::size_t ship_count) {
    AuthoritativeSustainedBeamWorld world;
    for (std::size_t i = 0; i < present_count(ship_count); ++i) {
        world.players[i] = SustainedBeamPlayerRecord{};
    }
    return world;
}

std::expected<void, SustainedBeamWorldUpdateError> AuthoritativeSustainedBeamWorld::step() {
    return {};
}

std::optional<SustainedBeamPlayerRecord> AuthoritativeSustainedBeamWorld::player(
    drav_gameplay::PlayerId player) const {
    if (player.value >= players.size()) return std::nullopt;
    return players[player.value];
}

namespace deployable_weapon_world {

std::expected<void, DeployableWeaponWorldUpdateError> step() {
    return {};
}

}  // namespace deployable_weapon_world

}  // namespace drav_runtime
