// The rocket visual run's runtime operations: the rocket service beside the player's hangar and
// the retirement of the player's own rockets in flight.
#include "drav_runtime/rocket_visual_acceptance.h"

#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "drav_runtime/physical_arena_world.h"
#include "drav_runtime/runtime.h"

namespace drav_runtime {

namespace pg = drav_simulation::power_grid;

namespace {

using ServiceKind = RocketServiceAcceptanceErrorKind;

// Serves the kinds that need no detail. Network and Fleet refusals are built in place below,
// because they also carry the inner error.
std::unexpected<RocketServiceAcceptanceError> refuse(ServiceKind kind) {
    return std::unexpected(RocketServiceAcceptanceError::of(kind));
}

// Subtracts in 64 bits, where two 32-bit values cannot overflow, then clamps. For example
// 2000000000 minus -2000000000 is 4000000000 and comes back as 2147483647.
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
    // Halves go upward on both sides of zero: 2.5 gives 3 and -2.5 gives -2. The sum is done in
    // double so that adding 0.5 does not lose precision at large float values.
    const double r = std::floor(static_cast<double>(v) + 0.5);
    // The limits are tested before the cast, because converting a double outside the 32-bit range
    // is undefined behaviour.
    if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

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

// Nests the inner error's name for the two kinds that carry one, so a ship that is not found reads
// as Fleet(ActorMissing).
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

// Gives short names to the two kinds that retire_guided_acceptance_projectiles returns; other
// kinds fall back to the general text.
std::string guided_retirement_debug_text(const GuidedWeaponWorldUpdateError& error) {
    if (error.kind == GuidedWeaponWorldUpdateError::Kind::Host)
        return "Host(" + drav_host_api::debug_string(error.host) + ")";
    if (error.kind == GuidedWeaponWorldUpdateError::Kind::MissingPlayer) return "MissingPlayer";
    return to_string(error);
}

// Picks a socket next to the team's hangar root, works out a service point on its hangar side,
// commissions a relay on the socket and moves the player's ship to the point. The choice of socket
// and the geometry are settled before the match is first changed.
std::expected<RocketServiceStaging, RocketServiceAcceptanceError> stage_rocket_service_acceptance(
    DravRuntime& runtime, drav_gameplay::PlayerId player, float height) {
    auto& player_control_world = runtime.player_control_world;
    auto& power_grid_match = runtime.power_grid_match;
    if (!std::isfinite(height)) return refuse(ServiceKind::InvalidPosition);
    // The range test has to precede the slot lookup that uses the same player value.
    if (!player_control_world || player.value >= kPlayerControlSlots)
        return refuse(ServiceKind::MissingPlayer);
    const auto& slot = player_control_world->slot(player);
    // A slot under any authority other than Remote is refused in the same way as an empty one.
    if (!slot || slot->authority != PlayerControlAuthority::Remote)
        return refuse(ServiceKind::MissingPlayer);
    if (!power_grid_match) return refuse(ServiceKind::MissingMatch);
    pg::PowerGridMatch& match = *power_grid_match;
    const pg::PowerGridTopology& topology = match.topology();
    const pg::Team team = slot->team;
    const pg::SocketIndex root = topology.hangar(match.hangar_of_team(team)).root;

    const auto offsets = topology.adjacency_offsets();
    const auto edges = topology.adjacency_edges();
    // The edges of socket s lie between offsets[s] and offsets[s + 1], so both entries must exist.
    // With offsets 0, 2, 5, socket 1 owns edges 2, 3 and 4. Widening before the addition keeps a
    // narrow index from wrapping.
    if (root.value >= topology.socket_count() || std::size_t{root.value} + 1 >= offsets.size())
        return refuse(ServiceKind::MissingTopology);
    const std::uint64_t begin = offsets[root.value];
    const std::uint64_t end = offsets[root.value + 1];
    // Guards the subspan below: a begin past end would make the unsigned length huge, and an end
    // past the edge list would read outside it.
    if (begin > end || end > edges.size()) return refuse(ServiceKind::MissingTopology);

    // The lowest neighbour of the root that is no hangar root, whatever the edge order.
    std::optional<pg::SocketIndex> candidate;
    for (const pg::EdgeIndex edge : edges.subspan(begin, end - begin)) {
        // An edge or neighbour out of range is passed over rather than refused, so one bad entry
        // does not hide a usable neighbour.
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

    // The difference points from the candidate to the root, so adding a positive share of it below
    // moves toward the hangar.
    const float dx = static_cast<float>(saturating_difference(r.x, c.x));
    const float dz = static_cast<float>(saturating_difference(r.z, c.z));
    const float length = std::hypot(dx, dz);
    // Rules out the division by zero when both sockets share a position. Writing the test as a
    // negated greater-than also makes it true for NaN.
    if (!std::isfinite(length) || !(length > 1.1920929e-7F))
        return refuse(ServiceKind::InvalidPosition);
    const float reach = static_cast<float>(match.rules().construction_range);
    // Steps half the construction range from the candidate toward the root. With the candidate at
    // x 100, the root at x 0, equal z and a range of 40, dx is -100, length is 100 and x becomes
    // 80.
    const float x = static_cast<float>(c.x) + 0.5F * reach * dx / length;
    const float z = static_cast<float>(c.z) + 0.5F * reach * dz / length;
    if (!std::isfinite(x) || !std::isfinite(z)) return refuse(ServiceKind::InvalidPosition);

    // The first change to the match; every refusal above this line leaves it as it was.
    const auto staged = match.stage_commissioned_structure_for_acceptance(
        *candidate, team, pg::PowerGridStructureKind::Relay);
    if (!staged) {
        RocketServiceAcceptanceError error = RocketServiceAcceptanceError::of(ServiceKind::Network);
        error.network = staged.error();
        return std::unexpected(error);
    }
    // A relay can be staged and still be without power, so success of the call alone is not
    // enough.
    if (!staged->powered) return refuse(ServiceKind::TowerNotPowered);

    const pg::ShipState* ship = match.fleet().find_by_handle(slot->fleet_handle);
    // The null test must come first, and the two cases are told apart in the error as ActorMissing
    // and ActorInactive.
    if (ship == nullptr || !ship->active) {
        RocketServiceAcceptanceError error = RocketServiceAcceptanceError::of(ServiceKind::Fleet);
        error.fleet =
            pg::FleetMutationError::of(ship == nullptr ? pg::FleetMutationErrorKind::ActorMissing
                                                       : pg::FleetMutationErrorKind::ActorInactive);
        return std::unexpected(error);
    }
    // The match works in whole units, while the returned staging keeps the unrounded point: an x
    // of 80.6 moves the ship to 81 and is returned as 80.6.
    const pg::PlanarPosition service{rounded(x), rounded(z)};
    // A ship already on the point gets no command, so no sequence number is used up.
    if (ship->position != service) {
        // A move command of the ship's own actor, numbered as the match expects next.
        const pg::MatchCommand move{ship->actor_id,
                                    pg::next_command_sequence(match.last_command_sequence()),
                                    pg::command::MoveShip{service.x, service.z, ship->team}};
        // Any rejection of the move is reported as StateConflict; the match's own reason is not
        // passed on.
        if (!match.apply(move)) {
            RocketServiceAcceptanceError error =
                RocketServiceAcceptanceError::of(ServiceKind::Fleet);
            error.fleet = pg::FleetMutationError::of(pg::FleetMutationErrorKind::StateConflict);
            return std::unexpected(error);
        }
    }
    return RocketServiceStaging{{x, height, z}, candidate->value, false};
}

// Retires the rockets in flight that carry this player's fleet handle, switches off their physics
// bodies and returns how many there were. Rockets of other owners are left alone, and having none
// gives 0.
std::expected<std::uint8_t, GuidedWeaponWorldUpdateError> retire_guided_acceptance_projectiles(
    DravRuntime& runtime, drav_host_api::PhysicsWorld& host, drav_gameplay::PlayerId player) {
    using Error = GuidedWeaponWorldUpdateError;
    auto& player_control_world = runtime.player_control_world;
    auto& guided_weapon_world = runtime.guided_weapon_world;
    if (!player_control_world || player.value >= kPlayerControlSlots)
        return std::unexpected(Error::of(Error::Kind::MissingPlayer));
    const auto& slot = player_control_world->slot(player);
    // An absent guided world is reported as MissingPlayer too, so that kind does not prove the
    // slot is empty.
    if (!slot || slot->authority != PlayerControlAuthority::Remote || !guided_weapon_world)
        return std::unexpected(Error::of(Error::Kind::MissingPlayer));
    AuthoritativeGuidedWeaponWorld& world = *guided_weapon_world;
    const std::uint8_t owner = slot->fleet_handle.value;
    std::uint8_t retired = 0;
    for (std::uint8_t s = 0; s < drav_simulation::kGuidedProjectileCapacity; ++s) {
        const auto id = drav_simulation::GuidedProjectileId::try_new(s);
        const auto rocket = world.pool.projectile(*id);
        if (!rocket || rocket->tags[kGuidedTagOwner] != owner) continue;
        (void)world.pool.retire(*id);
        // The body is switched off directly below, so the slot's pending mark is cleared along
        // with the rocket.
        world.pending_deactivation[s] = false;
        // Stops at 255 instead of wrapping the byte back to 0.
        if (retired < 255) ++retired;
        // Guided bodies have consecutive ids in slot order, so slot 3 owns body kFirstGuidedBodyId
        // + 3.
        const auto body = *drav_host_api::PhysicsBodyId::try_new(kFirstGuidedBodyId + s);
        // The first host error ends the loop. Rockets retired up to then stay retired, and the
        // caller gets the error in place of the count.
        if (auto off = host.set_physics_body_active(body, false); !off)
            return std::unexpected(Error::of_host(off.error()));
    }
    return retired;
}

}  // namespace drav_runtime
