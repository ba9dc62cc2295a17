#pragma once
// GameTooling: the tooling state of an editor, playtest or asset-preview run, built once by
// initialize from the tooling launch: the decoded launch values, the preview camera session in
// its starting state, the fixture slots and, with an asset view, the asset preview with its own
// presentation store. Until the tooling modes land, the operations place no camera, report
// nothing, and the asset preview refuses to publish (78): a run stops at that stage instead of
// announcing a preview nothing draws.

#include "drav_game_product/tooling/bounds.h"
#include "drav_game_product/tooling/launch.h"
#include "drav_presentation/scene.h"
#include "drav_presentation/store.h"
#include "drav_ship_data/prepared_ship.h"

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace drav_host_api {
class ProductHost;
}
namespace drav_game_product {
struct GameArenaCandidate;
}

namespace drav_game_product::tooling {

using launch::ToolingLaunch;

inline constexpr std::uint32_t kAssetPreviewFailed = 78;

// The ten camera modes of the tooling camera.
enum class PreviewCameraMode : std::uint8_t {
    Fly = 0,
    Orbit = 1,
    Walk = 2,
    Inspect = 3,
    Celestial = 4,
    UnderpassA = 5,
    UnderpassB = 6,
    UnderpassRelay = 7,
    UnderpassChoke = 8,
    MaterialDetail = 9,
};

struct PreviewCameraSession {
    PreviewCameraMode mode = PreviewCameraMode::Orbit;
    float orbit_yaw_degrees = -135.0f;
    float orbit_pitch_degrees = 34.0f;
    float orbit_distance = 0.0f;  // placed on first use
    float orbit_distance_factor = 0.72f;
    std::array<float, 3> eye{};
    std::array<float, 3> target{};
    float heading_degrees = 90.0f;
    float pitch_degrees = -22.0f;
    std::uint32_t held_inputs = 0;
    bool placed = false;

    // The session a launch starts with: its camera (orbit without one), the playtest's nearer
    // orbit.
    static PreviewCameraSession starting(const ToolingLaunch& launch) noexcept;
};

struct OrbitPreset {
    float yaw_degrees = 0.0f;
    float pitch_degrees = 0.0f;
    float distance = 0.0f;
};

using FramingBounds = asset_preview::PreviewBounds;

struct ActiveActuator {
    std::string id;
    std::uint32_t emitters = 0;
};

class AssetPreview {
  public:
    static constexpr std::uint64_t kMeshes = 8;
    static constexpr std::uint64_t kEmitters = 32;

    explicit AssetPreview(const ToolingLaunch& launch);

    const asset_preview::AssetPreviewLaunch& launch() const noexcept { return launch_; }
    const OrbitPreset& orbit() const noexcept { return orbit_; }
    void set_orbit(const OrbitPreset& orbit) noexcept { orbit_ = orbit; }
    bool world_ui() const noexcept { return world_ui_; }
    drav_presentation::PresentationStore& store() noexcept { return store_; }

    // Not yet drawn: 78, unless a test put its own operation in place.
    std::expected<void, std::uint32_t> publish();
    std::expected<std::vector<ActiveActuator>, std::uint32_t> active_actuators() const;
    std::function<std::expected<void, std::uint32_t>()> publish_for_test;
    std::function<std::expected<std::vector<ActiveActuator>, std::uint32_t>()> actuators_for_test;

    std::uint32_t model_count = 0;
    std::optional<drav_ship_data::PreparedShip> ship;
    std::optional<FramingBounds> bounds;
    std::uint64_t frames = 0;

  private:
    asset_preview::AssetPreviewLaunch launch_;
    OrbitPreset orbit_;
    bool world_ui_ = false;
    drav_presentation::PresentationStore store_;
};

class GameTooling {
  public:
    explicit GameTooling(const ToolingLaunch& launch, std::optional<std::uint8_t> explosion);

    launch::ToolingMode mode() const noexcept { return launch_.mode; }
    // 0 to 7 the explosion fixtures, 8 to 15 the renderer fixtures, 255 none.
    std::uint8_t visual_fixture() const noexcept { return visual_fixture_; }
    std::uint8_t camera() const noexcept { return launch_.camera; }
    const ToolingLaunch& launch_values() const noexcept { return launch_; }
    PreviewCameraSession& camera_session() noexcept { return session_; }
    const PreviewCameraSession& camera_session() const noexcept { return session_; }
    AssetPreview* asset_preview() noexcept { return asset_ ? &*asset_ : nullptr; }
    bool watch() const noexcept { return launch_.watch; }

    // Enters the editor on the arena; nothing to keep yet.
    void begin_editor(const GameArenaCandidate&) {}
    // No tooling camera is placed yet.
    std::expected<std::optional<drav_presentation::Camera>, std::uint32_t> place_camera(
        const GameArenaCandidate&) {
        return std::nullopt;
    }
    std::expected<std::optional<drav_presentation::Camera>, std::uint32_t> update_camera(
        drav_host_api::ProductHost&, const GameArenaCandidate&, float, bool) {
        return std::nullopt;
    }
    bool poll_editor_selection(drav_host_api::ProductHost&, std::string_view, float) {
        return false;
    }
    void report_ready(drav_host_api::ProductHost&, const GameArenaCandidate&) {}
    void report_reload_complete(const GameArenaCandidate&) {}

  private:
    ToolingLaunch launch_;
    std::uint8_t visual_fixture_ = launch::kNone;
    PreviewCameraSession session_;
    std::optional<AssetPreview> asset_;
};

}  // namespace drav_game_product::tooling
