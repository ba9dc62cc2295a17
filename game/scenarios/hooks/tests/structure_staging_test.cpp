// Strategic structure staging: default and named targets, the supply path, the severed support,
// the destruction on request and the deployable staging's refusals.

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "drav_runtime/runtime.h"
#include "drav_scenario_hooks/structure_staging.h"
#include "power_grid/scenario.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

namespace structure_staging_test {

namespace {

namespace pg = drav_simulation::power_grid;
using drav_gameplay::PlayerId;
using drav_runtime::DravRuntime;
using drav_scenario_hooks::structure_staging::AcceptanceStagingError;
using drav_scenario_hooks::structure_staging::DamageWarningProfile;
using drav_scenario_hooks::structure_staging::DamageWarningStaging;
using drav_scenario_hooks::structure_staging::DamageWarningStagingVariant;
using drav_scenario_hooks::structure_staging::destroy_damage_warning_visual_acceptance;
using drav_scenario_hooks::structure_staging::stage_damage_warning_visual_acceptance;
using drav_scenario_hooks::structure_staging::stage_damage_warning_visual_target_acceptance;
using drav_scenario_hooks::structure_staging::stage_deployable_visual_acceptance;
using ErrorKind = drav_scenario_hooks::structure_staging::AcceptanceStagingErrorKind;
using Structure = pg::PowerGridStructureKind;
using pg::testing::s;

// The relay sockets an edge joins to `root`, read from the edge table.
std::vector<pg::SocketIndex> root_neighbours(const pg::PowerGridTopology& topology,
                                             pg::SocketIndex root) {
    // Keeps the order of the edge table and does not sort, so callers that want the lowest socket
    // must search for it.
    std::vector<pg::SocketIndex> out;
    for (const pg::PowerGridEdgeSpec& edge : topology.edges()) {
        std::optional<pg::SocketIndex> other;
        // Edges are stored with a from and a to but count in both directions here, so the root may
        // stand at either end. An edge that doesn't touch the root leaves other empty.
        if (edge.from == root) other = edge.to;
        if (edge.to == root) other = edge.from;
        // The socket's kind is tested, not what is built on it. Hangar roots and power core
        // sockets next to the root are dropped by this.
        if (other && topology.socket(*other).kind == pg::PowerGridSocketKind::Relay)
            out.push_back(*other);
    }
    return out;
}

// Goes from team to hangar to root instead of assuming a fixed index, because the hangar a team
// holds depends on the match.
pg::SocketIndex root_of(const DravRuntime& runtime, pg::Team team) {
    const pg::PowerGridMatch& match = *runtime.power_grid_match;
    return match.topology().hangar(match.hangar_of_team(team)).root;
}

// Swaps in a match over a hand-built topology (no defence branches required).
void use_topology(DravRuntime& runtime, const pg::testing::TopologyBuilder& builder) {
    // The rules are copied, so dropping the branch requirement affects the new match only and
    // leaves the runtime's own rules alone.
    pg::PowerGridRules rules = runtime.rules;
    rules.required_defence_branches = 0;
    auto match =
        pg::PowerGridMatch::create(builder.compile(rules), rules, pg::SideAssignment::Normal, 24);
    // ASSERT macros return without a value, which is why this helper is void and hands the match
    // over through the runtime.
    ASSERT_TRUE(match.has_value());
    runtime.power_grid_match = std::move(*match);
}

// Works out the expected socket from the topology on its own and compares the staging with it, for
// both values of swapped and for a player of each team.
TEST(StructureStaging, DefaultTargetIsTheLowestRelaySocketNextToTheTeamsRoot) {
    for (const std::uint8_t swapped : {0, 1}) {
        for (const std::uint8_t player : {0, 2}) {
            SCOPED_TRACE(testing::Message()
                         << "swapped " << int(swapped) << " player " << int(player));
            DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2, swapped);
            // Players 0 and 1 belong to team A and the next two to team B, so ids 0 and 2 cover
            // one player of each.
            const pg::Team team = player < 2 ? pg::Team::A : pg::Team::B;
            const auto neighbours =
                root_neighbours(runtime.power_grid_match->topology(), root_of(runtime, team));
            // Guards the dereference below: on an empty list min_element returns the end iterator.
            ASSERT_FALSE(neighbours.empty());
            const pg::SocketIndex lowest = *std::min_element(neighbours.begin(), neighbours.end());
            const auto staged = stage_damage_warning_visual_acceptance(
                runtime, PlayerId{player}, DamageWarningProfile::Healthy);
            ASSERT_TRUE(staged.has_value()) << to_debug_string(staged.error());
            // Comparing the whole record also pins the fields that have no check of their own.
            // Healthy gives equal expected and maximum health, 2500 for a relay.
            EXPECT_EQ(*staged, (DamageWarningStaging{DamageWarningStagingVariant::Staged, 0, 2500,
                                                     2500, lowest.value, Structure::Relay,
                                                     pg::team_number(team), true}));
            const pg::SocketState& state = runtime.power_grid_match->network().socket(lowest);
            EXPECT_EQ(state.owner, team);
            // Permille counts to 1000, so the tower is staged as fully built and doesn't have to
            // pass through construction.
            EXPECT_EQ(state.construction_permille, 1000);
            EXPECT_TRUE(state.powered);
        }
    }
}

// Uses a small hand-built graph, since the arena can't offer every kind of neighbour in a chosen
// edge order.
TEST(StructureStaging, DefaultTargetIgnoresEdgeOrderHangarRootsAndPowerCoreSockets) {
    // Root A's edges lead, in edge order, to root B, relay 5, relay 3 and power core 2 (the
    // lowest neighbour, but no relay socket).
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed" : "forward");
        // Sockets get their index from the order in which they are added, and the variable names
        // carry it. Adding one in between would shift the later ones and could change which relay
        // is lowest.
        pg::testing::TopologyBuilder b;
        const auto root_a = b.root(0, 0);
        const auto root_b = b.root(1000, 0);
        const auto core_2 = b.power_core(-100, 0);
        const auto relay_3 = b.relay(100, 0);
        const auto relay_4 = b.relay(900, 0);
        const auto relay_5 = b.relay(0, 100);
        const auto relay_6 = b.relay(1000, 100);
        if (reversed) {
            b.edge(root_a, core_2).edge(root_a, relay_3).edge(root_a, relay_5).edge(root_a, root_b);
        } else {
            // Relay 5 comes before relay 3 in this order, so taking the first relay edge would
            // give the wrong socket. Both lie 100 from the root, so distance can't settle it
            // either.
            b.edge(root_a, root_b).edge(root_a, relay_5).edge(root_a, relay_3).edge(root_a, core_2);
        }
        // Relays 4 and 6 share no edge with root A. They are relay sockets, yet must not become
        // candidates for team A.
        b.edge(relay_3, relay_4).edge(relay_4, root_b).edge(root_b, relay_6);
        b.hangar(pg::PhysicalSide::A, root_a).hangar(pg::PhysicalSide::B, root_b);
        DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
        // Must come before the staging, which reads its sockets from whichever match the runtime
        // holds.
        use_topology(runtime, b);
        const auto staged = stage_damage_warning_visual_acceptance(runtime, PlayerId{0},
                                                                   DamageWarningProfile::Critical);
        ASSERT_TRUE(staged.has_value()) << to_debug_string(staged.error());
        EXPECT_EQ(staged->socket, relay_3.value);
        EXPECT_EQ(staged->expected_health, 875u);
        EXPECT_EQ(runtime.power_grid_match->network().socket(relay_3).health, 875u);
        // The power core socket beside the root stays unbuilt, so passing it over left nothing
        // behind.
        EXPECT_EQ(runtime.power_grid_match->network().socket(core_2).construction_permille, 0);
    }
}

