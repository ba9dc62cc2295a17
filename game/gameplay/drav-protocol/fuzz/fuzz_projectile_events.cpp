// Fuzzes "projectile-events" with untrusted bytes.

#include "drav_protocol/projectile_event_codec.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto decoded = drav_protocol::ProjectileEventsPacketCodec::decode(bytes);
    // Runs for accepted input only: the value is encoded and decoded again, and must come back
    // equal unless the encoder ran out of room.
    if (decoded) DRAV_FUZZ_ROUND_TRIP(drav_protocol::ProjectileEventsPacketCodec, *decoded);
    return 0;
}
