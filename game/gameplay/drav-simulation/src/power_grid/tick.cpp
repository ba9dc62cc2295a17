// The strategic tick: network, deployables, scores, respawns, fleet timers, energy service,
// captures, designations and the timeout, in that order.

#include <algorithm>
#include <limits>

#include "drav_simulation/power_grid/match_state.h"
#include "exact_math.h"

namespace drav_simulation::power_grid {

namespace {

std::unexpected<MatchAdvanceError> violated() {
    return std::unexpected(MatchAdvanceError::of(MatchAdvanceErrorKind::InvariantViolated));
}

std::unexpected<MatchAdvanceError> deployable_error(DeployableAdvanceError error) {
    return std::unexpected(MatchAdvanceError::of_deployable(error));
}

}  // namespace

// Stops at the first failing tick and keeps the ticks before it. The report is empty, so a
// deployable whose own collision is unset is sampled as not clear.
std::expected<void, MatchAdvanceError> PowerGridMatch::advance_ticks(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (auto ticked = advance_tick_with_deployable_collisions({}); !ticked) return ticked;
    }
    return {};
}

// A completed match accepts further ticks without moving tick_. An error part way through leaves
// the earlier steps of that tick applied, since nothing here rolls them back.
std::expected<void, MatchAdvanceError> PowerGridMatch::advance_tick_with_deployable_collisions(
    std::span<const DeployableCollision> report) {
    if (complete_) return {};
    if (tick_ == exact::kU64Max) {
        return std::unexpected(MatchAdvanceError::of(MatchAdvanceErrorKind::TimelineOverflowed));
    }
    ++tick_;

    // The network moves first, so the service samples and scores below read socket states of this
    // tick, not of the last one.
    const NetworkTick network_tick = network_.advance_tick();
    for (const ConstructionCompletion& completion : network_tick.completions) {
        emit_without_actor(MatchEventKind::ConstructionComplete, completion.team,
                           MatchEventTarget::of_socket(completion.socket));
    }
    for (const RelayShieldTransition& transition : network_tick.transitions) {
        record_relay_transition(transition);
    }

    // Checked before any sample is built from it, but after tick_ and the network have advanced: a
    // refused report does not take those back.
    if (auto checked = check_collision_report(report); !checked) return checked;
    build_service_samples(report);
    const auto advanced = deployables_.advance_tick(
        std::span<const DeployableServiceSample>(service_samples_.data(), service_sample_count_));
    if (!advanced) return deployable_error(advanced.error());

    accumulate_scores();
    // Respawning comes before the energy service, so a ship that returns on this tick is already
    // serviced on it.
    if (auto respawned = respawn_ships(); !respawned) return respawned;
    if (!fleet_.advance_tick()) {
        return std::unexpected(MatchAdvanceError::of(MatchAdvanceErrorKind::TimelineOverflowed));
    }
    // Runs after the fleet clock has advanced, as expiry is compared with fleet_.tick(), and
    // before the energy service, where a reservation still held would limit the drain.
    expire_fleet_transactions();
    if (auto serviced = service_ship_energy(); !serviced) return serviced;
    if (auto captured = advance_captures(); !captured) return captured;
    clear_invalid_tactical_designations();
    // With a duration of 100 the timeout resolves on tick 100 itself. A match already complete by
    // this point keeps its result.
    if (!complete_ && tick_ >= topology().match_duration_ticks()) resolve_timeout();
    return {};
}

// Entries may come in any order and may leave deployables out; too many entries, a repeated id, or
// a deployable that is unknown or in removal is refused. The size limit also bounds the pairwise
// comparison below.
std::expected<void, MatchAdvanceError> PowerGridMatch::check_collision_report(
    std::span<const DeployableCollision> report) const {
    if (report.size() > kMaxDeployableCollisions) {
        return deployable_error(DeployableAdvanceError::TooManySamples);
    }
    for (std::size_t i = 0; i < report.size(); ++i) {
        for (std::size_t k = 0; k < i; ++k) {
            if (report[k].deployable == report[i].deployable) {
                return deployable_error(DeployableAdvanceError::DuplicateSample);
            }
        }
        const DeployableState* state = deployables_.find(report[i].deployable);
        if (!state || state->in_removal()) {
            return deployable_error(DeployableAdvanceError::UnknownDeployable);
        }
    }
    return {};
}

