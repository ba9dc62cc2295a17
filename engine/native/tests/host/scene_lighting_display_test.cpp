// The scene's lighting and explosion effects on lavapipe through the frame driver: the image-based
// lighting's construction lines and fallbacks, the basic shader's local lights and split-sum
// ambient on a lit plane, and the explosion layers drawn and expired. Pictures are kept in the
// build folder's captures/.

#include "host/cube_scene.h"
#include "host/renderer_frame_driver.h"
#include "offscreen_target.h"
#include "renderer/effects/explosion_fx.h"
#include "renderer/environment_lighting.h"
#include "renderer/render_quality.h"
#include "scene/local_lighting.h"

#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "host_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

namespace {

using namespace drav_frame_driver;
using testing::HasSubstr;
using Colour = std::array<int, 3>;

// Fixed for every driver and picture here. With kHalfView the height spans 16 world units, so one
// unit covers 180 / 16 = 11.25 pixels; the sampling points and pixel counts in the tests below
// follow from that, so a change here moves them all.
constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 180;
constexpr float kHalfView = 8.0F;

void save(const Picture& picture, const std::string& name) {
    // Widens tightly packed RGB to RGBA: pixel i moves from byte 3i to byte 4i, so pixel 2 goes
    // from bytes 6-8 to bytes 8-10 and its opaque alpha lands at byte 11. The size_t factor comes
    // first so that the product is not computed in 32 bits.
    std::vector<std::uint8_t> rgba(std::size_t{picture.width} * picture.height * 4);
    for (std::size_t i = 0; i < std::size_t{picture.width} * picture.height; ++i) {
        std::memcpy(rgba.data() + i * 4, picture.rgb.data() + i * 3, 3);
        rgba[i * 4 + 3] = 255;
    }
    drav_gpu_test::save_rgba(rgba, picture.width, picture.height, name);
}

// Maps world x to a picture column for a camera centred on the origin. It scales by kHeight, not
// kWidth, so it holds only when projection[0] is 1 / (kHalfView * kWidth / kHeight), as LitPlane
// and the cube tests set it. x = 3 gives 3 / 8 * 90 + 160 = 193.75, column 193 after the cast.
float pixel_x(float x) {
    return x / kHalfView * 0.5F * kHeight + 0.5F * kWidth;
}
// World y points up and rows count down, hence the minus sign: y = 0 gives row 90 and y = 2 gives
// (-0.25 + 1) * 90 = 67.5, row 67. A y above kHalfView gives a negative row, which must not be
// cast to an unsigned type.
float pixel_y(float y) {
    return (-y / kHalfView + 1.0F) * 0.5F * kHeight;
}

int sum(const Colour& c) {
    return c[0] + c[1] + c[2];
}

// The switch and the quality are set together so they cannot disagree: 0 turns image-based
// lighting off, and any other value turns it on at that quality.
RenderQualityPolicy ibl_policy(std::uint32_t quality) {
    RenderQualityPolicy p = ldr_policy();
    p.image_based_lighting = quality != 0 ? 1 : 0;
    p.image_based_lighting_quality = quality;
    return p;
}

std::string reference_identity(std::uint32_t quality) {
    // The expected identity is computed by the script at run time, not written down here, so the
    // test compares two separate calculations of the product. A failed script is reported with its
    // stderr before its output is parsed.
    const auto r = drav_test::run_python("ibl_product.py", {std::to_string(quality)});
    EXPECT_EQ(r.status, 0) << r.err;
    return drav_test::key_value_lines(r.out).at("identity");
}

class SceneLighting : public testing::Test {
  protected:
    // Constructed before each test body and destroyed after it. The bodies rely on the current
    // directory being the package folder: they open assets/shaders by relative path.
    drav_host_test::PackageFolder folder_;
};

TEST_F(SceneLighting, QualityOneUploadsTheSplitSumProductUnderItsIdentity) {
    const std::string identity = reference_identity(1);
    RendererFrameDriver driver(ibl_policy(1), kWidth, kHeight);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    // The identity is spliced into the expected line, and the closing newline is part of the
    // match, so the line has to end right after fallback=none.
    EXPECT_THAT(driver.creation_out,
                HasSubstr("[environment-ibl] technique=split-sum-v1 quality=1 roughnessLevels=4 "
                          "bytes=4384 product=" +
                          identity + " fallback=none\n"));
    const EnvironmentLighting* lighting = driver.app->environment_lighting;
    EXPECT_TRUE(environmentLightingIblConstructed(lighting));
    EXPECT_EQ(environmentLightingQuality(lighting), 1U);
    EXPECT_EQ(environmentLightingProductBytes(lighting), 4384U);
    EXPECT_STREQ(environmentLightingProductSha256(lighting), identity.c_str());
    EXPECT_NE(environmentLightingBrdfLutView(lighting), VK_NULL_HANDLE);
    // The construction bit must stay clear here; the failed upload in the next test is what sets
    // it.
    EXPECT_EQ(driver.app->quality.fallback & kFallbackConstruction, 0U);
    // Quality 3 is no quality at all.
    EXPECT_EQ(createEnvironmentLighting(driver.app, 3), nullptr);
}

TEST_F(SceneLighting, QualityZeroAndAFailedUploadFallBackToOnePixelImages) {
    const std::string zeros(64, '0');
    {
        // The block destroys the policy-disabled driver before the failure is armed, so the two
        // fallbacks are reached by separate constructions and told apart by the reason at the end
        // of the line.
        RendererFrameDriver driver(ibl_policy(0), kWidth, kHeight);
        ASSERT_TRUE(driver.ready()) << driver.creation_err;
        EXPECT_THAT(driver.creation_out,
                    HasSubstr("[environment-ibl] technique=analytic-fallback quality=0 "
                              "roughnessLevels=0 bytes=12 product=" +
                              zeros + " fallback=policy-disabled\n"));
        EXPECT_FALSE(environmentLightingIblConstructed(driver.app->environment_lighting));
    }
    // Armed before the driver is built, because the upload takes place during its construction.
    // The policy asks for quality 1, so the fallback that follows can come only from the failure
    // and not from the policy.
    environment_lighting_fail_next_product_upload(true);
    RendererFrameDriver driver(ibl_policy(1), kWidth, kHeight);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    EXPECT_THAT(driver.creation_out,
                HasSubstr("[environment-ibl] technique=analytic-fallback quality=0 "
                          "roughnessLevels=0 bytes=12 product=" +
                          zeros + " fallback=construction-failed\n"));
    EXPECT_FALSE(environmentLightingIblConstructed(driver.app->environment_lighting));
    // A failed construction is recorded in two places: the fallback bit is set, and the quality
    // asked for, 1, is lowered to 0 in the application's own policy.
    EXPECT_EQ(driver.app->quality.fallback & kFallbackConstruction, kFallbackConstruction);
    EXPECT_EQ(driver.app->quality.image_based_lighting_quality, 0U);
}

// A wide flat grey slab just below z = 0, seen from above; one point light of range 4 hangs 0.9
// above its top face at x = 3.
struct LitPlane {
    // Changes the driver's camera and lighting block as well as building the slab, so it has to be
    // constructed before the first run. The slab is 40 by 20 units and reaches beyond the view of
    // about 28.4 by 16, which leaves no background in the picture. Its centre at -0.1 and
    // thickness of 0.2 put the top face at z = 0.
    explicit LitPlane(RendererFrameDriver& driver) : slab(driver.app, 128, 128, 128) {
        // The half width in world units is 8 * 320 / 180 = 14.2, which makes a unit as many pixels
        // wide as it is high. pixel_x depends on this.
        driver.camera->projection[0] = 1.0F / (kHalfView * kWidth / kHeight);
        // The orthographic view looks down −z: the eye the shading sees stands far above.
        const float eye[4] = {0.0F, 0.0F, 50.0F, 1.0F};
        // Overwrites only the 16 bytes of the eye position at offset 336, so an ambient or
        // directional light set on the driver earlier stays in place.
        std::memcpy(driver.lighting.data() + 336, eye, sizeof eye);
        plane = cube_entity(&slab.resources, 0.0F, 0.0F, -0.1F);
        plane.modelMatrix[0] = 40.0F;
        plane.modelMatrix[5] = 20.0F;
        plane.modelMatrix[10] = 0.2F;
    }
    // Draws the slab once, with or without the point light, and saves the picture. Both variants
    // go through the same light selection and uniform copy and differ only in the counts given to
    // the view, so a difference between their pictures comes from the light.
    Picture run(RendererFrameDriver& driver, bool with_light, const std::string& name) {
        HostLightRecord light{};
        light.position[0] = 3.0F;
        light.position[2] = 0.9F;
        light.range = 4.0F;
        light.color[0] = light.color[1] = light.color[2] = 1.0F;
        light.color_w = 1.0F;
        light.host_kind = kHostLightPoint;
        light.intensity = 2.0F;
        light.identity = 7;
        const HostLightRecord* pointer = &light;
        // The view borrows the address of a local pointer to a local record, so it is usable only
        // inside this call. Without the light the pointers stay valid and the two counts are 0.
        const LocalLightsView view{&pointer, 133, with_light ? 1 : 0, with_light ? 1 : 0};
        auto uniform = std::make_unique<LocalLightingUniform>();
        LocalLightingTelemetry telemetry{};
        // The balanced tier's budget: the low tier selects no local light.
        EXPECT_TRUE(buildLocalLightingUBO(uniform.get(), &telemetry, driver.camera, &view, 1));
        // Checks the selection before the picture is drawn, so a light that was dropped shows up
        // here and not just as a dark plane.
        EXPECT_EQ(uniform->selected_count, with_light ? 1U : 0U);
        // The whole block is replaced on every run, before the frame is drawn, so a light from an
        // earlier run cannot linger in the driver.
        std::memcpy(driver.local.data(), uniform.get(), sizeof(LocalLightingUniform));
        std::vector<RenderEntity*> list{&plane};
        const Picture picture = driver.run(list, nullptr, nullptr);
        save(picture, name);
        return picture;
    }
    // The plane entity is built from the address of this member's resources, so a LitPlane must
    // stay where it was constructed: a copy's plane would still refer to the first one's slab. The
    // tests declare it after the driver, so it is destroyed before the driver is.
    CubeResources slab;
    RenderEntity plane{};
};

TEST_F(SceneLighting, APointLightBrightensThePlaneBeneathItOnly) {
    RendererFrameDriver driver(ldr_policy(), kWidth, kHeight);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    driver.set_ambient(0.2F);
    LitPlane scene(driver);
    const Picture dark = scene.run(driver, false, "local-light-off");
    const Picture lit = scene.run(driver, true, "local-light-on");
    ASSERT_EQ(lit.width, kWidth);
    const auto under_x = static_cast<std::uint32_t>(pixel_x(3.0F));
    const auto y = static_cast<std::uint32_t>(pixel_y(0.0F));
    // The margin of 60 is over the three channels together, about 20 levels each, far more than
    // rounding could produce.
    EXPECT_GT(sum(lit.at(under_x, y)), sum(dark.at(under_x, y)) + 60)
        << lit.at(under_x, y)[0] << " vs " << dark.at(under_x, y)[0];
    // x = -7 is 10 units from the light, well beyond its range of 4, so the two pictures may
    // differ there by no more than one level per channel.
    const auto far_x = static_cast<std::uint32_t>(pixel_x(-7.0F));
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(lit.at(far_x, y)[c], dark.at(far_x, y)[c], 1) << c;
    // Brightest beneath the light, fading towards the edge of its range.
    const auto edge_x = static_cast<std::uint32_t>(pixel_x(6.5F));
    EXPECT_GT(sum(lit.at(under_x, y)), sum(lit.at(edge_x, y)));
}

TEST_F(SceneLighting, ImageBasedAmbientChangesTheLitPlane) {
    Colour without{};
    Colour with{};
    // Each quality needs its own driver, because the policy is handed over at construction. No
    // ambient is set, so that the image-based part stands alone.
    for (std::uint32_t quality : {0U, 1U}) {
        RendererFrameDriver driver(ibl_policy(quality), kWidth, kHeight);
        ASSERT_TRUE(driver.ready()) << driver.creation_err;
        LitPlane scene(driver);
        const Picture picture = scene.run(driver, true, "ibl-quality-" + std::to_string(quality));
        ASSERT_EQ(picture.width, kWidth);
        // The point (-5, 2) falls on column 103, row 67, about 8.2 units sideways from the point
        // light. That is outside its range of 4, so although the light is on, it adds nothing to
        // this sample.
        const Colour c = picture.at(static_cast<std::uint32_t>(pixel_x(-5.0F)),
                                    static_cast<std::uint32_t>(pixel_y(2.0F)));
        (quality == 0 ? without : with) = c;
    }
    // Without image-based lighting the ambient floor of this driver is black; with it the sky's
    // irradiance at the horizon (bluish) lights the grey plane.
    EXPECT_GT(sum(with), sum(without) + 30) << with[0] << " " << with[1] << " " << with[2];
    EXPECT_GT(with[2], with[0]);
}

// The environment response turns the flat ambient into a hemisphere, and the celestial quality
// adds the first directional light's highlight; each at 0, or without what it acts on, leaves
// the lit plane as it was.
TEST_F(SceneLighting, EnvironmentResponseAndSunHighlightChangeTheLitPlane) {
    struct Case {
        const char* name;
        std::uint32_t environment;
        std::uint32_t celestial;
        bool sun;
    };
    // The cases are read in pairs. Hemisphere and highlight are compared with plain, sheen with
    // hemisphere, and the two cases without a sun with each other, so a new case needs a partner
    // that differs from it in one setting.
    const Case cases[] = {
        {"plain", 0, 0, true},     {"hemisphere", 1, 0, true},    {"sheen", 2, 0, true},
        {"highlight", 0, 3, true}, {"plain-no-sun", 0, 0, false}, {"highlight-no-sun", 0, 3, false},
    };
    // Keyed by case name and read below with operator[], which would insert a black colour for a
    // name that is not there; the strings in the checks must match the table exactly. A failed
    // ASSERT inside the loop leaves the test, so the checks run only with all the cases filled in.
    std::map<std::string, Colour> seen;
    for (const Case& c : cases) {
        RenderQualityPolicy policy = ldr_policy();
        policy.environment_response = c.environment != 0 ? 1 : 0;
        policy.environment_quality = c.environment;
        policy.celestial_quality = c.celestial;
        RendererFrameDriver driver(policy, kWidth, kHeight);
        ASSERT_TRUE(driver.ready()) << driver.creation_err;
        driver.set_ambient(0.2F);
        if (c.sun) {
            const float down[3] = {0.0F, 0.0F, -1.0F};
            driver.set_directional_light(down, 0.6F);
        }
        LitPlane scene(driver);
        // The local light is left off, so only ambient, environment and sun reach the sample.
        const Picture picture = scene.run(driver, false, std::string("environment-") + c.name);
        ASSERT_EQ(picture.width, kWidth) << c.name;
        seen[c.name] = picture.at(static_cast<std::uint32_t>(pixel_x(-1.0F)),
                                  static_cast<std::uint32_t>(pixel_y(1.0F)));
    }
    const auto text = [](const Colour& c) {
        return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
    };
    // The plane faces the viewer (+z), sideways to the sky: the hemisphere gives it less than
    // the flat floor, tinted between sky and ground.
    EXPECT_LT(sum(seen["hemisphere"]), sum(seen["plain"]) - 6)
        << text(seen["hemisphere"]) << " vs " << text(seen["plain"]);
    // Seen head-on the grazing sheen adds nearly nothing.
    EXPECT_NEAR(sum(seen["sheen"]), sum(seen["hemisphere"]), 3);
    // The sun straight down and the eye straight above: the highlight brightens the plane.
    EXPECT_GT(sum(seen["highlight"]), sum(seen["plain"]) + 45)
        << text(seen["highlight"]) << " vs " << text(seen["plain"]);
    // An exact match: without a directional light the celestial quality has nothing to act on and
    // may not shift even one level.
    EXPECT_EQ(seen["highlight-no-sun"], seen["plain-no-sun"]);
}

// The summed channel difference over the square the cube covers.
long difference(const Picture& a, const Picture& b, float half) {
    // The square is drawn in from the given half size by 2 pixels on each side to keep edge pixels
    // out. For 4.5 it runs over columns 111 to 207 and rows 41 to 137, 97 by 97 = 9409 pixels. The
    // half size must stay within kHalfView to keep the rows inside the picture, and one too small
    // leaves an empty square whose result is 0, the same as for equal pictures.
    long total = 0;
    const auto x0 = static_cast<std::uint32_t>(pixel_x(-half) + 2.0F);
    const auto x1 = static_cast<std::uint32_t>(pixel_x(half) - 2.0F);
    // The top row comes from the positive half and the bottom row from the negative one, since
    // pixel_y flips the axis. Swapped, the loop would cover nothing.
    const auto y0 = static_cast<std::uint32_t>(pixel_y(half) + 2.0F);
    const auto y1 = static_cast<std::uint32_t>(pixel_y(-half) - 2.0F);
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c)
                total += std::abs(a.at(x, y)[c] - b.at(x, y)[c]);
    return total;
}

