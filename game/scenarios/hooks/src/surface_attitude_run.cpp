// The ship surface attitude run's state machine (waiting for the ship, the hangar route's legs,
// the underpass route's legs, then passed or failed), its lines and its hook in the authority's
// frame. Every move goes through set_state, which writes the state line.
#include "drav_scenario_hooks/surface_attitude_run.h"

#include "drav_core/bits.h"
#include "drav_scenario_hooks/authority_run.h"
#include "drav_scenarios/state_line.h"
#include "drav_server/rendered/authority.h"

#include <array>
#include <bit>
#include <limits>

#include <fmt/format.h>

namespace drav_scenario_hooks::surface_attitude {

namespace {

using State = SurfaceAttitudeState;

constexpr std::string_view kRun = "ship-surface-attitude";

constexpr float kFixedStep = 1.0f / 60.0f;
// Pins the exact bits of the step, so a different value stops the build instead of quietly
// changing what the armed line prints.
static_assert(drav_core::bit_cast<std::uint32_t>(kFixedStep) == 0x3C888889u);

// Saturation keeps a long count at the maximum; a wrapped total would drop back under the run's
// tick limit.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) noexcept {
    return std::numeric_limits<std::uint32_t>::max() - a < b
               ? std::numeric_limits<std::uint32_t>::max()
               : a + b;
}

// The settle limit of a settle or recover leg; none for the others.
std::optional<std::uint32_t> settle_limit(State state) noexcept {
    switch (state) {
        case State::HangarSettle:
        case State::UnderpassDescentSettle:
        case State::UnderpassAscentSettle:
            // A leg is settled once its ticks exceed the limit, so 74 means at least 75 ticks,
            // 1.25 seconds at 60 per second, and 59 below means one full second.
            return 74;
        case State::HangarRecover:
        case State::UnderpassRecover:
            return 59;
        default:
            return std::nullopt;
    }
}

bool attitude_write(drav_host_api::LogSink& log, std::uint32_t level, const std::string& line) {
    return drav_host_api::LogSinkExt::log(log, level, kRun, line).has_value();
}

}  // namespace

// Spelling used in the state lines; the timeout line uses phase_name instead, so a new state needs
// an entry in both.
std::string_view state_name(SurfaceAttitudeState state) noexcept {
    switch (state) {
        case State::WaitingForShip:
            return "waiting-for-ship";
        case State::HangarApproach:
            return "hangar-approach";
        case State::HangarSettle:
            return "hangar-settle";
        case State::HangarExit:
            return "hangar-exit";
        case State::HangarRecover:
            return "hangar-recover";
        case State::UnderpassDescent:
            return "underpass-descent";
        case State::UnderpassDescentSettle:
            return "underpass-descent-settle";
        case State::UnderpassAscent:
            return "underpass-ascent";
        case State::UnderpassAscentSettle:
            return "underpass-ascent-settle";
        case State::UnderpassExit:
            return "underpass-exit";
        case State::UnderpassRecover:
            return "underpass-recover";
        case State::Passed:
            return "passed";
        case State::Failed:
            return "failed";
    }
    return "unknown";
}

// Not a mere respelling of state_name: Passed is "Complete" here, and so is a value outside the
// enumeration.
std::string_view phase_name(SurfaceAttitudeState state) noexcept {
    switch (state) {
        case State::WaitingForShip:
            return "WaitingForShip";
        case State::HangarApproach:
            return "HangarApproach";
        case State::HangarSettle:
            return "HangarSettle";
        case State::HangarExit:
            return "HangarExit";
        case State::HangarRecover:
            return "HangarRecover";
        case State::UnderpassDescent:
            return "UnderpassDescent";
        case State::UnderpassDescentSettle:
            return "UnderpassDescentSettle";
        case State::UnderpassAscent:
            return "UnderpassAscent";
        case State::UnderpassAscentSettle:
            return "UnderpassAscentSettle";
        case State::UnderpassExit:
            return "UnderpassExit";
        case State::UnderpassRecover:
            return "UnderpassRecover";
        case State::Passed:
            return "Complete";
        case State::Failed:
            return "Failed";
    }
    return "Complete";
}

// Changes the state before writing the line, so a false result means the log refused the line and
// not that the move was undone. Clearing the settle count here lets each settle leg start from
// zero.
bool SurfaceAttitudeRun::set_state(drav_host_api::LogSink& log, SurfaceAttitudeState next) {
    const State previous = state_;
    state_ = next;
    // A failed run keeps its counts as the failure found them.
    if (next != State::Failed) settle_ticks_ = 0;
    return drav_scenarios::write_state_line(log, kRun, state_name(previous), state_name(next));
}

// Always returns false, so a step can record the failure and report it in one return.
bool SurfaceAttitudeRun::fail(drav_host_api::LogSink& log) {
    // The run fails whether or not the log takes the state line.
    (void)set_state(log, State::Failed);
    return false;
}

