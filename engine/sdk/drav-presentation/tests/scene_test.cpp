/*
 * Checks the plain value types a scene is built from: ids, asset paths, rotations, cameras,
 * lights, shadow bounds, panels, materials and mesh instances. Several tests are tables in which a
 * row sets up or changes one value and states whether the result must be accepted, so a new rule
 * is best added as a new row. The rotation tests instead redo the maths beside the library,
 * comparing within a tolerance or, where rounding is fixed, bit by bit. Random inputs come from
 * fixed seeds, so a failing index can be reproduced.
 */
#include "drav_presentation/scene.h"

#include "drav_core/bits.h"
#include "drav_test/split_mix.h"
#include "test_values.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

namespace drav_presentation {
namespace scene_test {

namespace {

using testing::loc;
using testing::pid;
using testing::valid_camera;
using testing::valid_mesh;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(PresentationIdTest, ZeroIsRefusedWithItsText) {
    EXPECT_FALSE(PresentationId::try_new(0).has_value());
    EXPECT_EQ(message(PresentationId::try_new(0).error()), "PresentationIdError");
    EXPECT_EQ(pid(7).get(), 7u);
    // Ids are ordered by their number.
    EXPECT_LT(pid(3), pid(4));
}

TEST(AssetLocatorTest, RulesTable) {
    // Errors are compared whole, with the value beside the kind: a capacity error carries the
    // limit of 240, an invalid one carries 0.
    const AssetLocatorError invalid{AssetLocatorErrorKind::Invalid, {0}};
    const AssetLocatorError capacity{AssetLocatorErrorKind::Capacity, {240}};
    // The loop adds ten characters at a time and stops at 250; the cut to 241 leaves a path one
    // over the limit.
    std::string long_valid;
    while (long_valid.size() < 241)
        long_valid += "abcdefghi/";
    long_valid.resize(241);
    // A cut just behind a slash would leave a trailing slash, and the row would then be refused as
    // invalid and no longer test the length.
    if (long_valid.back() == '/') long_valid.back() = 'x';
    // 150 + 4 + 146 = 300 characters, so this path is both too long and holds a ".." segment. The
    // table expects Invalid, which fixes that a broken path is reported ahead of an overlong one.
    std::string long_bad = std::string(150, 'a') + "/../" + std::string(146, 'b');
    ASSERT_EQ(long_bad.size(), 300u);
    struct Row {
        std::string text;
        std::optional<AssetLocatorError> error;
    };
    // The word "assets" is refused as a whole first segment, not as a prefix: "assetsx/a" passes
    // while "assets" and "assets/plane.glb" do not. The rows with control characters give their
    // length explicitly; without it the string holding a NUL would end after "a" and turn into a
    // valid path.
    const Row rows[] = {
        {"models/plane.glb", std::nullopt},
        {"assetsx/a", std::nullopt},
        {"a", std::nullopt},
        {std::string(240, 'a'), std::nullopt},
        {"", invalid},
        {"/models/plane.glb", invalid},
        {"models/plane.glb/", invalid},
        {"models//plane.glb", invalid},
        {"models/./plane.glb", invalid},
        {"models/../plane.glb", invalid},
        {".", invalid},
        {"models\\plane.glb", invalid},
        {"assets", invalid},
        {"assets/plane.glb", invalid},
        {std::string("models/a\x1f", 9), invalid},
        {std::string("models/a\x7f", 9), invalid},
        {std::string("a\0b", 3), invalid},
        {long_valid, capacity},
        {long_bad, invalid},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto result = AssetLocator::try_new(row.text);
        if (row.error) {
            // ASSERT leaves the test here, so error() is not read from a result that holds a
            // value.
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *row.error);
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->as_str(), row.text);
        }
    }
}

// Expects a unit quaternion, since nothing is divided by its squared length. A quarter turn about
// Y has w = y = 0.7071, and takes (0, 0, 1) to x = 2 * (w * y) = 1 and z = 1 - 2 * y * y = 0, so
// +Z goes to +X.
Vec3 rotate(Quaternion q, Vec3 v) {
    // q v q* through the rotation matrix, in double.
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    const double vx = v.x, vy = v.y, vz = v.z;
    return {static_cast<float>((1 - 2 * (y * y + z * z)) * vx + 2 * (x * y - w * z) * vy +
                               2 * (x * z + w * y) * vz),
            static_cast<float>(2 * (x * y + w * z) * vx + (1 - 2 * (x * x + z * z)) * vy +
                               2 * (y * z - w * x) * vz),
            static_cast<float>(2 * (x * z - w * y) * vx + 2 * (y * z + w * x) * vy +
                               (1 - 2 * (x * x + y * y)) * vz)};
}

// Widening before the multiplication makes each product of two floats exact; only the additions
// round.
double dot(Vec3 a, Vec3 b) {
    return double{a.x} * b.x + double{a.y} * b.y + double{a.z} * b.z;
}

// Right-handed: (1, 0, 0) x (0, 1, 0) gives (0, 0, 1). It works in float, so for nearly parallel
// inputs the subtractions cancel and the direction of the result becomes unreliable.
Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Keeps the top 53 bits, as many as a double holds exactly, scales them to [0, 1) and stretches
// that to [-1, 1). Top bits equal to 2^52 give 0.5 and then 0. The last cast to float can round
// the largest values up to 1.
float unit_component(drav_test::SplitMix64& rng) {
    return static_cast<float>(static_cast<double>(rng.next() >> 11) * 0x1.0p-53 * 2.0 - 1.0);
}

TEST(QuaternionTest, FromForwardUpTakesZToForwardAndYIntoThePlane) {
    drav_test::SplitMix64 rng{0x5eed};
    int checked = 0;
    for (int i = 0; i < 10000; ++i) {
        // Braces evaluate their elements from left to right, so x, y and z take the random numbers
        // in a fixed order. Call parentheses would leave that order to the compiler.
        const Vec3 forward{unit_component(rng), unit_component(rng), unit_component(rng)};
        const Vec3 up{unit_component(rng), unit_component(rng), unit_component(rng)};
        const double flen = std::sqrt(dot(forward, forward));
        // A very short forward is skipped; it is neither counted nor used as a divisor.
        if (flen < 1e-3) continue;
        const auto q = Quaternion::from_forward_up(forward, up);
        ASSERT_TRUE(q.has_value()) << i;
        const Vec3 z = rotate(*q, {0, 0, 1});
        // The inputs are not normalised, so the rotated +Z is compared with forward divided by its
        // own length.
        EXPECT_NEAR(z.x, forward.x / flen, 1e-5) << i;
        EXPECT_NEAR(z.y, forward.y / flen, 1e-5) << i;
        EXPECT_NEAR(z.z, forward.z / flen, 1e-5) << i;
        // +Y lands in the forward-up plane, on the side of up.
        const Vec3 y = rotate(*q, {0, 1, 0});
        // The normal of the forward-up plane is perpendicular to +Y exactly when +Y lies in that
        // plane. Dividing by its length makes the tolerance independent of how long forward and up
        // are.
        const Vec3 normal = cross(forward, up);
        const double nlen = std::sqrt(dot(normal, normal));
        // When up is almost parallel to forward the plane is poorly defined, so only the +Z checks
        // above apply to such a sample.
        if (nlen > 1e-2) {
            EXPECT_NEAR(dot(y, normal) / nlen, 0.0, 1e-5) << i;
            // The plane test alone would also accept +Y pointing away from up; the sign of this
            // product rules that out, with a little room for rounding.
            EXPECT_GE(dot(y, up), -1e-6) << i;
        }
        ++checked;
    }
    // Without this the test would still pass if the length check skipped nearly every sample.
    EXPECT_GT(checked, 9000);
}

TEST(QuaternionTest, FallbacksForParallelUpAndVerticalForward) {
    // Up parallel to forward: world up is used, so +Y stays up for a horizontal forward.
    const auto a = Quaternion::from_forward_up({1, 0, 0}, {2, 0, 0});
    ASSERT_TRUE(a.has_value());
    const Vec3 ya = rotate(*a, {0, 1, 0});
    // With forward along +X and world up in place of the parallel one, +Y is already perpendicular
    // to forward and must stay where it is.
    EXPECT_NEAR(ya.y, 1.0f, 1e-6);
    // Forward along +Y with a parallel up: right = (1, 0, 0) x f.
    for (const float sign : {1.0f, -1.0f}) {
        // World up is parallel to this forward as well, so the first fallback cannot help and the
        // second one is needed. The negative sign covers an up that points exactly opposite to
        // forward.
        const auto q = Quaternion::from_forward_up({0, sign, 0}, {0, 1, 0});
        ASSERT_TRUE(q.has_value());
        const Vec3 z = rotate(*q, {0, 0, 1});
        EXPECT_NEAR(z.y, sign, 1e-6);
        // right = (1,0,0) x (0,s,0) = (0,0,s): local +X goes to (0, 0, s).
        const Vec3 x = rotate(*q, {1, 0, 0});
        EXPECT_NEAR(x.z, sign, 1e-6);
    }
    // A forward without a direction, be it zero or not a number, gives no rotation at all rather
    // than a default one.
    EXPECT_FALSE(Quaternion::from_forward_up({0, 0, 0}, {0, 1, 0}).has_value());
    EXPECT_FALSE(Quaternion::from_forward_up({kNaN, 0, 1}, {0, 1, 0}).has_value());
}

TEST(QuaternionTest, ComposeWithIdentityReturnsTheOtherOperandBitForBit) {
    drav_test::SplitMix64 rng{42};
    for (int i = 0; i < 1000; ++i) {
        // The factor 3 on w makes the quaternion clearly not of unit length, so a compose that
        // normalised its result would fail here.
        const Quaternion q{unit_component(rng) * 3, unit_component(rng), unit_component(rng),
                           unit_component(rng)};
        // Both orders are tried, because the identity enters the products through different terms
        // on the left and on the right.
        for (const Quaternion r : {Quaternion::compose(Quaternion::identity(), q),
                                   Quaternion::compose(q, Quaternion::identity())}) {
            // Bit patterns are compared because == treats 0.0 and -0.0 as equal and would hide a
            // lost sign.
            EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(r.w),
                      drav_core::bit_cast<std::uint32_t>(q.w));
            EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(r.x),
                      drav_core::bit_cast<std::uint32_t>(q.x));
            EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(r.y),
                      drav_core::bit_cast<std::uint32_t>(q.y));
            EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(r.z),
                      drav_core::bit_cast<std::uint32_t>(q.z));
        }
    }
}

