#pragma once
// RGBA8 mip chains for the texture profiles: 0 and 3 per-channel box averages, 1 colour averaged
// in linear light, 2 normal maps averaged as unit vectors. The model preparation builds them in
// its byte budget on worker threads; the renderer's image upload on the heap.

#include <cstdint>

namespace drav_native {

// A block of `size` bytes from the caller's memory, or null.
using MipChainAllocate = void* (*)(void* context, std::uint64_t size);

// A new[] block of `size` bytes (released with delete[]), or null; the context is ignored.
void* allocateMipChain(void* context, std::uint64_t size);

// 0 when either side is 0, else 1 + floor(log2(max(width, height))).
std::uint32_t textureMipLevelCount(std::uint32_t width, std::uint32_t height);

// The full chain back to back in one block from `allocate`: level 0 a copy of the source, each
// further level half the previous (not below 1). The outputs are cleared first; false without
// pixels or outputs, with a zero side, a profile above 3, width x height of 2^62 or more, a byte
// size other than width x height x 4, or no memory; nothing stays allocated then.
bool buildTextureRgbaMipChainWithAllocator(const std::uint8_t* pixels, std::uint32_t width,
                                           std::uint32_t height, std::uint64_t byte_size,
                                           std::uint32_t profile, std::uint8_t** out_chain,
                                           std::uint64_t* out_bytes, std::uint32_t* out_levels,
                                           MipChainAllocate allocate, void* context);
// The same with allocateMipChain: the caller releases the chain with delete[].
bool buildTextureRgbaMipChainForProfile(const std::uint8_t* pixels, std::uint32_t width,
                                        std::uint32_t height, std::uint64_t byte_size,
                                        std::uint32_t profile, std::uint8_t** out_chain,
                                        std::uint64_t* out_bytes, std::uint32_t* out_levels);
// Profile 0 on the heap.
bool buildTextureRgbaMipChain(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                              std::uint64_t byte_size, std::uint8_t** out_chain,
                              std::uint64_t* out_bytes, std::uint32_t* out_levels);

}  // namespace drav_native
