// The basic and sprite pipeline families on lavapipe: every variant builds, the refusals log
// their texts and leave nothing behind, and the sprite variants blend and depth-test as asked.

#include "drav_test/python.h"
#include "pipelines/basic/basic_pipeline.h"
#include "pipelines/sprite/sprite_pipeline.h"
#include "render/gpu_layouts.h"
#include "renderer_gpu_support.h"
#include "vulkan/textures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace drav_gpu_test;
using drav_native_test::ScopedEnv;
using testing::HasSubstr;

const std::string kShaders = std::string(DRAV_PACKAGE_DIR) + "/assets/shaders/";

// The shadow pass's layout stands in for the one it will supply: one sampler, fragment stage.
VkDescriptorSetLayout shadow_layout(VkDevice device) {
    VkDescriptorSetLayoutBinding binding{};
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = 1;
    info.pBindings = &binding;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreateDescriptorSetLayout(device, &info, nullptr, &layout), VK_SUCCESS);
    return layout;
}

PipelineConfig* basic_config(VulkanDeviceContext* context, VkRenderPass pass, std::uint32_t hdr,
                             VkDescriptorSetLayout shadow, const std::string& vertex = "basic.vert",
                             const std::string& fragment = "basic.frag") {
    return createBasicShaderPipelineConfig(context, {64, 64}, pass, hdr, 1, 2, 1, 1, 1, 1, shadow,
                                           (kShaders + vertex + ".spv").c_str(),
                                           (kShaders + fragment + ".spv").c_str());
}

TEST(BasicPipeline, EveryVariantBuildsForBothPassesBothRangesAndEveryView) {
    // The wireframe view needs the non-solid fill feature, which only the harness enables.
    ScopedEnv candidate("TESSERAN_CANDIDATE", "1");
    ScopedEnv diagnostic("DRAV_RENDER_MATERIAL_DIAGNOSTIC", "wireframe");
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    VkDescriptorSetLayout shadow = shadow_layout(gpu.device());
    for (const bool offscreen : {false, true}) {
        for (const std::uint32_t hdr : {0U, 1U}) {
            const VkFormat color =
                hdr != 0 ? VK_FORMAT_R16G16B16A16_SFLOAT : gpu.context->surface_format.format;
            VkRenderPass pass = createBasicPipelineRenderPass(gpu.device(), color,
                                                              gpu.context->depth_format, offscreen);
            ASSERT_NE(pass, VK_NULL_HANDLE);
            for (std::uint32_t view = kViewLit; view <= kViewWireframe; ++view) {
                SCOPED_TRACE(testing::Message()
                             << "offscreen=" << offscreen << " hdr=" << hdr << " view=" << view);
                gpu.context->material.view = view;
                PipelineConfig* config = basic_config(gpu.context, pass, hdr, shadow);
                ASSERT_NE(config, nullptr);
                for (VkPipeline pipeline : config->pipelines)
                    EXPECT_NE(pipeline, VK_NULL_HANDLE);
                EXPECT_NE(config->descriptorPool, VK_NULL_HANDLE);
                EXPECT_NE(config->setLayouts[2], VK_NULL_HANDLE);
                // The pool gives the two per-renderer sets and a material set.
                VkDescriptorSet sets[3]{};
                EXPECT_EQ(allocateDescriptorSet(gpu.device(), config->descriptorPool,
                                                config->setLayouts[0], &sets[0]),
                          VK_SUCCESS);
                EXPECT_EQ(allocateDescriptorSet(gpu.device(), config->descriptorPool,
                                                config->setLayouts[1], &sets[1]),
                          VK_SUCCESS);
                EXPECT_EQ(allocateDescriptorSet(gpu.device(), config->descriptorPool,
                                                config->setLayouts[2], &sets[2]),
                          VK_SUCCESS);
                for (VkDescriptorSet& set : sets)
                    EXPECT_EQ(releaseDescriptorSet(gpu.device(), config->descriptorPool, &set),
                              VK_SUCCESS);
                destroyPipelineConfig(gpu.context, config);
            }
            vkDestroyRenderPass(gpu.device(), pass, nullptr);
        }
    }
    vkDestroyDescriptorSetLayout(gpu.device(), shadow, nullptr);
}

