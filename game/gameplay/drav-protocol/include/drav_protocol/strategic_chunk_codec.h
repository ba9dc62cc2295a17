#pragma once
// "strategic-snapshot-chunk": one 768-byte slice of the encoded strategic state.

#include "drav_protocol/cbor.h"
#include "drav_protocol/lower_hex.h"
#include "drav_protocol/message_sequence.h"
#include "drav_protocol/shared_frame.h"
#include "drav_protocol/snapshot_payload.h"

#include <cstdint>
#include <span>

namespace drav_protocol::strategic_chunk_codec {

struct StrategicSnapshotChunkPacket {
    SnapshotPayloadChunk frame;  // epoch: the match generation
    MessageSequence sequence;
    std::uint32_t ack = 0;
    std::uint32_t ack_bits = 0;
    SessionToken session_token;

    friend bool operator==(const StrategicSnapshotChunkPacket&,
                           const StrategicSnapshotChunkPacket&) = default;
};

struct StrategicSnapshotChunkPacketCodec {
    // A valid chunk always fits: at most 912 bytes with a full slice and the largest numbers.
    static cbor::Result<EncodedSnapshotPacket> encode(
        const StrategicSnapshotChunkPacket& packet) noexcept;
    // The frame map once for every session, then each session's copy: the same bytes.
    static cbor::Result<SharedFrame<SnapshotPayloadChunk>> encode_frame(
        const SnapshotPayloadChunk& frame) noexcept;
    static cbor::Result<EncodedSnapshotPacket> encode(
        const SharedFrame<SnapshotPayloadChunk>& frame, const ReplicationHeader& header) noexcept;
    static cbor::Result<StrategicSnapshotChunkPacket> decode(
        std::span<const std::uint8_t> datagram) noexcept;
};

}  // namespace drav_protocol::strategic_chunk_codec

namespace drav_protocol {
using strategic_chunk_codec::StrategicSnapshotChunkPacket;
using strategic_chunk_codec::StrategicSnapshotChunkPacketCodec;
}  // namespace drav_protocol
