/*
 * Advances a ship's flight by one fixed tick: strafe, forward and yaw velocities, heading, and the
 * boost with its energy cost. The step works on a copy of the state, first settling the boost
 * input, then running either a boost tick or a cruise tick, and assigns the copy back only on
 * success, so a returned error leaves the state as it was. Remaining energy gives one factor that
 * scales strafe and yaw in both kinds of tick and forward thrust in cruise. The energy comes in by
 * value, so the caller has to deduct the reported spending itself.
 */
#include "drav_simulation/ship_flight.h"
#include "kernel_values.h"

#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "drav_core/bits.h"
#include "drav_core/math.h"
#include "drav_core/math_vector.h"
#include "drav_core/numeric.h"
#include "drav_simulation/fixed_step.h"

namespace drav_simulation {
namespace {

namespace math = drav_core::math;
using drav_gameplay::ControlAxis;

// Every operation below is rounded separately, in the written order: no fused forms here.
constexpr float DT = kFixedStepSeconds;

// Compared with the raw milli amount, so full mobility needs 20000 milli. The asserts in this
// block pin exact bit patterns, so a changed literal or a different rounding stops the build
// instead of shifting simulation results.
constexpr float kFullMobilityEnergy = 20000.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kFullMobilityEnergy) == 0x469C4000u);
constexpr float kMobilityShare = 0.85f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMobilityShare) == 0x3F59999Au);
constexpr float kMobilityFloor = 0.15f;
static_assert(drav_core::bit_cast<std::uint32_t>(kMobilityFloor) == 0x3E19999Au);

// The start threshold sits 1000 milli above the cost, so a ship that starts a boost still has at
// least 1000 milli afterwards.
constexpr std::uint32_t kBoostStartEnergyMilli = 34334;
constexpr std::uint32_t kBoostCostMilli = 33334;
constexpr float kBoostDuration = 1.5f;
static_assert(drav_core::bit_cast<std::uint32_t>(kBoostDuration) == 0x3FC00000u);
constexpr float kBoostTopSpeed = 520.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kBoostTopSpeed) == 0x44020000u);
constexpr float kBoostRampSeconds = 0.45f;
static_assert(drav_core::bit_cast<std::uint32_t>(kBoostRampSeconds) == 0x3EE66666u);

// Authority lanes: start value and the single-precision difference end - start.
constexpr float kYawAccelerationStart = 0.5f;
static_assert(drav_core::bit_cast<std::uint32_t>(kYawAccelerationStart) == 0x3F000000u);
// The difference of the two rounded floats does not have the same bits as a literal 0.22f, which
// ends in AE rather than B0, so keep the subtraction when changing a lane.
constexpr float kYawAccelerationDelta = 0.72f - 0.5f;
static_assert(drav_core::bit_cast<std::uint32_t>(kYawAccelerationDelta) == 0x3E6147B0u);
constexpr float kYawMaximumStart = 0.68f;
static_assert(drav_core::bit_cast<std::uint32_t>(kYawMaximumStart) == 0x3F2E147Bu);
constexpr float kYawMaximumDelta = 0.82f - 0.68f;
static_assert(drav_core::bit_cast<std::uint32_t>(kYawMaximumDelta) == 0x3E0F5C28u);
constexpr float kLateralAccelerationStart = 0.45f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLateralAccelerationStart) == 0x3EE66666u);
constexpr float kLateralAccelerationDelta = 0.62f - 0.45f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLateralAccelerationDelta) == 0x3E2E147Cu);
constexpr float kLateralMaximumStart = 0.55f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLateralMaximumStart) == 0x3F0CCCCDu);
constexpr float kLateralMaximumDelta = 0.68f - 0.55f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLateralMaximumDelta) == 0x3E051EB8u);

