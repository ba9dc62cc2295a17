// Attack-lane geometry.

#include "drav_simulation_ai/attack_lane.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"
#include "plane.h"

namespace drav_simulation_ai {
namespace {

using drav_core::numeric::i128;
namespace numeric = drav_core::numeric;

constexpr float kHalf = 0.5F;
// These asserts pin the exact bit pattern of each constant, so a literal cannot be edited without
// its pattern being updated too; otherwise the build stops.
static_assert(drav_core::bit_cast<std::uint32_t>(kHalf) == 0x3F000000u);
// Squared lengths at or below this give the fallback direction (1, 0).
constexpr float kTinySquared = 0.0001F;
static_assert(drav_core::bit_cast<std::uint32_t>(kTinySquared) == 0x38D1B717u);
// Assault rows: depth of the front and back rows, half the spacing, the back row's shift.
constexpr float kFrontDepth = 4.0F;
static_assert(drav_core::bit_cast<std::uint32_t>(kFrontDepth) == 0x40800000u);
constexpr float kBackDepth = 12.0F;
static_assert(drav_core::bit_cast<std::uint32_t>(kBackDepth) == 0x41400000u);
constexpr float kHalfSpacing = 9.5F;
static_assert(drav_core::bit_cast<std::uint32_t>(kHalfSpacing) == 0x41180000u);
// A quarter of the 19 units between neighbours in a row, so back-row members do not stand straight
// behind front-row ones.
constexpr float kBackShift = 4.75F;
static_assert(drav_core::bit_cast<std::uint32_t>(kBackShift) == 0x40980000u);
constexpr float kBreachDepth = 0.75F;  // of the radius, from the target
static_assert(drav_core::bit_cast<std::uint32_t>(kBreachDepth) == 0x3F400000u);
constexpr float kEnvelopeMarginCells = 0.1F;
static_assert(drav_core::bit_cast<std::uint32_t>(kEnvelopeMarginCells) == 0x3DCCCCCDu);
constexpr float kEnvelopeMarginMinimum = 4.0F;
static_assert(drav_core::bit_cast<std::uint32_t>(kEnvelopeMarginMinimum) == 0x40800000u);
constexpr float kStagingLaneStep = 0.08F;
static_assert(drav_core::bit_cast<std::uint32_t>(kStagingLaneStep) == 0x3DA3D70Au);
constexpr float kStagingFraction = 0.2F;  // along the line and the sideways bound
static_assert(drav_core::bit_cast<std::uint32_t>(kStagingFraction) == 0x3E4CCCCDu);
constexpr float kOcclusionSide = 0.62F;
static_assert(drav_core::bit_cast<std::uint32_t>(kOcclusionSide) == 0x3F1EB852u);
constexpr float kRepositionBack = 0.72F;
static_assert(drav_core::bit_cast<std::uint32_t>(kRepositionBack) == 0x3F3851ECu);

// The default value is the fallback direction that unit_direction returns as {}. side() turns the
// vector by a quarter, (x, z) to (-z, x), and keeps its length, so sideways distances along it are
// in the same units as distances along the direction.
struct Direction {
    float x = 1.0F;
    float z = 0.0F;
    NavigationPoint side() const { return {-z, x}; }
};

using plane::finite_point;
using plane::squared_length;

// From p towards q; (1, 0) when the points (almost) coincide.
Direction unit_direction(NavigationPoint p, NavigationPoint q) {
    const float dx = q.x - p.x;
    const float dz = q.z - p.z;
    const float length_squared = squared_length(dx, dz);
    // The limit applies to the squared length, so points up to about 0.01 apart count as
    // coincident. Returning early also keeps the divisions below from running into a zero length.
    if (length_squared <= kTinySquared) return {};
    const float length = drav_core::math::f32_sqrt(length_squared);
    return {dx / length, dz / length};
}

// p + a·u + s·side(u).
std::optional<NavigationPoint> offset(NavigationPoint p, float along, Direction u, float sideways) {
    const NavigationPoint side = u.side();
    return finite_point(p.x + along * u.x + sideways * side.x,
                        p.z + along * u.z + sideways * side.z);
}

// Uses floor and not truncation, so negative coordinates get cells of their own: with a cell of
// 32, a coordinate of 5 lies in cell 0 and -5 in cell -1. Truncation would put both in cell 0 and
// make that cell twice as wide.
std::int64_t floor_cell(float coordinate, float cell) {
    return numeric::f32_to_i64_saturating(std::floor(coordinate / cell));
}

}  // namespace

// Fans the lanes out around the centre line: lanes 0, 1, 2, 3, 4 give 0, 1, -1, 2, -2. Odd lanes
// go to the positive side and even ones to the negative side.
std::int32_t alternating_lane_offset(std::uint8_t lane) {
    if (lane == 0) return 0;
    if (lane % 2 == 1) return (lane + 1) / 2;
    return -(lane / 2);
}

std::optional<NavigationPoint> AttackLanePolicy::hangar_assault(NavigationPoint anchor,
                                                                std::int32_t direction_x,
                                                                std::int32_t direction_z,
                                                                std::uint8_t member_index,
                                                                std::uint8_t member_count) {
    if (member_count < 1 || member_count > 12 || member_index >= member_count) return std::nullopt;
    const float dx = numeric::i32_to_f32(direction_x);
    const float dz = numeric::i32_to_f32(direction_z);
    const float length_squared = squared_length(dx, dz);
    const float length = drav_core::math::f32_sqrt(length_squared);
    // A zero direction is refused here, whereas unit_direction would replace it with (1, 0). No
    // small threshold is needed, because the inputs are integers and the smallest non-zero squared
    // length is 1.
    if (!std::isfinite(length) || length_squared == 0.0F) return std::nullopt;
    const Direction u{dx / length, dz / length};

    // From seven members on, even indices form the front row and odd ones the back row. Smaller
    // groups stay in a single front row.
    const bool two_rows = member_count >= 7;
    const bool back = two_rows && member_index % 2 == 1;
    // The front row gets the extra member when the count is odd: with 7 members an even index
    // gives (7 - 0 + 1) / 2 = 4 and an odd one (7 - 1 + 1) / 2 = 3.
    const std::uint32_t row_size =
        two_rows ? (member_count - member_index % 2 + 1U) / 2 : member_count;
    const std::uint32_t place = two_rows ? member_index / 2U : member_index;
    // Centres the row on the anchor line. In a row of four, places 0 to 3 give -3, -1, 1, 3 and so
    // -28.5, -9.5, 9.5, 28.5. The subtraction is done in signed 64-bit, since it is negative for
    // the first half of the row.
    const float spread =
        numeric::i64_to_f32(2 * std::int64_t{place} - (std::int64_t{row_size} - 1)) * kHalfSpacing;
    const float sideways = back ? spread + kBackShift : spread;
    return offset(anchor, back ? kBackDepth : kFrontDepth, u, sideways);
}

bool AttackLanePolicy::assigned_to_member(NavigationPoint anchor, NavigationPoint probe,
                                          std::uint32_t cell_size, std::uint8_t member_index,
                                          std::uint8_t member_count) {
    // A lone member owns every cell, and a count of zero assigns nothing. Returning here also
    // keeps a zero count away from the remainder below.
    if (member_count < 2) return member_count == 1 && member_index == 0;
    if (member_index >= member_count) return false;
    const float cell = numeric::u32_to_f32(cell_size);
    // Widened to 128 bits before subtracting, because the difference of two 64-bit cell indices,
    // and seven times that, may not fit in 64 bits.
    const i128 dx = i128{floor_cell(probe.x, cell)} - floor_cell(anchor.x, cell);
    const i128 dz = i128{floor_cell(probe.z, cell)} - floor_cell(anchor.z, cell);
    // Each cell maps to exactly one member, so members sharing an anchor, cell size and count
    // split the cells without overlap. The remainder takes the sign of the dividend and has to be
    // lifted into range: dx = 1, dz = -1 with four members gives -6 % 4 = -2, which becomes member
    // 2.
    i128 member = (7 * dz + dx) % member_count;
    if (member < 0) member += member_count;
    return member == member_index;
}

std::optional<std::uint32_t> AttackLanePolicy::breach_cell_candidate_count(std::uint32_t cell_size,
                                                                           std::uint32_t radius) {
    // Rounds radius / cell_size up without the overflow that adding first could cause; cell_size
    // must not be zero. A radius of 100 with cells of 32 gives n = 4, a square 9 cells wide and 81
    // candidates.
    const std::uint32_t n = radius / cell_size + (radius % cell_size != 0 ? 1 : 0);
    // Keeps side within 32 bits, so that its square below cannot overflow 64 bits.
    if (n > static_cast<std::uint32_t>(INT32_MAX)) return std::nullopt;
    const std::uint64_t side = 2 * std::uint64_t{n} + 1;
    if (side * side > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(side * side);
}

// Picks a base cell three quarters of the radius short of the target, on the line from origin, and
// shifts it sideways by the lane's number of cells. Rising candidate numbers then walk outwards
// from it in square rings, so callers can try cells in order of growing ring distance up to
// breach_cell_candidate_count. The result is the centre of the chosen cell.
std::optional<NavigationPoint> AttackLanePolicy::breach_cell_candidate(
    NavigationPoint target, NavigationPoint origin, std::uint32_t cell_size, std::uint32_t radius,
    std::uint8_t lane, std::uint32_t candidate) {
    const auto counted = breach_cell_candidate_count(cell_size, radius);
    // When the count does not fit, the search shrinks to the base cell alone: count is 1 and half
    // is 0.
    const std::uint32_t count = counted.value_or(1);
    // The half-width of the square: floor(√count) − 1, halved.
    const std::int64_t half =
        counted ? std::int64_t{radius / cell_size + (radius % cell_size != 0 ? 1 : 0)} : 0;
    const Direction u = unit_direction(origin, target);
    const float cell = numeric::u32_to_f32(cell_size);
    const float depth = kBreachDepth * numeric::u32_to_f32(radius);
    const float lateral = numeric::i32_to_f32(alternating_lane_offset(lane)) * cell;
    const NavigationPoint side = u.side();
    const std::int64_t bx = floor_cell(target.x - depth * u.x + lateral * side.x, cell);
    const std::int64_t bz = floor_cell(target.z - depth * u.z + lateral * side.z, cell);

    // Indices past the end repeat the last candidate; count is at least 1, so the subtraction
    // cannot wrap.
    const std::uint32_t j = std::min(candidate, count - 1);
    std::int64_t ox = 0;
    std::int64_t oz = 0;
    if (half > 0 && j > 0) {
        // Ring k holds the indices from (2k − 1)² up to (2k + 1)² − 1.
        std::int64_t k = 1;
        // Index 8 stays in ring 1, because 9 <= 8 fails; index 9 moves on to ring 2.
        while ((2 * k + 1) * (2 * k + 1) <= std::int64_t{j})
            ++k;
        if (k <= half) {
            // p is the position within the ring, from 0 to 8k - 1. The walk starts at the corner
            // (-k, -k) and follows one side per branch: +x, +z, -x, then back along -z. In ring 1,
            // p = 0, 2, 4, 6 are the corners (-1, -1), (1, -1), (1, 1), (-1, 1), and p = 7 is (-1,
            // 0).
            const std::int64_t p = std::int64_t{j} - (2 * k - 1) * (2 * k - 1);
            if (p <= 2 * k) {
                ox = p - k;
                oz = -k;
            } else if (p <= 4 * k) {
                ox = k;
                oz = p - 3 * k;
            } else if (p <= 6 * k) {
                ox = 5 * k - p;
                oz = k;
            } else {
                ox = -k;
                oz = 7 * k - p;
            }
        }
    }
    // Moves the result from the cell's lower corner to its centre: cell index 2 with a size of 32
    // gives 64 + 16 = 80.
    const float half_cell = kHalf * cell;
    return finite_point(numeric::i128_to_f32((i128{bx} + ox) * cell_size) + half_cell,
                        numeric::i128_to_f32((i128{bz} + oz) * cell_size) + half_cell);
}

bool AttackLanePolicy::inside_firing_envelope(NavigationPoint target, NavigationPoint probe,
                                              std::uint32_t cell_size, std::uint32_t radius) {
    // The margin is a tenth of a cell but at least 4 units: cells of 32 would give 3.2 and use 4,
    // cells of 64 give 6.4.
    const float margin =
        std::max(kEnvelopeMarginCells * numeric::u32_to_f32(cell_size), kEnvelopeMarginMinimum);
    const float reach = numeric::u32_to_f32(radius) - margin;
    // A radius no larger than the margin leaves no envelope. Without this check a negative reach
    // would turn positive when squared and admit probes.
    if (!(reach > 0.0F)) return false;
    const float dx = target.x - probe.x;
    const float dz = target.z - probe.z;
    return squared_length(dx, dz) <= reach * reach;
}

std::optional<NavigationPoint> AttackLanePolicy::hangar_capture_approach(NavigationPoint start,
                                                                         NavigationPoint goal,
                                                                         std::uint32_t distance) {
    // The distance is measured from start and is not limited by the goal, so a distance longer
    // than the gap ends beyond the goal.
    return offset(start, numeric::u32_to_f32(distance), unit_direction(start, goal), 0.0F);
}

std::optional<NavigationPoint> AttackLanePolicy::staging(NavigationPoint start,
                                                         NavigationPoint goal,
                                                         std::uint32_t distance,
                                                         std::uint8_t lane) {
    const Direction u = unit_direction(start, goal);
    const float d = numeric::u32_to_f32(distance);
    // Limits the sideways part to the same length as the forward part. With a distance of 100,
    // lane 1 shifts by 8, lane 3 by 16, and lane 5 would shift by 24 but is held at 20.
    const float bound = kStagingFraction * d;
    const float sideways = std::clamp(
        numeric::i32_to_f32(alternating_lane_offset(lane)) * (kStagingLaneStep * d), -bound, bound);
    return offset(start, kStagingFraction * d, u, sideways);
}

std::optional<NavigationPoint> AttackLanePolicy::occlusion_break(NavigationPoint p,
                                                                 NavigationPoint q,
                                                                 std::uint32_t distance,
                                                                 bool flip) {
    const float d = numeric::u32_to_f32(distance);
    const float sideways = kOcclusionSide * d;
    // The direction runs from q to p, so the negative distance steps from p towards q. With a
    // distance of 100 the point lies 50 closer to q and 62 to one side; flip picks the other side.
    return offset(p, -(kHalf * d), unit_direction(q, p), flip ? -sideways : sideways);
}

std::optional<NavigationPoint> AttackLanePolicy::friendly_reposition(NavigationPoint p,
                                                                     NavigationPoint q,
                                                                     std::uint32_t distance,
                                                                     bool flip) {
    const float d = numeric::u32_to_f32(distance);
    const float sideways = kStagingFraction * d;
    // Starts at q and steps back towards p: a distance of 100 gives a point 72 short of q and 20
    // to the side chosen by flip.
    return offset(q, -(kRepositionBack * d), unit_direction(p, q), flip ? -sideways : sideways);
}

}  // namespace drav_simulation_ai
