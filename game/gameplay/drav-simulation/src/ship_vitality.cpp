/*
 * Works out damage and energy for ships: how shield and armour absorb hits, how energy refills the
 * shield, what wall and ram collisions do to velocities, and how blast damage fades with distance.
 * Only the vitality state methods change stored values; the collision and splash functions return
 * results for the caller to apply, so the damage computed for a ram touches no shield or armour
 * here. The damage methods and collision solvers return errors for non-finite input, whereas
 * recharge and the splash functions answer it with an empty result or zero.
 */
#include "drav_simulation/ship_vitality.h"
#include "kernel_values.h"

#include <bit>
#include <cmath>

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"

namespace drav_simulation {
namespace {

namespace math = drav_core::math;

// Unmarked min and max are plain comparisons in the written operand order; f32_min/f32_max
// return the other operand on NaN.

using kernel_values::kOne;
using kernel_values::kZero;

constexpr float kShieldCapacity = 100.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kShieldCapacity) == 0x42C80000u);
constexpr float kMilliPerUnit = 1000.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMilliPerUnit) == 0x447A0000u);
constexpr float kEnergyPerPoint = 0.1f;
static_assert(drav_core::bit_cast<std::uint32_t>(kEnergyPerPoint) == 0x3DCCCCCDu);
constexpr float kNegativeEnergyPerPoint = -0.1f;
static_assert(drav_core::bit_cast<std::uint32_t>(kNegativeEnergyPerPoint) == 0xBDCCCCCDu);

// Stored negated because it is added to the closing speed, so damage begins above 35; the negative
// cue, alignment and ram thresholds below follow the same pattern.
constexpr float kDamageSpeedThreshold = -35.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kDamageSpeedThreshold) == 0xC20C0000u);
constexpr float kDamagePerSpeed = 0.1f;
static_assert(drav_core::bit_cast<std::uint32_t>(kDamagePerSpeed) == 0x3DCCCCCDu);
constexpr float kMaximumImpactDamage = 6.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMaximumImpactDamage) == 0x40C00000u);
constexpr float kCueSpeedThreshold = 18.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kCueSpeedThreshold) == 0x41900000u);
constexpr float kNegativeCueSpeedThreshold = -18.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kNegativeCueSpeedThreshold) == 0xC1900000u);
constexpr float kCueSpeedSpan = 82.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kCueSpeedSpan) == 0x42A40000u);
constexpr float kCueGainSpan = 0.18f;
static_assert(drav_core::bit_cast<std::uint32_t>(kCueGainSpan) == 0x3E3851ECu);
constexpr float kCueGainFloor = 0.1f;
static_assert(drav_core::bit_cast<std::uint32_t>(kCueGainFloor) == 0x3DCCCCCDu);

using kernel_values::kMinimumNormalLength;
constexpr float kWallBounce = -0.15f;
static_assert(drav_core::bit_cast<std::uint32_t>(kWallBounce) == 0xBE19999Au);
constexpr float kMaximumWallBounce = 16.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMaximumWallBounce) == 0x41800000u);
constexpr float kWallFriction = 0.995f;
static_assert(drav_core::bit_cast<std::uint32_t>(kWallFriction) == 0x3F7EB852u);

constexpr float kMinimumMass = 0.01f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMinimumMass) == 0x3C23D70Au);
constexpr float kRamRestitution = 1.28f;
static_assert(drav_core::bit_cast<std::uint32_t>(kRamRestitution) == 0x3FA3D70Au);
constexpr float kRamImpulseCap = 900.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kRamImpulseCap) == 0x44610000u);
constexpr float kNegativeAlignmentThreshold = -0.3f;
static_assert(drav_core::bit_cast<std::uint32_t>(kNegativeAlignmentThreshold) == 0xBE99999Au);
constexpr float kAlignmentSpan = 0.7f;
static_assert(drav_core::bit_cast<std::uint32_t>(kAlignmentSpan) == 0x3F333333u);
constexpr float kNegativeRamSpeedThreshold = -45.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kNegativeRamSpeedThreshold) == 0xC2340000u);
constexpr float kRamSpeedSpan = 215.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kRamSpeedSpan) == 0x43570000u);
constexpr float kMaximumRamDamage = 12.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMaximumRamDamage) == 0x41400000u);
constexpr float kMassRatioMinimum = 0.5f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMassRatioMinimum) == 0x3F000000u);
constexpr float kMassRatioMaximum = 2.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMassRatioMaximum) == 0x40000000u);

