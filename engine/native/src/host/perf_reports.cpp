// The interval, final and resource reports over the performance recorder.

#include "debug_overlay.h"
#include "perf_recorder.h"

#include "renderer/renderer_context.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace drav_native {

namespace {

// Caps the leak listing of the resource report: it sizes the entry array on the stack and is the
// capacity handed to the lister. With 20 live allocations the report prints 16 leak lines and then
// one line with omitted=4.
constexpr std::uint32_t kLeakLinesShown = 16;

// Resolves the sink at the time of each write, so a null sink means standard output and a sink set
// between two reports takes effect from the next write, buffered reports included.
std::FILE* sink_of(const RuntimePerfRecorder* r) {
    return r->sink != nullptr ? r->sink : stdout;
}

// Sorted percentiles of one list; every figure is -1 for an empty list.
struct ListFigures {
    std::uint32_t count;
    // Meaningful only where the caller passed a real sum. The GPU pass, shadow refresh and local
    // lighting lists are given 0.0, so their average comes out as 0 and is not printed.
    double average;
    double p50;
    double p95;
    double p99;
    double max;
};

// Nearest-rank lookup without interpolation; the list must already be sorted ascending and hold at
// least one value, since count - 1 would wrap for an empty one. The integer division rounds down:
// 200 samples at p = 95 give 199 * 95 / 100 = 189, the 190th smallest value, and 10 samples at p =
// 99 give index 8, which is the second largest and not the maximum.
double percentile(const PerfSampleList& list, std::uint32_t p) {
    const std::uint64_t index = (static_cast<std::uint64_t>(list.count) - 1) * p / 100;
    return list.values[index];
}

// Sorts the caller's list in place, so the samples lose their frame order. That is acceptable
// because the interval is cleared after the report, and the frame window, which needs the order,
// is a separate array. The average comes from the sum passed in, not from the values.
ListFigures figures_of(PerfSampleList& list, double sum) {
    ListFigures f{list.count, -1.0, -1.0, -1.0, -1.0, -1.0};
    // Returning here keeps the -1 figures and protects the division by count and the index
    // arithmetic of percentile, which both need at least one sample.
    if (list.count == 0) return f;
    // percentile and the maximum below both read by position, so the sort has to come first.
    // compareDouble has the three-way result of a qsort comparator; testing it for less than zero
    // turns it into the ordering std::sort expects.
    std::sort(list.values, list.values + list.count,
              [](const double& a, const double& b) { return compareDouble(&a, &b) < 0; });
    f.average = sum / list.count;
    f.p50 = percentile(list, 50);
    f.p95 = percentile(list, 95);
    f.p99 = percentile(list, 99);
    f.max = list.values[list.count - 1];
    return f;
}

// Appends to the report buffer; a text that does not fit is cut at the buffer's end and marks the
// report truncated.
class ReportText {
  public:
    // Writes the terminator at once, so the buffer is a valid empty string even if nothing is
    // added. The buffer is borrowed and must have kPerfReportBytes bytes, because add takes its
    // limit from that constant.
    explicit ReportText(char* buffer) : buffer_(buffer) { buffer_[0] = '\0'; }
    // Appends printf-style text after what is already there. The format attribute lets the
    // compiler check the arguments; its indexes are 2 and 3 because the implicit object parameter
    // counts as the first.
    __attribute__((format(printf, 2, 3))) void add(const char* format, ...) {
        // Once a text has been cut nothing more is appended, so a truncated report is a clean
        // prefix and never continues with later figures after a gap.
        if (truncated_) return;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(buffer_ + used_, kPerfReportBytes - used_, format, args);
        va_end(args);
        // vsnprintf returns the length the full text would have had, without the terminator, so a
        // result equal to the remaining space is already a cut. With 16,000 characters used, 384
        // bytes remain: a text of 383 characters fits exactly, one of 384 loses its last
        // character. A negative result is an output error and is handled the same way.
        if (n < 0 || static_cast<std::size_t>(n) >= kPerfReportBytes - used_) {
            truncated_ = true;
            // Leaves used_ at the position of the final terminator, which keeps the remaining
            // space at one byte or more and the size inside the buffer.
            used_ = kPerfReportBytes - 1;
            return;
        }
        used_ += static_cast<std::size_t>(n);
    }
    bool truncated() const { return truncated_; }
    // Length without the terminator; a caller that copies the text has to add one byte for it.
    std::size_t size() const { return used_; }

