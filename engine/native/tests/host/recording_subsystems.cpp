/*
 * Stands in for the device, window, swapchain, passes and audio that a host frame loop drives, so
 * the loop can run without a GPU or a real window. Most calls append a line to a shared list, and
 * many then look up their result in a map keyed by how often that call was made, with success as
 * the default. Frame contexts, cameras, bridge frames and visible lists are real objects from the
 * native library, run over fake handles. Creation and destruction are reported in pairs under a
 * common name. The window callbacks reach the recorder through one file-level pointer, so one
 * recorder should exist at a time.
 */
#include "host/recording_subsystems.h"

#include "renderer/emitter/host_particle_emitter.h"
#include "renderer/frame_handles.h"
#include "renderer/lighting_uniform.h"
#include "renderer/render_entity.h"
#include "scene/ui/ui_renderer.h"
#include "scene/visibility/render_visibility.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace drav_host_test {

namespace {

using namespace drav_native;

// Makes a handle out of a plain number. The result can be compared and passed along, but nothing
// lies behind it, so it must not reach a real driver or be dereferenced.
template <class Handle>
Handle handle(std::uintptr_t value) {
    return reinterpret_cast<Handle>(value);
}

// Semaphores and fences draw from this one counter, so no two share a value: the first gets 0x9000
// and the next 0x9001. It is not reset between recorders, so a test should not expect a particular
// value.
std::uintptr_t fake_sync_next = 0x9000;
VKAPI_ATTR VkResult VKAPI_CALL create_semaphore(VkDevice, const VkSemaphoreCreateInfo*,
                                                const VkAllocationCallbacks*, VkSemaphore* out) {
    *out = handle<VkSemaphore>(fake_sync_next++);
    return VK_SUCCESS;
}
// Nothing was allocated for the fake handle, so there is nothing to release.
VKAPI_ATTR void VKAPI_CALL destroy_semaphore(VkDevice, VkSemaphore, const VkAllocationCallbacks*) {}
VKAPI_ATTR VkResult VKAPI_CALL create_fence(VkDevice, const VkFenceCreateInfo*,
                                            const VkAllocationCallbacks*, VkFence* out) {
    *out = handle<VkFence>(fake_sync_next++);
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL destroy_fence(VkDevice, VkFence, const VkAllocationCallbacks*) {}
VKAPI_ATTR VkResult VKAPI_CALL reset_fences(VkDevice, std::uint32_t, const VkFence*) {
    return VK_SUCCESS;
}
// Reports completion at once whatever the timeout, so a frame context that waits on its fence goes
// straight on.
VKAPI_ATTR VkResult VKAPI_CALL wait_for_fences(VkDevice, std::uint32_t, const VkFence*, VkBool32,
                                               std::uint64_t) {
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL reset_pool(VkDevice, VkCommandPool, VkCommandPoolResetFlags) {
    return VK_SUCCESS;
}
// The entries are matched by position, so their order must follow the declaration of
// FrameSyncOperations.
constexpr FrameSyncOperations kFakeSync{&create_semaphore, &destroy_semaphore, &create_fence,
                                        &destroy_fence,    &reset_fences,      &wait_for_fences,
                                        &reset_pool};

GLFWwindow* const kWindow = handle<GLFWwindow*>(0xabc0);

// The window callbacks are plain functions without a user argument, so they find the recorder
// here. The constructor sets it and the destructor clears it.
RecordingSubsystems* current = nullptr;

// The recorder ignores the window argument, so null is enough. A recorder must exist when this
// runs, because the pointer is used without a check.
void window_size(GLFWwindow*, int* w, int* h) {
    current->window_size(nullptr, w, h);
}
void framebuffer_size(GLFWwindow*, int* w, int* h) {
    current->framebuffer_size(nullptr, w, h);
}
void cursor(GLFWwindow*, double* x, double* y) {
    *x = 0;
    *y = 0;
}
int focused(GLFWwindow*) {
    return 1;
}
// Sizes come from the recorder, while the cursor rests at 0, 0 and the window counts as focused.
constexpr WindowInputSource kNoWindow{&window_size, &framebuffer_size, &cursor, &focused};

int no_joystick(int) {
    return 0;
}
const char* no_name(int) {
    return nullptr;
}
int no_state(int, GamepadState*) {
    return 0;
}
// One function answers both integer queries with 0 and another answers the three name queries with
// null, so no slot reports a joystick.
constexpr JoystickSource kNoJoysticks{&no_joystick, &no_joystick, &no_name,
                                      &no_name,     &no_name,     &no_state};

// Appends the call before counting, so the first call is number 1, which is the numbering used by
// the scripted maps. Only whole strings match: a detailed line such as "recordShadowPass shadows=1
// entities=4" does not raise the number of "recordShadowPass".
int call_number(std::vector<std::string>& calls, const std::string& name) {
    calls.push_back(name);
    int n = 0;
    for (const auto& call : calls)
        n += call == name ? 1 : 0;
    return n;
}

}  // namespace

// The fake sources go in before the reset, so the input state starts over with them in place.
NoWindowInput::NoWindowInput() {
    set_window_input_source(&kNoWindow);
    set_joystick_source(&kNoJoysticks);
    reset_desktop_input_state();
}

// Takes the fake tables out and resets once more, so that input from one test does not carry into
// the next.
NoWindowInput::~NoWindowInput() {
    set_window_input_source(nullptr);
    set_joystick_source(nullptr);
    reset_desktop_input_state();
}

RecordingSubsystems::RecordingSubsystems() {
    // The window callbacks now answer from this recorder, and a later one would take them over.
    current = this;
    services_.device = handle<VkDevice>(0x10);
    services_.command_pool = handle<VkCommandPool>(0x11);
    for (int i = 0; i < 3; ++i) {
        // Images get 0x20 to 0x22 and views 0x30 to 0x32. There are three because the described
        // generation reports an image count of 3.
        images_[i] = handle<VkImage>(0x20 + static_cast<std::uintptr_t>(i));
        views_[i] = handle<VkImageView>(0x30 + static_cast<std::uintptr_t>(i));
    }
    quality.scene_scale = 1.0F;
}

// Clears the pointer whichever recorder it refers to, so window sizes must not be asked for after
// this.
RecordingSubsystems::~RecordingSubsystems() {
    current = nullptr;
}

// Compares whole entries, so a call that logs both its name and a detailed line counts once under
// its plain name.
int RecordingSubsystems::count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls)
        n += c == call ? 1 : 0;
    return n;
}