constexpr float kLateralLimit = 100.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kLateralLimit) == 0x42C80000u);
constexpr float kBoostLateralAcceleration = -40.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kBoostLateralAcceleration) == 0xC2200000u);
constexpr float kCounterStrafeMultiplier = 1.35f;
static_assert(drav_core::bit_cast<std::uint32_t>(kCounterStrafeMultiplier) == 0x3FACCCCDu);
using kernel_values::kOne;
using kernel_values::kThree;
using kernel_values::kZero;
// The asserted bits are 2/3, that is 40 per second over a tick of 1/60 s; a different tick length
// would fail the assert.
constexpr float kLateralDecayStep = 40.0f * DT;
static_assert(drav_core::bit_cast<std::uint32_t>(kLateralDecayStep) == 0x3F2AAAABu);
constexpr float kDrag = 0.99f;
static_assert(drav_core::bit_cast<std::uint32_t>(kDrag) == 0x3F7D70A4u);
constexpr float kYawAcceleration = 256.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kYawAcceleration) == 0x43800000u);
constexpr float kNegativeYawAcceleration = -256.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kNegativeYawAcceleration) == 0xC3800000u);
constexpr float kYawLimit = 100.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kYawLimit) == 0x42C80000u);
constexpr float kYawDamping = 0.96f;
static_assert(drav_core::bit_cast<std::uint32_t>(kYawDamping) == 0x3F75C28Fu);
constexpr float kBoostForwardStep = 208.0f * DT;
static_assert(drav_core::bit_cast<std::uint32_t>(kBoostForwardStep) == 0x405DDDDFu);

constexpr float kCounterStrafeAcceleration = 54.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kCounterStrafeAcceleration) == 0x42580000u);
constexpr float kStrafeAcceleration = 40.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kStrafeAcceleration) == 0x42200000u);
constexpr float kForwardAcceleration = 52.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kForwardAcceleration) == 0x42500000u);
constexpr float kForwardTopSpeed = 130.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kForwardTopSpeed) == 0x43020000u);
constexpr float kReverseAcceleration = -104.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kReverseAcceleration) == 0xC2D00000u);
constexpr float kReverseTopSpeed = -78.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kReverseTopSpeed) == 0xC29C0000u);
constexpr float kForwardDecayStep = 52.0f * DT;
static_assert(drav_core::bit_cast<std::uint32_t>(kForwardDecayStep) == 0x3F5DDDDFu);

float axis_value(ControlAxis axis) {
    switch (axis) {
        case ControlAxis::Negative:
            return -kOne;
        case ControlAxis::Positive:
            return kOne;
        case ControlAxis::Neutral:
            break;
    }
    return kZero;
}

// g = clamp(E / 20000, 0, 1) * 0.85 + 0.15, multiply then add.
float energy_factor(std::uint32_t energy_milli) {
    // 10000 milli gives 0.5 * 0.85 + 0.15 = 0.575. An empty ship still keeps 0.15, so it can move
    // and turn slowly.
    const float energy = drav_core::numeric::u32_to_f32(energy_milli);
    return math::clamp(energy / kFullMobilityEnergy, kZero, kOne) * kMobilityShare + kMobilityFloor;
}

}  // namespace

