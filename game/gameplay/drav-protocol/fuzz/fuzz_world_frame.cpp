// Fuzzes "world-frame" with untrusted bytes.

#include "drav_protocol/world_snapshot_codec.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto decoded = drav_protocol::WorldFramePacketCodec::decode(bytes);
    // The comparison is between values, not bytes, because a packet may arrive in another CBOR
    // form than the one the encoder writes.
    if (decoded) DRAV_FUZZ_ROUND_TRIP(drav_protocol::WorldFramePacketCodec, *decoded);
    return 0;
}