// Every reading moves the clock by a millisecond, as frame work would.
double RecordingSubsystems::get_time() {
    now_ += 0.001;
    return now_;
}

// The number of polls serves as the frame number for scripted taps and framebuffer sizes, with the
// first poll as frame 1. A tap sends press and release within the same poll, so the key is already
// up when the poll returns.
void RecordingSubsystems::poll_events() {
    ++frames_polled_;
    if (const auto tap = key_taps.find(frames_polled_); tap != key_taps.end()) {
        drav_native::key_callback(nullptr, tap->second, 0, GLFW_PRESS, 0);
        drav_native::key_callback(nullptr, tap->second, 0, GLFW_RELEASE, 0);
    }
}

// Moves the clock by the whole timeout instead of sleeping, so waiting loops make progress without
// real time passing.
void RecordingSubsystems::wait_events_timeout(double seconds) {
    now_ += seconds;
}

void RecordingSubsystems::framebuffer_size(GLFWwindow*, int* w, int* h) {
    // A scripted size holds from its frame until the next scripted one. With sizes set for frames
    // 3 and 7, frame 5 finds the entry for 7 and steps back to 3. Frames 1 and 2 have nothing
    // before them and use the current width and height.
    const auto scripted = framebuffer_sizes.upper_bound(frames_polled_);
    if (scripted != framebuffer_sizes.begin()) {
        const auto& size = std::prev(scripted)->second;
        *w = size.first;
        *h = size.second;
        return;
    }
    *w = static_cast<int>(width);
    *h = static_cast<int>(height);
}

// Window and framebuffer sizes are equal, so the content scale comes out as 1.
void RecordingSubsystems::window_size(GLFWwindow* window, int* w, int* h) {
    framebuffer_size(window, w, h);
}

int RecordingSubsystems::window_attribute(GLFWwindow*, int attribute) {
    if (attribute == GLFW_VISIBLE) return visible;
    return 0;
}

renderer_context* RecordingSubsystems::createApplication(
    const drav_entry_abi::RawRenderCompositionV1*, const char*) {
    calls.push_back("createApplication");
    make("application");
    // The address of a member serves as a non-null context. It is no renderer context, so it is
    // not handed on to the native functions called in this file.
    return reinterpret_cast<renderer_context*>(&context_token_);
}

void RecordingSubsystems::destroyApplication(renderer_context* context) {
    // A null context is ignored before anything is logged, so the list shows only destructions of
    // something that was created.
    if (context == nullptr) return;
    calls.push_back("destroyApplication");
    drop("application");
}

GLFWwindow* RecordingSubsystems::application_window(const renderer_context*) {
    return kWindow;
}

