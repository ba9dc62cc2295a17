// The client half of the combat-feel run over scripted evidence: the baseline's timing and
// cannon pitch, the shield readiness lines, the armour's weight, the recovery bound, the whole
// walk to the passed line and its acknowledgements, and the frames that change nothing.

#include "drav_scenarios/combat_feel.h"
#include "recording_log.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace combat_feel_test {

namespace {

using namespace drav_game_product::acceptance;
using Stage = CombatFeelClientStage;

// The pitch of 3.5 degrees is the value the baseline capture accepts; 3.44 is refused further
// down. Counters, pulses and camera fields keep their defaults, so a test starts from this quiet
// ship and sets just the fields its case needs.
CombatFeelEvidence healthy() {
    CombatFeelEvidence e;
    e.active = true;
    e.shield = 100.0f;
    e.armor = 100.0f;
    e.cannon_pitch = 3.5f;
    return e;
}

// Puts the evidence into a frame of the running match. Fields not set here, such as the audio and
// cockpit ones, keep their defaults, and the 60-frame acknowledgement below depends on those
// defaults neither failing nor holding the machine.
CombatFeelFrame frame_of(const CombatFeelEvidence& e) {
    CombatFeelFrame f;
    f.match_phase = true;
    f.evidence = e;
    f.arena = "rift-crucible";
    return f;
}

// The state lines' moves, "from>to".
std::vector<std::string> combat_feel_moves(const acceptance_test::RecordingLog& log) {
    // Cuts the two stage names out of a state line: "from=baseline to=await-shield" after the
    // prefix becomes "baseline>await-shield". The offset 4 skips " to=". The prefix check does not
    // stop the loop, so a foreign line is reported and the remaining ones are still read.
    std::vector<std::string> out;
    for (const auto& text : log.states) {
        const std::string prefix = "[scenario-state] scenario=combat-feel from=";
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        const auto to = text.find(" to=");
        out.push_back(text.substr(prefix.size(), to - prefix.size()) + ">" + text.substr(to + 4));
    }
    return out;
}

// Runs frames of `e` until the machine acknowledges, fails or `limit` frames pass; the steps.
std::vector<CombatFeelClientStep> run(acceptance_test::RecordingLog& log, CombatFeelClient& m,
                                      const CombatFeelEvidence& e, int limit) {
    // The size of the result is the number of the frame on which the run ended, so steps[29] is
    // frame 30. Callers pass a limit above the expected end; a run that never ends then shows up
    // as a wrong size.
    std::vector<CombatFeelClientStep> steps;
    for (int i = 0; i < limit; ++i) {
        steps.push_back(m.advance(log, frame_of(e)));
        // Both members are tested for the end of the run. The acknowledgement is an optional, so
        // the first one, whose value is 0, stops the loop like the others.
        if (steps.back().acknowledge || steps.back().failed) break;
    }
    return steps;
}

TEST(CombatFeelClient, TheBaselineIsCapturedAtFrame30AndAcknowledgedAt60) {
    acceptance_test::RecordingLog log;
    CombatFeelClient m;
    const auto steps = run(log, m, healthy(), 100);
    ASSERT_EQ(steps.size(), 60u);
    // Index 29 is frame 30, the capture. The other 59 steps, the acknowledging one included, must
    // carry no line.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i == 29) continue;
        EXPECT_TRUE(steps[i].lines.empty()) << i;
    }
    EXPECT_EQ(steps[29].lines,
              (std::vector<std::string>{"[combat-feel] capture phase=baseline arena=rift-crucible "
                                        "shield=100.0 armor=100.0 cameraImpact=false "
                                        "cannonPitchRequest=0.5 cannonPitchDegrees=3.5"}));
    // Comparing the optional with 0 also fails when it is empty, so this proves that an
    // acknowledgement came and that its kind is 0.
    EXPECT_EQ(steps[59].acknowledge, 0);
    EXPECT_EQ(m.stage, Stage::AwaitShield);
    // The move to the next stage restarts the stage counter, while the total goes on counting; the
    // timeouts use the first and the passed line reports the second.
    EXPECT_EQ(m.stage_frames, 0u);
    EXPECT_EQ(m.total_frames, 60u);
}

