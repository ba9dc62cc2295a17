#pragma once
// Device-free arithmetic of the renderer's resources: mip chain lengths and packed level offsets,
// the box transform, and the packing of RGBA rectangles for region updates.

#include <cstdint>

namespace drav_native {

inline constexpr std::uint32_t kMaxMipLevels = 32;

// floor(log2(max(width, height))) + 1; 0 when a side is 0.
std::uint32_t full_mip_chain_length(std::uint32_t width, std::uint32_t height);

// Levels back to back, each half the previous (integer division, not below 1), rows tightly
// packed at `texel_bytes` a texel.
struct MipChainLayout {
    std::uint64_t offsets[kMaxMipLevels];
    std::uint32_t widths[kMaxMipLevels];
    std::uint32_t heights[kMaxMipLevels];
    std::uint64_t total_bytes;
    std::uint32_t levels;
};

// False for a zero side, a level count outside 1 to the full chain length (at most 32), a zero
// texel size or a total that overflows 64 bits.
bool compute_mip_chain_layout(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                              std::uint32_t texel_bytes, MipChainLayout* out);

// The column-major matrix mapping -0.5..0.5 on each axis onto box `index` of `boxes` (minimum
// x, y, z then maximum x, y, z per box).
void calculate_aabb_transform(const float* boxes, std::uint64_t index, float out[16]);

// A rectangle of a full-size CPU RGBA8 image.
struct RgbaRect {
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t width;
    std::uint32_t height;
};

// One packed rectangle: where its bytes start in the packed buffer and where they go.
struct ImageRegion {
    std::uint64_t buffer_offset;  // a multiple of 4
    std::int32_t x;
    std::int32_t y;
    std::uint32_t width;
    std::uint32_t height;
};

// The packed size of the rectangles, each inside the source; false (nothing written) for an
// empty rectangle, one outside the source, a source of 2^62 texels or more, or an overflow.
bool measure_rgba_rects(std::uint32_t source_width, std::uint32_t source_height,
                        const RgbaRect* rects, std::uint64_t count, std::uint64_t* out_bytes);
// Copies each measured rectangle's rows, in order, to the end of `packed` and records its region.
void pack_rgba_rects(const std::uint8_t* source, std::uint32_t source_width, const RgbaRect* rects,
                     std::uint64_t count, std::uint8_t* packed, ImageRegion* regions);

}  // namespace drav_native
