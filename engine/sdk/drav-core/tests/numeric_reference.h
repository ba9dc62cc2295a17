#pragma once
// Test-side references for the numeric conversions: the hardware conversion where the language
// defines it, and the saturation rule, written with plain comparisons, where it does not.

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace numeric_reference {

// Truncation toward zero saturated into Int, for any float or double `x`.
template <class Int, class Float>
Int saturating(Float x) {
    if (std::isnan(x)) return 0;
    static_assert(sizeof(Int) == 4 || sizeof(Int) == 8);
    // 2^(w-1) or 2^w: the first value above the range; exact in both float and double.
    constexpr double upper = std::is_signed_v<Int> ? (sizeof(Int) == 4 ? 0x1p31 : 0x1p63)
                                                   : (sizeof(Int) == 4 ? 0x1p32 : 0x1p64);
    constexpr double lower = std::is_signed_v<Int> ? -upper : 0.0;
    const double v = static_cast<double>(x);  // exact
    if (v >= upper) return std::numeric_limits<Int>::max();
    // Above lower - 1 the truncated value is at least the minimum.
    if (v <= lower - 1.0) return std::numeric_limits<Int>::min();
    if (std::is_unsigned_v<Int> && v < 0) return 0;
    return static_cast<Int>(x);
}

}  // namespace numeric_reference
