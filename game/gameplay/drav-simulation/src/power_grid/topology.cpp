/*
 * Turns a power-grid spec into a checked topology, or into the first error found.
 * PowerGridTopologySpec::validate leads: it checks counts, hangars and edges, compiles a
 * per-socket edge index, and uses that index to count the relays beside each hangar root and to
 * search for a path between the roots. It then derives the match duration, the score bound and the
 * alert radius, and moves the parts into the result. The order matters, because the helpers index
 * sockets and edges without bounds checks and rely on the checks before them.
 */
#include "drav_simulation/power_grid/topology.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>

#include "drav_simulation/power_grid/rules.h"
#include "exact_math.h"

namespace drav_simulation::power_grid {

namespace {

using TopologyErrorKind = PowerGridTopologyErrorKind;

PowerGridTopologyError error_of(TopologyErrorKind kind) {
    return PowerGridTopologyError{.kind = kind};
}

PowerGridTopologyError side_error(TopologyErrorKind kind, PhysicalSide side) {
    return PowerGridTopologyError{.kind = kind, .side = side};
}

PowerGridTopologyError socket_error(TopologyErrorKind kind, SocketIndex socket) {
    return PowerGridTopologyError{.kind = kind, .socket = socket};
}

// Narrows the position to the 16 bits of an edge index, which relies on the edge limit that
// validate() checks before it looks at the edges.
PowerGridTopologyError edge_error(TopologyErrorKind kind, std::size_t edge) {
    return PowerGridTopologyError{.kind = kind,
                                  .edge = EdgeIndex{static_cast<std::uint16_t>(edge)}};
}

}  // namespace

// Each message reads only the details that were filled in for its kind, so a message that needs a
// further field also needs it set where the error is raised.
std::string to_string(const PowerGridTopologyError& error) {
    switch (error.kind) {
        case TopologyErrorKind::NoSockets:
            return "power-grid topology has no sockets";
        case TopologyErrorKind::SocketCountOutOfRange:
            return "power-grid socket count exceeds the compact index range";
        case TopologyErrorKind::EdgeCountOutOfRange:
            return "power-grid edge count exceeds the compact index range";
        case TopologyErrorKind::HangarCount:
            return fmt::format("power-grid topology requires two hangars, found {}",
                               error.hangar_count);
        case TopologyErrorKind::RepeatedPhysicalSide:
            return fmt::format("power-grid topology repeats physical side {}",
                               to_debug_string(error.side));
        case TopologyErrorKind::RepeatedHangarRoot:
            return fmt::format("power-grid hangars repeat root socket {}", error.socket.value);
        case TopologyErrorKind::HangarRootOutOfRange:
            return fmt::format("power-grid hangar root {} is out of range", error.socket.value);
        case TopologyErrorKind::HangarRootNotHangarSocket:
            return fmt::format("power-grid hangar root {} is not a hangar-root socket",
                               error.socket.value);
        case TopologyErrorKind::RepeatedStagingPad:
            return fmt::format("power-grid hangar {} repeats a staging pad",
                               to_debug_string(error.side));
        case TopologyErrorKind::EdgeEndpointOutOfRange:
            return fmt::format("power-grid edge {} has an out-of-range endpoint", error.edge.value);
        case TopologyErrorKind::EdgeSelfLoop:
            return fmt::format("power-grid edge {} connects a socket to itself", error.edge.value);
        case TopologyErrorKind::DuplicateEdge:
            return fmt::format("power-grid edge {} duplicates an endpoint pair", error.edge.value);
        case TopologyErrorKind::MissingDefenceBranches:
            return fmt::format("power-grid hangar {} has {} defence branches; {} required",
                               to_debug_string(error.side), error.found_branches,
                               error.required_branches);
        case TopologyErrorKind::DisconnectedHangars:
            return "power-grid hangar roots do not share a conduit backbone";
        case TopologyErrorKind::ScoreOverflow:
            return "power-grid topology could overflow the signed authoritative score "
                   "accumulator";
    }
    // Reached only by a kind that matches none of the cases.
    return "power-grid topology is invalid";
}

// Edges have no direction here, so 3 to 7 and 7 to 3 count as the same edge. Endpoint and
// self-loop errors are reported in input order, and before any duplicate, because duplicates are
// looked for only after the whole list has been read.
std::expected<void, PowerGridTopologyError> validate_edges(
    std::size_t socket_count, std::span<const PowerGridEdgeSpec> edges) {
    struct Keyed {
        std::uint16_t low;
        std::uint16_t high;
        std::size_t edge;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(edges.size());
    for (std::size_t j = 0; j < edges.size(); ++j) {
        const PowerGridEdgeSpec& edge = edges[j];
        if (edge.from.value >= socket_count || edge.to.value >= socket_count) {
            return std::unexpected(edge_error(TopologyErrorKind::EdgeEndpointOutOfRange, j));
        }
        if (edge.from == edge.to)
            return std::unexpected(edge_error(TopologyErrorKind::EdgeSelfLoop, j));
        // Ordering the endpoints gives both directions one key: 7 to 3 becomes low 3, high 7. The
        // input position is kept, since sorting loses it.
        keyed.push_back(Keyed{std::min(edge.from.value, edge.to.value),
                              std::max(edge.from.value, edge.to.value), j});
    }
    if (keyed.size() <= 1) return {};
    // Stable, so equal keys keep their input order and the reported edge is the later one of
    // the first duplicated pair, whatever the edge count.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.low != b.low ? a.low < b.low : a.high < b.high;
    });
    // After sorting, equal pairs are neighbours, so one pass finds them. For the edges 1-2, 4-5
    // and 2-1 the order becomes edge 0, edge 2, edge 1, and edge 2 is reported.
    for (std::size_t i = 1; i < keyed.size(); ++i) {
        if (keyed[i].low == keyed[i - 1].low && keyed[i].high == keyed[i - 1].high) {
            return std::unexpected(edge_error(TopologyErrorKind::DuplicateEdge, keyed[i].edge));
        }
    }
    return {};
}

