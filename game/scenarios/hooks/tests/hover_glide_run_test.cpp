// The hover glide run: its state machine over scripted samples, its lines against
// game/scenarios/oracles/acceptance_lines.py, its sample of a staged runtime, and its hook on a
// hosted authority.
#include "drav_scenario_hooks/hover_glide_run.h"

#include "acceptance_oracle.h"
#include "drav_core/bits.h"
#include "drav_runtime/runtime.h"
#include "drav_scenario_hooks/bot_parity_run.h"
#include "recording_log.h"
#include "rendered_fixture.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <deque>
#include <limits>

#include <fmt/format.h>

namespace hover_glide_run_test {

namespace {

using acceptance_test::RecordingLog;
using drav_gameplay::PlayerId;
using namespace drav_scenario_hooks::hover_glide;

// Drives a hover glide run frame by frame and checks its state, the lines it logs and the measure
// it keeps. The run's own tests feed it from a scripted sampler that hands out queued samples in
// order; the first sample opens the measurement and each later one counts as a frame. Expected
// glide lines come from the acceptance oracle, with floats passed as bit patterns. The last two
// tests leave the script: one samples a staged runtime directly, the other arms the run as a hook
// on a hosted authority and steps it through `advance_hooks`.
class ScriptedSampler final : public HoverGlideSampler {
  public:
    bool active = true;
    // A nullopt entry scripts a failing sample. An empty queue has the same effect, so a run that
    // samples more often than scripted fails instead of seeing the last sample again.
    std::deque<std::optional<HoverGlideSample>> samples;
    // Counts failed calls too. The tests use it to show that a waiting or finished run takes no
    // sample at all.
    int taken = 0;
    std::optional<std::string> arena = "proving-grounds";

    bool ship_active(PlayerId) override { return active; }
    std::optional<HoverGlideSample> sample(PlayerId) override {
        ++taken;
        if (samples.empty()) return std::nullopt;
        auto next = samples.front();
        samples.pop_front();
        return next;
    }
    std::optional<std::string> arena_id() override { return arena; }
};

// y is the ship's height and z stays 0, so the clearance is `y` minus `support`: at(0, −15, −20)
// hovers 5 above its deck. An empty support means nothing lies under the ship.
HoverGlideSample at(float x, float y, std::optional<float> support, std::uint32_t launches = 0,
                    bool airborne = false) {
    return HoverGlideSample{support, {x, y, 0.0f}, launches, airborne};
}

// A glide that passes: the first sample over a deck at −20, then 360 samples climbing one unit
// every ten frames with a clearance of 5, a launch at frame 200 with clearance 8, ending 300 units
// from the start.
std::deque<std::optional<HoverGlideSample>> passing_glide() {
    std::deque<std::optional<HoverGlideSample>> samples;
    samples.push_back(at(0.0f, -15.0f, -20.0f));
    for (int i = 1; i <= 360; ++i) {
        // Integer division makes the steps: frames 1 to 9 stay at −20, frame 10 gives −19, frame
        // 200 gives 0 and frame 360 gives 16.
        const auto support = static_cast<float>(-20 + i / 10);
        const bool launch = i == 200;
        // The last frame falls back from x = 359 to exactly 300, so the distance has to be taken
        // to the final position, not along the path or to the farthest point.
        const float x = i == 360 ? 300.0f : static_cast<float>(i);
        samples.push_back(
            at(x, support + (launch ? 8.0f : 5.0f), support, i >= 200 ? 1u : 0u, launch));
    }
    return samples;
}

std::string hex(float value) {
    return fmt::format("{:08x}", drav_core::bit_cast<std::uint32_t>(value));
}

// Only the verdict and the distance vary; the rest follows from `passing_glide`. The highest
// support is −20 + 360/10 = 16, and the largest clearance falls on frame 200, where x is 200, the
// support 0 and y 8. The distance leaves out height: y climbs from −15 to 21, which would
// otherwise give about 302 instead of 300.
std::string expected_line(std::string_view verdict, float distance) {
    return oracle_lines({fmt::format(
        R"({{"line": "hover-glide", "verdict": "{}", "arena": "proving-grounds", "frames": 360,
        "distance": "{}", "startSupport": "{}", "highestSupport": "{}", "clearanceMin": "{}",
        "clearanceMax": "{}", "clearanceMaxFrame": 200, "x": "{}", "y": "{}", "z": "{}",
        "clearanceMaxSupport": "{}", "surfaceLaunches": 1, "surfaceAirborne": true,
        "finalSurfaceLaunches": 1}})",
        verdict, hex(distance), hex(-20.0f), hex(16.0f), hex(5.0f), hex(8.0f), hex(200.0f),
        hex(8.0f), hex(0.0f), hex(0.0f))})[0];
}