// A move whose line the log refuses becomes a failure, so the state has then changed twice: to
// `next` and on to Failed.
bool SurfaceAttitudeRun::move(drav_host_api::LogSink& log, SurfaceAttitudeState next) {
    if (!set_state(log, next)) return fail(log);
    return true;
}

// One step per frame: finish early if the run is over, arm on the first frame with a ship, check
// the time limit, sample, observe, then let the leg decide. Returns false only for a failed run;
// waiting, a frame without ticks and a passed run all return true.
bool SurfaceAttitudeRun::advance(ShipSurfaceAttitudeServices& services, drav_host_api::LogSink& log,
                                 std::uint32_t ticks) {
    // Both end states are final. A passed run goes on returning true without touching the ship,
    // while a failed one returns false on each later call.
    if (state_ == State::Passed) return true;
    if (state_ == State::Failed) return false;
    if (ticks == 0) return true;
    if (state_ == State::WaitingForShip) {
        // Returning here, before the ticks are added, keeps the wait for a ship out of the run's
        // time limit.
        if (!services.ship_present(player_)) return true;
        if (!arm(services, log)) return false;
    }
    // The arming frame's ticks count: the ship is measured from its staged start on.
    fixed_ticks_ = saturating_add(fixed_ticks_, ticks);
    // Reaching the limit exactly is still allowed; the first tick beyond it fails the run. The
    // line is written before fail() so that it names the phase that ran out of time and not
    // "Failed".
    if (fixed_ticks_ > limits::kRunTicks) {
        (void)attitude_write(log, drav_host_api::kLogLevelError,
                             fmt::format("[ship-surface-attitude] failed reason=timeout phase={} "
                                         "fixedTicks={}",
                                         phase_name(state_), fixed_ticks_));
        return fail(log);
    }
    const auto sample = services.sample(player_);
    if (!sample) return fail(log);
    const auto route =
        static_cast<std::uint8_t>(state_) <= static_cast<std::uint8_t>(State::HangarRecover)
            ? SurfaceRoute::Hangar
            : SurfaceRoute::Underpass;
    // Observed before the leg is advanced, so the sample that ends a leg still counts, and it goes
    // to the route that was being driven.
    services.observe(route, *sample, ticks);
    // The frame in which the ship arrives is not counted, since the state is still the driving leg
    // then. At 3 ticks a frame, a limit of 74 is exceeded on the 25th settling frame, at 75.
    if (settle_limit(state_)) settle_ticks_ = saturating_add(settle_ticks_, ticks);
    return advance_leg(services, log, (*sample)[0]);
}

// Suspends the bots and stages the ship before the first state line, so the run reports the hangar
// approach only with the ship in place. Nothing in the run resumes the bots. On success the caller
// goes straight on to sample within the same frame.
bool SurfaceAttitudeRun::arm(ShipSurfaceAttitudeServices& services, drav_host_api::LogSink& log) {
    services.suspend_bots();
    if (!services.stage(player_, SurfaceRoute::Hangar)) return fail(log);
    if (!set_state(log, State::HangarApproach)) return fail(log);
    const auto arena = services.arena_id();
    if (!attitude_write(log, drav_host_api::kLogLevelInfo,
                        fmt::format("[ship-surface-attitude] armed scenario={} arena={} "
                                    "routes=hangar,underpass fixedStep={}",
                                    kScenario, arena ? *arena : "unknown", kFixedStep)))
        return fail(log);
    return true;
}

