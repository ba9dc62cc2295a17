#pragma once
// The input part of the player's profile line (the keys d, s, c, k and p): reading it into a
// PlayerInputProfile with its tolerance rules and the migrations that carry the bindings of
// older line versions forward, writing the k and p lists, and the loader that reads the line
// from the host's preferences. Decoding never fails: a bad entry is skipped, a bad field falls
// back to its default, and a line that cannot be used at all gives the defaults marked Invalid.
// The field rule here is the one the whole-line reader of the player settings uses too.

#include "drav_host_api/preferences.h"
#include "drav_player_input/binding.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace drav_player_input::profile {

inline constexpr std::string_view kProfileKey = "player_profile_v1";
// The longest line the store hands back and the reader takes.
inline constexpr std::size_t kProfileLineBytes = 2047;
inline constexpr std::uint8_t kCurrentVersion = 11;

// The value of the last "|"-separated piece after the first whose text before its first "="
// is exactly `key`; none when no piece matches.
std::optional<std::string_view> field(std::string_view line, std::string_view key) noexcept;

// Decimal numbers as the line writes them, with no blanks. The unsigned form takes an optional
// "+"; the signed form "+" or "-". A lone sign, any other character or overflow of 64 bits
// gives none.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) noexcept;
std::optional<std::int64_t> parse_signed(std::string_view text) noexcept;

// The version of the line's tag: "v" and an 8-bit number from 1 to 11.
std::optional<std::uint8_t> line_version(std::string_view line) noexcept;

// The value as a whole number of percent clamped to `minimum` to `maximum`, or `fallback` when
// absent or unreadable; divided by 100.
float parse_percent(std::optional<std::string_view> value, std::int64_t minimum,
                    std::int64_t maximum, std::int64_t fallback) noexcept;

// 1 to 64 of A to Z, a to z, 0 to 9 and "-": what the line may carry as a controller GUID.
bool is_storable_controller_guid(std::string_view text) noexcept;

PlayerInputProfile decode_player_input_profile(std::optional<std::string_view> line) noexcept;

// Reads "player_profile_v1" (at most 2047 bytes). The store's own error is the only failure.
std::expected<PlayerInputProfile, drav_host_api::HostPreferenceError> load_player_input_profile(
    drav_host_api::PreferenceStore& preferences) noexcept;

// "0,87,-1;1,83,-1;..." and "0,a,1,-1;...;7,b,0;...;13,n;...": 47 entries in action order.
std::string encode_keyboard_bindings(const InputBindingProfile& bindings);
std::string encode_controller_bindings(const InputBindingProfile& bindings);

}  // namespace drav_player_input::profile
