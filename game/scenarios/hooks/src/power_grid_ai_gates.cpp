// The power-grid AI stress run's final gates, and their check for the recorder.
#include "drav_scenario_hooks/power_grid_ai_gates.h"

namespace drav_scenario_hooks::power_grid_ai {

using drav_runtime::kAttackBudgetEvaluations;
using drav_runtime::kAttackBudgetResumes;
using drav_runtime::kAttackBudgetWithdrawals;
using drav_runtime::kPowerStarvedAttackTicks;
using drav_runtime::kPrimaryFireRequestTicks;
using drav_runtime::kStructureStandoffTicks;
using drav_runtime::kStuckRecoveries;
using drav_runtime::kUnexplainedStationaryEvents;
using drav_runtime::kValidFireOpportunityTicks;
using drav_runtime::PowerGridAiCheckpoint;
using drav_runtime::PowerGridAiDeployableEvidence;
using drav_runtime::PowerGridAiFinalCheck;
using drav_runtime::PowerGridAiTeamEvidence;

namespace {

// Bits tested in a team's objective_mask. A mask of 0x05 satisfies ObjectivesNotSelected, 0x07
// does too because other bits are ignored, and 0x01 alone fails.
constexpr std::uint8_t kExpand = 0x01;
constexpr std::uint8_t kCut = 0x04;

// A stateless adapter that lets the recorder judge by the gates below without knowing them. It
// sees only numbers and text: a mask whose bit n stands for the gate with code n, and the wording
// for such a code.
class FinalGates final : public PowerGridAiFinalCheck {
  public:
    std::uint32_t failing(const PowerGridAiCheckpoint& final_checkpoint) const override {
        return evidence_analysis::failing_gates(final_checkpoint);
    }
    // The code is cast back to a gate unchecked, so a number that names no gate yields the empty
    // text that ends message().
    std::string_view text(std::uint8_t code) const override {
        return message(static_cast<PowerGridAiGateFailure>(code));
    }
};

}  // namespace

// The switch has no default, which lets a compiler warn when a new gate lacks its wording. The
// return after it is reached only by a value cast from a number that matches no case.
std::string_view message(PowerGridAiGateFailure failure) {
    switch (failure) {
        case PowerGridAiGateFailure::NotEveryBotUpdated:
            return "not every production bot controller updated";
        case PowerGridAiGateFailure::NotEveryBotMoved:
            return "not every production bot moved under its own command";
        case PowerGridAiGateFailure::ObjectivesNotSelected:
            return "both teams did not independently select expand and cut";
        case PowerGridAiGateFailure::NoConstruction:
            return "both teams did not construct through production authority";
        case PowerGridAiGateFailure::NoSocketDamage:
            return "both teams did not land accepted enemy socket damage";
        case PowerGridAiGateFailure::NoTowerAssault:
            return "both teams did not complete a tower assault";
        case PowerGridAiGateFailure::NoRaiderTargets:
            return "both teams' raiders did not acquire tactical targets";
        case PowerGridAiGateFailure::NoDirectorPlan:
            return "both team directors did not publish a plan";
        case PowerGridAiGateFailure::NoDirectorAssignments:
            return "both team directors did not retain useful assignments";
        case PowerGridAiGateFailure::DirectorCapacityExceeded:
            return "a team director exceeded objective capacity";
        case PowerGridAiGateFailure::StuckRecoveryChurn:
            return "bot stuck recovery churn exceeded its bounded allowance";
        case PowerGridAiGateFailure::UnexplainedInactivity:
            return "an active-round bot had unexplained inactivity";
        case PowerGridAiGateFailure::PoolExhausted:
            return "the organic battle exhausted a bounded projectile pool";
        case PowerGridAiGateFailure::NoAttackBudget:
            return "no controlled structure sortie budget was evaluated";
        case PowerGridAiGateFailure::NoFiringBand:
            return "no structure attacker reached its firing band";
        case PowerGridAiGateFailure::NoPlasmaRequest:
            return "no controlled structure attack requested a valid Plasma shot";
        case PowerGridAiGateFailure::PowerStarvedSortie:
            return "a controlled sortie continued without one Plasma shot of energy";
        case PowerGridAiGateFailure::ResumesExceedWithdrawals:
            return "attack-budget resumes exceeded withdrawals";
        case PowerGridAiGateFailure::WithdrawalAtZeroEnergy:
            return "an attack-budget withdrawal reached zero energy";
        case PowerGridAiGateFailure::NoTurret:
            return "both teams did not independently deploy, commission, target and fire a turret";
    }
    return "";
}

namespace evidence_analysis {

namespace {

// Whether the record fails one organic gate, judged alone.
bool organic_gate_fails(const PowerGridAiCheckpoint& r, PowerGridAiGateFailure gate) {
    using G = PowerGridAiGateFailure;
    // True as soon as one team lacks the evidence, so a gate passes only when both teams have it.
    // With 3 constructions for one team and 0 for the other, NoConstruction fails.
    const auto both = [&r](auto lacks) { return lacks(r.team_a) || lacks(r.team_b); };
    const auto& c = r.counters;
    switch (gate) {
        case G::NotEveryBotUpdated:
            // An exact count: 23 fails, and so would 25.
            return r.updated_bots != 24;
        case G::NotEveryBotMoved:
            return r.moved_bots != 24;
        case G::ObjectivesNotSelected:
            return both([](const PowerGridAiTeamEvidence& t) {
                return (t.objective_mask & kExpand) == 0 || (t.objective_mask & kCut) == 0;
            });
        case G::NoConstruction:
            return both([](const PowerGridAiTeamEvidence& t) { return t.constructions == 0; });
        case G::NoSocketDamage:
            return both([](const PowerGridAiTeamEvidence& t) { return t.socket_damage == 0; });
        case G::NoTowerAssault:
            return both([](const PowerGridAiTeamEvidence& t) { return t.sockets_destroyed == 0; });
        case G::NoRaiderTargets:
            return both(
                [](const PowerGridAiTeamEvidence& t) { return t.raider_target_acquisitions == 0; });
        case G::NoDirectorPlan:
            return both([](const PowerGridAiTeamEvidence& t) { return t.director_plans == 0; });
        case G::NoDirectorAssignments:
            return both(
                [](const PowerGridAiTeamEvidence& t) { return t.director_assignments == 0; });
        case G::DirectorCapacityExceeded:
            return r.director_capacity_violations != 0;
        case G::StuckRecoveryChurn:
            // Some recoveries are tolerated: 240 still passes and 241 fails.
            return c[kStuckRecoveries] > 240;
        case G::UnexplainedInactivity:
            return c[kUnexplainedStationaryEvents] != 0;
        case G::PoolExhausted:
            return r.pool_exhaustions != 0;
        case G::NoAttackBudget:
            return c[kAttackBudgetEvaluations] == 0;
        case G::NoFiringBand:
            return c[kStructureStandoffTicks] == 0;
        case G::NoPlasmaRequest:
            // Both counters are needed: valid opportunities without a fire request fail, and so do
            // requests without a valid opportunity.
            return c[kValidFireOpportunityTicks] == 0 || c[kPrimaryFireRequestTicks] == 0;
        case G::PowerStarvedSortie:
            return c[kPowerStarvedAttackTicks] != 0;
        case G::ResumesExceedWithdrawals:
            // Equal counts pass. Two withdrawals allow at most two resumes; a third would have no
            // withdrawal to resume from.
            return c[kAttackBudgetResumes] > c[kAttackBudgetWithdrawals];
        case G::WithdrawalAtZeroEnergy:
            // The minimum energy is judged only when a withdrawal happened, so a run without any
            // cannot fail here for a minimum of zero.
            return c[kAttackBudgetWithdrawals] != 0 && r.minimum_attack_retreat_energy_milli == 0;
        case G::NoTurret:
            // The turret gate is judged from the deployable evidence by validate_deployable_gate.
            // It stays false here, and failing_gates adds its bit separately.
            return false;
    }
    return false;
}

// The loops below cast 0 to 18 straight to gates, so the organic gates must hold exactly those
// codes, without holes. A new organic gate needs a code in that run and a higher count here, or it
// is never judged.
constexpr std::uint8_t kOrganicGates = 19;

}  // namespace

// Reports only the first failing gate in code order, and leaves the turret gate out. Use
// failing_gates for the whole set.
std::optional<PowerGridAiGateFailure> validate_organic_gate(const PowerGridAiCheckpoint& r) {
    for (std::uint8_t code = 0; code < kOrganicGates; ++code) {
        const auto gate = static_cast<PowerGridAiGateFailure>(code);
        if (organic_gate_fails(r, gate)) return gate;
    }
    return std::nullopt;
}

// Judges every gate without stopping at the first failure. If only codes 0 and 3 fail, the mask is
// 0b1001, which is 9; zero means that all gates passed. One 32-bit word leaves room for codes up
// to 31.
std::uint32_t failing_gates(const PowerGridAiCheckpoint& r) {
    std::uint32_t mask = 0;
    for (std::uint8_t code = 0; code < kOrganicGates; ++code)
        if (organic_gate_fails(r, static_cast<PowerGridAiGateFailure>(code))) mask |= 1U << code;
    // Only the presence of a result matters, since NoTurret is the one failure this check returns.
    if (authority_evidence::validate_deployable_gate(r.deployables))
        mask |= 1U << static_cast<unsigned>(PowerGridAiGateFailure::NoTurret);
    return mask;
}

}  // namespace evidence_analysis

namespace authority_evidence {

std::optional<PowerGridAiGateFailure> validate_deployable_gate(
    const PowerGridAiDeployableEvidence& d) {
    // Each high water is the peak of its own count over the run, reached on its own tick: a
    // deployable placed shortly before the run ends raises the placed peak before it can serve.
    // So the counts that follow a deployable through its life are bounded by the one before it
    // (placed, in service, operational), and every operational deployable weighs all 24 ships.
    const std::uint8_t active = d.active_high_water;
    const std::uint8_t operational = d.operational_high_water;
    // With capacity 36, peaks of 4 active, 3 in service and 2 operational are in order, and the
    // candidate peak must then be exactly 24 * 2 = 48. A service peak of 5 over 4 active would
    // fail. The product is computed as unsigned int, so the largest allowed one, 24 * 36 = 864,
    // does not wrap in eight bits.
    const bool pass =
        d.capacity == 36 && active >= 1 && active <= 36 && d.team_a_high_water >= 1 &&
        d.team_a_high_water <= 18 && d.team_b_high_water >= 1 && d.team_b_high_water <= 18 &&
        d.service_high_water <= active && operational >= 1 && operational <= d.service_high_water &&
        d.targeted_high_water >= 1 && d.targeted_high_water <= active &&
        d.target_candidate_high_water == 24U * operational && d.configuration_mask >= 1 &&
        d.configuration_mask <= 15 && d.fire_sequence_high_water != 0;
    if (pass) return std::nullopt;
    return PowerGridAiGateFailure::NoTurret;
}

}  // namespace authority_evidence

// The object is built on the first call and lives until the program ends. Arming hands its address
// to the recorder, so it must not be a temporary or belong to a single run.
const PowerGridAiFinalCheck& final_gates() {
    static const FinalGates gates;
    return gates;
}

}  // namespace drav_scenario_hooks::power_grid_ai
