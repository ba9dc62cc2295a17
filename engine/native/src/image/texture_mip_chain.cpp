/*
 * Builds a full RGBA8 mip chain in a single block. The builder checks its input, adds up the sizes
 * of the levels, asks the allocator once, copies the source in as level 0 and then derives each
 * level from the one before it. Every level starts as a per-channel byte average; profile 1 then
 * replaces the colour and profile 2 the first two channels with an average taken in a more
 * suitable space. The shorter entry points only supply a default allocator and profile.
 */
#include "texture_mip_chain.h"

#include "drav_core/bits.h"

#include <drav_core/numeric.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace drav_native {

namespace {

constexpr float kSrgbLinearLimit = 0.04045f;
constexpr float kSrgbEncodeLimit = 0.0031308f;
constexpr float kNormalLengthFloor = 0.000001f;
// These checks pin the exact bits of the constants, so an edited literal stops the build instead
// of quietly changing the generated texels.
static_assert(drav_core::bit_cast<std::uint32_t>(kSrgbLinearLimit) == 0x3d25aee6u);
static_assert(drav_core::bit_cast<std::uint32_t>(kSrgbEncodeLimit) == 0x3b4d2e1cu);
constexpr float kSrgbLinearSlope = 12.92f;
constexpr float kSrgbOffset = 0.055f;
constexpr float kSrgbScale = 1.055f;
constexpr float kSrgbGamma = 2.4f;
constexpr float kByteMax = 255.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kNormalLengthFloor) == 0x358637bdu);
static_assert(drav_core::bit_cast<std::uint32_t>(kSrgbLinearSlope) == 0x414eb852u);
static_assert(drav_core::bit_cast<std::uint32_t>(kSrgbOffset) == 0x3d6147aeu);
static_assert(drav_core::bit_cast<std::uint32_t>(kSrgbScale) == 0x3f870a3du);
static_assert(drav_core::bit_cast<std::uint32_t>(kSrgbGamma) == 0x4019999au);
static_assert(drav_core::bit_cast<std::uint32_t>(kByteMax) == 0x437f0000u);

struct LinearTable {
    std::array<float, 256> values;
};

// Decodes each possible sRGB byte once, so the inner loop needs a lookup and no power. Byte 10 is
// 0.0392, under the limit, and takes the linear branch to about 0.00304; byte 11 is 0.0431 and
// takes the power branch.
LinearTable make_linear_table() {
    LinearTable table{};
    for (std::uint32_t j = 0; j < 256; ++j) {
        const float c = static_cast<float>(j) / kByteMax;
        table.values[j] = c <= kSrgbLinearLimit
                              ? c / kSrgbLinearSlope
                              : std::pow((c + kSrgbOffset) / kSrgbScale, kSrgbGamma);
    }
    return table;
}

// Halves round away from zero, so 0.5 becomes 127.5 and then 128. The fmax also turns a NaN into 0
// before the conversion.
std::uint8_t unit_to_byte(float v) {
    const float clamped = std::fmin(std::fmax(v, 0.0f), 1.0f);
    return static_cast<std::uint8_t>(
        drav_core::numeric::f32_to_i32_saturating(std::round(clamped * kByteMax)));
}

std::uint8_t encode_srgb(float linear) {
    const float v = std::fmin(std::fmax(linear, 0.0f), 1.0f);
    const float encoded = v <= kSrgbEncodeLimit
                              ? kSrgbLinearSlope * v
                              : kSrgbScale * std::pow(v, 1.0f / kSrgbGamma) - kSrgbOffset;
    return unit_to_byte(encoded);
}

struct Level {
    const std::uint8_t* pixels;
    std::uint32_t width;
    std::uint32_t height;
};

// Averages a box of source texels into each target texel. The integer bounds make neighbouring
// boxes meet without gap or overlap: going from width 5 to 2, the boxes cover columns 0-1 and 2-4.
// The target must not be larger than the source on either side, or a box could be empty and the
// division by n would fail.
void build_level(const Level& source, std::uint8_t* out, std::uint32_t width, std::uint32_t height,
                 std::uint32_t profile, const LinearTable* table) {
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint64_t y0 = std::uint64_t{y} * source.height / height;
        const std::uint64_t y1 = (std::uint64_t{y} + 1) * source.height / height;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint64_t x0 = std::uint64_t{x} * source.width / width;
            const std::uint64_t x1 = (std::uint64_t{x} + 1) * source.width / width;
            // Halving gives boxes of at most 3 x 3 texels, so n stays at 9 or below and a channel
            // sum at 2295 or below.
            const std::uint32_t n = static_cast<std::uint32_t>((x1 - x0) * (y1 - y0));
            std::uint32_t sums[4] = {0, 0, 0, 0};
            float linear[3] = {0, 0, 0};
            float normal[3] = {0, 0, 0};
            for (std::uint64_t sy = y0; sy < y1; ++sy)
                for (std::uint64_t sx = x0; sx < x1; ++sx) {
                    const std::uint8_t* texel = source.pixels + (sy * source.width + sx) * 4;
                    for (int c = 0; c < 4; ++c)
                        sums[c] += texel[c];
                    if (profile == 1)
                        for (int c = 0; c < 3; ++c)
                            linear[c] += table->values[texel[c]];
                    if (profile == 2) {
                        // Maps the bytes to -1..1 and derives the third component from unit
                        // length, ignoring the stored blue. Rounded bytes can make the squares
                        // exceed 1, hence the floor at 0 under the root.
                        const float nx = static_cast<float>(texel[0]) * 2.0f / kByteMax - 1.0f;
                        const float ny = static_cast<float>(texel[1]) * 2.0f / kByteMax - 1.0f;
                        normal[0] += nx;
                        normal[1] += ny;
                        normal[2] += std::sqrt(std::fmax(1.0f - nx * nx - ny * ny, 0.0f));
                    }
                }
            std::uint8_t* texel = out + (std::uint64_t{y} * width + x) * 4;
            // Adding n / 2 rounds to nearest: a sum of 6 over 4 texels gives 2, not 1. Alpha keeps
            // this result in all profiles, and blue keeps it in profile 2.
            for (int c = 0; c < 4; ++c)
                texel[c] = static_cast<std::uint8_t>((sums[c] + n / 2) / n);
            // Averaging light instead of bytes keeps fine contrast from darkening: one black and
            // one white texel give 0.5 linear, which encodes to 188, where the byte average is
            // 128.
            if (profile == 1)
                for (int c = 0; c < 3; ++c)
                    texel[c] = encode_srgb(linear[c] / static_cast<float>(n));
            if (profile == 2) {
                // The sum is not divided by n, because dividing by its length removes that factor
                // as well.
                const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] +
                                               normal[2] * normal[2]);
                // Opposite vectors can cancel out, leaving no direction to normalise. Both
                // channels then become 128, the byte nearest to zero tilt.
                if (length <= kNormalLengthFloor) {
                    texel[0] = unit_to_byte(0.5f);
                    texel[1] = unit_to_byte(0.5f);
                } else {
                    texel[0] = unit_to_byte(normal[0] / length * 0.5f + 0.5f);
                    texel[1] = unit_to_byte(normal[1] / length * 0.5f + 0.5f);
                }
            }
        }
    }
}

}  // namespace

