#pragma once
// A float's bit pattern as text, the form the Python references print floats in.

#include "drav_core/bits.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

namespace drav_test {

// Eight lower-case hex digits.
inline std::string float_bits_hex(float v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", drav_core::bit_cast<std::uint32_t>(v));
    return text;
}

}  // namespace drav_test
