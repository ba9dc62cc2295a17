// Fuzzes "address-challenge" with untrusted bytes.

#include "drav_protocol/handshake_codec.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.h"

// Bytes the decoder refuses pass without a check; a value it accepts must carry a non-zero
// sequence, and it is not encoded again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto decoded = drav_protocol::AddressChallengePacketCodec::decode(bytes);
    if (decoded) DRAV_FUZZ_CHECK(decoded->sequence.value() != 0);
    return 0;
}
