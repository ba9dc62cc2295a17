#pragma once
// The barrier family visual fixture: the short, long and corner barriers on two floor decks in a
// scene of their own, seen from seven fixed cameras down to the distances of the reduced and
// coarse levels of detail, one capture request per view. Advanced every frame; the store is
// republished only when the view changes.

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

namespace barrier_family {
// One barrier of the scene at X -2400 + `x_offset`, with its two generated levels of detail; 79
// for a path without ".glb" or a level that is not a valid locator.
std::expected<drav_presentation::MeshInstance, std::uint32_t> barrier(std::uint64_t id,
                                                                      std::string_view asset,
                                                                      float x_offset,
                                                                      std::uint32_t seed);
}  // namespace barrier_family

class BarrierFamilyVisualFixture {
  public:
    static constexpr std::uint64_t kMeshes = 5;
    static constexpr std::uint32_t kPhaseFrames = 120;
    static constexpr std::uint32_t kCaptureFrame = 48;

    // The store with the first view published; 79 when that publish fails.
    static std::expected<BarrierFamilyVisualFixture, std::uint32_t> create();

    // One frame; 79 when the publish at a view change fails.
    std::expected<drav_presentation::Camera, std::uint32_t> update(drav_host_api::LogSink& sink);
    // Publishes the scene with the current view's camera; 79 for any refusal (front frame kept).
    std::expected<void, std::uint32_t> publish();

    const drav_presentation::Camera& camera() const noexcept { return phases_[phase_].camera; }
    const drav_presentation::PresentationStore& store() const noexcept { return store_; }
    std::uint32_t phase() const noexcept { return phase_; }
    bool finished() const noexcept { return finished_; }

  private:
    BarrierFamilyVisualFixture();

    drav_presentation::PresentationStore store_;
    std::array<FixturePhase, 7> phases_;
    std::uint32_t phase_ = 0;
    std::uint32_t counter_ = 0;
    bool armed_ = false;
    bool finished_ = false;
};

}  // namespace drav_game_product::tooling
