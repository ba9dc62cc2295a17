#pragma once
// The relay deployment camera run as a hook of the game, beside the power-grid live-combat match
// the launch scenario starts: once that match's hosted server names the relay socket it builds
// on, the run fixes its camera on the socket; then each frame after the world presentation it
// observes the socket's replicated structure, the presentation's progress on it, the digest of the
// tower's presented transform and the camera the game published.

#include "drav_scenario_hooks/run_hook.h"
#include "drav_scenarios/relay_deployment.h"

#include <cstdint>
#include <optional>

namespace drav_scenario_hooks {

class RelayDeploymentHook final : public RunHook {
  public:
    // `view`: close, chase, tactical.
    explicit RelayDeploymentHook(std::uint8_t view) noexcept : RunHook(kPlaytestRun), run_(view) {}

    // The socket's choice, then one observation a frame until the run completes; 84 without the
    // live-combat launch scenario or an arena, and on any failure of the run.
    std::expected<void, std::uint32_t> on_tick(
        const drav_game_product::RuntimeView& view,
        drav_game_product::ScenarioActions& actions) override;
    // The fixed camera once the socket is chosen.
    std::optional<drav_presentation::Camera> camera() const override;

    const drav_game_product::acceptance_relay_deployment::RelayDeploymentRun& run() const noexcept {
        return run_;
    }

  private:
    drav_game_product::acceptance_relay_deployment::RelayDeploymentRun run_;
};

}  // namespace drav_scenario_hooks
