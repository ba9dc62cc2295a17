// The weapon effects on lavapipe through the frame driver: the real renderer over the primary
// pass (its pipeline checked against the shaders by the validation runs), a glow and a tracer
// drawn additively where the camera projects them, nothing drawn for an empty view or kind 0, and
// a renderer that cannot find its shaders. Pictures are kept in the build folder's captures/.

#include "host/renderer_frame_driver.h"
#include "offscreen_target.h"
#include "renderer/effects/weapon_fx.h"
#include "renderer/primary_pass.h"

#include "host_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace drav_frame_driver;
using Colour = std::array<int, 3>;

constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 180;

void save(const Picture& picture, const std::string& name) {
    std::vector<std::uint8_t> rgba(std::size_t{picture.width} * picture.height * 4);
    for (std::size_t i = 0; i < std::size_t{picture.width} * picture.height; ++i) {
        std::memcpy(rgba.data() + i * 4, picture.rgb.data() + i * 3, 3);
        rgba[i * 4 + 3] = 255;
    }
    drav_gpu_test::save_rgba(rgba, picture.width, picture.height, name);
}

int sum(const Colour& c) {
    return c[0] + c[1] + c[2];
}

RenderEntity glow_at(float x, float y) {
    RenderEntity e{};
    e.effectKind = 3;
    e.position[0] = x;
    e.position[1] = y;
    e.scale[0] = e.scale[1] = e.scale[2] = 1.0F;
    e.alpha = 1.0F;
    e.effectVector[0] = 1.0F;
    e.effectVector[1] = 0.5F;
    e.effectVector[2] = 0.1F;
    e.effectVector[3] = 0.5F;
    e.effectPair[0] = 2.0F;
    e.effectPair[1] = 1.0F;
    return e;
}

class WeaponFxDisplay : public testing::Test {
  protected:
    void SetUp() override {
        driver_ = std::make_unique<RendererFrameDriver>(ldr_policy(), kWidth, kHeight);
        ASSERT_TRUE(driver_->ready()) << driver_->creation_err;
        // Ten units back on z, looking at the origin with the swapchain's aspect.
        HostCamera* camera = driver_->camera;
        positionCamera(camera, 0.0F, 0.0F, -10.0F);
        setCameraLookAt(camera, 0.0F, 0.0F, 0.0F);
        setCameraFieldOfView(camera, 60.0F);
        setCameraAspectRatio(camera, static_cast<float>(kWidth) / static_cast<float>(kHeight));
        applyCameraChanges(camera);
        const WeaponFxRendererConfig config{driver_->app->device_services,
                                            primaryPassRenderPass(driver_->app->primary_pass),
                                            nullptr};
        driver_->weapons = createWeaponFxRenderer(&config);
        ASSERT_NE(driver_->weapons, nullptr);
    }
    void TearDown() override {
        if (driver_ != nullptr && driver_->ready()) {
            vkDeviceWaitIdle(driver_->app->device_context->device);
            destroyWeaponFxRenderer(driver_->weapons);
        }
        driver_.reset();
    }
    Picture frame(std::vector<RenderEntity*> effects) {
        driver_->effect_entities = std::move(effects);
        return driver_->run({}, nullptr, nullptr);
    }
    // Where a world point lands in the picture, from the camera's own matrices.
    std::array<float, 2> project(const float p[3]) const {
        const float* v = driver_->camera->view;
        const float* m = driver_->camera->projection;
        float eye[4];
        for (int r = 0; r < 4; ++r)
            eye[r] = v[r] * p[0] + v[4 + r] * p[1] + v[8 + r] * p[2] + v[12 + r];
        float clip[4];
        for (int r = 0; r < 4; ++r)
            clip[r] = m[r] * eye[0] + m[4 + r] * eye[1] + m[8 + r] * eye[2] + m[12 + r] * eye[3];
        return {(clip[0] / clip[3] * 0.5F + 0.5F) * kWidth,
                (clip[1] / clip[3] * 0.5F + 0.5F) * kHeight};
    }

    drav_host_test::PackageFolder folder_;
    std::unique_ptr<RendererFrameDriver> driver_;
};