// Writes one sample per deployable not in removal, in slot order, and splits the budget of each
// supporting node among the team's deployables that can use it.
void PowerGridMatch::build_service_samples(std::span<const DeployableCollision> report) {
    const std::uint32_t budget =
        std::min(rules_.field_supply_milli, deployables_.rules().maximum_service);
    const auto slots = deployables_.slots();
    // A node index outside the network means unsupplied, not an error. A node without an owner
    // matches no team.
    const auto supplied_by_node = [&](const DeployableState& state) {
        if (state.supporting_node.value >= network_.socket_count()) return false;
        const SocketState& node = network_.socket(state.supporting_node);
        return node.owner == state.team && node.powered && node.conducts();
    };
    // Decides who counts in the split. A fully charged operational deployable takes no part, which
    // leaves larger shares for the others on its node.
    const auto shares_budget = [&](const DeployableState& state) {
        if (state.lifecycle == DeployableLifecycle::Fabricating) return true;
        return state.lifecycle == DeployableLifecycle::Operational &&
               state.charge < deployables_.rules().profile(state.configuration).capacity;
    };

    service_sample_count_ = 0;
    for (const auto& slot : slots) {
        if (!slot || slot->in_removal()) continue;
        const DeployableState& state = *slot;
        DeployableServiceSample sample{state.id, 0, supplied_by_node(state), false};
        if (sample.supplied && shares_budget(state) && budget > 0) {
            // The inner loop also meets the deployable itself, which passes each of its tests, so
            // sharing is at least 1 when it divides the budget.
            std::uint32_t sharing = 0;
            std::uint32_t before = 0;
            for (const auto& other : slots) {
                if (!other || other->in_removal() || other->team != state.team ||
                    other->supporting_node != state.supporting_node || !shares_budget(*other)) {
                    continue;
                }
                ++sharing;
                if (other->id < state.id) ++before;
            }
            // The remainder goes out one unit at a time to the lowest ids, so the shares add up to
            // the budget: 11 among three gives 4, 4 and 3, whatever the slot order.
            sample.service = budget / sharing + (before < budget % sharing ? 1 : 0);
        }
        // A deployable whose collision is set counts as clear whatever the report says. Without it
        // the report decides, and a missing entry leaves clear false.
        if (state.collision) {
            sample.clear = true;
        } else {
            for (const DeployableCollision& pair : report) {
                if (pair.deployable == state.id) sample.clear = pair.clear;
            }
        }
        service_samples_[service_sample_count_++] = sample;
    }
}

// Counts the structures on sockets that the team owns and that conduct; the powered flag is not
// consulted.
void PowerGridMatch::accumulate_scores() {
    for (const Team team : {Team::A, Team::B}) {
        std::int64_t count = 0;
        for (const SocketState& socket : network_.sockets()) {
            if (socket.structure && socket.owner == team && socket.conducts()) {
                ++count;
            }
        }
        // The topology bounds the total over the match; saturation only guards the rewards
        // that add to it besides.
        std::int64_t& score = team_score_milli_[team_number(team)];
        const std::int64_t gain =
            count * static_cast<std::int64_t>(rules_.score_per_structure_tick);
        // Compares with the maximum less the gain, so the sum itself is not formed when it would
        // overflow.
        score = score > std::numeric_limits<std::int64_t>::max() - gain
                    ? std::numeric_limits<std::int64_t>::max()
                    : score + gain;
    }
}

