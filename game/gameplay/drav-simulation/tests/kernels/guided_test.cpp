/*
 * Checks guided projectiles from launch to expiry, along with the steering functions and the
 * selector that picks a rocket for a decoy flare to divert. The pool launches a projectile into a
 * slot, and each advance moves it, fades the inherited velocity, arms it and tests its limits of
 * time and range. Diverting a projectile changes its guidance, which is what lets the fuse fire
 * near a target. Pool calls can fail in two ways: an error for bad numbers, and an empty result
 * for a full pool or an empty slot. The helpers unwrap both layers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "drav_simulation/fixed_step.h"
#include "drav_simulation/guided_projectile.h"
#include "kernel_test_support.h"

namespace drav_simulation {
namespace guided_test {

namespace {

using drav_kernel_tests::bits;
constexpr float DT = kFixedStepSeconds;
const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// At 30 ticks per second the 240 ticks are 8 s, and 320 * 8 = 2560 is exactly the range, so both
// limits are reached together. Tests of one limit change the other values to keep the two apart.
// The turn rate is 4 rad/s.
GuidedProjectileSpec built_in_spec() {
    GuidedProjectileSpec spec{};
    spec.direction = {0, 0, 1};
    spec.speed = 320;
    spec.lifetime_ticks = 240;
    spec.maximum_range = 2560;
    spec.turn_rate_milliradians_per_second = 4000;
    spec.tick_rate_hz = 30;
    spec.tags = {1, 2, 0, 1};
    return spec;
}

// For launches that must succeed. The outer result is an error for bad input and the inner one is
// empty when the pool is full; value_or folds an error into the empty case so that the second
// check can run on either.
GuidedProjectileId launch(GuidedProjectilePool& pool, const GuidedProjectileSpec& spec) {
    const auto id = pool.launch(spec);
    EXPECT_TRUE(id.has_value());
    EXPECT_TRUE(id.value_or(std::nullopt).has_value());
    return id.value().value();
}

// Same two layers as launch: an error when the motion cannot be computed, an empty value when the
// slot holds no projectile. Tests that expect either one call the pool directly.
GuidedAdvanceResult advance(GuidedProjectilePool& pool, GuidedProjectileId id, float dt,
                            std::optional<GuidedTargetMotion> target = std::nullopt) {
    const GuidedAdvance result = pool.advance_projectile(id, dt, target);
    EXPECT_TRUE(result.has_value());
    EXPECT_TRUE(result.value_or(std::nullopt).has_value());
    return result.value().value();
}

float length(Float3 v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Rounding can push the cosine of nearly parallel vectors just past 1, where acos gives NaN, so it
// is clamped. The clamp also turns a NaN cosine into -1 and so into an angle of pi, which is why
// callers check for finite vectors separately.
float angle_between(Float3 a, Float3 b) {
    const float c = (a.x * b.x + a.y * b.y + a.z * b.z) / (length(a) * length(b));
    return std::acos(std::fmin(1.0f, std::fmax(-1.0f, c)));
}

TEST(GuidedProjectile, ZeroDirectionFliesAlongZ) {
    // A zero, a very short and a NaN direction cannot be normalized. They are replaced by +Z and
    // the launch still succeeds, unlike an infinite inherited velocity, which is refused.
    for (const Float3 direction : {Float3{0, 0, 0}, Float3{0.00001f, 0, 0}, Float3{kNan, 0, 0}}) {
        GuidedProjectilePool pool;
        GuidedProjectileSpec spec = built_in_spec();
        spec.direction = direction;
        const auto id = launch(pool, spec);
        const auto snap = pool.projectile(id).value();
        EXPECT_EQ(snap.direction, (Float3{0, 0, 1}));
        EXPECT_EQ(snap.velocity, (Float3{0, 0, 320}));
        EXPECT_TRUE(std::holds_alternative<GuidedTracking>(snap.guidance));
        EXPECT_EQ(snap.tags, (std::array<std::uint8_t, 4>{1, 2, 0, 1}));
        EXPECT_FALSE(snap.armed);
    }
}

TEST(GuidedProjectile, LauncherVelocityFadesOverAQuarterSecond) {
    GuidedProjectilePool pool;
    GuidedProjectileSpec spec = built_in_spec();
    // The inherited part is at right angles to the flight direction, so velocity.x shows it alone
    // and velocity.z shows the rocket's own speed. Steps of 0.125 s are exact in binary, which
    // allows exact comparisons. Each advance uses the share at the time it starts from.
    spec.inherited_velocity = {10, 0, 0};
    const auto id = launch(pool, spec);
    EXPECT_EQ(pool.projectile(id)->velocity.x, 10.0f);
    EXPECT_EQ(advance(pool, id, 0.125f).snapshot.velocity.x, 10.0f);  // share 1 at 0 s
    EXPECT_EQ(advance(pool, id, 0.125f).snapshot.velocity.x, 5.0f);   // half at 0.125 s
    EXPECT_EQ(advance(pool, id, DT).snapshot.velocity.x, 0.0f);       // none from 0.25 s
    EXPECT_EQ(advance(pool, id, DT).snapshot.velocity.x, 0.0f);
    EXPECT_EQ(pool.projectile(id)->velocity.z, 320.0f);
}

TEST(GuidedProjectile, ArmsAfterBothTimeAndDistance) {
    struct Row {
        std::uint32_t speed;
        int armed_step;
    };
    // Fast: 24 units after 2 steps, armed when 0.075 s have passed (step 5). Slow: 0.075 s
    // after 5 steps, armed once 24 units are flown (100 / 60 per step: step 15).
    for (const Row& row : {Row{1000, 5}, Row{100, 15}}) {
        GuidedProjectilePool pool;
        GuidedProjectileSpec spec = built_in_spec();
        spec.speed = row.speed;
        spec.maximum_range = 100000;
        const auto id = launch(pool, spec);
        int armed_at = -1;
        // Stops at the first armed step; 30 steps leave room for the slower case, and armed_at
        // stays -1 if it never arms.
        for (int step = 1; step <= 30 && armed_at < 0; ++step)
            if (advance(pool, id, DT).snapshot.armed) armed_at = step;
        EXPECT_EQ(armed_at, row.armed_step) << row.speed;
    }
}

// Advances by fixed steps until the projectile expires; returns the count and the last result.
std::pair<int, GuidedAdvanceResult> run_to_expiry(GuidedProjectilePool& pool,
                                                  GuidedProjectileId id) {
    // The count includes the advance that expires the projectile. The limit of 1000 steps only
    // stops a flight that never ends, since 8 s take 480 steps.
    for (int step = 1;; ++step) {
        GuidedAdvanceResult result = advance(pool, id, DT);
        if (result.outcome == GuidedAdvanceOutcome::Expired || step >= 1000) return {step, result};
    }
}

TEST(GuidedProjectile, ExpiryByTimeAndRange) {
    {
        // 240 ticks at 60 Hz: 240 steps sum to just below 4 s, so the 241st advance expires.
        GuidedProjectilePool pool;
        GuidedProjectileSpec spec = built_in_spec();
        spec.tick_rate_hz = 60;
        // The range is far beyond the 1280 units flown in 4 s, so only time can end this flight.
        spec.maximum_range = 100000;
        const auto id = launch(pool, spec);
        const auto [step, last] = run_to_expiry(pool, id);
        EXPECT_EQ(step, 241);
        EXPECT_FALSE(last.detonated);
        EXPECT_EQ(pool.live_count(), 0u);
    }
    {
        // Built-in values: 8 s and 2560 units at 320 per second run out together.
        GuidedProjectilePool pool;
        const auto id = launch(pool, built_in_spec());
        const auto [step, last] = run_to_expiry(pool, id);
        // The running sum of steps, still short of 4 s after 240 of them, has reached 8 s after
        // 480. The range is compared with a tolerance because the travelled distance is summed in
        // the same way and may end on either side of 2560.
        EXPECT_EQ(step, 480);
        EXPECT_GE(last.snapshot.elapsed_seconds, 8.0f);
        EXPECT_NEAR(last.snapshot.travelled, 2560.0f, 0.01f);
    }
    {
        // A short range ends the flight first.
        GuidedProjectilePool pool;
        GuidedProjectileSpec spec = built_in_spec();
        spec.maximum_range = 50;
        const auto id = launch(pool, spec);
        const auto [step, last] = run_to_expiry(pool, id);
        // Each step covers 320 / 60 = 5.33 units: 9 steps give 48 and the 10th gives 53.3, past
        // the range of 50.
        EXPECT_EQ(step, 10);
        EXPECT_GE(last.snapshot.travelled, 50.0f);
    }
}

TEST(GuidedProjectile, TurnIsLimitedPerAdvance) {
    const Float3 c{0, 0, 1};
    // 3 rad/s at 1/60 s: at most 0.05 rad.
    const Float3 turned = advance_guided_direction(c, Float3{1, 0, 0}, DT, 3.0f);
    EXPECT_NEAR(angle_between(c, turned), 0.05f, 1e-5f);
    EXPECT_NEAR(length(turned), 1.0f, 1e-6f);
    EXPECT_GT(turned.x, 0.0f);

    // A desired direction within the step is taken exactly (just normalized).
    const Float3 close{std::sin(0.04f), 0.0f, std::cos(0.04f) * 2.0f};
    // The doubled z makes this vector longer than 1 and brings it to about 0.02 rad from the
    // current direction, within the 0.05 allowed. Turning it towards itself only normalizes it,
    // which gives the exact value to compare with.
    const Float3 taken = advance_guided_direction(c, close, DT, 3.0f);
    EXPECT_EQ(taken, advance_guided_direction(close, close, DT, 3.0f));
    EXPECT_LT(angle_between(c, taken), 0.05f);

    // Exactly opposite: no NaN, a turn of the step about a perpendicular axis.
    for (const Float3 current : {Float3{0, 0, 1}, Float3{0, 1, 0}, Float3{0.6f, 0, 0.8f}}) {
        const Float3 opposite{-current.x, -current.y, -current.z};
        const Float3 r = advance_guided_direction(current, opposite, DT, 3.0f);
        ASSERT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z));
        EXPECT_NEAR(length(r), 1.0f, 1e-6f);
        EXPECT_NEAR(angle_between(current, r), 0.05f, 1e-4f);
    }

    // Degenerate inputs: a bad step or rate keeps the (normalized) current direction.
    EXPECT_EQ(advance_guided_direction(Float3{0, 0, 2}, Float3{1, 0, 0}, 0.0f, 3.0f),
              (Float3{0, 0, 1}));
    EXPECT_EQ(advance_guided_direction(Float3{0, 0, 2}, Float3{1, 0, 0}, DT, kNan),
              (Float3{0, 0, 1}));
    // With no usable current or desired direction the result is +Z, the same substitute as at
    // launch.
    EXPECT_EQ(advance_guided_direction(Float3{0, 0, 0}, Float3{0, 0, 0}, DT, 3.0f),
              (Float3{0, 0, 1}));
}

TEST(GuidedProjectile, InterceptDirection) {
    const Float3 origin{0, 0, 0};
    // A target at rest straight ahead: pure pursuit.
    EXPECT_EQ(guided_intercept_direction(origin, {0, 0, 100}, {0, 0, 0}, 320, 8),
              (Float3{0, 0, 1}));
    // A target running away faster than the rocket: no intercept, pure pursuit.
    EXPECT_EQ(guided_intercept_direction(origin, {0, 0, 100}, {0, 0, 400}, 320, 8),
              (Float3{0, 0, 1}));
    // Degenerate: the target on the rocket, or no speed.
    EXPECT_EQ(guided_intercept_direction(origin, {0, 0, 0}, {10, 0, 0}, 320, 8), (Float3{0, 0, 1}));
    EXPECT_EQ(guided_intercept_direction(origin, {100, 0, 0}, {0, 0, 10}, 0, 8), (Float3{1, 0, 0}));
    // A crossing target: the rocket leads it so that both arrive at the same time.
    const Float3 target{0, 0, 300};
    const Float3 velocity{100, 0, 0};
    // The sideways speeds must match: 320 * lead.x = 100, so lead.x = 0.3125 and lead.z is about
    // 0.95. The rocket then covers the 300 units of depth in about 0.99 s.
    const Float3 lead = guided_intercept_direction(origin, target, velocity, 320, 8);
    EXPECT_GT(lead.x, 0.0f);
    EXPECT_NEAR(length(lead), 1.0f, 1e-6f);
    // Time to reach the target's depth along the returned direction; at that moment both must have
    // moved sideways by the same amount. The last case below allows only 0.5 s, less than these
    // 0.99 s.
    const float t = 300.0f / (320.0f * lead.z);
    EXPECT_NEAR(320.0f * lead.x * t, velocity.x * t, 0.05f);
    // The same target out of reach within the time left: pure pursuit.
    EXPECT_EQ(guided_intercept_direction(origin, target, velocity, 320, 0.5f), (Float3{0, 0, 1}));
}

TEST(GuidedProjectile, FuseFiresOnlyWhenDiverted) {
    const GuidedTargetMotion target{{0, 0, 10}, {0, 0, 0}};
    GuidedProjectilePool pool;
    // Both rockets have the same spec and are given the same target, so the guidance state is the
    // only difference between them.
    const auto tracking = launch(pool, built_in_spec());
    const auto diverted = launch(pool, built_in_spec());
    EXPECT_TRUE(pool.divert(diverted, 77));
    EXPECT_FALSE(pool.divert(diverted, 78)) << "an already diverted rocket keeps its flare";
    EXPECT_EQ(std::get<GuidedDiverted>(pool.projectile(diverted)->guidance).flare_identity, 77u);

    const GuidedAdvanceResult t = advance(pool, tracking, DT, target);
    EXPECT_FALSE(t.detonated);
    EXPECT_EQ(t.outcome, GuidedAdvanceOutcome::Advanced);
    const GuidedAdvanceResult d = advance(pool, diverted, DT, target);
    // Detonation ends the flight in the same advance: the outcome is Expired and the slot is free
    // at once, although time and range are far from used up.
    EXPECT_TRUE(d.detonated);
    EXPECT_EQ(d.outcome, GuidedAdvanceOutcome::Expired);
    EXPECT_FALSE(pool.projectile(diverted).has_value());
    EXPECT_EQ(pool.live_count(), 1u);
    // Without a target the fuse is not looked at.
    const auto other = launch(pool, built_in_spec());
    // This rocket is diverted and so could detonate, which leaves the absent target as the only
    // reason that it does not.
    pool.divert(other, 5);
    EXPECT_FALSE(advance(pool, other, DT).detonated);
}

TEST(GuidedProjectile, PoolSlotsAndFailures) {
    GuidedProjectilePool pool;
    for (int i = 0; i < 72; ++i)
        EXPECT_EQ(launch(pool, built_in_spec()).value(), i);
    const auto full = pool.launch(built_in_spec());
    // A full pool is not an error: the outer result holds a value and only the id inside is
    // missing.
    ASSERT_TRUE(full.has_value());
    EXPECT_FALSE(full->has_value());
    EXPECT_FALSE(pool.next_available_id().has_value());

    const auto id9 = GuidedProjectileId::try_new(9).value();
    ASSERT_TRUE(pool.retire(id9).has_value());
    EXPECT_FALSE(pool.retire(id9).has_value());
    // Advancing an empty slot is reported like a full pool, by an empty value and not by an error.
    const GuidedAdvance empty = pool.advance_projectile(id9, DT, std::nullopt);
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->has_value());
    EXPECT_FALSE(pool.divert(id9, 1));
    EXPECT_EQ(pool.next_available_id()->value(), 9);
    EXPECT_FALSE(GuidedProjectileId::try_new(72).has_value());

    // Slot 9 is free at this point, so the refusal comes from the infinite velocity and not from
    // lack of room.
    GuidedProjectileSpec bad = built_in_spec();
    bad.inherited_velocity = {kInf, 0, 0};
    EXPECT_EQ(pool.launch(bad).error(),
              SimulationInputError::non_finite("plasma projectile vector"));

    // A motion that overflows is refused and nothing changes.
    GuidedProjectilePool huge;
    GuidedProjectileSpec fast = built_in_spec();
    // 3e38 is still a finite float and is accepted at launch, but 10 s of it would be 3e39, above
    // the float maximum of about 3.4e38.
    fast.inherited_velocity = {3e38f, 0, 0};
    const auto id = launch(huge, fast);
    const auto before = huge.projectile(id).value();
    EXPECT_EQ(huge.advance_projectile(id, 10.0f, std::nullopt).error(),
              SimulationInputError::non_finite("plasma projectile vector"));
    const auto after = huge.projectile(id).value();
    EXPECT_EQ(after.position, before.position);
    EXPECT_EQ(after.elapsed_seconds, before.elapsed_seconds);
}

TEST(DecoyFlareThreatSelector, Construction) {
    using E = SimulationInputError;
    EXPECT_EQ(DecoyFlareThreatSelector::try_new(kNan, 320, 4).error(),
              E::non_finite("diversion_radius_world"));
    EXPECT_EQ(DecoyFlareThreatSelector::try_new(0, 320, 4).error(),
              E::out_of_range("diversion_radius_world"));
    EXPECT_EQ(DecoyFlareThreatSelector::try_new(240, kInf, 4).error(),
              E::non_finite("rocket_speed_world_per_second"));
    EXPECT_EQ(DecoyFlareThreatSelector::try_new(240, -1, 4).error(),
              E::out_of_range("rocket_speed_world_per_second"));
    EXPECT_EQ(DecoyFlareThreatSelector::try_new(240, 320, kNan).error(),
              E::non_finite("maximum_turn_radians_per_second"));
    EXPECT_EQ(DecoyFlareThreatSelector::try_new(240, 320, 0).error(),
              E::out_of_range("maximum_turn_radians_per_second"));
    // The radius itself is finite, but its square, 1e40, does not fit in a float. The selector
    // compares squared distances, so such a radius is refused up front.
    EXPECT_EQ(DecoyFlareThreatSelector::try_new(1e20f, 320, 4).error(),
              E::out_of_range("diversion_radius_world"));
    const auto selector = DecoyFlareThreatSelector::try_new(240, 320, 4).value();
    EXPECT_EQ(selector.diversion_radius_squared(), 57600.0f);
    EXPECT_FALSE(selector.best().has_value());
}

TEST(DecoyFlareThreatSelector, PriorityThenIdAndTheTimeBudget) {
    // A candidate that qualifies: 100 units away within the radius of 240, a turn of 0.5 rad, 2 s
    // of time, eligible, and neither excluded nor ignored.
    auto candidate = [](std::uint32_t id, float priority) {
        return DecoyFlareThreatCandidate{id,   100.0f * 100.0f, 0.5f, 2.0f, priority,
                                         true, false,           false};
    };
    auto selector = DecoyFlareThreatSelector::try_new(240, 320, 4).value();
    selector.consider(candidate(5, 2.0f));
    EXPECT_EQ(selector.best(), (DecoyFlareThreat{5, 2.0f}));
    // The lower priority value wins even with a higher id. The id decides only between equal
    // priorities, where the lower one wins whatever the order of arrival, as 3 and then 4 show
    // below.
    selector.consider(candidate(9, 1.0f));
    EXPECT_EQ(selector.best(), (DecoyFlareThreat{9, 1.0f}));
    selector.consider(candidate(3, 1.0f));
    EXPECT_EQ(selector.best(), (DecoyFlareThreat{3, 1.0f}));
    selector.consider(candidate(4, 1.0f));
    selector.consider(candidate(1, 1.5f));
    EXPECT_EQ(selector.best(), (DecoyFlareThreat{3, 1.0f}));

    // Candidates that never qualify, each tried on a fresh selector.
    auto with = [&](auto change) {
        // Starts from a candidate that would be chosen, so each refusal is due to the single field
        // that is changed.
        DecoyFlareThreatCandidate c = candidate(0, 0.5f);
        change(c);
        return c;
    };
    const DecoyFlareThreatCandidate refused[] = {
        with([](auto& c) { c.eligible = false; }),
        with([](auto& c) { c.excluded = true; }),
        with([](auto& c) { c.ignored = true; }),
        with([](auto& c) { c.distance_squared = 241.0f * 241.0f; }),
        with([](auto& c) { c.distance_squared = -1.0f; }),
        with([](auto& c) { c.distance_squared = kNan; }),
        with([](auto& c) { c.turn_angle_radians = 3.2f; }),
        with([](auto& c) { c.turn_angle_radians = -0.1f; }),
        with([](auto& c) { c.time_budget_seconds = 0.0f; }),
        with([](auto& c) { c.priority = 0.0f; }),
        with([](auto& c) { c.priority = kInf; }),
        // 0.5 / 4 + 100 / 320 = 0.4375 s needed.
        with([](auto& c) { c.time_budget_seconds = 0.43f; }),
    };
    for (const auto& c : refused) {
        auto fresh = DecoyFlareThreatSelector::try_new(240, 320, 4).value();
        fresh.consider(c);
        EXPECT_FALSE(fresh.best().has_value());
    }
    auto enough = DecoyFlareThreatSelector::try_new(240, 320, 4).value();
    // Just above the 0.4375 s needed, against 0.43 s in the refused row: the pair encloses the
    // limit from both sides.
    enough.consider(with([](auto& c) { c.time_budget_seconds = 0.44f; }));
    EXPECT_TRUE(enough.best().has_value());
}

TEST(GuidedDiversionAngle, NothingForShortOrNonFiniteVectors) {
    const Float3 x{1, 0, 0};
    // The last row has finite components whose squares overflow to infinity, so its length is
    // unusable too. Each row is tried in both argument positions.
    const Float3 rows[] = {
        {0, 0, 0}, {0.0001f, 0, 0}, {kNan, 0, 0}, {kInf, 0, 0}, {0, 1e20f, 1e20f}};
    for (const Float3& bad : rows) {
        EXPECT_FALSE(flare::guided_diversion_angle_radians(bad, x).has_value());
        EXPECT_FALSE(flare::guided_diversion_angle_radians(x, bad).has_value());
    }
    EXPECT_NEAR(*flare::guided_diversion_angle_radians(x, Float3{0, 3, 0}), 1.5707964f, 1e-6f);
    EXPECT_NEAR(*flare::guided_diversion_angle_radians(x, Float3{-2, 0, 0}), 3.1415927f, 1e-6f);
    EXPECT_EQ(*flare::guided_diversion_angle_radians(x, Float3{5, 0, 0}), 0.0f);
}

}  // namespace
}  // namespace guided_test
}  // namespace drav_simulation
