// Fuzzes the discovery query and advertisement with untrusted bytes.

#include "drav_protocol/discovery_codec.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.h"

// The same bytes go to both decoders in turn, and a refusal by either is a normal outcome.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    using drav_protocol::DiscoveryPacketCodec;
    if (const auto query = DiscoveryPacketCodec::decode_query(bytes)) {
        const auto encoded = DiscoveryPacketCodec::encode_query(*query);
        // A failed encode is let through whatever its error, unlike DRAV_FUZZ_ROUND_TRIP, which
        // tolerates Capacity alone; only a packet that was written must decode again to an equal
        // value.
        if (encoded) {
            const auto again = DiscoveryPacketCodec::decode_query(encoded->as_bytes());
            DRAV_FUZZ_CHECK(again && *again == *query);
        }
    }
    if (const auto ad = DiscoveryPacketCodec::decode_advertisement(bytes)) {
        const auto encoded = DiscoveryPacketCodec::encode_advertisement(*ad);
        if (encoded) {
            const auto again = DiscoveryPacketCodec::decode_advertisement(encoded->as_bytes());
            DRAV_FUZZ_CHECK(again && *again == *ad);
        }
    }
    return 0;
}
