#pragma once
// The power-grid AI stress run's final gates over the recorder's final checkpoint: the nineteen
// organic checks of what the bots did on their own and the deployable check of the turrets both
// teams fielded. Their check is the one the run sets on the runtime's recorder when it is armed.

#include "drav_runtime/power_grid_ai_evidence.h"
#include "drav_runtime/power_grid_ai_recorder.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace drav_scenario_hooks::power_grid_ai {

// The twenty gate codes, in the order the gates check them; 19 is the deployable gate.
enum class PowerGridAiGateFailure : std::uint8_t {
    NotEveryBotUpdated = 0,
    NotEveryBotMoved = 1,
    ObjectivesNotSelected = 2,
    NoConstruction = 3,
    NoSocketDamage = 4,
    NoTowerAssault = 5,
    NoRaiderTargets = 6,
    NoDirectorPlan = 7,
    NoDirectorAssignments = 8,
    DirectorCapacityExceeded = 9,
    StuckRecoveryChurn = 10,
    UnexplainedInactivity = 11,
    PoolExhausted = 12,
    NoAttackBudget = 13,
    NoFiringBand = 14,
    NoPlasmaRequest = 15,
    PowerStarvedSortie = 16,
    ResumesExceedWithdrawals = 17,
    WithdrawalAtZeroEnergy = 18,
    NoTurret = 19,
};

std::string_view message(PowerGridAiGateFailure failure);

namespace evidence_analysis {

std::optional<PowerGridAiGateFailure> validate_organic_gate(
    const drav_runtime::PowerGridAiCheckpoint& record);
// Every gate the record fails, organic and deployable, as bit (1 << code); 0 when it passes.
std::uint32_t failing_gates(const drav_runtime::PowerGridAiCheckpoint& record);

}  // namespace evidence_analysis

namespace authority_evidence {

std::optional<PowerGridAiGateFailure> validate_deployable_gate(
    const drav_runtime::PowerGridAiDeployableEvidence& evidence);

}  // namespace authority_evidence

// The gates as the recorder's final check: the failing mask, and each code's message.
const drav_runtime::PowerGridAiFinalCheck& final_gates();

}  // namespace drav_scenario_hooks::power_grid_ai
