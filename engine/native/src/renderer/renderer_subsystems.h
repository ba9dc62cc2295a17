/*
 * Carries out the host's renderer calls by checking the context, translating between the host's
 * Gpu handle types and Vulkan's, and forwarding to free functions of drav_native. In a frame,
 * shadows are recorded first, then beginPrimaryPass opens the world part, primaryPassEndWorld
 * closes it, particles draw, completePrimaryPass ends the pass, and post-process and display
 * recording follow before submit and present. The class keeps little state: whether the shadow
 * buffer started the GPU timer, draw and particle figures for reporting, and the context whose
 * sampler model materials use.
 */
#pragma once
// The renderer's half of the build's subsystems behind the host run's seam: the renderer context
// and its passes, the frame context, the device services the capture uses, the render bridge,
// entities and emitters, the lighting uniform and the effects, and the model
// promotion device with its material sets. The scene's SceneSubsystems derives from it with the
// CPU state the passes draw from, and the host's VulkanHostSubsystems from that, adding the
// window, text, camera, presentation and audio, so that only gpu/ and renderer/ name Vulkan.
#include "drav_native/host/host_subsystems.h"
#include "gpu/transitions.h"
#include "renderer/effects/explosion_fx.h"
#include "renderer/effects/weapon_fx.h"
#include "renderer/emitter/host_particle_emitter.h"
#include "renderer/frame_handles.h"
#include "renderer/lighting_uniform.h"
#include "renderer/model_promotion.h"
#include "renderer/particle_pass.h"
#include "renderer/primary_pass.h"
#include "renderer/render_bridge.h"
#include "renderer/render_entity.h"
#include "renderer/renderer_context.h"
#include "renderer/renderer_setup.h"
#include "renderer/shadow_pass.h"
#include "renderer/ui/ui_renderer_vulkan.h"

#include <vulkan/vulkan.h>

#include <cstring>
#include <new>

namespace drav_native {

// Abstract: the application's creation, the visible-entity list, the submission plans and the UI
// compositor are the scene's (SceneSubsystems); the window, text, camera, presentation, audio and
// residency table members are the host's.
class RendererSubsystems : public HostSubsystems {
  public:
    // A missing context or device context gives a null window, so the host may ask without
    // checking first. The accessors that follow treat a null context in the same way, with null,
    // false or 0.
    GLFWwindow* application_window(const renderer_context* context) override {
        return context == nullptr || context->device_context == nullptr
                   ? nullptr
                   : context->device_context->window;
    }
    RendererDeviceServices* application_device_services(const renderer_context* context) override {
        return context == nullptr ? nullptr : context->device_services;
    }
    // On false neither output is written, so the caller must not read them then. On true both are
    // in the swapchain's pixels, which differ from the scene's extent when the scene is scaled.
    bool application_swapchain_extent(const renderer_context* context, std::uint32_t* width,
                                      std::uint32_t* height) override {
        if (context == nullptr || context->swapchain == nullptr) return false;
        *width = context->swapchain->extent.width;
        *height = context->swapchain->extent.height;
        return true;
    }
    // A live context starts at generation 1, so 0 can only come from the null check for a context
    // fresh from createApplication.
    std::uint32_t application_generation_number(const renderer_context* context) override {
        return context == nullptr ? 0 : context->generation_number;
    }
    // Points into the context and is no copy: it shows later changes to the policy and must not be
    // kept beyond destroyApplication.
    const RenderQualityPolicy* application_render_quality(
        const renderer_context* context) override {
        return context == nullptr ? nullptr : &context->quality;
    }
    PrimaryPass* application_primary_pass(const renderer_context* context) override {
        return context == nullptr ? nullptr : context->primary_pass;
    }
    HostCamera* application_camera(const renderer_context* context) override {
        return context == nullptr ? nullptr : context->camera;
    }
    // The context borrows the camera. The caller keeps it alive while frames are recorded, since
    // the UI, particle and effect recorders read this pointer each time; null takes it away again.
    void set_application_camera(renderer_context* context, HostCamera* camera) override {
        if (context != nullptr) context->camera = camera;
    }
    // Only raises a flag that swapchain_replacement_requested reads; nothing is rebuilt here. The
    // host performs the replacement by calling recreateApplicationSwapchain, so asking twice
    // before that has the effect of asking once.
    void request_swapchain_replacement(renderer_context* context) override {
        if (context != nullptr) context->framebuffer_resized = 1;
    }
    bool swapchain_replacement_requested(const renderer_context* context) override {
        return context != nullptr && context->framebuffer_resized != 0;
    }
    // Inside the class the plain name finds this member and hides the free function, so the
    // namespace qualification is what selects the free one. The forwarding members below need it
    // for the same reason.
    bool rendererSwapchainGenerationDescribe(RendererSwapchainGeneration* out,
                                             const renderer_context* context) override {
        if (context == nullptr || context->device_context == nullptr) return false;
        return drav_native::rendererSwapchainGenerationDescribe(
            out, context->swapchain, context->generation_number,
            context->device_context->depth_format);
    }
    std::int32_t recreateApplicationSwapchain(renderer_context* context,
                                              TesseranCapture** capture_slot) override {
        return drav_native::recreateApplicationSwapchain(context, capture_slot);
    }

