/*
 * Checks the points a defending ship patrols around a socket, either on the side facing the front
 * or on a full circle. Both functions are pure: tick, tick rate and slot select a numbered
 * position, which is turned into an offset from the socket. A position is held for three times the
 * tick rate, 90 ticks at a rate of 30, and input without a usable direction or radius gives no
 * point.
 */
#include <gtest/gtest.h>

#include <limits>

#include "drav_simulation_ai/defence_patrol.h"

namespace drav_simulation_ai {
namespace defence_patrol_test {

namespace {

using P = NavigationPoint;

// The assertion leaves just this helper, before the empty value would be read; the calling test
// goes on. The label tells which case failed.
void expect_near(std::optional<P> actual, P expected, const char* what) {
    ASSERT_TRUE(actual.has_value()) << what;
    EXPECT_NEAR(actual->x, expected.x, 1e-3) << what;
    EXPECT_NEAR(actual->z, expected.z, 1e-3) << what;
}

TEST(DefencePatrolPolicy, FrontlinePointsFaceTheFront) {
    // Facing +x from (100, 100): along = +x, sideways = +z.
    const P socket{100.0F, 100.0F};
    // Supplies a direction and not a distance: it is 400 units away, yet the points stay 62 units
    // from the socket.
    const P facing{500.0F, 100.0F};
    expect_near(DefencePatrolPolicy::frontline_target(socket, facing, 0, 30, 0), P{162, 100},
                "slot 0 at tick 0");
    expect_near(DefencePatrolPolicy::frontline_target(socket, facing, 0, 30, 1), P{100, 162},
                "slot 1: position 2");
    expect_near(DefencePatrolPolicy::frontline_target(socket, facing, 89, 30, 0), P{162, 100},
                "held for three periods");
    // Tick 90 starts the second period. The point lies 45 degrees to the side, and 62 * 0.70711 =
    // 43.84062 is added on both axes.
    expect_near(DefencePatrolPolicy::frontline_target(socket, facing, 90, 30, 0),
                P{143.84062F, 143.84062F}, "position 1");
    // 270 / 90 = 3. Positions 3 and 4 mirror 1 and 2 on the other side.
    expect_near(DefencePatrolPolicy::frontline_target(socket, facing, 270, 30, 0),
                P{143.84062F, 56.15938F}, "position 3");
    expect_near(DefencePatrolPolicy::frontline_target(socket, facing, 0, 30, 2), P{100, 38},
                "slot 2: position 4");
    // A front that coincides with the socket has no direction to face.
    EXPECT_FALSE(DefencePatrolPolicy::frontline_target(socket, socket, 0, 30, 0).has_value());
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(DefencePatrolPolicy::frontline_target(socket, P{inf, 0}, 0, 30, 0).has_value());
}

TEST(DefencePatrolPolicy, CirclePointsStepCounterClockwise) {
    const P socket{0.0F, 0.0F};
    expect_near(DefencePatrolPolicy::circle_target(socket, 62.0F, 89, 30, 0), P{62, 0}, "tick 89");
    expect_near(DefencePatrolPolicy::circle_target(socket, 62.0F, 90, 30, 0),
                P{43.84062F, 43.84062F}, "tick 90");
    // Each slot starts three positions further on, so 9 wraps to position 1, the same point slot 0
    // reaches at tick 90.
    expect_near(DefencePatrolPolicy::circle_target(socket, 62.0F, 0, 30, 3),
                P{43.84062F, 43.84062F}, "slot 3: (3 × 3) mod 8");
    expect_near(DefencePatrolPolicy::circle_target(socket, 62.0F, 360, 30, 0), P{-62, 0},
                "position 4");
    expect_near(DefencePatrolPolicy::circle_target(socket, 62.0F, 630, 30, 0),
                P{43.84062F, -43.84062F}, "position 7");
    EXPECT_FALSE(DefencePatrolPolicy::circle_target(socket, 0.0F, 0, 30, 0).has_value());
    EXPECT_FALSE(DefencePatrolPolicy::circle_target(socket, -1.0F, 0, 30, 0).has_value());
    EXPECT_FALSE(DefencePatrolPolicy::circle_target(socket, std::numeric_limits<float>::quiet_NaN(),
                                                    0, 30, 0)
                     .has_value());
}

}  // namespace
}  // namespace defence_patrol_test
}  // namespace drav_simulation_ai
