/*
 * Tests the planner that turns an arena's power edges into route segments and junctions, both
 * against a Python script used as an oracle and against values worked out by hand. A Fixture holds
 * one arena in memory, which goes straight to the planner, while json() writes the same tables as
 * a file for the oracle. The two plans are then compared as text, so number formatting has to
 * agree to the last digit. Packaged arenas take the longer path through GameArenaOwner, which also
 * shows at which stage a bad arena is refused. The remaining tests check route points, insets,
 * hidden junctions and unroutable edges on small arenas whose coordinates can be followed on
 * paper.
 */
#include "drav_game_product/arena_routes.h"

#include "arena_data/arena.h"
#include "catalogue_fixture.h"
#include "drav_game_product/arena_owner.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "fake_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace arena_routes_test {

namespace {

namespace routes = drav_game_product::arena_routes;
using arena_data::ArenaSocketKind;
using arena_data::PreparedArenaData;
using routes::Point;

// Adds the same suffix that packaged_arena_ids strips from the map list, so the two have to change
// together.
std::string arena_file(const std::string& id) {
    return (drav_game_product_test::package_dir() / "Maps" / (id + ".runtime-arena.json")).string();
}

// ---- Fixture arenas, built as tables and written out with the fields the oracle reads.

struct Fixture {
    // Tests may edit these tables directly after building, for instance to break an index. The
    // helpers below do no checking, so an inconsistent arena can be made on purpose.
    PreparedArenaData arena;

    // The grid is square. Cells are numbered row by row, so cell c lies in column c % width and
    // row c / width, with its centre half a tile in from the cell's edges.
    Fixture(std::uint32_t width, std::uint32_t tile) {
        arena.grid_width = width;
        arena.grid_height = width;
        arena.tile_size = tile;
    }
    // Returns the socket's position in the table, which is what edges and hangars refer to. An
    // empty y leaves the height to the planner, which takes 0.171 times the tile size, or 1.368
    // for a tile of 8.
    std::uint32_t socket(ArenaSocketKind kind, std::int32_t x, std::optional<std::int32_t> y,
                         std::int32_t z, std::optional<std::uint32_t> assembly = std::nullopt) {
        arena_data::ArenaSocket s;
        s.index = static_cast<std::uint32_t>(arena.sockets.size());
        s.kind = kind;
        s.world_x = x;
        s.world_y = y;
        s.world_z = z;
        s.deployment_assembly_index = assembly;
        arena.sockets.push_back(s);
        return s.index;
    }
    // All edges share one flat cell list, and each edge keeps only a start and a count into it. In
    // shared_stretch the first edge has 5 cells and the second 4, so their starts are 0 and 5, and
    // the third starts at 9.
    void edge(std::uint32_t from, std::uint32_t to, const std::vector<std::uint32_t>& cells) {
        arena_data::ArenaPowerEdge e;
        e.index = static_cast<std::uint32_t>(arena.edges.size());
        e.from_socket_index = from;
        e.to_socket_index = to;
        // Has to be read before the insert below: at this point the list's size is the position
        // where this edge's cells will begin.
        e.first_route_cell = static_cast<std::uint32_t>(arena.edge_route_cell_indices.size());
        e.route_cell_count = static_cast<std::uint32_t>(cells.size());
        arena.edge_route_cell_indices.insert(arena.edge_route_cell_indices.end(), cells.begin(),
                                             cells.end());
        arena.edges.push_back(e);
    }
    // An assembly whose bay collar (after one other component) has the given half extents.
    void assembly(std::int32_t half_x_mm, std::int32_t half_z_mm, bool collar = true) {
        arena_data::ArenaInfrastructureProduct product;
        product.index = static_cast<std::uint32_t>(arena.infrastructure_products.size());
        arena_data::ArenaInfrastructureComponent frame;
        // The frame comes first, with tiny extents, so that a search taking the first component
        // instead of looking for the collar's role would give visibly different insets.
        frame.role = arena_data::ArenaInfrastructureRole::TowerFrame;
        frame.local_half_extent_x_millimeters = 1;
        frame.local_half_extent_z_millimeters = 1;
        product.components.push_back(frame);
        if (collar) {
            arena_data::ArenaInfrastructureComponent c;
            c.role = arena_data::ArenaInfrastructureRole::BayCollar;
            c.local_half_extent_x_millimeters = half_x_mm;
            c.local_half_extent_z_millimeters = half_z_mm;
            product.components.push_back(c);
        }
        arena.infrastructure_products.push_back(product);
    }
    // Each sample is an x, y, z point on the centre line, and the half width reaches out to both
    // sides of it. The heights of the samples describe the dip.
    void underpass(std::int32_t half_width,
                   const std::vector<std::array<std::int32_t, 3>>& samples) {
        arena_data::ArenaRelayUnderpass u;
        u.index = static_cast<std::uint32_t>(arena.relay_underpasses.size());
        u.route_half_width = half_width;
        for (const auto& [x, y, z] : samples)
            u.route_samples.push_back({"s", x, y, z});
        arena.relay_underpasses.push_back(u);
    }
    // The five terminal numbers are position x, y, z and then forward x, z. The returned reference
    // points into the hangars vector, so use it at once: adding another hangar may move the
    // elements and leave it dangling.
    arena_data::ArenaHangar& hangar(std::uint32_t root, std::array<std::int32_t, 5> terminal) {
        arena_data::ArenaHangar h;
        h.index = static_cast<std::uint32_t>(arena.hangars.size());
        h.root_socket_index = root;
        h.compiled_power_terminal_world_x = terminal[0];
        h.compiled_power_terminal_world_y = terminal[1];
        h.compiled_power_terminal_world_z = terminal[2];
        h.compiled_power_terminal_forward_x = terminal[3];
        h.compiled_power_terminal_forward_z = terminal[4];
        arena.hangars.push_back(h);
        return arena.hangars.back();
    }

