#pragma once
// The combat-feel run as a hook of the game, with the cockpit lifecycle check riding on it: both
// are launch runs of the match the combat-feel and cockpit-lifecycle launch scenarios start. When
// that match starts the hook installs the run's server half on the hosted server, which stages and
// shoots the hosting player's ship in its own frame. The run holds the neutral command with the
// shooter locked, judges after the world presentation what the player sees and hears of each
// hit, and acknowledges each capture to the server half it shares; the cockpit check judges each
// published frame.

#include "drav_scenario_hooks/run_hook.h"
#include "drav_scenarios/cockpit_lifecycle.h"
#include "drav_scenarios/combat_feel.h"

#include <cstdint>
#include <memory>
#include <optional>

// The run is held by pointer: the callers that read it include its header.
namespace drav_scenario_hooks::combat_feel {
class CombatFeelRun;
}

namespace drav_scenario_hooks {

class CombatFeelHook final : public RunHook {
  public:
    // With `cockpit`, the cockpit lifecycle check rides on the run.
    explicit CombatFeelHook(bool cockpit) noexcept : RunHook(kLaunchRun) {
        if (cockpit) cockpit_.emplace();
    }

    // The match starts: the run's server half armed on the hosted server (false without one, or
    // when the server refuses it: its arming rule, or the half's first advance failing); then the
    // world presentation captures the combat evidence and the relay the combat audio evidence from
    // here on.
    bool arm_hosted(const drav_game_product::RuntimeView& view,
                    drav_game_product::ScenarioActions& actions) override;
    // All controls released, the hosted fixture's shooter locked, the cannon at half pitch, and
    // the view the cockpit check asks for; 84 when the hosted server carries no server half.
    std::expected<drav_game_product::CommandUse, std::uint32_t> shape_command(
        const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions,
        drav_game_product::LiveCommand& command) override;
    // The run's step after the world presentation; 84 on its failure.
    std::expected<void, std::uint32_t> on_tick(
        const drav_game_product::RuntimeView& view,
        drav_game_product::ScenarioActions& actions) override;
    // The cockpit check of the frame just published; 84 on its failure.
    std::expected<void, std::uint32_t> on_published(
        const drav_game_product::RuntimeView& view,
        drav_game_product::ScenarioActions& actions) override;

    const drav_game_product::acceptance::CombatFeelClient& run() const noexcept { return run_; }
    // The run's server half once armed; null before.
    const combat_feel::CombatFeelRun* server_run() const noexcept { return server_run_.get(); }
    const std::optional<drav_game_product::acceptance::CockpitLifecycle>& cockpit() const noexcept {
        return cockpit_;
    }

  private:
    drav_game_product::acceptance::CombatFeelClient run_;
    std::shared_ptr<combat_feel::CombatFeelRun> server_run_;
    std::optional<drav_game_product::acceptance::CockpitLifecycle> cockpit_;
    drav_game_product::acceptance::DamagePulses pulses_;
};

}  // namespace drav_scenario_hooks