std::vector<std::string> glide_lines(const RecordingLog& log) {
    std::vector<std::string> out;
    for (const auto& line : log.lines)
        if (line.target == "hover-glide") out.push_back(line.text);
    return out;
}

std::string state(std::string_view from, std::string_view to) {
    return fmt::format("[scenario-state] scenario=hover-glide from={} to={}", from, to);
}

TEST(HoverGlideRun, APassingGlideWritesTheMeasuredAndPassedLines) {
    ScriptedSampler sampler;
    sampler.samples = passing_glide();
    RecordingLog log;
    HoverGlideRun run(PlayerId{0});
    EXPECT_FALSE(run.drive());
    // Takes the opening sample, which sets the start support but counts no frame. That is why 360
    // measured frames need 361 samples.
    ASSERT_TRUE(run.advance(sampler, log));
    EXPECT_EQ(run.state(), HoverGlideState::Measuring);
    EXPECT_TRUE(run.drive());
    EXPECT_EQ(run.measure().start_support, -20.0f);
    for (int frame = 1; frame < 360; ++frame) {
        ASSERT_TRUE(run.advance(sampler, log)) << frame;
        EXPECT_EQ(run.measure().frames, static_cast<std::uint32_t>(frame));
    }
    EXPECT_TRUE(log.lines.empty());
    // The 360th measured frame closes the run within one call: the measured line, the passed line
    // and the state change all come from here.
    ASSERT_TRUE(run.advance(sampler, log));
    EXPECT_EQ(run.state(), HoverGlideState::Passed);
    EXPECT_FALSE(run.drive());
    const auto lines = glide_lines(log);
    ASSERT_EQ(lines.size(), 2u);
    const auto measured = expected_line("measured", 300.0f);
    EXPECT_EQ(lines[0], measured);
    EXPECT_EQ(lines[1], expected_line("passed", 300.0f));
    // The request carries no bound, so this figure comes from the oracle itself. Through the
    // equality above, the run's own line must print the same one.
    EXPECT_NE(measured.find(" clearanceMaxBound=10.51573 "), std::string::npos);
    EXPECT_EQ(log.states, (std::vector<std::string>{state("waiting-for-ship", "measuring"),
                                                    state("measuring", "passed")}));
    // Passed: nothing more is sampled.
    const int taken = sampler.taken;
    ASSERT_TRUE(run.advance(sampler, log));
    EXPECT_EQ(sampler.taken, taken);
}

TEST(HoverGlideRun, AShortGlideFailsWithItsEvidenceAndStaysFailed) {
    ScriptedSampler sampler;
    sampler.samples = passing_glide();
    // Moves only the final x, 0.01 under the limit, so the other statistics still match a passing
    // glide.
    sampler.samples.back()->position[0] = 299.99f;
    RecordingLog log;
    HoverGlideRun run(PlayerId{0});
    // These 360 calls are the opening sample and 359 measured frames; the verdict falls in the
    // next call.
    for (int frame = 0; frame < 360; ++frame)
        ASSERT_TRUE(run.advance(sampler, log));
    EXPECT_FALSE(run.advance(sampler, log));
    EXPECT_EQ(run.state(), HoverGlideState::Failed);
    const auto lines = glide_lines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], expected_line("measured", 299.99f));
    EXPECT_EQ(lines[1], expected_line("failed reason=invalid-evidence", 299.99f));
    EXPECT_EQ(log.lines.back().level, 3u);
    EXPECT_EQ(log.states.back(), state("measuring", "failed"));
    // A failed run fails every later frame without sampling.
    const int taken = sampler.taken;
    EXPECT_FALSE(run.advance(sampler, log));
    EXPECT_EQ(sampler.taken, taken);
}

