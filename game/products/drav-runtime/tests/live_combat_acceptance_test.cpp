// The live-combat plan and the builders' staging point on small hand-built topologies.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <variant>
#include <vector>

#include "drav_runtime/live_combat_acceptance.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/runtime.h"
#include "power_grid/scenario.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

namespace live_combat_acceptance_test {

namespace {

namespace pg = drav_simulation::power_grid;
using drav_runtime::LiveCombatRefusal;
using drav_runtime::LiveCombatRosterSlot;
using pg::testing::s;
using Kind = LiveCombatRefusal::Kind;
namespace live = drav_runtime::live_combat_acceptance;

// Hangars are numbered in the order they are added, and frontier_topology adds team B's second.
constexpr std::uint8_t kHangarB = 1;

// Root B (13) has relay neighbours 12 and 7, in that edge order; 7 also touches root A (0),
// the frontier socket 12 and relay 9.
pg::PowerGridTopology frontier_topology(bool support = true) {
    // Socket numbers follow the order of the calls, so sk[i] is socket i: root A first, then
    // relays 1 to 12, then root B as 13. Adding a socket in between would shift the numbers the
    // tests expect.
    pg::testing::TopologyBuilder b;
    std::array<pg::SocketIndex, 14> sk{};
    sk[0] = b.root(0, 0);
    for (std::uint16_t i = 1; i <= 12; ++i)
        sk[i] = b.relay(100 * i, 50);
    sk[13] = b.root(1400, 0);
    b.edge(sk[0], sk[1]).edge(sk[0], sk[2]).edge(sk[1], sk[3]);
    // Links the relays into a chain that steps over 7: 3-4, 4-5, 5-6, 6-8, 8-9 and on to 11-12.
    // Relay 7 therefore gets its neighbours only from the explicit edges below.
    for (const std::uint16_t i : {3, 4, 5, 6, 8, 9, 10, 11})
        b.edge(sk[i], sk[i == 6 ? 8 : i + 1]);
    // Relay 12 is joined to root B before 7 on purpose: the plan must sort to return 7 first.
    b.edge(sk[12], sk[13]).edge(sk[13], sk[7]);
    // Without these three edges relay 7 touches only root B, so the chosen frontier socket has no
    // neighbour left to serve as support.
    if (support) b.edge(sk[7], sk[0]).edge(sk[7], sk[12]).edge(sk[7], sk[9]);
    b.hangar(pg::PhysicalSide::A, sk[0], {{0, -100, pg::CardinalFacing::NegativeZ}});
    b.hangar(pg::PhysicalSide::B, sk[13], {{1400, -100, pg::CardinalFacing::NegativeZ}});
    return b.compile(pg::PowerGridRules::defaults());
}

// n = 4 per team: team A in slots 0 to 3, team B in 4 to 7, all active.
std::vector<LiveCombatRosterSlot> roster() {
    // The last field is true for team B's slots. Tests take this full roster and switch off single
    // slots to reach the case they want.
    std::vector<LiveCombatRosterSlot> slots(8);
    for (std::size_t i = 0; i < slots.size(); ++i)
        slots[i] = {true, true, i >= 4};
    return slots;
}

TEST(LiveCombatPlan, FrontierSortsTheRootsRelayNeighboursAndSkipsBadSupports) {
    const pg::PowerGridTopology topology = frontier_topology();
    auto slots = roster();
    slots[0].active = false;  // not counted: the attacker is the next team A player
    slots[5].active = false;
    const auto plan = live::plan(topology, kHangarB, 2, slots);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->hangar_root, s(13));
    // Both relays next to root B are listed in ascending order, and the first of them becomes the
    // frontier socket.
    EXPECT_EQ(plan->frontier_sockets, (std::vector<pg::SocketIndex>{s(7), s(12)}));
    EXPECT_EQ(plan->frontier_socket, s(7));
    EXPECT_EQ(plan->support_socket, s(9));  // root A, root B and frontier 12 passed over
    EXPECT_EQ(plan->attacker, drav_gameplay::PlayerId{1});
    // Slot 5 is inactive and left out, yet three defenders are still enough for a plan.
    EXPECT_EQ(plan->defenders, (std::vector<drav_gameplay::PlayerId>{{4}, {6}, {7}}));
    EXPECT_EQ(plan->hangar, kHangarB);
}

// Each row spoils one input of an otherwise workable plan. The whole refusal is compared, so an
// index such as the 6 of the empty slot must match as well.
TEST(LiveCombatPlan, RefusesEachMissingPiece) {
    const pg::PowerGridTopology topology = frontier_topology();
    const pg::PowerGridTopology no_support = frontier_topology(false);
    struct Case {
        const pg::PowerGridTopology* topology;
        // How many frontier sockets the plan must find. The topology offers two, so 3 is too many,
        // and 0 is refused with the same kind.
        std::uint8_t requirement;
        std::vector<LiveCombatRosterSlot> slots;
        LiveCombatRefusal expected;
    };
    auto empty_slot = roster();
    empty_slot[6].occupied = false;
    // Two of team B's four players stay active. That is refused, while the test above gets its
    // plan with three.
    auto few_defenders = roster();
    few_defenders[4].active = false;
    few_defenders[5].active = false;
    auto no_attacker = roster();
    for (std::size_t i = 0; i < 4; ++i)
        no_attacker[i].active = false;
    // The rows point at the topologies above rather than copying them, so those locals must
    // outlive this table.
    const std::vector<Case> cases = {
        {&topology, 3, roster(), {Kind::FewFrontierSockets}},
        {&topology, 0, roster(), {Kind::FewFrontierSockets}},
        {&no_support, 2, roster(), {Kind::MissingSupportSocket}},
        {&topology, 2, {}, {Kind::EmptyRoster}},
        {&topology, 2, empty_slot, {Kind::EmptySlot, 6}},
        {&topology, 2, few_defenders, {Kind::FewDefenders}},
        {&topology, 2, no_attacker, {Kind::MissingAttacker}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto refused =
            live::plan(*cases[i].topology, kHangarB, cases[i].requirement, cases[i].slots);
        ASSERT_FALSE(refused) << i;
        EXPECT_EQ(refused.error(), cases[i].expected) << i;
    }
}

// One relay at (500, 500) with the given keep-out box, on the lane.
pg::PowerGridTopology boxed(std::optional<pg::PowerGridDeploymentExclusion> box) {
    // The lane already holds sockets 0 to 9, which makes the added relay socket 10 and leaves 11
    // as the first number out of range.
    pg::testing::TopologyBuilder b = pg::testing::lane_builder();
    b.socket(pg::PowerGridSocketKind::Relay, 500, 500, box);
    return b.compile(pg::PowerGridRules::defaults());
}

// The ship is staged at reach minus one, but at least one unit from the socket, trying -x first,
// then +x, then -z. Reach 90 gives 500 - 89 = 411, reach 3 gives 498, and reaches 2 and 0 both
// give 499.
TEST(LiveCombatStaging, OneUnitInsideTheReachAvoidingTheKeepOutBox) {
    const pg::SocketIndex socket = s(10);
    struct Case {
        // Box values are in thousandths of a unit, relative to the socket: centre x and z, then
        // half extents. {-44500, 0, 44500, 1000} spans x from -89 to 0, so the -89 candidate lies
        // exactly on its edge and counts as covered.
        std::optional<pg::PowerGridDeploymentExclusion> box;
        std::uint32_t reach;
        std::array<std::int32_t, 2> expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 90, {411, 500}},
        {std::nullopt, 2, {499, 500}},
        {std::nullopt, 0, {499, 500}},
        {std::nullopt, 3, {498, 500}},
        // Covers -x (its edge exactly) but not +x.
        {pg::PowerGridDeploymentExclusion{-44500, 0, 44500, 1000}, 90, {589, 500}},
        // Covers both x candidates: -z.
        {pg::PowerGridDeploymentExclusion{0, 0, 89000, 1000}, 90, {500, 411}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto at = live::staging_position(boxed(cases[i].box), socket, cases[i].reach);
        ASSERT_TRUE(at) << i;
        EXPECT_EQ(*at, cases[i].expected) << i;
    }
    // This box reaches 89 units both ways along x and z, so a step of 89 along either axis ends
    // inside it or on its edge.
    const auto covered = live::staging_position(
        boxed(pg::PowerGridDeploymentExclusion{0, 0, 89000, 89000}), socket, 90);
    ASSERT_FALSE(covered);
    EXPECT_EQ(covered.error().kind, Kind::StagingBlocked);
    const auto beyond = live::staging_position(boxed(std::nullopt), s(11), 90);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error(), (LiveCombatRefusal{Kind::SocketOutOfRange, 11}));
    // 0x80000000 is 2147483648, one more than a signed 32-bit integer can hold, and is refused as
    // a negative reach.
    const auto negative = live::staging_position(boxed(std::nullopt), socket, 0x80000000U);
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error().kind, Kind::NegativeReach);
}

}  // namespace

