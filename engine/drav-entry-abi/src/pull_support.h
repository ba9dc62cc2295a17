#pragma once
// What the pull and audio encoders share: the alignment test of host pointers and the copy of a
// text into a zero-padded record field.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace drav_entry_abi::pull_support {

inline bool aligned(const void* pointer, std::size_t alignment) noexcept {
    return reinterpret_cast<std::uintptr_t>(pointer) % alignment == 0;
}

// Copies the text and zero-fills the rest of the field; false, with nothing written, when the
// text does not fit.
inline bool copy_text(char* field, std::size_t width, std::string_view text) noexcept {
    if (text.size() > width) return false;
    if (!text.empty()) std::memcpy(field, text.data(), text.size());
    std::memset(field + text.size(), 0, width - text.size());
    return true;
}

}  // namespace drav_entry_abi::pull_support
