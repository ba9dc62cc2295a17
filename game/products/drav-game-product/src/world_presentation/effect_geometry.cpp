/*
 * Computes where a muzzle sits and which way it points, from a position, an orientation and an
 * optional cannon rig. muzzle_pose passes the rig's local offset and direction through rotate, and
 * rotate_inverse undoes that rotation. The functions keep no state, and the rotations need unit
 * quaternions stored with the scalar part first.
 */
#include "drav_game_product/world_presentation/effect_geometry.h"

#include "drav_client/client_application.h"

#include <cmath>

namespace drav_game_product::world_presentation {

namespace geometry {

namespace {

std::array<float, 3> cross(const std::array<float, 3>& a, const std::array<float, 3>& b) noexcept {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace

// Uses t = 2 (u x v) and v + s t + u x t, which avoids building a matrix. A quarter turn about Y,
// (0.707, 0, 0.707, 0), takes +Z to +X.
std::array<float, 3> rotate(const Quat& q, const std::array<float, 3>& v) noexcept {
    const std::array<float, 3> u{q[1], q[2], q[3]};
    const float s = q[0];
    const auto c = cross(u, v);
    const std::array<float, 3> t{2.0f * c[0], 2.0f * c[1], 2.0f * c[2]};
    const auto ut = cross(u, t);
    return {v[0] + s * t[0] + ut[0], v[1] + s * t[1] + ut[1], v[2] + s * t[2] + ut[2]};
}

// Negating the vector part gives the inverse only for a unit quaternion.
std::array<float, 3> rotate_inverse(const Quat& q, const std::array<float, 3>& v) noexcept {
    return rotate({q[0], -q[1], -q[2], -q[3]}, v);
}

// Nested hypot avoids overflow in the squares.
float magnitude(const std::array<float, 3>& v) noexcept {
    return std::hypot(std::hypot(v[0], v[1]), v[2]);
}

}  // namespace geometry

namespace effect_geometry {

// Without a rig the muzzle is the position itself, pointing along the rotated +Z.
MuzzlePose muzzle_pose(const std::array<float, 3>& position, const Quat& orientation,
                       const drav_client::client_application::CannonPresentationRig* rig) noexcept {
    if (rig == nullptr) return {position, geometry::rotate(orientation, {0.0f, 0.0f, 1.0f})};
    const auto offset = geometry::rotate(orientation, rig->muzzle_position);
    MuzzlePose pose;
    pose.origin = {position[0] + offset[0], position[1] + offset[1], position[2] + offset[2]};
    const auto d = geometry::rotate(orientation, rig->muzzle_direction);
    const float length = geometry::magnitude(d);
    // Too short or non-finite directions can't be normalised, so a fixed +Z, not rotated, is used.
    if (!std::isfinite(length) || length <= 1e-4f) {
        pose.direction = {0.0f, 0.0f, 1.0f};
    } else {
        pose.direction = {d[0] / length, d[1] / length, d[2] / length};
    }
    return pose;
}

}  // namespace effect_geometry

}  // namespace drav_game_product::world_presentation
