// Texture mip chains: level shapes and footprints, the filters of the four profiles, and random
// images against the Python rules.

#include "image/texture_mip_chain.h"

#include <drav_core/hex.h>
#include <drav_test/python.h>
#include <drav_test/split_mix.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace mip_chain_test {

namespace {

using namespace drav_native;

// The result of one build, with the levels packed one after another in bytes, largest first, at
// four bytes per texel.
struct Chain {
    bool ok = false;
    std::vector<std::uint8_t> bytes;
    std::uint32_t levels = 0;
};

// Wraps the pointer-based builder for the tests: copies the output into a vector and releases the
// builder's array, so a Chain owns its bytes.
Chain build(const std::vector<std::uint8_t>& pixels, std::uint32_t w, std::uint32_t h,
            std::uint32_t profile) {
    Chain chain;
    std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    chain.ok = buildTextureRgbaMipChainForProfile(pixels.data(), w, h, pixels.size(), profile,
                                                  &data, &size, &chain.levels);
    if (chain.ok) chain.bytes.assign(data, data + size);
    // The array belongs to the caller and has to be released with delete[]. The pointer starts as
    // null, for which delete[] does nothing.
    delete[] data;
    return chain;
}

TEST(MipChain, LevelShapesAndFootprints) {
    const std::vector<std::uint8_t> one = {1, 2, 3, 4};
    const Chain single = build(one, 1, 1, 0);
    // A 1 x 1 image is already its own last level, so the chain is just the input.
    ASSERT_TRUE(single.ok);
    EXPECT_EQ(single.levels, 1u);
    EXPECT_EQ(single.bytes, one);

    // 5 x 3 with texel value = its column: the 2 x 1 level's footprints are 6 and 9 texels.
    std::vector<std::uint8_t> wide;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 4; ++c)
                wide.push_back(static_cast<std::uint8_t>(x * 10 + c));
    const Chain five = build(wide, 5, 3, 0);
    ASSERT_TRUE(five.ok);
    EXPECT_EQ(five.levels, 3u);
    // The levels are 5 x 3, 2 x 1 and 1 x 1: 15, 2 and 1 texels, or 60, 8 and 4 bytes. Level 1
    // therefore starts at byte 60 and its second texel at byte 64.
    ASSERT_EQ(five.bytes.size(), 60u + 8u + 4u);
    // The added 3 is half the divisor and rounds to nearest: (0 + 30 + 3) / 6 gives 5. The next
    // line does the same with 4 for nine texels: (60 + 90 + 120 + 4) / 9 gives 30.
    EXPECT_EQ(five.bytes[60], (0 * 3 + 10 * 3 + 3) / 6);            // columns 0 and 1
    EXPECT_EQ(five.bytes[64], (20 * 3 + 30 * 3 + 40 * 3 + 4) / 9);  // columns 2 to 4

    // The height is already 1 and stays there while the width halves: 4 x 1, 2 x 1, 1 x 1.
    const Chain row = build(std::vector<std::uint8_t>(16, 9), 4, 1, 3);
    ASSERT_TRUE(row.ok);
    EXPECT_EQ(row.levels, 3u);
    EXPECT_EQ(row.bytes.size(), 16u + 8u + 4u);
    EXPECT_EQ(textureMipLevelCount(4, 1), 3u);
    EXPECT_EQ(textureMipLevelCount(0, 7), 0u);
    // The longer side decides the count: 1024 halves ten times to reach 1, which makes 11 levels.
    // A zero side gives no levels at all, as the line before shows.
    EXPECT_EQ(textureMipLevelCount(1024, 3), 11u);
}

