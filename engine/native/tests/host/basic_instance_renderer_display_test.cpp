// The basic instance renderer on lavapipe: its creation lines, a 10 x 10 grid of unit cubes drawn
// as one instanced group (orthographic top view, base-colour diagnostic) with every cube at its
// computed pixel centre, a mirrored cube drawn through the clockwise pipeline, and the software
// shading path's variants drawing the very pixels of the full shader.

#include "cube_mesh.h"
#include "gpu/textures.h"
#include "offscreen_target.h"
#include "renderer/basic_instance_renderer.h"
#include "renderer/environment_lighting.h"
#include "renderer/frame_context.h"
#include "renderer/gpu_layouts.h"
#include "renderer/level_of_detail.h"
#include "renderer/pipelines/basic/basic_pipeline.h"
#include "renderer/primary_pass.h"
#include "renderer/render_quality.h"
#include "renderer/renderresources.h"
#include "renderer/shadow_pass.h"
#include "renderer_gpu_support.h"
#include "scene/basic_submission_plan.h"
#include "scene/camera.h"
#include "scene/primary_scene.h"
#include "scene/visibility/render_visibility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using namespace drav_gpu_test;

const std::string kShaders = std::string(DRAV_PACKAGE_DIR) + "/assets/shaders/";
// 160 pixels over 16 world units make 10 pixels per unit, the scale behind the pixel distances in
// these tests.
constexpr std::uint32_t kSide = 160;
constexpr float kHalfView = 8.0F;  // the orthographic view spans -8..8 world units

void save_rgba(const std::vector<std::uint8_t>& rgba, const std::string& name) {
    drav_gpu_test::save_rgba(rgba, kSide, kSide, name);
}

ImageAllocation* one_texel(Gpu& gpu, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t bytes[4] = {r, g, b, 255};
    ImageData texel{bytes, 4, 1, 1, {}};
    auto* image = new ImageAllocation{};
    EXPECT_TRUE(imageDataToNamedImageMemory(&gpu.app, &texel, image, "test-texel", kLifetimeScene));
    return image;
}

// Holds what a draw needs on one device: services, environment, shadow pass, pipelines, an
// off-screen colour and depth target, and one cube with its material. The renderer is not made
// here; a test assigns it after construction, and the destructor destroys whatever renderer is
// set, so a test that destroys one itself must reset it to null. The cube's resources point at
// members of the scene, so a scene must stay where it was built and outlive entities that refer to
// it.
struct InstanceScene {
    explicit InstanceScene(Gpu& gpu, std::uint32_t shading_path = kShadingFull,
                           std::uint32_t view = kViewBaseColor)
        : gpu(gpu) {
        VulkanDeviceContext* c = gpu.context;
        // The view is stored in the device context that all scenes on one Gpu share, so it is set
        // before this scene's pipelines are created; a later scene on the same Gpu overwrites it.
        c->material.view = view;
        EXPECT_EQ(createTextureSampler(c, &sampler), 1);
        services = rendererDeviceServicesCreate(c, gpu.pool, sampler);
        environment = createEnvironmentLighting(&gpu.app, 0);
        // The shadow pass is needed for its descriptor set and layout. draw records no shadow map,
        // so a resolution of 1 will do.
        ShadowPassCreateInfo shadow_info{};
        shadow_info.services = services;
        shadow_info.resolution = 1;
        shadow_info.vertexPath = shadow_vertex.c_str();
        shadow = createShadowPassContext(shadow_info);
        pass = createBasicPipelineRenderPass(c->device, VK_FORMAT_R8G8B8A8_UNORM, c->depth_format,
                                             true);
        // This may yield null, and a constructor cannot end the test, so the steps below check
        // config where they use it and each test asserts it before drawing.
        config = createBasicShaderPipelineConfig(
            c, {kSide, kSide}, pass, 0, 1, 2, 1, 1, 1, 1, shadowPassDescriptorSetLayout(shadow),
            (kShaders + "basic.vert.spv").c_str(), (kShaders + "basic.frag.spv").c_str(),
            shading_path);
        EXPECT_TRUE(createNamedImage(c->device, c->physical_device, kSide, kSide,
                                     VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TILING_OPTIMAL,
                                     VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                         VK_IMAGE_USAGE_SAMPLED_BIT |
                                         VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                     VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &color.image,
                                     &color.memory, "test-color", kLifetimeTransient));
        color.view =
            createImageView(c->device, &color, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT);
        depth = createDepthStencil(c, gpu.pool, kSide, kSide);
        framebuffers = createColorDepthImageViewFramebuffers(c->device, &color.view, depth->view, 1,
                                                             {kSide, kSide}, pass);

        std::vector<ModelVertex> vertices;
        std::vector<std::uint32_t> indices;
        cube_mesh(vertices, indices);
        EXPECT_TRUE(tryCreateNamedStagedBufferMemory(
            c, gpu.pool, &vertex_buffer, vertices.size() * sizeof(ModelVertex),
            VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
            VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, vertices.data(), "test-cube-vertices",
            kLifetimeScene));
        EXPECT_TRUE(tryCreateNamedStagedBufferMemory(
            c, gpu.pool, &index_buffer, indices.size() * sizeof(std::uint32_t),
            VK_BUFFER_USAGE_INDEX_BUFFER_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, indices.data(),
            "test-cube-indices", kLifetimeScene));
        // The first texture's pure green is the base colour that the pixel checks look for. The
        // order here is the order of the views written into the material set.
        textures[0] = one_texel(gpu, 0, 255, 0);
        textures[1] = one_texel(gpu, 128, 128, 255);
        textures[2] = one_texel(gpu, 255, 255, 255);
        textures[3] = one_texel(gpu, 0, 0, 0);
        if (config != nullptr) {
            EXPECT_EQ(allocateDescriptorSet(c->device, config->descriptorPool,
                                            config->setLayouts[2], &material_set),
                      VK_SUCCESS);
            const VkImageView views[4] = {textures[0]->view, textures[1]->view, textures[2]->view,
                                          textures[3]->view};
            updateBasicPipelineSamplerDescriptorSets(c->device, material_set, views, sampler,
                                                     vertex_buffer.buffer, 4);
        }
        cube.key = "models/cube.glb";
        // These floats are copied over the start of the material struct, so their order has to
        // follow its layout.
        const float material[12] = {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1};
        std::memcpy(&cube_material.material, material, sizeof(material));
        cube_view.indexCount = indices.size();
        cube_view.vertexCount = 24;
        cube_view.material = &cube_material;
        cube.renderView = &cube_view;
        cube.vertexBuffer = &vertex_buffer;
        cube.indexBuffer = &index_buffer;
        cube.materialSets[0].descriptorSet = material_set;
        cube.materialSetCount = 1;

        camera = createDefaultCamera();
        // Orthographic top view of the x-y plane: depth runs -1..1 before the shader's remap and
        // [1][1] is negative, as the host camera's projections are.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Stored column by column. World (8, 8) goes to clip (1, -1), the top right corner. With
        // -0.1 for z, the cube's face at z = 0.5 gets depth -0.05 and the one at -0.5 gets 0.05,
        // so the camera looks from the +z side.
        const float projection[16] = {
            1.0F / kHalfView, 0, 0, 0, 0, -1.0F / kHalfView, 0, 0, 0, 0, -0.1F, 0, 0, 0, 0, 1};
        std::memcpy(camera->view, identity, sizeof(identity));
        std::memcpy(camera->projection, projection, sizeof(projection));
        lighting.sceneOpacity = 1.0F;
    }
    // The device has to be idle before anything is released. From there users go before what they
    // use: plan and renderer first, the material set before the config whose pool it came from,
    // framebuffers before their images, and the shadow pass before the services it was created
    // with.
    ~InstanceScene() {
        VkDevice d = gpu.device();
        vkDeviceWaitIdle(d);
        basicSubmissionPlanDestroy(plan);
        destroyBasicInstanceRenderer(renderer);
        if (config != nullptr) releaseDescriptorSet(d, config->descriptorPool, &material_set);
        for (ImageAllocation* image : textures)
            destroyImageMemory(d, image);
        destroyBufferMemory(gpu.context, &vertex_buffer);
        destroyBufferMemory(gpu.context, &index_buffer);
        destroySwapChainFramebuffers(d, framebuffers, 1);
        destroyImageMemory(d, depth);
        // The colour image is a plain member, unlike the textures, which come from new, so
        // destroyImageMemory gets a heap copy of its handles and not the member's address.
        destroyImageMemory(d, new ImageAllocation(color));
        destroyPipelineConfig(gpu.context, config);
        vkDestroyRenderPass(d, pass, nullptr);
        destroyShadowPassContext(shadow);
        destroyEnvironmentLighting(&gpu.app, environment);
        rendererDeviceServicesDestroy(services);
        vkDestroySampler(d, sampler, nullptr);
        destroyCamera(camera);
    }

