#pragma once
// The lobby as every client sees it, built from the server's seats and the runtime's roster,
// and the names under which players appear in elimination records.

#include "drav_gameplay/player_control.h"
#include "drav_protocol/lobby.h"
#include "drav_protocol/protocol_text.h"
#include "drav_server/trusted_lan/lifecycle.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

// Only borrowed here: the server's records stay in server.h, which the callers include.
namespace drav_runtime {
class DravRuntime;
}

namespace drav_server::server_configuration {
struct ServerConfigurationPolicy;
}

namespace drav_server::trusted_lan::error {
class TrustedLanLobbyPublisherError;
class TrustedLanServerError;
}  // namespace drav_server::trusted_lan::error

namespace drav_server {
using server_configuration::ServerConfigurationPolicy;
}

namespace drav_server::trusted_lan {
using drav_gameplay::PlayerId;
using error::TrustedLanLobbyPublisherError;
using error::TrustedLanServerError;
struct TrustedLanSession;
struct TrustedLanReconnectLease;
struct TrustedLanLocalPeer;
}  // namespace drav_server::trusted_lan

namespace drav_server::trusted_lan::lobby {

// Indexed by player number modulo 24: every seat of a match has a name of its own.
std::string_view bot_name(std::uint8_t player) noexcept;

// The lobby value's phase of a lifecycle phase: the countdown is "deploying", the match
// "playing", the post-match "gameover".
drav_protocol::LobbyPhase wire_phase(OfficialLobbyPhase phase) noexcept;

std::expected<drav_protocol::LobbySlot, TrustedLanLobbyPublisherError> lobby_slot(
    PlayerId player, drav_protocol::LobbyTeam team, std::span<const TrustedLanSession> sessions,
    const std::optional<TrustedLanLocalPeer>& local_peer, OfficialLobbyPhase phase) noexcept;

std::expected<drav_protocol::LobbyState, TrustedLanLobbyPublisherError> map_lobby(
    const drav_runtime::DravRuntime& runtime, const ServerConfigurationPolicy& configuration,
    const OfficialLobbyLifecycle& lifecycle, std::span<const TrustedLanSession> sessions,
    const std::optional<TrustedLanLocalPeer>& local_peer) noexcept;

std::expected<drav_protocol::ProtocolText<64>, TrustedLanServerError> trusted_elimination_name(
    PlayerId player, std::span<const TrustedLanSession> sessions,
    std::span<const TrustedLanReconnectLease> leases,
    const std::optional<TrustedLanLocalPeer>& local_peer) noexcept;

}  // namespace drav_server::trusted_lan::lobby

namespace drav_server::trusted_lan {
using lobby::map_lobby;
using lobby::trusted_elimination_name;
}  // namespace drav_server::trusted_lan
