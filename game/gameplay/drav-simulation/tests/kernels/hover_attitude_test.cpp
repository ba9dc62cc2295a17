/*
 * Checks the hover suspension, which moves a ship vertically over a support, and the surface
 * attitude, which tilts it to the ground below. The suspension takes height and velocity as
 * arguments and returns new ones, while its own state keeps the retained support, the manual lift
 * and the airborne phase between steps. A fast enough rise of the support turns hovering into a
 * launch, which ends in a landing. The attitude state first decides whether the surface has
 * influence, then drives pitch and roll towards targets with limits. In both, refused input must
 * leave the state unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "drav_simulation/fixed_step.h"
#include "drav_simulation/hover_suspension.h"
#include "kernel_test_support.h"

namespace drav_simulation {
namespace hover_attitude_test {

namespace {

using drav_kernel_tests::bits;
using drav_kernel_tests::from_bits;

constexpr float DT = kFixedStepSeconds;
const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Carries height and velocity from one step to the next, since the suspension state does not hold
// them. Tests write y and v directly to put the ship in a chosen situation while keeping its hover
// history.
struct Ship {
    HoverSuspensionState hover{};
    float y = 6.0f;
    float v = 0.0f;

    HoverSuspensionStep step(std::optional<float> top, bool lift = false, float speed = 0.0f,
                             float dt = DT) {
        const auto result = hover.step(y, v, top, lift, speed, dt);
        EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message());
        // A refused step is recorded as a failure and leaves y and v as they were; the empty step
        // only lets the test carry on.
        if (!result) return HoverSuspensionStep{};
        y = result->position_y;
        v = result->vertical_velocity;
        return *result;
    }
};

// A ship that has hovered over a top of 0 long enough to rest at 6.
Ship settled() {
    // 240 steps are 4 s, enough for the spring to come to rest from 3 units above. The state then
    // retains a support top of 0, from which later rises are measured.
    Ship ship{};
    ship.y = 9.0f;
    for (int i = 0; i < 240; ++i)
        ship.step(0.0f);
    return ship;
}

TEST(HoverSuspension, MaximumAdmissibleSupportTop) {
    HoverSuspensionState retained{};
    retained.retained_support_top = 10.0f;
    // With a retained top the limit is that top plus 12, the largest step that can be glided over,
    // and the height of 50 plays no part. Without one it is the height less the floor clearance:
    // 30 - 3.25 = 26.75.
    EXPECT_EQ(retained.maximum_admissible_support_top(50.0f), 22.0f);
    EXPECT_EQ(HoverSuspensionState{}.maximum_admissible_support_top(30.0f), 26.75f);
}

TEST(HoverSuspension, GroundedShipSettlesAtHoverHeightAndNeverBelowTheFloor) {
    // The discrete spring comes to rest within rounding of 6 and then stays put to the bit.
    for (const float start : {9.0f, 3.5f, 30.0f}) {
        // The starts lie above the hover height, just over the floor of 3.25 and far above, so the
        // spring is tried from both sides.
        Ship ship{};
        ship.y = start;
        for (int i = 0; i < 240; ++i)
            ship.step(0.0f);
        EXPECT_NEAR(ship.y, 6.0f, 2e-6f) << start;
        EXPECT_NEAR(ship.v, 0.0f, 1e-4f) << start;
        const Ship rested = ship;
        for (int i = 0; i < 100; ++i)
            ship.step(0.0f);
        EXPECT_EQ(bits(ship.y), bits(rested.y)) << start;
    }

    Ship diving{};
    diving.y = 3.5f;
    // Even an upward acceleration of 110, the spring's limit, leaves about -22.2 after one step,
    // which would carry the ship to 3.13. The floor at 3.25 therefore has to act.
    diving.v = -24.0f;
    for (int i = 0; i < 60; ++i) {
        const HoverSuspensionStep s = diving.step(0.0f);
        ASSERT_TRUE(s.hover_target_y.has_value());
        EXPECT_EQ(*s.hover_target_y, 6.0f);
        EXPECT_GE(diving.y, 3.25f) << i;
        if (diving.y == 3.25f) {
            EXPECT_GE(diving.v, 0.0f) << "a downward velocity is zeroed at the floor";
        }
    }
    Ship below{};
    below.y = 1.0f;
    below.v = -5.0f;
    // A ship already under the floor is put on it within one step and does not climb there by the
    // spring.
    below.step(0.0f);
    EXPECT_EQ(below.y, 3.25f);
    EXPECT_EQ(below.v, 0.0f);
}

TEST(HoverSuspension, ManualLiftRisesToSixAndFallsBack) {
    Ship ship = settled();
    for (int i = 1; i <= 19; ++i)
        ship.step(0.0f, true);
    // The offset grows by 0.3 per step, so 19 steps give 5.7 and a little rounding. The next step
    // would pass 6 and is cut to exactly 6, which allows the plain comparison below.
    EXPECT_EQ(bits(ship.hover.manual_lift_offset), bits(5.7000008f));
    ship.step(0.0f, true);
    EXPECT_EQ(ship.hover.manual_lift_offset, 6.0f);
    const HoverSuspensionStep held = ship.step(0.0f, true);
    EXPECT_EQ(ship.hover.manual_lift_offset, 6.0f);
    EXPECT_EQ(*held.hover_target_y, 12.0f);

    ship.step(0.0f, false);
    // Lift falls faster than it rises: 24 per second is 0.4 per step, so the offset of 6 is gone
    // after about 15 steps. The 20 further steps show that it stops at +0 and does not go
    // negative.
    EXPECT_EQ(bits(ship.hover.manual_lift_offset), bits(6.0f + -24.0f * DT));
    for (int i = 0; i < 20; ++i)
        ship.step(0.0f, false);
    EXPECT_EQ(bits(ship.hover.manual_lift_offset), 0u);
}

TEST(HoverSuspension, RiseOfOnePointFiveAtSpeedSixtyLaunches) {
    Ship ship = settled();
    const float v_before = ship.v;
    // The support jumps from 0 to 1.5 while the ship moves at 60. This one step counts the rise,
    // launches the ship and already flies the first airborne step, so the elapsed time is DT and
    // not 0.
    const HoverSuspensionStep s = ship.step(1.5f, false, 60.0f);
    EXPECT_TRUE(ship.hover.surface_airborne);
    EXPECT_EQ(ship.hover.surface_launch_count, 1u);
    EXPECT_EQ(ship.hover.glidable_support_step_count, 1u);
    EXPECT_EQ(ship.hover.last_glidable_support_rise, 1.5f);
    EXPECT_EQ(ship.hover.accumulated_rising_support, 0.0f);
    EXPECT_EQ(ship.hover.support_rise_memory_remaining, 0.0f);
    EXPECT_EQ(bits(ship.hover.surface_airborne_elapsed), bits(DT));
    // There is no hover target in the air because the spring is off, but the support below is
    // still reported.
    EXPECT_FALSE(s.hover_target_y.has_value());
    ASSERT_TRUE(s.support_top.has_value());
    EXPECT_EQ(*s.support_top, 1.5f);
    // Launch bias 1.5 * 1.5 + 7 = 9.25 gives the launch velocity 10.068182; the first airborne
    // step then applies its gravity once.
    const float launch_velocity = from_bits(0x41211746u);
    // The settled ship is slower than the launch velocity, so the expected velocity below can only
    // come from the launch.
    ASSERT_GT(launch_velocity, v_before);
    EXPECT_EQ(bits(ship.v), bits(launch_velocity + -28.0f * DT));
    // Start height max(6, floor 4.75); the ceiling is max(start, target 7.5) + 3.5.
    EXPECT_EQ(ship.hover.surface_airborne_ceiling_y, 11.0f);
}

TEST(HoverSuspension, RiseOfOneOnlyAccumulates) {
    Ship ship = settled();
    const HoverSuspensionStep s = ship.step(1.0f, false, 60.0f);
    EXPECT_FALSE(ship.hover.surface_airborne);
    EXPECT_EQ(ship.hover.surface_launch_count, 0u);
    EXPECT_EQ(ship.hover.glidable_support_step_count, 1u);
    // The rise counts as glidable but is too small to launch, so it is remembered. The memory runs
    // for 0.14 s and this step has already used one DT of it.
    EXPECT_EQ(ship.hover.accumulated_rising_support, 1.0f);
    EXPECT_EQ(bits(ship.hover.support_rise_memory_remaining), bits(0.14f - DT));
    ASSERT_TRUE(s.hover_target_y.has_value());
    EXPECT_EQ(*s.hover_target_y, 7.0f);
}

TEST(HoverSuspension, SlowRiseIsNotALaunch) {
    Ship ship = settled();
    // The rise is twice the one that launches at speed 60, so here it is the speed that holds the
    // launch back. The rise is still added to the accumulated support.
    ship.step(3.0f, false, 41.9f);
    EXPECT_FALSE(ship.hover.surface_airborne);
    EXPECT_EQ(ship.hover.accumulated_rising_support, 3.0f);
}

TEST(HoverSuspension, GlidableStepRows) {
    struct Row {
        float old_top;
        float new_top;
        bool glidable;
    };
    // A glidable rise lies from 0.5 to 12, both ends included. The difference counts and not the
    // height itself, as -3 to 2 shows; a drop or a NaN is not glidable.
    for (const Row& row :
         {Row{0.0f, 12.0f, true}, Row{0.0f, 12.0001f, false}, Row{0.0f, 0.5f, true},
          Row{0.0f, 0.4999f, false}, Row{10.0f, 4.0f, false}, Row{-3.0f, 2.0f, true},
          Row{0.0f, kNan, false}}) {
        EXPECT_EQ(impact::is_glidable_support_step(row.old_top, row.new_top), row.glidable)
            << row.old_top << " -> " << row.new_top;
    }
    Ship ship = settled();
    ship.step(12.0f, false, 0.0f);
    EXPECT_EQ(ship.hover.glidable_support_step_count, 1u);
    // Measured from the retained top of 12, this rise is 12.0001, just over the limit, so the
    // count stays at 1.
    ship.step(24.0001f, false, 0.0f);
    EXPECT_EQ(ship.hover.glidable_support_step_count, 1u);
}

// Steps a launched ship over `top` until it lands; returns the airborne time at landing.
float landing_time(Ship ship, float top) {
    for (int i = 0; i < 100 && ship.hover.surface_airborne; ++i) {
        // Landing resets the elapsed time to 0, so the time before the step is kept to work out
        // when the landing happened.
        const float before = ship.hover.surface_airborne_elapsed;
        const HoverSuspensionStep s = ship.step(top, false, 60.0f);
        if (!ship.hover.surface_airborne) {
            EXPECT_TRUE(s.hover_target_y.has_value());
            EXPECT_EQ(ship.hover.surface_airborne_elapsed, 0.0f);
            return before + DT;
        }
        EXPECT_FALSE(s.hover_target_y.has_value());
    }
    return -1.0f;
}

TEST(HoverSuspension, LandingWindow) {
    Ship launched = settled();
    launched.step(1.5f, false, 60.0f);
    ASSERT_TRUE(launched.hover.surface_airborne);

    // Over the same support it comes down and lands once falling near the target, not before
    // 0.12 s.
    const float normal = landing_time(launched, 1.5f);
    EXPECT_GE(normal, 0.12f);
    EXPECT_LT(normal, 0.72f);

    // Over a support far below it never comes near the target and lands at 0.72 s regardless.
    const float forced = landing_time(launched, -200.0f);
    // The two checks allow only the first step at or after 0.72 s: 0.72 * 60 = 43.2, so step 44.
    EXPECT_GE(forced, 0.72f);
    EXPECT_LT(forced - DT, 0.72f);
}

TEST(HoverSuspension, AirborneWithoutSupportStaysAirborneAndFreeFallKeepsTheRetainedTop) {
    Ship launched = settled();
    launched.step(1.5f, false, 60.0f);
    // 120 steps are 2 s, well past the 0.72 s at which a landing is forced over a support. With
    // nothing below there is no landing, however long the flight.
    for (int i = 0; i < 120; ++i) {
        const HoverSuspensionStep s = launched.step(std::nullopt, false, 60.0f);
        EXPECT_FALSE(s.hover_target_y.has_value());
        EXPECT_FALSE(s.support_top.has_value());
    }
    EXPECT_TRUE(launched.hover.surface_airborne);
    EXPECT_EQ(*launched.hover.retained_support_top, 1.5f);

    Ship falling = settled();
    const float y0 = falling.y;
    const float v0 = falling.v;
    // A ship that was never launched falls with 14 per second squared, half the 28 of the airborne
    // phase. The height moves with the velocity after this step's gravity, so the order of the two
    // updates matters to the last bit.
    falling.step(std::nullopt);
    EXPECT_EQ(bits(falling.v), bits(v0 + -14.0f * DT));
    EXPECT_EQ(bits(falling.y), bits(DT * falling.v + y0));
    EXPECT_EQ(*falling.hover.retained_support_top, 0.0f);
    for (int i = 0; i < 200; ++i)
        falling.step(std::nullopt);
    // From rest, 24 / 14 = 1.7 s of fall reach the limit, about 103 steps, so after 200 the
    // velocity is held at exactly -24.
    EXPECT_EQ(falling.v, -24.0f);
}

TEST(HoverSuspension, AirborneShipIsHeldAtItsFloorOnlyOverASupport) {
    // A launched ship over 1.5 (floor 4.75, target 7.5), handed a height or a support that puts
    // it below its floor in the air: a sunk height, a support risen under the flight.
    struct Row {
        const char* name;
        float y, v;
        std::optional<float> top;
        int airborne_steps;  // steps flown after the launch before this one
        float expected_y;    // NaN: the free airborne motion dt * u1 + y
        bool floored_velocity;
    };
    const float free = kNan;
    const Row rows[] = {
        {"sunk below the floor, falling", 3.0f, -5.0f, 1.5f, 0, 4.75f, true},
        {"sunk below the floor, rising", 3.0f, 9.0f, 1.5f, 0, 4.75f, true},
        {"support risen under the flight", 6.5f, 4.0f, 6.0f, 0, 9.25f, true},
        {"above the floor: free", 5.0f, -5.0f, 1.5f, 0, free, false},
        {"no support: no floor", 1.0f, -5.0f, std::nullopt, 0, free, false},
    };
    // The floor is the support top plus 3.25, so a top of 6 gives 9.25. The fourth row stays free
    // because its step ends at about 4.91, still above 4.75.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Ship ship = settled();
        ship.step(1.5f, false, 60.0f);
        ASSERT_TRUE(ship.hover.surface_airborne);
        ship.y = row.y;
        ship.v = row.v;
        // The airborne velocity after one step: gravity first, then the limits of -24 and 15.
        const float u1 = std::min(15.0f, std::max(-24.0f, row.v + -28.0f * DT));
        const HoverSuspensionStep s = ship.step(row.top, false, 60.0f);
        EXPECT_TRUE(ship.hover.surface_airborne);  // too early to land
        EXPECT_FALSE(s.hover_target_y.has_value());
        const float y = std::isnan(row.expected_y) ? DT * u1 + row.y : row.expected_y;
        EXPECT_EQ(bits(ship.y), bits(y));
        // The floor removes only a downward velocity. The ship rising at 9 keeps its 8.53 after
        // gravity although its height is set to the floor.
        EXPECT_EQ(bits(ship.v), bits(row.floored_velocity ? std::max(u1, 0.0f) : u1));
    }

    // Held at the floor once it may land, a falling ship lands there: the spring from the floor.
    Ship late = settled();
    late.step(1.5f, false, 60.0f);
    for (int i = 0; i < 8; ++i)
        late.step(1.5f, false, 60.0f);
    // At about 0.15 s landing is already allowed by time, but the ship is still rising from its
    // launch. Height and velocity are then overwritten to make it fall below the floor.
    ASSERT_TRUE(late.hover.surface_airborne);
    ASSERT_GE(late.hover.surface_airborne_elapsed + DT, 0.12f);
    late.y = 3.0f;
    late.v = -5.0f;
    const HoverSuspensionStep landed = late.step(1.5f, false, 60.0f);
    EXPECT_FALSE(late.hover.surface_airborne);
    ASSERT_TRUE(landed.hover_target_y.has_value());
    EXPECT_EQ(*landed.hover_target_y, 7.5f);
    const float v1 = 110.0f * DT + 0.0f;  // (7.5 - 4.75) * omega^2 is beyond the limit 110
    EXPECT_EQ(bits(late.v), bits(v1));
    // The floor acts first, giving 4.75 and velocity 0, and the spring then pushes up from there
    // in the same step: 110 / 60 = 1.83, which lifts the ship to about 4.78.
    EXPECT_EQ(bits(late.y), bits(DT * v1 + 4.75f));
}

TEST(HoverSuspension, ValidationNamesAndNothingChanges) {
    using E = SimulationInputError;
    struct Row {
        float y, v;
        std::optional<float> top;
        float speed, dt;
        E error;
    };
    // Finite checks come before range checks: the last row has both an infinite support and a
    // negative speed, and the support is named. A speed that is not finite is reported under the
    // motion.
    const Row rows[] = {
        {kNan, 0, 0.0f, 0, DT, E::non_finite("hover motion")},
        {0, kInf, 0.0f, 0, DT, E::non_finite("hover motion")},
        {0, 0, 0.0f, kInf, DT, E::non_finite("hover motion")},
        {0, 0, kNan, 0, DT, E::non_finite("support_top")},
        {0, 0, 0.0f, 0, kNan, E::non_finite("delta_time")},
        {0, 0, 0.0f, -1.0f, DT, E::out_of_range("hover step")},
        {0, 0, 0.0f, 0, -DT, E::out_of_range("hover step")},
        {0, 0, kInf, -1.0f, DT, E::non_finite("support_top")},
    };
    Ship ship = settled();
    // Manual lift is requested in each row, so a step that began before checking its input would
    // show up as a changed offset.
    ship.hover.manual_lift_offset = 2.0f;
    const HoverSuspensionState before = ship.hover;
    for (const Row& row : rows) {
        const auto result = ship.hover.step(row.y, row.v, row.top, true, row.speed, row.dt);
        ASSERT_FALSE(result.has_value()) << row.error.message();
        EXPECT_EQ(result.error(), row.error) << result.error().message();
        EXPECT_EQ(ship.hover, before);
    }
}

// The arguments come as clearance, then weight, the reverse of their order in the input struct.
SurfaceAttitudeInput level_input(float clearance, float weight) {
    return SurfaceAttitudeInput{{0.0f, 1.0f, 0.0f}, weight, clearance};
}

TEST(SurfaceAttitude, InfluenceHysteresis) {
    struct Row {
        bool was_on;
        std::optional<float> clearance;
        float weight;
        bool on;
    };
    // Switching on needs more than staying on. A clearance of 2.2 or 24, or a weight of 0.1, keeps
    // an active influence but does not start one. A missing clearance ends it even at full weight.
    const Row rows[] = {
        {false, 2.2f, 1.0f, false}, {true, 2.2f, 1.0f, true},    {false, 2.5f, 0.2f, true},
        {false, 3.0f, 0.1f, false}, {true, 3.0f, 0.1f, true},    {true, 3.0f, 0.05f, false},
        {false, 20.0f, 1.0f, true}, {false, 20.5f, 1.0f, false}, {true, 24.0f, 1.0f, true},
        {true, 24.5f, 1.0f, false}, {true, 1.99f, 1.0f, false},  {true, std::nullopt, 1.0f, false},
        {false, 10.0f, 7.0f, true},  // the weight is clamped to 1
    };
    for (const Row& row : rows) {
        SurfaceAttitudeState state{};
        state.influence_active = row.was_on;
        SurfaceAttitudeInput input = level_input(0.0f, row.weight);
        input.clearance = row.clearance;
        ASSERT_TRUE(state.step(input, DT).has_value());
        EXPECT_EQ(state.influence_active, row.on)
            << row.was_on << " " << row.clearance.value_or(-1) << " " << row.weight;
    }
}

TEST(SurfaceAttitude, UnusableNormalGivesLevelTargets) {
    SurfaceAttitudeState tilted{};
    tilted.pitch_radians = 0.2f;
    tilted.roll_radians = -0.1f;
    tilted.influence_active = true;

    // The reference result: without influence the targets are level, so this step shows how the
    // tilted ship returns to level.
    SurfaceAttitudeState off = tilted;
    off.influence_active = false;
    ASSERT_TRUE(off.step(SurfaceAttitudeInput{{0, 1, 0}, 0.0f, std::nullopt}, DT).has_value());
    ASSERT_FALSE(off.influence_active);

    // Normals that point sideways or down, have no length or contain NaN are not refused. The
    // influence stays on, as clearance and weight alone decide it, but the tilt is driven exactly
    // as without it.
    for (const Float3 normal : {Float3{0.3f, 0.0f, 0.5f}, Float3{0.3f, -0.2f, 0.5f},
                                Float3{0.0f, 0.0f, 0.0f}, Float3{kNan, 1.0f, 0.0f}}) {
        SurfaceAttitudeState state = tilted;
        ASSERT_TRUE(state.step(SurfaceAttitudeInput{normal, 1.0f, 5.0f}, DT).has_value());
        EXPECT_TRUE(state.influence_active);
        EXPECT_EQ(bits(state.pitch_radians), bits(off.pitch_radians));
        EXPECT_EQ(bits(state.roll_radians), bits(off.roll_radians));
        EXPECT_EQ(bits(state.pitch_velocity_radians_per_second),
                  bits(off.pitch_velocity_radians_per_second));
    }
}

TEST(SurfaceAttitude, SteepTargetsClampAtSixteenDegrees) {
    auto run = [](float degrees, int steps) {
        // The factor turns degrees into radians. The normal leans only along Z, so its tilt is all
        // pitch and the roll stays at 0.
        const float r = degrees * 0.017453292f;
        SurfaceAttitudeState state{};
        state.influence_active = true;
        float highest = 0.0f;
        for (int i = 0; i < steps; ++i) {
            EXPECT_TRUE(
                state.step(SurfaceAttitudeInput{{0.0f, std::cos(r), std::sin(r)}, 1.0f, 5.0f}, DT)
                    .has_value());
            // The highest pitch on the way is kept because an overshoot past the limit would not
            // show in the settled value.
            highest = std::fmax(highest, state.pitch_radians);
        }
        EXPECT_LE(highest, from_bits(0x3E8EFA35u));
        return state;
    };
    const SurfaceAttitudeState twenty = run(20.0f, 600);
    const SurfaceAttitudeState forty = run(40.0f, 600);
    // Both targets are cut to the same 16 degrees, so both motions are the same to the bit,
    // and the pitch settles on the limit.
    EXPECT_EQ(bits(twenty.pitch_radians), bits(forty.pitch_radians));
    EXPECT_NEAR(twenty.pitch_radians, from_bits(0x3E8EFA35u), 2e-6f);
    EXPECT_EQ(twenty.roll_radians, 0.0f);
    // A gentler 10 degree slope settles below the limit.
    const SurfaceAttitudeState ten = run(10.0f, 600);
    EXPECT_NEAR(ten.pitch_radians, 10.0f * 0.017453292f, 1e-4f);
}

TEST(SurfaceAttitude, AngleStopsAtTheLimitAndItsRateIsCut) {
    SurfaceAttitudeState state{};
    // At 1.2 rad/s one step covers 0.02 rad, which would take the pitch from 0.27 to about 0.29,
    // past the limit of about 0.279. Roll does the same with the opposite sign.
    state.pitch_radians = 0.27f;
    state.pitch_velocity_radians_per_second = 1.2f;
    state.roll_radians = -0.27f;
    state.roll_velocity_radians_per_second = -1.2f;
    ASSERT_TRUE(state.step(SurfaceAttitudeInput{{0, 1, 0}, 0.0f, std::nullopt}, DT).has_value());
    EXPECT_EQ(bits(state.pitch_radians), 0x3E8EFA35u);
    // A rate that still pointed outwards would press against the limit in the next step, so only
    // zero or a rate back towards level may remain.
    EXPECT_LE(state.pitch_velocity_radians_per_second, 0.0f);
    EXPECT_EQ(bits(state.roll_radians), 0xBE8EFA35u);
    EXPECT_GE(state.roll_velocity_radians_per_second, 0.0f);
}

TEST(SurfaceAttitude, RollFollowsTheLateralSlopeAgainstItsSign) {
    SurfaceAttitudeState state{};
    state.influence_active = true;
    for (int i = 0; i < 600; ++i)
        ASSERT_TRUE(
            state.step(SurfaceAttitudeInput{{0.1f, 1.0f, 0.0f}, 0.5f, 5.0f}, DT).has_value());
    // The normal is normalized before its angle is taken, hence the square root of 1.01. The
    // weight of 0.5 then halves the target, leaving a roll of about -0.05 rad.
    EXPECT_NEAR(state.roll_radians, -std::asin(0.1f / std::sqrt(1.01f)) * 0.5f, 1e-4f);
}

TEST(SurfaceAttitude, ZeroStepOnlyUpdatesTheInfluence) {
    SurfaceAttitudeState state{};
    state.pitch_radians = 0.1f;
    state.pitch_velocity_radians_per_second = 0.5f;
    // A step of zero length is accepted, unlike a negative one. The influence follows the new
    // clearance at once, while angles and rates stay put.
    ASSERT_TRUE(state.step(level_input(5.0f, 1.0f), 0.0f).has_value());
    EXPECT_TRUE(state.influence_active);
    EXPECT_EQ(state.pitch_radians, 0.1f);
    EXPECT_EQ(state.pitch_velocity_radians_per_second, 0.5f);

    // A long step is cut to 1/30 s: the same result as a step of exactly 1/30 s.
    SurfaceAttitudeState long_step = state;
    SurfaceAttitudeState thirtieth = state;
    ASSERT_TRUE(long_step.step(level_input(5.0f, 1.0f), 0.5f).has_value());
    ASSERT_TRUE(thirtieth.step(level_input(5.0f, 1.0f), 1.0f / 30.0f).has_value());
    EXPECT_EQ(long_step, thirtieth);
}

TEST(SurfaceAttitude, ValidationNamesAndNothingChanges) {
    using E = SimulationInputError;
    struct Row {
        SurfaceAttitudeInput input;
        float dt;
        E error;
    };
    // The weight is looked at first: the last row also has a bad clearance and a negative step,
    // yet the weight is named.
    const Row rows[] = {
        {level_input(5.0f, kNan), DT, E::non_finite("volume_weight")},
        {level_input(5.0f, 1.0f), kInf, E::non_finite("delta_seconds")},
        {level_input(5.0f, 1.0f), -DT, E::out_of_range("delta_seconds")},
        {level_input(kInf, 1.0f), DT, E::non_finite("clearance")},
        {level_input(kNan, kInf), -1.0f, E::non_finite("volume_weight")},
    };
    SurfaceAttitudeState state{};
    state.pitch_radians = 0.1f;
    const SurfaceAttitudeState before = state;
    for (const Row& row : rows) {
        const auto result = state.step(row.input, row.dt);
        ASSERT_FALSE(result.has_value()) << row.error.message();
        EXPECT_EQ(result.error(), row.error) << result.error().message();
        EXPECT_EQ(state, before);
    }
}

}  // namespace
}  // namespace hover_attitude_test
}  // namespace drav_simulation
