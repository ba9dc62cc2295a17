/*
 * Strict UTF-8 decoding, validation and encoding, with no allocation and no shared state.
 * decode_next reads one scalar from the front of a view and reports how many bytes it took.
 * is_valid walks a whole text by those lengths, with a shortcut for ASCII, and encode is the
 * inverse for a single scalar. Malformed input gives an empty optional or false; no replacement
 * character is ever substituted.
 */
#include "drav_core/utf8.h"

#include <cstring>

namespace drav_core::utf8 {

std::optional<Decoded> decode_next(std::string_view bytes) noexcept {
    if (bytes.empty()) return std::nullopt;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const unsigned char b0 = s[0];
    if (b0 < 0x80) return Decoded{b0, 1};
    // The bounds test comes first, so a sequence cut off by the end of the view is refused without
    // reading past it.
    auto cont = [&](std::size_t i) { return i < n && (s[i] & 0xC0u) == 0x80u; };
    // The allowed range of the second byte carries the overlong, surrogate and upper-bound rules
    // (Unicode Table 3-7).
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        // Leads C0 and C1 never get here, as they could only spell values below 0x80. Example: C3
        // A9 gives (3 << 6) | 0x29 = 0xE9.
        if (!cont(1)) return std::nullopt;
        return Decoded{static_cast<char32_t>(((b0 & 0x1Fu) << 6) | (s[1] & 0x3Fu)), 2};
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (n < 2) return std::nullopt;
        // E0 followed by less than A0 would spell a value below 0x800, and ED A0 would begin the
        // surrogates at 0xD800.
        const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
        if (s[1] < lo || s[1] > hi || !cont(2)) return std::nullopt;
        return Decoded{
            static_cast<char32_t>(((b0 & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu)),
            3};
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (n < 2) return std::nullopt;
        // F0 90 starts at 0x10000 and F4 8F ends at 0x10FFFF.
        const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
        if (s[1] < lo || s[1] > hi || !cont(2) || !cont(3)) return std::nullopt;
        return Decoded{static_cast<char32_t>(((b0 & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) |
                                             ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu)),
                       4};
    }
    return std::nullopt;
}

bool is_valid(std::string_view bytes) noexcept {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        // ASCII runs are the common case in every document the product reads.
        while (i + 8 <= n) {
            std::uint64_t word;
            // memcpy allows any alignment, and the mask tests the top bit of all eight bytes, so
            // byte order does not matter.
            std::memcpy(&word, bytes.data() + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        // The byte that stopped the word loop may lie up to seven places ahead; the ASCII before
        // it is stepped over singly.
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        auto d = decode_next(bytes.substr(i));
        if (!d) return false;
        i += d->length;
    }
    return true;
}

std::optional<Encoded> encode(char32_t c) noexcept {
    Encoded e{};
    if (c < 0x80) {
        e.bytes[0] = static_cast<char>(c);
        e.length = 1;
    } else if (c < 0x800) {
        e.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        e.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        e.length = 2;
    } else if (c < 0x10000) {
        if (c >= 0xD800 && c <= 0xDFFF) return std::nullopt;
        e.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        e.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        e.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        e.length = 3;
    } else if (c <= 0x10FFFF) {
        e.bytes[0] = static_cast<char>(0xF0 | (c >> 18));
        e.bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        e.bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        e.bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
        e.length = 4;
    } else {
        return std::nullopt;
    }
    return e;
}

}  // namespace drav_core::utf8
