// Ship motion staging on a hand-made arena, and the physical step over a recording host: flying
// under seeded controls, taking out and respawning, holding, and ending a round's physics.

#include <gtest/gtest.h>

#include <cmath>

#include "control_frames.h"
#include "control_scripts.h"
#include "drav_runtime/physical_ship_motion.h"
#include "drav_runtime/runtime.h"
#include "drav_runtime/runtime_update.h"
#include "drav_simulation/power_grid/match_state.h"
#include "power_grid/scenario.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"
#include "tiny_arena.h"

namespace drav_runtime {
namespace physical_ship_motion_test {

namespace {

using drav_host_api::PhysicsTransform;
using drav_host_api::PhysicsVector3;
using drav_runtime_test::PhysicsCall;
using drav_runtime_test::RecordingPhysicsWorld;

// Dereferences the result of try_new unchecked, so pass only components that try_new accepts.
PhysicsVector3 vec(float x, float y, float z) {
    return *PhysicsVector3::try_new(x, y, z);
}

// A floor with its top at 0 and a wall across z = 26..28 (category 0x04).
struct MotionFixture {
    // Each box is given as centre, then half extents: the floor spans 0 to 128 in x and z, and the
    // wall spans x = 4..124 and y = 0..20.
    arena_data::PreparedArenaData arena = drav_runtime_test::tiny_arena(
        {drav_runtime_test::arena_box("floor", {64, -1, 64}, {64, 1, 64}, 0x01),
         drav_runtime_test::arena_box("wall", {64, 10, 27}, {60, 10, 1}, 0x04)});
    // Members initialise in declaration order, so arena has to stay declared above scratch, which
    // is built from it.
    arena_data::ArenaCollisionQueryScratch scratch =
        *arena_data::ArenaCollisionQueryScratch::try_for(arena);
    // One box of half extent 1 around the ship's origin, so the front face is always one unit
    // ahead of the position: at z = 20 the face is at 21, five units short of the wall.
    std::array<compound_contact::CompoundBox, 1> hull{
        compound_contact::CompoundBox{{0, 0, 0}, {1, 1, 1}, 0}};
    PhysicalPlayerShip ship;
    drav_simulation::ShipFlightState flight;
    drav_simulation::HoverSuspensionState hover;

