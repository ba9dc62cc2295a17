// The ship surface attitude run: its state machine over scripted services, its route metrics,
// its services over a staged runtime, and its hook on a hosted authority.
#include "drav_scenario_hooks/surface_attitude_run.h"

#include "arena_data/arena.h"
#include "drav_runtime/runtime.h"
#include "drav_scenario_hooks/bot_parity_run.h"
#include "drav_test/temp_dir.h"
#include "recording_log.h"
#include "recording_physics_world.h"
#include "rendered_fixture.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace surface_attitude_run_test {

namespace {

using acceptance_test::RecordingLog;
using drav_gameplay::PlayerId;
using namespace drav_scenario_hooks::surface_attitude;
using State = SurfaceAttitudeState;

// The ship stands at `x`; every call is recorded by name.
struct ScriptedServices final : ShipSurfaceAttitudeServices {
    // The player id is ignored here, as in `stage`, `stop` and `sample`, so these scripted tests
    // do not show which slot the run asks about; the tests over a real runtime do that with an
    // empty slot.
    bool ship_present(PlayerId) override { return present; }
    void suspend_bots() override { calls.push_back("suspend"); }
    // The call is recorded before the scripted answer is given, so a refused staging still shows
    // in `calls`. `publish_capture` works the same way.
    bool stage(PlayerId, SurfaceRoute route) override {
        calls.push_back(route == SurfaceRoute::Hangar ? "stage hangar" : "stage underpass");
        return stages;
    }
    bool stop(PlayerId) override {
        calls.push_back("stop");
        return true;
    }
    // Height and z are fixed, so only `x` can carry the run from one leg to the next. With
    // `sampled` off there is no position at all, which the run takes as a failure.
    std::optional<std::array<float, 3>> sample(PlayerId) override {
        if (!sampled) return std::nullopt;
        return std::array<float, 3>{x, 2.0f, 300.0f};
    }
    // The route's value is the index, hangar 0 and underpass 1. Ticks are added up rather than
    // calls counted, so one frame of two ticks adds 2. Nothing goes into `calls`, which keeps the
    // expected call lists free of an entry per frame.
    void observe(SurfaceRoute route, const std::array<float, 3>&, std::uint32_t ticks) override {
        observed[static_cast<std::size_t>(route)] += ticks;
    }
    void reset_route(SurfaceRoute) override { calls.push_back("reset underpass"); }
    // Only the hangar can be made to miss; the underpass passes whatever the flags say. The two
    // ramp suffixes are recorded so that a test can check which ramps the run demands of a route.
    std::optional<std::string> require_passed(SurfaceRoute route, std::string_view first,
                                              std::string_view second) override {
        calls.push_back(std::string("require ") + std::string(first) + " " + std::string(second));
        if (route == SurfaceRoute::Hangar && !hangar_passes) return "ramp part missed";
        return std::nullopt;
    }
    // The route is not recorded, so the passes of the two routes both read "passed" and are told
    // apart by their place in the list. No log line is written either, which leaves a passing run
    // with just its own armed and passed lines in the log.
    bool publish_passed(SurfaceRoute) override {
        calls.push_back("passed");
        return true;
    }
    bool publish_capture(std::string_view name, SurfaceRoute) override {
        calls.push_back("capture " + std::string(name));
        return captures;
    }
    void report_route_failure(std::string_view name, std::string_view reason) override {
        calls.push_back("failure " + std::string(name) + ": " + std::string(reason));
    }
    // The run puts this name into its armed and passed lines, so the expected texts below depend
    // on it.
    std::optional<std::string> arena_id() override { return "rift-crucible"; }

    // With these defaults nothing is refused. A test switches off the one answer it wants to see
    // fail and leaves the rest alone.
    bool present = true;
    bool hangar_passes = true;
    bool stages = true;
    bool sampled = true;
    bool captures = true;
    // 100 lies short of the hangar approach's end, so a ship left here holds the run in that leg
    // until the timeout.
    float x = 100.0f;
    std::array<std::uint32_t, 2> observed{};
    std::vector<std::string> calls;
};

// Picks the lines out by log target and keeps their order. State lines are left out, as the tests
// read those from `log.states`.
std::vector<std::string> attitude_lines(const RecordingLog& log) {
    std::vector<std::string> out;
    for (const auto& line : log.lines)
        if (line.target == "ship-surface-attitude") out.push_back(line.text);
    return out;
}

// Builds the expected state line from the hyphenated state names, so each test spells out only the
// two ends of a move.
std::string state(std::string_view from, std::string_view to) {
    return fmt::format("[scenario-state] scenario=ship-surface-attitude from={} to={}", from, to);
}

// One run with its own services and log. The run keeps neither of them between frames: both are
// handed to `advance` each time, so a test may change the services freely from one frame to the
// next.
struct AttitudeRun {
    SurfaceAttitudeRun run{PlayerId{3}};
    ScriptedServices services;
    RecordingLog log;

