/*
 * Creates the application under a pinned quality policy, drives a hand-built scene through one
 * complete frame at a time, and returns the swapchain image as RGB bytes. The lighting block is
 * the shared state: the setters write into it at fixed byte offsets and the frame hands it to the
 * primary pass, so lights, shadow view and camera have to be set before the frame is run. Each
 * frame waits for its fence before returning, which lets the next one reuse the same frame
 * context. Failures are reported through gtest and leave an empty picture.
 */
#include "host/renderer_frame_driver.h"

#include "gpu/resources.h"
#include "gpu/transitions.h"
#include "host/host_display_support.h"
#include "host/renderer_gpu_support.h"  // keeps lavapipe loaded for the leak report
#include "renderer/effects/explosion_fx.h"
#include "renderer/frame_context.h"
#include "renderer/render_quality.h"
#include "renderer/renderer_setup.h"
#include "renderer/ui/ui_renderer_vulkan.h"
#include "scene/local_lighting.h"
#include "scene/ui/ui_scene.h"
#include "text/ui_text.h"

#include "drav_test_product/test_product.h"
#include "scene/visibility/render_visibility.h"

#include <GLFW/glfw3.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace drav_frame_driver {

namespace {

// Everything not named here is zero, so HDR, bloom and shadows are off in all three policies
// unless turned on afterwards. The shadow resolution is filled in so that a test only has to set
// the shadows flag.
RenderQualityPolicy base_policy() {
    RenderQualityPolicy p{};
    p.requested_tier = 0;
    p.tier = 0;
    p.scene_format = VK_FORMAT_R16G16B16A16_SFLOAT;
    p.exposure = 1.0F;
    p.post_values[0] = 1.0F;
    p.scene_scale = 1.0F;
    p.material_tier = 1;
    p.shadow_resolution = 1024;
    return p;
}

// The lighting block's layout (renderer/gpu_layouts.h asserts the offsets).
constexpr std::size_t kLightingBytes = 448;
constexpr std::size_t kAmbientOffset = 320;
constexpr std::size_t kSceneOpacityOffset = 356;
constexpr std::size_t kLightCountOffset = 352;
// The tail of the block is packed by hand: 16 matrix floats run from 368 to 432, two bias floats
// from 432 to 440, and the enabled flag fills 444 to 448, the end of the block.
constexpr std::size_t kShadowMatrixOffset = 368;
constexpr std::size_t kShadowBiasOffset = 432;
constexpr std::size_t kShadowsEnabledOffset = 444;

// The last argument overwrites an existing value, so a second driver in the same process gets its
// own window size instead of the first one's.
void set_env(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 1);
}

}  // namespace

RenderQualityPolicy ldr_policy() {
    return base_policy();
}

RenderQualityPolicy hdr_policy() {
    RenderQualityPolicy p = base_policy();
    p.tier = 2;
    p.hdr = 1;
    p.exposure = 1.0F;
    p.post_values[0] = 1.08F;
    p.post_values[1] = 0.12F;
    return p;
}

RenderQualityPolicy ultra_like_policy() {
    RenderQualityPolicy p = base_policy();
    p.tier = 3;
    p.hdr = 1;
    p.bloom_enabled = 1;
    p.bloom_technique = 2;
    p.bloom_levels = 4;
    p.post_quality = 2;
    p.exposure = 1.08F;
    p.post_values[0] = 0.92F;
    p.post_values[1] = 0.2F;
    return p;
}

