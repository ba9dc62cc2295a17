/*
 * Encodes and decodes the packet that carries one slice of the strategic snapshot. The frame part
 * is a small map with epoch, tick, index, count and payload bytes; its reader collects the keys,
 * checks them and hands them to SnapshotPayloadChunk::try_new. The codec methods add no wire logic
 * of their own: they bind this message's kind, frame writer, frame reader and rules to the shared
 * replication_body functions. A frame can also be encoded once and then combined with different
 * headers.
 */
#include "drav_protocol/strategic_chunk_codec.h"

#include "codec_support.h"
#include "payload_chunk_frame.h"
#include "replication_body.h"

namespace drav_protocol {

using detail::check_range;
using detail::E;
using detail::read_once;

namespace payload_chunk_frame {

// Keys are gathered into optionals first and judged only after the whole map is read, so the
// checks do not depend on the order of keys on the wire.
cbor::Result<SnapshotPayloadChunk> decode(cbor::Decoder& d) noexcept {
    std::optional<std::int64_t> epoch, tick, index, count;
    std::optional<std::span<const std::uint8_t>> payload;
    DRAV_TRY(cbor::read_map(d, replication_body::kKeyBound,
                            [&](std::string_view key) -> cbor::Result<bool> {
                                if (key == "e")
                                    return read_once(epoch, "frame.e", [&] { return d.integer(); });
                                if (key == "t")
                                    return read_once(tick, "frame.t", [&] { return d.integer(); });
                                if (key == "c")
                                    return read_once(index, "frame.c", [&] { return d.integer(); });
                                if (key == "n")
                                    return read_once(count, "frame.n", [&] { return d.integer(); });
                                if (key == "p")
                                    return read_once(payload, "frame.p", [&] {
                                        // The limit is the most one slice can hold, so a longer
                                        // byte string is stopped at the read.
                                        return d.byte_string(snapshot_payload::kPayloadChunkBytes);
                                    });
                                // False tells read_map that this reader does not know the key.
                                return false;
                            }));
    // These checks receive the optionals themselves; the dereferences further down rely on an
    // absent key having returned here.
    DRAV_TRY(check_range(epoch, 0, INT64_MAX, "frame.e"));
    DRAV_TRY(check_range(tick, 0, INT64_MAX, "frame.t"));
    // The range matches the uint8_t casts below: without it 256 would wrap to index 0.
    DRAV_TRY(check_range(index, 0, 255, "frame.c"));
    DRAV_TRY(check_range(count, 0, 255, "frame.n"));
    if (!payload) return std::unexpected(E::missing("frame.p"));
    const auto chunk =
        SnapshotPayloadChunk::try_new(*epoch, *tick, static_cast<std::uint8_t>(*index),
                                      static_cast<std::uint8_t>(*count), *payload);
    // Whatever rule try_new found broken, the caller sees one error, invalid "frame".
    if (!chunk) return std::unexpected(E::invalid("frame"));
    return *chunk;
}

}  // namespace payload_chunk_frame

namespace strategic_chunk_codec {

namespace {

constexpr std::string_view kKind = "strategic-snapshot-chunk";
// Unlike the other replication messages, an empty array is MissingField "message kind".
constexpr cbor::FrameRules kRules{.size_bound = replication_body::kMessageBound};

// Gives the shared writer the plain function signature that the encode templates below take as an
// argument.
void write_frame(replication_body::Writer& w, const SnapshotPayloadChunk& chunk) noexcept {
    payload_chunk_frame::write(w, chunk);
}

}  // namespace

cbor::Result<EncodedSnapshotPacket> StrategicSnapshotChunkPacketCodec::encode(
    const StrategicSnapshotChunkPacket& packet) noexcept {
    return replication_body::encode_packet<write_frame>(kKind, packet);
}

// Encodes the frame alone, without a header, for the overload below to join with a header later.
cbor::Result<SharedFrame<SnapshotPayloadChunk>> StrategicSnapshotChunkPacketCodec::encode_frame(
    const SnapshotPayloadChunk& frame) noexcept {
    return replication_body::encode_shared_frame<write_frame>(frame);
}

cbor::Result<EncodedSnapshotPacket> StrategicSnapshotChunkPacketCodec::encode(
    const SharedFrame<SnapshotPayloadChunk>& frame, const ReplicationHeader& header) noexcept {
    return replication_body::encode_with_shared_frame(kKind, frame, header);
}

// kRules applies to decoding only, and kKind is the same constant that both packet encoders write.
cbor::Result<StrategicSnapshotChunkPacket> StrategicSnapshotChunkPacketCodec::decode(
    std::span<const std::uint8_t> datagram) noexcept {
    return replication_body::decode_packet<StrategicSnapshotChunkPacket>(
        datagram, kKind, payload_chunk_frame::decode, kRules);
}

}  // namespace strategic_chunk_codec

}  // namespace drav_protocol
