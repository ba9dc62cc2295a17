// Navigation over the generated rift-crucible arena's real grid, against the oracle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "arena/rift_crucible.h"
#include "drav_simulation_ai/navigation.h"
#include "oracle_lines.h"

namespace drav_simulation_ai {
namespace rift_crucible_navigation_test {

namespace {

const arena_data::PreparedArena& rift() {
    return testing::rift_crucible();
}

NavigationView rift_view() {
    const auto& data = rift().data;
    // The word planes belong to the static arena, which lives as long as the process, so they
    // outlast the view returned here.
    auto view =
        NavigationView::create({data.grid_width, data.grid_height, data.tile_size},
                               data.navigation.walkable_words, data.navigation.blocked_words, 1);
    EXPECT_TRUE(view.has_value());
    return *view;
}

// Each plane element carries 32 cells in its low bits although it is 64 bits wide, and each row
// starts on a new element. With two words per row, x = 37 and y = 2 read element 2 * 2 + 1 = 5,
// bit 5.
bool bit(const std::vector<std::uint64_t>& plane, std::uint32_t words_per_row, std::uint32_t x,
         std::uint32_t y) {
    return ((plane[std::size_t{y} * words_per_row + x / 32] >> (x % 32)) & 1U) != 0;
}

TEST(RiftCrucibleNavigation, RoutesBetweenTheHangarsAgreeWithTheOracle) {
    const auto& data = rift().data;
    ASSERT_EQ(data.hangars.size(), 2u);
    const NavigationView view = rift_view();
    const NavigationGrid& grid = view.grid();
    EXPECT_EQ(grid.width, 64u);
    EXPECT_EQ(grid.height, 48u);

    std::ostringstream commands;
    commands << "grid " << grid.width << ' ' << grid.height << " 0\n";
    for (std::uint32_t y = 0; y < grid.height; ++y) {
        for (std::uint32_t x = 0; x < grid.width; ++x) {
            const bool walkable = bit(data.navigation.walkable_words, view.words_per_row(), x, y);
            const bool blocked = bit(data.navigation.blocked_words, view.words_per_row(), x, y);
            // A cell that is not walkable becomes '#' whatever its blocked bit says; 'x' is a
            // walkable cell that is blocked, and '.' is a free one.
            commands << (walkable ? (blocked ? 'x' : '.') : '#');
        }
        commands << '\n';
    }

    Navigator navigator;
    ASSERT_TRUE(navigator.prepare(view).has_value());
    std::vector<std::string> expected;
    // Every pad of hangar A to the matching pad of hangar B.
    const auto& pads_a = data.hangars[0].staging_pads;
    const auto& pads_b = data.hangars[1].staging_pads;
    ASSERT_FALSE(pads_a.empty());
    std::size_t routes = 0;
    // Stops at the shorter list, so a pad without a partner in the other hangar is left out.
    for (std::size_t i = 0; i < pads_a.size() && i < pads_b.size(); ++i) {
        const std::uint32_t from = start_cell(grid, static_cast<float>(pads_a[i].world_x),
                                              static_cast<float>(pads_a[i].world_z));
        const std::uint32_t to = goal_cell(grid, static_cast<float>(pads_b[i].world_x),
                                           static_cast<float>(pads_b[i].world_z));
        // Cells are row-major indices: at width 64, cell 200 is x = 200 % 64 = 8 and y = 200 / 64
        // = 3. A pad's cell may not be walkable itself, so the search runs between the nearest
        // walkable cells.
        const auto start = nearest_walkable(view, from % grid.width, from / grid.width);
        const auto goal = nearest_walkable(view, to % grid.width, to / grid.width);
        ASSERT_TRUE(start && goal) << "pad " << i;
        // Each route or flood command adds exactly one expected line, in the same order; the
        // oracle's answers are matched on that basis.
        commands << "route " << *start % grid.width << ' ' << *start / grid.width << ' '
                 << *goal % grid.width << ' ' << *goal / grid.width << '\n';
        std::string line = "route";
        if (navigator.search_route(view, *start, *goal)) {
            ++routes;
            for (const std::uint32_t cell : navigator.route())
                line += ' ' + std::to_string(cell);
        } else {
            line += " none";
        }
        expected.push_back(line);
        commands << "flood " << *start % grid.width << ' ' << *start / grid.width << '\n';
        navigator.prepare_route_costs_from_start(view, *start);
        line = "flood";
        // Only records in state 2 have their value compared. Any other state is written as -1, so
        // a leftover or unsettled value does not enter the comparison.
        for (const SearchRecord& record : navigator.search_records()) {
            line += ' ' + (record.state == 2 ? std::to_string(record.value) : "-1");
        }
        expected.push_back(line);
    }
    // If all pairs were unreachable, both sides could agree on "route none" throughout; at least
    // one real route is required.
    EXPECT_GT(routes, 0u);
    testing::expect_oracle_lines("bot_navigation.py", commands.str(), expected);
}

TEST(RiftCrucibleNavigation, WaypointsLeadAcrossTheArena) {
    const auto& data = rift().data;
    const NavigationView view = rift_view();
    Navigator navigator;
    const auto& a = data.hangars[0].staging_pads.front();
    const auto& b = data.hangars[1].staging_pads.front();
    NavigationPoint at{static_cast<float>(a.world_x), static_cast<float>(a.world_z)};
    const NavigationPoint goal{static_cast<float>(b.world_x), static_cast<float>(b.world_z)};
    // Step towards each waypoint, one tile per tick at most: the bot arrives.
    const float tile = static_cast<float>(data.tile_size);
    bool arrived = false;
    // A step covers at most a fifth of a tile, so 2000 ticks allow up to 400 tiles of travel on a
    // grid of 64 by 48. The limit ends the loop if the bot circles or gets stuck.
    for (std::uint64_t tick = 0; tick < 2000 && !arrived; ++tick) {
        const auto point = navigator.waypoint(view, at.x, at.z, goal.x, goal.z, tick, 60);
        ASSERT_TRUE(point.has_value());
        const float dx = point->x - at.x;
        const float dz = point->z - at.z;
        const float length = std::sqrt(dx * dx + dz * dz);
        // Capping the step at the remaining length keeps the bot from overshooting a near waypoint
        // and swinging around it.
        const float step = std::min(length, 0.2F * tile);
        // Standing exactly on the waypoint gives length 0; dividing by it would turn the position
        // into NaN, and the bot could then never arrive.
        if (length > 0.0F) {
            at.x += dx / length * step;
            at.z += dz / length * step;
        }
        arrived = std::abs(at.x - goal.x) < 1.0F && std::abs(at.z - goal.z) < 1.0F;
    }
    EXPECT_TRUE(arrived);
}

}  // namespace
}  // namespace rift_crucible_navigation_test
}  // namespace drav_simulation_ai
