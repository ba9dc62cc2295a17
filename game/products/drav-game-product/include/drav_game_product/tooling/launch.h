#pragma once
// The tooling launch: the first value lines of the game launch plan (tooling mode, camera, flags,
// preview session and the asset-preview lines), decoded once at start. The reader checks the
// whole plan's shape and the later lines lightly; the network lines are read again, fully, by the
// network launch reader.

#include "drav_game_product/tooling/asset_preview.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace drav_host_api {
class ContentSource;
}

namespace drav_game_product::tooling::launch {

inline constexpr std::uint32_t kToolingRefused = 70;
inline constexpr std::uint8_t kNone = 255;
inline constexpr std::uint8_t kArenaMotionFixture = 8;
inline constexpr std::size_t kMaxSessionBytes = 96;

enum class ToolingMode : std::uint8_t { Editor = 0, Playtest = 1, AssetPreview = 2 };

struct VisualFixture {
    std::uint8_t selector = kNone;       // 8 to 15, or 255
    std::uint8_t hangar_core_owner = 2;  // 1 with bit 9, else 2

    friend bool operator==(const VisualFixture&, const VisualFixture&) = default;
};

struct ToolingLaunch {
    std::string preview_session;  // 0 to 96 bytes
    asset_preview::AssetPreviewLaunch asset;
    std::uint8_t visual_fixture = kNone;  // the renderer fixture selector, 8 to 15 or 255
    std::uint8_t camera = kNone;          // preview camera mode 0 to 9, or 255
    ToolingMode mode = ToolingMode::Editor;
    std::uint8_t hangar_core_owner = 2;
    bool watch = false;
    bool selection = false;
    bool red_clear = false;

    friend bool operator==(const ToolingLaunch&, const ToolingLaunch&) = default;
};

// What the reader found: no plan, a plan without a tooling launch, or the tooling launch.
struct ReadLaunch {
    bool plan = false;
    std::optional<ToolingLaunch> launch;
};

// Reads host content 2; `explosion_fixture` is the explosion visual fixture initialize chose (0
// to 7) or none. 70 for every refusal.
std::expected<ReadLaunch, std::uint32_t> read_launch(drav_host_api::ContentSource& content,
                                                     std::optional<std::uint8_t> explosion_fixture);

// The same over the plan's text (none: no plan).
std::expected<ReadLaunch, std::uint32_t> read_launch_text(
    std::optional<std::string_view> text, std::optional<std::uint8_t> explosion_fixture);

// The one renderer fixture the flags select and the hangar-core owner, or none when refused.
std::optional<VisualFixture> decode_visual_fixture(std::uint32_t flags) noexcept;

// True for a present line over 260 bytes or with a control character.
bool invalid_direct_endpoint(std::optional<std::string_view> line) noexcept;

// Mode 255 none, 0 editor, 1 playtest, 2 asset preview; camera and fixture 255 for none. True
// when the combination is refused.
bool invalid_tooling_camera_contract(std::uint8_t mode, std::uint8_t camera, std::uint8_t fixture,
                                     bool close_terrain) noexcept;

}  // namespace drav_game_product::tooling::launch