// Has the MipChainAllocate signature so that it can serve as the default. Exhausted memory comes
// back as null, which the builder turns into false, and not as an exception.
void* allocateMipChain(void*, std::uint64_t size) {
    return new (std::nothrow) std::uint8_t[size];
}

// The bit width of the larger side counts the halvings down to 1: for 5 x 3 it is 3, giving the
// levels 5 x 3, 2 x 1 and 1 x 1.
std::uint32_t textureMipLevelCount(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return 0;
    return static_cast<std::uint32_t>(std::bit_width(std::max(width, height)));
}

bool buildTextureRgbaMipChainWithAllocator(const std::uint8_t* pixels, std::uint32_t width,
                                           std::uint32_t height, std::uint64_t byte_size,
                                           std::uint32_t profile, std::uint8_t** out_chain,
                                           std::uint64_t* out_bytes, std::uint32_t* out_levels,
                                           MipChainAllocate allocate, void* context) {
    if (out_chain == nullptr || out_bytes == nullptr || out_levels == nullptr) return false;
    *out_chain = nullptr;
    *out_bytes = 0;
    *out_levels = 0;
    if (allocate == nullptr || pixels == nullptr || width == 0 || height == 0 || profile > 3)
        return false;
    const std::uint64_t texels = std::uint64_t{width} * height;
    // The product of two 32-bit sides always fits 64 bits; the 2^62 bound keeps the multiplication
    // by 4 from wrapping, so the size comparison can be relied on.
    if (texels >= (std::uint64_t{1} << 62) || byte_size != texels * 4) return false;
    const std::uint32_t levels = textureMipLevelCount(width, height);
    // Measures the whole chain before allocating. A 4 x 4 source needs 64 + 16 + 4 = 84 bytes.
    std::uint64_t total = 0;
    for (std::uint32_t level = 0, w = width, h = height; level < levels; ++level) {
        const std::uint64_t bytes = std::uint64_t{w} * h * 4;
        if (total > UINT64_MAX - bytes) return false;
        total += bytes;
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    // Filled on the first call that gets this far and only read afterwards. C++ makes the
    // initialisation of a local static thread-safe, so concurrent builds can share it.
    static const LinearTable table = make_linear_table();
    auto* chain = static_cast<std::uint8_t*>(allocate(context, total));
    if (chain == nullptr) return false;
    std::memcpy(chain, pixels, byte_size);
    // Reads from the copy inside the chain, so the caller's pixels are not needed after the
    // memcpy. The halving below must stay identical to that of the sizing loop, or the writes
    // would leave the block.
    Level source{chain, width, height};
    std::uint8_t* next = chain + byte_size;
    for (std::uint32_t level = 1; level < levels; ++level) {
        const std::uint32_t w = std::max(1u, source.width / 2);
        const std::uint32_t h = std::max(1u, source.height / 2);
        build_level(source, next, w, h, profile, &table);
        source = Level{next, w, h};
        next += std::uint64_t{w} * h * 4;
    }
    *out_chain = chain;
    *out_bytes = total;
    *out_levels = levels;
    return true;
}

bool buildTextureRgbaMipChainForProfile(const std::uint8_t* pixels, std::uint32_t width,
                                        std::uint32_t height, std::uint64_t byte_size,
                                        std::uint32_t profile, std::uint8_t** out_chain,
                                        std::uint64_t* out_bytes, std::uint32_t* out_levels) {
    return buildTextureRgbaMipChainWithAllocator(pixels, width, height, byte_size, profile,
                                                 out_chain, out_bytes, out_levels, allocateMipChain,
                                                 nullptr);
}

bool buildTextureRgbaMipChain(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                              std::uint64_t byte_size, std::uint8_t** out_chain,
                              std::uint64_t* out_bytes, std::uint32_t* out_levels) {
    return buildTextureRgbaMipChainForProfile(pixels, width, height, byte_size, 0, out_chain,
                                              out_bytes, out_levels);
}

}  // namespace drav_native
