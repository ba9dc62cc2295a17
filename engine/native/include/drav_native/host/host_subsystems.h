#pragma once
// The one seam between the desktop host run and the subsystems it drives: the window system, the
// Vulkan renderer core, scene rendering, UI text and audio. Each operation keeps the name the
// renderer and its neighbours give it. The build's implementation (vulkan_host_subsystems) is the
// real renderer core over lavapipe or a GPU, FreeType and OpenAL; tests replace it only where a
// real device cannot be made to answer on demand (acquire, submit and present results, failing
// captures). Main thread only.
//
// Light on purpose: Vulkan and GLFW types are named, never included. The frame loop's command
// buffers, semaphores and fence are the opaque handles of gpu_frame_handles.h, so that the host run
// names no Vulkan type; only the frame capture's device services (renderer/frame_capture.cpp)
// take Vulkan's.

#include "drav_entry_abi/render_composition_v1.h"
#include "drav_native/host/gpu_frame_handles.h"
#include "drav_native/host/residency_subsystems.h"
#include "drav_native/host/vulkan_handles.h"

#include <cstddef>
#include <cstdint>

namespace drav_entry_abi {
struct RawShadowFocusPullV1;
}

namespace drav_native {

struct renderer_context;
struct RendererDeviceServices;
struct FrameContext;
struct GpuFrameTimer;
struct TesseranCapture;
struct UiRendererTelemetry;
// Stand-ins of the scene and audio subsystems, each an opaque owner.
struct HostCamera;
struct ParticlePass;
struct WeaponFxRenderer;
struct WeaponFxTelemetry;
struct ApplicationFrame;
struct ApplicationPresentation;
struct ApplicationAudio;
struct RenderVisibleEntityList;
struct RenderEntity;
struct ShadowPassResult;
struct HostParticleEmitter;
struct HostLightRecord;
struct HostRendererFigures;
template <typename T>
struct BridgeView;
struct LocalLightingUniform;
struct LocalLightingTelemetry;
struct LocalLightingSelection;
struct ProductApplicationHost;

inline constexpr std::uint32_t kGpuTimedPassCount = 6;

// The sound counters the final resources line prints.
struct AudioResourceCounters {
    std::size_t sounds;
    std::size_t sounds_peak;
    std::size_t sound_sources;
    std::size_t sound_sources_peak;
    std::size_t sound_source_limit;
    std::size_t silent_sounds;
    std::size_t silent_sounds_peak;
    std::size_t silent_sound_fallbacks;
    std::size_t sound_resources;
};

// The previous frame's GPU time, whole and per timed pass.
struct GpuFrameTiming {
    double frame_milliseconds;
    double pass_milliseconds[kGpuTimedPassCount];
    std::uint32_t pass_mask;
};

// How much rendering work the device is given, settled once at application creation (the tier,
// the features and the reasons each was given up) and corrected by the bloom and image-based
// lighting reports and by swapchain resizes. Plain data; the host's graphics-settings snapshot
// takes the tier and the fallback bits.
struct RenderQualityPolicy {
    std::uint32_t requested_tier;  // 1 when the choice is automatic
    std::uint32_t automatic_tier;
    std::uint32_t tier;          // 0 low, 1 balanced, 2 high, 3 ultra
    std::uint32_t scene_format;  // Vulkan format number of the HDR scene colour
    std::uint8_t hdr;
    std::uint8_t bloom_enabled;
    std::uint32_t bloom_technique;  // 0 off, 1 threshold-9tap, 2 pyramid
    std::uint8_t shadows;
    std::uint8_t plume_enabled;
    std::uint8_t plume_volume;
    std::uint8_t environment_response;
    std::uint8_t image_based_lighting;
    std::uint32_t shadow_resolution;
    std::uint32_t procedural_octaves;
    std::uint32_t celestial_quality;
    std::uint32_t environment_quality;
    std::uint32_t image_based_lighting_quality;
    std::uint32_t material_tier;
    std::uint32_t post_quality;
    std::uint32_t bloom_levels;
    std::uint32_t features;
    std::uint32_t fallback;
    std::uint8_t bloom_construction_failed;
    std::uint8_t image_based_lighting_construction_failed;
    std::uint64_t bloom_bytes;
    float exposure;
    float post_values[3];  // post-processing values 2, 3 and 4
    std::uint8_t editor_profile;
    float scene_scale;
    std::uint32_t shading_path;  // 0 full, 1 the software rasterizer's cheaper shading
    float max_anisotropy;        // the material sampler's limit; 1 turns anisotropic filtering off
    std::uint8_t nearest_mip;    // 1: the material sampler reads one mip level, not a blend of two
};

// Results are Vulkan results where the operation wraps one (0 success, negative errors). The
// residency operations come from ResidencySubsystems.
class HostSubsystems : public ResidencySubsystems {
  public:
    virtual ~HostSubsystems() = default;

