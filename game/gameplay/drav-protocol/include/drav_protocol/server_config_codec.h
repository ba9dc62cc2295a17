#pragma once
// "server-config": the wire form of ServerConfig.

#include "drav_protocol/cbor.h"
#include "drav_protocol/server_config.h"
#include "drav_protocol/wiped_buffer.h"

#include <cstdint>
#include <span>

namespace drav_protocol::server_config_codec {

// Carries the session token and the handshake nonce: wiped on release.
class EncodedServerConfigPacket : public WipedBuffer<1120> {};

struct ServerConfigPacketCodec {
    // Reads only the framing up to the kind.
    static cbor::Result<bool> has_message_kind(std::span<const std::uint8_t> datagram) noexcept;
    static cbor::Result<ServerConfig> decode(std::span<const std::uint8_t> datagram) noexcept;
    static cbor::Result<EncodedServerConfigPacket> encode(const ServerConfig& config) noexcept;
};

}  // namespace drav_protocol::server_config_codec

namespace drav_protocol {
using server_config_codec::EncodedServerConfigPacket;
using server_config_codec::ServerConfigPacketCodec;
}  // namespace drav_protocol
