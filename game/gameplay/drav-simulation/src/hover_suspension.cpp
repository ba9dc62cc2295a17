/*
 * Steps the height and the tilt of a hovering hull over the surface below it.
 * HoverSuspensionState::step first updates its memory of rises in the support and the manual lift,
 * then moves the hull in one of three ways: airborne after a launch off a rise, on a spring above
 * a support, or falling freely without one. SurfaceAttitudeState::step is independent of that and
 * eases pitch and roll towards the surface normal. Both keep state between calls, and both return
 * their errors before changing any of it.
 */
#include "drav_simulation/hover_suspension.h"
#include "kernel_values.h"

#include <bit>
#include <cmath>
#include <limits>

#include "drav_core/bits.h"
#include "drav_core/math.h"

namespace drav_simulation {
namespace {

namespace math = drav_core::math;

// Unmarked min and max are plain comparisons (first operand when the comparison is false);
// the f32_ forms return the other operand on NaN. No fused forms in the spring or the motion.

using kernel_values::kOne;
using kernel_values::kZero;

// Hover spring: omega = 2 pi * 2.75, critically damped.
constexpr float kHoverOmega = 17.27876f;
static_assert(drav_core::bit_cast<std::uint32_t>(kHoverOmega) == 0x418A3AE7u);
constexpr float kHoverDamping = -34.55752f;
static_assert(drav_core::bit_cast<std::uint32_t>(kHoverDamping) == 0xC20A3AE7u);
constexpr float kHoverHeight = 6.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kHoverHeight) == 0x40C00000u);
// Least height above the support. With a hover height of 6, the spring has 2.75 units to sink
// before the floor stops it.
constexpr float kFloorHeight = 3.25f;
static_assert(drav_core::bit_cast<std::uint32_t>(kFloorHeight) == 0x40500000u);
constexpr float kSpringAccelerationLimit = 110.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kSpringAccelerationLimit) == 0x42DC0000u);
constexpr float kSpringAccelerationFloor = -110.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kSpringAccelerationFloor) == 0xC2DC0000u);
constexpr float kRiseSpeedLimit = 28.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kRiseSpeedLimit) == 0x41E00000u);
constexpr float kFallSpeedLimit = -24.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kFallSpeedLimit) == 0xC1C00000u);

// Support rise detection.
constexpr float kGlidableRiseMinimum = 0.5f;
static_assert(drav_core::bit_cast<std::uint32_t>(kGlidableRiseMinimum) == 0x3F000000u);
constexpr float kGlidableRiseMaximum = 12.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kGlidableRiseMaximum) == 0x41400000u);
constexpr float kRisingStep = 1.25f;
static_assert(drav_core::bit_cast<std::uint32_t>(kRisingStep) == 0x3FA00000u);
// Caps the launch bias at 7 + 3 * 1.5 = 11.5.
constexpr float kAccumulatedRiseLimit = 3.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kAccumulatedRiseLimit) == 0x40400000u);
// How long after a rise in the support a launch can still start.
constexpr float kRiseMemorySeconds = 0.14f;
static_assert(drav_core::bit_cast<std::uint32_t>(kRiseMemorySeconds) == 0x3E0F5C29u);
constexpr float kRememberedRiseMinimum = 0.2f;
static_assert(drav_core::bit_cast<std::uint32_t>(kRememberedRiseMinimum) == 0x3E4CCCCDu);
constexpr float kLaunchBiasPerRise = 1.5f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLaunchBiasPerRise) == 0x3FC00000u);
constexpr float kLaunchBiasBase = 7.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLaunchBiasBase) == 0x40E00000u);

// Manual lift.
constexpr float kLiftRate = 18.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLiftRate) == 0x41900000u);
constexpr float kLiftDropRate = -24.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLiftDropRate) == 0xC1C00000u);
constexpr float kLiftMaximum = 6.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLiftMaximum) == 0x40C00000u);

