// The preparation table's memory decode path over arbitrary bytes: the first byte picks WAV or
// MP3, the rest is the input. Whatever the answer, no block may outlive the call.

#include "audio/audio_residency_tables.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto* table = drav_native::dravAudioPreparationApiV1();
    const std::uint32_t format = (data[0] & 1) + 1;
    void* preparation = nullptr;
    const std::uint32_t status =
        table->create_preparation(data + 1, static_cast<std::int64_t>(size - 1), format,
                                  64ULL << 20, nullptr, nullptr, &preparation);
    if (status == 0) {
        drav_entry_abi::RawAudioPreparationViewV1 view{};
        if (table->view_preparation(preparation, &view) != 0 || view.samples == nullptr ||
            view.sample_count == 0 || view.sample_count % view.channels != 0)
            std::abort();
        table->destroy_preparation(preparation);
    } else if (preparation != nullptr || status > 3) {
        std::abort();
    }
    if (drav_native::audio_preparation_live_block_count() != 0) std::abort();
    return 0;
}