// The cube at the origin, `scale` units a side, with no procedural material or terrain.
RenderEntity bare_cube(CubeResources& cube, float scale) {
    // The entity refers to the cube's resources, so the cube has to outlive it. The resets come
    // after cube_entity to replace what it put in, and the first terrain value is zeroed last so
    // that the reset cannot leave anything else there.
    RenderEntity e = cube_entity(&cube.resources, 0.0F, 0.0F, 0.0F);
    e.modelMatrix[0] = e.modelMatrix[5] = e.modelMatrix[10] = scale;
    resetEntityProceduralMaterial(&e);
    resetEntityProceduralTerrain(&e);
    e.proceduralTerrain[0] = 0.0F;
    return e;
}

// The bare cube, 10 units a side, wearing the tint (r, g, b) by the weight a; saved as `name`.
Picture tinted_cube(RendererFrameDriver& driver, CubeResources& cube, std::array<float, 4> tint,
                    const std::string& name) {
    // A fresh entity for every picture, so no tint carries over to the next one. It is a local
    // variable, which is enough because the picture is complete when run returns.
    RenderEntity e = bare_cube(cube, 10.0F);
    setEntityDebugColor(&e, tint[0], tint[1], tint[2], tint[3]);
    const Picture picture = driver.run({&e}, nullptr, nullptr);
    save(picture, name);
    return picture;
}

