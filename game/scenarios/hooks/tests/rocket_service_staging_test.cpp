// The rocket visual run's service staging over a staged match: the relay beside the player's
// hangar, the ship's service point and the refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "drav_scenario_hooks/rocket_service_staging.h"
#include "guided_fixture.h"
#include "power_grid/scenario.h"

namespace rocket_service_staging_test {

namespace {

namespace pg = drav_simulation::power_grid;
using drav_gameplay::PlayerId;
using drav_runtime_test::GuidedFixture;
using drav_scenario_hooks::rocket_visual::RocketServiceAcceptanceErrorKind;
using drav_scenario_hooks::rocket_visual::stage_rocket_service_acceptance;

// The player's slot driven by its own control frames, as the hosting player's is.
void drive(GuidedFixture& f, std::uint8_t player) {
    // Stream, tick and player are set and the rest of the frame keeps its defaults. An ASSERT
    // inside a helper returns from the helper alone, so a refused frame marks the test failed
    // while the caller runs on.
    drav_runtime::PlayerControlInput input;
    input.input_stream = 1;
    input.input_tick = 1;
    input.player = PlayerId{player};
    ASSERT_TRUE(f.runtime.apply_player_control(input));
}

// The sockets an edge joins to `root` that are no hangar root.
std::vector<pg::SocketIndex> non_root_neighbours(const pg::PowerGridTopology& topology,
                                                 pg::SocketIndex root) {
    // An edge may name the root at either end, so both ends are tested. The result follows the
    // order of the edges, and the caller takes the minimum instead of the first entry.
    std::vector<pg::SocketIndex> out;
    for (const pg::PowerGridEdgeSpec& edge : topology.edges()) {
        std::optional<pg::SocketIndex> other;
        if (edge.from == root) other = edge.to;
        if (edge.to == root) other = edge.from;
        // `other` stays empty for an edge that does not touch `root`; such an edge is skipped here
        // together with those leading to a hangar root.
        if (other && topology.socket(*other).kind != pg::PowerGridSocketKind::HangarRoot)
            out.push_back(*other);
    }
    return out;
}

// The test works out the expected socket from the topology on its own and then compares socket,
// ship position and network state with what the staging did.
TEST(RocketService, CommissionsTheLowestNeighbourOfTheHangarRootAndStandsTheShip45UnitsTowardIt) {
    for (const std::uint8_t player : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "player " << int(player));
        GuidedFixture f;
        drive(f, player);
        const pg::PowerGridMatch& match = f.match();
        // Players 0 and 1 map to team A and the others to team B, so the loop over 0 and 2 stages
        // once from each hangar.
        const pg::Team team = player < 2 ? pg::Team::A : pg::Team::B;
        const pg::SocketIndex root = match.topology().hangar(match.hangar_of_team(team)).root;
        const auto neighbours = non_root_neighbours(match.topology(), root);
        ASSERT_FALSE(neighbours.empty());
        const pg::SocketIndex lowest = *std::min_element(neighbours.begin(), neighbours.end());

        const auto staged = stage_rocket_service_acceptance(f.runtime, PlayerId{player}, 137.5f);
        ASSERT_TRUE(staged) << drav_scenario_hooks::rocket_visual::debug_text(staged.error());
        EXPECT_EQ(staged->socket, lowest.value);
        EXPECT_FALSE(staged->reused_tower);
        const auto& c = match.topology().socket(lowest);
        const auto& r = match.topology().socket(root);
        // The height is the caller's argument, handed through unchanged; the 45 units are measured
        // in the x-z plane alone.
        EXPECT_EQ(staged->position[1], 137.5f);
        const double sx = staged->position[0] - c.x;
        const double sz = staged->position[2] - c.z;
        EXPECT_NEAR(std::hypot(sx, sz), 45.0, 1e-3);
        // On the segment from the socket toward the root.
        const double rx = r.x - c.x;
        const double rz = r.z - c.z;
        // The cross product divided by the segment's length is the distance from its line, so this
        // allows 0.01 units sideways. It would also hold behind the socket, which is why the dot
        // product below must be positive.
        EXPECT_NEAR(sx * rz - sz * rx, 0.0, 1e-2 * std::hypot(rx, rz));
        EXPECT_GT(sx * rx + sz * rz, 0.0);

        const pg::SocketState& state = match.network().socket(lowest);
        EXPECT_EQ(state.owner, team);
        EXPECT_EQ(state.structure, pg::PowerGridStructureKind::Relay);
        EXPECT_EQ(state.construction_permille, 1000);
        EXPECT_TRUE(state.powered);
        const auto fleet = f.fleet(player);
        // The fleet holds whole units, rounded by floor(v + 0.5): 12.5 becomes 13 and -12.5
        // becomes -12. A plain cast would cut toward zero and miss on negative coordinates.
        EXPECT_EQ(fleet.position.x,
                  static_cast<std::int32_t>(std::floor(staged->position[0] + 0.5f)));
        EXPECT_EQ(fleet.position.z,
                  static_cast<std::int32_t>(std::floor(staged->position[2] + 0.5f)));
    }
}

TEST(RocketService, TheCandidateIgnoresEdgeOrderAndHangarRoots) {
    // Root A's edges lead to root B, relay 5, relay 3 and power core 2, in one order or the
    // other; core 2 is the lowest socket that is no hangar root.
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed" : "forward");
        // The numbers in the names follow the order of creation, with the two roots first. Adding
        // a socket in between would shift them.
        pg::testing::TopologyBuilder b;
        const auto root_a = b.root(0, 0);
        const auto root_b = b.root(1000, 0);
        const auto core_2 = b.power_core(-100, 0);
        const auto relay_3 = b.relay(100, 0);
        const auto relay_4 = b.relay(900, 0);
        const auto relay_5 = b.relay(0, 100);
        if (reversed) {
            b.edge(root_a, core_2).edge(root_a, relay_3).edge(root_a, relay_5).edge(root_a, root_b);
        } else {
            b.edge(root_a, root_b).edge(root_a, relay_5).edge(root_a, relay_3).edge(root_a, core_2);
        }
        // This second way between the roots does not touch root A, so relay 4 must not count as a
        // candidate.
        b.edge(relay_3, relay_4).edge(relay_4, root_b);
        b.hangar(pg::PhysicalSide::A, root_a).hangar(pg::PhysicalSide::B, root_b);
        GuidedFixture f;
        drive(f, 0);
        pg::PowerGridRules rules = f.runtime.rules;
        // The same rules go to the compile and to the match, so the change has to come before
        // both.
        rules.required_defence_branches = 0;
        auto match =
            pg::PowerGridMatch::create(b.compile(rules), rules, pg::SideAssignment::Normal, 24);
        ASSERT_TRUE(match.has_value());
        // The match is swapped after the control frame was applied. The player is therefore known
        // to the runtime, and the refusal comes from the fleet and not from a missing player.
        f.runtime.power_grid_match = std::move(*match);
        // The new match has no fleet ship for the player: the relay stands, the ship is refused.
        const auto staged = stage_rocket_service_acceptance(f.runtime, PlayerId{0}, 10.0f);
        ASSERT_FALSE(staged);
        EXPECT_EQ(drav_scenario_hooks::rocket_visual::debug_text(staged.error()),
                  "Fleet(ActorMissing)");
        // A refused ship does not undo the relay: the socket is commissioned before the ship is
        // moved, and it stays complete.
        const pg::SocketState& state = f.match().network().socket(core_2);
        EXPECT_EQ(state.structure, pg::PowerGridStructureKind::Relay);
        EXPECT_EQ(state.construction_permille, 1000);
        EXPECT_FALSE(f.match().network().socket(relay_3).structure.has_value());
    }
}

