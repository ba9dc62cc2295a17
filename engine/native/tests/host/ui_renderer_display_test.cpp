// The UI renderer on lavapipe: screen UI and a world panel composed by the compositor, uploaded
// through the renderer core and recorded into an offscreen target with the sprite pass's formats
// (the display and primary passes are not part of this build), then read back and checked.

#include "offscreen_target.h"
#include "renderer/pipelines/sprite/sprite_pipeline.h"
#include "renderer/render_bridge.h"
#include "renderer/ui/ui_renderer_vulkan.h"
#include "renderer_gpu_support.h"
#include "scene/ui/ui_renderer.h"
#include "scene/ui/ui_scene.h"
#include "text/ui_text.h"
#include "ui_scene_fixtures.h"

#include "drav_test/python.h"
#include "drav_test/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace drav_gpu_test;

// Runs UI scenes through the compositor and the Vulkan UI renderer and checks the pixels that come
// out. Each test fills an ApplicationFrameHead, passes it to sync_ui_scene and then calls render,
// which records the draws into the offscreen target, copies the image to a host-readable buffer
// and returns it as a Frame. The sync has to come first, because render takes no scene and draws
// what the renderer already holds.
const std::string kPackage = DRAV_PACKAGE_DIR;
constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 180;

struct Frame {
    std::vector<std::uint8_t> bgra;
    bool bgr_order = true;
    // Red, green, blue of a pixel whatever the swapchain's channel order.
    std::array<int, 3> at(std::uint32_t x, std::uint32_t y) const {
        // Rows are packed without padding, so (160, 90) starts at byte (90 * 320 + 160) * 4 =
        // 115840. Nothing checks the range: x must stay below 320 and y below 180.
        const std::uint8_t* p = bgra.data() + (y * kWidth + x) * 4;
        return bgr_order ? std::array<int, 3>{p[2], p[1], p[0]}
                         : std::array<int, 3>{p[0], p[1], p[2]};
    }
};

// Kept in the build folder's captures/ for a person to look at.
void save(const Frame& frame, const std::string& name) {
    std::vector<std::uint8_t> rgba(frame.bgra.size());
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const auto c = frame.at(x, y);
            std::uint8_t* out = rgba.data() + (y * kWidth + x) * 4;
            out[0] = static_cast<std::uint8_t>(c[0]);
            out[1] = static_cast<std::uint8_t>(c[1]);
            out[2] = static_cast<std::uint8_t>(c[2]);
            out[3] = 255;
        }
    save_rgba(rgba, kWidth, kHeight, name);
}

