/*
 * Drives one windowed run of a product application: it opens the window and renderer, starts the
 * product, repeats the frame until something asks to stop, then tears down and returns a status.
 * Start-up and frame are chains of steps returning std::expected, so an early exit carries its own
 * status or way out. In a frame the product updates and its presentation is captured into the
 * bridge; the frame submitted before is then presented and waited for, and this one is planned,
 * recorded and submitted. Whatever replaces the swapchain, suspends or leaves the loop finishes
 * that pending frame first. Stop requests meet in the atomic shutdownRequested.
 */
#include "drav_native/host/desktop_host_run.h"

#include "../launch/settings.h"
#include "../residency/desktop_residency.h"
#include "debug_overlay.h"
#include "gameplay_screenshot.h"
#include "gpu/memory_ledger.h"
#include "host_run_common.h"
#include "perf_recorder.h"
#include "renderer/effects/explosion_fx.h"
#include "renderer/effects/weapon_fx.h"
#include "renderer/emitter/host_particle_emitter.h"
#include "renderer/lighting_uniform.h"
#include "renderer/particle_pass.h"
#include "renderer/render_bridge.h"
#include "renderer/render_entity.h"
#include "renderer/render_quality.h"
#include "renderer/renderresources.h"
#include "renderer/shadow_pass.h"
#include "scene/camera.h"
#include "scene/local_lighting.h"
#include "scene/ui/ui_renderer.h"

#include "drav_native/host/desktop_input.h"
#include "drav_native/host/frame_capture.h"
#include "drav_native/host/frame_pacer.h"
#include "drav_native/host/frame_timing.h"
#include "drav_native/host/frontend_fade_evidence.h"
#include "drav_native/host/headless_host_run.h"
#include "drav_native/launch/windows_runtime.h"
#include "drav_native/runtime/product_application_host.h"
#include "drav_native/services/graphics_preferences.h"
#include "drav_native/services/small_services.h"
#include "scene/visibility/render_visibility.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <expected>
#include <new>
#include <optional>
#include <string_view>
#include <variant>

