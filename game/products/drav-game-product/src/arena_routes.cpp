/*
 * Computes the power routes of an arena and writes them as JSON. Each arena edge first becomes a
 * polyline of points, joined to hangar terminals and bent to follow underpass heights. Those
 * polylines feed two outputs: segments per edge at their exact positions, and a merged graph in
 * which edges sharing a stretch share one segment and meet at junctions. Both outputs are then
 * trimmed at structures and turned into centre, length and angle values. No state is kept between
 * calls, and an empty optional from any stage abandons the whole plan.
 */
#include "drav_game_product/arena_routes.h"

#include "arena_data/tables.h"
#include "drav_core/math.h"
#include "drav_json/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <compare>
#include <cstdlib>
#include <limits>

namespace drav_game_product::arena_routes {
namespace {

namespace math = drav_core::math;
using arena_data::PreparedArenaData;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Held in 64 bits so that kMaxCount + 1 does not wrap. The limit checks allow that many items
// because the last one then has index kMaxCount, which still fits a 32-bit index.
constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

// A total order gives NaN and the two signed zeros fixed places, so sorting with it stays well
// defined for every double.
bool total_less(double a, double b) {
    return std::strong_order(a, b) < 0;
}

double route_height(const PreparedArenaData& arena) {
    return kRouteHeightFactor * static_cast<double>(arena.tile_size);
}

// The axis an underpass runs along: z when its first and last samples share x.
bool runs_along_z(const arena_data::ArenaRelayUnderpass& underpass) {
    return underpass.route_samples.front().world_x == underpass.route_samples.back().world_x;
}

// Gives the height of one underpass at (x, z), or nothing outside its corridor. The point is split
// into a position along the corridor and an offset across it; the offset is measured from the
// first sample and may equal the half width. Needs at least one sample, and callers pass
// underpasses with two or more.
std::optional<double> corridor_height(const arena_data::ArenaRelayUnderpass& underpass, double x,
                                      double z) {
    const auto& samples = underpass.route_samples;
    const bool along_z = runs_along_z(underpass);
    const auto axis_of = [&](const arena_data::UnderpassRouteSample& s) {
        return static_cast<double>(along_z ? s.world_z : s.world_x);
    };
    const double cross = along_z ? x : z;
    const double axis = along_z ? z : x;
    const double lane =
        static_cast<double>(along_z ? samples.front().world_x : samples.front().world_z);
    if (std::abs(cross - lane) > static_cast<double>(underpass.route_half_width)) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        const double a = axis_of(samples[i]);
        const double b = axis_of(samples[i + 1]);
        // Samples may run in either direction along the axis, so both orders are tested. A
        // position on a shared sample is answered by the earlier pair.
        if (!((a <= axis && axis <= b) || (b <= axis && axis <= a))) continue;
        const double ya = samples[i].world_y;
        const double yb = samples[i + 1].world_y;
        // Two samples at the same axis position would make the division below divide by zero, so
        // the first height is used.
        if (std::abs(b - a) <= kTolerance) return ya;
        // Linear interpolation: with heights 0 and -2 at positions 10 and 14, position 11 gives 0
        // + (-2) * 1 / 4 = -0.5.
        return ya + (yb - ya) * (axis - a) / (b - a);
    }
    return std::nullopt;
}

// The first socket that stands at (x, z) and carries a deployment assembly.
const arena_data::ArenaSocket* structure_socket_at(const PreparedArenaData& arena, double x,
                                                   double z) {
    for (const auto& socket : arena.sockets) {
        // Hangar roots are excluded even if they carry an assembly; their routes are handled by
        // with_terminal.
        if (socket.kind == arena_data::ArenaSocketKind::HangarRoot) continue;
        if (!socket.deployment_assembly_index) continue;
        if (std::abs(static_cast<double>(socket.world_x) - x) <= kTolerance &&
            std::abs(static_cast<double>(socket.world_z) - z) <= kTolerance) {
            return &socket;
        }
    }
    return nullptr;
}

Point with_underpass_height(const PreparedArenaData& arena, Point p) {
    if (const auto height = underpass_height(arena, p.x, p.z)) p.y = *height;
    return p;
}

// Adds a point wherever a leg crosses an underpass sample, so straight legs between points follow
// the height profile. The points must not be empty, because the first one is read unconditionally.
std::vector<Point> refine_through_underpasses(const PreparedArenaData& arena,
                                              const std::vector<Point>& points) {
    std::vector<Point> refined;
    refined.push_back(with_underpass_height(arena, points.front()));
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        auto breakpoints = underpass_breakpoints(arena, points[i], points[i + 1]);
        // Breakpoints arrive grouped by underpass and sample, not in travel order, so they are
        // sorted by their fraction along the leg. Without this the route could double back on
        // itself.
        std::ranges::stable_sort(breakpoints, [](const auto& a, const auto& b) {
            return total_less(a.second, b.second);
        });
        for (const auto& [point, t] : breakpoints)
            refined.push_back(point);
        refined.push_back(with_underpass_height(arena, points[i + 1]));
    }
    return remove_consecutive_duplicates(refined);
}

