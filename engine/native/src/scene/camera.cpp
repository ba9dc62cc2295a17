/*
 * Turns a camera's position, angles and lens settings into view and projection matrices, and
 * projects world points to pixels with them. Setters and movement calls change plain inputs, so
 * the matrices stay as they were until applyCameraChanges runs; creation runs it once. The view
 * looks along yaw and pitch, or from the eye to the target while look_at is set. Movement steps
 * along the stored forward vector, which comes from the last apply or the last setCameraLookAt.
 */
#include "scene/camera.h"

#include "drav_core/bits.h"
#include "renderer/renderer_context.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace drav_native {
namespace {

constexpr float kPi = 3.1415927F;
static_assert(drav_core::bit_cast<std::uint32_t>(kPi) == 0x40490fdbU);
// Sine and cosine of 89 degrees, used at the pitch limit in place of library calls. The asserts
// pin the exact float bits, so a retyped literal that rounds differently fails to compile.
constexpr float kPitchLimitSine = 0.9998477F;
static_assert(drav_core::bit_cast<std::uint32_t>(kPitchLimitSine) == 0x3f7ff605U);
constexpr float kPitchLimitCosine = 0.017452383F;
static_assert(drav_core::bit_cast<std::uint32_t>(kPitchLimitCosine) == 0x3c8ef84dU);
constexpr double kDegreesPerRadian = 57.29577951308232;

struct Vec3 {
    float x, y, z;
};

Vec3 sub(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float length(Vec3 a) {
    return std::sqrt(dot(a, a));
}
// A zero vector comes back as zero, which keeps a 0/0 NaN out of the view matrix when target and
// eye coincide.
Vec3 normalized(Vec3 a) {
    const float l = length(a);
    if (l == 0.0F) return {0.0F, 0.0F, 0.0F};
    return {a.x / l, a.y / l, a.z / l};
}
Vec3 load(const float v[3]) {
    return {v[0], v[1], v[2]};
}
void store(float v[3], Vec3 a) {
    v[0] = a.x;
    v[1] = a.y;
    v[2] = a.z;
}

// Clearing the record leaves yaw, pitch and look_at at zero, so a new camera faces +X with +Y up.
// The description is copied unchecked, as the range checks live in the setters.
void init_camera(HostCamera* camera, const CameraDescription& description) {
    std::memset(camera, 0, sizeof *camera);
    std::memcpy(camera->eye, description.eye, sizeof camera->eye);
    camera->up[1] = 1.0F;
    camera->field_of_view = description.field_of_view;
    camera->aspect_ratio = description.aspect_ratio;
    camera->near_plane = description.near_plane;
    camera->far_plane = description.far_plane;
    applyCameraChanges(camera);
}

void move_along(HostCamera* camera, Vec3 direction, float distance) {
    camera->eye[0] += distance * direction.x;
    camera->eye[1] += distance * direction.y;
    camera->eye[2] += distance * direction.z;
}

// Facing +X with +Y up gives +Z. If forward and up are parallel the result is zero and a sideways
// move does nothing.
Vec3 camera_right(const HostCamera* camera) {
    const Vec3 r = cross(load(camera->forward), load(camera->up));
    return normalized(r);
}

}  // namespace

HostCamera* createDefaultCamera() {
    auto* camera = new (std::nothrow) HostCamera;
    if (camera == nullptr) return nullptr;
    init_camera(camera, CameraDescription{{0.0F, 0.0F, 0.0F}, 45.0F, 1.0F, 0.1F, 100.0F});
    return camera;
}

HostCamera* createCamera(const CameraDescription& description) {
    auto* camera = new (std::nothrow) HostCamera;
    if (camera == nullptr) return nullptr;
    init_camera(camera, description);
    return camera;
}

void destroyCamera(HostCamera* camera) {
    delete camera;
}

void positionCamera(HostCamera* camera, float x, float y, float z) {
    if (camera == nullptr) return;
    store(camera->eye, {x, y, z});
}

// Aims once: the direction to the point becomes yaw and pitch, which hold when the eye moves
// later. look_at is left as it was; setLookAtTarget is the call that starts tracking.
void setCameraLookAt(HostCamera* camera, float x, float y, float z) {
    if (camera == nullptr) return;
    store(camera->target, {x, y, z});
    const Vec3 forward = normalized(sub({x, y, z}, load(camera->eye)));
    store(camera->forward, forward);
    // Near vertical, forward × +Y almost vanishes and gives no steady right vector, so up moves to
    // the Z axis. The threshold is about 87.4 degrees of pitch.
    if (std::fabs(forward.y) >= 0.999F)
        store(camera->up, {0.0F, 0.0F, forward.y});
    else
        store(camera->up, {0.0F, 1.0F, 0.0F});
    const double fx = forward.x;
    const double fy = forward.y;
    const double fz = forward.z;
    // Inverse of the forward formula in applyCameraChanges: yaw runs from +X towards +Z, so
    // forward (0, 0, 1) gives yaw 90 and pitch 0.
    camera->yaw = static_cast<float>(std::atan2(fz, fx) * kDegreesPerRadian);
    camera->pitch =
        static_cast<float>(std::atan2(fy, std::sqrt(fx * fx + fz * fz)) * kDegreesPerRadian);
}

void setLookAtTarget(HostCamera* camera, const float target[3]) {
    if (camera == nullptr || target == nullptr) return;
    std::memcpy(camera->target, target, sizeof camera->target);
    // While this is set, applyCameraChanges aims from the current eye at the target on each call,
    // so the view follows it as the eye moves.
    camera->look_at = 1;
}

void disableLookAtTarget(HostCamera* camera) {
    if (camera != nullptr) camera->look_at = 0;
}

void setCameraYawPitch(HostCamera* camera, float yaw, float pitch) {
    if (camera == nullptr) return;
    // Tracking has to stop here, or the target would override the new angles.
    camera->look_at = 0;
    camera->yaw = yaw;
    camera->pitch = pitch;
}

void setCameraFieldOfView(HostCamera* camera, float degrees) {
    if (camera == nullptr || !std::isfinite(degrees)) return;
    // At 0 degrees the tangent is zero and its inverse infinite; near 180 the tangent itself runs
    // off towards infinity.
    camera->field_of_view = std::min(std::max(degrees, 1.0F), 179.0F);
}

void setCameraAspectRatio(HostCamera* camera, float ratio) {
    if (camera == nullptr || !std::isfinite(ratio) || !(ratio > 0.0F)) return;
    camera->aspect_ratio = ratio;
}

void setCameraClipPlanes(HostCamera* camera, float near_plane, float far_plane) {
    // Both planes are taken together or not at all. Keeping far above near keeps the divisor n -
    // fa nonzero.
    if (camera == nullptr || !std::isfinite(near_plane) || !std::isfinite(far_plane) ||
        !(near_plane > 0.0F) || !(far_plane > near_plane))
        return;
    camera->near_plane = near_plane;
    camera->far_plane = far_plane;
}

void setCameraProjectionOffset(HostCamera* camera, float x, float y) {
    if (camera == nullptr || !std::isfinite(x) || !std::isfinite(y)) return;
    // Offsets are in normalised device units, where the picture spans 2, so 0.5 shifts it by a
    // quarter of the width.
    camera->projection_offset[0] = std::min(std::max(x, -0.95F), 0.95F);
    camera->projection_offset[1] = std::min(std::max(y, -0.95F), 0.95F);
}

void applyCameraChanges(HostCamera* camera) {
    if (camera == nullptr) return;
    float sin_pitch = 0.0F;
    float cos_pitch = 0.0F;
    // The clamped value is written back, so excess doesn't build up: 95 becomes 89, and a later
    // step of -10 gives 79.
    if (camera->pitch > 89.0F) {
        camera->pitch = 89.0F;
        sin_pitch = kPitchLimitSine;
        cos_pitch = kPitchLimitCosine;
    } else if (camera->pitch < -89.0F) {
        camera->pitch = -89.0F;
        sin_pitch = -kPitchLimitSine;
        cos_pitch = kPitchLimitCosine;
    } else {
        const float radians = camera->pitch * kPi / 180.0F;
        sin_pitch = std::sin(radians);
        cos_pitch = std::cos(radians);
    }
    const float yaw = camera->yaw * kPi / 180.0F;
    const Vec3 f{std::cos(yaw) * cos_pitch, sin_pitch, std::sin(yaw) * cos_pitch};
    store(camera->forward, normalized(f));

    const Vec3 eye = load(camera->eye);
    // Only the view turns to the target; forward, stored above, still follows yaw and pitch.
    const Vec3 look =
        camera->look_at != 0 ? load(camera->target) : Vec3{eye.x + f.x, eye.y + f.y, eye.z + f.z};
    const Vec3 d = normalized(sub(look, eye));
    const Vec3 s = normalized(cross(d, load(camera->up)));
    const Vec3 u = cross(s, d);
    float* v = camera->view;
    // Column-major: s, u and -d form the rows of the rotation, and the last four values move the
    // eye to the origin. Eye space therefore looks down -Z.
    const float view[16] = {s.x, u.x, -d.x, 0.0F, s.y,          u.y,          -d.y,        0.0F,
                            s.z, u.z, -d.z, 0.0F, -dot(s, eye), -dot(u, eye), dot(d, eye), 1.0F};
    std::memcpy(v, view, sizeof view);

    const float t = std::tan(camera->field_of_view * kPi / 180.0F * 0.5F);
    const float g = 1.0F / t;
    const float n = camera->near_plane;
    const float fa = camera->far_plane;
    float* p = camera->projection;
    std::memset(p, 0, sizeof camera->projection);
    p[0] = g / camera->aspect_ratio;
    // Negative because Vulkan's clip-space Y points down.
    p[5] = -g;
    // These multiply eye-space z, and the later divide by w = -z cancels the minus, so the picture
    // moves by +offset at every depth.
    p[8] = -camera->projection_offset[0];
    p[9] = -camera->projection_offset[1];
    // Together with p[14] this maps the near plane to -1 and the far plane to 1. For n = 1 and fa
    // = 3 they are -2 and -3: z = -1 gives -1 / 1, and z = -3 gives 3 / 3.
    p[10] = (fa + n) / (n - fa);
    p[11] = -1.0F;
    p[14] = 2.0F * n * fa / (n - fa);
}

void moveCameraForward(HostCamera* camera, float distance) {
    if (camera != nullptr) move_along(camera, load(camera->forward), distance);
}
void moveCameraBackward(HostCamera* camera, float distance) {
    if (camera != nullptr) move_along(camera, load(camera->forward), -distance);
}
void moveCameraLeft(HostCamera* camera, float distance) {
    if (camera != nullptr) move_along(camera, camera_right(camera), -distance);
}
void moveCameraRight(HostCamera* camera, float distance) {
    if (camera != nullptr) move_along(camera, camera_right(camera), distance);
}
void pitchCamera(HostCamera* camera, float degrees) {
    // The limit of 89 degrees takes effect at the next apply, so getCameraPitch can report more
    // until then.
    if (camera != nullptr) camera->pitch += degrees;
}
void yawCamera(HostCamera* camera, float degrees) {
    // Yaw grows towards the right, so subtracting makes positive degrees turn left.
    if (camera != nullptr) camera->yaw -= degrees;
}

float getCameraPositionX(const HostCamera* camera) {
    return camera ? camera->eye[0] : 0.0F;
}
float getCameraPositionY(const HostCamera* camera) {
    return camera ? camera->eye[1] : 0.0F;
}
float getCameraPositionZ(const HostCamera* camera) {
    return camera ? camera->eye[2] : 0.0F;
}
float getCameraYaw(const HostCamera* camera) {
    return camera ? camera->yaw : 0.0F;
}
float getCameraPitch(const HostCamera* camera) {
    return camera ? camera->pitch : 0.0F;
}
float getCameraFieldOfView(const HostCamera* camera) {
    return camera ? camera->field_of_view : 0.0F;
}

// Pixels count from the top left; the projection has already flipped y. A point straight ahead
// with no offset gives (960, 540) at 1920 × 1080, and points outside the view give coordinates
// outside the picture.
void worldToScreenPoint(const renderer_context* context, float x, float y, float z, float* screen_x,
                        float* screen_y) {
    if (screen_x != nullptr) *screen_x = 0.0F;
    if (screen_y != nullptr) *screen_y = 0.0F;
    if (context == nullptr || context->camera == nullptr || screen_x == nullptr ||
        screen_y == nullptr)
        return;
    float width = 1920.0F;
    float height = 1080.0F;
    // A swapchain with a zero side is treated like no swapchain.
    if (context->swapchain != nullptr && context->swapchain->extent.width != 0 &&
        context->swapchain->extent.height != 0) {
        width = static_cast<float>(context->swapchain->extent.width);
        height = static_cast<float>(context->swapchain->extent.height);
    }
    const HostCamera& c = *context->camera;
    const float world[4] = {x, y, z, 1.0F};
    float eye_space[4];
    float clip[4];
    for (int row = 0; row < 4; ++row) {
        eye_space[row] = 0.0F;
        for (int col = 0; col < 4; ++col)
            eye_space[row] += c.view[col * 4 + row] * world[col];
    }
    for (int row = 0; row < 4; ++row) {
        clip[row] = 0.0F;
        for (int col = 0; col < 4; ++col)
            clip[row] += c.projection[col * 4 + row] * eye_space[col];
    }
    // w is the distance in front of the eye, so this turns away points behind it or almost on it
    // before the divide.
    if (clip[3] <= 0.0001F) {
        *screen_x = -1.0F;
        *screen_y = -1.0F;
        return;
    }
    *screen_x = (clip[0] / clip[3] + 1.0F) * 0.5F * width;
    *screen_y = (clip[1] / clip[3] + 1.0F) * 0.5F * height;
}

}  // namespace drav_native