TEST(HoverGlideRun, WaitsForTheShipAndFailsWithoutALineOnAFailingSample) {
    ScriptedSampler sampler;
    sampler.active = false;
    RecordingLog log;
    HoverGlideRun run(PlayerId{0});
    // Waiting is not a failure: `advance` answers true without sampling or logging a state,
    // however many frames pass.
    for (int frame = 0; frame < 10; ++frame)
        ASSERT_TRUE(run.advance(sampler, log));
    EXPECT_EQ(run.state(), HoverGlideState::WaitingForShip);
    EXPECT_EQ(sampler.taken, 0);
    EXPECT_TRUE(log.states.empty());
    sampler.active = true;
    // Two different absences: the first entry is a good sample with no support under it and starts
    // the measurement, the second is a failed read and ends the run.
    sampler.samples = {at(0.0f, 0.0f, std::nullopt), std::nullopt};
    ASSERT_TRUE(run.advance(sampler, log));
    EXPECT_TRUE(std::isnan(run.measure().start_support));  // no support under the first sample
    EXPECT_FALSE(run.advance(sampler, log));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(log.states, (std::vector<std::string>{state("waiting-for-ship", "measuring"),
                                                    state("measuring", "failed")}));
}

// A passing run writes to the log four times, so accepting 0 to 3 writes must end in Failed and
// only 4 in Passed. With three accepted, the passed line is already logged and the run still
// fails, so that line alone does not prove a pass.
TEST(HoverGlideRun, ARefusedLineFailsTheRun) {
    struct Row {
        const char* name;
        std::size_t accepted;  // lines the log takes before it refuses
        HoverGlideState reached;
    };
    // In order: the state line into measuring, the measured line, the passed line, the state
    // line into passed (the measure lines are off without DRAV_ACCEPTANCE_MEASURE).
    const std::vector<Row> rows{
        {"the state line into measuring", 0, HoverGlideState::Failed},
        {"the measured line", 1, HoverGlideState::Failed},
        {"the passed line", 2, HoverGlideState::Failed},
        {"the state line into passed", 3, HoverGlideState::Failed},
        {"nothing refused", 4, HoverGlideState::Passed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedSampler sampler;
        sampler.samples = passing_glide();
        RecordingLog log;
        log.refuse_from = row.accepted;
        HoverGlideRun run(PlayerId{0});
        bool ok = true;
        for (int frame = 0; frame <= 360 && ok; ++frame)
            ok = run.advance(sampler, log);
        EXPECT_EQ(ok, row.reached == HoverGlideState::Passed);
        EXPECT_EQ(run.state(), row.reached);
    }
}

TEST(HoverGlideRun, SamplesWithoutSupportCountButLeaveTheStatistics) {
    ScriptedSampler sampler;
    // Without the rule, frame 1 would take over the statistics: y 50 over a deck at −20 is a
    // clearance of 70, with a launch count of 1. Frames 2 and 3 both clear 6 and differ only in x,
    // launches and airborne.
    sampler.samples = {at(0.0f, -15.0f, -20.0f), at(1.0f, 50.0f, std::nullopt, 1, true),
                       at(2.0f, -14.0f, -20.0f), at(3.0f, -14.0f, -20.0f, 1, true)};
    RecordingLog log;
    HoverGlideRun run(PlayerId{0});
    for (int step = 0; step < 4; ++step)
        ASSERT_TRUE(run.advance(sampler, log));
    const auto& m = run.measure();
    EXPECT_EQ(m.frames, 3u);
    EXPECT_EQ(m.highest_support, -20.0f);
    // The opening sample has a clearance of 5, so a minimum of 6 shows that it stays out of the
    // clearance statistics.
    EXPECT_EQ(m.clearance_min, 6.0f);
    EXPECT_EQ(m.clearance_max, 6.0f);
    // Equal maxima: the earlier one (frame 2, on the ground) stays.
    EXPECT_EQ(m.clearance_max_frame, 2u);
    EXPECT_EQ(m.clearance_max_position[0], 2.0f);
    EXPECT_EQ(m.surface_launches, 0u);
    EXPECT_FALSE(m.surface_airborne);
}

TEST(HoverGlideEvidence, TheChecks) {
    HoverGlideMeasure good;
    good.start_support = -20.0f;
    good.highest_support = 9.0f;
    good.clearance_min = 3.2f;
    good.clearance_max = limits::kClearanceMaximumBound;
    good.surface_launches = 1;
    good.surface_airborne = true;
    struct Row {
        const char* name;
        void (*change)(HoverGlideMeasure&);
        float distance;
        // The count at the end of the run, separate from the one stored at the maximum. 1 at the
        // maximum and 2 at the end means another launch followed, which is refused.
        std::uint32_t final_launches;
        bool passes;
    };
    const auto none = [](HoverGlideMeasure&) {};
    // The row without a start support holds NaN. Comparisons such as NaN > −15 are false, so a
    // check that refuses only a start above −15 would accept it; the condition has to fail on a
    // false comparison.
    const std::vector<Row> rows{
        {"all at their limits", none, 300.0f, 1, true},
        {"299.99 units", none, 299.99f, 1, false},
        {"a second launch before the end", none, 400.0f, 2, false},
        {"no support at the start",
         [](HoverGlideMeasure& r) { r.start_support = std::numeric_limits<float>::quiet_NaN(); },
         400.0f, 1, false},
        {"a start above −15", [](HoverGlideMeasure& r) { r.start_support = -14.99f; }, 400.0f, 1,
         false},
        {"low ground only", [](HoverGlideMeasure& r) { r.highest_support = 8.99f; }, 400.0f, 1,
         false},
        {"too close", [](HoverGlideMeasure& r) { r.clearance_min = 3.19f; }, 400.0f, 1, false},
        {"too high",
         [](HoverGlideMeasure& r) {
             // The next float towards 100 is the smallest value above the bound. With the first
             // row, which sits on the bound and passes, this pins the limit as inclusive.
             r.clearance_max = std::nextafter(limits::kClearanceMaximumBound, 100.0f);
         },
         400.0f, 1, false},
        {"grounded at the maximum", [](HoverGlideMeasure& r) { r.surface_airborne = false; },
         400.0f, 1, false},
        {"no launch at the maximum", [](HoverGlideMeasure& r) { r.surface_launches = 0; }, 400.0f,
         1, false},
    };
    for (const auto& row : rows) {
        HoverGlideMeasure measure = good;
        row.change(measure);
        EXPECT_EQ(measure.passes(row.distance, row.final_launches), row.passes) << row.name;
    }
}

drav_runtime::DravRuntime one_ship_runtime() {
    drav_runtime::DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 1);
    drav_runtime_test::stage_ship_records(runtime);
    auto& ship = *runtime.physical_ship_world->ships[0];
    ship.active = true;
    // Shield first, then armour. The armour must be above zero, because sampling refuses a ship
    // that has none.
    ship.vitality = {30.0f, 60.0f};
    return runtime;
}

