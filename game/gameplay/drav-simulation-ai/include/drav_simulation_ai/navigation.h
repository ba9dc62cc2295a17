#pragma once
// Grid navigation of one bot pilot: breadth-first routes over the arena's navigation grid,
// periodic replanning, alignment with one-cell passages, skip-ahead along the route, hop-count
// floods with a small cache, and the integer grid line test. The grid is borrowed for one call
// through a NavigationView built from plain planes, so this library reads no arena data itself.
//
// A navigator allocates only in `prepare`, when the grid's cell count changes; every search
// reuses its three per-cell arrays.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace drav_simulation_ai {

// The arena grid: cell (x, y) covers world x in [x·tile, (x+1)·tile) and z in [y·tile, (y+1)·tile).
struct NavigationGrid {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t tile_size = 0;
};

// A world point on the navigation plane.
struct NavigationPoint {
    float x = 0.0F;
    float z = 0.0F;
    friend bool operator==(const NavigationPoint&, const NavigationPoint&) = default;
};

enum class NavigationError : std::uint8_t {
    NonFinitePoint = 0,
    InvalidGrid = 1,
    PlaneMismatch = 2,
    CellCapacity = 3,
    RevisionReused = 4,
    ReplanTickOverflow = 5,
};

std::string_view to_string(NavigationError error);

// The most cells a navigator accepts (512 × 512): bounds its three arrays at 4 MiB and a search
// at this many visits, whatever grid a hosted arena declares.
inline constexpr std::uint64_t kMaxNavigationCells = 262144;

// One step of a passage: (1, 0) along world x or (0, 1) along world z.
struct PassageAxis {
    std::int64_t dx = 0;
    std::int64_t dy = 0;
    friend bool operator==(const PassageAxis&, const PassageAxis&) = default;
};

// The grid and its walkable and blocked planes (32 cells per word, low bits used; bit x mod 32
// of word y·words_per_row + x/32 belongs to cell (x, y)) for one call.
class NavigationView {
  public:
    static std::expected<NavigationView, NavigationError> create(
        NavigationGrid grid, std::span<const std::uint64_t> walkable,
        std::span<const std::uint64_t> blocked, std::uint64_t revision);

    const NavigationGrid& grid() const { return grid_; }
    std::uint64_t revision() const { return revision_; }
    std::uint64_t cell_count() const { return cell_count_; }
    std::uint32_t words_per_row() const { return words_per_row_; }

    // Open: inside the interior (two-cell border excluded), walkable and not blocked.
    bool is_open(std::int64_t x, std::int64_t y) const;
    bool cell_is_open(std::uint32_t cell) const;

  private:
    NavigationView() = default;
    NavigationGrid grid_{};
    std::span<const std::uint64_t> walkable_{};
    std::span<const std::uint64_t> blocked_{};
    std::uint64_t revision_ = 0;
    std::uint64_t cell_count_ = 0;
    std::uint32_t words_per_row_ = 0;
};

// World point to cell. The start conversion clamps to the whole grid (where a bot stands), the
// goal conversion to the interior (targets and probes).
std::uint32_t start_cell(const NavigationGrid& grid, float x, float z);
std::uint32_t goal_cell(const NavigationGrid& grid, float x, float z);

// The first open cell within three rings of (x, y): smaller ring, then lower row, then lower
// column.
std::optional<std::uint32_t> nearest_walkable(const NavigationView& view, std::int64_t x,
                                              std::int64_t y);
NavigationPoint cell_centre(const NavigationGrid& grid, std::uint32_t cell);
std::optional<PassageAxis> passage_axis(const NavigationView& view, std::uint32_t cell);
std::optional<PassageAxis> passage_alignment_axis(const NavigationView& view, std::uint32_t cell);
// The grid line from (x0, y0) to (x1, y1) crosses only open cells; an exact corner crossing
// needs both side cells open.
bool navigation_segment_clear(const NavigationView& view, std::int64_t x0, std::int64_t y0,
                              std::int64_t x1, std::int64_t y1);

struct RouteCostEntry {
    std::uint8_t outcome = 2;  // 0 no route, 1 route found, 2 empty
    std::uint32_t hops = 0;
    std::uint64_t revision = 0;
    std::uint32_t start = 0;
    std::uint32_t goal = 0;
    std::uint8_t rotation = 0;
};

