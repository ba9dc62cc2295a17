#pragma once
// The connection to an official game server: joins with the admission ticket, proves the packet
// key in every handshake, answers the address challenge, agrees session keys, then exchanges
// only sealed datagrams. A silent session rejoins with its reconnect token; a join or rejoin
// that stays unanswered gives up after four handshakes with one log line. Main thread only.
//
// Nothing a peer sends ends an update: datagrams that fail a check are dropped, a receive or
// send the host refuses (short of a transport that is gone) counts as one datagram lost.

// Heavy includes: holds the pending handshake and the established session by value

#include "drav_client_network/event_queue.h"
#include "drav_client_network/official_client_error.h"
#include "drav_client_network/official_handshake.h"
#include "drav_client_network/official_recovery.h"
#include "drav_client_network/official_session.h"
#include "drav_client_network/requests.h"
#include "drav_client_network/server_peer.h"
#include "drav_host_api/transport.h"
#include "drav_protocol/handshake.h"
#include "drav_protocol/ship_catalogue_identity.h"
#include "drav_session/secret_key.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace drav_client_network::official_client {

struct OfficialClientUpdate {
    bool map_status_sent = false;
    std::uint64_t input_frame = 0;  // newest input frame sent in this update, 0 when none
};

struct PendingOfficialHandshake {
    drav_session::PacketKey packet_key;  // the configuration's, or the session's reconnect key
    OfficialClientHandshakeAttempt attempt;
    std::uint8_t stage = 0;  // 1: a challenge was accepted, the hello leaves at once
};

// Progress of the current join or rejoin.
struct OfficialRecoveryCounters {
    float elapsed_seconds = 0.0f;  // capped at 300
    std::uint16_t outbound_packets = 0;
    std::uint16_t inbound_packets = 0;  // both capped at 999
    std::uint8_t attempts = 0;
    std::optional<OfficialRecoveryPhase> phase;
};

struct OfficialClientSettings {
    drav_host_api::NetworkEndpoint server;
    drav_protocol::RequestedSession player_name;
    std::string_view join_ticket;
    std::span<const std::uint8_t, 32> packet_key;
    std::optional<std::uint64_t> quick_play_attempt;
    std::optional<drav_protocol::ShipCatalogueIdentity> ship_catalogue;
};

class OfficialRenderedClient {
  public:
    static std::expected<OfficialRenderedClient, OfficialClientError> try_new(
        ClientNetworkServices host, const OfficialClientSettings& settings) noexcept;

    OfficialRenderedClient(OfficialRenderedClient&&) noexcept = default;
    OfficialRenderedClient& operator=(OfficialRenderedClient&&) noexcept = default;
    ~OfficialRenderedClient() = default;

    std::expected<OfficialClientUpdate, OfficialClientError> update(
        ClientNetworkServices host, RenderedNetworkEventQueue& events,
        const RenderedNetworkRequests& requests, float frame_seconds) noexcept;

    // Cleanses every secret through the host, in order: the pending handshake's identity,
    // private key, address cookie and packet key, then the session's three keys.
    void retire(drav_host_api::PacketCrypto& host) && noexcept;

    std::optional<std::uint64_t> quick_play_attempt() const noexcept { return quick_play_; }
    const std::optional<OfficialEstablishedSession>& session() const noexcept { return session_; }
    const std::optional<OfficialRecoveryFailure>& recovery_failure() const noexcept {
        return recovery_failure_;
    }
    const OfficialRecoveryCounters& recovery() const noexcept { return recovery_; }
    const std::optional<PendingOfficialHandshake>& pending_handshake() const noexcept {
        return pending_;
    }
    std::optional<std::string_view> reject_reason() const noexcept { return reject_reason_; }
    std::uint64_t sessions_established() const noexcept { return sessions_established_; }
    drav_protocol::MessageSequence handshake_sequence() const noexcept {
        return handshake_sequence_;
    }
    float hello_timer() const noexcept { return hello_timer_; }
    float silence_seconds() const noexcept { return silence_seconds_; }
    const TrafficLosses& losses() const noexcept { return losses_; }

  private:
    OfficialRenderedClient(const OfficialClientSettings& settings,
                           PendingOfficialHandshake pending) noexcept;

    using Status = std::expected<void, OfficialClientError>;

    bool recovery_running() const noexcept { return recovery_.phase && !recovery_failure_; }
    // False when the datagram was lost; an error only when the transport is gone.
    std::expected<bool, OfficialClientError> send(ClientNetworkServices host,
                                                  std::span<const std::uint8_t> datagram) noexcept;

    Status take_plain(ClientNetworkServices host, RenderedNetworkEventQueue& events,
                      std::span<const std::uint8_t> datagram) noexcept;
    Status establish(ClientNetworkServices host, RenderedNetworkEventQueue& events,
                     const drav_session::X25519PublicKey& server_key,
                     std::span<const std::uint8_t> datagram) noexcept;
    Status take_sealed(ClientNetworkServices host, RenderedNetworkEventQueue& events,
                       std::span<const std::uint8_t> datagram, bool& elimination_taken) noexcept;
    Status rejoin(ClientNetworkServices host) noexcept;
    Status send_hello(ClientNetworkServices host) noexcept;
    Status fail_recovery(ClientNetworkServices host) noexcept;
    Status send_traffic(ClientNetworkServices host, const RenderedNetworkRequests& requests,
                        float frame_seconds, bool elimination_taken,
                        OfficialClientUpdate& result) noexcept;
    Status seal_and_send(ClientNetworkServices host, std::span<const std::uint8_t> plaintext,
                         std::string_view step_text, bool* sent = nullptr) noexcept;
    void end_with_reason(drav_host_api::PacketCrypto& crypto, std::string_view reason) noexcept;

    std::optional<std::uint64_t> quick_play_;
    std::optional<OfficialEstablishedSession> session_;
    std::optional<OfficialRecoveryFailure> recovery_failure_;
    OfficialRecoveryCounters recovery_;
    std::optional<PendingOfficialHandshake> pending_;
    std::optional<std::string_view> reject_reason_;
    std::uint64_t sessions_established_ = 0;
    drav_protocol::MessageSequence handshake_sequence_ = drav_protocol::MessageSequence::first();
    float hello_timer_ = 0.0f;
    float silence_seconds_ = 0.0f;
    ServerPeer server_;
    std::optional<drav_protocol::ShipCatalogueIdentity> ship_catalogue_;
    drav_protocol::RequestedSession player_name_;
    TrafficLosses losses_;
};

}  // namespace drav_client_network::official_client

namespace drav_client_network {
using official_client::OfficialClientSettings;
using official_client::OfficialClientUpdate;
using official_client::OfficialRenderedClient;
using official_client::PendingOfficialHandshake;
}  // namespace drav_client_network
