/*
 * Times one frame on three clocks, wall, calling-thread CPU and process CPU, and sorts slow frames
 * by likely cause. Begin takes the starting samples, each mark charges the time since the previous
 * one to a phase, and finishing the work closes the last phase and fixes the totals. Samples carry
 * a status through subtraction and addition, so a clock that keeps failing is dropped for the
 * frame while the others go on. Pacing and physics results are to be added before the frame is
 * tested and classified.
 */
#include "drav_native/host/frame_timing.h"

#include <cmath>
#include <limits>

namespace drav_native {

namespace {

// The most whole seconds whose nanoseconds fit 64 bits; at this limit 709551615 ns remain for the
// fraction.
constexpr std::uint64_t kMaxSeconds = 18446744073ULL;
constexpr std::uint64_t kNanosecondsPerSecond = 1000000000ULL;
// One frame at 60 per second, 1000 / 60 ms.
constexpr double kFrameBudgetMs = 16.666666666666668;

// Tries once more after a failure; the second result stands, good or bad.
void read_clock(const RuntimeClockSource& source, RuntimeClockSample* out, std::uint32_t id) {
    runtimeClockReadFromSource(out, &source, id);
    if (out->status != kClockOk) runtimeClockReadFromSource(out, &source, id);
}

double to_ms(std::uint64_t nanoseconds) {
    return static_cast<double>(nanoseconds) / 1.0e6;
}

// One phase boundary on one clock; false when the clock failed and is out for this frame.
bool record_clock_phase(RuntimeFrameTiming* t, std::uint32_t id, RuntimeClockSample& last,
                        std::uint64_t& accumulator, double& milliseconds, std::int32_t& status,
                        bool& valid) {
    RuntimeClockSample now{};
    RuntimeClockSample span{};
    runtimeClockReadFromSource(&now, &t->source, id);
    runtimeClockDurationBetween(&span, last, now);
    // The second try measures from the same last sample, so a passing read error or backward step
    // loses no time.
    if (span.status != kClockOk) {
        runtimeClockReadFromSource(&now, &t->source, id);
        runtimeClockDurationBetween(&span, last, now);
    }
    RuntimeClockSample total{};
    if (span.status == kClockOk)
        runtimeClockDurationAdd(&total, RuntimeClockSample{accumulator, kClockOk}, span);
    // total holds a real sum only when the span was good, so the span's status goes first.
    const std::int32_t failure = span.status != kClockOk ? span.status : total.status;
    // On failure the accumulator and last stay as they were, so earlier times survive; clearing
    // valid makes mark_both skip this clock for the rest of the frame.
    if (failure != kClockOk) {
        status = failure;
        valid = false;
        return false;
    }
    // A phase marked twice adds up: 2 ms and then 3 ms give 5 ms.
    accumulator = total.nanoseconds;
    milliseconds = to_ms(accumulator);
    last = now;
    return true;
}

// Each clock has its own last sample and valid flag, so losing one does not stop the other.
void mark_both(RuntimeFrameTiming* t, std::uint32_t phase) {
    if (t->wall_valid)
        record_clock_phase(t, kClockMonotonic, t->wall_last, t->wall_ns[phase], t->wall_ms[phase],
                           t->wall_status, t->wall_valid);
    if (t->thread_valid)
        record_clock_phase(t, kClockThreadCpu, t->thread_last, t->thread_ns[phase],
                           t->thread_ms[phase], t->thread_status, t->thread_valid);
}

FrameSubsystemBreakdown plain_breakdown(const RuntimeFrameTiming* t) {
    FrameSubsystemBreakdown b{};
    const auto seconds = [t](std::uint32_t phase) {
        return static_cast<double>(t->wall_ns[phase]) / 1.0e9;
    };
    b.update = seconds(kPhaseUpdate);
    b.bridge = seconds(kPhaseBridge);
    b.physics = seconds(kPhasePhysics);
    b.ubo = seconds(kPhaseUbo);
    b.acquire = seconds(kPhaseAcquire);
    b.command = seconds(kPhaseCommand);
    b.submit = seconds(kPhaseSubmit);
    b.present = seconds(kPhasePresent);
    b.fence = seconds(kPhaseFence);
    // Depends on the numbering of the phase constants, from acquire through finalize. Acquire is
    // also reported in its own field, so adding it to render would count it twice.
    for (std::uint32_t phase = kPhaseAcquire; phase <= kPhaseFinalize; ++phase)
        b.render += seconds(phase);
    b.valid = true;
    return b;
}

}  // namespace

RuntimeClockSample runtimeClockSampleFromTimespec(bool failed, const timespec* value) {
    if (failed) return {0, kClockReadFailed};
    if (value == nullptr || value->tv_sec < 0 || value->tv_nsec < 0 ||
        value->tv_nsec >= static_cast<long>(kNanosecondsPerSecond))
        return {0, kClockInvalidSample};
    const auto seconds = static_cast<std::uint64_t>(value->tv_sec);
    // Checked before the multiplication, which could otherwise wrap.
    if (seconds > kMaxSeconds) return {0, kClockOverflow};
    const std::uint64_t whole = seconds * kNanosecondsPerSecond;
    const auto fraction = static_cast<std::uint64_t>(value->tv_nsec);
    // Matters only at the top second: a fraction of 709551615 still fits, 709551616 does not.
    if (whole > std::numeric_limits<std::uint64_t>::max() - fraction) return {0, kClockOverflow};
    return {whole + fraction, kClockOk};
}

void runtimeClockRead(RuntimeClockSample* out, std::uint32_t clock_id) {
    if (out == nullptr) return;
    clockid_t clock = CLOCK_MONOTONIC;
    switch (clock_id) {
        case kClockCounter:
        case kClockMonotonic:
            clock = CLOCK_MONOTONIC;
            break;
        case kClockThreadCpu:
            clock = CLOCK_THREAD_CPUTIME_ID;
            break;
        case kClockProcessCpu:
            clock = CLOCK_PROCESS_CPUTIME_ID;
            break;
        default:
            *out = {0, kClockInvalidSample};
            return;
    }
    timespec now{};
    const bool failed = ::clock_gettime(clock, &now) != 0;
    *out = runtimeClockSampleFromTimespec(failed, &now);
}

void runtimeClockReadFromSource(RuntimeClockSample* out, const RuntimeClockSource* source,
                                std::uint32_t clock_id) {
    // A source with a read function serves each clock id itself; otherwise the system clocks are
    // used.
    if (source != nullptr && source->read != nullptr) {
        source->read(out, source->context, clock_id);
        return;
    }
    runtimeClockRead(out, clock_id);
}

// A failed start is reported before a failed end. An end earlier than the start becomes
// kClockBackward, where unsigned subtraction would give a huge span; equal samples give a valid
// zero.
void runtimeClockDurationBetween(RuntimeClockSample* out, const RuntimeClockSample& start,
                                 const RuntimeClockSample& end) {
    if (start.status != kClockOk) {
        *out = {0, start.status};
    } else if (end.status != kClockOk) {
        *out = {0, end.status};
    } else if (end.nanoseconds < start.nanoseconds) {
        *out = {0, kClockBackward};
    } else {
        *out = {end.nanoseconds - start.nanoseconds, kClockOk};
    }
}

// Compares against the maximum minus b, because the sum itself could wrap before being tested.
void runtimeClockDurationAdd(RuntimeClockSample* out, const RuntimeClockSample& a,
                             const RuntimeClockSample& b) {
    if (a.status != kClockOk) {
        *out = a;
    } else if (b.status != kClockOk) {
        *out = b;
    } else if (a.nanoseconds > std::numeric_limits<std::uint64_t>::max() - b.nanoseconds) {
        *out = {0, kClockOverflow};
    } else {
        *out = {a.nanoseconds + b.nanoseconds, kClockOk};
    }
}

// A failed duration also gives 0.0, so the status is needed to tell it from a true zero.
double runtimeClockDurationSeconds(const RuntimeClockSample& duration) {
    return duration.status == kClockOk ? static_cast<double>(duration.nanoseconds) / 1.0e9 : 0.0;
}

double runtimeClockDurationMilliseconds(const RuntimeClockSample& duration) {
    return duration.status == kClockOk ? static_cast<double>(duration.nanoseconds) / 1.0e6 : 0.0;
}

const char* runtimeClockStatusName(std::int32_t status) {
    switch (status) {
        case kClockOk:
            return "ok";
        case kClockReadFailed:
            return "read-failed";
        case kClockInvalidSample:
            return "invalid-sample";
        case kClockOverflow:
            return "overflow";
        case kClockBackward:
            return "backward";
        default:
            return "invalid-status";
    }
}

// Clears what the previous frame left. The source is copied, but its context pointer is used on
// each later read, so whatever it points to must last through the frame.
void runtimeFrameTimingBeginWithClock(RuntimeFrameTiming* t, std::uint64_t frame_number,
                                      const RuntimeClockSource* source) {
    if (t == nullptr) return;
    *t = RuntimeFrameTiming{};
    if (source != nullptr) t->source = *source;
    t->frame_number = frame_number;
    t->acquire_result = kResultNotAttempted;
    t->present_result = kResultNotAttempted;
    // Starts true, so a frame whose subsystems are never derived is not invalid on that account.
    t->fixed_physics_valid = true;
    read_clock(t->source, &t->wall_start, kClockMonotonic);
    read_clock(t->source, &t->thread_start, kClockThreadCpu);
    read_clock(t->source, &t->process_start, kClockProcessCpu);
    t->wall_last = t->wall_start;
    t->thread_last = t->thread_start;
    t->wall_status = t->wall_start.status;
    t->thread_status = t->thread_start.status;
    t->process_status = t->process_start.status;
    t->wall_valid = t->wall_status == kClockOk;
    t->thread_valid = t->thread_status == kClockOk;
    t->process_valid = t->process_status == kClockOk;
}

void runtimeFrameTimingBegin(RuntimeFrameTiming* t, std::uint64_t frame_number) {
    runtimeFrameTimingBeginWithClock(t, frame_number, nullptr);
}

// Call at the end of a phase, on the thread that began the frame, since the CPU clock is per
// thread. Marks after the work is finished and phase numbers beyond the arrays are ignored.
void runtimeFrameTimingMark(RuntimeFrameTiming* t, std::uint32_t phase) {
    if (t == nullptr || t->work_finished || phase >= kFramePhaseCount) return;
    mark_both(t, phase);
}

void runtimeFrameTimingFinishWork(RuntimeFrameTiming* t) {
    if (t == nullptr || t->work_finished) return;
    mark_both(t, kPhaseFinalize);
    RuntimeClockSample span{};
    // Uses the last mark and not a fresh read, so work_ms agrees with the sum of the phases. After
    // a failure midway it reaches only to the last good mark, and wall_valid stays false.
    runtimeClockDurationBetween(&span, t->wall_start, t->wall_last);
    if (span.status == kClockOk) {
        t->work_ms = runtimeClockDurationMilliseconds(span);
    } else {
        // Keeps the first failure recorded for this clock.
        if (t->wall_status == kClockOk) t->wall_status = span.status;
        t->wall_valid = false;
    }
    runtimeClockDurationBetween(&span, t->thread_start, t->thread_last);
    if (span.status == kClockOk) {
        t->main_cpu_ms = runtimeClockDurationMilliseconds(span);
    } else {
        if (t->thread_status == kClockOk) t->thread_status = span.status;
        t->thread_valid = false;
    }
    if (t->process_valid) {
        RuntimeClockSample now{};
        read_clock(t->source, &now, kClockProcessCpu);
        runtimeClockDurationBetween(&span, t->process_start, now);
        if (span.status == kClockOk) {
            t->process_cpu_ms = runtimeClockDurationMilliseconds(span);
            // The two CPU clocks are read at different moments, so the process may come out below
            // the thread; the difference is then not stored. With 22 ms for the process and 14 ms
            // for this thread, others used 8 ms.
            if (t->process_cpu_ms >= t->main_cpu_ms)
                t->other_thread_cpu_ms = t->process_cpu_ms - t->main_cpu_ms;
        } else {
            t->process_status = span.status;
            t->process_valid = false;
        }
    }
    // From here on marks and a second finish do nothing, which keeps the totals fixed.
    t->work_finished = true;
}

void runtimeFrameTimingFinishPacing(RuntimeFrameTiming* t, const FramePacingResult& pacing) {
    if (t != nullptr) t->pacing = pacing;
}

// Moves the sampled physics time from update to physics, and records in fixed_physics_valid
// whether the sample could be used.
FrameSubsystemBreakdown runtimeFrameTimingDeriveSubsystems(RuntimeFrameTiming* t,
                                                           const FixedPhysicsSample& sample) {
    if (t == nullptr) return FrameSubsystemBreakdown{};
    // The exact comparison holds when seconds was made from nanoseconds by this same division, as
    // runtimeClockDurationSeconds does; a sample whose two fields disagree is turned down.
    const bool usable = sample.invalid_samples == 0 && sample.valid &&
                        std::isfinite(sample.seconds) && sample.seconds >= 0.0 &&
                        static_cast<double>(sample.nanoseconds) / 1.0e9 == sample.seconds;
    const bool measured = t->work_finished && t->wall_valid;
    if (usable) {
        // The sample is good but there are no finished wall times to adjust, so no times are
        // filled in.
        if (!measured) {
            t->fixed_physics_valid = true;
            FrameSubsystemBreakdown b{};
            b.fixed_physics_subtracted = true;
            return b;
        }
        // Physics longer than the whole update would wrap the unsigned subtraction below, so the
        // times are returned unadjusted and marked.
        if (t->wall_ns[kPhaseUpdate] < sample.nanoseconds) {
            t->fixed_physics_valid = false;
            FrameSubsystemBreakdown b = plain_breakdown(t);
            b.invalid_fixed_physics = 1;
            return b;
        }
        t->fixed_physics_valid = true;
        FrameSubsystemBreakdown b = plain_breakdown(t);
        // An update of 6 ms with 2 ms of physics becomes 4 ms, and physics gains the 2 ms, so
        // their sum is kept.
        b.update = static_cast<double>(t->wall_ns[kPhaseUpdate] - sample.nanoseconds) / 1.0e9;
        b.physics += sample.seconds;
        b.fixed_physics_subtracted = true;
        return b;
    }
    t->fixed_physics_valid = false;
    FrameSubsystemBreakdown b = measured ? plain_breakdown(t) : FrameSubsystemBreakdown{};
    // Reports at least 1, since a sample with a zero count can still be turned down for its other
    // fields.
    b.invalid_fixed_physics = sample.invalid_samples == 0 ? 1 : sample.invalid_samples;
    return b;
}

bool runtimeFrameTimingIsValid(const RuntimeFrameTiming* t) {
    return t != nullptr && t->work_finished && t->wall_valid && t->thread_valid &&
           t->process_valid && t->fixed_physics_valid;
}

// Needs the pacing result stored first. Work of exactly the budget is not over it, and an invalid
// frame gives false however slow it was.
bool runtimeFrameTimingIsAnomaly(const RuntimeFrameTiming* t) {
    if (!runtimeFrameTimingIsValid(t)) return false;
    const FramePacingResult& p = t->pacing;
    return t->work_ms > kFrameBudgetMs || p.work_missed_deadline || p.wake_missed_deadline ||
           p.work_dropped != 0 || p.wake_dropped != 0;
}

// The first rule that matches wins, so the order of the tests is their priority. Apart from the
// GPU time and the process clock, validity is left to the caller.
std::uint32_t runtimeFrameTimingClassify(const RuntimeFrameTiming* t) {
    if (t == nullptr) return kAnomalyUnclassified;
    const double b = kFrameBudgetMs;
    const double work = t->work_ms;
    const double present_driver = t->wall_ms[kPhaseAcquire] + t->wall_ms[kPhaseSubmit] +
                                  t->wall_ms[kPhasePresent] + t->wall_ms[kPhaseFence];
    const bool gpu_heavy = t->gpu_valid && t->gpu_ms >= b;
    if (work <= b && t->pacing.wake_dropped != 0) return kAnomalyPacerOversleep;
    if (t->capture_attempted) {
        // 3 ms of recording plus 1.5 ms of publishing is enough, even when the GPU was over budget
        // too.
        if (t->wall_ms[kPhaseCaptureRecord] + t->wall_ms[kPhaseCapturePublish] >= 4.0)
            return kAnomalyCaptureIo;
        if (t->other_thread_cpu_ms >= b) return kAnomalyCaptureIo;
        // During a capture, long acquire, submit, present and fence times are put down to the
        // capture unless the GPU was over budget as well.
        if (present_driver >= b) return gpu_heavy ? kAnomalyEngineGpu : kAnomalyCaptureIo;
        if (gpu_heavy) return kAnomalyEngineGpu;
    } else {
        if (gpu_heavy) return kAnomalyEngineGpu;
        if (present_driver >= b) return kAnomalyPresentDriver;
    }
    // Below a full budget, half of the work is enough: 10 ms out of 20.
    if (present_driver >= 0.5 * work) return kAnomalyPresentDriver;
    if (t->main_cpu_ms >= b || t->main_cpu_ms >= 0.5 * work) return kAnomalyEngineCpu;
    // Dropped wake-ups get this far only when the work was over budget; the first test took the
    // rest.
    if (t->pacing.wake_dropped != 0) return kAnomalyPacerOversleep;
    if (!t->process_valid) return kAnomalyUnclassified;
    // Little CPU time across the process suggests it was mostly not running: for 20 ms of work the
    // limit is 7 ms.
    return t->process_cpu_ms < 0.35 * work ? kAnomalyHostDeschedule : kAnomalyUnclassified;
}

const char* runtimeFrameAnomalyClassName(std::uint32_t anomaly_class) {
    switch (anomaly_class) {
        case kAnomalyEngineCpu:
            return "engine-cpu";
        case kAnomalyEngineGpu:
            return "engine-gpu";
        case kAnomalyCaptureIo:
            return "capture-io";
        case kAnomalyPresentDriver:
            return "present-driver";
        case kAnomalyPacerOversleep:
            return "pacer-oversleep";
        case kAnomalyHostDeschedule:
            return "host-deschedule";
        default:
            return "unclassified";
    }
}

}  // namespace drav_native
