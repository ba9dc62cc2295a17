// The directional shadow map on lavapipe through the frame driver: a cube above a ground plane
// darkens the plane where the light direction puts its shadow, beside the cube's own footprint;
// a frame without casters after one with them records one clear-only pass and then nothing; with
// shadows off the plane is lit evenly. Pictures are kept in the build folder's captures/.

#include "host/cube_scene.h"
#include "host/renderer_frame_driver.h"
#include "offscreen_target.h"
#include "renderer_gpu_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace drav_frame_driver;
using testing::HasSubstr;

constexpr std::uint32_t kSide = 256;
constexpr float kHalf = 400.0F;  // the top view spans -400..400 world units on x and z
constexpr float kCubeSize = 60.0F;
constexpr float kCubeHeight = 120.0F;

void save(const Picture& picture, const std::string& name) {
    std::vector<std::uint8_t> rgba(std::size_t{picture.width} * picture.height * 4);
    for (std::size_t i = 0; i < std::size_t{picture.width} * picture.height; ++i) {
        std::memcpy(rgba.data() + i * 4, picture.rgb.data() + i * 3, 3);
        rgba[i * 4 + 3] = 255;
    }
    drav_gpu_test::save_rgba(rgba, picture.width, picture.height, name);
}

RenderQualityPolicy shadow_policy(std::uint8_t shadows) {
    RenderQualityPolicy p = ldr_policy();
    p.shadows = shadows;
    p.shadow_resolution = 2048;
    return p;
}

// A camera 200 units above the ground looking straight down (-y): world x to the right, world z
// down the screen, heights 150 to -2 within the depth range. Its look-at target is the origin,
// which is where the arena shadow view centres.
void look_straight_down(HostCamera* camera) {
    const float view[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -200, 1};
    const float projection[16] = {
        1.0F / kHalf, 0, 0, 0, 0, -1.0F / kHalf, 0, 0, 0, 0, -1.0F / 200.0F, 0, 0, 0, -1, 1};
    std::memcpy(camera->view, view, sizeof view);
    std::memcpy(camera->projection, projection, sizeof projection);
    camera->look_at = 1;
    camera->target[0] = camera->target[1] = camera->target[2] = 0.0F;
}

RenderEntity scaled(RenderResources* resources, float x, float y, float z, float sx, float sy,
                    float sz) {
    RenderEntity e = cube_entity(resources, x, y, z);
    e.modelMatrix[0] = sx;
    e.modelMatrix[5] = sy;
    e.modelMatrix[10] = sz;
    return e;
}

// Mean brightness (sum of channels) of a 5 x 5 patch around a ground point.
double patch(const Picture& picture, float x, float z) {
    const int cx = static_cast<int>(std::lround((x / kHalf + 1.0F) * 0.5F * kSide));
    const int cy = static_cast<int>(std::lround((z / kHalf + 1.0F) * 0.5F * kSide));
    double sum = 0.0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const auto c = picture.at(static_cast<std::uint32_t>(cx + dx),
                                      static_cast<std::uint32_t>(cy + dy));
            sum += c[0] + c[1] + c[2];
        }
    return sum / 25.0;
}

struct ShadowScene {
    explicit ShadowScene(RendererFrameDriver& driver)
        : ground(driver.app, 200, 200, 200), block(driver.app, 220, 60, 60) {
        entities = {scaled(&ground.resources, 0, -1, 0, 800, 2, 800),
                    scaled(&block.resources, 0, kCubeHeight, 0, kCubeSize, kCubeSize, kCubeSize)};
        for (RenderEntity& e : entities)
            list.push_back(&e);
    }
    CubeResources ground;
    CubeResources block;
    std::vector<RenderEntity> entities;
    std::vector<RenderEntity*> list;
};

class ShadowFrames : public testing::Test {
  protected:
    drav_host_test::PackageFolder folder_;
};

