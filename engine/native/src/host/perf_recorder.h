#pragma once
// The performance recorder and its reports. The frame loop records, frame by frame, what it
// measured (work time, GPU time per pass, pacing, local lighting, the renderer's figures) into an
// interval group that the interval report prints about once a second and then clears, and into a
// cumulative group that feeds the final report. Anomalous frames are counted by class and up to
// 256 of them are kept in full. Everything is allocated once at initialization: the recorder
// itself lives in the runtime workspace, the anomaly store and (deferred reports only) the report
// buffer are allocated zeroed by `runtimePerfInitialize`; recording and reporting allocate nothing.
// Report text is built in the recorder's one 16,384-byte buffer and written to its sink (standard
// output unless a test names a file). Main thread only.

#include "gpu/memory_ledger.h"
#include "renderer/basic_draw_data.h"
#include "renderer/effects/explosion_fx.h"
#include "renderer/particle_pass.h"
#include "renderer/pipelines/pfx/pfx_graphics_cache.h"
#include "renderer/pipelines/sprite/sprite_pipeline.h"

#include "drav_native/host/frame_pacer.h"
#include "drav_native/host/frame_timing.h"
#include "drav_native/host/host_subsystems.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace drav_native {

struct renderer_context;
struct DebugTextOverlay;
struct LocalLightingTelemetry;
struct ShadowPassResult;

inline constexpr std::uint32_t kPerfSampleCapacity = 4096;
inline constexpr std::uint64_t kPerfWarmupFrames = 120;
inline constexpr double kPerfFrameBudgetMs = 16.666666666666668;
inline constexpr std::uint32_t kPerfAnomalyCapacity = 256;
inline constexpr std::uint32_t kPerfReportSlots = 256;
inline constexpr std::uint32_t kPerfReportBytes = 16384;
// Uniform bytes the clustered local-lighting block uploads each frame.
inline constexpr std::uint32_t kPerfLocalLightingUniformBytes = 15392;
// Per live explosion effect: its draws and triangles in the draw accounting.
inline constexpr std::uint64_t kPerfExplosionDraws = 3;
inline constexpr std::uint64_t kPerfExplosionTriangles = 848;

// GPU pass indexes of the timing record and their mask bits (1 << index).
enum RuntimePerfGpuPass : std::uint32_t {
    kPerfGpuShadow = 0,
    kPerfGpuPrimary = 1,
    kPerfGpuParticleDraw = 2,
    kPerfGpuParticleCompute = 3,
    kPerfGpuPost = 4,
    kPerfGpuSprite = 5,
};

struct PerfSampleList {
    double values[kPerfSampleCapacity];
    std::uint32_t count;
};

struct PerfWindowEntry {
    std::uint64_t frame;
    double work_ms;
    std::uint8_t shadow_refreshed;
};

// The weapon-effect figures: primitives this frame, peak, capacity, capacity rejects.
struct RuntimePerfWeaponFx {
    std::uint64_t live;
    std::uint64_t peak;
    std::uint64_t capacity;
    std::uint64_t capacity_rejects;
};

// What the renderer did in the last frame (written by the frame loop and the recording calls).
struct RuntimePerfRenderFigures {
    std::uint64_t entities;
    std::uint64_t attachment_owners;
    std::uint64_t attachment_transforms;
    std::uint64_t attachment_palette_bytes;
    std::uint64_t emitters;
    std::int32_t lights;
    // The visible-entity list.
    std::uint64_t visibility_candidates;
    std::uint64_t visibility_visible;
    std::uint64_t visibility_frustum_culled;
    std::uint64_t visibility_always_visible;
    std::uint64_t visibility_capacity;
    std::uint64_t visibility_capacity_rejects;
    BasicSubmissionStats primary;
    std::uint64_t renderable_entities;
    std::uint64_t scene_draws;
    std::uint64_t scene_instances;
    std::uint64_t scene_triangles;
    std::uint64_t shadow_draws;
    std::uint64_t shadow_instances;
    std::uint64_t shadow_triangles;
    std::uint64_t shadow_candidates;
    std::uint64_t shadow_visible;
    std::uint64_t shadow_volume_culled;
    std::uint64_t shadow_conservative;
    std::uint64_t emitter_candidates;
    std::uint64_t emitter_visible;
    std::uint64_t emitter_culled;
    std::uint64_t emitter_draws;
    std::uint64_t emitter_instances;
    std::uint64_t emitter_triangles;
    std::uint64_t ui_draws;
    std::uint64_t ui_instances;
    std::uint64_t ui_triangles;
    ParticleSubmissionStats particles;
    RuntimePerfWeaponFx weapon;
    ExplosionFxTelemetry explosion;
    PfxGraphicsCacheStats pfx;  // the particle graphics cache
};

