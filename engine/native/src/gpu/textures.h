#pragma once
// Sampled textures from image data: named and mip-chained texture images, in-place rectangle
// updates and the offscreen colour image (image/image_files.h reads and decodes the files). Every
// upload blocks until the GPU has finished.

#include "gpu/resources.h"
#include "image/image_data.h"

#include <cstdint>

namespace drav_native {

struct VulkanDeviceContext;

// The device and the command pool an upload records into and waits on (the renderer context's).
struct TextureUploadTarget {
    VulkanDeviceContext* device_context;
    VkCommandPool command_pool;
};

// The out records are caller-allocated, zeroed heap ImageAllocations (released by
// destroyImageMemory). A failed argument check leaves the record untouched; a later failure
// leaves it zeroed.
bool imageDataToNamedImageMemory(const TextureUploadTarget* context, const ImageData* image,
                                 ImageAllocation* out, const char* owner, std::uint32_t lifetime);
bool imageDataToTextureImageMemory(const TextureUploadTarget* context, const ImageData* image,
                                   ImageAllocation* out, std::uint32_t profile);
bool imageDataToImageMemory(const TextureUploadTarget* context, const ImageData* image,
                            ImageAllocation* out);

// Copies rectangles of a full-size CPU copy into a single-level sampled image.
bool updateImageMemoryRgbaRegions(const TextureUploadTarget* context, const ImageAllocation* image,
                                  const std::uint8_t* pixels, std::uint32_t source_width,
                                  std::uint32_t source_height, const RgbaRect* rects,
                                  std::uint64_t count);
bool updateImageMemoryRgbaRegion(const TextureUploadTarget* context, const ImageAllocation* image,
                                 const std::uint8_t* pixels, std::uint32_t source_width,
                                 std::uint32_t source_height, std::uint32_t x, std::uint32_t y,
                                 std::uint32_t width, std::uint32_t height);

// An RGBA8 colour target that can be sampled, left in COLOR_ATTACHMENT_OPTIMAL.
bool createOffscreenImageMemory(const TextureUploadTarget* context, std::uint32_t width,
                                std::uint32_t height, ImageAllocation* out);

}  // namespace drav_native
