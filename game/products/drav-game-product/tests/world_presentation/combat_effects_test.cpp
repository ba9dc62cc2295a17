// The combat intake: collapse bursts, wrecks and eliminations, the destruction camera, request
// lines and their refusal, and the beam contact cadence.

#include "drav_game_product/world_presentation/world_presentation.h"

#include "presentation_fixture.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace combat_effects_test {

namespace wp = drav_game_product::world_presentation;
using drav_game_product::WorldPresentation;
using wp_test::RecordingLog;

namespace {

// Feeds hand-built eliminations, effect requests and beaming ships through advance_combat_effects
// and checks what the presentation world, the log and the effect list hold afterwards. The struct
// below keeps the recording host and the two queues between frames, so a test pushes input, runs a
// frame with a chosen delta and then reads the world. The host refers to the log and the physics
// recorder, so both have to be declared before it. Effects are told apart by their kind number,
// and time moves only through the deltas passed in.
struct CombatRun {
    RecordingLog log;
    drav_runtime_test::RecordingPhysicsWorld physics;
    wp::PresentationHost host{log, physics};
    std::vector<drav_protocol::EliminationEvent> eliminations;
    std::vector<wp::QueuedPresentationEffect> requests;
    wp::CombatContext context;

    // Advances the world by one frame and hands back its answer, which turns false when the log
    // refuses a line. The intake points at the queues, so the call empties them in place and a
    // later run sees only what was pushed since.
    bool run(WorldPresentation& world, float delta) {
        context.delta = delta;
        // The null third pointer means that no strategic state is compared, so collapse bursts
        // have to be placed in the world by hand.
        wp::CombatIntake intake{&eliminations, &requests, nullptr};
        return world.advance_combat_effects(host, context, intake);
    }
};

// The products live in a function static because the returned reference, and the pointer some
// tests put in the context, must outlast the call.
const drav_ship_data::PreparedShip& ship_definition() {
    static const auto products = drav_runtime_test::packaged_ship_products();
    return *products.ship;
}

std::size_t count_kind(const WorldPresentation& world, std::uint32_t kind) {
    std::size_t n = 0;
    for (const auto& e : world.effects.effects())
        n += e.kind == kind ? 1 : 0;
    return n;
}

// Builds a pending burst whose positions tell where an effect came from: x is the socket and y is
// 1 for the first stage or 2 for the second. Socket 3 gives (3, 1, 0) and (3, 2, 0).
wp::CollapseBurst burst(std::uint32_t socket) {
    wp::CollapseBurst b;
    b.socket = socket;
    b.socket_seed = socket ^ wp::kSocketSeedSalt;
    b.first_position = {static_cast<float>(socket), 1.0f, 0.0f};
    b.second_position = {static_cast<float>(socket), 2.0f, 0.0f};
    return b;
}

}  // namespace

// Narrows down the stage times by small deltas: the first stage falls between 0.1 and 0.18 s, the
// second between 0.38 and 0.52 s.
TEST(CombatEffects, PendingBurstsFireAtTheirStageTimes) {
    WorldPresentation world;
    for (std::uint32_t s = 0; s < 4; ++s)
        world.bursts.push_back(burst(s));
    CombatRun run;
    ASSERT_TRUE(run.run(world, 0.1f));
    EXPECT_EQ(count_kind(world, 12), 0u);
    ASSERT_TRUE(run.run(world, 0.08f));  // 0.18
    EXPECT_EQ(count_kind(world, 12), 4u);
    // Stage 1 means that the first effect has been fired and the second is still owed.
    for (const auto& b : world.bursts)
        EXPECT_EQ(b.stage, 1);
    ASSERT_TRUE(run.run(world, 0.2f));  // 0.38: the first bursts have expired
    // The effects fired in the 0.18 s frame are gone after another 0.2 s, while the second stage
    // is not due yet, so the count falls to zero.
    EXPECT_EQ(count_kind(world, 12), 0u);
    ASSERT_TRUE(run.run(world, 0.14f));  // 0.52
    EXPECT_EQ(count_kind(world, 12), 4u);
    // The scale separates the stages: 4.8 belongs to the second, so no first-stage effect of 3.8
    // may be left over.
    for (const auto& e : world.effects.effects())
        EXPECT_FLOAT_EQ(e.scale, 4.8f);
    // The deltas now add up to 3.72 s, and the burst records themselves must be gone, not just
    // their effects.
    ASSERT_TRUE(run.run(world, 3.2f));  // 3.6: the records are dropped
    EXPECT_TRUE(world.bursts.empty());
}

