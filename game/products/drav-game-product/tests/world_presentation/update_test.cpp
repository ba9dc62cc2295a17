// The world presentation's update: the replay clock, the hosted world's ships and lists, the
// arena name, the camera preference, the destruction camera, the deployment camera's eligibility,
// the impact cue, the deployment clock and the cinematic's lines, and the update's two errors.

#include "drav_game_product/world_presentation/world_presentation.h"

#include "drav_host_api/preferences.h"
#include "presentation_fixture.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace update_test {

namespace wp = drav_game_product::world_presentation;
using drav_game_product::WorldPresentation;
using drav_game_product::WorldPresentationInputs;
using drav_protocol::LobbyState;
using drav_protocol::lobby::LobbyPhase;
using drav_protocol::lobby::LobbySlot;
using drav_protocol::lobby::LobbyTeam;
using wp_test::RecordingLog;

namespace {

// Holds what one call of update_frame needs. log and physics are declared before host because
// members are initialised in declaration order and host is built from both. relay, eliminations
// and requests start empty, so a test sets just the parts it is about.
struct Frame {
    RecordingLog log;
    drav_runtime_test::RecordingPhysicsWorld physics;
    wp::PresentationHost host{log, physics};
    WorldPresentationInputs inputs;
    wp::RelayFrameView relay;
    std::vector<drav_protocol::EliminationEvent> eliminations;
    std::vector<wp::QueuedPresentationEffect> requests;

    // Runs one frame and hands back the update's own status. The intake is built again on each
    // call from pointers to the two lists, so whatever a test pushes before the call is seen by
    // that call. This helper empties neither list between frames.
    WorldPresentation::Status run(WorldPresentation& world, float delta, bool with_host = true) {
        inputs.delta = delta;
        wp::CombatIntake intake{&eliminations, &requests, nullptr};
        return world.update_frame(inputs, relay, intake, with_host ? &host : nullptr);
    }
};

// Builds a valid lobby with four pilots: players 0 and 1 on TeamA, 2 and 3 on TeamB. Other player
// numbers have no slot, which is how a later test gets team=unknown for player 9. The countdown is
// in milliseconds.
LobbyState lobby(LobbyPhase phase, std::uint32_t countdown, bool swapped = false,
                 std::string_view arena = "rift-crucible") {
    std::vector<LobbySlot> slots;
    for (std::uint8_t p = 0; p < 4; ++p) {
        LobbySlot slot;
        slot.player_id = p;
        slot.team = p < 2 ? LobbyTeam::TeamA : LobbyTeam::TeamB;
        slot.display_name = *drav_protocol::lobby::LobbyDisplayName::try_new("pilot");
        slots.push_back(slot);
    }
    const auto state = LobbyState::try_new(
        slots, countdown, *drav_protocol::ProtocolText<128>::try_new(arena),
        drav_protocol::lobby::LobbyIntermissionState::Waiting, phase, std::nullopt, swapped);
    // EXPECT instead of ASSERT, because a fatal assertion can only be used in a function that
    // returns void. The state is dereferenced either way, so arguments that try_new refuses must
    // not be passed here.
    EXPECT_TRUE(state.has_value());
    return *state;
}

// A preference store that answers from its fields and records how it was used: the keys that were
// read and the number of writes. The tests check both, so loading the camera view must read one
// key and write nothing.
class FakePreferences final : public drav_host_api::PreferenceStore {
  public:
    std::expected<drav_host_api::PreferenceRead, drav_host_api::HostPreferenceError>
    read_preference(const drav_host_api::PreferenceKey& key,
                    drav_core::BoundedVec<std::uint8_t>& out) noexcept override {
        // The key is noted before any outcome is chosen, so failed and missing reads are counted
        // as well.
        keys.emplace_back(key.as_str());
        // The failure is tested ahead of the value. A store with fail set and value "tactical"
        // therefore answers an error and leaves out untouched.
        if (fail) return std::unexpected(drav_host_api::HostPreferenceError{});
        if (!value) return drav_host_api::PreferenceRead::Missing;
        for (const char c : *value)
            (void)out.push(static_cast<std::uint8_t>(c));
        return drav_host_api::PreferenceRead::Found;
    }
    std::expected<drav_host_api::PreferenceWrite, drav_host_api::HostPreferenceError>
    write_preference(const drav_host_api::PreferenceKey&,
                     const drav_host_api::PreferenceValue&) noexcept override {
        ++writes;
        return drav_host_api::PreferenceWrite::Written;
    }

    std::optional<std::string> value;
    bool fail = false;
    std::vector<std::string> keys;
    int writes = 0;
};

}  // namespace

