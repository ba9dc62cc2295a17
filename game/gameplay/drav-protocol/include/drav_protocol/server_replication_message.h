#pragma once
// A server's replication message, decoded: one of the seven replication packets, chosen by the
// message's kind text. A client decodes each message it receives once, here, and hands the
// decoded value on; the alternatives keep the order of `ServerReplicationPacketKind`.

// Heavy includes: gives callers the complete message variant of all seven packet records

#include "drav_protocol/cbor.h"
#include "drav_protocol/elimination_codec.h"
#include "drav_protocol/lobby_chunk_codec.h"
#include "drav_protocol/projectile_event_codec.h"
#include "drav_protocol/projectile_snapshot_codec.h"
#include "drav_protocol/server_replication_message_fwd.h"
#include "drav_protocol/server_replication_packet.h"
#include "drav_protocol/strategic_chunk_codec.h"
#include "drav_protocol/world_snapshot_codec.h"

#include <span>

namespace drav_protocol::server_replication_message {

// The kind of the decoded message: the index of its alternative.
ServerReplicationPacketKind kind_of(const ServerReplicationMessage& message) noexcept;

// `ServerReplicationPacketKind::inspect`, then that kind's codec; the first error of the two.
cbor::Result<ServerReplicationMessage> decode_server_replication(
    std::span<const std::uint8_t> datagram) noexcept;

}  // namespace drav_protocol::server_replication_message

namespace drav_protocol {
using server_replication_message::decode_server_replication;
using server_replication_message::kind_of;
}  // namespace drav_protocol
