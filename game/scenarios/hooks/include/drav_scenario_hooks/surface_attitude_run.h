#pragma once
// The ship surface attitude run: the hosting player's ship is driven up and down the hangar's
// launch ramp, then down into and up out of a relay underpass, and its attitude is measured route
// by route. Its routes' stages are one state machine; each move writes the state line. Lines go
// to "ship-surface-attitude". The client's smoke command holds forward thrust on the legs that
// drive (`route_phase`).
//
// The run reads and stages the match through `ShipSurfaceAttitudeServices`;
// `RuntimeShipSurfaceAttitudeServices` works on the hosted runtime and the host's physics,
// measuring into the run's own route metrics; tests hand-build theirs.
// `SurfaceAttitudeAuthorityHook` steps it in the hosted authority's frame.

#include "drav_gameplay/player_control.h"
#include "drav_host_api/log.h"
#include "drav_scenario_hooks/surface_attitude_staging.h"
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
#include <vector>

namespace drav_runtime {
class DravRuntime;
}
namespace drav_host_api {
class PhysicsWorld;
}
namespace drav_server::rendered {
class RenderedServerAuthority;
}

namespace drav_scenario_hooks::surface_attitude {

// Waiting for the owner's ship; the hangar route's legs (approach, settle, exit, recover), the
// underpass route's (descent, its settle, ascent, its settle, exit, recover); then passed or
// failed for good. The values are the smoke command's route phases: the odd ones from 1 to 9
// drive the ship forward.
enum class SurfaceAttitudeState : std::uint8_t {
    WaitingForShip = 0,
    HangarApproach = 1,
    HangarSettle = 2,
    HangarExit = 3,
    HangarRecover = 4,
    UnderpassDescent = 5,
    UnderpassDescentSettle = 6,
    UnderpassAscent = 7,
    UnderpassAscentSettle = 8,
    UnderpassExit = 9,
    UnderpassRecover = 10,
    Passed = 11,
    Failed = 12,
};

// The state line's name, e.g. "hangar-settle".
std::string_view state_name(SurfaceAttitudeState state) noexcept;
// The timeout line's phase, e.g. "HangarSettle" ("Complete" once passed).
std::string_view phase_name(SurfaceAttitudeState state) noexcept;

// What the run needs of the runtime and of its measurements. Failing operations answer false.
class ShipSurfaceAttitudeServices {
  public:
    // The physical world holds the player's ship and it is present.
    virtual bool ship_present(drav_gameplay::PlayerId player) = 0;
    virtual void suspend_bots() = 0;
    virtual bool stage(drav_gameplay::PlayerId player, SurfaceRoute route) = 0;
    virtual bool stop(drav_gameplay::PlayerId player) = 0;
    // The ship's position x, y, z; none without a sample.
    virtual std::optional<std::array<float, 3>> sample(drav_gameplay::PlayerId player) = 0;
    virtual void observe(SurfaceRoute route, const std::array<float, 3>& sample,
                         std::uint32_t ticks) = 0;
    virtual void reset_route(SurfaceRoute route) = 0;
    // None when the route passed over both parts; otherwise the reason.
    virtual std::optional<std::string> require_passed(SurfaceRoute route, std::string_view first,
                                                      std::string_view second) = 0;
    // The route's passed line; false when it is refused.
    virtual bool publish_passed(SurfaceRoute route) = 0;
    // The capture line of the route's last ramp; false without a ramp (reported as the route's
    // failure) or when the line is refused.
    virtual bool publish_capture(std::string_view route_name, SurfaceRoute route) = 0;
    virtual void report_route_failure(std::string_view route_name, std::string_view reason) = 0;
    // The active arena's id; none without one.
    virtual std::optional<std::string> arena_id() = 0;

