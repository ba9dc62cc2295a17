// Box, ramp and support queries over the spatial index. Every float operation below is written
// in the order the server and the clients share; min and max are plain comparisons.

#include <algorithm>
#include <bit>
#include <cmath>

#include "arena_data/collision_query.h"
#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"
#include "query_internal.h"

namespace arena_data {

namespace collision_query::detail {

// Box fields are 32-bit integers, and a float holds whole numbers exactly only up to 16777216, so
// larger coordinates may be rounded here. The integer AABB query further down skips this
// conversion and compares in 64-bit integers.
float box_float(std::int32_t value) noexcept {
    return drav_core::numeric::i32_to_f32(value);
}

}  // namespace collision_query::detail

namespace {

using collision_query::detail::box_float;
using collision_query::detail::invalid_input;
using collision_query::detail::kInconsistent;
using drav_core::math::plain_max;
using drav_core::math::plain_min;

// Compared with the displacement of the whole sweep along an axis, not with a normalised
// direction. Below it the tests stop dividing by that displacement and only ask whether the start
// lies within the bounds. The assert pins the exact bit pattern of the constant.
constexpr float kParallel = 1e-5f;
static_assert(drav_core::bit_cast<std::uint32_t>(kParallel) == 0x3727c5acu);

bool finite(ArenaVector3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float axis(ArenaVector3 v, int a) {
    return a == 0 ? v.x : (a == 1 ? v.y : v.z);
}

void set_axis(ArenaVector3& v, int a, float value) {
    (a == 0 ? v.x : (a == 1 ? v.y : v.z)) = value;
}

// Index 0, 1 and 2 stand for x, y and z, the same numbering axis() and set_axis() use, which lets
// the slab loop walk both in step.
struct BoxFloats {
    float centre[3];
    float half[3];
};

BoxFloats floats_of(const ArenaCollisionBox& box) {
    return {
        {box_float(box.center_x), box_float(box.center_y), box_float(box.center_z)},
        {box_float(box.half_extent_x), box_float(box.half_extent_y), box_float(box.half_extent_z)}};
}

struct Gradients {
    float gx;
    float gz;
};

// Rise in y per unit of x and of z. The surface climbs the full height 2 * hy over the full width
// 2 * hx, so with hy = 2, hx = 4 and sx = 1 the gradient is 0.5. An axis without slope, or with a
// half extent that is not positive, gives 0 instead of a division by zero.
Gradients ramp_gradients(const ArenaCollisionBox& box, const BoxFloats& f) {
    const float sx = box_float(box.slope_axis_x);
    const float sz = box_float(box.slope_axis_z);
    const float hx = f.half[0];
    const float hy = f.half[1];
    const float hz = f.half[2];
    const float gx = (sx != 0.0f && hx > 0.0f) ? (hy * sx) / hx : 0.0f;
    const float gz = (sz != 0.0f && hz > 0.0f) ? (hy * sz) / hz : 0.0f;
    return {gx, gz};
}

// 1 / sqrt(gx^2 + gz^2 + 1) with the sum's last step fused.
float ramp_normal_scale(Gradients g) {
    // Scales (-gx, 1, -gz), which is perpendicular to the slope, to unit length. For gx = 0.75 and
    // gz = 0 the sum is 1.5625, its root 1.25 and the scale 0.8, giving the normal (-0.6, 0.8, 0).
    // The sum is at least 1, so the root cannot be zero.
    return 1.0f /
           drav_core::math::f32_sqrt(drav_core::math::f32_fma(g.gx, g.gx, g.gz * g.gz + 1.0f));
}

// Total order of floats: -0 below +0; NaN does not reach here.
bool total_greater(float a, float b) {
    return drav_core::math::total_order_key(a) > drav_core::math::total_order_key(b);
}

}  // namespace

// --- candidate walk ---------------------------------------------------------------------------

namespace collision_query::detail {

ArenaCollisionQueryError invalid_input(std::string_view what) {
    return {ArenaCollisionQueryErrorKind::InvalidInput, what};
}

// Turns world bounds into cell ranges that include the lower cell and exclude the upper one. With
// a tile of 1000, xmin = -500 and xmax = 2000 give -1 to 3, that is cells -1 to 2. The range may
// lie outside the grid; walk_candidates clamps it.
CellRect float_cell_rect(const PreparedArenaData& arena, float xmin, float xmax, float zmin,
                         float zmax) {
    using drav_core::numeric::f32_to_i32_saturating;
    const float tile = drav_core::numeric::u32_to_f32(arena.tile_size);
    // The upper bound adds in 64 bits: a saturated floor of a huge query must not wrap.
    return {f32_to_i32_saturating(std::floor(xmin / tile)),
            std::int64_t{f32_to_i32_saturating(std::floor(xmax / tile))} + 1,
            f32_to_i32_saturating(std::floor(zmin / tile)),
            std::int64_t{f32_to_i32_saturating(std::floor(zmax / tile))} + 1};
}

}  // namespace collision_query::detail

namespace {

using collision_query::detail::CellRect;

// Integer division in C++ rounds toward zero, which would put -1 and 1 in the same cell. The
// correction makes floor_div(-1, 1000) equal -1. It holds for positive divisors only, so the
// caller rejects a tile size of zero or less first.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// Visits every candidate box of the chunks under `rect` once (per the scratch's epoch) and hands
// its index to `visit`, which answers false to stop early with an error already stored.
template <class Visit>
std::expected<void, ArenaCollisionQueryError> walk_candidates(const PreparedArenaData& arena,
                                                              std::span<std::uint32_t> marks,
                                                              std::uint32_t epoch, CellRect rect,
                                                              Visit&& visit) {
    // A dimension too large for 32 signed bits turns negative in the cast and is reported as
    // inconsistent data.
    const auto width = static_cast<std::int32_t>(arena.grid_width);
    const auto height = static_cast<std::int32_t>(arena.grid_height);
    if (width < 0 || height < 0) return std::unexpected(kInconsistent);
    // A range wholly outside the grid collapses under the clamp: cells -5 to -2 become 0 to 0. The
    // walk then succeeds without a visit, so a query off the map finds nothing rather than
    // failing.
    const std::int64_t x0 = std::clamp<std::int64_t>(rect.x0, 0, width);
    const std::int64_t x1 = std::clamp<std::int64_t>(rect.x1, 0, width);
    const std::int64_t z0 = std::clamp<std::int64_t>(rect.z0, 0, height);
    const std::int64_t z1 = std::clamp<std::int64_t>(rect.z1, 0, height);
    if (x0 >= x1 || z0 >= z1) return {};
    const ArenaSpatialIndex& spatial = arena.spatial;
    const auto size = static_cast<std::int32_t>(spatial.chunk_size_cells);
    // Guards the divisions in the loops below.
    if (size <= 0) return std::unexpected(kInconsistent);
    const std::uint64_t chunk_count = spatial.chunks.size();
    const auto& candidates = spatial.chunk_collision_box_indices;
    // Converts cells to chunks, with both ends included. For a chunk size of 8 and cells 5 to 17
    // (17 excluded), the columns run from 5 / 8 = 0 to 16 / 8 = 2. Negative values cannot occur
    // after the clamp, so plain division is enough.
    for (std::int64_t row = z0 / size; row <= (z1 - 1) / size; ++row) {
        for (std::int64_t column = x0 / size; column <= (x1 - 1) / size; ++column) {
            // Chunks are stored row by row. The number is checked against the table before it is
            // used as an index.
            const std::uint64_t number = static_cast<std::uint64_t>(row) * spatial.chunks_wide +
                                         static_cast<std::uint64_t>(column);
            if (number >= chunk_count) return std::unexpected(kInconsistent);
            const SpatialChunk& chunk = spatial.chunks[number];
            const std::uint64_t first = chunk.first_collision_box_index;
            const std::uint64_t end = first + chunk.collision_box_index_count;
            // Checking the whole range once lets the loop read candidates[k] without a test for
            // each entry.
            if (end > candidates.size()) return std::unexpected(kInconsistent);
            for (std::uint64_t k = first; k < end; ++k) {
                const std::uint32_t index = candidates[k];
                // Callers have already made sure that there is one mark per collision box, so
                // passing this test also makes the index valid for arena.collision_boxes, which
                // the visitors read unchecked.
                if (index >= marks.size()) return std::unexpected(kInconsistent);
                // A box may be listed under several chunks. Its mark is set before the visit, so
                // later listings in the same walk are skipped.
                if (marks[index] == epoch) continue;
                marks[index] = epoch;
                visit(index);
            }
        }
    }
    return {};
}

}  // namespace

// --- scratch ------------------------------------------------------------------------------------

std::expected<ArenaCollisionQueryScratch, ArenaCollisionQueryError>
ArenaCollisionQueryScratch::try_for(const PreparedArenaData& arena) {
    // Holds one mark per collision box, all zero at first. A scratch therefore fits only arenas
    // with the same number of boxes, and the queries compare the two counts before they walk.
    ArenaCollisionQueryScratch scratch;
    const std::size_t count = arena.collision_boxes.size();
    if (count != 0) {
        // Keeps allocation exceptions inside this function and hands them to the caller as an
        // error value.
        try {
            scratch.marks_.assign(count, 0);
        } catch (const std::exception&) {
            return std::unexpected(
                ArenaCollisionQueryError{ArenaCollisionQueryErrorKind::Allocation, {}});
        }
    }
    return scratch;
}

std::expected<void, ArenaCollisionQueryError> ArenaCollisionQueryScratch::visit_candidate_boxes(
    const PreparedArenaData& arena, float xmin, float xmax, float zmin, float zmax,
    void (*visit)(void* context, std::uint32_t box), void* context) {
    if (marks_.size() != arena.collision_boxes.size()) return std::unexpected(kInconsistent);
    // The callback must not start another query on this scratch: that would overwrite marks with a
    // newer epoch, and this walk could then visit a box twice.
    const std::uint32_t epoch = acquire_epoch();
    const auto rect = collision_query::detail::float_cell_rect(arena, xmin, xmax, zmin, zmax);
    return walk_candidates(arena, marks_, epoch, rect,
                           [&](std::uint32_t index) { visit(context, index); });
}

// Gives each walk a number that no current mark holds, so marks need no clearing between queries.
// When the counter reaches 0xFFFFFFFF the marks are wiped and numbering restarts at 1. Zero is
// kept for "not visited": handing it out after a wrap would make wiped boxes look visited and drop
// them silently. Queries write both the counter and the marks, so threads need a scratch each.
std::uint32_t ArenaCollisionQueryScratch::acquire_epoch() noexcept {
    std::uint32_t used = epoch_;
    if (used == 0xFFFFFFFFu) {
        std::fill(marks_.begin(), marks_.end(), 0u);
        used = 1;
    }
    epoch_ = used + 1;
    return used;
}

// --- one box, one ramp ------------------------------------------------------------------------

namespace collision_query::trace {

// Treats the moving box as a point by growing the fixed box by the mover's half extents, then
// clips the segment against the three axis slabs. The result is the fraction of the sweep at entry
// and the normal of the face entered. A sweep that begins inside gives fraction 0 and leaves the
// normal at its default value.
std::optional<SlabEntry> collision_aabb_entry(const ArenaCollisionBox& box, ArenaVector3 start,
                                              ArenaVector3 end,
                                              ArenaVector3 half_extents) noexcept {
    const BoxFloats f = floats_of(box);
    float tmin = 0.0f;
    float tmax = 1.0f;
    ArenaVector3 normal;
    for (int a = 0; a < 3; ++a) {
        const float q = axis(half_extents, a);
        const float lo = (f.centre[a] - f.half[a]) - q;
        const float hi = (f.centre[a] + f.half[a]) + q;
        const float s = axis(start, a);
        const float d = axis(end, a) - s;
        // With no real movement on this axis the start alone decides. Lying exactly on a face
        // counts as inside.
        if (std::fabs(d) < kParallel) {
            if (s < lo || s > hi) return std::nullopt;
            continue;
        }
        // For centre 10, half 2, q = 1 and a move from 0 to 20, the slab is 7 to 13, so t1 = 0.35
        // and t2 = 0.65. Moving the other way swaps their order, hence the min and max.
        const float t1 = (lo - s) / d;
        const float t2 = (hi - s) / d;
        const float tnear = plain_min(t1, t2);
        const float tfar = plain_max(t1, t2);
        // The axis entered last supplies the normal, which points against the motion. The
        // comparison is strict, so when two axes are entered at the same fraction the earlier one,
        // in x, y, z order, keeps the normal.
        if (tnear > tmin) {
            normal = {};
            set_axis(normal, a, d > 0.0f ? -1.0f : 1.0f);
        }
        tmin = plain_max(tmin, tnear);
        tmax = plain_min(tmax, tfar);
        // Equal values still pass, so grazing an edge or corner counts as a hit.
        if (tmin > tmax) return std::nullopt;
    }
    // Written as a negated range so that a NaN fraction is rejected as well.
    if (!(tmin >= 0.0f && tmin <= 1.0f)) return std::nullopt;
    return SlabEntry{tmin, normal};
}

// Clips the sweep against the ramp's x and z slabs, its bottom plane and its sloped top plane,
// each moved outward by the mover's half extents. tmin only grows and tmax only shrinks, and the
// ramp is missed once they cross. Whichever plane is entered last, the hit carries the normal of
// the slope.
std::optional<SlabEntry> ramp_entry(const ArenaCollisionBox& box, ArenaVector3 start,
                                    ArenaVector3 end, ArenaVector3 half_extents) noexcept {
    const BoxFloats f = floats_of(box);
    const Gradients g = ramp_gradients(box, f);
    // Without a gradient there is no sloped plane to clip against, and the caller does not fall
    // back to the box test for this kind.
    if (g.gx == 0.0f && g.gz == 0.0f) return std::nullopt;
    const float cx = f.centre[0], cy = f.centre[1], cz = f.centre[2];
    const float hx = f.half[0], hy = f.half[1], hz = f.half[2];
    const float qx = half_extents.x, qy = half_extents.y, qz = half_extents.z;
    const float dx = end.x - start.x;
    const float dy = end.y - start.y;
    const float dz = end.z - start.z;
    float tmin = 0.0f;
    float tmax = 1.0f;

    const float min_x = (cx - hx) - qx;
    const float max_x = (cx + hx) + qx;
    if (std::fabs(dx) < kParallel) {
        if (start.x < min_x || start.x > max_x) return std::nullopt;
    } else {
        const float t1 = (min_x - start.x) / dx;
        const float t2 = (max_x - start.x) / dx;
        tmin = plain_max(plain_min(t1, t2), 0.0f);
        tmax = plain_min(plain_max(t1, t2), 1.0f);
        if (tmax < tmin) return std::nullopt;
    }

    const float min_z = (cz - hz) - qz;
    const float max_z = (cz + hz) + qz;
    if (std::fabs(dz) < kParallel) {
        if (start.z < min_z || start.z > max_z) return std::nullopt;
    } else {
        const float t1 = (min_z - start.z) / dz;
        const float t2 = (max_z - start.z) / dz;
        tmin = plain_max(tmin, plain_min(t1, t2));
        tmax = plain_min(tmax, plain_max(t1, t2));
        if (tmax < tmin) return std::nullopt;
    }

    // Only the lower y bound is a flat plane, since the slope forms the upper one. Moving up
    // enters the solid here and raises tmin; moving down leaves it and lowers tmax.
    const float bottom = (cy - hy) - qy;
    if (std::fabs(dy) < kParallel) {
        if (!(start.y >= bottom)) return std::nullopt;
    } else {
        const float t = (bottom - start.y) / dy;
        if (dy > 0.0f)
            tmin = plain_max(tmin, t);
        else
            tmax = plain_min(tmax, t);
        if (tmax < tmin) return std::nullopt;
    }

    // The plane value y - x * gx - z * gz is a_term at the start and changes by b_term over the
    // sweep. The mover touches the solid while it is at most r_term, the ramp centre's value plus
    // the mover's reach toward the slope. With gx = 0.5, gz = 0, the ramp centred at 0 and half
    // extents of 1, r_term is 1.5; a drop from y = 4 to y = 0 at x = 0 enters at (1.5 - 4) / -4 =
    // 0.625.
    const float a_term = (start.y - start.x * g.gx) - start.z * g.gz;
    const float b_term = (dy - dx * g.gx) - dz * g.gz;
    const float r_term =
        std::fabs(g.gz) * qz + (std::fabs(g.gx) * qx + (((cy - cx * g.gx) - cz * g.gz) + qy));
    if (std::fabs(b_term) < kParallel) {
        if (!(a_term <= r_term)) return std::nullopt;
    } else {
        const float t = (r_term - a_term) / b_term;
        // A rising plane value means the mover is leaving the slope, so the crossing bounds the
        // exit; a falling one means it is approaching.
        if (b_term > 0.0f)
            tmax = plain_min(tmax, t);
        else
            tmin = plain_max(tmin, t);
        if (tmax < tmin) return std::nullopt;
    }

    if (!(tmin >= 0.0f && tmin <= 1.0f)) return std::nullopt;
    const float k = ramp_normal_scale(g);
    return SlabEntry{tmin, {-g.gx * k, k, -g.gz * k}};
}

}  // namespace collision_query::trace

// --- queries ------------------------------------------------------------------------------------

std::expected<void, ArenaCollisionQueryError> collision_query::validate_query(
    const PreparedArenaData& arena, ArenaVector3 start, ArenaVector3 end, ArenaVector3 half_extents,
    std::uint32_t category_mask, std::size_t mark_count) {
    if (!finite(start) || !finite(end) || !finite(half_extents))
        return std::unexpected(invalid_input("sweep geometry"));
    if (category_mask == 0) return std::unexpected(invalid_input("category mask"));
    // A different count means the scratch was made for an arena with another number of boxes, and
    // its marks could not be indexed by this one.
    if (mark_count != arena.collision_boxes.size()) return std::unexpected(kInconsistent);
    return {};
}

// Returns the earliest hit along the sweep, an empty optional if nothing is hit, or an error. The
// spatial index narrows the search in x and z only; height is left to the per-box tests.
ArenaQueryResult<ArenaCollisionHit> ArenaCollisionQueryScratch::first_collision_expanded(
    const PreparedArenaData& arena, ArenaVector3 start, ArenaVector3 end, ArenaVector3 half_extents,
    std::uint32_t category_mask) {
    if (auto checked = collision_query::validate_query(arena, start, end, half_extents,
                                                       category_mask, marks_.size());
        !checked)
        return std::unexpected(checked.error());
    // Negative half extents pass validation and become 0 here, which sweeps a point along that
    // axis.
    const ArenaVector3 q{plain_max(half_extents.x, 0.0f), plain_max(half_extents.y, 0.0f),
                         plain_max(half_extents.z, 0.0f)};
    const CellRect rect = collision_query::detail::float_cell_rect(
        arena, plain_min(start.x, end.x) - q.x, plain_max(start.x, end.x) + q.x,
        plain_min(start.z, end.z) - q.z, plain_max(start.z, end.z) + q.z);
    const std::uint32_t epoch = acquire_epoch();
    // A straight sweep is lowest at one of its ends. For a box with its top at 100, a body of half
    // height 20 whose centre goes from 110 to 105 begins in overlap, yet its entry at fraction 0
    // is dropped below because 105 > 100. Ramps have no such exception.
    const float lowest = plain_min(start.y, end.y);
    std::optional<ArenaCollisionHit> best;
    const auto walked = walk_candidates(arena, marks_, epoch, rect, [&](std::uint32_t index) {
        const ArenaCollisionBox& box = arena.collision_boxes[index];
        if ((category_mask & box.category_bits) == 0) return;
        std::optional<collision_query::trace::SlabEntry> entry;
        if (box.kind == ArenaCollisionKind::Ramp) {
            entry = collision_query::trace::ramp_entry(box, start, end, q);
        } else {
            entry = collision_query::trace::collision_aabb_entry(box, start, end, q);
            // A body whose centre stays above a box's top may slide while overlapping it.
            if (entry && entry->fraction == 0.0f &&
                lowest > box_float(box.center_y) + box_float(box.half_extent_y))
                entry.reset();
        }
        // On equal fractions the box visited first stays, so the order of chunks and of their
        // candidate lists decides ties.
        if (entry && (!best || entry->fraction < best->fraction))
            best = ArenaCollisionHit{entry->fraction, entry->normal, index};
    });
    // Inconsistent data found during the walk discards a hit already recorded.
    if (!walked) return std::unexpected(walked.error());
    return best;
}

ArenaQueryResult<float> ArenaCollisionQueryScratch::first_collision_fraction_expanded(
    const PreparedArenaData& arena, ArenaVector3 start, ArenaVector3 end, ArenaVector3 half_extents,
    std::uint32_t category_mask) {
    const auto hit = first_collision_expanded(arena, start, end, half_extents, category_mask);
    if (!hit) return std::unexpected(hit.error());
    // A miss is a successful result holding an empty optional, which callers must tell apart from
    // an error.
    if (!*hit) return std::optional<float>();
    return std::optional<float>((*hit)->fraction);
}

// Works wholly in integers and compares strictly, so boxes that merely share a face do not
// overlap. Ramps are not told apart and count with their full bounding box.
std::expected<bool, ArenaCollisionQueryError>
ArenaCollisionQueryScratch::any_collision_intersects_aabb_except(
    const PreparedArenaData& arena, const ArenaIntegerBox& box, std::uint32_t category_mask,
    std::optional<std::uint32_t> except_collision_box) {
    if (marks_.size() != arena.collision_boxes.size()) return std::unexpected(kInconsistent);
    if (category_mask == 0) return std::unexpected(invalid_input("category mask"));
    if (!(box.min_x < box.max_x && box.min_y < box.max_y && box.min_z < box.max_z))
        return std::unexpected(invalid_input("AABB"));
    const auto tile = static_cast<std::int32_t>(arena.tile_size);
    if (tile <= 0) return std::unexpected(kInconsistent);
    // The upper bounds are exclusive, hence the - 1 before the division. With a tile of 1000, a
    // box from 0 to 1000 covers cell 0 alone; without it the neighbouring cell would be searched
    // too.
    const CellRect rect{
        floor_div(box.min_x, tile), floor_div(std::int64_t{box.max_x} - 1, tile) + 1,
        floor_div(box.min_z, tile), floor_div(std::int64_t{box.max_z} - 1, tile) + 1};
    const std::uint32_t epoch = acquire_epoch();
    bool overlaps = false;
    const auto walked = walk_candidates(arena, marks_, epoch, rect, [&](std::uint32_t index) {
        const ArenaCollisionBox& c = arena.collision_boxes[index];
        // Compares the index stored in the box itself, not its position in the table.
        if (except_collision_box && c.index == *except_collision_box) return;
        if ((category_mask & c.category_bits) == 0) return;
        const auto strictly_overlaps = [](std::int32_t lo, std::int32_t hi, std::int32_t centre,
                                          std::int32_t half) {
            // Centre plus or minus half may leave the 32-bit range, so the sums are made in 64
            // bits.
            return std::int64_t{lo} < std::int64_t{centre} + half &&
                   std::int64_t{centre} - half < std::int64_t{hi};
        };
        if (strictly_overlaps(box.min_x, box.max_x, c.center_x, c.half_extent_x) &&
            strictly_overlaps(box.min_y, box.max_y, c.center_y, c.half_extent_y) &&
            strictly_overlaps(box.min_z, box.max_z, c.center_z, c.half_extent_z))
            overlaps = true;
    });
    if (!walked) return std::unexpected(walked.error());
    return overlaps;
}

// Finds the highest surface under a rectangular footprint whose top does not exceed maximum_top.
ArenaQueryResult<ArenaSupportSurface> ArenaCollisionQueryScratch::support_surface_within(
    const PreparedArenaData& arena, const ArenaSupportQuery& query) {
    if (!std::isfinite(query.center_x) || !std::isfinite(query.center_z) ||
        !std::isfinite(query.half_extent_x) || !std::isfinite(query.half_extent_z))
        return std::unexpected(invalid_input("support geometry"));
    // An infinite maximum_top is accepted, and positive infinity means no height limit. NaN is
    // refused because every comparison with it would fail.
    if (query.category_mask == 0 || std::isnan(query.maximum_top))
        return std::unexpected(invalid_input("support policy"));
    if (marks_.size() != arena.collision_boxes.size()) return std::unexpected(kInconsistent);
    const float x = query.center_x;
    const float z = query.center_z;
    const float gxq = plain_max(query.half_extent_x, 0.0f);
    const float gzq = plain_max(query.half_extent_z, 0.0f);
    const CellRect rect =
        collision_query::detail::float_cell_rect(arena, x - gxq, x + gxq, z - gzq, z + gzq);
    const std::uint32_t epoch = acquire_epoch();
    std::optional<ArenaSupportSurface> best;
    const auto walked = walk_candidates(arena, marks_, epoch, rect, [&](std::uint32_t index) {
        const ArenaCollisionBox& box = arena.collision_boxes[index];
        if ((query.category_mask & box.category_bits) == 0) return;
        if (!query.include_overhead_structures && box.overhead_structure) return;
        const BoxFloats f = floats_of(box);
        const float cx = f.centre[0], cy = f.centre[1], cz = f.centre[2];
        const float hx = f.half[0], hy = f.half[1], hz = f.half[2];
        // Touching edges count as support here, unlike in the integer overlap query.
        if (!(cx + hx >= x - gxq && cx - hx <= x + gxq && cz + hz >= z - gzq && cz - hz <= z + gzq))
            return;
        ArenaSupportSurface surface{0.0f, {0.0f, 1.0f, 0.0f}, index};
        if (box.kind == ArenaCollisionKind::Ramp) {
            const float sx = box_float(box.slope_axis_x);
            const float sz = box_float(box.slope_axis_z);
            // Position along the slope, from -1 at the low end to 1 at the high end, taken at the
            // footprint's uphill edge. With sx = 1, cx = 0, hx = 4, x = 1 and gxq = 1, u is 0.5;
            // with cy = 2 and hy = 2 the top is then 1.5 * 2 + 0 = 3. The clamp keeps a footprint
            // that reaches past an end at that end's height.
            float u = 1.0f;
            if (sx != 0.0f)
                u = sx * ((((sx * gxq) + x) - cx) / hx);
            else if (sz != 0.0f)
                u = sz * ((((sz * gzq) + z) - cz) / hz);
            u = drav_core::math::clamp(u, -1.0f, 1.0f);
            surface.top = (u + 1.0f) * hy + (cy - hy);
            const Gradients g = ramp_gradients(box, f);
            const float k = ramp_normal_scale(g);
            // Negating a zero gradient would yield -0, so zero is written out explicitly.
            surface.normal = {g.gx == 0.0f ? 0.0f : -g.gx * k, k, g.gz == 0.0f ? 0.0f : -g.gz * k};
        } else {
            surface.top = cy + hy;
        }
        if (!(surface.top <= query.maximum_top)) return;
        // Equal tops go to the lower box index, which makes the result independent of the order of
        // visits.
        if (!best || total_greater(surface.top, best->top) ||
            (!total_greater(best->top, surface.top) && index < best->collision_box_index))
            best = surface;
    });
    if (!walked) return std::unexpected(walked.error());
    return best;
}

// --- camera volumes -----------------------------------------------------------------------------

float collision_query::camera_volume_blend_weight(const ArenaCameraVolume& volume, float x, float y,
                                                  float z) noexcept {
    // The weight is 1 inside the volume and falls linearly to 0 across blend_distance outside it.
    // d is the smallest margin over the three axes, negative outside, so the fade follows the
    // worst axis rather than the straight-line distance. With a half extent of 10, a blend
    // distance of 4 and a point 11 from the centre on one axis, d = -1 and the weight is 3 / 4 =
    // 0.75.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return 0.0f;
    const float p[3] = {x, y, z};
    const std::int32_t centre[3] = {volume.center_x, volume.center_y, volume.center_z};
    const std::int32_t half[3] = {volume.half_extent_x, volume.half_extent_y, volume.half_extent_z};
    float d = std::numeric_limits<float>::infinity();
    for (int a = 0; a < 3; ++a) {
        const float m = box_float(half[a]) - std::fabs(p[a] - box_float(centre[a]));
        d = plain_min(d, m);
    }
    if (d >= 0.0f) return 1.0f;
    // Without a blend band the volume has a hard edge; this also keeps the division below from
    // dividing by zero.
    if (volume.blend_distance <= 0) return 0.0f;
    const float band = box_float(volume.blend_distance);
    if (d <= -band) return 0.0f;
    float w = (d + band) / band;
    w = plain_max(0.0f, w);
    w = plain_min(1.0f, w);
    return w;
}

}  // namespace arena_data
