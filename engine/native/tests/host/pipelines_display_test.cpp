// The basic and sprite pipeline families on lavapipe: every variant builds, the refusals log
// their texts and leave nothing behind, and the sprite variants blend and depth-test as asked.

#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "gpu/swapchain.h"
#include "gpu/textures.h"
#include "offscreen_target.h"
#include "renderer/gpu_layouts.h"
#include "renderer/pipelines/basic/basic_pipeline.h"
#include "renderer/pipelines/graphics_pipeline_state.h"
#include "renderer/pipelines/sprite/sprite_pipeline.h"
#include "renderer_gpu_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace drav_gpu_test;
using drav_native_test::ScopedEnv;
using testing::HasSubstr;

// Ends in a slash, so a shader's file name is appended directly; the helpers add ".spv" to names
// passed without it.
const std::string kShaders = std::string(DRAV_PACKAGE_DIR) + "/assets/shaders/";

// The shadow pass's layout stands in for the one it will supply: one sampler, fragment stage.
VkDescriptorSetLayout shadow_layout(VkDevice device) {
    // The layout creator reads one type and one stage per binding, so with a count of 1 the
    // addresses of two locals serve as the arrays.
    const VkDescriptorType type = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    const VkShaderStageFlags stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    VkDescriptorSetLayout layout =
        create_single_descriptor_bindings_layout(device, &type, &stage, 1);
    // A failure is recorded but the null handle is still returned, because the assertion that
    // stops a test can't be used in a function returning a value. The caller owns the layout and
    // destroys it after the configs built with it.
    EXPECT_NE(layout, VK_NULL_HANDLE);
    return layout;
}

// Builds a config from shader names without folder or extension, so a test can name a file that
// doesn't exist and reach a failure path. The result may be null. Otherwise the caller releases it
// with destroyPipelineConfig, while the pass and the shadow layout remain the caller's own.
PipelineConfig* basic_config(VulkanDeviceContext* context, VkRenderPass pass, std::uint32_t hdr,
                             VkDescriptorSetLayout shadow, const std::string& vertex = "basic.vert",
                             const std::string& fragment = "basic.frag") {
    // Celestial quality 0: the lit quad's expected colour leaves out the sun's highlight, which
    // the scene lighting tests cover.
    return createBasicShaderPipelineConfig(context, {64, 64}, pass, hdr, 1, 2, 0, 1, 1, 1, shadow,
                                           (kShaders + vertex + ".spv").c_str(),
                                           (kShaders + fragment + ".spv").c_str());
}

// Walks the combinations of pass kind, colour range and view, building and destroying a complete
// config for each. The shadow layout is shared by the whole walk, a render pass by the views of
// one combination, and a config lasts for one view.
TEST(BasicPipeline, EveryVariantBuildsForBothPassesBothRangesAndEveryView) {
    // The wireframe view needs the non-solid fill feature, which only the harness enables.
    ScopedEnv candidate("TESSERAN_CANDIDATE", "1");
    // Both variables are set before Gpu is constructed, so they are in place while the device is
    // created. Locals are destroyed in reverse order, so the device also goes away before the
    // variables are restored.
    ScopedEnv diagnostic("DRAV_RENDER_MATERIAL_DIAGNOSTIC", "wireframe");
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    VkDescriptorSetLayout shadow = shadow_layout(gpu.device());
    for (const bool offscreen : {false, true}) {
        for (const std::uint32_t hdr : {0U, 1U}) {
            // The colour format has to agree with the hdr argument handed to the config below:
            // 16-bit float for 1, the surface's own format for 0. A pipeline can be used only with
            // a render pass compatible in its attachment formats, which is why the pass is rebuilt
            // for each range.
            const VkFormat color =
                hdr != 0 ? VK_FORMAT_R16G16B16A16_SFLOAT : gpu.context->surface_format.format;
            VkRenderPass pass = createBasicPipelineRenderPass(gpu.device(), color,
                                                              gpu.context->depth_format, offscreen);
            ASSERT_NE(pass, VK_NULL_HANDLE);
            for (std::uint32_t view = kViewLit; view <= kViewWireframe; ++view) {
                SCOPED_TRACE(testing::Message()
                             << "offscreen=" << offscreen << " hdr=" << hdr << " view=" << view);
                // basic_config has no parameter for the view, so it is chosen through the context
                // and must be set before the config is built.
                gpu.context->material.view = view;
                PipelineConfig* config = basic_config(gpu.context, pass, hdr, shadow);
                ASSERT_NE(config, nullptr);
                // The basic family fills every slot of this array, whereas the sprite
                // configuration leaves slots 1 to 7 null.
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
                // The sets are handed back while their pool still exists; destroying the config
                // below ends the pool's life.
                for (VkDescriptorSet& set : sets)
                    EXPECT_EQ(releaseDescriptorSet(gpu.device(), config->descriptorPool, &set),
                              VK_SUCCESS);
                destroyPipelineConfig(gpu.context, config);
            }
            // Destroyed after the last config made against it, and before the next colour range
            // makes its own.
            vkDestroyRenderPass(gpu.device(), pass, nullptr);
        }
    }
    // The same layout went into every config above and was still usable after each was destroyed,
    // so a config borrows it and the caller must release it once, here.
    vkDestroyDescriptorSetLayout(gpu.device(), shadow, nullptr);
}

