// Hangar captures, the reclaim of a team's own hangar, victory, and the timeout standing.

#include <algorithm>
#include <tuple>

#include "drav_simulation/power_grid/match_state.h"
#include "exact_math.h"

namespace drav_simulation::power_grid {

namespace {

std::unexpected<MatchAdvanceError> capture_invariant_violated() {
    return std::unexpected(MatchAdvanceError::of(MatchAdvanceErrorKind::InvariantViolated));
}

}  // namespace

// Compares squared distances on the x-z plane, so height plays no part and no root is needed. A
// ship exactly on the radius counts; an inactive one does not.
bool PowerGridMatch::ship_near_hangar(const ShipState& ship, PhysicalSide hangar) const {
    const PowerGridSocketSpec& root = topology().socket(topology().hangar(hangar).root);
    return ship.active && exact::distance_sq(ship.position.x, ship.position.z, root.x, root.z) <=
                              exact::radius_sq(rules_.capture_radius);
}

HangarCaptureView PowerGridMatch::capture(PhysicalSide hangar) const {
    const HangarCaptureState& state = captures_[hangar_number(hangar)];
    // The product is taken in 64 bits so a large tick count cannot overflow it. With capture_ticks
    // at 300, 100 ticks give 333; capture_ticks must not be zero.
    const std::uint64_t permille =
        static_cast<std::uint64_t>(state.progress_ticks) * 1000 / rules_.capture_ticks;
    return HangarCaptureView{
        state.progress_ticks, static_cast<std::uint16_t>(std::min<std::uint64_t>(permille, 1000)),
        state.team,           state.active,
        state.actor,          hangar};
}

// Drops launches, reservations and flares still open when the match ends. Clearing the reservation
// leaves energy_milli as it was, so nothing is charged for an unfinished launch.
void PowerGridMatch::end_ordnance_transactions() {
    for (ShipState& ship : fleet_.ships_mut()) {
        ship.pending_guided_launch.reset();
        ship.reserved_energy_milli = 0;
        ship.active_decoy_flare.reset();
    }
}

// Handles hangar A before B, and a win at A leaves B untouched. For each hangar it may start a
// capture, then checks the holder, then counts a tick, so a capture's starting step can already
// count.
std::expected<void, MatchAdvanceError> PowerGridMatch::advance_captures() {
    for (const PhysicalSide hangar : {PhysicalSide::A, PhysicalSide::B}) {
        if (complete_) break;
        const SocketIndex root = topology().hangar(hangar).root;
        if (root.value >= network_.socket_count()) return capture_invariant_violated();
        HangarCaptureState& capture = captures_[hangar_number(hangar)];
        const MatchEventTarget target = MatchEventTarget::of_hangar(hangar);

        if (!capture.team && network_.hangar(hangar).health == 0) {
            const ShipState* first = nullptr;
            bool both_teams = false;
            for (const ShipState& ship : fleet_.ships()) {
                if (!ship_near_hangar(ship, hangar)) continue;
                if (!first) {
                    first = &ship;
                } else if (ship.team != first->team) {
                    both_teams = true;
                }
            }
            // Starts only while ships of a single team are near. The first of them in fleet order
            // becomes the holder, and the team may be the hangar's own, which leads to a reclaim.
            if (first && !both_teams) {
                capture.team = first->team;
                capture.active = true;
                capture.actor = first->handle;
                emit(MatchEventKind::CaptureStarted, first->team, first->handle, target);
            }
        }
        if (!capture.team) continue;

        const Team team = *capture.team;
        const ShipState* holder = fleet_.find_by_handle(capture.actor);
        // Progress belongs to one ship: if the holder leaves or goes inactive, a nearby teammate
        // does not take over. That teammate can start again from zero on the next step.
        if (!capture.active || !holder || holder->team != team ||
            !ship_near_hangar(*holder, hangar)) {
            clear_capture(hangar);
            emit_without_actor(MatchEventKind::CaptureInterrupted, std::nullopt, target);
            continue;
        }
        const bool contested =
            std::any_of(fleet_.ships().begin(), fleet_.ships().end(), [&](const ShipState& ship) {
                return ship.team != team && ship_near_hangar(ship, hangar);
            });
        // An enemy nearby freezes progress without resetting it, so counting resumes once the
        // enemy has gone.
        if (contested) continue;
        capture.progress_ticks = exact::saturating_add(capture.progress_ticks, 1u);
        if (capture.progress_ticks < rules_.capture_ticks) continue;
        // A capture begins only at health 0, so any other value at completion means the state is
        // inconsistent, and the step stops before ownership changes.
        if (network_.hangar(hangar).health != 0) return capture_invariant_violated();

        const ActorHandle actor = capture.actor;
        // The owner's own capture restores full health and the match goes on; only a capture by
        // the other team falls through to victory.
        if (network_.hangar(hangar).owner == team) {
            network_.hangar_mut(hangar).health = rules_.hangar_health;
            clear_capture(hangar);
            emit(MatchEventKind::HangarReclaimed, team, actor, target);
            continue;
        }
        // Hangar and root socket must both change owner before recompute_network, so that the grid
        // is rebuilt from the new ownership.
        network_.hangar_mut(hangar).owner = team;
        network_.socket_mut(root).owner = team;
        // The grid is redrawn for the winner; its relay transitions are not reported.
        network_.clear_relay_transitions();
        network_.recompute_network();
        network_.clear_relay_transitions();
        complete_ = true;
        winner_ = team;
        victory_reason_ = VictoryReason::HangarCapture;
        territory_owner_ = team;
        end_ordnance_transactions();
        emit(MatchEventKind::BattleComplete, team, actor, target);
    }
    return {};
}

TeamStanding PowerGridMatch::timeout_standing(Team team) const {
    TeamStanding standing;
    for (const PhysicalSide hangar : {PhysicalSide::A, PhysicalSide::B}) {
        const HangarState& state = network_.hangar(hangar);
        if (state.owner != team) continue;
        standing.owned_hangar_health += state.health;
        // A lower defence value earns more: value 0 adds 2 and value 2 adds nothing. A team owning
        // both hangars gets the sum.
        standing.owned_hangar_defence = static_cast<std::uint8_t>(
            standing.owned_hangar_defence + 2 -
            static_cast<std::uint8_t>(network_.hangar_defence(hangar, tick_)));
    }
    for (const SocketState& socket : network_.sockets()) {
        if (socket.owner != team || !socket.powered) continue;
        ++standing.powered_sockets;
        // A powered core counts twice, here and among the powered sockets; an unpowered one was
        // already skipped and counts in neither.
        if (socket.constructed() && socket.structure == PowerGridStructureKind::PowerCore) {
            ++standing.power_cores;
        }
    }
    standing.score_milli = team_score_milli_[team_number(team)];
    for (const ShipState& ship : fleet_.ships()) {
        if (ship.team == team && ship.active) ++standing.active_ships;
    }
    return standing;
}

void PowerGridMatch::resolve_timeout() {
    const auto key = [](const TeamStanding& s) {
        // Tuples compare from left to right, so a later field matters only when all earlier ones
        // tie: with equal health and defence, 3 cores beat 2 whatever the scores. The references
        // stay valid because a and b outlive the comparisons.
        return std::tie(s.owned_hangar_health, s.owned_hangar_defence, s.power_cores,
                        s.powered_sockets, s.score_milli, s.active_ships);
    };
    const TeamStanding a = timeout_standing(Team::A);
    const TeamStanding b = timeout_standing(Team::B);
    // Stays empty when all six values tie, and the match then ends as a draw.
    std::optional<Team> winner;
    if (key(a) > key(b)) winner = Team::A;
    if (key(b) > key(a)) winner = Team::B;
    complete_ = true;
    winner_ = winner;
    victory_reason_ = VictoryReason::Timeout;
    end_ordnance_transactions();
    emit_without_actor(MatchEventKind::MatchTimedOut, winner, MatchEventTarget::none());
    emit_without_actor(MatchEventKind::BattleComplete, winner, MatchEventTarget::none());
}

}  // namespace drav_simulation::power_grid
