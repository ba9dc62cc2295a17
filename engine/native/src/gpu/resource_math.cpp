/*
 * Computes sizes and offsets for the Vulkan code without calling Vulkan. The mip layout builds on
 * the chain length, and rectangle packing takes two calls: measure_rgba_rects checks the
 * rectangles and gives the buffer size, then pack_rgba_rects copies them without checking again.
 */
#include "gpu/resource_math.h"

#include <cstring>

namespace drav_native {

// Counts the bits of the longer side: 300 by 200 gives 9 levels, 300 down to 1. A 32-bit side
// cannot give more than 32.
std::uint32_t full_mip_chain_length(std::uint32_t width, std::uint32_t height) {
    std::uint32_t side = width > height ? width : height;
    if (width == 0 || height == 0) return 0;
    std::uint32_t levels = 0;
    while (side != 0) {
        ++levels;
        side >>= 1;
    }
    return levels;
}

bool compute_mip_chain_layout(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                              std::uint32_t texel_bytes, MipChainLayout* out) {
    if (out == nullptr) return false;
    *out = MipChainLayout{};
    const std::uint32_t full = full_mip_chain_length(width, height);
    if (full == 0 || texel_bytes == 0 || levels == 0 || levels > full || levels > kMaxMipLevels)
        return false;
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < levels; ++i) {
        const std::uint64_t bytes = std::uint64_t{width} * height * texel_bytes;
        // Dividing back exposes a product that wrapped past 64 bits. After such a failure
        // total_bytes and levels are still 0, though earlier entries may be filled.
        if (bytes / texel_bytes / width != height || total > UINT64_MAX - bytes) return false;
        out->offsets[i] = total;
        out->widths[i] = width;
        out->heights[i] = height;
        total += bytes;
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    out->total_bytes = total;
    out->levels = levels;
    return true;
}

// The box from (0, 2, 4) to (2, 6, 10) gives the scales 2, 4, 6 on the diagonal and the centre (1,
// 4, 7) in elements 12 to 14.
void calculate_aabb_transform(const float* boxes, std::uint64_t index, float out[16]) {
    if (boxes == nullptr || out == nullptr) return;
    const float* box = boxes + index * 6;
    std::memset(out, 0, 16 * sizeof(float));
    for (int axis = 0; axis < 3; ++axis) {
        out[axis * 4 + axis] = box[3 + axis] - box[axis];
        out[12 + axis] = (box[axis] + box[3 + axis]) * 0.5F;
    }
    out[15] = 1.0F;
}

bool measure_rgba_rects(std::uint32_t source_width, std::uint32_t source_height,
                        const RgbaRect* rects, std::uint64_t count, std::uint64_t* out_bytes) {
    if (out_bytes == nullptr) return false;
    *out_bytes = 0;
    if (rects == nullptr || count == 0 || count > UINT64_MAX / sizeof(ImageRegion) ||
        source_width == 0 || source_height == 0 ||
        std::uint64_t{source_width} * source_height >= (std::uint64_t{1} << 62))
        return false;
    std::uint64_t total = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const RgbaRect& r = rects[i];
        if (r.width == 0 || r.height == 0) return false;
        // Subtracting avoids the 32-bit wrap that x + width could have. In a source 100 wide, x =
        // 90 allows a width of 10 but not 11.
        if (r.x > source_width || r.width > source_width - r.x) return false;
        if (r.y > source_height || r.height > source_height - r.y) return false;
        // Copy regions place rectangles at signed 32-bit offsets.
        if (r.x > INT32_MAX || r.y > INT32_MAX) return false;
        // Inside a source below 2^62 texels, a rectangle's bytes fit in 64 bits.
        const std::uint64_t bytes = std::uint64_t{r.width} * r.height * 4;
        if (total > UINT64_MAX - bytes) return false;
        total += bytes;
    }
    *out_bytes = total;
    return true;
}

// The packed buffer must hold the measured bytes, and regions must have count entries. In a source
// 10 wide, a rectangle at (2, 3) starts at byte (3 * 10 + 2) * 4 = 128.
void pack_rgba_rects(const std::uint8_t* source, std::uint32_t source_width, const RgbaRect* rects,
                     std::uint64_t count, std::uint8_t* packed, ImageRegion* regions) {
    std::uint64_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const RgbaRect& r = rects[i];
        regions[i] = {at, static_cast<std::int32_t>(r.x), static_cast<std::int32_t>(r.y), r.width,
                      r.height};
        const std::uint64_t row_bytes = std::uint64_t{r.width} * 4;
        for (std::uint32_t row = r.y; row < r.y + r.height; ++row) {
            std::memcpy(packed + at, source + (std::uint64_t{row} * source_width + r.x) * 4,
                        row_bytes);
            at += row_bytes;
        }
    }
}

}  // namespace drav_native
