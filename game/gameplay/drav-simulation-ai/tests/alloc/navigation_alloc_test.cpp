/*
 * Checks that a prepared navigator answers waypoint and route cost queries without heap
 * allocation. The rooms are built and the first prepare is made before the counter starts, so only
 * repeated use is measured. A second room with the same cell count then replaces the first under
 * the same counter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drav_simulation_ai/navigation.h"
#include "drav_test/alloc_counter.h"
#include "navigation_fixture.h"

namespace drav_simulation_ai {
namespace navigation_alloc_test {

namespace {

// Puts a wall across the middle row with gaps at both ends: in a 40 by 30 room, row 15 is closed
// from column 10 to 29, so a route from row 3 to row 25 has to go round it.
std::vector<std::string> open_room(std::size_t width, std::size_t height) {
    std::vector<std::string> rows(height, std::string(width, '.'));
    rows[height / 2].replace(width / 4, width / 2, std::string(width / 2, '#'));
    return rows;
}

TEST(NavigationAllocations, TheCounterSeesAnEscapingVector) {
    // A counter that is not hooked in would also read zero, and the zero below would then prove
    // nothing.
    EXPECT_GE(drav_test::allocations_of_an_escaping_vector(), 2u);
}

TEST(NavigationAllocations, WaypointsAndRouteCostsAllocateNothingOncePrepared) {
    const testing::NavigationFixture fixture(open_room(40, 30));
    const testing::NavigationFixture same_size(open_room(40, 30), 24);
    Navigator navigator;
    ASSERT_TRUE(navigator.prepare(fixture.view(1)).has_value());
    const NavigationPoint from = fixture.centre(3, 3);
    const NavigationPoint to = fixture.centre(30, 25);

    drav_test::CountAllocations count;
    // The start and the goal shift with the tick, so the 29 passes ask different questions; every
    // third pass also calls recover_route.
    for (std::uint64_t tick = 0; tick < 200; tick += 7) {
        ASSERT_TRUE(navigator
                        .waypoint(fixture.view(1), from.x + static_cast<float>(tick % 50), from.z,
                                  to.x, to.z, tick, 60)
                        .has_value());
        ASSERT_TRUE(navigator
                        .route_cost_cells_between(fixture.view(1), from.x, from.z, to.x,
                                                  to.z - static_cast<float>(tick % 90))
                        .has_value());
        ASSERT_TRUE(navigator.prepare_route_costs(fixture.view(1), to.x, to.z).has_value());
        (void)navigator.route_cost_cells_to(fixture.view(1), from.x, from.z);
        if (tick % 3 == 0) navigator.recover_route();
    }
    // A new revision of the same cell count keeps the arrays.
    ASSERT_TRUE(navigator.prepare(same_size.view(2)).has_value());
    ASSERT_TRUE(navigator.waypoint(same_size.view(2), from.x, from.z, to.x, to.z, 0, 60));
    EXPECT_EQ(count.count(), 0u);
    EXPECT_TRUE(navigator.route_cursor().has_value());
}

}  // namespace
}  // namespace navigation_alloc_test
}  // namespace drav_simulation_ai