TEST(BasicPipeline, ADeviceBelowTheLimitsGetsNone) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    VkDescriptorSetLayout shadow = shadow_layout(gpu.device());
    VkRenderPass pass = createBasicPipelineRenderPass(
        gpu.device(), gpu.context->surface_format.format, gpu.context->depth_format, true);
    struct Row {
        std::uint32_t attributes;
        std::uint32_t stride;
        std::uint32_t storage_buffers;
    };
    for (const Row& row : {Row{17, 2048, 8}, Row{32, 207, 8}, Row{32, 2048, 0}}) {
        VulkanDeviceContext copy = *gpu.context;
        copy.manifest.properties.limits.maxVertexInputAttributes = row.attributes;
        copy.manifest.properties.limits.maxVertexInputBindingStride = row.stride;
        copy.manifest.properties.limits.maxPerStageDescriptorStorageBuffers = row.storage_buffers;
        testing::internal::CaptureStderr();
        EXPECT_EQ(basic_config(&copy, pass, 0, shadow), nullptr);
        EXPECT_THAT(
            testing::internal::GetCapturedStderr(),
            testing::MatchesRegex(
                "Error \\[engine/native/src/pipelines/basic/basic_pipeline_config:[0-9]+\\]: "
                "Device cannot support the model instance and motion descriptor layout\n"));
    }
    // A missing fragment shader releases everything made before it; the validation run's layer
    // reports any object left at device destruction.
    testing::internal::CaptureStderr();
    EXPECT_EQ(basic_config(gpu.context, pass, 0, shadow, "basic.vert", "missing.frag"), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("Failed to open file: " + kShaders + "missing.frag.spv\n"));
    EXPECT_THAT(err, HasSubstr("]: Failed to create fragment shader module for basic shader "
                               "pipeline\n"));
    // No shadow layout: the pipeline layout fails and says so.
    testing::internal::CaptureStderr();
    EXPECT_EQ(basic_config(gpu.context, pass, 0, VK_NULL_HANDLE), nullptr);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr("Failed to create pipeline layout for basic shader pipeline\n"));
    vkDestroyRenderPass(gpu.device(), pass, nullptr);
    vkDestroyDescriptorSetLayout(gpu.device(), shadow, nullptr);
}

// ---- Sprites.

PipelineConfig* sprite_config(VulkanDeviceContext* context, VkRenderPass pass,
                              const std::string& vertex = "sprite.vert") {
    return createSpriteShaderPipelineConfig(context, {64, 64}, pass,
                                            (kShaders + vertex + ".spv").c_str(),
                                            (kShaders + "sprite.frag.spv").c_str());
}

struct ShaderModules {
    ShaderModules(VkDevice device) : device(device) {
        vertex = createShaderModule(device, (kShaders + "sprite.vert.spv").c_str());
        fragment = createShaderModule(device, (kShaders + "sprite.frag.spv").c_str());
    }
    ~ShaderModules() {
        vkDestroyShaderModule(device, vertex, nullptr);
        vkDestroyShaderModule(device, fragment, nullptr);
    }
    VkDevice device;
    VkShaderModule vertex;
    VkShaderModule fragment;
};

