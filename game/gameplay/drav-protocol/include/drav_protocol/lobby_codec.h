#pragma once
// The lobby state as one CBOR map of at most 8192 bytes, cut into 768-byte slices.

#include "drav_protocol/cbor.h"
#include "drav_protocol/lobby.h"
#include "drav_protocol/snapshot_payload.h"
#include "drav_protocol/wiped_buffer.h"

#include <cstdint>
#include <expected>
#include <span>

namespace drav_protocol::lobby_codec {

class EncodedLobbyState : public WipedBuffer<8192> {
  public:
    // ⌈length / 768⌉, at most 11.
    std::size_t chunk_count() const noexcept;
    std::expected<SnapshotPayloadChunk, SnapshotValueError> chunk(std::int64_t arena_epoch,
                                                                  std::int64_t tick,
                                                                  std::size_t index) const noexcept;
};

struct LobbyStateCodec {
    static cbor::Result<EncodedLobbyState> encode(const LobbyState& state) noexcept;
    static cbor::Result<LobbyState> decode(std::span<const std::uint8_t> bytes) noexcept;
};

}  // namespace drav_protocol::lobby_codec

namespace drav_protocol::lobby_decode {

// The decoder's working roster: slots in the order their maps arrive.
struct DecodedSlots {
    std::array<std::optional<LobbySlot>, lobby::kMaxLobbySlots> slots{};
    std::size_t count = 0;

    // The slots in use, or InvalidField "slots" when there is none.
    cbor::Result<std::span<const LobbySlot>> dense(
        std::array<LobbySlot, lobby::kMaxLobbySlots>& out) const noexcept;
};

}  // namespace drav_protocol::lobby_decode

namespace drav_protocol {
using lobby_codec::EncodedLobbyState;
using lobby_codec::LobbyStateCodec;
}  // namespace drav_protocol
