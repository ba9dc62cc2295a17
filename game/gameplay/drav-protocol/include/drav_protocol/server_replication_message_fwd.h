#pragma once
// The decoded replication message's type with its seven packet records only declared, for the
// headers that hand a decoded message on by reference; whoever looks inside one includes
// server_replication_message.h.

#include <variant>

namespace drav_protocol::world_snapshot_codec {
struct WorldFramePacket;
struct WorldFrameChunkPacket;
}  // namespace drav_protocol::world_snapshot_codec
namespace drav_protocol::projectile_snapshot_codec {
struct ProjectileFramePacket;
}
namespace drav_protocol::projectile_event_codec {
struct ProjectileEventsPacket;
}
namespace drav_protocol::strategic_chunk_codec {
struct StrategicSnapshotChunkPacket;
}
namespace drav_protocol::lobby_chunk_codec {
struct LobbySnapshotChunkPacket;
}
namespace drav_protocol::elimination_codec {
struct EliminationEventsPacket;
}

namespace drav_protocol::server_replication_message {

// The alternatives keep the order of `ServerReplicationPacketKind`.
using ServerReplicationMessage = std::variant<
    world_snapshot_codec::WorldFramePacket, world_snapshot_codec::WorldFrameChunkPacket,
    projectile_snapshot_codec::ProjectileFramePacket,
    projectile_event_codec::ProjectileEventsPacket,
    strategic_chunk_codec::StrategicSnapshotChunkPacket,
    lobby_chunk_codec::LobbySnapshotChunkPacket, elimination_codec::EliminationEventsPacket>;

}  // namespace drav_protocol::server_replication_message

namespace drav_protocol {
using server_replication_message::ServerReplicationMessage;
}  // namespace drav_protocol
