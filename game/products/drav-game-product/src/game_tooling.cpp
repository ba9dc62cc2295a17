#include "drav_game_product/tooling/game_tooling.h"

#include <bit>

namespace drav_game_product::tooling {
namespace {

constexpr float kPlaytestOrbitFactor = 0.52f;
static_assert(std::bit_cast<std::uint32_t>(kPlaytestOrbitFactor) == 0x3F05'1EB8u);

constexpr OrbitPreset kAssetOrbit{131.18593f, 45.54239f, 18.0f};
constexpr OrbitPreset kThrusterOrbit{-90.0f, 20.0f, 24.0f};

drav_presentation::PresentationStore preview_store(bool world_ui) {
    drav_presentation::PresentationCapacities capacities;
    capacities.mesh_capacity = AssetPreview::kMeshes;
    return world_ui ? drav_presentation::PresentationStore::new_with_world_ui(
                          capacities, AssetPreview::kEmitters)
                    : drav_presentation::PresentationStore::new_with_particle_emitters(
                          capacities, AssetPreview::kEmitters);
}

}  // namespace

PreviewCameraSession PreviewCameraSession::starting(const ToolingLaunch& launch) noexcept {
    PreviewCameraSession session;
    if (launch.camera != launch::kNone)
        session.mode = static_cast<PreviewCameraMode>(launch.camera);
    if (launch.mode == launch::ToolingMode::Playtest) {
        session.orbit_distance_factor = kPlaytestOrbitFactor;
    }
    return session;
}

AssetPreview::AssetPreview(const ToolingLaunch& launch)
    : launch_(launch.asset),
      orbit_(launch.asset.thruster_orbit == 1 ? kThrusterOrbit : kAssetOrbit),
      world_ui_(launch.asset.view == asset_preview::kCockpitView),
      store_(preview_store(world_ui_)) {}

std::expected<void, std::uint32_t> AssetPreview::publish() {
    if (publish_for_test) return publish_for_test();
    return std::unexpected(kAssetPreviewFailed);
}

std::expected<std::vector<ActiveActuator>, std::uint32_t> AssetPreview::active_actuators() const {
    if (actuators_for_test) return actuators_for_test();
    return std::unexpected(kAssetPreviewFailed);
}

GameTooling::GameTooling(const ToolingLaunch& launch, std::optional<std::uint8_t> explosion)
    : launch_(launch),
      visual_fixture_(explosion ? *explosion : launch.visual_fixture),
      session_(PreviewCameraSession::starting(launch)) {
    if (launch.asset.has_view()) asset_.emplace(launch);
}

}  // namespace drav_game_product::tooling