    // False means that the run failed on this frame or had already failed before it.
    bool frame(std::uint32_t ticks = 1) { return run.advance(services, log, ticks); }
    // Frames of one tick until the state changes; their count.
    std::uint32_t ticks_until_change() {
        // The frame that entered the current state is not part of the count, as the start state is
        // read after it. The cap of 2000 lies above the run's own limit of 1800 ticks, so a leg
        // that never ends shows up as a failed frame before the loop gives up.
        const State start = run.state();
        std::uint32_t n = 0;
        while (run.state() == start && n < 2000) {
            EXPECT_TRUE(frame());
            ++n;
        }
        return n;
    }
    // The ship driven over both routes a tick a frame, as far as the run goes; false once a frame
    // fails.
    bool drive_through() {
        // One position for each state from 1 to 10, found at the state's value less one.
        // HangarExit has value 3 and so takes `xs[2]`, 235, which ends that leg. A settle or
        // recover state repeats the position of the leg before it, so the ship stands still while
        // the ticks run down.
        const float xs[] = {170.0f, 170.0f, 235.0f, 235.0f, 855.0f,
                            855.0f, 585.0f, 585.0f, 475.0f, 475.0f};
        for (int n = 0; n < 2000 && run.state() != State::Passed; ++n) {
            const auto s = static_cast<std::size_t>(run.state());
            // Waiting has value 0 and no entry in `xs`. The check on both ends also keeps the
            // index inside the ten entries for the states above 10.
            services.x = s >= 1 && s <= 10 ? xs[s - 1] : 100.0f;
            if (!frame()) return false;
        }
        // Running out of frames counts as not passed, so a stuck run cannot be taken for a
        // finished one.
        return run.state() == State::Passed;
    }
};

TEST(ShipSurfaceAttitude, ArmsWhenTheShipIsPresentAndSettlesForTheirTicks) {
    AttitudeRun r;
    r.services.present = false;
    // The two ticks of this frame are not counted, because the tick count starts with the frame
    // that arms the run.
    ASSERT_TRUE(r.frame(2));
    EXPECT_EQ(r.run.state(), State::WaitingForShip);
    EXPECT_EQ(r.run.fixed_ticks(), 0u);
    r.services.present = true;
    // A frame without a fixed tick changes nothing.
    ASSERT_TRUE(r.frame(0));
    EXPECT_EQ(r.run.state(), State::WaitingForShip);
    EXPECT_TRUE(r.services.calls.empty());
    // The arming frame does everything at once: it suspends the bots, stages the hangar, changes
    // state, logs the armed line and measures its own two ticks.
    ASSERT_TRUE(r.frame(2));
    EXPECT_EQ(r.run.state(), State::HangarApproach);
    EXPECT_EQ(r.run.fixed_ticks(), 2u);
    EXPECT_EQ(r.services.observed[0], 2u);
    EXPECT_EQ(attitude_lines(r.log),
              std::vector<std::string>{"[ship-surface-attitude] armed scenario=ramp-traversal-v1 "
                                       "arena=rift-crucible routes=hangar,underpass "
                                       "fixedStep=0.016666668"});
    // The bots are suspended before the ship is staged; the list compares order as well as
    // content.
    EXPECT_EQ(r.services.calls, (std::vector<std::string>{"suspend", "stage hangar"}));
    EXPECT_EQ(r.log.states, std::vector<std::string>{state("waiting-for-ship", "hangar-approach")});

    r.services.x = 170.0f;
    ASSERT_TRUE(r.frame());
    EXPECT_EQ(r.run.state(), State::HangarSettle);
    // The ship stays at 170 while the settle runs, so the move to HangarExit comes from the 75
    // ticks alone and not from a new position.
    EXPECT_EQ(r.ticks_until_change(), 75u);
    EXPECT_EQ(r.run.state(), State::HangarExit);
    r.services.x = 235.0f;
    ASSERT_TRUE(r.frame());
    EXPECT_EQ(r.run.state(), State::HangarRecover);
    // The recovery is shorter than the settle, 60 ticks against 75, and again ends without the
    // ship moving.
    EXPECT_EQ(r.ticks_until_change(), 60u);
    EXPECT_EQ(r.run.state(), State::UnderpassDescent);
}

TEST(ShipSurfaceAttitude, APassedRunCountsEveryTickFromItsArmingFrame) {
    AttitudeRun r;
    ASSERT_TRUE(r.frame(2));  // arming frame: 2 ticks
    // The five positions that end a driven leg. The states between them, such as HangarExit, are
    // entered when a settle or recovery runs out, so they need no move of their own.
    const struct {
        float x;
        State reached;
    } moves[] = {{170.0f, State::HangarSettle},
                 {235.0f, State::HangarRecover},
                 {855.0f, State::UnderpassDescentSettle},
                 {585.0f, State::UnderpassAscentSettle},
                 {475.0f, State::UnderpassRecover}};
    // Starts at the two ticks of the arming frame. The hangar then adds 1 + 75 for the approach
    // and settle and 1 + 60 for the exit and recovery, which makes 139 by the time the underpass
    // descent begins.
    std::uint32_t total = 2;
    for (const auto& move : moves) {
        r.services.x = move.x;
        ASSERT_TRUE(r.frame());
        ++total;
        ASSERT_EQ(r.run.state(), move.reached) << state_name(move.reached);
        // Runs out the settle or recovery just entered. The ship keeps its position, so the next
        // driven leg begins with the ship still short of its end.
        total += r.ticks_until_change();
    }
    EXPECT_EQ(r.run.state(), State::Passed);
    EXPECT_EQ(r.run.fixed_ticks(), total);
    const auto lines = attitude_lines(r.log);
    // Just the armed line and the final passed line: the route-passed and capture lines belong to
    // the services, which are scripted here.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              "[ship-surface-attitude] passed scenario=ramp-traversal-v1 "
              "arena=rift-crucible routes=hangar,underpass fixedTicks=" +
                  std::to_string(total) + " yawPreserved=true collisionSafe=true");
    // Each driven leg ends in a stop, and a capture follows within the settle. The hangar must be
    // checked and published before the underpass is staged, and the underpass metrics are reset
    // only after that staging. Before the last check there are two stops in a row.
    EXPECT_EQ(r.services.calls,
              (std::vector<std::string>{
                  "suspend", "stage hangar", "stop", "capture hangar", "stop",
                  "require /launch-ramp-lower /launch-ramp-upper", "passed", "stage underpass",
                  "reset underpass", "stop", "capture underpass-descent", "stop",
                  "capture underpass-ascent", "stop", "stop",
                  "require /underpass-route-1 /underpass-route-4", "passed"}));
    // Every leg in its order, each move one state line.
    EXPECT_EQ(r.log.states, (std::vector<std::string>{
                                state("waiting-for-ship", "hangar-approach"),
                                state("hangar-approach", "hangar-settle"),
                                state("hangar-settle", "hangar-exit"),
                                state("hangar-exit", "hangar-recover"),
                                state("hangar-recover", "underpass-descent"),
                                state("underpass-descent", "underpass-descent-settle"),
                                state("underpass-descent-settle", "underpass-ascent"),
                                state("underpass-ascent", "underpass-ascent-settle"),
                                state("underpass-ascent-settle", "underpass-exit"),
                                state("underpass-exit", "underpass-recover"),
                                state("underpass-recover", "passed"),
                            }));
    // Passed: later frames do nothing.
    ASSERT_TRUE(r.frame());
    // Neither the tick count nor the two lists may grow once the run has passed, although the
    // frame itself still answers true.
    EXPECT_EQ(r.run.fixed_ticks(), total);
    EXPECT_EQ(r.log.states.size(), 11u);
    EXPECT_EQ(r.services.calls.size(), 17u);
}

