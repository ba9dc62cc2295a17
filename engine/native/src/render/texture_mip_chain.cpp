/*
 * Builds every mip level of an RGBA8 image in one allocation, from the source size down to the
 * smallest level. The layout is computed first and gives each level's offset and size; level 0 is
 * then copied in, and each later level is averaged from the one before it, so levels must be built
 * in order. The outputs are written only on success.
 */
#include "texture_mip_chain.h"

#include "vulkan/resource_math.h"

#include <cstring>
#include <new>

namespace drav_native {

bool buildTextureRgbaMipChainForProfile(const std::uint8_t* pixels, std::uint32_t width,
                                        std::uint32_t height, std::uint64_t byte_size,
                                        std::uint32_t profile, std::uint8_t** out_chain,
                                        std::uint64_t* out_bytes, std::uint32_t* out_levels) {
    // The width is widened to 64 bits before multiplying, so the expected size does not wrap at 32
    // bits.
    if (pixels == nullptr || out_chain == nullptr || out_bytes == nullptr ||
        out_levels == nullptr || width == 0 || height == 0 || profile > 3 ||
        byte_size != std::uint64_t{width} * height * 4)
        return false;
    MipChainLayout layout{};
    if (!computeMipChainLayout(width, height, fullMipChainLength(width, height), 4, &layout))
        return false;
    auto* chain = new (std::nothrow) std::uint8_t[layout.total_bytes];
    if (chain == nullptr) return false;
    std::memcpy(chain, pixels, byte_size);
    // Every profile filters with a 2 x 2 box; a side of 1 repeats its one texel.
    for (std::uint32_t level = 1; level < layout.levels; ++level) {
        const std::uint8_t* above = chain + layout.offsets[level - 1];
        const std::uint32_t above_width = layout.widths[level - 1];
        const std::uint32_t above_height = layout.heights[level - 1];
        std::uint8_t* out = chain + layout.offsets[level];
        for (std::uint32_t y = 0; y < layout.heights[level]; ++y) {
            // Each output texel covers two rows above it. With 5 rows above and 2 here, the rows
            // read are 0 to 1 and 2 to 3, and the last is left out.
            const std::uint32_t y0 = above_height > 1 ? y * 2 : 0;
            const std::uint32_t y1 = above_height > 1 ? y * 2 + 1 : 0;
            for (std::uint32_t x = 0; x < layout.widths[level]; ++x) {
                const std::uint32_t x0 = above_width > 1 ? x * 2 : 0;
                const std::uint32_t x1 = above_width > 1 ? x * 2 + 1 : 0;
                for (std::uint32_t c = 0; c < 4; ++c) {
                    const auto at = [&](std::uint32_t ax, std::uint32_t ay) {
                        return std::uint32_t{above[(std::uint64_t{ay} * above_width + ax) * 4 + c]};
                    };
                    const std::uint32_t sum = at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1);
                    // Adding 2 rounds to nearest: a sum of 2 gives 1 and a sum of 1 gives 0. The
                    // largest sum, 1020, gives 255, so the cast loses nothing.
                    out[(std::uint64_t{y} * layout.widths[level] + x) * 4 + c] =
                        static_cast<std::uint8_t>((sum + 2) / 4);
                }
            }
        }
    }
    *out_chain = chain;
    *out_bytes = layout.total_bytes;
    *out_levels = layout.levels;
    return true;
}

}  // namespace drav_native