TEST_F(ShadowFrames, ACubeCastsItsShadowOntoThePlaneAlongTheLight) {
    RendererFrameDriver driver(shadow_policy(1), kSide, kSide);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    EXPECT_THAT(driver.creation_out,
                HasSubstr("[renderer] shadow submission=planned-vertex-instanced capacity=8192 "
                          "stride=144 bytes=1179648 cpuPlan=vulkan-call-free\n"));
    EXPECT_THAT(driver.creation_err, HasSubstr("[mesh-culling] scope=shadow enabled=1\n"));
    look_straight_down(driver.camera);
    driver.set_ambient(0.15F);
    driver.set_directional_light(kShadowDefaultDirection, 1.0F);
    ShadowScene scene(driver);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(driver.update_shadow_view(kShadowDefaultDirection, 1.0, false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[shadow-volume] mode=arena radiusMetres=1100.000000 resolution=2048 "
              "minimumBias=0.000800000 slopeBias=0.002200000\n");
    FrameReport report;
    const Picture picture = driver.run(scene.list, nullptr, &report);
    save(picture, "shadow-cube-on-plane");
    ASSERT_TRUE(report.recorded);
    ASSERT_EQ(picture.width, kSide);
    EXPECT_EQ(report.shadow.recorded, 1);
    EXPECT_EQ(report.shadow.submit, 1);
    EXPECT_EQ(report.shadow.clearOnly, 0);
    EXPECT_EQ(report.shadow.draws[3], 2U);  // plane and cube, one group each
    EXPECT_EQ(report.shadow.draws[4], 2U);
    EXPECT_EQ(report.shadow.visibility.rangesAccepted, 2U);
    if (report.timing_valid) {
        EXPECT_NE(report.timing.pass_mask & 1U, 0U) << "shadow range";
    }

    // Where the light through the cube's centre meets the ground, beside its footprint, and the
    // mirror point on the other side.
    const float* d = kShadowDefaultDirection;
    const float t = kCubeHeight / -d[1];
    const float sx = d[0] * t;
    const float sz = d[2] * t;
    ASSERT_GT(std::fabs(sx), kCubeSize / 2 + 10);  // outside the cube's own footprint
    const double shadowed = patch(picture, sx, sz);
    const double lit = patch(picture, -sx, -sz);
    EXPECT_LT(shadowed, 0.6 * lit) << "shadowed " << shadowed << " lit " << lit;
    EXPECT_GT(lit, 300.0);
    // The cube's top is drawn over its own shadow: red.
    const auto top = picture.at(kSide / 2, kSide / 2);
    EXPECT_GT(top[0], top[1] + 60);
}

TEST_F(ShadowFrames, AFrameWithoutCastersClearsTheMapOnceAndThenNothingIsRecorded) {
    RendererFrameDriver driver(shadow_policy(1), kSide, kSide);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    look_straight_down(driver.camera);
    driver.set_ambient(0.15F);
    driver.set_directional_light(kShadowDefaultDirection, 1.0F);
    ShadowScene scene(driver);
    testing::internal::CaptureStdout();
    const std::vector<RenderEntity*> none;
    struct Step {
        bool refresh;
        const std::vector<RenderEntity*>* entities;
        std::uint8_t recorded;
        std::uint8_t clear_only;
        std::uint8_t reused;
    };
    const Step steps[] = {
        {true, &scene.list, 1, 0, 0},  // casters: drawn
        {true, &none, 1, 1, 0},        // no casters after casters: one clear-only pass
        {true, &none, 0, 0, 1},        // still none: nothing
        {false, &none, 0, 0, 1},       // no refresh pending: the map is reused
        {true, &scene.list, 1, 0, 0},  // casters again
    };
    double now = 1.0;
    int index = 0;
    for (const Step& step : steps) {
        if (step.refresh) {
            EXPECT_TRUE(driver.update_shadow_view(kShadowDefaultDirection, now, true));
        }
        now += 1.0 / 60.0;
        FrameReport report;
        const Picture picture = driver.run(*step.entities, nullptr, &report);
        ASSERT_TRUE(report.recorded) << index;
        EXPECT_EQ(report.shadow.recorded, step.recorded) << index;
        EXPECT_EQ(report.shadow.submit, step.recorded) << index;
        EXPECT_EQ(report.shadow.clearOnly, step.clear_only) << index;
        EXPECT_EQ(report.shadow.mapReused, step.reused) << index;
        EXPECT_EQ(report.shadow.failed, 0) << index;
        if (index == 1) {
            // The cleared map shadows nothing: with no caster the plane is lit everywhere.
            save(picture, "shadow-cleared-map");
        }
        ++index;
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(ShadowFrames, WithShadowsOffThePlaneIsLitEvenly) {
    RendererFrameDriver driver(shadow_policy(0), kSide, kSide);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    look_straight_down(driver.camera);
    driver.set_ambient(0.15F);
    driver.set_directional_light(kShadowDefaultDirection, 1.0F);
    ShadowScene scene(driver);
    FrameReport report;
    const Picture picture = driver.run(scene.list, nullptr, &report);
    save(picture, "shadow-off");
    ASSERT_TRUE(report.recorded);
    EXPECT_EQ(report.shadow.recorded, 0);
    EXPECT_EQ(report.shadow.submit, 0);
    const float* d = kShadowDefaultDirection;
    const float t = kCubeHeight / -d[1];
    const double where_shadow_would_be = patch(picture, d[0] * t, d[2] * t);
    const double mirror = patch(picture, -d[0] * t, -d[2] * t);
    const double corner = patch(picture, -300.0F, 300.0F);
    EXPECT_NEAR(where_shadow_would_be, mirror, 3.0);
    EXPECT_NEAR(where_shadow_would_be, corner, 3.0);
    EXPECT_GT(mirror, 300.0);
}

}  // namespace
