/*
 * Tests ship damage and shield recharge, collision response and splash damage, mostly through
 * tables of input and expected result. The vitality tests change a ShipVitalityState in place and
 * compare both the returned outcome and the state left behind. The impact and splash tests call
 * free functions that return their results without shared state. Bad numbers are handled in two
 * ways: damage and the collision solvers return an error, while recharge, the impact curves and
 * the splash functions give zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "drav_simulation/ship_vitality.h"
#include "kernel_test_support.h"

namespace drav_simulation {
namespace vitality_impact_test {

namespace {

using drav_kernel_tests::bits;
const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(ShipVitality, ApplyDamageTakesTheShieldFirst) {
    struct Row {
        ShipVitalityState before;
        float damage;
        ShipDamageOutcome outcome;
        ShipVitalityState after;
    };
    // A state is the shield followed by the armour. An outcome is the shield loss, the armour
    // loss, the damage left over and whether this hit destroyed the ship: 100 against 30 and 10
    // leaves 60.
    const Row rows[] = {
        {{30, 100}, 50, {30, 20, 0, false}, {0, 80}},
        {{30, 10}, 100, {30, 10, 60, true}, {0, 0}},
        {{30, 100}, 0, {0, 0, 0, false}, {30, 100}},
        {{30, 0}, 50, {0, 0, 0, false}, {30, 0}},  // destroyed ships take nothing
        {{100, 100}, 20, {20, 0, 0, false}, {80, 100}},
    };
    for (const Row& row : rows) {
        // The row is const, so the damage is applied to a copy and the original values remain for
        // comparison.
        ShipVitalityState state = row.before;
        const auto outcome = state.apply_damage(row.damage);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(*outcome, row.outcome) << row.damage;
        EXPECT_EQ(state, row.after) << row.damage;
    }
}

// The share of the shield damage that gets past the shield sets the share of the armour damage
// that lands. With 40 against a shield of 30, 10 gets past, so 50 * 10 / 40 = 12.5 reaches the
// armour. With 60 against 30 the share is half, so 20 of 40 lands; armour of 10 absorbs 10 and 10
// is left over.
TEST(ShipVitality, LayeredDamagePassesArmourDamageInProportion) {
    struct Row {
        ShipVitalityState before;
        float shield_damage;
        float armor_damage;
        ShipDamageOutcome outcome;
        ShipVitalityState after;
    };
    // A hit with no shield damage has no share to work out. It is decided by the shield alone:
    // blocked while the shield is up, and passed in full once it is down.
    const Row rows[] = {
        // A quarter of the shield damage passes, so a quarter of the armour damage does.
        {{30, 100}, 40, 50, {30, 12.5f, 0, false}, {0, 87.5f}},
        {{30, 100}, 0, 50, {0, 0, 0, false}, {30, 100}},  // shield up, armour-only hit
        {{0, 100}, 0, 50, {0, 50, 0, false}, {0, 50}},    // shield down: all of it
        {{30, 100}, 20, 50, {20, 0, 0, false}, {10, 100}},
        {{30, 10}, 60, 40, {30, 10, 10, true}, {0, 0}},
        {{30, 0}, 60, 40, {0, 0, 0, false}, {30, 0}},
        {{30, 100}, 0, 0, {0, 0, 0, false}, {30, 100}},
    };
    for (const Row& row : rows) {
        ShipVitalityState state = row.before;
        const auto outcome = state.apply_layered_damage(row.shield_damage, row.armor_damage);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(*outcome, row.outcome) << row.shield_damage << "/" << row.armor_damage;
        EXPECT_EQ(state, row.after) << row.shield_damage << "/" << row.armor_damage;
    }
}

TEST(ShipVitality, DamageValidation) {
    using E = SimulationInputError;
    // One state serves all the calls below, so the final comparison shows that no rejected call
    // changed it.
    ShipVitalityState state{30, 100};
    const ShipVitalityState before = state;
    EXPECT_EQ(state.apply_damage(kNan).error(), E::non_finite("ship damage"));
    EXPECT_EQ(state.apply_damage(kInf).error(), E::non_finite("ship damage"));
    EXPECT_EQ(state.apply_damage(-1.0f).error(), E::out_of_range("ship damage"));
    EXPECT_EQ(state.apply_layered_damage(1.0f, kNan).error(), E::non_finite("layered ship damage"));
    // Negative infinity is reported as non-finite and not as out of range, so the finite check
    // comes before the sign check.
    EXPECT_EQ(state.apply_layered_damage(-kInf, 1.0f).error(),
              E::non_finite("layered ship damage"));
    EXPECT_EQ(state.apply_layered_damage(-1.0f, 1.0f).error(),
              E::out_of_range("layered ship damage"));
    EXPECT_EQ(state.apply_layered_damage(1.0f, -0.5f).error(),
              E::out_of_range("layered ship damage"));
    EXPECT_EQ(state, before);
}

TEST(ShipVitality, RechargeCostsOneTenthOfAnEnergyUnitPerPoint) {
    struct Row {
        ShipVitalityState before;
        float requested;
        std::uint32_t energy;
        ShieldRecharge result;
        float shield_after;
    };
    // One point costs 100 milli-units. The gain is the smallest of the request, the points the
    // energy can buy and the distance to a full shield of 100: with 200 energy a request for 5
    // yields 2. A request that is zero, negative or not finite yields nothing and costs nothing.
    const Row rows[] = {
        {{90, 100}, 5, 1000, {500, 5}, 95},
        {{90, 100}, 5, 200, {200, 2}, 92},
        {{90, 100}, 5, 0, {0, 0}, 90},
        {{98, 100}, 5, 100000, {200, 2}, 100},  // only the deficit
        {{90, 0}, 5, 100000, {0, 0}, 90},       // destroyed
        {{90, 100}, 0, 100000, {0, 0}, 90},
        {{90, 100}, -1, 100000, {0, 0}, 90},
        {{90, 100}, kNan, 100000, {0, 0}, 90},
        {{90, 100}, kInf, 100000, {0, 0}, 90},
        {{100, 100}, 5, 100000, {0, 0}, 100},
        {{-10, 100}, 200, 100000, {10000, 100}, 90},  // a negative shield counts as empty
    };
    for (const Row& row : rows) {
        ShipVitalityState state = row.before;
        const ShieldRecharge result = state.recharge_shield(row.requested, row.energy);
        EXPECT_EQ(result, row.result) << row.requested << " with " << row.energy;
        // For the shield of -10 the deficit is taken from 0, so 100 points are added to -10 and
        // the result is 90, not a full 100.
        EXPECT_EQ(state.shield, row.shield_after) << row.requested << " with " << row.energy;
    }
}

TEST(ShipVitality, RechargeSpendingSaturates) {
    // The largest energy still converts and spends 100 milli-units per point.
    ShipVitalityState state{0, 100};
    // As a single-precision float 0xFFFFFFFF rounds up to 2^32, which no longer fits in 32 bits,
    // so this probes the conversion. The expected cost is about 100 * 100 = 10000.
    const ShieldRecharge result = state.recharge_shield(100.0f, 0xFFFFFFFFu);
    EXPECT_EQ(result.recharged, 100.0f);
    EXPECT_LE(result.energy_spent_milli, 10500u);
    EXPECT_GE(result.energy_spent_milli, 9500u);
}

TEST(Impact, DamageAndCueCurves) {
    struct Row {
        float speed;
        float damage;
        float cue;
    };
    // The damage rows fit (speed - 35) / 10, kept within 0 and 6, so 45 gives 1 and 95 gives 6.
    // The cue is 0 below 18, starts at 0.1 there and is 0.28 at 100 and above. A cue of -1 marks a
    // row whose cue is not checked.
    const Row rows[] = {
        {0.0f, 0.0f, 0.0f}, {17.9f, 0.0f, 0.0f},  {18.0f, 0.0f, 0.1f},   {35.0f, 0.0f, -1},
        {45.0f, 1.0f, -1},  {95.0f, 6.0f, -1},    {100.0f, 6.0f, 0.28f}, {200.0f, 6.0f, 0.28f},
        {kNan, 0.0f, 0.0f}, {-50.0f, 0.0f, 0.0f},
    };
    for (const Row& row : rows) {
        // The bit comparison also tells 0 from -0, so NaN and negative speeds have to give a
        // positive zero.
        EXPECT_EQ(bits(impact::impact_damage(row.speed)), bits(row.damage)) << row.speed;
        if (row.cue >= 0) {
            EXPECT_EQ(bits(impact::impact_cue_gain(row.speed)), bits(row.cue)) << row.speed;
        }
    }
}

TEST(Impact, WallRebound) {
    // 0.15 in single precision is a little above 0.15, so a straight hit at 100 returns
    // 15.000001, the nearest float to 100 * 0.15f.
    const float rebound = -100.0f * -0.15f;
    ASSERT_EQ(bits(rebound), 0x41700001u);
    struct Row {
        PlanarVector velocity;
        PlanarVector normal;
        PlanarVector expected;
        float impact_speed;
    };
    // The speed into the wall comes back multiplied by 0.15 but never above 16: 200 would return
    // 30 and is held at 16. The speed along the wall keeps 0.995 of its value, so 50 becomes
    // 49.75, but only when there is an actual hit. The reported impact speed is the one before the
    // rebound.
    const Row rows[] = {
        {{0, -100}, {0, 1}, {0, rebound}, 100},
        {{0, -200}, {0, 1}, {0, 16}, 200},
        {{-100, 0}, {2, 0}, {rebound, 0}, 100},    // the normal need not be unit length
        {{30, 10}, {0, 1}, {30, 10}, 0},           // moving away
        {{30, 0}, {0, 1}, {30, 0}, 0},             // along the wall
        {{30, -40}, {0, 0.00005f}, {30, -40}, 0},  // normal too short
        {{50, -100}, {0, 1}, {50 * 0.995f, rebound}, 100},
    };
    for (const Row& row : rows) {
        const auto result = impact::resolve_planar_static_impact(row.velocity, row.normal);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->velocity, row.expected) << row.velocity.x << "," << row.velocity.z;
        EXPECT_EQ(result->impact_speed, row.impact_speed);
    }
    EXPECT_EQ(impact::resolve_planar_static_impact({kNan, 0}, {0, 1}).error(),
              SimulationInputError::non_finite("planar impact"));
    EXPECT_EQ(impact::resolve_planar_static_impact({0, 0}, {0, kInf}).error(),
              SimulationInputError::non_finite("planar impact"));
}

TEST(Impact, HeadOnRamBetweenEqualMasses) {
    // The normal points from the second ship to the first. The first moves along +x against it, so
    // the ships close at 130 + 130 = 260, which already gives full severity and the full 12 damage
    // to each.
    const auto ram = impact::resolve_ram_impact({130, 0}, {-130, 0}, {-1, 0}, 10, 10);
    ASSERT_TRUE(ram.has_value());
    EXPECT_EQ(ram->closing_speed, 260.0f);
    EXPECT_EQ(ram->alignment, 1.0f);
    EXPECT_EQ(ram->severity, 1.0f);
    EXPECT_EQ(ram->damage_a, 12.0f);
    EXPECT_EQ(ram->damage_b, 12.0f);
    // j = 1.28 * 260 / (0.1 + 0.1), capped at 900 * 10.
    EXPECT_EQ(bits(ram->impulse), bits((1.28f * 260.0f) / (1.0f / 10.0f + 1.0f / 10.0f)));
    EXPECT_LT(ram->velocity_a.x, 130.0f);
    EXPECT_GT(ram->velocity_b.x, -130.0f);
    // Equal masses and mirrored speeds must give mirrored results.
    EXPECT_EQ(ram->velocity_a.x, -ram->velocity_b.x);

    // A closing speed of 45 still has severity 0, so a slow bump does no damage.
    const auto slow = impact::resolve_ram_impact({22.5f, 0}, {-22.5f, 0}, {-1, 0}, 10, 10);
    ASSERT_TRUE(slow.has_value());
    EXPECT_EQ(slow->severity, 0.0f);
    EXPECT_EQ(slow->damage_a, 0.0f);
}

TEST(Impact, RamMassesAndDegenerateCases) {
    // A ship of half the mass takes up to twice the damage, the heavier one half.
    const auto uneven = impact::resolve_ram_impact({130, 0}, {-130, 0}, {-1, 0}, 5, 20);
    ASSERT_TRUE(uneven.has_value());
    EXPECT_EQ(uneven->damage_a, 12.0f);  // 12 * 1 * 2 capped at 12
    // The second ship takes half of 12, not the quarter that the plain mass ratio of 5 to 20 would
    // give.
    EXPECT_EQ(uneven->damage_b, 6.0f);   // 12 * 1 * 0.5

    // Impulse cap: 900 times the lighter mass.
    const auto capped = impact::resolve_ram_impact({5000, 0}, {-5000, 0}, {-1, 0}, 1, 1);
    ASSERT_TRUE(capped.has_value());
    EXPECT_EQ(capped->impulse, 900.0f);

    // Masses are floored at 0.01, so a zero or negative mass still resolves.
    const auto weightless = impact::resolve_ram_impact({100, 0}, {-100, 0}, {-1, 0}, 0, -3);
    ASSERT_TRUE(weightless.has_value());
    EXPECT_TRUE(std::isfinite(weightless->velocity_a.x));
    // Both masses end at the floor, so each inverse is about 100 and the impulse about 1.28, below
    // the cap of 900 * 0.01 = 9.
    const float inverse = 1.0f / 0.01f;
    EXPECT_EQ(bits(weightless->impulse), bits((1.28f * 200.0f) / (inverse + inverse)));

    // Glancing contact: the closing part against the normal, alignment below 1.
    const auto glancing = impact::resolve_ram_impact({100, 100}, {0, 0}, {-1, 0}, 10, 10);
    ASSERT_TRUE(glancing.has_value());
    EXPECT_EQ(glancing->closing_speed, 100.0f);
    // Alignment is the closing speed divided by the whole relative speed: 100 / 141.42, about
    // 0.707.
    EXPECT_NEAR(glancing->alignment, 0.70710677f, 1e-6f);

    // When the ships move apart or the normal is too short to give a direction, the call succeeds,
    // returns both velocities unchanged and reports no hit.
    for (const auto& [a, b, n] : {std::tuple{PlanarVector{100, 0}, PlanarVector{-100, 0},
                                             PlanarVector{1, 0}},  // separating
                                  std::tuple{PlanarVector{100, 0}, PlanarVector{-100, 0},
                                             PlanarVector{0, 0.00001f}}}) {  // no normal
        const auto none = impact::resolve_ram_impact(a, b, n, 10, 10);
        ASSERT_TRUE(none.has_value());
        EXPECT_EQ(none->velocity_a, a);
        EXPECT_EQ(none->velocity_b, b);
        EXPECT_EQ(none->closing_speed, 0.0f);
        EXPECT_EQ(none->impulse, 0.0f);
        EXPECT_EQ(none->damage_a, 0.0f);
    }

    using E = SimulationInputError;
    EXPECT_EQ(impact::resolve_ram_impact({kNan, 0}, {0, 0}, {1, 0}, 1, 1).error(),
              E::non_finite("planar impact"));
    EXPECT_EQ(impact::resolve_ram_impact({0, 0}, {0, kInf}, {1, 0}, 1, 1).error(),
              E::non_finite("planar impact"));
    EXPECT_EQ(impact::resolve_ram_impact({0, 0}, {0, 0}, {kNan, 0}, 1, 1).error(),
              E::non_finite("ram impact"));
    EXPECT_EQ(impact::resolve_ram_impact({0, 0}, {0, 0}, {1, 0}, kInf, 1).error(),
              E::non_finite("ram impact"));
    // Both a velocity and a mass are bad here. The velocity error is returned, so the velocities
    // are checked before the masses.
    EXPECT_EQ(impact::resolve_ram_impact({kNan, 0}, {0, 0}, {1, 0}, kNan, 1).error(),
              E::non_finite("planar impact"));
}

TEST(Splash, RocketDamageFalloff) {
    struct Row {
        float damage, distance, radius, expected;
    };
    // With a radius of 20 the damage is full out to 8 and then falls with the square of the
    // distance left: at 14 half of the way remains, so a quarter of the damage is dealt. With a
    // radius of 4 a distance of 3 still gets everything, so the full-damage zone is not simply
    // 8/20 of the radius. The edge itself gets 0.
    const Row rows[] = {
        {100, 5, 20, 100}, {100, 8, 20, 100}, {100, 14, 20, 25}, {100, 20, 20, 0},
        {100, 25, 20, 0},  {100, 0, 20, 100}, {100, -1, 20, 0},  {100, kNan, 20, 0},
        {0, 5, 20, 0},     {-5, 5, 20, 0},    {kInf, 5, 20, 0},  {100, 5, 0, 0},
        {100, 3, 4, 100},  {100, 4, 4, 0},    {100, 2, kNan, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(rocket_splash::rocket_damage_at_distance(row.damage, row.distance, row.radius),
                  row.expected)
            << row.damage << " at " << row.distance << " radius " << row.radius;
    }
}

TEST(Splash, ExplosionScale) {
    struct Row {
        float distance, inner, outer, expected;
    };
    // Full scale up to the inner radius, then the square of the remaining fraction: (20 - 12.5) /
    // 15 = 0.5 gives 0.25. An inner radius beyond the outer one means full scale at distance 10,
    // while a negative or non-finite value in the rows gives 0.
    const Row rows[] = {
        {0, 5, 20, 1},   {5, 5, 20, 1},      {12.5f, 5, 20, 0.25f}, {20, 5, 20, 0},
        {30, 5, 20, 0},  {-1, 5, 20, 0},     {3, -1, 20, 0},        {3, 5, 0, 0},
        {3, 5, kInf, 0}, {kNan, 5, 20, 0},   {3, kNan, 20, 0},      {10, 40, 20, 1},
        {0, 0, 20, 1},   {10, 0, 20, 0.25f},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(rocket_splash::explosion_damage_scale(row.distance, row.inner, row.outer),
                  row.expected)
            << row.distance << " " << row.inner << " " << row.outer;
    }
}

}  // namespace
}  // namespace vitality_impact_test
}  // namespace drav_simulation
