#pragma once
// Small geometry helpers that the combat effects and the ship builders share: rotating a vector by
// a unit quaternion, a vector's length, and where a ship's cannon muzzle is and where it points.

#include <array>
#include <optional>

namespace drav_client::client_application {
struct CannonPresentationRig;
}

namespace drav_game_product::world_presentation {

using Quat = std::array<float, 4>;  // w, x, y, z

namespace geometry {

// v rotated by q: with u the vector part and s the scalar, t = 2 (u × v), v + s t + u × t.
std::array<float, 3> rotate(const Quat& q, const std::array<float, 3>& v) noexcept;
// v rotated by the conjugate of q.
std::array<float, 3> rotate_inverse(const Quat& q, const std::array<float, 3>& v) noexcept;
// hypot(hypot(x, y), z).
float magnitude(const std::array<float, 3>& v) noexcept;

}  // namespace geometry

namespace effect_geometry {

struct MuzzlePose {
    std::array<float, 3> origin{};
    std::array<float, 3> direction{};
};

// With a rig: the ship position plus the rotated muzzle offset, and the rotated muzzle direction
// made unit ((0, 0, 1) when its length is not finite or at most 1e-4). Without one: the ship
// position and its forward axis.
MuzzlePose muzzle_pose(const std::array<float, 3>& position, const Quat& orientation,
                       const drav_client::client_application::CannonPresentationRig* rig) noexcept;

}  // namespace effect_geometry

}  // namespace drav_game_product::world_presentation