TEST(CombatFeelClient, AnOffCannonPitchWaitsAt30AndFailsAt60) {
    acceptance_test::RecordingLog log;
    CombatFeelClient m;
    auto e = healthy();
    // This is 0.06 degrees under the accepted 3.5. A wrong pitch does not fail at frame 30: the
    // machine writes no capture and keeps looking until frame 60, where it gives up with the pitch
    // as the reason.
    e.cannon_pitch = 3.44f;
    const auto steps = run(log, m, e, 100);
    ASSERT_EQ(steps.size(), 60u);
    EXPECT_FALSE(steps[29].failed);
    EXPECT_TRUE(steps[29].lines.empty());
    EXPECT_EQ(steps[59].failure,
              "[combat-feel] failed reason=baseline-cannon-pitch stage=Baseline stageFrames=60 "
              "totalFrames=60");
    // A camera impact at the capture fails at once.
    CombatFeelClient moving;
    // The shaken camera is present from the first frame, yet the run ends at frame 30, because the
    // presentation is judged at the capture. Unlike the pitch it gets no grace until frame 60.
    auto shaken = healthy();
    shaken.camera_active = true;
    const auto early = run(log, moving, shaken, 100);
    ASSERT_EQ(early.size(), 30u);
    EXPECT_EQ(early.back().failure,
              "[combat-feel] failed reason=baseline-presentation stage=Baseline stageFrames=30 "
              "totalFrames=30");
}

TEST(CombatFeelClient, TheCockpitRunHoldsTheFirstAcknowledgementUntilItMovesOn) {
    acceptance_test::RecordingLog log;
    CombatFeelClient m;
    // With the cockpit run armed, the 80 frames go well past frame 60, where a plain run
    // acknowledges. Once the cockpit stage becomes 1, the very next frame acknowledges, so the
    // hold adds no fresh wait.
    auto f = frame_of(healthy());
    f.cockpit_armed = true;
    for (int i = 0; i < 80; ++i)
        EXPECT_FALSE(m.advance(log, f).acknowledge);
    f.cockpit_stage = 1;
    EXPECT_EQ(m.advance(log, f).acknowledge, 0);
}

TEST(CombatFeelClient, FramesWithoutTheShipOrOffTheMatchChangeNothing) {
    acceptance_test::RecordingLog log;
    CombatFeelClient m;
    // This frame carries no evidence at all, which stands for a missing ship. Neither it nor the
    // lobby frame may fail the run or advance a counter, since the timeouts must measure match
    // frames with a ship in them.
    CombatFeelFrame none;
    none.match_phase = true;
    EXPECT_FALSE(m.advance(log, none).failed);
    auto lobby = frame_of(healthy());
    lobby.match_phase = false;
    EXPECT_FALSE(m.advance(log, lobby).failed);
    EXPECT_EQ(m.total_frames, 0u);
    EXPECT_EQ(m.stage_frames, 0u);
    auto mute = frame_of(healthy());
    // Audio that has not begun is a failure in itself, but one without a failure line: the step
    // says failed and leaves the text empty, so a caller must not read the text on the strength of
    // the flag alone.
    mute.audio_begun = false;
    const auto step = m.advance(log, mute);
    EXPECT_TRUE(step.failed);
    EXPECT_FALSE(step.failure);
}

// Evidence of the shield shot, visible.
CombatFeelEvidence shield_hit() {
    // The counters are running totals: one launch, one shield hit and one camera application so
    // far. The camera recovery count stays at its default because the shake is still active in
    // this picture.
    auto e = healthy();
    e.shield_hits = 1;
    e.launches = 1;
    e.shield_pulse = 0.18f;
    e.camera_active = true;
    e.camera_strength = 0.4f;
    e.camera_applications = 1;
    e.active_shield_impacts = 1;
    return e;
}

