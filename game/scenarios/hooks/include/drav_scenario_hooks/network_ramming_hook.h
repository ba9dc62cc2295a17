#pragma once
// The network ramming observer as a hook of the game: on a networked client, each frame after the
// world presentation it reads the sampled world's ships (none in play before the match plays),
// the world presentation's ram counters and the arena, and watches the ram between the local ship
// and another through to its settled end.

#include "drav_scenario_hooks/run_hook.h"
#include "drav_scenarios/network_ramming_observer.h"

namespace drav_scenario_hooks {

class NetworkRammingHook final : public RunHook {
  public:
    NetworkRammingHook() noexcept : RunHook(kObserverRun) {}

    // One frame of the observer; 79 on its failure, whose line it has written.
    std::expected<void, std::uint32_t> on_tick(
        const drav_game_product::RuntimeView& view,
        drav_game_product::ScenarioActions& actions) override;

    const drav_game_product::acceptance::NetworkRammingObserver& observer() const noexcept {
        return observer_;
    }

  private:
    drav_game_product::acceptance::NetworkRammingObserver observer_;
};

}  // namespace drav_scenario_hooks
