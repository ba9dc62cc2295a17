// Moving a ship to a chosen pose: the heading's attitude, the refusals in their
// order, a refused shield body and a boosting ship brought to rest; halting a ship where it stands.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "drav_core/bits.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/runtime.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

namespace ship_placement_test {

namespace {

using drav_gameplay::PlayerId;
using drav_runtime::DravRuntime;
using drav_runtime::PhysicalPlayerShip;
using drav_runtime::PhysicalShipWorldUpdateErrorKind;
using drav_runtime_test::PhysicsCall;
using drav_runtime_test::RecordingPhysicsWorld;
namespace staging = drav_runtime::ship_placement;

// The tests place these values in positions and yaws so that an input check running too early
// would show up as the wrong error kind.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A 2-vs-2 match whose ship 1 flies: active, moving, boosting, hovering.
DravRuntime flying_runtime() {
    // The argument 2 is the number of players on each side, so player ids run from 0 to 3 and ship
    // 1 is one of four.
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    // Staging the ship records has to come first, since the next line dereferences both the
    // physical ship world and its entry for ship 1.
    drav_runtime_test::stage_ship_records(runtime);
    PhysicalPlayerShip& ship = *runtime.physical_ship_world->ships[1];
    ship.active = true;
    // Shield is 40 and armor 70; the unequal values would reveal a swap or a refill after a move.
    ship.vitality = {40.0F, 70.0F};
    ship.transform.linear_velocity = *drav_host_api::PhysicsVector3::try_new(12.0F, 0.5F, -3.0F);
    // Attitude and flight yaw are both set from 30 degrees, so the record agrees with itself
    // before a test moves the ship.
    ship.transform.orientation = *staging::heading_orientation(30.0F);
    ship.flight.yaw_degrees = 30.0F;
    // From here to the lift flag the values differ from a default state, which is what lets a test
    // see that a move really cleared them.
    ship.flight.local_forward_velocity = 55.0F;
    ship.flight.boost_active = true;
    ship.flight.boost_elapsed_seconds = 0.4F;
    ship.hover.manual_lift_offset = 1.5F;
    ship.hover.retained_support_top = 7.0F;
    ship.surface_attitude.pitch_radians = 0.2F;
    ship.manual_lift_delivered = true;
    // The immunity time and the materialization ticks have nothing to do with motion; the
    // relocation test expects them to come through unchanged.
    ship.ramming_immunity_remaining = 1.25F;
    ship.materialization_elapsed_ticks = 300;
    return runtime;
}

drav_simulation::ShipFlightState expected_flight() {
    // All fields but the yaw stay at their defaults. Comparing a whole flight state with this one
    // also covers fields the tests do not name, so a speed that survives by mistake still fails.
    drav_simulation::ShipFlightState flight;
    flight.yaw_degrees = 30.0F;
    return flight;
}

// The heading turns about the y axis, and a quaternion holds half the angle: 90 degrees gives cos
// 45 and sin 45, both 0.70710677, in s and y, with x and z at zero.
TEST(ShipPlacement, HeadingGivesItsQuaternion) {
    const auto ninety = staging::heading_orientation(90.0F);
    ASSERT_TRUE(ninety);
    // Comparing bit patterns allows no rounding tolerance, so a change in how the half angle is
    // computed fails here even when the result is off by a single bit.
    EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(ninety->s()),
              drav_core::bit_cast<std::uint32_t>(0.70710677F));
    EXPECT_EQ(ninety->x(), 0.0F);
    EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(ninety->y()),
              drav_core::bit_cast<std::uint32_t>(0.70710677F));
    EXPECT_EQ(ninety->z(), 0.0F);
    const auto zero = staging::heading_orientation(0.0F);
    ASSERT_TRUE(zero);
    // At heading 0 the half angle is 0, so s is 1, the rest is 0 and the result must equal the
    // identity exactly.
    EXPECT_EQ(*zero, drav_host_api::PhysicsOrientation::identity());
    for (const float bad : {kNan, kInf, -kInf}) {
        const auto refused = staging::heading_orientation(bad);
        ASSERT_FALSE(refused);
        // A heading that is not finite is reported with the same kind as a bad position, whereas a
        // bad yaw given to relocate_ship_with_pose is a Simulation error.
        EXPECT_EQ(refused.error().kind,
                  PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePosition);
    }
}

