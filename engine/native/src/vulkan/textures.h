#pragma once
// Sampled textures from image data: the image file reader, named and mip-chained texture images,
// in-place rectangle updates and the offscreen colour image. Every upload blocks until the GPU
// has finished.

#include "render/image_data.h"
#include "resources.h"

#include <cstdint>

namespace drav_native {

struct ApplicationContext;

inline constexpr std::int32_t kMaxImageSide = 16384;

// Decodes a file into RGBA8. On failure prints one "[asset-load] severity=error" line, leaves the
// record empty and answers false; the caller fails its resource.
bool readImageDataByPath(const char* path, ImageData* out);

// stb_image's decode of a file into RGBA8 (null on failure), and its release.
std::uint8_t* loadImageRgbaByPath(const char* path, int* width, int* height);
void freeLoadedImage(std::uint8_t* pixels);

enum class ImageDecodeResult : std::uint8_t { decoded, undecodable, no_memory };

// Decodes an encoded image in memory into RGBA8 (pixels by new[]) and clears the identity; on
// failure the record is left empty. Prints nothing: the model reader words its own messages.
ImageDecodeResult decodeImageDataFromMemory(const std::uint8_t* bytes, std::uint64_t size,
                                            ImageData* out);

// The out records are caller-allocated, zeroed heap ImageAllocations (released by
// destroyImageMemory). A failed argument check leaves the record untouched; a later failure
// leaves it zeroed.
bool imageDataToNamedImageMemory(ApplicationContext* context, const ImageData* image,
                                 ImageAllocation* out, const char* owner, std::uint32_t lifetime);
bool imageDataToTextureImageMemory(ApplicationContext* context, const ImageData* image,
                                   ImageAllocation* out, std::uint32_t profile);
bool imageDataToImageMemory(ApplicationContext* context, const ImageData* image,
                            ImageAllocation* out);

// Copies rectangles of a full-size CPU copy into a single-level sampled image.
bool updateImageMemoryRgbaRegions(ApplicationContext* context, const ImageAllocation* image,
                                  const std::uint8_t* pixels, std::uint32_t source_width,
                                  std::uint32_t source_height, const RgbaRect* rects,
                                  std::uint64_t count);
bool updateImageMemoryRgbaRegion(ApplicationContext* context, const ImageAllocation* image,
                                 const std::uint8_t* pixels, std::uint32_t source_width,
                                 std::uint32_t source_height, std::uint32_t x, std::uint32_t y,
                                 std::uint32_t width, std::uint32_t height);

// An RGBA8 colour target that can be sampled, left in COLOR_ATTACHMENT_OPTIMAL.
bool createOffscreenImageMemory(ApplicationContext* context, std::uint32_t width,
                                std::uint32_t height, ImageAllocation* out);

}  // namespace drav_native
