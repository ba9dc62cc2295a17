/*
 * Gathers frame, GPU, pacing, shadow and lighting measurements in a caller-owned recorder and
 * writes out frames classed as anomalies. runtimePerfBeginFrame advances the frame count that
 * decides warm-up; the record functions then fill the interval, which holds sample lists and
 * latest figures, and the cumulative run totals. Invalid times are counted but kept out of the
 * sample lists, as are warm-up frames. runtimePerfRecordFrameTiming copies what the other record
 * calls left in the interval, so it belongs after them in a frame. Null recorders are ignored
 * throughout the record calls.
 */
#include "perf_recorder.h"

#include "../audio/audio_context.h"
#include "../audio/sound_registry.h"
#include "gpu/swapchain.h"
#include "renderer/render_bridge.h"
#include "renderer/renderresources.h"
#include "renderer/shadow_pass.h"
#include "scene/local_lighting.h"

#include "drav_native/network/udp_transport.h"
#include "drav_physics_layer/physics_layer.h"

#include <GLFW/glfw3.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace drav_native {

namespace {

// The comparison is strict and runtimePerfBeginFrame counts first, so exactly kPerfWarmupFrames
// frames are left out and the next one is measured.
bool warm(const RuntimePerfRecorder* r) {
    return r->cumulative.frames_since_start > kPerfWarmupFrames;
}

// A full list drops the new value without counting it, so it holds the earliest samples, not the
// latest.
void append_sample(PerfSampleList& list, double value) {
    if (list.count < kPerfSampleCapacity) list.values[list.count++] = value;
}

// Initialisation clears the sink, so output goes to stdout until runtime_perf_set_output names
// another stream.
std::FILE* sink_of(const RuntimePerfRecorder* r) {
    return r->sink != nullptr ? r->sink : stdout;
}

// The record is cleared first, so a custom reader that fills only some fields leaves zeros in the
// others.
void read_counters(const RuntimePerfRecorder* r, RuntimePerfExternalCounters* out) {
    *out = RuntimePerfExternalCounters{};
    if (r->read_counters != nullptr)
        r->read_counters(out);
    else
        runtime_perf_read_external_counters(out);
}

// With the perf log off only the first anomaly of a class is kept, and later ones that are
// clearly worse (50 ms and a quarter above the worst kept) than what is already stored.
bool worth_storing(const RuntimePerfRecorder* r, const RuntimeFrameTiming* t, std::uint32_t cls) {
    const RuntimePerfCumulative& c = r->cumulative;
    if (c.perf_log) return true;
    // The caller has already counted this anomaly, so 1 means it is the first of its class.
    if (c.anomalies_by_class[cls] == 1) return true;
    // The bar is shared by all classes. With a stored worst of 60 ms a new frame needs 75 ms; with
    // 30 ms it still needs 50, because the floor exceeds 37.5.
    if (t->work_ms >= 50.0 && t->work_ms >= 1.25 * c.stored_work_max) return true;
    return t->gpu_valid && t->gpu_ms >= 50.0 && t->gpu_ms >= 1.25 * c.stored_gpu_max;
}

// Takes its figures from the interval as they stand now, so a figure not recorded this frame still
// shows its previous value.
void fill_anomaly(RuntimePerfRecorder* r, RuntimePerfAnomaly* a, const RuntimeFrameTiming* t,
                  std::uint32_t cls, renderer_context* context) {
    *a = RuntimePerfAnomaly{};
    const RuntimePerfInterval& in = r->interval;
    const RuntimePerfRenderFigures& f = in.figures;
    a->timing = *t;
    // This may be an older frame's timing; gpu_read, copied below, tells whether it was read in
    // this frame.
    a->gpu = in.gpu_timing;
    a->anomaly_class = cls;
    a->gpu_read = in.gpu_read;
    a->renderable_entities = f.renderable_entities;
    a->scene_draws = f.scene_draws;
    a->shadow_draws = f.shadow_draws;
    a->emitters = f.emitters;
    a->emitter_candidates = f.emitter_candidates;
    a->emitter_visible = f.emitter_visible;
    a->emitter_draws = f.emitter_draws;
    a->emitter_instances = f.emitter_instances;
    a->ui_draws = f.ui_draws;
    a->weapon_fx = f.weapon.live;
    a->explosion_fx = f.explosion.live;
    RuntimePerfExternalCounters counters{};
    // Read at the moment of the anomaly, so the live counts belong to this frame while the peaks
    // reach further back.
    read_counters(r, &counters);
    a->descriptor_sets = counters.descriptor_sets;
    a->descriptor_sets_peak = counters.descriptor_sets_peak;
    a->sound_sources = counters.sound.sound_sources;
    a->sound_sources_peak = counters.sound.sound_sources_peak;
    a->vulkan_allocations = counters.memory.liveAllocations;
    a->vulkan_allocations_peak = counters.memory.peakAllocations;
    a->vulkan_bytes = counters.memory.liveBytes;
    a->vulkan_bytes_peak = counters.memory.peakBytes;
    HostSubsystems* s = r->subsystems;
    // Without subsystems, a context or a window the record is still usable: the counters are in
    // place and the window and swapchain fields stay zero.
    if (s == nullptr || context == nullptr) return;
    GLFWwindow* window = s->application_window(context);
    if (window == nullptr) return;
    s->application_swapchain_extent(context, &a->swapchain_width, &a->swapchain_height);
    a->present_mode = s->application_present_mode(context);
    a->swapchain_generation = s->application_generation_number(context);
    a->window_visible = s->window_attribute(window, GLFW_VISIBLE);
    a->window_focused = s->window_attribute(window, GLFW_FOCUSED);
    a->window_iconified = s->window_attribute(window, GLFW_ICONIFIED);
    s->framebuffer_size(window, &a->framebuffer_width, &a->framebuffer_height);
}

}  // namespace

