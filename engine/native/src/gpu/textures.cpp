/*
 * Turns RGBA8 pixels in CPU memory into Vulkan images that shaders can sample, and later
 * overwrites parts of them. Both image-data paths check their arguments, zero the out record and
 * meet in upload_rgba, which stages the bytes, creates the image, copies the levels and adds the
 * view. Region updates pack the changed rectangles into one staging buffer and leave the image and
 * its view in place. The offscreen path has no pixels to upload, so it creates an image and moves
 * it to its attachment layout. When a creation step fails, undo releases what exists and zeroes
 * the record again.
 */
#include "gpu/textures.h"

#include "gpu/device.h"
#include "image/texture_mip_chain.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace drav_native {

namespace {

// The command pool is not checked here, so a caller must supply a valid one.
bool usable(const TextureUploadTarget* context) {
    return context != nullptr && context->device_context != nullptr &&
           context->device_context->device != VK_NULL_HANDLE;
}

// The size must match exactly, with four bytes per pixel: a 3 x 2 image needs 24 bytes. Dimensions
// are tested for at least 1 before the casts, so a negative value cannot become a huge unsigned
// one, and the product is formed in 64 bits.
bool pixels_match(const ImageData* image) {
    return image != nullptr && image->pixels != nullptr && image->width >= 1 &&
           image->height >= 1 &&
           image->byteSize == std::uint64_t(image->width) * std::uint64_t(image->height) * 4;
}

// Releases a partly built image. The view goes before the image it refers to, and the image before
// the memory bound to it. Zeroing the record afterwards keeps a caller from seeing destroyed
// handles.
void undo(VulkanDeviceContext* device_context, BufferAllocation* staging, ImageAllocation* out) {
    destroyBufferMemory(device_context, staging);
    VkDevice device = device_context->device;
    if (out->view != VK_NULL_HANDLE) vkDestroyImageView(device, out->view, nullptr);
    if (out->image != VK_NULL_HANDLE) vkDestroyImage(device, out->image, nullptr);
    releaseVulkanMemory(device, &out->memory);
    *out = ImageAllocation{};
}

// Staging copy of `bytes`, an RGBA8 image of `levels`, the chain upload and a view of all levels.
bool upload_rgba(const TextureUploadTarget* context, const std::uint8_t* bytes, std::uint64_t size,
                 std::uint32_t width, std::uint32_t height, std::uint32_t levels, const char* owner,
                 std::uint32_t lifetime, ImageAllocation* out) {
    VulkanDeviceContext* device_context = context->device_context;
    VkDevice device = device_context->device;
    BufferAllocation staging{};
    // Nothing has been created in the out record at this point, so it is still zeroed and needs no
    // undo.
    if (!tryCreateStagingBufferMemory(device_context, size, bytes, &staging)) return false;
    // The upload runs only if the image was created, because || stops at the first failure.
    // TRANSFER_DST allows the staging copy and SAMPLED allows shader reads.
    if (!createNamedImageWithMipLevels(device, device_context->physical_device, width, height,
                                       levels, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TILING_OPTIMAL,
                                       VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                                       VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &out->image,
                                       &out->memory, owner, lifetime) ||
        !uploadBufferToTextureImageMipChain(device, context->command_pool,
                                            device_context->graphics_queue, staging.buffer,
                                            out->image, width, height, levels)) {
        undo(device_context, &staging, out);
        return false;
    }
    out->view = createImageViewWithMipLevels(device, out, VK_FORMAT_R8G8B8A8_UNORM,
                                             VK_IMAGE_ASPECT_COLOR_BIT, levels);
    if (out->view == VK_NULL_HANDLE) {
        undo(device_context, &staging, out);
        return false;
    }
    out->mip_levels = levels;
    // The staging buffer can go now because the upload has already waited for the GPU.
    destroyBufferMemory(device_context, &staging);
    return true;
}

}  // namespace

bool imageDataToNamedImageMemory(const TextureUploadTarget* context, const ImageData* image,
                                 ImageAllocation* out, const char* owner, std::uint32_t lifetime) {
    // These tests come before the reset of the out record, which is what leaves it untouched when
    // an argument is rejected.
    if (!usable(context) || !pixels_match(image) || out == nullptr || owner == nullptr ||
        owner[0] == '\0' || lifetime > kLifetimeApplication)
        return false;
    *out = ImageAllocation{};
    if (!upload_rgba(context, image->pixels, image->byteSize,
                     static_cast<std::uint32_t>(image->width),
                     static_cast<std::uint32_t>(image->height), 1, owner, lifetime, out))
        return false;
    out->texture_profile = 0;
    return true;
}

