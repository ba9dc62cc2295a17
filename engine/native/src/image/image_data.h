#pragma once
// The pixels of one image, shared by the texture uploads and the model data.

#include <cstdint>

namespace drav_native {

inline constexpr std::uint32_t kImageIdentityBytes = 65;

struct ImageData {
    std::uint8_t* pixels;    // RGBA8 rows top to bottom; new[] by the loader, delete[] by the owner
    std::uint64_t byteSize;  // width x height x 4
    std::int32_t width;
    std::int32_t height;
    // 64 lower-case hexadecimal digits of a SHA-256 and a NUL; empty when not known.
    char identity[kImageIdentityBytes];
};

}  // namespace drav_native
