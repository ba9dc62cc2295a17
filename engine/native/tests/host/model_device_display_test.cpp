// Models on lavapipe: a compiled preparation promoted in bounded steps and bound to a material set
// of the basic pipeline, cancelled mid-copy, and drawn through a resident record; the registry's
// shared images, one-pixel defaults and skins. Fixtures come from tools/models/make_fixtures.py.

#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "gpu/memory_ledger.h"
#include "gpu/textures.h"
#include "image/image_files.h"
#include "model/model_preparation.h"
#include "offscreen_target.h"
#include "renderer/basic_instance_renderer.h"
#include "renderer/environment_lighting.h"
#include "renderer/frame_context.h"
#include "renderer/gpu_layouts.h"
#include "renderer/level_of_detail.h"
#include "renderer/model_promotion.h"
#include "renderer/pipelines/basic/basic_pipeline.h"
#include "renderer/primary_pass.h"
#include "renderer/renderresources.h"
#include "renderer/shadow_pass.h"
#include "renderer_gpu_support.h"
#include "scene/basic_submission_plan.h"
#include "scene/camera.h"
#include "scene/primary_scene.h"
#include "scene/visibility/render_visibility.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace drav_gpu_test;

// Ends in a slash, because the shader file names are appended directly.
const std::string kShaders = std::string(DRAV_PACKAGE_DIR) + "/assets/shaders/";

// Runs the fixture script once per process, on first use, and keeps the folder until the process
// ends. A failed script is reported only in the test that called this first; later tests then fail
// when they read their files.
const std::filesystem::path& fixtures() {
    static const drav_test::TempDir dir;
    static const bool written = [] {
        const auto result = drav_test::run_python(
            drav_test::source_path("tools/models/make_fixtures.py"), {"--device", dir.path()});
        EXPECT_EQ(result.status, 0) << result.err;
        return result.status == 0;
    }();
    (void)written;
    return dir.path();
}

// Reads the count of live device allocations from the memory ledger. Tests take it once after
// building their scene and compare it again at the end, so the scene's own allocations cancel out.
std::uint64_t live_allocations() {
    VulkanMemoryTelemetry telemetry{};
    getVulkanMemoryTelemetry(&telemetry);
    return telemetry.liveAllocations;
}

// The basic pipeline's descriptor pool behind a primary pass record that owns nothing else.
struct MaterialScene {
    // The order follows the dependencies: the services need the sampler, the shadow pass needs the
    // services, and the pipeline configuration needs both the render pass and the shadow pass's
    // descriptor set layout. Model loading finds the descriptor pool through gpu.app.primary_pass,
    // so that pointer is set last, when the configuration exists.
    explicit MaterialScene(Gpu& gpu) : gpu(gpu) {
        VulkanDeviceContext* c = gpu.context;
        EXPECT_EQ(createTextureSampler(c, &sampler), 1);
        gpu.app.sampler = sampler;
        services = rendererDeviceServicesCreate(c, gpu.pool, sampler);
        environment = createEnvironmentLighting(&gpu.app, 0);
        ShadowPassCreateInfo shadow_info{};
        shadow_info.services = services;
        shadow_info.resolution = 1;
        shadow_info.vertexPath = shadow_vertex.c_str();
        shadow = createShadowPassContext(shadow_info);
        render_pass = createBasicPipelineRenderPass(c->device, VK_FORMAT_R8G8B8A8_UNORM,
                                                    c->depth_format, true);
        config = createBasicShaderPipelineConfig(
            c, {64, 64}, render_pass, 0, 1, 2, 1, 1, 1, 1, shadowPassDescriptorSetLayout(shadow),
            (kShaders + "basic.vert.spv").c_str(), (kShaders + "basic.frag.spv").c_str());
        pass.device = c->device;
        pass.config = config;
        gpu.app.primary_pass = &pass;
    }
    // Tears down in roughly the reverse order of the constructor, after the device has gone idle,
    // since Vulkan objects must not be destroyed while submitted work still uses them.
    ~MaterialScene() {
        VkDevice d = gpu.device();
        vkDeviceWaitIdle(d);
        // The pass is a member and dies with this scene, so the application context must not keep
        // pointing at it.
        gpu.app.primary_pass = nullptr;
        destroyPipelineConfig(gpu.context, config);
        vkDestroyRenderPass(d, render_pass, nullptr);
        destroyShadowPassContext(shadow);
        destroyEnvironmentLighting(&gpu.app, environment);
        rendererDeviceServicesDestroy(services);
        vkDestroySampler(d, sampler, nullptr);
    }
    Gpu& gpu;
    VkSampler sampler = VK_NULL_HANDLE;
    RendererDeviceServices* services = nullptr;
    EnvironmentLighting* environment = nullptr;
    // Kept as a member so that the character pointer given to the shadow pass stays valid for the
    // whole life of the scene.
    std::string shadow_vertex = kShaders + "shadow.vert.spv";
    ShadowPassContext* shadow = nullptr;
    VkRenderPass render_pass = VK_NULL_HANDLE;
    PipelineConfig* config = nullptr;
    PrimaryPass pass{};
};