// Checks the clock by itself, then through the update. The rows show a step of 0.05 s and a limit
// of five: 0.6 s would hold twelve steps but gives 5, 0.049 s gives none, and negative or NaN
// deltas count as no time.
TEST(WorldPresentationUpdate, ReplayClockTakesAtMostFiveStepsPerFrame) {
    struct Row {
        float delta;
        std::uint32_t steps;
    };
    const Row rows[] = {{0.6f, 5},  {0.25f, 5}, {0.05f, 1},   {0.049f, 0},
                        {-1.0f, 0}, {NAN, 0},   {INFINITY, 5}};
    for (const auto& row : rows) {
        // A fresh clock for each row, so no time left over from one delta can add a step to the
        // next.
        wp::ReplayClock clock;
        EXPECT_EQ(clock.advance(row.delta), row.steps) << row.delta;
        EXPECT_EQ(clock.sequence, row.steps);
    }

    WorldPresentation world;
    Frame frame;
    auto sampled = wp_test::world_of({wp_test::live_ship(1, {0, 0, 0})});
    ASSERT_TRUE(frame.run(world, 0.6f).has_value());  // no world: the clock only
    EXPECT_EQ(world.replay_clock.sequence, 5u);
    EXPECT_TRUE(world.recording.empty());
    // From here on there is a world to record. The clock already stands at 5 from the frame
    // without one, so the five new samples carry the sequences 6 to 10 and not 1 to 5.
    frame.relay.sampled_world = &sampled;
    ASSERT_TRUE(frame.run(world, 0.6f).has_value());
    EXPECT_EQ(world.recording.size(), 5u);
    EXPECT_EQ(world.recording.at(0).sequence, 6u);
    EXPECT_EQ(world.recording.newest().sequence, 10u);
    // A negative delta gives no step, so the recording keeps its five samples.
    ASSERT_TRUE(frame.run(world, -0.5f).has_value());
    EXPECT_EQ(world.recording.size(), 5u);
}

// The sampled world has ships 1 and 2, the hosted one ships 1 and 7. Ship 1 must take the hosted
// record, ship 2 must keep its sampled one, and ship 7 must not appear because no sampled ship has
// that number.
TEST(WorldPresentationUpdate, HostedShipsReplaceSampledOnesButAreNeverAdded) {
    WorldPresentation world;
    Frame frame;
    auto sampled =
        wp_test::world_of({wp_test::live_ship(1, {0, 0, 0}), wp_test::live_ship(2, {5, 0, 0})});
    frame.relay.sampled_world = &sampled;
    drav_game_product::HostedWorldView hosted;
    hosted.ships =
        wp_test::world_of({wp_test::live_ship(1, {40, 1, 2}), wp_test::live_ship(7, {99, 0, 0})});
    // The index travels with the replaced record, so checking it shows that the whole hosted
    // record is taken over and not just its position.
    hosted.ships.records[0].index_present = true;
    hosted.ships.records[0].index = 37;
    hosted.debris.wreck_count = 2;
    // The second record is marked, so the check on ship_wrecks[1] proves that the wrecks are
    // copied in order up to wreck_count.
    hosted.debris.wreck_records[1].body = 514;
    hosted.debris.tower_debris_count = 1;
    // Two ticks were advanced, which the update must report as fixed_step being true and
    // fixed_step_count being 2.
    hosted.advanced_ticks = 2;
    frame.inputs.hosted = &hosted;
    ASSERT_TRUE(frame.run(world, 0.016f).has_value());
    ASSERT_TRUE(world.sampled_world.has_value());
    ASSERT_EQ(world.sampled_world->count, 2);
    const auto& one = world.sampled_world->records[0];
    EXPECT_EQ(one.position, (std::array<float, 3>{40, 1, 2}));
    EXPECT_TRUE(one.index_present);
    EXPECT_EQ(one.index, 37);
    EXPECT_EQ(world.sampled_world->records[1].position, (std::array<float, 3>{5, 0, 0}));
    EXPECT_TRUE(world.fixed_step);
    EXPECT_EQ(world.fixed_step_count, 2);
    ASSERT_EQ(world.same_process.ship_wrecks.size(), 2u);
    EXPECT_EQ(world.same_process.ship_wrecks[1].body, 514u);
    EXPECT_EQ(world.same_process.strategic_bodies.size(), 1u);
    // All three flags follow the presence of a hosted world and not the content of its lists:
    // deployable_present is expected although this test sets no deployable.
    EXPECT_TRUE(world.same_process.ship_present && world.same_process.strategic_present &&
                world.same_process.deployable_present);

    // Without a hosted world the lists must empty and the flags must drop, or wrecks of an earlier
    // frame would stay on screen.
    frame.inputs.hosted = nullptr;
    ASSERT_TRUE(frame.run(world, 0.016f).has_value());
    EXPECT_FALSE(world.fixed_step);
    EXPECT_TRUE(world.same_process.ship_wrecks.empty());
    EXPECT_FALSE(world.same_process.ship_present || world.same_process.strategic_present ||
                 world.same_process.deployable_present);
    // Ship 1 is back at its sampled position. The hosted record was put into the presentation's
    // own copy, so the caller's sampled world still holds {0, 0, 0}.
    EXPECT_EQ(world.sampled_world->records[0].position, (std::array<float, 3>{0, 0, 0}));
}

