// One empty, unpaced frame of the desktop host at 1280 x 720: acquire, the primary pass without
// entities, the display pass without UI, submit, present and the completion wait, with and
// without the harness capture's copy. A second variant runs every pass of the render step's order
// under an ultra-like policy (HDR, a bloom pyramid of 4 levels, shadows at 2048, all seven kinds):
// particle compute with an empty batch, the shadow pass at every refresh, primary, post-process
// and display.
// Needs a display: run it by hand under xvfb-run with lavapipe, e.g.
//   xvfb-run -a -s "-screen 0 1920x1080x24" env VK_ICD_FILENAMES=... build/release/bench/host_frame

#include "host/vulkan_host_subsystems.h"

#include "drav_native/host/frame_capture.h"
#include "drav_native/host/host_subsystems.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace drav_native;

// Clears the record, then stores both paths as bytes with a separate length. No terminator is
// copied, and the bytes after each path stay zero from the reset. The lengths are not checked
// against the buffers, so a path given here must fit them.
void program(drav_entry_abi::RawShaderProgramV1& p, const char* vertex, const char* fragment) {
    p = drav_entry_abi::RawShaderProgramV1{};
    // For shaders/basic.vert.spv the length is 22. An empty path gives length 0 and the copy below
    // then moves nothing.
    p.vertex_path_length = static_cast<std::uint32_t>(std::strlen(vertex));
    p.fragment_path_length = static_cast<std::uint32_t>(std::strlen(fragment));
    std::memcpy(p.vertex_path, vertex, p.vertex_path_length);
    std::memcpy(p.fragment_path, fragment, p.fragment_path_length);
}

// The composition both benchmarks start from. It lists three passes, of kinds 2, 6 and 7; the
// full-pass benchmark keeps the programs and replaces the list.
drav_entry_abi::RawRenderCompositionV1 composition() {
    drav_entry_abi::RawRenderCompositionV1 c{};
    c.version = 1;
    c.size = sizeof c;
    c.pass_count = 3;
    c.pass_kinds[0] = 2;
    c.pass_kinds[1] = 6;
    c.pass_kinds[2] = 7;
    // The shadow program has no fragment stage, which is expressed by the empty path.
    program(c.shadow, "shaders/shadow.vert.spv", "");
    program(c.basic, "shaders/basic.vert.spv", "shaders/basic.frag.spv");
    program(c.post, "shaders/post.vert.spv", "shaders/post.frag.spv");
    program(c.sprite, "shaders/sprite.vert.spv", "shaders/sprite.frag.spv");
    return c;
}