// Surface launch and airborne motion.
constexpr float kLaunchSpeed = 42.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLaunchSpeed) == 0x42280000u);
constexpr float kNegativeLaunchSpeed = -42.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kNegativeLaunchSpeed) == 0xC2280000u);
// The extra launch velocity grows from 0 at speed 42 to 4 at speed 130, and no further.
constexpr float kLaunchSpeedSpan = 88.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLaunchSpeedSpan) == 0x42B00000u);
constexpr float kLaunchSpeedGain = 4.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLaunchSpeedGain) == 0x40800000u);
constexpr float kLaunchVelocityMinimum = 7.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLaunchVelocityMinimum) == 0x40E00000u);
constexpr float kAirborneRiseLimit = 15.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kAirborneRiseLimit) == 0x41700000u);
constexpr float kCeilingMargin = 3.5f;
static_assert(drav_core::bit_cast<std::uint32_t>(kCeilingMargin) == 0x40600000u);
constexpr float kAirborneGravity = -28.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kAirborneGravity) == 0xC1E00000u);
// From this time in the air on, having a support ends the flight whatever the height.
constexpr float kLandingLatest = 0.72f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLandingLatest) == 0x3F3851ECu);
constexpr float kLandingEarliest = 0.12f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLandingEarliest) == 0x3DF5C28Fu);
constexpr float kLandingWindow = 1.25f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLandingWindow) == 0x3FA00000u);
constexpr float kFreeFallGravity = -14.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kFreeFallGravity) == 0xC1600000u);

// Surface attitude: omega = 2 pi * 1.35, damping -2 * 1.05 * omega.
constexpr float kAttitudeOmega = 8.4823008f;
static_assert(drav_core::bit_cast<std::uint32_t>(kAttitudeOmega) == 0x4107B781u);
constexpr float kAttitudeDamping = -17.81283f;
static_assert(drav_core::bit_cast<std::uint32_t>(kAttitudeDamping) == 0xC18E80ADu);
constexpr float kAttitudeLimit = 0.27925268f;  // 16 degrees
static_assert(drav_core::bit_cast<std::uint32_t>(kAttitudeLimit) == 0x3E8EFA35u);
constexpr float kNegativeAttitudeLimit = -0.27925268f;
static_assert(drav_core::bit_cast<std::uint32_t>(kNegativeAttitudeLimit) == 0xBE8EFA35u);
constexpr float kAttitudeStepLimit = 1.0f / 30.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kAttitudeStepLimit) == 0x3D088889u);
constexpr float kAttitudeAccelerationLimit = 3.84f;
static_assert(drav_core::bit_cast<std::uint32_t>(kAttitudeAccelerationLimit) == 0x4075C28Fu);
constexpr float kAttitudeAccelerationFloor = -3.84f;
static_assert(drav_core::bit_cast<std::uint32_t>(kAttitudeAccelerationFloor) == 0xC075C28Fu);
constexpr float kAttitudeRateLimit = 1.22f;
static_assert(drav_core::bit_cast<std::uint32_t>(kAttitudeRateLimit) == 0x3F9C28F6u);
constexpr float kAttitudeRateFloor = -1.22f;
static_assert(drav_core::bit_cast<std::uint32_t>(kAttitudeRateFloor) == 0xBF9C28F6u);
using kernel_values::kMinimumNormalLength;
// Two bands give hysteresis: the surface starts to act at a clearance of 2.5 to 20 and lets go
// outside 2 to 24, so a clearance wavering at an edge does not flicker. The weight limits, 0.2 and
// 0.05, work the same way.
constexpr float kInfluenceOnLow = 2.5f;
static_assert(drav_core::bit_cast<std::uint32_t>(kInfluenceOnLow) == 0x40200000u);
constexpr float kInfluenceOnHigh = 20.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kInfluenceOnHigh) == 0x41A00000u);
constexpr float kInfluenceOnWeight = 0.2f;
static_assert(drav_core::bit_cast<std::uint32_t>(kInfluenceOnWeight) == 0x3E4CCCCDu);
constexpr float kInfluenceStayLow = 2.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kInfluenceStayLow) == 0x40000000u);
constexpr float kInfluenceStayHigh = 24.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kInfluenceStayHigh) == 0x41C00000u);
constexpr float kInfluenceStayWeight = 0.05f;
static_assert(drav_core::bit_cast<std::uint32_t>(kInfluenceStayWeight) == 0x3D4CCCCDu);

// Stays at the maximum rather than wrapping to 0.
std::uint32_t saturating_increment(std::uint32_t value) {
    return value == std::numeric_limits<std::uint32_t>::max() ? value : value + 1;
}

struct Motion {
    float y;
    float v;
};

