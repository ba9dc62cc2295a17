/*
 * Turns match enums and errors into text, maps fleet and network failures onto one command
 * rejection type, builds a match from checked rules, and keeps a bounded log of events. Creation
 * validates its input first, then sizes the log and the per-team buffers. The emit helpers and
 * relay transitions all go through record, which overwrites the oldest entry once the log is full,
 * and events() exposes the ring oldest first. Emitted events are stamped with the match's current
 * tick and last command sequence, so both must be up to date before an event is emitted.
 */
#include "drav_simulation/power_grid/match_state.h"

#include <fmt/format.h>

#include <cassert>

#include "exact_math.h"

namespace drav_simulation::power_grid {

// There is no default label, so a compiler can warn when a new enumerator lacks a case. The return
// after the switch is reached only by a value outside the listed cases.
std::string_view to_string(MatchEventKind kind) {
    switch (kind) {
        case MatchEventKind::ShipRegistered:
            return "ship-registered";
        case MatchEventKind::ShipDestroyed:
            return "ship-destroyed";
        case MatchEventKind::ShipRespawned:
            return "ship-respawned";
        case MatchEventKind::ConstructionStarted:
            return "construction-started";
        case MatchEventKind::ConstructionComplete:
            return "construction-complete";
        case MatchEventKind::SocketDamaged:
            return "socket-damaged";
        case MatchEventKind::SocketDestroyed:
            return "socket-destroyed";
        case MatchEventKind::RelayShieldScreened:
            return "relay-shield-screened";
        case MatchEventKind::RelayShieldExposed:
            return "relay-shield-exposed";
        case MatchEventKind::RelayShieldDamaged:
            return "relay-shield-damaged";
        case MatchEventKind::RelayShieldCollapsed:
            return "relay-shield-collapsed";
        case MatchEventKind::RelayShieldRecharging:
            return "relay-shield-recharging";
        case MatchEventKind::RelayShieldRestored:
            return "relay-shield-restored";
        case MatchEventKind::HangarDamaged:
            return "hangar-damaged";
        case MatchEventKind::HangarDisabled:
            return "hangar-disabled";
        case MatchEventKind::CaptureStarted:
            return "capture-started";
        case MatchEventKind::CaptureInterrupted:
            return "capture-interrupted";
        case MatchEventKind::HangarReclaimed:
            return "hangar-reclaimed";
        case MatchEventKind::MatchTimedOut:
            return "match-timed-out";
        case MatchEventKind::BattleComplete:
            return "battle-complete";
    }
    return "ship-registered";
}

// An empty optional means that no team is involved, and it reads as neutral.
std::string_view team_word(std::optional<Team> team) {
    if (!team) return "neutral";
    return *team == Team::A ? "team-a" : "team-b";
}

// Two-way choice: any reason other than HangarCapture reads as a timeout, so a further reason
// would need its own branch.
std::string_view to_string(VictoryReason reason) {
    return reason == VictoryReason::HangarCapture ? "hangar-capture" : "timeout";
}

// Returns an owned string because the capacity message is formatted at run time. The maximum is
// read only for that kind; create() passes 0 for the others.
std::string to_string(const MatchCreateError& error) {
    switch (error.kind) {
        case MatchCreateErrorKind::ZeroFleetCapacity:
            return "fleet capacity must be positive";
        case MatchCreateErrorKind::FleetCapacityExceeded:
            return fmt::format("fleet capacity must not exceed {}", error.maximum);
        case MatchCreateErrorKind::InconsistentRules:
            return "power-grid rules are inconsistent";
    }
    return "power-grid rules are inconsistent";
}

// A view is enough here because each branch returns a string literal, which lives for the whole
// program.
std::string_view to_string(const MatchAdvanceError& error) {
    switch (error.kind) {
        case MatchAdvanceErrorKind::TimelineOverflowed:
            return "power-grid match timeline overflowed";
        case MatchAdvanceErrorKind::InvariantViolated:
            return "power-grid match invariant was violated";
        case MatchAdvanceErrorKind::Deployable:
            return "power-grid deployable advancement failed";
    }
    return "power-grid match invariant was violated";
}

std::string to_string(const MatchCommandRejection& rejection) {
    using Kind = MatchCommandRejectionKind;
    switch (rejection.kind) {
        case Kind::OutOfOrder:
            // The message includes the expected sequence, so a sender can resynchronise. With
            // expected at 8 it ends in "must be 8".
            return fmt::format("power-grid command sequence must be {}", rejection.expected);
        case Kind::MatchComplete:
            return "power-grid match is complete";
        case Kind::ActorMissing:
            return "power-grid actor is missing";
        case Kind::ActorTeamMismatch:
            return "power-grid actor belongs to another team";
        case Kind::ActorInactive:
            return "power-grid actor is inactive";
        case Kind::FleetCapacityReached:
            return "power-grid fleet is full";
        case Kind::TargetInvalid:
            return "power-grid target is invalid";
        case Kind::TargetOccupied:
            return "power-grid target is occupied";
        case Kind::TargetCoolingDown:
            return "power-grid target is cooling down";
        case Kind::StructureIncompatible:
            return "power-grid structure is incompatible with the target";
        case Kind::OutOfRange:
            return "power-grid target is out of range";
        case Kind::OutOfConstructionReach:
            return "power-grid target is outside powered construction reach";
        case Kind::DeploymentBayBlocked:
            return "power-grid deployment bay is blocked";
        case Kind::InsufficientEnergy:
            return "power-grid actor has insufficient energy";
        case Kind::FriendlyTarget:
            return "power-grid target is friendly";
        case Kind::HangarProtected:
            return "power-grid hangar is protected";
        case Kind::HangarOperational:
            return "power-grid hangar is operational";
        case Kind::CaptureTeamInvalid:
            return "power-grid capture team is invalid";
        case Kind::InvariantViolation:
            return "power-grid match invariant was violated";
    }
    return "power-grid match invariant was violated";
}

// Translates a fleet failure for a command's sender. The mapping loses detail, so code that needs
// the exact cause must inspect the fleet error before converting it.
MatchCommandRejection rejection_from(const FleetMutationError& error) {
    using Kind = MatchCommandRejectionKind;
    switch (error.kind) {
        case FleetMutationErrorKind::ActorMissing:
            return MatchCommandRejection::of(Kind::ActorMissing);
        case FleetMutationErrorKind::ActorTeamMismatch:
            return MatchCommandRejection::of(Kind::ActorTeamMismatch);
        // A respawn that is not ready is reported like an inactive actor, so the two cannot be
        // told apart afterwards.
        case FleetMutationErrorKind::ActorInactive:
        case FleetMutationErrorKind::RespawnNotReady:
            return MatchCommandRejection::of(Kind::ActorInactive);
        case FleetMutationErrorKind::CapacityReached:
            return MatchCommandRejection::of(Kind::FleetCapacityReached);
        case FleetMutationErrorKind::InsufficientEnergy:
            return MatchCommandRejection::of(Kind::InsufficientEnergy);
        // A state conflict has no command-level counterpart. It leaves the switch and becomes an
        // invariant violation, as does an unlisted value.
        case FleetMutationErrorKind::StateConflict:
            break;
    }
    return MatchCommandRejection::of(Kind::InvariantViolation);
}

// Network counterpart of the fleet mapping above. Its fallback is TargetInvalid, whereas the fleet
// version falls back to InvariantViolation.
MatchCommandRejection rejection_from(NetworkMutationError error) {
    using Kind = MatchCommandRejectionKind;
    switch (error) {
        // Four distinct causes merge into TargetInvalid, including a damage amount the network
        // refused, so this rejection does not always point to a wrong socket.
        case NetworkMutationError::SocketMissing:
        case NetworkMutationError::HangarRootImmutable:
        case NetworkMutationError::StructureMissing:
        case NetworkMutationError::InvalidDamage:
            return MatchCommandRejection::of(Kind::TargetInvalid);
        case NetworkMutationError::SocketOccupied:
            return MatchCommandRejection::of(Kind::TargetOccupied);
        case NetworkMutationError::SocketCoolingDown:
            return MatchCommandRejection::of(Kind::TargetCoolingDown);
        case NetworkMutationError::StructureUnsupported:
            return MatchCommandRejection::of(Kind::StructureIncompatible);
        case NetworkMutationError::OutOfConstructionReach:
            return MatchCommandRejection::of(Kind::OutOfConstructionReach);
        case NetworkMutationError::FriendlyTarget:
            return MatchCommandRejection::of(Kind::FriendlyTarget);
        case NetworkMutationError::HangarProtected:
            return MatchCommandRejection::of(Kind::HangarProtected);
        case NetworkMutationError::HangarOperational:
            return MatchCommandRejection::of(Kind::HangarOperational);
    }
    return MatchCommandRejection::of(Kind::TargetInvalid);
}

// Yields the enumerator names themselves rather than sentences, unlike the rejection messages
// above.
std::string_view to_debug_string(TacticalDesignationRejection rejection) {
    switch (rejection) {
        case TacticalDesignationRejection::ActorMissing:
            return "ActorMissing";
        case TacticalDesignationRejection::ActorInactive:
            return "ActorInactive";
        case TacticalDesignationRejection::ActorTeamMismatch:
            return "ActorTeamMismatch";
        case TacticalDesignationRejection::RevisionConflict:
            return "RevisionConflict";
        case TacticalDesignationRejection::TargetInvalid:
            return "TargetInvalid";
        case TacticalDesignationRejection::TargetNotHostile:
            return "TargetNotHostile";
        case TacticalDesignationRejection::TargetUnavailable:
            return "TargetUnavailable";
        case TacticalDesignationRejection::OutOfRange:
            return "OutOfRange";
    }
    return "ActorMissing";
}

// Only takes over the parts. The event ring, the designation teams and the supply buffers are
// still unprepared afterwards, so a match must be finished by create() before it records events.
PowerGridMatch::PowerGridMatch(PowerGridNetwork network, PowerGridFleet fleet,
                               const PowerGridRules& rules)
    : network_(std::move(network)), fleet_(std::move(fleet)), rules_(rules) {}

// Checks run in a fixed order and the first failure wins: inconsistent rules together with a
// capacity of 0 report the rules. Nothing is built until all the checks pass.
std::expected<PowerGridMatch, MatchCreateError> PowerGridMatch::create(
    PowerGridTopology topology, const PowerGridRules& rules, SideAssignment side_assignment,
    std::size_t fleet_capacity) {
    if (!rules.validate()) {
        return std::unexpected(MatchCreateError{MatchCreateErrorKind::InconsistentRules, 0});
    }
    if (fleet_capacity == 0) {
        return std::unexpected(MatchCreateError{MatchCreateErrorKind::ZeroFleetCapacity, 0});
    }
    // The maximum itself is allowed. It is also returned in the error, so the message can state
    // the limit.
    if (fleet_capacity > kMaxFleetCapacity) {
        return std::unexpected(
            MatchCreateError{MatchCreateErrorKind::FleetCapacityExceeded, kMaxFleetCapacity});
    }
    PowerGridFleet fleet = PowerGridFleet::create(fleet_capacity, rules);
    // The topology is moved into the network here, so later reads must go through
    // match.topology().
    PowerGridNetwork network =
        PowerGridNetwork::create(std::move(topology), rules, side_assignment);
    PowerGridMatch match(std::move(network), std::move(fleet), rules);
    match.event_log_capacity_ = rules.event_log_capacity;
    // Resized rather than reserved, because record() and events() take the vector's size as the
    // ring capacity and record() writes by index.
    match.events_.resize(rules.event_log_capacity);
    // Fixes the slot order: index 0 belongs to team A and index 1 to team B.
    match.designations_[0].team = Team::A;
    match.designations_[1].team = Team::B;
    match.contested_drain_limit_milli_ = rules.contested_drain_limit_milli;
    match.contested_floor_permille_ = rules.contested_floor_permille;
    // Reserves one slot per socket for each team, so filling these lists with up to that many
    // points does not reallocate.
    for (std::size_t team = 0; team < 2; ++team) {
        match.supply_points_[team].reserve(match.topology().socket_count());
        match.drain_points_[team].reserve(match.topology().socket_count());
    }
    return match;
}

// Returns the log oldest first as two runs, because the ring may wrap. The runs view events_
// directly, so a later record() can overwrite what they show.
MatchEventRuns PowerGridMatch::events() const {
    const std::span<const MatchEvent> ring(events_);
    const std::size_t capacity = events_.size();
    // The first run stops at the end of the storage or after the last event. With capacity 4, head
    // 3 and 4 events, it holds slot 3 and the second run holds slots 0 to 2. Without a wrap the
    // second run is empty.
    const std::size_t first_run = std::min(event_count_, capacity - event_head_);
    return MatchEventRuns{ring.subspan(event_head_, first_run),
                          ring.subspan(0, event_count_ - first_run)};
}

// Appends one event in constant time without growing the storage. The head marks the oldest event,
// and the count never passes the capacity.
void PowerGridMatch::record(const MatchEvent& event) {
    const std::size_t capacity = events_.size();
    // Both branches below take a remainder by the capacity, which would be undefined for zero.
    assert(capacity > 0 && "event log capacity validated positive at creation");
    // When full, the oldest slot is reused and the head moves to the next oldest, while the count
    // stays put. With capacity 4 and head 3, the event lands in slot 3 and the head wraps to 0.
    if (event_count_ == capacity) {
        events_[event_head_] = event;
        event_head_ = (event_head_ + 1) % capacity;
        return;
    }
    // While there is room, the event goes just past the newest one. With head 0 and count 2 it
    // lands in slot 2, and the count becomes 3.
    events_[(event_head_ + event_count_) % capacity] = event;
    ++event_count_;
}

// For events caused by an actor. The absorbed damage is fixed at 0, so an event that must carry
// damage has to use emit_without_actor.
void PowerGridMatch::emit(MatchEventKind kind, std::optional<Team> team, ActorHandle actor,
                          MatchEventTarget target) {
    record(MatchEvent{tick_, last_command_sequence_, 0, target, kind, team, actor});
}

// For events with no actor to name, such as relay transitions; the actor is stored as empty rather
// than as a placeholder handle.
void PowerGridMatch::emit_without_actor(MatchEventKind kind, std::optional<Team> team,
                                        MatchEventTarget target, std::uint32_t absorbed_damage) {
    record(MatchEvent{tick_, last_command_sequence_, absorbed_damage, target, kind, team,
                      std::nullopt});
}

// Converts a network transition into a match event. The team is copied from the transition and may
// be empty, since the network clears a destroyed socket's owner before reporting its lost shield.
void PowerGridMatch::record_relay_transition(const RelayShieldTransition& transition) {
    // Starting from Screened gives the variable a defined value even if the transition kind
    // matches no case.
    MatchEventKind kind = MatchEventKind::RelayShieldScreened;
    switch (transition.kind) {
        case RelayShieldTransitionKind::Screened:
            kind = MatchEventKind::RelayShieldScreened;
            break;
        case RelayShieldTransitionKind::Exposed:
            kind = MatchEventKind::RelayShieldExposed;
            break;
        case RelayShieldTransitionKind::Collapsed:
            kind = MatchEventKind::RelayShieldCollapsed;
            break;
        case RelayShieldTransitionKind::Recharging:
            kind = MatchEventKind::RelayShieldRecharging;
            break;
        case RelayShieldTransitionKind::Restored:
            kind = MatchEventKind::RelayShieldRestored;
            break;
    }
    emit_without_actor(kind, transition.team, MatchEventTarget::of_socket(transition.socket));
}

// The handle value is used directly as an index. A handle past the end reads as 0 instead of
// failing, so 0 does not prove that the actor exists.
std::uint64_t PowerGridMatch::spent_energy_milli(ActorHandle handle) const {
    return handle.value < spent_energy_milli_.size() ? spent_energy_milli_[handle.value] : 0;
}

}  // namespace drav_simulation::power_grid
