#pragma once
// The network lobby acceptance as a hook of the game: on a client that joined a networked match,
// first in each frame's command, the lobby step over the client's connection, the relay's epoch
// and the local player's roster slot, whose ready and team change it writes into the command. The
// VU-R2 fleet proof (lobby word 1) also asks for the cockpit view once its chase is published and,
// after each publication of its deployed stages, checks the chase and cockpit presentation of the
// reassigned ship.

#include "drav_scenario_hooks/run_hook.h"
#include "drav_scenarios/network_lobby_acceptance.h"

#include <cstdint>

namespace drav_scenario_hooks {

class NetworkLobbyHook final : public RunHook {
  public:
    // `scenario`: the launch's lobby word, 1 for the fleet proof.
    explicit NetworkLobbyHook(std::uint8_t scenario) noexcept
        : RunHook(kLobbyRun),
          run_(drav_game_product::acceptance::NetworkLobbyAcceptance::armed(scenario)) {}

    // The lobby step of the frame and the fleet proof's view; 84 on its failure, whose line it
    // has written. Never takes the command.
    std::expected<drav_game_product::CommandUse, std::uint32_t> shape_command(
        const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
        drav_game_product::LiveCommand& command) override;
    // The fleet proof's check of the published frame in its deployed stages; 84 on its failure.
    std::expected<void, std::uint32_t> on_published(
        const drav_game_product::RuntimeView& view,
        drav_game_product::ScenarioActions& actions) override;

    const drav_game_product::acceptance::NetworkLobbyAcceptance& run() const noexcept {
        return run_;
    }

  private:
    drav_game_product::acceptance::NetworkLobbyAcceptance run_;
};

}  // namespace drav_scenario_hooks