TEST_F(SceneLighting, EachMaterialChannelChangesTheMeshAndAnAbsentOneDoesNot) {
    RendererFrameDriver driver(ldr_policy(), kWidth, kHeight);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    driver.set_ambient(1.0F);
    driver.camera->projection[0] = 1.0F / (kHalfView * kWidth / kHeight);
    CubeResources cube(driver.app, 150, 140, 130);
    // Starts each picture from a new bare cube and applies a single change to it, so the changes
    // never add up and the order of the cases does not matter.
    const auto shown = [&](const std::function<void(RenderEntity&)>& change, const char* name) {
        RenderEntity e = bare_cube(cube, 10.0F);
        change(e);
        const Picture picture = driver.run({&e}, nullptr, nullptr);
        save(picture, std::string("material-channel-") + name);
        return picture;
    };
    // The reference for every case, taken with the same driver, light and camera, which is what
    // allows a difference of exactly 0 to be demanded.
    const Picture plain = shown([](RenderEntity&) {}, "none");
    ASSERT_EQ(plain.width, kWidth);
    struct Case {
        const char* name;
        std::function<void(RenderEntity&)> change;
        bool changes;
    };
    const std::vector<Case> cases = {
        {"treatment",
         [](RenderEntity& e) { setEntitySurfaceTreatment(&e, 1, 0.9F, 0.1F, 0.1F, 1.0F, 0, 0); },
         true},
        {"treatment-zero-weights",
         [](RenderEntity& e) { setEntitySurfaceTreatment(&e, 1, 0, 0, 0, 0, 0, 0); }, false},
        {"procedural-material",
         [](RenderEntity& e) { setEntityProceduralMaterial(&e, 0.2F, 3.0F, 1.5F, 2.0F); }, true},
        {"procedural-material-reset", [](RenderEntity& e) { resetEntityProceduralMaterial(&e); },
         false},
        {"procedural-terrain",
         [](RenderEntity& e) { setEntityProceduralTerrain(&e, 1.0F, 2.0F, 0.2F, 0); }, true},
        // The cube's triangles belong to no emissive group, so the block lights nothing.
        {"emissive-groups-without-grouped-triangles",
         [](RenderEntity& e) {
             // Colours are packed as 0xRRGGBB and stored as floats: 65280 is 0x00FF00 and 16711680
             // is 0xFF0000. A float holds every integer up to 2^24 exactly, so no packed colour
             // loses a bit. The mask has all 16 bits set, which shows that the missing group on
             // the triangles, and not the mask, keeps the cube dark.
             e.emissiveGroups = {1, {65280.0F, 16711680.0F, 0.6F, 0.4F}, 0xFFFF, 1.0F};
         },
         false},
        {"surface-reveal",
         [](RenderEntity& e) {
             e.surfaceReveal = {1, {0.0F, 1.0F, 0.0F, 0.0F}, {2.0F, 3.0F}};
         },
         true},
        // Outside the diagnostic views the debug colour shows nothing.
        {"debug-colour", [](RenderEntity& e) { setEntityDebugColor(&e, 1, 0, 1, 1); }, false},
    };
    for (const Case& c : cases) {
        const Picture picture = shown(c.change, c.name);
        // The cube reaches 5 units from the centre; comparing only 4.5 keeps its outline out of
        // the sum.
        const long diff = difference(picture, plain, 4.5F);
        if (c.changes) {
            // Over the 9409 pixels compared, 2000 is about a fifth of a level per pixel, so even a
            // faint or local change passes, while the unchanged cases have to match to the last
            // level.
            EXPECT_GT(diff, 2000) << c.name;
        } else {
            EXPECT_EQ(diff, 0) << c.name;
        }
    }
}