// Runs each profile and structure pair for both teams and checks the properties of the chosen
// socket instead of a fixed index, so the table does not depend on the arena's numbering.
TEST(StructureStaging, NamedTargetsOnTheArena) {
    struct Row {
        std::string_view name;
        DamageWarningProfile profile;
        Structure kind;
        std::uint32_t health;
        std::uint32_t maximum;
    };
    // Damaged profiles keep 35 percent, with the fraction dropped: a relay has 2500 * 0.35 = 875,
    // a power core 3750 * 0.35 = 1312.5, stored as 1312.
    const std::vector<Row> rows{
        {"healthy relay", DamageWarningProfile::Healthy, Structure::Relay, 2500, 2500},
        {"critical relay", DamageWarningProfile::Critical, Structure::Relay, 875, 2500},
        {"collapse power core", DamageWarningProfile::Collapse, Structure::PowerCore, 1312, 3750},
        {"healthy power core", DamageWarningProfile::Healthy, Structure::PowerCore, 3750, 3750},
    };
    for (const Row& row : rows) {
        for (const std::uint8_t team : {0, 1}) {
            SCOPED_TRACE(testing::Message() << row.name << " team " << int(team));
            // A new runtime for every row and team, because a staged tower keeps its socket and
            // would get in the way of the next staging.
            DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
            // Player 0 belongs to team A but also stages for team 1, so the named team decides the
            // owner and not the player's own.
            const auto staged = stage_damage_warning_visual_target_acceptance(
                runtime, PlayerId{0}, row.profile, team, row.kind);
            ASSERT_TRUE(staged.has_value()) << to_debug_string(staged.error());
            const pg::Team t = team == 0 ? pg::Team::A : pg::Team::B;
            const pg::PowerGridTopology& topology = runtime.power_grid_match->topology();
            const pg::SocketIndex root = root_of(runtime, t);
            const pg::SocketIndex target{staged->socket};
            EXPECT_EQ(staged->variant, DamageWarningStagingVariant::Staged);
            EXPECT_EQ(staged->expected_health, row.health);
            EXPECT_EQ(staged->maximum_health, row.maximum);
            EXPECT_EQ(staged->kind, row.kind);
            EXPECT_EQ(staged->team, team);
            EXPECT_TRUE(staged->powered);
            // A named target is never next to the root, unlike the default one. That leaves room
            // for a support in between, which Disconnected can take away.
            EXPECT_FALSE(topology.adjacent(target, root));
            EXPECT_EQ(topology.socket(target).kind, row.kind == Structure::Relay
                                                        ? pg::PowerGridSocketKind::Relay
                                                        : pg::PowerGridSocketKind::PowerCore);
            // The support is reported for these profiles too, although nothing is severed: the
            // variant tells whether it was, not this field.
            EXPECT_TRUE(topology.adjacent(pg::SocketIndex{staged->severed_support_socket}, root));
            const pg::SocketState& state = runtime.power_grid_match->network().socket(target);
            EXPECT_EQ(state.health, row.health);
            EXPECT_TRUE(state.powered);
            // A staged tower has no relay shield, so its health alone describes its condition.
            EXPECT_EQ(state.relay_shield_health, 0u);
        }
    }
}

