#pragma once
// Minimal and maximal values of every protocol message, and their encodings: the samples that
// the oracle checks, the round-trip tests, the fuzz seeds and the benchmark start from.

// Heavy includes: hands its tests a sample record of every message kind

#include "drav_protocol/client_control_codec.h"
#include "drav_protocol/discovery_codec.h"
#include "drav_protocol/handshake_codec.h"
#include "drav_protocol/input_codec.h"
#include "drav_protocol/lobby_chunk_codec.h"
#include "drav_protocol/lobby_codec.h"
#include "drav_protocol/server_config.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_protocol/trusted_handshake_codec.h"

#include <cstdint>
#include <string>
#include <vector>

namespace drav_protocol::samples {

enum class Form : std::uint8_t { Minimal, Maximal };

struct Sample {
    std::string kind;  // the message kind, or "lobby-state" for the bare lobby map
    std::string form;  // "minimal" or "maximal"
    std::vector<std::uint8_t> bytes;
};

SessionToken token() noexcept;
HandshakeNonce nonce() noexcept;
MapOffer full_offer() noexcept;

ServerConfig server_config(Form form) noexcept;
TrustedHandshake trusted_handshake(Form form) noexcept;
DiscoveryQuery discovery_query(Form form) noexcept;
DiscoveryAdvertisement discovery_advertisement(Form form) noexcept;
OfficialHandshake official_handshake(Form form) noexcept;
SessionReset session_reset(Form form) noexcept;
InputFrame input_frame(Form form, std::uint64_t tick) noexcept;
InputPacket input_packet(Form form) noexcept;
LobbyState lobby_state(Form form) noexcept;
LobbySnapshotChunkPacket lobby_chunk(Form form) noexcept;
ClientControlPacket map_status(Form form) noexcept;
ClientControlPacket heartbeat(Form form) noexcept;
ClientControlPacket lobby_command(Form form) noexcept;
ClientControlPacket elimination_ack(Form form) noexcept;
// Only official servers send it, so there is no encoder; the samples write it by hand.
std::vector<std::uint8_t> address_challenge_bytes(Form form);

// Every kind in both forms.
std::vector<Sample> all_samples();

}  // namespace drav_protocol::samples