    // Needs a non-null config. The result only borrows the scene's handles, so a renderer made
    // from it must go before the scene's config and environment. Being a fresh copy each time, it
    // can be altered by a test, for example by clearing one pipeline or all shading variants.
    BasicInstanceRendererCreateInfo create_info() const {
        BasicInstanceRendererCreateInfo info{};
        info.services = services;
        info.pool = config->descriptorPool;
        info.vertexLayout = config->setLayouts[0];
        info.fragmentLayout = config->setLayouts[1];
        info.pipelineLayout = config->pipelineLayout;
        std::memcpy(info.pipelines, config->pipelines, sizeof(info.pipelines));
        std::memcpy(info.shadingVariants, config->shadingVariants, sizeof(info.shadingVariants));
        info.linePipeline = config->lines;
        info.irradianceView = environmentLightingIrradianceView(environment);
        info.specularView = environmentLightingPrefilteredSpecularView(environment);
        info.brdfView = environmentLightingBrdfLutView(environment);
        info.sampler = environmentLightingSampler(environment);
        return info;
    }

    // Plans the list for the renderer (a plan under each new renderer's settings), syncs it,
    // records the renderer into the colour target and reads it back.
    std::vector<std::uint8_t> draw(std::vector<RenderEntity*>& entities,
                                   BasicInstanceDrawStats* drawn) {
        RenderVisibleEntityList list{.entities = entities.data(),
                                     .count = entities.size(),
                                     .capacity = kRenderVisibleEntityCapacity,
                                     .culling = 1};
        if (plan_renderer != renderer) {
            basicSubmissionPlanDestroy(plan);
            plan = create_primary_scene_plan(renderer);
            plan_renderer = renderer;
        }
        // The order is fixed: preparing works on the plan and local, syncing hands the prepared
        // data to the renderer, and recording then draws it.
        EXPECT_TRUE(
            prepare_basic_instance_scene(plan, renderer, &list, camera, &lighting, local.data()));
        EXPECT_TRUE(syncBasicInstanceRenderer(renderer, local.data()));
        VkCommandBuffer cb = begin_single_time_commands(gpu.device(), gpu.pool);
        VkClearValue clears[2]{};
        clears[0].color = {{0.0F, 0.0F, 0.0F, 1.0F}};
        clears[1].depthStencil = {1.0F, 0};
        VkRenderPassBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        begin.renderPass = pass;
        begin.framebuffer = framebuffers[0];
        begin.renderArea = {{0, 0}, {kSide, kSide}};
        begin.clearValueCount = 2;
        begin.pClearValues = clears;
        vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
        const VkViewport viewport{0, 0, float(kSide), float(kSide), 0, 1};
        const VkRect2D scissor{{0, 0}, {kSide, kSide}};
        // Viewport and scissor are set while recording and cover the whole target, so world units
        // map to pixels as pixel_x and pixel_y compute.
        vkCmdSetViewport(cb, 0, 1, &viewport);
        vkCmdSetScissor(cb, 0, 1, &scissor);
        *drawn = recordBasicInstanceRenderer(renderer, cb, shadowPassDescriptorSet(shadow));
        vkCmdEndRenderPass(cb);
        EXPECT_TRUE(endSingleTimeCommands(gpu.device(), gpu.pool, cb, gpu.queue()));
        return gpu.read_levels(color.image, kSide, kSide, 1, 4);
    }

    Gpu& gpu;
    VkSampler sampler = VK_NULL_HANDLE;
    RendererDeviceServices* services = nullptr;
    EnvironmentLighting* environment = nullptr;
    std::string shadow_vertex = kShaders + "shadow.vert.spv";
    ShadowPassContext* shadow = nullptr;
    VkRenderPass pass = VK_NULL_HANDLE;
    PipelineConfig* config = nullptr;
    ImageAllocation color{};
    ImageAllocation* depth = nullptr;
    VkFramebuffer* framebuffers = nullptr;
    BufferAllocation vertex_buffer{};
    BufferAllocation index_buffer{};
    ImageAllocation* textures[4]{};
    VkDescriptorSet material_set = VK_NULL_HANDLE;
    PreparedMaterial cube_material{};
    ModelPromotionRenderView cube_view{};
    RenderResources cube{};
    HostCamera* camera = nullptr;
    LightingUniform lighting{};
    std::vector<std::uint8_t> local = std::vector<std::uint8_t>(kLocalLightingUniformBytes, 0);
    BasicInstanceRenderer* renderer = nullptr;
    BasicSubmissionPlan* plan = nullptr;
    const BasicInstanceRenderer* plan_renderer = nullptr;  // whose settings the plan runs under
};

