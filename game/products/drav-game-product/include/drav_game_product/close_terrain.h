#pragma once
// The station of the close-terrain visual acceptance: the walkable, unblocked cell of the arena's
// grid whose 16 m square lies inside a terrain product, stands highest on it (ties within 5 cm go
// to the cell nearer the terrain's centre), has no support surface within 5 cm under the terrain
// top and a clear 30 m view back toward the terrain's centre. An arena may force its station
// cell ("rift-crucible": row 10, column 17, looking along +z); a forced cell that qualifies is the
// station, whatever other terrain products hold.

#include <cstdint>
#include <expected>
#include <string_view>

namespace arena_data {
struct PreparedArenaData;
}

namespace drav_game_product::close_terrain {

inline constexpr std::uint32_t kStationRefused = 84;

struct Station {
    std::uint32_t support_state = 0;  // 0 no support surface, 1 one lower than the terrain
    float support_height = 0.0f;
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    float x = 0.0f;
    float z = 0.0f;
    float height = 0.0f;
    float yaw_degrees = 0.0f;

    friend bool operator==(const Station&, const Station&) = default;
};

// The station, or 84 when no cell qualifies or a query fails.
std::expected<Station, std::uint32_t> find_station(const arena_data::PreparedArenaData& arena,
                                                   std::string_view arena_id);

// True when `a` is greater than `b` in the total order of 32-bit floats.
bool total_order_greater(float a, float b) noexcept;

// Within one terrain: whether a cell at `height`, `d` (squared) from the terrain's centre, takes
// the place of the best cell so far. Heights within 5 cm tie, and the nearer cell wins the tie.
bool outranks_within_terrain(float height, float d, float best_height, float best_d) noexcept;
// Across terrains: the higher station in the total order of floats, then the lower row, then the
// lower column.
bool outranks_across_terrains(const Station& a, const Station& b) noexcept;

}  // namespace drav_game_product::close_terrain
