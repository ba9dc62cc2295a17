#pragma once
// The frame context holds a frame's synchronisation objects, the swapchain generation and image it
// records for, the command buffers it submits, the resources that must outlive the GPU's work, the
// objects dropped while its submission may still read them, and its GPU frame timer. It refuses
// every call that is out of sequence. The host submits a frame and presents it while the CPU half
// of the next one runs, so a submission stays pending across the next frame's bridge: whatever
// that bridge drops goes through the deferred releases. Also the renderer device services,
// render-pass recording, submit and present.

#include "drav_native/host/host_subsystems.h"
#include "gpu/device.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

namespace drav_native {

struct FrameContext;
struct ParticleBatchPrograms;

struct RendererDeviceServices {
    VulkanDeviceContext* context;  // also the allocation context
    VkPhysicalDevice physical_device;
    VkDevice device;
    VkQueue graphics_queue;
    VkQueue present_queue;
    std::uint32_t graphics_family;
    std::uint32_t present_family;
    VkCommandPool command_pool;
    VkSampler sampler;
    CapabilityManifest manifest;
    // The frame context that takes the deferred releases of objects made on these services: the
    // first one created over them, until it is destroyed.
    FrameContext* release_frame;
    // The particle programs' batched forms, each made by the first emitter of its program.
    ParticleBatchPrograms* particle_batch_programs;
};

RendererDeviceServices* rendererDeviceServicesCreate(VulkanDeviceContext* context,
                                                     VkCommandPool pool, VkSampler sampler);
void rendererDeviceServicesDestroy(RendererDeviceServices* services);
VkPhysicalDevice rendererDeviceServicesPhysicalDevice(const RendererDeviceServices* services);
VkDevice rendererDeviceServicesDevice(const RendererDeviceServices* services);
VkQueue rendererDeviceServicesGraphicsQueue(const RendererDeviceServices* services);
VkQueue rendererDeviceServicesPresentQueue(const RendererDeviceServices* services);
std::uint32_t rendererDeviceServicesGraphicsQueueFamily(const RendererDeviceServices* services);
std::uint32_t rendererDeviceServicesPresentQueueFamily(const RendererDeviceServices* services);
VkCommandPool rendererDeviceServicesApplicationCommandPool(const RendererDeviceServices* services);
VkSampler rendererDeviceServicesApplicationSampler(const RendererDeviceServices* services);
const CapabilityManifest* rendererDeviceServicesCapabilities(
    const RendererDeviceServices* services);
VulkanDeviceContext* rendererDeviceServicesAllocationContext(
    const RendererDeviceServices* services);

// ---- Deferred releases.

using FrameDeferredReleaseFn = void (*)(void* first, void* second);

struct FrameDeferredRelease {
    FrameDeferredReleaseFn release;
    void* first;
    void* second;
};

// Releases `first` and `second` with `release` once nothing submitted on these services can read
// them: at once when no submission is pending (or there is no frame context), else after the
// pending frame completes.
void renderer_device_services_defer_release(const RendererDeviceServices* services,
                                            FrameDeferredReleaseFn release, void* first,
                                            void* second);

// ---- GPU frame timer: 14 timestamp queries, frame start and end and six timed passes.

inline constexpr std::uint32_t kGpuTimerQueries = 14;
inline constexpr std::uint32_t kGpuTimedPasses = kGpuTimedPassCount;

struct GpuDrawGroupTimer;

struct GpuFrameTimer {
    VkDevice device;
    VkQueryPool query_pool;  // null when timing is unavailable
    float timestamp_period;
    std::uint32_t timestamp_valid_bits;
    std::uint32_t pass_mask;
    GpuDrawGroupTimer* draw_groups;  // only with DRAV_GPU_DRAW_GROUPS=1
    VkQueryPool hand_over_pool;      // a CPU device's, see gpu_frame_timer_hand_over
    std::uint32_t hand_over_used;    // queries written this frame
    // The passes are timed one frame in `pass_period` (see gpuFrameTimerBeginFrame), the frame's
    // own span every frame.
    std::uint32_t pass_period;
    std::uint32_t pass_phase;     // frames begun since the last that timed its passes
    std::uint8_t passes_untimed;  // set by gpuFrameTimerBeginFrame for this frame
};

int gpuFrameTimerInitialize(GpuFrameTimer* timer, const VulkanDeviceContext* context);
bool rendererDeviceServicesInitializeGpuFrameTimer(const RendererDeviceServices* services,
                                                   GpuFrameTimer* timer);
// A CPU device (lavapipe) hands what a render pass has binned to its raster threads at each
// bottom-of-pipe timestamp inside it, splitting the pass, so timing a frame's passes costs it
// about 0.4 ms of a 9 ms title frame. There the passes are timed one frame in four
// (`kGpuCpuPassPeriod`), enough for the reports' medians; on other devices every frame. The
// first frame after initialisation times its passes.
inline constexpr std::uint32_t kGpuCpuPassPeriod = 4;
void gpuFrameTimerBeginFrame(GpuFrameTimer* timer);
void gpuFrameTimerRecordStart(GpuFrameTimer* timer, VkCommandBuffer command_buffer);
void gpuFrameTimerRecordEnd(GpuFrameTimer* timer, VkCommandBuffer command_buffer);
void gpuFrameTimerRecordPassStart(GpuFrameTimer* timer, VkCommandBuffer command_buffer,
                                  std::uint32_t pass);
void gpuFrameTimerRecordPassEnd(GpuFrameTimer* timer, VkCommandBuffer command_buffer,
                                std::uint32_t pass);
bool gpuFrameTimerReadTiming(GpuFrameTimer* timer, GpuFrameTiming* out);
bool gpuFrameTimerReadMilliseconds(GpuFrameTimer* timer, double* out);
const char* gpuFramePassName(std::uint32_t pass);
// Per-draw-group timing of the primary pass, a profiling aid: with DRAV_GPU_DRAW_GROUPS=1 a
// timestamp follows every basic draw group, and every 120 frames a "[gpu-draw-groups]" line lists
// the costliest labels (a model's key) in milliseconds a frame. A timestamp makes a software
// device finish the draws before it, so the pass itself runs slower while this is on.
void gpu_frame_timer_record_draw_group_start(GpuFrameTimer* timer, VkCommandBuffer command_buffer);
void gpu_frame_timer_record_draw_group(GpuFrameTimer* timer, VkCommandBuffer command_buffer,
                                       const char* label);
// Hands the draws recorded so far to a software device's raster threads. A CPU device (lavapipe)
// bins a render pass's draws on one thread and rasterizes them only when the pass is flushed, so
// the binning of a pass and its rasterization ran one after the other; a bottom-of-pipe timestamp
// flushes without waiting, and the rest of the pass is then binned while the threads draw what
// came before (the empty arena's frame: 36.6 ms without, 29.7 with a flush after each draw
// group). Nothing on other devices, or with DRAV_GPU_HAND_OVER=0; at most 64 a frame. The primary
// pass hands over after each draw group that brings the triangles since the last to 4096 or more.
inline constexpr std::uint32_t kGpuHandOverQueries = 64;
inline constexpr std::uint64_t kGpuHandOverTriangles = 4096;
void gpu_frame_timer_hand_over(GpuFrameTimer* timer, VkCommandBuffer command_buffer);
void gpuFrameTimerDestroy(GpuFrameTimer* timer);
// end - start kept to the low valid bits: a counter that wrapped still gives the true distance.
std::uint64_t gpu_timestamp_ticks(std::uint64_t start, std::uint64_t end, std::uint32_t valid_bits);

// ---- Frame context.

// The seven synchronisation operations, replaceable for tests.
struct FrameSyncOperations {
    PFN_vkCreateSemaphore create_semaphore;
    PFN_vkDestroySemaphore destroy_semaphore;
    PFN_vkCreateFence create_fence;
    PFN_vkDestroyFence destroy_fence;
    PFN_vkResetFences reset_fences;
    PFN_vkWaitForFences wait_for_fences;
    PFN_vkResetCommandPool reset_command_pool;
};
const FrameSyncOperations* default_frame_sync_operations();

inline constexpr std::uint32_t kFrameCommandBufferCapacity = 8;
inline constexpr std::uint32_t kFrameRetainedCapacity = 1024;
// Reserved at creation; leaving a match can drop more in one frame, and the list then grows.
inline constexpr std::uint32_t kFrameDeferredReleaseReserve = 1024;

using FrameResourceFn = void (*)(void* resource);

struct FrameRetainedResource {
    void* resource;
    FrameResourceFn retain;
    FrameResourceFn release;
};

struct FrameSynchronization {
    VkSemaphore image_available;
    VkSemaphore render_finished;
    VkFence completion;
};

struct FrameContext {
    const RendererDeviceServices* services;
    const FrameSyncOperations* operations;
    FrameSynchronization sync;
    GpuFrameTimer timer;
    const RendererSwapchainGeneration* generation;
    std::uint32_t slot_index;
    std::uint32_t synchronization_generation;
    std::uint32_t swapchain_generation_number;
    std::uint32_t image_index;
    VkCommandBuffer command_buffers[kFrameCommandBufferCapacity];
    std::uint32_t command_buffer_count;
    FrameRetainedResource retained[kFrameRetainedCapacity];
    std::uint32_t retained_count;
    std::vector<FrameDeferredRelease> deferred;
    // The releases being run; swapped with the list above, so both keep their storage.
    std::vector<FrameDeferredRelease> deferred_running;
    std::uint8_t active;
    std::uint8_t image_acquired;
    std::uint8_t fence_reset;
    std::uint8_t submitted;
};

// The table form of retaining, for code outside the renderer: 0 success, 1 failure.
struct FrameResourcesApiV1 {
    std::uint32_t version;
    std::uint32_t size;
    std::int32_t (*retainFrameOwner)(FrameContext* frame, void* resource, FrameResourceFn retain,
                                     FrameResourceFn release);
};
extern const FrameResourcesApiV1 dravFrameResourcesApiV1;

FrameContext* frameContextCreate(const RendererDeviceServices* services, std::uint32_t slot_index);
FrameContext* frameContextCreateWithOperations(const RendererDeviceServices* services,
                                               std::uint32_t slot_index,
                                               const FrameSyncOperations* operations,
                                               bool initialize_timer);
bool frameContextBegin(FrameContext* frame, const RendererSwapchainGeneration* generation);
bool frameContextSetAcquiredImage(FrameContext* frame, std::uint32_t image_index);
bool frameContextAppendCommandBuffer(FrameContext* frame, VkCommandBuffer command_buffer);
const VkCommandBuffer* frameContextCommandBuffers(const FrameContext* frame);
std::uint32_t frameContextCommandBufferCount(const FrameContext* frame);
bool frameContextRetainResource(FrameContext* frame, void* resource, FrameResourceFn retain,
                                FrameResourceFn release);
std::int32_t retainFrameOwner(FrameContext* frame, void* resource, FrameResourceFn retain,
                              FrameResourceFn release);
std::uint32_t frameContextResourceCount(const FrameContext* frame);
// Runs `release` at once while no submission is pending; else keeps it for
// frame_context_run_deferred_releases. False (running nothing) for a null frame or function.
bool frame_context_defer_release(FrameContext* frame, FrameDeferredReleaseFn release, void* first,
                                 void* second);
// Runs the kept releases, oldest first, once the submission has completed (the host does so after
// it has collected what the completed frame wrote back). False, running nothing, while a
// submission is pending. Beginning the next frame, recreating the synchronisation, cancelling a
// failed submission and destroying the context run them too.
bool frame_context_run_deferred_releases(FrameContext* frame);
std::uint32_t frame_context_deferred_release_count(const FrameContext* frame);
VkResult frameContextResetCompletionFence(FrameContext* frame);
bool frameContextMarkSubmitted(FrameContext* frame);
void frameContextCancelFailedSubmission(FrameContext* frame);
VkResult frameContextWaitForCompletion(FrameContext* frame, std::uint64_t timeout_nanoseconds);
VkResult frameContextResetRecordingPool(FrameContext* frame);
bool frameContextRecreateSynchronization(FrameContext* frame);
void frameContextDestroy(FrameContext* frame);

VkSemaphore frameContextImageAvailableSemaphore(const FrameContext* frame);
VkSemaphore frameContextRenderFinishedSemaphore(const FrameContext* frame);
VkFence frameContextCompletionFence(const FrameContext* frame);
GpuFrameTimer* frameContextGpuTimer(FrameContext* frame);
std::uint32_t frameContextSlotIndex(const FrameContext* frame);
std::uint32_t frameContextSynchronizationGeneration(const FrameContext* frame);
std::uint32_t frameContextSwapchainGeneration(const FrameContext* frame);
std::uint32_t frameContextImageIndex(const FrameContext* frame);
bool frameContextHasAcquiredImage(const FrameContext* frame);
bool frameContextHasPendingSubmission(const FrameContext* frame);

// ---- Render-pass recording, submission and presentation.

// True when TESSERAN_CANDIDATE and TESSERAN_DIAGNOSTIC_RED_CLEAR are both exactly "1".
bool diagnostic_red_clear_requested();
bool beginRenderPassRecording(VkCommandBuffer command_buffer, VkRenderPass render_pass,
                              VkFramebuffer framebuffer, std::uint32_t width, std::uint32_t height,
                              GpuFrameTimer* timer);
bool endRenderPassRecording(VkCommandBuffer command_buffer, GpuFrameTimer* timer);

VkResult renderSubmit(const VulkanDeviceContext* context, const VkSemaphore* wait,
                      const VkSemaphore* signal, VkFence fence,
                      const VkCommandBuffer* command_buffers, std::uint32_t count);
VkResult renderPresent(const VulkanDeviceContext* context, VkSwapchainKHR swapchain,
                       const VkSemaphore* wait, std::uint32_t image_index);

}  // namespace drav_native
