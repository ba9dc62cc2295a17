#pragma once
// The hangar cassette visual fixture: 22 fixed views of team A's hangar cassette derived from
// the positions of its staging pads (six seam-review views, then sixteen close views of the
// backing-mount fascia at the four pad rows, from both sides and in both directions), each shown
// for 88 ready updates with a capture request on the 48th.

#include "drav_game_product/tooling/fixture_common.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace arena_data {
struct PreparedArena;
struct ArenaSpawnPad;
}  // namespace arena_data
namespace drav_host_api {
class LogSink;
}

namespace drav_game_product::tooling {

namespace hangar_cassette {

struct Phase {
    drav_presentation::Camera camera;
    std::string label;
    std::string evidence;
};

// A pad row of the close views: its label, the X of its pad and the target height.
struct Row {
    std::string_view label;
    float x = 0.0f;
    float height = 0.0f;
};

// The six seam-review views over the pads' smallest X, their mean X and Z, the overview's X
// (min X - 45) and the "spawn-b1" pad's position.
std::vector<Phase> seam_review_phases(float min_x, float mean_x, float mean_z, float overview_x,
                                      std::int32_t b1_x, std::int32_t b1_z, float b1_y);
// The row of the first pad whose id is exactly `pad_id`; 79 without one.
std::expected<Row, std::uint32_t> row(std::span<const arena_data::ArenaSpawnPad> pads,
                                      std::string_view label, std::string_view pad_id,
                                      std::int32_t height);
// The lateral distance of a row's close views from the pads' mean Z.
float row_distance(std::int32_t height) noexcept;

}  // namespace hangar_cassette

class HangarCassetteVisualFixture {
  public:
    static constexpr std::uint32_t kPhaseFrames = 88;
    static constexpr std::uint32_t kCaptureFrame = 48;

    // 79 without team A's hangar, its pads, "spawn-b1" with a height, or any row pad; 71 for a
    // pad mean the checked narrowing refuses.
    static std::expected<HangarCassetteVisualFixture, std::uint32_t> create(
        const arena_data::PreparedArena& arena);

    // One ready update: writes the lines due and moves the phase.
    drav_presentation::Camera update(drav_host_api::LogSink& sink);
    const drav_presentation::Camera& camera() const noexcept { return phases_[phase_].camera; }
    const std::vector<hangar_cassette::Phase>& phases() const noexcept { return phases_; }
    std::uint64_t phase() const noexcept { return phase_; }
    bool finished() const noexcept { return finished_; }

  private:
    HangarCassetteVisualFixture() = default;

    std::vector<hangar_cassette::Phase> phases_;
    std::string arena_id_;
    std::string hangar_id_;
    std::uint64_t phase_ = 0;
    std::uint32_t counter_ = 0;
    bool armed_ = false;
    bool finished_ = false;
};

}  // namespace drav_game_product::tooling
