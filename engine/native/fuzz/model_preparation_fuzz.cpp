// GLB bytes prepared at three capacities: whatever succeeds stays inside its block and answers
// its accessors consistently.

#include "model/model_preparation.h"

#include <drav_test/fuzz_check.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace drav_native;
    // The casts give the braced list a single element type, without which the loop could not
    // deduce it; the last capacity is 1,048,576 bytes.
    for (const std::uint64_t capacity :
         {std::uint64_t{4096}, std::uint64_t{65536}, std::uint64_t{1} << 20}) {
        // Reset for each capacity, so the pointer check below cannot pass on an address left from
        // the previous round.
        ModelPreparation* p = nullptr;
        const std::uint32_t result = prepareModelAsset(data, size, nullptr, 0, capacity, &p);
        DRAV_FUZZ_CHECK(result <= 3);
        // Success and a non-null pointer must coincide, which lets the null test below stand for
        // every refusal.
        DRAV_FUZZ_CHECK((result == 0) == (p != nullptr));
        if (p == nullptr) continue;
        DRAV_FUZZ_CHECK(modelPreparationUsed(p) <= capacity);
        const auto* begin = reinterpret_cast<const std::uint8_t*>(p);
        // The range starts at the preparation's own address and may end exactly at the capacity:
        // with 4096, offset 4000 admits 96 bytes but not 97.
        const auto inside = [&](const void* pointer, std::uint64_t bytes) {
            const auto* at = static_cast<const std::uint8_t*>(pointer);
            return at >= begin && at + bytes <= begin + capacity;
        };
        PreparedGeometry g{};
        DRAV_FUZZ_CHECK(modelPreparationGeometryAt(p, 0, &g) == 0);
        DRAV_FUZZ_CHECK(inside(g.vertices, g.vertexCount * sizeof(ModelVertex)));
        for (std::uint64_t i = 0; i < g.indexCount; ++i)
            DRAV_FUZZ_CHECK(g.indices[i] < g.vertexCount);
        for (std::uint64_t slot = 0; slot < 4; ++slot) {
            PreparedTexture t{};
            DRAV_FUZZ_CHECK(modelPreparationTextureAt(p, slot, &t) == 0);
            DRAV_FUZZ_CHECK(inside(t.data, t.byteSize));
        }
        // Comes last because the geometry and texture pointers checked above lie inside this
        // block.
        destroyModelPreparation(p);
    }
    return 0;
}