TEST(WorldPresentationUpdate, NewArenaNameRearmsTheOneShotLines) {
    WorldPresentation world;
    Frame frame;
    frame.relay.has_session = true;
    frame.relay.arena_name = "alpha";
    ASSERT_TRUE(frame.run(world, 0.016f).has_value());
    EXPECT_EQ(world.arena_name, "alpha");
    // The flags are set by hand as if each line had been logged. The next frame has the same arena
    // name and must leave them set; only a changed name may clear them.
    world.plasma_launch_logged = world.rocket_launch_logged = world.cannon_pose_logged = true;
    ASSERT_TRUE(frame.run(world, 0.016f).has_value());
    EXPECT_TRUE(world.plasma_launch_logged && world.rocket_launch_logged &&
                world.cannon_pose_logged);
    frame.relay.arena_name = "beta";
    ASSERT_TRUE(frame.run(world, 0.016f).has_value());
    EXPECT_EQ(world.arena_name, "beta");
    EXPECT_FALSE(world.plasma_launch_logged || world.rocket_launch_logged ||
                 world.cannon_pose_logged);
    // Invalid UTF-8 counts as an empty name.
    frame.relay.arena_name = std::string_view("\xff\xfe", 2);
    ASSERT_TRUE(frame.run(world, 0.016f).has_value());
    EXPECT_EQ(world.arena_name, "");
}

// The stored bytes must match "tactical" exactly: other case, a trailing space, another word, a
// missing value and a failed read all fall back to Chase.
TEST(WorldPresentationUpdate, CameraPreferenceIsTacticalOnlyForTheExactWord) {
    struct Row {
        std::optional<std::string> value;
        bool fail;
        wp::CameraView view;
    };
    const Row rows[] = {
        {"tactical", false, wp::CameraView::Tactical}, {"TACTICAL", false, wp::CameraView::Chase},
        {"tactical ", false, wp::CameraView::Chase},   {"chase", false, wp::CameraView::Chase},
        {std::nullopt, false, wp::CameraView::Chase},  {"tactical", true, wp::CameraView::Chase}};
    for (const auto& row : rows) {
        WorldPresentation world;
        // Starts from a view that no row expects, so each row proves that loading really sets
        // camera_view.
        world.camera_view = wp::CameraView::Replay;
        FakePreferences preferences;
        preferences.value = row.value;
        preferences.fail = row.fail;
        world.load_camera_preference(preferences);
        EXPECT_EQ(world.normal_view_preference, row.view) << row.value.value_or("-");
        EXPECT_EQ(world.camera_view, row.view);
        EXPECT_EQ(preferences.keys, (std::vector<std::string>{"camera.normal-view-v1"}));
        EXPECT_EQ(preferences.writes, 0);
    }
    // With an override in place the loaded word still becomes the normal preference, but
    // camera_view stays at Chase. reset then drops the override back to kNoView and puts the
    // preferred Tactical view in force.
    WorldPresentation overridden;
    overridden.acceptance_view_override = static_cast<std::uint8_t>(wp::CameraView::Observer);
    FakePreferences preferences;
    preferences.value = "tactical";
    overridden.load_camera_preference(preferences);
    EXPECT_EQ(overridden.normal_view_preference, wp::CameraView::Tactical);
    EXPECT_EQ(overridden.camera_view, wp::CameraView::Chase);
    overridden.reset();
    EXPECT_EQ(overridden.camera_view, wp::CameraView::Tactical);
    EXPECT_EQ(overridden.acceptance_view_override, wp::kNoView);
}

