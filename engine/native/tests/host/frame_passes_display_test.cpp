// The frame's passes on lavapipe through the frame driver: the primary pass's instanced cubes
// and blending shown through the display pass, the post-process pass's tone map and bloom against
// a Python reference, the pyramid's fallback, the display pass's refusals, and the screen UI drawn
// over the finished picture. Pictures are kept in the build folder's captures/.

#include "host/cube_scene.h"
#include "host/renderer_frame_driver.h"
#include "offscreen_target.h"
#include "renderer/frame_context.h"
#include "renderer/post_process.h"
#include "renderer/render_quality.h"
#include "renderer/ui/ui_renderer_vulkan.h"
#include "renderer_gpu_support.h"
#include "scene/ui/ui_renderer.h"
#include "ui_scene_fixtures.h"

#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "drav_test_product/test_product.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

namespace {

using namespace drav_frame_driver;
using drav_native_test::ScopedEnv;
using testing::HasSubstr;
using testing::Not;
using Colour = std::array<int, 3>;

constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 180;
constexpr float kHalfView = 8.0F;  // the orthographic view spans -8..8 world units vertically

void save(const Picture& picture, const std::string& name) {
    std::vector<std::uint8_t> rgba(std::size_t{picture.width} * picture.height * 4);
    for (std::size_t i = 0; i < std::size_t{picture.width} * picture.height; ++i) {
        std::memcpy(rgba.data() + i * 4, picture.rgb.data() + i * 3, 3);
        rgba[i * 4 + 3] = 255;
    }
    drav_gpu_test::save_rgba(rgba, picture.width, picture.height, name);
}

// The reference's three channels for a constant linear scene colour.
Colour tone_map_reference(float c[3], const RenderQualityPolicy& p, int mode) {
    std::vector<std::string> args;
    for (int i = 0; i < 3; ++i)
        args.push_back(std::to_string(c[i]));
    for (float v : {p.exposure, p.post_values[0], p.post_values[1]}) {
        std::ostringstream text;
        text.precision(9);
        text << v;
        args.push_back(text.str());
    }
    args.push_back(std::to_string(mode));
    const auto result = drav_test::run_python("post_tone_map.py", args);
    EXPECT_EQ(result.status, 0) << result.err;
    Colour out{};
    std::istringstream(result.out) >> out[0] >> out[1] >> out[2];
    return out;
}

void expect_near(const Colour& got, const Colour& want, int tolerance, const std::string& where) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << where << " channel " << i;
}

// Every pixel of the picture within `tolerance` of one colour.
void expect_uniform(const Picture& picture, const Colour& want, int tolerance) {
    int wrong = 0;
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const Colour c = picture.at(x, y);
            bool near = true;
            for (int i = 0; i < 3; ++i)
                near = near && std::abs(c[i] - want[i]) <= tolerance;
            if (!near && ++wrong <= 3)
                ADD_FAILURE() << x << "," << y << " is " << c[0] << " " << c[1] << " " << c[2];
        }
    EXPECT_EQ(wrong, 0);
}

class FramePasses : public testing::Test {
  protected:
    drav_host_test::PackageFolder folder_;
};

// Pixel column and row of a world point under the driver's orthographic view (y points down).
float pixel_x(float x) {
    return x / kHalfView * 0.5F * kHeight + 0.5F * kWidth;
}
float pixel_y(float y) {
    return (-y / kHalfView + 1.0F) * 0.5F * kHeight;
}

