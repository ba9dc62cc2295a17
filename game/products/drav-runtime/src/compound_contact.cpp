/*
 * Tests groups of boxes against each other and against fixed solids, at one instant or along a
 * straight move, and a moving point against a moving sphere. Box lists plus a transform first
 * become world-space boxes with axes, centres and axis-aligned bounds. A cheap bounds test drops
 * distant pairs; the rest go through a separating-axis test over face axes and edge cross
 * products, where one separating axis ends the pair. State passed from axis to axis collects the
 * least depth or the time window of contact, and the group-level functions reduce the pair results
 * to a yes, the deepest overlap or the earliest time.
 */
#include "drav_runtime/compound_contact.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

#include "arena_data/tables.h"
#include "drav_core/bits.h"
#include "drav_core/math.h"

namespace drav_runtime::compound_contact {

namespace {

using drav_core::math::f32_fma;
using drav_core::math::f32_sqrt;

// Squared-length floor: vectors shorter than 1e-4 count as having no direction. The assert below
// pins the exact bits, so a changed literal fails the build.
constexpr float kDegenerateSquared = 1e-8f;
static_assert(drav_core::bit_cast<std::uint32_t>(kDegenerateSquared) == 0x322bcc77u);
// Projected movement under which an axis counts as standing still, which keeps the sweep's
// divisions by that movement away from zero.
constexpr float kStill = 1e-4f;
static_assert(drav_core::bit_cast<std::uint32_t>(kStill) == 0x38d1b717u);
constexpr float kInfinity = std::numeric_limits<float>::infinity();

float dot(const Vec3& a, const Vec3& n) {
    return f32_fma(a[0], n[0], f32_fma(a[1], n[1], a[2] * n[2]));
}

Vec3 sub(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {f32_fma(a[1], b[2], b[1] * (-a[2])), f32_fma(a[2], b[0], b[2] * (-a[0])),
            f32_fma(a[0], b[1], b[0] * (-a[1]))};
}

Vec3 scaled(const Vec3& a, float s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}

Vec3 negated(const Vec3& a) {
    return {-a[0], -a[1], -a[2]};
}

// The unit axis, or none for a degenerate (or not-a-number) one.
std::optional<Vec3> unit_axis(const Vec3& a) {
    const float length_squared = dot(a, a);
    if (!(length_squared >= kDegenerateSquared)) return std::nullopt;
    return scaled(a, 1.0f / f32_sqrt(length_squared));
}

// Nearly parallel edges give no usable axis. Callers must skip such a product, because the axis
// tests return false for a degenerate axis and the pair would then be reported as apart.
bool degenerate_cross(const Vec3& c) {
    return dot(c, c) < kDegenerateSquared;
}

// Half the length of the box's shadow on n: each half extent weighted by how far its axis leans
// along n. It is a distance only if n has unit length. Half extents (2, 1, 1) with n along the
// first axis give 2.
float radius_on(const std::array<Vec3, 3>& axes, const Vec3& h, const Vec3& n) {
    return f32_fma(std::fabs(dot(axes[0], n)), h[0],
                   f32_fma(std::fabs(dot(axes[1], n)), h[1], std::fabs(dot(axes[2], n)) * h[2]));
}

// The same sum as radius_on with the world axes as n. Unit half extents turned 45 degrees about y
// give about 1.414 on x and z and 1 on y.
Vec3 world_bound(const std::array<Vec3, 3>& a, const Vec3& h) {
    Vec3 bound{};
    for (std::size_t k = 0; k < 3; ++k) {
        bound[k] = f32_fma(std::fabs(a[0][k]), h[0],
                           f32_fma(std::fabs(a[1][k]), h[1], std::fabs(a[2][k]) * h[2]));
    }
    return bound;
}

std::array<Vec3, 3> rotated_axes(const drav_host_api::PhysicsOrientation& q) {
    return {physics_frame::local_vector_to_world(q, {1.0f, 0.0f, 0.0f}),
            physics_frame::local_vector_to_world(q, {0.0f, 1.0f, 0.0f}),
            physics_frame::local_vector_to_world(q, {0.0f, 0.0f, 1.0f})};
}

Vec3 position_of(const drav_host_api::PhysicsTransform& t) {
    return {t.position.x(), t.position.y(), t.position.z()};
}

Vec3 placed(const Vec3& origin, const Vec3& offset) {
    return {origin[0] + offset[0], origin[1] + offset[1], origin[2] + offset[2]};
}

// Callers fill one fixed slot per input box, so a longer list breaks their precondition. The cast
// keeps the parameter used where assert expands to nothing.
void check_capacity(std::size_t count) {
    assert(count <= kMaxCompoundBoxes &&
           "admitted ship compound exceeds its fixed solver capacity");
    (void)count;
}

// Both boxes' centres are close enough on every axis for their bounds to meet.
bool bounds_meet(const OrientedBox& a, const OrientedBox& b) {
    for (std::size_t k = 0; k < 3; ++k) {
        if (!(std::fabs(a.center[k] - b.center[k]) <= a.bound[k] + b.bound[k])) return false;
    }
    return true;
}

struct OverlapSearch {
    float best_depth = kInfinity;
    std::optional<Vec3> best_normal{};
};

// False when the axis separates.
bool overlap_axis(const OrientedBox& first, const OrientedBox& second, const Vec3& d,
                  const Vec3& axis, OverlapSearch& search) {
    const auto n = unit_axis(axis);
    if (!n) return false;
    const float s = dot(d, *n);
    // Overlap of the two shadows. Boxes of half extent 1 with centres 1.5 apart along the axis
    // give 2 - 1.5 = 0.5; zero means touching and does not separate.
    const float o = (radius_on(second.axes, second.half_extents, *n) +
                     radius_on(first.axes, first.half_extents, *n)) -
                    std::fabs(s);
    if (o < 0.0f) return false;
    // A practically vertical axis can still separate the boxes but never becomes the normal, even
    // where its depth is the smallest. The strict less-than keeps the earlier axis on ties.
    if (f32_fma((*n)[0], (*n)[0], (*n)[2] * (*n)[2]) >= kDegenerateSquared &&
        o < search.best_depth) {
        search.best_depth = o;
        // d runs from second to first, so this sign makes the normal push the first box away from
        // the second.
        search.best_normal = s >= 0.0f ? *n : negated(*n);
    }
    return true;
}

// State of one sweep, with time 0 at the start pose and 1 at the end. entry only grows and exit
// only shrinks as axes are added. Start and displacement are those of the first box relative to
// the second, so the second can be treated as fixed.
struct BoxSweep {
    std::optional<Vec3> normal{};
    Vec3 start{};
    Vec3 displacement{};
    float entry = 0.0f;
    float exit = 1.0f;
    bool overlapping_at_start = true;
};

bool sweep_axis(const SweptBox& first, const SweptBox& second, const Vec3& axis, BoxSweep& state) {
    const auto n = unit_axis(axis);
    if (!n) return false;
    const float r = radius_on(first.axes, first.half_extents, *n) +
                    radius_on(second.axes, second.half_extents, *n);
    const float f = dot(state.start, *n);
    const float g = dot(state.displacement, *n);
    state.overlapping_at_start = state.overlapping_at_start && (r >= std::fabs(f));
    // With next to no motion along the axis the gap cannot change, so it either allows the whole
    // sweep or rules the pair out.
    if (std::fabs(g) < kStill) return r >= std::fabs(f);
    // Solves |f + g*t| = r. With f = 5, g = -8 and r = 1 the times are 0.75 and 0.5, so min and
    // max must order them: the shadows overlap from 0.5 to 0.75.
    const float t0 = (-r - f) / g;
    const float t1 = (r - f) / g;
    const float entry = std::min(t0, t1);
    const float exit = std::max(t0, t1);
    // The last axis to close decides the first moment of contact, so the normal follows the
    // greatest entry. Its sign comes from the centre offset at that moment: in the example 5 - 4 =
    // 1, so n is kept and points from second to first.
    if (entry > state.entry) {
        state.entry = entry;
        state.normal = f32_fma(g, entry, f) >= 0.0f ? *n : negated(*n);
    }
    state.exit = std::min(state.exit, exit);
    return state.entry <= state.exit;
}

float lower(float a, float b) {
    return std::min(a, b);
}
float upper(float a, float b) {
    return std::max(a, b);
}

}  // namespace

float projected_radius(const OrientedBox& box, const Vec3& n) noexcept {
    return radius_on(box.axes, box.half_extents, n);
}

// Rotates each local centre, adds the body position and gives the boxes the body's axes. min and
// max start inverted so that the first box sets both; an empty list leaves them inverted with
// count 0.
PreparedCompound oriented_compound(std::span<const CompoundBox> boxes,
                                   const drav_host_api::PhysicsTransform& transform) noexcept {
    check_capacity(boxes.size());
    PreparedCompound out;
    out.min = {kInfinity, kInfinity, kInfinity};
    out.max = {-kInfinity, -kInfinity, -kInfinity};
    const auto axes = rotated_axes(transform.orientation);
    const Vec3 origin = position_of(transform);
    for (const CompoundBox& box : boxes) {
        OrientedBox& o = out.boxes[out.count++];
        o.center =
            placed(origin, physics_frame::local_vector_to_world(transform.orientation, box.center));
        o.axes = axes;
        o.half_extents = box.half_extents;
        o.bound = world_bound(o.axes, o.half_extents);
        for (std::size_t k = 0; k < 3; ++k) {
            const float lo = o.center[k] - o.bound[k];
            const float hi = o.center[k] + o.bound[k];
            if (lo < out.min[k]) out.min[k] = lo;
            if (hi > out.max[k]) out.max[k] = hi;
        }
    }
    return out;
}

// The end orientation serves both poses, so a sweep is a pure translation: axes, bound and centre
// offset stay the same from start to end. The linear time solving in sweep_axis relies on that.
SweptCompound swept_compound(std::span<const CompoundBox> boxes,
                             const drav_host_api::PhysicsTransform& start,
                             const drav_host_api::PhysicsTransform& end) noexcept {
    check_capacity(boxes.size());
    SweptCompound out;
    const auto& q = end.orientation;
    const auto axes = rotated_axes(q);
    const Vec3 from = position_of(start);
    const Vec3 to = position_of(end);
    for (const CompoundBox& box : boxes) {
        SweptBox& s = out.boxes[out.count++];
        const Vec3 offset = physics_frame::local_vector_to_world(q, box.center);
        s.start_center = placed(from, offset);
        s.end_center = placed(to, offset);
        s.axes = axes;
        s.half_extents = box.half_extents;
        s.bound = world_bound(s.axes, s.half_extents);
    }
    return out;
}

// Tries up to 15 axes: three faces of each box and nine edge crosses. If none separates, the boxes
// overlap or touch, and the result is the shallowest axis that is not vertical.
std::optional<Overlap> box_overlap(const OrientedBox& first, const OrientedBox& second) noexcept {
    const Vec3 d = sub(first.center, second.center);
    OverlapSearch search;
    for (const auto& axis : first.axes) {
        if (!overlap_axis(first, second, d, axis, search)) return std::nullopt;
    }
    for (const auto& axis : second.axes) {
        if (!overlap_axis(first, second, d, axis, search)) return std::nullopt;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            const Vec3 c = cross(first.axes[i], second.axes[j]);
            if (degenerate_cross(c)) continue;
            if (!overlap_axis(first, second, d, c, search)) return std::nullopt;
        }
    }
    if (!search.best_normal) return std::nullopt;
    return Overlap{*search.best_normal, search.best_depth};
}