// Covers three ways for the builder to refuse: device limits that are too low, a shader file that
// is missing, and a shadow layout that is null. In each case the result must be null and the log
// must name the reason.
TEST(BasicPipeline, ADeviceBelowTheLimitsGetsNone) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    VkDescriptorSetLayout shadow = shadow_layout(gpu.device());
    VkRenderPass pass = createBasicPipelineRenderPass(
        gpu.device(), gpu.context->surface_format.format, gpu.context->depth_format, true);
    // The three device limits that the rows override before asking for a config.
    struct Row {
        std::uint32_t attributes;
        std::uint32_t stride;
        std::uint32_t storage_buffers;
    };
    // Each row has one low value: 17 attributes, a stride of 207 bytes, or no storage buffers. The
    // other two fields keep the 32, 2048 and 8 used elsewhere in the table, so a check dropped
    // from the builder shows up as one failing row.
    for (const Row& row : {Row{17, 2048, 8}, Row{32, 207, 8}, Row{32, 2048, 0}}) {
        // The limits are lowered on a copy, so the harness's context still reports its real ones
        // for the missing-shader and null-layout cases after the loop.
        VulkanDeviceContext copy = *gpu.context;
        copy.manifest.properties.limits.maxVertexInputAttributes = row.attributes;
        copy.manifest.properties.limits.maxVertexInputBindingStride = row.stride;
        copy.manifest.properties.limits.maxPerStageDescriptorStorageBuffers = row.storage_buffers;
        // Capture restarts for each row. The regex below must match the captured text as a whole,
        // so a second line of output, or a message left from an earlier row, would fail the match.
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
    // Reading the capture also ends it, so the text is kept in a variable for the two checks: one
    // for the file that could not be opened, one for the step that gave up because of it.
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

// ---- A basic draw: every descriptor the shaders use, bound through the two update functions.

struct HostBuffer {
    // Creates a buffer the CPU can write and fills it at once. Host-coherent memory needs no
    // explicit flush after the write. A null `bytes` leaves the contents unwritten; otherwise it
    // must point to at least `size` bytes. Failures are recorded with EXPECT because ASSERT
    // returns from the function, which a constructor doesn't allow.
    HostBuffer(Gpu& gpu, VkDeviceSize size, VkBufferUsageFlags usage, const void* bytes)
        : gpu(gpu) {
        EXPECT_TRUE(tryCreateNamedBufferMemory(
            gpu.context, &allocation, size, usage,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
            "test-uniform", kLifetimeTransient));
        if (bytes != nullptr) {
            EXPECT_TRUE(tryUpdateBuffer(gpu.context, &allocation, bytes, 0, size));
        }
    }
    // Uses the referenced Gpu, so a HostBuffer has to be declared after it. It also has to outlive
    // the submitted work that reads it, which holds in the draw test because the buffers go at the
    // end of the scope.
    ~HostBuffer() { destroyBufferMemory(gpu.context, &allocation); }
    Gpu& gpu;
    BufferAllocation allocation{};
};

// Uploads a 1 x 1 image, which gives the same value at any texture coordinate, so shading doesn't
// depend on the quad's UVs. The returned struct is on the heap and the caller passes it to
// destroyImageMemory. A failed upload is recorded, but the pointer is returned all the same.
ImageAllocation* one_texel(Gpu& gpu, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                           std::uint8_t a) {
    // The pixel lives on the stack and ImageData just points at it, so it is valid for the upload
    // call and no longer.
    std::uint8_t bytes[4] = {r, g, b, a};
    ImageData texel{bytes, 4, 1, 1, {}};
    auto* image = new ImageAllocation{};
    EXPECT_TRUE(imageDataToNamedImageMemory(&gpu.app, &texel, image, "test-texel", kLifetimeScene));
    return image;
}

// Owns what a basic draw needs besides its buffers, material textures and descriptor sets: the
// pass, the config, a 64 x 64 colour and depth target, a 1 x 1 shadow map and two samplers. The
// constructor builds them in dependency order and records failures without stopping, so a test
// must check config and framebuffers before using them.
struct BasicScene {
    static constexpr std::uint32_t kSide = 64;

    explicit BasicScene(Gpu& gpu) : gpu(gpu) {
        VulkanDeviceContext* c = gpu.context;
        shadow = shadow_layout(c->device);
        // The target is plain UNORM, which stores the shader's output without an sRGB conversion.
        // The encoded value a test expects therefore has to come from the shader, and the bytes
        // read back are in RGBA order.
        pass = createBasicPipelineRenderPass(c->device, VK_FORMAT_R8G8B8A8_UNORM, c->depth_format,
                                             true);
        // Needs the pass and the shadow layout, so both are made first. The range argument is 0 to
        // go with the 8-bit target.
        config = basic_config(c, pass, 0, shadow);
        // TRANSFER_SRC is what lets the test copy the finished image back to the CPU;
        // COLOR_ATTACHMENT lets the pass draw into it.
        EXPECT_TRUE(createNamedImage(c->device, c->physical_device, kSide, kSide,
                                     VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TILING_OPTIMAL,
                                     VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                         VK_IMAGE_USAGE_SAMPLED_BIT |
                                         VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                     VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &color.image,
                                     &color.memory, "test-color", kLifetimeTransient));
        color.view =
            createImageView(c->device, &color, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT);
        // Made by the helper in the context's depth format, the one the pass was created with, and
        // in the same size as the colour image.
        depth = createDepthStencil(c, gpu.pool, kSide, kSide);
        // A framebuffer list of length 1, so the address of the single colour view serves as the
        // array of views. The destructor must pass the same count.
        framebuffers = createColorDepthImageViewFramebuffers(c->device, &color.view, depth->view, 1,
                                                             {kSide, kSide}, pass);

        // The shadow map: a cleared depth texel read through a comparison sampler.
        shadow_map = new ImageAllocation{};
        // One texel is enough because the shadow sampler clamps to the edge, so any coordinate
        // lands on it.
        EXPECT_TRUE(createNamedImage(
            c->device, c->physical_device, 1, 1, c->depth_format, VK_IMAGE_TILING_OPTIMAL,
            VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
            VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &shadow_map->image, &shadow_map->memory,
            "test-shadow", kLifetimeTransient));
        // The view selects the depth aspect alone; a depth-stencil image read through a descriptor
        // must expose one aspect, not both.
        shadow_map->view =
            createImageView(c->device, shadow_map, c->depth_format, VK_IMAGE_ASPECT_DEPTH_BIT);
        // A sampled image must be in the layout its descriptor names when the draw runs. Nothing
        // later in the test moves the shadow map, so it is brought into its sampled layout once,
        // here.
        VkCommandBuffer cb = begin_single_time_commands(c->device, gpu.pool);
        ResourceTransitionBatch batch = 0;
        VkImageMemoryBarrier barrier{};
        // Planning fills in the barrier and recording puts it on the command buffer, so the order
        // matters. Both calls share the batch value, which starts at 0.
        EXPECT_TRUE(rendererPlanImageTransition(&batch, shadow_map->image,
                                                VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, kImageUndefined,
                                                kImageDepthSampled, &barrier));
        EXPECT_TRUE(rendererRecordResourceTransitions(cb, &batch, nullptr, 0, &barrier, 1));
        EXPECT_TRUE(endSingleTimeCommands(c->device, gpu.pool, cb, gpu.queue()));
        // A depth comparison in the shader needs a sampler with compareEnable set. With
        // LESS_OR_EQUAL the lookup compares the shader's reference against the stored depth: a
        // reference of 0.4 against a stored 0.6 passes and gives 1, while 0.8 gives 0.
        VkSamplerCreateInfo compare{};
        compare.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
        compare.magFilter = VK_FILTER_NEAREST;  // lavapipe cannot filter D32 linearly
        compare.minFilter = VK_FILTER_NEAREST;
        compare.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        compare.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        compare.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        compare.compareEnable = VK_TRUE;
        compare.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
        compare.maxLod = 1.0F;
        EXPECT_EQ(vkCreateSampler(c->device, &compare, nullptr, &shadow_sampler), VK_SUCCESS);
        EXPECT_EQ(createTextureSampler(c, &sampler), 1);
    }
    // Users go before what they use: the framebuffers before the views they refer to, and the
    // config before the pass and the shadow layout it was built from. The scene must be declared
    // after its Gpu, whose device is still needed here.
    ~BasicScene() {
        VkDevice d = gpu.device();
        vkDestroySampler(d, sampler, nullptr);
        vkDestroySampler(d, shadow_sampler, nullptr);
        destroyImageMemory(d, shadow_map);
        destroySwapChainFramebuffers(d, framebuffers, 1);
        destroyImageMemory(d, depth);
        // The other images passed to destroyImageMemory are heap structs, while `color` is a
        // member. A heap copy holding the same handles is passed in its place, so the member's own
        // storage isn't handed over.
        destroyImageMemory(d, new ImageAllocation(color));
        destroyPipelineConfig(gpu.context, config);
        vkDestroyRenderPass(d, pass, nullptr);
        vkDestroyDescriptorSetLayout(d, shadow, nullptr);
    }

    Gpu& gpu;
    VkDescriptorSetLayout shadow = VK_NULL_HANDLE;
    VkRenderPass pass = VK_NULL_HANDLE;
    PipelineConfig* config = nullptr;
    // Held by value, unlike the depth image and shadow map, which are pointers; the destructor
    // treats it differently for that reason.
    ImageAllocation color{};
    ImageAllocation* depth = nullptr;
    VkFramebuffer* framebuffers = nullptr;
    ImageAllocation* shadow_map = nullptr;
    VkSampler shadow_sampler = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
};

// A quad over the middle half facing the camera, red, lit by the ambient floor, an ambient light
// of 0.2 and a head-on directional light of 0.5: 0.71 linear, 219 once encoded.
TEST(BasicPipeline, AQuadIsLitByTheGlobalLightsAndTheDiscardPlaneCutsIt) {
    // Control runs from the scene, through two extra framebuffer builders, to the uniforms,
    // textures and descriptor sets, then the geometry. The same quad is then drawn twice, once per
    // pipeline variant, and checked after each draw.
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    BasicScene scene(gpu);
    ASSERT_NE(scene.config, nullptr);
    ASSERT_NE(scene.framebuffers, nullptr);
    VkDevice device = gpu.device();

    // The other colour-and-depth builders over the same pass.
    const VkExtent2D extent{BasicScene::kSide, BasicScene::kSide};
    // Asks for two framebuffers over one colour view and one depth view. They must still be two
    // separate objects, because the list is destroyed entry by entry with its count.
    VkFramebuffer* shared = createSharedColorDepthFramebuffers(
        device, scene.color.view, scene.depth->view, 2, extent, scene.pass);
    ASSERT_NE(shared, nullptr);
    EXPECT_NE(shared[0], shared[1]);
    destroySwapChainFramebuffers(device, shared, 2);
    // A hand-filled swapchain is enough, since nothing is presented or drawn here. Its three
    // images all point to the scene's colour view, and the builder must return one framebuffer for
    // each.
    VkImageView swapchain_views[3] = {scene.color.view, scene.color.view, scene.color.view};
    SwapchainContext swapchain{};
    swapchain.extent = extent;
    swapchain.image_views = swapchain_views;
    swapchain.image_count = 3;
    swapchain.depth = scene.depth;
    VkFramebuffer* per_image =
        createColorDepthFramebuffers(device, &swapchain, scene.color.view, scene.pass);
    ASSERT_NE(per_image, nullptr);
    // Releases just the framebuffers; the views they used still belong to the scene and are drawn
    // to below.
    destroySwapChainFramebuffers(device, per_image, 3);

    FrameUniform frame{};
    for (int i = 0; i < 4; ++i) {
        // Stepping by 5 lands on 0, 5, 10 and 15, the diagonal of a 4 x 4 matrix. View and
        // projection are thus identities, and the quad's corners are already clip-space positions.
        frame.view[i * 5] = 1.0F;
        frame.projection[i * 5] = 1.0F;
    }
    LightingUniform lighting{};
    // The floor of 0.01 is the first part of the expected brightness: 0.01 + 0.2 + 0.5 = 0.71 in
    // the red channel.
    const float ambient[4] = {0.01F, 0.01F, 0.01F, 1.0F};
    std::memcpy(lighting.ambient, ambient, sizeof ambient);
    // Must match the number of records filled in below.
    lighting.lightCount = 2;
    lighting.sceneOpacity = 1.0F;
    // The ambient record adds its colour times 1.0, which is 0.2, whatever the surface's
    // direction.
    lighting.lights[0] =
        HostLightRecord{{0, 0, 0}, 0, {0.2F, 0.2F, 0.2F}, 1, {0, 0, 0}, 0, 3, 1.0F, 0, 0};
    // Its direction (0, 0, 1) is opposite to the quad's normal (0, 0, -1), so the cosine is 1 and
    // the full 0.5 arrives. Tilting either vector would lower the expected 219.
    lighting.lights[1] = HostLightRecord{{0, 0, 0}, 0, {1, 1, 1}, 1, {0, 0, 1}, 0, 2, 0.5F, 0, 0};
    // A zeroed block of the size the shader declares. The descriptor still has to be bound, but
    // the expected colour has no share from local lights.
    std::vector<std::uint8_t> local(kLocalLightingUniformBytes, 0);
    HostBuffer frame_buffer(gpu, sizeof frame, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, &frame);
    HostBuffer lighting_buffer(gpu, sizeof lighting, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, &lighting);
    HostBuffer local_buffer(gpu, local.size(), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, local.data());
    const float motion_values[4] = {};
    HostBuffer motion(gpu, sizeof motion_values, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, motion_values);

    ImageAllocation* base = one_texel(gpu, 255, 0, 0, 255);
    // A normal map stores -1 to 1 as 0 to 255, so 128, 128, 255 decodes to nearly (0, 0, 1) and
    // leaves the surface normal as it is.
    ImageAllocation* normal = one_texel(gpu, 128, 128, 255, 255);
    ImageAllocation* metallic = one_texel(gpu, 255, 255, 255, 255);
    // Black here and in the environment texel adds no light, so the result depends on the lighting
    // block and the red base colour.
    ImageAllocation* emissive = one_texel(gpu, 0, 0, 0, 255);
    ImageAllocation* environment = one_texel(gpu, 0, 0, 0, 255);

    // The index is the set number used when binding: 0 and 1 for the per-renderer sets, 2 for the
    // material. The shadow set, number 3, is allocated apart from these.
    VkDescriptorSet sets[3]{};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(allocateDescriptorSet(device, scene.config->descriptorPool,
                                        scene.config->setLayouts[i], &sets[i]),
                  VK_SUCCESS);
    // The one black environment texel fills all three environment image slots. Descriptors are
    // written before the command buffers that use them are recorded.
    updateBasicPipelineDescriptorSets(device, sets[0], sets[1], frame_buffer.allocation.buffer,
                                      lighting_buffer.allocation.buffer,
                                      local_buffer.allocation.buffer, environment->view,
                                      environment->view, environment->view, scene.sampler);
    // The order is part of the call: base, normal, metallic, emissive. The four views have the
    // same type, so a swap would compile and just give the wrong colour.
    const VkImageView material_views[4] = {base->view, normal->view, metallic->view,
                                           emissive->view};
    updateBasicPipelineSamplerDescriptorSets(device, sets[2], material_views, scene.sampler,
                                             motion.allocation.buffer, sizeof motion_values);
    // The shadow set gets a small pool of its own, with room for exactly one set holding one
    // combined image sampler, the same shape as shadow_layout.
    const VkDescriptorPoolSize shadow_size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1};
    VkDescriptorPoolCreateInfo shadow_pool_info{};
    shadow_pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    shadow_pool_info.maxSets = 1;
    shadow_pool_info.poolSizeCount = 1;
    shadow_pool_info.pPoolSizes = &shadow_size;
    VkDescriptorPool shadow_pool = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateDescriptorPool(device, &shadow_pool_info, nullptr, &shadow_pool), VK_SUCCESS);
    VkDescriptorSetAllocateInfo shadow_allocate{};
    shadow_allocate.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    shadow_allocate.descriptorPool = shadow_pool;
    shadow_allocate.descriptorSetCount = 1;
    shadow_allocate.pSetLayouts = &scene.shadow;
    VkDescriptorSet shadow_set = VK_NULL_HANDLE;
    ASSERT_EQ(vkAllocateDescriptorSets(device, &shadow_allocate, &shadow_set), VK_SUCCESS);
    // The layout given here has to be the one the shadow map is in when sampled, so it must agree
    // with the transition recorded in BasicScene's constructor.
    const VkDescriptorImageInfo shadow_image{scene.shadow_sampler, scene.shadow_map->view,
                                             VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL};
    // The binding and array element stay 0 from the zero initialisation, which addresses the first
    // binding of the set.
    VkWriteDescriptorSet shadow_write{};
    shadow_write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    shadow_write.dstSet = shadow_set;
    shadow_write.descriptorCount = 1;
    shadow_write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    shadow_write.pImageInfo = &shadow_image;
    vkUpdateDescriptorSets(device, 1, &shadow_write, 0, nullptr);

    // Counter-clockwise on screen (y points down in Vulkan's framebuffer).
    const float corners[6][2] = {{-0.5F, -0.5F}, {0.5F, 0.5F},  {0.5F, -0.5F},
                                 {-0.5F, -0.5F}, {-0.5F, 0.5F}, {0.5F, 0.5F}};
    // Normal, texture coordinate and the remaining attributes are the same at all six corners, so
    // the lit colour is uniform and one expected value serves the whole quad.
    ModelVertex vertices[6]{};
    for (int i = 0; i < 6; ++i)
        vertices[i] = ModelVertex{{corners[i][0], corners[i][1], 0.0F},
                                  {0.0F, 0.0F, -1.0F},
                                  {0.5F, 0.5F},
                                  {1.0F, 0.0F, 0.0F, 1.0F},
                                  {0.0F, 0.0F, 0.0F, 0.0F}};
    BufferAllocation vertex_buffer{};
    // Goes through a staging copy into device-local memory, which is why it needs the command pool
    // that the HostBuffer creations do without.
    ASSERT_TRUE(tryCreateNamedStagedBufferMemory(
        gpu.context, gpu.pool, &vertex_buffer, sizeof vertices, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, vertices, "test-quad", kLifetimeScene));
    // The second instance carries the discard plane x > 0 for the discard variant.
    BasicInstanceRecord instances[2]{};
    // Identity transforms keep both instances in the same place, so the two draws differ in the
    // discard plane and the pipeline and not in position.
    for (auto& instance : instances) {
        for (int i = 0; i < 4; ++i)
            instance.transform[i * 5] = 1.0F;
        instance.alpha = 1.0F;
        instance.winding = 1.0F;
    }
    // With the other coefficients 0, the plane reduces to x > 0 in a space where x runs from -1 to
    // 1 across the target. The centre of pixel 31 is at 31.5 / 32 - 1 = -0.016 and stays; pixel 32
    // is at +0.016 and is cut.
    instances[1].auxiliary[0] = 1.0F;
    instances[1].auxiliaryMarker = 2.0F;
    HostBuffer instance_buffer(gpu, sizeof instances, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, instances);

    const ModelMaterial material{{1, 1, 1, 1}, 1, 1, 1, 0, {0, 0, 0}, 1};
    // The first entry has to equal 0, because the code below tells the two variants apart by
    // comparing the slot with 0. The other slot is the same winding in the discard group.
    for (const std::uint32_t slot : {std::uint32_t{kBasicCounterClockwise},
                                     std::uint32_t{kBasicDiscardOffset + kBasicCounterClockwise}}) {
        SCOPED_TRACE(slot);
        VkCommandBuffer cb = begin_single_time_commands(device, gpu.pool);
        // Indexed by attachment, colour first and depth second. Each pass through the loop clears
        // both, so the second draw can't show pixels left by the first.
        VkClearValue clears[2]{};
        clears[0].color = {{0.0F, 0.0F, 0.0F, 1.0F}};
        clears[1].depthStencil = {1.0F, 0};
        VkRenderPassBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        begin.renderPass = scene.pass;
        begin.framebuffer = scene.framebuffers[0];
        begin.renderArea = {{0, 0}, {BasicScene::kSide, BasicScene::kSide}};
        begin.clearValueCount = 2;
        begin.pClearValues = clears;
        vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, scene.config->pipelines[slot]);
        // Viewport and scissor are recorded on the command buffer and cover the whole target, so
        // -1 to 1 in clip space maps to 0 to 64 pixels.
        const VkViewport viewport{0, 0, float(BasicScene::kSide), float(BasicScene::kSide), 0, 1};
        const VkRect2D scissor{{0, 0}, {BasicScene::kSide, BasicScene::kSide}};
        vkCmdSetViewport(cb, 0, 1, &viewport);
        vkCmdSetScissor(cb, 0, 1, &scissor);
        // The position in this array is the set number in the shaders, counted from first set 0,
        // so the shadow set must come last.
        const VkDescriptorSet bound[4] = {sets[0], sets[1], sets[2], shadow_set};
        vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, scene.config->pipelineLayout,
                                0, 4, bound, 0, nullptr);
        vkCmdPushConstants(cb, scene.config->pipelineLayout, VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof material, &material);
        const VkBuffer streams[2] = {vertex_buffer.buffer, instance_buffer.allocation.buffer};
        // Shifting the second stream by one record makes instance 0 of the draw read instances[1],
        // the one with the discard plane. The lit draw starts at offset 0 and reads the plain
        // instance.
        const VkDeviceSize offsets[2] = {0, slot == 0 ? 0 : sizeof(BasicInstanceRecord)};
        vkCmdBindVertexBuffers(cb, 0, 2, streams, offsets);
        vkCmdDraw(cb, 6, 1, 0, 0);
        vkCmdEndRenderPass(cb);
        ASSERT_TRUE(endSingleTimeCommands(device, gpu.pool, cb, gpu.queue()));
        // Reads one mip level at 4 bytes per pixel, after the submission above has succeeded.
        const auto pixels =
            gpu.read_levels(scene.color.image, BasicScene::kSide, BasicScene::kSide, 1, 4);
        save_rgba(pixels, BasicScene::kSide, BasicScene::kSide,
                  slot == 0 ? "basic-lit" : "basic-discard");
        // Checks every third pixel in both directions, 22 x 22 samples. The steps land on 15 and
        // 18, 45 and 48, and 30 and 33, close to both sides of the quad's edges and of the cut.
        for (std::uint32_t y = 0; y < BasicScene::kSide; y += 3) {
            for (std::uint32_t x = 0; x < BasicScene::kSide; x += 3) {
                const std::size_t at = (y * BasicScene::kSide + x) * 4;
                // An edge at -0.5 falls on pixel (-0.5 + 1) / 2 * 64 = 16 and one at 0.5 falls on
                // 48, so the quad covers pixels 16 to 47.
                bool drawn = x >= 16 && x < 48 && y >= 16 && y < 48;
                if (slot != 0) drawn = drawn && x < 32;
                // Red may be off by one level from rounding. Green and blue must be exactly 0,
                // because the base colour has none of either.
                EXPECT_NEAR(pixels[at], drawn ? 219 : 0, 1) << x << "," << y;
                EXPECT_EQ(pixels[at + 1], 0) << x << "," << y;
                EXPECT_EQ(pixels[at + 2], 0) << x << "," << y;
            }
        }
    }

    destroyBufferMemory(gpu.context, &vertex_buffer);
    // Destroying the pool frees the shadow set with it, so that set isn't released separately.
    vkDestroyDescriptorPool(device, shadow_pool, nullptr);
    for (VkDescriptorSet& set : sets)
        releaseDescriptorSet(device, scene.config->descriptorPool, &set);
    // The environment image is listed once although it filled three slots. The scene and the host
    // buffers are released by their destructors when the test returns.
    for (ImageAllocation* image : {base, normal, metallic, emissive, environment})
        destroyImageMemory(device, image);
}