TEST(QuaternionTest, ComposeIsTheHamiltonProductWithTheFixedFmaOrder) {
    // i * j = k while j * i = -k, so these two products pin down which operand stands on the left.
    const Quaternion i{0, 1, 0, 0}, j{0, 0, 1, 0}, k{0, 0, 0, 1};
    EXPECT_EQ(Quaternion::compose(i, j), k);
    EXPECT_EQ(Quaternion::compose(j, i), (Quaternion{0, 0, 0, -1}));
    // A value where fusing changes the last bit: the result follows the documented order.
    const Quaternion a{1.1f, 2.3f, -0.7f, 0.3f}, b{0.9f, -1.7f, 0.2f, 2.9f};
    // Rebuilds w = aw*bw - ax*bx - ay*by - az*bz, about 0.99 + 3.91 + 0.14 - 0.87 = 4.17. The
    // first product is rounded by itself and each fma then rounds once more, so swapping two lines
    // or writing a plain multiply and add may change the last bit.
    float w = a.w * b.w;
    w = std::fma(-a.x, b.x, w);
    w = std::fma(-a.y, b.y, w);
    w = std::fma(-a.z, b.z, w);
    // The same scheme for y = aw*by - ax*bz + ay*bw + az*bx, about 0.22 - 6.67 - 0.63 - 0.51 =
    // -7.59. The order of the terms matters as much as their signs.
    float y = a.w * b.y;
    y = std::fma(-a.x, b.z, y);
    y = std::fma(a.y, b.w, y);
    y = std::fma(a.z, b.x, y);
    const Quaternion r = Quaternion::compose(a, b);
    EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(r.w), drav_core::bit_cast<std::uint32_t>(w));
    EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(r.y), drav_core::bit_cast<std::uint32_t>(y));
    // x and z are checked by value only, near -1.89 and 2.73, which catches a wrong sign or
    // operand but not a changed rounding order.
    EXPECT_NEAR(r.x, 1.1 * -1.7 + 2.3 * 0.9 + -0.7 * 2.9 - 0.3 * 0.2, 1e-5);
    EXPECT_NEAR(r.z, 1.1 * 2.9 + 2.3 * 0.2 - -0.7 * -1.7 + 0.3 * 0.9, 1e-5);
}