    // Writes the arena in the shape the oracle reads. Both sides must see the same input, so a
    // field that a fixture sets and the plan depends on has to be written here too, or the
    // comparison would fail for a reason outside the planner.
    std::string json() const {
        std::string out = "{\"grid\":{\"width\":" + std::to_string(arena.grid_width) +
                          ",\"tileSize\":" + std::to_string(arena.tile_size) + "},\"sockets\":[";
        // An empty optional becomes a JSON null, not a missing key or a zero, so an unset height
        // stays distinct from a height of 0.
        const auto opt = [](const auto& v) { return v ? std::to_string(*v) : std::string("null"); };
        // Indexed by the numeric value of the enum, so the names must stand in the order of
        // ArenaSocketKind. A kind added there needs its name here, or the lookup reads past the
        // array.
        static const char* kinds[] = {"relay", "power-core", "utility", "hangar-root"};
        for (std::size_t i = 0; i < arena.sockets.size(); ++i) {
            const auto& s = arena.sockets[i];
            // The explicit std::string is needed because the conditional yields a plain character
            // pointer, and two of those cannot be joined with a plus.
            out += (i ? "," : "") + std::string("{\"index\":") + std::to_string(s.index) +
                   ",\"kind\":\"" + kinds[static_cast<int>(s.kind)] +
                   "\",\"worldX\":" + std::to_string(s.world_x) + ",\"worldY\":" + opt(s.world_y) +
                   ",\"worldZ\":" + std::to_string(s.world_z) +
                   ",\"deploymentAssemblyIndex\":" + opt(s.deployment_assembly_index) + "}";
        }
        out += "],\"edges\":[";
        for (std::size_t i = 0; i < arena.edges.size(); ++i) {
            const auto& e = arena.edges[i];
            out += (i ? "," : "") + std::string("{\"index\":") + std::to_string(e.index) +
                   ",\"fromSocketIndex\":" + std::to_string(e.from_socket_index) +
                   ",\"toSocketIndex\":" + std::to_string(e.to_socket_index) +
                   ",\"firstRouteCell\":" + std::to_string(e.first_route_cell) +
                   ",\"routeCellCount\":" + std::to_string(e.route_cell_count) + "}";
        }
        out += "],\"edgeRouteCellIndices\":[";
        for (std::size_t i = 0; i < arena.edge_route_cell_indices.size(); ++i) {
            out += (i ? "," : "") + std::to_string(arena.edge_route_cell_indices[i]);
        }
        out += "],\"hangars\":[";
        for (std::size_t i = 0; i < arena.hangars.size(); ++i) {
            const auto& h = arena.hangars[i];
            out +=
                (i ? "," : "") + std::string("{\"rootSocketIndex\":") +
                std::to_string(h.root_socket_index) +
                ",\"compiledPowerTerminalWorldX\":" + opt(h.compiled_power_terminal_world_x) +
                ",\"compiledPowerTerminalWorldY\":" + opt(h.compiled_power_terminal_world_y) +
                ",\"compiledPowerTerminalWorldZ\":" + opt(h.compiled_power_terminal_world_z) +
                ",\"compiledPowerTerminalForwardX\":" + opt(h.compiled_power_terminal_forward_x) +
                ",\"compiledPowerTerminalForwardZ\":" + opt(h.compiled_power_terminal_forward_z) +
                "}";
        }
        out += "],\"infrastructureAssemblies\":[";
        // Indexed by the enum value as well, so this list has to follow the order of
        // ArenaInfrastructureRole.
        static const char* roles[] = {"bay-collar",  "bay-well",     "hatch-leaf",  "lift",
                                      "tower-frame", "tower-energy", "tower-crown", "beacon"};
        for (std::size_t i = 0; i < arena.infrastructure_products.size(); ++i) {
            out += (i ? "," : "") + std::string("{\"payload\":{\"components\":[");
            const auto& components = arena.infrastructure_products[i].components;
            for (std::size_t k = 0; k < components.size(); ++k) {
                const auto& c = components[k];
                out += (k ? "," : "") + std::string("{\"role\":\"") +
                       roles[static_cast<int>(c.role)] + "\",\"localHalfExtentXMillimeters\":" +
                       std::to_string(c.local_half_extent_x_millimeters) +
                       ",\"localHalfExtentZMillimeters\":" +
                       std::to_string(c.local_half_extent_z_millimeters) + "}";
            }
            out += "]}}";
        }
        out += "],\"relayUnderpasses\":[";
        for (std::size_t i = 0; i < arena.relay_underpasses.size(); ++i) {
            const auto& u = arena.relay_underpasses[i];
            out += (i ? "," : "") + std::string("{\"routeHalfWidth\":") +
                   std::to_string(u.route_half_width) + ",\"routeSamples\":[";
            for (std::size_t k = 0; k < u.route_samples.size(); ++k) {
                const auto& s = u.route_samples[k];
                out += (k ? "," : "") + std::string("{\"worldX\":") + std::to_string(s.world_x) +
                       ",\"worldY\":" + std::to_string(s.world_y) +
                       ",\"worldZ\":" + std::to_string(s.world_z) + "}";
            }
            out += "]}";
        }
        return out + "]}";
    }
};

// A relay underpass running along z at x 28, dipping to -3, crossed by a route down column 3,
// with a relay that carries an assembly standing in it and a second edge running across it.
Fixture underpass_crossing() {
    Fixture f(10, 8);
    // Becomes product 0, which the north and relay sockets name by index. Its half extents of 6000
    // and 4000 millimeters count as 6 and 4 world units in the inset test.
    f.assembly(6000, 4000);
    const auto north = f.socket(ArenaSocketKind::Relay, 28, std::nullopt, 12, 0);
    const auto south = f.socket(ArenaSocketKind::PowerCore, 28, std::nullopt, 76);
    const auto east = f.socket(ArenaSocketKind::Relay, 68, 2, 12);
    const auto relay = f.socket(ArenaSocketKind::Relay, 28, -3, 40, 0);
    // With a half width of 6 the corridor covers x 22 to 34 along z 24 to 56. The north socket at
    // z 12 lies clear of it, while the relay at z 40 stands on its lowest sample.
    f.underpass(6, {{28, 0, 24}, {28, -3, 40}, {28, 0, 56}});
    // On a grid 10 wide with tiles of 8, cell 23 is column 3 of row 2 and has its centre at (28,
    // 20). The route therefore runs down x 28 to cell 73 at z 60.
    f.edge(north, south, {23, 33, 43, 53, 63, 73});
    // With fewer than two cells a route joins the sockets themselves, which puts a route end
    // exactly at the north socket (28, 12). The next edge, with one cell, does the same for the
    // relay at (28, 40). The junction tests look for both points.
    f.edge(north, east, {});
    f.edge(relay, east, {44});
    // Row 4 walked backwards, from x 60 to x 12 at z 36. It crosses the first edge at cell 43,
    // inside the corridor.
    f.edge(east, relay, {47, 46, 45, 44, 43, 42, 41});
    return f;
}

// Hangar roots at both ends: one hangar has all five terminal values, the other lacks one.
Fixture hangar_terminals() {
    Fixture f(8, 8);
    f.assembly(3000, 3000);
    const auto root_a = f.socket(ArenaSocketKind::HangarRoot, 4, 4, 28);
    const auto root_b = f.socket(ArenaSocketKind::HangarRoot, 60, 4, 28);
    const auto relay = f.socket(ArenaSocketKind::Relay, 28, std::nullopt, 28, 0);
    f.hangar(root_a, {6, 4, 28, 1, 0});
    // One cleared value makes this terminal incomplete while the other four stay set, so planner
    // and oracle are compared on a partly filled hangar as well as on a full one.
    f.hangar(root_b, {58, 4, 28, -1, 0}).compiled_power_terminal_forward_z.reset();
    f.edge(root_a, relay, {25, 26, 27});
    f.edge(relay, root_b, {28, 29, 30});
    // Runs towards the hangar, where the first edge runs away from it, so the same root is met
    // both at the start and at the end of a route. The edge after it has no cells and joins the
    // two sockets directly.
    f.edge(relay, root_a, {35, 34, 33});
    f.edge(root_a, relay, {});
    return f;
}

// Two edges sharing a stretch of row 2, a one-cell edge, and a purely vertical piece.
Fixture shared_stretch() {
    Fixture f(6, 8);
    const auto a = f.socket(ArenaSocketKind::Relay, 4, std::nullopt, 20);
    const auto b = f.socket(ArenaSocketKind::Relay, 36, std::nullopt, 28);
    const auto c = f.socket(ArenaSocketKind::Utility, 44, std::nullopt, 4);
    const auto top = f.socket(ArenaSocketKind::Relay, 4, 5, 4);
    const auto bottom = f.socket(ArenaSocketKind::PowerCore, 4, std::nullopt, 4);
    // On a grid 6 wide, cells 12 to 16 are row 2 from x 4 to x 36, at z 20. The next edge joins at
    // cell 14, x 20, and leaves at cell 16 for cell 22 in the row below, so the two share x 20 to
    // 36.
    f.edge(b, a, {12, 13, 14, 15, 16});
    f.edge(a, c, {14, 15, 16, 22});
    f.edge(c, a, {17});
    // Both sockets stand at (4, 4) and differ only in height, 5 against the default 1.368, so this
    // route goes straight down.
    f.edge(top, bottom, {});
    return f;
}

// Runs the reference script on an arena file and returns the plan it prints. The status is checked
// with EXPECT because gtest's ASSERT macros need a function that returns void, so after a failed
// run the caller still gets whatever was printed.
std::string oracle_plan(const std::string& path) {
    const auto result = drav_test::run_python("power_route_plan.py", {path});
    EXPECT_EQ(result.status, 0) << result.err << result.out;
    std::string out = result.out;
    // Drops a single trailing newline, the one Python's print adds. Any further difference in
    // whitespace stays and fails the byte comparison.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Gives an empty string when there is no plan or it cannot be written as JSON. A missing plan is
// also recorded as a failure here, so callers need no check of their own.
std::string plan_text(const PreparedArenaData& arena) {
    const auto plan = routes::build_plan(arena);
    EXPECT_TRUE(plan.has_value());
    if (!plan) return {};
    return routes::plan_json(*plan).value_or("");
}

// Every arena of the package, in the order of its map list.
std::vector<std::string> packaged_arena_ids() {
    std::vector<std::string> ids;
    std::istringstream list(
        drav_test::read_file(drav_game_product_test::package_dir() / "Maps" / "catalogue.txt"));
    constexpr std::string_view kSuffix = ".runtime-arena.json";
    for (std::string line; std::getline(list, line);) {
        // The suffix has to end the line exactly, and other lines are skipped. For example,
        // "rift-crucible.runtime-arena.json" gives the id "rift-crucible".
        if (line.ends_with(kSuffix)) ids.push_back(line.substr(0, line.size() - kSuffix.size()));
    }
    return ids;
}

TEST(PowerRoutePlan, PackagedArenasMatchTheOracleByteForByte) {
    const auto ids = packaged_arena_ids();
    // Stops the test before ids[0] is read from an empty list. It also keeps the loop below from
    // passing without having compared anything.
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[0], "rift-crucible");
    EXPECT_NE(std::ranges::find(ids, "iron-meridian"), ids.end());
    for (const std::string& id : ids) {
        const std::string bytes = drav_test::read_file(arena_file(id));
        auto candidate = drav_game_product::GameArenaOwner::prepare_candidate(
            drav_game_product_test::bytes_of(bytes), std::nullopt);
        ASSERT_TRUE(candidate.has_value()) << id;
        const std::string text((*candidate)->route_plan_json.begin(),
                               (*candidate)->route_plan_json.end());
        EXPECT_EQ(text, oracle_plan(arena_file(id))) << id;
        EXPECT_FALSE((*candidate)->routes.segments.empty()) << id;
        EXPECT_FALSE((*candidate)->routes.junctions.empty()) << id;
        // The candidate carries both the plan and its JSON text. Writing the plan out again shows
        // that the stored text belongs to these routes.
        EXPECT_EQ(text, routes::plan_json((*candidate)->routes)) << id;
    }
}

TEST(PowerRoutePlan, FixtureArenasMatchTheOracleByteForByte) {
    const drav_test::TempDir dir;
    const std::pair<const char*, Fixture> fixtures[] = {{"underpass", underpass_crossing()},
                                                        {"hangars", hangar_terminals()},
                                                        {"shared", shared_stretch()}};
    for (const auto& [name, fixture] : fixtures) {
        const auto path = dir.write(std::string(name) + ".json", fixture.json());
        const std::string text = plan_text(fixture.arena);
        EXPECT_EQ(text, oracle_plan(path.string())) << name;
        // Two empty plans would also match each other, so this makes sure that the fixture really
        // produced routes.
        EXPECT_NE(text, routes::kEmptyPlanJson) << name;
    }
}

// A socket without edges contributes nothing to the plan. The result is still a plan, because
// plan_text fails when the planner returns none.
TEST(PowerRoutePlan, NoEdgesGiveTheEmptyPlan) {
    Fixture f(4, 8);
    f.socket(ArenaSocketKind::Relay, 0, std::nullopt, 0);
    EXPECT_EQ(plan_text(f.arena), routes::kEmptyPlanJson);
}

TEST(PowerRoutePlan, RoutePointsFromSocketsAndCells) {
    Fixture f(5, 8);
    const auto a = f.socket(ArenaSocketKind::Relay, 3, 9, 5);
    const auto b = f.socket(ArenaSocketKind::Relay, 30, std::nullopt, 7);
    f.edge(a, b, {});
    f.edge(b, a, {7});
    f.edge(a, b, {7, 8});
    const auto built = routes::build_edge_routes(f.arena);
    ASSERT_TRUE(built);
    ASSERT_EQ(built->size(), 3u);
    // Multiplying by 8 only shifts a double's exponent, so the product is the very double nearest
    // to 1.368. That is why the exact comparisons hold and why it prints as the short text checked
    // at the end of this test.
    const double height = 0.171 * 8.0;
    // 0 or 1 route cells: socket to socket, the missing height from the tile size.
    for (std::size_t i : {0, 1}) {
        ASSERT_EQ((*built)[i].segments.size(), 1u);
        const auto& s = (*built)[i].segments[0];
        const Point from = i == 0 ? Point{3, 9, 5} : Point{30, height, 7};
        const Point to = i == 0 ? Point{30, height, 7} : Point{3, 9, 5};
        EXPECT_EQ(s.start, from);
        EXPECT_EQ(s.end, to);
        EXPECT_EQ((*built)[i].edge_index, i);
    }
    // Two or more cells start and end at the cell centres: cell 7 of width 5 at tile 8.
    ASSERT_EQ((*built)[2].segments.size(), 1u);
    // Cell 7 is column 2 of row 1, so its centre is x = 2 * 8 + 4 = 20 and z = 8 + 4 = 12. Cell 8
    // is one tile further, at x 28. The socket's own height of 9 plays no part here, and both ends
    // take the default height.
    EXPECT_EQ((*built)[2].segments[0].start, (Point{20.0, height, 12.0}));
    EXPECT_EQ((*built)[2].segments[0].end, (Point{28.0, height, 12.0}));
    EXPECT_EQ(routes::float_text(height), "1.368");
}

TEST(PowerRoutePlan, VerticalPieceAndSharedStretch) {
    const auto f = shared_stretch();
    const auto plan = routes::build_plan(f.arena);
    ASSERT_TRUE(plan);
    // The vertical edge 3 has an edge segment, but no segment or junction lists it.
    const auto vertical =
        std::ranges::find_if(plan->edge_segments, [](const auto& s) { return s.edge_index == 3; });
    // Guards the dereferences below, since find_if returns the end iterator when edge 3 has no
    // segment.
    ASSERT_NE(vertical, plan->edge_segments.end());
    // The top is at 5 and the bottom at the default height, so the length is 5 - 1.368 = 3.632
    // with nothing taken off the ends. The elevation is minus half of pi, as the route points
    // straight down.
    EXPECT_EQ(vertical->geometry.length, 5.0 - 0.171 * 8.0);
    EXPECT_EQ(vertical->geometry.elevation_radians, -1.5707963267948966);
    for (const auto& s : plan->segments) {
        EXPECT_EQ(std::ranges::count(s.incident_edge_indices, 3u), 0);
    }
    for (const auto& j : plan->junctions) {
        EXPECT_EQ(std::ranges::count(j.incident_edge_indices, 3u), 0);
    }
    // Row 2 from x 20 to 36 is travelled by edges 0 and 1: one segment per piece, both listed.
    int shared = 0;
    for (const auto& s : plan->segments) {
        if (s.incident_edge_indices == std::vector<std::uint32_t>{0, 1}) ++shared;
    }
    // The shared stretch is 16 long and is cut into pieces of one tile, x 20 to 28 and x 28 to 36.
    // The list must be exactly 0 and 1, so a piece stored twice, once per edge, would not be
    // counted.
    EXPECT_EQ(shared, 2);
}

TEST(PowerRoutePlan, InsetsAtJunctionsStructuresAndUnderpasses) {
    const auto f = shared_stretch();
    // A plain junction end: 4.75 in segments, 0 in edge segments.
    const Point a{20, 0, 20};
    const Point b{36, 0, 20};
    const auto inset = routes::segment_geometry(f.arena, a, b, routes::kJunctionInset);
    ASSERT_TRUE(inset);
    // Each end gives up 4.75, so 16 - 9.5 leaves 6.5. Both ends lose the same amount, which is why
    // the centre stays at 28, halfway between 20 and 36.
    EXPECT_EQ(inset->length, 16.0 - 2 * 4.75);
    EXPECT_EQ(inset->center_x, 28.0);
    const auto bare = routes::segment_geometry(f.arena, a, b, 0.0);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->length, 16.0);

