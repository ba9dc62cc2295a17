/*
 * Turns a camera into the double-precision values needed to measure detail error in pixels.
 * LodCamera::from_camera does the per-view work once, and LodCamera::perspective then places one
 * object relative to that view. Its result goes through LodPerspective::try_new, which enforces
 * the ranges that the projected error calculation depends on.
 */
#include "drav_presentation/projection.h"

#include "drav_core/bits.h"
#include "drav_core/math.h"

#include <bit>
#include <cmath>
#include <numbers>

namespace drav_presentation {

namespace {

constexpr double kMaxDistance = 1e12;
static_assert(drav_core::bit_cast<std::uint64_t>(kMaxDistance) == 0x426d1a94a2000000ull);
constexpr double kMaxFocal = 1e9;
static_assert(drav_core::bit_cast<std::uint64_t>(kMaxFocal) == 0x41cdcd6500000000ull);
constexpr double kMaxScale = 1e6;
static_assert(drav_core::bit_cast<std::uint64_t>(kMaxScale) == 0x412e848000000000ull);
constexpr double kDegreesToRadians = std::numbers::pi / 180.0;
static_assert(drav_core::bit_cast<std::uint64_t>(kDegreesToRadians) == 0x3f91df46a2529d39ull);

// The finite test rejects NaN and infinity, the bound is symmetric, and callers add their own sign
// test.
bool within(double v, double limit) noexcept {
    return std::isfinite(v) && std::fabs(v) <= limit;
}

}  // namespace

// Depth may be negative, since an object behind the eye is still a legal input; projected_error
// answers that case with infinity. Radius may be zero, but scale, focal length and near clip must
// be above zero.
std::optional<LodPerspective> LodPerspective::try_new(const LodPerspective& v) noexcept {
    if (!within(v.lateral[0], kMaxDistance) || !within(v.lateral[1], kMaxDistance) ||
        !within(v.depth, kMaxDistance)) {
        return std::nullopt;
    }
    if (!within(v.radius, kMaxDistance) || v.radius < 0.0) return std::nullopt;
    if (!within(v.scale, kMaxScale) || !(v.scale > 0.0)) return std::nullopt;
    if (!within(v.focal_pixels, kMaxFocal) || !(v.focal_pixels > 0.0)) return std::nullopt;
    if (!within(v.near_clip, kMaxFocal) || !(v.near_clip > 0.0)) return std::nullopt;
    return v;
}

std::optional<LodCamera> LodCamera::from_camera(const Camera& camera,
                                                std::uint32_t viewport_height) noexcept {
    if (!camera.is_valid() || viewport_height < 1 || viewport_height > 65536) return std::nullopt;
    // Widening before subtracting avoids float rounding and overflow for points far from the
    // origin.
    const double dx = static_cast<double>(camera.target.x) - camera.eye.x;
    const double dy = static_cast<double>(camera.target.y) - camera.eye.y;
    const double dz = static_cast<double>(camera.target.z) - camera.eye.z;
    const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!std::isfinite(distance) || !(distance > 0.0)) return std::nullopt;
    const double half = static_cast<double>(camera.vertical_fov_degrees) * kDegreesToRadians / 2.0;
    const double tangent = drav_core::math::f64_sin(half) / drav_core::math::f64_cos(half);
    // Focal length in pixels is half the viewport height over the tangent of half the field of
    // view: 1080 pixels at 90 degrees gives 1080 / (2 * 1), or 540.
    const double focal = static_cast<double>(viewport_height) / (2.0 * tangent);
    if (!within(focal, kMaxFocal) || !(focal > 0.0)) return std::nullopt;
    const double near = camera.near_clip;
    if (!within(near, kMaxFocal) || !(near > 0.0)) return std::nullopt;
    LodCamera out;
    out.eye = {camera.eye.x, camera.eye.y, camera.eye.z};
    out.direction = {dx / distance, dy / distance, dz / distance};
    out.focal_pixels = focal;
    out.near_clip = near;
    return out;
}

std::optional<LodPerspective> LodCamera::perspective(const std::array<double, 3>& point,
                                                     double radius, double scale) const noexcept {
    for (const double v : point) {
        if (!std::isfinite(v)) return std::nullopt;
    }
    const std::array<double, 3> rel{point[0] - eye[0], point[1] - eye[1], point[2] - eye[2]};
    // The direction has unit length, so the dot product is the distance along the view axis, and
    // what remains is the sideways offset. Looking along +z from the origin, the point (3, 4, 10)
    // has depth 10 and lateral 5.
    const double depth = rel[0] * direction[0] + rel[1] * direction[1] + rel[2] * direction[2];
    const std::array<double, 3> side{rel[0] - depth * direction[0], rel[1] - depth * direction[1],
                                     rel[2] - depth * direction[2]};
    const double lateral = std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
    // The sideways offset is already a length, so it fills one lateral slot and the other stays
    // zero. Overflow in the steps above is refused here as non-finite.
    return LodPerspective::try_new(
        LodPerspective{{lateral, 0.0}, depth, radius, scale, focal_pixels, near_clip});
}

}  // namespace drav_presentation
