// The live-combat commands on rift-crucible: strategic ticks, plasma bolts dropped onto a
// structure, and a ship destroyed on request.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "drav_runtime/live_combat_commands.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/runtime.h"
#include "power_grid/scenario.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

namespace live_combat_commands_test {

namespace {

namespace pg = drav_simulation::power_grid;
using drav_runtime::LiveCombatRefusal;
using pg::testing::s;
using Kind = LiveCombatRefusal::Kind;

// A runtime from client_defaults has no match, so advancing it is refused with MissingMatch even
// for one tick. On a running match a count of 0 is a success that changes nothing, not a refusal.
TEST(LiveCombatRuntime, TicksRunOnTheMatch) {
    drav_runtime::DravRuntime none = drav_runtime::DravRuntime::client_defaults();
    EXPECT_EQ(none.advance_power_grid_live_combat_ticks(1).error().kind, Kind::MissingMatch);

    drav_runtime::DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    // The later checks are relative to this value, so they hold whatever tick the fixture leaves
    // the match at.
    const std::uint64_t before = runtime.power_grid_match->tick();
    ASSERT_TRUE(runtime.advance_power_grid_live_combat_ticks(0));
    EXPECT_EQ(runtime.power_grid_match->tick(), before);
    ASSERT_TRUE(runtime.advance_power_grid_live_combat_ticks(3));
    EXPECT_EQ(runtime.power_grid_match->tick(), before + 3);
}

using drav_gameplay::PlayerId;
using drav_runtime::DravRuntime;
using drav_runtime::LiveCombatPlasmaTarget;
using drav_runtime_test::RecordingPhysicsWorld;

// A 3-vs-3 server runtime on rift-crucible with every ship standing active at its pad.
DravRuntime live_runtime() {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 3);
    drav_runtime_test::stage_ship_records(runtime);
    // The array holds optional entries, so a slot without a ship must be skipped. The flag has to
    // be set before a test fires: an inactive attacker is refused with InactiveShip, as
    // LaunchRefusals checks.
    for (auto& ship : runtime.physical_ship_world->ships)
        if (ship) ship->active = true;
    return runtime;
}

// Team B's hangar root and its relay neighbours, found by walking every edge of the topology.
std::vector<pg::SocketIndex> root_relays(const pg::PowerGridMatch& match) {
    const pg::PowerGridTopology& topology = match.topology();
    const pg::SocketIndex root = topology.hangar(match.hangar_of_team(drav_gameplay::Team::B)).root;
    std::vector<pg::SocketIndex> found;
    // The counter is wider than the 16-bit edge index, so it cannot wrap around before it reaches
    // the edge count.
    for (std::uint32_t e = 0; e < topology.edge_count(); ++e) {
        const auto& edge = topology.edge(pg::EdgeIndex{static_cast<std::uint16_t>(e)});
        // Takes the far end of an edge that touches the root; the root itself stands for an edge
        // that does not. With root 3, edges 3-7 and 7-3 both give 7, while 4-9 gives 3 and is
        // dropped by the next test.
        const pg::SocketIndex other =
            edge.from == root ? edge.to : (edge.to == root ? edge.from : root);
        if (other != root && topology.socket(other).kind == pg::PowerGridSocketKind::Relay)
            found.push_back(other);
    }
    // Sorting makes front() the relay with the lowest index, independent of the order in which the
    // edges are stored.
    std::sort(found.begin(), found.end());
    return found;
}

// The cost of this bolt exists only in its event, which reports 15000 milli before and 0 after.
// The ship's own energy is read before the launch and must be the same afterwards.
TEST(LiveCombatRuntime, AFixtureBoltIsFullyChargedFreeAndAimedDownAtItsTarget) {
    DravRuntime runtime = live_runtime();
    RecordingPhysicsWorld physics;
    const PlayerId attacker{0};
    const auto handle = runtime.player_control_world->slot(attacker)->fleet_handle;
    const std::uint32_t energy =
        runtime.power_grid_match->fleet().ship_by_handle(handle)->energy_milli;
    // The first of team B's root relays: the frontier socket a live-combat plan picks.
    const pg::SocketIndex frontier = root_relays(*runtime.power_grid_match).front();

    const auto event = runtime.launch_power_grid_live_combat_plasma(
        physics, attacker, LiveCombatPlasmaTarget::relay_shield(frontier));
    ASSERT_TRUE(event) << static_cast<int>(event.error().kind);
    EXPECT_EQ(event->source, drav_runtime::PlasmaProjectileSource::Acceptance);
    EXPECT_EQ(event->player_id, attacker);
    EXPECT_EQ(event->actor, handle);
    EXPECT_EQ(event->team, drav_gameplay::Team::A);
    EXPECT_EQ(event->projectile_id, 0);
    EXPECT_EQ(event->shot, (drav_simulation::PlasmaChargeShot{1000, 15000, 42000, 1}));
    EXPECT_EQ(event->energy_before_milli, 15000u);
    EXPECT_EQ(event->energy_after_milli, 0u);
    EXPECT_EQ(event->cannon_pitch_radians, 0.0f);
    EXPECT_EQ(event->inherited_velocity, (drav_simulation::Float3{0, 0, 0}));
    // The direction is (0.55, -1, 0.55) scaled to unit length: the squared length is 1.605, its
    // root about 1.2669, and 0.55 / 1.2669 is about 0.434.
    EXPECT_EQ(event->muzzle.forward,
              (drav_simulation::Float3{0.43413538f, -0.789337f, 0.43413538f}));
    EXPECT_EQ(event->muzzle.up, (drav_simulation::Float3{0, 1, 0}));
    // The target point is worked out here from the arena and the rules, so the muzzle is checked
    // against the structure and not against fixed coordinates.
    const auto point = drav_runtime::target::strategic_target_point(
        runtime.arena->data, runtime.power_grid_match->rules(),
        runtime.power_grid_match->deployables().rules(),
        {drav_runtime::StrategicStructureTarget::Kind::RelayShield, frontier.value});
    // There are two layers to test before the double dereference: the lookup must succeed, and it
    // must have found a point.
    ASSERT_TRUE(point && *point);
    // The muzzle lies 48 units back from the target along the forward direction: 48 * 0.43413538 =
    // 20.838498 on x and z, and 48 * 0.789337 = 37.888176 upwards. A bolt flying straight along
    // forward therefore meets the target point.
    EXPECT_NEAR(event->muzzle.position.x, (**point)[0] - 20.838498f, 1e-3f);
    EXPECT_NEAR(event->muzzle.position.y, (**point)[1] + 37.888176f, 1e-3f);
    EXPECT_NEAR(event->muzzle.position.z, (**point)[2] - 20.838498f, 1e-3f);
    EXPECT_EQ(runtime.latest_plasma_launch(), event);
    EXPECT_EQ(runtime.power_grid_match->fleet().ship_by_handle(handle)->energy_milli, energy);
    EXPECT_EQ(runtime.plasma_weapon_world->pool.live_count(), 1u);
    EXPECT_EQ(runtime.plasma_weapon_world->player(attacker)->next_shot_sequence,
              event->shot_sequence + 1);
    // The pool's body 257 is placed and switched on.
    bool placed = false;
    bool switched_on = false;
    for (const auto& call : physics.calls()) {
        // A bolt's body id is 257 plus its projectile id, so slot 0 is body 257. Calls for other
        // bodies say nothing about this launch.
        if (call.body != 257) continue;
        placed |= call.call == drav_runtime_test::PhysicsCall::SetTransform;
        switched_on |= call.call == drav_runtime_test::PhysicsCall::SetActive && call.active;
    }
    EXPECT_TRUE(placed);
    EXPECT_TRUE(switched_on);

    // The hangar target takes the next slot.
    const auto hangar = runtime.launch_power_grid_live_combat_plasma(
        physics, attacker, LiveCombatPlasmaTarget::hangar_of(1));
    ASSERT_TRUE(hangar);
    // Slot 0 still holds the first bolt, so the lowest free slot is now 1.
    EXPECT_EQ(hangar->projectile_id, 1);
}

TEST(LiveCombatRuntime, AFullPoolRefusesAndTheLastFreeSlotIsTaken) {
    DravRuntime runtime = live_runtime();
    RecordingPhysicsWorld physics;
    const auto target = LiveCombatPlasmaTarget::hangar_of(1);
    // These bolts fill slots 0 to 97 and leave only 98 and 99 free.
    for (int i = 0; i < 98; ++i)
        ASSERT_TRUE(runtime.launch_power_grid_live_combat_plasma(physics, PlayerId{0}, target));
    // Slot 40 freed: the 99th bolt goes there, the 100th to slot 99.
    runtime.plasma_weapon_world->pool.retire(*drav_simulation::PlasmaProjectileId::try_new(40));
    const auto ninety_ninth =
        runtime.launch_power_grid_live_combat_plasma(physics, PlayerId{0}, target);
    ASSERT_TRUE(ninety_ninth);
    // The freed slot 40 is lower than 98, so it is reused before the untouched slots at the end.
    EXPECT_EQ(ninety_ninth->projectile_id, 40);
    const auto last = runtime.launch_power_grid_live_combat_plasma(physics, PlayerId{0}, target);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->projectile_id, 98);
    const auto last_free =
        runtime.launch_power_grid_live_combat_plasma(physics, PlayerId{0}, target);
    ASSERT_TRUE(last_free);
    // This bolt makes 100 live ones: 98 launched, one retired, three added. The next launch finds
    // no slot.
    EXPECT_EQ(last_free->projectile_id, 99);
    const auto full = runtime.launch_power_grid_live_combat_plasma(physics, PlayerId{0}, target);
    ASSERT_FALSE(full);
    // The outer kind only says that the launch failed; the pool's own reason travels as a byte in
    // the launch field, so both are checked.
    EXPECT_EQ(full.error().kind, Kind::Launch);
    EXPECT_EQ(
        full.error().launch,
        static_cast<std::uint8_t>(drav_runtime::PlasmaWeaponWorldUpdateError::Kind::PoolExhausted));
}