// Counts down, collects the ships at zero, then places them, so a ship whose timer runs out on
// this tick can return on it. The countdown stands still while the team's hangar has no health.
std::expected<void, MatchAdvanceError> PowerGridMatch::respawn_ships() {
    const auto hangar_alive = [&](Team team) {
        return network_.hangar(hangar_of_team(team)).health > 0;
    };
    for (ShipState& ship : fleet_.ships_mut()) {
        if (!ship.active && ship.respawn_ticks_remaining > 0 && hangar_alive(ship.team)) {
            --ship.respawn_ticks_remaining;
        }
    }
    // ready_handles_ and ready_count_ are scratch storage shared with service_ship_energy, so
    // their content holds only within one step. The order of the fleet decides who gets a pad
    // first.
    ready_count_ = 0;
    for (const ShipState& ship : fleet_.ships()) {
        if (!ship.active && ship.respawn_ticks_remaining == 0) {
            ready_handles_[ready_count_++] = ship.handle;
        }
    }
    for (std::size_t i = 0; i < ready_count_; ++i) {
        const ActorHandle handle = ready_handles_[i];
        const ShipState* ready = fleet_.find_by_handle(handle);
        if (!ready) return violated();
        // The timer stays at zero, so a ship that is passed over here is collected again on the
        // next tick.
        if (!hangar_alive(ready->team)) continue;
        const PhysicalSide hangar = hangar_of_team(ready->team);
        const auto& pads = topology().hangar(hangar).staging_pads;
        PlanarPosition place = ready->home;
        // A hangar without staging pads sends the ship to its home position.
        if (!pads.empty()) {
            const auto free = free_pad_from_cursor(hangar);
            if (!free) continue;  // every pad is taken; tried again next tick
            place = PlanarPosition{pads[*free].x, pads[*free].z};
            // The next search starts behind the pad just used and wraps: with four pads, taking
            // pad 3 sets the cursor to 0.
            staging_cursor_[hangar_number(hangar)] = *free + 1 == pads.size() ? 0 : *free + 1;
        }
        ShipState* ship = fleet_.find_by_handle_mut(handle);
        // The handle was collected from a ship in exactly this state, so anything else means the
        // fleet changed during the step.
        if (ship->active || ship->respawn_ticks_remaining != 0) return violated();
        ship->active = true;
        ship->position = place;
        ship->energy_milli = rules_.initial_energy_milli;
        emit(MatchEventKind::ShipRespawned, ship->team, handle, MatchEventTarget::none());
    }
    return {};
}

// Expiry is inclusive: a launch with expiry tick 50 is dropped when the fleet clock reads 50. Its
// reservation is released with it, so later drains can go below that amount.
void PowerGridMatch::expire_fleet_transactions() {
    const std::uint64_t now = fleet_.tick();
    for (ShipState& ship : fleet_.ships_mut()) {
        if (ship.pending_guided_launch && ship.pending_guided_launch->expiry_tick <= now) {
            ship.pending_guided_launch.reset();
            ship.reserved_energy_milli = 0;
        }
        if (ship.active_decoy_flare && ship.active_decoy_flare->expiry_tick <= now) {
            ship.active_decoy_flare.reset();
        }
    }
}

// Collects the handles of active ships first, then looks each one up for writing. A ship that is
// missing or inactive by then is an invariant violation.
std::expected<void, MatchAdvanceError> PowerGridMatch::service_ship_energy() {
    ready_count_ = 0;
    for (const ShipState& ship : fleet_.ships()) {
        if (ship.active) ready_handles_[ready_count_++] = ship.handle;
    }
    // Done once for all ships, ahead of the loop in which service_one_ship asks for the gathered
    // flow.
    gather_field_points();
    for (std::size_t i = 0; i < ready_count_; ++i) {
        ShipState* ship = fleet_.find_by_handle_mut(ready_handles_[i]);
        if (!ship || !ship->active) return violated();
        if (auto serviced = service_one_ship(*ship); !serviced) return serviced;
    }
    return {};
}

