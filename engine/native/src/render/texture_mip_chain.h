#pragma once
// RGBA8 mip chains for the texture profiles 0 to 3.

#include <cstdint>

namespace drav_native {

// The full chain back to back in a new[] block the caller releases with delete[]: level 0 a copy
// of the source, each further level half the previous (not below 1). False without pixels, with a
// zero side, a profile above 3, a byte size other than width x height x 4, or no memory.
bool buildTextureRgbaMipChainForProfile(const std::uint8_t* pixels, std::uint32_t width,
                                        std::uint32_t height, std::uint64_t byte_size,
                                        std::uint32_t profile, std::uint8_t** out_chain,
                                        std::uint64_t* out_bytes, std::uint32_t* out_levels);

}  // namespace drav_native
