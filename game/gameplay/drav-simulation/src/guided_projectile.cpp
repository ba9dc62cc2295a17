/*
 * Flies homing projectiles in a fixed set of pool slots and picks the threat a decoy flare should
 * draw off. GuidedProjectilePool::advance_projectile asks guided_intercept_direction where to aim,
 * turns that way through advance_guided_direction within the turn rate, then moves the projectile
 * and tests its end conditions. The pool does not look targets up: the caller hands in the
 * target's motion at each step, and divert stores just the flare's identity.
 * DecoyFlareThreatSelector works apart from the pool; it takes candidates one by one through
 * consider and keeps the best so far.
 */
#include "drav_simulation/guided_projectile.h"
#include "kernel_values.h"

#include <bit>
#include <cmath>

#include "drav_core/bits.h"
#include "drav_core/invariant.h"
#include "drav_core/math.h"
#include "drav_core/math_vector.h"
#include "drav_core/numeric.h"

namespace drav_simulation {
namespace {

namespace math = drav_core::math;
using drav_core::numeric::u32_to_f32;

// min and max here return the other operand on NaN (f32_min/f32_max).

using kernel_values::kOne;
using kernel_values::kZero;
constexpr float kTwo = 2.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kTwo) == 0x40000000u);
constexpr float kNegativeFour = -4.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kNegativeFour) == 0xC0800000u);
constexpr float kPi = 3.1415927f;
static_assert(drav_core::bit_cast<std::uint32_t>(kPi) == 0x40490FDBu);
constexpr float kMinimumLength = 0.0001f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMinimumLength) == 0x38D1B717u);
// Squared, so it stands for a distance of 0.1.
constexpr float kMinimumInterceptDistanceSquared = 0.01f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMinimumInterceptDistanceSquared) == 0x3C23D70Au);
constexpr float kMinimumTurnAngle = 0.00001f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMinimumTurnAngle) == 0x3727C5ACu);
constexpr float kAuxiliaryAxisThreshold = 0.9f;
static_assert(drav_core::bit_cast<std::uint32_t>(kAuxiliaryAxisThreshold) == 0x3F666666u);
constexpr float kMilliradian = 0.001f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMilliradian) == 0x3A83126Fu);
constexpr float kArmingSeconds = 0.075f;
static_assert(drav_core::bit_cast<std::uint32_t>(kArmingSeconds) == 0x3D99999Au);
// Both arming limits must be met: 24 units in 0.075 s is 320 units per second, so a slower
// projectile arms on distance and a faster one on time.
constexpr float kArmingDistance = 24.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kArmingDistance) == 0x41C00000u);
constexpr float kFuseDistance = 8.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kFuseDistance) == 0x41000000u);

constexpr Float3 kForward{kZero, kZero, kOne};
constexpr Float3 kUp{kZero, kOne, kZero};
constexpr Float3 kSide{kOne, kZero, kZero};

float length(Float3 v) {
    return math::length3_fma(v.x, v.y, v.z);
}

using kernel_values::positive_finite;

using kernel_values::finite;

bool usable_length(float l) {
    return std::isfinite(l) && l >= kMinimumLength;
}

// "Normalized": times the reciprocal of the length, as at launch.
Float3 scaled(Float3 v, float factor) {
    return Float3{v.x * factor, v.y * factor, v.z * factor};
}

// Gives no vector for a length that is too short or non-finite, so the caller chooses the
// fallback.
std::optional<Float3> normalized(Float3 v) {
    const float l = length(v);
    if (!usable_length(l)) return std::nullopt;
    return scaled(v, kOne / l);
}

Float3 difference(Float3 a, Float3 b) {
    return Float3{a.x - b.x, a.y - b.y, a.z - b.z};
}

}  // namespace