    // The identity orientation makes local forward speed travel along +z, straight at the wall.
    MotionFixture() {
        ship.transform = PhysicsTransform{
            vec(64, 6, 20), drav_host_api::PhysicsOrientation::identity(), vec(0, 0, 0)};
    }
    // Stages one tick. The speeds and the boost flag are written afresh on each call, so a block
    // from an earlier call does not carry over in them, while hover keeps its state. The staged
    // pose is only returned: a test that runs several ticks must copy it back into ship itself.
    std::expected<physical_ship_motion::StagedShipMotion, PhysicalShipWorldUpdateError> stage(
        float forward, float lateral = 0.0f, bool motion = true) {
        flight.local_forward_velocity = forward;
        flight.local_lateral_velocity = lateral;
        flight.boost_active = true;
        return physical_ship_motion::stage_motion(
            {ship, flight, hover, motion, false, arena, scratch, {1, 1, 1}, hull});
    }
};

TEST(ShipMotion, OnlyMovesOfFourUnitsOrMoreAreSwept) {
    // Three units short of the wall: 3.99 passes into it unswept, 4.0 is stopped.
    MotionFixture f;
    // The front face starts at 23. A speed of 239.4 over 1/60 second moves 3.99 units, and 240
    // moves exactly 4.
    f.ship.transform.position = vec(64, 6, 22);
    const auto unswept = f.stage(239.4f);
    ASSERT_TRUE(unswept);
    // Ends at 25.99, with the front face at 26.99 inside the wall, which shows that no sweep ran.
    EXPECT_FLOAT_EQ(unswept->transform.position.z(), 22.0f + 239.4f * 0.016666668f);
    const auto swept = f.stage(240.0f);
    ASSERT_TRUE(swept);
    // The touch comes after 3 of 4 units. With the 0.05 overshoot used in the next test, the ship
    // ends at 22 + 3.05 = 25.05.
    EXPECT_LT(swept->transform.position.z(), 25.1f);
    EXPECT_GT(swept->transform.linear_velocity.z(), 0.0f);  // not blocked: velocity kept
}

TEST(ShipMotion, AWallHalfwayStopsTheShipJustPastTheTouch) {
    MotionFixture f;  // front face at z = 21, wall face at 26: touch after 5 of 10
    const auto staged = f.stage(600.0f);
    ASSERT_TRUE(staged);
    // The travel is formed as end minus start, so it carries the same float rounding as a
    // difference of positions instead of the plain product 10.
    const float d = (600.0f * 0.016666668f + 20.0f) - 20.0f;
    // The overshoot is 0.05 units along the path, turned into a fraction: 0.5 + 0.05 / 10 = 0.505,
    // giving 20 + 5.05 = 25.05. The clamp keeps a touch near the end of the move from lengthening
    // it.
    const float fraction = std::min(0.5f + 0.05f / d, 1.0f);
    EXPECT_FLOAT_EQ(staged->transform.position.z(), 20.0f + d * fraction);
    EXPECT_NEAR(staged->transform.position.z(), 25.05f, 1e-4f);
    // Reaching the wall shortens the move but keeps the speed. Speed is lost only when a tick
    // starts in contact, as the next test shows.
    EXPECT_EQ(f.flight.local_forward_velocity, 600.0f);
    EXPECT_EQ(staged->transform.linear_velocity.z(), 600.0f);
}

TEST(ShipMotion, MovingIntoATouchedWallBlocksAndMovingAwayDoesNot) {
    MotionFixture f;
    f.ship.transform.position = vec(64, 6, 25);  // front face on the wall face
    const auto blocked = f.stage(240.0f);
    ASSERT_TRUE(blocked);
    // The comparison is exact: a blocked ship does not creep forward by the 0.05 overshoot.
    EXPECT_EQ(blocked->transform.position.z(), 25.0f);
    EXPECT_EQ(blocked->transform.linear_velocity.x(), 0.0f);
    EXPECT_EQ(blocked->transform.linear_velocity.z(), 0.0f);
    // The block is written back into the flight state as well as the pose, and it also ends the
    // boost that stage() had switched on.
    EXPECT_EQ(f.flight.local_forward_velocity, 0.0f);
    EXPECT_FALSE(f.flight.boost_active);

    MotionFixture away;
    away.ship.transform.position = vec(64, 6, 25);
    const auto moved = away.stage(-240.0f);
    ASSERT_TRUE(moved);
    // Four units back from 25 gives 21. Contact alone does not block; the direction of the move
    // decides.
    EXPECT_LT(moved->transform.position.z(), 21.5f);
    EXPECT_EQ(away.flight.local_forward_velocity, -240.0f);
}

TEST(ShipMotion, LateralSpeedBanksTheShipAgainstTheTravel) {
    MotionFixture f;
    const auto staged = f.stage(0.0f, -100.0f);
    ASSERT_TRUE(staged);
    const auto& q = staged->transform.orientation;
    // Seven degrees about +z, no volume: the surface attitude gets weight 0.
    EXPECT_NEAR(q.z(), std::sin(0.12217305f * 0.5f), 1e-6f);
    EXPECT_NEAR(q.s(), std::cos(0.12217305f * 0.5f), 1e-6f);
    EXPECT_EQ(staged->surface_attitude, drav_simulation::SurfaceAttitudeState{});
    // Without the motion flag: orientation, planar position and attitude stay.
    MotionFixture still;
    // A velocity unlike the commanded speeds of 100 and -100, so the checks below can tell a kept
    // velocity from one rebuilt from the flight state.
    still.ship.transform.linear_velocity = vec(3, 0, 4);
    const auto kept = still.stage(100.0f, -100.0f, false);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->transform.orientation, drav_host_api::PhysicsOrientation::identity());
    EXPECT_EQ(kept->transform.position.x(), 64.0f);
    EXPECT_EQ(kept->transform.position.z(), 20.0f);
    EXPECT_EQ(kept->transform.linear_velocity.x(), 3.0f);
    EXPECT_EQ(kept->transform.linear_velocity.z(), 4.0f);
}

TEST(ShipMotion, ABankedShipThrownSidewaysInTheAirStaysAboveItsFloor) {
    // Launched over the floor's top 0 and thrown sideways at 159 units per second (a wall hit):
    // the bank tilts the lateral axis, so the staged height sinks by about 31 units per second
    // on top of the airborne arc. The ship must never go below its floor 3.25 on the way down.
    MotionFixture f;
    // The airborne state is set by hand instead of through a launch: already off the surface,
    // remembering a support top of 0.
    f.hover.surface_airborne = true;
    f.hover.retained_support_top = 0.0f;
    f.hover.surface_airborne_ceiling_y = 9.5f;
    // At 159 units per second a tick covers at most 2.65 units, so 40 ticks cover at most 106 and
    // end no further than x = 122, inside the floor's edge at 128.
    f.ship.transform.position = vec(16, 6, 20);  // 40 ticks stay over the floor
    f.ship.transform.linear_velocity = vec(0, 15, 0);
    float lowest = f.ship.transform.position.y();
    // Stops early once the hover state reports a landing, so the checks cover the airborne phase
    // and the landing tick.
    for (int tick = 0; tick < 40 && f.hover.surface_airborne; ++tick) {
        const auto staged = f.stage(0.0f, 159.0f);
        ASSERT_TRUE(staged) << tick;
        lowest = std::min(lowest, staged->transform.position.y());
        EXPECT_GE(staged->transform.position.y(), 3.25f) << tick;
        // Pose and attitude are carried into the next tick. Without this each tick would start
        // again from the launch pose and the sink would never add up.
        f.ship.transform = staged->transform;
        f.ship.surface_attitude = staged->surface_attitude;
    }
    EXPECT_EQ(lowest, 3.25f);  // it did sink to the floor and was held there
}

TEST(ShipMotion, FlightEnergyCharges) {
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 1);
    auto& match = *runtime.power_grid_match;
    const auto handle =
        runtime.player_control_world->slot(drav_gameplay::PlayerId{0})->fleet_handle;
    const auto before = match.fleet().ship_by_handle(handle)->energy_milli;
    // A zero charge is accepted and leaves the energy untouched.
    ASSERT_TRUE(physical_ship_motion::commit_flight_energy(match, handle.value, 0, 0));
    EXPECT_EQ(match.fleet().ship_by_handle(handle)->energy_milli, before);
    // The two costs are taken as one charge: 100 + 250 = 350.
    ASSERT_TRUE(physical_ship_motion::commit_flight_energy(match, handle.value, 100, 250));
    EXPECT_EQ(match.fleet().ship_by_handle(handle)->energy_milli, before - 350);
    // The sum does not fit in 32 bits. It has to be refused, since a wrapped sum would charge only
    // 249.
    const auto overflow =
        physical_ship_motion::commit_flight_energy(match, handle.value, UINT32_MAX, 250);
    ASSERT_FALSE(overflow);
    EXPECT_EQ(to_string(overflow.error()), "flight energy is outside its valid range");
    // The ship now holds before - 350, so a cost of before is 350 too much. This refusal comes
    // from the fleet, unlike the range error above.
    const auto broke = physical_ship_motion::commit_flight_energy(match, handle.value, before, 0);
    ASSERT_FALSE(broke);
    EXPECT_EQ(broke.error().kind, PhysicalShipWorldUpdateErrorKind::Fleet);
}

// Looks at the position only; orientation and velocity are not covered.
bool finite(const PhysicsTransform& t) {
    return std::isfinite(t.position.x()) && std::isfinite(t.position.y()) &&
           std::isfinite(t.position.z());
}

TEST(PhysicalStep, ScriptedShipsFlyUnderHoldMotionAndFull) {
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 4);
    drav_runtime_test::stage_ship_records(runtime);
    RecordingPhysicsWorld host(0);
    drav_runtime_test::GateScript gates(60, 120);
    const drav_runtime_test::SeededControlScript script(7);
    // The start positions are saved before the first tick, as the reference for both the respawn
    // and the distance flown.
    std::vector<PhysicsVector3> pads;
    for (std::size_t s = 0; s < 8; ++s)
        pads.push_back(runtime.physical_ship_world->ships[s]->transform.position);
    for (std::uint64_t tick = 0; tick < 900; ++tick) {
        ASSERT_TRUE(script.submit(runtime, tick));
        // std::ref passes the same gates object on each tick instead of a copy, so state it keeps
        // carries over.
        auto updated = runtime.update_internal(1.0f / 60.0f, host, std::ref(gates));
        ASSERT_TRUE(updated) << tick << ": " << to_string(updated.error());
        // The last tick before the ships wake: 60 updates have run and no ship may be active yet.
        if (tick == 59) {
            for (const auto& ship : runtime.physical_ship_world->ships) {
                if (ship) {
                    EXPECT_FALSE(ship->active);
                }
            }
        }
        if (tick == 60) {
            // The first Motion tick respawns every ship at its pad, whole.
            for (std::size_t s = 0; s < 8; ++s) {
                const auto& ship = *runtime.physical_ship_world->ships[s];
                EXPECT_TRUE(ship.active);
                EXPECT_EQ(ship.vitality, (drav_simulation::ShipVitalityState{100.0f, 100.0f}));
                EXPECT_EQ(ship.transform.position, pads[s]);
                EXPECT_EQ(ship.materialization_elapsed_ticks, 0);
            }
        }
    }
    float travelled = 0.0f;
    for (std::size_t s = 0; s < 8; ++s) {
        const auto& ship = *runtime.physical_ship_world->ships[s];
        EXPECT_TRUE(finite(ship.transform)) << s;
        // The counter stops at 300 instead of running on: 839 ticks follow the respawn at tick 60.
        EXPECT_EQ(ship.materialization_elapsed_ticks, 300);
        // Sums the planar distance over all eight ships, so the bound below proves that the group
        // moved, not that each ship did.
        travelled += std::hypot(ship.transform.position.x() - pads[s].x(),
                                ship.transform.position.z() - pads[s].z());
    }
    EXPECT_GT(travelled, 100.0f);
    EXPECT_GT(host.call_count(), 0u);
}

