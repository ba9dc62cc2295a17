// Recording frames and writing interval reports allocate nothing once the recorder is initialized
// (counted in a binary of its own).

#include "drav_test/alloc_counter.h"
#include "host/debug_overlay.h"
#include "host/perf_recorder.h"
#include "renderer/shadow_pass.h"
#include "scene/local_lighting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace drav_native {
namespace {

// Drives the recorder through 2000 synthetic frames, once with immediate and once with deferred
// interval reports, while a counting scope watches for allocations. Creating the recorder, the
// temporary file and the panel comes before the scope opens, and the final report comes after it
// closes, so the count covers only per-frame calls and interval reports. A separate test shows
// that the counter does see allocations, since a dead counter would also read zero.
void no_counters(RuntimePerfExternalCounters* out) {
    *out = RuntimePerfExternalCounters{};
}

TEST(PerfAllocation, CountingWorksInThisBinary) {
    EXPECT_GE(drav_test::allocations_of_an_escaping_vector(), 2U);
}

TEST(PerfAllocation, TwoThousandFramesWithReportsEverySixtyFramesAllocateNothing) {
    for (const bool deferred : {false, true}) {
        SCOPED_TRACE(deferred);
        auto recorder = std::make_unique<RuntimePerfRecorder>();
        std::FILE* sink = std::tmpfile();
        ASSERT_NE(sink, nullptr);
        runtimePerfInitialize(recorder.get(), 0.0, true, deferred);
        runtime_perf_set_output(recorder.get(), sink);
        recorder->read_counters = &no_counters;
        DebugTextOverlay panel{};
        debugTextOverlayInitialize(&panel);
        // A C library may allocate a stream's buffer on the first write, so that write happens
        // here, outside the counted scope.
        std::fputs("warm the stream\n", sink);
        std::size_t allocations = 0;
        {
            drav_test::CountAllocations count;
            RuntimePerfRecorder* r = recorder.get();
            for (std::uint64_t n = 1; n <= 2000; ++n) {
                // Frame n sits at n/60 seconds, so frame 60 is at 1.0 and a report falls due about
                // every 60 frames.
                const double now = static_cast<double>(n) / 60.0;
                runtimePerfReportIfDue(r, nullptr, &panel, true, now);
                runtimePerfBeginFrame(r);
                LocalLightingTelemetry lights{};
                runtimePerfRecordLocalLighting(r, 0.0001, &lights, true, false, 15392);
                runtimePerfRecordAcquireResult(r, 0);
                ShadowPassResult shadow{};
                shadow.recorded = 1;
                runtimePerfRecordShadowFrame(r, &shadow);
                runtimePerfRecordPresentResult(r, 0);
                GpuFrameTiming gpu{};
                gpu.frame_milliseconds = 4.0;
                gpu.pass_mask = 0x3F;
                runtimePerfRecordGpuTiming(r, &gpu, true);
                RuntimeFrameTiming t{};
                t.frame_number = n;
                t.work_ms = n % 97 == 0 ? 30.0 : 5.0;  // a few misses: noisy intervals too
                t.wall_valid = t.thread_valid = t.process_valid = true;
                t.work_finished = t.fixed_physics_valid = true;
                runtimePerfAccumulateFrameSubsystems(r, &t, FixedPhysicsSample{0.0, 0, 0, true});
                runtimePerfRecordFrameSample(r, &t, true);
                FramePacingResult pacing{};
                pacing.valid = true;
                runtimePerfRecordFramePacing(r, &pacing);
                runtimePerfRecordFrameTiming(r, &t, nullptr);
            }
            // Copied out so that the assertion runs after the scope ends; the test framework may
            // allocate by itself.
            allocations = count.count();
        }
        EXPECT_EQ(allocations, 0U);
        // Shows that the anomaly path really ran. Frame 97 falls in the 120-frame warm-up, so
        // frame 194 is the first miss that counts.
        EXPECT_GT(recorder->cumulative.anomalies, 0U);
        runtimePerfReportFinal(recorder.get());
        std::fseek(sink, 0, SEEK_END);
        EXPECT_GT(std::ftell(sink), 100000L);
        std::fclose(sink);
    }
}

}  // namespace
}  // namespace drav_native
