// The renderer resources' device-free arithmetic: mip chains, the box transform, rectangle
// packing and the stand-in texture chain.

#include "gpu/resource_math.h"
#include "image/texture_mip_chain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace renderer_resources_unit_test {

namespace {

using namespace drav_native;

// Checks arithmetic that needs no device against values worked out by hand: where each mip level
// lands in a packed buffer, the matrix that stretches a unit cube over a box, the gathering of
// rectangles into one tight buffer, and the building of a texture chain. Accepted inputs are
// compared number for number, and many refused ones sit just past a limit, such as one level too
// many or one texel over the edge. The tests share no state and can run in any order.
TEST(MipChain, LevelsAndPackedOffsets) {
    MipChainLayout layout{};
    ASSERT_TRUE(compute_mip_chain_layout(300, 200, 9, 4, &layout));
    // Each offset is the sum of the levels before it at 4 bytes a texel: 300 x 200 x 4 = 240000,
    // then 150 x 100 x 4 = 60000 more gives 300000. Odd sizes halve downwards, so 75 becomes 37.
    const std::uint64_t offsets[9] = {0,      240000, 300000, 315000, 318700,
                                      319564, 319780, 319828, 319836};
    const std::uint32_t widths[9] = {300, 150, 75, 37, 18, 9, 4, 2, 1};
    const std::uint32_t heights[9] = {200, 100, 50, 25, 12, 6, 3, 1, 1};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(layout.offsets[i], offsets[i]) << i;
        EXPECT_EQ(layout.widths[i], widths[i]) << i;
        EXPECT_EQ(layout.heights[i], heights[i]) << i;
    }
    EXPECT_EQ(layout.total_bytes, 319840U);
    EXPECT_EQ(full_mip_chain_length(300, 200), 9U);

    // The longer side sets the length: 1024 halves ten times to reach 1, while the other side
    // stays at 1 instead of falling to 0.
    EXPECT_EQ(full_mip_chain_length(1024, 1), 11U);
    ASSERT_TRUE(compute_mip_chain_layout(1024, 1, 11, 4, &layout));
    EXPECT_EQ(layout.widths[10], 1U);
    EXPECT_EQ(layout.heights[10], 1U);
    EXPECT_FALSE(compute_mip_chain_layout(1024, 1, 12, 4, &layout));
    // A refusal also clears the level count that the accepted call above had left in the layout.
    EXPECT_EQ(layout.levels, 0U);

    // 4 x 4 RGBA8 with 3 levels: 64 + 16 + 4; RGBA16F doubles it.
    ASSERT_TRUE(compute_mip_chain_layout(4, 4, 3, 4, &layout));
    EXPECT_EQ(layout.total_bytes, 84U);
    ASSERT_TRUE(compute_mip_chain_layout(5, 3, 3, 8, &layout));
    EXPECT_EQ(layout.total_bytes, (15U + 2U + 1U) * 8U);
    EXPECT_FALSE(compute_mip_chain_layout(2, 2, 3, 4, &layout));
    EXPECT_FALSE(compute_mip_chain_layout(0, 2, 1, 4, &layout));
    EXPECT_FALSE(compute_mip_chain_layout(2, 2, 0, 4, &layout));
    EXPECT_FALSE(compute_mip_chain_layout(2, 2, 1, 0, &layout));
    EXPECT_EQ(full_mip_chain_length(0xFFFFFFFFU, 1), 32U);
    // 2^32 - 1 squared texels at 8 bytes each overflow 64 bits.
    EXPECT_FALSE(compute_mip_chain_layout(0xFFFFFFFFU, 0xFFFFFFFFU, 1, 8, &layout));
}

TEST(BoxTransform, ScalesByTheExtentAndMovesToTheCentre) {
    const float boxes[12] = {0, 0, 0, 1, 1, 1, -1, -2, -3, 1, 2, 3};
    float m[16];
    // A box is six floats, the minimum corner and then the maximum. Box 1 spans -1 to 1, -2 to 2
    // and -3 to 3, so the diagonal is 2, 4, 6 and the translation is 0.
    calculate_aabb_transform(boxes, 1, m);
    const float centred[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 6, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], centred[i]) << i;
    calculate_aabb_transform(boxes, 0, m);
    const float unit[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5F, 0.5F, 0.5F, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], unit[i]) << i;
}

