#pragma once
// The frame pacer: absolute deadlines on a grid that starts when pacing begins, so a late frame
// does not shift the grid, and the product's delta in whole pacing intervals. Time is the GLFW
// clock in seconds. Main thread only.

#include <cstdint>

namespace drav_native {

struct FramePacer {
    double target_hz;
    double interval;
    double next_deadline;
    bool enabled;
};

struct DeadlinePlan {
    double wait;
    double next_deadline;
    double lateness;
    std::uint32_t dropped;
    bool late;
};

struct FramePacingResult {
    double target_hz;
    double wait_requested;
    double wait_actual;
    double work_lateness;
    double wake_lateness;
    double wait_overshoot;
    double maximum_lateness;
    std::uint32_t work_dropped;
    std::uint32_t wake_dropped;
    std::uint32_t dropped;
    bool valid;
    bool waited;
    bool work_missed_deadline;
    bool wake_missed_deadline;
    bool deadline_missed;
};

// Where the wait reads the time and sleeps while servicing window events: GLFW by default.
struct FramePacerSources {
    double (*now)(void* context);
    void (*wait_events)(void* context, double timeout_seconds);
    void* context;
};
const FramePacerSources& glfw_frame_pacer_sources();

// DRAV_TARGET_FRAME_HZ: 0 (off) or 1 to 1000; other text prints the invalid line and gives the
// default, and an unset or empty variable gives it silently.
double framePacerTargetHzFromEnvironment(double default_hz);
double frame_pacer_target_hz_from_text(const char* text, double default_hz);

void framePacerInitialize(FramePacer* pacer, double now, double target_hz);
void framePacerRebase(FramePacer* pacer, double now);
DeadlinePlan framePacerPlanDeadline(double now, double deadline, double interval);
FramePacingResult framePacerWait(FramePacer* pacer, const FramePacerSources& sources);
FramePacingResult framePacerWait(FramePacer* pacer);
double framePacerApplicationDeltaSeconds(const FramePacer* pacer, const FramePacingResult* last,
                                         double fallback_seconds);

}  // namespace drav_native
