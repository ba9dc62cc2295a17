// The physics value types: their rules and texts.

#include "drav_host_api/physics.h"
#include "drav_core/bits.h"

#include <fmt/core.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace drav_host_api {

namespace {

// These bound the squared length of an orientation, not the length, so no square root is needed.
constexpr float kUnitLow = 0.999f;
constexpr float kUnitHigh = 1.001f;
constexpr float kFloatEpsilon = 1.1920929e-7f;
// The asserts pin the exact bits of each constant, so an edit or a different rounding of the
// literal that shifts a limit by even one float step stops the build.
static_assert(drav_core::bit_cast<std::uint32_t>(kUnitLow) == 0x3f7fbe77u);
static_assert(drav_core::bit_cast<std::uint32_t>(kUnitHigh) == 0x3f8020c5u);
static_assert(drav_core::bit_cast<std::uint32_t>(kFloatEpsilon) == 0x34000000u);

bool finite(float v) {
    return std::isfinite(v);
}

// The comparisons alone would already refuse NaN and infinity; both ends, 0 and 1, are allowed.
bool unit_interval(float v) {
    return finite(v) && v >= 0.0f && v <= 1.0f;
}

// Shortest text that reads back to the same float, with ".0" on whole numbers and a plain
// exponent: "1.0", "-0.0", "0.1", "1e20", "1e-7".
std::string debug_float(float v) {
    // fmt writes the shortest digits that read back, but pads the exponent: 1e-7 comes out as
    // "1e-07" and 1e20 as "1e+20". The rest of the function only reshapes that text.
    std::string text = fmt::format("{}", v);
    const auto e = text.find('e');
    if (e != std::string::npos) {
        std::string exponent = text.substr(e + 1);
        bool negative = false;
        if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
            negative = exponent[0] == '-';
            exponent.erase(0, 1);
        }
        // Strips leading zeros but keeps the last digit, so "07" becomes "7" and an exponent of
        // only zeros would still leave one. For "1e-07" the sign has been removed by now and is
        // put back on return, giving "1e-7"; a plus sign is dropped for good.
        exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
        return text.substr(0, e) + "e" + (negative ? "-" : "") + exponent;
    }
    // Infinity and NaN have no point either, so the finite test keeps them as "inf" and "nan"
    // without a ".0".
    if (text.find('.') == std::string::npos && finite(v)) text += ".0";
    return text;
}

// Prints the values in argument order, so 1, -0 and 0.1 give "[1.0, -0.0, 0.1]". All arguments
// must be float, because the braced list in the loop needs a single type.
template <class... Floats>
std::string debug_list(Floats... values) {
    std::string out = "[";
    bool first = true;
    for (const float v : {values...}) {
        if (!first) out += ", ";
        out += debug_float(v);
        first = false;
    }
    return out + "]";
}

}  // namespace

// The error carries no detail, so the argument is unnamed and each failed rule prints the same
// text.
std::string debug_string(PhysicsValueError) {
    return "PhysicsValueError";
}

// Any finite values pass, however large; only NaN and infinity are refused.
std::expected<PhysicsVector3, PhysicsValueError> PhysicsVector3::try_new(float x, float y,
                                                                         float z) noexcept {
    if (!finite(x) || !finite(y) || !finite(z)) return std::unexpected(PhysicsValueError{});
    return PhysicsVector3(x, y, z);
}

std::expected<PhysicsOrientation, PhysicsValueError> PhysicsOrientation::try_new(float s, float x,
                                                                                 float y,
                                                                                 float z) noexcept {
    if (!finite(s) || !finite(x) || !finite(y) || !finite(z))
        return std::unexpected(PhysicsValueError{});
    // The host checks with plain float sums in another order; the bounds are far from the
    // values that matter.
    const float squared = std::fma(s, s, std::fma(x, x, std::fma(y, y, z * z)));
    // Four components of 0.5 give 1.0 and pass; four of 0.6 give 1.44 and fail. Huge finite
    // components overflow the sum to infinity and fail the upper bound. The values are stored as
    // given, not normalised, so a caller may hold a length slightly off 1.
    if (!(squared >= kUnitLow && squared <= kUnitHigh)) return std::unexpected(PhysicsValueError{});
    return PhysicsOrientation(s, x, y, z);
}

std::string debug_string(const PhysicsVector3& value) {
    return "PhysicsVector3(" + debug_list(value.x(), value.y(), value.z()) + ")";
}

std::string debug_string(const PhysicsOrientation& value) {
    return "PhysicsOrientation(" + debug_list(value.s(), value.x(), value.y(), value.z()) + ")";
}

// Nests the forms of the three parts, so a change to the vector or orientation text changes this
// one too.
std::string debug_string(const PhysicsTransform& value) {
    return "PhysicsTransform { position: " + debug_string(value.position) +
           ", orientation: " + debug_string(value.orientation) +
           ", linear_velocity: " + debug_string(value.linear_velocity) + " }";
}

