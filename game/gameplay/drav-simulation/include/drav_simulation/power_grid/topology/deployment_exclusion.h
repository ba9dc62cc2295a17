#pragma once
// A socket's deployment bay: an axis-aligned rectangle in millimetres around the socket that
// must be free of ships when a structure is deployed there.

#include <cstdint>
#include <optional>

namespace drav_simulation::power_grid {

struct PlanarPosition {
    std::int32_t x = 0;
    std::int32_t z = 0;
    friend constexpr bool operator==(PlanarPosition, PlanarPosition) = default;
};

struct PowerGridDeploymentExclusion {
    std::int32_t center_offset_x_mm = 0;
    std::int32_t center_offset_z_mm = 0;
    std::uint32_t half_extent_x_mm = 0;
    std::uint32_t half_extent_z_mm = 0;

    // The rectangle contains its own origin.
    bool admitted() const;

    // Whether a point `relative_*_mm` millimetres from the origin lies inside the rectangle.
    bool contains_relative_mm(std::int64_t relative_x_mm, std::int64_t relative_z_mm) const;

    // Nearest whole-unit position outside the rectangle around origin (x, z), stepping along one
    // axis at most `max_steps` units and staying on the grid [0, max_x] × [0, max_z].
    std::optional<PlanarPosition> nearest_clear_position(std::int32_t x, std::int32_t z,
                                                         std::int32_t max_x, std::int32_t max_z,
                                                         std::uint32_t max_steps) const;

    friend constexpr bool operator==(const PowerGridDeploymentExclusion&,
                                     const PowerGridDeploymentExclusion&) = default;
};

}  // namespace drav_simulation::power_grid
