// Ship-to-ship sweeps before the host step: the conservative pair test, the pull-back to the first
// touch, the broadphase and the overlap passes.

#include <gtest/gtest.h>

#include "drav_runtime/physical_ship_sweep.h"
#include "drav_runtime/runtime.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

namespace drav_runtime {
namespace physical_ship_sweep_test {

namespace {

using drav_host_api::PhysicsTransform;
using drav_host_api::PhysicsVector3;
using drav_runtime_test::PhysicsCall;
using drav_runtime_test::RecordingPhysicsWorld;

// Stages four ships of a test server at chosen poses and checks where the ship-to-ship sweep
// leaves them and what it tells the host. The full-sweep tests keep one order: write the
// start-of-tick transforms, snapshot them through park_others, then write the end-of-tick
// transforms or states, and pass both to resolve_ship_sweeps with a recording host. The remaining
// tests call the pair test, the swept contact, the interpolation and the broadphase directly with
// small numbers.
PhysicsVector3 vec(float x, float y, float z) {
    return *PhysicsVector3::try_new(x, y, z);
}

PhysicsTransform at(float x, float y, float z) {
    return {vec(x, y, z), drav_host_api::PhysicsOrientation::identity(), vec(0, 0, 0)};
}

struct Fixture {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    Fixture() {
        runtime.hero_debris = false;
        drav_runtime_test::stage_ship_records(runtime);
        // Same team for 0 and 1 keeps damage out of the way; everyone flies.
        for (auto& ship : world().ships) {
            if (!ship) continue;
            ship->active = true;
            // At 300 elapsed ticks a ship counts as eligible for the sweep; at 299 it does not, as
            // MaterializingShipsTakeNoPart shows.
            ship->materialization_elapsed_ticks = 300;
        }
    }
    AuthoritativePhysicalShipWorld& world() { return *runtime.physical_ship_world; }
    PhysicalPlayerShip& ship(std::size_t s) { return *world().ships[s]; }
    // Ships beyond `count` are parked far apart.
    physical_ship_motion::StartingTransforms park_others(std::size_t count) {
        // With count 2, ships 2 and 3 go to x = 700 and 800 at z = 900, away from the staged ships
        // and from each other.
        for (std::size_t s = count; s < 4; ++s)
            ship(s).transform = at(500.0f + 100.0f * s, 50, 900);
        // The snapshot holds the poses of this moment, so call this after placing the ships at
        // their start and before moving them to their end.
        return physical_ship_motion::starting_ship_transforms(world().ships);
    }
    float reach_z() const {
        return runtime.physical_ship_world->resources->profiles.get().compound_reach[2];
    }
};

TEST(ShipSweep, EqualParallelMovesAreNeverSwept) {
    const std::array<float, 3> reach{2, 1, 4};
    // The boxes overlap here (1 apart in x, reaches of 2 each), yet both ships move by +10 in z.
    // The relative move is zero, and that alone rules the sweep out.
    EXPECT_FALSE(physical_ship_sweep::swept_pair_fraction(at(0, 0, 0), at(0, 0, 10), at(1, 0, 0),
                                                          at(1, 0, 10), reach, reach));
    // The ships start 20 apart with a summed z reach of 8 and end at the same point, so they must
    // meet on the way.
    EXPECT_TRUE(physical_ship_sweep::swept_pair_fraction(at(0, 0, 0), at(0, 0, 10), at(0, 0, 20),
                                                         at(0, 0, 10), reach, reach));
    // Far apart vertically.
    EXPECT_FALSE(physical_ship_sweep::swept_pair_fraction(at(0, 0, 0), at(0, 0, 10), at(0, 50, 20),
                                                          at(0, 50, 10), reach, reach));
}

TEST(ShipSweep, HeadOnPairsArePulledBackToTheFirstTouch) {
    Fixture f;
    const float r = f.reach_z();
    // Each ship moves 10 towards the other; the hulls touch halfway (relative move 20).
    const float gap = 10.0f;
    // The centres start 2r + 10 apart and end 2r - 10 apart, so without a pull-back the reaches
    // would overlap by 10.
    f.ship(0).transform = at(300, 60, 300 - r - gap / 2);
    f.ship(1).transform = at(300, 60, 300 + r + gap / 2);
    auto starting = f.park_others(2);
    f.ship(0).transform = at(300, 60, 300 - r + gap / 2);
    f.ship(1).transform = at(300, 60, 300 + r - gap / 2);
    RecordingPhysicsWorld host;
    ASSERT_TRUE(physical_ship_sweep::resolve_ship_sweeps(host, f.world(), starting,
                                                         *f.runtime.power_grid_match));
    // The exact contact time depends on the hull's boxes; the pull-back adds 0.05 / 20.
    const float z0 = f.ship(0).transform.position.z();
    const float start0 = starting[0].transform.position.z();
    const float fraction = (z0 - start0) / 10.0f;
    // Only the open range is checked, because the hull's boxes need not fill the whole reach and
    // the touch can come later than halfway.
    EXPECT_GT(fraction, 0.0f);
    EXPECT_LT(fraction, 1.0f);
    EXPECT_GE(f.world().contact_count, 1u);
    // Both ships' bodies were written: hull and shield of each.
    ASSERT_GE(host.count(PhysicsCall::SetTransform), 4u);
    // Body ids follow the slot: the hull is slot + 1 and the shield slot + 25, with ship 0 written
    // before ship 1 and each hull before its shield.
    EXPECT_EQ(host.calls()[0].body, 1u);
    EXPECT_EQ(host.calls()[1].body, 25u);
    EXPECT_EQ(host.calls()[2].body, 2u);
    EXPECT_EQ(host.calls()[3].body, 26u);
}

TEST(ShipSweep, ExactPullBackOfBoxHulls) {
    // Unit boxes 10 apart closing by 20: touch at t = 0.5; f = 0.5 + 0.05 / 20 = 0.5025.
    const std::array<compound_contact::CompoundBox, 1> hull{
        compound_contact::CompoundBox{{0, 0, 0}, {1, 1, 1}, 0}};
    // The centres are 12 apart and each box takes 1 of that, which leaves the gap of 10.
    const auto contact = compound_contact::first_swept_compound_contact(
        at(0, 0, -6), at(0, 0, 4), hull, at(0, 0, 6), at(0, 0, -4), hull);
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->time, 0.5f);
    // The normal points from the second hull towards the first.
    EXPECT_EQ(contact->normal, (std::array<float, 3>{0, 0, -1}));
    const auto moved =
        physical_ship_sweep::interpolated_transform(at(0, 0, -6), at(0, 0, 4), 0.5025f);
    ASSERT_TRUE(moved);
    // This gives -0.975, which is 0.025 past the touching position of -1. With the other ship at
    // 0.975 the hulls overlap by 0.05.
    EXPECT_FLOAT_EQ(moved->position.z(), -6.0f + 10.0f * 0.5025f);
    EXPECT_EQ(
        physical_ship_sweep::interpolated_transform(at(0, 0, -6), at(0, 0, 4), 0.0f)->position,
        at(0, 0, -6).position);
}

TEST(ShipSweep, MaterializingShipsTakeNoPart) {
    Fixture f;
    f.ship(0).transform = at(300, 60, 300);
    f.ship(1).transform = at(300, 60, 301);  // deep overlap
    auto starting = f.park_others(2);
    // One tick short of eligible, which removes the pair although the hulls overlap deeply and
    // ship 0 is eligible.
    f.ship(1).materialization_elapsed_ticks = 299;
    RecordingPhysicsWorld host;
    ASSERT_TRUE(physical_ship_sweep::resolve_ship_sweeps(host, f.world(), starting,
                                                         *f.runtime.power_grid_match));
    EXPECT_EQ(host.call_count(), 0u);
    EXPECT_EQ(f.ship(1).transform.position.z(), 301.0f);
    EXPECT_FALSE(physical_ship_sweep::eligible(f.world().ships[1]));
    EXPECT_TRUE(physical_ship_sweep::eligible(f.world().ships[0]));
}

TEST(ShipSweep, OverlapPassesResolvePairsSharingAShip) {
    Fixture f;
    // Three ships in a row, each overlapping the middle one; no relative motion this tick.
    f.ship(0).transform = at(300, 60, 299);
    f.ship(1).transform = at(300, 60, 300);
    f.ship(2).transform = at(300, 60, 301);
    // Nothing moves after this snapshot, so start and end poses are equal and the contacts can
    // only come from the overlap passes.
    auto starting = f.park_others(3);
    RecordingPhysicsWorld host;
    ASSERT_TRUE(physical_ship_sweep::resolve_ship_sweeps(host, f.world(), starting,
                                                         *f.runtime.power_grid_match));
    // Both pairs with the middle ship resolve in the first pass; at most 8 passes follow.
    EXPECT_GE(f.world().contact_count, 2u);
    // Three ships form three pairs, and each pair can add at most one contact per pass.
    EXPECT_LE(f.world().contact_count, 3u * physical_ship_sweep::kOverlapPasses);
    EXPECT_NE(f.ship(0).transform.position, at(300, 60, 299).position);
    EXPECT_NE(f.ship(2).transform.position, at(300, 60, 301).position);

    const auto masks = physical_ship_sweep::retained_ship_candidate_masks(
        physical_ship_sweep::retained_ship_broadphase(f.world().ships,
                                                      f.world().resources->profiles));
    EXPECT_EQ(masks[3], 0u);
}

TEST(ShipSweep, BroadphaseSortsByMinimumXAndMarksOverlappingPairs) {
    Fixture f;
    f.ship(0).transform = at(320, 60, 300);
    f.ship(1).transform = at(300, 60, 300);
    f.ship(2).transform = at(300.5f, 60, 300);
    f.ship(3).transform = at(900, 60, 900);
    const auto broadphase = physical_ship_sweep::retained_ship_broadphase(
        f.world().ships, f.world().resources->profiles);
    ASSERT_EQ(broadphase.count, 4u);
    // Entries are in sorted order (x = 300, 300.5, 320, 900), while the masks below are indexed by
    // ship slot.
    EXPECT_EQ(broadphase.entries[0].slot, 1u);
    EXPECT_EQ(broadphase.entries[1].slot, 2u);
    const auto masks = physical_ship_sweep::retained_ship_candidate_masks(broadphase);
    // Bit 2 stands for slot 2, half a unit away in x; ship 0, 20 units off, must not appear.
    EXPECT_EQ(masks[1], 1u << 2);
    EXPECT_EQ(masks[0] & (1u << 3), 0u);
}

}  // namespace
}  // namespace physical_ship_sweep_test
}  // namespace drav_runtime
