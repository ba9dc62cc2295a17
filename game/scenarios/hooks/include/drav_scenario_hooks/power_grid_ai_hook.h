#pragma once
// The power-grid AI stress run as a hook of the game: a run with a match of its own, armed when
// DRAV_COMBAT_STRESS is "power-grid-ai-v2". At the playtest start it installs the run on the hosted
// server the preparation armed for it, which steps it in its own frame.

#include "drav_scenario_hooks/run_hook.h"

#include <memory>

// The run is held by pointer: the callers that read it include its header.
namespace drav_scenario_hooks::power_grid_ai {
class PowerGridAiRun;
}

namespace drav_scenario_hooks {

class PowerGridAiStressHook final : public RunHook {
  public:
    PowerGridAiStressHook() noexcept : RunHook(kHostedRun) {}

    // The run installed on the hosted server: false without one, or when the server refuses it
    // (no stress run prepared, or the seatless rule).
    bool arm_hosted(const drav_game_product::RuntimeView& view,
                    drav_game_product::ScenarioActions& actions) override;

    // The run once armed; null before.
    const power_grid_ai::PowerGridAiRun* run() const noexcept { return run_.get(); }

  private:
    std::shared_ptr<power_grid_ai::PowerGridAiRun> run_;
};

}  // namespace drav_scenario_hooks