// One yaw step under a limit made of base, mobility and authority. The checks run before any
// arithmetic so that the later comparisons are not given NaN inputs, and each check reports the
// first failing field in table order.
std::expected<float, SimulationInputError> BoostControlPolicy::step_yaw_velocity() const {
    // The index loops below rely on the order of this table: a new field must go into the group
    // whose range it shares, and the start indices must follow.
    const struct {
        float value;
        const char* name;
    } fields[] = {
        {current_velocity, "current_velocity"},
        {input_direction, "input_direction"},
        {delta_seconds, "delta_seconds"},
        {base_acceleration, "base_acceleration"},
        {base_maximum_velocity, "base_maximum_velocity"},
        {mobility, "mobility"},
        {authority.yaw_acceleration, "authority.yaw_acceleration"},
        {authority.yaw_maximum_velocity, "authority.yaw_maximum_velocity"},
        {damping_factor, "damping_factor"},
    };
    for (const auto& field : fields) {
        if (!std::isfinite(field.value))
            return std::unexpected(SimulationInputError::non_finite(field.name));
    }
    if (std::fabs(input_direction) > kOne)
        return std::unexpected(SimulationInputError::out_of_range("input_direction"));
    // fields[2..8] are the ones that must not be negative; the last three are also at most 1.
    for (std::size_t i = 2; i < std::size(fields); ++i) {
        if (fields[i].value < kZero)
            return std::unexpected(SimulationInputError::out_of_range(fields[i].name));
    }
    for (std::size_t i = 6; i < std::size(fields); ++i) {
        if (fields[i].value > kOne)
            return std::unexpected(SimulationInputError::out_of_range(fields[i].name));
    }

    const float limit = base_maximum_velocity * mobility * authority.yaw_maximum_velocity;
    if (limit == kZero) return kZero;
    // Without input the velocity only decays, even if it is above the limit.
    if (input_direction == kZero) return current_velocity * damping_factor;
    const float candidate =
        delta_seconds *
            (input_direction * (base_acceleration * mobility * authority.yaw_acceleration)) +
        current_velocity;
    if (std::fabs(candidate) <= limit) return candidate;
    // With limit 50 and current 60, a candidate of 58 is taken, while one of 62 is refused and
    // damping gives 60 * 0.96 = 57.6, so the rate comes down gradually instead of snapping to 50.
    if (std::fabs(current_velocity) > limit) {
        // Already over a limit that has shrunk: only a move back towards it is taken.
        if (std::fabs(candidate) < std::fabs(current_velocity)) return candidate;
        return current_velocity * damping_factor;
    }
    return math::clamp(candidate, -limit, limit);
}

