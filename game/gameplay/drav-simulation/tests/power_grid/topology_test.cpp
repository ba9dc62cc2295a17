/*
 * Checks how a topology spec is validated and compiled, and how an exclusion rectangle finds a
 * clear position. Most cases take the lane from the shared builder, change one thing and compare
 * the refusal text, which also pins which check answers first when several would fail. Others call
 * the validation and compilation steps directly with small hand-made edge lists. The lane has
 * sockets 0 to 9 and edges 0 to 8, so an added edge is number 9 and socket 10 is the first out of
 * range.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "drav_simulation/power_grid/rules.h"
#include "drav_simulation/power_grid/topology.h"
#include "power_grid/scenario.h"

namespace drav_simulation::power_grid {
namespace topology_test {

namespace {

using testing::lane_builder;

PowerGridEdgeSpec edge(std::uint16_t a, std::uint16_t b) {
    return {SocketIndex{a}, SocketIndex{b}};
}

// Turns the result of validation into one comparable string: the error text, or "accepted". The
// spec is taken by value, so a caller can pass a copy and go on using its own.
std::string refusal(PowerGridTopologySpec spec,
                    const PowerGridRules& rules = PowerGridRules::defaults()) {
    const auto result = PowerGridTopologySpec::validate(std::move(spec), rules);
    return result ? std::string("accepted") : to_string(result.error());
}

// Distinct edges among `count` extra sockets appended to the lane, starting at socket 10.
void add_filler_edges(PowerGridTopologySpec& spec, std::size_t count) {
    // The fillers are numbered after the sockets already there, so no new edge can touch or repeat
    // a lane edge.
    const std::uint16_t first = static_cast<std::uint16_t>(spec.sockets.size());
    // 400 sockets give 400 * 399 / 2 = 79800 distinct pairs, more than the 65527 edges needed to
    // fill the lane up to 65536.
    const std::uint16_t fillers = 400;
    for (std::uint16_t i = 0; i < fillers; ++i)
        spec.sockets.push_back({std::nullopt, i, 500, {}});
    for (std::uint16_t a = 0; a < fillers && count > 0; ++a) {
        // Starting b above a rules out self-loops and reversed repeats. The count falls with each
        // edge and ends both loops at zero.
        for (std::uint16_t b = a + 1; b < fillers && count > 0; ++b, --count) {
            spec.edges.push_back(edge(first + a, first + b));
        }
    }
    // Fails if the pairs ran out too early. A fatal assertion leaves only this helper, so the
    // caller checks the edge count itself.
    ASSERT_EQ(count, 0u);
}

// Each row damages a fresh lane or its rules and expects the exact text. Several rows hold two
// faults at once to fix the order of the checks.
TEST(PowerGridTopology, RefusalsCarryTheirTexts) {
    struct Row {
        const char* name;
        // The change gets the rules as well, because some refusals depend on them or need another
        // check switched off.
        std::function<void(PowerGridTopologySpec&, PowerGridRules&)> change;
        std::string text;
    };
    const std::vector<Row> rows = {
        {"no sockets", [](auto& s, auto&) { s.sockets.clear(); },
         "power-grid topology has no sockets"},
        {"too many sockets", [](auto& s, auto&) { s.sockets.resize(65537, PowerGridSocketSpec{}); },
         "power-grid socket count exceeds the compact index range"},
        {"too many edges", [](auto& s, auto&) { s.edges.resize(65537, edge(0, 1)); },
         "power-grid edge count exceeds the compact index range"},
        {"one hangar", [](auto& s, auto&) { s.hangars.pop_back(); },
         "power-grid topology requires two hangars, found 1"},
        {"three hangars", [](auto& s, auto&) { s.hangars.push_back(s.hangars[0]); },
         "power-grid topology requires two hangars, found 3"},
        {"repeated side", [](auto& s, auto&) { s.hangars[1].side = PhysicalSide::A; },
         "power-grid topology repeats physical side A"},
        {"repeated root before range",
         [](auto& s, auto&) {
             // Socket 65535 is also out of range, yet the repeat is reported, so the two roots are
             // compared before their range is checked.
             s.hangars[0].root = SocketIndex{65535};
             s.hangars[1].root = SocketIndex{65535};
         },
         "power-grid hangars repeat root socket 65535"},
        {"root out of range", [](auto& s, auto&) { s.hangars[1].root = SocketIndex{10}; },
         "power-grid hangar root 10 is out of range"},
        {"first root checked first",
         [](auto& s, auto&) {
             // Root 1 exists but is no hangar root, and 99 does not exist. The first hangar is
             // checked completely before the second is looked at.
             s.hangars[0].root = SocketIndex{1};
             s.hangars[1].root = SocketIndex{99};
         },
         "power-grid hangar root 1 is not a hangar-root socket"},
        {"repeated pad",
         [](auto& s, auto&) {
             s.hangars[1].staging_pads.push_back({960, -100, CardinalFacing::PositiveX});
         },
         "power-grid hangar B repeats a staging pad"},
        {"endpoint before a later self-loop",
         [](auto& s, auto&) {
             // Edge 9 points at the missing socket 10 and edge 10 is a self-loop. Edges are
             // checked in list order, so edge 9 is named.
             s.edges.push_back(edge(0, 10));
             s.edges.push_back(edge(2, 2));
         },
         "power-grid edge 9 has an out-of-range endpoint"},
        {"self-loop", [](auto& s, auto&) { s.edges.push_back(edge(4, 4)); },
         "power-grid edge 9 connects a socket to itself"},
        {"reversed duplicate", [](auto& s, auto&) { s.edges.push_back(edge(2, 1)); },
         "power-grid edge 9 duplicates an endpoint pair"},
        {"one defence branch",
         [](auto& s, auto&) { s.sockets[7].kind = PowerGridSocketKind::PowerCore; },
         "power-grid hangar B has 1 defence branches; 2 required"},
        {"no backbone",
         [](auto& s, auto& r) {
             // With no branches required, the branch check cannot answer before the backbone
             // check, which comes after it.
             r.required_defence_branches = 0;
             s.edges.erase(s.edges.begin() + 4);  // 4-9
         },
         "power-grid hangar roots do not share a conduit backbone"},
        {"score overflow",
         [](auto&, auto& r) {
             // The product of the two values is about 1.8e19. That is beyond the signed 64-bit
             // maximum of about 9.2e18 with a single scoring structure.
             r.base_match_duration_ticks = 0xFFFFFFFFu;
             r.score_per_structure_tick = 0xFFFFFFFFu;
         },
         "power-grid topology could overflow the signed authoritative score accumulator"},
    };
    for (const Row& row : rows) {
        // The spec and rules are rebuilt for every row, so no change carries over to the next.
        PowerGridTopologySpec spec = lane_builder().spec();
        PowerGridRules rules = PowerGridRules::defaults();
        row.change(spec, rules);
        EXPECT_EQ(refusal(std::move(spec), rules), row.text) << row.name;
    }
    // The unchanged lane passes, which shows that the refusals above come from the changes and not
    // from the lane itself.
    EXPECT_EQ(refusal(lane_builder().spec()), "accepted");
}

// Pads must differ within one hangar only. Here B receives a copy of A's first pad and the spec is
// still accepted.
TEST(PowerGridTopology, PadsOfDifferentHangarsMayCoincide) {
    PowerGridTopologySpec spec = lane_builder().spec();
    spec.hangars[1].staging_pads.push_back(spec.hangars[0].staging_pads[0]);
    EXPECT_EQ(refusal(std::move(spec)), "accepted");
}

// A 16-bit index can name 65536 items, 0 to 65535, so exactly that many must pass.
TEST(PowerGridTopology, SocketAndEdgeCountsReachTheCompactLimitExactly) {
    PowerGridTopologySpec sockets = lane_builder().spec();
    sockets.sockets.resize(65536, PowerGridSocketSpec{});
    const auto wide =
        PowerGridTopologySpec::validate(std::move(sockets), PowerGridRules::defaults());
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(wide->socket_count(), 65536u);
    // There is one offset per socket and a closing one, hence 65536 + 1.
    EXPECT_EQ(wide->adjacency_offsets().size(), 65537u);

    PowerGridTopologySpec edges = lane_builder().spec();
    add_filler_edges(edges, 65536 - edges.edges.size());
    ASSERT_EQ(edges.edges.size(), 65536u);
    const auto dense = PowerGridTopologySpec::validate(edges, PowerGridRules::defaults());
    ASSERT_TRUE(dense.has_value());
    // Each edge is listed at both of its ends: 2 * 65536 = 131072. Positions in this list
    // therefore do not fit the 16-bit index type.
    EXPECT_EQ(dense->adjacency_edges().size(), 131072u);
    // Sockets 0 and 3 are already joined in the lane, so this edge is a duplicate too. The count
    // refusal shows that the size is checked first.
    edges.edges.push_back(edge(0, 3));
    EXPECT_EQ(refusal(std::move(edges)), "power-grid edge count exceeds the compact index range");
}

// A reversed pair counts as a duplicate, and the error names the later of the two edges, for a
// short list and a longer one.
TEST(PowerGridTopology, DuplicateEdgeNamesTheLaterEdgeAtAnyCount) {
    for (const std::size_t count : {std::size_t{5}, std::size_t{30}}) {
        std::vector<PowerGridEdgeSpec> edges;
        // Unique filler pairs among sockets 10 and up, with (3, 5) and (5, 3) inside.
        for (std::uint16_t i = 0; edges.size() < count - 2; ++i)
            edges.push_back(edge(10 + i, 11 + i));
        // For a count of 5 there are 3 fillers, and the pair lands at 1 and 3. For 30 there are
        // 28, and it lands at 10 and 28. One filler always follows the later edge, so "later" is
        // not simply "last".
        const std::size_t early = count / 3;
        const std::size_t late = count - 2;
        edges.insert(edges.begin() + static_cast<std::ptrdiff_t>(early), edge(3, 5));
        // This insertion must come second. It lies behind the first one, so it does not shift the
        // early edge, and its own index stays final.
        edges.insert(edges.begin() + static_cast<std::ptrdiff_t>(late), edge(5, 3));
        const auto result = validate_edges(64, edges);
        ASSERT_FALSE(result.has_value()) << count;
        EXPECT_EQ(result.error().kind, PowerGridTopologyErrorKind::DuplicateEdge);
        EXPECT_EQ(result.error().edge.value, late) << count;
    }
    // Of several duplicated pairs, the first in key order is reported.
    const std::vector<PowerGridEdgeSpec> two_pairs = {edge(7, 8), edge(1, 2), edge(8, 7),
                                                      edge(2, 1)};
    // The pair 1-2 sorts before 7-8, so its later edge 3 is named, although edge 2 already repeats
    // 7-8 earlier in the list.
    EXPECT_EQ(validate_edges(10, two_pairs).error().edge.value, 3u);
}

// The compiled topology is looked up by physical side, so the order in which the spec lists the
// hangars must not change which root belongs to which side.
TEST(PowerGridTopology, HangarsListedBThenACompileAFirst) {
    PowerGridTopologySpec spec = lane_builder().spec();
    std::swap(spec.hangars[0], spec.hangars[1]);
    const auto topology = PowerGridTopologySpec::validate(spec, PowerGridRules::defaults());
    ASSERT_TRUE(topology.has_value());
    EXPECT_EQ(topology->hangar(PhysicalSide::A).root, testing::kRootA);
    EXPECT_EQ(topology->hangar(PhysicalSide::B).root, testing::kRootB);
    EXPECT_EQ(topology->hangar(PhysicalSide::A).staging_pads.size(), 2u);

    // Errors keep the listed order: with both hangars short of branches, the first
    // listed (B) is reported.
    spec.sockets[3].kind = PowerGridSocketKind::PowerCore;
    spec.sockets[7].kind = PowerGridSocketKind::PowerCore;
    EXPECT_EQ(refusal(spec), "power-grid hangar B has 1 defence branches; 2 required");
}

// A's root has four neighbours: two relays, a power core and the other root. Only the relays
// count, so it has 2 branches, which fails for 3 and passes for 2.
TEST(PowerGridTopology, DefenceBranchesCountOnlyRelayNeighbours) {
    testing::TopologyBuilder b;
    const SocketIndex a = b.root(0, 0);
    const SocketIndex bb = b.root(50, 0);
    const SocketIndex r1 = b.relay(1, 1);
    const SocketIndex r2 = b.relay(2, 2);
    const SocketIndex c = b.power_core(3, 3);
    b.edge(a, r1).edge(a, r2).edge(a, c).edge(a, bb).edge(bb, r1).edge(bb, r2);
    b.hangar(PhysicalSide::A, a).hangar(PhysicalSide::B, bb);
    const auto spec = b.spec();
    const PowerGridAdjacency adjacency = compile_adjacency(spec.sockets.size(), spec.edges);
    const auto result =
        validate_defence_branches(spec.sockets, spec.edges, spec.hangars, adjacency, 3);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().found_branches, 2u);
    EXPECT_EQ(to_string(result.error()), "power-grid hangar A has 2 defence branches; 3 required");
    EXPECT_TRUE(validate_defence_branches(spec.sockets, spec.edges, spec.hangars, adjacency, 2));
}

// Without edges both the branch and the backbone check would fail. The branch check speaks first,
// and the backbone refusal appears only once no branches are required.
TEST(PowerGridTopology, TwoRootsWithoutEdges) {
    testing::TopologyBuilder b;
    b.hangar(PhysicalSide::A, b.root(0, 0)).hangar(PhysicalSide::B, b.root(10, 0));
    EXPECT_EQ(refusal(b.spec()), "power-grid hangar A has 0 defence branches; 2 required");
    PowerGridRules rules = PowerGridRules::defaults();
    rules.required_defence_branches = 0;
    EXPECT_EQ(refusal(b.spec(), rules), "power-grid hangar roots do not share a conduit backbone");

    testing::TopologyBuilder one;
    // Both hangars name the same single socket, which is refused as a repeated root before
    // branches are counted.
    const SocketIndex only = one.root(0, 0);
    one.hangar(PhysicalSide::A, only).hangar(PhysicalSide::B, only);
    EXPECT_EQ(refusal(one.spec()), "power-grid hangars repeat root socket 0");
}

TEST(PowerGridTopology, AdjacencyListsIncidentEdgesInAscendingOrder) {
    const std::vector<PowerGridEdgeSpec> edges = {edge(2, 0), edge(1, 2), edge(0, 1), edge(3, 2)};
    const PowerGridAdjacency adjacency = compile_adjacency(5, edges);
    // Entry i is where socket i's edges begin and entry i + 1 where they end. Socket 2 owns
    // positions 4 to 6. Socket 4 has no edges, so its two offsets are both 8.
    EXPECT_EQ(adjacency.offsets, (std::vector<std::uint64_t>{0, 2, 4, 7, 8, 8}));
    std::vector<std::uint16_t> listed;
    for (const EdgeIndex e : adjacency.edges)
        listed.push_back(e.value);
    // Read by socket, this is 0 2, then 1 2, then 0 1 3, then 3. Within a socket the edge numbers
    // rise, whichever end of the edge the socket is.
    EXPECT_EQ(listed, (std::vector<std::uint16_t>{0, 2, 1, 2, 0, 1, 3, 3}));

    const PowerGridTopology lane = testing::lane_topology();
    const auto incident = lane.incident_edges(SocketIndex{5});
    ASSERT_EQ(incident.size(), 2u);
    // The neighbour is the other end of the given edge, so the order of the neighbours follows
    // that of the incident edges.
    EXPECT_EQ(lane.neighbour(SocketIndex{5}, incident[0]), SocketIndex{6});
    EXPECT_EQ(lane.neighbour(SocketIndex{5}, incident[1]), SocketIndex{7});
    EXPECT_TRUE(lane.adjacent(SocketIndex{0}, SocketIndex{3}));
    // Adjacent means joined by a single edge.
    EXPECT_FALSE(lane.adjacent(SocketIndex{0}, SocketIndex{2}));
}

// The base duration doubles once the roots are 1800 or more apart. With the default rules that
// turns 9000 into 18000, while 1799 still gives 9000.
TEST(PowerGridTopology, MatchDurationFollowsHangarDistance) {
    const auto duration = [](std::int32_t distance, PowerGridRules rules) {
        const std::vector<PowerGridSocketSpec> sockets = {
            {std::nullopt, 0, 0, PowerGridSocketKind::HangarRoot},
            {std::nullopt, distance, 0, PowerGridSocketKind::HangarRoot}};
        std::vector<PowerGridHangarSpec> hangars(2);
        hangars[0].root = SocketIndex{0};
        hangars[1].root = SocketIndex{1};
        hangars[1].side = PhysicalSide::B;
        return resolved_match_duration(sockets, hangars, rules);
    };
    const PowerGridRules rules = PowerGridRules::defaults();
    EXPECT_EQ(duration(1800, rules), 18000u);
    // The distance counts without its sign, so a root on the negative side gives the same result.
    EXPECT_EQ(duration(-1800, rules), 18000u);
    EXPECT_EQ(duration(1799, rules), 9000u);
    PowerGridRules huge = rules;
    huge.base_match_duration_ticks = 3000000000u;
    // Doubling 3000000000 gives 6000000000, which does not fit 32 bits, so the result stops at
    // 4294967295. At distance 10 nothing is doubled and the value stays as it is.
    EXPECT_EQ(duration(2000, huge), 4294967295u);
    EXPECT_EQ(duration(10, huge), 3000000000u);
    // Coordinates at the ends of the 32-bit range do not overflow the distance.
    EXPECT_EQ(duration(2147483647, rules), 18000u);
    EXPECT_EQ(testing::lane_topology().match_duration_ticks(), 9000u);
}

// Index types print their type name and value, while enumerators print their bare name.
TEST(PowerGridTopology, DebugForms) {
    EXPECT_EQ(to_debug_string(SocketIndex{5}), "SocketIndex(5)");
    EXPECT_EQ(to_debug_string(EdgeIndex{7}), "EdgeIndex(7)");
    EXPECT_EQ(to_debug_string(PhysicalSide::A), "A");
    EXPECT_EQ(to_debug_string(PhysicalSide::B), "B");
    EXPECT_EQ(to_debug_string(PowerGridStructureKind::Relay), "Relay");
    EXPECT_EQ(to_debug_string(PowerGridStructureKind::PowerCore), "PowerCore");
    EXPECT_EQ(to_debug_string(Team::A), "A");
    EXPECT_EQ(to_debug_string(SideAssignment::Swapped), "Swapped");
}

// The search returns the nearest clear grid position, the origin itself if that is already clear,
// or nothing.
TEST(DeploymentExclusion, NearestClearPosition) {
    struct Row {
        const char* name;
        PowerGridDeploymentExclusion exclusion;
        // The origin comes first, then the largest coordinates allowed. The limits are inclusive:
        // x = 100 is a valid origin under a maximum of 100, but a step to 101 is not.
        std::int32_t x, z, max_x, max_z;
        // A search with 0 steps finds nothing when the origin is blocked.
        std::uint32_t max_steps;
        std::optional<PlanarPosition> expected;
    };
    const PowerGridDeploymentExclusion wide{0, 0, 1500, 400};
    // The rows also fix the choice between equally short moves: +z where a single z step clears,
    // +x for a point rectangle, and -x where +x would leave the grid. In the last row, a z step
    // from 2147483647 would overflow, and that ends the whole search without a result.
    const std::vector<Row> rows = {
        {"+z wins the tie of one step", wide, 10, 10, 100, 100, 5, PlanarPosition{10, 11}},
        {"no steps allowed", wide, 10, 10, 100, 100, 0, std::nullopt},
        {"origin outside the grid", wide, -1, 10, 100, 100, 5, std::nullopt},
        {"origin beyond the maxima, not admitted",
         {5000, 0, 10, 10},
         101,
         10,
         100,
         100,
         5,
         std::nullopt},
        {"not admitted: origin is clear",
         {2000, 0, 1000, 1000},
         10,
         10,
         100,
         100,
         5,
         PlanarPosition{10, 10}},
        {"+x off the grid on a tie, -x taken",
         {0, 0, 1500, 1500},
         100,
         50,
         100,
         100,
         9,
         PlanarPosition{98, 50}},
        {"a point rectangle steps to +x", {0, 0, 0, 0}, 5, 5, 100, 100, 1, PlanarPosition{6, 5}},
        {"+x at the grid edge uses -x", {0, 0, 0, 0}, 100, 5, 100, 100, 1, PlanarPosition{99, 5}},
        {"the near side of an offset rectangle",
         {2500, 0, 2600, 0},
         10,
         10,
         100,
         100,
         9,
         PlanarPosition{9, 10}},
        {"overflow stops even after an accepted candidate",
         {0, 0, 1000, 0},
         10,
         2147483647,
         100,
         2147483647,
         5,
         std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(
            row.exclusion.nearest_clear_position(row.x, row.z, row.max_x, row.max_z, row.max_steps),
            row.expected)
            << row.name;
    }
}

}  // namespace
}  // namespace topology_test
}  // namespace drav_simulation::power_grid
