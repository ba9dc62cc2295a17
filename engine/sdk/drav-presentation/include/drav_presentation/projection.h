#pragma once
// The camera side of level-of-detail planning, in 64-bit floats: a camera reduced to eye, view
// direction, focal length in pixels and near distance, and a model's bounding sphere seen from it.

#include "drav_presentation/scene.h"

#include <array>
#include <cstdint>
#include <optional>

namespace drav_presentation {

struct LodPerspective {
    std::array<double, 2> lateral{};  // offset from the view axis; the second is 0 from a camera
    double depth = 0.0;               // along the view direction
    double radius = 0.0;              // bounding radius
    double scale = 1.0;
    double focal_pixels = 1.0;
    double near_clip = 1.0;

    // |lateral|, |depth| <= 1e12; radius in [0, 1e12]; scale in (0, 1e6]; focal in (0, 1e9];
    // near in (0, 1e9]; all finite.
    static std::optional<LodPerspective> try_new(const LodPerspective& values) noexcept;
};

struct LodCamera {
    std::array<double, 3> eye{};
    std::array<double, 3> direction{};  // unit view direction
    double focal_pixels = 1.0;          // viewport height / (2 tan(fov / 2))
    double near_clip = 1.0;

    static std::optional<LodCamera> from_camera(const Camera& camera,
                                                std::uint32_t viewport_height) noexcept;

    // The sphere at `point` with `radius`, drawn at `scale`, seen from this camera.
    std::optional<LodPerspective> perspective(const std::array<double, 3>& point, double radius,
                                              double scale) const noexcept;
};

}  // namespace drav_presentation