// What the renderer behind the seam reports of the frame it recorded.
struct HostRendererFigures {
    std::uint64_t visibility_candidates;
    std::uint64_t visibility_visible;
    std::uint64_t visibility_frustum_culled;
    std::uint64_t visibility_always_visible;
    std::uint64_t visibility_capacity;
    std::uint64_t visibility_capacity_rejects;
    BasicSubmissionStats primary;
    std::uint64_t scene_draws;
    std::uint64_t scene_instances;
    std::uint64_t scene_triangles;
    ParticleSubmissionStats particles;
    ParticleDrawResult emitters;
    std::uint64_t ui_draws;
    std::uint64_t ui_instances;
    std::uint64_t ui_triangles;
    ExplosionFxTelemetry explosion;
    PfxGraphicsCacheStats pfx;
    std::uint32_t present_mode;
};

// The sound counters of the audio layer, read for the reports.
struct RuntimePerfSoundCounters {
    std::uint64_t sounds;
    std::uint64_t sounds_peak;
    std::uint64_t sound_sources;
    std::uint64_t sound_sources_peak;
    std::uint64_t silent_sounds;
    std::uint64_t silent_sound_fallbacks;
    std::uint64_t sound_resources;
};

// Counters of other modules, read at report time through their owners' accessors.
struct RuntimePerfExternalCounters {
    std::uint64_t descriptor_sets;
    std::uint64_t descriptor_sets_peak;
    std::uint64_t descriptor_set_allocations;
    std::uint64_t descriptor_set_releases;
    std::uint64_t render_resources;
    std::uint64_t render_resource_refs;
    RuntimePerfSoundCounters sound;
    std::uint64_t physics_worlds;
    std::uint64_t physics_worlds_peak;
    std::uint64_t physics_bodies;
    std::uint64_t physics_bodies_peak;
    std::uint64_t bridge_storages;
    std::uint64_t bridge_capture_failures;
    VulkanMemoryTelemetry memory;
    std::int32_t network_sessions;
    std::uint64_t network_held_datagrams;
    BatchUploadCounters batch_upload;
    std::uint64_t pfx_caches;
    std::uint64_t pfx_pipelines;
    std::uint64_t pfx_materials;
    std::uint64_t explosion_renderers;
    std::uint64_t explosion_renderers_peak;
};

using RuntimePerfCounterReader = void (*)(RuntimePerfExternalCounters* out);
// The owners' accessors.
void runtime_perf_read_external_counters(RuntimePerfExternalCounters* out);
// The audio layer's sound, source and resource counters.
void runtime_perf_read_sound_counters(RuntimePerfSoundCounters* out);

struct RuntimePerfAnomaly {
    RuntimeFrameTiming timing;
    GpuFrameTiming gpu;
    std::uint32_t anomaly_class;
    bool gpu_read;
    std::int32_t window_visible;
    std::int32_t window_focused;
    std::int32_t window_iconified;
    std::int32_t framebuffer_width;
    std::int32_t framebuffer_height;
    std::uint32_t swapchain_width;
    std::uint32_t swapchain_height;
    std::uint32_t present_mode;
    std::uint32_t swapchain_generation;
    std::uint64_t renderable_entities;
    std::uint64_t scene_draws;
    std::uint64_t shadow_draws;
    std::uint64_t emitters;
    std::uint64_t emitter_candidates;
    std::uint64_t emitter_visible;
    std::uint64_t emitter_draws;
    std::uint64_t emitter_instances;
    std::uint64_t ui_draws;
    std::uint64_t weapon_fx;
    std::uint64_t explosion_fx;
    std::uint64_t descriptor_sets;
    std::uint64_t descriptor_sets_peak;
    std::uint64_t sound_sources;
    std::uint64_t sound_sources_peak;
    std::uint64_t vulkan_allocations;
    std::uint64_t vulkan_allocations_peak;
    std::uint64_t vulkan_bytes;
    std::uint64_t vulkan_bytes_peak;
};