  protected:
    ~ShipSurfaceAttitudeServices() = default;
};

// What one route measured of the ship's attitude over the ramps it crossed.
struct SurfaceRouteMetrics {
    std::vector<std::string> ramps;          // ramps the ship stood on, each once
    std::vector<std::string> settled_ramps;  // ramps on which the attitude settled
    std::optional<float> last_pitch;
    std::optional<float> last_roll;
    std::optional<float> last_pitch_rate;
    std::optional<float> last_roll_rate;
    std::string_view route;  // "hangar" or "underpass"
    std::string last_ramp_id;
    float expected_yaw = 0.0f;  // degrees
    std::uint32_t samples = 0;
    std::uint32_t active = 0;
    std::uint32_t slope = 0;
    std::uint32_t settled = 0;
    float min_normal_error = std::numeric_limits<float>::infinity();
    float max_normal_error = 0.0f;
    float max_pitch = 0.0f;
    float max_roll = 0.0f;
    float max_angular_speed = 0.0f;
    float max_angular_acceleration = 0.0f;
    float max_angular_step = 0.0f;
    float min_hull_clearance = std::numeric_limits<float>::infinity();
    float max_yaw_error = 0.0f;

    static SurfaceRouteMetrics hangar();
    static SurfaceRouteMetrics underpass();

    // One sample covering `ticks` fixed ticks (at least 1).
    void observe(const ShipSurfaceAttitudeSample& sample, std::uint32_t ticks);
    // Forgets the previous sample's attitude, so the next one measures no step.
    void forget_last_attitude() noexcept;
    // None when every rule holds; else the first failing rule's reason.
    std::optional<std::string> require_passed(std::string_view first,
                                              std::string_view second) const;
    // "[ship-surface-attitude] route-passed route=... maxYawErrorDeg=...".
    std::string passed_line() const;
};

using RouteMetrics = std::array<SurfaceRouteMetrics, 2>;

// Adds `id` unless the list holds it already.
void push_unique(std::vector<std::string>& ids, std::string_view id);
std::string join_ids(const std::vector<std::string>& ids);
// yaw - expected reduced into [-180, 180] degrees; a non-finite difference counts as 0.
float surface_yaw_error(float yaw, float expected) noexcept;

// The limits a route must keep.
namespace limits {
inline constexpr float kSettledNormalError = 5.25f;  // degrees
inline constexpr float kVisibleTilt = 0.13962634f;   // radians, 8 degrees
inline constexpr float kAngularSpeed = 1.222f;
inline constexpr float kAngularAcceleration = 3.86f;
inline constexpr float kAngularStep = 0.022333335f;
inline constexpr float kHullClearance = -0.05f;
inline constexpr float kYawError = 0.01f;
// Fixed ticks from the arming frame; more fail the run.
inline constexpr std::uint32_t kRunTicks = 1800;
}  // namespace limits

inline constexpr std::string_view kScenario = "ramp-traversal-v1";

class SurfaceAttitudeRun {
  public:
    explicit SurfaceAttitudeRun(drav_gameplay::PlayerId player) noexcept : player_(player) {}

    SurfaceAttitudeState state() const noexcept { return state_; }
    drav_gameplay::PlayerId player() const noexcept { return player_; }
    // The smoke command's route phase: the state's value.
    std::uint8_t route_phase() const noexcept { return static_cast<std::uint8_t>(state_); }
    // Fixed ticks since the ship was found, and within a settle or recover leg; saturating.
    std::uint32_t fixed_ticks() const noexcept { return fixed_ticks_; }
    std::uint32_t settle_ticks() const noexcept { return settle_ticks_; }
    // The routes' measurements, hangar then underpass; the runtime services measure into them.
    RouteMetrics& metrics() noexcept { return metrics_; }
    const RouteMetrics& metrics() const noexcept { return metrics_; }

    // One frame of the match that ran `ticks` fixed ticks; a frame without one changes nothing.
    // False when the step failed (a staging failure or a refused line fails without a line of its
    // own; the timeout and a route that did not pass write their failure line first), and on
    // every frame after. A passed run does nothing more.
    bool advance(ShipSurfaceAttitudeServices& services, drav_host_api::LogSink& log,
                 std::uint32_t ticks);