TEST(RectPacking, RectanglesPackInOrderAndStayInsideTheSource) {
    std::vector<std::uint8_t> source(16 * 16 * 4);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::uint8_t>(i * 7);
    const RgbaRect rects[2] = {{1, 1, 10, 10}, {12, 3, 4, 2}};
    std::uint64_t total = 0;
    ASSERT_TRUE(measure_rgba_rects(16, 16, rects, 2, &total));
    // 10 x 10 x 4 = 400 bytes plus 4 x 2 x 4 = 32 bytes, with no padding between rows or
    // rectangles.
    EXPECT_EQ(total, 432U);
    std::vector<std::uint8_t> packed(total);
    ImageRegion regions[2]{};
    pack_rgba_rects(source.data(), 16, rects, 2, packed.data(), regions);
    EXPECT_EQ(regions[0].buffer_offset, 0U);
    EXPECT_EQ(regions[1].buffer_offset, 400U);
    EXPECT_EQ(regions[1].x, 12);
    EXPECT_EQ(regions[1].y, 3);
    EXPECT_EQ(regions[1].width, 4U);
    // Row 1 of the second rectangle is source row 4 from column 12.
    EXPECT_EQ(std::memcmp(&packed[400 + 16], &source[(4 * 16 + 12) * 4], 16), 0);
    EXPECT_EQ(std::memcmp(&packed[40], &source[(2 * 16 + 1) * 4], 40), 0);

    struct Row {
        RgbaRect rect;
        std::uint32_t source_width;
        bool accepted;
    };
    // The source is one row high, so y = 1 is already outside. 0xFFFFFFF0 + 32 wraps to 16 in 32
    // bits, which would pass for an inside edge if the sum were not guarded.
    const Row rows[] = {
        {{2000, 0, 48, 1}, 2048, true}, {{2000, 0, 49, 1}, 2048, false},
        {{0, 0, 0, 1}, 2048, false},    {{0, 0, 1, 0}, 2048, false},
        {{0, 1, 1, 1}, 2048, false},    {{0xFFFFFFF0U, 0, 32, 1}, 2048, false},
        {{0, 0, 2048, 1}, 2048, true},
    };
    for (const Row& row : rows) {
        std::uint64_t bytes = 99;
        EXPECT_EQ(measure_rgba_rects(row.source_width, 1, &row.rect, 1, &bytes), row.accepted)
            << row.rect.x << "+" << row.rect.width;
        EXPECT_EQ(bytes, row.accepted ? std::uint64_t{row.rect.width} * 4 : 0U);
    }
    EXPECT_FALSE(measure_rgba_rects(16, 16, rects, 0, &total));
    // The rectangle itself lies inside this source, but 2^31 x 2^31 texels at 4 bytes each make
    // 2^64 bytes, one more than 64 bits can hold.
    EXPECT_FALSE(measure_rgba_rects(0x80000000U, 0x80000000U, rects, 1, &total));
}

TEST(TextureMipChain, KeepsTheContract) {
    std::vector<std::uint8_t> pixels(6 * 4 * 4, 200);
    std::uint8_t* chain = nullptr;
    std::uint64_t bytes = 0;
    std::uint32_t levels = 0;
    ASSERT_TRUE(
        buildTextureRgbaMipChainForProfile(pixels.data(), 6, 4, 96, 3, &chain, &bytes, &levels));
    EXPECT_EQ(levels, 3U);
    EXPECT_EQ(bytes, (24U + 6U + 1U) * 4U);
    EXPECT_EQ(std::memcmp(chain, pixels.data(), 96), 0);
    // The chain comes back as an array the caller owns and must free with delete[].
    delete[] chain;
    EXPECT_FALSE(
        buildTextureRgbaMipChainForProfile(pixels.data(), 6, 4, 96, 4, &chain, &bytes, &levels));
    EXPECT_FALSE(
        buildTextureRgbaMipChainForProfile(pixels.data(), 6, 4, 95, 0, &chain, &bytes, &levels));
    EXPECT_FALSE(
        buildTextureRgbaMipChainForProfile(pixels.data(), 0, 4, 0, 0, &chain, &bytes, &levels));
    EXPECT_FALSE(buildTextureRgbaMipChainForProfile(nullptr, 6, 4, 96, 0, &chain, &bytes, &levels));
}

}  // namespace

}  // namespace renderer_resources_unit_test