    const auto u = underpass_crossing();
    // Inside the underpass corridor the inset is 0, outside it the default.
    EXPECT_EQ(routes::terminal_inset(u.arena, 28, 30, 0, 1, 4.75), 0.0);
    EXPECT_EQ(routes::terminal_inset(u.arena, 40, 30, 0, 1, 4.75), 4.75);
    // At a relay with an assembly the bay collar decides: min(6 / |ux|, 4 / |uz|) - 0.25.
    EXPECT_EQ(routes::terminal_inset(u.arena, 28, 12, 1, 0, 4.75), 6.0 - 0.25);
    EXPECT_EQ(routes::terminal_inset(u.arena, 28, 12, 0, -1, 4.75), 4.0 - 0.25);
    EXPECT_EQ(routes::terminal_inset(u.arena, 28.005, 11.995, 0.6, 0.8, 4.75),
              std::min(6.0 / 0.6, 4.0 / 0.8) - 0.25);
}

// A junction is drawn only when it is outside the underpass corridor and not at a relay with a
// structure. The loop applies that rule to each junction of the plan, and the checks after it make
// sure that the cases of interest occurred.
TEST(PowerRoutePlan, JunctionsAtStructuresAndUnderpassesDoNotRender) {
    const auto f = underpass_crossing();
    const auto plan = routes::build_plan(f.arena);
    ASSERT_TRUE(plan);
    bool relay_seen = false;
    for (const auto& j : plan->junctions) {
        const bool at_relay = j.x == 28 && j.z == 40;
        const bool in_corridor = routes::underpass_height(f.arena, j.x, j.z).has_value();
        relay_seen = relay_seen || at_relay;
        EXPECT_EQ(j.renders, !in_corridor && !(j.x == 28 && j.z == 12)) << j.x << "," << j.z;
    }
    // The loop would pass just as well if the plan held no junction at the relay in the underpass,
    // so its presence is checked separately. The next line does the same for a junction that is
    // drawn.
    EXPECT_TRUE(relay_seen);
    EXPECT_TRUE(std::ranges::any_of(plan->junctions, [](const auto& j) { return j.renders; }));
    // The relay at (28, 12) carries an assembly and stands outside the underpass: its junction
    // is hidden for the structure alone.
    const auto north =
        std::ranges::find_if(plan->junctions, [](const auto& j) { return j.x == 28 && j.z == 12; });
    ASSERT_NE(north, plan->junctions.end());
    EXPECT_FALSE(routes::underpass_height(f.arena, 28, 12).has_value());
    EXPECT_FALSE(north->renders);
}

