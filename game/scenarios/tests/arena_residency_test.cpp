// The arena residency check over scripted samples: the opacity against binary32 arithmetic, the
// sample JSON against Python's json.dumps, the settling, the browsing steps and the match phase
// (which stops counting once it has passed).

#include "drav_scenarios/arena_residency.h"
#include "acceptance_oracle.h"
#include "drav_core/bits.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <string>
#include <vector>

namespace arena_residency_test {

namespace {

using drav_game_product::ArenaResidencyAcceptance;
using namespace drav_game_product::acceptance;
using Action = ArenaResidencyAcceptance::Action;

// The eight-digit bit pattern, 3f800000 for 1.0f. Requests carry floats in this form so that no
// decimal rounding happens on the way to Python, and comparing two patterns is an exact
// comparison.
std::string hex(float value) {
    return fmt::format("{:08x}", drav_core::bit_cast<std::uint32_t>(value));
}

// The baseline that the tests spoil one field at a time. It counts as settled because declared and
// expected numbers agree, nothing is pending, the opacity is full and there are as many leases as
// declared terrains, two. The lease keys are written b before a, so the sorted JSON cannot simply
// follow the order written here.
ArenaResidencySample settled_sample(std::string_view arena, std::uint64_t generation) {
    ArenaResidencySample s;
    s.arena = std::string(arena);
    s.generation = generation;
    s.declared_terrain = 2;
    s.expected_terrain = 2;
    s.declared_groups = 5;
    s.expected_groups = 5;
    s.exact_closure = true;
    s.admitted = true;
    s.opacity = 1.0f;
    s.cpu_bytes = 123456;
    s.gpu_bytes = 654321;
    s.leases = {{"terrain/b.terrain", {7, 2, 1}}, {"terrain/a.terrain", {9, 0, 4}}};
    return s;
}

// Describes the sample to the Python oracle, which writes the expected line from it. Doubled
// braces are literal ones in fmt. Strings are inserted without JSON escaping, so arena names and
// lease keys must not contain quotes or backslashes.
std::string sample_request(const ArenaResidencySample& s, std::uint32_t settled, std::uint64_t step,
                           const char* word = "sample") {
    std::string leases;
    // The comma goes in front of an entry and is left out while the text is still empty, so zero
    // leases give a valid empty object.
    for (const auto& [key, lease] : s.leases)
        leases += fmt::format("{}\"{}\":[{},{},{}]", leases.empty() ? "" : ",", key, lease[0],
                              lease[1], lease[2]);
    return fmt::format(
        R"({{"line":"arena-residency-sample","word":"{}","settled":{},"step":{},"sample":{{)"
        R"("arena":"{}","generation":{},"declared_terrain":{},"declared_groups":{},)"
        R"("expected_terrain":{},"expected_groups":{},"exact_closure":{},"admitted":{},)"
        R"("pending":{},"opacity":"{}","cpu_bytes":{},"gpu_bytes":{},"leases":{{{}}}}}}})",
        word, settled, step, s.arena, s.generation, s.declared_terrain, s.declared_groups,
        s.expected_terrain, s.expected_groups, s.exact_closure ? "true" : "false",
        s.admitted ? "true" : "false", s.pending, hex(s.opacity), s.cpu_bytes, s.gpu_bytes, leases);
}

TEST(ArenaResidency, TheOpacityFollowsBinary32AndSettlesFrom0982) {
    // Both neighbours of the settling threshold, the two ends of the range, and values outside 0
    // to 1 that show what happens beyond those ends.
    std::vector<float> fades{0.981f, 0.982f, 0.5f, 0.0f, 1.0f, 1.5f, -0.25f, 0.123456f};
    std::vector<std::string> requests;
    for (const float fade : fades)
        requests.push_back(fmt::format(R"({{"line":"residency-opacity","fade":"{}"}})", hex(fade)));
    const auto expected = oracle_lines(requests);
    // Compared as bit patterns, so a difference of one unit in the last place fails.
    for (std::size_t i = 0; i < fades.size(); ++i)
        EXPECT_EQ(hex(residency_opacity(fades[i])), expected[i]) << fades[i];
    // States the threshold without the oracle: these two fades fall on opposite sides of the 0.999
    // opacity that counts as settled, so a mistake shared by both implementations would still
    // show.
    EXPECT_LT(residency_opacity(0.981f), 0.999f);
    EXPECT_GE(residency_opacity(0.982f), 0.999f);
}

// Feeds three samples to one state. Their generations rise from 41 to 43 because a repeated
// generation would be rejected as stale.
TEST(ArenaResidency, TheSampleIsPythonsSortedCompactJson) {
    ArenaResidencySample whole = settled_sample("rift-crucible", 41);
    ArenaResidencySample faded = settled_sample("iron-meridian", 42);
    faded.opacity = residency_opacity(0.981f);
    faded.exact_closure = false;
    faded.pending = 3;
    faded.leases.clear();
    ArenaResidencySample tiny = settled_sample("x", 43);
    tiny.opacity = 0.00001f;  // Python writes an exponent here

    ArenaResidencyAcceptance state;
    std::vector<std::string> lines;
    std::vector<std::string> requests;
    std::uint32_t settled = 0;
    for (const auto* s : {&whole, &faded, &tiny}) {
        const auto step = state.observe_browsing(*s, {});
        ASSERT_FALSE(step.error);
        ASSERT_FALSE(step.lines.empty());
        lines.push_back(step.lines[0]);
        // The line prints the settled count after the sample has been counted. The first sample
        // makes it 1; the second resets it through its opacity, closure and pending work, and the
        // third stays at 0 because its opacity is far below 0.999.
        settled = s == &whole ? 1 : 0;
        requests.push_back(sample_request(*s, settled, 0));
    }
    EXPECT_EQ(lines, oracle_lines(requests));
    // A whole number keeps its ".0", as in Python; without it the JSON texts would differ at full
    // opacity.
    EXPECT_EQ(python_float_text(1.0), "1.0");
}

// Five arenas of 60 checks each, with one generation counter running through them. States, steps
// and captures are collected on the way and compared at the end, so an extra event anywhere in the
// run fails too.
TEST(ArenaResidency, TheRotationAlternatesAndPassesAfterFourTransitions) {
    ArenaResidencyAcceptance state;
    std::uint64_t generation = 0;
    std::vector<std::int8_t> steps;
    std::vector<std::string> states;
    std::size_t captures = 0;
    for (std::uint64_t arena = 0; arena < 5; ++arena) {
        for (int check = 0; check < 60; ++check) {
            const auto step =
                state.observe_browsing(settled_sample(kRotationArenas[arena], ++generation), {});
            ASSERT_FALSE(step.error) << arena << " " << check;
            states.insert(states.end(), step.states.begin(), step.states.end());
            for (const auto& line : step.lines)
                captures += line.starts_with("[arena-residency] capture ") ? 1 : 0;
            // Check 29 is the thirtieth settled one and the moment of the capture. Its second line
            // must repeat the first one's payload, which is found by cutting off the sample
            // prefix.
            if (check == 29) {
                ASSERT_EQ(step.lines.size(), 2u);
                EXPECT_EQ(
                    step.lines[1],
                    "[arena-residency] capture " +
                        step.lines[0].substr(std::string_view("[arena-residency] sample ").size()));
            }
            if (step.action == Action::RequestArena) {
                steps.push_back(step.arena_step);
                // After a request, the next arena is accepted and the arena just left is refused
                // with code 84. Requests come for arenas 0 to 3, so arena + 1 stays within the
                // five entries.
                EXPECT_FALSE(state.check_requested(kRotationArenas[arena + 1]));
                EXPECT_EQ(state.check_requested(kRotationArenas[arena]), 84u);
            }
            if (arena == 4 && check == 59) {
                EXPECT_EQ(step.lines.back(), "[arena-residency] passed transitions=4");
            }
        }
    }
    // The rotation goes forward and back in turn, four moves between five arenas.
    EXPECT_EQ(steps, (std::vector<std::int8_t>{1, -1, 1, -1}));
    EXPECT_EQ(captures, 5u);
    // Every arena is left through one state line, the last one into the pass.
    const std::string prefix = "[scenario-state] scenario=arena-residency ";
    EXPECT_EQ(states,
              (std::vector<std::string>{
                  prefix + "from=browse-0 to=browse-1", prefix + "from=browse-1 to=browse-2",
                  prefix + "from=browse-2 to=browse-3", prefix + "from=browse-3 to=browse-4",
                  prefix + "from=browse-4 to=passed"}));
    EXPECT_EQ(state.state_name(), "passed");
    EXPECT_FALSE(state.browsing());
    // Once passed, even a fresh, settled sample produces no line.
    EXPECT_TRUE(
        state.observe_browsing(settled_sample("rift-crucible", ++generation), {}).lines.empty());
}

// The same defect has two outcomes: before the thirtieth settled check it restarts the count, and
// after it the run fails.
TEST(ArenaResidency, AnUnsettledCheckRestartsBeforeThirtyAndFailsAfter) {
    ArenaResidencyAcceptance state;
    std::uint64_t generation = 0;
    // Draws a new generation on each call, so the missing lease is the sole reason for rejection
    // and not a stale frame.
    auto unsettled = [&] {
        auto s = settled_sample("rift-crucible", ++generation);
        s.leases.erase(s.leases.begin());  // one lease short of the declared terrain
        return s;
    };
    // 29 settled checks, one short of the capture, so the defect that follows may still be
    // forgiven.
    for (int i = 0; i < 29; ++i)
        ASSERT_FALSE(
            state.observe_browsing(settled_sample("rift-crucible", ++generation), {}).error);
    ASSERT_FALSE(state.observe_browsing(unsettled(), {}).error);
    EXPECT_EQ(state.settled, 0u);
    // The count restarted at zero, so a full thirty are needed to get past the capture. The next
    // defect then gives 84.
    for (int i = 0; i < 30; ++i)
        ASSERT_FALSE(
            state.observe_browsing(settled_sample("rift-crucible", ++generation), {}).error);
    EXPECT_EQ(state.observe_browsing(unsettled(), {}).error, 84u);
}

// Each failing row breaks one condition of an otherwise settled sample, so a failure points at
// that condition.
TEST(ArenaResidency, BrokenHealthStaleFramesBudgetsAndTheCheckLimitFail) {
    struct Row {
        const char* name;
        ArenaResidencyHealth health;
        std::uint64_t generation;
        std::uint64_t gpu;
        std::uint32_t checks;
        bool fails;
    };
    // The healthy row sits on the limits: 536870912 bytes is exactly 512 MiB and is accepted,
    // while one byte more is not. With 3999 checks already run the next is the 4000th and passes;
    // with 4000 it fails.
    const std::vector<Row> rows{
        {"healthy", {}, 5, 536870912, 3999, false},
        {"failed residency", {1, 0, false}, 5, 0, 0, true},
        {"sixth counter", {0, 1, false}, 5, 0, 0, true},
        {"baked terrain", {0, 0, true}, 5, 0, 0, true},
        {"stale generation", {}, 4, 0, 0, true},
        {"over the gpu budget", {}, 5, 536870913, 0, true},
        {"4000 checks run", {}, 5, 0, 4000, true},
    };
    for (const Row& r : rows) {
        ArenaResidencyAcceptance state;
        // Stands for an earlier frame, which makes generation 4 a repeat and 5 a new one.
        state.last_generation = 4;
        state.checks = r.checks;
        auto s = settled_sample("rift-crucible", r.generation);
        s.gpu_bytes = r.gpu;
        EXPECT_EQ(state.observe_browsing(s, r.health).error.has_value(), r.fails) << r.name;
    }
}

// Scenario 1 visits six arenas, stepping back by one each time, and goes on to the match after the
// sixth instead of passing.
TEST(ArenaResidency, ThePlayRunBrowsesBackwardsThenStartsTheMatch) {
    ArenaResidencyAcceptance state;
    state.scenario = 1;
    std::uint64_t generation = 0;
    for (std::uint64_t arena = 0; arena < 6; ++arena) {
        for (int check = 0; check < 60; ++check) {
            const auto step =
                state.observe_browsing(settled_sample(kPlayArenas[arena], ++generation), {});
            ASSERT_FALSE(step.error);
            // An arena is left at its sixtieth check, so the 59 before it must not write a state
            // line.
            if (check < 59) {
                EXPECT_TRUE(step.states.empty());
                continue;
            }
            ASSERT_EQ(step.states.size(), 1u);
            EXPECT_EQ(step.states[0], fmt::format("[scenario-state] scenario=arena-residency "
                                                  "from=browse-{} to={}",
                                                  arena,
                                                  arena < 5 ? fmt::format("browse-{}", arena + 1)
                                                            : std::string("match")));
            if (arena < 5) {
                EXPECT_EQ(step.action, Action::RequestArena);
                EXPECT_EQ(step.arena_step, -1);
            } else {
                EXPECT_EQ(step.action, Action::StartMatch);
            }
        }
    }
    EXPECT_FALSE(state.browsing());
    // Checks add up across arenas and are not reset by a move: 6 times 60.
    EXPECT_EQ(state.checks, 360u);
}

TEST(ArenaResidency, TheMatchPhaseSamplesEverySixtyPassesAtOneTwentyAndThenStops) {
    ArenaResidencyAcceptance state;
    state.scenario = 1;
    // One past the last browsing index, 5, which puts the state straight into the match phase.
    state.index = 6;
    // Samples fall on multiples of 60 of the total count, not of the match's own count. Starting
    // at 30 puts the first one after 30 passes and tells the two apart.
    state.checks = 30;  // from browsing
    // Playing with nothing pending, but just 2 of the 4 expected are visible, so the settled count
    // stays at 0. The next observation differs in that number alone.
    const ArenaPlayObservation waiting{true, true, 4, 2, 0, 10, 20};
    const ArenaPlayObservation good{true, true, 4, 4, 0, 10, 20};
    std::vector<std::string> lines;
    for (int i = 0; i < 30; ++i) {
        const auto step = state.observe_match(waiting);
        lines.insert(lines.end(), step.lines.begin(), step.lines.end());
    }
    ASSERT_EQ(lines.size(), 1u);  // at check 60
    EXPECT_EQ(lines[0],
              R"([arena-play] sample {"cpuBytes":10,"expected":4,"gpuBytes":20,"pending":0,)"
              R"("playing":true,"settled":0,"visible":2})");
    lines.clear();
    std::vector<std::string> states;
    // These passes bring the count from 60 to 180. The 120th settled check lands on a sampling
    // point, so one call gives both the last sample and the pass, in that order.
    for (int i = 0; i < 120; ++i) {
        const auto step = state.observe_match(good);
        ASSERT_FALSE(step.error);
        lines.insert(lines.end(), step.lines.begin(), step.lines.end());
        states.insert(states.end(), step.states.begin(), step.states.end());
    }
    // Samples at checks 120 and 180 (the 120th settled check), then the passed line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[1].ends_with(R"("settled":120,"visible":4})")) << lines[1];
    EXPECT_EQ(lines[2], "[arena-play] passed arena=shattered-crown");
    EXPECT_EQ(states, (std::vector<std::string>{
                          "[scenario-state] scenario=arena-residency from=match to=passed"}));
    // The run goes on: 6000 more frames neither count nor fail.
    for (int i = 0; i < 6000; ++i) {
        // 6000 passes are more than the match phase's check limit, so a counter that kept running
        // after the pass would end in an error here.
        const auto step = state.observe_match(good);
        ASSERT_FALSE(step.error) << i;
        ASSERT_TRUE(step.lines.empty()) << i;
        ASSERT_TRUE(step.states.empty()) << i;
    }
    // 30 from browsing, 30 waiting and 120 settled; the later passes added nothing.
    EXPECT_EQ(state.checks, 180u);
}

// Starts two checks below the limit. The first empty observation is number 5999 and is tolerated;
// the second is number 6000 and returns 84.
TEST(ArenaResidency, TheMatchPhaseFailsPastFiveThousandNineHundredNinetyNineChecks) {
    ArenaResidencyAcceptance state;
    state.scenario = 1;
    state.index = 6;
    state.checks = 5998;
    EXPECT_FALSE(state.observe_match({}).error);
    EXPECT_EQ(state.observe_match({}).error, 84u);
}

}  // namespace

}  // namespace arena_residency_test
