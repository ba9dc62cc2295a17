#pragma once
// The ship surface attitude run: a ship driven up and down the hangar's launch ramp, then down
// into and up out of a relay underpass, measured route by route. This is its phase machine; the
// staging, the route metrics and the captures are the acceptance fixtures' own operations,
// reached through ShipSurfaceAttitudeServices.

#include "drav_host_api/log.h"
#include "drav_runtime/ship_surface_attitude_acceptance.h"
#include "drav_server/rendered/error.h"

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drav_host_api {
class PhysicsWorld;
}
namespace drav_runtime {
class DravRuntime;
}

namespace drav_server::rendered {

enum class ShipSurfaceAttitudePhase : std::uint8_t {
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
    Complete = 11,
};

// The variant name, e.g. "HangarSettle".
std::string_view debug_name(ShipSurfaceAttitudePhase phase) noexcept;

enum class SurfaceRoute : std::uint8_t { Hangar = 0, Underpass = 1 };

// What the run needs of the runtime and of the fixtures. Failing operations answer false.
class ShipSurfaceAttitudeServices {
  public:
    // The physical world holds the ship and it is present.
    virtual bool ship_present(std::uint8_t slot) = 0;
    virtual void suspend_bots() = 0;
    virtual bool stage(std::uint8_t slot, SurfaceRoute route) = 0;
    virtual bool stop(std::uint8_t slot) = 0;
    // The ship's position x, y, z; none without a sample.
    virtual std::optional<std::array<float, 3>> sample(std::uint8_t slot) = 0;
    virtual void observe(SurfaceRoute route, const std::array<float, 3>& sample,
                         std::uint32_t ticks) = 0;
    virtual void reset_route(SurfaceRoute route) = 0;
    // None when the route passed over both parts; otherwise the reason.
    virtual std::optional<std::string> require_passed(SurfaceRoute route, std::string_view first,
                                                      std::string_view second) = 0;
    virtual bool publish_passed(SurfaceRoute route) = 0;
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
    void observe(const drav_runtime::ShipSurfaceAttitudeSample& sample, std::uint32_t ticks);
    // Forgets the previous sample's attitude, so the next one measures no step.
    void forget_last_attitude() noexcept;
    // None when every rule holds; else the first failing rule's reason.
    std::optional<std::string> require_passed(std::string_view first,
                                              std::string_view second) const;
    // "[ship-surface-attitude] route-passed route=... maxYawErrorDeg=...".
    std::string passed_line() const;
};

// Adds `id` unless the list holds it already.
void push_unique(std::vector<std::string>& ids, std::string_view id);
std::string join_ids(const std::vector<std::string>& ids);
// yaw - expected reduced into [-180, 180] degrees; a non-finite difference counts as 0.
float surface_yaw_error(float yaw, float expected) noexcept;

// The limits a route must keep.
namespace surface_attitude_limits {
inline constexpr float kSettledNormalError = 5.25f;  // degrees
inline constexpr float kVisibleTilt = 0.13962634f;   // radians, 8 degrees
inline constexpr float kAngularSpeed = 1.222f;
inline constexpr float kAngularAcceleration = 3.86f;
inline constexpr float kAngularStep = 0.022333335f;
inline constexpr float kHullClearance = -0.05f;
inline constexpr float kYawError = 0.01f;
}  // namespace surface_attitude_limits

inline constexpr std::uint32_t kSurfaceAttitudeRunLimit = 1800;
inline constexpr std::string_view kSurfaceAttitudeScenario = "ramp-traversal-v1";

struct ShipSurfaceAttitudeAcceptance {
    using Status = std::expected<void, RenderedServerAuthorityError>;

    std::uint8_t slot = 0;
    ShipSurfaceAttitudePhase phase = ShipSurfaceAttitudePhase::WaitingForShip;
    std::uint32_t fixed_ticks = 0;   // since the ship was found, saturating
    std::uint32_t settle_ticks = 0;  // within a settle or recover phase, saturating
    std::array<SurfaceRouteMetrics, 2> metrics{SurfaceRouteMetrics::hangar(),
                                               SurfaceRouteMetrics::underpass()};

    // One frame that ran `ticks` fixed ticks (at least 1) while the match runs.
    Status advance(ShipSurfaceAttitudeServices& services, drav_host_api::LogSink& log,
                   std::uint32_t ticks);
    // The phase switch of a frame, with the sample's x.
    Status advance_phase(ShipSurfaceAttitudeServices& services, drav_host_api::LogSink& log,
                         float x);

  private:
    void enter(ShipSurfaceAttitudePhase next) noexcept;
};

// The run's operations over the hosted runtime, measuring into the run's own metrics.
class RuntimeShipSurfaceAttitudeServices final : public ShipSurfaceAttitudeServices {
  public:
    RuntimeShipSurfaceAttitudeServices(drav_runtime::DravRuntime& runtime,
                                       drav_host_api::PhysicsWorld& physics,
                                       drav_host_api::LogSink& log,
                                       std::array<SurfaceRouteMetrics, 2>& metrics)
        : runtime_(runtime), physics_(physics), log_(log), metrics_(metrics) {}

    bool ship_present(std::uint8_t slot) override;
    void suspend_bots() override;
    bool stage(std::uint8_t slot, SurfaceRoute route) override;
    bool stop(std::uint8_t slot) override;
    std::optional<std::array<float, 3>> sample(std::uint8_t slot) override;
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
    std::array<SurfaceRouteMetrics, 2>& metrics_;
    std::optional<drav_runtime::ShipSurfaceAttitudeSample> last_;
};

}  // namespace drav_server::rendered
