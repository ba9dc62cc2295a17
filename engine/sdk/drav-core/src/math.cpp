#include "drav_core/math.h"

#include <cmath>

namespace drav_core::math {

float f32_fma(float a, float b, float c) noexcept {
    return std::fma(a, b, c);
}
float f32_sqrt(float x) noexcept {
    return std::sqrt(x);
}
float f32_sin(float x) noexcept {
    return std::sin(x);
}
float f32_cos(float x) noexcept {
    return std::cos(x);
}
// Bit for bit the pair f32_sin and f32_cos give, even where the compiler merges the two calls
// into one sincosf (the tests hold it to that).
SinCos f32_sincos(float x) noexcept {
    return {std::sin(x), std::cos(x)};
}
float f32_asin(float x) noexcept {
    return std::asin(x);
}
float f32_acos(float x) noexcept {
    return std::acos(x);
}
float f32_atan2(float y, float x) noexcept {
    return std::atan2(y, x);
}
float f32_hypot(float x, float y) noexcept {
    return std::hypot(x, y);
}
float f32_round(float x) noexcept {
    return std::round(x);
}

double f64_fma(double a, double b, double c) noexcept {
    return std::fma(a, b, c);
}
double f64_sqrt(double x) noexcept {
    return std::sqrt(x);
}
double f64_sin(double x) noexcept {
    return std::sin(x);
}
double f64_cos(double x) noexcept {
    return std::cos(x);
}
double f64_hypot(double x, double y) noexcept {
    return std::hypot(x, y);
}

double f64_atan2(double y, double x) noexcept {
    return std::atan2(y, x);
}

float f32_min(float a, float b) noexcept {
    return std::fmin(a, b);
}
float f32_max(float a, float b) noexcept {
    return std::fmax(a, b);
}

}  // namespace drav_core::math