const arena_data::ArenaHangar* hangar_of_root(const PreparedArenaData& arena,
                                              const arena_data::ArenaSocket& socket) {
    for (const auto& hangar : arena.hangars) {
        if (hangar.root_socket_index == socket.index) return &hangar;
    }
    return nullptr;
}

// Joins the start of a route to the power terminal of its hangar. The points come back unchanged
// when the socket is no hangar root, no hangar claims it, or any of the five terminal values is
// absent.
std::vector<Point> with_terminal(const PreparedArenaData& arena,
                                 const arena_data::ArenaSocket& socket,
                                 const std::vector<Point>& points) {
    if (socket.kind != arena_data::ArenaSocketKind::HangarRoot) return points;
    const auto* hangar = hangar_of_root(arena, socket);
    if (hangar == nullptr || !hangar->compiled_power_terminal_world_x ||
        !hangar->compiled_power_terminal_world_y || !hangar->compiled_power_terminal_world_z ||
        !hangar->compiled_power_terminal_forward_x || !hangar->compiled_power_terminal_forward_z) {
        return points;
    }
    const Point terminal{static_cast<double>(*hangar->compiled_power_terminal_world_x),
                         static_cast<double>(*hangar->compiled_power_terminal_world_y),
                         static_cast<double>(*hangar->compiled_power_terminal_world_z)};
    return connect_terminal_beginning(
        terminal, static_cast<double>(*hangar->compiled_power_terminal_forward_x),
        static_cast<double>(*hangar->compiled_power_terminal_forward_z), points);
}

// The key order of nodes: x, then z, then y, each by the total order of 64-bit floats.
bool key_less(const Node& a, const Node& b) {
    if (std::strong_order(a.x, b.x) != 0) return total_less(a.x, b.x);
    if (std::strong_order(a.z, b.z) != 0) return total_less(a.z, b.z);
    return total_less(a.y, b.y);
}

// Takes a copy, so the graph keeps its edge lists in the order they were found while the output is
// sorted.
std::vector<std::uint32_t> ascending(std::vector<std::uint32_t> edges) {
    std::ranges::sort(edges);
    return edges;
}

// A junction is drawn only in the open: not where a structure stands and not inside an underpass
// corridor.
bool renders_at(const PreparedArenaData& arena, const Node& node) {
    return structure_socket_at(arena, node.x, node.z) == nullptr &&
           !underpass_height(arena, node.x, node.z);
}

void write_number(drav_json::Writer& w, std::string_view key, double value) {
    w.key(key);
    const std::string text = float_text(value);
    // JSON has no form for infinity or NaN, and float_text marks both with this word, so they are
    // written as a real null.
    if (text == "null") {
        w.null();
    } else {
        w.number_text(text);
    }
}