// One bad edge leaves the whole arena without a plan, even though the other edges could be routed.
TEST(PowerRoutePlan, UnroutableEdgesFailTheWholePlan) {
    // Builds a fresh fixture for each call, so an edit never carries over into the next case. The
    // first call edits nothing and shows that the fixture can be planned, so each later failure
    // comes from its own edit.
    const auto with = [](auto edit) {
        auto f = underpass_crossing();
        edit(f);
        return routes::build_plan(f.arena).has_value();
    };
    EXPECT_TRUE(with([](Fixture&) {}));
    // The fixture has four sockets, numbered 0 to 3, so index 4 is the first one past the table.
    EXPECT_FALSE(with([](Fixture& f) { f.arena.edges[1].to_socket_index = 4; }));
    EXPECT_FALSE(with([](Fixture& f) { f.arena.edges[0].from_socket_index = 99; }));
    // The last edge starts at position 7 of a list of 14 cells. Its own 7 cells end exactly at the
    // end of the list, and a count of 8 would reach one past it.
    EXPECT_FALSE(with([](Fixture& f) { f.arena.edges[3].route_cell_count = 8; }));
    // An end at a relay whose assembly is outside the table, or has no bay collar.
    EXPECT_FALSE(with([](Fixture& f) { f.arena.sockets[0].deployment_assembly_index = 1; }));
    EXPECT_FALSE(
        with([](Fixture& f) { f.arena.infrastructure_products[0].components.pop_back(); }));
}

