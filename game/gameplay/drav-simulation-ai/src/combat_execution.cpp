/*
 * Turns a ship's pose, its target and its cannon limits into aiming results: the heading error as
 * a cosine and sine, a lead point, a cannon setting and a yaw command. The create functions check
 * and normalise raw input, so later steps can rely on unit axes and ordered limits. Steering
 * yields the alignment and lateral values that the yaw, on-target and settle checks take as input,
 * while cannon pitch is handled apart from yaw. No state is kept between calls, so the yaw
 * velocity, the tick and the current pitch come in as arguments.
 */
#include "drav_simulation_ai/combat_execution.h"

#include <bit>
#include <cmath>

#include "drav_core/bits.h"
#include "drav_core/math.h"

namespace drav_simulation_ai {

namespace {

// The assertions pin the exact float bits, so a rewritten decimal that rounds differently stops
// the build instead of quietly moving a threshold. This value serves as a one-degree tolerance for
// cannon pitch, which is in radians.
constexpr float kOneDegree = 0.017453292F;
static_assert(drav_core::bit_cast<std::uint32_t>(kOneDegree) == 0x3c8efa35U);
constexpr float kDegreesPerRadian = 57.29578F;
static_assert(drav_core::bit_cast<std::uint32_t>(kDegreesPerRadian) == 0x42652ee1U);
// Compared with squared distances, so it stands for 0.1 units.
constexpr float kMinimumOffsetSquared = 0.01F;
static_assert(drav_core::bit_cast<std::uint32_t>(kMinimumOffsetSquared) == 0x3c23d70aU);
// Compared with squared lengths: anything no longer than 0.001 counts as having no direction.
constexpr float kDegenerate = 1e-6F;
static_assert(drav_core::bit_cast<std::uint32_t>(kDegenerate) == 0x358637bdU);
constexpr float kLinearEpsilon = 1e-4F;
static_assert(drav_core::bit_cast<std::uint32_t>(kLinearEpsilon) == 0x38d1b717U);
// Cosines of the heading error: 0.995 is about 5.7 degrees and 0.94 about 20 degrees.
constexpr float kSteadyCombatAlignment = 0.995F;
static_assert(drav_core::bit_cast<std::uint32_t>(kSteadyCombatAlignment) == 0x3f7eb852U);
constexpr float kPrecisionAlignment = 0.94F;
static_assert(drav_core::bit_cast<std::uint32_t>(kPrecisionAlignment) == 0x3f70a3d7U);
constexpr float kSteadyYawRate = 12.0F;
// Stopping from yaw velocity r at a constant 256 degrees per second squared takes r² / (2 × 256)
// degrees, so this must change together with the turn acceleration.
constexpr float kBrakingDivisor = 512.0F;
// The flight kernel's yaw in one fixed step of 1/60 s: a held turn adds 256 degrees per second
// squared at full energy, a released one decays by 0.96. Coasting from a yaw velocity r then
// turns the ship r / 60 × 0.96 / 0.04 = 0.4 × r degrees further.
constexpr float kStepSeconds = 1.0F / 60.0F;
constexpr float kYawDecay = 0.96F;
// Written out rather than computed, so it must be worked out again when the step or the decay
// changes.
constexpr float kCoastSeconds = 0.4F;
// Where the coasting heading may come to rest, in degrees from the aim point: 0.84 units aside
// at 240 units, well inside the structure.
constexpr float kRestDegrees = 0.2F;

float dot(Vector3 a, Vector3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vector3 sub(Vector3 a, Vector3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vector3 scale(Vector3 a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}
bool finite(Vector3 a) {
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

// Returns nothing for a vector that is non-finite or too short, which spares callers a division by
// almost zero; the create functions turn that into their own error.
std::optional<Vector3> unit(Vector3 v) {
    if (!finite(v)) return std::nullopt;
    const float length_squared = dot(v, v);
    if (!(length_squared > kDegenerate)) return std::nullopt;
    return scale(v, 1.0F / std::sqrt(length_squared));
}

}  // namespace

std::string_view to_string(CombatExecutionError error) {
    switch (error) {
        case CombatExecutionError::ProjectileSpeed:
            return "projectile speed must be finite and above epsilon";
        case CombatExecutionError::LeadHorizon:
            return "lead horizon must be positive and finite";
        case CombatExecutionError::CoincidentTarget:
            return "coincident target has no stable aim direction";
        case CombatExecutionError::PlanarDisplacement:
            return "planar displacement must be finite";
        case CombatExecutionError::Orientation:
            return "orientation must be finite and non-degenerate";
        case CombatExecutionError::YawVelocity:
            return "yaw velocity must be finite";
        case CombatExecutionError::PrecisionYawPhase:
            return "precision yaw phase must be in 0..4";
        case CombatExecutionError::CannonPitch:
            return "cannon pitch must be finite";
        case CombatExecutionError::CannonEnvelopeOrder:
            return "cannon pitch envelope is not ordered";
        case CombatExecutionError::AimFrameAxes:
            return "aim frame axes must be non-degenerate";
        case CombatExecutionError::SurfaceNormal:
            return "support surface normal must be non-degenerate";
    }
    // Reached only by a value outside the enumeration. Leaving out a default case lets compilers
    // warn when a new enumerator has no text.
    return "planar displacement must be finite";
}

// Rescales a quaternion that has drifted from unit length instead of refusing it: (2, 0, 0, 0)
// becomes (1, 0, 0, 0). The order is w, x, y, z, the same order in which the steering code reads
// its array.
std::expected<Orientation, CombatExecutionError> Orientation::create(float w, float x, float y,
                                                                     float z) {
    if (!std::isfinite(w) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return std::unexpected(CombatExecutionError::Orientation);
    const float length_squared = w * w + x * x + y * y + z * z;
    if (!(length_squared > kDegenerate)) return std::unexpected(CombatExecutionError::Orientation);
    const float k = 1.0F / std::sqrt(length_squared);
    return Orientation({w * k, x * k, y * k, z * k});
}

// Both axes get unit length, but they are not made perpendicular to each other. That is up to the
// caller, because the pitch calculation projects onto each axis separately.
std::expected<AimFrame, CombatExecutionError> AimFrame::create(Vector3 origin, Vector3 forward,
                                                               Vector3 up) {
    const auto f = unit(forward);
    const auto u = unit(up);
    if (!finite(origin) || !f || !u) return std::unexpected(CombatExecutionError::AimFrameAxes);
    return AimFrame(origin, *f, *u);
}

std::expected<SurfaceNormal, CombatExecutionError> SurfaceNormal::create(Vector3 normal) {
    const auto n = unit(normal);
    if (!n) return std::unexpected(CombatExecutionError::SurfaceNormal);
    return SurfaceNormal(*n);
}

// Compares the ship's heading with the direction to the target in the x-z plane, ignoring height.
// Returns nothing when the target is within 0.1 units in that plane or when the nose points almost
// straight up or down, since neither case has a usable heading.
std::optional<SteeringSolution> PlanarSteering::solve(const std::array<float, 4>& q, float dx,
                                                      float dz) {
    const float offset_squared = dx * dx + dz * dz;
    if (!(offset_squared > kMinimumOffsetSquared)) return std::nullopt;
    const float w = q[0];
    const float x = q[1];
    const float y = q[2];
    const float z = q[3];
    // These are the z and x parts of the rotated +z axis, and the formulas hold for a unit
    // quaternion. The identity gives c = 1 and s = 0, a ship facing +z.
    float c = 1.0F - 2.0F * (x * x + y * y);
    float s = 2.0F * (x * z + w * y);
    const float heading_squared = c * c + s * s;
    if (!(heading_squared > kDegenerate)) return std::nullopt;
    const float heading = std::sqrt(heading_squared);
    c /= heading;
    s /= heading;
    const float offset = std::sqrt(offset_squared);
    const float ux = dx / offset;
    const float uz = dz / offset;
    using drav_core::math::clamp;
    // The first value is the cosine of the heading error, the second its sine. Facing +z with the
    // target at +x gives 0 and 1. Rounding can push either slightly past 1, and the clamp keeps
    // the later arc cosine defined.
    return SteeringSolution{clamp(ux * s + uz * c, -1.0F, 1.0F),
                            clamp(ux * c - uz * s, -1.0F, 1.0F)};
}

// Equal limits are allowed, so a cannon may be fixed or move to one side only; tracking has to
// guard its divisions for that reason.
std::expected<CannonEnvelope, CombatExecutionError> CannonEnvelope::create(float minimum,
                                                                           float neutral,
                                                                           float maximum) {
    if (!std::isfinite(minimum) || !std::isfinite(neutral) || !std::isfinite(maximum))
        return std::unexpected(CombatExecutionError::CannonPitch);
    if (!(minimum <= neutral && neutral <= maximum))
        return std::unexpected(CombatExecutionError::CannonEnvelopeOrder);
    return CannonEnvelope{minimum, neutral, maximum};
}

// Measures the point's elevation in the plane of the frame's forward and up axes and adds it to
// the neutral pitch. A point 10 ahead and 10 up gives neutral + 0.785 radians. A point at the
// origin has no angle, so the neutral pitch is returned.
float CannonPitchPolicy::target_for_world_aim(const AimFrame& frame, Vector3 point,
                                              float neutral_pitch) {
    const Vector3 d = sub(point, frame.origin());
    const float x = dot(d, frame.forward());
    const float y = dot(d, frame.up());
    if (std::isfinite(x) && std::isfinite(y) && std::fabs(x) + std::fabs(y) > kLinearEpsilon)
        return neutral_pitch + std::atan2(y, x);
    return neutral_pitch;
}

CannonCommand CannonPitchPolicy::track(float current_pitch, float target_pitch,
                                       const std::optional<CannonEnvelope>& envelope) {
    // Without an envelope the cannon cannot move, so it counts as aligned only when the wanted
    // pitch is within one degree of zero.
    if (!envelope) {
        return {0.0F, 0.0F,
                std::fabs(target_pitch) <= kOneDegree ? CannonTrackStatus::Aligned
                                                      : CannonTrackStatus::Unreachable};
    }
    const CannonEnvelope& e = *envelope;
    const float q = drav_core::math::clamp(target_pitch, e.minimum, e.maximum);
    float setting = 0.0F;
    // Each side of neutral is scaled by its own range. With limits -0.2, 0 and 0.6, a target of
    // 0.3 gives 0.5 and a target of -0.1 gives -0.5. A side without range keeps the setting at 0
    // and avoids dividing by zero.
    if (q >= e.neutral) {
        if (e.maximum != e.neutral) setting = (q - e.neutral) / (e.maximum - e.neutral);
    } else if (e.neutral != e.minimum) {
        setting = -(e.neutral - q) / (e.neutral - e.minimum);
    }
    setting = drav_core::math::clamp(setting, -1.0F, 1.0F);
    CannonTrackStatus status = CannonTrackStatus::Tracking;
    // Reachability is judged on the requested pitch, alignment on the clamped one. An unreachable
    // target therefore still drives the cannon to its nearest limit, and it is not reported as
    // aligned once it gets there.
    if (target_pitch < e.minimum - kOneDegree || target_pitch > e.maximum + kOneDegree)
        status = CannonTrackStatus::Unreachable;
    else if (std::fabs(q - current_pitch) <= kOneDegree)
        status = CannonTrackStatus::Aligned;
    return {setting, q, status};
}

// Expects `up` to have unit length, since it is used directly for projections. The envelope is
// widened by one degree at both ends, matching the tolerance in `track`.
bool CannonPitchPolicy::structure_reachable(Vector3 pivot, Vector3 point, Vector3 up,
                                            const CannonEnvelope& envelope) {
    const Vector3 d = sub(point, pivot);
    if (!finite(d)) return false;
    const float length = std::sqrt(dot(d, d));
    if (!(length > 0.01F)) return false;
    const Vector3 n = scale(d, 1.0F / length);
    // The world height is dropped first, then whatever still lies along `up`, leaving a direction
    // in the support plane. A point straight overhead leaves nothing and is reported as
    // unreachable.
    const Vector3 horizontal{n.x, 0.0F, n.z};
    const Vector3 h = sub(horizontal, scale(up, dot(horizontal, up)));
    const float h_squared = dot(h, h);
    if (!finite(h) || !(h_squared > kDegenerate)) return false;
    const Vector3 h_unit = scale(h, 1.0F / std::sqrt(h_squared));
    const float elevation = std::atan2(dot(d, up), dot(d, h_unit));
    return envelope.minimum - kOneDegree <= elevation && elevation <= envelope.maximum + kOneDegree;
}

std::expected<InterceptSolution, CombatExecutionError> InterceptPolicy::solve(
    const InterceptRequest& request) {
    // The one caller passes 400 and 1.25; anything else is checked here.
    if (!std::isfinite(request.projectile_speed) || !(request.projectile_speed > kLinearEpsilon))
        return std::unexpected(CombatExecutionError::ProjectileSpeed);
    if (!std::isfinite(request.lead_horizon) || !(request.lead_horizon > 0.0F))
        return std::unexpected(CombatExecutionError::LeadHorizon);
    // Fallback that aims at the target's present position with zero flight time and records why no
    // lead was used.
    const auto direct = [&](DirectReason reason) {
        return InterceptSolution{InterceptKind::Direct, 0.0F, request.target_position, reason};
    };
    const Vector3 d = sub(request.target_position, request.shooter_position);
    const float c = dot(d, d);
    if (!std::isfinite(c)) return direct(DirectReason::Overflow);
    // Unlike the fallbacks, this is an error: within 0.1 units even the direct aim has no stable
    // direction.
    if (c <= kMinimumOffsetSquared) return std::unexpected(CombatExecutionError::CoincidentTarget);
    const Vector3 w = sub(request.target_velocity, request.shooter_velocity);
    // Solves |d + w·t| = speed × t, squared into a·t² + b·t + c = 0. With speed 400 and a target
    // at rest 200 units away, a = -160000, b = 0 and c = 40000, which gives t = 0.5.
    const float a = dot(w, w) - request.projectile_speed * request.projectile_speed;
    const float b = 2.0F * dot(d, w);
    float t = 0.0F;
    // When the relative speed nearly equals the projectile speed, the square term vanishes and
    // dividing by it would blow up. The remaining line b·t + c = 0 has a positive answer only when
    // b is negative, that is, when the gap is closing.
    if (std::fabs(a) <= kLinearEpsilon) {
        if (!(std::fabs(b) > kLinearEpsilon)) return direct(DirectReason::NoSolution);
        t = -c / b;
    } else {
        const float discriminant = b * b - 4.0F * a * c;
        if (!std::isfinite(discriminant)) return direct(DirectReason::Overflow);
        if (discriminant < 0.0F) return direct(DirectReason::NoSolution);
        const float root = std::sqrt(discriminant);
        const float t1 = (-b - root) / (2.0F * a);
        const float t0 = (root - b) / (2.0F * a);
        if (std::isnan(t0)) {
            // Of two positive times the earlier is taken; a negative one would mean a hit in the
            // past. For a projectile faster than the relative motion, a is negative and the roots
            // have opposite signs.
            t = t1;
        } else if (t1 > 0.0F && t0 > 0.0F) {
            t = t1 < t0 ? t1 : t0;
        } else if (t1 > 0.0F) {
            t = t1;
        } else if (t0 > 0.0F) {
            t = t0;
        } else {
            return direct(DirectReason::NoSolution);
        }
    }
    if (!(t > 0.0F) || !std::isfinite(t)) return direct(DirectReason::NoSolution);
    if (t > request.lead_horizon) return direct(DirectReason::BeyondHorizon);
    // Uses the relative velocity, so the shooter's own motion is already taken out of the aim
    // point.
    const Vector3 aim{request.target_position.x + w.x * t, request.target_position.y + w.y * t,
                      request.target_position.z + w.z * t};
    if (!finite(aim)) return direct(DirectReason::Overflow);
    // An intercept also carries the reason `NoSolution`, so the kind must be read first.
    return InterceptSolution{InterceptKind::Intercept, t, aim, DirectReason::NoSolution};
}

// Expects an alignment within -1 to 1, as steering delivers it, and a phase from 0 to 3; with a
// larger phase no tick would match in the precision zone below.
std::optional<YawCommand> WeaponYawPolicy::command(bool enabled, float alignment, float lateral,
                                                   float yaw_velocity, bool hold,
                                                   std::uint64_t tick, std::uint8_t phase) {
    if (!enabled) return std::nullopt;
    const float r = yaw_velocity;
    // Close to the aim and turning slowly: `hold` decides between giving no command at all and
    // actively commanding steady.
    if (alignment >= kSteadyCombatAlignment && std::fabs(r) <= kSteadyYawRate) {
        if (hold) return std::nullopt;
        return YawCommand::Steady;
    }
    const float angle = std::acos(alignment) * kDegreesPerRadian;
    // At 64 degrees per second this is 8 degrees. With 10 degrees left the ship keeps turning
    // towards the target; with 7 left it turns the other way to brake.
    const float braking_angle = r * r / kBrakingDivisor;
    YawCommand command = YawCommand::Steady;
    bool towards = false;
    if (lateral > 0.0F) {
        towards = !(r > 0.0F && angle <= braking_angle);
        command = towards ? YawCommand::TurnNegative : YawCommand::TurnPositive;
    } else if (lateral < 0.0F) {
        towards = !(r < 0.0F && angle <= braking_angle);
        command = towards ? YawCommand::TurnPositive : YawCommand::TurnNegative;
    } else if (r > kSteadyYawRate) {
        command = YawCommand::TurnPositive;
    } else if (r < -kSteadyYawRate) {
        command = YawCommand::TurnNegative;
    }
    // Near the target, turn only every fourth tick so the ship does not overshoot.
    if (towards && alignment >= kPrecisionAlignment && tick % 4 != phase) return YawCommand::Steady;
    return command;
}

// The sine times the distance is how far the line of aim passes from the target: 0.01 at 240 units
// is 2.4 units. A target behind the ship can have a small sine too, hence the check on alignment.
bool StructureAimPolicy::on_target(float alignment, float lateral, float distance) {
    const float miss = std::fabs(lateral) * distance;
    return alignment > 0.0F && std::isfinite(miss) && miss <= kLateralTolerance;
}

YawCommand StructureAimPolicy::settle(float lateral, float yaw_velocity) {
    if (!std::isfinite(lateral) || !std::isfinite(yaw_velocity)) return YawCommand::Steady;
    // Small angles: the heading error in degrees is the sine times the degrees per radian. A
    // positive yaw velocity closes a positive error; `TurnNegative` raises the velocity.
    const float coasting = yaw_velocity * kYawDecay;
    // Predicts the error left after one decayed step and the coasting that follows, together 0.4 ×
    // the yaw velocity. A lateral of 0.05 is 2.86 degrees: at velocity 5 about 0.86 remains and
    // the ship turns on, at velocity 7 about 0.06 remains and it coasts.
    const float rest = lateral * kDegreesPerRadian - coasting * (kStepSeconds + kCoastSeconds);
    if (!std::isfinite(rest) || std::fabs(rest) <= kRestDegrees) return YawCommand::Steady;
    // One turn step moves the rest by about 1.8 degrees, so near the aim point it overshoots
    // and the next step turns back: each such pair moves the rest a few hundredths of a degree
    // closer, until it lies within the margin.
    return rest > 0.0F ? YawCommand::TurnNegative : YawCommand::TurnPositive;
}

}  // namespace drav_simulation_ai
