// The doppler voices: pitch from the radial speed, gain from speed and distance, announcements
// with their cooldown, teleport suppression and the diagnostic lines.

#include "drav_game_product/doppler_audio.h"

#include <gtest/gtest.h>

#include <string>

namespace doppler_audio_test {

namespace {

namespace doppler = drav_game_product::doppler_audio;
using doppler::kPlasmaVoice;
using doppler::kShipVoice;

// Drives one voice frame by frame. State, counters and printed masks live on between steps, while
// the input is built anew each time, so a test passes just what differs from a plain 0.05 s live
// frame at level 100. An empty target stands for a frame in which no object is reported.
struct Voice {
    doppler::VoiceState state;
    doppler::VoiceCounters counters;
    doppler::PrintedPhases printed;
    const doppler::VoiceProfile* profile = &kPlasmaVoice;

    void step(std::optional<doppler::VoiceTarget> target, float dt = 0.05f,
              bool diagnostics = false, bool replay = false, std::uint8_t level = 100) {
        doppler::VoiceInput input;
        input.target = target;
        input.frame_seconds = dt;
        input.diagnostics = diagnostics;
        input.replay = replay;
        input.level = level;
        doppler::update_voice(state, input, *profile, counters, printed);
    }
};

// Places the object on the z axis of a listener at the origin. For a positive z the radial speed
// is then simply vz: negative approaches, positive recedes.
doppler::VoiceTarget along_z(std::uint64_t id, float z, float vz) {
    return {id, {0.0f, 0.0f, z}, {0.0f, 0.0f, vz}};
}

TEST(DopplerVoice, PitchAndGainRows) {
    struct Row {
        std::string_view name;
        const doppler::VoiceProfile* profile;
        doppler::VoiceTarget target;
        std::uint8_t level;
        float pitch;
        float gain;
        bool audible;
    };
    // A worked row, half shift: 210 of 420 gives pitch 1 + 0.24 x 0.5 = 1.12. The gain's speed
    // part is 0.35 + 0.65 x 90 / 320, about 0.533, and with the peak of 0.44 and the distance
    // factor of 0.5 at 72 the result is about 0.117. At speed 100 pitch and gain are still
    // computed, but the voice doesn't count as audible.
    const Row rows[] = {
        {"at the listener", &kPlasmaVoice, along_z(1, 0.005f, -500.0f), 100, 1.0f, 0.0f, false},
        {"approaching at full shift", &kPlasmaVoice, along_z(1, 72.0f, -500.0f), 100, 1.24f, 0.22f,
         true},
        {"receding at full shift", &kPlasmaVoice, along_z(1, 72.0f, 500.0f), 100, 0.78f, 0.22f,
         true},
        {"approaching at half shift", &kPlasmaVoice, along_z(1, 72.0f, -210.0f), 100, 1.12f,
         0.44f * (0.35f + 0.65f * (90.0f / 320.0f)) * 0.5f, true},
        {"half level", &kPlasmaVoice, along_z(1, 72.0f, -500.0f), 50, 1.24f, 0.11f, true},
        {"level above 100 counts as 100", &kPlasmaVoice, along_z(1, 72.0f, -500.0f), 200, 1.24f,
         0.22f, true},
        {"below the speed floor", &kPlasmaVoice, along_z(1, 72.0f, -100.0f), 100,
         1.0f + 0.24f * (100.0f / 420.0f), 0.35f * 0.44f * 0.5f, false},
        {"beyond the audible distance", &kPlasmaVoice, along_z(1, 97.0f, -500.0f), 100, 1.24f, 0.0f,
         false},
        {"ship approaching", &kShipVoice, along_z(1, 126.0f, -300.0f), 100, 0.94f, 0.24f, true},
        {"ship receding", &kShipVoice, along_z(1, 126.0f, 300.0f), 100, 0.58f, 0.24f, true},
    };
    for (const auto& row : rows) {
        // A fresh voice for every row: a position or cooldown left from the row before could
        // suppress the voice or hold back its announcement.
        Voice v;
        v.profile = row.profile;
        v.step(row.target, 0.05f, false, false, row.level);
        EXPECT_NEAR(v.state.pitch, row.pitch, 1e-6f) << row.name;
        EXPECT_NEAR(v.state.gain, row.gain, 1e-6f) << row.name;
        // An audible voice is announced whichever way it moves.
        EXPECT_EQ(v.state.announced, row.audible) << row.name;
        EXPECT_EQ(v.counters.audible_updates, row.audible ? 1u : 0u) << row.name;
        EXPECT_EQ(v.state.position, row.target.position) << row.name;
    }
}

// The gap without an object ends the first approach, and the second uses another id. What holds
// back its announcement is therefore the cooldown, not the object being already known or a jump in
// its position.
TEST(DopplerVoice, TwoApproachesWithinTheCooldownAnnounceOnceUntilItRunsOut) {
    Voice v;
    v.step(along_z(1, 72.0f, -500.0f));
    ASSERT_TRUE(v.state.announced);
    EXPECT_EQ(v.state.announcements, 1u);
    EXPECT_FLOAT_EQ(v.state.cooldown, 0.4f);
    v.step(std::nullopt);
    EXPECT_FALSE(v.state.announced);
    EXPECT_EQ(v.state.identity, 0u);
    int frames = 0;
    // The bound of 20 frames, 1 s in all, ends the loop if the second announcement never comes.
    while (!v.state.announced && frames < 20) {
        // Read before the step, this shows that the voice is announced in the very frame in which
        // the cooldown runs out, not one frame later.
        EXPECT_GT(v.state.cooldown, 0.0f);
        v.step(along_z(2, 72.0f, -500.0f));
        ++frames;
    }
    // The second announcement comes once 0.4 s of 0.05 s frames have passed since the first.
    EXPECT_NEAR((frames + 1) * 0.05, 0.4, 0.051);
    EXPECT_EQ(v.state.announcements, 2u);
    EXPECT_EQ(v.counters.announcements, 2u);
    // The wait doesn't mute the voice: each frame of the second approach counts as audible, and
    // the step without an object adds nothing.
    EXPECT_EQ(v.counters.audible_updates, static_cast<std::uint64_t>(1 + frames));
}

TEST(DopplerVoice, ATeleportSilencesTheVoiceUntilNoObjectIsReported) {
    struct Row {
        std::string_view name;
        float next_z;
        float dt;
        bool suppressed;
    };
    // The object moves at 500, so a 0.05 s frame allows 25 + 18 = 43 units: a move of 42 passes
    // and one of 44 is a teleport. With the frame time capped at 0.1 s the allowance is 50 + 18 =
    // 68, and the move is 67. A frame time of 0 suppresses even an object that hasn't moved.
    const Row rows[] = {
        {"within speed x dt + 18", 72.0f - 25.0f - 17.0f, 0.05f, false},
        {"beyond speed x dt + 18", 72.0f - 25.0f - 19.0f, 0.05f, true},
        {"long frames count as 0.1 s", 72.0f - 50.0f - 17.0f, 0.5f, false},
        {"a frame time of 0", 72.0f, 0.0f, true},
    };
    for (const auto& row : rows) {
        Voice v;
        v.step(along_z(1, 72.0f, -500.0f));
        ASSERT_TRUE(v.state.announced);
        v.step(along_z(1, row.next_z, -500.0f), row.dt);
        EXPECT_EQ(v.state.suppressed, row.suppressed) << row.name;
        EXPECT_EQ(v.state.announced, !row.suppressed) << row.name;
        if (!row.suppressed) continue;
        // Twelve frames make 0.6 s, longer than the 0.4 s cooldown, so the continued silence comes
        // from the suppression alone. The object stands still meanwhile, which shows that steady
        // reports don't lift it.
        for (int k = 0; k < 12; ++k)
            v.step(along_z(1, row.next_z, -500.0f));
        EXPECT_FALSE(v.state.announced) << row.name;
        EXPECT_EQ(v.state.announcements, 1u) << row.name;
        // One frame without an object lifts the suppression and forgets the old position, so the
        // return to 72 isn't taken for another jump.
        v.step(std::nullopt);
        v.step(along_z(1, 72.0f, -500.0f));
        EXPECT_TRUE(v.state.announced) << row.name;
        EXPECT_EQ(v.state.announcements, 2u) << row.name;
    }
}

// Remote and replay lines are tracked in separate masks, so a phase already printed in one mode
// prints again in the other. The positions stay fixed and only the velocity changes sign, so no
// step looks like a teleport.
TEST(DopplerVoice, EachKindAndPhasePrintsOncePerMode) {
    // The voices share one pair of masks, as the cue director keeps it.
    doppler::PrintedPhases printed;
    doppler::VoiceState plasma;
    doppler::VoiceState ship;
    doppler::VoiceCounters counters;
    const auto step = [&](doppler::VoiceState& state, const doppler::VoiceProfile& profile,
                          doppler::VoiceTarget target, bool diagnostics, bool replay) {
        doppler::VoiceInput input;
        input.target = target;
        input.frame_seconds = 0.05f;
        input.diagnostics = diagnostics;
        input.replay = replay;
        input.level = 100;
        doppler::update_voice(state, input, profile, counters, printed);
    };
    testing::internal::CaptureStdout();
    for (int k = 0; k < 3; ++k) {
        step(plasma, kPlasmaVoice, along_z(7, 72.0f, -500.0f), true, false);
        step(ship, kShipVoice, along_z(9, 126.0f, -300.0f), true, false);
    }
    step(plasma, kPlasmaVoice, along_z(7, 72.0f, -500.0f), true, true);
    step(plasma, kPlasmaVoice, along_z(7, 72.0f, -500.0f), true, true);
    // This turn to receding comes five plasma steps, 0.25 s, after the first one, and its line is
    // expected although that is shorter than the 0.4 s cooldown.
    step(plasma, kPlasmaVoice, along_z(7, 72.0f, 500.0f), true, true);
    // Without diagnostics nothing prints.
    doppler::VoiceState quiet;
    // Masks of its own let the check at the end show that a frame without diagnostics marks
    // nothing as printed. A receding plasma voice hasn't been printed in remote mode before, so
    // the missing line is due to the diagnostics flag and not to a bit already set.
    doppler::PrintedPhases quiet_printed;
    doppler::VoiceInput input;
    input.target = along_z(3, 72.0f, 500.0f);
    input.frame_seconds = 0.05f;
    input.level = 100;
    doppler::update_voice(quiet, input, kPlasmaVoice, counters, quiet_printed);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "[doppler-acceptance] mode=remote kind=plasma phase=approach pitch=1.24 gain=0.22 "
              "radial=-500 source=7\n"
              "[doppler-acceptance] mode=remote kind=ship phase=approach pitch=0.94 gain=0.24 "
              "radial=-300 source=9\n"
              "[doppler-acceptance] mode=replay kind=plasma phase=approach pitch=1.24 gain=0.22 "
              "radial=-500 source=7\n"
              "[doppler-acceptance] mode=replay kind=plasma phase=recede pitch=0.78 gain=0.22 "
              "radial=500 source=7\n");
    // Bit 1 is plasma approaching, 2 plasma receding and 4 ship approaching. Remote mode saw the
    // first and the last, replay mode both plasma phases.
    EXPECT_EQ(printed.remote, 1u | 4u);
    EXPECT_EQ(printed.replay, 1u | 2u);
    EXPECT_EQ(quiet_printed.remote, 0u);
}

}  // namespace

}  // namespace doppler_audio_test
