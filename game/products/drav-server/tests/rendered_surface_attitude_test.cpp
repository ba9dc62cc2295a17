// The ship surface attitude run's phase machine over scripted fixture operations.

#include "drav_server/rendered/surface_attitude.h"

#include "fake_datagram_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace rendered_surface_attitude_test {

namespace {

using namespace drav_server::rendered;
using Phase = ShipSurfaceAttitudePhase;

// The ship stands at `x`; every call is recorded by name.
struct ScriptedServices final : ShipSurfaceAttitudeServices {
    // Plain queries like this one add nothing to the call list, so the expected lists hold just
    // the actions the run takes and their order.
    bool ship_present(std::uint8_t) override { return present; }
    void suspend_bots() override { calls.push_back("suspend"); }
    // Staging is recorded but does not move the scripted ship. A test has to set x itself before
    // the next frame.
    bool stage(std::uint8_t, SurfaceRoute route) override {
        calls.push_back(route == SurfaceRoute::Hangar ? "stage hangar" : "stage underpass");
        return true;
    }
    bool stop(std::uint8_t) override {
        calls.push_back("stop");
        return true;
    }
    // Height and depth stay fixed, so x alone moves the run from one travel phase to the next.
    std::optional<std::array<float, 3>> sample(std::uint8_t) override {
        return std::array<float, 3>{x, 2.0f, 300.0f};
    }
    // Ticks are summed rather than calls counted, because one frame may carry several fixed ticks.
    // The route's enum value is the index, with the hangar at 0.
    void observe(SurfaceRoute route, const std::array<float, 3>&, std::uint32_t ticks) override {
        observed[static_cast<std::size_t>(route)] += ticks;
    }
    void reset_route(SurfaceRoute) override { calls.push_back("reset underpass"); }
    // An empty result means the route passed; a string is the reason it did not. The call is
    // recorded before the verdict, so a failing route shows up in the list as well.
    std::optional<std::string> require_passed(SurfaceRoute route, std::string_view first,
                                              std::string_view second) override {
        calls.push_back(std::string("require ") + std::string(first) + " " + std::string(second));
        if (route == SurfaceRoute::Hangar && !hangar_passes) return "ramp part missed";
        return std::nullopt;
    }
    // The result is false here and in publish_capture, and a passed run still reaches Complete, so
    // the run does not depend on it.
    bool publish_passed(SurfaceRoute) override {
        calls.push_back("passed");
        return false;
    }
    bool publish_capture(std::string_view name, SurfaceRoute) override {
        calls.push_back("capture " + std::string(name));
        return false;
    }
    void report_route_failure(std::string_view name, std::string_view reason) override {
        calls.push_back("failure " + std::string(name) + ": " + std::string(reason));
    }
    std::optional<std::string> arena_id() override { return "rift-crucible"; }

    bool present = true;
    bool hangar_passes = true;
    float x = 100.0f;
    std::array<std::uint32_t, 2> observed{};
    std::vector<std::string> calls;
};

// Bundles the phase machine with its scripted services and a recording log, so that a test moves
// the ship, runs a frame and reads back phase, calls and log lines.
struct AttitudeRun {
    ShipSurfaceAttitudeAcceptance run{3};
    ScriptedServices services;
    drav_lan_test::RecordingLogSink log;

