// Strategic structure staging: a relay or power core put straight into the match, powered or
// cut off, at full health or at the warning fraction, and its destruction on request.
#include "drav_scenario_hooks/structure_staging.h"

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drav_runtime/runtime.h"

namespace drav_scenario_hooks::structure_staging {

namespace pg = drav_simulation::power_grid;

namespace {

using Kind = AcceptanceStagingErrorKind;

// Wraps a bare kind as an unexpected value, so a guard can leave with one return whatever success
// type its function has.
std::unexpected<AcceptanceStagingError> fail(Kind kind) {
    return std::unexpected(AcceptanceStagingError::of(kind));
}

// Keeps the network's own reason inside the staging error, which to_debug_string prints nested as
// "Network(...)". Used where the match refused a mutation; fail() is for checks made in this code.
std::unexpected<AcceptanceStagingError> refused(pg::NetworkMutationError error) {
    return std::unexpected(AcceptanceStagingError::from(error));
}

// Any kind other than Relay is given the power core's health, so a further structure kind would
// need its own branch here.
std::uint32_t maximum_health(const pg::PowerGridRules& rules, pg::PowerGridStructureKind kind) {
    return kind == pg::PowerGridStructureKind::Relay ? rules.relay_health : rules.power_core_health;
}

// The health a profile expects of a structure of `maximum`: the warning fraction of it for the
// damaged profiles; none when that does not fit 32 bits.
std::optional<std::uint32_t> expected_health(const pg::PowerGridRules& rules, std::uint32_t maximum,
                                             bool damaged) {
    if (!damaged) return maximum;
    // The product is formed in 64 bits before the division, since it could wrap in 32. The
    // division truncates: a maximum of 1250 at 333 permille gives 416250 / 1000 = 416. The callers
    // compare the match's health with this for equality, so both sides must round the same way.
    const std::uint64_t target = std::uint64_t{maximum} * rules.defence_alert_permille / 1000;
    if (target > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(target);
}

// Disconnected is left out on purpose: that profile keeps full health and differs from Healthy in
// power alone.
bool damaged_profile(DamageWarningProfile profile) {
    return profile == DamageWarningProfile::Critical || profile == DamageWarningProfile::Collapse;
}

// The incident edge range of `socket`, checked against the adjacency tables.
std::optional<std::span<const pg::EdgeIndex>> checked_incident_edges(
    const pg::PowerGridTopology& topology, pg::SocketIndex socket) {
    const auto offsets = topology.adjacency_offsets();
    const auto edges = topology.adjacency_edges();
    // Socket s spans offsets[s] up to offsets[s + 1], so the table holds one entry more than there
    // are usable sockets. With 4 offsets socket 2 is the last accepted, and socket 3 fails as 3 +
    // 1 >= 4. Widening to size_t keeps the addition from wrapping.
    if (std::size_t{socket.value} + 1 >= offsets.size()) return std::nullopt;
    const std::uint64_t begin = offsets[socket.value];
    const std::uint64_t end = offsets[socket.value + 1];
    // Without this test a reversed pair would make end - begin wrap to a huge count. Equal offsets
    // pass and give an empty span, meaning a socket without edges, which is different from the
    // nullopt of a broken table.
    if (begin > end || end > edges.size()) return std::nullopt;
    return edges.subspan(begin, end - begin);
}

// The endpoint of `edge` opposite `socket`, when the edge and the endpoint are in their tables.
std::optional<pg::SocketIndex> checked_neighbour(const pg::PowerGridTopology& topology,
                                                 pg::SocketIndex socket, pg::EdgeIndex edge) {
    // The edge is tested before neighbour() is asked about it, and the answer is tested before
    // callers use it as an index, so the order of the two checks matters.
    if (edge.value >= topology.edge_count()) return std::nullopt;
    const pg::SocketIndex other = topology.neighbour(socket, edge);
    if (other.value >= topology.socket_count()) return std::nullopt;
    return other;
}

}  // namespace

std::string to_debug_string(const AcceptanceStagingError& error) {
    // There is no default case, so a value outside the listed kinds drops out of the switch to
    // "Unknown".
    switch (error.kind) {
        case Kind::Network:
            return "Network(" + std::string(pg::to_debug_string(error.network)) + ")";
        case Kind::PlayerMissing:
            return "PlayerMissing";
        case Kind::MatchMissing:
            return "MatchMissing";
        case Kind::TopologyInvalid:
            return "TopologyInvalid";
        case Kind::NoCandidate:
            return "NoCandidate";
        case Kind::NotPowered:
            return "NotPowered";
        case Kind::StateMismatch:
            return "StateMismatch";
        case Kind::WorldMissing:
            return "WorldMissing";
        case Kind::ShipMissing:
            return "ShipMissing";
        case Kind::ShipInactive:
            return "ShipInactive";
        case Kind::PlacementUnavailable:
            return "PlacementUnavailable";
    }
    return "Unknown";
}

// Raises a relay next to the root of the player's own hangar and compares what the match reports
// with the health worked out here. The guards and the candidate search come before
// stage_damage_warning, so a failure among them leaves the match as it was. NotPowered and the
// last StateMismatch are found after the match has accepted the structure.
std::expected<DamageWarningStaging, AcceptanceStagingError> stage_damage_warning_visual_acceptance(
    drav_runtime::DravRuntime& runtime, drav_gameplay::PlayerId player,
    DamageWarningProfile profile) {
    auto& player_control_world = runtime.player_control_world;
    auto& power_grid_match = runtime.power_grid_match;
    // Cutting a structure off takes a support between it and the root, and the candidate here
    // touches the root directly. The targeted variant below handles this profile when it is given
    // an explicit team.
    if (profile == DamageWarningProfile::Disconnected) return fail(Kind::NoCandidate);
    // The range test must precede slot(), and the later slot(player)->team relies on this guard
    // having found an occupied slot.
    if (!player_control_world || player.value >= drav_runtime::kPlayerControlSlots ||
        !player_control_world->slot(player))
        return fail(Kind::PlayerMissing);
    if (!power_grid_match) return fail(Kind::MatchMissing);
    pg::PowerGridMatch& match = *power_grid_match;
    const pg::PowerGridTopology& topology = match.topology();
    const pg::Team team = player_control_world->slot(player)->team;
    const pg::SocketIndex root = topology.hangar(match.hangar_of_team(team)).root;
    const auto incident = checked_incident_edges(topology, root);
    if (!incident) return fail(Kind::TopologyInvalid);
    if (incident->empty()) return fail(Kind::NoCandidate);
    // Only a relay socket: the tower's picture takes its full health from the socket's kind, so
    // a relay raised on a power-core socket would never read as healthy.
    std::optional<pg::SocketIndex> candidate;
    for (const pg::EdgeIndex edge : *incident) {
        const auto other = checked_neighbour(topology, root, edge);
        if (!other || topology.socket(*other).kind != pg::PowerGridSocketKind::Relay) continue;
        // The lowest socket index wins, so the choice does not depend on the order of the edges:
        // relay neighbours 9, 4 and 7 give 4. An edge that fails its check is passed over instead
        // of ending the search.
        if (!candidate || *other < *candidate) candidate = *other;
    }
    if (!candidate) return fail(Kind::NoCandidate);

    const pg::PowerGridStructureKind kind = pg::PowerGridStructureKind::Relay;
    // Disconnected was turned away at the top, so any remaining profile except Healthy asks for
    // the warning fraction.
    const bool damaged = profile != DamageWarningProfile::Healthy;
    const std::uint32_t maximum = maximum_health(match.rules(), kind);
    const auto expected = expected_health(match.rules(), maximum, damaged);
    if (!expected) return fail(Kind::StateMismatch);
    const auto staged = match.stage_damage_warning(*candidate, team, kind, damaged);
    if (!staged) return refused(staged.error());
    if (!staged->powered) return fail(Kind::NotPowered);
    if (staged->health != *expected) return fail(Kind::StateMismatch);
    DamageWarningStaging out;
    out.expected_health = *expected;
    out.maximum_health = maximum;
    out.socket = candidate->value;
    out.kind = kind;
    out.team = pg::team_number(team);
    out.powered = true;
    return out;
}

// Stages a structure at least two steps from the team's hangar root, so that it depends on a relay
// which can be destroyed to cut it off. The route is searched first, relays are built along it,
// the target is staged last, and for Disconnected the relay nearest the root is then destroyed. A
// failure after building has begun leaves the relays built so far in the match.
std::expected<DamageWarningStaging, AcceptanceStagingError>
stage_damage_warning_visual_target_acceptance(drav_runtime::DravRuntime& runtime,
                                              drav_gameplay::PlayerId player,
                                              DamageWarningProfile profile, std::uint8_t team_byte,
                                              pg::PowerGridStructureKind kind) {
    // Byte 2 hands over to the staging for the player's own team, which raises a relay whatever
    // `kind` says.
    if (team_byte == 2) return stage_damage_warning_visual_acceptance(runtime, player, profile);
    auto& player_control_world = runtime.player_control_world;
    auto& power_grid_match = runtime.power_grid_match;
    // The player only has to hold a slot here; the team comes from `team_byte`, not from the
    // control entry.
    if (!player_control_world || player.value >= drav_runtime::kPlayerControlSlots ||
        !player_control_world->slot(player))
        return fail(Kind::PlayerMissing);
    if (!power_grid_match) return fail(Kind::MatchMissing);
    const pg::Team team = team_byte == 0 ? pg::Team::A : pg::Team::B;
    const pg::PowerGridTopology& topology = power_grid_match->topology();
    const pg::SocketIndex root = topology.hangar(power_grid_match->hangar_of_team(team)).root;
    const std::size_t sockets = topology.socket_count();
    // The root indexes `visited` and `parent` below, so it must be in range. An empty topology
    // also ends here, since no index is below a count of zero.
    if (root.value >= sockets) return fail(Kind::TopologyInvalid);
    const pg::PowerGridSocketKind role = kind == pg::PowerGridStructureKind::Relay
                                             ? pg::PowerGridSocketKind::Relay
                                             : pg::PowerGridSocketKind::PowerCore;

    // Breadth-first from the root; the target is the first socket of the role whose parent is
    // not the root.
    std::vector<std::uint8_t> visited(sockets, 0);
    std::vector<pg::SocketIndex> parent(sockets);
    std::deque<pg::SocketIndex> queue;
    visited[root.value] = 1;
    // Making the root its own parent does two jobs: the root can never match the target test, and
    // the walk back along `parent` has a fixed end.
    parent[root.value] = root;
    queue.push_back(root);
    std::optional<pg::SocketIndex> target;
    while (!queue.empty()) {
        const pg::SocketIndex socket = queue.front();
        queue.pop_front();
        // With edges 0-3 and 3-8 and root 0, socket 3 is passed over even if it has the role,
        // because its parent is the root; socket 8 has parent 3 and is taken if its kind fits.
        // Breadth-first order makes this one of the nearest such sockets.
        if (parent[socket.value] != root && topology.socket(socket).kind == role) {
            target = socket;
            break;
        }
        const auto incident = checked_incident_edges(topology, socket);
        // A broken edge range ends the search without a target, so it is reported below as
        // TopologyInvalid, just like a search that ran out of sockets.
        if (!incident) break;
        for (const pg::EdgeIndex edge : *incident) {
            const auto other = checked_neighbour(topology, socket, edge);
            // Sockets are marked when queued, not when taken out, so each enters the queue at most
            // once and keeps its first, shortest parent link. Hangar roots are not entered, which
            // keeps the route from running through another hangar.
            if (!other || visited[other->value] ||
                topology.socket(*other).kind == pg::PowerGridSocketKind::HangarRoot)
                continue;
            visited[other->value] = 1;
            parent[other->value] = socket;
            queue.push_back(*other);
        }
    }
    if (!target) return fail(Kind::TopologyInvalid);
    std::vector<pg::SocketIndex> path;
    // Walks from the target back to the root and inserts at the front, so the path reads outward
    // and omits the root: target 8 reached through 3 gives {3, 8}. The front is then the support
    // beside the root and the back is the target.
    for (pg::SocketIndex at = *target; at != root; at = parent[at.value])
        path.insert(path.begin(), at);
    if (path.empty()) return fail(Kind::NoCandidate);

    const bool damaged = damaged_profile(profile);
    const bool disconnected = profile == DamageWarningProfile::Disconnected;
    if (!power_grid_match) return fail(Kind::MatchMissing);
    pg::PowerGridMatch& match = *power_grid_match;
    const std::uint32_t maximum = maximum_health(match.rules(), kind);
    const auto expected = expected_health(match.rules(), maximum, damaged);
    if (!expected) return fail(Kind::StateMismatch);

    // Stops one short of the end, because the last entry is the target and is staged separately.
    // Building outward means a relay's predecessor on the path already stands; for {3, 8} only
    // socket 3 is built here.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const auto built =
            match.stage_commissioned_structure(path[i], team, pg::PowerGridStructureKind::Relay);
        if (!built) return refused(built.error());
    }
    const auto staged = match.stage_damage_warning(*target, team, kind, damaged);
    if (!staged) return refused(staged.error());
    // Tested before the cut: the target must first be powered through its relays, so that missing
    // power afterwards can be put down to the severing.
    if (!staged->powered) return fail(Kind::NotPowered);
    if (disconnected) {
        const auto severed = match.destroy_staged_structure(path.front());
        if (!severed) return refused(severed.error());
    }