// Builds an entity at (x, y, 0). The matrix is stored column by column, so elements 12 and 13 hold
// the position, which the tests read back to find the pixel. A negative scale_x flips one axis and
// with it the winding of the triangles. The entity keeps the pointer to cube, which must outlive
// it.
RenderEntity cube_at(RenderResources* cube, float x, float y, float scale_x = 1.0F) {
    RenderEntity e{};
    e.alpha = 1.0F;
    e.renderComponentMask = ~std::uint64_t{0};
    e.renderResourcesFull = cube;
    const float m[16] = {scale_x, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
    std::memcpy(e.modelMatrix, m, sizeof(m));
    return e;
}

// Pixel column or row of a world coordinate under the orthographic view (y points down).
float pixel_x(float x) {
    // For example, x = 0 gives 0.5 * 160 = 80 and x = 1.5 gives (0.1875 + 1) * 80 = 95.
    return (x / kHalfView + 1.0F) * 0.5F * kSide;
}
float pixel_y(float y) {
    return (-y / kHalfView + 1.0F) * 0.5F * kSide;
}

// A conduit's model: the cube's mesh under a box longer in x than in z, as a power route's is.
RenderResources conduit_of(const RenderResources& cube) {
    // A shallow copy: buffers, material set and render view remain the scene's, so the copy must
    // not outlive it. Only the box differs, ten units long once an entity stretches x by 10.
    RenderResources conduit = cube;
    conduit.hasOwnBounds = 1;
    conduit.ownBounds = ModelNodeBounds{{-0.5F, -0.5F, -0.2F}, {0.5F, 0.5F, 0.2F}, {}, {}};
    return conduit;
}

// The scene's renderer under the environment's settings, its creation lines kept out of the test's
// output; what it wrote to standard error.
std::string create_scene_renderer(InstanceScene& scene) {
    // Both streams are captured, since the creation lines go to both, and each capture has to be
    // ended even when its text is dropped. scene.renderer may be null afterwards; callers check
    // it.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    scene.renderer = createBasicInstanceRenderer(scene.create_info());
    testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr();
}

// Columns from world x `from` to `to` with a green pixel in pixel rows `first` to `last`.
std::uint64_t green_columns(const std::vector<std::uint8_t>& image, float from, float to,
                            std::uint32_t first, std::uint32_t last) {
    // Counts a column once however many of its rows are green. The column range leaves out its end
    // and the row range includes both ends: from 0.5 to 4.5 is columns 85 to 124, so 40 at most.
    std::uint64_t count = 0;
    for (auto x = static_cast<std::uint32_t>(pixel_x(from));
         x < static_cast<std::uint32_t>(pixel_x(to)); ++x) {
        bool green = false;
        for (std::uint32_t y = first; y <= last && !green; ++y)
            green = image[(std::size_t{y} * kSide + x) * 4 + 1] > 128;
        count += green;
    }
    return count;
}

// The first byte of the RGBA pixel at (px, py).
std::size_t pixel_offset(float px, float py) {
    // Truncates to whole pixels and does not check bounds, so both values must lie from 0 to below
    // kSide. (40, 40) gives (40 * 160 + 40) * 4 = 25,760.
    const auto x = static_cast<std::uint32_t>(px);
    const auto y = static_cast<std::uint32_t>(py);
    return (std::size_t{y} * kSide + x) * 4;
}

// The cube's pure green, within a level of 255.
bool cube_pixel(const std::vector<std::uint8_t>& pixels, float px, float py) {
    // Returns the verdict and raises no test failure, for a spot where only the cube's absence can
    // be asserted.
    const std::size_t at = pixel_offset(px, py);
    return pixels[at] <= 1 && pixels[at + 1] >= 254 && pixels[at + 2] <= 1;
}

void expect_pixel(const std::vector<std::uint8_t>& pixels, float px, float py, bool cube,
                  const std::string& where) {
    // Red and blue must be 0 for the cube and the black background alike, so green alone tells
    // them apart. The tolerance of 1 allows for rounding; alpha is not checked.
    const std::size_t at = pixel_offset(px, py);
    EXPECT_NEAR(pixels[at], 0, 1) << where;
    EXPECT_NEAR(pixels[at + 1], cube ? 255 : 0, 1) << where;
    EXPECT_NEAR(pixels[at + 2], 0, 1) << where;
}

// Checks creation first and drawing second: refusal of an incomplete set of pipelines, the exact
// creation lines, the switches read from the environment, and then one picture of 100 cubes
// against the draw counts and single pixels.
TEST(BasicInstanceRenderer, AGridOfCubesIsOneInstancedGroupAtItsPixelCentres) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    InstanceScene scene(gpu);
    ASSERT_NE(scene.config, nullptr);
    ASSERT_NE(scene.shadow, nullptr);
    ASSERT_NE(scene.environment, nullptr);
    EXPECT_FALSE(environmentLightingIblConstructed(scene.environment));

    BasicInstanceRendererCreateInfo missing = scene.create_info();
    missing.pipelines[5] = VK_NULL_HANDLE;
    EXPECT_EQ(createBasicInstanceRenderer(missing), nullptr);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    scene.renderer = createBasicInstanceRenderer(scene.create_info());
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(scene.renderer, nullptr);
    // The byte count is capacity times stride: 8192 * 208 = 1,703,936.
    EXPECT_EQ(out,
              "[renderer] basic submission=planned-vertex-instanced capacity=8192 stride=208 "
              "bytes=1703936 lod=semantic-distance cpuPlan=vulkan-call-free\n");
    EXPECT_EQ(err, "[mesh-culling] scope=primary enabled=1\n");

    // The detail switch is read at creation and named in the creation line.
    {
        // Both variables last until the end of this block, and the second renderer is destroyed
        // inside it. The scene's own renderer was created before and keeps its settings for the
        // drawing below.
        drav_native_test::ScopedEnv lod("DRAV_RENDER_LOD", "off");
        drav_native_test::ScopedEnv culling("DRAV_RENDER_MESH_CULLING", "0");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        BasicInstanceRenderer* forced = createBasicInstanceRenderer(scene.create_info());
        const std::string forced_err = testing::internal::GetCapturedStderr();
        const std::string forced_out = testing::internal::GetCapturedStdout();
        ASSERT_NE(forced, nullptr);
        EXPECT_NE(forced_out.find(" lod=forced-full cpuPlan=vulkan-call-free\n"), std::string::npos)
            << forced_out;
        EXPECT_EQ(forced_err, "[mesh-culling] scope=primary enabled=0\n");
        destroyBasicInstanceRenderer(forced);
    }

    std::vector<RenderEntity> cubes;
    // Centres run from -6.75 to 6.75, so at 10 pixels per unit the cubes lie 15 pixels apart and
    // the outer ones start 7.5 pixels from the border.
    const float spacing = 1.5F;
    for (int row = 0; row < 10; ++row) {
        for (int column = 0; column < 10; ++column) {
            cubes.push_back(cube_at(&scene.cube, (static_cast<float>(column) - 4.5F) * spacing,
                                    (static_cast<float>(row) - 4.5F) * spacing));
        }
    }
    // The pointers are taken after cubes has reached its final size, because growing the vector
    // would move the entities.
    std::vector<RenderEntity*> list;
    for (RenderEntity& e : cubes)
        list.push_back(&e);
    BasicInstanceDrawStats drawn{};
    const auto pixels = scene.draw(list, &drawn);
    save_rgba(pixels, "instanced-cube-grid");
    const BasicSubmissionStats* stats = basic_instance_renderer_stats(scene.renderer);
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->instanceGroups, 1U);
    EXPECT_EQ(stats->instanceSubmitted, 100U);
    EXPECT_EQ(basic_instance_renderer_frame_index(scene.renderer), 1U);
    EXPECT_EQ(drawn.candidates, 100U);
    // One draw covers all cubes: 100 instances of 12 triangles are 1,200.
    EXPECT_EQ(drawn.draws, 1U);
    EXPECT_EQ(drawn.instancesDrawn, 100U);
    EXPECT_EQ(drawn.triangles, 1200U);

    // Every cube's centre and the four points 3 pixels from it show the base colour; the gaps
    // between cubes (half a unit, 5 pixels) and the border show the background.
    for (const RenderEntity& e : cubes) {
        const float cx = pixel_x(e.modelMatrix[12]);
        const float cy = pixel_y(e.modelMatrix[13]);
        const std::string at = std::to_string(cx) + "," + std::to_string(cy);
        // A cube reaches 5 pixels from its centre, so offsets of 3 stay well inside, and the 7.5
        // used below falls in the middle of the gap from 5 to 10.
        for (const auto& d : {std::pair{0.0F, 0.0F}, std::pair{3.0F, 0.0F}, std::pair{-3.0F, 0.0F},
                              std::pair{0.0F, 3.0F}, std::pair{0.0F, -3.0F}}) {
            expect_pixel(pixels, cx + d.first, cy + d.second, true, at);
        }
        expect_pixel(pixels, cx + 7.5F, cy, false, "gap right of " + at);
        expect_pixel(pixels, cx, cy + 7.5F, false, "gap below " + at);
    }
    // The outermost cubes cover 7.5 to 152.5, so columns and rows 2 and 157 lie outside the grid.
    expect_pixel(pixels, 2, 2, false, "corner");
    expect_pixel(pixels, kSide - 3, kSide - 3, false, "corner");
}