TEST(CombatFeelClient, ShieldReadinessLinesComeOnlyWhenTheBitsChange) {
    acceptance_test::RecordingLog log;
    CombatFeelClient m;
    // Setting the stage directly skips the 60 baseline frames, so the counters in the expected
    // lines start from 1 here.
    m.stage = Stage::AwaitShield;
    auto e = shield_hit();
    // The pulse is kept while the camera and the impact are taken away, which leaves a single
    // readiness bit set, printed as readiness=1. A cameraStrength of 0.4 and one application do
    // not make up for the inactive camera.
    e.camera_active = false;
    e.active_shield_impacts = 0;
    const auto first = m.advance(log, frame_of(e));
    ASSERT_EQ(first.lines.size(), 1u);
    EXPECT_EQ(first.lines[0],
              "[combat-feel-diagnostic] phase=shield stageFrames=1 readiness=1 shieldPulse=0.18 "
              "cameraActive=false cameraStrength=0.4 cameraApplications=1 activeShieldImpacts=0 "
              "armorAudioCues=0");
    EXPECT_TRUE(m.advance(log, frame_of(e)).lines.empty());
    // Restoring the camera and the impact changes the bits, so a line for that change comes first
    // and the capture line second, both in the same step. The move to the recovery stage happens
    // in that step as well.
    const auto ready = m.advance(log, frame_of(shield_hit()));
    ASSERT_EQ(ready.lines.size(), 2u);
    EXPECT_EQ(ready.lines[1],
              "[combat-feel] capture phase=shield hitLayer=shield shieldPulse=0.18 armorPulse=0 "
              "cameraStrength=0.4 cameraApplications=1 impactPool=weapon-impact-shield "
              "impactActive=1");
    EXPECT_EQ(m.stage, Stage::AwaitShieldRecovery);
}

TEST(CombatFeelClient, AnArmourPulseNoHeavierThanTheShieldsFails) {
    acceptance_test::RecordingLog log;
    CombatFeelClient m;
    m.stage = Stage::AwaitArmor;
    // These are the values shield_hit() carries. The armour shot is judged against them, so they
    // have to be set by hand when the shield stages are skipped.
    m.shield_pulse_peak = 0.18f;
    m.shield_camera_strength = 0.4f;
    auto e = healthy();
    // Totals after the third shot: two shield hits, and two armour hits of which the crossover
    // shot gave the first. The camera strength of 0.6 already beats the shield's 0.4, which leaves
    // the equal pulse as the cause of the failure.
    e.shield_hits = 2;
    e.armor_hits = 2;
    e.armor_pulse = 0.18f;  // equal to the shield peak
    e.active_metal_impacts = 1;
    e.camera_active = true;
    e.camera_strength = 0.6f;
    e.armor_audio_cues = 2;
    const auto step = m.advance(log, frame_of(e));
    EXPECT_EQ(step.failure,
              "[combat-feel] failed reason=armor-weight stage=AwaitArmor stageFrames=1 "
              "totalFrames=1");
    // The failed machine is still in AwaitArmor, as its failure line shows, so a copy can try
    // again from the same peaks. Raising the pulse from 0.18 to 0.24 is enough to pass: the
    // comparison with the shield peak is strict.
    CombatFeelClient heavier = m;
    heavier.stage_frames = 0;
    e.armor_pulse = 0.24f;
    const auto passed = heavier.advance(log, frame_of(e));
    EXPECT_FALSE(passed.failed);
    EXPECT_EQ(heavier.stage, Stage::AwaitArmorRecovery);
}

TEST(CombatFeelClient, RecoveriesThatNeverClearFailAtFrame600) {
    acceptance_test::RecordingLog log;
    for (const auto stage :
         {Stage::AwaitShieldRecovery, Stage::AwaitCrossoverRecovery, Stage::AwaitArmorRecovery}) {
        CombatFeelClient m;
        m.stage = stage;
        auto e = healthy();
        // One small shield pulse blocks all three recoveries, the armour one included. The limit
        // of 700 lies beyond the timeout, so a size of 600 means the machine failed by itself and
        // was not cut off by the loop.
        e.shield_pulse = 0.01f;  // a pulse that never decays
        const auto steps = run(log, m, e, 700);
        ASSERT_EQ(steps.size(), 600u) << debug_name(stage);
        EXPECT_EQ(steps.back().failure, "[combat-feel] failed reason=recovery-timeout stage=" +
                                            std::string(debug_name(stage)) +
                                            " stageFrames=600 totalFrames=600");
    }
}