// The subsystems keep a pointer to the policy member, not to the argument, so a temporary such as
// ldr_policy() may be passed. This relies on the policy being declared before the subsystems, and
// it is why the driver can't be copied.
RendererFrameDriver::RendererFrameDriver(const RenderQualityPolicy& pinned, std::uint32_t width,
                                         std::uint32_t height)
    : policy(pinned),
      subsystems(&policy),
      lighting(kLightingBytes, 0),
      local(kLocalLightingUniformBytes, 0) {
    // Set ahead of createApplication so that the values are in place when it runs. They belong to
    // the process and stay set after the driver is gone.
    set_env("TESSERAN_HIDE_WINDOW", "1");
    set_env("TESSERAN_CANDIDATE", "1");
    set_env("DRAV_WINDOW_WIDTH", std::to_string(width));
    set_env("DRAV_WINDOW_HEIGHT", std::to_string(height));
    // The path is relative to the working directory. On failure the application stays null,
    // ready() is false and run() returns an empty picture.
    if (uiTextInitialize("assets/fonts/InterVariable.ttf") != 1) {
        ADD_FAILURE() << "no UI font: the driver runs in the package folder";
        return;
    }
    drav_entry_abi::RawRenderCompositionV1 composition{};
    composition.version = 1;
    composition.size = sizeof composition;
    EXPECT_EQ(drav_test_product::test_product_composition(&composition), 0U);
    // gtest allows one capture per stream at a time, so nothing between here and the two reads
    // below may return early, or the next driver's capture would abort the test program.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    app = subsystems.createApplication(&composition, "frame driver");
    creation_err = testing::internal::GetCapturedStderr();
    creation_out = drav_host_test::echoed(testing::internal::GetCapturedStdout());
    // The capture swallowed the messages, so they are printed again; the string is kept for the
    // tests to show when ready() fails.
    std::fputs(creation_err.c_str(), stderr);
    if (app == nullptr) return;
    frame = frameContextCreate(app->device_services, 0);
    camera = createDefaultCamera();
    subsystems.set_application_camera(app, camera);
    // The block starts as zeros, which suits the light count and the ambient level but would leave
    // the scene opacity at 0.
    const float opaque = 1.0F;
    std::memcpy(lighting.data() + kSceneOpacityOffset, &opaque, sizeof opaque);
    orthographic_top_view(8.0F);
}

// The device has to be idle before the frame's objects go, and the frame goes before the
// application whose device services it was created from. The application lets go of the camera
// before the camera is destroyed, so it never holds a dangling pointer. GLFW ends last, after the
// application's window.
RendererFrameDriver::~RendererFrameDriver() {
    if (app != nullptr) vkDeviceWaitIdle(app->device_context->device);
    frameContextDestroy(frame);
    if (app != nullptr) subsystems.set_application_camera(app, nullptr);
    destroyCamera(camera);
    subsystems.destroyApplication(app);
    uiTextShutdown();
    glfwTerminate();
}

void RendererFrameDriver::set_ambient(float level) {
    const float ambient[4] = {level, level, level, 0.0F};
    std::memcpy(lighting.data() + kAmbientOffset, ambient, sizeof ambient);
}

// The light goes to the start of the block and the count is set to 1, so a second call replaces
// the light rather than adding one. The direction is stored as given, without normalising.
void RendererFrameDriver::set_directional_light(const float direction[3], float intensity) {
    HostLightRecord light{};
    light.color[0] = light.color[1] = light.color[2] = 1.0F;
    light.color_w = 1.0F;
    std::memcpy(light.direction, direction, sizeof light.direction);
    light.host_kind = kHostLightDirectional;
    light.intensity = intensity;
    const std::uint32_t count = 1;
    std::memcpy(lighting.data(), &light, sizeof light);
    std::memcpy(lighting.data() + kLightCountOffset, &count, sizeof count);
}

// Reads the current camera, so place the camera first. On false the block is left as it was: a
// matrix and an enabled flag from an earlier call remain in force.
bool RendererFrameDriver::update_shadow_view(const float direction[3], double now,
                                             bool every_frame) {
    if (!ready() ||
        !updateShadowPassView(app->shadow_pass, camera, direction, nullptr, every_frame, now)) {
        return false;
    }
    float matrix[16];
    float bias[2];
    const float enabled = 1.0F;
    shadowPassCopyLightViewProjection(app->shadow_pass, matrix);
    shadowPassReceiverBias(app->shadow_pass, bias);
    std::memcpy(lighting.data() + kShadowMatrixOffset, matrix, sizeof matrix);
    std::memcpy(lighting.data() + kShadowBiasOffset, bias, sizeof bias);
    std::memcpy(lighting.data() + kShadowsEnabledOffset, &enabled, sizeof enabled);
    return true;
}

