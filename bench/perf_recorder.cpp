// The performance recorder's per-frame cost and one interval report over full lists: one frame's
// recording calls (frame begin, local lighting, acquire, shadow, present, GPU timing with six
// passes, subsystems, frame sample, pacing, frame timing) after the warm-up, and one interval
// report whose eleven sample lists each hold 4,096 unsorted entries, written to /dev/null.

#include "host/perf_recorder.h"
#include "renderer/shadow_pass.h"
#include "scene/local_lighting.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using namespace drav_native;

// Installed by Fixture as the recorder's counter source, so a report reads zeroed counters.
void no_counters(RuntimePerfExternalCounters* out) {
    *out = RuntimePerfExternalCounters{};
}

// Marks every reading valid and keeps the two units consistent: phase 2 gets 300,000 ns and 0.3 ms
// of wall time. Thread time is nine tenths of that, 270,000 ns and 0.27 ms.
RuntimeFrameTiming timing(std::uint64_t frame, double work) {
    RuntimeFrameTiming t{};
    t.frame_number = frame;
    t.work_ms = work;
    t.wall_valid = t.thread_valid = t.process_valid = true;
    t.work_finished = t.fixed_physics_valid = true;
    for (std::uint32_t i = 0; i < kFramePhaseCount; ++i) {
        t.wall_ns[i] = 100000 * (i + 1);
        t.thread_ns[i] = 90000 * (i + 1);
        t.wall_ms[i] = 0.1 * (i + 1);
        t.thread_ms[i] = 0.09 * (i + 1);
    }
    return t;
}

struct Fixture {
    Fixture() : recorder(std::make_unique<RuntimePerfRecorder>()) {
        sink = std::fopen("/dev/null", "w");
        runtimePerfInitialize(recorder.get(), 0.0, true, false);
        runtime_perf_set_output(recorder.get(), sink);
        recorder->read_counters = &no_counters;
        // Frame begins alone, with no samples, take the recorder through its warm-up before a
        // benchmark records anything.
        for (int i = 0; i < 121; ++i)
            runtimePerfBeginFrame(recorder.get());
    }
    ~Fixture() {
        // The final report writes to the sink, so it must come before the file is closed.
        runtimePerfReportFinal(recorder.get());
        std::fclose(sink);
    }
    // Records one complete frame. The remainders of n by 7, 13, 5 and 11 vary the values without
    // random numbers; their combination repeats only after 5,005 frames, more than the 4,096 of a
    // full interval.
    void record_frame(std::uint64_t n) {
        RuntimePerfRecorder* r = recorder.get();
        runtimePerfBeginFrame(r);
        LocalLightingTelemetry lights{};
        lights.source = 12;
        lights.selected = 8;
        runtimePerfRecordLocalLighting(r, 0.0002 + (n % 7) * 1e-5, &lights, true, true,
                                       kPerfLocalLightingUniformBytes);
        runtimePerfRecordAcquireResult(r, 0);
        ShadowPassResult shadow{};
        shadow.recorded = shadow.submit = 1;
        shadow.draws[3] = 40;
        runtimePerfRecordShadowFrame(r, &shadow);
        runtimePerfRecordPresentResult(r, 0);
        GpuFrameTiming gpu{};
        gpu.frame_milliseconds = 6.0 + (n % 13) * 0.1;
        // Six low bits set, one for each of the six passes.
        gpu.pass_mask = 0x3F;
        for (double& pass : gpu.pass_milliseconds)
            pass = 0.5 + (n % 5) * 0.05;
        runtimePerfRecordGpuTiming(r, &gpu, true);
        // The frame number comes from the recorder's own count, after the begin call above, and
        // not from n, which leaves out the warm-up frames. The same timing then goes to the three
        // calls that take one.
        RuntimeFrameTiming t = timing(r->cumulative.frames_since_start, 8.0 + (n % 11) * 0.3);
        runtimePerfAccumulateFrameSubsystems(r, &t, FixedPhysicsSample{0.0, 0, 0, true});
        runtimePerfRecordFrameSample(r, &t, true);
        FramePacingResult pacing{};
        pacing.valid = true;
        pacing.waited = true;
        pacing.target_hz = 60.0;
        pacing.wait_actual = 0.008;
        runtimePerfRecordFramePacing(r, &pacing);
        runtimePerfRecordFrameTiming(r, &t, nullptr);
    }
    std::unique_ptr<RuntimePerfRecorder> recorder;
    std::FILE* sink = nullptr;
};

void BM_RecordOneFrame(benchmark::State& state) {
    Fixture f;
    std::uint64_t n = 0;
    for (auto _ : state) {
        f.record_frame(++n);
        // Keep the lists from filling up so every iteration appends.
        if (f.recorder->interval.frames >= 4000) {
            // The report that empties the lists is kept out of the per-frame time.
            state.PauseTiming();
            // The time passed in is the interval's own start plus 1.0, so the report does not
            // depend on how long the frames really took.
            runtimePerfReportIfDue(f.recorder.get(), nullptr, nullptr, false,
                                   f.recorder->interval.start + 1.0);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_RecordOneFrame);

void BM_IntervalReportOverFullLists(benchmark::State& state) {
    Fixture f;
    std::uint64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Filling the lists is untimed, so the result is the cost of the report alone.
        for (int i = 0; i < 4096; ++i)
            f.record_frame(++n);
        state.ResumeTiming();
        runtimePerfReportIfDue(f.recorder.get(), nullptr, nullptr, false,
                               f.recorder->interval.start + 1.0);
    }
}
BENCHMARK(BM_IntervalReportOverFullLists)->Unit(benchmark::kMicrosecond);

}  // namespace

// Defines the program's main, which runs every benchmark registered in the files linked with it. A
// second one in another of them would be a duplicate definition.
BENCHMARK_MAIN();