// ---- Promotion.

// The renderer's operations, with every finish's reported device bytes summed.
std::uint64_t g_finished_bytes = 0;
// Returns a copy of the renderer's operation table in which the two finish calls are wrapped to
// add up the bytes they report. That gives the tests a total reached independently of the
// promotion's own resident_bytes.
const ModelUploadOperations& counting_operations() {
    static const ModelUploadOperations ops = [] {
        ModelUploadOperations o = *renderer_model_upload_operations();
        // Static, because the table holds plain function pointers: only lambdas without captures
        // convert to those, and such a lambda can still read a static variable.
        static const auto finish_buffer = o.finishBufferUpload;
        static const auto finish_image = o.finishSampledImageUpload;
        o.finishBufferUpload = [](VulkanDeviceContext* c, ResidentBufferUpload* u,
                                  BufferAllocation* out, std::uint64_t* bytes) {
            const bool ok = finish_buffer(c, u, out, bytes);
            // A failed finish adds nothing, so the total covers only resources that became
            // resident.
            if (ok) g_finished_bytes += *bytes;
            return ok;
        };
        o.finishSampledImageUpload = [](VulkanDeviceContext* c, ResidentImageUpload* u,
                                        VkImage* image, VkDeviceMemory* memory, VkImageView* view,
                                        std::uint64_t* bytes) {
            const bool ok = finish_image(c, u, image, memory, view, bytes);
            if (ok) g_finished_bytes += *bytes;
            return ok;
        };
        return o;
    }();
    return ops;
}

// The object behind the promotion device's opaque owner pointer. The callbacks count in it how
// often they were called, and reach the material scene and its Vulkan device through it.
struct Owner {
    MaterialScene* scene;
    int retained = 0;
    int released = 0;
    int retired = 0;
};

struct PromotionScene {
    explicit PromotionScene(Gpu& gpu) : scene(gpu) {
        owner.scene = &scene;
        // The initializer is positional: context, command pool, owner, then the callbacks to
        // retain, release, retire, bind a material and release a material. Two neighbours of the
        // same type can be swapped without a compile error.
        const ModelPromotionDeviceContext description{
            &gpu.app,
            gpu.pool,
            &owner,
            [](void* o) { ++static_cast<Owner*>(o)->retained; },
            [](void* o) { ++static_cast<Owner*>(o)->released; },
            [](void* o) {
                auto* owner = static_cast<Owner*>(o);
                ++owner->retired;
                // Retiring waits until the whole device is idle, so after a cancelled copy nothing
                // can still be reading or writing the resources about to be freed.
                return static_cast<std::int32_t>(vkDeviceWaitIdle(owner->scene->gpu.device()));
            },
            [](void* o, const void* data, ResidencyMaterialSet* out) {
                // The promotion side knows only an opaque material set. This callback converts it
                // to a descriptor set, lets bind_model_material fill it from the basic pipeline's
                // pool, and writes the handle back in opaque form.
                MaterialScene& s = *static_cast<Owner*>(o)->scene;
                VkDescriptorSet set = descriptor_set_of_residency_material_set(*out);
                const auto result = static_cast<std::uint32_t>(bind_model_material(
                    &s.pass, s.sampler, static_cast<const ModelDeviceData*>(data), &set));
                *out = residency_material_set_of_descriptor_set(set);
                return result;
            },
            [](void* o, ResidencyMaterialSet* material_set) {
                // Gives the set back to the same primary pass that it was bound through, then
                // stores the handle as the release left it.
                VkDescriptorSet set = descriptor_set_of_residency_material_set(*material_set);
                EXPECT_EQ(primaryPassReleaseMaterialDescriptorSet(
                              &static_cast<Owner*>(o)->scene->pass, &set),
                          0);
                *material_set = residency_material_set_of_descriptor_set(set);
            }};
        device =
            create_model_promotion_device_with_operations(&description, &counting_operations());
        EXPECT_NE(device, nullptr);
        // Preparation is a separate void method because it uses ASSERT, which returns from the
        // function and so cannot be used in a constructor. When one fails, only that method ends
        // and the constructor still completes.
        prepare();
    }
    // A test has to destroy its promotion before this runs. Releasing the device must give up its
    // hold on the owner exactly once, which the last check confirms while the owner still exists.
    ~PromotionScene() {
        destroyModelPreparation(preparation);
        table->release_device(device);
        EXPECT_EQ(owner.released, 1);
    }

