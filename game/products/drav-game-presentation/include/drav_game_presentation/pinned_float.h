#pragma once
// Float constants of the presentation rules, each pinned to its bit pattern so that a changed
// literal cannot go unnoticed.

#include "drav_core/bits.h"

#include <bit>
#include <cstdint>

#define DRAV_PINNED_F32(name, value, bits) \
    inline constexpr float name = value;   \
    static_assert(drav_core::bit_cast<std::uint32_t>(name) == (bits))
