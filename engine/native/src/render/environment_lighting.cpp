/*
 * Supplies the irradiance, specular and BRDF textures of environment lighting as 1x1 fallbacks
 * with one shared sampler. Creation either yields the complete set or undoes itself through
 * destroyEnvironmentLighting. The accessors accept a null object and then answer with a null
 * handle or false.
 */
#include "render/environment_lighting.h"

#include "render/image_data.h"
#include "vulkan/application.h"
#include "vulkan/device.h"
#include "vulkan/textures.h"

#include <new>

namespace drav_native {

namespace {

// Uploads a single four-byte texel under the given owner name. On a failed upload the allocation
// record is deleted and null returned.
ImageAllocation* fallback(ApplicationContext* context, const std::uint8_t (&texel)[4],
                          const char* owner) {
    auto* out = new (std::nothrow) ImageAllocation{};
    if (out == nullptr) return nullptr;
    std::uint8_t pixels[4] = {texel[0], texel[1], texel[2], texel[3]};
    const ImageData image{pixels, 4, 1, 1, {}};
    if (!imageDataToNamedImageMemory(context, &image, out, owner, kLifetimeApplication)) {
        delete out;
        return nullptr;
    }
    return out;
}

}  // namespace

EnvironmentLighting* createEnvironmentLighting(ApplicationContext* context,
                                               std::uint32_t ibl_quality) {
    if (context == nullptr || context->device_context == nullptr) return nullptr;
    // The {} leaves pointers and handles empty, which the cleanup relies on when creation stops
    // halfway.
    auto* lighting = new (std::nothrow) EnvironmentLighting{};
    if (lighting == nullptr) return nullptr;
    // Only stored here; the fallbacks are the same for each quality.
    lighting->iblQuality = ibl_quality;
    // No sky contribution until image-based lighting exists; the BRDF lookup answers (1, 0).
    const std::uint8_t black[4] = {0, 0, 0, 255};
    const std::uint8_t brdf[4] = {255, 0, 0, 255};
    lighting->irradiance = fallback(context, black, "environment-irradiance-fallback");
    lighting->specular = fallback(context, black, "environment-specular-fallback");
    lighting->brdf = fallback(context, brdf, "environment-brdf-fallback");
    // All three images are attempted before this test, but the sampler is created only when they
    // all exist.
    if (lighting->irradiance == nullptr || lighting->specular == nullptr ||
        lighting->brdf == nullptr ||
        createTextureSampler(context->device_context, &lighting->sampler) != 1) {
        destroyEnvironmentLighting(context, lighting);
        return nullptr;
    }
    return lighting;
}

// Nothing here sets iblConstructed, so having the fallbacks does not count as constructed.
bool environmentLightingIblConstructed(const EnvironmentLighting* lighting) {
    return lighting != nullptr && lighting->iblConstructed != 0;
}

// The view is borrowed: the lighting keeps ownership, and the handle must not be used after its
// destruction.
VkImageView environmentLightingIrradianceView(const EnvironmentLighting* lighting) {
    return lighting == nullptr || lighting->irradiance == nullptr ? VK_NULL_HANDLE
                                                                  : lighting->irradiance->view;
}
VkImageView environmentLightingPrefilteredSpecularView(const EnvironmentLighting* lighting) {
    return lighting == nullptr || lighting->specular == nullptr ? VK_NULL_HANDLE
                                                                : lighting->specular->view;
}
VkImageView environmentLightingBrdfLutView(const EnvironmentLighting* lighting) {
    return lighting == nullptr || lighting->brdf == nullptr ? VK_NULL_HANDLE : lighting->brdf->view;
}
VkSampler environmentLightingSampler(const EnvironmentLighting* lighting) {
    return lighting == nullptr ? VK_NULL_HANDLE : lighting->sampler;
}

// With a non-null lighting, context and its device_context must be set, because the device comes
// from them. Vulkan requires that submitted work no longer uses the sampler or images.
void destroyEnvironmentLighting(ApplicationContext* context, EnvironmentLighting* lighting) {
    if (lighting == nullptr) return;
    VkDevice device = context->device_context->device;
    if (lighting->sampler != VK_NULL_HANDLE) vkDestroySampler(device, lighting->sampler, nullptr);
    destroyImageMemory(device, lighting->irradiance);
    destroyImageMemory(device, lighting->specular);
    destroyImageMemory(device, lighting->brdf);
    delete lighting;
}

}  // namespace drav_native