  private:
    char* buffer_;
    // Stays at or below kPerfReportBytes - 1, so the subtraction that gives the remaining space
    // cannot wrap.
    std::size_t used_ = 0;
    bool truncated_ = false;
};

// Gives a counter the exact type that %zu requires in a variadic call. Where size_t has 32 bits
// the value is narrowed.
std::size_t z(std::uint64_t v) {
    return static_cast<std::size_t>(v);
}
// The same for %llu: std::uint64_t is unsigned long on some platforms, which does not match that
// conversion even when the width is equal.
unsigned long long u(std::uint64_t v) {
    return static_cast<unsigned long long>(v);
}

// Writes the per-frame samples of the current interval as one line, straight to the sink and not
// through the report buffer, so its length is not bound by kPerfReportBytes. Each sample reads
// frame:workMs:shadowRefreshed, for example 130:17.250000:1,131:8.100000:0. It must run before the
// interval is reset.
void write_frame_window(const RuntimePerfRecorder* r, const char* tag) {
    std::FILE* out = sink_of(r);
    const RuntimePerfInterval& in = r->interval;
    std::fprintf(
        out,
        "%s schema=runtime-frame-window-v1 sampleCount=%u capacity=%d overflow=%llu samples=", tag,
        in.window_count, static_cast<int>(kPerfSampleCapacity), u(in.window_overflow));
    // An empty window still yields a complete line, with the word none in place of the samples.
    if (in.window_count == 0) std::fputs("none", out);
    for (std::uint32_t i = 0; i < in.window_count; ++i)
        std::fprintf(out, i == 0 ? "%llu:%.6f:%d" : ",%llu:%.6f:%d", u(in.window[i].frame),
                     in.window[i].work_ms, in.window[i].shadow_refreshed != 0 ? 1 : 0);
    std::fputc('\n', out);
}

// Writes the deferred reports in the order they were stored and frees their slots for reuse. Slot
// i starts at i * 16,384, so slot 3 is at byte 49,152, and fputs stops at the terminator that was
// copied with the text. Without a buffer only the slot count is reset.
void flush_buffered(RuntimePerfRecorder* r) {
    RuntimePerfCumulative& c = r->cumulative;
    if (c.report_buffer != nullptr)
        for (std::uint32_t i = 0; i < c.report_slots_used; ++i)
            std::fputs(c.report_buffer + static_cast<std::size_t>(i) * kPerfReportBytes,
                       sink_of(r));
    c.report_slots_used = 0;
}

// Decides whether the frame window is written out and, in deferred mode, whether a report may wait
// in the buffer. One missed budget is enough, and so is one window overflow without any miss.
bool interval_is_noisy(const RuntimePerfInterval& in) {
    return in.budget_misses > 0 || in.window_overflow > 0;
}

// Starts from a zeroed record, so a reader set by a test may fill only the counters it cares about
// and the rest print as 0.
RuntimePerfExternalCounters read_external_counters(const RuntimePerfRecorder* r) {
    RuntimePerfExternalCounters e{};
    if (r->read_counters != nullptr)
        r->read_counters(&e);
    else
        runtime_perf_read_external_counters(&e);
    return e;
}

// The swapchain generation and whether a post-process pass draws.
struct ApplicationFacts {
    std::uint32_t generation = 0;
    bool post = false;
};

// Through the seam in a run; tests without subsystems hand a plain context.
ApplicationFacts application_facts(const RuntimePerfRecorder* r, const renderer_context* context) {
    // Without a context the defaults stand: generation 0 and no post pass, which also leaves the
    // post draw out of the draw total.
    ApplicationFacts facts;
    // With subsystems the context is only passed on to them. Its fields are read directly in the
    // other branch alone, so that branch needs a context whose generation_number and post_process
    // are filled in.
    if (r->subsystems != nullptr && context != nullptr) {
        facts.generation = r->subsystems->application_generation_number(context);
        facts.post = r->subsystems->application_has_post_process(context);
    } else if (context != nullptr) {
        facts.generation = context->generation_number;
        facts.post = context->post_process != nullptr;
    }
    return facts;
}

// Writes a complete line of its own, ahead of the [perf] line. The invalid sample count covers the
// whole run, while the other figures belong to the interval.
void add_local_lighting_line(ReportText& t, const RuntimePerfRecorder* r,
                             const ListFigures (&pass)[6], const ListFigures& ll) {
    const RuntimePerfInterval& in = r->interval;
    const RuntimePerfCumulative& c = r->cumulative;
    // Both counts are unsigned, so the comparison keeps the difference from wrapping. 40 sources
    // with 32 selected give 8 dropped; 10 with 12 selected give 0.
    const std::uint32_t dropped = in.ll_source > in.ll_selected ? in.ll_source - in.ll_selected : 0;
    t.add(
        "[local-lighting-perf] schema=local-lighting-perf-v1 cpuSamples=%u invalidCpuSamples=%llu "
        "cpuP50Ms=%.6f cpuP95Ms=%.6f cpuP99Ms=%.6f cpuMaxMs=%.6f uploadFrames=%llu "
        "uploadBytes=%llu uniformBytesPerFrame=%u source=%u selected=%u dropped=%u "
        "sourceBudget=%u perCluster=%u populatedClusters=%u references=%u overflow=%u valid=%d "
        "submitted=%d gpuPass=primary gpuPrimarySamples=%u gpuPrimaryP50Ms=%.6f "
        "gpuPrimaryP95Ms=%.6f gpuPrimaryP99Ms=%.6f\n",
        ll.count, u(c.invalid_local_lighting_samples), ll.p50, ll.p95, ll.p99, ll.max,
        u(in.local_lighting_upload_frames), u(in.local_lighting_upload_bytes), in.ll_uniform_bytes,
        in.ll_source, in.ll_selected, dropped, in.ll_source_budget, in.ll_per_cluster,
        in.ll_populated_clusters, in.ll_references, in.ll_overflow, static_cast<int>(in.ll_valid),
        static_cast<int>(in.ll_submitted), pass[kPerfGpuPrimary].count, pass[kPerfGpuPrimary].p50,
        pass[kPerfGpuPrimary].p95, pass[kPerfGpuPrimary].p99);
}

// Writes the second complete line, which combines the submission counters of the last recorded
// frame with GPU percentiles over the whole interval. The active count fills both active= and
// live=. The GPU figures read -1.000 when the pass has no samples.
void add_particle_submission_line(ReportText& t, const RuntimePerfRenderFigures& f,
                                  const ListFigures (&pass)[6]) {
    const ParticleSubmissionStats& ps = f.particles;
    const ListFigures& pd = pass[kPerfGpuParticleDraw];
    const ListFigures& pc = pass[kPerfGpuParticleCompute];
    t.add(
        "[particle-submission] schema=particle-submission-v2 lane=%s valid=%d "
        "emitterCandidates=%zu emitterVisible=%zu emitterCulled=%zu capacity=%zu active=%zu "
        "live=%zu dead=%zu submitted=%zu compactionEmitters=%zu compactionInputs=%zu "
        "compactionOutputs=%zu compactionRejects=%zu directDraws=%zu indirectDraws=%zu "
        "dispatches=%zu commandBuffers=%zu barrierCommands=%zu barrierBufferEntries=%zu "
        "canonicalBytes=%zu liveBytes=%zu indirectBytes=%zu particleDrawGpuSamples=%u "
        "particleDrawGpuP95Ms=%.3f particleDrawGpuP99Ms=%.3f particleComputeGpuSamples=%u "
        "particleComputeGpuP95Ms=%.3f particleComputeGpuP99Ms=%.3f\n",
        particleSubmissionLaneName(static_cast<std::uint32_t>(ps.lane)),
        particleSubmissionStatsAreValid(&ps) ? 1 : 0, z(ps.emitterCandidates), z(ps.emitterVisible),
        z(ps.emitterCulled), z(ps.capacity), z(ps.active), z(ps.active), z(ps.dead),
        z(ps.submitted), z(ps.compactionEmitters), z(ps.compactionInputs), z(ps.compactionOutputs),
        z(ps.compactionRejects), z(ps.directDraws), z(ps.indirectDraws), z(ps.dispatches),
        z(ps.commandBuffers), z(ps.barrierCommands), z(ps.barrierBufferEntries),
        z(ps.canonicalBytes), z(ps.liveBytes), z(ps.indirectBytes), pd.count, pd.p95, pd.p99,
        pc.count, pc.p95, pc.p99);
}

// Opens the "[perf]" line; the steps after it append to the same line.
void add_visibility_figures(ReportText& t, const RuntimePerfInterval& in) {
    const RuntimePerfRenderFigures& f = in.figures;
    const BasicSubmissionStats& p = f.primary;
    // Deliberately carries no newline, unlike the two lines before it. The
    // visibilityBufferGrowths=0 at its end is fixed text and not a counter.
    t.add(
        "[perf] frames=%d entities=%zu visibilityCandidates=%zu visible=%zu frustumCulled=%zu "
        "alwaysVisible=%zu visibilityCapacity=%zu visibilityCapacityRejects=%zu "
        "visibilityBufferGrowths=0",
        static_cast<int>(in.frames), z(f.entities), z(f.visibility_candidates),
        z(f.visibility_visible), z(f.visibility_frustum_culled), z(f.visibility_always_visible),
        z(f.visibility_capacity), z(f.visibility_capacity_rejects));
    t.add(
        " clusterCandidates=%zu clustersVisible=%zu clustersCulled=%zu clusteredComponents=%zu "
        "instanceCandidates=%zu instanceSubmitted=%zu instancedObjects=%zu instanceGroups=%zu",
        z(p.clusterCandidates), z(p.clustersVisible), z(p.clustersCulled), z(p.clusteredComponents),
        z(p.instanceCandidates), z(p.instanceSubmitted), z(p.instancedObjects),
        z(p.instanceGroups));
}

// Appends to the open [perf] line. Like the other appending steps it begins its text with a space
// and ends without one, which keeps the key=value pairs separated whatever step comes next.
void add_attachment_and_lod_figures(ReportText& t, const RuntimePerfRenderFigures& f) {
    const BasicSubmissionStats& p = f.primary;
    t.add(
        " attachmentOwners=%zu attachmentTransforms=%zu attachmentPaletteBytes=%zu "
        "attachmentCandidates=%zu attachmentSubmitted=%zu attachmentInstanced=%zu "
        "attachmentGroups=%zu attachmentInstanceBytes=%zu singletonDraws=%zu opaqueGroups=%zu "
        "transparentDraws=%zu transparentSortViolations=%zu materialBinds=%zu instanceBytes=%zu "
        "instanceBufferGrowths=%zu",
        z(f.attachment_owners), z(f.attachment_transforms), z(f.attachment_palette_bytes),
        z(p.attachmentCandidates), z(p.attachmentSubmitted), z(p.attachmentInstanced),
        z(p.attachmentGroups), z(p.attachmentInstanceBytes), z(p.singletonDraws), z(p.opaqueGroups),
        z(p.transparentDraws), z(p.transparentSortViolations), z(p.materialBinds),
        z(p.instanceBytes), z(p.instanceBufferGrowths));
    t.add(
        " lod0=%zu lod1=%zu lod2=%zu lodTransitions=%zu lodHysteresisRetains=%zu lodForced0=%zu "
        "lodFallbacks=%zu lodAutoFallbacks=%zu lodComponentCulled=%zu renderableEntities=%zu "
        "emitters=%zu lights=%d",
        z(p.lod0), z(p.lod1), z(p.lod2), z(p.lodTransitions), z(p.lodHysteresisRetains),
        z(p.lodForced0), z(p.lodFallbacks), z(p.lodAutoFallbacks), z(p.lodComponentCulled),
        z(f.renderable_entities), z(f.emitters), f.lights);
}

// Mixes two sources: the draw and culling figures describe the last recorded frame, while the
// command buffer, skip, clear, reuse and peak counters belong to the interval itself.
void add_shadow_figures(ReportText& t, const RuntimePerfInterval& in, const ListFigures& shadow_gpu,
                        const ListFigures& shadow_work) {
    const RuntimePerfRenderFigures& f = in.figures;
    t.add(
        " sceneDraws=%zu shadowDraws=%zu shadowCandidates=%zu shadowVisible=%zu "
        "shadowVolumeCulled=%zu shadowConservative=%zu shadowCommandBuffers=%zu "
        "shadowSubmissionsSkipped=%zu shadowClearOnlyPasses=%zu shadowMapReuses=%zu "
        "shadowRefreshDrawsPeak=%zu",
        z(f.scene_draws), z(f.shadow_draws), z(f.shadow_candidates), z(f.shadow_visible),
        z(f.shadow_volume_culled), z(f.shadow_conservative), z(in.shadow_command_buffers),
        z(in.shadow_submissions_skipped), z(in.shadow_clear_only), z(in.shadow_map_reuses),
        z(in.shadow_refresh_draws_peak));
    // These percentiles cover only the samples in the two shadow refresh lists, so their counts
    // can be far below the frame count, and an interval without a refresh prints 0 samples with
    // -1.000.
    t.add(
        " shadowRefreshGpuSamples=%u shadowRefreshGpuP95Ms=%.3f shadowRefreshGpuP99Ms=%.3f "
        "shadowRefreshFrameSamples=%u shadowRefreshFrameP95Ms=%.3f shadowRefreshFrameP99Ms=%.3f",
        shadow_gpu.count, shadow_gpu.p95, shadow_gpu.p99, shadow_work.count, shadow_work.p95,
        shadow_work.p99);
}

void add_effect_figures(ReportText& t, const RuntimePerfRenderFigures& f) {
    t.add(
        " emitterCandidates=%zu emitterVisible=%zu emitterCulled=%zu emitterDraws=%zu "
        "emitterInstances=%zu uiDraws=%zu",
        z(f.emitter_candidates), z(f.emitter_visible), z(f.emitter_culled), z(f.emitter_draws),
        z(f.emitter_instances), z(f.ui_draws));
    t.add(
        " weaponFx=%zu weaponFxPeak=%zu weaponFxCapacity=%zu weaponFxCapacityRejects=%llu "
        "explosionFx=%zu explosionFxPeak=%zu explosionFxCapacity=%zu explosionFxSubmitted=%llu "
        "explosionFxExpired=%llu explosionFxCapacityRejects=%llu",
        z(f.weapon.live), z(f.weapon.peak), z(f.weapon.capacity), u(f.weapon.capacity_rejects),
        z(f.explosion.live), z(f.explosion.peak), z(f.explosion.capacity), u(f.explosion.submitted),
        u(f.explosion.expired), u(f.explosion.rejected));
}

// Derives the totals of one frame from the recorded figures. Live explosions cost a flat 3 draws
// however many there are, while their instances and triangles grow with the count. With 10 shadow,
// 100 scene, 5 emitter and 3 UI draws, a post pass, live weapon effects and 2 explosions, the
// draws are 10 + 100 + 1 + 5 + 3 + 1 + 3 = 123, and the explosions add 6 instances and 1,696
// triangles. The post pass and weapon effects add to the draws alone.
void add_draw_totals(ReportText& t, const RuntimePerfRenderFigures& f, bool post) {
    const std::uint64_t draws = f.shadow_draws + f.scene_draws + (post ? 1 : 0) + f.emitter_draws +
                                f.ui_draws + (f.weapon.live > 0 ? 1 : 0) +
                                (f.explosion.live > 0 ? kPerfExplosionDraws : 0);
    const std::uint64_t instances = f.shadow_instances + f.scene_instances + f.emitter_instances +
                                    f.ui_instances + kPerfExplosionDraws * f.explosion.live;
    const std::uint64_t triangles = f.shadow_triangles + f.scene_triangles + f.emitter_triangles +
                                    f.ui_triangles + kPerfExplosionTriangles * f.explosion.live;
    t.add(" drawCalls=%zu instances=%zu triangles=%zu", z(draws), z(instances), z(triangles));
}

// Takes the counters from the snapshot of the caller and not from the interval, so a reset of the
// interval does not affect them. The two trailing zero figures are fixed text.
void add_batch_upload_figures(ReportText& t, const RuntimePerfExternalCounters& e) {
    const BatchUploadCounters& b = e.batch_upload;
    t.add(
        " batchUploadBufferAllocations=%llu batchUploadBufferGrowths=%llu "
        "batchUploadPersistentWrites=%llu batchUploadPersistentBytes=%llu "
        "batchUploadCapacityFailures=%llu batchUploadLiveCapacityBytes=%zu "
        "batchUploadPeakCapacityBytes=%zu batchUploadHeapScratchAllocations=0 "
        "batchUploadOneShotSubmissions=0",
        u(b.batchUploadBufferAllocations), u(b.batchUploadBufferGrowths),
        u(b.batchUploadPersistentWrites), u(b.batchUploadPersistentBytes),
        u(b.batchUploadCapacityFailures), z(b.batchUploadLiveCapacityBytes),
        z(b.batchUploadPeakCapacityBytes));
}

void add_subsystem_times(ReportText& t, const RuntimePerfInterval& in) {
    // Turns summed seconds into milliseconds per frame in one factor: 0.12 s over 60 frames is
    // 0.12 * 1000 / 60 = 2 ms. Zero frames give a factor of 0 in place of a division by zero.
    const double per_frame = in.frames > 0 ? 1000.0 / in.frames : 0.0;
    t.add(
        " updateMs=%.3f bridgeMs=%.3f physicsMs=%.3f uboMs=%.3f commandMs=%.3f acquireMs=%.3f "
        "submitMs=%.3f presentMs=%.3f fenceMs=%.3f totalRenderMs=%.3f",
        in.subsystem_update * per_frame, in.subsystem_bridge * per_frame,
        in.subsystem_physics * per_frame, in.subsystem_ubo * per_frame,
        in.subsystem_command * per_frame, in.subsystem_acquire * per_frame,
        in.subsystem_submit * per_frame, in.subsystem_present * per_frame,
        in.subsystem_fence * per_frame, in.subsystem_render * per_frame);
}

void add_frame_figures(ReportText& t, const RuntimePerfRecorder* r, const ListFigures& work,
                       double elapsed) {
    const RuntimePerfInterval& in = r->interval;
    const RuntimePerfCumulative& c = r->cumulative;
    // The rate the measured work time alone would allow, not the rate at which frames appeared: 8
    // ms of average work gives 125 Hz even if the loop is paced to 60. An empty list has an
    // average of -1 and so reports -1 here as well.
    const double frame_hz = work.average > 0.0 ? 1000.0 / work.average : -1.0;
    // The share is taken over the work samples and not over the frame count of the interval: 3
    // misses in 60 samples are 5 percent.
    const double miss_pct = work.count > 0 ? in.budget_misses * 100.0 / work.count : 0.0;
    t.add(
        " frameMs=%.3f frameHz=%.3f frameP50Ms=%.3f frameP95Ms=%.3f frameP99Ms=%.3f "
        "frameMaxMs=%.3f frameBudgetMisses=%u frameBudgetMissPct=%.3f frameSamples=%u "
        "invalidFrameSamples=%llu invalidFixedPhysicsTimingSamples=%llu",
        work.average, frame_hz, work.p50, work.p95, work.p99, work.max, in.budget_misses, miss_pct,
        work.count, u(c.invalid_frame_samples), u(c.invalid_fixed_physics_samples));
    // cadenceHz is the real frame rate over the interval. The division relies on the caller, which
    // reports only once elapsed has reached one second.
    t.add(" framePacingTargetHz=%.3f reportElapsedMs=%.3f cadenceHz=%.3f", c.target_hz,
          elapsed * 1000.0, in.frames / elapsed);
}

// The counts and maxima here are those of the interval; the totals for the run are kept in the
// cumulative group and appear in the final report.
void add_pacing_figures(ReportText& t, const RuntimePerfRecorder* r) {
    const RuntimePerfInterval& in = r->interval;
    const RuntimePerfCumulative& c = r->cumulative;
    t.add(
        " framePacingCalls=%zu framePacingWaits=%zu framePacingDeadlineMisses=%zu "
        "framePacingWorkDeadlineMisses=%zu framePacingWakeDeadlineMisses=%zu "
        "framePacingDroppedDeadlines=%zu framePacingWorkDroppedDeadlines=%zu "
        "framePacingWakeDroppedDeadlines=%zu",
        z(in.pacing_calls), z(in.pacing_waits), z(in.pacing_deadline_misses),
        z(in.pacing_work_misses), z(in.pacing_wake_misses), z(in.pacing_dropped),
        z(in.pacing_work_dropped), z(in.pacing_wake_dropped));
    // The wait is averaged over pacing calls and not over the calls that waited: 0.3 s over 60
    // calls prints 5 ms even if only 30 of them waited. The maxima are kept in seconds and scaled
    // to milliseconds here.
    t.add(
        " framePacingWaitMs=%.3f framePacingMaxLatenessMs=%.3f framePacingWorkMaxLatenessMs=%.3f "
        "framePacingWakeMaxLatenessMs=%.3f framePacingWaitOvershootMaxMs=%.3f",
        in.pacing_calls > 0 ? in.pacing_wait_sum * 1000.0 / in.pacing_calls : 0.0,
        in.pacing_max_lateness * 1000.0, in.pacing_max_work_lateness * 1000.0,
        in.pacing_max_wake_lateness * 1000.0, in.pacing_max_overshoot * 1000.0);
    // The warmup counts as complete only after more than kPerfWarmupFrames frames, so frame count
    // 120 still prints 0 and 121 prints 1. The flag is information for the reader of the log; no
    // sample is filtered by it here.
    t.add(" perfWarmupFrames=%d perfFramesSinceStart=%llu perfWarmupComplete=%d",
          static_cast<int>(kPerfWarmupFrames), u(c.frames_since_start),
          c.frames_since_start > kPerfWarmupFrames ? 1 : 0);
}

// pass_mask tells which passes had samples, so a reader can tell a missing pass from a fast one.
// Samples for shadow, primary and post give 1 + 2 + 16 = 19.
void add_gpu_figures(ReportText& t, const RuntimePerfRecorder* r, const ListFigures& gpu,
                     const ListFigures (&pass)[6], std::uint32_t pass_mask) {
    t.add(
        " gpuMs=%.3f gpuP50Ms=%.3f gpuP95Ms=%.3f gpuP99Ms=%.3f gpuMaxMs=%.3f "
        "invalidGpuSamples=%llu gpuPassMask=%u invalidGpuPassSamples=%llu",
        gpu.average, gpu.p50, gpu.p95, gpu.p99, gpu.max, u(r->cumulative.invalid_gpu_samples),
        pass_mask, u(r->interval.invalid_pass_samples));
    // The order must follow RuntimePerfGpuPass, because the same index selects the name and the
    // figures. These strings become part of the keys, so a change here renames four log fields for
    // each pass.
    static constexpr const char* kPassNames[6] = {"Shadow",          "Primary", "ParticleDraw",
                                                  "ParticleCompute", "Post",    "Sprite"};
    for (std::uint32_t i = 0; i < 6; ++i)
        t.add(" gpu%sSamples=%u gpu%sP50Ms=%.3f gpu%sP95Ms=%.3f gpu%sP99Ms=%.3f", kPassNames[i],
              pass[i].count, kPassNames[i], pass[i].p50, kPassNames[i], pass[i].p95, kPassNames[i],
              pass[i].p99);
    t.add(
        " bridgeArrayAllocationsPerFrame=0 swapchainCommandRecordingsPerFrame=1 "
        "actualDrawAccounting=1");
}

void add_pfx_figures(ReportText& t, const RuntimePerfRenderFigures& f) {
    const PfxGraphicsCacheStats& x = f.pfx;
    // Unsigned difference held at zero. 12 references to 5 live pipelines are 7 reuses; if the
    // references were fewer than the live objects, the result would be 0 and not a huge wrapped
    // number. The material savings use the same rule.
    const auto positive = [](std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; };
    t.add(
        " pfxPipelines=%zu pfxPipelinePeak=%zu pfxPipelineRefs=%zu pfxPipelineReuses=%zu "
        "pfxPipelineHits=%zu pfxPipelineMisses=%zu pfxMaterials=%zu pfxMaterialPeak=%zu "
        "pfxMaterialRefs=%zu pfxMaterialDescriptorSavings=%zu pfxMaterialHits=%zu "
        "pfxMaterialMisses=%zu pfxCapacityRejects=%zu",
        z(x.livePipelines), z(x.peakPipelines), z(x.pipelineReferences),
        z(positive(x.pipelineReferences, x.livePipelines)), z(x.pipelineHits), z(x.pipelineMisses),
        z(x.liveMaterials), z(x.peakMaterials), z(x.materialReferences),
        z(positive(x.materialReferences, x.liveMaterials)), z(x.materialHits), z(x.materialMisses),
        z(x.capacityRejects));
}

// Ends the "[perf]" line.
void add_resource_counters(ReportText& t, const RuntimePerfExternalCounters& e) {
    // Writes counters owned by other modules as they stood when the snapshot was read. They are
    // not interval deltas, and clearing the interval does not reset them.
    t.add(
        " descriptorSets=%zu descriptorSetsPeak=%zu descriptorSetAllocations=%zu "
        "descriptorSetReleases=%zu",
        z(e.descriptor_sets), z(e.descriptor_sets_peak), z(e.descriptor_set_allocations),
        z(e.descriptor_set_releases));
    t.add(" renderResources=%zu renderResourceRefs=%zu", z(e.render_resources),
          z(e.render_resource_refs));
    t.add(
        " sounds=%zu soundsPeak=%zu soundSources=%zu soundSourcesPeak=%zu silentSounds=%zu "
        "silentSoundFallbacks=%zu soundResources=%zu",
        z(e.sound.sounds), z(e.sound.sounds_peak), z(e.sound.sound_sources),
        z(e.sound.sound_sources_peak), z(e.sound.silent_sounds), z(e.sound.silent_sound_fallbacks),
        z(e.sound.sound_resources));
    t.add(" physicsWorlds=%zu physicsWorldsPeak=%zu physicsBodies=%zu physicsBodiesPeak=%zu",
          z(e.physics_worlds), z(e.physics_worlds_peak), z(e.physics_bodies),
          z(e.physics_bodies_peak));
    t.add(" renderBridgeStorages=%zu renderBridgeCaptureFailures=%llu", z(e.bridge_storages),
          u(e.bridge_capture_failures));
    const VulkanMemoryTelemetry& m = e.memory;
    t.add(
        " vulkanMemoryLiveAllocations=%zu vulkanMemoryPeakAllocations=%zu "
        "vulkanMemoryLiveBytes=%llu vulkanMemoryPeakBytes=%llu vulkanMemorySceneAllocations=%zu "
        "vulkanMemorySceneBytes=%llu vulkanMemoryAllocationFailures=%llu "
        "vulkanMemoryTrackingRejects=%llu vulkanMemoryUnmatchedReleases=%llu",
        z(m.liveAllocations), z(m.peakAllocations), u(m.liveBytes), u(m.peakBytes),
        z(m.liveAllocationsByLifetime[kLifetimeScene]), u(m.liveBytesByLifetime[kLifetimeScene]),
        u(m.allocationFailures), u(m.trackingRejects), u(m.unmatchedReleases));
    // The newline here is the only one on the [perf] line, so a new figure has to be appended
    // before this call or it would start a line of its own.
    t.add(" networkSessions=%d networkHeldDatagrams=%zu\n", e.network_sessions,
          z(e.network_held_datagrams));
}

// Sets the order of the report text. The two self-contained lines come first, then
// add_visibility_figures opens the [perf] line and add_resource_counters closes it. The figures
// are computed by the caller, since sorting the sample lists needs the interval to be writable and
// the panel path skips this function.
void build_interval_text(RuntimePerfRecorder* r, ReportText& t, const renderer_context* context,
                         double elapsed, const ListFigures& gpu, const ListFigures (&pass)[6],
                         std::uint32_t pass_mask, const ListFigures& work,
                         const ListFigures& shadow_gpu, const ListFigures& shadow_work,
                         const ListFigures& ll) {
    const RuntimePerfInterval& in = r->interval;
    const RuntimePerfRenderFigures& f = in.figures;
    // Read once and shared by the batch upload and resource steps, so both print figures from the
    // same snapshot.
    const RuntimePerfExternalCounters e = read_external_counters(r);
    const ApplicationFacts facts = application_facts(r, context);
    add_local_lighting_line(t, r, pass, ll);
    add_particle_submission_line(t, f, pass);
    add_visibility_figures(t, in);
    add_attachment_and_lod_figures(t, f);
    add_shadow_figures(t, in, shadow_gpu, shadow_work);
    add_effect_figures(t, f);
    add_draw_totals(t, f, facts.post);
    add_batch_upload_figures(t, e);
    add_subsystem_times(t, in);
    add_frame_figures(t, r, work, elapsed);
    add_pacing_figures(t, r);
    add_gpu_figures(t, r, gpu, pass, pass_mask);
    add_pfx_figures(t, f);
    // Has to stay between the opening and the closing step, as it adds to the [perf] line without
    // a newline.
    t.add(" swapchainGeneration=%u gpuSamples=%u", facts.generation, gpu.count);
    add_resource_counters(t, e);
}

// Clears the samples, counters and last-frame figures together and starts the next interval at
// now. The start time is set after the memset, which would otherwise wipe it. The cumulative
// group, the sink and the report text are left alone.
void reset_interval(RuntimePerfRecorder* r, double now) {
    std::memset(static_cast<void*>(&r->interval), 0, sizeof r->interval);
    r->interval.start = now;
}

}  // namespace