TEST(CameraTest, ValidityTable) {
    struct Row {
        const char* name;
        // A plain function pointer, so the lambdas in the rows cannot capture anything.
        void (*change)(Camera&);
        bool valid;
    };
    // The limits are tried from both sides. The field of view must lie strictly between 1 and 179,
    // while an offset of 0.95 in size is still accepted. The clip planes need 0 < near < far with
    // a finite far.
    const Row rows[] = {
        {"default", [](Camera&) {}, true},
        {"fov 1", [](Camera& c) { c.vertical_fov_degrees = 1.0f; }, false},
        {"fov 179", [](Camera& c) { c.vertical_fov_degrees = 179.0f; }, false},
        {"fov 178.9", [](Camera& c) { c.vertical_fov_degrees = 178.9f; }, true},
        {"near = far", [](Camera& c) { c.far_clip = c.near_clip; }, false},
        {"near 0", [](Camera& c) { c.near_clip = 0.0f; }, false},
        {"far infinite", [](Camera& c) { c.far_clip = kInf; }, false},
        {"offset 0.95", [](Camera& c) { c.projection_offset = -0.95f; }, true},
        {"offset 0.96", [](Camera& c) { c.projection_offset = 0.96f; }, false},
        {"eye = target", [](Camera& c) { c.target = c.eye; }, false},
        {"eye NaN", [](Camera& c) { c.eye.x = kNaN; }, false},
        {"up",
         [](Camera& c) {
             c.up = Vec3{0, 1, 0};
         },
         true},
        {"up parallel",
         [](Camera& c) {
             // This vector has unit length, 0.2 + 0.8 = 1, so it can only be refused for its
             // direction. It has to match the line of sight of valid_camera(); if that camera
             // changes, this value must change with it.
             c.up = Vec3{0, 0.4472136f, -0.8944272f};
         },
         false},
        {"up not unit",
         [](Camera& c) {
             c.up = Vec3{0, 1.01f, 0};
         },
         false},
    };
    for (const Row& row : rows) {
        // Each row starts from a fresh valid camera, so its one change alone decides the answer.
        Camera camera = valid_camera();
        row.change(camera);
        EXPECT_EQ(camera.is_valid(), row.valid) << row.name;
    }
}

