#pragma once
// Slices of an encoded payload (the lobby state, the strategic state), the encoded form of every
// snapshot message and the refusal of the replicated value constructors.

#include "drav_protocol/wiped_buffer.h"

#include <array>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <span>
#include <string_view>

namespace drav_protocol::snapshot_payload {

enum class SnapshotValueError : std::uint8_t {
    Timeline,
    Chunk,
    Capacity,
    Ordering,
    Rotation,
    Permille,
    BeamPresentationLength,
    MechanicalState,
    OrdnanceState,
    CollisionImpact,
    OwnerMotionCheckpoint,
    Counter,
    ProjectileIdentity,
};

// The fixed message, e.g. "snapshot chunk coordinates are invalid".
std::string_view to_string(SnapshotValueError error) noexcept;
// The kind's name, e.g. "Chunk".
std::string_view debug_name(SnapshotValueError error) noexcept;
std::ostream& operator<<(std::ostream& out, SnapshotValueError error);

inline constexpr std::size_t kPayloadChunkBytes = 768;
inline constexpr std::uint8_t kMaxPayloadChunks = 11;

class SnapshotPayloadChunk {
  public:
    // Epoch and tick 0 to 2^63 - 1 (Timeline); count 1 to 11, index below it, payload 1 to 768
    // bytes and exactly 768 in every chunk but the last (Chunk).
    static std::expected<SnapshotPayloadChunk, SnapshotValueError> try_new(
        std::int64_t epoch, std::int64_t server_tick, std::uint8_t chunk_index,
        std::uint8_t chunk_count, std::span<const std::uint8_t> payload) noexcept;

    std::span<const std::uint8_t> payload() const noexcept { return {bytes_.data(), length_}; }
    std::uint64_t epoch() const noexcept { return epoch_; }
    std::uint64_t server_tick() const noexcept { return server_tick_; }
    std::uint8_t chunk_index() const noexcept { return chunk_index_; }
    std::uint8_t chunk_count() const noexcept { return chunk_count_; }

    friend bool operator==(const SnapshotPayloadChunk&, const SnapshotPayloadChunk&) = default;

  private:
    SnapshotPayloadChunk() = default;

    std::array<std::uint8_t, kPayloadChunkBytes> bytes_{};  // zero past the length
    std::uint16_t length_ = 0;
    std::uint64_t epoch_ = 0;
    std::uint64_t server_tick_ = 0;
    std::uint8_t chunk_index_ = 0;
    std::uint8_t chunk_count_ = 0;
};

// Every snapshot message carries the session token, so its encoding is wiped on release.
class EncodedSnapshotPacket : public WipedBuffer<1200> {};

}  // namespace drav_protocol::snapshot_payload

namespace drav_protocol {
using snapshot_payload::EncodedSnapshotPacket;
using snapshot_payload::SnapshotPayloadChunk;
using snapshot_payload::SnapshotValueError;
}  // namespace drav_protocol