bool imageDataToTextureImageMemory(const TextureUploadTarget* context, const ImageData* image,
                                   ImageAllocation* out, std::uint32_t profile) {
    if (!usable(context) || !pixels_match(image) || out == nullptr || profile > 4) return false;
    *out = ImageAllocation{};
    std::uint8_t* chain = nullptr;
    std::uint64_t chain_bytes = 0;
    std::uint32_t levels = 0;
    const auto width = static_cast<std::uint32_t>(image->width);
    const auto height = static_cast<std::uint32_t>(image->height);
    // On success the chain is a new[] array that this function must release, and levels tells how
    // many mip levels it holds, one after another.
    if (!buildTextureRgbaMipChainForProfile(image->pixels, width, height, image->byteSize, profile,
                                            &chain, &chain_bytes, &levels))
        return false;
    const bool made = upload_rgba(context, chain, chain_bytes, width, height, levels,
                                  "texture-image", kLifetimeScene, out);
    // Freed before the result is tested, so success and failure both release it.
    delete[] chain;
    if (!made) return false;
    out->texture_profile = profile;
    return true;
}

// Uses profile 0 and so inherits the checks, owner label and scene lifetime of the texture path.
bool imageDataToImageMemory(const TextureUploadTarget* context, const ImageData* image,
                            ImageAllocation* out) {
    return imageDataToTextureImageMemory(context, image, out, 0);
}

// Images with more than one mip level are refused, since writing level 0 alone would leave the
// smaller levels showing old pixels.
bool updateImageMemoryRgbaRegions(const TextureUploadTarget* context, const ImageAllocation* image,
                                  const std::uint8_t* pixels, std::uint32_t source_width,
                                  std::uint32_t source_height, const RgbaRect* rects,
                                  std::uint64_t count) {
    if (!usable(context) || image == nullptr || image->image == VK_NULL_HANDLE ||
        image->mip_levels != 1 || pixels == nullptr)
        return false;
    std::uint64_t total = 0;
    // Checks the rectangles against the source size and yields the packed byte total, so both
    // allocations below depend on it succeeding.
    if (!measure_rgba_rects(source_width, source_height, rects, count, &total)) return false;
    auto* packed = new (std::nothrow) std::uint8_t[total];
    auto* regions = new (std::nothrow) ImageRegion[count];
    // One of the two may have succeeded; delete[] on null does nothing, so both can be released
    // without a test.
    if (packed == nullptr || regions == nullptr) {
        delete[] packed;
        delete[] regions;
        return false;
    }
    pack_rgba_rects(pixels, source_width, rects, count, packed, regions);
    VulkanDeviceContext* device_context = context->device_context;
    BufferAllocation staging{};
    const bool staged = tryCreateStagingBufferMemory(device_context, total, packed, &staging);
    // The packed bytes now live in the staging buffer. The regions must stay until the copy has
    // been recorded from them.
    delete[] packed;
    const bool done =
        staged && updateTextureImageRegions(device_context->device, context->command_pool,
                                            device_context->graphics_queue, staging.buffer,
                                            image->image, regions, count);
    delete[] regions;
    destroyBufferMemory(device_context, &staging);
    return done;
}

bool updateImageMemoryRgbaRegion(const TextureUploadTarget* context, const ImageAllocation* image,
                                 const std::uint8_t* pixels, std::uint32_t source_width,
                                 std::uint32_t source_height, std::uint32_t x, std::uint32_t y,
                                 std::uint32_t width, std::uint32_t height) {
    const RgbaRect rect{x, y, width, height};
    return updateImageMemoryRgbaRegions(context, image, pixels, source_width, source_height, &rect,
                                        1);
}

// The image gets no TRANSFER_DST usage, so it is filled by rendering and cannot take the region
// updates above.
bool createOffscreenImageMemory(const TextureUploadTarget* context, std::uint32_t width,
                                std::uint32_t height, ImageAllocation* out) {
    if (!usable(context) || out == nullptr || width == 0 || height == 0) return false;
    *out = ImageAllocation{};
    VulkanDeviceContext* device_context = context->device_context;
    VkDevice device = device_context->device;
    // Stays empty; it fills the staging parameter of undo, as this path has no staging buffer.
    BufferAllocation none{};
    if (!createNamedImage(device, device_context->physical_device, width, height,
                          VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TILING_OPTIMAL,
                          VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                          VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &out->image, &out->memory,
                          "offscreen-scene-color", kLifetimeSwapchain) ||
        !transitionTextureImageLayout(device, context->command_pool, device_context->graphics_queue,
                                      out->image, VK_IMAGE_LAYOUT_UNDEFINED,
                                      VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)) {
        undo(device_context, &none, out);
        return false;
    }
    out->view = createImageView(device, out, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT);
    if (out->view == VK_NULL_HANDLE) {
        undo(device_context, &none, out);
        return false;
    }
    out->mip_levels = 1;
    return true;
}

}  // namespace drav_native