TEST(SceneLightTest, KindRulesTable) {
    struct Row {
        const char* name;
        std::uint8_t kind;
        float range;
        float cone;
        Vec3 direction;
        std::uint32_t aux;
        bool valid;
    };
    // The kind decides which fields count. A point light may have a zero direction and any aux
    // shown here, but needs a range and no cone; a spot light needs a direction and a cone below
    // 1. Directional lights must leave range and aux at zero, and an ambient light with a nonzero
    // aux is refused. Kind 4 is unknown and refused.
    const Row rows[] = {
        {"point", 0, 5, 0, {0, 0, 0}, 7, true},
        {"point cone 0.1", 0, 5, 0.1f, {0, -1, 0}, 0, false},
        {"point range 0", 0, 0, 0, {0, -1, 0}, 0, false},
        {"spot", 1, 5, 0.9f, {0, -1, 0}, 3, true},
        {"spot cone 1.0", 1, 5, 1.0f, {0, -1, 0}, 0, false},
        {"spot zero direction", 1, 5, 0.5f, {0, 0, 0}, 0, false},
        {"directional", 2, 0, 0, {0, -1, 0}, 0, true},
        {"directional range 1", 2, 1, 0, {0, -1, 0}, 0, false},
        {"directional aux", 2, 0, 0, {0, -1, 0}, 1, false},
        {"ambient", 3, 0, 0, {0, 0, 0}, 0, true},
        {"ambient aux", 3, 0, 0, {0, 0, 0}, 1, false},
        {"kind 4", 4, 0, 0, {0, -1, 0}, 0, false},
    };
    for (const Row& row : rows) {
        // The fields are filled by position, with kind last, so a reordering of SceneLight has to
        // be repeated here.
        SceneLight light{pid(1),    {1, 1, 1}, {0, 0, 0}, row.direction, 1.0f,
                         row.range, row.cone,  row.aux,   row.kind};
        EXPECT_EQ(light.is_valid(), row.valid) << row.name;
    }
    SceneLight negative_zero = testing::point_light(1);
    // Negative zero compares equal to zero, so a range check accepts it, while a test of the sign
    // bit would not.
    negative_zero.intensity = -0.0f;
    EXPECT_TRUE(negative_zero.is_valid());
    SceneLight negative_colour = testing::point_light(1);
    negative_colour.color.y = -0.5f;
    EXPECT_FALSE(negative_colour.is_valid());
}

