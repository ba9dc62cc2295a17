#pragma once
// Constants and checks that several ship and projectile kernels share, spelled once. Each float
// constant carries the bit pattern the kernels were written against.

#include "drav_core/bits.h"
#include "drav_simulation/float3.h"

#include <cmath>
#include <cstdint>

namespace drav_simulation::kernel_values {

inline constexpr float kZero = 0.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kZero) == 0x00000000u);
inline constexpr float kOne = 1.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kOne) == 0x3F800000u);
inline constexpr float kThree = 3.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kThree) == 0x40400000u);
// Below this length a surface normal has no usable direction.
inline constexpr float kMinimumNormalLength = 0.0001f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMinimumNormalLength) == 0x38D1B717u);

inline bool finite(Float3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool positive_finite(float value) {
    return std::isfinite(value) && value > kZero;
}

}  // namespace drav_simulation::kernel_values
