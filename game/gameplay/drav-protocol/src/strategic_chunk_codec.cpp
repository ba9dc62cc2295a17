#include "drav_protocol/strategic_chunk_codec.h"

#include "codec_support.h"
#include "replication_body.h"

namespace drav_protocol::strategic_chunk_codec {

using detail::E;
using replication_body::read_once;

namespace {

constexpr std::string_view kKind = "strategic-snapshot-chunk";
// Unlike the other replication messages, an empty array is MissingField "message kind".
constexpr cbor::FrameRules kRules{.size_bound = replication_body::kMessageBound};

void write_frame(replication_body::Writer& w, const SnapshotPayloadChunk& chunk) noexcept {
    w.begin_map();
    w.pair_unsigned("e", chunk.epoch());
    w.pair_unsigned("t", chunk.server_tick());
    w.pair_unsigned("c", chunk.chunk_index());
    w.pair_unsigned("n", chunk.chunk_count());
    w.pair_bytes("p", chunk.payload());
    w.end();
}

cbor::Result<SnapshotPayloadChunk> decode_frame(cbor::Decoder& d) {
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
                                        return d.byte_string(snapshot_payload::kPayloadChunkBytes);
                                    });
                                return false;
                            }));
    if (!epoch) return std::unexpected(E::missing("frame.e"));
    if (*epoch < 0) return std::unexpected(E::invalid("frame.e"));
    if (!tick) return std::unexpected(E::missing("frame.t"));
    if (*tick < 0) return std::unexpected(E::invalid("frame.t"));
    if (!index) return std::unexpected(E::missing("frame.c"));
    if (*index < 0 || *index > 255) return std::unexpected(E::invalid("frame.c"));
    if (!count) return std::unexpected(E::missing("frame.n"));
    if (*count < 0 || *count > 255) return std::unexpected(E::invalid("frame.n"));
    if (!payload) return std::unexpected(E::missing("frame.p"));
    const auto chunk =
        SnapshotPayloadChunk::try_new(*epoch, *tick, static_cast<std::uint8_t>(*index),
                                      static_cast<std::uint8_t>(*count), *payload);
    if (!chunk) return std::unexpected(E::invalid("frame"));
    return *chunk;
}

}  // namespace

cbor::Result<EncodedSnapshotPacket> StrategicSnapshotChunkPacketCodec::encode(
    const StrategicSnapshotChunkPacket& packet) noexcept {
    return replication_body::encode_message<EncodedSnapshotPacket>(
        kKind, replication_body::header_of(packet),
        [&](replication_body::Writer& w) { write_frame(w, packet.frame); });
}

cbor::Result<SharedFrame<SnapshotPayloadChunk>> StrategicSnapshotChunkPacketCodec::encode_frame(
    const SnapshotPayloadChunk& frame) noexcept {
    return replication_body::encode_shared_frame<SnapshotPayloadChunk>(
        [&](replication_body::Writer& w) { write_frame(w, frame); });
}

cbor::Result<EncodedSnapshotPacket> StrategicSnapshotChunkPacketCodec::encode(
    const SharedFrame<SnapshotPayloadChunk>& frame, const ReplicationHeader& header) noexcept {
    return replication_body::encode_with_shared_frame(kKind, frame, header);
}

cbor::Result<StrategicSnapshotChunkPacket> StrategicSnapshotChunkPacketCodec::decode(
    std::span<const std::uint8_t> datagram) noexcept {
    return replication_body::decode_packet<StrategicSnapshotChunkPacket>(datagram, kKind,
                                                                         decode_frame, kRules);
}

}  // namespace drav_protocol::strategic_chunk_codec