TEST(ShipSurfaceAttitude, TheTimeoutNamesThePhaseItRanOutIn) {
    AttitudeRun r;
    ASSERT_TRUE(r.frame(2));
    // The ship stays at 100, so the approach never ends. The arming frame gives 2 ticks and these
    // 899 frames give 1798, which lands exactly on 1800, the last count still allowed.
    for (int f = 0; f < 899; ++f)
        ASSERT_TRUE(r.frame(2));
    EXPECT_EQ(r.run.fixed_ticks(), 1800u);
    // The next frame brings the count to 1802, past the limit. The failure line reports that count
    // and not the limit, since a frame's ticks are added whole.
    EXPECT_FALSE(r.frame(2));
    ASSERT_EQ(r.log.lines.back().level, drav_host_api::kLogLevelError);
    EXPECT_EQ(r.log.lines.back().text,
              "[ship-surface-attitude] failed reason=timeout phase=HangarApproach fixedTicks=1802");
    // It failed where it ran out, and stays failed.
    EXPECT_EQ(r.run.state(), State::Failed);
    EXPECT_EQ(r.log.states.back(), state("hangar-approach", "failed"));
    // Taken after the failure, to show that a further frame answers false without logging again
    // and without adding its two ticks.
    const auto lines = r.log.lines.size();
    EXPECT_FALSE(r.frame(2));
    EXPECT_EQ(r.log.lines.size(), lines);
    EXPECT_EQ(r.run.fixed_ticks(), 1802u);
}

TEST(ShipSurfaceAttitude, AHangarRouteThatDidNotPassIsReportedAndFails) {
    AttitudeRun r;
    r.services.hangar_passes = false;
    ASSERT_TRUE(r.frame());
    // 240 lies past the ends of both the approach and the exit, so this one position carries the
    // run through the whole hangar route.
    r.services.x = 240.0f;
    ASSERT_TRUE(r.frame());  // HangarSettle
    while (r.run.state() == State::HangarSettle)
        ASSERT_TRUE(r.frame());
    ASSERT_TRUE(r.frame());  // HangarRecover
    // Used only as a flag: the assertion below asks whether it holds a value, not what the value
    // is. It is filled by the first failing frame, and the bound of 100 leaves room for the 60
    // ticks of recovery.
    std::optional<bool> failed;
    for (int f = 0; f < 100 && !failed; ++f)
        if (!r.frame()) failed = false;
    ASSERT_TRUE(failed);
    // The failure report must be the last call, so nothing more is asked of the services after the
    // reason is handed over.
    EXPECT_EQ(r.services.calls.back(), "failure hangar: ramp part missed");
    EXPECT_EQ(r.run.state(), State::Failed);
    EXPECT_EQ(r.log.states.back(), state("hangar-recover", "failed"));
    // The underpass route was never staged.
    EXPECT_EQ(std::count(r.services.calls.begin(), r.services.calls.end(), "stage underpass"), 0);
}