// Cuts the power by removing the socket beside the root and leaves the target itself untouched, so
// health and power are checked apart.
TEST(StructureStaging, DisconnectedSeversTheSupportNextToTheRoot) {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    const auto staged = stage_damage_warning_visual_target_acceptance(
        runtime, PlayerId{0}, DamageWarningProfile::Disconnected, 0, Structure::Relay);
    ASSERT_TRUE(staged.has_value()) << to_debug_string(staged.error());
    EXPECT_EQ(staged->variant, DamageWarningStagingVariant::Severed);
    // Full relay health with powered false: this profile differs from Healthy in the supply and
    // not in damage.
    EXPECT_EQ(staged->expected_health, 2500u);
    EXPECT_FALSE(staged->powered);
    const pg::PowerGridNetwork& network = runtime.power_grid_match->network();
    const pg::SocketState& support =
        network.socket(pg::SocketIndex{staged->severed_support_socket});
    EXPECT_FALSE(support.owner.has_value());
    EXPECT_FALSE(support.structure.has_value());
    // The same 90 ticks that a destroyed tower leaves behind, so the support's socket can't be
    // treated as merely unbuilt.
    EXPECT_EQ(support.cooldown_ticks, 90u);
    const pg::SocketState& target = network.socket(pg::SocketIndex{staged->socket});
    EXPECT_EQ(target.health, 2500u);
    // Read from the network and not just from the record: the power state has to be worked out
    // again after the support is gone.
    EXPECT_FALSE(target.powered);
    EXPECT_EQ(target.owner, pg::Team::A);
}