// Goes from cheap to costly: empty compounds, the bounds of the whole compounds, the bounds of a
// box pair, then the full axis test, stopping at the first overlapping pair.
bool PreparedCompound::overlaps(const PreparedCompound& a, const PreparedCompound& b) noexcept {
    if (a.count == 0 || b.count == 0) return false;
    for (std::size_t k = 0; k < 3; ++k) {
        if (!(b.max[k] >= a.min[k] && a.max[k] >= b.min[k])) return false;
    }
    for (std::size_t i = 0; i < a.count; ++i) {
        for (std::size_t j = 0; j < b.count; ++j) {
            if (!bounds_meet(a.boxes[i], b.boxes[j])) continue;
            if (box_overlap(a.boxes[i], b.boxes[j])) return true;
        }
    }
    return false;
}

bool compound_overlaps_box(const drav_host_api::PhysicsTransform& transform,
                           std::span<const CompoundBox> boxes,
                           const CompoundBox& world_box) noexcept {
    // world_box is already in world coordinates, so it goes through the same preparation as a list
    // of one with an identity transform.
    const drav_host_api::PhysicsTransform identity{
        *drav_host_api::PhysicsVector3::try_new(0.0f, 0.0f, 0.0f),
        drav_host_api::PhysicsOrientation::identity(),
        *drav_host_api::PhysicsVector3::try_new(0.0f, 0.0f, 0.0f)};
    const PreparedCompound ship = oriented_compound(boxes, transform);
    const PreparedCompound single = oriented_compound(std::span(&world_box, 1), identity);
    return PreparedCompound::overlaps(ship, single);
}

