// The sector residency window check over scripted evidence: the distances of the phases, the
// readiness, the window choice, the budgets and limits, and a whole healthy run.

#include "drav_scenarios/sector_residency.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sector_residency_test {

namespace {

using drav_game_product::SectorResidencyAcceptance;
using namespace drav_game_product::acceptance;

// A frame that counts as ready: admitted, with the counters not set here left at their defaults.
// The tests spoil one field at a time from this base, and the healthy run raises resident and
// uploaded_bytes above these values in phase 1.
SectorWindowEvidence clean() {
    SectorWindowEvidence e;
    e.admitted = true;
    e.resident = 10;
    e.uploaded_bytes = 1000;
    return e;
}

// Drives one check with a fresh generation and the placed camera.
struct Driver {
    SectorResidencyAcceptance state;
    // The generation last handed to the check. Tests that call state.report directly do not
    // advance it, so they add 1 themselves for a fresh frame or pass it as it is for a stale one.
    std::uint64_t generation = 0;
    std::vector<std::string> lines;
    std::vector<std::string> states;

    // The camera is placed before the first check. A state without a placement lets a frame
    // through without an error, as the idle case further down shows.
    Driver() {
        state.placed_camera = SectorResidencyAcceptance::viewer_camera({0, 0, 4, 4}, 16, 50);
    }