void write_geometry(drav_json::Writer& w, const SegmentGeometryWire& g) {
    const auto number = [&](std::string_view key, double value) { write_number(w, key, value); };
    w.begin_object();
    number("centerX", g.center_x);
    number("centerY", g.center_y);
    number("centerZ", g.center_z);
    number("length", g.length);
    number("angleRadians", g.angle_radians);
    number("elevationRadians", g.elevation_radians);
    w.end_object();
}

void write_edges(drav_json::Writer& w, const std::vector<std::uint32_t>& edges) {
    w.key("incidentEdgeIndices");
    w.begin_array();
    for (auto e : edges)
        w.unsigned_integer(e);
    w.end_array();
}

}  // namespace

// The first underpass in arena order that covers the point decides, even when corridors overlap.
// Those with fewer than two samples have no stretch to interpolate and are skipped.
std::optional<double> underpass_height(const PreparedArenaData& arena, double x, double z) {
    for (const auto& underpass : arena.relay_underpasses) {
        if (underpass.route_samples.size() < 2) continue;
        if (auto height = corridor_height(underpass, x, z)) return height;
    }
    return std::nullopt;
}

// Finds where the leg from p to q passes the samples of each underpass, paired with the fraction t
// of the way along. For a corridor along z, a leg from z = 0 to z = 10 and a sample at z = 4 give
// t = 0.4, and x is taken at that same fraction. The result is unsorted.
std::vector<std::pair<Point, double>> underpass_breakpoints(const PreparedArenaData& arena,
                                                            const Point& p, const Point& q) {
    const double dx = q.x - p.x;
    const double dz = q.z - p.z;
    std::vector<std::pair<Point, double>> found;
    for (const auto& underpass : arena.relay_underpasses) {
        if (underpass.route_samples.size() < 2) continue;
        const bool along_z = runs_along_z(underpass);
        const double half_width = underpass.route_half_width;
        for (const auto& sample : underpass.route_samples) {
            double t = 0;
            double cx = 0;
            double cz = 0;
            if (along_z) {
                // A leg that does not advance along the corridor axis cannot be solved for t;
                // dividing by this near-zero difference would give a meaningless crossing.
                if (!(std::abs(dz) > kTolerance)) continue;
                t = (static_cast<double>(sample.world_z) - p.z) / dz;
                cx = p.x + t * dx;
                cz = p.z + t * dz;
                if (std::abs(cx - static_cast<double>(sample.world_x)) > half_width) continue;
            } else {
                if (!(std::abs(dx) > kTolerance)) continue;
                t = (static_cast<double>(sample.world_x) - p.x) / dx;
                cx = p.x + t * dx;
                cz = p.z + t * dz;
                if (std::abs(cz - static_cast<double>(sample.world_z)) > half_width) continue;
            }
            // Crossings at or beyond these bounds are dropped, since refine_through_underpasses
            // adds both leg ends itself.
            if (!(kBreakpointMin < t && t < kBreakpointMax)) continue;
            // The height is looked up across all underpasses, so where corridors overlap a
            // breakpoint agrees with the height other route points get there.
            const auto height = underpass_height(arena, cx, cz);
            if (!height) continue;
            const Point crossing{cx, *height, cz};
            if (std::ranges::any_of(found, [&](const auto& f) { return f.first == crossing; })) {
                continue;
            }
            found.emplace_back(crossing, t);
        }
    }
    return found;
}

// Drops a point only when it exactly equals the one kept before it. A route that returns to an
// earlier place later on keeps both visits.
std::vector<Point> remove_consecutive_duplicates(const std::vector<Point>& points) {
    std::vector<Point> kept;
    kept.reserve(points.size());
    for (const auto& p : points) {
        if (kept.empty() || !(kept.back() == p)) kept.push_back(p);
    }
    return kept;
}

