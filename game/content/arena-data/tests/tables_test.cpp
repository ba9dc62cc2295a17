// One mutation table per table of the document: each row edits a generated arena and names the
// admission's answer, in validation ("runtime arena ...") or preparation ("runtime ...").

#include <gtest/gtest.h>

#include <string>

#include "arena_data/arena.h"
#include "passes.h"
#include "support.h"

namespace tables_test {

namespace {

using arena_data::ArenaErrorKind;
using arena_test::expect_admission;
using arena_test::Mutation;

constexpr auto kFailed = ArenaErrorKind::ValidationFailed;

TEST(Tables, Modules) {
    const Mutation table[] = {
        {"indices 0, 2", R"([{"set":["modules",1,"index"],"value":2}])", kFailed,
         "module index table is not contiguous"},
        {"indices 0, 2 before a zero footprint",
         R"([{"set":["modules",1,"index"],"value":2},{"set":["modules",0,"footprintWidthCells"],"value":0}])",
         kFailed, "module index table is not contiguous"},
        {"row a number", R"([{"set":["modules",0],"value":5}])", kFailed,
         "runtime indexed table entry must be an object"},
        {"width 0", R"([{"set":["modules",0,"footprintWidthCells"],"value":0}])", kFailed,
         "runtime module footprint must be positive"},
        {"height missing", R"([{"delete":["modules",0,"footprintHeightCells"]}])", kFailed,
         "runtime module footprint must be positive"},
        {"width 2^32", R"([{"set":["modules",0,"footprintWidthCells"],"raw":"4294967296"}])",
         kFailed, "runtime nonnegative integer exceeds u32"},
        {"damage 1000", R"([{"set":["modules",0,"damagePermille"],"value":1000}])", {}},
        {"damage 1001", R"([{"set":["modules",0,"damagePermille"],"value":1001}])", kFailed,
         "runtime permille value is outside 0..1000"},
        {"grime -1", R"([{"set":["modules",0,"grimePermille"],"value":-1}])", kFailed,
         "runtime permille value is outside 0..1000"},
        {"scorch 12.5", R"([{"set":["modules",0,"scorchPermille"],"raw":"12.5"}])", kFailed,
         "runtime arena integer field is missing or invalid"},
        {"emissive wear -0", R"([{"set":["modules",0,"emissiveWearPermille"],"raw":"-0"}])", {}},
        {"damage missing", R"([{"delete":["modules",0,"damagePermille"]}])", kFailed,
         "runtime arena integer field is missing or invalid"},
        {"panel density absent", R"([{"delete":["modules",0,"panelDensityPermille"]}])", {}},
        {"relief null", R"([{"set":["modules",0,"reliefPermille"],"value":null}])", kFailed,
         "runtime arena integer field is missing or invalid"},
        {"strata 1001", R"([{"set":["modules",0,"strataPermille"],"value":1001}])", kFailed,
         "runtime permille value is outside 0..1000"},
        {"span ending at the table's end",
         R"([{"set":["modules",0,"firstCollisionBox"],"length":["collisionBoxes"],"plus":-2},{"set":["modules",0,"collisionBoxCount"],"value":2}])",
         {}},
        {"empty span at the end",
         R"([{"set":["modules",0,"firstCollisionBox"],"length":["collisionBoxes"]},{"set":["modules",0,"collisionBoxCount"],"value":0}])",
         {}},
        {"span one past the end",
         R"([{"set":["modules",0,"firstCollisionBox"],"length":["collisionBoxes"],"plus":-2},{"set":["modules",0,"collisionBoxCount"],"value":3}])",
         kFailed, "module collision span exceeds the collision table"},
        {"empty span past the end",
         R"([{"set":["modules",0,"firstCollisionBox"],"length":["collisionBoxes"],"plus":1},{"set":["modules",0,"collisionBoxCount"],"value":0}])",
         kFailed, "module collision span exceeds the collision table"},
        {"span count missing", R"([{"delete":["modules",0,"collisionBoxCount"]}])", kFailed,
         "runtime arena nonnegative integer field is missing or invalid"},
        {"layer Platform", R"([{"set":["modules",0,"layer"],"value":"Platform"}])", kFailed,
         "runtime module layer is unsupported"},
        {"layer missing", R"([{"delete":["modules",0,"layer"]}])", kFailed,
         "runtime string field is missing or invalid"},
        {"model number", R"([{"set":["modules",0,"model"],"value":3}])", kFailed,
         "runtime string field is missing or invalid"},
        {"world x 2^31", R"([{"set":["modules",0,"worldX"],"raw":"2147483648"}])", kFailed,
         "runtime integer exceeds i32"},
        {"rotation -1", R"([{"set":["modules",0,"rotationQuarterTurns"],"value":-1}])", kFailed,
         "runtime nonnegative integer exceeds u32"},
        {"reflected text", R"([{"set":["modules",0,"reflected"],"value":"yes"}])", kFailed,
         "runtime boolean field is missing or invalid"},
        {"compiled product id number",
         R"([{"set":["modules",0,"compiledProductStableId"],"value":4}])", kFailed,
         "runtime optional string field is invalid"},
        {"compiled product id null",
         R"([{"set":["modules",0,"compiledProductRenderSha256"],"value":null}])",
         {}},
        {"panel density 2^31",
         R"([{"set":["modules",0,"panelDensityPermille"],"raw":"2147483648"}])", kFailed,
         "runtime permille value is outside 0..1000"},
        // Occupancy (module 0 is a floor of many cells; a 2 x 2 footprint for the cell forms).
        {"rectangle with cells",
         R"([{"set":["modules",0,"footprintOccupancy"],"value":{"kind":"rectangle","cells":[]}}])",
         kFailed, "runtime module footprint occupancy is invalid"},
        {"occupancy null", R"([{"set":["modules",0,"footprintOccupancy"],"value":null}])", kFailed,
         "runtime module footprint occupancy is invalid"},
        {"occupancy absent", R"([{"delete":["modules",0,"footprintOccupancy"]}])", {}},
        {"occupancy kind square",
         R"([{"set":["modules",0,"footprintOccupancy"],"value":{"kind":"square"}}])", kFailed,
         "runtime module footprint occupancy is invalid"},
        {"cells ascending",
         R"([{"set":["modules",0,"footprintWidthCells"],"value":2},{"set":["modules",0,"footprintHeightCells"],"value":2},{"set":["modules",0,"footprintOccupancy"],"value":{"kind":"cells","cells":[[0,1],[1,0]]}}])",
         {}},
        {"cells descending y",
         R"([{"set":["modules",0,"footprintWidthCells"],"value":2},{"set":["modules",0,"footprintHeightCells"],"value":2},{"set":["modules",0,"footprintOccupancy"],"value":{"kind":"cells","cells":[[0,1],[0,0]]}}])",
         kFailed, "runtime module footprint occupancy is invalid"},
        {"cells descending x",
         R"([{"set":["modules",0,"footprintWidthCells"],"value":2},{"set":["modules",0,"footprintHeightCells"],"value":2},{"set":["modules",0,"footprintOccupancy"],"value":{"kind":"cells","cells":[[1,0],[0,1]]}}])",
         kFailed, "runtime module footprint occupancy is invalid"},
        {"cells duplicated",
         R"([{"set":["modules",0,"footprintWidthCells"],"value":2},{"set":["modules",0,"footprintHeightCells"],"value":2},{"set":["modules",0,"footprintOccupancy"],"value":{"kind":"cells","cells":[[0,0],[0,0]]}}])",
         kFailed, "runtime module footprint occupancy is invalid"},
        {"cell x at the width",
         R"([{"set":["modules",0,"footprintWidthCells"],"value":2},{"set":["modules",0,"footprintHeightCells"],"value":2},{"set":["modules",0,"footprintOccupancy"],"value":{"kind":"cells","cells":[[2,0]]}}])",
         kFailed, "runtime module footprint occupancy is invalid"},
        {"no cells",
         R"([{"set":["modules",0,"footprintOccupancy"],"value":{"kind":"cells","cells":[]}}])",
         kFailed, "runtime module footprint occupancy is invalid"},
        {"cell of three values",
         R"([{"set":["modules",0,"footprintOccupancy"],"value":{"kind":"cells","cells":[[0,0,0]]}}])",
         kFailed, "runtime module footprint occupancy is invalid"},
        // Practical lights.
        {"light kind flood",
         R"([{"set":["modules",0,"practicalLights"],"value":[{"index":0,"id":"l","emitterId":"e","kind":"flood","worldPositionMillimeters":[0,0,0],"directionPermille":[0,-1000,0],"colorMilli":[1,1,1],"intensityMilli":1,"rangeMillimeters":1,"outerConeCosineMilli":1,"priority":0}]}])",
         kFailed, "runtime module practical-light kind is unsupported"},
        {"two lights of one index",
         R"([{"set":["modules",0,"practicalLights"],"value":[{"index":3,"id":"l","emitterId":"e","kind":"spot","worldPositionMillimeters":[0,0,0],"directionPermille":[0,-1000,0],"colorMilli":[1,1,1],"intensityMilli":1,"rangeMillimeters":1,"outerConeCosineMilli":1,"priority":0},{"index":3,"id":"m","emitterId":"e","kind":"point","worldPositionMillimeters":[0,0,0],"directionPermille":[0,0,0],"colorMilli":[1,1,1],"intensityMilli":1,"rangeMillimeters":1,"outerConeCosineMilli":1,"priority":0}]}])",
         {}},
        {"light vector of two",
         R"([{"set":["modules",0,"practicalLights"],"value":[{"index":0,"id":"l","emitterId":"e","kind":"spot","worldPositionMillimeters":[1,2],"directionPermille":[0,-1000,0],"colorMilli":[1,1,1],"intensityMilli":1,"rangeMillimeters":1,"outerConeCosineMilli":1,"priority":0}]}])",
         kFailed, "runtime practical-light vector must contain three values"},
        {"light vector 3.5",
         R"([{"set":["modules",0,"practicalLights"],"value":[{"index":0,"id":"l","emitterId":"e","kind":"spot","worldPositionMillimeters":[1,2,3.5],"directionPermille":[0,-1000,0],"colorMilli":[1,1,1],"intensityMilli":1,"rangeMillimeters":1,"outerConeCosineMilli":1,"priority":0}]}])",
         kFailed, "runtime practical-light vector value must fit i32"},
        {"lights an object", R"([{"set":["modules",0,"practicalLights"],"value":{}}])", kFailed,
         "runtime optional array field is invalid"},
        {"light a number", R"([{"set":["modules",0,"practicalLights"],"value":[5]}])", kFailed,
         "runtime module practical light must be an object"},
        {"lights null", R"([{"set":["modules",0,"practicalLights"],"value":null}])", {}},
    };
    expect_admission("iron-meridian", table);
}

TEST(Tables, OccupancyBound) {
    // A 64 x 64 footprint may list all 4096 cells; 4097 cells always fail.
    std::string all = "[";
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 64; ++y)
            all += (x || y ? ",[" : "[") + std::to_string(x) + "," + std::to_string(y) + "]";
    const std::string wide =
        R"({"set":["modules",0,"footprintWidthCells"],"value":64},{"set":["modules",0,"footprintHeightCells"],"value":65},)";
    const std::string with_4096 =
        "[" + wide +
        R"({"set":["modules",0,"footprintOccupancy"],"value":{"kind":"cells","cells":)" + all +
        "]}}]";
    const std::string with_4097 =
        "[" + wide +
        R"({"set":["modules",0,"footprintOccupancy"],"value":{"kind":"cells","cells":)" + all +
        ",[0,64]]}}]";
    const Mutation table[] = {
        {"4096 cells", with_4096, {}},
        {"4097 cells", with_4097, kFailed, "runtime module footprint occupancy is invalid"},
    };
    expect_admission("iron-meridian", table);
    const auto documents = arena_test::mutate("iron-meridian", {with_4096});
    const auto arena = arena_data::arena::prepare(documents[0]);
    ASSERT_TRUE(arena.has_value()) << arena.error();
    const auto& occupancy = arena->data.modules[0].footprint_occupancy;
    ASSERT_TRUE(occupancy.has_value());
    EXPECT_EQ(occupancy->form, arena_data::ArenaModuleOccupancy::Form::Cells);
    ASSERT_EQ(occupancy->cells.size(), 4096u);
    EXPECT_EQ(occupancy->cells.back(), (arena_data::ArenaOccupancyCell{63, 63}));
}

TEST(Tables, CollisionBoxes) {
    const Mutation table[] = {
        {"indices 0, 2", R"([{"set":["collisionBoxes",1,"index"],"value":2}])", kFailed,
         "collision index table is not contiguous"},
        {"row a number", R"([{"set":["collisionBoxes",0],"value":5}])", kFailed,
         "runtime indexed table entry must be an object"},
        {"module at the module count",
         R"([{"set":["collisionBoxes",0,"moduleIndex"],"length":["modules"]}])", kFailed,
         "collision module index is outside the module table"},
        {"module at the last module",
         R"([{"set":["collisionBoxes",0,"moduleIndex"],"length":["modules"],"plus":-1}])",
         {}},
        {"half y 0", R"([{"set":["collisionBoxes",0,"halfExtentY"],"value":0}])", kFailed,
         "runtime arena positive integer field is invalid"},
        {"half y -1", R"([{"set":["collisionBoxes",0,"halfExtentY"],"value":-1}])", kFailed,
         "runtime arena nonnegative integer field is missing or invalid"},
        {"half y 2^31", R"([{"set":["collisionBoxes",0,"halfExtentY"],"raw":"2147483648"}])",
         kFailed, "runtime integer exceeds i32"},
        {"ramp axis (0, -1)",
         R"([{"set":["collisionBoxes",0,"kind"],"value":"ramp"},{"set":["collisionBoxes",0,"slopeAxisZ"],"value":-1}])",
         {}},
        {"ramp axis (1, 1)",
         R"([{"set":["collisionBoxes",0,"kind"],"value":"ramp"},{"set":["collisionBoxes",0,"slopeAxisX"],"value":1},{"set":["collisionBoxes",0,"slopeAxisZ"],"value":1}])",
         kFailed, "runtime collision slope axis is invalid"},
        {"ramp axis (0, 0)", R"([{"set":["collisionBoxes",0,"kind"],"value":"ramp"}])", kFailed,
         "runtime collision slope axis is invalid"},
        {"ramp axis (2, 0)",
         R"([{"set":["collisionBoxes",0,"kind"],"value":"ramp"},{"set":["collisionBoxes",0,"slopeAxisX"],"value":2}])",
         kFailed, "runtime collision slope axis is invalid"},
        {"box axis (1, 0)", R"([{"set":["collisionBoxes",0,"slopeAxisX"],"value":1}])", kFailed,
         "runtime collision slope axis is invalid"},
        {"kind wedge without an axis",
         R"([{"set":["collisionBoxes",0,"kind"],"value":"wedge"},{"delete":["collisionBoxes",0,"slopeAxisX"]}])",
         kFailed, "runtime arena integer field is missing or invalid"},
        {"kind wedge", R"([{"set":["collisionBoxes",0,"kind"],"value":"wedge"}])", kFailed,
         "runtime collision kind is unsupported"},
        {"kind Box", R"([{"set":["collisionBoxes",0,"kind"],"value":"Box"}])", kFailed,
         "runtime collision kind is unsupported"},
        {"kind missing", R"([{"delete":["collisionBoxes",0,"kind"]}])", kFailed,
         "runtime arena string field is missing or invalid"},
        {"no category bits", R"([{"delete":["collisionBoxes",0,"categoryBits"]}])", kFailed,
         "runtime nonnegative integer exceeds u32"},
        {"no id", R"([{"delete":["collisionBoxes",0,"id"]}])", kFailed,
         "runtime string field is missing or invalid"},
        {"no centre y", R"([{"delete":["collisionBoxes",0,"centerY"]}])", kFailed,
         "runtime integer exceeds i32"},
    };
    expect_admission("iron-meridian", table);
}

TEST(Tables, SocketsEdgesAndZones) {
    const Mutation table[] = {
        {"socket indices 0, 2", R"([{"set":["sockets",1,"index"],"value":2}])", kFailed,
         "socket index table is not contiguous"},
        {"socket a number", R"([{"set":["sockets",0],"value":5}])", kFailed,
         "runtime indexed table entry must be an object"},
        {"span (L, 0)",
         R"([{"set":["sockets",0,"firstAdjacentEdge"],"length":["socketEdgeIndices"]},{"set":["sockets",0,"adjacentEdgeCount"],"value":0}])",
         {}},
        {"span (L - 1, 1)",
         R"([{"set":["sockets",0,"firstAdjacentEdge"],"length":["socketEdgeIndices"],"plus":-1},{"set":["sockets",0,"adjacentEdgeCount"],"value":1}])",
         {}},
        {"span (L - 1, 2)",
         R"([{"set":["sockets",0,"firstAdjacentEdge"],"length":["socketEdgeIndices"],"plus":-1},{"set":["sockets",0,"adjacentEdgeCount"],"value":2}])",
         kFailed, "socket adjacency span exceeds the edge index table"},
        {"span (L + 1, 0)",
         R"([{"set":["sockets",0,"firstAdjacentEdge"],"length":["socketEdgeIndices"],"plus":1},{"set":["sockets",0,"adjacentEdgeCount"],"value":0}])",
         kFailed, "socket adjacency span exceeds the edge index table"},
        {"span first missing", R"([{"delete":["sockets",0,"firstAdjacentEdge"]}])", kFailed,
         "runtime arena nonnegative integer field is missing or invalid"},
        {"kind utility", R"([{"set":["sockets",2,"kind"],"value":"utility"}])", {}},
        {"kind Relay", R"([{"set":["sockets",2,"kind"],"value":"Relay"}])", kFailed,
         "runtime socket kind is unsupported"},
        {"structure a number", R"([{"set":["sockets",0,"compatibleStructures"],"value":[5]}])",
         kFailed, "runtime compatible structure must be a string"},
        {"no structures", R"([{"set":["sockets",0,"compatibleStructures"],"value":[]}])", {}},
        {"structures missing", R"([{"delete":["sockets",0,"compatibleStructures"]}])", kFailed,
         "runtime array field is missing or invalid"},
        {"world y null", R"([{"set":["sockets",0,"worldY"],"value":null}])", {}},
        {"world y absent", R"([{"delete":["sockets",0,"worldY"]}])", {}},
        {"world y 1.5", R"([{"set":["sockets",0,"worldY"],"raw":"1.5"}])", kFailed,
         "runtime optional integer exceeds i32"},
        {"assembly -1", R"([{"set":["sockets",2,"deploymentAssemblyIndex"],"value":-1}])", kFailed,
         "runtime optional nonnegative integer exceeds u32"},
        {"cell index 2^32", R"([{"set":["sockets",0,"cellIndex"],"raw":"4294967296"}])", kFailed,
         "runtime nonnegative integer exceeds u32"},
        {"edge indices 0, 2", R"([{"set":["edges",1,"index"],"value":2}])", kFailed,
         "edge index table is not contiguous"},
        {"edge a number", R"([{"set":["edges",0],"value":5}])", kFailed,
         "runtime indexed table entry must be an object"},
        {"edge target at the socket count",
         R"([{"set":["edges",0,"toSocketIndex"],"length":["sockets"]}])", kFailed,
         "edge target socket is outside the socket table"},
        {"edge source at the socket count",
         R"([{"set":["edges",0,"fromSocketIndex"],"length":["sockets"]}])", kFailed,
         "edge source socket is outside the socket table"},
        {"edge source missing", R"([{"delete":["edges",0,"fromSocketIndex"]}])", kFailed,
         "runtime arena nonnegative integer field is missing or invalid"},
        {"edge to itself",
         R"([{"copy":["edges",0,"fromSocketIndex"],"to":["edges",0,"toSocketIndex"]}])",
         {}},
        {"edge route past the table",
         R"([{"set":["edges",0,"firstRouteCell"],"length":["edgeRouteCellIndices"]},{"set":["edges",0,"routeCellCount"],"value":1}])",
         kFailed, "edge route span exceeds the route table"},
        {"edge capacity 2^31", R"([{"set":["edges",0,"capacity"],"raw":"2147483648"}])", kFailed,
         "runtime integer exceeds i32"},
        {"zone team slot number", R"([{"set":["zones",0,"teamSlot"],"value":5}])", kFailed,
         "runtime optional string field is invalid"},
        {"zone without team slot", R"([{"delete":["zones",0,"teamSlot"]}])", {}},
        {"zone without cell words", R"([{"delete":["zones",0,"cellWords"]}])", kFailed,
         "runtime array field is missing or invalid"},
        {"zone kind missing", R"([{"delete":["zones",0,"kind"]}])", kFailed,
         "runtime string field is missing or invalid"},
    };
    expect_admission("iron-meridian", table);
}

TEST(Tables, AdjacencyAccessors) {
    const auto& arena = arena_test::prepared_arena("iron-meridian");
    const auto& data = arena.data;
    arena_data::ArenaSocket socket = data.sockets.at(0);
    const auto edges = data.socket_adjacent_edges(socket);
    ASSERT_TRUE(edges.has_value());
    EXPECT_EQ(edges->size(), socket.adjacent_edge_count);
    const auto length = static_cast<std::uint32_t>(data.socket_edge_indices.size());
    socket.first_adjacent_edge = length - 1;
    socket.adjacent_edge_count = 2;
    EXPECT_FALSE(data.socket_adjacent_edges(socket).has_value());
    socket.first_adjacent_edge = 0;
    socket.adjacent_edge_count = 0;
    ASSERT_TRUE(data.socket_adjacent_edges(socket).has_value());
    EXPECT_TRUE(data.socket_adjacent_edges(socket)->empty());
    // A span near the top of the u32 range must not wrap into the table.
    socket.first_adjacent_edge = 0xFFFFFFFFu;
    socket.adjacent_edge_count = 2;
    EXPECT_FALSE(data.socket_adjacent_edges(socket).has_value());
    arena_data::ArenaPowerEdge edge = data.edges.at(0);
    ASSERT_TRUE(data.edge_route_cells(edge).has_value());
    EXPECT_EQ(data.edge_route_cells(edge)->size(), edge.route_cell_count);
    edge.first_route_cell = 0xFFFFFFF0u;
    edge.route_cell_count = 0x20;
    EXPECT_FALSE(data.edge_route_cells(edge).has_value());
}

TEST(Tables, Hangars) {
    const Mutation table[] = {
        {"indices 0, 2", R"([{"set":["hangars",1,"index"],"value":2}])", kFailed,
         "hangar index table is not contiguous"},
        {"row a number", R"([{"set":["hangars",0],"value":5}])", kFailed,
         "runtime indexed table entry must be an object"},
        {"launch zone at the zone count",
         R"([{"set":["hangars",0,"launchZoneIndex"],"length":["zones"]}])", kFailed,
         "hangar launch zone is outside the zone table"},
        {"launch zone at the last zone",
         R"([{"set":["hangars",0,"launchZoneIndex"],"length":["zones"],"plus":-1}])",
         {}},
        {"every reference out of range",
         R"([{"set":["hangars",0,"launchZoneIndex"],"length":["zones"]},{"set":["hangars",0,"rootSocketIndex"],"length":["sockets"]},{"set":["hangars",0,"moduleIndex"],"length":["modules"]}])",
         kFailed, "hangar module index is outside the module table"},
        {"root socket out of range",
         R"([{"set":["hangars",1,"rootSocketIndex"],"length":["sockets"]}])", kFailed,
         "hangar root socket is outside the socket table"},
        {"no zones at all", R"([{"set":["zones"],"value":[]}])", kFailed,
         "hangar launch zone is outside the zone table"},
        {"pads absent", R"([{"delete":["hangars",0,"stagingPads"]}])", {}},
        {"pads null", R"([{"set":["hangars",0,"stagingPads"],"value":null}])", {}},
        {"pads empty", R"([{"set":["hangars",0,"stagingPads"],"value":[]}])", {}},
        {"pads an object", R"([{"set":["hangars",0,"stagingPads"],"value":{}}])", kFailed,
         "runtime optional array field is invalid"},
        {"pad a number", R"([{"set":["hangars",0,"stagingPads",0],"value":5}])", kFailed,
         "runtime staging pad must be an object"},
        {"pad id number", R"([{"set":["hangars",0,"stagingPads",0,"id"],"value":5}])", kFailed,
         "runtime optional string field is invalid"},
        {"pad world y 1.5", R"([{"set":["hangars",0,"stagingPads",0,"worldY"],"raw":"1.5"}])",
         kFailed, "runtime optional integer exceeds i32"},
        {"pad facing (1, 1)", R"([{"set":["hangars",0,"stagingPads",0,"facingZ"],"value":1}])", {}},
        {"pads of one index", R"([{"set":["hangars",0,"stagingPads",1,"index"],"value":0}])", {}},
        {"no team slot", R"([{"delete":["hangars",0,"teamSlot"]}])", kFailed,
         "runtime string field is missing or invalid"},
        {"team slot team-c", R"([{"set":["hangars",0,"teamSlot"],"value":"team-c"}])", {}},
        {"objective y null",
         R"([{"set":["hangars",0,"compiledObjectiveWorldY"],"value":null}])",
         {}},
        {"objective y 2.5", R"([{"set":["hangars",0,"compiledObjectiveWorldY"],"raw":"2.5"}])",
         kFailed, "runtime optional integer exceeds i32"},
        {"defence rule missing", R"([{"delete":["hangars",0,"defenceRule"]}])", kFailed,
         "runtime string field is missing or invalid"},
    };
    expect_admission("iron-meridian", table);
}

TEST(Tables, HangarPadsReadFirst) {
    // A hangar row whose index and one pad are both bad reports the pad: the pads are read first.
    const auto documents = arena_test::mutate(
        "iron-meridian",
        {R"([{"set":["hangars",0,"stagingPads",0,"worldX"],"value":"x"},{"set":["hangars",0,"defenceRule"],"value":1}])"});
    const auto arena = arena_data::arena::prepare(documents[0]);
    ASSERT_FALSE(arena.has_value());
    EXPECT_EQ(arena.error().message, "runtime integer exceeds i32");
}

TEST(Tables, Terrain) {
    const Mutation table[] = {
        {"generated", "[]", {}},
        {"no patches", R"([{"delete":["terrainGeometryPatches"]}])", {}},
        {"no terrain",
         R"([{"delete":["terrainGeometryPatches"]},{"delete":["terrainGeometry"]}])",
         {}},
        {"empty patches", R"([{"set":["terrainGeometryPatches"],"value":[]}])", kFailed,
         "runtime terrain patch list must not be empty"},
        {"patches an object", R"([{"set":["terrainGeometryPatches"],"value":{}}])", kFailed,
         "runtime arena optional array field is invalid"},
        {"patches without a primary", R"([{"delete":["terrainGeometry"]}])", kFailed,
         "runtime terrain patches require a primary product"},
        {"a primary and 31 patches", R"([{"repeat":["terrainGeometryPatches",0],"times":30}])", {}},
        {"a primary and 32 patches", R"([{"repeat":["terrainGeometryPatches",0],"times":31}])",
         kFailed, "runtime terrain product count exceeds the safe range"},
        {"product a number", R"([{"set":["terrainGeometry"],"value":5}])", kFailed,
         "runtime terrain product must be an object"},
        {"product empty", R"([{"set":["terrainGeometryPatches",0],"value":{}}])", kFailed,
         "runtime arena object field is missing or invalid"},
        {"no render domain", R"([{"delete":["terrainGeometryPatches",0,"render","domain"]}])",
         kFailed, "runtime arena object field is missing or invalid"},
        {"render count 0",
         R"([{"set":["terrainGeometryPatches",0,"render","domain","sampleCountX"],"value":0}])",
         kFailed, "runtime arena positive integer field is invalid"},
        {"render count missing",
         R"([{"delete":["terrainGeometryPatches",0,"render","domain","sampleCountZ"]}])", kFailed,
         "runtime arena nonnegative integer field is missing or invalid"},
        {"render counts overflow",
         R"([{"set":["terrainGeometryPatches",0,"render","domain","sampleCountX"],"raw":"4294967296"},{"set":["terrainGeometryPatches",0,"render","domain","sampleCountZ"],"raw":"4294967296"}])",
         kFailed, "runtime terrain vertex count overflows"},
        {"collision count 0",
         R"([{"set":["terrainGeometryPatches",0,"collision","domain","sampleCountX"],"value":0}])",
         kFailed, "runtime terrain render and collision domains disagree"},
        {"collision heights one short",
         R"([{"delete":["terrainGeometryPatches",0,"collision","heightsMillimeters",0]}])", kFailed,
         "runtime terrain render and collision domains disagree"},
        {"normals one short",
         R"([{"delete":["terrainGeometryPatches",0,"render","normalYSnorm16",0]}])", kFailed,
         "runtime terrain render array length is invalid"},
        {"normals an object",
         R"([{"set":["terrainGeometryPatches",0,"render","normalZSnorm16"],"value":{}}])", kFailed,
         "runtime arena array field is missing or invalid"},
        {"seven indices",
         R"([{"set":["terrainGeometryPatches",0,"render","triangleIndices"],"value":[0,1,2,3,4,5,6]}])",
         kFailed, "runtime terrain triangle index count is invalid"},
        {"no indices",
         R"([{"set":["terrainGeometryPatches",0,"render","triangleIndices"],"value":[]}])",
         {}},
        {"other origins and spacings",
         R"([{"set":["terrainGeometryPatches",0,"collision","domain","originXMillimeters"],"value":-5},{"set":["terrainGeometryPatches",0,"collision","domain","sampleSpacingMillimeters"],"value":3}])",
         {}},
        {"height 2^31",
         R"([{"set":["terrainGeometryPatches",0,"collision","heightsMillimeters",0],"raw":"2147483648"}])",
         kFailed, "runtime integer exceeds i32"},
        {"height 12.0",
         R"([{"set":["terrainGeometryPatches",0,"render","heightsMillimeters",0],"raw":"12.0"}])",
         kFailed, "runtime integer exceeds i32"},
        {"normal -32769",
         R"([{"set":["terrainGeometryPatches",0,"render","normalXSnorm16",0],"value":-32769}])",
         kFailed, "runtime integer exceeds i16"},
        {"normal -32768",
         R"([{"set":["terrainGeometryPatches",0,"render","normalXSnorm16",0],"value":-32768}])",
         {}},
        {"index -1",
         R"([{"set":["terrainGeometryPatches",0,"render","triangleIndices",0],"value":-1}])",
         kFailed, "runtime integer exceeds u32"},
        {"material null",
         R"([{"set":["terrainGeometryPatches",0,"render","material"],"value":null}])", kFailed,
         "runtime terrain material must be an object"},
        {"material absent", R"([{"delete":["terrainGeometryPatches",0,"render","material"]}])", {}},
        {"material without version",
         R"([{"delete":["terrainGeometryPatches",0,"render","material","materialVersion"]}])",
         kFailed, "runtime string field is missing or invalid"},
        {"material version 3",
         R"([{"set":["terrainGeometryPatches",0,"render","material","materialVersion"],"value":"terrain-material-v3"}])",
         kFailed, "runtime terrain material version is unsupported"},
        {"bad Base64 before an unknown version",
         R"([{"set":["terrainGeometryPatches",0,"render","material","materialVersion"],"value":"terrain-material-v3"},{"set":["terrainGeometryPatches",0,"render","material","baseColorRoughnessRgba8Base64"],"value":"AB=="}])",
         kFailed, "runtime material Base64 padding is invalid"},
        {"version 1 ignores the version 2 keys",
         R"([{"set":["terrainGeometryPatches",0,"render","material","materialVersion"],"value":"terrain-material-v1"},{"delete":["terrainGeometryPatches",0,"render","material","normalXYAoRgb8Base64"]}])",
         {}},
        {"detail spacing 1.5",
         R"([{"set":["terrainGeometryPatches",0,"render","material","detailSampleSpacingMillimeters"],"raw":"1.5"}])",
         kFailed, "runtime integer field is missing or invalid"},
        {"domain origin 1.5",
         R"([{"set":["terrainGeometryPatches",0,"render","domain","originXMillimeters"],"raw":"1.5"}])",
         kFailed, "runtime integer field is missing or invalid"},
        {"product version -1",
         R"([{"set":["terrainGeometryPatches",0,"productVersion"],"value":-1}])", kFailed,
         "runtime nonnegative integer exceeds u32"},
        {"kernel version missing", R"([{"delete":["terrainGeometryPatches",0,"kernelVersion"]}])",
         kFailed, "runtime string field is missing or invalid"},
        {"category bits missing",
         R"([{"delete":["terrainGeometryPatches",0,"collision","categoryBits"]}])", kFailed,
         "runtime nonnegative integer exceeds u32"},
        {"declared maximum 1.5",
         R"([{"set":["terrainGeometryPatches",0,"collision","maximumHeightMillimeters"],"raw":"1.5"}])",
         kFailed, "runtime integer exceeds i32"},
    };
    expect_admission("rift-crucible", table);
}

TEST(Tables, TerrainTotalsAndRecords) {
    const auto& arena = arena_test::prepared_arena("rift-crucible");
    ASSERT_EQ(arena.data.terrain_products.size(), 2u);
    std::uint64_t vertices = 0;
    std::uint64_t indices = 0;
    for (const auto& product : arena.data.terrain_products) {
        vertices += std::uint64_t{product.render.domain.sample_count_x} *
                    product.render.domain.sample_count_z;
        indices += product.render.triangle_indices.size();
        EXPECT_EQ(product.collision_heights_millimeters.size(),
                  std::uint64_t{product.collision_domain.sample_count_x} *
                      product.collision_domain.sample_count_z);
        ASSERT_TRUE(product.render.material.has_value());
        EXPECT_EQ(product.render.material->version, 2u);
        // One base colour per render sample; the normal texture has a texel per metre.
        const auto& domain = product.render.domain;
        const auto& material = *product.render.material;
        EXPECT_EQ(material.base_color_roughness.size(),
                  4u * domain.sample_count_x * domain.sample_count_z);
        EXPECT_EQ(material.detail_sample_spacing_millimeters, 1000);
        EXPECT_EQ(std::int64_t{material.detail_sample_count_x - 1} * 1000,
                  std::int64_t{domain.sample_count_x - 1} * domain.sample_spacing_millimeters);
        EXPECT_EQ(std::int64_t{material.detail_sample_count_z - 1} * 1000,
                  std::int64_t{domain.sample_count_z - 1} * domain.sample_spacing_millimeters);
        EXPECT_EQ(material.normal_xy_ao.size(),
                  3u * material.detail_sample_count_x * material.detail_sample_count_z);
    }
    EXPECT_EQ(arena.terrain_product_count, 2u);
    EXPECT_EQ(arena.terrain_vertex_count, vertices);
    EXPECT_EQ(arena.terrain_index_count, indices);
}

TEST(Tables, Navigation) {
    const Mutation table[] = {
        {"navigation an array", R"([{"set":["navigation"],"value":[]}])", kFailed,
         "runtime arena object field is missing or invalid"},
        {"width one less", R"([{"set":["navigation","width"],"value":63}])", kFailed,
         "navigation bounds do not match the arena grid"},
        {"height missing", R"([{"delete":["navigation","height"]}])", kFailed,
         "runtime arena nonnegative integer field is missing or invalid"},
        {"height one more", R"([{"set":["navigation","height"],"value":65}])", kFailed,
         "navigation bounds do not match the arena grid"},
        {"stride 3 on 64 cells", R"([{"set":["navigation","wordsPerRow"],"value":3}])", kFailed,
         "navigation word stride is invalid"},
        {"stride 0", R"([{"set":["navigation","wordsPerRow"],"value":0}])", kFailed,
         "runtime arena positive integer field is invalid"},
        {"platform one short", R"([{"delete":["navigation","platformWords",0]}])", kFailed,
         "navigation word table has the wrong length"},
        {"blocked one long", R"([{"append":["navigation","blockedWords"],"value":0}])", kFailed,
         "navigation word table has the wrong length"},
        {"walkable missing", R"([{"delete":["navigation","walkableWords"]}])", kFailed,
         "runtime arena array field is missing or invalid"},
        {"word 1.5 passes validation, not preparation",
         R"([{"set":["navigation","walkableWords",3],"raw":"1.5"}])", kFailed,
         "runtime navigation word is invalid"},
        {"word -1", R"([{"set":["navigation","walkableWords",3],"value":-1}])", {}},
    };
    expect_admission("iron-meridian", table);
}

TEST(Tables, NavigationStrideOf33Cells) {
    // A grid 33 cells wide needs two words per row.
    const std::string grid33 =
        R"([{"set":["grid","width"],"value":33},{"set":["navigation","width"],"value":33},)"
        R"({"set":["navigation","wordsPerRow"],"value":2},{"set":["navigation","platformWords"],"value":[0,0]},)"
        R"({"set":["navigation","walkableWords"],"value":[0,0]},{"set":["navigation","blockedWords"],"value":[0,0]},)"
        R"({"set":["spatial","chunksWide"],"value":9}])";
    std::string stride1 = grid33;
    stride1.replace(stride1.find(R"("wordsPerRow"],"value":2)"), 24, R"("wordsPerRow"],"value":1)");
    const auto documents = arena_test::mutate("minimal", {grid33, stride1});
    const auto arena = arena_data::arena::prepare(documents[0]);
    ASSERT_FALSE(arena.has_value());
    // Past the navigation check; the single chunk no longer covers a 9-chunk grid.
    EXPECT_EQ(arena.error().message, "runtime spatial chunk count is invalid");
    const auto narrow = arena_data::arena::prepare(documents[1]);
    ASSERT_FALSE(narrow.has_value());
    EXPECT_EQ(narrow.error().message, "navigation word stride is invalid");
}

TEST(Tables, CameraVolumes) {
    const Mutation table[] = {
        {"bidirectional null", R"([{"set":["cameraVolumes",0,"bidirectional"],"value":null}])", {}},
        {"bidirectional text", R"([{"set":["cameraVolumes",0,"bidirectional"],"value":"true"}])",
         kFailed, "runtime optional boolean field is invalid"},
        {"forward x 1.5", R"([{"set":["cameraVolumes",0,"forwardX"],"raw":"1.5"}])", kFailed,
         "runtime optional integer exceeds i32"},
        {"hysteresis absent", R"([{"delete":["cameraVolumes",0,"hysteresisMilliseconds"]}])", {}},
        {"spectator missing", R"([{"delete":["cameraVolumes",0,"spectatorAllowed"]}])", kFailed,
         "runtime boolean field is missing or invalid"},
        {"priority missing", R"([{"delete":["cameraVolumes",0,"priority"]}])", kFailed,
         "runtime integer exceeds i32"},
        {"profile number", R"([{"set":["cameraVolumes",0,"profile"],"value":4}])", kFailed,
         "runtime string field is missing or invalid"},
        {"index 2^32 + 1", R"([{"set":["cameraVolumes",1,"index"],"raw":"4294967297"}])", kFailed,
         "camera volume index table is not contiguous"},
        {"volume a number", R"([{"set":["cameraVolumes",0],"value":5}])", kFailed,
         "runtime indexed table entry must be an object"},
    };
    expect_admission("iron-meridian", table);
}

TEST(Tables, SpatialIndex) {
    const Mutation table[] = {
        {"chunk size 0", R"([{"set":["spatial","chunkSizeCells"],"value":0}])", kFailed,
         "runtime arena positive integer field is invalid"},
        {"chunk size 8", R"([{"set":["spatial","chunkSizeCells"],"value":8}])", kFailed,
         "runtime spatial chunk size is unsupported"},
        {"chunks wide one more", R"([{"set":["spatial","chunksWide"],"value":9}])", kFailed,
         "runtime spatial bounds are invalid"},
        {"chunks high missing", R"([{"delete":["spatial","chunksHigh"]}])", kFailed,
         "runtime arena nonnegative integer field is missing or invalid"},
        {"one chunk short", R"([{"delete":["spatial","chunks",-1]}])", kFailed,
         "runtime spatial chunk count is invalid"},
        {"chunk indices 0, 2", R"([{"set":["spatial","chunks",1,"index"],"value":2}])", kFailed,
         "spatial chunk index table is not contiguous"},
        {"chunk a number", R"([{"set":["spatial","chunks",1],"value":5}])", kFailed,
         "runtime indexed table entry must be an object"},
        {"residency lazy", R"([{"set":["spatial","staticCollisionResidency"],"value":"lazy"}])",
         kFailed, "runtime static collision residency is unsupported"},
        {"module entry at the count",
         R"([{"set":["spatial","chunkModuleIndices",0],"length":["modules"]}])", kFailed,
         "spatial module index is outside the module table"},
        {"candidate at the count",
         R"([{"set":["spatial","chunkCollisionBoxIndices",0],"length":["collisionBoxes"]}])",
         kFailed, "spatial collision index is outside the collision table"},
        {"owned at the count",
         R"([{"set":["spatial","chunkOwnedCollisionBoxIndices",0],"length":["collisionBoxes"]}])",
         kFailed, "spatial owned collision index is outside the collision table"},
        {"owned one long", R"([{"append":["spatial","chunkOwnedCollisionBoxIndices"],"value":0}])",
         kFailed, "spatial collision ownership does not cover the collision table"},
        {"cell min x", R"([{"set":["spatial","chunks",1,"cellMinX"],"value":0}])", kFailed,
         "runtime spatial chunk bounds are invalid"},
        {"cell max z", R"([{"set":["spatial","chunks",0,"cellMaxZExclusive"],"value":5}])", kFailed,
         "runtime spatial chunk bounds are invalid"},
        {"span past its table",
         R"([{"set":["spatial","chunks",0,"firstModuleIndex"],"length":["spatial","chunkModuleIndices"],"plus":1}])",
         kFailed, "runtime spatial chunk span exceeds its table"},
        {"span not contiguous",
         R"([{"set":["spatial","chunks",0,"firstCollisionBoxIndex"],"value":1}])", kFailed,
         "runtime spatial chunk spans are not contiguous"},
        {"spans not complete", R"([{"append":["spatial","chunkModuleIndices"],"value":0}])",
         kFailed, "runtime spatial spans are not contiguous and complete"},
    };
    expect_admission("iron-meridian", table);
}

// Ownership rules on a fixture of one module with boxes in a 2 x 1 chunk grid.
std::string owned_fixture(std::string_view boxes, std::string_view chunk0, std::string_view chunk1,
                          std::string_view candidates, std::string_view owned) {
    std::string edits = "[";
    edits += R"({"set":["grid","width"],"value":8},)";
    edits +=
        R"({"set":["navigation","width"],"value":8},{"set":["spatial","chunksWide"],"value":2},)";
    edits +=
        R"({"set":["modules"],"value":[{"index":0,"layer":"cover","id":"m","model":"models/modules/cover-1x1.glb","materialSet":"s","footprintWidthCells":1,"footprintHeightCells":1,"surfaceSeed":0,"damagePermille":0,"grimePermille":0,"scorchPermille":0,"emissiveWearPermille":0,"decalQuarterTurns":0,"worldX":0,"worldY":0,"worldZ":0,"rotationQuarterTurns":0,"reflected":false,"firstCollisionBox":0,"collisionBoxCount":0}]},)";
    edits += R"({"set":["collisionBoxes"],"value":)" + std::string(boxes) + "},";
    edits += R"({"set":["spatial","chunks"],"value":[)" + std::string(chunk0) + "," +
             std::string(chunk1) + "]},";
    edits += R"({"set":["spatial","chunkCollisionBoxIndices"],"value":)" + std::string(candidates) +
             "},";
    edits += R"({"set":["spatial","chunkOwnedCollisionBoxIndices"],"value":)" + std::string(owned) +
             "}]";
    return edits;
}

std::string box(int index, int centre_x) {
    return R"({"index":)" + std::to_string(index) +
           R"(,"id":"m/b","moduleIndex":0,"categoryBits":1,"kind":"box","centerX":)" +
           std::to_string(centre_x) +
           R"(,"centerY":0,"centerZ":1,"halfExtentX":1,"halfExtentY":1,"halfExtentZ":1,"slopeAxisX":0,"slopeAxisZ":0})";
}

std::string chunk(int index, int first_candidate, int candidates, int first_owned, int owned) {
    return R"({"index":)" + std::to_string(index) + R"(,"cellMinX":)" + std::to_string(index * 4) +
           R"(,"cellMinZ":0,"cellMaxXExclusive":)" + std::to_string(index * 4 + 4) +
           R"(,"cellMaxZExclusive":1,"firstModuleIndex":0,"moduleIndexCount":0,"firstCollisionBoxIndex":)" +
           std::to_string(first_candidate) + R"(,"collisionBoxIndexCount":)" +
           std::to_string(candidates) + R"(,"firstOwnedCollisionBoxIndex":)" +
           std::to_string(first_owned) + R"(,"ownedCollisionBoxIndexCount":)" +
           std::to_string(owned) + "}";
}

TEST(Tables, SpatialOwnership) {
    // Tile 4: centres 2 and 6 lie in chunk 0 (cells 0 to 3), 18 and 22 in chunk 1.
    const std::string two = "[" + box(0, 2) + "," + box(1, 22) + "]";
    const std::string four =
        "[" + box(0, 2) + "," + box(1, 6) + "," + box(2, 18) + "," + box(3, 22) + "]";
    const std::string table_rows[] = {
        // Boxes 0 and 1 in chunk 0 (cells 0 to 3), boxes 2 and 3 in chunk 1.
        owned_fixture(four, chunk(0, 0, 2, 0, 2), chunk(1, 2, 2, 2, 2), "[0,1,2,3]", "[0,1,2,3]"),
        owned_fixture(four, chunk(0, 0, 2, 0, 2), chunk(1, 2, 2, 2, 2), "[0,1,2,3]", "[1,0,2,3]"),
        owned_fixture(four, chunk(0, 0, 2, 0, 2), chunk(1, 2, 2, 2, 2), "[0,1,2,3]", "[0,0,2,3]"),
        owned_fixture(four, chunk(0, 0, 2, 0, 2), chunk(1, 2, 2, 2, 2), "[0,1,2,3]", "[0,1,1,3]"),
        owned_fixture(four, chunk(0, 0, 2, 0, 2), chunk(1, 2, 2, 2, 2), "[0,1,2,3]", "[0,1,3,2]"),
        owned_fixture(four, chunk(0, 0, 2, 0, 2), chunk(1, 2, 2, 2, 2), "[0,2,1,3]", "[0,1,2,3]"),
        owned_fixture(four, chunk(0, 0, 2, 0, 1), chunk(1, 2, 2, 1, 3), "[0,1,2,3]", "[0,1,2,3]"),
        // Box centre -1 with tile 4 is cell -1 (truncating division would say cell 0).
        owned_fixture("[" + box(0, -1) + "," + box(1, 6) + "]", chunk(0, 0, 2, 0, 2),
                      chunk(1, 2, 0, 2, 0), "[0,1]", "[0,1]"),
        // Box centre 32 is cell 8, past the grid's 8 cells.
        owned_fixture("[" + box(0, 2) + "," + box(1, 32) + "]", chunk(0, 0, 1, 0, 1),
                      chunk(1, 1, 1, 1, 1), "[0,1]", "[0,1]"),
        owned_fixture(two, chunk(0, 0, 2, 0, 2), chunk(1, 2, 0, 2, 0), "[0,1]", "[0,1]"),
    };
    const Mutation table[] = {
        {"owned by their centres' chunks", table_rows[0], {}},
        {"owned 1 then 0", table_rows[1], kFailed,
         "runtime collision ownership is not unique and ordered"},
        {"owned 0 twice", table_rows[2], kFailed,
         "runtime collision ownership is not unique and ordered"},
        {"box 1 owned by both chunks", table_rows[3], kFailed,
         "runtime collision ownership is not unique and ordered"},
        {"owned 3 then 2", table_rows[4], kFailed,
         "runtime collision ownership is not unique and ordered"},
        {"owner missing from its candidates", table_rows[5], kFailed,
         "runtime collision owner is missing from its query candidates"},
        {"owned by the wrong chunk", table_rows[6], kFailed,
         "runtime collision ownership disagrees with the primitive centre"},
        {"centre -1 with tile 4", table_rows[7], kFailed,
         "runtime collision centre is outside the arena grid"},
        {"centre past the grid", table_rows[8], kFailed,
         "runtime collision centre is outside the arena grid"},
        {"box of chunk 1 owned by chunk 0", table_rows[9], kFailed,
         "runtime collision ownership disagrees with the primitive centre"},
    };
    expect_admission("minimal", table);
}

TEST(Tables, SpatialAccessors) {
    const auto& arena = arena_test::prepared_arena("iron-meridian");
    const auto& spatial = arena.data.spatial;
    for (std::uint32_t box = 0; box < arena.data.collision_boxes.size(); ++box) {
        const auto owner = spatial.collision_owner_chunk_index(box);
        ASSERT_TRUE(owner.has_value()) << box;
        const auto owned = spatial.owned_collision_box_indices(spatial.chunks.at(*owner));
        ASSERT_TRUE(owned.has_value());
        EXPECT_NE(std::find(owned->begin(), owned->end(), box), owned->end());
    }
    EXPECT_FALSE(spatial
                     .collision_owner_chunk_index(
                         static_cast<std::uint32_t>(arena.data.collision_boxes.size()))
                     .has_value());
    arena_data::SpatialChunk broken = spatial.chunks.at(0);
    broken.first_module_index = static_cast<std::uint32_t>(spatial.chunk_module_indices.size());
    broken.module_index_count = 1;
    EXPECT_FALSE(spatial.module_indices(broken).has_value());
    broken.first_collision_box_index = 0xFFFFFFFFu;
    broken.collision_box_index_count = 1;
    EXPECT_FALSE(spatial.collision_box_indices(broken).has_value());
}

TEST(Tables, RelayUnderpasses) {
    const std::string lights16 =
        R"([{"repeat":["relayUnderpasses",0,"practicalLights",0],"times":12,"renumber":"index","unique":["id","emitterSolidId"]}])";
    const Mutation table[] = {
        {"generated", "[]", {}},
        {"none", R"([{"set":["relayUnderpasses"],"value":[]}])", {}},
        {"index 1", R"([{"set":["relayUnderpasses",0,"index"],"value":1}])", kFailed,
         "relay underpass index table is not contiguous"},
        {"module at the module count",
         R"([{"set":["relayUnderpasses",0,"moduleIndex"],"length":["modules"]}])", kFailed,
         "relay underpass module is outside the module table"},
        {"socket at the socket count",
         R"([{"set":["relayUnderpasses",0,"relaySocketIndex"],"length":["sockets"]}])", kFailed,
         "relay underpass socket is outside the socket table"},
        {"camera at the camera count",
         R"([{"set":["relayUnderpasses",0,"cameraVolumeIndex"],"length":["cameraVolumes"]}])",
         kFailed, "relay underpass camera volume is outside the camera table"},
        {"no camera volumes", R"([{"delete":["cameraVolumes"]}])", kFailed,
         "relay underpass camera volume is outside the camera table"},
        {"route half width 0", R"([{"set":["relayUnderpasses",0,"routeHalfWidth"],"value":0}])",
         kFailed, "runtime arena positive integer field is invalid"},
        {"relay y 1.5", R"([{"set":["relayUnderpasses",0,"relayWorldY"],"raw":"1.5"}])", kFailed,
         "runtime arena integer field is missing or invalid"},
        {"empty id", R"([{"set":["relayUnderpasses",0,"id"],"value":""}])", kFailed,
         "runtime relay underpass id is empty"},
        {"archetype closed", R"([{"set":["relayUnderpasses",0,"archetype"],"value":"closed"}])",
         kFailed, "runtime relay underpass archetype is invalid"},
        {"open flank with an enclosure",
         R"([{"set":["relayUnderpasses",0,"enclosureModuleIndices"],"value":[3]}])", kFailed,
         "runtime relay underpass archetype and enclosure table disagree"},
        {"hard choke with one module",
         R"([{"set":["relayUnderpasses",0,"archetype"],"value":"hard-choke"},{"set":["relayUnderpasses",0,"enclosureModuleIndices"],"value":[3]}])",
         kFailed, "runtime relay underpass archetype and enclosure table disagree"},
        {"hard choke with two modules",
         R"([{"set":["relayUnderpasses",0,"archetype"],"value":"hard-choke"},{"set":["relayUnderpasses",0,"enclosureModuleIndices"],"value":[3,5]}])",
         {}},
        {"enclosure 3, 3",
         R"([{"set":["relayUnderpasses",0,"archetype"],"value":"hard-choke"},{"set":["relayUnderpasses",0,"enclosureModuleIndices"],"value":[3,3]}])",
         kFailed, "runtime relay underpass enclosure indices are not unique and ordered"},
        {"enclosure 5, 2",
         R"([{"set":["relayUnderpasses",0,"archetype"],"value":"hard-choke"},{"set":["relayUnderpasses",0,"enclosureModuleIndices"],"value":[5,2]}])",
         kFailed, "runtime relay underpass enclosure indices are not unique and ordered"},
        {"enclosure at the module count out of order",
         R"([{"set":["relayUnderpasses",0,"archetype"],"value":"hard-choke"},{"set":["relayUnderpasses",0,"enclosureModuleIndices"],"value":[5,2]},{"set":["relayUnderpasses",0,"enclosureModuleIndices",1],"length":["modules"]}])",
         kFailed, "relay underpass enclosure module is outside the module table"},
        {"one route sample",
         R"([{"set":["relayUnderpasses",0,"routeSamples"],"value":[{"id":"s","worldX":0,"worldY":0,"worldZ":0}]}])",
         kFailed, "runtime relay underpass route requires at least two samples"},
        {"route sample a number", R"([{"set":["relayUnderpasses",0,"routeSamples",1],"value":5}])",
         kFailed, "runtime relay underpass route sample must be an object"},
        {"route sample id empty",
         R"([{"set":["relayUnderpasses",0,"routeSamples",1,"id"],"value":""}])", kFailed,
         "runtime relay underpass route sample id is empty"},
        {"route sample ids repeated",
         R"([{"copy":["relayUnderpasses",0,"routeSamples",0,"id"],"to":["relayUnderpasses",0,"routeSamples",1,"id"]}])",
         {}},
        {"16 lights", lights16, {}},
        {"17 lights",
         R"([{"repeat":["relayUnderpasses",0,"practicalLights",0],"times":13,"renumber":"index","unique":["id","emitterSolidId"]}])",
         kFailed, "runtime relay underpass practical-light count exceeds the compiled bound"},
        {"light indices 0, 2",
         R"([{"set":["relayUnderpasses",0,"practicalLights",1,"index"],"value":2}])", kFailed,
         "runtime relay underpass practical-light index table is not contiguous"},
        {"light a number", R"([{"set":["relayUnderpasses",0,"practicalLights",1],"value":5}])",
         kFailed, "runtime indexed table entry must be an object"},
        {"emitter repeated",
         R"([{"copy":["relayUnderpasses",0,"practicalLights",0,"emitterSolidId"],"to":["relayUnderpasses",0,"practicalLights",1,"emitterSolidId"]}])",
         kFailed, "runtime relay underpass practical-light identities are empty or duplicated"},
        {"light id empty",
         R"([{"set":["relayUnderpasses",0,"practicalLights",2,"id"],"value":""}])", kFailed,
         "runtime relay underpass practical-light identities are empty or duplicated"},
        {"zero direction",
         R"([{"set":["relayUnderpasses",0,"practicalLights",0,"directionYPermille"],"value":0}])",
         kFailed,
         "runtime relay underpass practical-light values are outside the compiled contract"},
        {"colour 4001",
         R"([{"set":["relayUnderpasses",0,"practicalLights",0,"colorRedMilli"],"value":4001}])",
         kFailed,
         "runtime relay underpass practical-light values are outside the compiled contract"},
        {"colour 4000",
         R"([{"set":["relayUnderpasses",0,"practicalLights",0,"colorRedMilli"],"value":4000}])",
         {}},
        {"range 0", R"([{"set":["relayUnderpasses",0,"practicalLights",0,"range"],"value":0}])",
         kFailed,
         "runtime relay underpass practical-light values are outside the compiled contract"},
        {"cone 1000",
         R"([{"set":["relayUnderpasses",0,"practicalLights",0,"outerConeCosineMilli"],"value":1000}])",
         kFailed,
         "runtime relay underpass practical-light values are outside the compiled contract"},
        {"cone 999",
         R"([{"set":["relayUnderpasses",0,"practicalLights",0,"outerConeCosineMilli"],"value":999}])",
         {}},
        {"priority 1.5",
         R"([{"set":["relayUnderpasses",0,"practicalLights",0,"priority"],"raw":"1.5"}])", kFailed,
         "runtime arena integer field is missing or invalid"},
        {"relay x 2^31", R"([{"set":["relayUnderpasses",0,"relayWorldX"],"raw":"2147483648"}])",
         kFailed, "runtime integer exceeds i32"},
    };
    expect_admission("rift-crucible", table);
}

TEST(Tables, RelayUnderpassRecord) {
    const auto& arena = arena_test::prepared_arena("rift-crucible");
    ASSERT_EQ(arena.data.relay_underpasses.size(), 1u);
    const auto& u = arena.data.relay_underpasses[0];
    EXPECT_EQ(u.archetype, arena_data::ArenaUnderpassArchetype::OpenFlank);
    EXPECT_GE(u.route_samples.size(), 4u);
    EXPECT_TRUE(u.enclosure_module_indices.empty());
    const auto& relay = arena.data.sockets.at(u.relay_socket_index);
    EXPECT_EQ(relay.kind, arena_data::ArenaSocketKind::Relay);
    EXPECT_EQ(u.relay_world_x, relay.world_x);
    EXPECT_EQ(u.relay_world_z, relay.world_z);
    const auto& volume = arena.data.camera_volumes.at(u.camera_volume_index);
    EXPECT_EQ(volume.id, u.id + "/underpass-camera");
    ASSERT_TRUE(volume.bidirectional.has_value());
    EXPECT_TRUE(*volume.bidirectional);
    bool roof = false;
    const auto& module = arena.data.modules.at(u.module_index);
    for (std::uint32_t b = module.first_collision_box;
         b < module.first_collision_box + module.collision_box_count; ++b)
        roof = roof || arena.data.collision_boxes[b].id == module.id + "/roof";
    EXPECT_TRUE(roof);
}

}  // namespace