TEST(BasicInstanceRenderer, AMirroredCubeIsDrawnNotCulledAway) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    InstanceScene scene(gpu);
    ASSERT_NE(scene.config, nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    scene.renderer = createBasicInstanceRenderer(scene.create_info());
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    ASSERT_NE(scene.renderer, nullptr);
    // Only the face towards the camera (+z, indices 24 to 29), so that the winding decides: the
    // mirrored copy shows only through the clockwise pipeline, and the face turned away (-z,
    // indices 30 to 35) shows that back faces are culled.
    std::vector<RenderEntity> quads = {cube_at(&scene.cube, -3.0F, 2.0F, -1.0F),
                                       cube_at(&scene.cube, 3.0F, -2.0F, 1.0F),
                                       cube_at(&scene.cube, 3.0F, 2.0F, 1.0F)};
    // The index range limits each entity to one face of the shared cube: six of its 36 indices,
    // which are two triangles.
    for (RenderEntity& e : quads) {
        e.indexRangeSet = 1;
        e.firstIndex = 24;
        e.indexCount = 6;
    }
    quads[2].firstIndex = 30;
    std::vector<RenderEntity*> list = {&quads[0], &quads[1], &quads[2]};
    BasicInstanceDrawStats drawn{};
    const auto pixels = scene.draw(list, &drawn);
    save_rgba(pixels, "instanced-mirrored-cube");
    // Nothing can be merged: the first differs from the second in winding, and the third in its
    // index range.
    EXPECT_EQ(drawn.draws, 3U);
    const BasicSubmissionGroup* groups = basicSubmissionPlanGroups(scene.plan);
    ASSERT_EQ(basicSubmissionPlanGroupCount(scene.plan), 3U);
    EXPECT_EQ(groups[0].mirrored, 1);
    EXPECT_EQ(groups[1].mirrored, 0);
    for (int i = 0; i < 3; ++i) {
        const float cx = pixel_x(quads[i].modelMatrix[12]);
        const float cy = pixel_y(quads[i].modelMatrix[13]);
        const std::string which = i == 0 ? "mirrored" : (i == 1 ? "plain" : "turned away");
        expect_pixel(pixels, cx, cy, i != 2, which + " centre");
        expect_pixel(pixels, cx + 3.0F, cy - 3.0F, i != 2, which + " inside");
        expect_pixel(pixels, cx + 7.0F, cy, false, which + " beside");
    }
}

TEST(PrimaryPassExtent, OnlyASharedSceneColourIsScaled) {
    struct Case {
        VkExtent2D extent;
        float scale;
        bool scene_color;
        VkExtent2D expected;
    };
    // The scale counts only with a scene colour and only within range: 1.5 and 0 fall back to the
    // full extent. Sizes are rounded to the nearest pixel, so 5 x 3 at 0.5 is 2.5 x 1.5 and
    // becomes 3 x 2, and no side drops below 1: 3 x 1 at 0.1 would be 0.3 x 0.1.
    const Case cases[] = {{{1920, 1080}, 0.5F, true, {960, 540}},
                          {{1920, 1080}, 0.5F, false, {1920, 1080}},
                          {{1920, 1080}, 0.75F, true, {1440, 810}},
                          {{1920, 1080}, 1.5F, true, {1920, 1080}},
                          {{1920, 1080}, 0.0F, true, {1920, 1080}},
                          {{3, 1}, 0.1F, true, {1, 1}},
                          {{5, 3}, 0.5F, true, {3, 2}}};
    for (const Case& c : cases) {
        const VkExtent2D got = primary_pass_scene_extent_for(c.extent, c.scale, c.scene_color);
        EXPECT_EQ(got.width, c.expected.width) << c.scale << " " << c.scene_color;
        EXPECT_EQ(got.height, c.expected.height) << c.scale << " " << c.scene_color;
    }
    EXPECT_EQ(primaryPassSceneExtent(nullptr).width, 0U);
}

