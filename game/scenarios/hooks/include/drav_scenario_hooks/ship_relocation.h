#pragma once
// The relocation of a ship on the hosted server for the runs that stage the hosting player's
// match: the ship moved to rest at a position, keeping its attitude and yaw or facing a heading.
// Only a server hosted for the player alone allows it.

#include "drav_gameplay/player_control.h"

#include <array>
#include <expected>

namespace drav_server::rendered {
class RenderedServerAuthority;
class RenderedServerAuthorityError;
struct RenderedAuthorityHost;
}  // namespace drav_server::rendered

namespace drav_scenario_hooks {

// The player's ship moved to rest at `position`, keeping its attitude and yaw: Configuration on a
// LAN-hosted server, PhysicalUpdate when the runtime refuses the move.
std::expected<void, drav_server::rendered::RenderedServerAuthorityError>
relocate_local_acceptance_ship(drav_server::rendered::RenderedServerAuthority& server,
                               const drav_server::rendered::RenderedAuthorityHost& host,
                               drav_gameplay::PlayerId player,
                               const std::array<float, 3>& position);

// The same, facing `heading_degrees` about the up axis.
std::expected<void, drav_server::rendered::RenderedServerAuthorityError>
relocate_local_acceptance_ship_heading(drav_server::rendered::RenderedServerAuthority& server,
                                       const drav_server::rendered::RenderedAuthorityHost& host,
                                       drav_gameplay::PlayerId player,
                                       const std::array<float, 3>& position, float heading_degrees);

}  // namespace drav_scenario_hooks