TEST_F(WeaponFxDisplay, AGlowLightsUpAroundItsProjectedCentreAndNowhereElse) {
    const Picture empty = frame({});
    ASSERT_EQ(empty.width, kWidth);
    const Colour clear = empty.at(0, 0);
    EXPECT_EQ(weapon_fx_recorded_draw_count(driver_->weapons), 0U);
    EXPECT_EQ(weapon_fx_vertex_count(driver_->weapons), 0U);

    RenderEntity glow = glow_at(2.0F, 1.0F);
    const Picture lit = frame({&glow});
    save(lit, "weapon-fx-glow");
    EXPECT_EQ(weapon_fx_recorded_draw_count(driver_->weapons), 1U);
    EXPECT_EQ(getWeaponFxPrimitiveCount(driver_->weapons), 1U);
    const auto centre = project(glow.position);
    const auto cx = static_cast<std::uint32_t>(std::lround(centre[0]));
    const auto cy = static_cast<std::uint32_t>(std::lround(centre[1]));
    ASSERT_LT(cx, kWidth);
    ASSERT_LT(cy, kHeight);
    // Bright and warm at the centre (red above blue, as the effect colour is), fading outwards.
    const Colour middle = lit.at(cx, cy);
    EXPECT_GT(sum(middle), sum(clear) + 150) << middle[0] << "," << middle[1] << "," << middle[2];
    EXPECT_GT(middle[0], middle[2]);
    EXPECT_GT(sum(middle), sum(lit.at(cx + 10, cy)));
    // The quad's half size is 0.65 × 0.5 × 2 = 0.65 units: well inside 40 pixels at ten units.
    for (const auto& [x, y] : {std::pair<std::uint32_t, std::uint32_t>{0, 0},
                               {kWidth - 1, kHeight - 1},
                               {cx > 40 ? cx - 40 : 0, cy},
                               {kWidth / 4, kHeight - 10}})
        EXPECT_EQ(lit.at(x, y), clear) << x << "," << y;

    // The same entity without an effect kind draws nothing, and nothing is recorded.
    glow.effectKind = 0;
    const Picture none = frame({&glow});
    EXPECT_EQ(none.at(cx, cy), clear);
    EXPECT_EQ(weapon_fx_recorded_draw_count(driver_->weapons), 1U);
}

TEST_F(WeaponFxDisplay, ATracerStreaksAlongItsMotion) {
    frame({});
    RenderEntity tracer = glow_at(0.0F, 0.0F);
    tracer.effectKind = 1;
    tracer.velocity[0] = 30.0F;
    tracer.effectPair[0] = 0.3F;  // width
    tracer.effectPair[1] = 3.0F;  // tail length factor: a tail of three units
    const Picture streak = frame({&tracer});
    save(streak, "weapon-fx-tracer");
    const Colour clear = streak.at(0, 0);
    const auto centre = project(tracer.position);
    const auto cy = static_cast<std::uint32_t>(std::lround(centre[1]));
    // Lit along the tail on the side the tracer came from, dark ahead of its short head.
    const float behind[3] = {-1.5F, 0.0F, 0.0F};
    const float ahead[3] = {2.0F, 0.0F, 0.0F};
    const auto tail = project(behind);
    const auto front = project(ahead);
    EXPECT_GT(sum(streak.at(static_cast<std::uint32_t>(std::lround(tail[0])), cy)), sum(clear));
    EXPECT_EQ(streak.at(static_cast<std::uint32_t>(std::lround(front[0])), cy), clear);
    // Thin across the motion.
    EXPECT_EQ(streak.at(static_cast<std::uint32_t>(std::lround(tail[0])), cy + 20), clear);
}

TEST(WeaponFxDisplayCreation, MissingShadersLeaveNoRenderer) {
    drav_host_test::PackageFolder folder;
    RendererFrameDriver driver(ldr_policy(), kWidth, kHeight);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    testing::internal::CaptureStderr();
    const WeaponFxRendererConfig config{driver.app->device_services,
                                        primaryPassRenderPass(driver.app->primary_pass),
                                        "assets/no-such-folder"};
    EXPECT_EQ(createWeaponFxRenderer(&config), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to open file: "),
              std::string::npos);
    const WeaponFxRendererConfig no_pass{driver.app->device_services, VK_NULL_HANDLE, nullptr};
    EXPECT_EQ(createWeaponFxRenderer(&no_pass), nullptr);
    EXPECT_EQ(createWeaponFxRenderer(nullptr), nullptr);
}

}  // namespace