// The mean colour over the square the cube covers.
std::array<double, 3> mean_over_cube(const Picture& picture, float half) {
    // Uses the same inset square as difference(), so both judge the same pixels. The count is kept
    // at 1 or more in the division, so an empty square gives 0 and not a division by zero.
    std::array<double, 3> total{};
    long count = 0;
    const auto x0 = static_cast<std::uint32_t>(pixel_x(-half) + 2.0F);
    const auto x1 = static_cast<std::uint32_t>(pixel_x(half) - 2.0F);
    const auto y0 = static_cast<std::uint32_t>(pixel_y(half) + 2.0F);
    const auto y1 = static_cast<std::uint32_t>(pixel_y(-half) - 2.0F);
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x, ++count)
            for (int c = 0; c < 3; ++c)
                total[c] += picture.at(x, y)[c];
    for (double& channel : total)
        channel /= static_cast<double>(std::max(count, 1L));
    return total;
}

// A ship surface (material profile 5) wears the tint colour by its weight in the lit view; a
// model of another profile keeps it for the diagnostic views (the case above).
TEST_F(SceneLighting, TheTintColoursAShipSurfaceByItsWeight) {
    RendererFrameDriver driver(ldr_policy(), kWidth, kHeight);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    driver.set_ambient(1.0F);
    driver.camera->projection[0] = 1.0F / (kHalfView * kWidth / kHeight);
    CubeResources cube(driver.app, 150, 140, 130);
    // Set before the first picture, so the untinted reference has the same profile as the tinted
    // ones and the comparisons show the tint alone.
    cube.cube_material.material.profile = 5.0F;
    const auto shown = [&](float r, float g, float b, float a, const char* name) {
        return tinted_cube(driver, cube, {r, g, b, a}, std::string("ship-surface-tint-") + name);
    };
    const Picture plain = shown(1, 1, 1, 0, "none");
    ASSERT_EQ(plain.width, kWidth);
    // The colour differs from the reference's white but the weight is 0 in both, so the pictures
    // must be identical: the weight alone decides whether the colour counts.
    EXPECT_EQ(difference(shown(1, 0.07F, 0.035F, 0, "weightless"), plain, 4.5F), 0);
    const auto base = mean_over_cube(plain, 4.5F);
    const auto red = mean_over_cube(shown(1, 0.07F, 0.035F, 1, "red"), 4.5F);
    const auto green = mean_over_cube(shown(0.04F, 0.95F, 0.22F, 1, "green"), 4.5F);
    // Red keeps its red and loses most of its green and blue; green the other way round.
    EXPECT_GT(red[0], 0.9 * base[0]);
    // Limits are fractions of the untinted mean, so they do not depend on how bright the lit cube
    // happens to be. The red tint keeps 1.0 of red but only 0.07 of green and 0.035 of blue.
    EXPECT_LT(red[1], 0.75 * base[1]);
    EXPECT_LT(red[2], 0.75 * base[2]);
    EXPECT_GT(green[1], 0.9 * base[1]);
    EXPECT_LT(green[0], 0.75 * base[0]);
    // The ratios alone could be met by a nearly black picture, for instance means of 3, 1 and 1
    // against a base of 3. A gap of 60 levels makes the colour plainly visible.
    EXPECT_GT(red[0] - std::max(red[1], red[2]), 60.0);
    EXPECT_GT(green[1] - std::max(green[0], green[2]), 60.0);
}

