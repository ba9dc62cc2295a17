#pragma once
// The 8-character codes the official service hands out: device-link codes and party invites.

#include <optional>
#include <string>
#include <string_view>

namespace drav_game_product::community {

inline constexpr std::size_t kShortCodeLength = 8;

// True for A to Z and 2 to 9.
bool is_short_code_character(char c) noexcept;

// The typed code trimmed of blanks at both ends, its letters a to z upper-cased; accepted only
// when exactly 8 bytes remain and each is a code character.
std::optional<std::string> normalize_short_code(std::string_view typed);

}  // namespace drav_game_product::community
