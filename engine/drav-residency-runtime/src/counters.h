#pragma once
// The broker's counters saturate instead of wrapping.

#include <cstdint>
#include <limits>

namespace drav_residency {

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

}  // namespace drav_residency