    FrameContext* frameContextCreate(RendererDeviceServices* services,
                                     std::uint32_t slot_index) override {
        return drav_native::frameContextCreate(services, slot_index);
    }
    // Without a frame or its services there is no device to wait on, so the wait is skipped and
    // the free function alone decides the result.
    bool frameContextRecreateSynchronization(FrameContext* frame) override {
        // A present may still wait on the old render-finished semaphore: the device goes idle
        // before the set is destroyed.
        if (frame != nullptr && frame->services != nullptr)
            vkDeviceWaitIdle(frame->services->device);
        return drav_native::frameContextRecreateSynchronization(frame);
    }
    bool frameContextBegin(FrameContext* frame,
                           const RendererSwapchainGeneration* generation) override {
        return drav_native::frameContextBegin(frame, generation);
    }
    bool frameContextSetAcquiredImage(FrameContext* frame, std::uint32_t index) override {
        return drav_native::frameContextSetAcquiredImage(frame, index);
    }
    // The host passes its own handle type and the conversion to Vulkan's happens at this border,
    // as it does in reverse for the semaphores and the fence returned below.
    bool frameContextAppendCommandBuffer(FrameContext* frame, GpuCommandBuffer buffer) override {
        return drav_native::frameContextAppendCommandBuffer(frame, vulkan_command_buffer(buffer));
    }
    std::int32_t frameContextResetCompletionFence(FrameContext* frame) override {
        return drav_native::frameContextResetCompletionFence(frame);
    }
    bool frameContextMarkSubmitted(FrameContext* frame) override {
        return drav_native::frameContextMarkSubmitted(frame);
    }
    void frameContextCancelFailedSubmission(FrameContext* frame) override {
        drav_native::frameContextCancelFailedSubmission(frame);
    }
    std::int32_t frameContextWaitForCompletion(FrameContext* frame,
                                               std::uint64_t timeout) override {
        return drav_native::frameContextWaitForCompletion(frame, timeout);
    }
    std::int32_t frameContextResetRecordingPool(FrameContext* frame) override {
        return drav_native::frameContextResetRecordingPool(frame);
    }
    bool frame_context_run_deferred_releases(FrameContext* frame) override {
        return drav_native::frame_context_run_deferred_releases(frame);
    }
    bool frameContextHasPendingSubmission(const FrameContext* frame) override {
        return drav_native::frameContextHasPendingSubmission(frame);
    }
    GpuFrameTimer* frameContextGpuTimer(FrameContext* frame) override {
        return drav_native::frameContextGpuTimer(frame);
    }
    GpuSemaphore frameContextImageAvailableSemaphore(const FrameContext* frame) override {
        return gpu_semaphore(drav_native::frameContextImageAvailableSemaphore(frame));
    }
    GpuSemaphore frameContextRenderFinishedSemaphore(const FrameContext* frame) override {
        return gpu_semaphore(drav_native::frameContextRenderFinishedSemaphore(frame));
    }
    GpuFence frameContextCompletionFence(const FrameContext* frame) override {
        return gpu_fence(drav_native::frameContextCompletionFence(frame));
    }
    // The pointer carries no length. Read it together with frameContextCommandBufferCount for the
    // same frame, and pass both to renderSubmit.
    const GpuCommandBuffer* frameContextCommandBuffers(const FrameContext* frame) override {
        return gpu_command_buffers(drav_native::frameContextCommandBuffers(frame));
    }
    std::uint32_t frameContextCommandBufferCount(const FrameContext* frame) override {
        return drav_native::frameContextCommandBufferCount(frame);
    }
    void frameContextDestroy(FrameContext* frame) override {
        drav_native::frameContextDestroy(frame);
    }