constexpr float kFullDamageRadius = 8.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kFullDamageRadius) == 0x41000000u);
constexpr float kMinimumFalloffSpan = 0.0001f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMinimumFalloffSpan) == 0x38D1B717u);

using kernel_values::positive_finite;

}  // namespace

std::expected<ShipDamageOutcome, SimulationInputError> ShipVitalityState::apply_damage(
    float damage) {
    // Rejected input returns before any field is written, so an error leaves shield and armour
    // unchanged.
    if (!std::isfinite(damage))
        return std::unexpected(SimulationInputError::non_finite("ship damage"));
    if (damage < kZero) return std::unexpected(SimulationInputError::out_of_range("ship damage"));
    if (damage == kZero || armor <= kZero) return ShipDamageOutcome{};

    ShipDamageOutcome outcome{};
    // Shield first, then armour, then overflow: with shield 30, armour 50 and damage 100, the
    // shares are 30, 50 and 20, and the ship is destroyed.
    outcome.shield_damage = math::f32_min(shield, damage);
    shield = shield - outcome.shield_damage;
    const float rest = damage - outcome.shield_damage;
    outcome.armor_damage = math::f32_min(armor, rest);
    armor = armor - outcome.armor_damage;
    outcome.overflow_damage = rest - outcome.armor_damage;
    outcome.destroyed = armor <= kZero;
    return outcome;
}

std::expected<ShipDamageOutcome, SimulationInputError> ShipVitalityState::apply_layered_damage(
    float shield_damage, float armor_damage) {
    if (!std::isfinite(shield_damage) || !std::isfinite(armor_damage))
        return std::unexpected(SimulationInputError::non_finite("layered ship damage"));
    if (shield_damage < kZero || armor_damage < kZero)
        return std::unexpected(SimulationInputError::out_of_range("layered ship damage"));
    if (armor <= kZero || (shield_damage == kZero && armor_damage == kZero))
        return ShipDamageOutcome{};

    ShipDamageOutcome outcome{};
    // Kept because shield is overwritten next, and the choice below depends on whether a shield
    // was up when the hit arrived.
    const float old_shield = shield;
    outcome.shield_damage = math::f32_min(shield, shield_damage);
    shield = shield - outcome.shield_damage;

    // Armour damage passes only in proportion to the shield damage the shield could not take.
    float effective = kZero;
    if (old_shield <= kZero) {
        effective = armor_damage;
    } else if (shield_damage > kZero) {
        // With shield 40, shield damage 100 and armour damage 50, 60 of the 100 is left over, so
        // 60 / 100 * 50 = 30 reaches the armour. The test on shield_damage also keeps zero out of
        // the divisor; with no shield damage, a shield that is up lets nothing through.
        effective =
            armor_damage *
            math::plain_min(kOne, math::plain_max(shield_damage - outcome.shield_damage, kZero) /
                                      shield_damage);
    }
    outcome.armor_damage = math::f32_min(armor, effective);
    armor = armor - outcome.armor_damage;
    outcome.overflow_damage = effective - outcome.armor_damage;
    outcome.destroyed = armor <= kZero;
    return outcome;
}

ShieldRecharge ShipVitalityState::recharge_shield(float requested_points,
                                                  std::uint32_t energy_milli) {
    if (!positive_finite(requested_points) || armor <= kZero) return ShieldRecharge{};

    const float deficit = math::plain_max(kShieldCapacity - math::plain_max(shield, kZero), kZero);
    const float energy = drav_core::numeric::u32_to_f32(energy_milli) / kMilliPerUnit;
    const float affordable = energy / kEnergyPerPoint;
    // The smallest of request, deficit and affordable points wins. With 5000 milli, that is 5
    // units, 50 points are affordable; at shield 80 the deficit is 20, so a request of 30 gets 20
    // points for 2000 milli.
    const float points = math::f32_min(requested_points, math::f32_min(deficit, affordable));
    if (points <= kZero) return ShieldRecharge{};

    const float remaining_units =
        math::plain_max(energy + (kNegativeEnergyPerPoint * points), kZero) * kMilliPerUnit;
    const std::uint32_t remaining =
        drav_core::numeric::f32_to_u32_saturating(math::f32_round(remaining_units));
    shield = math::plain_min(shield + points, kShieldCapacity);
    // The cost is derived from the rounded remainder. Float rounding can bring that remainder to
    // or above energy_milli, and the test then reports 0 instead of letting the unsigned
    // subtraction wrap.
    const std::uint32_t spent = energy_milli > remaining ? energy_milli - remaining : 0u;
    return ShieldRecharge{spent, points};
}

