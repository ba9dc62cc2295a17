// The file path's reader over bytes in memory: a refusal is a message, an accepted model keeps
// every index inside its vertices and every cluster inside its indices.

#include "model/model_data.h"

#include <drav_test/fuzz_check.h>

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace drav_native;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // External buffers resolve inside a folder that does not exist: nothing is read from disk.
    auto model = load_model_data_from_bytes(bytes, "/nonexistent-model-folder", "fuzz.glb");
    if (!model) {
        DRAV_FUZZ_CHECK(!model.error().message.empty());
        return 0;
    }
    const ModelData& m = **model;
    for (std::uint64_t i = 0; i < m.indexCount; ++i)
        DRAV_FUZZ_CHECK(m.indices[i] < m.vertexCount);
    for (std::uint64_t c = 0; c < m.visibilityClusterCount; ++c)
        DRAV_FUZZ_CHECK(std::uint64_t{m.visibilityClusters[c].firstIndex} +
                            m.visibilityClusters[c].indexCount <=
                        m.indexCount);
    for (std::uint32_t slot = 0; slot < kModelImageSlots; ++slot)
        DRAV_FUZZ_CHECK(m.images[slot] != nullptr && m.images[slot]->pixels != nullptr);
    destroyModelData(*model);
    return 0;
}
