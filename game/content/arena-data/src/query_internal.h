#pragma once
// Pieces shared by the box and terrain queries.

#include <cstdint>
#include <string_view>

#include "arena_data/collision_query.h"

namespace arena_data::collision_query::detail {

inline constexpr ArenaCollisionQueryError kInconsistent{
    ArenaCollisionQueryErrorKind::InvalidPreparedData, {}};

ArenaCollisionQueryError invalid_input(std::string_view what);

// An integer collision-box field as a 32-bit float (exact up to 2^24).
float box_float(std::int32_t value) noexcept;

// Cells [x0, x1) x [z0, z1) of a query footprint, before clamping to the grid.
struct CellRect {
    std::int64_t x0;
    std::int64_t x1;
    std::int64_t z0;
    std::int64_t z1;
};

CellRect float_cell_rect(const PreparedArenaData& arena, float xmin, float xmax, float zmin,
                         float zmax);

}  // namespace arena_data::collision_query::detail