TEST_F(FramePasses, AGridOfCubesReachesTheScreenAsOneInstancedGroup) {
    ScopedEnv view("DRAV_RENDER_MATERIAL_DIAGNOSTIC", "base-color");
    RendererFrameDriver driver(ldr_policy(), kWidth, kHeight);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    // The orthographic view keeps square pixels: x spans the wider window.
    driver.camera->projection[0] = 1.0F / (kHalfView * kWidth / kHeight);
    EXPECT_THAT(driver.creation_out,
                HasSubstr("[renderer] basic submission=planned-vertex-instanced capacity=8192 "
                          "stride=208 bytes=1703936 lod=semantic-distance "
                          "cpuPlan=vulkan-call-free\n"));
    EXPECT_THAT(driver.creation_err, HasSubstr("[mesh-culling] scope=primary enabled=1\n"));
    EXPECT_THAT(driver.creation_out, Not(HasSubstr("[post-process]")));
    CubeResources cube(driver.app, 0, 255, 0);
    std::vector<RenderEntity> cubes;
    for (int row = 0; row < 10; ++row)
        for (int column = 0; column < 10; ++column)
            cubes.push_back(cube_entity(&cube.resources, (static_cast<float>(column) - 4.5F) * 1.5F,
                                        (static_cast<float>(row) - 4.5F) * 1.5F));
    std::vector<RenderEntity*> list;
    for (RenderEntity& e : cubes)
        list.push_back(&e);
    FrameReport report;
    const Picture picture = driver.run(list, nullptr, &report);
    save(picture, "frame-driver-cube-grid");
    ASSERT_TRUE(report.recorded);
    EXPECT_EQ(report.submission.instanceGroups, 1U);
    EXPECT_EQ(report.submission.instanceSubmitted, 100U);
    ASSERT_EQ(picture.width, kWidth);
    const Colour green{0, 255, 0}, black{0, 0, 0};
    for (const RenderEntity& e : cubes) {
        const float cx = pixel_x(e.modelMatrix[12]);
        const float cy = pixel_y(e.modelMatrix[13]);
        const std::string at = std::to_string(cx) + "," + std::to_string(cy);
        for (const auto& d : {std::pair{0.0F, 0.0F}, std::pair{3.0F, 0.0F}, std::pair{-3.0F, 0.0F},
                              std::pair{0.0F, 3.0F}, std::pair{0.0F, -3.0F}})
            expect_near(picture.at(static_cast<std::uint32_t>(cx + d.first),
                                   static_cast<std::uint32_t>(cy + d.second)),
                        green, 1, at);
        // Half a unit of gap between cubes is about 5.6 pixels.
        expect_near(
            picture.at(static_cast<std::uint32_t>(cx + 8.4F), static_cast<std::uint32_t>(cy)),
            black, 1, "gap right of " + at);
    }
    expect_near(picture.at(5, 5), black, 1, "left of the grid");
    expect_near(picture.at(kWidth - 5, kHeight / 2), black, 1, "right of the grid");
    // Timed passes without HDR: primary and sprite.
    ASSERT_TRUE(report.timing_valid);
    EXPECT_EQ(report.timing.pass_mask, 0x22U);
    EXPECT_GT(report.timing.frame_milliseconds, 0.0);
    // The passes the frame timed have their spans, within the frame's; the others none.
    for (const std::uint32_t pass : {1U, 5U}) {
        EXPECT_GT(report.timing.pass_milliseconds[pass], 0.0) << pass;
        EXPECT_LE(report.timing.pass_milliseconds[pass], report.timing.frame_milliseconds) << pass;
    }
    for (const std::uint32_t pass : {0U, 2U, 3U, 4U})
        EXPECT_EQ(report.timing.pass_milliseconds[pass], 0.0) << pass;
}

// On a CPU device the primary pass hands its draws to the raster threads as it goes: after each
// group that brings the triangles since the last hand-over to the threshold, never after the last
// group, and the picture is the one drawn without hand-overs.
TEST_F(FramePasses, ACpuDeviceHandsThePrimaryPassOverAsItGoesWithTheSamePicture) {
    ScopedEnv view("DRAV_RENDER_MATERIAL_DIAGNOSTIC", "base-color");
    // Four groups of just enough cubes (12 triangles each) to reach the threshold, one colour a
    // quadrant.
    constexpr std::uint64_t kPerGroup = (kGpuHandOverTriangles + 11) / 12;
    constexpr std::uint32_t kSide = 19;
    static_assert(kSide * kSide >= kPerGroup);
    const Colour colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    const float centres[4][2] = {{-6.0F, 4.0F}, {6.0F, 4.0F}, {-6.0F, -4.0F}, {6.0F, -4.0F}};
    Picture pictures[2];
    for (int on = 0; on < 2; ++on) {
        ScopedEnv hand_over("DRAV_GPU_HAND_OVER", on != 0 ? "1" : "0");
        RendererFrameDriver driver(ldr_policy(), kWidth, kHeight);
        ASSERT_TRUE(driver.ready()) << driver.creation_err;
        driver.camera->projection[0] = 1.0F / (kHalfView * kWidth / kHeight);
        const GpuFrameTimer* timer = frameContextGpuTimer(driver.frame);
        ASSERT_NE(timer, nullptr);
        // lavapipe is a CPU device.
        EXPECT_EQ(timer->hand_over_pool != VK_NULL_HANDLE, on != 0);
        std::vector<std::unique_ptr<CubeResources>> cubes;
        std::vector<RenderEntity> entities;
        entities.reserve(4 * kPerGroup);
        for (int g = 0; g < 4; ++g) {
            const Colour& c = colours[g];
            cubes.push_back(std::make_unique<CubeResources>(
                driver.app, static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]),
                static_cast<std::uint8_t>(c[2])));
            for (std::uint64_t i = 0; i < kPerGroup; ++i) {
                const float x = static_cast<float>(i % kSide) - 9.0F;
                const float y = static_cast<float>(i / kSide) - 9.0F;
                entities.push_back(cube_entity(&cubes.back()->resources, centres[g][0] + x * 0.2F,
                                               centres[g][1] + y * 0.15F,
                                               static_cast<float>(i % 7) * 0.1F));
            }
        }
        std::vector<RenderEntity*> list;
        for (RenderEntity& e : entities)
            list.push_back(&e);
        FrameReport report;
        pictures[on] = driver.run(list, nullptr, &report);
        ASSERT_TRUE(report.recorded);
        EXPECT_EQ(report.submission.instanceGroups, 4U);
        EXPECT_EQ(report.submission.instanceSubmitted, 4 * kPerGroup);
        // After the first three groups; the pass's end takes the fourth.
        EXPECT_EQ(timer->hand_over_used, on != 0 ? 3U : 0U);
        for (int g = 0; g < 4; ++g)
            expect_near(pictures[on].at(static_cast<std::uint32_t>(pixel_x(centres[g][0])),
                                        static_cast<std::uint32_t>(pixel_y(centres[g][1]))),
                        colours[g], 1, "group " + std::to_string(g));
    }
    save(pictures[1], "frame-driver-hand-over");
    EXPECT_EQ(pictures[0].rgb, pictures[1].rgb);
}