// Starts a route at the terminal and leaves along its forward direction. Points before the first
// one in front of the terminal are discarded and an elbow is put in their place. For a terminal at
// x 0, z 0 facing +x and points (-1, 2), (1, 2), (3, 2), the second is the first in front, the
// elbow is (1, 0), and the route becomes (0, 0), (1, 0), (1, 2), (3, 2).
std::vector<Point> connect_terminal_beginning(const Point& terminal, double forward_x,
                                              double forward_z, const std::vector<Point>& points) {
    std::vector<Point> result{terminal};
    std::size_t front = points.size();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto& p = points[i];
        // The dot product is positive only for points strictly ahead; a point level with the
        // terminal does not count.
        if ((p.x - terminal.x) * forward_x + (p.z - terminal.z) * forward_z > 0) {
            front = i;
            break;
        }
    }
    // With nothing in front, there is no place for an elbow, so the whole route is kept behind the
    // terminal.
    if (front == points.size()) {
        result.insert(result.end(), points.begin(), points.end());
        return remove_consecutive_duplicates(result);
    }
    const Point& p = points[front];
    // The elbow lies straight ahead of the terminal at the terminal's height. Any non-zero
    // forward_x selects the x axis, so the forward direction is taken to be parallel to an axis.
    const Point elbow =
        forward_x != 0 ? Point{p.x, terminal.y, terminal.z} : Point{terminal.x, terminal.y, p.z};
    result.push_back(elbow);
    const bool last = front + 1 == points.size();
    // When the following point already shares x or z with the elbow, the elbow can lead straight
    // to it and p would be a needless stop. In the example above, a next point of (1, 4) would
    // drop (1, 2).
    const bool next_aligned = !last && (std::abs(points[front + 1].x - elbow.x) <= kTolerance ||
                                        std::abs(points[front + 1].z - elbow.z) <= kTolerance);
    if (!last && !next_aligned) result.push_back(p);
    result.insert(result.end(), points.begin() + static_cast<std::ptrdiff_t>(front) + 1,
                  points.end());
    return remove_consecutive_duplicates(result);
}

// Builds one route per edge, in arena order. A bad socket index or cell range in any edge fails
// the whole call. An edge whose points collapse to one still gets a route, just without segments.
std::optional<std::vector<EdgeRoute>> build_edge_routes(const PreparedArenaData& arena) {
    std::vector<EdgeRoute> routes;
    routes.reserve(arena.edges.size());
    const double height = route_height(arena);
    for (const auto& edge : arena.edges) {
        // The sum is widened to 64 bits because two 32-bit values could wrap to a small number and
        // slip past the range check.
        if (edge.from_socket_index >= arena.sockets.size() ||
            edge.to_socket_index >= arena.sockets.size() ||
            std::uint64_t{edge.first_route_cell} + edge.route_cell_count >
                arena.edge_route_cell_indices.size()) {
            return std::nullopt;
        }
        const auto& from = arena.sockets[edge.from_socket_index];
        const auto& to = arena.sockets[edge.to_socket_index];
        std::vector<Point> points;
        // With fewer than two cells there is no path to follow, so the edge is a direct line
        // between its sockets, using the default route height where a socket has none.
        if (edge.route_cell_count < 2) {
            for (const auto* socket : {&from, &to}) {
                points.push_back({static_cast<double>(socket->world_x),
                                  socket->world_y ? static_cast<double>(*socket->world_y) : height,
                                  static_cast<double>(socket->world_z)});
            }
        } else {
            // The cell arithmetic below divides by the grid width.
            if (arena.grid_width == 0) return std::nullopt;
            const double tile = arena.tile_size;
            for (std::uint32_t i = 0; i < edge.route_cell_count; ++i) {
                const std::uint32_t cell = arena.edge_route_cell_indices[edge.first_route_cell + i];
                // Cells are numbered row by row, and the half step moves to the cell centre. With
                // a width of 10 and tiles of 2, cell 23 is column 3, row 2, giving x = 7 and z =
                // 5.
                const double x = (static_cast<double>(cell % arena.grid_width) + 0.5) * tile;
                const double z = (static_cast<double>(cell / arena.grid_width) + 0.5) * tile;
                points.push_back({x, underpass_height(arena, x, z).value_or(height), z});
            }
        }
        points = with_terminal(arena, from, points);
        if (to.kind == arena_data::ArenaSocketKind::HangarRoot) {
            // with_terminal works only on the beginning of a route, so the route is turned round
            // for the destination hangar and then turned back to run from source to destination.
            std::ranges::reverse(points);
            points = with_terminal(arena, to, points);
            std::ranges::reverse(points);
        }
        if (!arena.relay_underpasses.empty() && points.size() >= 2) {
            points = refine_through_underpasses(arena, points);
        }
        EdgeRoute route;
        route.edge_index = edge.index;
        if (points.size() >= 2) {
            if (points.size() - 1 > kMaxCount + 1) return std::nullopt;
            for (std::size_t i = 0; i + 1 < points.size(); ++i) {
                route.segments.push_back({points[i], points[i + 1], static_cast<std::uint32_t>(i)});
            }
        }
        routes.push_back(std::move(route));
    }
    return routes;
}

