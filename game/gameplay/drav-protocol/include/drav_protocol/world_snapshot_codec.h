#pragma once
// "world-frame" (every ship of a tick in one message) and "world-frame-chunk" (at most seven
// ships, when the whole frame does not fit 1120 bytes).

#include "drav_protocol/cbor.h"
#include "drav_protocol/lower_hex.h"
#include "drav_protocol/message_sequence.h"
#include "drav_protocol/shared_frame.h"
#include "drav_protocol/snapshot.h"
#include "drav_protocol/snapshot_payload.h"

#include <cstdint>
#include <span>

namespace drav_protocol::world_snapshot_codec {

struct WorldFramePacket {
    WorldFrame frame;
    MessageSequence sequence;
    std::uint32_t ack = 0;
    std::uint32_t ack_bits = 0;
    SessionToken session_token;

    friend bool operator==(const WorldFramePacket&, const WorldFramePacket&) = default;
};

struct WorldFrameChunkPacket {
    WorldFrameChunk frame;
    MessageSequence sequence;
    std::uint32_t ack = 0;
    std::uint32_t ack_bits = 0;
    SessionToken session_token;

    friend bool operator==(const WorldFrameChunkPacket&, const WorldFrameChunkPacket&) = default;
};

struct WorldFramePacketCodec {
    // Capacity when the finished message exceeds 1120 bytes; the server then sends chunks.
    static cbor::Result<EncodedSnapshotPacket> encode(const WorldFramePacket& packet) noexcept;
    // The frame map alone, once for every session; then each session's copy. The two steps
    // give the same bytes as encoding the whole packet.
    static cbor::Result<SharedFrame<WorldFrame>> encode_frame(const WorldFrame& frame) noexcept;
    static cbor::Result<EncodedSnapshotPacket> encode(const SharedFrame<WorldFrame>& frame,
                                                      const ReplicationHeader& header) noexcept;
    static cbor::Result<WorldFramePacket> decode(std::span<const std::uint8_t> datagram) noexcept;
};

struct WorldFrameChunkPacketCodec {
    // Capacity when seven busy ships exceed 1120 bytes; a chunk is never re-split.
    static cbor::Result<EncodedSnapshotPacket> encode(const WorldFrameChunkPacket& packet) noexcept;
    static cbor::Result<SharedFrame<WorldFrameChunk>> encode_frame(
        const WorldFrameChunk& frame) noexcept;
    static cbor::Result<EncodedSnapshotPacket> encode(const SharedFrame<WorldFrameChunk>& frame,
                                                      const ReplicationHeader& header) noexcept;
    static cbor::Result<WorldFrameChunkPacket> decode(
        std::span<const std::uint8_t> datagram) noexcept;
};

}  // namespace drav_protocol::world_snapshot_codec

namespace drav_protocol {
using world_snapshot_codec::WorldFrameChunkPacket;
using world_snapshot_codec::WorldFrameChunkPacketCodec;
using world_snapshot_codec::WorldFramePacket;
using world_snapshot_codec::WorldFramePacketCodec;
}  // namespace drav_protocol
