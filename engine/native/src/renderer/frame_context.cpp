/*
 * Owns the per-frame Vulkan state of the renderer: shared device handles, GPU timestamp timing,
 * the frame's semaphores and fence, and the resources that must outlive GPU work. A frame moves
 * through a fixed order: begin, set the acquired image, append command buffers and retain
 * resources, reset the fence, mark submitted, wait for completion. Each step checks flags left by
 * the earlier ones and refuses to run out of order. Releases deferred while a submission is
 * pending queue on the frame and run once it is no longer pending, for instance at the next begin.
 * The timer records timestamps into the same command buffers and is read back after the frame
 * completes. Small helpers at the end record the render pass, submit and present.
 */
#include "renderer/frame_context.h"

#include "launch/settings.h"
#include "renderer/particle_pass.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace drav_native {

// ---- Device services.

RendererDeviceServices* rendererDeviceServicesCreate(VulkanDeviceContext* context,
                                                     VkCommandPool pool, VkSampler sampler) {
    // Each handle the services pass on is checked once here, so a non-null services object has a
    // device, both queues, a pool and a sampler. The handles are copied, not owned: destroying the
    // services leaves them alive, and the context must outlive the services because its pointer is
    // kept.
    if (context == nullptr || pool == VK_NULL_HANDLE || sampler == VK_NULL_HANDLE ||
        context->physical_device == VK_NULL_HANDLE || context->device == VK_NULL_HANDLE ||
        context->graphics_queue == VK_NULL_HANDLE || context->present_queue == VK_NULL_HANDLE)
        return nullptr;
    auto* services = new (std::nothrow) RendererDeviceServices{};
    if (services == nullptr) return nullptr;
    services->context = context;
    services->physical_device = context->physical_device;
    services->device = context->device;
    services->graphics_queue = context->graphics_queue;
    services->present_queue = context->present_queue;
    services->graphics_family = context->graphics_family;
    services->present_family = context->present_family;
    services->command_pool = pool;
    services->sampler = sampler;
    services->manifest = context->manifest;
    // Created last, so a failure here has only the services struct itself to undo.
    services->particle_batch_programs = createParticleBatchPrograms();
    if (services->particle_batch_programs == nullptr) {
        delete services;
        return nullptr;
    }
    return services;
}

void rendererDeviceServicesDestroy(RendererDeviceServices* services) {
    // The programs go first because their destruction takes the services, which must still exist
    // at that point.
    destroyParticleBatchPrograms(services);
    delete services;
}

VkPhysicalDevice rendererDeviceServicesPhysicalDevice(const RendererDeviceServices* s) {
    return s == nullptr ? VK_NULL_HANDLE : s->physical_device;
}
VkDevice rendererDeviceServicesDevice(const RendererDeviceServices* s) {
    return s == nullptr ? VK_NULL_HANDLE : s->device;
}
VkQueue rendererDeviceServicesGraphicsQueue(const RendererDeviceServices* s) {
    return s == nullptr ? VK_NULL_HANDLE : s->graphics_queue;
}
VkQueue rendererDeviceServicesPresentQueue(const RendererDeviceServices* s) {
    return s == nullptr ? VK_NULL_HANDLE : s->present_queue;
}
std::uint32_t rendererDeviceServicesGraphicsQueueFamily(const RendererDeviceServices* s) {
    // Zero is a valid queue family index, so a null services object is reported with all bits set
    // instead.
    return s == nullptr ? 0xFFFFFFFFU : s->graphics_family;
}
std::uint32_t rendererDeviceServicesPresentQueueFamily(const RendererDeviceServices* s) {
    return s == nullptr ? 0xFFFFFFFFU : s->present_family;
}
VkCommandPool rendererDeviceServicesApplicationCommandPool(const RendererDeviceServices* s) {
    return s == nullptr ? VK_NULL_HANDLE : s->command_pool;
}
VkSampler rendererDeviceServicesApplicationSampler(const RendererDeviceServices* s) {
    return s == nullptr ? VK_NULL_HANDLE : s->sampler;
}
const CapabilityManifest* rendererDeviceServicesCapabilities(const RendererDeviceServices* s) {
    return s == nullptr ? nullptr : &s->manifest;
}
VulkanDeviceContext* rendererDeviceServicesAllocationContext(const RendererDeviceServices* s) {
    return s == nullptr ? nullptr : s->context;
}

// Hands a release to the registered frame, which holds it back while its submission is pending.
// With no services, no registered frame or a refusal from the frame, the release runs right here,
// so a non-null release is either queued or run, and the caller must not touch the two pointers
// afterwards.
void renderer_device_services_defer_release(const RendererDeviceServices* s,
                                            FrameDeferredReleaseFn release, void* first,
                                            void* second) {
    if (release == nullptr) return;
    if (s == nullptr || s->release_frame == nullptr ||
        !frame_context_defer_release(s->release_frame, release, first, second))
        release(first, second);
}

// ---- GPU frame timer.

inline constexpr std::uint32_t kDrawGroupQueries = 256;
// Distinct labels kept between two reports. Once all slots are taken, further labels are added to
// the last slot, whose printed name is then only that of its first label.
inline constexpr std::uint32_t kDrawGroupLabels = 64;
// Times are summed over this many read frames and printed as per-frame averages, then the sums
// start again.
inline constexpr std::uint32_t kDrawGroupReportFrames = 120;

// Optional per-label timing. Each query closes the span opened by the query before it, so a frame
// with n queries yields n - 1 spans. The frame part (used, frame_labels) is refilled every frame,
// while the label, time and draw sums build up until the report.
struct GpuDrawGroupTimer {
    VkQueryPool pool;
    std::uint32_t used;  // queries written this frame; query 0 is the start
    // Borrowed pointers, indexed by query, with entry 0 unused. A label must stay valid until the
    // frame's timing has been read, as only then is its text copied.
    const char* frame_labels[kDrawGroupQueries];
    char labels[kDrawGroupLabels][48];  // copied: a model may leave before the report
    double milliseconds[kDrawGroupLabels];
    std::uint32_t draws[kDrawGroupLabels];
    std::uint32_t frames;
};