TEST(PhysicalStep, ADestroyedShipIsTakenOutAndRespawnsWhenItsCountdownEnds) {
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 1);
    drav_runtime_test::stage_ship_records(runtime);
    RecordingPhysicsWorld host(0);
    auto full = [] { return RuntimeTickGate::Full; };
    ASSERT_TRUE(runtime.update_internal(1.0f / 60.0f, host, full));
    const auto handle =
        runtime.player_control_world->slot(drav_gameplay::PlayerId{0})->fleet_handle;
    // Destroys the ship in the match only. The physical record follows during the next update.
    ASSERT_TRUE(runtime.power_grid_match->destroy_physical_ship(handle));
    ASSERT_TRUE(runtime.update_internal(1.0f / 60.0f, host, full));
    // Refers to the record inside ships[0], so the checks after the respawn read the same record
    // again.
    const auto& ship = *runtime.physical_ship_world->ships[0];
    EXPECT_FALSE(ship.active);
    EXPECT_TRUE(ship.shield_body_inactive);
    int ticks = 0;
    // The limit is one minute of ticks, so a countdown that never ends fails the test instead of
    // hanging it.
    while (!runtime.physical_ship_world->ships[0]->active && ticks < 3600) {
        ASSERT_TRUE(runtime.update_internal(1.0f / 60.0f, host, full));
        ++ticks;
    }
    ASSERT_TRUE(ship.active);
    EXPECT_GT(ticks, 1);
    EXPECT_EQ(ship.vitality.armor, 100.0f);
    // Exactly 2: the tick that respawns the ship does not yet use up immunity.
    EXPECT_EQ(ship.ramming_immunity_remaining, 2.0f);
    const auto pad = ship.transform.position;
    // Held in place for 300 ticks.
    for (int i = 0; i < 299; ++i)
        ASSERT_TRUE(runtime.update_internal(1.0f / 60.0f, host, full));
    // The counter is 0 on the respawn tick and 299 after 299 updates, one short of 300, so the
    // ship must still stand where it respawned.
    EXPECT_EQ(ship.transform.position, pad);
    EXPECT_EQ(ship.materialization_elapsed_ticks, 299);
}