TEST(MipChain, ColourAveragesInLinearLightAndNormalsAsUnitVectors) {
    // One black and one white texel under profile 1. Half of full linear light encodes to 188 in
    // sRGB, where averaging the stored bytes would give about 128. Byte 8 is the first byte of the
    // 1 x 1 level.
    const Chain colour = build({0, 0, 0, 255, 255, 255, 255, 255}, 2, 1, 1);
    ASSERT_TRUE(colour.ok);
    EXPECT_EQ(colour.bytes[8], 188);
    EXPECT_EQ(colour.bytes[11], 255);
    // The two normals point in opposite x directions and cancel out, so there is no average
    // direction to normalise; the expected texel then points along the second channel.
    const Chain normal = build({255, 128, 128, 255, 0, 128, 128, 255}, 2, 1, 2);
    ASSERT_TRUE(normal.ok);
    EXPECT_EQ(std::vector<std::uint8_t>(normal.bytes.begin() + 8, normal.bytes.end()),
              (std::vector<std::uint8_t>{128, 255, 128, 255}));
    // Two equal normals must come back unchanged, without drift from decoding, normalising and
    // encoding again.
    const Chain flat = build({128, 128, 255, 255, 128, 128, 255, 255}, 2, 1, 2);
    ASSERT_TRUE(flat.ok);
    EXPECT_EQ(std::vector<std::uint8_t>(flat.bytes.begin() + 8, flat.bytes.end()),
              (std::vector<std::uint8_t>{128, 128, 255, 255}));
}

// Stands in for an allocator that has run out of memory.
void* refuse(void*, std::uint64_t) {
    return nullptr;
}

TEST(MipChain, RefusalsClearTheOutputs) {
    const std::vector<std::uint8_t> pixels(16, 1);
    struct Case {
        std::uint32_t profile;
        std::uint64_t bytes;
        MipChainAllocate allocate;
    };
    // Each row breaks one thing for a 2 x 2 image: a profile past 3, one byte fewer than the 16
    // needed, an allocator that returns null, and no allocator at all.
    const Case cases[] = {
        {4, 16, allocateMipChain}, {0, 15, allocateMipChain}, {0, 16, refuse}, {1, 16, nullptr}};
    for (const Case& c : cases) {
        // The outputs start with non-zero values, so the checks below prove that a refusal clears
        // them and does not merely leave them alone. The pointer is only compared here.
        std::uint8_t* data = reinterpret_cast<std::uint8_t*>(1);
        std::uint64_t size = 7;
        std::uint32_t levels = 7;
        EXPECT_FALSE(buildTextureRgbaMipChainWithAllocator(
            pixels.data(), 2, 2, c.bytes, c.profile, &data, &size, &levels, c.allocate, nullptr));
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(levels, 0u);
    }
}

TEST(MipChain, RandomImagesFollowThePythonRules) {
    // The fixed seed gives the same images on every run, so a failure can be reproduced.
    drav_test::SplitMix64 random{0x6d697073};
    // Odd sides and a one-texel width force the uneven footprints that a square power of two such
    // as 16 x 16 never reaches.
    const std::uint32_t sizes[][2] = {{7, 5}, {16, 16}, {1, 9}, {13, 2}};
    for (const auto& size : sizes) {
        std::vector<std::uint8_t> pixels(std::size_t{size[0]} * size[1] * 4);
        for (auto& p : pixels)
            p = static_cast<std::uint8_t>(random.next());
        for (std::uint32_t profile = 0; profile < 4; ++profile) {
            const Chain chain = build(pixels, size[0], size[1], profile);
            ASSERT_TRUE(chain.ok);
            const auto result = drav_test::run_python(
                "mip_chain.py",
                {std::to_string(size[0]), std::to_string(size[1]), std::to_string(profile)},
                drav_core::hex::lower(pixels));
            ASSERT_EQ(result.status, 0) << result.err;
            // The script may spread its hex over several lines; joined together they must hold two
            // digits for each byte of the chain.
            std::string expected_hex;
            std::istringstream lines(result.out);
            for (std::string line; std::getline(lines, line);)
                expected_hex += line;
            ASSERT_EQ(expected_hex.size(), chain.bytes.size() * 2);
            for (std::size_t i = 0; i < chain.bytes.size(); ++i) {
                const int expected = std::stoi(expected_hex.substr(i * 2, 2), nullptr, 16);
                const int difference = std::abs(expected - chain.bytes[i]);
                // Single against double precision: the float filters may differ by one step.
                EXPECT_LE(difference, profile == 1 || profile == 2 ? 1 : 0)
                    << size[0] << "x" << size[1] << " profile " << profile << " byte " << i;
            }
        }
    }
}

}  // namespace

}  // namespace mip_chain_test
