// The performance recorder and its reports over synthetic frames: a scripted clock (the times
// handed to the reports), no device, and a temporary file as the sink, read back line by line.

#include "host/perf_recorder.h"
#include "host/debug_overlay.h"
#include "renderer/renderer_context.h"
#include "renderer/shadow_pass.h"
#include "scene/local_lighting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace drav_native {
namespace perf_recorder_test {

namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Feeds hand-made frames to the recorder and checks either its counters or the text it printed.
// Most samples count only once 120 frames have begun, so tests call begin_frames(120) before
// frame(), which begins the 121st itself, or begin_frames(121) before calling the record functions
// directly. A report closes an interval when at least a second has passed since the interval's
// start. Tests that loop over cases share one sink file; they empty it or finish the old recorder
// before the next case.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A final newline adds no empty entry, and empty text gives an empty list. Tests can therefore
// compare the size of the result with the exact number of lines printed.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Searching backwards from position 0 can match only at the start of the line. The closing bracket
// belongs to the tag, so "[perf]" does not also pick up "[perf-final]" lines.
std::vector<std::string> lines_with(const std::vector<std::string>& lines, const std::string& tag) {
    std::vector<std::string> out;
    for (const auto& line : lines)
        if (line.rfind(tag, 0) == 0) out.push_back(line);
    return out;
}

// The value of " key=" in a line; empty when missing.
std::string value_of(const std::string& line, const std::string& key) {
    // The leading space and the equals sign make the match a whole key: "frame" finds " frame="
    // but neither " frames=" nor " frameMs=".
    const std::string needle = " " + key + "=";
    const auto at = line.find(needle);
    if (at == std::string::npos) return {};
    const auto start = at + needle.size();
    // For the last key on a line no space follows and find gives npos. Subtracting start still
    // leaves a count larger than the rest of the line, and substr cuts that down to the end.
    return line.substr(start, line.find(' ', start) - start);
}

// A frame timing that every check accepts: finished, all clocks valid.
RuntimeFrameTiming valid_timing(std::uint64_t frame, double work_ms) {
    RuntimeFrameTiming t{};
    t.frame_number = frame;
    t.work_ms = work_ms;
    t.wall_valid = t.thread_valid = t.process_valid = true;
    t.work_finished = true;
    t.fixed_physics_valid = true;
    // Zero is the value the tests use for a successful call, so a zeroed field would look like a
    // success. This marker keeps a frame that made no acquire or present call apart from it.
    t.acquire_result = kResultNotAttempted;
    t.present_result = kResultNotAttempted;
    return t;
}

// Over budget, GPU-bound, not captured: classified as engine-gpu.
RuntimeFrameTiming gpu_anomaly(std::uint64_t frame, double ms) {
    RuntimeFrameTiming t = valid_timing(frame, ms);
    t.gpu_valid = true;
    t.gpu_ms = ms;
    return t;
}

// The pass mask stays zero, so the record carries a total and no pass times until a test sets mask
// bits.
GpuFrameTiming gpu_record(double total) {
    GpuFrameTiming g{};
    g.frame_milliseconds = total;
    return g;
}

// Owns the sink and the recorder for one test. The recorder exists only after init or an explicit
// creation, and the resource report test never makes one, which is why TearDown checks for null.
class Recorder : public testing::Test {
  protected:
    void SetUp() override {
        sink_ = std::tmpfile();
        ASSERT_NE(sink_, nullptr);
    }
    void TearDown() override {
        // The final report writes to the sink, so it has to run before the file is closed. Several
        // tests have already run it themselves, so the recorder must accept a second call.
        if (recorder_ != nullptr) runtimePerfReportFinal(recorder_.get());
        std::fclose(sink_);
    }
    // Replaces any earlier recorder object. Looping tests that call init again run the final
    // report first, since that is the step after which the anomaly store and report buffer
    // pointers are null.
    void init(bool perf_log, bool deferred = false, double start = 0.0) {
        recorder_ = std::make_unique<RuntimePerfRecorder>();
        runtimePerfInitialize(recorder_.get(), start, perf_log, deferred);
        runtime_perf_set_output(recorder_.get(), sink_);
        // Fixed zero counters keep the printed figures independent of whatever else lives in the
        // test process.
        recorder_->read_counters = &zero_counters;
    }
    static void zero_counters(RuntimePerfExternalCounters* out) {
        *out = RuntimePerfExternalCounters{};
    }
    RuntimePerfRecorder* r() { return recorder_.get(); }
    // Begins frames without recording anything (the warm-up).
    void begin_frames(std::uint64_t n) {
        for (std::uint64_t i = 0; i < n; ++i)
            runtimePerfBeginFrame(r());
    }
    // One whole frame as the loop records it.
    void frame(double work_ms, double gpu_ms = -2.0) {
        runtimePerfBeginFrame(r());
        // Beginning the frame has already raised this count, so it is the current frame's own
        // number; read earlier, it would be one too low.
        const std::uint64_t number = r()->cumulative.frames_since_start;
        // The default of -2.0 means the frame has no GPU record. Anything above it is recorded,
        // including 0.0, which the percentile cases use as a real sample.
        if (gpu_ms > -2.0) {
            const GpuFrameTiming g = gpu_record(gpu_ms);
            runtimePerfRecordGpuTiming(r(), &g, false);
        }
        const RuntimeFrameTiming t = valid_timing(number, work_ms);
        runtimePerfRecordFrameSample(r(), &t, false);
    }
    std::string output() {
        // Text may still sit in the stream's buffer, so it is flushed before the file is read from
        // its start.
        std::fflush(sink_);
        std::rewind(sink_);
        std::string text;
        char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, sink_)) > 0)
            text.append(buffer, n);
        // C requires a positioning call when an update stream turns from reading back to writing.
        // Seeking to the end also makes later reports append to the text already there, so a test
        // can call output() several times in one run.
        std::fseek(sink_, 0, SEEK_END);
        return text;
    }
    std::vector<std::string> lines() { return split_lines(output()); }

    std::FILE* sink_ = nullptr;
    std::unique_ptr<RuntimePerfRecorder> recorder_;
};