TEST_F(FramePasses, AHalfTransparentCubeBlendsOverAnOpaqueOne) {
    RendererFrameDriver driver(ldr_policy(), kWidth, kHeight);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    // Lit by an ambient of 1 alone, a pure texel's colour is what the pass writes.
    driver.set_ambient(1.0F);
    CubeResources green(driver.app, 0, 255, 0);
    CubeResources red(driver.app, 255, 0, 0);
    RenderEntity below = cube_entity(&green.resources, 0.0F, 0.0F, 0.0F);
    RenderEntity above = cube_entity(&red.resources, 0.5F, 0.0F, 2.0F, 0.5F);
    const Picture alone_below = driver.run({&below}, nullptr, nullptr);
    const Picture alone_above = driver.run({&above}, nullptr, nullptr);
    FrameReport report;
    const Picture both = driver.run({&below, &above}, nullptr, &report);
    save(both, "frame-driver-blended-cubes");
    ASSERT_TRUE(report.recorded);
    // Where both cover the pixel: the translucent face over black gives half its colour, so the
    // mix is that plus half the opaque colour underneath.
    const std::uint32_t x = static_cast<std::uint32_t>(pixel_x(0.25F));
    const std::uint32_t y = static_cast<std::uint32_t>(pixel_y(0.0F));
    const Colour under = alone_below.at(x, y);
    const Colour half_top = alone_above.at(x, y);
    EXPECT_EQ(under, (Colour{0, 255, 0}));
    expect_near(half_top, Colour{128, 0, 0}, 2, "the translucent cube over the background");
    Colour mix{};
    for (int i = 0; i < 3; ++i)
        mix[i] = half_top[i] + (under[i] + 1) / 2;
    expect_near(both.at(x, y), mix, 2, "the blend");
    // Where only the opaque cube is, it is untouched.
    EXPECT_EQ(both.at(static_cast<std::uint32_t>(pixel_x(-0.3F)), y), under);
}

TEST_F(FramePasses, TheToneMapOfTheRedClearMatchesTheReference) {
    ScopedEnv red("TESSERAN_DIAGNOSTIC_RED_CLEAR", "1");
    const RenderQualityPolicy policy = hdr_policy();
    RendererFrameDriver driver(policy, kWidth, kHeight);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    EXPECT_THAT(driver.creation_out,
                HasSubstr("[post-process] generation=1 extent=320x180 bloom=off levels=0 "
                          "targetBytes=0 prefilterDraws=0 reconstructionBlits=0 "
                          "postQualitySpecialization=0\n"));
    FrameReport report;
    const Picture picture = driver.run({}, nullptr, &report);
    save(picture, "frame-driver-hdr-red-clear");
    ASSERT_TRUE(report.recorded);
    float scene[3] = {1.0F, 0.0F, 0.0F};
    const Colour reference = tone_map_reference(scene, policy, 0);
    EXPECT_EQ(reference, (Colour{212, 0, 0}));
    expect_uniform(picture, reference, 2);
    // Timed passes with HDR: primary, post and sprite.
    ASSERT_TRUE(report.timing_valid);
    EXPECT_EQ(report.timing.pass_mask, 0x32U);
}

