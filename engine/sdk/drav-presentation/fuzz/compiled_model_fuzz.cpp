// Decodes arbitrary bytes as a compiled model; whatever is accepted must describe exactly the
// input: borrowed spans inside it, layers in slot order with full chains, and the total length.

#include "drav_presentation/compiled_model.h"
#include "drav_test/fuzz_check.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace drav_presentation;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto model = CompiledModel::from_bytes(bytes, {});
    if (!model) return 0;
    DRAV_FUZZ_CHECK(model->total_length() == size);
    DRAV_FUZZ_CHECK(model->model().data() == data + 16);
    std::uint64_t expected = 16 + model->model().size();
    std::int64_t previous_slot = -1;
    for (const CompiledModelLayer& layer : model->layers()) {
        DRAV_FUZZ_CHECK(layer.payload.data() == data + expected + 24);
        DRAV_FUZZ_CHECK(static_cast<std::int64_t>(layer.slot) > previous_slot);
        DRAV_FUZZ_CHECK(layer.payload_size ==
                        full_mip_chain_bytes(layer.width, layer.height, layer.format));
        previous_slot = layer.slot;
        expected += 24 + layer.payload_size;
    }
    DRAV_FUZZ_CHECK(expected == size);
    return 0;
}
