#pragma once
// The combat-feel run's evidence of the presentation side, read from the world presentation's
// probe.

#include "drav_game_product/world_presentation/presentation_probe.h"
#include "drav_scenarios/combat_feel.h"

namespace drav_scenario_hooks {

// The evidence of one snapshot: the counts, the live impact effects and hero debris, the camera
// impact (shake starts are its applications, ends its recoveries), the presented vitality and
// pitch, the materialisation ticks while the ship materialises, and the flags. The audio counters
// and the damage pulses are left 0.
drav_game_product::acceptance::CombatFeelEvidence combat_feel_evidence(
    const drav_game_product::world_presentation::CombatFeelSnapshot& snapshot) noexcept;

}  // namespace drav_scenario_hooks