TEST(PowerRoutePlan, AnAdmittedArenaWithAnEdgePastItsSocketsHasNoPlan) {
    std::string bytes = drav_test::read_file(arena_file("rift-crucible"));
    auto candidate = drav_game_product::GameArenaOwner::prepare_candidate(
        drav_game_product_test::bytes_of(bytes), std::nullopt);
    ASSERT_TRUE(candidate.has_value());
    // This is a copy, so the edit below leaves the candidate's own arena as it was admitted. The
    // edit comes after admission because an arena file with such an edge would be refused before
    // it reached the planner.
    auto arena = (*candidate)->arena.data;
    arena.edges[0].to_socket_index = static_cast<std::uint32_t>(arena.sockets.size());
    EXPECT_FALSE(routes::build_plan(arena).has_value());
}

// rift-crucible's file with every deployment assembly index of its sockets set to `edit`, or
// ("edge") with its first edge's target moved past the socket table.
std::string edited_rift(const drav_test::TempDir& dir, const std::string& edit) {
    // Only sockets that already name an assembly are changed, and those with null or no index stay
    // as they are. Changing the others as well would attach structures to sockets that had none
    // and would test a different arena.
    const auto script = dir.write("edit.py", R"(import json, sys
arena = json.load(open(sys.argv[1], encoding="utf-8"))
if sys.argv[3] == "edge":
    arena["edges"][0]["toSocketIndex"] = len(arena["sockets"])
else:
    for socket in arena["sockets"]:
        if socket.get("deploymentAssemblyIndex") is not None:
            socket["deploymentAssemblyIndex"] = int(sys.argv[3])
with open(sys.argv[2], "w", encoding="utf-8") as out:
    json.dump(arena, out, separators=(",", ":"))
)");
    // The edit is part of the file name, so two calls with different edits can share one directory
    // without overwriting each other's result.
    const auto out = dir.path() / ("edited-" + edit + ".json");
    const auto result =
        drav_test::run_python(script.string(), {arena_file("rift-crucible"), out.string(), edit});
    EXPECT_EQ(result.status, 0) << result.err;
    return drav_test::read_file(out);
}

