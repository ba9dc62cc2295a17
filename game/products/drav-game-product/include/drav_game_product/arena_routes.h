#pragma once
// The power-route plan of an arena as records: the conduit segments per edge, the shared
// segments and the junction hubs. Coordinates in world units, angles in radians.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace arena_data {
struct PreparedArenaData;
}

namespace drav_game_product::arena_routes {

struct SegmentGeometryWire {
    double center_x = 0, center_y = 0, center_z = 0;
    double length = 0;
    double angle_radians = 0, elevation_radians = 0;
};

struct EdgeSegmentWire {
    SegmentGeometryWire geometry;
    std::uint32_t edge_index = 0;
    std::uint32_t segment_index = 0;
};

struct SegmentWire {
    std::vector<std::uint32_t> incident_edge_indices;  // ascending
    SegmentGeometryWire geometry;
    std::uint32_t index = 0;
};

struct JunctionWire {
    std::vector<std::uint32_t> incident_edge_indices;  // ascending
    double x = 0, y = 0, z = 0;
    std::uint32_t index = 0;
    bool renders = false;
};

struct PowerRoutePlanWire {
    std::vector<EdgeSegmentWire> edge_segments;
    std::vector<SegmentWire> segments;
    std::vector<JunctionWire> junctions;
};

// The compact JSON text of a plan without any conduit.
inline constexpr std::string_view kEmptyPlanJson =
    R"({"edgeSegments":[],"segments":[],"junctions":[]})";

inline constexpr double kRouteHeightFactor = 0.171;
inline constexpr double kTolerance = 0.01;
inline constexpr double kBreakpointMin = 0.01;
inline constexpr double kBreakpointMax = 0.99;
inline constexpr double kStructureClearance = 0.25;
inline constexpr double kJunctionInset = 4.75;

struct Point {
    double x = 0, y = 0, z = 0;  // y is the height

    friend bool operator==(const Point&, const Point&) = default;  // exact
};
using Node = Point;

struct EdgeSegment {
    Point start, end;
    std::uint32_t segment_index = 0;
};

struct EdgeRoute {
    std::vector<EdgeSegment> segments;
    std::uint32_t edge_index = 0;
};

struct SegmentKey {
    Node first, second;  // first precedes second by x, then z, then y

    friend bool operator==(const SegmentKey&, const SegmentKey&) = default;
};

using KeyedEdges = std::pair<SegmentKey, std::vector<std::uint32_t>>;
using NodeEdges = std::pair<Node, std::vector<std::uint32_t>>;

struct CanonicalGraph {
    std::vector<KeyedEdges> segments;
    std::vector<NodeEdges> junctions;
};

// A route that cannot be built (a socket, route span or assembly outside its table, an
// assembly without bay collar, a count past 32 bits) gives nothing; no partial plan is kept.

// The underpass height of (x, z) when some relay underpass corridor contains it.
std::optional<double> underpass_height(const arena_data::PreparedArenaData& arena, double x,
                                       double z);
std::optional<std::vector<EdgeRoute>> build_edge_routes(const arena_data::PreparedArenaData& arena);
CanonicalGraph canonical_routes(const std::vector<EdgeRoute>& routes);
std::optional<std::vector<EdgeSegmentWire>> encode_edge_segments(
    const arena_data::PreparedArenaData& arena, const std::vector<EdgeRoute>& routes);
std::optional<std::vector<SegmentWire>> encode_segments(const arena_data::PreparedArenaData& arena,
                                                        const CanonicalGraph& graph);
std::optional<std::vector<JunctionWire>> encode_junctions(
    const arena_data::PreparedArenaData& arena, const CanonicalGraph& graph);
std::optional<SegmentGeometryWire> segment_geometry(const arena_data::PreparedArenaData& arena,
                                                    const Point& start, const Point& end,
                                                    double default_inset);
// (ux, uz) is the unit direction from the end into the segment.
std::optional<double> terminal_inset(const arena_data::PreparedArenaData& arena, double x, double z,
                                     double ux, double uz, double default_inset);
// Joins a hangar's power terminal (position and forward direction) to the route's beginning.
std::vector<Point> connect_terminal_beginning(const Point& terminal, double forward_x,
                                              double forward_z, const std::vector<Point>& points);
std::vector<Point> remove_consecutive_duplicates(const std::vector<Point>& points);
void merge_junction_edges(std::vector<NodeEdges>& junctions, const Node& node,
                          const std::vector<std::uint32_t>& edges);
// The crossings of p → q with the underpass samples, each with its parameter t along p → q.
std::vector<std::pair<Point, double>> underpass_breakpoints(
    const arena_data::PreparedArenaData& arena, const Point& p, const Point& q);

// The whole plan: routes, canonical graph, edge segments, segments, junctions.
std::optional<PowerRoutePlanWire> build_plan(const arena_data::PreparedArenaData& arena);

// A float as Python's repr writes its shortest round-trip digits; non-finite values give null.
std::string float_text(double value);
// The plan as compact JSON, keys in record order.
std::optional<std::string> plan_json(const PowerRoutePlanWire& plan);

}  // namespace drav_game_product::arena_routes
