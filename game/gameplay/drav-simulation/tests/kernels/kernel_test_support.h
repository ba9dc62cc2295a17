#pragma once
// Helpers shared by the kernel tests.

#include <bit>
#include <cstdint>
#include <string>

#include <ostream>

#include <fmt/core.h>

#include "drav_core/bits.h"
#include "drav_simulation/simulation_input_error.h"

namespace drav_kernel_tests {

inline std::uint32_t bits(float value) {
    return drav_core::bit_cast<std::uint32_t>(value);
}

inline float from_bits(std::uint32_t value) {
    return drav_core::bit_cast<float>(value);
}

inline std::string hex(float value) {
    return fmt::format("{:08x}", bits(value));
}

}  // namespace drav_kernel_tests

namespace drav_simulation {

// Readable failure messages in the tests.
inline void PrintTo(const SimulationInputError& error, std::ostream* out) {
    *out << error.message();
}

}  // namespace drav_simulation