// Has the signature qsort expects. Comparing instead of subtracting keeps small differences: 1.7 -
// 1.2 cast to int would be 0, while this gives 1. NaN would compare equal to everything, which is
// why the record functions reject it before storing.
int compareDouble(const void* a, const void* b) {
    const double x = *static_cast<const double*>(a);
    const double y = *static_cast<const double*>(b);
    return (x > y) - (x < y);
}

// The values are matched to the fields by position, so the order of these calls must follow the
// order of the struct's fields.
void runtime_perf_read_sound_counters(RuntimePerfSoundCounters* out) {
    if (out == nullptr) return;
    *out = RuntimePerfSoundCounters{getLiveSoundCount(),         getPeakSoundCount(),
                                    getLiveSoundSourceCount(),   getPeakSoundSourceCount(),
                                    getLiveSilentSoundCount(),   getSilentSoundFallbackCount(),
                                    getSoundResourceEntryCount()};
}

// The default source when the recorder has no reader of its own. It needs no recorder, because the
// getters take no instance.
void runtime_perf_read_external_counters(RuntimePerfExternalCounters* out) {
    if (out == nullptr) return;
    *out = RuntimePerfExternalCounters{};
    out->descriptor_sets = getLiveManagedDescriptorSetCount();
    out->descriptor_sets_peak = getPeakManagedDescriptorSetCount();
    out->descriptor_set_allocations = getManagedDescriptorSetAllocationCount();
    out->descriptor_set_releases = getManagedDescriptorSetReleaseCount();
    out->render_resources = getRenderResourceEntryCount();
    out->render_resource_refs = getRenderResourceReferenceCount();
    runtime_perf_read_sound_counters(&out->sound);
    out->physics_worlds = getLivePhysicsWorldCount();
    out->physics_worlds_peak = getPeakPhysicsWorldCount();
    out->physics_bodies = getLivePhysicsRigidBodyCount();
    out->physics_bodies_peak = getPeakPhysicsRigidBodyCount();
    out->bridge_storages = applicationFrameLiveStorageCount();
    out->bridge_capture_failures = applicationFrameCaptureFailureCount();
    getVulkanMemoryTelemetry(&out->memory);
    // A flag turned into a count: 1 while the network is initialised, otherwise 0, however many
    // peers there are.
    out->network_sessions = networkIsInitialized() != 0 ? 1 : 0;
    out->network_held_datagrams = getNetworkHeldDatagramCount();
    batchUploadGetTelemetry(&out->batch_upload);
    out->pfx_caches = getLivePfxGraphicsCacheCount();
    out->pfx_pipelines = getLivePfxGraphicsPipelineCount();
    out->pfx_materials = getLivePfxGraphicsMaterialCount();
    out->explosion_renderers = getLiveExplosionFxRendererCount();
    out->explosion_renderers_peak = getPeakExplosionFxRendererCount();
}