// The critically damped spring towards target, never below floor.
Motion spring(float y, float v, float target, float floor, float dt) {
    // At rest, omega squared (about 298.6) times the offset reaches the limit of 110 at about 0.37
    // units from the target; further out the pull is constant.
    float a = (kHoverDamping * v) + ((target - y) * kHoverOmega * kHoverOmega);
    a = math::plain_min(kSpringAccelerationLimit, math::plain_max(kSpringAccelerationFloor, a));
    float v1 = a * dt + v;
    v1 = math::plain_min(kRiseSpeedLimit, math::plain_max(kFallSpeedLimit, v1));
    // Moves with the new velocity (semi-implicit Euler), which is steadier for a stiff spring than
    // using the old one.
    const float y1 = dt * v1 + y;
    // Hitting the floor drops downward speed and keeps upward speed.
    return Motion{floor > y1 ? floor : y1, y1 < floor ? math::plain_max(v1, kZero) : v1};
}

// One damped axis of the attitude; returns the new angle and rate.
void attitude_axis(float& angle, float& rate, float target, float dt) {
    float a = (kAttitudeDamping * rate) + ((target - angle) * kAttitudeOmega * kAttitudeOmega);
    a = math::plain_min(kAttitudeAccelerationLimit, math::plain_max(kAttitudeAccelerationFloor, a));
    float r =
        math::plain_min(kAttitudeRateLimit, math::plain_max(kAttitudeRateFloor, a * dt + rate));
    float next = dt * r + angle;
    // At the limit the rate may still lead back inwards but not further out, so no outward rate is
    // left to work off when the target turns back.
    if (next > kAttitudeLimit) {
        next = kAttitudeLimit;
        r = math::plain_min(r, kZero);
    } else if (next < kNegativeAttitudeLimit) {
        next = kNegativeAttitudeLimit;
        r = math::plain_max(r, kZero);
    }
    angle = next;
    rate = r;
}

}  // namespace

// Both ends count: rises of 0.5 and 12 qualify, while a drop, a level surface or NaN does not.
bool impact::is_glidable_support_step(float old_top, float new_top) {
    const float rise = new_top - old_top;
    return kGlidableRiseMinimum <= rise && rise <= kGlidableRiseMaximum;
}

// Highest support the hull may take next: 12 above the last one seen or, before one was seen, the
// one whose floor is just at the hull. At height 10 that is 6.75.
float HoverSuspensionState::maximum_admissible_support_top(float height_y) const {
    if (retained_support_top) return *retained_support_top + kGlidableRiseMaximum;
    return height_y - kFloorHeight;
}