// Pins three rules at once: distance counts in edges, a socket next to the root is never taken,
// and the nearest of the rest wins.
TEST(StructureStaging, NamedPowerCoreIsTheNearestOneAtLeastTwoEdgesOut) {
    // Root A - core 1 (adjacent, never taken) - relay 2 - core 3 (two edges via 1) and
    // relay 4 - relay 5 - core 6 (three edges).
    pg::testing::TopologyBuilder b;
    const auto root_a = b.root(0, 0);
    const auto core_1 = b.power_core(100, 0);
    const auto core_3 = b.power_core(200, 0);
    const auto relay_4 = b.relay(0, 100);
    const auto relay_5 = b.relay(0, 200);
    const auto core_6 = b.power_core(0, 300);
    const auto root_b = b.root(1000, 0);
    // The longer chain is added first and puts core_6 three edges from root A. A search that
    // followed edge order instead of distance would end up there.
    b.edge(root_a, relay_4).edge(relay_4, relay_5).edge(relay_5, core_6);
    // The shorter chain puts core_1 one edge out and core_3 two. Core_1 is of the right kind but
    // too close, so core_3 is the answer.
    b.edge(root_a, core_1).edge(core_1, core_3).edge(core_3, root_b);
    b.edge(core_6, root_b);
    b.hangar(pg::PhysicalSide::A, root_a).hangar(pg::PhysicalSide::B, root_b);
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    use_topology(runtime, b);
    const auto staged = stage_damage_warning_visual_target_acceptance(
        runtime, PlayerId{0}, DamageWarningProfile::Critical, 0, Structure::PowerCore);
    ASSERT_TRUE(staged.has_value()) << to_debug_string(staged.error());
    EXPECT_EQ(staged->socket, core_3.value);
    // Core_1 is still used, as the link between root and target, even though it was refused as a
    // target.
    EXPECT_EQ(staged->severed_support_socket, core_1.value);
    // The path's socket before the target holds a relay of the team.
    EXPECT_EQ(runtime.power_grid_match->network().socket(core_1).structure, Structure::Relay);
    // Critical on a power core gives 1312, the same share of 3750 that Collapse leaves in the
    // arena table.
    EXPECT_EQ(runtime.power_grid_match->network().socket(core_3).health, 1312u);
}