// Reports the swapchain's own extent, which can lag behind the framebuffer: a scripted size
// reaches width and height only when the swapchain is recreated.
bool RecordingSubsystems::application_swapchain_extent(const renderer_context*, std::uint32_t* w,
                                                       std::uint32_t* h) {
    *w = width;
    *h = height;
    return true;
}

bool RecordingSubsystems::rendererSwapchainGenerationDescribe(RendererSwapchainGeneration* out,
                                                              const renderer_context*) {
    RendererSwapchainGeneration g{};
    g.number = generation_;
    // The swapchain handle follows the generation number, so two successive generations have
    // different handles, while the images and depth targets keep theirs.
    g.swapchain = handle<VkSwapchainKHR>(0x40 + generation_);
    g.width = width;
    g.height = height;
    g.image_format = VK_FORMAT_B8G8R8A8_UNORM;
    g.depth_format = VK_FORMAT_D32_SFLOAT;
    g.image_count = 3;
    g.images = images_;
    g.image_views = views_;
    g.depth_image = handle<VkImage>(0x50);
    g.depth_view = handle<VkImageView>(0x51);
    g.transfer_source = 1;
    *out = g;
    return true;
}

// The size is read and the generation raised before the description is made, because the new
// capture must be built for the new extent and number. A capture built from the earlier
// description would belong to the swapchain that is being replaced.
std::int32_t RecordingSubsystems::recreateApplicationSwapchain(renderer_context*,
                                                               TesseranCapture** slot) {
    calls.push_back("recreateApplicationSwapchain");
    int w = 0;
    int h = 0;
    framebuffer_size(nullptr, &w, &h);
    width = static_cast<std::uint32_t>(w);
    height = static_cast<std::uint32_t>(h);
    ++generation_;
    RendererSwapchainGeneration g{};
    rendererSwapchainGenerationDescribe(&g, nullptr);
    // The replacement is created before the old capture is destroyed, so both exist for a moment
    // and their resources overlap in the records. The slot then owns the replacement, and the
    // caller must not keep the old pointer.
    TesseranCapture* replacement = tesseranCaptureCreate(this, &services_, &g);
    tesseranCaptureDestroy(*slot);
    *slot = replacement;
    replacement_ = false;
    std::printf("[swapchain] recreated generation=%u extent=%ux%u images=3\n", generation_, width,
                height);
    return 1;
}

FrameContext* RecordingSubsystems::frameContextCreate(RendererDeviceServices* services,
                                                      std::uint32_t slot) {
    // The frame context is the real one and only its Vulkan calls are replaced, so its rules on
    // begin, submit and completion still apply in the tests.
    make("frame");
    return drav_native::frameContextCreateWithOperations(services, slot, &kFakeSync, false);
}
// Of the forwarded frame context calls, only recreation, cancellation and waiting are logged. The
// others pass through silently and leave no trace in the call list.
bool RecordingSubsystems::frameContextRecreateSynchronization(FrameContext* f) {
    calls.push_back("frameContextRecreateSynchronization");
    return drav_native::frameContextRecreateSynchronization(f);
}
bool RecordingSubsystems::frameContextBegin(FrameContext* f, const RendererSwapchainGeneration* g) {
    return drav_native::frameContextBegin(f, g);
}
bool RecordingSubsystems::frameContextSetAcquiredImage(FrameContext* f, std::uint32_t i) {
    return drav_native::frameContextSetAcquiredImage(f, i);
}
// The host passes its own command buffer type, which is converted to the Vulkan one on the way in.
// The getters below convert the other way.
bool RecordingSubsystems::frameContextAppendCommandBuffer(FrameContext* f, GpuCommandBuffer b) {
    return drav_native::frameContextAppendCommandBuffer(f, vulkan_command_buffer(b));
}
std::int32_t RecordingSubsystems::frameContextResetCompletionFence(FrameContext* f) {
    return drav_native::frameContextResetCompletionFence(f);
}
bool RecordingSubsystems::frameContextMarkSubmitted(FrameContext* f) {
    return drav_native::frameContextMarkSubmitted(f);
}
void RecordingSubsystems::frameContextCancelFailedSubmission(FrameContext* f) {
    calls.push_back("frameContextCancelFailedSubmission");
    drav_native::frameContextCancelFailedSubmission(f);
}
// The wait ends in the fake fence function, so it does not block. The log entry is how a test can
// see that the host waited.
std::int32_t RecordingSubsystems::frameContextWaitForCompletion(FrameContext* f, std::uint64_t t) {
    calls.push_back("frameContextWaitForCompletion");
    return drav_native::frameContextWaitForCompletion(f, t);
}
std::int32_t RecordingSubsystems::frameContextResetRecordingPool(FrameContext* f) {
    return drav_native::frameContextResetRecordingPool(f);
}
bool RecordingSubsystems::frame_context_run_deferred_releases(FrameContext* f) {
    return drav_native::frame_context_run_deferred_releases(f);
}
bool RecordingSubsystems::frameContextHasPendingSubmission(const FrameContext* f) {
    return drav_native::frameContextHasPendingSubmission(f);
}
GpuFrameTimer* RecordingSubsystems::frameContextGpuTimer(FrameContext* f) {
    return drav_native::frameContextGpuTimer(f);
}
GpuSemaphore RecordingSubsystems::frameContextImageAvailableSemaphore(const FrameContext* f) {
    return gpu_semaphore(drav_native::frameContextImageAvailableSemaphore(f));
}
GpuSemaphore RecordingSubsystems::frameContextRenderFinishedSemaphore(const FrameContext* f) {
    return gpu_semaphore(drav_native::frameContextRenderFinishedSemaphore(f));
}
GpuFence RecordingSubsystems::frameContextCompletionFence(const FrameContext* f) {
    return gpu_fence(drav_native::frameContextCompletionFence(f));
}
const GpuCommandBuffer* RecordingSubsystems::frameContextCommandBuffers(const FrameContext* f) {
    return gpu_command_buffers(drav_native::frameContextCommandBuffers(f));
}
std::uint32_t RecordingSubsystems::frameContextCommandBufferCount(const FrameContext* f) {
    return drav_native::frameContextCommandBufferCount(f);
}
void RecordingSubsystems::frameContextDestroy(FrameContext* f) {
    if (f == nullptr) return;
    // Checked before the context goes, since its pending state cannot be read afterwards. A
    // failure is reported, but the destruction still continues so that the records stay balanced.
    EXPECT_FALSE(drav_native::frameContextHasPendingSubmission(f))
        << "a frame context destroyed while its submission is pending";
    drop("frame");
    drav_native::frameContextDestroy(f);
}