// A single 0.6 s frame passes both stage times. Eight effects remain after it, so the frame that
// fires an effect does not also age it away.
TEST(CombatEffects, OneLongFrameFiresEveryStageRecordByRecord) {
    WorldPresentation world;
    for (std::uint32_t s = 0; s < 4; ++s)
        world.bursts.push_back(burst(s));
    CombatRun run;
    ASSERT_TRUE(run.run(world, 0.6f));
    const auto& fx = world.effects.effects();
    ASSERT_EQ(fx.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        // Both stages of a burst come before the next burst, so index 5 is socket 2 with its
        // second stage.
        const std::uint32_t socket = static_cast<std::uint32_t>(i / 2);
        const bool first = i % 2 == 0;
        // Slots are handed out in firing order from 241, so the eighth effect sits in slot 248.
        // Firing the first stage of all bursts before the second would change which effect gets
        // which slot.
        EXPECT_EQ(fx[i].slot, 241u + i);
        EXPECT_FLOAT_EQ(fx[i].scale, first ? 3.8f : 4.8f);
        EXPECT_EQ(fx[i].position[1], first ? 1.0f : 2.0f);
        EXPECT_EQ(fx[i].position[0], static_cast<float>(socket));
        // Rebuilds the effect with the same builder to pin the seed: the burst's own seed is mixed
        // with a constant that differs by stage, so the two explosions of one socket do not look
        // alike.
        const auto expected = wp::effect_builders::explosion_effect(
            3, 0, fx[i].position, {0, 1, 0}, {0, 0, 0}, fx[i].scale,
            (socket ^ wp::kSocketSeedSalt) ^ (first ? 0xE11E0001u : 0xC20A0002u));
        EXPECT_EQ(fx[i].params, expected.params);
    }
}