    // four_textures.glb with its normal texture replaced by a 16-bit float layer.
    void prepare() {
        glb = drav_test::read_file(fixtures() / "four_textures.glb");
        std::uint64_t texels = 0;
        // Adds up the texels of the full mip chain from 64 by 32 down to 1 by 1: 2048 + 512 + 128
        // + 32 + 8 + 2 + 1 = 2731 in seven levels. The lower bound of 1 matters at the end, where
        // 2 by 1 would otherwise halve to a height of 0.
        for (std::uint32_t w = 64, h = 32;; w = std::max(1U, w / 2), h = std::max(1U, h / 2)) {
            texels += std::uint64_t{w} * h;
            if (w == 1 && h == 1) break;
        }
        // Four half floats per texel give 2731 * 4 = 10924 values, or 21848 bytes.
        halves.assign(texels * 4, 0x3C00);  // 1.0 in every channel
        for (std::size_t i = 0; i < halves.size(); i += 4)
            halves[i] = 0x3800;  // red 0.5
        // The byte size is twice the element count because each half takes two bytes. The layer
        // points into the halves member, which, like the glb bytes, outlives the preparation.
        const CompiledTextureLayer layer{
            1, 0, reinterpret_cast<const std::uint8_t*>(halves.data()), halves.size() * 2, 64, 32,
            7, 4};
        ASSERT_EQ(prepareCompiledModelAsset(reinterpret_cast<const std::uint8_t*>(glb.data()),
                                            glb.size(), &layer, 1, 1 << 22, &preparation),
                  0U);
        PreparedTexture normal{};
        ASSERT_EQ(modelPreparationTextureAt(preparation, 1, &normal), 0U);
        // The encoding matches the layer's last field, which shows that the supplied layer took
        // the place of the texture in the file.
        ASSERT_EQ(normal.encoding, 4U);
        ModelMorph morph{};
        ASSERT_EQ(modelPreparationMorph(preparation, &morph), 0U);
        ASSERT_NE(morph.blob, nullptr);
        // Kept so that a test can compare the size of the bound storage buffer with what the
        // preparation produced.
        morph_bytes = morph.size;
    }

    // Starts a promotion on the prepared model. The out pointer begins as null, so callers can
    // assert on the returned value after a start that wrote nothing.
    ModelPromotion* begin() {
        void* out = nullptr;
        EXPECT_EQ(table->begin_promotion(device, preparation, 1 << 24, kStep, kStep, &out), 0U);
        return static_cast<ModelPromotion*>(out);
    }

    // Steps as a frame would, until the promotion leaves progress. The bound is time, not a count
    // of steps: while the device copies, a step only polls its fence, and on a loaded machine the
    // copies can outlast any fixed number of polls.
    std::uint32_t run(ModelPromotion* promotion, int* steps) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int i = 1; std::chrono::steady_clock::now() < give_up; ++i) {
            std::uint64_t bytes = 0;
            const std::uint32_t status = table->step_promotion(device, promotion, kStep, &bytes);
            // No step may report more bytes than its budget, whatever phase it is in.
            EXPECT_LE(bytes, kStep);
            // Status 1 means more work is left. Every other value ends the loop and is returned
            // with the number of steps taken; 0 is success.
            if (status != 1) {
                *steps = i;
                return status;
            }
            std::this_thread::yield();
        }
        // A value the tests never expect, returned when the time ran out. The step count is left
        // as it was in that case.
        return 99;
    }

    // The budget per step, 65536 bytes. The whole float mip chain takes 21848 bytes, so it fits
    // into a single step.
    static constexpr std::uint64_t kStep = 64 * 1024;
    // Declared first and therefore destroyed last: the callbacks use this scene while the
    // destructor above releases the device.
    MaterialScene scene;
    Owner owner;
    ModelPromotionDevice* device = nullptr;
    const drav_entry_abi::RawModelPromotionTableV1* table = dravModelPromotionApiV1();
    std::string glb;
    std::vector<std::uint16_t> halves;
    ModelPreparation* preparation = nullptr;
    std::uint64_t morph_bytes = 0;
};

