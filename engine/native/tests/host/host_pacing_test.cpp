// Pacing, timing and the run's small decisions, without a window: the pacer's plan and wait on a
// scripted clock, the environment texts, the drawable lifecycle, the runtime clock and the frame
// timing's classification.

#include "drav_core/numeric.h"
#include "drav_native/host/desktop_host_run.h"
#include "drav_native/host/frame_pacer.h"
#include "drav_native/host/frame_timing.h"
#include "drav_test_product/test_product.h"
#include "host_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace host_pacing_test {

namespace {

using namespace drav_native;
using drav_native_test::ScopedEnv;
using testing::HasSubstr;

// The length of one frame at 60 Hz, about 16.667 ms. It must match the rate used in paced_at(),
// because the tests express lateness in multiples of it.
constexpr double kInterval = 1.0 / 60.0;

// A GLFW clock that only moves when the pacer sleeps or the test advances it.
struct ScriptedClock {
    // The second argument makes each sleep end late by a fixed time, which lets a test place the
    // wake-up exactly.
    explicit ScriptedClock(double start, double late = 0.0) : now(start), oversleep(late) {}
    double now;
    double oversleep;  // added to every sleep
    // Holds the waits as the pacer requested them, without the added lateness.
    std::vector<double> sleeps;
    static double read(void* self) { return static_cast<ScriptedClock*>(self)->now; }
    static void wait(void* self, double seconds) {
        auto* clock = static_cast<ScriptedClock*>(self);
        clock->sleeps.push_back(seconds);
        // A request of 0.25 intervals with an oversleep of 0.5 moves the clock by 0.75, so the
        // pacer wakes half an interval after its target.
        clock->now += seconds + clock->oversleep;
    }
    // The sources carry a pointer to this object, so it has to stay alive and in place while the
    // pacer uses them.
    FramePacerSources sources() { return {&read, &wait, this}; }
};

// Returns a running 60 Hz pacer whose first deadline is one interval after now. The mode line is
// captured and thrown away; ModeLineAndRebase checks it.
FramePacer paced_at(double now) {
    FramePacer pacer{};
    testing::internal::CaptureStdout();
    framePacerInitialize(&pacer, now, 60.0);
    testing::internal::GetCapturedStdout();
    return pacer;
}

TEST(FramePacer, WorkTwoAndAHalfIntervalsLateDropsTwoAndMovesTheGridThree) {
    FramePacer pacer = paced_at(0.0);
    const double deadline = pacer.next_deadline;
    // The clock starts after the deadline, so there is nothing to wait for: no sleep may be
    // recorded, and the miss is charged to the work and not to the wake-up.
    ScriptedClock clock(deadline + 2.5 * kInterval);
    const FramePacingResult result = framePacerWait(&pacer, clock.sources());
    EXPECT_TRUE(result.valid);
    EXPECT_FALSE(result.waited);
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_NEAR(result.work_lateness, 2.5 * kInterval, 1e-12);
    // Only whole intervals count as dropped: 2.5 gives 2.
    EXPECT_EQ(result.work_dropped, 2U);
    EXPECT_EQ(result.dropped, 2U);
    EXPECT_TRUE(result.work_missed_deadline);
    EXPECT_TRUE(result.deadline_missed);
    EXPECT_FALSE(result.wake_missed_deadline);
    EXPECT_DOUBLE_EQ(result.wait_requested, 0.0);
    // The grid moves by the two dropped intervals plus the regular one. The new deadline is then
    // half an interval after the current time, still on the original grid.
    EXPECT_NEAR(pacer.next_deadline, deadline + 3 * kInterval, 1e-12);
    // The application gets the paced time, (2 + 1) / 60 s, and the measured 0.5 s is ignored
    // because the result is valid.
    EXPECT_NEAR(framePacerApplicationDeltaSeconds(&pacer, &result, 0.5), 3.0 / 60.0, 1e-12);
}

TEST(FramePacer, ExactlyOnTheDeadlineIsNotLate) {
    // Lateness starts strictly after the deadline. At equality the plan neither waits nor drops,
    // and the grid moves by one interval.
    const DeadlinePlan plan = framePacerPlanDeadline(1.0, 1.0, kInterval);
    EXPECT_FALSE(plan.late);
    EXPECT_EQ(plan.dropped, 0U);
    EXPECT_DOUBLE_EQ(plan.wait, 0.0);
    EXPECT_DOUBLE_EQ(plan.lateness, 0.0);
    EXPECT_NEAR(plan.next_deadline, 1.0 + kInterval, 1e-12);

    // The same boundary through the full wait: the clock starts on the deadline itself, so the
    // pacer returns without sleeping.
    FramePacer pacer = paced_at(0.0);
    ScriptedClock clock(pacer.next_deadline);
    const double deadline = pacer.next_deadline;
    const FramePacingResult result = framePacerWait(&pacer, clock.sources());
    EXPECT_FALSE(result.work_missed_deadline);
    EXPECT_FALSE(result.deadline_missed);
    EXPECT_FALSE(result.waited);
    EXPECT_NEAR(pacer.next_deadline, deadline + kInterval, 1e-12);
}

TEST(FramePacer, PlanningTable) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first three values go into the planner, the others are what it must return. A plan can
    // be late with nothing dropped, as when it is less than one interval behind.
    struct Row {
        double now, deadline, interval;
        double wait, next, lateness;
        std::uint32_t dropped;
        bool late;
    };
    // In the last row 1.35 is 3.5 intervals past the deadline, so 3 are dropped and the next
    // deadline is 1.0 + 4 * 0.1 = 1.4. With an unusable time or interval there is no grid to
    // compute, and all numbers are zero; a bad deadline alone still allows now + interval = 1.1.
    const Row rows[] = {
        {nan, 1.0, 0.1, 0.0, 0.0, 0.0, 0, true},      // now not finite
        {1.0, 2.0, 0.0, 0.0, 0.0, 0.0, 0, true},      // no interval
        {1.0, 2.0, inf, 0.0, 0.0, 0.0, 0, true},      // interval not finite
        {1.0, nan, 0.1, 0.0, 1.1, 0.0, 0, true},      // the grid restarts at now
        {1.0, 1.25, 0.1, 0.25, 1.35, 0.0, 0, false},  // early: wait
        {1.05, 1.0, 0.1, 0.0, 1.1, 0.05, 0, true},    // late by half an interval
        {1.35, 1.0, 0.1, 0.0, 1.4, 0.35, 3, true},    // three whole intervals dropped
    };
    for (const Row& row : rows) {
        const DeadlinePlan plan = framePacerPlanDeadline(row.now, row.deadline, row.interval);
        SCOPED_TRACE(testing::Message() << "now=" << row.now << " deadline=" << row.deadline);
        // The tolerance is needed because steps of 0.1 have no exact binary form.
        EXPECT_NEAR(plan.wait, row.wait, 1e-9);
        EXPECT_NEAR(plan.next_deadline, row.next, 1e-9);
        EXPECT_NEAR(plan.lateness, row.lateness, 1e-9);
        EXPECT_EQ(plan.dropped, row.dropped);
        EXPECT_EQ(plan.late, row.late);
    }
}

