/*
 * Checks how a decoy flare's flight is planned, sampled and kept in its pool. A plan turns tick
 * counts, a heading and a side into positions and times in seconds, or refuses the input with a
 * named error. Sampling a plan gives position, velocity and intensity for a time since launch, and
 * the pool advances that time for each flare in a slot. A flare goes from launch through repeated
 * advances to expiry, or is retired earlier, and either way its slot becomes free again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "drav_simulation/decoy_flare.h"
#include "drav_simulation/fixed_step.h"
#include "kernel_test_support.h"

namespace drav_simulation {
namespace decoy_flare_test {

namespace {

using drav_kernel_tests::bits;
constexpr float DT = kFixedStepSeconds;
const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
// In order: lifetime, rise and fade in ticks, the rise height, and the clearance added to the base
// clearance. At 30 ticks per second the tick counts become 4 s, 0.4 s and 1 s.
constexpr DecoyFlareTiming kBuiltIn{120, 12, 30, 32, 8};
constexpr Float3 kOrigin{100, 20, -50};

// The tests that sample or launch share this plan: heading +Z, side +1 and a base clearance of 24.
// A refused plan would fail here, at value(), before a test uses it.
DecoyFlareFlightPlan built_in_plan() {
    return DecoyFlareFlightPlan::try_new(kOrigin, 0.0f, 1.0f, 1.0f, kBuiltIn, 30, 24.0f).value();
}

TEST(DecoyFlarePlan, BuiltInPlanStartsBehindAndToTheSide) {
    const DecoyFlareFlightPlan plan = built_in_plan();
    EXPECT_EQ(plan.origin, kOrigin);
    // The offset from the origin is (4, 6, -3): 4 to the side, 6 up and 3 against the heading +Z.
    // The end adds the rise height to the origin, not to the start: 20 + 32 = 52.
    EXPECT_EQ(plan.start, (Float3{104, 26, -53}));
    EXPECT_EQ(plan.end, (Float3{104, 52, -53}));
    EXPECT_EQ(plan.rise_seconds, 0.4f);
    EXPECT_EQ(plan.lifetime_seconds, 4.0f);
    EXPECT_EQ(plan.fade_seconds, 1.0f);
    EXPECT_EQ(plan.diversion_clearance, 32.0f);  // against sqrt(1049) = 32.39 to the end

    // The other side mirrors the sideways offset; the heading need not be unit length.
    const auto left =
        DecoyFlareFlightPlan::try_new(kOrigin, 0.0f, 5.0f, -1.0f, kBuiltIn, 30, 24.0f).value();
    EXPECT_EQ(left.start, (Float3{96, 26, -53}));
    const auto east =
        DecoyFlareFlightPlan::try_new(kOrigin, 2.0f, 0.0f, 1.0f, kBuiltIn, 30, 24.0f).value();
    // Heading +X turns the same offset: 3 back is now along -X, giving 97, and side +1 points
    // along -Z, giving -54.
    EXPECT_EQ(east.start, (Float3{97, 26, -54}));
}

TEST(DecoyFlarePlan, Refusals) {
    using E = SimulationInputError;
    struct Row {
        const char* what;
        Float3 origin;
        float hx, hz, side;
        DecoyFlareTiming timing;
        std::uint32_t rate;
        float base;
        E error;
    };
    // Most refusals share this one error, so the row's text is what tells them apart when an
    // expectation fails. A NaN heading also lands here, while a zero or very short one has an
    // error of its own.
    const E plan = E::out_of_range("decoy flare plan");
    const Row rows[] = {
        {"zero heading", kOrigin, 0, 0, 1, kBuiltIn, 30, 24,
         E::out_of_range("decoy flare heading")},
        {"short heading", kOrigin, 0.00005f, 0.00005f, 1, kBuiltIn, 30, 24,
         E::out_of_range("decoy flare heading")},
        {"side 0.5", kOrigin, 0, 1, 0.5f, kBuiltIn, 30, 24, plan},
        {"side 0", kOrigin, 0, 1, 0.0f, kBuiltIn, 30, 24, plan},
        {"tick rate 0", kOrigin, 0, 1, 1, kBuiltIn, 0, 24, plan},
        {"rise height 0", kOrigin, 0, 1, 1, {120, 12, 30, 0, 8}, 30, 24, plan},
        {"rise ticks 0", kOrigin, 0, 1, 1, {120, 0, 30, 32, 8}, 30, 24, plan},
        {"lifetime not above rise", kOrigin, 0, 1, 1, {12, 12, 30, 32, 8}, 30, 24, plan},
        {"fade 0", kOrigin, 0, 1, 1, {120, 12, 0, 32, 8}, 30, 24, plan},
        {"fade = lifetime - rise", kOrigin, 0, 1, 1, {120, 12, 108, 32, 8}, 30, 24, plan},
        {"base clearance 0", kOrigin, 0, 1, 1, kBuiltIn, 30, 0, plan},
        {"base clearance NaN", kOrigin, 0, 1, 1, kBuiltIn, 30, kNan, plan},
        {"heading NaN", kOrigin, kNan, 1, 1, kBuiltIn, 30, 24, plan},
        {"clearance beyond the end", kOrigin, 0, 1, 1, kBuiltIn, 30, 24.5f,
         E::out_of_range("decoy flare diversion clearance")},
        {"origin infinite",
         {kInf, 0, 0},
         0,
         1,
         1,
         kBuiltIn,
         30,
         24,
         E::non_finite("plasma projectile vector")},
    };
    for (const Row& row : rows) {
        const auto result = DecoyFlareFlightPlan::try_new(row.origin, row.hx, row.hz, row.side,
                                                          row.timing, row.rate, row.base);
        // An assertion, so that error() is not read from a result that holds a plan.
        ASSERT_FALSE(result.has_value()) << row.what;
        EXPECT_EQ(result.error(), row.error) << row.what << ": " << result.error().message();
    }
    // One fade tick fewer than lifetime - rise is accepted.
    EXPECT_TRUE(
        DecoyFlareFlightPlan::try_new(kOrigin, 0, 1, 1, {120, 12, 107, 32, 8}, 30, 24).has_value());
}

TEST(DecoyFlarePlan, SampleRows) {
    const DecoyFlareFlightPlan plan = built_in_plan();
    const DecoyFlareSample at_start = plan.sample(0.0f);
    EXPECT_EQ(at_start.position, plan.start);
    EXPECT_EQ(at_start.velocity, (Float3{0, 0, 0}));
    EXPECT_EQ(at_start.intensity, 1.0f);

    // Half the rise time gives half the way, 26 + 13 = 39, and the highest speed of an eased
    // motion that starts and ends at rest.
    const DecoyFlareSample halfway = plan.sample(plan.rise_seconds / 2.0f);
    EXPECT_EQ(halfway.position, (Float3{104, 39, -53}));
    // 1.5 * (end - start) / rise = 1.5 * 26 / 0.4 = 97.5 upwards.
    EXPECT_EQ(halfway.velocity.x, 0.0f);
    EXPECT_NEAR(halfway.velocity.y, 97.5f, 1e-4f);
    EXPECT_EQ(halfway.velocity.z, 0.0f);

    for (const float t : {0.4f, 1.0f, 3.9f, 10.0f}) {
        const DecoyFlareSample rested = plan.sample(t);
        EXPECT_EQ(rested.position, plan.end) << t;
        EXPECT_EQ(rested.velocity, (Float3{0, 0, 0})) << t;
    }
    // The fade takes up the last second of the 4 s life, so 3 s is still fully lit and 3.5 s is
    // halfway down.
    EXPECT_EQ(plan.sample(3.0f).intensity, 1.0f);
    EXPECT_EQ(plan.sample(3.5f).intensity, 0.5f);
    EXPECT_EQ(plan.sample(4.0f).intensity, 0.0f);
    EXPECT_EQ(plan.sample(9.0f).intensity, 0.0f);  // held at the end of life
    // Negative and non-finite times are sampled as time 0 and do not fail, so the flare shows at
    // its start, fully lit.
    for (const float bad : {kNan, kInf, -kInf, -3.0f}) {
        const DecoyFlareSample s = plan.sample(bad);
        EXPECT_EQ(s.position, plan.start) << bad;
        EXPECT_EQ(s.intensity, 1.0f) << bad;
    }
    EXPECT_EQ(plan.sample(kInf).position, plan.start) << "a non-finite time counts as 0";
}

DecoyFlareSpec spec(std::uint64_t identity) {
    return DecoyFlareSpec{identity, built_in_plan(), drav_gameplay::PlayerId{4},
                          drav_gameplay::Team::B};
}

TEST(DecoyFlarePool, LifeOfABuiltInFlare) {
    DecoyFlarePool pool;
    const auto id = pool.launch(spec(99)).value();
    EXPECT_EQ(id.value(), 0);
    EXPECT_EQ(pool.live_count(), 1u);
    const auto fresh = pool.flare(id).value();
    EXPECT_EQ(fresh.identity, 99u);
    EXPECT_EQ(fresh.owner, drav_gameplay::PlayerId{4});
    EXPECT_EQ(fresh.use, DecoyFlareUse::Live);
    EXPECT_FALSE(fresh.can_divert);

    int step = 0;
    int first_divert = -1;
    int last_lit = -1;
    std::optional<DecoyFlareAdvance> moved;
    // The advance that expires the flare still returns a snapshot, which the checks after the loop
    // read. The limit of 1000 steps ends the loop if the flare never expires, as 4 s need only
    // about 240.
    do {
        moved = pool.advance(id, DT);
        ASSERT_TRUE(moved.has_value());
        ++step;
        if (moved->snapshot.can_divert && first_divert < 0) first_divert = step;
        if (moved->snapshot.sample.intensity == 1.0f) last_lit = step;
    } while (moved->outcome == DecoyFlareAdvanceOutcome::Advanced && step < 1000);
    // Diverts from the end of its rise (0.4 s), fully lit until 3 s, expires at 4 s.
    EXPECT_GE(moved->snapshot.elapsed_seconds, 4.0f);
    EXPECT_LT(moved->snapshot.elapsed_seconds - DT, 4.0f);
    // Together these two bounds allow only the first step that reaches 0.4 s: 24 / 60 = 0.4, while
    // 23 / 60 = 0.383. The small tolerance covers rounding in the product.
    EXPECT_GE(first_divert * DT, 0.4f - 1e-6f);
    EXPECT_LT((first_divert - 1) * DT, 0.4f);
    EXPECT_NEAR(last_lit * DT, 3.0f, DT);
    EXPECT_EQ(pool.live_count(), 0u);
    EXPECT_FALSE(pool.flare(id).has_value());
    EXPECT_FALSE(pool.advance(id, DT).has_value());
}

TEST(DecoyFlarePool, SlotsIdentityAndUse) {
    DecoyFlarePool pool;
    EXPECT_FALSE(pool.launch(spec(0)).has_value()) << "identity 0 is refused";
    EXPECT_EQ(pool.live_count(), 0u);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(pool.launch(spec(1000 + i))->value(), i);
    // With its 24 slots taken the pool refuses a launch and leaves the live flares as they are.
    EXPECT_FALSE(pool.launch(spec(5)).has_value());
    EXPECT_EQ(pool.live_count(), 24u);

    const auto id3 = DecoyFlareId::try_new(3).value();
    // Marking a flare used does not free its slot: it can still be advanced and retired below.
    EXPECT_TRUE(pool.mark_used(id3));
    EXPECT_EQ(pool.flare(id3)->use, DecoyFlareUse::Used);
    // A bad step keeps the elapsed time.
    EXPECT_EQ(pool.advance(id3, kNan)->snapshot.elapsed_seconds, 0.0f);
    EXPECT_EQ(pool.advance(id3, -1.0f)->snapshot.elapsed_seconds, 0.0f);
    const auto retired = pool.retire(id3);
    ASSERT_TRUE(retired.has_value());
    EXPECT_EQ(retired->identity, 1003u);
    EXPECT_FALSE(pool.retire(id3).has_value());
    EXPECT_FALSE(pool.mark_used(id3));
    EXPECT_EQ(pool.live_count(), 23u);
    // The freed slot 3 is the only one available, so the new flare gets the same id as the retired
    // one. Its use starts as Live again, so nothing of the former flare's use carries over.
    EXPECT_EQ(pool.launch(spec(7))->value(), 3);
    EXPECT_EQ(pool.flare(id3)->use, DecoyFlareUse::Live);
    EXPECT_FALSE(DecoyFlareId::try_new(24).has_value());
}

}  // namespace
}  // namespace decoy_flare_test
}  // namespace drav_simulation