// The allocator is called like calloc, with a count and an element size. A failed allocation
// doesn't stop the recorder; it only loses what would have been stored there.
void runtime_perf_initialize_with_allocator(RuntimePerfRecorder* recorder, double start_time,
                                            bool perf_log, bool defer_interval_reports,
                                            RuntimePerfAllocator allocate) {
    if (recorder == nullptr) return;
    // This also clears the sink, the counter reader and the subsystems pointer, so they must be
    // set after initialisation. Buffers from an earlier initialisation are no longer reachable
    // through the recorder.
    std::memset(static_cast<void*>(recorder), 0, sizeof *recorder);
    RuntimePerfCumulative& c = recorder->cumulative;
    recorder->interval.start = start_time;
    c.perf_log = perf_log;
    // Deferring needs the perf log; with the log off the request is ignored and no report buffer
    // is allocated.
    c.deferred = perf_log && defer_interval_reports;
    c.anomalies_store = static_cast<RuntimePerfAnomaly*>(
        allocate(kPerfAnomalyCapacity, sizeof(RuntimePerfAnomaly)));
    // The overflow starts at 1 to show the missing store, and each anomaly that would have been
    // stored adds to it.
    if (c.anomalies_store == nullptr) c.anomaly_overflow = 1;
    if (c.deferred) {
        c.report_buffer = static_cast<char*>(allocate(kPerfReportSlots, kPerfReportBytes));
        // The deferred flag stays set even though the buffer is null, so code that writes reports
        // must check the pointer.
        if (c.report_buffer == nullptr) c.report_overflows = 1;
    }
}

void runtimePerfInitialize(RuntimePerfRecorder* recorder, double start_time, bool perf_log,
                           bool defer_interval_reports) {
    runtime_perf_initialize_with_allocator(recorder, start_time, perf_log, defer_interval_reports,
                                           &std::calloc);
}

// The stream is borrowed: nothing here closes it, so it must outlive the recorder's output. Null
// returns to stdout.
void runtime_perf_set_output(RuntimePerfRecorder* recorder, std::FILE* sink) {
    if (recorder != nullptr) recorder->sink = sink;
}

// Must run before the frame's record calls, since the warm-up test reads this count. Clearing
// gpu_read keeps the previous frame's pass times from being reported as this frame's.
void runtimePerfBeginFrame(RuntimePerfRecorder* recorder) {
    if (recorder == nullptr) return;
    ++recorder->interval.frames;
    ++recorder->cumulative.frames_since_start;
    recorder->interval.gpu_read = false;
}

// Replaces the previous figures instead of adding to them. The byte figure counts 64 bytes a
// transform, so 10 transforms give 640.
void runtimePerfRecordAttachmentTransforms(RuntimePerfRecorder* recorder, std::uint64_t owners,
                                           std::uint64_t transforms) {
    if (recorder == nullptr) return;
    RuntimePerfRenderFigures& f = recorder->interval.figures;
    f.attachment_owners = owners;
    f.attachment_transforms = transforms;
    f.attachment_palette_bytes = transforms * 64;
}

// The whole record is replaced, so the last call before an anomaly is the one it reports; null
// telemetry leaves the old values.
void runtimePerfRecordWeaponFx(RuntimePerfRecorder* recorder,
                               const RuntimePerfWeaponFx* telemetry) {
    if (recorder == nullptr || telemetry == nullptr) return;
    recorder->interval.figures.weapon = *telemetry;
}

