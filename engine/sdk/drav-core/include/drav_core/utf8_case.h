#pragma once
// Full Unicode case mappings (Unicode 14), one code point at a time, so one character may become
// several ("\u00df" upper-cases to "SS"). ASCII takes a fast path; bytes that do not form a
// scalar value are copied unchanged. The project's one upper- and lower-case helper.

#include <string>
#include <string_view>

namespace drav_core::utf8 {

std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

// "a".."z" to "A".."Z" and every other byte as it is, for texts whose other characters must stay
// exactly as written (addresses, short codes, phases a server advertises).
constexpr char to_upper_ascii(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string to_upper_ascii(std::string_view text);

// The UTF-8 bytes one scalar value maps to, or an empty view when it maps to itself. The view
// points into static tables: callers that walk text a scalar at a time need no allocation.
std::string_view upper_mapping(char32_t scalar) noexcept;
std::string_view lower_mapping(char32_t scalar) noexcept;

}  // namespace drav_core::utf8