    // With the default of one tick a frame, frame counts and tick counts are the same number.
    ShipSurfaceAttitudeAcceptance::Status frame(std::uint32_t ticks = 1) {
        return run.advance(services, log, ticks);
    }
    // Frames of one tick until the phase changes; their count.
    std::uint32_t ticks_until_change() {
        // The returned count includes the frame that made the change. The cap of 2000 ends the
        // loop for a phase that never changes, and it lies above the run's 1800-tick timeout, so a
        // stuck run also reports failed frames.
        const Phase start = run.phase;
        std::uint32_t n = 0;
        while (run.phase == start && n < 2000) {
            EXPECT_TRUE(frame());
            ++n;
        }
        return n;
    }
};

TEST(ShipSurfaceAttitude, ArmsWhenTheShipIsPresentAndSettlesForTheirTicks) {
    AttitudeRun r;
    r.services.present = false;
    // Ticks spent waiting for the ship are not counted, so a slow join does not eat into the
    // timeout.
    ASSERT_TRUE(r.frame(2));
    EXPECT_EQ(r.run.phase, Phase::WaitingForShip);
    EXPECT_EQ(r.run.fixed_ticks, 0u);
    r.services.present = true;
    // A frame without a fixed tick changes nothing.
    ASSERT_TRUE(r.frame(0));
    EXPECT_EQ(r.run.phase, Phase::WaitingForShip);
    ASSERT_TRUE(r.frame(2));
    EXPECT_EQ(r.run.phase, Phase::HangarApproach);
    // The arming frame counts its own two ticks and already observes the hangar route with them.
    EXPECT_EQ(r.run.fixed_ticks, 2u);
    EXPECT_EQ(r.services.observed[0], 2u);
    // The logged step is one sixtieth of a second as a float prints it.
    EXPECT_EQ(r.log.messages("ship-surface-attitude"),
              std::vector<std::string>{"[ship-surface-attitude] armed scenario=ramp-traversal-v1 "
                                       "arena=rift-crucible routes=hangar,underpass "
                                       "fixedStep=0.016666668"});
    // Bots are suspended before the ship is staged, so they cannot act on the scene once the ship
    // stands in it.
    EXPECT_EQ(r.services.calls, (std::vector<std::string>{"suspend", "stage hangar"}));

    // At 100 the approach goes on, at 170 it is over. The frame that notices this is spent on the
    // change itself and is not part of the 75 settling ticks counted next.
    r.services.x = 170.0f;
    ASSERT_TRUE(r.frame());
    EXPECT_EQ(r.run.phase, Phase::HangarSettle);
    EXPECT_EQ(r.ticks_until_change(), 75u);
    EXPECT_EQ(r.run.phase, Phase::HangarExit);
    r.services.x = 235.0f;
    ASSERT_TRUE(r.frame());
    EXPECT_EQ(r.run.phase, Phase::HangarRecover);
    // Recovery lasts 60 ticks, after which the run moves straight on to the underpass.
    EXPECT_EQ(r.ticks_until_change(), 60u);
    EXPECT_EQ(r.run.phase, Phase::UnderpassDescent);
}

TEST(ShipSurfaceAttitude, APassedRunCountsEveryTickFromItsArmingFrame) {
    AttitudeRun r;
    ASSERT_TRUE(r.frame(2));  // arming frame: 2 ticks
    // Each entry is the x that ends a travel phase and the waiting phase it leads to. In between,
    // ticks_until_change lets the wait run out.
    const struct {
        float x;
        Phase reached;
    } moves[] = {{170.0f, Phase::HangarSettle},
                 {235.0f, Phase::HangarRecover},
                 {855.0f, Phase::UnderpassDescentSettle},
                 {585.0f, Phase::UnderpassAscentSettle},
                 {475.0f, Phase::UnderpassRecover}};
    // The total is kept independently of the run: 2 for arming, then 1 + 75 and 1 + 60 for the
    // hangar, which makes 139 before the underpass starts.
    std::uint32_t total = 2;
    for (const auto& move : moves) {
        r.services.x = move.x;
        ASSERT_TRUE(r.frame());
        ++total;
        ASSERT_EQ(r.run.phase, move.reached) << debug_name(move.reached);
        // Running out the wait leads to the next travel phase, and after the last entry to
        // Complete.
        total += r.ticks_until_change();
    }
    EXPECT_EQ(r.run.phase, Phase::Complete);
    EXPECT_EQ(r.run.fixed_ticks, total);
    const auto lines = r.log.messages("ship-surface-attitude");
    // Arming and passing log one line each; nothing else goes out under this tag.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              "[ship-surface-attitude] passed scenario=ramp-traversal-v1 "
              "arena=rift-crucible routes=hangar,underpass fixedTicks=" +
                  std::to_string(total) + " yawPreserved=true collisionSafe=true");
    // The order is part of the contract. The hangar route is judged before the underpass is
    // staged, and the underpass metrics are reset after that staging, so earlier samples do not
    // count towards the second route.
    EXPECT_EQ(r.services.calls,
              (std::vector<std::string>{
                  "suspend", "stage hangar", "stop", "capture hangar", "stop",
                  "require /launch-ramp-lower /launch-ramp-upper", "passed", "stage underpass",
                  "reset underpass", "stop", "capture underpass-descent", "stop",
                  "capture underpass-ascent", "stop", "stop",
                  "require /underpass-route-1 /underpass-route-4", "passed"}));
    // Complete: later frames do nothing.
    ASSERT_TRUE(r.frame());
    EXPECT_EQ(r.run.fixed_ticks, total);
}

