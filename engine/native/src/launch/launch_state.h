#pragma once
// The option run's parsed command line and the three launch snapshots it leaves behind, shared by
// the option reader, the packaged layout, the tooling step and the launch plan writer.

#include "launch_support.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace drav_native::launch {

// Held only during the option run; the texts point into the argument array.
struct ParsedOptions {
    std::string_view program;
    std::string_view mode = "game";
    std::optional<std::string_view> map;
    std::optional<std::string_view> watch;
    std::optional<std::string_view> asset;
    std::optional<std::string_view> asset_manifest;
    std::string_view asset_view = "beauty";
    bool asset_view_given = false;
    std::string_view asset_team = "neutral";
    bool asset_team_given = false;
    std::string_view asset_control = "idle";
    bool asset_control_given = false;
    std::string_view cannon_pitch = "0";
    bool cannon_pitch_given = false;
    std::optional<std::string_view> session;
    std::optional<std::string_view> selection;
    std::optional<std::string_view> camera;
    std::optional<std::string_view> window_mode;
    std::optional<std::string_view> connect_host;
    std::optional<std::string_view> connect_port;
    std::optional<std::string_view> player_name;
    // --map as a full path against the starting working directory, made before anything can
    // change the working directory.
    std::string map_path;
};

// Copies `text` with its NUL when it fits; false (the field left as it was) otherwise.
template <std::size_t N>
bool retain(char (&field)[N], std::string_view text) {
    if (text.size() >= N) return false;
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

struct PackagedArenaSnapshot {
    bool configured;
    char manifest_path[kPathBytes];
    char current_arena[kPathBytes];
    std::uint32_t flags;
    char default_arena[kPathBytes];
};

struct PackagedCommunitySnapshot {
    bool configured;
    char base_url[1025];
    const char* source;
    std::uint32_t schema_version;
};

inline constexpr std::size_t kSessionBytes = 97;

struct ToolingSnapshot {
    std::uint32_t mode;
    std::uint32_t camera;
    std::uint32_t flags;
    char session[kSessionBytes];
    char watch_path[kPathBytes];
    char selection_path[kPathBytes];
    char asset_path[kPathBytes];
    char asset_manifest_path[kPathBytes];
    std::uint32_t view;
    std::uint32_t team;
    std::uint32_t control;
    std::uint32_t protocol;
    float cannon_pitch_degrees;
};

PackagedArenaSnapshot& packaged_arena();
PackagedCommunitySnapshot& packaged_community();
ToolingSnapshot& tooling();

// Every snapshot not configured, with empty texts and zero numbers.
void reset_snapshots();

// Option run steps; each answers true to continue, false after refusing (with its message).
bool configure_game_package(const ParsedOptions& options);
bool configure_explicit_package(const ParsedOptions& options);

// The asset preview's resolved files (full paths), empty when not given.
struct StagedAsset {
    std::string asset;
    std::string manifest;
    std::string watch;
};
bool stage_asset_preview(const ParsedOptions& options, StagedAsset& staged);
bool configure_tooling(const ParsedOptions& options, const StagedAsset& staged);
void print_asset_preview_line(const ParsedOptions& options);

// Indexes of the accepted words, in the order of their numbers.
inline constexpr std::string_view kAssetViews[] = {
    "beauty",
    "top",
    "side",
    "front",
    "rear",
    "rear-high",
    "rear-low",
    "near-end-on",
    "engineering",
    "cockpit",
    "beauty-opposite",
    "side-opposite",
    "concept-primary",
    "concept-opposite",
};
inline constexpr std::string_view kAssetTeams[] = {"neutral", "red", "green"};
inline constexpr std::string_view kAssetControls[] = {
    "idle", "forward", "boost-forward", "reverse", "left", "right", "up",
};
inline constexpr std::string_view kCameras[] = {
    "fly",
    "orbit",
    "walk",
    "inspect",
    "celestial",
    "underpass-a",
    "underpass-b",
    "underpass-relay",
    "underpass-choke",
    "material-detail",
};

// Index of `word` in `words`, or -1.
template <std::size_t N>
int word_index(const std::string_view (&words)[N], std::string_view word) {
    for (std::size_t i = 0; i < N; ++i)
        if (words[i] == word) return static_cast<int>(i);
    return -1;
}

}  // namespace drav_native::launch
