#pragma once
// The environment lighting the basic pipeline samples: the split-sum image-based lighting product
// (irradiance, prefiltered specular, BRDF lookup) uploaded once at application creation with one
// sampler. Quality 0, or a product that cannot be built or uploaded, gives three 1 × 1 fallback
// images and reports itself as not constructed, so the policy records the fallback. The product's
// identity and size are logged on standard output.

#include "gpu/resources.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

struct renderer_context;

struct EnvironmentLighting {
    renderer_context* context;
    ImageAllocation* irradiance;
    ImageAllocation* specular;
    ImageAllocation* brdf;
    VkSampler sampler;
    std::uint32_t iblQuality;
    std::uint32_t roughnessLevels;
    std::uint64_t productBytes;
    char productSha256[65];
    std::uint8_t iblConstructed;
};

// Null for a missing context or device, a quality above 2, or when the sampler or a fallback image
// cannot be made; nothing is left behind.
EnvironmentLighting* createEnvironmentLighting(renderer_context* context,
                                               std::uint32_t ibl_quality);
// Builds, identifies and uploads the product of quality 1 or 2; false when any step fails.
bool uploadIblProduct(EnvironmentLighting* lighting, std::uint32_t quality);
// A width × height RGBA8 sampled image of one level under `name` ("application" lifetime).
bool uploadProductImage(renderer_context* context, const std::uint8_t* pixels, std::uint64_t bytes,
                        std::int32_t width, std::int32_t height, const char* name,
                        ImageAllocation** out);
bool environmentLightingIblConstructed(const EnvironmentLighting* lighting);
VkImageView environmentLightingIrradianceView(const EnvironmentLighting* lighting);
VkImageView environmentLightingPrefilteredSpecularView(const EnvironmentLighting* lighting);
VkImageView environmentLightingBrdfLutView(const EnvironmentLighting* lighting);
VkSampler environmentLightingSampler(const EnvironmentLighting* lighting);
std::uint32_t environmentLightingQuality(const EnvironmentLighting* lighting);
std::uint32_t environmentLightingRoughnessLevels(const EnvironmentLighting* lighting);
std::uint64_t environmentLightingProductBytes(const EnvironmentLighting* lighting);
// The 64 hexadecimal digits; null for a null argument.
const char* environmentLightingProductSha256(const EnvironmentLighting* lighting);
// BRDF, specular and irradiance images, then the sampler. Null is ignored.
void destroyEnvironmentLighting(renderer_context* context, EnvironmentLighting* lighting);

// Tests: the next product upload fails as a device refusal would.
void environment_lighting_fail_next_product_upload(bool fail);

}  // namespace drav_native
