#pragma once
// Turns the X25519 exchange, the packet key and the transcript into the session keys.

#include "drav_host_api/packet_crypto.h"
#include "drav_protocol/lower_hex.h"
#include "drav_session/key_agreement.h"
#include "drav_session/official_packet_error.h"
#include "drav_session/secret_key.h"
#include "drav_session/session_identity.h"

#include <expected>
#include <string_view>

namespace drav_session::key_schedule {

inline constexpr std::string_view kSaltLabel = "drav-official-aead-v1-salt";
inline constexpr std::string_view kKeysLabel = "drav-official-aead-v1-keys";

struct SessionKeys {
    PacketKey client_to_server;  // seals kind 1
    PacketKey server_to_client;  // opens kinds 2 and 3
    PacketKey reconnect;         // the packet key of the next handshake after a reconnect
};

struct KeyScheduleInput {
    const PacketKey& packet_key;
    const X25519PrivateKey& client_private;
    const X25519PublicKey& client_public;
    const X25519PublicKey& server_public;
    const OfficialSessionIdentity& identity;
    const drav_protocol::HandshakeNonce& nonce;
};

// Every intermediate buffer is wiped through cleanse_secret on success and on failure. An
// all-zero shared secret or an over-long transcript is InvalidInput (6); a host failure 0 to 4.
std::expected<SessionKeys, OfficialPacketError> derive_session_keys(
    drav_host_api::PacketCrypto& host, const KeyScheduleInput& input) noexcept;

}  // namespace drav_session::key_schedule

namespace drav_session {
using key_schedule::derive_session_keys;
using key_schedule::KeyScheduleInput;
using key_schedule::SessionKeys;
}  // namespace drav_session
