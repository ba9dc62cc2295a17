#pragma once
// The hover glide run: for 360 frames of the match it samples the hosting player's ship (its
// position, the support top under it and its hover state) and checks that the ship started low,
// climbed over high ground, kept its clearance above the surface within bounds, left the surface
// exactly once and travelled at least 300 units. It does not stage the ship; the client's smoke
// command holds forward thrust while it measures and fewer than 300 frames have passed. Lines go
// to "hover-glide"; each move of its state machine writes the state line.
//
// The run reads the match through `HoverGlideSampler`; `RuntimeHoverGlideSampler` reads the hosted
// runtime, tests hand-build theirs. `HoverGlideAuthorityHook` steps it in the hosted authority's
// frame.

#include "drav_core/bits.h"
#include "drav_gameplay/player_control.h"
#include "drav_host_api/log.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_server/rendered/authority_hook.h"
#include "drav_server/rendered/error.h"

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace drav_runtime {
class DravRuntime;
}
namespace drav_server::rendered {
class RenderedServerAuthority;
}

namespace drav_scenario_hooks::hover_glide {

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

namespace limits {
inline constexpr std::uint32_t kSamples = 360;
inline constexpr float kStartSupportMaximum = -15.0f;
inline constexpr float kHighestSupportMinimum = 9.0f;
inline constexpr float kClearanceMinimum = 3.2f;
inline constexpr float kClearanceMaximumBound = 10.51573f;
static_assert(drav_core::bit_cast<std::uint32_t>(kClearanceMaximumBound) == 0x4128406Eu);
inline constexpr float kDistanceMinimum = 300.0f;
inline constexpr std::uint32_t kSurfaceLaunches = 1;
// The support the sample looks for: a footprint 5 by 5 units around the ship, at most 12 units
// above it.
inline constexpr float kFootprintHalfExtent = 5.0f;
inline constexpr float kSupportReach = 12.0f;
}  // namespace limits

// What the run measured so far.
struct HoverGlideMeasure {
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
    bool surface_airborne = false;

    // The evidence text of the final sample.
    std::string evidence(std::string_view arena, float distance,
                         std::uint32_t final_surface_launches) const;
    // Whether the measured evidence passes.
    bool passes(float distance, std::uint32_t final_surface_launches) const noexcept;
};

// Waiting for the owner's ship, measuring it, then passed or failed for good.
enum class HoverGlideState : std::uint8_t { WaitingForShip, Measuring, Passed, Failed };

std::string_view state_name(HoverGlideState state) noexcept;

class HoverGlideRun {
  public:
    explicit HoverGlideRun(drav_gameplay::PlayerId player) noexcept : player_(player) {}

    // The client holds forward thrust while this is set and fewer than 300 frames have passed.
    bool drive() const noexcept { return state_ == HoverGlideState::Measuring; }
    HoverGlideState state() const noexcept { return state_; }
    drav_gameplay::PlayerId player() const noexcept { return player_; }
    const HoverGlideMeasure& measure() const noexcept { return measure_; }

    // One frame of the match; false when the step failed (a failing sample or a refused line
    // fails without a "hover-glide" line of its own; the failed evidence writes its line first),
    // and on every frame after. A passed run samples nothing more.
    bool advance(HoverGlideSampler& sampler, drav_host_api::LogSink& log);

  private:
    // Every move of the state machine: the state line; false when the log refuses it.
    bool set_state(drav_host_api::LogSink& log, HoverGlideState next);
    bool fail(drav_host_api::LogSink& log);
    bool measure_frame(const HoverGlideSample& sample, HoverGlideSampler& sampler,
                       drav_host_api::LogSink& log);

    HoverGlideMeasure measure_;
    drav_gameplay::PlayerId player_{};
    HoverGlideState state_ = HoverGlideState::WaitingForShip;
};

// The hover glide sample of the player's ship in the runtime: InvalidAcceptancePosition without
// an active arena, MissingPlayer without the physical ship world or an active ship with armour,
// Arena when the support query fails.
std::expected<HoverGlideSample, drav_runtime::PhysicalShipWorldUpdateError> sample_runtime_ship(
    const drav_runtime::DravRuntime& runtime, drav_gameplay::PlayerId player);

// The sampler over the hosted runtime.
class RuntimeHoverGlideSampler final : public HoverGlideSampler {
  public:
    explicit RuntimeHoverGlideSampler(const drav_runtime::DravRuntime& runtime)
        : runtime_(runtime) {}
    bool ship_active(drav_gameplay::PlayerId player) override;
    std::optional<HoverGlideSample> sample(drav_gameplay::PlayerId player) override;
    std::optional<std::string> arena_id() override;

  private:
    const drav_runtime::DravRuntime& runtime_;
};

// The run's step in the hosted authority's frame: in the match phase only; a failed step ends
// the frame with the authority's HoverGlide error.
class HoverGlideAuthorityHook final : public drav_server::rendered::AuthorityHook {
  public:
    explicit HoverGlideAuthorityHook(std::shared_ptr<HoverGlideRun> run) : run_(std::move(run)) {}
    std::expected<void, drav_server::rendered::RenderedServerAuthorityError> on_tick(
        const drav_server::rendered::AuthorityView& view,
        drav_server::rendered::AuthorityActions& actions) override;

  private:
    std::shared_ptr<HoverGlideRun> run_;
};

// A fresh run for the server's owner, its hook installed on the server; the server's refusal
// (its arming rule) otherwise. The caller keeps the run to read its drive.
std::expected<std::shared_ptr<HoverGlideRun>, drav_server::rendered::RenderedServerAuthorityError>
arm_hover_glide(drav_server::rendered::RenderedServerAuthority& server);

}  // namespace drav_scenario_hooks::hover_glide