// Each warm-up frame is over budget, late and presented with a non-success result, so a record
// function that ignored the warm-up would leave a non-zero cumulative counter. Frame 121 then
// repeats the same kind of input and the counters move.
TEST_F(Recorder, TheFirst120FramesAddNoSamplesWhileInvalidFrameSamplesCountFromFrameOne) {
    init(true);
    FramePacingResult missed{};
    missed.valid = true;
    missed.deadline_missed = true;
    missed.work_missed_deadline = true;
    missed.target_hz = 60.0;
    for (std::uint64_t i = 1; i <= 120; ++i) {
        runtimePerfBeginFrame(r());
        RuntimeFrameTiming t = gpu_anomaly(i, 30.0);
        // Only frame 1 is unfinished. It must be counted as invalid although it lies in the
        // warm-up, while the other 119 frames leave no trace in the frame sample counters.
        if (i == 1) t.work_finished = false;
        runtimePerfRecordFrameSample(r(), &t, true);
        const GpuFrameTiming g = gpu_record(30.0);
        runtimePerfRecordGpuTiming(r(), &g, true);
        runtimePerfRecordFramePacing(r(), &missed);
        runtimePerfRecordFrameTiming(r(), &t, nullptr);
        runtimePerfRecordPresentResult(r(), 1000001003);
    }
    // A reference, not a copy, so the checks after frame 121 read the updated counters through the
    // same name.
    const RuntimePerfCumulative& c = r()->cumulative;
    EXPECT_EQ(c.invalid_frame_samples, 1U);
    EXPECT_EQ(c.frame_samples, 0U);
    EXPECT_EQ(r()->interval.work.count, 0U);
    EXPECT_EQ(r()->interval.window_count, 0U);
    EXPECT_EQ(r()->interval.gpu.count, 0U);
    EXPECT_EQ(c.pacing_calls, 0U);
    EXPECT_EQ(c.anomalies, 0U);
    EXPECT_EQ(c.frame_timing_samples, 0U);
    EXPECT_EQ(c.present_non_successes, 0U);
    // The interval pacing counters run from the first frame.
    EXPECT_EQ(r()->interval.pacing_calls, 120U);

    // This is the first frame past the warm-up, so the counters checked below go from 0 to exactly
    // 1.
    runtimePerfBeginFrame(r());
    const RuntimeFrameTiming t = gpu_anomaly(121, 30.0);
    runtimePerfRecordFrameSample(r(), &t, false);
    runtimePerfRecordFramePacing(r(), &missed);
    runtimePerfRecordFrameTiming(r(), &t, nullptr);
    EXPECT_EQ(c.frame_samples, 1U);
    EXPECT_EQ(c.budget_misses, 1U);
    EXPECT_EQ(c.pacing_calls, 1U);
    EXPECT_EQ(c.anomalies, 1U);
    EXPECT_EQ(c.anomalies_by_class[kAnomalyEngineGpu], 1U);
}

TEST_F(Recorder, APassTimeMoreThanHalfAMillisecondAboveTheTotalIsAnInvalidPassSample) {
    struct Case {
        double pass_ms;
        bool accepted;
    };
    // The total is 10.0, so 10.5 lies exactly on the limit and is accepted while 10.6 is not. NaN
    // compares false with every number, so a check that only asked whether the time is too large
    // would let it through.
    const Case cases[] = {{10.5, true}, {10.6, false}, {0.0, true}, {-0.1, false}, {kNaN, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pass_ms);
        init(false);
        begin_frames(121);
        GpuFrameTiming g = gpu_record(10.0);
        g.pass_mask = 1U << kPerfGpuPrimary;
        g.pass_milliseconds[kPerfGpuPrimary] = c.pass_ms;
        g.pass_milliseconds[kPerfGpuPost] = 99.0;  // outside the mask: ignored
        runtimePerfRecordGpuTiming(r(), &g, false);
        EXPECT_EQ(r()->interval.gpu_pass[kPerfGpuPrimary].count, c.accepted ? 1U : 0U);
        EXPECT_EQ(r()->interval.invalid_pass_samples, c.accepted ? 0U : 1U);
        EXPECT_EQ(r()->interval.gpu_pass[kPerfGpuPost].count, 0U);
        // A bad pass time costs only that pass sample. The frame total of 10.0 is kept in all five
        // cases.
        EXPECT_EQ(r()->interval.gpu.count, 1U);
        runtimePerfReportFinal(r());
    }
}

// No report runs here, so the interval is never reset and its window fills up. The 120 warm-up
// frames take no slot: samples 1 to 4096 are stored, and the next one only raises the overflow
// counts and the cumulative sample count.
TEST_F(Recorder, TheFrame4097OfAnIntervalCountsOneWindowOverflow) {
    init(false);
    begin_frames(120);
    for (int i = 0; i < 4097; ++i)
        frame(5.0);
    EXPECT_EQ(r()->interval.window_count, 4096U);
    EXPECT_EQ(r()->interval.work.count, 4096U);
    EXPECT_EQ(r()->interval.window_overflow, 1U);
    EXPECT_EQ(r()->cumulative.window_overflows, 1U);
    EXPECT_EQ(r()->cumulative.frame_samples, 4097U);
}

TEST_F(Recorder, ASuboptimalPresentCountsAsANonSuccess) {
    init(false);
    begin_frames(121);
    runtimePerfRecordPresentResult(r(), 0);
    runtimePerfRecordAcquireResult(r(), 0);
    EXPECT_EQ(r()->cumulative.present_non_successes, 0U);
    // A positive status counts as a non-success just as the negative one below does, so a check
    // for values under zero would miss it.
    runtimePerfRecordPresentResult(r(), 1000001003);
    runtimePerfRecordAcquireResult(r(), -1000001004);
    EXPECT_EQ(r()->cumulative.present_non_successes, 1U);
    EXPECT_EQ(r()->cumulative.acquire_non_successes, 1U);
}

