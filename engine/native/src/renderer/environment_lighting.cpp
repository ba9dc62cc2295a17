/*
 * Creating the environment lighting makes the sampler first, then tries the full image set, and on
 * failure swaps in one-texel images so that callers get three views either way. All state sits in
 * one EnvironmentLighting record, which owns its images and sampler and borrows the renderer
 * context, so that context and its device must outlive it. The accessors read the record and
 * accept null. A file-level flag lets a test force a single product upload to fail and so reach
 * the fallback path.
 */
#include "renderer/environment_lighting.h"

#include "gpu/device.h"
#include "gpu/memory_ledger.h"
#include "gpu/textures.h"
#include "image/image_data.h"
#include "renderer/image_based_lighting.h"
#include "renderer/renderer_context.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace drav_native {

namespace {

// Consumed by the next uploadIblProduct call that gets past building its product. Fallback uploads
// don't look at it, so an injected failure still leaves usable lighting.
bool g_fail_next_upload = false;

constexpr std::uint8_t kBlack[4] = {0, 0, 0, 255};
// Red is 1.0 and green 0.0 once normalised: in the usual split-sum lookup that is a scale of one
// and no bias.
constexpr std::uint8_t kNeutralBrdf[4] = {255, 0, 0, 255};

VkSampler create_sampler(VkDevice device) {
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = VK_FILTER_LINEAR;
    info.minFilter = VK_FILTER_LINEAR;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.mipLodBias = 0.0F;
    info.anisotropyEnable = VK_FALSE;
    info.maxAnisotropy = 1.0F;
    info.compareEnable = VK_FALSE;
    info.compareOp = VK_COMPARE_OP_ALWAYS;
    // Both LOD limits are zero, so sampling stays on the base level and the mipmap mode has no
    // influence. The border colour is likewise idle, because all three axes clamp to the edge.
    info.minLod = 0.0F;
    info.maxLod = 0.0F;
    info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    info.unnormalizedCoordinates = VK_FALSE;
    VkSampler sampler = VK_NULL_HANDLE;
    return vkCreateSampler(device, &info, nullptr, &sampler) == VK_SUCCESS ? sampler
                                                                           : VK_NULL_HANDLE;
}

// Each pointer is cleared after its image goes, so a second call does nothing. That matters when a
// fallback upload fails: createEnvironmentLighting has already called this once, and
// destroyEnvironmentLighting calls it again.
void destroy_images(EnvironmentLighting* lighting) {
    VkDevice device = lighting->context->device_context->device;
    for (ImageAllocation** image : {&lighting->brdf, &lighting->specular, &lighting->irradiance}) {
        if (*image != nullptr) destroyImageMemory(device, *image);
        *image = nullptr;
    }
}

}  // namespace

void environment_lighting_fail_next_product_upload(bool fail) {
    g_fail_next_upload = fail;
}

// `*out` is written only on success and then belongs to the caller; on failure it keeps its former
// value. The byte count is passed on without being compared with width × height × 4, so the caller
// must supply a matching one.
bool uploadProductImage(renderer_context* context, const std::uint8_t* pixels, std::uint64_t bytes,
                        std::int32_t width, std::int32_t height, const char* name,
                        ImageAllocation** out) {
    if (context == nullptr || pixels == nullptr || bytes == 0 || width <= 0 || height <= 0 ||
        out == nullptr) {
        return false;
    }
    auto* image = new (std::nothrow) ImageAllocation{};
    if (image == nullptr) return false;
    // The upload reads the pixels and never writes them.
    const ImageData data{const_cast<std::uint8_t*>(pixels), bytes, width, height, {}};
    if (!imageDataToNamedImageMemory(context, &data, image, name, kLifetimeApplication)) {
        delete image;
        return false;
    }
    *out = image;
    return true;
}

// The three image pointers should be empty on entry, since a successful upload overwrites them
// without releasing what they held. After a failure the record may hold some of the images and
// already carries the product's hash, so the caller has to clean up, as createEnvironmentLighting
// does.
bool uploadIblProduct(EnvironmentLighting* lighting, std::uint32_t quality) {
    if (lighting == nullptr) return false;
    IblProduct product{};
    if (!buildEnvironmentIblProduct(quality, &product)) return false;
    environment_ibl_product_identity(&product, lighting->productSha256);
    renderer_context* context = lighting->context;
    const bool injected = g_fail_next_upload;
    // Cleared before the uploads, so one request fails one product only. If the build above fails,
    // the flag stays set for the next attempt.
    g_fail_next_upload = false;
    // The chain stops at the first failure, and an injected one stops it before any image is made.
    const bool uploaded =
        !injected &&
        uploadProductImage(context, product.irradiance, product.irradianceBytes,
                           static_cast<std::int32_t>(product.irradianceWidth),
                           static_cast<std::int32_t>(product.irradianceHeight),
                           "environment-irradiance", &lighting->irradiance) &&
        uploadProductImage(context, product.specular, product.specularBytes,
                           static_cast<std::int32_t>(product.specularWidth),
                           static_cast<std::int32_t>(product.specularHeight),
                           "environment-prefiltered-specular", &lighting->specular) &&
        uploadProductImage(
            context, product.brdf, product.brdfBytes, static_cast<std::int32_t>(product.brdfWidth),
            static_cast<std::int32_t>(product.brdfHeight), "environment-brdf-lut", &lighting->brdf);
    // These fields change only when all three images exist, so a set iblConstructed means that the
    // quality, level count and byte total describe the images held.
    if (uploaded) {
        lighting->iblQuality = quality;
        lighting->roughnessLevels = product.roughnessLevels;
        lighting->productBytes =
            product.irradianceBytes + product.specularBytes + product.brdfBytes;
        lighting->iblConstructed = 1;
    }
    // Reached on success and failure alike, after the last upload call has returned, because the
    // uploads read the product's own pixel arrays.
    destroyEnvironmentIblProduct(&product);
    return uploaded;
}