// One runtime serves all these cases because a refusal leaves it usable. The order matters: the
// successful staging comes after the plain refusals, and the match is removed last.
TEST(StructureStaging, RefusalsBeforeAnythingIsBuilt) {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    // The auto parameter lets one helper take the results of both the tower and the deployable
    // staging. It reads error() unchecked, so it is only for calls that must fail.
    const auto error = [](auto result) { return result.error(); };
    EXPECT_EQ(error(stage_damage_warning_visual_acceptance(runtime, PlayerId{0},
                                                           DamageWarningProfile::Disconnected)),
              AcceptanceStagingError::of(ErrorKind::NoCandidate));
    // Team 2 names nothing: the default staging answers, Disconnected included.
    EXPECT_EQ(error(stage_damage_warning_visual_target_acceptance(
                  runtime, PlayerId{0}, DamageWarningProfile::Disconnected, 2, Structure::Relay)),
              AcceptanceStagingError::of(ErrorKind::NoCandidate));
    // The profile is a valid one here, so the unknown player is the only reason left to refuse.
    EXPECT_EQ(error(stage_damage_warning_visual_acceptance(runtime, PlayerId{5},
                                                           DamageWarningProfile::Healthy)),
              AcceptanceStagingError::of(ErrorKind::PlayerMissing));
    // A named team doesn't replace the player check: the id must exist even when the team is given
    // separately.
    EXPECT_EQ(error(stage_damage_warning_visual_target_acceptance(
                  runtime, PlayerId{30}, DamageWarningProfile::Healthy, 0, Structure::Relay)),
              AcceptanceStagingError::of(ErrorKind::PlayerMissing));
    // A second staging on the occupied default socket is the network's refusal.
    ASSERT_TRUE(stage_damage_warning_visual_acceptance(runtime, PlayerId{0},
                                                       DamageWarningProfile::Healthy));
    // The error wraps the network's own reason through from(), whereas the staging's own refusals
    // are made with of(). Comparing the two forms would fail even for the same cause.
    EXPECT_EQ(error(stage_damage_warning_visual_acceptance(runtime, PlayerId{0},
                                                           DamageWarningProfile::Healthy)),
              AcceptanceStagingError::from(pg::NetworkMutationError::SocketOccupied));
    // From here on every call must stop at the missing match. Cases that need one have to stand
    // above this line.
    runtime.power_grid_match.reset();
    EXPECT_EQ(error(stage_damage_warning_visual_acceptance(runtime, PlayerId{0},
                                                           DamageWarningProfile::Healthy)),
              AcceptanceStagingError::of(ErrorKind::MatchMissing));
    EXPECT_EQ(error(stage_deployable_visual_acceptance(runtime, PlayerId{0})),
              AcceptanceStagingError::of(ErrorKind::MatchMissing));
}