// Keeps the box pair with the greatest depth, the first found on ties. The normal points from b
// toward a.
std::optional<Overlap> deepest_compound_overlap(const drav_host_api::PhysicsTransform& a,
                                                std::span<const CompoundBox> a_boxes,
                                                const drav_host_api::PhysicsTransform& b,
                                                std::span<const CompoundBox> b_boxes) noexcept {
    const PreparedCompound pa = oriented_compound(a_boxes, a);
    const PreparedCompound pb = oriented_compound(b_boxes, b);
    std::optional<Overlap> deepest;
    for (std::size_t i = 0; i < pa.count; ++i) {
        for (std::size_t j = 0; j < pb.count; ++j) {
            if (!bounds_meet(pa.boxes[i], pb.boxes[j])) continue;
            const auto overlap = box_overlap(pa.boxes[i], pb.boxes[j]);
            if (overlap && (!deepest || overlap->depth > deepest->depth)) deepest = overlap;
        }
    }
    return deepest;
}

std::optional<SweptContact> swept_box_contact(const SweptBox& first,
                                              const SweptBox& second) noexcept {
    BoxSweep state;
    state.start = sub(first.start_center, second.start_center);
    state.displacement =
        sub(sub(first.end_center, first.start_center), sub(second.end_center, second.start_center));
    for (const auto& axis : first.axes) {
        if (!sweep_axis(first, second, axis, state)) return std::nullopt;
    }
    for (const auto& axis : second.axes) {
        if (!sweep_axis(first, second, axis, state)) return std::nullopt;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            const Vec3 c = cross(first.axes[i], second.axes[j]);
            if (degenerate_cross(c)) continue;
            if (!sweep_axis(first, second, c, state)) return std::nullopt;
        }
    }
    // Boxes that overlap at the start get no swept contact; box_overlap is the function that
    // describes that case.
    if (state.overlapping_at_start || state.exit < 0.0f || state.entry > 1.0f) return std::nullopt;
    const float time = std::max(state.entry, 0.0f);
    if (state.normal) return SweptContact{time, *state.normal, 0.0f};
    // No axis was entered after time 0, so no axis supplied a normal. The direction between the
    // centres is used instead, and coincident centres give no contact.
    const Vec3 at = {state.start[0] + state.displacement[0] * time,
                     state.start[1] + state.displacement[1] * time,
                     state.start[2] + state.displacement[2] * time};
    const float length_squared = dot(at, at);
    if (!(length_squared >= kDegenerateSquared)) return std::nullopt;
    return SweptContact{time, scaled(at, 1.0f / f32_sqrt(length_squared)), 0.0f};
}