TEST(SpritePipeline, TheConfigurationAndAllThreeVariantsBuild) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    VkRenderPass sprite_pass = createSpriteRenderPass(gpu.context);
    ASSERT_NE(sprite_pass, VK_NULL_HANDLE);
    PipelineConfig* config = sprite_config(gpu.context, sprite_pass);
    ASSERT_NE(config, nullptr);
    EXPECT_NE(config->pipelines[0], VK_NULL_HANDLE);
    EXPECT_EQ(config->setLayouts[0], VK_NULL_HANDLE);
    EXPECT_NE(config->setLayouts[1], VK_NULL_HANDLE);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(config->pipelines[i], VK_NULL_HANDLE);
    ShaderModules modules(gpu.device());
    // The world variant is drawn inside the primary pass, in either colour range.
    VkRenderPass primary = createBasicPipelineRenderPass(
        gpu.device(), VK_FORMAT_R16G16B16A16_SFLOAT, gpu.context->depth_format, true);
    const VkRect2D viewport{{0, 0}, {64, 64}};
    VkPipeline made[4] = {
        createUiSpritePipeline(gpu.device(), config->pipelineLayout, sprite_pass, viewport,
                               modules.vertex, modules.fragment),
        createWorldUiSpritePipeline(gpu.device(), config->pipelineLayout, primary, viewport,
                                    modules.vertex, modules.fragment, 1),
        createWorldUiSpritePipeline(gpu.device(), config->pipelineLayout, primary, viewport,
                                    modules.vertex, modules.fragment, 0),
        createSpritePipeline(gpu.device(), config->pipelineLayout, sprite_pass, viewport,
                             modules.vertex, modules.fragment),
    };
    for (VkPipeline pipeline : made) {
        EXPECT_NE(pipeline, VK_NULL_HANDLE);
        vkDestroyPipeline(gpu.device(), pipeline, nullptr);
    }
    // A pool of eight sets (the layer would report a ninth).
    VkDescriptorSet sets[8]{};
    for (VkDescriptorSet& set : sets)
        EXPECT_EQ(allocateDescriptorSet(gpu.device(), config->descriptorPool, config->setLayouts[1],
                                        &set),
                  VK_SUCCESS);
    for (VkDescriptorSet& set : sets)
        releaseDescriptorSet(gpu.device(), config->descriptorPool, &set);
    destroyPipelineConfig(gpu.context, config);
    vkDestroyRenderPass(gpu.device(), primary, nullptr);

    testing::internal::CaptureStderr();
    EXPECT_EQ(sprite_config(gpu.context, sprite_pass, "missing.vert"), nullptr);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::MatchesRegex(
                    "Failed to open file: [^\n]*missing.vert.spv\n"
                    "Error \\[engine/native/src/pipelines/sprite/sprite_pipeline_config:[0-9]+\\]: "
                    "Failed to create vertex shader module for SPRITE shader pipeline\n"));
    EXPECT_EQ(sprite_config(gpu.context, VK_NULL_HANDLE), nullptr);
    vkDestroyRenderPass(gpu.device(), sprite_pass, nullptr);
}

// An offscreen pass with the sprite pass's formats that clears and keeps both attachments for
// reading back.
struct SpriteTarget {
    static constexpr std::uint32_t kSide = 64;

