// The case mappings over the two generated tables, each sorted by code point.

#include "drav_core/utf8_case.h"

#include "drav_core/utf8.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace drav_core::utf8 {
namespace {

// The mapping is stored already encoded as UTF-8, with length telling how many of the four bytes
// count, so a lookup can hand out a view without encoding anything.
struct LowerEntry {
    std::uint32_t code_point;
    std::uint8_t length;
    std::uint8_t bytes[4];
};

constexpr LowerEntry kLowerTable[] = {
#include "unicode_lower_table.inc"
};

#include "unicode_upper_table.inc"

// lower_bound stops at the first entry not below the code point, which may be a larger one, hence
// the equality check. An unsorted table would make lookups miss.
template <typename Entry, std::size_t N>
const Entry* find(const Entry (&table)[N], std::uint32_t code_point) {
    const auto* it =
        std::lower_bound(std::begin(table), std::end(table), code_point,
                         [](const Entry& e, std::uint32_t cp) { return e.code_point < cp; });
    return it != std::end(table) && it->code_point == code_point ? it : nullptr;
}

// The view points into the static table, so it outlives the call. A scalar without an entry gives
// an empty view.
template <typename Entry, std::size_t N>
std::string_view mapping(const Entry (&table)[N], char32_t scalar) noexcept {
    const Entry* e = find(table, static_cast<std::uint32_t>(scalar));
    return e != nullptr ? std::string_view(reinterpret_cast<const char*>(e->bytes), e->length)
                        : std::string_view();
}

// ASCII is mapped by range and shift ('a' - 32 = 'A'), the rest through the table.
template <typename Entry, std::size_t N>
std::string map_case(std::string_view text, const Entry (&table)[N], char first, char last,
                     int shift) {
    std::string out;
    // Only a first guess: a mapping may differ in length from its source, and the string then
    // grows.
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if ((static_cast<unsigned char>(c) & 0x80u) == 0) {
            out += c >= first && c <= last ? static_cast<char>(c + shift) : c;
            ++at;
            continue;
        }
        const auto decoded = decode_next(text.substr(at));
        // A malformed byte is copied unchanged and scanning resumes at the next one, so bad input
        // is preserved and the loop still advances.
        if (!decoded) {
            out += c;
            ++at;
            continue;
        }
        const std::string_view mapped = mapping(table, decoded->scalar);
        out.append(mapped.empty() ? text.substr(at, decoded->length) : mapped);
        at += decoded->length;
    }
    return out;
}

}  // namespace

std::string to_upper(std::string_view text) {
    return map_case(text, kUpperTable, 'a', 'z', 'A' - 'a');
}

std::string to_lower(std::string_view text) {
    return map_case(text, kLowerTable, 'A', 'Z', 'a' - 'A');
}

// The inner call picks the overload for a single char, so this does not recurse, and the byte
// length stays the same.
std::string to_upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = to_upper_ascii(c);
    return out;
}

std::string_view upper_mapping(char32_t scalar) noexcept {
    return mapping(kUpperTable, scalar);
}

std::string_view lower_mapping(char32_t scalar) noexcept {
    return mapping(kLowerTable, scalar);
}

}  // namespace drav_core::utf8