void BM_EmptyUnpacedFrame(benchmark::State& state) {
    // The argument drives both the exported environment value and the copy in the loop, so the two
    // cannot disagree.
    const bool capture_frames = state.range(0) != 0;
    const std::string folder = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    ::setenv("TESSERAN_HIDE_WINDOW", "1", 1);
    ::setenv("TESSERAN_CANDIDATE", "1", 1);  // immediate presentation
    ::setenv("DRAV_WINDOW_WIDTH", "1280", 1);
    ::setenv("DRAV_WINDOW_HEIGHT", "720", 1);
    ::setenv("TESSERAN_FRAME_EXPORT", capture_frames ? "1" : "0", 1);
    ::setenv("TESSERAN_CAPTURE_FPS", "60", 1);
    ::setenv("TESSERAN_CAPTURE_PATH", (folder + "/drav-bench-frame.bmp").c_str(), 1);
    ::setenv("TESSERAN_CAPTURE_STATUS_PATH", (folder + "/drav-bench-capture.txt").c_str(), 1);

    // The environment is filled in before the subsystems are fetched and the application is
    // created, so code that reads it during set-up finds the values of this run.
    HostSubsystems& s = vulkan_host_subsystems();
    // The application's UI renderer needs the UI text; run from the package folder.
    if (s.uiTextInitialize("assets/fonts/InterVariable.ttf") != 1) {
        state.SkipWithError("no UI font (run from the package folder)");
        return;
    }
    const auto passes = composition();
    renderer_context* context = s.createApplication(&passes, "host frame benchmark");
    // Only the UI text has been started at this point, so it is all that has to be undone when no
    // context comes back.
    if (context == nullptr) {
        s.uiTextShutdown();
        state.SkipWithError("no application context (is there a display?)");
        return;
    }
    // Described once and used for every frame. The loop does not rebuild the swapchain; a failed
    // acquire ends the run instead.
    RendererSwapchainGeneration generation{};
    s.rendererSwapchainGenerationDescribe(&generation, context);
    RendererDeviceServices* services = s.application_device_services(context);
    // A single frame context serves all iterations. That works because each iteration waits for
    // its own completion before the next one begins recording.
    FrameContext* frame = s.frameContextCreate(services, 0);
    // Created with or without capturing, so the two variants share the same set-up and differ in
    // the work done inside the loop.
    TesseranCapture* capture = tesseranCaptureCreate(&s, services, &generation);

    for (auto _ : state) {
        std::uint32_t image = 0;
        const GpuSemaphore available = s.frameContextImageAvailableSemaphore(frame);
        // Vulkan error codes are negative, while codes such as VK_SUBOPTIMAL_KHR are positive and
        // still deliver an image, so the test is for values below zero. The short circuit begins
        // the frame only once an image has been acquired.
        if (s.acquire_next_image(context, available, &image) < 0 ||
            !s.frameContextBegin(frame, &generation) ||
            !s.frameContextSetAcquiredImage(frame, image)) {
            state.SkipWithError("acquire failed");
            break;
        }
        GpuCommandBuffer primary = s.beginPrimaryPass(context, &generation, image, frame);
        s.primaryPassEndWorld(context, frame);
        s.completePrimaryPass(context, frame);
        GpuCommandBuffer display = s.recordDisplayPass(context, &generation, image, frame);
        // The order of appending is the order of submission. The primary pass comes before the
        // display pass, and the capture copy is added last so that it reads the image after both.
        s.frameContextAppendCommandBuffer(frame, primary);
        s.frameContextAppendCommandBuffer(frame, display);
        // The clock is read and the capture asked only in the capturing variant. The answer is
        // kept because the write after the wait depends on it.
        const bool copied = capture_frames && tesseranCaptureShouldCapture(capture, s.get_time());
        if (copied) {
            GpuCommandBuffer copy = tesseranCaptureRecord(capture, &generation, image);
            // A null buffer means there is nothing to submit for the copy, so the list keeps its
            // two entries.
            if (copy != nullptr) s.frameContextAppendCommandBuffer(frame, copy);
        }
        // Vulkan requires an unsignalled fence at submission. The reset comes after the last early
        // exit of the loop, so the fence is never left reset without a submission to signal it.
        s.frameContextResetCompletionFence(frame);
        s.frameContextMarkSubmitted(frame);
        const GpuSemaphore finished = s.frameContextRenderFinishedSemaphore(frame);
        // The submission is tied to the acquired image by the first semaphore and to the present
        // call by the second, while the fence reports completion to the CPU.
        s.renderSubmit(context, &available, &finished, s.frameContextCompletionFence(frame),
                       s.frameContextCommandBuffers(frame),
                       s.frameContextCommandBufferCount(frame));
        s.renderPresent(context, &finished, image);
        // The timeout is the largest 64-bit value, so this in effect waits until the GPU is done.
        // Frames therefore never overlap, and an iteration measures one whole frame rather than
        // the throughput of several in flight.
        s.frameContextWaitForCompletion(frame, ~std::uint64_t{0});
        // Written only after the wait, because the copied pixels are complete only once the GPU
        // has finished.
        if (copied) tesseranCaptureWriteLatest(capture);
        // Command buffers may not be reset while the GPU still uses them, so this too has to
        // follow the wait.
        s.frameContextResetRecordingPool(frame);
    }
    // Tear-down runs in reverse: the capture and the frame context go before the application whose
    // device services they were created from.
    tesseranCaptureDestroy(capture);
    s.frameContextDestroy(frame);
    s.destroyApplication(context);
    s.uiTextShutdown();
    s.terminate_window_library();
}