namespace {

TEST(LiveCombatRuntime, TicksRunOnTheMatchAndStagingUsesTheRulesReach) {
    drav_runtime::DravRuntime none = drav_runtime::DravRuntime::client_defaults();
    // Client defaults carry no match, and both calls report that as a refusal instead of reaching
    // for it.
    EXPECT_EQ(none.advance_power_grid_live_combat_ticks(1).error().kind, Kind::MissingMatch);
    EXPECT_EQ(none.power_grid_live_combat_plan().error().kind, Kind::MissingMatch);

    drav_runtime::DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    const std::uint64_t before = runtime.power_grid_match->tick();
    // Zero ticks is a valid request that succeeds and leaves the match where it was.
    ASSERT_TRUE(runtime.advance_power_grid_live_combat_ticks(0));
    EXPECT_EQ(runtime.power_grid_match->tick(), before);
    ASSERT_TRUE(runtime.advance_power_grid_live_combat_ticks(3));
    EXPECT_EQ(runtime.power_grid_match->tick(), before + 3);

    const pg::PowerGridTopology& topology = runtime.power_grid_match->topology();
    // Goes through all sockets of the arena rather than a chosen one. A blocked socket is
    // acceptable, but no other refusal is.
    for (std::uint16_t i = 0; i < topology.socket_count(); ++i) {
        const auto at = runtime.power_grid_live_combat_staging_position(s(i));
        const auto& socket = topology.socket(s(i));
        if (!at) {
            EXPECT_EQ(at.error().kind, Kind::StagingBlocked);
            continue;
        }
        // Widened to 64 bits before subtracting, so that neither the differences nor their squares
        // can overflow.
        const std::int64_t dx = std::int64_t{(*at)[0]} - socket.x;
        const std::int64_t dz = std::int64_t{(*at)[1]} - socket.z;
        // A step along one axis, such as dx = -89 and dz = 0, gives 7921. That is one unit inside
        // a reach of 90, which shows that the match's own rules supplied the reach.
        EXPECT_EQ(dx * dx + dz * dz, 89 * 89) << i;
    }
}

}  // namespace

