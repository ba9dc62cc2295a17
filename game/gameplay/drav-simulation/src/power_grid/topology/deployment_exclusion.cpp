/*
 * Tests positions against a rectangular area given in millimetres and searches for the closest
 * free spot outside it. The rectangle is described relative to a position by a centre offset and
 * half extents, with its edges counted as inside. The search moves along the four axis directions
 * only and uses the same containment test to confirm a spot before keeping it.
 */
#include "drav_simulation/power_grid/topology/deployment_exclusion.h"

#include <cassert>
#include <cstdlib>
#include <limits>

namespace drav_simulation::power_grid {

// The relative origin is the position itself, so this is true when that position lies inside the
// area or on its edge.
bool PowerGridDeploymentExclusion::admitted() const {
    return std::llabs(center_offset_x_mm) <= half_extent_x_mm &&
           std::llabs(center_offset_z_mm) <= half_extent_z_mm;
}

bool PowerGridDeploymentExclusion::contains_relative_mm(std::int64_t relative_x_mm,
                                                        std::int64_t relative_z_mm) const {
    // Relative offsets stay within ±2^43 and the centre within ±2^31, so nothing overflows.
    return std::llabs(relative_x_mm - center_offset_x_mm) <= half_extent_x_mm &&
           std::llabs(relative_z_mm - center_offset_z_mm) <= half_extent_z_mm;
}

std::optional<PlanarPosition> PowerGridDeploymentExclusion::nearest_clear_position(
    std::int32_t x, std::int32_t z, std::int32_t max_x, std::int32_t max_z,
    std::uint32_t max_steps) const {
    if (x > max_x || z > max_z || x < 0 || z < 0) return std::nullopt;
    if (!admitted()) return PlanarPosition{x, z};

    const std::int64_t hx = half_extent_x_mm;
    const std::int64_t hz = half_extent_z_mm;
    // Distance to each edge in whole units, rounded down; the extra step below is what clears the
    // inclusive edge. With hx 2500 and a centre offset of 300, east is 2800 / 1000 = 2, so 3 steps
    // east land 2700 from the centre, past 2500.
    const std::int64_t east = (hx + center_offset_x_mm) / 1000;
    const std::int64_t west = (hx - center_offset_x_mm) / 1000;
    const std::int64_t north = (hz + center_offset_z_mm) / 1000;
    const std::int64_t south = (hz - center_offset_z_mm) / 1000;
    assert(east >= 0 && west >= 0 && north >= 0 && south >= 0 &&
           "an admitted exclusion boundary is non-negative");

    struct Candidate {
        std::int64_t steps;
        int dx;
        int dz;
    };
    const Candidate candidates[4] = {
        {east + 1, 1, 0}, {west + 1, -1, 0}, {north + 1, 0, 1}, {south + 1, 0, -1}};

    std::optional<PlanarPosition> best;
    std::int64_t best_steps = 0;
    for (const Candidate& candidate : candidates) {
        if (candidate.steps > max_steps) continue;
        // A tie keeps the earlier entry, so the preference is east, west, north, south.
        if (best && best_steps <= candidate.steps) continue;
        const std::int64_t px = x + candidate.dx * candidate.steps;
        const std::int64_t pz = z + candidate.dz * candidate.steps;
        constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
        constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
        if (px < lo || px > hi || pz < lo || pz > hi) return std::nullopt;
        if (px < 0 || pz < 0 || px > max_x || pz > max_z) continue;
        if (contains_relative_mm((px - x) * 1000, (pz - z) * 1000)) continue;
        best = PlanarPosition{static_cast<std::int32_t>(px), static_cast<std::int32_t>(pz)};
        best_steps = candidate.steps;
    }
    return best;
}

}  // namespace drav_simulation::power_grid