    // ---- Window system (GLFW).
    virtual double get_time() = 0;
    virtual void poll_events() = 0;
    virtual void wait_events_timeout(double seconds) = 0;
    virtual int window_should_close(GLFWwindow* window) = 0;
    virtual void framebuffer_size(GLFWwindow* window, int* width, int* height) = 0;
    virtual void window_size(GLFWwindow* window, int* width, int* height) = 0;
    virtual int window_attribute(GLFWwindow* window, int attribute) = 0;
    virtual void terminate_window_library() = 0;

    // ---- UI text.
    virtual std::int32_t uiTextInitialize(const char* primary_font_path) = 0;
    virtual std::int32_t uiTextRegisterFallbackFont(const char* font_path) = 0;
    virtual void uiTextShutdown() = 0;

    // ---- Renderer context.
    virtual renderer_context* createApplication(
        const drav_entry_abi::RawRenderCompositionV1* composition, const char* default_title) = 0;
    virtual void destroyApplication(renderer_context* context) = 0;
    virtual GLFWwindow* application_window(const renderer_context* context) = 0;
    virtual RendererDeviceServices* application_device_services(
        const renderer_context* context) = 0;
    virtual bool application_swapchain_extent(const renderer_context* context, std::uint32_t* width,
                                              std::uint32_t* height) = 0;
    virtual std::uint32_t application_generation_number(const renderer_context* context) = 0;
    virtual const RenderQualityPolicy* application_render_quality(
        const renderer_context* context) = 0;
    virtual PrimaryPass* application_primary_pass(const renderer_context* context) = 0;
    virtual HostCamera* application_camera(const renderer_context* context) = 0;
    virtual void set_application_camera(renderer_context* context, HostCamera* camera) = 0;
    // The framebuffer-resized mark: set by a resize or a stress request, cleared by a successful
    // swapchain replacement.
    virtual void request_swapchain_replacement(renderer_context* context) = 0;
    virtual bool swapchain_replacement_requested(const renderer_context* context) = 0;
    virtual bool rendererSwapchainGenerationDescribe(RendererSwapchainGeneration* out,
                                                     const renderer_context* context) = 0;
    // Replaces the swapchain by the next generation together with the capture in `capture_slot`.
    virtual std::int32_t recreateApplicationSwapchain(renderer_context* context,
                                                      TesseranCapture** capture_slot) = 0;

    // ---- Frame context, passes, submission.
    virtual FrameContext* frameContextCreate(RendererDeviceServices* services,
                                             std::uint32_t slot_index) = 0;
    virtual bool frameContextRecreateSynchronization(FrameContext* frame) = 0;
    virtual bool frameContextBegin(FrameContext* frame,
                                   const RendererSwapchainGeneration* generation) = 0;
    virtual bool frameContextSetAcquiredImage(FrameContext* frame, std::uint32_t image_index) = 0;
    virtual bool frameContextAppendCommandBuffer(FrameContext* frame, GpuCommandBuffer buffer) = 0;
    virtual std::int32_t frameContextResetCompletionFence(FrameContext* frame) = 0;
    virtual bool frameContextMarkSubmitted(FrameContext* frame) = 0;
    virtual void frameContextCancelFailedSubmission(FrameContext* frame) = 0;
    virtual std::int32_t frameContextWaitForCompletion(FrameContext* frame,
                                                       std::uint64_t timeout_nanoseconds) = 0;
    virtual std::int32_t frameContextResetRecordingPool(FrameContext* frame) = 0;
    // What the frame's bridge dropped while the frame before it was on the device, once that frame
    // has completed and its results are read.
    virtual bool frame_context_run_deferred_releases(FrameContext* frame) = 0;
    virtual bool frameContextHasPendingSubmission(const FrameContext* frame) = 0;
    virtual GpuFrameTimer* frameContextGpuTimer(FrameContext* frame) = 0;
    virtual GpuSemaphore frameContextImageAvailableSemaphore(const FrameContext* frame) = 0;
    virtual GpuSemaphore frameContextRenderFinishedSemaphore(const FrameContext* frame) = 0;
    virtual GpuFence frameContextCompletionFence(const FrameContext* frame) = 0;
    virtual const GpuCommandBuffer* frameContextCommandBuffers(const FrameContext* frame) = 0;
    virtual std::uint32_t frameContextCommandBufferCount(const FrameContext* frame) = 0;
    virtual void frameContextDestroy(FrameContext* frame) = 0;

