#pragma once
// The official session that a server's establishing packet (an envelope of kind 3 carrying the
// server's X25519 key and the sealed "server-config") sets up: the key schedule, the opening
// of the packet, the checks of the configuration against the handshake attempt, and the
// session record. A failure hands the attempt back so the handshake stays pending; only a
// ship catalogue mismatch is final, and that is the caller's to act on.

// Heavy includes: the established session holds its receiver, keys, windows and configuration by
// value

#include "drav_client_network/official_handshake.h"
#include "drav_client_network/requests.h"
#include "drav_client_network/snapshot_receiver.h"
#include "drav_core/bits.h"
#include "drav_protocol/cbor.h"
#include "drav_protocol/input_history.h"
#include "drav_protocol/server_config.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_session/input.h"
#include "drav_session/key_schedule.h"
#include "drav_session/official_packet.h"
#include "drav_session/secret_key.h"
#include "drav_session/sequence.h"

#include <bit>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>

namespace drav_client_network::official_session {

// Failure kinds of establishment besides the key schedule's own (its envelope error numbers,
// 0 to 6): the configuration does not decode, names another handshake, another ship catalogue,
// or the envelope does not open.
inline constexpr std::uint64_t kUndecodableConfiguration = 8;
inline constexpr std::uint64_t kNonceMismatch = 11;
inline constexpr std::uint64_t kShipCatalogueMismatch = 12;
inline constexpr std::uint64_t kEnvelopeRefused = 16;

class ClientEstablishmentFailure {
  public:
    ClientEstablishmentFailure(std::uint64_t kind, OfficialClientHandshakeAttempt attempt,
                               std::optional<drav_protocol::ProtocolCodecError> codec = {});

    std::uint64_t kind() const noexcept { return kind_; }
    // The decoder's refusal, for kUndecodableConfiguration.
    const std::optional<drav_protocol::ProtocolCodecError>& codec() const noexcept {
        return codec_;
    }
    // Moves the attempt out and frees the box.
    OfficialClientHandshakeAttempt into_attempt() && noexcept;

  private:
    std::uint64_t kind_;
    std::optional<drav_protocol::ProtocolCodecError> codec_;
    std::unique_ptr<OfficialClientHandshakeAttempt> attempt_;  // boxed: failures are rare
};

// The lobby timer starts full, so a lobby request may leave with the first traffic.
inline constexpr float kLobbyCommandInterval = 0.5f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLobbyCommandInterval) == 0x3F000000);

// At most one "input" per 1/60 s of frame time; frames sampled meanwhile ride in the next one,
// which carries the newest four.
inline constexpr float kInputSendInterval = 1.0f / 60.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kInputSendInterval) == 0x3C888889);

// The elimination position last acknowledged to the server.
struct EliminationAcknowledgement {
    std::uint64_t epoch = 0;
    std::uint64_t cursor = 0;
    friend bool operator==(const EliminationAcknowledgement&,
                           const EliminationAcknowledgement&) = default;
};

struct OfficialEstablishedSession {
    OfficialSnapshotReceiver receiver{};  // the gate: forwards only what it admits
    drav_protocol::InputFrameHistory input_history{};
    drav_session::SessionKeys keys;  // sealing, opening, and the next handshake's packet key
    drav_session::X25519PublicKey server_key;  // binds later kind-3 packets
    drav_session::PacketReplayWindow packet_window;
    drav_session::InboundSequenceWindow replication_window;
    std::uint64_t outbound_sequence = 1;
    drav_protocol::ServerConfig config;
    std::uint32_t inbound_floor = 0;
    // Hands out the control sequences of every message the client sends in the session.
    drav_session::ClientInputComposer composer;
    PendingLobbyRequests lobby{};
    float silence_timer = 0.0f;
    float heartbeat_timer = 0.0f;
    float lobby_timer = kLobbyCommandInterval;
    bool first_heartbeat_logged = false;
    // Input pacing: time since the last input left, and whether a sampled frame waits.
    float input_timer = kInputSendInterval;
    bool input_pending = false;
    std::optional<EliminationAcknowledgement> last_acknowledged{};
};

struct OfficialEstablishment {
    OfficialEstablishedSession session;
    // The configuration as this client encodes it, for the configuration event.
    drav_protocol::EncodedServerConfigPacket encoded_config;
};

struct EstablishmentInput {
    const drav_session::PacketKey& packet_key;        // the pending handshake's
    const drav_session::X25519PublicKey& server_key;  // from the packet's header
    std::span<const std::uint8_t> datagram;           // 81 to 1200 bytes, header of kind 3
    drav_protocol::MessageSequence handshake_sequence;
};

// On success the attempt's secrets are cleansed; the packet key is the caller's to drop. Every
// intermediate secret is cleansed on every path.
std::expected<OfficialEstablishment, ClientEstablishmentFailure> establish_official_session(
    drav_host_api::PacketCrypto& host, OfficialClientHandshakeAttempt attempt,
    const EstablishmentInput& input) noexcept;

}  // namespace drav_client_network::official_session

namespace drav_client_network {
using official_session::ClientEstablishmentFailure;
using official_session::establish_official_session;
using official_session::OfficialEstablishedSession;
using official_session::OfficialEstablishment;
}  // namespace drav_client_network
