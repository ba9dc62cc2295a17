// The live-combat plan and the builders' staging point on small hand-built topologies and on
// rift-crucible, and the plan's sockets driven with the runtime's commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <variant>
#include <vector>

#include "drav_runtime/live_combat_commands.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/runtime.h"
#include "drav_scenario_hooks/live_combat_plan.h"
#include "power_grid/scenario.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

namespace live_combat_plan_test {

namespace {

namespace pg = drav_simulation::power_grid;
using drav_scenario_hooks::live_combat::LiveCombatPlanRefusal;
using drav_scenario_hooks::live_combat::LiveCombatRosterSlot;
using pg::testing::s;
using Kind = LiveCombatPlanRefusal::Kind;
namespace live = drav_scenario_hooks::live_combat;

// The topologies in these tests add team A's hangar first and team B's second, so index 1 is the
// hangar whose root is socket 13.
constexpr std::uint8_t kHangarB = 1;

// Root B (13) has relay neighbours 12 and 7, in that edge order; 7 also touches root A (0),
// the frontier socket 12 and relay 9.
pg::PowerGridTopology frontier_topology(bool support = true) {
    // With `support` false, relay 7 keeps a single edge, the one to root B. Both frontier sockets
    // are still there, but 7 has no other neighbour to offer, which gives the refusal test its
    // plan without a support socket.
    pg::testing::TopologyBuilder b;
    std::array<pg::SocketIndex, 14> sk{};
    sk[0] = b.root(0, 0);
    for (std::uint16_t i = 1; i <= 12; ++i)
        sk[i] = b.relay(100 * i, 50);
    sk[13] = b.root(1400, 0);
    b.edge(sk[0], sk[1]).edge(sk[0], sk[2]).edge(sk[1], sk[3]);
    // Chains 3-4-5-6-8-9-10-11-12. Index 6 links to 8 so that 7 stays out of the chain and gets
    // its edges below, under the control of `support`.
    for (const std::uint16_t i : {3, 4, 5, 6, 8, 9, 10, 11})
        b.edge(sk[i], sk[i == 6 ? 8 : i + 1]);
    b.edge(sk[12], sk[13]).edge(sk[13], sk[7]);
    // The usable neighbour is added last: 0 is a root and 12 is already a frontier socket, so a
    // search that took the first neighbour it met would answer wrongly.
    if (support) b.edge(sk[7], sk[0]).edge(sk[7], sk[12]).edge(sk[7], sk[9]);
    b.hangar(pg::PhysicalSide::A, sk[0], {{0, -100, pg::CardinalFacing::NegativeZ}});
    b.hangar(pg::PhysicalSide::B, sk[13], {{1400, -100, pg::CardinalFacing::NegativeZ}});
    return b.compile(pg::PowerGridRules::defaults());
}

// n = 4 per team: team A in slots 0 to 3, team B in 4 to 7, all active.
std::vector<LiveCombatRosterSlot> roster() {
    std::vector<LiveCombatRosterSlot> slots(8);
    // The third flag marks team B: false for slots 0 to 3, true for 4 to 7. Tests then switch off
    // single slots to leave a team short.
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
    // Ascending, although the edge to 12 was added before the edge to 7. The first of the sorted
    // list becomes `frontier_socket`, and the support socket is looked for among the neighbours of
    // that one.
    EXPECT_EQ(plan->frontier_sockets, (std::vector<pg::SocketIndex>{s(7), s(12)}));
    EXPECT_EQ(plan->frontier_socket, s(7));
    EXPECT_EQ(plan->support_socket, s(9));  // root A, root B and frontier 12 passed over
    EXPECT_EQ(plan->attacker, drav_gameplay::PlayerId{1});
    EXPECT_EQ(plan->defenders, (std::vector<drav_gameplay::PlayerId>{{4}, {6}, {7}}));
    EXPECT_EQ(plan->hangar, kHangarB);
}

// Each row changes one input of a call that otherwise yields a plan, so the refusal can be put
// down to that input. Whole refusals are compared, which also checks the slot number an EmptySlot
// carries.
TEST(LiveCombatPlan, RefusesEachMissingPiece) {
    const pg::PowerGridTopology topology = frontier_topology();
    const pg::PowerGridTopology no_support = frontier_topology(false);
    struct Case {
        // A pointer, since several rows share one topology; both topologies are declared before
        // the table and outlive it.
        const pg::PowerGridTopology* topology;
        std::uint8_t requirement;
        std::vector<LiveCombatRosterSlot> slots;
        LiveCombatPlanRefusal expected;
    };
    auto empty_slot = roster();
    empty_slot[6].occupied = false;
    auto few_defenders = roster();
    // Leaves players 6 and 7. Two defenders are too few for two frontier sockets, because the
    // support socket needs a builder of its own; the frontier test passes with three.
    few_defenders[4].active = false;
    few_defenders[5].active = false;
    auto no_attacker = roster();
    // Team B is left whole, so the refusal can only be about the attacker.
    for (std::size_t i = 0; i < 4; ++i)
        no_attacker[i].active = false;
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
    pg::testing::TopologyBuilder b = pg::testing::lane_builder();
    // The lane supplies sockets 0 to 9, so the relay added here is socket 10 and 11 is the first
    // index out of range.
    b.socket(pg::PowerGridSocketKind::Relay, 500, 500, box);
    return b.compile(pg::PowerGridRules::defaults());
}

// The staged point lies `reach - 1` units from the socket, but at least 1: reach 90 gives 500 - 89
// = 411, reach 3 gives 498, and reaches 2 and 0 both give 499. Candidates are tried in the order
// -x, +x, -z, and one inside the box or on its edge is passed over.
TEST(LiveCombatStaging, OneUnitInsideTheReachAvoidingTheKeepOutBox) {
    const pg::SocketIndex socket = s(10);
    struct Case {
        std::optional<pg::PowerGridDeploymentExclusion> box;
        std::uint32_t reach;
        std::array<std::int32_t, 2> expected;
    };
    // Box numbers are thousandths of a position unit, an offset from the socket and then half
    // sizes. In the first boxed row the centre is 500 - 44.5 = 455.5 and the half width 44.5, so x
    // runs from 411 to 500: 411 is just covered and 589 is free.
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
    const auto covered = live::staging_position(
        boxed(pg::PowerGridDeploymentExclusion{0, 0, 89000, 89000}), socket, 90);
    ASSERT_FALSE(covered);
    EXPECT_EQ(covered.error().kind, Kind::StagingBlocked);
    const auto beyond = live::staging_position(boxed(std::nullopt), s(11), 90);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error(), (LiveCombatPlanRefusal{Kind::SocketOutOfRange, 11}));
    // 0x80000000 is 2^31, one more than a signed 32-bit integer can hold. It is refused rather
    // than turned into a negative distance.
    const auto negative = live::staging_position(boxed(std::nullopt), socket, 0x80000000U);
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error().kind, Kind::NegativeReach);
}

}  // namespace