// Follows the local player 4 from being destroyed by player 9 to the respawn. The camera has to
// hold until its time is up, turn to the killer once, and end when the ship is seen alive after
// having been seen dead.
TEST(WorldPresentationUpdate, DestructionCameraTurnsToTheKillerAndEndsOnRespawn) {
    WorldPresentation world;
    Frame frame;
    auto victim = wp_test::live_ship(4, {0, 0, 0});
    auto killer = wp_test::live_ship(9, {100, 0, 0});
    auto sampled = wp_test::world_of({victim, killer});
    const auto playing = lobby(LobbyPhase::Playing, 0);
    frame.relay.sampled_world = &sampled;
    frame.relay.has_session = true;
    frame.relay.local_player = 4;
    frame.relay.lobby = &playing;
    frame.eliminations.push_back(wp_test::elimination(4, 9));
    // A zero delta starts the destruction camera at age zero, so the times of the later frames add
    // up exactly from here.
    ASSERT_TRUE(frame.run(world, 0.0f).has_value());
    ASSERT_TRUE(world.destruction_camera.has_value());
    // While the destruction camera runs, the normal camera must not be reported as ready.
    EXPECT_FALSE(world.camera_ready);

    // The victim was still visible in the frame that started the camera. It goes down only now,
    // which sets seen_dead; without that mark a ship that is still visible just after the hit
    // would look like a respawn.
    sampled.records[0].visible = false;
    sampled.records[0].armor = 0.0f;
    ASSERT_TRUE(frame.run(world, 1.4f).has_value());
    ASSERT_TRUE(frame.run(world, 1.39f).has_value());  // 2.79 s
    EXPECT_EQ(world.destruction_camera->switched, 0);
    EXPECT_EQ(world.destruction_camera->seen_dead, 1);
    // The total passes from 2.79 s to 2.81 s, so the switch time lies between the two.
    ASSERT_TRUE(frame.run(world, 0.02f).has_value());  // 2.81 s
    // This refers into the optional, so it must not be used after the respawn frame below has
    // emptied it.
    const auto& d = *world.destruction_camera;
    EXPECT_EQ(d.switched, 1);
    // The eye stands 32 m from the killer on each axis: {100, 0, 0} becomes {132, 32, 32}, with
    // the look point on the killer itself.
    EXPECT_EQ(*d.eye, (std::array<float, 3>{132, 32, 32}));
    EXPECT_EQ(*d.look, (std::array<float, 3>{100, 0, 0}));

    // A stale follow memory that only a full rig reset clears.
    world.rig.initialized = true;
    world.rig.subject = 4;
    world.rig.eye = std::array<float, 3>{5, 5, 5};
    world.rig.eye_filter.has_last_target = true;
    // The remembered target is far away on purpose. If the respawn kept the filter's memory, the
    // new eye would be dragged towards it and miss the exact position checked below.
    world.rig.eye_filter.last_target = {1000, 1000, 1000};
    // Visible again with armor above zero after seen_dead: this is the respawn that ends the
    // destruction camera.
    sampled.records[0].visible = true;
    sampled.records[0].armor = 100.0f;
    ASSERT_TRUE(frame.run(world, 0.02f).has_value());
    EXPECT_FALSE(world.destruction_camera.has_value());
    // Set up afresh behind the respawned ship: the chase eye, look point 3.2 m up.
    ASSERT_TRUE(world.normal_camera.has_value());
    // The ship is at the origin, so the eye is 3.2 + 10.5 = 13.7 m up and 30 m behind it on z.
    EXPECT_EQ(world.normal_camera->eye, (drav_presentation::Vec3{0, 3.2f + 10.5f, -30}));
    EXPECT_EQ(world.presented_camera, world.normal_camera);
    EXPECT_TRUE(world.camera_ready);
    // Asking for the Observer view takes the ready state away again, although the ship is alive
    // and its normal camera was just set up.
    frame.inputs.requested_normal_view = static_cast<std::uint8_t>(wp::CameraView::Observer);
    ASSERT_TRUE(frame.run(world, 0.02f).has_value());
    EXPECT_FALSE(world.camera_ready);
}

// The first row meets every condition and each later row breaks exactly one, so a failing row
// names the condition that is no longer checked.
TEST(WorldPresentationUpdate, DeploymentCameraEligibilityNeedsAllFourConditions) {
    auto replicated_fields = [] {
        drav_protocol::ReplicatedShip::Fields f;
        f.player.value = 3;
        f.present = false;
        f.counter_d = 0;
        return f;
    };
    struct Row {
        const char* name;
        bool known;
        bool in_replicated;
        bool present;
        std::uint32_t deaths;
        // Goes into index_present of the sampled ship, which is what the update reads as the ship
        // still materialising.
        bool materializing;
        bool eligible;
    };
    const Row rows[] = {
        {"all hold", true, true, false, 0, true, true},
        {"no local player", false, true, false, 0, true, false},
        {"not replicated", true, false, false, 0, true, false},
        {"already present", true, true, true, 0, true, false},
        {"has died", true, true, false, 1, true, false},
        {"not materialising", true, true, false, 0, false, false},
    };
    for (const auto& row : rows) {
        WorldPresentation world;
        Frame frame;
        auto ship = wp_test::live_ship(3, {0, 0, 0});
        ship.index_present = row.materializing;
        auto sampled = wp_test::world_of({ship});
        auto fields = replicated_fields();
        fields.present = row.present;
        fields.counter_d = row.deaths;
        const auto record = drav_protocol::ReplicatedShip::try_new(fields);
        ASSERT_TRUE(record.has_value());
        // The array lives until the end of the loop body, so it is still there when the frame
        // reads the replicated ships.
        const std::array<drav_protocol::ReplicatedShip, 1> records{*record};
        frame.relay.sampled_world = &sampled;
        // Without a session the local player counts as unknown, even though local_player is set to
        // 3 in each row.
        frame.relay.has_session = row.known;
        frame.relay.local_player = 3;
        if (row.in_replicated) frame.relay.replicated_ships = records;
        ASSERT_TRUE(frame.run(world, 0.016f).has_value());
        EXPECT_EQ(world.deployment_camera_eligible, row.eligible) << row.name;
    }
}