std::int32_t RecordingSubsystems::acquire_next_image(renderer_context*, GpuSemaphore,
                                                     std::uint32_t* index) {
    const int n = call_number(calls, "acquire");
    *index = static_cast<std::uint32_t>(n % 3);
    const auto scripted = acquire_results.find(n);
    return scripted == acquire_results.end() ? VK_SUCCESS : scripted->second;
}

std::int32_t RecordingSubsystems::renderSubmit(renderer_context*, const GpuSemaphore*,
                                               const GpuSemaphore*, GpuFence,
                                               const GpuCommandBuffer* buffers,
                                               std::uint32_t count) {
    const int n = call_number(calls, "submit");
    // Adds a second entry with the buffers in submission order, by handle value. This file hands
    // out 1 for the primary pass, 3 for particle compute, 5 for shadows, 6 for post-processing and
    // 7 for display, so shadows, primary and display submitted in that order give "submitted 5 1
    // 7".
    std::string order = "submitted";
    for (std::uint32_t i = 0; i < count; ++i)
        order += " " + std::to_string(reinterpret_cast<std::uintptr_t>(buffers[i]));
    calls.push_back(order);
    // Without a scripted entry the submission succeeds. An entry under 2 changes the outcome of
    // the second submission only.
    const auto scripted = submit_results.find(n);
    return scripted == submit_results.end() ? VK_SUCCESS : scripted->second;
}

std::int32_t RecordingSubsystems::renderPresent(renderer_context*, const GpuSemaphore*,
                                                std::uint32_t) {
    // Presentations are numbered separately from acquires and submissions, so each can be made to
    // fail on its own.
    const int n = call_number(calls, "present");
    const auto scripted = present_results.find(n);
    return scripted == present_results.end() ? VK_SUCCESS : scripted->second;
}

void RecordingSubsystems::recordShadowPassCommandBuffer(ShadowPassResult* result, renderer_context*,
                                                        bool shadows_enabled, RenderEntity* const*,
                                                        std::uint64_t count, FrameContext*) {
    // The number is taken from the plain name first, and the detailed line follows as a separate
    // entry.
    const int n = call_number(calls, "recordShadowPass");
    calls.push_back("recordShadowPass shadows=" + std::to_string(shadows_enabled ? 1 : 0) +
                    " entities=" + std::to_string(count));
    const auto scripted = shadow_results.find(n);
    // A scripted result replaces the whole structure, including whether to submit, regardless of
    // the shadow setting. Otherwise both flags follow the setting: 1 with shadows on and 0 with
    // them off.
    if (scripted != shadow_results.end()) {
        *result = scripted->second;
        return;
    }
    *result = ShadowPassResult{};
    result->recorded = shadows_enabled ? 1 : 0;
    result->submit = result->recorded;
}

