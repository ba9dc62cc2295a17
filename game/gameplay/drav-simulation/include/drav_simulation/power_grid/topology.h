#pragma once
// The fixed strategic graph of one arena: sockets, conduit edges and two team hangars, checked
// once per match start and compiled into compact indices with a flat adjacency.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drav_simulation/power_grid/topology/deployment_exclusion.h"
#include "drav_simulation/power_grid/types.h"

namespace drav_simulation::power_grid {

struct PowerGridRules;

struct PowerGridSocketSpec {
    std::optional<PowerGridDeploymentExclusion> deployment_exclusion{};
    std::int32_t x = 0;
    std::int32_t z = 0;
    PowerGridSocketKind kind = PowerGridSocketKind::Relay;
};

// An undirected conduit; the order of the endpoints carries no meaning.
struct PowerGridEdgeSpec {
    SocketIndex from{};
    SocketIndex to{};
};

struct PowerGridStagingPad {
    std::int32_t x = 0;
    std::int32_t z = 0;
    CardinalFacing facing = CardinalFacing::NegativeX;
};

struct PowerGridHangarSpec {
    std::vector<PowerGridStagingPad> staging_pads{};
    SocketIndex root{};
    PhysicalSide side = PhysicalSide::A;
};

inline constexpr std::size_t kMaxTopologySockets = 65536;
inline constexpr std::size_t kMaxTopologyEdges = 65536;

enum class PowerGridTopologyErrorKind : std::uint8_t {
    NoSockets = 0,
    SocketCountOutOfRange = 1,
    EdgeCountOutOfRange = 2,
    HangarCount = 3,
    RepeatedPhysicalSide = 4,
    RepeatedHangarRoot = 5,
    HangarRootOutOfRange = 6,
    HangarRootNotHangarSocket = 7,
    RepeatedStagingPad = 8,
    EdgeEndpointOutOfRange = 9,
    EdgeSelfLoop = 10,
    DuplicateEdge = 11,
    MissingDefenceBranches = 12,
    DisconnectedHangars = 13,
    ScoreOverflow = 14,
};

// A refused topology; only the payload fields of the kind are meaningful.
struct PowerGridTopologyError {
    PowerGridTopologyErrorKind kind = PowerGridTopologyErrorKind::NoSockets;
    std::uint64_t hangar_count = 0;
    PhysicalSide side = PhysicalSide::A;
    SocketIndex socket{};
    EdgeIndex edge{};
    std::uint32_t found_branches = 0;
    std::uint8_t required_branches = 0;

    friend bool operator==(const PowerGridTopologyError&, const PowerGridTopologyError&) = default;
};

std::string to_string(const PowerGridTopologyError& error);

// Flat socket-to-edge adjacency: the incident edges of socket i are
// edges[offsets[i] .. offsets[i + 1]), in ascending edge order.
struct PowerGridAdjacency {
    std::vector<std::uint64_t> offsets{};
    std::vector<EdgeIndex> edges{};
};

class PowerGridTopology;
class PowerGridNetwork;

struct PowerGridTopologySpec {
    std::vector<PowerGridSocketSpec> sockets{};
    std::vector<PowerGridEdgeSpec> edges{};
    std::vector<PowerGridHangarSpec> hangars{};

    // Checks the described topology in a fixed order and compiles it; the description is consumed.
    static std::expected<PowerGridTopology, PowerGridTopologyError> validate(
        PowerGridTopologySpec spec, const PowerGridRules& rules);
};

// The steps of validation, also usable alone.
std::expected<void, PowerGridTopologyError> validate_edges(
    std::size_t socket_count, std::span<const PowerGridEdgeSpec> edges);
PowerGridAdjacency compile_adjacency(std::size_t socket_count,
                                     std::span<const PowerGridEdgeSpec> edges);
std::expected<void, PowerGridTopologyError> validate_defence_branches(
    std::span<const PowerGridSocketSpec> sockets, std::span<const PowerGridEdgeSpec> edges,
    std::span<const PowerGridHangarSpec> hangars, const PowerGridAdjacency& adjacency,
    std::uint8_t required);
std::expected<void, PowerGridTopologyError> validate_hangar_backbone(
    std::size_t socket_count, std::span<const PowerGridEdgeSpec> edges, SocketIndex first_root,
    SocketIndex second_root, const PowerGridAdjacency& adjacency);
std::uint32_t resolved_match_duration(std::span<const PowerGridSocketSpec> sockets,
                                      std::span<const PowerGridHangarSpec> hangars,
                                      const PowerGridRules& rules);
// The distance within which an enemy ship threatens a friendly structure or hangar: the rules'
// `defence_alert_radius`, but never more than two thirds of the distance between the hangars.
std::uint32_t resolved_defence_alert_radius(std::span<const PowerGridSocketSpec> sockets,
                                            std::span<const PowerGridHangarSpec> hangars,
                                            const PowerGridRules& rules);

class PowerGridTopology {
  public:
    std::size_t socket_count() const { return sockets_.size(); }
    const PowerGridSocketSpec& socket(SocketIndex index) const { return sockets_[index.value]; }
    std::span<const PowerGridSocketSpec> sockets() const { return sockets_; }

    std::size_t edge_count() const { return edges_.size(); }
    const PowerGridEdgeSpec& edge(EdgeIndex index) const { return edges_[index.value]; }
    std::span<const PowerGridEdgeSpec> edges() const { return edges_; }

    // Index 0 is the side-A hangar, 1 the side-B hangar.
    const PowerGridHangarSpec& hangar(PhysicalSide side) const {
        return hangars_[hangar_number(side)];
    }
    std::span<const PowerGridHangarSpec> hangars() const { return hangars_; }

    std::span<const EdgeIndex> incident_edges(SocketIndex socket) const {
        const std::size_t begin = adjacency_.offsets[socket.value];
        const std::size_t end = adjacency_.offsets[socket.value + 1];
        return std::span<const EdgeIndex>(adjacency_.edges).subspan(begin, end - begin);
    }
    // The endpoint of `edge` that is not `socket`.
    SocketIndex neighbour(SocketIndex socket, EdgeIndex edge) const {
        const PowerGridEdgeSpec& e = edges_[edge.value];
        return e.from == socket ? e.to : e.from;
    }
    // An edge joins the two sockets.
    bool adjacent(SocketIndex a, SocketIndex b) const {
        for (const EdgeIndex edge : incident_edges(a)) {
            if (neighbour(a, edge) == b) return true;
        }
        return false;
    }
    std::span<const std::uint64_t> adjacency_offsets() const { return adjacency_.offsets; }
    std::span<const EdgeIndex> adjacency_edges() const { return adjacency_.edges; }

    std::uint32_t match_duration_ticks() const { return match_duration_ticks_; }
    std::uint32_t defence_alert_radius() const { return defence_alert_radius_; }

  private:
    // Only validation builds a topology; the network holds one.
    friend struct PowerGridTopologySpec;
    friend class PowerGridNetwork;
    PowerGridTopology() = default;

    std::vector<PowerGridSocketSpec> sockets_{};
    std::vector<PowerGridEdgeSpec> edges_{};
    std::vector<PowerGridHangarSpec> hangars_{};
    PowerGridAdjacency adjacency_{};
    std::uint32_t match_duration_ticks_ = 0;
    std::uint32_t defence_alert_radius_ = 0;
};

}  // namespace drav_simulation::power_grid
