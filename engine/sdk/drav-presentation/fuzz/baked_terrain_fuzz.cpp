// Decodes arbitrary bytes as baked terrain; whatever is accepted must encode back to exactly the
// same bytes, with the same length formula.

#include "drav_presentation/terrain.h"
#include "drav_presentation/terrain_residency.h"
#include "drav_test/fuzz_check.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace r = drav_presentation::terrain::residency;
    const auto decoded = drav_presentation::BakedTerrainGeometry::from_residency_bytes_cancellable(
        std::span<const std::uint8_t>(data, size), {});
    if (!decoded) return 0;
    DRAV_FUZZ_CHECK(r::encoded_length(*decoded) == size);
    auto out = drav_core::BoundedVec<std::uint8_t>::with_capacity(size);
    r::BufferSink sink(out);
    DRAV_FUZZ_CHECK(r::write(*decoded, sink, {}) == r::WriteOutcome::Complete);
    DRAV_FUZZ_CHECK(out.size() == size && std::memcmp(out.data(), data, size) == 0);
    return 0;
}
