// Where the strategic bodies and the debris pools join the materialization.

#include "drav_runtime/physical_ship_start.h"

namespace drav_runtime {

std::expected<void, PhysicalArenaMaterializationError> materialize_strategic_bodies(
    drav_host_api::PhysicsWorld&, const arena_data::PreparedArenaData&,
    const drav_simulation::power_grid::PowerGridMatch&, AuthoritativePhysicalShipWorld&) {
    return {};
}

std::expected<void, PhysicalArenaMaterializationError> materialize_debris(
    drav_host_api::PhysicsWorld&, const arena_data::PreparedArenaData&,
    const drav_ship_data::PreparedShip*, bool, AuthoritativePhysicalShipWorld&) {
    return {};
}

}  // namespace drav_runtime
