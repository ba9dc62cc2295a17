#pragma once
// The hab doorway visual fixture: one habitat block family at a time (straight, long bar, L, C)
// in a scene of its own, seen from twelve fixed cameras (grazing facades, gameplay range, the
// reduced and coarse distances, and the C block's tunnel with its exact reduced and coarse
// products), one capture request per view. Advanced every frame; the store is republished only
// when the view changes.

#include "drav_game_product/tooling/fixture_common.h"
#include "drav_presentation/store.h"

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

namespace drav_host_api {
class LogSink;
}

namespace drav_game_product::tooling {

struct HabDoorwayPhase {
    FixturePhase view;
    std::string_view model;
    bool generated_levels = false;
};

namespace hab_doorway {
// The block mesh of a view; with `generated_levels` it carries "<stem>-lod1.glb" and
// "<stem>-lod2.glb". 79 for a path without ".glb" or a path that is not a valid locator.
std::expected<drav_presentation::MeshInstance, std::uint32_t> block(std::string_view model,
                                                                    bool generated_levels);
}  // namespace hab_doorway

class HabDoorwayVisualFixture {
  public:
    static constexpr std::uint64_t kMeshes = 1;
    static constexpr std::uint32_t kPhaseFrames = 120;
    static constexpr std::uint32_t kCaptureFrame = 48;

    // The store with the first view published; 79 when that publish fails.
    static std::expected<HabDoorwayVisualFixture, std::uint32_t> create();

    // One frame; 79 when the publish at a view change fails.
    std::expected<drav_presentation::Camera, std::uint32_t> update(drav_host_api::LogSink& sink);
    // Publishes the current view's block and camera; 79 for any refusal (front frame kept).
    std::expected<void, std::uint32_t> publish();

    const drav_presentation::Camera& camera() const noexcept { return phases_[phase_].view.camera; }
    const std::array<HabDoorwayPhase, 12>& phases() const noexcept { return phases_; }
    const drav_presentation::PresentationStore& store() const noexcept { return store_; }
    std::uint32_t phase() const noexcept { return phase_; }
    bool finished() const noexcept { return finished_; }

  private:
    HabDoorwayVisualFixture();

    drav_presentation::PresentationStore store_;
    std::array<HabDoorwayPhase, 12> phases_;
    std::uint32_t phase_ = 0;
    std::uint32_t counter_ = 0;
    bool armed_ = false;
    bool finished_ = false;
};

}  // namespace drav_game_product::tooling