EnvironmentLighting* createEnvironmentLighting(renderer_context* context,
                                               std::uint32_t ibl_quality) {
    if (context == nullptr || context->device_context == nullptr || ibl_quality > 2) {
        return nullptr;
    }
    auto* lighting = new (std::nothrow) EnvironmentLighting{};
    if (lighting == nullptr) return nullptr;
    lighting->context = context;
    lighting->sampler = create_sampler(context->device_context->device);
    // No image exists yet, so the record alone has to be freed.
    if (lighting->sampler == VK_NULL_HANDLE) {
        delete lighting;
        return nullptr;
    }
    if (ibl_quality != 0 && uploadIblProduct(lighting, ibl_quality)) {
        std::printf(
            "[environment-ibl] technique=split-sum-v1 quality=%u roughnessLevels=%u bytes=%llu "
            "product=%s fallback=none\n",
            lighting->iblQuality, lighting->roughnessLevels,
            static_cast<unsigned long long>(lighting->productBytes), lighting->productSha256);
        std::fflush(stdout);
        return lighting;
    }
    // Drops whatever a partial upload left, for instance an irradiance image whose specular
    // partner failed, before the fallback uploads reuse the same pointers.
    destroy_images(lighting);
    // Fills the 65-byte field with 64 '0' characters and a terminator, replacing a hash that a
    // failed upload may have written, so the log below still prints a full-length string.
    std::memset(lighting->productSha256, '0', 64);
    lighting->productSha256[64] = '\0';
    lighting->iblQuality = 0;
    lighting->roughnessLevels = 0;
    lighting->productBytes = 0;
    lighting->iblConstructed = 0;
    if (!uploadProductImage(context, kBlack, 4, 1, 1, "environment-irradiance-fallback",
                            &lighting->irradiance) ||
        !uploadProductImage(context, kBlack, 4, 1, 1, "environment-specular-fallback",
                            &lighting->specular) ||
        !uploadProductImage(context, kNeutralBrdf, 4, 1, 1, "environment-brdf-fallback",
                            &lighting->brdf)) {
        destroyEnvironmentLighting(context, lighting);
        return nullptr;
    }
    // The logged 12 bytes are three images of one four-byte texel, while the productBytes field
    // stays 0. The requested quality tells a failed construction from a fallback that was asked
    // for.
    std::printf(
        "[environment-ibl] technique=analytic-fallback quality=0 roughnessLevels=0 bytes=12 "
        "product=%s fallback=%s\n",
        lighting->productSha256, ibl_quality != 0 ? "construction-failed" : "policy-disabled");
    std::fflush(stdout);
    return lighting;
}

bool environmentLightingIblConstructed(const EnvironmentLighting* lighting) {
    return lighting != nullptr && lighting->iblConstructed != 0;
}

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
// The quality in effect, not the one requested: a request for 2 that fell back reads as 0.
std::uint32_t environmentLightingQuality(const EnvironmentLighting* lighting) {
    return lighting == nullptr ? 0 : lighting->iblQuality;
}
std::uint32_t environmentLightingRoughnessLevels(const EnvironmentLighting* lighting) {
    return lighting == nullptr ? 0 : lighting->roughnessLevels;
}
std::uint64_t environmentLightingProductBytes(const EnvironmentLighting* lighting) {
    return lighting == nullptr ? 0 : lighting->productBytes;
}
// The pointer refers to storage inside the record and is valid only until the record is destroyed.
const char* environmentLightingProductSha256(const EnvironmentLighting* lighting) {
    return lighting == nullptr ? nullptr : lighting->productSha256;
}

// The `context` argument is used only if the record has none of its own; the record's context
// otherwise supplies the device. Vulkan requires that no pending GPU work still uses the images or
// sampler.
void destroyEnvironmentLighting(renderer_context* context, EnvironmentLighting* lighting) {
    if (lighting == nullptr) return;
    if (lighting->context == nullptr) lighting->context = context;
    destroy_images(lighting);
    if (lighting->sampler != VK_NULL_HANDLE) {
        vkDestroySampler(lighting->context->device_context->device, lighting->sampler, nullptr);
    }
    delete lighting;
}

}  // namespace drav_native