namespace {

TEST(Tables, StrictBase64) {
    using arena_data::prepared::decode_base64;
    // RFC 4648 section 10.
    const std::pair<std::string_view, std::string_view> vectors[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
        {"AQ==", "\x01"},
        {"+/+/", "\xfb\xff\xbf"},
    };
    for (const auto& [text, bytes] : vectors) {
        const auto decoded = decode_base64(text);
        ASSERT_TRUE(decoded.has_value()) << text;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes) << text;
    }
    const std::pair<std::string_view, std::string_view> refused[] = {
        {"AB==", "runtime material Base64 padding is invalid"},
        {"AQ=A", "runtime material Base64 padding is invalid"},
        {"AQ==AQ==", "runtime material Base64 padding is invalid"},
        {"Zm8=Zm9v", "runtime material Base64 padding is invalid"},
        {"Zm9=", "runtime material Base64 padding is invalid"},
        {"A===", "runtime material Base64 alphabet is invalid"},
        {"AQ-=", "runtime material Base64 alphabet is invalid"},
        {"Zm9 ", "runtime material Base64 alphabet is invalid"},
        {"Zm\n9", "runtime material Base64 alphabet is invalid"},
        {"Zm_v", "runtime material Base64 alphabet is invalid"},
        {"AQI", "runtime material Base64 length is invalid"},
        {"Zm9vY", "runtime material Base64 length is invalid"},
    };
    for (const auto& [text, message] : refused) {
        const auto decoded = decode_base64(text);
        ASSERT_FALSE(decoded.has_value()) << text;
        EXPECT_EQ(decoded.error(), (arena_data::ArenaError{kFailed, message})) << text;
    }
}

}  // namespace

}  // namespace tables_test
