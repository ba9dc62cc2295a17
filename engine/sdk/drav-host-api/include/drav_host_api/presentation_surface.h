#pragma once
// What the desktop around the product looked like in the last frame: the drawable and camera,
// the display metrics and the renderer's local-lighting statistics.

#include <array>
#include <cstdint>

namespace drav_host_api {

struct PresentationSurfaceSnapshot {
    std::array<float, 16> view_matrix{};        // column-major
    std::array<float, 16> projection_matrix{};  // column-major
    std::uint32_t drawable_width = 0;
    std::uint32_t drawable_height = 0;
    std::array<float, 3> camera_position{};
    std::array<float, 3> camera_forward{};
    float camera_yaw_degrees = 0.0f;

    // Both sizes non-zero and all 39 floats finite.
    bool is_valid() const noexcept;

    friend bool operator==(const PresentationSurfaceSnapshot&,
                           const PresentationSurfaceSnapshot&) = default;
};

struct DisplayMetrics {
    std::uint32_t drawable_width = 0;  // swapchain pixels
    std::uint32_t drawable_height = 0;
    std::uint32_t window_width = 0;  // screen coordinates
    std::uint32_t window_height = 0;

    bool is_valid() const noexcept;  // all four non-zero
    friend bool operator==(const DisplayMetrics&, const DisplayMetrics&) = default;
};

// The extent the host draws the world at: the drawable's, or less where it draws the world scaled
// and fills the drawable from it. A model's detail shows in these pixels, not the drawable's.
struct SceneMetrics {
    std::uint32_t scene_width = 0;
    std::uint32_t scene_height = 0;

    bool is_valid() const noexcept;  // both non-zero
    friend bool operator==(const SceneMetrics&, const SceneMetrics&) = default;
};

struct LocalLightingTelemetry {
    std::uint32_t source_lights = 0;       // at most 128
    std::uint32_t selected_lights = 0;     // at most the source lights
    std::uint32_t source_budget = 0;       // at least the selected lights, at most 64
    std::uint32_t lights_per_cluster = 0;  // at most 8
    std::uint32_t populated_clusters = 0;  // at most 256
    std::uint32_t references = 0;          // at most lights per cluster x 256
    std::uint32_t overflow = 0;
    std::uint32_t uniform_bytes = 0;  // 1 to 16384 when valid
    float cell_size = 0.0f;           // finite and positive when valid with selected lights
    bool valid = false;
    bool submitted = false;  // only when valid with selected lights

    bool is_valid() const noexcept;
    friend bool operator==(const LocalLightingTelemetry&, const LocalLightingTelemetry&) = default;
};

}  // namespace drav_host_api