std::expected<HoverSuspensionStep, SimulationInputError> HoverSuspensionState::step(
    float height_y, float vertical_velocity, std::optional<float> support_top, bool manual_lift,
    float horizontal_speed, float delta_time) {
    if (!std::isfinite(height_y) || !std::isfinite(vertical_velocity) ||
        !std::isfinite(horizontal_speed))
        return std::unexpected(SimulationInputError::non_finite("hover motion"));
    if (support_top && !std::isfinite(*support_top))
        return std::unexpected(SimulationInputError::non_finite("support_top"));
    if (!std::isfinite(delta_time))
        return std::unexpected(SimulationInputError::non_finite("delta_time"));
    if (horizontal_speed < kZero || delta_time < kZero)
        return std::unexpected(SimulationInputError::out_of_range("hover step"));

    // Changes go to this copy, which replaces the state at the end; the checks above return before
    // it is made.
    HoverSuspensionState next = *this;
    const float dt = delta_time;

    bool rising = false;
    float launch_bias = kZero;
    if (support_top) {
        const float top = *support_top;
        // The last top is kept while there is no support, so after a gap the rise is measured
        // against the surface seen before it.
        if (next.retained_support_top) {
            const float rise = top - *next.retained_support_top;
            if (impact::is_glidable_support_step(*next.retained_support_top, top)) {
                next.glidable_support_step_count =
                    saturating_increment(next.glidable_support_step_count);
                next.last_glidable_support_rise = rise;
            }
            // Small rises count as well, so a ramp met as many little steps adds up, and each one
            // restarts the memory timer. A rise above 12 adds nothing.
            if (kZero < rise && rise <= kGlidableRiseMaximum && !next.surface_airborne) {
                next.accumulated_rising_support =
                    math::plain_min(rise + next.accumulated_rising_support, kAccumulatedRiseLimit);
                next.support_rise_memory_remaining = kRiseMemorySeconds;
                rising = rise >= kRisingStep;
            } else if (next.surface_airborne) {
                rising = false;
            } else if (next.support_rise_memory_remaining > kZero) {
                // Lets an earlier rise still count: after one of 1.0, too small for kRisingStep,
                // the next step sees 1.0 >= 0.2 and is rising if the memory has not run out.
                rising = next.accumulated_rising_support >= kRememberedRiseMinimum;
            }
        }
        next.retained_support_top = top;
        launch_bias = next.accumulated_rising_support * kLaunchBiasPerRise + kLaunchBiasBase;
    }

    const auto decay_rise_memory = [&] {
        next.support_rise_memory_remaining =
            math::plain_max(next.support_rise_memory_remaining - dt, kZero);
        // The exact comparison works because plain_max returns kZero itself once the time is used
        // up.
        if (next.support_rise_memory_remaining == kZero) next.accumulated_rising_support = kZero;
    };
    // A rising step decays later, once it is known not to launch, so the timer runs down at most
    // once a step.
    if (!rising && !next.surface_airborne) decay_rise_memory();

    // Full lift takes 6 / 18 = 0.33 s to build and 6 / 24 = 0.25 s to drop.
    if (manual_lift) {
        next.manual_lift_offset =
            math::plain_min(kLiftRate * dt + next.manual_lift_offset, kLiftMaximum);
    } else {
        next.manual_lift_offset =
            math::plain_max(next.manual_lift_offset + (kLiftDropRate * dt), kZero);
    }

    // Without a support, top is 0 and floor and target mean nothing; the branches that use them
    // test support_top first.
    const float top = support_top.value_or(kZero);
    const float floor = top + kFloorHeight;
    const float target = kHoverHeight + top + next.manual_lift_offset;

    // hover_target_y is filled in when the spring runs and otherwise keeps its default.
    HoverSuspensionStep result{};
    result.support_top = support_top;

    float air_y = height_y;
    float air_v = vertical_velocity;
    bool airborne_motion = next.surface_airborne;
    // Launching takes speed, a support and a rise together, and does not restart a flight under
    // way.
    if (horizontal_speed >= kLaunchSpeed && !next.surface_airborne && support_top && rising) {
        next.surface_airborne = true;
        next.surface_launch_count = saturating_increment(next.surface_launch_count);
        // At speed 86, s = 44 / 88 = 0.5; with an accumulated rise of 2 the bias is 10, so the
        // launch velocity is 0.5 * 4 + 10 = 12, within 7 to 15.
        const float s =
            math::clamp((horizontal_speed + kNegativeLaunchSpeed) / kLaunchSpeedSpan, kZero, kOne);
        const float launch_velocity = math::plain_min(
            kAirborneRiseLimit,
            math::plain_max(kLaunchVelocityMinimum, s * kLaunchSpeedGain + launch_bias));
        const float h0 = math::f32_max(height_y, floor);
        // The airborne motion below adds dt once more, so the launch step ends at dt.
        next.surface_airborne_elapsed = kZero;
        // Over a support at 10 with the hull at 16 and no lift, target is 16 and the ceiling 19.5.
        next.surface_airborne_ceiling_y = math::f32_max(h0, target) + kCeilingMargin;
        // Cleared so that the rise behind this launch cannot start another after landing.
        next.accumulated_rising_support = kZero;
        next.support_rise_memory_remaining = kZero;
        air_y = h0;
        air_v = math::f32_max(vertical_velocity, launch_velocity);
        airborne_motion = true;
    } else if (rising && !next.surface_airborne) {
        // A rise too slow to launch: the rise memory decays and the spring takes over.
        decay_rise_memory();
    }

    // Also entered on the launch step itself, with the height and velocity set above.
    if (airborne_motion) {
        const float elapsed = next.surface_airborne_elapsed + dt;
        next.surface_airborne_elapsed = elapsed;
        const float u1 = math::plain_min(
            kAirborneRiseLimit, math::plain_max(kFallSpeedLimit, air_v + (kAirborneGravity * dt)));
        const float h1 = dt * u1 + air_y;
        const float ceiling = next.surface_airborne_ceiling_y;
        const float capped = math::f32_min(h1, ceiling);
        // Touching the ceiling stops the climb; gravity takes over on the next step.
        const float capped_v = (u1 > kZero && ceiling <= capped) ? kZero : u1;
        // Over a support the floor holds in the air as it does on the spring: the height handed
        // in may already have sunk (a banked ship sliding sideways) or the support may have risen
        // under the flight, and nothing else would hold the hull up until it lands.
        const bool below_floor = support_top && capped < floor;
        const float h2 = below_floor ? floor : capped;
        const float u2 = below_floor ? math::plain_max(capped_v, kZero) : capped_v;
        // Before 0.72 s, landing needs 0.12 s in the air, no upward velocity and a height at most
        // 1.25 above the target; this keeps a hull that is still climbing from being caught by the
        // spring.
        const bool lands =
            support_top &&
            (elapsed >= kLandingLatest ||
             (elapsed >= kLandingEarliest && u2 <= kZero && h2 <= target + kLandingWindow));
        if (lands) {
            next.surface_airborne = false;
            next.surface_airborne_elapsed = kZero;
            // The spring runs in the landing step too, so the hull is back under hover control
            // without a step between.
            const Motion landed = spring(math::f32_max(h2, floor), u2, target, floor, dt);
            result.hover_target_y = target;
            result.position_y = landed.y;
            result.vertical_velocity = landed.v;
        } else {
            result.position_y = h2;
            result.vertical_velocity = u2;
        }
    } else if (support_top) {
        const Motion grounded = spring(height_y, vertical_velocity, target, floor, dt);
        result.hover_target_y = target;
        result.position_y = grounded.y;
        result.vertical_velocity = grounded.v;
    } else {
        // Weaker gravity than in a launched flight (14 against 28), with the same fall limit and
        // no floor to stop the hull.
        const float v1 =
            math::plain_max(vertical_velocity + (kFreeFallGravity * dt), kFallSpeedLimit);
        result.position_y = dt * v1 + height_y;
        result.vertical_velocity = v1;
    }

    *this = next;
    return result;
}

