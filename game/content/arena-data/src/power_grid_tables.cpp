// Sockets, power edges and zones, and the two accessors of their index arrays.

#include <utility>

#include "passes.h"

namespace arena_data {

namespace {

// Gives a view into the table's own storage, so it holds only while that vector is neither resized
// nor destroyed. A range outside the table gives nothing instead of a shortened span. With 10
// entries, first 8 and count 2 is accepted, first 8 and count 3 is refused, and first 10 with
// count 0 gives an empty span.
std::optional<std::span<const std::uint32_t>> span_of(const std::vector<std::uint32_t>& table,
                                                      std::uint32_t first, std::uint32_t count) {
    // 64-bit sum: a span near the top of the u32 range must not wrap into the table.
    if (std::uint64_t{first} + count > table.size()) return std::nullopt;
    // The check above keeps this pointer inside the array or one past its end, which is as far as
    // pointer arithmetic may go.
    return std::span<const std::uint32_t>(table.data() + first, count);
}

// A span (first, count) of a table of `length` entries.
Status check_span(Value row, std::string_view first_key, std::string_view count_key,
                  std::uint64_t length, std::string_view message) {
    // Both numbers are read in 64 bits here, wider than the u32 fields they are later stored in.
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    DRAV_TRY_ASSIGN(first, arena::required_nonnegative(row, first_key));
    DRAV_TRY_ASSIGN(count, arena::required_nonnegative(row, count_key));
    // The order of the two tests matters: the subtraction runs only once first is known to be at
    // most length, so it cannot wrap below zero, and no sum is formed that could overflow. With
    // length 10 and first 8, a count of 2 passes and a count of 3 fails.
    if (first > length || count > length - first) return std::unexpected(invalid(message));
    return {};
}

}  // namespace

// The offsets come from the socket and the indices from this object, so the socket has to belong
// to the same prepared data. One taken from another arena would be checked against the wrong table
// and could still pass.
std::optional<std::span<const std::uint32_t>> PreparedArenaData::socket_adjacent_edges(
    const ArenaSocket& socket) const {
    return span_of(socket_edge_indices, socket.first_adjacent_edge, socket.adjacent_edge_count);
}

// The cells come back in stored order as a view, not a copy, so the prepared data must outlive the
// result.
std::optional<std::span<const std::uint32_t>> PreparedArenaData::edge_route_cells(
    const ArenaPowerEdge& edge) const {
    return span_of(edge_route_cell_indices, edge.first_route_cell, edge.route_cell_count);
}

namespace arena {

// Checks only what other tables depend on: the running index and the adjacency span. The kind and
// the coordinates are first read in prepare_socket, so a bad kind passes here and fails in the
// second pass.
Status validate_sockets(Value rows, std::uint64_t socket_edge_index_count) {
    // Once this holds, a row's position equals its index, which is why other tables can refer to a
    // socket by number and be checked against the row count alone.
    DRAV_TRY(validate_index_table(rows, "socket index table is not contiguous"));
    for (const Value row : rows.elements()) {
        if (!row.is_object()) return std::unexpected(invalid("runtime socket must be an object"));
        DRAV_TRY(check_span(row, "firstAdjacentEdge", "adjacentEdgeCount", socket_edge_index_count,
                            "socket adjacency span exceeds the edge index table"));
    }
    return {};
}

// Both endpoints are positions in the socket table, so they must be below the count: with 4
// sockets, 3 is accepted and 4 is refused. Source and target have separate messages, and the
// source is reported first when both are wrong.
Status validate_edges(Value rows, std::uint64_t socket_count, std::uint64_t route_cell_count) {
    DRAV_TRY(validate_index_table(rows, "edge index table is not contiguous"));
    for (const Value row : rows.elements()) {
        if (!row.is_object()) return std::unexpected(invalid("runtime edge must be an object"));
        std::uint64_t from = 0;
        DRAV_TRY_ASSIGN(from, required_nonnegative(row, "fromSocketIndex"));
        if (from >= socket_count)
            return std::unexpected(invalid("edge source socket is outside the socket table"));
        std::uint64_t to = 0;
        DRAV_TRY_ASSIGN(to, required_nonnegative(row, "toSocketIndex"));
        if (to >= socket_count)
            return std::unexpected(invalid("edge target socket is outside the socket table"));
        // The edge keeps no cells of its own, only a range in the shared route table. This check
        // is what lets edge_route_cells succeed later for every validated edge.
        DRAV_TRY(check_span(row, "firstRouteCell", "routeCellCount", route_cell_count,
                            "edge route span exceeds the route table"));
    }
    return {};
}

}  // namespace arena

namespace prepared::tables {

namespace {

// The match is exact and case-sensitive. A new kind needs an enumerator and a line here, otherwise
// documents that use it are refused.
Expected<ArenaSocketKind> socket_kind(std::string_view text) {
    if (text == "relay") return ArenaSocketKind::Relay;
    if (text == "power-core") return ArenaSocketKind::PowerCore;
    if (text == "utility") return ArenaSocketKind::Utility;
    if (text == "hangar-root") return ArenaSocketKind::HangarRoot;
    return std::unexpected(invalid("runtime socket kind is unsupported"));
}

// Builds one socket field by field and returns at the first failure, dropping the partly filled
// socket. The adjacency range is copied without being compared with the index table, since
// validate_sockets has done that.
Expected<ArenaSocket> prepare_socket(Value row) {
    if (!row.is_object()) return std::unexpected(invalid("runtime socket must be an object"));
    ArenaSocket socket;
    // The row serves only as a starting value and is replaced by the array on the next line.
    Value structures = row;
    DRAV_TRY_ASSIGN(structures, required_array(row, "compatibleStructures"));
    // An empty list is allowed and skips the reservation.
    if (structures.size() != 0 && !try_reserve(socket.compatible_structures, structures.size()))
        return std::unexpected(
            allocation_failed("prepared compatible-structure allocation failed"));
    for (const Value element : structures.elements()) {
        if (!element.is_string())
            return std::unexpected(invalid("runtime compatible structure must be a string"));
        socket.compatible_structures.emplace_back(element.string());
    }
    DRAV_TRY_ASSIGN(socket.index, required_u32(row, "index"));
    DRAV_TRY_ASSIGN(socket.id, required_string(row, "id"));
    std::string kind;
    DRAV_TRY_ASSIGN(kind, required_string(row, "kind"));
    // The text is read first and mapped second, so a missing kind and an unknown kind produce
    // different errors.
    DRAV_TRY_ASSIGN(socket.kind, socket_kind(kind));
    DRAV_TRY_ASSIGN(socket.cell_index, required_u32(row, "cellIndex"));
    DRAV_TRY_ASSIGN(socket.world_x, required_i32(row, "worldX"));
    // Height may be absent or null, unlike the other two coordinates, and then stays without a
    // value. A present value that does not fit i32 is still an error.
    DRAV_TRY_ASSIGN(socket.world_y, optional_i32(row, "worldY"));
    DRAV_TRY_ASSIGN(socket.world_z, required_i32(row, "worldZ"));
    DRAV_TRY_ASSIGN(socket.defence_contribution, required_i32(row, "defenceContribution"));
    // The first pass accepted these two as 64-bit numbers. Here they must also fit u32, the width
    // span_of works with.
    DRAV_TRY_ASSIGN(socket.first_adjacent_edge, required_u32(row, "firstAdjacentEdge"));
    DRAV_TRY_ASSIGN(socket.adjacent_edge_count, required_u32(row, "adjacentEdgeCount"));
    DRAV_TRY_ASSIGN(socket.deployment_assembly_index, optional_u32(row, "deploymentAssemblyIndex"));
    return socket;
}

}  // namespace

// Rows are appended in document order, so after validation the socket with index i sits at
// position i. One bad row fails the whole table.
Expected<std::vector<ArenaSocket>> prepare_sockets(Value rows) {
    std::vector<ArenaSocket> sockets;
    if (rows.size() == 0) return sockets;
    if (!try_reserve(sockets, rows.size()))
        return std::unexpected(allocation_failed("prepared socket allocation failed"));
    for (const Value row : rows.elements()) {
        ArenaSocket socket;
        DRAV_TRY_ASSIGN(socket, prepare_socket(row));
        sockets.push_back(std::move(socket));
    }
    return sockets;
}

// Endpoints and route range are stored as read, without a second bounds check. Calling this on
// rows that validate_edges has not accepted could give edges that point outside their tables.
Expected<std::vector<ArenaPowerEdge>> prepare_edges(Value rows) {
    std::vector<ArenaPowerEdge> edges;
    if (rows.size() == 0) return edges;
    if (!try_reserve(edges, rows.size()))
        return std::unexpected(allocation_failed("prepared edge allocation failed"));
    for (const Value row : rows.elements()) {
        if (!row.is_object()) return std::unexpected(invalid("runtime edge must be an object"));
        ArenaPowerEdge edge;
        DRAV_TRY_ASSIGN(edge.index, required_u32(row, "index"));
        DRAV_TRY_ASSIGN(edge.id, required_string(row, "id"));
        DRAV_TRY_ASSIGN(edge.from_socket_index, required_u32(row, "fromSocketIndex"));
        DRAV_TRY_ASSIGN(edge.to_socket_index, required_u32(row, "toSocketIndex"));
        DRAV_TRY_ASSIGN(edge.capacity, required_i32(row, "capacity"));
        DRAV_TRY_ASSIGN(edge.first_route_cell, required_u32(row, "firstRouteCell"));
        DRAV_TRY_ASSIGN(edge.route_cell_count, required_u32(row, "routeCellCount"));
        edges.push_back(std::move(edge));
    }
    return edges;
}

// A zone's kind stays as text and is not matched against a list, unlike a socket's kind. The team
// slot may be absent or null.
Expected<std::vector<ArenaZone>> prepare_zones(Value rows) {
    std::vector<ArenaZone> zones;
    if (rows.size() == 0) return zones;
    if (!try_reserve(zones, rows.size()))
        return std::unexpected(allocation_failed("prepared zone allocation failed"));
    for (const Value row : rows.elements()) {
        if (!row.is_object()) return std::unexpected(invalid("runtime zone must be an object"));
        ArenaZone zone;
        DRAV_TRY_ASSIGN(zone.index, required_u32(row, "index"));
        DRAV_TRY_ASSIGN(zone.id, required_string(row, "id"));
        DRAV_TRY_ASSIGN(zone.kind, required_string(row, "kind"));
        DRAV_TRY_ASSIGN(zone.team_slot, optional_string(row, "teamSlot"));
        Value words = row;
        DRAV_TRY_ASSIGN(words, required_array(row, "cellWords"));
        // Cell words are full 64-bit patterns, so the word reader is used, which also takes words
        // written as negative numbers.
        DRAV_TRY_ASSIGN(zone.cell_words, prepare_word_plane(words));
        zones.push_back(std::move(zone));
    }
    return zones;
}

}  // namespace prepared::tables
}  // namespace arena_data
