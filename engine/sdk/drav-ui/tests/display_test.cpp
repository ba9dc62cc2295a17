// Display density, pixel rounding, constraints and widget lengths.

#include "drav_ui/display.h"
#include "drav_ui/types.h"
#include "drav_ui/widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace display_test {

namespace {

using namespace drav_ui;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The expected values follow floor(scale * value + 0.5). For scale 2 and value -1.3 that is
// floor(-2.1), so -3, and for -0.5 at scale 1 it is floor(0), so 0 and not -1. Values beyond the
// 32-bit range stop at its ends, and NaN becomes 0.
TEST(UiDensityPixels, RoundsHalfUpAndSaturates) {
    struct Case {
        float scale, value;
        std::int32_t expected;
    };
    // The smallest 32-bit integer is written as a subtraction because 2147483648 does not fit in
    // an int before the minus sign is applied.
    const Case cases[] = {
        {1.0f, 0.5f, 1},
        {1.0f, -0.5f, 0},
        {1.5f, 2.6f, 4},
        {1.0f, 1e30f, 2147483647},
        {1.0f, -1e30f, -2147483647 - 1},
        {1.0f, kNaN, 0},
        {1.0f, 0.49f, 0},
        {2.0f, -1.3f, -3},
    };
    for (const auto& c : cases)
        EXPECT_EQ((UiDensity{c.scale, 1.0f}.pixels(c.value)), c.expected)
            << c.scale << " x " << c.value;
}

// Without native scaling, a window of 2560 x 1440 is measured against 1920 wide and gets 2560 /
// 1920. A framebuffer twice as large as its window doubles the scale in both modes. The user scale
// multiplies the result after being held between 0.75 and 2, and the text scale is reported
// separately, held between 0.8 and 2.
TEST(UiDisplayDensity, ChoosesTheScaleFromWindowFramebufferAndUser) {
    struct Case {
        const char* name;
        std::int32_t fw, fh, ww, wh;
        bool native;
        float user, text;
        float scale, text_scale;
    };
    // In the 8k row the plain ratio would be 7680 / 1920 = 4, but the base stops at 2, and 2 times
    // the user's 1.5 gives 3. In the "user 0.5" row the 0.5 is raised to 0.75, and 2 times 0.75
    // gives 1.5. NaN settings count as 1.
    const Case cases[] = {
        {"hidpi", 3840, 2160, 1920, 1080, false, 1.0f, 1.0f, 2.0f, 1.0f},
        {"hidpi native", 3840, 2160, 1920, 1080, true, 1.0f, 1.0f, 2.0f, 1.0f},
        {"1440p", 2560, 1440, 2560, 1440, false, 1.0f, 1.0f, 2560.0f / 1920.0f, 1.0f},
        {"1440p native", 2560, 1440, 2560, 1440, true, 1.0f, 1.0f, 1.0f, 1.0f},
        {"720p", 1280, 720, 1280, 720, false, 1.0f, 1.0f, 1.0f, 1.0f},
        {"8k capped, user 1.5", 7680, 4320, 7680, 4320, false, 1.5f, 1.0f, 3.0f, 1.0f},
        {"user 0.5", 3840, 2160, 1920, 1080, false, 0.5f, 1.0f, 1.5f, 1.0f},
        {"user NaN", 3840, 2160, 1920, 1080, false, kNaN, 1.0f, 2.0f, 1.0f},
        {"text 3", 1280, 720, 1280, 720, false, 1.0f, 3.0f, 1.0f, 2.0f},
        {"text 0.5", 1280, 720, 1280, 720, false, 1.0f, 0.5f, 1.0f, 0.8f},
        {"text NaN", 1280, 720, 1280, 720, false, 1.0f, kNaN, 1.0f, 1.0f},
        {"framebuffer width 0", 0, 720, 1280, 720, false, 1.25f, 1.0f, 1.25f, 1.0f},
        // Below 960 x 540 the canvas stays that large and is drawn smaller.
        {"960 x 540", 960, 540, 960, 540, false, 1.0f, 1.0f, 1.0f, 1.0f},
        {"800 x 450", 800, 450, 800, 450, false, 1.0f, 1.0f, 800.0f / 960.0f, 1.0f},
        {"800 x 450 hidpi", 1600, 900, 800, 450, false, 1.0f, 1.0f, 2.0f * (800.0f / 960.0f), 1.0f},
        {"800 x 450 native", 800, 450, 800, 450, true, 1.0f, 1.0f, 1.0f, 1.0f},
        {"640 x 1080, narrow", 640, 1080, 640, 1080, false, 1.0f, 1.0f, 640.0f / 960.0f, 1.0f},
        {"1280 x 400, low", 1280, 400, 1280, 400, false, 1.0f, 1.0f, 400.0f / 540.0f, 1.0f},
    };
    for (const auto& c : cases) {
        UiDisplay display;
        display.store_metrics(c.fw, c.fh, c.ww, c.wh);
        display.user_scale = c.user;
        display.text_scale = c.text;
        const UiDensity d = display.density_for(c.fw, c.fh, c.native);
        // Floats are compared exactly, so the table writes ratios such as 800.0f / 960.0f as
        // divisions and not as rounded decimals.
        EXPECT_EQ(d.scale, c.scale) << c.name;
        EXPECT_EQ(d.text_scale, c.text_scale) << c.name;
        // The policy is also checked on its own. It knows nothing of the user scale, so the test
        // applies the same limits here and multiplies.
        UiDisplayDensityPolicy policy{c.fw, c.fh, c.ww, c.wh};
        const float user = std::isfinite(c.user) ? std::fmin(std::fmax(c.user, 0.75f), 2.0f) : 1.0f;
        EXPECT_EQ(policy.base_scale(c.native) * user, c.scale) << c.name;
    }
}

// The stored metrics describe a 3840 x 2160 framebuffer in a 1920 x 1080 window. A query for 1280
// x 720 does not match that framebuffer, so the stored ratio of 2 is not applied and the answer is
// 1.
TEST(UiDisplayDensity, AFramebufferOtherThanTheStoredOneIsItsOwnWindow) {
    UiDisplay display;
    display.store_metrics(3840, 2160, 1920, 1080);
    EXPECT_EQ(display.density_for(1280, 720, false).scale, 1.0f);
    EXPECT_EQ(display.density_for(3840, 2160, false).scale, 2.0f);
}

// The cache knows both user scales, so a new setting is seen without new window metrics.
TEST(UiDisplayDensity, ScaleChangesInvalidateTheCachedAnswer) {
    UiDisplay display;
    display.store_metrics(1920, 1080, 1920, 1080);
    EXPECT_EQ(display.density_for(1920, 1080, false).scale, 1.0f);
    // The scales are plain fields, so no setter runs that could clear the cache; the next query
    // has to notice the change itself.
    display.user_scale = 1.5f;
    EXPECT_EQ(display.density_for(1920, 1080, false).scale, 1.5f);
    display.text_scale = 1.25f;
    EXPECT_EQ(display.density_for(1920, 1080, false).text_scale, 1.25f);
    display.store_metrics(3840, 2160, 1920, 1080);
    // The new window ratio 3840 / 1920 = 2 is multiplied by the user scale of 1.5 that is still
    // set.
    EXPECT_EQ(display.density_for(3840, 2160, false).scale, 3.0f);
}

// The first inset takes 20 from each limit: 10 falls to 0 instead of -10, 30 becomes 10 and 100
// becomes 80. The unbounded width is left alone in both cases.
TEST(UiConstraints, InsetKeepsUnboundedMaximaAndClampsAtZero) {
    const UiConstraints c{10, kUnboundedPixels, 30, 100};
    EXPECT_EQ(c.inset(20, 20), (UiConstraints{0, kUnboundedPixels, 10, 80}));
    EXPECT_EQ(c.inset(0, 100), (UiConstraints{10, kUnboundedPixels, 0, 0}));
}

// Each axis is clamped separately: 5 rises to the minimum 10 while 30 falls to the maximum 20,
// then 60 falls to 50 while -1 rises to 0.
TEST(UiConstraints, ConstrainClampsEachAxis) {
    const UiConstraints c{10, 50, 0, 20};
    EXPECT_EQ(c.constrain(5, 30), (std::pair{10, 20}));
    EXPECT_EQ(c.constrain(60, -1), (std::pair{50, 0}));
}

// Only the width is reversed, 20 above 10. The death test runs the call in a child process and
// looks for the message on its stderr.
TEST(UiConstraintsDeathTest, ConstrainRefusesAMinimumAboveTheMaximum) {
    const UiConstraints c{20, 10, 0, 0};
    EXPECT_DEATH((void)c.constrain(15, 0), "constraint minimum 20 is above its maximum 10");
}

TEST(WidgetsDp, AbsoluteValueOfAFiniteLength) {
    EXPECT_EQ(widgets::dp(-3.5f).value, 3.5f);
    EXPECT_EQ(widgets::dp(8.0f).value, 8.0f);
}

TEST(WidgetsDpDeathTest, NonFiniteLengthsStopTheProgram) {
    EXPECT_DEATH((void)widgets::dp(kNaN), "shipped widget dimensions are finite");
}

// NonFinite carries a type name, which is printed in quotes. NegativeSize prints its name alone,
// so it is built with an empty type name. The second check goes through fmt to show that the
// formatter gives the same text.
TEST(UiValueErrorDebug, PrintsNamesAndTypeNames) {
    EXPECT_EQ(debug_string(UiValueError{UiValueError::Kind::NonFinite, "Dp"}), "NonFinite(\"Dp\")");
    EXPECT_EQ(fmt::format("{}", UiValueError{UiValueError::Kind::NegativeSize, {}}),
              "NegativeSize");
}

}  // namespace

}  // namespace display_test