  private:
    // Every move of the state machine: the state line, the leg's settle ticks restarted; false
    // when the log refuses the line.
    bool set_state(drav_host_api::LogSink& log, SurfaceAttitudeState next);
    bool fail(drav_host_api::LogSink& log);
    // A successful move, or the failure when the move's line is refused.
    bool move(drav_host_api::LogSink& log, SurfaceAttitudeState next);
    bool arm(ShipSurfaceAttitudeServices& services, drav_host_api::LogSink& log);
    // The leg's switch of a frame, with the sample's x.
    bool advance_leg(ShipSurfaceAttitudeServices& services, drav_host_api::LogSink& log, float x);

    RouteMetrics metrics_{SurfaceRouteMetrics::hangar(), SurfaceRouteMetrics::underpass()};
    drav_gameplay::PlayerId player_{};
    std::uint32_t fixed_ticks_ = 0;
    std::uint32_t settle_ticks_ = 0;
    SurfaceAttitudeState state_ = SurfaceAttitudeState::WaitingForShip;
};

// The run's operations over the hosted runtime and the host's physics, measuring into the run's
// route metrics; its lines go to `log`.
class RuntimeShipSurfaceAttitudeServices final : public ShipSurfaceAttitudeServices {
  public:
    RuntimeShipSurfaceAttitudeServices(drav_runtime::DravRuntime& runtime,
                                       drav_host_api::PhysicsWorld& physics,
                                       drav_host_api::LogSink& log, RouteMetrics& metrics)
        : runtime_(runtime), physics_(physics), log_(log), metrics_(metrics) {}

    bool ship_present(drav_gameplay::PlayerId player) override;
    void suspend_bots() override;
    bool stage(drav_gameplay::PlayerId player, SurfaceRoute route) override;
    bool stop(drav_gameplay::PlayerId player) override;
    std::optional<std::array<float, 3>> sample(drav_gameplay::PlayerId player) override;
    void observe(SurfaceRoute route, const std::array<float, 3>& sample,
                 std::uint32_t ticks) override;
    void reset_route(SurfaceRoute route) override;
    std::optional<std::string> require_passed(SurfaceRoute route, std::string_view first,
                                              std::string_view second) override;
    bool publish_passed(SurfaceRoute route) override;
    bool publish_capture(std::string_view route_name, SurfaceRoute route) override;
    void report_route_failure(std::string_view route_name, std::string_view reason) override;
    std::optional<std::string> arena_id() override;

  private:
    drav_runtime::DravRuntime& runtime_;
    drav_host_api::PhysicsWorld& physics_;
    drav_host_api::LogSink& log_;
    RouteMetrics& metrics_;
    std::optional<ShipSurfaceAttitudeSample> last_;
};

// The run's step in the hosted authority's frame: in the match phase of a frame that ran a fixed
// tick only, with that frame's tick count; a failed step ends the frame with the authority's
// ShipSurfaceAttitude error.
class SurfaceAttitudeAuthorityHook final : public drav_server::rendered::AuthorityHook {
  public:
    explicit SurfaceAttitudeAuthorityHook(std::shared_ptr<SurfaceAttitudeRun> run)
        : run_(std::move(run)) {}
    std::expected<void, drav_server::rendered::RenderedServerAuthorityError> on_tick(
        const drav_server::rendered::AuthorityView& view,
        drav_server::rendered::AuthorityActions& actions) override;

  private:
    std::shared_ptr<SurfaceAttitudeRun> run_;
};

// A fresh run for the server's owner, its hook installed on the server; the server's refusal (its
// arming rule) otherwise. The caller keeps the run to read its route phase.
std::expected<std::shared_ptr<SurfaceAttitudeRun>,
              drav_server::rendered::RenderedServerAuthorityError>
arm_surface_attitude(drav_server::rendered::RenderedServerAuthority& server);

}  // namespace drav_scenario_hooks::surface_attitude