namespace drav_native {

// The stop request of the whole process: 0 until the signal handler or a failing or finishing step
// stores 1, and nothing here sets it back to 0. It is atomic because a signal can arrive in the
// middle of any statement of the loop that reads it.
std::atomic<std::int32_t> shutdownRequested{0};
std::atomic<std::int32_t> shutdownSignalNumber{0};
std::atomic<std::int32_t> shutdownSignalSenderPid{0};
std::atomic<std::int32_t> shutdownSignalSenderUid{0};

// Does nothing but atomic stores, because a signal may interrupt a print or an allocation that
// cannot be entered again. The number is stored before the request, so a reader that sees the
// request also finds the signal that caused it.
void handleShutdownSignal(int signal_number) {
    if (signal_number != SIGINT && signal_number != SIGTERM) return;
    shutdownSignalNumber.store(signal_number);
    shutdownRequested.store(1);
}

namespace {

using namespace drav_entry_abi;

// The byte size an entry table must report before its install_residency member is read.
// start_product tests the size first, since a product with a shorter table has no such member in
// its memory.
constexpr std::uint32_t kEntryTableWithResidency = 88;
constexpr std::uint32_t kVisibleEntityCapacity = 8192;
// The largest 64-bit value, given as the timeout of the completion waits: they end when the device
// is done or reports an error, not because a slow frame ran out of time.
constexpr std::uint64_t kNoTimeLimit = ~std::uint64_t{0};
constexpr std::int32_t kVkSuccess = 0;
// In Vulkan this is a success code: the image can still be drawn and presented. Acquire and
// present therefore accept it beside kVkSuccess and do not replace the swapchain for it.
constexpr std::int32_t kVkSuboptimal = 1000001003;
// In Vulkan this is an error code: the swapchain no longer matches its surface and cannot be
// presented to. It leads to a replacement and not to the failure path.
constexpr std::int32_t kVkOutOfDate = -1000001004;

constexpr const char* kPrimaryFont = "assets/fonts/InterVariable.ttf";
constexpr const char* kArabicFont = "assets/fonts/NotoSansArabicVariable.ttf";
constexpr const char* kSymbolsFont = "assets/fonts/NotoSansSymbols2-Regular.ttf";

// The runtime workspace: one zeroed block for the run, its parts in the order the reports and
// the renderers expect.
struct RuntimeWorkspace {
    RuntimePerfRecorder perf;
    LocalLightingUniform local_lighting;
    LocalLightingSelection local_lighting_selection;
    // Staging bytes between the capture and the UI renderer. hand_over_thumbnail fills them and
    // passes them on in the same call, so nothing has to keep them from frame to frame.
    std::uint8_t thumbnail[kThumbnailBytes];
};

// Accepts a relative path with forward slashes that ends in .spv, and `path` must point to at
// least `length` readable bytes. The shortest one is five bytes, such as "a.spv". "fx/a.spv"
// passes, while "/a.spv", "fx//a.spv", "../a.spv" and "c:a.spv" are refused, so a product cannot
// name a file outside the folder the path is resolved against through dot segments or a drive.
bool path_is_valid(const char* path, std::uint32_t length) {
    if (length < 5 || length > kShaderPathBytes) return false;
    const std::string_view text(path, length);
    if (text.front() == '/' || text.back() == '/' || !text.ends_with(".spv")) return false;
    for (const char c : text) {
        // The cast keeps bytes of 0x80 and above positive. Where char is signed they would
        // otherwise compare below 0x20, and a UTF-8 name would be refused as holding control
        // characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == ':' || c == '\\') return false;
    }
    std::size_t start = 0;
    // Walks the segments between slashes. For "fx/a.spv", eight bytes long, start is 0 and gives
    // "fx", then 3 and gives "a.spv" because the missing slash makes end 8, then 9, which ends the
    // loop.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view segment = text.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

// Holds everything one run owns, as raw pointers that begin null and are released by hand in
// shutdown or release_partial_startup. Setting each pointer to null after its release keeps a
// later teardown step from meeting a dead object. An object serves one call of run, because the
// counters and the flags are not reset.
class DesktopHostRun {
  public:
    DesktopHostRun(HostSubsystems& subsystems, const RawApplicationDescriptorV1* descriptor,
                   const RawApplicationEntryTableV1* entry_table, const DesktopRunRecordV1* record)
        : s_(subsystems), descriptor_(descriptor), table_(entry_table) {
        c_.descriptor = descriptor;
        c_.table = entry_table;
        c_.record = record;
    }

    std::int32_t run();

  private:
    // Which way the loop was left. evaluate_exit turns it into the failure argument of the shared
    // exit evaluation, so Failure has to be returned for an error even when the step has already
    // written its message.
    enum class Leave { Graceful, Failure };

    bool startup_until_loop();
    void release_partial_startup();
    void frame_loop();
    Leave frame(bool& ended);
    bool render_frame(double frame_time, bool& ended);
    bool capture_bridge(double (&clock)[11]);
    bool pull_presentation();
    void build_lighting(double now);
    bool prepare_scene(double (&clock)[11]);
    void update_emitter_uniforms();
    bool record_shadow(GpuCommandBuffer& shadow);
    bool build_local_lighting();
    void append_host_ui(int window_width, int window_height);
    void observe_screenshot_keys(double frame_time);
    void request_screenshot(double frame_time);
    void hand_over_thumbnail();
    void record_renderer_figures();
    void record_attachment_transforms();
    // Null until create_scene_objects has made the workspace, and null again once the workspace is
    // deleted. Code that writes through the result directly has to test it, as sync_interface and
    // record_renderer_figures do.
    RuntimePerfRecorder* perf() { return workspace_ == nullptr ? nullptr : &workspace_->perf; }
    void evaluate_exit(Leave path);
    void shutdown();
    bool advance_residency();
    bool destroy_residency();
    std::int32_t common_exit();

    // The pacer takes plain function pointers with a void pointer beside them. The context given
    // in pacer_sources is the address of s_, so the cast here and the one in seam_wait must keep
    // naming HostSubsystems.
    static double seam_now(void* context) {
        return static_cast<HostSubsystems*>(context)->get_time();
    }
    static void seam_wait(void* context, double seconds) {
        static_cast<HostSubsystems*>(context)->wait_events_timeout(seconds);
    }
    FramePacerSources pacer_sources() { return {&seam_now, &seam_wait, &s_}; }
    void leave_with(const char* reason) { c_.leave_with(reason); }

    HostSubsystems& s_;
    const RawApplicationDescriptorV1* descriptor_;
    const RawApplicationEntryTableV1* table_;
    HostRunCommon c_;

    RawRenderCompositionV1 composition_{};
    bool with_shadow_ = false;
    bool with_weapons_ = false;
    bool with_explosions_ = false;
    bool with_particles_ = false;
    bool with_post_ = false;

    renderer_context* context_ = nullptr;
    GLFWwindow* window_ = nullptr;
    // Describes the swapchain in use. It is filled at start-up and again after each replacement,
    // and the primary pass, the display pass, the frame context and the capture all read it, so it
    // must be current before recording starts.
    RendererSwapchainGeneration generation_{};
    WeaponFxRenderer* weapons_ = nullptr;
    FrameContext* frame_ = nullptr;
    ParticlePass* particles_ = nullptr;
    ApplicationFrame* bridge_frame_ = nullptr;
    ApplicationPresentation* presentation_ = nullptr;
    ApplicationAudio* audio_ = nullptr;
    // The run's audio context: made after the application context, destroyed with it.
    AudioContext* audio_context_ = nullptr;
    HostCamera* camera_ = nullptr;
    RenderVisibleEntityList* visible_ = nullptr;
    // The global lighting block, written whole every frame.
    std::uint8_t lighting_uniform_[kLightingUniformBytes]{};
    // The swapchain recreation receives the address of this pointer and may work on the capture
    // through it. Do not keep a copy of the pointer across a replacement.
    TesseranCapture* capture_ = nullptr;
    ExplosionFxClock explosion_clock_{};
    RuntimeWorkspace* workspace_ = nullptr;
    DesktopResidencyService* residency_ = nullptr;
    PlatformActivity activity_{};
    HostLightRecord lights_[3] = {};
    bool local_lighting_logged_ = false;
    FrontendFadeEvidence fade_{};

    bool panel_visible_ = false;
    bool panel_latch_ = false;
    DebugTextOverlay overlay_{};
    GameplayScreenshotState screenshot_{};
    GameplayScreenshotFeedback feedback_{};
    char screenshot_path_[kScreenshotPathBytes] = {};
    // A screenshot moves through three states. Prepared means F12 built a path that waits for an
    // acquired image; requested means the capture accepted it; both are false when none is under
    // way. A new F12 press is refused while either is set, because they share one path buffer.
    bool screenshot_prepared_ = false;
    bool screenshot_requested_ = false;
    // Set once the thumbnail of the requested screenshot has reached the UI renderer. The
    // confirmation needs this as well as the published file, so the card does not appear with an
    // older picture.
    bool thumbnail_shown_ = false;
    // The serial of the last thumbnail handed over. The capture offers its latest thumbnail
    // whether or not it is new, and an equal serial marks a picture that has been shown already.
    std::uint64_t thumbnail_serial_ = 0;
    double screenshot_request_time_ = 0.0;
    double frame_time_ = 0.0;
    bool shadow_refreshed_ = false;
    bool particle_submission_ = false;
    double particle_delta_ = 0.0;
    bool stress_ = false;
    // The two frame numbers at which the stress run asks for a new swapchain. They are compared
    // for equality with the frame counter, which starts at 1, so each fires once.
    std::uint64_t stress_frames_[2] = {};
    const char* stress_profile_ = "";
    // Zero means no limit; otherwise the frame whose number reaches it is the last.
    std::uint64_t max_frames_ = 0;
    bool perf_log_ = false;
    bool local_lighting_disabled_ = false;

    FramePacer pacer_{};
    // What the pacer reported for the wait that closed the last drawn frame. begin_frame derives
    // the next delta from it, and every rebase of the pacer in the loop also resets it, so a wait
    // from before a pause does not shape the delta after it.
    FramePacingResult last_wait_{};
    RuntimeFrameTiming timing_{};
    double previous_time_ = 0.0;
    std::optional<std::uint32_t> fixed_clock_hz_;  // DRAV_HOST_CLOCK=fixedN
    bool suspended_ = false;
    // Set when a present reports an out-of-date swapchain. The present cannot replace the
    // swapchain itself, because it still has to wait for the device, so take_bridge or
    // close_drawn_frame acts on the flag afterwards.
    bool present_out_of_date_ = false;
    bool present_failed_ = false;  // the run ends; the frame that found it renders nothing
    std::uint32_t recorded_generation_ = 0;

    // The frame submitted last, not yet presented: it is presented, and waited for, once the next
    // frame's product update and bridge have run, so that CPU work overlaps the device's.
    struct PendingFrame {
        // Cleared before the present is tried, so an error on the way cannot make the same image
        // be presented twice.
        bool active;
        std::uint32_t image_index;
        GpuSemaphore render_finished;
        bool capturing;
        // Copied at submission because shadow_refreshed_ is reset by the next begin_frame, which
        // runs before this frame's GPU time is read.
        bool shadow_refreshed;
        std::uint64_t frame_number;
        std::uint64_t bridge_generation;
        float scene_opacity;
        float uniform_opacity;
        std::size_t instances;
    };
    PendingFrame pending_{};
    bool finish_pending_frame();
    bool replace_swapchain();
    // A frame that meets an out-of-date swapchain ends there: the swapchain is replaced (the run
    // stops with status 1 when it cannot be) and the pacer starts again from now.
    void replace_swapchain_for_next_frame();

    // A start-up step's failure is the run's result.
    using StartStep = std::expected<void, std::int32_t>;
    StartStep read_composition();
    StartStep open_fonts();
    StartStep create_context();
    std::unexpected<std::int32_t> startup_failed(const char* message);
    StartStep create_frame_objects();
    StartStep read_run_settings();
    StartStep create_scene_objects();
    StartStep start_product();
    StartStep start_pacing();

    // How a frame leaves before its end: the path and whether the loop goes to the exit
    // evaluation.
    struct FrameExit {
        Leave path;
        // True sends the loop to the exit evaluation. False only ends this iteration, as when the
        // window is minimised or the swapchain was replaced, and the next iteration starts afresh.
        bool ended;
    };
    template <typename T = std::monostate>
    using FrameStep = std::expected<T, FrameExit>;
    struct FrameClock {
        double frame_time;
        double delta;  // the product's
    };
    FrameStep<> run_frame();
    FrameClock begin_frame();
    FrameStep<> advance_frame_services();
    FrameStep<> follow_drawable(double frame_time);
    FrameExit product_failed(const char* phase, const char* reason, bool with_status);
    FrameStep<> update_product(const FrameClock& clock);
    void close_drawn_frame();

    // How a render step ends when the frame does not go on: early without a failure (the
    // swapchain replaced, a failed present), or by the failure path (the message written and the
    // run asked to stop).
    enum class FrameStop { Ended, Failed };
    template <typename T = std::monostate>
    using RenderStep = std::expected<T, FrameStop>;
    // The command buffers a frame submits; null for a pass the frame does not record.
    struct FramePasses {
        // A null handle tells append_passes to skip the pass. Primary and display are tested in
        // record_passes and are not null once it succeeds.
        GpuCommandBuffer compute = nullptr;
        GpuCommandBuffer shadow = nullptr;
        GpuCommandBuffer primary = nullptr;
        GpuCommandBuffer post = nullptr;
        GpuCommandBuffer display = nullptr;
    };
    static FrameStop frame_failed(const char* message);
    static FrameStop frame_failed(const char* format, std::int32_t code);
    FrameStop cancel_recording(const char* message, bool primary_begun);
    RenderStep<> take_bridge(BridgeAnomalySample& bridge);
    RenderStep<> sync_interface(double frame_time, BridgeAnomalySample& bridge);
    RenderStep<> plan_draws(double frame_time);
    RenderStep<std::uint32_t> acquire_image();
    RenderStep<> begin_frame_context(double frame_time, std::uint32_t image_index);
    RenderStep<FramePasses> record_passes(std::uint32_t image_index);
    RenderStep<bool> append_passes(const FramePasses& passes, double frame_time,
                                   std::uint32_t image_index);
    RenderStep<GpuSemaphore> submit_frame();
    void hold_pending_frame(std::uint32_t image_index, GpuSemaphore render_finished,
                            bool capturing);
};

std::int32_t DesktopHostRun::run() {
    // Opening the run can already settle its outcome. In that case the given status is returned as
    // it is, without common_exit, since no window or font has been opened here.
    if (const auto stopped = host_run_open(c_)) return *stopped;
    std::printf("[desktop-host] application=\"%s\" lifecycle=bounded-v1\n", c_.identity);
    std::fflush(stdout);
    // A failed start-up goes to common_exit without shutdown, because the step that failed has
    // released what the earlier ones made. Calling shutdown as well would use a context that is
    // gone.
    if (!startup_until_loop()) return common_exit();
    frame_loop();
    shutdown();
    return common_exit();
}

// The start-up, as named steps, until the frame loop can begin. False when the start-up stopped;
// the result is set.
bool DesktopHostRun::startup_until_loop() {
    using Step = StartStep (DesktopHostRun::*)();
    // The order is a chain of needs: the context is made from the composition, the frame objects
    // from the context's device, the capture from the swapchain generation, and the product starts
    // only when the storage it is captured into exists. start_pacing comes last so that the
    // pacer's first deadline does not include the loading time.
    static constexpr Step kSteps[] = {
        &DesktopHostRun::read_composition,  &DesktopHostRun::open_fonts,
        &DesktopHostRun::create_context,    &DesktopHostRun::create_frame_objects,
        &DesktopHostRun::read_run_settings, &DesktopHostRun::create_scene_objects,
        &DesktopHostRun::start_product,     &DesktopHostRun::start_pacing,
    };
    for (const Step step : kSteps) {
        if (const auto done = (this->*step)(); !done) {
            c_.result = done.error();
            return false;
        }
    }
    // A signal may have arrived, or the product's start may have failed and asked for a stop,
    // while the steps ran. Such a run is not marked as started.
    if (shutdownRequested.load() == 0) windowsRuntimeMarkStarted();
    return true;
}

// The product's render composition, and the passes it asks for.
DesktopHostRun::StartStep DesktopHostRun::read_composition() {
    composition_ = RawRenderCompositionV1{};
    // The version and size are written before the call, so the product can see which record layout
    // it is filling. The record is zeroed first, so a field the product leaves alone reads as
    // zero.
    composition_.version = kRecordVersion;
    composition_.size = sizeof composition_;
    // The table and then the function pointer are tested before the call. A product that has no
    // presentation table, offers no composition or answers anything but kStatusOk ends in the same
    // refusal, with result 2.
    const bool answered = table_->presentation != nullptr &&
                          table_->presentation->composition != nullptr &&
                          table_->presentation->composition(&composition_) == kStatusOk;
    if (!answered || !render_composition_is_acceptable(composition_)) {
        std::fputs("Product application supplied an invalid render composition\n", stderr);
        return std::unexpected(2);
    }
    for (std::uint32_t i = 0; i < composition_.pass_count; ++i) {
        switch (composition_.pass_kinds[i]) {
            case kPassShadow:
                with_shadow_ = true;
                break;
            case kPassWeaponEffects:
                with_weapons_ = true;
                break;
            case kPassExplosionEffects:
                with_explosions_ = true;
                break;
            case kPassParticles:
                with_particles_ = true;
                break;
            case kPassPostProcess:
                with_post_ = true;
                break;
            // The primary and display passes end up here. The acceptance check above has made both
            // mandatory, so neither needs a flag.
            default:
                break;
        }
    }
    return {};
}

// The primary UI font and the packaged fallbacks.
DesktopHostRun::StartStep DesktopHostRun::open_fonts() {
    if (s_.uiTextInitialize(kPrimaryFont) != 1) {
        std::fputs("[ui-text] required primary UI font could not be initialized\n", stderr);
        return std::unexpected(2);
    }
    // The first registration has to answer 1 and the second 2. The short circuit keeps the order
    // and leaves the symbols font untouched when the Arabic one has failed.
    if (s_.uiTextRegisterFallbackFont(kArabicFont) != 1 ||
        s_.uiTextRegisterFallbackFont(kSymbolsFont) != 2) {
        std::fputs("[ui-text] required packaged fallback fonts could not be initialized\n", stderr);
        s_.uiTextShutdown();
        return std::unexpected(2);
    }
    return {};
}

// The window, device, swapchain, audio and passes, and the first swapchain generation.
DesktopHostRun::StartStep DesktopHostRun::create_context() {
    context_ = s_.createApplication(&composition_, c_.display_name);
    // Nothing but the window library can be open at this point, so it is ended directly and
    // release_partial_startup is not needed.
    if (context_ == nullptr) {
        std::fputs("Failed to create the application context\n", stderr);
        s_.terminate_window_library();
        return std::unexpected(-1);
    }
    // Audio is optional: without a context the application runs silent.
    audio_context_ = s_.createAudioContext((descriptor_->capability_flags & kCapabilityAudio) != 0);
    // Borrowed from the context and not destroyed here. Teardown sets it to null once the context
    // is gone.
    window_ = s_.application_window(context_);
    // The recording scope of this host has nothing to configure and reports no support.
    if ((descriptor_->capability_flags & kCapabilityGameplayRecording) != 0)
        std::fputs("[recording] configured=true supported=false\n", stderr);
    if (!s_.rendererSwapchainGenerationDescribe(&generation_, context_)) {
        std::fputs("Failed to describe the initial swapchain generation\n", stderr);
        release_partial_startup();
        return std::unexpected(-1);
    }
    return {};
}

// A start-up failure once the context exists: its message, and what was made released.
std::unexpected<std::int32_t> DesktopHostRun::startup_failed(const char* message) {
    // The message goes out before the release, so it is on record even if tearing down a half-made
    // renderer fails. These failures give -1, while an unusable composition or font gives 2.
    std::fputs(message, stderr);
    release_partial_startup();
    return std::unexpected(-1);
}

// The overlay, the weapons' renderer (optional), the frame's synchronization, the particle pass,
// the bridge's frame, the presentation and the audio storage.
DesktopHostRun::StartStep DesktopHostRun::create_frame_objects() {
    debugTextOverlayInitialize(&overlay_);
    // A missing weapon renderer does not stop the run. weapons_ then stays null, and plan_draws,
    // record_passes and shutdown pass it on without a test, so the functions behind HostSubsystems
    // have to accept null there.
    if (with_weapons_) {
        weapons_ = s_.createWeaponFxRenderer(s_.application_device_services(context_), context_);
        if (weapons_ == nullptr)
            std::fputs(
                "[weapon-fx] procedural renderer unavailable; continuing without weapon "
                "presentation\n",
                stderr);
    }
    frame_ = s_.frameContextCreate(s_.application_device_services(context_), 0);
    if (frame_ == nullptr)
        return startup_failed("Failed to create frame synchronization objects\n");
    // Later steps test particles_ and not with_particles_. Since a failed creation stops the
    // start-up, the pointer is non-null in the loop exactly when the composition asked for
    // particles.
    if (with_particles_) {
        particles_ = s_.createParticlePass(s_.application_device_services(context_));
        if (particles_ == nullptr)
            return startup_failed("Failed to create the particle pass owner\n");
    }
    bridge_frame_ = s_.applicationFrameInitialize();
    if (bridge_frame_ == nullptr)
        return startup_failed("Failed to allocate the fixed application frame\n");
    // A private copy, so the frame's light list refers to this run's records and not to the shared
    // table.
    std::memcpy(lights_, kApplicationDefaultLights, sizeof lights_);
    presentation_ = s_.dravApplicationPresentationInitialize(context_);
    if (presentation_ == nullptr)
        return startup_failed("Failed to allocate application presentation storage\n");
    // Audio storage exists only when the product has an audio table, and update_product skips the
    // audio capture when the pointer is null. This is separate from audio_context_, which may be
    // null on a machine without sound while the product still publishes audio.
    if (table_->audio != nullptr) {
        audio_ = s_.applicationAudioCreate();
        if (audio_ == nullptr)
            return startup_failed("Failed to allocate application audio storage\n");
    }
    return {};
}

// The fade evidence, the performance panel and screenshots, and what the launch settings ask of
// the run: the acceptance profiles' particle submission and swapchain stress, the frame limit and
// the clock.
DesktopHostRun::StartStep DesktopHostRun::read_run_settings() {
    const launch_settings& settings = host_settings();
    frontendFadeEvidenceInitialize(&fade_);
    panel_visible_ = debugTextOverlayInitialVisibility(
        settings.on(setting_id::show_performance_panel), settings.on(setting_id::hide_stats));
    gameplayScreenshotInitialize(&screenshot_);
    gameplayScreenshotFeedbackInitialize(&feedback_);
    std::memset(screenshot_path_, 0, sizeof screenshot_path_);
    std::printf("[performance-panel] visible=%s input=startup\n",
                panel_visible_ ? "true" : "false");
    std::fflush(stdout);
    // The candidate setting gates the acceptance switches: particle submission, the particle
    // lifecycle profile and the disabling of local lighting have no effect without it. The plain
    // swapchain stress below works on its own.
    const bool candidate = settings.on(setting_id::candidate);
    particle_submission_ = candidate && settings.on(setting_id::particle_submission_acceptance);
    // When both are asked for, the lifecycle profile wins and the swapchain is replaced at frames
    // 840 and 1080, not at 30 and 90.
    if (candidate && settings.on(setting_id::particle_lifecycle_acceptance)) {
        stress_ = true;
        stress_frames_[0] = 840;
        stress_frames_[1] = 1080;
        stress_profile_ = "particle-lifecycle-v2";
    } else if (settings.on(setting_id::swapchain_stress)) {
        stress_ = true;
        stress_frames_[0] = 30;
        stress_frames_[1] = 90;
        stress_profile_ = "renderer-stress-v1";
    }
    max_frames_ = settings.integer(setting_id::max_frames);
    // DRAV_HOST_CLOCK=fixedN hands the product 1/N s a frame whatever the frame took, as the
    // windowless host's fixed clock does: for runs whose pictures follow a scenario, not the
    // wall. Unset or "real": the wall clock.
    if (const char* clock = settings.c_text(setting_id::host_clock);
        clock != nullptr && std::strcmp(clock, "real") != 0) {
        // Stays empty when the text is refused, which keeps the wall clock. With "fixed60" the
        // optional holds 60, and begin_frame hands the product 1/60 s, about 0.016667, on each
        // frame.
        fixed_clock_hz_ = headless_fixed_clock_hz(clock);
        if (fixed_clock_hz_)
            std::printf("[desktop-host] clock=fixed hz=%u\n", *fixed_clock_hz_);
        else
            std::printf(
                "[desktop-host] refused DRAV_HOST_CLOCK=\"%s\" (real or fixed1..fixed1000); "
                "the wall clock stays\n",
                clock);
    }
    local_lighting_disabled_ = candidate && settings.on(setting_id::disable_local_lighting);
    return {};
}

// The default camera, the visibility list, the capture pass, the runtime workspace and the
// graphics settings the product reads.
DesktopHostRun::StartStep DesktopHostRun::create_scene_objects() {
    camera_ = s_.createDefaultCamera();
    // The default camera is installed only when the context has none. The run keeps the pointer in
    // either case, because it made the camera and has to destroy it.
    if (camera_ != nullptr && s_.application_camera(context_) == nullptr)
        s_.set_application_camera(context_, camera_);
    const std::uint32_t culling =
        s_.renderMeshCullingEnabledForMode(host_settings().c_text(setting_id::render_mesh_culling));
    visible_ = s_.renderVisibleEntityListInitialize(kVisibleEntityCapacity, culling);
    if (visible_ == nullptr)
        return startup_failed("Failed to allocate the bounded render visibility list\n");
    std::fprintf(stderr, "[mesh-culling] scope=camera enabled=%u\n", culling);
    // The capture keeps being used until shutdown and is given the address of the subsystem table.
    // The table therefore has to outlive the run, as the reference member already demands.
    capture_ = tesseranCaptureCreate(&s_, s_.application_device_services(context_), &generation_);
    if (capture_ == nullptr)
        return startup_failed("Failed to create renderer-owned capture pass\n");
    // The braces value-initialise the block, so the light selection and the thumbnail begin as
    // zeros. The nothrow form gives null on a lack of memory, which is then reported like the
    // other start-up failures.
    workspace_ = new (std::nothrow) RuntimeWorkspace{};
    if (workspace_ == nullptr)
        return startup_failed("Failed to allocate the desktop host runtime workspace\n");
    // The tier in force is written to the host before the product starts, so its first reads find
    // the real quality level. capture_presentation_surface refreshes both values later, since the
    // renderer's policy can be read again each frame.
    if (const RenderQualityPolicy* quality = s_.application_render_quality(context_)) {
        c_.host->graphics_active_tier = quality->tier;
        c_.host->graphics_fallback_mask = quality->fallback;
    }
    c_.host->graphics_configured = 1;
    return {};
}

// The product's start, over the desktop residency when the product installs one; without a
// model promotion device the service cannot be made and the product is not started. The start is
// reported either way and the run goes on to the loop, which the report's stop ends at once.
DesktopHostRun::StartStep DesktopHostRun::start_product() {
    // The size test has to stay first: && stops there for a short table, and install_residency is
    // then never read.
    const bool residency = table_->header.size >= kEntryTableWithResidency &&
                           table_->install_residency != nullptr &&
                           (descriptor_->capability_flags & kCapabilityResources) != 0;
    bool started = false;
    if (residency) {
        residency_ = desktopResidencyCreate(s_, context_, s_.application_device_services(context_),
                                            s_.application_primary_pass(context_), audio_context_);
        c_.host->residency_bootstrap = desktopResidencyBootstrap(residency_);
    }
    if (residency && residency_ == nullptr) {
        c_.host->last_status = 4;
        std::fputs("[residency] failed to create desktop device service\n", stderr);
    } else {
        // Skipped when the product wants residency but the service could not be made. `started`
        // stays false, and the report below deals with it like a start that the product itself
        // refused.
        started = host_run_start_product(c_);
    }
    host_run_report_start(c_, started);
    // The bootstrap is needed only during the product's start. It is released here whether the
    // start worked or not, and the host's pointer is cleared with it so that nothing can follow it
    // later.
    desktopResidencyReleaseBootstrap(residency_);
    c_.host->residency_bootstrap = nullptr;
    return {};
}

// The frame pacer from now, the particle evidence's fixed scheduler, and the performance
// recorder.
DesktopHostRun::StartStep DesktopHostRun::start_pacing() {
    const launch_settings& settings = host_settings();
    const double now = s_.get_time();
    framePacerInitialize(&pacer_, now, framePacerTargetHzFromEnvironment(60.0));
    platformActivityBeginRealtime(&activity_, pacer_.enabled ? 1 : 0);
    // The clock is read again because setting up the pacer and the activity took time of its own.
    // The rebase makes the first deadline count from this reading, and the first measured delta
    // starts from it too.
    previous_time_ = s_.get_time();
    framePacerRebase(&pacer_, previous_time_);
    last_wait_ = FramePacingResult{};
    if (pacer_.enabled) {
        std::puts("[frame-pacer] applicationDelta=deadline-slots source=absolute-deadline");
        std::fflush(stdout);
    }
    // This evidence mode gives the product the pacer's interval as its delta, so it needs a pacer
    // that is on and an interval above zero. Without them the mode is switched off, as begin_frame
    // would otherwise use a meaningless interval.
    if (particle_submission_) {
        if (pacer_.enabled && pacer_.interval > 0.0) {
            std::printf(
                "[particle-evidence] mode=fixed-scheduler-and-particle-delta-v1 seconds=%.9f "
                "targetHz=%.3f gate=tesseran+particle-submission\n",
                pacer_.interval, pacer_.target_hz);
            std::fflush(stdout);
        } else {
            std::fputs(
                "[particle-evidence] fixed scheduler/particle delta requires an enabled frame "
                "pacer\n",
                stderr);
            particle_submission_ = false;
        }
    }
    perf_log_ = settings.on(setting_id::perf_log);
    runtimePerfInitialize(perf(), now, perf_log_,
                          settings.on(setting_id::perf_defer_interval_reports));
    workspace_->perf.subsystems = &s_;
    return {};
}

// What a start-up failure after the application context releases, newest first.
void DesktopHostRun::release_partial_startup() {
    // May be called after any step from the first generation's description on: members not reached
    // yet are still null and are passed on as null. The workspace is not in the list, because its
    // own allocation is the last step that can fail through here.
    tesseranCaptureDestroy(capture_);
    capture_ = nullptr;
    s_.renderVisibleEntityListDestroy(visible_);
    visible_ = nullptr;
    s_.applicationAudioDestroy(audio_);
    audio_ = nullptr;
    s_.dravApplicationPresentationDestroy(presentation_);
    presentation_ = nullptr;
    s_.applicationFrameDestroy(bridge_frame_);
    bridge_frame_ = nullptr;
    s_.destroyParticlePass(particles_);
    particles_ = nullptr;
    s_.frameContextDestroy(frame_);
    frame_ = nullptr;
    s_.destroyWeaponFxRenderer(weapons_);
    weapons_ = nullptr;
    // The context refers to the camera, so the reference is dropped before the camera is
    // destroyed. Otherwise the context would hold a dangling pointer during its own teardown.
    if (context_ != nullptr) s_.set_application_camera(context_, nullptr);
    s_.destroyCamera(camera_);
    camera_ = nullptr;
    s_.destroyApplication(context_);
    context_ = nullptr;
    // The audio context goes after the application context, in the same order as in shutdown,
    // because the application may still hold sounds while it is being destroyed.
    s_.destroyAudioContext(audio_context_);
    audio_context_ = nullptr;
    window_ = nullptr;
    s_.terminate_window_library();
}

void DesktopHostRun::frame_loop() {
    Leave path = Leave::Graceful;
    // A stop during start-up goes straight to the exit evaluation with 0 frames.
    if (shutdownRequested.load() == 0) {
        for (;;) {
            // Reset on each turn, so a frame that ends early without asking for the exit does not
            // inherit an older value.
            bool ended = false;
            path = frame(ended);
            if (ended) break;
        }
    }
    // The last frame submitted is presented, and its capture published, before the run ends.
    if (!finish_pending_frame()) path = Leave::Failure;
    // Reached also when the loop never ran. A pending frame that cannot be finished has by now
    // turned a graceful exit into a failure.
    evaluate_exit(path);
}

// One iteration; `ended` is set when the loop must go to the exit evaluation.
DesktopHostRun::Leave DesktopHostRun::frame(bool& ended) {
    // Two kinds of end meet here. An error from run_frame carries its own path and `ended`, while
    // a completed frame ends the loop only if something requested a stop meanwhile, so the frame
    // in which a signal arrives is still carried through.
    const auto outcome = run_frame();
    if (!outcome) {
        ended = outcome.error().ended;
        return outcome.error().path;
    }
    ended = shutdownRequested.load() != 0;
    return Leave::Graceful;
}

// The frame's steps: its clock and counters, the services that advance with it, the window's
// events and drawable, the product's update, the render slice, and the pacing and the checks
// that close a drawn frame.
DesktopHostRun::FrameStep<> DesktopHostRun::run_frame() {
    // Tested before the counter moves, so a closed window adds no frame to the count.
    if (s_.window_should_close(window_) != 0)
        return std::unexpected(FrameExit{Leave::Graceful, true});
    // The order carries meaning. The clock comes first because the keys, the product and the
    // lighting share its time, and the drawable is settled before the update, so the product is
    // not updated for a frame that cannot be drawn.
    const FrameClock clock = begin_frame();
    if (const auto step = advance_frame_services(); !step) return step;
    if (const auto step = follow_drawable(clock.frame_time); !step) return step;
    if (const auto step = update_product(clock); !step) return step;
    // Nothing in the loop measures fixed-step physics.
    runtimeFrameTimingMark(&timing_, kPhaseUpdate);
    bool frame_ended = false;
    // False always means the failure path here. A frame that merely ended early returns true with
    // frame_ended set.
    if (!render_frame(clock.frame_time, frame_ended))
        return std::unexpected(FrameExit{Leave::Failure, true});
    // An early end skips the sample and the pacing wait, as there is no drawn frame to measure.
    // The step that ended it has rebased the pacer where a new swapchain was made.
    if (!frame_ended) close_drawn_frame();
    return {};
}

// The frame's time and the product's delta (the pacer's, or the fixed clock's), the particles'
// delta, the frame counter and timing sample; the interval report comes before the frame's sample
// begins.
DesktopHostRun::FrameClock DesktopHostRun::begin_frame() {
    const double frame_time = s_.get_time();
    // previous_time_ is the start of the last frame, or a later moment where a suspension or a
    // replacement moved it forward. The clamp turns a negative difference into 0 and limits it to
    // 60 s.
    const double measured = clamp_product_frame_delta(frame_time - previous_time_);
    double delta = clamp_product_frame_delta(
        framePacerApplicationDeltaSeconds(&pacer_, &last_wait_, measured));
    // The overrides run from weakest to strongest: the pacer's delta, then the evidence mode's
    // constant interval, then a fixed clock, which wins over both. The frame time is not replaced,
    // only the delta.
    if (particle_submission_) delta = pacer_.interval;
    if (fixed_clock_hz_) delta = 1.0 / static_cast<double>(*fixed_clock_hz_);
    // Particles take a tighter limit than the product. A delta of 3 s reaches the product whole
    // but becomes 0.1 s for the particles before the capture's own interval is considered, so one
    // stall does not throw a simulation step of seconds at them.
    particle_delta_ = harness_particle_delta(clampDrawableFrameDelta(delta),
                                             tesseran_capture_harness_interval(capture_));
    // Counts from 1 and includes frames that later end early or are suspended. The stress frames
    // and the frame limit compare with this number.
    ++c_.frames;
    runtimeFrameTimingBegin(&timing_, c_.frames);
    frame_time_ = frame_time;
    shadow_refreshed_ = false;
    // Reports on the frames before this one. Beginning the new sample first would mix its empty
    // figures into the closed interval.
    runtimePerfReportIfDue(perf(), context_, &overlay_, panel_visible_, frame_time);
    runtimePerfBeginFrame(perf());
    return FrameClock{frame_time, delta};
}

// The desktop residency's step, the frame limit and the swapchain stress's replacements.
DesktopHostRun::FrameStep<> DesktopHostRun::advance_frame_services() {
    if (residency_ != nullptr && !advance_residency())
        return std::unexpected(FrameExit{Leave::Failure, true});
    // The frame that reaches the limit is not cut short here. With a limit of 300, frame 300 goes
    // on through update and rendering, and the loop stops when frame() reads the request after it.
    if (max_frames_ != 0 && c_.frames >= max_frames_) {
        shutdownRequested.store(1);
        std::printf("[runtime] maximum frame count reached frames=%llu\n",
                    static_cast<unsigned long long>(c_.frames));
        std::fflush(stdout);
        leave_with("maximum-frame-count");
    }
    runtimeFrameTimingMark(&timing_, kPhaseReport);
    // The request is made before follow_drawable in the same frame, which sees it and replaces the
    // swapchain there. The frame therefore ends before the product's update, and the printed
    // generation is the number expected after the replacement.
    if (stress_ && (c_.frames == stress_frames_[0] || c_.frames == stress_frames_[1])) {
        s_.request_swapchain_replacement(context_);
        std::printf("[swapchain] stress replacement requested generation=%u profile=%s\n",
                    s_.application_generation_number(context_) + 1, stress_profile_);
        std::fflush(stdout);
    }
    return {};
}

// The window's events and keys, then its drawable: a hidden or empty drawable suspends the frame
// (the frame before it finished, the loop waiting on events), a resumed one rebases the pacer,
// and a changed one replaces the swapchain; each of those ends the frame here.
DesktopHostRun::FrameStep<> DesktopHostRun::follow_drawable(double frame_time) {
    // Polling delivers the key and window events that the following lines read, so it has to come
    // first. Focus is reconciled before the keys are looked at.
    s_.poll_events();
    reconcileWindowInputFocus(window_);
    observe_screenshot_keys(frame_time);
    DrawableSnapshot drawable{};
    s_.framebuffer_size(window_, &drawable.framebuffer_width, &drawable.framebuffer_height);
    drawable.window_visible = s_.window_attribute(window_, GLFW_VISIBLE);
    drawable.window_iconified = s_.window_attribute(window_, GLFW_ICONIFIED);
    s_.application_swapchain_extent(context_, &drawable.swapchain_width,
                                    &drawable.swapchain_height);
    const std::int32_t decision = evaluateDrawableLifecycle(suspended_ ? 1 : 0, drawable);
    // Waits when the window has just become unusable, and also while already suspended as long as
    // no resume is reported. A minimised window gives kDrawableSuspend once and kDrawableCarryOn
    // afterwards, and the second half of the test is what keeps it waiting.
    const bool wait = decision == kDrawableSuspend || (suspended_ && decision != kDrawableResume &&
                                                       decision != kDrawableResumeAndReplace);
    if (decision == kDrawableSuspend) {
        std::printf("[drawable] suspended framebuffer=%dx%d swapchain=%ux%u\n",
                    drawable.framebuffer_width, drawable.framebuffer_height,
                    drawable.swapchain_width, drawable.swapchain_height);
        std::fflush(stdout);
    }
    if (wait) {
        // The last submitted frame would otherwise stay unpresented, with its capture unpublished,
        // for as long as the window stays hidden.
        if (!finish_pending_frame()) return std::unexpected(FrameExit{Leave::Failure, true});
        previous_time_ = s_.get_time();
        // Blocks for at most 0.05 s, so a hidden window costs little processor time while a stop
        // request from a signal is still noticed quickly.
        s_.wait_events_timeout(0.05);
        suspended_ = true;
        return std::unexpected(FrameExit{Leave::Graceful, shutdownRequested.load() != 0});
    }
    if (decision == kDrawableResume || decision == kDrawableResumeAndReplace) {
        // The time spent suspended must not reach the product as one long delta, so the pacer, the
        // previous time and the last wait all start again from now.
        const double now = s_.get_time();
        framePacerRebase(&pacer_, now);
        previous_time_ = now;
        last_wait_ = FramePacingResult{};
        std::printf("[drawable] resumed framebuffer=%dx%d recreate=%s\n",
                    drawable.framebuffer_width, drawable.framebuffer_height,
                    decision == kDrawableResumeAndReplace ? "true" : "false");
        std::fflush(stdout);
        suspended_ = false;
    } else {
        // Moves the base of the next measured delta to the start of this frame. begin_frame has
        // already used the older value.
        previous_time_ = frame_time;
    }
    if (decision == kDrawableReplace || decision == kDrawableResumeAndReplace ||
        s_.swapchain_replacement_requested(context_)) {
        // A failed replacement is returned as a graceful exit with the application status set to
        // 1. The stop request just stored makes `ended` true in the return below.
        if (!replace_swapchain()) {
            shutdownRequested.store(1);
            c_.application_status = 1;
        }
        // Building a swapchain can take much longer than a frame. Without the rebase the pacer
        // would regard its deadlines as missed.
        framePacerRebase(&pacer_, s_.get_time());
        last_wait_ = FramePacingResult{};
        return std::unexpected(FrameExit{Leave::Graceful, shutdownRequested.load() != 0});
    }
    return {};
}

// A failed product step: its line, the shutdown request and the exit reason.
DesktopHostRun::FrameExit DesktopHostRun::product_failed(const char* phase, const char* reason,
                                                         bool with_status) {
    // The host's last status is printed for the input and update calls. The audio capture fails in
    // the renderer's own storage, so no host status is given for it.
    if (with_status)
        std::fprintf(stderr, "[product-application-error] phase=%s application=%s status=%d\n",
                     phase, c_.identity, static_cast<std::int32_t>(c_.host->last_status));
    else
        std::fprintf(stderr, "[product-application-error] phase=%s application=%s\n", phase,
                     c_.identity);
    shutdownRequested.store(1);
    leave_with(reason);
    return FrameExit{Leave::Failure, true};
}

// The listener at the camera last pulled, the product's input, presentation surface, update and
// audio capture, and the update's anomaly line when either took 4 ms or more.
DesktopHostRun::FrameStep<> DesktopHostRun::update_product(const FrameClock& clock) {
    // The camera is pulled later in the frame, in capture_bridge, so the listener stands where the
    // previous frame's camera was. Before the first pull it is the camera the start-up installed.
    if (audio_context_ != nullptr) {
        const HostCamera* camera = s_.application_camera(context_);
        if (camera != nullptr)
            s_.setListenerPosition(camera->eye[0], camera->eye[1], camera->eye[2]);
    }
    runtimeFrameTimingMark(&timing_, kPhasePlatform);
    // Input and surface come before the update, so the product's step sees the keys and the window
    // size of this frame and not of the one before.
    if (dravProductApplicationHostCaptureDesktopInputV1(c_.host, window_) != 1)
        return std::unexpected(product_failed("input", "product-application-input-failure", true));
    capture_presentation_surface(s_, c_.host, context_);
    RuntimeClockSample update_start{};
    runtimeClockRead(&update_start, kClockMonotonic);
    if (dravProductApplicationHostUpdate(c_.host, clock.frame_time,
                                         static_cast<float>(clock.delta)) != 1)
        return std::unexpected(
            product_failed("update", "product-application-update-failure", true));
    RuntimeClockSample update_end{};
    runtimeClockRead(&update_end, kClockMonotonic);
    // Runs after the update to pick up the sounds the product has just asked for. A product
    // without an audio table has no storage, and the call is skipped.
    if (audio_ != nullptr && !s_.applicationAudioCapture(audio_, c_.host))
        return std::unexpected(
            product_failed("audio-capture", "product-audio-capture-failure", false));
    RuntimeClockSample audio_end{};
    runtimeClockRead(&audio_end, kClockMonotonic);
    // The samples are turned into a line only when the performance log is on. With a product step
    // of 5.2 ms and 0.3 ms of audio the line is written, since one of the two reaching 4 ms is
    // enough.
    if (perf_log_) {
        RuntimeClockSample product{};
        RuntimeClockSample audio{};
        runtimeClockDurationBetween(&product, update_start, update_end);
        runtimeClockDurationBetween(&audio, update_end, audio_end);
        const double product_ms = runtimeClockDurationMilliseconds(product);
        const double audio_ms = runtimeClockDurationMilliseconds(audio);
        if (product_ms >= 4.0 || audio_ms >= 4.0)
            std::fprintf(stderr,
                         "[application-update-anomaly] schema=application-update-anomaly-v1 "
                         "frame=%llu productWallMs=%.6f audioWallMs=%.6f audioVoices=%u\n",
                         static_cast<unsigned long long>(c_.frames), product_ms, audio_ms,
                         s_.applicationAudioLoadedVoiceCount(audio_));
    }
    return {};
}

// A drawn frame's sample and pacing, the product's exit request, and a swapchain replacement the
// present or the renderer asked for.
void DesktopHostRun::close_drawn_frame() {
    // The loop runs no fixed-step physics, so the recorder is given a constant sample of zero time
    // and zero steps.
    const FixedPhysicsSample fixed_physics{0.0, 0, 0, true};
    // The work time is closed before the pacer waits, so the idle part of the frame is not counted
    // as work. The wait is added to the sample afterwards as pacing.
    runtimeFrameTimingFinishWork(&timing_);
    runtimePerfAccumulateFrameSubsystems(perf(), &timing_, fixed_physics);
    runtimePerfRecordFrameSample(perf(), &timing_, shadow_refreshed_);
    // The result is kept because the next begin_frame computes the product's delta from it. Moving
    // the wait to another place in the frame changes what that delta describes.
    last_wait_ = framePacerWait(&pacer_, pacer_sources());
    runtimeFrameTimingFinishPacing(&timing_, last_wait_);
    runtimePerfRecordFramePacing(perf(), &last_wait_);
    runtimePerfRecordFrameTiming(perf(), &timing_, context_);
    // The product's wish is honoured after its frame has been drawn and paced, so the last picture
    // it asked for is still submitted and then presented by frame_loop.
    if (c_.host->exit_requested != 0) {
        shutdownRequested.store(1);
        leave_with("product-exit-request");
    }
    // This frame has been submitted but not presented. replace_swapchain finishes it on the old
    // swapchain first, and the time all this takes is then kept out of the next delta.
    if (present_out_of_date_ || s_.swapchain_replacement_requested(context_)) {
        present_out_of_date_ = false;
        if (replace_swapchain()) {
            previous_time_ = s_.get_time();
            framePacerRebase(&pacer_, previous_time_);
            last_wait_ = FramePacingResult{};
        } else {
            shutdownRequested.store(1);
            c_.application_status = 1;
        }
    }
    screenshot_prepared_ = false;
}

// The render bridge's frame: preparation, the presentation pull, the default lights when the
// product published none, the published views, then the entity, visibility and emitter updates
// that read them. False when the frame leaves.
bool DesktopHostRun::capture_bridge(double (&clock)[11]) {
    // Eleven time stamps, where the difference of neighbours is one step: slot 0 to 1 is the
    // frame's preparation, 1 to 2 the presentation pull, and so on to slot 10, written in
    // sync_interface. The order must match the names in format_application_bridge_anomaly_line.
    clock[0] = s_.get_time();
    if (s_.applicationFrameCapture(bridge_frame_) != 1) {
        shutdownRequested.store(1);
        return false;
    }
    clock[1] = s_.get_time();
    if (!pull_presentation()) return false;
    clock[2] = s_.get_time();
    // Has to come after the product's pull, which tells whether it published lights, and before
    // the views are synchronised, so the passes find the default lights as well.
    if (!application_frame_install_default_lights(&bridge_frame_->head.lights, lights_)) {
        shutdownRequested.store(1);
        leave_with("application-default-light-capacity");
        return false;
    }
    clock[3] = s_.get_time();
    // Publishes the synchronized entity and emitter views that the shadow and particle passes read
    // later. From here on the frame's lists should not be changed except by the host's own UI
    // commands.
    if (s_.applicationFrameSynchronizeViews(bridge_frame_) != 1) {
        shutdownRequested.store(1);
        leave_with("product-presentation-snapshot-failure");
        return false;
    }
    // Window size; the overlay arrives with its owner.
    clock[4] = s_.get_time();
    int width = 0;
    int height = 0;
    s_.window_size(window_, &width, &height);
    clock[5] = s_.get_time();
    // The product's commands are already in the list, so the host's are drawn over them. It also
    // has to happen before sync_interface hands the list to the UI renderer.
    append_host_ui(width, height);
    clock[6] = s_.get_time();
    if (!prepare_scene(clock)) return false;
    clock[9] = s_.get_time();
    return true;
}

// The product's presentation into the prepared bridge at the swapchain's extent.
bool DesktopHostRun::pull_presentation() {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    s_.application_swapchain_extent(context_, &width, &height);
    if (!s_.dravApplicationPresentationCapture(presentation_, c_.host, bridge_frame_, width, height,
                                               false)) {
        shutdownRequested.store(1);
        leave_with("product-presentation-capture-failure");
        return false;
    }
    return true;
}

// The global lighting block from the frame's lights, the scene opacity and the presentation's
// shadow focus, with the explosion lights in its free slots.
void DesktopHostRun::build_lighting(double now) {
    // The block is cleared first, so when the build does not answer 1 the passes receive zeros and
    // not the lighting of the frame before. The explosion lights are added only to a block that
    // was built.
    std::memset(lighting_uniform_, 0, sizeof lighting_uniform_);
    const bool refresh = shadowPassShouldRefreshEveryFrame(pacer_.enabled, pacer_.target_hz);
    if (s_.buildLightingUBO(lighting_uniform_, s_.application_camera(context_),
                            &bridge_frame_->head.lights, bridge_frame_->head.scene_opacity,
                            context_, s_.application_presentation_shadow_focus(presentation_),
                            refresh, now) == 1)
        s_.applyExplosionFxLights(context_, lighting_uniform_);
}

// The frame's entities (matrices, then the visible list for the camera) and emitters
// (transforms), read from the synchronised bridge. False when the frame leaves.
bool DesktopHostRun::prepare_scene(double (&clock)[11]) {
    // The matrices are updated before the visible list is built, since the list decides by where
    // the entities are now. The null test on items is part of the loop condition, so an empty view
    // without storage is passed over.
    const BridgeView<RenderEntity*>& entities = bridge_frame_->head.entities;
    for (std::int32_t i = 0; i < entities.count && entities.items != nullptr; ++i)
        s_.applyEntityChanges(entities.items[i]);
    record_attachment_transforms();
    clock[7] = s_.get_time();
    // A failed list stops the run. Drawing with the old one could refer to entities that the
    // product has removed since.
    if (!s_.renderVisibleEntityListBuild(visible_, &entities, s_.application_camera(context_))) {
        std::fputs("Failed to build the renderer visibility list\n", stderr);
        shutdownRequested.store(1);
        return false;
    }
    clock[8] = s_.get_time();
    const BridgeView<HostParticleEmitter*>& emitters = bridge_frame_->head.emitters;
    for (std::int32_t i = 0; i < emitters.count && emitters.items != nullptr; ++i)
        s_.applyEmitterChanges(emitters.items[i]);
    return true;
}

// Every emitter's parameter and transform uniforms for the frame about to be recorded.
void DesktopHostRun::update_emitter_uniforms() {
    // Runs from plan_draws, after the pending frame has completed, because the device may still be
    // reading these uniforms until then.
    const HostCamera* camera = s_.application_camera(context_);
    const BridgeView<HostParticleEmitter*>& emitters = bridge_frame_->head.emitters;
    for (std::int32_t i = 0; i < emitters.count && emitters.items != nullptr; ++i) {
        s_.updateEmitterParamsUBO(context_, emitters.items[i]);
        s_.updateEmitterTransformUBO(context_, emitters.items[i], camera);
    }
}

// The directional shadow map over all of the frame's entities; `shadow` is set when a buffer was
// recorded for submission. False when the frame leaves.
bool DesktopHostRun::record_shadow(GpuCommandBuffer& shadow) {
    const RenderQualityPolicy* quality = s_.application_render_quality(context_);
    // The count is signed in the bridge and unsigned in the pass. A negative count, or a view
    // without storage, becomes 0 entities and does not wrap to a huge number. A missing quality
    // policy counts as shadows switched off.
    const std::int32_t count = bridge_frame_->synchronized_entity_count;
    ShadowPassResult result{};
    s_.recordShadowPassCommandBuffer(&result, context_, quality != nullptr && quality->shadows != 0,
                                     bridge_frame_->synchronized_entities,
                                     count > 0 && bridge_frame_->synchronized_entities != nullptr
                                         ? static_cast<std::uint64_t>(count)
                                         : 0,
                                     frame_);
    runtimePerfRecordShadowFrame(perf(), &result);
    // Recorded and submit are two separate answers: the first tells the performance record that
    // the map was redrawn, the second whether there is a buffer to submit. When there is none,
    // `shadow` stays null and append_passes leaves the pass out.
    shadow_refreshed_ = result.recorded != 0;
    if (result.failed != 0) {
        std::fputs("Directional shadow preparation failed\n", stderr);
        shutdownRequested.store(1);
        return false;
    }
    if (result.submit != 0) shadow = s_.shadowPassCommandBuffer(context_);
    return true;
}

// The clustered local lighting into the workspace, its once-per-run line and the telemetry the
// product reads back. False when the frame leaves.
bool DesktopHostRun::build_local_lighting() {
    const RenderQualityPolicy* quality = s_.application_render_quality(context_);
    const std::uint32_t tier = quality == nullptr ? 0 : quality->tier;
    LocalLightingTelemetry stats{};
    const double build_start = s_.get_time();
    // The selection in the workspace carries over from frame to frame so that lights can fade in
    // and out. This is why it lives there and not on the stack beside the telemetry.
    const bool valid = s_.buildTransitionedLocalLightingUBO(
        &workspace_->local_lighting, &stats, &workspace_->local_lighting_selection,
        s_.application_camera(context_), &bridge_frame_->head.lights, tier);
    const double build_seconds = s_.get_time() - build_start;
    // Disabling zeroes only what the shaders read. The selection is still computed, so the source
    // count stays correct and the timing of the build remains comparable.
    if (!valid || local_lighting_disabled_)
        std::memset(&workspace_->local_lighting, 0, sizeof workspace_->local_lighting);
    // An invalid build may have left the selection half changed, so the next frame starts from an
    // empty one.
    if (!valid) resetLocalLightingSelection(&workspace_->local_lighting_selection);
    const bool disabled = local_lighting_disabled_;
    // Figures that describe submitted light read as 0 when local lighting is disabled. With 20
    // sources and 12 selected, the line then shows source=20 and selected=0. The budgets and sizes
    // are shown unchanged.
    const auto shown = [disabled](std::uint32_t value) { return disabled ? 0U : value; };
    // Waits for the first frame that has a local light, because a line written during an empty
    // loading screen would hold only zeros.
    if (!local_lighting_logged_ && stats.source > 0) {
        local_lighting_logged_ = true;
        std::printf(
            "[local-lighting] mode=%s tier=%s source=%u selected=%u sourceBudget=%u "
            "perCluster=%u populatedClusters=%u references=%u overflow=%u hysteresis=%u "
            "fadeOut=%u fadeIn=%u bytes=%u cellSize=%.3f valid=%d\n",
            disabled ? "tesseran-disabled" : "world-clustered-v1", renderQualityTierName(tier),
            stats.source, shown(stats.selected), stats.source_budget, stats.per_cluster,
            shown(stats.populated_clusters), shown(stats.references), shown(stats.overflow),
            shown(stats.hysteresis), shown(stats.fade_out), shown(stats.fade_in), stats.bytes,
            disabled ? 0.0 : static_cast<double>(stats.cell_size), valid ? 1 : 0);
        std::fflush(stdout);
    }
    RawLocalLightingTelemetryV1 record{};
    record.source_lights = stats.source;
    record.selected_lights = shown(stats.selected);
    record.source_budget = stats.source_budget;
    record.lights_per_cluster = stats.per_cluster;
    record.populated_clusters = shown(stats.populated_clusters);
    record.references = shown(stats.references);
    record.overflow = shown(stats.overflow);
    record.uniform_bytes = stats.bytes;
    record.cell_size = disabled ? 0.0F : stats.cell_size;
    record.valid = valid ? 1 : 0;
    // True only when lights really reach the shaders: a valid build with nothing selected, or a
    // disabled one, counts as not submitted.
    record.submitted = !disabled && valid && stats.selected > 0 ? 1 : 0;
    runtimePerfRecordLocalLighting(perf(), build_seconds, &stats, valid, record.submitted != 0,
                                   kPerfLocalLightingUniformBytes);
    if (dravProductApplicationHostSetLocalLightingTelemetryV1(c_.host, &record) != 1) {
        std::fputs("Failed to publish local-light renderer telemetry\n", stderr);
        shutdownRequested.store(1);
        return false;
    }
    return true;
}

// The render step's slice of a frame, as named steps: the bridge and the previous frame's present
// and completion (finish_pending_frame), the interface's rebuild and the bridge's figures, the
// draws' planning, acquire, the frame context, the passes' recording, their submission; the
// frame is presented by the next one. False when the frame leaves by the failure path; `ended`
// when it ends early.
bool DesktopHostRun::render_frame(double frame_time, bool& ended) {
    // Translates a step's stop into this function's two results. Ended sets `ended` and returns
    // true, which the caller takes as a frame left early without an error; Failed leaves `ended`
    // false and returns false, which stops the run.
    const auto stopped = [&ended](FrameStop stop) {
        ended = stop == FrameStop::Ended;
        return ended;
    };
    BridgeAnomalySample bridge{};
    if (const auto step = take_bridge(bridge); !step) return stopped(step.error());
    if (const auto step = sync_interface(frame_time, bridge); !step) return stopped(step.error());
    if (const auto step = plan_draws(frame_time); !step) return stopped(step.error());
    const auto image = acquire_image();
    if (!image) return stopped(image.error());
    if (const auto step = begin_frame_context(frame_time, *image); !step)
        return stopped(step.error());
    const auto passes = record_passes(*image);
    if (!passes) return stopped(passes.error());
    const auto capturing = append_passes(*passes, frame_time, *image);
    if (!capturing) return stopped(capturing.error());
    const auto signal = submit_frame();
    if (!signal) return stopped(signal.error());
    hold_pending_frame(*image, *signal, *capturing);
    // `ended` is still false here, which tells run_frame that a frame was drawn and has to be
    // measured and paced.
    return true;
}

// The failure path of a render step: the message is written and the run asked to stop.
DesktopHostRun::FrameStop DesktopHostRun::frame_failed(const char* message) {
    std::fputs(message, stderr);
    shutdownRequested.store(1);
    return FrameStop::Failed;
}

// `format` goes straight to fprintf with one 32-bit integer, so it must be a literal with exactly
// one %d.
DesktopHostRun::FrameStop DesktopHostRun::frame_failed(const char* format, std::int32_t code) {
    std::fprintf(stderr, format, code);
    shutdownRequested.store(1);
    return FrameStop::Failed;
}

// The bridge, then the frame before this one: it has been on the device while this one's update
// and bridge ran, and is presented and waited for before anything it reads is written again. A
// failed present ends the frame; an out-of-date one replaces the swapchain and ends it.
DesktopHostRun::RenderStep<> DesktopHostRun::take_bridge(BridgeAnomalySample& bridge) {
    // Captures the bridge while the device still works on the previous frame, which is the overlap
    // the pending frame exists for. So capture_bridge must not write anything that frame reads;
    // such writes belong after finish_pending_frame.
    if (!capture_bridge(bridge.clock)) return std::unexpected(FrameStop::Failed);
    runtimeFrameTimingMark(&timing_, kPhaseBridge);
    if (!finish_pending_frame()) return std::unexpected(FrameStop::Failed);
    // The failed present has already asked for the stop and set the application status. Ending the
    // frame quietly is enough, and the loop leaves when frame() reads the request.
    if (present_failed_) return std::unexpected(FrameStop::Ended);
    if (present_out_of_date_) {
        replace_swapchain_for_next_frame();
        return std::unexpected(FrameStop::Ended);
    }
    return {};
}

// Explosions age, and leave, before their lights and draws are planned; the UI renderer takes the
// bridge's commands; the bridge's anomaly line and the performance figures follow.
DesktopHostRun::RenderStep<> DesktopHostRun::sync_interface(double frame_time,
                                                            BridgeAnomalySample& bridge) {
    // Comes after the previous frame has completed and before build_lighting, which adds the
    // explosions' lights. An explosion that has expired therefore gives no light in the frame in
    // which its draw disappears.
    s_.syncExplosionFxRenderer(
        context_, advance_explosion_fx_clock(&explosion_clock_, frame_time,
                                             tesseran_capture_harness_interval(capture_)));
    UiRendererTelemetry before{};
    UiRendererTelemetry after{};
    // Between slot 9 and this point lie the present and the device wait of the previous frame. The
    // call moves the earlier stamps forward, so that wait is not counted as bridge work.
    bridge_anomaly_sample_skip_wait(&bridge, s_.get_time());
    // Without a UI renderer both telemetry records stay zero, and the differences below come out
    // as 0.
    if (s_.application_has_ui_renderer(context_)) {
        s_.getUiRendererTelemetry(context_, &before);
        if (!s_.syncUiRenderer(context_, bridge_frame_))
            return std::unexpected(
                frame_failed("[ui-renderer] Failed to synchronize declarative UI commands\n"));
        s_.getUiRendererTelemetry(context_, &after);
    }
    bridge.clock[10] = s_.get_time();
    if (perf_log_) {
        bridge.frame = c_.frames;
        bridge.entities = bridge_frame_->head.entities.count;
        bridge.emitters = bridge_frame_->head.emitters.count;
        bridge.ui_commands = bridge_frame_->head.ui_commands.count;
        bridge.glyphs_before = before.glyphs;
        bridge.glyphs_after = after.glyphs;
        // The renderer's counters keep growing over the run, so the difference of the two readings
        // is this frame's share. With 410 misses before and 415 after, the line reports 5. The
        // glyph counts are given as two values instead.
        bridge.glyph_misses = after.glyphMisses - before.glyphMisses;
        bridge.atlas_uploads = after.atlasUploads - before.atlasUploads;
        bridge.atlas_uploaded_bytes = after.atlasUploadedBytes - before.atlasUploadedBytes;
        const std::string line = format_application_bridge_anomaly_line(bridge);
        if (!line.empty()) std::fputs(line.c_str(), stderr);
    }
    if (RuntimePerfRecorder* recorder = perf()) {
        RuntimePerfRenderFigures& figures = recorder->interval.figures;
        figures.entities = static_cast<std::uint64_t>(
            std::max<std::int32_t>(bridge_frame_->head.entities.count, 0));
        figures.emitters = static_cast<std::uint64_t>(
            std::max<std::int32_t>(bridge_frame_->head.emitters.count, 0));
        figures.lights = bridge_frame_->head.lights.count;
        figures.renderable_entities = static_cast<std::uint64_t>(
            std::max<std::int32_t>(bridge_frame_->synchronized_entity_count, 0));
    }
    runtimeFrameTimingMark(&timing_, kPhaseBridge);
    return {};
}

// Everything the passes draw is planned before the image is acquired: the weapons' effects from
// every entity of the bridge (not only the visible ones), the lighting and the local lights, the
// primary pass's instanced draws and the emitters' uniforms.
DesktopHostRun::RenderStep<> DesktopHostRun::plan_draws(double frame_time) {
    s_.syncWeaponFxRenderer(weapons_, context_, bridge_frame_);
    runtimeFrameTimingMark(&timing_, kPhasePhysics);
    build_lighting(frame_time);
    // Has to run before syncPrimaryPass, which takes the workspace's block as an input, just as
    // build_lighting has to fill lighting_uniform_ first.
    if (!build_local_lighting()) return std::unexpected(FrameStop::Failed);
    if (!s_.syncPrimaryPass(context_, visible_, s_.application_camera(context_), lighting_uniform_,
                            &workspace_->local_lighting))
        return std::unexpected(frame_failed("Failed to synchronize the basic instance renderer\n"));
    update_emitter_uniforms();
    runtimeFrameTimingMark(&timing_, kPhaseUbo);
    return {};
}

// The swapchain image this frame draws into; an out-of-date swapchain is replaced and ends the
// frame.
DesktopHostRun::RenderStep<std::uint32_t> DesktopHostRun::acquire_image() {
    std::uint32_t image_index = 0;
    const std::int32_t acquired = s_.acquire_next_image(
        context_, s_.frameContextImageAvailableSemaphore(frame_), &image_index);
    // The result is noted before it is judged, so that frames lost to an out-of-date swapchain
    // also show up in the performance record.
    timing_.acquire_result = acquired;
    runtimePerfRecordAcquireResult(perf(), acquired);
    runtimeFrameTimingMark(&timing_, kPhaseAcquire);
    // The previous frame was finished in take_bridge, so the replacement finds nothing pending. No
    // command buffer has been begun yet, and there is nothing to cancel.
    if (acquired == kVkOutOfDate) {
        replace_swapchain_for_next_frame();
        return std::unexpected(FrameStop::Ended);
    }
    if (acquired != kVkSuccess && acquired != kVkSuboptimal)
        return std::unexpected(frame_failed("Failed to acquire swapchain image: %d\n", acquired));
    return image_index;
}

// The screenshot request goes with this image, a new swapchain generation is named once, and the
// frame context begins on the acquired image.
DesktopHostRun::RenderStep<> DesktopHostRun::begin_frame_context(double frame_time,
                                                                 std::uint32_t image_index) {
    // Done only once an image is held. When a frame ends before this point the prepared path stays
    // set, and the next frame that acquires an image sends the request.
    request_screenshot(frame_time);
    // Compares numbers so that the line appears once per generation, on its first recorded frame,
    // and not on every frame.
    if (generation_.number != recorded_generation_) {
        std::printf("[swapchain] recording generation=%u extent=%ux%u image=%u\n",
                    generation_.number, generation_.width, generation_.height, image_index);
        std::fflush(stdout);
        recorded_generation_ = generation_.number;
    }
    if (!s_.frameContextBegin(frame_, &generation_) ||
        !s_.frameContextSetAcquiredImage(frame_, image_index))
        return std::unexpected(frame_failed("Failed to begin the renderer frame context\n"));
    return {};
}

// A failure from the particle frame's preparation on cancels what was begun: the particle frame,
// and the primary pass's frame once it has begun, so the next frame or the shutdown finds both
// idle.
DesktopHostRun::FrameStop DesktopHostRun::cancel_recording(const char* message,
                                                           bool primary_begun) {
    // Called even when the particle preparation itself failed, since that may have begun its frame
    // before the error. `primary_begun` must be false until beginPrimaryPass has returned a
    // buffer.
    if (particles_ != nullptr) s_.particlePassCancelFrame(particles_);
    if (primary_begun) s_.cancelPrimaryPassFrame(context_);
    return frame_failed(message);
}

// The particle compute, the shadow map, the primary pass with the world's interface, weapons,
// explosions and particles, the post-process and the display pass.
DesktopHostRun::RenderStep<DesktopHostRun::FramePasses> DesktopHostRun::record_passes(
    std::uint32_t image_index) {
    FramePasses passes;
    if (particles_ != nullptr) {
        const std::int32_t emitters = bridge_frame_->synchronized_emitter_count;
        if (!s_.particlePassPrepare(particles_, bridge_frame_->synchronized_emitters,
                                    emitters > 0 && bridge_frame_->synchronized_emitters != nullptr
                                        ? static_cast<std::uint32_t>(emitters)
                                        : 0,
                                    static_cast<float>(particle_delta_), frame_))
            return std::unexpected(
                cancel_recording("Particle compute command recording failed\n", false));
        passes.compute = s_.particlePassComputeCommandBuffer(particles_);
    }
    // The message is empty because record_shadow has already written its own. cancel_recording is
    // still needed here for the particle frame prepared above.
    if (with_shadow_ && !record_shadow(passes.shadow))
        return std::unexpected(cancel_recording("", false));
    passes.primary = s_.beginPrimaryPass(context_, &generation_, image_index, frame_);
    if (passes.primary == nullptr)
        return std::unexpected(
            cancel_recording("Primary render-pass command recording failed\n", false));
    // The order of these calls is the drawing order inside the world part of the primary pass.
    // primaryPassEndWorld closes that part, and the particles' graphics are recorded only after
    // it, before the primary pass is completed.
    s_.recordWorldUiRenderer(context_);
    if (with_weapons_) s_.recordWeaponFxRenderer(weapons_, context_);
    if (with_explosions_) s_.recordExplosionFxRenderer(context_);
    if (!s_.primaryPassEndWorld(context_, frame_))
        return std::unexpected(cancel_recording("Primary world-pass completion failed\n", true));
    if (particles_ != nullptr && !s_.particlePassRecordGraphics(particles_, context_, frame_))
        return std::unexpected(
            cancel_recording("Particle graphics command recording failed\n", true));
    if (!s_.completePrimaryPass(context_, frame_))
        return std::unexpected(
            cancel_recording("Primary render-pass command completion failed\n", true));
    // Asks the context whether post-processing exists and not the composition flag. Without it the
    // buffer stays null and is left out of the submission.
    if (s_.application_has_post_process(context_)) {
        passes.post = s_.recordPostProcessCommandBuffer(context_, image_index, frame_);
        if (passes.post == nullptr)
            return std::unexpected(
                cancel_recording("Post-process command recording failed\n", true));
    }
    passes.display = s_.recordDisplayPass(context_, &generation_, image_index, frame_);
    if (passes.display == nullptr)
        return std::unexpected(
            cancel_recording("Display render-pass command recording failed\n", true));
    return passes;
}

// The passes in submission order: shadow, primary, particle compute, post-process, display, and
// the capture's copy when this frame is captured (true then). The compute buffer follows the
// primary pass so the frame's timer queries are reset before it writes.
DesktopHostRun::RenderStep<bool> DesktopHostRun::append_passes(const FramePasses& passes,
                                                               double frame_time,
                                                               std::uint32_t image_index) {
    runtimeFrameTimingMark(&timing_, kPhaseCommand);
    // Decided once and kept, because the recording here and the publication a frame later must
    // agree on whether this frame is a captured one.
    const bool capturing = tesseranCaptureShouldCapture(capture_, frame_time);
    timing_.capture_attempted = capturing;
    // The chain of && does the appending itself, from left to right, and stops at the first
    // refusal. Changing the order of the terms changes the order in which the device receives the
    // passes.
    bool appended =
        (passes.shadow == nullptr || s_.frameContextAppendCommandBuffer(frame_, passes.shadow)) &&
        s_.frameContextAppendCommandBuffer(frame_, passes.primary) &&
        (passes.compute == nullptr || s_.frameContextAppendCommandBuffer(frame_, passes.compute)) &&
        (passes.post == nullptr || s_.frameContextAppendCommandBuffer(frame_, passes.post)) &&
        s_.frameContextAppendCommandBuffer(frame_, passes.display);
    bool capture_recorded = false;
    if (appended && capturing) {
        GpuCommandBuffer copy = tesseranCaptureRecord(capture_, &generation_, image_index);
        capture_recorded = true;
        // A capture may have nothing to copy and give null; the frame is then submitted without
        // the extra buffer and still counts as capturing.
        if (copy != nullptr) appended = s_.frameContextAppendCommandBuffer(frame_, copy);
    }
    if (!appended) {
        if (capturing && !capture_recorded)
            tesseranCaptureRecord(capture_, &generation_, image_index);
        runtimeFrameTimingMark(&timing_, kPhaseCaptureRecord);
        return std::unexpected(
            cancel_recording("Renderer frame submission ledger rejected pass order\n", true));
    }
    runtimeFrameTimingMark(&timing_, kPhaseCaptureRecord);
    return capturing;
}

// The completion fence, the submission, and the particle frame's hand-over to the device; the
// semaphore the present waits for.
DesktopHostRun::RenderStep<GpuSemaphore> DesktopHostRun::submit_frame() {
    const std::int32_t fence = s_.frameContextResetCompletionFence(frame_);
    // The fence has to be reset before the submission that will signal it. If either this or the
    // marking fails, nothing has reached the device yet, so the particle frame can simply be
    // cancelled.
    if (fence != kVkSuccess || !s_.frameContextMarkSubmitted(frame_)) {
        if (particles_ != nullptr) s_.particlePassCancelFrame(particles_);
        return std::unexpected(
            frame_failed("Failed to prepare renderer frame completion fence: %d\n", fence));
    }
    const GpuSemaphore wait = s_.frameContextImageAvailableSemaphore(frame_);
    const GpuSemaphore signal = s_.frameContextRenderFinishedSemaphore(frame_);
    // The device waits on the semaphore of the acquired image, signals the one the present will
    // wait on, and signals the fence that finish_pending_frame waits for.
    const std::int32_t submitted = s_.renderSubmit(
        context_, &wait, &signal, s_.frameContextCompletionFence(frame_),
        s_.frameContextCommandBuffers(frame_), s_.frameContextCommandBufferCount(frame_));
    if (submitted != kVkSuccess) {
        // Undoes the mark set above. Otherwise shutdown would see a pending submission and wait
        // without limit for a fence that nobody signals.
        s_.frameContextCancelFailedSubmission(frame_);
        if (particles_ != nullptr) s_.particlePassCancelFrame(particles_);
        return std::unexpected(
            frame_failed("Failed to submit draw command buffers: %d\n", submitted));
    }
    runtimeFrameTimingMark(&timing_, kPhaseSubmit);
    if (particles_ != nullptr && !s_.particlePassMarkSubmitted(particles_)) {
        std::fputs("Failed to accept submitted particle frame\n", stderr);
        // At this point the device already has the work. It must finish before the particle frame
        // is cancelled, because cancelling gives up buffers that the device may still be reading.
        s_.frameContextWaitForCompletion(frame_, kNoTimeLimit);
        s_.particlePassCancelFrame(particles_);
        shutdownRequested.store(1);
        return std::unexpected(FrameStop::Failed);
    }
    return signal;
}

// The submitted frame is presented, and waited for, by the next one (finish_pending_frame).
void DesktopHostRun::hold_pending_frame(std::uint32_t image_index, GpuSemaphore render_finished,
                                        bool capturing) {
    // Read now, while the renderer's counters still describe this frame; the next frame's planning
    // overwrites them.
    record_renderer_figures();
    float uniform_opacity = 0.0F;
    // The block is raw bytes, so the float is copied out of it and not read through a cast
    // pointer. It is the opacity the shaders really received, kept beside the bridge's value so
    // the fade evidence can compare the two.
    std::memcpy(&uniform_opacity, lighting_uniform_ + kLightingUniformSceneOpacityOffset,
                sizeof uniform_opacity);
    // Everything the next frame needs to finish this one is copied by value. By then a new update
    // and a new bridge capture have replaced the members and bridge fields these values come from.
    pending_ =
        PendingFrame{true,
                     image_index,
                     render_finished,
                     capturing,
                     shadow_refreshed_,
                     c_.frames,
                     bridge_frame_->head.generation,
                     bridge_frame_->head.scene_opacity,
                     uniform_opacity,
                     static_cast<std::size_t>(s_.primary_pass_submitted_instances(context_))};
}

// The frame submitted last, finished: present, the completion wait, the particle
// read-back, the deferred releases, the GPU timer, the capture's publication, the recording
// pool's reset and the fade evidence. True with nothing pending; false when the run leaves.
bool DesktopHostRun::finish_pending_frame() {
    if (!pending_.active) return true;
    // The copy is taken and the flag cleared before anything can fail, so the call in frame_loop
    // after an error does not present or wait a second time.
    const PendingFrame frame = pending_;
    pending_.active = false;
    const auto leave = [](const char* message, std::int32_t code) {
        std::fprintf(stderr, message, code);
        shutdownRequested.store(1);
        return false;
    };
    const std::int32_t presented =
        s_.renderPresent(context_, &frame.render_finished, frame.image_index);
    // timing_ already belongs to the frame that is under way. The present result and the GPU time
    // in its sample therefore describe the frame before it.
    timing_.present_result = presented;
    runtimePerfRecordPresentResult(perf(), presented);
    runtimeFrameTimingMark(&timing_, kPhasePresent);
    // Neither kind of failed present returns here. The work was submitted all the same, so the
    // wait, the read-backs and the pool reset below still have to run.
    if (presented == kVkOutOfDate) {
        present_out_of_date_ = true;
    } else if (presented != kVkSuccess && presented != kVkSuboptimal) {
        std::fprintf(stderr, "Failed to present swapchain image: %d\n", presented);
        shutdownRequested.store(1);
        c_.application_status = 1;
        present_failed_ = true;
    }
    const std::int32_t completed = s_.frameContextWaitForCompletion(frame_, kNoTimeLimit);
    if (completed != kVkSuccess)
        return leave("Failed to wait for renderer frame completion: %d\n", completed);
    // The emitters' read-back comes before anything dropped meanwhile is released.
    if (particles_ != nullptr && !s_.particlePassCollectCompleted(particles_)) {
        std::fputs("Particle submission retirement failed\n", stderr);
        shutdownRequested.store(1);
        return false;
    }
    // The device has finished with the frame, so resources dropped while it was being drawn can
    // now be released. Running this before the wait could free something still in use.
    s_.frame_context_run_deferred_releases(frame_);
    runtimeFrameTimingMark(&timing_, kPhaseFence);
    GpuFrameTiming gpu{};
    // The timer has results only once the frame is complete. When none can be read, the sample
    // keeps its GPU time marked as not valid.
    if (s_.gpuFrameTimerReadTiming(s_.frameContextGpuTimer(frame_), &gpu)) {
        runtimePerfRecordGpuTiming(perf(), &gpu, frame.shadow_refreshed);
        timing_.gpu_ms = gpu.frame_milliseconds;
        timing_.gpu_valid = true;
    }
    runtimeFrameTimingMark(&timing_, kPhaseGpuRead);
    // The copied image is complete only after the wait. The thumbnail comes from the capture that
    // has just been written, so the two calls keep this order.
    if (frame.capturing) {
        tesseranCaptureWriteLatest(capture_);
        hand_over_thumbnail();
    }
    runtimeFrameTimingMark(&timing_, kPhaseCapturePublish);
    // The pool may be reset only when none of its command buffers is still executing, which the
    // completion wait has made sure of. The next frame records from it again.
    const std::int32_t reset = s_.frameContextResetRecordingPool(frame_);
    if (reset != kVkSuccess)
        return leave("Failed to reset renderer frame command pool: %d\n", reset);
    // The fade evidence counts only frames that reached the screen.
    if (presented == kVkSuccess || presented == kVkSuboptimal)
        frontendFadeEvidenceObservePresentedFrame(&fade_, frame.frame_number,
                                                  frame.bridge_generation, frame.scene_opacity,
                                                  frame.uniform_opacity, frame.instances);
    return true;
}

// A new swapchain generation, after the frame submitted last has been presented on the old one.
void DesktopHostRun::replace_swapchain_for_next_frame() {
    present_out_of_date_ = false;
    if (!replace_swapchain()) {
        shutdownRequested.store(1);
        c_.application_status = 1;
    }
    framePacerRebase(&pacer_, s_.get_time());
}

bool DesktopHostRun::replace_swapchain() {
    // Presents the last frame on the swapchain it was drawn for. Its image index means nothing on
    // the new one, and the synchronisation objects can be remade only when the device no longer
    // uses them.
    if (!finish_pending_frame()) return false;
    if (recreateRuntimeSwapchain(s_, context_, &capture_, frame_, &generation_) != 1) return false;
    // Finishing the frame may just have set this flag for the old swapchain. Left set, it would
    // cause a second replacement at once.
    present_out_of_date_ = false;
    return true;
}

// The screenshot confirmation, F7 and F12. Both keys count as pressed
// when a press edge was recorded since the last frame or when they are down now, so a tap shorter
// than a frame still acts and a held key acts once.
void DesktopHostRun::observe_screenshot_keys(double frame_time) {
    // Three things must be true: a request is open, its thumbnail has been uploaded, and the file
    // is on disk under its final path. The two arrive at different times, so this is asked again
    // on each frame.
    if (screenshot_requested_ && thumbnail_shown_ &&
        gameplayScreenshotFileIsPublished(screenshot_path_)) {
        if (gameplayScreenshotFeedbackConfirm(&feedback_, screenshot_path_, frame_time)) {
            std::printf("[gameplay-screenshot] confirmed path=\"%s\" feedback=thumbnail-card\n",
                        screenshot_path_);
            std::fflush(stdout);
        } else {
            std::fprintf(stderr,
                         "[gameplay-screenshot] failed reason=feedback-path-invalid path=\"%s\"\n",
                         screenshot_path_);
        }
        // Frees the one path buffer and ends the request whether or not the card could be shown,
        // so the next F12 is accepted.
        screenshot_path_[0] = '\0';
        screenshot_requested_ = false;
        thumbnail_shown_ = false;
    } else if (screenshot_requested_ &&
               !(frame_time - screenshot_request_time_ < kScreenshotPublicationTimeoutSeconds)) {
        // A request that never publishes (a rejected publication, no new thumbnail, a failed
        // write) would otherwise block every later screenshot of the run.
        std::fprintf(stderr,
                     "[gameplay-screenshot] failed reason=publication-timeout path=\"%s\"\n",
                     screenshot_path_);
        screenshot_path_[0] = '\0';
        screenshot_requested_ = false;
        thumbnail_shown_ = false;
    }
    // The edge is consumed first on each frame, so a short tap is used up at once. The second half
    // reports a key that is still held, which the latch needs in order to tell a new press from
    // the old one.
    const bool f7 = consumeKeyPressEdge(kPanelKey) == 1 || isKeyPressed(kPanelKey) == 1;
    const bool visible = debugTextOverlayToggleVisibility(panel_visible_, f7, &panel_latch_);
    if (visible != panel_visible_) {
        panel_visible_ = visible;
        std::printf("[performance-panel] visible=%s input=f7\n", panel_visible_ ? "true" : "false");
        std::fflush(stdout);
    }
    const bool f12 = consumeScreenshotKeyPressEdge() == 1 || isScreenshotKeyPressed() == 1;
    if (!gameplayScreenshotObserveKey(&screenshot_, f12)) return;
    // One request at a time, because a second one would overwrite the path the capture is still
    // writing to.
    if (screenshot_prepared_ || screenshot_requested_) {
        std::fputs("[gameplay-screenshot] ignored input=f12 reason=request-already-pending\n",
                   stderr);
        return;
    }
    const ApplicationStorageV1& storage = c_.host->storage;
    if (gameplayScreenshotPreparePath(&screenshot_, storage.slots[kStorageScreenshots],
                                      storage.short_name, screenshot_path_,
                                      sizeof screenshot_path_)) {
        screenshot_prepared_ = true;
    } else {
        screenshot_path_[0] = '\0';
        std::fputs("[gameplay-screenshot] failed input=f12 reason=pictures-path-unavailable\n",
                   stderr);
    }
}

// The prepared path goes to the frame capture with this frame's image.
void DesktopHostRun::request_screenshot(double frame_time) {
    if (!screenshot_prepared_) return;
    // Cleared before the request is made, so a refusal by the capture drops this screenshot and
    // does not try it again on every frame.
    screenshot_prepared_ = false;
    if (tesseranCaptureRequestScreenshot(capture_, screenshot_path_)) {
        std::printf("[gameplay-screenshot] requested input=f12 path=\"%s\"\n", screenshot_path_);
        std::fflush(stdout);
        screenshot_requested_ = true;
        thumbnail_shown_ = false;
        // The time-out counts from the frame whose image was requested and not from the key press,
        // which may lie a few frames earlier if the swapchain was being replaced.
        screenshot_request_time_ = frame_time;
    } else {
        std::fprintf(stderr,
                     "[gameplay-screenshot] failed input=f12 reason=renderer-capture-unavailable "
                     "path=\"%s\"\n",
                     screenshot_path_);
        screenshot_path_[0] = '\0';
    }
}

// The newest screenshot thumbnail goes to the UI renderer once per serial.
void DesktopHostRun::hand_over_thumbnail() {
    if (!screenshot_requested_ || thumbnail_shown_) return;
    std::uint64_t serial = 0;
    // An unchanged serial means the capture still holds the picture of an earlier screenshot. The
    // function then returns and tries again after the next captured frame.
    if (!tesseranCaptureCopyLatestScreenshotThumbnail(capture_, workspace_->thumbnail,
                                                      kThumbnailBytes, &serial) ||
        serial == thumbnail_serial_)
        return;
    thumbnail_shown_ =
        s_.update_host_screenshot_thumbnail(context_, workspace_->thumbnail, kThumbnailBytes);
    // The serial is noted only after a successful upload, so a failed one is repeated while the
    // request remains open.
    if (thumbnail_shown_) thumbnail_serial_ = serial;
}

// The performance panel, then the screenshot card, whose revision chains over the
// generation the panel has just written.
void DesktopHostRun::append_host_ui(int window_width, int window_height) {
    std::uint32_t canvas_width = 0;
    std::uint32_t canvas_height = 0;
    s_.application_swapchain_extent(context_, &canvas_width, &canvas_height);
    const auto cw = static_cast<std::int32_t>(canvas_width);
    const auto ch = static_cast<std::int32_t>(canvas_height);
    if (!appendDebugTextOverlay(&overlay_, bridge_frame_, panel_visible_, cw, ch, window_width,
                                window_height)) {
        std::fputs("[runtime] stats overlay exceeded the ordered UI snapshot; disabling it\n",
                   stderr);
        // The second call, with the panel hidden, lets the overlay note the hidden state in its
        // revision, so the interface is rebuilt without it. The panel then stays off until F7 is
        // pressed, and the run goes on.
        appendDebugTextOverlay(&overlay_, bridge_frame_, false, cw, ch, window_width,
                               window_height);
        panel_visible_ = false;
    }
    if (!appendGameplayScreenshotFeedback(&feedback_, c_.host->storage.screenshot_label,
                                          bridge_frame_, frame_time_, cw, ch, window_width,
                                          window_height)) {
        std::fputs("[gameplay-screenshot] feedback exceeded the ordered UI snapshot\n", stderr);
        // Resets the feedback so that a card that does not fit is dropped and does not fail again
        // on each following frame.
        gameplayScreenshotFeedbackInitialize(&feedback_);
    }
}

// The entities that carry attachment transforms and how many transforms they carry
// (one per active attachment).
void DesktopHostRun::record_attachment_transforms() {
    const BridgeView<RenderEntity*>& entities = bridge_frame_->head.entities;
    std::uint64_t owners = 0;
    std::uint64_t transforms = 0;
    for (std::int32_t i = 0; entities.items != nullptr && i < entities.count; ++i) {
        const RenderEntity* entity = entities.items[i];
        if (entity == nullptr) continue;
        // Counted per entity first, so an entity becomes an owner only with at least one active
        // attachment. One with two active attachments and one inactive adds 1 to the owners and 2
        // to the transforms.
        std::uint64_t active = 0;
        for (const RenderAttachment& attachment : entity->attachments)
            active += attachment.active != 0 ? 1 : 0;
        owners += active > 0 ? 1 : 0;
        transforms += active;
    }
    runtimePerfRecordAttachmentTransforms(perf(), owners, transforms);
}

// What the renderer recorded this frame, for the performance records.
void DesktopHostRun::record_renderer_figures() {
    RuntimePerfRecorder* recorder = perf();
    if (recorder == nullptr) return;
    HostRendererFigures rendered{};
    s_.read_renderer_figures(context_, visible_, &rendered);
    RuntimePerfRenderFigures& f = recorder->interval.figures;
    f.visibility_candidates = rendered.visibility_candidates;
    f.visibility_visible = rendered.visibility_visible;
    f.visibility_frustum_culled = rendered.visibility_frustum_culled;
    f.visibility_always_visible = rendered.visibility_always_visible;
    f.visibility_capacity = rendered.visibility_capacity;
    f.visibility_capacity_rejects = rendered.visibility_capacity_rejects;
    f.pfx = rendered.pfx;
    f.primary = rendered.primary;
    f.scene_draws = rendered.scene_draws;
    f.scene_instances = rendered.scene_instances;
    f.scene_triangles = rendered.scene_triangles;
    f.particles = rendered.particles;
    f.emitter_candidates = rendered.emitters.candidates;
    f.emitter_visible = rendered.emitters.visible;
    f.emitter_culled = rendered.emitters.culled;
    f.emitter_draws = rendered.emitters.draws;
    f.emitter_instances = rendered.emitters.instances;
    f.emitter_triangles = rendered.emitters.triangles;
    f.ui_draws = rendered.ui_draws;
    f.ui_instances = rendered.ui_instances;
    f.ui_triangles = rendered.ui_triangles;
    runtimePerfRecordExplosionFx(recorder, &rendered.explosion);
    // Starts zeroed, and weapons_ may be null when the renderer was not made or not asked for. The
    // record then holds whatever the call leaves in it, starting from zeros.
    WeaponFxTelemetry telemetry{};
    s_.weapon_fx_telemetry(weapons_, &telemetry);
    const RuntimePerfWeaponFx weapon{telemetry.primitives, telemetry.peak, telemetry.capacity,
                                     telemetry.rejected};
    runtimePerfRecordWeaponFx(recorder, &weapon);
}

// A closed window is read again here, because the loop may have left for another reason while the
// user was closing it. The shared evaluation receives both facts and sets the exit reason from
// them.
void DesktopHostRun::evaluate_exit(Leave path) {
    const bool window_close = window_ != nullptr && s_.window_should_close(window_) != 0;
    host_run_evaluate_exit(c_, path == Leave::Failure, window_close);
}

// Runs after frame_loop, with no frame pending any more. The order is: reports, wait for the
// device, renderer owners that use the device, the product, the storage captured from it,
// residency, and last the context with its device and window. An owner must go before what it was
// made from.
void DesktopHostRun::shutdown() {
    platformActivityEnd(&activity_);
    runtimePerfReportFinal(perf());
    // The device's work done before the renderer's owners go.
    if (s_.frameContextHasPendingSubmission(frame_))
        s_.frameContextWaitForCompletion(frame_, kNoTimeLimit);
    // These four were all made over the application's device or list storage and are released
    // while that context is still alive.
    s_.renderVisibleEntityListDestroy(visible_);
    visible_ = nullptr;
    s_.destroyWeaponFxRenderer(weapons_);
    weapons_ = nullptr;
    tesseranCaptureDestroy(capture_);
    capture_ = nullptr;
    s_.destroyParticlePass(particles_);
    particles_ = nullptr;
    s_.frameContextDestroy(frame_);
    frame_ = nullptr;
    // The recording scope holds nothing to shut down.
    host_run_stop_product(c_);
    // Comes after the product has stopped, because a product may still touch its audio and
    // presentation during its own stop.
    s_.applicationAudioDestroy(audio_);
    audio_ = nullptr;
    s_.dravApplicationPresentationDestroy(presentation_);
    presentation_ = nullptr;
    s_.applicationFrameDestroy(bridge_frame_);
    bridge_frame_ = nullptr;
    // False means that objects still live on the device. Everything below would pull the device
    // away from under them, so shutdown ends here with the result already set.
    if (!destroy_residency()) return;
    // The run's final resource lines.
    UiRendererTelemetry ui_telemetry{};
    // Read before the context is destroyed, because the UI renderer it asks belongs to that
    // context.
    s_.getUiRendererTelemetry(context_, &ui_telemetry);
    print_ui_renderer_final_lines(ui_telemetry);
    const AudioResourceCounters sound = s_.audio_resource_counters();
    std::printf(
        "[resources] descriptorSets=%zu descriptorSetsPeak=%zu descriptorSetAllocations=%zu "
        "descriptorSetReleases=%zu renderResources=%u renderResourceRefs=%llu sounds=%zu "
        "soundsPeak=%zu soundSources=%zu soundSourcesPeak=%zu soundSourceLimit=%zu "
        "silentSounds=%zu silentSoundsPeak=%zu silentSoundFallbacks=%zu soundResources=%zu\n",
        static_cast<std::size_t>(getLiveManagedDescriptorSetCount()),
        static_cast<std::size_t>(getPeakManagedDescriptorSetCount()),
        static_cast<std::size_t>(getManagedDescriptorSetAllocationCount()),
        static_cast<std::size_t>(getManagedDescriptorSetReleaseCount()),
        static_cast<unsigned>(getRenderResourceEntryCount()),
        static_cast<unsigned long long>(getRenderResourceReferenceCount()), sound.sounds,
        sound.sounds_peak, sound.sound_sources, sound.sound_sources_peak, sound.sound_source_limit,
        sound.silent_sounds, sound.silent_sounds_peak, sound.silent_sound_fallbacks,
        sound.sound_resources);
    if (context_ != nullptr) s_.set_application_camera(context_, nullptr);
    s_.destroyCamera(camera_);
    camera_ = nullptr;
    s_.destroyApplication(context_);
    context_ = nullptr;
    s_.destroyAudioContext(audio_context_);
    audio_context_ = nullptr;
    // Printed only after the contexts are gone, so what it counts is what was left after teardown.
    printFinalRuntimeResourceTelemetry();
    window_ = nullptr;
    s_.terminate_window_library();
    std::puts("[runtime] shutdown complete");
    std::fflush(stdout);
    // Released last on this path; the recorder inside it was used for the final report at the top.
    delete workspace_;
    workspace_ = nullptr;
}

// Gives the residency one step per frame on a monotonic clock in nanoseconds: 2 s and 5 ns become
// 2,000,000,005. A failed clock read skips the step through the short circuit. Failure sets the
// reason, and advance_frame_services turns it into an immediate exit from the loop.
bool DesktopHostRun::advance_residency() {
    timespec now{};
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0 ||
        dravApplicationSessionAdvanceResidency(
            &c_.host->session,
            static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
                static_cast<std::uint64_t>(now.tv_nsec),
            c_.frames) != 0) {
        leave_with("resource-residency-progress-failure");
        return false;
    }
    return true;
}

// With owners left, resources made on the device may still be in use, so the
// application context, its device and the window are left alive.
bool DesktopHostRun::destroy_residency() {
    if (residency_ == nullptr) return true;
    // Zero is the answer that owners are left. The local pointer is dropped without another
    // attempt, and the workspace is deleted here because shutdown returns before its own release
    // of it.
    if (desktopResidencyDestroy(residency_) == 0) {
        std::fputs("[residency] live owners remain after frame/application/presentation teardown\n",
                   stderr);
        residency_ = nullptr;
        delete workspace_;
        workspace_ = nullptr;
        // Overrides the result, so leftover owners show in the status even when the run itself
        // ended normally.
        c_.result = 1;
        return false;
    }
    residency_ = nullptr;
    return true;
}

// Shared by the failed start-up and the normal end. The text system is closed here and not in
// shutdown, because the fonts are opened before the context exists and have to go even when no
// context was made.
std::int32_t DesktopHostRun::common_exit() {
    s_.uiTextShutdown();
    return host_run_common_exit(c_);
}

}  // namespace

// Decides from one snapshot what the frame does about its window, without changing anything. For a
// window in use at 1280x720, a 1920x1080 framebuffer gives kDrawableReplace; the same change found
// while suspended gives kDrawableResumeAndReplace. A window that is not visible gives
// kDrawableCarryOn, which leaves a running loop running and a suspended one suspended.
std::int32_t evaluateDrawableLifecycle(std::uint32_t suspended, const DrawableSnapshot& d) {
    if (d.window_visible == 0) return kDrawableCarryOn;
    // Fewer than 64 pixels either way is treated like a minimised window, so no swapchain is made
    // for a sliver or for a size of zero. It also guarantees positive sizes for the unsigned casts
    // below.
    if (d.window_iconified != 0 || d.framebuffer_width < 64 || d.framebuffer_height < 64)
        return suspended != 0 ? kDrawableCarryOn : kDrawableSuspend;
    const bool same = static_cast<std::uint32_t>(d.framebuffer_width) == d.swapchain_width &&
                      static_cast<std::uint32_t>(d.framebuffer_height) == d.swapchain_height;
    if (same) return suspended != 0 ? kDrawableResume : kDrawableCarryOn;
    return suspended != 0 ? kDrawableResumeAndReplace : kDrawableReplace;
}

// Limits a step to between 0 and 0.1 s: -0.01 becomes 0, 0.016 stays as it is and 2.5 becomes 0.1.
// It is used for the particles, after the product's wider limit has been applied.
double clampDrawableFrameDelta(double seconds) {
    if (seconds < 0.0) return 0.0;
    if (seconds > 0.1) return 0.1;
    return seconds;
}

// The negated test sends a value that is not a number to 0 together with zero and the negatives.
// The upper limit of 60 s leaves the product to deal with ordinary stalls itself, so 2.5 s passes
// unchanged.
double clamp_product_frame_delta(double seconds) {
    if (!(seconds > 0.0)) return 0.0;
    if (seconds > 60.0) return 60.0;
    return seconds;
}

// Returns 1 only when all three steps worked. The frame must be finished beforehand, because the
// synchronisation objects are remade first. `generation` is described last, from the new
// swapchain; after a 0 it may still describe the old one, so the callers stop the run.
std::int32_t recreateRuntimeSwapchain(HostSubsystems& s, renderer_context* context,
                                      TesseranCapture** capture_slot, FrameContext* frame,
                                      RendererSwapchainGeneration* generation) {
    if (!s.frameContextRecreateSynchronization(frame)) {
        std::fputs("Failed to recreate frame synchronization objects\n", stderr);
        return 0;
    }
    if (s.recreateApplicationSwapchain(context, capture_slot) != 1) {
        std::fputs("Failed to recreate Vulkan swapchain\n", stderr);
        return 0;
    }
    if (!s.rendererSwapchainGenerationDescribe(generation, context)) {
        std::fputs("Failed to describe the recreated swapchain generation\n", stderr);
        return 0;
    }
    return 1;
}

// A fragment path is checked when it is required and also when one is given. A program without one
// passes with fragment_required 0, but a given path that is malformed is refused in both cases.
std::int32_t renderShaderProgramIsValid(const RawShaderProgramV1* program,
                                        std::int32_t fragment_required) {
    if (program == nullptr || !path_is_valid(program->vertex_path, program->vertex_path_length))
        return 0;
    if ((fragment_required != 0 || program->fragment_path_length != 0) &&
        !path_is_valid(program->fragment_path, program->fragment_path_length))
        return 0;
    return 1;
}

// Three to seven passes are allowed, in strictly rising order of kind, which rules out duplicates
// as well. Primary, post-process and display must be among them. All four shader programs are
// checked even when their pass is absent, so a composition without shadows still needs a valid
// shadow program.
bool render_composition_is_acceptable(const RawRenderCompositionV1& c) {
    if (c.pass_count < 3 || c.pass_count > 7) return false;
    bool primary = false;
    bool post = false;
    bool display = false;
    std::uint32_t previous = 0;
    for (std::uint32_t i = 0; i < c.pass_count; ++i) {
        const std::uint32_t kind = c.pass_kinds[i];
        // `previous` starts at 0, and each kind must be greater than the one before it. A list
        // that repeats a kind or steps back is refused at the first offending entry.
        if (kind < kPassShadow || kind > kPassDisplay || kind <= previous) return false;
        previous = kind;
        primary = primary || kind == kPassPrimaryWorld;
        post = post || kind == kPassPostProcess;
        display = display || kind == kPassDisplay;
    }
    return primary && post && display && renderShaderProgramIsValid(&c.shadow, 0) == 1 &&
           renderShaderProgramIsValid(&c.basic, 1) == 1 &&
           renderShaderProgramIsValid(&c.post, 1) == 1 &&
           renderShaderProgramIsValid(&c.sprite, 1) == 1;
}

// Shifts slots 0 to 9 forward by the gap before the interface step. With slot 9 at 10.010 s and
// ui_start at 10.018 s, each moves by 8 ms: the differences among them stay the same, and the
// total to slot 10 shrinks by 8 ms. A zero, negative or non-finite gap changes nothing.
void bridge_anomaly_sample_skip_wait(BridgeAnomalySample* sample, double ui_start) {
    if (sample == nullptr) return;
    const double wait = ui_start - sample->clock[9];
    if (!std::isfinite(wait) || wait <= 0.0) return;
    for (int i = 0; i <= 9; ++i)
        sample->clock[i] += wait;
}

// Gives an empty string when the whole capture took less than 4 ms or a stamp is not finite, which
// the caller takes as nothing to print. Step i is the difference of slots i and i + 1 in
// milliseconds, so 0.0015 s prints as 1.5.
std::string format_application_bridge_anomaly_line(const BridgeAnomalySample& s) {
    const double total = (s.clock[10] - s.clock[0]) * 1000.0;
    if (!std::isfinite(total) || total < 4.0) return {};
    double ms[10];
    for (int i = 0; i < 10; ++i)
        ms[i] = (s.clock[i + 1] - s.clock[i]) * 1000.0;
    char line[1024];
    const int length = std::snprintf(
        line, sizeof line,
        "[application-bridge-anomaly] schema=application-bridge-anomaly-v1 frame=%llu "
        "totalWallMs=%.6f frameCaptureMs=%.6f presentationCaptureMs=%.6f defaultLightsMs=%.6f "
        "synchronizeViewsMs=%.6f windowSizeMs=%.6f nativeUiOverlayMs=%.6f entityApplyMs=%.6f "
        "visibilityMs=%.6f emitterApplyMs=%.6f uiSynchronizeMs=%.6f entities=%d emitters=%d "
        "uiCommands=%d glyphsBefore=%zu glyphsAfter=%zu glyphMisses=%llu atlasUploads=%llu "
        "atlasUploadedBytes=%llu\n",
        static_cast<unsigned long long>(s.frame), total, ms[0], ms[1], ms[2], ms[3], ms[4], ms[5],
        ms[6], ms[7], ms[8], ms[9], s.entities, s.emitters, s.ui_commands,
        static_cast<std::size_t>(s.glyphs_before), static_cast<std::size_t>(s.glyphs_after),
        static_cast<unsigned long long>(s.glyph_misses),
        static_cast<unsigned long long>(s.atlas_uploads),
        static_cast<unsigned long long>(s.atlas_uploaded_bytes));
    // snprintf returns the length it would have needed, so a value that reaches the buffer size
    // means the line was cut. Such a line is dropped whole, since a reader of the log could not
    // parse half of one.
    return length > 0 && static_cast<std::size_t>(length) < sizeof line ? std::string(line) : "";
}

// Turns the frame limit's text into a number, with 0 standing for no limit. "300" gives 300; an
// empty text, "abc", "300x" and a number too large for 64 bits all give 0.
std::uint64_t maximum_frames_from_text(const char* text) {
    if (text == nullptr || text[0] == '\0') return 0;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it otherwise, so an old ERANGE would make
    // a good number look like an overflow.
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE) return 0;
    return value;
}

