/*
 * Converts a prepared arena into the validated topology that the power-grid simulation runs on.
 * The entry point checks the ruleset version, translates sockets, edges and hangars in that order
 * into one spec, then hands the spec and the rules to the simulation's own validation. The first
 * problem found ends the conversion and comes back as an error value, whose kind and indices the
 * text function turns into a message. Edges and hangars refer to sockets by position, so the spec
 * must keep the arena's socket order.
 */
#include "drav_runtime/power_grid_arena.h"

#include <utility>

namespace drav_runtime {

namespace pg = drav_simulation::power_grid;

// Each branch reads only the fields that belong to its kind, so whoever creates an error must fill
// in those fields. A Topology error takes its text from the nested simulation error.
std::string to_string(const PowerGridArenaError& error) {
    using Kind = PowerGridArenaErrorKind;
    const auto n = [](std::uint64_t v) { return std::to_string(v); };
    switch (error.kind) {
        case Kind::RulesetMismatch:
            return "arena and power-grid ruleset compatibility do not match";
        case Kind::UnsupportedSocket:
            return "arena socket " + n(error.socket) + " is not a shipping power-grid socket";
        case Kind::UnsupportedHangarSide:
            return "arena hangar " + n(error.hangar) + " has an unsupported physical side";
        case Kind::SocketIndexOutOfRange:
            return "arena socket index " + n(error.socket) +
                   " exceeds the compact simulation range";
        case Kind::NonBinaryPowerLink:
            return "arena edge " + n(error.edge) + " is not a binary power link";
        case Kind::NonCardinalStagingPad:
            return "arena hangar " + n(error.hangar) + " staging pad " + n(error.pad) +
                   " does not use a cardinal unit facing";
        case Kind::MissingInfrastructureProduct:
            return "arena socket " + n(error.socket) +
                   " references missing infrastructure product " + n(error.product);
        case Kind::InfrastructureKindMismatch:
            return "arena socket " + n(error.socket) + " and infrastructure product " +
                   n(error.product) + " have different kinds";
        case Kind::InvalidExclusionEnvelope:
            return "arena socket " + n(error.socket) +
                   " has an invalid deployment exclusion envelope";
        case Kind::TopologyAllocation:
            return "power-grid topology allocation failed";
        case Kind::Topology:
            return pg::to_string(error.topology);
    }
    // Reached only when kind holds a value that matches no case above.
    return "power-grid topology allocation failed";
}

namespace power_grid_arena {

namespace {

// Largest index that fits the 16-bit SocketIndex: 65535 is accepted and 65536 is refused.
constexpr std::uint32_t kCompactLimit = 65535;
// A link is either present or absent, so an edge must carry exactly this capacity; 99 is refused
// just like 0.
constexpr std::int32_t kBinaryLinkCapacity = 100;

// Sets the kind alone; the caller adds the indices that the message for that kind prints.
PowerGridArenaError error_of(PowerGridArenaErrorKind kind) {
    PowerGridArenaError error;
    error.kind = kind;
    return error;
}

// Translates one socket and, if it names an infrastructure product, takes the exclusion area from
// that product. The index serves only to locate the socket in errors.
std::expected<pg::PowerGridSocketSpec, PowerGridArenaError> socket_spec(
    const arena_data::PreparedArenaData& data, const arena_data::ArenaSocket& socket,
    std::uint64_t index) {
    pg::PowerGridSocketSpec spec;
    spec.x = socket.world_x;
    spec.z = socket.world_z;
    switch (socket.kind) {
        case arena_data::ArenaSocketKind::Relay:
            spec.kind = pg::PowerGridSocketKind::Relay;
            break;
        case arena_data::ArenaSocketKind::PowerCore:
            spec.kind = pg::PowerGridSocketKind::PowerCore;
            break;
        case arena_data::ArenaSocketKind::HangarRoot:
            spec.kind = pg::PowerGridSocketKind::HangarRoot;
            break;
        // One such socket fails the whole arena. Skipping it would shift the later sockets, and
        // the indices held by edges and hangars would then point at the wrong ones.
        case arena_data::ArenaSocketKind::Utility: {
            auto error = error_of(PowerGridArenaErrorKind::UnsupportedSocket);
            error.socket = index;
            return std::unexpected(error);
        }
    }
    // A socket without an assembly is valid and gets no exclusion area from here.
    if (!socket.deployment_assembly_index) return spec;
    const std::uint32_t product_index = *socket.deployment_assembly_index;
    // Must come before the lookup below: with three products, index 2 is valid and 3 is refused.
    if (product_index >= data.infrastructure_products.size()) {
        auto error = error_of(PowerGridArenaErrorKind::MissingInfrastructureProduct);
        error.socket = index;
        error.product = product_index;
        return std::unexpected(error);
    }
    const auto& product = data.infrastructure_products[product_index];
    if (product.socket_kind != socket.kind) {
        auto error = error_of(PowerGridArenaErrorKind::InfrastructureKindMismatch);
        error.socket = index;
        error.product = product_index;
        return std::unexpected(error);
    }
    // Only the first envelope with the matching id counts; the break leaves later duplicates
    // unread. A product with no such envelope is not an error.
    for (const auto& envelope : product.envelopes) {
        if (envelope.id != kShipExclusionEnvelope) continue;
        // Must precede the unsigned casts, where -1 would turn into 4294967295. Zero extents pass.
        if (envelope.half_extent_x_millimeters < 0 || envelope.half_extent_z_millimeters < 0) {
            auto error = error_of(PowerGridArenaErrorKind::InvalidExclusionEnvelope);
            error.socket = index;
            return std::unexpected(error);
        }
        spec.deployment_exclusion = pg::PowerGridDeploymentExclusion{
            envelope.center_x_millimeters, envelope.center_z_millimeters,
            static_cast<std::uint32_t>(envelope.half_extent_x_millimeters),
            static_cast<std::uint32_t>(envelope.half_extent_z_millimeters)};
        break;
    }
    return spec;
}

// Accepts only exact unit vectors along one axis. Nothing is normalised, so (2, 0), (1, 1) and (0,
// 0) all yield nullopt.
std::optional<pg::CardinalFacing> cardinal(std::int32_t x, std::int32_t z) {
    if (x == -1 && z == 0) return pg::CardinalFacing::NegativeX;
    if (x == 1 && z == 0) return pg::CardinalFacing::PositiveX;
    if (x == 0 && z == -1) return pg::CardinalFacing::NegativeZ;
    if (x == 0 && z == 1) return pg::CardinalFacing::PositiveZ;
    return std::nullopt;
}

}  // namespace

std::expected<pg::PowerGridTopology, PowerGridArenaError> prepare_power_grid_topology(
    const arena_data::PreparedArena& arena, const pg::PowerGridRules& rules) {
    const auto& data = arena.data;
    // An arena with no ruleset version counts as a mismatch; testing for it first also keeps the
    // dereference valid.
    if (!data.metadata.ruleset_version || *data.metadata.ruleset_version != kPowerGridRuleset) {
        return std::unexpected(error_of(PowerGridArenaErrorKind::RulesetMismatch));
    }
    pg::PowerGridTopologySpec spec;
    spec.sockets.reserve(data.sockets.size());
    spec.edges.reserve(data.edges.size());
    spec.hangars.reserve(data.hangars.size());
    for (std::size_t i = 0; i < data.sockets.size(); ++i) {
        auto socket = socket_spec(data, data.sockets[i], i);
        if (!socket) return std::unexpected(socket.error());
        spec.sockets.push_back(*socket);
    }
    for (std::size_t i = 0; i < data.edges.size(); ++i) {
        const auto& edge = data.edges[i];
        if (edge.capacity != kBinaryLinkCapacity) {
            auto error = error_of(PowerGridArenaErrorKind::NonBinaryPowerLink);
            error.edge = i;
            return std::unexpected(error);
        }
        // Checks both ends before they are narrowed to 16 bits, since 65536 would wrap to 0 and
        // silently link to the first socket. This tests width only, not whether the socket exists.
        for (const std::uint32_t end : {edge.from_socket_index, edge.to_socket_index}) {
            if (end > kCompactLimit) {
                auto error = error_of(PowerGridArenaErrorKind::SocketIndexOutOfRange);
                error.socket = end;
                return std::unexpected(error);
            }
        }
        spec.edges.push_back(pg::PowerGridEdgeSpec{
            pg::SocketIndex{static_cast<std::uint16_t>(edge.from_socket_index)},
            pg::SocketIndex{static_cast<std::uint16_t>(edge.to_socket_index)}});
    }
    for (std::size_t i = 0; i < data.hangars.size(); ++i) {
        const auto& hangar = data.hangars[i];
        pg::PowerGridHangarSpec out;
        // The slot text must match exactly, including case; any other value is an error, with no
        // default side.
        if (hangar.team_slot == "team-a") {
            out.side = pg::PhysicalSide::A;
        } else if (hangar.team_slot == "team-b") {
            out.side = pg::PhysicalSide::B;
        } else {
            auto error = error_of(PowerGridArenaErrorKind::UnsupportedHangarSide);
            error.hangar = i;
            return std::unexpected(error);
        }
        out.staging_pads.reserve(hangar.staging_pads.size());
        // Pad order is kept because fleet binding later picks pads by position. An empty list
        // passes this loop.
        for (std::size_t p = 0; p < hangar.staging_pads.size(); ++p) {
            const auto& pad = hangar.staging_pads[p];
            const auto facing = cardinal(pad.facing_x, pad.facing_z);
            if (!facing) {
                auto error = error_of(PowerGridArenaErrorKind::NonCardinalStagingPad);
                error.hangar = i;
                error.pad = p;
                return std::unexpected(error);
            }
            out.staging_pads.push_back(pg::PowerGridStagingPad{pad.world_x, pad.world_z, *facing});
        }
        // The same narrowing guard as for edges; the error reports the socket index, not the
        // hangar.
        if (hangar.root_socket_index > kCompactLimit) {
            auto error = error_of(PowerGridArenaErrorKind::SocketIndexOutOfRange);
            error.socket = hangar.root_socket_index;
            return std::unexpected(error);
        }
        out.root = pg::SocketIndex{static_cast<std::uint16_t>(hangar.root_socket_index)};
        spec.hangars.push_back(std::move(out));
    }
    // The spec is moved away here, so nothing after this line may read it.
    auto topology = pg::PowerGridTopologySpec::validate(std::move(spec), rules);
    if (!topology) {
        auto error = error_of(PowerGridArenaErrorKind::Topology);
        error.topology = topology.error();
        return std::unexpected(error);
    }
    return std::move(*topology);
}

}  // namespace power_grid_arena

}  // namespace drav_runtime
