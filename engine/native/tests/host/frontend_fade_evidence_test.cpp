// The front end's fade evidence over scripted presented frames: the phase path from opaque through
// black back to restored, each failed check with its reason, the final states, and the scenario
// switch.
#include "drav_native/host/frontend_fade_evidence.h"

#include "host_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace drav_native {
namespace frontend_fade_evidence_test {

namespace {

using drav_native_test::ScopedEnv;

// Feeds scripted frames to a fade record and checks the lines it prints, the state it ends in and
// the values it remembers. Most tests take a record from enabled_record, build frames by hand or
// with fade, and pass both to observe, which returns the captured output. The record carries state
// from one observe call to the next, so a second call on the same record shows whether a final
// state really ignores later frames.
struct Observation {
    std::uint64_t generation;
    float bridge;
    float uniform;
    std::size_t instances;
};

// Observes the frames (numbered from 1) and answers the standard output.
std::string observe(FrontendFadeEvidence& record, const std::vector<Observation>& frames) {
    // Capture has to begin before the first frame is observed. GoogleTest allows one stdout
    // capture at a time, so each one must be closed by GetCapturedStdout before the next begins.
    testing::internal::CaptureStdout();
    // Numbering restarts at 1 on each call, even when the record has already seen frames.
    std::uint64_t frame = 0;
    for (const Observation& o : frames)
        frontendFadeEvidenceObservePresentedFrame(&record, ++frame, o.generation, o.bridge,
                                                  o.uniform, o.instances);
    return testing::internal::GetCapturedStdout();
}

FrontendFadeEvidence enabled_record() {
    // Must be set before the initialise call below, which decides from it whether the record is
    // enabled.
    ScopedEnv scenario("DRAV_FRONTEND_SCENARIO", "map-switch-v1");
    FrontendFadeEvidence record{};
    frontendFadeEvidenceInitialize(&record);
    // EXPECT is used because the ASSERT macros need a function returning void.
    EXPECT_EQ(record.enabled, 1U);
    EXPECT_EQ(record.state, kFadeWaitingForOpaque);
    return record;
}

// Gives both opacities the same value, advances the generation from 10 and keeps four instances,
// so only the opacity curve varies. For example, {1.0F, 0.8F} becomes {10, 1.0, 1.0, 4} and {11,
// 0.8, 0.8, 4}.
std::vector<Observation> fade(std::vector<float> opacities) {
    std::vector<Observation> frames;
    std::uint64_t generation = 10;
    for (const float o : opacities)
        frames.push_back({generation++, o, o, 4});
    return frames;
}

TEST(FrontendFadeEvidence, TheFadePassesThroughEveryPhaseInOrder) {
    FrontendFadeEvidence record = enabled_record();
    // The 0.3 frame prints nothing because fade-out was already reported at 0.8. It still counts,
    // so black appears as frame 4, generation 13, observedFrames=4.
    const std::string out = observe(record, fade({1.0F, 0.8F, 0.3F, 0.0F, 0.5F, 1.0F}));
    EXPECT_EQ(out,
              "[frontend-render-fade] phase=opaque frame=1 generation=10 bridgeOpacity=1.000000 "
              "uboOpacity=1.000000 submittedInstances=4 observedFrames=1\n"
              "[frontend-render-fade] phase=fade-out frame=2 generation=11 bridgeOpacity=0.800000 "
              "uboOpacity=0.800000 submittedInstances=4 observedFrames=2\n"
              "[frontend-render-fade] phase=black frame=4 generation=13 bridgeOpacity=0.000000 "
              "uboOpacity=0.000000 submittedInstances=4 observedFrames=4\n"
              "[frontend-render-fade] phase=fade-in frame=5 generation=14 bridgeOpacity=0.500000 "
              "uboOpacity=0.500000 submittedInstances=4 observedFrames=5\n"
              "[frontend-render-fade] phase=restored frame=6 generation=15 bridgeOpacity=1.000000 "
              "uboOpacity=1.000000 submittedInstances=4 observedFrames=6\n"
              "[frontend-render-fade] passed phases=5 frame=6 generation=15 observedFrames=6\n");
    EXPECT_EQ(record.state, kFadePassed);
    // Passed is final: nothing more is observed or printed.
    EXPECT_EQ(observe(record, {{99, 0.5F, 0.7F, 0}}), "");
    // The extra frame has unequal opacities and no instances, yet it neither raises the count nor
    // turns the pass into a failure.
    EXPECT_EQ(record.observed_frames, 6U);
    EXPECT_EQ(record.state, kFadePassed);
}

TEST(FrontendFadeEvidence, EachFailedCheckNamesItsReasonAndStops) {
    struct Case {
        const char* reason;
        // Sent as the second frame, after a good one with generation 10. So 11 advances, 10
        // repeats and 9 goes backwards.
        Observation bad;
        const char* printed;  // bridge and uniform as printed
    };
    // Some rows break more than one rule, which fixes the order of the checks: an infinite uniform
    // is also out of range and unequal to the bridge, but must be reported as non-finite. The
    // mismatch row differs by only about 0.0000011.
    const Case cases[] = {
        {"non-finite-opacity", {11, NAN, 1.0F, 4}, "bridgeOpacity=nan uboOpacity=1.000000"},
        {"non-finite-opacity", {11, 1.0F, INFINITY, 4}, "bridgeOpacity=1.000000 uboOpacity=inf"},
        {"opacity-out-of-range", {11, 1.5F, 1.5F, 4}, "bridgeOpacity=1.500000 uboOpacity=1.500000"},
        {"opacity-out-of-range",
         {11, -0.25F, -0.25F, 4},
         "bridgeOpacity=-0.250000 uboOpacity=-0.250000"},
        {"bridge-ubo-mismatch",
         {11, 0.5F, 0.5000011F, 4},
         "bridgeOpacity=0.500000 uboOpacity=0.500001"},
        {"no-basic-instances", {11, 1.0F, 1.0F, 0}, "bridgeOpacity=1.000000 uboOpacity=1.000000"},
        {"snapshot-generation-not-increasing",
         {10, 1.0F, 1.0F, 4},
         "bridgeOpacity=1.000000 uboOpacity=1.000000"},
        {"snapshot-generation-not-increasing",
         {9, 1.0F, 1.0F, 4},
         "bridgeOpacity=1.000000 uboOpacity=1.000000"},
    };
    for (const Case& c : cases) {
        // A failed record stays failed, so each case needs a fresh one.
        FrontendFadeEvidence record = enabled_record();
        const std::string out = observe(record, {{10, 1.0F, 1.0F, 4}, c.bad});
        const std::string failed = std::string("[frontend-render-fade] failed reason=") + c.reason +
                                   " frame=2 generation=" + std::to_string(c.bad.generation) + " " +
                                   c.printed +
                                   " submittedInstances=" + std::to_string(c.bad.instances) + "\n";
        // Searches instead of comparing the whole output, because the good first frame is opaque
        // and prints its own phase line.
        EXPECT_NE(out.find(failed), std::string::npos) << c.reason << "\n" << out;
        EXPECT_EQ(record.state, kFadeFailed) << c.reason;
        // Failed is final.
        EXPECT_EQ(observe(record, fade({0.8F, 0.0F})), "") << c.reason;
        // The failing frame is itself counted, giving 2; the two sent afterwards are not.
        EXPECT_EQ(record.observed_frames, 2U) << c.reason;
    }
    // Agreeing frames below opaque print nothing while the evidence waits.
    FrontendFadeEvidence record = enabled_record();
    EXPECT_EQ(observe(record, {{10, 0.5F, 0.5F, 4}, {11, 0.25F, 0.25F, 4}}), "");
    EXPECT_EQ(record.state, kFadeWaitingForOpaque);
}

TEST(FrontendFadeEvidence, AFadeThatStopsShortOfBlackNeverPasses) {
    FrontendFadeEvidence record = enabled_record();
    // The lowest opacity, 0.05, does not count as black, so the climb back to 1.0 leaves the
    // record fading out.
    const std::string out = observe(record, fade({1.0F, 0.5F, 0.05F, 0.05F, 0.5F, 1.0F}));
    EXPECT_NE(out.find("phase=fade-out"), std::string::npos);
    EXPECT_EQ(out.find("phase=black"), std::string::npos);
    EXPECT_EQ(out.find("passed"), std::string::npos);
    EXPECT_EQ(record.state, kFadeFadingOut);
    // Frames that do not advance still move the remembered opacity and generation.
    EXPECT_FLOAT_EQ(record.previous_uniform_opacity, 1.0F);
    // Six frames starting at generation 10 end at 15.
    EXPECT_EQ(record.last_generation, 15U);
}

TEST(FrontendFadeEvidence, TheFadeWaitsForOpaqueAndIgnoresARiseBeforeBlack) {
    FrontendFadeEvidence record = enabled_record();
    // Not opaque yet: a dip means nothing; a rise while fading out is not a fade-in.
    const std::string out = observe(record, fade({0.5F, 0.3F, 1.0F, 0.6F, 0.8F, 0.0F}));
    // Covers frame 5, where opacity rises from 0.6 to 0.8 before black has been reached.
    EXPECT_EQ(out.find("phase=fade-in"), std::string::npos);
    EXPECT_NE(out.find("phase=opaque frame=3"), std::string::npos);
    EXPECT_NE(out.find("phase=fade-out frame=4"), std::string::npos);
    EXPECT_NE(out.find("phase=black frame=6"), std::string::npos);
    EXPECT_EQ(record.state, kFadeBlack);
}

TEST(FrontendFadeEvidence, OnlyTheMapSwitchScenarioEnablesIt) {
    // The scenario must match exactly: another version suffix, different case or a trailing space
    // leaves the record disabled.
    for (const char* value : {"", "map-switch-v2", "MAP-SWITCH-V1", "map-switch-v1 "}) {
        ScopedEnv scenario("DRAV_FRONTEND_SCENARIO", value);
        FrontendFadeEvidence record{};
        // Planted so that the state check below does not simply read back the zeroed record.
        record.state = 5;
        frontendFadeEvidenceInitialize(&record);
        EXPECT_EQ(record.enabled, 0U) << value;
        EXPECT_EQ(record.state, kFadeDisabled) << value;
        // This curve would run through the phases on an enabled record. Here it prints nothing,
        // and the frames are not even counted.
        EXPECT_EQ(observe(record, fade({1.0F, 0.5F, 0.0F, 0.5F, 1.0F})), "") << value;
        EXPECT_EQ(record.observed_frames, 0U) << value;
    }
    ScopedEnv unset("DRAV_FRONTEND_SCENARIO", std::nullopt);
    FrontendFadeEvidence record{};
    frontendFadeEvidenceInitialize(&record);
    EXPECT_EQ(record.enabled, 0U);
    // A null record must be tolerated; the test passes if this call returns.
    frontendFadeEvidenceObservePresentedFrame(nullptr, 1, 1, 1.0F, 1.0F, 1);
}

}  // namespace
}  // namespace frontend_fade_evidence_test
}  // namespace drav_native
