/*
 * Checks how one of three detail layers, 0 the finest and 2 the coarsest, is chosen and how a
 * change between two of them is faded. A perspective turns each layer's error into a projected
 * error, target_layer picks a layer from those with two thresholds, and ProgressiveLodPlan::plan
 * combines this with the previous plan and the resident layers. Tests pass each plan into the next
 * call with the generation raised by one, because a gap makes the plan restart.
 */
#include "drav_presentation/progressive_lod.h"

#include "drav_test/split_mix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace drav_presentation {
namespace progressive_lod_test {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr ResidentLayers kAll{true, true, true};

// Layers 1 and 2 have errors 10 and 40. A projected error of at most 1 lets a coarser layer in,
// and one above 2 drives it out again.
ProgressiveLodPolicy policy(double fade = 0.25) {
    return ProgressiveLodPolicy::try_new({10.0, 40.0}, 1.0, 2.0, fade).value();
}

// Straight ahead of the camera, with radius 1, scale 1, focal length 1000 and near distance 0.1.
// Far away the projected error is close to 1000 * error / depth, so error 10 at depth 1000 comes
// to about 10.
LodPerspective at_depth(double depth) {
    return LodPerspective::try_new({{0.0, 0.0}, depth, 1.0, 1.0, 1000.0, 0.1}).value();
}

// All bytes are equal, so two different numbers give two different keys.
FamilyKey key(std::uint8_t b) {
    FamilyKey k{};
    k.fill(b);
    return k;
}

TEST(ProgressiveLodPolicyTest, Refusals) {
    // Each call breaks one rule. The first has equal thresholds, which would leave no band between
    // them for hysteresis.
    EXPECT_FALSE(ProgressiveLodPolicy::try_new({1, 2}, 2.0, 2.0, 0.25).has_value());
    EXPECT_FALSE(ProgressiveLodPolicy::try_new({1, 2}, 1.0, 16.5, 0.25).has_value());
    EXPECT_FALSE(ProgressiveLodPolicy::try_new({1, 2}, 1.0, 2.0, 0.04).has_value());
    EXPECT_FALSE(ProgressiveLodPolicy::try_new({3, 2}, 1.0, 2.0, 0.25).has_value());
    EXPECT_FALSE(ProgressiveLodPolicy::try_new({1, 2.5e6}, 1.0, 2.0, 0.25).has_value());
    EXPECT_FALSE(ProgressiveLodPolicy::try_new({1, 2}, 0.0, 2.0, 0.25).has_value());
    EXPECT_FALSE(ProgressiveLodPolicy::try_new({1, kInf}, 1.0, 2.0, 0.25).has_value());
    // Equal errors are allowed, even both zero. The upper threshold of 16 passes here, while 16.5
    // is refused above.
    const auto zero = ProgressiveLodPolicy::try_new({0, 0}, 1.0, 16.0, 1.0);
    ASSERT_TRUE(zero.has_value());
    EXPECT_EQ(zero->e0, 0.0);
}

TEST(ProgressiveLodTest, ProjectedErrorFormula) {
    // The lateral offset {3, 4} has length 5, depth 100 less radius 2 gives d = 98, and scale 1.5
    // turns an error of 10 into s = 15.
    const LodPerspective p =
        LodPerspective::try_new({{3.0, 4.0}, 100.0, 2.0, 1.5, 800.0, 0.5}).value();
    // s = 15, d = 98: ((5 + 2) / 98 + 1) * (15 * 800) / (98 - 15).
    EXPECT_DOUBLE_EQ(projected_error(p, 10.0), (7.0 / 98.0 + 1.0) * 12000.0 / 83.0);
    EXPECT_EQ(projected_error(p, 0.0), 0.0);
    // A negative error reads as infinite, the worst case; reading it as 0 would make the layer
    // look perfect.
    EXPECT_EQ(projected_error(p, -1.0), kInf);
    // Here s = 65 * 1.5 = 97.5, so d - s = 0.5, exactly the near distance: equality already counts
    // as too close.
    EXPECT_EQ(projected_error(p, 65.0), kInf);  // near >= d - s
}

TEST(ProgressiveLodTest, TargetHysteresisSequence) {
    // Errors fall steadily: 0 -> 1 only once p1 <= lo, 1 -> 2 once p2 <= lo.
    EXPECT_EQ(target_layer(0, {0, 1.5, 5}, 1.0, 2.0), 0);
    // Equal to lo is enough to go coarser.
    EXPECT_EQ(target_layer(0, {0, 1.0, 5}, 1.0, 2.0), 1);
    // Both errors are within lo, so layer 0 goes straight to 2 without stopping at 1.
    EXPECT_EQ(target_layer(0, {0, 0.5, 1.0}, 1.0, 2.0), 2);
    EXPECT_EQ(target_layer(1, {0, 0.5, 1.5}, 1.0, 2.0), 1);
    EXPECT_EQ(target_layer(1, {0, 0.4, 0.9}, 1.0, 2.0), 2);
    // Rising again: 2 stays between lo and hi, leaves only above hi.
    EXPECT_EQ(target_layer(2, {0, 0.9, 1.9}, 1.0, 2.0), 2);
    // p2 = 2.1 drives layer 2 out, while p1 = 1.5 is still within hi, so 1 will do. In the next
    // row p1 = 2.5 is above hi too, which sends it on to 0.
    EXPECT_EQ(target_layer(2, {0, 1.5, 2.1}, 1.0, 2.0), 1);
    EXPECT_EQ(target_layer(2, {0, 2.5, 4.0}, 1.0, 2.0), 0);
    EXPECT_EQ(target_layer(1, {0, 1.9, 4.0}, 1.0, 2.0), 1);
    EXPECT_EQ(target_layer(1, {0, 2.1, 4.0}, 1.0, 2.0), 0);
    // Even layer 0 has an infinite error here, yet 0 is the answer, as nothing finer exists.
    EXPECT_EQ(target_layer(2, {kInf, kInf, kInf}, 1.0, 2.0), 0);
}

// Plans frame after frame with all layers resident; a 0.05 s fade completes within one 0.1 s
// frame, so the shown layer follows the target with one frame of fade.
TEST(ProgressiveLodTest, PlanFollowsDistanceWithHysteresis) {
    const ProgressiveLodPolicy fast =
        ProgressiveLodPolicy::try_new({10, 40}, 1.0, 2.0, 0.05).value();
    ProgressiveLodPlan state;
    std::uint64_t frame = 1;
    // Feeds the last plan back in with the next generation. A gap in the generations would restart
    // the plan, and the hysteresis would not be tested. The value returned is the second summary
    // entry, which holds the settled layer.
    auto step = [&](double depth) {
        state = ProgressiveLodPlan::plan(state, key(1), fast, at_depth(depth), kAll, frame++, 0.1)
                    .value();
        return state.summary[1];
    };
    EXPECT_EQ(step(1000), 0);  // p1 ~ 10.1: stays on 0
    EXPECT_EQ(step(6000), 0);  // p1 ~ 1.67: between lo and hi
    // The result is not checked, because the fade only starts in this call; the next call at the
    // same depth completes it.
    step(12000);               // p1 ~ 0.83 <= lo, p2 ~ 3.3: fade to 1 starts
    EXPECT_EQ(step(12000), 1);
    step(50000);  // p2 ~ 0.8: fade to 2
    EXPECT_EQ(step(50000), 2);
    // The same depth reached from layer 1 would stay on 1, since 1.6 is above lo. The answer
    // depends on where the plan came from.
    EXPECT_EQ(step(25000), 2);  // p2 ~ 1.6: stays
    step(15000);                // p2 ~ 2.67 > hi, p1 ~ 0.67: back to 1
    EXPECT_EQ(step(15000), 1);
    EXPECT_FALSE(state.restarted);
}

TEST(ProgressiveLodTest, CameraInsideTheSphereRefinesToZero) {
    // Depth 0.5 is less than the radius 1, so d is negative and no finite error can be computed.
    const LodPerspective inside =
        LodPerspective::try_new({{0, 0}, 0.5, 1.0, 1.0, 1000.0, 0.1}).value();
    const ProgressiveLodPolicy pol = policy();
    // Settled on 2 last frame.
    ProgressiveLodPlan state =
        ProgressiveLodPlan::plan({}, key(1), pol, at_depth(1e6), kAll, 1, 0).value();
    state = ProgressiveLodPlan::plan(state, key(1), pol, at_depth(1e6), kAll, 2, 1.0).value();
    // Pins the starting point: unless 2 is settled and no fade runs, the change to 0 below would
    // prove nothing.
    ASSERT_EQ(state.settled_layer, 2);
    ASSERT_FALSE(state.transitioning);
    const auto plan = ProgressiveLodPlan::plan(state, key(1), pol, inside, kAll, 3, 0.01).value();
    EXPECT_EQ(plan.projected, (std::array<double, 3>{kInf, kInf, kInf}));
    // Even with every error infinite, the plan fades towards 0 and does not jump.
    EXPECT_TRUE(plan.transitioning);
    EXPECT_EQ(plan.to_layer, 0);
    // Without a state it starts on 0 directly.
    const auto fresh = ProgressiveLodPlan::plan({}, key(1), pol, inside, kAll, 1, 0).value();
    EXPECT_EQ(fresh.settled_layer, 0);
    EXPECT_FALSE(fresh.transitioning);
}

TEST(ProgressiveLodTest, FadeOfAQuarterSecondEndsOnFrame15At60Hz) {
    const ProgressiveLodPolicy pol = policy(0.25);
    // The host's frame time arrives as a 32-bit float.
    const double dt = static_cast<double>(1.0f / 60.0f);
    ProgressiveLodPlan state =
        ProgressiveLodPlan::plan({}, key(1), pol, at_depth(1000), kAll, 1, 0).value();
    ASSERT_EQ(state.settled_layer, 0);
    // At depth 1e6 the errors are about 0.01 and 0.04, both far below lo, so the target goes from
    // 0 straight to 2.
    state = ProgressiveLodPlan::plan(state, key(1), pol, at_depth(1e6), kAll, 2, dt).value();
    ASSERT_TRUE(state.transitioning);  // the fade starts with elapsed 0
    // Counts from the frame after the start, as the starting frame adds nothing to elapsed.
    int frames = 0;
    double previous_w = 0.0;
    while (state.transitioning) {
        state = ProgressiveLodPlan::plan(state, key(1), pol, at_depth(1e6), kAll,
                                         state.generation + 1, dt)
                    .value();
        ++frames;
        if (state.transitioning) {
            // Fading finer to coarser: the coarser layer's range grows each frame.
            EXPECT_GT(state.second.upper, previous_w);
            previous_w = state.second.upper;
        }
        // Ends the loop with a failure if the fade never finishes.
        ASSERT_LT(frames, 100);
    }
    // As a float, 1/60 is rounded up to about 0.0166666675, so 15 frames add up to just over 0.25.
    // Rounded down, the sum would fall short and a sixteenth frame would be needed.
    EXPECT_EQ(frames, 15);
    EXPECT_EQ(state.settled_layer, 2);
    EXPECT_EQ(state.summary, (std::array<std::uint8_t, 4>{1, 2, 0, 0}));
}

TEST(ProgressiveLodTest, ReversalMirrorsElapsed) {
    const ProgressiveLodPolicy pol = policy(0.25);
    ProgressiveLodPlan state =
        ProgressiveLodPlan::plan({}, key(1), pol, at_depth(1000), kAll, 1, 0).value();
    state = ProgressiveLodPlan::plan(state, key(1), pol, at_depth(1e6), kAll, 2, 0.1).value();
    // The call before starts the fade with elapsed 0 and this one brings it to 0.1, so the coarser
    // layer covers 0.1 / 0.25 = 0.4.
    state = ProgressiveLodPlan::plan(state, key(1), pol, at_depth(1e6), kAll, 3, 0.1).value();
    ASSERT_TRUE(state.transitioning);
    const double coverage_coarse = state.second.upper - state.second.lower;  // 0.4
    // The target returns to 0: from and to swap, elapsed = fade - elapsed, then dt is added.
    state = ProgressiveLodPlan::plan(state, key(1), pol, at_depth(1000), kAll, 4, 0.0).value();
    ASSERT_TRUE(state.transitioning);
    EXPECT_EQ(state.from_layer, 2);
    EXPECT_EQ(state.to_layer, 0);
    // Layer 2 was in second and is now in first, the place of the layer being left. It covers 1 -
    // 0.15 / 0.25 = 0.4, as before the turn.
    EXPECT_NEAR(state.first.upper - state.first.lower, coverage_coarse, 1e-12);  // no jump
}

TEST(ProgressiveLodTest, LongFrameRestarts) {
    const ProgressiveLodPolicy pol = policy(0.25);
    ProgressiveLodPlan state =
        ProgressiveLodPlan::plan({}, key(1), pol, at_depth(1000), kAll, 1, 0).value();
    state = ProgressiveLodPlan::plan(state, key(1), pol, at_depth(1e6), kAll, 2, 0.1).value();
    state = ProgressiveLodPlan::plan(state, key(1), pol, at_depth(1e6), kAll, 3, 0.1).value();
    ASSERT_TRUE(state.transitioning);
    // Stored apart from state, so that each case below starts from the same running fade.
    const auto restarted =
        ProgressiveLodPlan::plan(state, key(1), pol, at_depth(1e6), kAll, 4, 1.5).value();
    EXPECT_TRUE(restarted.restarted);
    EXPECT_EQ(restarted.elapsed, 0.0);
    EXPECT_TRUE(restarted.first.visible);
    EXPECT_EQ(restarted.first.layer, 0);  // the finer of the fade's layers
    // The 0.4 already faded is given up, and the finer layer covers the full range again.
    EXPECT_EQ(restarted.first.upper - restarted.first.lower, 1.0);
    EXPECT_FALSE(restarted.second.visible);  // a new fade may start with an empty range
    // A skipped generation, another key or another policy restart as well.
    EXPECT_TRUE(
        ProgressiveLodPlan::plan(state, key(1), pol, at_depth(1e6), kAll, 5, 0.1)->restarted);
    // Generation 4 and a frame time of 0.1 would continue the fade, so here the key alone, and
    // next the policy alone, causes the restart.
    EXPECT_TRUE(
        ProgressiveLodPlan::plan(state, key(2), pol, at_depth(1e6), kAll, 4, 0.1)->restarted);
    EXPECT_TRUE(ProgressiveLodPlan::plan(state, key(1), policy(0.5), at_depth(1e6), kAll, 4, 0.1)
                    ->restarted);
    // A negative or infinite frame time gives no plan at all, unlike the long one of 1.5, which
    // only restarts.
    EXPECT_FALSE(
        ProgressiveLodPlan::plan(state, key(1), pol, at_depth(1e6), kAll, 4, -0.1).has_value());
    EXPECT_FALSE(
        ProgressiveLodPlan::plan(state, key(1), pol, at_depth(1e6), kAll, 4, kInf).has_value());
}

TEST(ProgressiveLodTest, ResidencyIsRespected) {
    const ProgressiveLodPolicy pol = policy();
    const ResidentLayers only2{false, false, true};
    // At depth 1000 the error of layer 1 is about 10, far above hi, so layer 0 is wanted while
    // only 2 is resident.
    auto plan = ProgressiveLodPlan::plan({}, key(1), pol, at_depth(1000), only2, 1, 0).value();
    EXPECT_FALSE(plan.first.visible);  // f = 0 is not resident and neither is layer 0
    // Restart with a same-key state: the first resident layer, 2, and the target 0 waits.
    plan = ProgressiveLodPlan::plan(plan, key(1), pol, at_depth(1000), only2, 5, 0).value();
    EXPECT_EQ(plan.settled_layer, 2);
    EXPECT_TRUE(plan.first.visible);
    EXPECT_FALSE(plan.transitioning);
    EXPECT_EQ(plan.summary, (std::array<std::uint8_t, 4>{1, 2, 1, 0}));
    // Consecutive generations, so these are ordinary steps. The plan must hold layer 2 and not
    // start a fade towards the missing layer 0.
    for (std::uint64_t g = 6; g < 10; ++g) {
        plan = ProgressiveLodPlan::plan(plan, key(1), pol, at_depth(1000), only2, g, 0.1).value();
        EXPECT_EQ(plan.settled_layer, 2);
        EXPECT_FALSE(plan.transitioning);
    }
    // With nothing resident the call still succeeds and returns a plan that shows no layer.
    const auto none =
        ProgressiveLodPlan::plan({}, key(1), pol, at_depth(1000), {false, false, false}, 1, 0);
    EXPECT_FALSE(none->first.visible);
    EXPECT_FALSE(none->second.visible);
}

TEST(ProgressiveLodTest, RandomSequencesNeverOverlapAndTheFinerLayerHoldsTheTop) {
    // The seed is fixed, so each run gives the same sequences, and the sequence and frame printed
    // on a failure can be reached again.
    drav_test::SplitMix64 rng{0x10d};
    // Keeps the top 53 bits, as many as a double's significand holds, and scales them into the
    // range from 0 up to but not including 1.
    auto uniform = [&] { return static_cast<double>(rng.next() >> 11) * 0x1.0p-53; };
    for (int sequence = 0; sequence < 10000; ++sequence) {
        const double e1 = uniform() * 50.0;
        // The ranges keep value() from failing: the second error is not below the first, lo stays
        // below 1.5 to 2, hi lies between 2 and 12, and the fade is 0.05 to 1.
        const auto pol =
            ProgressiveLodPolicy::try_new({e1, e1 + uniform() * 50.0}, 0.5 + uniform(),
                                          2.0 + uniform() * 10.0, 0.05 + uniform() * 0.95)
                .value();
        ProgressiveLodPlan state;
        std::uint64_t generation = rng.below<std::uint64_t>(4);
        for (int frame = 0; frame < 24; ++frame) {
            const ResidentLayers resident{rng.below(8) != 0, rng.below(4) != 0, rng.below(4) != 0};
            const double depth = 1.0 + uniform() * 20000.0;
            // One frame in ten skips a generation and one in twenty is 1.5 long, so restarts are
            // mixed in among ordinary steps.
            generation += rng.below(10) == 0 ? 2 : 1;
            const double dt = rng.below(20) == 0 ? 1.5 : uniform() * 0.1;
            const auto next =
                ProgressiveLodPlan::plan(state, key(rng.below<std::uint8_t>(20) == 0 ? 2 : 1), pol,
                                         at_depth(depth), resident, generation, dt);
            ASSERT_TRUE(next.has_value());
            state = *next;
            const LodLayer& a = state.first;
            const LodLayer& b = state.second;
            for (const LodLayer* l : {&a, &b}) {
                if (!l->visible) continue;
                EXPECT_TRUE(resident[l->layer]);
                EXPECT_GE(l->lower, 0.0);
                EXPECT_LE(l->upper, 1.0);
                // A visible layer must own part of the range; one with an empty range has to be
                // marked not visible.
                EXPECT_LT(l->lower, l->upper);
            }
            if (a.visible && b.visible) {
                ASSERT_NE(a.layer, b.layer);
                // Sorted by layer number, not by first and second, because first is the coarser
                // layer when a fade runs from 2 to 0.
                const LodLayer& finer = a.layer < b.layer ? a : b;
                const LodLayer& coarser = a.layer < b.layer ? b : a;
                EXPECT_EQ(finer.upper, 1.0) << sequence << "/" << frame;
                EXPECT_EQ(coarser.lower, 0.0) << sequence << "/" << frame;
                // With the two lines above, this makes the ranges meet exactly, for example 0 to
                // 0.3 and 0.3 to 1. Equality is exact, so even a gap or overlap from rounding
                // fails.
                EXPECT_EQ(coarser.upper, finer.lower) << sequence << "/" << frame;
            } else if (a.visible || b.visible) {
                const LodLayer& only = a.visible ? a : b;
                // A layer shown alone must cover everything, or holes would appear where no second
                // layer fills in.
                EXPECT_EQ(only.upper - only.lower, 1.0) << sequence << "/" << frame;
            }
        }
    }
}

TEST(LodLayerTest, Dither) {
    // A layer that covers the full range needs no dither.
    EXPECT_FALSE((LodLayer{true, 0.0, 1.0, 0}).dither().has_value());
    // A range that ends at 1 gives phase 1 and its lower bound, here 0.25. The range below starts
    // at 0 and gives phase 0 and its upper bound, 0.6. One number is enough, as the phase tells
    // which end is fixed.
    const auto upper = LodLayer{true, 0.25, 1.0, 0}.dither();
    ASSERT_TRUE(upper.has_value());
    EXPECT_EQ(upper->phase, 1);
    EXPECT_EQ(upper->value, 0.25f);
    const auto lower = LodLayer{true, 0.0, 0.6, 1}.dither();
    ASSERT_TRUE(lower.has_value());
    EXPECT_EQ(lower->phase, 0);
    EXPECT_EQ(lower->value, 0.6f);
}

TEST(ProgressiveLodTest, LimitToSingleLayerKeepsTheWiderRange) {
    ProgressiveLodPlan plan;
    plan.present = true;
    plan.transitioning = true;
    plan.from_layer = 0;
    plan.to_layer = 1;
    // Covers 0.3 of the range against 0.7 for the second layer, so layer 1 is the one to keep.
    plan.first = {true, 0.7, 1.0, 0};
    plan.second = {true, 0.0, 0.7, 1};
    plan.summary = {1, 0, 1, 1};
    const auto single = plan.limit_to_single_layer();
    EXPECT_EQ(single.settled_layer, 1);
    EXPECT_FALSE(single.transitioning);
    // The layer kept moves from second into first and is widened to the full range, so no hole is
    // left where layer 0 was.
    EXPECT_EQ(single.first, (LodLayer{true, 0.0, 1.0, 1}));
    EXPECT_FALSE(single.second.visible);
    EXPECT_EQ(single.summary, (std::array<std::uint8_t, 4>{1, 1, 0, 1}));
    plan.first = {true, 0.5, 1.0, 0};
    plan.second = {true, 0.0, 0.5, 1};
    EXPECT_EQ(plan.limit_to_single_layer().settled_layer, 0);  // a tie keeps the finer
    // A plan that shows nothing must not gain a visible layer by being limited.
    ProgressiveLodPlan empty;
    EXPECT_EQ(empty.limit_to_single_layer().first.visible, false);
}

TEST(LodCameraTest, FromCameraAndPerspective) {
    Camera camera;
    camera.eye = {0, 0, 0};
    camera.target = {0, 0, 10};
    camera.vertical_fov_degrees = 90.0f;
    const auto lod = LodCamera::from_camera(camera, 1000);
    ASSERT_TRUE(lod.has_value());
    // Half the height over the tangent of half the angle: 500 / tan(45 degrees) = 500.
    EXPECT_NEAR(lod->focal_pixels, 500.0, 1e-9);
    const auto p = lod->perspective({3, 4, 20}, 2.0, 1.0);
    ASSERT_TRUE(p.has_value());
    // Depth is measured along the view direction, not as the distance to the point, which would be
    // about 20.6.
    EXPECT_DOUBLE_EQ(p->depth, 20.0);
    // The sideways offset {3, 4} is reduced to its length, 5, in the first component, which leaves
    // 0 for the second.
    EXPECT_DOUBLE_EQ(p->lateral[0], 5.0);
    EXPECT_EQ(p->lateral[1], 0.0);
    EXPECT_FALSE(LodCamera::from_camera(camera, 0).has_value());
    EXPECT_FALSE(LodCamera::from_camera(camera, 65537).has_value());
    // Each of these breaks one input: an infinite coordinate, a third argument of 0 and a second
    // argument of 2e12.
    EXPECT_FALSE(lod->perspective({kInf, 0, 0}, 1.0, 1.0).has_value());
    EXPECT_FALSE(lod->perspective({0, 0, 5}, 1.0, 0.0).has_value());
    EXPECT_FALSE(lod->perspective({0, 0, 5}, 2e12, 1.0).has_value());
}

}  // namespace
}  // namespace progressive_lod_test
}  // namespace drav_presentation
