// The bot parity run's pair staging over a staged runtime: the guided launcher raised with its
// target ahead, the plasma target ahead of the cannon, and the plasma target's vitality.

#include <gtest/gtest.h>

#include <cmath>

#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/runtime.h"
#include "drav_scenario_hooks/pair_staging.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

namespace pair_staging_test {

namespace {

using drav_gameplay::PlayerId;
using drav_runtime::DravRuntime;
using drav_runtime::PhysicalPlayerShip;
using drav_runtime::PhysicalShipWorldUpdateErrorKind;
using drav_runtime_test::RecordingPhysicsWorld;
namespace pairs = drav_scenario_hooks::pair_staging;
namespace staging = drav_runtime::ship_placement;

// A 2-vs-2 match: ship 0 of team A faces +x (heading 90) at (100, 5, 200); ship 2 of team B.
DravRuntime pair_runtime() {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    drav_runtime_test::stage_ship_records(runtime);
    // Slots 0, 1 and 2 cover the launcher, its teammate and an enemy. The vitality of 40 and 70
    // differs from the refreshed 0 and 100, so a test can tell a refreshed ship from an untouched
    // one.
    for (const std::size_t slot : {0u, 1u, 2u}) {
        PhysicalPlayerShip& ship = *runtime.physical_ship_world->ships[slot];
        ship.active = true;
        ship.vitality = {40.0F, 70.0F};
    }
    PhysicalPlayerShip& a = *runtime.physical_ship_world->ships[0];
    a.transform.position = *drav_host_api::PhysicsVector3::try_new(100.0F, 5.0F, 200.0F);
    a.transform.orientation = *staging::heading_orientation(90.0F);
    // The starting velocity is deliberately not zero; otherwise the checks that staging stops the
    // ship would pass without any work being done.
    a.transform.linear_velocity = *drav_host_api::PhysicsVector3::try_new(3.0F, 0.0F, 1.0F);
    // The yaw is set to the same 90 degrees as the orientation, so the two records of the ship's
    // heading agree.
    a.flight.yaw_degrees = 90.0F;
    return runtime;
}

TEST(GuidedAcceptancePair, TheLauncherRisesAndItsTargetStands350UnitsAhead) {
    DravRuntime runtime = pair_runtime();
    // This must be a copy, not a reference: staging edits the ship record in place, and a
    // reference would compare the new state with itself.
    const PhysicalPlayerShip target_before = *runtime.physical_ship_world->ships[2];
    RecordingPhysicsWorld physics;
    ASSERT_TRUE(pairs::stage_guided_acceptance_pair(runtime, physics, PlayerId{0}, PlayerId{2}));
    const PhysicalPlayerShip& a = *runtime.physical_ship_world->ships[0];
    const PhysicalPlayerShip& b = *runtime.physical_ship_world->ships[2];
    EXPECT_EQ(a.transform.position.x(), 100.0F);
    // The launcher starts at height 5 and is raised by 120, while x and z stay as they were.
    EXPECT_EQ(a.transform.position.y(), 125.0F);
    EXPECT_EQ(a.transform.position.z(), 200.0F);
    EXPECT_EQ(a.transform.linear_velocity, drav_runtime::zero_vector());
    // Heading 90 turns local +z to world +x.
    EXPECT_NEAR(b.transform.position.x(), 450.0F, 1e-3F);
    // The target takes the launcher's raised height, not its original 5, and its x is 100 + 350 =
    // 450. The small tolerance allows for float rounding when the forward offset is turned by the
    // heading.
    EXPECT_NEAR(b.transform.position.y(), 125.0F, 1e-3F);
    EXPECT_NEAR(b.transform.position.z(), 200.0F, 1e-3F);
    // Only the target's place is expected to change; its orientation, vitality and active flag
    // survive the staging.
    EXPECT_EQ(b.transform.orientation, target_before.transform.orientation);
    EXPECT_EQ(b.vitality, target_before.vitality);
    EXPECT_TRUE(b.active);
}

TEST(GuidedAcceptancePair, Refusals) {
    struct Row {
        const char* name;
        std::uint8_t launcher;
        std::uint8_t target;
        // A plain function pointer is enough because the lambdas capture nothing. Each one spoils
        // a single condition of an otherwise valid runtime.
        void (*prepare)(DravRuntime&);
        PhysicalShipWorldUpdateErrorKind kind;
    };
    // The rows separate two kinds of refusal: ships that exist but do not form a valid pair give
    // InvalidAcceptancePair, while a lacking record or world gives MissingPlayer.
    const std::vector<Row> rows{
        {"the same ship", 0, 0, [](DravRuntime&) {},
         PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePair},
        {"a teammate", 0, 1, [](DravRuntime&) {},
         PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePair},
        {"a destroyed target", 0, 2,
         [](DravRuntime& r) { r.physical_ship_world->ships[2]->vitality.armor = 0.0F; },
         PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePair},
        {"an inactive launcher", 0, 2,
         [](DravRuntime& r) { r.physical_ship_world->ships[0]->active = false; },
         PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePair},
        {"no ship record", 0, 2, [](DravRuntime& r) { r.physical_ship_world->ships[2].reset(); },
         PhysicalShipWorldUpdateErrorKind::MissingPlayer},
        {"no ship world", 0, 2, [](DravRuntime& r) { r.physical_ship_world.reset(); },
         PhysicalShipWorldUpdateErrorKind::MissingPlayer},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a fresh runtime, since prepare may deactivate a ship or remove the whole
        // world, which would spoil the next row.
        DravRuntime runtime = pair_runtime();
        row.prepare(runtime);
        RecordingPhysicsWorld physics;
        const auto staged = pairs::stage_guided_acceptance_pair(
            runtime, physics, PlayerId{row.launcher}, PlayerId{row.target});
        // This has to stop the test on failure, because the next line reads the error, which
        // exists only when staging was refused.
        ASSERT_FALSE(staged);
        EXPECT_EQ(staged.error().kind, row.kind);
        // No physics call at all means the pair is checked before any body is moved, so a refusal
        // has nothing to undo.
        EXPECT_EQ(physics.call_count(), 0u);
    }
}

TEST(GuidedAcceptancePair, ARefusedTargetBodyPutsTheLauncherBack) {
    DravRuntime runtime = pair_runtime();
    const PhysicalPlayerShip launcher_before = *runtime.physical_ship_world->ships[0];
    const PhysicalPlayerShip target_before = *runtime.physical_ship_world->ships[2];
    RecordingPhysicsWorld physics;
    // Only the target's body is refused, so the launcher's move is accepted first and the failure
    // arrives halfway through the staging.
    physics.refuse_body(target_before.body.get(), drav_host_api::HostPhysicsError::Capacity);
    const auto staged =
        pairs::stage_guided_acceptance_pair(runtime, physics, PlayerId{0}, PlayerId{2});
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().kind, PhysicalShipWorldUpdateErrorKind::Host);
    // The whole transform is compared, so the launcher must get back its old velocity as well as
    // its height of 5.
    EXPECT_EQ(runtime.physical_ship_world->ships[0]->transform, launcher_before.transform);
    EXPECT_EQ(runtime.physical_ship_world->ships[2]->transform, target_before.transform);
    // The launcher's hull was set to the raised pose and then back to where it stood.
    const auto calls = physics.calls();
    // Reading the last element of an empty list is undefined, so this check has to stop the test
    // first. The last call matters because it decides where the physics body ends up.
    ASSERT_FALSE(calls.empty());
    const auto& last = calls.back();
    ASSERT_TRUE(last.transform);
    EXPECT_EQ(*last.transform, launcher_before.transform);
}

TEST(PlasmaAcceptanceTarget, VitalityIsRefreshedOnlyForALivingShip) {
    DravRuntime runtime = pair_runtime();
    // The refresh replaces both values, taking 40 and 70 to 0 and 100, and needs no physics world
    // because no body moves.
    ASSERT_TRUE(pairs::refresh_plasma_acceptance_target_vitality(runtime, PlayerId{2}));
    EXPECT_EQ(runtime.physical_ship_world->ships[2]->vitality,
              (drav_simulation::ShipVitalityState{0.0F, 100.0F}));
    // The ship keeps its positive armor of 70, so the inactive flag alone causes this refusal.
    runtime.physical_ship_world->ships[1]->active = false;
    auto refused = pairs::refresh_plasma_acceptance_target_vitality(runtime, PlayerId{1});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePosition);
    // With the record gone, the same call reports MissingPlayer instead, so callers can tell an
    // absent ship from one that is not alive.
    runtime.physical_ship_world->ships[1].reset();
    refused = pairs::refresh_plasma_acceptance_target_vitality(runtime, PlayerId{1});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, PhysicalShipWorldUpdateErrorKind::MissingPlayer);
}

