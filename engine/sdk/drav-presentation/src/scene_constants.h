/*
 * Compile-time numeric limits; nothing here runs or holds state. A static_assert follows each
 * constant and compares its bits with a hex literal, so changing a value alone stops the build,
 * and value and pattern have to be edited together. The check also settles rounding: 0.95f has no
 * exact binary form, and the assert names the one float it must become.
 */
#pragma once
// Float thresholds of the scene rules, each pinned to its bit pattern.

#include "drav_core/bits.h"

#include <bit>
#include <cstdint>

namespace drav_presentation::detail {

inline constexpr float kMinDirectionLength = 1e-6f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMinDirectionLength) == 0x358637bdu);
inline constexpr float kMaxProjectionOffset = 0.95f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMaxProjectionOffset) == 0x3f733333u);
inline constexpr double kUnitTolerance = 1e-4;
static_assert(drav_core::bit_cast<std::uint64_t>(kUnitTolerance) == 0x3f1a36e2eb1c432dull);
// The same decimal as kUnitTolerance, rounded to float. Widened to double it does not equal that
// constant, so the two can disagree on a value right at the edge.
inline constexpr float kUnitToleranceF = 1e-4f;
static_assert(drav_core::bit_cast<std::uint32_t>(kUnitToleranceF) == 0x38d1b717u);
// As a squared length, 1e-12 stands for a distance of 1e-6, so a comparison needs no square root.
inline constexpr double kMinEyeDistanceSquared = 1e-12;
static_assert(drav_core::bit_cast<std::uint64_t>(kMinEyeDistanceSquared) == 0x3d719799812dea11ull);
inline constexpr double kParallelTolerance = 1e-8;
static_assert(drav_core::bit_cast<std::uint64_t>(kParallelTolerance) == 0x3e45798ee2308c3aull);
// The largest finite float, held exactly as a double, so a double can be range-tested before it is
// narrowed.
inline constexpr double kMaxF32 = 3.4028234663852886e38;
static_assert(drav_core::bit_cast<std::uint64_t>(kMaxF32) == 0x47efffffe0000000ull);
inline constexpr float kFocusPadding = 1.05f;
static_assert(drav_core::bit_cast<std::uint32_t>(kFocusPadding) == 0x3f866666u);
inline constexpr float kMinWorldPanelSize = 0.01f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMinWorldPanelSize) == 0x3c23d70au);
inline constexpr float kRevealNormalTolerance = 0.001f;
static_assert(drav_core::bit_cast<std::uint32_t>(kRevealNormalTolerance) == 0x3a83126fu);
inline constexpr float kMinRevealWidth = 0.001f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMinRevealWidth) == 0x3a83126fu);
// Both bounds are exact in binary, and 3 is the one whole number between them.
inline constexpr float kExclusiveModeLow = 2.5f;
static_assert(drav_core::bit_cast<std::uint32_t>(kExclusiveModeLow) == 0x40200000u);
inline constexpr float kExclusiveModeHigh = 3.5f;
static_assert(drav_core::bit_cast<std::uint32_t>(kExclusiveModeHigh) == 0x40600000u);

inline constexpr float kMaxFov = 179.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMaxFov) == 0x43330000u);
inline constexpr float kMaxCoordinate = 1'000'000.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMaxCoordinate) == 0x49742400u);
inline constexpr float kMaxFocusRadius = 1100.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMaxFocusRadius) == 0x44898000u);
inline constexpr float kMaxWorldPanelSize = 64.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMaxWorldPanelSize) == 0x42800000u);
inline constexpr float kMaxRevealWidth = 100.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMaxRevealWidth) == 0x42c80000u);
inline constexpr float kMaxRevealIntensity = 8.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMaxRevealIntensity) == 0x41000000u);

}  // namespace drav_presentation::detail
