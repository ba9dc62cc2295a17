#pragma once
// UTF-8 as the product stores it: shortest forms of Unicode scalar values only (no surrogates,
// nothing above U+10FFFF, no overlong encodings).

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace drav_core::utf8 {

struct Decoded {
    char32_t scalar;
    std::uint8_t length;  // bytes consumed, 1 to 4
};

struct Encoded {
    std::array<char, 4> bytes;
    std::uint8_t length;  // 1 to 4

    std::string_view view() const { return {bytes.data(), length}; }
};

// True when every byte of `bytes` belongs to a well-formed scalar value.
bool is_valid(std::string_view bytes) noexcept;

// Decodes the scalar value at the start of `bytes`; empty for an empty, truncated or
// ill-formed sequence.
std::optional<Decoded> decode_next(std::string_view bytes) noexcept;

// Shortest encoding of `scalar`; empty for a surrogate or a value above U+10FFFF.
std::optional<Encoded> encode(char32_t scalar) noexcept;

// Below 32, or DEL and the C1 controls (127 to 159).
constexpr bool is_control_scalar(char32_t c) noexcept {
    return c < 32 || (c >= 127 && c <= 159);
}

// Unicode's White_Space property.
constexpr bool is_white_scalar(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

// The name the UI toolkit's keys and word boundaries use for the same property.
constexpr bool is_white_space(char32_t c) noexcept {
    return is_white_scalar(c);
}

}  // namespace drav_core::utf8