TEST(FramePacer, WaitsOnlyThroughTheEventWaitUntilTheDeadlineHasPassed) {
    FramePacer pacer = paced_at(0.0);
    const double deadline = pacer.next_deadline;
    // Starts a quarter interval early and wakes half an interval late, which covers a normal wait
    // and a small oversleep in one run.
    ScriptedClock clock(deadline - 0.25 * kInterval, 0.5 * kInterval);
    const FramePacingResult result = framePacerWait(&pacer, clock.sources());
    // One sleep is enough because the clock is past the deadline afterwards. Another entry would
    // mean that the pacer kept waiting after it was due.
    ASSERT_EQ(clock.sleeps.size(), 1U);
    EXPECT_NEAR(clock.sleeps[0], 0.25 * kInterval, 1e-12);
    EXPECT_TRUE(result.waited);
    EXPECT_NEAR(result.wait_requested, 0.25 * kInterval, 1e-12);
    EXPECT_NEAR(result.wait_actual, 0.75 * kInterval, 1e-12);
    // A wake half an interval late is lateness, not a miss.
    EXPECT_NEAR(result.wake_lateness, 0.5 * kInterval, 1e-12);
    EXPECT_NEAR(result.wait_overshoot, 0.5 * kInterval, 1e-12);
    EXPECT_EQ(result.wake_dropped, 0U);
    EXPECT_FALSE(result.wake_missed_deadline);
    EXPECT_FALSE(result.deadline_missed);
    // Nothing was dropped, so the application advances by exactly one interval even though the
    // wake-up was late.
    EXPECT_NEAR(framePacerApplicationDeltaSeconds(&pacer, &result, 0.5), kInterval, 1e-12);
}

TEST(FramePacer, AWakeThatCrossesAnIntervalIsAWakeMiss) {
    FramePacer pacer = paced_at(0.0);
    // The pacer asks for 0.1 intervals and wakes 1.5 past the deadline. That crosses one whole
    // interval, which turns the lateness into a miss charged to the wake-up.
    ScriptedClock clock(pacer.next_deadline - 0.1 * kInterval, 1.5 * kInterval);
    const FramePacingResult result = framePacerWait(&pacer, clock.sources());
    EXPECT_EQ(result.wake_dropped, 1U);
    EXPECT_TRUE(result.wake_missed_deadline);
    EXPECT_TRUE(result.deadline_missed);
    EXPECT_EQ(result.dropped, 1U);
}

