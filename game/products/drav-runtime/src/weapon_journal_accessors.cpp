// The runtime's reads of the weapon journals and the live pools, for the server's streams and
// the fixtures between ticks.

#include <cassert>

#include "drav_runtime/runtime.h"

namespace drav_runtime {

namespace {

// Runs the read only when the world exists. The return type is whatever the read returns, and it
// must be constructible from nullopt, so each read has to yield an optional. A caller therefore
// cannot tell an absent world from an empty answer.
template <class World, class Read>
auto read_world(const std::optional<World>& world, Read&& read) -> decltype(read(*world)) {
    if (!world) return std::nullopt;
    return read(*world);
}

}  // namespace

std::optional<PlasmaLaunchEvent> DravRuntime::plasma_launch(std::uint64_t sequence) const {
    // Capturing by reference is enough here, since read_world calls the lambda before it returns
    // and does not keep it.
    return read_world(plasma_weapon_world,
                      [&](const auto& w) { return w.launches.lookup(sequence); });
}

std::optional<PlasmaImpactEvent> DravRuntime::plasma_impact(std::uint64_t sequence) const {
    return read_world(plasma_weapon_world,
                      [&](const auto& w) { return w.impacts.lookup(sequence); });
}

// Needs no sequence number, so a reader can start here without having followed the journal. The
// event comes back by value and does not change when the journal moves on.
std::optional<PlasmaLaunchEvent> DravRuntime::latest_plasma_launch() const {
    return read_world(plasma_weapon_world, [](const auto& w) { return w.launches.latest(); });
}

std::optional<PlasmaImpactEvent> DravRuntime::latest_plasma_impact() const {
    return read_world(plasma_weapon_world, [](const auto& w) { return w.impacts.latest(); });
}

// The id is a precondition, not a lookup that may miss: it must be below kPlasmaSlots. The assert
// runs before the world is looked at, so a bad id trips it even when there is no plasma world.
std::optional<PlasmaProjectileView> DravRuntime::plasma_projectile(std::uint8_t projectile) const {
    assert(projectile < kPlasmaSlots && "plasma projectile id within its pool");
    return read_world(plasma_weapon_world, [&](const auto& w) { return w.bolt(projectile); });
}

// The raw byte must first become a DecoyFlareId. One that try_new refuses gives nullopt, the same
// answer as an absent world, and the pool is not asked.
std::optional<drav_simulation::DecoyFlareSnapshot> DravRuntime::decoy_flare(
    std::uint8_t flare) const {
    const auto id = drav_simulation::DecoyFlareId::try_new(flare);
    if (!id) return std::nullopt;
    return read_world(decoy_flare_world, [&](const auto& w) { return w.pool.flare(*id); });
}

std::optional<DecoyFlareLaunchEvent> DravRuntime::decoy_flare_launch(std::uint64_t sequence) const {
    return read_world(decoy_flare_world,
                      [&](const auto& w) { return w.launches.lookup(sequence); });
}

std::optional<DecoyFlareLaunchEvent> DravRuntime::latest_decoy_flare_launch() const {
    return read_world(decoy_flare_world, [](const auto& w) { return w.launches.latest(); });
}

std::optional<DecoyFlareRetirementEvent> DravRuntime::latest_decoy_flare_retirement() const {
    return read_world(decoy_flare_world, [](const auto& w) { return w.retirements.latest(); });
}

std::optional<GuidedLaunchEvent> DravRuntime::guided_launch(std::uint64_t sequence) const {
    return read_world(guided_weapon_world,
                      [&](const auto& w) { return w.launches.lookup(sequence); });
}

// Launches, detonations and retirements are separate journals of the same guided world. This
// searches the detonations alone, so a projectile's launch has to be read through guided_launch.
std::optional<GuidedDetonationEvent> DravRuntime::guided_detonation(std::uint64_t sequence) const {
    return read_world(guided_weapon_world,
                      [&](const auto& w) { return w.detonations.lookup(sequence); });
}

std::optional<GuidedRetirementEvent> DravRuntime::guided_retirement(std::uint64_t sequence) const {
    return read_world(guided_weapon_world,
                      [&](const auto& w) { return w.retirements.lookup(sequence); });
}

// Handles the id as decoy_flare does: a refused one ends in nullopt before the pool is reached.
std::optional<drav_simulation::GuidedProjectileSnapshot> DravRuntime::guided_projectile(
    std::uint8_t projectile) const {
    const auto id = drav_simulation::GuidedProjectileId::try_new(projectile);
    if (!id) return std::nullopt;
    return read_world(guided_weapon_world, [&](const auto& w) { return w.pool.projectile(*id); });
}

std::optional<GuidedLaunchEvent> DravRuntime::latest_guided_launch() const {
    return read_world(guided_weapon_world, [](const auto& w) { return w.launches.latest(); });
}

std::optional<GuidedDetonationEvent> DravRuntime::latest_guided_detonation() const {
    return read_world(guided_weapon_world, [](const auto& w) { return w.detonations.latest(); });
}

std::optional<GuidedRetirementEvent> DravRuntime::latest_guided_retirement() const {
    return read_world(guided_weapon_world, [](const auto& w) { return w.retirements.latest(); });
}

// Eliminations live in the combat world, so they are readable whether or not any of the weapon
// worlds exists.
std::optional<CombatEliminationEvent> DravRuntime::combat_elimination(
    std::uint64_t sequence) const {
    return read_world(combat_world, [&](const auto& w) { return w.eliminations.lookup(sequence); });
}

std::optional<CombatEliminationEvent> DravRuntime::latest_combat_elimination() const {
    return read_world(combat_world, [](const auto& w) { return w.eliminations.latest(); });
}

}  // namespace drav_runtime
