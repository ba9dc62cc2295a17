// The physics value types: each constructor's rules at their edges, and the texts.

#include "drav_core/bits.h"
#include "drav_host_api/physics.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace physics_values_test {

namespace {

using namespace drav_host_api;

// The smallest float above zero, used to probe limits at zero from a single step away.
constexpr float kDenormMin = std::numeric_limits<float>::denorm_min();

// The float `steps` units in the last place above `value`.
float ulps_above(float value, int steps) {
    // Neighbouring positive floats have neighbouring bit patterns, so adding to the bits walks up
    // one float at a time: 1.0f is 0x3f800000, and one step gives about 1.00000012. This holds for
    // a positive value whose result stays finite; for a negative one the same addition would move
    // away from zero.
    return drav_core::bit_cast<float>(drav_core::bit_cast<std::uint32_t>(value) +
                                      static_cast<std::uint32_t>(steps));
}

// Dereferences without a check, so callers must pass finite components.
PhysicsVector3 vec(float x, float y, float z) {
    return *PhysicsVector3::try_new(x, y, z);
}

// The default half extents are equal, which lets them serve for spheres and box clusters as well
// as boxes. A refused combination must not be passed, as the result is not checked.
PhysicsShape shape(PhysicsShapeKind kind, std::array<float, 3> half = {1, 1, 1}) {
    return *PhysicsShape::try_new(vec(0, 0, 0), half, kind);
}

PhysicsTransform rest() {
    return PhysicsTransform{vec(0, 0, 0), PhysicsOrientation::identity(), vec(0, 0, 0)};
}

// The bad value moves from x to y to z, so every component is shown to be checked. Size does not
// matter: -1e30 and the smallest subnormal are both accepted.
TEST(PhysicsValues, VectorsAreFinite) {
    EXPECT_TRUE(PhysicsVector3::try_new(-1e30f, 0.0f, kDenormMin).has_value());
    EXPECT_FALSE(PhysicsVector3::try_new(NAN, 0, 0).has_value());
    EXPECT_FALSE(PhysicsVector3::try_new(0, INFINITY, 0).has_value());
    EXPECT_FALSE(PhysicsVector3::try_new(0, 0, -INFINITY).has_value());
    EXPECT_EQ(PhysicsVector3::try_new(0, 0, NAN).error(), PhysicsValueError{});
}

TEST(PhysicsValues, OrientationsAreUnitWithinATenthOfAPercent) {
    struct Case {
        const char* name;
        float s, x, y, z;
        bool accepted;
    };
    // The rule applies to the squared length, which must be within 0.001 of 1. A lone scalar part
    // of sqrt(0.9991) squares to 0.9991, which is 0.0009 short and accepted; 0.9989 is 0.0011
    // short and refused. The cases stay 0.0001 clear of the limit so that float rounding cannot
    // tip them over. Four halves, whatever their signs, give 4 x 0.25 = 1.
    const Case cases[] = {
        {"identity", 1, 0, 0, 0, true},
        {"squared 0.9989", std::sqrt(0.9989f), 0, 0, 0, false},
        {"squared 1.0009", std::sqrt(1.0009f), 0, 0, 0, true},
        {"squared 0.9991", std::sqrt(0.9991f), 0, 0, 0, true},
        {"squared 1.0011", std::sqrt(1.0011f), 0, 0, 0, false},
        {"spread over four", 0.5f, 0.5f, -0.5f, 0.5f, true},
        {"half turn about y", 0, 0, 1, 0, true},
        {"zero", 0, 0, 0, 0, false},
        {"nan", NAN, 0, 0, 0, false},
        {"infinite", 1, INFINITY, 0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhysicsOrientation::try_new(c.s, c.x, c.y, c.z).has_value(), c.accepted)
            << c.name;
}

TEST(PhysicsValues, ShapesNeedPositiveExtentsAndRoundSpheres) {
    struct Case {
        const char* name;
        std::array<float, 3> half;
        PhysicsShapeKind kind;
        bool accepted;
    };
    // Extents must be above zero, which also rules out negative zero because it compares equal to
    // zero. Spheres allow their extents to differ by up to 4 units in the last place, so small
    // rounding differences do not make them invalid. The fifth step is tried on the last extent
    // and on the first, so that comparing just one pair would not be enough. Boxes and ramps may
    // have unequal extents.
    const Case cases[] = {
        {"box", {1, 2, 3}, PhysicsShapeKind::box(), true},
        {"smallest subnormal", {kDenormMin, 1, 1}, PhysicsShapeKind::box(), true},
        {"zero", {0.0f, 1, 1}, PhysicsShapeKind::box(), false},
        {"negative zero", {1, -0.0f, 1}, PhysicsShapeKind::box(), false},
        {"negative", {1, 1, -1}, PhysicsShapeKind::box(), false},
        {"infinite", {1, INFINITY, 1}, PhysicsShapeKind::box(), false},
        {"nan", {NAN, 1, 1}, PhysicsShapeKind::box(), false},
        {"sphere", {2, 2, 2}, PhysicsShapeKind::sphere(), true},
        {"sphere four ulps apart", {1, 1, ulps_above(1.0f, 4)}, PhysicsShapeKind::sphere(), true},
        {"sphere five ulps apart", {1, 1, ulps_above(1.0f, 5)}, PhysicsShapeKind::sphere(), false},
        {"sphere five ulps on the first pair",
         {ulps_above(1.0f, 5), 1, 1},
         PhysicsShapeKind::sphere(),
         false},
        {"box need not be round", {1, 1, ulps_above(1.0f, 5)}, PhysicsShapeKind::box(), true},
        {"ramp", {4, 2, 4}, PhysicsShapeKind::ramp(PhysicsRampDirection::NegativeZ), true},
        {"box cluster", {0.5f, 0.5f, 0.5f}, PhysicsShapeKind::box_cluster(), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhysicsShape::try_new(vec(1, 2, 3), c.half, c.kind).has_value(), c.accepted)
            << c.name;
    // Only a ramp among the kinds tried here has a direction to report; a box answers with an
    // empty optional.
    EXPECT_EQ(PhysicsShapeKind::ramp(PhysicsRampDirection::PositiveX).ramp_direction(),
              PhysicsRampDirection::PositiveX);
    EXPECT_FALSE(PhysicsShapeKind::box().ramp_direction().has_value());
}

TEST(PhysicsValues, PropertiesCheckMassFiltersAndDamping) {
    struct Case {
        const char* name;
        float mass;
        std::uint32_t group, mask;
        float linear, angular;
        bool accepted;
    };
    // Zero mass is accepted, and so is negative zero, which compares equal to it, while the
    // nearest float below zero is refused. Group and mask must each have at least one bit set.
    // Damping runs from 0 to 1 with both ends included, and one float step beyond either end is
    // refused.
    const Case cases[] = {
        {"static", 0.0f, 1, 0xc6, 0, 0, true},
        {"negative zero mass", -0.0f, 1, 1, 0, 0, true},
        {"smallest negative subnormal mass", -kDenormMin, 1, 1, 0, 0, false},
        {"infinite mass", INFINITY, 1, 1, 0, 0, false},
        {"nan mass", NAN, 1, 1, 0, 0, false},
        {"group 0", 1, 0, 1, 0, 0, false},
        {"mask 0", 1, 1, 0, 0, 0, false},
        {"damping at both ends", 1, 1, 1, 0.0f, 1.0f, true},
        {"damping above 1", 1, 1, 1, ulps_above(1.0f, 1), 0, false},
        {"damping below 0", 1, 1, 1, 0, -kDenormMin, false},
        {"damping nan", 1, 1, 1, NAN, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhysicsBodyProperties::try_new_with_damping(c.mass, c.group, c.mask, true, false,
                                                              c.linear, c.angular)
                      .has_value(),
                  c.accepted)
            << c.name;
    // The shorter constructor sets both dampings to zero. The two flags are given opposite values,
    // so swapping them would show in the checks below.
    const auto plain = PhysicsBodyProperties::try_new(200, 2, 0x11, true, false);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->linear_damping(), 0.0f);
    EXPECT_EQ(plain->angular_damping(), 0.0f);
    EXPECT_TRUE(plain->creation_flag());
    EXPECT_FALSE(plain->no_contact_response());
    EXPECT_EQ(plain->mask(), 0x11u);
}

TEST(PhysicsValues, BodySpecsHoldOneToSixteenShapesWithClustersAlone) {
    const PhysicsShape box = shape(PhysicsShapeKind::box());
    const PhysicsShape cluster = shape(PhysicsShapeKind::box_cluster());
    struct Case {
        const char* name;
        std::vector<PhysicsShape> shapes;
        bool accepted;
    };
    // Box clusters follow a rule of their own: a body has at least two of them and nothing else
    // beside them. Mixtures are tried in both orders, so looking at the first shape alone would
    // not satisfy the test. The upper limit of 16 shapes is the same for boxes and clusters.
    const std::vector<Case> cases = {
        {"one box", {box}, true},
        {"no shape", {}, false},
        {"sixteen", std::vector<PhysicsShape>(16, box), true},
        {"seventeen", std::vector<PhysicsShape>(17, box), false},
        {"one box cluster", {cluster}, false},
        {"two box clusters", {cluster, cluster}, true},
        {"sixteen box clusters", std::vector<PhysicsShape>(16, cluster), true},
        {"box cluster beside a box", {cluster, box}, false},
        {"box beside a box cluster", {box, cluster}, false},
    };
    const auto properties = *PhysicsBodyProperties::try_new(0, 1, 1, false, false);
    for (const Case& c : cases) {
        // The spec keeps a pointer to the shapes, so they must outlive it; here the case table
        // owns them for the whole test.
        const auto spec =
            PhysicsBodySpec::try_new(*PhysicsBodyId::try_new(9), rest(), properties, c.shapes);
        EXPECT_EQ(spec.has_value(), c.accepted) << c.name;
        if (spec) {
            EXPECT_EQ(spec->shapes().data(), c.shapes.data()) << c.name;  // borrowed, not copied
        }
    }
    // Zero is not a body id, but the rest of the 32-bit range is open up to its largest value.
    EXPECT_FALSE(PhysicsBodyId::try_new(0).has_value());
    EXPECT_EQ(PhysicsBodyId::try_new(4294967295u)->get(), 4294967295u);
}

TEST(PhysicsValues, HeightfieldDomainsStayWithinTheirLimits) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        std::int64_t origin_x, origin_z, spacing;
        std::uint32_t columns, rows;
        std::int32_t minimum, maximum;
        bool accepted;
    };
    // The sample limit is on the product, not on either side: 512 x 512 and 2 x 131072 both give
    // 262144 and pass, while 513 x 512 gives 262656. The far edge is origin + spacing x (count -
    // 1) and must fit in 64 bits. With two columns, kMax - 1000 plus 1000 is exactly kMax, and
    // starting one higher overflows. With three columns the spacing is doubled first, so kMax / 2
    // + 1 already overflows in the product, whatever the origin.
    const Case cases[] = {
        {"512 x 512", -256000, -256000, 2000, 512, 512, 0, 30000, true},
        {"513 x 512", 0, 0, 2000, 513, 512, 0, 0, false},
        {"2 x 131072", 0, 0, 1, 2, 131072, 0, 0, true},
        {"one column", 0, 0, 1000, 1, 4, 0, 0, false},
        {"one row", 0, 0, 1000, 4, 1, 0, 0, false},
        {"flat", 0, 0, 1000, 2, 2, 7, 7, true},
        {"minimum above maximum", 0, 0, 1000, 2, 2, 8, 7, false},
        {"spacing 0", 0, 0, 0, 2, 2, 0, 0, false},
        {"negative spacing", 0, 0, -1, 2, 2, 0, 0, false},
        {"far x edge at the limit", kMax - 1000, 0, 1000, 2, 2, 0, 0, true},
        {"far x edge past the limit", kMax - 999, 0, 1000, 2, 2, 0, 0, false},
        {"far z edge past the limit", 0, kMax - 1, 2, 2, 2, 0, 0, false},
        {"product past the limit", 0, 0, kMax / 2 + 1, 3, 2, 0, 0, false},
        {"product at the limit", std::numeric_limits<std::int64_t>::min(), 0, kMax / 2, 3, 2, 0, 0,
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhysicsHeightfieldDomain::try_new(c.origin_x, c.origin_z, c.spacing, c.columns,
                                                    c.rows, c.minimum, c.maximum)
                      .has_value(),
                  c.accepted)
            << c.name;
}

TEST(PhysicsValues, HeightfieldSamplesMatchTheirDomain) {
    // Two columns by two rows call for four samples.
    const auto domain = *PhysicsHeightfieldDomain::try_new(0, 0, 1000, 2, 2, -5, 40);
    const PhysicsBodyId id = *PhysicsBodyId::try_new(60);
    // The samples must reach the domain's minimum and maximum exactly, not merely stay between
    // them. A highest sample of 39 is refused against a maximum of 40, and a lowest of -4 against
    // a minimum of -5. The short list contains both extremes, so its count alone is at fault.
    const std::vector<std::int32_t> good = {-5, 0, 40, 3};
    const std::vector<std::int32_t> short_of_maximum = {-5, 0, 39, 3};
    const std::vector<std::int32_t> short_of_minimum = {-4, 0, 40, 3};
    const std::vector<std::int32_t> too_few = {-5, 40, 3};
    EXPECT_TRUE(PhysicsHeightfieldSpec::try_new(id, domain, 8, 0xc4, good).has_value());
    EXPECT_FALSE(
        PhysicsHeightfieldSpec::try_new(id, domain, 8, 0xc4, short_of_maximum).has_value());
    EXPECT_FALSE(
        PhysicsHeightfieldSpec::try_new(id, domain, 8, 0xc4, short_of_minimum).has_value());
    EXPECT_FALSE(PhysicsHeightfieldSpec::try_new(id, domain, 8, 0xc4, too_few).has_value());
    // As with body properties, neither the group nor the mask may be zero.
    EXPECT_FALSE(PhysicsHeightfieldSpec::try_new(id, domain, 0, 0xc4, good).has_value());
    EXPECT_FALSE(PhysicsHeightfieldSpec::try_new(id, domain, 8, 0, good).has_value());
}

TEST(PhysicsValues, DebugTexts) {
    // Floats print with the fewest digits that read back as the same float, so 0.1f gives 0.1 and
    // not the longer value it has as a double. Whole numbers keep a ".0" and negative zero keeps
    // its sign. Very large and very small values switch to an exponent: 1e20 does, 16777216.0 does
    // not.
    EXPECT_EQ(debug_string(vec(1, -2.5f, 0)), "PhysicsVector3([1.0, -2.5, 0.0])");
    EXPECT_EQ(debug_string(vec(-0.0f, 0.1f, 1e20f)), "PhysicsVector3([-0.0, 0.1, 1e20])");
    EXPECT_EQ(debug_string(vec(1e-7f, 16777216.0f, 3.4028235e38f)),
              "PhysicsVector3([1e-7, 16777216.0, 3.4028235e38])");
    // The scalar part comes first, as it does in the constructor's arguments.
    EXPECT_EQ(debug_string(*PhysicsOrientation::try_new(0.70710677f, 0, 0.70710677f, 0)),
              "PhysicsOrientation([0.70710677, 0.0, 0.70710677, 0.0])");
    EXPECT_EQ(debug_string(PhysicsTransform{vec(1, 2, 3), PhysicsOrientation::identity(),
                                            vec(0, -10.5f, 0)}),
              "PhysicsTransform { position: PhysicsVector3([1.0, 2.0, 3.0]), orientation: "
              "PhysicsOrientation([1.0, 0.0, 0.0, 0.0]), linear_velocity: "
              "PhysicsVector3([0.0, -10.5, 0.0]) }");
    EXPECT_EQ(debug_string(*PhysicsBodyId::try_new(257)), "PhysicsBodyId(257)");
    EXPECT_EQ(debug_string(PhysicsValueError{}), "PhysicsValueError");
}

TEST(PhysicsValues, HostPhysicsErrorTexts) {
    struct Case {
        HostPhysicsError error;
        const char* debug;
        const char* display;
    };
    const Case cases[] = {
        {HostPhysicsError::Unavailable, "Unavailable", "native physics capability is unavailable"},
        {HostPhysicsError::InvalidArgument, "InvalidArgument",
         "native physics rejected an argument"},
        {HostPhysicsError::AlreadyInitialized, "AlreadyInitialized",
         "native physics world is already initialized"},
        {HostPhysicsError::NotInitialized, "NotInitialized",
         "native physics world is not initialized"},
        {HostPhysicsError::BodyExists, "BodyExists", "native physics body identity already exists"},
        {HostPhysicsError::BodyMissing, "BodyMissing", "native physics body identity is missing"},
        {HostPhysicsError::Capacity, "Capacity", "native physics body capacity is exhausted"},
        {HostPhysicsError::EventRejected, "EventRejected",
         "native physics emitted a malformed event or callback panicked"},
        {HostPhysicsError::HostFailure, "HostFailure", "native physics host operation failed"},
    };
    std::uint8_t code = 0;
    for (const Case& c : cases) {
        // The counter moves once per case, so the rows must stay in the enum's order, with
        // Unavailable at 0. Reordering the enum fails here even when all the texts still match.
        EXPECT_EQ(static_cast<std::uint8_t>(c.error), code++);
        EXPECT_EQ(debug_string(c.error), c.debug);
        EXPECT_EQ(message(c.error), c.display);
    }
}

}  // namespace

}  // namespace physics_values_test
