#pragma once
// The asset-preview values of the launch plan (lines 5 to 9: view, team, control, preview
// protocol, cannon pitch) as the tooling launch reader decodes them.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace drav_game_product::tooling::asset_preview {

inline constexpr std::uint8_t kNoView = 255;
// Thruster-orbit byte of a launch without an asset view.
inline constexpr std::uint8_t kNoThrusterOrbit = 2;
inline constexpr std::uint8_t kCockpitView = 9;

struct AssetPreviewLaunch {
    float cannon_pitch_degrees = 0.0f;               // -12 to 12
    std::uint8_t protocol = 0;                       // 0 to 3
    std::uint8_t view = kNoView;                     // 0 to 13, or 255
    std::uint8_t control = 0;                        // 0 to 6
    std::uint8_t team = 0;                           // 0 neutral, 1 red, 2 green
    std::uint8_t thruster_orbit = kNoThrusterOrbit;  // 0 or 1 with a view

    bool has_view() const noexcept { return thruster_orbit != kNoThrusterOrbit; }
    friend bool operator==(const AssetPreviewLaunch&, const AssetPreviewLaunch&) = default;
};

// Lines 5 to 9 (`lines` holds exactly those five), the tooling mode (0 editor, 1 playtest, 2
// asset preview, 255 none) and the tooling flags; 70 when refused.
std::expected<AssetPreviewLaunch, std::uint32_t> read_asset_launch(
    std::span<const std::string_view> lines, std::uint8_t mode, std::uint32_t flags);

}  // namespace drav_game_product::tooling::asset_preview