// Closes the interval once it is at least one second old: it computes the figures, updates the
// panel, writes or stores the report, and then clears the interval. The order matters, because the
// text is built from lists that figures_of has sorted and from fields that the reset zeroes.
void runtimePerfReportIfDue(RuntimePerfRecorder* recorder, const renderer_context* context,
                            DebugTextOverlay* panel, bool panel_visible, double now) {
    if (recorder == nullptr) return;
    RuntimePerfRecorder* r = recorder;
    RuntimePerfInterval& in = r->interval;
    RuntimePerfCumulative& c = r->cumulative;
    const double elapsed = now - in.start;
    // The negated comparison also turns away a NaN elapsed time. An interval without frames is
    // left open with its start unchanged, so it grows until a frame arrives, and the divisions by
    // in.frames below cannot hit zero.
    if (!(elapsed >= 1.0) || in.frames == 0) return;
    const ListFigures gpu = figures_of(in.gpu, in.gpu_sum);
    ListFigures pass[6];
    std::uint32_t pass_mask = 0;
    for (std::uint32_t i = 0; i < kGpuTimedPassCount; ++i) {
        pass[i] = figures_of(in.gpu_pass[i], 0.0);
        // The mask reflects the raw sample count, with bit i standing for the pass of index i in
        // RuntimePerfGpuPass.
        if (in.gpu_pass[i].count > 0) pass_mask |= 1U << i;
    }
    const ListFigures work = figures_of(in.work, in.work_sum);
    const ListFigures shadow_gpu = figures_of(in.shadow_refresh_gpu, 0.0);
    const ListFigures shadow_work = figures_of(in.shadow_refresh_work, 0.0);
    const ListFigures ll = figures_of(in.local_lighting, 0.0);
    // The panel depends only on its own visibility and is updated with the log switched off too.
    // It receives average seconds per frame, not milliseconds.
    if (panel_visible && panel != nullptr)
        updateDebugTextOverlay(panel, static_cast<std::int32_t>(in.frames),
                               in.subsystem_update / in.frames, in.subsystem_physics / in.frames,
                               in.subsystem_render / in.frames);
    if (c.perf_log) {
        // Shares the recorder's one text buffer, so the previous report is overwritten and must
        // already have been written out or copied to a slot.
        ReportText text(r->text);
        build_interval_text(r, text, context, elapsed, gpu, pass, pass_mask, work, shadow_gpu,
                            shadow_work, ll);
        const bool noisy = interval_is_noisy(in);
        std::FILE* out = sink_of(r);
        // Three outcomes follow. Without deferral the report goes straight to the sink. A deferred
        // report is stored if it is quiet, complete and a slot is free. In the remaining cases the
        // stored reports are flushed and this one is written directly.
        if (!c.deferred) {
            std::fputs(r->text, out);
            if (noisy) write_frame_window(r, "[frame-window]");
        } else if (!noisy && !text.truncated() && c.report_buffer != nullptr &&
                   c.report_slots_used < kPerfReportSlots) {
            // The extra byte copies the terminator that flush_buffered relies on. An untruncated
            // text has at most 16,383 characters, so with the terminator it fits its 16,384-byte
            // slot exactly.
            std::memcpy(
                c.report_buffer + static_cast<std::size_t>(c.report_slots_used) * kPerfReportBytes,
                r->text, text.size() + 1);
            ++c.report_slots_used;
            // Counts the reports stored over the run and is not lowered by a flush, unlike
            // report_slots_used, which starts again at 0.
            ++c.reports_buffered;
        } else {
            // Only a missing buffer, a full buffer or a cut text counts as an overflow. A report
            // that is written directly because its interval was noisy is the intended path and
            // leaves the counter alone.
            if (c.report_buffer == nullptr || c.report_slots_used >= kPerfReportSlots ||
                text.truncated())
                ++c.report_overflows;
            // Stored reports are older than this one, so they go out first and the log stays in
            // time order. The flush also empties the slots, which lets later quiet intervals be
            // buffered again.
            flush_buffered(r);
            std::fputs(r->text, out);
            if (noisy) write_frame_window(r, "[frame-window]");
        }
        std::fflush(out);
    }
    // Runs with the log switched off as well; otherwise the panel would average over an ever
    // longer interval and the sample lists would stay full.
    reset_interval(r, now);
}

