/*
 * Encodes and decodes world frames and world frame chunks, two packet kinds that carry a tick and
 * a list of ships; a chunk adds an epoch, an index and a count. The functions here handle only the
 * body map, while replication_body deals with the packet around it and the ship codec with each
 * ship. A body can be encoded together with its packet, or once as a shared frame that is later
 * joined to a header. Decoding gathers the keys in any order, checks ranges, and lets the frame
 * type's try_new decide last.
 */
#include "drav_protocol/world_snapshot_codec.h"

#include "codec_support.h"
#include "replication_body.h"
#include "world_snapshot_ship_codec.h"

namespace drav_protocol::world_snapshot_codec {

using detail::check_range;
using detail::E;
using detail::read_once;
using replication_body::read_items;
using world_snapshot_ship_codec::decode_ship;

namespace {

// Encoder and decoder use the same constant, so the two sides cannot disagree on the kind.
constexpr std::string_view kWorldFrameKind = "world-frame";
constexpr std::string_view kChunkKind = "world-frame-chunk";

// "s" is written even for an empty list, because the decoders refuse a body without it. No count
// is given up front; end() closes the array, so it must stay paired with begin_array().
void encode_ships(replication_body::Writer& w, std::span<const ReplicatedShip> ships) noexcept {
    w.text("s");
    w.begin_array();
    for (const auto& ship : ships)
        world_snapshot_ship_codec::encode_ship(w, ship);
    w.end();
}

// The "s" array of at most N ship maps; one more is Capacity.
template <std::size_t N>
using DecodedShips = replication_body::Items<ReplicatedShip, N>;

// Serves as template argument to both encoding paths, so a whole packet and a shared frame get
// their body from the same code.
void write_world_frame(replication_body::Writer& w, const WorldFrame& frame) noexcept {
    w.begin_map();
    w.pair_unsigned("t", frame.server_tick());
    encode_ships(w, frame.ships());
    w.end();
}

void write_chunk(replication_body::Writer& w, const WorldFrameChunk& chunk) noexcept {
    w.begin_map();
    w.pair_unsigned("e", chunk.arena_epoch());
    w.pair_unsigned("t", chunk.server_tick());
    w.pair_unsigned("c", chunk.chunk_index());
    w.pair_unsigned("n", chunk.chunk_count());
    encode_ships(w, chunk.ships());
    w.end();
}

cbor::Result<WorldFrame> decode_world_frame(cbor::Decoder& d) {
    std::optional<std::int64_t> tick;
    // Records that "s" was present. The ship list alone cannot tell, since it is empty both when
    // the key is missing and when the array has no ships.
    std::optional<bool> ships_seen;
    DecodedShips<snapshot::kWorldFrameShips> ships;
    DRAV_TRY(cbor::read_map(
        d, replication_body::kKeyBound, [&](std::string_view key) -> cbor::Result<bool> {
            if (key == "t") return read_once(tick, "frame.t", [&] { return d.integer(); });
            if (key == "s")
                return read_once(ships_seen, "frame.s",
                                 [&] { return read_items(d, ships, decode_ship); });
            return false;
        }));
    if (!ships_seen) return std::unexpected(E::missing("frame.s"));
    // The value is already a signed 64-bit integer, so this upper bound excludes nothing and only
    // negative ticks fall out. The check has to precede the dereference of tick below.
    DRAV_TRY(check_range(tick, 0, INT64_MAX, "frame.t"));
    const auto frame = WorldFrame::try_new(*tick, ships.view());
    if (!frame) return std::unexpected(E::invalid("frame"));
    return *frame;
}

// Works like decode_world_frame, but with the chunk's own, separate ship bound.
cbor::Result<WorldFrameChunk> decode_chunk(cbor::Decoder& d) {
    std::optional<std::int64_t> epoch, tick, index, count;
    std::optional<bool> ships_seen;
    DecodedShips<snapshot::kChunkShips> ships;
    DRAV_TRY(cbor::read_map(
        d, replication_body::kKeyBound, [&](std::string_view key) -> cbor::Result<bool> {
            if (key == "e") return read_once(epoch, "frame.e", [&] { return d.integer(); });
            if (key == "t") return read_once(tick, "frame.t", [&] { return d.integer(); });
            if (key == "c") return read_once(index, "frame.c", [&] { return d.integer(); });
            if (key == "n") return read_once(count, "frame.n", [&] { return d.integer(); });
            if (key == "s")
                return read_once(ships_seen, "frame.s",
                                 [&] { return read_items(d, ships, decode_ship); });
            return false;
        }));
    if (!ships_seen) return std::unexpected(E::missing("frame.s"));
    DRAV_TRY(check_range(epoch, 0, INT64_MAX, "frame.e"));
    DRAV_TRY(check_range(tick, 0, INT64_MAX, "frame.t"));
    // Index and count are narrowed to eight bits below; without these bounds 256 would turn into
    // 0. How the two relate to each other is not looked at here but left to try_new.
    DRAV_TRY(check_range(index, 0, 255, "frame.c"));
    DRAV_TRY(check_range(count, 0, 255, "frame.n"));
    const auto chunk = WorldFrameChunk::try_new(*epoch, *tick, static_cast<std::uint8_t>(*index),
                                                static_cast<std::uint8_t>(*count), ships.view());
    if (!chunk) return std::unexpected(E::invalid("frame"));
    return *chunk;
}

}  // namespace

// Encodes body and header in one go, for a packet that is sent once.
cbor::Result<EncodedSnapshotPacket> WorldFramePacketCodec::encode(
    const WorldFramePacket& packet) noexcept {
    return replication_body::encode_packet<write_world_frame>(kWorldFrameKind, packet);
}

// Encodes the body alone. The result goes to the encode overload that takes a header, so one frame
// can be paired with several headers without encoding its ships again.
cbor::Result<SharedFrame<WorldFrame>> WorldFramePacketCodec::encode_frame(
    const WorldFrame& frame) noexcept {
    return replication_body::encode_shared_frame<write_world_frame>(frame);
}

cbor::Result<EncodedSnapshotPacket> WorldFramePacketCodec::encode(
    const SharedFrame<WorldFrame>& frame, const ReplicationHeader& header) noexcept {
    return replication_body::encode_with_shared_frame(kWorldFrameKind, frame, header);
}

// Hands decode_world_frame to the shared packet decoder, which needs the kind to match the one
// used for encoding.
cbor::Result<WorldFramePacket> WorldFramePacketCodec::decode(
    std::span<const std::uint8_t> datagram) noexcept {
    return replication_body::decode_packet<WorldFramePacket>(datagram, kWorldFrameKind,
                                                             decode_world_frame);
}

cbor::Result<EncodedSnapshotPacket> WorldFrameChunkPacketCodec::encode(
    const WorldFrameChunkPacket& packet) noexcept {
    return replication_body::encode_packet<write_chunk>(kChunkKind, packet);
}

cbor::Result<SharedFrame<WorldFrameChunk>> WorldFrameChunkPacketCodec::encode_frame(
    const WorldFrameChunk& frame) noexcept {
    return replication_body::encode_shared_frame<write_chunk>(frame);
}

// Takes a body made by encode_frame above; the frame type keeps a world frame from being sent
// under the chunk kind.
cbor::Result<EncodedSnapshotPacket> WorldFrameChunkPacketCodec::encode(
    const SharedFrame<WorldFrameChunk>& frame, const ReplicationHeader& header) noexcept {
    return replication_body::encode_with_shared_frame(kChunkKind, frame, header);
}

cbor::Result<WorldFrameChunkPacket> WorldFrameChunkPacketCodec::decode(
    std::span<const std::uint8_t> datagram) noexcept {
    return replication_body::decode_packet<WorldFrameChunkPacket>(datagram, kChunkKind,
                                                                  decode_chunk);
}

}  // namespace drav_protocol::world_snapshot_codec
