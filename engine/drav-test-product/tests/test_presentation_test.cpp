// The test product's presentation frames, read back from its store: the fade's opacity steps, the
// effects scene with its camera, three effect meshes and one light, and the switches that choose
// them.
#include "drav_test_product/test_application.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace drav_test_product {
namespace test_presentation_test {

namespace {

using namespace drav_presentation;

constexpr PresentationCapacities kCapacities{4, 8, 4, 4};

// The fade is a triangle over 60 updates: opacity 1 at update 1, 0 at update 31 and 1 again at
// update 61. The 121 updates cover two full periods and the first step of a third.
TEST(TestPresentation, TheFadeStepsFromOpaqueToBlackAndBackEverySixtyUpdates) {
    TestProductConfig config;
    config.presentation = TestPresentation::Fade;
    PresentationStore store(kCapacities);
    float previous = 2.0f;
    for (std::uint32_t update = 1; update <= 121; ++update) {
        ASSERT_TRUE(publish_test_presentation(store, config, update)) << update;
        const float opacity = store.front().scene_opacity;
        // The published value must match test_fade_opacity, and the checks below then test the
        // shape of that function itself, so an error shared by both is still noticed.
        EXPECT_FLOAT_EQ(opacity, test_fade_opacity(update)) << update;
        // Updates count from 1, so update 1 gives step 0, update 31 gives step 30, and updates 61
        // and 121 give step 0 again.
        const std::uint32_t step = (update - 1) % 60;
        if (step == 0) {
            EXPECT_EQ(opacity, 1.0f) << update;
        } else if (step <= 30) {
            EXPECT_LT(opacity, previous) << update;
            if (step == 30) {
                EXPECT_EQ(opacity, 0.0f);
            }
        } else {
            // Steps 31 to 59 must rise strictly. The arrival at 1 belongs to step 0 of the next
            // period, which is checked by its exact value.
            EXPECT_GT(opacity, previous) << update;
        }
        previous = opacity;
        // The scene itself stays the default one.
        EXPECT_EQ(store.front().meshes.size(), 1u);
    }
}

TEST(TestPresentation, TheEffectsSceneCarriesAGlowATracerABeamAndOneLight) {
    TestProductConfig config;
    config.presentation = TestPresentation::Effects;
    PresentationStore store(kCapacities);
    ASSERT_TRUE(publish_test_presentation(store, config, 1));
    const PresentationFrame& frame = store.front();
    ASSERT_TRUE(frame.camera.has_value());
    EXPECT_EQ(frame.camera->eye, (Vec3{0.0f, 2.0f, -10.0f}));
    EXPECT_EQ(frame.camera->target, (Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(frame.scene_opacity, 1.0f);
    ASSERT_EQ(frame.meshes.size(), 3u);
    // The order is glow, tracer, beam. The checks below address the meshes by these indices, so
    // reordering the scene breaks them.
    const std::int32_t kinds[3] = {3, 1, 7};
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(frame.meshes[i].material.effect.has_value()) << i;
        EXPECT_EQ(frame.meshes[i].material.effect->kind, kinds[i]) << i;
        EXPECT_EQ(frame.meshes[i].asset.as_str(), "models/cube.glb");
    }
    EXPECT_EQ(frame.meshes[0].position, (Vec3{0.0f, 0.0f, 0.0f}));
    // The tracer moves along x, the way its velocity points.
    EXPECT_EQ(frame.meshes[1].velocity, (Vec3{6.0f, 0.0f, 0.0f}));
    // Copied before the second publish, so the comparison below uses the first frame's x whatever
    // the store does with its frames.
    const float first_x = frame.meshes[1].position.x;
    // The beam's length is its scale z, along its velocity.
    EXPECT_EQ(frame.meshes[2].velocity, (Vec3{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(frame.meshes[2].scale.z, 4.0f);
    ASSERT_EQ(frame.lights.size(), 1u);
    EXPECT_EQ(frame.lights[0].kind, static_cast<std::uint8_t>(SceneLightKind::Directional));
    ASSERT_TRUE(publish_test_presentation(store, config, 2));
    const PresentationFrame& next = store.front();
    EXPECT_GT(next.meshes[1].position.x, first_x);
    EXPECT_EQ(next.meshes[1].position.y, frame.meshes[1].position.y);
}

// Kind 0 is a real effect kind and not a missing effect, so the material must still carry one. The
// tracer's kind has to stay 1, which shows that the switch reaches the glow alone.
TEST(TestPresentation, TheGlowKindCanBeChanged) {
    TestProductConfig config;
    config.presentation = TestPresentation::Effects;
    config.glow_kind = 0;
    PresentationStore store(kCapacities);
    ASSERT_TRUE(publish_test_presentation(store, config, 1));
    EXPECT_EQ(store.front().meshes[0].material.effect->kind, 0);
    EXPECT_EQ(store.front().meshes[1].material.effect->kind, 1);
}

TEST(TestPresentation, TheSwitchesAreReadFromTheEnvironment) {
    struct Case {
        const char* presentation;
        const char* kind;
        bool valid;
        TestPresentation expected;
        std::uint32_t glow;
    };
    // Empty values count as unset and give the default scene with glow kind 3. Scene names are
    // case sensitive, so "Effects" is refused. A negative kind is refused, and so is 2147483648,
    // one above the largest signed 32-bit value. For refused rows the last two columns are not
    // compared.
    const Case cases[] = {
        {"", "", true, TestPresentation::Default, 3},
        {"fade", "", true, TestPresentation::Fade, 3},
        {"effects", "0", true, TestPresentation::Effects, 0},
        {"Effects", "", false, TestPresentation::Default, 3},
        {"effects", "-1", false, TestPresentation::Default, 3},
        {"effects", "2147483648", false, TestPresentation::Default, 3},
    };
    for (const Case& c : cases) {
        ::setenv("DRAV_TEST_PRODUCT_PRESENTATION", c.presentation, 1);
        ::setenv("DRAV_TEST_PRODUCT_EFFECT_KIND", c.kind, 1);
        const auto config = TestProductConfig::from_environment();
        // Fatal on a mismatch, because the branches below read either the value or the error, and
        // reading the wrong one is undefined.
        ASSERT_EQ(config.has_value(), c.valid) << c.presentation << " " << c.kind;
        if (c.valid) {
            EXPECT_EQ(config->presentation, c.expected) << c.presentation;
            EXPECT_EQ(config->glow_kind, c.glow) << c.kind;
        } else {
            // Checks just the common prefix, so either variable may be the one the message names.
            EXPECT_NE(config.error().find("DRAV_TEST_PRODUCT_"), std::string::npos);
        }
    }
    ::unsetenv("DRAV_TEST_PRODUCT_PRESENTATION");
    ::unsetenv("DRAV_TEST_PRODUCT_EFFECT_KIND");
}

}  // namespace
}  // namespace test_presentation_test
}  // namespace drav_test_product