// Solves |r + v t| = speed * t for the earliest positive t, where r runs from the projectile to
// the target, and aims at where the target will be then. Without a usable solution the answer is
// the straight line to the target, or kForward if the distance is almost zero or not finite.
Float3 guided_intercept_direction(Float3 position, Float3 target_position, Float3 target_velocity,
                                  float speed, float maximum_time) {
    const Float3 r = difference(target_position, position);
    const float d2 = math::dot3_fma(r.x, r.y, r.z, r.x, r.y, r.z);
    const float d = math::f32_sqrt(d2);
    Float3 answer = kForward;
    if (std::isfinite(d) && d >= kMinimumLength) answer = Float3{r.x / d, r.y / d, r.z / d};

    if (!std::isfinite(d2) || d2 <= kMinimumInterceptDistanceSquared) return answer;
    if (!positive_finite(speed) || !positive_finite(maximum_time) || !finite(target_velocity))
        return answer;

    const Float3 v = target_velocity;
    // Squaring both sides gives a t^2 + b t + d2 = 0. Target 100 ahead on z, moving at 30 on x,
    // speed 50: a = -1600, b = 0, the roots are -2.5 and 2.5, and the aim is (75, 0, 100), 125
    // long, which is 50 * 2.5.
    const float a = math::dot3_fma(v.x, v.y, v.z, v.x, v.y, v.z) - speed * speed;
    const float b = kTwo * math::dot3_fma(r.x, r.y, r.z, v.x, v.y, v.z);
    float t = kZero;
    // Equal speeds leave a linear equation. A target 100 away closing at 50 against speed 50 has b
    // = -10000 and d2 = 10000, so t = 1; a receding one gives a negative t, which the check after
    // the roots rejects.
    if (std::fabs(a) <= kMinimumLength) {
        if (!(std::fabs(b) > kMinimumLength)) return answer;
        t = -d2 / b;
    } else {
        const float disc = math::f32_fma(b, b, d2 * (kNegativeFour * a));
        if (!std::isfinite(disc) || disc < kZero) return answer;
        const float root = math::f32_sqrt(disc);
        const float t1 = (root - b) / (kTwo * a);
        const float t2 = (-b - root) / (kTwo * a);
        // The roots multiply to d2 / a, so two positive ones need a target faster than the
        // projectile, and the smaller is the first meeting. For a slower target exactly one root
        // is positive.
        if (t1 > kZero && t2 > kZero) {
            t = math::f32_min(t1, t2);
        } else if (t1 > kZero) {
            t = t1;
        } else if (t2 > kZero) {
            t = t2;
        } else {
            return answer;
        }
    }
    // A meeting later than maximum_time is out of reach, so the aim goes straight at the target
    // instead of leading it.
    if (!positive_finite(t) || t > maximum_time) return answer;

    const Float3 aim{(target_position.x + v.x * t) - position.x,
                     (target_position.y + v.y * t) - position.y,
                     (target_position.z + v.z * t) - position.z};
    const float aim_length = length(aim);
    if (!usable_length(aim_length)) return answer;
    return Float3{aim.x / aim_length, aim.y / aim_length, aim.z / aim_length};
}

// Turns current towards desired by at most delta_seconds * turn rate and returns a unit vector. An
// unusable desired holds the course; an unusable current counts as kForward.
Float3 advance_guided_direction(Float3 current, Float3 desired, float delta_seconds,
                                float turn_rate_radians_per_second) {
    const Float3 c = normalized(current).value_or(kForward);
    const Float3 g = normalized(desired).value_or(c);
    if (!positive_finite(delta_seconds) || !positive_finite(turn_rate_radians_per_second)) return c;

    const float cosine = math::dot3_fma(c.x, c.y, c.z, g.x, g.y, g.z);
    // Rounding can push the dot product of two unit vectors just past 1, outside the domain of
    // acos.
    const float theta = math::f32_acos(math::f32_min(kOne, math::f32_max(-kOne, cosine)));
    const float step = math::f32_min(delta_seconds * turn_rate_radians_per_second, kPi);
    // Returning g itself prevents overshoot, and the small-angle test avoids dividing by a theta
    // near zero below.
    if (step >= theta || theta <= kMinimumTurnAngle) return g;

    const float sine = math::f32_sin(theta);
    if (std::fabs(sine) > kMinimumLength) {
        // Slerp: for theta = 90 degrees and step = 30 degrees, f = 1/3, wa = sin 60 = 0.866 and wb
        // = sin 30 = 0.5, a unit vector 30 degrees from c.
        const float f = step / theta;
        const float wa = math::f32_sin((kOne - f) * theta) / sine;
        const float wb = math::f32_sin(f * theta) / sine;
        const Float3 r{g.x * wb + c.x * wa, g.y * wb + c.y * wa, g.z * wb + c.z * wa};
        return normalized(r).value_or(c);
    }

    // Nearly opposite: turn about an axis at right angles to c instead of through the slerp.
    const Float3 h = std::fabs(c.y) < kAuxiliaryAxisThreshold ? kUp : kSide;
    const float projection = math::f32_fma(h.x, c.x, math::f32_fma(h.y, c.y, kZero * c.z));
    // Taking out the part of h along c leaves u at right angles to c. For c = (0, 0, 1), u is (0,
    // 1, 0) and cross is (1, 0, 0), so the heading swings towards +x.
    const Float3 u =
        normalized(Float3{h.x - c.x * projection, h.y - c.y * projection, h.z - c.z * projection})
            .value_or(kSide);
    const Float3 cross{u.y * c.z - u.z * c.y, u.z * c.x - u.x * c.z, u.x * c.y - u.y * c.x};
    const auto [sin_step, cos_step] = math::f32_sincos(step);
    const Float3 r{c.x * cos_step + cross.x * sin_step, c.y * cos_step + cross.y * sin_step,
                   c.z * cos_step + cross.z * sin_step};
    return normalized(r).value_or(c);
}

