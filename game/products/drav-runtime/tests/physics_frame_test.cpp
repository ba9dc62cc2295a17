// Frame conversions: bit-for-bit against the binary32 reference in tools/oracles, plus the
// fall-backs and refusals.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_runtime/physics_frame.h"
#include "drav_test/python.h"

namespace drav_runtime {
namespace physics_frame_test {

namespace {

using drav_host_api::PhysicsOrientation;
using physics_frame::Vec3;

// Each step can be undone (xor with a right shift, multiplication by an odd number), so distinct
// inputs give distinct outputs. Zero maps to zero, so a generator feeding the result straight back
// would stick there; seeded_cases adds a constant before each call.
std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// A value in [-scale, scale] from a hash.
float spread(std::uint32_t h, float scale) {
    // The shift keeps 24 bits, which a float holds exactly. Hash 0 gives -scale, 0x80000000 gives
    // 8388608 / 16777216 * 2 - 1 = 0, and the largest hash ends just below scale.
    return (static_cast<float>(h >> 8) / 16777216.0f * 2.0f - 1.0f) * scale;
}

// Works on the bit pattern, so -0 and +0 get different text while two NaNs with the same bits
// match. 1.0f becomes 3f800000.
std::string hex(float v) {
    return fmt::format("{:08x}", drav_core::bit_cast<std::uint32_t>(v));
}

struct Case {
    PhysicsOrientation q;
    Vec3 local;
    Vec3 forward;
    Vec3 up;
    std::array<float, 2> planar;
};

// The negated comparison turns away a NaN length as well as a zero one before the divisions.
// try_new may still refuse the quotients, and either refusal reaches the caller as nullopt.
std::optional<PhysicsOrientation> unit_quaternion(float w, float x, float y, float z) {
    const float n = std::sqrt(w * w + x * x + y * y + z * z);
    if (!(n > 0.0f)) return std::nullopt;
    const auto q = PhysicsOrientation::try_new(w / n, x / n, y / n, z / n);
    if (!q) return std::nullopt;
    return *q;
}

std::vector<Case> seeded_cases(std::size_t wanted) {
    std::vector<Case> cases;
    std::uint32_t h = 0x2545f491u;
    // Stores the new state and returns it, so each draw depends on the one before. Adding or
    // removing a draw changes the cases that follow.
    auto next = [&] { return h = mix(h + 0x9e3779b9u); };
    while (cases.size() < wanted) {
        const std::uint32_t kind = next() % 8;
        std::optional<PhysicsOrientation> q;
        if (kind == 0) {
            // Pitched close to vertical: the planar images of the axes degenerate.
            const float half = (1.5707964f + spread(next(), 2e-4f)) * 0.5f;
            q = unit_quaternion(std::cos(half), std::sin(half), spread(next(), 1e-5f), 0.0f);
        } else if (kind == 1) {
            const float half = spread(next(), 3.1415927f);
            // Pure yaw: half spans about -pi to pi, so the full angle covers two turns and both
            // signs of a quaternion occur.
            q = unit_quaternion(std::cos(half), 0.0f, std::sin(half), 0.0f);
        } else {
            // C++ leaves the evaluation order of call arguments open, so which draw becomes w may
            // differ between toolchains. The comparison still holds, because the script is given
            // the resulting values and not the seed.
            q = unit_quaternion(spread(next(), 1.0f), spread(next(), 1.0f), spread(next(), 1.0f),
                                spread(next(), 1.0f));
        }
        // The draws are already spent, so the next pass continues from a new state and cannot
        // repeat the refused one. The loop still ends with exactly the wanted number of cases.
        if (!q) continue;
        Case c{*q, {}, {}, {}, {}};
        c.local = {spread(next(), 50.0f), spread(next(), 50.0f), spread(next(), 50.0f)};
        c.forward = {spread(next(), 2.0f), spread(next(), 2.0f), spread(next(), 2.0f)};
        switch (next() % 6) {
            case 0:  // parallel to forward: world up or world X takes over
                c.up = c.forward;
                break;
            case 1:  // vertical forward and up
                c.forward = {0.0f, spread(next(), 3.0f), 0.0f};
                c.up = {0.0f, 1.0f, 0.0f};
                break;
            case 2:  // nearly vanishing forward
                // Lengths stay below about 1.7e-6, where frame_orientation is expected to refuse.
                // At one case in six, 20000 cases give roughly 3300 of these, far above the 100
                // refusals demanded later.
                c.forward = {spread(next(), 1e-6f), spread(next(), 1e-6f), spread(next(), 1e-6f)};
                c.up = {0.0f, 1.0f, 0.0f};
                break;
            default:
                c.up = {spread(next(), 1.0f), spread(next(), 1.0f), spread(next(), 1.0f)};
        }
        c.planar = {spread(next(), 120.0f), spread(next(), 120.0f)};
        cases.push_back(c);
    }
    return cases;
}

TEST(PhysicsFrame, MatchesTheBinary32ReferenceBitForBit) {
    const auto cases = seeded_cases(20000);
    std::string script;
    std::vector<std::string> ours;
    for (const Case& c : cases) {
        // Fifteen fields per case: four for the quaternion, three each for local, forward and up,
        // two for planar. The script reads them by position, so a change of order has to be made
        // on both sides.
        script += fmt::format("{} {} {} {} {} {} {} {} {} {} {} {} {} {} {}\n", hex(c.q.s()),
                              hex(c.q.x()), hex(c.q.y()), hex(c.q.z()), hex(c.local[0]),
                              hex(c.local[1]), hex(c.local[2]), hex(c.forward[0]),
                              hex(c.forward[1]), hex(c.forward[2]), hex(c.up[0]), hex(c.up[1]),
                              hex(c.up[2]), hex(c.planar[0]), hex(c.planar[1]));
        const auto m = physics_frame::rotation_matrix(c.q);
        std::string line =
            fmt::format("{} {} {} {} {} {} {} {} {}", hex(m.m00), hex(m.m01), hex(m.m02),
                        hex(m.m10), hex(m.m11), hex(m.m12), hex(m.m20), hex(m.m21), hex(m.m22));
        const Vec3 v = physics_frame::local_vector_to_world(c.q, c.local);
        line += fmt::format(" {} {} {}", hex(v[0]), hex(v[1]), hex(v[2]));
        const auto p = physical_ship_transform::world_planar_to_local(c.q, c.planar);
        line += fmt::format(" {} {}", hex(p[0]), hex(p[1]));
        const auto o = physics_frame::frame_orientation(c.forward, c.up);
        // A refusal is part of the compared text: the line then ends in the word none after its 14
        // numbers, instead of holding 18, so disagreeing about when to refuse counts as a
        // mismatch.
        line +=
            o ? fmt::format(" {} {} {} {}", hex((*o)[0]), hex((*o)[1]), hex((*o)[2]), hex((*o)[3]))
              : std::string(" none");
        ours.push_back(line);
    }
    const auto result = drav_test::run_python("physics_frames.py", {}, script);
    // Stops here with the script's error text, since comparing partial output would only add
    // misleading mismatches.
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream in(result.out);
    std::size_t index = 0;
    int mismatches = 0;
    std::size_t absent = 0, degenerate_planar = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        // Guards the indexing below when the script prints too many lines; too few are caught by
        // the count check after the loop.
        ASSERT_LT(index, ours.size());
        // The increment runs for each differing line, but only the first five are printed, so a
        // broad failure stays readable while the total remains exact.
        if (line != ours[index] && ++mismatches <= 5) {
            ADD_FAILURE() << "case " << index << "\n  oracle: " << line
                          << "\n  ours:   " << ours[index];
        }
        if (line.ends_with("none")) ++absent;
        ++index;
    }
    EXPECT_EQ(index, ours.size());
    EXPECT_EQ(mismatches, 0);
    // The seeded cases reach the refusals and the degenerate planar branch.
    EXPECT_GT(absent, 100u);
    for (const Case& c : cases) {
        const auto m = physics_frame::rotation_matrix(c.q);
        // This is the determinant of the ground-plane images of local X and Z. For a pitch near
        // vertical it is roughly the cosine of the pitch, so the draws within 2e-4 of vertical
        // fall under 1e-4 about half the time: some 1250 of 20000.
        if (std::fabs(m.m00 * m.m22 - m.m20 * m.m02) < 1e-4f) ++degenerate_planar;
    }
    EXPECT_GT(degenerate_planar, 100u);
}

TEST(PhysicsFrame, OrientationFromForwardAndUp) {
    const auto identity = physics_frame::frame_orientation({0, 0, 1}, {0, 1, 0});
    ASSERT_TRUE(identity);
    EXPECT_EQ(*identity, (std::array<float, 4>{1.0f, 0.0f, 0.0f, 0.0f}));

    // Turning +Z onto +X is 90 degrees about Y, so w and y are both cos 45 = 0.70710677 and the
    // other two stay exactly zero.
    const auto quarter = physics_frame::frame_orientation({1, 0, 0}, {0, 1, 0});
    ASSERT_TRUE(quarter);
    EXPECT_FLOAT_EQ((*quarter)[0], 0.70710677f);
    EXPECT_FLOAT_EQ((*quarter)[2], 0.70710677f);
    EXPECT_EQ((*quarter)[1], 0.0f);
    EXPECT_EQ((*quarter)[3], 0.0f);

    // Up parallel to a vertical forward: world up fails too, world X takes over.
    const auto vertical = physics_frame::frame_orientation({0, 1, 0}, {0, 1, 0});
    ASSERT_TRUE(vertical);
    const auto q =
        PhysicsOrientation::try_new((*vertical)[0], (*vertical)[1], (*vertical)[2], (*vertical)[3]);
    ASSERT_TRUE(q);
    // Any roll about the vertical would be valid here, so the check is only that local forward
    // lands on +Y.
    const Vec3 f = physics_frame::local_vector_to_world(*q, {0, 0, 1});
    EXPECT_NEAR(f[1], 1.0f, 1e-6f);

    EXPECT_FALSE(physics_frame::frame_orientation({1e-6f, 0, 0}, {0, 1, 0}));
    EXPECT_FALSE(physics_frame::frame_orientation({std::nanf(""), 0, 1}, {0, 1, 0}));
}

TEST(PhysicsFrame, WorldShipFramePlacesAndRefuses) {
    const auto quarter = *PhysicsOrientation::try_new(0.70710677f, 0.0f, 0.70710677f, 0.0f);
    const drav_host_api::PhysicsTransform ship{
        *drav_host_api::PhysicsVector3::try_new(10.0f, 2.0f, -4.0f), quarter,
        *drav_host_api::PhysicsVector3::try_new(0.0f, 0.0f, 0.0f)};
    physics_frame::ShipLocalFrame local{{0.0, 1.0, 2.0}, {0.0, 0.0, 1.0}, {0.0, 1.0, 0.0}};
    const auto frame = physics_frame::world_ship_frame(local, ship);
    ASSERT_TRUE(frame);
    // The quarter turn takes local +Z to world +X, so offset (0, 1, 2) becomes (2, 1, 0), and
    // adding the ship's (10, 2, -4) gives (12, 3, -4).
    EXPECT_NEAR(frame->position.x(), 12.0f, 1e-5f);
    EXPECT_NEAR(frame->position.y(), 3.0f, 1e-5f);
    EXPECT_NEAR(frame->position.z(), -4.0f, 1e-5f);
    EXPECT_NEAR(frame->forward.x(), 1.0f, 1e-6f);
    EXPECT_NEAR(frame->up.y(), 1.0f, 1e-6f);

    // 1e39 is finite as a double but beyond the largest float, about 3.4e38, so a finiteness check
    // made only before narrowing would let it through.
    for (const double bad : {1e39, std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()}) {
        for (std::size_t field = 0; field < 9; ++field) {
            // A fresh copy per pass keeps exactly one component bad. The index splits into group
            // and component: field 5 is 5 / 3 = 1 and 5 % 3 = 2, the z of forward.
            auto broken = local;
            std::array<std::array<double, 3>*, 3> groups{&broken.position, &broken.forward,
                                                         &broken.up};
            (*groups[field / 3])[field % 3] = bad;
            EXPECT_FALSE(physics_frame::world_ship_frame(broken, ship)) << field;
        }
    }
}

TEST(PhysicsFrame, PlanarToLocal) {
    const auto identity = PhysicsOrientation::identity();
    EXPECT_EQ(physical_ship_transform::world_planar_to_local(identity, {3.5f, -2.0f}),
              (std::array<float, 2>{3.5f, -2.0f}));
    // Pitched so that forward points straight up: z passes through as forward.
    const auto pitched = *PhysicsOrientation::try_new(0.70710677f, -0.70710677f, 0.0f, 0.0f);
    const auto local = physical_ship_transform::world_planar_to_local(pitched, {1.0f, 7.0f});
    // Compared exactly: solving through a determinant near zero would magnify rounding, while the
    // degenerate branch hands the value on unchanged.
    EXPECT_EQ(local[1], 7.0f);
    EXPECT_EQ(local[0], 1.0f);
}

}  // namespace
}  // namespace physics_frame_test
}  // namespace drav_runtime
