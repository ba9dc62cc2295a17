/*
 * Tests the ship flight step and the yaw control policy it uses during a boost, mostly by
 * comparing float bits so that a change in rounding or operation order shows up. A test sets up a
 * ShipFlightState, passes an input and an energy amount to each step, and reads the changed state
 * along with the returned step result. The state carries speeds, yaw and boost progress from step
 * to step, but not energy: a step only reports what it spent, and the caller has to deduct it. The
 * later tests call the yaw policy directly, for its validation order and its clamping rules.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "drav_simulation/fixed_step.h"
#include "drav_simulation/ship_flight.h"
#include "kernel_test_support.h"

namespace drav_simulation {
namespace ship_flight_test {

namespace {

using drav_gameplay::ControlAxis;
using drav_kernel_tests::bits;
using drav_kernel_tests::from_bits;

// The fields are the boost button, then the forward, strafe and yaw axes.
constexpr ShipFlightInput kForward{false, ControlAxis::Positive, ControlAxis::Neutral,
                                   ControlAxis::Neutral};
constexpr ShipFlightInput kIdle{};
constexpr ShipFlightInput kBoost{true, ControlAxis::Neutral, ControlAxis::Neutral,
                                 ControlAxis::Neutral};

// Uses EXPECT because GoogleTest's fatal assertions need a function that returns void. After a
// failed step the caller gets a default result and the test goes on.
ShipFlightStep step_ok(ShipFlightState& state, const ShipFlightInput& input, std::uint32_t energy) {
    const auto result = state.step(input, energy);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message());
    return result.value_or(ShipFlightStep{});
}

// Runs forward from rest and returns the first step at which the speed reaches `top`.
int steps_to_reach(std::uint32_t energy, float top, ShipFlightState& state) {
    // The limit of 400 steps ends the search if the speed is never reached, and -1 then fails the
    // comparison with the expected step. The state is left as it was on the step that reached the
    // speed.
    for (int i = 1; i <= 400; ++i) {
        step_ok(state, kForward, energy);
        if (state.local_forward_velocity >= top) return i;
    }
    return -1;
}

TEST(ShipFlight, ForwardFromRestReachesTopSpeedAndHoldsIt) {
    struct Row {
        std::uint32_t energy;
        std::uint32_t top_bits;
        int step;
    };
    // 0x43020000 is 130 and 0x419C0000 is 19.5, which is 0.15 of it. At 52 / 60 per step, 130
    // takes 150 steps. The empty ship needs 151 steps for its much lower top speed, so its
    // acceleration is reduced as well.
    for (const Row& row :
         {Row{20000, 0x43020000u, 150}, Row{100000, 0x43020000u, 150}, Row{0, 0x419C0000u, 151}}) {
        ShipFlightState state{};
        const float top = from_bits(row.top_bits);
        EXPECT_EQ(steps_to_reach(row.energy, top, state), row.step) << row.energy;
        EXPECT_EQ(bits(state.local_forward_velocity), row.top_bits) << row.energy;
        // Twenty more steps at full input must not move the speed past the top, not even by one
        // bit.
        for (int i = 0; i < 20; ++i)
            step_ok(state, kForward, row.energy);
        EXPECT_EQ(bits(state.local_forward_velocity), row.top_bits) << row.energy;
    }
}

TEST(ShipFlight, ForwardSpeedRisesByFiftyTwoTimesTheStep) {
    ShipFlightState state{};
    step_ok(state, kForward, 20000);
    EXPECT_EQ(bits(state.local_forward_velocity), 0x3F5DDDDFu);  // 52 * DT
}

// A boost costs 33334 and has to leave at least 1000 behind, so 34334 is the smallest amount that
// starts one.
TEST(ShipFlight, BoostNeedsMoreThan34333MilliUnits) {
    ShipFlightState armed{};
    armed.boost_input_armed = true;

    ShipFlightState low = armed;
    const ShipFlightStep refused = step_ok(low, kBoost, 34333);
    EXPECT_EQ(refused.energy_spent_milli, 0u);
    EXPECT_FALSE(low.boost_active);
    // A refused press still disarms the button, so holding it does not start a boost later when
    // the energy has risen.
    EXPECT_FALSE(low.boost_input_armed);

    ShipFlightState enough = armed;
    const ShipFlightStep started = step_ok(enough, kBoost, 34334);
    EXPECT_EQ(started.energy_spent_milli, 33334u);
    EXPECT_TRUE(started.motion_advanced);
    EXPECT_TRUE(enough.boost_active);
    EXPECT_EQ(bits(enough.boost_elapsed_seconds), bits(kFixedStepSeconds));
    // The boost accelerates at 208, four times the normal 52, and does so without any forward
    // input.
    EXPECT_EQ(bits(enough.local_forward_velocity), 0x405DDDDFu);  // 208 * DT
}

TEST(ShipFlight, BoostStartUsesTheEnergyLeftAfterItsCost) {
    // The start step's energy factor is that of 1000 milli-units: g = 0.1925 (0x3E451EB9).
    ShipFlightState state{};
    state.boost_input_armed = true;
    const ShipFlightInput turn{true, ControlAxis::Neutral, ControlAxis::Neutral,
                               ControlAxis::Positive};
    step_ok(state, turn, 34334);

    const float dt = kFixedStepSeconds;
    // p is the part of a 0.45 second ramp covered after one step, about 0.037, and s is its
    // smoothstep value, about 0.004. The authority values therefore lie barely above their
    // starting points.
    const float p = dt / 0.45f;
    const float s = (3.0f - (p + p)) * (p * p);
    // The spans of the ramp, about 0.22, 0.14, 0.17 and 0.13, are given as bits because a decimal
    // literal could round to a neighbouring float and break the bit comparison.
    const BoostAuthority authority{
        0.5f + s * from_bits(0x3E6147B0u), 0.68f + s * from_bits(0x3E0F5C28u),
        0.45f + s * from_bits(0x3E2E147Cu), 0.55f + s * from_bits(0x3E051EB8u)};
    // Builds the yaw rate expected for one energy factor, from rest. The input is -1 because a
    // positive yaw axis drives a negative rate.
    auto expected_rate = [&](float g) {
        return BoostControlPolicy{0.0f, -1.0f, dt, 256.0f, 100.0f, g, authority, 0.96f}
            .step_yaw_velocity()
            .value();
    };
    EXPECT_EQ(bits(state.yaw_velocity_degrees_per_second),
              bits(expected_rate(from_bits(0x3E451EB9u))));
    // Neither a factor of 1 nor the very next float above the right one gives the same bits, so
    // the equality above really pins the factor down.
    EXPECT_NE(bits(state.yaw_velocity_degrees_per_second), bits(expected_rate(1.0f)));
    EXPECT_NE(bits(state.yaw_velocity_degrees_per_second),
              bits(expected_rate(from_bits(0x3E451EBAu))));
}

TEST(ShipFlight, BoostFromTopSpeedRuns91StepsThenEndsWithoutMotion) {
    ShipFlightState state{};
    state.local_forward_velocity = 130.0f;
    state.boost_input_armed = true;
    const ShipFlightStep start = step_ok(state, kBoost, 100000);
    EXPECT_EQ(start.energy_spent_milli, 33334u);

    // The count starts at 1 because the start step already moved the ship. The bound of 200 stops
    // the loop if the boost time never reaches 1.5 seconds.
    int running = 1;
    while (state.boost_elapsed_seconds < 1.5f && running < 200) {
        const ShipFlightStep s = step_ok(state, kBoost, 100000);
        EXPECT_EQ(s.energy_spent_milli, 0u) << "holding the button never starts another boost";
        EXPECT_TRUE(s.motion_advanced);
        ++running;
    }
    // In exact arithmetic 90 steps of 1/60 second make 1.5, but the rounded sum is still below it
    // after 90, so one more step runs. The speed is then 130 + 91 * 208 / 60, about 445.467.
    EXPECT_EQ(running, 91);
    EXPECT_EQ(bits(state.local_forward_velocity), 0x43DEBBC2u);  // 445.46686

    const ShipFlightState before_end = state;
    // The end is noticed at the start of the step after the time runs out. That step only does the
    // bookkeeping: it stores the allowance and leaves speeds and yaw untouched, so callers must
    // look at motion_advanced.
    const ShipFlightStep end = step_ok(state, kBoost, 100000);
    EXPECT_FALSE(end.motion_advanced);
    EXPECT_EQ(end.energy_spent_milli, 0u);
    EXPECT_FALSE(state.boost_active);
    EXPECT_EQ(bits(state.boost_elapsed_seconds), 0u);
    EXPECT_EQ(bits(state.post_boost_velocity), 0x429510F8u);  // 520 - 445.46686
    EXPECT_EQ(bits(state.local_forward_velocity), bits(before_end.local_forward_velocity));
    EXPECT_EQ(bits(state.local_lateral_velocity), bits(before_end.local_lateral_velocity));
    EXPECT_EQ(bits(state.yaw_degrees), bits(before_end.yaw_degrees));
    EXPECT_EQ(bits(state.yaw_velocity_degrees_per_second),
              bits(before_end.yaw_velocity_degrees_per_second));

    // Still held: no new boost until one released step re-arms the button.
    EXPECT_EQ(step_ok(state, kBoost, 100000).energy_spent_milli, 0u);
    EXPECT_FALSE(state.boost_active);
    // This one step with the button up is what arms it again; energy alone does not.
    step_ok(state, kIdle, 100000);
    EXPECT_TRUE(state.boost_input_armed);
    EXPECT_EQ(step_ok(state, kBoost, 100000).energy_spent_milli, 33334u);
    EXPECT_TRUE(state.boost_active);
}

TEST(ShipFlight, PostBoostAllowanceLetsForwardSpeedDecayAboveTheNormalTop) {
    ShipFlightState state{};
    state.local_forward_velocity = 445.0f;
    state.post_boost_velocity = 75.0f;
    step_ok(state, kForward, 100000);
    // The allowance decays first and the decayed value then raises the speed limit: 75 * 0.99 =
    // 74.25, so the speed is cut from 445 to 130 + 74.25 = 204.25 within this step.
    const float allowance = 75.0f * 0.99f;
    EXPECT_EQ(bits(state.post_boost_velocity), bits(allowance));
    EXPECT_EQ(bits(state.local_forward_velocity), bits(130.0f + allowance));
}

TEST(ShipFlight, ZeroEnergyClearsARunningBoostAndItsAllowance) {
    ShipFlightState state{};
    state.boost_input_armed = true;
    step_ok(state, kBoost, 100000);
    for (int i = 0; i < 10; ++i)
        step_ok(state, kBoost, 100000);
    ASSERT_TRUE(state.boost_active);
    // Set by hand so that the zero expected below shows a reset and not a value that was zero all
    // along.
    state.post_boost_velocity = 40.0f;

    const ShipFlightStep empty = step_ok(state, kBoost, 0);
    // Unlike a boost that runs out of time, one ended by empty energy still moves the ship in the
    // same step. The speed was 11 * 208 / 60, about 38, so the clamp to 19.5 takes effect.
    EXPECT_TRUE(empty.motion_advanced);
    EXPECT_FALSE(state.boost_active);
    EXPECT_EQ(bits(state.boost_elapsed_seconds), 0u);
    EXPECT_EQ(bits(state.post_boost_velocity), 0u);
    // The empty step also clamps the velocities to the empty ship's limits.
    EXPECT_EQ(bits(state.local_forward_velocity), 0x419C0000u);  // 19.5
}

// The axes and the stored velocities have opposite signs for strafe and yaw. The yaw angle turns
// negative in the same step, so it already uses the new rate.
TEST(ShipFlight, PositiveStrafeAndYawDriveNegativeVelocities) {
    ShipFlightState state{};
    step_ok(
        state,
        ShipFlightInput{false, ControlAxis::Neutral, ControlAxis::Positive, ControlAxis::Positive},
        20000);
    EXPECT_LT(state.local_lateral_velocity, 0.0f);
    EXPECT_LT(state.yaw_velocity_degrees_per_second, 0.0f);
    EXPECT_LT(state.yaw_degrees, 0.0f);
}

TEST(ShipFlight, BoostStepFailureStoresNothing) {
    ShipFlightState state{};
    state.boost_active = true;
    state.boost_elapsed_seconds = 0.5f;
    // The yaw policy rejects this value as its current_velocity, and the step passes that error
    // on.
    state.yaw_velocity_degrees_per_second = std::numeric_limits<float>::infinity();
    const ShipFlightState before = state;
    const auto result = state.step(kBoost, 100000);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), SimulationInputError::non_finite("current_velocity"));
    // The state must match in full after an error, so a step may store its results only once every
    // part has succeeded.
    EXPECT_EQ(state, before);

    ShipFlightState negative{};
    negative.boost_active = true;
    negative.boost_elapsed_seconds = -1.0f;
    const auto out_of_range = negative.step(kIdle, 100000);
    ASSERT_FALSE(out_of_range.has_value());
    EXPECT_EQ(out_of_range.error(), SimulationInputError::out_of_range("elapsed_seconds"));

    ShipFlightState nan_elapsed{};
    nan_elapsed.boost_active = true;
    // Comparing NaN with the boost duration is false, so the boost counts as still running and the
    // error comes from validating the elapsed time.
    nan_elapsed.boost_elapsed_seconds = std::numeric_limits<float>::quiet_NaN();
    const auto non_finite = nan_elapsed.step(kIdle, 100000);
    ASSERT_FALSE(non_finite.has_value()) << "a NaN elapsed time does not end the boost";
    EXPECT_EQ(non_finite.error(), SimulationInputError::non_finite("elapsed_seconds"));
}

// Outside a boost the step succeeds even with NaN in the state, so callers cannot rely on an error
// to detect a bad state.
TEST(ShipFlight, NormalStepLetsANonFiniteStatePropagate) {
    ShipFlightState state{};
    state.local_forward_velocity = std::numeric_limits<float>::quiet_NaN();
    const auto result = state.step(kForward, 20000);
    ASSERT_TRUE(result.has_value());
    // min returns the other operand on NaN, so the forward speed is the top speed again.
    EXPECT_EQ(bits(state.local_forward_velocity), 0x43020000u);

    // With no strafe input the NaN stays in the lateral speed, unlike the forward speed above,
    // which the limit replaced.
    ShipFlightState idle{};
    idle.local_lateral_velocity = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(idle.step(kIdle, 20000).has_value());
    EXPECT_TRUE(std::isnan(idle.local_lateral_velocity));
}

// Gives a policy that passes validation for a finite current rate and an input from -1 to 1. With
// full authority the limit depends on the mobility of 0.6 alone.
BoostControlPolicy policy(float current, float input, float damping = 0.96f) {
    // limit = 100 * 0.6 * 1 = 60.
    return BoostControlPolicy{current,
                              input,
                              kFixedStepSeconds,
                              256.0f,
                              100.0f,
                              0.6f,
                              BoostAuthority{1.0f, 1.0f, 1.0f, 1.0f},
                              damping};
}

TEST(BoostControlPolicy, ValidationNamesTheField) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        BoostControlPolicy policy;
        SimulationInputError error;
    };
    // Copies the valid policy and changes it, so a row fails only for the fields its lambda
    // touches.
    auto with = [](auto change) {
        BoostControlPolicy p = policy(0.0f, 1.0f);
        change(p);
        return p;
    };
    using E = SimulationInputError;
    // The input has to lie within -1 to 1, the damping factor within 0 to 1, and authority values
    // may not exceed 1. The time step, base values and mobility may not be negative.
    const Row rows[] = {
        {with([&](auto& p) { p.current_velocity = nan; }), E::non_finite("current_velocity")},
        {with([&](auto& p) { p.input_direction = inf; }), E::non_finite("input_direction")},
        {with([&](auto& p) { p.delta_seconds = nan; }), E::non_finite("delta_seconds")},
        {with([&](auto& p) { p.base_acceleration = inf; }), E::non_finite("base_acceleration")},
        {with([&](auto& p) { p.base_maximum_velocity = -inf; }),
         E::non_finite("base_maximum_velocity")},
        {with([&](auto& p) { p.mobility = nan; }), E::non_finite("mobility")},
        {with([&](auto& p) { p.authority.yaw_acceleration = nan; }),
         E::non_finite("authority.yaw_acceleration")},
        {with([&](auto& p) { p.authority.yaw_maximum_velocity = inf; }),
         E::non_finite("authority.yaw_maximum_velocity")},
        {with([&](auto& p) { p.damping_factor = nan; }), E::non_finite("damping_factor")},
        {with([&](auto& p) { p.input_direction = 1.5f; }), E::out_of_range("input_direction")},
        {with([&](auto& p) { p.input_direction = -1.5f; }), E::out_of_range("input_direction")},
        {with([&](auto& p) { p.delta_seconds = -0.1f; }), E::out_of_range("delta_seconds")},
        {with([&](auto& p) { p.base_acceleration = -1.0f; }), E::out_of_range("base_acceleration")},
        {with([&](auto& p) { p.base_maximum_velocity = -1.0f; }),
         E::out_of_range("base_maximum_velocity")},
        {with([&](auto& p) { p.mobility = -1.0f; }), E::out_of_range("mobility")},
        {with([&](auto& p) { p.authority.yaw_acceleration = -0.5f; }),
         E::out_of_range("authority.yaw_acceleration")},
        {with([&](auto& p) { p.authority.yaw_maximum_velocity = 1.01f; }),
         E::out_of_range("authority.yaw_maximum_velocity")},
        {with([&](auto& p) { p.damping_factor = 1.2f; }), E::out_of_range("damping_factor")},
        {with([&](auto& p) { p.damping_factor = -0.2f; }), E::out_of_range("damping_factor")},
        // The earlier check wins: a non-finite value before a range failure.
        {with([&](auto& p) {
             p.input_direction = 1.5f;
             p.damping_factor = nan;
         }),
         E::non_finite("damping_factor")},
    };
    for (const Row& row : rows) {
        const auto result = row.policy.step_yaw_velocity();
        ASSERT_FALSE(result.has_value()) << row.error.message();
        EXPECT_EQ(result.error(), row.error) << result.error().message();
    }
}

// One step of full input changes the rate by 256 * 0.6 / 60 = 2.56, so 10 becomes 12.56, and 59
// would become 61.56 but stops at the limit.
TEST(BoostControlPolicy, YawRateRules) {
    const float dt = kFixedStepSeconds;
    const float gain = 256.0f * 0.6f * 1.0f;
    const float limit = 100.0f * 0.6f * 1.0f;  // just above 60 in single precision
    struct Row {
        const char* what;
        BoostControlPolicy policy;
        float expected;
    };
    // A limit of zero returns 0 at once, where damping the current 50 would give 48.
    BoostControlPolicy zero_limit = policy(50.0f, 1.0f);
    zero_limit.mobility = 0.0f;
    // A rate already over the limit is not cut to it. Steering further the same way only damps it,
    // 90 to 86.4, while steering against it accelerates as usual, 90 to 87.44. This lets a high
    // rate run down without a jump.
    const Row rows[] = {
        {"zero limit", zero_limit, 0.0f},
        {"no input decays", policy(30.0f, 0.0f), 30.0f * 0.96f},
        {"within the limit", policy(10.0f, 1.0f), dt * (1.0f * gain) + 10.0f},
        {"clamped to the limit", policy(59.0f, 1.0f), limit},
        {"clamped to minus the limit", policy(-59.0f, -1.0f), -limit},
        {"over the limit, same direction", policy(90.0f, 1.0f), 90.0f * 0.96f},
        {"over the limit, opposite direction", policy(90.0f, -1.0f), dt * (-1.0f * gain) + 90.0f},
        {"over the limit, negative side", policy(-90.0f, -1.0f), -90.0f * 0.96f},
    };
    for (const Row& row : rows) {
        const auto result = row.policy.step_yaw_velocity();
        ASSERT_TRUE(result.has_value()) << row.what;
        // The expected values repeat the operand order of the calculation, since regrouping them
        // could change the last bit.
        EXPECT_EQ(bits(*result), bits(row.expected)) << row.what;
    }
}

// Whole floats print without a decimal point and flags print as words. A change to the field order
// or the number format breaks this exact comparison.
TEST(ShipFlightState, TextFormListsTheFieldsInOrder) {
    ShipFlightState state{};
    state.local_forward_velocity = 1.5f;
    state.boost_input_armed = true;
    EXPECT_EQ(state.to_string(),
              "ShipFlightState { local_lateral_velocity: 0, local_forward_velocity: 1.5, "
              "yaw_degrees: 0, yaw_velocity_degrees_per_second: 0, boost_elapsed_seconds: 0, "
              "post_boost_velocity: 0, boost_active: false, boost_input_armed: true }");
}

}  // namespace
}  // namespace ship_flight_test
}  // namespace drav_simulation
