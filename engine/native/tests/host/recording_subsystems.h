/*
 * Implements the host subsystem interface as a programmable double: a test fills in public maps
 * and flags, lets the host run call the virtual methods, then reads back what was recorded. Calls
 * that matter to a test append a line to one shared log, so the order across different subsystems
 * can be checked as well as the number of calls. Objects handed out are balanced against objects
 * given back in a per-kind tally. Where the run needs an opaque pointer, several methods hand out
 * the address of a private integer, which serves for identity and has no real object behind it. A
 * second, scope-bound type replaces the input sources so that such a run needs no window.
 */
#pragma once
// A recording stand-in for the host run's subsystems, for what a real device does not answer on
// demand: scripted acquire, submit and present results and failing captures. The frame context
// is the real one over fake synchronisation operations; the frame capture and its publication
// queue are the real ones over fake device memory; there is no window.

#include "drav_native/host/desktop_input.h"
#include "drav_native/host/frame_capture.h"
#include "drav_native/host/host_subsystems.h"
#include "renderer/frame_context.h"
#include "renderer/render_bridge.h"
#include "renderer/shadow_pass.h"
#include "residency/headless_residency.h"
#include "scene/camera.h"
#include "scene/local_lighting.h"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace drav_host_test {

// The run reads the scripted fields directly when it calls in, so set them before the call they
// should affect. Several returned pointers refer to members of this object, so it must stay alive
// and in place until the run has finished with them.
class RecordingSubsystems : public drav_native::HostSubsystems {
  public:
    RecordingSubsystems();
    ~RecordingSubsystems() override;

    // Scripted answers by 1-based call number; calls not listed succeed.
    std::map<int, std::int32_t> acquire_results;
    // Keys count calls of this operation, not frames, so the two can drift apart. If frame 1 ends
    // before it submits anything, the submit of frame 2 is call 1, and an entry under key 2 waits
    // for the submit after it.
    std::map<int, std::int32_t> submit_results;
    std::map<int, bool> sync_primary_results;  // by call number, 1-based
    std::map<int, bool> end_world_results;     // by call number, 1-based
    std::map<int, bool> post_process_results;  // by call number, 1-based
    std::map<int, bool> display_results;       // by call number, 1-based
    std::map<int, bool> sync_ui_results;       // by call number, 1-based
    // By call number, 1-based; unlisted calls record and submit when shadows are on.
    std::map<int, drav_native::ShadowPassResult> shadow_results;
    // Particle pass answers by call number (1-based); unlisted calls succeed. With
    // `particle_compute` a prepared frame has a compute buffer (handle 3).
    std::map<int, bool> particle_prepare_results;
    std::map<int, bool> particle_graphics_results;
    std::map<int, bool> particle_submitted_results;
    std::map<int, bool> particle_collect_results;
    bool particle_compute = false;
    // Presentation pull answers by call number (1-based); unlisted calls succeed. Each pull
    // records the extent it was given and whether it appended.
    std::map<int, bool> presentation_capture_results;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> presentation_extents;
    int presentation_appends = 0;
    const void* presentation_token = nullptr;  // what the presentation's initialize answered
    // How many lighting blocks were built, and the shadow focus each was handed.
    std::vector<const void*> lighting_shadow_focus;
    // The bridge's light capacity after the capture, by capture number (1-based).
    std::map<int, std::uint32_t> light_capacities;
    // Read afresh at each query by application_has_post_process, so a change during a run shows in
    // the next answer.
    bool post_process = false;  // the application has a post-process pass (HDR)
    std::map<int, std::int32_t> present_results;
    std::map<int, bool> map_fails;
    std::map<int, std::pair<int, int>> framebuffer_sizes;  // by frame (poll_events count)
    std::map<int, int> key_taps;  // a key pressed and released during that frame's event poll
    std::uint32_t width = 320;
    std::uint32_t height = 180;
    int visible = 0;
    // One log for the whole object, in call order. Some entries carry arguments after the name,
    // such as "syncWeaponFxRenderer renderer=token frame", so an exact comparison needs the full
    // text and a search by name alone needs count_prefix. Not every method writes here: several of
    // the trivial answers below leave no entry.
    std::vector<std::string> calls;
    // Hands out a token audio context when the run asks for one.
    bool grant_audio = false;
    int count(const std::string& call) const;
    // The render quality the application reports, and the composition the real bridge is made
    // with (none, as the build's host has).
    drav_native::RenderQualityPolicy quality{};
    drav_native::ApplicationFrameCompositionCallback bridge_callback = nullptr;
    // The most non-zero bytes the loop's local-lighting block held when the next frame began.
    std::size_t local_lighting_nonzero_bytes = 0;