// A stand-in swapchain generation over the scene's colour target, for the pass's checks.
RendererSwapchainGeneration fake_generation(InstanceScene& scene, std::uint32_t number,
                                            std::uint32_t count, const VkImage* images,
                                            const VkImageView* views) {
    // The swapchain handle is an invented non-null value and must not reach a Vulkan call. images
    // and views are kept as pointers, so the caller's arrays must outlive the generation; depth
    // comes from the scene, whose size matches.
    RendererSwapchainGeneration g{};
    g.number = number;
    g.swapchain = reinterpret_cast<VkSwapchainKHR>(std::uintptr_t{0x5});
    g.width = kSide;
    g.height = kSide;
    g.image_format = VK_FORMAT_R8G8B8A8_UNORM;
    g.depth_format = scene.gpu.context->depth_format;
    g.image_count = count;
    g.images = images;
    g.image_views = views;
    g.depth_image = scene.depth->image;
    g.depth_view = scene.depth->view;
    return g;
}

// Walks one pass through its life: creation, begins that are refused, replacing the generation
// through a candidate, and a full frame that is submitted and read back. The steps build on each
// other, since later checks expect generation 2 and the scaled extent from the commit.
TEST(PrimaryPass, GenerationsRecordingStatesAndAFrameOfCubes) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    InstanceScene scene(gpu);
    ASSERT_NE(scene.shadow, nullptr);
    // Both entries name the same image, which gives a generation of two images with a single real
    // target.
    const VkImage images[2] = {scene.color.image, scene.color.image};
    const VkImageView views[2] = {scene.color.view, scene.color.view};
    RendererSwapchainGeneration generation = fake_generation(scene, 1, 2, images, views);
    PrimaryPassCreateInfo info{};
    info.services = scene.services;
    info.generation = &generation;
    info.color_format = VK_FORMAT_R8G8B8A8_UNORM;
    info.shadows = 1;
    info.scene_scale = 0.5F;
    info.environment = scene.environment;
    info.shadow_layout = shadowPassDescriptorSetLayout(scene.shadow);
    const std::string vertex = kShaders + "basic.vert.spv";
    const std::string fragment = kShaders + "basic.frag.spv";
    info.vertex_path = vertex.c_str();
    info.fragment_path = fragment.c_str();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    PrimaryPass* pass = createPrimaryPass(info);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(primaryPassGeneration(pass), 1U);
    // Straight into the swapchain images the world keeps the full extent whatever the scale.
    EXPECT_EQ(primaryPassSceneExtent(pass).width, kSide);
    EXPECT_EQ(pass->framebuffer_extent.width, kSide);
    EXPECT_EQ(pass->framebuffer_extent.height, kSide);

    GpuFrameTimer timer{};
    // The address belongs to a timer, so nothing may read a FrameContext through it.
    FrameContext* frame = reinterpret_cast<FrameContext*>(&timer);  // only checked for presence
    const VkDescriptorSet shadow_set = shadowPassDescriptorSet(scene.shadow);

    // Begins that do not match the committed generation fail and leave the pass idle.
    RendererSwapchainGeneration other = generation;
    other.number = 2;
    RendererSwapchainGeneration fewer = fake_generation(scene, 1, 1, images, views);
    RendererSwapchainGeneration smaller = generation;
    smaller.width = kSide / 2;
    // Each of these three differs from the committed generation in one property: number 2, one
    // image where two were committed, or a width of 80.
    for (const RendererSwapchainGeneration* g : {&other, &fewer, &smaller}) {
        const PrimaryBeginResult r =
            beginPrimaryPass(pass, g, 0, shadow_set, &timer, &timer, frame);
        EXPECT_EQ(r.failed, 1);
        EXPECT_EQ(r.command_buffer, VK_NULL_HANDLE);
        EXPECT_EQ(pass->recording_state, kPrimaryIdle);
    }
    EXPECT_EQ(beginPrimaryPass(pass, &generation, 2, shadow_set, &timer, &timer, frame).failed, 1);
    EXPECT_EQ(beginPrimaryPass(pass, &generation, 0, shadow_set, &timer, nullptr, frame).failed, 1);
    EXPECT_EQ(pass->recording_state, kPrimaryIdle);

    // Candidates: one at a time, and only above the committed number.
    EXPECT_EQ(createPrimaryPassGenerationCandidate(pass, &generation, VK_NULL_HANDLE, 1.0F),
              nullptr);
    // A higher number is not enough: a scale of 1.5 is refused too, and the same generation is
    // accepted with 0.5.
    RendererSwapchainGeneration next = fake_generation(scene, 2, 1, images, views);
    EXPECT_EQ(createPrimaryPassGenerationCandidate(pass, &next, VK_NULL_HANDLE, 1.5F), nullptr);
    PrimaryPassCandidate* candidate =
        createPrimaryPassGenerationCandidate(pass, &next, scene.color.view, 0.5F);
    ASSERT_NE(candidate, nullptr);
    EXPECT_EQ(primaryPassGenerationCandidateGeneration(candidate), 2U);
    RendererSwapchainGeneration later = fake_generation(scene, 3, 1, images, views);
    // Generation 3 is refused while the candidate for 2 is still pending, although its number is
    // higher; once that one is committed, the same request succeeds below.
    EXPECT_EQ(createPrimaryPassGenerationCandidate(pass, &later, VK_NULL_HANDLE, 1.0F), nullptr);
    EXPECT_TRUE(primaryPassGenerationCandidateCanCommit(pass, candidate));
    ASSERT_TRUE(commitPrimaryPassGenerationCandidate(pass, candidate));
    EXPECT_EQ(primaryPassGeneration(pass), 2U);
    EXPECT_EQ(pass->image_count, 1U);
    // With a shared scene colour the world takes the scaled sub-rectangle, and its framebuffers
    // are that corner alone: a render area short of its framebuffer costs lavapipe a clear on
    // its queue thread.
    EXPECT_EQ(primaryPassSceneExtent(pass).width, kSide / 2);
    EXPECT_EQ(primaryPassSceneExtent(pass).height, kSide / 2);
    EXPECT_EQ(pass->framebuffer_extent.width, kSide / 2);
    EXPECT_EQ(pass->framebuffer_extent.height, kSide / 2);
    // An abandoned candidate leaves the committed generation alone.
    candidate = createPrimaryPassGenerationCandidate(pass, &later, VK_NULL_HANDLE, 1.0F);
    ASSERT_NE(candidate, nullptr);
    destroyPrimaryPassGenerationCandidate(pass, candidate);
    EXPECT_EQ(primaryPassGeneration(pass), 2U);
    EXPECT_EQ(pass->pending, nullptr);

    // One frame: the grid corner cube in the scaled top-left quarter.
    std::vector<RenderEntity> cubes = {cube_at(&scene.cube, 0.0F, 0.0F)};
    std::vector<RenderEntity*> list = {&cubes[0]};
    RenderVisibleEntityList visible{.entities = list.data(),
                                    .count = 1,
                                    .capacity = kRenderVisibleEntityCapacity,
                                    .culling = 1};
    // The plan is owned by a smart pointer, so a failing ASSERT, which returns from the test,
    // still frees it.
    const std::unique_ptr<BasicSubmissionPlan, void (*)(BasicSubmissionPlan*)> plan(
        create_primary_scene_plan(pass->renderer), &basicSubmissionPlanDestroy);
    ASSERT_NE(plan, nullptr);
    // Has to come before the begin, whose draws come from the data synced here. It also moves the
    // frame index to 1.
    ASSERT_TRUE(sync_primary_scene(plan.get(), pass, &visible, scene.camera, &scene.lighting,
                                   scene.local.data()));
    EXPECT_EQ(primaryPassFrameIndex(pass), 1U);
    // The generation passed must now be next; the first one no longer matches.
    const PrimaryBeginResult begun =
        beginPrimaryPass(pass, &next, 0, shadow_set, &timer, &timer, frame);
    ASSERT_EQ(begun.failed, 0);
    EXPECT_EQ(begun.draws.draws, 1U);
    EXPECT_EQ(pass->recording_state, kPrimaryRecordingWorld);
    // A second begin while recording fails without disturbing the frame.
    EXPECT_EQ(beginPrimaryPass(pass, &next, 0, shadow_set, &timer, &timer, frame).failed, 1);
    // The world has to be ended with the frame's own command buffer before the frame can be
    // completed. Both wrong calls are refused and leave the state as it was, so the right sequence
    // after them still works.
    EXPECT_FALSE(completePrimaryPass(pass, begun.command_buffer));  // world not ended
    EXPECT_FALSE(primaryPassEndWorld(pass, VK_NULL_HANDLE, &timer));
    EXPECT_EQ(pass->recording_state, kPrimaryRecordingWorld);
    ASSERT_TRUE(primaryPassEndWorld(pass, begun.command_buffer, &timer));
    ASSERT_TRUE(completePrimaryPass(pass, begun.command_buffer));
    EXPECT_EQ(pass->recording_state, kPrimaryIdle);
    // Completing the pass does not submit, so the test submits the buffer itself. No fence is
    // given, and waiting for the queue ensures that the picture is finished before it is read.
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &begun.command_buffer;
    ASSERT_EQ(vkQueueSubmit(gpu.queue(), 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
    ASSERT_EQ(vkQueueWaitIdle(gpu.queue()), VK_SUCCESS);
    const auto pixels = gpu.read_levels(scene.color.image, kSide, kSide, 1, 4, kImagePresentation);
    save_rgba(pixels, "primary-pass-scaled-cube");
    // The cube at the origin lands at the centre of the 80 x 80 top-left viewport; a world drawn
    // over the full extent would put it at (80, 80). What lies outside the render area is the
    // image's earlier memory (undefined, and another test's pixels when lavapipe hands the
    // memory back out), so there it only must not be the cube.
    expect_pixel(pixels, 40.0F, 40.0F, true, "scaled cube centre");
    EXPECT_FALSE(cube_pixel(pixels, 80.0F, 80.0F)) << "the cube outside the viewport";
    // At half scale the cube is 5 pixels wide, from 37.5 to 42.5, so column 52 is clear of it but
    // inside the 80 pixel viewport, where the clear colour shows.
    expect_pixel(pixels, 52.0F, 40.0F, false, "beside the scaled cube");

    int allocated = primaryPassAllocateMaterialDescriptorSet(pass, nullptr);
    EXPECT_EQ(allocated, -3);
    VkDescriptorSet material = VK_NULL_HANDLE;
    EXPECT_EQ(primaryPassAllocateMaterialDescriptorSet(pass, &material), 0);
    EXPECT_NE(material, VK_NULL_HANDLE);
    EXPECT_EQ(primaryPassReleaseMaterialDescriptorSet(pass, &material), 0);
    vkDeviceWaitIdle(gpu.device());
    destroyPrimaryPass(pass);
}

}  // namespace