// ---- Sprites.

PipelineConfig* sprite_config(VulkanDeviceContext* context, VkRenderPass pass,
                              const std::string& vertex = "sprite.vert") {
    // The vertex shader's name can be changed, so a test can force a load failure; the fragment
    // shader is fixed. A non-null result belongs to the caller.
    return createSpriteShaderPipelineConfig(context, {64, 64}, pass,
                                            (kShaders + vertex + ".spv").c_str(),
                                            (kShaders + "sprite.frag.spv").c_str());
}

// Loads the sprite shaders for the variant builders, which take modules where sprite_config takes
// file paths. One instance can serve several pipelines, and since a module is needed only while a
// pipeline is being created, the order in which the two are destroyed doesn't matter.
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

// Checks what the configuration holds, builds the variants by hand from its pipeline layout, fills
// its descriptor pool, and then provokes two refusals.
TEST(SpritePipeline, TheConfigurationAndAllThreeVariantsBuild) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    VkRenderPass sprite_pass = createSpriteRenderPass(gpu.context);
    ASSERT_NE(sprite_pass, VK_NULL_HANDLE);
    PipelineConfig* config = sprite_config(gpu.context, sprite_pass);
    ASSERT_NE(config, nullptr);
    // Only slot 0 is built by the configuration, and its one set layout sits in slot 1 of the
    // array with slot 0 null. Code that allocates sprite sets must therefore use setLayouts[1].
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
    // Four pipelines for three variants, since the world variant is built with its last argument
    // as 1 and as 0. It uses the primary pass, while the UI and plain variants use the sprite
    // pass; a pipeline has to be made for a pass compatible with the one it will draw in.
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
    // Released before the config is destroyed, because the pool they came from goes with it.
    for (VkDescriptorSet& set : sets)
        releaseDescriptorSet(gpu.device(), config->descriptorPool, &set);
    // The sprite pass is kept past this point, as the missing-shader case below still needs a
    // valid one.
    destroyPipelineConfig(gpu.context, config);
    vkDestroyRenderPass(gpu.device(), primary, nullptr);

    testing::internal::CaptureStderr();
    EXPECT_EQ(sprite_config(gpu.context, sprite_pass, "missing.vert"), nullptr);
    // The two lines must be the entire output. The folder is matched with a pattern instead of
    // kShaders, because a path can hold characters with a special meaning in a regex.
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::MatchesRegex(
                    "Failed to open file: [^\n]*missing.vert.spv\n"
                    "Error \\[engine/native/src/pipelines/sprite/sprite_pipeline_config:[0-9]+\\]: "
                    "Failed to create vertex shader module for SPRITE shader pipeline\n"));
    // With both shader files present, the null render pass is what makes the build fail. Its
    // message isn't captured, so it appears in the test's own output.
    EXPECT_EQ(sprite_config(gpu.context, VK_NULL_HANDLE), nullptr);
    vkDestroyRenderPass(gpu.device(), sprite_pass, nullptr);
}