    // Raises the generation first, so the first check has generation 1 and no two checks share
    // one. An empty result means the frame passed; lines and states pile up over the calls, so a
    // test can read back the whole run.
    std::optional<std::uint32_t> check(const SectorWindowEvidence& e, std::uint64_t selected = 0,
                                       std::uint64_t published = 0) {
        const auto report =
            state.report({++generation, state.placed_camera, false}, e, selected, published);
        lines.insert(lines.end(), report.lines.begin(), report.lines.end());
        states.insert(states.end(), report.states.begin(), report.states.end());
        return report.error;
    }
};

TEST(SectorResidency, DistancesFollowThePhasesInBinary32) {
    // The arguments are the frame count within the phase and the phase. Phase 2 runs from 42 to 34
    // over 180 frames, so frame 90 gives 42 - 8 * 0.5 = 38; phase 4 runs from 34 to 50, so frame
    // 45 gives 34 + 16 * 0.25 = 38.
    EXPECT_EQ(SectorResidencyAcceptance::distance(0, 0), 50.0f);
    EXPECT_EQ(SectorResidencyAcceptance::distance(77, 1), 42.0f);
    EXPECT_EQ(SectorResidencyAcceptance::distance(0, 2), 42.0f);
    EXPECT_EQ(SectorResidencyAcceptance::distance(90, 2), 38.0f);
    EXPECT_EQ(SectorResidencyAcceptance::distance(180, 2), 34.0f);
    EXPECT_EQ(SectorResidencyAcceptance::distance(500, 2), 34.0f);  // capped at 180 frames
    EXPECT_EQ(SectorResidencyAcceptance::distance(45, 4), 38.0f);
    EXPECT_EQ(SectorResidencyAcceptance::distance(180, 4), 50.0f);
    // Compared exactly, so the order matters: the fraction is divided out first, then scaled and
    // added. Another order may round to a different last bit.
    EXPECT_EQ(SectorResidencyAcceptance::distance(1, 2), (1.0f / 180.0f) * -8.0f + 42.0f);
    EXPECT_EQ(SectorResidencyAcceptance::distance(0, 6), 50.0f);
}

TEST(SectorResidency, TheWindowWithTheSmallestCornerIsWatchedAndTheEarlierOnATie) {
    using W = std::optional<SectorWindowRect>;
    const std::vector<W> windows{std::nullopt, SectorWindowRect{4, 9, 8, 12},
                                 SectorWindowRect{4, 2, 8, 6}, SectorWindowRect{4, 2, 9, 9},
                                 SectorWindowRect{6, 0, 8, 4}};
    // Corners compare by the first coordinate, then the second: (4, 2) beats (4, 9) and also (6,
    // 0). Entries 2 and 3 share that corner and the earlier wins. The result indexes the whole
    // list, with the empty entry counted.
    EXPECT_EQ(SectorResidencyAcceptance::choose_window(windows), 2u);
    EXPECT_FALSE(SectorResidencyAcceptance::choose_window(std::vector<W>{std::nullopt}));
}

TEST(SectorResidency, TheViewerLooksEastAlongTheWindowsMiddle) {
    const auto camera = SectorResidencyAcceptance::viewer_camera({4, 2, 8, 7}, 32, 50.0f);
    // The eye's x is 4 * 32 - 50 * 32 = -1472, and z is the middle of 2 and 7 times 32, 4.5 * 32 =
    // 144; cutting the half off would give 128.
    EXPECT_EQ(camera.eye, (drav_presentation::Vec3{-1472.0f, 96.0f, 144.0f}));
    EXPECT_EQ(camera.target, (drav_presentation::Vec3{384.0f, 16.0f, 144.0f}));
    EXPECT_EQ(camera.vertical_fov_degrees, 55.0f);
    EXPECT_EQ(camera.far_clip, 20000.0f);
    EXPECT_TRUE(camera.is_valid());
}

TEST(SectorResidency, SuppressionSelectsNothing) {
    const std::vector<std::uint8_t> selection{1, 0, 3, 2, 0xFF};
    // Three matches the entries with the lowest bit set: 1, 3 and 0xFF. The entry 2 is not zero
    // and still does not count.
    EXPECT_EQ(SectorResidencyAcceptance::selected_count(selection, false), 3u);
    EXPECT_EQ(SectorResidencyAcceptance::selected_count(selection, true), 0u);
}

TEST(SectorResidency, AHealthyRunPassesThroughAllPhases) {
    Driver d;
    SectorWindowEvidence e = clean();
    std::size_t approach_samples = 0;
    std::vector<std::string> approach_distances;
    // Ends the loop if a phase is never left; the phase check after the loop then fails instead of
    // the test hanging.
    int guard = 0;
    while (d.state.phase < 6 && ++guard < 2000) {
        std::uint64_t selected = 0;
        std::uint64_t published = 0;
        // Raises the evidence over its earlier values while the window is still out of view. As e
        // lives outside the loop, the higher values stay for the later phases.
        if (d.state.phase == 1) {
            e.resident = 11;
            e.uploaded_bytes = 2000;
        }
        // Selected and published are non-zero in this phase alone and start at zero again on each
        // pass, which the closing line reports as publishedModules and retreatCleared.
        if (d.state.phase == 3) {
            selected = 2;
            published = 5;
        }
        // Both are read before the check, because the check may itself move to the next phase and
        // the last approach sample would otherwise be missed.
        const std::uint8_t phase = d.state.phase;
        const std::size_t before = d.lines.size();
        ASSERT_FALSE(d.check(e, selected, published)) << int{phase};
        if (phase == 2) {
            ++approach_samples;
            // The first line this check added is its sample. The cut runs from the space before
            // distance up to the next space, so the kept text starts with a space.
            const std::string& sample = d.lines[before];
            const auto at = sample.find(" distance=");
            approach_distances.push_back(sample.substr(at, sample.find(' ', at + 1) - at));
        }
    }
    EXPECT_EQ(d.state.phase, 6);
    EXPECT_EQ(d.state.checks, 562u);
    // Frames 0 to 180 are both included, which makes 181 samples going from 42 down to 34.
    EXPECT_EQ(approach_samples, 181u);
    EXPECT_EQ(approach_distances.front(), " distance=42");
    EXPECT_EQ(approach_distances.back(), " distance=34");
    EXPECT_EQ(d.lines.back(),
              "[sector-window] passed offscreenUpload=true publishedModules=true "
              "retreatCleared=true");
    std::size_t captures = 0;
    for (const auto& line : d.lines)
        captures += line.starts_with("[sector-window] capture phase=") ? 1 : 0;
    EXPECT_EQ(captures, 4u);
    // Every phase is left through one state line naming the phase left and the phase entered.
    const std::string prefix = "[scenario-state] scenario=sector-window ";
    EXPECT_EQ(d.states,
              (std::vector<std::string>{
                  prefix + "from=far to=prefetch", prefix + "from=prefetch to=approach",
                  prefix + "from=approach to=visible", prefix + "from=visible to=retreat",
                  prefix + "from=retreat to=retreated", prefix + "from=retreated to=passed"}));
    // After the pass nothing more is checked.
    const auto after = d.state.report({d.generation + 1, d.state.placed_camera, false}, e, 0, 0);
    EXPECT_TRUE(after.lines.empty());
    EXPECT_TRUE(after.states.empty());
}

TEST(SectorResidency, TheFirstSampleAndCaptureLinesReadInFull) {
    Driver d;
    SectorWindowEvidence e = clean();
    e.issued = 3;
    e.cancelled = 1;
    e.cpu_bytes = 4096;
    e.gpu_bytes = 8192;
    // Twenty ready frames fill the validation count; the twentieth writes its sample and then the
    // capture line, which is why that one comes last.
    for (int i = 0; i < 20; ++i)
        ASSERT_FALSE(d.check(e));
    EXPECT_EQ(d.lines.front(),
              "[sector-window] sample phase=far generation=1 distance=50 selected=0 published=0 "
              "admitted=true active=0 issued=3 resident=10 failed=0 cancelled=1 pending=0 "
              "cpuBytes=4096 gpuBytes=8192 uploadedBytes=1000");
    EXPECT_EQ(d.lines.back(), "[sector-window] capture phase=far generation=20 validatedFrames=20");
}

TEST(SectorResidency, AnUnreadyFrameRestartsTheCountBeforeTwentyAndFailsAfter) {
    Driver d;
    SectorWindowEvidence busy = clean();
    busy.pending = 1;
    // One short of the twenty, so the busy frame sets the count back to 0 without an error and
    // twenty new ready frames are needed. Once the count stands at twenty, the same busy frame is
    // error 84.
    for (int i = 0; i < 19; ++i)
        ASSERT_FALSE(d.check(clean()));
    ASSERT_FALSE(d.check(busy));
    EXPECT_EQ(d.state.validated_frames, 0u);
    for (int i = 0; i < 20; ++i)
        ASSERT_FALSE(d.check(clean()));
    EXPECT_EQ(d.state.validated_frames, 20u);
    EXPECT_EQ(d.check(busy), 84u);
}

TEST(SectorResidency, BudgetsAndLimitsEndTheRun) {
    struct Row {
        const char* name;
        // A plain function pointer, so the lambdas in the table must not capture.
        void (*change)(SectorWindowEvidence&);
        bool fails;
    };
    // The budgets are inclusive: 536870912 bytes is 512 MiB for the GPU and 805306368 is 768 MiB
    // for the CPU, and one byte more fails.
    const std::vector<Row> rows{
        {"gpu at the budget", [](SectorWindowEvidence& e) { e.gpu_bytes = 536870912; }, false},
        {"gpu one over", [](SectorWindowEvidence& e) { e.gpu_bytes = 536870913; }, true},
        {"cpu at the budget", [](SectorWindowEvidence& e) { e.cpu_bytes = 805306368; }, false},
        {"cpu one over", [](SectorWindowEvidence& e) { e.cpu_bytes = 805306369; }, true},
        {"three active", [](SectorWindowEvidence& e) { e.active = 3; }, true},
        {"a failure", [](SectorWindowEvidence& e) { e.failed = 1; }, true},
        {"the sixth counter", [](SectorWindowEvidence& e) { e.sixth_counter = 1; }, true},
    };
    for (const Row& r : rows) {
        // A new driver for each row, so a failed check cannot carry over into the next one.
        Driver d;
        SectorWindowEvidence e = clean();
        r.change(e);
        EXPECT_EQ(d.check(e).has_value(), r.fails) << r.name;
    }
}

TEST(SectorResidency, StaleFramesAndOtherCamerasFail) {
    Driver d;
    ASSERT_FALSE(d.check(clean()));
    // Reuses the generation already checked. The calls after it use a newer one, so that the
    // camera or the flag is what differs from a good frame.
    auto report = d.state.report({d.generation, d.state.placed_camera, false}, clean(), 0, 0);
    EXPECT_EQ(report.error, 84u);
    auto other = *d.state.placed_camera;
    other.far_clip = 19999.0f;
    report = d.state.report({d.generation + 1, other, false}, clean(), 0, 0);
    EXPECT_EQ(report.error, 84u);
    report = d.state.report({d.generation + 1, std::nullopt, false}, clean(), 0, 0);
    EXPECT_EQ(report.error, 84u);
    report = d.state.report({d.generation + 1, d.state.placed_camera, true}, clean(), 0, 0);
    EXPECT_EQ(report.error, 84u);
    // Nothing before the first placement.
    SectorResidencyAcceptance idle;
    EXPECT_FALSE(idle.report({5, std::nullopt, false}, clean(), 0, 0).error);
}

TEST(SectorResidency, TheFourThousandAndFirstCheckFails) {
    Driver d;
    d.state.phase = 2;  // a moving phase never fails on readiness
    for (std::uint32_t i = 0; i < 4000; ++i) {
        // Puts the phase back whenever the approach completes, so the run stays in a moving phase
        // until the limit on checks is reached.
        if (d.state.phase == 3) d.state.phase = 2;
        ASSERT_FALSE(d.check(clean())) << i;
    }
    // The loop makes 4000 checks without an error, so the limit itself is still allowed and the
    // next check is refused.
    EXPECT_EQ(d.check(clean()), 84u);
}

}  // namespace

}  // namespace sector_residency_test
