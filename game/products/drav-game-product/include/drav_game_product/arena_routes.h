#pragma once
// The power-route plan of an arena as records: the conduit segments per edge, the shared
// segments and the junction hubs. Coordinates in world units, angles in radians.

#include <cstdint>
#include <string_view>
#include <vector>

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

}  // namespace drav_game_product::arena_routes