GpuCommandBuffer RecordingSubsystems::shadowPassCommandBuffer(const renderer_context*) {
    // The handle is returned whether or not a shadow pass was recorded, so the caller has to
    // decide from the pass result whether to submit it.
    return handle<GpuCommandBuffer>(5);
}

GpuCommandBuffer RecordingSubsystems::beginPrimaryPass(renderer_context*,
                                                       const RendererSwapchainGeneration* g,
                                                       std::uint32_t, FrameContext*) {
    // Logging the generation number shows whether the pass used the current swapchain description
    // after a recreation.
    calls.push_back("beginPrimaryPass generation=" + std::to_string(g->number));
    return handle<GpuCommandBuffer>(1);
}

bool RecordingSubsystems::syncPrimaryPass(renderer_context*, const RenderVisibleEntityList* visible,
                                          const HostCamera* camera, const void* lighting_uniform,
                                          const void* local_lighting_uniform) {
    const int n = call_number(calls, "syncPrimaryPass");
    // A missing input fails the call even if the script says success. The call is numbered before
    // this check, so a refused call still moves the script forward.
    if (visible == nullptr || camera == nullptr || lighting_uniform == nullptr ||
        local_lighting_uniform == nullptr)
        return false;
    const auto scripted = sync_primary_results.find(n);
    return scripted == sync_primary_results.end() || scripted->second;
}

namespace {

// A call that is not listed succeeds, so a script names just the failures: with 2 mapped to false,
// the first and third calls return true.
bool scripted_answer(const std::map<int, bool>& answers, int call) {
    const auto scripted = answers.find(call);
    return scripted == answers.end() || scripted->second;
}

}  // namespace

bool RecordingSubsystems::primaryPassEndWorld(renderer_context*, FrameContext*) {
    return scripted_answer(end_world_results, call_number(calls, "primaryPassEndWorld"));
}

// This step has no script and always succeeds. Failures of the primary pass can be scripted at its
// sync or at the end of the world pass.
bool RecordingSubsystems::completePrimaryPass(renderer_context*, FrameContext*) {
    calls.push_back("completePrimaryPass");
    return true;
}

GpuCommandBuffer RecordingSubsystems::recordPostProcessCommandBuffer(renderer_context*,
                                                                     std::uint32_t image_index,
                                                                     FrameContext*) {
    // The detailed line is logged before the scripted answer is looked up, so a failed recording
    // still shows its image index. Failure is reported as a null command buffer.
    const int n = call_number(calls, "recordPostProcess");
    calls.push_back("recordPostProcess image=" + std::to_string(image_index));
    return scripted_answer(post_process_results, n) ? handle<GpuCommandBuffer>(6) : nullptr;
}

GpuCommandBuffer RecordingSubsystems::recordDisplayPass(renderer_context*,
                                                        const RendererSwapchainGeneration* g,
                                                        std::uint32_t image_index, FrameContext*) {
    // Numbered apart from post-processing, so either pass can fail alone in the same frame. The
    // entry keeps both generation and image, which lets a test match it with the acquired image.
    const int n = call_number(calls, "recordDisplayPass");
    calls.push_back("recordDisplayPass generation=" + std::to_string(g->number) +
                    " image=" + std::to_string(image_index));
    return scripted_answer(display_results, n) ? handle<GpuCommandBuffer>(7) : nullptr;
}

bool RecordingSubsystems::syncUiRenderer(renderer_context*, const ApplicationFrame* frame) {
    // The number is taken first, so a null frame also uses up a scripted answer.
    const int n = call_number(calls, "syncUiRenderer");
    return frame != nullptr && scripted_answer(sync_ui_results, n);
}

void RecordingSubsystems::getUiRendererTelemetry(const renderer_context*,
                                                 UiRendererTelemetry* out) {
    // The native function gets a null context because the one used here is only a token.
    drav_native::getUiRendererTelemetry(out, nullptr);
}

