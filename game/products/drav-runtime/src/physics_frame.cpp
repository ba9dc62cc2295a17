/*
 * Turns orientations and local frames into world vectors, matrices and quaternions in single
 * precision. world_ship_frame checks and narrows a local frame, then rotates it through
 * local_vector_to_world and rotate; frame_orientation builds a unit quaternion in w, x, y, z order
 * from a forward and an up vector. world_planar_to_local uses rotation_matrix to express a
 * ground-plane vector in ship axes. Nothing is stored between calls, and the functions that can
 * fail return an empty optional.
 */
#include "drav_runtime/physics_frame.h"

#include <cmath>
#include <limits>

#include "drav_core/math.h"
#include "physical_constants.h"

namespace drav_runtime::physics_frame {

namespace {

using drav_core::math::f32_fma;
using drav_core::math::f32_sqrt;

constexpr double kLargestFloat = 3.4028234663852886e38;

// Must pass before narrow is called: converting a finite double beyond the float range is
// undefined in C++.
bool representable(double v) {
    return std::isfinite(v) && std::fabs(v) <= kLargestFloat;
}

// The exact narrowing of an admitted double (round to nearest).
float narrow(double v) {
    return static_cast<float>(v);
}

std::optional<std::array<float, 3>> normalized(float x, float y, float z) {
    const float length = f32_sqrt(f32_fma(z, z, f32_fma(y, y, f32_fma(x, x, 0.0f))));
    // The negated comparison also refuses a NaN length, which a plain less-or-equal test would let
    // through.
    if (!(length > detail::kShortestDirection)) return std::nullopt;
    return std::array<float, 3>{x / length, y / length, z / length};
}

}  // namespace

// Expects a unit quaternion and does not normalize it. The first digit is the row and the second
// the column, so a quarter turn about Y (w = y = 0.7071) gives m02 = 1 and m20 = -1, taking local
// Z to world X.
RotationMatrix rotation_matrix(const drav_host_api::PhysicsOrientation& q) noexcept {
    const float w = q.s(), x = q.x(), y = q.y(), z = q.z();
    const auto twice = [](float v) { return v + v; };
    RotationMatrix m{};
    m.m00 = 1.0f - twice(f32_fma(y, y, z * z));
    m.m22 = 1.0f - twice(f32_fma(x, x, y * y));
    m.m11 = 1.0f - twice(f32_fma(x, x, z * z));
    m.m02 = twice(f32_fma(x, z, w * y));
    m.m20 = twice(f32_fma(x, z, -(w * y)));
    m.m10 = twice(f32_fma(x, y, w * z));
    m.m01 = twice(f32_fma(x, y, -(w * z)));
    m.m12 = twice(f32_fma(y, z, -(w * x)));
    m.m21 = twice(f32_fma(y, z, w * x));
    return m;
}

// Computes t = 2(q × v) and returns v + w·t + q × t, which avoids building a matrix but holds for
// unit quaternions only. With w = y = 0.7071 and v = (0, 0, 1), t is (1.414, 0, 0) and the result
// (1, 0, 0).
Vec3 rotate(float w, float x, float y, float z, const Vec3& v) noexcept {
    const float vx = v[0], vy = v[1], vz = v[2];
    const float tx = 2.0f * f32_fma(y, vz, (-vy) * z);
    const float ty = 2.0f * f32_fma(z, vx, (-vz) * x);
    const float tz = 2.0f * f32_fma(x, vy, (-vx) * y);
    const float cx = f32_fma(y, tz, (-ty) * z);
    const float cy = f32_fma(z, tx, (-tz) * x);
    const float cz = f32_fma(x, ty, (-tx) * y);
    return {f32_fma(w, tx, cx + vx), f32_fma(w, ty, cy + vy), f32_fma(w, tz, cz + vz)};
}

Vec3 local_vector_to_world(const drav_host_api::PhysicsOrientation& q, const Vec3& v) noexcept {
    return rotate(q.s(), q.x(), q.y(), q.z(), v);
}

std::optional<WorldShipFrame> world_ship_frame(
    const ShipLocalFrame& local, const drav_host_api::PhysicsTransform& ship) noexcept {
    std::array<float, 9> in{};
    const std::array<const std::array<double, 3>*, 3> groups{&local.position, &local.forward,
                                                             &local.up};
    for (std::size_t g = 0; g < 3; ++g) {
        for (std::size_t k = 0; k < 3; ++k) {
            const double v = (*groups[g])[k];
            // One value out of range rejects the whole frame before anything is rotated.
            if (!representable(v)) return std::nullopt;
            in[g * 3 + k] = narrow(v);
        }
    }
    const auto& q = ship.orientation;
    const Vec3 p = local_vector_to_world(q, {in[0], in[1], in[2]});
    // The ship's position is added to the point only; forward and up are directions and are just
    // rotated.
    const Vec3 position{p[0] + ship.position.x(), p[1] + ship.position.y(),
                        p[2] + ship.position.z()};
    const Vec3 forward = local_vector_to_world(q, {in[3], in[4], in[5]});
    const Vec3 up = local_vector_to_world(q, {in[6], in[7], in[8]});
    const auto pos = drav_host_api::PhysicsVector3::try_new(position[0], position[1], position[2]);
    const auto fwd = drav_host_api::PhysicsVector3::try_new(forward[0], forward[1], forward[2]);
    const auto upv = drav_host_api::PhysicsVector3::try_new(up[0], up[1], up[2]);
    // The float sums can still overflow after the input check, so the results are validated again.
    if (!pos || !fwd || !upv) return std::nullopt;
    return WorldShipFrame{*pos, *fwd, *upv};
}

// Right is up × forward, and up is then rebuilt as forward × right, so the given up needs neither
// unit length nor a right angle to forward.
std::optional<std::array<float, 4>> frame_orientation(const Vec3& forward,
                                                      const Vec3& up) noexcept {
    const auto f_unit = normalized(forward[0], forward[1], forward[2]);
    if (!f_unit) return std::nullopt;
    const float fx = (*f_unit)[0], fy = (*f_unit)[1], fz = (*f_unit)[2];
    const float ux = up[0], uy = up[1], uz = up[2];

    auto r = normalized(f32_fma(uy, fz, (-uz) * fy), f32_fma(uz, fx, (-ux) * fz),
                        f32_fma(ux, fy, (-uy) * fx));
    if (!r) {
        // World up.
        r = normalized(fz + fy * (-0.0f), f32_fma(fx, 0.0f, fz * (-0.0f)), f32_fma(fy, 0.0f, -fx));
    }
    if (!r) {
        // World X.
        r = normalized(f32_fma(fz, 0.0f, fy * (-0.0f)), f32_fma(fx, 0.0f, -fz), fx * (-0.0f) + fy);
    }
    if (!r) return std::nullopt;
    const float rx = (*r)[0], ry = (*r)[1], rz = (*r)[2];
    const float vx = f32_fma(fy, rz, (-fz) * ry);
    const float vy = f32_fma(fz, rx, (-fx) * rz);
    const float vz = f32_fma(fx, ry, (-fy) * rx);

    float w = 0.0f, x = 0.0f, y = 0.0f, z = 0.0f;
    // Right, up and forward are the matrix columns. The branches pick a large quaternion component
    // first, so that s, the divisor, stays well away from zero. An identity frame has trace 3, s =
    // 4 and w = 1.
    const float trace = (rx + vy) + fz;
    if (trace > 0.0f) {
        const float s = 2.0f * f32_sqrt(trace + 1.0f);
        w = 0.25f * s;
        x = (vz - fy) / s;
        y = (fx - rz) / s;
        z = (ry - vx) / s;
    } else if (rx > fz && rx > vy) {
        const float s = 2.0f * f32_sqrt(((rx + 1.0f) - vy) - fz);
        x = 0.25f * s;
        w = (vz - fy) / s;
        y = (vx + ry) / s;
        z = (fx + rz) / s;
    } else if (vy > fz) {
        // Facing backwards, forward (0, 0, -1) with up (0, 1, 0), lands here: rx = -1, vy = 1, fz
        // = -1, so s = 4, y = 1 and w = 0.
        const float s = 2.0f * f32_sqrt(((vy + 1.0f) - rx) - fz);
        y = 0.25f * s;
        w = (fx - rz) / s;
        x = (vx + ry) / s;
        z = (fy + vz) / s;
    } else {
        const float s = 2.0f * f32_sqrt(((fz + 1.0f) - rx) - vy);
        z = 0.25f * s;
        w = (ry - vx) / s;
        x = (fx + rz) / s;
        y = (fy + vz) / s;
    }
    const float n = f32_sqrt(f32_fma(w, w, f32_fma(x, x, f32_fma(y, y, z * z))));
    w /= n;
    x /= n;
    y /= n;
    z /= n;
    if (!std::isfinite(w) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        return std::nullopt;
    }
    // Dividing by n rounds again, so the final squared norm is measured once more before the
    // quaternion is handed out.
    const float norm = f32_fma(w, w, f32_fma(x, x, f32_fma(y, y, z * z)));
    if (!detail::unit_norm(norm)) return std::nullopt;
    return std::array<float, 4>{w, x, y, z};
}

}  // namespace drav_runtime::physics_frame

