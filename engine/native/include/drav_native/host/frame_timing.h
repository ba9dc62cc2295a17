/*
 * Carries one frame's measurements in a caller-owned RuntimeFrameTiming that each step takes by
 * pointer. A frame begins the record, marks phases as they end, finishes the work, then adds the
 * pacer's result. Deriving the subsystem figures comes next, since it writes a flag that the
 * validity check reads; the anomaly and class queries take the record as const. Clock readings and
 * durations share one sample type, so a status can pass from a reading into the sums built on it.
 */
#pragma once
// The runtime clock and the frame timing. The clock reads the monotonic counter and the thread's
// and the process's CPU time as nanoseconds, each with a status, so that a failed, overflowing or
// backward reading travels along instead of becoming a wrong number. The frame timing measures
// one frame in fifteen phases on wall and thread-CPU time, adds process CPU, GPU and pacing, and
// judges validity and anomalies. Fixed-size, allocation-free, main thread only.

#include "drav_native/host/frame_pacer.h"

#include <cstdint>
#include <ctime>

namespace drav_native {

// Zero means success, so a zero-filled sample counts as a good reading of 0 ns.
enum RuntimeClockStatus : std::int32_t {
    kClockOk = 0,
    kClockReadFailed = 1,
    kClockInvalidSample = 2,
    kClockOverflow = 3,
    kClockBackward = 4,
};

enum RuntimeClockId : std::uint32_t {
    kClockCounter = 0,
    kClockThreadCpu = 1,
    kClockProcessCpu = 2,
    kClockMonotonic = 3,
};

struct RuntimeClockSample {
    std::uint64_t nanoseconds;
    std::int32_t status;
};

// The timing record holds this by value, but context remains a borrowed pointer and must stay
// alive while that record is in use.
struct RuntimeClockSource {
    void (*read)(RuntimeClockSample* out, void* context, std::uint32_t clock_id);
    void* context;
};

RuntimeClockSample runtimeClockSampleFromTimespec(bool failed, const timespec* value);
void runtimeClockRead(RuntimeClockSample* out, std::uint32_t clock_id);
void runtimeClockReadFromSource(RuntimeClockSample* out, const RuntimeClockSource* source,
                                std::uint32_t clock_id);
// The order of start and end matters: the values are unsigned, so a plain subtraction of 7 from 5
// would wrap to 18446744073709551614 rather than go negative.
void runtimeClockDurationBetween(RuntimeClockSample* out, const RuntimeClockSample& start,
                                 const RuntimeClockSample& end);
void runtimeClockDurationAdd(RuntimeClockSample* out, const RuntimeClockSample& a,
                             const RuntimeClockSample& b);
// The plain double has no room for a status, so check the sample's status first. A duration of
// 16000000 ns is 0.016 s, or 16 ms in the function below.
double runtimeClockDurationSeconds(const RuntimeClockSample& duration);
double runtimeClockDurationMilliseconds(const RuntimeClockSample& duration);
const char* runtimeClockStatusName(std::int32_t status);

// Sizes the four per-phase arrays and must match FramePhase, whose values run from 0 to 14. Adding
// a phase means raising this too.
inline constexpr std::uint32_t kFramePhaseCount = 15;
// The lowest 32-bit value, distinct from 0, which is Vulkan's success. It is written as a
// subtraction because 2147483648 does not fit in a 32-bit int.
inline constexpr std::int32_t kResultNotAttempted = -2147483647 - 1;

enum FramePhase : std::uint32_t {
    kPhaseReport = 0,
    kPhasePlatform,
    kPhaseUpdate,
    kPhaseBridge,
    kPhasePhysics,
    kPhaseUbo,
    kPhaseAcquire,
    kPhaseCommand,
    kPhaseCaptureRecord,
    kPhaseSubmit,
    kPhasePresent,
    kPhaseFence,
    kPhaseGpuRead,
    kPhaseCapturePublish,
    kPhaseFinalize,
};

struct RuntimeFrameTiming {
    std::uint64_t frame_number;
    std::uint64_t wall_ns[kFramePhaseCount];
    std::uint64_t thread_ns[kFramePhaseCount];
    double wall_ms[kFramePhaseCount];
    double thread_ms[kFramePhaseCount];
    double work_ms;
    double main_cpu_ms;
    double process_cpu_ms;
    double other_thread_cpu_ms;
    double gpu_ms;
    RuntimeClockSample wall_start;
    RuntimeClockSample thread_start;
    // Process CPU has a start but no last sample, and no per-phase array, so it is known for the
    // frame as a whole only.
    RuntimeClockSample process_start;
    RuntimeClockSample wall_last;
    RuntimeClockSample thread_last;
    std::int32_t wall_status;
    std::int32_t thread_status;
    std::int32_t process_status;
    FramePacingResult pacing;
    std::int32_t acquire_result;
    std::int32_t present_result;
    bool wall_valid;
    bool thread_valid;
    bool process_valid;
    bool gpu_valid;
    bool capture_attempted;
    bool work_finished;
    bool fixed_physics_valid;
    RuntimeClockSource source;  // read null: runtimeClockRead
};

struct FixedPhysicsSample {
    double seconds;
    std::uint64_t nanoseconds;
    std::uint64_t invalid_samples;
    bool valid;
};

// Nine of these figures share their names with phases; render has no phase of its own.
struct FrameSubsystemBreakdown {
    double update;
    double bridge;
    double physics;
    double ubo;
    double acquire;
    double command;
    double submit;
    double present;
    double fence;
    double render;
    std::uint64_t invalid_fixed_physics;
    bool valid;
    bool fixed_physics_subtracted;
};

// Zero is a real class, so a zeroed value reads as engine CPU, not as unclassified.
enum FrameAnomalyClass : std::uint32_t {
    kAnomalyEngineCpu = 0,
    kAnomalyEngineGpu = 1,
    kAnomalyCaptureIo = 2,
    kAnomalyPresentDriver = 3,
    kAnomalyPacerOversleep = 4,
    kAnomalyHostDeschedule = 5,
    kAnomalyUnclassified = 6,
};

void runtimeFrameTimingBegin(RuntimeFrameTiming* timing, std::uint64_t frame_number);
void runtimeFrameTimingBeginWithClock(RuntimeFrameTiming* timing, std::uint64_t frame_number,
                                      const RuntimeClockSource* source);
// The phase is a plain integer, so the compiler does not stop a value of 15 or more, which has no
// slot in the arrays.
void runtimeFrameTimingMark(RuntimeFrameTiming* timing, std::uint32_t phase);
void runtimeFrameTimingFinishWork(RuntimeFrameTiming* timing);
void runtimeFrameTimingFinishPacing(RuntimeFrameTiming* timing, const FramePacingResult& pacing);
// Also settles the record's fixed-physics flag, which its validity depends on.
FrameSubsystemBreakdown runtimeFrameTimingDeriveSubsystems(RuntimeFrameTiming* timing,
                                                           const FixedPhysicsSample& sample);
bool runtimeFrameTimingIsValid(const RuntimeFrameTiming* timing);
bool runtimeFrameTimingIsAnomaly(const RuntimeFrameTiming* timing);
std::uint32_t runtimeFrameTimingClassify(const RuntimeFrameTiming* timing);
const char* runtimeFrameAnomalyClassName(std::uint32_t anomaly_class);

}  // namespace drav_native
