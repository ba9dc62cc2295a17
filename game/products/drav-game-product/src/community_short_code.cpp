// Normalisation of the official service's short codes.

#include "drav_game_product/community/short_code.h"

namespace drav_game_product::community {

// Zero, one and lower-case letters are refused, so normalize_short_code raises the case of a
// letter before it asks.
bool is_short_code_character(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '9');
}

std::optional<std::string> normalize_short_code(std::string_view typed) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!typed.empty() && blank(typed.front()))
        typed.remove_prefix(1);
    while (!typed.empty() && blank(typed.back()))
        typed.remove_suffix(1);
    // The length is compared in bytes after both ends are trimmed. A blank inside the code counts
    // towards it and is then refused by the character check.
    if (typed.size() != kShortCodeLength) return std::nullopt;
    std::string code(typed);
    for (char& c : code) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!is_short_code_character(c)) return std::nullopt;
    }
    return code;
}

}  // namespace drav_game_product::community