// Each block builds a fresh fixture and spoils one condition, so the error kind can be traced to
// that condition.
TEST(RocketService, Refusals) {
    {
        GuidedFixture f;
        drive(f, 0);
        // Player and match are in order here, which leaves the height as the one thing to refuse.
        const auto nan = stage_rocket_service_acceptance(f.runtime, PlayerId{0}, std::nanf(""));
        ASSERT_FALSE(nan);
        EXPECT_EQ(nan.error().kind, RocketServiceAcceptanceErrorKind::InvalidPosition);
    }
    {
        GuidedFixture f;  // no control frame of its own yet
        const auto bot = stage_rocket_service_acceptance(f.runtime, PlayerId{0}, 10.0f);
        ASSERT_FALSE(bot);
        EXPECT_EQ(bot.error().kind, RocketServiceAcceptanceErrorKind::MissingPlayer);
    }
    {
        GuidedFixture f;
        drive(f, 0);
        // The slot is driven first; without that the missing player could be reported in place of
        // the missing match.
        f.runtime.power_grid_match.reset();
        const auto no_match = stage_rocket_service_acceptance(f.runtime, PlayerId{0}, 10.0f);
        ASSERT_FALSE(no_match);
        EXPECT_EQ(no_match.error().kind, RocketServiceAcceptanceErrorKind::MissingMatch);
    }
    {
        GuidedFixture f;
        drive(f, 0);
        ASSERT_TRUE(stage_rocket_service_acceptance(f.runtime, PlayerId{0}, 10.0f));
        // The relay stands now: a second commission is the network's refusal.
        const auto again = stage_rocket_service_acceptance(f.runtime, PlayerId{0}, 10.0f);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().kind, RocketServiceAcceptanceErrorKind::Network);
        // rfind from position 0 can match at the start alone, so this is a prefix test that leaves
        // the network's own error text open.
        EXPECT_EQ(
            drav_scenario_hooks::rocket_visual::debug_text(again.error()).rfind("Network(", 0), 0u);
    }
}

}  // namespace

}  // namespace rocket_service_staging_test