    // vkAcquireNextImageKHR without a time limit, signalling the semaphore.
    virtual std::int32_t acquire_next_image(renderer_context* context, GpuSemaphore image_available,
                                            std::uint32_t* image_index) = 0;
    virtual std::int32_t renderSubmit(renderer_context* context, const GpuSemaphore* wait,
                                      const GpuSemaphore* signal, GpuFence fence,
                                      const GpuCommandBuffer* command_buffers,
                                      std::uint32_t count) = 0;
    virtual std::int32_t renderPresent(renderer_context* context, const GpuSemaphore* wait,
                                       std::uint32_t image_index) = 0;
    // The primary pass's command buffer for the image, begun (null on failure).
    // Plans the frame's instanced draws before the image is acquired.
    virtual bool syncPrimaryPass(renderer_context* context, const RenderVisibleEntityList* visible,
                                 const HostCamera* camera, const void* lighting_uniform,
                                 const void* local_lighting_uniform) = 0;
    // The directional shadow pass over all of the frame's entities: records its command buffer
    // when a refresh is pending and reports what it did in `result` (its failed flag ends the
    // run). A recorded buffer begins the frame's GPU timer, so the primary pass then does not.
    virtual void recordShadowPassCommandBuffer(ShadowPassResult* result, renderer_context* context,
                                               bool shadows_enabled, RenderEntity* const* entities,
                                               std::uint64_t count, FrameContext* frame) = 0;
    virtual GpuCommandBuffer shadowPassCommandBuffer(const renderer_context* context) = 0;
    virtual GpuCommandBuffer beginPrimaryPass(renderer_context* context,
                                              const RendererSwapchainGeneration* generation,
                                              std::uint32_t image_index, FrameContext* frame) = 0;
    // The UI renderer's world panels into the primary pass while it records the world.
    virtual void recordWorldUiRenderer(renderer_context* context) = 0;
    // Ends the world part of the primary pass begun for the frame (its GPU timer pass).
    virtual bool primaryPassEndWorld(renderer_context* context, FrameContext* frame) = 0;
    virtual bool completePrimaryPass(renderer_context* context, FrameContext* frame) = 0;
    virtual void cancelPrimaryPassFrame(renderer_context* context) = 0;
    // The post-process pass exists only with HDR.
    virtual bool application_has_post_process(const renderer_context* context) = 0;
    // The image's recorded command buffer, null on failure.
    virtual GpuCommandBuffer recordPostProcessCommandBuffer(renderer_context* context,
                                                            std::uint32_t image_index,
                                                            FrameContext* frame) = 0;
    virtual GpuCommandBuffer recordDisplayPass(renderer_context* context,
                                               const RendererSwapchainGeneration* generation,
                                               std::uint32_t image_index, FrameContext* frame) = 0;
    // The UI renderer: its rebuild from the frame's UI commands and its counters.
    virtual bool application_has_ui_renderer(const renderer_context* context) = 0;
    virtual bool syncUiRenderer(renderer_context* context, const ApplicationFrame* frame) = 0;
    virtual void getUiRendererTelemetry(const renderer_context* context,
                                        UiRendererTelemetry* out) = 0;
    virtual bool gpuFrameTimerReadTiming(GpuFrameTimer* timer, GpuFrameTiming* out) = 0;
    virtual ParticlePass* createParticlePass(RendererDeviceServices* services) = 0;
    virtual void destroyParticlePass(ParticlePass* pass) = 0;
    // The particle pass's frame (composition kind 5): the consolidated compute recording before
    // the image's passes, its buffer (null for an empty batch), the draws into the primary pass
    // after its world part, the submitted mark (commits the emitters' resets), the retirement
    // after the fence (reads the live counts back), and the cancel of a failed frame.
    virtual bool particlePassPrepare(ParticlePass* pass, HostParticleEmitter* const* emitters,
                                     std::uint32_t count, float delta_seconds,
                                     FrameContext* frame) = 0;
    virtual GpuCommandBuffer particlePassComputeCommandBuffer(const ParticlePass* pass) = 0;
    virtual bool particlePassRecordGraphics(ParticlePass* pass, renderer_context* context,
                                            FrameContext* frame) = 0;
    virtual bool particlePassMarkSubmitted(ParticlePass* pass) = 0;
    virtual bool particlePassCollectCompleted(ParticlePass* pass) = 0;
    virtual void particlePassCancelFrame(ParticlePass* pass) = 0;
    // The weapon effects renderer over the primary pass (null when it cannot be made), the
    // frame's quads from every entity of the synchronised bridge at the primary pass's scene
    // extent with the context's camera, and their draw into the world part of the primary pass
    // being recorded. A null renderer does nothing.
    virtual WeaponFxRenderer* createWeaponFxRenderer(RendererDeviceServices* services,
                                                     renderer_context* context) = 0;
    virtual void syncWeaponFxRenderer(WeaponFxRenderer* renderer, renderer_context* context,
                                      const ApplicationFrame* frame) = 0;
    virtual void recordWeaponFxRenderer(WeaponFxRenderer* renderer, renderer_context* context) = 0;
    virtual void destroyWeaponFxRenderer(WeaponFxRenderer* renderer) = 0;
    // The renderer's quad figures for the reports; `out` arrives zeroed and a seam without the
    // renderer leaves it so.
    virtual void weapon_fx_telemetry(const WeaponFxRenderer*, WeaponFxTelemetry*) {}
    // The explosion layers into the world part of the primary pass being recorded.
    virtual void recordExplosionFxRenderer(renderer_context* context) = 0;
    // Basic instances the primary pass begun last drew.
    virtual std::uint64_t primary_pass_submitted_instances(const renderer_context* context) = 0;