float impact::impact_damage(float closing_speed) {
    // Closing at 55 gives (55 - 35) * 0.1 = 2 damage, and from 95 upwards the cap of 6 holds.
    return math::plain_min(
        kMaximumImpactDamage,
        math::plain_max(kZero, (closing_speed + kDamageSpeedThreshold) * kDamagePerSpeed));
}

float impact::impact_cue_gain(float closing_speed) {
    // Written as "not at least 18" so that NaN, like any unusable input, answers 0.
    if (!(closing_speed >= kCueSpeedThreshold)) return kZero;
    // The gain runs from 0.1 at speed 18 to 0.28 at 100: a speed of 59 gives 41 / 82 = 0.5, hence
    // 0.19.
    const float share = math::plain_min(
        kOne, math::plain_max(kZero, (closing_speed + kNegativeCueSpeedThreshold) / kCueSpeedSpan));
    return share * kCueGainSpan + kCueGainFloor;
}

std::expected<PlanarImpact, SimulationInputError> impact::resolve_planar_static_impact(
    PlanarVector velocity, PlanarVector normal) {
    if (!std::isfinite(velocity.x) || !std::isfinite(velocity.z) || !std::isfinite(normal.x) ||
        !std::isfinite(normal.z))
        return std::unexpected(SimulationInputError::non_finite("planar impact"));

    const PlanarImpact unchanged{velocity, kZero};
    const float length = math::f32_sqrt(math::f32_fma(normal.x, normal.x, normal.z * normal.z));
    if (!(length >= kMinimumNormalLength)) return unchanged;
    const float inverse = kOne / length;
    const float ux = normal.x * inverse;
    const float uz = inverse * normal.z;
    // d is the speed along the normal, negative when moving into the wall. Zero or more means
    // sliding along it or leaving, and the velocity is then left alone.
    const float d = math::f32_fma(velocity.x, ux, uz * velocity.z);
    if (d >= kZero) return unchanged;

    const float tx = velocity.x - ux * d;
    const float tz = velocity.z - uz * d;
    // With normal (1, 0) and velocity (-20, 10), d is -20, the bounce is 3 and the result is (3,
    // 9.95) with a closing speed of 20. The cap of 16 takes over from about 107.
    const float bounce = math::plain_min(d * kWallBounce, kMaximumWallBounce);
    return PlanarImpact{{ux * bounce + tx * kWallFriction, bounce * uz + tz * kWallFriction}, -d};
}

