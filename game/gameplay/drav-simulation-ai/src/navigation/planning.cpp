// The navigation view, cell conversions and the grid queries, and the navigator's searches:
// the cost flood with its cache and the route search that `waypoint` runs.

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "drav_core/numeric.h"
#include "drav_simulation_ai/navigation.h"

namespace drav_simulation_ai {
namespace {

// Upper bound for width, height and tile size alike. Two factors of at most 65535 multiply to
// 4294836225, which still fits 32 unsigned bits, so a row-major cell index of a checked grid
// cannot wrap.
constexpr std::uint32_t kMaxGridValue = 65535;

// Directions by index: +x, +z, -x, -z (x step, y step).
constexpr std::int64_t kStepX[4] = {1, 0, -1, 0};
// Both tables are read with the same index, so their entries must stay paired. The order is also
// the one in which breadth_first tries neighbours when the rotation is 0.
constexpr std::int64_t kStepY[4] = {0, 1, 0, -1};

// The range test comes before the read, so a word past the end of the plane counts as a clear bit.
// The shift needs a bit below 64; is_open passes x % 32.
bool plane_bit(std::span<const std::uint64_t> plane, std::uint64_t word, std::uint64_t bit) {
    return word < plane.size() && ((plane[word] >> bit) & 1U) != 0;
}

// The result is left unclamped, because start_cell and goal_cell clamp it to different ranges. The
// tile must not be zero, which NavigationView::create checks.
std::int64_t to_cell_coordinate(float coordinate, std::uint32_t tile) {
    return drav_core::numeric::f32_to_i64_saturating(coordinate /
                                                     drav_core::numeric::u32_to_f32(tile));
}

}  // namespace

// The returned views point at string literals, so they stay valid for the whole run and need no
// owner.
std::string_view to_string(NavigationError error) {
    switch (error) {
        case NavigationError::NonFinitePoint:
            return "navigation point must be finite";
        case NavigationError::InvalidGrid:
            return "navigation grid dimensions and tile size must be positive 16-bit values";
        case NavigationError::PlaneMismatch:
            return "navigation planes do not match the arena grid";
        case NavigationError::CellCapacity:
            return "navigation cell capacity exceeds the safe range";
        case NavigationError::RevisionReused:
            return "navigation revision was reused for different arena data";
        case NavigationError::ReplanTickOverflow:
            return "navigation replan tick overflows";
    }
    // Reached only by a value that matches none of the cases above.
    return "navigation error";
}

// The checks build on each other: the ranges come first so that the products below cannot
// overflow, then the cell count, then the plane sizes derived from both. A view is filled only
// once all have passed.
std::expected<NavigationView, NavigationError> NavigationView::create(
    NavigationGrid grid, std::span<const std::uint64_t> walkable,
    std::span<const std::uint64_t> blocked, std::uint64_t revision) {
    if (grid.width == 0 || grid.height == 0 || grid.width > kMaxGridValue ||
        grid.height > kMaxGridValue || grid.tile_size == 0 || grid.tile_size > kMaxGridValue) {
        return std::unexpected(NavigationError::InvalidGrid);
    }
    // One factor is widened first, so the multiplication is done in 64 bits.
    const std::uint64_t cells = std::uint64_t{grid.width} * grid.height;
    if (cells > kMaxNavigationCells) return std::unexpected(NavigationError::CellCapacity);
    // Each 64-bit word carries 32 cells of a row, and a row starts on a new word. The division
    // rounds up: width 32 gives 63 / 32 = 1 word, width 33 gives 64 / 32 = 2. is_open relies on
    // the same layout.
    const std::uint32_t words_per_row = (grid.width + 31) / 32;
    const std::uint64_t words = std::uint64_t{grid.height} * words_per_row;
    // The sizes must match exactly; a plane that is too long is refused as well as one that is too
    // short.
    if (walkable.size() != words || blocked.size() != words) {
        return std::unexpected(NavigationError::PlaneMismatch);
    }
    NavigationView view;
    view.grid_ = grid;
    view.walkable_ = walkable;
    view.blocked_ = blocked;
    view.revision_ = revision;
    view.cell_count_ = cells;
    view.words_per_row_ = words_per_row;
    return view;
}

// The two outermost rows and columns on every side count as closed whatever the planes say. With
// width 10 only x from 2 to 7 can be open, and a grid under 5 cells wide or high has no open cell.
// Callers can therefore ask about any neighbour of a cell without a bounds check of their own, and
// negative coordinates are gone before the unsigned casts.
bool NavigationView::is_open(std::int64_t x, std::int64_t y) const {
    const std::int64_t width = grid_.width;
    const std::int64_t height = grid_.height;
    if (x < 2 || y < 2 || x >= width - 2 || y >= height - 2) return false;
    const auto ux = static_cast<std::uint64_t>(x);
    // With width 40 a row takes 2 words, so cell (35, 3) is in word 3 * 2 + 1 = 7 at bit 3.
    const std::uint64_t word = static_cast<std::uint64_t>(y) * words_per_row_ + ux / 32;
    return plane_bit(walkable_, word, ux % 32) && !plane_bit(blocked_, word, ux % 32);
}

// An index past the last cell gives a row at or beyond the height, which is_open answers with
// false.
bool NavigationView::cell_is_open(std::uint32_t cell) const {
    return is_open(cell % grid_.width, cell / grid_.width);
}

// Clamps to the whole grid, border included: with width 10 and tile 2, x = 30 gives 15 and then
// column 9. The cell may be closed, so callers pass it through nearest_walkable or test it first.
std::uint32_t start_cell(const NavigationGrid& grid, float x, float z) {
    const std::int64_t cx = std::clamp<std::int64_t>(to_cell_coordinate(x, grid.tile_size), 0,
                                                     std::int64_t{grid.width} - 1);
    const std::int64_t cy = std::clamp<std::int64_t>(to_cell_coordinate(z, grid.tile_size), 0,
                                                     std::int64_t{grid.height} - 1);
    return static_cast<std::uint32_t>(cy * grid.width + cx);
}

// Unlike start_cell, this clamps to the part of the grid where is_open can hold, so a target
// outside the arena is pulled to its inner edge. The cell can still be closed by the planes.
std::uint32_t goal_cell(const NavigationGrid& grid, float x, float z) {
    const auto interior = [](std::int64_t value, std::uint32_t extent) {
        const std::int64_t lo = std::min<std::int64_t>(std::int64_t{extent} - 1, 2);
        // With extent 10 the range is 2 to 7. With extent 1, lo is 0 and hi is raised from -2 to
        // 0, which keeps lo <= hi as std::clamp requires.
        const std::int64_t hi = std::max<std::int64_t>(std::int64_t{extent} - 3, lo);
        return std::clamp(value, lo, hi);
    };
    const std::int64_t cx = interior(to_cell_coordinate(x, grid.tile_size), grid.width);
    const std::int64_t cy = interior(to_cell_coordinate(z, grid.tile_size), grid.height);
    return static_cast<std::uint32_t>(cy * grid.width + cx);
}

// Searches square rings of radius 0 to 3 around the cell and returns the first open one. Within a
// ring the lowest row wins, then the lowest column, so an open diagonal cell at (x - 1, y - 1) is
// taken before the straight neighbour (x, y - 1). The fixed order makes equal input give the same
// cell each time.
std::optional<std::uint32_t> nearest_walkable(const NavigationView& view, std::int64_t x,
                                              std::int64_t y) {
    const std::int64_t width = view.grid().width;
    for (std::int64_t r = 0; r <= 3; ++r) {
        for (std::int64_t dy = -r; dy <= r; ++dy) {
            // is_open refuses these rows too; leaving here saves the inner loop.
            if (y + dy < 2) continue;
            for (std::int64_t dx = -r; dx <= r; ++dx) {
                // Keeps only the rim of the square, since the cells inside it were tried at a
                // smaller radius.
                if (std::abs(dx) != r && std::abs(dy) != r) continue;
                if (view.is_open(x + dx, y + dy)) {
                    return static_cast<std::uint32_t>((y + dy) * width + (x + dx));
                }
            }
        }
    }
    return std::nullopt;
}

// With width 10 and tile 4, cell 23 is column 3, row 2, and its centre is (14, 10).
NavigationPoint cell_centre(const NavigationGrid& grid, std::uint32_t cell) {
    const float tile = drav_core::numeric::u32_to_f32(grid.tile_size);
    const float cx = drav_core::numeric::u32_to_f32(cell % grid.width);
    const float cy = drav_core::numeric::u32_to_f32(cell / grid.width);
    return NavigationPoint{(cx + 0.5F) * tile, (cy + 0.5F) * tile};
}

// A cell is in a passage when exactly two opposite neighbours are open. Corners, dead ends,
// junctions and open floor give no axis. The cell itself is not tested, so the caller has to know
// that it is open.
std::optional<PassageAxis> passage_axis(const NavigationView& view, std::uint32_t cell) {
    const std::int64_t x = cell % view.grid().width;
    const std::int64_t y = cell / view.grid().width;
    const bool left = view.is_open(x - 1, y);
    const bool right = view.is_open(x + 1, y);
    const bool up = view.is_open(x, y - 1);
    const bool down = view.is_open(x, y + 1);
    if (left && right && !up && !down) return PassageAxis{1, 0};
    if (!left && !right && up && down) return PassageAxis{0, 1};
    return std::nullopt;
}

// Also covers the cells at the mouth of a passage: such a cell has no axis of its own, but a
// neighbour does and that axis runs through both. follow uses this to demand a tighter approach
// there. The x neighbours are tried first, so x wins where passages meet in both directions.
std::optional<PassageAxis> passage_alignment_axis(const NavigationView& view, std::uint32_t cell) {
    if (const auto own = passage_axis(view, cell)) return own;
    const std::int64_t width = view.grid().width;
    const std::int64_t x = cell % view.grid().width;
    const std::int64_t y = cell / view.grid().width;
    constexpr std::int64_t kOffsets[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& offset : kOffsets) {
        const std::int64_t nx = x + offset[0];
        const std::int64_t ny = y + offset[1];
        if (!view.is_open(nx, ny)) continue;
        // The sign is dropped because an axis has no direction: offset (-1, 0) becomes (1, 0). A
        // neighbour whose passage runs crosswise does not match.
        const PassageAxis along{std::abs(offset[0]), std::abs(offset[1])};
        if (passage_axis(view, static_cast<std::uint32_t>(ny * width + nx)) == along) return along;
    }
    return std::nullopt;
}

// Walks through the cells that the line between the two cell centres crosses and fails at the
// first closed one. It uses integers only, so no rounding can change the answer. Equal ends reduce
// to testing that one cell.
bool navigation_segment_clear(const NavigationView& view, std::int64_t x0, std::int64_t y0,
                              std::int64_t x1, std::int64_t y1) {
    if (!view.is_open(x0, y0)) return false;
    const std::int64_t nx = std::abs(x1 - x0);
    const std::int64_t ny = std::abs(y1 - y0);
    const std::int64_t sx = x1 > x0 ? 1 : (x1 < x0 ? -1 : 0);
    const std::int64_t sy = y1 > y0 ? 1 : (y1 < y0 ? -1 : 0);
    std::int64_t x = x0;
    std::int64_t y = y0;
    std::int64_t ix = 0;
    std::int64_t iy = 0;
    while (ix < nx || iy < ny) {
        // Compares where the line meets the next x border, (2 * ix + 1) / (2 * nx), with the next
        // y border, multiplied out to avoid division. From (5, 5) to (7, 6), nx is 2 and ny is 1:
        // a = 1 < b = 2 steps x, a = 3 > b = 2 steps y, a = 3 < b = 6 steps x, visiting (6, 5),
        // (6, 6) and (7, 6).
        const drav_core::numeric::u128 a = static_cast<drav_core::numeric::u128>(2 * ix + 1) * ny;
        const drav_core::numeric::u128 b = static_cast<drav_core::numeric::u128>(2 * iy + 1) * nx;
        if (a < b) {
            x += sx;
            ++ix;
        } else if (a > b) {
            y += sy;
            ++iy;
        } else {
            // A corner crossing: both cells beside it must be open.
            if (ix < nx && iy < ny) {
                // Without this test a line could slip diagonally between two closed cells that
                // touch at the corner.
                if (!view.is_open(x + sx, y) || !view.is_open(x, y + sy)) return false;
            }
            x += sx;
            y += sy;
            ++ix;
            ++iy;
        }
        if (!view.is_open(x, y)) return false;
    }
    return true;
}

// Drops the route, the replan time, the costs and the rotation, but keeps the buffers, the route
// memos and the revision, which prepare manages.
void Navigator::reset() {
    route_cursor_.reset();
    route_goal_.reset();
    next_replan_tick_.reset();
    prepared_cost_revision_ = 0;
    neighbour_rotation_ = 0;
    cache_.fill(RouteCostEntry{});
    cache_slot_ = 0;
    cache_misses_ = 0;
}

// With neither cursor nor replan tick, the next waypoint call plans at once. Turning the neighbour
// order lets breadth_first settle on another of several equally short routes. Memos and cached
// costs carry the rotation, so those made under a different one are not matched.
void Navigator::recover_route() {
    route_cursor_.reset();
    next_replan_tick_.reset();
    prepared_cost_revision_ = 0;
    neighbour_rotation_ = static_cast<std::uint8_t>((neighbour_rotation_ + 1) % 4);
}

// Brings the buffers in line with the view and has to run before any search. A known revision
// returns at once and keeps the route and caches, so the arena data must come with a new revision
// whenever it changes; only the grid's dimensions are compared here.
std::expected<void, NavigationError> Navigator::prepare(const NavigationView& view) {
    const NavigationGrid& grid = view.grid();
    if (view.revision() == revision_) {
        if (grid.width == width_ && grid.height == height_ && grid.tile_size == tile_size_) {
            return {};
        }
        return std::unexpected(NavigationError::RevisionReused);
    }
    // The arrays are indexed by cell and so need one entry per cell. A new revision of equal cell
    // count reuses them.
    if (view.cell_count() != route_cells_.size()) {
        assert(view.cell_count() <= kMaxNavigationCells && "validated cell capacity");
        const auto cells = static_cast<std::size_t>(view.cell_count());
        route_cells_ = std::vector<std::uint32_t>(cells);
        records_ = std::vector<SearchRecord>(cells);
        queue_ = std::vector<std::uint32_t>(cells);
        for (RouteMemo& memo : memo_)
            memo.cells = std::vector<std::uint32_t>(cells);
    }
    // Routes belong to the grid of one revision.
    for (RouteMemo& memo : memo_)
        memo.used = false;
    memo_slot_ = 0;
    revision_ = view.revision();
    width_ = grid.width;
    height_ = grid.height;
    tile_size_ = grid.tile_size;
    // Route, costs and rotation refer to the previous revision's cells and must not outlive it.
    reset();
    return {};
}

// Fills records_ by a breadth-first flood over open cells, with two meanings for the value: in
// state 1 it is the cell's predecessor, in state 2 the hops from the start. State 0 means not
// visited. Both kinds share records_ and queue_, so each run destroys the result of the one
// before.
void Navigator::breadth_first(const NavigationView& view, std::uint32_t start, std::uint32_t state,
                              std::optional<std::uint32_t> stop_at) {
    std::fill(records_.begin(), records_.end(), SearchRecord{});
    const std::int64_t width = view.grid().width;
    std::size_t head = 0;
    std::size_t tail = 0;
    queue_[tail++] = start;
    // In state 1 the start is its own predecessor; in state 2 it lies at 0 hops.
    records_[start] = SearchRecord{state, state == 1 ? start : 0};
    while (head < tail) {
        const std::uint32_t cell = queue_[head++];
        const std::int64_t x = cell % width;
        const std::int64_t y = cell / width;
        for (std::uint32_t k = 0; k < 4; ++k) {
            const std::uint32_t direction = (neighbour_rotation_ + k) % 4;
            const std::int64_t nx = x + kStepX[direction];
            const std::int64_t ny = y + kStepY[direction];
            if (!view.is_open(nx, ny)) continue;
            const auto next = static_cast<std::uint32_t>(ny * width + nx);
            // The first visit is final, which makes the distances shortest. It also lets a cell
            // enter the queue just once, so the queue never needs more than one slot per cell.
            if (records_[next].state != 0) continue;
            if (state == 1) {
                records_[next] = SearchRecord{1, cell};
            } else {
                const std::uint32_t hops = records_[cell].value;
                records_[next] = SearchRecord{2, hops == UINT32_MAX ? hops : hops + 1};
            }
            assert(tail < queue_.size() && "validated cell capacity");
            queue_[tail++] = next;
            // Stopping here leaves farther cells unvisited, so a stopped flood serves for one
            // route and not for costs in general.
            if (stop_at && next == *stop_at) return;
        }
    }
}

void Navigator::prepare_route_costs_from_start(const NavigationView& view, std::uint32_t start) {
    breadth_first(view, start, 2, std::nullopt);
    // route_cost_cells_to compares both stamps with the current state before it trusts the
    // records.
    prepared_cost_revision_ = view.revision();
    prepared_cost_rotation_ = neighbour_rotation_;
}

// Start and goal must differ, as waypoint ensures: the walk back would otherwise collect no cells
// and length - 1 would wrap. On success the route is in route_cells_ with the cursor set; on
// failure the cursor is left as it was.
bool Navigator::search_route(const NavigationView& view, std::uint32_t start, std::uint32_t goal) {
    // The walk below overwrites the flood's records.
    prepared_cost_revision_ = 0;
    for (const RouteMemo& memo : memo_) {
        if (!memo.used || memo.start != start || memo.goal != goal ||
            memo.rotation != neighbour_rotation_) {
            continue;
        }
        // Failed searches are remembered too, so an unreachable goal does not cost a full flood
        // each time.
        if (!memo.reached) return false;
        std::copy_n(memo.cells.begin(), memo.length, route_cells_.begin());
        route_cursor_ = memo.length - 1;
        return true;
    }
    breadth_first(view, start, 1, goal);
    RouteMemo& memo = memo_[memo_slot_];
    // The slots are reused in turn, overwriting the oldest entry.
    memo_slot_ = static_cast<std::uint8_t>((memo_slot_ + 1) % kRouteMemoEntries);
    memo.used = memo.cells.size() == route_cells_.size();
    memo.start = start;
    memo.goal = goal;
    memo.rotation = neighbour_rotation_;
    memo.reached = false;
    memo.length = 0;
    // The memo keeps reached at false here, which is what the lookup above reports next time.
    if (records_[goal].state != 1) return false;
    std::uint32_t length = 0;
    // Follows the predecessors back, so the route is stored goal first and without the start. For
    // start 12 and goal 15 along one row it holds 15, 14, 13 with the cursor at 2; following it
    // counts the cursor down to 0.
    for (std::uint32_t cell = goal; cell != start; cell = records_[cell].value) {
        assert(records_[cell].state == 1 && length < route_cells_.size() &&
               "validated navigation grid value");
        route_cells_[length++] = cell;
    }
    route_cursor_ = length - 1;
    if (memo.used) {
        std::copy_n(route_cells_.begin(), length, memo.cells.begin());
        memo.reached = true;
        memo.length = length;
    }
    return true;
}

// The goal comes first and the next cell last. The span points into route_cells_, so a later
// search or a prepare for a new revision can change or invalidate it.
std::span<const std::uint32_t> Navigator::route() const {
    if (!route_cursor_) return {};
    return std::span<const std::uint32_t>(route_cells_).first(*route_cursor_ + 1);
}

std::expected<bool, NavigationError> Navigator::prepare_route_costs(const NavigationView& view,
                                                                    float from_x, float from_z) {
    if (auto prepared = prepare(view); !prepared) return std::unexpected(prepared.error());
    // Cleared before the start is looked up, so that a failed call leaves no costs from an earlier
    // start to be read.
    prepared_cost_revision_ = 0;
    const std::uint32_t cell = start_cell(view.grid(), from_x, from_z);
    const auto start = nearest_walkable(view, cell % view.grid().width, cell / view.grid().width);
    if (!start) return false;
    prepare_route_costs_from_start(view, *start);
    return true;
}

// Reads the flood left by prepare_route_costs without searching. A route search in between voids
// it, and the answer is then empty, just as for a goal that cannot be reached. Zero means start
// and goal share a cell.
std::optional<std::uint32_t> Navigator::route_cost_cells_to(const NavigationView& view, float to_x,
                                                            float to_z) const {
    // Zero stands for no flood held. The rest rejects records made for another revision, rotation
    // or grid size.
    if (prepared_cost_revision_ == 0 || prepared_cost_revision_ != view.revision() ||
        prepared_cost_rotation_ != neighbour_rotation_ || records_.size() != view.cell_count()) {
        return std::nullopt;
    }
    const std::uint32_t cell = goal_cell(view.grid(), to_x, to_z);
    const auto goal = nearest_walkable(view, cell % view.grid().width, cell / view.grid().width);
    if (!goal || records_[*goal].state != 2) return std::nullopt;
    return records_[*goal].value;
}

// Answers from the cache if it can, else floods from the start. A miss thus also replaces the
// costs that route_cost_cells_to reads with those from this start, while a hit leaves them alone.
std::expected<std::optional<std::uint32_t>, NavigationError> Navigator::route_cost_cells_between(
    const NavigationView& view, float from_x, float from_z, float to_x, float to_z) {
    if (auto prepared = prepare(view); !prepared) return std::unexpected(prepared.error());
    const std::uint32_t width = view.grid().width;
    const std::uint32_t from = start_cell(view.grid(), from_x, from_z);
    const auto start = nearest_walkable(view, from % width, from / width);
    if (!start) return std::optional<std::uint32_t>{};
    const std::uint32_t to = goal_cell(view.grid(), to_x, to_z);
    const auto goal = nearest_walkable(view, to % width, to / width);
    if (!goal) return std::optional<std::uint32_t>{};
    // Outcome 0 is a known unreachable pair, 1 a known distance, and entries with outcome 2 are
    // skipped.
    for (const RouteCostEntry& entry : cache_) {
        if (entry.outcome != 2 && entry.revision == view.revision() && entry.start == *start &&
            entry.goal == *goal && entry.rotation == neighbour_rotation_) {
            if (entry.outcome == 0) return std::optional<std::uint32_t>{};
            return std::optional<std::uint32_t>{entry.hops};
        }
    }
    prepare_route_costs_from_start(view, *start);
    const bool reached = records_[*goal].state == 2;
    cache_[cache_slot_] = RouteCostEntry{static_cast<std::uint8_t>(reached ? 1 : 0),
                                         reached ? records_[*goal].value : 0,
                                         view.revision(),
                                         *start,
                                         *goal,
                                         neighbour_rotation_};
    cache_slot_ = static_cast<std::uint8_t>((cache_slot_ + 1) % kCostCacheEntries);
    if (cache_misses_ != UINT64_MAX) ++cache_misses_;
    if (!reached) return std::optional<std::uint32_t>{};
    return std::optional<std::uint32_t>{records_[*goal].value};
}

// Both ends are first moved to nearby open cells, so the test runs between those cells' centres
// and not between the given points. No search state is used or changed.
bool Navigator::world_segment_clear(const NavigationView& view, float from_x, float from_z,
                                    float to_x, float to_z) const {
    const std::uint32_t width = view.grid().width;
    const std::uint32_t from = start_cell(view.grid(), from_x, from_z);
    const auto start = nearest_walkable(view, from % width, from / width);
    const std::uint32_t to = goal_cell(view.grid(), to_x, to_z);
    const auto goal = nearest_walkable(view, to % width, to / width);
    if (!start || !goal) return false;
    return navigation_segment_clear(view, *start % width, *start / width, *goal % width,
                                    *goal / width);
}

// Judges the cell after goal_cell's clamping, without looking for an open neighbour.
bool Navigator::world_point_is_navigable(const NavigationView& view, float x, float z) const {
    return view.cell_is_open(goal_cell(view.grid(), x, z));
}

}  // namespace drav_simulation_ai