// Copies window, scene and camera state into the host for the product to read. Only a missing host
// gives 0; other gaps give 1 with the matching present flag left at 0, so a reader has to test
// each flag and not the result.
std::int32_t capture_presentation_surface(HostSubsystems& s, ProductApplicationHost* host,
                                          const renderer_context* context) {
    if (host == nullptr) return 0;
    // The flags are cleared before anything can return, so the product does not take last frame's
    // numbers for current ones.
    host->presentation_surface_present = 0;
    host->display_metrics_present = 0;
    host->scene_metrics_present = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (context == nullptr || !s.application_swapchain_extent(context, &width, &height) ||
        width == 0 || height == 0)
        return 1;
    int window_width = 0;
    int window_height = 0;
    s.window_size(s.application_window(context), &window_width, &window_height);
    // A minimised window can report a size of zero. The display metrics are then left out, which
    // spares the product a division by zero when it computes the ratio of pixels to window units.
    if (window_width > 0 && window_height > 0) {
        host->display_metrics = {width, height, static_cast<std::uint32_t>(window_width),
                                 static_cast<std::uint32_t>(window_height)};
        host->display_metrics_present = 1;
    }
    // The world's own extent, where the renderer draws it scaled: what a model's detail is
    // measured against.
    const RenderQualityPolicy* quality = s.application_render_quality(context);
    // The extent travels as one 64-bit value with the width in the low half and the height in the
    // high half. A scene of 1280x720 comes back as 1280 from the plain cast and 720 after the
    // shift by 32.
    const std::uint64_t scene = renderQualitySceneExtent(quality, pack_extent(width, height));
    host->scene_metrics = {static_cast<std::uint32_t>(scene),
                           static_cast<std::uint32_t>(scene >> 32)};
    host->scene_metrics_present = 1;
    const HostCamera* camera = s.application_camera(context);
    // Without a camera the size metrics stay available but the surface record does not, because
    // its position and matrices could not be filled.
    if (camera == nullptr) return 1;
    RawPresentationSurfaceV1& surface = host->presentation_surface;
    surface.drawable_width = width;
    surface.drawable_height = height;
    std::memcpy(surface.camera_position, camera->eye, sizeof surface.camera_position);
    std::memcpy(surface.camera_forward, camera->forward, sizeof surface.camera_forward);
    surface.camera_yaw_degrees = camera->yaw;
    std::memcpy(surface.view_matrix, camera->view, sizeof surface.view_matrix);
    std::memcpy(surface.projection_matrix, camera->projection, sizeof surface.projection_matrix);
    // Set only after every field has been written, so a raised flag means a complete record.
    host->presentation_surface_present = 1;
    if (quality != nullptr) {
        host->graphics_active_tier = quality->tier;
        host->graphics_fallback_mask = quality->fallback;
    }
    return 1;
}

