// The power-grid AI stress run's final gates over hand-made final records, and their check as the
// runtime's recorder sees it.
#include "drav_scenario_hooks/power_grid_ai_gates.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace power_grid_ai_gates_test {

namespace {

using namespace drav_runtime;
using namespace drav_scenario_hooks::power_grid_ai;
// The gates' checks, not drav_runtime's evidence analysis of the same name (a file compiled in
// this batch may include that one too).
namespace evidence_analysis = drav_scenario_hooks::power_grid_ai::evidence_analysis;
using G = PowerGridAiGateFailure;

// A final record that passes the organic gate.
PowerGridAiCheckpoint organic_record() {
    // Each field set here holds a value its check accepts, and the fields left alone pass at their
    // defaults. Single-fault cases rely on this: after one change, the reported code can come only
    // from that change.
    PowerGridAiCheckpoint r;
    r.updated_bots = 24;
    r.moved_bots = 24;
    for (PowerGridAiTeamEvidence* t : {&r.team_a, &r.team_b}) {
        // 0x05 sets bits 0 and 2. The cases below reject 0x01, which lacks bit 2, and 0x0A, which
        // has two bits but neither of these, so a non-zero mask is not enough.
        t->objective_mask = 0x05;
        t->constructions = 1;
        t->socket_damage = 1;
        t->sockets_destroyed = 1;
        t->raider_target_acquisitions = 1;
        t->director_plans = 1;
        t->director_assignments = 1;
    }
    // 240 is the last value the gate accepts; the table below shows 241 reported as churn.
    r.counters[kStuckRecoveries] = 240;
    r.counters[kAttackBudgetEvaluations] = 1;
    r.counters[kStructureStandoffTicks] = 1;
    r.counters[kValidFireOpportunityTicks] = 1;
    r.counters[kPrimaryFireRequestTicks] = 1;
    // Withdrawals and resumes are kept equal, the edge of the rule that resumes may not exceed
    // withdrawals: 2 against 2 passes and 3 against 2 fails.
    r.counters[kAttackBudgetWithdrawals] = 2;
    r.counters[kAttackBudgetResumes] = 2;
    r.minimum_attack_retreat_energy_milli = 1;
    return r;
}

TEST(PowerGridAiGates, OrganicGateReportsTheFirstFailedCheck) {
    EXPECT_EQ(evidence_analysis::validate_organic_gate(organic_record()), std::nullopt);
    struct Case {
        std::function<void(PowerGridAiCheckpoint&)> apply;
        std::optional<G> expected;
    };
    // The rows run in the order of the failure codes. A per-team check is spoiled on one team
    // while the other still passes, so a gate satisfied by either team's evidence would be caught.
    const std::vector<Case> cases = {
        {[](auto& r) { r.updated_bots = 23; }, G::NotEveryBotUpdated},
        {[](auto& r) { r.moved_bots = 23; }, G::NotEveryBotMoved},
        {[](auto& r) { r.team_b.objective_mask = 0x0A; }, G::ObjectivesNotSelected},
        {[](auto& r) { r.team_a.objective_mask = 0x01; }, G::ObjectivesNotSelected},
        {[](auto& r) { r.team_b.constructions = 0; }, G::NoConstruction},
        {[](auto& r) { r.team_a.socket_damage = 0; }, G::NoSocketDamage},
        {[](auto& r) { r.team_b.sockets_destroyed = 0; }, G::NoTowerAssault},
        {[](auto& r) { r.team_a.raider_target_acquisitions = 0; }, G::NoRaiderTargets},
        {[](auto& r) { r.team_b.director_plans = 0; }, G::NoDirectorPlan},
        {[](auto& r) { r.team_a.director_assignments = 0; }, G::NoDirectorAssignments},
        {[](auto& r) { r.director_capacity_violations = 1; }, G::DirectorCapacityExceeded},
        {[](auto& r) { r.counters[kStuckRecoveries] = 241; }, G::StuckRecoveryChurn},
        {[](auto& r) { r.counters[kUnexplainedStationaryEvents] = 1; }, G::UnexplainedInactivity},
        {[](auto& r) { r.pool_exhaustions = 1; }, G::PoolExhausted},
        {[](auto& r) { r.counters[kAttackBudgetEvaluations] = 0; }, G::NoAttackBudget},
        {[](auto& r) { r.counters[kStructureStandoffTicks] = 0; }, G::NoFiringBand},
        {[](auto& r) { r.counters[kPrimaryFireRequestTicks] = 0; }, G::NoPlasmaRequest},
        {[](auto& r) { r.counters[kValidFireOpportunityTicks] = 0; }, G::NoPlasmaRequest},
        {[](auto& r) { r.counters[kPowerStarvedAttackTicks] = 1; }, G::PowerStarvedSortie},
        {[](auto& r) { r.counters[kAttackBudgetResumes] = 3; }, G::ResumesExceedWithdrawals},
        {[](auto& r) { r.minimum_attack_retreat_energy_milli = 0; }, G::WithdrawalAtZeroEnergy},
        {[](auto& r) {
             // Zero retreat energy counts as a failure only when some withdrawal took place. The
             // resumes must drop to 0 as well, or 2 resumes against 0 withdrawals would trip the
             // resume check instead.
             r.minimum_attack_retreat_energy_milli = 0;
             r.counters[kAttackBudgetWithdrawals] = 0;
             r.counters[kAttackBudgetResumes] = 0;
         },
         std::nullopt},
        // Two failures: the earlier code wins.
        {[](auto& r) {
             r.moved_bots = 0;
             r.pool_exhaustions = 4;
         },
         G::NotEveryBotMoved},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A fresh record for each row keeps one row's fault from leaking into the next.
        PowerGridAiCheckpoint r = organic_record();
        cases[i].apply(r);
        EXPECT_EQ(evidence_analysis::validate_organic_gate(r), cases[i].expected) << i;
    }
}

TEST(PowerGridAiGates, FailingGatesNamesEveryFailedCheckNotOnlyTheFirst) {
    PowerGridAiCheckpoint r = organic_record();
    // The mask also covers the deployable check, which validate_organic_gate does not need, so the
    // record gets passing deployable evidence before the mask can be 0.
    r.deployables = {5, 864, 36, 36, 18, 18, 36, 36, 36, 15};
    EXPECT_EQ(evidence_analysis::failing_gates(r), 0u);
    r.moved_bots = 23;
    r.counters[kStuckRecoveries] = 241;
    r.pool_exhaustions = 1;
    r.deployables.capacity = 35;
    // A bit's position is the failure code's number: moved bots is 1, stuck recoveries 10, pool
    // exhaustion 12, and the wrong deployable capacity 19.
    EXPECT_EQ(evidence_analysis::failing_gates(r),
              (1u << 1) | (1u << 10) | (1u << 12) | (1u << 19));
    // The first of them is still the one the gate reports.
    EXPECT_EQ(evidence_analysis::validate_organic_gate(r), G::NotEveryBotMoved);
}

TEST(PowerGridAiGates, DeployableGateNeedsEveryHighWaterInItsRange) {
    // The second number counts ships weighed as targets and must equal the operational peak times
    // 24 ships: 36 * 24 = 864.
    const PowerGridAiDeployableEvidence full{5, 864, 36, 36, 18, 18, 36, 36, 36, 15};
    EXPECT_EQ(authority_evidence::validate_deployable_gate(full), std::nullopt);
    // The smallest passing evidence. Both teams peak at 1 while the overall peak is also 1, so the
    // gate does not require the team peaks to add up to the overall one.
    const PowerGridAiDeployableEvidence one{1, 24, 36, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(authority_evidence::validate_deployable_gate(one), std::nullopt);
    // A seventeenth deployable placed late in the run: the placed peak is never matched by the
    // operational one, yet both teams deployed, commissioned, targeted and fired.
    const PowerGridAiDeployableEvidence late{480, 384, 36, 17, 9, 8, 17, 16, 10, 15};
    // The candidate count follows the operational peak of 16, not the placed peak of 17: 16 * 24 =
    // 384.
    EXPECT_EQ(authority_evidence::validate_deployable_gate(late), std::nullopt);
    // Every row starts from the full evidence and breaks one rule. Among the candidate counts, 863
    // is one short of 864, and 888 is 37 * 24, one deployable too many.
    const std::vector<std::function<void(PowerGridAiDeployableEvidence&)>> breaks = {
        [](auto& d) { d.capacity = 35; },
        [](auto& d) { d.active_high_water = 0; },
        [](auto& d) { d.active_high_water = 37; },
        [](auto& d) { d.team_a_high_water = 0; },
        [](auto& d) { d.team_b_high_water = 19; },
        // More in service, or operational, than were ever placed or in service.
        [](auto& d) { d.active_high_water = 35; },
        [](auto& d) { d.service_high_water = 35; },
        // None ever commissioned.
        [](auto& d) {
            // The candidate count goes to 0 too, so it still agrees with 0 * 24 and the missing
            // operational deployable is what fails.
            d.operational_high_water = 0;
            d.target_candidate_high_water = 0;
        },
        [](auto& d) { d.targeted_high_water = 0; },
        [](auto& d) { d.targeted_high_water = 37; },
        // An operational deployable that did not weigh every ship, or one weighed twice.
        [](auto& d) { d.target_candidate_high_water = 863; },
        [](auto& d) { d.target_candidate_high_water = 888; },
        [](auto& d) { d.configuration_mask = 0; },
        [](auto& d) { d.configuration_mask = 16; },
        [](auto& d) { d.fire_sequence_high_water = 0; },
    };
    for (std::size_t i = 0; i < breaks.size(); ++i) {
        PowerGridAiDeployableEvidence d = full;
        breaks[i](d);
        EXPECT_EQ(authority_evidence::validate_deployable_gate(d), G::NoTurret) << i;
    }
    EXPECT_EQ(message(G::NoTurret),
              "both teams did not independently deploy, commission, target and fire a turret");
}

// The recorder's check is the gates: the mask of every failing gate and each gate's message.
TEST(PowerGridAiGates, TheFinalCheckIsTheGatesMaskAndMessages) {
    const PowerGridAiFinalCheck& check = final_gates();
    // Each call must return the same object, because the hosted run's test recognises the
    // recorder's check by this address.
    EXPECT_EQ(&check, &final_gates());
    PowerGridAiCheckpoint r = organic_record();
    r.deployables = {5, 864, 36, 36, 18, 18, 36, 36, 36, 15};
    EXPECT_EQ(check.failing(r), 0u);
    r.moved_bots = 23;
    r.deployables.fire_sequence_high_water = 0;
    EXPECT_EQ(check.failing(r), evidence_analysis::failing_gates(r));
    // The literal mask pins the bit numbers themselves; the comparison above would still hold if
    // both sides changed together.
    EXPECT_EQ(check.failing(r), (1u << 1) | (1u << 19));
    EXPECT_EQ(check.text(1), "not every production bot moved under its own command");
    EXPECT_EQ(check.text(10), "bot stuck recovery churn exceeded its bounded allowance");
    // Codes 0 to 19 are the whole range. The braces turn the code into an int for printing, since
    // a uint8_t would be streamed as a character.
    for (std::uint8_t code = 0; code < 20; ++code)
        EXPECT_EQ(check.text(code), message(static_cast<G>(code))) << int{code};
}

}  // namespace

}  // namespace power_grid_ai_gates_test
