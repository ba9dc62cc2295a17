// The motion diagnostic's flags and line, the listener facts and the cannon-pose line.

#include "drav_game_product/world_presentation/world_presentation.h"
#include "presentation_fixture.h"
#include "recording_physics_world.h"

#include <gtest/gtest.h>

#include <string>

namespace diagnostics_test {

namespace {

namespace wp = drav_game_product::world_presentation;
using drav_game_product::WorldPresentation;
using drav_protocol::LobbyState;
using drav_protocol::lobby::LobbyPhase;
using drav_protocol::lobby::LobbySlot;
using drav_protocol::lobby::LobbyTeam;
using wp_test::RecordingLog;

// Two players on opposite teams, so that either id has a seat in the roster. The try_new results
// are dereferenced unchecked, which relies on these fixed names and slots being accepted; only the
// phase varies.
LobbyState lobby_in(LobbyPhase phase) {
    std::vector<LobbySlot> slots(2);
    slots[0].player_id = 0;
    slots[0].team = LobbyTeam::TeamA;
    slots[1].player_id = 1;
    slots[1].team = LobbyTeam::TeamB;
    for (auto& slot : slots)
        slot.display_name = *drav_protocol::lobby::LobbyDisplayName::try_new("pilot");
    return *LobbyState::try_new(slots, 0, *drav_protocol::ProtocolText<128>::try_new("arena"),
                                drav_protocol::lobby::LobbyIntermissionState::Waiting, phase,
                                std::nullopt, false);
}

// Both size pairs stay the same for every run, so displayChanged can be true only on a run's first
// line. The golden line prints them as framebuffer and logicalWindow.
const drav_host_api::DisplayMetrics kMetrics{1920, 1080, 1920, 1080};

// One world with a single live ship, observed by player 1. The ship's id has to match
// local_player. The constructor also sets a camera, since without one the diagnostic drops its
// samples.
struct Diagnosed {
    WorldPresentation world;
    RecordingLog log;

