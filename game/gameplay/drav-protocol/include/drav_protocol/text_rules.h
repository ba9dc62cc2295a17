#pragma once
// Character rules shared by the protocol's text values. All of them work on decoded code
// points of strict UTF-8 and refuse anything that is not.

#include <cstddef>
#include <string_view>

namespace drav_protocol::text_rules {

// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000.
constexpr bool is_blank(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Below U+0020, or U+007F..U+009F.
constexpr bool is_control(char32_t c) noexcept {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// 1 to `capacity` bytes of UTF-8, no blank at either end, no control character anywhere.
bool is_bounded_text(std::string_view text, std::size_t capacity) noexcept;

// The one rule of actor and client identities: is_bounded_text with 64 bytes.
bool is_actor_identity(std::string_view text) noexcept;

// Valid UTF-8 holding at least one blank anywhere; false for invalid UTF-8 too.
bool contains_blank(std::string_view text) noexcept;

}  // namespace drav_protocol::text_rules
