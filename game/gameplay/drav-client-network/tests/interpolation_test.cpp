/*
 * Checks with GoogleTest how replicated world frames become the ships that are presented. Frames
 * enter through offer, sample moves a render clock by the frame time and returns the world at that
 * clock, and telemetry exposes the clock and buffer state that many expectations read. The clock
 * runs at 60 ticks a second and trails the newest frame by the delay, so the order of offers and
 * samples decides the results. Later tests go without the interpolator: they blend or project
 * hand-built frames, then edit an InterpolatedWorldFrame directly. Inputs are integers in
 * centimetres, tenths or packed bits, and the expected values are the scaled floats.
 */
#include "drav_client_network/world_interpolation.h"
#include "reception_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace drav_client_network {
namespace interpolation_test {

namespace {

using namespace drav_reception_tests;
using Phase = WorldInterpolationPhase;

// One ship at a position (centimetres) with a velocity, the rest of the typical ship.
ReplicatedShip moving(std::uint8_t player, Vector3i position, Vector3i velocity = {0, 0, 0},
                      QuantizedRotation rotation = {32767, 0, 0, 0}) {
    // Starting from a complete ship's fields means that only position, velocity and rotation
    // differ between test frames. The default rotation of 32767 is presented as exactly 1.0, the
    // identity.
    auto f = ship(player).fields();
    f.position = position;
    f.velocity = velocity;
    f.rotation = rotation;
    return must(ReplicatedShip::try_new(f));
}

// Ship 0 at x = tick metres: the presented x tells which tick was sampled.
WorldFrame at_tick(std::uint64_t tick) {
    // Positions are centimetres, so tick 9 becomes x = 900 and is presented as 9.0. The product is
    // taken in 32 bits, which limits the tick to about 21 million; the largest one used here is
    // 3621.
    return world_frame(static_cast<std::int64_t>(tick),
                       {moving(0, {static_cast<std::int32_t>(tick) * 100, 0, 0})});
}

// Reads the first ship without a check, so the frame must hold at least one. An interpolator
// without frames returns a count of 0, which must not be passed here.
float sampled_tick(const InterpolatedWorldFrame& frame) {
    return frame.ships()[0].position[0];
}

// The span from the oldest to the newest frame decides the start, not the number of frames: 3 to 6
// spans three ticks and keeps priming, while 3 to 9 spans six and starts the clock at 9 - 6 = 3.
TEST(WorldFrameInterpolator, PrimesUntilTheFramesSpanTheDelayAndStartsDelayTicksBehind) {
    WorldFrameInterpolator i(6);
    EXPECT_EQ(i.phase(), Phase::Empty);
    EXPECT_TRUE(i.offer(at_tick(3)));
    EXPECT_EQ(i.phase(), Phase::Priming);
    EXPECT_TRUE(i.offer(at_tick(6)));
    EXPECT_EQ(i.phase(), Phase::Priming);
    EXPECT_FALSE(i.telemetry().render_tick);
    // While priming a sample shows the oldest frame as it is.
    EXPECT_EQ(sampled_tick(i.sample(0.016f)), 3.0f);
    EXPECT_TRUE(i.offer(at_tick(9)));
    EXPECT_EQ(i.phase(), Phase::Running);
    EXPECT_EQ(i.telemetry().render_tick, std::optional<double>(3.0));
    // The first sample after a start presents the starting tick whatever its frame time, so even
    // half a second leaves the clock at 3.
    const auto first = i.sample(0.5f);
    EXPECT_EQ(sampled_tick(first), 3.0f);
    EXPECT_EQ(i.telemetry().render_tick, std::optional<double>(3.0));
}

// Frames 0, 3, ... 21 with delay 6: the clock starts at 15 and the first sample stays there.
WorldFrameInterpolator running_at_15(std::uint8_t delay = 6) {
    // The clock ends at 15 only for a delay of 6; another delay puts it elsewhere. The eight
    // frames from 0 to 21 are exactly as many as the buffer keeps, so in the tests that use this
    // each further frame pushes out the oldest.
    WorldFrameInterpolator i(delay);
    for (std::uint64_t t = 0; t <= 21; t += 3)
        i.offer(at_tick(t));
    // This sample sets the clock to the newest frame less the delay, 21 - 6 = 15, and adds none of
    // its own 0.016 s. Without it the next sample would count as the first and would not advance
    // the clock.
    i.sample(0.016f);
    return i;
}

TEST(WorldFrameInterpolator, TenthOfASecondInsideTheDeadBandAdvancesSixTicks) {
    auto i = running_at_15();
    ASSERT_EQ(i.telemetry().render_tick, std::optional<double>(15.0));
    // With 27 as the newest frame, the step from 15 to 21 leaves a lag equal to the delay, so
    // nothing pulls on the rate. Frame 24 alone would leave a lag of 3.
    i.offer(at_tick(24));
    i.offer(at_tick(27));
    const auto frame = i.sample(0.1f);
    const auto t = i.telemetry();
    // 27 less the clock after its step of six ticks: lag 6, filtered from 6 it stays 6.
    EXPECT_NEAR(*t.filtered_buffered_ticks, 6.0, 1e-6);
    EXPECT_EQ(t.playback_rate, 1.0);
    // At 60 ticks a second 0.1 s is six ticks. The tolerance is there because 0.1f is not exactly
    // a tenth.
    EXPECT_NEAR(*t.render_tick, 21.0, 1e-5);
    EXPECT_NEAR(sampled_tick(frame), 21.0f, 1e-3f);
    EXPECT_EQ(t.phase, Phase::Running);
}

TEST(WorldFrameInterpolator, FrameTimeAboveAQuarterSecondCountsAsAQuarter) {
    // Without a delay there is no rate control: a quarter second is exactly 15 ticks.
    WorldFrameInterpolator k(0);
    k.offer(at_tick(0));  // the clock starts at once, on this frame
    // This frame lies a full second ahead, so a sample without the cap would land on 60 and not on
    // 15.
    k.offer(at_tick(60));
    // Without a delay the first sample already steps the clock, unlike the first sample of
    // running_at_15: 0 + 0.25 · 60 = 15.
    k.sample(1.0f);
    EXPECT_EQ(k.telemetry().render_tick, std::optional<double>(15.0));

    // With a delay, one second and a quarter second move the clock alike.
    auto a = running_at_15();
    auto b = running_at_15();
    for (auto* x : {&a, &b})
        for (std::uint64_t t = 24; t <= 60; t += 3)
            x->offer(at_tick(t));
    a.sample(1.0f);
    b.sample(0.25f);
    EXPECT_EQ(a.telemetry(), b.telemetry());
}

TEST(WorldFrameInterpolator, FilteredDepthInsideTheDeadBandLeavesTheRate) {
    auto i = running_at_15();
    i.offer(at_tick(24));
    i.offer(at_tick(26));  // lag 26 - (15 + 6) = 5 after the step: filtered 6 - 0.1·1 = 5.9
    i.sample(0.1f);
    // The filter takes up only a tenth of the one-tick change, and 5.9 is near enough to the delay
    // of 6 for the rate to stay exactly 1.0.
    EXPECT_NEAR(*i.telemetry().filtered_buffered_ticks, 5.9, 1e-6);
    EXPECT_EQ(i.telemetry().playback_rate, 1.0);
}

TEST(WorldFrameInterpolator, LargeExcessRaisesTheRateByAtMostOneHundredthPerSecondUpTo1Point02) {
    auto i = running_at_15();
    // The lag jumps to 385 ticks, far outside the dead band. The three seconds sampled below move
    // the clock by less than 184 ticks, so it cannot reach this frame and underrun.
    i.offer(at_tick(400));
    double rate = 1.0;
    // Rising from 1.0 to 1.02 at 0.01 a second takes two seconds, which is 40 samples. The other
    // 20 check that the rate stays at its limit.
    for (int n = 0; n < 60; ++n) {
        i.sample(0.05f);
        const double now = i.telemetry().playback_rate;
        EXPECT_GE(now, rate);
        // The limit uses the float value that sample received, which differs slightly from 0.05,
        // and 1e-15 absorbs the rounding of the subtraction.
        EXPECT_LE(now - rate, 0.01 * static_cast<double>(0.05f) + 1e-15);
        EXPECT_LE(now, 1.02);
        rate = now;
    }
    EXPECT_NEAR(rate, 1.02, 1e-9);
}

// Ten frames a second, each bringing the world frame of the six ticks it took (as a hosted match
// publishes at that rate): the clock holds its delay at presentation and never underruns, where
// reading the depth before the step drove it onto the newest frame.
TEST(WorldFrameInterpolator, TenFramesASecondKeepTheDelayAtPresentation) {
    auto i = running_at_15();
    std::uint64_t newest = 21;
    for (int n = 0; n < 600; ++n) {
        newest += 6;
        // The offer has to come before the sample. In the first round the step takes the clock
        // from 15 to 21, which would be the newest frame, and so an underrun, if 27 had not
        // arrived yet.
        i.offer(at_tick(newest));
        i.sample(0.1f);
    }
    const auto t = i.telemetry();
    EXPECT_EQ(t.underruns, 0u);
    EXPECT_EQ(t.phase, Phase::Running);
    // The depth may drift a little around the delay, because the rate changes only once the
    // filtered depth leaves the dead band.
    EXPECT_NEAR(*t.buffered_ticks, 6.0, 0.75);
}

TEST(WorldFrameInterpolator, ReachingTheNewestFrameIsOneUnderrunUntilANewerFrameArrives) {
    auto i = running_at_15();
    // Ten samples make half a second, or 30 ticks, but frame 21 is only six ahead. The clock stops
    // there after a few samples, and the remaining ones must not raise the count again.
    for (int n = 0; n < 10; ++n)
        i.sample(0.05f);
    auto t = i.telemetry();
    EXPECT_EQ(t.phase, Phase::Underrun);
    EXPECT_EQ(t.underruns, 1u);
    EXPECT_EQ(t.render_tick, std::optional<double>(21.0));
    EXPECT_EQ(t.buffered_ticks, std::optional<double>(0.0));
    // The new frame ends the underrun by itself, with no sample in between. It is only three ticks
    // ahead, so the next ten samples use it up and cause the second underrun.
    i.offer(at_tick(24));
    EXPECT_EQ(i.phase(), Phase::Running);
    for (int n = 0; n < 10; ++n)
        i.sample(0.05f);
    EXPECT_EQ(i.telemetry().underruns, 2u);
}

TEST(WorldFrameInterpolator, NinthFrameDropsTheOldestAndOlderOrRepeatedFramesAreIgnored) {
    WorldFrameInterpolator i(6);
    for (std::uint64_t t = 10; t <= 80; t += 10)
        ASSERT_TRUE(i.offer(at_tick(t)));
    // Tick 5 is older than the oldest kept frame and tick 40 is already in the buffer. Neither may
    // cost the full buffer a frame, so 90 below still finds 10 as the oldest to drop.
    EXPECT_FALSE(i.offer(at_tick(5)));
    EXPECT_FALSE(i.offer(at_tick(40)));
    EXPECT_TRUE(i.offer(at_tick(90)));
    EXPECT_EQ(i.count(), 8u);
    EXPECT_EQ(i.telemetry().oldest_tick, std::optional<std::uint64_t>(20));
    EXPECT_EQ(i.telemetry().latest_tick, std::optional<std::uint64_t>(90));
    // A full buffer drops its oldest first, then takes a frame that lands in the middle.
    EXPECT_TRUE(i.offer(at_tick(25)));
    // Frame 20 was dropped to make room, and 25 comes before 30, so the new frame is itself the
    // oldest.
    EXPECT_EQ(i.telemetry().oldest_tick, std::optional<std::uint64_t>(25));
}

TEST(WorldFrameInterpolator, ClockFallingBehindTheOldestFrameIsADiscontinuity) {
    auto i = running_at_15();
    // Eight newer frames push every frame at or below the clock out of the buffer.
    for (std::uint64_t t = 40; t <= 61; t += 3)
        i.offer(at_tick(t));
    auto t = i.telemetry();
    // Frames 40 to 52 push out 0 to 12, which the clock at 15 has already passed. Frame 55 pushes
    // out 15, and the oldest one left, 18, is then ahead of the clock.
    EXPECT_EQ(t.discontinuities, 1u);
    // Priming restarts at once (the buffer spans the delay) on the frame that caused it: 55.
    EXPECT_EQ(t.phase, Phase::Running);
    EXPECT_EQ(t.render_tick, std::optional<double>(55.0 - 6.0));
    i.sample(0.016f);
    // The restart behaves like a fresh start: the first sample sets the clock anew from the newest
    // frame, which by now is 61 and not 55, and adds no frame time.
    EXPECT_EQ(i.telemetry().render_tick, std::optional<double>(61.0 - 6.0));
}

TEST(WorldFrameInterpolator, TelemetryReportsBufferedTicksOnlyWhileTheClockRuns) {
    WorldFrameInterpolator i(6);
    EXPECT_EQ(i.telemetry(), WorldInterpolationTelemetry{});
    i.offer(at_tick(3));
    auto t = i.telemetry();
    EXPECT_EQ(t.phase, Phase::Priming);
    EXPECT_EQ(t.retained_frames, 1u);
    EXPECT_FALSE(t.render_tick);
    EXPECT_FALSE(t.buffered_ticks);
    i.offer(at_tick(9));
    i.sample(0.016f);
    // The first sample only presents the start at tick 3. The second one moves the clock, so the
    // depth below is checked against a clock in motion.
    i.sample(0.016f);
    t = i.telemetry();
    ASSERT_TRUE(t.render_tick);
    EXPECT_EQ(*t.buffered_ticks, 9.0 - *t.render_tick);
    ASSERT_TRUE(t.filtered_buffered_ticks);
    i.reset();
    EXPECT_EQ(i.telemetry(), WorldInterpolationTelemetry{});
    // A reset drops the frames, the clock and the counters but keeps the delay given at
    // construction, so the interpolator can be primed again as it is.
    EXPECT_EQ(i.delay(), 6u);
    EXPECT_EQ(i.sample(0.016f).count, 0u);
}

TEST(WorldFrameInterpolator, TheNewestFramesAgeIsTheFrameTimeSampledSinceItArrived) {
    WorldFrameInterpolator empty(6);
    empty.offer(at_tick(3));
    EXPECT_FALSE(empty.telemetry().newest_age_seconds);  // not presented yet

    auto i = running_at_15();  // frame 21 arrived before that first sample
    auto t = i.telemetry();
    EXPECT_EQ(t.newest_age_seconds, std::optional<double>(0.0));
    // The clock stands 6 ticks behind the newest frame: the presented world is 0.1 s old.
    ASSERT_TRUE(t.presented_age_seconds);
    EXPECT_DOUBLE_EQ(*t.presented_age_seconds, 6.0 / 60.0);

    i.sample(0.02f);
    i.sample(0.03f);
    t = i.telemetry();
    EXPECT_NEAR(*t.newest_age_seconds, 0.05, 1e-6);
    // The age has two parts, the time since the newest frame arrived and the clock's distance
    // behind it. As the first grows the second shrinks: after 0.05 s about three ticks remain, so
    // the sum stays near 0.1 s.
    EXPECT_DOUBLE_EQ(*t.presented_age_seconds, *t.newest_age_seconds + *t.buffered_ticks / 60.0);
    // A late frame between the buffered ones leaves the newest as old as it was.
    i.offer(at_tick(20));
    i.sample(0.01f);
    EXPECT_NEAR(*i.telemetry().newest_age_seconds, 0.06, 1e-6);
    // Bad frame times count nothing.
    for (const float dt :
         {-0.1f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        i.sample(dt);
        EXPECT_NEAR(*i.telemetry().newest_age_seconds, 0.06, 1e-6) << dt;
    }
    // A newer frame is presented as new, however long the frame that brought it.
    i.offer(at_tick(24));
    i.sample(0.2f);
    EXPECT_EQ(i.telemetry().newest_age_seconds, std::optional<double>(0.0));
    i.reset();
    EXPECT_FALSE(i.telemetry().newest_age_seconds);
    EXPECT_FALSE(i.telemetry().presented_age_seconds);
}

TEST(WorldFrameInterpolator, BadFrameTimesDoNotMoveTheClock) {
    for (const float dt : {0.0f, -0.1f, std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()}) {
        // A new interpolator for each value keeps the effect of one bad frame time from hiding
        // behind another.
        auto i = running_at_15();
        i.offer(at_tick(24));
        const auto before = i.telemetry();
        i.sample(dt);
        // Comparing the whole telemetry also covers the rate, the filtered depth, the counters and
        // the ages, not just the clock.
        EXPECT_EQ(i.telemetry(), before);
    }
}

TEST(WorldFrameInterpolator, AuthorityTickSamplesBlendAndExtrapolateAtMostThreeTicks) {
    WorldFrameInterpolator i(6);
    EXPECT_FALSE(i.sample_authority_tick(5));
    i.offer(world_frame(10, {moving(0, {1000, 0, 0}, {6000, 0, -600})}));
    // A lone frame is presented as it is. Its velocity of 60 m/s is not used, although tick 50
    // lies 40 ticks ahead.
    EXPECT_EQ(i.sample_authority_tick(50)->ships()[0].position[0], 10.0f);
    i.offer(world_frame(20, {moving(0, {3000, 0, 0}, {6000, 0, -600})}));
    const auto before = i.telemetry();
    // A tick before the oldest frame gives the oldest frame, without extrapolating backwards.
    EXPECT_EQ(i.sample_authority_tick(2)->ships()[0].position[0], 10.0f);
    // Tick 15 is halfway between 10 and 20, so x is halfway between 10 m and 30 m.
    EXPECT_FLOAT_EQ(i.sample_authority_tick(15)->ships()[0].position[0], 20.0f);
    const auto ahead = i.sample_authority_tick(21);
    // One tick at 60 m/s adds one metre to the newest position.
    EXPECT_FLOAT_EQ(ahead->ships()[0].position[0], 30.0f + 60.0f / 60.0f);
    // Tick 23 is exactly at the limit of three ticks and the others are beyond it, so all three
    // give x = 33 m and z = -0.3 m.
    for (const std::uint64_t far : {23u, 24u, 1000u}) {
        const auto capped = i.sample_authority_tick(far);
        EXPECT_FLOAT_EQ(capped->ships()[0].position[0], 30.0f + 60.0f * 3.0f / 60.0f);
        EXPECT_FLOAT_EQ(capped->ships()[0].position[2], -6.0f * 3.0f / 60.0f);
    }
    // Sampling at a tick leaves the clock alone.
    EXPECT_EQ(i.telemetry(), before);
}

// ---- Blending ----

TEST(InterpolateWorld, ShipOnlyInTheLaterFrameIsPresentedUnchangedForAnyAlpha) {
    const auto from = world_frame(3, {moving(1, {100, 200, 300})});
    const auto to =
        world_frame(6, {moving(1, {400, 200, 300}), moving(4, {-5000, 700, 12345}, {30, 40, 50})});
    for (const float alpha : {0.0f, 0.3f, 1.0f}) {
        const auto out = interpolate_world(from, to, alpha);
        ASSERT_EQ(out.count, 2u);
        const auto& s = out.ships()[1];
        EXPECT_EQ(s.player, PlayerId{4});
        // Exact comparison works because these values are only scaled, not blended: -5000 cm is
        // -50 m whatever alpha is.
        EXPECT_EQ(s.position, (std::array<float, 3>{-50.0f, 7.0f, 123.45f}));
        EXPECT_EQ(s.velocity, (std::array<float, 3>{0.3f, 0.4f, 0.5f}));
        EXPECT_EQ(s.rotation, (std::array<float, 4>{1.0f, 0.0f, 0.0f, 0.0f}));
    }
    EXPECT_FLOAT_EQ(interpolate_world(from, to, 0.5f).ships()[0].position[0], 2.5f);
}

// A quaternion and its negative describe the same rotation, but a plain blend of the two would
// cancel to zero at alpha 0.5. The signs have to be aligned first.
TEST(InterpolateWorld, SignFlippedRotationsBlendToThatRotation) {
    const QuantizedRotation q{23170, 0, 23170, 0};  // a quarter turn about the vertical
    const QuantizedRotation minus{-23170, 0, -23170, 0};
    const auto from = world_frame(3, {moving(2, {0, 0, 0}, {0, 0, 0}, q)});
    const auto to = world_frame(6, {moving(2, {0, 0, 0}, {0, 0, 0}, minus)});
    for (const float alpha : {0.25f, 0.5f, 0.75f}) {
        const auto r = interpolate_world(from, to, alpha).ships()[0].rotation;
        // The tolerance also demands a normalised result: 23170 / 32767 is about 7e-6 above the
        // root of one half, which would fail here.
        EXPECT_NEAR(r[0], std::sqrt(0.5f), 1e-6f);
        EXPECT_NEAR(r[2], std::sqrt(0.5f), 1e-6f);
        EXPECT_EQ(r[1], 0.0f);
        EXPECT_EQ(r[3], 0.0f);
    }
}

TEST(InterpolateWorld, ChargeBeamAndEnergyBlendWhileDiscreteFieldsFollowTheCurrentShip) {
    auto fa = ship(0).fields();
    fa.primary_charge = 200;
    fa.beam_load = 100;
    fa.energy = 600;
    // The reserve that net energy subtracts starts at bit 30 of this word.
    fa.ordnance_state = (std::uint64_t{100} << 30);
    fa.mechanical_state = 0x00100000;  // referenced slot 0
    auto fb = fa;
    fb.primary_charge = 301;
    fb.beam_load = 1000;
    fb.energy = 200;
    fb.ordnance_state = (std::uint64_t{300} << 30);
    fb.mechanical_state = 0x00200000;  // referenced slot 1
    const auto from = world_frame(0, {must(ReplicatedShip::try_new(fa))});
    const auto to = world_frame(6, {must(ReplicatedShip::try_new(fb))});
    const auto half = interpolate_world(from, to, 0.5f).ships()[0];
    EXPECT_EQ(half.charge, 250u);  // 250.5 truncated
    EXPECT_EQ(half.beam_load, 550u);
    // Energy and reserve are blended first and subtracted afterwards: (600 + 200) / 2 = 400 and
    // (100 + 300) / 2 = 200. Blending the two net values would give 25, because the later ship's
    // reserve exceeds its energy and its net value is held at 0.
    EXPECT_FLOAT_EQ(half.net_energy, (400.0f - 200.0f) / 10.0f);
    // Discrete fields come from the earlier ship until alpha reaches 1, since a slot number
    // halfway between two players has no meaning.
    EXPECT_EQ(half.referenced_player, 0u);
    EXPECT_EQ(interpolate_world(from, to, 1.0f).ships()[0].referenced_player, 1u);
    // Without pc on both sides the current ship's value is taken as it is.
    fb.primary_charge.reset();
    const auto to_without = world_frame(6, {must(ReplicatedShip::try_new(fb))});
    const auto mixed = interpolate_world(from, to_without, 0.5f).ships()[0];
    EXPECT_EQ(mixed.charge, 200u);
    EXPECT_EQ(mixed.charge_present, 1u);
    const auto at_end = interpolate_world(from, to_without, 1.0f).ships()[0];
    EXPECT_EQ(at_end.charge, 0u);
    EXPECT_EQ(at_end.charge_present, 0u);
}

TEST(DirectProjection, UnpacksTheStatusAndOrdnanceWords) {
    struct Row {
        const char* name;
        // Bits 0 to 7 hold the signed angle, 8 to 15 the low part of the index with its ninth bit
        // at 25, and 20 to 24 the player.
        std::uint32_t m;
        // The reserve is the ten bits from 30 to 39. The last row sets bit 40 as well, which must
        // not leak into it.
        std::uint64_t o;
        std::uint16_t energy;
        // Each step is 0.002 plus a fixed 0.0005 away from zero, so 127 gives 0.254 + 0.0005 =
        // 0.2545, while byte 0 stays exactly 0.
        float angle;
        // The index is stored plus one so that 0 can mean none: 5 gives index 4, and with the
        // ninth bit 256 + 5 - 1 = 260.
        bool index_present;
        std::uint16_t index;
        // The player is stored plus one too. Values 1 to 24 name slots 0 to 23, while 0 and 25
        // count as no reference.
        bool player_present;
        std::uint8_t player;
        // Energy less reserve, in tenths and not below zero: (500 - 200) / 10 = 30, while a
        // reserve of 700 gives 0.
        float net_energy;
    };
    const Row rows[] = {
        {"nothing", 0, 0, 500, 0.0f, false, 0, false, 0, 50.0f},
        {"angle byte 1", 0x01, 0, 500, 0.0025f, false, 0, false, 0, 50.0f},
        {"angle byte -1", 0xFF, 0, 500, -0.0025f, false, 0, false, 0, 50.0f},
        {"angle byte 127", 0x7F, 0, 500, 0.2545f, false, 0, false, 0, 50.0f},
        {"index 4", 0x0500, 0, 500, 0.0f, true, 4, false, 0, 50.0f},
        {"ninth index bit", 0x02000500, 0, 500, 0.0f, true, 260, false, 0, 50.0f},
        {"player slot 3", 0x00400000, 0, 500, 0.0f, false, 0, true, 3, 50.0f},
        {"player slot 23", 24u << 20, 0, 500, 0.0f, false, 0, true, 23, 50.0f},
        {"player field 25", 25u << 20, 0, 500, 0.0f, false, 0, false, 0, 50.0f},
        {"reserve 200", 0, std::uint64_t{200} << 30, 500, 0.0f, false, 0, false, 0, 30.0f},
        {"reserve above energy", 0, std::uint64_t{700} << 30, 500, 0.0f, false, 0, false, 0, 0.0f},
        {"reserve field only", 0, (std::uint64_t{1} << 40) | (std::uint64_t{3} << 30), 500, 0.0f,
         false, 0, false, 0, 49.7f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto f = ship(7).fields();
        f.mechanical_state = row.m;
        f.ordnance_state = row.o;
        f.energy = row.energy;
        const auto s =
            direct_projection(world_frame(1, {must(ReplicatedShip::try_new(f))})).ships()[0];
        EXPECT_FLOAT_EQ(s.signed_angle, row.angle);
        EXPECT_EQ(s.index_present, row.index_present);
        EXPECT_EQ(s.index, row.index);
        EXPECT_EQ(s.player_reference_present, row.player_present);
        EXPECT_EQ(s.referenced_player, row.player);
        EXPECT_FLOAT_EQ(s.net_energy, row.net_energy);
    }
}

TEST(DirectProjection, FlagsScalesAndTheUnnormalisedRotation) {
    auto f = ship(9).fields();
    f.mechanical_state = (1u << 16) | (1u << 17) | (1u << 18) | (1u << 19) | (1u << 26);
    f.rotation = {16000, 0, 0, 0};
    f.shield = 755;
    f.armor = 1000;
    f.beam_presentation_length = 1234;
    f.present = false;
    f.primary_charge = 640;
    f.primary_charge_flag = true;
    const auto s = direct_projection(world_frame(1, {must(ReplicatedShip::try_new(f))})).ships()[0];
    EXPECT_TRUE(s.status_flag_16 && s.status_flag_17 && s.status_flag_18 && s.status_flag_19 &&
                s.status_flag_26);
    // The projection only scales the rotation, to about 0.488, and does not normalise it as a
    // blend does.
    EXPECT_EQ(s.rotation[0], 16000.0f / 32767.0f);
    EXPECT_FLOAT_EQ(s.shield, 75.5f);
    EXPECT_FLOAT_EQ(s.armor, 100.0f);
    EXPECT_FLOAT_EQ(s.beam_presentation_length, 12.34f);
    // A ship that is not present keeps its record in the frame and is only marked as not visible.
    EXPECT_FALSE(s.visible);
    EXPECT_EQ(s.charge, 640u);
    EXPECT_TRUE(s.primary_charge_flag);
    EXPECT_EQ(s.ship_frame, 1u);
    EXPECT_EQ(s.player, PlayerId{9});
}

// ---- Owner heading and same-process replacement ----

float yaw_degrees(const std::array<float, 4>& q) {
    const auto [w, x, y, z] = q;
    // This is the heading of the rotated z axis: the arguments are its x and z components, and the
    // factor turns radians into degrees.
    return std::atan2(2.0f * (w * y + x * z), 1.0f - 2.0f * (x * x + y * y)) * 57.2957795f;
}

TEST(InterpolatedWorldFrame, OwnerHeadingTurnsAboutTheVerticalAndKeepsThePitch) {
    const float pitch = 0.4f;  // radians about the ship's x axis
    const float w = std::cos(pitch / 2.0f), x = std::sin(pitch / 2.0f);
    InterpolatedWorldFrame frame;
    frame.count = 2;
    frame.records[0].player = PlayerId{5};
    frame.records[0].visible = false;  // the first visible one is turned
    frame.records[0].rotation = {1, 0, 0, 0};
    frame.records[1].player = PlayerId{5};
    frame.records[1].visible = true;
    frame.records[1].rotation = {w, x, 0, 0};
    frame.apply_owner_heading(PlayerId{5}, 90.0f);
    const auto r = frame.records[1].rotation;
    // A quarter turn about the vertical composed with the same pitch.
    const float c = std::cos(0.785398163f), s = std::sin(0.785398163f);
    EXPECT_NEAR(r[0], c * w, 1e-5f);
    EXPECT_NEAR(r[1], c * x, 1e-5f);
    EXPECT_NEAR(r[2], s * w, 1e-5f);
    // The negative sign fixes the order of the product: the heading is multiplied on the left of
    // the pitch. The other order would give +s · x and turn about the ship's own tilted axis.
    EXPECT_NEAR(r[3], -s * x, 1e-5f);
    EXPECT_NEAR(yaw_degrees(r), 90.0f, 1e-3f);
    EXPECT_EQ(frame.records[0].rotation, (std::array<float, 4>{1, 0, 0, 0}));

    const auto before = frame.records[1].rotation;
    // Neither a heading that is not a number nor a player without a ship in the frame may change a
    // record.
    frame.apply_owner_heading(PlayerId{5}, std::numeric_limits<float>::quiet_NaN());
    frame.apply_owner_heading(PlayerId{6}, 10.0f);
    EXPECT_EQ(frame.records[1].rotation, before);
}

TEST(InterpolatedWorldFrame, SameProcessAuthorityReplacesTheShipOfThatPlayer) {
    auto frame = direct_projection(world_frame(1, ships({2, 4})));
    InterpolatedShipFrame hosted;
    hosted.player = PlayerId{4};
    hosted.position = {1, 2, 3};
    EXPECT_TRUE(frame.replace_ship_from_same_process_authority(hosted));
    EXPECT_EQ(frame.ships()[1], hosted);
    // Ships are matched by player and the frame holds only 2 and 4, so there is nothing to replace
    // for 5.
    hosted.player = PlayerId{5};
    EXPECT_FALSE(frame.replace_ship_from_same_process_authority(hosted));
}

}  // namespace
}  // namespace interpolation_test
}  // namespace drav_client_network
