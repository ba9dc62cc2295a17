// The hover glide run over scripted samples; its lines against
// game/scenarios/oracles/acceptance_lines.py.
#include "drav_server/rendered/hover_glide_acceptance.h"
#include "drav_core/bits.h"
#include "drav_test/python.h"
#include "fake_datagram_transport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <deque>
#include <limits>
#include <sstream>

#include <fmt/format.h>

namespace hover_glide_acceptance_test {

namespace {

using drav_server::rendered::HoverGlideAcceptance;
using drav_server::rendered::HoverGlideSample;
using drav_server::rendered::HoverGlideSampler;

// Plays back a queue of samples in place of the rendered ship. An empty optional in the queue is a
// failing sample, and running past the end of the queue fails the same way.
class ScriptedSampler final : public HoverGlideSampler {
  public:
    bool active = true;
    std::deque<std::optional<HoverGlideSample>> samples;
    // Counts requests, failed ones included, so a test can prove that a waiting or finished run
    // asks for nothing.
    int taken = 0;
    std::optional<std::string> arena = "proving-grounds";

    bool ship_active(drav_gameplay::PlayerId) override { return active; }
    std::optional<HoverGlideSample> sample(drav_gameplay::PlayerId) override {
        ++taken;
        if (samples.empty()) return std::nullopt;
        auto next = samples.front();
        samples.pop_front();
        return next;
    }
    std::optional<std::string> arena_id() override { return arena; }
};

// Takes the bound from the product code, so the edge cases follow it if it changes. The passing
// run separately pins its printed value.
float hover_glide_bound() {
    return drav_server::rendered::hover_glide_limits::kClearanceMaximumBound;
}

// Clearance is not given directly: it is y minus support, so y = -15 over a support of -20 means
// 5. Without a support there is no clearance to measure.
HoverGlideSample at(float x, float y, std::optional<float> support, std::uint32_t launches = 0,
                    bool airborne = false) {
    return HoverGlideSample{support, {x, y, 0.0f}, launches, airborne};
}

// A glide that passes: the first sample over a deck at −20, then 360 samples climbing one unit
// every ten frames with a clearance of 5, a launch at frame 200 with clearance 8, ending 300 units
// from the start.
std::deque<std::optional<HoverGlideSample>> passing_glide() {
    // Holds 361 samples, because the first one sets the start and is not counted as a frame.
    std::deque<std::optional<HoverGlideSample>> samples;
    samples.push_back(at(0.0f, -15.0f, -20.0f));
    for (int i = 1; i <= 360; ++i) {
        // Integer division raises the support one unit every ten frames: 0 at frame 200 and 16 at
        // frame 360, which is the highest support expected in the lines.
        const auto support = static_cast<float>(-20 + i / 10);
        const bool launch = i == 200;
        // The last sample jumps back from 359 to 300, so the reported distance must come from the
        // final position and not from the farthest one reached.
        const float x = i == 360 ? 300.0f : static_cast<float>(i);
        samples.push_back(
            at(x, support + (launch ? 8.0f : 5.0f), support, i >= 200 ? 1u : 0u, launch));
    }
    return samples;
}

// Hands floats over as their bit patterns, so the oracle formats exactly the same value with no
// loss from a decimal detour.
std::string hex(float value) {
    return fmt::format("{:08x}", drav_core::bit_cast<std::uint32_t>(value));
}

// Sends a list with a single request to the Python script and strips the closing line feed, since
// the logged messages carry none.
std::string oracle_line(std::string_view request) {
    const auto result =
        drav_test::run_python(drav_test::source_path("game/scenarios/oracles/acceptance_lines.py"),
                              {}, fmt::format("[{}]", request));
    EXPECT_EQ(result.status, 0) << result.err;
    std::string line = result.out;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

// Describes the glide built by passing_glide; verdict and distance are the parts that vary. Values
// for the clearance maximum belong to frame 200: x = 200, support 0, y = 8. Change the two
// functions together. Doubled braces are literal braces to fmt.
std::string expected_line(std::string_view verdict, float distance) {
    return oracle_line(fmt::format(
        R"({{"line": "hover-glide", "verdict": "{}", "arena": "proving-grounds", "frames": 360,
        "distance": "{}", "startSupport": "{}", "highestSupport": "{}", "clearanceMin": "{}",
        "clearanceMax": "{}", "clearanceMaxFrame": 200, "x": "{}", "y": "{}", "z": "{}",
        "clearanceMaxSupport": "{}", "surfaceLaunches": 1, "surfaceAirborne": true,
        "finalSurfaceLaunches": 1}})",
        verdict, hex(distance), hex(-20.0f), hex(16.0f), hex(5.0f), hex(8.0f), hex(200.0f),
        hex(8.0f), hex(0.0f), hex(0.0f)));
}