    double get_time() override;
    void poll_events() override;
    void wait_events_timeout(double seconds) override;
    // No window ever asks to close here, so a test has to end the run by some other route.
    int window_should_close(GLFWwindow*) override { return 0; }
    void framebuffer_size(GLFWwindow*, int* w, int* h) override;
    void window_size(GLFWwindow*, int* w, int* h) override;
    int window_attribute(GLFWwindow*, int attribute) override;
    // The entry is the short word "terminate", not the method's name, so look for that text in the
    // log.
    void terminate_window_library() override { calls.push_back("terminate"); }
    // Answers 1 without looking at the argument and without a log entry, so no font file is
    // needed.
    std::int32_t uiTextInitialize(const char*) override { return 1; }
    // The count is raised before it is returned, so the first registration answers 1 and the
    // second 2. uiTextShutdown sets it back to 0, and the next registration after that answers 1
    // again.
    std::int32_t uiTextRegisterFallbackFont(const char*) override { return ++fallbacks_; }
    void uiTextShutdown() override { fallbacks_ = 0; }
    drav_native::renderer_context* createApplication(const drav_entry_abi::RawRenderCompositionV1*,
                                                     const char*) override;
    void destroyApplication(drav_native::renderer_context*) override;
    GLFWwindow* application_window(const drav_native::renderer_context*) override;
    drav_native::RendererDeviceServices* application_device_services(
        const drav_native::renderer_context*) override {
        // The same member is returned for whichever context is passed, null included, so the
        // pointer stays equal across calls and is owned by this object. A caller must not release
        // it.
        return &services_;
    }
    bool application_swapchain_extent(const drav_native::renderer_context*, std::uint32_t* w,
                                      std::uint32_t* h) override;
    std::uint32_t application_generation_number(const drav_native::renderer_context*) override {
        return generation_;
    }
    const drav_native::RenderQualityPolicy* application_render_quality(
        const drav_native::renderer_context*) override {
        // A pointer to the public field, not a copy: a test that edits `quality` during the run
        // changes what a holder of this pointer sees.
        return &quality;
    }
    drav_native::PrimaryPass* application_primary_pass(
        const drav_native::renderer_context*) override {
        // An identity token: the pointer refers to a plain int. It can be compared and passed back
        // to these methods, but code that reads it as a PrimaryPass would read memory that holds
        // no such object.
        return reinterpret_cast<drav_native::PrimaryPass*>(&primary_pass_token_);
    }
    drav_native::HostCamera* application_camera(const drav_native::renderer_context*) override {
        return camera_;
    }
    void set_application_camera(drav_native::renderer_context*,
                                drav_native::HostCamera* camera) override {
        // Stores the pointer and nothing more. The previous camera is not released here, so
        // replacing one leaves its destruction to whoever made it; passing null detaches the
        // current one.
        camera_ = camera;
    }
    void request_swapchain_replacement(drav_native::renderer_context*) override {
        // A latch: asking twice has the same effect as asking once, and the query below reads the
        // flag without clearing it, so repeated queries keep answering true until the flag is
        // reset elsewhere.
        replacement_ = true;
    }
    bool swapchain_replacement_requested(const drav_native::renderer_context*) override {
        return replacement_;
    }
    bool rendererSwapchainGenerationDescribe(drav_native::RendererSwapchainGeneration* out,
                                             const drav_native::renderer_context*) override;
    std::int32_t recreateApplicationSwapchain(drav_native::renderer_context*,
                                              drav_native::TesseranCapture** slot) override;
    drav_native::FrameContext* frameContextCreate(drav_native::RendererDeviceServices*,
                                                  std::uint32_t) override;
    bool frameContextRecreateSynchronization(drav_native::FrameContext* f) override;
    bool frameContextBegin(drav_native::FrameContext* f,
                           const drav_native::RendererSwapchainGeneration* g) override;
    bool frameContextSetAcquiredImage(drav_native::FrameContext* f, std::uint32_t i) override;
    bool frameContextAppendCommandBuffer(drav_native::FrameContext* f,
                                         drav_native::GpuCommandBuffer b) override;
    std::int32_t frameContextResetCompletionFence(drav_native::FrameContext* f) override;
    bool frameContextMarkSubmitted(drav_native::FrameContext* f) override;
    void frameContextCancelFailedSubmission(drav_native::FrameContext* f) override;
    std::int32_t frameContextWaitForCompletion(drav_native::FrameContext* f,
                                               std::uint64_t t) override;
    std::int32_t frameContextResetRecordingPool(drav_native::FrameContext* f) override;
    bool frame_context_run_deferred_releases(drav_native::FrameContext* f) override;
    bool frameContextHasPendingSubmission(const drav_native::FrameContext* f) override;
    drav_native::GpuFrameTimer* frameContextGpuTimer(drav_native::FrameContext* f) override;
    drav_native::GpuSemaphore frameContextImageAvailableSemaphore(
        const drav_native::FrameContext* f) override;
    drav_native::GpuSemaphore frameContextRenderFinishedSemaphore(
        const drav_native::FrameContext* f) override;
    drav_native::GpuFence frameContextCompletionFence(const drav_native::FrameContext* f) override;
    const drav_native::GpuCommandBuffer* frameContextCommandBuffers(
        const drav_native::FrameContext* f) override;
    std::uint32_t frameContextCommandBufferCount(const drav_native::FrameContext* f) override;
    void frameContextDestroy(drav_native::FrameContext* f) override;
    std::int32_t acquire_next_image(drav_native::renderer_context*, drav_native::GpuSemaphore,
                                    std::uint32_t* index) override;
    std::int32_t renderSubmit(drav_native::renderer_context*, const drav_native::GpuSemaphore*,
                              const drav_native::GpuSemaphore*, drav_native::GpuFence,
                              const drav_native::GpuCommandBuffer* buffers,
                              std::uint32_t count) override;
    std::int32_t renderPresent(drav_native::renderer_context*, const drav_native::GpuSemaphore*,
                               std::uint32_t) override;
    void recordShadowPassCommandBuffer(drav_native::ShadowPassResult* result,
                                       drav_native::renderer_context*, bool shadows_enabled,
                                       drav_native::RenderEntity* const* entities,
                                       std::uint64_t count, drav_native::FrameContext*) override;
    drav_native::GpuCommandBuffer shadowPassCommandBuffer(
        const drav_native::renderer_context*) override;
    drav_native::GpuCommandBuffer beginPrimaryPass(
        drav_native::renderer_context*, const drav_native::RendererSwapchainGeneration* g,
        std::uint32_t, drav_native::FrameContext*) override;
    bool syncPrimaryPass(drav_native::renderer_context*,
                         const drav_native::RenderVisibleEntityList* visible,
                         const drav_native::HostCamera* camera, const void* lighting_uniform,
                         const void* local_lighting_uniform) override;
    void recordWorldUiRenderer(drav_native::renderer_context*) override {
        calls.push_back("recordWorldUiRenderer");
    }
    bool primaryPassEndWorld(drav_native::renderer_context*, drav_native::FrameContext*) override;
    bool completePrimaryPass(drav_native::renderer_context*, drav_native::FrameContext*) override;
    // Returns nothing, so the log entry is the trace by which a test can tell that an abandoned
    // frame was cancelled, and at what point relative to the other calls.
    void cancelPrimaryPassFrame(drav_native::renderer_context*) override {
        calls.push_back("cancelPrimaryPassFrame");
    }
    bool application_has_post_process(const drav_native::renderer_context*) override {
        return post_process;
    }
    drav_native::GpuCommandBuffer recordPostProcessCommandBuffer(
        drav_native::renderer_context*, std::uint32_t image_index,
        drav_native::FrameContext*) override;
    drav_native::GpuCommandBuffer recordDisplayPass(
        drav_native::renderer_context*, const drav_native::RendererSwapchainGeneration* g,
        std::uint32_t image_index, drav_native::FrameContext*) override;
    // Fixed at true, so the run takes its user interface path whatever the context; scripted
    // failures of that path come from sync_ui_results.
    bool application_has_ui_renderer(const drav_native::renderer_context*) override { return true; }
    bool syncUiRenderer(drav_native::renderer_context*,
                        const drav_native::ApplicationFrame* frame) override;
    void getUiRendererTelemetry(const drav_native::renderer_context*,
                                drav_native::UiRendererTelemetry* out) override;
    bool gpuFrameTimerReadTiming(drav_native::GpuFrameTimer*,
                                 drav_native::GpuFrameTiming*) override {
        // The output structure is left untouched, so a caller must check the result before it
        // reads any timing. This stands for a frame with no GPU timing available.
        return false;
    }
    drav_native::ParticlePass* createParticlePass(drav_native::RendererDeviceServices*) override;
    void destroyParticlePass(drav_native::ParticlePass* pass) override;
    bool particlePassPrepare(drav_native::ParticlePass*, drav_native::HostParticleEmitter* const*,
                             std::uint32_t count, float, drav_native::FrameContext*) override;
    drav_native::GpuCommandBuffer particlePassComputeCommandBuffer(
        const drav_native::ParticlePass*) override;
    bool particlePassRecordGraphics(drav_native::ParticlePass*, drav_native::renderer_context*,
                                    drav_native::FrameContext*) override;
    bool particlePassMarkSubmitted(drav_native::ParticlePass*) override;
    bool particlePassCollectCompleted(drav_native::ParticlePass*) override;
    // Logged separately from the primary pass cancellation, so a test can check that both happened
    // and in which order.
    void particlePassCancelFrame(drav_native::ParticlePass*) override {
        calls.push_back("particlePassCancelFrame");
    }
    // A token renderer unless `weapon_renderer_fails`; its calls are recorded.
    drav_native::WeaponFxRenderer* createWeaponFxRenderer(drav_native::RendererDeviceServices*,
                                                          drav_native::renderer_context*) override {
        // Logged before the failure check, so a refused creation still counts as an attempt while
        // `live` stays unchanged.
        calls.push_back("createWeaponFxRenderer");
        if (weapon_renderer_fails) return nullptr;
        // Adds one to the "weapon-fx" tally, which destroyWeaponFxRenderer takes off again. The
        // token is the same on each creation, so two creations without a destruction show up as a
        // tally of 2, not as two different pointers.
        make("weapon-fx");
        return weapon_token();
    }
    void syncWeaponFxRenderer(drav_native::WeaponFxRenderer* renderer,
                              drav_native::renderer_context*,
                              const drav_native::ApplicationFrame* frame) override {
        // The text encodes both arguments. The token with a frame gives "syncWeaponFxRenderer
        // renderer=token frame"; a null renderer without a frame gives "syncWeaponFxRenderer
        // renderer=none". A pointer other than the token also reads as "none".
        calls.push_back(std::string("syncWeaponFxRenderer renderer=") +
                        (renderer == weapon_token() ? "token" : "none") +
                        (frame != nullptr ? " frame" : ""));
    }
    void recordWeaponFxRenderer(drav_native::WeaponFxRenderer* renderer,
                                drav_native::renderer_context*) override {
        // Uses the same token or none wording as the sync entry but has no frame part, so the two
        // possible entries can be compared exactly.
        calls.push_back(std::string("recordWeaponFxRenderer renderer=") +
                        (renderer == weapon_token() ? "token" : "none"));
    }
    void destroyWeaponFxRenderer(drav_native::WeaponFxRenderer* renderer) override {
        // Null returns before the log and the tally are touched. After a failed creation the run
        // can therefore pass null here without adding a destruction entry or driving the tally
        // below zero.
        if (renderer == nullptr) return;
        calls.push_back("destroyWeaponFxRenderer");
        drop("weapon-fx");
    }
    void recordExplosionFxRenderer(drav_native::renderer_context*) override {
        calls.push_back("recordExplosionFxRenderer");
    }
    // The basic instances each begun primary pass reports, by call number (1-based); 1 otherwise.
    std::map<int, std::uint64_t> submitted_instances;
    std::uint64_t primary_pass_submitted_instances(const drav_native::renderer_context*) override {
        // The key is the number of log entries so far that start with "beginPrimaryPass", so
        // repeated queries within one pass agree. With submitted_instances holding {2, 5}, the
        // answer is 1 after the first begin and 5 after the second. Before the first begin the key
        // is 0, which a 1-based script does not list, so the answer is 1. Clearing `calls` during
        // a run restarts this numbering.
        const auto found = submitted_instances.find(count_prefix("beginPrimaryPass"));
        return found == submitted_instances.end() ? 1 : found->second;
    }
    // Consulted at each creation, so a test can refuse one attempt and allow the next by changing
    // it in between.
    bool weapon_renderer_fails = false;
    // Public so that a test can compare a pointer it was given with the one handed out. Like the
    // other tokens it must not be dereferenced.
    drav_native::WeaponFxRenderer* weapon_token() {
        return reinterpret_cast<drav_native::WeaponFxRenderer*>(&weapon_token_storage_);
    }
    // Matches the start of each entry, which finds calls whatever arguments follow the name.
    // Longer names with the same start count too: after "createAudioContext" and
    // "createAudioContext asked", the prefix "createAudioContext" gives 2 and "createAudioContext
    // asked" gives 1. An empty prefix counts the whole log.
    int count_prefix(const std::string& prefix) const {
        int n = 0;
        for (const auto& call : calls)
            n += call.starts_with(prefix) ? 1 : 0;
        return n;
    }
    bool tryCreateNamedBufferMemory(drav_native::RendererDeviceServices*,
                                    drav_native::BufferAllocation* out, std::uint64_t size,
                                    std::uint32_t, std::uint32_t, const char* owner,
                                    std::uint32_t) override;
    void destroyBufferMemory(drav_native::RendererDeviceServices*,
                             drav_native::BufferAllocation* allocation) override;
    bool createNamedImage(drav_native::RendererDeviceServices*, std::uint32_t, std::uint32_t,
                          std::uint32_t, std::uint32_t, std::uint32_t, VkImage* image,
                          VkDeviceMemory* memory, const char* owner, std::uint32_t) override;
    void destroy_image(drav_native::RendererDeviceServices*, VkImage) override;
    void releaseVulkanMemory(drav_native::RendererDeviceServices*, VkDeviceMemory* memory) override;
    VkCommandBuffer allocate_command_buffer(drav_native::RendererDeviceServices*) override;
    void free_command_buffer(drav_native::RendererDeviceServices*, VkCommandBuffer) override;
    // Reports success without using the handle, which is why a made-up command buffer value can
    // pass through here. Neither begin nor end is logged, so their pairing cannot be checked from
    // `calls`.
    bool begin_command_buffer(VkCommandBuffer) override { return true; }
    bool end_command_buffer(VkCommandBuffer) override { return true; }
    // The barriers are accepted and dropped. A test sees neither their layouts nor their access
    // masks, so this double gives no evidence that a transition is right.
    bool rendererRecordResourceTransitions(VkCommandBuffer, const std::uint64_t*,
                                           const VkBufferMemoryBarrier*, std::uint64_t,
                                           const VkImageMemoryBarrier*, std::uint64_t) override {
        return true;
    }
    // No pixels move in either copy, so what a capture later reads from mapped memory does not
    // come from the image it asked to copy. A test can check the flow of a capture this way, but
    // not the rendered contents.
    void copy_image(VkCommandBuffer, VkImage, VkImage, std::uint32_t, std::uint32_t) override {}
    void copy_image_to_buffer(VkCommandBuffer, VkImage, VkBuffer, std::uint32_t,
                              std::uint32_t) override {}
    void* map_memory(drav_native::RendererDeviceServices*, VkDeviceMemory,
                     std::uint64_t size) override;
    // Nothing to undo and nothing logged, so a mapping left open does not show up through this
    // call.
    void unmap_memory(drav_native::RendererDeviceServices*, VkDeviceMemory) override {}
    drav_native::HostCamera* createDefaultCamera() override;
    void destroyCamera(drav_native::HostCamera* camera) override;
    drav_native::ApplicationFrame* applicationFrameInitialize() override;
    void applicationFrameDestroy(drav_native::ApplicationFrame*) override;
    std::int32_t applicationFrameCapture(drav_native::ApplicationFrame* frame) override;
    std::int32_t applicationFrameSynchronizeViews(drav_native::ApplicationFrame* frame) override;
    bool buildTransitionedLocalLightingUBO(drav_native::LocalLightingUniform* uniform,
                                           drav_native::LocalLightingTelemetry* telemetry,
                                           drav_native::LocalLightingSelection* selection,
                                           const drav_native::HostCamera* camera,
                                           const drav_native::LocalLightsView* lights,
                                           std::uint32_t tier) override;
    drav_native::ApplicationPresentation* dravApplicationPresentationInitialize(
        drav_native::renderer_context*) override;
    void dravApplicationPresentationDestroy(drav_native::ApplicationPresentation*) override;
    bool dravApplicationPresentationCapture(drav_native::ApplicationPresentation*,
                                            drav_native::ProductApplicationHost*,
                                            drav_native::ApplicationFrame*, std::uint32_t width,
                                            std::uint32_t height, bool append) override;
    const drav_entry_abi::RawShadowFocusPullV1* application_presentation_shadow_focus(
        const drav_native::ApplicationPresentation* presentation) override;
    int buildLightingUBO(std::uint8_t* lighting, const drav_native::HostCamera*,
                         const drav_native::BridgeView<const drav_native::HostLightRecord*>*, float,
                         const drav_native::renderer_context*,
                         const drav_entry_abi::RawShadowFocusPullV1* shadow_focus, bool,
                         double) override;
    void applyExplosionFxLights(drav_native::renderer_context*, std::uint8_t*) override;
    // The mode string is not read, so culling is on for each mode name and for null alike.
    std::uint32_t renderMeshCullingEnabledForMode(const char*) override { return 1; }
    drav_native::RenderVisibleEntityList* renderVisibleEntityListInitialize(std::uint32_t,
                                                                            std::uint32_t) override;
    void renderVisibleEntityListDestroy(drav_native::RenderVisibleEntityList*) override;
    // The real scene operations, each recorded by name.
    void applyEntityChanges(drav_native::RenderEntity* entity) override;
    bool renderVisibleEntityListBuild(drav_native::RenderVisibleEntityList* list,
                                      const drav_native::BridgeView<drav_native::RenderEntity*>* v,
                                      const drav_native::HostCamera* camera) override;
    void applyEmitterChanges(drav_native::HostParticleEmitter* emitter) override;
    void updateEmitterParamsUBO(drav_native::renderer_context*,
                                const drav_native::HostParticleEmitter* emitter) override;
    void updateEmitterTransformUBO(drav_native::renderer_context*,
                                   const drav_native::HostParticleEmitter* emitter,
                                   const drav_native::HostCamera* camera) override;
    // By call number, 1-based; unlisted builds run the real list.
    std::map<int, bool> visible_build_results;
    // What the last visible-list build listed.
    std::vector<const drav_native::RenderEntity*> last_visible;
    // The log holds the name alone; the time goes to explosion_sync_times. Both are appended in
    // the same call, so the nth time belongs to the nth entry of this name as long as a test
    // clears both together or neither.
    void syncExplosionFxRenderer(drav_native::renderer_context*, double now) override {
        calls.push_back("syncExplosionFxRenderer");
        explosion_sync_times.push_back(now);
    }
    std::vector<double> explosion_sync_times;
    drav_native::ApplicationAudio* applicationAudioCreate() override;
    void applicationAudioDestroy(drav_native::ApplicationAudio*) override;
    // Succeeds without touching either pointer, so audio capture cannot be what stops a frame
    // here.
    bool applicationAudioCapture(drav_native::ApplicationAudio*, void*) override { return true; }
    // No audio device: the run stays silent unless `grant_audio` hands out a token context.
    drav_native::AudioContext* createAudioContext(bool asked) override {
        // The entry differs by argument and is written before the decision below, so a request
        // that ends in silence can still be told apart from a run that did not want audio.
        calls.push_back(asked ? "createAudioContext asked" : "createAudioContext");
        // Both conditions are needed: a context is granted when the run asks and the test allows
        // it, and the other three combinations answer null. A null answer skips make, so the
        // "audio context" tally moves only for a granted context.
        if (!asked || !grant_audio) return nullptr;
        make("audio context");
        return reinterpret_cast<drav_native::AudioContext*>(&audio_context_token_);
    }
    void destroyAudioContext(drav_native::AudioContext* audio) override {
        // A silent run holds a null context, and giving it back leaves no entry and no change in
        // the tally. An entry therefore means that a granted context was returned.
        if (audio == nullptr) return;
        calls.push_back("destroyAudioContext");
        drop("audio context");
    }
    void setListenerPosition(float, float, float) override {
        // The coordinates are not kept, so a test can check that the listener was moved and when,
        // but not where to.
        calls.push_back("setListenerPosition");
    }

