// The UI renderer on lavapipe: screen UI and a world panel composed by the compositor, uploaded
// through the renderer core and recorded into an offscreen target with the sprite pass's formats
// (the display and primary passes are not part of this build), then read back and checked.

#include "offscreen_target.h"
#include "pipelines/sprite/sprite_pipeline.h"
#include "presentation/render_bridge.h"
#include "renderer_gpu_support.h"
#include "text/ui_text.h"
#include "ui/ui_renderer.h"
#include "ui/ui_renderer_vulkan.h"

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

const std::string kPackage = DRAV_PACKAGE_DIR;
constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 180;

struct Frame {
    std::vector<std::uint8_t> bgra;
    bool bgr_order = true;
    // Red, green, blue of a pixel whatever the swapchain's channel order.
    std::array<int, 3> at(std::uint32_t x, std::uint32_t y) const {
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

BridgeUiCommand command(std::uint32_t kind, int x, int y, int w, int h, std::uint32_t color) {
    BridgeUiCommand c{};
    c.kind = kind;
    c.x = x;
    c.y = y;
    c.width = w;
    c.height = h;
    c.clip_width = static_cast<std::int32_t>(kWidth);
    c.clip_height = static_cast<std::int32_t>(kHeight);
    c.color = color;
    c.opacity = 1.0f;
    return c;
}

class UiRendererDisplay : public ::testing::Test {
  protected:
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
        const UiRendererTargets targets{target->pass,           target->pass,
                                        config->pipelineLayout, config->setLayouts[1],
                                        {kWidth, kHeight},      0};
        testing::internal::CaptureStdout();
        renderer = createUiRenderer(&gpu.app, targets, (shaders + "sprite.vert.spv").c_str(),
                                    (shaders + "sprite.frag.spv").c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(renderer, nullptr) << out;
    }
    void TearDown() override {
        vkDeviceWaitIdle(gpu.device());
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
        EXPECT_TRUE(tryCreateNamedBufferMemory(
            gpu.context, &readback, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
            "test-readback", kLifetimeTransient));
        VkCommandBuffer cb = beginSingleTimeCommands(gpu.device(), gpu.pool);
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
        vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
        *statistics =
            camera == nullptr
                ? recordUiRenderer(cb, renderer, config->pipelineLayout, {kWidth, kHeight})
                : recordWorldUiRenderer(cb, renderer, config->pipelineLayout, {kWidth, kHeight},
                                        camera, view_projection);
        vkCmdEndRenderPass(cb);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {kWidth, kHeight, 1};
        vkCmdCopyImageToBuffer(cb, target->color.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                               readback.buffer, 1, &region);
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
        frame.bgr_order = format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_B8G8R8A8_UNORM;
        return frame;
    }

    Gpu gpu;
    std::unique_ptr<OffscreenTarget> target;
    VkRenderPass sprite_pass = VK_NULL_HANDLE;
    PipelineConfig* config = nullptr;
    UiRendererGpu* renderer = nullptr;
};

TEST_F(UiRendererDisplay, ScreenUiShowsRectangleTextImageAndLine) {
    drav_test::TempDir dir;
    std::filesystem::create_directories(dir.file("assets/ui"));
    const auto made = drav_test::run_python(
        "ui_png_fixture.py", {dir.file("assets/ui/quad.png").string(), "4", "4", "quadrants"});
    ASSERT_EQ(made.status, 0) << made.err;

    std::vector<BridgeUiCommand> commands;
    std::string text;
    BridgeUiCommand rect = command(1, 20, 20, 80, 50, 0xFFFFFFFFu);
    rect.first_value = 12.0f;
    commands.push_back(rect);
    BridgeUiCommand words = command(2, 120, 20, 150, 30, 0x00FF00FFu);
    words.clip_x = 120;
    words.clip_y = 20;
    words.clip_width = 60;  // cuts the text in the middle
    words.clip_height = 30;
    words.font_size = 20.0f;
    words.line_height = 24.0f;
    words.weight = 700;
    words.max_lines = 1;
    words.content_offset = 0;
    words.content_length = 8;
    text += "Dravmark";
    commands.push_back(words);
    BridgeUiCommand image = command(3, 20, 100, 40, 40, 0xFFFFFFFFu);
    image.content_offset = static_cast<std::int32_t>(text.size());
    image.content_length = 11;
    text += "ui/quad.png";
    image.source_rect[2] = 1.0f;
    image.source_rect[3] = 1.0f;
    commands.push_back(image);
    BridgeUiCommand line = command(4, 100, 150, 300, 150, 0x0000FFFFu);
    line.first_value = 4.0f;
    commands.push_back(line);

    ApplicationFrameHead head{};
    head.ui_commands = {commands.data(), static_cast<std::uint32_t>(commands.size()),
                        static_cast<std::int32_t>(commands.size()),
                        static_cast<std::int32_t>(commands.size())};
    head.ui_text = {text.data(), static_cast<std::uint32_t>(text.size()),
                    static_cast<std::int32_t>(text.size()), static_cast<std::int32_t>(text.size())};
    head.ui_generation = 1;
    head.generation = 1;
    head.scene_opacity = 1.0f;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const bool synced = syncUiRendererGpu(renderer, &head);
    std::filesystem::current_path(previous);
    ASSERT_TRUE(synced);

    UiDrawStatistics statistics{};
    const Frame frame = render(&statistics);
    save(frame, "ui-renderer-screen");
    const std::uint64_t vertices = uiRendererScreenVertexCount(renderer->compositor);
    const UiDrawStatistics expected{{1, 1, 0, 1, 1, vertices / 3}};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(statistics.values[i], expected.values[i]) << i;

    using Colour = std::array<int, 3>;
    const Colour black{0, 0, 0}, white{255, 255, 255}, red{255, 0, 0}, green{0, 255, 0},
        blue{0, 0, 255};
    // Rectangle: inside white, the extreme corner pixel background.
    EXPECT_EQ(frame.at(60, 45), white);
    EXPECT_EQ(frame.at(21, 35), white);
    EXPECT_EQ(frame.at(20, 20), black);
    EXPECT_EQ(frame.at(99, 69), black);
    // Text: green inside its clip, none outside (the text runs on past the clip's right edge).
    int inside = 0;
    int outside = 0;
    for (std::uint32_t y = 10; y < 60; ++y)
        for (std::uint32_t x = 110; x < 300; ++x) {
            const Colour c = frame.at(x, y);
            const bool greenish = c[1] > 0 && c[0] == 0 && c[2] == 0;
            const bool in_clip = x >= 120 && x < 180 && y >= 20 && y < 50;
            (in_clip ? inside : outside) += greenish ? 1 : 0;
            if (!in_clip) {
                EXPECT_EQ(c, black) << x << "," << y;
            }
        }
    EXPECT_GT(inside, 40);
    EXPECT_EQ(outside, 0);
    // Image: each quadrant's colour at its centre.
    EXPECT_EQ(frame.at(30, 110), red);
    EXPECT_EQ(frame.at(50, 110), green);
    EXPECT_EQ(frame.at(30, 130), blue);
    EXPECT_EQ(frame.at(50, 130), white);
    // Line: blue on its axis, background 3 px beside it.
    EXPECT_EQ(frame.at(200, 149), blue);
    EXPECT_EQ(frame.at(200, 150), blue);
    EXPECT_EQ(frame.at(200, 146), black);
    EXPECT_EQ(frame.at(200, 153), black);
}

TEST_F(UiRendererDisplay, AWorldPanelFacingTheCameraIsDrawnAndOneTurnedAwayIsCulled) {
    auto world = std::make_unique<HostWorldUiFrame>();
    world->generation = 3;
    world->panel_count = 1;
    world->panels[0] = {};
    world->panels[0].id = 9;
    world->panels[0].right[0] = 1.0f;
    world->panels[0].up[1] = 1.0f;
    world->panels[0].world_width = 2.0f;
    world->panels[0].world_height = 1.0f;
    world->panels[0].pixel_width = 64;
    world->panels[0].pixel_height = 32;
    world->panels[0].command_count = 1;
    world->commands[0] = command(1, 0, 0, 64, 32, 0xFFFFFFFFu);
    world->commands[0].clip_width = 64;
    world->commands[0].clip_height = 32;
    world->head.ui_commands = {world->commands, kWorldUiCommandCapacity, 1, 1};
    world->head.ui_text = {world->text, kWorldUiTextBytes, 0, 0};
    world->head.generation = 3;
    world->head.ui_generation = 3;
    world->head.scene_opacity = 1.0f;
    ApplicationFrameHead head{};
    head.generation = 3;
    head.ui_generation = 3;
    head.scene_opacity = 1.0f;
    head.world_ui = world.get();
    ASSERT_TRUE(syncUiRendererGpu(renderer, &head));

    // Projection x view of a camera on +z looking at the origin along -z: the panel (world x
    // -1..1, y -0.5..0.5) lands on pixels x 120..200, y 67.5..112.5; z stays inside the volume.
    float view_projection[16] = {};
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

    const float behind[3] = {0.0f, 0.0f, -5.0f};
    const Frame away = render(&statistics, behind, view_projection);
    const UiDrawStatistics culled{{1, 0, 1, 0, 0, 0}};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(statistics.values[i], culled.values[i]) << i;
    EXPECT_EQ(away.at(160, 90), black);
    // Level with the panel's plane is culled too.
    const float level[3] = {3.0f, 0.0f, 0.0f};
    render(&statistics, level, view_projection);
    EXPECT_EQ(statistics.values[2], 1U);
}

}  // namespace
