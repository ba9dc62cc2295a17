#pragma once
// The runtime half of the hover glide run: one sample of a ship's glide.

#include <array>
#include <cstdint>
#include <optional>

namespace drav_runtime {

// The support top under the ship (footprint 5 by 5, at most 12 units above its height; none
// without a surface), the ship's position and its hover state's launch count and airborne flag.
struct HoverGlideAcceptanceSample {
    std::optional<float> support_top;
    std::array<float, 3> position{};
    std::uint32_t surface_launch_count = 0;
    bool surface_airborne = false;
};

inline constexpr float kHoverGlideFootprintHalfExtent = 5.0f;
inline constexpr float kHoverGlideSupportReach = 12.0f;

}  // namespace drav_runtime
