/*
 * Scales a float and rounds it to a 32-bit integer, with halves going up and results beyond the
 * range held at its ends.
 */
#include "drav_server/round_scaled.h"

#include "drav_core/bits.h"
#include "drav_core/numeric.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace drav_server {

namespace {
constexpr float kHalf = 0.5f;
static_assert(drav_core::bit_cast<std::uint32_t>(kHalf) == 0x3F000000u);
}  // namespace

std::int32_t round_scaled(float v, float k) noexcept {
    const float product = v * k;
    // Adding a half and taking the floor sends 2.5 to 3 and -2.5 to -2, where std::round would
    // give -3.
    const float shifted = product + kHalf;
    const std::int64_t wide = drav_core::numeric::f32_to_i64_saturating(std::floor(shifted));
    // Clamped while still 64 bits wide, because the narrowing cast would not keep a larger value.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        wide, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace drav_server