namespace {

// A cube scaled by `scale` about its centre at (x, y), or mirrored in x for a negative scale.
RenderEntity big_cube_at(RenderResources* cube, float x, float y, float scale) {
    // Only x takes the sign while y and z take the size, so a negative scale flips exactly one
    // axis and the cube counts as mirrored; flipping two would turn it round instead.
    // proceduralMaterial is filled in because cube_at leaves it zero.
    RenderEntity e = cube_at(cube, x, y);
    e.modelMatrix[0] = scale;
    e.modelMatrix[5] = std::fabs(scale);
    e.modelMatrix[10] = std::fabs(scale);
    const float reset[4] = {0.55F, 1.65F, 0.32F, 1.0F};
    std::memcpy(e.proceduralMaterial, reset, sizeof(reset));
    return e;
}

std::array<std::uint8_t, 3> pixel_at(const std::vector<std::uint8_t>& pixels, float px, float py) {
    const std::size_t at =
        (std::size_t{static_cast<std::uint32_t>(py)} * kSide + static_cast<std::uint32_t>(px)) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

}  // namespace

// Draws the same seven cubes twice, with the shading variants and with the full pipelines, and
// demands identical bytes. The counts of variant draws show that the two pictures really took
// different paths; the colour checks at the end show that the cubes differ enough for the
// comparison to mean something.
TEST(BasicInstanceRenderer, ShadingVariantsDrawTheFullShadersPixelsOnTheSoftwarePath) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    {
        // The full path and the diagnostic views build no variant.
        InstanceScene full(gpu, kShadingFull, kViewLit);
        ASSERT_NE(full.config, nullptr);
        InstanceScene diagnostic(gpu, kShadingSoftware, kViewBaseColor);
        ASSERT_NE(diagnostic.config, nullptr);
        for (std::uint32_t v = 0; v < kBasicShadingVariants; ++v) {
            for (std::uint32_t slot = 0; slot < kBasicShadingVariantSlots; ++slot) {
                EXPECT_EQ(full.config->shadingVariants[v][slot], VK_NULL_HANDLE) << v;
                EXPECT_EQ(diagnostic.config->shadingVariants[v][slot], VK_NULL_HANDLE) << v;
            }
        }
    }
    InstanceScene scene(gpu, kShadingSoftware, kViewLit);
    ASSERT_NE(scene.config, nullptr);
    // Starts at 1: variant 0 is not required to have pipelines.
    for (std::uint32_t v = 1; v < kBasicShadingVariants; ++v) {
        for (std::uint32_t slot = 0; slot < kBasicShadingVariantSlots; ++slot)
            EXPECT_NE(scene.config->shadingVariants[v][slot], VK_NULL_HANDLE) << v;
    }
    // A sun from the camera's side and an ambient light, so that every channel shows.
    HostLightRecord& sun = scene.lighting.lights[0];
    sun.color[0] = sun.color[1] = sun.color[2] = 1.0F;
    sun.color_w = 1.0F;
    sun.direction[0] = 0.3F;
    sun.direction[1] = -0.4F;
    sun.direction[2] = -1.0F;
    sun.host_kind = 2;
    sun.intensity = 0.4F;
    HostLightRecord& ambient = scene.lighting.lights[1];
    ambient.color[0] = ambient.color[1] = ambient.color[2] = 1.0F;
    ambient.color_w = 1.0F;
    ambient.host_kind = 3;
    ambient.intensity = 0.1F;
    scene.lighting.lightCount = 2;
    scene.lighting.ambient[0] = scene.lighting.ambient[1] = scene.lighting.ambient[2] = 0.1F;
    scene.lighting.eye[2] = 10.0F;

