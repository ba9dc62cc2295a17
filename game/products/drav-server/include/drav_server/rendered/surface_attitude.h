#pragma once
// The ship surface attitude run: a ship driven up and down the hangar's launch ramp, then down
// into and up out of a relay underpass, measured route by route. This is its phase machine; the
// staging, the route metrics and the captures are the acceptance fixtures' own operations,
// reached through ShipSurfaceAttitudeServices.

#include "drav_host_api/log.h"
#include "drav_server/rendered/error.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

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

inline constexpr std::uint32_t kSurfaceAttitudeRunLimit = 1800;
inline constexpr std::string_view kSurfaceAttitudeScenario = "ramp-traversal-v1";

struct ShipSurfaceAttitudeAcceptance {
    using Status = std::expected<void, RenderedServerAuthorityError>;

    std::uint8_t slot = 0;
    ShipSurfaceAttitudePhase phase = ShipSurfaceAttitudePhase::WaitingForShip;
    std::uint32_t fixed_ticks = 0;   // since the ship was found, saturating
    std::uint32_t settle_ticks = 0;  // within a settle or recover phase, saturating

    // One frame that ran `ticks` fixed ticks (at least 1) while the match runs.
    Status advance(ShipSurfaceAttitudeServices& services, drav_host_api::LogSink& log,
                   std::uint32_t ticks);
    // The phase switch of a frame, with the sample's x.
    Status advance_phase(ShipSurfaceAttitudeServices& services, drav_host_api::LogSink& log,
                         float x);

  private:
    void enter(ShipSurfaceAttitudePhase next) noexcept;
};

}  // namespace drav_server::rendered