const GuidedProjectilePool::Slot& GuidedProjectilePool::slot(GuidedProjectileId id) const {
    drav_core::check_invariant(id.value() < kGuidedProjectileCapacity,
                               "guided projectile ids are minted below the pool capacity");
    return slots_[id.value()];
}

GuidedProjectilePool::Slot& GuidedProjectilePool::slot(GuidedProjectileId id) {
    drav_core::check_invariant(id.value() < kGuidedProjectileCapacity,
                               "guided projectile ids are minted below the pool capacity");
    return slots_[id.value()];
}

GuidedProjectileSnapshot GuidedProjectilePool::snapshot(GuidedProjectileId id, const Slot& s) {
    drav_core::check_invariant(finite(s.direction), "normalized guided direction remains finite");
    // Reported to the caller; the fuse in advance_projectile does not consult it.
    const bool armed = std::isfinite(s.elapsed_seconds) && s.elapsed_seconds >= kArmingSeconds &&
                       std::isfinite(s.travelled) && s.travelled >= kArmingDistance;
    return GuidedProjectileSnapshot{id,          s.guidance, s.position,
                                    s.direction, s.velocity, s.elapsed_seconds,
                                    s.travelled, s.tags,     armed};
}

// Reserves nothing: launch makes the same search, so the answer holds until a launch or a freed
// slot changes the pool.
std::optional<GuidedProjectileId> GuidedProjectilePool::next_available_id() const {
    for (std::uint8_t i = 0; i < kGuidedProjectileCapacity; ++i) {
        if (!slots_[i].live) return GuidedProjectileId::try_new(i);
    }
    return std::nullopt;
}

// Three results: an error for a non-finite velocity, an empty optional when the pool is full, and
// otherwise the new id. The error check comes before a slot is picked, so a failure leaves the
// pool as it was.
std::expected<std::optional<GuidedProjectileId>, SimulationInputError> GuidedProjectilePool::launch(
    const GuidedProjectileSpec& spec) {
    drav_core::check_invariant(spec.speed != 0 && spec.lifetime_ticks != 0 &&
                                   spec.maximum_range != 0 && spec.tick_rate_hz != 0,
                               "guided launch values are validated by the launching world");
    const Float3 direction = normalized(spec.direction).value_or(kForward);
    const float speed = u32_to_f32(spec.speed);
    const Float3 velocity{math::f32_fma(direction.x, speed, spec.inherited_velocity.x),
                          math::f32_fma(direction.y, speed, spec.inherited_velocity.y),
                          math::f32_fma(direction.z, speed, spec.inherited_velocity.z)};
    if (!finite(velocity))
        return std::unexpected(SimulationInputError::non_finite("plasma projectile vector"));

    const auto id = next_available_id();
    if (!id) return std::optional<GuidedProjectileId>{};
    Slot& s = slot(*id);
    // The inherited velocity is stored beside the total one because advance_projectile rebuilds
    // the velocity at each step and scales that part down.
    s = Slot{true,
             GuidedTracking{},
             spec.position,
             direction,
             spec.inherited_velocity,
             velocity,
             kZero,
             kZero,
             spec.speed,
             spec.lifetime_ticks,
             spec.maximum_range,
             spec.turn_rate_milliradians_per_second,
             spec.tick_rate_hz,
             spec.tags};
    ++live_count_;
    return id;
}

