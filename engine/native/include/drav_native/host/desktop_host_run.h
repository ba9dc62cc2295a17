#pragma once
// The desktop host run: the whole life of one application inside the desktop host. It checks the
// application's tables, reserves the process-wide host, brings up storage, preferences, signal
// handling, fonts, window, Vulkan device and audio, asks the product for its render composition,
// starts the product, runs the paced frame loop with one frame in flight, and tears everything
// down in a fixed order. Main thread only.

#include "drav_entry_abi/abi_v1.h"
#include "drav_entry_abi/render_composition_v1.h"
#include "drav_native/host/host_subsystems.h"
#include "drav_native/launch/launch_seams.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace drav_native {

struct ProductApplicationHost;

// The process-wide shutdown request. The signal handler stores only the signal number, then the
// request; the sender's pid and uid stay 0 because no call of this host learns them.
extern std::atomic<std::int32_t> shutdownRequested;
extern std::atomic<std::int32_t> shutdownSignalNumber;
extern std::atomic<std::int32_t> shutdownSignalSenderPid;
extern std::atomic<std::int32_t> shutdownSignalSenderUid;
static_assert(std::atomic<std::int32_t>::is_always_lock_free);

// For SIGINT (2) and SIGTERM (15) only; does nothing else, so the current frame finishes.
void handleShutdownSignal(int signal_number);

// The runs with a subsystem set of the caller's (tests); dravDesktopHostRunV1 uses the build's.
std::int32_t desktop_host_run(HostSubsystems& subsystems,
                              const drav_entry_abi::RawApplicationDescriptorV1* descriptor,
                              const drav_entry_abi::RawApplicationEntryTableV1* entry_table,
                              const DesktopRunRecordV1* run_record);

// The drawable's state for the lifecycle decision.
struct DrawableSnapshot {
    std::int32_t window_visible;
    std::int32_t window_iconified;
    std::int32_t framebuffer_width;
    std::int32_t framebuffer_height;
    std::uint32_t swapchain_width;
    std::uint32_t swapchain_height;
};

enum DrawableDecision : std::int32_t {
    kDrawableCarryOn = 0,
    kDrawableSuspend = 1,
    kDrawableResume = 2,
    kDrawableReplace = 3,
    kDrawableResumeAndReplace = 4,
};

std::int32_t evaluateDrawableLifecycle(std::uint32_t suspended, const DrawableSnapshot& snapshot);
// Seconds clamped to 0 to 0.1: the host's own per-frame animation (particles).
double clampDrawableFrameDelta(double seconds);
// Seconds clamped to 0 to 60: the product's delta. A hosted match must see a slow frame's whole
// time to keep real time; the product cuts it for what animates per frame.
double clamp_product_frame_delta(double seconds);
// Synchronisation, then the swapchain and capture of the next generation, then its description.
std::int32_t recreateRuntimeSwapchain(HostSubsystems& subsystems, renderer_context* context,
                                      TesseranCapture** capture_slot, FrameContext* frame,
                                      RendererSwapchainGeneration* generation);

// A path is 5 to 240 bytes, ends with ".spv", has no leading or trailing "/", no empty, "." or
// ".." segment and no control byte, 0x7F, ":" or "\".
std::int32_t renderShaderProgramIsValid(const drav_entry_abi::RawShaderProgramV1* program,
                                        std::int32_t fragment_required);
// 3 to 7 strictly ascending kinds of 1 to 7 among which 2, 6 and 7, and valid programs.
bool render_composition_is_acceptable(const drav_entry_abi::RawRenderCompositionV1& composition);
// DRAV_MAX_FRAMES: the whole value must be an unsigned decimal; anything else means no limit.
std::uint64_t maximum_frames_from_text(const char* text);

// What the render step's bridge half measured: eleven clock readings in seconds (frame capture,
// presentation pull, default lights, views, window size, UI overlay, entities, visibility,
// emitters, UI synchronisation, end), the frame's counts and the UI renderer's glyph figures
// around its synchronisation.
struct BridgeAnomalySample {
    std::uint64_t frame;
    double clock[11];
    std::int32_t entities;
    std::int32_t emitters;
    std::int32_t ui_commands;
    std::uint64_t glyphs_before;
    std::uint64_t glyphs_after;
    std::uint64_t glyph_misses;          // growth over the synchronisation
    std::uint64_t atlas_uploads;         // growth
    std::uint64_t atlas_uploaded_bytes;  // growth
};
// The frame before this one is presented and waited for between the emitters and the UI
// synchronisation: the readings up to the UI's (clock[0] to clock[9]) move forward together so
// that clock[9] is `ui_start`, and the line counts the bridge's own steps, not that wait. A
// reading of `ui_start` that is not finite or is earlier than clock[9] changes nothing.
void bridge_anomaly_sample_skip_wait(BridgeAnomalySample* sample, double ui_start);
// The "[application-bridge-anomaly]" line with its newline when the bridge half took a finite 4 ms
// or more; an empty text otherwise.
std::string format_application_bridge_anomaly_line(const BridgeAnomalySample& sample);

// Fills the host record's surface snapshot (sizes only until the camera block exists).
std::int32_t capture_presentation_surface(HostSubsystems& subsystems, ProductApplicationHost* host,
                                          const renderer_context* context);

}  // namespace drav_native

extern "C" {
std::int32_t dravDesktopHostRunV1(const drav_entry_abi::RawApplicationDescriptorV1* descriptor,
                                  const drav_entry_abi::RawApplicationEntryTableV1* entry_table,
                                  const drav_native::DesktopRunRecordV1* run_record);
std::int32_t dravProductApplicationHostCapturePresentationSurfaceV1(
    drav_native::ProductApplicationHost* host, const drav_native::renderer_context* context);
}