namespace {

using drav_gameplay::PlayerId;
using drav_runtime::DravRuntime;
using drav_runtime::LiveCombatAction;
using CommandKind = drav_runtime::LiveCombatRefusal::Kind;

// Checks the distance and not fixed coordinates, since a keep-out box may push a point to another
// side of its socket. Whatever the side, the point must be 89 units away, one less than a reach of
// 90.
TEST(LiveCombatRuntimePlan, StagingUsesTheRulesReach) {
    drav_runtime::DravRuntime none = drav_runtime::DravRuntime::client_defaults();
    EXPECT_EQ(live::power_grid_live_combat_plan(none).error().kind, Kind::MissingMatch);

    drav_runtime::DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    const pg::PowerGridTopology& topology = runtime.power_grid_match->topology();
    for (std::uint16_t i = 0; i < topology.socket_count(); ++i) {
        const auto at = live::power_grid_live_combat_staging_position(runtime, s(i));
        const auto& socket = topology.socket(s(i));
        if (!at) {
            // A blocked socket is an acceptable answer on a real map, but no other refusal is, as
            // each index walked here exists and the match is present.
            EXPECT_EQ(at.error().kind, Kind::StagingBlocked);
            continue;
        }
        const std::int64_t dx = std::int64_t{(*at)[0]} - socket.x;
        const std::int64_t dz = std::int64_t{(*at)[1]} - socket.z;
        EXPECT_EQ(dx * dx + dz * dz, 89 * 89) << i;
    }
}

// A 3-vs-3 server runtime on rift-crucible with every ship standing active at its pad.
DravRuntime live_runtime() {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 3);
    drav_runtime_test::stage_ship_records(runtime);
    // The plan picks its attacker and defenders among active players, so ships left inactive would
    // give no plan. Null entries are passed over.
    for (auto& ship : runtime.physical_ship_world->ships)
        if (ship) ship->active = true;
    return runtime;
}

