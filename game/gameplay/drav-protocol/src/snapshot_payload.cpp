/*
 * Gives snapshot errors their texts and builds the checked slices that carry a longer byte
 * payload. SnapshotPayloadChunk::try_new tests the times and the chunk coordinates first, then
 * copies the bytes into the chunk's own array, so the result does not depend on the caller's
 * buffer. to_string() yields a sentence for a reader, while debug_name() yields the enumerator's
 * name and feeds the stream operator.
 */
#include "drav_protocol/snapshot_payload.h"

#include <ostream>

namespace drav_protocol::snapshot_payload {

// The returned view points at a string literal, so it stays valid for the whole run. The switch
// has no default, which lets a compiler warn when a new enumerator has no text.
std::string_view to_string(SnapshotValueError error) noexcept {
    switch (error) {
        case SnapshotValueError::Timeline:
            return "snapshot timeline is outside the protocol-18 signed range";
        case SnapshotValueError::Chunk:
            return "snapshot chunk coordinates are invalid";
        case SnapshotValueError::Capacity:
            return "snapshot exceeds its fixed entity capacity";
        case SnapshotValueError::Ordering:
            return "snapshot identities are not strictly ordered";
        case SnapshotValueError::Rotation:
            return "ship rotation is outside its quantized range";
        case SnapshotValueError::Permille:
            return "snapshot permille value is outside 0..=1000";
        case SnapshotValueError::BeamPresentationLength:
            return "Beam presentation length is outside the bounded 300 metre range";
        case SnapshotValueError::MechanicalState:
            return "ship mechanical state is outside signed 32-bit range";
        case SnapshotValueError::OrdnanceState:
            return "ship ordnance state is outside signed 64-bit range";
        case SnapshotValueError::CollisionImpact:
            return "ship collision impact is outside the compact sequenced wire range";
        case SnapshotValueError::OwnerMotionCheckpoint:
            return "owner acknowledgement and historical motion checkpoint are incomplete";
        case SnapshotValueError::Counter:
            return "snapshot counter is outside signed 32-bit range";
        case SnapshotValueError::ProjectileIdentity:
            return "projectile identity is outside the fixed pool namespace for its kind";
    }
    // Covers numbers outside the enumerators; they read the same as Chunk.
    return "snapshot chunk coordinates are invalid";
}

// Follows to_string() case by case, so a new enumerator has to be added to both functions.
std::string_view debug_name(SnapshotValueError error) noexcept {
    switch (error) {
        case SnapshotValueError::Timeline:
            return "Timeline";
        case SnapshotValueError::Chunk:
            return "Chunk";
        case SnapshotValueError::Capacity:
            return "Capacity";
        case SnapshotValueError::Ordering:
            return "Ordering";
        case SnapshotValueError::Rotation:
            return "Rotation";
        case SnapshotValueError::Permille:
            return "Permille";
        case SnapshotValueError::BeamPresentationLength:
            return "BeamPresentationLength";
        case SnapshotValueError::MechanicalState:
            return "MechanicalState";
        case SnapshotValueError::OrdnanceState:
            return "OrdnanceState";
        case SnapshotValueError::CollisionImpact:
            return "CollisionImpact";
        case SnapshotValueError::OwnerMotionCheckpoint:
            return "OwnerMotionCheckpoint";
        case SnapshotValueError::Counter:
            return "Counter";
        case SnapshotValueError::ProjectileIdentity:
            return "ProjectileIdentity";
    }
    return "Chunk";
}

std::ostream& operator<<(std::ostream& out, SnapshotValueError error) {
    // Streams the short name, not the to_string() sentence.
    return out << debug_name(error);
}

// Wrong times give Timeline, and every fault of index, count or size gives Chunk. Of three slices,
// 0 and 1 must be exactly kPayloadChunkBytes long, while slice 2 may hold from 1 to
// kPayloadChunkBytes bytes.
std::expected<SnapshotPayloadChunk, SnapshotValueError> SnapshotPayloadChunk::try_new(
    std::int64_t epoch, std::int64_t server_tick, std::uint8_t chunk_index,
    std::uint8_t chunk_count, std::span<const std::uint8_t> payload) noexcept {
    if (epoch < 0 || server_tick < 0) return std::unexpected(SnapshotValueError::Timeline);
    // An empty slice is refused even when it is the only one. The size limit also bounds the copy
    // loop below, which writes into a fixed array.
    if (chunk_count < 1 || chunk_count > kMaxPayloadChunks || chunk_index >= chunk_count ||
        payload.empty() || payload.size() > kPayloadChunkBytes)
        return std::unexpected(SnapshotValueError::Chunk);
    // Only the last slice may be short, so the slices join back at fixed offsets.
    if (chunk_index + 1 < chunk_count && payload.size() != kPayloadChunkBytes)
        return std::unexpected(SnapshotValueError::Chunk);
    SnapshotPayloadChunk chunk;
    for (std::size_t i = 0; i < payload.size(); ++i)
        chunk.bytes_[i] = payload[i];
    // length_ records how much of bytes_ is payload; the entries after it were not written here.
    chunk.length_ = static_cast<std::uint16_t>(payload.size());
    chunk.epoch_ = static_cast<std::uint64_t>(epoch);
    chunk.server_tick_ = static_cast<std::uint64_t>(server_tick);
    chunk.chunk_index_ = chunk_index;
    chunk.chunk_count_ = chunk_count;
    return chunk;
}

}  // namespace drav_protocol::snapshot_payload