TEST(ShipSurfaceAttitude, TheTimeoutNamesThePhaseItRanOutIn) {
    AttitudeRun r;
    ASSERT_TRUE(r.frame(2));
    // The arming frame and these 899 make 900 frames of 2 ticks, exactly 1800, and that is still
    // accepted. The next frame brings the count to 1802 and fails.
    for (int f = 0; f < 899; ++f)
        ASSERT_TRUE(r.frame(2));
    EXPECT_EQ(r.run.fixed_ticks, 1800u);
    const auto failed = r.frame(2);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(),
              drav_server::RenderedServerAuthorityError::Kind::ShipSurfaceAttitude);
    ASSERT_EQ(r.log.lines().back().level, drav_host_api::kLogLevelError);
    EXPECT_EQ(r.log.lines().back().message,
              "[ship-surface-attitude] failed reason=timeout phase=HangarApproach fixedTicks=1802");
    // A timeout leaves the phase as it was, so the log line and the machine name the same place.
    EXPECT_EQ(r.run.phase, Phase::HangarApproach);
}

TEST(ShipSurfaceAttitude, AHangarRouteThatDidNotPassIsReportedAndFails) {
    AttitudeRun r;
    r.services.hangar_passes = false;
    ASSERT_TRUE(r.frame());
    // An x of 240 satisfies both the approach and the exit, so the ship need not be moved again
    // for the rest of the test.
    r.services.x = 240.0f;
    ASSERT_TRUE(r.frame());  // HangarSettle
    while (r.run.phase == Phase::HangarSettle)
        ASSERT_TRUE(r.frame());
    ASSERT_TRUE(r.frame());  // HangarRecover
    std::optional<ShipSurfaceAttitudeAcceptance::Status> failed;
    // The limit of 100 frames is above the 60 ticks of recovery, at whose end the route is judged.
    for (int f = 0; f < 100 && !failed; ++f)
        if (auto s = r.frame(); !s) failed = s;
    ASSERT_TRUE(failed);
    // The failure report is the last call, so the underpass was not staged after a failed hangar.
    EXPECT_EQ(r.services.calls.back(), "failure hangar: ramp part missed");
    EXPECT_EQ(r.run.phase, Phase::HangarRecover);
}

}  // namespace

// ---- The route metrics.

namespace {

using drav_runtime::ShipSurfaceAttitudeSample;
using drav_runtime::SurfaceSupportKind;

// The yaw of 90 degrees is the heading the hangar route expects. Underpass tests that judge the
// whole route set -90 instead.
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
    auto metrics = SurfaceRouteMetrics::hangar();
    // The pitch grows by 0.01 a tick up to 0.15. That final tilt is enough to be visible, while
    // the step stays below the 0.0224 that fails in the rule table.
    float pitch = 0.0f;
    for (int i = 0; i < 40; ++i) {
        pitch = std::min(0.15f, pitch + 0.01f);
        metrics.observe(on_ramp("climb/launch-ramp-lower", pitch), 1);
    }
    // Another 60 ticks at the pitch already reached bring the total to 100, and the change of ramp
    // adds no angular step.
    for (int i = 0; i < 60; ++i)
        metrics.observe(on_ramp("climb/launch-ramp-upper", pitch), 1);
    return metrics;
}

}  // namespace

TEST(SurfaceRouteMetrics, YawErrorWrapsAroundTheTurn) {
    // The plain difference is 359.995 degrees, one full turn too many, so the error is -0.005.
    EXPECT_NEAR(surface_yaw_error(269.995f, -90.0f), -0.005f, 1e-4f);
    EXPECT_EQ(surface_yaw_error(-90.0f, -90.0f), 0.0f);
    // A yaw that is not a number gives no error here instead of spreading into the maximum.
    EXPECT_EQ(surface_yaw_error(std::numeric_limits<float>::quiet_NaN(), 90.0f), 0.0f);
    // From 170 to -170 is -340 degrees by subtraction, but 20 the short way round.
    EXPECT_NEAR(surface_yaw_error(-170.0f, 170.0f), 20.0f, 1e-4f);
    auto metrics = SurfaceRouteMetrics::underpass();
    auto sample = on_ramp("run/underpass-route-1", 0.0f);
    sample.yaw_degrees = 269.995f;
    metrics.observe(sample, 1);
    EXPECT_LE(metrics.max_yaw_error, surface_attitude_limits::kYawError);
}