// Driving legs end when x passes a mark, and settle and recover legs end on ticks. x rises along
// the hangar route, 170 then 235, and falls along the underpass, 855, 585 then 475, which is why
// the comparisons turn round. Returning true without a move means staying in the leg.
bool SurfaceAttitudeRun::advance_leg(ShipSurfaceAttitudeServices& services,
                                     drav_host_api::LogSink& log, float x) {
    const auto limit = settle_limit(state_);
    const bool settled = limit && settle_ticks_ > *limit;
    // Stops the ship before changing state, so the settle count starts with the ship already told
    // to halt; a refused stop fails the run.
    const auto stop_and_move = [&](State next) {
        if (!services.stop(player_)) return fail(log);
        return move(log, next);
    };
    // The capture line is written while the ship still rests on the ramp, before the next leg's
    // state line.
    const auto capture_and_move = [&](std::string_view name, SurfaceRoute route, State next) {
        if (!services.publish_capture(name, route)) return fail(log);
        return move(log, next);
    };
    switch (state_) {
        case State::HangarApproach:
            return x >= 170.0f ? stop_and_move(State::HangarSettle) : true;
        case State::HangarSettle:
            return settled ? capture_and_move("hangar", SurfaceRoute::Hangar, State::HangarExit)
                           : true;
        case State::HangarExit:
            return x >= 235.0f ? stop_and_move(State::HangarRecover) : true;
        case State::HangarRecover: {
            if (!settled) return true;
            // The hangar route is judged and its passed line written before the ship is staged for
            // the underpass, so a failed first route ends the run without starting the second.
            if (const auto reason = services.require_passed(
                    SurfaceRoute::Hangar, "/launch-ramp-lower", "/launch-ramp-upper")) {
                services.report_route_failure("hangar", *reason);
                return fail(log);
            }
            if (!services.publish_passed(SurfaceRoute::Hangar)) return fail(log);
            if (!services.stage(player_, SurfaceRoute::Underpass)) return fail(log);
            // Comes after staging and before the first underpass sample, so no step or
            // acceleration is measured across the move to the new start.
            services.reset_route(SurfaceRoute::Underpass);
            return move(log, State::UnderpassDescent);
        }
        case State::UnderpassDescent:
            return x <= 855.0f ? stop_and_move(State::UnderpassDescentSettle) : true;
        case State::UnderpassDescentSettle:
            return settled ? capture_and_move("underpass-descent", SurfaceRoute::Underpass,
                                              State::UnderpassAscent)
                           : true;
        case State::UnderpassAscent:
            return x <= 585.0f ? stop_and_move(State::UnderpassAscentSettle) : true;
        case State::UnderpassAscentSettle:
            return settled ? capture_and_move("underpass-ascent", SurfaceRoute::Underpass,
                                              State::UnderpassExit)
                           : true;
        case State::UnderpassExit:
            return x <= 475.0f ? stop_and_move(State::UnderpassRecover) : true;
        case State::UnderpassRecover: {
            if (!settled) return true;
            // Asks for one more halt after the recovery time, so the ship is stopped whichever way
            // the verdict below goes.
            if (!services.stop(player_)) return fail(log);
            if (const auto reason = services.require_passed(
                    SurfaceRoute::Underpass, "/underpass-route-1", "/underpass-route-4")) {
                services.report_route_failure("underpass", *reason);
                return fail(log);
            }
            if (!services.publish_passed(SurfaceRoute::Underpass)) return fail(log);
            // Passed before its line: a run whose state line is refused never writes the line the
            // playtest waits for.
            if (!set_state(log, State::Passed)) return fail(log);
            const auto arena = services.arena_id();
            // The yaw and collision fields are fixed text; they are backed by the yaw error and
            // hull clearance limits, which both routes have met by this point. If the log refuses
            // this line, the run goes from Passed to Failed.
            if (!attitude_write(
                    log, drav_host_api::kLogLevelInfo,
                    fmt::format("[ship-surface-attitude] passed scenario={} arena={} "
                                "routes=hangar,underpass fixedTicks={} yawPreserved=true "
                                "collisionSafe=true",
                                kScenario, arena ? *arena : "unknown", fixed_ticks_)))
                return fail(log);
            return true;
        }
        // advance() returns or arms before reaching these states, so landing here is treated as a
        // failure.
        case State::WaitingForShip:
        case State::Passed:
        case State::Failed:
            break;
    }
    return fail(log);
}

namespace {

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
    // Shared with whoever armed the run, so its state and metrics outlive a single frame and can
    // be read from outside the hook.
    std::shared_ptr<SurfaceAttitudeRun> run_;
};

}  // namespace

std::expected<void, drav_server::rendered::RenderedServerAuthorityError>
SurfaceAttitudeAuthorityHook::on_tick(const drav_server::rendered::AuthorityView& view,
                                      drav_server::rendered::AuthorityActions& actions) {
    using drav_server::rendered::RenderedServerAuthorityError;
    // The run measures fixed ticks: a frame that ran none, or one outside the match, is skipped.
    const std::uint32_t ticks = view.runtime.last_update.ticks_run;
    if (!view.match_phase || ticks == 0) return {};
    // Built anew for each call, so the last sample does not carry over between frames; the metrics
    // belong to the run, which lets the totals grow across frames.
    RuntimeShipSurfaceAttitudeServices services(actions.runtime, actions.physics, actions.log,
                                                run_->metrics());
    // A failed run keeps returning false, so the error comes back on each later match frame that
    // ran ticks, not just once.
    if (!run_->advance(services, actions.log, ticks))
        return std::unexpected(RenderedServerAuthorityError::of(
            RenderedServerAuthorityError::Kind::ShipSurfaceAttitude));
    return {};
}

// Returns the run that the hook drives, so the caller can follow its progress, or the authority's
// error if it could not be installed.
std::expected<std::shared_ptr<SurfaceAttitudeRun>,
              drav_server::rendered::RenderedServerAuthorityError>
arm_surface_attitude(drav_server::rendered::RenderedServerAuthority& server) {
    return install_owner_run<SurfaceAttitudeAuthorityHook, SurfaceAttitudeRun>(server);
}

}  // namespace drav_scenario_hooks::surface_attitude