    // Returns a VkResult as a plain integer, so the host can tell an outdated or suboptimal
    // swapchain from a real failure. A missing context or swapchain is reported as
    // VK_ERROR_INITIALIZATION_FAILED before anything is touched.
    std::int32_t acquire_next_image(renderer_context* context, GpuSemaphore image_available,
                                    std::uint32_t* image_index) override {
        if (context == nullptr || context->swapchain == nullptr)
            return VK_ERROR_INITIALIZATION_FAILED;
        // A swapchain that carries shm takes its images from shared memory and not from a Vulkan
        // swapchain. The semaphore is not passed along and is never signalled on this path, which
        // renderSubmit has to allow for.
        if (context->swapchain->shm != nullptr)
            return shmPresentAcquire(context->device_context, context->swapchain, image_index);
        // UINT64_MAX means the call waits without a time limit for an image. The semaphore is
        // signalled when the image can be drawn to, and no fence is used.
        return vkAcquireNextImageKHR(context->device_context->device, context->swapchain->swapchain,
                                     UINT64_MAX, vulkan_semaphore(image_available), VK_NULL_HANDLE,
                                     image_index);
    }
    std::int32_t renderSubmit(renderer_context* context, const GpuSemaphore* wait,
                              const GpuSemaphore* signal, GpuFence fence,
                              const GpuCommandBuffer* buffers, std::uint32_t count) override {
        // Frames handed over through shared memory wait for nothing and signal nothing. The
        // frame before this one has completed (the host waited for it before recording this
        // one), so it is handed over now, while the device draws this one.
        const bool shm = context != nullptr && context->swapchain != nullptr &&
                         context->swapchain->shm != nullptr;
        // With shared memory both semaphore lists become null. acquire_next_image signalled
        // nothing in that mode, so a submission waiting on its semaphore would never start, and a
        // signalled semaphore would have no present to consume it.
        const VkResult submitted = drav_native::renderSubmit(
            context == nullptr ? nullptr : context->device_context,
            shm ? nullptr : vulkan_semaphores(wait), shm ? nullptr : vulkan_semaphores(signal),
            vulkan_fence(fence), vulkan_command_buffers(buffers), count);
        // A failed hand-over leaves the submission standing; the next acquire reports it.
        if (shm && submitted == VK_SUCCESS) shmPresentFlush(context->swapchain);
        // The result is that of the submission alone, as an integer VkResult.
        return submitted;
    }
    // Follows the same split as acquire_next_image: the shared-memory path ignores the wait
    // semaphores, which renderSubmit did not signal, and the Vulkan path waits on them before the
    // image is shown.
    std::int32_t renderPresent(renderer_context* context, const GpuSemaphore* wait,
                               std::uint32_t image_index) override {
        if (context == nullptr || context->swapchain == nullptr)
            return VK_ERROR_INITIALIZATION_FAILED;
        if (context->swapchain->shm != nullptr)
            return shmPresentImage(context->device_context, context->swapchain, image_index);
        return drav_native::renderPresent(context->device_context, context->swapchain->swapchain,
                                          vulkan_semaphores(wait), image_index);
    }
    // The buffer that record_shadow_pass recorded into the shadow pass; the host submits it with
    // the frame's others.
    GpuCommandBuffer shadowPassCommandBuffer(const renderer_context* context) override {
        return context == nullptr
                   ? nullptr
                   : gpu_command_buffer(drav_native::shadowPassCommandBuffer(context->shadow_pass));
    }
    // Starts the frame's primary pass and returns the buffer that the world, particle and effect
    // recorders then write into. It must come after record_shadow_pass of the same frame, since it
    // consumes the flag left there.
    GpuCommandBuffer beginPrimaryPass(renderer_context* context,
                                      const RendererSwapchainGeneration* generation,
                                      std::uint32_t image_index, FrameContext* frame) override {
        const bool timer_started = shadow_timer_started_;
        // Cleared before the null check, so the flag of one frame cannot leak into the next even
        // when this call returns early.
        shadow_timer_started_ = false;
        if (context == nullptr) return nullptr;
        GpuFrameTimer* timer = drav_native::frameContextGpuTimer(frame);
        // The first timer argument is null when the shadow buffer has already begun the GPU timer,
        // because a second begin would restart the frame's measurement. With no shadow buffer
        // recorded, the primary pass begins it. The second timer argument is passed in both cases.
        const PrimaryBeginResult begun =
            drav_native::beginPrimaryPass(context->primary_pass, generation, image_index,
                                          shadowPassDescriptorSet(context->shadow_pass),
                                          timer_started ? nullptr : timer, timer, frame);
        // Kept for primary_pass_submitted_instances, which the host reads after the pass has
        // begun.
        scene_draws_ = begun.draws;
        return gpu_command_buffer(begun.command_buffer);
    }
    void recordWorldUiRenderer(renderer_context* context) override {
        if (context == nullptr || context->primary_pass == nullptr) return;
        const PrimaryPass* pass = context->primary_pass;
        // World drawing is allowed only between beginPrimaryPass and primaryPassEndWorld. Outside
        // that span the call records nothing, as do the weapon and explosion recorders below.
        if (pass->recording_state != kPrimaryRecordingWorld) return;
        // The UI drawn in the world uses the display pass's pipeline layout, the one its renderer
        // was created with, but the primary pass's extent, since that is where it is drawn.
        record_world_ui_renderer_for_camera(recording_primary(pass), context->ui_renderer,
                                            displayPassPipelineLayout(context->display_pass),
                                            primaryPassSceneExtent(pass), context->camera);
    }
    // Ends the part of the pass in which world geometry may be recorded.
    // particlePassRecordGraphics refuses to run until this has moved the pass to its world-ended
    // state.
    bool primaryPassEndWorld(renderer_context* context, FrameContext* frame) override {
        if (context == nullptr || context->primary_pass == nullptr) return false;
        PrimaryPass* pass = context->primary_pass;
        return drav_native::primaryPassEndWorld(pass, recording_primary(pass),
                                                drav_native::frameContextGpuTimer(frame));
    }
    // The display pass writes the frame's end: the primary pass is never the last.
    bool completePrimaryPass(renderer_context* context, FrameContext*) override {
        if (context == nullptr || context->primary_pass == nullptr) return false;
        PrimaryPass* pass = context->primary_pass;
        return drav_native::completePrimaryPass(pass, recording_primary(pass), nullptr);
    }
    // Abandons the frame's primary pass when it will not be submitted. A null context is ignored,
    // so failure paths may call it without a check.
    void cancelPrimaryPassFrame(renderer_context* context) override {
        if (context != nullptr) drav_native::cancelPrimaryPassFrame(context->primary_pass);
    }
    // False is an ordinary answer: create_post_process builds nothing for an LDR scene at full
    // scale, and the scene is then drawn directly in the swapchain's format.
    bool application_has_post_process(const renderer_context* context) override {
        return context != nullptr && context->post_process != nullptr;
    }
    GpuCommandBuffer recordPostProcessCommandBuffer(renderer_context* context,
                                                    std::uint32_t image_index,
                                                    FrameContext* frame) override {
        if (context == nullptr || context->swapchain == nullptr) return nullptr;
        // The output extent is the swapchain's and not the scene's, because this pass brings a
        // scaled scene to the window's size. A failed recording gives a null buffer, which the
        // host must not submit.
        if (!drav_native::recordPostProcessCommandBuffer(
                context->post_process, image_index, context->swapchain->extent, &context->quality,
                drav_native::frameContextGpuTimer(frame)))
            return nullptr;
        // There is a buffer for each swapchain image, so the index must be the one acquired for
        // this frame.
        return gpu_command_buffer(postProcessCommandBuffer(context->post_process, image_index));
    }
    GpuCommandBuffer recordDisplayPass(renderer_context* context,
                                       const RendererSwapchainGeneration* generation,
                                       std::uint32_t image_index, FrameContext* frame) override {
        if (context == nullptr) return nullptr;
        // The pass receives the UI renderer and the post-process context, and the latter is null
        // when the scene needs no such pass. Only the command buffer of the result is passed on to
        // the host.
        return gpu_command_buffer(
            drav_native::recordDisplayPass(
                context->display_pass, generation, image_index, context->ui_renderer,
                drav_native::frameContextGpuTimer(frame), context->post_process)
                .command_buffer);
    }
    bool application_has_ui_renderer(const renderer_context* context) override {
        return context != nullptr && context->ui_renderer != nullptr;
    }
    bool gpuFrameTimerReadTiming(GpuFrameTimer* timer, GpuFrameTiming* out) override {
        return drav_native::gpuFrameTimerReadTiming(timer, out);
    }
    ParticlePass* createParticlePass(RendererDeviceServices* services) override {
        return drav_native::createParticlePass(services);
    }
    void destroyParticlePass(ParticlePass* pass) override {
        drav_native::destroyParticlePass(pass);
    }
    // Fills particle_stats_ for the frame; particlePassRecordGraphics later hands the same
    // structure on, so the two calls belong to one frame in this order.
    bool particlePassPrepare(ParticlePass* pass, HostParticleEmitter* const* emitters,
                             std::uint32_t count, float delta_seconds,
                             FrameContext* frame) override {
        return drav_native::particlePassPrepare(pass, emitters, count, delta_seconds,
                                                drav_native::frameContextGpuTimer(frame),
                                                &particle_stats_);
    }
    // The compute work is a command buffer of its own, apart from the draws, which go into the
    // primary pass's buffer.
    GpuCommandBuffer particlePassComputeCommandBuffer(const ParticlePass* pass) override {
        return gpu_command_buffer(drav_native::particlePassComputeCommandBuffer(pass));
    }
    // Inside the primary pass after its world part, timed as the particle-draw range.
    bool particlePassRecordGraphics(ParticlePass* pass, renderer_context* context,
                                    FrameContext* frame) override {
        if (context == nullptr || context->primary_pass == nullptr) return false;
        const PrimaryPass* primary = context->primary_pass;
        // Particles draw after primaryPassEndWorld and before completePrimaryPass. At any other
        // time this returns false without recording and leaves the earlier figures as they were.
        if (primary->recording_state != kPrimaryWorldEnded) return false;
        VkCommandBuffer cb = recording_primary(primary);
        GpuFrameTimer* timer = drav_native::frameContextGpuTimer(frame);
        // The number 2 picks the timer's particle-draw range and must be the same in the matching
        // end call.
        gpuFrameTimerRecordPassStart(timer, cb, 2);
        // Cleared first, so that a recording that fails cannot leave the previous frame's draws in
        // the report.
        emitter_draws_ = ParticleDrawResult{};
        const bool recorded = drav_native::particlePassRecordGraphics(
            pass, cb, context->camera, &particle_stats_, &emitter_draws_);
        // Runs whether or not the draws were recorded, so the range that was started is closed in
        // both cases.
        gpuFrameTimerRecordPassEnd(timer, cb, 2);
        return recorded;
    }
    bool particlePassMarkSubmitted(ParticlePass* pass) override {
        return drav_native::particlePassMarkSubmitted(pass);
    }
    bool particlePassCollectCompleted(ParticlePass* pass) override {
        return drav_native::particlePassCollectCompleted(pass);
    }
    void particlePassCancelFrame(ParticlePass* pass) override {
        drav_native::particlePassCancelFrame(pass);
    }
    // The last frame's particle statistics.
    const ParticleSubmissionStats& particle_submission_stats() const { return particle_stats_; }
    // The renderer is built for the primary pass's render pass and is therefore refused until that
    // pass exists. The caller owns the result and returns it through destroyWeaponFxRenderer.
    WeaponFxRenderer* createWeaponFxRenderer(RendererDeviceServices* services,
                                             renderer_context* context) override {
        if (context == nullptr || context->primary_pass == nullptr) return nullptr;
        const WeaponFxRendererConfig config{services, primaryPassRenderPass(context->primary_pass),
                                            nullptr};
        return drav_native::createWeaponFxRenderer(&config);
    }
    // Hands the renderer this frame's entities together with the scene extent and camera;
    // recordWeaponFxRenderer takes no frame, so the entities have to arrive here first.
    void syncWeaponFxRenderer(WeaponFxRenderer* renderer, renderer_context* context,
                              const ApplicationFrame* frame) override {
        if (renderer == nullptr || context == nullptr || frame == nullptr) return;
        // The extent is that of the scene image, packed into one number, and becomes 0 when there
        // is no primary pass.
        drav_native::syncWeaponFxRenderer(renderer, &frame->head.entities,
                                          packed_scene_extent(context->primary_pass),
                                          context->camera);
    }
    void weapon_fx_telemetry(const WeaponFxRenderer* renderer, WeaponFxTelemetry* out) override {
        drav_native::getWeaponFxTelemetry(out, renderer);
    }
    void recordWeaponFxRenderer(WeaponFxRenderer* renderer, renderer_context* context) override {
        if (renderer == nullptr || context == nullptr || context->primary_pass == nullptr) return;
        const PrimaryPass* pass = context->primary_pass;
        // Effects belong to the world part of the pass; after primaryPassEndWorld nothing more is
        // recorded here.
        if (pass->recording_state != kPrimaryRecordingWorld) return;
        drav_native::recordWeaponFxRenderer(renderer, recording_primary(pass),
                                            packed_scene_extent(pass), context->camera);
    }
    void destroyWeaponFxRenderer(WeaponFxRenderer* renderer) override {
        drav_native::destroyWeaponFxRenderer(renderer);
    }
    // The renderer comes from the context and not from the caller, since the set-up creates it. It
    // may be null there, because a composition need not list explosions.
    void recordExplosionFxRenderer(renderer_context* context) override {
        if (context == nullptr || context->primary_pass == nullptr) return;
        const PrimaryPass* pass = context->primary_pass;
        if (pass->recording_state != kPrimaryRecordingWorld) return;
        drav_native::recordExplosionFxRenderer(context->explosion_fx, recording_primary(pass),
                                               packed_scene_extent(pass), context->camera);
    }
    // Reports what beginPrimaryPass stored last, so between frames it holds the previous frame's
    // number. The context argument plays no part.
    std::uint64_t primary_pass_submitted_instances(const renderer_context*) override {
        return scene_draws_.instancesDrawn;
    }