TEST(CombatFeelClient, TheRecoveriesInstallTheNextShotsVitalityAndAcknowledge) {
    acceptance_test::RecordingLog log;
    struct Row {
        Stage stage;
        std::uint8_t kind;
        Stage next;
        CombatFeelExpectedVitality expected;
    };
    // The expected vitality holds the same amounts twice: as shown on a scale of 100, then as
    // replicated in tenths. So 1.0 goes with 10, 100.0 with 1000 and 14.0 with 140.
    for (const Row& row :
         {Row{Stage::AwaitShieldRecovery, 1, Stage::AwaitCrossover, {1.0f, 100.0f, 10, 1000}},
          Row{Stage::AwaitCrossoverRecovery, 2, Stage::AwaitArmor, {0.0f, 100.0f, 0, 1000}},
          Row{Stage::AwaitArmorRecovery, 3, Stage::AwaitDeath, {0.0f, 14.0f, 0, 140}}}) {
        CombatFeelClient m;
        m.stage = row.stage;
        auto e = healthy();
        // The shield recovery does not look at metal impacts and acknowledges on this first frame;
        // the crossover and armour recoveries wait until the impact is gone and acknowledge on the
        // next one.
        e.active_metal_impacts = 1;  // still alive: waits in the two stages that watch metal
        const auto waiting = m.advance(log, frame_of(e));
        EXPECT_EQ(waiting.acknowledge.has_value(), row.stage == Stage::AwaitShieldRecovery);
        if (waiting.acknowledge) continue;
        e.active_metal_impacts = 0;
        const auto step = m.advance(log, frame_of(e));
        EXPECT_EQ(step.acknowledge, row.kind);
        EXPECT_EQ(step.expected, row.expected);
        EXPECT_EQ(m.stage, row.next);
    }
}

