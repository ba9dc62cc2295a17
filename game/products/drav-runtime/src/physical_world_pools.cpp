// Where the strategic bodies and the debris pools join the materialization.

#include "drav_runtime/physical_ship_start.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_simulation/power_grid/match_state.h"

namespace drav_runtime {

// Builds the bodies in a local result and moves them in on success, so a failure leaves the
// previous strategic_bodies in place. The rules come from the match, both its own and those of its
// deployables.
std::expected<void, PhysicalArenaMaterializationError> materialize_strategic_bodies(
    drav_host_api::PhysicsWorld& host, const arena_data::PreparedArenaData& arena,
    const drav_simulation::power_grid::PowerGridMatch& match,
    AuthoritativePhysicalShipWorld& world) {
    auto bodies = PhysicalStrategicBodies::materialize(
        host, arena, match.rules(), match.deployables().rules(), world.arena_bodies);
    if (!bodies) return std::unexpected(bodies.error());
    world.strategic_bodies = std::move(*bodies);
    return {};
}

std::expected<void, PhysicalArenaMaterializationError> materialize_debris(
    drav_host_api::PhysicsWorld& host, const arena_data::PreparedArenaData& arena,
    const drav_ship_data::PreparedShip* ship, bool hero_debris,
    AuthoritativePhysicalShipWorld& world) {
    // Without hero debris the call succeeds and leaves the debris pools as they were.
    if (!hero_debris) return {};
    auto tower = PhysicalTowerHeroDebris::materialize(host, arena);
    if (!tower) return std::unexpected(tower.error());
    // Pools are stored one by one, so an error in a later step leaves the earlier ones in the
    // world.
    world.tower_debris = std::move(*tower);
    auto deployable = PhysicalDeployableHeroDebris::materialize(host);
    if (!deployable) return std::unexpected(deployable.error());
    world.deployable_debris = std::move(*deployable);
    // A null ship is a valid input: the tower and deployable pools are still built and just the
    // wrecks are skipped.
    if (ship != nullptr) {
        auto wrecks = PhysicalShipHeroDebris::materialize(host, *ship);
        if (!wrecks) return std::unexpected(wrecks.error());
        world.ship_debris = std::move(*wrecks);
    }
    return {};
}

std::expected<void, drav_host_api::HostPhysicsError> synchronize_strategic_bodies(
    drav_host_api::PhysicsWorld& host, const arena_data::PreparedArenaData& arena,
    const drav_simulation::power_grid::PowerGridMatch& match,
    AuthoritativePhysicalShipWorld& world) {
    // The tower and deployable pools go along with the match, while ship_debris takes no part in
    // this step.
    return world.strategic_bodies.synchronize(host, match, arena, world.tower_debris,
                                              world.deployable_debris);
}

}  // namespace drav_runtime