namespace {

// Turned on by a setting, and failure is silent: timer->draw_groups stays null and the recording
// calls do nothing. The struct is attached only after its pool exists, so a non-null draw_groups
// implies a valid pool.
void create_draw_group_timer(GpuFrameTimer* timer) {
    if (!host_settings().on(setting_id::gpu_draw_groups)) return;
    VkQueryPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = kDrawGroupQueries;
    auto* groups = new (std::nothrow) GpuDrawGroupTimer{};
    if (groups == nullptr) return;
    if (vkCreateQueryPool(timer->device, &info, nullptr, &groups->pool) != VK_SUCCESS) {
        delete groups;
        return;
    }
    timer->draw_groups = groups;
}

// Created only on a device that reports itself as a CPU, and only when the setting asks for it.
// Otherwise the pool stays null, which makes gpu_frame_timer_hand_over a no-op.
void create_hand_over_pool(GpuFrameTimer* timer, VkPhysicalDeviceType type) {
    if (type != VK_PHYSICAL_DEVICE_TYPE_CPU || !host_settings().on(setting_id::gpu_hand_over))
        return;
    VkQueryPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = kGpuHandOverQueries;
    VkQueryPool pool = VK_NULL_HANDLE;
    if (vkCreateQueryPool(timer->device, &info, nullptr, &pool) != VK_SUCCESS) return;
    timer->hand_over_pool = pool;
    std::printf("[gpu] hand-over=timestamp queries=%u\n", kGpuHandOverQueries);
}

void read_draw_groups(GpuFrameTimer* timer) {
    GpuDrawGroupTimer* g = timer->draw_groups;
    // A span needs two timestamps, so a frame with only the start query, or none, adds nothing and
    // does not count towards the report.
    if (g == nullptr || g->used < 2) return;
    std::uint64_t values[kDrawGroupQueries] = {};
    // Only the first used queries are read. Asking to wait is acceptable because each of them was
    // recorded this frame, whereas a query that was reset but never written would block.
    if (vkGetQueryPoolResults(timer->device, g->pool, 0, g->used, sizeof values, values,
                              sizeof(std::uint64_t),
                              VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT) != VK_SUCCESS)
        return;
    for (std::uint32_t q = 1; q < g->used; ++q) {
        // Ticks times nanoseconds per tick, divided by a million, gives milliseconds: 250000 ticks
        // at 10 ns each are 2.5 ms.
        const double ms = static_cast<double>(gpu_timestamp_ticks(values[q - 1], values[q],
                                                                  timer->timestamp_valid_bits)) *
                          static_cast<double>(timer->timestamp_period) / 1000000.0;
        std::uint32_t slot = 0;
        // Slots fill from the front, so the first empty one ends the search and means a new label.
        // The comparison stops at 47 characters, the most a slot can store, so longer labels that
        // share their first 47 characters are counted together.
        while (slot < kDrawGroupLabels && g->labels[slot][0] != '\0' &&
               std::strncmp(g->labels[slot], g->frame_labels[q], sizeof g->labels[slot] - 1) != 0)
            ++slot;
        if (slot == kDrawGroupLabels) slot = kDrawGroupLabels - 1;  // the rest share the last
        if (g->labels[slot][0] == '\0')
            std::snprintf(g->labels[slot], sizeof g->labels[slot], "%s", g->frame_labels[q]);
        g->milliseconds[slot] += ms;
        ++g->draws[slot];
    }
    // Marks the frame as consumed, so a second read before the next recording does not add the
    // same spans twice.
    g->used = 0;
    if (++g->frames < kDrawGroupReportFrames) return;
    std::uint32_t order[kDrawGroupLabels];
    std::uint32_t count = 0;
    for (; count < kDrawGroupLabels && g->labels[count][0] != '\0'; ++count)
        order[count] = count;
    // Sorts indices instead of the three parallel arrays, so that the costliest label comes first.
    std::sort(order, order + count, [g](std::uint32_t a, std::uint32_t b) {
        return g->milliseconds[a] > g->milliseconds[b];
    });
    std::printf("[gpu-draw-groups] frames=%u labels=%u", g->frames, count);
    // At most 16 labels are printed, each with its time and draws per frame. With 120 frames, a
    // sum of 240 ms over 360 draws prints as 2.000ms/3.0.
    for (std::uint32_t i = 0; i < count && i < 16; ++i)
        std::printf(" %s=%.3fms/%.1f", g->labels[order[i]], g->milliseconds[order[i]] / g->frames,
                    static_cast<double>(g->draws[order[i]]) / g->frames);
    std::printf("\n");
    std::fflush(stdout);
    for (std::uint32_t i = 0; i < kDrawGroupLabels; ++i) {
        // An empty first character is what marks a slot as free, so clearing it is enough to drop
        // the label.
        g->labels[i][0] = '\0';
        g->milliseconds[i] = 0.0;
        g->draws[i] = 0;
    }
    g->frames = 0;
}

}  // namespace

// Writes the timestamp from which the first group is measured. It must come after
// gpuFrameTimerRecordStart, which resets the pool and sets used to 0, and before the first
// gpu_frame_timer_record_draw_group, which ignores calls while used is 0.
void gpu_frame_timer_record_draw_group_start(GpuFrameTimer* timer, VkCommandBuffer command_buffer) {
    if (timer == nullptr || timer->draw_groups == nullptr) return;
    GpuDrawGroupTimer* g = timer->draw_groups;
    g->used = 1;
    vkCmdWriteTimestamp(command_buffer, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, g->pool, 0);
}

// Call it after the draws it names: the time since the previous query is charged to this label.
// One frame holds up to 255 groups after the start query, and later ones are dropped without a
// message.
void gpu_frame_timer_record_draw_group(GpuFrameTimer* timer, VkCommandBuffer command_buffer,
                                       const char* label) {
    if (timer == nullptr || timer->draw_groups == nullptr) return;
    GpuDrawGroupTimer* g = timer->draw_groups;
    if (g->used == 0 || g->used >= kDrawGroupQueries) return;
    g->frame_labels[g->used] = label != nullptr ? label : "none";
    vkCmdWriteTimestamp(command_buffer, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, g->pool, g->used);
    ++g->used;
}