TEST(FramePacer, OffPacerAndClearedResultsFallBackToTheMeasuredDelta) {
    FramePacer off{};
    testing::internal::CaptureStdout();
    // A rate of 0 switches pacing off: the wait then returns at once with an invalid result, and
    // callers get the measured delta.
    framePacerInitialize(&off, 0.0, 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[frame-pacer] mode=off targetHz=0\n");
    EXPECT_FALSE(off.enabled);
    ScriptedClock clock(5.0);
    const FramePacingResult none = framePacerWait(&off, clock.sources());
    EXPECT_FALSE(none.valid);
    EXPECT_TRUE(clock.sleeps.empty());
    FramePacer pacer = paced_at(0.0);
    const FramePacingResult cleared{};
    // An enabled pacer is not enough; the result has to be valid as well. Here it is cleared, so
    // the measured 0.042 s is returned unchanged.
    EXPECT_DOUBLE_EQ(framePacerApplicationDeltaSeconds(&pacer, &cleared, 0.042), 0.042);
    // A pacer that is off also accepts a missing result.
    EXPECT_DOUBLE_EQ(framePacerApplicationDeltaSeconds(&off, nullptr, 0.042), 0.042);
    // Paced deltas of seven intervals or more reach the particles clamped, the product whole.
    FramePacingResult late{};
    late.valid = true;
    // Six dropped intervals plus the regular one make 7 / 60 s, about 0.117 s. That is just above
    // the 0.1 s limit of the drawable delta and far below the limit for the product.
    late.dropped = 6;
    EXPECT_DOUBLE_EQ(clampDrawableFrameDelta(framePacerApplicationDeltaSeconds(&pacer, &late, 0)),
                     0.1);
    EXPECT_DOUBLE_EQ(clamp_product_frame_delta(framePacerApplicationDeltaSeconds(&pacer, &late, 0)),
                     7.0 * pacer.interval);
}

TEST(FramePacer, ModeLineAndRebase) {
    FramePacer pacer{};
    testing::internal::CaptureStdout();
    framePacerInitialize(&pacer, 10.0, 60.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[frame-pacer] mode=absolute-deadline targetHz=60.000 intervalMs=16.667\n");
    EXPECT_NEAR(pacer.next_deadline, 10.0 + kInterval, 1e-12);
    // Starts the grid again from a new time, so a long pause is not counted as dropped frames.
    framePacerRebase(&pacer, 20.0);
    EXPECT_NEAR(pacer.next_deadline, 20.0 + kInterval, 1e-12);
    // A time that is not finite is treated as zero, which leaves the first deadline at one
    // interval instead of making it unusable for good.
    framePacerRebase(&pacer, std::numeric_limits<double>::infinity());
    EXPECT_NEAR(pacer.next_deadline, kInterval, 1e-12);
}

TEST(FramePacer, TargetRateFromEnvironmentText) {
    struct Row {
        const char* text;
        double rate;
        bool invalid;
    };
    // Accepted are 0, which means off, and the range from 1 to 1000 with both ends. The whole text
    // has to be a number: trailing letters, a leading space, infinity and NaN are refused, and the
    // default is used.
    const Row rows[] = {
        {nullptr, 60.0, false}, {"", 60.0, false},        {"0", 0.0, false},
        {"1", 1.0, false},      {"1000", 1000.0, false},  {"144.5", 144.5, false},
        {"0.5", 60.0, true},    {"1000.001", 60.0, true}, {"60x", 60.0, true},
        {"inf", 60.0, true},    {"nan", 60.0, true},      {" 60", 60.0, true},
        {"-5", 60.0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text == nullptr ? "(unset)" : row.text);
        testing::internal::CaptureStderr();
        EXPECT_DOUBLE_EQ(frame_pacer_target_hz_from_text(row.text, 60.0), row.rate);
        const std::string err = testing::internal::GetCapturedStderr();
        // An unset variable takes the default silently; only a refused text is reported, and the
        // message repeats it as written.
        if (row.invalid) {
            EXPECT_EQ(err, std::string("[frame-pacer] invalid DRAV_TARGET_FRAME_HZ=") + row.text +
                               "; using 60.000\n");
        } else {
            EXPECT_EQ(err, "");
        }
    }
    ScopedEnv rate("DRAV_TARGET_FRAME_HZ", "30");
    EXPECT_DOUBLE_EQ(framePacerTargetHzFromEnvironment(60.0), 30.0);
}

TEST(HostRunDecisions, MaximumFramesText) {
    EXPECT_EQ(maximum_frames_from_text(nullptr), 0U);
    EXPECT_EQ(maximum_frames_from_text(""), 0U);
    EXPECT_EQ(maximum_frames_from_text("120x"), 0U);
    EXPECT_EQ(maximum_frames_from_text("x120"), 0U);
    EXPECT_EQ(maximum_frames_from_text("120"), 120U);
    // This parser is more lenient than the one for the frame rate: leading spaces and a plus sign
    // are accepted. Trailing characters still spoil the whole text and give 0.
    EXPECT_EQ(maximum_frames_from_text("  7"), 7U);
    EXPECT_EQ(maximum_frames_from_text("+1"), 1U);
    // The number does not fit into 64 bits; it counts as invalid and gives 0 rather than the
    // largest value.
    EXPECT_EQ(maximum_frames_from_text("99999999999999999999999"), 0U);
}

TEST(HostRunDecisions, DrawableLifecycleTable) {
    // Each row gives the current suspended state and a snapshot. Its last two pairs are the
    // framebuffer size and the size it is compared with; a difference asks for a replacement.
    struct Row {
        std::uint32_t suspended;
        DrawableSnapshot snapshot;
        std::int32_t decision;
    };
    // A visible window suspends when it is iconified or when either side is below 64 pixels: 63
    // suspends, 64 carries on. While suspended, a size that is still too small gives carry-on,
    // because there is no new transition to make. When the window is usable again the decision is
    // resume, combined with replace if the size changed meanwhile.
    const Row rows[] = {
        {0, {0, 0, 10, 10, 1920, 1080}, kDrawableCarryOn},  // hidden never suspends
        {0, {0, 1, 0, 0, 1920, 1080}, kDrawableCarryOn},    // ... not even iconified
        {0, {1, 1, 1920, 1080, 1920, 1080}, kDrawableSuspend},
        {0, {1, 0, 63, 1080, 1920, 1080}, kDrawableSuspend},
        {0, {1, 0, 1920, 63, 1920, 1080}, kDrawableSuspend},
        {1, {1, 0, 63, 63, 1920, 1080}, kDrawableCarryOn},  // keeps waiting
        {0, {1, 0, 64, 64, 64, 64}, kDrawableCarryOn},
        {0, {1, 0, 1920, 1080, 1920, 1080}, kDrawableCarryOn},
        {1, {1, 0, 1920, 1080, 1920, 1080}, kDrawableResume},
        {0, {1, 0, 1280, 720, 1920, 1080}, kDrawableReplace},
        {1, {1, 0, 1280, 720, 1920, 1080}, kDrawableResumeAndReplace},
    };
    for (const Row& row : rows) {
        const DrawableSnapshot& d = row.snapshot;
        SCOPED_TRACE(testing::Message()
                     << "suspended=" << row.suspended << " visible=" << d.window_visible
                     << " framebuffer=" << d.framebuffer_width << "x" << d.framebuffer_height);
        EXPECT_EQ(evaluateDrawableLifecycle(row.suspended, d), row.decision);
    }
}

TEST(HostRunDecisions, FrameDeltaClamp) {
    // The drawable delta is kept between 0 and 0.1 s, so neither a clock that steps back nor a
    // long stall reaches the animation as it is.
    EXPECT_DOUBLE_EQ(clampDrawableFrameDelta(-0.5), 0.0);
    EXPECT_DOUBLE_EQ(clampDrawableFrameDelta(0.016), 0.016);
    EXPECT_DOUBLE_EQ(clampDrawableFrameDelta(0.1), 0.1);
    EXPECT_DOUBLE_EQ(clampDrawableFrameDelta(0.25), 0.1);
    // The product's delta keeps a slow frame whole, so that a hosted match can catch it up.
    EXPECT_DOUBLE_EQ(clamp_product_frame_delta(-0.5), 0.0);
    // NaN has to be handled on its own, since it compares false with both limits and would pass a
    // plain range check.
    EXPECT_DOUBLE_EQ(clamp_product_frame_delta(std::nan("")), 0.0);
    EXPECT_DOUBLE_EQ(clamp_product_frame_delta(0.016), 0.016);
    EXPECT_DOUBLE_EQ(clamp_product_frame_delta(0.25), 0.25);
    EXPECT_DOUBLE_EQ(clamp_product_frame_delta(4.5), 4.5);
    // The product's delta is limited as well, but only at 60 s.
    EXPECT_DOUBLE_EQ(clamp_product_frame_delta(600.0), 60.0);
}

// ---- Runtime clock.

TEST(RuntimeClock, SamplesFromTimespec) {
    // Seconds and nanoseconds are joined into one count: 3 s and 500 ns give 3000000500.
    const timespec good{3, 500};
    const timespec negative{-1, 0};
    // The nanosecond part must stay below one second, so 1000000000 is the first value refused.
    const timespec fraction{1, 1000000000};
    // Multiplied by 1000000000, these seconds alone exceed the largest 64-bit value,
    // 18446744073709551615.
    const timespec huge{18446744074, 0};
    // This sample gives exactly the largest 64-bit value and is valid. The next one is a single
    // nanosecond more and overflows, so the addition of the fraction has to be checked and not
    // only the multiplication.
    const timespec edge{18446744073, 709551615};
    const timespec over{18446744073, 709551616};
    EXPECT_EQ(runtimeClockSampleFromTimespec(false, &good).nanoseconds, 3000000500U);
    EXPECT_EQ(runtimeClockSampleFromTimespec(false, &good).status, kClockOk);
    // A failed read wins over a usable timespec, whose contents mean nothing in that case.
    EXPECT_EQ(runtimeClockSampleFromTimespec(true, &good).status, kClockReadFailed);
    EXPECT_EQ(runtimeClockSampleFromTimespec(false, nullptr).status, kClockInvalidSample);
    EXPECT_EQ(runtimeClockSampleFromTimespec(false, &negative).status, kClockInvalidSample);
    EXPECT_EQ(runtimeClockSampleFromTimespec(false, &fraction).status, kClockInvalidSample);
    EXPECT_EQ(runtimeClockSampleFromTimespec(false, &huge).status, kClockOverflow);
    EXPECT_EQ(runtimeClockSampleFromTimespec(false, &edge).nanoseconds,
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(runtimeClockSampleFromTimespec(false, &over).status, kClockOverflow);
    EXPECT_EQ(runtimeClockSampleFromTimespec(false, &over).nanoseconds, 0U);
}

TEST(RuntimeClock, ReadsEveryClockAndRefusesUnknownIds) {
    for (std::uint32_t id = 0; id <= 3; ++id) {
        RuntimeClockSample sample{};
        runtimeClockRead(&sample, id);
        EXPECT_EQ(sample.status, kClockOk) << id;
    }
    RuntimeClockSample a{};
    RuntimeClockSample b{};
    runtimeClockRead(&a, kClockMonotonic);
    runtimeClockRead(&b, kClockCounter);
    // The counter is read after the monotonic clock and may not be behind it, so the two have to
    // share one time line.
    EXPECT_GE(b.nanoseconds, a.nanoseconds);
    // The sample starts out looking valid, which proves that the refusal overwrites both fields
    // and leaves no old time behind.
    RuntimeClockSample unknown{7, kClockOk};
    runtimeClockRead(&unknown, 4);
    EXPECT_EQ(unknown.status, kClockInvalidSample);
    EXPECT_EQ(unknown.nanoseconds, 0U);
}

TEST(RuntimeClock, DurationsCarryTheFirstFailure) {
    RuntimeClockSample out{};
    // A failed operand decides the status, and the duration becomes zero so that it cannot be
    // mistaken for a measurement.
    runtimeClockDurationBetween(&out, {0, kClockReadFailed}, {5, kClockOk});
    EXPECT_EQ(out.status, kClockReadFailed);
    EXPECT_EQ(out.nanoseconds, 0U);
    runtimeClockDurationBetween(&out, {5, kClockOk}, {0, kClockOverflow});
    EXPECT_EQ(out.status, kClockOverflow);
    // The end lies before the start. An unsigned subtraction would wrap to a huge duration, so
    // this has its own status.
    runtimeClockDurationBetween(&out, {9, kClockOk}, {5, kClockOk});
    EXPECT_EQ(out.status, kClockBackward);
    EXPECT_STREQ(runtimeClockStatusName(out.status), "backward");
    runtimeClockDurationBetween(&out, {5, kClockOk}, {9, kClockOk});
    EXPECT_EQ(out.nanoseconds, 4U);
    // Two halves of 2^63 add up to 2^64, one more than fits. With one nanosecond less the sum is
    // the largest 64-bit value and is still valid.
    const std::uint64_t half = std::uint64_t{1} << 63;
    runtimeClockDurationAdd(&out, {half, kClockOk}, {half, kClockOk});
    EXPECT_EQ(out.status, kClockOverflow);
    EXPECT_EQ(out.nanoseconds, 0U);
    runtimeClockDurationAdd(&out, {half, kClockOk}, {half - 1, kClockOk});
    EXPECT_EQ(out.status, kClockOk);
    // Both operands have failed, and the status of the first one is kept.
    runtimeClockDurationAdd(&out, {1, kClockBackward}, {2, kClockReadFailed});
    EXPECT_EQ(out.status, kClockBackward);
    EXPECT_DOUBLE_EQ(runtimeClockDurationMilliseconds({2500000, kClockOk}), 2.5);
    // The conversions give 0 for a failed sample, even when it holds a number.
    EXPECT_DOUBLE_EQ(runtimeClockDurationSeconds({2500000, kClockBackward}), 0.0);
    // The position in the table is the status value. The last entry is for 5, the first value
    // without a meaning of its own.
    const char* names[] = {"ok",       "read-failed", "invalid-sample",
                           "overflow", "backward",    "invalid-status"};
    for (std::int32_t status = 0; status <= 5; ++status)
        EXPECT_STREQ(runtimeClockStatusName(status), names[status]);
}

// ---- Frame timing on a scripted clock.

// Each read of a clock returns its next scripted value; the last one repeats.
struct ScriptedClocks {
    // Each list that is read needs at least one sample, because the last one is repeated once the
    // list is used up.
    std::vector<RuntimeClockSample> wall, thread, process;
    // Counts the reads per list, in the order wall, thread, process.
    std::size_t at[3] = {};
    static void read(RuntimeClockSample* out, void* self, std::uint32_t id) {
        auto* clocks = static_cast<ScriptedClocks*>(self);
        // Indexed by clock id, which must be 0 to 3. The monotonic clock and the counter share the
        // wall list and its read count, so reading either one moves both forward.
        std::vector<RuntimeClockSample>* lists[] = {&clocks->wall, &clocks->thread,
                                                    &clocks->process, &clocks->wall};
        const std::size_t slot = id == kClockThreadCpu ? 1 : id == kClockProcessCpu ? 2 : 0;
        auto& list = *lists[id];
        std::size_t& index = clocks->at[slot];
        *out = list[std::min(index, list.size() - 1)];
        ++index;
    }
    RuntimeClockSource source() { return {&read, this}; }
};

std::uint64_t ms(double value) {
    // Rounding matters because a value such as 116.6 ms may come out slightly below a whole number
    // of nanoseconds, and the conversion to an integer would lose one.
    return drav_core::numeric::f64_to_u64_saturating(std::round(value * 1.0e6));
}

// A finished frame: `work_ms` of wall time in phase `phase`, `cpu_ms` of main-thread CPU and
// `process_ms` of process CPU.
RuntimeFrameTiming finished_frame(double work_ms, double cpu_ms, double process_ms,
                                  std::uint32_t phase = kPhaseUpdate) {
    ScriptedClocks clocks;
    // Begin takes the first wall sample and the mark the second. Finishing the work reads the
    // repeated second sample, so the whole work time lands in the chosen phase and the final phase
    // gets nothing.
    clocks.wall = {{ms(100), kClockOk}, {ms(100 + work_ms), kClockOk}};
    clocks.thread = {{ms(10), kClockOk}, {ms(10 + cpu_ms), kClockOk}};
    clocks.process = {{ms(50), kClockOk}, {ms(50 + process_ms), kClockOk}};
    RuntimeFrameTiming timing{};
    const RuntimeClockSource source = clocks.source();
    runtimeFrameTimingBeginWithClock(&timing, 1, &source);
    runtimeFrameTimingMark(&timing, phase);
    // Finishing reads the thread and process clocks for the second time, which gives the two CPU
    // times. It has to happen here, while the scripted clocks still exist.
    runtimeFrameTimingFinishWork(&timing);
    // An empty but usable physics sample completes the frame without taking anything out of the
    // update. A test can derive again with its own sample.
    runtimeFrameTimingDeriveSubsystems(&timing, FixedPhysicsSample{0.0, 0, 0, true});
    return timing;
}

TEST(FrameTiming, MarksAccumulatePhasesAndFinishMeasuresWork) {
    ScriptedClocks clocks;
    // Begin reads 1 and the marks read 3, 4 and 7, which gives report 2 + 3 = 5 ms and update 1
    // ms. Finishing reads 8, so the final phase gets 1 ms and the work is 8 - 1 = 7 ms.
    clocks.wall = {{ms(1), kClockOk},
                   {ms(3), kClockOk},
                   {ms(4), kClockOk},
                   {ms(7), kClockOk},
                   {ms(8), kClockOk}};
    clocks.thread = {{ms(1), kClockOk}, {ms(2), kClockOk}};
    clocks.process = {{ms(0), kClockOk}, {ms(5), kClockOk}};
    RuntimeFrameTiming timing{};
    const RuntimeClockSource source = clocks.source();
    runtimeFrameTimingBeginWithClock(&timing, 9, &source);
    EXPECT_EQ(timing.acquire_result, kResultNotAttempted);
    EXPECT_EQ(timing.present_result, kResultNotAttempted);
    runtimeFrameTimingMark(&timing, kPhaseReport);
    runtimeFrameTimingMark(&timing, kPhaseUpdate);
    runtimeFrameTimingMark(&timing, kPhaseReport);  // a phase marked twice accumulates
    runtimeFrameTimingMark(&timing, 15);            // ignored
    runtimeFrameTimingFinishWork(&timing);
    EXPECT_DOUBLE_EQ(timing.wall_ms[kPhaseReport], 5.0);
    EXPECT_DOUBLE_EQ(timing.wall_ms[kPhaseUpdate], 1.0);
    // This also shows that the ignored phase 15 did not read the clock: it would have taken the
    // sample 8 and left nothing for the final phase.
    EXPECT_DOUBLE_EQ(timing.wall_ms[kPhaseFinalize], 1.0);
    EXPECT_DOUBLE_EQ(timing.work_ms, 7.0);
    EXPECT_DOUBLE_EQ(timing.main_cpu_ms, 1.0);
    EXPECT_DOUBLE_EQ(timing.process_cpu_ms, 5.0);
    // Process CPU minus main-thread CPU: 5 - 1 = 4 ms spent on other threads.
    EXPECT_DOUBLE_EQ(timing.other_thread_cpu_ms, 4.0);
    runtimeFrameTimingMark(&timing, kPhaseUpdate);  // after finishing: ignored
    EXPECT_DOUBLE_EQ(timing.wall_ms[kPhaseUpdate], 1.0);
}

TEST(FrameTiming, AFailingClockIsRetriedOnceThenLeftOut) {
    ScriptedClocks clocks;
    // The samples are used up in this order: begin takes 1 ms, the first mark takes the failure
    // and then 2 ms, the second mark takes both remaining failures.
    clocks.wall = {{ms(1), kClockOk},
                   {0, kClockReadFailed},
                   {ms(2), kClockOk},
                   {0, kClockReadFailed},
                   {0, kClockReadFailed}};
    clocks.thread = {{ms(1), kClockOk}};
    clocks.process = {{ms(1), kClockOk}};
    RuntimeFrameTiming timing{};
    const RuntimeClockSource source = clocks.source();
    runtimeFrameTimingBeginWithClock(&timing, 1, &source);
    runtimeFrameTimingMark(&timing, kPhaseReport);  // first read fails, the retry succeeds
    EXPECT_TRUE(timing.wall_valid);
    EXPECT_DOUBLE_EQ(timing.wall_ms[kPhaseReport], 1.0);
    runtimeFrameTimingMark(&timing, kPhasePlatform);  // both fail: the clock is out
    EXPECT_FALSE(timing.wall_valid);
    EXPECT_EQ(timing.wall_status, kClockReadFailed);
    runtimeFrameTimingFinishWork(&timing);
    // The thread and process clocks kept working, but a frame without wall time is not valid.
    EXPECT_FALSE(runtimeFrameTimingIsValid(&timing));
}

TEST(FrameTiming, ValidityAndTheFrameBudget) {
    // One frame at 60 Hz lasts about 16.667 ms; 16.6 ms of work stays within it and 16.7 ms does
    // not.
    RuntimeFrameTiming fast = finished_frame(16.6, 1.0, 2.0);
    EXPECT_TRUE(runtimeFrameTimingIsValid(&fast));
    EXPECT_FALSE(runtimeFrameTimingIsAnomaly(&fast));
    RuntimeFrameTiming slow = finished_frame(16.7, 1.0, 2.0);
    EXPECT_TRUE(runtimeFrameTimingIsAnomaly(&slow));
    RuntimeFrameTiming unfinished{};
    // Begun but never finished, so it has no work time and must not count as a valid frame.
    runtimeFrameTimingBegin(&unfinished, 1);
    EXPECT_FALSE(runtimeFrameTimingIsValid(&unfinished));
    // Seconds that do not match the nanoseconds make the sample unusable and the frame invalid.
    RuntimeFrameTiming mismatched = finished_frame(5, 1, 2);
    const FrameSubsystemBreakdown breakdown =
        runtimeFrameTimingDeriveSubsystems(&mismatched, FixedPhysicsSample{0.5, 0, 0, true});
    EXPECT_EQ(breakdown.invalid_fixed_physics, 1U);
    EXPECT_FALSE(runtimeFrameTimingIsValid(&mismatched));
}

TEST(FrameTiming, SubtractsAUsableFixedPhysicsSampleFromTheUpdate) {
    RuntimeFrameTiming timing = finished_frame(10.0, 1.0, 2.0, kPhaseUpdate);
    // The sample gives the same time twice, 0.004 s and 4000000 ns, and the two have to agree.
    // Taken out of the 10 ms update, it leaves 6 ms. The breakdown is in seconds, while
    // finished_frame() takes milliseconds.
    const FrameSubsystemBreakdown b =
        runtimeFrameTimingDeriveSubsystems(&timing, FixedPhysicsSample{0.004, 4000000, 0, true});
    EXPECT_TRUE(b.valid);
    EXPECT_TRUE(b.fixed_physics_subtracted);
    EXPECT_NEAR(b.update, 0.006, 1e-12);
    EXPECT_NEAR(b.physics, 0.004, 1e-12);
    // The update lasted 3 ms, so 4 ms of physics cannot have been part of it. The sample is
    // refused instead of producing a negative update, and the frame becomes invalid.
    RuntimeFrameTiming short_update = finished_frame(3.0, 1.0, 2.0, kPhaseUpdate);
    const FrameSubsystemBreakdown plain = runtimeFrameTimingDeriveSubsystems(
        &short_update, FixedPhysicsSample{0.004, 4000000, 0, true});
    EXPECT_EQ(plain.invalid_fixed_physics, 1U);
    EXPECT_FALSE(plain.fixed_physics_subtracted);
    EXPECT_FALSE(runtimeFrameTimingIsValid(&short_update));
}

TEST(FrameTiming, ClassificationCases) {
    struct Row {
        const char* name;
        double work, cpu, process;
        std::uint32_t phase;  // where the wall time goes
        double gpu;           // < 0: no GPU timing
        bool capture;
        std::uint32_t wake_dropped;
        const char* expected;
    };
    // The rows also fix the order of the checks. A dropped wake-up counts even with only 10 ms of
    // work, and the capture row has a GPU time of 30 ms but is still capture-io. The last two rows
    // differ only in process CPU: 5 ms of 30 means the process hardly ran, while 20 ms leaves the
    // cause open.
    const Row rows[] = {
        {"oversleep", 10, 1, 9, kPhaseUpdate, -1, false, 1, "pacer-oversleep"},
        {"capture io", 30, 1, 29, kPhaseCaptureRecord, 30, true, 0, "capture-io"},
        {"gpu", 30, 1, 29, kPhaseUpdate, 20, false, 0, "engine-gpu"},
        {"present driver", 30, 1, 29, kPhaseFence, 10, false, 0, "present-driver"},
        {"engine cpu", 30, 20, 29, kPhaseUpdate, -1, false, 0, "engine-cpu"},
        {"host deschedule", 30, 1, 5, kPhaseUpdate, -1, false, 0, "host-deschedule"},
        {"unclassified", 30, 1, 20, kPhaseUpdate, -1, false, 0, "unclassified"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RuntimeFrameTiming timing = finished_frame(row.work, row.cpu, row.process, row.phase);
        // These values do not come from the scripted clocks, so they are set on the finished frame
        // just before it is classified.
        timing.capture_attempted = row.capture;
        timing.gpu_valid = row.gpu >= 0;
        timing.gpu_ms = row.gpu;
        timing.pacing.wake_dropped = row.wake_dropped;
        EXPECT_STREQ(runtimeFrameAnomalyClassName(runtimeFrameTimingClassify(&timing)),
                     row.expected);
    }
    // A number outside the known classes gets the neutral name as well.
    EXPECT_STREQ(runtimeFrameAnomalyClassName(7), "unclassified");
}

// ---- Composition acceptance.

drav_entry_abi::RawShaderProgramV1 program(std::string_view vertex, std::string_view fragment) {
    // Starting from zero leaves the rest of both path fields cleared. The lengths are those of the
    // arguments, while the copy stops at the size of the field, so a path has to fit for the two
    // to agree.
    drav_entry_abi::RawShaderProgramV1 p{};
    p.vertex_path_length = static_cast<std::uint32_t>(vertex.size());
    p.fragment_path_length = static_cast<std::uint32_t>(fragment.size());
    vertex.copy(p.vertex_path, sizeof p.vertex_path);
    fragment.copy(p.fragment_path, sizeof p.fragment_path);
    return p;
}

TEST(RenderComposition, ShaderPathRules) {
    // The path is a string_view so that a row can hold a zero byte; a plain C string would end
    // before it.
    struct Row {
        std::string_view path;
        bool valid;
    };
    // A path is relative, uses forward slashes, has no empty, "." or ".." part and ends in ".spv"
    // after a name. Control characters, a backslash and a drive colon are refused, but bytes above
    // 127 are allowed, as the UTF-8 row shows. The literal with \x7f is split because the b after
    // it would otherwise be read as another hex digit.
    const Row rows[] = {
        {"a.spv", true},
        {"shaders/x.vert.spv", true},
        {".spv", false},
        {"/a/b.spv", false},
        {"a/b.spv/", false},
        {"a//b.spv", false},
        {"a/./b.spv", false},
        {"a/../b.spv", false},
        {"a/b.vert", false},
        {"c:/b.spv", false},
        {"a\\b.spv", false},
        {"a\tb.spv", false},
        {"a\x7f"
         "b.spv",
         false},
        {"\xc3\xa9/b.spv", true},
        {std::string_view("a.spv\0", 6), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const auto p = program(row.path, "");
        EXPECT_EQ(renderShaderProgramIsValid(&p, 0), row.valid ? 1 : 0);
    }
    // 236 letters and the four bytes of the extension make a path of 240 bytes, which is still
    // accepted.
    std::string long_path(236, 'a');
    long_path += ".spv";  // 240 bytes
    EXPECT_EQ(
        renderShaderProgramIsValid(
            &*std::make_unique<drav_entry_abi::RawShaderProgramV1>(program(long_path, "")), 0),
        1);
    const auto optional = program("s.vert.spv", "");
    // The second argument says whether a fragment shader is required: the same program passes with
    // 0 and fails with 1.
    EXPECT_EQ(renderShaderProgramIsValid(&optional, 0), 1);
    EXPECT_EQ(renderShaderProgramIsValid(&optional, 1), 0);
    // An optional fragment path may be missing, but once given it has to follow the same path
    // rules.
    const auto bad_fragment = program("s.vert.spv", "x//y.spv");
    EXPECT_EQ(renderShaderProgramIsValid(&bad_fragment, 0), 0);
}

TEST(RenderComposition, PassKindRules) {
    struct Row {
        std::vector<std::uint32_t> kinds;
        bool accepted;
    };
    // The accepted lists contain 2, 6 and 7 and are in rising order without repeats. The refused
    // ones leave out 6, repeat a kind, use 0 or 8, which are outside 1 to 7, or reverse the order.
    const Row rows[] = {
        {{1, 2, 3, 4, 5, 6, 7}, true},
        {{2, 6, 7}, true},
        {{1, 2, 6, 7}, true},
        {{2, 7}, false},
        {{2, 6, 6, 7}, false},
        {{1, 2, 3, 4, 5, 6, 7, 7}, false},
        {{2, 3, 7}, false},
        {{0, 2, 6, 7}, false},
        {{2, 6, 7, 8}, false},
        {{7, 6, 2}, false},
    };
    for (const Row& row : rows) {
        drav_entry_abi::RawRenderCompositionV1 c{};
        c.pass_count = static_cast<std::uint32_t>(row.kinds.size());
        std::copy(row.kinds.begin(), row.kinds.end(), c.pass_kinds);
        // The shader programs are the same valid ones in each row, so the kinds alone decide the
        // result. The shadow program has no fragment shader and is accepted that way.
        c.shadow = program("shaders/shadow.vert.spv", "");
        c.basic = program("shaders/basic.vert.spv", "shaders/basic.frag.spv");
        c.post = program("shaders/post.vert.spv", "shaders/post.frag.spv");
        c.sprite = program("shaders/sprite.vert.spv", "shaders/sprite.frag.spv");
        SCOPED_TRACE(testing::PrintToString(row.kinds));
        EXPECT_EQ(render_composition_is_acceptable(c), row.accepted);
        if (row.accepted) {
            // Tried only on accepted rows, where the missing fragment path is the one thing that
            // can cause the refusal.
            c.sprite = program("shaders/sprite.vert.spv", "");
            EXPECT_FALSE(render_composition_is_acceptable(c)) << "sprite fragment is required";
        }
    }
}

}  // namespace

namespace {

// The game's composition, as the product's composition entry fills it at an address aligned to 4
// but not 8, passes the host's check.
TEST(RenderComposition, GameCompositionFromTheEntryIsAcceptable) {
    // The buffer starts on an 8-byte boundary and has 4 spare bytes, so the record placed at
    // offset 4 fits and is aligned to 4 but never to 8.
    alignas(8) unsigned char bytes[sizeof(drav_entry_abi::RawRenderCompositionV1) + 4] = {};
    auto* record = reinterpret_cast<drav_entry_abi::RawRenderCompositionV1*>(bytes + 4);
    // The header is filled in before the call so that the entry sees which record version and how
    // much room it has been given.
    record->version = 1;
    record->size = sizeof(drav_entry_abi::RawRenderCompositionV1);
    ASSERT_EQ(drav_test_product::TestEntry::composition(record), drav_entry_abi::kStatusOk);
    EXPECT_TRUE(drav_native::render_composition_is_acceptable(*record));
    record->pass_kinds[5] = 7;  // without the post-process pass
    record->pass_kinds[6] = 0;
    // The count has to shrink with the list; otherwise the zero left in the last place would be
    // read as a pass kind and could cause the refusal by itself.
    record->pass_count = 6;
    EXPECT_FALSE(drav_native::render_composition_is_acceptable(*record));
}

}  // namespace

}  // namespace host_pacing_test