// Each row spoils one precondition and expects the refusal that belongs to it.
TEST(LiveCombatRuntime, LaunchRefusals) {
    RecordingPhysicsWorld physics;
    struct Row {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing; a row that
        // needs captured state would need another type here.
        void (*prepare)(DravRuntime&);
        LiveCombatPlasmaTarget target;
        Kind expected;
    };
    const std::vector<Row> rows{
        {"no physical world", [](DravRuntime& r) { r.physical_ship_world.reset(); },
         LiveCombatPlasmaTarget::hangar_of(1), Kind::MissingStrategicWorld},
        {"a socket beyond the arena", [](DravRuntime&) {},
         LiveCombatPlasmaTarget::relay_shield(s(60000)), Kind::MissingTargetPoint},
        {"an inactive attacker",
         [](DravRuntime& r) { r.physical_ship_world->ships[0]->active = false; },
         LiveCombatPlasmaTarget::hangar_of(1), Kind::InactiveShip},
        {"no plasma world", [](DravRuntime& r) { r.plasma_weapon_world.reset(); },
         LiveCombatPlasmaTarget::hangar_of(1), Kind::MissingPlasmaWorld},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row gets its own runtime, since prepare removes worlds or switches off a ship and
        // would spoil the rows after it.
        DravRuntime runtime = live_runtime();
        row.prepare(runtime);
        const auto launched =
            runtime.launch_power_grid_live_combat_plasma(physics, PlayerId{0}, row.target);
        ASSERT_FALSE(launched);
        EXPECT_EQ(launched.error().kind, row.expected);
    }
}