// Clears the struct before anything else, so after a failure the query pool is null and the
// recording and reading calls become no-ops. For the same reason a timer that still holds pools
// must be destroyed before it is initialized again. Returns 1 on success and 0 when timing is not
// available.
int gpuFrameTimerInitialize(GpuFrameTimer* timer, const VulkanDeviceContext* context) {
    if (timer == nullptr) return 0;
    *timer = GpuFrameTimer{};
    if (context == nullptr || context->device == VK_NULL_HANDLE ||
        context->physical_device == VK_NULL_HANDLE) {
        std::puts("[gpu] timing=unavailable reason=device");
        return 0;
    }
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(context->physical_device, &properties);
    std::uint32_t family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(context->physical_device, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    vkGetPhysicalDeviceQueueFamilyProperties(context->physical_device, &family_count,
                                             families.data());
    // Zero valid bits means the queue family cannot write timestamps. The negated comparison also
    // turns down a period that is not a number.
    if (context->graphics_family >= family_count ||
        families[context->graphics_family].timestampValidBits == 0 ||
        !(properties.limits.timestampPeriod > 0.0F)) {
        std::puts("[gpu] timing=unavailable reason=graphics-timestamps");
        return 0;
    }
    VkQueryPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = kGpuTimerQueries;
    VkQueryPool pool = VK_NULL_HANDLE;
    if (vkCreateQueryPool(context->device, &info, nullptr, &pool) != VK_SUCCESS) {
        std::puts("[gpu] timing=unavailable reason=query-pool");
        return 0;
    }
    // Set before the two optional pools are created, because both helpers take the device from the
    // timer.
    timer->device = context->device;
    timer->query_pool = pool;
    create_draw_group_timer(timer);
    create_hand_over_pool(timer, properties.deviceType);
    // On a CPU device passes are timed on only one frame out of kGpuCpuPassPeriod, on other
    // devices on every frame. The whole-frame timestamps are not affected.
    timer->pass_period =
        properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU ? kGpuCpuPassPeriod : 1;
    timer->timestamp_period = properties.limits.timestampPeriod;
    timer->timestamp_valid_bits = families[context->graphics_family].timestampValidBits;
    std::printf(
        "[gpu] timing=timestamp scope=shadow-primary-particle-draw-particle-compute-post-sprite "
        "queries=%u periodNs=%.6f validBits=%u\n",
        kGpuTimerQueries, static_cast<double>(timer->timestamp_period),
        timer->timestamp_valid_bits);
    if (timer->pass_period > 1) std::printf("[gpu] passes-timed=1/%u\n", timer->pass_period);
    return 1;
}

bool rendererDeviceServicesInitializeGpuFrameTimer(const RendererDeviceServices* services,
                                                   GpuFrameTimer* timer) {
    return gpuFrameTimerInitialize(timer, services == nullptr ? nullptr : services->context) == 1;
}

// Decides whether this frame's passes are timed. The phase counts 0, 1, 2 and so on up to the
// period, and only phase 0 is timed: with a period of 4, frames 0, 4 and 8 are. The lower bound of
// 1 avoids a modulo by zero on a timer that was never initialized, whose period is 0.
void gpuFrameTimerBeginFrame(GpuFrameTimer* timer) {
    if (timer == nullptr) return;
    timer->pass_mask = 0;
    timer->passes_untimed = timer->pass_phase != 0 ? 1 : 0;
    timer->pass_phase = (timer->pass_phase + 1) % std::max<std::uint32_t>(timer->pass_period, 1);
}

// Must be recorded outside a render pass, since Vulkan forbids resetting query pools inside one.
// It has to come before the frame's other timestamps, because a query must be reset before it is
// written again.
void gpuFrameTimerRecordStart(GpuFrameTimer* timer, VkCommandBuffer command_buffer) {
    if (timer == nullptr || timer->query_pool == VK_NULL_HANDLE) return;
    vkCmdResetQueryPool(command_buffer, timer->query_pool, 0, kGpuTimerQueries);
    if (timer->draw_groups != nullptr) {
        vkCmdResetQueryPool(command_buffer, timer->draw_groups->pool, 0, kDrawGroupQueries);
        timer->draw_groups->used = 0;
    }
    if (timer->hand_over_pool != VK_NULL_HANDLE) {
        vkCmdResetQueryPool(command_buffer, timer->hand_over_pool, 0, kGpuHandOverQueries);
        timer->hand_over_used = 0;
    }
    // Query 0 opens the frame and query 1 closes it. The pairs that follow belong to the passes.
    vkCmdWriteTimestamp(command_buffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, timer->query_pool, 0);
}

void gpuFrameTimerRecordEnd(GpuFrameTimer* timer, VkCommandBuffer command_buffer) {
    if (timer == nullptr || timer->query_pool == VK_NULL_HANDLE) return;
    vkCmdWriteTimestamp(command_buffer, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, timer->query_pool, 1);
}

void gpuFrameTimerRecordPassStart(GpuFrameTimer* timer, VkCommandBuffer command_buffer,
                                  std::uint32_t pass) {
    if (timer == nullptr || timer->query_pool == VK_NULL_HANDLE || pass >= kGpuTimedPasses ||
        timer->passes_untimed != 0)
        return;
    // The bit tells both the end call and the later read that this pass has a start timestamp.
    timer->pass_mask |= 1U << pass;
    // Pass p uses queries 2p + 2 and 2p + 3, so pass 2 writes 6 at its start and 7 at its end.
    vkCmdWriteTimestamp(command_buffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, timer->query_pool,
                        2 * pass + 2);
}

void gpuFrameTimerRecordPassEnd(GpuFrameTimer* timer, VkCommandBuffer command_buffer,
                                std::uint32_t pass) {
    // Tests the mask, not passes_untimed, so an end is written only for a pass whose start was
    // recorded in this frame.
    if (timer == nullptr || timer->query_pool == VK_NULL_HANDLE || pass >= kGpuTimedPasses ||
        (timer->pass_mask & (1U << pass)) == 0)
        return;
    vkCmdWriteTimestamp(command_buffer, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, timer->query_pool,
                        2 * pass + 3);
}

// Writes the next free query of the hand-over pool. Calls beyond its capacity are ignored until
// gpuFrameTimerRecordStart resets the pool and the counter.
void gpu_frame_timer_hand_over(GpuFrameTimer* timer, VkCommandBuffer command_buffer) {
    if (timer == nullptr || timer->hand_over_pool == VK_NULL_HANDLE ||
        timer->hand_over_used >= kGpuHandOverQueries)
        return;
    vkCmdWriteTimestamp(command_buffer, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, timer->hand_over_pool,
                        timer->hand_over_used++);
}

// Ticks between two timestamps, correct across one wrap of the counter. With 8 valid bits, a start
// of 250 and an end of 4 give 4 - 250, whose low 8 bits are 10.
std::uint64_t gpu_timestamp_ticks(std::uint64_t start, std::uint64_t end,
                                  std::uint32_t valid_bits) {
    const std::uint64_t ticks = end - start;
    // Shifting a 64-bit value by 64 is undefined, so the full width is handled without a mask.
    if (valid_bits >= 64) return ticks;
    return ticks & ((std::uint64_t{1} << valid_bits) - 1);
}

namespace {

// A timestamp and whether the device wrote it.
struct QueryValue {
    // The order and width of both fields match what Vulkan writes with 64-bit results and
    // availability: the value first, then its availability word.
    std::uint64_t ticks;
    std::uint64_t available;
};
// One start and end pair for the frame plus one for each pass. The index arithmetic in the pass
// calls depends on this layout.
static_assert(kGpuTimerQueries == 2 + 2 * kGpuTimedPasses);

// Every timestamp of the frame in one read, once the frame has completed: a software device
// waits for its queue to go idle on every read (lavapipe), so a read a pass cost it a round of its
// queue thread each, on the way to the next frame's recording. What the completed frame wrote is
// available; a query it did not write is not, and is not waited for.
bool read_queries(const GpuFrameTimer* timer, QueryValue (&values)[kGpuTimerQueries]) {
    const VkResult result = vkGetQueryPoolResults(
        timer->device, timer->query_pool, 0, kGpuTimerQueries, sizeof values, values,
        sizeof(QueryValue), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
    // Not ready only says that some query has no result, which is normal when passes were skipped.
    // The availability words then decide for each query.
    return result == VK_SUCCESS || result == VK_NOT_READY;
}

// Turns the pair of queries at first and first + 1 into milliseconds. If either was not written it
// returns false and leaves the output untouched.
bool span_milliseconds(const GpuFrameTimer* timer, const QueryValue (&values)[kGpuTimerQueries],
                       std::uint32_t first, double* out_milliseconds) {
    if (values[first].available == 0 || values[first + 1].available == 0) return false;
    const std::uint64_t ticks = gpu_timestamp_ticks(values[first].ticks, values[first + 1].ticks,
                                                    timer->timestamp_valid_bits);
    *out_milliseconds =
        static_cast<double>(ticks) * static_cast<double>(timer->timestamp_period) / 1000000.0;
    return true;
}

}  // namespace

// Call it after the frame has completed. It fails when a frame timestamp is missing, or when a
// pass was started but its pair is incomplete, and the output may then be partly filled. On a
// frame whose passes were not timed it still succeeds, with a pass mask of 0.
bool gpuFrameTimerReadTiming(GpuFrameTimer* timer, GpuFrameTiming* out) {
    if (timer == nullptr || out == nullptr || timer->query_pool == VK_NULL_HANDLE) return false;
    *out = GpuFrameTiming{};
    QueryValue values[kGpuTimerQueries]{};
    if (!read_queries(timer, values) ||
        !span_milliseconds(timer, values, 0, &out->frame_milliseconds))
        return false;
    out->pass_mask = timer->pass_mask & 0x3FU;
    for (std::uint32_t pass = 0; pass < kGpuTimedPasses; ++pass) {
        // An untimed pass keeps its zero, so callers need the mask to tell it from a pass that
        // took no time.
        if ((out->pass_mask & (1U << pass)) == 0) continue;
        if (!span_milliseconds(timer, values, 2 * pass + 2, &out->pass_milliseconds[pass]))
            return false;
    }
    // Reached only after the frame's own timings were read, so a failed read does not feed the
    // draw group report.
    read_draw_groups(timer);
    return true;
}

// Reads the whole-frame span alone. Unlike gpuFrameTimerReadTiming it does not consume the draw
// group data.
bool gpuFrameTimerReadMilliseconds(GpuFrameTimer* timer, double* out) {
    if (timer == nullptr || out == nullptr || timer->query_pool == VK_NULL_HANDLE) return false;
    QueryValue values[kGpuTimerQueries]{};
    return read_queries(timer, values) && span_milliseconds(timer, values, 0, out);
}

const char* gpuFramePassName(std::uint32_t pass) {
    static constexpr const char* kNames[kGpuTimedPasses] = {
        "shadow", "primary", "particle-draw", "particle-compute", "post", "sprite"};
    return pass < kGpuTimedPasses ? kNames[pass] : "unknown";
}

// The device must no longer be using the pools. Clearing the struct at the end makes a second call
// harmless, and the timer can then be initialized again.
void gpuFrameTimerDestroy(GpuFrameTimer* timer) {
    if (timer == nullptr) return;
    if (timer->query_pool != VK_NULL_HANDLE)
        vkDestroyQueryPool(timer->device, timer->query_pool, nullptr);
    if (timer->draw_groups != nullptr) {
        vkDestroyQueryPool(timer->device, timer->draw_groups->pool, nullptr);
        delete timer->draw_groups;
    }
    if (timer->hand_over_pool != VK_NULL_HANDLE)
        vkDestroyQueryPool(timer->device, timer->hand_over_pool, nullptr);
    *timer = GpuFrameTimer{};
}

// ---- Frame context.

const FrameSyncOperations* default_frame_sync_operations() {
    // A single shared table. Its address also serves as an identity: frameContextDestroy compares
    // against it to decide whether to wait on the present queue.
    static const FrameSyncOperations operations{
        &vkCreateSemaphore, &vkDestroySemaphore, &vkCreateFence,      &vkDestroyFence,
        &vkResetFences,     &vkWaitForFences,    &vkResetCommandPool,
    };
    return &operations;
}

namespace {

// Skips null handles, so it can also clean up a set that create_sync only partly built.
void destroy_sync(VkDevice device, const FrameSyncOperations* ops, FrameSynchronization& sync) {
    if (sync.completion != VK_NULL_HANDLE) ops->destroy_fence(device, sync.completion, nullptr);
    if (sync.render_finished != VK_NULL_HANDLE)
        ops->destroy_semaphore(device, sync.render_finished, nullptr);
    if (sync.image_available != VK_NULL_HANDLE)
        ops->destroy_semaphore(device, sync.image_available, nullptr);
    sync = FrameSynchronization{};
}

bool create_sync(VkDevice device, const FrameSyncOperations* ops, FrameSynchronization& out) {
    FrameSynchronization sync{};
    VkSemaphoreCreateInfo semaphore{};
    semaphore.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // The fence starts signalled because no work is pending yet. frameContextResetCompletionFence
    // clears it before a submission.
    fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    // The chain stops at the first failure and leaves the later handles null. The output is
    // written only after all three exist, so a caller never sees a partial set.
    if (ops->create_semaphore(device, &semaphore, nullptr, &sync.image_available) != VK_SUCCESS ||
        ops->create_semaphore(device, &semaphore, nullptr, &sync.render_finished) != VK_SUCCESS ||
        ops->create_fence(device, &fence, nullptr, &sync.completion) != VK_SUCCESS) {
        destroy_sync(device, ops, sync);
        return false;
    }
    out = sync;
    return true;
}

// From the last entry to the first: each entry is cleared before its release runs.
void release_retained(FrameContext* frame) {
    // The count drops before the callback runs, so a release that gets back into this loop
    // continues with the remaining entries and cannot release the same one twice.
    while (frame->retained_count > 0) {
        FrameRetainedResource entry = frame->retained[--frame->retained_count];
        frame->retained[frame->retained_count] = FrameRetainedResource{};
        entry.release(entry.resource);
    }
}

// Oldest first; a release may defer again (it then runs at once: nothing is pending).
// A release may defer another one: it goes to the list the next run takes. The two lists trade
// places each run and keep their storage, so a frame allocates nothing here.
void run_deferred(FrameContext* frame) {
    // A non-empty running list means an outer call is still iterating over it, so it must be
    // neither swapped nor cleared here.
    if (!frame->deferred_running.empty()) {
        // Reached from inside a release: run what is due with a list of its own.
        std::vector<FrameDeferredRelease> due;
        due.swap(frame->deferred);
        // The swap left the waiting list without storage, so its usual capacity is restored.
        frame->deferred.reserve(kFrameDeferredReleaseReserve);
        for (const FrameDeferredRelease& entry : due)
            entry.release(entry.first, entry.second);
        return;
    }
    // After the swap, new deferrals are appended to the other vector, so they cannot invalidate
    // the iteration below.
    frame->deferred_running.swap(frame->deferred);
    for (const FrameDeferredRelease& entry : frame->deferred_running)
        entry.release(entry.first, entry.second);
    // Cleared only after the loop, since its being non-empty is what marks a run in progress.
    frame->deferred_running.clear();
}

// Ends the frame's cycle and releases what it retained. The flags are cleared first, so the
// release callbacks already see an idle frame. Deferred releases are left to the caller, and the
// image index and swapchain generation number stay readable until they are next overwritten.
void return_to_idle(FrameContext* frame) {
    frame->active = 0;
    frame->image_acquired = 0;
    frame->fence_reset = 0;
    frame->submitted = 0;
    frame->generation = nullptr;
    for (auto& buffer : frame->command_buffers)
        buffer = VK_NULL_HANDLE;
    frame->command_buffer_count = 0;
    release_retained(frame);
}

// Recording is open from the moment the image is acquired until the fence is reset. After that,
// neither command buffers nor retained resources can be added.
bool can_record(const FrameContext* frame) {
    return frame != nullptr && frame->active != 0 && frame->image_acquired != 0 &&
           frame->fence_reset == 0 && frame->submitted == 0;
}

}  // namespace

// Builds a frame from a caller-supplied table of synchronization functions, every entry of which
// is required. Services and table are kept by pointer and must outlive the frame. Returns null on
// failure, with nothing left allocated.
FrameContext* frameContextCreateWithOperations(const RendererDeviceServices* services,
                                               std::uint32_t slot_index,
                                               const FrameSyncOperations* operations,
                                               bool initialize_timer) {
    if (services == nullptr || services->device == VK_NULL_HANDLE || operations == nullptr ||
        operations->create_semaphore == nullptr || operations->destroy_semaphore == nullptr ||
        operations->create_fence == nullptr || operations->destroy_fence == nullptr ||
        operations->reset_fences == nullptr || operations->wait_for_fences == nullptr ||
        operations->reset_command_pool == nullptr)
        return nullptr;
    auto* frame = new (std::nothrow) FrameContext{};
    if (frame == nullptr) return nullptr;
    frame->services = services;
    frame->operations = operations;
    frame->slot_index = slot_index;
    // Counting from 1 leaves 0 for the accessor to return when there is no frame.
    frame->synchronization_generation = 1;
    frame->deferred.reserve(kFrameDeferredReleaseReserve);
    frame->deferred_running.reserve(kFrameDeferredReleaseReserve);
    if (!create_sync(services->device, operations, frame->sync)) {
        delete frame;
        return nullptr;
    }
    // The first frame created becomes the target of renderer_device_services_defer_release, and
    // later ones leave it in place until that frame is destroyed. The cast is valid because
    // rendererDeviceServicesCreate allocates a non-const object.
    if (services->release_frame == nullptr)
        const_cast<RendererDeviceServices*>(services)->release_frame = frame;
    // The result is ignored on purpose: without timestamps the frame works the same, only untimed.
    if (initialize_timer) rendererDeviceServicesInitializeGpuFrameTimer(services, &frame->timer);
    std::printf("[renderer-frame] slot=%u lifecycle=one-in-flight synchronizationGeneration=%u\n",
                slot_index, frame->synchronization_generation);
    std::fflush(stdout);
    return frame;
}

FrameContext* frameContextCreate(const RendererDeviceServices* services, std::uint32_t slot_index) {
    return frameContextCreateWithOperations(services, slot_index, default_frame_sync_operations(),
                                            true);
}

// Starts a cycle on an idle frame. It refuses one that is still active or submitted, so a pending
// frame has to be waited for first. The generation is kept by pointer and must stay alive while
// the frame is active.
bool frameContextBegin(FrameContext* frame, const RendererSwapchainGeneration* generation) {
    if (frame == nullptr || !rendererSwapchainGenerationIsValid(generation) || frame->active != 0 ||
        frame->submitted != 0)
        return false;
    // No submission is pending at this point, so what was held back for the previous one can go.
    run_deferred(frame);
    frame->active = 1;
    frame->image_acquired = 0;
    frame->fence_reset = 0;
    frame->generation = generation;
    // Copied as a number because the pointer is dropped when the frame goes idle, while the number
    // can still be asked for.
    frame->swapchain_generation_number = generation->number;
    frame->image_index = 0;
    for (auto& buffer : frame->command_buffers)
        buffer = VK_NULL_HANDLE;
    frame->command_buffer_count = 0;
    gpuFrameTimerBeginFrame(&frame->timer);
    return true;
}

// Accepts one image for each begin, and only an index that belongs to the swapchain generation
// given there. Success opens the frame for recording.
bool frameContextSetAcquiredImage(FrameContext* frame, std::uint32_t image_index) {
    if (frame == nullptr || frame->active == 0 || frame->image_acquired != 0 ||
        frame->submitted != 0 ||
        !rendererSwapchainGenerationContainsImage(frame->generation, image_index))
        return false;
    frame->image_index = image_index;
    frame->image_acquired = 1;
    return true;
}

// Buffers are kept in the order they are appended. A full list returns false and drops nothing
// already stored.
bool frameContextAppendCommandBuffer(FrameContext* frame, VkCommandBuffer command_buffer) {
    if (!can_record(frame) || command_buffer == VK_NULL_HANDLE ||
        frame->command_buffer_count >= kFrameCommandBufferCapacity)
        return false;
    frame->command_buffers[frame->command_buffer_count++] = command_buffer;
    return true;
}

// Points into the frame itself, so the contents are cleared when the frame goes idle or begins
// again. An empty list gives null.
const VkCommandBuffer* frameContextCommandBuffers(const FrameContext* frame) {
    if (frame == nullptr || frame->command_buffer_count == 0) return nullptr;
    return frame->command_buffers;
}

std::uint32_t frameContextCommandBufferCount(const FrameContext* frame) {
    return frame == nullptr ? 0 : frame->command_buffer_count;
}

// Keeps a resource alive until the frame goes idle. Each resource is retained once per frame: a
// repeat with the same callbacks succeeds without calling retain again, while a repeat with
// different callbacks fails. The repeat check comes before the capacity check, so a known resource
// is still accepted when the list is full.
bool frameContextRetainResource(FrameContext* frame, void* resource, FrameResourceFn retain,
                                FrameResourceFn release) {
    if (resource == nullptr || retain == nullptr || release == nullptr || !can_record(frame))
        return false;
    for (std::uint32_t i = 0; i < frame->retained_count; ++i) {
        const FrameRetainedResource& entry = frame->retained[i];
        if (entry.resource == resource) return entry.retain == retain && entry.release == release;
    }
    if (frame->retained_count >= kFrameRetainedCapacity) return false;
    retain(resource);
    frame->retained[frame->retained_count++] = {resource, retain, release};
    return true;
}

// Same operation with a status code in place of a bool: 0 means retained, 1 means refused.
std::int32_t retainFrameOwner(FrameContext* frame, void* resource, FrameResourceFn retain,
                              FrameResourceFn release) {
    return frameContextRetainResource(frame, resource, retain, release) ? 0 : 1;
}

const FrameResourcesApiV1 dravFrameResourcesApiV1{1, sizeof(FrameResourcesApiV1),
                                                  &retainFrameOwner};

std::uint32_t frameContextResourceCount(const FrameContext* frame) {
    return frame == nullptr ? 0 : frame->retained_count;
}

// Returns true when the frame took charge of the release, whether it ran at once or was queued,
// and false only for a null frame or callback. After false the caller still has to run the release
// itself, as renderer_device_services_defer_release does.
bool frame_context_defer_release(FrameContext* frame, FrameDeferredReleaseFn release, void* first,
                                 void* second) {
    if (frame == nullptr || release == nullptr) return false;
    // With no submission pending there is nothing to wait for.
    if (frame->submitted == 0) {
        release(first, second);
        return true;
    }
    frame->deferred.push_back({release, first, second});
    return true;
}

// Runs the queue without starting a new frame, for instance after frameContextWaitForCompletion,
// which leaves it alone. Refuses while a submission is pending.
bool frame_context_run_deferred_releases(FrameContext* frame) {
    if (frame == nullptr || frame->submitted != 0) return false;
    run_deferred(frame);
    return true;
}

std::uint32_t frame_context_deferred_release_count(const FrameContext* frame) {
    // Counts the waiting list only. Called from inside a release, it leaves out the entries of the
    // run in progress.
    return frame == nullptr ? 0 : static_cast<std::uint32_t>(frame->deferred.size());
}

// Requires at least one command buffer, so the fence is not cleared for a frame with nothing to
// submit. Success closes recording; on failure fence_reset stays 0 and the call can be repeated.
VkResult frameContextResetCompletionFence(FrameContext* frame) {
    if (frame == nullptr || frame->active == 0 || frame->image_acquired == 0 ||
        frame->command_buffer_count == 0 || frame->submitted != 0)
        return VK_ERROR_INITIALIZATION_FAILED;
    const VkResult result =
        frame->operations->reset_fences(frame->services->device, 1, &frame->sync.completion);
    if (result == VK_SUCCESS) frame->fence_reset = 1;
    return result;
}

// Only sets the flag and does not submit anything itself. From here on, waiting really waits on
// the fence and new deferrals are queued instead of run, so the flag has to match the actual queue
// submission.
bool frameContextMarkSubmitted(FrameContext* frame) {
    if (frame == nullptr || frame->active == 0 || frame->image_acquired == 0 ||
        frame->fence_reset == 0 || frame->submitted != 0)
        return false;
    frame->submitted = 1;
    return true;
}

// For a frame that was marked submitted although its submission failed. No GPU work will signal
// the fence, so waiting on it could last forever. The frame goes straight back to idle and its
// held resources are released. Does nothing if the frame was not marked.
void frameContextCancelFailedSubmission(FrameContext* frame) {
    if (frame == nullptr || frame->submitted == 0) return;
    return_to_idle(frame);
    run_deferred(frame);
}

// Returns success at once when nothing is pending. Any other result, a timeout included, leaves
// the frame submitted with its resources held, so the wait can be repeated. On completion retained
// resources are released, but deferred ones stay queued until the next begin or an explicit run.
VkResult frameContextWaitForCompletion(FrameContext* frame, std::uint64_t timeout_nanoseconds) {
    if (frame == nullptr) return VK_ERROR_INITIALIZATION_FAILED;
    if (frame->submitted == 0) return VK_SUCCESS;
    const VkResult result = frame->operations->wait_for_fences(
        frame->services->device, 1, &frame->sync.completion, VK_TRUE, timeout_nanoseconds);
    if (result != VK_SUCCESS) return result;
    return_to_idle(frame);
    return VK_SUCCESS;
}

// Resets the whole command pool of the services, which sends every command buffer allocated from
// it back to its initial state. That is why the frame must be neither recording nor submitted.
VkResult frameContextResetRecordingPool(FrameContext* frame) {
    if (frame == nullptr || frame->active != 0 || frame->submitted != 0)
        return VK_ERROR_INITIALIZATION_FAILED;
    return frame->operations->reset_command_pool(frame->services->device,
                                                 frame->services->command_pool, 0);
}

// Replaces both semaphores and the fence, and abandons a frame that has begun but was not
// submitted. The timer is kept.
bool frameContextRecreateSynchronization(FrameContext* frame) {
    if (frame == nullptr || frame->submitted != 0) return false;
    FrameSynchronization fresh{};
    // The new set is made first, so a failure returns with the frame unchanged and still usable.
    if (!create_sync(frame->services->device, frame->operations, fresh)) return false;
    release_retained(frame);
    run_deferred(frame);
    ++frame->synchronization_generation;
    frame->active = 0;
    frame->image_acquired = 0;
    frame->fence_reset = 0;
    frame->generation = nullptr;
    frame->swapchain_generation_number = 0;
    frame->image_index = 0;
    for (auto& buffer : frame->command_buffers)
        buffer = VK_NULL_HANDLE;
    frame->command_buffer_count = 0;
    // The frame switches to the new handles before the old ones are destroyed, so it never holds
    // dead ones.
    FrameSynchronization old = frame->sync;
    frame->sync = fresh;
    destroy_sync(frame->services->device, frame->operations, old);
    return true;
}

// Waits without a time limit for a pending submission, then releases resources, timer and
// synchronization objects. The services must still exist, as the device, the queue and the release
// target are reached through them.
void frameContextDestroy(FrameContext* frame) {
    if (frame == nullptr) return;
    if (frame->submitted != 0) {
        const VkResult result = frame->operations->wait_for_fences(
            frame->services->device, 1, &frame->sync.completion, VK_TRUE, UINT64_MAX);
        if (result != VK_SUCCESS) {
            std::fprintf(stderr,
                         "[renderer-frame] completion wait failed during destroy result=%d\n",
                         result);
            // After a lost device no work can still be running, so teardown goes on. With any
            // other error the GPU may still be using these objects, so the frame and all it holds
            // are left allocated.
            if (result != VK_ERROR_DEVICE_LOST) return;
        }
    }
    // The completion fence covers the submitted work but not the present that waits on
    // render_finished; only an idle present queue shows that wait is over.
    if (frame->operations == default_frame_sync_operations() &&
        frame->services->present_queue != VK_NULL_HANDLE)
        vkQueueWaitIdle(frame->services->present_queue);
    release_retained(frame);
    run_deferred(frame);
    // Later calls to renderer_device_services_defer_release then find no frame and run their
    // release at once, instead of reaching freed memory.
    if (frame->services->release_frame == frame)
        const_cast<RendererDeviceServices*>(frame->services)->release_frame = nullptr;
    gpuFrameTimerDestroy(&frame->timer);
    destroy_sync(frame->services->device, frame->operations, frame->sync);
    delete frame;
}

// The handle changes when frameContextRecreateSynchronization succeeds, so fetch it again instead
// of storing it. The same goes for the render-finished semaphore and the fence.
VkSemaphore frameContextImageAvailableSemaphore(const FrameContext* frame) {
    return frame == nullptr ? VK_NULL_HANDLE : frame->sync.image_available;
}
VkSemaphore frameContextRenderFinishedSemaphore(const FrameContext* frame) {
    return frame == nullptr ? VK_NULL_HANDLE : frame->sync.render_finished;
}
VkFence frameContextCompletionFence(const FrameContext* frame) {
    return frame == nullptr ? VK_NULL_HANDLE : frame->sync.completion;
}
GpuFrameTimer* frameContextGpuTimer(FrameContext* frame) {
    return frame == nullptr ? nullptr : &frame->timer;
}
std::uint32_t frameContextSlotIndex(const FrameContext* frame) {
    return frame == nullptr ? 0 : frame->slot_index;
}
std::uint32_t frameContextSynchronizationGeneration(const FrameContext* frame) {
    return frame == nullptr ? 0 : frame->synchronization_generation;
}
std::uint32_t frameContextSwapchainGeneration(const FrameContext* frame) {
    return frame == nullptr ? 0 : frame->swapchain_generation_number;
}
// Zero is also a valid image index, so check frameContextHasAcquiredImage to know whether the
// value means anything.
std::uint32_t frameContextImageIndex(const FrameContext* frame) {
    return frame == nullptr ? 0 : frame->image_index;
}
bool frameContextHasAcquiredImage(const FrameContext* frame) {
    return frame != nullptr && frame->image_acquired != 0;
}
bool frameContextHasPendingSubmission(const FrameContext* frame) {
    return frame != nullptr && frame->submitted != 0;
}

// ---- Recording, submission, presentation.

bool diagnostic_red_clear_requested() {
    // Both settings are needed: the candidate text has to be exactly 1, and the red clear switch
    // has to be on.
    const launch_settings& settings = host_settings();
    return settings.text_is(setting_id::candidate, "1") &&
           settings.on(setting_id::diagnostic_red_clear);
}

// Opens the command buffer and the render pass, and leaves the pass open for draws until
// endRenderPassRecording. The same timer should be given to both calls, or the frame lacks one of
// its two timestamps.
bool beginRenderPassRecording(VkCommandBuffer command_buffer, VkRenderPass render_pass,
                              VkFramebuffer framebuffer, std::uint32_t width, std::uint32_t height,
                              GpuFrameTimer* timer) {
    if (width == 0 || height == 0 || command_buffer == VK_NULL_HANDLE ||
        render_pass == VK_NULL_HANDLE || framebuffer == VK_NULL_HANDLE)
        return false;
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    if (vkBeginCommandBuffer(command_buffer, &begin) != VK_SUCCESS) return false;
    // Comes before the render pass begins because it resets query pools.
    if (timer != nullptr) gpuFrameTimerRecordStart(timer, command_buffer);
    VkClearValue clear[2]{};
    clear[0].color = {{0.0F, 0.0F, 0.0F, 1.0F}};
    if (diagnostic_red_clear_requested()) clear[0].color = {{1.0F, 0.0F, 0.0F, 1.0F}};
    // Clear values are matched by attachment index: 0 is the colour attachment, 1 the depth
    // attachment. A depth of 1.0 is the far end of the viewport range set below.
    clear[1].depthStencil = {1.0F, 0};
    VkRenderPassBeginInfo pass{};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass.renderPass = render_pass;
    pass.framebuffer = framebuffer;
    pass.renderArea = {{0, 0}, {width, height}};
    pass.clearValueCount = 2;
    pass.pClearValues = clear;
    vkCmdBeginRenderPass(command_buffer, &pass, VK_SUBPASS_CONTENTS_INLINE);
    const VkViewport viewport{0.0F, 0.0F, static_cast<float>(width), static_cast<float>(height),
                              0.0F, 1.0F};
    const VkRect2D scissor{{0, 0}, {width, height}};
    // Viewport and scissor are set as dynamic state covering the full area, so pipelines that
    // declare them dynamic need not set them again.
    vkCmdSetViewport(command_buffer, 0, 1, &viewport);
    vkCmdSetScissor(command_buffer, 0, 1, &scissor);
    return true;
}

// The end timestamp is written after the render pass has closed, so it covers the whole pass. A
// false result means the command buffer must not be submitted.
bool endRenderPassRecording(VkCommandBuffer command_buffer, GpuFrameTimer* timer) {
    if (command_buffer == VK_NULL_HANDLE) return false;
    vkCmdEndRenderPass(command_buffer);
    if (timer != nullptr) gpuFrameTimerRecordEnd(timer, command_buffer);
    return vkEndCommandBuffer(command_buffer) == VK_SUCCESS;
}

// Submits one batch to the graphics queue. A null wait or signal pointer leaves that semaphore
// out, and the fence may be a null handle if completion need not be tracked.
VkResult renderSubmit(const VulkanDeviceContext* context, const VkSemaphore* wait,
                      const VkSemaphore* signal, VkFence fence,
                      const VkCommandBuffer* command_buffers, std::uint32_t count) {
    if (context == nullptr) return VK_ERROR_INITIALIZATION_FAILED;
    // Only colour output waits for the semaphore, so earlier stages such as vertex work may start
    // before the swapchain image is available.
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = wait != nullptr ? 1 : 0;
    submit.pWaitSemaphores = wait;
    submit.pWaitDstStageMask = wait != nullptr ? &wait_stage : nullptr;
    submit.commandBufferCount = count;
    submit.pCommandBuffers = command_buffers;
    submit.signalSemaphoreCount = signal != nullptr ? 1 : 0;
    submit.pSignalSemaphores = signal;
    return vkQueueSubmit(context->graphics_queue, 1, &submit, fence);
}

// Unlike renderSubmit, the wait semaphore is not optional: the count is fixed at one, so the
// pointer must refer to a real semaphore. The result goes back unchanged, so the caller has to
// handle codes such as an out-of-date or suboptimal swapchain.
VkResult renderPresent(const VulkanDeviceContext* context, VkSwapchainKHR swapchain,
                       const VkSemaphore* wait, std::uint32_t image_index) {
    if (context == nullptr) return VK_ERROR_INITIALIZATION_FAILED;
    VkPresentInfoKHR present{};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = wait;
    present.swapchainCount = 1;
    present.pSwapchains = &swapchain;
    present.pImageIndices = &image_index;
    return vkQueuePresentKHR(context->present_queue, &present);
}

}  // namespace drav_native
