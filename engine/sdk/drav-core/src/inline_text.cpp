#include "drav_core/inline_text.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace drav_core::detail {
namespace {

// Commits bytes[len, len + written) when they are valid UTF-8 (they were written beyond `len`,
// where the bytes are never read, so a refused piece leaves no trace).
bool commit(const char* bytes, std::uint64_t& len, std::size_t written) noexcept {
    if (!utf8::is_valid(std::string_view(bytes + len, written))) return false;
    len += written;
    return true;
}

}  // namespace

bool inline_text_write_str(char* bytes, std::size_t capacity, std::uint64_t& len,
                           std::string_view piece) noexcept {
    // Written as a comparison against the room left so that the sum cannot overflow.
    if (piece.size() > capacity - len) return false;
    if (!utf8::is_valid(piece)) return false;
    if (!piece.empty()) std::memcpy(bytes + len, piece.data(), piece.size());
    len += piece.size();
    return true;
}

bool inline_text_write_fmt(char* bytes, std::size_t capacity, std::uint64_t& len,
                           fmt::string_view format, fmt::format_args args) {
    const char* const s = format.data();
    const std::size_t n = format.size();
    std::size_t i = 0;
    int next_auto_id = 0;
    // Each field is formatted on its own, so automatic argument ids are turned into explicit ones.
    fmt::basic_memory_buffer<char, 128> field;
    while (i < n) {
        // A literal run: everything up to the next replacement field, escapes decoded.
        std::size_t written = 0;
        const std::size_t room = capacity - static_cast<std::size_t>(len);
        while (i < n) {
            char c = s[i];
            if (c == '{' || c == '}') {
                if (i + 1 < n && s[i + 1] == c) {
                    i += 2;
                } else if (c == '{') {
                    break;
                } else {
                    return false;  // a lone '}' (only a run-time format string can hold one)
                }
            } else {
                ++i;
            }
            if (written == room) return false;
            bytes[len + written++] = c;
        }
        if (written > 0 && !commit(bytes, len, written)) return false;
        if (i == n) break;

        // A replacement field from s[i] == '{' to its matching '}' (specs may nest "{...}").
        std::size_t end = i + 1;
        for (int depth = 1; end < n; ++end) {
            if (s[end] == '{') ++depth;
            if (s[end] == '}' && --depth == 0) break;
        }
        if (end == n) return false;
        field.clear();
        field.push_back('{');
        std::size_t j = i + 1;
        auto append_auto_id = [&] {
            const fmt::format_int id(next_auto_id++);
            field.append(id.data(), id.data() + id.size());
        };
        if (j == end || s[j] == ':') append_auto_id();
        for (; j < end; ++j) {
            field.push_back(s[j]);
            // A nested "{}" in the format spec (dynamic width or precision) takes the next id too.
            if (s[j] == '{' && j + 1 < end && s[j + 1] == '}') append_auto_id();
        }
        field.push_back('}');
        i = end + 1;

        const std::size_t field_room = capacity - static_cast<std::size_t>(len);
        std::size_t size = 0;
        try {
            size = fmt::vformat_to_n(bytes + len, field_room,
                                     fmt::string_view(field.data(), field.size()), args)
                       .size;
        } catch (const fmt::format_error&) {
            return false;
        }
        if (size > field_room) return false;
        if (size > 0 && !commit(bytes, len, size)) return false;
    }
    return true;
}

void inline_text_invariant_broken() noexcept {
    std::fputs("InlineText stores only validated UTF-8\n", stderr);
    std::abort();
}

}  // namespace drav_core::detail