TEST(ModelPromotionOnDevice, PromotesBindsAndReleasesEverything) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    PromotionScene s(gpu);
    ASSERT_NE(s.device, nullptr);
    // Taken after the scene is complete, so the difference further down counts only what the
    // promotion itself allocates.
    const std::uint64_t live_before = live_allocations();
    // The counter is a global that keeps adding across tests, so it has to be reset before the
    // promotion starts.
    g_finished_bytes = 0;
    ModelPromotion* promotion = s.begin();
    ASSERT_NE(promotion, nullptr);
    int steps = 0;
    ASSERT_EQ(s.run(promotion, &steps), 0U);
    // Seven copying phases of a chunk at least, a step each (a step submits one chunk at the
    // most), and the step that collects the last copy and binds.
    EXPECT_GE(steps, 7 + 1);
    // The promotion's own figure must equal the sum collected by the wrapped finish calls, so a
    // resource counted twice or left out would show here.
    EXPECT_EQ(s.table->resident_bytes(s.device, promotion), g_finished_bytes);
    EXPECT_GT(g_finished_bytes, 0U);
    // Vertices, indices, four images and the morph buffer.
    EXPECT_EQ(live_allocations(), live_before + 7);

    const ModelDeviceData* data = modelPromotionResident(s.device, promotion);
    ASSERT_NE(data, nullptr);
    ModelMaterialBindings bindings{};
    ASSERT_TRUE(model_material_bindings(data, &bindings));
    // The morph data is bound as the material's storage buffer, over exactly the size the
    // preparation reported.
    EXPECT_EQ(bindings.storageBuffer, data->morphBuffer.buffer);
    EXPECT_EQ(bindings.storageRange, s.morph_bytes);
    EXPECT_EQ(data->morphBytes, s.morph_bytes);
    for (std::uint32_t i = 0; i < 4; ++i) {
        // The model has four textures, and each slot refers to the image with its own number.
        EXPECT_EQ(data->textureSlots[i], i);
        EXPECT_NE(bindings.views[i], VK_NULL_HANDLE);
    }
    EXPECT_NE(modelPromotionMaterial(s.device, promotion), VK_NULL_HANDLE);
    // Read while the promotion still holds its material set, so destroying it must lower the count
    // by exactly one.
    const std::uint64_t sets = getLiveManagedDescriptorSetCount();
    s.table->destroy_promotion(s.device, promotion);
    EXPECT_EQ(live_allocations(), live_before);
    EXPECT_EQ(getLiveManagedDescriptorSetCount(), sets - 1);
    EXPECT_EQ(s.owner.retired, 0);  // nothing was in flight
}

TEST(ModelPromotionOnDevice, ACancelMidCopyWaitsAndReleasesEverything) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    PromotionScene s(gpu);
    const std::uint64_t live_before = live_allocations();
    ModelPromotion* promotion = s.begin();
    ASSERT_NE(promotion, nullptr);
    // Into the first texture phase, with a copy submitted.
    std::uint64_t bytes = 0;
    // Keeps stepping until phase 2 has been reached and an image copy has a fence, which means it
    // has been submitted. Each of these steps must still report progress, or the cancel below
    // would come too late to interrupt anything.
    while (model_promotion_upload(promotion)->phase < 2 ||
           model_promotion_upload(promotion)->imageUpload.pending.fence == VK_NULL_HANDLE) {
        ASSERT_EQ(s.table->step_promotion(s.device, promotion, PromotionScene::kStep, &bytes), 1U);
    }
    EXPECT_GT(live_allocations(), live_before);
    // Returns 1 while a copy is still in flight and 0 when nothing is pending. Which one comes
    // back depends on how fast the device was, so both are accepted.
    const std::uint32_t cancelled = s.table->cancel_promotion(s.device, promotion);
    EXPECT_LE(cancelled, 1U);
    // A cancelled promotion does no further work, and stepping it reports status 3.
    EXPECT_EQ(s.table->step_promotion(s.device, promotion, PromotionScene::kStep, &bytes), 3U);
    s.table->destroy_promotion(s.device, promotion);
    // The device is waited for only when the cancel reported a copy in flight, so the retire count
    // has to agree with the cancel's answer.
    EXPECT_EQ(s.owner.retired, cancelled == 1 ? 1 : 0);
    EXPECT_EQ(live_allocations(), live_before);
}

// ---- A promoted model drawn through a resident record.

constexpr std::uint32_t kSide = 64;

// An offscreen colour and depth target with a camera, an instance renderer and a submission plan.
// It borrows the render pass, layouts, pipelines and lighting views of the MaterialScene, so it
// has to be destroyed before that scene.
struct DrawTarget {
    DrawTarget(Gpu& gpu, MaterialScene& scene) : gpu(gpu), scene(scene) {
        VulkanDeviceContext* c = gpu.context;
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
        // Built for the scene's render pass, which draw() also begins. Vulkan requires the
        // framebuffer and the render pass to be compatible.
        framebuffers = createColorDepthImageViewFramebuffers(c->device, &color.view, depth->view, 1,
                                                             {kSide, kSide}, scene.render_pass);
        camera = createDefaultCamera();
        // Orthographic top view of x and y in -1..1, as the instance renderer's own test does.
        const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Negates y because Vulkan's clip space points down, so that positive y lands in the upper
        // half of the image. The z scale of -0.1 keeps z from -10 to 0 within the depth range, and
        // geometry at z 0 gets depth 0.
        const float projection[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -0.1F, 0, 0, 0, 0, 1};
        std::memcpy(camera->view, view, sizeof(view));
        std::memcpy(camera->projection, projection, sizeof(projection));
        lighting.sceneOpacity = 1.0F;
        BasicInstanceRendererCreateInfo info{};
        info.services = scene.services;
        info.pool = scene.config->descriptorPool;
        info.vertexLayout = scene.config->setLayouts[0];
        info.fragmentLayout = scene.config->setLayouts[1];
        info.pipelineLayout = scene.config->pipelineLayout;
        // Copies as many bytes as the destination array holds, so both pipeline arrays need the
        // same layout.
        std::memcpy(info.pipelines, scene.config->pipelines, sizeof(info.pipelines));
        info.irradianceView = environmentLightingIrradianceView(scene.environment);
        info.specularView = environmentLightingPrefilteredSpecularView(scene.environment);
        info.brdfView = environmentLightingBrdfLutView(scene.environment);
        info.sampler = environmentLightingSampler(scene.environment);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        renderer = createBasicInstanceRenderer(info);
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        plan = create_primary_scene_plan(renderer);
    }
    // Waits for the device first, then destroys the plan before the renderer it was created from.
    ~DrawTarget() {
        VkDevice d = gpu.device();
        vkDeviceWaitIdle(d);
        basicSubmissionPlanDestroy(plan);
        destroyBasicInstanceRenderer(renderer);
        destroySwapChainFramebuffers(d, framebuffers, 1);
        destroyImageMemory(d, depth);
        // The colour image is a member, so the call gets a heap copy holding the same handles.
        // After this the member refers to destroyed objects.
        destroyImageMemory(d, new ImageAllocation(color));
        destroyCamera(camera);
    }

