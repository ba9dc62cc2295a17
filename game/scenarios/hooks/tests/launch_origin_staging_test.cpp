// Staging of the launch-origin duel on rift-crucible: the plan over the owner's home pad, the
// parked row, and bodies and records that move together or not at all.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/runtime.h"
#include "drav_scenarios/launch_origin_staging.h"
#include "drav_ship_data/prepared_ship.h"
#include "drav_simulation/power_grid/match_state.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

namespace launch_origin_staging_test {

namespace {

using drav_gameplay::PlayerId;
using drav_runtime::DravRuntime;
using drav_runtime::PhysicalPlayerShip;
using drav_runtime::PhysicalShipWorldUpdateErrorKind;
using drav_runtime_test::PhysicsCall;
using drav_runtime_test::RecordingPhysicsWorld;
using drav_scenarios::StagedShip;
using drav_scenarios::WeaponLaunchOriginCase;
namespace launch = drav_scenarios::launch_origin_staging;
using Vec3 = std::array<float, 3>;

// Checks the staging of a two-ship duel in its three steps. `staging_plan` works out poses from a
// const runtime, `collect_staged_ships` turns the plan into one entry per slot, with the other
// ships parked aside, and `apply_staged_ships` moves the bodies and updates the ship records. The
// steps run in this order, each fed by the result of the one before. A recording physics world
// stands in for the host, so the tests can count transforms, refuse a chosen call and compare the
// outcome with copies of the records taken beforehand.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Two players per team, every ship in play with some wear, owner 0 and target 2.
DravRuntime duel_runtime() {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    drav_runtime_test::stage_ship_records(runtime);
    // The wear makes the later effects visible: shield 35 and armour 60 show who is filled to 100,
    // and the velocity and forward speed of 20 show that a staged ship really stops. Players 0 and
    // 1 share a team, 2 and 3 the other.
    for (auto& slot : runtime.physical_ship_world->ships) {
        if (!slot) continue;
        slot->active = true;
        slot->vitality = {35.0F, 60.0F};
        slot->transform.linear_velocity =
            *drav_host_api::PhysicsVector3::try_new(4.0F, -1.0F, 9.0F);
        slot->flight.local_forward_velocity = 20.0F;
    }
    return runtime;
}

Vec3 position(const drav_host_api::PhysicsTransform& t) {
    return {t.position.x(), t.position.y(), t.position.z()};
}

// The owner's home pad read independently of the staging: the fleet's home on the arena table.
Vec3 home_pad(const DravRuntime& runtime, PlayerId owner) {
    const auto& ship = *runtime.physical_ship_world->ships[owner.value];
    const auto fleet = runtime.power_grid_match->fleet().ship_by_handle(
        drav_simulation::power_grid::ActorHandle{ship.fleet_handle});
    EXPECT_TRUE(fleet);
    // Matches the pad by exact equality of x and z, without a tolerance, and passes over pads that
    // have no height.
    for (const auto& hangar : runtime.arena->data.hangars)
        for (const auto& pad : hangar.staging_pads)
            if (pad.world_x == fleet->home.x && pad.world_z == fleet->home.z && pad.world_y)
                return {static_cast<float>(pad.world_x), static_cast<float>(*pad.world_y),
                        static_cast<float>(pad.world_z)};
    // A fatal assertion needs a void function, so this helper records a failure and returns the
    // zero vector for the caller to go on with.
    ADD_FAILURE() << "no home pad";
    return {};
}

TEST(LaunchOriginStaging, PlanLiftsTheOwnerAndPutsEachTargetOnItsLine) {
    const DravRuntime runtime = duel_runtime();
    const Vec3 pad = home_pad(runtime, PlayerId{0});
    const drav_ship_data::PreparedShip& ship = *runtime.active_ship();

    WeaponLaunchOriginCase rocket;
    rocket.kind = 1;
    rocket.cell = 2;
    const auto r = launch::staging_plan(runtime, PlayerId{0}, PlayerId{2}, rocket);
    ASSERT_TRUE(r) << drav_runtime::to_string(r.error());
    // The owner hangs 120 above its pad at rest and unrotated, which lets the expected positions
    // below be written as plain offsets.
    const Vec3 owner{pad[0], pad[1] + 120.0F, pad[2]};
    EXPECT_EQ(r->owner_position, owner);
    EXPECT_EQ(position(r->owner_pose), owner);
    EXPECT_EQ(r->owner_pose.orientation, drav_host_api::PhysicsOrientation::identity());
    EXPECT_EQ(r->owner_pose.linear_velocity, drav_runtime::zero_vector());
    // The rocket's target lies 230 along +z from the owner's own position, at the same height, and
    // not from the rocket cell. The plasma target further down is measured from the muzzle origin
    // instead.
    EXPECT_EQ(r->target_position, (Vec3{owner[0], owner[1], owner[2] + 230.0F}));
    EXPECT_EQ(r->slot_count, 4u);
    // The identity pose leaves the cell's local frame where it is, shifted by the owner.
    const auto cell = ship.rocket_cell_frame(2);
    ASSERT_TRUE(cell);
    // The tolerance covers rounding when the cell's offset is added to the much larger world
    // position.
    EXPECT_NEAR(r->origin[0], owner[0] + cell->position.x, 1e-3);
    EXPECT_NEAR(r->origin[1], owner[1] + cell->position.y, 1e-3);
    EXPECT_NEAR(r->origin[2], owner[2] + cell->position.z, 1e-3);

    WeaponLaunchOriginCase plasma;
    plasma.muzzle = 0;
    plasma.cannon_pitch = 0.3F;
    const auto p = launch::staging_plan(runtime, PlayerId{0}, PlayerId{2}, plasma);
    ASSERT_TRUE(p);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(p->target_position[i], std::fma(230.0F, p->forward[i], p->origin[i])) << i;
    // Pitched up, the target floats above the owner.
    EXPECT_GT(p->target_position[1], owner[1] + 20.0F);
}

TEST(LaunchOriginStaging, PairAndPositionRefusals) {
    struct Case {
        const char* name;
        void (*apply)(DravRuntime&);
        PlayerId owner;
        PlayerId target;
        PhysicalShipWorldUpdateErrorKind kind;
    };
    // A missing ship has its own error kind, while a ship that is present but inactive or without
    // armour makes the pair invalid. In the arena row the pair is fine and the position cannot be
    // found.
    const Case cases[] = {
        {"owner is target", [](DravRuntime&) {}, PlayerId{0}, PlayerId{0},
         PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePair},
        {"same team", [](DravRuntime&) {}, PlayerId{0}, PlayerId{1},
         PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePair},
        {"target without armour",
         [](DravRuntime& r) { r.physical_ship_world->ships[2]->vitality.armor = 0.0F; },
         PlayerId{0}, PlayerId{2}, PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePair},
        {"owner inactive", [](DravRuntime& r) { r.physical_ship_world->ships[0]->active = false; },
         PlayerId{0}, PlayerId{2}, PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePair},
        {"target missing", [](DravRuntime& r) { r.physical_ship_world->ships[2].reset(); },
         PlayerId{0}, PlayerId{2}, PhysicalShipWorldUpdateErrorKind::MissingPlayer},
        {"no arena", [](DravRuntime& r) { r.arena.reset(); }, PlayerId{0}, PlayerId{2},
         PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePosition},
    };
    for (const Case& c : cases) {
        // Each case damages a runtime of its own, so a ship removed for one row is back for the
        // next.
        DravRuntime runtime = duel_runtime();
        c.apply(runtime);
        const auto plan = launch::staging_plan(runtime, c.owner, c.target, {});
        ASSERT_FALSE(plan) << c.name;
        EXPECT_EQ(plan.error().kind, c.kind) << c.name;
    }
}

TEST(LaunchOriginStaging, ParkedRowFollowsTheOwnerInSlotOrder) {
    const DravRuntime runtime = duel_runtime();
    const auto plan = launch::staging_plan(runtime, PlayerId{0}, PlayerId{2}, {});
    ASSERT_TRUE(plan);
    // The result is in slot order, with the duel pair in place among the parked ships; that is why
    // entries 0 and 2 below are the owner and the target.
    const auto ships = launch::collect_staged_ships(runtime, *plan, PlayerId{0}, PlayerId{2});
    ASSERT_TRUE(ships);
    ASSERT_EQ(ships->size(), 4u);
    const Vec3 o = plan->owner_position;
    EXPECT_EQ((*ships)[0].transform, plan->owner_pose);
    EXPECT_EQ((*ships)[2].transform, plan->target_pose);
    EXPECT_EQ(position((*ships)[1].transform), (Vec3{o[0] + 400.0F, o[1], o[2] - 400.0F}));
    // The 15-unit step counts parked ships, not slots: slot 1 is the first and stands at 400, slot
    // 3 is the second and stands at 415, although slot 2 lies between them.
    EXPECT_EQ(position((*ships)[3].transform), (Vec3{o[0] + 415.0F, o[1], o[2] - 400.0F}));
    // Parked ships keep their attitude and stop.
    EXPECT_EQ((*ships)[3].transform.orientation,
              runtime.physical_ship_world->ships[3]->transform.orientation);
    // The live ship moves at (4, −1, 9), so the zero is written by the staging and not carried
    // over.
    EXPECT_EQ((*ships)[3].transform.linear_velocity, drav_runtime::zero_vector());
    // The entry keeps the record as it was before staging, next to the new transform.
    EXPECT_EQ((*ships)[1].previous.transform, runtime.physical_ship_world->ships[1]->transform);

    DravRuntime gap = duel_runtime();
    // The plan still comes from the full runtime and counts four slots. A slot emptied since then
    // refuses the whole collection, so no shorter list comes back.
    gap.physical_ship_world->ships[3].reset();
    const auto refused = launch::collect_staged_ships(gap, *plan, PlayerId{0}, PlayerId{2});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, PhysicalShipWorldUpdateErrorKind::MissingPlayer);
}

// The last transform each body took: the call at `refused` is recorded but was not taken.
std::map<std::uint32_t, drav_host_api::PhysicsTransform> last_transforms(
    const RecordingPhysicsWorld& physics, std::size_t refused = SIZE_MAX) {
    std::map<std::uint32_t, drav_host_api::PhysicsTransform> out;
    for (std::size_t i = 0; i < physics.calls().size(); ++i) {
        const auto& call = physics.calls()[i];
        // Later calls overwrite earlier ones for the same body, so a body that was moved and then
        // put back shows where it ended. `refused` indexes the list of all calls, and its default
        // matches none.
        if (i != refused && call.call == PhysicsCall::SetTransform)
            out.insert_or_assign(call.body, *call.transform);
    }
    return out;
}

TEST(LaunchOriginStaging, AppliedStagingRestsHoldsAndFillsTheTarget) {
    DravRuntime runtime = duel_runtime();
    const auto plan = launch::staging_plan(runtime, PlayerId{0}, PlayerId{2}, {});
    ASSERT_TRUE(plan);
    const auto ships = launch::collect_staged_ships(runtime, *plan, PlayerId{0}, PlayerId{2});
    ASSERT_TRUE(ships);
    RecordingPhysicsWorld physics;
    ASSERT_TRUE(launch::apply_staged_ships(runtime, physics, *ships, PlayerId{2}, false));
    // Four ships with a hull and a shield body each make eight transforms, so a successful staging
    // sets each body once.
    EXPECT_EQ(physics.count(PhysicsCall::SetTransform), 8u);
    const auto last = last_transforms(physics);
    for (const StagedShip& s : *ships) {
        const PhysicalPlayerShip& ship = *runtime.physical_ship_world->ships[s.player.value];
        EXPECT_EQ(ship.transform, s.transform);
        EXPECT_EQ(last.at(ship.body.get()), s.transform);
        EXPECT_EQ(last.at(ship.shield_body.get()), s.transform);
        EXPECT_TRUE(ship.held);
        EXPECT_EQ(ship.flight.local_forward_velocity, 0.0F);
        // The heading is derived from the staged orientation by the same rule, so the flight state
        // and the body's attitude agree exactly.
        EXPECT_EQ(ship.flight.yaw_degrees, launch::staged_heading_degrees(s.transform.orientation));
        const bool target = s.player == PlayerId{2};
        // Only the target is filled up; the owner and the parked ships keep their 35 and 60.
        EXPECT_EQ(ship.vitality.shield, target ? 100.0F : 35.0F);
        EXPECT_EQ(ship.vitality.armor, target ? 100.0F : 60.0F);
    }
}

TEST(LaunchOriginStaging, HostRefusalOnTheThirdShipPutsEveryBodyBack) {
    // Calls 4 and 5 are the third ship's hull and shield.
    for (const std::size_t refused : {4u, 5u}) {
        DravRuntime runtime = duel_runtime();
        const auto plan = launch::staging_plan(runtime, PlayerId{0}, PlayerId{2}, {});
        ASSERT_TRUE(plan);
        const auto ships = launch::collect_staged_ships(runtime, *plan, PlayerId{0}, PlayerId{2});
        ASSERT_TRUE(ships);
        std::vector<PhysicalPlayerShip> before;
        // Empty slots are left out of the copies, so the index in the comparison below may advance
        // only on filled slots.
        for (const auto& slot : runtime.physical_ship_world->ships)
            if (slot) before.push_back(*slot);
        RecordingPhysicsWorld physics;
        physics.refuse_call(refused, drav_host_api::HostPhysicsError::HostFailure);
        const auto applied =
            launch::apply_staged_ships(runtime, physics, *ships, PlayerId{2}, false);
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error().kind, PhysicalShipWorldUpdateErrorKind::Host);
        const auto last = last_transforms(physics, refused);
        // Every body the staging moved was set back.
        EXPECT_GT(last.size(), 0u);
        std::size_t i = 0;
        for (const auto& slot : runtime.physical_ship_world->ships) {
            if (!slot) continue;
            EXPECT_EQ(slot->transform, before[i].transform) << refused << " ship " << i;
            EXPECT_EQ(slot->vitality.shield, before[i].vitality.shield);
            EXPECT_FALSE(slot->held);
            for (const auto body : {slot->body.get(), slot->shield_body.get()}) {
                const auto it = last.find(body);
                // A body the staging never reached has no entry and nothing to put back. For the
                // others, the last transform taken must be the original one.
                if (it != last.end()) {
                    EXPECT_EQ(it->second, before[i].transform) << refused;
                }
            }
            ++i;
        }
    }
}