// Lavapipe is a CPU device: its passes are timed in the first frame and every fourth after it,
// the frame's own span in every frame.
TEST_F(FramePasses, ACpuDeviceTimesItsPassesOneFrameInFour) {
    RendererFrameDriver driver(hdr_policy(), kWidth, kHeight);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    for (int frame = 0; frame < 6; ++frame) {
        FrameReport report;
        driver.run({}, nullptr, &report);
        ASSERT_TRUE(report.recorded) << frame;
        ASSERT_TRUE(report.timing_valid) << frame;
        EXPECT_GT(report.timing.frame_milliseconds, 0.0) << frame;
        EXPECT_EQ(report.timing.pass_mask, frame % 4 == 0 ? 0x32U : 0U) << frame;
    }
}

// The software shading path tone-maps a half-size scene texel for texel and scales it up: a wall
// over the left half of the view keeps its edge in the middle of the window, lit to the
// reference's value, and the clear beside it stays black.
TEST_F(FramePasses, TheSoftwarePathsScaledToneMapKeepsTheSceneInPlace) {
    RenderQualityPolicy policy = hdr_policy();
    policy.shading_path = kShadingSoftware;
    policy.scene_scale = 0.5F;
    RendererFrameDriver driver(policy, kWidth, kHeight);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    driver.set_ambient(0.5F);
    CubeResources white(driver.app, 255, 255, 255);
    RenderEntity wall = cube_entity(&white.resources, -10.0F, 0.0F);
    wall.modelMatrix[0] = 20.0F;  // x from -20 to 0: the left half of the view
    wall.modelMatrix[5] = 40.0F;
    wall.modelMatrix[10] = 4.0F;
    FrameReport report;
    const Picture picture = driver.run({&wall}, nullptr, &report);
    save(picture, "frame-driver-software-scaled-tone-map");
    ASSERT_TRUE(report.recorded);
    ASSERT_EQ(picture.width, kWidth);
    float lit[3] = {0.5F, 0.5F, 0.5F};
    const Colour wall_colour = tone_map_reference(lit, driver.policy, 0);
    const Colour black{0, 0, 0};
    for (const std::uint32_t x : {4U, 40U, 120U, 152U})
        for (const std::uint32_t y : {4U, kHeight / 2, kHeight - 5})
            expect_near(picture.at(x, y), wall_colour, 2,
                        "wall at " + std::to_string(x) + "," + std::to_string(y));
    for (const std::uint32_t x : {168U, 200U, 280U, kWidth - 5})
        for (const std::uint32_t y : {4U, kHeight / 2, kHeight - 5})
            expect_near(picture.at(x, y), black, 1,
                        "clear at " + std::to_string(x) + "," + std::to_string(y));
}

