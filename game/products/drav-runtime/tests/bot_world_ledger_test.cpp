// A pilot's ledger: each counter grows with what the pilot did, differenced against
// the previous record so that a reset of the pilot's own counters never counts backwards.

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "drav_runtime/bot_world_ledger.h"

namespace bot_world_ledger_test {

namespace {

namespace ai = drav_simulation_ai;
namespace led = drav_runtime::bot_world::ledger;
using drav_runtime::bot_world::BotStructureAttackSnapshot;
using drav_runtime::bot_world::planning::PilotLedger;

// The two targets differ in kind, which is what assignment_kinds records as one bit each: the
// tests below expect 0x04 after kCut and 0x02 after kDefend.
constexpr ai::ObjectiveTarget kCut{ai::ObjectiveTargetKind::Cut, 0, 9};
constexpr ai::ObjectiveTarget kDefend{ai::ObjectiveTargetKind::DefendHangar, 1, 0};

// The first record has no predecessor to difference against, so repeats of 4 and the recovering
// and committed flags already set become the baseline instead of growth or new starts. Only what
// needs no predecessor shows up: the tick, the kind bit and the first position.
TEST(PilotLedger, TheFirstRecordRemembersAndCountsOnlyTheTick) {
    PilotLedger evidence;
    led::LedgerObservation o;
    o.target = kCut;
    o.repeats = 4;
    o.launch_clears = 1;
    o.recovering = true;
    o.committed = true;
    o.x = 10.0F;
    o.z = -5.0F;
    led::record(evidence, o);
    // A reference, so the checks after the second record read the updated counters without
    // fetching them again.
    const auto& c = evidence.counters;
    EXPECT_EQ(c.ticks, 1u);
    EXPECT_EQ(c.route_reroutes, 0u);
    EXPECT_EQ(c.launch_clears, 0u);
    EXPECT_EQ(c.energy_recovery_starts, 0u);
    EXPECT_EQ(c.commitments_begun, 0u);
    EXPECT_EQ(c.assignment_changes, 0u);
    EXPECT_EQ(c.assignment_kinds, 0x04);
    EXPECT_EQ(c.movement_request_ticks, 0u);
    EXPECT_TRUE(c.first_known);
    EXPECT_EQ(c.first_x, 10.0F);
    // Moving 3, 4 away from the first position: 25.
    o.x = 13.0F;
    o.z = -1.0F;
    // The first record left the translation at its default and counted no movement request; this
    // one asks for Forward and counts one.
    o.command.translation = ai::TranslationCommand::Forward;
    led::record(evidence, o);
    EXPECT_EQ(c.ticks, 2u);
    EXPECT_EQ(c.movement_request_ticks, 1u);
    EXPECT_EQ(c.largest_distance_squared, 25.0F);
}

// Growth is the new value minus the previous one, unless the value fell; then the pilot's counter
// restarted and its whole new value is added. The first record's 2 and 7 are only the baseline.
TEST(PilotLedger, CountersAddTheirGrowthOrAllOfAResetCounter) {
    PilotLedger evidence;
    led::LedgerObservation o;
    o.repeats = 2;
    o.diversions = 7;
    led::record(evidence, o);
    o.repeats = 5;     // grew by 3
    o.diversions = 1;  // the pilot was reset: its whole count is new
    led::record(evidence, o);
    EXPECT_EQ(evidence.counters.route_reroutes, 3u);
    EXPECT_EQ(evidence.counters.diversions, 1u);
    o.repeats = std::numeric_limits<std::uint64_t>::max();
    // The counter is placed one below its maximum while repeats jumps from 5 to the maximum, so a
    // plain addition would wrap round. The sum must stop at the maximum instead.
    evidence.counters.route_reroutes = std::numeric_limits<std::uint64_t>::max() - 1;
    led::record(evidence, o);
    EXPECT_EQ(evidence.counters.route_reroutes, std::numeric_limits<std::uint64_t>::max());
}

TEST(PilotLedger, AssignmentsCommitmentsRecoveriesAndStuckEntries) {
    PilotLedger evidence;
    const auto& c = evidence.counters;
    led::LedgerObservation o;
    led::record(evidence, o);  // no assignment
    led::record(evidence, o);  // none after none: no change
    EXPECT_EQ(c.assignment_changes, 0u);
    o.target = kDefend;
    led::record(evidence, o);
    o.target = ai::ObjectiveTarget::none();  // none after a target is a change
    led::record(evidence, o);
    // None to kDefend is one change and kDefend back to none is the second; the repeated none at
    // the start added nothing.
    EXPECT_EQ(c.assignment_changes, 2u);
    // Going back to none neither sets a bit of its own nor clears the one kDefend left.
    EXPECT_EQ(c.assignment_kinds, 0x02);

    o.committed = true;
    o.combat_target = 14;
    led::record(evidence, o);
    o.combat_target = 15;  // another target: a new commitment
    led::record(evidence, o);
    o.committed = false;
    led::record(evidence, o);
    EXPECT_EQ(c.commitments_begun, 2u);
    // Beginning on 14, switching to 15 and letting go are three changes, but only the first two
    // begin a commitment.
    EXPECT_EQ(c.commitment_changes, 3u);

    o.recovering = true;
    led::record(evidence, o);
    led::record(evidence, o);
    o.recovering = false;
    led::record(evidence, o);
    // Recovery is counted on its edges: two recovering ticks in a row make one start, and the
    // first tick without it makes the completion.
    EXPECT_EQ(c.energy_recovery_starts, 1u);
    EXPECT_EQ(c.energy_recovery_completions, 1u);

    // One entry per stuck transition, however long the liveness shows it.
    o.transition_to = 3;
    o.transition_tick = 400;
    led::record(evidence, o);
    led::record(evidence, o);
    // Same state, new tick: this is a second entry. The repeat at tick 400 was not, and the move
    // to state 12 at tick 950 is not either, which leaves two.
    o.transition_tick = 900;
    led::record(evidence, o);
    o.transition_to = 12;
    o.transition_tick = 950;
    led::record(evidence, o);
    EXPECT_EQ(c.stuck_recovery_entries, 2u);
}

TEST(PilotLedger, BudgetDecisionsCountStagesWithdrawalsAndResumes) {
    PilotLedger evidence;
    const auto& c = evidence.counters;
    std::optional<BotStructureAttackSnapshot> attack = BotStructureAttackSnapshot{};
    led::LedgerObservation o;
    // The observation points at the optional itself, so later edits to the snapshot, and its reset
    // at the end, reach the next record without setting this again.
    o.attack = &attack;
    // A snapshot without a plan (the disabled-hangar path) counts nothing.
    led::record(evidence, o);
    EXPECT_EQ(c.budget_evaluations, 0u);

    struct Step {
        ai::AttackDecision decision;
        std::uint32_t energy;
        bool lane_reached;
        std::uint32_t drain;
    };
    // The order matters, because withdrawals and resumes come from comparing each decision with
    // the one before. Energies of 999 and 1000 sit on either side of the starvation limit.
    const Step steps[] = {
        {ai::AttackDecision::Stage, 90000, false, 0},
        {ai::AttackDecision::Approach, 999, false, 75},  // power starved
        {ai::AttackDecision::Fire, 1000, true, 375},
        {ai::AttackDecision::Withdraw, 30000, true, 375},
        {ai::AttackDecision::Withdraw, 20000, false, 375},  // still the same withdrawal
        {ai::AttackDecision::Stage, 25000, false, 0},       // resumed
        {ai::AttackDecision::Withdraw, 40000, false, 0},
    };
    for (const Step& step : steps) {
        ai::AttackBudgetPlan plan;
        plan.decision = step.decision;
        plan.planned_drain_per_tick_milli = step.drain;
        attack->budget = plan;
        attack->lane_reached = step.lane_reached;
        o.available_energy_milli = step.energy;
        led::record(evidence, o);
    }
    EXPECT_EQ(c.budget_evaluations, 7u);
    EXPECT_EQ(c.stage_ticks, 2u);
    EXPECT_EQ(c.lane_reached_ticks, 2u);
    // Pressure is counted on each step with a planned drain above zero, whatever the decision:
    // steps two to five.
    EXPECT_EQ(c.hostile_pressure_ticks, 4u);
    EXPECT_EQ(c.power_starved_ticks, 1u);
    EXPECT_EQ(c.withdrawals, 2u);
    // The minimum runs over all withdrawing ticks, not just the first of each withdrawal: 30000,
    // 20000 and 40000 give 20000. The lower 999 and 1000 fall outside a withdrawal and are
    // ignored.
    EXPECT_EQ(c.lowest_withdrawal_energy_milli, 20000u);
    EXPECT_EQ(c.resumes, 1u);
    // Losing the plan after a withdrawal also resumes.
    attack.reset();
    led::record(evidence, o);
    // The last step was a withdrawal, so the record without a snapshot ends it and adds the second
    // resume.
    EXPECT_EQ(c.resumes, 2u);
}

// These count ticks of a present state rather than growth, so the very first record already adds
// to both.
TEST(PilotLedger, FiringSolutionAndPlasmaHoldTicks) {
    PilotLedger evidence;
    led::LedgerObservation o;
    o.firing_solution = true;
    o.command.trigger.kind = ai::BotTriggerKind::Hold;
    o.command.trigger.mode = drav_gameplay::PrimaryWeaponMode::Plasma;
    led::record(evidence, o);
    o.command.trigger.mode = drav_gameplay::PrimaryWeaponMode::ShieldBeam;
    led::record(evidence, o);
    o.firing_solution = false;
    o.command.trigger.kind = ai::BotTriggerKind::Release;
    led::record(evidence, o);
    EXPECT_EQ(evidence.counters.firing_solution_ticks, 2u);
    // A tick counts only when the trigger is held and the mode is Plasma; holding ShieldBeam on
    // the second record adds nothing.
    EXPECT_EQ(evidence.counters.plasma_hold_ticks, 1u);
}

}  // namespace

}  // namespace bot_world_ledger_test
