// The second instance of stb_image: PNG and JPEG only, every allocation bumped from the
// preparation budget of the thread's current scope. Its failure reason and flip switches are
// thread-local in this snapshot, so workers decoding at once stay apart; the flip switches are
// never set, so rows stay top first.

#include "model/model_preparation.h"

#include <cstring>

namespace drav_native {

namespace {

thread_local ImageAllocationScope* imageAllocationScope = nullptr;

void* scope_allocate(std::size_t size) {
    ImageAllocationScope* scope = imageAllocationScope;
    if (scope == nullptr) return nullptr;
    void* block = allocateModelPreparationBytes(scope->preparation, size);
    if (block == nullptr) scope->allocationFailed = 1;
    return block;
}

// A fresh block with the smaller of the two sizes copied; the old block is abandoned in place.
void* scope_reallocate(void* block, std::size_t old_size, std::size_t new_size) {
    void* grown = scope_allocate(new_size);
    if (grown != nullptr && block != nullptr)
        std::memcpy(grown, block, old_size < new_size ? old_size : new_size);
    return grown;
}

void scope_free(void*) {}

}  // namespace

}  // namespace drav_native

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_MALLOC(size) drav_native::scope_allocate(size)
#define STBI_REALLOC_SIZED(block, old_size, new_size) \
    drav_native::scope_reallocate(block, old_size, new_size)
#define STBI_FREE(block) drav_native::scope_free(block)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wfloat-conversion"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace drav_native {

ImageAllocationScope* current_image_allocation_scope() {
    return imageAllocationScope;
}

std::uint32_t prepareModelImage(ModelPreparation* preparation, std::uint64_t imageIndex,
                                PreparedImage* out) {
    if (out == nullptr) return kPreparationInvalid;
    *out = PreparedImage{};
    ImageSource source{};
    if (modelPreparationImage(preparation, imageIndex, &source) != kPreparationOk ||
        source.length > 2147483647u ||
        png_starts_with_empty_data_chunk(source.bytes, source.length))
        return kPreparationInvalid;
    const std::uint64_t mark = modelPreparationUsed(preparation);
    ImageAllocationScope* saved = imageAllocationScope;
    ImageAllocationScope scope{preparation, 0};
    imageAllocationScope = &scope;
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* decoded = stbi_load_from_memory(source.bytes, static_cast<int>(source.length), &width,
                                             &height, &channels, 4);
    imageAllocationScope = saved;
    if (decoded == nullptr || width <= 0 || height <= 0) {
        rewindModelPreparation(preparation, mark);
        return scope.allocationFailed ? kPreparationExhausted : kPreparationInvalid;
    }
    const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * 4;
    rewindModelPreparation(preparation, mark);
    auto* pixels = static_cast<std::uint8_t*>(allocateModelPreparationBytes(preparation, bytes));
    if (pixels == nullptr) return kPreparationExhausted;
    // The decoded pixels lie at or after the new block: the move may overlap.
    std::memmove(pixels, decoded, bytes);
    *out = PreparedImage{pixels, bytes, static_cast<std::uint32_t>(width),
                         static_cast<std::uint32_t>(height)};
    return kPreparationOk;
}

}  // namespace drav_native
