// The surface attitude run's staging: the hull's lowest point on tilted poses, bit for bit
// against the binary32 oracle.
#include "drav_scenario_hooks/surface_attitude_staging.h"

#include "drav_core/bits.h"
#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace surface_attitude_staging_test {

namespace {

using drav_scenario_hooks::surface_attitude::HullBounds;
using drav_scenario_hooks::surface_attitude::world_hull_bottom;

// Writes the bit pattern and not the decimal value, so two floats compare equal only if they are
// the same to the last bit; even 0 and -0 differ.
std::string hex(float value) {
    return fmt::format("{:08x}", drav_core::bit_cast<std::uint32_t>(value));
}

struct Pose {
    float height;
    std::array<float, 4> q;  // w, x, y, z (normalized here)
    HullBounds hull;
};

TEST(WorldHullBottom, MatchesTheBinary32OracleOnTiltedPoses) {
    // The offset hull is uneven on each axis, so using the wrong corner or a half extent in place
    // of the real bounds changes the result. The centred one would hide such a mistake.
    const HullBounds offset{{-4.5f, -1.25f, -7.0f}, {4.25f, 2.0f, 6.5f}};
    const HullBounds centred{{-3.0f, -1.5f, -5.0f}, {3.0f, 1.5f, 5.0f}};
    std::vector<Pose> poses = {
        {10.0f, {1.0f, 0.0f, 0.0f, 0.0f}, centred},
        {10.0f, {0.70710677f, 0.0f, 0.70710677f, 0.0f}, offset},
        {-3.5f, {0.9961947f, 0.08715574f, 0.0f, 0.0f}, offset},   // 10 degrees pitch
        {7.25f, {0.9914449f, 0.0f, 0.0f, -0.13052619f}, offset},  // 15 degrees roll
        {22.0f, {0.6963642f, 0.0610252f, 0.7121994f, -0.0621889f}, offset},
        {0.0f, {0.92f, 0.21f, -0.31f, 0.11f}, centred},
        {1e-3f, {0.5f, 0.5f, 0.5f, 0.5f}, offset},
    };
    std::ostringstream input;
    std::vector<float> ours;
    for (auto& pose : poses) {
        const auto& q = pose.q;
        // Some poses, such as the one starting with 0.92, are not of unit length as written.
        const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        const auto rotation =
            drav_host_api::PhysicsOrientation::try_new(q[0] / n, q[1] / n, q[2] / n, q[3] / n);
        ASSERT_TRUE(rotation.has_value());
        ours.push_back(world_hull_bottom(pose.height, *rotation, pose.hull));
        // The oracle gets the components as the rotation holds them after normalizing, so rounding
        // in that step cannot cause a difference. One line carries eleven values: the height, four
        // for the rotation, then the minimum and maximum corners.
        input << hex(pose.height) << ' ' << hex(rotation->s()) << ' ' << hex(rotation->x()) << ' '
              << hex(rotation->y()) << ' ' << hex(rotation->z());
        for (const auto* corner : {&pose.hull.minimum, &pose.hull.maximum})
            for (const float v : *corner)
                input << ' ' << hex(v);
        input << '\n';
    }
    // One call handles the whole batch and answers with one line per pose, in input order.
    const auto oracle = drav_test::run_python("hull_bottom.py", {}, input.str());
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    std::istringstream lines(oracle.out);
    std::string line;
    std::size_t n = 0;
    while (std::getline(lines, line)) {
        // Stops before `ours` is read past its end if the oracle prints too many lines.
        ASSERT_LT(n, ours.size());
        EXPECT_EQ(hex(ours[n]), line) << "pose " << n;
        ++n;
    }
    // Catches too few lines; without it an empty answer would pass.
    EXPECT_EQ(n, ours.size());
}

TEST(WorldHullBottom, LevelHullSitsItsLowerHalfBelowTheHeight) {
    const auto level = drav_host_api::PhysicsOrientation::try_new(1.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(level.has_value());
    // With no rotation the result is the height plus the minimum's y: 10 - 1 = 9 here, and 10 +
    // 0.5 = 10.5 below.
    EXPECT_EQ(world_hull_bottom(10.0f, *level, {{-2.0f, -1.0f, -3.0f}, {2.0f, 1.0f, 3.0f}}), 9.0f);
    // A hull whose box sits above its origin reaches lower only by its own bottom.
    EXPECT_EQ(world_hull_bottom(10.0f, *level, {{-2.0f, 0.5f, -3.0f}, {2.0f, 2.5f, 3.0f}}), 10.5f);
}

}  // namespace

}  // namespace surface_attitude_staging_test