void RendererFrameDriver::orthographic_top_view(float half) {
    // [1][1] negative and depth -1..1 before the shaders' remap, as the host camera's are.
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // With half at 8, x = 8 lands on clip 1 and y = 8 on clip -1, while z from -10 to 10 maps to 1
    // to -1. Both axes use the same half, so a 160 x 90 image has 10 pixels per unit across but
    // 5.625 down.
    const float projection[16] = {1.0F / half, 0, 0, 0, 0, -1.0F / half, 0, 0, 0, 0, -0.1F,
                                  0,           0, 0, 0, 1};
    std::memcpy(camera->view, view, sizeof view);
    std::memcpy(camera->projection, projection, sizeof projection);
}

bool RendererFrameDriver::sync_ui(const ApplicationFrameHead* ui) {
    return app != nullptr && sync_ui_scene(subsystems.ui_compositor(app), app->ui_renderer, ui);
}

Picture RendererFrameDriver::run(const std::vector<RenderEntity*>& entities,
                                 const ApplicationFrameHead* ui, FrameReport* report) {
    Picture picture;
    FrameReport local_report;
    // The rest of the frame writes through r whether or not the caller wants a report. Clearing it
    // first keeps a reused report from showing the previous frame's values after an early return.
    FrameReport& r = report != nullptr ? *report : local_report;
    r = FrameReport{};
    if (!ready()) return picture;
    HostSubsystems& s = subsystems;
    if (ui != nullptr && !sync_ui(ui)) {
        ADD_FAILURE() << "the UI renderer refused the frame's commands";
        return picture;
    }
    // The visible list needs a mutable array, so the caller's vector is copied. The shadow pass
    // reads the same copy later, so it has to live for the whole function.
    std::vector<RenderEntity*> list = entities;
    RenderVisibleEntityList visible{.entities = list.data(),
                                    .count = list.size(),
                                    .capacity = kRenderVisibleEntityCapacity,
                                    .culling = 1};
    if (!s.syncPrimaryPass(app, &visible, camera, lighting.data(), local.data())) {
        ADD_FAILURE() << "primary sync failed";
        return picture;
    }
    const VkExtent2D scene_extent = primaryPassSceneExtent(app->primary_pass);
    const std::uint64_t scene = pack_extent(scene_extent.width, scene_extent.height);
    // The size is packed after the primary sync and reused when the effects are drawn, so the
    // quads are built and recorded for the same extent.
    if (weapons != nullptr) {
        const BridgeView<RenderEntity*> view{effect_entities.data(),
                                             static_cast<std::uint32_t>(effect_entities.size()),
                                             static_cast<std::int32_t>(effect_entities.size()),
                                             static_cast<std::int32_t>(effect_entities.size())};
        syncWeaponFxRenderer(weapons, &view, scene, camera);
    }
    RendererSwapchainGeneration generation{};
    EXPECT_TRUE(s.rendererSwapchainGenerationDescribe(&generation, app));
    std::uint32_t image = 0;
    const VkSemaphore available = frameContextImageAvailableSemaphore(frame);
    // The short circuit fixes the order: the frame begins only once an image is acquired, and gets
    // its index only once it has begun. Only negative results count as failure.
    if (s.acquire_next_image(app, gpu_semaphore(available), &image) < 0 ||
        !frameContextBegin(frame, &generation) || !frameContextSetAcquiredImage(frame, image)) {
        ADD_FAILURE() << "acquire failed";
        return picture;
    }
    // Stays null without a particle pass, and a null buffer is left out of the submission below.
    VkCommandBuffer compute = VK_NULL_HANDLE;
    if (particles != nullptr) {
        EXPECT_TRUE(s.particlePassPrepare(particles, emitters.data(),
                                          static_cast<std::uint32_t>(emitters.size()), 1.0F / 60.0F,
                                          frame));
        compute = vulkan_command_buffer(s.particlePassComputeCommandBuffer(particles));
        r.particle_compute = compute != VK_NULL_HANDLE;
    }
    // The shadow pass is called even with shadows off and is told so by the flag; its result says
    // whether there is a buffer to submit.
    s.recordShadowPassCommandBuffer(&r.shadow, app, policy.shadows != 0, list.data(), list.size(),
                                    frame);
    EXPECT_EQ(r.shadow.failed, 0);
    VkCommandBuffer primary =
        vulkan_command_buffer(s.beginPrimaryPass(app, &generation, image, frame));
    if (primary != VK_NULL_HANDLE) {
        const UiDrawStatistics panels = record_world_ui_renderer_for_camera(
            app->primary_pass->command_buffers[image], app->ui_renderer,
            displayPassPipelineLayout(app->display_pass), primaryPassSceneExtent(app->primary_pass),
            camera);
        std::memcpy(r.world_ui, panels.values, sizeof r.world_ui);
        // The weapon effects and then the explosion layers follow the world panels inside the
        // primary pass.
        recordWeaponFxRenderer(weapons, app->primary_pass->command_buffers[image], scene, camera);
        recordExplosionFxRenderer(app->explosion_fx, app->primary_pass->command_buffers[image],
                                  scene, camera);
    }
    // Each step runs only if the one before succeeded: end the world part, draw the particles,
    // complete the pass. A failure anywhere skips post-process and display as well.
    const bool world =
        primary != VK_NULL_HANDLE && s.primaryPassEndWorld(app, frame) &&
        (particles == nullptr || s.particlePassRecordGraphics(particles, app, frame)) &&
        s.completePrimaryPass(app, frame);
    if (particles != nullptr) r.particles = subsystems.particle_submission_stats();
    VkCommandBuffer post = VK_NULL_HANDLE;
    if (world && s.application_has_post_process(app))
        post = vulkan_command_buffer(s.recordPostProcessCommandBuffer(app, image, frame));
    const DisplayPassResult display =
        world ? recordDisplayPass(app->display_pass, &generation, image, app->ui_renderer,
                                  frameContextGpuTimer(frame), app->post_process)
              : DisplayPassResult{VK_NULL_HANDLE, {}, 1};
    std::memcpy(r.ui, display.ui, sizeof r.ui);
    r.submission = primaryPassSubmissionStats(app->primary_pass);

    // The presented image read back after the display pass, its layout restored for presenting.
    const VkExtent2D extent = app->swapchain->extent;
    // Four bytes per pixel, 57600 for 160 x 90. The size comes from the swapchain, whose extent is
    // the one actually copied.
    const VkDeviceSize bytes = VkDeviceSize{extent.width} * extent.height * 4;
    BufferAllocation readback{};
    EXPECT_TRUE(tryCreateNamedBufferMemory(
        app->device_context, &readback, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, "test-readback",
        kLifetimeTransient));
    VkCommandBuffer* copy =
        allocateCommandBuffers(app->device_context->device, app->command_pool, 1);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    vkBeginCommandBuffer(copy[0], &begin);
    const VkImage swapchain_image = app->swapchain->images[image];
    // The image is taken from presentation to transfer source for the copy. The plan is recorded
    // at once, so the same barrier variable can be filled again for the way back.
    ResourceTransitionBatch batch = 0;
    VkImageMemoryBarrier barrier{};
    EXPECT_TRUE(rendererPlanImageTransition(&batch, swapchain_image, VK_IMAGE_ASPECT_COLOR_BIT, 0,
                                            1, kImagePresentation, kImageTransferSource, &barrier));
    EXPECT_TRUE(rendererRecordResourceTransitions(copy[0], &batch, nullptr, 0, &barrier, 1));
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {extent.width, extent.height, 1};
    vkCmdCopyImageToBuffer(copy[0], swapchain_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           readback.buffer, 1, &region);
    batch = 0;
    // Waiting on the fence does not by itself make the copied bytes visible to the CPU; this
    // transfer-to-host barrier does.
    VkBufferMemoryBarrier host{};
    EXPECT_TRUE(rendererPlanBufferTransition(&batch, readback.buffer, 0, bytes,
                                             kBufferTransferDestination, kBufferHostRead, &host));
    EXPECT_TRUE(rendererPlanImageTransition(&batch, swapchain_image, VK_IMAGE_ASPECT_COLOR_BIT, 0,
                                            1, kImageTransferSource, kImagePresentation, &barrier));
    EXPECT_TRUE(rendererRecordResourceTransitions(copy[0], &batch, &host, 1, &barrier, 1));
    vkEndCommandBuffer(copy[0]);

    // A null post buffer is an error only if the application has a post-process; without one it is
    // the normal case.
    r.recorded = world && display.failed == 0 &&
                 (post != VK_NULL_HANDLE || !s.application_has_post_process(app));
    if (r.recorded) {
        // The order matters: shadows are drawn before the primary pass, and post-process and
        // display follow it.
        if (r.shadow.submit != 0)
            frameContextAppendCommandBuffer(frame, shadowPassCommandBuffer(app->shadow_pass));
        frameContextAppendCommandBuffer(frame, primary);
        if (compute != VK_NULL_HANDLE) frameContextAppendCommandBuffer(frame, compute);
        if (post != VK_NULL_HANDLE) frameContextAppendCommandBuffer(frame, post);
        frameContextAppendCommandBuffer(frame, display.command_buffer);
    }
    // Appended even when the frame was not recorded, so there is still a submission to consume the
    // acquire semaphore and signal the fence waited on below.
    frameContextAppendCommandBuffer(frame, copy[0]);
    // Reset only now that a submission is certain to follow; a reset fence that nothing signals
    // would block the wait below, which has no practical time limit.
    frameContextResetCompletionFence(frame);
    frameContextMarkSubmitted(frame);
    const GpuSemaphore wait = gpu_semaphore(available);
    const GpuSemaphore finished = gpu_semaphore(frameContextRenderFinishedSemaphore(frame));
    EXPECT_EQ(s.renderSubmit(app, &wait, &finished, gpu_fence(frameContextCompletionFence(frame)),
                             gpu_command_buffers(frameContextCommandBuffers(frame)),
                             frameContextCommandBufferCount(frame)),
              VK_SUCCESS);
    if (particles != nullptr) {
        EXPECT_TRUE(s.particlePassMarkSubmitted(particles));
    }
    s.renderPresent(app, &finished, image);
    EXPECT_EQ(frameContextWaitForCompletion(frame, ~std::uint64_t{0}), VK_SUCCESS);
    // Collected only after the fence, when the GPU has finished with the particle work marked as
    // submitted above.
    if (particles != nullptr) {
        EXPECT_TRUE(s.particlePassCollectCompleted(particles));
    }
    // Both the timing read and the reset of the recording pool need the GPU to be done, so they
    // come after the fence wait.
    r.timing_valid = s.gpuFrameTimerReadTiming(frameContextGpuTimer(frame), &r.timing);
    frameContextResetRecordingPool(frame);
    delete[] copy;

    void* mapped = nullptr;
    // The memory is host coherent, so no invalidate is needed before reading. If mapping fails,
    // the picture keeps its zero size.
    if (vkMapMemory(app->device_context->device, readback.memory, 0, bytes, 0, &mapped) ==
        VK_SUCCESS) {
        const auto* bgra = static_cast<const std::uint8_t*>(mapped);
        const VkFormat format = app->device_context->surface_format.format;
        // In a BGRA format the stored bytes 10, 20, 30, 255 give red 30, green 20, blue 10;
        // otherwise they are taken in order. Alpha is dropped and the values are kept as stored,
        // with no sRGB decoding.
        const bool bgr = format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_B8G8R8A8_UNORM;
        picture.width = extent.width;
        picture.height = extent.height;
        picture.rgb.resize(std::size_t{extent.width} * extent.height * 3);
        for (std::size_t i = 0; i < std::size_t{extent.width} * extent.height; ++i) {
            picture.rgb[i * 3] = bgra[i * 4 + (bgr ? 2 : 0)];
            picture.rgb[i * 3 + 1] = bgra[i * 4 + 1];
            picture.rgb[i * 3 + 2] = bgra[i * 4 + (bgr ? 0 : 2)];
        }
        vkUnmapMemory(app->device_context->device, readback.memory);
    }
    destroyBufferMemory(app->device_context, &readback);
    return picture;
}

}  // namespace drav_frame_driver