TEST(ShipPlacement, BoostingShipEndsAtRestKeepingAttitudeAndVitality) {
    DravRuntime runtime = flying_runtime();
    // The record is copied before the call because the relocation changes it in place; a reference
    // would compare the new state with itself.
    const PhysicalPlayerShip before = *runtime.physical_ship_world->ships[1];
    RecordingPhysicsWorld physics;
    // The short form takes only a position, so the attitude and yaw must come from the ship's
    // current record.
    ASSERT_TRUE(runtime.relocate_ship(physics, PlayerId{1}, {10.0F, 4.0F, -20.0F}));
    const PhysicalPlayerShip& ship = *runtime.physical_ship_world->ships[1];
    EXPECT_EQ(ship.transform.position, *drav_host_api::PhysicsVector3::try_new(10, 4, -20));
    EXPECT_EQ(ship.transform.orientation, before.transform.orientation);
    EXPECT_EQ(ship.transform.linear_velocity, drav_runtime::zero_vector());
    EXPECT_EQ(ship.flight, expected_flight());
    EXPECT_FALSE(ship.flight.boost_active);
    EXPECT_EQ(ship.hover, drav_simulation::HoverSuspensionState{});
    EXPECT_EQ(ship.surface_attitude, drav_simulation::SurfaceAttitudeState{});
    EXPECT_FALSE(ship.manual_lift_delivered);
    // From here down the ship's condition is checked: a relocation must not heal, damage or
    // deactivate it, nor restart its timers.
    EXPECT_TRUE(ship.active);
    EXPECT_EQ(ship.vitality.shield, 40.0F);
    EXPECT_EQ(ship.vitality.armor, 70.0F);
    EXPECT_EQ(ship.ramming_immunity_remaining, 1.25F);
    EXPECT_EQ(ship.materialization_elapsed_ticks, 300u);
    // Both host bodies got the new transform, hull first.
    ASSERT_EQ(physics.count(PhysicsCall::SetTransform), 2u);
    // Indexing from 0 relies on the two transform calls being the first ones recorded. Their order
    // matters, because the refusal test below makes the second call fail.
    EXPECT_EQ(physics.calls()[0].body, ship.body.get());
    EXPECT_EQ(physics.calls()[1].body, ship.shield_body.get());
    // The shield body receives the very transform kept in the record, zero velocity included, so
    // the host and the record agree after the move.
    EXPECT_EQ(physics.calls()[1].transform, ship.transform);
}

// Unlike relocate_ship, this form takes the attitude and the yaw from the caller, as two separate
// arguments that both have to reach the record.
TEST(ShipPlacement, PoseSetsTheGivenAttitudeAndYaw) {
    DravRuntime runtime = flying_runtime();
    RecordingPhysicsWorld physics;
    // Attitude and yaw are both derived from 90 degrees, against 30 in the staged ship, so keeping
    // either old value would be noticed.
    const auto facing = *staging::heading_orientation(90.0F);
    ASSERT_TRUE(runtime.relocate_ship_with_pose(physics, PlayerId{1}, {1, 2, 3}, facing, 90.0F));
    const PhysicalPlayerShip& ship = *runtime.physical_ship_world->ships[1];
    EXPECT_EQ(ship.transform.orientation, facing);
    EXPECT_EQ(ship.flight.yaw_degrees, 90.0F);
}

// The checks run in a fixed order: first whether the player has a living, active ship, then the
// position, then the yaw. Several rows break more than one rule at once, and the expected kind
// tells which check came first.
TEST(ShipPlacement, RefusalsComeInOrderAndChangeNothing) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing and
        // work only on the runtime they are handed.
        void (*apply)(DravRuntime&);
        std::array<float, 3> position;
        float yaw;
        PhysicalShipWorldUpdateErrorKind kind;
    };
    // The first row shows the method: the ship is inactive and both position and yaw are NaN, yet
    // the answer is MissingPlayer. The second does the same for a ship whose armor is 0, which
    // counts as missing even though its record exists.
    const Case cases[] = {
        {"inactive before position",
         [](DravRuntime& r) { r.physical_ship_world->ships[1]->active = false; },
         {kNan, 0, 0},
         kNan,
         PhysicalShipWorldUpdateErrorKind::MissingPlayer},
        {"destroyed before position",
         [](DravRuntime& r) { r.physical_ship_world->ships[1]->vitality.armor = 0.0F; },
         {kNan, 0, 0},
         0.0F,
         PhysicalShipWorldUpdateErrorKind::MissingPlayer},
        {"no ship",
         [](DravRuntime& r) { r.physical_ship_world->ships[1].reset(); },
         {0, 0, 0},
         0.0F,
         PhysicalShipWorldUpdateErrorKind::MissingPlayer},
        {"no control world",
         [](DravRuntime& r) { r.player_control_world.reset(); },
         {0, 0, 0},
         0.0F,
         PhysicalShipWorldUpdateErrorKind::MissingPlayer},
        {"position before yaw",
         [](DravRuntime&) {},
         {0, kInf, 0},
         kNan,
         PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePosition},
        {"yaw", [](DravRuntime&) {}, {0, 0, 0}, kInf, PhysicalShipWorldUpdateErrorKind::Simulation},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh runtime, since apply damages it and a later row must not inherit
        // that.
        DravRuntime runtime = flying_runtime();
        c.apply(runtime);
        // This copies the optional itself, which is empty in the row that removes the ship; hence
        // the check before its transform is read further down.
        const auto before = runtime.physical_ship_world->ships[1];
        RecordingPhysicsWorld physics;
        const auto refused = runtime.relocate_ship_with_pose(
            physics, PlayerId{1}, c.position, drav_host_api::PhysicsOrientation::identity(), c.yaw);
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(refused.error().kind, c.kind) << c.name;
        // No physics call may have been made at all, so validation has to finish before the first
        // host body is touched.
        EXPECT_EQ(physics.call_count(), 0u) << c.name;
        EXPECT_EQ(runtime.physical_ship_world->ships[1].has_value(), before.has_value()) << c.name;
        if (before) {
            EXPECT_EQ(runtime.physical_ship_world->ships[1]->transform, before->transform);
        }
        // Only the yaw row yields a Simulation error, and its text names the offending field.
        if (c.kind == PhysicalShipWorldUpdateErrorKind::Simulation) {
            EXPECT_EQ(drav_runtime::to_string(refused.error()), "yaw_degrees must be finite");
        }
    }
}

