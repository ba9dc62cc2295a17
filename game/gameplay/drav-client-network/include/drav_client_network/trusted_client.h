#pragma once
// The connection to a LAN server over plain CBOR datagrams: the handshake, the session that an
// accepted server configuration opens, and the messages the client sends in it (heartbeat, map
// status, lobby command, elimination acknowledgement, input). Main thread only.
//
// Nothing a stranger sends ends an update: datagrams that fail a check are dropped, a receive or
// send the host refuses (short of a transport that is gone) counts as one datagram lost. Traffic
// stays under the server's admission rates: acknowledgements leave on progress or with the
// heartbeat, and at most one input per 1/60 s of frame time.

// Heavy includes: holds the LAN session with its receiver, history and configuration by value

#include "drav_client_network/event_queue.h"
#include "drav_client_network/official_session.h"
#include "drav_client_network/requests.h"
#include "drav_client_network/server_peer.h"
#include "drav_client_network/snapshot_receiver.h"
#include "drav_client_network/trusted_client_error.h"
#include "drav_host_api/transport.h"
#include "drav_protocol/cbor.h"
#include "drav_protocol/client_control_codec.h"
#include "drav_protocol/handshake.h"
#include "drav_protocol/handshake_codec.h"
#include "drav_protocol/input_history.h"
#include "drav_protocol/server_config.h"
#include "drav_protocol/ship_catalogue_identity.h"
#include "drav_session/input.h"
#include "drav_session/sequence.h"

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <variant>

namespace drav_client_network::trusted_client {

inline constexpr std::uint8_t kRunning = 255;

struct TrustedClientSession {
    OfficialSnapshotReceiver receiver{};  // the gate: forwards only what it admits
    drav_protocol::InputFrameHistory input_history{};
    drav_protocol::ServerConfig configuration;
    drav_session::InboundSequenceWindow configuration_window{};
    PendingLobbyRequests lobby{};
    float silence = 0.0f;
    float heartbeat_timer = 0.0f;
    float lobby_timer = official_session::kLobbyCommandInterval;
    float input_timer = official_session::kInputSendInterval;
    bool input_pending = false;
    std::optional<official_session::EliminationAcknowledgement> last_acknowledged{};
};

struct TrustedClientUpdate {
    bool map_status_sent = false;
    std::uint64_t input_frame = 0;  // newest input frame sent in this update, 0 when none
};

class TrustedRenderedClient {
  public:
    static std::expected<TrustedRenderedClient, TrustedClientError> try_new(
        drav_host_api::DatagramTransport& host, const drav_host_api::NetworkEndpoint& server,
        const drav_protocol::RequestedSession& player_name,
        const std::optional<drav_protocol::ShipCatalogueIdentity>& ship_catalogue) noexcept;

    // A new nonce; the handshake leaves in this update. Nothing changes when the random draw
    // fails.
    std::expected<void, TrustedClientError> begin_handshake_with_host(
        drav_host_api::DatagramTransport& host) noexcept;

    // One frame: intake, silence, handshake, heartbeat and the four senders.
    std::expected<TrustedClientUpdate, TrustedClientError> update(
        drav_host_api::DatagramTransport& host, RenderedNetworkEventQueue& events,
        const RenderedNetworkRequests& requests, float frame_seconds) noexcept;

    const std::optional<TrustedClientSession>& session() const noexcept { return session_; }
    const drav_protocol::HandshakeNonce& handshake_nonce() const noexcept { return nonce_; }
    std::uint64_t configurations_accepted() const noexcept { return configurations_accepted_; }
    drav_protocol::MessageSequence next_sequence() const noexcept { return next_sequence_; }
    drav_protocol::MessageSequence handshake_sequence() const noexcept {
        return handshake_sequence_;
    }
    float handshake_timer() const noexcept { return handshake_timer_; }
    bool configured() const noexcept { return configured_; }
    const drav_protocol::SessionToken& session_token() const noexcept { return session_token_; }
    std::uint8_t stop_reason() const noexcept { return stop_reason_; }
    bool stopped() const noexcept { return stop_reason_ != kRunning; }
    // The server reset the last session while it was open (a host that leaves says so this
    // way); false again once a new session opens. A session that fell silent leaves it false.
    bool closed_by_server() const noexcept { return closed_by_server_; }
    const TrafficLosses& losses() const noexcept { return losses_; }

    // For tests that start from a counter near its wrap.
    void set_next_sequence_for_test(drav_protocol::MessageSequence next) noexcept {
        next_sequence_ = next;
    }

  private:
    using Status = std::expected<void, TrustedClientError>;

    TrustedRenderedClient(const drav_host_api::NetworkEndpoint& server,
                          const drav_protocol::RequestedSession& player_name,
                          const std::optional<drav_protocol::ShipCatalogueIdentity>& sc,
                          const drav_protocol::HandshakeNonce& nonce) noexcept;

    drav_protocol::MessageSequence take_sequence() noexcept;
    std::expected<bool, TrustedClientError> send(drav_host_api::DatagramTransport& host,
                                                 std::span<const std::uint8_t> datagram) noexcept;
    Status take_configuration(RenderedNetworkEventQueue& events,
                              std::span<const std::uint8_t> datagram) noexcept;
    Status take_reset(drav_host_api::DatagramTransport& host,
                      const drav_protocol::SessionReset& reset) noexcept;
    Status send_handshake(drav_host_api::DatagramTransport& host) noexcept;
    Status send_control(drav_host_api::DatagramTransport& host,
                        const drav_protocol::ClientControlPacket& packet,
                        bool* sent = nullptr) noexcept;
    drav_protocol::ControlHeader header() noexcept;

    Status send_map_status(drav_host_api::DatagramTransport& host,
                           const RenderedNetworkRequests& requests, bool& sent) noexcept;
    Status send_lobby_command(drav_host_api::DatagramTransport& host,
                              const RenderedNetworkRequests& requests) noexcept;
    Status send_elimination_acknowledgement(drav_host_api::DatagramTransport& host,
                                            bool progress) noexcept;
    Status send_input(drav_host_api::DatagramTransport& host,
                      const RenderedNetworkRequests& requests, float frame_seconds,
                      std::uint64_t& frame) noexcept;

    std::optional<TrustedClientSession> session_;
    drav_protocol::HandshakeNonce nonce_;
    std::uint64_t configurations_accepted_ = 0;
    drav_protocol::MessageSequence next_sequence_;
    drav_protocol::MessageSequence handshake_sequence_;
    float handshake_timer_ = 1.0f;
    ServerPeer server_;
    std::optional<drav_protocol::ShipCatalogueIdentity> ship_catalogue_;
    bool configured_ = false;
    drav_protocol::SessionToken session_token_{};
    std::uint8_t stop_reason_ = kRunning;
    bool closed_by_server_ = false;
    drav_protocol::RequestedSession player_name_;
    TrafficLosses losses_;
};

}  // namespace drav_client_network::trusted_client

namespace drav_client_network {
using trusted_client::TrustedClientSession;
using trusted_client::TrustedClientUpdate;
using trusted_client::TrustedRenderedClient;
}  // namespace drav_client_network