TEST(ShadowFocusTest, FromBounds) {
    // A box shrunk to a point still gets a radius of 1, so the focus never has zero size in this
    // case.
    const auto degenerate = DirectionalShadowFocus::from_bounds({3, 4, 5}, {3, 4, 5});
    ASSERT_TRUE(degenerate.has_value());
    EXPECT_EQ(degenerate->radius, 1.0f);
    EXPECT_EQ(degenerate->center, (Vec3{3, 4, 5}));
    // Radius 1100 / 1.05 padded is just 1100; a half extent just above gives none.
    const float e = 1100.0f / 1.05f;
    // The box has extent along x only, so its half diagonal is e, about 1047.62, and the padding
    // of 1.05 brings that to 1100, the largest radius accepted.
    const auto edge = DirectionalShadowFocus::from_bounds({-e, 0, 0}, {e, 0, 0});
    ASSERT_TRUE(edge.has_value());
    EXPECT_LE(edge->radius, 1100.0f);
    // One float step could be lost again when the padded radius is rounded, so two are taken.
    const float above = std::nextafter(std::nextafter(e, 2000.0f), 2000.0f);
    EXPECT_FALSE(DirectionalShadowFocus::from_bounds({-above, 0, 0}, {above, 0, 0}).has_value());
    EXPECT_FALSE(DirectionalShadowFocus::from_bounds({1, 0, 0}, {0, 0, 0}).has_value());
    // The box is a point and its radius would be fine; it is the coordinate itself that lies out
    // of range.
    EXPECT_FALSE(DirectionalShadowFocus::from_bounds({2e6f, 0, 0}, {2e6f, 0, 0}).has_value());
    EXPECT_FALSE(DirectionalShadowFocus::from_bounds({kNaN, 0, 0}, {0, 0, 0}).has_value());
}

TEST(CanvasMappingTest, ToCanvas) {
    // Scale 2, origin (10, 20), canvas 100 by 50. A point maps to (p - origin) / scale, so (11,
    // 21) gives (0.5, 0.5). The far edges are excluded: x = 210 gives exactly 100 and is outside,
    // x = 209 gives 99.5 and is inside.
    const CanvasMapping m{2.0, 10.0, 20.0, 100, 50};
    EXPECT_EQ(m.to_canvas(10, 20), (CanvasPoint{0.0, 0.0}));
    EXPECT_EQ(m.to_canvas(11, 21), (CanvasPoint{0.5, 0.5}));
    EXPECT_FALSE(m.to_canvas(210, 20).has_value());  // x = width
    EXPECT_TRUE(m.to_canvas(209, 20).has_value());
    EXPECT_FALSE(m.to_canvas(9, 20).has_value());
    EXPECT_FALSE(m.to_canvas(10, 120).has_value());  // y = height
    // A scale of zero would mean a division by zero, so the mapping answers with no point.
    const CanvasMapping zero{0.0, 0.0, 0.0, 100, 100};
    EXPECT_FALSE(zero.to_canvas(1, 1).has_value());
}