namespace {

using drav_gameplay::PlayerId;
using drav_runtime::DravRuntime;
using drav_runtime::LiveCombatAction;
using drav_runtime::LiveCombatPlasmaTarget;
using drav_runtime_test::RecordingPhysicsWorld;

// A 3-vs-3 server runtime on rift-crucible with every ship standing active at its pad.
DravRuntime live_runtime() {
    // Ship records are staged before the loop, which can only mark ships that exist and skips
    // empty slots. The launch and destroy tests depend on this, since an inactive ship is refused
    // or left alone.
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 3);
    drav_runtime_test::stage_ship_records(runtime);
    for (auto& ship : runtime.physical_ship_world->ships)
        if (ship) ship->active = true;
    return runtime;
}

// Team B's hangar root and its relay neighbours, found by walking every edge of the topology.
std::vector<pg::SocketIndex> root_relays(const pg::PowerGridMatch& match) {
    // Works out the expected answer from the topology alone, so the plan is checked against
    // something other than its own code.
    const pg::PowerGridTopology& topology = match.topology();
    const pg::SocketIndex root = topology.hangar(match.hangar_of_team(drav_gameplay::Team::B)).root;
    std::vector<pg::SocketIndex> found;
    for (std::uint32_t e = 0; e < topology.edge_count(); ++e) {
        const auto& edge = topology.edge(pg::EdgeIndex{static_cast<std::uint16_t>(e)});
        // Root itself stands for "this edge does not touch the root", and the test below drops it.
        // With root 13, edge 12-13 gives 12, edge 13-7 gives 7, and edge 3-4 gives 13 and is
        // skipped.
        const pg::SocketIndex other =
            edge.from == root ? edge.to : (edge.to == root ? edge.from : root);
        if (other != root && topology.socket(other).kind == pg::PowerGridSocketKind::Relay)
            found.push_back(other);
    }
    // Edge order is arbitrary, while the plan lists its sockets in ascending order, so both must
    // be sorted to compare equal.
    std::sort(found.begin(), found.end());
    return found;
}

