// The retirement of a player's own guided rockets in flight.
#include "drav_runtime/guided_weapon_retirement.h"

#include "drav_runtime/physical_arena_world.h"
#include "drav_runtime/runtime.h"

namespace drav_runtime {

// Only two kinds get a debug form; the others use the readable sentence. A missing player gives
// "MissingPlayer" here, not "guided weapon player is missing".
std::string guided_retirement_debug_text(const GuidedWeaponWorldUpdateError& error) {
    if (error.kind == GuidedWeaponWorldUpdateError::Kind::Host)
        return "Host(" + drav_host_api::debug_string(error.host) + ")";
    if (error.kind == GuidedWeaponWorldUpdateError::Kind::MissingPlayer) return "MissingPlayer";
    return to_string(error);
}

std::expected<std::uint8_t, GuidedWeaponWorldUpdateError> retire_guided_acceptance_projectiles(
    DravRuntime& runtime, drav_host_api::PhysicsWorld& host, drav_gameplay::PlayerId player) {
    using Error = GuidedWeaponWorldUpdateError;
    auto& player_control_world = runtime.player_control_world;
    auto& guided_weapon_world = runtime.guided_weapon_world;
    // The id is range checked before it is used to fetch the slot below, so the order of these two
    // tests matters.
    if (!player_control_world || player.value >= kPlayerControlSlots)
        return std::unexpected(Error::of(Error::Kind::MissingPlayer));
    const auto& slot = player_control_world->slot(player);
    // Only a slot under Remote authority qualifies; any other reports the same MissingPlayer as an
    // empty slot or an absent guided world.
    if (!slot || slot->authority != PlayerControlAuthority::Remote || !guided_weapon_world)
        return std::unexpected(Error::of(Error::Kind::MissingPlayer));
    AuthoritativeGuidedWeaponWorld& world = *guided_weapon_world;
    // Rockets are tagged with the fleet handle, not the player id, so this is the value to
    // compare.
    const std::uint8_t owner = slot->fleet_handle.value;
    std::uint8_t retired = 0;
    for (std::uint8_t s = 0; s < drav_simulation::kGuidedProjectileCapacity; ++s) {
        const auto id = drav_simulation::GuidedProjectileId::try_new(s);
        const auto rocket = world.pool.projectile(*id);
        if (!rocket || rocket->tags[kGuidedTagOwner] != owner) continue;
        (void)world.pool.retire(*id);
        // The body is switched off directly below, so the pending mark for this slot is cleared
        // too.
        world.pending_deactivation[s] = false;
        if (retired < 255) ++retired;
        const auto body = *drav_host_api::PhysicsBodyId::try_new(kFirstGuidedBodyId + s);
        // The pool lets go of the rocket before the host is asked. If the host refuses, that
        // rocket stays retired, later slots are not visited and the count is not returned.
        if (auto off = host.set_physics_body_active(body, false); !off)
            return std::unexpected(Error::of_host(off.error()));
    }
    return retired;
}

}  // namespace drav_runtime