TEST(PowerRoutePlan, AnArenaWhoseConduitsCannotBePlannedIsRefusedAsInvalidQuery) {
    const drav_test::TempDir dir;
    using Kind = drav_game_product::GameArenaErrorKind;
    // Conduit ends at relays whose assembly lies outside the assembly table: admitted, but no
    // plan, so no candidate.
    const std::string outside = edited_rift(dir, "9999");
    const auto refused = drav_game_product::GameArenaOwner::prepare_candidate(
        drav_game_product_test::bytes_of(outside), std::nullopt);
    ASSERT_FALSE(refused.has_value());
    // The error kind tells which stage refused the arena. InvalidQuery here means that the file
    // passed admission and failed in planning, whereas the second case has to stop earlier, with
    // Admission.
    EXPECT_EQ(refused.error().kind, Kind::InvalidQuery);
    // An edge to a socket past the table is refused before planning, by the admission.
    const std::string edge = edited_rift(dir, "edge");
    const auto admitted = drav_game_product::GameArenaOwner::prepare_candidate(
        drav_game_product_test::bytes_of(edge), std::nullopt);
    ASSERT_FALSE(admitted.has_value());
    EXPECT_EQ(admitted.error().kind, Kind::Admission);
}

TEST(PowerRoutePlan, FloatsAreWrittenAsPythonReprWritesThem) {
    // Chosen around the places where Python changes its notation: 9999999999999998.0 is written
    // out in full but 1e16 becomes 1e+16, and 0.0001 stays plain while 0.00001234 becomes
    // 1.234e-05. Negative zero has to keep its sign.
    const double values[] = {20.0,
                             0.0,
                             -0.0,
                             1.368,
                             0.171 * 8.0,
                             1e16,
                             9999999999999998.0,
                             1234567890123456.7,
                             0.0001,
                             0.00001234,
                             -2.5e-5,
                             1.5e300,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             -3.141592653589793,
                             123.456,
                             1e22,
                             5e-324};
    std::string input;
    for (double v : values) {
        char hex[64];
        // Hexadecimal notation carries a double exactly, so Python receives the same bits and no
        // decimal rounding on the way can hide or cause a difference. The longest such text for a
        // double is about 25 characters, well within the buffer.
        std::snprintf(hex, sizeof hex, "%a\n", v);
        input += hex;
    }
    const drav_test::TempDir dir;
    const auto script = dir.write(
        "repr.py", "import sys\nfor line in sys.stdin:\n    print(repr(float.fromhex(line)))\n");
    const auto result = drav_test::run_python(script.string(), {}, input);
    ASSERT_EQ(result.status, 0) << result.err;
    std::string expected;
    for (double v : values)
        expected += routes::float_text(v) + "\n";
    EXPECT_EQ(expected, result.out);
    // Here the text departs from Python's repr, which would give nan and -inf. JSON has no such
    // numbers, so null is written, and these values are kept out of the list above.
    EXPECT_EQ(routes::float_text(std::nan("")), "null");
    EXPECT_EQ(routes::float_text(-std::numeric_limits<double>::infinity()), "null");
}

}  // namespace

}  // namespace arena_routes_test
