// Combat bookkeeping: destruction, structure and hangar damage, rewards and flight energy.

#include <algorithm>
#include <limits>

#include "drav_simulation/power_grid/match_state.h"
#include "exact_math.h"

namespace drav_simulation::power_grid {

namespace {

using Kind = MatchCommandRejectionKind;

// Added to the eliminator's energy only while that ship is active, and limited by
// initial_energy_milli.
constexpr std::uint32_t kEliminationEnergyMilli = 10000;
constexpr std::int64_t kEliminationScoreMilli = 10000;

std::unexpected<MatchCommandRejection> command_refusal(Kind kind) {
    return std::unexpected(MatchCommandRejection::of(kind));
}

std::unexpected<FleetMutationError> fleet_refusal(FleetMutationErrorKind kind) {
    return std::unexpected(FleetMutationError::of(kind));
}

}  // namespace

// Leaves the actor field as it was, so code reading the actor must check active first, as
// destroy_ship does.
void PowerGridMatch::clear_capture(PhysicalSide hangar) {
    HangarCaptureState& capture = captures_[hangar_number(hangar)];
    capture.progress_ticks = 0;
    capture.team.reset();
    capture.active = false;
}

// Takes a ship out of play, starts its respawn countdown and ends any capture it holds. The checks
// come before the first write, so a refused call changes nothing, and a ship already inactive
// cannot be destroyed twice or have its countdown restarted.
std::expected<void, MatchCommandRejection> PowerGridMatch::destroy_ship(std::string_view actor,
                                                                        Team team) {
    const ShipState* found = fleet_.find(actor);
    if (!found) return command_refusal(Kind::ActorMissing);
    if (found->team != team) return command_refusal(Kind::ActorTeamMismatch);
    if (!found->active) return command_refusal(Kind::ActorInactive);
    auto changing = fleet_.ship_for_team_mut(actor, team);
    if (!changing) return std::unexpected(rejection_from(changing.error()));
    ShipState& ship = **changing;
    if (!ship.active) return command_refusal(Kind::ActorInactive);
    ship.active = false;
    ship.respawn_ticks_remaining = rules_.respawn_delay_ticks;
    // The reservation and the launch it could pay for are dropped together; energy_milli itself is
    // not reduced.
    ship.reserved_energy_milli = 0;
    ship.pending_guided_launch.reset();
    for (const PhysicalSide hangar : {PhysicalSide::A, PhysicalSide::B}) {
        const HangarCaptureState& capture = captures_[hangar_number(hangar)];
        // Ending the capture here lets the interruption name the ship. Left to advance_captures,
        // it would be found later and reported without an actor. Both hangars are checked, and
        // these events precede ShipDestroyed.
        if (!capture.active || capture.actor != ship.handle) continue;
        clear_capture(hangar);
        emit(MatchEventKind::CaptureInterrupted, std::nullopt, ship.handle,
             MatchEventTarget::of_hangar(hangar));
    }
    emit(MatchEventKind::ShipDestroyed, team, ship.handle, MatchEventTarget::none());
    return {};
}

// Resolves the handle to the actor id and team that destroy_ship expects, so both entry points
// share its checks and events. The team check cannot fail on this path, since the team comes from
// the ship itself.
std::expected<void, MatchCommandRejection> PowerGridMatch::destroy_physical_ship(
    ActorHandle handle) {
    const ShipState* ship = fleet_.find_by_handle(handle);
    if (!ship) return command_refusal(Kind::ActorMissing);
    // Destruction adds no ship, so the borrowed identity stays valid throughout.
    return destroy_ship(ship->actor_id, ship->team);
}

// Returns true only if the position changed; a move to the current spot succeeds with false.
// Captures are not touched here: advance_captures sees the new position when it next tests the
// distance.
std::expected<bool, FleetMutationError> PowerGridMatch::move_physical_ship(ActorHandle handle,
                                                                           std::int32_t x,
                                                                           std::int32_t z) {
    ShipState* ship = fleet_.find_by_handle_mut(handle);
    if (!ship) return fleet_refusal(FleetMutationErrorKind::ActorMissing);
    if (!ship->active) return fleet_refusal(FleetMutationErrorKind::ActorInactive);
    const PlanarPosition position{x, z};
    if (ship->position == position) return false;
    ship->position = position;
    return true;
}

std::expected<HangarDamage, MatchCommandRejection> PowerGridMatch::apply_hangar_damage(
    ActorHandle attacker, Team team, PhysicalSide hangar, std::uint32_t amount) {
    // Tests the current owner, not the hangar's side, so after a change of ownership the former
    // owner may damage it. Ownership is checked before defence, which decides the refusal when
    // both apply.
    if (network_.hangar(hangar).owner == team) return command_refusal(Kind::FriendlyTarget);
    if (network_.hangar_defence(hangar, tick_) != HangarDefence::Exposed) {
        return command_refusal(Kind::HangarProtected);
    }
    // Without this, a zero hit on a hangar already at 0 would pass the disabled test below and
    // emit events.
    if (amount == 0) return command_refusal(Kind::TargetInvalid);
    HangarState& state = network_.hangar_mut(hangar);
    const std::uint32_t before = state.health;
    // Limits the loss to the remaining health so the unsigned subtraction cannot wrap: 700 against
    // 500 absorbs 500, leaves 0 and reports disabled.
    const std::uint32_t absorbed = std::min(amount, before);
    state.health -= absorbed;
    const bool disabled = amount >= before;
    const MatchEventTarget target = MatchEventTarget::of_hangar(hangar);
    // The hangar hit is recorded without an amount; a hangar at 0 reports "disabled" on every
    // later hit.
    emit(MatchEventKind::HangarDamaged, team, attacker, target);
    if (disabled) emit(MatchEventKind::HangarDisabled, team, attacker, target);
    return HangarDamage{hangar, absorbed, disabled};
}

// Lets the network apply the damage first, then turns its result into events. A refusal there
// returns before anything is recorded. The events keep a fixed order: the hit, the shield
// collapse, relay transitions, then destruction.
std::expected<StructureDamage, MatchCommandRejection> PowerGridMatch::apply_structure_damage(
    ActorHandle attacker, Team team, SocketIndex socket, std::uint32_t amount) {
    const auto result = network_.damage_structure(socket, team, amount);
    if (!result) return std::unexpected(rejection_from(result.error()));
    const StructureDamage damage = result->damage;
    const MatchEventTarget target = MatchEventTarget::of_socket(socket);
    const MatchEventKind hit = damage.layer == StructureDamageLayer::RelayShield
                                   ? MatchEventKind::RelayShieldDamaged
                                   : MatchEventKind::SocketDamaged;
    // Built by hand instead of through emit so that the event carries the absorbed damage.
    record(MatchEvent{tick_, last_command_sequence_, damage.absorbed_damage, target, hit, team,
                      attacker});
    if (damage.shield_collapsed) emit(MatchEventKind::RelayShieldCollapsed, team, attacker, target);
    for (const RelayShieldTransition& transition : result->transitions) {
        record_relay_transition(transition);
    }
    if (damage.structure_destroyed) emit(MatchEventKind::SocketDestroyed, team, attacker, target);
    return damage;
}

// Requires the attacker to exist and belong to the team but not to be active, so an explosion
// still counts after the ship that caused it was destroyed. The remaining checks are in
// apply_hangar_damage.
std::expected<HangarDamage, MatchCommandRejection> PowerGridMatch::damage_hangar_from_explosion(
    ActorHandle attacker, Team team, PhysicalSide hangar, std::uint32_t amount) {
    if (complete_) return command_refusal(Kind::MatchComplete);
    const ShipState* ship = fleet_.find_by_handle(attacker);
    if (!ship) return command_refusal(Kind::ActorMissing);
    if (ship->team != team) return command_refusal(Kind::ActorTeamMismatch);
    return apply_hangar_damage(attacker, team, hangar, amount);
}

std::expected<StructureDamage, MatchCommandRejection>
PowerGridMatch::damage_structure_from_explosion(ActorHandle attacker, Team team, SocketIndex socket,
                                                std::uint32_t amount) {
    // Refusing once the match is complete keeps late explosions from altering the final grid or
    // adding events after BattleComplete.
    if (complete_) return command_refusal(Kind::MatchComplete);
    const ShipState* ship = fleet_.find_by_handle(attacker);
    if (!ship) return command_refusal(Kind::ActorMissing);
    if (ship->team != team) return command_refusal(Kind::ActorTeamMismatch);
    return apply_structure_damage(attacker, team, socket, amount);
}

// Credits the team's score even when the eliminator is inactive; only an active ship also gains
// energy. The returned values before and after let the caller see how much was really added.
std::expected<EliminationReward, FleetMutationError>
PowerGridMatch::reward_enemy_ship_elimination_with_inactive_credit(ActorHandle eliminator) {
    ShipState* ship = fleet_.find_by_handle_mut(eliminator);
    if (!ship) return fleet_refusal(FleetMutationErrorKind::ActorMissing);
    const std::uint32_t energy_before = ship->energy_milli;
    // The saturating add keeps a very high energy from wrapping to a small number before the limit
    // applies. With a limit of 100000, 95000 rises to 100000, a gain of 5000.
    const std::uint32_t energy_after =
        ship->active ? std::min(rules_.initial_energy_milli,
                                exact::saturating_add(energy_before, kEliminationEnergyMilli))
                     : energy_before;
    std::int64_t& score = team_score_milli_[team_number(ship->team)];
    const std::int64_t score_before = score;
    // Compares against the maximum less the reward because signed overflow is undefined. It runs
    // before either write, so a refusal leaves both energy and score unchanged.
    if (score_before > std::numeric_limits<std::int64_t>::max() - kEliminationScoreMilli) {
        return fleet_refusal(FleetMutationErrorKind::StateConflict);
    }
    const std::int64_t score_after = score_before + kEliminationScoreMilli;
    ship->energy_milli = energy_after;
    score = score_after;
    return EliminationReward{score_before, score_after,  energy_before,
                             energy_after, ship->handle, ship->team};
}

// Takes the whole amount or nothing; a ship that is short is refused and keeps its energy.
std::expected<void, FleetMutationError> PowerGridMatch::spend_flight_energy(
    ActorHandle handle, std::uint32_t amount_milli) {
    ShipState* ship = fleet_.find_by_handle_mut(handle);
    if (!ship) return fleet_refusal(FleetMutationErrorKind::ActorMissing);
    if (!ship->active) return fleet_refusal(FleetMutationErrorKind::ActorInactive);
    // Tests the available energy, not energy_milli, although the cost is then taken from
    // energy_milli. The subtraction relies on available energy never exceeding the total, or it
    // would wrap.
    if (ship->available_energy_milli() < amount_milli) {
        return fleet_refusal(FleetMutationErrorKind::InsufficientEnergy);
    }
    ship->energy_milli -= amount_milli;
    std::uint64_t& spent = spent_energy_milli_[handle.value];
    // The running total per handle stays at its maximum instead of wrapping back to a small value.
    spent = exact::saturating_add(spent, std::uint64_t{amount_milli});
    return {};
}

// Works on inactive ships too, and leaves both the reserved energy and the spent total as they
// were.
std::expected<void, FleetMutationError> PowerGridMatch::restore_ship_energy_for_acceptance(
    ActorHandle handle) {
    ShipState* ship = fleet_.find_by_handle_mut(handle);
    if (!ship) return fleet_refusal(FleetMutationErrorKind::ActorMissing);
    ship->energy_milli = rules_.initial_energy_milli;
    return {};
}

}  // namespace drav_simulation::power_grid