TEST_F(Recorder, FailedAllocationsShowAsAnOverflowOfOne) {
    recorder_ = std::make_unique<RuntimePerfRecorder>();
    // With an allocator that always returns null, initialization still completes. Each of the two
    // stores it could not get shows up as an overflow of one, and deferred mode stays on.
    runtime_perf_initialize_with_allocator(
        r(), 0.0, true, true, [](std::size_t, std::size_t) -> void* { return nullptr; });
    runtime_perf_set_output(r(), sink_);
    EXPECT_EQ(r()->cumulative.anomaly_overflow, 1U);
    EXPECT_EQ(r()->cumulative.report_overflows, 1U);
    EXPECT_TRUE(r()->cumulative.deferred);
    // Deferred reports need the perf log as well.
    runtimePerfInitialize(r(), 0.0, false, true);
    // The second initialization reuses the same object, which is fine here because the first one
    // obtained no memory. With the perf log off, the request for deferred reports is dropped and
    // no report buffer is made, but anomalies still need their store.
    EXPECT_FALSE(r()->cumulative.deferred);
    EXPECT_EQ(r()->cumulative.report_buffer, nullptr);
    EXPECT_NE(r()->cumulative.anomalies_store, nullptr);
}

TEST_F(Recorder, WithThePerfLogOffOnlyTheFirstAndClearlyWorseAnomaliesAreStoredAndPrinted) {
    struct Case {
        double first;
        double second;
        bool second_stored;
    };
    // A second anomaly of 60 ms after one of 45 ms is far enough above to be stored; 55 after 45,
    // or 40 after 35, is not. All of them still count in the totals, so stored and counted
    // anomalies may differ.
    for (const Case& c :
         {Case{35.0, 40.0, false}, Case{45.0, 60.0, true}, Case{45.0, 55.0, false}}) {
        SCOPED_TRACE(c.second);
        // Cutting the file to zero length does not move the stream's position. Without the rewind
        // after it, the next write would land beyond the end and leave a gap of zero bytes in
        // front of the text.
        ASSERT_EQ(::ftruncate(fileno(sink_), 0), 0);
        std::rewind(sink_);
        init(false);
        begin_frames(121);
        RuntimeFrameTiming first = gpu_anomaly(121, c.first);
        runtimePerfRecordFrameTiming(r(), &first, nullptr);
        runtimePerfBeginFrame(r());
        RuntimeFrameTiming second = gpu_anomaly(122, c.second);
        runtimePerfRecordFrameTiming(r(), &second, nullptr);
        const auto out = lines();
        EXPECT_EQ(r()->cumulative.anomalies, 2U);
        EXPECT_EQ(r()->cumulative.anomalies_by_class[kAnomalyEngineGpu], 2U);
        EXPECT_EQ(r()->cumulative.anomalies_stored, c.second_stored ? 2U : 1U);
        const auto frames = lines_with(out, "[frame-anomaly]");
        ASSERT_EQ(frames.size(), c.second_stored ? 2U : 1U);
        // The two kinds of line come in pairs, so an anomaly that is not stored prints neither of
        // them.
        EXPECT_EQ(lines_with(out, "[render-anomaly]").size(), frames.size());
        EXPECT_EQ(value_of(frames[0], "class"), "engine-gpu");
        EXPECT_EQ(value_of(frames[0], "frame"), "121");
        runtimePerfReportFinal(r());
    }
}

TEST_F(Recorder, WithThePerfLogOnNothingPrintsPerFrameAndTheFinalReportHasEveryAnomaly) {
    init(true);
    begin_frames(120);
    for (int i = 0; i < 5; ++i) {
        runtimePerfBeginFrame(r());
        // Times run from 30 to 34 ms, each only 1 ms worse than the one before. Storing all five
        // shows that with the log on an anomaly need not be clearly worse than the last one.
        const RuntimeFrameTiming t = gpu_anomaly(r()->cumulative.frames_since_start, 30.0 + i);
        runtimePerfRecordFrameTiming(r(), &t, nullptr);
    }
    EXPECT_EQ(output(), "");
    runtimePerfReportFinal(r());
    const auto out = lines();
    EXPECT_EQ(lines_with(out, "[frame-anomaly]").size(), 5U);
    EXPECT_EQ(lines_with(out, "[render-anomaly]").size(), 5U);
    EXPECT_EQ(value_of(out.back(), "frameAnomalyStored"), "5");
}

TEST_F(Recorder, TheFrameAnomalyLineCarriesFifteenPhasesOfEachKindAndUnattemptedResults) {
    init(false);
    begin_frames(121);
    RuntimeFrameTiming t = gpu_anomaly(121, 20.0);
    for (std::uint32_t i = 0; i < kFramePhaseCount; ++i) {
        // Wall times end in .5 and thread times in .25, and the whole part is the phase index. A
        // shifted phase or swapped lists would show in the text: phase 2, update, must print
        // 2.500000 and 2.250000.
        t.wall_ms[i] = i + 0.5;
        t.thread_ms[i] = i + 0.25;
    }
    // The pacing value is in seconds and the line prints milliseconds, so 0.002 becomes 2.000000.
    t.pacing.wait_requested = 0.002;
    t.pacing.work_dropped = 3;
    runtimePerfRecordFrameTiming(r(), &t, nullptr);
    const auto frames = lines_with(lines(), "[frame-anomaly]");
    ASSERT_EQ(frames.size(), 1U);
    const std::string& line = frames[0];
    EXPECT_THAT(line, StartsWith("[frame-anomaly] schema=runtime-frame-anomaly-v1 frame=121 "
                                 "class=engine-gpu workMs=20.000000 frameBudgetMiss=1 "));
    EXPECT_EQ(value_of(line, "acquireResult"), "-2147483648");
    EXPECT_EQ(value_of(line, "presentResult"), "-2147483648");
    EXPECT_EQ(value_of(line, "waitRequestedMs"), "2.000000");
    EXPECT_EQ(value_of(line, "workDroppedDeadlines"), "3");
    EXPECT_EQ(value_of(line, "phaseCount"), "15");
    EXPECT_EQ(value_of(line, "phaseOrder"),
              "report,platform,update,bridge,physics,ubo,acquire,command,capture-record,submit,"
              "present,fence,gpu-read,capture-publish,finalize");
    EXPECT_EQ(value_of(line, "phaseWallMs"),
              "0.500000,1.500000,2.500000,3.500000,4.500000,5.500000,6.500000,7.500000,8.500000,"
              "9.500000,10.500000,11.500000,12.500000,13.500000,14.500000");
    EXPECT_EQ(value_of(line, "phaseCpuMs"),
              "0.250000,1.250000,2.250000,3.250000,4.250000,5.250000,6.250000,7.250000,8.250000,"
              "9.250000,10.250000,11.250000,12.250000,13.250000,14.250000");
}

