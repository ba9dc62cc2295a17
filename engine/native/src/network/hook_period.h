#pragma once
// The period of a transport test hook from its environment variable's text.

#include <cstdint>
#include <cstdlib>

namespace drav_native {

// strtoul's reading (leading blanks and a sign accepted, trailing text ignored); only 2 to
// 1000000 turns the hook on, anything else (and a null or empty text) leaves it off as 0.
inline std::uint32_t network_hook_period(const char* text) noexcept {
    if (text == nullptr || *text == '\0') return 0;
    const unsigned long value = std::strtoul(text, nullptr, 10);
    return value >= 2 && value <= 1000000 ? static_cast<std::uint32_t>(value) : 0;
}

}  // namespace drav_native
