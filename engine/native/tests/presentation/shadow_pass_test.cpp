// The directional shadow pass without a device: the light view (centre, snapping, default
// direction, up vector, depth range, biases), focus rules, the refresh schedule and work
// classification, and the shadow submission plan and instance renderer's sync over entities and
// resources built in code (fake buffer handles, a heap block standing in for the mapping).
#include "renderer/shadow_pass.h"
#include "renderer/level_of_detail.h"
#include "renderer/renderresources.h"
#include "scene/camera.h"
#include "scene/shadow_submission_plan.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace drav_native {
namespace shadow_pass_test {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Clip coordinates of a world point under a column-major matrix.
std::array<float, 4> apply(const float m[16], float x, float y, float z) {
    // Element (row, column) lies at m[column * 4 + row], so a translation sits in m[12] to m[14].
    // There is no division by w; the results can be read as they are because the light projection
    // keeps w at 1, which the first test checks.
    std::array<float, 4> out{};
    const float p[4] = {x, y, z, 1.0F};
    for (int row = 0; row < 4; ++row) {
        for (int k = 0; k < 4; ++k)
            out[row] += m[k * 4 + row] * p[k];
    }
    return out;
}

// Releases the camera in its destructor, so a failed ASSERT that returns early from a test does
// not leak it.
struct CameraHolder {
    HostCamera* camera = createDefaultCamera();
    ~CameraHolder() { destroyCamera(camera); }
    void look_at(float x, float y, float z) {
        camera->look_at = 1;
        camera->target[0] = x;
        camera->target[1] = y;
        camera->target[2] = z;
    }
};

// Checks the arena view against its measurements: the eye 1450 before the centre, depth from 1 to
// 3200 along the light, and a half width of 1100.
TEST(ShadowLightView, ArenaCentreProjectsToTheMiddleWithDepthFromOneToThreeThousandTwoHundred) {
    CameraHolder holder;
    holder.look_at(0.0F, 0.0F, 0.0F);
    const float direction[3] = {0.35F, -0.82F, -0.28F};
    DirectionalShadowView view{};
    ASSERT_TRUE(buildDirectionalShadowView(holder.camera, nullptr, direction, 2048, &view));
    // The key light above is not of unit length, so distances along the light are measured with
    // the normalised default, which points the same way.
    const float* d = kShadowDefaultDirection;
    // The centre lies 1450 along the light from the eye; points along the light keep x and y.
    const auto centre = apply(view.viewProjection, 0, 0, 0);
    EXPECT_NEAR(centre[0], 0.0F, 1e-5F);
    EXPECT_NEAR(centre[1], 0.0F, 1e-5F);
    // The centre is 1450 from the eye and the depth range starts at 1 and ends at 3200, so its
    // depth is (1450 - 1) / (3200 - 1), about 0.453.
    EXPECT_NEAR(centre[2], 1449.0F / 3199.0F, 1e-5F);
    EXPECT_FLOAT_EQ(centre[3], 1.0F);
    // Stepping back 1449 from the centre leaves a distance of 1 from the eye, depth 0. Stepping on
    // 1750 gives 3200, depth 1.
    const auto near_end = apply(view.viewProjection, -1449 * d[0], -1449 * d[1], -1449 * d[2]);
    const auto far_end = apply(view.viewProjection, 1750 * d[0], 1750 * d[1], 1750 * d[2]);
    EXPECT_NEAR(near_end[0], 0.0F, 1e-4F);
    EXPECT_NEAR(near_end[1], 0.0F, 1e-4F);
    EXPECT_NEAR(near_end[2], 0.0F, 1e-5F);
    EXPECT_NEAR(far_end[2], 1.0F, 1e-5F);
    // 1100 units across from the centre is the edge of the map.
    const float side[3] = {-d[2], 0.0F, d[0]};  // perpendicular to the light, horizontal
    const float length = std::sqrt(side[0] * side[0] + side[2] * side[2]);
    const auto edge =
        apply(view.viewProjection, 1100 * side[0] / length, 0, 1100 * side[2] / length);
    // The length of (x, y) is compared, not one coordinate, so the check does not depend on which
    // way the side vector points on the map.
    EXPECT_NEAR(std::hypot(edge[0], edge[1]), 1.0F, 1e-4F);
    // Compared exactly, since arena mode uses these two constants as they are; only a focus
    // derives its biases from the resolution.
    EXPECT_EQ(view.receiverBias[0], 0.0008F);
    EXPECT_EQ(view.receiverBias[1], 0.0022F);
}

TEST(ShadowLightView, DefaultDirectionStandsInForDegenerateOnesAndNormalisesTheKeyLight) {
    // (0.35, -0.82, -0.28) normalised, from Python in double precision.
    EXPECT_NEAR(kShadowDefaultDirection[0], 0.374529729, 1e-7);
    EXPECT_NEAR(kShadowDefaultDirection[1], -0.877469652, 1e-7);
    EXPECT_NEAR(kShadowDefaultDirection[2], -0.299623783, 1e-7);
    CameraHolder holder;
    holder.look_at(3.0F, 4.0F, 5.0F);
    DirectionalShadowView reference{};
    ASSERT_TRUE(buildDirectionalShadowView(holder.camera, nullptr, kShadowDefaultDirection, 2048,
                                           &reference));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The four ways a direction can be unusable: zero, too short at about 0.007, not a number, and
    // so large that 1e30 squared overflows a float.
    const float degenerate[][3] = {{0, 0, 0}, {0.005F, 0.005F, 0.0F}, {nan, -1, 0}, {1, 1e30F, 1}};
    DirectionalShadowView fallback{};
    // The first degenerate case serves as the yardstick, and the other three must give the same
    // bytes, so each of them ends in the same fallback.
    ASSERT_TRUE(buildDirectionalShadowView(holder.camera, nullptr, degenerate[0], 2048, &fallback));
    for (const auto& direction : degenerate) {
        DirectionalShadowView view{};
        ASSERT_TRUE(buildDirectionalShadowView(holder.camera, nullptr, direction, 2048, &view));
        EXPECT_EQ(std::memcmp(&view, &fallback, sizeof view), 0) << direction[0];
    }
    // Against the explicitly passed default a tolerance is used instead of a byte comparison,
    // because normalising a direction again can change its last bits.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(fallback.viewProjection[i], reference.viewProjection[i], 2e-6F) << i;
    const float key[3] = {0.35F, -0.82F, -0.28F};
    DirectionalShadowView view{};
    ASSERT_TRUE(buildDirectionalShadowView(holder.camera, nullptr, key, 2048, &view));
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(view.viewProjection[i], reference.viewProjection[i], 2e-6F) << i;
}

// A light along y is parallel to the usual up vector, and their cross product would be zero and
// give no side axis. With z as up the view stays defined.
TEST(ShadowLightView, StraightDownLightTakesZAsUp) {
    CameraHolder holder;
    holder.look_at(0.0F, 0.0F, 0.0F);
    const float down[3] = {0.0F, -1.0F, 0.0F};
    DirectionalShadowView view{};
    ASSERT_TRUE(buildDirectionalShadowView(holder.camera, nullptr, down, 2048, &view));
    const auto origin = apply(view.viewProjection, 0, 0, 0);
    // 110 units are a tenth of the 1100 half width, so each offset must show up as 0.1 in clip
    // space on exactly one axis.
    const auto north = apply(view.viewProjection, 0, 0, 110);
    const auto east = apply(view.viewProjection, 110, 0, 0);
    EXPECT_NEAR(north[0] - origin[0], 0.0F, 1e-6F);
    EXPECT_NEAR(north[1] - origin[1], -0.1F, 1e-6F);  // up is +z, and y is flipped
    // The side axis is the light direction crossed with up: (0, -1, 0) × (0, 0, 1) = (-1, 0, 0).
    // World +x therefore runs towards negative x on the map.
    EXPECT_NEAR(east[0] - origin[0], -0.1F, 1e-6F);
    EXPECT_NEAR(east[1] - origin[1], 0.0F, 1e-6F);
}

// Snapping keeps the shadow edges from crawling while the target moves within a texel. The cases
// differ in one respect each, so a failure shows which axis is wrong.
TEST(ShadowLightView, ArenaCentreSnapsToWholeTexelsOnXAndZ) {
    CameraHolder holder;
    const float texel = 2200.0F / 2048.0F;  // 1.07421875, exact
    auto view_at = [&](float x, float y, float z) {
        holder.look_at(x, y, z);
        DirectionalShadowView view{};
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // lambda that returns a view.
        EXPECT_TRUE(buildDirectionalShadowView(holder.camera, nullptr, kShadowDefaultDirection,
                                               2048, &view));
        return view;
    };
    // This target and the next lie at opposite ends of the same cell, at 9.01 and 9.99 texels in x
    // and about -2.99 and -2.01 in z. Equal views mean that the centre is rounded down; rounding
    // to the nearest texel would separate them.
    const DirectionalShadowView base = view_at(9.0F * texel + 0.01F, 7.0F, -3.0F * texel + 0.01F);
    const DirectionalShadowView same = view_at(10.0F * texel - 0.01F, 7.0F, -2.0F * texel - 0.01F);
    const DirectionalShadowView next_x = view_at(10.0F * texel + 0.01F, 7.0F, -3.0F * texel);
    const DirectionalShadowView next_z = view_at(9.0F * texel, 7.0F, -2.0F * texel + 0.01F);
    // Sits on the cell corner that the base snaps to and differs only in height, 7.5 against 7,
    // which shows that y is not snapped.
    const DirectionalShadowView higher = view_at(9.0F * texel, 7.5F, -3.0F * texel);
    EXPECT_EQ(std::memcmp(&base, &same, sizeof base), 0);
    EXPECT_NE(std::memcmp(&base, &next_x, sizeof base), 0);
    EXPECT_NE(std::memcmp(&base, &next_z, sizeof base), 0);
    EXPECT_NE(std::memcmp(&base, &higher, sizeof base), 0);

    // Without a look-at target the centre is 420 ahead of the eye.
    holder.camera->look_at = 0;
    const float eye[3] = {5.0F, 6.0F, 7.0F};
    const float forward[3] = {0.0F, 0.0F, -1.0F};
    std::memcpy(holder.camera->eye, eye, sizeof eye);
    std::memcpy(holder.camera->forward, forward, sizeof forward);
    DirectionalShadowView ahead{};
    ASSERT_TRUE(
        buildDirectionalShadowView(holder.camera, nullptr, kShadowDefaultDirection, 2048, &ahead));
    // The eye is at z = 7 and looks along -z, so the centre is 7 - 420 = -413. The helper switches
    // the look-at flag on again, so the same centre now comes from a target and has to give the
    // same bytes.
    const DirectionalShadowView target = view_at(5.0F, 6.0F, -413.0F);
    EXPECT_EQ(std::memcmp(&ahead, &target, sizeof ahead), 0);
}

// With a focus the biases have the resolution in the denominator but no radius. At 2048 they are
// 770 / (3199 × 2048), about 0.0001175, and 2750 / (3199 × 2048), about 0.0004197, for each radius
// tried.
TEST(ShadowLightView, AssetModeBiasesDependOnlyOnTheResolution) {
    CameraHolder holder;
    for (const float radius : {1.0F, 37.5F, 550.0F, 1100.0F}) {
        const DirectionalShadowFocus focus{1, {3.0F, -2.0F, 1.0F}, radius};
        DirectionalShadowView view{};
        ASSERT_TRUE(buildDirectionalShadowView(holder.camera, &focus, kShadowDefaultDirection, 2048,
                                               &view));
        EXPECT_NEAR(view.receiverBias[0], 770.0 / (3199.0 * 2048.0),
                    1e-6 * 770.0 / (3199.0 * 2048.0))
            << radius;
        EXPECT_NEAR(view.receiverBias[1], 2750.0 / (3199.0 * 2048.0),
                    1e-6 * 2750.0 / (3199.0 * 2048.0))
            << radius;
        // The focus sphere fills the map: its centre in the middle, its radius at the edge.
        const auto centre = apply(view.viewProjection, 3.0F, -2.0F, 1.0F);
        // A texel is 2 / 2048, about 0.001, in clip space, so a tolerance of 0.0001 also shows
        // that a focus centre is used as given and not moved to the texel grid as the arena centre
        // is.
        EXPECT_NEAR(centre[0], 0.0F, 1e-4F);
        EXPECT_NEAR(centre[1], 0.0F, 1e-4F);
        EXPECT_NEAR(centre[2], 1449.0F / 3199.0F, 1e-4F);
    }
}

// An accepted focus has a radius in a range that includes 1 and 1100 but not 0.5 or 1200, and
// centre coordinates that may reach 1e6 but not 2e6. NaN and infinity are refused.
TEST(ShadowFocus, ValidityAndEquality) {
    struct Case {
        DirectionalShadowFocus focus;
        bool valid;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{0, {nan, nan, nan}, nan}, true},  // absent: nothing else is read
        {{1, {0, 0, 0}, 1.0F}, true},
        {{1, {0, 0, 0}, 1100.0F}, true},
        {{1, {1e6F, -1e6F, 0}, 5.0F}, true},
        {{1, {0, 0, 0}, 0.5F}, false},
        {{1, {0, 0, 0}, 1200.0F}, false},
        {{1, {0, 0, 0}, nan}, false},
        {{1, {2e6F, 0, 0}, 5.0F}, false},
        {{1, {0, 0, std::numeric_limits<float>::infinity()}, 5.0F}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(directionalShadowFocusValid(&c.focus), c.valid)
            << c.focus.radius << " " << c.focus.centre[0];
    }
    // A null focus means the same as an absent one, both for validity and for equality.
    EXPECT_TRUE(directionalShadowFocusValid(nullptr));
    const DirectionalShadowFocus absent{};
    const DirectionalShadowFocus a{1, {1, 2, 3}, 4};
    const DirectionalShadowFocus b{1, {1, 2, 3}, 4};
    const DirectionalShadowFocus moved{1, {1, 2, 3.5F}, 4};
    const DirectionalShadowFocus not_a_number{1, {1, 2, 3}, nan};
    EXPECT_TRUE(directionalShadowFocusEqual(&absent, nullptr));
    EXPECT_TRUE(directionalShadowFocusEqual(&a, &b));
    EXPECT_FALSE(directionalShadowFocusEqual(&a, &moved));
    EXPECT_FALSE(directionalShadowFocusEqual(&a, &absent));
    // Equality goes by value, so a focus holding NaN differs even from itself; a byte comparison
    // would call the two equal.
    EXPECT_FALSE(directionalShadowFocusEqual(&not_a_number, &not_a_number));

    float bias[2] = {};
    // Without a context the receiver still gets the arena biases, so its shader constants are
    // defined, while the matrix copy reports failure because there is no view to copy.
    shadowPassReceiverBias(nullptr, bias);
    EXPECT_EQ(bias[0], 0.0008F);
    EXPECT_EQ(bias[1], 0.0022F);
    float matrix[16] = {};
    EXPECT_FALSE(shadowPassCopyLightViewProjection(nullptr, matrix));
}

// Sixty is included and 60.0001 is not. Zero, negative, infinite and NaN rates count as unknown,
// and without pacing the rate is not considered at all.
TEST(ShadowSchedule, RefreshEveryFrameOnlyUnderPacingOfSixtyHertzOrLess) {
    const struct {
        bool pacing;
        double hz;
        bool expected;
    } cases[] = {{false, 30.0, false}, {true, 0.0, false},  {true, 60.0001, false},
                 {true, kInf, false},  {true, kNaN, false}, {true, -30.0, false},
                 {true, 30.0, true},   {true, 60.0, true},  {true, 120.0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(shadowPassShouldRefreshEveryFrame(c.pacing, c.hz), c.expected)
            << c.pacing << " " << c.hz;
}

// The checks have an order. A pending refresh blocks everything, even a forced one; after that a
// forced refresh, an empty map or an unusable time is due at once, and only then does the schedule
// decide.
TEST(ShadowSchedule, RefreshDueTable) {
    const struct {
        bool content;
        bool pending;
        bool forced;
        double now;
        double next;
        bool due;
        const char* name;
    } cases[] = {
        {true, true, true, 5.0, 1.0, false, "pending blocks even a forced refresh"},
        {false, true, false, 5.0, 1.0, false, "pending blocks an empty map too"},
        {true, false, true, 5.0, 5.01, true, "forced"},
        {false, false, false, 5.0, 5.01, true, "no content"},
        {true, false, false, kNaN, 5.01, true, "now not finite"},
        {true, false, false, 5.0, kNaN, true, "next not finite"},
        {true, false, false, 5.0, 0.0, true, "next of zero"},
        {true, false, false, 5.0, -1.0, true, "negative next"},
        {true, false, false, 5.0, 5.0, true, "reached"},
        {true, false, false, 5.0, 5.01, false, "ahead within a frame"},
        {true, false, false, 5.0, 5.0 + 1.0 / 30.0, false, "ahead by exactly 1/30"},
        {true, false, false, 5.0 - 1.0 / 20.0, 5.01, true, "clock went 1/20 s backwards"},
    };
    // The last case has now = 4.95 and next = 5.01, a gap of 0.06. That is more than 1/30, so the
    // clock must have gone back and waiting would freeze the shadows. A gap of 0.01 simply waits.
    for (const auto& c : cases)
        EXPECT_EQ(shadowPassRefreshDue(c.content, c.pending, c.forced, c.now, c.next), c.due)
            << c.name;
}

TEST(ShadowSchedule, NextRefreshTimeTable) {
    const double step = 1.0 / 60.0;
    // A time that is not finite gives NaN as the next slot, which the due check treats as reached,
    // so the schedule recovers at the following refresh.
    EXPECT_TRUE(std::isnan(shadowPassNextRefreshTime(kNaN, 1.0)));
    EXPECT_TRUE(std::isnan(shadowPassNextRefreshTime(kInf, 1.0)));
    // With no usable earlier slot, zero or NaN, the schedule starts afresh one step after now.
    EXPECT_DOUBLE_EQ(shadowPassNextRefreshTime(2.0, 0.0), 2.0 + step);
    EXPECT_DOUBLE_EQ(shadowPassNextRefreshTime(2.0, kNaN), 2.0 + step);
    EXPECT_DOUBLE_EQ(shadowPassNextRefreshTime(2.0, 2.01), 2.01);        // still ahead
    EXPECT_DOUBLE_EQ(shadowPassNextRefreshTime(2.0, 2.05), 2.0 + step);  // clock went backwards
    // Behind: whole steps to the first one after now.
    const double next = shadowPassNextRefreshTime(2.04, 2.0);
    // 2.04 is 2.4 steps of 1/60 past 2.0, so the third step, 2.05, is chosen. Keeping to whole
    // steps from the old slot stops small delays from adding up.
    EXPECT_DOUBLE_EQ(next, 2.0 + 3.0 * step);
    EXPECT_GT(next, 2.04);
    // A slot that falls exactly on now counts as used, so the result moves on by a full step and
    // stays later than now.
    EXPECT_DOUBLE_EQ(shadowPassNextRefreshTime(2.0, 2.0), 2.0 + step);
    EXPECT_DOUBLE_EQ(shadowPassNextRefreshTime(0.0, 0.5), 0.0 + step);
}

// A refresh cycle as the host drives it: update the view, then record (which clears the pending
// flag and marks the map drawn).
std::vector<int> refreshed_frames(double hz, int frames) {
    // Each call has its own empty context, so its first frame refreshes whatever the schedule
    // says. The resolution is set by hand because no device creates the map here.
    ShadowPassContext context{};
    context.resolution = 2048;
    CameraHolder holder;
    holder.look_at(0, 0, 0);
    // True at 60 Hz and false at 120 Hz, so the two runs cover the path that refreshes each frame
    // and the one that follows the 1/60 second schedule.
    const bool every = shadowPassShouldRefreshEveryFrame(true, hz);
    std::vector<int> refreshed;
    for (int i = 0; i < frames; ++i) {
        // Frames after the first arrive a microsecond after their slot, as a paced loop wakes.
        const double now = 10.0 + i / hz + (i == 0 ? 0.0 : 1e-6);
        // At 120 Hz the refresh at 10.0 sets the next slot to about 10.01667. Frame 1 at 10.00833
        // waits and frame 2 reaches it; the extra microsecond keeps rounding from putting frame 2
        // just short of the slot.
        if (updateShadowPassView(&context, holder.camera, kShadowDefaultDirection, nullptr, every,
                                 now)) {
            refreshed.push_back(i);
            // Both flags matter to the next frame: left pending, the context would refuse further
            // refreshes, and without content it would refresh on each frame regardless of the
            // time.
            context.refreshPending = 0;
            context.hasContent = 1;
        }
    }
    return refreshed;
}

TEST(ShadowSchedule, OneHundredTwentyHertzRefreshesEverySecondFrameAndSixtyEveryFrame) {
    testing::internal::CaptureStdout();
    const std::vector<int> fast = refreshed_frames(120.0, 24);
    const std::vector<int> paced = refreshed_frames(60.0, 12);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(fast.size(), 12U);
    // The twelve refreshes out of 24 frames must fall on frames 0, 2, 4 and so on to 22, not
    // merely add up to the right number.
    for (std::size_t i = 0; i < fast.size(); ++i)
        EXPECT_EQ(fast[i], static_cast<int>(2 * i));
    ASSERT_EQ(paced.size(), 12U);
    // The line comes once per context: the first refresh of an empty map.
    const std::string line =
        "[shadow-volume] mode=arena radiusMetres=1100.000000 resolution=2048 "
        "minimumBias=0.000800000 slopeBias=0.002200000\n";
    EXPECT_EQ(out, line + line);
}

// A refused focus must leave the context exactly as it was, so the map drawn before stays usable
// with its own matrix and biases.
TEST(ShadowSchedule, RefusedFocusKeepsThePreviousViewAndAFocusChangeForcesARefresh) {
    ShadowPassContext context{};
    context.resolution = 2048;
    CameraHolder holder;
    holder.look_at(0, 0, 0);
    testing::internal::CaptureStdout();
    const DirectionalShadowFocus first{1, {0, 0, 0}, 10.0F};
    ASSERT_TRUE(
        updateShadowPassView(&context, holder.camera, kShadowDefaultDirection, &first, false, 1.0));
    // Stands in for recording the pass. Without it the pending flag would block the later updates,
    // and their results would say nothing about the focus.
    context.refreshPending = 0;
    context.hasContent = 1;
    const ShadowPassContext kept = context;
    for (const DirectionalShadowFocus& bad :
         {DirectionalShadowFocus{1, {0, 0, 0}, 0.5F}, DirectionalShadowFocus{1, {0, 0, 0}, 1200.0F},
          DirectionalShadowFocus{1, {2e6F, 0, 0}, 10.0F}}) {
        // At 5.0 the schedule set at 1.0 has long run out, so the refusal can only come from the
        // focus. The byte comparison also covers the schedule and the pending flag.
        EXPECT_FALSE(updateShadowPassView(&context, holder.camera, kShadowDefaultDirection, &bad,
                                          false, 5.0));
        EXPECT_EQ(std::memcmp(&context, &kept, sizeof context), 0);
    }
    // The same focus within the schedule waits; a new one refreshes at once and prints.
    EXPECT_FALSE(updateShadowPassView(&context, holder.camera, kShadowDefaultDirection, &first,
                                      false, 1.001));
    // Only the radius differs from the first focus, and 1.002 is still inside the 1/60 second
    // slot, so the change of focus alone must bring the refresh.
    const DirectionalShadowFocus second{1, {0, 0, 0}, 1100.0F};
    EXPECT_TRUE(updateShadowPassView(&context, holder.camera, kShadowDefaultDirection, &second,
                                     false, 1.002));
    float bias[2];
    shadowPassReceiverBias(&context, bias);
    // The radius went from 10 to 1100 and the bias stayed the same. A radius of 1100 given through
    // a focus still counts as asset mode, unlike the arena with the same radius.
    EXPECT_NEAR(bias[0], 770.0 / (3199.0 * 2048.0), 1e-9);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "[shadow-volume] mode=asset radiusMetres=10.000000 resolution=2048 "
              "minimumBias=0.000117529 slopeBias=0.000419748\n"
              "[shadow-volume] mode=asset radiusMetres=1100.000000 resolution=2048 "
              "minimumBias=0.000117529 slopeBias=0.000419748\n");
    // A null context or camera is refused before the schedule is consulted, so asking for a
    // refresh on each frame does not help.
    EXPECT_FALSE(
        updateShadowPassView(nullptr, holder.camera, kShadowDefaultDirection, nullptr, true, 1.0));
    EXPECT_FALSE(
        updateShadowPassView(&context, nullptr, kShadowDefaultDirection, nullptr, true, 1.0));
}

// Visible casters lead to a draw. With none the map is cleared, unless it has content and its last
// pass drew nothing, because then it is already empty. A disabled pass does nothing, even with
// casters waiting.
TEST(ShadowWork, ClassifyTable) {
    const struct {
        bool enabled;
        bool content;
        bool drew_nothing;
        std::uint64_t visible;
        std::uint32_t work;
    } cases[] = {
        {false, true, false, 5, kShadowWorkNothing},  {true, false, false, 1, kShadowWorkDraw},
        {true, true, true, 1, kShadowWorkDraw},       {true, false, false, 0, kShadowWorkClearOnly},
        {true, false, true, 0, kShadowWorkClearOnly}, {true, true, false, 0, kShadowWorkClearOnly},
        {true, true, true, 0, kShadowWorkNothing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shadowPassClassifyWork(c.enabled, c.content, c.drew_nothing, c.visible), c.work)
            << c.enabled << c.content << c.drew_nothing << c.visible;
}

// ---- The plan and the renderer's sync.

VkBuffer fake_buffer(std::uintptr_t value) {
    // The value is only stored and compared, since no Vulkan call is made with it. The cast works
    // where the Vulkan headers define VkBuffer as a pointer, as they do on 64-bit platforms.
    return reinterpret_cast<VkBuffer>(value);
}

// Deques, because appending to one leaves existing elements where they are. The records point at
// views and buffers, and tests keep the returned pointers while making more resources.
struct Resources {
    std::deque<ModelPromotionRenderView> views;
    std::deque<BufferAllocation> buffers;
    std::deque<RenderResources> records;
    // Fills in what a resource needs in order to cast: an index count above zero, both buffers and
    // a first material set. Tests take one of these away to see it refused.
    RenderResources* make(const char* key, std::uint64_t indices = 36) {
        ModelPromotionRenderView& view = views.emplace_back();
        view.indexCount = indices;
        view.vertexCount = 24;
        RenderResources& r = records.emplace_back();
        r.key = key;
        r.renderView = &view;
        r.vertexBuffer = &buffers.emplace_back(BufferAllocation{fake_buffer(0x10), nullptr});
        r.indexBuffer = &buffers.emplace_back(BufferAllocation{fake_buffer(0x20), nullptr});
        r.materialSets[0].descriptorSet = reinterpret_cast<VkDescriptorSet>(0x30);
        r.materialSetCount = 1;
        return &r;
    }
};

// An opaque, unmirrored entity with just the full resource and no valid level-of-detail state. The
// translation sits in elements 12 to 14 of the column-major matrix.
RenderEntity caster(RenderResources* full, float x, float y, float z) {
    RenderEntity e{};
    e.alpha = 1.0F;
    e.renderComponentMask = ~std::uint64_t{0};
    e.renderResourcesFull = full;
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    std::memcpy(e.modelMatrix, m, sizeof(m));
    return e;
}

// Each test gets its own plan, so state that lasts for a plan's life, such as the capacity
// message, does not carry over between tests.
struct ShadowPlanFixture : ::testing::Test {
    Resources resources;
    ShadowSubmissionPlan* plan = shadowSubmissionPlanCreate(true);
    RenderClipVolume volume{};
    std::vector<RenderEntity*> pointers;
    void TearDown() override { shadowSubmissionPlanDestroy(plan); }
    // Hands over pointers in the order of the vector, which the group order depends on. They are
    // kept in a member so tests can pass the same array again; the vector must not be resized in
    // between. Frame 7 is the generation that a committed tier has to match.
    bool prepare(std::vector<RenderEntity>& entities, std::uint64_t frame = 7) {
        pointers.clear();
        for (RenderEntity& e : entities)
            pointers.push_back(&e);
        return shadowSubmissionPlanPrepare(plan, pointers.data(), pointers.size(), &volume, frame);
    }
    // Copies the groups out, so the result stays readable after the plan is prepared again.
    std::vector<ShadowSubmissionGroup> groups() const {
        const ShadowSubmissionGroup* g = shadowSubmissionPlanGroups(plan);
        return {g, g + shadowSubmissionPlanGroupCount(plan)};
    }
};

// The alpha limit lies between 0.05, which casts nothing, and 0.06, which does. NaN casts nothing
// either. Of the kinds tried only 3 is left out, even at full alpha.
TEST_F(ShadowPlanFixture, TransparentAndEffectEntitiesCastNothing) {
    RenderResources* cube = resources.make("cube");
    const struct {
        float alpha;
        float kind;
        std::uint64_t instances;
    } cases[] = {{0.05F, 0.0F, 0}, {0.06F, 0.0F, 1},
                 {1.0F, 3.0F, 0},  {1.0F, 2.0F, 1},
                 {1.0F, 4.0F, 1},  {std::numeric_limits<float>::quiet_NaN(), 0.0F, 0},
                 {0.0F, 0.0F, 0}};
    for (const auto& c : cases) {
        std::vector<RenderEntity> entities = {caster(cube, 0, 0, 0)};
        entities[0].alpha = c.alpha;
        entities[0].surfaceTreatment[7] = c.kind;
        ASSERT_TRUE(prepare(entities));
        EXPECT_EQ(shadowSubmissionPlanInstanceCount(plan), c.instances)
            << c.alpha << " kind " << c.kind;
    }
}

// A reduced or coarse resource is used only when its tier was committed for the frame being
// prepared. An older commit falls back to full, so the shadow does not follow a choice the main
// view has dropped.
TEST_F(ShadowPlanFixture, CommittedTierOfThisFrameChoosesTheResource) {
    RenderResources* full = resources.make("full");
    RenderResources* reduced = resources.make("reduced");
    RenderResources* coarse = resources.make("coarse");
    const struct {
        std::uint32_t lod_class;
        std::uint64_t generation;
        std::uint32_t tier;
        RenderResources* expected;  // null: casts nothing
        const char* name;
    } cases[] = {
        {0, 7, 2, coarse, "coarse committed this frame"},
        {0, 6, 2, full, "a stale commit casts full"},
        {0, 7, 1, reduced, "reduced committed this frame"},
        {kRenderLodClassMapSurface, 7, 2, full, "map surfaces always cast full"},
        {kRenderLodClassMapDetail, 7, 2, nullptr, "map detail at coarse is culled"},
        {kRenderLodClassMapDetail, 6, 2, full, "stale map detail casts full"},
    };
    for (const auto& c : cases) {
        std::vector<RenderEntity> entities = {caster(full, 0, 0, 0)};
        RenderEntity& e = entities[0];
        e.renderResourcesReduced = reduced;
        e.renderResourcesCoarse = coarse;
        e.lodClass = c.lod_class;
        e.lodStateValid = 1;
        e.lodGeneration = c.generation;
        e.lastLodTier = c.tier;
        ASSERT_TRUE(prepare(entities, 7)) << c.name;
        // Culled map detail leaves no group at all, while the preparation itself still succeeds.
        if (c.expected == nullptr) {
            EXPECT_EQ(shadowSubmissionPlanGroupCount(plan), 0U) << c.name;
            continue;
        }
        ASSERT_EQ(groups().size(), 1U) << c.name;
        EXPECT_EQ(groups()[0].resource, c.expected) << c.name;
        float tier = -1.0F;
        // Byte 116 of the record holds the tier as a float. A stale commit writes 0; a map surface
        // casts its full resource and yet carries the committed tier, 2 here.
        std::memcpy(&tier, shadowSubmissionPlanInstances(plan) + 116, 4);
        EXPECT_EQ(tier, c.generation == 7 ? static_cast<float>(c.tier) : 0.0F) << c.name;
    }
}

// Unmirrored groups come first, in the order their draws appear, and mirrored ones last. The input
// a mirrored, b, a, b dithered therefore becomes b, a, b dithered, a mirrored.
TEST_F(ShadowPlanFixture, MirroredGroupsFollowTheOthersAndSameDrawsShareAGroup) {
    RenderResources* a = resources.make("a");
    RenderResources* b = resources.make("b");
    std::vector<RenderEntity> entities = {caster(a, 0, 0, 0), caster(b, 1, 0, 0),
                                          caster(a, 2, 0, 0), caster(b, 3, 0, 0)};
    // A negative x scale makes the determinant negative and turns the triangle winding around, so
    // this entity needs the other pipeline and cannot share a group with the plain a.
    entities[0].modelMatrix[0] = -1.0F;  // mirrored a, listed first
    entities[3].lodDither = 0.5F;        // b with the fragment stage
    ASSERT_TRUE(prepare(entities));
    const auto g = groups();
    ASSERT_EQ(g.size(), 4U);
    EXPECT_EQ(g[0].resource, b);
    EXPECT_EQ(g[0].mirrored, 0);
    EXPECT_EQ(g[0].discardVariant, 0);
    EXPECT_EQ(g[1].resource, a);
    EXPECT_EQ(g[1].mirrored, 0);
    EXPECT_EQ(g[2].resource, b);
    EXPECT_EQ(g[2].discardVariant, 1);
    EXPECT_EQ(g[3].resource, a);
    EXPECT_EQ(g[3].mirrored, 1);
    for (std::uint32_t i = 0; i < 4; ++i) {
        // Groups take consecutive slots, so each one starts where the previous one ended; a gap
        // would draw another group's records.
        EXPECT_EQ(g[i].firstInstance, i);
        EXPECT_EQ(g[i].instanceCount, 1U);
        EXPECT_EQ(g[i].indexCount, 36U);
    }
    // Records follow the groups: translation x of slots 0 to 3.
    const float expected_x[4] = {1.0F, 2.0F, 3.0F, 0.0F};
    for (std::uint32_t i = 0; i < 4; ++i) {
        float x = -1.0F;
        // Records are 144 bytes apart, and the translation's x is float 12 of the matrix, byte 48.
        std::memcpy(&x, shadowSubmissionPlanInstances(plan) + i * 144 + 48, 4);
        EXPECT_EQ(x, expected_x[i]) << i;
    }
    // Same resource, winding and variant, so both entities fit into one instanced draw, even
    // though their positions differ.
    std::vector<RenderEntity> pair = {caster(a, 0, 0, 0), caster(a, 5, 0, 0)};
    ASSERT_TRUE(prepare(pair));
    ASSERT_EQ(groups().size(), 1U);
    EXPECT_EQ(groups()[0].instanceCount, 2U);
    const ShadowVisibilityStats* stats = shadowSubmissionPlanVisibilityStats(plan);
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->rangesConsidered, 2U);
    EXPECT_EQ(stats->rangesAccepted, 2U);
    EXPECT_EQ(stats->rangesCulled, 0U);
    EXPECT_EQ(stats->conservative, 2U);  // the entity test is conservative until culling lands
}

// Pins the layout of the 144-byte record, 36 floats, that the renderer copies to the instance
// stream unchanged. Moving a field means changing the shaders' instance inputs as well.
TEST_F(ShadowPlanFixture, InstanceRecordBytes) {
    RenderResources* full = resources.make("full");
    full->morphLinkCount = 3;
    std::vector<RenderEntity> entities = {caster(full, 4, 5, 6)};
    RenderEntity& e = entities[0];
    for (int i = 0; i < 8; ++i)
        e.surfaceTreatment[i] = 10.0F + static_cast<float>(i);
    // Replaces the 17 from the loop, since this element is the kind. Kind 1 still casts, and it
    // reaches the record as the last of the four treatment values.
    e.surfaceTreatment[7] = 1.0F;  // the kind
    const float material[4] = {20, 21, 22, 23};
    std::memcpy(e.proceduralMaterial, material, sizeof material);
    e.proceduralTerrain[0] = 30;
    e.proceduralTerrain[1] = 31;
    e.proceduralTerrain[2] = 32;
    e.proceduralTerrainMode = 0x40400000;  // the bits of 3.0f
    e.lodDither = 0.25F;
    e.morphTarget = 2;
    e.morphWeight = 0.5F;
    e.lodStateValid = 1;
    e.lodGeneration = 7;
    e.lastLodTier = 0;
    e.alpha = 0.9F;
    ASSERT_TRUE(prepare(entities));
    ASSERT_EQ(shadowSubmissionPlanInstanceCount(plan), 1U);
    // Starts at zero, so bytes the plan leaves unused, such as the last eight, are checked too.
    std::vector<float> expected(36, 0.0F);
    const float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
    std::copy(transform, transform + 16, expected.begin());
    expected[16] = 14;  // bytes 64..79: surface treatment 4..7
    expected[17] = 15;
    expected[18] = 16;
    expected[19] = 1;
    expected[20] = 20;  // 80: procedural material
    expected[21] = 21;
    expected[22] = 22;
    expected[23] = 23;
    expected[24] = 30;  // 96: terrain, then the mode's bits
    expected[25] = 31;
    expected[26] = 32;
    expected[27] = 3.0F;
    expected[28] = 0;  // 112: no reveal pair
    expected[29] = 0;  // 116: full tier committed this frame
    expected[30] = 0;  // 120: no reveal block
    expected[31] = 0.25F;
    expected[32] = 2;  // 128: morph target and weight
    expected[33] = 0.5F;
    EXPECT_EQ(std::memcmp(shadowSubmissionPlanInstances(plan), expected.data(), 144), 0);

    // With the reveal block, bytes 80, 112 and 120 carry it.
    e.surfaceReveal.present = 1;
    const float reveal[4] = {0, 1, 0, 0.5F};
    std::memcpy(e.surfaceReveal.vector, reveal, sizeof reveal);
    e.surfaceReveal.pair[0] = 0.75F;
    e.surfaceReveal.pair[1] = 9.0F;
    // The reference e points into the vector, so the second preparation sees the changed entity
    // without building it again.
    ASSERT_TRUE(prepare(entities));
    // The reveal vector takes the place of the procedural material at byte 80. Of the pair only
    // the first value is stored; the 9 must not appear, and byte 116 keeps the tier.
    std::copy(reveal, reveal + 4, expected.begin() + 20);
    expected[28] = 0.75F;
    expected[30] = 1.0F;
    EXPECT_EQ(std::memcmp(shadowSubmissionPlanInstances(plan), expected.data(), 144), 0);
    EXPECT_EQ(groups()[0].discardVariant, 1);
}

// Three casters that cannot be drawn are skipped without failing the preparation: a matrix
// flattened by a zero x scale, a resource without indices and a missing resource.
TEST_F(ShadowPlanFixture, UnrenderableItemsAndBadArgumentsCastNothing) {
    RenderResources* cube = resources.make("cube");
    RenderResources* empty = resources.make("empty", 0);
    std::vector<RenderEntity> entities = {caster(cube, 0, 0, 0), caster(empty, 0, 0, 0),
                                          caster(nullptr, 0, 0, 0)};
    entities[0].modelMatrix[0] = 0.0F;  // degenerate
    ASSERT_TRUE(prepare(entities));
    EXPECT_EQ(shadowSubmissionPlanInstanceCount(plan), 0U);
    // Bad arguments, unlike items that cannot be drawn, fail the call and also discard the earlier
    // result, so a caller cannot go on drawing an old plan.
    EXPECT_FALSE(shadowSubmissionPlanPrepare(plan, pointers.data(), 1, nullptr, 7));
    EXPECT_FALSE(shadowSubmissionPlanPrepare(plan, nullptr, 1, &volume, 7));
    EXPECT_EQ(shadowSubmissionPlanInstances(plan), nullptr);  // nothing until prepared again
    EXPECT_EQ(shadowSubmissionPlanVisibilityStats(plan), nullptr);
    // A null list is accepted when the count is 0, so an empty scene is valid input.
    EXPECT_TRUE(shadowSubmissionPlanPrepare(plan, nullptr, 0, &volume, 7));
}

TEST_F(ShadowPlanFixture, CapacityLinePrintsOnceInThePlansLife) {
    RenderResources* cube = resources.make("cube");
    // One entity more than fits. The preparation then fails as a whole and does not draw a part of
    // the casters.
    std::vector<RenderEntity> entities(kShadowInstanceCapacity + 1, caster(cube, 0, 0, 0));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(prepare(entities));
    EXPECT_FALSE(prepare(entities));
    // Exactly 8192 instances fit, and the same plan recovers without being created again.
    entities.pop_back();
    EXPECT_TRUE(prepare(entities));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Shadow instance capacity exceeded: candidates=8193 maxInstances=8192 "
              "maxGroups=8192\n");
    EXPECT_EQ(shadowSubmissionPlanInstanceCount(plan), kShadowInstanceCapacity);
}

// The plan's draw data synced into the renderer, with a heap block standing in for the mapped
// stream.
struct RendererFixture : ShadowPlanFixture {
    // The filler 0xAB makes untouched bytes visible: a test can tell whether a sync wrote nothing
    // or wrote past its records.
    std::vector<std::uint8_t> stream = std::vector<std::uint8_t>(kShadowInstanceStreamBytes, 0xAB);
    ShadowInstanceRenderer renderer{};
    // Sets only the two depth pipelines. The fragment ones stay null, so a draw that needs the
    // fragment stage has nothing to bind.
    void SetUp() override {
        renderer.mapped = stream.data();
        renderer.pipelines[kShadowDepthCounterClockwise] = reinterpret_cast<VkPipeline>(0x1);
        renderer.pipelines[kShadowDepthClockwise] = reinterpret_cast<VkPipeline>(0x2);
    }
    // Prepares with frame 7 and then syncs, which is skipped if the preparation fails. A false
    // result can come from either step, so tests that look for a sync failure use entities the
    // plan accepts.
    bool sync(std::vector<RenderEntity>& entities, ShadowVisibilityStats* stats) {
        pointers.clear();
        for (RenderEntity& e : entities)
            pointers.push_back(&e);
        return shadowSubmissionPlanPrepare(plan, pointers.data(), pointers.size(), &volume, 7) &&
               syncShadowInstanceRenderer(&renderer, shadow_submission_plan_draw_data(plan), stats);
    }
};

// The sync checks that each group can be drawn before it copies anything, so a refusal leaves the
// stream with the bytes it had.
TEST_F(RendererFixture, DitheredCasterWithoutTheFragmentPipelinesFailsAndLeavesTheStream) {
    RenderResources* cube = resources.make("cube");
    std::vector<RenderEntity> entities = {caster(cube, 1, 2, 3), caster(cube, 4, 5, 6)};
    ShadowVisibilityStats stats{};
    ASSERT_TRUE(sync(entities, &stats));
    EXPECT_EQ(stats.rangesAccepted, 2U);
    EXPECT_EQ(std::memcmp(stream.data(), shadowSubmissionPlanInstances(plan), 2 * 144), 0);
    EXPECT_EQ(stream[2 * 144], 0xAB);  // nothing beyond the records

    std::fill(stream.begin(), stream.end(), 0xAB);
    // The sign does not matter: any dither other than zero needs the fragment stage, so -1.5 puts
    // the second entity in a discard group.
    entities[1].lodDither = -1.5F;
    EXPECT_FALSE(sync(entities, &stats));
    EXPECT_EQ(stream[0], 0xAB);
    // The counter-clockwise pipeline is enough, as neither caster is mirrored; the clockwise
    // fragment pipeline can stay null.
    renderer.pipelines[kShadowFragmentCounterClockwise] = reinterpret_cast<VkPipeline>(0x3);
    EXPECT_TRUE(sync(entities, &stats));

    // A resource without its first material set cannot be bound as set 0.
    cube->materialSets[0].descriptorSet = VK_NULL_HANDLE;
    EXPECT_FALSE(sync(entities, &stats));
    cube->materialSets[0].descriptorSet = reinterpret_cast<VkDescriptorSet>(0x30);
    // The handle is valid again here, so this failure comes from the count alone: both the set and
    // the count have to be present.
    cube->materialSetCount = 0;
    EXPECT_FALSE(sync(entities, &stats));
}

}  // namespace
}  // namespace shadow_pass_test
}  // namespace drav_native