namespace {

// The tick's boost input: a press while armed, not boosting and with the energy starts a boost
// and spends its cost; any press disarms the input until it is released. True when one starts.
bool latch_boost(ShipFlightState& next, const ShipFlightInput& input, std::uint32_t& energy,
                 ShipFlightStep& result) {
    bool starts = false;
    if (input.boost) {
        if (next.boost_input_armed && !next.boost_active && energy >= kBoostStartEnergyMilli) {
            // boost_active is not set here; boost_tick sets it later, so the step has to test this
            // result as well as the flag.
            starts = true;
            energy -= kBoostCostMilli;
            result.energy_spent_milli = kBoostCostMilli;
            next.boost_elapsed_seconds = kZero;
        }
        next.boost_input_armed = false;
    } else {
        next.boost_input_armed = true;
    }
    return starts;
}

// A boost tick: strafe and yaw under the authority the boost has ramped to, the forward speed
// towards the boost's top.
std::expected<void, SimulationInputError> boost_tick(ShipFlightState& next, float strafe, float yaw,
                                                     float g) {
    next.boost_elapsed_seconds = next.boost_elapsed_seconds + DT;
    if (!std::isfinite(next.boost_elapsed_seconds))
        return std::unexpected(SimulationInputError::non_finite("elapsed_seconds"));
    if (next.boost_elapsed_seconds < kZero)
        return std::unexpected(SimulationInputError::out_of_range("elapsed_seconds"));

    // Smoothstep of the ramp: at 0.225 s p is 0.5 and s is (3 - 1) * 0.25 = 0.5, which gives a yaw
    // acceleration share of 0.5 + 0.5 * 0.22 = 0.61. Capping p at 1 holds s at 1; beyond that the
    // polynomial would fall again.
    const float p = math::f32_min(next.boost_elapsed_seconds / kBoostRampSeconds, kOne);
    const float s = (kThree - (p + p)) * (p * p);
    const BoostAuthority authority{
        kYawAccelerationStart + s * kYawAccelerationDelta,
        kYawMaximumStart + s * kYawMaximumDelta,
        kLateralAccelerationStart + s * kLateralAccelerationDelta,
        kLateralMaximumStart + s * kLateralMaximumDelta,
    };

    if (strafe != kZero) {
        const float limit =
            math::clamp(authority.lateral_maximum_velocity, kZero, kOne) * (kLateralLimit * g);
        // A positive product means the ship still drifts against the input, because a positive
        // strafe drives the lateral velocity down; that reversal gets 1.35 times the push.
        const float m =
            strafe * next.local_lateral_velocity > kZero ? kCounterStrafeMultiplier : kOne;
        const float accelerated = math::clamp(authority.lateral_acceleration, kZero, kOne) *
                                      kBoostLateralAcceleration * m * strafe * g * DT +
                                  next.local_lateral_velocity;
        next.local_lateral_velocity = math::clamp(accelerated, -limit, limit);
    } else {
        next.local_lateral_velocity =
            math::move_towards_zero(next.local_lateral_velocity, kLateralDecayStep) * kDrag;
    }

    // yaw is negated because the policy adds acceleration along its direction, while a positive
    // yaw input must lower the yaw velocity as it does in cruise.
    const BoostControlPolicy policy{
        next.yaw_velocity_degrees_per_second,
        -yaw,
        DT,
        kYawAcceleration,
        kYawLimit,
        g,
        authority,
        kYawDamping,
    };
    const auto yaw_rate = policy.step_yaw_velocity();
    if (!yaw_rate) return std::unexpected(yaw_rate.error());
    next.yaw_velocity_degrees_per_second = *yaw_rate;
    // The heading uses the velocity just computed, not the one the tick began with, and is not
    // wrapped to a full turn.
    next.yaw_degrees = next.yaw_degrees + DT * next.yaw_velocity_degrees_per_second;

    // Neither scaled by g nor tied to the forward input: each boost tick adds 208 / 60 = 3.47
    // until 520 is reached.
    next.local_forward_velocity =
        math::f32_min(next.local_forward_velocity + kBoostForwardStep, kBoostTopSpeed);
    next.boost_active = true;
    return {};
}

// A tick without boost: strafe, forward and yaw by their accelerations and decays, an empty ship
// held to its limits. It validates nothing, so a non-finite state simply propagates.
void cruise_tick(ShipFlightState& next, ControlAxis forward, float strafe, float yaw, float g,
                 bool empty) {
    const float lateral_limit = kLateralLimit * g;
    if (strafe != kZero) {
        const float a = strafe * next.local_lateral_velocity > kZero ? kCounterStrafeAcceleration
                                                                     : kStrafeAcceleration;
        next.local_lateral_velocity = math::clamp(
            strafe * a * g * (-DT) + next.local_lateral_velocity, -lateral_limit, lateral_limit);
    } else {
        next.local_lateral_velocity =
            math::move_towards_zero(next.local_lateral_velocity, kLateralDecayStep) * kDrag;
    }

    // Decays before the forward cap below reads it, so this tick's cap already uses the smaller
    // allowance.
    next.post_boost_velocity = next.post_boost_velocity * kDrag;

    switch (forward) {
        case ControlAxis::Positive: {
            const float v = next.local_forward_velocity + kForwardAcceleration * g * DT;
            // The allowance raises the cap: with g at 1 and 78 left, it is 130 + 78 = 208. When g
            // drops, the cap falls too and the speed is cut to it at once.
            next.local_forward_velocity =
                math::f32_min(v, kForwardTopSpeed * g + next.post_boost_velocity);
            break;
        }
        case ControlAxis::Negative: {
            const float v = next.local_forward_velocity + kReverseAcceleration * g * DT;
            // Only the reverse side is bounded, so a ship moving fast forward brakes gradually
            // instead of being cut.
            next.local_forward_velocity = math::f32_max(v, kReverseTopSpeed * g);
            break;
        }
        case ControlAxis::Neutral:
            next.local_forward_velocity =
                math::move_towards_zero(next.local_forward_velocity, kForwardDecayStep) * kDrag;
            break;
    }

    // With g at 0.15 an empty ship is cut to 15 sideways and to between -11.7 and 19.5 forward.
    // The branches above do not do this alone: coasting, for one, only decays the speed.
    if (empty) {
        next.local_lateral_velocity =
            math::clamp(next.local_lateral_velocity, -(kLateralLimit * g), kLateralLimit * g);
        next.local_forward_velocity =
            math::clamp(next.local_forward_velocity, kReverseTopSpeed * g, kForwardTopSpeed * g);
    }

    if (yaw != kZero) {
        next.yaw_velocity_degrees_per_second =
            next.yaw_velocity_degrees_per_second + yaw * kNegativeYawAcceleration * g * DT;
    } else {
        next.yaw_velocity_degrees_per_second = next.yaw_velocity_degrees_per_second * kYawDamping;
    }
    // Applied with or without input, so a fall in g cuts the yaw rate at once, unlike the gradual
    // return during a boost.
    next.yaw_velocity_degrees_per_second =
        math::clamp(next.yaw_velocity_degrees_per_second, -(kYawLimit * g), kYawLimit * g);
    next.yaw_degrees = next.yaw_degrees + DT * next.yaw_velocity_degrees_per_second;
    next.boost_active = false;
}

}  // namespace