// One pending cue feeds two outputs: a transient effect and a fly-by record. The cue must be used
// up in that frame, or the same hit would be shown again in the next one.
TEST(WorldPresentationUpdate, ImpactCueBecomesOneImpactAndOneFlyBy) {
    WorldPresentation world;
    Frame frame;
    auto sampled = wp_test::world_of({wp_test::live_ship(5, {0, 0, 0})});
    frame.relay.sampled_world = &sampled;
    wp::ImpactCue cue;
    cue.kind = 1;
    cue.player = 5;
    cue.position = {10, 2, 0};
    cue.direction = {1, 0, 0};
    cue.reverse = {-1, 0, 0};
    cue.scale = 40.0f;
    cue.strength_permille = 600;
    world.impact.pending_cue = cue;
    // The sample count is used as the stamp of the fly-by, hence the 3 expected below.
    world.impact.damage_samples = 3;
    ASSERT_TRUE(frame.run(world, 0.016f).has_value());
    EXPECT_FALSE(world.impact.pending_cue.has_value());
    ASSERT_EQ(world.effects.effects().size(), 1u);
    const auto& spark = world.effects.effects()[0];
    EXPECT_EQ(spark.kind, wp::kMetalImpactKind);
    // The spark is moved one metre along reverse, away from the surface: {10, 2, 0} becomes {9, 2,
    // 0}.
    EXPECT_EQ(spark.position, (std::array<float, 3>{9, 2, 0}));
    EXPECT_FLOAT_EQ(spark.scale, 1.72f);
    ASSERT_TRUE(world.fly_by.has_value());
    // The slot is the player number plus one, so player 5 gets 6.
    EXPECT_EQ(world.fly_by->slot, 6u);
    EXPECT_EQ(world.fly_by->stamp, 3u);
    // The first value is the cue's scale and the second its strength as a fraction: 600 permille
    // becomes 0.6. The velocity below is the direction times that scale, 40 along +x.
    EXPECT_EQ(world.fly_by->values, (std::array<float, 4>{40.0f, 0.6f, 0, 0}));
    EXPECT_EQ(world.fly_by->velocity, (std::array<float, 3>{40, 0, 0}));

    // A shield cue without the client's ship definition is dropped, the fly-by still goes.
    cue.kind = 0;
    world.impact.pending_cue = cue;
    // The long delta of 0.3 s lets the earlier spark run out, so an empty list proves both that it
    // expired and that the shield cue added nothing.
    ASSERT_TRUE(frame.run(world, 0.3f).has_value());
    EXPECT_TRUE(world.effects.effects().empty());
    EXPECT_TRUE(world.fly_by.has_value());
    // A fly-by lasts for one frame: with no new cue it is gone.
    ASSERT_TRUE(frame.run(world, 0.016f).has_value());
    EXPECT_FALSE(world.fly_by.has_value());
}

// Feeds the clock readings that lag, jump up or come with bad deltas. Within the phase the shown
// time is the lower of the lobby's countdown and the clock's own count, so network jitter can't
// make it run backwards.
TEST(WorldPresentationUpdate, DeploymentClockNeverRisesWithinThePhase) {
    wp::DeploymentClock clock;
    const auto deploying = lobby(LobbyPhase::Deploying, 9000);
    clock.update(&deploying, 0.5f);
    EXPECT_TRUE(clock.valid);
    // The first reading sets the clock and is not reduced by the delta. It is limited to 8000 ms,
    // so 9000 shows as 8000.
    EXPECT_EQ(clock.remaining_ms, 8000.0f);
    clock.update(&deploying, 0.5f);
    // The lobby still says 9000, so the clock counts on by itself: 8000 - 500 = 7500.
    EXPECT_EQ(clock.remaining_ms, 7500.0f);
    const auto later = lobby(LobbyPhase::Deploying, 7000);
    clock.update(&later, NAN);
    // A NaN delta counts as no time, and the lobby's 7000 is lower than 7500, so it wins.
    EXPECT_EQ(clock.remaining_ms, 7000.0f);
    const auto jumped = lobby(LobbyPhase::Deploying, 7900);
    clock.update(&jumped, -1.0f);
    // Neither the higher countdown of 7900 nor the negative delta may raise the clock.
    EXPECT_EQ(clock.remaining_ms, 7000.0f);
    const auto playing = lobby(LobbyPhase::Playing, 7900);
    clock.update(&playing, 0.1f);
    EXPECT_FALSE(clock.valid);
    clock.update(nullptr, 0.1f);
    EXPECT_FALSE(clock.valid);
}

// The time the clock has shown zero in the deploying phase, which the countdown pane turns into
// a visible wait; any other phase or a clock above zero starts it again.
TEST(WorldPresentationUpdate, DeploymentClockCountsTheTimeItShowsZero) {
    wp::DeploymentClock clock;
    const auto late = lobby(LobbyPhase::Deploying, 300);
    const auto over = lobby(LobbyPhase::Deploying, 0);
    // The input of one update and the two values expected after it. A null lobby stands for having
    // no lobby at all.
    struct Step {
        const drav_protocol::LobbyState* lobby;
        float delta;
        float remaining;
        float finished;
    };
    // The steps share one clock, so their order matters. The frame that reaches zero counts no
    // waiting time, although its 0.2 s is longer than the 100 ms left; counting starts with the
    // next frame: 0.25, then 0.75, then 1.0.
    const Step steps[] = {
        {&late, 0.1f, 300.0f, 0.0f},                             // the first reading sets the clock
        {&late, 0.2f, 100.0f, 0.0f}, {&late, 0.2f, 0.0f, 0.0f},  // reaches zero
        {&late, 0.25f, 0.0f, 0.25f}, {&over, 0.5f, 0.0f, 0.75f},  // and waits on
        {&over, NAN, 0.0f, 0.75f},   {&over, 0.25f, 0.0f, 1.0f},
        {nullptr, 0.1f, 0.0f, 0.0f}, {&over, 0.5f, 0.0f, 0.0f},  // a new phase starts again
        {&over, 0.5f, 0.0f, 0.5f},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        clock.update(steps[i].lobby, steps[i].delta);
        EXPECT_EQ(clock.remaining_ms, steps[i].remaining);
        EXPECT_FLOAT_EQ(clock.finished_seconds, steps[i].finished);
    }
}