// The sampled world holds player 9 but not the victim, player 4. Without a ship frame there is no
// place for a wreck or an explosion, yet the local death must still be counted and the camera set.
TEST(CombatEffects, EliminationWithoutShipFrameStillSetsTheLocalDestructionCamera) {
    WorldPresentation world;
    world.local_player = 4;
    world.combat_feel.capturing = true;
    drav_presentation::Camera camera;
    camera.eye = {1, 2, 3};
    camera.target = {7, 8, 9};
    // The destruction camera takes its eye and focus from this last presented camera, which is why
    // its eye and target have distinct values.
    world.presented_camera = camera;
    world.sampled_world = wp_test::world_of({wp_test::live_ship(9, {0, 0, 0})});
    CombatRun run;
    run.eliminations.push_back(wp_test::elimination(4, 9));
    ASSERT_TRUE(run.run(world, 0.016f));
    // The event is consumed even though it produced no wreck, so it cannot be counted again in the
    // next frame.
    EXPECT_TRUE(run.eliminations.empty());
    EXPECT_TRUE(world.wrecks.empty());
    EXPECT_TRUE(world.effects.effects().empty());
    EXPECT_EQ(world.combat_feel.local_deaths, 1u);
    EXPECT_TRUE(world.combat_feel.seen_death);
    ASSERT_TRUE(world.destruction_camera.has_value());
    const auto& d = *world.destruction_camera;
    EXPECT_FALSE(d.look.has_value());
    ASSERT_TRUE(d.eye.has_value());
    EXPECT_EQ(*d.eye, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(d.focus, (std::array<float, 3>{7, 8, 9}));
    // Armed is 1 because the killer, 9, is not the victim, 4. The camera still follows the victim.
    EXPECT_EQ(d.armed, 1);
    EXPECT_EQ(d.killer, 9);
    EXPECT_EQ(d.followed, 4);
    EXPECT_EQ(d.far_clip, 2600.0f);

    // A self-inflicted elimination is not armed.
    run.eliminations.push_back(wp_test::elimination(4, 4, 2));
    // The second event overwrites the camera that is already set, so the armed flag must fall back
    // to 0.
    ASSERT_TRUE(run.run(world, 0.016f));
    EXPECT_EQ(world.destruction_camera->armed, 0);
}

// Wrecks are held one per ship: a new elimination of the same player restarts the existing record
// instead of adding another.
TEST(CombatEffects, SecondEliminationReplacesTheWreck) {
    WorldPresentation world;
    auto victim = wp_test::live_ship(3, {10, 0, 5});
    victim.velocity = {0, 0, 20};
    world.sampled_world = wp_test::world_of({victim});
    CombatRun run;
    run.eliminations.push_back(wp_test::elimination(3, 1));
    ASSERT_TRUE(run.run(world, 0.5f));
    ASSERT_EQ(world.wrecks.size(), 1u);
    ASSERT_TRUE(run.run(world, 0.5f));
    // Two frames of 0.5 s have run but cooling is 0.5, because the frame that creates the wreck
    // does not add its own delta.
    EXPECT_FLOAT_EQ(world.wrecks[0].cooling, 0.5f);
    run.eliminations.push_back(wp_test::elimination(3, 1, 2));
    ASSERT_TRUE(run.run(world, 0.25f));
    ASSERT_EQ(world.wrecks.size(), 1u);
    // The replacement starts from zero again, untouched by the 0.25 s of its own frame.
    EXPECT_EQ(world.wrecks[0].cooling, 0.0f);
    EXPECT_EQ(world.wrecks[0].seen_down, 0);  // the frame was still alive
    // The newest effect is at the back, so this reads the explosion of the second elimination.
    const auto& explosion = world.effects.effects().back();
    EXPECT_EQ(explosion.kind, 11u);
    EXPECT_FLOAT_EQ(explosion.scale, 4.5f);
    EXPECT_EQ(explosion.position, (std::array<float, 3>{10, 0, 5}));
    EXPECT_EQ(explosion.color, (std::array<float, 3>{0, 0, 1}));  // the unit velocity

    // The wreck is dropped once its ship is seen down and then back.
    world.sampled_world->records[0].visible = false;
    ASSERT_TRUE(run.run(world, 0.1f));
    // Being visible is not enough to drop a wreck, as it has already outlived frames with a
    // visible ship. The ship has to be seen down first, and this flag remembers that.
    EXPECT_EQ(world.wrecks[0].seen_down, 1);
    world.sampled_world->records[0].visible = true;
    ASSERT_TRUE(run.run(world, 0.1f));
    EXPECT_TRUE(world.wrecks.empty());
}

// Covers two kinds of line: a short one written once per weapon kind, and a detailed one that
// depends on the log flag.
TEST(CombatEffects, LaunchLinesFollowTheLogFlagAndFirstLaunchLinesOnce) {
    WorldPresentation world;
    CombatRun run;
    run.requests.push_back({wp_test::plasma_launch(9, 4), false});
    // The flare starts as a copy of a plasma request, so what sets it apart here is the kind and
    // the weapon number.
    auto flare = wp_test::plasma_launch(10, 2000);
    flare.kind = wp::EffectRequestKind::FlareLaunch;
    flare.launch_weapon = 3;
    run.requests.push_back({flare, false});
    run.requests.push_back({wp_test::plasma_launch(11, 5), false});
    ASSERT_TRUE(run.run(world, 0.016f));
    // Sequence 11 is missing because sequence 9 already used up the one plasma line.
    EXPECT_EQ(run.log.texts(),
              (std::vector<std::string>{"[world-presentation] arena=unknown "
                                        "event=projectile-launch kind=plasma sequence=9 "
                                        "projectile=4"}));
    EXPECT_EQ(count_kind(world, 6), 3u);  // the flare still flashes
    EXPECT_TRUE(world.plasma_launch_logged);
    // The once-flags are separate for each weapon, so a plasma launch does not use up the rocket's
    // line.
    EXPECT_FALSE(world.rocket_launch_logged);

    // With the flag set every launch line is written; the flare writes none.
    WorldPresentation logged;
    logged.arena_name = "rift-crucible";
    CombatRun second;
    second.context.presentation_log = true;
    auto rocket = wp_test::plasma_launch(12, 1001);
    rocket.kind = wp::EffectRequestKind::RocketLaunch;
    rocket.launch_weapon = 2;
    rocket.attached_to_owner = true;
    rocket.owner_player = 6;
    // The values exercise the number format. 0.125 m is 12.5 cm and rounds away from zero to 13,
    // likewise -13 on the negative side. 1e20 is printed in full without an exponent, while its
    // centimetres stop at the 32-bit maximum.
    rocket.position = {0.125f, -0.125f, 1e20f};
    second.requests.push_back({rocket, false});
    second.requests.push_back({flare, false});
    ASSERT_TRUE(second.run(logged, 0.016f));
    // The detailed line comes before the short one, and weapon 2 is named emp-rocket in both.
    EXPECT_EQ(
        second.log.texts(),
        (std::vector<std::string>{
            "[world-presentation] phase=launch-presentation outcome=spawned kind=emp-rocket "
            "owner=6 eventSequence=12 projectile=1001 strengthPermille=400 "
            "position=0.125,-0.125,100000000000000000000 "
            "positionCentimetres=13,-13,2147483647 lifetime=0.09 sound=rocket soundPitch=1",
            "[world-presentation] arena=rift-crucible event=projectile-launch kind=emp-rocket "
            "sequence=12 projectile=1001"}));
    for (const auto& line : second.log.lines) {
        EXPECT_EQ(line.level, 1u);
        EXPECT_EQ(line.target, "world-presentation");
    }
}

// Fixes the text of the lines character by character, so a change of field order, spacing or
// rounding fails here. A request without an owner prints owner=-1, and 0.005 m becomes 1 cm.
TEST(CombatEffects, LaunchAndDetonationLinesAreByteExact) {
    auto plasma = wp_test::plasma_launch(77, 3);
    plasma.position = {-2.5f, 0.005f, 1234.5677f};
    EXPECT_EQ(wp::combat_log::launch_line(plasma, "plasma"),
              "[world-presentation] phase=launch-presentation outcome=spawned kind=plasma "
              "owner=-1 eventSequence=77 projectile=3 strengthPermille=400 "
              "position=-2.5,0.005,1234.5677 positionCentimetres=-250,1,123457 lifetime=0.09 "
              "sound=plasma soundPitch=1.25");
    wp::PresentationEffectRequest d;
    d.kind = wp::EffectRequestKind::Detonation;
    d.event_sequence = 5;
    d.projectile_id = 1004;
    d.position = {1.5f, 0.0f, -3.0f};
    d.scale = 2.25f;
    // The largest 32-bit value shows that the salt is printed unsigned and not as -1.
    d.salt = 4294967295u;
    d.explosion_profile = 3;
    EXPECT_EQ(wp::combat_log::detonation_line(d),
              "[world-presentation] phase=detonation-presentation outcome=spawned profile=emp "
              "eventSequence=5 projectile=1004 position=1.5,0,-3 scale=2.25 salt=4294967295");
    d.explosion_profile = 2;
    // The space after the name is part of the search, so a longer profile name would not match.
    EXPECT_NE(wp::combat_log::detonation_line(d).find("profile=kinetic-rocket "),
              std::string::npos);

    struct Row {
        float metres;
        std::int32_t centimetres;
    };
    // Halves round away from zero, NaN gives 0 and values out of range stop at the limits. In the
    // last row 21474836 m would be 2147483600 cm, but the nearest float is 2147483648, one past
    // the maximum, so it stops at 2147483647 too.
    const Row rows[] = {{0.125f, 13},
                        {-0.125f, -13},
                        {0.0049f, 0},
                        {NAN, 0},
                        {1e30f, 2147483647},
                        {-1e30f, -2147483647 - 1},
                        {21474836.0f, 2147483647}};
    for (const auto& row : rows)
        EXPECT_EQ(wp::combat_log::centimetres(row.metres), row.centimetres) << row.metres;
    // Small and large values are written out with zeros and no exponent, so 1.5e-7 needs eight
    // decimals.
    EXPECT_EQ(wp::combat_log::plain_float(1.5e-7f), "0.00000015");
    EXPECT_EQ(wp::combat_log::plain_float(-3.0e10f), "-30000000000");
    EXPECT_EQ(wp::combat_log::plain_float(INFINITY), "inf");
}

TEST(CombatEffects, RefusedLineAnswersFailureAndSkipsTheLaterSteps) {
    WorldPresentation world;
    world.sampled_world = wp_test::world_of({wp_test::live_ship(2, {0, 0, 0})});
    // An anchored flash that the last step would move.
    auto anchored = wp_test::plasma_launch(1, 1);
    anchored.attached_to_owner = true;
    anchored.owner_player = 2;
    anchored.position = {0, 0, 0};
    // Admitted directly, past the queue and the log, so the flash is already in place before the
    // log starts refusing.
    world.admit_effect(anchored, nullptr, nullptr);
    // Moves the owner by 50 after the flash was anchored. If the step that follows owners still
    // ran, the flash would move along and the position check below would fail.
    world.sampled_world->records[0].position = {50, 0, 0};
    CombatRun run;
    // Refuses from the very first line, so the first plasma launch already stops the frame.
    run.log.refuse_from = 0;
    run.requests.push_back({wp_test::plasma_launch(2, 2), false});
    run.requests.push_back({wp_test::plasma_launch(3, 3), false});
    EXPECT_FALSE(run.run(world, 0.01f));
    // The queue is emptied even on failure, so the refused requests are not tried again in the
    // next frame.
    EXPECT_TRUE(run.requests.empty());
    EXPECT_EQ(count_kind(world, 6), 1u);  // neither request became a flash
    EXPECT_EQ(world.effects.effects()[0].position, (std::array<float, 3>{0, 0, 0}));
    // The once-flag is set only after the line is accepted, so the refused line does not count as
    // written.
    EXPECT_FALSE(world.plasma_launch_logged);
}

// A beam needs a referenced player and status_flag_18. With the target's shield at zero, the
// contact shows as a metal impact.
TEST(CombatEffects, BeamContactEmitsEveryTenthOfASecondAndAtOnceWhenRegained) {
    WorldPresentation world;
    auto beaming = wp_test::live_ship(1, {0, 0, 0});
    beaming.player_reference_present = true;
    beaming.referenced_player = 2;
    beaming.status_flag_18 = true;
    auto target = wp_test::live_ship(2, {0, 0, 40});
    target.shield = 0.0f;
    world.sampled_world = wp_test::world_of({beaming, target});
    CombatRun run;
    run.context.ship_definition = &ship_definition();
    std::vector<int> emitted;
    // Frames 0 to 60 cover one second with both ends, so a spark every six frames gives frames 0,
    // 6 and so on up to 60.
    for (int frame = 0; frame < 61; ++frame) {
        ASSERT_TRUE(run.run(world, 1.0f / 60.0f));
        // Age zero marks an effect made in this very frame, which separates new sparks from those
        // still fading.
        for (const auto& e : world.effects.effects())
            if (e.kind == wp::kMetalImpactKind && e.age == 0.0f) emitted.push_back(frame);
    }
    ASSERT_GE(emitted.size(), 10u);
    EXPECT_EQ(emitted.front(), 0);
    for (std::size_t i = 1; i < emitted.size(); ++i)
        EXPECT_EQ(emitted[i] - emitted[i - 1], 6);

    // The spark sits where the ray enters the target's shield sphere.
    const float radius =
        static_cast<float>(
            ship_definition().manifest().gameplayCollision.shieldSurface.radiusMillimeters) /
        1000.0f;
    const auto& spark = world.effects.effects().back();
    EXPECT_NEAR(spark.position[2], 40.0f - radius, 1e-3f);
    // The spark flies back along the beam: the ray runs towards +z and the motion is -z.
    EXPECT_EQ(spark.motion, (std::array<float, 3>{0, 0, -1}));

    // Lost for a frame, regained: at once.
    world.sampled_world->records[0].status_flag_18 = false;
    ASSERT_TRUE(run.run(world, 1.0f / 60.0f));
    world.sampled_world->records[0].status_flag_18 = true;
    ASSERT_TRUE(run.run(world, 1.0f / 60.0f));
    // The cadence is indexed by player number, not by record: the beaming ship is record 0 but
    // player 1.
    EXPECT_EQ(world.beam_cadence.active[1], 1);
    bool fresh = false;
    // The last regular spark came two frames ago, less than the six-frame interval, so a new one
    // proves that regaining contact restarts the cadence.
    for (const auto& e : world.effects.effects())
        fresh = fresh || (e.kind == wp::kMetalImpactKind && e.age == 0.0f);
    EXPECT_TRUE(fresh);

    // A shielded target flashes its shield instead.
    world.sampled_world->records[1].shield = 50.0f;
    // Clears the running timer so that the next frame counts as a first contact and emits without
    // waiting.
    world.beam_cadence = {};
    ASSERT_TRUE(run.run(world, 1.0f / 60.0f));
    EXPECT_EQ(count_kind(world, wp::kShieldImpactKind), 1u);
}

TEST(CombatEffects, BeamMissingTheShieldPutsTheSparkAtTheClampedBeamLength) {
    struct Row {
        float beam_length;
        float distance;
    };
    // The length is held between 0.01 and 300. A negative length or NaN gives the full 300, zero
    // is raised to 0.01, and 120 passes unchanged.
    const Row rows[] = {
        {1000.0f, 300.0f}, {-5.0f, 300.0f}, {NAN, 300.0f}, {120.0f, 120.0f}, {0.0f, 0.01f}};
    for (const auto& row : rows) {
        // A new world per row starts with an empty cadence, so one frame is enough to get a spark.
        WorldPresentation world;
        auto beaming = wp_test::live_ship(1, {0, 0, 0});
        beaming.player_reference_present = true;
        beaming.referenced_player = 2;
        beaming.status_flag_18 = true;
        beaming.beam_presentation_length = row.beam_length;
        auto target = wp_test::live_ship(2, {500, 0, 0});  // off the muzzle's axis
        target.shield = 0.0f;
        world.sampled_world = wp_test::world_of({beaming, target});
        CombatRun run;
        run.context.ship_definition = &ship_definition();
        ASSERT_TRUE(run.run(world, 1.0f / 60.0f));
        // A beam that hits nothing still makes a spark, placed at the end of its length.
        ASSERT_EQ(count_kind(world, wp::kMetalImpactKind), 1u) << row.beam_length;
        const auto& spark = world.effects.effects().back();
        EXPECT_FLOAT_EQ(spark.position[2], row.distance) << row.beam_length;
        EXPECT_EQ(spark.position[0], 0.0f);
    }
}

// The context has no ship definition and the world no sampled frame. The entry set by hand must
// still be cleared, or a stale timer would delay the first spark of a later contact.
TEST(CombatEffects, BeamCadenceClearsWithoutWorldOrProducts) {
    WorldPresentation world;
    world.beam_cadence.active[3] = 1;
    world.beam_cadence.timer[3] = 0.05f;
    CombatRun run;
    ASSERT_TRUE(run.run(world, 0.016f));
    EXPECT_EQ(world.beam_cadence.active[3], 0);
    EXPECT_EQ(world.beam_cadence.timer[3], 0.0f);
}

}  // namespace combat_effects_test