TEST(HoverGlideSample, ReadsTheShipAndTheSupportUnderIt) {
    using drav_runtime::PhysicalShipWorldUpdateErrorKind;
    drav_runtime::DravRuntime runtime = one_ship_runtime();
    const auto sample = sample_runtime_ship(runtime, PlayerId{0});
    ASSERT_TRUE(sample);
    const auto& ship = *runtime.physical_ship_world->ships[0];
    EXPECT_EQ(sample->position[0], ship.transform.position.x());
    EXPECT_EQ(sample->position[2], ship.transform.position.z());
    EXPECT_EQ(sample->surface_launch_count, ship.hover.surface_launch_count);
    ASSERT_TRUE(sample->support_top) << "the ship stands on its pad";
    EXPECT_LE(*sample->support_top, ship.transform.position.y() + 12.0f);
    EXPECT_EQ(sample_runtime_ship(runtime, PlayerId{9}).error().kind,
              PhysicalShipWorldUpdateErrorKind::MissingPlayer);
    RuntimeHoverGlideSampler sampler(runtime);
    EXPECT_TRUE(sampler.ship_active(PlayerId{0}));
    EXPECT_EQ(sampler.arena_id(), std::optional<std::string>("rift-crucible"));
    // The sampler was built before this change and still refuses afterwards, so it reads the live
    // runtime and not a copy. It has no error to return, so the failure arrives as an empty
    // optional.
    runtime.physical_ship_world->ships[0]->vitality.armor = 0.0f;
    EXPECT_EQ(sample_runtime_ship(runtime, PlayerId{0}).error().kind,
              PhysicalShipWorldUpdateErrorKind::MissingPlayer);
    EXPECT_FALSE(sampler.sample(PlayerId{0}));
}