TEST_F(Recorder, TheRenderAnomalyLinePrintsMinusOneForPassesOutsideTheMask) {
    init(false);
    begin_frames(121);
    GpuFrameTiming g = gpu_record(30.0);
    // The printed mask 17 is 1 + 16, so shadow is bit 0 and post is bit 4. Every pass is given a
    // time of its index plus one, yet only shadow (1) and post (5) may appear; the other four must
    // print -1 in spite of the values in the array.
    g.pass_mask = (1U << kPerfGpuShadow) | (1U << kPerfGpuPost);
    for (std::uint32_t i = 0; i < kGpuTimedPassCount; ++i)
        g.pass_milliseconds[i] = i + 1.0;
    // The render line takes its pass times from this record, so it has to arrive before the frame
    // timing that triggers the line.
    runtimePerfRecordGpuTiming(r(), &g, false);
    const RuntimeFrameTiming t = gpu_anomaly(121, 30.0);
    runtimePerfRecordFrameTiming(r(), &t, nullptr);
    const auto render = lines_with(lines(), "[render-anomaly]");
    ASSERT_EQ(render.size(), 1U);
    EXPECT_THAT(render[0], HasSubstr(" gpuPassMask=17 gpuShadowMs=1.000000 gpuPrimaryMs=-1.000000 "
                                     "gpuParticleDrawMs=-1.000000 gpuParticleComputeMs=-1.000000 "
                                     "gpuPostMs=5.000000 gpuSpriteMs=-1.000000 "));
    EXPECT_THAT(render[0], StartsWith("[render-anomaly] schema=runtime-render-anomaly-v1 frame=121 "
                                      "framebuffer=0x0 swapchain=0x0 "));
}

TEST_F(Recorder, AFrameWithoutGpuTimingPrintsMinusOneForEveryPass) {
    init(false);
    begin_frames(121);
    // The timing carries a valid GPU total of its own, but pass times come from a separate GPU
    // record that this test never sends. The mask is therefore 0 and the passes print -1.
    const RuntimeFrameTiming t = gpu_anomaly(121, 30.0);
    runtimePerfRecordFrameTiming(r(), &t, nullptr);
    const auto render = lines_with(lines(), "[render-anomaly]");
    ASSERT_EQ(render.size(), 1U);
    EXPECT_THAT(render[0], HasSubstr(" gpuPassMask=0 gpuShadowMs=-1.000000 "));
    EXPECT_THAT(render[0], HasSubstr(" gpuSpriteMs=-1.000000 "));
}

// ---- Interval reports.

TEST_F(Recorder, OneGpuSampleOfEightMillisecondsIsEveryStatistic) {
    init(true);
    begin_frames(120);
    frame(5.0, 8.0);
    runtimePerfReportIfDue(r(), nullptr, nullptr, false, 1.5);
    const auto perf = lines_with(lines(), "[perf]");
    ASSERT_EQ(perf.size(), 1U);
    // With one sample the percentile index is 0 whatever the percentage, so each figure must be
    // that same sample.
    for (const char* key : {"gpuMs", "gpuP50Ms", "gpuP95Ms", "gpuP99Ms", "gpuMaxMs"})
        EXPECT_EQ(value_of(perf[0], key), "8.000") << key;
    EXPECT_EQ(value_of(perf[0], "gpuSamples"), "1");
}

TEST_F(Recorder, AnIntervalWithoutFrameSamplesPrintsMinusOneAndZeroMisses) {
    init(true);
    // Three frames are still inside the warm-up, so the report has no samples. Times then read -1,
    // which cannot be taken for a measured 0, while the miss percentage, with nothing to divide
    // by, reads 0.
    begin_frames(3);
    runtimePerfReportIfDue(r(), nullptr, nullptr, false, 1.0);
    const auto perf = lines_with(lines(), "[perf]");
    ASSERT_EQ(perf.size(), 1U);
    for (const char* key : {"frameMs", "frameHz", "frameP50Ms", "frameP95Ms", "frameP99Ms",
                            "frameMaxMs", "gpuMs", "gpuMaxMs"})
        EXPECT_EQ(value_of(perf[0], key), "-1.000") << key;
    EXPECT_EQ(value_of(perf[0], "frameBudgetMissPct"), "0.000");
    EXPECT_EQ(value_of(perf[0], "frameSamples"), "0");
    EXPECT_EQ(value_of(perf[0], "perfWarmupComplete"), "0");
}

TEST_F(Recorder, SeventyFiveFramesInOneAndAQuarterSecondsAreSixtyHertz) {
    init(true, false, 10.0);
    begin_frames(75);
    // The interval began at 10.0, so this call comes just short of a full second. It must leave
    // the interval untouched, because the next report has to find all 75 frames: 75 / 1.25 s = 60
    // Hz. Warm-up frames count towards this rate.
    runtimePerfReportIfDue(r(), nullptr, nullptr, false, 11.0 - 1e-9);
    EXPECT_EQ(output(), "");  // under a second: not due
    runtimePerfReportIfDue(r(), nullptr, nullptr, false, 11.25);
    const auto perf = lines_with(lines(), "[perf]");
    ASSERT_EQ(perf.size(), 1U);
    EXPECT_EQ(value_of(perf[0], "cadenceHz"), "60.000");
    EXPECT_EQ(value_of(perf[0], "reportElapsedMs"), "1250.000");
    EXPECT_EQ(value_of(perf[0], "frames"), "75");
}

