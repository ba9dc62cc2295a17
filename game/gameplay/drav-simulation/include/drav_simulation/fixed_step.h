#pragma once
// The simulation's fixed step, 1/60 s rounded to single precision. Server and client use
// this one value so that their steps agree to the bit.

#include "drav_core/bits.h"

#include <bit>
#include <cstdint>

namespace drav_simulation {

inline constexpr float kFixedStepSeconds = 1.0f / 60.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kFixedStepSeconds) == 0x3C888889u);

}  // namespace drav_simulation