TEST(PhysicalStep, TakingTheWorldEndsTheRoundsPhysics) {
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 1);
    RecordingPhysicsWorld host;
    ASSERT_TRUE(runtime.start_physical_ship_world(host));
    auto taken = runtime.take_physical_ship_world();
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->ships[0]);
    EXPECT_FALSE(runtime.physical_ship_world);
    // The weapon and flare worlds go together with the ships, while the combat world outlives
    // them.
    EXPECT_FALSE(runtime.plasma_weapon_world || runtime.sustained_beam_world ||
                 runtime.guided_weapon_world || runtime.decoy_flare_world);
    EXPECT_TRUE(runtime.combat_world);
    // A second take finds nothing and returns empty.
    EXPECT_FALSE(runtime.take_physical_ship_world());
    // The host's world is torn down here by the test itself, before a new start creates one. The
    // start then succeeds because the runtime no longer holds a ship world.
    host.destroy_physics_world();
    ASSERT_TRUE(runtime.start_physical_ship_world(host));
    EXPECT_TRUE(runtime.physical_ship_world && runtime.plasma_weapon_world);
}

}  // namespace
}  // namespace physical_ship_motion_test
}  // namespace drav_runtime

namespace drav_runtime {
namespace physical_ship_motion_test {

namespace {

TEST(DeployableCollisions, OnlyMaterializedShipsOverADeployableBlockIt) {
    auto runtime = drav_runtime_test::server_runtime("iron-meridian", 1);
    namespace pg = drav_simulation::power_grid;
    auto& control = *runtime.deployable_control_world;
    const auto proposal = control.placement_proposal(*runtime.power_grid_match, runtime.arena->data,
                                                     pg::ActorHandle{0}, 0, 0, {});
    ASSERT_TRUE(proposal);
    // Places the deployable by the route of a bot command; the update below is what carries it
    // out.
    ASSERT_TRUE(runtime.player_control_world->apply_bot_command_with_deployable(
        drav_gameplay::PlayerId{0}, drav_runtime_test::idle_bot_command(1),
        DeployableActionRequest{drav_gameplay::DeployableControlAction::placement(
                                    drav_runtime_test::placement_action(*proposal)),
                                1}));
    ASSERT_TRUE(runtime.update(1.0f / 60.0f));
    ASSERT_EQ(runtime.power_grid_match->deployables().len(), 1u);
    drav_runtime_test::stage_ship_records(runtime);
    const auto& rules = runtime.power_grid_match->deployables().rules();
    std::optional<pg::DeployableSnapshot> placed;
    for (const auto& slot : runtime.power_grid_match->deployables().slots()) {
        // Keeps the last filled slot, which is the only one because the count was checked to be 1.
        if (slot) placed = slot->snapshot(rules);
    }
    ASSERT_TRUE(placed);
    auto& ship = *runtime.physical_ship_world->ships[0];
    // Placement positions are integer millimetres and ship positions are units, hence the division
    // by 1000. The ship stands 2 units above the deployable.
    ship.transform.position = vec(static_cast<float>(placed->position.x) / 1000.0f,
                                  static_cast<float>(placed->position.y) / 1000.0f + 2.0f,
                                  static_cast<float>(placed->position.z) / 1000.0f);
    ship.active = true;
    // Each call starts from a fresh phase of 0, so successive calls differ only in the ship state
    // changed between them.
    const auto entry = [&] {
        std::uint32_t phase = 0;
        EXPECT_TRUE(runtime_update::advance_strategic_tick(
            true, 60, phase, &*runtime.power_grid_match, &*runtime.physical_ship_world,
            runtime.deployable_collisions));
        return runtime.deployable_collisions[0];
    };
    // At 299 ticks the ship is active and in place but not yet materialized, so it does not block;
    // one more tick turns the result.
    ship.materialization_elapsed_ticks = 299;
    EXPECT_TRUE(entry().clear);
    ship.materialization_elapsed_ticks = 300;
    const auto blocked = entry();
    EXPECT_EQ(blocked.deployable, placed->id);
    EXPECT_FALSE(blocked.clear);
    // Moving the ship away clears the entry again, so a block is worked out anew and does not
    // stick.
    ship.transform.position = vec(ship.transform.position.x() + 200.0f, 50.0f, 0.0f);
    EXPECT_TRUE(entry().clear);
}

}  // namespace
}  // namespace physical_ship_motion_test
}  // namespace drav_runtime