TEST(CombatFeelClient, TheWholeRunEndsOnThePassedLineAndAcknowledgesTheRespawn) {
    acceptance_test::RecordingLog log;
    CombatFeelClient m;
    std::vector<std::uint8_t> acknowledged;
    std::vector<std::string> lines;
    // Fails on a step that fails, and gathers lines and acknowledgement kinds over the whole run.
    // The frame numbers passed to it add up to 60 + 7 + 46 = 113, the count the passed line must
    // show.
    const auto feed = [&](const CombatFeelEvidence& e, int frames) {
        for (int i = 0; i < frames; ++i) {
            const auto step = m.advance(log, frame_of(e));
            ASSERT_FALSE(step.failed) << *step.failure;
            lines.insert(lines.end(), step.lines.begin(), step.lines.end());
            if (step.acknowledge) acknowledged.push_back(*step.acknowledge);
        }
    };
    feed(healthy(), 60);
    feed(shield_hit(), 1);
    // The shield shot has cleared: pulses and impacts are back at their defaults, and the camera
    // has recovered as often as it was applied, once each. The counters stay up, as they are
    // totals.
    auto calm = healthy();
    calm.shield_hits = 1;
    calm.launches = 1;
    calm.camera_applications = 1;
    calm.camera_recoveries = 1;
    feed(calm, 1);
    // The crossover shot meets a shield with 1 point left, so a single launch raises both hit
    // counters. That is why the passed line has 2 shield hits and 3 armour hits over 4 projectile
    // hits: 2 + 3 - 1 = 4.
    auto cross = calm;
    cross.launches = 2;
    cross.shield_hits = 2;
    cross.armor_hits = 1;
    cross.shield_pulse = 0.18f;
    cross.armor_pulse = 0.24f;
    cross.camera_active = true;
    cross.active_shield_impacts = 1;
    cross.active_metal_impacts = 1;
    cross.armor_audio_cues = 1;
    cross.camera_applications = 2;
    feed(cross, 1);
    calm = cross;
    calm.shield_pulse = calm.armor_pulse = 0.0f;
    calm.camera_active = false;
    calm.active_shield_impacts = calm.active_metal_impacts = 0;
    calm.camera_recoveries = 2;
    feed(calm, 1);
    // The third shot finds no shield, so the shield hits stay at 2. Its pulse of 0.24 and camera
    // strength of 0.6 both exceed the 0.18 and 0.4 of the shield shot, as the weight check
    // demands.
    auto armour = calm;
    armour.launches = 3;
    armour.armor_hits = 2;
    armour.armor_pulse = 0.24f;
    armour.camera_strength = 0.6f;
    armour.camera_active = true;
    armour.active_metal_impacts = 1;
    armour.armor_audio_cues = 2;
    armour.camera_applications = 3;
    feed(armour, 1);
    calm = armour;
    calm.armor_pulse = 0.0f;
    calm.camera_active = false;
    calm.active_metal_impacts = 0;
    calm.camera_recoveries = 3;
    feed(calm, 1);
    auto death = calm;
    death.launches = 4;
    death.armor_hits = 3;
    death.deaths = 1;
    death.hero_debris = 3;
    death.kill_camera = true;
    death.debris_present = true;
    death.explosion_cue_attempts = 1;
    death.plasma_cue_attempts = 4;
    // The dead ship is inactive, but its evidence is still there, so this frame counts and moves
    // the machine on, unlike a frame with no evidence.
    death.active = false;
    feed(death, 1);
    auto back = death;
    back.active = true;
    back.respawned = true;
    back.kill_camera = false;
    // The debris is gone again by the respawn, yet the passed line reports a peak of 3: the
    // machine remembers the highest count it saw at the death.
    back.hero_debris = 0;
    back.materialization_ticks = 300;
    back.camera_strength_peak = 0.7f;
    back.camera_position_peak = 0.5f;
    back.camera_look_peak = 1.2f;
    // The run completes on the last of these 46 frames, which is frame 113. They cover both the
    // respawn and the settling after it.
    feed(back, 46);
    EXPECT_EQ(m.stage, Stage::Complete);
    EXPECT_EQ(acknowledged, (std::vector<std::uint8_t>{0, 1, 2, 3, 4}));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2],
              "[combat-feel] capture phase=respawn authoritative=true deaths=1 respawns=1 "
              "shield=100 armor=100 cameraRestored=true materializationTicks=300");
    EXPECT_EQ(lines.back(),
              "[combat-feel] passed arena=rift-crucible frames=113 plasmaLaunches=4 "
              "projectileHits=4 shieldHits=2 armorHits=3 deaths=1 respawns=1 "
              "shipHeroDebrisPeak=3 debrisAuthority=exact-same-process shieldPulsePeak=0.18 "
              "armorPulsePeak=0.24 cameraApplications=3 cameraRecoveries=3 "
              "cameraStrengthPeak=0.7 cameraPositionPeak=0.5 cameraLookPeak=1.2 "
              "armorAudioCues=2 plasmaCueAttempts=4 explosionCueAttempts=1 voiceSteals=0 "
              "poolExhaustions=0 cameraRestored=true authority=server");
    // Every move is one state line naming the stage left and the stage entered.
    EXPECT_EQ(
        combat_feel_moves(log),
        (std::vector<std::string>{
            "baseline>await-shield", "await-shield>await-shield-recovery",
            "await-shield-recovery>await-crossover", "await-crossover>await-crossover-recovery",
            "await-crossover-recovery>await-armor", "await-armor>await-armor-recovery",
            "await-armor-recovery>await-death", "await-death>await-respawn",
            "await-respawn>respawn-settle", "respawn-settle>complete"}));
    EXPECT_TRUE(log.lines.empty()) << "the run's own lines are the caller's to write";
    // Complete: nothing further.
    const auto after = m.advance(log, frame_of(back));
    EXPECT_TRUE(after.lines.empty());
    EXPECT_FALSE(after.acknowledge);
    // Ten moves, ten state lines: the extra frame after completion adds none.
    EXPECT_EQ(log.states.size(), 10u);
}

TEST(CombatFeelClient, ARefusedStateLineFailsTheStepThatMoves) {
    acceptance_test::RecordingLog log;
    CombatFeelClient m;
    // The 59 frames before the acknowledgement write no state line; the 60th moves.
    for (int i = 0; i < 59; ++i)
        ASSERT_FALSE(m.advance(log, frame_of(healthy())).failed) << i;
    // Attempts count from zero, so setting the limit to the present count refuses the very next
    // write, which is the state line of the move out of the baseline.
    log.refuse_from = log.attempts;
    const auto step = m.advance(log, frame_of(healthy()));
    EXPECT_TRUE(step.failed);
    EXPECT_FALSE(step.failure) << "a refused state line has no failure line of its own";
    EXPECT_TRUE(log.states.empty());
}

}  // namespace