// Walks through a whole cinematic, from staging to hand-off, and checks the full log. Calls with
// nothing new are mixed in, because each line may be written only once.
TEST(WorldPresentationUpdate, CinematicLogFollowsTheDeploymentCamera) {
    WorldPresentation world;
    RecordingLog log;
    world.lobby = lobby(LobbyPhase::Deploying, 8000);
    auto staged = wp_test::live_ship(0, {0, 0, 0});
    // This flag marks ship 0 as still queued: it gives queued=1 among four admitted ships and
    // keeps player-0 out of the materialized lines.
    staged.status_flag_26 = true;
    world.sampled_world =
        wp_test::world_of({staged, wp_test::live_ship(1, {0, 0, 0}),
                           wp_test::live_ship(2, {0, 0, 0}), wp_test::live_ship(9, {0, 0, 0})});
    wp::DeploymentCameraSample sample;
    // The target is 10 m ahead, but the log gives a look point one metre from the eye, so lookZ is
    // -20 + 1 = -19.
    sample.camera.eye = {0.5f, 10, -20};
    sample.camera.target = {0.5f, 10, -10};
    sample.own_hangar = 1;
    sample.enemy_hangar = 0;
    sample.progress = 0.25f;
    // 8000 - 7500 = 500 ms have passed, which is too early for the ships to be logged as
    // materialized.
    sample.remaining_ms = 7500.0f;
    sample.shot = 0;
    world.deployment_camera = sample;
    ASSERT_TRUE(world.log_deployment_cinematic(log));
    ASSERT_TRUE(world.log_deployment_cinematic(log));  // nothing new
    // The shot picks the phase name: 0 is the enemy hangar and 1 the allied one. A change of shot
    // is what brings a new phase line.
    world.deployment_camera->shot = 1;
    world.deployment_camera->camera.target = {0.5f, 10, -20};  // degenerate: look along +z
    world.deployment_camera->remaining_ms = 7040.0f;           // 960 ms elapsed
    ASSERT_TRUE(world.log_deployment_cinematic(log));
    ASSERT_TRUE(world.log_deployment_cinematic(log));
    // The hand-off needs both changes: the deployment camera is gone and the lobby has moved on to
    // Playing.
    world.deployment_camera.reset();
    world.lobby = lobby(LobbyPhase::Playing, 0);
    drav_presentation::Camera pose;
    pose.eye = {1, 2, 3};
    pose.target = {1, 2, 4};
    // Presented and normal camera get the same pose, so the hand-off reports a match with both
    // errors at 0.
    world.presented_camera = pose;
    world.normal_camera = pose;
    ASSERT_TRUE(world.log_deployment_cinematic(log));
    EXPECT_EQ(world.cinematic_progress, wp::DeploymentCinematicProgress::Idle);

    // The first call writes the first three lines, the third call the allied phase and the three
    // ships, and the last call the hand-off and the closing line. Player 9 has no lobby slot,
    // hence team=unknown.
    const std::vector<std::string> expected{
        "[power-grid-runtime] initial deployment staged admitted=4 queued=1 presented=0",
        "[deployment-cinematic] started arena=rift-crucible alliedSlot=1 enemySlot=0 "
        "duration=8.0 deterministic=true simulationContinues=true",
        "[deployment-cinematic] phase=enemy-hangar progress=0.25 arena=rift-crucible "
        "camera=deployment-camera activeCamera=true x=0.5 y=10 z=-20 lookX=0.5 lookY=10 "
        "lookZ=-19",
        "[deployment-cinematic] phase=allied-hangar progress=0.25 arena=rift-crucible "
        "camera=deployment-camera activeCamera=true x=0.5 y=10 z=-20 lookX=0.5 lookY=10 "
        "lookZ=-19",
        "[power-grid-runtime] ship materialized actor=player-1 team=team-a",
        "[power-grid-runtime] ship materialized actor=player-2 team=team-b",
        "[power-grid-runtime] ship materialized actor=player-9 team=unknown",
        "[deployment-cinematic] handoff camera=camera1 poseMatched=true positionError=0 "
        "orientationError=0",
        "[power-grid-runtime] authoritative simulation active"};
    EXPECT_EQ(log.texts(), expected);
    const std::vector<std::string> targets{
        "power-grid-runtime",   "deployment-cinematic", "deployment-cinematic",
        "deployment-cinematic", "power-grid-runtime",   "power-grid-runtime",
        "power-grid-runtime",   "deployment-cinematic", "power-grid-runtime"};
    // Bounded by both lists, because the EXPECT above does not stop the test when the log is
    // shorter or longer than expected.
    for (std::size_t i = 0; i < log.lines.size() && i < targets.size(); ++i)
        EXPECT_EQ(log.lines[i].target, targets[i]) << i;
}

