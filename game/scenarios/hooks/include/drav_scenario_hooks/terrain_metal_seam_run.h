#pragma once
// The terrain/metal seam run: the hosting player's ship is sent at 72 units per second across the
// seam between the ground and a raised deck (or two terrain products), stopped on the upper
// surface, let settle, and the traversal judged from its samples. Lines go to
// "terrain-metal-seam"; each move of its state machine writes the state line.
//
// The run reads and stages the match through `TerrainMetalSeamServices`;
// `RuntimeTerrainMetalSeamServices` reads the hosted runtime through the authority's view and
// stages it through the authority's actions, tests hand-build theirs.
// `TerrainMetalSeamAuthorityHook` steps it in the hosted authority's frame.

#include "drav_gameplay/player_control.h"
#include "drav_host_api/log.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_scenario_hooks/terrain_metal_seam_target.h"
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

namespace drav_scenario_hooks::terrain_metal_seam {

// One call's view of the traversing ship.
struct TerrainMetalSeamSample {
    std::optional<float> support_top;
    std::uint64_t wall_events = 0;
    std::uint64_t damage_events = 0;
    std::array<float, 3> position{};
    float speed = 0.0f;
    std::uint32_t suspension_steps = 0;
    float suspension_rise = 0.0f;
};

// What the run needs of the match. Failing operations answer false or none.
class TerrainMetalSeamServices {
  public:
    // None without the physical ship world; else whether the player's ship is in play.
    virtual std::optional<bool> ship_in_play(drav_gameplay::PlayerId player) = 0;
    virtual void suspend_bots() = 0;
    // None without an active arena; else the resolved seam, none when there is none; a failed
    // query is an error (true in `failed`).
    virtual std::optional<TerrainMetalSeamStaging> resolve_target(bool& failed) = 0;
    virtual bool place(drav_gameplay::PlayerId player, const std::array<float, 3>& position,
                       float heading_degrees, const std::array<float, 2>& velocity) = 0;
    virtual bool stop(drav_gameplay::PlayerId player) = 0;
    virtual std::optional<TerrainMetalSeamSample> sample(
        drav_gameplay::PlayerId player, const TerrainMetalSeamStaging& staging) = 0;
    virtual std::optional<std::string> arena_id() = 0;

  protected:
    ~TerrainMetalSeamServices() = default;
};

namespace limits {
inline constexpr float kLaunchSpeed = 72.0f;
inline constexpr float kLaunchSpeedTolerance = 0.01f;
inline constexpr float kHoverHeight = 3.75f;
inline constexpr float kArrivalProgress = 41.8f;
inline constexpr float kStallGain = 0.04f;
inline constexpr std::uint32_t kTraversalFrames = 240;
inline constexpr std::uint32_t kSettleFrames = 12;
inline constexpr float kRetainedRatio = 0.72f;
inline constexpr std::uint32_t kStallMaximum = 6;
inline constexpr float kClearanceMinimum = 3.2f;
inline constexpr float kRiseTolerance = 0.15f;
// The sample's support search reaches this far above the ship.
inline constexpr float kSampleReach = 12.0f;
}  // namespace limits

// What the run measured so far, from the launch on.
struct TerrainMetalSeamMeasure {
    std::optional<TerrainMetalSeamStaging> staging;
    float start_x = 0.0f;
    float start_z = 0.0f;
    std::uint32_t frames = 0;
    std::uint32_t settle_frames = 0;
    float last_progress = 0.0f;
    float maximum_progress = 0.0f;
    std::uint32_t stall = 0;
    std::uint32_t maximum_stall = 0;
    float minimum_clearance = std::numeric_limits<float>::max();
    float minimum_step_speed = std::numeric_limits<float>::max();
    float initial_speed = 0.0f;
    bool reached_upper = false;
};

// Waiting for the owner's ship, traversing the seam from the launch until the ship is stopped on
// the upper surface, settling there, then passed or failed for good.
enum class TerrainMetalSeamState : std::uint8_t {
    WaitingForShip,
    Traversing,
    Settling,
    Passed,
    Failed
};

// The state line's names: "waiting-for-ship", "traversing", "settling", "passed", "failed".
std::string_view state_name(TerrainMetalSeamState state) noexcept;
// The failure line's stage: "WaitingForShip", "Traversing", "Settling", "Passed", "Failed".
std::string_view debug_name(TerrainMetalSeamState state) noexcept;

class TerrainMetalSeamRun {
  public:
    explicit TerrainMetalSeamRun(drav_gameplay::PlayerId player) noexcept : player_(player) {}

    // The client's command thrusts forward while this holds: from the launch until the ship is
    // stopped on the upper surface, so it keeps its launch speed up the step instead of coasting
    // to a halt against the drag.
    bool drive() const noexcept { return state_ == TerrainMetalSeamState::Traversing; }
    TerrainMetalSeamState state() const noexcept { return state_; }
    drav_gameplay::PlayerId player() const noexcept { return player_; }
    const TerrainMetalSeamMeasure& measure() const noexcept { return measure_; }