// Adds edges to the entry for this node, or creates the entry. Each edge is listed once per
// junction however many of its segments meet there.
void merge_junction_edges(std::vector<NodeEdges>& junctions, const Node& node,
                          const std::vector<std::uint32_t>& edges) {
    for (auto& [existing, held] : junctions) {
        if (!(existing == node)) continue;
        for (auto e : edges) {
            if (std::ranges::find(held, e) == held.end()) held.push_back(e);
        }
        return;
    }
    junctions.emplace_back(node, edges);
}

// Merges all routes into one graph without overlaps. Every segment is cut at each node lying on
// it, so partly overlapping routes break into identical pieces, which are then stored once with
// the edges that use them. Segments and junctions keep first-seen order, which later becomes their
// index.
CanonicalGraph canonical_routes(const std::vector<EdgeRoute>& routes) {
    struct Canonical {
        Point a, b;
        std::uint32_t edge;
    };
    // Snaps x and z to whole numbers so nearly equal ends become the same node; halves go up, so
    // 2.5 becomes 3 and -2.5 becomes -2. The height is not rounded, so points at different heights
    // stay separate nodes.
    const auto round_end = [](const Point& p) {
        return Point{std::floor(p.x + 0.5), p.y, std::floor(p.z + 0.5)};
    };
    std::vector<Canonical> canonical;
    for (const auto& route : routes) {
        for (const auto& segment : route.segments) {
            const Point a = round_end(segment.start);
            const Point b = round_end(segment.end);
            if (a == b) continue;
            canonical.push_back({a, b, route.edge_index});
        }
    }
    std::vector<Node> nodes;
    const auto add_node = [&](const Point& p) {
        if (std::ranges::find(nodes, p) == nodes.end()) nodes.push_back(p);
    };
    for (const auto& c : canonical) {
        add_node(c.a);
        add_node(c.b);
    }
    CanonicalGraph graph;
    for (const auto& [a, b, edge] : canonical) {
        const double dx = b.x - a.x;
        const double dz = b.z - a.z;
        const double length = dx * dx + dz * dz;
        // Here length is the squared horizontal length. A purely vertical segment has none, and it
        // would divide by zero in the height test below.
        if (length == 0) continue;
        std::vector<std::pair<double, Node>> on;
        for (const auto& n : nodes) {
            // The cross product is zero when the node is on the segment's line seen from above.
            // Whole-number coordinates let this be tested without a tolerance.
            if (dz * (n.x - a.x) - dx * (n.z - a.z) != 0) continue;
            // This projection runs from 0 at a to the squared length at b. From (0, 0) to (4, 0),
            // a node at (2, 0) gives s = 8 of 16, so it is halfway and must also have the halfway
            // height.
            const double s = dx * (n.x - a.x) + dz * (n.z - a.z);
            if (!(0 <= s && s <= length)) continue;
            if (!(std::abs(n.y - (a.y + s * (b.y - a.y) / length)) <= kTolerance)) continue;
            on.emplace_back(s, n);
        }
        std::ranges::stable_sort(
            on, [](const auto& l, const auto& r) { return total_less(l.first, r.first); });
        // Neighbouring nodes along the segment form the pieces. On one line, a route from 0 to 4
        // and another from 2 to 6 yield 0-2, 2-4 and 4-6, with 2-4 belonging to both.
        for (std::size_t i = 0; i + 1 < on.size(); ++i) {
            const Node& p = on[i].second;
            const Node& q = on[i + 1].second;
            if (p == q) continue;
            // The smaller end goes first, so edges that travel a stretch in opposite directions
            // find the same entry.
            const SegmentKey key = key_less(q, p) ? SegmentKey{q, p} : SegmentKey{p, q};
            auto found = std::ranges::find_if(
                graph.segments, [&](const auto& entry) { return entry.first == key; });
            if (found == graph.segments.end()) {
                graph.segments.emplace_back(key, std::vector<std::uint32_t>{edge});
            } else if (std::ranges::find(found->second, edge) == found->second.end()) {
                found->second.push_back(edge);
            }
        }
    }
    for (const auto& [key, edges] : graph.segments) {
        merge_junction_edges(graph.junctions, key.first, edges);
        merge_junction_edges(graph.junctions, key.second, edges);
    }
    return graph;
}