TEST(HoverGlideRun, APassingGlideWritesTheMeasuredAndPassedLines) {
    ScriptedSampler sampler;
    sampler.samples = passing_glide();
    drav_lan_test::RecordingLogSink log;
    HoverGlideAcceptance run;
    run.player = drav_gameplay::PlayerId{0};
    EXPECT_FALSE(run.drive());
    ASSERT_TRUE(run.advance(sampler, log));
    // The first sample moves the run from waiting to measuring, and from here on drive() asks for
    // movement.
    EXPECT_EQ(run.phase, 1);
    EXPECT_TRUE(run.drive());
    EXPECT_EQ(run.start_support, -20.0f);
    for (int frame = 1; frame < 360; ++frame) {
        ASSERT_TRUE(run.advance(sampler, log)) << frame;
        EXPECT_EQ(run.frames, static_cast<std::uint32_t>(frame));
    }
    // Nothing may be logged before frame 360 completes the measurement.
    EXPECT_TRUE(log.lines().empty());
    ASSERT_TRUE(run.advance(sampler, log));
    EXPECT_EQ(run.phase, 2);
    EXPECT_FALSE(run.drive());
    const auto lines = log.messages("hover-glide");
    ASSERT_EQ(lines.size(), 2u);
    const auto measured = expected_line("measured", 300.0f);
    EXPECT_EQ(lines[0], measured);
    EXPECT_EQ(lines[1], expected_line("passed", 300.0f));
    EXPECT_NE(measured.find(" clearanceMaxBound=10.51573 "), std::string::npos);
    // Passed: nothing more is sampled.
    const int taken = sampler.taken;
    // A finished run keeps reporting success, so the caller can go on calling advance every frame.
    ASSERT_TRUE(run.advance(sampler, log));
    EXPECT_EQ(sampler.taken, taken);
}

TEST(HoverGlideRun, AShortGlideFailsWithItsEvidence) {
    ScriptedSampler sampler;
    sampler.samples = passing_glide();
    // Moves the end just under 300 units. The ship also climbs from y = -15 to 21, which would
    // lift a distance in three dimensions above 302, so the failure shows that height is left out.
    sampler.samples.back()->position[0] = 299.99f;
    drav_lan_test::RecordingLogSink log;
    HoverGlideAcceptance run;
    // These 360 calls take the start sample and frames 1 to 359; the call after them completes the
    // run and fails it. The measured line is still written first, so the log holds the values
    // behind the verdict.
    for (int frame = 0; frame < 360; ++frame)
        ASSERT_TRUE(run.advance(sampler, log));
    EXPECT_FALSE(run.advance(sampler, log));
    const auto lines = log.messages("hover-glide");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], expected_line("measured", 299.99f));
    EXPECT_EQ(lines[1], expected_line("failed reason=invalid-evidence", 299.99f));
    EXPECT_EQ(log.lines().back().level, 3u);
}

// An inactive ship is not a failure: the run stays in phase 0 without sampling. Once measuring has
// begun, a missing sample ends it with false and no log line, unlike a completed glide that fails
// its checks.
TEST(HoverGlideRun, WaitsForTheShipAndFailsWithoutALineOnAFailingSample) {
    ScriptedSampler sampler;
    sampler.active = false;
    drav_lan_test::RecordingLogSink log;
    HoverGlideAcceptance run;
    for (int frame = 0; frame < 10; ++frame)
        ASSERT_TRUE(run.advance(sampler, log));
    EXPECT_EQ(run.phase, 0);
    EXPECT_EQ(sampler.taken, 0);
    sampler.active = true;
    sampler.samples = {at(0.0f, 0.0f, std::nullopt), std::nullopt};
    ASSERT_TRUE(run.advance(sampler, log));
    EXPECT_TRUE(std::isnan(run.start_support));  // no support under the first sample
    EXPECT_FALSE(run.advance(sampler, log));
    EXPECT_TRUE(log.lines().empty());
}

