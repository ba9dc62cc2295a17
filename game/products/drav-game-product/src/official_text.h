#pragma once
// The official join's connection message, which the front end shows from the join's start and the
// official play step while the session connects.

#include <string_view>

namespace drav_game_product::official_text {

inline constexpr std::string_view kConnecting = "Connecting securely to your game server\u2026";

}  // namespace drav_game_product::official_text
