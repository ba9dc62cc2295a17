/*
 * Tests the plasma charge state machine and the projectile pool against exact results. In the
 * charge half, a Trigger feeds one call per simulation step into a single PlasmaChargeState, so
 * the result of a call depends on the calls before it: a press, more held steps, then a release
 * that yields a shot or a cancel. The projectile half builds a checked spec from vectors and a
 * charge shot, launches it into a pool, and then reads, advances or retires it by id. Energy is
 * counted in milli-units and charge in permille.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "drav_simulation/fixed_step.h"
#include "drav_simulation/plasma_projectile.h"
#include "kernel_test_support.h"

namespace drav_simulation {
namespace plasma_test {

namespace {

using drav_kernel_tests::bits;

// Keeps one charge state across calls, so a test reads as a sequence of steps. The key defaults to
// 0, which matches a new state; a first call with another key is taken as a reset and not as a
// press.
struct Trigger {
    PlasmaChargeState state{};

    PlasmaChargeTransition hold(std::uint32_t energy, bool can_start = true, bool enabled = true,
                                std::uint32_t key = 0) {
        return state.advance(true, enabled, can_start, energy, key);
    }
    PlasmaChargeTransition release(std::uint32_t energy, bool enabled = true,
                                   std::uint32_t key = 0) {
        return state.advance(false, enabled, true, energy, key);
    }
};

// Holds for `steps` steps (the press included), then releases.
PlasmaChargeTransition hold_then_release(int steps, std::uint32_t energy) {
    // A new trigger for each call keeps the rows of a table from affecting each other.
    Trigger t;
    for (int i = 0; i < steps; ++i)
        t.hold(energy);
    return t.release(energy);
}

// A single held step lies within the first 15, which add no charge, so the release gives the base
// shot: 0 permille for 1000 milli-units of energy.
TEST(PlasmaCharge, TapFiresTheWeakestShot) {
    Trigger t;
    const PlasmaChargeTransition press = t.hold(20000);
    EXPECT_TRUE(press.active);
    EXPECT_EQ(press.charge_permille, 0);
    EXPECT_FALSE(press.released_shot.has_value());
    const PlasmaChargeTransition fire = t.release(20000);
    // ASSERT stops the test here if there is no shot, because the next line dereferences the
    // optional.
    ASSERT_TRUE(fire.released_shot.has_value());
    EXPECT_EQ(*fire.released_shot, (PlasmaChargeShot{0, 1000, 14000, 1}));
    EXPECT_FALSE(fire.active);
    EXPECT_FALSE(fire.starved);
    EXPECT_FALSE(fire.cancelled);
}

// For n held steps the rows fit a charge of (n - 15) * 1000 / 75 permille, rounded down and kept
// within 0 to 1000: 16 steps give 13, 71 give 746 and 90 give 1000. The energy cost is then 1000 +
// 14 * permille and the third value 14000 + 28 * permille, so 13 permille costs 1182 and gives
// 14364.
TEST(PlasmaCharge, HeldChargeTable) {
    struct Row {
        int steps;
        std::uint32_t energy;
        PlasmaChargeShot shot;
        bool starved;
    };
    // Energy caps the charge when it cannot pay for the time held. At 90 steps, 8000 allows (8000
    // - 1000) / 14 = 500 permille, and 14999 allows 999 after rounding down, which costs 14986.
    // The cap sets starved even if a shot is fired, as with 1000 energy at 16 steps. The last
    // value is still 1 at 746 permille and is 2 at 760.
    const Row rows[] = {
        {15, 20000, {0, 1000, 14000, 1}, false},       {16, 20000, {13, 1182, 14364, 1}, false},
        {60, 20000, {600, 9400, 30800, 1}, false},     {71, 20000, {746, 11444, 34888, 1}, false},
        {72, 20000, {760, 11640, 35280, 2}, false},    {90, 15000, {1000, 15000, 42000, 2}, false},
        {200, 100000, {1000, 15000, 42000, 2}, false}, {90, 8000, {500, 8000, 28000, 1}, true},
        {90, 14999, {999, 14986, 41972, 2}, true},     {16, 1000, {0, 1000, 14000, 1}, true},
    };
    for (const Row& row : rows) {
        const PlasmaChargeTransition fire = hold_then_release(row.steps, row.energy);
        ASSERT_TRUE(fire.released_shot.has_value()) << row.steps;
        EXPECT_EQ(*fire.released_shot, row.shot) << row.steps << " at " << row.energy;
        EXPECT_EQ(fire.starved, row.starved) << row.steps << " at " << row.energy;
    }
}

TEST(PlasmaCharge, ChargeShownWhileHeld) {
    Trigger t;
    t.hold(8000);
    PlasmaChargeTransition last{};
    // The press above was step 1, so counting from 2 makes exactly 90 held steps.
    for (int i = 2; i <= 90; ++i)
        last = t.hold(8000);
    EXPECT_TRUE(last.active);
    EXPECT_EQ(last.charge_permille, 500);
    EXPECT_TRUE(last.starved);
    EXPECT_EQ(t.state.charge_ticks, 90);
    t.hold(8000);
    EXPECT_EQ(t.state.charge_ticks, 90) << "the held count stops at 90";

    // With too little energy while held the charge shows 0, starved once time would charge.
    Trigger poor;
    // The press is paid for at 20000 and the energy then drops below the 1000 that the weakest
    // shot costs. That does not end the charge while the trigger is held.
    poor.hold(20000);
    const PlasmaChargeTransition early = poor.hold(900);
    EXPECT_TRUE(early.active);
    EXPECT_FALSE(early.starved);
    // Steps 3 to 15 still add no charge. The hold after this loop is step 16, the first at which
    // time alone would give 13 permille.
    for (int i = 3; i < 16; ++i)
        poor.hold(900);
    const PlasmaChargeTransition later = poor.hold(900);
    EXPECT_EQ(later.charge_permille, 0);
    EXPECT_TRUE(later.starved);
}

TEST(PlasmaCharge, ReleasingWithoutEnergyIsStarvedAndCancelled) {
    Trigger t;
    t.hold(20000);
    // With the press this makes 31 held steps, worth 213 permille by time, but 900 cannot pay even
    // the base cost. The release still ends the charge, with no shot and both flags set.
    for (int i = 0; i < 30; ++i)
        t.hold(20000);
    const PlasmaChargeTransition end = t.release(900);
    EXPECT_FALSE(end.released_shot.has_value());
    EXPECT_TRUE(end.starved);
    EXPECT_TRUE(end.cancelled);
    EXPECT_FALSE(t.state.charging);
}

// Whether a press starts a charge is decided on its first held step. A refused press is spent, so
// later holds return an empty transition until the trigger has been released once.
TEST(PlasmaCharge, EnergyGainedWhileHeldNeverStartsACharge) {
    Trigger t;
    EXPECT_EQ(t.hold(900), PlasmaChargeTransition{});
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t.hold(20000), PlasmaChargeTransition{});
    EXPECT_FALSE(t.state.charging);
    // No charge was running, so this release reports nothing; its effect is that the next hold
    // counts as a new press.
    EXPECT_EQ(t.release(20000), PlasmaChargeTransition{});
    EXPECT_TRUE(t.hold(20000).active);

    // A press refused by the cadence is used up the same way.
    Trigger cadence;
    EXPECT_EQ(cadence.hold(20000, false), PlasmaChargeTransition{});
    // The cadence now allows a start, but this is still the press that was refused one step
    // earlier.
    EXPECT_EQ(cadence.hold(20000, true), PlasmaChargeTransition{});
    cadence.release(20000);
    EXPECT_TRUE(cadence.hold(20000, true).active);
}

TEST(PlasmaCharge, DisablingWhileChargingCancelsAndAHeldTriggerIsIgnored) {
    Trigger t;
    t.hold(20000);
    t.hold(20000);
    // The last argument disables the weapon while the trigger stays down. The charge is dropped
    // without a shot, although the energy would have paid for one.
    const PlasmaChargeTransition off = t.hold(20000, true, false);
    EXPECT_TRUE(off.cancelled);
    EXPECT_FALSE(off.active);
    EXPECT_FALSE(off.released_shot.has_value());
    EXPECT_FALSE(t.state.charging);

    // Enabled again with the trigger still held: nothing until it is released.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(t.hold(20000), PlasmaChargeTransition{});
    EXPECT_EQ(t.release(20000), PlasmaChargeTransition{});
    EXPECT_TRUE(t.hold(20000).active);

    // Disabled while idle: nothing was cancelled.
    Trigger idle;
    EXPECT_EQ(idle.release(20000, false), PlasmaChargeTransition{});
}

TEST(PlasmaCharge, KeyChangeResetsAndEndsTheStep) {
    Trigger t;
    t.hold(20000, true, true, 7);  // the first key change resets an idle state
    EXPECT_EQ(t.state.reset_key, 7u);
    // The trigger was down during the reset, so it is suppressed and the release below has to come
    // first before a hold can charge.
    EXPECT_TRUE(t.state.trigger_suppressed);
    t.release(20000, true, 7);
    t.hold(20000, true, true, 7);
    ASSERT_TRUE(t.state.charging);

    // Released on the very step the key changes: the reset output, no shot.
    const PlasmaChargeTransition reset = t.release(20000, true, 8);
    EXPECT_TRUE(reset.cancelled);
    EXPECT_FALSE(reset.released_shot.has_value());
    // The trigger was up during this reset, so nothing is suppressed and the next hold starts a
    // charge at once.
    EXPECT_FALSE(t.state.trigger_suppressed);
    EXPECT_EQ(t.state.reset_key, 8u);
    EXPECT_TRUE(t.hold(20000, true, true, 8).active);
}

TEST(PlasmaCharge, ShotForEnergy) {
    EXPECT_FALSE(plasma_shot_for_energy_milli(999).has_value());
    EXPECT_EQ(plasma_shot_for_energy_milli(1000), (PlasmaChargeShot{0, 1000, 14000, 1}));
    EXPECT_EQ(plasma_shot_for_energy_milli(8000), (PlasmaChargeShot{500, 8000, 28000, 1}));
    // The shot keeps the energy it was given, 11513, although 750 permille would cost 11500 by the
    // formula for held charges. Compare the held row with 14999, where the cost is worked out
    // again from the permille.
    EXPECT_EQ(plasma_shot_for_energy_milli(11513), (PlasmaChargeShot{750, 11513, 35000, 2}));
    EXPECT_EQ(plasma_shot_for_energy_milli(15000), (PlasmaChargeShot{1000, 15000, 42000, 2}));
    // Energy above the full cost of 15000 is cut down to it, even at the largest 32-bit value.
    EXPECT_EQ(plasma_shot_for_energy_milli(0xFFFFFFFFu), (PlasmaChargeShot{1000, 15000, 42000, 2}));
}

// Calling value() needs a successful result, so pass finite components only.
ProjectileVector3 vec(float x, float y, float z) {
    return ProjectileVector3::try_new(x, y, z).value();
}

// The x origin serves as a mark by which the pool test recognises a projectile again. Owner 5 and
// team B let it check that those are carried through too.
PlasmaProjectileSpec spec(float x = 0.0f) {
    return PlasmaProjectileSpec::try_new(drav_gameplay::PlayerId{5}, drav_gameplay::Team::B,
                                         vec(x, 0, 0), vec(0, 0, 1), vec(0, 0, 0),
                                         PlasmaChargeShot{0, 1000, 14000, 1})
        .value();
}

TEST(PlasmaProjectile, ValueConstructorsRefuseBadInput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(ProjectileVector3::try_new(nan, 0, 0).error(),
              SimulationInputError::non_finite("plasma projectile vector"));
    EXPECT_EQ(ProjectileVector3::try_new(0, 0, -inf).error(),
              SimulationInputError::non_finite("plasma projectile vector"));

    // Each row puts one field just outside its range: permille above 1000, energy outside 1000 to
    // 15000, the third value outside 14000 to 42000, and the last value outside 1 to 2.
    const PlasmaChargeShot bad_shots[] = {
        {1001, 15000, 42000, 2}, {0, 999, 14000, 1},  {0, 15001, 14000, 1}, {0, 1000, 13999, 1},
        {0, 1000, 42001, 1},     {0, 1000, 14000, 0}, {0, 1000, 14000, 3},
    };
    for (const PlasmaChargeShot& shot : bad_shots) {
        EXPECT_EQ(PlasmaProjectileSpec::try_new(drav_gameplay::PlayerId{0}, drav_gameplay::Team::A,
                                                vec(0, 0, 0), vec(0, 0, 1), vec(0, 0, 0), shot)
                      .error(),
                  SimulationInputError::out_of_range("plasma projectile shot"));
    }
    // The upper ends of all four ranges are themselves accepted.
    EXPECT_TRUE(PlasmaProjectileSpec::try_new(drav_gameplay::PlayerId{0}, drav_gameplay::Team::A,
                                              vec(0, 0, 0), vec(0, 0, 1), vec(0, 0, 0),
                                              PlasmaChargeShot{1000, 15000, 42000, 2})
                    .has_value());
    EXPECT_FALSE(PlasmaProjectileId::try_new(100).has_value());
    EXPECT_EQ(PlasmaProjectileId::try_new(99)->value(), 99);
}

TEST(PlasmaProjectile, PoolTakesTheLowestFreeSlot) {
    PlasmaProjectilePool pool;
    // The pool has 100 slots, and ids equal launch order only because it starts empty and nothing
    // is retired during the loop.
    for (int i = 0; i < 100; ++i) {
        const auto id = pool.launch(spec(static_cast<float>(i)));
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(id->value(), i);
    }
    EXPECT_EQ(pool.live_count(), 100u);
    EXPECT_FALSE(pool.next_available_id().has_value());
    // A launch into a full pool returns no id and leaves the live projectiles as they were.
    EXPECT_FALSE(pool.launch(spec()).has_value());
    EXPECT_EQ(pool.live_count(), 100u);

    const auto id37 = PlasmaProjectileId::try_new(37).value();
    const auto retired = pool.retire(id37);
    ASSERT_TRUE(retired.has_value());
    // Retiring hands back the stored projectile; 37 is the x given to the launch that took this
    // slot.
    EXPECT_EQ(retired->origin.x, 37.0f);
    EXPECT_EQ(retired->owner, drav_gameplay::PlayerId{5});
    EXPECT_EQ(retired->team, drav_gameplay::Team::B);
    EXPECT_EQ(pool.live_count(), 99u);
    EXPECT_FALSE(pool.projectile(id37).has_value());
    EXPECT_FALSE(pool.retire(id37).has_value());
    EXPECT_FALSE(pool.advance_projectile(id37, kFixedStepSeconds).has_value());
    EXPECT_EQ(pool.live_count(), 99u);
    EXPECT_EQ(pool.next_available_id()->value(), 37);
    // Slot 37 is the only free one, so the id is used again. An id kept from before the retire now
    // reaches the new projectile, as the x of -1 shows.
    EXPECT_EQ(pool.launch(spec(-1.0f))->value(), 37);
    EXPECT_EQ(pool.projectile(id37)->origin.x, -1.0f);
}

// At 400 units per second and 60 steps per second a bolt moves about 6.67 units a step. After 38
// steps it has gone 253.3, short of the 256 limit, and after 39 it has gone 260.
TEST(PlasmaProjectile, BoltExpiresOnItsThirtyNinthStep) {
    PlasmaProjectilePool pool;
    const auto launched = PlasmaProjectileSpec::try_new(
        drav_gameplay::PlayerId{1}, drav_gameplay::Team::A, vec(1, 2, 3), vec(0, 0, 1),
        vec(0, 0, 0), PlasmaChargeShot{0, 1000, 14000, 1});
    const auto id = pool.launch(launched.value()).value();
    const auto fresh = pool.projectile(id).value();
    EXPECT_EQ(fresh.velocity, (Float3{0, 0, 400}));
    EXPECT_EQ(fresh.travel_distance, 0.0f);
    EXPECT_EQ(fresh.launch_progress, 0.0f);

    int steps = 0;
    for (;;) {
        const auto moved = pool.advance_projectile(id, kFixedStepSeconds);
        ASSERT_TRUE(moved.has_value());
        ++steps;
        if (steps == 1) {
            EXPECT_NEAR(moved->snapshot.launch_progress, 0.6666667f, 1e-6f);
        }
        // Two steps of 0.667 would make 1.33, so this shows that the progress stops at 1.
        if (steps == 2) {
            EXPECT_EQ(moved->snapshot.launch_progress, 1.0f);
        }
        // The expiring step still returns a snapshot, while the pool has already freed the slot,
        // as the checks after the loop show.
        if (moved->outcome == PlasmaAdvanceOutcome::Expired) {
            EXPECT_GE(moved->snapshot.travel_distance, 256.0f);
            break;
        }
        EXPECT_LT(moved->snapshot.travel_distance, 256.0f);
        // Keeps the loop finite if the bolt never expires.
        ASSERT_LT(steps, 100);
    }
    EXPECT_EQ(steps, 39);
    EXPECT_EQ(pool.live_count(), 0u);
    EXPECT_FALSE(pool.projectile(id).has_value());
}

TEST(PlasmaProjectile, LaunchVelocityInheritsAndBadStepsDoNotMove) {
    PlasmaProjectilePool pool;
    const auto launched = PlasmaProjectileSpec::try_new(
        drav_gameplay::PlayerId{1}, drav_gameplay::Team::A, vec(0, 0, 0), vec(0.6f, 0, 0.8f),
        vec(10, 20, 30), PlasmaChargeShot{0, 1000, 14000, 1});
    const auto id = pool.launch(launched.value()).value();
    const auto snap = pool.projectile(id).value();
    // Velocity is direction * 400 plus the inherited velocity. Comparing bits with std::fma
    // requires a single rounding; a separate multiply and add could differ in the last bit.
    EXPECT_EQ(bits(snap.velocity.x), bits(std::fma(0.6f, 400.0f, 10.0f)));
    EXPECT_EQ(snap.velocity.y, 20.0f);
    EXPECT_EQ(bits(snap.velocity.z), bits(std::fma(0.8f, 400.0f, 30.0f)));
    // A zero, negative, NaN or infinite step is not reported as an error: the call returns
    // Advanced and the projectile stays at its origin.
    for (const float dt : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity()}) {
        const auto moved = pool.advance_projectile(id, dt);
        ASSERT_TRUE(moved.has_value());
        EXPECT_EQ(moved->outcome, PlasmaAdvanceOutcome::Advanced);
        EXPECT_EQ(moved->snapshot.position, (Float3{0, 0, 0}));
    }
}

}  // namespace
}  // namespace plasma_test
}  // namespace drav_simulation
