#pragma once
// The strategic state as one CBOR map of at most 8192 bytes: scalars under their own keys,
// per-socket attributes as column lanes, ships as small maps and deployables as fixed-order
// arrays. The document travels in 768-byte slices.

#include "drav_protocol/cbor.h"
#include "drav_protocol/snapshot_payload.h"
#include "drav_protocol/strategic_state.h"
#include "drav_protocol/wiped_buffer.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace drav_protocol::strategic_codec {

class EncodedStrategicState : public WipedBuffer<8192> {
  public:
    // ⌈length / 768⌉: 1 to 11 for a document of 1 to 8192 bytes.
    std::uint8_t chunk_count() const noexcept;
    // Slice `index` with the publication's epoch (the match generation) and tick: Chunk for
    // an index past the last slice, Timeline for a negative epoch or tick.
    std::expected<SnapshotPayloadChunk, SnapshotValueError> chunk(
        std::int64_t epoch, std::int64_t tick, std::uint8_t index) const noexcept;
};

struct StrategicStateCodec {
    // Capacity when the document would exceed 8192 bytes; nothing is cut or left out.
    static cbor::Result<EncodedStrategicState> encode(const StrategicState& state) noexcept;
    static cbor::Result<StrategicState> decode(std::span<const std::uint8_t> bytes) noexcept;
};

}  // namespace drav_protocol::strategic_codec

namespace drav_protocol::strategic_decode {

// The decoder's ship slots, filled in the order the ship maps arrive.
struct DecodedShips {
    std::array<std::optional<StrategicShip>, strategic::kMaxShips> slots{};
    std::size_t count = 0;

    // Slots 0 to count − 1 as the ship table, or InvalidField "s" when one is empty.
    cbor::Result<std::span<const StrategicShip>> dense(
        std::array<StrategicShip, strategic::kMaxShips>& out) const noexcept;
};

}  // namespace drav_protocol::strategic_decode

namespace drav_protocol {
using strategic_codec::EncodedStrategicState;
using strategic_codec::StrategicStateCodec;
}  // namespace drav_protocol
