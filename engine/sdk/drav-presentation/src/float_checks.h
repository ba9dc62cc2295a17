#pragma once
// The range checks the scene and paint validators share: NaN and the infinities fail both.

#include <cmath>

namespace drav_presentation::detail {

inline bool finite_nonnegative(float v) noexcept {
    return std::isfinite(v) && v >= 0.0f;
}
inline bool finite_positive(float v) noexcept {
    return std::isfinite(v) && v > 0.0f;
}

}  // namespace drav_presentation::detail