// Team B's hangar root and its relay neighbours, found by walking every edge of the topology.
std::vector<pg::SocketIndex> root_relays(const pg::PowerGridMatch& match) {
    const pg::PowerGridTopology& topology = match.topology();
    const pg::SocketIndex root = topology.hangar(match.hangar_of_team(drav_gameplay::Team::B)).root;
    std::vector<pg::SocketIndex> found;
    for (std::uint32_t e = 0; e < topology.edge_count(); ++e) {
        const auto& edge = topology.edge(pg::EdgeIndex{static_cast<std::uint16_t>(e)});
        // An edge that does not touch the root yields the root itself as a marker, and the check
        // below drops it along with neighbours that are not relays.
        const pg::SocketIndex other =
            edge.from == root ? edge.to : (edge.to == root ? edge.from : root);
        if (other != root && topology.socket(other).kind == pg::PowerGridSocketKind::Relay)
            found.push_back(other);
    }
    // The plan lists its frontier sockets in ascending order, while the walk finds them in edge
    // order.
    std::sort(found.begin(), found.end());
    return found;
}

TEST(LiveCombatRuntimePlan, ThePlanOnRiftCrucibleTargetsTeamBsRootRelays) {
    DravRuntime runtime = live_runtime();
    const auto plan = live::power_grid_live_combat_plan(runtime);
    ASSERT_TRUE(plan);
    const auto relays = root_relays(*runtime.power_grid_match);
    ASSERT_EQ(relays.size(), 2u) << "rift-crucible's team B root has two relay neighbours";
    EXPECT_EQ(plan->frontier_sockets, relays);
    EXPECT_EQ(plan->frontier_socket, relays.front());
    EXPECT_EQ(plan->attacker, PlayerId{0});
    EXPECT_EQ(plan->defenders, (std::vector<PlayerId>{{3}, {4}, {5}}));
    EXPECT_EQ(plan->hangar, 1);
}

TEST(LiveCombatRuntimePlan, CommandsGoInThePlayersNameWithTheNextSequence) {
    DravRuntime runtime = live_runtime();
    pg::PowerGridMatch& match = *runtime.power_grid_match;
    // The checks below count from this value, so they hold whatever number the match has reached
    // during its setup.
    const std::uint64_t last = match.last_command_sequence();
    const PlayerId builder{3};
    const auto handle = runtime.player_control_world->slot(builder)->fleet_handle;
    const auto plan = live::power_grid_live_combat_plan(runtime);
    ASSERT_TRUE(plan);
    const auto at = live::power_grid_live_combat_staging_position(runtime, plan->frontier_socket);
    ASSERT_TRUE(at);

    // The ship goes to the staging point before it begins the relay, the same order the run's
    // Build stage uses.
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
    // The socket belongs to the builder's team as soon as construction starts, not when it is
    // finished.
    EXPECT_EQ(match.network().socket(plan->frontier_socket).owner, drav_gameplay::Team::B);

    // A second relay on the same socket is the match's own rejection, carried: its number was
    // the right one, so the refusal is about the socket.
    const auto again = runtime.apply_power_grid_live_combat_action(
        builder, LiveCombatAction::begin_relay(plan->frontier_socket));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, CommandKind::Rejected);
    EXPECT_NE(again.error().rejection.kind, pg::MatchCommandRejectionKind::OutOfOrder);
    EXPECT_EQ(match.network().socket(plan->frontier_socket).owner, drav_gameplay::Team::B);

    // Three players a side take ids 0 to 5, so 6 is the first id without a slot.
    EXPECT_EQ(
        runtime.apply_power_grid_live_combat_action(PlayerId{6}, LiveCombatAction::move_ship(0, 0))
            .error()
            .kind,
        CommandKind::MissingSlot);
    // The builder's id was good in the other runtime; here there is no control world to look it up
    // in, and the refusal says so instead of reporting a missing slot.
    DravRuntime bare = DravRuntime::client_defaults();
    EXPECT_EQ(bare.apply_power_grid_live_combat_action(builder, LiveCombatAction::move_ship(0, 0))
                  .error()
                  .kind,
              CommandKind::MissingControlWorld);
}

}  // namespace

}  // namespace live_combat_plan_test
