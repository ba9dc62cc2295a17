/*
 * Turns gameplay values into numbers for drawing: shield spheres, a core mechanism pose, a timed
 * materialization effect, beam meshes and thruster profiles. The inner namespaces work
 * independently and share no mutable state, so a result depends on the arguments alone. Shield
 * geometry tries to fit a sphere to an assembly's components and falls back to a size derived from
 * the arena tile. For materialization, the tick version converts to seconds and calls the seconds
 * version; the beam function builds its mesh through the general effect mesh function.
 */
#include "drav_game_presentation/profiles.h"

#include "arena_data/tables.h"
#include "drav_core/bits.h"
#include "drav_core/numeric.h"
#include "drav_game_presentation/pinned_float.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace drav_game_presentation {
namespace {

using drav_core::numeric::i32_to_f32;
using drav_core::numeric::u32_to_f32;
using drav_presentation::Vec3;

// A NaN comes back as NaN, since both comparisons in std::clamp are false for it. Callers that
// want another result test std::isfinite first.
float clamp01(float v) noexcept {
    return std::clamp(v, 0.0f, 1.0f);
}

}  // namespace

namespace relay_shield {
namespace {

DRAV_PINNED_F32(kSocketHeightFactor, 0.155f, 0x3e1eb852u);
DRAV_PINNED_F32(kTwoThirds, 0.6666667f, 0x3f2aaaabu);
DRAV_PINNED_F32(kDefaultHalfWidth, 0.3f, 0x3e99999au);
DRAV_PINNED_F32(kDefaultHalfHeight, 0.4f, 0x3ecccccdu);

float milli(std::int32_t v) noexcept {
    return i32_to_f32(v) / 1000.0f;
}

float padded_radius(float length) noexcept {
    return length * 1080.0f / 1000.0f;
}

}  // namespace

// Joins the component boxes into one axis-aligned box and returns the padded sphere around it.
// Positions build up from parent to child by translation alone; the parent's yaw and scale do not
// move the child. An index outside the span, an overflowing sum or an empty box gives nullopt.
std::optional<RelayShieldGeometry> fitted_relay_shield(
    std::span<const arena_data::ArenaInfrastructureComponent> components) noexcept {
    struct Placed {
        std::int32_t x = 0, y = 0, z = 0;
        bool placed = false;
    };
    std::vector<Placed> placed(components.size());
    bool any = false;
    Vec3 lo{};
    Vec3 hi{};
    for (const auto& c : components) {
        if (c.index >= components.size()) return std::nullopt;
        Placed base{};
        // A parent must come earlier in the span than its children. If it is absent, out of range
        // or not placed yet, the base stays at zero.
        if (c.parent && *c.parent < placed.size() && placed[*c.parent].placed) {
            base = placed[*c.parent];
        }
        Placed own{};
        if (__builtin_add_overflow(base.x, c.final_x_millimeters, &own.x) ||
            __builtin_add_overflow(base.y, c.final_y_millimeters, &own.y) ||
            __builtin_add_overflow(base.z, c.final_z_millimeters, &own.z)) {
            return std::nullopt;
        }
        // Recorded before the role test, so a component left out of the box can still carry its
        // children.
        own.placed = true;
        placed[c.index] = own;
        // Relies on the order of the enum values: Lift and the roles before it add nothing to the
        // box.
        if (c.role <= arena_data::ArenaInfrastructureRole::Lift) continue;
        const float s = milli(c.scale_permille);
        // An odd number of quarter turns swaps the x and z extents of the box; an even number
        // leaves them as they are.
        const bool odd = c.yaw_quarter_turns % 2 != 0;
        const float ex =
            i32_to_f32(odd ? c.local_half_extent_z_millimeters : c.local_half_extent_x_millimeters);
        const float ey = i32_to_f32(c.local_half_extent_y_millimeters);
        const float ez =
            i32_to_f32(odd ? c.local_half_extent_x_millimeters : c.local_half_extent_z_millimeters);
        // Scale is in thousandths and extents in millimetres: scale 1500 and extent 2000 give 1.5
        // * 2000 / 1000 = 3 metres.
        const Vec3 half{s * ex / 1000.0f, s * ey / 1000.0f, s * ez / 1000.0f};
        const Vec3 p{milli(own.x), milli(own.y), milli(own.z)};
        const Vec3 a{p.x - half.x, p.y - half.y, p.z - half.z};
        const Vec3 b{p.x + half.x, p.y + half.y, p.z + half.z};
        // The first box is copied as it is; merging it with the zero vectors would stretch the
        // result to include the origin.
        if (!any) {
            lo = a, hi = b, any = true;
        } else {
            lo = {std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)};
            hi = {std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z)};
        }
    }
    if (!any) return std::nullopt;
    const Vec3 centre{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    const Vec3 half{(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
    // Half the diagonal reaches the corners: half extents 3, 4 and 0 give 5, and the 8 percent
    // margin makes the radius 5.4.
    const float length = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
    return RelayShieldGeometry{centre, padded_radius(length)};
}

// Gives the sphere in world coordinates. A bad socket index or a HangarRoot socket gives nullopt,
// but an assembly that is absent or cannot be fitted leads to the tile-based default.
std::optional<RelayShieldGeometry> relay_shield_geometry(const arena_data::PreparedArenaData& arena,
                                                         std::uint32_t socket_index) noexcept {
    if (socket_index >= arena.sockets.size()) return std::nullopt;
    const auto& socket = arena.sockets[socket_index];
    if (socket.kind == arena_data::ArenaSocketKind::HangarRoot) return std::nullopt;
    const float t = u32_to_f32(arena.tile_size);
    const float sx = i32_to_f32(socket.world_x);
    const float sz = i32_to_f32(socket.world_z);
    const float base = socket.world_y ? i32_to_f32(*socket.world_y) : kSocketHeightFactor * t;
    if (socket.deployment_assembly_index &&
        *socket.deployment_assembly_index < arena.infrastructure_products.size()) {
        const auto& assembly = arena.infrastructure_products[*socket.deployment_assembly_index];
        if (const auto fitted = fitted_relay_shield(assembly.components)) {
            return RelayShieldGeometry{
                {sx + fitted->centre.x, base + fitted->centre.y, sz + fitted->centre.z},
                fitted->radius};
        }
    }
    // The default box is raised by its half height b so that it stands on the base. With t = 10, a
    // is 2, b about 2.67, the half diagonal about 3.89 and the padded radius about 4.2.
    const float a = t * kDefaultHalfWidth * kTwoThirds;
    const float b = t * kDefaultHalfHeight * kTwoThirds;
    return RelayShieldGeometry{{sx, base + b, sz}, padded_radius(std::sqrt(b * b + 2.0f * a * a))};
}

// Needs no socket: x and z stay relative to the assembly, and the root height is added to y.
std::optional<RelayShieldGeometry> fitted_relay_shield_geometry(
    const arena_data::ArenaInfrastructureProduct& assembly) noexcept {
    auto fitted = fitted_relay_shield(assembly.components);
    if (fitted) fitted->centre.y = fitted->centre.y + milli(assembly.root_y_millimeters);
    return fitted;
}

}  // namespace relay_shield

namespace core_mechanism {
namespace {
DRAV_PINNED_F32(kTravelSeconds, 0.75f, 0x3f400000u);
}  // namespace

// Eases progress so that motion starts and stops with zero slope. Progress 0.5 gives e = 0.5,
// hence -4500 and 0.5. The last field is 1 at either end of travel, and non-finite progress counts
// as finished.
HangarCoreMechanismPose hangar_core_mechanism_pose(float progress) noexcept {
    const float x = std::isfinite(progress) ? clamp01(progress) : 1.0f;
    const float e = x * x * (3.0f - 2.0f * x);
    return {x, drav_core::numeric::f32_to_i32_saturating(-9000.0f * e), 1.0f - e,
            static_cast<std::uint8_t>(x == 0.0f || x == 1.0f)};
}

// Moves at a constant rate that covers the full range in 0.75 seconds: from 0 towards 1, a delta
// of 0.15 gives 0.2. The min and max against the goal prevent overshoot.
float advance_hangar_core_mechanism(float current, float target, float delta_seconds) noexcept {
    const float goal = clamp01(target);
    const float from = std::isfinite(current) ? clamp01(current) : goal;
    // Negative time counts as zero and a long frame as one full step. A non-finite delta also
    // gives a full step, so the goal is reached at once.
    const float step =
        std::isfinite(delta_seconds)
            ? std::min(std::max(delta_seconds, 0.0f), kTravelSeconds) / kTravelSeconds
            : 1.0f;
    if (from < goal) return std::min(from + step, goal);
    return std::max(from - step, goal);
}

}  // namespace core_mechanism

namespace materialization {
namespace {

// Phase boundaries in seconds. They must keep rising, because the phase chain tests them in order
// and divides by some of their differences.
DRAV_PINNED_F32(kPhase1, 0.3f, 0x3e99999au);
DRAV_PINNED_F32(kPhase2, 0.8f, 0x3f4ccccdu);
DRAV_PINNED_F32(kPhase3, 1.2f, 0x3f99999au);
DRAV_PINNED_F32(kPhase4, 3.2f, 0x404ccccdu);
DRAV_PINNED_F32(kPhase5, 4.2f, 0x40866666u);
DRAV_PINNED_F32(kEnd, 5.0f, 0x40a00000u);
DRAV_PINNED_F32(kFlashStart, 0.18f, 0x3e3851ecu);
DRAV_PINNED_F32(kFlashRise, 0.82f, 0x3f51eb85u);
DRAV_PINNED_F32(kFlashHold, 0.96f, 0x3f75c28fu);
DRAV_PINNED_F32(kFlashSettle, 0.78f, 0x3f47ae14u);
DRAV_PINNED_F32(kFlashFade, 0.72f, 0x3f3851ecu);
DRAV_PINNED_F32(kProgress0, 0.06f, 0x3d75c28fu);
DRAV_PINNED_F32(kProgress1, 0.24f, 0x3e75c28fu);
DRAV_PINNED_F32(kProgress2, 0.52f, 0x3f051eb8u);
DRAV_PINNED_F32(kProgress3, 0.9f, 0x3f666666u);
DRAV_PINNED_F32(kReducedFlash, 0.58f, 0x3f147ae1u);
DRAV_PINNED_F32(kReducedIntensity, 0.36f, 0x3eb851ecu);

float multiplier(std::uint8_t mode) noexcept {
    switch (mode) {
        case 1:
            return kReducedFlash;
        case 2:
            return kReducedIntensity;
        default:
            return 1.0f;
    }
}

HangarMaterializationPresentation complete_at_end(float elapsed) noexcept {
    return {elapsed, 1.0f, 0.0f, 6, 0, 1};
}

}  // namespace

float lerp(float a, float b, float t) noexcept {
    const float d = b - a;
    return d * t + a;
}

HangarMaterializationPresentation hangar_materialization_presentation(
    float elapsed_seconds, std::uint8_t accessibility_mode, bool active) noexcept {
    // Tested first, so an inactive sequence reports phase 7 even when its time is finished or
    // non-finite; phase 6 is kept for an active one that ended.
    if (!active) {
        const float e =
            std::isfinite(elapsed_seconds) ? std::clamp(elapsed_seconds, 0.0f, kEnd) : kEnd;
        return {e, 1.0f, 0.0f, 7, 0, 1};
    }
    if (!std::isfinite(elapsed_seconds)) return complete_at_end(kEnd);
    const float e = std::clamp(elapsed_seconds, 0.0f, kEnd);
    if (e >= kEnd) return complete_at_end(e);
    std::uint8_t phase = 0;
    float c = 0.0f;
    float g = 0.0f;
    if (e < kPhase1) {
        phase = 0;
    } else if (e < kPhase2) {
        // The phase lasts 0.5 seconds, so doubling maps it to 0..1. Flash climbs from 0.18 to 1,
        // where the next phase holds it.
        const float t = clamp01((e - kPhase1) * 2.0f);
        phase = 1, c = kFlashStart + kFlashRise * t, g = lerp(kProgress0, kProgress1, t);
    } else if (e < kPhase3) {
        const float t = clamp01((e - kPhase2) / (kPhase3 - kPhase2));
        phase = 2, c = 1.0f, g = lerp(kProgress1, kProgress2, t);
    } else if (e < kPhase4) {
        const float t = clamp01((e - kPhase3) * 0.5f);
        phase = 3, c = kFlashHold, g = lerp(kProgress2, kProgress3, t);
    } else if (e < kPhase5) {
        const float t = clamp01((e - kPhase4) / (kPhase5 - kPhase4));
        phase = 4, c = kFlashSettle, g = lerp(kProgress3, 1.0f, t);
    } else {
        const float t = clamp01((e - kPhase5) / (kEnd - kPhase5));
        phase = 5, c = kFlashFade - kFlashFade * t, g = 1.0f;
    }
    return {e, g, c * multiplier(accessibility_mode), phase, 1, 0};
}

HangarMaterializationPresentation hangar_materialization_presentation_for_ticks(
    std::uint16_t elapsed_ticks, std::uint8_t accessibility_mode, bool active) noexcept {
    // 300 ticks at 60 per second are 5 seconds, the end of the sequence, so higher counts give the
    // same result.
    const float seconds = u32_to_f32(std::min<std::uint32_t>(elapsed_ticks, 300)) / 60.0f;
    return hangar_materialization_presentation(seconds, accessibility_mode, active);
}

// Eases from 0 at 0.8 seconds to 1 at 4.2, passing 0.5 at 2.5 seconds. A completed result gives 1
// whatever its elapsed time.
float HangarMaterializationPresentation::resolve_fraction() const noexcept {
    if (complete != 0) return 1.0f;
    const float a = clamp01((elapsed - kPhase2) / (kPhase5 - kPhase2));
    return a * a * (3.0f - 2.0f * a);
}

}  // namespace materialization

namespace combat {
namespace {

DRAV_PINNED_F32(kBeam0, 0.18f, 0x3e3851ecu);
DRAV_PINNED_F32(kBeam1, 0.92f, 0x3f6b851fu);
DRAV_PINNED_F32(kBeam3, 4.8f, 0x4099999au);
DRAV_PINNED_F32(kBeam4, 0.28f, 0x3e8f5c29u);
DRAV_PINNED_F32(kDimmedAlpha, 0.52f, 0x3f051eb8u);
DRAV_PINNED_F32(kBeamAlpha, 0.94f, 0x3f70a3d7u);
DRAV_PINNED_F32(kMinBeam, 0.05f, 0x3d4ccccdu);
DRAV_PINNED_F32(kMaxBeam, 300.0f, 0x43960000u);
DRAV_PINNED_F32(kMinDirectionSquared, 1e-6f, 0x358637bdu);

}  // namespace

drav_presentation::MeshEffect sustained_beam_effect() noexcept {
    return {kSustainedBeamEffect, {kBeam0, kBeam1, 1.0f, kBeam3, kBeam4, 1.0f}};
}

std::expected<drav_presentation::MeshInstance, EffectMeshError> effect_mesh(
    std::uint64_t id, Vec3 position, Vec3 velocity, Vec3 scale, float alpha,
    const drav_presentation::MeshEffect& effect) {
    const auto pid = drav_presentation::PresentationId::try_new(id);
    if (!pid) return std::unexpected(EffectMeshError::InvalidId);
    auto asset = drav_presentation::AssetLocator::try_new("models/cube.glb");
    if (!asset) return std::unexpected(EffectMeshError::Locator);
    drav_presentation::MeshInstance mesh(*pid, std::move(*asset));
    // The effect pass draws it from its effect channel; every part of the cube is masked out,
    // or the cube would be drawn as a solid block over the effect.
    mesh.resources.part_mask = 0;
    mesh.position = position;
    mesh.scale = scale;
    mesh.velocity = velocity;
    mesh.render_class = 8;
    mesh.alpha = clamp01(alpha);
    mesh.material.effect = effect;
    // Kinds 9 to 12 get no debug colour here; other kinds take it from their first three
    // parameters.
    if (effect.kind < 9 || effect.kind > 12) {
        mesh.material.debug_color = drav_presentation::DebugColor{
            effect.parameters[0], effect.parameters[1], effect.parameters[2], 1.0f};
    }
    return mesh;
}

// Packs the beam into general mesh fields: velocity holds the unit direction, the sign of scale x
// tells forward from backward, and scale z is the length limited to 0.05..300.
std::expected<drav_presentation::MeshInstance, EffectMeshError> combat_sustained_beam_mesh(
    std::uint64_t id, Vec3 origin, Vec3 direction, float length, bool forward, bool dimmed) {
    Vec3 unit{0.0f, 0.0f, 1.0f};
    const float squared =
        direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    // Finite components can still overflow when squared, so the sum is tested too. The limit
    // applies to the squared length, so a direction of 0.001 or shorter falls back to +z.
    if (drav_presentation::is_finite(direction) && std::isfinite(squared) &&
        squared > kMinDirectionSquared) {
        const float l = std::sqrt(squared);
        unit = {direction.x / l, direction.y / l, direction.z / l};
    }
    const Vec3 scale{forward ? 1.0f : -1.0f, 1.0f, std::clamp(length, kMinBeam, kMaxBeam)};
    return effect_mesh(id, origin, unit, scale, dimmed ? kDimmedAlpha : kBeamAlpha,
                       sustained_beam_effect());
}

}  // namespace combat

namespace thruster {
namespace {

DRAV_PINNED_F32(kCentreSpeed, 8.5f, 0x41080000u);
DRAV_PINNED_F32(kEngineSpeed, 7.0f, 0x40e00000u);
DRAV_PINNED_F32(kEngineShapeA, 0.22f, 0x3e6147aeu);
DRAV_PINNED_F32(kEngineShapeB, 0.1f, 0x3dcccccdu);
DRAV_PINNED_F32(kEngineWidth, 0.064f, 0x3d83126fu);
DRAV_PINNED_F32(kEngineInterval, 0.012f, 0x3c449ba6u);
DRAV_PINNED_F32(kMinSize, 0.5f, 0x3f000000u);
DRAV_PINNED_F32(kMaxSize, 1.5f, 0x3fc00000u);
DRAV_PINNED_F32(kThrusterSpeed, 4.5f, 0x40900000u);
DRAV_PINNED_F32(kThrusterShapeA, 0.18f, 0x3e3851ecu);
DRAV_PINNED_F32(kThrusterShapeB, 0.08f, 0x3da3d70au);
DRAV_PINNED_F32(kThrusterWidth, 0.025f, 0x3ccccccdu);
DRAV_PINNED_F32(kThrusterSize, 0.24f, 0x3e75c28fu);
DRAV_PINNED_F32(kThrusterInterval, 0.016f, 0x3c83126fu);

}  // namespace

// A scale that is zero, negative or non-finite gives nullopt for all roles. For main-engine the
// region picks the speed, and scale 2 is limited to 1.5, making the width 0.064 * 1.5 = 0.096.
// Other roles get one fixed profile.
std::optional<ThrusterPresentationProfile> thruster_presentation_profile(std::string_view region,
                                                                         std::string_view role,
                                                                         float scale) noexcept {
    if (!std::isfinite(scale) || !(scale > 0.0f)) return std::nullopt;
    if (role == "main-engine") {
        const float size = std::clamp(scale, kMinSize, kMaxSize);
        return ThrusterPresentationProfile{0,
                                           region == "engine-center" ? kCentreSpeed : kEngineSpeed,
                                           kEngineShapeA,
                                           kEngineShapeB,
                                           kEngineWidth * size,
                                           size,
                                           28,
                                           kEngineInterval};
    }
    return ThrusterPresentationProfile{
        1,  kThrusterSpeed,   kThrusterShapeA, kThrusterShapeB, kThrusterWidth, kThrusterSize,
        18, kThrusterInterval};
}

}  // namespace thruster
}  // namespace drav_game_presentation

// Every other float literal of this file, pinned to its bit pattern.
static_assert(drav_core::bit_cast<std::uint32_t>(3.0f) == 0x40400000u);
static_assert(drav_core::bit_cast<std::uint32_t>(60.0f) == 0x42700000u);
static_assert(drav_core::bit_cast<std::uint32_t>(1000.0f) == 0x447a0000u);
static_assert(drav_core::bit_cast<std::uint32_t>(1080.0f) == 0x44870000u);
// The minus in -9000.0f is an operator applied to this literal, so the positive value is the one
// to pin.
static_assert(drav_core::bit_cast<std::uint32_t>(9000.0f) == 0x460ca000u);
