#pragma once
// The network beam run as a hook of the game: on a networked client, the scripted pilot (armed at
// start-up under the launch's run id) flies the local ship once the match plays, its controls
// written into the player's command; after the world presentation the observer watches the local
// ship's beam reach the other ship through to its settled end.

#include "drav_scenario_hooks/run_hook.h"
#include "drav_scenarios/network_beam_observer.h"

#include <memory>
#include <string>

// The pilot is held by pointer: the callers that drive it include network_run_support.h.
namespace drav_game_product {
class RenderedNetworkBeamPilot;
}

namespace drav_scenario_hooks {

class NetworkBeamHook final : public RunHook {
  public:
    // `run_id`: 32 lower-case hexadecimal digits, which the registry checked.
    explicit NetworkBeamHook(std::string run_id) noexcept;
    ~NetworkBeamHook() override;

    // The scripted pilot made, writing its armed line; 79 when it cannot be.
    std::expected<void, std::uint32_t> start(drav_host_api::ProductHost& host) override;
    // While the match plays with the local player known: the pilot's frame and its controls in
    // the command, which the other runs still see; 79 with the pilot's failed line.
    std::expected<drav_game_product::CommandUse, std::uint32_t> shape_command(
        const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
        drav_game_product::LiveCommand& command) override;
    // One frame of the observer; 79 on its failure, whose line it has written.
    std::expected<void, std::uint32_t> on_tick(
        const drav_game_product::RuntimeView& view,
        drav_game_product::ScenarioActions& actions) override;

    const std::string& run_id() const noexcept { return run_id_; }
    bool piloted() const noexcept { return pilot_ != nullptr; }
    const drav_game_product::acceptance::NetworkBeamObserver& observer() const noexcept {
        return observer_;
    }

  private:
    std::string run_id_;
    std::unique_ptr<drav_game_product::RenderedNetworkBeamPilot> pilot_;
    drav_game_product::acceptance::NetworkBeamObserver observer_;
};

}  // namespace drav_scenario_hooks