std::optional<SweptContact> first_swept_compound_contact(
    const drav_host_api::PhysicsTransform& a_start, const drav_host_api::PhysicsTransform& a_end,
    std::span<const CompoundBox> a_boxes, const drav_host_api::PhysicsTransform& b_start,
    const drav_host_api::PhysicsTransform& b_end, std::span<const CompoundBox> b_boxes) noexcept {
    const SweptCompound sa = swept_compound(a_boxes, a_start, a_end);
    const SweptCompound sb = swept_compound(b_boxes, b_start, b_end);
    std::optional<SweptContact> earliest;
    for (std::size_t i = 0; i < sa.count; ++i) {
        const SweptBox& first = sa.boxes[i];
        for (std::size_t j = 0; j < sb.count; ++j) {
            const SweptBox& second = sb.boxes[j];
            bool meet = true;
            for (std::size_t k = 0; k < 3 && meet; ++k) {
                // A box's travel is enclosed by its two end centres widened by its bound, which
                // suffices because the motion is straight. Pairs whose enclosures miss each other
                // on one axis skip the costlier sweep.
                meet = upper(second.start_center[k], second.end_center[k]) + second.bound[k] >=
                           lower(first.start_center[k], first.end_center[k]) - first.bound[k] &&
                       upper(first.start_center[k], first.end_center[k]) + first.bound[k] >=
                           lower(second.start_center[k], second.end_center[k]) - second.bound[k];
            }
            if (!meet) continue;
            const auto contact = swept_box_contact(first, second);
            if (contact && (!earliest || contact->time < earliest->time)) earliest = contact;
        }
    }
    return earliest;
}