    // Plain, tinted, treated, treated and tinted, terrain, emissive groups, and a mirrored tinted
    // cube, each 2.5 units across and each its own draw (a model of its own). The material is a
    // ship surface's, which takes the team tint.
    scene.cube_material.material.profile = 1.0F;
    // The seven copies share the cube's buffers and its material, so the profile set above applies
    // to all. The entities keep pointers into this vector, which must not grow from here on.
    std::vector<RenderResources> models(7, scene.cube);
    // 2.5 units are 25 pixels, and the centres are 3.5 units or 35 pixels apart in a row, which
    // leaves 10 pixels between cubes.
    const float scale = 2.5F;
    const float at[7][2] = {{-5.0F, 4.0F}, {-1.5F, 4.0F}, {2.0F, 4.0F}, {5.5F, 4.0F},
                            {-5.0F, 0.0F}, {-1.5F, 0.0F}, {2.0F, 0.0F}};
    std::vector<RenderEntity> cubes;
    for (std::size_t i = 0; i < models.size(); ++i)
        cubes.push_back(big_cube_at(&models[i], at[i][0], at[i][1], i == 6 ? -scale : scale));
    // Each cube sets the fields of its own case and leaves the others as cube_at and big_cube_at
    // made them, so cube 0 stays the plain reference.
    cubes[1].debugColor[0] = 1.0F;
    cubes[1].debugColor[3] = 0.7F;
    for (RenderEntity* treated : {&cubes[2], &cubes[3]}) {
        treated->surfaceTreatment[0] = 0.8F;
        treated->surfaceTreatment[3] = 1.0F;
        treated->surfaceTreatment[4] = 1.0F;
        treated->surfaceTreatment[6] = 0.5F;
        treated->surfaceTreatment[7] = 1.0F;
    }
    cubes[3].debugColor[2] = 1.0F;
    cubes[3].debugColor[3] = 0.5F;
    cubes[4].proceduralTerrain[0] = 0.9F;
    cubes[4].proceduralTerrain[1] = 3.0F;
    cubes[4].proceduralTerrain[2] = 0.2F;
    cubes[5].emissiveGroups.present = 1;
    cubes[5].emissiveGroups.groupValue = 1;
    cubes[5].emissiveGroups.value = 1.0F;
    cubes[6].debugColor[1] = 1.0F;
    cubes[6].debugColor[3] = 0.6F;
    std::vector<RenderEntity*> list;
    for (RenderEntity& e : cubes)
        list.push_back(&e);

    // Drawn with the variants, then by a renderer that has only the full pipelines.
    std::vector<std::uint8_t> images[2];
    BasicInstanceDrawStats drawn[2]{};
    for (int pass = 0; pass < 2; ++pass) {
        BasicInstanceRendererCreateInfo info = scene.create_info();
        // Without variant handles the renderer falls back to the full pipelines, which the
        // variantDraws of 0 below confirms.
        if (pass == 1) std::memset(info.shadingVariants, 0, sizeof(info.shadingVariants));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        scene.renderer = createBasicInstanceRenderer(info);
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        ASSERT_NE(scene.renderer, nullptr);
        images[pass] = scene.draw(list, &drawn[pass]);
        // Destroyed here because the next pass makes another one, and set to null so that the
        // scene's destructor does not destroy it twice.
        destroyBasicInstanceRenderer(scene.renderer);
        scene.renderer = nullptr;
    }
    save_rgba(images[0], "shading-variants");
    save_rgba(images[1], "shading-variants-full");
    EXPECT_EQ(drawn[0].draws, 7U);
    EXPECT_EQ(drawn[0].variantDraws, 7U);
    EXPECT_EQ(drawn[1].draws, 7U);
    EXPECT_EQ(drawn[1].variantDraws, 0U);
    ASSERT_EQ(images[0].size(), images[1].size());
    // Compares byte by byte and remembers the first difference for the message: byte 25,761 would
    // be pixel 25,761 / 4 = 6,440 and channel 1, green.
    std::size_t differing = 0;
    std::size_t first = images[0].size();
    for (std::size_t i = 0; i < images[0].size(); ++i) {
        if (images[0][i] == images[1][i]) continue;
        ++differing;
        first = std::min(first, i);
    }
    EXPECT_EQ(differing, 0U) << "first at pixel " << first / 4 << " channel " << first % 4;

    // Each channel changes its cube's picture, so a variant that lost one would differ above.
    const auto centre = [&](const RenderEntity& e) {
        return pixel_at(images[0], pixel_x(e.modelMatrix[12]) + 2.0F,
                        pixel_y(e.modelMatrix[13]) + 2.0F);
    };
    const auto plain = centre(cubes[0]);
    EXPECT_GT(plain[1], 20) << "the lit green face";
    // Cube 5, the one with emissive groups, is not in this list; it is covered by the comparison
    // of the whole pictures.
    for (int i : {1, 2, 3, 4, 6}) {
        EXPECT_NE(centre(cubes[i]), plain) << "cube " << i;
    }
    EXPECT_NE(centre(cubes[3]), centre(cubes[2])) << "treated and tinted against treated";
}