// A plain white primitive of the default profile (the cube, the plane) has no colour of its own:
// in the lit view it wears its tint colour by the tint's weight. A textured model of the same
// profile keeps the tint for the diagnostic views (the material channel case above).
TEST_F(SceneLighting, ThePlainWhitePrimitiveWearsItsTint) {
    RendererFrameDriver driver(ldr_policy(), kWidth, kHeight);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    driver.set_ambient(1.0F);
    driver.camera->projection[0] = 1.0F / (kHalfView * kWidth / kHeight);
    // Pure white matters here: the cube of 150, 140, 130 in the material channel test has the same
    // default profile, yet its debug colour has to change nothing.
    CubeResources cube(driver.app, 255, 255, 255);
    const auto shown = [&](float r, float g, float b, float a, const char* name) {
        return tinted_cube(driver, cube, {r, g, b, a}, std::string("plain-primitive-tint-") + name);
    };
    const Picture plain = shown(1, 1, 1, 0, "none");
    ASSERT_EQ(plain.width, kWidth);
    EXPECT_EQ(difference(shown(0.09F, 0.1F, 0.12F, 0, "weightless"), plain, 4.5F), 0);
    const auto base = mean_over_cube(plain, 4.5F);
    const auto dark = mean_over_cube(shown(0.09F, 0.1F, 0.12F, 1, "dark-floor"), 4.5F);
    const auto magenta = mean_over_cube(shown(1, 0, 1, 1, "magenta"), 4.5F);
    // The dark slab tint of the explosion fixture's floor: well below the untinted white.
    for (int c = 0; c < 3; ++c)
        EXPECT_LT(dark[c], 0.6 * base[c]) << c;
    // The tint has slightly more blue (0.12) than red (0.09), and that order has to survive the
    // darkening, so a plain dimming of the cube would not pass.
    EXPECT_GT(dark[2], dark[0]);
    // Magenta keeps red and blue and loses green.
    EXPECT_GT(magenta[0], 0.9 * base[0]);
    EXPECT_GT(magenta[2], 0.9 * base[2]);
    // The 2 levels on top of the tenth leave room for rounding and a small remainder where the
    // tint has no green at all.
    EXPECT_LT(magenta[1], 0.1 * base[1] + 2.0);
}