// Zero is refused, so an id built here is never 0.
std::expected<PhysicsBodyId, PhysicsValueError> PhysicsBodyId::try_new(
    std::uint32_t value) noexcept {
    if (value == 0) return std::unexpected(PhysicsValueError{});
    return PhysicsBodyId(value);
}

std::string debug_string(PhysicsBodyId id) {
    return fmt::format("PhysicsBodyId({})", id.get());
}

std::expected<PhysicsShape, PhysicsValueError> PhysicsShape::try_new(
    PhysicsVector3 center, std::array<float, 3> half_extents, PhysicsShapeKind kind) noexcept {
    for (const float h : half_extents)
        if (!finite(h) || !(h > 0.0f)) return std::unexpected(PhysicsValueError{});
    // A sphere has one radius, so its three half extents must agree up to rounding. The tolerance
    // grows with the size: for a largest extent of 2.0 it is about 9.5e-7, which is four float
    // steps there. A fixed tolerance would be too strict for big spheres and too loose for tiny
    // ones.
    if (kind.tag() == PhysicsShapeKind::Tag::Sphere) {
        const auto [x, y, z] = half_extents;
        const float largest = std::max({x, y, z});
        const float tolerance = largest * kFloatEpsilon * 4.0f;
        // Written as "not within" so that a NaN difference would be refused too. x and z are
        // compared only through y.
        if (!(std::fabs(x - y) <= tolerance) || !(std::fabs(y - z) <= tolerance))
            return std::unexpected(PhysicsValueError{});
    }
    return PhysicsShape(center, half_extents, kind);
}

std::expected<PhysicsBodyProperties, PhysicsValueError> PhysicsBodyProperties::try_new(
    float mass, std::uint32_t group, std::uint32_t mask, bool creation_flag,
    bool no_contact_response) noexcept {
    // Zero for both dampings is inside the accepted range, so this form can fail only on mass,
    // group or mask.
    return try_new_with_damping(mass, group, mask, creation_flag, no_contact_response, 0.0f, 0.0f);
}

std::expected<PhysicsBodyProperties, PhysicsValueError> PhysicsBodyProperties::try_new_with_damping(
    float mass, std::uint32_t group, std::uint32_t mask, bool creation_flag,
    bool no_contact_response, float linear_damping, float angular_damping) noexcept {
    // -0 passes: it is not below zero.
    if (!finite(mass) || mass < 0.0f) return std::unexpected(PhysicsValueError{});
    if (!unit_interval(linear_damping) || !unit_interval(angular_damping))
        return std::unexpected(PhysicsValueError{});
    // A zero group or mask has no bits set and could match nothing in a bitwise filter, so both
    // need at least one bit.
    if (group == 0 || mask == 0) return std::unexpected(PhysicsValueError{});
    // Filled only after every check has passed, so half-checked properties are never returned.
    PhysicsBodyProperties properties;
    properties.mass_ = mass;
    properties.group_ = group;
    properties.mask_ = mask;
    properties.linear_damping_ = linear_damping;
    properties.angular_damping_ = angular_damping;
    properties.creation_flag_ = creation_flag;
    properties.no_contact_response_ = no_contact_response;
    return properties;
}

std::expected<PhysicsBodySpec, PhysicsValueError> PhysicsBodySpec::try_new(
    PhysicsBodyId id, const PhysicsTransform& transform, const PhysicsBodyProperties& properties,
    std::span<const PhysicsShape> shapes) noexcept {
    // The empty test has to come first, because front() below is undefined on an empty span.
    if (shapes.empty() || shapes.size() > kMaxShapes) return std::unexpected(PhysicsValueError{});
    const auto is_cluster = [](const PhysicsShape& shape) {
        return shape.kind().tag() == PhysicsShapeKind::Tag::BoxCluster;
    };
    // The first shape decides what kind of body this is, and the rest must agree. Two or more
    // cluster boxes pass, as does a single sphere; one cluster box alone fails, and so does a
    // sphere next to a cluster box.
    const bool cluster_body = is_cluster(shapes.front());
    if (cluster_body && shapes.size() < 2) return std::unexpected(PhysicsValueError{});
    for (const PhysicsShape& shape : shapes)
        if (is_cluster(shape) != cluster_body) return std::unexpected(PhysicsValueError{});
    return PhysicsBodySpec(id, transform, properties, shapes);
}

