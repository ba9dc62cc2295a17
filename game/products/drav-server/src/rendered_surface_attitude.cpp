/*
 * Drives one ship through a scripted run over two routes, hangar first and underpass second, as a
 * state machine fed with elapsed ticks. Once a ship is present, advance adds to the run total,
 * samples the ship, hands the sample to the services under the current route and lets
 * advance_phase make at most one transition. Travel phases end when the sample's first component
 * crosses a threshold; settle and recover phases end when settle_ticks has grown past a limit. A
 * refused service, a missing sample or an overrun comes back as the same ShipSurfaceAttitude
 * error.
 */
#include "drav_core/bits.h"
#include "drav_server/rendered/surface_attitude.h"

#include <fmt/format.h>

#include <array>
#include <bit>

namespace drav_server::rendered {

namespace {

using Phase = ShipSurfaceAttitudePhase;
using Kind = RenderedServerAuthorityError::Kind;

// debug_name indexes this by the phase's numeric value, so the order must follow the enumerators
// and a new phase needs its name at the same position.
constexpr std::array<std::string_view, 12> kPhaseNames = {
    "WaitingForShip",        "HangarApproach",   "HangarSettle",           "HangarExit",
    "HangarRecover",         "UnderpassDescent", "UnderpassDescentSettle", "UnderpassAscent",
    "UnderpassAscentSettle", "UnderpassExit",    "UnderpassRecover",       "Complete"};

constexpr float kFixedStep = 1.0f / 60.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kFixedStep) == 0x3C888889u);

std::unexpected<RenderedServerAuthorityError> failed() {
    return std::unexpected(RenderedServerAuthorityError::of(Kind::ShipSurfaceAttitude));
}

// The room left above a is compared before adding, since the sum itself could wrap: with a five
// below the maximum and b = 10, the room of 5 is too small and the result is UINT32_MAX.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    return UINT32_MAX - a < b ? UINT32_MAX : a + b;
}

// The settle limit of a settle or recover phase; none for the others.
std::optional<std::uint32_t> settle_limit(Phase phase) {
    switch (phase) {
        case Phase::HangarSettle:
        case Phase::UnderpassDescentSettle:
        case Phase::UnderpassAscentSettle:
            // advance_phase asks for more than the limit, so 74 is met at the 75th tick, 1.25
            // seconds at the fixed step.
            return 74;
        case Phase::HangarRecover:
        case Phase::UnderpassRecover:
            // Met at the 60th tick, one second at the fixed step.
            return 59;
        default:
            return std::nullopt;
    }
}

ShipSurfaceAttitudeAcceptance::Status write(drav_host_api::LogSink& log, std::uint32_t level,
                                            const std::string& line) {
    if (!drav_host_api::LogSinkExt::log(log, level, "ship-surface-attitude", line)) return failed();
    return {};
}

}  // namespace

std::string_view debug_name(ShipSurfaceAttitudePhase phase) noexcept {
    return kPhaseNames[static_cast<std::size_t>(phase)];
}

// Phase changes go through here so that a settle phase starts its count from zero instead of
// inheriting ticks from an earlier one.
void ShipSurfaceAttitudeAcceptance::enter(ShipSurfaceAttitudePhase next) noexcept {
    phase = next;
    settle_ticks = 0;
}

ShipSurfaceAttitudeAcceptance::Status ShipSurfaceAttitudeAcceptance::advance(
    ShipSurfaceAttitudeServices& services, drav_host_api::LogSink& log, std::uint32_t ticks) {
    if (phase == Phase::Complete || ticks == 0) return {};
    if (phase == Phase::WaitingForShip) {
        // Waiting is not an error and adds nothing to fixed_ticks, so the run limit does not cover
        // the time before the ship appears.
        if (!services.ship_present(slot)) return {};
        services.suspend_bots();
        // Staging comes before enter: if it is refused, the phase is still WaitingForShip.
        if (!services.stage(slot, SurfaceRoute::Hangar)) return failed();
        enter(Phase::HangarApproach);
        const auto arena = services.arena_id();
        if (auto written = write(
                log, drav_host_api::kLogLevelInfo,
                fmt::format("[ship-surface-attitude] armed scenario={} arena={} "
                            "routes=hangar,underpass fixedStep={}",
                            kSurfaceAttitudeScenario, arena ? *arena : "unknown", kFixedStep));
            !written)
            return written;
    }
    // The call that arms the run falls through to here, so its ticks count and the first sample is
    // taken at once.
    fixed_ticks = saturating_add(fixed_ticks, ticks);
    // A total exactly on the limit may continue. The log result is dropped because the run fails
    // either way.
    if (fixed_ticks > kSurfaceAttitudeRunLimit) {
        (void)drav_host_api::LogSinkExt::log(
            log, drav_host_api::kLogLevelError, "ship-surface-attitude",
            fmt::format("[ship-surface-attitude] failed reason=timeout phase={} fixedTicks={}",
                        debug_name(phase), fixed_ticks));
        return failed();
    }
    const auto sample = services.sample(slot);
    if (!sample) return failed();
    // The comparison relies on the phases being declared in run order, with the hangar ones up to
    // HangarRecover first; a phase inserted on the wrong side would credit its samples to the
    // other route.
    const auto route =
        static_cast<std::uint8_t>(phase) <= static_cast<std::uint8_t>(Phase::HangarRecover)
            ? SurfaceRoute::Hangar
            : SurfaceRoute::Underpass;
    // The sample is observed before any transition, so the verdict of a route includes the sample
    // that ends it.
    services.observe(route, *sample, ticks);
    if (settle_limit(phase)) settle_ticks = saturating_add(settle_ticks, ticks);
    return advance_phase(services, log, (*sample)[0]);
}

