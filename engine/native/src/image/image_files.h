#pragma once
// Image files and encoded images decoded into RGBA8 image data with stb_image, for the texture
// uploads, the model data and the UI's images.

#include "image/image_data.h"

#include <cstdint>

namespace drav_native {

inline constexpr std::int32_t kMaxImageSide = 16384;

// Decodes a file into RGBA8. On failure prints one "[asset-load] severity=error" line, leaves the
// record empty and answers false; the caller fails its resource.
bool readImageDataByPath(const char* path, ImageData* out);

// stb_image's decode of a file into RGBA8 (null on failure), and its release.
std::uint8_t* load_image_rgba_by_path(const char* path, int* width, int* height);
void free_loaded_image(std::uint8_t* pixels);

enum class ImageDecodeResult : std::uint8_t { decoded, undecodable, no_memory };

// Decodes an encoded image in memory into RGBA8 (pixels by new[]) and clears the identity; on
// failure the record is left empty. Prints nothing: the model reader words its own messages.
ImageDecodeResult decode_image_data_from_memory(const std::uint8_t* bytes, std::uint64_t size,
                                                ImageData* out);

}  // namespace drav_native
