/*
 * Checks route finding for bots on a grid of open and closed cells. A NavigationView joins the
 * grid with its walkable and blocked planes under a revision; a Navigator plans a route over that
 * view, follows it with a cursor on later ticks and also answers route lengths in cells. These
 * jobs share state: a route search discards prepared costs, recovery changes the order in which
 * neighbours are tried, and a new revision resets routes, costs and rotation. Small hand-drawn
 * maps give answers that can be counted by eye, and random maps are compared with a separate
 * script.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "drav_simulation_ai/navigation.h"
#include "drav_test/python.h"
#include "drav_test/split_mix.h"
#include "navigation_fixture.h"
#include "oracle_lines.h"

namespace drav_simulation_ai {
namespace navigation_test {

namespace {

using testing::NavigationFixture;

std::string message(NavigationError error) {
    return std::string(to_string(error));
}

// Two rooms joined by a one-cell corridor along x (cells 5..8 of row 4).
const std::vector<std::string> kTwoRooms = {
    "##############",  //
    "##############",  //
    "##...####...##",  //
    "##...####...##",  //
    "##..........##",  //
    "##...####...##",  //
    "##...####...##",  //
    "##############",  //
    "##############",  //
};

// An open band three cells high, narrowing into a passage at x = 14.
const std::vector<std::string> kBand = {
    "#####################",  //
    "#####################",  //
    "##............#######",  //
    "##...................",  //
    "##............#######",  //
    "#####################",  //
    "#####################",  //
};

// Both planes are empty for all rows of the table, so each row has mismatched planes too. That the
// grid errors come out first shows the order of checks: dimensions and tile size, then cell
// capacity, then planes. 512 × 512 = 262,144 cells still pass the capacity check, and 513 × 512 is
// 512 cells more.
TEST(NavigationView, RefusesInvalidGridsAndMismatchedPlanes) {
    const std::vector<std::uint64_t> none;
    struct Row {
        NavigationGrid grid;
        NavigationError error;
    };
    const Row rows[] = {
        {{0, 10, 16}, NavigationError::InvalidGrid},
        {{10, 0, 16}, NavigationError::InvalidGrid},
        {{65536, 1, 16}, NavigationError::InvalidGrid},
        {{1, 65536, 16}, NavigationError::InvalidGrid},
        {{10, 10, 0}, NavigationError::InvalidGrid},
        {{10, 10, 65536}, NavigationError::InvalidGrid},
        {{513, 512, 16}, NavigationError::CellCapacity},
        {{65535, 65535, 16}, NavigationError::CellCapacity},
        {{512, 512, 16}, NavigationError::PlaneMismatch},
    };
    for (const Row& row : rows) {
        const auto view = NavigationView::create(row.grid, none, none, 1);
        ASSERT_FALSE(view.has_value()) << row.grid.width << "x" << row.grid.height;
        EXPECT_EQ(view.error(), row.error) << row.grid.width << "x" << row.grid.height;
    }
    EXPECT_EQ(message(NavigationError::InvalidGrid),
              "navigation grid dimensions and tile size must be positive 16-bit values");
    EXPECT_EQ(message(NavigationError::PlaneMismatch),
              "navigation planes do not match the arena grid");
    EXPECT_EQ(message(NavigationError::CellCapacity),
              "navigation cell capacity exceeds the safe range");
    EXPECT_EQ(message(NavigationError::RevisionReused),
              "navigation revision was reused for different arena data");
    EXPECT_EQ(message(NavigationError::ReplanTickOverflow), "navigation replan tick overflows");
    EXPECT_EQ(message(NavigationError::NonFinitePoint), "navigation point must be finite");

    // 512 × 512: 16 words a row.
    const std::vector<std::uint64_t> full(512 * 16, 0);
    // One word less than 512 rows of 16 words. It is tried in each plane in turn, since checking
    // the size of one alone would let the other be read past its end.
    const std::vector<std::uint64_t> short_plane(512 * 16 - 1, 0);
    EXPECT_TRUE(NavigationView::create({512, 512, 16}, full, full, 1).has_value());
    EXPECT_EQ(NavigationView::create({512, 512, 16}, short_plane, full, 1).error(),
              NavigationError::PlaneMismatch);
    EXPECT_EQ(NavigationView::create({512, 512, 16}, full, short_plane, 1).error(),
              NavigationError::PlaneMismatch);
    EXPECT_EQ(NavigationView::create({1, 1, 65535}, std::vector<std::uint64_t>(1),
                                     std::vector<std::uint64_t>(1), 1)
                  .value()
                  .cell_count(),
              1u);
}

// The revision tells the navigator whether its stored routes still fit the map. The same number
// with a different tile size is refused and leaves the route in place; a new number clears the
// route, replan tick, rotation and cost cache.
TEST(Navigator, SameRevisionWithAnotherGridIsRefusedAndNewRevisionResetsButKeepsArrays) {
    const NavigationFixture rooms(kTwoRooms, 16);
    const NavigationFixture coarse(kTwoRooms, 32);
    Navigator navigator;
    ASSERT_TRUE(navigator.prepare(rooms.view(5)).has_value());
    const NavigationPoint from = rooms.centre(2, 4);
    const NavigationPoint to = rooms.centre(11, 4);
    // This and the calls below fill the state that the reset must clear: a route, a rotation
    // raised to 1 by recover_route, a route planned after it and a cached cost. Resetting an empty
    // navigator would prove nothing.
    ASSERT_TRUE(navigator.waypoint(rooms.view(5), from.x, from.z, to.x, to.z, 0, 60).has_value());
    navigator.recover_route();
    ASSERT_TRUE(navigator.waypoint(rooms.view(5), from.x, from.z, to.x, to.z, 0, 60).has_value());
    ASSERT_TRUE(
        navigator.route_cost_cells_between(rooms.view(5), from.x, from.z, to.x, to.z).has_value());
    ASSERT_TRUE(navigator.route_cursor().has_value());
    EXPECT_EQ(navigator.neighbour_rotation(), 1);

    const auto reused = navigator.waypoint(coarse.view(5), from.x, from.z, to.x, to.z, 1, 60);
    ASSERT_FALSE(reused.has_value());
    EXPECT_EQ(reused.error(), NavigationError::RevisionReused);
    EXPECT_TRUE(navigator.route_cursor().has_value());
    EXPECT_EQ(navigator.revision(), 5u);

    const std::uint32_t* storage = navigator.route_storage();
    ASSERT_TRUE(navigator.prepare(coarse.view(6)).has_value());
    // The same address before and after shows that the route array was kept and not allocated
    // again.
    EXPECT_EQ(navigator.route_storage(), storage);
    EXPECT_FALSE(navigator.route_cursor().has_value());
    EXPECT_FALSE(navigator.route_goal().has_value());
    EXPECT_FALSE(navigator.next_replan_tick().has_value());
    EXPECT_EQ(navigator.neighbour_rotation(), 0);
    EXPECT_EQ(navigator.cache_misses(), 0u);
    // Outcome 2 marks a cache slot as empty.
    for (const RouteCostEntry& entry : navigator.cost_cache())
        EXPECT_EQ(entry.outcome, 2);
}

// With no open cell near the target, the navigator gives back the target itself and records
// neither goal nor replan tick, so the caller still has a point to steer for. The map is 14 × 14
// with one room at cells 2 to 4 on both axes.
TEST(Navigator, ClosedTargetAnswersTheTargetAndLeavesTheRoute) {
    std::vector<std::string> rows(14, std::string(14, '#'));
    for (int y = 2; y < 5; ++y)
        rows[y].replace(2, 3, "...");
    const NavigationFixture fixture(rows);
    Navigator navigator;
    // Cell (11, 11) and everything within three rings of it is closed.
    const NavigationPoint from = fixture.centre(3, 3);
    const NavigationPoint to = fixture.centre(11, 11);
    const auto point = navigator.waypoint(fixture.view(), from.x, from.z, to.x, to.z, 0, 60);
    ASSERT_TRUE(point.has_value());
    EXPECT_EQ(*point, to);
    EXPECT_FALSE(navigator.route_goal().has_value());
    EXPECT_FALSE(navigator.next_replan_tick().has_value());
    // Ring 3 reaches the room from (7, 7): its corner (4, 4).
    EXPECT_EQ(nearest_walkable(fixture.view(), 7, 7), fixture.cell(4, 4));
    // From (8, 8) three rings reach back to 5, one short of the room's last cell 4.
    EXPECT_EQ(nearest_walkable(fixture.view(), 8, 8), std::nullopt);
    // A start without an open cell nearby prepares nothing.
    ASSERT_TRUE(navigator.prepare_route_costs(fixture.view(), from.x, from.z).value());
    EXPECT_EQ(navigator.prepared_cost_revision(), 1u);
    // A failed preparation also discards the earlier one: the prepared revision goes from 1 to 0,
    // so costs counted from the old start are not taken for the new one.
    EXPECT_FALSE(navigator.prepare_route_costs(fixture.view(), to.x, to.z).value());
    EXPECT_EQ(navigator.prepared_cost_revision(), 0u);
}

// Bot and target share cell (3, 3), so the target is the answer without a route. The goal and a
// replan tick are stored all the same: 100 + 60 = 160, which tick 159 leaves alone and tick 160
// moves to 220. A different goal cell does not wait for that tick, as 161 + 60 = 221 shows.
TEST(Navigator, BotInItsGoalCellPlansNoRouteAndRetriesAfterTheInterval) {
    const NavigationFixture fixture(kTwoRooms);
    Navigator navigator;
    const NavigationView view = fixture.view();
    const NavigationPoint at = fixture.centre(3, 3);
    const NavigationPoint to{at.x + 2.0F, at.z + 1.0F};
    EXPECT_EQ(navigator.waypoint(view, at.x, at.z, to.x, to.z, 100, 60).value(), to);
    EXPECT_EQ(navigator.route_goal(), fixture.cell(3, 3));
    EXPECT_EQ(navigator.next_replan_tick(), 160u);
    EXPECT_EQ(navigator.waypoint(view, at.x, at.z, to.x, to.z, 159, 60).value(), to);
    EXPECT_EQ(navigator.next_replan_tick(), 160u);
    EXPECT_EQ(navigator.waypoint(view, at.x, at.z, to.x, to.z, 160, 60).value(), to);
    EXPECT_EQ(navigator.next_replan_tick(), 220u);
    // A new goal cell plans at once; the skip-ahead stops at the corridor's mouth (4, 4).
    const NavigationPoint other = fixture.centre(11, 6);
    EXPECT_EQ(navigator.waypoint(view, at.x, at.z, other.x, other.z, 161, 60).value(),
              fixture.centre(4, 4));
    EXPECT_EQ(navigator.next_replan_tick(), 221u);
    EXPECT_TRUE(navigator.route_cursor().has_value());
}

// A failed search counts as a plan for timing. The bot is given the target itself, no cursor is
// set, and the next attempt comes at 10 + 60 = 70, which spares a hopeless search on each tick in
// between.
TEST(Navigator, UnreachableGoalIsRetriedSixtyTicksLaterNotSooner) {
    std::vector<std::string> rows = kTwoRooms;
    rows[4] = "##...####...##";  // the corridor is gone
    const NavigationFixture fixture(rows);
    Navigator navigator;
    const NavigationView view = fixture.view();
    const NavigationPoint from = fixture.centre(3, 4);
    const NavigationPoint to = fixture.centre(11, 4);
    EXPECT_EQ(navigator.waypoint(view, from.x, from.z, to.x, to.z, 10, 60).value(), to);
    EXPECT_FALSE(navigator.route_cursor().has_value());
    EXPECT_EQ(navigator.next_replan_tick(), 70u);
    for (const std::uint64_t tick : {11u, 40u, 69u}) {
        EXPECT_EQ(navigator.waypoint(view, from.x, from.z, to.x, to.z, tick, 60).value(), to);
        EXPECT_EQ(navigator.next_replan_tick(), 70u) << tick;
    }
    EXPECT_EQ(navigator.waypoint(view, from.x, from.z, to.x, to.z, 70, 60).value(), to);
    EXPECT_EQ(navigator.next_replan_tick(), 130u);
}

// UINT64_MAX - 59 plus 60 is one more than a 64-bit tick can hold. The error must come before
// anything is stored, because cursor, goal and replan tick 60 have to stay as they were. One tick
// earlier the sum is exactly UINT64_MAX, which is still valid.
TEST(Navigator, ReplanTickOverflowLeavesTheRouteUnchanged) {
    const NavigationFixture fixture(kTwoRooms);
    Navigator navigator;
    const NavigationView view = fixture.view();
    const NavigationPoint from = fixture.centre(2, 4);
    const NavigationPoint to = fixture.centre(11, 4);
    ASSERT_TRUE(navigator.waypoint(view, from.x, from.z, to.x, to.z, 0, 60).has_value());
    const auto cursor = navigator.route_cursor();
    const auto goal = navigator.route_goal();
    ASSERT_TRUE(cursor.has_value());
    // Another goal cell, so that a goal stored before the error would show up in the comparison.
    const NavigationPoint other = fixture.centre(11, 2);
    const auto overflow =
        navigator.waypoint(view, from.x, from.z, other.x, other.z, UINT64_MAX - 59, 60);
    ASSERT_FALSE(overflow.has_value());
    EXPECT_EQ(overflow.error(), NavigationError::ReplanTickOverflow);
    EXPECT_EQ(navigator.route_cursor(), cursor);
    EXPECT_EQ(navigator.route_goal(), goal);
    EXPECT_EQ(navigator.next_replan_tick(), 60u);
    // The last tick that still fits plans.
    EXPECT_TRUE(navigator.waypoint(view, from.x, from.z, other.x, other.z, UINT64_MAX - 60, 60)
                    .has_value());
    EXPECT_EQ(navigator.next_replan_tick(), UINT64_MAX);
}

// The bot stands in the mouth cell (4, 4) with the one-cell corridor ahead. If it is more than
// 0.025 tiles off the corridor's line, it is first sent to the centre of its own cell; at 0.025 or
// less it goes on to (5, 4). Both signs are tried, so the offset must be compared by size.
TEST(Navigator, PassageEntryCentresTheBotInItsOwnCellFirst) {
    // Tile 40: 0.025 tiles is exactly 1 world unit off the line.
    const NavigationFixture fixture(kTwoRooms, 40);
    const NavigationView view = fixture.view();
    const NavigationPoint mouth = fixture.centre(4, 4);
    const NavigationPoint to = fixture.centre(11, 4);
    struct Row {
        float offset;
        NavigationPoint expected;
    };
    const Row rows[] = {
        {1.2F, mouth},  // 0.03 tiles
        {-1.2F, mouth},
        {1.0F, fixture.centre(5, 4)},  // 0.025 tiles
        {-1.0F, fixture.centre(5, 4)},
        {0.0F, fixture.centre(5, 4)},
    };
    for (const Row& row : rows) {
        Navigator navigator;
        const auto point =
            navigator.waypoint(view, mouth.x, mouth.z + row.offset, to.x, to.z, 0, 60);
        ASSERT_TRUE(point.has_value());
        EXPECT_EQ(*point, row.expected) << row.offset;
        // Cells 5 to 11 of row 4 make seven: the route leaves out the start cell and includes the
        // goal.
        EXPECT_EQ(navigator.route().size(), 7u) << row.offset;
    }
    // Cell (6, 4) has walls on both sides and is itself a passage. The mouth (4, 4) lies in the
    // room and has no passage axis of its own, but it takes the corridor's for alignment because
    // the passage begins next to it. One cell farther back, (3, 4) has no alignment axis.
    EXPECT_EQ(passage_axis(view, fixture.cell(6, 4)), (PassageAxis{1, 0}));
    EXPECT_EQ(passage_axis(view, fixture.cell(4, 4)), std::nullopt);
    EXPECT_EQ(passage_alignment_axis(view, fixture.cell(4, 4)), (PassageAxis{1, 0}));
    EXPECT_EQ(passage_alignment_axis(view, fixture.cell(3, 4)), std::nullopt);
}

// Both later calls place the bot 3.2 units, or 0.2 tiles, short of the centre of (5, 4). They
// differ in the sideways offset, 1.6 units or none, so the distance along the corridor can't
// explain the different answers.
TEST(Navigator, PassageCellIsReachedOnlyInLineWithThePassage) {
    const NavigationFixture fixture(kTwoRooms, 16);
    const NavigationView view = fixture.view();
    const NavigationPoint start = fixture.centre(4, 4);
    const NavigationPoint to = fixture.centre(11, 4);
    Navigator navigator;
    ASSERT_EQ(navigator.waypoint(view, start.x, start.z, to.x, to.z, 0, 60).value(),
              fixture.centre(5, 4));
    // 0.2 tiles short of the passage cell's centre along the axis but 0.1 across: not reached.
    const NavigationPoint passage = fixture.centre(5, 4);
    EXPECT_EQ(
        navigator.waypoint(view, passage.x - 3.2F, passage.z + 1.6F, to.x, to.z, 1, 60).value(),
        passage);
    // In line: reached, the next passage cell follows (a passage cell never skips ahead).
    EXPECT_EQ(navigator.waypoint(view, passage.x - 3.2F, passage.z, to.x, to.z, 2, 60).value(),
              fixture.centre(6, 4));
}

// On open floor the waypoint may jump ahead along the route instead of going from one cell centre
// to the next. Near a passage the jump is cut short, so that the bot can line up at the mouth
// before it enters.
TEST(Navigator, SkipAheadLooksAtMostSixCellsAndNeverPastAPassageMouth) {
    const NavigationFixture fixture(kBand, 16);
    const NavigationView view = fixture.view();
    Navigator navigator;
    const NavigationPoint from = fixture.centre(2, 3);
    const NavigationPoint to = fixture.centre(18, 3);
    // Route cells 3..18 of row 3, the cursor at (3, 3): six cells further is (9, 3).
    EXPECT_EQ(navigator.waypoint(view, from.x, from.z, to.x, to.z, 0, 60).value(),
              fixture.centre(9, 3));
    // From (9, 3) the mouth (13, 3) is within six cells: the skip stops there.
    const NavigationPoint at = fixture.centre(9, 3);
    // Six cells on from (9, 3) would be (15, 3), already inside the passage.
    EXPECT_EQ(navigator.waypoint(view, at.x, at.z, to.x, to.z, 1, 60).value(),
              fixture.centre(13, 3));
    // The mouth has the alignment axis used for passage entry: (13, 3) touches the first passage
    // cell (14, 3), and (12, 3) does not.
    EXPECT_EQ(passage_alignment_axis(view, fixture.cell(13, 3)), (PassageAxis{1, 0}));
    EXPECT_EQ(passage_alignment_axis(view, fixture.cell(12, 3)), std::nullopt);
}

// The target lies 3 units off the centre of its cell. Outside that cell the bot is led to the
// centre; once in it, the exact target is returned and the cursor is cleared, which ends the
// route.
TEST(Navigator, ReachingTheGoalCellAnswersTheTarget) {
    const NavigationFixture fixture(kBand, 16);
    const NavigationView view = fixture.view();
    Navigator navigator;
    const NavigationPoint from = fixture.centre(3, 3);
    const NavigationPoint to = fixture.centre(5, 3);
    EXPECT_EQ(navigator.waypoint(view, from.x, from.z, to.x + 3.0F, to.z, 0, 60).value(),
              to);  // skip-ahead to the goal cell's centre
    EXPECT_EQ(navigator.waypoint(view, to.x, to.z, to.x + 3.0F, to.z, 1, 60).value(),
              (NavigationPoint{to.x + 3.0F, to.z}));
    EXPECT_FALSE(navigator.route_cursor().has_value());
}

// A diagonal step from (3, 2) to (4, 3) runs through the corner shared with (4, 2) and (3, 3). In
// the second map (4, 2) is a wall, and that one closed cell is enough to block the line, so a bot
// is not sent past the edge of a wall.
TEST(Navigator, CornerCrossingNeedsBothSideCellsOpen) {
    const NavigationFixture open({
        "#########",  //
        "#########",  //
        "##.....##",  //
        "##.....##",  //
        "##.....##",  //
        "#########",  //
        "#########",  //
    });
    const NavigationFixture one_side({
        "#########",  //
        "#########",  //
        "##..#..##",  //
        "##.....##",  //
        "##.....##",  //
        "#########",  //
        "#########",  //
    });
    EXPECT_TRUE(navigation_segment_clear(open.view(), 3, 2, 4, 3));
    EXPECT_FALSE(navigation_segment_clear(one_side.view(), 3, 2, 4, 3));
    Navigator navigator;
    const NavigationPoint a = one_side.centre(3, 2);
    const NavigationPoint b = one_side.centre(4, 3);
    EXPECT_FALSE(navigator.world_segment_clear(one_side.view(), a.x, a.z, b.x, b.z));
    EXPECT_TRUE(navigator.world_segment_clear(open.view(), a.x, a.z, b.x, b.z));
    // Two points of one open cell; a border point is moved in and snapped.
    EXPECT_TRUE(navigator.world_segment_clear(open.view(), a.x - 3.0F, a.z, a.x + 3.0F, a.z));
    // The point (1, 1) lies in cell (0, 0), part of the border wall. Moved in by two cells it
    // becomes (2, 2), which is open and in clear line with the start.
    EXPECT_TRUE(navigator.world_segment_clear(open.view(), a.x, a.z, 1.0F, 1.0F));
    // A wall inside the map gets no such help: (4, 2) counts as closed although (3, 2) beside it
    // is open.
    EXPECT_FALSE(navigator.world_point_is_navigable(one_side.view(), one_side.centre(4, 2).x,
                                                    one_side.centre(4, 2).z));
    EXPECT_TRUE(navigator.world_point_is_navigable(one_side.view(), a.x, a.z));
    EXPECT_TRUE(navigator.world_point_is_navigable(open.view(), 1.0F, 1.0F));
}

// The cache has four slots, filled in turn. The hop counts can be followed on the map: from (2, 2)
// to (11, 2) it is 2 down to the corridor, 9 across and 2 up, 13 in all.
TEST(Navigator, RouteCostCacheAnswersRepeatsAndOverwritesTheOldestSlot) {
    const NavigationFixture fixture(kTwoRooms);
    const NavigationView view = fixture.view();
    Navigator navigator;
    const NavigationPoint from = fixture.centre(2, 2);
    const NavigationPoint goals[5] = {fixture.centre(11, 2), fixture.centre(11, 6),
                                      fixture.centre(4, 6), fixture.centre(9, 4),
                                      fixture.centre(3, 3)};
    const std::uint32_t hops[5] = {13, 13, 6, 9, 2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(navigator.route_cost_cells_between(view, from.x, from.z, goals[i].x, goals[i].z)
                      .value(),
                  hops[i]);
    }
    EXPECT_EQ(navigator.cache_misses(), 4u);
    // A repeat is answered without a miss. It does not renew the entry either: the fifth goal
    // below still takes slot 0, so slots are replaced in the order of storing, not of last use.
    EXPECT_EQ(
        navigator.route_cost_cells_between(view, from.x, from.z, goals[0].x, goals[0].z).value(),
        hops[0]);
    EXPECT_EQ(navigator.cache_misses(), 4u);
    EXPECT_EQ(
        navigator.route_cost_cells_between(view, from.x, from.z, goals[4].x, goals[4].z).value(),
        hops[4]);
    EXPECT_EQ(navigator.cache_misses(), 5u);
    EXPECT_EQ(navigator.cost_cache()[0].goal, fixture.cell(3, 3));
    EXPECT_EQ(navigator.cache_slot(), 1);
    // The last miss's flood answers route_cost_cells_to for its start.
    EXPECT_EQ(navigator.route_cost_cells_to(view, goals[2].x, goals[2].z), 6u);

    // An unreachable goal is cached as no route.
    std::vector<std::string> rows = kTwoRooms;
    // With the corridor closed there is no route, and that answer is stored too, so the second
    // call adds no miss. Outcome 0 tells such an entry apart from an empty slot, which has 2.
    rows[4] = "##...####...##";
    const NavigationFixture split(rows);
    Navigator other;
    EXPECT_EQ(other.route_cost_cells_between(split.view(), from.x, from.z, goals[0].x, goals[0].z)
                  .value(),
              std::nullopt);
    EXPECT_EQ(other.route_cost_cells_between(split.view(), from.x, from.z, goals[0].x, goals[0].z)
                  .value(),
              std::nullopt);
    EXPECT_EQ(other.cache_misses(), 1u);
    EXPECT_EQ(other.cost_cache()[0].outcome, 0);
}

// Prepared costs are good until a route search or a recovery. Each of the two is tried after a new
// preparation, and route_cost_cells_to then answers nothing rather than an outdated number, so a
// caller has to prepare again before asking.
TEST(Navigator, RouteSearchAndRecoveryInvalidateThePreparedCosts) {
    const NavigationFixture fixture(kTwoRooms);
    const NavigationView view = fixture.view();
    Navigator navigator;
    const NavigationPoint from = fixture.centre(2, 2);
    const NavigationPoint to = fixture.centre(11, 6);
    EXPECT_EQ(navigator.route_cost_cells_to(view, to.x, to.z), std::nullopt);
    ASSERT_TRUE(navigator.prepare_route_costs(view, from.x, from.z).value());
    EXPECT_EQ(navigator.route_cost_cells_to(view, to.x, to.z), 13u);
    ASSERT_TRUE(navigator.waypoint(view, from.x, from.z, to.x, to.z, 0, 60).has_value());
    EXPECT_EQ(navigator.route_cost_cells_to(view, to.x, to.z), std::nullopt);
    ASSERT_TRUE(navigator.prepare_route_costs(view, from.x, from.z).value());
    navigator.recover_route();
    EXPECT_EQ(navigator.route_cost_cells_to(view, to.x, to.z), std::nullopt);
    EXPECT_FALSE(navigator.route_cursor().has_value());
    EXPECT_FALSE(navigator.next_replan_tick().has_value());
    // A cached pair stored under rotation 1 is not answered under rotation 2.
    ASSERT_TRUE(navigator.route_cost_cells_between(view, from.x, from.z, to.x, to.z).has_value());
    navigator.recover_route();
    // Start, goal and revision are the same, but recover_route has moved the rotation from 1 to 2,
    // so the stored pair no longer matches and a second miss is counted.
    ASSERT_TRUE(navigator.route_cost_cells_between(view, from.x, from.z, to.x, to.z).has_value());
    EXPECT_EQ(navigator.cache_misses(), 2u);
}

// Around the closed centre cell both ways from (2, 2) to (4, 4) take four steps, so the order in
// which neighbours are tried decides between them. Recovery changes that order, which gives a
// stuck bot another route of the same length.
TEST(Navigator, RecoveryRotationTakesTheOtherOfTwoEqualRoutes) {
    const NavigationFixture fixture({
        "#######",  //
        "#######",  //
        "##...##",  //
        "##.#.##",  //
        "##...##",  //
        "#######",  //
        "#######",  //
    });
    const NavigationView view = fixture.view();
    Navigator navigator;
    ASSERT_TRUE(navigator.prepare(view).has_value());
    ASSERT_TRUE(navigator.search_route(view, fixture.cell(2, 2), fixture.cell(4, 4)));
    // Copied, because the next search writes the navigator's route anew. The cells run from the
    // goal back towards the start, and the start itself is left out.
    const std::vector<std::uint32_t> first(navigator.route().begin(), navigator.route().end());
    navigator.recover_route();
    ASSERT_TRUE(navigator.search_route(view, fixture.cell(2, 2), fixture.cell(4, 4)));
    const std::vector<std::uint32_t> second(navigator.route().begin(), navigator.route().end());
    // Rotation 0 tries +x first: along the top row; rotation 1 tries +z first: down the left.
    EXPECT_EQ(first, (std::vector<std::uint32_t>{fixture.cell(4, 4), fixture.cell(4, 3),
                                                 fixture.cell(4, 2), fixture.cell(3, 2)}));
    EXPECT_EQ(second, (std::vector<std::uint32_t>{fixture.cell(4, 4), fixture.cell(3, 4),
                                                  fixture.cell(2, 4), fixture.cell(2, 3)}));
}

// A navigator may answer a search from routes it remembers, and such an answer must equal one
// searched from nothing. The same goals are asked again and again under two rotations, and the
// answers are compared with those of a new navigator brought to the same rotation.
TEST(Navigator, RepeatedSearchesAnswerLikeAFreshSearch) {
    const NavigationFixture ring({
        "#######",  //
        "#######",  //
        "##...##",  //
        "##.#.##",  //
        "##...##",  //
        "#######",  //
        "#######",  //
    });
    // The same grid with the right column closed.
    const NavigationFixture cut({
        "#######",  //
        "#######",  //
        "##..###",  //
        "##.#.##",  //
        "##...##",  //
        "#######",  //
        "#######",  //
    });
    // Uses a new navigator with no earlier routes, after as many recoveries as the rotation asks
    // for. The mark 9999 can't be a cell of a 49-cell grid, so a failed search is told apart from
    // an empty route.
    const auto fresh = [](const NavigationView& view, std::uint32_t start, std::uint32_t goal,
                          int rotation) {
        Navigator navigator;
        EXPECT_TRUE(navigator.prepare(view).has_value());
        for (int r = 0; r < rotation; ++r)
            navigator.recover_route();
        std::vector<std::uint32_t> route{9999};
        if (navigator.search_route(view, start, goal))
            route.assign(navigator.route().begin(), navigator.route().end());
        return route;
    };
    const auto search = [](Navigator& navigator, const NavigationView& view, std::uint32_t start,
                           std::uint32_t goal) {
        std::vector<std::uint32_t> route{9999};
        if (navigator.search_route(view, start, goal))
            route.assign(navigator.route().begin(), navigator.route().end());
        return route;
    };
    const NavigationView view = ring.view(1);
    const std::uint32_t start = ring.cell(2, 2);
    const std::uint32_t goals[] = {ring.cell(4, 4), ring.cell(4, 2), ring.cell(2, 4)};
    Navigator navigator;
    ASSERT_TRUE(navigator.prepare(view).has_value());
    // Two goals in turn, then a third that pushes the oldest out, under two rotations.
    for (int rotation = 0; rotation < 2; ++rotation) {
        // Three rounds, so that a goal pushed out in one round is asked again in the next.
        for (int round = 0; round < 3; ++round) {
            for (const std::uint32_t goal : {goals[0], goals[1], goals[0], goals[2]}) {
                EXPECT_EQ(search(navigator, view, start, goal), fresh(view, start, goal, rotation))
                    << rotation << ' ' << round << ' ' << goal;
            }
        }
        navigator.recover_route();
    }
    // A route search spends the prepared costs even when it is answered from memory.
    ASSERT_TRUE(navigator.prepare_route_costs(view, ring.centre(2, 2).x, ring.centre(2, 2).z));
    ASSERT_TRUE(navigator.route_cost_cells_to(view, ring.centre(4, 4).x, ring.centre(4, 4).z));
    search(navigator, view, start, goals[0]);
    EXPECT_FALSE(navigator.route_cost_cells_to(view, ring.centre(4, 4).x, ring.centre(4, 4).z));
    // A new revision forgets the routes of the old grid.
    const NavigationView closed = cut.view(2);
    // Two recoveries were made above, but preparing a new revision sets the rotation back to 0,
    // hence the 0 given to fresh below. In this map (4, 2) is a wall, so goals[1] has no route and
    // a remembered one would be caught. goals[0] can still be reached by the left column and the
    // bottom row.
    ASSERT_TRUE(navigator.prepare(closed).has_value());
    EXPECT_EQ(search(navigator, closed, start, goals[1]), (std::vector<std::uint32_t>{9999}));
    EXPECT_EQ(search(navigator, closed, start, goals[0]), fresh(closed, start, goals[0], 0));
}

// Start and goal are converted by different rules. A start may be any cell of the grid, 0 to 79
// here. A goal keeps two cells away from the border, in columns 2 to 7 and rows 2 to 5, so a huge
// coordinate gives 5 × 10 + 7 = 57. NaN ends at the lowest value allowed: column 0 for a start,
// column 2 for a goal.
TEST(Navigator, ConversionsClampTheStartToTheGridAndTheGoalToTheInterior) {
    const NavigationGrid grid{10, 8, 16};
    EXPECT_EQ(start_cell(grid, -5.0F, -5.0F), 0u);
    EXPECT_EQ(start_cell(grid, 1.0e9F, 1.0e9F), 79u);
    EXPECT_EQ(start_cell(grid, std::numeric_limits<float>::quiet_NaN(), 20.0F), 10u);
    EXPECT_EQ(goal_cell(grid, -5.0F, -5.0F), 2u * 10 + 2);
    EXPECT_EQ(goal_cell(grid, 1.0e9F, 1.0e9F), 5u * 10 + 7);
    EXPECT_EQ(goal_cell(grid, std::numeric_limits<float>::quiet_NaN(), 40.0F), 2u * 10 + 2);
    // A 2 × 2 grid has no room for a margin of two cells, and the goal becomes the last cell.
    EXPECT_EQ(goal_cell({2, 2, 16}, 100.0F, 100.0F), 3u);
    // Cell 13 is column 3 of row 1, so its centre is (3.5 × 16, 1.5 × 16).
    EXPECT_EQ(cell_centre(grid, 13), (NavigationPoint{56.0F, 24.0F}));
}

// Random grids against the independent oracle: route cells, hop floods, line tests and nearest
// open cells, every neighbour rotation.
TEST(Navigator, AgreesWithTheOracleOnRandomGrids) {
    // The fixed seed gives the same maps and questions on each run, so a mismatch can be repeated.
    // An added or removed draw changes all that follow it.
    drav_test::SplitMix64 random{0x5eed0a11u};
    // Commands and expected answers are built side by side. A question adds one line to each,
    // while a map adds commands alone; a question written to one and not the other would shift all
    // later comparisons.
    std::ostringstream commands;
    std::vector<std::string> expected;
    for (int grid_index = 0; grid_index < 200; ++grid_index) {
        // Widths of 33 and 34 need a second word for each row in the fixture's planes, which hold
        // 32 cells a word.
        const std::uint32_t width = random.between<std::uint32_t>(5, 34);
        const std::uint32_t height = random.between<std::uint32_t>(5, 30);
        const std::uint32_t open_permille = random.between<std::uint32_t>(450, 900);
        const std::uint8_t rotation = static_cast<std::uint8_t>(grid_index % 4);
        std::vector<std::string> rows(height, std::string(width, '#'));
        for (auto& row : rows) {
            for (char& c : row) {
                const std::uint32_t roll = random.below<std::uint32_t>(1000);
                // With 600 permille open, rolls 0 to 599 give '.', 600 to 649 give 'x', which is
                // walkable but blocked, and the rest '#'. The 'x' cells make both planes count
                // when a cell is judged open.
                c = roll < open_permille ? '.' : (roll < open_permille + 50 ? 'x' : '#');
            }
        }
        const NavigationFixture fixture(rows);
        const NavigationView view = fixture.view(1);
        Navigator navigator;
        ASSERT_TRUE(navigator.prepare(view).has_value());
        for (std::uint8_t r = 0; r < rotation; ++r)
            navigator.recover_route();

        commands << "grid " << width << ' ' << height << ' ' << int{rotation} << '\n';
        for (const auto& row : rows)
            commands << row << '\n';

        std::vector<std::uint32_t> open;
        for (std::uint32_t cell = 0; cell < width * height; ++cell) {
            if (view.cell_is_open(cell)) open.push_back(cell);
        }
        // With fewer than two open cells no two different ones can be drawn. An equal pair is
        // skipped before its command is written, so neither list gets a line for it.
        for (int q = 0; q < 6 && open.size() >= 2; ++q) {
            const std::uint32_t start = open[random.below(open.size())];
            const std::uint32_t goal = open[random.below(open.size())];
            if (start == goal) continue;
            commands << "route " << start % width << ' ' << start / width << ' ' << goal % width
                     << ' ' << goal / width << '\n';
            std::string line = "route";
            if (navigator.search_route(view, start, goal)) {
                for (const std::uint32_t cell : navigator.route())
                    line += ' ' + std::to_string(cell);
            } else {
                line += " none";
            }
            expected.push_back(line);
        }
        for (int q = 0; q < 2 && !open.empty(); ++q) {
            // The flood's start need not be open.
            const std::uint32_t start =
                q == 0 ? open[random.below(open.size())] : random.below(width * height);
            commands << "flood " << start % width << ' ' << start / width << '\n';
            navigator.prepare_route_costs_from_start(view, start);
            std::string line = "flood";
            for (const SearchRecord& record : navigator.search_records()) {
                // State 2 marks a record whose hop count is valid. Other records are written as
                // -1, so the line keeps one entry per cell and positions stay comparable.
                line += ' ' + (record.state == 2 ? std::to_string(record.value) : "-1");
            }
            expected.push_back(line);
        }
        for (int q = 0; q < 12; ++q) {
            const std::int64_t x0 = random.below(width);
            const std::int64_t y0 = random.below(height);
            // Every third line is an exact diagonal, which crosses corners.
            const std::int64_t span = random.between<std::int64_t>(-6, 6);
            const std::int64_t x1 = q % 3 == 0 ? x0 + span : random.below(width);
            // Among the diagonals q = 0, 3, 6 and 9, even q changes x and y alike and odd q with
            // opposite signs, so corners are crossed in both directions.
            const std::int64_t y1 =
                q % 3 == 0 ? y0 + (q % 2 == 0 ? span : -span) : random.below(height);
            commands << "line " << x0 << ' ' << y0 << ' ' << x1 << ' ' << y1 << '\n';
            expected.push_back(navigation_segment_clear(view, x0, y0, x1, y1) ? "line 1"
                                                                              : "line 0");
        }
        for (int q = 0; q < 6; ++q) {
            const std::int64_t x = random.below(width);
            const std::int64_t y = random.below(height);
            commands << "nearest " << x << ' ' << y << '\n';
            // The cell asked about may be closed, and where no open cell is near enough the answer
            // is the word none.
            const auto cell = nearest_walkable(view, x, y);
            expected.push_back("nearest " + (cell ? std::to_string(*cell) : std::string("none")));
        }
    }
    std::size_t clear_lines = 0;
    for (const std::string& line : expected)
        clear_lines += line == "line 1" ? 1 : 0;
    // Keeps the comparison meaningful: if nearly all lines were blocked, a line test that answered
    // 0 each time could agree. More than 50 of the 2,400 lines must be clear.
    EXPECT_GT(clear_lines, 50u);
    // One call after the loop covers the 200 maps, with the commands and the expected lines in the
    // order they were built.
    testing::expect_oracle_lines("bot_navigation.py", commands.str(), expected);
}

}  // namespace
}  // namespace navigation_test
}  // namespace drav_simulation_ai
