#pragma once
// Byte rules shared by the catalogue and the packaged launch record.

#include <string>
#include <string_view>

namespace drav_game_product::text_rules {

inline bool ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A code point below 0x20 or from 0x7F to 0x9F (the latter in UTF-8 as 0xC2 0x80..0x9F).
inline bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

// 1 to 4096 bytes, no backslash, no control character, starting with '/' or a drive letter,
// ':' and '/'.
inline bool valid_absolute_path(std::string_view path) {
    if (path.empty() || path.size() > 4096) return false;
    if (path.find('\\') != std::string_view::npos || has_control_character(path)) return false;
    if (path.front() == '/') return true;
    const char first = path.front();
    const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    return path.size() >= 3 && letter && path[1] == ':' && path[2] == '/';
}

}  // namespace drav_game_product::text_rules