TEST(LaunchOriginStaging, NonFiniteThirdHeadingMovesNoBodyAndWritesNoRecord) {
    DravRuntime runtime = duel_runtime();
    const auto plan = launch::staging_plan(runtime, PlayerId{0}, PlayerId{2}, {});
    ASSERT_TRUE(plan);
    const auto ships = launch::collect_staged_ships(runtime, *plan, PlayerId{0}, PlayerId{2});
    ASSERT_TRUE(ships);
    std::vector<PhysicalPlayerShip> before;
    for (const auto& slot : runtime.physical_ship_world->ships)
        if (slot) before.push_back(*slot);
    // The heading rule answers a non-number for the third record it is asked for.
    static int calls;
    // The counter is static because the lambda captures nothing, and it therefore outlives the
    // test body. Resetting it here keeps a repeated run of the test from starting above 3.
    calls = 0;
    const launch::HeadingRule third_fails = [](const drav_host_api::PhysicsOrientation& q) {
        return ++calls == 3 ? kNan : launch::staged_heading_degrees(q);
    };
    RecordingPhysicsWorld physics;
    // The heading rule is the optional last argument; the other tests leave it out.
    const auto applied =
        launch::apply_staged_ships(runtime, physics, *ships, PlayerId{2}, false, third_fails);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().kind, PhysicalShipWorldUpdateErrorKind::Simulation);
    EXPECT_EQ(drav_runtime::to_string(applied.error()), "yaw_degrees must be finite");
    // The first two headings are good and still no transform is sent. The headings must therefore
    // be worked out for the ships before the first body moves, which leaves nothing to put back in
    // this case.
    EXPECT_EQ(physics.count(PhysicsCall::SetTransform), 0u);
    std::size_t i = 0;
    for (const auto& slot : runtime.physical_ship_world->ships) {
        if (!slot) continue;
        EXPECT_EQ(slot->transform, before[i].transform);
        // Covers the first two ships as well, whose headings were valid: their forward speed is
        // still 20, so no record is written until the headings have passed.
        EXPECT_EQ(slot->flight, before[i].flight);
        EXPECT_EQ(slot->held, before[i].held);
        EXPECT_EQ(slot->vitality.shield, before[i].vitality.shield);
        ++i;
    }
}

}  // namespace

}  // namespace launch_origin_staging_test
