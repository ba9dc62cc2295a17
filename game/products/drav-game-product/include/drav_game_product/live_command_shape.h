#pragma once
// Whole shapes of the local player's live command that code driving the game without a player
// writes: every control released, the lobby's ready request and a team change with its ready.

#include "drav_game_product/live_controls.h"

#include <string_view>

namespace drav_game_product {

// No flight or weapon input, no target, no team change, no ready, no deployable request.
void release_all(LiveCommand& command) noexcept;
// The ready request of the lobby.
void request_ready(LiveCommand& command) noexcept;
// A team change to `team` (at most 32 bytes) with the ready set; false when the text is longer.
bool request_team_change(LiveCommand& command, std::string_view team) noexcept;

}  // namespace drav_game_product