// Two bodies are moved one after the other, so a failure on the second leaves the first in the
// wrong place. The hull must then be moved back, and the ship's record must read as it did before
// the call.
TEST(ShipPlacement, RefusedShieldBodyPutsTheHullBackAndKeepsTheRecord) {
    DravRuntime runtime = flying_runtime();
    const PhysicalPlayerShip before = *runtime.physical_ship_world->ships[1];
    RecordingPhysicsWorld physics;
    // Calls are numbered from 0: call 0 moves the hull and succeeds, call 1 moves the shield body
    // and is refused.
    physics.refuse_call(1, drav_host_api::HostPhysicsError::Capacity);
    const auto refused = runtime.relocate_ship(physics, PlayerId{1}, {5, 5, 5});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, PhysicalShipWorldUpdateErrorKind::Host);
    EXPECT_EQ(refused.error().host, drav_host_api::HostPhysicsError::Capacity);
    const PhysicalPlayerShip& ship = *runtime.physical_ship_world->ships[1];
    EXPECT_EQ(ship.transform, before.transform);
    EXPECT_EQ(ship.flight, before.flight);
    EXPECT_EQ(ship.hover, before.hover);
    // The three calls are the hull's move, the refused shield move and the hull's return. A count
    // of 2 would mean the hull was left at the new place.
    ASSERT_EQ(physics.count(PhysicsCall::SetTransform), 3u);
    EXPECT_EQ(physics.calls()[2].body, ship.body.get());
    EXPECT_EQ(physics.calls()[2].transform, before.transform);
}

// Halting is narrower than relocating: it clears the flight speeds and the linear velocity but
// keeps position, hover and surface attitude, which a relocation resets in part.
TEST(ShipPlacement, HaltKeepsThePoseAndClearsTheSpeeds) {
    DravRuntime runtime = flying_runtime();
    // These extra values cover flight fields the staged ship leaves untouched, so the comparison
    // with expected_flight() shows that lateral, post-boost and armed-boost state is cleared too.
    runtime.physical_ship_world->ships[1]->flight.local_lateral_velocity = 4.0F;
    runtime.physical_ship_world->ships[1]->flight.post_boost_velocity = 9.0F;
    runtime.physical_ship_world->ships[1]->flight.boost_input_armed = true;
    const PhysicalPlayerShip before = *runtime.physical_ship_world->ships[1];
    RecordingPhysicsWorld physics;
    ASSERT_TRUE(runtime.halt_ship(physics, PlayerId{1}));
    const PhysicalPlayerShip& ship = *runtime.physical_ship_world->ships[1];
    EXPECT_EQ(ship.transform.position, before.transform.position);
    EXPECT_EQ(ship.transform.orientation, before.transform.orientation);
    EXPECT_EQ(ship.transform.linear_velocity, drav_runtime::zero_vector());
    EXPECT_EQ(ship.flight, expected_flight());
    // Only the motion stops: hover, attitude and vitality are the ship's as it flew.
    EXPECT_EQ(ship.hover, before.hover);
    EXPECT_EQ(ship.surface_attitude, before.surface_attitude);
    EXPECT_EQ(ship.vitality, before.vitality);
    EXPECT_TRUE(ship.active);
    // The host is told even though the ship does not move, because the velocity is part of the
    // transform it holds for both bodies.
    ASSERT_EQ(physics.count(PhysicsCall::SetTransform), 2u);
    EXPECT_EQ(physics.calls()[0].body, ship.body.get());
    EXPECT_EQ(physics.calls()[1].body, ship.shield_body.get());
    EXPECT_EQ(physics.calls()[1].transform, ship.transform);

    runtime.physical_ship_world->ships[2].reset();
    // A second recorder starts with no calls, so a count of 0 belongs to the refused halt alone.
    RecordingPhysicsWorld untouched;
    const auto missing = runtime.halt_ship(untouched, PlayerId{2});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, PhysicalShipWorldUpdateErrorKind::MissingPlayer);
    EXPECT_EQ(untouched.call_count(), 0u);
}

}  // namespace

}  // namespace ship_placement_test