namespace {

using Vitality = std::array<std::uint16_t, 2>;

// The damage pulses over scripted replicated frames of the local ship (player 0), one frame a
// sixtieth of a second.
struct PulseCase {
    const char* name;
    // The first number of a pair is the shield and the second the armour, in the replicated scale
    // where 1000 is full.
    Vitality before;
    Vitality after;
    float shield;
    float armor;
};

TEST(DamagePulses, EachDropSetsItsOwnPulse) {
    // A pulse has a fixed height whatever the size of the drop: losing 10 or 400 shield gives
    // 0.18, losing 240 or 300 armour gives 0.24.
    const PulseCase cases[] = {
        {"shield only", {1000, 1000}, {600, 1000}, 0.18f, 0.0f},
        {"through the shield into the hull", {10, 1000}, {0, 760}, 0.18f, 0.24f},
        {"hull only", {0, 1000}, {0, 700}, 0.0f, 0.24f},
        {"a rise is no hit", {0, 140}, {1000, 1000}, 0.0f, 0.0f},
        {"unchanged", {1000, 1000}, {1000, 1000}, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DamagePulses p;
        // The first frame merely sets the baseline; a pulse needs an earlier value to fall from.
        // The second frame returns the full height, so a pulse is not decayed on the frame that
        // sets it.
        p.advance(0, c.before, 1.0f / 60.0f);
        p.advance(0, c.after, 1.0f / 60.0f);
        EXPECT_EQ(p.shield, c.shield);
        EXPECT_EQ(p.armor, c.armor);
    }
}

TEST(DamagePulses, PulsesDecayByTheFrameTimeToZero) {
    DamagePulses p;
    p.advance(0, Vitality{10, 1000}, 0.1f);
    p.advance(0, Vitality{0, 760}, 0.1f);
    // From 0.18 and 0.24, one frame of 0.1 s leaves 0.08 and 0.14. The next would take the shield
    // to -0.02, which is held at zero, and leaves the armour 0.04.
    p.advance(0, Vitality{0, 760}, 0.1f);
    EXPECT_NEAR(p.shield, 0.08f, 1e-6f);
    EXPECT_NEAR(p.armor, 0.14f, 1e-6f);
    p.advance(0, Vitality{0, 760}, 0.1f);
    EXPECT_EQ(p.shield, 0.0f);
    EXPECT_NEAR(p.armor, 0.04f, 1e-6f);
    // A frame without the ship's record, a negative and a non-number frame time.
    p.advance(0, std::nullopt, -1.0f);
    p.advance(0, std::nullopt, std::numeric_limits<float>::quiet_NaN());
    EXPECT_NEAR(p.armor, 0.04f, 1e-6f);
    p.advance(0, std::nullopt, 1.0f);
    EXPECT_EQ(p.armor, 0.0f);
}

TEST(DamagePulses, TheExpectedVitalityIsANewBaselineWithoutAPulse) {
    DamagePulses p;
    p.advance(0, Vitality{0, 700}, 0.0f);
    // The coming fall from 700 to 140 is the scenario setting up its next shot. Without the
    // expectation it would look like a hit and pulse at 0.24. A frame time of zero keeps decay out
    // of the comparison.
    p.expected = Vitality{0, 140};
    // The old value once more, then the re-staging: no pulse, and the expectation is spent.
    p.advance(0, Vitality{0, 700}, 0.0f);
    EXPECT_TRUE(p.expected.has_value());
    p.advance(0, Vitality{0, 140}, 0.0f);
    EXPECT_EQ(p.armor, 0.0f);
    EXPECT_FALSE(p.expected.has_value());
    // The next drop from the new baseline pulses.
    p.advance(0, Vitality{0, 0}, 0.0f);
    EXPECT_EQ(p.armor, 0.24f);
}

TEST(DamagePulses, AnotherPlayersValuesAreNoDrop) {
    DamagePulses p;
    p.advance(1, Vitality{1000, 1000}, 0.0f);
    // The values fall from 1000 to 0, but between two different players, so the second player's
    // values start a new baseline.
    p.advance(2, Vitality{0, 0}, 0.0f);
    EXPECT_EQ(p.shield, 0.0f);
    EXPECT_EQ(p.armor, 0.0f);
    p.advance(2, Vitality{0, 0}, 0.0f);
    // A frame with neither player nor values does not forget whom the pulses follow; player 2
    // stays tracked.
    p.advance(std::nullopt, std::nullopt, 0.0f);
    EXPECT_EQ(p.tracked_player, std::optional<std::uint8_t>{2});
}

}  // namespace

}  // namespace combat_feel_test