namespace drav_runtime {
namespace physical_ship_motion_test {

namespace {

TEST(ShipMotion, LiftNeedsTwoHundredFiftyLeftAfterTheFlightCost) {
    namespace pg = drav_simulation::power_grid;
    // The two sides of the limit: 250 just pays for the lift, and 249 misses by one.
    for (const std::uint32_t energy : {250u, 249u}) {
        auto runtime = drav_runtime_test::server_runtime("rift-crucible", 1);
        runtime.hero_debris = false;
        drav_runtime_test::stage_ship_records(runtime);
        auto& ship = *runtime.physical_ship_world->ships[0];
        ship.active = true;
        ship.materialization_elapsed_ticks = 300;
        auto& slot = *runtime.player_control_world->slot_mut(drav_gameplay::PlayerId{0});
        // Cleared controls apart from vertical thrust keep the flight cost at zero, so the full
        // energy is left for the lift.
        slot.applied.flight = drav_gameplay::ShipFlightControl{};
        slot.applied.flight.vertical_thrust = true;
        auto* fleet = pg::PowerGridMatchTestAccess::fleet(*runtime.power_grid_match)
                          .find_by_handle_mut(slot.fleet_handle);
        ASSERT_NE(fleet, nullptr);
        fleet->energy_milli = energy;
        // Nothing is reserved, so the energy figure alone decides the outcome.
        fleet->reserved_energy_milli = 0;
        RecordingPhysicsWorld host;
        ASSERT_TRUE(physical_ship_motion::move_ship(host, ship, *runtime.player_control_world,
                                                    *runtime.power_grid_match, runtime.arena->data,
                                                    *runtime.physical_ship_world->resources));
        EXPECT_EQ(ship.manual_lift_delivered, energy == 250u) << energy;
        // All or nothing: 250 drops to 0, while a refused lift leaves the 249 untouched.
        EXPECT_EQ(fleet->energy_milli, energy == 250u ? 0u : energy) << energy;
        // Hull, then shield, at the staged pose.
        ASSERT_EQ(host.calls().size(), 2u);
        // Slot 0 owns hull body 1 and shield body 25; the shield id is the hull id plus 24.
        EXPECT_EQ(host.calls()[0].body, 1u);
        EXPECT_EQ(host.calls()[1].body, 25u);
        EXPECT_EQ(host.calls()[1].transform, ship.transform);
    }
}

}  // namespace
}  // namespace physical_ship_motion_test
}  // namespace drav_runtime
