// The bot parity run's hook of the game: its arming on the hosted server.
#include "drav_scenario_hooks/bot_parity_hook.h"

#include "drav_scenario_hooks/bot_parity_run.h"
#include "drav_server/rendered/authority.h"

namespace drav_scenario_hooks {

bool BotParityHook::arm_hosted(const drav_game_product::RuntimeView&,
                               drav_game_product::ScenarioActions& actions) {
    auto* server = actions.hosted_server();
    if (server == nullptr) return false;
    auto run = bot_parity::arm_bot_parity(
        *server, drav_server::rendered::RenderedAuthorityHost::of(actions.host()));
    if (!run) return false;
    run_ = std::move(*run);
    return true;
}

}  // namespace drav_scenario_hooks