// Eases pitch and roll towards the surface normal while the surface has influence, and back to
// level otherwise. The state is updated in place; influence_active can change even when
// delta_seconds is 0.
std::expected<void, SimulationInputError> SurfaceAttitudeState::step(
    const SurfaceAttitudeInput& input, float delta_seconds) {
    if (!std::isfinite(input.volume_weight))
        return std::unexpected(SimulationInputError::non_finite("volume_weight"));
    if (!std::isfinite(delta_seconds))
        return std::unexpected(SimulationInputError::non_finite("delta_seconds"));
    if (delta_seconds < kZero)
        return std::unexpected(SimulationInputError::out_of_range("delta_seconds"));
    if (input.clearance && !std::isfinite(*input.clearance))
        return std::unexpected(SimulationInputError::non_finite("clearance"));

    const float w = math::plain_min(kOne, math::plain_max(kZero, input.volume_weight));
    const bool present = input.clearance.has_value();
    // present guards both tests below, so the 0 for a missing clearance has no effect.
    const float clearance = input.clearance.value_or(kZero);
    const bool switch_on = present && kInfluenceOnLow <= clearance &&
                           clearance <= kInfluenceOnHigh && w >= kInfluenceOnWeight;
    const bool stay_on = present && kInfluenceStayLow <= clearance &&
                         clearance <= kInfluenceStayHigh && w > kInfluenceStayWeight;
    influence_active = influence_active ? stay_on : switch_on;

    float pitch_target = kZero;
    float roll_target = kZero;
    if (influence_active) {
        const Float3 n = input.support_normal;
        const float length =
            math::f32_sqrt(math::f32_fma(n.x, n.x, math::f32_fma(n.y, n.y, n.z * n.z)));
        // A short, non-finite, sideways or downward normal is replaced by straight up, which makes
        // both targets 0.
        const bool usable =
            std::isfinite(length) && !(length < kMinimumNormalLength) && n.y > kZero;
        const float ux = usable ? n.x / length : kZero;
        const float uy = usable ? n.y / length : kOne;
        const float uz = usable ? n.z / length : kZero;
        // Normal (0.6, 0.8, 0) gives pitch 0 and roll -0.6435 rad. A weight of 0.2 brings roll to
        // -0.129; with a weight of 1 it is cut to the limit of -0.279.
        const float raw_pitch = math::f32_atan2(uz, uy);
        const float raw_roll = -math::f32_asin(math::plain_min(kOne, math::plain_max(-kOne, ux)));
        pitch_target = math::clamp(raw_pitch * w, kNegativeAttitudeLimit, kAttitudeLimit);
        roll_target = math::clamp(raw_roll * w, kNegativeAttitudeLimit, kAttitudeLimit);
    }

    // A longer delta moves the attitude by 1/30 s and the rest is dropped, which keeps the spring
    // steady through a slow frame.
    const float dt = math::plain_min(delta_seconds, kAttitudeStepLimit);
    if (dt <= kZero) return {};
    attitude_axis(pitch_radians, pitch_velocity_radians_per_second, pitch_target, dt);
    attitude_axis(roll_radians, roll_velocity_radians_per_second, roll_target, dt);
    return {};
}

}  // namespace drav_simulation
