#pragma once
// Small float helpers shared by the bit-exact kernels (server simulation and client
// prediction). Each one names its rounding: the fused forms round once per fma.

#include "drav_core/math.h"

namespace drav_core::math {

// Moves v towards zero by step without crossing it. -0 and NaN stay as they are, so a
// non-finite state keeps propagating instead of being silently repaired.
inline float move_towards_zero(float v, float step) noexcept {
    if (v > 0.0f) return plain_max(v - step, 0.0f);
    if (v < 0.0f) return plain_min(v + step, 0.0f);
    return v;
}

// fma(ax, bx, fma(ay, by, az * bz)): the innermost product is rounded, the rest fused.
inline float dot3_fma(float ax, float ay, float az, float bx, float by, float bz) noexcept {
    return f32_fma(ax, bx, f32_fma(ay, by, az * bz));
}

// sqrt(fma(x, x, fma(y, y, z * z))).
inline float length3_fma(float x, float y, float z) noexcept {
    return f32_sqrt(dot3_fma(x, y, z, x, y, z));
}

}  // namespace drav_core::math
