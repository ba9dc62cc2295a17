// The host camera: default matrices, setter rules, look-at, screen projection, the error line, and
// a table of cameras against the single-precision reference in tools/oracles/host_camera.py.
#include "scene/camera.h"

#include "drav_test/python.h"
#include "gpu/device.h"
#include "renderer/renderer_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace drav_native {
namespace camera_test {

namespace {

// Drives the host camera through its free functions and then reads the results from getters or
// straight from the struct's fields. The camera tests own their camera through this holder, which
// creates it with the object and destroys it at scope end, also when an ASSERT returns early. Edge
// cases come first: limits, refused values, null cameras and degenerate directions. The table test
// then feeds the same inputs to the setters and, as text, to a Python reference, and compares the
// matrices and pitch that come back with copies of the cameras.
struct CameraHolder {
    HostCamera* camera = createDefaultCamera();
    ~CameraHolder() { destroyCamera(camera); }
};

TEST(HostCamera, DefaultProjection) {
    CameraHolder c;
    ASSERT_NE(c.camera, nullptr);
    // The matrix is indexed as column * 4 + row. The expected values follow from a 45 degree field
    // of view and planes 0.1 and 100: 1 / tan(22.5°) = 2.4142137, -(100.1 / 99.9) = -1.002002 and
    // -(20 / 99.9) = -0.2002002. The y scale is negative, so the picture is flipped vertically.
    const float* p = c.camera->projection;
    EXPECT_NEAR(p[0 * 4 + 0], 2.4142137F, 1e-6);
    EXPECT_NEAR(p[1 * 4 + 1], -2.4142137F, 1e-6);
    EXPECT_NEAR(p[2 * 4 + 2], -1.002002F, 1e-6);
    EXPECT_NEAR(p[3 * 4 + 2], -0.2002002F, 1e-6);
    EXPECT_EQ(p[2 * 4 + 3], -1.0F);
    EXPECT_EQ(p[3 * 4 + 3], 0.0F);
    EXPECT_EQ(c.camera->forward[0], 1.0F);
    EXPECT_EQ(c.camera->forward[1], 0.0F);
    EXPECT_EQ(c.camera->forward[2], 0.0F);
    EXPECT_EQ(c.camera->up[1], 1.0F);
}

TEST(HostCamera, SettersClampOrIgnore) {
    CameraHolder c;
    HostCamera* cam = c.camera;
    cam->pitch = 120.0F;
    applyCameraChanges(cam);
    EXPECT_EQ(cam->pitch, 89.0F);
    cam->pitch = -120.0F;
    applyCameraChanges(cam);
    EXPECT_EQ(cam->pitch, -89.0F);

    struct Fov {
        float in;
        float stored;
    };
    // Finite angles are clamped to 1..179 degrees, while infinity is ignored. The order matters:
    // the infinite entry expects 60 because the entry before it stored 60.
    for (const Fov f : {Fov{200.0F, 179.0F}, Fov{0.5F, 1.0F}, Fov{60.0F, 60.0F},
                        Fov{std::numeric_limits<float>::infinity(), 60.0F}}) {
        setCameraFieldOfView(cam, f.in);
        EXPECT_EQ(cam->field_of_view, f.stored) << f.in;
    }
    // A far plane in front of the near plane rejects the whole pair, so both defaults survive and
    // neither value is taken alone.
    setCameraClipPlanes(cam, 10.0F, 5.0F);
    EXPECT_EQ(cam->near_plane, 0.1F);
    EXPECT_EQ(cam->far_plane, 100.0F);
    setCameraClipPlanes(cam, 0.5F, 900.0F);
    EXPECT_EQ(cam->far_plane, 900.0F);
    setCameraProjectionOffset(cam, 2.0F, -2.0F);
    EXPECT_EQ(cam->projection_offset[0], 0.95F);
    EXPECT_EQ(cam->projection_offset[1], -0.95F);
    setCameraAspectRatio(cam, 0.0F);
    setCameraAspectRatio(cam, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(cam->aspect_ratio, 1.0F);
    setCameraFieldOfView(nullptr, 30.0F);
    EXPECT_EQ(getCameraFieldOfView(nullptr), 0.0F);
}

TEST(HostCamera, LookAtStraightUpTurnsUpToZ) {
    CameraHolder c;
    setCameraLookAt(c.camera, 0.0F, 10.0F, 0.0F);
    EXPECT_EQ(c.camera->up[0], 0.0F);
    EXPECT_EQ(c.camera->up[1], 0.0F);
    EXPECT_EQ(c.camera->up[2], 1.0F);
    // Looking at a point directly above gives a pitch of exactly 90, beyond the 89 degree limit
    // that applyCameraChanges puts on the pitch field. Up has to leave the y axis here because it
    // would be parallel to forward.
    EXPECT_EQ(c.camera->pitch, 90.0F);
    EXPECT_EQ(c.camera->target[1], 10.0F);
    // The target is recorded, but the flag stays 0; setLookAtTarget is the call that raises it.
    EXPECT_EQ(c.camera->look_at, 0);
    setCameraLookAt(c.camera, 0.0F, 0.0F, 0.0F);  // coincides with the eye
    EXPECT_EQ(c.camera->up[1], 1.0F);
    EXPECT_EQ(c.camera->forward[0], 0.0F);
}

TEST(HostCamera, MovementAndTurning) {
    CameraHolder c;
    moveCameraForward(c.camera, 2.0F);
    EXPECT_EQ(getCameraPositionX(c.camera), 2.0F);
    moveCameraBackward(c.camera, 1.0F);
    EXPECT_EQ(getCameraPositionX(c.camera), 1.0F);
    // forward (1, 0, 0) × up (0, 1, 0) = (0, 0, 1): right is +z.
    moveCameraRight(c.camera, 3.0F);
    EXPECT_EQ(getCameraPositionZ(c.camera), 3.0F);
    moveCameraLeft(c.camera, 1.0F);
    EXPECT_EQ(getCameraPositionZ(c.camera), 2.0F);
    // Turning comes after the moves because their exact positions rely on forward still lying on
    // the x axis. A positive yaw step lowers the stored yaw, from 0 to -10, while a positive pitch
    // step raises the pitch.
    yawCamera(c.camera, 10.0F);
    pitchCamera(c.camera, 5.0F);
    EXPECT_EQ(getCameraYaw(c.camera), -10.0F);
    EXPECT_EQ(getCameraPitch(c.camera), 5.0F);
    setLookAtTarget(c.camera, std::vector<float>{1, 2, 3}.data());
    EXPECT_EQ(c.camera->look_at, 1);
    setCameraYawPitch(c.camera, 30.0F, 20.0F);
    EXPECT_EQ(c.camera->look_at, 0);
    EXPECT_EQ(getCameraYaw(c.camera), 30.0F);
}

TEST(HostCamera, WorldToScreenPoint) {
    CameraHolder c;
    renderer_context context{};
    context.camera = c.camera;
    // Starting from 5 makes the writes visible: a point behind the eye must overwrite both outputs
    // with -1 and not leave them as they were.
    float sx = 5.0F;
    float sy = 5.0F;
    worldToScreenPoint(&context, -10.0F, 0.0F, 0.0F, &sx, &sy);  // behind the eye
    EXPECT_EQ(sx, -1.0F);
    EXPECT_EQ(sy, -1.0F);
    worldToScreenPoint(&context, 10.0F, 0.0F, 0.0F, &sx, &sy);  // straight ahead: the centre
    EXPECT_NEAR(sx, 960.0F, 1e-3);
    EXPECT_NEAR(sy, 540.0F, 1e-3);
    // A null context yields 0, 0, which callers can tell apart from the -1, -1 of a point behind
    // the eye.
    worldToScreenPoint(nullptr, 10.0F, 0.0F, 0.0F, &sx, &sy);
    EXPECT_EQ(sx, 0.0F);
    EXPECT_EQ(sy, 0.0F);
}

TEST(HostCamera, ErrorLine) {
    testing::internal::CaptureStderr();
    logErrorImpl("text", "a.cpp", 12);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error [a.cpp:12]: text\n");
}

TEST(HostCamera, MatricesMatchTheReference) {
    struct Row {
        float eye[3], yaw, pitch, fov, aspect, near_plane, far_plane, offset[2];
        int look_at;
        float target[3];
    };
    const Row rows[] = {
        {{0, 0, 0}, 0, 0, 45, 1, 0.1F, 100, {0, 0}, 0, {0, 0, 0}},
        {{12.5F, -3, 40}, 37.5F, -12, 70, 1.7777778F, 0.5F, 3000, {0.1F, -0.2F}, 0, {0, 0, 0}},
        {{-200, 55, 7}, -145, 120, 90, 1.6F, 1, 5000, {0, 0}, 0, {0, 0, 0}},
        {{3, 4, 5}, 0, 0, 60, 1.25F, 0.2F, 800, {-0.3F, 0.05F}, 1, {-20, 1, 30}},
        {{100, 20, -60}, 10, 10, 30, 2.0F, 0.05F, 250, {0, 0}, 1, {100, 80, -60.5F}},
    };
    std::ostringstream input;
    // Nine significant digits are enough for a float to survive the trip through text, so the
    // reference starts from the same inputs as the camera.
    input.precision(9);
    std::vector<HostCamera> cameras;
    for (const Row& r : rows) {
        CameraHolder c;
        positionCamera(c.camera, r.eye[0], r.eye[1], r.eye[2]);
        setCameraYawPitch(c.camera, r.yaw, r.pitch);
        setCameraFieldOfView(c.camera, r.fov);
        setCameraAspectRatio(c.camera, r.aspect);
        setCameraClipPlanes(c.camera, r.near_plane, r.far_plane);
        setCameraProjectionOffset(c.camera, r.offset[0], r.offset[1]);
        // This must follow setCameraYawPitch, which clears the look_at flag; the other way round,
        // the look-at rows would be tested as yaw and pitch cameras.
        if (r.look_at != 0) setLookAtTarget(c.camera, r.target);
        applyCameraChanges(c.camera);
        // The struct is copied here because the holder destroys the camera at the end of each
        // iteration.
        cameras.push_back(*c.camera);
        input << r.eye[0] << ' ' << r.eye[1] << ' ' << r.eye[2] << ' ' << r.yaw << ' ' << r.pitch
              << ' ' << r.fov << ' ' << r.aspect << ' ' << r.near_plane << ' ' << r.far_plane << ' '
              << r.offset[0] << ' ' << r.offset[1] << ' ' << r.look_at << ' ' << r.target[0] << ' '
              << r.target[1] << ' ' << r.target[2] << " 0 1 0\n";
    }
    const drav_test::PythonResult result = drav_test::run_python("host_camera.py", {}, input.str());
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream out(result.out);
    std::string line;
    std::size_t seen = 0;
    while (std::getline(out, line)) {
        std::istringstream fields(line);
        std::string name;
        std::string kind;
        fields >> name >> kind;
        // The camera's index is the number after the first six characters of the name. It is
        // checked against the table size before it is used as a subscript.
        const std::size_t n = std::stoul(name.substr(6));
        ASSERT_LT(n, cameras.size());
        SCOPED_TRACE(line);
        if (kind == "pitch") {
            double pitch = 0;
            fields >> pitch;
            // Pitch is compared exactly. The row with pitch 120 therefore also checks that both
            // sides apply the same limit.
            EXPECT_EQ(cameras[n].pitch, static_cast<float>(pitch));
            continue;
        }
        const float* values = kind == "view" ? cameras[n].view : cameras[n].projection;
        for (int i = 0; i < 16; ++i) {
            double expected = 0;
            fields >> expected;
            // From magnitude 16 upwards neighbouring floats are more than 1e-6 apart, so large
            // translation elements must match to the last bit.
            EXPECT_NEAR(values[i], expected, 1e-6) << kind << " element " << i;
        }
        ++seen;
    }
    // Each camera owes one view and one projection line, ten for the five rows. Without this
    // count, a script that printed nothing would pass; pitch lines are left out of it.
    EXPECT_EQ(seen, 2 * cameras.size());
}

}  // namespace
}  // namespace camera_test
}  // namespace drav_native
