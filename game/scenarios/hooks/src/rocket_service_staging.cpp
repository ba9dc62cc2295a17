// The rocket visual run's service staging: a relay beside the player's hangar and the ship's
// strategic position moved onto the service point.
#include "drav_scenario_hooks/rocket_service_staging.h"

#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "drav_runtime/physical_arena_world.h"
#include "drav_runtime/runtime.h"

namespace drav_scenario_hooks::rocket_visual {

namespace pg = drav_simulation::power_grid;

namespace {

using ServiceKind = RocketServiceAcceptanceErrorKind;

// For refusals that carry no more than their kind. Network and Fleet errors also hold an inner
// error, so they are built where they occur.
std::unexpected<RocketServiceAcceptanceError> refuse(ServiceKind kind) {
    return std::unexpected(RocketServiceAcceptanceError::of(kind));
}

// Subtracts in 64 bits, where two 32-bit values cannot overflow, then clamps: 2000000000 minus
// -2000000000 is 4000000000 and returns 2147483647.
std::int32_t saturating_difference(std::int32_t a, std::int32_t b) {
    const std::int64_t d = std::int64_t{a} - std::int64_t{b};
    if (d > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (d < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(d);
}

// floor(v + 0.5) as a 32-bit integer, saturating; the caller has checked v is finite.
std::int32_t rounded(float v) {
    // Halves go upwards: 2.5 gives 3 and -2.5 gives -2. The limits are tested before the cast,
    // since converting an out-of-range double to an integer is undefined.
    const double r = std::floor(static_cast<double>(v) + 0.5);
    if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

// The switch has no default, so a compiler can warn about an enumerator left out; the last return
// covers a value outside those listed.
std::string_view fleet_error_name(pg::FleetMutationErrorKind kind) {
    switch (kind) {
        case pg::FleetMutationErrorKind::ActorMissing:
            return "ActorMissing";
        case pg::FleetMutationErrorKind::ActorTeamMismatch:
            return "ActorTeamMismatch";
        case pg::FleetMutationErrorKind::ActorInactive:
            return "ActorInactive";
        case pg::FleetMutationErrorKind::CapacityReached:
            return "CapacityReached";
        case pg::FleetMutationErrorKind::InsufficientEnergy:
            return "InsufficientEnergy";
        case pg::FleetMutationErrorKind::RespawnNotReady:
            return "RespawnNotReady";
        case pg::FleetMutationErrorKind::StateConflict:
            return "StateConflict";
    }
    return "Unknown";
}

}  // namespace

// Network and Fleet wrap their inner error, as in "Fleet(ActorInactive)". The inner fields are
// read for those two kinds alone.
std::string debug_text(const RocketServiceAcceptanceError& error) {
    switch (error.kind) {
        case ServiceKind::MissingPlayer:
            return "MissingPlayer";
        case ServiceKind::MissingMatch:
            return "MissingMatch";
        case ServiceKind::MissingTopology:
            return "MissingTopology";
        case ServiceKind::MissingCompatibleTower:
            return "MissingCompatibleTower";
        case ServiceKind::InvalidPosition:
            return "InvalidPosition";
        case ServiceKind::TowerNotPowered:
            return "TowerNotPowered";
        case ServiceKind::Network:
            return "Network(" + std::string(pg::to_debug_string(error.network)) + ")";
        case ServiceKind::Fleet:
            return "Fleet(" + std::string(fleet_error_name(error.fleet.kind)) + ")";
    }
    return "Unknown";
}

// Works in three stages: find a socket next to the team's hangar root and compute the service
// point, stage a powered relay on that socket, then move the ship to the point. The player,
// topology and position checks all come before the first call that changes the match. The height
// is passed through to the returned position and plays no part in the placement.
std::expected<RocketServiceStaging, RocketServiceAcceptanceError> stage_rocket_service_acceptance(
    drav_runtime::DravRuntime& runtime, drav_gameplay::PlayerId player, float height) {
    auto& player_control_world = runtime.player_control_world;
    auto& power_grid_match = runtime.power_grid_match;
    if (!std::isfinite(height)) return refuse(ServiceKind::InvalidPosition);
    // The range test must precede the slot lookup below, which takes the player's number.
    if (!player_control_world || player.value >= drav_runtime::kPlayerControlSlots)
        return refuse(ServiceKind::MissingPlayer);
    const auto& slot = player_control_world->slot(player);
    if (!slot || slot->authority != drav_runtime::PlayerControlAuthority::Remote)
        return refuse(ServiceKind::MissingPlayer);
    if (!power_grid_match) return refuse(ServiceKind::MissingMatch);
    pg::PowerGridMatch& match = *power_grid_match;
    const pg::PowerGridTopology& topology = match.topology();
    const pg::Team team = slot->team;
    const pg::SocketIndex root = topology.hangar(match.hangar_of_team(team)).root;

    const auto offsets = topology.adjacency_offsets();
    const auto edges = topology.adjacency_edges();
    // A socket's edges run from its own offset to the next one's, so the table needs an entry past
    // the root. Widening before adding one keeps the sum from wrapping.
    if (root.value >= topology.socket_count() || std::size_t{root.value} + 1 >= offsets.size())
        return refuse(ServiceKind::MissingTopology);
    // Offsets 4 and 7 would mean edges 4, 5 and 6. Equal offsets are accepted here and end as
    // MissingCompatibleTower, since the loop then finds no candidate.
    const std::uint64_t begin = offsets[root.value];
    const std::uint64_t end = offsets[root.value + 1];
    // The subspan below requires these bounds.
    if (begin > end || end > edges.size()) return refuse(ServiceKind::MissingTopology);

    // The lowest neighbour of the root that is no hangar root, whatever the edge order.
    std::optional<pg::SocketIndex> candidate;
    // Edges or neighbours out of range are skipped, not refused. With neighbours 9, 4 and 6, where
    // 4 is a hangar root, the result is 6.
    for (const pg::EdgeIndex edge : edges.subspan(begin, end - begin)) {
        if (edge.value >= topology.edge_count()) continue;
        const pg::SocketIndex other = topology.neighbour(root, edge);
        if (other.value >= topology.socket_count()) continue;
        if (topology.socket(other).kind == pg::PowerGridSocketKind::HangarRoot) continue;
        if (!candidate || other < *candidate) candidate = other;
    }
    if (!candidate) return refuse(ServiceKind::MissingCompatibleTower);
    if (candidate->value >= topology.socket_count()) return refuse(ServiceKind::MissingTopology);
    const auto& c = topology.socket(*candidate);
    const auto& r = topology.socket(root);

    // The vector points from the candidate to the root, so the service point falls on the hangar's
    // side of the relay.
    const float dx = static_cast<float>(saturating_difference(r.x, c.x));
    const float dz = static_cast<float>(saturating_difference(r.z, c.z));
    const float length = std::hypot(dx, dz);
    // Guards the divisions below: two sockets at the same place give length zero and are refused.
    // The negated comparison would also catch a NaN.
    if (!std::isfinite(length) || !(length > 1.1920929e-7F))
        return refuse(ServiceKind::InvalidPosition);
    const float reach = static_cast<float>(match.rules().construction_range);
    // Half the construction range from the candidate towards the root. With the candidate at x
    // 100, the root at x 0, equal z and a range of 40, dx is -100, length is 100 and x becomes 80.
    const float x = static_cast<float>(c.x) + 0.5F * reach * dx / length;
    const float z = static_cast<float>(c.z) + 0.5F * reach * dz / length;
    if (!std::isfinite(x) || !std::isfinite(z)) return refuse(ServiceKind::InvalidPosition);

    const auto staged =
        match.stage_commissioned_structure(*candidate, team, pg::PowerGridStructureKind::Relay);
    if (!staged) {
        RocketServiceAcceptanceError error = RocketServiceAcceptanceError::of(ServiceKind::Network);
        error.network = staged.error();
        return std::unexpected(error);
    }
    if (!staged->powered) return refuse(ServiceKind::TowerNotPowered);

    // The ship is looked up after the relay is staged, and the pointer is not used again once the
    // move is applied.
    const pg::ShipState* ship = match.fleet().find_by_handle(slot->fleet_handle);
    if (ship == nullptr || !ship->active) {
        RocketServiceAcceptanceError error = RocketServiceAcceptanceError::of(ServiceKind::Fleet);
        error.fleet =
            pg::FleetMutationError::of(ship == nullptr ? pg::FleetMutationErrorKind::ActorMissing
                                                       : pg::FleetMutationErrorKind::ActorInactive);
        return std::unexpected(error);
    }
    // The strategic position takes whole units while the returned one keeps its fraction: x 80.4
    // moves the ship to 80 and returns 80.4.
    const pg::PlanarPosition service{rounded(x), rounded(z)};
    // A ship already on the point needs no command, so no sequence number is used.
    if (ship->position != service) {
        // A move command of the ship's own actor, numbered as the match expects next.
        const pg::MatchCommand move{ship->actor_id,
                                    pg::next_command_sequence(match.last_command_sequence()),
                                    pg::command::MoveShip{service.x, service.z, ship->team}};
        // Whatever reason the match has for rejecting the move, the caller sees StateConflict.
        if (!match.apply(move)) {
            RocketServiceAcceptanceError error =
                RocketServiceAcceptanceError::of(ServiceKind::Fleet);
            error.fleet = pg::FleetMutationError::of(pg::FleetMutationErrorKind::StateConflict);
            return std::unexpected(error);
        }
    }
    return RocketServiceStaging{{x, height, z}, candidate->value, false};
}

}  // namespace drav_scenario_hooks::rocket_visual