    // One frame of the match; false when the step failed (a failed service or a refused line
    // fails without a "terrain-metal-seam" line of its own; a wrong launch speed, a timed-out
    // traversal and invalid evidence write their failure line first), and on every frame after.
    // A passed run samples nothing more.
    bool advance(TerrainMetalSeamServices& services, drav_host_api::LogSink& log);

  private:
    // Every move of the state machine: the state line; false when the log refuses it.
    bool set_state(drav_host_api::LogSink& log, TerrainMetalSeamState next);
    bool fail(drav_host_api::LogSink& log);
    // "[terrain-metal-seam] failed reason=... stage=... target=...", at level 3.
    void report_failure(drav_host_api::LogSink& log, std::string_view reason,
                        std::optional<float> speed) const;
    bool launch(TerrainMetalSeamServices& services, drav_host_api::LogSink& log);
    bool traverse(TerrainMetalSeamServices& services, drav_host_api::LogSink& log);
    bool settle(TerrainMetalSeamServices& services, drav_host_api::LogSink& log);
    // The per-sample bookkeeping of the traversal and the settling; none when the sample failed.
    std::optional<TerrainMetalSeamSample> observe(TerrainMetalSeamServices& services);
    std::string evidence(std::string_view arena, const TerrainMetalSeamSample& sample,
                         float retained) const;

    TerrainMetalSeamMeasure measure_;
    drav_gameplay::PlayerId player_{};
    TerrainMetalSeamState state_ = TerrainMetalSeamState::WaitingForShip;
};

// The terrain/metal seam sample of the player's ship in the runtime: the support under the
// staging's footprint (up to 12 above the ship), its wall and damage counts, position, speed and
// suspension steps. InvalidAcceptancePosition without an active arena, MissingPlayer without the
// ship, Arena when the support query fails.
std::expected<TerrainMetalSeamSample, drav_runtime::PhysicalShipWorldUpdateError>
sample_runtime_ship(const drav_runtime::DravRuntime& runtime, drav_gameplay::PlayerId player,
                    const TerrainMetalSeamStaging& staging);

// The player's active ship placed at `position` heading `heading_degrees`, moving with the planar
// `velocity` (x, z) and the forward speed `speed`, its bodies moved through the host.
// InvalidAcceptancePosition for a heading or velocity that is not finite, the relocation's errors
// otherwise.
std::expected<void, drav_runtime::PhysicalShipWorldUpdateError> place_launched_ship(
    drav_runtime::DravRuntime& runtime, drav_host_api::PhysicsWorld& physics,
    drav_gameplay::PlayerId player, const std::array<float, 3>& position, float heading_degrees,
    const std::array<float, 2>& velocity, float speed);

// The operations over the hosted match: reads through the authority's view, staging through its
// actions.
class RuntimeTerrainMetalSeamServices final : public TerrainMetalSeamServices {
  public:
    RuntimeTerrainMetalSeamServices(const drav_server::rendered::AuthorityView& view,
                                    drav_server::rendered::AuthorityActions& actions)
        : view_(view), actions_(actions) {}
    std::optional<bool> ship_in_play(drav_gameplay::PlayerId player) override;
    void suspend_bots() override;
    std::optional<TerrainMetalSeamStaging> resolve_target(bool& failed) override;
    bool place(drav_gameplay::PlayerId player, const std::array<float, 3>& position,
               float heading_degrees, const std::array<float, 2>& velocity) override;
    bool stop(drav_gameplay::PlayerId player) override;
    std::optional<TerrainMetalSeamSample> sample(drav_gameplay::PlayerId player,
                                                 const TerrainMetalSeamStaging& staging) override;
    std::optional<std::string> arena_id() override;

  private:
    const drav_server::rendered::AuthorityView& view_;
    drav_server::rendered::AuthorityActions& actions_;
};

// The run's step in the hosted authority's frame: in the match phase only; a failed step ends the
// frame with the authority's TerrainMetalSeam error.
class TerrainMetalSeamAuthorityHook final : public drav_server::rendered::AuthorityHook {
  public:
    explicit TerrainMetalSeamAuthorityHook(std::shared_ptr<TerrainMetalSeamRun> run)
        : run_(std::move(run)) {}
    std::expected<void, drav_server::rendered::RenderedServerAuthorityError> on_tick(
        const drav_server::rendered::AuthorityView& view,
        drav_server::rendered::AuthorityActions& actions) override;

  private:
    std::shared_ptr<TerrainMetalSeamRun> run_;
};

// A fresh run for the server's owner, its hook installed on the server; the server's refusal (its
// arming rule) otherwise. The caller keeps the run to read its drive.
std::expected<std::shared_ptr<TerrainMetalSeamRun>,
              drav_server::rendered::RenderedServerAuthorityError>
arm_terrain_metal_seam(drav_server::rendered::RenderedServerAuthority& server);

}  // namespace drav_scenario_hooks::terrain_metal_seam
