/*
 * Checks the parts of a ship manifest one by one: identifiers, vectors, frames, bounds, ranges,
 * parent links and physical figures. The functions that return std::expected stop at the first
 * failed test, so the order of tests inside them decides which error is reported. They build on
 * each other: frame calls direction, which calls is_finite and length, and engineering ends in
 * direction. No state is kept between calls, and exact_coverage alone changes its argument, by
 * sorting the ranges in place.
 */
#include "drav_ship_data/validation_support.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>

#include "drav_core/bits.h"
#include "drav_core/math.h"

namespace drav_ship_data::validation_support {

namespace {

// Counted in bytes, so a name with multi-byte characters reaches the limit with fewer letters.
constexpr std::size_t max_identifier_bytes = 96;
// Lengths from about 0.985 to 1.015 count as unit length.
constexpr double unit_tolerance = 0.015;
// Pins the exact double, so the literal and the bit pattern have to change together.
static_assert(drav_core::bit_cast<std::uint64_t>(unit_tolerance) == 0x3F8EB851EB851EB8);
// Bounds the absolute dot product of two near-unit axes; 0.025 lets them stand about 1.4 degrees
// off a right angle.
constexpr double orthogonal_tolerance = 0.025;
static_assert(drav_core::bit_cast<std::uint64_t>(orthogonal_tolerance) == 0x3F9999999999999A);

}  // namespace

// z * z is rounded first, then y and x are fused in. Another nesting can change the last bits of
// the result. Large finite components can overflow to infinity, which direction then refuses.
double length(const ShipVector3& v) noexcept {
    using drav_core::math::f64_fma;
    return drav_core::math::f64_sqrt(f64_fma(v.x, v.x, f64_fma(v.y, v.y, v.z * v.z)));
}

// Nested as in length, so dot(v, v) equals the value under the root there.
double dot(const ShipVector3& a, const ShipVector3& b) noexcept {
    using drav_core::math::f64_fma;
    return f64_fma(a.x, b.x, f64_fma(a.y, b.y, a.z * b.z));
}

bool is_finite(const ShipVector3& v) noexcept {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

std::expected<void, ShipDataError> identifier(std::string_view text) {
    if (text.empty() || text.size() > max_identifier_bytes)
        return std::unexpected(errors::identifier_invalid);
    return {};
}

// The vector is checked but not normalised: (0, 0, 1.01) passes and keeps its length, while (0, 0,
// 1.02) fails.
std::expected<void, ShipDataError> direction(const ShipVector3& v) {
    if (!is_finite(v)) return std::unexpected(errors::direction_invalid);
    // Written so that a NaN length fails.
    if (!(std::fabs(length(v) - 1.0) <= unit_tolerance))
        return std::unexpected(errors::direction_invalid);
    return {};
}

// A bad axis keeps the error that direction gives. The axes are tested for length first, because
// the dot product is close to the cosine between them only for near-unit vectors.
std::expected<void, ShipDataError> frame(const ShipFrame& f) {
    if (!is_finite(f.position)) return std::unexpected(errors::frame_position);
    if (auto r = direction(f.forward); !r) return r;
    if (auto r = direction(f.up); !r) return r;
    if (!(std::fabs(dot(f.forward, f.up)) <= orthogonal_tolerance))
        return std::unexpected(errors::frame_axes);
    return {};
}

std::expected<void, ShipDataError> bounds(const ShipBounds& b) {
    if (!is_finite(b.minimum) || !is_finite(b.maximum))
        return std::unexpected(errors::bounds_invalid);
    // Strict comparisons refuse a box that is flat in any axis, where minimum equals maximum.
    if (!(b.maximum.z > b.minimum.z) || !(b.maximum.y > b.minimum.y) ||
        !(b.maximum.x > b.minimum.x))
        return std::unexpected(errors::bounds_invalid);
    return {};
}

// The set holds views, not copies, so it relies on the caller's text staying in place during the
// call. An empty span passes.
std::expected<void, ShipDataError> unique(std::span<const std::string_view> ids) {
    std::set<std::string_view> seen;
    for (const std::string_view id : ids)
        if (!seen.insert(id).second) return std::unexpected(errors::identifiers_not_unique);
    return {};
}

// A Range is a start and a count. With total 5, (3,2) and (0,3) sort to (0,3), (3,2) and move the
// cursor 0, 3, 5. A gap such as (0,3), (4,1) or an overlap such as (0,3), (2,3) fails at its
// second range. No ranges at all pass only for a total of 0.
std::expected<void, ShipDataError> exact_coverage(std::span<Range> ranges, std::int32_t total) {
    // Stable, so that equal firsts keep document order and the outcome never depends on the
    // sort's choice among them.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const Range& a, const Range& b) { return a.first < b.first; });
    std::int32_t cursor = 0;
    for (const Range& r : ranges) {
        if (r.first != cursor) return std::unexpected(errors::ranges_not_contiguous);
        // The builtin reports a sum beyond 32 bits, where a plain signed addition would be
        // undefined behaviour.
        if (__builtin_add_overflow(cursor, r.second, &cursor))
            return std::unexpected(errors::inconsistent_reference);
    }
    if (cursor != total) return std::unexpected(errors::ranges_not_covering);
    return {};
}

bool reaches_root(std::string_view id, const NodesById& nodes) {
    if (nodes.empty()) return false;
    std::string_view current = id;
    // A path that repeats no node has at most nodes.size() steps, so a cycle of parents runs out
    // of steps and gives false instead of looping forever.
    for (std::size_t step = 0; step < nodes.size(); ++step) {
        const auto found = nodes.find(current);
        if (found == nodes.end()) return false;
        const ShipNode& node = *found->second;
        if (node.id == "ship-root") return true;
        if (!node.parentNodeID) return false;
        // The view now points into the node's own string, so the nodes must outlive the walk.
        current = *node.parentNodeID;
    }
    return false;
}

std::expected<void, ShipDataError> engineering(const ShipManifest& manifest) {
    const ShipPhysicalScale& scale = manifest.physicalScale;
    // A length must be a finite positive number: an infinity read from an oversized literal
    // is no ship dimension.
    auto positive = [](double v) { return std::isfinite(v) && v > 0.0; };
    // The declared cell count has to agree with the anchors really present, so adding or removing
    // a rocket-cell anchor means changing rocketCellCount too.
    const auto rocket_cells =
        std::count_if(manifest.anchors.begin(), manifest.anchors.end(),
                      [](const ShipAnchor& a) { return a.kind == "rocket-cell"; });
    // The unit is compared exactly: one model unit is one metre, with no tolerance.
    const bool scale_ok = scale.metresPerModelUnit == 1.0 && positive(scale.overallLengthMetres) &&
                          positive(scale.wingspanMetres) && positive(scale.overallHeightMetres) &&
                          scale.rocketCellCount >= 0 && scale.rocketCellCount == rocket_cells &&
                          positive(scale.rocketCalibreMetres) &&
                          positive(scale.rocketRoundLengthMetres);
    if (!scale_ok) return std::unexpected(errors::physical_scale);

    const ShipFlight& flight = manifest.flight;
    const bool flight_ok = !flight.massProxyMethod.empty() && flight.notes.size() <= 16 &&
                           is_finite(flight.estimatedCentreOfMass) &&
                           std::isfinite(flight.mainThrustLineOffset) &&
                           flight.opposingRCSPairCount >= 0;
    if (!flight_ok) return std::unexpected(errors::flight);

    // A bad thrust direction is reported as direction_invalid, not as the flight error.
    return direction(flight.mainThrustDirection);
}

}  // namespace drav_ship_data::validation_support