void runtimePerfRecordExplosionFx(RuntimePerfRecorder* recorder,
                                  const ExplosionFxTelemetry* telemetry) {
    if (recorder == nullptr || telemetry == nullptr) return;
    recorder->interval.figures.explosion = *telemetry;
}

// The ll_ fields are a snapshot, updated even in warm-up or when the CPU time is invalid; the
// samples and upload sums below are stricter. Null statistics count as all zeros.
void runtimePerfRecordLocalLighting(RuntimePerfRecorder* recorder, double cpu_seconds,
                                    const LocalLightingTelemetry* statistics, bool valid,
                                    bool submitted, std::uint32_t uniform_bytes_per_frame) {
    if (recorder == nullptr) return;
    RuntimePerfInterval& in = recorder->interval;
    const LocalLightingTelemetry s = statistics != nullptr ? *statistics : LocalLightingTelemetry{};
    in.ll_source = s.source;
    in.ll_source_budget = s.source_budget;
    in.ll_per_cluster = s.per_cluster;
    // Results of lighting that was not submitted are shown as 0, while the source count and the
    // limits above keep their values.
    in.ll_selected = submitted ? s.selected : 0;
    in.ll_populated_clusters = submitted ? s.populated_clusters : 0;
    in.ll_references = submitted ? s.references : 0;
    in.ll_overflow = submitted ? s.overflow : 0;
    in.ll_uniform_bytes = uniform_bytes_per_frame;
    in.ll_valid = valid ? 1 : 0;
    in.ll_submitted = submitted ? 1 : 0;
    // Checked before warm-up, so invalid times are counted from the first frame.
    if (!std::isfinite(cpu_seconds) || cpu_seconds < 0.0) {
        ++recorder->cumulative.invalid_local_lighting_samples;
        return;
    }
    if (!warm(recorder)) return;
    // Seconds become milliseconds: 0.0015 is stored as 1.5.
    append_sample(in.local_lighting, cpu_seconds * 1000.0);
    // The upload totals keep growing after the sample list is full, so they can cover more frames
    // than the list.
    ++in.local_lighting_upload_frames;
    in.local_lighting_upload_bytes += uniform_bytes_per_frame;
}

// Not held back by warm-up: the interval's shadow counters include the first frames too, unlike
// the time samples.
void runtimePerfRecordShadowFrame(RuntimePerfRecorder* recorder, const ShadowPassResult* shadow) {
    if (recorder == nullptr || shadow == nullptr) return;
    RuntimePerfInterval& in = recorder->interval;
    RuntimePerfRenderFigures& f = in.figures;
    f.shadow_draws = shadow->draws[3];
    f.shadow_instances = shadow->draws[4];
    f.shadow_triangles = shadow->draws[5];
    f.shadow_candidates = shadow->visibility.rangesConsidered;
    f.shadow_visible = shadow->visibility.rangesAccepted;
    f.shadow_volume_culled = shadow->visibility.rangesCulled;
    f.shadow_conservative = shadow->visibility.conservative;
    if (shadow->recorded != 0) {
        ++in.shadow_command_buffers;
        // The peak covers only frames that recorded shadow commands, so draw counts from other
        // frames can't raise it.
        if (shadow->draws[3] > in.shadow_refresh_draws_peak)
            in.shadow_refresh_draws_peak = shadow->draws[3];
    }
    if (shadow->submit == 0) ++in.shadow_submissions_skipped;
    if (shadow->clearOnly != 0) ++in.shadow_clear_only;
    if (shadow->mapReused != 0) ++in.shadow_map_reuses;
}

