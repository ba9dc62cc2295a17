#pragma once
// Which codec a datagram from a client belongs to, from its framing and kind text alone.

#include "drav_protocol/cbor.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace drav_protocol::client_control_codec {

class ClientPacketKind {
  public:
    enum Value : std::uint8_t {
        Handshake,
        Input,
        MapStatus,
        Heartbeat,
        LobbyCommand,
        EliminationAck
    };

    constexpr ClientPacketKind(Value value) noexcept : value_(value) {}
    // At most 1200 bytes; an empty array is Malformed; nothing after the kind is read.
    static cbor::Result<ClientPacketKind> inspect(std::span<const std::uint8_t> datagram) noexcept;
    std::string_view kind_text() const noexcept;
    constexpr Value value() const noexcept { return value_; }

    friend constexpr bool operator==(ClientPacketKind, ClientPacketKind) = default;

  private:
    Value value_;
};

}  // namespace drav_protocol::client_control_codec

namespace drav_protocol {
using client_control_codec::ClientPacketKind;
}  // namespace drav_protocol