// Triangles of emissive group 7 glow in the block's colours when bit 6 of its mask is set, and
// only then; the glow takes the colours by their weights.
TEST_F(SceneLighting, AnEmissiveGroupGlowsInItsColoursWhenItsMaskBitIsSet) {
    RendererFrameDriver driver(ldr_policy(), kWidth, kHeight);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    driver.set_ambient(0.3F);
    driver.camera->projection[0] = 1.0F / (kHalfView * kWidth / kHeight);
    // The last argument puts the cube's triangles in emissive group 7. Group n answers to bit n -
    // 1 of the mask, so this cube looks at bit 6.
    CubeResources grouped(driver.app, 60, 60, 60, 255, 7);
    const auto centre_x = static_cast<std::uint32_t>(pixel_x(0.0F));
    const auto centre_y = static_cast<std::uint32_t>(pixel_y(0.0F));
    // Returns only the centre pixel, which the 6-unit cube covers. A mask of 0 leaves the emissive
    // block as bare_cube made it, and that picture is the unlit reference.
    const auto shown = [&](std::uint16_t mask, float w0, float w1, const char* name) {
        RenderEntity e = bare_cube(grouped, 6.0F);
        // Primary pure green (0x00FF00), secondary pure red (0xFF0000).
        if (mask != 0) e.emissiveGroups = {1, {65280.0F, 16711680.0F, w0, w1}, mask, 1.0F};
        const Picture picture = driver.run({&e}, nullptr, nullptr);
        save(picture, std::string("emissive-group-") + name);
        return picture.at(centre_x, centre_y);
    };
    const Colour dark = shown(0, 0.0F, 0.0F, "none");
    // 0xFFBF is 0xFFFF without 0x40, so every bit but bit 6 is set. The result must equal the dark
    // picture exactly, which rules out a test for a non-zero mask or a neighbouring bit.
    const Colour other_bit = shown(0xFFBF, 1.0F, 0.0F, "other-bits");
    const Colour green = shown(1U << 6, 1.0F, 0.0F, "primary");
    const Colour red = shown(1U << 6, 0.0F, 1.0F, "secondary");
    EXPECT_EQ(other_bit, dark);
    EXPECT_GT(green[1], dark[1] + 80) << green[1];
    // The primary colour is pure green, so red may move by at most 2 levels; the secondary is
    // checked the other way round. Together they show that each weight feeds its own colour.
    EXPECT_NEAR(green[0], dark[0], 2);
    EXPECT_GT(red[0], dark[0] + 80) << red[0];
    EXPECT_NEAR(red[1], dark[1], 2);
}

