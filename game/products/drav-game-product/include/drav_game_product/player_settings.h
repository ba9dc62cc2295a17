#pragma once
// The player's saved profile: input bindings, local name, cockpit view, audio levels, music
// choices and recording options, kept in one line of printable ASCII under the preference
// "player_profile_v1". This module owns the type with its ranges and defaults, the line's
// encoder and whole-line decoder, and the local name's normalization and grapheme boundaries.
// Decoding never fails field by field: each unreadable field falls back to its own default.

#include "drav_player_input/binding.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drav_game_product::player_settings {

enum class MusicPlayMode : std::uint8_t { Adaptive, Shuffle, Favourites, Album, Off };
enum class GameplayMusicPolicy : std::uint8_t { Adaptive, Continuous, Menus };
enum class RecordingResolution : std::uint8_t { P720, P1080, Native };

// The words the line writes: "adaptive", "shuffle", "favourites", "album", "off"; "adaptive",
// "continuous", "menus"; "720p", "1080p", "native".
std::string_view line_word(MusicPlayMode mode) noexcept;
std::string_view line_word(GameplayMusicPolicy policy) noexcept;
std::string_view line_word(RecordingResolution resolution) noexcept;

inline constexpr std::string_view kDefaultLocalName = "Operator";
inline constexpr std::size_t kMaxNameClusters = 24;
inline constexpr std::size_t kMaxNameUtf16Units = 96;
inline constexpr std::size_t kMaxTrackIds = 15;
inline constexpr std::size_t kMaxTrackIdBytes = 48;
// The encoder's first reservation; longer lines grow it.
inline constexpr std::size_t kEncodeReserve = 1800;

struct PlayerSettings {
    std::uint8_t cockpit_vertical_fov = 72;  // degrees, 60 to 100
    std::uint8_t impact_motion = 50;         // percent
    std::string local_name{kDefaultLocalName};
    std::uint8_t music_volume = 75;
    std::uint8_t effects_volume = 100;
    std::uint8_t doppler_volume = 75;
    MusicPlayMode music_play_mode = MusicPlayMode::Adaptive;
    GameplayMusicPolicy gameplay_music_policy = GameplayMusicPolicy::Adaptive;
    bool now_playing_notices = true;
    std::vector<std::string> favourite_tracks;  // ascending by bytes, at most 15
    std::vector<std::string> disabled_tracks;   // ascending by bytes, at most 15
    RecordingResolution recording_resolution = RecordingResolution::P1080;
    bool recording_60_fps = true;
    bool recording_high_quality = true;
    bool recording_game_audio = true;
    bool recording_indicator = true;
    std::uint16_t recording_max_minutes = 60;  // 15, 30, 60 or 120
    drav_player_input::InputBindingProfile bindings;
    std::optional<std::string> selected_controller;  // a controller GUID, 1 to 64 bytes

    // A deep copy; the settings own every text and set.
    PlayerSettings clone() const { return *this; }

    // The profile line, "v11|cf=...|...|p=...". A selected controller whose text the reader
    // would not take back (1 to 64 of letters, digits and "-") is written empty, so that no
    // text of the host's can add fields or bytes the store refuses.
    std::string encode() const;

    // The whole line, or nothing for no text or a refused version tag (the caller then uses
    // the defaults).
    static std::optional<PlayerSettings> decode(std::optional<std::string_view> line);

    friend bool operator==(const PlayerSettings&, const PlayerSettings&) = default;
};

// The value of `key` in the line, by the profile line's one field rule.
std::optional<std::string_view> field(std::string_view line, std::string_view key) noexcept;

// The number clamped to 0 to 100, or `fallback` when absent, empty or unreadable.
std::uint8_t bounded_percent(std::optional<std::string_view> value, std::uint8_t fallback) noexcept;

// The text of UTF-16 code units written as four hexadecimal digits each; none for a group that
// does not parse, a length that is not a multiple of four or an unpaired surrogate.
std::optional<std::string> decode_utf16_hex(std::string_view value);

// At most 15 track ids from the first 15 valid pieces, sorted and without duplicates.
std::vector<std::string> decode_track_ids(std::optional<std::string_view> value);
// 1 to 48 of a to z, 0 to 9 and "-", beginning and ending with a letter or digit.
bool is_track_id(std::string_view text) noexcept;

// Runs of white space become one space and vanish at the ends, controls are dropped, and the
// result is cut at a grapheme boundary to at most 24 clusters and 96 UTF-16 units; "Operator"
// when nothing is left.
std::string normalize_local_player_name(std::string_view text);

// The byte offset of each grapheme cluster's start, then the text's length (so always 0 first).
std::vector<std::size_t> local_name_grapheme_boundaries(std::string_view text);

}  // namespace drav_game_product::player_settings

namespace drav_game_product {
using player_settings::GameplayMusicPolicy;
using player_settings::MusicPlayMode;
using player_settings::PlayerSettings;
using player_settings::RecordingResolution;
}  // namespace drav_game_product