// Ends the recorder's reporting and releases its two allocations. With the log off it prints only
// the anomaly summary. With it on, it writes the stored reports, the frame window of a noisy open
// interval, the stored anomalies and the totals. The open interval gets no [perf] line of its own.
void runtimePerfReportFinal(RuntimePerfRecorder* recorder) {
    if (recorder == nullptr) return;
    RuntimePerfRecorder* r = recorder;
    RuntimePerfCumulative& c = r->cumulative;
    std::FILE* out = sink_of(r);
    // Index to class, as the labels below pair them: 0 engine CPU, 1 engine GPU, 2 capture I/O, 3
    // present driver, 4 pacer oversleep, 5 host deschedule, 6 unclassified. Both branches depend
    // on this order.
    const auto cls = [&c](std::uint32_t i) { return u(c.anomalies_by_class[i]); };
    if (!c.perf_log) {
        std::fprintf(out,
                     "[perf-anomaly-final] schema=runtime-perf-anomaly-summary-v1 "
                     "frameTimingSamples=%llu invalidFrameTimingSamples=%llu frameAnomalies=%llu "
                     "frameAnomalyStored=%llu frameAnomalyOverflow=%llu frameAnomalyCapacity=%d "
                     "engineCpu=%llu engineGpu=%llu captureIo=%llu presentDriver=%llu "
                     "pacerOversleep=%llu hostDeschedule=%llu unclassified=%llu\n",
                     u(c.frame_timing_samples), u(c.invalid_frame_timing_samples), u(c.anomalies),
                     u(c.anomalies_stored), u(c.anomaly_overflow),
                     static_cast<int>(kPerfAnomalyCapacity), cls(0), cls(1), cls(2), cls(3), cls(4),
                     cls(5), cls(6));
    } else {
        // Comes before the other output so that deferred interval reports precede the final lines
        // in the log.
        flush_buffered(r);
        if (interval_is_noisy(r->interval)) write_frame_window(r, "[frame-window-final]");
        // The null check covers a failed allocation and a repeated call after the store was freed,
        // when anomalies_stored still holds its old count. The second bound in the loop keeps the
        // index inside the store whatever that count says.
        if (c.anomalies_store != nullptr)
            for (std::uint64_t i = 0; i < c.anomalies_stored && i < kPerfAnomalyCapacity; ++i) {
                reportFrameAnomaly(r, &c.anomalies_store[i]);
                reportRenderAnomaly(r, &c.anomalies_store[i]);
            }
        // These figures come from the interval still open, so they show what was recorded since
        // the last reset, whereas the counters taken from c below cover the run.
        const RuntimePerfRenderFigures& f = r->interval.figures;
        const ParticleSubmissionStats& ps = f.particles;
        std::fprintf(out,
                     "[particle-submission-final] schema=particle-submission-final-v2 lane=%s "
                     "valid=%d emitterCandidates=%zu capacity=%zu active=%zu live=%zu dead=%zu "
                     "submitted=%zu compactionEmitters=%zu compactionRejects=%zu directDraws=%zu "
                     "indirectDraws=%zu dispatches=%zu commandBuffers=%zu barrierCommands=%zu "
                     "barrierBufferEntries=%zu canonicalBytes=%zu liveBytes=%zu "
                     "indirectBytes=%zu\n",
                     particleSubmissionLaneName(static_cast<std::uint32_t>(ps.lane)),
                     particleSubmissionStatsAreValid(&ps) ? 1 : 0, z(ps.emitterCandidates),
                     z(ps.capacity), z(ps.active), z(ps.active), z(ps.dead), z(ps.submitted),
                     z(ps.compactionEmitters), z(ps.compactionRejects), z(ps.directDraws),
                     z(ps.indirectDraws), z(ps.dispatches), z(ps.commandBuffers),
                     z(ps.barrierCommands), z(ps.barrierBufferEntries), z(ps.canonicalBytes),
                     z(ps.liveBytes), z(ps.indirectBytes));
        // Share of budget misses over the valid frame samples of the run; without samples it
        // prints 0 and avoids the division.
        const double pct = c.frame_samples > 0
                               ? static_cast<double>(c.budget_misses) * 100.0 / c.frame_samples
                               : 0.0;
        std::fprintf(
            out,
            "[perf-final] frameSamples=%llu frameBudgetMisses=%llu frameBudgetMissPct=%.6f "
            "invalidFrameSamples=%llu invalidGpuSamples=%llu invalidFixedPhysicsTimingSamples=%llu "
            "frameWindowOverflows=%llu perfIntervalReportsDeferred=%d "
            "perfIntervalReportsBuffered=%llu perfIntervalReportOverflows=%llu weaponFxPeak=%zu "
            "weaponFxCapacity=%zu weaponFxCapacityRejects=%llu explosionFxPeak=%zu "
            "explosionFxCapacity=%zu explosionFxSubmitted=%llu explosionFxExpired=%llu "
            "explosionFxCapacityRejects=%llu framePacingTargetHz=%.3f framePacingCalls=%llu "
            "framePacingDeadlineMisses=%llu framePacingWorkDeadlineMisses=%llu "
            "framePacingWakeDeadlineMisses=%llu framePacingDroppedDeadlines=%llu "
            "framePacingWorkDroppedDeadlines=%llu framePacingWakeDroppedDeadlines=%llu "
            "frameTimingSamples=%llu invalidFrameTimingSamples=%llu wsiAcquireNonSuccesses=%llu "
            "wsiPresentNonSuccesses=%llu frameAnomalies=%llu frameAnomalyStored=%llu "
            "frameAnomalyOverflow=%llu frameAnomalyCapacity=%d frameAnomalyEngineCpu=%llu "
            "frameAnomalyEngineGpu=%llu frameAnomalyCaptureIo=%llu "
            "frameAnomalyPresentDriver=%llu frameAnomalyPacerOversleep=%llu "
            "frameAnomalyHostDeschedule=%llu frameAnomalyUnclassified=%llu perfWarmupFrames=%d "
            "perfFramesSinceStart=%llu perfWarmupComplete=%d\n",
            u(c.frame_samples), u(c.budget_misses), pct, u(c.invalid_frame_samples),
            u(c.invalid_gpu_samples), u(c.invalid_fixed_physics_samples), u(c.window_overflows),
            c.deferred ? 1 : 0, u(c.reports_buffered), u(c.report_overflows), z(f.weapon.peak),
            z(f.weapon.capacity), u(f.weapon.capacity_rejects), z(f.explosion.peak),
            z(f.explosion.capacity), u(f.explosion.submitted), u(f.explosion.expired),
            u(f.explosion.rejected), c.target_hz, u(c.pacing_calls), u(c.pacing_deadline_misses),
            u(c.pacing_work_misses), u(c.pacing_wake_misses), u(c.pacing_dropped),
            u(c.pacing_work_dropped), u(c.pacing_wake_dropped), u(c.frame_timing_samples),
            u(c.invalid_frame_timing_samples), u(c.acquire_non_successes),
            u(c.present_non_successes), u(c.anomalies), u(c.anomalies_stored),
            u(c.anomaly_overflow), static_cast<int>(kPerfAnomalyCapacity), cls(0), cls(1), cls(2),
            cls(3), cls(4), cls(5), cls(6), static_cast<int>(kPerfWarmupFrames),
            u(c.frames_since_start), c.frames_since_start > kPerfWarmupFrames ? 1 : 0);
    }
    std::fflush(out);
    // Releases with free, so an allocator passed at initialization must return memory that free
    // accepts. This has to follow the anomaly loop and the buffer flush, which read the two
    // blocks.
    std::free(c.anomalies_store);
    c.anomalies_store = nullptr;
    std::free(c.report_buffer);
    // The cleared pointers make a second call free nothing twice. A deferred interval report after
    // this point finds no buffer, counts as an overflow and is written directly.
    c.report_buffer = nullptr;
    c.report_slots_used = 0;
}

