#pragma once
// The integer helpers that layout, paint and publication share: a 64-bit intermediate clamped
// back into 32 bits, and an integer as the nearest float (drav_core's rounding).

#include "drav_core/numeric.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace drav_ui::integer_steps {

inline std::int32_t sat(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

inline float f32(std::int64_t v) {
    return drav_core::numeric::i128_to_f32(v);
}

}  // namespace drav_ui::integer_steps
