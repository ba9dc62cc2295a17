#pragma once
// "lobby-state-chunk": one slice of the encoded lobby state.

#include "drav_protocol/cbor.h"
#include "drav_protocol/lower_hex.h"
#include "drav_protocol/message_sequence.h"
#include "drav_protocol/snapshot_payload.h"

#include <span>

namespace drav_protocol::lobby_chunk_codec {

struct LobbySnapshotChunkPacket {
    SnapshotPayloadChunk chunk;
    SessionToken session_token;
    MessageSequence sequence;

    friend bool operator==(const LobbySnapshotChunkPacket&,
                           const LobbySnapshotChunkPacket&) = default;
};

struct LobbySnapshotChunkPacketCodec {
    // Capacity above 1120 bytes (a valid chunk takes at most 882).
    static cbor::Result<EncodedSnapshotPacket> encode(
        const LobbySnapshotChunkPacket& packet) noexcept;
    static cbor::Result<LobbySnapshotChunkPacket> decode(
        std::span<const std::uint8_t> datagram) noexcept;
};

}  // namespace drav_protocol::lobby_chunk_codec

namespace drav_protocol {
using lobby_chunk_codec::LobbySnapshotChunkPacket;
using lobby_chunk_codec::LobbySnapshotChunkPacketCodec;
}  // namespace drav_protocol