    explicit SpriteTarget(Gpu& gpu) : gpu(gpu) {
        VulkanDeviceContext* c = gpu.context;
        color.mip_levels = 1;
        depth.mip_levels = 1;
        EXPECT_TRUE(
            createNamedImage(c->device, c->physical_device, kSide, kSide, c->surface_format.format,
                             VK_IMAGE_TILING_OPTIMAL,
                             VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                             VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &color.image, &color.memory,
                             "test-sprite-color", kLifetimeTransient));
        EXPECT_TRUE(createNamedImage(
            c->device, c->physical_device, kSide, kSide, c->depth_format, VK_IMAGE_TILING_OPTIMAL,
            VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
            VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &depth.image, &depth.memory, "test-sprite-depth",
            kLifetimeTransient));
        color.view =
            createImageView(c->device, &color, c->surface_format.format, VK_IMAGE_ASPECT_COLOR_BIT);
        depth.view = createImageView(c->device, &depth, c->depth_format, VK_IMAGE_ASPECT_DEPTH_BIT);
        VkAttachmentDescription attachments[2]{};
        for (auto& a : attachments) {
            a.samples = VK_SAMPLE_COUNT_1_BIT;
            a.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
            a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
            a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
            a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
            a.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
            a.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        }
        attachments[0].format = c->surface_format.format;
        attachments[1].format = c->depth_format;
        VkAttachmentReference color_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        VkAttachmentReference depth_ref{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
        VkSubpassDescription subpass{};
        subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        subpass.colorAttachmentCount = 1;
        subpass.pColorAttachments = &color_ref;
        subpass.pDepthStencilAttachment = &depth_ref;
        const VkSubpassDependency after{
            0,
            VK_SUBPASS_EXTERNAL,
            VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
            VK_PIPELINE_STAGE_TRANSFER_BIT,
            VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
            VK_ACCESS_TRANSFER_READ_BIT,
            0};
        VkRenderPassCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
        info.attachmentCount = 2;
        info.pAttachments = attachments;
        info.subpassCount = 1;
        info.pSubpasses = &subpass;
        info.dependencyCount = 1;
        info.pDependencies = &after;
        EXPECT_EQ(vkCreateRenderPass(c->device, &info, nullptr, &pass), VK_SUCCESS);
        framebuffers = createColorDepthImageViewFramebuffers(c->device, &color.view, depth.view, 1,
                                                             {kSide, kSide}, pass);
        EXPECT_NE(framebuffers, nullptr);
    }
    ~SpriteTarget() {
        destroySwapChainFramebuffers(gpu.device(), framebuffers, 1);
        vkDestroyRenderPass(gpu.device(), pass, nullptr);
        destroyImageMemory(gpu.device(), new ImageAllocation(color));
        destroyImageMemory(gpu.device(), new ImageAllocation(depth));
    }

    Gpu& gpu;
    ImageAllocation color{};
    ImageAllocation depth{};
    VkRenderPass pass = VK_NULL_HANDLE;
    VkFramebuffer* framebuffers = nullptr;
};

struct SpriteFrame {
    std::vector<std::uint8_t> color;  // BGRA
    std::vector<float> depth;
};

// Draws six vertices from the batch buffer with `pipeline` and reads both attachments back.
SpriteFrame draw(Gpu& gpu, SpriteTarget& target, VkPipeline pipeline, VkPipelineLayout layout,
                 VkDescriptorSet set, const SpriteBatchUploadBuffer& batch) {
    const std::uint32_t side = SpriteTarget::kSide;
    const VkDeviceSize color_bytes = side * side * 4;
    BufferAllocation readback{};
    EXPECT_TRUE(tryCreateNamedBufferMemory(
        gpu.context, &readback, color_bytes * 2, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, "test-readback",
        kLifetimeTransient));
    VkCommandBuffer cb = beginSingleTimeCommands(gpu.device(), gpu.pool);
    VkClearValue clears[2]{};
    clears[0].color = {{0.0F, 0.0F, 0.0F, 1.0F}};
    clears[1].depthStencil = {0.25F, 0};
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = target.pass;
    begin.framebuffer = target.framebuffers[0];
    begin.renderArea = {{0, 0}, {side, side}};
    begin.clearValueCount = 2;
    begin.pClearValues = clears;
    vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    const VkViewport viewport{0.0F, 0.0F, float(side), float(side), 0.0F, 1.0F};
    const VkRect2D scissor{{0, 0}, {side, side}};
    vkCmdSetViewport(cb, 0, 1, &viewport);
    vkCmdSetScissor(cb, 0, 1, &scissor);
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0, nullptr);
    SpritePushConstants push{};
    for (int i = 0; i < 4; ++i) {
        push.model[i * 5] = 1.0F;
        push.viewProjection[i * 5] = 1.0F;
    }
    vkCmdPushConstants(cb, layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof push, &push);
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(cb, 0, 1, &batch.allocation.buffer, &offset);
    vkCmdDraw(cb, 6, 1, 0, 0);
    vkCmdEndRenderPass(cb);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {side, side, 1};
    vkCmdCopyImageToBuffer(cb, target.color.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           readback.buffer, 1, &region);
    region.bufferOffset = color_bytes;
    region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    vkCmdCopyImageToBuffer(cb, target.depth.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           readback.buffer, 1, &region);
    ResourceTransitionBatch transitions = 0;
    VkBufferMemoryBarrier host{};
    EXPECT_TRUE(rendererPlanBufferTransition(&transitions, readback.buffer, 0, color_bytes * 2,
                                             kBufferTransferDestination, kBufferHostRead, &host));
    EXPECT_TRUE(rendererRecordResourceTransitions(cb, &transitions, &host, 1, nullptr, 0));
    EXPECT_TRUE(endSingleTimeCommands(gpu.device(), gpu.pool, cb, gpu.queue()));
    const auto bytes = gpu.map_bytes(readback, color_bytes * 2);
    destroyBufferMemory(gpu.context, &readback);
    SpriteFrame frame;
    frame.color.assign(bytes.begin(), bytes.begin() + color_bytes);
    frame.depth.resize(side * side);
    std::memcpy(frame.depth.data(), bytes.data() + color_bytes, color_bytes);
    return frame;
}

