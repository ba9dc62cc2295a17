#pragma once
// Three 32-bit floats, the kernels' plain vector. Arithmetic is written out at each use so
// that every rounding stays visible.

namespace drav_simulation {

struct Float3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    friend constexpr bool operator==(const Float3&, const Float3&) = default;
};

}  // namespace drav_simulation