    // Renders the entities once and returns the pixels as tightly packed RGBA bytes. The plan is
    // prepared first, the renderer is synchronized with it, and only then are the draws recorded,
    // since recording uses what the two earlier steps set up.
    std::vector<std::uint8_t> draw(std::vector<RenderEntity*>& entities) {
        RenderVisibleEntityList list{.entities = entities.data(),
                                     .count = entities.size(),
                                     .capacity = kRenderVisibleEntityCapacity,
                                     .culling = 1};
        EXPECT_TRUE(
            prepare_basic_instance_scene(plan, renderer, &list, camera, &lighting, local.data()));
        EXPECT_TRUE(syncBasicInstanceRenderer(renderer, local.data()));
        VkCommandBuffer cb = begin_single_time_commands(gpu.device(), gpu.pool);
        VkClearValue clears[2]{};
        // Clears to opaque black, so a pixel that no triangle covers has a colour sum of 0. The
        // test relies on this to find the area outside the quad.
        clears[0].color = {{0.0F, 0.0F, 0.0F, 1.0F}};
        clears[1].depthStencil = {1.0F, 0};
        VkRenderPassBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        begin.renderPass = scene.render_pass;
        begin.framebuffer = framebuffers[0];
        begin.renderArea = {{0, 0}, {kSide, kSide}};
        begin.clearValueCount = 2;
        begin.pClearValues = clears;
        vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
        const VkViewport viewport{0, 0, float(kSide), float(kSide), 0, 1};
        const VkRect2D scissor{{0, 0}, {kSide, kSide}};
        vkCmdSetViewport(cb, 0, 1, &viewport);
        vkCmdSetScissor(cb, 0, 1, &scissor);
        // Keeps the statistics of this recording in drawn, where a test can read them after the
        // call.
        drawn = recordBasicInstanceRenderer(renderer, cb, shadowPassDescriptorSet(scene.shadow));
        vkCmdEndRenderPass(cb);
        EXPECT_TRUE(endSingleTimeCommands(gpu.device(), gpu.pool, cb, gpu.queue()));
        // Reads one mip level with four bytes per pixel. This comes after the submission above,
        // because before it the image holds no result yet.
        return gpu.read_levels(color.image, kSide, kSide, 1, 4);
    }

    Gpu& gpu;
    MaterialScene& scene;
    ImageAllocation color{};
    ImageAllocation* depth = nullptr;
    VkFramebuffer* framebuffers = nullptr;
    HostCamera* camera = nullptr;
    LightingUniform lighting{};
    std::vector<std::uint8_t> local = std::vector<std::uint8_t>(kLocalLightingUniformBytes, 0);
    BasicInstanceRenderer* renderer = nullptr;
    BasicSubmissionPlan* plan = nullptr;
    BasicInstanceDrawStats drawn{};
};

