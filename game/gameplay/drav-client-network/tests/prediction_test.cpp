/*
 * Checks how predicted ship motion is compared with the server's and how the difference is spread
 * over frames. Quantized integers become float motions first. The reconciler keeps such motions by
 * tick: reconcile uses up the samples through its tick, then leaves a pending correction or snaps
 * and clears it, and consume_correction hands the pending part out piece by piece. The owner
 * wrapper feeds the same reconciler from begin_input and adds rules for stale and future ticks.
 * Each test builds its own objects, so no state passes between them.
 */
#include "drav_client_network/prediction.h"
#include "reception_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace drav_client_network {
namespace prediction_test {

namespace {

using namespace drav_reception_tests;
using Status = PredictionReconcileStatus;

PredictedShipMotion motion(float x, float z, float heading = 0.0f, float vx = 0.0f) {
    PredictedShipMotion m;
    m.position_x = x;
    m.position_z = z;
    m.heading = heading;
    m.velocity_local_x = vx;
    return m;
}

TEST(PredictedShipMotion, FromQuantizedTable) {
    struct Row {
        const char* name;
        QuantizedRotation rotation;
        Vector3i velocity;
        float heading;
        float local_x, vertical, local_z;
    };
    // Integers are hundredths, so a velocity of 100 reads as 1.0. 23170 is about 32767 · 0.7071,
    // the cosine and sine of 45 degrees, which makes a 90 degree turn. 11585 is half of it and
    // gives the same heading only because the length is divided out. A zero quaternion has no
    // length to divide by and reads as heading 0.
    const Row rows[] = {
        {"identity", {32767, 0, 0, 0}, {100, 50, 200}, 0.0f, 1.0f, 0.5f, 2.0f},
        {"zero quaternion", {0, 0, 0, 0}, {100, 0, 0}, 0.0f, 1.0f, 0.0f, 0.0f},
        // A quarter turn about the vertical: the world's x becomes the ship's z.
        {"quarter turn", {23170, 0, 23170, 0}, {100, 0, 0}, 90.0f, 0.0f, 0.0f, 1.0f},
        // Unnormalised rotations are normalised before the yaw is read.
        {"half scale", {11585, 0, 11585, 0}, {0, 0, 100}, 90.0f, -1.0f, 0.0f, 0.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto m =
            PredictedShipMotion::from_quantized({150, -20, 3000}, row.rotation, row.velocity);
        EXPECT_FLOAT_EQ(m.position_x, 1.5f);
        EXPECT_FLOAT_EQ(m.position_y, -0.2f);
        EXPECT_FLOAT_EQ(m.position_z, 30.0f);
        EXPECT_NEAR(m.heading, row.heading, 1e-3f);
        EXPECT_NEAR(m.velocity_local_x, row.local_x, 1e-4f);
        EXPECT_NEAR(m.velocity_vertical, row.vertical, 1e-6f);
        EXPECT_NEAR(m.velocity_local_z, row.local_z, 1e-4f);
    }
}

TEST(PredictedShipMotion, OwnerCheckpointIsReadOnlyWhenPresent) {
    EXPECT_FALSE(PredictedShipMotion::from_replicated_owner_checkpoint(ship(2)));
    const auto owner = samples::with_owner_checkpoint(ship(2), 77);
    const auto& c = *owner.fields().owner_motion_checkpoint;
    EXPECT_EQ(PredictedShipMotion::from_replicated_owner_checkpoint(owner),
              PredictedShipMotion::from_quantized(c.position(), c.rotation(), c.velocity()));
    const auto& f = owner.fields();
    // A checkpoint does not replace the replicated pose here: from_replicated still reads the
    // ship's own fields.
    EXPECT_EQ(PredictedShipMotion::from_replicated(owner),
              PredictedShipMotion::from_quantized(f.position, f.rotation, f.velocity));
}

TEST(LocalShipPredictionReconciler, DifferenceInsideTheDeadZonesIsWithinTolerance) {
    LocalShipPredictionReconciler r;
    r.record(50, motion(10.0f, 20.0f, 30.0f, 5.0f));
    // The gaps are 0.1 in position, 0.2 degrees in heading and 0.4 in local x velocity. None of
    // them starts a correction, but the position and heading errors are still measured and sample
    // 50 is used up.
    const auto out = r.reconcile(50, motion(10.1f, 20.0f, 30.2f, 5.4f));
    EXPECT_EQ(out.status, Status::Smooth);
    EXPECT_EQ(r.pending_correction(), PredictionCorrection{});
    EXPECT_EQ(r.counters().within_tolerance_results, 1u);
    EXPECT_EQ(r.counters().corrected_results, 0u);
    EXPECT_EQ(r.history_count(), 0u);
    EXPECT_EQ(r.position_error().maximum, 10u);  // 0.1 in hundredths
    EXPECT_EQ(r.heading_error().maximum, 20u);
}

TEST(LocalShipPredictionReconciler, ModerateDifferenceDecaysWithASixteenHundredthSecondConstant) {
    LocalShipPredictionReconciler r;
    r.record(50, motion(0.0f, 0.0f));
    const auto out = r.reconcile(50, motion(3.0f, 0.0f));
    EXPECT_EQ(out.status, Status::Smooth);
    EXPECT_EQ(out.authority, motion(3.0f, 0.0f));
    EXPECT_EQ(r.counters().corrected_results, 1u);
    // The share consumed is 1 - exp(-dt / 0.16). A dt of 0.016 gives about 0.0952, so 0.286 of the
    // 3 units go out now and 2.714 stay pending.
    const auto first = r.consume_correction(0.016f);
    EXPECT_NEAR(first.position_x, 3.0f * (1.0f - std::exp(-0.1f)), 1e-6f);
    EXPECT_NEAR(first.position_x / 3.0f, 0.0952f, 1e-4f);
    EXPECT_NEAR(r.pending_correction().position_x, 3.0f - first.position_x, 1e-6f);
    float total = first.position_x;
    int frames = 1;
    // Each pass takes a share of what is left, which alone would only creep towards zero. The loop
    // relies on a tiny remainder being cleared to an exact zero, and the 0.0011 allowed on the
    // total leaves room for it not being handed out.
    while (r.pending_correction() != PredictionCorrection{} && frames < 1000) {
        total += r.consume_correction(0.016f).position_x;
        ++frames;
    }
    EXPECT_LT(frames, 1000);
    EXPECT_NEAR(total, 3.0f, 0.0011f);
    EXPECT_EQ(r.consume_correction(0.016f), PredictionCorrection{});
}

TEST(LocalShipPredictionReconciler, LongFrameConsumesAsAQuarterSecond) {
    LocalShipPredictionReconciler a, b;
    for (auto* r : {&a, &b}) {
        r->record(1, motion(0.0f, 0.0f));
        r->reconcile(1, motion(0.0f, 5.0f));
    }
    // Two seconds count as 0.25, so 5 · (1 - exp(-1.5625)), about 3.95, is consumed. Without the
    // limit nearly all 5 units would go in one frame.
    const auto long_frame = a.consume_correction(2.0f);
    EXPECT_EQ(long_frame, b.consume_correction(0.25f));
    EXPECT_NEAR(long_frame.position_z, 5.0f * (1.0f - std::exp(-0.25f / 0.16f)), 1e-5f);
}

TEST(LocalShipPredictionReconciler, NegativeOrNaNFrameTimeConsumesNothing) {
    for (const float dt : {-1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        LocalShipPredictionReconciler r;
        r.record(1, motion(0.0f, 0.0f));
        r.reconcile(1, motion(0.0f, 5.0f));
        // A NaN that reached the exponential would turn the stored correction into NaN, and later
        // frames could not recover it.
        EXPECT_EQ(r.consume_correction(dt), PredictionCorrection{});
        EXPECT_EQ(r.pending_correction().position_z, 5.0f);
    }
}

TEST(LocalShipPredictionReconciler, SnapThresholdsTable) {
    struct Row {
        const char* name;
        PredictedShipMotion predicted, authority;
        Status status;
        float heading_correction;
    };
    // Both limits are inclusive: 40 units or 55 degrees already snap. The heading difference is
    // authority minus prediction, taken the short way round, so 1 - 359 = -358 becomes 2 and 170 -
    // (-170) = 340 becomes -20. A snap row expects 0 because nothing stays pending after it.
    const Row rows[] = {
        {"exactly 40 apart", motion(0, 0), motion(40.0f, 0), Status::Snap, 0},
        {"just inside 40", motion(0, 0), motion(39.99f, 0), Status::Smooth, 0},
        {"exactly 55 degrees", motion(0, 0, 10.0f), motion(0, 0, 65.0f), Status::Snap, 0},
        {"359 and 1 are 2 apart", motion(0, 0, 359.0f), motion(0, 0, 1.0f), Status::Smooth, 2.0f},
        {"1 and 359 are -2 apart", motion(0, 0, 1.0f), motion(0, 0, 359.0f), Status::Smooth, -2.0f},
        {"-170 and 170", motion(0, 0, -170.0f), motion(0, 0, 170.0f), Status::Smooth, -20.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LocalShipPredictionReconciler r;
        r.record(7, row.predicted);
        EXPECT_EQ(r.reconcile(7, row.authority).status, row.status);
        EXPECT_NEAR(r.pending_correction().heading, row.heading_correction, 1e-4f);
        EXPECT_EQ(r.counters().threshold_snaps, row.status == Status::Snap ? 1u : 0u);
    }
}

TEST(LocalShipPredictionReconciler, SnapClearsThePendingCorrection) {
    LocalShipPredictionReconciler r;
    r.record(1, motion(0, 0));
    // Comparing tick 1 uses up its sample, so the snap needs a second recorded tick.
    r.record(2, motion(0, 0));
    r.reconcile(1, motion(2.0f, 0));
    ASSERT_NE(r.pending_correction(), PredictionCorrection{});
    EXPECT_EQ(r.reconcile(2, motion(100.0f, 0)).status, Status::Snap);
    EXPECT_EQ(r.pending_correction(), PredictionCorrection{});
}

TEST(LocalShipPredictionReconciler, TickBeforeTheFirstIsSmoothAndAMissingTickInsideIsASnap) {
    LocalShipPredictionReconciler r;
    EXPECT_EQ(r.reconcile(3, motion(1, 1)).status, Status::Smooth);  // nothing recorded yet
    r.record(10, motion(0, 0));
    r.record(12, motion(0, 0));
    r.reconcile(10, motion(2.0f, 0));
    const auto pending = r.pending_correction();
    ASSERT_NE(pending, PredictionCorrection{});
    // Sample 10 is used up by now, yet 10 still counts as the first recorded tick. Tick 9 lies
    // before it, so the gap is not compared and the pending correction stays. Tick 11 lies after
    // it without a sample, a hole in the prediction, and that snaps.
    EXPECT_EQ(r.reconcile(9, motion(50, 50)).status, Status::Smooth);
    EXPECT_EQ(r.pending_correction(), pending);
    EXPECT_EQ(r.reconcile(11, motion(0, 0)).status, Status::Snap);
    EXPECT_EQ(r.pending_correction(), PredictionCorrection{});
    EXPECT_EQ(r.counters().missing_history_snaps, 1u);
    // The missing tick still discarded what it acknowledged: only 12 is left.
    EXPECT_EQ(r.history_count(), 1u);
    EXPECT_EQ(r.counters().reconciliations, 4u);
}

TEST(LocalShipPredictionReconciler, FullHistoryDropsTheOldestOrTheOlderNewcomer) {
    LocalShipPredictionReconciler r;
    // Ticks 101 to 196 fill the 96 places. Tick 100 is older than all of them and is itself
    // dropped, while 197 pushes out 101.
    for (std::uint64_t t = 101; t <= 196; ++t)
        r.record(t, motion(static_cast<float>(t), 0));
    EXPECT_EQ(r.history_count(), 96u);
    r.record(100, motion(0, 0));
    EXPECT_FALSE(r.recorded(100));
    EXPECT_TRUE(r.recorded(101));
    r.record(197, motion(197, 0));
    EXPECT_EQ(r.history_count(), 96u);
    EXPECT_FALSE(r.recorded(101));
    EXPECT_EQ(r.recorded(197)->position_x, 197.0f);
    // A repeated tick replaces its sample; an out-of-order one lands in tick order.
    r.record(150, motion(-1, 0));
    EXPECT_EQ(r.recorded(150)->position_x, -1.0f);
    // Discarding includes the given tick: of 102 to 197 only 151 to 197 stay, which is 47.
    r.discard_acknowledged(150);
    EXPECT_EQ(r.history_count(), 47u);
    // The late tick is sorted in before 151, so 197 remains the newest and discarding up to 140
    // removes this sample alone.
    r.record(140, motion(140, 0));
    EXPECT_EQ(r.newest_recorded_tick(), std::optional<std::uint64_t>(197));
    r.discard_acknowledged(140);
    EXPECT_EQ(r.history_count(), 47u);
}

TEST(LocalShipPredictionReconciler, ResetKeepsTheSettings) {
    LocalShipPredictionReconciler r;
    r.record(4, motion(0, 0));
    r.reconcile(4, motion(1, 0));
    // The first recorded tick has to be forgotten too, or ticks of a new run could be judged
    // missing against the old one.
    r.reset();
    EXPECT_EQ(r.history_count(), 0u);
    EXPECT_FALSE(r.first_recorded_tick());
    EXPECT_EQ(r.counters(), prediction::PredictionCounters{});
    EXPECT_EQ(r.pending_correction(), PredictionCorrection{});
    EXPECT_EQ(r.settings().snap_position_error, 40.0f);
    EXPECT_EQ(r.settings().correction_time_constant, 0.16f);
}

TEST(LocalOwnerMotionReconciliation, RecordsEachInputWithTheMotionItLedTo) {
    LocalOwnerMotionReconciliation o;
    auto m = motion(1, 2);
    m.position_y = 9.0f;
    m.velocity_vertical = 3.0f;
    o.begin_input(5, m);  // no previous input: nothing recorded
    EXPECT_EQ(o.reconciler().history_count(), 0u);
    o.begin_input(5, m);
    o.begin_input(4, m);
    EXPECT_EQ(o.current_input_tick(), 5u);
    // The motion passed with input 6 is where input 5 led, so it is stored under 5. The repeated 5
    // and the older 4 above did not move the current tick.
    o.begin_input(6, m);
    const auto recorded = o.reconciler().recorded(5);
    ASSERT_TRUE(recorded);
    // Height and vertical speed are zeroed before recording, which keeps them out of the
    // comparison.
    EXPECT_EQ(recorded->position_y, 0.0f);
    EXPECT_EQ(recorded->velocity_vertical, 0.0f);
    EXPECT_EQ(recorded->position_x, 1.0f);
    EXPECT_EQ(o.current_input_tick(), 6u);
}

TEST(LocalOwnerMotionReconciliation, OnlyHorizontalDifferencesCountAndStaleTicksAreIgnored) {
    LocalOwnerMotionReconciliation o;
    o.begin_input(1, motion(0, 0));
    o.begin_input(2, motion(0, 0));
    // Three inputs leave samples for ticks 1 and 2 only, as 3 has no result yet.
    o.begin_input(3, motion(0, 0));
    auto higher = motion(0, 0);
    higher.position_y = 12.0f;
    higher.velocity_vertical = 4.0f;
    EXPECT_EQ(o.reconcile_authority(1, higher).status, Status::Smooth);
    EXPECT_EQ(o.reconciler().pending_correction(), PredictionCorrection{});
    // Tick 1 has been answered already, so a second checkpoint for it is dropped even though it is
    // 5 units off.
    EXPECT_EQ(o.reconcile_authority(1, motion(5, 0)).status, Status::Ignored);
    // The server is ahead of every retained prediction.
    EXPECT_EQ(o.reconcile_authority(9, motion(5, 0)).status, Status::Ignored);
    // An ignored checkpoint must not advance this tick. Had 9 been taken, the usable checkpoint
    // for 2 below would count as stale.
    EXPECT_EQ(o.last_authority_tick(), 1u);
    EXPECT_EQ(o.reconcile_authority(2, motion(5, 0)).status, Status::Smooth);
    EXPECT_FLOAT_EQ(o.consume_correction(0.25f).position_x,
                    5.0f * (1.0f - std::exp(-0.25f / 0.16f)));
    // Once the history is empty nothing more can be compared.
    EXPECT_EQ(o.reconcile_authority(3, motion(5, 0)).status, Status::Ignored);
    o.reset();
    EXPECT_EQ(o.current_input_tick(), 0u);
    EXPECT_EQ(o.last_authority_tick(), 0u);
    // Before anything is recorded a checkpoint is compared with nothing.
    EXPECT_EQ(o.reconcile_authority(3, motion(5, 0)).status, Status::Smooth);
}

TEST(LocalOwnerMotionReconciliation, RebaseShiftsEveryRetainedSample) {
    LocalOwnerMotionReconciliation o;
    o.begin_input(1, motion(0, 0));
    o.begin_input(2, motion(1, 1, 10.0f));
    o.begin_input(3, motion(2, 2, 20.0f));
    PredictionCorrection delta{};
    delta.position_x = 0.5f;
    delta.heading = -3.0f;
    // Samples 1 and 2 hold the motions passed with inputs 2 and 3, and the shift is added to both:
    // x 1 + 0.5 = 1.5, heading 10 - 3 = 7. A caller that moves the ship by a correction needs
    // this, or the next checkpoint would be compared with motion from before the move.
    o.rebase_retained_history(delta);
    EXPECT_EQ(*o.reconciler().recorded(1), motion(1.5f, 1, 7.0f));
    EXPECT_EQ(*o.reconciler().recorded(2), motion(2.5f, 2, 17.0f));
}

}  // namespace
}  // namespace prediction_test
}  // namespace drav_client_network