// The emitter count goes into a detailed line, so a test can see how many emitters reached the
// pass. The emitters themselves are not touched.
bool RecordingSubsystems::particlePassPrepare(ParticlePass*, HostParticleEmitter* const*,
                                              std::uint32_t count, float, FrameContext*) {
    const int n = call_number(calls, "particlePassPrepare");
    calls.push_back("particlePassPrepare emitters=" + std::to_string(count));
    return scripted_answer(particle_prepare_results, n);
}
GpuCommandBuffer RecordingSubsystems::particlePassComputeCommandBuffer(const ParticlePass*) {
    // Null stands for a frame without compute work. The flag is independent of the prepare result,
    // so a test sets both as it needs them.
    return particle_compute ? handle<GpuCommandBuffer>(3) : nullptr;
}
bool RecordingSubsystems::particlePassRecordGraphics(ParticlePass*, renderer_context*,
                                                     FrameContext*) {
    return scripted_answer(particle_graphics_results,
                           call_number(calls, "particlePassRecordGraphics"));
}
// Recording, marking and collecting have scripts of their own, so a failure can be placed before
// or after the submission.
bool RecordingSubsystems::particlePassMarkSubmitted(ParticlePass*) {
    return scripted_answer(particle_submitted_results,
                           call_number(calls, "particlePassMarkSubmitted"));
}
bool RecordingSubsystems::particlePassCollectCompleted(ParticlePass*) {
    return scripted_answer(particle_collect_results,
                           call_number(calls, "particlePassCollectCompleted"));
}

ParticlePass* RecordingSubsystems::createParticlePass(RendererDeviceServices*) {
    make("particles");
    // Shares its address with the renderer context, which works because the two are told apart by
    // type and neither is read through.
    return reinterpret_cast<ParticlePass*>(&context_token_);
}
void RecordingSubsystems::destroyParticlePass(ParticlePass* pass) {
    if (pass != nullptr) drop("particles");
}

bool RecordingSubsystems::tryCreateNamedBufferMemory(RendererDeviceServices*, BufferAllocation* out,
                                                     std::uint64_t size, std::uint32_t,
                                                     std::uint32_t, const char* owner,
                                                     std::uint32_t) {
    calls.push_back(std::string("buffer ") + owner);
    // One pixel array backs all buffers, so a new buffer clears it and may move it. A pointer from
    // an earlier mapping must not be used after this.
    pixels_.assign(size, 0);
    out->buffer = handle<VkBuffer>(next_handle_++);
    out->memory = handle<VkDeviceMemory>(next_handle_++);
    // Buffer and memory count as one item under "memory", the same name that images use, and one
    // drop settles it.
    make("memory");
    return true;
}
void RecordingSubsystems::destroyBufferMemory(RendererDeviceServices*, BufferAllocation* a) {
    // The memory handle decides whether anything is counted. The allocation is cleared afterwards,
    // so destroying it twice drops it once.
    if (a->memory != VK_NULL_HANDLE) drop("memory");
    *a = BufferAllocation{};
}
bool RecordingSubsystems::createNamedImage(RendererDeviceServices*, std::uint32_t, std::uint32_t,
                                           std::uint32_t, std::uint32_t, std::uint32_t,
                                           VkImage* image, VkDeviceMemory* memory,
                                           const char* owner, std::uint32_t) {
    calls.push_back(std::string("image ") + owner);
    *image = handle<VkImage>(next_handle_++);
    *memory = handle<VkDeviceMemory>(next_handle_++);
    // The count stands for the image's memory, so it is settled in releaseVulkanMemory and
    // destroying the image alone changes nothing.
    make("memory");
    return true;
}
void RecordingSubsystems::destroy_image(RendererDeviceServices*, VkImage) {}
void RecordingSubsystems::releaseVulkanMemory(RendererDeviceServices*, VkDeviceMemory* memory) {
    // The caller's handle is set to null after the drop, so releasing the same variable again has
    // no effect.
    if (*memory != VK_NULL_HANDLE) drop("memory");
    *memory = VK_NULL_HANDLE;
}
VkCommandBuffer RecordingSubsystems::allocate_command_buffer(RendererDeviceServices*) {
    make("command buffer");
    // The value 2 is used by none of the pass buffers, so a submission that includes this buffer
    // can be recognised in the "submitted" entry.
    return handle<VkCommandBuffer>(2);
}
void RecordingSubsystems::free_command_buffer(RendererDeviceServices*, VkCommandBuffer buffer) {
    if (buffer != VK_NULL_HANDLE) drop("command buffer");
}

// The readback holds red-first red pixels (the format is blue-first, so BMPs show blue).
void* RecordingSubsystems::map_memory(RendererDeviceServices*, VkDeviceMemory, std::uint64_t size) {
    const int n = call_number(calls, "map");
    // A scripted failure returns before the pixels change. The map numbers start at 1, as for the
    // other scripts.
    if (map_fails.count(n) != 0) return nullptr;
    pixels_.resize(size);
    // Writes the bytes 0, 0, 255, 255 for each pixel. The bound of i + 3 keeps the writes inside
    // the array and leaves a tail shorter than four bytes as it was.
    for (std::size_t i = 0; i + 3 < pixels_.size(); i += 4) {
        pixels_[i] = 0;
        pixels_[i + 1] = 0;
        pixels_[i + 2] = 255;
        pixels_[i + 3] = 255;
    }
    return pixels_.data();
}

