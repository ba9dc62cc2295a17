/*
 * Suspends the bots, then hands each bot-held seat a control input in which only stream, tick and
 * player are set, and marks that seat in parked. A false return can leave the bots suspended and
 * earlier seats already parked.
 */
#include "drav_scenarios/bot_holding.h"

#include "drav_runtime/player_control_world.h"
#include "drav_runtime/runtime.h"

#include <cstddef>
#include <cstdint>

namespace drav_scenarios {

bool hold_bot_seats(drav_runtime::DravRuntime& runtime, std::array<bool, 24>& parked) {
    runtime.bots_suspended = true;
    if (!runtime.player_control_world) return false;
    const std::size_t slots = 2u * runtime.player_control_world->players_per_team();
    for (std::size_t i = 0; i < slots; ++i) {
        // Tested before the index becomes a PlayerId, so a seat past kShipSlots ends the call
        // instead of being looked up.
        if (i >= drav_runtime::kShipSlots) return false;
        const drav_gameplay::PlayerId player{static_cast<std::uint8_t>(i)};
        const auto& slot = runtime.player_control_world->slot(player);
        if (!slot || slot->authority != drav_runtime::PlayerControlAuthority::Bot) continue;
        drav_runtime::PlayerControlInput holding;
        holding.input_stream = 1;
        holding.input_tick = 1;
        holding.player = player;
        if (!runtime.apply_player_control(holding)) return false;
        parked[i] = true;
    }
    return true;
}

}  // namespace drav_scenarios