namespace drav_runtime::physical_ship_transform {

// Solves planar = lateral · X + forward · Z, where X and Z are the ship axes flattened onto the
// ground. A ship pitched by 60 degrees has zz = 0.5, so planar (0, 1) gives forward 2: the result
// can be longer than the input.
std::array<float, 2> world_planar_to_local(const drav_host_api::PhysicsOrientation& q,
                                           std::array<float, 2> planar) noexcept {
    using drav_core::math::f32_fma;
    using drav_core::math::f32_sqrt;
    const auto m = physics_frame::rotation_matrix(q);
    const float ax = planar[0], az = planar[1];
    const float xx = f32_fma(m.m02, 0.0f, m.m00), xz = f32_fma(m.m22, 0.0f, m.m20);
    const float zx = m.m00 * 0.0f + m.m02, zz = m.m20 * 0.0f + m.m22;
    const float det = f32_fma(xx, zz, (-xz) * zx);
    if (!(std::fabs(det) < detail::kDegenerate)) {
        return {f32_fma(ax, zz, (-az) * zx) / det, f32_fma(xx, az, xz * (-ax)) / det};
    }
    // The flattened axes are parallel or one has vanished, as when the nose points straight up.
    // Each component is then a projection onto its own normalized axis, or the raw world value if
    // that axis has no length.
    const float x_len = f32_sqrt(f32_fma(xx, xx, xz * xz));
    const float lateral =
        x_len < detail::kDegenerate ? ax : f32_fma(ax, xx / x_len, (xz * az) / x_len);
    const float z_len = f32_sqrt(f32_fma(zx, zx, zz * zz));
    const float forward =
        z_len < detail::kDegenerate ? az : f32_fma(ax, zx / z_len, (zz * az) / z_len);
    return {lateral, forward};
}

}  // namespace drav_runtime::physical_ship_transform