// Tells how far to pull a segment end at (x, z) back along the direction (ux, uz). A structure
// takes precedence over an underpass, which gives no inset, and elsewhere the caller's default
// applies. An assembly index out of range or an assembly without a bay collar yields nothing,
// which fails the plan.
std::optional<double> terminal_inset(const PreparedArenaData& arena, double x, double z, double ux,
                                     double uz, double default_inset) {
    if (const auto* socket = structure_socket_at(arena, x, z)) {
        const std::uint32_t assembly = *socket->deployment_assembly_index;
        if (assembly >= arena.infrastructure_products.size()) return std::nullopt;
        const auto& components = arena.infrastructure_products[assembly].components;
        const auto collar = std::ranges::find_if(components, [](const auto& c) {
            return c.role == arena_data::ArenaInfrastructureRole::BayCollar;
        });
        if (collar == components.end()) return std::nullopt;
        // Distance along the direction until it leaves the collar box through an x side; hz does
        // the same for z, and the nearer exit counts. With half extents of 2000 and 3000
        // millimetres and direction (0.6, 0.8), these are about 3.33 and 3.75, so 3.33 is used. A
        // direction hardly moving along one axis gets infinity there, leaving the other to decide.
        const double hx = std::abs(ux) > kTolerance
                              ? static_cast<double>(collar->local_half_extent_x_millimeters) /
                                    1000.0 / std::abs(ux)
                              : kInfinity;
        const double hz = std::abs(uz) > kTolerance
                              ? static_cast<double>(collar->local_half_extent_z_millimeters) /
                                    1000.0 / std::abs(uz)
                              : kInfinity;
        return std::max(std::min(hx, hz) - kStructureClearance, 0.0);
    }
    if (underpass_height(arena, x, z)) return 0.0;
    return default_inset;
}