// shadow_refreshed also files the frame's total in a separate list, so frames with a refreshed
// shadow map can be examined alone.
void runtimePerfRecordGpuTiming(RuntimePerfRecorder* recorder, const GpuFrameTiming* timing,
                                bool shadow_refreshed) {
    if (recorder == nullptr || timing == nullptr) return;
    RuntimePerfInterval& in = recorder->interval;
    // Stored before the checks, so an anomaly record carries the timing as read, even if its total
    // is rejected below.
    in.gpu_timing = *timing;
    in.gpu_read = true;
    const double total = timing->frame_milliseconds;
    if (!std::isfinite(total) || total < 0.0) {
        ++recorder->cumulative.invalid_gpu_samples;
        return;
    }
    if (!warm(recorder)) return;
    // The sum grows only when the value is stored, so sum divided by count is the mean of exactly
    // the listed samples.
    if (in.gpu.count < kPerfSampleCapacity) {
        in.gpu.values[in.gpu.count++] = total;
        in.gpu_sum += total;
        if (shadow_refreshed) append_sample(in.shadow_refresh_gpu, total);
    }
    // One bit a pass: a mask of 5 means passes 0 and 2 were timed and the others are passed over.
    for (std::uint32_t pass = 0; pass < kGpuTimedPassCount; ++pass) {
        if ((timing->pass_mask & (1U << pass)) == 0) continue;
        const double ms = timing->pass_milliseconds[pass];
        // A pass may exceed the frame total by up to 0.5 ms. With a total of 8.0, a pass of 8.4 is
        // kept and one of 8.6 is counted invalid; the frame's total stays recorded either way.
        if (!std::isfinite(ms) || ms < 0.0 || ms > total + 0.5)
            ++in.invalid_pass_samples;
        else
            append_sample(in.gpu_pass[pass], ms);
    }
}

// Fills the interval's window, which keeps frame number, work time and shadow flag together,
// beside the plain list of work times.
void runtimePerfRecordFrameSample(RuntimePerfRecorder* recorder, const RuntimeFrameTiming* timing,
                                  bool shadow_refreshed) {
    if (recorder == nullptr || timing == nullptr) return;
    RuntimePerfCumulative& c = recorder->cumulative;
    RuntimePerfInterval& in = recorder->interval;
    const double work = timing->work_ms;
    if (!runtimeFrameTimingIsValid(timing) || !std::isfinite(work) || work < 0.0) {
        ++c.invalid_frame_samples;
        return;
    }
    if (!warm(recorder)) return;
    // Work exactly equal to the budget is not a miss.
    const bool miss = work > kPerfFrameBudgetMs;
    ++c.frame_samples;
    if (miss) ++c.budget_misses;
    // The run totals above have already counted this frame, so once the window is full the
    // cumulative misses can exceed the sum of the interval's. The interval's misses describe only
    // frames in its window.
    if (in.window_count >= kPerfSampleCapacity) {
        ++in.window_overflow;
        ++c.window_overflows;
        return;
    }
    append_sample(in.work, work);
    in.work_sum += work;
    in.window[in.window_count++] = {timing->frame_number, work,
                                    static_cast<std::uint8_t>(shadow_refreshed ? 1 : 0)};
    if (miss) ++in.budget_misses;
    if (shadow_refreshed) append_sample(in.shadow_refresh_work, work);
}

// Adds the frame's share of each subsystem to the interval, warm-up frames included. Invalid
// physics samples are counted even when the breakdown as a whole is unusable.
void runtimePerfAccumulateFrameSubsystems(RuntimePerfRecorder* recorder, RuntimeFrameTiming* timing,
                                          const FixedPhysicsSample& fixed_physics) {
    if (recorder == nullptr || timing == nullptr) return;
    const FrameSubsystemBreakdown b = runtimeFrameTimingDeriveSubsystems(timing, fixed_physics);
    recorder->cumulative.invalid_fixed_physics_samples += b.invalid_fixed_physics;
    if (!b.valid) return;
    RuntimePerfInterval& in = recorder->interval;
    in.subsystem_update += b.update;
    in.subsystem_bridge += b.bridge;
    in.subsystem_physics += b.physics;
    in.subsystem_ubo += b.ubo;
    in.subsystem_command += b.command;
    in.subsystem_acquire += b.acquire;
    in.subsystem_submit += b.submit;
    in.subsystem_present += b.present;
    in.subsystem_fence += b.fence;
    in.subsystem_render += b.render;
}