std::optional<GuidedProjectileSnapshot> GuidedProjectilePool::projectile(
    GuidedProjectileId id) const {
    const Slot& s = slot(id);
    if (!s.live) return std::nullopt;
    return snapshot(id, s);
}

// Gives an empty optional for a dead id, an error for a non-finite move, and otherwise a snapshot
// of the new state. Without a target the projectile keeps its direction.
GuidedAdvance GuidedProjectilePool::advance_projectile(
    GuidedProjectileId id, float delta_seconds, const std::optional<GuidedTargetMotion>& target) {
    Slot& s = slot(id);
    if (!s.live) return std::optional<GuidedAdvanceResult>{};
    // A bad delta becomes a step of zero length, so the end conditions are still tested.
    const float dt = positive_finite(delta_seconds) ? delta_seconds : kZero;
    const float elapsed = s.elapsed_seconds + dt;
    // The lifetime is counted in strategic ticks while the pool advances per fixed step.
    const float lifetime_seconds = u32_to_f32(s.lifetime_ticks) / u32_to_f32(s.tick_rate_hz);
    const float speed = u32_to_f32(s.speed);

    Float3 direction = s.direction;
    if (target) {
        const float remaining = math::f32_max(lifetime_seconds - elapsed, kZero);
        const Float3 desired = guided_intercept_direction(s.position, target->position,
                                                          target->velocity, speed, remaining);
        const float turn_rate = u32_to_f32(s.turn_rate_milliradians_per_second) * kMilliradian;
        direction = advance_guided_direction(direction, desired, dt, turn_rate);
    }

    // The launcher's velocity fades out over the first quarter second.
    const float share =
        std::isfinite(s.elapsed_seconds)
            ? math::f32_min(kOne, math::f32_max(kZero, s.elapsed_seconds * kNegativeFour + kOne))
            : kZero;
    // share uses the time before this step: 1 at launch, 0.6 after 0.1 s, 0 from 0.25 s on.
    const Float3 velocity{math::f32_fma(direction.x, speed, s.inherited_velocity.x * share),
                          math::f32_fma(direction.y, speed, s.inherited_velocity.y * share),
                          math::f32_fma(direction.z, speed, s.inherited_velocity.z * share)};
    const Float3 position{math::f32_fma(velocity.x, dt, s.position.x),
                          math::f32_fma(velocity.y, dt, s.position.y),
                          math::f32_fma(velocity.z, dt, s.position.z)};
    // Nothing has been written to the slot yet, so on error the projectile stays live in its
    // previous state.
    if (!finite(position) || !finite(velocity))
        return std::unexpected(SimulationInputError::non_finite("plasma projectile vector"));

    const float travelled = s.travelled + length(difference(s.position, position));
    bool detonated = false;
    // A tracking projectile has no proximity fuse here; a diverted one goes off within 8 units of
    // the target, measured from its position after the move.
    if (target && std::holds_alternative<GuidedDiverted>(s.guidance))
        detonated = length(difference(position, target->position)) <= kFuseDistance;
    const bool expired =
        lifetime_seconds <= elapsed || u32_to_f32(s.maximum_range) <= travelled || detonated;

    s.position = position;
    s.direction = direction;
    s.velocity = velocity;
    s.elapsed_seconds = elapsed;
    s.travelled = travelled;
    const GuidedProjectileSnapshot moved = snapshot(id, s);
    // Age, range and fuse all end as Expired; detonated tells the fuse case apart.
    if (expired) {
        s.live = false;
        --live_count_;
        return GuidedAdvanceResult{moved, GuidedAdvanceOutcome::Expired, detonated};
    }
    return GuidedAdvanceResult{moved, GuidedAdvanceOutcome::Advanced, detonated};
}