// Moves the point relative to the sphere and solves |q + e*t| = radius for the earlier root. With
// q = (5, 0, 0), e = (-10, 0, 0) and radius 1: w = 25, b = -50, the discriminant is 2500 - 2400 =
// 100 and t = (50 - 10) / 100 = 0.4.
std::optional<PointSphereContact> first_swept_point_sphere_contact(const Vec3& p0, const Vec3& p1,
                                                                   const Vec3& c0, const Vec3& c1,
                                                                   float radius) noexcept {
    if (!std::isfinite(radius) || !(radius > 0.0f)) return std::nullopt;
    const Vec3 q = sub(p0, c0);
    const float w = dot(q, q);
    const float r2 = radius * radius;
    // A point starting inside or on the sphere is a hit at time 0. Past this line it is outside,
    // so the smaller root is the way in.
    if (r2 >= w) return PointSphereContact{0.0f, p0};
    const Vec3 point_move = sub(p1, p0);
    const Vec3 e = sub(point_move, sub(c1, c0));
    const float big_e = dot(e, e);
    if (big_e < kDegenerateSquared) return std::nullopt;
    const float b = dot(q, e);
    const float discriminant = f32_fma(b, b, (w - r2) * (-big_e));
    if (discriminant < 0.0f) return std::nullopt;
    const float t = (-b - f32_sqrt(discriminant)) / big_e;
    if (!(t >= 0.0f && t <= 1.0f)) return std::nullopt;
    // The hit is placed on the point's own world path, so it uses the point's move and not the
    // relative one.
    return PointSphereContact{
        t, {p0[0] + point_move[0] * t, p0[1] + point_move[1] * t, p0[2] + point_move[2] * t}};
}

// Stores the eight corners relative to the solid's centre. Any kind but Ramp is an axis-aligned
// box and gets no top normal or slope direction here.
StaticSolid StaticSolid::from_box(const arena_data::ArenaCollisionBox& box) noexcept {
    StaticSolid solid;
    solid.center = {static_cast<float>(box.center_x), static_cast<float>(box.center_y),
                    static_cast<float>(box.center_z)};
    const float hx = static_cast<float>(box.half_extent_x);
    const float hy = static_cast<float>(box.half_extent_y);
    const float hz = static_cast<float>(box.half_extent_z);
    solid.half_extents = {hx, hy, hz};
    if (box.kind != arena_data::ArenaCollisionKind::Ramp) {
        std::size_t v = 0;
        for (const float x : {-hx, hx}) {
            for (const float y : {-hy, hy}) {
                for (const float z : {-hz, hz})
                    solid.vertices[v++] = {x, y, z};
            }
        }
        return solid;
    }
    // Rise per unit along x and z. With slope_axis_x = 1, slope_axis_z = 0, hx = 4 and hy = 1, sx
    // is 0.25: the top runs from -1 at x = -4 to 1 at x = 4, and at the low edge top and bottom
    // corners coincide.
    const float sx = (static_cast<float>(box.slope_axis_x) * hy) / hx;
    const float sz = (static_cast<float>(box.slope_axis_z) * hy) / hz;
    solid.vertices = {Vec3{-hx, -hy, -hz},
                      Vec3{hx, -hy, -hz},
                      Vec3{-hx, -hy, hz},
                      Vec3{hx, -hy, hz},
                      Vec3{-hx, (-hz) * sz - hx * sx, -hz},
                      Vec3{hx, hx * sx - hz * sz, -hz},
                      Vec3{-hx, hz * sz - hx * sx, hz},
                      Vec3{hx, hx * sx + hz * sz, hz}};
    // In the same example these are (-0.25, 1, 0) and (1, 0.25, 0), at right angles to each other.
    // They are not unit length; clip normalises the axis it gets.
    solid.top_normal = Vec3{-sx, 1.0f, -sz};
    solid.slope_direction = sx != 0.0f ? Vec3{1.0f, sx, 0.0f} : Vec3{0.0f, sz, 1.0f};
    return solid;
}