// Frame 1 has no support, so its height of 50 and its launch must not reach the statistics, though
// it still counts as a frame. The other two frames both give -14 - (-20) = 6.
TEST(HoverGlideRun, SamplesWithoutSupportCountButLeaveTheStatistics) {
    ScriptedSampler sampler;
    sampler.samples = {at(0.0f, -15.0f, -20.0f), at(1.0f, 50.0f, std::nullopt, 1, true),
                       at(2.0f, -14.0f, -20.0f), at(3.0f, -14.0f, -20.0f, 1, true)};
    drav_lan_test::RecordingLogSink log;
    HoverGlideAcceptance run;
    for (int step = 0; step < 4; ++step)
        ASSERT_TRUE(run.advance(sampler, log));
    EXPECT_EQ(run.frames, 3u);
    EXPECT_EQ(run.highest_support, -20.0f);
    EXPECT_EQ(run.clearance_min, 6.0f);
    EXPECT_EQ(run.clearance_max, 6.0f);
    // Equal maxima: the earlier one (frame 2, on the ground) stays.
    EXPECT_EQ(run.clearance_max_frame, 2u);
    EXPECT_EQ(run.clearance_max_position[0], 2.0f);
    // Launch count and airborne state are kept from the frame of the maximum. Frame 3 has a launch
    // but merely equals that maximum, so its values must not replace those of frame 2.
    EXPECT_EQ(run.surface_launches, 0u);
    EXPECT_FALSE(run.surface_airborne);
}

// Starts from evidence that passes and spoils one condition per row. Rows not about distance use
// 400 units, so a short glide cannot be the reason they fail.
TEST(HoverGlideEvidence, TheChecks) {
    HoverGlideAcceptance good;
    good.start_support = -20.0f;
    good.highest_support = 9.0f;
    good.clearance_min = 3.2f;
    good.clearance_max = hover_glide_bound();
    good.surface_launches = 1;
    good.surface_airborne = true;
    struct Row {
        const char* name;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*change)(HoverGlideAcceptance&);
        float distance;
        std::uint32_t final_launches;
        bool passes;
    };
    const auto none = [](HoverGlideAcceptance&) {};
    const std::vector<Row> rows{
        {"all at their limits", none, 300.0f, 1, true},
        {"299.99 units", none, 299.99f, 1, false},
        {"a second launch before the end", none, 400.0f, 2, false},
        {"no support at the start",
         [](HoverGlideAcceptance& r) { r.start_support = std::numeric_limits<float>::quiet_NaN(); },
         400.0f, 1, false},
        {"a start above −15", [](HoverGlideAcceptance& r) { r.start_support = -14.99f; }, 400.0f, 1,
         false},
        {"low ground only", [](HoverGlideAcceptance& r) { r.highest_support = 8.99f; }, 400.0f, 1,
         false},
        {"too close", [](HoverGlideAcceptance& r) { r.clearance_min = 3.19f; }, 400.0f, 1, false},
        {"too high",
         [](HoverGlideAcceptance& r) {
             // The next float above the bound, which shows that the bound itself is still allowed
             // while the smallest step past it is not.
             r.clearance_max = std::nextafter(hover_glide_bound(), 100.0f);
         },
         400.0f, 1, false},
        {"grounded at the maximum", [](HoverGlideAcceptance& r) { r.surface_airborne = false; },
         400.0f, 1, false},
        {"no launch at the maximum", [](HoverGlideAcceptance& r) { r.surface_launches = 0; },
         400.0f, 1, false},
    };
    for (const auto& row : rows) {
        // Each row changes its own copy, so one spoiled value does not leak into the next row.
        HoverGlideAcceptance run = good;
        row.change(run);
        EXPECT_EQ(run.passes(row.distance, row.final_launches), row.passes) << row.name;
    }
}

}  // namespace

}  // namespace hover_glide_acceptance_test