TEST_F(SceneLighting, TheDebugColourShowsInTheBaseColourView) {
    // Declared before the driver, so the variable is set when the renderer is created and remains
    // set until the driver has been destroyed.
    drav_native_test::ScopedEnv view("DRAV_RENDER_MATERIAL_DIAGNOSTIC", "base-color");
    RendererFrameDriver driver(ldr_policy(), kWidth, kHeight);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    CubeResources cube(driver.app, 0, 255, 0);
    RenderEntity e = cube_entity(&cube.resources, 0.0F, 0.0F, 0.0F);
    e.modelMatrix[0] = e.modelMatrix[5] = e.modelMatrix[10] = 6.0F;
    const auto centre_x = static_cast<std::uint32_t>(pixel_x(0.0F));
    const auto centre_y = static_cast<std::uint32_t>(pixel_y(0.0F));
    const Picture green = driver.run({&e}, nullptr, nullptr);
    ASSERT_EQ(green.width, kWidth);
    // Neither ambient nor a directional light is set, and still the exact colour is required: this
    // view shows the base colour itself, not a lit result.
    EXPECT_EQ(green.at(centre_x, centre_y), (Colour{0, 255, 0}));
    setEntityDebugColor(&e, 1.0F, 0.0F, 1.0F, 1.0F);
    const Picture debug = driver.run({&e}, nullptr, nullptr);
    save(debug, "material-channel-debug-view");
    EXPECT_EQ(debug.at(centre_x, centre_y), (Colour{255, 0, 255}));
}

TEST_F(SceneLighting, AnExplosionIsDrawnBeforeTheCameraAndGoneAfterItsDuration) {
    RendererFrameDriver driver(ldr_policy(), kWidth, kHeight);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    EXPECT_THAT(driver.creation_out,
                HasSubstr("[explosion-fx] accessibility=0 eventCapacity=64\n"));
    ExplosionFxRenderer* explosions = driver.app->explosion_fx;
    ASSERT_NE(explosions, nullptr);
    // Replaces the driver's top view with a camera at the origin looking down -z. The position,
    // target and aspect ratio are set first and applyCameraChanges then puts them into effect.
    positionCamera(driver.camera, 0.0F, 0.0F, 0.0F);
    setCameraLookAt(driver.camera, 0.0F, 0.0F, -1.0F);
    setCameraAspectRatio(driver.camera, static_cast<float>(kWidth) / kHeight);
    applyCameraChanges(driver.camera);
    // Time moves only through these sync calls: 0 before the event is submitted, 0.15 for the
    // burst, 2.15 for the empty picture. Submitting first would leave the event without a known
    // start time.
    syncExplosionFxRenderer(explosions, 0.0);
    ExplosionFxEvent event{};
    // 20 units ahead on the camera's axis, so the burst is centred in the picture, where the
    // samples below are taken.
    event.position[2] = -20.0F;
    event.direction[1] = 1.0F;
    event.radius = 3.0F;
    event.seed = 42;
    ASSERT_TRUE(submitExplosionFxEvent(explosions, 2, &event));
    syncExplosionFxRenderer(explosions, 0.15);
    const Picture burst = driver.run({}, nullptr, nullptr);
    save(burst, "explosion-kind-2");
    ASSERT_EQ(burst.width, kWidth);
    // The corner pixel stands for the background. The loop over all four corners below confirms
    // that the burst reaches none of them.
    const Colour clear = burst.at(0, 0);
    int brighter = 0;
    for (std::uint32_t dy = 0; dy < 9; ++dy)
        for (std::uint32_t dx = 0; dx < 9; ++dx)
            brighter += sum(burst.at(kWidth / 2 - 4 + dx, kHeight / 2 - 4 + dy)) > sum(clear) + 30;
    EXPECT_GT(brighter, 60);
    for (const auto& [x, y] : {std::pair{0U, 0U}, std::pair{kWidth - 1, 0U},
                               std::pair{0U, kHeight - 1}, std::pair{kWidth - 1, kHeight - 1}}) {
        EXPECT_EQ(burst.at(x, y), clear) << x << "," << y;
    }
    syncExplosionFxRenderer(explosions, 2.15);
    ExplosionFxTelemetry telemetry{};
    getExplosionFxTelemetry(&telemetry, explosions);
    // Checked straight after the sync, before another frame is drawn: the event is retired by the
    // clock and not by drawing.
    EXPECT_EQ(telemetry.live, 0U);
    const Picture after = driver.run({}, nullptr, nullptr);
    save(after, "explosion-expired");
    EXPECT_EQ(after.at(kWidth / 2, kHeight / 2), clear);
}