// Argument 1: the harness capture copies every frame it is due (60 a second at most).
BENCHMARK(BM_EmptyUnpacedFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The build's subsystems with the ultra-like policy pinned.
class UltraLikeSubsystems : public VulkanHostSubsystems {
  public:
    // Fills the policy first and then points the base class at it, so the subsystems use these
    // values for as long as the object lives.
    UltraLikeSubsystems() {
        policy_.tier = 3;
        policy_.scene_format = VK_FORMAT_R16G16B16A16_SFLOAT;
        policy_.hdr = 1;
        policy_.bloom_enabled = 1;
        policy_.bloom_technique = 2;
        policy_.bloom_levels = 4;
        policy_.post_quality = 2;
        policy_.shadows = 1;
        policy_.shadow_resolution = 2048;
        policy_.material_tier = 1;
        policy_.exposure = 1.08F;
        policy_.post_values[0] = 0.92F;
        policy_.post_values[1] = 0.2F;
        policy_.scene_scale = 1.0F;
        // This points into the object itself. A copied object would still point at the policy of
        // the one it was copied from, so instances should not be copied.
        render_quality_override_ = &policy_;
    }

  private:
    RenderQualityPolicy policy_{};
};

void BM_FullPassUltraLikeFrame(benchmark::State& state) {
    ::setenv("TESSERAN_HIDE_WINDOW", "1", 1);
    ::setenv("TESSERAN_CANDIDATE", "1", 1);
    ::setenv("DRAV_WINDOW_WIDTH", "1280", 1);
    ::setenv("DRAV_WINDOW_HEIGHT", "720", 1);
    ::setenv("TESSERAN_FRAME_EXPORT", "0", 1);
    UltraLikeSubsystems s;
    if (s.uiTextInitialize("assets/fonts/InterVariable.ttf") != 1) {
        state.SkipWithError("no UI font (run from the package folder)");
        return;
    }
    drav_entry_abi::RawRenderCompositionV1 passes = composition();
    // The list grows from three entries to seven and the loop overwrites each of them, giving
    // kinds 1 to 7 in ascending order.
    passes.pass_count = 7;
    for (std::uint32_t i = 0; i < 7; ++i)
        passes.pass_kinds[i] = i + 1;
    renderer_context* context = s.createApplication(&passes, "host frame benchmark");
    if (context == nullptr) {
        s.uiTextShutdown();
        state.SkipWithError("no application context (is there a display?)");
        return;
    }
    RendererSwapchainGeneration generation{};
    s.rendererSwapchainGenerationDescribe(&generation, context);
    RendererDeviceServices* services = s.application_device_services(context);
    FrameContext* frame = s.frameContextCreate(services, 0);
    ParticlePass* particles = s.createParticlePass(services);
    HostCamera* camera = s.createDefaultCamera();
    // The context now refers to the camera, which is why it is detached again before the camera is
    // destroyed.
    s.set_application_camera(context, camera);
    const float key[3] = {0.35F, -0.82F, -0.28F};
    // A simulated clock, moved on by 1/60 second for each iteration however long the frame really
    // took. The shadow schedule thus sees the same times on a slow machine as on a fast one.
    double now = 1.0;
    for (auto _ : state) {
        // A view is due every frame, so the empty map is redrawn as the schedule allows.
        updateShadowPassView(context->shadow_pass, camera, key, nullptr, true, now);
        now += 1.0 / 60.0;
        std::uint32_t image = 0;
        const GpuSemaphore available = s.frameContextImageAvailableSemaphore(frame);
        // Preparing the particles is part of the same chain because it needs a frame that has
        // begun. It gets no particles and a step of 1/60 second.
        if (s.acquire_next_image(context, available, &image) < 0 ||
            !s.frameContextBegin(frame, &generation) ||
            !s.frameContextSetAcquiredImage(frame, image) ||
            !s.particlePassPrepare(particles, nullptr, 0, 1.0F / 60.0F, frame)) {
            state.SkipWithError("frame start failed");
            break;
        }
        // Starts zeroed, and its submit field decides below whether this frame has a shadow buffer
        // to submit.
        ShadowPassResult shadow{};
        s.recordShadowPassCommandBuffer(&shadow, context, true, nullptr, 0, frame);
        // Particle drawing is recorded after the world has ended and before the primary pass is
        // completed, so it becomes part of that pass.
        GpuCommandBuffer primary = s.beginPrimaryPass(context, &generation, image, frame);
        s.primaryPassEndWorld(context, frame);
        s.particlePassRecordGraphics(particles, context, frame);
        s.completePrimaryPass(context, frame);
        GpuCommandBuffer post = s.recordPostProcessCommandBuffer(context, image, frame);
        GpuCommandBuffer display = s.recordDisplayPass(context, &generation, image, frame);
        // The shadow buffer goes first, ahead of the primary pass. A frame with a refresh submits
        // four buffers (shadow, primary, post-process, display); a frame without one submits
        // three.
        if (shadow.submit != 0)
            s.frameContextAppendCommandBuffer(frame, s.shadowPassCommandBuffer(context));
        s.frameContextAppendCommandBuffer(frame, primary);
        s.frameContextAppendCommandBuffer(frame, post);
        s.frameContextAppendCommandBuffer(frame, display);
        s.frameContextResetCompletionFence(frame);
        s.frameContextMarkSubmitted(frame);
        const GpuSemaphore finished = s.frameContextRenderFinishedSemaphore(frame);
        s.renderSubmit(context, &available, &finished, s.frameContextCompletionFence(frame),
                       s.frameContextCommandBuffers(frame),
                       s.frameContextCommandBufferCount(frame));
        // The particle pass is told of the submission only after it was made, and its results are
        // collected only after the completion wait. Keep both calls on their own side of that
        // wait.
        s.particlePassMarkSubmitted(particles);
        s.renderPresent(context, &finished, image);
        s.frameContextWaitForCompletion(frame, ~std::uint64_t{0});
        s.particlePassCollectCompleted(particles);
        s.frameContextResetRecordingPool(frame);
    }
    // The context lets go of the camera first, so it does not hold a pointer to a destroyed one
    // during the rest of the tear-down.
    s.set_application_camera(context, nullptr);
    s.destroyCamera(camera);
    s.destroyParticlePass(particles);
    s.frameContextDestroy(frame);
    s.destroyApplication(context);
    s.uiTextShutdown();
    s.terminate_window_library();
}
// Real time is used because the thread mostly sleeps in the completion wait when a GPU does the
// work, and CPU time would leave that out.
BENCHMARK(BM_FullPassUltraLikeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