TEST(LiveCombatRuntime, ThePlanOnRiftCrucibleTargetsTeamBsRootRelays) {
    DravRuntime runtime = live_runtime();
    const auto plan = runtime.power_grid_live_combat_plan();
    ASSERT_TRUE(plan);
    const auto relays = root_relays(*runtime.power_grid_match);
    ASSERT_EQ(relays.size(), 2u) << "rift-crucible's team B root has two relay neighbours";
    EXPECT_EQ(plan->frontier_sockets, relays);
    EXPECT_EQ(plan->frontier_socket, relays.front());
    EXPECT_EQ(plan->attacker, PlayerId{0});
    // With three players per team, team B holds slots 3 to 5.
    EXPECT_EQ(plan->defenders, (std::vector<PlayerId>{{3}, {4}, {5}}));
    EXPECT_EQ(plan->hangar, 1);
}

TEST(LiveCombatRuntime, CommandsGoInThePlayersNameWithTheNextSequence) {
    DravRuntime runtime = live_runtime();
    pg::PowerGridMatch& match = *runtime.power_grid_match;
    // Taken as a baseline, because setting up the match may already have used some sequence
    // numbers. Each accepted command below must add exactly one.
    const std::uint64_t last = match.last_command_sequence();
    const PlayerId builder{3};
    const auto handle = runtime.player_control_world->slot(builder)->fleet_handle;
    const auto plan = runtime.power_grid_live_combat_plan();
    ASSERT_TRUE(plan);
    // The ship is moved to this point first so that it stands within reach of the socket when
    // construction begins.
    const auto at = runtime.power_grid_live_combat_staging_position(plan->frontier_socket);
    ASSERT_TRUE(at);

    const auto moved = runtime.apply_power_grid_live_combat_action(
        builder, LiveCombatAction::move_ship((*at)[0], (*at)[1]));
    ASSERT_TRUE(moved);
    EXPECT_TRUE(std::holds_alternative<pg::outcome::ShipMoved>(*moved));
    EXPECT_EQ(match.last_command_sequence(), last + 1);
    EXPECT_EQ(match.fleet().ship_by_handle(handle)->position,
              (pg::PlanarPosition{(*at)[0], (*at)[1]}));

    const auto started = runtime.apply_power_grid_live_combat_action(
        builder, LiveCombatAction::begin_relay(plan->frontier_socket));
    ASSERT_TRUE(started);
    EXPECT_TRUE(std::holds_alternative<pg::outcome::ConstructionStarted>(*started));
    EXPECT_EQ(match.last_command_sequence(), last + 2);
    EXPECT_EQ(match.network().socket(plan->frontier_socket).owner, drav_gameplay::Team::B);

    // A second relay on the same socket is the match's own rejection, carried: its number was
    // the right one, so the refusal is about the socket.
    const auto again = runtime.apply_power_grid_live_combat_action(
        builder, LiveCombatAction::begin_relay(plan->frontier_socket));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, Kind::Rejected);
    EXPECT_NE(again.error().rejection.kind, pg::MatchCommandRejectionKind::OutOfOrder);
    EXPECT_EQ(match.network().socket(plan->frontier_socket).owner, drav_gameplay::Team::B);

    // Players 0 to 5 exist here, so 6 is the first without a slot.
    EXPECT_EQ(
        runtime.apply_power_grid_live_combat_action(PlayerId{6}, LiveCombatAction::move_ship(0, 0))
            .error()
            .kind,
        Kind::MissingSlot);
    // This runtime has no match either, so getting MissingControlWorld shows that the control
    // world is looked up first.
    DravRuntime bare = DravRuntime::client_defaults();
    EXPECT_EQ(bare.apply_power_grid_live_combat_action(builder, LiveCombatAction::move_ship(0, 0))
                  .error()
                  .kind,
              Kind::MissingControlWorld);
}

