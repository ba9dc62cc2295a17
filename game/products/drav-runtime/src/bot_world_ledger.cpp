// A pilot's ledger: counters of what it did, differenced against the values of the
// previous record so that a reset of the pilot's own counters never counts backwards.

#include "drav_runtime/bot_world_ledger.h"

#include <cmath>
#include <limits>

namespace drav_runtime::bot_world::ledger {

namespace {

void bump(std::uint64_t& counter, std::uint64_t by = 1) {
    // Tests against the room left before adding, so the sum cannot wrap and a full counter stays
    // at its maximum.
    counter = counter > std::numeric_limits<std::uint64_t>::max() - by
                  ? std::numeric_limits<std::uint64_t>::max()
                  : counter + by;
}

// Adds what the pilot's counter grew by since it was remembered, or the whole counter when it
// was reset in between, and remembers it.
void difference(std::uint64_t& total, std::uint64_t& remembered, std::uint64_t current) {
    // Remembered 12 and current 15 add 3. Remembered 12 and current 3 mean a reset, and add the
    // whole 3.
    bump(total, current >= remembered ? current - remembered : current);
    remembered = current;
}

// Gives each kind a bit for the mask that record gathers. Both defence kinds share 0x02, so Expand
// followed by Cut leaves 0x05, and None adds nothing.
std::uint8_t kind_bit(ai::ObjectiveTargetKind kind) {
    switch (kind) {
        case ai::ObjectiveTargetKind::Expand:
            return 0x01;
        case ai::ObjectiveTargetKind::DefendStructure:
        case ai::ObjectiveTargetKind::DefendHangar:
            return 0x02;
        case ai::ObjectiveTargetKind::Cut:
            return 0x04;
        case ai::ObjectiveTargetKind::Recover:
            return 0x08;
        case ai::ObjectiveTargetKind::AttackHangar:
            return 0x10;
        case ai::ObjectiveTargetKind::ReservePatrol:
            return 0x20;
        case ai::ObjectiveTargetKind::None:
            break;
    }
    return 0;
}

}  // namespace

// Each call counts as one tick. Edges and differences compare the observation with
// evidence.latest, so every remembered field is updated only after the tests that read it.
void record(PilotLedger& evidence, const LedgerObservation& o) {
    auto& c = evidence.counters;
    auto& r = evidence.latest;
    if (!r.initialised) {
        // The first observation becomes its own baseline, so counts the pilot already had add
        // nothing, and its current target or commitment is not counted as a change. The remembered
        // decision is carried over.
        r = planning::LedgerSample{true,
                                   o.target,
                                   o.committed,
                                   o.combat_target,
                                   o.recovering,
                                   o.repeats,
                                   o.escalations,
                                   o.stall_episodes,
                                   o.launch_clears,
                                   o.diversions,
                                   o.diversion_expiries,
                                   r.decision};
        // The origin has its own flag in the counters, so starting a new baseline does not move
        // the point distances are measured from.
        if (!c.first_known) {
            c.first_known = true;
            c.first_x = o.x;
            c.first_z = o.z;
        }
    }
    bump(c.ticks);
    if (o.command.translation != ai::TranslationCommand::Idle ||
        o.command.yaw != ai::YawCommand::Steady)
        bump(c.movement_request_ticks);

    c.assignment_kinds = static_cast<std::uint8_t>(c.assignment_kinds | kind_bit(o.target.kind));
    if (!(o.target == r.target)) {
        bump(c.assignment_changes);
        r.target = o.target;
    }

    difference(c.route_reroutes, r.repeats, o.repeats);
    difference(c.mission_replans, r.escalations, o.escalations);
    difference(c.stall_episodes, r.stall_episodes, o.stall_episodes);
    difference(c.launch_clears, r.launch_clears, o.launch_clears);
    difference(c.diversions, r.diversions, o.diversions);
    difference(c.diversion_expiries, r.diversion_expiries, o.diversion_expiries);
    // A running maximum, so it is not differenced like the counters above.
    c.longest_stall = std::max(c.longest_stall, o.longest_stall);

    constexpr std::uint8_t kStuckRecovery = 3;
    // The same transition can be observed on many ticks. Its tick identifies it, so each entry is
    // counted once.
    if (o.transition_to == kStuckRecovery && c.last_stuck_tick != o.transition_tick) {
        bump(c.stuck_recovery_entries);
        c.last_stuck_tick = o.transition_tick;
    }

    if (o.recovering && !r.recovering) bump(c.energy_recovery_starts);
    if (!o.recovering && r.recovering) bump(c.energy_recovery_completions);
    r.recovering = o.recovering;

    // Switching straight to another combat target counts as a new commitment. Going from none to
    // A, to B and back to none gives 2 begun and 3 changes.
    if (o.committed && (!r.committed || r.combat_target != o.combat_target)) {
        bump(c.commitments_begun);
        bump(c.commitment_changes);
    } else if (!o.committed && r.committed) {
        bump(c.commitment_changes);
    }
    r.committed = o.committed;
    r.combat_target = o.combat_target;

    // Both a null pointer and an empty optional become null here, so one test on plan covers every
    // absent case.
    const BotStructureAttackSnapshot* attack =
        o.attack != nullptr && *o.attack ? &**o.attack : nullptr;
    const ai::AttackBudgetPlan* plan = attack && attack->budget ? &*attack->budget : nullptr;
    constexpr std::uint8_t kWithdraw = static_cast<std::uint8_t>(ai::AttackDecision::Withdraw);
    // 255 stands for no plan on this tick and differs from Withdraw, so a plan that disappears
    // during a withdrawal counts as a resume below.
    std::uint8_t decision = 255;
    if (plan != nullptr) {
        decision = static_cast<std::uint8_t>(plan->decision);
        bump(c.budget_evaluations);
        if (plan->decision == ai::AttackDecision::Stage) bump(c.stage_ticks);
        if (attack->lane_reached) bump(c.lane_reached_ticks);
        if (plan->planned_drain_per_tick_milli != 0 || plan->hostile_envelope_count != 0)
            bump(c.hostile_pressure_ticks);
        // Low energy counts only while the plan wants to approach or fire, not while it stages or
        // withdraws.
        if ((plan->decision == ai::AttackDecision::Approach ||
             plan->decision == ai::AttackDecision::Fire) &&
            o.available_energy_milli <= 999)
            bump(c.power_starved_ticks);
        if (plan->decision == ai::AttackDecision::Withdraw) {
            // Zero doubles as not yet set, so the first withdrawing tick stores its reading.
            // Readings of 500, 300 and 400 leave 300.
            if (c.lowest_withdrawal_energy_milli == 0 ||
                o.available_energy_milli < c.lowest_withdrawal_energy_milli)
                c.lowest_withdrawal_energy_milli = o.available_energy_milli;
            // r.decision still holds the previous record's decision, so only the entry into a
            // withdrawal is counted, not each tick of it.
            if (r.decision != kWithdraw) bump(c.withdrawals);
        }
    }
    if (r.decision == kWithdraw && decision != kWithdraw) bump(c.resumes);
    r.decision = decision;

    if (o.firing_solution) bump(c.firing_solution_ticks);
    // Counts ticks on which the command holds the trigger in plasma mode, whether or not there is
    // a firing solution.
    if (o.command.trigger.kind == ai::BotTriggerKind::Hold &&
        o.command.trigger.mode == drav_gameplay::PrimaryWeaponMode::Plasma)
        bump(c.plasma_hold_ticks);

    const float dx = o.x - c.first_x;
    const float dz = o.z - c.first_z;
    const float squared = dx * dx + dz * dz;
    // Kept squared to avoid a root: 300 by 400 from the origin stores 250000. A NaN position is
    // skipped and leaves the maximum as it was.
    if (!std::isnan(squared))
        c.largest_distance_squared = std::max(c.largest_distance_squared, squared);
}

}  // namespace drav_runtime::bot_world::ledger