std::expected<RamImpact, SimulationInputError> impact::resolve_ram_impact(PlanarVector velocity_a,
                                                                          PlanarVector velocity_b,
                                                                          PlanarVector normal,
                                                                          float mass_a,
                                                                          float mass_b) {
    if (!std::isfinite(velocity_a.x) || !std::isfinite(velocity_a.z) ||
        !std::isfinite(velocity_b.x) || !std::isfinite(velocity_b.z))
        return std::unexpected(SimulationInputError::non_finite("planar impact"));
    if (!std::isfinite(normal.x) || !std::isfinite(normal.z) || !std::isfinite(mass_a) ||
        !std::isfinite(mass_b))
        return std::unexpected(SimulationInputError::non_finite("ram impact"));

    RamImpact result{};
    result.velocity_a = velocity_a;
    result.velocity_b = velocity_b;
    const float length = math::f32_sqrt(math::f32_fma(normal.x, normal.x, normal.z * normal.z));
    if (!(length >= kMinimumNormalLength)) return result;
    const float inverse = kOne / length;
    const float ux = inverse * normal.x;
    const float uy = inverse * normal.z;
    const float rx = velocity_a.x - velocity_b.x;
    const float ry = velocity_a.z - velocity_b.z;
    // Positive only when the ships approach against the normal, so the normal has to point from b
    // towards a; the other way round, an approach would read as separating and change nothing.
    const float closing = math::plain_max(-math::f32_fma(rx, ux, ry * uy), kZero);
    if (closing <= kZero) return result;

    // The floor keeps a zero or negative mass out of the divisions.
    const float ma = math::f32_max(mass_a, kMinimumMass);
    const float mb = math::f32_max(mass_b, kMinimumMass);
    const float ia = kOne / ma;
    const float ib = kOne / mb;
    const float j = (kRamRestitution * closing) / (ia + ib);
    // Limits the speed change of the lighter ship to 900, since its inverse mass is the larger
    // one.
    const float cap = kRamImpulseCap / math::f32_max(ia, ib);
    const float impulse = math::f32_min(j, cap);

    // For two masses of 1, normal (1, 0), a at -100 and b at rest: j is 1.28 * 100 / 2 = 64, so a
    // leaves at -36 and b at -64. Applying one impulse with opposite signs conserves momentum.
    result.velocity_a = {velocity_a.x + (impulse * ux) * ia, velocity_a.z + (impulse * uy) * ia};
    result.velocity_b = {velocity_b.x - (impulse * ux) * ib, velocity_b.z - (impulse * uy) * ib};

    const float relative_speed = math::f32_sqrt(math::f32_fma(rx, rx, ry * ry));
    const float alignment = relative_speed > kMinimumNormalLength
                                ? math::plain_min(kOne, closing / relative_speed)
                                : kZero;
    // Both factors must be above zero, so a graze with alignment up to 0.3 or a closing speed up
    // to 45 does no damage. Full severity needs alignment 1 and a closing speed of 260. The
    // example above gives 1 * 55 / 215 = 0.256.
    const float severity =
        math::clamp((alignment + kNegativeAlignmentThreshold) / kAlignmentSpan, kZero, kOne) *
        math::clamp((closing + kNegativeRamSpeedThreshold) / kRamSpeedSpan, kZero, kOne);

    result.closing_speed = closing;
    result.alignment = alignment;
    result.impulse = impulse;
    result.severity = severity;
    // The other ship's mass sets the share: with masses 1 and 3, a gets the capped factor 2 and b
    // gets 0.5, before the limit of 12.
    result.damage_a = math::f32_min(
        (kMaximumRamDamage * severity) * math::clamp(mb / ma, kMassRatioMinimum, kMassRatioMaximum),
        kMaximumRamDamage);
    result.damage_b = math::f32_min(
        (kMaximumRamDamage * severity) * math::clamp(ma / mb, kMassRatioMinimum, kMassRatioMaximum),
        kMaximumRamDamage);
    return result;
}

float rocket_splash::rocket_damage_at_distance(float damage, float distance, float radius) {
    if (!positive_finite(damage) || !positive_finite(radius)) return kZero;
    if (!std::isfinite(distance) || distance < kZero || distance >= radius) return kZero;
    // A radius of 8 or less has no falloff: each distance inside it is within inner and takes full
    // damage.
    const float inner = math::plain_min(radius, kFullDamageRadius);
    if (inner >= distance) return damage;
    const float t = math::clamp(
        (distance - inner) / math::plain_max(radius - inner, kMinimumFalloffSpan), kZero, kOne);
    // With damage 100, radius 20 and distance 14, t is (14 - 8) / 12 = 0.5, so a quarter of the
    // damage, 25, remains.
    return damage * ((kOne - t) * (kOne - t));
}

float rocket_splash::explosion_damage_scale(float distance, float inner_radius,
                                            float outer_radius) {
    if (!std::isfinite(distance) || distance < kZero) return kZero;
    if (!std::isfinite(inner_radius) || inner_radius < kZero) return kZero;
    if (!positive_finite(outer_radius) || distance >= outer_radius) return kZero;
    // An inner radius beyond the outer one is cut to it, leaving a scale of 1 up to the outer
    // radius and 0 from there on.
    const float inner = math::f32_min(inner_radius, outer_radius);
    if (inner >= distance) return kOne;
    const float t =
        math::clamp((distance - inner) / math::plain_max(outer_radius - inner, kMinimumFalloffSpan),
                    kZero, kOne);
    return (kOne - t) * (kOne - t);
}

}  // namespace drav_simulation