TEST(ModelPromotionOnDevice, APromotedModelDrawsItsBaseColourThroughAResidentRecord) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    // Selects the view that outputs the base colour alone, so the expected pixels follow from the
    // texture without any lighting. It is set before the scene creates its pipelines.
    gpu.context->material.view = kViewBaseColor;
    PromotionScene s(gpu);
    ModelPromotion* promotion = s.begin();
    int steps = 0;
    ASSERT_EQ(s.run(promotion, &steps), 0U);
    // Declared after the promotion scene and so destroyed before it, as the borrowed pipelines
    // require.
    DrawTarget target(gpu, s.scene);
    ASSERT_NE(target.renderer, nullptr);

    // Counts how often the resident record takes and gives up its hold on the object behind it.
    // The checks at the end use these counts to see when the record really dies.
    struct Holder {
        int retained = 0;
        int released = 0;
    } holder;
    void* out = nullptr;
    // Wraps the promotion in a render resource record, the same type that model files load into,
    // so the instance renderer can draw it through an ordinary entity.
    ASSERT_EQ(dravResidentRenderApiV1()->create(
                  dravResidentRenderApiV1(), s.device, promotion, 464, &holder,
                  [](void* h) { ++static_cast<Holder*>(h)->retained; },
                  [](void* h) { ++static_cast<Holder*>(h)->released; }, &out),
              0U);
    auto* record = static_cast<RenderResources*>(out);
    // The unit quad covers the upper-right quadrant of the view.
    RenderEntity entity{};
    entity.alpha = 1.0F;
    entity.renderComponentMask = ~std::uint64_t{0};
    entity.lodClass = 10;
    entity.renderResourcesFull = record;
    // The identity leaves the quad at 0 to 1 in x and y. With the flipped projection this is x 32
    // to 63 and y 0 to 31 of the 64 by 64 image.
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(entity.modelMatrix, m, sizeof(m));
    std::vector<RenderEntity*> list = {&entity};
    const auto pixels = target.draw(list);
    save_rgba(pixels, kSide, kSide, "promoted-quad-base-colour");
    // One entity with one quad: a single draw of two triangles.
    EXPECT_EQ(target.drawn.draws, 1U);
    EXPECT_EQ(target.drawn.triangles, 2U);
    // texcoord 0 of a repeating sampler blends the base colour's four corner texels
    // (make_fixtures.png(64, 32, 1)): red (37 + 218 + 101 + 26) / 4, green and blue 5 and 10 more.
    auto at = [&](std::uint32_t x, std::uint32_t y, int c) {
        return static_cast<int>(pixels[(std::size_t{y} * kSide + x) * 4 + c]);
    };
    // The centre of the quad and two points near opposite corners. All three must show the same
    // colour, because the whole quad samples one texture coordinate. The averages are 95.5, 100.5
    // and 105.5, and the tolerance of 3 covers rounding.
    for (const auto& p : {std::pair{48U, 16U}, std::pair{36U, 4U}, std::pair{60U, 28U}}) {
        EXPECT_NEAR(at(p.first, p.second, 0), 96, 3) << p.first << "," << p.second;
        EXPECT_NEAR(at(p.first, p.second, 1), 101, 3) << p.first << "," << p.second;
        EXPECT_NEAR(at(p.first, p.second, 2), 106, 3) << p.first << "," << p.second;
    }
    // One point in each of the other three quadrants, which must still show the black of the
    // clear.
    for (const auto& p : {std::pair{16U, 16U}, std::pair{48U, 48U}, std::pair{16U, 48U}}) {
        EXPECT_EQ(at(p.first, p.second, 0) + at(p.first, p.second, 1) + at(p.first, p.second, 2), 0)
            << "outside the quad at " << p.first << "," << p.second;
    }
    // The recorded frame pins the record: the holder's release leaves it to the frame's end.
    FrameContext frame{};
    // Makes the frame look like one that is being recorded, with its image acquired, before the
    // renderer pins its resources to it.
    frame.active = 1;
    frame.image_acquired = 1;
    ASSERT_TRUE(pinBasicInstanceRendererResources(target.renderer, &frame));
    ASSERT_EQ(frame.retained_count, 1U);
    // Gives up the test's own reference. The pin taken by the frame is now the last one, so the
    // holder must not be released yet.
    release_render_resources_reference(nullptr, record);
    EXPECT_EQ(holder.released, 0);
    // Does by hand what the end of the frame does with its list: each entry carries the resource
    // and the function that releases it.
    frame.retained[0].release(frame.retained[0].resource);
    EXPECT_EQ(holder.released, 1);
    // Pinning adds a reference to the record, not to the holder, so the holder was retained once
    // in total.
    EXPECT_EQ(holder.retained, 1);
    // Comes after the record is gone, because the record refers to the promotion's device data.
    s.table->destroy_promotion(s.device, promotion);
}

// ---- The registry.

std::string fixture(const char* name) {
    // Returns a string by value, so a c_str() taken from it is valid only within the same full
    // expression.
    return (fixtures() / name).string();
}