TEST(LiveCombatRuntime, AFixtureBoltIsFullyChargedFreeAndAimedDownAtItsTarget) {
    DravRuntime runtime = live_runtime();
    RecordingPhysicsWorld physics;
    const PlayerId attacker{0};
    const auto handle = runtime.player_control_world->slot(attacker)->fleet_handle;
    // Remembered so the test can show later that the launch is free: the event reports 15000 going
    // to 0, but the ship in the fleet keeps its energy.
    const std::uint32_t energy =
        runtime.power_grid_match->fleet().ship_by_handle(handle)->energy_milli;
    const pg::SocketIndex frontier = runtime.power_grid_live_combat_plan()->frontier_socket;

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
    // A unit vector pointing down and equally along +x and +z: 2 * 0.434² + 0.789² is about 1.
    EXPECT_EQ(event->muzzle.forward,
              (drav_simulation::Float3{0.43413538f, -0.789337f, 0.43413538f}));
    EXPECT_EQ(event->muzzle.up, (drav_simulation::Float3{0, 1, 0}));
    const auto point = drav_runtime::target::strategic_target_point(
        runtime.arena->data, runtime.power_grid_match->rules(),
        runtime.power_grid_match->deployables().rules(),
        {drav_runtime::StrategicStructureTarget::Kind::RelayShield, frontier.value});
    // Two layers are checked: the call may fail, or succeed without a point. That is why the point
    // is read through a double dereference.
    ASSERT_TRUE(point && *point);
    // The muzzle sits 48 units back from the target along the forward vector: 0.43413538 * 48 =
    // 20.838498 sideways and 0.789337 * 48 = 37.888176 up. Following the forward vector from there
    // leads straight to the target point.
    EXPECT_NEAR(event->muzzle.position.x, (**point)[0] - 20.838498f, 1e-3f);
    EXPECT_NEAR(event->muzzle.position.y, (**point)[1] + 37.888176f, 1e-3f);
    EXPECT_NEAR(event->muzzle.position.z, (**point)[2] - 20.838498f, 1e-3f);
    EXPECT_EQ(runtime.latest_plasma_launch(), event);
    EXPECT_EQ(runtime.power_grid_match->fleet().ship_by_handle(handle)->energy_milli, energy);
    EXPECT_EQ(runtime.plasma_weapon_world->pool.live_count(), 1u);
    // The launch uses up a number of the attacker's shot sequence, so the next shot cannot repeat
    // it.
    EXPECT_EQ(runtime.plasma_weapon_world->player(attacker)->next_shot_sequence,
              event->shot_sequence + 1);
    // The pool's body 257 is placed and switched on.
    bool placed = false;
    bool switched_on = false;
    // The flags only ever turn on, so a later call cannot hide an earlier one. The order of
    // placing and switching on is not checked.
    for (const auto& call : physics.calls()) {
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
    // The first bolt is still alive in slot 0, so the second gets 1.
    EXPECT_EQ(hangar->projectile_id, 1);
}

TEST(LiveCombatRuntime, AFullPoolRefusesAndTheLastFreeSlotIsTaken) {
    DravRuntime runtime = live_runtime();
    RecordingPhysicsWorld physics;
    const auto target = LiveCombatPlasmaTarget::hangar_of(1);
    // Fills slots 0 to 97. No update runs between launches, so no bolt moves or expires and the
    // slot numbers stay predictable.
    for (int i = 0; i < 98; ++i)
        ASSERT_TRUE(runtime.launch_power_grid_live_combat_plasma(physics, PlayerId{0}, target));
    // Slot 40 freed: the 99th bolt goes there, the 100th to slot 99.
    runtime.plasma_weapon_world->pool.retire(*drav_simulation::PlasmaProjectileId::try_new(40));
    const auto ninety_ninth =
        runtime.launch_power_grid_live_combat_plasma(physics, PlayerId{0}, target);
    ASSERT_TRUE(ninety_ninth);
    // The lowest free slot is taken: first the retired 40, then 98, then 99. That makes 98 - 1 + 3
    // = 100 live bolts, and the next launch finds no room.
    EXPECT_EQ(ninety_ninth->projectile_id, 40);
    const auto last = runtime.launch_power_grid_live_combat_plasma(physics, PlayerId{0}, target);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->projectile_id, 98);
    const auto last_free =
        runtime.launch_power_grid_live_combat_plasma(physics, PlayerId{0}, target);
    ASSERT_TRUE(last_free);
    EXPECT_EQ(last_free->projectile_id, 99);
    const auto full = runtime.launch_power_grid_live_combat_plasma(physics, PlayerId{0}, target);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().kind, Kind::Launch);
    // The refusal carries the weapon world's own error kind as a plain byte, hence the cast.
    EXPECT_EQ(
        full.error().launch,
        static_cast<std::uint8_t>(drav_runtime::PlasmaWeaponWorldUpdateError::Kind::PoolExhausted));
}