    // Without `promotion_device` no promotion device is made and the residency device service
    // cannot be; with it, the headless host's device stands in.
    bool promotion_device = false;
    void* createModelPromotionDevice(
        const drav_native::ModelPromotionDeviceContext& context) override {
        // Logged whether or not a device is made, so a test can tell a refused request from one
        // that was not made at all.
        calls.push_back("createModelPromotionDevice");
        return promotion_device ? headless_.createModelPromotionDevice(context) : nullptr;
    }
    void* createAudioPromotionDevice(drav_native::AudioContext*) override { return nullptr; }
    // Both model tables follow the same flag as the device above and come from the same headless
    // host. Set promotion_device before the run starts: changing it midway could leave the run
    // with a device but no tables, or the reverse.
    const drav_entry_abi::RawModelPreparationTableV1* model_preparation_table() override {
        return promotion_device ? headless_.model_preparation_table() : nullptr;
    }
    const drav_entry_abi::RawModelPromotionTableV1* model_promotion_table() override {
        return promotion_device ? headless_.model_promotion_table() : nullptr;
    }
    // Null whatever promotion_device says, as are the audio device and the audio promotion table,
    // so the flag turns on the model side alone.
    const drav_entry_abi::RawAudioPreparationTableV1* audio_preparation_table() override {
        return nullptr;
    }
    const drav_entry_abi::RawAudioPromotionTableV1* audio_promotion_table() override {
        return nullptr;
    }
    std::uint32_t bind_material_descriptor_set(drav_native::PrimaryPass*, const void*,
                                               drav_native::ResidencyMaterialSet*) override {
        // Answers the marker for an unusable material and leaves the output set unwritten, so a
        // caller must test the returned value before it uses the set.
        return drav_native::kUnusableMaterial;
    }
    std::int32_t release_material_descriptor_set(drav_native::PrimaryPass*,
                                                 drav_native::ResidencyMaterialSet) override {
        // Accepts any set and records nothing, so releases of material sets do not appear in
        // `live`.
        return 0;
    }
    // Returns at once, since no real device has work outstanding, and adds no log entry that would
    // show where the run waited.
    std::int32_t wait_device_idle(drav_native::renderer_context*) override { return 0; }

