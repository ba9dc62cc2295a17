/*
 * Edits the request parts of a live command in place. A team change stores its text and length in
 * the command's fixed buffer and marks the player ready as well, while a release sets the requests
 * back to their none values and leaves other fields, such as the designation, as they were.
 */
#include "drav_game_product/live_command_shape.h"

#include <algorithm>

namespace drav_game_product {

void release_all(LiveCommand& command) noexcept {
    command.pilot.flight = {};
    command.pilot.weapons = {};
    command.pilot.deploy_power_node = false;
    command.pilot.capture_hangar = false;
    command.pilot.target_player.reset();
    command.pilot.deployable_request.reset();
    command.has_target = false;
    command.target = 0;
    command.deployable = {};
    command.deployable_state = kNoDeployableRequest;
    command.team_choice = kNoTeamChoice;
    command.has_lobby_extras = false;
    command.lobby_extras = {};
    command.lobby_extra_byte = 0;
}

void request_ready(LiveCommand& command) noexcept {
    command.team_choice = 1;
}

bool request_team_change(LiveCommand& command, std::string_view team) noexcept {
    // Checked before the first write, so a name that is too long leaves the command unchanged.
    if (team.size() > command.lobby_extras.size()) return false;
    // Cleared first so that a shorter name keeps no tail of a longer one.
    command.lobby_extras = {};
    std::copy(team.begin(), team.end(), command.lobby_extras.begin());
    command.lobby_extra_byte = static_cast<std::uint8_t>(team.size());
    command.has_lobby_extras = true;
    request_ready(command);
    return true;
}

}  // namespace drav_game_product