TEST(RenderResourcesOnDevice, SharedImagesAndDefaultsLiveUntilTheLastHolder) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    MaterialScene scene(gpu);
    ASSERT_NE(scene.config, nullptr);
    // Taken after the scene is built and before the first model, so the last check covers the
    // models alone.
    const std::uint64_t live_before = live_allocations();
    RenderResources* a = createRenderResourcesFromFile(&gpu.app, fixture("shared_a.glb").c_str());
    RenderResources* b = createRenderResourcesFromFile(&gpu.app, fixture("shared_b.glb").c_str());
    RenderResources* plain = createRenderResourcesFromFile(&gpu.app, fixture("plain.glb").c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(a->materialSetCount, 1);
    EXPECT_NE(a->materialSets[0].descriptorSet, VK_NULL_HANDLE);
    EXPECT_NE(a->vertexBuffer->buffer, VK_NULL_HANDLE);
    EXPECT_NE(a->indexBuffer->buffer, VK_NULL_HANDLE);
    const RenderMaterialSet& sa = a->materialSets[0];
    const RenderMaterialSet& sb = b->materialSets[0];
    const RenderMaterialSet& sp = plain->materialSets[0];
    // The same identity shares one image; base colour and emissive share it within a model too.
    EXPECT_EQ(sa.baseColor, sb.baseColor);
    EXPECT_EQ(sa.baseColor, sa.emissive);
    // Two models with two uses each, base colour and emissive, make four references to one image.
    EXPECT_EQ(get_image_memory_reference_count(sa.baseColor), 4);
    // One-pixel defaults: once per profile, shared by every model.
    EXPECT_EQ(sa.normal, sb.normal);
    EXPECT_EQ(sa.normal, sp.normal);
    EXPECT_EQ(sa.metalRoughness, sp.metalRoughness);
    EXPECT_NE(sp.baseColor, sp.metalRoughness);  // white pixels under profiles 1 and 3
    EXPECT_NE(sp.baseColor, sp.emissive);        // white and black
    // One reference from each of the three models.
    EXPECT_EQ(get_image_memory_reference_count(sp.normal), 3);
    // base (a), normal, metal-roughness, plain's base and emissive.
    EXPECT_EQ(get_image_memory_cache_entry_count(), 5U);

    // The pointer is copied out before the model is released, because sa refers into that model's
    // own record.
    ImageAllocation* shared = sa.baseColor;
    release_render_resources_reference(&gpu.app, a);
    // Releasing the first model gives back its two uses, and the second model's two remain.
    EXPECT_EQ(get_image_memory_reference_count(shared), 2);
    EXPECT_EQ(b->materialSets[0].baseColor, shared);
    release_render_resources_reference(&gpu.app, b);
    release_render_resources_reference(&gpu.app, plain);
    // The last holder is gone: the registry and the image cache are empty, and the device memory
    // is back at its starting level.
    EXPECT_EQ(getRenderResourceEntryCount(), 0U);
    EXPECT_EQ(get_image_memory_cache_entry_count(), 0U);
    EXPECT_EQ(live_allocations(), live_before);
}

// The cached image of one skin file, found by uploading the same file again (a cache hit).
ImageAllocation* cached(renderer_context* app, const std::string& path, std::uint32_t profile) {
    ImageData image{};
    EXPECT_TRUE(readImageDataByPath(path.c_str(), &image)) << path;
    ImageAllocation* found = nullptr;
    // Uploading an image that is already cached returns the existing allocation and adds a
    // reference. The profile is part of the identity, so it has to match the one the skin was
    // loaded with.
    EXPECT_TRUE(tryUploadImageMemory(app, &image, profile, &found));
    delete[] image.pixels;
    // Gives that extra reference back, so reference counts are the same after the call. The
    // returned pointer is only for comparing, and it stays valid only while a loaded model holds
    // the image.
    releaseImageMemory(app->device_context->device, found);
    return found;
}

TEST(RenderResourcesOnDevice, SkinsLoadInNumericOrderUpToFour) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    MaterialScene scene(gpu);
    const std::string order = fixture("skins_order/model.glb");
    RenderResources* r = createRenderResourcesFromFile(&gpu.app, order.c_str());
    ASSERT_NE(r, nullptr);
    // The base material and three skins.
    ASSERT_EQ(r->materialSetCount, 4);
    // Numbers are ordered by value, so 2 comes before 10, where plain text order would put 10
    // first. The name that is not a number comes last.
    const char* const names[] = {"2", "10", "a"};
    for (int i = 0; i < 3; ++i) {
        const std::string skin = fixture("skins_order/skins/") + names[i];
        // Set 0 is the base material, so skin i is found at i + 1. Base colour and emissive use
        // profile 1, the normal map profile 2 and metal-roughness profile 3.
        EXPECT_EQ(r->materialSets[i + 1].baseColor, cached(&gpu.app, skin + "/base.png", 1))
            << names[i];
        EXPECT_EQ(r->materialSets[i + 1].normal, cached(&gpu.app, skin + "/normal.png", 2));
        EXPECT_EQ(r->materialSets[i + 1].metalRoughness,
                  cached(&gpu.app, skin + "/metalrough.png", 3));
        EXPECT_EQ(r->materialSets[i + 1].emissive, cached(&gpu.app, skin + "/emissive.png", 1));
        EXPECT_NE(r->materialSets[i + 1].descriptorSet, VK_NULL_HANDLE);
    }
    // The entry after the last loaded set has no descriptor set.
    EXPECT_EQ(r->materialSets[4].descriptorSet, VK_NULL_HANDLE);

    const std::string six = fixture("skins_six/model.glb");
    // The capture spans only the load, so the comparison below can demand the complete error
    // output and not just part of it.
    testing::internal::CaptureStderr();
    RenderResources* many = createRenderResourcesFromFile(&gpu.app, six.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(many, nullptr);
    // Five sets is the capacity, and the base material takes one. Four of the six skins fit, and
    // the message counts the other two.
    EXPECT_EQ(many->materialSetCount, 5);
    EXPECT_EQ(err, "Ignoring 2 skins for " + six + "; capacity is 5 including the base material\n");
    release_render_resources_reference(&gpu.app, r);
    release_render_resources_reference(&gpu.app, many);
    // The skins' images go with the models, and nothing is left in the cache.
    EXPECT_EQ(get_image_memory_cache_entry_count(), 0U);
}