// The camera is a real one, so the visibility and lighting code can read it. Only its creation and
// destruction are recorded.
HostCamera* RecordingSubsystems::createDefaultCamera() {
    make("camera");
    return drav_native::createDefaultCamera();
}
void RecordingSubsystems::destroyCamera(HostCamera* camera) {
    if (camera == nullptr) return;
    drop("camera");
    drav_native::destroyCamera(camera);
}
ApplicationFrame* RecordingSubsystems::applicationFrameInitialize() {
    auto* frame = new ApplicationFrame{};
    // If the native initialisation fails, the frame is freed at once and not counted, so the
    // caller gets null and has nothing to destroy.
    if (drav_native::applicationFrameInitialize(frame, bridge_callback) != 1) {
        delete frame;
        return nullptr;
    }
    make("bridge frame");
    return frame;
}
void RecordingSubsystems::applicationFrameDestroy(ApplicationFrame* frame) {
    if (frame == nullptr) return;
    // The native destroy releases what the frame holds and must run before the frame itself is
    // deleted.
    drop("bridge frame");
    drav_native::applicationFrameDestroy(frame);
    delete frame;
}
std::int32_t RecordingSubsystems::applicationFrameCapture(ApplicationFrame* frame) {
    const int n = call_number(calls, "applicationFrameCapture");
    // The uniform remembered from the last lighting build is examined before this capture, so it
    // shows what the previous frame left there. On the first capture nothing has been built yet
    // and the check is skipped. The uniform must therefore stay alive between frames.
    if (local_lighting_ != nullptr) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(local_lighting_);
        std::size_t nonzero = 0;
        for (std::size_t i = 0; i < sizeof *local_lighting_; ++i)
            nonzero += bytes[i] != 0 ? 1 : 0;
        // Keeps the highest count seen, so one frame with lighting data is enough to show, even if
        // later frames are dark.
        local_lighting_nonzero_bytes = std::max(local_lighting_nonzero_bytes, nonzero);
    }
    const std::int32_t captured = drav_native::applicationFrameCapture(frame);
    const auto capacity = light_capacities.find(n);
    // The capacity is changed after the real capture, so the capture itself is unaffected and the
    // steps after it see the scripted value.
    if (capacity != light_capacities.end()) frame->head.lights.capacity = capacity->second;
    return captured;
}
std::int32_t RecordingSubsystems::applicationFrameSynchronizeViews(ApplicationFrame* frame) {
    calls.push_back("applicationFrameSynchronizeViews");
    return drav_native::applicationFrameSynchronizeViews(frame);
}
bool RecordingSubsystems::buildTransitionedLocalLightingUBO(
    drav_native::LocalLightingUniform* uniform, drav_native::LocalLightingTelemetry* telemetry,
    drav_native::LocalLightingSelection* selection, const HostCamera* camera,
    const drav_native::LocalLightsView* lights, std::uint32_t tier) {
    // Remembers where the caller keeps its uniform so that the next frame capture can examine it.
    // The build itself is the real one.
    local_lighting_ = uniform;
    return drav_native::buildTransitionedLocalLightingUBO(uniform, telemetry, selection, camera,
                                                          lights, tier);
}
ApplicationPresentation* RecordingSubsystems::dravApplicationPresentationInitialize(
    renderer_context*) {
    make("presentation");
    // A small heap object gives each presentation an address of its own. That address is kept so a
    // test can compare it with the shadow focus that the lighting receives.
    auto* presentation = reinterpret_cast<ApplicationPresentation*>(new int(0));
    presentation_token = presentation;
    return presentation;
}
void RecordingSubsystems::dravApplicationPresentationDestroy(ApplicationPresentation* p) {
    if (p == nullptr) return;
    drop("presentation");
    // The pointer must be cast back to int, the type it was allocated as, before it is deleted.
    delete reinterpret_cast<int*>(p);
}
bool RecordingSubsystems::dravApplicationPresentationCapture(ApplicationPresentation*,
                                                             drav_native::ProductApplicationHost*,
                                                             ApplicationFrame*, std::uint32_t width,
                                                             std::uint32_t height, bool append) {
    const int n = call_number(calls, "dravApplicationPresentationCapture");
    // Extents and append flags are stored for failing captures too, so the number of stored
    // extents equals the number of calls.
    presentation_extents.emplace_back(width, height);
    presentation_appends += append ? 1 : 0;
    const auto result = presentation_capture_results.find(n);
    return result == presentation_capture_results.end() || result->second;
}
// The fake presentation has no pull records; a token stands for its shadow focus.
const drav_entry_abi::RawShadowFocusPullV1*
RecordingSubsystems::application_presentation_shadow_focus(
    const ApplicationPresentation* presentation) {
    // The result is the presentation's own address under another type. It may be compared but not
    // read, and a null presentation gives a null focus.
    return reinterpret_cast<const drav_entry_abi::RawShadowFocusPullV1*>(presentation);
}
int RecordingSubsystems::buildLightingUBO(
    std::uint8_t* lighting, const HostCamera*,
    const drav_native::BridgeView<const drav_native::HostLightRecord*>*, float,
    const renderer_context*, const drav_entry_abi::RawShadowFocusPullV1* shadow_focus, bool,
    double) {
    calls.push_back("buildLightingUBO");
    // The focus pointer is stored once for each build, so a test can check that it came from the
    // current presentation.
    lighting_shadow_focus.push_back(shadow_focus);
    return lighting != nullptr ? 1 : 0;
}
void RecordingSubsystems::applyExplosionFxLights(renderer_context*, std::uint8_t*) {
    calls.push_back("applyExplosionFxLights");
}
RenderVisibleEntityList* RecordingSubsystems::renderVisibleEntityListInitialize(
    std::uint32_t capacity, std::uint32_t culling) {
    auto* list = new drav_native::RenderVisibleEntityList{};
    // A list that fails to initialise is freed and not counted, in the same way as the bridge
    // frame.
    if (!drav_native::renderVisibleEntityListInitialize(list, capacity, culling != 0)) {
        delete list;
        return nullptr;
    }
    make("visible list");
    return list;
}
void RecordingSubsystems::renderVisibleEntityListDestroy(RenderVisibleEntityList* list) {
    if (list == nullptr) return;
    drop("visible list");
    drav_native::renderVisibleEntityListDestroy(list);
    delete list;
}
// Logged and then applied for real, so the visible list built later works on up-to-date entities.
void RecordingSubsystems::applyEntityChanges(drav_native::RenderEntity* entity) {
    calls.push_back("applyEntityChanges");
    drav_native::applyEntityChanges(entity);
}
bool RecordingSubsystems::renderVisibleEntityListBuild(
    RenderVisibleEntityList* list, const drav_native::BridgeView<drav_native::RenderEntity*>* v,
    const HostCamera* camera) {
    const int n = call_number(calls, "renderVisibleEntityListBuild");
    const auto scripted = visible_build_results.find(n);
    // A scripted failure skips the real build, so the list and last_visible still hold what the
    // previous build left.
    if (scripted != visible_build_results.end() && !scripted->second) return false;
    const bool built = drav_native::renderVisibleEntityListBuild(list, v, camera) != 0;
    // The pointers are copied because the list is the caller's and may be rebuilt or destroyed
    // before the test looks. They point to the same entities and do not own them.
    last_visible.assign(list->entities, list->entities + list->count);
    return built;
}
void RecordingSubsystems::applyEmitterChanges(drav_native::HostParticleEmitter* emitter) {
    calls.push_back("applyEmitterChanges");
    drav_native::applyEmitterChanges(emitter);
}
void RecordingSubsystems::updateEmitterParamsUBO(renderer_context*,
                                                 const drav_native::HostParticleEmitter* emitter) {
    calls.push_back("updateEmitterParamsUBO");
    // The native function receives a null handle in place of the token context, and the transform
    // update below does the same.
    drav_native::updateEmitterParamsUBO(VK_NULL_HANDLE, emitter);
}
void RecordingSubsystems::updateEmitterTransformUBO(renderer_context*,
                                                    const drav_native::HostParticleEmitter* emitter,
                                                    const HostCamera* camera) {
    calls.push_back("updateEmitterTransformUBO");
    drav_native::updateEmitterTransformUBO(VK_NULL_HANDLE, emitter, camera);
}
ApplicationAudio* RecordingSubsystems::applicationAudioCreate() {
    make("audio");
    // Like the presentation, this is a heap int posing as another type. It has to come back
    // through applicationAudioDestroy, which deletes it as an int and settles the count.
    return reinterpret_cast<ApplicationAudio*>(new int(0));
}
void RecordingSubsystems::applicationAudioDestroy(ApplicationAudio* audio) {
    if (audio == nullptr) return;
    drop("audio");
    delete reinterpret_cast<int*>(audio);
}

}  // namespace drav_host_test