// The sprite tests' 64 x 64 offscreen target.
struct SpriteTarget : OffscreenTarget {
    static constexpr std::uint32_t kSide = 64;
    explicit SpriteTarget(Gpu& gpu) : OffscreenTarget(gpu, kSide, kSide) {}
};

// A CPU copy of both attachments after one draw, row by row without padding. Pixel (x, y) has its
// depth at y * 64 + x and its first colour byte at four times that.
struct SpriteFrame {
    std::vector<std::uint8_t> color;  // BGRA
    std::vector<float> depth;
};

// Draws six vertices from the batch buffer with `pipeline`, moved by `z` in clip space, and reads
// both attachments back.
SpriteFrame draw(Gpu& gpu, SpriteTarget& target, VkPipeline pipeline, VkPipelineLayout layout,
                 VkDescriptorSet set, const SpriteBatchUploadBuffer& batch, float z = 0.0F) {
    const std::uint32_t side = SpriteTarget::kSide;
    // Colour takes 64 * 64 * 4 = 16384 bytes. Depth is one 32-bit float per pixel, the same size,
    // so one readback buffer of twice this length holds colour first and depth after it.
    const VkDeviceSize color_bytes = side * side * 4;
    BufferAllocation readback{};
    EXPECT_TRUE(tryCreateNamedBufferMemory(
        gpu.context, &readback, color_bytes * 2, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, "test-readback",
        kLifetimeTransient));
    VkCommandBuffer cb = begin_single_time_commands(gpu.device(), gpu.pool);
    VkClearValue clears[2]{};
    clears[0].color = {{0.0F, 0.0F, 0.0F, 1.0F}};
    // The depth clears to 0.25 so that a sprite can be placed on either side of it: the default z
    // ends up behind, at 0.5, and -0.8 ends up in front, at 0.1.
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
    // The set is bound as number 0, although its layout is kept in slot 1 of the config's array.
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0, nullptr);
    SpritePushConstants push{};
    for (int i = 0; i < 4; ++i) {
        // Both matrices start as identities, with ones at 0, 5, 10 and 15, so the batch's corners
        // are used as clip-space positions.
        push.model[i * 5] = 1.0F;
        push.viewProjection[i * 5] = 1.0F;
    }
    // Element 14 is the z translation of a column-major matrix. As w stays 1, it moves the quad in
    // depth without changing its place or size on screen.
    push.model[14] = z;
    vkCmdPushConstants(cb, layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof push, &push);
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(cb, 0, 1, &batch.allocation.buffer, &offset);
    vkCmdDraw(cb, 6, 1, 0, 0);
    vkCmdEndRenderPass(cb);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {side, side, 1};
    // No barrier is recorded between the pass and this copy, so target.pass has to leave both
    // attachments in the transfer-source layout and make their writes visible to the copy.
    vkCmdCopyImageToBuffer(cb, target.color.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           readback.buffer, 1, &region);
    // The same region is reused for depth: it starts where the colour bytes end, and the aspect
    // changes to match the image.
    region.bufferOffset = color_bytes;
    region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    vkCmdCopyImageToBuffer(cb, target.depth.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           readback.buffer, 1, &region);
    ResourceTransitionBatch transitions = 0;
    VkBufferMemoryBarrier host{};
    // Makes the copied bytes visible to CPU reads. Host-coherent memory removes the need to
    // invalidate the mapping, but not the need for this dependency.
    EXPECT_TRUE(rendererPlanBufferTransition(&transitions, readback.buffer, 0, color_bytes * 2,
                                             kBufferTransferDestination, kBufferHostRead, &host));
    EXPECT_TRUE(rendererRecordResourceTransitions(cb, &transitions, &host, 1, nullptr, 0));
    EXPECT_TRUE(endSingleTimeCommands(gpu.device(), gpu.pool, cb, gpu.queue()));
    // The bytes are a copy, not a view of the mapping, so the buffer can be destroyed before they
    // are split into colour and depth.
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
    std::vector<std::uint8_t> rgba(frame.color.size());
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        // The target stores BGRA and the image writer takes RGBA, so red and blue change places: a
        // pixel stored as 10, 20, 30 is written as 30, 20, 10.
        rgba[i] = frame.color[i + 2];
        rgba[i + 1] = frame.color[i + 1];
        rgba[i + 2] = frame.color[i];
        // Alpha is forced to opaque, so the blended alpha in the target doesn't make the saved
        // picture see-through.
        rgba[i + 3] = 255;
    }
    save_rgba(rgba, SpriteTarget::kSide, SpriteTarget::kSide, name);
}

