#pragma once
// What the game asks of the server in one frame, and the host services a client connection
// works through.

#include "drav_host_api/log.h"
#include "drav_host_api/packet_crypto.h"
#include "drav_host_api/transport.h"
#include "drav_protocol/input_message.h"
#include "drav_protocol/lower_hex.h"
#include "drav_protocol/protocol_text.h"

#include <cstdint>
#include <optional>

namespace drav_client_network {

inline constexpr std::uint8_t kNoMapStatus = 255;
inline constexpr std::uint8_t kReadinessUnchanged = 2;

// The frame's requests. The game writes them each frame; the network's update takes them and
// puts the empty value (the default) back.
struct RenderedNetworkRequests {
    // Used only when the game hosts.
    std::uint64_t acknowledgement_words[2] = {0, 0};
    drav_protocol::InputControlState controls{};
    std::optional<drav_protocol::ProtocolText<32>> preferred_team;
    // 0 "verified", 1 "failed", 2 "declined"; kNoMapStatus for no report.
    std::uint8_t map_status = kNoMapStatus;
    std::uint8_t map_status_reason = 0;  // a MapStatusReason value
    drav_protocol::Sha256Digest map_gameplay_sha256{};
    drav_protocol::Sha256Digest map_artifact_sha256{};
    bool preferred_ship_frame = false;
    std::uint8_t ready = kReadinessUnchanged;  // 0 not ready, 1 ready
};

// The host's datagram transport, packet cryptography and log. The connections take the three
// apart so that a test can pair a real socket with a recording cipher.
struct ClientNetworkServices {
    drav_host_api::DatagramTransport& transport;
    drav_host_api::PacketCrypto& crypto;
    drav_host_api::LogSink& log;
};

// Lobby requests merged from frame to frame until a lobby command carries them.
struct PendingLobbyRequests {
    std::optional<drav_protocol::ProtocolText<32>> preferred_team;
    bool preferred_ship_frame = false;
    std::uint8_t ready = kReadinessUnchanged;

    bool any() const noexcept {
        return preferred_team || preferred_ship_frame || ready != kReadinessUnchanged;
    }
    void merge(const RenderedNetworkRequests& requests) noexcept {
        if (requests.ready != kReadinessUnchanged) ready = requests.ready;
        if (requests.preferred_team) preferred_team = requests.preferred_team;
        if (requests.preferred_ship_frame) preferred_ship_frame = true;
    }
};

}  // namespace drav_client_network
