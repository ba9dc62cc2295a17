#pragma once
// The sector residency window run as a hook of the game: a match of its own the playtest start
// begins, whose viewer walks the arena alone in front of its first sector window. Before each
// publication the viewer is placed at the phase's distance on the arena presentation; after it
// the frame just published, the arena presentation's sector evidence and its model residency are
// checked, and the check's lines go to "sector-window".

#include "drav_scenario_hooks/run_hook.h"
#include "drav_scenarios/sector_residency.h"

namespace drav_scenario_hooks {

class SectorWindowHook final : public RunHook {
  public:
    SectorWindowHook() noexcept : RunHook(kHostedRun) {}

    // The viewer placed on a live arena presentation; 84 without a bound sector window, 70 when
    // the presentation refuses the camera.
    std::expected<void, std::uint32_t> place_camera(
        const drav_game_product::RuntimeView& view,
        drav_game_product::ScenarioActions& actions) override;
    // The check of the frame just published, once the viewer is placed and until the pass; 84 on
    // a failed check or a refused line, 90 without a model residency, or the evidence's own code.
    std::expected<void, std::uint32_t> on_published(
        const drav_game_product::RuntimeView& view,
        drav_game_product::ScenarioActions& actions) override;
    // The arena is shown alone once the viewer is placed.
    bool shows_arena_alone() const override { return state_.placed_camera.has_value(); }

    const drav_game_product::SectorResidencyAcceptance& state() const noexcept { return state_; }

  private:
    drav_game_product::SectorResidencyAcceptance state_;
};

}  // namespace drav_scenario_hooks
