#pragma once
// The arena residency run as a hook of the game: after each publication, the title screen's arena
// checked against the terrain and model groups it declares resident, the front end asked for the
// next arena of the run's list once one settles, and, in the play mode, the local match started
// after the list and its published sectors checked. It browses the game's own title screen, so no
// tooling launch runs it.

#include "drav_scenario_hooks/run_hook.h"
#include "drav_scenarios/arena_residency.h"

#include <cstdint>

namespace drav_scenario_hooks {

class ArenaResidencyHook final : public RunHook {
  public:
    // `scenario`: 0 the rotation (frontend-rotation-v1), 1 the play mode (frontend-play-v1).
    explicit ArenaResidencyHook(std::uint8_t scenario) noexcept : RunHook(kTitleRun) {
        state_.scenario = scenario;
    }

    // One check of the frame just published; 84 or 90 (no residency evidence) on its failure,
    // the arena presentation's code for refused sector evidence.
    std::expected<void, std::uint32_t> on_published(
        const drav_game_product::RuntimeView& view,
        drav_game_product::ScenarioActions& actions) override;

    const drav_game_product::ArenaResidencyAcceptance& state() const noexcept { return state_; }

  private:
    drav_game_product::ArenaResidencyAcceptance state_;
};

}  // namespace drav_scenario_hooks