// A failing operation fails the run where it stood, without a line of the run's own.
TEST(ShipSurfaceAttitude, AFailingOperationFailsWhereTheRunStood) {
    // `broken` switches off one scripted answer, and `from` is the state that the last state line
    // must name as the one left for failed. The lambdas capture nothing, which is what lets them
    // convert to plain function pointers.
    struct Row {
        const char* name;
        void (*broken)(ScriptedServices&);
        const char* from;
    };
    // The rows show when each service is needed. A refused staging still leaves from
    // waiting-for-ship, so the ship is staged before the state changes, while a missing sample is
    // noticed only once the approach has begun.
    const Row rows[] = {
        {"the hangar staging", [](ScriptedServices& s) { s.stages = false; }, "waiting-for-ship"},
        {"no sample", [](ScriptedServices& s) { s.sampled = false; }, "hangar-approach"},
        {"a refused capture", [](ScriptedServices& s) { s.captures = false; }, "hangar-settle"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AttitudeRun r;
        row.broken(r.services);
        EXPECT_FALSE(r.drive_through());
        EXPECT_EQ(r.run.state(), State::Failed);
        EXPECT_EQ(r.log.states.back(), state(row.from, "failed"));
        // At most the armed line may be there. Where the staging is refused the list is empty and
        // the loop has nothing to check.
        for (const auto& line : attitude_lines(r.log))
            EXPECT_TRUE(line.starts_with("[ship-surface-attitude] armed ")) << line;
    }
}

TEST(ShipSurfaceAttitude, ARefusedLineFailsTheRun) {
    // `accepted` is also the index, from 0, of the first line refused, so the row with 2 lets the
    // first state line and the armed line through and refuses the third.
    struct Row {
        const char* name;
        std::size_t accepted;  // lines the log takes before it refuses
        State reached;
    };
    // In order: the state line into the hangar approach, the armed line, the nine state lines of
    // the legs, the state line into passed and the passed line (the measure lines are the
    // services' own here).
    const Row rows[] = {
        {"the state line into the hangar approach", 0, State::Failed},
        {"the armed line", 1, State::Failed},
        {"the state line into the hangar settle", 2, State::Failed},
        {"the state line into the underpass recover", 10, State::Failed},
        {"the state line into passed", 11, State::Failed},
        {"the passed line", 12, State::Failed},
        {"nothing refused", 13, State::Passed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AttitudeRun r;
        // Set before the first frame, since the log counts its lines from the start of the run.
        r.log.refuse_from = row.accepted;
        EXPECT_EQ(r.drive_through(), row.reached == State::Passed);
        EXPECT_EQ(r.run.state(), row.reached);
        // A run that failed before its passed line never wrote it.
        const auto lines = attitude_lines(r.log);
        // Looks only at the last line with the run's target, as the passed line is the final one
        // that a run writes.
        const bool passed_line =
            !lines.empty() && lines.back().starts_with("[ship-surface-attitude] passed ");
        EXPECT_EQ(passed_line, row.reached == State::Passed);
    }
}

TEST(ShipSurfaceAttitude, TheStateNamesAndTheSmokeCommandsRoutePhase) {
    // These names appear in the state lines; `phase_name` gives the joined form that the timeout
    // line uses. The two forms differ in more than spelling: the passed state is called "Complete"
    // as a phase.
    const std::pair<State, const char*> names[] = {
        {State::WaitingForShip, "waiting-for-ship"},
        {State::HangarApproach, "hangar-approach"},
        {State::UnderpassDescentSettle, "underpass-descent-settle"},
        {State::UnderpassRecover, "underpass-recover"},
        {State::Passed, "passed"},
        {State::Failed, "failed"},
    };
    for (const auto& [s, name] : names)
        EXPECT_EQ(state_name(s), name);
    EXPECT_EQ(phase_name(State::UnderpassAscentSettle), "UnderpassAscentSettle");
    EXPECT_EQ(phase_name(State::Passed), "Complete");
    // The route phase is the state's value: the smoke command drives on the odd ones to 9.
    AttitudeRun r;
    // The value follows the order of the states: 0 while waiting, 1 for the hangar approach, 2 for
    // its settle, 11 for passed and 12 for failed. Inserting or moving a state would shift what
    // readers of the number see.
    EXPECT_EQ(r.run.route_phase(), 0u);
    ASSERT_TRUE(r.frame());
    EXPECT_EQ(r.run.route_phase(), 1u);
    r.services.x = 170.0f;
    ASSERT_TRUE(r.frame());
    EXPECT_EQ(r.run.route_phase(), 2u);
    // Losing the sample in the middle of a settle fails the run, so the phase jumps from 2
    // straight to 12.
    r.services.sampled = false;
    EXPECT_FALSE(r.frame());
    EXPECT_EQ(r.run.route_phase(), 12u);
}

}  // namespace

// ---- The route metrics.
namespace {

// A sample with a normal error of 1 degree, which counts as settled. Its yaw of 90 is the hangar's
// heading; the underpass expects -90, so a test that judges yaw there must set it.
ShipSurfaceAttitudeSample on_ramp(std::string_view id, float pitch, float normal_error = 1.0f) {
    ShipSurfaceAttitudeSample s;
    s.support_id = id;
    s.kind = SurfaceSupportKind::Ramp;
    s.normal_error_degrees = normal_error;
    s.hull_clearance = 2.0f;
    s.yaw_degrees = 90.0f;
    s.pitch = pitch;
    s.influence_active = true;
    return s;
}

// A hangar route that passes: 40 ticks on each ramp, tilted by 0.15 radians, settled.
SurfaceRouteMetrics passing_hangar() {
    // 40 ticks on the lower ramp and 60 on the upper make 100 samples, enough for the rule that 89
    // fails. The two ids must stay in this order, as the edits in the rule table remove the first
    // or last ramp by position.
    auto metrics = SurfaceRouteMetrics::hangar();
    float pitch = 0.0f;
    for (int i = 0; i < 40; ++i) {
        // The tilt grows by 0.01 a tick, well under the step limit, and reaches 0.15 after about
        // 15 ticks. A jump from level to 0.15 between two samples would break the angular step
        // rule instead.
        pitch = std::min(0.15f, pitch + 0.01f);
        metrics.observe(on_ramp("climb/launch-ramp-lower", pitch), 1);
    }
    for (int i = 0; i < 60; ++i)
        metrics.observe(on_ramp("climb/launch-ramp-upper", pitch), 1);
    return metrics;
}

}  // namespace

TEST(SurfaceRouteMetrics, YawErrorWrapsAroundTheTurn) {
    // 269.995 less -90 is 359.995, which wraps to -0.005. The tolerance is needed because a float
    // near 270 cannot hold the input exactly.
    EXPECT_NEAR(surface_yaw_error(269.995f, -90.0f), -0.005f, 1e-4f);
    EXPECT_EQ(surface_yaw_error(-90.0f, -90.0f), 0.0f);
    // A yaw that is not a number gives an error of zero instead of spreading into the maximum.
    EXPECT_EQ(surface_yaw_error(std::numeric_limits<float>::quiet_NaN(), 90.0f), 0.0f);
    // The plain difference is -340; the short way round is 20 the other way, so the sign changes
    // as well.
    EXPECT_NEAR(surface_yaw_error(-170.0f, 170.0f), 20.0f, 1e-4f);
    // The same turn fed through `observe`: the underpass heading is -90, so a yaw of 269.995 must
    // be measured as almost on course and not as a full turn away.
    auto metrics = SurfaceRouteMetrics::underpass();
    auto sample = on_ramp("run/underpass-route-1", 0.0f);
    sample.yaw_degrees = 269.995f;
    metrics.observe(sample, 1);
    EXPECT_LE(metrics.max_yaw_error, limits::kYawError);
}

TEST(SurfaceRouteMetrics, APassingRouteNamesEveryRampOnceInItsLine) {
    const auto metrics = passing_hangar();
    EXPECT_EQ(metrics.require_passed("/launch-ramp-lower", "/launch-ramp-upper"), std::nullopt);
    EXPECT_EQ(metrics.samples, 100u);
    // The first samples are tilted by only 0.01 and still count, so the slope count does not wait
    // for a visible tilt.
    EXPECT_EQ(metrics.slope, 100u);
    EXPECT_EQ(metrics.last_ramp_id, "climb/launch-ramp-upper");
    const std::string line = metrics.passed_line();
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    // What follows the pitch in the line is left open.
    EXPECT_EQ(
        line.rfind("[ship-surface-attitude] route-passed route=hangar samples=100 active=100 "
                   "slope=100 settled=100 ramps=climb/launch-ramp-lower,climb/launch-ramp-upper "
                   "settledRamps=climb/launch-ramp-lower,climb/launch-ramp-upper "
                   "minNormalErrorDeg=1 maxNormalErrorDeg=1 maxPitchRad=0.15 ",
                   0),
        0u)
        << line;
}

TEST(SurfaceRouteMetrics, TheFirstFailingRuleNamesTheReason) {
    struct Row {
        const char* name;
        void (*edit)(SurfaceRouteMetrics&);
        const char* reason;
    };
    // Each row spoils one measure of a passing route and leaves the others alone, so the reason
    // can come from that rule only. The values sit close to the limits: 89 samples, 29 active
    // ticks and 7 settled ticks are each already too few.
    const Row rows[] = {
        {"few samples", [](SurfaceRouteMetrics& m) { m.samples = 89; }, "sampled-only-89"},
        {"inactive", [](SurfaceRouteMetrics& m) { m.active = 29; }, "active-only-29"},
        {"flat", [](SurfaceRouteMetrics& m) { m.slope = 29; }, "slope-only-29"},
        {"unsettled", [](SurfaceRouteMetrics& m) { m.settled = 7; }, "settled-only-7"},
        {"missing", [](SurfaceRouteMetrics& m) { m.ramps.pop_back(); },
         "missing-ramp-/launch-ramp-upper"},
        {"unsettled ramp",
         [](SurfaceRouteMetrics& m) { m.settled_ramps.erase(m.settled_ramps.begin()); },
         "unsettled-ramp-/launch-ramp-lower"},
        {"flat pose", [](SurfaceRouteMetrics& m) { m.max_pitch = 0.13962633f; }, "no-visible-tilt"},
        {"fast", [](SurfaceRouteMetrics& m) { m.max_angular_speed = 1.2221f; }, "angular-speed"},
        {"jerky", [](SurfaceRouteMetrics& m) { m.max_angular_acceleration = 3.861f; },
         "angular-acceleration"},
        {"stepping", [](SurfaceRouteMetrics& m) { m.max_angular_step = 0.0224f; }, "angular-step"},
        {"sunk", [](SurfaceRouteMetrics& m) { m.min_hull_clearance = -0.051f; }, "hull-clearance"},
        {"turned", [](SurfaceRouteMetrics& m) { m.max_yaw_error = 0.0101f; }, "yaw-error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, since an edit left over from an earlier row could be the first
        // rule to fail.
        auto metrics = passing_hangar();
        row.edit(metrics);
        EXPECT_EQ(metrics.require_passed("/launch-ramp-lower", "/launch-ramp-upper"),
                  std::optional<std::string>(row.reason));
    }
}

TEST(SurfaceRouteMetrics, ASuffixMustEndTheRampId) {
    auto metrics = SurfaceRouteMetrics::underpass();
    for (int i = 0; i < 100; ++i) {
        // "/underpass-route-1" occurs inside "run/underpass-route-10" but does not end it, so a
        // plain substring search would wrongly accept that ramp. The 100 ticks and the tilt
        // satisfy the rules checked earlier, so the missing ramp is the first to fail.
        auto s = on_ramp(i < 50 ? "run/underpass-route-10" : "run/underpass-route-4", 0.15f);
        s.yaw_degrees = -90.0f;
        metrics.observe(s, 1);
    }
    EXPECT_EQ(metrics.require_passed("/underpass-route-1", "/underpass-route-4"),
              std::optional<std::string>("missing-ramp-/underpass-route-1"));
}

TEST(SurfaceRouteMetrics, AfterForgettingTheLastAttitudeTheNextSampleMeasuresNoStep) {
    auto metrics = SurfaceRouteMetrics::underpass();
    auto s = on_ramp("run/underpass-route-1", 0.0f);
    s.pitch_rate = 0.0f;
    metrics.observe(s, 1);
    // Drops the attitude that the next sample would be compared with. Otherwise the change from 0
    // to 0.2 over two ticks would count as a step of 0.1 a tick, though the pose was not reached
    // by turning.
    metrics.forget_last_attitude();
    s.pitch = 0.2f;
    s.pitch_rate = 1.0f;
    metrics.observe(s, 2);
    EXPECT_EQ(metrics.max_angular_step, 0.0f);
    EXPECT_EQ(metrics.max_angular_acceleration, 0.0f);
    // Without forgetting, the same change is a step of 0.1 a tick and 30 per second squared.
    s.pitch = 0.4f;
    // Two ticks of a sixtieth of a second last a thirtieth, so a rate going from 1 to 2 gives 1 /
    // (1/30) = 30. The step is (0.4 - 0.2) / 2 = 0.1.
    s.pitch_rate = 2.0f;
    metrics.observe(s, 2);
    EXPECT_FLOAT_EQ(metrics.max_angular_step, 0.1f);
    EXPECT_FLOAT_EQ(metrics.max_angular_acceleration, 30.0f);
}

TEST(SurfaceRouteMetrics, SamplesOffRampsCountButNameNoRamp) {
    auto metrics = SurfaceRouteMetrics::hangar();
    // A box supports the ship without being a ramp: its clearance of -0.2 is recorded, but it adds
    // neither to the slope count nor to the ramp list.
    ShipSurfaceAttitudeSample flat;
    flat.kind = SurfaceSupportKind::Box;
    flat.support_id = "deck/slab";
    flat.hull_clearance = -0.2f;
    flat.yaw_degrees = 90.0f;
    metrics.observe(flat, 2);
    ShipSurfaceAttitudeSample air;
    air.yaw_degrees = 90.0f;
    air.hull_clearance = -9.0f;  // no support: not a clearance
    metrics.observe(air, 1);
    // Ticks are what is counted, 2 on the box and 1 in the air.
    EXPECT_EQ(metrics.samples, 3u);
    EXPECT_EQ(metrics.slope, 0u);
    EXPECT_TRUE(metrics.ramps.empty());
    EXPECT_TRUE(metrics.last_ramp_id.empty());
    EXPECT_EQ(metrics.min_hull_clearance, -0.2f);
}

// ---- The services over a staged runtime, and the hook on a hosted authority.

namespace {

// The proving arena the smoke runs on, with the hangar ramps and the relay underpass.
const std::string& proving_arena_bytes() {
    // Read once, at the first call, and kept for the rest of the process, so the returned
    // reference stays valid and later tests do not read the file again.
    static const std::string bytes = drav_test::read_file(
        std::string(ARENA_CONTENT_DIR) + "/../fixture-arenas/proving-grounds.runtime-arena.json");
    return bytes;
}

// A 1-vs-1 match on the proving arena, in the hosted server's order, whose ship 0 is active.
drav_runtime::DravRuntime one_ship_runtime() {
    // The checks here are the non-fatal kind, because a fatal one cannot be used in a function
    // that returns a value. After a failed step the function therefore goes on, and the first
    // failure reported is the one to look at.
    auto runtime =
        drav_runtime::DravRuntime::server_defaults(drav_runtime_test::packaged_ship_products(), 7);
    auto arena = arena_data::arena::prepare(proving_arena_bytes());
    if (arena) {
        EXPECT_TRUE(runtime.activate_arena(std::move(*arena)));
    } else {
        ADD_FAILURE() << arena.error();
    }
    EXPECT_TRUE(runtime.start_player_control_world(1));
    EXPECT_TRUE(runtime.start_power_grid_match(2, 0));
    EXPECT_TRUE(runtime.initialize());
    // Must come before the line below, which reaches into the ship slot and needs a record there.
    drav_runtime_test::stage_ship_records(runtime);
    runtime.physical_ship_world->ships[0]->active = true;
    return runtime;
}

TEST(SurfaceAttitudeServices, TheRuntimeServicesStageSampleAndStopTheHostedShip) {
    drav_runtime::DravRuntime runtime = one_ship_runtime();
    drav_runtime_test::RecordingPhysicsWorld physics;
    RecordingLog log;
    // Indexed by route, hangar first. The services write into this object and not into a copy, as
    // the sample counts below show, so it has to outlive them.
    RouteMetrics metrics{SurfaceRouteMetrics::hangar(), SurfaceRouteMetrics::underpass()};
    RuntimeShipSurfaceAttitudeServices services(runtime, physics, log, metrics);
    EXPECT_TRUE(services.ship_present(PlayerId{0}));
    EXPECT_FALSE(services.ship_present(PlayerId{5})) << "no ship in an empty slot";
    EXPECT_EQ(services.arena_id(), std::optional<std::string>("proving-grounds"));
    // Cleared first, so that the value checked afterwards can only come from the call.
    runtime.bots_suspended = false;
    services.suspend_bots();
    EXPECT_TRUE(runtime.bots_suspended);

    // The hangar start: at rest, heading along the route.
    ASSERT_TRUE(services.stage(PlayerId{0}, SurfaceRoute::Hangar));
    // A reference to the live record, so the checks after the later stop and staging read the new
    // values without fetching the ship again.
    const auto& ship = *runtime.physical_ship_world->ships[0];
    EXPECT_EQ(ship.transform.position.x(), 135.0f);
    EXPECT_EQ(ship.transform.position.z(), 600.0f);
    EXPECT_EQ(ship.flight.yaw_degrees, 90.0f);
    const auto sampled = services.sample(PlayerId{0});
    ASSERT_TRUE(sampled);
    EXPECT_EQ((*sampled)[0], 135.0f);
    EXPECT_EQ((*sampled)[1], ship.transform.position.y());
    // Three ticks are credited to the hangar alone; the underpass metrics must stay untouched.
    services.observe(SurfaceRoute::Hangar, *sampled, 3);
    EXPECT_EQ(metrics[0].samples, 3u);
    EXPECT_EQ(metrics[1].samples, 0u);
    EXPECT_FALSE(services.sample(PlayerId{5}));

    // A moving ship halted where it stands, its speeds cleared.
    auto& moving = *runtime.physical_ship_world->ships[0];
    moving.flight.local_forward_velocity = 40.0f;
    moving.flight.boost_active = true;
    // Staging has already called the physics world, so the count is taken just before the stop. A
    // stop that cleared only the ship's record and left the physics body moving would not raise
    // it.
    const auto calls = physics.call_count();
    ASSERT_TRUE(services.stop(PlayerId{0}));
    EXPECT_GT(physics.call_count(), calls);
    EXPECT_EQ(ship.transform.position.x(), 135.0f);
    EXPECT_EQ(ship.transform.linear_velocity.x(), 0.0f);
    EXPECT_EQ(ship.flight.local_forward_velocity, 0.0f);
    EXPECT_FALSE(ship.flight.boost_active);
    EXPECT_FALSE(services.stop(PlayerId{5}));

    // The underpass start heads the other way.
    ASSERT_TRUE(services.stage(PlayerId{0}, SurfaceRoute::Underpass));
    // The underpass is run towards lower x, from 930 past 855 and 585 to 475, while the hangar
    // goes from 135 up past 170 to 235. The opposite yaw follows from that.
    EXPECT_EQ(ship.transform.position.x(), 930.0f);
    EXPECT_EQ(ship.transform.position.z(), 330.0f);
    EXPECT_EQ(ship.flight.yaw_degrees, -90.0f);
    EXPECT_FALSE(services.stage(PlayerId{5}, SurfaceRoute::Hangar));
}

TEST(SurfaceAttitudeServices, CapturesNeedARampAndRefusedLinesAnswerFalse) {
    drav_runtime::DravRuntime runtime = one_ship_runtime();
    drav_runtime_test::RecordingPhysicsWorld physics;
    RecordingLog log;
    RouteMetrics metrics{SurfaceRouteMetrics::hangar(), SurfaceRouteMetrics::underpass()};
    RuntimeShipSurfaceAttitudeServices services(runtime, physics, log, metrics);
    // No ramp has been touched yet, so there is no name to put in the capture line. The refusal is
    // logged as an error besides being answered with false.
    EXPECT_FALSE(services.publish_capture("hangar", SurfaceRoute::Hangar));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, drav_host_api::kLogLevelError);
    EXPECT_EQ(log.lines[0].text,
              "[ship-surface-attitude] failed route=hangar reason=capture-without-ramp");
    // Set by hand in place of feeding a ramp sample through `observe`, which normally fills it.
    metrics[0].last_ramp_id = "climb/launch-ramp-upper";
    EXPECT_TRUE(services.publish_capture("hangar", SurfaceRoute::Hangar));
    EXPECT_EQ(log.lines.back().text,
              "[ship-surface-attitude] capture route=hangar ramp=climb/launch-ramp-upper");
    // Publishing does not check the rules: an underpass with no samples is still written as
    // passed. The caller must ask `require_passed` first, as the run does.
    EXPECT_TRUE(services.publish_passed(SurfaceRoute::Underpass));
    EXPECT_TRUE(log.lines.back().text.starts_with(
        "[ship-surface-attitude] route-passed route=underpass samples=0 "))
        << log.lines.back().text;
    // An empty route fails its rules and names the first.
    EXPECT_EQ(
        services.require_passed(SurfaceRoute::Hangar, "/launch-ramp-lower", "/launch-ramp-upper"),
        std::optional<std::string>("sampled-only-0"));
    // Refuses from the next line on. The hangar's ramp is already set, so the second false below
    // comes from the log and not from a missing ramp.
    log.refuse_from = log.attempts;
    EXPECT_FALSE(services.publish_passed(SurfaceRoute::Hangar));
    EXPECT_FALSE(services.publish_capture("hangar", SurfaceRoute::Hangar));
}

TEST(SurfaceAttitudeHook, ArmsForTheOwnerAndStepsInTheMatchPhaseOfAFrameThatRanATick) {
    using drav_rendered_test::Hosted;
    using Kind = drav_server::rendered::RenderedServerAuthorityError::Kind;
    Hosted h;
    // The arena must be in the resources before `prepare`, under the same name that the spec's
    // locator gives.
    h.resources.arenas["proving-grounds"] = proving_arena_bytes();
    auto spec = drav_rendered_test::local_spec(1);
    spec.arena_locator = "proving-grounds";
    const auto authority = h.prepare(spec);
    ASSERT_TRUE(authority);
    const auto run = arm_surface_attitude(*authority);
    ASSERT_TRUE(run);
    EXPECT_EQ((*run)->player(), authority->lan_server.local_peer->player);
    EXPECT_EQ((*run)->state(), State::WaitingForShip);
    // The authority holds one hook now; the count is compared again after the refused attempts to
    // show that they left nothing behind.
    EXPECT_EQ(authority->hooks().size(), 1u);
    // One run per server: a second run and a fixture are refused, and nothing is stored.
    EXPECT_EQ(arm_surface_attitude(*authority).error().kind(), Kind::Configuration);
    EXPECT_EQ(drav_scenario_hooks::bot_parity::arm_bot_parity(*authority, h.host).error().kind(),
              Kind::Configuration);
    EXPECT_EQ(authority->hooks().size(), 1u);

    // Its ship active: outside the match, and in a match frame that ran no tick, the hook leaves
    // the run waiting; in a match frame of two ticks the run stages the hangar route on the host's
    // physics and measures those ticks.
    auto& ship = *authority->runtime.physical_ship_world->ships[(*run)->player().value];
    ship.active = true;
    // The test sets the tick count itself in place of stepping the runtime, so the hook sees
    // exactly the frame described.
    authority->runtime.last_update.ticks_run = 2;
    ASSERT_TRUE(authority->advance_hooks(h.host, false));
    EXPECT_EQ((*run)->state(), State::WaitingForShip);
    authority->runtime.last_update.ticks_run = 0;
    ASSERT_TRUE(authority->advance_hooks(h.host, true));
    EXPECT_EQ((*run)->state(), State::WaitingForShip);
    EXPECT_FALSE(authority->runtime.bots_suspended);
    // Taken after the two idle frames and just before the one that arms the run, so any growth
    // belongs to the staging.
    const auto calls = h.physics.call_count();
    authority->runtime.last_update.ticks_run = 2;
    ASSERT_TRUE(authority->advance_hooks(h.host, true));
    EXPECT_EQ((*run)->state(), State::HangarApproach);
    EXPECT_EQ((*run)->fixed_ticks(), 2u);
    EXPECT_EQ((*run)->metrics()[0].samples, 2u);
    EXPECT_TRUE(authority->runtime.bots_suspended);
    EXPECT_GT(h.physics.call_count(), calls);
    EXPECT_EQ(ship.transform.position.x(), 135.0f);
    EXPECT_EQ(ship.transform.position.z(), 600.0f);
    EXPECT_EQ(h.log.messages("scenario-state"),
              std::vector<std::string>{"[scenario-state] scenario=ship-surface-attitude "
                                       "from=waiting-for-ship to=hangar-approach"});
    EXPECT_EQ(h.log.messages("ship-surface-attitude"),
              std::vector<std::string>{"[ship-surface-attitude] armed scenario=ramp-traversal-v1 "
                                       "arena=proving-grounds routes=hangar,underpass "
                                       "fixedStep=0.016666668"});
    // A failing step (the ship left play, so it cannot be sampled) fails the frame with the run's
    // variant.
    ship.active = false;
    const auto failed = authority->advance_hooks(h.host, true);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), Kind::ShipSurfaceAttitude);
    EXPECT_EQ(to_string(failed.error()), "rendered ship surface-attitude acceptance failed");
    EXPECT_EQ((*run)->state(), State::Failed);
    authority->shutdown(h.host);

    // A server prepared from the LAN spec gets the same configuration error as a second run, this
    // time on the first attempt, and its hook list stays empty.
    Hosted l;
    const auto lan = l.prepare(drav_rendered_test::lan_spec());
    ASSERT_TRUE(lan);
    EXPECT_EQ(arm_surface_attitude(*lan).error().kind(), Kind::Configuration);
    EXPECT_TRUE(lan->hooks().empty());
    lan->shutdown(l.host);
}

}  // namespace

}  // namespace surface_attitude_run_test