// The software path's copy up to the window repeats the scene texel under each pixel, without a
// filter: at a half-size scene the wall's edge (scene column 80) stays a hard step between window
// columns 159 and 160, where a filtered copy would give a quarter and three quarters of the wall.
// At a scale the window does not divide, the pixels past the scene's last texel repeat that texel
// instead of reading outside the scene's corner. Both the tone-mapped (HDR) and the LDR scene.
TEST_F(FramePasses, TheSoftwarePathsCopyToTheWindowRepeatsTheNearestSceneTexel) {
    struct Case {
        const char* name;
        bool hdr;
        float scale;
        float wall_left;  // world x of the wall's left edge; it reaches 20 units further
        std::uint32_t lit_columns[4];
        std::uint32_t dark_columns[2];
    };
    // Scene 160 x 90 at 0.5; at 0.301 it is 96 x 54, and window column 319 and row 179 would
    // reach scene texel 96 and row 54, beyond it.
    const Case cases[] = {
        {"hdr-half", true, 0.5F, -20.0F, {4, 120, 158, 159}, {160, 161}},
        {"ldr-half", false, 0.5F, -20.0F, {4, 120, 158, 159}, {160, 161}},
        {"hdr-uneven", true, 0.301F, 0.0F, {170, 240, 318, kWidth - 1}, {4, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderQualityPolicy policy = c.hdr ? hdr_policy() : ldr_policy();
        policy.shading_path = kShadingSoftware;
        policy.scene_scale = c.scale;
        RendererFrameDriver driver(policy, kWidth, kHeight);
        ASSERT_TRUE(driver.ready()) << driver.creation_err;
        driver.set_ambient(0.5F);
        CubeResources white(driver.app, 255, 255, 255);
        RenderEntity wall = cube_entity(&white.resources, c.wall_left + 10.0F, 0.0F);
        wall.modelMatrix[0] = 20.0F;
        wall.modelMatrix[5] = 40.0F;
        wall.modelMatrix[10] = 4.0F;
        FrameReport report;
        const Picture picture = driver.run({&wall}, nullptr, &report);
        save(picture, std::string("frame-driver-software-nearest-copy-") + c.name);
        ASSERT_TRUE(report.recorded);
        ASSERT_EQ(picture.width, kWidth);
        // The wall's colour inside it, well away from any edge, and lit well above the clear.
        const Colour wall_colour = picture.at(c.lit_columns[1], kHeight / 2);
        ASSERT_GT(wall_colour[0], 60);
        for (const std::uint32_t x : c.lit_columns)
            for (const std::uint32_t y : {0U, kHeight / 2, kHeight - 1})
                expect_near(picture.at(x, y), wall_colour, 1,
                            "wall at " + std::to_string(x) + "," + std::to_string(y));
        for (const std::uint32_t x : c.dark_columns)
            for (const std::uint32_t y : {0U, kHeight / 2, kHeight - 1})
                expect_near(picture.at(x, y), Colour{0, 0, 0}, 1,
                            "clear at " + std::to_string(x) + "," + std::to_string(y));
    }
}

// A screen-filling cube lit to 1.5 in the HDR scene: the pyramid's bloom, the threshold bloom and
// no bloom each give the reference's value.
TEST_F(FramePasses, BloomModesMatchTheReference) {
    struct Row {
        const char* name;
        std::uint8_t bloom;
        bool pyramid;
        int mode;
    };
    for (const Row row :
         {Row{"pyramid", 1, true, 2}, Row{"threshold", 1, false, 1}, Row{"off", 0, true, 0}}) {
        SCOPED_TRACE(row.name);
        RenderQualityPolicy policy = ultra_like_policy();
        policy.bloom_enabled = row.bloom;
        if (!row.pyramid) {
            policy.bloom_technique = 1;
            policy.bloom_levels = 0;
        }
        RendererFrameDriver driver(policy, kWidth, kHeight);
        ASSERT_TRUE(driver.ready()) << driver.creation_err;
        if (row.pyramid) {
            EXPECT_THAT(driver.creation_out,
                        HasSubstr("[post-process] generation=1 extent=320x180 bloom=pyramid "
                                  "levels=4 targetBytes=152800 prefilterDraws=1 "
                                  "reconstructionBlits=3 postQualitySpecialization=2\n"));
        }
        driver.set_ambient(1.5F);
        CubeResources white(driver.app, 255, 255, 255);
        RenderEntity wall = cube_entity(&white.resources, 0.0F, 0.0F);
        for (int i : {0, 5, 10})
            wall.modelMatrix[i] = 40.0F;
        wall.modelMatrix[10] = 4.0F;
        FrameReport report;
        // Twice: the second frame finds the pyramid's levels in their sampled layout.
        driver.run({&wall}, nullptr, &report);
        const Picture picture = driver.run({&wall}, nullptr, &report);
        save(picture, std::string("frame-driver-bloom-") + row.name);
        ASSERT_TRUE(report.recorded);
        float scene[3] = {1.5F, 1.5F, 1.5F};
        expect_uniform(picture, tone_map_reference(scene, driver.policy, row.mode), 1);
    }
}

// A bright cube on black: with the pyramid its light spreads past its edge; without bloom the
// black beside it stays black.
TEST_F(FramePasses, ABrightCubeGlowsPastItsEdgeOnlyWithBloom) {
    for (const std::uint8_t bloom : {1, 0}) {
        SCOPED_TRACE(bloom != 0 ? "bloom" : "no bloom");
        RenderQualityPolicy policy = ultra_like_policy();
        policy.bloom_enabled = bloom;
        RendererFrameDriver driver(policy, kWidth, kHeight);
        ASSERT_TRUE(driver.ready()) << driver.creation_err;
        driver.set_ambient(4.0F);
        CubeResources white(driver.app, 255, 255, 255);
        // Two units wide: without the aspect correction x 140..180 and y 78.75..101.25.
        RenderEntity bright = cube_entity(&white.resources, 0.0F, 0.0F);
        for (int i : {0, 5, 10})
            bright.modelMatrix[i] = 2.0F;
        FrameReport report;
        const Picture picture = driver.run({&bright}, nullptr, &report);
        save(picture, bloom != 0 ? "frame-driver-glow" : "frame-driver-no-glow");
        ASSERT_TRUE(report.recorded);
        EXPECT_GT(picture.at(160, 90)[0], 240);
        for (const auto& [x, y] :
             {std::pair{186U, 90U}, std::pair{134U, 90U}, std::pair{160U, 107U}}) {
            const Colour beside = picture.at(x, y);
            if (bloom != 0) {
                EXPECT_GT(beside[0], 20) << x << "," << y;
            } else {
                EXPECT_EQ(beside, (Colour{0, 0, 0})) << x << "," << y;
            }
        }
        // Far from the cube even the pyramid's coarsest level holds nothing.
        EXPECT_EQ(picture.at(10, 10), (Colour{0, 0, 0}));
    }
}

// Without the prefilter shader the pass falls back to the threshold bloom and reports it.
TEST_F(FramePasses, AMissingPrefilterFallsBackToTheThresholdBloom) {
    const drav_test::TempDir package;
    std::filesystem::copy(std::filesystem::path(DRAV_PACKAGE_DIR) / "assets",
                          package.file("assets"), std::filesystem::copy_options::recursive);
    std::filesystem::remove(package.file("assets/shaders/bloom_prefilter.frag.spv"));
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(package.path());
    {
        RendererFrameDriver driver(ultra_like_policy(), kWidth, kHeight);
        ASSERT_TRUE(driver.ready()) << driver.creation_err;
        EXPECT_THAT(driver.creation_err,
                    HasSubstr("[post-process] bloom pyramid pipeline construction failed; using "
                              "threshold-9tap fallback\n"));
        EXPECT_THAT(driver.creation_out,
                    HasSubstr("[post-process] generation=1 extent=320x180 bloom=threshold-9tap "
                              "levels=0 targetBytes=0 prefilterDraws=0 reconstructionBlits=0 "
                              "postQualitySpecialization=2\n"));
        EXPECT_EQ(driver.app->quality.bloom_technique, 1U);
        EXPECT_EQ(driver.app->quality.bloom_construction_failed, 1);
        FrameReport report;
        driver.run({}, nullptr, &report);
        EXPECT_TRUE(report.recorded);
        // A later generation reports the same fallback (no frame is drawn after it: the other
        // passes stay at the first generation).
        RendererSwapchainGeneration next{};
        ASSERT_TRUE(rendererSwapchainGenerationDescribe(&next, driver.app->swapchain, 2,
                                                        driver.app->device_context->depth_format));
        PostProcessCandidate* candidate =
            createPostProcessGenerationCandidate(driver.app->post_process, &next);
        ASSERT_NE(candidate, nullptr);
        EXPECT_EQ(postProcessGenerationCandidateId(candidate), 2U);
        EXPECT_NE(postProcessGenerationCandidateSceneColorView(candidate), VK_NULL_HANDLE);
        EXPECT_EQ(createPostProcessGenerationCandidate(driver.app->post_process, &next), nullptr);
        testing::internal::CaptureStdout();
        const bool committed =
            commitPostProcessGenerationCandidate(driver.app->post_process, candidate);
        const std::string line = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(committed);
        EXPECT_EQ(line,
                  "[post-process] generation=2 extent=320x180 bloom=threshold-9tap levels=0 "
                  "targetBytes=0 prefilterDraws=0 reconstructionBlits=0 "
                  "postQualitySpecialization=2\n");
        EXPECT_EQ(postProcessGeneration(driver.app->post_process), 2U);
    }
    std::filesystem::current_path(previous);
}

// Without the UI text the UI renderer cannot be made, and with it the application.
TEST_F(FramePasses, WithoutUiTextTheApplicationIsNotCreated) {
    ScopedEnv hide("TESSERAN_HIDE_WINDOW", "1");
    ScopedEnv width("DRAV_WINDOW_WIDTH", "320");
    ScopedEnv height("DRAV_WINDOW_HEIGHT", "180");
    const RenderQualityPolicy policy = ldr_policy();
    PinnedSubsystems subsystems(&policy);
    drav_entry_abi::RawRenderCompositionV1 composition{};
    composition.version = 1;
    composition.size = sizeof composition;
    ASSERT_EQ(drav_test_product::test_product_composition(&composition), 0U);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    renderer_context* app = subsystems.createApplication(&composition, "no UI text");
    const std::string err = testing::internal::GetCapturedStderr();
    drav_host_test::echoed(testing::internal::GetCapturedStdout());
    EXPECT_EQ(app, nullptr);
    EXPECT_THAT(err, HasSubstr("]: Failed to create the required declarative UI renderer\n"));
    subsystems.destroyApplication(app);
    subsystems.terminate_window_library();
}

// A generation's description of the driver's swapchain under another number.
RendererSwapchainGeneration describe(RendererFrameDriver& driver, std::uint32_t number) {
    RendererSwapchainGeneration g{};
    EXPECT_TRUE(rendererSwapchainGenerationDescribe(&g, driver.app->swapchain, number,
                                                    driver.app->device_context->depth_format));
    return g;
}

TEST_F(FramePasses, TheDisplayPassRefusesOldGenerationsAndImagesPastTheCount) {
    RendererFrameDriver driver(ldr_policy(), kWidth, kHeight);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    DisplayPass* pass = driver.app->display_pass;
    std::vector<BridgeUiCommand> commands = {
        drav_ui_test::ui_command(1, 10, 10, 40, 20, 0xFFFFFFFFu, kWidth, kHeight)};
    ApplicationFrameHead head{};
    head.ui_commands = {commands.data(), 1, 1, 1};
    head.ui_generation = 1;
    head.generation = 1;
    head.scene_opacity = 1.0F;
    ASSERT_TRUE(driver.sync_ui(&head));
    GpuFrameTimer* timer = frameContextGpuTimer(driver.frame);
    const RendererSwapchainGeneration first = describe(driver, 1);
    const std::uint32_t count = first.image_count;

    EXPECT_EQ(recordDisplayPass(pass, &first, count, driver.app->ui_renderer, timer).failed, 1);
    EXPECT_EQ(recordDisplayPass(pass, &first, 0, driver.app->ui_renderer, nullptr).failed, 1);
    // Candidates: one at a time, only above the committed number.
    EXPECT_EQ(createDisplayPassGenerationCandidate(pass, &first), nullptr);
    const RendererSwapchainGeneration second = describe(driver, 2);
    DisplayPassCandidate* candidate = createDisplayPassGenerationCandidate(pass, &second);
    ASSERT_NE(candidate, nullptr);
    const RendererSwapchainGeneration third = describe(driver, 3);
    EXPECT_EQ(createDisplayPassGenerationCandidate(pass, &third), nullptr);
    ASSERT_TRUE(commitDisplayPassGenerationCandidate(pass, candidate));
    EXPECT_EQ(displayPassGeneration(pass), 2U);

    // The old generation after the commit: refused before the UI renderer records anything.
    const DisplayPassResult old =
        recordDisplayPass(pass, &first, 0, driver.app->ui_renderer, timer);
    EXPECT_EQ(old.failed, 1);
    EXPECT_EQ(old.command_buffer, VK_NULL_HANDLE);
    for (std::uint64_t value : old.ui)
        EXPECT_EQ(value, 0U);
    // The committed one records the UI's one draw.
    const DisplayPassResult fresh =
        recordDisplayPass(pass, &second, 0, driver.app->ui_renderer, timer);
    EXPECT_EQ(fresh.failed, 0);
    EXPECT_NE(fresh.command_buffer, VK_NULL_HANDLE);
    EXPECT_EQ(fresh.ui[0], 1U);
    EXPECT_EQ(fresh.ui[1], 1U);
    vkResetCommandPool(driver.app->device_context->device, driver.app->command_pool, 0);

    // Texture sets: a null set is refused and changes nothing.
    VkDescriptorSet none = VK_NULL_HANDLE;
    EXPECT_FALSE(displayPassReleaseTextureDescriptorSet(pass, &none));
    VkDescriptorSet set = VK_NULL_HANDLE;
    ASSERT_TRUE(displayPassAllocateTextureDescriptorSet(pass, &set));
    EXPECT_TRUE(displayPassReleaseTextureDescriptorSet(pass, &set));
    EXPECT_EQ(set, VK_NULL_HANDLE);
}

// With a post-process the display pass opens with the post-process's draw to the window, which
// that frame's post-process recording plans and the display pass spends. Without a plan the pass
// is refused: it would present an image nothing in the frame wrote.
TEST_F(FramePasses, TheDisplayPassOpensWithThePostProcessDrawOnlyWhenOneIsPlanned) {
    RendererFrameDriver driver(hdr_policy(), kWidth, kHeight);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    PostProcessContext* post = driver.app->post_process;
    ASSERT_NE(post, nullptr);
    DisplayPass* pass = driver.app->display_pass;
    GpuFrameTimer* timer = frameContextGpuTimer(driver.frame);
    const RendererSwapchainGeneration first = describe(driver, 1);
    VkDevice device = driver.app->device_context->device;
    // Each recording on a fresh pool: its buffers are not reset one by one. What the post-process
    // planned is its own, not the pool's.
    const auto display = [&](PostProcessContext* opening) {
        vkResetCommandPool(device, driver.app->command_pool, 0);
        return recordDisplayPass(pass, &first, 0, driver.app->ui_renderer, timer, opening).failed;
    };

    EXPECT_EQ(display(post), 1);
    ASSERT_TRUE(
        recordPostProcessCommandBuffer(post, 0, {kWidth, kHeight}, &driver.app->quality, timer));
    EXPECT_EQ(display(post), 0);
    // Spent: the next display pass needs the next frame's recording.
    EXPECT_EQ(display(post), 1);
    EXPECT_FALSE(recordPostProcessWindowDraw(post, postProcessCommandBuffer(post, 0),
                                             {kWidth, kHeight}, timer));
    // The pass that loads the image needs none.
    EXPECT_EQ(display(nullptr), 0);
    vkResetCommandPool(device, driver.app->command_pool, 0);
}

// The screen UI over the finished picture, without and with HDR: a white rounded rectangle, a
// green text cut by its clip, a four-quadrant image and a blue line, in pure colours.
TEST_F(FramePasses, ScreenUiIsDrawnOverTheFinishedPicture) {
    const drav_test::TempDir dir;
    drav_ui_test::write_quadrant_png(dir.path());
    const drav_ui_test::ScreenUi screen(kWidth, kHeight);
    for (const bool hdr : {false, true}) {
        SCOPED_TRACE(hdr ? "hdr" : "ldr");
        RendererFrameDriver driver(hdr ? hdr_policy() : ldr_policy(), kWidth, kHeight);
        ASSERT_TRUE(driver.ready()) << driver.creation_err;
        // The image loads from "assets/" under the working directory, as in a run.
        const auto previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        const bool synced = driver.sync_ui(&screen.head);
        std::filesystem::current_path(previous);
        ASSERT_TRUE(synced);
        FrameReport report;
        const Picture frame = driver.run({}, nullptr, &report);
        save(frame, hdr ? "frame-driver-screen-ui-hdr" : "frame-driver-screen-ui");
        ASSERT_TRUE(report.recorded);
        EXPECT_EQ(report.ui[1], 1U);
        drav_ui_test::expect_screen_ui(
            [&frame](std::uint32_t x, std::uint32_t y) { return frame.at(x, y); });
    }
}

// A world panel drawn inside the primary pass: where it faces the camera it shows at its projected
// place and hides behind a nearer cube; seen from behind it is culled.
TEST_F(FramePasses, AWorldPanelIsDrawnInTheWorldBehindNearerGeometry) {
    ScopedEnv view("DRAV_RENDER_MATERIAL_DIAGNOSTIC", "base-color");
    RendererFrameDriver driver(ldr_policy(), kWidth, kHeight);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    const drav_ui_test::WorldPanel panel(1);
    ASSERT_TRUE(driver.sync_ui(&panel.head));
    CubeResources cube(driver.app, 0, 255, 0);
    // The cube's near face (z 2.5) covers world x 0.25..1.25, in front of the panel at z 0.
    RenderEntity near = cube_entity(&cube.resources, 0.75F, 0.0F, 2.0F);
    driver.camera->eye[2] = 5.0F;
    FrameReport report;
    const Picture front = driver.run({&near}, nullptr, &report);
    save(front, "frame-driver-world-panel");
    ASSERT_TRUE(report.recorded);
    const std::uint64_t drawn[6] = {1, 1, 0, 1, 1, 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(report.world_ui[i], drawn[i]) << i;
    const Colour white{255, 255, 255}, green{0, 255, 0}, black{0, 0, 0};
    // Without the aspect correction a world unit is 20 pixels across and 11.25 down: the panel
    // (world x -1..1, y -0.5..0.5) covers pixels x 140..180, y 84.4..95.6, the cube x 165..185.
    const auto y = static_cast<std::uint32_t>(pixel_y(0.0F));
    EXPECT_EQ(front.at(144, y), white);
    EXPECT_EQ(front.at(150, y), white);
    EXPECT_EQ(front.at(175, y), green);  // behind the cube
    EXPECT_EQ(front.at(136, y), black);
    EXPECT_EQ(front.at(150, 81), black);
    EXPECT_EQ(front.at(150, 99), black);

    driver.camera->eye[2] = -5.0F;
    const Picture behind = driver.run({&near}, nullptr, &report);
    const std::uint64_t culled[6] = {1, 0, 1, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(report.world_ui[i], culled[i]) << i;
    EXPECT_EQ(behind.at(150, y), black);
    EXPECT_EQ(behind.at(175, y), green);
}

}  // namespace