// Kept in the build folder for a person to look at.
void save_png(const SpriteFrame& frame, const std::string& name) {
    const std::uint32_t side = SpriteTarget::kSide;
    std::vector<std::uint8_t> rgba(frame.color.size());
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = frame.color[i + 2];
        rgba[i + 1] = frame.color[i + 1];
        rgba[i + 2] = frame.color[i];
        rgba[i + 3] = 255;
    }
    const std::filesystem::path dir = std::filesystem::path(DRAV_BINARY_DIR) / "captures";
    std::filesystem::create_directories(dir);
    const std::string raw = (dir / (name + ".rgba")).string();
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(rgba.data()), std::streamsize(rgba.size()));
    const auto result = drav_test::run_python(
        "png_fixture.py", {"show", raw, std::to_string(side), std::to_string(side),
                           (dir / (name + ".png")).string()});
    EXPECT_EQ(result.status, 0) << result.err;
    std::filesystem::remove(raw);
}

TEST(SpritePipeline, TheUiVariantBlendsOverDepthAndTheWorldVariantHidesBehindIt) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    SpriteTarget target(gpu);
    ASSERT_NE(target.framebuffers, nullptr);
    VkRenderPass sprite_pass = createSpriteRenderPass(gpu.context);
    PipelineConfig* config = sprite_config(gpu.context, sprite_pass);
    ASSERT_NE(config, nullptr);
    ShaderModules modules(gpu.device());
    const VkRect2D viewport{{0, 0}, {SpriteTarget::kSide, SpriteTarget::kSide}};
    VkPipeline ui = createUiSpritePipeline(gpu.device(), config->pipelineLayout, target.pass,
                                           viewport, modules.vertex, modules.fragment);
    VkPipeline world =
        createWorldUiSpritePipeline(gpu.device(), config->pipelineLayout, target.pass, viewport,
                                    modules.vertex, modules.fragment, 0);
    ASSERT_NE(ui, VK_NULL_HANDLE);
    ASSERT_NE(world, VK_NULL_HANDLE);

    // A white texel sampled by the whole quad.
    std::vector<std::uint8_t> white(4, 255);
    ImageData texel{white.data(), 4, 1, 1, {}};
    auto* texture = new ImageAllocation{};
    ASSERT_TRUE(
        imageDataToNamedImageMemory(&gpu.app, &texel, texture, "test-white", kLifetimeScene));
    VkSampler sampler = VK_NULL_HANDLE;
    ASSERT_EQ(createTextureSampler(gpu.context, &sampler), 1);
    VkDescriptorSet set = VK_NULL_HANDLE;
    ASSERT_EQ(
        allocateDescriptorSet(gpu.device(), config->descriptorPool, config->setLayouts[1], &set),
        VK_SUCCESS);
    updateSpritePipelineDescriptorSets(gpu.device(), set, texture->view, sampler);

    // Two triangles over the middle half, at depth 0 before the remap (0.5 after it).
    SpriteBatchUploadBuffer batch{};
    ASSERT_TRUE(batchUploadBufferEnsure(gpu.context, &batch, 6 * sizeof(SpriteVertex)));
    auto* vertices = static_cast<SpriteVertex*>(
        batchUploadBufferWriteTarget(&batch, 0, 6 * sizeof(SpriteVertex)));
    ASSERT_NE(vertices, nullptr);
    const float corners[6][2] = {{-0.5F, -0.5F}, {0.5F, -0.5F}, {0.5F, 0.5F},
                                 {-0.5F, -0.5F}, {0.5F, 0.5F},  {-0.5F, 0.5F}};
    for (int i = 0; i < 6; ++i)
        vertices[i] = SpriteVertex{{corners[i][0], corners[i][1], 0.0F},
                                   {0.5F, 0.5F},
                                   {0.0F, 0.0F, 0.0F},
                                   {1.0F, 1.0F, 1.0F, 0.5F}};

    const SpriteFrame ui_frame = draw(gpu, target, ui, config->pipelineLayout, set, batch);
    const SpriteFrame world_frame = draw(gpu, target, world, config->pipelineLayout, set, batch);
    save_png(ui_frame, "sprite-ui");
    save_png(world_frame, "sprite-world");
    int inside = 0;
    for (std::uint32_t y = 0; y < SpriteTarget::kSide; ++y) {
        for (std::uint32_t x = 0; x < SpriteTarget::kSide; ++x) {
            const std::size_t at = (y * SpriteTarget::kSide + x) * 4;
            const bool in_quad = x >= 16 && x < 48 && y >= 16 && y < 48;
            inside += in_quad ? 1 : 0;
            for (int c = 0; c < 3; ++c) {
                if (in_quad)
                    EXPECT_NEAR(ui_frame.color[at + c], 128, 1) << x << "," << y;
                else
                    EXPECT_EQ(ui_frame.color[at + c], 0) << x << "," << y;
                EXPECT_EQ(world_frame.color[at + c], 0) << x << "," << y;
            }
            EXPECT_EQ(ui_frame.depth[y * SpriteTarget::kSide + x], 0.25F);
            EXPECT_EQ(world_frame.depth[y * SpriteTarget::kSide + x], 0.25F);
        }
    }
    EXPECT_EQ(inside, 32 * 32);

    batchUploadBufferDestroy(gpu.context, &batch);
    releaseDescriptorSet(gpu.device(), config->descriptorPool, &set);
    vkDestroySampler(gpu.device(), sampler, nullptr);
    destroyImageMemory(gpu.device(), texture);
    vkDestroyPipeline(gpu.device(), ui, nullptr);
    vkDestroyPipeline(gpu.device(), world, nullptr);
    destroyPipelineConfig(gpu.context, config);
    vkDestroyRenderPass(gpu.device(), sprite_pass, nullptr);
}