TEST(WorldPresentationUpdate, CinematicEdgeCases) {
    {
        // Swapped sides exchange the labels; a hand-off without a pose is infinitely off.
        WorldPresentation world;
        RecordingLog log;
        // Player 1 is on TeamA in the lobby; with the sides swapped the line must say team-b.
        world.lobby = lobby(LobbyPhase::Deploying, 1000, true);
        world.sampled_world = wp_test::world_of({wp_test::live_ship(1, {0, 0, 0})});
        wp::DeploymentCameraSample sample;
        sample.camera.eye = {0, 0, 0};
        sample.camera.target = {0, 0, 1};
        // 7000 ms of the 8000 have passed, so the ship is logged in the very first call.
        sample.remaining_ms = 1000.0f;
        world.deployment_camera = sample;
        ASSERT_TRUE(world.log_deployment_cinematic(log));
        EXPECT_EQ(log.texts().back(),
                  "[power-grid-runtime] ship materialized actor=player-1 team=team-b");
        world.deployment_camera.reset();
        world.lobby = lobby(LobbyPhase::Playing, 0, true);
        ASSERT_TRUE(world.log_deployment_cinematic(log));
        // The hand-off is the last line but one, since the line about the active simulation
        // follows it.
        EXPECT_EQ(log.texts()[log.lines.size() - 2],
                  "[deployment-cinematic] handoff camera=camera1 poseMatched=false "
                  "positionError=inf orientationError=inf");
    }
    {
        // Deploying without a sample: skipped once; playing afterwards returns to idle quietly.
        WorldPresentation world;
        RecordingLog log;
        world.lobby = lobby(LobbyPhase::Deploying, 8000);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(world.log_deployment_cinematic(log));
        EXPECT_EQ(log.texts(), (std::vector<std::string>{"[deployment-cinematic] skipped "
                                                         "reason=missing-authored-hangar-camera"}));
        world.lobby = lobby(LobbyPhase::Playing, 0);
        ASSERT_TRUE(world.log_deployment_cinematic(log));
        // No hand-off line is written, because the cinematic never started.
        EXPECT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(world.cinematic_progress, wp::DeploymentCinematicProgress::Idle);
    }
    {
        // Less than 960 ms of cinematic never logs the ships.
        WorldPresentation world;
        RecordingLog log;
        world.lobby = lobby(LobbyPhase::Deploying, 8000);
        world.sampled_world = wp_test::world_of({wp_test::live_ship(1, {0, 0, 0})});
        wp::DeploymentCameraSample sample;
        // 8000 - 7041 = 959 ms, one short of the limit. The three lines are the staging, the start
        // and the first phase.
        sample.remaining_ms = 7041.0f;
        sample.camera.target = {0, 0, 1};
        world.deployment_camera = sample;
        ASSERT_TRUE(world.log_deployment_cinematic(log));
        EXPECT_EQ(world.cinematic_progress, wp::DeploymentCinematicProgress::Started);
        EXPECT_EQ(log.lines.size(), 3u);
    }
}

// A line the log refuses stops the update with an error code that tells which step failed: 816 for
// the projectile launch line, 815 for the cinematic one.
TEST(WorldPresentationUpdate, RefusedLinesAnswerTheirErrorsAndAreRetried) {
    {
        WorldPresentation world;
        Frame frame;
        // Refuses from the very first line on. This frame has no lobby, so the launch request is
        // the one that has something to log.
        frame.log.refuse_from = 0;
        frame.requests.push_back({wp_test::plasma_launch(1, 1), false});
        const auto status = frame.run(world, 0.016f);
        ASSERT_FALSE(status.has_value());
        EXPECT_EQ(status.error(), 816);
    }
    {
        WorldPresentation world;
        Frame frame;
        const auto deploying = lobby(LobbyPhase::Deploying, 8000);
        frame.relay.lobby = &deploying;
        frame.log.refuse_from = 0;
        const auto status = frame.run(world, 0.016f);
        ASSERT_FALSE(status.has_value());
        EXPECT_EQ(status.error(), 815);
        EXPECT_TRUE(world.deployment_clock.valid);  // the steps before stay done
        // Once the log accepts lines again, the same world must write the skipped line. The
        // refused attempt may therefore not mark it as written, or it would be lost for good.
        frame.log.refuse_from.reset();
        ASSERT_TRUE(frame.run(world, 0.016f).has_value());
        EXPECT_EQ(frame.log.texts(),
                  (std::vector<std::string>{"[deployment-cinematic] skipped "
                                            "reason=missing-authored-hangar-camera"}));
    }
}