std::expected<ShipFlightStep, SimulationInputError> ShipFlightState::step(
    const ShipFlightInput& input, std::uint32_t energy_milli) {
    ShipFlightState next = *this;
    // An empty ship cannot start a boost either, as 0 is below the start threshold, so it goes on
    // to cruise_tick.
    const bool empty = energy_milli == 0;
    if (empty) {
        // An empty ship loses a running boost and its allowance.
        next.boost_active = false;
        next.boost_elapsed_seconds = kZero;
        next.post_boost_velocity = kZero;
    }

    std::uint32_t energy = energy_milli;
    ShipFlightStep result{};
    // Runs before the expiry test, so a press on the expiry tick still disarms the input and a new
    // boost needs a release first.
    const bool starts = latch_boost(next, input, energy, result);

    // The expiry tick only closes the boost: local velocities and heading stay as they are, and
    // motion_advanced tells the caller so.
    if (next.boost_active && !starts && next.boost_elapsed_seconds >= kBoostDuration) {
        next.post_boost_velocity = kBoostTopSpeed - next.local_forward_velocity;
        next.boost_elapsed_seconds = kZero;
        next.boost_active = false;
        result.motion_advanced = false;
        *this = next;
        return result;
    }

    // Uses the energy left after a boost start: from 34334 milli, 1000 remain and g is 0.05 * 0.85
    // + 0.15 = 0.1925.
    const float g = energy_factor(energy);
    const float strafe = axis_value(input.strafe);
    const float yaw = axis_value(input.yaw);
    if (next.boost_active || starts) {
        if (auto boosted = boost_tick(next, strafe, yaw, g); !boosted)
            return std::unexpected(boosted.error());
        *this = next;
        return result;
    }
    cruise_tick(next, input.forward, strafe, yaw, g, empty);
    result = ShipFlightStep{0, true};
    *this = next;
    return result;
}

std::string ShipFlightState::to_string() const {
    return fmt::format(
        "ShipFlightState {{ local_lateral_velocity: {}, local_forward_velocity: {}, "
        "yaw_degrees: {}, yaw_velocity_degrees_per_second: {}, boost_elapsed_seconds: {}, "
        "post_boost_velocity: {}, boost_active: {}, boost_input_armed: {} }}",
        local_lateral_velocity, local_forward_velocity, yaw_degrees,
        yaw_velocity_degrees_per_second, boost_elapsed_seconds, post_boost_velocity, boost_active,
        boost_input_armed);
}

}  // namespace drav_simulation