    // ---- What the frame capture uses of the device.
    virtual bool tryCreateNamedBufferMemory(RendererDeviceServices* services, BufferAllocation* out,
                                            std::uint64_t size, std::uint32_t usage,
                                            std::uint32_t properties, const char* owner,
                                            std::uint32_t lifetime) = 0;
    virtual void destroyBufferMemory(RendererDeviceServices* services,
                                     BufferAllocation* allocation) = 0;
    virtual bool createNamedImage(RendererDeviceServices* services, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t format, std::uint32_t usage,
                                  std::uint32_t properties, VkImage* out_image,
                                  VkDeviceMemory* out_memory, const char* owner,
                                  std::uint32_t lifetime) = 0;
    virtual void destroy_image(RendererDeviceServices* services, VkImage image) = 0;
    virtual void releaseVulkanMemory(RendererDeviceServices* services, VkDeviceMemory* memory) = 0;
    virtual VkCommandBuffer allocate_command_buffer(RendererDeviceServices* services) = 0;
    virtual void free_command_buffer(RendererDeviceServices* services, VkCommandBuffer buffer) = 0;
    // Begins for one submission.
    virtual bool begin_command_buffer(VkCommandBuffer buffer) = 0;
    virtual bool end_command_buffer(VkCommandBuffer buffer) = 0;
    virtual bool rendererRecordResourceTransitions(VkCommandBuffer buffer,
                                                   const std::uint64_t* batch,
                                                   const VkBufferMemoryBarrier* buffer_barriers,
                                                   std::uint64_t buffer_barrier_count,
                                                   const VkImageMemoryBarrier* image_barriers,
                                                   std::uint64_t image_barrier_count) = 0;
    // Whole-image copies at level 0; the buffer copy is tightly packed.
    virtual void copy_image(VkCommandBuffer buffer, VkImage source, VkImage destination,
                            std::uint32_t width, std::uint32_t height) = 0;
    virtual void copy_image_to_buffer(VkCommandBuffer buffer, VkImage source, VkBuffer destination,
                                      std::uint32_t width, std::uint32_t height) = 0;
    virtual void* map_memory(RendererDeviceServices* services, VkDeviceMemory memory,
                             std::uint64_t size) = 0;
    virtual void unmap_memory(RendererDeviceServices* services, VkDeviceMemory memory) = 0;

