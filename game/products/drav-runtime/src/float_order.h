#pragma once
// Floats compared as a total order: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.

#include <bit>
#include <cstdint>

namespace drav_runtime::detail {

inline std::int32_t total_order_key(float v) {
    const auto bits = std::bit_cast<std::int32_t>(v);
    return bits < 0 ? static_cast<std::int32_t>(0x80000000u - static_cast<std::uint32_t>(bits)) - 1
                    : bits;
}

}  // namespace drav_runtime::detail