// Retiring writes one summary line of the launch counters and clears the cosmetic flags; reset
// then has to bring the rest of the scene back to its starting state.
TEST(WorldPresentationLifecycle, RetireLogsTheLaunchCountersAndResetClearsTheScene) {
    WorldPresentation world;
    for (int i = 0; i < 50; ++i)
        world.admit_effect(wp_test::plasma_launch(1, i), nullptr, nullptr);
    // Ages the 50 flashes past their life before launches 0 and 1 are sent again. The expected
    // line still says spawned=50, so the repeated launches are not counted as new ones.
    world.effects.age(0.1f);
    for (int i = 0; i < 2; ++i)
        world.admit_effect(wp_test::plasma_launch(1, i), nullptr, nullptr);
    world.cosmetic.built = true;
    world.cosmetic.fell_back = true;
    RecordingLog log;
    drav_runtime_test::RecordingPhysicsWorld physics;
    world.retire(wp::PresentationHost{log, physics});
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{
                  "[world-presentation] phase=scene-retiring event=projectile-launch spawned=50 "
                  "active=0 retired=50 evictedAtCapacity=2 duplicatePresented=0"}));
    EXPECT_FALSE(world.cosmetic.built || world.cosmetic.fell_back);

    // Fills fields of different kinds with values that differ from a fresh world, so that reset
    // can't pass by leaving one of them alone.
    world.sampled_world = wp_test::world_of({wp_test::live_ship(1, {0, 0, 0})});
    world.bursts.push_back({});
    world.arena_name = "alpha";
    world.cinematic_progress = wp::DeploymentCinematicProgress::Started;
    world.replay_clock.sequence = 9;
    world.reset();
    EXPECT_FALSE(world.sampled_world.has_value());
    EXPECT_TRUE(world.effects.effects().empty());
    EXPECT_TRUE(world.bursts.empty());
    EXPECT_FALSE(world.arena_name.has_value());
    EXPECT_EQ(world.cinematic_progress, wp::DeploymentCinematicProgress::Idle);
    EXPECT_EQ(world.replay_clock.sequence, 0u);
    // The launch counters start again too, so the summary of the next scene does not include this
    // one.
    EXPECT_EQ(world.effects.launch_flashes.admitted, 0u);
}

// The ram counters over scripted world frames of the local ship (2) and another ship (5): each
// frame gives both ships' collision impact sequences (0 for none) and shields.
TEST(WorldPresentationUpdate, RamCountersFollowNewCollisionSequences) {
    struct Step {
        const char* name;
        std::uint32_t local_sequence;
        std::uint32_t other_sequence;
        std::uint16_t local_shield;
        std::uint64_t presentation;
        std::uint64_t feedback;
    };
    // The presentation count rises when both ships' sequences move in the same frame, the feedback
    // count whenever the local one moves. A wall impact, local sequence 1 to 2, thus raises only
    // feedback; a drop in shield alone raises nothing. Both totals run on across the rows.
    const Step steps[] = {
        {"no impact yet", 0, 0, 1000, 0, 0},
        {"a ram moves both sequences", 1, 1, 900, 1, 1},
        {"the same sequences again", 1, 1, 900, 1, 1},
        {"a plasma hit moves none", 1, 1, 800, 1, 1},
        {"a wall impact moves only the local one", 2, 1, 750, 1, 2},
        {"the other ship's own wall impact", 2, 2, 750, 1, 2},
        {"a second ram", 3, 3, 700, 2, 3},
    };
    WorldPresentation world;
    Frame frame;
    frame.relay.has_session = true;
    frame.relay.local_player = 2;
    auto record = [](std::uint8_t player, std::uint32_t sequence, std::uint16_t shield) {
        drav_protocol::ReplicatedShip::Fields f;
        f.player.value = player;
        f.present = true;
        f.shield = shield;
        f.armor = 1000;
        // Sequence 0 leaves the impact out of the record altogether, so the first row is a ship
        // that has never collided.
        if (sequence != 0) f.collision_impact = drav_protocol::CollisionImpact{sequence, 40, -40};
        const auto ship = drav_protocol::ReplicatedShip::try_new(f);
        EXPECT_TRUE(ship.has_value());
        return *ship;
    };
    for (const auto& step : steps) {
        const std::array<drav_protocol::ReplicatedShip, 2> ships{
            record(2, step.local_sequence, step.local_shield),
            record(5, step.other_sequence, 1000)};
        frame.relay.replicated_ships = ships;
        ASSERT_TRUE(frame.run(world, 0.016f).has_value()) << step.name;
        EXPECT_EQ(world.ram.presentation_events(), step.presentation) << step.name;
        EXPECT_EQ(world.ram.collision_feedback_events(), step.feedback) << step.name;
    }
    // Without a known local player nothing counts as feedback.
    frame.relay.has_session = false;
    // Both sequences jump from 3 to 9, which would count as a ram with a known local player. Here
    // both totals have to stay at 2 and 3.
    const std::array<drav_protocol::ReplicatedShip, 2> unknown{record(2, 9, 600),
                                                               record(5, 9, 600)};
    frame.relay.replicated_ships = unknown;
    ASSERT_TRUE(frame.run(world, 0.016f).has_value());
    EXPECT_EQ(world.ram.presentation_events(), 2u);
    EXPECT_EQ(world.ram.collision_feedback_events(), 3u);
    world.reset();
    EXPECT_EQ(world.ram.presentation_events(), 0u);
    EXPECT_EQ(world.ram.collision_feedback_events(), 0u);
}

}  // namespace update_test
