#pragma once
// The arena motion fixture: a fixed timeline of one camera step per frame through the arena on
// show, in four phases of 360 frames (two dollies past a clear industrial deck, a high pass in
// front of a habitat block, a wide pass over the whole arena). The timeline waits for 120
// consecutive ready frames before it starts or goes on; frames that are not ready freeze the
// camera and are counted as pauses. It only supplies the camera.

#include "drav_game_product/tooling/fixture_common.h"

#include <array>
#include <cstdint>
#include <expected>
#include <string>

namespace arena_data {
struct PreparedArena;
struct ArenaModule;
}  // namespace arena_data
namespace drav_host_api {
class LogSink;
}

namespace drav_game_product::tooling {

namespace arena_motion {

inline constexpr std::uint32_t kPhaseFrames = 360;
inline constexpr std::uint32_t kSettledFrames = 120;
inline constexpr std::uint32_t kTotalFrames = 1440;
inline constexpr std::uint32_t kSampleFrames = 30;

// The footprint centre of a module at height `lift` above it (the footprint not turned).
drav_presentation::Vec3 centre(const arena_data::ArenaModule& module, float tile_size,
                               float lift) noexcept;

// The start and end camera of a phase; they differ only in the eye.
struct PhaseCameras {
    drav_presentation::Camera start;
    drav_presentation::Camera end;
};

}  // namespace arena_motion

class ArenaMotionFixture {
  public:
    // 79 without a deck candidate, a deck site with a clear rectangle, or a habitat block.
    static std::expected<ArenaMotionFixture, std::uint32_t> create(
        const arena_data::PreparedArena& arena);

    // One frame with the residency flag of this frame; writes the armed, sample and passed lines.
    drav_presentation::Camera update(bool ready, drav_host_api::LogSink& sink);
    // The camera of frame index `frame` (0 to 1439).
    drav_presentation::Camera camera_at(std::uint32_t frame) const noexcept;
    // The camera of the last frame index shown (the first before the timeline starts).
    drav_presentation::Camera hold_camera() const noexcept;

    const std::array<arena_motion::PhaseCameras, 4>& phases() const noexcept { return phases_; }
    const std::string& deck_id() const noexcept { return deck_id_; }
    const std::string& hab_id() const noexcept { return hab_id_; }
    std::uint32_t deck_quarter_turns() const noexcept { return quarter_turns_; }
    std::uint32_t frame() const noexcept { return frame_; }
    std::uint32_t pauses() const noexcept { return pauses_; }

  private:
    ArenaMotionFixture() = default;

    std::array<arena_motion::PhaseCameras, 4> phases_{};
    std::string arena_id_;
    std::string deck_id_;
    std::string hab_id_;
    std::uint64_t module_count_ = 0;
    std::uint32_t quarter_turns_ = 0;
    std::uint32_t settled_ = 0;
    std::uint32_t frame_ = 0;
    std::uint32_t pauses_ = 0;
};

}  // namespace drav_game_product::tooling
