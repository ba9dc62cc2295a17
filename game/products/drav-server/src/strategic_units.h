#pragma once
// Values the strategic state and the match document both derive from the match in one way.

#include <algorithm>
#include <cstdint>
#include <limits>

namespace drav_server::strategic_units {

// The fleet keeps positions in whole world units; replication speaks millimetres, saturating at
// the signed 32-bit limits.
constexpr std::int32_t millimetres(std::int32_t units) {
    const std::int64_t mm = std::int64_t{units} * 1000;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        mm, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace drav_server::strategic_units