TEST(RenderResourcesOnDevice, MissingSkinImagesShareTheBaseMaterials) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    MaterialScene scene(gpu);
    const std::string path = fixture("skins_partial/model.glb");
    testing::internal::CaptureStderr();
    RenderResources* r = createRenderResourcesFromFile(&gpu.app, path.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(r, nullptr);
    // Skin "2"'s base.png is not an image: the reader says so, and the skin still loads.
    EXPECT_NE(err.find("[asset-load] severity=error kind=image path=\"" +
                       fixture("skins_partial/skins/2/base.png")),
              std::string::npos)
        << err;
    // The base material and both skins: an image that cannot be read does not remove its skin from
    // the list.
    ASSERT_EQ(r->materialSetCount, 3);
    const RenderMaterialSet& base = r->materialSets[0];
    const RenderMaterialSet& only_base = r->materialSets[1];
    const RenderMaterialSet& unreadable = r->materialSets[2];
    // The first skin brings a base colour of its own, while the second falls back to the base
    // material's image because its file cannot be read.
    EXPECT_NE(only_base.baseColor, base.baseColor);
    EXPECT_EQ(unreadable.baseColor, base.baseColor);
    // Neither skin provides the other three images, so both take them from the base material.
    for (const RenderMaterialSet* skin : {&only_base, &unreadable}) {
        EXPECT_EQ(skin->normal, base.normal);
        EXPECT_EQ(skin->metalRoughness, base.metalRoughness);
        EXPECT_EQ(skin->emissive, base.emissive);
    }
    // The base colour and emissive are one image in the model; each skin adds a reference to
    // each image it shares.
    EXPECT_EQ(get_image_memory_reference_count(base.normal), 3);
    EXPECT_EQ(get_image_memory_reference_count(base.metalRoughness), 3);
    // The model itself uses this image twice, as base colour and emissive. Both skins share it as
    // emissive, which adds 2, and the unreadable skin also uses it as base colour, which adds 1:
    // five in all.
    EXPECT_EQ(get_image_memory_reference_count(base.baseColor), 2 + 2 + 1);
    // The first skin's own image has a single user.
    EXPECT_EQ(get_image_memory_reference_count(only_base.baseColor), 1);
    release_render_resources_reference(&gpu.app, r);
    EXPECT_EQ(get_image_memory_cache_entry_count(), 0U);
}

TEST(RenderResourcesOnDevice, AFailedSkinSetKeepsTheSetsAlreadyFilled) {
    Gpu gpu;
    ASSERT_NE(gpu.context, nullptr);
    MaterialScene scene(gpu);
    RenderResources* r = createRenderResourcesFromFile(&gpu.app, fixture("shared_a.glb").c_str());
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->materialSetCount, 1);
    // The image count and the reference count are noted before the failing load, to show
    // afterwards that it left no trace.
    const std::uint64_t images = get_image_memory_cache_entry_count();
    const std::int32_t base_references =
        get_image_memory_reference_count(r->materialSets[0].normal);
    // A primary pass without its pipeline configuration cannot allocate a set.
    renderer_context refusing = gpu.app;
    PrimaryPass no_sets{};
    // Only the copied context points at the pass without a configuration. gpu.app keeps the
    // working one, which the release at the end goes through.
    refusing.primary_pass = &no_sets;
    testing::internal::CaptureStderr();
    // Adds the skins of another model's folder to a model that is already loaded, so the failure
    // happens with set 0 filled and in use.
    loadSkins(&refusing, r, (fixtures() / "skins_order").c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("]: Failed to allocate fragment descriptor set\n"), std::string::npos)
        << err;
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the output begins with the error's source prefix.
    EXPECT_EQ(err.rfind("Error [engine/native/src/render/renderresources:", 0), 0U) << err;
    // The count does not move and the next entry stays empty, so code that walks the sets up to
    // the count never meets a half-filled skin.
    EXPECT_EQ(r->materialSetCount, 1);
    EXPECT_EQ(r->materialSets[1].baseColor, nullptr);
    EXPECT_EQ(r->materialSets[1].descriptorSet, VK_NULL_HANDLE);
    // The failed skin's uploads and shared references were given back.
    EXPECT_EQ(get_image_memory_cache_entry_count(), images);
    EXPECT_EQ(get_image_memory_reference_count(r->materialSets[0].normal), base_references);
    release_render_resources_reference(&gpu.app, r);
    EXPECT_EQ(get_image_memory_cache_entry_count(), 0U);
}

}  // namespace
