// The match's gates on the fleet's ordnance transactions, and the teams' tactical designations.

#include <limits>

#include "drav_simulation/power_grid/match_state.h"
#include "exact_math.h"

namespace drav_simulation::power_grid {

namespace {

std::int32_t next_revision(std::optional<std::int32_t> revision) {
    // Revisions start at 1 and return to 1 after the largest 32-bit value, which avoids signed
    // overflow. Otherwise the number goes up by one, such as 7 to 8.
    if (!revision || *revision == std::numeric_limits<std::int32_t>::max()) return 1;
    return *revision + 1;
}

}  // namespace

std::expected<GuidedLaunchTransaction, GuidedLaunchGateRejection>
PowerGridMatch::reserve_guided_launch(std::string_view actor, Team team, GuidedPayload payload) {
    // A finished match refuses before the fleet is asked, so no reservation is made.
    if (complete_) return std::unexpected(GuidedLaunchGateRejection::match_complete());
    auto reserved = fleet_.reserve_guided_launch(actor, team, payload);
    if (!reserved) return std::unexpected(GuidedLaunchGateRejection::of(reserved.error()));
    return *reserved;
}

std::expected<GuidedLaunchTransaction, GuidedLaunchGateRejection>
PowerGridMatch::commit_guided_launch(std::string_view actor, Team team, std::uint64_t sequence) {
    if (complete_) return std::unexpected(GuidedLaunchGateRejection::match_complete());
    auto committed = fleet_.commit_guided_launch(actor, team, sequence);
    if (!committed) return std::unexpected(GuidedLaunchGateRejection::of(committed.error()));
    if (const auto handle = fleet_.actor_handle(actor)) {
        // Energy is added to the running total at commit, not at reservation, so a cancelled
        // launch never shows up in it. The addition saturates: a total at its limit stays there
        // instead of wrapping to a small number.
        std::uint64_t& spent = spent_energy_milli_[handle->value];
        spent = exact::saturating_add(spent, std::uint64_t{committed->reserved_energy_milli});
    }
    return *committed;
}

std::expected<GuidedLaunchTransaction, GuidedLaunchRejection> PowerGridMatch::cancel_guided_launch(
    std::string_view actor, Team team, std::optional<std::uint64_t> expected_sequence) {
    // Unlike reserving and committing, cancelling does not test complete_, so a pending launch can
    // still be dropped after the match ends.
    auto found = fleet_.ship_for_team_mut(actor, team);
    if (!found) {
        return std::unexpected(found.error().kind == FleetMutationErrorKind::ActorMissing
                                   ? GuidedLaunchRejection::ActorMissing
                                   : GuidedLaunchRejection::ActorTeamMismatch);
    }
    ShipState& ship = **found;
    // Without an expected sequence, whatever launch is pending gets cancelled. With one, it must
    // match, so a late cancel for an earlier launch cannot drop a newer one.
    if (!ship.pending_guided_launch ||
        (expected_sequence && *expected_sequence != ship.pending_guided_launch->sequence)) {
        return std::unexpected(GuidedLaunchRejection::TransactionMismatch);
    }
    // Copied before the reset, since the caller receives the dropped transaction.
    const GuidedLaunchTransaction dropped = *ship.pending_guided_launch;
    ship.pending_guided_launch.reset();
    // The energy hold belongs to the pending launch and is released with it; clearing only one
    // would leave the ship's state inconsistent.
    ship.reserved_energy_milli = 0;
    return dropped;
}

std::expected<DecoyFlareCommit, DecoyFlareGateRejection> PowerGridMatch::commit_decoy_flare(
    std::string_view actor, Team team) {
    if (complete_) return std::unexpected(DecoyFlareGateRejection::match_complete());
    auto committed = fleet_.commit_decoy_flare(actor, team);
    if (!committed) return std::unexpected(DecoyFlareGateRejection::of(committed.error()));
    const auto handle = fleet_.actor_handle(actor);
    if (!handle)
        return std::unexpected(DecoyFlareGateRejection::of(DecoyFlareRejection::ActorMissing));
    std::uint64_t& spent = spent_energy_milli_[handle->value];
    // A flare has no reservation step here, so its energy joins the same saturating total as
    // committed launches straight away.
    spent = exact::saturating_add(spent, std::uint64_t{committed->energy_spent_milli});
    return *committed;
}

std::expected<ActiveDecoyFlare, DecoyFlareRejection> PowerGridMatch::consume_decoy_flare(
    std::string_view actor, Team team, std::uint64_t sequence) {
    auto found = fleet_.ship_for_team_mut(actor, team);
    if (!found) {
        return std::unexpected(found.error().kind == FleetMutationErrorKind::ActorMissing
                                   ? DecoyFlareRejection::ActorMissing
                                   : DecoyFlareRejection::ActorTeamMismatch);
    }
    ShipState& ship = **found;
    // The sequence ties the call to one particular flare. A repeated call finds no active flare
    // and gets ActiveFlareMismatch, as does a late call for a flare that has since been replaced.
    if (!ship.active_decoy_flare || ship.active_decoy_flare->sequence != sequence) {
        return std::unexpected(DecoyFlareRejection::ActiveFlareMismatch);
    }
    const ActiveDecoyFlare ended = *ship.active_decoy_flare;
    ship.active_decoy_flare.reset();
    return ended;
}

std::expected<TacticalDesignation, TacticalDesignationRejection>
PowerGridMatch::request_tactical_designation(std::string_view actor, Team team, bool designate,
                                             SocketIndex socket, std::int32_t revision) {
    using Rejection = TacticalDesignationRejection;
    // Each team has one slot, shared by its ships. The reference is written only at the end, so a
    // rejected request leaves the slot as it was.
    TacticalDesignation& current = designations_[team_number(team)];
    // Repeating the current revision with the same content returns the stored result, and with
    // different content is a conflict. This comes before the ship checks, so a repeat still
    // succeeds if the ship has since become inactive.
    if (current.request_revision && revision == *current.request_revision) {
        // Two withdrawals count as the same whatever socket they name; two designations must also
        // agree on the socket.
        const bool same = (!designate && !current.designated) ||
                          (designate && current.designated && socket == current.socket);
        if (same) return current;
        return std::unexpected(Rejection::RevisionConflict);
    }
    // Only the direct successor is accepted: after 7 that is 8, while 6 and 9 are conflicts.
    if (revision != next_revision(current.request_revision)) {
        return std::unexpected(Rejection::RevisionConflict);
    }
    const ShipState* ship = fleet_.find(actor);
    if (!ship) return std::unexpected(Rejection::ActorMissing);
    if (!ship->active) return std::unexpected(Rejection::ActorInactive);
    if (ship->team != team) return std::unexpected(Rejection::ActorTeamMismatch);
    // A withdrawal skips the target and range checks, but still needs an active ship of the team.
    if (designate) {
        // The range test must come first, because the topology lookup needs a valid index.
        if (socket.value >= network_.socket_count() ||
            topology().socket(socket).kind == PowerGridSocketKind::HangarRoot) {
            return std::unexpected(Rejection::TargetInvalid);
        }
        const SocketState& state = network_.socket(socket);
        if (!state.owner || *state.owner == team)
            return std::unexpected(Rejection::TargetNotHostile);
        if (!state.structure || state.health == 0) {
            return std::unexpected(Rejection::TargetUnavailable);
        }
        const PowerGridSocketSpec& spec = topology().socket(socket);
        // Compares squares, which avoids a square root. A ship exactly at the designation range is
        // still accepted.
        if (exact::distance_sq(ship->position.x, ship->position.z, spec.x, spec.z) >
            exact::radius_sq(rules_.designation_range)) {
            return std::unexpected(Rejection::OutOfRange);
        }
    }
    current = TacticalDesignation{revision, tick_, designate, socket, ship->handle, team};
    return current;
}

void PowerGridMatch::clear_invalid_tactical_designations() {
    for (TacticalDesignation& designation : designations_) {
        if (!designation.designated) continue;
        const SocketIndex socket = designation.socket;
        // Checked on its own first, so that the lookups below run only with a valid index.
        bool invalid = socket.value >= network_.socket_count();
        if (!invalid) {
            const SocketState& state = network_.socket(socket);
            invalid = topology().socket(socket).kind == PowerGridSocketKind::HangarRoot ||
                      !state.owner || state.health == 0 || *state.owner == designation.team ||
                      !state.structure;
        }
        if (!invalid) continue;
        // Clearing uses up a revision as a request would. If revision 4 made the designation, the
        // slot moves to 5, and the next new request must carry 6; repeating 4 is then a conflict.
        designation.request_revision = next_revision(designation.request_revision);
        designation.issued_tick = tick_;
        // The socket and team stay in the record, so readers must test this flag before using the
        // socket.
        designation.designated = false;
        designation.issuer.reset();
    }
}

}  // namespace drav_simulation::power_grid