struct SearchRecord {
    std::uint32_t state = 0;  // 0 unvisited, 1 route search, 2 cost flood
    std::uint32_t value = 0;  // parent cell (state 1) or hop count (state 2)
};

class Navigator {
  public:
    static constexpr std::size_t kCostCacheEntries = 4;

    Navigator() = default;

    void reset();
    // What a safety recovery does to the route: drop it, allow a replan at once, and break ties
    // between equally short routes another way.
    void recover_route();
    std::expected<void, NavigationError> prepare(const NavigationView& view);

    std::expected<bool, NavigationError> prepare_route_costs(const NavigationView& view,
                                                             float from_x, float from_z);
    void prepare_route_costs_from_start(const NavigationView& view, std::uint32_t start);
    std::optional<std::uint32_t> route_cost_cells_to(const NavigationView& view, float to_x,
                                                     float to_z) const;
    std::expected<std::optional<std::uint32_t>, NavigationError> route_cost_cells_between(
        const NavigationView& view, float from_x, float from_z, float to_x, float to_z);
    bool world_segment_clear(const NavigationView& view, float from_x, float from_z, float to_x,
                             float to_z) const;
    bool world_point_is_navigable(const NavigationView& view, float x, float z) const;
    std::expected<NavigationPoint, NavigationError> waypoint(const NavigationView& view,
                                                             float from_x, float from_z, float to_x,
                                                             float to_z, std::uint64_t tick,
                                                             std::uint32_t replan_interval);

    // The route search of `waypoint` from a start to a distinct goal cell: writes the route goal
    // first and sets the cursor; answers whether the goal was reached. It spends the cost flood.
    bool search_route(const NavigationView& view, std::uint32_t start, std::uint32_t goal);

    std::optional<std::uint64_t> next_replan_tick() const { return next_replan_tick_; }
    std::optional<std::uint32_t> route_cursor() const { return route_cursor_; }
    std::optional<std::uint32_t> route_goal() const { return route_goal_; }
    // Route cells from the goal (entry 0) up to the cursor.
    std::span<const std::uint32_t> route() const;
    const std::array<RouteCostEntry, kCostCacheEntries>& cost_cache() const { return cache_; }
    std::uint64_t revision() const { return revision_; }
    std::uint64_t prepared_cost_revision() const { return prepared_cost_revision_; }
    std::uint8_t neighbour_rotation() const { return neighbour_rotation_; }
    std::uint8_t cache_slot() const { return cache_slot_; }
    std::uint64_t cache_misses() const { return cache_misses_; }
    std::span<const SearchRecord> search_records() const { return records_; }
    std::size_t array_length() const { return route_cells_.size(); }
    const std::uint32_t* route_storage() const { return route_cells_.data(); }

  private:
    // Shared breadth-first walk; `route_goal` stops it early when entered.
    void breadth_first(const NavigationView& view, std::uint32_t start, std::uint32_t state,
                       std::optional<std::uint32_t> stop_at);
    std::optional<NavigationPoint> follow(const NavigationView& view, float from_x, float from_z);

    // A pilot that steers towards two goals in one tick asks for the same two searches again on
    // the next tick while it stays in its cell; the last searches are kept and replayed.
    struct RouteMemo {
        bool used = false;
        bool reached = false;
        std::uint8_t rotation = 0;
        std::uint32_t start = 0;
        std::uint32_t goal = 0;
        std::uint32_t length = 0;
        std::vector<std::uint32_t> cells{};
    };
    static constexpr std::size_t kRouteMemoEntries = 2;
    std::array<RouteMemo, kRouteMemoEntries> memo_{};
    std::uint8_t memo_slot_ = 0;

    std::optional<std::uint64_t> next_replan_tick_{};
    std::optional<std::uint32_t> route_cursor_{};
    std::optional<std::uint32_t> route_goal_{};
    std::array<RouteCostEntry, kCostCacheEntries> cache_{};
    std::vector<std::uint32_t> route_cells_{};
    std::vector<SearchRecord> records_{};
    std::vector<std::uint32_t> queue_{};
    std::uint64_t revision_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t tile_size_ = 0;
    std::uint64_t prepared_cost_revision_ = 0;
    std::uint8_t prepared_cost_rotation_ = 0;
    std::uint8_t cache_slot_ = 0;
    std::uint64_t cache_misses_ = 0;
    std::uint8_t neighbour_rotation_ = 0;
};

}  // namespace drav_simulation_ai