class UiRendererDisplay : public ::testing::Test {
  protected:
    // A failed ASSERT returns from here at once; googletest then skips the test body but still
    // calls TearDown, so the handles start out null and several are checked there.
    void SetUp() override {
        ASSERT_NE(gpu.context, nullptr);
        ASSERT_EQ(uiTextInitialize((kPackage + "/assets/fonts/InterVariable.ttf").c_str()), 1);
        ASSERT_EQ(uiTextRegisterFallbackFont(
                      (kPackage + "/assets/fonts/NotoSansArabicVariable.ttf").c_str()),
                  1);
        ASSERT_EQ(createTextureSampler(gpu.context, &gpu.app.sampler), 1);
        target = std::make_unique<OffscreenTarget>(gpu, kWidth, kHeight);
        ASSERT_NE(target->framebuffers, nullptr);
        sprite_pass = createSpriteRenderPass(gpu.context);
        const std::string shaders = kPackage + "/assets/shaders/";
        config = createSpriteShaderPipelineConfig(gpu.context, {kWidth, kHeight}, sprite_pass,
                                                  (shaders + "sprite.vert.spv").c_str(),
                                                  (shaders + "sprite.frag.spv").c_str());
        ASSERT_NE(config, nullptr);
        // The renderer borrows the config's layouts and descriptor pool, so the config has to
        // outlive it. Both pass slots get the offscreen pass, because a Vulkan pipeline may only
        // be used in a pass compatible with the one it was built for.
        const UiRendererTargets targets{target->pass,
                                        target->pass,
                                        config->pipelineLayout,
                                        config->setLayouts[1],
                                        config->descriptorPool,
                                        {kWidth, kHeight},
                                        0};
        // Output printed during creation is shown only with a failed assertion. The capture ends
        // before the ASSERTs, since an early return would otherwise leave stdout captured.
        testing::internal::CaptureStdout();
        renderer = createUiRenderer(&gpu.app, targets, (shaders + "sprite.vert.spv").c_str(),
                                    (shaders + "sprite.frag.spv").c_str());
        compositor = create_ui_scene_compositor(renderer);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(renderer, nullptr) << out;
        ASSERT_NE(compositor, nullptr) << out;
    }
    void TearDown() override {
        // The GPU must be idle before its objects go. The compositor is destroyed before the
        // renderer it was created from, and the renderer before the config that lent it its
        // layouts and pool.
        vkDeviceWaitIdle(gpu.device());
        destroy_ui_compositor(compositor);
        destroyUiRenderer(renderer);
        if (config != nullptr) destroyPipelineConfig(gpu.context, config);
        if (sprite_pass != VK_NULL_HANDLE) vkDestroyRenderPass(gpu.device(), sprite_pass, nullptr);
        if (gpu.app.sampler != VK_NULL_HANDLE)
            vkDestroySampler(gpu.device(), gpu.app.sampler, nullptr);
        target.reset();
        uiTextShutdown();
    }

    // Records the screen UI, or the world panels with `view_projection`, and reads the frame.
    Frame render(UiDrawStatistics* statistics, const float* camera = nullptr,
                 const float* view_projection = nullptr) {
        BufferAllocation readback{};
        const VkDeviceSize bytes = VkDeviceSize{kWidth} * kHeight * 4;
        // 320 * 180 * 4 = 230400 bytes. Host-coherent memory can be read without invalidating the
        // mapped range first.
        EXPECT_TRUE(tryCreateNamedBufferMemory(
            gpu.context, &readback, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
            "test-readback", kLifetimeTransient));
        VkCommandBuffer cb = begin_single_time_commands(gpu.device(), gpu.pool);
        VkClearValue clears[2]{};
        clears[0].color = {{0.0f, 0.0f, 0.0f, 1.0f}};
        clears[1].depthStencil = {1.0f, 0};
        VkRenderPassBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        begin.renderPass = target->pass;
        begin.framebuffer = target->framebuffers[0];
        begin.renderArea = {{0, 0}, {kWidth, kHeight}};
        begin.clearValueCount = 2;
        begin.pClearValues = clears;
        // A null camera selects the screen UI; with a camera the world panels are recorded
        // instead, and view_projection must then be given too.
        vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
        *statistics =
            camera == nullptr
                ? recordUiRenderer(cb, renderer, config->pipelineLayout, {kWidth, kHeight})
                : recordWorldUiRenderer(cb, renderer, config->pipelineLayout, {kWidth, kHeight},
                                        camera, view_projection);
        vkCmdEndRenderPass(cb);
        // Row length and image height stay zero, which tells Vulkan that the buffer is tightly
        // packed, as Frame::at expects.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {kWidth, kHeight, 1};
        // No image barrier is recorded here, so the render pass itself must leave the colour image
        // in the transfer source layout.
        vkCmdCopyImageToBuffer(cb, target->color.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                               readback.buffer, 1, &region);
        // The copy's writes must be made visible to the host before the CPU reads them. The plan
        // call fills the barrier and the record call puts it after the copy.
        ResourceTransitionBatch transitions = 0;
        VkBufferMemoryBarrier host{};
        EXPECT_TRUE(rendererPlanBufferTransition(&transitions, readback.buffer, 0, bytes,
                                                 kBufferTransferDestination, kBufferHostRead,
                                                 &host));
        EXPECT_TRUE(rendererRecordResourceTransitions(cb, &transitions, &host, 1, nullptr, 0));
        EXPECT_TRUE(endSingleTimeCommands(gpu.device(), gpu.pool, cb, gpu.queue()));
        Frame frame;
        frame.bgra = gpu.map_bytes(readback, bytes);
        destroyBufferMemory(gpu.context, &readback);
        const VkFormat format = gpu.context->surface_format.format;
        // Any other format is read as red first. The offscreen image has to share the surface's
        // format for this to hold.
        frame.bgr_order = format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_B8G8R8A8_UNORM;
        return frame;
    }