// The interval takes every valid pacing result, but the run totals wait for warm-up, so early
// intervals can show misses that the totals lack.
void runtimePerfRecordFramePacing(RuntimePerfRecorder* recorder, const FramePacingResult* p) {
    if (recorder == nullptr || p == nullptr) return;
    RuntimePerfCumulative& c = recorder->cumulative;
    RuntimePerfInterval& in = recorder->interval;
    // Updated before the validity check, so the target rate is known even when the pacing result
    // is not usable.
    c.target_hz = p->target_hz;
    if (!p->valid) return;
    ++in.pacing_calls;
    in.pacing_wait_sum += p->wait_actual;
    // The largest values are kept beside the wait sum, because one late frame would vanish in an
    // average.
    in.pacing_max_lateness = std::max(in.pacing_max_lateness, p->maximum_lateness);
    in.pacing_max_work_lateness = std::max(in.pacing_max_work_lateness, p->work_lateness);
    in.pacing_max_wake_lateness = std::max(in.pacing_max_wake_lateness, p->wake_lateness);
    in.pacing_max_overshoot = std::max(in.pacing_max_overshoot, p->wait_overshoot);
    if (p->waited) ++in.pacing_waits;
    if (p->deadline_missed) ++in.pacing_deadline_misses;
    if (p->work_missed_deadline) ++in.pacing_work_misses;
    if (p->wake_missed_deadline) ++in.pacing_wake_misses;
    in.pacing_dropped += p->dropped;
    in.pacing_work_dropped += p->work_dropped;
    in.pacing_wake_dropped += p->wake_dropped;
    if (!warm(recorder)) return;
    ++c.pacing_calls;
    if (p->deadline_missed) ++c.pacing_deadline_misses;
    if (p->work_missed_deadline) ++c.pacing_work_misses;
    if (p->wake_missed_deadline) ++c.pacing_wake_misses;
    c.pacing_dropped += p->dropped;
    c.pacing_work_dropped += p->work_dropped;
    c.pacing_wake_dropped += p->wake_dropped;
}

// Any non-zero code counts, not just errors: with Vulkan results that includes VK_SUBOPTIMAL_KHR,
// where an image was still acquired.
void runtimePerfRecordAcquireResult(RuntimePerfRecorder* recorder, std::int32_t result) {
    if (recorder != nullptr && warm(recorder) && result != 0)
        ++recorder->cumulative.acquire_non_successes;
}

// Follows the acquire rule with a counter of its own, so the two kinds of trouble can be told
// apart.
void runtimePerfRecordPresentResult(RuntimePerfRecorder* recorder, std::int32_t result) {
    if (recorder != nullptr && warm(recorder) && result != 0)
        ++recorder->cumulative.present_non_successes;
}

