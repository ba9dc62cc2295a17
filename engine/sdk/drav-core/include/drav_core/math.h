#pragma once
// The floating-point functions every simulation kernel calls. They forward to the C library for
// now; keeping every call behind this facade lets bit-exact implementations replace them in one
// place.

#include "drav_core/bits.h"

#include <bit>
#include <cstdint>

namespace drav_core::math {

struct SinCos {
    float sin;
    float cos;
};

float f32_fma(float a, float b, float c) noexcept;  // a * b + c, rounded once
float f32_sqrt(float x) noexcept;
float f32_sin(float x) noexcept;
float f32_cos(float x) noexcept;
SinCos f32_sincos(float x) noexcept;  // exactly {f32_sin(x), f32_cos(x)}
float f32_asin(float x) noexcept;
float f32_acos(float x) noexcept;
float f32_atan2(float y, float x) noexcept;
float f32_hypot(float x, float y) noexcept;
float f32_round(float x) noexcept;  // halfway cases away from zero

double f64_fma(double a, double b, double c) noexcept;  // a * b + c, rounded once
double f64_sqrt(double x) noexcept;
double f64_sin(double x) noexcept;
double f64_cos(double x) noexcept;
double f64_hypot(double x, double y) noexcept;
double f64_atan2(double y, double x) noexcept;

// The smaller/larger operand; a NaN operand yields the other one (C's fmin and fmax).
float f32_min(float a, float b) noexcept;
float f32_max(float a, float b) noexcept;

// A plain comparison (std::min and std::max): the first operand unless the comparison picks the
// second, so a NaN in the first position comes through and one in the second does not.
template <class T>
constexpr T plain_min(T a, T b) noexcept {
    return (b < a) ? b : a;
}
template <class T>
constexpr T plain_max(T a, T b) noexcept {
    return (a < b) ? b : a;
}

// std::clamp: `v` limited to [lo, hi] by plain comparisons, so a NaN `v` comes out unchanged.
template <class T>
constexpr T clamp(T v, T lo, T hi) noexcept {
    return (v < lo) ? lo : (hi < v) ? hi : v;
}

// A float's place in the IEEE 754 total order as a signed integer: -NaN < -inf < ... < -0 < +0 <
// ... < +inf < +NaN, NaNs ordered by their payload bits. Negative floats have their magnitude
// bits flipped so that a larger magnitude sorts lower.
constexpr std::int32_t total_order_key(float value) noexcept {
    const auto bits = drav_core::bit_cast<std::int32_t>(value);
    return bits < 0 ? bits ^ 0x7FFF'FFFF : bits;
}

}  // namespace drav_core::math