    Diagnosed() {
        world.local_player = 1;
        world.sampled_world = wp_test::world_of({wp_test::live_ship(1, {0, 0, 0})});
        set_eye({0, 5, -10});
    }
    // Replaces the whole camera with a fixed target, so a moved eye also turns the view slightly.
    // It also restores a camera after presented_camera was reset.
    void set_eye(wp::Vec3f eye) {
        drav_presentation::Camera c;
        c.eye = {eye[0], eye[1], eye[2]};
        c.target = {0, 0, 10};
        world.presented_camera = c;
    }
    // Writes the only record in place; the sampled world must still be set.
    void move_ship(wp::Vec3f p) { world.sampled_world->records[0].position = p; }
    // The default of 1/60 s is 16.667 ms, short enough not to raise the frame gap flag, so other
    // flags can be tested alone.
    void run(float delta = 1.0f / 60.0f) { world.run_motion_diagnostic(log, kMetrics, delta); }
    std::string last() const { return log.lines.empty() ? "" : log.lines.back().text; }
    // Reads the newest line, even if an earlier run wrote it. A run that logs nothing is therefore
    // judged by the line before it, and an empty log makes this false. Compare log sizes or clear
    // the log where that matters.
    bool has(std::string_view field) const { return last().find(field) != std::string::npos; }
};

// The ship alternates between x = 0 and x = 0.2. A return can only be seen against the sample two
// runs back: frame 3 is at 0 like frame 1, and frame 4 at 0.2 like frame 2.
TEST(MotionDiagnostic, ShipPingPongFromTheThirdFrame) {
    Diagnosed d;
    d.run();
    ASSERT_EQ(d.log.lines.size(), 1u);
    EXPECT_TRUE(d.has("event=sample sequence=1 "));
    EXPECT_EQ(d.log.lines[0].target, "motion-diagnostic");
    for (int frame = 2; frame <= 4; ++frame) {
        d.move_ship({frame % 2 == 0 ? 0.2f : 0.0f, 0, 0});
        const auto before = d.log.lines.size();
        d.run();
        if (frame == 2) {
            EXPECT_EQ(d.log.lines.size(), before) << "no flag on the second frame, no line";
        } else {
            ASSERT_EQ(d.log.lines.size(), before + 1) << frame;
            EXPECT_TRUE(d.has("event=anomaly")) << frame;
            EXPECT_TRUE(d.has("shipPingPong=true")) << frame;
        }
    }
}

TEST(MotionDiagnostic, AnomalyLinesStopAfterSixtyFourUnlessOnTheCadence) {
    Diagnosed d;
    d.run();  // sequence 1: the first sample
    // Counts from sequence 2, so the opening sample line is left out.
    std::size_t anomaly_lines = 0;
    for (int sequence = 2; sequence <= 250; ++sequence) {
        const auto before = d.log.lines.size();
        d.run(0.05f);  // a frame gap every frame
        const bool wrote = d.log.lines.size() > before;
        if (wrote) ++anomaly_lines;
        // The 64 anomaly lines take sequences 2 to 65. After that only multiples of 120 still
        // write, which up to 250 means 120 and 240.
        const bool expected = sequence <= 65 || sequence % 120 == 0;
        EXPECT_EQ(wrote, expected) << sequence;
    }
    EXPECT_EQ(anomaly_lines, 64u + 2u);
    // The counter stays at its limit of 64 although 66 lines were written: the two cadence lines
    // don't raise it.
    EXPECT_EQ(d.world.motion_diagnostic.anomalies, 64u);
}

// The eye swings by the same 0.2 in both views, so only the view decides whether the swing is
// flagged. The samples taken in the cockpit must not count towards the later chase frames.
TEST(MotionDiagnostic, CockpitViewSuspendsTheCameraPingPong) {
    Diagnosed d;
    d.world.camera_view = wp::CameraView::Cockpit;
    d.run();
    for (int frame = 2; frame <= 4; ++frame) {
        d.set_eye({frame % 2 == 0 ? 0.2f : 0.0f, 5, -10});
        d.run();
        EXPECT_FALSE(d.has("cameraPingPong=true")) << frame;
        EXPECT_TRUE(d.has("cameraCoherent=false")) << frame;
    }
    // Back in chase: three coherent samples of one view are needed first.
    d.world.camera_view = wp::CameraView::Chase;
    for (int frame = 5; frame <= 8; ++frame) {
        d.set_eye({frame % 2 == 0 ? 0.2f : 0.0f, 5, -10});
        // Cleared on each frame so that a line from an earlier frame can't satisfy the checks
        // below.
        d.log.lines.clear();
        d.run();
        // Frames 5 and 6 give only two chase samples. Frame 7 is the third, with the eye at x = 0,
        // 0.2 and 0 again.
        if (frame < 7) {
            EXPECT_TRUE(d.log.lines.empty()) << frame;
        } else {
            ASSERT_FALSE(d.log.lines.empty()) << frame;
            EXPECT_TRUE(d.has("cameraPingPong=true")) << frame;
            // The ship stands still, so its offset from the camera swings exactly as the eye does.
            EXPECT_TRUE(d.has("shipCameraPingPong=true")) << frame;
        }
    }
}

// Pins field order, names and decimals of the whole line. The ship moves by (0.5, 0.25, 0), length
// 0.559017, and the eye by (0.5, 0, 0.5), length 0.707107. Their offset changes by (0, 0.25,
// -0.5), again 0.559017. The return errors are zero with just two samples.
TEST(MotionDiagnostic, GoldenLine) {
    Diagnosed d;
    d.world.fixed_step = true;
    d.world.fixed_step_count = 1;
    d.world.sampled_world->records[0].velocity = {1.5f, 0, -2.25f};
    d.run();
    d.world.fixed_step_count = 3;
    d.move_ship({0.5f, 0.25f, 0});
    d.set_eye({0.5f, 5, -9.5f});
    // At 40 ms this run raises the frame gap flag, and its three fixed steps raise the overrun
    // flag, so it logs as an anomaly.
    d.run(0.04f);
    EXPECT_EQ(
        d.last(),
        "[motion-diagnostic] schema=drav-motion-diagnostic-v1 event=anomaly sequence=2 "
        "source=same-process-authority owner=1 fixedSteps=3 scene=chase deltaMs=40.000 "
        "framebuffer=1920x1080 logicalWindow=1920x1080 displayChanged=false cameraCoherent=true "
        "shipPingPong=false cameraPingPong=false zeroStepShipMotion=false "
        "zeroStepCameraMotion=false fixedStepOverrun=true frameGap=true shipStep=0.559017 "
        "cameraStep=0.707107 shipReturnError=0.000000 cameraReturnError=0.000000 "
        "ship=0.500000,0.250000,0.000000 velocity=1.500000,0.000000,-2.250000 "
        "camera=0.500000,5.000000,-9.500000 shipCameraPingPong=false shipCameraStep=0.559017 "
        "shipCameraReturnError=0.000000");
    // The first line of a run reports its display and zero steps.
    EXPECT_NE(d.log.lines[0].text.find("event=sample sequence=1 source=same-process-authority "
                                       "owner=1 fixedSteps=1 scene=chase deltaMs=16.667 "
                                       "framebuffer=1920x1080 logicalWindow=1920x1080 "
                                       "displayChanged=true"),
              std::string::npos)
        << d.log.lines[0].text;
}

TEST(MotionDiagnostic, ZeroStepMotionAndNoObservation) {
    Diagnosed d;
    d.world.fixed_step = true;
    d.world.fixed_step_count = 0;
    d.run();
    // Ship and eye each move only 0.01 m, yet with no fixed step in the frame even that is
    // flagged.
    d.move_ship({0, 0, 0.01f});
    d.set_eye({0, 5, -9.99f});
    d.run();
    EXPECT_TRUE(d.has("zeroStepShipMotion=true"));
    EXPECT_TRUE(d.has("zeroStepCameraMotion=true"));
    EXPECT_TRUE(d.has("fixedSteps=0"));
    // Without a presented camera the samples are forgotten: the next line starts afresh.
    d.world.presented_camera.reset();
    d.run();
    EXPECT_FALSE(d.world.motion_diagnostic.previous);
    // With the earlier samples gone, the eye's position here is compared with nothing, so the line
    // is a sample and not an anomaly.
    d.set_eye({0, 5, -10});
    d.run();
    EXPECT_TRUE(d.has("event=sample"));
}

// A playing lobby and a camera at the origin. Here the eye's movement is what drives the
// listener's velocity.
struct Listening {
    WorldPresentation world;
    Listening() {
        world.lobby = lobby_in(LobbyPhase::Playing);
        eye({0, 0, 0});
    }
    void eye(wp::Vec3f e) {
        drav_presentation::Camera c;
        c.eye = {e[0], e[1], e[2]};
        world.presented_camera = c;
    }
};

TEST(ListenerFacts, VelocityJumpsAndSilence) {
    Listening l;
    l.world.run_listener(0.05f);  // primes
    EXPECT_EQ(l.world.listener_fact_count, 0);
    l.eye({1, 0, 0});
    l.world.run_listener(0.05f);
    ASSERT_EQ(l.world.listener_fact_count, 1);
    auto fact = l.world.listener_facts[0];
    EXPECT_EQ(fact.kind, 1);
    EXPECT_EQ(fact.slot, 1u);
    EXPECT_EQ(fact.flags, 1);
    EXPECT_EQ(fact.stamp, 1u);
    EXPECT_FLOAT_EQ(fact.velocity[0], 1.0f / 0.1f);  // accumulator 0.1, interval 0.1
    EXPECT_FLOAT_EQ(fact.values[0], 0.1f);
    // Too fast: scaled to 600 m/s.
    l.eye({70, 0, 0});
    // The eye moves 69 m, below the 80 m jump limit. Even over the full 0.1 s that would be 690
    // m/s, so the cap applies.
    l.world.run_listener(0.05f);
    EXPECT_FLOAT_EQ(l.world.listener_facts[0].velocity[0], 600.0f);
    // A jump over 80 m: no fact and the velocity zeroed.
    l.eye({200, 0, 0});  // 130 m in one sample
    l.world.run_listener(0.05f);
    // The count describes the latest run alone: it falls from one to zero here and is not a
    // running total.
    EXPECT_EQ(l.world.listener_fact_count, 0);
    EXPECT_EQ(l.world.listener.velocity, (wp::Vec3f{0, 0, 0}));
    // Measured from the new position next.
    l.eye({201, 0, 0});
    l.world.run_listener(0.05f);
    ASSERT_EQ(l.world.listener_fact_count, 1);
    EXPECT_GT(l.world.listener_facts[0].velocity[0], 0.0f);
    // Game over: silent and unprimed.
    l.world.lobby = lobby_in(LobbyPhase::Gameover);
    l.world.run_listener(0.05f);
    EXPECT_EQ(l.world.listener_fact_count, 0);
    // Losing the primed state means no velocity can be measured across the break from an old eye
    // position.
    EXPECT_FALSE(l.world.listener.primed);
}

TEST(CannonPose, OncePerArenaAndRefusedAnswers815) {
    WorldPresentation world;
    RecordingLog log;
    auto ship = wp_test::live_ship(4, {0, 0, 0});
    ship.signed_angle = 0.005f;
    world.sampled_world = wp_test::world_of({ship});
    // Having nothing to report counts as success; false is kept for a refused line.
    EXPECT_TRUE(world.log_cannon_pose(log));
    EXPECT_TRUE(log.lines.empty()) << "below 0.01 rad nothing is reported";
    // The threshold applies to the size of the angle, so a negative one is reported too, with its
    // sign.
    world.sampled_world->records[0].signed_angle = -0.25f;
    world.arena_name = "rift-crucible";
    log.refuse_from = 0;
    EXPECT_FALSE(world.log_cannon_pose(log));
    // The flag is set only once the log has accepted the line. Set earlier, a refusal would lose
    // the report, since the next call would skip it.
    EXPECT_FALSE(world.cannon_pose_logged);
    log.refuse_from.reset();
    EXPECT_TRUE(world.log_cannon_pose(log));
    // The single line is the retry's; the refused attempt left nothing in the log.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].text,
              "[world-presentation] arena=rift-crucible event=cannon-pose player=4 radians=-0.25");
    EXPECT_EQ(log.lines[0].target, "world-presentation");
    EXPECT_TRUE(world.log_cannon_pose(log));
    EXPECT_EQ(log.lines.size(), 1u);

    // Through the update: a refused line fails it with 815.
    WorldPresentation updated;
    RecordingLog refusing;
    refusing.refuse_from = 0;
    drav_runtime_test::RecordingPhysicsWorld physics;
    wp::PresentationHost host{refusing, physics};
    drav_game_product::WorldPresentationInputs inputs;
    wp::RelayFrameView relay;
    // Reuses the ship turned by -0.25 rad, because an angle below the threshold would log nothing
    // and leave nothing to refuse. The relay holds a pointer to this world, so it must outlive the
    // update.
    const auto frame = wp_test::world_of({world.sampled_world->records[0]});
    relay.sampled_world = &frame;
    std::vector<drav_protocol::EliminationEvent> eliminations;
    std::vector<wp::QueuedPresentationEffect> requests;
    wp::CombatIntake intake{&eliminations, &requests, nullptr};
    const auto status = updated.update_frame(inputs, relay, intake, &host);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), 815);
}

}  // namespace

}  // namespace diagnostics_test