// A power route far from the camera and thinner than a pixel: as triangles it covers only the
// pixel centres it happens to cross, as the software path's line it covers its whole length.
TEST(BasicInstanceRenderer, ADistantThinRouteIsAnUnbrokenLineOnTheSoftwarePath) {
    // Draws one route three times: as a line, as triangles, and as a line with a box of half the
    // length. Each time it counts the covered columns on both sides of the middle.
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    {
        InstanceScene full(gpu, kShadingFull, kViewBaseColor);
        ASSERT_NE(full.config, nullptr);
        EXPECT_EQ(full.config->lines, VK_NULL_HANDLE);
    }
    InstanceScene scene(gpu, kShadingSoftware, kViewBaseColor);
    ASSERT_NE(scene.config, nullptr);
    ASSERT_NE(scene.config->lines, VK_NULL_HANDLE);
    // The detail distances are measured from the eye: far enough for the reduced tier.
    scene.camera->eye[2] = 600.0F;
    // Ten units long (100 pixels), 0.02 across (a fifth of a pixel), rising a pixel every
    // sixteen columns.
    RenderResources conduit = conduit_of(scene.cube);
    // The view and projection matrices are left as they are, so the picture keeps its scale of 10
    // pixels per unit although the eye is far away.
    RenderEntity route = cube_at(&conduit, 0.0F, 2.0F, 10.0F);
    // Element 1 lifts y by 0.625 along the model's unit length, which is 6.25 pixels over 100
    // columns, or one in sixteen. Element 5 shrinks the height to 0.02 units, 0.2 pixels.
    route.modelMatrix[1] = 0.625F;
    route.modelMatrix[5] = 0.02F;
    route.lodClass = kRenderLodClassPowerRoute;
    std::vector<RenderEntity*> list = {&route};
    // Columns covered in the route's left and right halves, short of its middle and ends.
    const auto covered = [](const std::vector<std::uint8_t>& image, float from, float to) {
        return green_columns(image, from, to, 0, kSide - 1);
    };
    // 125 - 85 = 40 columns; the ends at 4.5 stop short of the route's ends at 5.
    const auto half =
        static_cast<std::uint64_t>(pixel_x(4.5F)) - static_cast<std::uint64_t>(pixel_x(0.5F));
    struct Run {
        const char* lines;
        float box_min_x;  // the model's box: its right half alone from 0
        std::uint64_t left = 0;
        std::uint64_t right = 0;
        BasicInstanceDrawStats drawn{};
    };
    Run runs[3] = {{"1", -0.5F}, {"0", -0.5F}, {"1", 0.0F}};
    for (Run& run : runs) {
        SCOPED_TRACE(testing::Message() << "lines " << run.lines << " box from " << run.box_min_x);
        // The route points at conduit, so changing the box here reaches the next draw. The
        // variable below must be set before the renderer is created for the setting to apply.
        conduit.ownBounds.min[0] = run.box_min_x;
        drav_native_test::ScopedEnv lines("DRAV_RENDER_ROUTE_LINES", run.lines);
        const std::string log = create_scene_renderer(scene);
        ASSERT_NE(scene.renderer, nullptr);
        EXPECT_NE(log.find(std::string("[route-lines] scope=primary enabled=") + run.lines),
                  std::string::npos)
            << log;
        const std::vector<std::uint8_t> image = scene.draw(list, &run.drawn);
        save_rgba(image,
                  std::string("route-lines-") + run.lines + (run.box_min_x < 0 ? "" : "-half"));
        run.left = covered(image, -4.5F, -0.5F);
        run.right = covered(image, 0.5F, 4.5F);
        destroyBasicInstanceRenderer(scene.renderer);
        scene.renderer = nullptr;
    }
    EXPECT_EQ(runs[0].drawn.draws, 1U);
    EXPECT_EQ(runs[0].drawn.triangles, 0U);
    EXPECT_EQ(runs[0].left + runs[0].right, 2 * half) << "the line leaves no column out";
    EXPECT_EQ(runs[1].drawn.triangles, 12U);
    // As triangles the strip is 0.2 pixels high and rises 1/16 pixel per column, so it crosses
    // pixel centres in about 0.2 * 16 = 3.2 of every 16 columns, roughly 16 of the 80 counted and
    // well below 40.
    EXPECT_LT(runs[1].left + runs[1].right, half) << "the thin triangles break up";
    // The line spans the model's own box, not a fixed length.
    EXPECT_EQ(runs[2].left, 0U);
    EXPECT_EQ(runs[2].right, half);
}

// Lines of two groups, three routes each, drawn from one stream of per-vertex records: every
// route on its own row, each group's lines as long as its model's box, nothing between the rows.
TEST(BasicInstanceRenderer, LinesOfSeveralGroupsEachTakeTheirOwnRecords) {
    // The two groups' routes alternate in the list and in the picture. If a group read the other's
    // records, its lines would show in the wrong rows or with the wrong length.
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    InstanceScene scene(gpu, kShadingSoftware, kViewBaseColor);
    ASSERT_NE(scene.config, nullptr);
    ASSERT_NE(scene.config->lines, VK_NULL_HANDLE);
    scene.camera->eye[2] = 600.0F;
    RenderResources whole = conduit_of(scene.cube);
    RenderResources right_half = whole;
    right_half.key = "models/half-conduit.glb";
    right_half.ownBounds.min[0] = 0.0F;
    const float whole_rows[3] = {-5.0F, -1.0F, 3.0F};
    const float half_rows[3] = {-3.0F, 1.0F, 5.0F};
    std::vector<RenderEntity> routes;
    for (int i = 0; i < 3; ++i) {
        routes.push_back(cube_at(&whole, 0.0F, whole_rows[i], 10.0F));
        routes.push_back(cube_at(&right_half, 0.0F, half_rows[i], 10.0F));
    }
    std::vector<RenderEntity*> list;
    for (RenderEntity& route : routes) {
        route.modelMatrix[5] = 0.02F;
        route.lodClass = kRenderLodClassPowerRoute;
        list.push_back(&route);
    }
    create_scene_renderer(scene);
    ASSERT_NE(scene.renderer, nullptr);
    BasicInstanceDrawStats drawn{};
    const std::vector<std::uint8_t> image = scene.draw(list, &drawn);
    save_rgba(image, "route-lines-groups");
    EXPECT_EQ(drawn.draws, 2U);
    EXPECT_EQ(drawn.instancesDrawn, 6U);
    EXPECT_EQ(drawn.triangles, 0U);
    // Columns from `from` to `to` with a green pixel within a row of the world row `y`.
    const auto covered = [&image](float y, float from, float to) {
        // A route at y = -5 lies at row 130 exactly, on the edge between two pixel rows, so the
        // rows next to it are accepted too.
        const auto row = static_cast<std::uint32_t>(pixel_y(y));
        return green_columns(image, from, to, row - 1, row + 1);
    };
    const auto half =
        static_cast<std::uint64_t>(pixel_x(4.5F)) - static_cast<std::uint64_t>(pixel_x(0.5F));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "route pair " << i);
        EXPECT_EQ(covered(whole_rows[i], -4.5F, -0.5F), half);
        EXPECT_EQ(covered(whole_rows[i], 0.5F, 4.5F), half);
        // A half route must stay empty left of the middle; with the whole model's box it would
        // cover 40 columns here.
        EXPECT_EQ(covered(half_rows[i], -4.5F, -0.5F), 0U);
        EXPECT_EQ(covered(half_rows[i], 0.5F, 4.5F), half);
    }
    // These rows lie 1 unit, or 10 pixels, from the nearest routes, beyond the one row of
    // tolerance.
    for (const float between : {-4.0F, -2.0F, 0.0F, 2.0F, 4.0F})
        EXPECT_EQ(covered(between, -4.5F, 4.5F), 0U) << "row " << between;
}
