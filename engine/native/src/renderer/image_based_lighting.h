#pragma once
// The split-sum image-based lighting product of the fixed analytic sky, built on the CPU: an
// irradiance table, a prefiltered specular table with one column per roughness level and a BRDF
// integration table. The sky depends only on a direction's height, so every table is indexed by
// elevation and the product is a few kilobytes. Computed in double precision, quantised to RGBA8;
// identified by a SHA-256 over the three images' SHA-256 texts.

#include <cstdint>

namespace drav_native {

struct IblProduct {
    std::uint8_t* irradiance;
    std::uint8_t* specular;
    std::uint8_t* brdf;
    std::uint32_t irradianceWidth;  // 1
    std::uint32_t irradianceHeight;
    std::uint32_t specularWidth;  // the roughness level count
    std::uint32_t specularHeight;
    std::uint32_t roughnessLevels;
    std::uint32_t brdfWidth;
    std::uint32_t brdfHeight;
    std::uint64_t irradianceBytes;
    std::uint64_t specularBytes;
    std::uint64_t brdfBytes;
};

// Linear RGB of the sky for a unit direction's Y component.
void environmentRadiance(double y, double out[3]);
// The base-2 radical inverse of k: its 32 bits reversed, times 2^−32.
double ibl_radical_inverse(std::uint32_t k);
void importanceSampleGgx(double u1, double u2, double roughness, const double normal[3],
                         double out[3]);
// Qualities 1 and 2; false (the record zeroed) otherwise or when memory runs out.
bool buildEnvironmentIblProduct(std::uint32_t quality, IblProduct* product);
void destroyEnvironmentIblProduct(IblProduct* product);
// SHA-256 hex over the three 65-byte hex texts (irradiance, specular, BRDF), NUL included.
void environment_ibl_product_identity(const IblProduct* product, char out[65]);

}  // namespace drav_native