// Works only from the counters and the lister it is given and needs no recorder, so a test can
// feed fixed values. The lister is consulted only if the counters show live Vulkan allocations,
// and a null lister leaves out the leak lines.
void print_runtime_resource_telemetry(std::FILE* sink, const RuntimePerfExternalCounters& e,
                                      RuntimeLiveAllocationLister list_live) {
    std::FILE* out = sink != nullptr ? sink : stdout;
    std::fprintf(out,
                 "[resources-final] descriptorSets=%zu renderResources=%zu renderResourceRefs=%zu "
                 "pfxCaches=%zu pfxPipelines=%zu pfxMaterials=%zu batchUploadCapacityBytes=%zu "
                 "renderBridgeStorages=%zu renderBridgeCaptureFailures=%llu sounds=%zu "
                 "soundSources=%zu silentSounds=%zu soundResources=%zu physicsWorlds=%zu "
                 "physicsBodies=%zu networkSessions=%d networkHeldDatagrams=%zu\n",
                 z(e.descriptor_sets), z(e.render_resources), z(e.render_resource_refs),
                 z(e.pfx_caches), z(e.pfx_pipelines), z(e.pfx_materials),
                 z(e.batch_upload.batchUploadLiveCapacityBytes), z(e.bridge_storages),
                 u(e.bridge_capture_failures), z(e.sound.sounds), z(e.sound.sound_sources),
                 z(e.sound.silent_sounds), z(e.sound.sound_resources), z(e.physics_worlds),
                 z(e.physics_bodies), e.network_sessions, z(e.network_held_datagrams));
    std::fprintf(out, "[explosion-fx-final] renderers=%zu peakRenderers=%zu\n",
                 z(e.explosion_renderers), z(e.explosion_renderers_peak));
    const VulkanMemoryTelemetry& m = e.memory;
    std::fprintf(out,
                 "[vulkan-memory-final] liveAllocations=%zu liveBytes=%llu peakAllocations=%zu "
                 "peakBytes=%llu totalAllocations=%llu totalReleases=%llu allocationFailures=%llu "
                 "trackingRejects=%llu unmatchedReleases=%llu\n",
                 z(m.liveAllocations), u(m.liveBytes), z(m.peakAllocations), u(m.peakBytes),
                 u(m.totalAllocations), u(m.totalReleases), u(m.allocationFailures),
                 u(m.trackingRejects), u(m.unmatchedReleases));
    if (m.liveAllocations > 0 && list_live != nullptr) {
        MemoryLedgerEntry entries[kLeakLinesShown]{};
        // The return value is taken as the total number of live allocations and may exceed the
        // capacity passed in, so it must not be used directly as the number of filled entries.
        const std::uint64_t live = list_live(entries, kLeakLinesShown);
        // Limits the loop to the entries that fit in the array; the rest appear only as the
        // omitted count.
        const std::uint64_t shown = std::min<std::uint64_t>(live, kLeakLinesShown);
        for (std::uint64_t i = 0; i < shown; ++i)
            std::fprintf(out,
                         "[vulkan-memory-leak] owner=%s lifetime=%s bytes=%llu memoryType=%u\n",
                         entries[i].owner, vulkanMemoryLifetimeName(entries[i].lifetime),
                         u(entries[i].bytes), entries[i].memory_type);
        if (live > kLeakLinesShown)
            std::fprintf(out, "[vulkan-memory-leak] omitted=%zu\n", z(live - kLeakLinesShown));
    }
    std::fflush(out);
}

// Reads the owners' accessors directly and so ignores a counter reader set on a recorder. The leak
// lines come from the memory ledger through copyLiveVulkanMemoryAllocations. It should be called
// after the subsystems have shut down if the live figures are to be read as leaks.
void printFinalRuntimeResourceTelemetry() {
    RuntimePerfExternalCounters counters{};
    runtime_perf_read_external_counters(&counters);
    print_runtime_resource_telemetry(stdout, counters, &copyLiveVulkanMemoryAllocations);
}

}  // namespace drav_native