TEST(SurfaceRouteMetrics, APassingRouteNamesEveryRampOnceInItsLine) {
    const auto metrics = passing_hangar();
    EXPECT_EQ(metrics.require_passed("/launch-ramp-lower", "/launch-ramp-upper"), std::nullopt);
    EXPECT_EQ(metrics.samples, 100u);
    // The first samples tilt by barely 0.01 and still count as slope: the kind of support decides,
    // not the pitch.
    EXPECT_EQ(metrics.slope, 100u);
    EXPECT_EQ(metrics.last_ramp_id, "climb/launch-ramp-upper");
    const std::string line = metrics.passed_line();
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the figures after it open.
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
    // Each row spoils one value of an otherwise passing route, so the reason can come from that
    // rule alone. The unsettled row removes the lower ramp from the settled list but leaves it in
    // the visited one, which gets it past the missing-ramp rule.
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
        // Fresh metrics for each row keep one edit from leaking into the next.
        auto metrics = passing_hangar();
        row.edit(metrics);
        EXPECT_EQ(metrics.require_passed("/launch-ramp-lower", "/launch-ramp-upper"),
                  std::optional<std::string>(row.reason));
    }
}

TEST(SurfaceRouteMetrics, ASuffixMustEndTheRampId) {
    auto metrics = SurfaceRouteMetrics::underpass();
    // The 100 samples satisfy the count rules, so the ramp names decide. The wanted
    // "/underpass-route-1" occurs inside "run/underpass-route-10" but not at its end, and a plain
    // substring search would accept it.
    for (int i = 0; i < 100; ++i) {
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
    // If the old attitude were kept, the pitch going from 0 to 0.2 over two ticks would be
    // measured as a step of 0.1.
    metrics.forget_last_attitude();
    s.pitch = 0.2f;
    s.pitch_rate = 1.0f;
    metrics.observe(s, 2);
    EXPECT_EQ(metrics.max_angular_step, 0.0f);
    EXPECT_EQ(metrics.max_angular_acceleration, 0.0f);
    // Without forgetting, the same change is a step of 0.1 a tick and 30 per second squared.
    s.pitch = 0.4f;
    s.pitch_rate = 2.0f;
    metrics.observe(s, 2);
    // The sample after forgetting became the new base: 0.4 - 0.2 over 2 ticks is 0.1. The rate
    // rose by 1 in 2/60 of a second, which gives the 30 below.
    EXPECT_FLOAT_EQ(metrics.max_angular_step, 0.1f);
    EXPECT_FLOAT_EQ(metrics.max_angular_acceleration, 30.0f);
}

TEST(SurfaceRouteMetrics, SamplesOffRampsCountButNameNoRamp) {
    auto metrics = SurfaceRouteMetrics::hangar();
    ShipSurfaceAttitudeSample flat;
    flat.kind = SurfaceSupportKind::Box;
    flat.support_id = "deck/slab";
    flat.hull_clearance = -0.2f;
    flat.yaw_degrees = 90.0f;
    // A box has a hull clearance that counts, but no slope and no ramp name. Its two ticks and the
    // one in the air make the three samples.
    metrics.observe(flat, 2);
    ShipSurfaceAttitudeSample air;
    air.yaw_degrees = 90.0f;
    air.hull_clearance = -9.0f;  // no support: not a clearance
    metrics.observe(air, 1);
    EXPECT_EQ(metrics.samples, 3u);
    EXPECT_EQ(metrics.slope, 0u);
    EXPECT_TRUE(metrics.ramps.empty());
    EXPECT_TRUE(metrics.last_ramp_id.empty());
    EXPECT_EQ(metrics.min_hull_clearance, -0.2f);
}

}  // namespace rendered_surface_attitude_test