// A flow of zero or less drains the ship. A positive flow first lifts energy to the priority
// level, then is split between energy and the three ordnance cells, and what one side cannot hold
// is offered to the other. The service mode records the outcome: 0 nothing added, 1 energy only, 2
// both, 3 cells only.
std::expected<void, MatchAdvanceError> PowerGridMatch::service_one_ship(ShipState& ship) {
    const std::int32_t flow = gathered_energy_flow(ship.team, ship.position.x, ship.position.z);
    if (flow <= 0) {
        ship.ordnance_service_mode = 0;
        // Summed in signed 64 bits and held at zero, then at the reservation: energy 500 with a
        // flow of -800 and 200 reserved ends at 200.
        const std::int64_t drained =
            std::max<std::int64_t>(static_cast<std::int64_t>(ship.energy_milli) + flow, 0);
        ship.energy_milli =
            std::max(static_cast<std::uint32_t>(drained), ship.reserved_energy_milli);
        return {};
    }
    const std::uint64_t full_energy = rules_.initial_energy_milli;
    const std::uint64_t priority = rules_.energy_priority_milli;
    const std::uint64_t cell_charge = rules_.ordnance_cell_charge_milli;
    const std::uint64_t share = rules_.energy_share_permille;
    std::uint64_t f = static_cast<std::uint64_t>(flow);
    std::uint64_t energy = ship.energy_milli;
    bool energy_added = false;

    // With a priority level of 3000, energy 2900 and a flow of 250, energy takes 100 and 150 go on
    // to the split. If energy can take the whole flow, the cells get nothing this tick.
    if (energy < priority) {
        const std::uint64_t v = std::min(priority - energy, f);
        energy += v;
        energy_added = v > 0;
        if (v == f) {
            ship.energy_milli = static_cast<std::uint32_t>(energy);
            ship.ordnance_service_mode = 1;
            return {};
        }
        f -= v;
    }
    std::uint64_t cells = 0;
    for (const std::uint32_t cell : ship.ordnance_cells)
        cells += cell;
    // d is the part of the supply meant for energy: none when energy is full, all when the cells
    // are full, else the share rounded down. A share of 600 permille of 250 gives 150, and the
    // other 100 are meant for the cells.
    std::uint64_t d = 0;
    if (energy == full_energy) {
        d = 0;
    } else if (cells == 3 * cell_charge) {
        d = f;
    } else {
        d = std::min<std::uint64_t>(share * f / 1000, exact::kU32Max);
    }
    const std::uint64_t room = full_energy > energy ? full_energy - energy : 0;
    const std::uint64_t cell_room = 3 * cell_charge > cells ? 3 * cell_charge - cells : 0;
    // The energy part cannot exceed what was supplied (validated share ≤ 1000).
    if (d > f) return violated();
    // Each part is cut to the room on its side; rest is what neither side has taken yet.
    std::uint64_t to_cells = std::min(cell_room, f - d);
    std::uint64_t to_energy = std::min(room, d);
    std::uint64_t rest = f - to_energy - to_cells;
    // Energy takes over what the cells could not hold. With f 250, d 150, room 1000 and cell room
    // 40, the cells take 40, rest is 60 and energy ends with 210.
    if (d < room && rest > 0) {
        const std::uint64_t moved = std::min(room - to_energy, rest);
        to_energy += moved;
        rest -= moved;
    }
    // The reverse case: with room 50 and cell room 1000, energy takes 50 and the cells get 100 and
    // then the remaining 100. If both sides are full, the surplus is lost.
    if (f - d < cell_room) to_cells += std::min(cell_room - to_cells, rest);

    // Fills the cells in index order, each up to its charge, so a later cell gets something only
    // once the earlier ones are full.
    std::uint64_t left = to_cells;
    for (std::size_t i = 0; i < 3 && left > 0; ++i) {
        const std::uint64_t gap =
            cell_charge > ship.ordnance_cells[i] ? cell_charge - ship.ordnance_cells[i] : 0;
        const std::uint64_t put = std::min(gap, left);
        ship.ordnance_cells[i] = static_cast<std::uint32_t>(ship.ordnance_cells[i] + put);
        left -= put;
    }
    // to_cells is at most the room computed from the sum of the cells, so a remainder means that
    // sum and the single gaps disagree.
    if (left > 0) return violated();
    energy += to_energy;
    ship.energy_milli = static_cast<std::uint32_t>(energy);
    // Energy added in the priority stage counts too, so a tick that tops up to the priority level
    // and gives the rest to the cells reports mode 2.
    energy_added = energy_added || to_energy > 0;
    if (energy_added && to_cells > 0) {
        ship.ordnance_service_mode = 2;
    } else if (energy_added) {
        ship.ordnance_service_mode = 1;
    } else if (to_cells > 0) {
        ship.ordnance_service_mode = 3;
    } else {
        ship.ordnance_service_mode = 0;
    }
    return {};
}

}  // namespace drav_simulation::power_grid