// Cleared by every interval report.
struct RuntimePerfInterval {
    double start;
    std::uint32_t frames;
    // update, bridge, physics, ubo, command, acquire, submit, present, fence, render (seconds)
    double subsystem_update;
    double subsystem_bridge;
    double subsystem_physics;
    double subsystem_ubo;
    double subsystem_command;
    double subsystem_acquire;
    double subsystem_submit;
    double subsystem_present;
    double subsystem_fence;
    double subsystem_render;
    PerfSampleList gpu;
    double gpu_sum;
    PerfSampleList gpu_pass[kGpuTimedPassCount];
    std::uint64_t invalid_pass_samples;
    GpuFrameTiming gpu_timing;
    bool gpu_read;
    PerfSampleList local_lighting;
    std::uint64_t local_lighting_upload_frames;
    std::uint64_t local_lighting_upload_bytes;
    std::uint32_t ll_source;
    std::uint32_t ll_selected;
    std::uint32_t ll_source_budget;
    std::uint32_t ll_per_cluster;
    std::uint32_t ll_populated_clusters;
    std::uint32_t ll_references;
    std::uint32_t ll_overflow;
    std::uint32_t ll_uniform_bytes;
    std::uint32_t ll_valid;
    std::uint32_t ll_submitted;
    PerfSampleList shadow_refresh_gpu;
    PerfSampleList work;
    double work_sum;
    PerfWindowEntry window[kPerfSampleCapacity];
    std::uint32_t window_count;
    std::uint64_t window_overflow;
    PerfSampleList shadow_refresh_work;
    std::uint32_t budget_misses;
    // Pacing.
    std::uint64_t pacing_calls;
    std::uint64_t pacing_waits;
    std::uint64_t pacing_deadline_misses;
    std::uint64_t pacing_work_misses;
    std::uint64_t pacing_wake_misses;
    std::uint64_t pacing_dropped;
    std::uint64_t pacing_work_dropped;
    std::uint64_t pacing_wake_dropped;
    double pacing_wait_sum;
    double pacing_max_lateness;
    double pacing_max_work_lateness;
    double pacing_max_wake_lateness;
    double pacing_max_overshoot;
    RuntimePerfRenderFigures figures;
    // Shadow counters.
    std::uint64_t shadow_command_buffers;
    std::uint64_t shadow_submissions_skipped;
    std::uint64_t shadow_clear_only;
    std::uint64_t shadow_map_reuses;
    std::uint64_t shadow_refresh_draws_peak;
};

// Kept for the whole run.
struct RuntimePerfCumulative {
    std::uint64_t frames_since_start;
    bool perf_log;
    bool deferred;
    char* report_buffer;  // kPerfReportSlots x kPerfReportBytes, deferred mode only
    std::uint32_t report_slots_used;
    std::uint64_t reports_buffered;
    std::uint64_t report_overflows;
    std::uint64_t frame_samples;
    std::uint64_t budget_misses;
    std::uint64_t invalid_frame_samples;
    std::uint64_t invalid_gpu_samples;
    std::uint64_t invalid_local_lighting_samples;
    std::uint64_t window_overflows;
    double target_hz;
    std::uint64_t pacing_calls;
    std::uint64_t pacing_deadline_misses;
    std::uint64_t pacing_work_misses;
    std::uint64_t pacing_wake_misses;
    std::uint64_t pacing_dropped;
    std::uint64_t pacing_work_dropped;
    std::uint64_t pacing_wake_dropped;
    std::uint64_t frame_timing_samples;
    std::uint64_t invalid_frame_timing_samples;
    std::uint64_t invalid_fixed_physics_samples;
    std::uint64_t acquire_non_successes;
    std::uint64_t present_non_successes;
    std::uint64_t anomalies;
    std::uint64_t anomalies_stored;
    std::uint64_t anomaly_overflow;
    std::uint64_t anomalies_by_class[7];
    double stored_work_max;
    double stored_gpu_max;
    RuntimePerfAnomaly* anomalies_store;  // kPerfAnomalyCapacity records
};

