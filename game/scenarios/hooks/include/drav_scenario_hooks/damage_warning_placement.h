#pragma once
// Where the damage-warning picture run looks at the tower it staged: the warning anchor the
// arena's presentation gives the staged socket and the fixed camera over it.

#include "drav_scenarios/damage_warning_visual.h"
#include "drav_scenarios/structure_staging.h"

#include <array>
#include <optional>

namespace arena_data {
struct PreparedArenaData;
}

namespace drav_scenario_hooks {

// Where the run looks at the staged tower: its warning anchor and the fixed camera over it.
struct DamageWarningPlacement {
    std::array<float, 3> anchor{};
    drav_game_product::acceptance::DamageWarningCamera camera;
};
// None when the arena has no socket of the staging's index, the socket's kind cannot hold the
// staged structure, the staging expects no health, or the camera fails the presentation's check.
std::optional<DamageWarningPlacement> place_damage_warning(
    const arena_data::PreparedArenaData& arena,
    const drav_scenarios::structure_staging::DamageWarningStaging& staging);

}  // namespace drav_scenario_hooks