// ---- The batch buffer.

TEST(SpriteBatchBuffer, GrowsInPowersOfTwoAndBoundsWrites) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    BatchUploadCounters start{};
    batchUploadGetTelemetry(&start);
    SpriteBatchUploadBuffer buffer{};
    ASSERT_TRUE(batchUploadBufferEnsure(gpu.context, &buffer, 1));
    EXPECT_EQ(buffer.capacityBytes, 4096U);
    EXPECT_EQ(buffer.usedBytes, 1U);
    ASSERT_TRUE(batchUploadBufferEnsure(gpu.context, &buffer, 4097));
    EXPECT_EQ(buffer.capacityBytes, 8192U);
    BatchUploadCounters now{};
    batchUploadGetTelemetry(&now);
    EXPECT_EQ(now.batchUploadBufferAllocations, start.batchUploadBufferAllocations + 2);
    EXPECT_EQ(now.batchUploadBufferGrowths, start.batchUploadBufferGrowths + 1);
    EXPECT_EQ(now.batchUploadLiveCapacityBytes, start.batchUploadLiveCapacityBytes + 8192);
    MemoryLedgerEntry entry{};
    ASSERT_EQ(copyLiveVulkanMemoryAllocations(&entry, 1), 1U);
    EXPECT_STREQ(entry.owner, "sprite-batch-upload");
    EXPECT_EQ(entry.lifetime, kLifetimeApplication);

    // A smaller ensure keeps the buffer.
    const VkBuffer kept = buffer.allocation.buffer;
    ASSERT_TRUE(batchUploadBufferEnsure(gpu.context, &buffer, 100));
    EXPECT_EQ(buffer.allocation.buffer, kept);
    EXPECT_EQ(buffer.capacityBytes, 8192U);
    EXPECT_EQ(buffer.usedBytes, 100U);
    // Writes are bounded by the ensured size, not by the capacity.
    EXPECT_EQ(batchUploadBufferWriteTarget(&buffer, 64, 64), nullptr);
    auto* granted = static_cast<std::uint8_t*>(batchUploadBufferWriteTarget(&buffer, 36, 64));
    ASSERT_NE(granted, nullptr);
    EXPECT_EQ(granted, static_cast<std::uint8_t*>(buffer.mapped) + 36);
    granted[63] = 7;
    batchUploadGetTelemetry(&now);
    EXPECT_EQ(now.batchUploadPersistentWrites, start.batchUploadPersistentWrites + 1);
    EXPECT_EQ(now.batchUploadPersistentBytes, start.batchUploadPersistentBytes + 64);
    EXPECT_EQ(now.batchUploadCapacityFailures, start.batchUploadCapacityFailures + 1);

    // Ensuring 0 keeps the buffer and refuses every non-zero target.
    ASSERT_TRUE(batchUploadBufferEnsure(gpu.context, &buffer, 0));
    EXPECT_EQ(buffer.allocation.buffer, kept);
    EXPECT_EQ(batchUploadBufferWriteTarget(&buffer, 0, 1), nullptr);
    EXPECT_NE(batchUploadBufferWriteTarget(&buffer, 0, 0), nullptr);

    struct Row {
        std::uint64_t required;
        bool accepted;
        std::uint64_t capacity;
    };
    for (const Row& row :
         {Row{524288, true, 524288}, Row{4194304, true, 4194304}, Row{4194305, false, 4194304}}) {
        batchUploadGetTelemetry(&start);
        EXPECT_EQ(batchUploadBufferEnsure(gpu.context, &buffer, row.required), row.accepted);
        EXPECT_EQ(buffer.capacityBytes, row.capacity);
        batchUploadGetTelemetry(&now);
        EXPECT_EQ(now.batchUploadCapacityFailures,
                  start.batchUploadCapacityFailures + (row.accepted ? 0 : 1));
    }
    EXPECT_EQ(buffer.usedBytes, 4194304U) << "a refused ensure keeps the previous size";

    batchUploadGetTelemetry(&start);
    batchUploadBufferDestroy(gpu.context, &buffer);
    batchUploadGetTelemetry(&now);
    EXPECT_EQ(now.batchUploadLiveCapacityBytes, start.batchUploadLiveCapacityBytes - 4194304);
    EXPECT_EQ(now.batchUploadPeakCapacityBytes, start.batchUploadPeakCapacityBytes);
    EXPECT_EQ(now.batchUploadBufferAllocations, start.batchUploadBufferAllocations);
    EXPECT_EQ(now.batchUploadCapacityFailures, start.batchUploadCapacityFailures);
    EXPECT_EQ(buffer.allocation.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(buffer.capacityBytes, 0U);
    EXPECT_EQ(telemetry().liveAllocations, 0U);
    EXPECT_FALSE(batchUploadBufferEnsure(nullptr, &buffer, 1));
}

}  // namespace