    // ---- Scene rendering.
    virtual HostCamera* createDefaultCamera() = 0;
    virtual void destroyCamera(HostCamera* camera) = 0;
    virtual ApplicationFrame* applicationFrameInitialize() = 0;
    virtual void applicationFrameDestroy(ApplicationFrame* frame) = 0;
    virtual std::int32_t applicationFrameCapture(ApplicationFrame* frame) = 0;
    virtual std::int32_t applicationFrameSynchronizeViews(ApplicationFrame* frame) = 0;
    virtual bool buildTransitionedLocalLightingUBO(LocalLightingUniform* uniform,
                                                   LocalLightingTelemetry* telemetry,
                                                   LocalLightingSelection* selection,
                                                   const HostCamera* camera,
                                                   const BridgeView<const HostLightRecord*>* lights,
                                                   std::uint32_t tier) = 0;
    virtual ApplicationPresentation* dravApplicationPresentationInitialize(
        renderer_context* context) = 0;
    virtual void dravApplicationPresentationDestroy(ApplicationPresentation* presentation) = 0;
    // Pulls the product's presentation into the prepared bridge: lights, UI commands in
    // framebuffer pixels, the world-UI frame, and the entities and emitters of the scene. False
    // refuses the frame (the line is printed) and the run ends.
    virtual bool dravApplicationPresentationCapture(ApplicationPresentation* presentation,
                                                    ProductApplicationHost* host,
                                                    ApplicationFrame* frame, std::uint32_t width,
                                                    std::uint32_t height, bool append) = 0;
    // The shadow focus the last pull brought, for the lighting uniform; null without one.
    virtual const drav_entry_abi::RawShadowFocusPullV1* application_presentation_shadow_focus(
        const ApplicationPresentation* presentation) = 0;
    // The 448-byte global lighting block; 1 when built. The explosion lights go into its free
    // global slots afterwards.
    virtual int buildLightingUBO(std::uint8_t* lighting, const HostCamera* camera,
                                 const BridgeView<const HostLightRecord*>* lights,
                                 float scene_opacity, const renderer_context* context,
                                 const drav_entry_abi::RawShadowFocusPullV1* shadow_focus,
                                 bool refresh_shadow, double now) = 0;
    virtual void applyExplosionFxLights(renderer_context* context, std::uint8_t* lighting) = 0;
    virtual std::uint32_t renderMeshCullingEnabledForMode(const char* mode) = 0;
    virtual RenderVisibleEntityList* renderVisibleEntityListInitialize(std::uint32_t capacity,
                                                                       std::uint32_t culling) = 0;
    virtual void renderVisibleEntityListDestroy(RenderVisibleEntityList* list) = 0;
    // The scene's per-frame work once the bridge's views are synchronised: each entity's model and
    // attachment matrices, the visible-entity list over the frame's entities for the camera
    // (false when it cannot be built), and each emitter's transform.
    virtual void applyEntityChanges(RenderEntity* entity) = 0;
    virtual bool renderVisibleEntityListBuild(RenderVisibleEntityList* list,
                                              const BridgeView<RenderEntity*>* entities,
                                              const HostCamera* camera) = 0;
    virtual void applyEmitterChanges(HostParticleEmitter* emitter) = 0;
    // An emitter's parameter uniform and its transform uniform (with the camera's view,
    // projection and eye); an emitter without GPU buffers is skipped.
    virtual void updateEmitterParamsUBO(renderer_context* context,
                                        const HostParticleEmitter* emitter) = 0;
    virtual void updateEmitterTransformUBO(renderer_context* context,
                                           const HostParticleEmitter* emitter,
                                           const HostCamera* camera) = 0;
    // Ages the explosion effects against the frame time, early in the frame (before the product's
    // update), so that events submitted during the pull start at this frame.
    virtual void syncExplosionFxRenderer(renderer_context* context, double now) = 0;

    // ---- Audio.
    // The host run's audio context, asked for when the product declares audio: null when not
    // asked, when DRAV_AUDIO_DISABLED switches it off or when no device opens (the run is then
    // silent). The run destroys it with its application context.
    virtual AudioContext* createAudioContext(bool asked) = 0;
    virtual void destroyAudioContext(AudioContext* audio) = 0;
    virtual ApplicationAudio* applicationAudioCreate() = 0;
    virtual void applicationAudioDestroy(ApplicationAudio* audio) = 0;
    virtual bool applicationAudioCapture(ApplicationAudio* audio, void* host_record) = 0;
    virtual void setListenerPosition(float x, float y, float z) = 0;
    // Slots of the capture holding a sound handle, for the update-anomaly line.
    virtual std::uint32_t applicationAudioLoadedVoiceCount(const ApplicationAudio*) { return 0; }
    // The sound counters of the final resources line.
    virtual AudioResourceCounters audio_resource_counters() { return {}; }

    // ---- Performance reports and screenshots; a seam without a renderer answers nothing.
    // The swapchain's present mode (a VkPresentModeKHR number).
    virtual std::uint32_t application_present_mode(const renderer_context*) { return 0; }
    // What the renderer recorded in the last frame over the visible list; `out` arrives zeroed.
    virtual void read_renderer_figures(const renderer_context*, const RenderVisibleEntityList*,
                                       HostRendererFigures*) {}
    // Hands the 160 x 90 RGBA screenshot thumbnail to the UI renderer; true when it took it.
    virtual bool update_host_screenshot_thumbnail(renderer_context*, const std::uint8_t*,
                                                  std::uint64_t) {
        return false;
    }
};

// The build's subsystems: GLFW, the Vulkan renderer core, FreeType and OpenAL.
HostSubsystems& vulkan_host_subsystems();

}  // namespace drav_native
