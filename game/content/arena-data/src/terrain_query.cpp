// Ground height, highest ground and terrain sweeps over the terrain products' collision grids.
// 64-bit floats throughout; integers widen with the exact conversions and results narrow once.

#include <cassert>
#include <cmath>
#include <limits>

#include "arena_data/collision_query.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"
#include "query_internal.h"

namespace arena_data {

namespace {

using collision_query::detail::invalid_input;
using collision_query::detail::kInconsistent;
using collision_query::terrain_trace::Triangle;
using drav_core::math::plain_max;
using drav_core::math::plain_min;
using drav_core::numeric::f64_to_f32;
using drav_core::numeric::f64_to_u64_saturating;
using drav_core::numeric::i64_to_f64;
using drav_core::numeric::u64_to_f64;

// Finds the terrain height at a point, the highest ground under a rectangle, and how far a moving
// point gets before it meets the ground. All three read a cell's four samples through corners and
// treat the cell as two flat triangles. The height queries work in millimetres; the sweep works in
// grid cells and hands each straight piece of its path to planar_hit, which measures with
// height_gap. An answer without a value means no ground was found, while bad input or a malformed
// product is an error. This constant is the sweep's slack for path fractions, grid positions and
// height gaps alike.
constexpr double kTolerance = 1e-7;
// Query arguments and results are in units, but samples, origins and spacing are stored in
// millimetres: a sample of 2500 is returned as 2.5.
constexpr double kMillimetresPerUnit = 1000.0;

// The grid can be queried: two samples per axis, a positive spacing and every sample present.
bool usable(const ArenaTerrainProduct& product) {
    const ArenaTerrainDomain& d = product.collision_domain;
    // Two samples are the least that bound a cell; with fewer, the later count - 2 would wrap
    // around. The count is widened to 64 bits before the multiplication so that large grids cannot
    // wrap into a false match. A 3 by 3 grid needs 9 heights and has 2 by 2 cells.
    return d.sample_count_x >= 2 && d.sample_count_z >= 2 && d.sample_spacing_millimeters > 0 &&
           std::uint64_t{d.sample_count_x} * d.sample_count_z ==
               product.collision_heights_millimeters.size();
}

// Heights in millimetres at the corners of one cell; the first digit is the step along X, the
// second the step along Z.
struct Corners {
    double h00, h10, h01, h11;
};

// Indexes without a bounds check, so callers must pass a usable product, i at most count_x - 2 and
// j at most count_z - 2.
Corners corners(const ArenaTerrainProduct& product, std::uint64_t i, std::uint64_t j) {
    const auto& heights = product.collision_heights_millimeters;
    const std::uint64_t stride = product.collision_domain.sample_count_x;
    // Samples lie row by row with X running fastest. With a stride of 4, cell (1, 2) starts at 1 +
    // 2 * 4 = 9 and reads samples 9, 10, 13 and 14.
    const std::uint64_t base = i + j * stride;
    return {static_cast<double>(heights[base]), static_cast<double>(heights[base + 1]),
            static_cast<double>(heights[base + stride]),
            static_cast<double>(heights[base + stride + 1])};
}

// The cell surface, split along the diagonal from h10 to h01.
double surface(const Corners& c, double fx, double fz, Triangle triangle) {
    // The lower plane is anchored at h00 and the upper one at h11. With h00 = 0, h10 = 1000, h01 =
    // 2000 and h11 = 5000, the point (0.25, 0.25) gives 500 + 250 = 750 on the lower plane, and
    // (0.75, 0.75) gives -1000 + 5000 - 750 = 3250 on the upper. Nothing is clamped, so a point
    // outside the chosen triangle gets the height of the extended plane.
    if (triangle == Triangle::Lower)
        return (fz * (c.h01 - c.h00)) + (c.h00 + (fx * (c.h10 - c.h00)));
    return ((c.h10 - c.h11) * (1.0 - fz)) + (c.h11 + ((c.h01 - c.h11) * (1.0 - fx)));
}

// Points on the diagonal count as lower. Both planes pass through h10 and h01, so apart from
// rounding the choice does not change the height there.
Triangle triangle_of(double fx, double fz) {
    return fx + fz <= 1.0 ? Triangle::Lower : Triangle::Upper;
}

// The maximum search's own arrangement of the two triangles; the upper one may differ from the
// surface formula in the last bit.
double lower_rearranged(const Corners& c, double fx, double fz) {
    return ((fx * (c.h10 - c.h00)) + c.h00) + (fz * (c.h01 - c.h00));
}
// Same plane as the upper branch of surface, but starting from its extended value at (0, 0), which
// is h10 + h01 - h11. For corners 0, 1000, 2000 and 5000 the point (0.75, 0.75) gives 3000 + 2250
// - 2000 = 3250 again.
double upper_rearranged(const Corners& c, double fx, double fz) {
    return (fz * (c.h11 - c.h10)) + ((fx * (c.h11 - c.h01)) + ((c.h10 + c.h01) - c.h11));
}

bool finite3(ArenaVector3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

namespace collision_query::terrain {

// A flat triangle is highest at a corner of whatever part of it the rectangle covers, so it is
// enough to test, in each touched cell, the corners of the clipped rectangle and the points where
// the diagonal enters and leaves it. Half extents should not be negative, since that would turn
// the rectangle inside out; the callers here raise them to zero or more first.
ArenaQueryResult<float> heightfield_maximum_within(const ArenaTerrainProduct& product, float x,
                                                   float z, float half_extent_x,
                                                   float half_extent_z) {
    if (!usable(product)) return std::unexpected(kInconsistent);
    const ArenaTerrainDomain& d = product.collision_domain;
    const double spacing = i64_to_f64(d.sample_spacing_millimeters);
    const double origin_x = i64_to_f64(d.origin_x_millimeters);
    const double origin_z = i64_to_f64(d.origin_z_millimeters);
    const double x_mm = static_cast<double>(x) * kMillimetresPerUnit;
    const double z_mm = static_cast<double>(z) * kMillimetresPerUnit;
    const double qx_mm = static_cast<double>(half_extent_x) * kMillimetresPerUnit;
    const double qz_mm = static_cast<double>(half_extent_z) * kMillimetresPerUnit;
    const double low_x = plain_max(x_mm - qx_mm, origin_x);
    const double low_z = plain_max(z_mm - qz_mm, origin_z);
    const double high_x =
        plain_min(qx_mm + x_mm, origin_x + u64_to_f64(d.sample_count_x - 1) * spacing);
    const double high_z =
        plain_min(qz_mm + z_mm, origin_z + u64_to_f64(d.sample_count_z - 1) * spacing);
    // The comparison is strict, so a rectangle that only touches the domain's edge, or one shrunk
    // to a point, still gets an answer.
    if (high_x < low_x || high_z < low_z) return std::optional<float>();

    // Five samples bound four cells, so the last cell index is count - 2.
    const std::uint64_t last_i = d.sample_count_x - 2;
    const std::uint64_t last_j = d.sample_count_z - 2;
    // The far edge of the domain has no cell of its own and is pulled back into the last one: with
    // 5 samples 500 apart, offset 2000 gives floor(4) = 4, which becomes cell 3.
    const auto cell = [spacing](double offset, std::uint64_t last) {
        return plain_min(last, f64_to_u64_saturating(std::floor(offset / spacing)));
    };
    const std::uint64_t i0 = cell(low_x - origin_x, last_i);
    const std::uint64_t i1 = cell(high_x - origin_x, last_i);
    const std::uint64_t j0 = cell(low_z - origin_z, last_j);
    const std::uint64_t j1 = cell(high_z - origin_z, last_j);
    // Clips a rectangle edge to one cell. With a spacing of 500 and edges at offsets 300 and 1200,
    // cell 0 is covered from 0.6 to 1, cell 1 from 0 to 1 and cell 2 from 0 to 0.4.
    const auto fraction = [spacing](double offset, std::uint64_t index) {
        return plain_min(plain_max(0.0, (offset - (u64_to_f64(index) * spacing)) / spacing), 1.0);
    };

    std::optional<double> best;
    const auto consider = [&best](double value) {
        // A NaN kept as the first value would stay for good, because no later value compares
        // greater than it.
        if (std::isnan(value)) return;
        if (!best || value > *best) best = value;
    };
    for (std::uint64_t j = j0; j <= j1; ++j) {
        const double glo = fraction(low_z - origin_z, j);
        const double ghi = fraction(high_z - origin_z, j);
        for (std::uint64_t i = i0; i <= i1; ++i) {
            const Corners c = corners(product, i, j);
            const double flo = fraction(low_x - origin_x, i);
            const double fhi = fraction(high_x - origin_x, i);
            const double points[4][2] = {{flo, glo}, {fhi, glo}, {flo, ghi}, {fhi, ghi}};
            for (const auto& p : points)
                consider(triangle_of(p[0], p[1]) == Triangle::Lower
                             ? lower_rearranged(c, p[0], p[1])
                             : upper_rearranged(c, p[0], p[1]));
            // Where the diagonal crosses the rectangle its ends may be higher than any corner.
            const double a = plain_max(flo, 1.0 - ghi);
            // From a to b is the range of fx in which the line fx + fz = 1 runs inside the clipped
            // rectangle. For fx from 0.2 to 0.9 and fz from 0.3 to 0.6 that is 0.4 to 0.7, with
            // end points (0.4, 0.6) and (0.7, 0.3). If b is less than a, the diagonal misses the
            // rectangle.
            const double b = plain_min(fhi, 1.0 - glo);
            if (b >= a) {
                for (const double f : {a, b}) {
                    // Diagonal points belong to both triangles, whose formulas can round
                    // differently, so the higher of the two results counts.
                    consider(lower_rearranged(c, f, 1.0 - f));
                    consider(upper_rearranged(c, f, 1.0 - f));
                }
            }
        }
    }
    if (!best) return std::optional<float>();
    return std::optional<float>(f64_to_f32(*best / kMillimetresPerUnit));
}

}  // namespace collision_query::terrain

namespace collision_query::terrain_trace {

// Distance in units between the sweep at fraction t and the surface below it, less the clearance.
// Positive means still free, zero or less means touching. The caller names the triangle, so that
// both ends of a piece are measured against the same plane.
std::expected<double, ArenaCollisionQueryError> TraceInterval::height_gap(double t,
                                                                          Triangle triangle) const {
    if (column < 0 || row < 0) return std::unexpected(kInconsistent);
    const auto i = static_cast<std::uint64_t>(column);
    const auto j = static_cast<std::uint64_t>(row);
    const std::uint64_t stride = sample_count_x;
    // Checks the largest of the four sample indices, the one for h11, before corners reads them.
    if (i + 1 >= stride ||
        (j + 1) * stride + i + 1 >= product->collision_heights_millimeters.size())
        return std::unexpected(kInconsistent);
    // The path in grid cells less the cell's own index is the place within the cell: gx0 = 2.25,
    // dgx = 4 and t = 0.5 give 4.25, which is 0.25 into column 4.
    const double fx = ((t * dgx) + gx0) - static_cast<double>(column);
    const double fz = ((t * dgz) + gz0) - static_cast<double>(row);
    const double h = surface(corners(*product, i, j), fx, fz, triangle);
    // Dividing by the negative constant converts to units and subtracts in one step. A surface of
    // 2000 under a sweep falling from 5 to 3 gives -2 + 4 - 0.5 = 1.5 at t = 0.5 with a clearance
    // of 0.5.
    return (h / -kMillimetresPerUnit) + (((t * (end_y - start_y)) + start_y) - clearance);
}

// Finds the first touch between t0 and t1. The range must stay within one cell and on one side of
// its diagonal, because only then is the gap a straight line in t that its two ends fully
// describe.
std::expected<std::optional<double>, ArenaCollisionQueryError> TraceInterval::planar_hit(
    double t0, double t1) const {
    if (t0 > t1) return std::optional<double>();
    // The ends of a piece often lie exactly on the diagonal, where rounding could pick either
    // triangle; the midpoint lies clearly on one side.
    const double m = (t0 + t1) * 0.5;
    const Triangle triangle =
        ((m * dgz) + ((((dgx * m) + gx0) - static_cast<double>(column)) + gz0)) -
                    static_cast<double>(row) <=
                1.0
            ? Triangle::Lower
            : Triangle::Upper;
    const auto g0 = height_gap(t0, triangle);
    if (!g0) return std::unexpected(g0.error());
    // A piece that begins at or below the surface hits at once, so a sweep starting underground
    // returns its starting fraction.
    if (*g0 <= kTolerance) return std::optional<double>(t0);
    const auto g1 = height_gap(t1, triangle);
    if (!g1) return std::unexpected(g1.error());
    if (*g1 > kTolerance) return std::optional<double>();
    // With nearly equal gaps the division below would be unstable, so the end of the piece is
    // taken as the hit.
    if (*g0 - *g1 <= kTolerance) return std::optional<double>(t1);
    // Linear interpolation to a gap of zero: gaps of 1.5 and -0.5 between t = 0.2 and t = 0.6 give
    // 0.75 * 0.4 + 0.2 = 0.5.
    return std::optional<double>((*g0 / (*g0 - *g1)) * (t1 - t0) + t0);
}

}  // namespace collision_query::terrain_trace

// The first product whose domain holds the point answers, even if a later one overlaps it with
// higher ground, so the order of terrain_products matters.
ArenaQueryResult<float> ArenaCollisionQueryScratch::terrain_height_at(
    const PreparedArenaData& arena, float x, float z) {
    if (!std::isfinite(x) || !std::isfinite(z))
        return std::unexpected(invalid_input("terrain point"));
    // The scratch must have been sized for this same arena, even though the terrain lookup does
    // not use the marks itself.
    if (marks_.size() != arena.collision_boxes.size()) return std::unexpected(kInconsistent);
    for (const ArenaTerrainProduct& product : arena.terrain_products) {
        if (!usable(product)) return std::unexpected(kInconsistent);
        const ArenaTerrainDomain& d = product.collision_domain;
        const double spacing = i64_to_f64(d.sample_spacing_millimeters);
        // The fused form rounds once, after subtracting the origin. For x = 1.5 and an origin of
        // -2000 the offset is 3500.
        const double a = drav_core::math::f64_fma(static_cast<double>(x), kMillimetresPerUnit,
                                                  -i64_to_f64(d.origin_x_millimeters));
        const double b = drav_core::math::f64_fma(static_cast<double>(z), kMillimetresPerUnit,
                                                  -i64_to_f64(d.origin_z_millimeters));
        // The domain's boundaries belong to it.
        if (b > u64_to_f64(d.sample_count_z - 1) * spacing || a < 0.0 ||
            a > u64_to_f64(d.sample_count_x - 1) * spacing || b < 0.0)
            continue;
        const std::uint64_t i = plain_min(std::uint64_t{d.sample_count_x} - 2,
                                          f64_to_u64_saturating(std::floor(a / spacing)));
        const std::uint64_t j = plain_min(std::uint64_t{d.sample_count_z} - 2,
                                          f64_to_u64_saturating(std::floor(b / spacing)));
        const double fx = (a - u64_to_f64(i) * spacing) / spacing;
        const double fz = (b - u64_to_f64(j) * spacing) / spacing;
        const double h = surface(corners(product, i, j), fx, fz, triangle_of(fx, fz));
        return std::optional<float>(f64_to_f32(h / kMillimetresPerUnit));
    }
    return std::optional<float>();
}

// Unlike terrain_height_at this asks each product and keeps the highest answer; one unusable
// product fails the whole query.
ArenaQueryResult<float> ArenaCollisionQueryScratch::terrain_maximum_height_within(
    const PreparedArenaData& arena, float x, float z, float half_extent_x, float half_extent_z) {
    if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(half_extent_x) ||
        !std::isfinite(half_extent_z))
        return std::unexpected(invalid_input("terrain footprint"));
    if (marks_.size() != arena.collision_boxes.size()) return std::unexpected(kInconsistent);
    // A negative extent becomes zero, which turns the footprint into a line or a point instead of
    // finding nothing.
    const float qx = plain_max(half_extent_x, 0.0f);
    const float qz = plain_max(half_extent_z, 0.0f);
    std::optional<float> best;
    for (const ArenaTerrainProduct& product : arena.terrain_products) {
        const auto answer =
            collision_query::terrain::heightfield_maximum_within(product, x, z, qx, qz);
        if (!answer) return std::unexpected(answer.error());
        if (*answer && (!best || **answer > *best)) best = **answer;
    }
    return best;
}

// Combines the best box top with the highest permitted terrain and returns the higher one. An
// error from the box query ends the call before terrain is read.
ArenaQueryResult<float> ArenaCollisionQueryScratch::support_surface_top_within_including_terrain(
    const PreparedArenaData& arena, const ArenaSupportQuery& query) {
    const auto boxes = support_surface_within(arena, query);
    if (!boxes) return std::unexpected(boxes.error());
    const float qx = plain_max(query.half_extent_x, 0.0f);
    const float qz = plain_max(query.half_extent_z, 0.0f);
    std::optional<float> ground;
    for (const ArenaTerrainProduct& product : arena.terrain_products) {
        if ((product.category_bits & query.category_mask) == 0) continue;
        const auto answer = collision_query::terrain::heightfield_maximum_within(
            product, query.center_x, query.center_z, qx, qz);
        if (!answer) return std::unexpected(answer.error());
        // A product whose highest point under the footprint exceeds maximum_top is left out
        // entirely, not searched for a lower spot. With a limit of 2, products peaking at 2.5 and
        // 1.5 give 1.5.
        if (*answer && **answer <= query.maximum_top && (!ground || **answer > *ground))
            ground = **answer;
    }
    if (*boxes && ground)
        return std::optional<float>(*ground > (*boxes)->top ? *ground : (*boxes)->top);
    if (*boxes) return std::optional<float>((*boxes)->top);
    return ground;
}

// Returns the smallest fraction of the way from start to end at which the path, lowered by the
// clearance, meets terrain of a matching category. Each product's domain first clips the path; the
// walk then visits the crossed cells in order, so its first hit is that product's earliest.
ArenaQueryResult<float> ArenaCollisionQueryScratch::first_terrain_collision_fraction(
    const PreparedArenaData& arena, ArenaVector3 start, ArenaVector3 end, float clearance,
    std::uint32_t category_mask) {
    using collision_query::terrain_trace::TraceInterval;
    if (!finite3(start) || !finite3(end) || !std::isfinite(clearance))
        return std::unexpected(invalid_input("terrain sweep"));
    if (marks_.size() != arena.collision_boxes.size()) return std::unexpected(kInconsistent);
    if (category_mask == 0) return std::optional<float>();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    std::optional<double> best;
    for (const ArenaTerrainProduct& product : arena.terrain_products) {
        if ((product.category_bits & category_mask) == 0) continue;
        if (!usable(product)) return std::unexpected(kInconsistent);
        const ArenaTerrainDomain& d = product.collision_domain;
        TraceInterval iv;
        iv.product = &product;
        iv.sample_count_x = d.sample_count_x;
        iv.sample_count_z = d.sample_count_z;
        iv.cell_size = i64_to_f64(d.sample_spacing_millimeters) / kMillimetresPerUnit;
        iv.origin_x = i64_to_f64(d.origin_x_millimeters) / kMillimetresPerUnit;
        iv.origin_z = i64_to_f64(d.origin_z_millimeters) / kMillimetresPerUnit;
        iv.start_x = start.x;
        iv.start_y = start.y;
        iv.start_z = start.z;
        iv.end_x = end.x;
        iv.end_y = end.y;
        iv.end_z = end.z;
        iv.clearance = static_cast<double>(plain_max(clearance, 0.0f));
        // From here the path is measured in cells: with an origin of -2 and cells of 0.5, a start
        // at 0 becomes 4, and a move of 1 becomes 2.
        iv.gx0 = (iv.start_x - iv.origin_x) / iv.cell_size;
        iv.gz0 = (iv.start_z - iv.origin_z) / iv.cell_size;
        iv.dgx = (iv.end_x - iv.start_x) / iv.cell_size;
        iv.dgz = (iv.end_z - iv.start_z) / iv.cell_size;

        // Clip the sweep to the domain, X then Z.
        double tenter = 0.0;
        double texit = 1.0;
        bool outside = false;
        const double g0s[2] = {iv.gx0, iv.gz0};
        const double dgs[2] = {iv.dgx, iv.dgz};
        const double limits[2] = {u64_to_f64(d.sample_count_x - 1),
                                  u64_to_f64(d.sample_count_z - 1)};
        for (int a = 0; a < 2 && !outside; ++a) {
            // An axis with almost no movement would divide by nearly zero, so only its start
            // position decides whether the path is inside.
            if (std::fabs(dgs[a]) <= kTolerance) {
                outside = !(0.0 <= g0s[a] && g0s[a] <= limits[a]);
                continue;
            }
            // Fractions at which the path crosses the near and far edge; direction decides which
            // comes first. A start of -2, a movement of 8 and a limit of 4 give 0.25 and 0.75.
            const double ta = -g0s[a] / dgs[a];
            const double tb = (limits[a] - g0s[a]) / dgs[a];
            tenter = plain_max(tenter, plain_min(ta, tb));
            texit = plain_min(texit, plain_max(ta, tb));
            outside = texit + kTolerance < tenter;
        }
        if (outside) continue;
        tenter = drav_core::math::clamp(tenter, 0.0, 1.0);
        texit = drav_core::math::clamp(texit, 0.0, 1.0);
        // Clamping has already turned a touch just before the start or just past the end into a
        // single point at 0 or 1. An interval still reversed is dropped.
        if (tenter > texit) continue;

        // Entry cell; a start exactly on a column boundary while moving toward -X lies left of it.
        const auto entry_cell = [&](double p, double dg, std::uint32_t count) {
            const double f = std::floor(p);
            std::int64_t cell = drav_core::numeric::f64_to_i32_saturating(f);
            if (dg < 0.0 && std::fabs(p - f) <= kTolerance) cell -= 1;
            const std::int64_t top = plain_min<std::int64_t>(std::int64_t{count} - 2, 2147483647);
            // Stepping back from a boundary can give -1 at the near edge, and the far edge itself
            // has no cell, so both are brought back into the grid.
            return drav_core::math::clamp<std::int64_t>(cell, 0, top);
        };
        std::int64_t column = entry_cell(tenter * iv.dgx + iv.gx0, iv.dgx, d.sample_count_x);
        std::int64_t row = entry_cell(tenter * iv.dgz + iv.gz0, iv.dgz, d.sample_count_z);
        const auto steps = [](double dg, std::int64_t cell, double g0, int& step, double& delta,
                              double& next) {
            step = dg > 0.0 ? 1 : (dg < 0.0 ? -1 : 0);
            if (step == 0) {
                delta = kInfinity;
                next = kInfinity;
                return;
            }
            delta = 1.0 / std::fabs(dg);
            // Fraction of the whole sweep, not of the clipped part, at which the next cell
            // boundary is met. From 2.25 in cell 2, a movement of 4 gives 0.1875 and a movement of
            // -4 gives 0.0625; delta is 0.25 for both.
            next = (static_cast<double>(cell + (dg > 0.0 ? 1 : 0)) - g0) / dg;
        };
        int step_x = 0;
        int step_z = 0;
        double delta_x = 0.0;
        double delta_z = 0.0;
        double max_x = 0.0;
        double max_z = 0.0;
        steps(iv.dgx, column, iv.gx0, step_x, delta_x, max_x);
        steps(iv.dgz, row, iv.gz0, step_z, delta_z, max_z);
        const std::int64_t cells_x = std::int64_t{d.sample_count_x} - 1;
        const std::int64_t cells_z = std::int64_t{d.sample_count_z} - 1;
        if (texit + kTolerance < tenter || column >= cells_x || row >= cells_z) continue;

        std::optional<double> hit;
        double t = tenter;
        // On each pass everything before t has been found free, and column and row name the cell
        // in which the path continues.
        for (;;) {
            // The grid is smaller than 2^31 samples per axis, so cells fit the interval's fields.
            assert(column <= 2147483647 && row >= -1 && row <= 2147483647 && "cell within i32");
            iv.column = static_cast<std::int32_t>(column);
            iv.row = static_cast<std::int32_t>(row);
            // The piece ends at the nearest boundary or at the exit. Taking at least t keeps
            // rounding from producing a piece that runs backwards.
            const double tend = plain_max(plain_min(plain_min(max_x, max_z), texit), t);
            const double slope = iv.dgx + iv.dgz;
            if (std::fabs(slope) > kTolerance) {
                // Fraction at which the path crosses the cell's diagonal. In column 2, row 1, a
                // start of (2.25, 1.25) moving by (2, 2) gives (4 - 3.5) / 4 = 0.125, the point
                // (2.5, 1.5).
                const double tdiag =
                    ((static_cast<double>((column + row) + 1) - iv.gx0) - iv.gz0) / slope;
                // Splits only when both parts are longer than the tolerance. The part before the
                // diagonal is tested first, so a hit there is the earlier one.
                if (t + kTolerance < tdiag && tdiag < tend - kTolerance) {
                    const auto first = iv.planar_hit(t, tdiag);
                    if (!first) return std::unexpected(first.error());
                    if (*first) {
                        hit = *first;
                        break;
                    }
                    t = tdiag;
                }
            }
            const auto rest = iv.planar_hit(t, tend);
            if (!rest) return std::unexpected(rest.error());
            if (*rest) {
                hit = *rest;
                break;
            }
            if (tend >= texit - kTolerance) break;
            // Both can be true when the path runs through a cell corner; row and column then
            // advance together, without a stop in a neighbour that is merely touched.
            const bool reach_x = std::fabs(tend - max_x) <= kTolerance;
            const bool reach_z = std::fabs(tend - max_z) <= kTolerance;
            if (reach_z) {
                row += step_z;
                max_z += delta_z;
            }
            // With no boundary reached the cell would stay the same and the loop would not
            // advance.
            if (!reach_x && !reach_z) break;
            if (tend > texit + kTolerance) break;
            if (reach_x) {
                column += step_x;
                if (column < 0 || column >= cells_x || row < 0) break;
                max_x += delta_x;
            }
            t = tend;
            if (row >= cells_z) break;
        }
        // Products may overlap, so the earliest hit among them wins, whatever their order.
        if (hit && (!best || *hit < *best)) best = *hit;
    }
    if (!best) return std::optional<float>();
    return std::optional<float>(f64_to_f32(*best));
}

}  // namespace arena_data
