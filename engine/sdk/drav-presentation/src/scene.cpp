/*
 * Holds the validity rules for cameras, lights, panels, materials and mesh instances, along with
 * the rotation math they share. Factories such as MeshMorph::try_new return nothing on bad input,
 * while plain structs are filled freely and must be asked through is_valid. MeshInstance::is_valid
 * is the widest check and calls those of its resources and material. Many tests are written as a
 * negated comparison so that NaN is refused as well.
 */
#include "drav_presentation/scene.h"

#include "drav_core/math.h"
#include "drav_core/numeric.h"
#include "float_checks.h"
#include "scene_constants.h"

#include <cmath>

namespace drav_presentation {

using namespace detail;

namespace {

bool finite(float v) noexcept {
    return std::isfinite(v);
}
bool in_unit(float v) noexcept {
    return v >= 0.0f && v <= 1.0f;
}  // NaN fails, -0 passes

Vec3 cross(Vec3 a, Vec3 b) noexcept {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float length(Vec3 v) noexcept {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// NaN, overflowed and near-zero lengths all fail, so callers may divide by a length that passed.
bool usable_length(float len) noexcept {
    return std::isfinite(len) && len > kMinDirectionLength;
}

// The cross product with f, normalised; none when it is (nearly) zero.
std::optional<Vec3> normalised_cross(Vec3 a, Vec3 f) noexcept {
    const Vec3 c = cross(a, f);
    const float len = length(c);
    if (!usable_length(len)) return std::nullopt;
    return Vec3{c.x / len, c.y / len, c.z / len};
}

}  // namespace

bool is_finite(Vec3 v) noexcept {
    return finite(v.x) && finite(v.y) && finite(v.z);
}

// Only the all-zero quaternion is refused; unit length is not required here.
bool is_finite_nonzero_rotation(Quaternion q) noexcept {
    return finite(q.w) && finite(q.x) && finite(q.y) && finite(q.z) &&
           !(q.w == 0.0f && q.x == 0.0f && q.y == 0.0f && q.z == 0.0f);
}

// Negative factors pass, so mirrored objects are allowed.
bool is_finite_nonzero_scale(Vec3 v) noexcept {
    return is_finite(v) && v.x != 0.0f && v.y != 0.0f && v.z != 0.0f;
}

// Builds a right, up and forward basis and converts that rotation matrix to a unit quaternion.
// Forward +z with up +y gives the identity (1, 0, 0, 0).
std::optional<Quaternion> Quaternion::from_forward_up(Vec3 forward, Vec3 up) noexcept {
    const float flen = length(forward);
    if (!usable_length(flen)) return std::nullopt;
    const Vec3 f{forward.x / flen, forward.y / flen, forward.z / flen};

    std::optional<Vec3> right = normalised_cross(up, f);
    // An up vector that is zero, not finite or parallel to forward gives no right axis, so +y is
    // tried and then +x. A unit forward cannot be parallel to both.
    if (!right) right = normalised_cross(Vec3{0.0f, 1.0f, 0.0f}, f);
    if (!right) right = normalised_cross(Vec3{1.0f, 0.0f, 0.0f}, f);
    if (!right) return std::nullopt;
    const Vec3 r = *right;
    // Both inputs are unit length and perpendicular, so the new up needs no normalising. It
    // replaces the caller's up, which may lean towards forward.
    const Vec3 u = cross(f, r);

    Quaternion q;
    // The trace picks the formula. When it is not positive, the largest diagonal entry is used, so
    // the divisor s stays well away from zero. Forward -z with up +y has trace -1 and takes the
    // u.y branch with s = 4, giving (0, 0, 1, 0).
    const float t = r.x + u.y + f.z;
    if (t > 0.0f) {
        const float s = 2.0f * std::sqrt(t + 1.0f);
        q = {s / 4.0f, (u.z - f.y) / s, (f.x - r.z) / s, (r.y - u.x) / s};
    } else if (r.x > f.z && r.x > u.y) {
        const float s = 2.0f * std::sqrt(1.0f + r.x - u.y - f.z);
        q = {(u.z - f.y) / s, s / 4.0f, (u.x + r.y) / s, (f.x + r.z) / s};
    } else if (f.z < u.y) {
        const float s = 2.0f * std::sqrt(1.0f + u.y - r.x - f.z);
        q = {(f.x - r.z) / s, (u.x + r.y) / s, s / 4.0f, (f.y + u.z) / s};
    } else {
        const float s = 2.0f * std::sqrt(1.0f + f.z - r.x - u.y);
        q = {(r.y - u.x) / s, (f.x + r.z) / s, (f.y + u.z) / s, s / 4.0f};
    }
    const float norm = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (!usable_length(norm)) return std::nullopt;
    return Quaternion{q.w / norm, q.x / norm, q.y / norm, q.z / norm};
}

// Hamilton product a * b, which applies b first and then a. The result is not normalised, and
// changing the order of the fused steps can change the last bits.
Quaternion Quaternion::compose(Quaternion a, Quaternion b) noexcept {
    // Each component starts with its first product and fuses the other three in written order.
    float w = a.w * b.w;
    w = std::fma(-a.x, b.x, w);
    w = std::fma(-a.y, b.y, w);
    w = std::fma(-a.z, b.z, w);
    float x = a.w * b.x;
    x = std::fma(a.x, b.w, x);
    x = std::fma(a.y, b.z, x);
    x = std::fma(-a.z, b.y, x);
    float y = a.w * b.y;
    y = std::fma(-a.x, b.z, y);
    y = std::fma(a.y, b.w, y);
    y = std::fma(a.z, b.x, y);
    float z = a.w * b.z;
    z = std::fma(a.x, b.y, z);
    z = std::fma(-a.y, b.x, z);
    z = std::fma(a.z, b.w, z);
    return {w, x, y, z};
}

bool Camera::is_valid() const noexcept {
    if (!is_finite(eye) || !is_finite(target) || eye == target) return false;
    // The length and parallel tests apply only when an up vector is given; without one, eye and
    // target need only be finite and different.
    if (up) {
        if (!is_finite(*up)) return false;
        const double ux = up->x, uy = up->y, uz = up->z;
        const double up_len = std::sqrt(ux * ux + uy * uy + uz * uz);
        if (!(std::fabs(up_len - 1.0) <= kUnitTolerance)) return false;
        const double vx = static_cast<double>(target.x) - eye.x;
        const double vy = static_cast<double>(target.y) - eye.y;
        const double vz = static_cast<double>(target.z) - eye.z;
        const double dist2 = vx * vx + vy * vy + vz * vz;
        // The squared distance must fit in a float and must not be tiny, which also rules out a
        // useless view direction.
        if (!(dist2 < kMaxF32) || !(dist2 > kMinEyeDistanceSquared)) return false;
        const double cx = uy * vz - uz * vy;
        const double cy = uz * vx - ux * vz;
        const double cz = ux * vy - uy * vx;
        // With a unit up vector the squared cross product is dist2 times the squared sine of the
        // angle between up and view, so this refuses nearly parallel pairs at any distance.
        if (!(cx * cx + cy * cy + cz * cz > kParallelTolerance * dist2)) return false;
    }
    if (!(vertical_fov_degrees > 1.0f && vertical_fov_degrees < kMaxFov)) return false;
    if (!finite(near_clip) || !finite(far_clip) || !(near_clip > 0.0f) || !(far_clip > near_clip)) {
        return false;
    }
    // NaN makes this comparison false, so a bad offset is refused without a separate test.
    return std::fabs(projection_offset) <= kMaxProjectionOffset;
}

bool SceneLight::is_valid() const noexcept {
    if (!finite_nonnegative(color.x) || !finite_nonnegative(color.y) ||
        !finite_nonnegative(color.z)) {
        return false;
    }
    if (!is_finite(position) || !is_finite(direction)) return false;
    if (!finite_nonnegative(intensity) || !finite(range) || !finite(cone)) return false;
    // Fields a kind does not use must mostly be exactly zero, so each case below tests them as
    // well as the ones it needs. Negative zero counts as zero.
    const bool zero_direction = direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f;
    switch (kind) {
        case static_cast<std::uint8_t>(SceneLightKind::Point):
            return range > 0.0f && cone == 0.0f;
        case static_cast<std::uint8_t>(SceneLightKind::Spot):
            return range > 0.0f && !zero_direction && cone >= 0.0f && cone < 1.0f;
        case static_cast<std::uint8_t>(SceneLightKind::Directional):
            // A directional light needs a direction but not a unit one, and has no range or cone.
            return !zero_direction && range == 0.0f && cone == 0.0f && auxiliary == 0;
        case static_cast<std::uint8_t>(SceneLightKind::Ambient):
            return range == 0.0f && cone == 0.0f && auxiliary == 0;
        default:
            return false;
    }
}

std::optional<DirectionalShadowFocus> DirectionalShadowFocus::from_bounds(Vec3 min,
                                                                          Vec3 max) noexcept {
    if (!is_finite(min) || !is_finite(max)) return std::nullopt;
    if (!(max.x >= min.x && max.y >= min.y && max.z >= min.z)) return std::nullopt;
    // Half extents first, then the centre as min plus half. If max - min overflows, the infinity
    // carries into the centre and is refused below.
    const Vec3 e{(max.x - min.x) / 2.0f, (max.y - min.y) / 2.0f, (max.z - min.z) / 2.0f};
    const Vec3 c{min.x + e.x, min.y + e.y, min.z + e.z};
    for (const float v : {c.x, c.y, c.z}) {
        if (!finite(v) || std::fabs(v) > kMaxCoordinate) return std::nullopt;
    }
    namespace m = drav_core::math;
    // The sphere reaches the corners of the box and is then scaled by the padding: half extents 3,
    // 4, 0 give 5 before padding. A box with no size is accepted and gets the minimum radius of 1.
    float radius = m::f32_hypot(m::f32_hypot(e.x, e.y), e.z) * kFocusPadding;
    if (radius < 1.0f) radius = 1.0f;
    if (!finite(radius) || radius > kMaxFocusRadius) return std::nullopt;
    return DirectionalShadowFocus{c, radius};
}

std::optional<CanvasPoint> CanvasMapping::to_canvas(std::int32_t px,
                                                    std::int32_t py) const noexcept {
    // Undo the offset, then the scale: pixel 110 with origin 10 and scale 2 maps to 50. A zero
    // scale gives infinity or NaN, which the next test refuses.
    const double x = (static_cast<double>(px) - origin_x) / scale;
    const double y = (static_cast<double>(py) - origin_y) / scale;
    if (!std::isfinite(x) || !std::isfinite(y) || x < 0.0 || y < 0.0) return std::nullopt;
    // The canvas is half open: 0 is inside, while a point exactly at the width or height is
    // outside.
    if (x >= drav_core::numeric::u64_to_f64(width) || y >= drav_core::numeric::u64_to_f64(height)) {
        return std::nullopt;
    }
    return CanvasPoint{x, y};
}

bool WorldUiPanel::is_valid() const noexcept {
    if (pixel_width < 32 || pixel_width > 1024 || pixel_height < 32 || pixel_height > 1024) {
        return false;
    }
    for (const float v : {center.x, center.y, center.z}) {
        if (!finite(v) || std::fabs(v) > kMaxCoordinate) return false;
    }
    if (!is_finite(right) || !is_finite(up)) return false;
    // Squared lengths are compared with 1, which needs no square root, and the dot product near 0
    // shows that right and up are perpendicular.
    const float rr = right.x * right.x + right.y * right.y + right.z * right.z;
    const float uu = up.x * up.x + up.y * up.y + up.z * up.z;
    const float ru = right.x * up.x + right.y * up.y + right.z * up.z;
    if (!(std::fabs(rr - 1.0f) < kUnitToleranceF) || !(std::fabs(uu - 1.0f) < kUnitToleranceF) ||
        !(std::fabs(ru) < kUnitToleranceF)) {
        return false;
    }
    return world_width >= kMinWorldPanelSize && world_width <= kMaxWorldPanelSize &&
           world_height >= kMinWorldPanelSize && world_height <= kMaxWorldPanelSize;
}

std::optional<MeshMorph> MeshMorph::try_new(std::uint32_t stage, float weight) noexcept {
    if (stage < 1 || stage > 65536 || !in_unit(weight)) return std::nullopt;
    return MeshMorph{stage, weight};
}

std::optional<EmissiveGroups> EmissiveGroups::try_new(std::uint32_t primary,
                                                      std::uint32_t secondary, float w0, float w1,
                                                      std::uint16_t group_mask,
                                                      float intensity) noexcept {
    // The two weights share one budget: 0.6 and 0.4 are meant to fit, while 0.6 and 0.5 are
    // refused.
    if (!in_unit(w0) || !in_unit(w1) || !(w0 + w1 <= 1.0f) || !in_unit(intensity)) {
        return std::nullopt;
    }
    const auto rgb = [](std::uint32_t c) {
        // Each cast keeps the low eight bits, so the top byte is dropped: 0x12FF8040 becomes 255,
        // 128, 64.
        return Color24{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                       static_cast<std::uint8_t>(c)};
    };
    return EmissiveGroups{w0, w1, intensity, group_mask, rgb(primary), rgb(secondary)};
}

std::optional<SurfaceReveal> SurfaceReveal::try_new(RevealPlane plane, float width,
                                                    float intensity) noexcept {
    if (!is_finite(plane.normal) || !finite(plane.d)) return std::nullopt;
    const Vec3 n = plane.normal;
    const float len2 = n.x * n.x + n.y * n.y + n.z * n.z;
    // The plane normal must already be near unit length; it is checked by its square and stored as
    // given, not normalised.
    if (!(std::fabs(len2 - 1.0f) <= kRevealNormalTolerance)) return std::nullopt;
    if (std::fabs(plane.d) > kMaxCoordinate) return std::nullopt;
    if (!(width >= kMinRevealWidth && width <= kMaxRevealWidth)) return std::nullopt;
    if (!(intensity >= 0.0f && intensity <= kMaxRevealIntensity)) return std::nullopt;
    return SurfaceReveal{plane, width, intensity};
}

bool MeshMaterialChannels::is_valid() const noexcept {
    // Effect, emissive groups and surface reveal exclude one another, so at most one may be set. A
    // surface treatment whose mode lies strictly between the two limits also excludes the last
    // two.
    if (effect && (emissive_groups || surface_reveal)) return false;
    if (surface_reveal && emissive_groups) return false;
    if (surface_treatment && surface_treatment->mode > kExclusiveModeLow &&
        surface_treatment->mode < kExclusiveModeHigh && (emissive_groups || surface_reveal)) {
        return false;
    }
    if (surface_treatment) {
        const SurfaceTreatment& s = *surface_treatment;
        // The first weight has no upper limit; the others must lie in 0 to 1.
        if (!finite_nonnegative(s.weights[0])) return false;
        for (std::size_t i = 1; i < s.weights.size(); ++i) {
            if (!in_unit(s.weights[i])) return false;
        }
        // A NaN mode passes the exclusion test above because its comparisons are false, so it has
        // to be caught here.
        if (!finite(s.value) || !finite(s.mode)) return false;
    }
    if (procedural_material) {
        for (const float v : procedural_material->values) {
            if (!finite(v)) return false;
        }
    }
    if (procedural_terrain) {
        const ProceduralTerrain& t = *procedural_terrain;
        if (!in_unit(t.a) || !finite(t.b) || !in_unit(t.c) || !finite(t.d)) return false;
    }
    if (debug_color) {
        const DebugColor& c = *debug_color;
        if (!in_unit(c.red) || !in_unit(c.green) || !in_unit(c.blue) || !in_unit(c.alpha)) {
            return false;
        }
    }
    if (effect) {
        if (effect->kind < 0) return false;
        for (const float v : effect->parameters) {
            if (!finite(v)) return false;
        }
    }
    return true;
}

bool MeshResourceSet::is_valid() const noexcept {
    if (primary_resident.is_set()) {
        if (fallback || reduced_level || fallback_scale.present != 0) return false;
    } else {
        if (secondary_resident.is_set()) return false;
        if (fallback.has_value() != (fallback_scale.present != 0)) return false;
        if (fallback && !is_finite_nonzero_scale(fallback_scale.scale)) return false;
    }
    // The two levels come as a pair, so a set with a resident primary cannot carry a coarse level
    // either.
    if (reduced_level.has_value() != coarse_level.has_value()) return false;
    if (attachment) {
        const RenderAttachment& a = *attachment;
        if (a.slot > 3 || !finite(a.angle) || !finite(a.extra[0]) || !finite(a.extra[1]) ||
            !is_finite_nonzero_rotation(a.frame_rotation)) {
            return false;
        }
    }
    return true;
}

bool MeshInstance::is_valid() const noexcept {
    if (!resources.is_valid()) return false;
    // A morph and an attachment cannot be combined on one instance, though each is valid alone.
    if (morph && resources.attachment) return false;
    if (!is_finite_nonzero_rotation(rotation) || !is_finite(position) ||
        !is_finite_nonzero_scale(scale) || !is_finite(velocity) || !in_unit(alpha)) {
        return false;
    }
    return material.is_valid();
}

PresentationEffect PresentationEffect::explosion(std::uint32_t variant, Vec3 position,
                                                 std::uint32_t pair) noexcept {
    PresentationEffect effect;
    // Variants are shifted by 9, so variant 0 becomes kind 9 and variant 2 becomes kind 11.
    effect.kind = variant + 9;
    effect.position = position;
    // Two 16-bit numbers travel in one integer, low half first: 0x00030002 gives 2.0 and 3.0.
    // Values this small are exact as floats.
    effect.parameters = {drav_core::numeric::u32_to_f32(pair & 0xFFFFu),
                         drav_core::numeric::u32_to_f32(pair >> 16)};
    return effect;
}

}  // namespace drav_presentation
