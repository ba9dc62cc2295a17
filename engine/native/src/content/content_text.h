#pragma once
// Text helpers shared by the content store, the download client and the package server.

#include "drav_core/hex.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace drav_native::content_text {

inline constexpr std::size_t kHashHexLength = 64;

// Two lower-case digits per byte and a terminator: `out` holds 2 * count + 1 bytes.
inline void write_hex(const std::uint8_t* bytes, std::size_t count, char* out) noexcept {
    drav_core::hex::lower_into({bytes, count}, out);
    out[2 * count] = '\0';
}

// Exactly 64 characters of 0-9 and a-f.
inline constexpr bool is_hash_hex(std::string_view text) noexcept {
    return drav_core::hex::is_text(text, kHashHexLength);
}

inline constexpr bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// ASCII letters compared without regard to case.
inline constexpr bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Blanks and tabs removed at both ends.
inline constexpr std::string_view trim_blanks(std::string_view text) noexcept {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A whole non-empty run of decimal digits that fits 64 bits.
inline constexpr bool parse_decimal(std::string_view text, std::uint64_t& value) noexcept {
    if (text.empty()) return false;
    std::uint64_t result = 0;
    for (const char c : text) {
        if (!is_digit(c)) return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (result > (UINT64_MAX - digit) / 10) return false;
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

}  // namespace drav_native::content_text