// Describes the segment left after both ends are trimmed. A segment of length 10 along x from 0,
// with insets 2 and 0, spans 2 to 10, so its centre is 6 and its length 8. The angle is the
// heading in the x-z plane and the elevation is the climb above it.
std::optional<SegmentGeometryWire> segment_geometry(const PreparedArenaData& arena, const Point& a,
                                                    const Point& b, double default_inset) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double dz = b.z - a.z;
    const double horizontal = math::f64_hypot(dx, dz);
    const double length = math::f64_hypot(horizontal, dy);
    SegmentGeometryWire g;
    g.angle_radians = math::f64_atan2(dz, dx);
    // Such a short segment has no usable direction, and the divisions below need a real length, so
    // it is reported at its start point without insets.
    if (length <= kTolerance) {
        g.center_x = a.x;
        g.center_y = a.y;
        g.center_z = a.z;
        return g;
    }
    const double ux = dx / length;
    const double uy = dy / length;
    const double uz = dz / length;
    const auto i0 = terminal_inset(arena, a.x, a.z, ux, uz, default_inset);
    if (!i0) return std::nullopt;
    // The direction is negated because this inset runs from b back towards a.
    const auto i1 = terminal_inset(arena, b.x, b.z, -ux, -uz, default_inset);
    if (!i1) return std::nullopt;
    g.center_x = ((a.x + ux * *i0) + (b.x - ux * *i1)) * 0.5;
    g.center_y = ((a.y + uy * *i0) + (b.y - uy * *i1)) * 0.5;
    g.center_z = ((a.z + uz * *i0) + (b.z - uz * *i1)) * 0.5;
    // Insets can add up to more than the segment, in which case nothing is left and the length
    // stops at zero.
    g.length = std::max(length - *i0 - *i1, 0.0);
    g.elevation_radians = math::f64_atan2(dy, horizontal);
    return g;
}

// Uses the unrounded routes and a default inset of zero, so consecutive pieces of an edge touch
// except where a structure trims them.
std::optional<std::vector<EdgeSegmentWire>> encode_edge_segments(
    const PreparedArenaData& arena, const std::vector<EdgeRoute>& routes) {
    std::vector<EdgeSegmentWire> wires;
    for (const auto& route : routes) {
        for (const auto& segment : route.segments) {
            auto geometry = segment_geometry(arena, segment.start, segment.end, 0.0);
            if (!geometry) return std::nullopt;
            wires.push_back({*geometry, route.edge_index, segment.segment_index});
        }
    }
    return wires;
}

// Unlike the per-edge segments, open ends here are pulled back by kJunctionInset. The index
// written is the position in the graph's list, hence the size check first.
std::optional<std::vector<SegmentWire>> encode_segments(const PreparedArenaData& arena,
                                                        const CanonicalGraph& graph) {
    if (graph.segments.size() > kMaxCount + 1) return std::nullopt;
    std::vector<SegmentWire> wires;
    wires.reserve(graph.segments.size());
    for (std::size_t i = 0; i < graph.segments.size(); ++i) {
        const auto& [key, edges] = graph.segments[i];
        auto geometry = segment_geometry(arena, key.first, key.second, kJunctionInset);
        if (!geometry) return std::nullopt;
        wires.push_back({ascending(edges), *geometry, static_cast<std::uint32_t>(i)});
    }
    return wires;
}

std::optional<std::vector<JunctionWire>> encode_junctions(const PreparedArenaData& arena,
                                                          const CanonicalGraph& graph) {
    if (graph.junctions.size() > kMaxCount + 1) return std::nullopt;
    std::vector<JunctionWire> wires;
    wires.reserve(graph.junctions.size());
    for (std::size_t i = 0; i < graph.junctions.size(); ++i) {
        const auto& [node, edges] = graph.junctions[i];
        wires.push_back({ascending(edges), node.x, node.y, node.z, static_cast<std::uint32_t>(i),
                         renders_at(arena, node)});
    }
    return wires;
}