TEST(LiveCombatRuntime, LaunchRefusals) {
    RecordingPhysicsWorld physics;
    struct Row {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture and may change only
        // the runtime they are handed.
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
        // Every row gets a fresh runtime because prepare damages it; otherwise the first row's
        // missing world would decide all the later ones.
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
    auto& ship = *runtime.physical_ship_world->ships[0];
    // Shield first, then armour. Both must end at exactly zero, not merely low enough to destroy
    // the ship.
    ship.vitality = {30.0f, 70.0f};
    const auto destroyed = runtime.debug_destroy_physical_ship(victim);
    ASSERT_TRUE(destroyed);
    // The result has two layers: an error if the request cannot be carried out, otherwise whether
    // a ship was destroyed. Both have to be checked.
    EXPECT_TRUE(*destroyed);
    EXPECT_FALSE(ship.active);
    EXPECT_TRUE(ship.native_dirty);
    EXPECT_EQ(ship.vitality.shield, 0.0f);
    EXPECT_EQ(ship.vitality.armor, 0.0f);
    // The ship is recorded twice, in the physical world and in the match's fleet, and both must
    // agree that it is gone.
    EXPECT_FALSE(runtime.power_grid_match->fleet()
                     .ship_by_handle(pg::ActorHandle{ship.fleet_handle})
                     ->active);
    // Inactive now: left alone.
    const auto again = runtime.debug_destroy_physical_ship(victim);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);

    // Active but without armour: left alone, nothing changes.
    auto& other = *runtime.physical_ship_world->ships[1];
    other.vitality = {40.0f, 0.0f};
    const auto fleet_before =
        runtime.power_grid_match->fleet().ship_by_handle(pg::ActorHandle{other.fleet_handle});
    // Asking twice is harmless here, because a request that destroys nothing changes nothing.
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
    // Infinity plus 50 is still infinity, so the sum of shield and armour is not finite although
    // the armour alone is.
    third.vitality = {std::numeric_limits<float>::infinity(), 50.0f};
    const auto infinite = runtime.debug_destroy_physical_ship(PlayerId{2});
    ASSERT_FALSE(infinite);
    EXPECT_EQ(infinite.error().kind, drav_runtime::PhysicalShipWorldUpdateErrorKind::Simulation);

    EXPECT_EQ(runtime.debug_destroy_physical_ship(PlayerId{6}).error().kind,
              drav_runtime::PhysicalShipWorldUpdateErrorKind::MissingPlayer);
    // A runtime without ships answers like one without that player, so callers have one kind to
    // handle for both.
    DravRuntime bare = DravRuntime::client_defaults();
    EXPECT_EQ(bare.debug_destroy_physical_ship(victim).error().kind,
              drav_runtime::PhysicalShipWorldUpdateErrorKind::MissingPlayer);
}

}  // namespace

}  // namespace live_combat_acceptance_test