    // Objects made and not yet released, by kind.
    std::map<std::string, int> live;

  private:
    drav_native::HeadlessResidencySubsystems headless_;
    // This and the two integers below exist for their addresses. They are separate members, so the
    // tokens made from them differ from one another, and the stored zeros carry no meaning.
    int primary_pass_token_ = 0;
    int audio_context_token_ = 0;
    int weapon_token_storage_ = 0;
    // A kind seen for the first time starts at 0 and becomes 1. The spelling must match the one
    // passed to drop, or the two calls would change different tallies.
    void make(const std::string& kind) { ++live[kind]; }
    // There is no floor at zero: a release without a matching make leaves -1, which exposes a
    // double release. A balanced kind keeps its entry with the value 0, so a leak check has to
    // look at the values and not at whether the map is empty.
    void drop(const std::string& kind) { --live[kind]; }
    drav_native::RendererDeviceServices services_{};
    // Borrowed from set_application_camera and null until then, so application_camera can answer
    // null early in a run.
    drav_native::HostCamera* camera_ = nullptr;
    // A read-only pointer that starts null, so it must be checked before the block behind it is
    // examined.
    const drav_native::LocalLightingUniform* local_lighting_ = nullptr;
    std::uint32_t generation_ = 1;
    bool replacement_ = false;
    int fallbacks_ = 0;
    int frames_polled_ = 0;
    double now_ = 100.0;
    int context_token_ = 0;
    // Room for three images, with as many views below, so an image index used with either array
    // must be 0, 1 or 2.
    VkImage images_[3] = {};
    VkImageView views_[3] = {};
    std::vector<std::uint8_t> pixels_;
    // Starts above zero, so a handle taken from this value is not mistaken for a null handle.
    std::uintptr_t next_handle_ = 0x1000;
};

// Installs window and joystick sources that need no GLFW for the scope of a test.
class NoWindowInput {
  public:
    // The replacement lasts as long as the object, so a test needs a named variable. An unnamed
    // temporary would be destroyed at the end of its own statement, before the run begins.
    NoWindowInput();
    // Locals are destroyed in reverse order, so declare this object before whatever reads input;
    // the readers are then gone by the time the replacement ends.
    ~NoWindowInput();
};

}  // namespace drav_host_test