// Builds one flat list of edge indices grouped by socket: those of socket s lie from offsets[s] up
// to, but not including, offsets[s + 1]. Each edge is listed twice, once under either endpoint.
// The endpoints must have passed validate_edges, as they are used as indices unchecked.
PowerGridAdjacency compile_adjacency(std::size_t socket_count,
                                     std::span<const PowerGridEdgeSpec> edges) {
    PowerGridAdjacency adjacency;
    adjacency.offsets.assign(socket_count + 1, 0);
    for (const PowerGridEdgeSpec& edge : edges) {
        // Counts are stored one place higher, so that the running sum turns them into start
        // positions. For three sockets with the edges 0-1 and 1-2 the counts are 0, 1, 2, 1 and
        // the offsets become 0, 1, 3, 4.
        ++adjacency.offsets[edge.from.value + 1];
        ++adjacency.offsets[edge.to.value + 1];
    }
    for (std::size_t i = 1; i <= socket_count; ++i) {
        adjacency.offsets[i] += adjacency.offsets[i - 1];
    }
    adjacency.edges.resize(edges.size() * 2);
    // A moving copy of the start positions; the offsets themselves must stay as they are for the
    // result. In the three-socket example the filled list is 0, 0, 1, 1, so socket 1 finds edges 0
    // and 1 at places 1 and 2.
    std::vector<std::uint64_t> next(adjacency.offsets.begin(), adjacency.offsets.end() - 1);
    for (std::size_t j = 0; j < edges.size(); ++j) {
        const EdgeIndex index{static_cast<std::uint16_t>(j)};
        adjacency.edges[next[edges[j].from.value]++] = index;
        adjacency.edges[next[edges[j].to.value]++] = index;
    }
    return adjacency;
}