// Static counterpart of sweep_axis. It projects the solid's corners instead of using half extents,
// because a ramp is not symmetric about its centre.
bool clip(const StaticSolid& solid, StaticSweepState& state, const SweptBox& box,
          const Vec3& axis) noexcept {
    const auto n = unit_axis(axis);
    if (!n) return false;
    float lo = kInfinity;
    float hi = -kInfinity;
    for (const Vec3& vertex : solid.vertices) {
        const float p = dot(vertex, *n);
        if (p < lo) lo = p;
        if (p > hi) hi = p;
    }
    const float r = radius_on(box.axes, box.half_extents, *n);
    // Growing the interval by the box's radius lets the rest treat the box as its centre point: a
    // solid from -2 to 2 and a radius of 1 give -3 to 3.
    lo -= r;
    hi += r;
    const float w = dot(state.start, *n);
    const float y = dot(state.displacement, *n);
    const bool inside = lo <= w && w <= hi;
    state.overlapping_at_start = state.overlapping_at_start && inside;
    // Distance to the nearer end of the interval, negative when the centre is outside. The
    // smallest over the axes is the shortest way out, and best_normal points out of the solid
    // through that end.
    const float depth = std::min(w - lo, hi - w);
    if (state.best_depth > depth) {
        state.best_depth = depth;
        state.best_normal = (hi - w > w - lo) ? negated(*n) : *n;
    }
    if (std::fabs(y) < kStill) return inside;
    const float t0 = (lo - w) / y;
    const float t1 = (hi - w) / y;
    state.entry = std::max(state.entry, std::min(t0, t1));
    state.exit = std::min(state.exit, std::max(t0, t1));
    return state.entry <= state.exit;
}

std::optional<float> static_contact(const StaticSolid& solid,
                                    const SweptCompound& compound) noexcept {
    constexpr std::array<Vec3, 3> kWorldAxes{Vec3{1.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f},
                                             Vec3{0.0f, 0.0f, 1.0f}};
    std::optional<float> earliest;
    for (std::size_t b = 0; b < compound.count; ++b) {
        const SweptBox& box = compound.boxes[b];
        const Vec3 start = sub(box.start_center, solid.center);
        const Vec3 end = sub(box.end_center, solid.center);
        bool skipped = false;
        for (std::size_t k = 0; k < 3 && !skipped; ++k) {
            skipped = std::min(start[k], end[k]) - box.bound[k] > solid.half_extents[k] ||
                      std::max(start[k], end[k]) + box.bound[k] < -solid.half_extents[k];
        }
        if (skipped) continue;

        StaticSweepState state;
        state.start = start;
        state.displacement = sub(box.end_center, box.start_center);
        state.best_depth = kInfinity;
        // The lambda lets one separating axis leave the nested loops at once. A ramp adds its top
        // face and its sloping edge to the axes of a plain box.
        const auto passes = [&]() {
            for (const Vec3& axis : box.axes) {
                if (!clip(solid, state, box, axis)) return false;
            }
            for (const Vec3& axis : kWorldAxes) {
                if (!clip(solid, state, box, axis)) return false;
            }
            if (solid.top_normal && !clip(solid, state, box, *solid.top_normal)) return false;
            for (const Vec3& a : box.axes) {
                for (const Vec3& world : kWorldAxes) {
                    const Vec3 c = cross(a, world);
                    if (degenerate_cross(c)) continue;
                    if (!clip(solid, state, box, c)) return false;
                }
                if (solid.slope_direction) {
                    const Vec3 c = cross(a, *solid.slope_direction);
                    if (!degenerate_cross(c) && !clip(solid, state, box, c)) return false;
                }
            }
            return true;
        };
        if (!passes()) continue;
        if (state.exit < 0.0f || state.entry > 1.0f) continue;
        float time = 0.0f;
        if (state.overlapping_at_start) {
            // A box that starts inside is a hit at time 0 only if it moves deeper, against
            // best_normal, by more than kStill. One that slides along or leaves is passed over.
            if (!(dot(state.displacement, state.best_normal) < -kStill)) continue;
        } else {
            time = std::max(state.entry, 0.0f);
        }
        if (!earliest || time < *earliest) earliest = time;
    }
    return earliest;
}

// Fills out from the front, one box per shape, and returns how many. Later entries keep their old
// contents, so callers must use only the returned range.
std::size_t compound_boxes(std::span<const drav_host_api::PhysicsShape> shapes,
                           std::array<CompoundBox, kMaxCompoundBoxes>& out) noexcept {
    check_capacity(shapes.size());
    std::size_t count = 0;
    for (const auto& shape : shapes) {
        const auto c = shape.center();
        out[count++] = CompoundBox{{c.x(), c.y(), c.z()}, shape.half_extents(), 0};
    }
    return count;
}

}  // namespace drav_runtime::compound_contact