TEST(WorldUiPanelTest, Validity) {
    WorldUiPanel p{1, 512, 256, {0, 1, 2}, {1, 0, 0}, {0, 1, 0}, 2.0f, 1.0f, {5, 9}};
    EXPECT_TRUE(p.is_valid());
    // q is reset to the valid panel before each change, so the faults do not add up and each check
    // tests a single rule.
    WorldUiPanel q = p;
    q.pixel_width = 31;
    EXPECT_FALSE(q.is_valid());
    q = p;
    q.pixel_height = 1025;
    EXPECT_FALSE(q.is_valid());
    q = p;
    // The length of this up is only about 1.00005; what breaks the rule is its product of 0.01
    // with right.
    q.up = {0.01f, 1, 0};  // not perpendicular
    EXPECT_FALSE(q.is_valid());
    q = p;
    q.right = {1.001f, 0, 0};
    EXPECT_FALSE(q.is_valid());
    q = p;
    q.world_width = 0.005f;
    EXPECT_FALSE(q.is_valid());
    q = p;
    q.world_height = 64.5f;
    EXPECT_FALSE(q.is_valid());
    q = p;
    q.center.z = 2e6f;
    EXPECT_FALSE(q.is_valid());
}

TEST(SmallValuesTest, MorphEmissiveRevealAndExplosion) {
    // Both ends are inclusive: the first argument runs from 1 to 65536 and the weight may be
    // exactly 0 or 1.
    EXPECT_TRUE(MeshMorph::try_new(1, 0.0f).has_value());
    EXPECT_TRUE(MeshMorph::try_new(65536, 1.0f).has_value());
    EXPECT_FALSE(MeshMorph::try_new(0, 0.5f).has_value());
    EXPECT_FALSE(MeshMorph::try_new(65537, 0.5f).has_value());
    EXPECT_FALSE(MeshMorph::try_new(2, 1.5f).has_value());

    // Colours are packed with red in bits 16 to 23, then green, then blue. The top byte is
    // ignored, so 0xAA112233 and 0x00112233 give the same colour.
    const auto groups = EmissiveGroups::try_new(0xAA112233u, 0x00445566u, 0.25f, 0.75f, 3, 1.0f);
    ASSERT_TRUE(groups.has_value());
    EXPECT_EQ(groups->primary, (Color24{0x11, 0x22, 0x33}));
    EXPECT_EQ(groups->secondary, (Color24{0x44, 0x55, 0x66}));
    // The two fractions may not add up to more than 1: 0.5 + 0.6 is refused, while 0.25 + 0.75
    // above passes.
    EXPECT_FALSE(EmissiveGroups::try_new(0, 0, 0.5f, 0.6f, 0, 0.5f).has_value());
    EXPECT_FALSE(EmissiveGroups::try_new(0, 0, 0.5f, 0.5f, 0, 1.1f).has_value());

    // Takes the smallest width and the largest last value that are accepted. The refusals below
    // each break one rule: a normal of length 1.1, an offset out of range, then a value just past
    // either limit.
    EXPECT_TRUE(SurfaceReveal::try_new({{0, 1, 0}, 3}, 0.001f, 8.0f).has_value());
    EXPECT_FALSE(SurfaceReveal::try_new({{0, 1.1f, 0}, 3}, 1, 1).has_value());
    EXPECT_FALSE(SurfaceReveal::try_new({{0, 1, 0}, 2e6f}, 1, 1).has_value());
    EXPECT_FALSE(SurfaceReveal::try_new({{0, 1, 0}, 0}, 0.0005f, 1).has_value());
    EXPECT_FALSE(SurfaceReveal::try_new({{0, 1, 0}, 0}, 1, 8.5f).has_value());

    // The last argument packs two 16-bit numbers: 0x00070005 has 5 in the low half and 7 in the
    // high half, and they arrive as floats in that order.
    const PresentationEffect e = PresentationEffect::explosion(2, {1, 2, 3}, 0x00070005u);
    EXPECT_EQ(e.kind, 11u);
    EXPECT_EQ(e.parameters[0], 5.0f);
    EXPECT_EQ(e.parameters[1], 7.0f);
    EXPECT_EQ(e.trailing, 0u);
}