// Counts the relay sockets directly connected to each hangar root. As duplicate edges and
// self-loops were rejected before, each edge counted leads to a different relay. A required count
// of zero lets every hangar pass.
std::expected<void, PowerGridTopologyError> validate_defence_branches(
    std::span<const PowerGridSocketSpec> sockets, std::span<const PowerGridEdgeSpec> edges,
    std::span<const PowerGridHangarSpec> hangars, const PowerGridAdjacency& adjacency,
    std::uint8_t required) {
    for (const PowerGridHangarSpec& hangar : hangars) {
        const std::uint16_t root = hangar.root.value;
        std::uint32_t branches = 0;
        for (std::uint64_t at = adjacency.offsets[root]; at < adjacency.offsets[root + 1]; ++at) {
            const PowerGridEdgeSpec& edge = edges[adjacency.edges[at].value];
            // The root may be stored at either end of the edge, so the neighbour is whichever end
            // is not the root.
            const SocketIndex other = edge.from.value == root ? edge.to : edge.from;
            if (sockets[other.value].kind == PowerGridSocketKind::Relay) ++branches;
        }
        if (branches < required) {
            return std::unexpected(
                PowerGridTopologyError{.kind = TopologyErrorKind::MissingDefenceBranches,
                                       .side = hangar.side,
                                       .found_branches = branches,
                                       .required_branches = required});
        }
    }
    return {};
}

// Breadth-first search from the first root, which succeeds when it takes the second root from the
// queue. Sockets of any kind may lie on the path. Running out of sockets means the roots are in
// separate parts of the grid.
std::expected<void, PowerGridTopologyError> validate_hangar_backbone(
    std::size_t socket_count, std::span<const PowerGridEdgeSpec> edges, SocketIndex first_root,
    SocketIndex second_root, const PowerGridAdjacency& adjacency) {
    std::vector<bool> visited(socket_count, false);
    // Entries are not removed; head moves along the vector instead.
    std::vector<std::uint16_t> queue;
    queue.reserve(socket_count);
    visited[first_root.value] = true;
    queue.push_back(first_root.value);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::uint16_t socket = queue[head];
        if (socket == second_root.value) return {};
        for (std::uint64_t at = adjacency.offsets[socket]; at < adjacency.offsets[socket + 1];
             ++at) {
            const PowerGridEdgeSpec& edge = edges[adjacency.edges[at].value];
            const std::uint16_t other = edge.from.value == socket ? edge.to.value : edge.from.value;
            // Marked when queued, not when visited, so a socket that several neighbours reach
            // enters the queue once and the reserved size is enough.
            if (!visited[other]) {
                visited[other] = true;
                queue.push_back(other);
            }
        }
    }
    return std::unexpected(error_of(TopologyErrorKind::DisconnectedHangars));
}

// Picks the base duration, or the base times the long-match factor when the hangar roots are far
// enough apart. Both hangar roots must be valid sockets by now.
std::uint32_t resolved_match_duration(std::span<const PowerGridSocketSpec> sockets,
                                      std::span<const PowerGridHangarSpec> hangars,
                                      const PowerGridRules& rules) {
    const PowerGridSocketSpec& first = sockets[hangars[0].root.value];
    const PowerGridSocketSpec& second = sockets[hangars[1].root.value];
    // Coordinates are widened before subtracting, so the difference of two far-apart positions
    // does not wrap in a narrower type.
    const exact::u128 distance_sq =
        exact::square_sum(static_cast<std::int64_t>(first.x) - second.x,
                          static_cast<std::int64_t>(first.z) - second.z);
    // Compares squares, so no root is taken. A distance exactly at the limit counts as long: with
    // a limit of 900, hangars 900 apart already get the longer match.
    if (distance_sq < exact::radius_sq(rules.long_match_hangar_distance)) {
        return rules.base_match_duration_ticks;
    }
    // Multiplied in 64 bits and held at the 32-bit maximum, so an extreme factor gives a very long
    // match and not a wrapped, short one.
    const std::uint64_t product = static_cast<std::uint64_t>(rules.base_match_duration_ticks) *
                                  rules.long_match_duration_factor;
    return product > exact::kU32Max ? exact::kU32Max : static_cast<std::uint32_t>(product);
}