// Judges the completed frame: counts it, classifies an anomaly, decides whether to keep it, and
// copies the surrounding state into the store.
void runtimePerfRecordFrameTiming(RuntimePerfRecorder* recorder, const RuntimeFrameTiming* timing,
                                  renderer_context* context) {
    if (recorder == nullptr || timing == nullptr || !warm(recorder)) return;
    RuntimePerfCumulative& c = recorder->cumulative;
    ++c.frame_timing_samples;
    // An invalid timing is counted and, with the perf log on, written out, but it does not end the
    // function: the anomaly test below still sees it.
    if (!runtimeFrameTimingIsValid(timing)) {
        ++c.invalid_frame_timing_samples;
        if (c.perf_log)
            std::fprintf(sink_of(recorder),
                         "[frame-timing-invalid] schema=runtime-frame-timing-invalid-v1 frame=%llu "
                         "workFinished=%d wallClock=%s threadCpuClock=%s processCpuClock=%s "
                         "fixedPhysicsValid=%d\n",
                         static_cast<unsigned long long>(timing->frame_number),
                         timing->work_finished ? 1 : 0, runtimeClockStatusName(timing->wall_status),
                         runtimeClockStatusName(timing->thread_status),
                         runtimeClockStatusName(timing->process_status),
                         timing->fixed_physics_valid ? 1 : 0);
    }
    if (!runtimeFrameTimingIsAnomaly(timing)) return;
    const std::uint32_t cls = runtimeFrameTimingClassify(timing);
    ++c.anomalies;
    // A class number of 7 or more adds to the total only, since it has no counter of its own.
    if (cls < 7) ++c.anomalies_by_class[cls];
    if (!worth_storing(recorder, timing, cls)) return;
    // A missing store is treated like a full one: the anomaly stays in the counts and the overflow
    // grows, but no details are kept.
    if (c.anomalies_store == nullptr || c.anomalies_stored >= kPerfAnomalyCapacity) {
        ++c.anomaly_overflow;
        return;
    }
    // Only anomalies that get a slot raise these maxima, because worth_storing compares against
    // the worst one kept. Raising them for a dropped anomaly would hide later ones with nothing
    // stored to show for it.
    if (timing->work_ms > c.stored_work_max) c.stored_work_max = timing->work_ms;
    if (timing->gpu_valid && timing->gpu_ms > c.stored_gpu_max) c.stored_gpu_max = timing->gpu_ms;
    RuntimePerfAnomaly* a = &c.anomalies_store[c.anomalies_stored++];
    fill_anomaly(recorder, a, timing, cls, context);
    // With the perf log off the two lines are written at once and flushed; with it on the anomaly
    // only goes into the store here.
    if (!c.perf_log) {
        reportFrameAnomaly(recorder, a);
        reportRenderAnomaly(recorder, a);
        std::fflush(sink_of(recorder));
    }
}

// Writes one line in several prints, so nothing else may write to the sink in between. The values
// are matched to the format by position, and the names in phaseOrder must stay in the index order
// of wall_ms and thread_ms. Pacing values are held in seconds and multiplied by 1000; a GPU time
// that is not valid is written as -1.
void reportFrameAnomaly(RuntimePerfRecorder* recorder, const RuntimePerfAnomaly* a) {
    if (recorder == nullptr || a == nullptr) return;
    std::FILE* out = sink_of(recorder);
    const RuntimeFrameTiming& t = a->timing;
    const FramePacingResult& p = t.pacing;
    std::fprintf(
        out,
        "[frame-anomaly] schema=runtime-frame-anomaly-v1 frame=%llu class=%s workMs=%.6f "
        "frameBudgetMiss=%d mainCpuMs=%.6f processCpuMs=%.6f otherThreadCpuMs=%.6f clocksValid=%d "
        "gpuValid=%d gpuMs=%.6f captureAttempted=%d acquireResult=%d presentResult=%d "
        "windowVisible=%d windowFocused=%d windowIconified=%d presentMode=%u "
        "swapchainGeneration=%u waitRequestedMs=%.6f waitActualMs=%.6f waitOvershootMs=%.6f "
        "workLatenessMs=%.6f wakeLatenessMs=%.6f workMissedDeadline=%d wakeMissedDeadline=%d "
        "workDroppedDeadlines=%u wakeDroppedDeadlines=%u phaseCount=%d "
        "phaseOrder=report,platform,update,bridge,physics,ubo,acquire,command,capture-record,"
        "submit,present,fence,gpu-read,capture-publish,finalize phaseWallMs=",
        static_cast<unsigned long long>(t.frame_number),
        runtimeFrameAnomalyClassName(a->anomaly_class), t.work_ms,
        t.work_ms > kPerfFrameBudgetMs ? 1 : 0, t.main_cpu_ms, t.process_cpu_ms,
        t.other_thread_cpu_ms, t.wall_valid && t.thread_valid && t.process_valid ? 1 : 0,
        t.gpu_valid ? 1 : 0, t.gpu_valid ? t.gpu_ms : -1.0, t.capture_attempted ? 1 : 0,
        t.acquire_result, t.present_result, a->window_visible, a->window_focused,
        a->window_iconified, a->present_mode, a->swapchain_generation, p.wait_requested * 1000.0,
        p.wait_actual * 1000.0, p.wait_overshoot * 1000.0, p.work_lateness * 1000.0,
        p.wake_lateness * 1000.0, p.work_missed_deadline ? 1 : 0, p.wake_missed_deadline ? 1 : 0,
        p.work_dropped, p.wake_dropped, static_cast<int>(kFramePhaseCount));
    // The first value has no comma before it, so three phases come out as a,b,c with no trailing
    // separator.
    for (std::uint32_t i = 0; i < kFramePhaseCount; ++i)
        std::fprintf(out, i == 0 ? "%.6f" : ",%.6f", t.wall_ms[i]);
    std::fputs(" phaseCpuMs=", out);
    for (std::uint32_t i = 0; i < kFramePhaseCount; ++i)
        std::fprintf(out, i == 0 ? "%.6f" : ",%.6f", t.thread_ms[i]);
    std::fputc('\n', out);
}

