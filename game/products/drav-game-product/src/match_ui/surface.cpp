/*
 * Turns a camera and a packed viewport size into the projection matrix, view matrix and camera
 * pose that the rest of the match UI projects with. The small vector helpers build an orthonormal
 * basis from eye and target, and both matrices are written column by column. The result reaches
 * the caller only after its own validity check passes; on a failure just the valid flag is cleared
 * and the earlier surface data stays in place.
 */
#include "drav_game_product/match_ui/surface.h"

#include "drav_core/bits.h"
#include "drav_core/numeric.h"

#include <bit>
#include <cmath>

namespace drav_game_product::match_ui {
namespace {

using drav_presentation::Vec3;

Vec3 sub(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 normalise(Vec3 v) {
    const float length = std::sqrt(dot(v, v));
    return {v.x / length, v.y / length, v.z / length};
}

}  // namespace

void current_camera_surface(CameraSurface& out, std::uint64_t viewport,
                            const drav_presentation::Camera& camera) {
    // Width sits in the low 32 bits and height in the high 32, so 1920 by 1080 arrives as (1080 <<
    // 32) | 1920.
    const auto width = static_cast<std::uint32_t>(viewport & 0xFFFFFFFFu);
    const auto height = static_cast<std::uint32_t>(viewport >> 32);
    if (!camera.is_valid() || width == 0 || height == 0) {
        out.valid = false;
        return;
    }
    const Vec3 forward = normalise(sub(camera.target, camera.eye));
    Vec3 up{0.0f, 1.0f, 0.0f};
    if (camera.up) {
        up = *camera.up;
    } else if (!(std::fabs(forward.y) < 0.999f)) {
        up = {0.0f, 0.0f, forward.y};
    }
    const Vec3 right = normalise(cross(forward, up));
    const Vec3 true_up = cross(right, forward);

    const float t = std::tan(camera.vertical_fov_degrees * 0.017453292f * 0.5f);
    const float aspect =
        drav_core::numeric::u32_to_f32(width) / drav_core::numeric::u32_to_f32(height);
    const float n = camera.near_clip;
    const float f = camera.far_clip;
    drav_host_api::PresentationSurfaceSnapshot s;
    // The negative second diagonal term makes projected y grow downwards, as canvas rows do. Depth
    // maps the near plane to -1 and the far plane to 1.
    s.projection_matrix = {1.0f / t / aspect,
                           0.0f,
                           0.0f,
                           0.0f,
                           0.0f,
                           -1.0f / t,
                           0.0f,
                           0.0f,
                           -camera.projection_offset,
                           0.0f,
                           (n + f) / (n - f),
                           -1.0f,
                           0.0f,
                           0.0f,
                           2.0f * f * n / (n - f),
                           0.0f};
    s.view_matrix = {right.x,
                     true_up.x,
                     -forward.x,
                     0.0f,
                     right.y,
                     true_up.y,
                     -forward.y,
                     0.0f,
                     right.z,
                     true_up.z,
                     -forward.z,
                     0.0f,
                     -dot(right, camera.eye),
                     -dot(true_up, camera.eye),
                     dot(forward, camera.eye),
                     1.0f};
    s.drawable_width = width;
    s.drawable_height = height;
    s.camera_position = {camera.eye.x, camera.eye.y, camera.eye.z};
    s.camera_forward = {forward.x, forward.y, forward.z};
    s.camera_yaw_degrees = std::atan2(forward.z, forward.x) * 57.29578f;
    if (!s.is_valid()) {
        out.valid = false;
        return;
    }
    out.surface = s;
    out.valid = true;
}

}  // namespace drav_game_product::match_ui

// These checks pin the exact float bits of the constants used above.
static_assert(drav_core::bit_cast<std::uint32_t>(0.999f) == 0x3f7fbe77u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.017453292f) == 0x3c8efa35u);
static_assert(drav_core::bit_cast<std::uint32_t>(57.29578f) == 0x42652ee1u);
