// The relocation of a ship on the hosted server, over its runtime and the host's physics world.
#include "drav_scenario_hooks/ship_relocation.h"

#include "drav_runtime/physical_ship_world.h"
#include "drav_server/rendered/authority.h"

namespace drav_scenario_hooks {

namespace {

using drav_server::rendered::RenderedServerAuthorityError;

// Both relocations return this before they touch the runtime, so a refused call leaves the ship
// where it was.
std::unexpected<RenderedServerAuthorityError> refused_on_lan() {
    return std::unexpected(
        RenderedServerAuthorityError::of(RenderedServerAuthorityError::Kind::Configuration));
}

}  // namespace

// Moves the player's ship to the position through the server's runtime, using the physics world
// the host holds. A runtime error comes back wrapped as a physical update error, which keeps it
// distinct from the configuration error of a LAN server.
std::expected<void, RenderedServerAuthorityError> relocate_local_acceptance_ship(
    drav_server::rendered::RenderedServerAuthority& server,
    const drav_server::rendered::RenderedAuthorityHost& host, drav_gameplay::PlayerId player,
    const std::array<float, 3>& position) {
    if (server.lan()) return refused_on_lan();
    if (auto moved = server.runtime.relocate_ship(host.lan.physics, player, position); !moved)
        return std::unexpected(RenderedServerAuthorityError::physical_update(moved.error()));
    return {};
}

std::expected<void, RenderedServerAuthorityError> relocate_local_acceptance_ship_heading(
    drav_server::rendered::RenderedServerAuthority& server,
    const drav_server::rendered::RenderedAuthorityHost& host, drav_gameplay::PlayerId player,
    const std::array<float, 3>& position, float heading_degrees) {
    if (server.lan()) return refused_on_lan();
    // The heading is converted before the move, so a heading that gives no orientation ends the
    // call with the ship unmoved. That error is wrapped the same way as a failed move.
    const auto orientation = drav_runtime::ship_placement::heading_orientation(heading_degrees);
    if (!orientation)
        return std::unexpected(RenderedServerAuthorityError::physical_update(orientation.error()));
    // The orientation and the heading in degrees are both handed over. They must describe the same
    // turn, which holds here because one is computed from the other.
    if (auto moved = server.runtime.relocate_ship_with_pose(host.lan.physics, player, position,
                                                            *orientation, heading_degrees);
        !moved)
        return std::unexpected(RenderedServerAuthorityError::physical_update(moved.error()));
    return {};
}

}  // namespace drav_scenario_hooks
