/*
 * Decodes encoded images into RGBA8 pixels with stb_image. Both readers that fill an ImageData
 * take the same path: clear the record, read the size from the header, refuse a side above
 * kMaxImageSide, decode to four channels, then copy into a new[] block that the owner can
 * delete[]. The path reader describes a failure on stderr, while the memory reader only returns a
 * result code. The remaining pair hands out stb_image's own buffer instead and takes it back.
 */
#include "image/image_files.h"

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

// The result belongs to stb_image's allocator, so it goes back through free_loaded_image and not
// through delete[].
std::uint8_t* load_image_rgba_by_path(const char* path, int* width, int* height) {
    int channels = 0;
    return stbi_load(path, width, height, &channels, 4);
}

void free_loaded_image(std::uint8_t* pixels) {
    stbi_image_free(pixels);
}

namespace {

void clear_image_data(ImageData* out) {
    out->pixels = nullptr;
    out->byteSize = 0;
    out->width = 0;
    out->height = 0;
    out->identity[0] = '\0';
}

// The error number comes in as an argument because cleanup before this call could change errno.
// The decoder's reason is fetched here, so no other decode may run between the failure and this
// call.
void print_decode_failure(const char* path, int error) {
    const char* reason = stbi_failure_reason();
    std::fprintf(stderr,
                 "[asset-load] severity=error kind=image path=\"%s\" "
                 "reason=read-or-decode-failed decoder=\"%s\" errno=%d os=\"%s\"\n",
                 path, reason != nullptr ? reason : "unavailable", error,
                 error != 0 ? std::strerror(error) : "unavailable");
    std::fflush(stderr);
}

}  // namespace

bool readImageDataByPath(const char* path, ImageData* out) {
    if (out == nullptr) return false;
    clear_image_data(out);
    if (path == nullptr) return false;
    // A format error need not set errno, so a value left by earlier work would otherwise be
    // printed as this file's system error.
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
    // This opens the path a second time, so the file may no longer be the one just measured; the
    // sides are therefore tested again after decoding.
    stbi_uc* decoded = stbi_load(path, &width, &height, &channels, 4);
    if (decoded == nullptr || width <= 0 || height <= 0 || width > kMaxImageSide ||
        height > kMaxImageSide) {
        // Saved before the release below, which may overwrite errno.
        const int error = errno;
        stbi_image_free(decoded);
        print_decode_failure(path, error);
        return false;
    }
    // Widened before multiplying: 16384 x 16384 x 4 is 1073741824 bytes, and 64 bits hold the
    // product without relying on the int range.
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
    std::memcpy(pixels, decoded, bytes);
    stbi_image_free(decoded);
    out->pixels = pixels;
    out->byteSize = bytes;
    out->width = width;
    out->height = height;
    return true;
}

ImageDecodeResult decode_image_data_from_memory(const std::uint8_t* bytes, std::uint64_t size,
                                                ImageData* out) {
    clear_image_data(out);
    // stb_image takes the length as an int, so 0x7FFFFFFF is the largest size that survives the
    // cast below. The record itself must not be null, as it has already been cleared.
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

}  // namespace drav_native
