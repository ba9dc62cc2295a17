// The network ramming observer as a scenario hook: the frame it reads gathered from the relay's
// lobby and local player, the world presentation's sample and ram counters, and the arena.
#include "drav_scenario_hooks/network_ramming_hook.h"

#include "drav_game_product/arena_owner.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/lobby.h"
#include "drav_scenario_hooks/network_run_support.h"

#include <vector>

namespace drav_scenario_hooks {

std::expected<void, std::uint32_t> NetworkRammingHook::on_tick(
    const drav_game_product::RuntimeView& view, drav_game_product::ScenarioActions& actions) {
    namespace acceptance = drav_game_product::acceptance;
    acceptance::RammingFrame frame;
    const auto received = view.relay.received();
    if (received.local_player_known) frame.local_player = received.local_player;
    std::vector<acceptance::PresentedShip> ships;
    if (view.world.sampled_world) {
        ships = acceptance::presented_ships(*view.world.sampled_world);
        // Armed during the deployment, the damage window would close before the ram can land.
        const auto& lobby = view.relay.receiver().latest_lobby_state();
        acceptance::hold_out_of_play(
            ships, lobby && lobby->phase() == drav_protocol::lobby::LobbyPhase::Playing);
        frame.ships = std::span<const acceptance::PresentedShip>(ships);
    }
    frame.presentation_events = view.world.ram.presentation_events();
    frame.collision_feedback_events = view.world.ram.collision_feedback_events();
    if (view.arena != nullptr) frame.arena = view.arena->arena.arena_id;
    if (!observer_.advance(actions.host(), frame))
        return std::unexpected(acceptance::kNetworkObserverFailed);
    return {};
}

}  // namespace drav_scenario_hooks
