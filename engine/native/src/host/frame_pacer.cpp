/*
 * Paces frames against absolute deadlines kept in a FramePacer. Initialization turns a target rate
 * into an interval and a first deadline; after that, each wait on an enabled pacer sleeps until
 * the stored deadline, measures lateness and stores the next one. The deadline arithmetic is a
 * pure function that runs before and after the sleep, so late work and late wake-ups are reported
 * separately. The result can then be turned into a time step that covers dropped intervals. A
 * pacer that is off neither sleeps nor reads the clock.
 */
#include "drav_native/host/frame_pacer.h"

#include "../launch/launch_support.h"
#include "../launch/settings.h"
#include "../window/window.h"
#include "drav_core/numeric.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace drav_native {

namespace {

// Largest 32-bit unsigned value, so the clamped count fits plan.dropped.
constexpr double kMaxDropped = 4294967295.0;

double glfw_now(void*) {
    return glfwGetTime();
}

void glfw_wait(void*, double timeout) {
    wait_window_events(timeout);
}

void print_off() {
    std::puts("[frame-pacer] mode=off targetHz=0");
}

}  // namespace

const FramePacerSources& glfw_frame_pacer_sources() {
    static const FramePacerSources sources{&glfw_now, &glfw_wait, nullptr};
    return sources;
}

// Null or empty text yields the default silently, while rejected text also logs to stderr. Zero is
// accepted and later turns pacing off; 0.5 is rejected because nonzero rates must lie in 1 to
// 1000. The default itself is not range-checked.
double frame_pacer_target_hz_from_text(const char* text, double default_hz) {
    if (text == nullptr || text[0] == '\0') return default_hz;
    const auto value = launch::parse_float_text<double>(std::string_view(text));
    if (value && std::isfinite(*value) && (*value == 0.0 || (*value >= 1.0 && *value <= 1000.0)))
        return *value;
    std::fprintf(stderr, "[frame-pacer] invalid DRAV_TARGET_FRAME_HZ=%s; using %.3f\n", text,
                 default_hz);
    return default_hz;
}

double framePacerTargetHzFromEnvironment(double default_hz) {
    return frame_pacer_target_hz_from_text(host_settings().c_text(setting_id::target_frame_hz),
                                           default_hz);
}

void framePacerInitialize(FramePacer* pacer, double now, double target_hz) {
    if (pacer == nullptr) return;
    *pacer = FramePacer{};
    if (!std::isfinite(target_hz) || !(target_hz > 0.0)) {
        print_off();
        std::fflush(stdout);
        return;
    }
    pacer->enabled = true;
    pacer->target_hz = target_hz;
    pacer->interval = 1.0 / target_hz;
    // A tiny positive rate passes the first check, yet its reciprocal can overflow to infinity.
    // The reset also clears the enabled flag set above.
    if (!std::isfinite(pacer->interval) || !(pacer->interval > 0.0)) {
        *pacer = FramePacer{};
        print_off();
        std::fflush(stdout);
        return;
    }
    pacer->next_deadline = std::isfinite(now) ? now + pacer->interval : pacer->interval;
    std::printf("[frame-pacer] mode=absolute-deadline targetHz=%.3f intervalMs=%.3f\n", target_hz,
                pacer->interval * 1000.0);
    std::fflush(stdout);
}

// Discards the old schedule, so time that passed before now is not counted as late or dropped by
// the next wait.
void framePacerRebase(FramePacer* pacer, double now) {
    if (pacer == nullptr || !pacer->enabled) return;
    pacer->next_deadline = std::isfinite(now) ? pacer->interval + now : pacer->interval;
}

DeadlinePlan framePacerPlanDeadline(double now, double deadline, double interval) {
    DeadlinePlan plan{};
    if (!std::isfinite(now) || !std::isfinite(interval) || !(interval > 0.0)) {
        plan.late = true;
        return plan;
    }
    if (!std::isfinite(deadline)) {
        plan.next_deadline = now + interval;
        plan.late = true;
        return plan;
    }
    if (deadline > now) {
        plan.wait = deadline - now;
        plan.next_deadline = deadline + interval;
        return plan;
    }
    plan.lateness = now - deadline;
    // Whole intervals missed beyond the deadline. With deadline 100, interval 10 and now 125,
    // lateness is 25, k is 2 and the next deadline is 130, which stays on the original grid.
    const double k = std::min(std::floor(plan.lateness / interval), kMaxDropped);
    const double candidate = deadline + (k + 1.0) * interval;
    // Clamping k or rounding can leave the candidate at or before now; the grid is then abandoned
    // for one interval from now.
    plan.next_deadline = std::isfinite(candidate) && now < candidate ? candidate : now + interval;
    // k lies in 0 to 2^32 - 1 here.
    plan.dropped = static_cast<std::uint32_t>(drav_core::numeric::f64_to_u64_saturating(k));
    plan.late = now > deadline;
    return plan;
}

FramePacingResult framePacerWait(FramePacer* pacer, const FramePacerSources& sources) {
    FramePacingResult result{};
    if (pacer == nullptr || !pacer->enabled) return result;
    const double start = sources.now(sources.context);
    const DeadlinePlan work = framePacerPlanDeadline(start, pacer->next_deadline, pacer->interval);
    double now = start;
    // The wait may return before its timeout, so the clock is read again and only the remainder is
    // requested.
    while (pacer->next_deadline > now) {
        sources.wait_events(sources.context, pacer->next_deadline - now);
        now = sources.now(sources.context);
        result.waited = true;
    }
    if (result.waited) result.wait_actual = now - start;
    const DeadlinePlan wake = framePacerPlanDeadline(now, pacer->next_deadline, pacer->interval);
    // Late work means the loop never ran and both plans are equal, so taking the wake figures too
    // would count the same delay twice.
    if (work.late) {
        result.deadline_missed = true;
        result.dropped = work.dropped;
    } else {
        result.wake_lateness = wake.lateness;
        result.wake_dropped = wake.dropped;
        result.wake_missed_deadline = wake.dropped != 0;
        result.deadline_missed = result.wake_missed_deadline;
        result.dropped = work.dropped + wake.dropped;
    }
    result.target_hz = pacer->target_hz;
    result.wait_requested = work.wait;
    result.work_lateness = work.lateness;
    result.work_dropped = work.dropped;
    result.wait_overshoot = result.wake_lateness;
    result.maximum_lateness = std::max(result.work_lateness, result.wake_lateness);
    result.work_missed_deadline = work.late;
    result.valid = true;
    // Taken from the plan made after the sleep, so intervals lost to oversleeping are skipped as
    // well.
    pacer->next_deadline = wake.next_deadline;
    return result;
}

FramePacingResult framePacerWait(FramePacer* pacer) {
    return framePacerWait(pacer, glfw_frame_pacer_sources());
}

double framePacerApplicationDeltaSeconds(const FramePacer* pacer, const FramePacingResult* last,
                                         double fallback_seconds) {
    if (pacer == nullptr || !pacer->enabled || last == nullptr || !last->valid ||
        !std::isfinite(pacer->interval) || !(pacer->interval > 0.0))
        return fallback_seconds;
    // Two dropped intervals of 10 ms give a 30 ms step, a whole multiple of the interval rather
    // than measured time.
    const double delta = (static_cast<double>(last->dropped) + 1.0) * pacer->interval;
    return std::isfinite(delta) && delta > 0.0 ? delta : fallback_seconds;
}

}  // namespace drav_native
