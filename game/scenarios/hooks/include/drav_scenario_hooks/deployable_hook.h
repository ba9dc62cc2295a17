#pragma once
// The deployable placement run as a hook of the game: once the match is played with the player's
// ship in play it arms the run that stages a healthy relay and a placement proposal on the hosted
// server and places its fixed camera over the proposal; before each live command it puts the
// player's operator on the proposal and confirms the placement through the player's own control,
// whose request then travels in the player's command; after the world presentation it watches the
// server's answer, the replicated turret and its fabrication on the published frame.

#include "drav_scenario_hooks/run_hook.h"

#include <memory>
#include <optional>

// The run's state lives in the source: the callers that read the run include
// drav_scenarios/deployable_visual.h.
namespace drav_game_product::acceptance {
class DeployableVisualRun;
}

namespace drav_scenario_hooks {

class DeployableHook final : public RunHook {
  public:
    DeployableHook();
    ~DeployableHook() override;

    // The staging, then the operator's steps; 84 on any failure.
    std::expected<void, std::uint32_t> prepare_command(
        const drav_game_product::RuntimeView& view,
        drav_game_product::ScenarioActions& actions) override;
    // Takes every frame's command as the player's controls composed it (the placement's request
    // travels in it).
    std::expected<drav_game_product::CommandUse, std::uint32_t> shape_command(
        const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
        drav_game_product::LiveCommand& command) override;
    // The server's side of the frame once the request is submitted; 84 on any failure.
    std::expected<void, std::uint32_t> on_tick(
        const drav_game_product::RuntimeView& view,
        drav_game_product::ScenarioActions& actions) override;
    std::optional<drav_presentation::Camera> camera() const override;

    const drav_game_product::acceptance::DeployableVisualRun& run() const noexcept;

  private:
    struct State;

    std::expected<void, std::uint32_t> stage(drav_game_product::ScenarioActions& actions);

    std::unique_ptr<State> state_;
};

}  // namespace drav_scenario_hooks