// Changes one field of the staged socket per row and expects destroy to refuse. The unchanged row
// is the control that shows the refusals come from the change.
TEST(StructureStaging, DestroyNeedsTheStructureAsItWasStaged) {
    struct Row {
        std::string_view name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(pg::SocketState&);
        bool accepted;
    };
    // Health is tested both above and below the staged value, so it must match exactly and not
    // merely stay under a limit. The 400 permille row keeps its health but is no longer a finished
    // tower.
    const std::vector<Row> rows{
        {"unchanged", [](pg::SocketState&) {}, true},
        {"repaired", [](pg::SocketState& s) { s.health = 2500; }, false},
        {"damaged further", [](pg::SocketState& s) { s.health = 500; }, false},
        {"rebuilt as a power core", [](pg::SocketState& s) { s.structure = Structure::PowerCore; },
         false},
        {"under construction", [](pg::SocketState& s) { s.construction_permille = 400; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
        const auto staged = stage_damage_warning_visual_acceptance(runtime, PlayerId{0},
                                                                   DamageWarningProfile::Collapse);
        ASSERT_TRUE(staged.has_value());
        const pg::SocketIndex socket{staged->socket};
        // Edits the state directly, while the staged record keeps its old values. The gap between
        // the two is what destroy has to notice.
        row.change(runtime.power_grid_match->network_mut().socket_mut(socket));
        const auto destroyed = destroy_damage_warning_visual_acceptance(runtime, *staged);
        EXPECT_EQ(destroyed.has_value(), row.accepted);
        if (row.accepted) {
            const pg::SocketState& state = runtime.power_grid_match->network().socket(socket);
            // Health goes to zero together with the structure, so the emptied socket can't match
            // the record again.
            EXPECT_EQ(state.health, 0u);
            EXPECT_EQ(state.cooldown_ticks, 90u);
            EXPECT_FALSE(state.structure.has_value());
            // The socket is empty now: a second destroy finds nothing as staged.
            EXPECT_EQ(destroy_damage_warning_visual_acceptance(runtime, *staged).error(),
                      AcceptanceStagingError::of(ErrorKind::StateMismatch));
        } else {
            // Every changed field gives the same error, so a caller learns that the tower differs
            // but not in what way.
            EXPECT_EQ(destroyed.error(), AcceptanceStagingError::of(ErrorKind::StateMismatch));
        }
    }
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    DamageWarningStaging beyond;
    // The runtime does have a match, yet an index beyond the topology is answered with
    // MatchMissing, not StateMismatch. The index is checked before the socket is read.
    beyond.socket = 60000;
    EXPECT_EQ(destroy_damage_warning_visual_acceptance(runtime, beyond).error(),
              AcceptanceStagingError::of(ErrorKind::MatchMissing));
}

// Takes away one precondition at a time, then meets them all. Each case has its own runtime, since
// a refusal can come after the relay was staged and a second try would then find the socket
// occupied.
TEST(StructureStaging, DeployableStagingNeedsAnActiveShipAndItsWorlds) {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    // No physical world yet: the relay is staged, then the ship is missing.
    EXPECT_EQ(stage_deployable_visual_acceptance(runtime, PlayerId{0}).error(),
              AcceptanceStagingError::of(ErrorKind::ShipMissing));

    DravRuntime inactive = drav_runtime_test::server_runtime("rift-crucible", 2);
    drav_runtime_test::stage_ship_records(inactive);
    // The ship record exists but is out of play, which gives a different error from a ship that
    // isn't there at all.
    inactive.physical_ship_world->ships[0]->active = false;
    EXPECT_EQ(stage_deployable_visual_acceptance(inactive, PlayerId{0}).error(),
              AcceptanceStagingError::of(ErrorKind::ShipInactive));

    DravRuntime no_control = drav_runtime_test::server_runtime("rift-crucible", 2);
    drav_runtime_test::stage_ship_records(no_control);
    // The ship is made active first, so that the missing control world is what stops the staging
    // and not the ship.
    no_control.physical_ship_world->ships[0]->active = true;
    no_control.deployable_control_world.reset();
    EXPECT_EQ(stage_deployable_visual_acceptance(no_control, PlayerId{0}).error(),
              AcceptanceStagingError::of(ErrorKind::WorldMissing));

    // With the ship in play and its worlds: the healthy default relay and a proposal for it.
    DravRuntime ready = drav_runtime_test::server_runtime("rift-crucible", 2);
    drav_runtime_test::stage_ship_records(ready);
    ready.physical_ship_world->ships[0]->active = true;
    const auto staged = stage_deployable_visual_acceptance(ready, PlayerId{0});
    ASSERT_TRUE(staged.has_value()) << to_debug_string(staged.error());
    EXPECT_EQ(staged->player, 0);
    EXPECT_EQ(staged->relay.variant, DamageWarningStagingVariant::Staged);
    // Equal expected and maximum health is what identifies the Healthy profile here, without tying
    // the test to the number 2500.
    EXPECT_EQ(staged->relay.expected_health, staged->relay.maximum_health);
    EXPECT_TRUE(staged->relay.powered);
    // Compares the network with the record, so the relay is known to be really standing when the
    // deployable is proposed for it.
    EXPECT_EQ(
        ready.power_grid_match->network().socket(pg::SocketIndex{staged->relay.socket}).health,
        staged->relay.expected_health);
}

TEST(StructureStaging, ErrorsReadInTheirDebugForm) {
    // An error passed on from the network shows its source around the reason, so a log line tells
    // it apart from a refusal by the staging itself.
    EXPECT_EQ(
        to_debug_string(AcceptanceStagingError::from(pg::NetworkMutationError::SocketOccupied)),
        "Network(SocketOccupied)");
    // One of the staging's own kinds prints as its bare name, with nothing wrapped around it.
    EXPECT_EQ(to_debug_string(AcceptanceStagingError::of(ErrorKind::PlacementUnavailable)),
              "PlacementUnavailable");
}

}  // namespace

}  // namespace structure_staging_test
