#pragma once
// Which replication codec a datagram from a server belongs to, from its kind text alone.

#include "drav_protocol/cbor.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace drav_protocol::server_replication_packet {

class ServerReplicationPacketKind {
  public:
    enum Value : std::uint8_t {
        WorldFrame,
        WorldFrameChunk,
        ProjectileFrame,
        ProjectileEvents,
        StrategicSnapshotChunk,
        LobbyStateChunk,
        EliminationEvents,
    };

    constexpr ServerReplicationPacketKind(Value value) noexcept : value_(value) {}
    // At most 1120 bytes; an empty array is Malformed; nothing after the kind is read.
    static cbor::Result<ServerReplicationPacketKind> inspect(
        std::span<const std::uint8_t> datagram) noexcept;
    std::string_view kind_text() const noexcept;
    constexpr Value value() const noexcept { return value_; }

    friend constexpr bool operator==(ServerReplicationPacketKind,
                                     ServerReplicationPacketKind) = default;

  private:
    Value value_;
};

}  // namespace drav_protocol::server_replication_packet

namespace drav_protocol {
using server_replication_packet::ServerReplicationPacketKind;
}  // namespace drav_protocol