struct RuntimePerfRecorder {
    RuntimePerfInterval interval;
    RuntimePerfCumulative cumulative;
    char text[kPerfReportBytes];  // the one report buffer
    // Where the lines go (standard output when null); set after initialization.
    std::FILE* sink;
    // Window, swapchain and present mode of anomaly records; none without subsystems.
    HostSubsystems* subsystems;
    // The counters of other modules; the owners' accessors when null.
    RuntimePerfCounterReader read_counters;
};

using RuntimePerfAllocator = void* (*)(std::size_t count, std::size_t size);

int compareDouble(const void* a, const void* b);

void runtimePerfInitialize(RuntimePerfRecorder* recorder, double start_time, bool perf_log,
                           bool defer_interval_reports);
// The same with the allocation of the store and the buffer made by `allocate` (calloc's contract);
// tests make it fail.
void runtime_perf_initialize_with_allocator(RuntimePerfRecorder* recorder, double start_time,
                                            bool perf_log, bool defer_interval_reports,
                                            RuntimePerfAllocator allocate);
void runtime_perf_set_output(RuntimePerfRecorder* recorder, std::FILE* sink);
void runtimePerfBeginFrame(RuntimePerfRecorder* recorder);
void runtimePerfRecordAttachmentTransforms(RuntimePerfRecorder* recorder, std::uint64_t owners,
                                           std::uint64_t transforms);
void runtimePerfRecordWeaponFx(RuntimePerfRecorder* recorder, const RuntimePerfWeaponFx* telemetry);
void runtimePerfRecordExplosionFx(RuntimePerfRecorder* recorder,
                                  const ExplosionFxTelemetry* telemetry);
void runtimePerfRecordLocalLighting(RuntimePerfRecorder* recorder, double cpu_seconds,
                                    const LocalLightingTelemetry* statistics, bool valid,
                                    bool submitted, std::uint32_t uniform_bytes_per_frame);
void runtimePerfRecordShadowFrame(RuntimePerfRecorder* recorder, const ShadowPassResult* shadow);
void runtimePerfRecordGpuTiming(RuntimePerfRecorder* recorder, const GpuFrameTiming* timing,
                                bool shadow_refreshed);
void runtimePerfRecordFrameSample(RuntimePerfRecorder* recorder, const RuntimeFrameTiming* timing,
                                  bool shadow_refreshed);
void runtimePerfAccumulateFrameSubsystems(RuntimePerfRecorder* recorder, RuntimeFrameTiming* timing,
                                          const FixedPhysicsSample& fixed_physics);
void runtimePerfRecordFramePacing(RuntimePerfRecorder* recorder, const FramePacingResult* pacing);
void runtimePerfRecordAcquireResult(RuntimePerfRecorder* recorder, std::int32_t result);
void runtimePerfRecordPresentResult(RuntimePerfRecorder* recorder, std::int32_t result);
void runtimePerfRecordFrameTiming(RuntimePerfRecorder* recorder, const RuntimeFrameTiming* timing,
                                  renderer_context* context);
void reportFrameAnomaly(RuntimePerfRecorder* recorder, const RuntimePerfAnomaly* anomaly);
void reportRenderAnomaly(RuntimePerfRecorder* recorder, const RuntimePerfAnomaly* anomaly);

// Reports.
void runtimePerfReportIfDue(RuntimePerfRecorder* recorder, const renderer_context* context,
                            DebugTextOverlay* panel, bool panel_visible, double now);
void runtimePerfReportFinal(RuntimePerfRecorder* recorder);

// The final resource report over the owners' counters, to standard output.
void printFinalRuntimeResourceTelemetry();
// The same over given counters and ledger listing, to `sink`.
using RuntimeLiveAllocationLister = std::uint64_t (*)(MemoryLedgerEntry* out,
                                                      std::uint64_t capacity);
void print_runtime_resource_telemetry(std::FILE* sink, const RuntimePerfExternalCounters& counters,
                                      RuntimeLiveAllocationLister list_live);

}  // namespace drav_native