// Companion to the frame anomaly line; both carry the same frame number, by which they can be
// joined.
void reportRenderAnomaly(RuntimePerfRecorder* recorder, const RuntimePerfAnomaly* a) {
    if (recorder == nullptr || a == nullptr) return;
    // Without a GPU read in this frame the mask becomes 0, so pass times left from an earlier
    // frame are not printed.
    const std::uint32_t mask = a->gpu_read ? a->gpu.pass_mask : 0;
    double pass[kGpuTimedPassCount];
    // -1 marks a pass that was not timed, which keeps it apart from a pass measured at 0 ms.
    for (std::uint32_t i = 0; i < kGpuTimedPassCount; ++i)
        pass[i] = (mask & (1U << i)) != 0 ? a->gpu.pass_milliseconds[i] : -1.0;
    // The six pass columns take pass[0] to pass[5] in order, so changing the pass numbering means
    // changing these labels. The casts give the arguments the exact types that %zu and %llu
    // require.
    std::fprintf(
        sink_of(recorder),
        "[render-anomaly] schema=runtime-render-anomaly-v1 frame=%llu framebuffer=%dx%d "
        "swapchain=%ux%u gpuPassMask=%u gpuShadowMs=%.6f gpuPrimaryMs=%.6f "
        "gpuParticleDrawMs=%.6f gpuParticleComputeMs=%.6f gpuPostMs=%.6f gpuSpriteMs=%.6f "
        "renderableEntities=%zu sceneDraws=%zu shadowDraws=%zu emitters=%zu "
        "emitterCandidates=%zu emitterVisible=%zu emitterDraws=%zu emitterInstances=%zu "
        "uiDraws=%zu weaponFx=%zu explosionFx=%zu descriptorSets=%zu descriptorSetsPeak=%zu "
        "soundSources=%zu soundSourcesPeak=%zu vulkanAllocations=%zu vulkanAllocationsPeak=%zu "
        "vulkanBytes=%llu vulkanBytesPeak=%llu\n",
        static_cast<unsigned long long>(a->timing.frame_number), a->framebuffer_width,
        a->framebuffer_height, a->swapchain_width, a->swapchain_height, mask, pass[0], pass[1],
        pass[2], pass[3], pass[4], pass[5], static_cast<std::size_t>(a->renderable_entities),
        static_cast<std::size_t>(a->scene_draws), static_cast<std::size_t>(a->shadow_draws),
        static_cast<std::size_t>(a->emitters), static_cast<std::size_t>(a->emitter_candidates),
        static_cast<std::size_t>(a->emitter_visible), static_cast<std::size_t>(a->emitter_draws),
        static_cast<std::size_t>(a->emitter_instances), static_cast<std::size_t>(a->ui_draws),
        static_cast<std::size_t>(a->weapon_fx), static_cast<std::size_t>(a->explosion_fx),
        static_cast<std::size_t>(a->descriptor_sets),
        static_cast<std::size_t>(a->descriptor_sets_peak),
        static_cast<std::size_t>(a->sound_sources), static_cast<std::size_t>(a->sound_sources_peak),
        static_cast<std::size_t>(a->vulkan_allocations),
        static_cast<std::size_t>(a->vulkan_allocations_peak),
        static_cast<unsigned long long>(a->vulkan_bytes),
        static_cast<unsigned long long>(a->vulkan_bytes_peak));
}

}  // namespace drav_native