    // Declared before the target and so destroyed after it: the target was built from this device.
    Gpu gpu;
    std::unique_ptr<OffscreenTarget> target;
    VkRenderPass sprite_pass = VK_NULL_HANDLE;
    PipelineConfig* config = nullptr;
    UiRendererGpu* renderer = nullptr;
    UiRenderer* compositor = nullptr;
};

TEST_F(UiRendererDisplay, ScreenUiShowsRectangleTextImageAndLine) {
    drav_test::TempDir dir;
    drav_ui_test::write_quadrant_png(dir.path());
    const drav_ui_test::ScreenUi screen(kWidth, kHeight);
    // The image command names ui/quad.png, which was written below assets/ in the temporary
    // folder, so that folder must be the working directory during the sync. The result is asserted
    // only after the old directory is restored, so a failure cannot strand later tests in a
    // deleted folder.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const bool synced = sync_ui_scene(compositor, renderer, &screen.head);
    std::filesystem::current_path(previous);
    ASSERT_TRUE(synced);

    UiDrawStatistics statistics{};
    const Frame frame = render(&statistics);
    save(frame, "ui-renderer-screen");
    const std::uint64_t vertices = ui_renderer_screen_vertex_count(compositor);
    EXPECT_EQ(renderer->draw_list.screen_vertex_count, vertices);
    // The last value counts triangles, three vertices to each; the third counts culled panels and
    // stays 0 for screen UI.
    const UiDrawStatistics expected{{1, 1, 0, 1, 1, vertices / 3}};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(statistics.values[i], expected.values[i]) << i;
    drav_ui_test::expect_screen_ui(
        [&frame](std::uint32_t x, std::uint32_t y) { return frame.at(x, y); });
}

// A menu row's 1-unit outline of the 2048-unit canvas in a 960-pixel window: a border of 0.47
// pixels, with rounded corners and square. All four straight edges are drawn, not only the
// corners; the inside stays clear.
TEST_F(UiRendererDisplay, AnOutlineThinnerThanAPixelKeepsItsEdges) {
    std::vector<BridgeUiCommand> commands;
    for (const float radius : {6.0F, 0.0F}) {
        BridgeUiCommand row = drav_ui_test::ui_command(1, 20 + 150 * (radius == 0.0F ? 1 : 0), 20,
                                                       120, 60, 0xFFFFFFFFu, kWidth, kHeight);
        row.first_value = radius;
        // One canvas unit at this scale is 960 / 2048 = 0.469 pixels. With a zero here the
        // rectangle would be filled, as in the screen scene.
        row.second_value = 0.47F;
        commands.push_back(row);
    }
    ApplicationFrameHead head{};
    const auto n = static_cast<std::int32_t>(commands.size());
    // The head only points at the commands, so the vector must not grow or go away before the
    // sync.
    head.ui_commands = {commands.data(), static_cast<std::uint32_t>(n), n, n};
    head.ui_generation = 1;
    head.generation = 1;
    head.scene_opacity = 1.0F;
    ASSERT_TRUE(sync_ui_scene(compositor, renderer, &head));
    UiDrawStatistics statistics{};
    const Frame frame = render(&statistics);
    save(frame, "ui-renderer-hairline");
    const std::array<int, 3> black{0, 0, 0};
    for (const std::uint32_t left : {20U, 170U}) {
        // The last column inside a 120-pixel row is left + 119; likewise its bottom line is 20 +
        // 60 - 1 = 79.
        const std::uint32_t right = left + 119;
        // Middle of the top, bottom, left and right edges.
        EXPECT_NE(frame.at(left + 60, 20), black) << left;
        EXPECT_NE(frame.at(left + 60, 79), black) << left;
        EXPECT_NE(frame.at(left, 50), black) << left;
        EXPECT_NE(frame.at(right, 50), black) << left;
        // One pixel wide: the pixels inside them are background.
        EXPECT_EQ(frame.at(left + 60, 21), black) << left;
        EXPECT_EQ(frame.at(left + 60, 78), black) << left;
        EXPECT_EQ(frame.at(left + 1, 50), black) << left;
        EXPECT_EQ(frame.at(right - 1, 50), black) << left;
        EXPECT_EQ(frame.at(left + 60, 50), black) << left;
    }
}