ShipSurfaceAttitudeAcceptance::Status ShipSurfaceAttitudeAcceptance::advance_phase(
    ShipSurfaceAttitudeServices& services, drav_host_api::LogSink& log, float x) {
    const auto limit = settle_limit(phase);
    // Travel phases have no limit, so this stays false for them.
    const bool settled = limit && settle_ticks > *limit;
    const auto stop_and_enter = [&](Phase next) -> Status {
        // The ship must have stopped before the phase moves on; a refusal keeps the phase as it
        // is.
        if (!services.stop(slot)) return failed();
        enter(next);
        return {};
    };
    const auto capture_and_enter = [&](std::string_view name, SurfaceRoute route,
                                       Phase next) -> Status {
        // A value here means failure, the reverse of stop and stage, so the test is not negated.
        if (services.publish_capture(name, route)) return failed();
        enter(next);
        return {};
    };
    switch (phase) {
        case Phase::HangarApproach:
            return x >= 170.0f ? stop_and_enter(Phase::HangarSettle) : Status{};
        case Phase::HangarSettle:
            return settled ? capture_and_enter("hangar", SurfaceRoute::Hangar, Phase::HangarExit)
                           : Status{};
        case Phase::HangarExit:
            return x >= 235.0f ? stop_and_enter(Phase::HangarRecover) : Status{};
        case Phase::HangarRecover: {
            if (!settled) return {};
            // The reason is reported first because the returned error does not carry it.
            if (const auto reason = services.require_passed(
                    SurfaceRoute::Hangar, "/launch-ramp-lower", "/launch-ramp-upper")) {
                services.report_route_failure("hangar", *reason);
                return failed();
            }
            if (services.publish_passed(SurfaceRoute::Hangar)) return failed();
            if (!services.stage(slot, SurfaceRoute::Underpass)) return failed();
            services.reset_route(SurfaceRoute::Underpass);
            enter(Phase::UnderpassDescent);
            return {};
        }
        // x falls along the underpass (855, 585, 475) but rises along the hangar route (170, 235),
        // hence the reversed comparisons.
        case Phase::UnderpassDescent:
            return x <= 855.0f ? stop_and_enter(Phase::UnderpassDescentSettle) : Status{};
        case Phase::UnderpassDescentSettle:
            return settled ? capture_and_enter("underpass-descent", SurfaceRoute::Underpass,
                                               Phase::UnderpassAscent)
                           : Status{};
        case Phase::UnderpassAscent:
            return x <= 585.0f ? stop_and_enter(Phase::UnderpassAscentSettle) : Status{};
        case Phase::UnderpassAscentSettle:
            return settled ? capture_and_enter("underpass-ascent", SurfaceRoute::Underpass,
                                               Phase::UnderpassExit)
                           : Status{};
        case Phase::UnderpassExit:
            return x <= 475.0f ? stop_and_enter(Phase::UnderpassRecover) : Status{};
        case Phase::UnderpassRecover: {
            if (!settled) return {};
            if (!services.stop(slot)) return failed();
            if (const auto reason = services.require_passed(
                    SurfaceRoute::Underpass, "/underpass-route-1", "/underpass-route-4")) {
                services.report_route_failure("underpass", *reason);
                return failed();
            }
            if (services.publish_passed(SurfaceRoute::Underpass)) return failed();
            // Entered before the summary is written, so later calls return at the top of advance
            // and the line is attempted once.
            enter(Phase::Complete);
            const auto arena = services.arena_id();
            return write(
                log, drav_host_api::kLogLevelInfo,
                fmt::format("[ship-surface-attitude] passed scenario={} arena={} "
                            "routes=hangar,underpass fixedTicks={} yawPreserved=true "
                            "collisionSafe=true",
                            kSurfaceAttitudeScenario, arena ? *arena : "unknown", fixed_ticks));
        }
        case Phase::WaitingForShip:
        case Phase::Complete:
            return {};
    }
    return {};
}

}  // namespace drav_server::rendered