TEST(SpritePipeline, TheUiVariantBlendsOverDepthAndTheWorldVariantHidesBehindIt) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    SpriteTarget target(gpu);
    ASSERT_NE(target.framebuffers, nullptr);
    VkRenderPass sprite_pass = createSpriteRenderPass(gpu.context);
    // The config supplies the pipeline layout, set layout and descriptor pool. Its own pipeline
    // isn't used: the two under test are built against the offscreen target's pass, which has the
    // depth attachment.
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
    // Ensure has to come before asking for a write target, because targets are bounded by the size
    // ensured. Here that is exactly six vertices.
    ASSERT_TRUE(batchUploadBufferEnsure(gpu.context, &batch, 6 * sizeof(SpriteVertex)));
    auto* vertices = static_cast<SpriteVertex*>(
        batchUploadBufferWriteTarget(&batch, 0, 6 * sizeof(SpriteVertex)));
    ASSERT_NE(vertices, nullptr);
    const float corners[6][2] = {{-0.5F, -0.5F}, {0.5F, -0.5F}, {0.5F, 0.5F},
                                 {-0.5F, -0.5F}, {0.5F, 0.5F},  {-0.5F, 0.5F}};
    // White at alpha 0.5 over the black clear gives 0.5 * 1 + 0.5 * 0 = 0.5, or about 128 of 255,
    // in each colour channel.
    for (int i = 0; i < 6; ++i)
        vertices[i] = SpriteVertex{{corners[i][0], corners[i][1], 0.0F},
                                   {0.5F, 0.5F},
                                   {0.0F, 0.0F, 0.0F},
                                   {1.0F, 1.0F, 1.0F, 0.5F}};

    // Same geometry for both, at depth 0.5 behind the cleared 0.25. The UI pipeline has to draw
    // regardless, and the world pipeline has to reject every pixel. Each call clears the target
    // first, so the order of the two doesn't matter.
    const SpriteFrame ui_frame = draw(gpu, target, ui, config->pipelineLayout, set, batch);
    const SpriteFrame world_frame = draw(gpu, target, world, config->pipelineLayout, set, batch);
    save_png(ui_frame, "sprite-ui");
    save_png(world_frame, "sprite-world");
    // Counts the pixels taken as inside, so the loop can't pass merely because the quad test below
    // matched none.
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
            // Neither variant may write depth. Exact comparison works because 0.25 has an exact
            // binary representation.
            EXPECT_EQ(ui_frame.depth[y * SpriteTarget::kSide + x], 0.25F);
            EXPECT_EQ(world_frame.depth[y * SpriteTarget::kSide + x], 0.25F);
        }
    }
    EXPECT_EQ(inside, 32 * 32);

    // In front of the cleared depth (0.1 after the remap), an opaque mid-grey: the world variant
    // writes it as it is, or decoded from sRGB to linear for a 16-bit float scene.
    VkPipeline world_linear =
        createWorldUiSpritePipeline(gpu.device(), config->pipelineLayout, target.pass, viewport,
                                    modules.vertex, modules.fragment, 1);
    ASSERT_NE(world_linear, VK_NULL_HANDLE);
    // Writes straight into the mapped batch memory through the pointer obtained earlier. This is
    // possible because draw has submitted its work and read the results back before returning, so
    // the GPU isn't still using the vertices.
    for (int i = 0; i < 6; ++i) {
        const float grey[4] = {0.5F, 0.5F, 0.5F, 1.0F};
        std::memcpy(vertices[i].color, grey, sizeof grey);
    }
    // A z of -0.8 becomes (-0.8 + 1) / 2 = 0.1, nearer than 0.25, so the world variant passes the
    // depth test this time.
    const SpriteFrame near_frame =
        draw(gpu, target, world, config->pipelineLayout, set, batch, -0.8F);
    const SpriteFrame linear_frame =
        draw(gpu, target, world_linear, config->pipelineLayout, set, batch, -0.8F);
    save_png(linear_frame, "sprite-world-linear");
    for (std::uint32_t y = 16; y < 48; y += 5) {
        for (std::uint32_t x = 16; x < 48; x += 5) {
            const std::size_t at = (y * SpriteTarget::kSide + x) * 4;
            EXPECT_NEAR(near_frame.color[at], 128, 1) << x << "," << y;
            // Decoding sRGB 0.5 gives ((0.5 + 0.055) / 1.055) ^ 2.4 = 0.214, which is about 55 of
            // 255. Without the decode it would be 128, as in the other frame. One channel is
            // enough because the colour is grey.
            EXPECT_NEAR(linear_frame.color[at], 55, 1) << x << "," << y;
            // The sprite passed the depth test at 0.1, yet the stored depth is still 0.25, so the
            // world variant tests depth without writing it.
            EXPECT_EQ(linear_frame.depth[y * SpriteTarget::kSide + x], 0.25F);
        }
    }
    vkDestroyPipeline(gpu.device(), world_linear, nullptr);

    batchUploadBufferDestroy(gpu.context, &batch);
    // The set goes back before its pool is destroyed with the config, and before the sampler and
    // image view it refers to.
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
    // Follows one buffer through its life: first allocation, growth, reuse at a smaller size,
    // bounded writes, the capacity limit and destruction. The steps build on one another, since
    // each starts from the capacity and size left by the one before.
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    // Counters are compared with a snapshot and not with fixed numbers, so activity counted before
    // this test doesn't affect it.
    BatchUploadCounters start{};
    batchUploadGetTelemetry(&start);
    SpriteBatchUploadBuffer buffer{};
    ASSERT_TRUE(batchUploadBufferEnsure(gpu.context, &buffer, 1));
    // One byte gets the smallest capacity, 4096, while usedBytes keeps the exact size asked for.
    // The two are separate: capacity decides when to reallocate, usedBytes limits writes.
    EXPECT_EQ(buffer.capacityBytes, 4096U);
    EXPECT_EQ(buffer.usedBytes, 1U);
    ASSERT_TRUE(batchUploadBufferEnsure(gpu.context, &buffer, 4097));
    // 4097 is one byte more than fits, so the capacity moves to the next power of two.
    EXPECT_EQ(buffer.capacityBytes, 8192U);
    BatchUploadCounters now{};
    batchUploadGetTelemetry(&now);
    // Two allocations but one growth, because the first allocation replaced nothing. Live capacity
    // rises by 8192 and not by 4096 + 8192, so the old buffer is taken off the count when it is
    // replaced.
    EXPECT_EQ(now.batchUploadBufferAllocations, start.batchUploadBufferAllocations + 2);
    EXPECT_EQ(now.batchUploadBufferGrowths, start.batchUploadBufferGrowths + 1);
    EXPECT_EQ(now.batchUploadLiveCapacityBytes, start.batchUploadLiveCapacityBytes + 8192);
    MemoryLedgerEntry entry{};
    // Room for one entry is enough, as the growth left a single buffer alive. The ledger shows the
    // owner name and lifetime the batch buffer was registered with.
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
    // 36 + 64 = 100 just fits the ensured size, whereas the refused request needed 64 + 64 = 128.
    // Both are far below the capacity of 8192.
    auto* granted = static_cast<std::uint8_t*>(batchUploadBufferWriteTarget(&buffer, 36, 64));
    ASSERT_NE(granted, nullptr);
    EXPECT_EQ(granted, static_cast<std::uint8_t*>(buffer.mapped) + 36);
    // Offset 36 + 63 = 99 is the last byte ensured, so this writes at the very end of the granted
    // range.
    granted[63] = 7;
    batchUploadGetTelemetry(&now);
    // The counters go up by the size granted, 64 bytes, although the test wrote a single byte, so
    // they are updated when the pointer is handed out. The refused request counts as one capacity
    // failure.
    EXPECT_EQ(now.batchUploadPersistentWrites, start.batchUploadPersistentWrites + 1);
    EXPECT_EQ(now.batchUploadPersistentBytes, start.batchUploadPersistentBytes + 64);
    EXPECT_EQ(now.batchUploadCapacityFailures, start.batchUploadCapacityFailures + 1);

    // Ensuring 0 keeps the buffer and refuses every non-zero target.
    ASSERT_TRUE(batchUploadBufferEnsure(gpu.context, &buffer, 0));
    EXPECT_EQ(buffer.allocation.buffer, kept);
    EXPECT_EQ(batchUploadBufferWriteTarget(&buffer, 0, 1), nullptr);
    // An empty request at offset 0 still gets a pointer, so null means refusal and not "nothing to
    // write".
    EXPECT_NE(batchUploadBufferWriteTarget(&buffer, 0, 0), nullptr);

    // The size asked for, whether it is granted, and the capacity expected afterwards.
    struct Row {
        std::uint64_t required;
        bool accepted;
        std::uint64_t capacity;
    };
    // 524288 and 4194304 are powers of two and become the capacity unchanged. 4194304 is the
    // largest size accepted: one byte more is refused, and the buffer from the row before stays in
    // place.
    for (const Row& row :
         {Row{524288, true, 524288}, Row{4194304, true, 4194304}, Row{4194305, false, 4194304}}) {
        // A fresh snapshot for each row, so the failure count checked below is 0 or 1 for that row
        // alone.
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
    // Live capacity drops by what this buffer held, while the peak and the running totals for
    // allocations and failures stay as they were.
    EXPECT_EQ(now.batchUploadLiveCapacityBytes, start.batchUploadLiveCapacityBytes - 4194304);
    EXPECT_EQ(now.batchUploadPeakCapacityBytes, start.batchUploadPeakCapacityBytes);
    EXPECT_EQ(now.batchUploadBufferAllocations, start.batchUploadBufferAllocations);
    EXPECT_EQ(now.batchUploadCapacityFailures, start.batchUploadCapacityFailures);
    // Destroying resets the struct as well, leaving no stale handle or capacity behind.
    EXPECT_EQ(buffer.allocation.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(buffer.capacityBytes, 0U);
    // Nothing remains allocated, so the buffers replaced during growth were released too, not just
    // the last one.
    EXPECT_EQ(telemetry().liveAllocations, 0U);
    // A null context is refused by returning false, even for a size that would otherwise be
    // granted.
    EXPECT_FALSE(batchUploadBufferEnsure(nullptr, &buffer, 1));
}

}  // namespace