// A fixed alert radius reaches across a small arena: with hangars 300 units apart, 600 units put
// every friendly structure within reach of every enemy ship at all times, and the mandatory
// defence of all of them holds the whole team at home. Two thirds of the hangar separation keeps
// the rule's proportions where the arena is large enough for it (912 units apart: 608, so 600
// stays), and scales the threat down with the arena where it is not.
std::uint32_t resolved_defence_alert_radius(std::span<const PowerGridSocketSpec> sockets,
                                            std::span<const PowerGridHangarSpec> hangars,
                                            const PowerGridRules& rules) {
    // The two thirds are kept as separate whole numbers, so that the comparison below can multiply
    // both sides and needs no division.
    constexpr exact::u128 kSpanNumerator = 2;
    constexpr exact::u128 kSpanDenominator = 3;
    const PowerGridSocketSpec& first = sockets[hangars[0].root.value];
    const PowerGridSocketSpec& second = sockets[hangars[1].root.value];
    const exact::u128 separation_sq =
        exact::square_sum(static_cast<std::int64_t>(first.x) - second.x,
                          static_cast<std::int64_t>(first.z) - second.z);
    // The largest whole radius r up to the rules' with (3r)² <= (2 × separation)²; exact, so
    // no rounding of a square root decides whether a ship threatens.
    const auto within = [&](std::uint64_t r) {
        // With the hangars 300 apart, the right side is 4 times 90000, or 360000. A radius of 200
        // gives 600 squared, which is equal and passes; 201 gives 603 squared and fails.
        const exact::u128 scaled = kSpanDenominator * r;
        return scaled * scaled <= kSpanNumerator * kSpanNumerator * separation_sq;
    };
    // Binary search for the largest passing radius. Zero passes for any separation, so low is
    // valid from the start, and each step keeps low passing and every value above high either
    // failing or beyond the rules' radius.
    std::uint64_t low = 0;
    std::uint64_t high = rules.defence_alert_radius;
    while (low < high) {
        // Rounds up. With low 4 and high 5, rounding down would give 4 again, and a passing 4
        // would leave the range unchanged for ever.
        const std::uint64_t mid = low + (high - low + 1) / 2;
        if (within(mid)) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    // Where the arena is large enough this is the rules' own radius; hangar roots at the same
    // position give zero.
    return static_cast<std::uint32_t>(low);
}

// Takes the spec by value and moves its parts into the result, so nothing is copied on success.
// Checks run in a fixed order and stop at the first failure, so a spec with several faults reports
// only the earliest.
std::expected<PowerGridTopology, PowerGridTopologyError> PowerGridTopologySpec::validate(
    PowerGridTopologySpec spec, const PowerGridRules& rules) {
    if (spec.sockets.empty()) return std::unexpected(error_of(TopologyErrorKind::NoSockets));
    if (spec.sockets.size() > kMaxTopologySockets) {
        return std::unexpected(error_of(TopologyErrorKind::SocketCountOutOfRange));
    }
    if (spec.edges.size() > kMaxTopologyEdges) {
        return std::unexpected(error_of(TopologyErrorKind::EdgeCountOutOfRange));
    }
    // Exactly two, because the code below addresses hangars 0 and 1 directly.
    if (spec.hangars.size() != 2) {
        return std::unexpected(PowerGridTopologyError{.kind = TopologyErrorKind::HangarCount,
                                                      .hangar_count = spec.hangars.size()});
    }
    const PowerGridHangarSpec& first = spec.hangars[0];
    const PowerGridHangarSpec& second = spec.hangars[1];
    if (first.side == second.side) {
        return std::unexpected(side_error(TopologyErrorKind::RepeatedPhysicalSide, first.side));
    }
    if (first.root == second.root) {
        return std::unexpected(socket_error(TopologyErrorKind::RepeatedHangarRoot, first.root));
    }
    // The range check must precede the kind check, which indexes the sockets by root. The branch
    // count, the path search and both distance calculations depend on it too.
    for (const PowerGridHangarSpec* hangar : {&first, &second}) {
        if (hangar->root.value >= spec.sockets.size()) {
            return std::unexpected(
                socket_error(TopologyErrorKind::HangarRootOutOfRange, hangar->root));
        }
        if (spec.sockets[hangar->root.value].kind != PowerGridSocketKind::HangarRoot) {
            return std::unexpected(
                socket_error(TopologyErrorKind::HangarRootNotHangarSocket, hangar->root));
        }
    }
    // Pads are compared only within one hangar, so the two hangars may list the same position. A
    // hangar without pads is accepted; respawn_ships then uses the ship's home.
    for (const PowerGridHangarSpec* hangar : {&first, &second}) {
        const auto& pads = hangar->staging_pads;
        for (std::size_t i = 1; i < pads.size(); ++i) {
            for (std::size_t k = 0; k < i; ++k) {
                if (pads[i].x == pads[k].x && pads[i].z == pads[k].z) {
                    return std::unexpected(
                        side_error(TopologyErrorKind::RepeatedStagingPad, hangar->side));
                }
            }
        }
    }
    // Must come before compile_adjacency, which writes to its offsets by endpoint and would go out
    // of bounds on a bad one.
    if (auto edges = validate_edges(spec.sockets.size(), spec.edges); !edges) {
        return std::unexpected(edges.error());
    }
    // Compiled once, used by both graph checks below, and then kept in the topology.
    PowerGridAdjacency adjacency = compile_adjacency(spec.sockets.size(), spec.edges);
    if (auto branches = validate_defence_branches(spec.sockets, spec.edges, spec.hangars, adjacency,
                                                  rules.required_defence_branches);
        !branches) {
        return std::unexpected(branches.error());
    }
    if (auto backbone = validate_hangar_backbone(spec.sockets.size(), spec.edges, first.root,
                                                 second.root, adjacency);
        !backbone) {
        return std::unexpected(backbone.error());
    }
    const std::uint32_t duration = resolved_match_duration(spec.sockets, spec.hangars, rules);
    // Every structure scoring on every tick of the match must fit the signed 64-bit total.
    const exact::u128 score_bound =
        static_cast<exact::u128>(spec.sockets.size()) * duration * rules.score_per_structure_tick;
    // The product is formed in 128 bits, so it is compared before anything could wrap. It takes
    // every socket as scoring for the full duration, more than one team can reach while each
    // socket has a single owner.
    if (score_bound > static_cast<exact::u128>(INT64_MAX)) {
        return std::unexpected(error_of(TopologyErrorKind::ScoreOverflow));
    }
    const std::uint32_t alert_radius =
        resolved_defence_alert_radius(spec.sockets, spec.hangars, rules);
    // Puts the hangars in side order whatever order the spec used. The edge index is unaffected,
    // as it refers to sockets and not to hangars. first and second are references to the two
    // places, so after the swap each names the other hangar and they must not be used for the old
    // one.
    if (first.side == PhysicalSide::B) std::swap(spec.hangars[0], spec.hangars[1]);

    PowerGridTopology topology;
    // The parts are moved only here, after the last check and calculation that reads them; from
    // this point the spec no longer holds usable content.
    topology.sockets_ = std::move(spec.sockets);
    topology.edges_ = std::move(spec.edges);
    topology.hangars_ = std::move(spec.hangars);
    topology.adjacency_ = std::move(adjacency);
    topology.match_duration_ticks_ = duration;
    topology.defence_alert_radius_ = alert_radius;
    return topology;
}

}  // namespace drav_simulation::power_grid
