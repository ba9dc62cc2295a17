#pragma once
// Character rules shared by the text value types of this module.

#include <cstdint>
#include <string_view>

namespace drav_host_api::detail {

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

// Valid UTF-8 in which no scalar is a control (see above).
bool is_printable_utf8(std::string_view text) noexcept;

}  // namespace drav_host_api::detail