TEST(LiveCombatRuntime, DestroyingAShipOnRequest) {
    DravRuntime runtime = live_runtime();
    const PlayerId victim{0};
    // This is a reference into the ship world, so the checks after the call see what the call
    // wrote.
    auto& ship = *runtime.physical_ship_world->ships[0];
    ship.vitality = {30.0f, 70.0f};
    const auto destroyed = runtime.debug_destroy_physical_ship(victim);
    ASSERT_TRUE(destroyed);
    // The result has two layers: whether the request could be handled, and whether it destroyed a
    // ship. Leaving a ship alone is a success that holds false.
    EXPECT_TRUE(*destroyed);
    EXPECT_FALSE(ship.active);
    // The change is marked for the next write-back to the physics host; the destroy call is given
    // no host to write to.
    EXPECT_TRUE(ship.native_dirty);
    EXPECT_EQ(ship.vitality.shield, 0.0f);
    EXPECT_EQ(ship.vitality.armor, 0.0f);
    EXPECT_FALSE(runtime.power_grid_match->fleet()
                     .ship_by_handle(pg::ActorHandle{ship.fleet_handle})
                     ->active);
    // Inactive now: left alone.
    const auto again = runtime.debug_destroy_physical_ship(victim);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);

    // Active but without armour: left alone, nothing changes.
    auto& other = *runtime.physical_ship_world->ships[1];
    // Only armour counts here: a shield of 40 over zero armour does not make the ship destroyable.
    other.vitality = {40.0f, 0.0f};
    const auto fleet_before =
        runtime.power_grid_match->fleet().ship_by_handle(pg::ActorHandle{other.fleet_handle});
    // The call is made twice, once for each layer of the result. That works because it leaves this
    // ship as it was.
    ASSERT_TRUE(runtime.debug_destroy_physical_ship(PlayerId{1}));
    EXPECT_FALSE(*runtime.debug_destroy_physical_ship(PlayerId{1}));
    EXPECT_TRUE(other.active);
    EXPECT_EQ(other.vitality.shield, 40.0f);
    EXPECT_EQ(runtime.power_grid_match->fleet()
                  .ship_by_handle(pg::ActorHandle{other.fleet_handle})
                  ->active,
              fleet_before->active);

    // A non-finite sum is refused after the match lost the ship.
    auto& third = *runtime.physical_ship_world->ships[2];
    // Infinity plus 50 is still infinity, so the sum of shield and armour fails the finite check.
    third.vitality = {std::numeric_limits<float>::infinity(), 50.0f};
    const auto infinite = runtime.debug_destroy_physical_ship(PlayerId{2});
    ASSERT_FALSE(infinite);
    EXPECT_EQ(infinite.error().kind, drav_runtime::PhysicalShipWorldUpdateErrorKind::Simulation);

    // Three players a side gives ids 0 to 5, so 6 is the first one without a player.
    EXPECT_EQ(runtime.debug_destroy_physical_ship(PlayerId{6}).error().kind,
              drav_runtime::PhysicalShipWorldUpdateErrorKind::MissingPlayer);
    DravRuntime bare = DravRuntime::client_defaults();
    // The kind is the same as for an unknown player, so a caller cannot tell the two cases apart
    // by the error alone.
    EXPECT_EQ(bare.debug_destroy_physical_ship(victim).error().kind,
              drav_runtime::PhysicalShipWorldUpdateErrorKind::MissingPlayer);
}

}  // namespace

}  // namespace live_combat_commands_test