    if (target->value >= match.network().socket_count()) return fail(Kind::TopologyInvalid);
    // Read afresh from the network, because `staged` describes the target before the support was
    // destroyed.
    const pg::SocketState& live = match.network().socket(*target);
    // `powered` has to be the opposite of `disconnected`, so equal values are the mismatch.
    // Health, owner and structure must be unchanged by the cut: a severed target still stands at
    // full health.
    if (live.powered == disconnected || live.health != *expected || live.owner != team ||
        live.structure != kind)
        return fail(Kind::StateMismatch);
    DamageWarningStaging out;
    out.variant =
        disconnected ? DamageWarningStagingVariant::Severed : DamageWarningStagingVariant::Staged;
    // Filled in for both variants, but the relay it names has been destroyed only when the variant
    // is Severed.
    out.severed_support_socket = path.front().value;
    out.expected_health = *expected;
    out.maximum_health = maximum;
    out.socket = target->value;
    out.kind = kind;
    out.team = pg::team_number(team);
    out.powered = live.powered;
    return out;
}

// Takes the record returned by a staging call and destroys that structure only while its kind and
// health still match the record, so damage taken since staging gives StateMismatch before anything
// is destroyed. Power is not compared, which lets a severed structure be destroyed as well.
std::expected<void, AcceptanceStagingError> destroy_damage_warning_visual_acceptance(
    drav_runtime::DravRuntime& runtime, const DamageWarningStaging& staging) {
    auto& power_grid_match = runtime.power_grid_match;
    // A socket beyond the network is reported as MatchMissing, the same as an absent match; the
    // test must come before the socket is read.
    if (!power_grid_match || staging.socket >= power_grid_match->network().socket_count())
        return fail(Kind::MatchMissing);
    pg::PowerGridMatch& match = *power_grid_match;
    const pg::SocketIndex socket{staging.socket};
    const pg::SocketState& state = match.network().socket(socket);
    if (!state.constructed() || state.structure != staging.kind ||
        state.health != staging.expected_health)
        return fail(Kind::StateMismatch);
    const auto destroyed = match.destroy_staged_structure(socket);
    if (!destroyed) return refused(destroyed.error());
    // This runs after the destruction went through, so a StateMismatch from here, unlike the one
    // above, does not mean that the structure is still standing.
    if (destroyed->rebuild_cooldown == 0 || destroyed->health != 0 ||
        destroyed->structure_kind != 2)
        return fail(Kind::StateMismatch);
    return {};
}

// Pairs a healthy relay beside the hangar root with a placement proposal for the player's ship.
// The relay goes up first because the proposal is worked out against the power grid that contains
// it. If a later check fails, the relay stays in the match.
std::expected<DeployableVisualStaging, AcceptanceStagingError> stage_deployable_visual_acceptance(
    drav_runtime::DravRuntime& runtime, drav_gameplay::PlayerId player) {
    const auto relay =
        stage_damage_warning_visual_acceptance(runtime, player, DamageWarningProfile::Healthy);
    if (!relay) return std::unexpected(relay.error());
    const auto& player_control_world = runtime.player_control_world;
    const auto& physical_ship_world = runtime.physical_ship_world;
    const auto& power_grid_match = runtime.power_grid_match;
    auto& deployable_control_world = runtime.deployable_control_world;
    const auto& arena = runtime.arena;
    // The ship list has its own length and may hold empty entries, so both are tested apart from
    // the control slot; the dereference below relies on it.
    if (!player_control_world || player.value >= drav_runtime::kPlayerControlSlots ||
        !player_control_world->slot(player) || !physical_ship_world ||
        player.value >= physical_ship_world->ships.size() ||
        !physical_ship_world->ships[player.value])
        return fail(Kind::ShipMissing);
    const drav_runtime::PhysicalPlayerShip& ship = *physical_ship_world->ships[player.value];
    if (!ship.active) return fail(Kind::ShipInactive);
    if (!power_grid_match || !deployable_control_world || !arena) return fail(Kind::WorldMissing);
    // The operator's own turret kind, the first seed and no positions held by others.
    const auto proposal = deployable_control_world->placement_proposal(
        *power_grid_match, arena->data, pg::ActorHandle{ship.fleet_handle},
        static_cast<std::uint8_t>(drav_gameplay::DeployableConfiguration::Cannon), 0, {});
    if (!proposal) return fail(Kind::PlacementUnavailable);
    return DeployableVisualStaging{*relay, *proposal, player.value};
}

}  // namespace drav_scenario_hooks::structure_staging