TEST(MeshInstanceTest, ValidityTable) {
    struct Row {
        const char* name;
        void (*change)(MeshInstance&);
        bool valid;
    };
    // Besides simple ranges, the rows fix which resources depend on or exclude each other. Where a
    // pair is refused, a neighbouring row often shows the nearest accepted form, so that the
    // reason for the refusal stays clear.
    const Row rows[] = {
        {"default", [](MeshInstance&) {}, true},
        {"zero scale", [](MeshInstance& m) { m.scale.y = 0.0f; }, false},
        {"zero rotation",
         [](MeshInstance& m) {
             m.rotation = {0, 0, 0, 0};
         },
         false},
        {"rotation (2,0,0,0)",
         [](MeshInstance& m) {
             // A rotation need not have unit length; only one without any length is refused, as it
             // has no direction to normalise.
             m.rotation = {2, 0, 0, 0};
         },
         true},
        {"alpha 1.5", [](MeshInstance& m) { m.alpha = 1.5f; }, false},
        {"velocity NaN", [](MeshInstance& m) { m.velocity.z = kNaN; }, false},
        {"reduced without coarse",
         [](MeshInstance& m) { m.resources.reduced_level = loc("models/r.glb"); }, false},
        {"reduced and coarse",
         [](MeshInstance& m) {
             // A reduced level is accepted only together with a coarse one.
             m.resources.reduced_level = loc("models/r.glb");
             m.resources.coarse_level = loc("models/c.glb");
         },
         true},
        {"fallback without scale word",
         [](MeshInstance& m) { m.resources.fallback = loc("models/f.glb"); }, false},
        {"fallback with scale",
         [](MeshInstance& m) {
             // The fallback and its scale word go together: each is refused without the other, and
             // no component of the scale may be zero.
             m.resources.fallback = loc("models/f.glb");
             m.resources.fallback_scale = {1, {1, 2, 3}};
         },
         true},
        {"fallback with a zero scale",
         [](MeshInstance& m) {
             m.resources.fallback = loc("models/f.glb");
             m.resources.fallback_scale = {1, {1, 0, 3}};
         },
         false},
        {"scale word without fallback",
         [](MeshInstance& m) {
             m.resources.fallback_scale = {1, {1, 1, 1}};
         },
         false},
        {"secondary without primary",
         [](MeshInstance& m) {
             m.resources.secondary_resident = {5, 1, 1};
         },
         false},
        {"primary and secondary",
         [](MeshInstance& m) {
             m.resources.primary_resident = {5, 1, 1};
             m.resources.secondary_resident = {5, 2, 1};
         },
         true},
        {"primary with fallback",
         [](MeshInstance& m) {
             // A primary resident resource rules out a fallback asset. No scale word is set here,
             // so this row would also fail for that reason.
             m.resources.primary_resident = {5, 1, 1};
             m.resources.fallback = loc("models/f.glb");
         },
         false},
        {"attachment slot 4",
         [](MeshInstance& m) {
             m.resources.attachment = RenderAttachment{{}, pid(2), 4};
         },
         false},
        {"attachment slot 3",
         [](MeshInstance& m) {
             // 3 is the last attachment slot accepted.
             m.resources.attachment = RenderAttachment{{}, pid(2), 3};
         },
         true},
        {"attachment with morph",
         [](MeshInstance& m) {
             m.resources.attachment = RenderAttachment{{}, pid(2), 0};
             // The arguments must stay valid ones: a refused morph would leave the field empty and
             // the row would no longer test the pair.
             m.morph = MeshMorph::try_new(3, 0.5f);
         },
         false},
    };
    for (const Row& row : rows) {
        MeshInstance mesh = valid_mesh(1);
        row.change(mesh);
        EXPECT_EQ(mesh.is_valid(), row.valid) << row.name;
    }
}

