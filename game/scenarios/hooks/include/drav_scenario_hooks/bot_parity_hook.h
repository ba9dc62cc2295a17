#pragma once
// The bot parity run as a hook of the game: a launch run of the match the bot-parity launch
// scenario starts. When that match starts it installs the run on the hosted server, which steps
// it in its own frame; the local player's command is left as the scenario composes it.

#include "drav_scenario_hooks/run_hook.h"

#include <memory>

// The run is held by pointer: the callers that read it include its header.
namespace drav_scenario_hooks::bot_parity {
class BotParityRun;
}

namespace drav_scenario_hooks {

class BotParityHook final : public RunHook {
  public:
    BotParityHook() noexcept : RunHook(kLaunchRun) {}

    // The run armed on the hosted server: false without one, or when the server refuses it (its
    // arming rule, or the run's first advance failing).
    bool arm_hosted(const drav_game_product::RuntimeView& view,
                    drav_game_product::ScenarioActions& actions) override;

    // The run once armed; null before.
    const bot_parity::BotParityRun* run() const noexcept { return run_.get(); }

  private:
    std::shared_ptr<bot_parity::BotParityRun> run_;
};

}  // namespace drav_scenario_hooks
