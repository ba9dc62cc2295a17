// The navigator's waypoint: when to replan, passage entry, the reached tests and the
// skip-ahead along the route.

#include <bit>
#include <cmath>

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"
#include "drav_simulation_ai/navigation.h"

namespace drav_simulation_ai {
namespace {

// Fractions of a tile: the cross-passage tolerance, the along-passage reach and the free reach.
constexpr float kPassageCrossTiles = 0.025F;
// Pins the exact bit pattern of the literal. Whoever changes the constant has to change the
// pattern with it, or the build stops.
static_assert(drav_core::bit_cast<std::uint32_t>(kPassageCrossTiles) == 0x3CCCCCCDu);
constexpr float kPassageAlongTiles = 0.25F;
static_assert(drav_core::bit_cast<std::uint32_t>(kPassageAlongTiles) == 0x3E800000u);
constexpr float kReachTiles = 0.42F;
static_assert(drav_core::bit_cast<std::uint32_t>(kReachTiles) == 0x3ED70A3Du);

// The farthest the skip-ahead looks along the route, in cells.
constexpr std::uint32_t kSkipAheadCells = 6;

}  // namespace

// Needs a route, so the cursor must be set on entry. It drops the cells already reached and
// returns the point to steer for. An empty result means the last cell was reached, and the cursor
// is then cleared.
std::optional<NavigationPoint> Navigator::follow(const NavigationView& view, float from_x,
                                                 float from_z) {
    const NavigationGrid& grid = view.grid();
    const float tile = drav_core::numeric::u32_to_f32(grid.tile_size);
    const std::uint32_t width = grid.width;
    const std::uint32_t bot = start_cell(grid, from_x, from_z);
    const std::int64_t bot_x = bot % width;
    const std::int64_t bot_y = bot / width;
    while (true) {
        const std::uint32_t k = *route_cursor_;
        const std::uint32_t cell = route_cells_[k];
        const NavigationPoint centre = cell_centre(grid, cell);
        const std::int64_t cx = cell % width;
        const std::int64_t cy = cell / width;

        if (const auto axis = passage_axis(view, cell)) {
            // True when the bot's cell is directly before or behind the passage cell, along its
            // axis.
            if (std::abs(bot_x - cx) == axis->dx && std::abs(bot_y - cy) == axis->dy) {
                const NavigationPoint own = cell_centre(grid, bot);
                const float offset =
                    axis->dx == 1 ? std::fabs(from_z - own.z) : std::fabs(from_x - own.x);
                // Too far off the centre line, the bot is sent to the middle of its own cell first
                // and enters the passage only once lined up. With tile 40 the tolerance is about 1
                // unit.
                if (offset > kPassageCrossTiles * tile) return own;
            }
        }

        const float dx = centre.x - from_x;
        const float dz = centre.z - from_z;
        bool reached = false;
        if (const auto axis = passage_alignment_axis(view, cell)) {
            const float along = axis->dx == 1 ? dx : dz;
            const float across = axis->dx == 1 ? dz : dx;
            // Near a passage the sideways tolerance is ten times tighter than the one along it:
            // with tile 40, about 1 against 10. Elsewhere a circle of about 16.8 is enough.
            reached = std::fabs(along) <= kPassageAlongTiles * tile &&
                      std::fabs(across) <= kPassageCrossTiles * tile;
        } else {
            const float reach = kReachTiles * tile;
            reached = drav_core::math::f32_fma(dx, dx, dz * dz) <= reach * reach;
        }

        if (reached) {
            // Index 0 is the goal, since routes are stored goal first.
            if (k == 0) {
                route_cursor_.reset();
                return std::nullopt;
            }
            // The loop then tests the next cell as well, so one call can pass several.
            route_cursor_ = k - 1;
            continue;
        }
        if (k == 0) return centre;

        const auto own = nearest_walkable(view, bot_x, bot_y);
        if (!own) return centre;
        // With k = 10 the search goes down to index 4; with k = 5 it stops at 0 rather than
        // wrapping.
        const std::uint32_t lowest = k > kSkipAheadCells ? k - kSkipAheadCells : 0;
        std::uint32_t j = k;
        // The skip may aim at a passage cell or its mouth but not beyond it, so the alignment is
        // not bypassed. If the current cell is one, j stays at k and nothing is skipped.
        while (j > lowest && !passage_alignment_axis(view, route_cells_[j]))
            --j;
        // Runs from the farthest cell allowed back towards the current one, so the first clear
        // line is the longest skip.
        for (std::uint32_t i = j; i < k; ++i) {
            const std::uint32_t ahead = route_cells_[i];
            if (navigation_segment_clear(view, *own % width, *own / width, ahead % width,
                                         ahead / width)) {
                route_cursor_ = i;
                return cell_centre(grid, ahead);
            }
        }
        return centre;
    }
}

// Keeps the stored route while it is usable and plans again when the goal cell changed, the way to
// the next cell closed, or no route is held and the wait is over. Where there is no route to
// follow, the target itself is returned.
std::expected<NavigationPoint, NavigationError> Navigator::waypoint(const NavigationView& view,
                                                                    float from_x, float from_z,
                                                                    float to_x, float to_z,
                                                                    std::uint64_t tick,
                                                                    std::uint32_t replan_interval) {
    if (auto prepared = prepare(view); !prepared) return std::unexpected(prepared.error());
    const NavigationGrid& grid = view.grid();
    const std::uint32_t width = grid.width;
    const NavigationPoint target{to_x, to_z};

    const std::uint32_t wanted = goal_cell(grid, to_x, to_z);
    const auto goal = nearest_walkable(view, wanted % width, wanted / width);
    if (!goal) return target;

    // Goals are compared as cells, so a target moving within its cell does not cause a new search.
    const bool goal_changed = !route_goal_ || *route_goal_ != *goal;
    bool blocked = false;
    if (!goal_changed && route_cursor_) {
        const std::uint32_t bot = start_cell(grid, from_x, from_z);
        const std::uint32_t next = route_cells_[*route_cursor_];
        blocked =
            !view.cell_is_open(bot) ||
            !navigation_segment_clear(view, bot % width, bot / width, next % width, next / width);
    }
    // The interval only paces attempts while no route is held; a live route does not expire with
    // time.
    const bool due = !route_cursor_ && (!next_replan_tick_ || tick >= *next_replan_tick_);
    if (goal_changed || blocked || due) {
        // Tested before the route is dropped, so this error leaves the route and goal in place.
        if (tick > UINT64_MAX - replan_interval) {
            return std::unexpected(NavigationError::ReplanTickOverflow);
        }
        const std::uint64_t next_replan = tick + replan_interval;
        route_cursor_.reset();
        const std::uint32_t from = start_cell(grid, from_x, from_z);
        if (const auto start = nearest_walkable(view, from % width, from / width)) {
            prepared_cost_revision_ = 0;
            // With equal cells there is nothing to search, and the cursor stays empty so that the
            // target is returned.
            if (*start != *goal) search_route(view, *start, *goal);
        }
        route_goal_ = *goal;
        // Set even if no route was found, which keeps a hopeless goal from being searched on every
        // call.
        next_replan_tick_ = next_replan;
    }

    if (!route_cursor_) return target;
    if (const auto point = follow(view, from_x, from_z)) return *point;
    return target;
}

}  // namespace drav_simulation_ai