std::optional<GuidedProjectileSnapshot> GuidedProjectilePool::retire(GuidedProjectileId id) {
    Slot& s = slot(id);
    if (!s.live) return std::nullopt;
    const GuidedProjectileSnapshot held = snapshot(id, s);
    s.live = false;
    --live_count_;
    return held;
}

// Works once: a projectile already diverted refuses a second flare. Steering changes when the
// caller passes the flare's motion as target, since flare_identity is not used to find it.
bool GuidedProjectilePool::divert(GuidedProjectileId id, std::uint64_t flare_identity) {
    Slot& s = slot(id);
    if (!s.live || std::holds_alternative<GuidedDiverted>(s.guidance)) return false;
    s.guidance = GuidedDiverted{flare_identity};
    return true;
}

std::expected<DecoyFlareThreatSelector, SimulationInputError> DecoyFlareThreatSelector::try_new(
    float diversion_radius_world, float rocket_speed_world_per_second,
    float maximum_turn_radians_per_second) {
    const struct {
        float value;
        const char* name;
    } inputs[] = {
        {diversion_radius_world, "diversion_radius_world"},
        {rocket_speed_world_per_second, "rocket_speed_world_per_second"},
        {maximum_turn_radians_per_second, "maximum_turn_radians_per_second"},
    };
    for (const auto& input : inputs) {
        if (!std::isfinite(input.value))
            return std::unexpected(SimulationInputError::non_finite(input.name));
        if (!(input.value > kZero))
            return std::unexpected(SimulationInputError::out_of_range(input.name));
    }
    // Kept squared to compare with distance_squared without a root. A finite radius such as 1e20
    // still overflows float here, hence the second check.
    const float radius_squared = diversion_radius_world * diversion_radius_world;
    if (!std::isfinite(radius_squared))
        return std::unexpected(SimulationInputError::out_of_range("diversion_radius_world"));
    return DecoyFlareThreatSelector(radius_squared, rocket_speed_world_per_second,
                                    maximum_turn_radians_per_second);
}

void DecoyFlareThreatSelector::consider(const DecoyFlareThreatCandidate& candidate) {
    if (!candidate.eligible || candidate.excluded || candidate.ignored) return;
    const float d2 = candidate.distance_squared;
    if (!std::isfinite(d2) || d2 < kZero || d2 > diversion_radius_squared_) return;
    const float angle = candidate.turn_angle_radians;
    if (!std::isfinite(angle) || angle < kZero || angle > kPi) return;
    if (!positive_finite(candidate.time_budget_seconds) || !positive_finite(candidate.priority))
        return;
    // The rocket must still be able to turn to the flare and reach it.
    const float needed = angle / maximum_turn_radians_per_second_ +
                         math::f32_sqrt(d2) / rocket_speed_world_per_second_;
    if (!(candidate.time_budget_seconds >= needed)) return;

    // Lower priority values win and equal ones go to the lower id, so the order of the calls does
    // not change the result.
    if (!best_ || candidate.priority < best_->priority ||
        (candidate.priority == best_->priority && candidate.id < best_->id))
        best_ = DecoyFlareThreat{candidate.id, candidate.priority};
}

// Angle between a and b from 0 to pi, the range that consider accepts; nullopt if either vector is
// too short or not finite.
std::optional<float> flare::guided_diversion_angle_radians(Float3 a, Float3 b) {
    // Unfused on purpose: this angle has its own fixed association.
    const float length_a = math::f32_sqrt((a.y * a.y + a.x * a.x) + a.z * a.z);
    const float length_b = math::f32_sqrt((b.y * b.y + b.x * b.x) + b.z * b.z);
    if (!std::isfinite(length_a) || length_a <= kMinimumLength || length_b <= kMinimumLength ||
        !std::isfinite(length_b))
        return std::nullopt;
    const float dot = a.z * b.z + (a.x * b.x + a.y * b.y);
    const float cosine = dot / (length_b * length_a);
    return math::f32_acos(math::f32_min(kOne, math::f32_max(-kOne, cosine)));
}

}  // namespace drav_simulation
