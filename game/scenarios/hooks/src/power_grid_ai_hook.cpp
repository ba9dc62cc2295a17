// The power-grid AI stress run's hook of the game: its arming on the hosted server.
#include "drav_scenario_hooks/power_grid_ai_hook.h"

#include "drav_scenario_hooks/power_grid_ai_run.h"
#include "drav_server/rendered/authority.h"

namespace drav_scenario_hooks {

bool PowerGridAiStressHook::arm_hosted(const drav_game_product::RuntimeView&,
                                       drav_game_product::ScenarioActions& actions) {
    auto* server = actions.hosted_server();
    if (server == nullptr) return false;
    auto run = power_grid_ai::arm_power_grid_ai(*server, &actions.host());
    if (!run) return false;
    run_ = std::move(*run);
    return true;
}

}  // namespace drav_scenario_hooks