// One sync serves all three renders and the matrix is the same in each. Only the camera position
// changes, so a different result can come only from the facing test.
TEST_F(UiRendererDisplay, AWorldPanelFacingTheCameraIsDrawnAndOneTurnedAwayIsCulled) {
    const drav_ui_test::WorldPanel panel(3);
    ASSERT_TRUE(sync_ui_scene(compositor, renderer, &panel.head));

    // Projection x view of a camera on +z looking at the origin along -z: the panel (world x
    // -1..1, y -0.5..0.5) lands on pixels x 120..200, y 67.5..112.5; z stays inside the volume.
    float view_projection[16] = {};
    // World x = 1 gives clip 0.25 and pixel (0.25 * 0.5 + 0.5) * 320 = 200; x = -1 gives 120. With
    // w fixed at 1 there is no perspective.
    view_projection[0] = 0.25f;
    view_projection[5] = -0.5f;  // clip y grows downward
    view_projection[10] = -0.1f;
    view_projection[15] = 1.0f;
    const float front[3] = {0.0f, 0.0f, 5.0f};
    UiDrawStatistics statistics{};
    const Frame frame = render(&statistics, front, view_projection);
    save(frame, "ui-renderer-world");
    const UiDrawStatistics expected{{1, 1, 0, 1, 1, 2}};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(statistics.values[i], expected.values[i]) << i;
    const std::array<int, 3> white{255, 255, 255};
    const std::array<int, 3> black{0, 0, 0};
    EXPECT_EQ(frame.at(160, 90), white);
    EXPECT_EQ(frame.at(122, 70), white);
    EXPECT_EQ(frame.at(197, 110), white);
    EXPECT_EQ(frame.at(116, 90), black);
    EXPECT_EQ(frame.at(204, 90), black);
    EXPECT_EQ(frame.at(160, 63), black);
    EXPECT_EQ(frame.at(160, 116), black);

    // The panel faces right x up = (1, 0, 0) x (0, 1, 0) = +z. The camera at z = 5 was on that
    // side; this one is behind, so the panel is counted as culled and adds no triangles.
    const float behind[3] = {0.0f, 0.0f, -5.0f};
    const Frame away = render(&statistics, behind, view_projection);
    const UiDrawStatistics culled{{1, 0, 1, 0, 0, 0}};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(statistics.values[i], culled.values[i]) << i;
    EXPECT_EQ(away.at(160, 90), black);
    // Level with the panel's plane is culled too.
    const float level[3] = {3.0f, 0.0f, 0.0f};
    // This camera lies in the plane z = 0, at distance zero along the panel's normal, so the
    // facing test has to demand more than zero.
    render(&statistics, level, view_projection);
    EXPECT_EQ(statistics.values[2], 1U);
}

}  // namespace