TEST_F(SceneLighting, TheAccessibilitySwitchIsReadWhenTheRendererIsCreated) {
    drav_native_test::ScopedEnv reduced("DRAV_EXPLOSION_ACCESSIBILITY", "reduced-flash");
    RendererFrameDriver driver(ldr_policy(), kWidth, kHeight);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    EXPECT_THAT(driver.creation_out,
                HasSubstr("[explosion-fx] accessibility=1 eventCapacity=64\n"));
    ExplosionFxEvent event{};
    event.radius = 1.0F;
    ASSERT_TRUE(submitExplosionFxEvent(driver.app->explosion_fx, 0, &event));
    // Index 0 is the only event submitted. Its record already carries the setting without a sync
    // or a frame.
    EXPECT_EQ(explosion_fx_instances(driver.app->explosion_fx)[0].accessibility, 1U);
}

TEST_F(SceneLighting, AMissingLayerShaderDisablesTheExplosionRenderer) {
    RendererFrameDriver driver(ldr_policy(), kWidth, kHeight);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    const drav_test::TempDir shaders;
    // Only the first layer's two shaders are copied, so creation gets through layer 0 and stops at
    // layer 1, the number the message must name.
    for (const char* name : {"explosion_fireball.vert.spv", "explosion_fireball.frag.spv"}) {
        std::filesystem::copy_file(std::filesystem::path("assets/shaders") / name,
                                   shaders.file(name));
    }
    // Kept in a named string because the config holds only its character pointer, which has to
    // stay valid until the create call returns.
    const std::string directory = shaders.path().string();
    const ExplosionFxRendererConfig config{driver.app->device_services,
                                           primaryPassRenderPass(driver.app->primary_pass),
                                           directory.c_str()};
    // The driver owns an explosion renderer of its own, so the count is compared with its value
    // before the attempt and not with 0. An equal count afterwards shows that the failed attempt
    // left no renderer behind.
    const std::uint64_t live = getLiveExplosionFxRendererCount();
    testing::internal::CaptureStderr();
    EXPECT_EQ(createExplosionFxRenderer(&config), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("[explosion-fx] Failed to create layer 1; presentation disabled\n"));
    EXPECT_EQ(getLiveExplosionFxRendererCount(), live);
}

TEST_F(SceneLighting, WithoutALayerShaderTheApplicationRunsWithoutExplosions) {
    // A package folder whose shaders lack the shell layer.
    const drav_test::TempDir scratch;
    namespace fs = std::filesystem;
    // Taken before the directory changes, so it can be used to build the link targets and to
    // return at the end.
    const fs::path package = fs::current_path();
    fs::create_directories(scratch.path() / "assets" / "shaders");
    for (const auto& entry : fs::directory_iterator(package / "assets")) {
        // The shaders folder gets a real directory of its own above; linking it whole would bring
        // the shell shaders back in.
        if (entry.path().filename() != "shaders") {
            fs::create_directory_symlink(entry.path(),
                                         scratch.path() / "assets" / entry.path().filename());
        }
    }
    for (const auto& entry : fs::directory_iterator(package / "assets" / "shaders")) {
        // rfind with position 0 can match only at the start, so this skips the names that begin
        // with explosion_shell and links the other files.
        if (entry.path().filename().string().rfind("explosion_shell", 0) != 0) {
            fs::create_symlink(entry.path(),
                               scratch.path() / "assets" / "shaders" / entry.path().filename());
        }
    }
    // The change comes before the driver is constructed, so its assets are looked up among the
    // links. The inner block ends the driver's life before the directory is changed back.
    fs::current_path(scratch.path());
    {
        RendererFrameDriver driver(ldr_policy(), kWidth, kHeight);
        ASSERT_TRUE(driver.ready()) << driver.creation_err;
        // The driver is ready all the same: a null explosion renderer is an accepted state for the
        // application, and the frame below is drawn with it.
        EXPECT_EQ(driver.app->explosion_fx, nullptr);
        EXPECT_THAT(driver.creation_err,
                    HasSubstr("[explosion-fx] Failed to create layer 1; presentation disabled\n"
                              "[explosion-fx] layered renderer unavailable; continuing without "
                              "explosion presentation\n"));
        // The frame goes on without the layers.
        const Picture picture = driver.run({}, nullptr, nullptr);
        EXPECT_EQ(picture.width, kWidth);
    }
    fs::current_path(package);
}

}  // namespace