TEST(PlasmaAcceptancePair, TheTargetStandsFiftyUnitsAheadOfTheCannon) {
    DravRuntime runtime = pair_runtime();
    RecordingPhysicsWorld physics;
    const auto staged =
        pairs::stage_plasma_acceptance_pair(runtime, physics, PlayerId{0}, PlayerId{2});
    // The streamed error is evaluated only when the assertion fails, so it is never read from a
    // successful result.
    ASSERT_TRUE(staged) << static_cast<int>(staged.error().kind);
    const PhysicalPlayerShip& a = *runtime.physical_ship_world->ships[0];
    const PhysicalPlayerShip& b = *runtime.physical_ship_world->ships[2];
    EXPECT_EQ(a.transform.linear_velocity, drav_runtime::zero_vector());
    EXPECT_EQ(b.transform.position.y(), a.transform.position.y());
    // Facing +x: the target lies ahead of the attacker along x, not off to the side.
    EXPECT_GT(b.transform.position.x(), a.transform.position.x() + 40.0F);
    // The 50 units are measured from the cannon rather than the ship's centre, so the bounds are
    // loose: more than 40 ahead along x and within 5 to the side.
    EXPECT_NEAR(b.transform.position.z(), a.transform.position.z(), 5.0F);
    EXPECT_GT(b.vitality.armor, 0.0F);
    // This runs on the runtime that was just staged. Ship 1 is active with armor, so its team is
    // what rules it out, and the kind here is InvalidAcceptancePosition where the guided pair
    // reports InvalidAcceptancePair.
    const auto teammate =
        pairs::stage_plasma_acceptance_pair(runtime, physics, PlayerId{0}, PlayerId{1});
    ASSERT_FALSE(teammate);
    EXPECT_EQ(teammate.error().kind, PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePosition);
}

}  // namespace

}  // namespace pair_staging_test
