#pragma once
// The hover glide run: for 360 frames of the match it samples the hosting player's ship (its
// position, the support top under it and its hover state) and checks that the ship started low,
// climbed over high ground, kept its clearance above the surface within bounds, left the surface
// exactly once and travelled at least 300 units. It does not stage the ship; the client's command
// holds forward thrust while it measures and fewer than 300 frames have passed. Lines go to
// "hover-glide".
//
// The fixture reads the runtime through `HoverGlideSampler`; the runtime-backed sampler is
// `RuntimeHoverGlideSampler`, tests hand-build theirs.

#include "drav_core/bits.h"
#include "drav_gameplay/player_control.h"
#include "drav_host_api/log.h"

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace drav_runtime {
class DravRuntime;
}

namespace drav_server::rendered {

// One sample of the ship: the support top under it (none without a surface), its position and
// the hover state's surface launch count and airborne flag.
struct HoverGlideSample {
    std::optional<float> support_top;
    std::array<float, 3> position{};
    std::uint32_t surface_launch_count = 0;
    bool surface_airborne = false;
};

class HoverGlideSampler {
  public:
    // The physical ship world holds an active ship for the player.
    virtual bool ship_active(drav_gameplay::PlayerId player) = 0;
    // None when the sample fails.
    virtual std::optional<HoverGlideSample> sample(drav_gameplay::PlayerId player) = 0;
    // The active arena's id; none without one.
    virtual std::optional<std::string> arena_id() = 0;

  protected:
    ~HoverGlideSampler() = default;
};

namespace hover_glide_limits {
inline constexpr std::uint32_t kSamples = 360;
inline constexpr float kStartSupportMaximum = -15.0f;
inline constexpr float kHighestSupportMinimum = 9.0f;
inline constexpr float kClearanceMinimum = 3.2f;
inline constexpr float kClearanceMaximumBound = 10.51573f;
static_assert(drav_core::bit_cast<std::uint32_t>(kClearanceMaximumBound) == 0x4128406Eu);
inline constexpr float kDistanceMinimum = 300.0f;
inline constexpr std::uint32_t kSurfaceLaunches = 1;
}  // namespace hover_glide_limits

struct HoverGlideAcceptance {
    static constexpr float kLowest = -std::numeric_limits<float>::max();
    static constexpr float kHighest = std::numeric_limits<float>::max();

    float start_x = 0.0f;
    float start_z = 0.0f;
    std::uint32_t frames = 0;
    float start_support = std::numeric_limits<float>::quiet_NaN();
    float highest_support = kLowest;
    float clearance_min = kHighest;
    float clearance_max = kLowest;
    std::uint32_t clearance_max_frame = 0;
    std::array<float, 3> clearance_max_position{};
    float clearance_max_support = std::numeric_limits<float>::quiet_NaN();
    std::uint32_t surface_launches = 0;
    drav_gameplay::PlayerId player{};
    std::uint8_t phase = 0;  // 0 waiting for the ship, 1 measuring, 2 passed
    bool surface_airborne = false;

    // The client holds forward thrust while this is set and fewer than 300 frames have passed.
    bool drive() const noexcept { return phase == 1; }

    // One frame of the match; false when the step failed (a failing sample or a refused line
    // fails without a line of its own; the failed evidence writes its line first).
    bool advance(HoverGlideSampler& sampler, drav_host_api::LogSink& log);

    // The evidence text of the final sample.
    std::string evidence(std::string_view arena, float distance,
                         std::uint32_t final_surface_launches) const;
    // Whether the measured evidence passes.
    bool passes(float distance, std::uint32_t final_surface_launches) const noexcept;
};

// The sampler over the runtime: `DravRuntime::hover_glide_acceptance_sample`.
class RuntimeHoverGlideSampler final : public HoverGlideSampler {
  public:
    explicit RuntimeHoverGlideSampler(drav_runtime::DravRuntime& runtime) : runtime_(runtime) {}
    bool ship_active(drav_gameplay::PlayerId player) override;
    std::optional<HoverGlideSample> sample(drav_gameplay::PlayerId player) override;
    std::optional<std::string> arena_id() override;

  private:
    drav_runtime::DravRuntime& runtime_;
};

}  // namespace drav_server::rendered
