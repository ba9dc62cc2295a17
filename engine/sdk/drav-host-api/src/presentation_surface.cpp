/*
 * Plausibility checks for surface, display, scene and lighting figures. Each is_valid only reads
 * its own fields and changes nothing, so a caller decides what to do with a bad record.
 */
#include "drav_host_api/presentation_surface.h"

#include <algorithm>
#include <cmath>

namespace drav_host_api {

namespace {
template <std::size_t N>
bool all_finite(const std::array<float, N>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}
}  // namespace

bool PresentationSurfaceSnapshot::is_valid() const noexcept {
    return drawable_width != 0 && drawable_height != 0 && all_finite(view_matrix) &&
           all_finite(projection_matrix) && all_finite(camera_position) &&
           all_finite(camera_forward) && std::isfinite(camera_yaw_degrees);
}

bool DisplayMetrics::is_valid() const noexcept {
    return drawable_width != 0 && drawable_height != 0 && window_width != 0 && window_height != 0;
}

bool SceneMetrics::is_valid() const noexcept {
    return scene_width != 0 && scene_height != 0;
}

bool LocalLightingTelemetry::is_valid() const noexcept {
    // The limits are tied together: selected lights may exceed neither the source count nor the
    // budget, and 4 lights per cluster allow at most 4 * 256 = 1024 references.
    if (source_lights > 128 || selected_lights > source_lights || source_budget < selected_lights ||
        source_budget > 64 || lights_per_cluster > 8 || populated_clusters > 256 ||
        references > lights_per_cluster * 256u)
        return false;
    // The limits above hold even for a record not marked valid; beyond them, such a record must
    // only not claim to be submitted.
    if (!valid) return !submitted;
    if (uniform_bytes < 1 || uniform_bytes > 16384) return false;
    if (selected_lights == 0) return !submitted;
    return std::isfinite(cell_size) && cell_size > 0.0f;
}

}  // namespace drav_host_api
