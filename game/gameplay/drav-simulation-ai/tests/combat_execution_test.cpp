/*
 * Exercises the aiming and turning rules a ship uses to fight: leading a target, pitching a
 * cannon, measuring a heading error and choosing a yaw command. Most cases feed fixed numbers
 * straight into a stateless policy and check the returned value, reason or error, with inputs
 * placed on both sides of a threshold. One case closes the loop instead: it steps a ship flight
 * state under the chosen yaw and feeds the new heading back into the next decision. The remaining
 * cases cover the validated value types and the text of each error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "drav_simulation/ship_flight.h"
#include "drav_simulation_ai/combat_execution.h"

namespace drav_simulation_ai {
namespace combat_execution_test {

namespace {

// Radians in one degree. The pitch and heading cases are written in degrees and multiplied by this
// before they reach trigonometry or the pitch calls.
constexpr float kDegree = 0.017453292F;

// Sets just the target position, so the target velocity, projectile speed and lead horizon keep
// their defaults. Several expected times below depend on that default speed being 400 units per
// second.
InterceptRequest straight_ahead(float distance) {
    InterceptRequest r;
    r.target_position = {0.0F, 0.0F, distance};
    return r;
}

TEST(InterceptPolicy, StationaryTargetWithinTheHorizonIsLed) {
    const auto hit = InterceptPolicy::solve(straight_ahead(400.0F));
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->kind, InterceptKind::Intercept);
    // 400 units at the default speed of 400 take exactly one second, which still counts as within
    // the horizon. The 600 unit shot below would need 1.5 seconds and falls back to aiming at the
    // target itself.
    EXPECT_EQ(hit->time, 1.0F);
    EXPECT_EQ(hit->aim_point, (Vector3{0.0F, 0.0F, 400.0F}));

    const auto far = InterceptPolicy::solve(straight_ahead(600.0F));
    ASSERT_TRUE(far.has_value());
    EXPECT_EQ(far->kind, InterceptKind::Direct);
    EXPECT_EQ(far->reason, DirectReason::BeyondHorizon);
    EXPECT_EQ(far->aim_point, (Vector3{0.0F, 0.0F, 600.0F}));
}

// When target and bolt are equally fast, the squared term of the intercept equation is zero and
// dividing by it would fail. What remains is b * t + c = 0, with b twice the dot product of offset
// and velocity, and c the squared distance.
TEST(InterceptPolicy, EqualSpeedsUseTheLinearSolution) {
    InterceptRequest closing = straight_ahead(400.0F);
    closing.target_velocity = {0.0F, 0.0F, -400.0F};
    const auto hit = InterceptPolicy::solve(closing);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->kind, InterceptKind::Intercept);
    EXPECT_EQ(hit->time, 0.5F);  // -c / b = -160000 / -320000
    EXPECT_EQ(hit->aim_point, (Vector3{0.0F, 0.0F, 200.0F}));

    InterceptRequest fleeing = straight_ahead(400.0F);
    fleeing.target_velocity = {0.0F, 0.0F, 400.0F};
    // Here b is +320000, so t = -160000 / 320000 = -0.5. A negative time lies in the past and is
    // no intercept.
    EXPECT_EQ(InterceptPolicy::solve(fleeing)->reason, DirectReason::NoSolution);

    InterceptRequest crossing = straight_ahead(400.0F);
    // The velocity is at right angles to the offset, so b is zero as well and no time solves the
    // equation.
    crossing.target_velocity = {400.0F, 0.0F, 0.0F};
    const auto direct = InterceptPolicy::solve(crossing);
    EXPECT_EQ(direct->kind, InterceptKind::Direct);
    EXPECT_EQ(direct->reason, DirectReason::NoSolution);
}

TEST(InterceptPolicy, DegenerateInputs) {
    const auto coincident = InterceptPolicy::solve(straight_ahead(0.05F));
    // A target almost on top of the shooter is an error, not a direct shot, because such a short
    // offset gives no usable direction. The inputs that follow have a direction, so they still
    // return a result whose reason says why there is no lead.
    ASSERT_FALSE(coincident.has_value());
    EXPECT_EQ(to_string(coincident.error()), "coincident target has no stable aim direction");
    // Squaring 1e30 exceeds the largest float, so the solver has to notice the overflow rather
    // than compute with infinity.
    const auto huge = InterceptPolicy::solve(straight_ahead(1e30F));
    EXPECT_EQ(huge->reason, DirectReason::Overflow);
    // Faster than the bolt and running away: no positive root.
    InterceptRequest outrun = straight_ahead(100.0F);
    outrun.target_velocity = {0.0F, 0.0F, 500.0F};
    EXPECT_EQ(InterceptPolicy::solve(outrun)->reason, DirectReason::NoSolution);
}

// The first argument to track is the current pitch, the second the wanted one. The wanted pitch is
// clamped to the envelope, and a miss of up to about one degree beyond the limit still counts as
// reachable.
TEST(CannonPitchPolicy, TracksWithinAOneDegreeTolerance) {
    const CannonEnvelope e = *CannonEnvelope::create(-0.2F, 0.0F, 0.5F);
    const CannonCommand just_beyond = CannonPitchPolicy::track(0.5F, 0.5F + 0.5F * kDegree, e);
    // The setting is a fraction of the travel on its own side of rest, so the upper limit of 0.5
    // gives 1.0.
    EXPECT_EQ(just_beyond.pitch_setting, 1.0F);
    EXPECT_EQ(just_beyond.target_pitch, 0.5F);
    EXPECT_EQ(just_beyond.status, CannonTrackStatus::Aligned);
    // Same wanted pitch, but the cannon is still at rest: the aim can be reached, yet the barrel
    // has not arrived.
    EXPECT_EQ(CannonPitchPolicy::track(0.0F, 0.5F + 0.5F * kDegree, e).status,
              CannonTrackStatus::Tracking);
    const CannonCommand unreachable = CannonPitchPolicy::track(0.5F, 0.5F + 1.5F * kDegree, e);
    EXPECT_EQ(unreachable.status, CannonTrackStatus::Unreachable);
    // Even an unreachable aim drives the cannon to its nearest limit.
    EXPECT_EQ(unreachable.pitch_setting, 1.0F);
    const CannonCommand below = CannonPitchPolicy::track(0.0F, -0.1F, e);
    // Downward travel is 0.2 here, so -0.1 is half of it. Dividing by the upward travel of 0.5
    // would give -0.2 instead.
    EXPECT_EQ(below.pitch_setting, -0.5F);
    EXPECT_EQ(below.status, CannonTrackStatus::Tracking);
    EXPECT_EQ(CannonPitchPolicy::track(0.0F, -0.3F, e).status, CannonTrackStatus::Unreachable);

    // A flat envelope has no setting range.
    const CannonEnvelope flat = *CannonEnvelope::create(0.0F, 0.0F, 0.0F);
    // 0.01 radians is about 0.57 degrees, inside the tolerance. The setting must come out as zero,
    // since there is no travel to divide by.
    EXPECT_EQ(CannonPitchPolicy::track(0.0F, 0.01F, flat),
              (CannonCommand{0.0F, 0.0F, CannonTrackStatus::Aligned}));
    // Without an envelope only a level aim is aligned.
    EXPECT_EQ(CannonPitchPolicy::track(0.3F, 0.9F * kDegree, std::nullopt),
              (CannonCommand{0.0F, 0.0F, CannonTrackStatus::Aligned}));
    EXPECT_EQ(CannonPitchPolicy::track(0.0F, 1.1F * kDegree, std::nullopt).status,
              CannonTrackStatus::Unreachable);
}

TEST(CannonPitchPolicy, WorldAimAndStructureReach) {
    // The axes are passed with lengths 2 and 3 to show that the frame normalises them.
    const AimFrame frame =
        *AimFrame::create({1.0F, 2.0F, 3.0F}, {0.0F, 0.0F, 2.0F}, {0.0F, 3.0F, 0.0F});
    EXPECT_EQ(frame.forward(), (Vector3{0.0F, 0.0F, 1.0F}));
    // The offset from the frame origin is (0, 10, 10), an elevation of 45 degrees, and the last
    // argument is added on top.
    EXPECT_FLOAT_EQ(CannonPitchPolicy::target_for_world_aim(frame, {1.0F, 12.0F, 13.0F}, 0.1F),
                    0.1F + std::numbers::pi_v<float> / 4.0F);
    // An aim point at the frame origin has no elevation, so the added pitch is returned alone.
    EXPECT_EQ(CannonPitchPolicy::target_for_world_aim(frame, {1.0F, 2.0F, 3.0F}, 0.1F), 0.1F);

    const CannonEnvelope e = *CannonEnvelope::create(-0.2F, 0.0F, 0.5F);
    const Vector3 up{0.0F, 1.0F, 0.0F};
    // Elevation is judged against the support normal, whatever the horizontal direction: atan(50 /
    // 100) is about 0.464 and fits under the limit of 0.5. Rising to 60 gives about 0.540, which
    // is out of reach even with a degree of tolerance.
    EXPECT_TRUE(CannonPitchPolicy::structure_reachable({}, {100.0F, 50.0F, 0.0F}, up, e));
    EXPECT_TRUE(CannonPitchPolicy::structure_reachable({}, {0.0F, 51.0F, 100.0F}, up, e));
    EXPECT_FALSE(CannonPitchPolicy::structure_reachable({}, {100.0F, 60.0F, 0.0F}, up, e));
    EXPECT_FALSE(CannonPitchPolicy::structure_reachable({}, {0.0F, 50.0F, 0.0F}, up, e));
    // Level with the cannon but too close to give a usable direction, so it is refused although
    // its elevation would be zero.
    EXPECT_FALSE(CannonPitchPolicy::structure_reachable({}, {0.001F, 0.0F, 0.0F}, up, e));
}

// The quaternion is stored with its scalar part first, and the identity faces +z. Alignment is the
// cosine of the heading error and lateral its sine, positive towards +x. Displacements shorter
// than 0.1 have no solution.
TEST(PlanarSteering, AlignmentAndLateralFromTheHeading) {
    const std::array<float, 4> facing_z{1.0F, 0.0F, 0.0F, 0.0F};
    EXPECT_EQ(PlanarSteering::solve(facing_z, 0.0F, 10.0F), (SteeringSolution{1.0F, 0.0F}));
    EXPECT_EQ(PlanarSteering::solve(facing_z, 10.0F, 0.0F), (SteeringSolution{0.0F, 1.0F}));
    EXPECT_EQ(PlanarSteering::solve(facing_z, 0.0F, -10.0F), (SteeringSolution{-1.0F, 0.0F}));
    EXPECT_FALSE(PlanarSteering::solve(facing_z, 0.09F, 0.0F).has_value());
    EXPECT_TRUE(PlanarSteering::solve(facing_z, 0.1F, 0.0F).has_value());
    // A quarter turn about the y axis swings the nose from +z to +x, so a target on +x is now dead
    // ahead.
    const float h = std::sqrt(0.5F);
    const auto facing_x = PlanarSteering::solve({h, 0.0F, h, 0.0F}, 10.0F, 0.0F);
    ASSERT_TRUE(facing_x.has_value());
    EXPECT_NEAR(facing_x->alignment, 1.0F, 1e-6F);
    EXPECT_NEAR(facing_x->lateral, 0.0F, 1e-6F);
    // Nose straight up: no horizontal heading.
    EXPECT_FALSE(PlanarSteering::solve({h, h, 0.0F, 0.0F}, 10.0F, 0.0F).has_value());
}

// At an alignment of 0.96 the pilot turns on one tick in four: with phase 2 that is ticks 2, 6 and
// 10. At 0.9 the error is large enough to turn on every tick. A positive lateral asks for
// TurnNegative.
TEST(WeaponYawPolicy, PrecisionTurnsOnlyOnThePilotsPhase) {
    for (std::uint64_t tick = 0; tick < 12; ++tick) {
        const auto yaw = WeaponYawPolicy::command(true, 0.96F, 0.2F, 0.0F, false, tick, 2);
        const bool turn = tick == 2 || tick == 6 || tick == 10;
        EXPECT_EQ(yaw, turn ? YawCommand::TurnNegative : YawCommand::Steady) << tick;
        EXPECT_EQ(WeaponYawPolicy::command(true, 0.9F, -0.2F, 0.0F, false, tick, 2),
                  YawCommand::TurnPositive);
    }
}

// No value and Steady are different answers: the first gives no yaw command at all, the second
// commands a neutral yaw. Tick 1 with phase 0 is off the precision beat, so the turns expected
// here do not depend on the phase.
TEST(WeaponYawPolicy, HoldsBrakesAndSpins) {
    EXPECT_FALSE(WeaponYawPolicy::command(false, 0.0F, 1.0F, 0.0F, false, 0, 0).has_value());
    EXPECT_EQ(WeaponYawPolicy::command(true, 0.999F, 0.01F, 12.0F, false, 1, 0),
              YawCommand::Steady);
    EXPECT_FALSE(WeaponYawPolicy::command(true, 0.999F, 0.01F, -12.0F, true, 1, 0).has_value());
    // Turning fast towards the target already: brake with the opposite turn, on every tick.
    EXPECT_EQ(WeaponYawPolicy::command(true, 0.99F, 0.1F, 100.0F, false, 1, 0),
              YawCommand::TurnPositive);
    EXPECT_EQ(WeaponYawPolicy::command(true, 0.99F, -0.1F, -100.0F, false, 1, 0),
              YawCommand::TurnNegative);
    // Too slow to brake: keep turning.
    EXPECT_EQ(WeaponYawPolicy::command(true, 0.5F, 0.8F, 50.0F, false, 1, 0),
              YawCommand::TurnNegative);
    // The nose is on target but still swinging, so the command opposes the swing. TurnNegative
    // builds positive yaw velocity, which is why a positive velocity is braked with TurnPositive.
    EXPECT_EQ(WeaponYawPolicy::command(true, 0.999F, 0.0F, 20.0F, false, 1, 0),
              YawCommand::TurnPositive);
    EXPECT_EQ(WeaponYawPolicy::command(true, 0.999F, 0.0F, -20.0F, false, 1, 0),
              YawCommand::TurnNegative);
    EXPECT_EQ(WeaponYawPolicy::command(true, 0.5F, std::nanf(""), 3.0F, false, 1, 0),
              YawCommand::Steady);
}

// The miss is the lateral part times the distance, in either direction, and the aim point must lie
// ahead. At 14 units a lateral of 0.141 misses by 1.974 and passes, while 0.0078125 at 257 units
// misses by about 2.008 and fails. Non-finite input counts as off target.
TEST(StructureAimPolicy, OnTargetWhenTheBoltPassesWithinTwoUnitsOfTheAimPoint) {
    struct Row {
        float alignment;
        float lateral;
        float distance;
        bool on_target;
    };
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    // 2^-7 × 256 is exactly the tolerance of 2 units.
    const Row rows[] = {
        {1.0F, 0.0F, 240.0F, true},
        {0.99997F, 0.0078125F, 256.0F, true},
        {0.99997F, -0.0078125F, 256.0F, true},
        {0.99997F, 0.0078125F, 257.0F, false},
        {0.99997F, -0.0078125F, 257.0F, false},
        {0.99F, 0.141F, 14.0F, true},
        {-1.0F, 0.0F, 240.0F, false},
        {0.0F, 0.0F, 1.0F, false},
        {1.0F, nan, 240.0F, false},
        {1.0F, 0.001F, inf, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(StructureAimPolicy::on_target(row.alignment, row.lateral, row.distance),
                  row.on_target)
            << row.alignment << ' ' << row.lateral << ' ' << row.distance;
    }
}

// A ship on its firing lane 240 units from a structure, flown by the flight kernel itself: the
// weapon yaw leaves a ship at rest a few degrees off alone, the structure aim settles it onto
// the aim point within a second and a half and keeps it there.
TEST(StructureAimPolicy, SettlesTheFlightKernelsHeadingOntoTheAimPoint) {
    constexpr float kDistance = 240.0F;
    // Tick 2 with phase 2 is a turning tick, so Steady here comes from the small error and not
    // from the phase.
    EXPECT_EQ(WeaponYawPolicy::command(true, std::cos(4.0F * kDegree), std::sin(4.0F * kDegree),
                                       0.0F, false, 2, 2),
              YawCommand::Steady);
    struct Row {
        float error_degrees;  // aim bearing minus heading
        float yaw_velocity;   // degrees per second
    };
    // The rows start on either side of the aim point, at rest, already swinging towards it, or
    // swinging away from it. At 240 units the 2 unit tolerance is about 0.48 degrees, so the 0.3
    // degree row starts on target.
    const Row rows[] = {{4.0F, 0.0F}, {-3.0F, 0.0F}, {5.0F, 10.0F}, {2.0F, -11.0F}, {0.3F, 0.0F}};
    for (const Row& row : rows) {
        drav_simulation::ShipFlightState flight;
        flight.yaw_velocity_degrees_per_second = row.yaw_velocity;
        const float bearing = row.error_degrees;
        std::optional<int> settled;
        for (int tick = 0; tick < 240; ++tick) {
            // The error is taken before the step, so tick 0 judges the starting heading and each
            // command answers the heading it was computed from.
            const float error = (bearing - flight.yaw_degrees) * kDegree;
            const bool on =
                StructureAimPolicy::on_target(std::cos(error), std::sin(error), kDistance);
            // Keeps the first tick on target. From then on every later tick must stay on target,
            // so a swing through the aim point and out again fails.
            if (on && !settled) settled = tick;
            if (settled) {
                EXPECT_TRUE(on) << row.error_degrees << " left the aim point at tick " << tick;
            }
            const YawCommand yaw =
                StructureAimPolicy::settle(std::sin(error), flight.yaw_velocity_degrees_per_second);
            drav_simulation::ShipFlightInput input;
            input.yaw = yaw == YawCommand::TurnNegative   ? drav_gameplay::ControlAxis::Negative
                        : yaw == YawCommand::TurnPositive ? drav_gameplay::ControlAxis::Positive
                                                          : drav_gameplay::ControlAxis::Neutral;
            ASSERT_TRUE(flight.step(input, 100000));
        }
        // Asserted before the dereference below, because a ship that did not settle leaves this
        // empty.
        ASSERT_TRUE(settled) << row.error_degrees;
        EXPECT_LE(*settled, 90) << row.error_degrees;
    }
}

TEST(StructureAimPolicy, SettleTurnsTowardsBrakesAndLeavesAlone) {
    // At rest 4 degrees off either way: turn towards.
    EXPECT_EQ(StructureAimPolicy::settle(0.07F, 0.0F), YawCommand::TurnNegative);
    EXPECT_EQ(StructureAimPolicy::settle(-0.07F, 0.0F), YawCommand::TurnPositive);
    // Coasting onto the aim point already: steady.
    EXPECT_EQ(StructureAimPolicy::settle(0.0F, 0.0F), YawCommand::Steady);
    // The present swing is expected to carry the nose over the 4 degrees by itself, so turning
    // further would overshoot.
    EXPECT_EQ(StructureAimPolicy::settle(std::sin(4.0F * kDegree), 9.7F), YawCommand::Steady);
    // Coasting far past it: brake.
    EXPECT_EQ(StructureAimPolicy::settle(0.0F, 10.0F), YawCommand::TurnPositive);
    EXPECT_EQ(StructureAimPolicy::settle(0.0F, -10.0F), YawCommand::TurnNegative);
    EXPECT_EQ(StructureAimPolicy::settle(std::nanf(""), 0.0F), YawCommand::Steady);
    EXPECT_EQ(StructureAimPolicy::settle(0.1F, std::numeric_limits<float>::infinity()),
              YawCommand::Steady);
}

// The factories refuse input that cannot be normalised or ordered, and scale the rest: a
// quaternion of length 2 and a normal of length 4 both come back with length 1.
TEST(CombatExecutionError, ValidatedValuesAndEveryText) {
    EXPECT_EQ(Orientation::create(0.0F, 0.0F, 0.0F, 0.0F).error(),
              CombatExecutionError::Orientation);
    EXPECT_EQ(Orientation::create(std::nanf(""), 0.0F, 0.0F, 1.0F).error(),
              CombatExecutionError::Orientation);
    EXPECT_EQ(Orientation::create(2.0F, 0.0F, 0.0F, 0.0F)->quaternion(),
              (std::array<float, 4>{1.0F, 0.0F, 0.0F, 0.0F}));
    EXPECT_EQ(AimFrame::create({}, {0.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}).error(),
              CombatExecutionError::AimFrameAxes);
    EXPECT_EQ(
        AimFrame::create({INFINITY, 0.0F, 0.0F}, {0.0F, 0.0F, 1.0F}, {0.0F, 1.0F, 0.0F}).error(),
        CombatExecutionError::AimFrameAxes);
    EXPECT_EQ(SurfaceNormal::create({0.0F, 0.0005F, 0.0F}).error(),
              CombatExecutionError::SurfaceNormal);
    EXPECT_EQ(SurfaceNormal::create({0.0F, 4.0F, 0.0F})->vector(), (Vector3{0.0F, 1.0F, 0.0F}));
    EXPECT_EQ(CannonEnvelope::create(0.1F, 0.0F, 0.5F).error(),
              CombatExecutionError::CannonEnvelopeOrder);
    EXPECT_EQ(CannonEnvelope::create(0.0F, 0.0F, NAN).error(), CombatExecutionError::CannonPitch);

    const char* texts[] = {
        "projectile speed must be finite and above epsilon",
        "lead horizon must be positive and finite",
        "coincident target has no stable aim direction",
        "planar displacement must be finite",
        "orientation must be finite and non-degenerate",
        "yaw velocity must be finite",
        "precision yaw phase must be in 0..4",
        "cannon pitch must be finite",
        "cannon pitch envelope is not ordered",
        "aim frame axes must be non-degenerate",
        "support surface normal must be non-degenerate",
    };
    // The index doubles as the enum value, so the table must follow the declaration order. A new
    // error needs a new text and a higher bound here.
    for (std::uint8_t kind = 0; kind < 11; ++kind)
        EXPECT_EQ(to_string(static_cast<CombatExecutionError>(kind)), texts[kind]);
}

}  // namespace
}  // namespace combat_execution_test
}  // namespace drav_simulation_ai

namespace drav_simulation_ai {
namespace combat_execution_test {

namespace {

// One request is changed step by step, so the speed has to be valid again before the horizon is
// tested; otherwise the speed error could hide the horizon error.
TEST(InterceptPolicy, RequestsWithOtherSpeedsOrHorizonsAreChecked) {
    InterceptRequest r;
    r.target_position = {0.0F, 0.0F, 100.0F};
    r.projectile_speed = 0.0F;
    EXPECT_EQ(InterceptPolicy::solve(r).error(), CombatExecutionError::ProjectileSpeed);
    r.projectile_speed = NAN;
    EXPECT_EQ(InterceptPolicy::solve(r).error(), CombatExecutionError::ProjectileSpeed);
    r.projectile_speed = 400.0F;
    r.lead_horizon = 0.0F;
    EXPECT_EQ(InterceptPolicy::solve(r).error(), CombatExecutionError::LeadHorizon);
    r.lead_horizon = INFINITY;
    EXPECT_EQ(InterceptPolicy::solve(r).error(), CombatExecutionError::LeadHorizon);
}

}  // namespace
}  // namespace combat_execution_test
}  // namespace drav_simulation_ai
