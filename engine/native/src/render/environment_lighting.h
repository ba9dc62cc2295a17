#pragma once
// The environment lighting the basic pipeline samples: irradiance, prefiltered specular and the
// BRDF lookup with one sampler. Until image-based lighting is built these are 1 x 1 fallbacks and
// the lighting reports itself as not constructed, so the policy records the fallback.

#include "vulkan/resources.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace drav_native {

struct ApplicationContext;

struct EnvironmentLighting {
    ImageAllocation* irradiance;
    ImageAllocation* specular;
    ImageAllocation* brdf;
    VkSampler sampler;
    std::uint32_t iblQuality;
    std::uint8_t iblConstructed;
};

// Null when a fallback image or the sampler cannot be made; nothing is left behind.
EnvironmentLighting* createEnvironmentLighting(ApplicationContext* context,
                                               std::uint32_t ibl_quality);
bool environmentLightingIblConstructed(const EnvironmentLighting* lighting);
VkImageView environmentLightingIrradianceView(const EnvironmentLighting* lighting);
VkImageView environmentLightingPrefilteredSpecularView(const EnvironmentLighting* lighting);
VkImageView environmentLightingBrdfLutView(const EnvironmentLighting* lighting);
VkSampler environmentLightingSampler(const EnvironmentLighting* lighting);
// Null is ignored.
void destroyEnvironmentLighting(ApplicationContext* context, EnvironmentLighting* lighting);

}  // namespace drav_native
