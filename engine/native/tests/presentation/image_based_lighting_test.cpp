// The split-sum product on the CPU: sizes per quality, the sky model, the sampling pattern, the
// table shapes, and every byte within 1 of the double-precision Python reference
// (tools/oracles/ibl_product.py), whose identity must match byte for byte.
#include "renderer/image_based_lighting.h"

#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace drav_native {
namespace image_based_lighting_test {

namespace {

TEST(IblSky, RadianceAtTheHorizonCarriesTheGlow) {
    double rgb[3];
    environmentRadiance(0.0, rgb);
    EXPECT_NEAR(rgb[0], 0.2976, 1e-12);
    EXPECT_NEAR(rgb[1], 0.3588, 1e-12);
    EXPECT_NEAR(rgb[2], 0.47, 1e-12);
    environmentRadiance(-1.0, rgb);
    // Looking straight down, the glow adds only about 9e-10, yet that is still well above the
    // tolerance of 1e-12, so leaving the term out would fail.
    EXPECT_NEAR(rgb[0], 0.14 + 0.08 * std::exp(-18.0) * 0.72, 1e-12);
    // The binary digits are mirrored about the point: 2 is 10, giving 0.01 or 0.25, and 3 is 11,
    // giving 0.11 or 0.75. Such fractions are exact in a double, so plain equality works.
    EXPECT_EQ(ibl_radical_inverse(0), 0.0);
    EXPECT_EQ(ibl_radical_inverse(1), 0.5);
    EXPECT_EQ(ibl_radical_inverse(2), 0.25);
    EXPECT_EQ(ibl_radical_inverse(3), 0.75);
}

TEST(IblProduct, SizesFollowTheQualityAndOtherQualitiesAreRefused) {
    struct Case {
        std::uint32_t quality;
        std::uint32_t rows, levels, specularRows, side;
        std::uint64_t total;
    };
    // The totals are texels times 4 bytes. Quality 1 has 1 × 8 + 4 × 16 + 32 × 32 = 1096 texels,
    // hence 4384; quality 2 has 16 + 160 + 4096 = 4272, hence 17088.
    for (const Case& c : {Case{1, 8, 4, 16, 32, 4384}, Case{2, 16, 5, 32, 64, 17088}}) {
        IblProduct p{};
        ASSERT_TRUE(buildEnvironmentIblProduct(c.quality, &p));
        EXPECT_EQ(p.irradianceWidth, 1U);
        EXPECT_EQ(p.irradianceHeight, c.rows);
        EXPECT_EQ(p.specularWidth, c.levels);
        EXPECT_EQ(p.roughnessLevels, c.levels);
        EXPECT_EQ(p.specularHeight, c.specularRows);
        EXPECT_EQ(p.brdfWidth, c.side);
        EXPECT_EQ(p.irradianceBytes + p.specularBytes + p.brdfBytes, c.total);
        // The ground row is darker than the sky row; BRDF blue 0 and alpha 255 everywhere.
        const int first = p.irradiance[0] + p.irradiance[1] + p.irradiance[2];
        // The irradiance map is one texel wide, so a row is 4 bytes and this points at the last
        // one, the sky.
        const std::uint8_t* last = p.irradiance + (c.rows - 1) * 4;
        EXPECT_LT(first, last[0] + last[1] + last[2]);
        for (std::uint64_t i = 0; i < p.brdfBytes; i += 4) {
            ASSERT_EQ(p.brdf[i + 2], 0) << i;
            ASSERT_EQ(p.brdf[i + 3], 255) << i;
        }
        destroyEnvironmentIblProduct(&p);
        // Destroying also clears the pointer, so the product does not keep an address that has
        // been released.
        EXPECT_EQ(p.irradiance, nullptr);
    }
    IblProduct refused{};
    EXPECT_FALSE(buildEnvironmentIblProduct(0, &refused));
    EXPECT_FALSE(buildEnvironmentIblProduct(3, &refused));
    EXPECT_EQ(refused.brdf, nullptr);
}

// Returns void because the ASSERT macros require it. A failed ASSERT leaves only this function, so
// the caller goes on to its next table.
void expect_within_one(const std::string& name, const std::uint8_t* bytes, std::uint64_t size,
                       const std::string& reference_hex) {
    // Two hex digits stand for one byte. Checking the length first keeps the substr calls below
    // within the string.
    ASSERT_EQ(reference_hex.size(), size * 2) << name;
    for (std::uint64_t i = 0; i < size; ++i) {
        const int expected = std::stoi(reference_hex.substr(i * 2, 2), nullptr, 16);
        ASSERT_LE(std::abs(expected - bytes[i]), 1) << name << " byte " << i;
    }
}

TEST(IblProduct, EveryByteMatchesTheDoublePrecisionReference) {
    for (std::uint32_t quality : {1U, 2U}) {
        IblProduct p{};
        ASSERT_TRUE(buildEnvironmentIblProduct(quality, &p));
        const drav_test::PythonResult r =
            drav_test::run_python("ibl_product.py", {std::to_string(quality)});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto reference = drav_test::key_value_lines(r.out);
        expect_within_one("irradiance", p.irradiance, p.irradianceBytes,
                          reference.at("irradiance"));
        expect_within_one("specular", p.specular, p.specularBytes, reference.at("specular"));
        expect_within_one("brdf", p.brdf, p.brdfBytes, reference.at("brdf"));
        // Room for 64 characters and the terminator that the string comparison relies on.
        char identity[65];
        environment_ibl_product_identity(&p, identity);
        char again[65];
        // A second run over the same product shows that the identity depends on nothing left over
        // from the first.
        environment_ibl_product_identity(&p, again);
        EXPECT_STREQ(identity, again);
        // The double-precision build reproduces the reference exactly, so the identity is
        // hashlib's over the same three texts.
        EXPECT_EQ(std::string(identity), reference.at("identity")) << quality;
        destroyEnvironmentIblProduct(&p);
    }
}

}  // namespace
}  // namespace image_based_lighting_test
}  // namespace drav_native
