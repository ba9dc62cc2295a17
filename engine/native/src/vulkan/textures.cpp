/*
 * Turns encoded images into RGBA8 pixels and moves RGBA8 pixels into device-local Vulkan images.
 * Decoding goes through stb_image into an ImageData that owns a new[] array. The upload functions
 * check that record, optionally build a mip chain, then pass the bytes through a temporary staging
 * buffer into a new image with a view. Existing single-level images can be patched by rectangles,
 * and an empty colour target can be made without pixels. Uploads need a context whose device,
 * command pool and graphics queue already exist, and failures are reported through return values
 * after partial work has been released.
 */
#include "textures.h"

#include "application.h"
#include "device.h"
#include "render/texture_mip_chain.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

// stb_image with stdio and the default allocator; its functions stay private to this unit
// (model image decoding compiles a separate, memory-only copy over a scoped allocator).
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace drav_native {

// The requested channel count of 4 makes stb expand grey or RGB files to RGBA, while channels
// receives the file's own count and is dropped. The result is null on failure and comes from stb's
// allocator, so it goes back through freeLoadedImage and not delete[]. The kMaxImageSide limit is
// not applied on this path.
std::uint8_t* loadImageRgbaByPath(const char* path, int* width, int* height) {
    int channels = 0;
    return stbi_load(path, width, height, &channels, 4);
}

void freeLoadedImage(std::uint8_t* pixels) {
    stbi_image_free(pixels);
}

namespace {

// Puts the record in its empty state without freeing pixels, so an array still held by the caller
// must be released beforehand.
void clear_image_data(ImageData* out) {
    out->pixels = nullptr;
    out->byteSize = 0;
    out->width = 0;
    out->height = 0;
    out->identity[0] = '\0';
}

// The error number is passed in because the calls made here could change errno before it is
// printed. Zero means the system reported nothing, as with a malformed file that was read without
// trouble, and then the stb reason is the useful part.
void print_decode_failure(const char* path, int error) {
    const char* reason = stbi_failure_reason();
    std::fprintf(stderr,
                 "[asset-load] severity=error kind=image path=\"%s\" "
                 "reason=read-or-decode-failed decoder=\"%s\" errno=%d os=\"%s\"\n",
                 path, reason != nullptr ? reason : "unavailable", error,
                 error != 0 ? std::strerror(error) : "unavailable");
    std::fflush(stderr);
}

// Checks the chain of pointers down to the device handle. The command pool and graphics queue are
// not examined, so they must have been created already.
bool usable(const ApplicationContext* context) {
    return context != nullptr && context->device_context != nullptr &&
           context->device_context->device != VK_NULL_HANDLE;
}

// The byte size must equal width * height * 4 exactly: a 256 by 128 image needs 131072 bytes. The
// signed sides are tested for at least 1 first, since a negative one would turn into a huge value
// in the unsigned product.
bool pixels_match(const ImageData* image) {
    return image != nullptr && image->pixels != nullptr && image->width >= 1 &&
           image->height >= 1 &&
           image->byteSize == std::uint64_t(image->width) * std::uint64_t(image->height) * 4;
}

// Shared failure path for a partly built image. The view goes before the image it refers to, and
// the memory is released after the image bound to it. Resetting the record at the end keeps stale
// handles from being destroyed a second time.
void undo(VulkanDeviceContext* device_context, BufferAllocation* staging, ImageAllocation* out) {
    destroyBufferMemory(device_context, staging);
    VkDevice device = device_context->device;
    if (out->view != VK_NULL_HANDLE) vkDestroyImageView(device, out->view, nullptr);
    if (out->image != VK_NULL_HANDLE) vkDestroyImage(device, out->image, nullptr);
    releaseVulkanMemory(device, &out->memory);
    *out = ImageAllocation{};
}

// Staging copy of `bytes`, an RGBA8 image of `levels`, the chain upload and a view of all levels.
bool upload_rgba(ApplicationContext* context, const std::uint8_t* bytes, std::uint64_t size,
                 std::uint32_t width, std::uint32_t height, std::uint32_t levels, const char* owner,
                 std::uint32_t lifetime, ImageAllocation* out) {
    // The caller must have zeroed *out, because undo destroys whatever non-null handles it finds
    // there. Failing at the staging step leaves that zeroed record as it is.
    VulkanDeviceContext* device_context = context->device_context;
    VkDevice device = device_context->device;
    BufferAllocation staging{};
    if (!tryCreateStagingBufferMemory(device_context, size, bytes, &staging)) return false;
    if (!createNamedImageWithMipLevels(device, device_context->physical_device, width, height,
                                       levels, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TILING_OPTIMAL,
                                       VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                                       VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &out->image,
                                       &out->memory, owner, lifetime) ||
        !uploadBufferToTextureImageMipChain(device, context->command_pool,
                                            device_context->graphics_queue, staging.buffer,
                                            out->image, width, height, levels)) {
        // Reached both when the image could not be created and when the upload failed; the null
        // checks in undo cover the handles that were not made yet.
        undo(device_context, &staging, out);
        return false;
    }
    // The level count is passed separately because out->mip_levels is still zero here and is set
    // once the view exists.
    out->view = createImageViewWithMipLevels(device, out, VK_FORMAT_R8G8B8A8_UNORM,
                                             VK_IMAGE_ASPECT_COLOR_BIT, levels);
    if (out->view == VK_NULL_HANDLE) {
        undo(device_context, &staging, out);
        return false;
    }
    out->mip_levels = levels;
    // The copy must have finished on the queue by now, since a buffer may not be destroyed while
    // the device still reads from it.
    destroyBufferMemory(device_context, &staging);
    return true;
}

}  // namespace

// Reads the header first, then decodes, then copies the pixels into an array owned by *out. On
// failure *out is left empty and, unless an argument was null, a line goes to stderr.
bool readImageDataByPath(const char* path, ImageData* out) {
    if (out == nullptr) return false;
    clear_image_data(out);
    if (path == nullptr) return false;
    // Cleared so that an error left over from earlier, unrelated work is not reported as the cause
    // of this failure.
    errno = 0;
    int width = 0;
    int height = 0;
    int channels = 0;
    if (stbi_info(path, &width, &height, &channels) == 0) {
        print_decode_failure(path, errno);
        return false;
    }
    // Checked before decoding, so that a hostile header costs no memory.
    if (width > kMaxImageSide || height > kMaxImageSide) {
        std::fprintf(stderr,
                     "[asset-load] severity=error kind=image path=\"%s\" reason=too-large "
                     "width=%d height=%d\n",
                     path, width, height);
        std::fflush(stderr);
        return false;
    }
    stbi_uc* decoded = stbi_load(path, &width, &height, &channels, 4);
    // The path is opened a second time for decoding, so the file may have changed since its header
    // was read; the sides are therefore checked again.
    if (decoded == nullptr || width <= 0 || height <= 0 || width > kMaxImageSide ||
        height > kMaxImageSide) {
        // Saved before the free, which might alter errno.
        const int error = errno;
        stbi_image_free(decoded);
        print_decode_failure(path, error);
        return false;
    }
    // Widened before multiplying, so the product is formed in 64 bits: 2048 by 1024 gives 8388608
    // bytes.
    const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * 4;
    auto* pixels = new (std::nothrow) std::uint8_t[bytes];
    if (pixels == nullptr) {
        std::fprintf(stderr,
                     "[asset-load] severity=error kind=image path=\"%s\" "
                     "reason=allocation-failed bytes=%zu\n",
                     path, static_cast<std::size_t>(bytes));
        std::fflush(stderr);
        stbi_image_free(decoded);
        return false;
    }
    // The copy gives ImageData a new[] array in place of stb's own allocation, so its release does
    // not depend on the decoder. Both buffers exist at once for a moment, doubling the memory
    // needed.
    std::memcpy(pixels, decoded, bytes);
    stbi_image_free(decoded);
    out->pixels = pixels;
    out->byteSize = bytes;
    out->width = width;
    out->height = height;
    return true;
}

// Follows the same steps as the path version but prints nothing and returns the reason. The
// no_memory result covers just the final pixel array; an allocation failure inside stb comes back
// as a null decode and counts as undecodable.
ImageDecodeResult decodeImageDataFromMemory(const std::uint8_t* bytes, std::uint64_t size,
                                            ImageData* out) {
    clear_image_data(out);
    // stb takes the length as an int, so a size above 0x7FFFFFFF would not survive the cast below.
    if (bytes == nullptr || size == 0 || size > 0x7FFFFFFF) return ImageDecodeResult::undecodable;
    const int length = static_cast<int>(size);
    int width = 0;
    int height = 0;
    int channels = 0;
    if (stbi_info_from_memory(bytes, length, &width, &height, &channels) == 0 ||
        width > kMaxImageSide || height > kMaxImageSide)
        return ImageDecodeResult::undecodable;
    stbi_uc* decoded = stbi_load_from_memory(bytes, length, &width, &height, &channels, 4);
    if (decoded == nullptr || width <= 0 || height <= 0) {
        stbi_image_free(decoded);
        return ImageDecodeResult::undecodable;
    }
    const std::uint64_t byte_size = std::uint64_t(width) * std::uint64_t(height) * 4;
    auto* pixels = new (std::nothrow) std::uint8_t[byte_size];
    if (pixels == nullptr) {
        stbi_image_free(decoded);
        return ImageDecodeResult::no_memory;
    }
    std::memcpy(pixels, decoded, byte_size);
    stbi_image_free(decoded);
    out->pixels = pixels;
    out->byteSize = byte_size;
    out->width = width;
    out->height = height;
    return ImageDecodeResult::decoded;
}

// Uploads the pixels as a single level under the caller's owner name and lifetime. Bad arguments
// leave *out untouched, while later failures leave it zeroed. It must not hold a live image on
// entry, because its handles are overwritten without being destroyed.
bool imageDataToNamedImageMemory(ApplicationContext* context, const ImageData* image,
                                 ImageAllocation* out, const char* owner, std::uint32_t lifetime) {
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

// Builds the mip chain on the CPU for a profile from 0 to 4 and uploads its levels together, with
// scene lifetime. As with the named version, *out is overwritten once the arguments pass.
bool imageDataToTextureImageMemory(ApplicationContext* context, const ImageData* image,
                                   ImageAllocation* out, std::uint32_t profile) {
    if (!usable(context) || !pixels_match(image) || out == nullptr || profile > 4) return false;
    *out = ImageAllocation{};
    std::uint8_t* chain = nullptr;
    std::uint64_t chain_bytes = 0;
    std::uint32_t levels = 0;
    const auto width = static_cast<std::uint32_t>(image->width);
    const auto height = static_cast<std::uint32_t>(image->height);
    if (!buildTextureRgbaMipChainForProfile(image->pixels, width, height, image->byteSize, profile,
                                            &chain, &chain_bytes, &levels))
        return false;
    const bool made = upload_rgba(context, chain, chain_bytes, width, height, levels,
                                  "texture-image", kLifetimeScene, out);
    // The chain is freed before the result is tested, so success and failure both release it.
    delete[] chain;
    if (!made) return false;
    out->texture_profile = profile;
    return true;
}

bool imageDataToImageMemory(ApplicationContext* context, const ImageData* image,
                            ImageAllocation* out) {
    return imageDataToTextureImageMemory(context, image, out, 0);
}

// Overwrites rectangles of an existing image, with pixels pointing at the full source picture and
// not at a cut-out. A failure leaves the image handle with the caller; nothing of it is destroyed
// here.
bool updateImageMemoryRgbaRegions(ApplicationContext* context, const ImageAllocation* image,
                                  const std::uint8_t* pixels, std::uint32_t source_width,
                                  std::uint32_t source_height, const RgbaRect* rects,
                                  std::uint64_t count) {
    // The copy writes one level, so an image with a mip chain is refused; its smaller levels would
    // otherwise keep showing the old content.
    if (!usable(context) || image == nullptr || image->image == VK_NULL_HANDLE ||
        image->mip_levels != 1 || pixels == nullptr)
        return false;
    std::uint64_t total = 0;
    // Measuring comes first because the total sizes both the packed array and the staging buffer.
    if (!measureRgbaRects(source_width, source_height, rects, count, &total)) return false;
    auto* packed = new (std::nothrow) std::uint8_t[total];
    auto* regions = new (std::nothrow) ImageRegion[count];
    if (packed == nullptr || regions == nullptr) {
        delete[] packed;
        delete[] regions;
        return false;
    }
    packRgbaRects(pixels, source_width, rects, count, packed, regions);
    VulkanDeviceContext* device_context = context->device_context;
    BufferAllocation staging{};
    const bool staged = tryCreateStagingBufferMemory(device_context, total, packed, &staging);
    // The staging buffer has its own copy by now, whereas regions must live on until the copy call
    // below has used it.
    delete[] packed;
    const bool done =
        staged && updateTextureImageRegions(device_context->device, context->command_pool,
                                            device_context->graphics_queue, staging.buffer,
                                            image->image, regions, count);
    delete[] regions;
    destroyBufferMemory(device_context, &staging);
    return done;
}

// Wraps one rectangle as a list of one. The source sides describe the whole pixel array; width and
// height describe just the part to replace.
bool updateImageMemoryRgbaRegion(ApplicationContext* context, const ImageAllocation* image,
                                 const std::uint8_t* pixels, std::uint32_t source_width,
                                 std::uint32_t source_height, std::uint32_t x, std::uint32_t y,
                                 std::uint32_t width, std::uint32_t height) {
    const RgbaRect rect{x, y, width, height};
    return updateImageMemoryRgbaRegions(context, image, pixels, source_width, source_height, &rect,
                                        1);
}

// Makes a render target that can also be sampled, left in the colour attachment layout. Its usage
// flags do not include transfer destination, so buffer copies into it are not permitted.
bool createOffscreenImageMemory(ApplicationContext* context, std::uint32_t width,
                                std::uint32_t height, ImageAllocation* out) {
    if (!usable(context) || out == nullptr || width == 0 || height == 0) return false;
    *out = ImageAllocation{};
    VulkanDeviceContext* device_context = context->device_context;
    VkDevice device = device_context->device;
    // No pixels are staged here; the empty record just lets the failure paths share undo.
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
