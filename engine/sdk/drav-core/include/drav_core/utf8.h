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

// Unicode's White_Space property: the 25 code points that count as blank in keys and as word
// separators in text editing.
bool is_white_space(char32_t scalar) noexcept;

}  // namespace drav_core::utf8