TEST(MeshMaterialChannelsTest, ExclusionsAndRanges) {
    // Made once and handed to each row as arguments, because the row functions cannot capture
    // them.
    const EmissiveGroups groups = EmissiveGroups::try_new(0, 0, 0.5f, 0.5f, 1, 1).value();
    const SurfaceReveal reveal = SurfaceReveal::try_new({{0, 1, 0}, 0}, 1, 1).value();
    struct Row {
        const char* name;
        void (*change)(MeshMaterialChannels&, const EmissiveGroups&, const SurfaceReveal&);
        bool valid;
    };
    // Effect, emissive groups and surface reveal exclude one another in pairs, and a treatment in
    // mode 3 excludes the last two. Mode 3.5 with emissive groups is accepted, so the mode must
    // not be cut to a whole number before it is compared.
    const Row rows[] = {
        {"empty", [](auto&, auto&, auto&) {}, true},
        {"effect + emissive",
         [](auto& m, auto& g, auto&) {
             m.effect = MeshEffect{};
             m.emissive_groups = g;
         },
         false},
        {"effect + reveal",
         [](auto& m, auto&, auto& r) {
             m.effect = MeshEffect{};
             m.surface_reveal = r;
         },
         false},
        {"reveal + emissive",
         [](auto& m, auto& g, auto& r) {
             m.surface_reveal = r;
             m.emissive_groups = g;
         },
         false},
        {"treatment mode 3 + emissive",
         [](auto& m, auto& g, auto&) {
             m.surface_treatment = SurfaceTreatment{{}, 0, 3.0f};
             m.emissive_groups = g;
         },
         false},
        {"treatment mode 3 + reveal",
         [](auto& m, auto&, auto& r) {
             m.surface_treatment = SurfaceTreatment{{}, 0, 3.0f};
             m.surface_reveal = r;
         },
         false},
        {"treatment mode 3.5 + emissive",
         [](auto& m, auto& g, auto&) {
             m.surface_treatment = SurfaceTreatment{{}, 0, 3.5f};
             m.emissive_groups = g;
         },
         true},
        {"treatment first weight 5",
         [](auto& m, auto&, auto&) {
             // The first weight has a wider range than the second, which is already refused at
             // 1.5.
             m.surface_treatment = SurfaceTreatment{{5, 0, 0, 0, 0}};
         },
         true},
        {"treatment second weight 1.5",
         [](auto& m, auto&, auto&) {
             m.surface_treatment = SurfaceTreatment{{0, 1.5f, 0, 0, 0}};
         },
         false},
        {"terrain first 1.5",
         [](auto& m, auto&, auto&) {
             m.procedural_terrain = ProceduralTerrain{1.5f, 0, 0, 0};
         },
         false},
        {"debug alpha -1",
         [](auto& m, auto&, auto&) {
             m.debug_color = DebugColor{0, 0, 0, -1};
         },
         false},
        {"effect kind -1",
         [](auto& m, auto&, auto&) {
             m.effect = MeshEffect{-1, {}};
         },
         false},
        {"procedural inf",
         [](auto& m, auto&, auto&) { m.procedural_material = ProceduralMaterial{{kInf}}; }, false},
    };
    for (const Row& row : rows) {
        // Each row begins with default channels, which the "empty" row shows to be valid.
        MeshMaterialChannels channels;
        row.change(channels, groups, reveal);
        EXPECT_EQ(channels.is_valid(), row.valid) << row.name;
    }
}

}  // namespace
}  // namespace scene_test
}  // namespace drav_presentation
