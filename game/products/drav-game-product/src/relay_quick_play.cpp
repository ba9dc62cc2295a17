// The quick-play attempt's control confirmation in the relay pump's owner-presentation step.

#include "drav_game_product/relay_quick_play.h"
#include "application_failures.h"

#include "drav_client_network/client_network.h"
#include "drav_game_product/presentation_relay.h"

namespace drav_game_product {

namespace {

using application_failure::kNetworkLine;
constexpr std::uint8_t kNoSession = 2;  // health kind without a network session
constexpr std::uint8_t kLive = 1;       // health state of a live, admitted session

}  // namespace

std::expected<void, std::uint8_t> confirm_quick_play_control(
    QuickPlayControl& control, drav_host_api::LogSink& log, const RenderedPresentationRelay& relay,
    const drav_client_network::client_network::RenderedNetworkHealth& health, std::uint64_t epoch,
    std::uint64_t acknowledged, std::uint8_t player) {
    if (control.pending_state != 1 || control.pending_generation != epoch) {
        control.pending_state = 1;
        control.pending_generation = epoch;
        control.confirmed_state = 0;
        control.confirmed_generation = 0;
    }
    control.acknowledgement_token = acknowledged;
    control.expected_player = player;

    const bool healthy = health.kind != kNoSession && health.state == kLive;
    const auto& configuration = relay.configuration();
    if (!healthy || !configuration || !configuration->fields().assigned_player ||
        configuration->fields().map_admission != drav_protocol::MapAdmission::Admitted) {
        return {};
    }
    const std::uint8_t assigned = *configuration->fields().assigned_player;
    const auto& lobby = relay.receiver().latest_lobby_state();
    if (!lobby) return {};
    for (const auto& slot : lobby->slots()) {
        if (slot.player_id != assigned) continue;
        // The entry must be the player's own; its ready flag is the server's confirmation.
        if (slot.controller != drav_protocol::LobbyController::Human) return {};
        if (player != assigned) {
            control.acknowledgement_token = 0;
            return {};
        }
        if (control.confirm_pending_control(log, epoch, slot.ready, player)) {
            return std::unexpected(kNetworkLine);
        }
        return {};
    }
    return {};
}

}  // namespace drav_game_product
