// The ship surface attitude run's phase machine over scripted fixture operations.

#include "drav_server/rendered/surface_attitude.h"

#include "fake_datagram_transport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace drav_server::rendered;
using Phase = ShipSurfaceAttitudePhase;

// The ship stands at `x`; every call is recorded by name.
struct ScriptedServices final : ShipSurfaceAttitudeServices {
    bool ship_present(std::uint8_t) override { return present; }
    void suspend_bots() override { calls.push_back("suspend"); }
    bool stage(std::uint8_t, SurfaceRoute route) override {
        calls.push_back(route == SurfaceRoute::Hangar ? "stage hangar" : "stage underpass");
        return true;
    }
    bool stop(std::uint8_t) override {
        calls.push_back("stop");
        return true;
    }
    std::optional<std::array<float, 3>> sample(std::uint8_t) override {
        return std::array<float, 3>{x, 2.0f, 300.0f};
    }
    void observe(SurfaceRoute route, const std::array<float, 3>&, std::uint32_t ticks) override {
        observed[static_cast<std::size_t>(route)] += ticks;
    }
    void reset_route(SurfaceRoute) override { calls.push_back("reset underpass"); }
    std::optional<std::string> require_passed(SurfaceRoute route, std::string_view first,
                                              std::string_view second) override {
        calls.push_back(std::string("require ") + std::string(first) + " " + std::string(second));
        if (route == SurfaceRoute::Hangar && !hangar_passes) return "ramp part missed";
        return std::nullopt;
    }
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

struct AttitudeRun {
    ShipSurfaceAttitudeAcceptance run{3};
    ScriptedServices services;
    drav_lan_test::RecordingLogSink log;

    ShipSurfaceAttitudeAcceptance::Status frame(std::uint32_t ticks = 1) {
        return run.advance(services, log, ticks);
    }
    // Frames of one tick until the phase changes; their count.
    std::uint32_t ticks_until_change() {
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
    ASSERT_TRUE(r.frame(2));
    EXPECT_EQ(r.run.phase, Phase::WaitingForShip);
    EXPECT_EQ(r.run.fixed_ticks, 0u);
    r.services.present = true;
    // A frame without a fixed tick changes nothing.
    ASSERT_TRUE(r.frame(0));
    EXPECT_EQ(r.run.phase, Phase::WaitingForShip);
    ASSERT_TRUE(r.frame(2));
    EXPECT_EQ(r.run.phase, Phase::HangarApproach);
    EXPECT_EQ(r.run.fixed_ticks, 2u);
    EXPECT_EQ(r.services.observed[0], 2u);
    EXPECT_EQ(r.log.messages("ship-surface-attitude"),
              std::vector<std::string>{"[ship-surface-attitude] armed scenario=ramp-traversal-v1 "
                                       "arena=rift-crucible routes=hangar,underpass "
                                       "fixedStep=0.016666668"});
    EXPECT_EQ(r.services.calls, (std::vector<std::string>{"suspend", "stage hangar"}));

    r.services.x = 170.0f;
    ASSERT_TRUE(r.frame());
    EXPECT_EQ(r.run.phase, Phase::HangarSettle);
    EXPECT_EQ(r.ticks_until_change(), 75u);
    EXPECT_EQ(r.run.phase, Phase::HangarExit);
    r.services.x = 235.0f;
    ASSERT_TRUE(r.frame());
    EXPECT_EQ(r.run.phase, Phase::HangarRecover);
    EXPECT_EQ(r.ticks_until_change(), 60u);
    EXPECT_EQ(r.run.phase, Phase::UnderpassDescent);
}

TEST(ShipSurfaceAttitude, APassedRunCountsEveryTickFromItsArmingFrame) {
    AttitudeRun r;
    ASSERT_TRUE(r.frame(2));  // arming frame: 2 ticks
    const struct {
        float x;
        Phase reached;
    } moves[] = {{170.0f, Phase::HangarSettle},
                 {235.0f, Phase::HangarRecover},
                 {855.0f, Phase::UnderpassDescentSettle},
                 {585.0f, Phase::UnderpassAscentSettle},
                 {475.0f, Phase::UnderpassRecover}};
    std::uint32_t total = 2;
    for (const auto& move : moves) {
        r.services.x = move.x;
        ASSERT_TRUE(r.frame());
        ++total;
        ASSERT_EQ(r.run.phase, move.reached) << debug_name(move.reached);
        total += r.ticks_until_change();
    }
    EXPECT_EQ(r.run.phase, Phase::Complete);
    EXPECT_EQ(r.run.fixed_ticks, total);
    const auto lines = r.log.messages("ship-surface-attitude");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              "[ship-surface-attitude] passed scenario=ramp-traversal-v1 "
              "arena=rift-crucible routes=hangar,underpass fixedTicks=" +
                  std::to_string(total) + " yawPreserved=true collisionSafe=true");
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
    EXPECT_EQ(r.run.phase, Phase::HangarApproach);
}

TEST(ShipSurfaceAttitude, AHangarRouteThatDidNotPassIsReportedAndFails) {
    AttitudeRun r;
    r.services.hangar_passes = false;
    ASSERT_TRUE(r.frame());
    r.services.x = 240.0f;
    ASSERT_TRUE(r.frame());  // HangarSettle
    while (r.run.phase == Phase::HangarSettle)
        ASSERT_TRUE(r.frame());
    ASSERT_TRUE(r.frame());  // HangarRecover
    std::optional<ShipSurfaceAttitudeAcceptance::Status> failed;
    for (int f = 0; f < 100 && !failed; ++f)
        if (auto s = r.frame(); !s) failed = s;
    ASSERT_TRUE(failed);
    EXPECT_EQ(r.services.calls.back(), "failure hangar: ramp part missed");
    EXPECT_EQ(r.run.phase, Phase::HangarRecover);
}

}  // namespace
