/*
 * Exercises the recording physics world, the staging of ship records in a server runtime, and two
 * parts of the physical ship world: its per-player snapshot and its error texts. The first two
 * tests load refusals or a step script into the recorder, drive it through the physics calls, then
 * read back its call log and what a sink received. The staging test compares the runtime's ship
 * list with the control slots and fleet entries behind it. Each test builds its own world or
 * runtime, so no state passes between them.
 */
#include "recording_physics_world.h"

#include <gtest/gtest.h>

#include <vector>

#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/runtime.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

namespace recording_physics_world_test {

namespace {

using namespace drav_runtime_test;
using drav_host_api::HostPhysicsError;

// Copies out ids and contact counts as the callbacks arrive, so a test can check content and order
// once the step has returned. Entry i of pairs and entry i of contact_counts belong to the same
// collision.
struct CollectingSink final : drav_host_api::PhysicsEventSink {
    std::vector<std::uint32_t> updated;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    std::vector<std::size_t> contact_counts;
    void body_updated(const drav_host_api::PhysicsBodyUpdate& update) override {
        updated.push_back(update.body.get());
    }
    void collision(const drav_host_api::PhysicsCollision& collision) override {
        pairs.emplace_back(collision.first.get(), collision.second.get());
        contact_counts.push_back(collision.contacts.size());
    }
};

TEST(RecordingPhysicsWorld, RecordsCallsAndRefusesByIndexAndByBody) {
    RecordingPhysicsWorld world;
    // Call indexes start at 0, and a refused call uses one up too. Call 0 passes, call 1 is
    // refused by its index, call 2 by its body, since shield_body_id(0) is 25, and call 3 passes.
    world.refuse_call(1, HostPhysicsError::Capacity);
    world.refuse_body(25, HostPhysicsError::BodyMissing);
    const auto pose = drav_runtime::resting_transform();
    EXPECT_TRUE(world.set_physics_body_transform(drav_runtime::hull_body_id(0), pose));
    EXPECT_EQ(world.set_physics_body_active(drav_runtime::hull_body_id(0), false).error(),
              HostPhysicsError::Capacity);
    EXPECT_EQ(world.set_physics_body_active(drav_runtime::shield_body_id(0), true).error(),
              HostPhysicsError::BodyMissing);
    EXPECT_TRUE(world.set_physics_body_active(drav_runtime::hull_body_id(1), true));
    ASSERT_EQ(world.calls().size(), 4u);
    EXPECT_EQ(world.calls()[0].call, PhysicsCall::SetTransform);
    EXPECT_EQ(world.calls()[0].transform, pose);
    EXPECT_EQ(world.calls()[2].body, 25u);
    EXPECT_TRUE(world.calls()[3].active);
    // Two of these three calls were refused, so the count covers attempts, not successes.
    EXPECT_EQ(world.count(PhysicsCall::SetActive), 3u);
}

TEST(RecordingPhysicsWorld, AStepHandsTheScriptToTheSink) {
    RecordingPhysicsWorld world;
    const auto zero = drav_runtime::zero_vector();
    // hull_body_id(2) is body 3, the id the sink must report. The second collision has no contacts
    // and must still arrive, as a 0 in contact_counts, with its ids kept in the order 257, 1
    // rather than sorted.
    world.script_step(
        {drav_host_api::PhysicsBodyUpdate{drav_runtime::hull_body_id(2),
                                          drav_runtime::resting_transform(), zero}},
        {ScriptedCollision{3, 49, {drav_host_api::PhysicsContact{-0.5f, {}, {}, {0, 1, 0}}}},
         ScriptedCollision{257, 1, {}}});
    CollectingSink sink;
    ASSERT_TRUE(world.step_physics_world(1.0f / 60.0f, sink));
    EXPECT_EQ(sink.updated, (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(sink.pairs,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 49}, {257, 1}}));
    EXPECT_EQ(sink.contact_counts, (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(world.calls().back().call, PhysicsCall::Step);
    EXPECT_EQ(world.calls().back().time_step, 1.0f / 60.0f);

    // The number of calls made so far is also the zero-based index of the next one, so this
    // refuses the very next step.
    world.refuse_call(world.call_count(), HostPhysicsError::EventRejected);
    CollectingSink refused;
    EXPECT_EQ(world.step_physics_world(1.0f / 60.0f, refused).error(),
              HostPhysicsError::EventRejected);
    EXPECT_TRUE(refused.updated.empty());
}

TEST(ShipStaging, BoundShipsStandAtTheirPadsAndTheRuntimeListsThem) {
    // Two ships per team give players 0 to 3.
    auto runtime = server_runtime("iron-meridian", 2);
    stage_ship_records(runtime);
    std::vector<std::uint8_t> players;
    for (const auto& ship : runtime.physical_player_ships()) {
        players.push_back(ship.player_id.value);
        // The control slot gives the fleet handle, and the handle gives the fleet entry whose home
        // the pose is checked against. Both lookups are dereferenced directly, so each listed ship
        // needs a bound slot and a fleet entry.
        const auto& slot = *runtime.player_control_world->slot(ship.player_id);
        const auto fleet = runtime.power_grid_match->fleet().ship_by_handle(slot.fleet_handle);
        EXPECT_EQ(ship.transform.position.x(), static_cast<float>(fleet->home.x));
        EXPECT_GT(ship.transform.position.y(), 0.0f);
        EXPECT_EQ(ship.transform.position.z(), static_cast<float>(fleet->home.z));
        // Hull bodies count up from 1, so player 0 has body 1 and player 3 has body 4; shield
        // bodies start at 25.
        EXPECT_EQ(ship.body.get(), ship.player_id.value + 1u);
        EXPECT_EQ(ship.active, fleet->active);
        EXPECT_EQ(ship.shield, 100.0f);
    }
    EXPECT_EQ(players, (std::vector<std::uint8_t>{0, 1, 2, 3}));
    EXPECT_EQ(runtime.physical_ship_world->ships[0]->shield_body.get(), 25u);
    EXPECT_TRUE(runtime.plasma_weapon_world->player(drav_gameplay::PlayerId{3}).has_value());
    EXPECT_FALSE(runtime.plasma_weapon_world->player(drav_gameplay::PlayerId{4}).has_value());
    ASSERT_TRUE(runtime.physical_player_ship(drav_gameplay::PlayerId{1}).has_value());
    EXPECT_FALSE(runtime.physical_player_ship(drav_gameplay::PlayerId{4}).has_value());
}

TEST(PhysicalShipSnapshot, RamCooldownsAreTicksInSeconds) {
    drav_runtime::AuthoritativePhysicalShipWorld world;
    drav_runtime::PhysicalPlayerShip ship;
    ship.ram_damage_cooldowns[5] = 30;
    world.ships[0] = ship;
    const auto snapshot = world.snapshot(0);
    ASSERT_TRUE(snapshot.has_value());
    // 30 ticks times the float nearest 1/60 is about half a second. The comparison is exact, so
    // the snapshot has to scale by this same float value.
    EXPECT_EQ(snapshot->ram_damage_cooldowns[5], 30.0f * 0.016666668f);
    EXPECT_EQ(snapshot->ram_damage_cooldowns[4], 0.0f);
    // Nothing above sets the immunity, so this is what a default-constructed ship reports.
    EXPECT_EQ(snapshot->ramming_immunity_remaining, 2.0f);
    EXPECT_FALSE(world.snapshot(1).has_value());
}

TEST(PhysicalShipWorldUpdateError, TextsOfEveryKind) {
    using drav_runtime::PhysicalShipWorldUpdateError;
    using Kind = drav_runtime::PhysicalShipWorldUpdateErrorKind;
    const std::pair<Kind, const char*> plain[] = {
        {Kind::MissingPlayer, "physical ship player is missing"},
        {Kind::InvalidAcceptancePair, "guided acceptance requires two active opposing ships"},
        {Kind::InvalidAcceptancePosition, "acceptance relocation position is invalid"},
        {Kind::MissingStrategicActor, "physical ship has no strategic actor binding"},
        {Kind::MissingStrategicShip, "physical ship strategic fleet entry is missing"},
        {Kind::MissingSpawnHeight, "physical ship respawn has no compiled height"},
        {Kind::InvalidSpawnFacing, "physical ship respawn facing is invalid"},
        {Kind::ExplosionHistoryLost, "explosion source history was overwritten before resolution"},
        {Kind::ExplosionCapacity, "explosion chain exceeded its fixed-step capacity"},
    };
    // These kinds need no further detail: of(kind) alone fixes the text.
    for (const auto& [kind, text] : plain) {
        EXPECT_EQ(to_string(PhysicalShipWorldUpdateError::of(kind)), text);
    }
    // Simulation, DeployableDamage and Combat take their text from a nested error, so the matching
    // field is filled in after of(). Reassigning error for each case drops the nested value of the
    // one before.
    auto error = PhysicalShipWorldUpdateError::of(Kind::Simulation);
    error.simulation = drav_simulation::SimulationInputError::non_finite("planar impact");
    EXPECT_EQ(to_string(error), "planar impact must be finite");
    error = PhysicalShipWorldUpdateError::of(Kind::DeployableDamage);
    error.deployable_damage = drav_runtime::PhysicalDeployableDamageError::ZeroDamage;
    EXPECT_EQ(to_string(error), "deployable damage must be positive");
    error = PhysicalShipWorldUpdateError::of(Kind::Combat);
    error.combat = drav_runtime::PhysicalCombatError::CounterOverflow;
    EXPECT_EQ(to_string(error), "combat player counter overflowed");
    EXPECT_EQ(to_string(PhysicalShipWorldUpdateError::of_host(HostPhysicsError::HostFailure)),
              "native physics host operation failed");
}

}  // namespace

}  // namespace recording_physics_world_test