TEST(HoverGlideHook, ArmsForTheOwnerAndStepsInTheMatchPhaseOnly) {
    using drav_rendered_test::Hosted;
    using Kind = drav_server::rendered::RenderedServerAuthorityError::Kind;
    Hosted g;
    const auto authority = g.prepare(drav_rendered_test::local_spec());
    ASSERT_TRUE(authority);
    const auto run = arm_hover_glide(*authority);
    ASSERT_TRUE(run);
    EXPECT_EQ((*run)->player(), authority->lan_server.local_peer->player);
    EXPECT_EQ((*run)->state(), HoverGlideState::WaitingForShip);
    EXPECT_EQ(authority->hooks().size(), 1u);
    // One run per server: a second glide and a fixture are refused.
    EXPECT_EQ(arm_hover_glide(*authority).error().kind(), Kind::Configuration);
    EXPECT_EQ(drav_scenario_hooks::bot_parity::arm_bot_parity(*authority, g.host).error().kind(),
              Kind::Configuration);

    // Its ship active: outside the match the hook leaves the run waiting; in it, the run starts.
    auto& ship = *authority->runtime.physical_ship_world->ships[(*run)->player().value];
    ship.active = true;
    // The second argument says whether the match phase is on. The ship is already active, so the
    // phase alone keeps the run waiting here.
    ASSERT_TRUE(authority->advance_hooks(g.host, false));
    EXPECT_EQ((*run)->state(), HoverGlideState::WaitingForShip);
    ASSERT_TRUE(authority->advance_hooks(g.host, true));
    EXPECT_EQ((*run)->state(), HoverGlideState::Measuring);
    EXPECT_TRUE((*run)->drive());
    EXPECT_EQ(g.log.messages("scenario-state"),
              std::vector<std::string>{
                  "[scenario-state] scenario=hover-glide from=waiting-for-ship to=measuring"});
    // A failing sample (the ship has lost its armour) fails the frame with the run's variant.
    ship.vitality.armor = 0.0f;
    // `ship` refers into the authority's runtime, so the next sample sees the lost armour. The
    // hook turns the failed run into an error that stops the frame.
    const auto failed = authority->advance_hooks(g.host, true);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), Kind::HoverGlide);
    EXPECT_EQ(to_string(failed.error()), "rendered hover-glide acceptance failed");
    authority->shutdown(g.host);

    Hosted l;
    const auto lan = l.prepare(drav_rendered_test::lan_spec());
    ASSERT_TRUE(lan);
    // A LAN authority is refused before anything is registered, so its hook list stays empty.
    EXPECT_EQ(arm_hover_glide(*lan).error().kind(), Kind::Configuration);
    EXPECT_TRUE(lan->hooks().empty());
    lan->shutdown(l.host);
}

}  // namespace

}  // namespace hover_glide_run_test