    // The allocation context comes from the services, and destroyBufferMemory must be given the
    // same services so that the allocation returns to where it came from.
    bool tryCreateNamedBufferMemory(RendererDeviceServices* services, BufferAllocation* out,
                                    std::uint64_t size, std::uint32_t usage,
                                    std::uint32_t properties, const char* owner,
                                    std::uint32_t lifetime) override {
        return drav_native::tryCreateNamedBufferMemory(
            rendererDeviceServicesAllocationContext(services), out, size, usage, properties, owner,
            lifetime);
    }
    void destroyBufferMemory(RendererDeviceServices* services,
                             BufferAllocation* allocation) override {
        drav_native::destroyBufferMemory(rendererDeviceServicesAllocationContext(services),
                                         allocation);
    }
    // The image always uses optimal tiling, whose memory layout is private to the driver. Reading
    // pixels back therefore goes through copy_image_to_buffer and not through mapping the image's
    // memory. The caller receives image and memory as two handles and releases both.
    bool createNamedImage(RendererDeviceServices* services, std::uint32_t width,
                          std::uint32_t height, std::uint32_t format, std::uint32_t usage,
                          std::uint32_t properties, VkImage* out_image, VkDeviceMemory* out_memory,
                          const char* owner, std::uint32_t lifetime) override {
        return drav_native::createNamedImage(
            rendererDeviceServicesDevice(services), rendererDeviceServicesPhysicalDevice(services),
            width, height, static_cast<VkFormat>(format), VK_IMAGE_TILING_OPTIMAL, usage,
            properties, out_image, out_memory, owner, lifetime);
    }
    // Destroys the image alone; the memory behind it is released separately through
    // releaseVulkanMemory.
    void destroy_image(RendererDeviceServices* services, VkImage image) override {
        if (image != VK_NULL_HANDLE)
            vkDestroyImage(rendererDeviceServicesDevice(services), image, nullptr);
    }
    void releaseVulkanMemory(RendererDeviceServices* services, VkDeviceMemory* memory) override {
        drav_native::releaseVulkanMemory(rendererDeviceServicesDevice(services), memory);
    }
    VkCommandBuffer allocate_command_buffer(RendererDeviceServices* services) override {
        VkCommandBuffer* buffers =
            allocateCommandBuffers(rendererDeviceServicesDevice(services),
                                   rendererDeviceServicesApplicationCommandPool(services), 1);
        if (buffers == nullptr) return VK_NULL_HANDLE;
        VkCommandBuffer buffer = buffers[0];
        // allocateCommandBuffers returns a heap array even for one buffer. Only the array is freed
        // here; the handle copied out of it stays valid and belongs to the pool until
        // free_command_buffer.
        delete[] buffers;
        return buffer;
    }
    // Frees to the same application pool that allocate_command_buffer draws from, as Vulkan
    // requires. The device must have finished with the buffer; wait_device_idle is one way to make
    // sure.
    void free_command_buffer(RendererDeviceServices* services, VkCommandBuffer buffer) override {
        if (buffer != VK_NULL_HANDLE)
            vkFreeCommandBuffers(rendererDeviceServicesDevice(services),
                                 rendererDeviceServicesApplicationCommandPool(services), 1,
                                 &buffer);
    }
    bool begin_command_buffer(VkCommandBuffer buffer) override {
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        // The buffer is promised to be submitted once per recording, so it has to be recorded
        // again before another submission.
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        return vkBeginCommandBuffer(buffer, &begin) == VK_SUCCESS;
    }
    bool end_command_buffer(VkCommandBuffer buffer) override {
        return vkEndCommandBuffer(buffer) == VK_SUCCESS;
    }
    bool rendererRecordResourceTransitions(VkCommandBuffer buffer, const std::uint64_t* batch,
                                           const VkBufferMemoryBarrier* buffer_barriers,
                                           std::uint64_t buffer_count,
                                           const VkImageMemoryBarrier* image_barriers,
                                           std::uint64_t image_count) override {
        return drav_native::rendererRecordResourceTransitions(
            buffer, batch, buffer_barriers, buffer_count, image_barriers, image_count);
    }
    // Copies the top mip level of the first layer, from corner to corner and without scaling. The
    // source must already be in the transfer-source layout and the destination in the
    // transfer-destination layout; rendererRecordResourceTransitions can record those changes
    // beforehand.
    void copy_image(VkCommandBuffer buffer, VkImage source, VkImage destination,
                    std::uint32_t width, std::uint32_t height) override {
        VkImageCopy region{};
        region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.extent = {width, height, 1};
        vkCmdCopyImage(buffer, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    }
    void copy_image_to_buffer(VkCommandBuffer buffer, VkImage source, VkBuffer destination,
                              std::uint32_t width, std::uint32_t height) override {
        // The row length and image height left at 0 mean tightly packed rows. With 4 bytes a
        // texel, a 640 by 480 image fills 640 * 480 * 4 = 1228800 bytes from the start of the
        // buffer, which must be at least that large.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {width, height, 1};
        vkCmdCopyImageToBuffer(buffer, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination, 1,
                               &region);
    }
    // Maps from offset 0, and null stands for failure. The memory must have been allocated as host
    // visible, must not be mapped already, and stays mapped until unmap_memory.
    void* map_memory(RendererDeviceServices* services, VkDeviceMemory memory,
                     std::uint64_t size) override {
        void* data = nullptr;
        if (vkMapMemory(rendererDeviceServicesDevice(services), memory, 0, size, 0, &data) !=
            VK_SUCCESS)
            return nullptr;
        return data;
    }
    void unmap_memory(RendererDeviceServices* services, VkDeviceMemory memory) override {
        vkUnmapMemory(rendererDeviceServicesDevice(services), memory);
    }

    // The host's bridge has no composition callback.
    ApplicationFrame* applicationFrameInitialize() override {
        auto* frame = new (std::nothrow) ApplicationFrame{};
        // Only the value 1 counts as success. On anything else the frame is freed here, so the
        // caller gets either a ready frame or null.
        if (frame != nullptr && drav_native::applicationFrameInitialize(frame, nullptr) != 1) {
            delete frame;
            return nullptr;
        }
        return frame;
    }
    // The frame's contents are released first and the object after them. It expects a frame from
    // applicationFrameInitialize, which allocates with the matching new.
    void applicationFrameDestroy(ApplicationFrame* frame) override {
        drav_native::applicationFrameDestroy(frame);
        delete frame;
    }
    std::int32_t applicationFrameCapture(ApplicationFrame* frame) override {
        return drav_native::applicationFrameCapture(frame);
    }
    std::int32_t applicationFrameSynchronizeViews(ApplicationFrame* frame) override {
        return drav_native::applicationFrameSynchronizeViews(frame);
    }
    int buildLightingUBO(std::uint8_t* lighting, const HostCamera* camera,
                         const BridgeView<const HostLightRecord*>* lights, float scene_opacity,
                         const renderer_context* context,
                         const drav_entry_abi::RawShadowFocusPullV1* shadow_focus,
                         bool refresh_shadow, double now) override {
        return drav_native::buildLightingUBO(lighting, camera, lights, scene_opacity, context,
                                             shadow_focus, refresh_shadow, now);
    }
    void applyExplosionFxLights(renderer_context* context, std::uint8_t* lighting) override {
        if (context != nullptr)
            drav_native::applyExplosionFxLights(context->explosion_fx, lighting);
    }
    void syncExplosionFxRenderer(renderer_context* context, double now) override {
        if (context != nullptr) drav_native::syncExplosionFxRenderer(context->explosion_fx, now);
    }
    void applyEntityChanges(RenderEntity* entity) override {
        drav_native::applyEntityChanges(entity);
    }
    void applyEmitterChanges(HostParticleEmitter* emitter) override {
        drav_native::applyEmitterChanges(emitter);
    }
    // The free function needs the Vulkan device itself, so without a context or device the update
    // is skipped. The transform update below follows the same rule.
    void updateEmitterParamsUBO(renderer_context* context,
                                const HostParticleEmitter* emitter) override {
        if (context != nullptr && context->device_context != nullptr)
            drav_native::updateEmitterParamsUBO(context->device_context->device, emitter);
    }
    void updateEmitterTransformUBO(renderer_context* context, const HostParticleEmitter* emitter,
                                   const HostCamera* camera) override {
        if (context != nullptr && context->device_context != nullptr)
            drav_native::updateEmitterTransformUBO(context->device_context->device, emitter,
                                                   camera);
    }

    std::uint32_t application_present_mode(const renderer_context* context) override {
        return context == nullptr || context->device_context == nullptr
                   ? 0
                   : static_cast<std::uint32_t>(context->device_context->present_mode);
    }

    // ---- Residency: models are promoted to the device in bounded steps and bound to a material
    // set of the primary pass.
    void* createModelPromotionDevice(const ModelPromotionDeviceContext& context) override {
        // Remembered because bind_material_descriptor_set receives no context and still needs the
        // application's sampler. The pointer is borrowed, so the promotion device must be created
        // before materials are bound, and the context must outlive their binding.
        promotion_application_ = context.application;
        return drav_native::createModelPromotionDevice(&context);
    }
    std::uint32_t bind_material_descriptor_set(PrimaryPass* pass, const void* material,
                                               ResidencyMaterialSet* out) override {
        const VkSampler sampler =
            promotion_application_ == nullptr ? VK_NULL_HANDLE : promotion_application_->sampler;
        // The set is both input and output: the one the caller already holds is passed in, so
        // `out` must be initialised before the call. Whatever bind_model_material leaves in it is
        // written back without regard to the result.
        VkDescriptorSet set = descriptor_set_of_residency_material_set(*out);
        const auto result = static_cast<std::uint32_t>(bind_model_material(
            pass, sampler, static_cast<const ModelDeviceData*>(material), &set));
        *out = residency_material_set_of_descriptor_set(set);
        return result;
    }
    // Releasing an empty set returns 0 and does not touch the pass. The set arrives by value, so
    // the caller's own copy is unchanged and must be forgotten by the caller.
    std::int32_t release_material_descriptor_set(PrimaryPass* pass,
                                                 ResidencyMaterialSet material_set) override {
        VkDescriptorSet set = descriptor_set_of_residency_material_set(material_set);
        return set == VK_NULL_HANDLE ? 0 : primaryPassReleaseMaterialDescriptorSet(pass, &set);
    }
    std::int32_t wait_device_idle(renderer_context* context) override {
        // With no services there is no device work to wait for, and 0 equals VK_SUCCESS, so the
        // caller sees a completed wait.
        if (context == nullptr || context->device_services == nullptr) return 0;
        return vkDeviceWaitIdle(rendererDeviceServicesDevice(context->device_services));
    }

  protected:
    // The shadow pass over the casters `source` plans; the scene's half supplies the source.
    void record_shadow_pass(ShadowPassResult* result, renderer_context* context,
                            bool shadows_enabled, const ShadowDrawSource& source,
                            FrameContext* frame) {
        if (result == nullptr) return;
        // A missing context is reported as a failure with the other fields at their defaults, not
        // as shadows being off. The timer flag is not changed on this path.
        if (context == nullptr) {
            *result = ShadowPassResult{};
            result->failed = 1;
            return;
        }
        drav_native::recordShadowPassCommandBuffer(result, context->shadow_pass, shadows_enabled,
                                                   source, drav_native::frameContextGpuTimer(frame),
                                                   frame);
        // Tells beginPrimaryPass whether the frame's GPU timer is already running. If no shadow
        // buffer was recorded the flag is false, and the primary pass starts the timer itself.
        shadow_timer_started_ = result->recorded != 0;
    }

    // Set by derivations that pin the render quality instead of the machine's selection.
    const RenderQualityPolicy* render_quality_override_ = nullptr;
    // The last frame's figures, which the host's read_renderer_figures reports.
    ParticleSubmissionStats particle_stats_{};
    BasicInstanceDrawStats scene_draws_{};  // the primary pass's draws of the last frame
    ParticleDrawResult emitter_draws_{};    // the particle draws of the last frame

  private:
    renderer_context* promotion_application_ = nullptr;  // whose sampler materials use
    bool shadow_timer_started_ = false;  // this frame's shadow buffer began the GPU timer
    // Width in the low 32 bits, height in the high 32 bits.
    static std::uint64_t packed_scene_extent(const PrimaryPass* pass) {
        if (pass == nullptr) return 0;
        const VkExtent2D extent = primaryPassSceneExtent(pass);
        // Height is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
        // undefined. For 1920 by 1080 this gives 1080 * 4294967296 + 1920 = 4638564681600, or
        // 0x438 above 0x00000780.
        return (std::uint64_t{extent.height} << 32) | extent.width;
    }
    static VkCommandBuffer recording_primary(const PrimaryPass* pass) {
        // The index is valid only below image_count: with 3 images, 0 to 2 select a buffer, and 3
        // or more gives VK_NULL_HANDLE and reads nothing past the array. The pass itself must not
        // be null, which the callers check first.
        return pass->recording_image < pass->image_count
                   ? pass->command_buffers[pass->recording_image]
                   : VK_NULL_HANDLE;
    }
};

}  // namespace drav_native