// The run object lives on this stack frame, so the subsystems, descriptor, table and run record
// must stay valid until the call returns. Tests or other hosts can pass their own subsystem table
// here.
std::int32_t desktop_host_run(HostSubsystems& subsystems,
                              const RawApplicationDescriptorV1* descriptor,
                              const RawApplicationEntryTableV1* entry_table,
                              const DesktopRunRecordV1* run_record) {
    DesktopHostRun run(subsystems, descriptor, entry_table, run_record);
    return run.run();
}

}  // namespace drav_native

// The C entry point, which fixes the subsystem table to the Vulkan one. Its name and signature are
// what callers link against, so changes belong in desktop_host_run.
extern "C" std::int32_t dravDesktopHostRunV1(
    const drav_entry_abi::RawApplicationDescriptorV1* descriptor,
    const drav_entry_abi::RawApplicationEntryTableV1* entry_table,
    const drav_native::DesktopRunRecordV1* run_record) {
    return drav_native::desktop_host_run(drav_native::vulkan_host_subsystems(), descriptor,
                                         entry_table, run_record);
}

// The same capture as the loop performs before each update, offered with C linkage and bound to
// the Vulkan subsystems. The result is 0 only for a null host.
extern "C" std::int32_t dravProductApplicationHostCapturePresentationSurfaceV1(
    drav_native::ProductApplicationHost* host, const drav_native::renderer_context* context) {
    return drav_native::capture_presentation_surface(drav_native::vulkan_host_subsystems(), host,
                                                     context);
}