TEST_F(Recorder, ThePercentileIsEntryFloorOfNMinusOneTimesPOverHundred) {
    struct Case {
        std::vector<double> samples;
        const char* p50;
        const char* p95;
        const char* p99;
        const char* max;
    };
    // Descending input shows that samples are sorted before an entry is picked. With n = 100, p95
    // takes entry floor(99 * 0.95) = 94, counted from zero, which holds 95.
    std::vector<double> hundred;
    for (int i = 100; i >= 1; --i)
        hundred.push_back(i);
    std::vector<double> hundred_one;
    // 101 is prime, so multiplying by 37 modulo 101 gives each value from 0 to 100 exactly once,
    // in scrambled order. Each entry then equals its index, and p95 is entry 95.
    for (int i = 0; i <= 100; ++i)
        hundred_one.push_back((i * 37) % 101);
    // Rounding down matters most for short lists. With two samples, p99 is entry floor(1 * 0.99) =
    // 0, the smaller one, and only the maximum shows 2. With four, p50 is entry floor(1.5) = 1 and
    // p95 is entry floor(2.85) = 2.
    const Case cases[] = {
        {{7.0}, "7.000", "7.000", "7.000", "7.000"},
        {{2.0, 1.0}, "1.000", "1.000", "1.000", "2.000"},
        {{3.0, 1.0, 2.0}, "2.000", "2.000", "2.000", "3.000"},
        {hundred, "50.000", "95.000", "99.000", "100.000"},
        {hundred_one, "50.000", "95.000", "99.000", "100.000"},
        {{0.0, 0.0, 5.0, 5.0}, "0.000", "5.000", "5.000", "5.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples.size());
        ASSERT_EQ(::ftruncate(fileno(sink_), 0), 0);
        std::rewind(sink_);
        init(true);
        begin_frames(120);
        for (double v : c.samples)
            frame(1.0, v);
        runtimePerfReportIfDue(r(), nullptr, nullptr, false, 2.0);
        const auto perf = lines_with(lines(), "[perf]");
        ASSERT_EQ(perf.size(), 1U);
        EXPECT_EQ(value_of(perf[0], "gpuP50Ms"), c.p50);
        EXPECT_EQ(value_of(perf[0], "gpuP95Ms"), c.p95);
        EXPECT_EQ(value_of(perf[0], "gpuP99Ms"), c.p99);
        EXPECT_EQ(value_of(perf[0], "gpuMaxMs"), c.max);
        runtimePerfReportFinal(r());
    }
}

TEST_F(Recorder, TheResetClearsTheIntervalAndKeepsTheCumulativeGroup) {
    init(true);
    begin_frames(120);
    frame(20.0, 3.0);
    frame(5.0, 3.0);
    runtimePerfReportIfDue(r(), nullptr, nullptr, false, 1.0);
    EXPECT_EQ(r()->interval.frames, 0U);
    EXPECT_EQ(r()->interval.work.count, 0U);
    EXPECT_EQ(r()->interval.gpu.count, 0U);
    EXPECT_EQ(r()->interval.window_count, 0U);
    // The new interval starts at the time of the report, so the call at 1.9 below sees only 0.9
    // seconds.
    EXPECT_EQ(r()->interval.start, 1.0);
    EXPECT_EQ(r()->cumulative.frames_since_start, 122U);
    EXPECT_EQ(r()->cumulative.frame_samples, 2U);
    // Only the 20 ms frame was over budget. The miss survives the reset because it belongs to the
    // cumulative group.
    EXPECT_EQ(r()->cumulative.budget_misses, 1U);
    frame(5.0);
    runtimePerfReportIfDue(r(), nullptr, nullptr, false, 1.9);
    EXPECT_EQ(lines_with(lines(), "[perf]").size(), 1U);  // the second is not due yet
}

TEST_F(Recorder, WithThePerfLogOffThePanelIsRefreshedAndNoIntervalLineIsWritten) {
    init(false);
    DebugTextOverlay panel{};
    debugTextOverlayInitialize(&panel);
    begin_frames(60);
    // These interval sums are in seconds and the panel shows the mean per frame: 0.060 s over 60
    // frames is 1 ms.
    r()->interval.subsystem_update = 0.060;   // 1 ms a frame
    r()->interval.subsystem_physics = 0.030;  // 0.5 ms
    r()->interval.subsystem_render = 0.6;     // 10 ms
    runtimePerfReportIfDue(r(), nullptr, &panel, true, 1.0);
    EXPECT_EQ(output(), "");
    EXPECT_STREQ(panel.lines[0], "60 FPS");
    EXPECT_STREQ(panel.lines[1], "UPDATE    1.000 ms");
    EXPECT_STREQ(panel.lines[2], "PHYSICS   0.500 ms");
    EXPECT_STREQ(panel.lines[3], "RENDER    10.000 ms");
    EXPECT_EQ(panel.text_revision, 2U);
    // A hidden panel is left alone.
    begin_frames(30);
    runtimePerfReportIfDue(r(), nullptr, &panel, false, 2.0);
    // Had the hidden panel been refreshed, the 30 frames of this second would read 30 FPS.
    EXPECT_STREQ(panel.lines[0], "60 FPS");
}

// ---- Deferred and immediate output.

TEST_F(Recorder, ImmediateModeWritesANoisyIntervalsFrameWindowAfterItsReport) {
    init(true);
    begin_frames(120);
    frame(20.0);  // frame 121 misses the budget
    frame(4.0);
    runtimePerfReportIfDue(r(), nullptr, nullptr, false, 1.0);
    const auto out = lines();
    // One interval report is three lines, and the fourth is the frame window. One miss is enough
    // to have the whole window written, so the quiet frame 122 is listed next to frame 121.
    ASSERT_EQ(out.size(), 4U);
    EXPECT_THAT(out[0], StartsWith("[local-lighting-perf] "));
    EXPECT_THAT(out[1], StartsWith("[particle-submission] "));
    EXPECT_THAT(out[2], StartsWith("[perf] frames=122 "));
    EXPECT_EQ(out[3],
              "[frame-window] schema=runtime-frame-window-v1 sampleCount=2 capacity=4096 "
              "overflow=0 samples=121:20.000000:0,122:4.000000:0");
}

TEST_F(Recorder, DeferredModeBuffers256QuietIntervalsAndTheNextFlushesThemWithAnOverflow) {
    init(true, true);
    double now = 0.0;
    // Each interval holds a single begun frame and no samples, so none of them is noisy and each
    // goes into the buffer without output.
    for (int i = 0; i < 256; ++i) {
        begin_frames(1);
        now += 1.0;
        runtimePerfReportIfDue(r(), nullptr, nullptr, false, now);
    }
    EXPECT_EQ(output(), "");
    EXPECT_EQ(r()->cumulative.reports_buffered, 256U);
    begin_frames(1);
    runtimePerfReportIfDue(r(), nullptr, nullptr, false, now + 1.0);
    const auto perf = lines_with(lines(), "[perf]");
    // The 257th report finds the buffer full. The 256 stored reports are written first and the new
    // one after them, which the rising frame counts 1 to 257 confirm.
    ASSERT_EQ(perf.size(), 257U);
    for (std::size_t i = 0; i < perf.size(); ++i)
        EXPECT_EQ(value_of(perf[i], "perfFramesSinceStart"), std::to_string(i + 1));
    EXPECT_EQ(r()->cumulative.report_overflows, 1U);
    EXPECT_EQ(r()->cumulative.report_slots_used, 0U);
    EXPECT_EQ(lines_with(lines(), "[frame-window]").size(), 0U);
}

TEST_F(Recorder, ANoisyDeferredIntervalFlushesTheBufferThenItsReportThenItsFrameWindow) {
    init(true, true);
    begin_frames(1);
    runtimePerfReportIfDue(r(), nullptr, nullptr, false, 1.0);
    begin_frames(1);
    runtimePerfReportIfDue(r(), nullptr, nullptr, false, 2.0);
    EXPECT_EQ(output(), "");
    // 1 + 1 + 118 frames complete the warm-up, so the 25 ms frame is number 121 and the first one
    // sampled.
    begin_frames(118);
    frame(25.0);  // frame 121
    runtimePerfReportIfDue(r(), nullptr, nullptr, false, 3.0);
    const auto out = lines();
    // Three reports of three lines each, plus one window line, make ten. The "[perf]" line is the
    // last of each three, hence the indices 2, 5 and 8.
    ASSERT_EQ(out.size(), 10U);
    EXPECT_EQ(value_of(out[2], "perfFramesSinceStart"), "1");
    EXPECT_EQ(value_of(out[5], "perfFramesSinceStart"), "2");
    EXPECT_EQ(value_of(out[8], "perfFramesSinceStart"), "121");
    EXPECT_EQ(out[9],
              "[frame-window] schema=runtime-frame-window-v1 sampleCount=1 capacity=4096 "
              "overflow=0 samples=121:25.000000:0");
    // A flush caused by a noisy interval is not an overflow; that count is for a full buffer.
    EXPECT_EQ(r()->cumulative.report_overflows, 0U);
}

TEST_F(Recorder, TheFinalReportWritesBufferedReportsTheLastWindowAnomaliesAndTotalsInOrder) {
    init(true, true);
    begin_frames(120);
    frame(5.0);
    runtimePerfReportIfDue(r(), nullptr, nullptr, false, 1.0);  // quiet: buffered
    frame(30.0);                                                // unreported and noisy
    const RuntimeFrameTiming t = gpu_anomaly(122, 30.0);
    runtimePerfRecordFrameTiming(r(), &t, nullptr);
    EXPECT_EQ(output(), "");
    runtimePerfReportFinal(r());
    const auto out = lines();
    // Three lines come from the buffered report, then one each for the last window, the frame
    // anomaly, the render anomaly, the particle totals and the perf totals. The interval still
    // open at the end gets its window but no interval report, so frame 122 appears only from the
    // fourth line on.
    ASSERT_EQ(out.size(), 8U);
    EXPECT_THAT(out[0], StartsWith("[local-lighting-perf] "));
    EXPECT_THAT(out[2], StartsWith("[perf] frames=121 "));
    EXPECT_EQ(out[3],
              "[frame-window-final] schema=runtime-frame-window-v1 sampleCount=1 capacity=4096 "
              "overflow=0 samples=122:30.000000:0");
    EXPECT_THAT(out[4], StartsWith("[frame-anomaly] "));
    EXPECT_THAT(out[5], StartsWith("[render-anomaly] "));
    EXPECT_EQ(out[6],
              "[particle-submission-final] schema=particle-submission-final-v2 lane=direct "
              "valid=1 emitterCandidates=0 capacity=0 active=0 live=0 dead=0 submitted=0 "
              "compactionEmitters=0 compactionRejects=0 directDraws=0 indirectDraws=0 "
              "dispatches=0 commandBuffers=0 barrierCommands=0 barrierBufferEntries=0 "
              "canonicalBytes=0 liveBytes=0 indirectBytes=0");
    // Frame 121 at 5 ms and frame 122 at 30 ms make two samples with one miss, hence 50 percent.
    EXPECT_THAT(out[7], StartsWith("[perf-final] frameSamples=2 frameBudgetMisses=1 "
                                   "frameBudgetMissPct=50.000000 "));
    EXPECT_EQ(value_of(out[7], "perfIntervalReportsDeferred"), "1");
    EXPECT_EQ(value_of(out[7], "perfIntervalReportsBuffered"), "1");
    EXPECT_EQ(value_of(out[7], "frameAnomalyEngineGpu"), "1");
    EXPECT_EQ(value_of(out[7], "perfWarmupComplete"), "1");
    // Both stores are given up by the final report, and the null pointers let a later call, such
    // as the one in TearDown, see that.
    EXPECT_EQ(r()->cumulative.anomalies_store, nullptr);
    EXPECT_EQ(r()->cumulative.report_buffer, nullptr);
}

TEST_F(Recorder, WithThePerfLogOffTheRunEndsWithExactlyOneAnomalySummary) {
    init(false);
    begin_frames(120);
    frame(5.0);
    runtimePerfReportIfDue(r(), nullptr, nullptr, false, 1.0);
    const RuntimeFrameTiming t = gpu_anomaly(121, 30.0);
    runtimePerfRecordFrameTiming(r(), &t, nullptr);
    // With the log off, the anomaly has already printed its frame and render lines. They are
    // counted here, so the final report may add just one line.
    const std::size_t before = lines().size();
    runtimePerfReportFinal(r());
    const auto out = lines();
    ASSERT_EQ(out.size(), before + 1);
    EXPECT_EQ(out.back(),
              "[perf-anomaly-final] schema=runtime-perf-anomaly-summary-v1 frameTimingSamples=1 "
              "invalidFrameTimingSamples=0 frameAnomalies=1 frameAnomalyStored=1 "
              "frameAnomalyOverflow=0 frameAnomalyCapacity=256 engineCpu=0 engineGpu=1 "
              "captureIo=0 presentDriver=0 pacerOversleep=0 hostDeschedule=0 unclassified=0");
}

// ---- The "[perf]" line.

std::vector<std::string> keys_of(const std::string& line) {
    // The tag is read and dropped first, and each remaining token is cut at its equals sign. The
    // order is kept, since the golden list is compared by position as well as by name.
    std::vector<std::string> keys;
    std::istringstream in(line);
    std::string token;
    in >> token;  // the tag
    while (in >> token)
        keys.push_back(token.substr(0, token.find('=')));
    return keys;
}

TEST_F(Recorder, ThePerfLineKeysFollowTheGoldenListAndEveryValueParses) {
    init(true);
    begin_frames(120);
    frame(5.0, 2.0);
    runtimePerfReportIfDue(r(), nullptr, nullptr, false, 1.0);
    const auto perf = lines_with(lines(), "[perf]");
    ASSERT_EQ(perf.size(), 1U);
    std::ifstream golden(std::string(DRAV_HOST_TEST_FIXTURES) + "/perf_line_keys.txt");
    ASSERT_TRUE(golden.good());
    std::vector<std::string> expected;
    std::string key;
    // The fixture holds keys separated by white space. Adding, removing or moving a key in the
    // "[perf]" line means changing that file too.
    while (golden >> key)
        expected.push_back(key);
    EXPECT_EQ(keys_of(perf[0]), expected);
    std::istringstream in(perf[0]);
    std::string token;
    in >> token;
    while (in >> token) {
        const std::string value = token.substr(token.find('=') + 1);
        char* end = nullptr;
        std::strtod(value.c_str(), &end);
        // strtod stops at the first character it cannot use, so the end pointer must reach the
        // terminator for the whole value to be a number.
        EXPECT_TRUE(!value.empty() && *end == '\0') << token;
        // Integers carry no decimal point; milliseconds, rates and percentages three decimals.
        if (value.find('.') != std::string::npos) {
            // The difference counts the point itself as well as the digits: for "5.000" it is 5 -
            // 1 = 4, which means three decimals.
            EXPECT_EQ(value.size() - value.find('.'), 4U) << token;
        }
    }
}

TEST_F(Recorder, DrawAccountingAddsPostProcessWeaponAndExplosionDraws) {
    struct Case {
        bool post;
        std::uint64_t weapons;
        std::uint64_t explosions;
        const char* draws;
        const char* instances;
        const char* triangles;
    };
    // The first row is the plain sum of the figures set below: 2 + 5 + 3 + 1 = 11 draws, 4 + 10 +
    // 6 + 1 = 21 instances and 100 + 200 + 30 + 10 = 340 triangles. The second row adds 5 draws, 6
    // instances and 1696 triangles to that, and the third adds 4, 3 and 848.
    const Case cases[] = {
        {false, 0, 0, "11", "21", "340"},
        {true, 1, 2, "16", "27", "2036"},
        {true, 0, 1, "15", "24", "1188"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draws);
        ASSERT_EQ(::ftruncate(fileno(sink_), 0), 0);
        std::rewind(sink_);
        init(true);
        begin_frames(1);
        RuntimePerfRenderFigures& f = r()->interval.figures;
        f.shadow_draws = 2;
        f.shadow_instances = 4;
        f.shadow_triangles = 100;
        f.scene_draws = 5;
        f.scene_instances = 10;
        f.scene_triangles = 200;
        f.emitter_draws = 3;
        f.emitter_instances = 6;
        f.emitter_triangles = 30;
        f.ui_draws = 1;
        f.ui_instances = 1;
        f.ui_triangles = 10;
        f.weapon.live = c.weapons;
        f.explosion.live = c.explosions;
        renderer_context context{};
        int post = 0;
        // The pointer only has to be non-null here. It points at an int, so the report must not
        // read a post-process context through it.
        if (c.post) context.post_process = reinterpret_cast<PostProcessContext*>(&post);
        context.generation_number = 7;
        runtimePerfReportIfDue(r(), &context, nullptr, false, 1.0);
        const auto perf = lines_with(lines(), "[perf]");
        ASSERT_EQ(perf.size(), 1U);
        EXPECT_EQ(value_of(perf[0], "drawCalls"), c.draws);
        EXPECT_EQ(value_of(perf[0], "instances"), c.instances);
        EXPECT_EQ(value_of(perf[0], "triangles"), c.triangles);
        EXPECT_EQ(value_of(perf[0], "swapchainGeneration"), "7");
        runtimePerfReportFinal(r());
    }
}

TEST_F(Recorder, LocalLightingLineReportsDroppedLightsAndZeroesSelectionWhenNotSubmitted) {
    init(true);
    begin_frames(121);
    LocalLightingTelemetry stats{};
    stats.source = 9;
    stats.selected = 6;
    stats.source_budget = 64;
    stats.per_cluster = 8;
    stats.populated_clusters = 4;
    stats.references = 12;
    stats.overflow = 1;
    runtimePerfRecordLocalLighting(r(), 0.002, &stats, true, true, kPerfLocalLightingUniformBytes);
    // A negative time is rejected as a whole: it raises the invalid count, while the upload
    // figures stay at one frame and 15392 bytes. The valid call before it gave 0.002 s, printed as
    // 2.000000 ms.
    runtimePerfRecordLocalLighting(r(), -1.0, &stats, true, true, kPerfLocalLightingUniformBytes);
    runtimePerfReportIfDue(r(), nullptr, nullptr, false, 1.0);
    auto ll = lines_with(lines(), "[local-lighting-perf]");
    ASSERT_EQ(ll.size(), 1U);
    EXPECT_EQ(ll[0],
              "[local-lighting-perf] schema=local-lighting-perf-v1 cpuSamples=1 "
              "invalidCpuSamples=1 cpuP50Ms=2.000000 cpuP95Ms=2.000000 cpuP99Ms=2.000000 "
              "cpuMaxMs=2.000000 uploadFrames=1 uploadBytes=15392 uniformBytesPerFrame=15392 "
              "source=9 selected=6 dropped=3 sourceBudget=64 perCluster=8 populatedClusters=4 "
              "references=12 overflow=1 valid=1 submitted=1 gpuPass=primary gpuPrimarySamples=0 "
              "gpuPrimaryP50Ms=-1.000000 gpuPrimaryP95Ms=-1.000000 gpuPrimaryP99Ms=-1.000000");
    begin_frames(1);
    runtimePerfRecordLocalLighting(r(), 0.001, &stats, false, false, 15392);
    runtimePerfReportIfDue(r(), nullptr, nullptr, false, 2.0);
    ll = lines_with(lines(), "[local-lighting-perf]");
    ASSERT_EQ(ll.size(), 2U);
    // Dropped lights are source minus selected: 9 - 6 = 3 in the first report. Here the selection
    // is forced to 0, so all 9 count as dropped, and the cluster figures go to zero although the
    // telemetry still holds them. The two limits are printed unchanged.
    EXPECT_THAT(ll[1], HasSubstr(" source=9 selected=0 dropped=9 sourceBudget=64 perCluster=8 "
                                 "populatedClusters=0 references=0 overflow=0 valid=0 "
                                 "submitted=0 "));
}

TEST_F(Recorder, ShadowFramesCountTheirFlagsAndThePeakRefreshDraws) {
    init(true);
    ShadowPassResult drawn{};
    drawn.draws[3] = 7;
    drawn.recorded = 1;
    drawn.submit = 1;
    ShadowPassResult reused{};
    reused.mapReused = 1;
    ShadowPassResult cleared{};
    cleared.recorded = 1;
    cleared.submit = 1;
    cleared.clearOnly = 1;
    // No frame has begun, so these interval counters do not wait for the warm-up.
    runtimePerfRecordShadowFrame(r(), &drawn);
    runtimePerfRecordShadowFrame(r(), &reused);
    runtimePerfRecordShadowFrame(r(), &cleared);
    const RuntimePerfInterval& in = r()->interval;
    // The drawn and the cleared frame each recorded a command buffer, which makes two. The reused
    // frame set no submit flag and is the one skipped submission.
    EXPECT_EQ(in.shadow_command_buffers, 2U);
    EXPECT_EQ(in.shadow_submissions_skipped, 1U);
    EXPECT_EQ(in.shadow_clear_only, 1U);
    EXPECT_EQ(in.shadow_map_reuses, 1U);
    EXPECT_EQ(in.shadow_refresh_draws_peak, 7U);
}

// ---- The final resource report.

std::uint64_t g_live_entries = 0;
// Fills at most capacity entries but returns the full number of live ones, so a caller with a
// short array can tell how many did not fit. Each entry has its own name and size, so a line can
// be traced to its index.
std::uint64_t list_live(MemoryLedgerEntry* out, std::uint64_t capacity) {
    for (std::uint64_t i = 0; i < std::min(capacity, g_live_entries); ++i) {
        out[i] = MemoryLedgerEntry{};
        std::snprintf(out[i].owner, sizeof out[i].owner, "owner-%llu",
                      static_cast<unsigned long long>(i));
        out[i].lifetime = kLifetimeScene;
        out[i].bytes = 1000 + i;
        out[i].memory_type = 2;
    }
    return g_live_entries;
}

TEST_F(Recorder, TheResourceReportListsAtMostSixteenLeaksAndHowManyItOmitted) {
    struct Case {
        std::uint64_t live;
        std::size_t leak_lines;
        const char* omitted;
    };
    // Up to 16 live entries get a line each. With 20, the first 16 are listed and one more line
    // gives the 4 left out, which makes 17.
    for (const Case& c : {Case{0, 0, nullptr}, Case{3, 3, nullptr}, Case{16, 16, nullptr},
                          Case{20, 17, "[vulkan-memory-leak] omitted=4"}}) {
        SCOPED_TRACE(c.live);
        ASSERT_EQ(::ftruncate(fileno(sink_), 0), 0);
        std::rewind(sink_);
        RuntimePerfExternalCounters counters{};
        counters.memory.liveAllocations = c.live;
        counters.memory.liveBytes = c.live * 1000;
        counters.explosion_renderers_peak = 1;
        g_live_entries = c.live;
        // Prints straight to the sink with the counters passed in, so no recorder is needed. The
        // byte total comes from those counters and not from adding up the listed entries, whose
        // sizes start at 1000 and grow by one.
        print_runtime_resource_telemetry(sink_, counters, &list_live);
        const auto out = lines();
        ASSERT_EQ(out.size(), 3 + c.leak_lines);
        EXPECT_EQ(out[0],
                  "[resources-final] descriptorSets=0 renderResources=0 renderResourceRefs=0 "
                  "pfxCaches=0 pfxPipelines=0 pfxMaterials=0 batchUploadCapacityBytes=0 "
                  "renderBridgeStorages=0 renderBridgeCaptureFailures=0 sounds=0 soundSources=0 "
                  "silentSounds=0 soundResources=0 physicsWorlds=0 physicsBodies=0 "
                  "networkSessions=0 networkHeldDatagrams=0");
        EXPECT_EQ(out[1], "[explosion-fx-final] renderers=0 peakRenderers=1");
        EXPECT_EQ(out[2], "[vulkan-memory-final] liveAllocations=" + std::to_string(c.live) +
                              " liveBytes=" + std::to_string(c.live * 1000) +
                              " peakAllocations=0 peakBytes=0 totalAllocations=0 "
                              "totalReleases=0 allocationFailures=0 trackingRejects=0 "
                              "unmatchedReleases=0");
        if (c.leak_lines > 0) {
            EXPECT_EQ(out[3],
                      "[vulkan-memory-leak] owner=owner-0 lifetime=scene bytes=1000 memoryType=2");
        }
        if (c.omitted != nullptr) {
            EXPECT_EQ(out.back(), c.omitted);
        }
    }
}

}  // namespace
}  // namespace perf_recorder_test
}  // namespace drav_native
