#pragma once
// Float limits shared by the physical world's geometry, with their bit patterns fixed.

#include "drav_core/bits.h"

#include <bit>
#include <cstdint>

namespace drav_runtime::detail {

// The band within which a quaternion's squared norm counts as unit.
inline constexpr float kUnitNormMinimum = 0.999f;
static_assert(drav_core::bit_cast<std::uint32_t>(kUnitNormMinimum) == 0x3f7fbe77u);
inline constexpr float kUnitNormMaximum = 1.001f;
static_assert(drav_core::bit_cast<std::uint32_t>(kUnitNormMaximum) == 0x3f8020c5u);
// A direction shorter than this has none.
inline constexpr float kShortestDirection = 1e-6f;
static_assert(drav_core::bit_cast<std::uint32_t>(kShortestDirection) == 0x358637bdu);
// Lengths, determinants and projections below this are degenerate.
inline constexpr float kDegenerate = 1e-4f;
static_assert(drav_core::bit_cast<std::uint32_t>(kDegenerate) == 0x38d1b717u);

inline bool unit_norm(float squared) {
    return squared >= kUnitNormMinimum && squared <= kUnitNormMaximum;
}

}  // namespace drav_runtime::detail
