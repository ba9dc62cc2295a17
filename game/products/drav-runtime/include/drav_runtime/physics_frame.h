#pragma once
// Frame conversions between a ship's local frame and the world. Every product and sum runs in a
// fixed order (fused steps where written) because the server and the client's prediction must
// agree bit for bit.

#include <array>
#include <optional>

#include "drav_host_api/physics.h"

namespace drav_runtime::physics_frame {

// Entries of the rotation matrix of a unit quaternion; column j is the world image of local
// axis j.
struct RotationMatrix {
    float m00, m01, m02;
    float m10, m11, m12;
    float m20, m21, m22;
};

RotationMatrix rotation_matrix(const drav_host_api::PhysicsOrientation& q) noexcept;

// Plain float vector: frames may carry non-finite intermediates that callers check.
using Vec3 = std::array<float, 3>;

// Position, forward and up of a frame in the ship's local frame, as the ship definition's frame
// queries return them.
struct ShipLocalFrame {
    std::array<double, 3> position;
    std::array<double, 3> forward;
    std::array<double, 3> up;
};

struct WorldShipFrame {
    drav_host_api::PhysicsVector3 position;
    drav_host_api::PhysicsVector3 forward;
    drav_host_api::PhysicsVector3 up;
};

// Rotation of v by q, without normalisation or checks.
Vec3 local_vector_to_world(const drav_host_api::PhysicsOrientation& q, const Vec3& v) noexcept;
// Same rotation on raw quaternion components (w, x, y, z).
Vec3 rotate(float w, float x, float y, float z, const Vec3& v) noexcept;

// Absent when an input is not representable or a result is not finite.
std::optional<WorldShipFrame> world_ship_frame(
    const ShipLocalFrame& local, const drav_host_api::PhysicsTransform& ship) noexcept;

// (w, x, y, z); absent for a forward of length 1e-6 or less or a result that is not unit.
std::optional<std::array<float, 4>> frame_orientation(const Vec3& forward, const Vec3& up) noexcept;

}  // namespace drav_runtime::physics_frame

namespace drav_runtime::physical_ship_transform {

// A world planar vector (x, z) in the ship's planar axes: (lateral, forward).
std::array<float, 2> world_planar_to_local(const drav_host_api::PhysicsOrientation& q,
                                           std::array<float, 2> planar) noexcept;

}  // namespace drav_runtime::physical_ship_transform
