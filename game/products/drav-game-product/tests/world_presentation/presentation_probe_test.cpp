// The presentation probe's read-outs: the launch telemetry, the combat-feel snapshot and its shake
// bookkeeping, the sustained beam as the publish pass draws it, and the camera restore.

#include "drav_game_product/world_presentation/presentation_probe.h"
#include "drav_client/client_application.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_ship_data/prepared_ship.h"
#include "presentation_fixture.h"
#include "runtime_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace presentation_probe_test {

namespace {

namespace wp = drav_game_product::world_presentation;
using drav_client::CannonPresentationRig;
using drav_game_product::WorldPresentation;
using wp::presentation_probe::beam_subject;
using wp::presentation_probe::beam_visual;
using wp::presentation_probe::record_shake;

// A NaN compares false with everything, itself included, which is what the peak and tolerance
// checks below are tried against.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The packaged products are loaded on the first call and kept in a function static, so the
// returned reference stays valid for the whole run.
const drav_ship_data::PreparedShip& ship_definition() {
    static const auto products = drav_runtime_test::packaged_ship_products();
    return *products.ship;
}

// The manifest gives the radius in millimetres while positions are in metres: 4500 would become
// 4.5.
float shield_radius() {
    return static_cast<float>(
               ship_definition().manifest().gameplayCollision.shieldSurface.radiusMillimeters) /
           1000.0f;
}

::testing::AssertionResult near3(const wp::Vec3f& actual, const wp::Vec3f& expected,
                                 float tolerance = 1e-5f) {
    for (int i = 0; i < 3; ++i) {
        // Written as a negated "within tolerance" so that a NaN component fails the comparison.
        // The plain "greater than tolerance" form would let it through.
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance)) {
            return ::testing::AssertionFailure()
                   << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ") is not ("
                   << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// A ship turned a quarter turn about +y: its forward (+z) points along world +x.
constexpr std::array<float, 4> kQuarterTurn{0.70710677f, 0.0f, 0.70710677f, 0.0f};

drav_client_network::InterpolatedShipFrame beaming(std::uint8_t player,
                                                   std::array<float, 3> position) {
    // Starts from a healthy ship and adds what makes it beam: the flag that the beam code reads
    // and a length of 120 for the frame to report. Clearing the flag or visible afterwards gives
    // the negative cases.
    auto ship = wp_test::live_ship(player, position);
    ship.rotation = kQuarterTurn;
    ship.status_flag_18 = true;
    ship.beam_presentation_length = 120.0f;
    return ship;
}

// The muzzle half a metre right, a quarter up and three ahead, pointing ahead (not unit length).
const CannonPresentationRig kRig{{0.5f, 0.25f, 3.0f}, {0.0f, 0.0f, 2.0f}, -0.3f, 0.6f};

TEST(Readouts, LaunchTelemetryAndCombatFeel) {
    WorldPresentation world;
    // The three counters are spawned, retired and evicted, as the expectations show. 5 − 2 − 1
    // would leave 2, yet 1 active flash is expected, so that figure has to come from the admitted
    // effects and not from the counters.
    world.effects.launch_flashes = {5, 2, 1};
    wp::TransientEffect launch;
    launch.kind = wp::kLaunchFlashKind;
    ASSERT_TRUE(world.admit_transient(launch));
    wp::TransientEffect shield;
    shield.kind = wp::kShieldImpactKind;
    shield.anchor.kind = wp::EffectAnchorKind::Shield;
    // Player 7's own shield is keyed 7 << 8 = 1792. The relay key below puts the 7 sixteen bits up
    // instead, so reading the player out of the wrong bits would count the wrong impacts.
    shield.anchor.shield_key = 7u << 8;
    ASSERT_TRUE(world.admit_transient(shield));
    shield.anchor.shield_key = (7u << 16) | 1u;  // a relay shield
    ASSERT_TRUE(world.admit_transient(shield));
    const auto t = world.weapon_launch_origin_telemetry(7);
    EXPECT_EQ(t.spawned, 5u);
    EXPECT_EQ(t.active, 1u);
    EXPECT_EQ(t.retired, 2u);
    EXPECT_EQ(t.evicted_at_capacity, 1u);
    EXPECT_EQ(t.duplicate_presented, 0u);
    // The telemetry asks about player 7, so the relay shield hit is left out here, while the
    // combat-feel snapshot further down counts both.
    EXPECT_EQ(t.shield_impacts, 1u);

    EXPECT_FALSE(world.combat_feel_snapshot()) << "absent unless capturing";
    world.combat_feel.capturing = true;
    world.local_player = 7;
    auto ship = wp_test::live_ship(7, {0, 0, 0});
    ship.signed_angle = 0.5f;
    world.sampled_world = wp_test::world_of({ship});
    world.combat_feel.shaking = true;
    world.combat_feel.seen_death = true;
    const auto s = world.combat_feel_snapshot();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->shield_impact_effects, 2u);
    // The sampled angle is in radians: 0.5 becomes about 28.65 degrees.
    EXPECT_FLOAT_EQ(s->cannon_pitch_degrees, 0.5f * 57.29578f);
    // The whole word is compared, 1 + 2 + 16 = 19, so an extra bit fails as surely as a lost one.
    EXPECT_EQ(s->flags, 1 | 2 | 16);
}

TEST(Readouts, RestoreAcceptanceCameraPlacesAfresh) {
    WorldPresentation world;
    // The camera, the initialized flag and the eye are all set first, so a restore that skips one
    // of them is caught. With all three cleared, nothing of the imposed pose is left to continue
    // from.
    world.normal_camera = drav_presentation::Camera{};
    world.rig.initialized = true;
    world.rig.eye = wp::Vec3f{1, 2, 3};
    world.restore_camera_after_imposed_pose();
    EXPECT_FALSE(world.normal_camera);
    EXPECT_FALSE(world.rig.initialized);
    EXPECT_FALSE(world.rig.eye);
}

TEST(PresentationProbe, ShakeBookkeepingCountsStartsAndEndsAndKeepsPeaksAgainstNonNumbers) {
    struct Step {
        float intensity;
        wp::Vec3f eye;
        wp::Vec3f look;
        std::uint64_t starts;
        std::uint64_t ends;
        bool shaking;
        float peak_intensity;
        float peak_eye;
        float peak_look;
    };
    // Rows are cumulative, since one counters object runs through them in order. A start is
    // counted on going from still to shaking and an end on the way back, so the 0.25 row adds
    // nothing. Peaks are vector lengths: the eye offset (0.3, 0.4, 0) gives 0.5.
    const Step steps[] = {
        {0.0f, {0, 0, 0}, {0, 0, 0}, 0, 0, false, 0.0f, 0.0f, 0.0f},
        {0.5f, {0.3f, 0.4f, 0}, {0, 0, 0.2f}, 1, 0, true, 0.5f, 0.5f, 0.2f},
        {0.25f, {0, 0.1f, 0}, {0, 0, 1.0f}, 1, 0, true, 0.5f, 0.5f, 1.0f},
        {0.0f, {0, 0, 0}, {0, 0, 0}, 1, 1, false, 0.5f, 0.5f, 1.0f},
        // A non-number neither shakes nor replaces a peak.
        {kNaN, {kNaN, 0, 0}, {0, kNaN, 0}, 1, 1, false, 0.5f, 0.5f, 1.0f},
        {0.1f, {0, 0, 0.6f}, {0, 0, 0}, 2, 1, true, 0.5f, 0.6f, 1.0f},
        {kNaN, {0, 0, 0}, {0, 0, 0}, 2, 2, false, 0.5f, 0.6f, 1.0f},
    };
    wp::CombatFeelCounters feel;
    int index = 0;
    for (const Step& step : steps) {
        record_shake(feel, step.intensity, step.eye, step.look);
        EXPECT_EQ(feel.shake_starts, step.starts) << "step " << index;
        EXPECT_EQ(feel.shake_ends, step.ends) << "step " << index;
        EXPECT_EQ(feel.shaking, step.shaking) << "step " << index;
        EXPECT_FLOAT_EQ(feel.peak_intensity, step.peak_intensity) << "step " << index;
        EXPECT_FLOAT_EQ(feel.peak_eye_offset, step.peak_eye) << "step " << index;
        EXPECT_FLOAT_EQ(feel.peak_look_offset, step.peak_look) << "step " << index;
        // The last intensity is stored even when it is a NaN, and needs its own check because a
        // NaN never equals itself.
        if (std::isnan(step.intensity))
            EXPECT_TRUE(std::isnan(feel.last_intensity)) << "step " << index;
        else
            EXPECT_EQ(feel.last_intensity, step.intensity) << "step " << index;
        ++index;
    }
}

TEST(PresentationProbe, ShakeCountersSaturate) {
    wp::CombatFeelCounters feel;
    // One more start on a full counter has to leave it at the maximum, where plain unsigned
    // addition would wrap to 0. That call also leaves the counters shaking, which the zero
    // intensity below needs in order to count as an end.
    feel.shake_starts = std::numeric_limits<std::uint64_t>::max();
    record_shake(feel, 1.0f, {}, {});
    EXPECT_EQ(feel.shake_starts, std::numeric_limits<std::uint64_t>::max());
    feel.shake_ends = std::numeric_limits<std::uint64_t>::max();
    record_shake(feel, 0.0f, {}, {});
    EXPECT_EQ(feel.shake_ends, std::numeric_limits<std::uint64_t>::max());
}

TEST(PresentationProbe, TheBeamSubjectIsTheLocalShipAliveWithItsBeamOn) {
    const auto on = beaming(1, {0, 0, 0});
    auto off = on;
    off.status_flag_18 = false;
    auto dead = on;
    dead.visible = false;
    // Another beaming ship comes first in the frame, so picking the first beaming record instead
    // of the local player's would return player 2 and fail.
    const auto with_on = wp_test::world_of({beaming(2, {5, 0, 0}), on});
    const auto with_off = wp_test::world_of({off});
    const auto with_dead = wp_test::world_of({dead});
    const auto others = wp_test::world_of({beaming(2, {5, 0, 0})});
    struct Row {
        const char* name;
        const drav_client_network::InterpolatedWorldFrame* world;
        std::optional<std::uint8_t> local;
        bool found;
    };
    for (const Row& row :
         {Row{"no frame", nullptr, 1, false}, Row{"no local player", &with_on, std::nullopt, false},
          Row{"local ship not in the frame", &others, 1, false},
          Row{"beam off", &with_off, 1, false}, Row{"ship not alive", &with_dead, 1, false},
          Row{"beaming", &with_on, 1, true}}) {
        // The subject is a pointer into the frame and null when any condition fails, so the frame
        // must outlive it.
        const auto* subject = beam_subject(row.world, row.local);
        EXPECT_EQ(subject != nullptr, row.found) << row.name;
        if (subject != nullptr) {
            EXPECT_EQ(subject->player.value, 1) << row.name;
        }
    }
}

TEST(PresentationProbe, TheBeamVisualFollowsTheRiggedMuzzleAndTheFrameLengthWithoutATarget) {
    const auto local = beaming(1, {10.0f, 2.0f, -5.0f});
    auto dead = beaming(3, {-40.0f, 0.0f, 0.0f});
    dead.visible = false;
    const auto world = wp_test::world_of({local, beaming(2, {0.0f, 0.0f, 80.0f}), dead});
    // The quarter turn maps (x, y, z) to (z, y, −x), and the ship's position is then added: 10 +
    // 3, 2 + 0.25 and −5 − 0.5 give the muzzle expected below.
    const auto out = beam_visual(world, world.records[0], &kRig, {true, &ship_definition()});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->active_beams, 2u) << "the dead ship's beam does not count";
    // The quarter turn takes the rig's (0.5, 0.25, 3) to (3, 0.25, -0.5) and ahead to +x.
    EXPECT_TRUE(near3(out->muzzle_position, {13.0f, 2.25f, -5.5f}));
    // The rig's direction has length 2, so a unit result shows that it is normalized as well as
    // turned.
    EXPECT_TRUE(near3(out->muzzle_direction, {1.0f, 0.0f, 0.0f}));
    // A tolerance of zero asks for the very same point: the beam starts at the muzzle with no
    // offset.
    EXPECT_TRUE(near3(out->beam_position, out->muzzle_position, 0.0f));
    EXPECT_EQ(out->beam_length, 120.0f);
    EXPECT_TRUE(near3(out->up, {0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(out->ship_position, (wp::Vec3f{10.0f, 2.0f, -5.0f}));
    EXPECT_FALSE(out->contact);
    // The local ship references no player, so no target is named although player 2 is alive and in
    // the frame.
    EXPECT_FALSE(out->target);

    // Without a rig the beam leaves the ship's position along its forward axis.
    const auto nose = beam_visual(world, world.records[0], nullptr, {true, &ship_definition()});
    ASSERT_TRUE(nose);
    EXPECT_EQ(nose->muzzle_position, local.position);
    EXPECT_TRUE(near3(nose->muzzle_direction, {1.0f, 0.0f, 0.0f}));
}

TEST(PresentationProbe, TheBeamVisualStopsAtALiveTargetsShieldAndNamesTheTarget) {
    auto local = beaming(1, {10.0f, 2.0f, -5.0f});
    local.player_reference_present = true;
    local.referenced_player = 2;
    // 50 m ahead of the muzzle along its line.
    const auto world = wp_test::world_of({local, beaming(2, {63.0f, 2.25f, -5.5f})});
    const auto out = beam_visual(world, world.records[0], &kRig, {true, &ship_definition()});
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->contact);
    EXPECT_EQ(out->target, std::optional<std::uint8_t>(2));
    // The muzzle is at x = 13 and the target at x = 63 on the same line, so the centre is 50 away
    // and the beam ends one shield radius short of it.
    EXPECT_NEAR(out->beam_length, 50.0f - shield_radius(), 1e-3f);

    // A target that is not alive: no contact, the frame's length, still the named target.
    auto gone = world;
    // Changing a copy keeps everything else equal, so the lost contact can come from the target's
    // visibility alone.
    gone.records[1].visible = false;
    const auto missed = beam_visual(gone, gone.records[0], &kRig, {true, &ship_definition()});
    ASSERT_TRUE(missed);
    EXPECT_FALSE(missed->contact);
    EXPECT_EQ(missed->beam_length, 120.0f);
    EXPECT_EQ(missed->target, std::optional<std::uint8_t>(2));
}

TEST(PresentationProbe, TheBeamVisualNeedsAnInstalledCatalogueAndFallsBackToAnUpOfZ) {
    const auto world = wp_test::world_of({beaming(1, {0, 0, 0})});
    // Both halves of the catalogue are needed: the installed flag and a ship definition. Lacking
    // either gives no visual, even for a ship that is beaming.
    EXPECT_FALSE(beam_visual(world, world.records[0], &kRig, {false, &ship_definition()}));
    EXPECT_FALSE(beam_visual(world, world.records[0], &kRig, {true, nullptr}));

    auto broken = world;
    // A NaN rotation yields no usable up vector. The visual is still produced, with the fixed
    // fallback (0, 0, 1) in place of the turned axis.
    broken.records[0].rotation = {kNaN, 0.0f, 0.0f, 0.0f};
    const auto out = beam_visual(broken, broken.records[0], &kRig, {true, &ship_definition()});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->up, (wp::Vec3f{0.0f, 0.0f, 1.0f}));
}

TEST(PresentationProbe, TheReadOutIsAbsentWithoutTheClientsShipOrABeamingLocalShip) {
    WorldPresentation world;
    world.sampled_world = wp_test::world_of({beaming(1, {0, 0, 0})});
    // The sampled ship is beaming and is the local one at first, so the first absence is down to
    // the client having no ship product. Resetting the local player then covers the other missing
    // input.
    const drav_client::ClientApplication client;  // holds no ship product
    world.local_player = 1;
    EXPECT_FALSE(world.sustained_beam_visual_presentation(client));
    world.local_player.reset();
    EXPECT_FALSE(world.sustained_beam_visual_presentation(client));
}

}  // namespace

}  // namespace presentation_probe_test
