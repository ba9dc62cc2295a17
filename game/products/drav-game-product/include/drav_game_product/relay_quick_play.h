#pragma once
// The relay pump's owner-presentation step for an armed quick-play attempt: the attempt is bound
// to the replication epoch, keeps the acknowledged input frame and player that prediction
// announced, and confirms the player's control once the server reports it.

#include "drav_game_product/quick_play_control.h"

#include <cstdint>
#include <expected>

namespace drav_host_api {
class LogSink;
}
namespace drav_client_network::client_network {
struct RenderedNetworkHealth;
}

namespace drav_game_product {

class RenderedPresentationRelay;

// Binds `control` to `epoch` (another epoch starts the confirmation over) and stores the
// acknowledged frame and player. With a live network session, a stored configuration that
// assigns a player and has admitted the map, and a lobby entry of that player that is
// human-controlled: when `player` is the assigned one, the pending control is confirmed with the
// entry's ready flag; otherwise the stored frame is dropped. Fails with 65 when the confirmation
// line is refused.
std::expected<void, std::uint8_t> confirm_quick_play_control(
    QuickPlayControl& control, drav_host_api::LogSink& log, const RenderedPresentationRelay& relay,
    const drav_client_network::client_network::RenderedNetworkHealth& health, std::uint64_t epoch,
    std::uint64_t acknowledged, std::uint8_t player);

}  // namespace drav_game_product
