#pragma once
// Planar helpers of the bots' geometry: the fused squared length and the finite-result rule.

#include <cmath>
#include <optional>

#include "drav_core/math.h"
#include "drav_simulation_ai/navigation.h"

namespace drav_simulation_ai::plane {

// x² + z², the last step fused.
inline float squared_length(float x, float z) {
    return drav_core::math::f32_fma(x, x, z * z);
}

// A point only when both coordinates are finite.
inline std::optional<NavigationPoint> finite_point(float x, float z) {
    if (!std::isfinite(x) || !std::isfinite(z)) return std::nullopt;
    return NavigationPoint{x, z};
}

}  // namespace drav_simulation_ai::plane
