#pragma once
// Helpers that several world presentation files share, written once: a counter that stops at its
// largest value, and the sum, difference and length of three-float vectors.

#include <array>
#include <cmath>
#include <limits>

namespace drav_game_product::presentation_math {

template <class T>
constexpr void saturating_increment(T& counter) noexcept {
    if (counter != std::numeric_limits<T>::max()) ++counter;
}

inline std::array<float, 3> add(const std::array<float, 3>& a,
                                const std::array<float, 3>& b) noexcept {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

inline std::array<float, 3> sub(const std::array<float, 3>& a,
                                const std::array<float, 3>& b) noexcept {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

inline float length(const std::array<float, 3>& v) noexcept {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

}  // namespace drav_game_product::presentation_math
