// The camera update: view selection and its result flag, the subject, impact feedback and shake,
// the rig's fixed steps, aim zoom and the destruction camera.

#include "arena_loader.h"
#include "drav_game_product/world_presentation/sampled_ship.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_scenarios/underpass_camera.h"
#include "drav_ship_data/prepared_ship.h"
#include "presentation_fixture.h"

#include <arena_data/collision_query.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace camera_flow_test {

namespace {

namespace wp = drav_game_product::world_presentation;
using drav_game_product::WorldPresentation;
using drav_player_input::action::DravAction;
using drav_protocol::LobbyState;
using drav_protocol::lobby::LobbyPhase;
using drav_protocol::lobby::LobbySlot;
using drav_protocol::lobby::LobbyTeam;
using wp::CameraView;
using wp_test::live_ship;
using wp_test::world_of;

// Drives the presentation's camera update frame by frame and checks the view, the rig and the
// camera that come out. Most tests build a Match, change its inputs or sampled ships, then call
// press or step and read the state left in the world. The inputs persist between updates, so a
// value set once stays in force until the test changes it. The impact, shake and clamp tests call
// their step functions directly, where exact numbers can be traced without a whole frame around
// them.
LobbyState playing_lobby(LobbyPhase phase = LobbyPhase::Playing) {
    std::vector<LobbySlot> slots;
    for (std::uint8_t p = 0; p < 4; ++p) {
        LobbySlot slot;
        slot.player_id = p;
        // Players 0 and 1 form team A and players 2 and 3 team B, so the two ids used for Match's
        // ships belong to opposite teams.
        slot.team = p < 2 ? LobbyTeam::TeamA : LobbyTeam::TeamB;
        slot.display_name = *drav_protocol::lobby::LobbyDisplayName::try_new("pilot");
        slots.push_back(slot);
    }
    return *LobbyState::try_new(slots, 0, *drav_protocol::ProtocolText<128>::try_new("arena"),
                                drav_protocol::lobby::LobbyIntermissionState::Waiting, phase,
                                std::nullopt, false);
}

// The ship is prepared on the first call and lives until the program ends, so a ship view can hold
// its address in any test. A failed load aborts, since there is no ship to return a reference to.
const drav_ship_data::PreparedShip& generated_ship() {
    static const drav_ship_data::PreparedShip ship = [] {
        std::ifstream in(std::string(DRAV_PACKAGE_DIR) +
                             "/assets/models/ship/vu-r2-zozerarari/ship.runtime.json",
                         std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        auto prepared = drav_ship_data::prepare(bytes.str());
        if (!prepared) std::abort();
        return std::move(*prepared);
    }();
    return ship;
}

// A frame of play with the local ship 1 at (10, 0, 10) and ship 2 at (40, 0, 40), which is 30 m to
// the side and 30 m ahead. A step advances 1/60 s, and the state builds up in the world from one
// step to the next.
struct Match {
    WorldPresentation world;
    wp::CameraInputs in;

    Match() {
        world.lobby = playing_lobby();
        world.local_player = 1;
        world.sampled_world = world_of({live_ship(1, {10, 0, 10}), live_ship(2, {40, 0, 40})});
        in.local_player_id = 1;
        in.local_ship_alive = true;
        in.shield = 100;
        in.armor = 100;
        in.dt = 1.0f / 60.0f;
        in.camera_ready = true;
    }
    // Runs one update with the control down and returns that update's flag. All controls are
    // cleared afterwards, so a control the test had set as held is released too.
    bool press(DravAction action) {
        in.controls[action].pressed = true;
        in.controls[action].held = true;
        const bool flag = world.update_camera(in);
        in.controls = {};
        return flag;
    }
    bool step() { return world.update_camera(in); }
};

TEST(CameraViews, CyclingVisitsTheViewsAndFlagsChaseAndTactical) {
    struct Expect {
        CameraView view;
        bool flag;
    };
    // Without a cockpit the tactical view returns to chase.
    Match m;
    for (const Expect e :
         {Expect{CameraView::CloseChase, false}, Expect{CameraView::Tactical, true},
          Expect{CameraView::Chase, true}, Expect{CameraView::CloseChase, false}}) {
        // The flag is also false when a press is ignored, so it cannot prove a change by itself;
        // the view is checked next to it.
        EXPECT_EQ(m.press(DravAction::CycleCamera), e.flag) << wp::camera_view_label(e.view);
        EXPECT_EQ(m.world.camera_view, e.view);
    }
    // With the generated ship's cockpit: tactical, cockpit, chase.
    Match c;
    c.in.ship_view = drav_runtime::ShipProductView{&generated_ship()};
    for (const Expect e :
         {Expect{CameraView::CloseChase, false}, Expect{CameraView::Tactical, true},
          Expect{CameraView::Cockpit, false}, Expect{CameraView::Chase, true}}) {
        EXPECT_EQ(c.press(DravAction::CycleCamera), e.flag) << wp::camera_view_label(e.view);
        EXPECT_EQ(c.world.camera_view, e.view);
    }
    // No cycling outside the playing phase or with menu input.
    Match d;
    d.in.menu_input = true;
    EXPECT_FALSE(d.press(DravAction::CycleCamera));
    EXPECT_EQ(d.world.camera_view, CameraView::Chase);
    d.in.menu_input = false;
    d.world.lobby = playing_lobby(LobbyPhase::Gameover);
    EXPECT_FALSE(d.press(DravAction::CycleCamera));
    EXPECT_EQ(d.world.camera_view, CameraView::Chase);
}

TEST(CameraViews, RequestedViewAppliesOnceThenCyclingStands) {
    Match m;
    m.step();  // the initial request (chase) applied
    m.press(DravAction::CycleCamera);
    EXPECT_EQ(m.world.camera_view, CameraView::CloseChase);
    // This request stays in the inputs for the rest of the test. It takes effect because it
    // differs from the one already applied, and the later steps show that cycling is not overruled
    // by it.
    m.in.requested_normal_view = CameraView::Tactical;
    EXPECT_TRUE(m.step());
    EXPECT_EQ(m.world.camera_view, CameraView::Tactical);
    m.press(DravAction::CycleCamera);  // no cockpit: back to chase
    EXPECT_EQ(m.world.camera_view, CameraView::Chase);
    m.step();
    EXPECT_EQ(m.world.camera_view, CameraView::Chase) << "the same request applies only once";
}

TEST(CameraViews, DeployableOperatorForcesTacticalAndRestores) {
    Match m;
    m.step();
    // Close chase is picked because it is not the default view. A return to it at the end shows
    // that the earlier view was remembered, which a return to chase would not show.
    m.press(DravAction::CycleCamera);  // close chase
    m.in.deployable_operator_active = true;
    EXPECT_FALSE(m.step()) << "an explicit change is not a player's choice";
    EXPECT_EQ(m.world.camera_view, CameraView::Tactical);
    EXPECT_FALSE(m.press(DravAction::CycleCamera)) << "no cycling while operating";
    EXPECT_EQ(m.world.camera_view, CameraView::Tactical);
    m.in.deployable_operator_active = false;
    EXPECT_FALSE(m.step());
    EXPECT_EQ(m.world.camera_view, CameraView::CloseChase);
}

TEST(CameraViews, ReplayWithoutEnoughFramesReturnsToChase) {
    Match m;
    // Nothing has been recorded in this match, so there are no frames for a playback to start
    // from.
    m.in.requested_normal_view = CameraView::Replay;
    m.step();
    EXPECT_EQ(m.world.camera_view, CameraView::Chase);
    EXPECT_FALSE(m.world.playback);
}

TEST(CameraViews, OperatorFromReplayRestartsThePlayback) {
    Match m;
    wp::replay::RecordingSources sources;
    // Thirty calls of 0.05 s cover 1.5 s of play. The size is asserted because a recording that is
    // too short would send the request back to chase, as in the test above.
    for (int k = 0; k < 30; ++k)
        m.world.record_replay(0.05f, sources);
    ASSERT_GE(m.world.recording.size(), 20u);
    m.in.requested_normal_view = CameraView::Replay;
    m.in.camera_ready = false;
    EXPECT_FALSE(m.step());
    EXPECT_EQ(m.world.camera_view, CameraView::Replay);
    ASSERT_TRUE(m.world.playback);
    ASSERT_TRUE(m.world.observed_subject);
    EXPECT_EQ(m.world.rig.subject, *m.world.observed_subject);
    EXPECT_FLOAT_EQ(m.world.normal_camera->near_clip, 0.1f);
    // A further step moves the playback on, so that its time can be told from that of a playback
    // started anew.
    m.step();
    const float advanced = m.world.playback->time;
    m.in.deployable_operator_active = true;
    m.step();
    EXPECT_EQ(m.world.camera_view, CameraView::Tactical);
    EXPECT_FALSE(m.world.playback);
    m.in.deployable_operator_active = false;
    m.step();
    EXPECT_EQ(m.world.camera_view, CameraView::Replay);
    ASSERT_TRUE(m.world.playback);
    EXPECT_LT(m.world.playback->time, advanced) << "a new playback from the start";
}

TEST(CameraViews, AnAcceptanceReplayStartsWhereTheLocalCannonFirstPitches) {
    // The local ship's cannon rests for the first 12 recorded steps, then pitches by 0.2 rad.
    const auto record = [](WorldPresentation& world) {
        wp::replay::RecordingSources sources;
        for (int k = 0; k < 30; ++k) {
            // The angle is set before the frame is recorded, so the recorded frames 0 to 11 are at
            // rest and frame 12 is the first one pitched.
            world.sampled_world->records[0].signed_angle = k < 12 ? 0.0f : 0.2f;
            world.record_replay(0.05f, sources);
        }
        ASSERT_GE(world.recording.size(), 20u);
    };
    Match m;
    record(m.world);
    // The replay is asked for through the override here and through the requested view further
    // down; this is the difference that decides where the playback starts.
    m.world.acceptance_view_override = static_cast<std::uint8_t>(CameraView::Replay);
    m.step();
    ASSERT_TRUE(m.world.playback);
    EXPECT_EQ(m.world.playback->subject, 1);
    // Playback time counts in recording sequence numbers, so the first pitched frame lies at the
    // oldest sequence plus 12.
    const auto& oldest = m.world.recording.at(0).sequence;
    // The jump lands on the 13th recorded frame; the starting update may step the time on.
    EXPECT_GE(m.world.playback->time, static_cast<float>(oldest + 12));
    EXPECT_LT(m.world.playback->time, static_cast<float>(oldest + 13));
    // The time lies between frames 12 and 13, which both hold 0.2, so the sampled pitch can be
    // compared exactly.
    EXPECT_EQ(wp::sampled_ship::cannon_pitch(m.world.playback->subject_sample.ship), 0.2f);

    // The player's own replay starts at the oldest frame, pitched or not.
    Match player;
    record(player.world);
    player.in.requested_normal_view = CameraView::Replay;
    player.step();
    ASSERT_TRUE(player.world.playback);
    // The margin of 2 leaves room for the starting update to step the time on, yet stays far below
    // the pitched frame at 12.
    EXPECT_LT(player.world.playback->time,
              static_cast<float>(player.world.recording.at(0).sequence + 2));
}

TEST(CameraViews, CockpitViewPresentsTheCockpitCamera) {
    Match m;
    m.in.ship_view = drav_runtime::ShipProductView{&generated_ship()};
    // The three presses go through close chase and tactical to the cockpit, which is in the cycle
    // because the ship view is set.
    for (int k = 0; k < 3; ++k)
        m.press(DravAction::CycleCamera);
    ASSERT_EQ(m.world.camera_view, CameraView::Cockpit);
    ASSERT_TRUE(m.world.presented_camera);
    EXPECT_TRUE(m.world.presented_camera->up) << "only the cockpit camera banks";
    // The normal camera is kept beside the cockpit camera, and the presented one is chosen from
    // them. After the return to chase the two are equal again.
    EXPECT_NE(m.world.presented_camera, m.world.normal_camera);
    ASSERT_TRUE(m.world.cockpit_owner);
    EXPECT_EQ(*m.world.cockpit_owner, 1);
    EXPECT_NE(m.world.cockpit_frame(), nullptr);
    // A dead local ship leaves the cockpit for the chase view.
    m.in.armor = 0;
    m.step();
    EXPECT_EQ(m.world.camera_view, CameraView::Chase);
    EXPECT_EQ(m.world.presented_camera, m.world.normal_camera);
}

TEST(CameraViews, ObserverFollowsTheChosenShip) {
    Match m;
    m.in.requested_normal_view = CameraView::Observer;
    m.in.camera_ready = false;
    m.step();
    EXPECT_EQ(m.world.camera_view, CameraView::Observer);
    ASSERT_TRUE(m.world.observed_subject);
    EXPECT_EQ(*m.world.observed_subject, 1);
    EXPECT_EQ(m.world.rig.subject, 1);
    // The choice moves from ship 1 to ship 2, and the rig must take the new subject in the same
    // update.
    m.press(DravAction::NextTarget);
    EXPECT_EQ(*m.world.observed_subject, 2);
    EXPECT_EQ(m.world.rig.subject, 2);
    ASSERT_TRUE(m.world.normal_camera);
    EXPECT_FLOAT_EQ(m.world.normal_camera->near_clip, 0.1f);
}

TEST(CameraViews, TheRigFollowsTheFirstShipWhenTheSubjectLeaves) {
    Match m;
    m.step();
    EXPECT_EQ(m.world.rig.subject, 1);
    // Ship 1 is gone and ship 2 is now the first record, which makes it the rig's new subject.
    m.world.sampled_world = world_of({live_ship(2, {40, 0, 40}), live_ship(3, {90, 0, 90})});
    m.step();
    EXPECT_EQ(m.world.rig.subject, 2);
    EXPECT_TRUE(m.world.rig.initialized);
    // A fresh set-up: the first filtered sample sits exactly on its goal, the ship 2 chase eye.
    ASSERT_TRUE(m.world.normal_camera);
    EXPECT_FLOAT_EQ(m.world.normal_camera->eye.x, 40.0f);
    // The chase eye stands 30 m behind the ship along z, so it is expected at 40 - 30 = 10. A rig
    // still easing over from ship 1 would not be there yet.
    EXPECT_FLOAT_EQ(m.world.normal_camera->eye.z, 40.0f - 30.0f);
}

TEST(ImpactFeedback, ArmorHitWithDirectionLeavesAStrongArmorCue) {
    wp::ImpactFeedback impact;
    wp::CameraInputs in;
    in.local_player_id = 5;
    in.shield = 0;
    in.armor = 100;
    in.damage_sequence = 1;
    // The first call takes over the current sequence without treating it as a hit. Without it the
    // next call would have no base against which to measure the loss of armor.
    impact_feedback_step(impact, in, true);  // re-bases
    EXPECT_FALSE(impact.pending_cue);
    in.damage_sequence = 2;
    in.armor = 50;
    in.impact_id = 9;
    // The offsets are in tenths of a metre. The unit direction is 18 / 30 = 0.6 along x and 24 /
    // 30 = 0.8 along z, and the cue's reverse is its negative.
    in.impact_offset_x = 180;  // (18, 24) m: length 30
    in.impact_offset_z = 240;
    in.impact_position = {1, 2, 3};
    impact_feedback_step(impact, in, true);
    EXPECT_FLOAT_EQ(impact.intensity, 1.0f);
    ASSERT_TRUE(impact.pending_cue);
    const auto& cue = *impact.pending_cue;
    EXPECT_EQ(cue.kind, 1);
    EXPECT_EQ(cue.strength_permille, 525);
    EXPECT_FLOAT_EQ(cue.scale, 30.0f);
    EXPECT_FLOAT_EQ(cue.direction[0], 0.6f);
    EXPECT_FLOAT_EQ(cue.direction[2], 0.8f);
    EXPECT_FLOAT_EQ(cue.reverse[2], -0.8f);
    EXPECT_EQ(cue.player, 5);
    EXPECT_EQ(impact.damage_samples, 1u);
    EXPECT_EQ(impact.directed_cues, 1u);
    // The same sequence again changes nothing.
    impact.pending_cue.reset();
    // The armor falls again but the sequence does not move, which shows that the sequence marks a
    // hit and a lower value does not.
    in.armor = 10;
    impact_feedback_step(impact, in, true);
    EXPECT_FALSE(impact.pending_cue);
    EXPECT_EQ(impact.damage_samples, 1u);
}

TEST(ImpactFeedback, ShieldHitWithoutNewImpactShakesWithoutDirection) {
    wp::ImpactFeedback impact;
    wp::CameraInputs in;
    in.shield = 80;
    in.armor = 100;
    // The impact id is the same in both calls, so the second hit brings no new impact and
    // therefore no direction.
    in.impact_id = 4;
    in.damage_sequence = 1;
    impact_feedback_step(impact, in, true);
    in.damage_sequence = 2;
    in.shield = 70;
    impact_feedback_step(impact, in, true);
    EXPECT_FLOAT_EQ(impact.intensity, 0.12f);
    ASSERT_TRUE(impact.pending_cue);
    EXPECT_EQ(impact.pending_cue->kind, 2) << "no direction, no directed cue";
    EXPECT_EQ(impact.directed_cues, 0u);
    // Without camera_ready no cue at all; a rise of armor clears the shake.
    impact.pending_cue.reset();
    in.damage_sequence = 3;
    in.shield = 60;
    impact_feedback_step(impact, in, false);
    EXPECT_FALSE(impact.pending_cue);
    in.damage_sequence = 4;
    // Armor goes up from 100 to 100.5 while the shield stays as it was; half a point is already
    // enough to set the intensity to zero.
    in.armor = 100.5f;
    impact_feedback_step(impact, in, true);
    EXPECT_EQ(impact.intensity, 0.0f);
    // A short impact offset gives no direction either.
    in.damage_sequence = 5;
    in.shield = 50;
    in.impact_id = 5;
    in.impact_offset_x = 100;  // 10 m < 18
    impact_feedback_step(impact, in, true);
    EXPECT_EQ(impact.pending_cue->kind, 2);
}

TEST(Shake, EightStepsReadTheTables) {
    // The tables as listed, with their index offsets.
    const float t1[] = {0.32f, -0.2f, 0.12f, -0.28f, 0.24f, -0.08f, 0.16f, -0.16f};
    // The second and third tables are the first one times 0.55 and 0.35: 0.32 gives 0.176 and
    // 0.112. The fourth is the first times 2.1875, so 0.32 gives 0.7.
    const float t2[] = {0.176f, -0.11f, 0.066f, -0.154f, 0.132f, -0.044f, 0.088f, -0.088f};
    const float t3[] = {0.112f, -0.07f, 0.042f, -0.098f, 0.084f, -0.028f, 0.056f, -0.056f};
    const float t4[] = {0.7f, -0.4375f, 0.2625f, -0.6125f, 0.525f, -0.175f, 0.35f, -0.35f};
    // This is the fourth table times 0.3, moved on by four entries: its first value is 0.525 * 0.3
    // = 0.1575. The sixth is the fourth times 0.65 with no move, so 0.7 gives 0.455.
    const float t5[] = {0.1575f, -0.0525f, 0.105f, -0.105f, 0.21f, -0.13125f, 0.07875f, -0.18375f};
    const float t6[] = {0.455f,   -0.284375f, 0.170625f, -0.398125f,
                        0.34125f, -0.11375f,  0.2275f,   -0.2275f};
    wp::ImpactFeedback impact;
    impact.intensity = 1.0f;
    float i = 1.0f;
    for (int n = 0; n < 8; ++n) {
        float used = 0;
        // Each call returns six values for the current phase, reports the intensity it used, then
        // moves the phase on and lowers the intensity. The index offsets below keep the axes from
        // repeating the same pattern in step.
        const auto s = wp::shake_step(impact, true, used);
        EXPECT_FLOAT_EQ(used, i);
        EXPECT_FLOAT_EQ(s[0], t1[n] * i) << n;            // eye x: first pair x
        EXPECT_FLOAT_EQ(s[1], t2[(n + 3) % 8] * i) << n;  // eye y
        EXPECT_FLOAT_EQ(s[2], t3[(n + 5) % 8] * i) << n;  // eye z: second pair x
        EXPECT_FLOAT_EQ(s[3], t4[(n + 2) % 8] * i) << n;  // target x: second pair y
        EXPECT_FLOAT_EQ(s[4], t6[(n + 6) % 8] * i) << n;  // target y
        EXPECT_FLOAT_EQ(s[5], t5[n] * i) << n;            // target z: first pair y
        // The intensity falls by 1/24 a step and stops at zero, so a full shake lasts 24 steps;
        // after these eight it is down to 2/3, while the phase has wrapped round to 0.
        i = std::max(0.0f, i - 1.0f / 24.0f);
    }
    EXPECT_EQ(impact.phase, 0);
    // With a direction the pairs lean into it and stay inside their bounds.
    wp::ImpactFeedback directed;
    directed.intensity = 1.0f;
    directed.direction = {1.0f, 0.0f};
    float used = 0;
    const auto s = wp::shake_step(directed, true, used);
    // The lean adds to a reduced table value: 0.32 * 0.55 + 0.32 * 0.3 = 0.272, inside the bound
    // of 0.32. The direction has no second component, so the two checks after this one keep just
    // the table part.
    EXPECT_FLOAT_EQ(s[0], std::clamp(0.32f * 0.55f + t1[0] * 0.3f, -0.32f, 0.32f));
    EXPECT_FLOAT_EQ(s[5], std::clamp(0.0f + t5[0] * 0.3f, -0.7f, 0.7f));
    EXPECT_FLOAT_EQ(s[2], std::clamp(0.0f + t3[5] * 0.3f, -0.32f, 0.32f));
    // The target leans by 0.7 * 0.7 = 0.49 and the table adds 0.2625 * 0.3 = 0.07875, which makes
    // 0.56875, inside the bound of 0.7.
    EXPECT_FLOAT_EQ(s[3], std::clamp(0.7f * 0.7f + t4[2] * 0.3f, -0.7f, 0.7f));
    // Not camera-ready: no shake and the intensity stays.
    wp::ImpactFeedback idle;
    idle.intensity = 0.5f;
    EXPECT_EQ(wp::shake_step(idle, false, used), (wp::ShakeValues{}));
    EXPECT_EQ(used, 0.0f);
    EXPECT_EQ(idle.intensity, 0.5f);
}

TEST(Shake, CombatFeelCountsStartsAndEnds) {
    Match m;
    m.world.combat_feel.capturing = true;
    m.step();
    // At 1/24 a step the intensity runs 0.1, 0.058, 0.017 and then 0. Six steps therefore go past
    // the end of the shake, so that its end is counted as well as its start.
    m.world.impact.intensity = 0.1f;  // three steps of shake
    for (int k = 0; k < 6; ++k)
        m.step();
    EXPECT_EQ(m.world.combat_feel.shake_starts, 1u);
    EXPECT_EQ(m.world.combat_feel.shake_ends, 1u);
    EXPECT_FLOAT_EQ(m.world.combat_feel.peak_intensity, 0.1f);
    EXPECT_FALSE(m.world.combat_feel.shaking);
    EXPECT_GT(m.world.combat_feel.peak_eye_offset, 0.0f);
}

TEST(CameraRig, HostedFrameWithoutTickKeepsTheCamera) {
    Match m;
    m.world.fixed_step = true;
    m.world.fixed_step_count = 1;
    m.step();
    ASSERT_TRUE(m.world.normal_camera);
    const auto before = *m.world.normal_camera;
    // With no fixed step due in this frame the camera must hold still. The ship is moved by 20 m
    // along both axes, so an update of the rig would show up in the comparison.
    m.world.fixed_step_count = 0;
    m.world.sampled_world->records[0].position = {30, 0, 30};
    m.step();
    EXPECT_EQ(*m.world.normal_camera, before);
    m.world.fixed_step_count = 1;
    m.step();
    EXPECT_NE(*m.world.normal_camera, before);
}

TEST(CameraRig, AimZoomNarrowsToFourteenDegrees) {
    Match m;
    m.in.locked_target = 2;
    m.in.controls[DravAction::AimZoom].held = true;
    // The 120 steps are 2 s. The field of view is compared exactly, so the zoom must arrive at 14
    // degrees and not merely come near it; the way back to 60 is held to the same rule.
    for (int k = 0; k < 120; ++k)
        m.step();
    EXPECT_EQ(m.world.normal_camera->vertical_fov_degrees, 14.0f);
    // Match sets no arena, so the far plane stands at its lowest value of 5000.
    EXPECT_EQ(m.world.normal_camera->far_clip, 5000.0f);
    m.in.controls[DravAction::AimZoom].held = false;
    for (int k = 0; k < 120; ++k)
        m.step();
    EXPECT_EQ(m.world.normal_camera->vertical_fov_degrees, 60.0f);
    // Without a locked target the zoom does nothing.
    Match n;
    n.in.controls[DravAction::AimZoom].held = true;
    for (int k = 0; k < 30; ++k)
        n.step();
    EXPECT_EQ(n.world.normal_camera->vertical_fov_degrees, 60.0f);
}

TEST(CameraRig, TargetViewTurnsTowardTheLockedShip) {
    Match m;
    m.in.requested_normal_view = CameraView::Target;
    m.in.locked_target = 2;  // 30 m right and 30 m ahead: 45 degrees off the heading
    // Four seconds give the blend time to settle at its limit of 0.64, so the view turns toward
    // the locked ship without centring on it.
    for (int k = 0; k < 240; ++k)
        m.step();
    EXPECT_NEAR(m.world.rig.target_lock_blend, 0.64f, 1e-4);
    // The look target leans right of straight ahead.
    EXPECT_GT(m.world.normal_camera->target.x, 10.5f);
    // Chase keeps looking straight ahead.
    Match chase;
    chase.in.locked_target = 2;
    for (int k = 0; k < 240; ++k)
        chase.step();
    EXPECT_EQ(chase.world.rig.target_lock_blend, 0.0f);
    EXPECT_FLOAT_EQ(chase.world.normal_camera->target.x, 10.0f);
}

TEST(CameraRig, ClearFractionShrinksFastAndGrowsSlowly) {
    // Blocked at half of a 30 m offset: goal 0.5 - 1.25 / 30.
    const float goal = 0.5f - 1.25f / 30.0f;
    // The path is blocked at 15 m of the 30, and 1.25 m of clearance is taken off, which leaves
    // 13.75 / 30 = 0.4583.
    EXPECT_NEAR(goal, 0.4583f, 1e-4);
    const float dt = 1.0f / 120.0f;
    const float first = wp::clear_fraction_step(1.0f, 0.5f, 30.0f, dt);
    // Shrinking closes 42 / 120 = 0.35 of the gap in a step, so the fraction goes from 1 to about
    // 0.81 in the first one.
    EXPECT_FLOAT_EQ(first, 1.0f + (goal - 1.0f) * 42.0f * dt);
    float f = first;
    // Each step leaves 0.65 of the gap, so after 60 of them nothing that the tolerance could
    // notice remains.
    for (int k = 0; k < 60; ++k)
        f = wp::clear_fraction_step(f, 0.5f, 30.0f, dt);
    EXPECT_NEAR(f, goal, 1e-5);
    const float back = wp::clear_fraction_step(f, 1.0f, 30.0f, dt);
    // Growing closes just 10 / 120, a twelfth of the gap, so the fraction rises from 0.4583 to
    // about 0.5035. With a clear path the goal is the full 1, with no clearance taken off.
    EXPECT_FLOAT_EQ(back, f + (1.0f - f) * 10.0f * dt);
}

TEST(CameraRig, AClampPullBeyondTheEyesSpeedIsSpreadOverAtMostTwoSteps) {
    using wp::Vec3f;
    const auto& arena = drav_runtime_test::generated_arena("rift-crucible").data;
    const float step = 1.0f / 60.0f;  // 16 m at 960 m/s
    // The x and y must come back unchanged, while z gets a small tolerance because it results from
    // a product of speed and step.
    const auto at_z = [](const Vec3f& eye, float z) {
        return eye[0] == 100.0f && eye[1] == 400.0f && std::fabs(eye[2] - z) < 1e-4f;
    };
    // High above the arena, where nothing stands between the eyes.
    const Vec3f last{100.0f, 400.0f, 100.0f};
    const Vec3f filtered{100.0f, 400.0f, 95.0f};
    const Vec3f clamped{100.0f, 400.0f, 130.0f};
    wp::CameraRig rig;
    // The scratch is built from the arena before any pull is limited, and the test stops if it is
    // not there.
    rig.ensure_scratch(&arena);
    ASSERT_TRUE(rig.collision_scratch);

    // Sets the rig's last eye and held count afresh, so that each case stands apart from the ones
    // before it. The later calls that go to the rig directly carry the held count on.
    const auto run = [&](std::optional<Vec3f> eye, const Vec3f& f, const Vec3f& c,
                         const arena_data::PreparedArenaData* a, std::uint8_t held) {
        rig.eye = eye;
        rig.held_pull_steps = held;
        return rig.limit_clamp_pull(a, f, c, step);
    };
    // The clamp left the eye alone, there is no last eye, no arena, or the pull is within the
    // speed: the clamped eye stands and the held count clears.
    EXPECT_EQ(run(last, clamped, clamped, &arena, 1), clamped);
    EXPECT_EQ(rig.held_pull_steps, 0);
    EXPECT_EQ(run(std::nullopt, filtered, clamped, &arena, 1), clamped);
    EXPECT_EQ(run(last, filtered, clamped, nullptr, 0), clamped);
    // This eye is 15.9 m from the last one, just under the 16 m allowed in a step, so it is taken
    // whole.
    const Vec3f near{100.0f, 400.0f, 115.9f};
    EXPECT_EQ(run(last, filtered, near, &arena, 1), near);
    EXPECT_EQ(rig.held_pull_steps, 0);
    // 30 m away: 16 m of it this step, then 16 m more, then the clamp stands whatever is left.
    EXPECT_TRUE(at_z(run(last, filtered, clamped, &arena, 0), 116.0f));
    EXPECT_EQ(rig.held_pull_steps, 1);
    // The test stores the eye of the first step itself. The clamp then moves off to 160, which is
    // 44 m away, and the second step covers 16 m of that.
    rig.eye = Vec3f{100.0f, 400.0f, 116.0f};
    EXPECT_TRUE(
        at_z(rig.limit_clamp_pull(&arena, filtered, {100.0f, 400.0f, 160.0f}, step), 132.0f))
        << "the second step moves on from the eye the first one left";
    EXPECT_EQ(rig.held_pull_steps, 2);
    // Two steps have been held by now, so the third takes the clamped eye whole, although it lies
    // far beyond the distance of one step.
    const Vec3f far{100.0f, 400.0f, 190.0f};
    EXPECT_EQ(rig.limit_clamp_pull(&arena, filtered, far, step), far);
    EXPECT_EQ(rig.held_pull_steps, 0);
    // The speed is per second: a 1/120 s step moves 8 m.
    rig.eye = last;
    // Half the step time allows half the distance: 960 / 120 = 8 m, from 100 to 108. This call
    // holds a step again, which gives the reset below a count to clear.
    EXPECT_TRUE(at_z(rig.limit_clamp_pull(&arena, filtered, clamped, 1.0f / 120.0f), 108.0f));
    // A light reset forgets the held steps with the eye.
    rig.light_reset();
    EXPECT_EQ(rig.held_pull_steps, 0);
}

// The ship flown through rift-crucible's relay underpass as the underpass view suite flies it,
// 3 m a frame at fixed steps, in each of its four views: where the roof first hides the ship the
// clear-path clamp brings the lagging eye under it, and the suite's own contract (no camera in
// geometry, no step of the eye above 18 m between frames) holds in every view. The spectator's
// long, slow boom is where a bare clamp jumped 19.6 m in one frame.
TEST(CameraRig, TheUnderpassSuiteKeepsItsContractInEveryView) {
    namespace acceptance = drav_game_product::acceptance;
    const auto& arena = drav_runtime_test::generated_arena("rift-crucible").data;
    ASSERT_FALSE(arena.relay_underpasses.empty());
    const auto& underpass = arena.relay_underpasses.front();
    // The volume index comes from the arena's own tables, so it is checked before the next line
    // uses it.
    ASSERT_LT(underpass.camera_volume_index, arena.camera_volumes.size());
    const auto& volume = arena.camera_volumes[underpass.camera_volume_index];
    std::vector<acceptance::Point3> route;
    for (const auto& sample : underpass.route_samples)
        route.push_back({static_cast<float>(sample.world_x), static_cast<float>(sample.world_y),
                         static_cast<float>(sample.world_z)});
    const auto boxes = acceptance::underpass_collision_boxes(arena);
    // A turn about the y axis as a quaternion with w first, so half the angle goes into the cosine
    // and sine. A heading of 180 degrees gives (0, 0, 1, 0), up to rounding.
    const auto yaw = [](float degrees) {
        const float half = degrees * 0.017453292f * 0.5f;
        return std::array<float, 4>{std::cos(half), 0.0f, std::sin(half), 0.0f};
    };
    const auto weight = [&](const acceptance::Point3& p) {
        return arena_data::collision_query::camera_volume_blend_weight(volume, p[0], p[1], p[2]);
    };

    drav_game_product::UnderpassCameraAcceptance suite;
    acceptance::UnderpassArming arming;
    arming.arena_id = "rift-crucible";
    arming.underpass_id = underpass.id;
    arming.volume_id = volume.id;
    arming.route = route;
    arming.volume_index = underpass.camera_volume_index;
    arming.volume_count = arena.camera_volumes.size();
    arming.bidirectional = volume.bidirectional.value_or(false);
    // Arming hands the suite the route and the volume; after that the suite itself decides when a
    // view is done and moves on to the next.
    ASSERT_TRUE(suite.arm(arming));
    for (std::uint8_t view = 0; view < 4 && !suite.passed; ++view) {
        SCOPED_TRACE(acceptance::kUnderpassViewNames[view]);
        ASSERT_EQ(suite.view, view);
        // Each view starts on a fresh rig, as the presentation rebase leaves it.
        Match m;
        m.in.arena = &arena;
        m.world.fixed_step = true;
        m.world.fixed_step_count = 1;
        m.world.acceptance_view_override = acceptance::kUnderpassExpectedView[view];
        // The new Match takes the place of the rebase, so the suite's wait for one is ended by
        // hand before the first frame.
        suite.awaiting_rebase = false;
        int frames = 0;
        while (suite.view == view && !suite.passed) {
            // The cap turns a view that never finishes into a failure instead of an endless loop.
            ASSERT_LT(++frames, 6000);
            // The order of a frame is fixed: the suite places the ship, the camera is stepped for
            // that place, and the suite then judges the camera that was presented.
            const auto placement = suite.advance();
            ASSERT_TRUE(placement.has_value());
            auto& ship = m.world.sampled_world->records[0];
            ship.position = placement->ship;
            ship.rotation = yaw(placement->heading);
            // A placement may come without a target. When there is one, ship 2 is moved there and
            // locked, so the camera has something to turn toward.
            if (placement->target) {
                auto& target = m.world.sampled_world->records[1];
                target.position = *placement->target;
                target.rotation = yaw(placement->heading);
                m.in.locked_target = 2;
            }
            m.step();
            ASSERT_TRUE(m.world.presented_camera);
            const auto& eye = m.world.presented_camera->eye;
            acceptance::UnderpassObservation frame;
            frame.view = static_cast<std::uint8_t>(m.world.camera_view);
            frame.subject = ship.position;
            frame.camera = {eye.x, eye.y, eye.z};
            // The suite gets the collision boxes and both blend weights with the frame, so it
            // judges the camera from the arena's data and not from the rig's own state.
            frame.boxes = boxes;
            frame.subject_weight = weight(frame.subject);
            frame.camera_weight = weight(frame.camera);
            ASSERT_TRUE(suite.observe(frame)) << "frame " << frames << ": " << suite.pending.back();
            // Clearing the messages after each good frame makes the last one, which a failure
            // prints, belong to the failing frame.
            suite.pending.clear();
        }
    }
    EXPECT_TRUE(suite.passed);
}

TEST(CameraRig, FarPlaneOnTheGeneratedArenas) {
    for (const char* id : {"rift-crucible", "iron-meridian"}) {
        const auto& arena = drav_runtime_test::generated_arena(id).data;
        const auto& s = arena.spatial;
        // The longer side of the chunk grid, turned from chunks into cells and from cells into
        // world length.
        const float e = static_cast<float>(std::max(s.chunks_wide, s.chunks_high) *
                                           s.chunk_size_cells * arena.tile_size);
        // The factor is the square root of 3. An extent up to 1200 gives 1.732 * 2400 + 160, about
        // 4317, so the floor of 5000 holds; the extent takes over from about 1397.
        EXPECT_EQ(wp::camera_far_plane(&arena),
                  std::max(5000.0f, 1.7320508f * std::max(2400.0f, 2.0f * e) + 160.0f))
            << id;
        Match m;
        m.in.arena = &arena;
        m.step();
        EXPECT_EQ(m.world.normal_camera->far_clip, wp::camera_far_plane(&arena));
        EXPECT_TRUE(m.world.rig.collision_scratch) << "the rig builds its scratch per arena";
    }
}

TEST(DestructionCamera, AimsAtTheWreckThenClosesSlowly) {
    Match m;
    wp::DestructionCamera dc;
    dc.followed = 1;
    m.world.destruction_camera = dc;
    m.world.sampled_world->records[0].visible = false;  // the ship is down, still in the frame
    m.step();
    ASSERT_TRUE(m.world.presented_camera);
    // The wreck lies at (10, 0, 10) and the first eye is set 32 m from it along each axis.
    EXPECT_EQ(m.world.presented_camera->eye, (drav_presentation::Vec3{42, 32, 42}));
    EXPECT_EQ(m.world.presented_camera->far_clip, 2600.0f);
    EXPECT_EQ(m.world.presented_camera->near_clip, 0.1f);
    EXPECT_FALSE(m.world.presented_camera->up);
    // The focus moves 12 m along x: the eye follows it, then closes 1/120 of the rest.
    m.world.destruction_camera->eye = std::array<float, 3>{60, 32, 42};
    m.world.sampled_world->records[0].position = {22, 0, 10};
    m.step();
    // Following adds the focus's 12 m to 60, which gives 72. The resting place is 22 + 32 = 54,
    // and a 120th of the 18 m left brings the eye to 71.85. Along z it is already at rest.
    const float x = 72.0f + (54.0f - 72.0f) / 120.0f;
    EXPECT_FLOAT_EQ(m.world.presented_camera->eye.x, x);
    EXPECT_FLOAT_EQ(m.world.presented_camera->eye.z, 42.0f);
    // Looking down at the focus, pitched 10 degrees above it.
    const auto& c = *m.world.presented_camera;
    const float dy = c.target.y - c.eye.y;
    const float dh = std::hypot(c.target.x - c.eye.x, c.target.z - c.eye.z);
    // The line from the eye to the focus points about 28.4 degrees down, so the camera is expected
    // to look about 18.4 degrees down. The factor turns radians into degrees.
    const float to_focus = std::atan2(-32.0f, std::hypot(22.0f - x, -32.0f)) * 57.29578f;
    EXPECT_NEAR(std::atan2(dy, dh) * 57.29578f, to_focus + 10.0f, 1e-3);
}

}  // namespace

}  // namespace camera_flow_test