// Edge segments come from the exact routes, while segments and junctions come from the rounded,
// merged graph, so the two sets of positions can differ slightly. The plan is filled only after
// all three encodings succeed.
std::optional<PowerRoutePlanWire> build_plan(const PreparedArenaData& arena) {
    auto routes = build_edge_routes(arena);
    if (!routes) return std::nullopt;
    const CanonicalGraph graph = canonical_routes(*routes);
    PowerRoutePlanWire plan;
    auto edge_segments = encode_edge_segments(arena, *routes);
    if (!edge_segments) return std::nullopt;
    auto segments = encode_segments(arena, graph);
    if (!segments) return std::nullopt;
    auto junctions = encode_junctions(arena, graph);
    if (!junctions) return std::nullopt;
    plan.edge_segments = std::move(*edge_segments);
    plan.segments = std::move(*segments);
    plan.junctions = std::move(*junctions);
    return plan;
}

// Writes a double with the fewest digits that read back to the same value, then lays them out
// itself so the format is fixed. Scientific output from to_chars is taken apart into sign, digits
// and exponent and reassembled as plain or exponent notation.
std::string float_text(double value) {
    if (!std::isfinite(value)) return "null";
    char buffer[64];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
    std::string out;
    if (text.front() == '-') {
        out.push_back('-');
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;
    std::string_view exponent_text = text.substr(e + 1);
    // from_chars does not accept a leading plus sign and would leave the exponent at zero.
    if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    // Plain notation covers this range: 0.00015 has digits 15 and exponent -4, so three zeros are
    // put after the point. At 1e16 the exponent form takes over.
    if (-4 <= exponent && exponent < 16) {
        const int point = exponent + 1;  // digits before the decimal point
        if (point <= 0) {
            out.append("0.").append(static_cast<std::size_t>(-point), '0').append(digits);
        } else if (static_cast<std::size_t>(point) >= digits.size()) {
            // Whole numbers are padded with zeros and keep a decimal part: 120 has digits 12 and
            // exponent 2, giving 120.0.
            out.append(digits).append(static_cast<std::size_t>(point) - digits.size(), '0');
            out.append(".0");
        } else {
            out.append(digits, 0, static_cast<std::size_t>(point))
                .append(".")
                .append(digits, static_cast<std::size_t>(point));
        }
        return out;
    }
    out.push_back(digits.front());
    if (digits.size() > 1) out.append(".").append(digits, 1);
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    const int magnitude = exponent < 0 ? -exponent : exponent;
    // The exponent has a sign and at least two digits, as in 1.5e-07.
    if (magnitude < 10) out.push_back('0');
    out.append(std::to_string(magnitude));
    return out;
}

// Members are written in a fixed order, and the arrays keep the order of the plan, so equal plans
// give identical text.
std::optional<std::string> plan_json(const PowerRoutePlanWire& plan) {
    std::string out;
    out.reserve(128);
    drav_json::Writer w(out);
    const auto number = [&](std::string_view key, double value) { write_number(w, key, value); };
    w.begin_object();
    w.key("edgeSegments");
    w.begin_array();
    for (const auto& s : plan.edge_segments) {
        w.begin_object();
        w.key("edgeIndex");
        w.unsigned_integer(s.edge_index);
        w.key("segmentIndex");
        w.unsigned_integer(s.segment_index);
        w.key("geometry");
        write_geometry(w, s.geometry);
        w.end_object();
    }
    w.end_array();
    w.key("segments");
    w.begin_array();
    for (const auto& s : plan.segments) {
        w.begin_object();
        w.key("index");
        w.unsigned_integer(s.index);
        write_edges(w, s.incident_edge_indices);
        w.key("geometry");
        write_geometry(w, s.geometry);
        w.end_object();
    }
    w.end_array();
    w.key("junctions");
    w.begin_array();
    for (const auto& j : plan.junctions) {
        w.begin_object();
        w.key("index");
        w.unsigned_integer(j.index);
        number("x", j.x);
        number("y", j.y);
        number("z", j.z);
        write_edges(w, j.incident_edge_indices);
        w.key("renders");
        w.boolean(j.renders);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    // A non-zero depth means an object or array was left open, so no text is returned.
    if (w.depth() != 0) return std::nullopt;
    return out;
}

}  // namespace drav_game_product::arena_routes