std::expected<PhysicsHeightfieldDomain, PhysicsValueError> PhysicsHeightfieldDomain::try_new(
    std::int64_t origin_x, std::int64_t origin_z, std::int64_t spacing, std::uint32_t columns,
    std::uint32_t rows, std::int32_t minimum_height, std::int32_t maximum_height) noexcept {
    // Two columns and two rows are the least that enclose one cell. Equal minimum and maximum
    // heights are allowed, which describes a flat field.
    if (minimum_height > maximum_height || columns < 2 || rows < 2 || spacing <= 0)
        return std::unexpected(PhysicsValueError{});
    // One factor is widened first, since a 32-bit product could wrap: 65536 by 65536 would become
    // 0 and pass the limit.
    if (std::uint64_t{columns} * rows > kMaxSamples) return std::unexpected(PhysicsValueError{});
    // Computes the last sample's coordinate, origin + spacing * (count - 1); origin 100, spacing
    // 10 and 5 columns end at 140. The builtins return true on overflow, and the addition runs
    // only if the product fitted. Since spacing is positive, a far edge that fits means every
    // coordinate before it fits too.
    const auto far_edge_fits = [spacing](std::int64_t origin, std::uint32_t count) {
        std::int64_t span = 0;
        std::int64_t edge = 0;
        return !__builtin_mul_overflow(spacing, std::int64_t{count} - 1, &span) &&
               !__builtin_add_overflow(origin, span, &edge);
    };
    if (!far_edge_fits(origin_x, columns) || !far_edge_fits(origin_z, rows))
        return std::unexpected(PhysicsValueError{});
    PhysicsHeightfieldDomain domain;
    domain.origin_x_ = origin_x;
    domain.origin_z_ = origin_z;
    domain.spacing_ = spacing;
    domain.columns_ = columns;
    domain.rows_ = rows;
    domain.minimum_height_ = minimum_height;
    domain.maximum_height_ = maximum_height;
    return domain;
}

std::expected<PhysicsHeightfieldSpec, PhysicsValueError> PhysicsHeightfieldSpec::try_new(
    PhysicsBodyId id, const PhysicsHeightfieldDomain& domain, std::uint32_t group,
    std::uint32_t mask, std::span<const std::int32_t> samples) noexcept {
    if (group == 0 || mask == 0) return std::unexpected(PhysicsValueError{});
    // The count must match the grid exactly. Widening keeps the product from wrapping, as in the
    // domain check.
    if (samples.size() != std::uint64_t{domain.columns()} * domain.rows())
        return std::unexpected(PhysicsValueError{});
    // A domain from try_new has at least four samples, so with the count matched neither iterator
    // is the end and both can be dereferenced.
    const auto [lowest, highest] = std::minmax_element(samples.begin(), samples.end());
    // The domain's heights must be the true extremes, not just bounds: a domain of 0 to 100 with
    // samples from 0 to 90 is refused. This scan reads every sample, so its cost grows with the
    // grid.
    if (*lowest != domain.minimum_height() || *highest != domain.maximum_height())
        return std::unexpected(PhysicsValueError{});
    return PhysicsHeightfieldSpec(id, domain, group, mask, samples);
}

// Sentences for people; debug_string gives the bare case names. The views point at string
// literals, so they stay valid for the whole run.
std::string_view message(HostPhysicsError error) noexcept {
    switch (error) {
        case HostPhysicsError::Unavailable:
            return "native physics capability is unavailable";
        case HostPhysicsError::InvalidArgument:
            return "native physics rejected an argument";
        case HostPhysicsError::AlreadyInitialized:
            return "native physics world is already initialized";
        case HostPhysicsError::NotInitialized:
            return "native physics world is not initialized";
        case HostPhysicsError::BodyExists:
            return "native physics body identity already exists";
        case HostPhysicsError::BodyMissing:
            return "native physics body identity is missing";
        case HostPhysicsError::Capacity:
            return "native physics body capacity is exhausted";
        case HostPhysicsError::EventRejected:
            return "native physics emitted a malformed event or callback panicked";
        case HostPhysicsError::HostFailure:
            // HostFailure shares the text after the switch with any value outside the enum.
            break;
    }
    return "native physics host operation failed";
}

// A new error case needs an entry here and in message(), or it will print as a host failure.
std::string debug_string(HostPhysicsError error) {
    switch (error) {
        case HostPhysicsError::Unavailable:
            return "Unavailable";
        case HostPhysicsError::InvalidArgument:
            return "InvalidArgument";
        case HostPhysicsError::AlreadyInitialized:
            return "AlreadyInitialized";
        case HostPhysicsError::NotInitialized:
            return "NotInitialized";
        case HostPhysicsError::BodyExists:
            return "BodyExists";
        case HostPhysicsError::BodyMissing:
            return "BodyMissing";
        case HostPhysicsError::Capacity:
            return "Capacity";
        case HostPhysicsError::EventRejected:
            return "EventRejected";
        case HostPhysicsError::HostFailure:
            break;
    }
    return "HostFailure";
}

}  // namespace drav_host_api
