#pragma once
// Hexadecimal renderings of byte strings (digests, keys) for the modules that print them, and the
// one reader of such texts for the modules that take them back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace drav_core::hex {

// The lower-case digit of the low four bits of `value`.
constexpr char lower_digit(unsigned value) noexcept {
    return "0123456789abcdef"[value & 0x0Fu];
}

// Two lower-case digits per byte into `out`, which holds at least 2 × bytes.size() characters
// (no terminator is written); for buffers the caller owns, such as fixed records.
constexpr void lower_into(std::span<const std::uint8_t> bytes, char* out) noexcept {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = lower_digit(bytes[i] >> 4);
        out[2 * i + 1] = lower_digit(bytes[i]);
    }
}

// Two lower-case digits per byte, e.g. {0x0A, 0xFF} -> "0aff".
std::string lower(std::span<const std::uint8_t> bytes);

// Which digits a text may use: stored digests and keys are lower case; texts written by other
// tools (URIs, hand-edited files, JSON escapes) may use either case.
enum class Digits : std::uint8_t { Lower, AnyCase };

// The value of one digit, -1 for any other character. Inline and branch-light: the JSON reader
// calls it for every digit of a \u escape.
constexpr int digit_value(char c, Digits digits = Digits::Lower) noexcept {
    const unsigned byte = static_cast<unsigned char>(c);
    if (byte - '0' < 10u) return static_cast<int>(byte - '0');
    // Setting bit 5 maps 'A'..'F' onto 'a'..'f' and no other byte into that range.
    const unsigned letter = digits == Digits::AnyCase ? (byte | 0x20u) : byte;
    if (letter - 'a' < 6u) return static_cast<int>(letter - 'a' + 10);
    return -1;
}

constexpr bool is_digit(char c, Digits digits = Digits::Lower) noexcept {
    return digit_value(c, digits) >= 0;
}

// Exactly `length` characters, each a digit.
constexpr bool is_text(std::string_view text, std::size_t length,
                       Digits digits = Digits::Lower) noexcept {
    if (text.size() != length) return false;
    for (const char c : text)
        if (!is_digit(c, digits)) return false;
    return true;
}

// Exactly two digits per byte of `out`, most significant first, written into `out` (which the
// caller may wipe later, as for keys); false for another length or any other character, with
// `out` then partly written.
constexpr bool decode_into(std::string_view text, std::span<std::uint8_t> out,
                           Digits digits = Digits::Lower) noexcept {
    if (text.size() != 2 * out.size()) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = digit_value(text[2 * i], digits);
        const int low = digit_value(text[2 * i + 1], digits);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

// The N bytes of a text of exactly 2 × N digits; none otherwise.
template <std::size_t N>
constexpr std::optional<std::array<std::uint8_t, N>> decode(
    std::string_view text, Digits digits = Digits::Lower) noexcept {
    std::array<std::uint8_t, N> bytes{};
    if (!decode_into(text, bytes, digits)) return std::nullopt;
    return bytes;
}

}  // namespace drav_core::hex
