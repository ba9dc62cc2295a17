// GPU particles on lavapipe through the frame driver: a direct-lane configuration's storage is
// zero right after creation; the compacting test program in the indirect lane reports 300 live
// particles of 1000 the frame after its first dispatch; a visible emitter's particles reach the
// screen; a batched program's dispatch leaves each emitter as its own dispatch would. Pictures are
// kept in the build folder's captures/.

#include "gpu/memory_ledger.h"
#include "gpu/textures.h"
#include "host/cube_scene.h"
#include "host/renderer_frame_driver.h"
#include "offscreen_target.h"
#include "renderer/emitter/host_particle_emitter.h"
#include "renderer/gpu_layouts.h"
#include "renderer/lighting_uniform.h"
#include "renderer/particle_pass.h"
#include "renderer/pipelines/pfx/pfx_graphics_cache.h"
#include "renderer/pipelines/pfx/pfx_pipeline.h"
#include "renderer/renderresources.h"
#include "renderer_gpu_support.h"

#include "drav_test/temp_dir.h"
#include "host_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace drav_frame_driver;
using drav_native_test::ScopedEnv;

// The pixel positions checked in the created-emitter test are worked out for this size: 256 pixels
// over 16 units gives 16 pixels a unit.
constexpr std::uint32_t kSide = 256;
// Must stay above kVertex and kFragment, which are built from it: constants of one source file are
// initialised in the order they are defined.
const std::string kTestShaders = DRAV_TEST_SHADER_DIR;

// Widens three bytes a pixel to four with full alpha, since save_rgba takes RGBA. Pixel 5, for
// instance, is read from byte 15 and written to byte 20, with its alpha at byte 23.
void save(const Picture& picture, const std::string& name) {
    std::vector<std::uint8_t> rgba(std::size_t{picture.width} * picture.height * 4);
    for (std::size_t i = 0; i < std::size_t{picture.width} * picture.height; ++i) {
        std::memcpy(rgba.data() + i * 4, picture.rgb.data() + i * 3, 3);
        rgba[i * 4 + 3] = 255;
    }
    drav_gpu_test::save_rgba(rgba, picture.width, picture.height, name);
}

// One emitter with its compute configuration, a shared-style graphics configuration of the test
// programs, a quad, the emitter's vertex uniform (the driver camera's view-projection) and a
// white texture as its material.
struct TestEmitter {
    // Builds the GPU objects first and fills the emitter last, as the emitter only refers to them.
    // Creation can stop half way, so a test must check ready() before using the emitter.
    TestEmitter(RendererFrameDriver& driver, const char* compute_program, std::uint32_t capacity)
        : app(driver.app) {
        VulkanDeviceContext* c = app->device_context;
        compute = createPfxComputePipelineConfig(app->device_services, app->command_pool,
                                                 (kTestShaders + "/" + compute_program).c_str(),
                                                 capacity);
        graphics = createPfxPipelineConfig(c, app->swapchain->extent,
                                           primaryPassRenderPass(app->primary_pass),
                                           (kTestShaders + "/particle.vert.spv").c_str(),
                                           (kTestShaders + "/particle.frag.spv").c_str(), 0, 0, 0);
        // Returning here leaves the buffers, texture and descriptor sets at their zero values,
        // which the destructor tests for.
        if (compute == nullptr || graphics == nullptr) return;
        // A vertex is 16 floats, 64 bytes, though only eight are written out; the language sets
        // the remaining ones to zero. The corners run from -1 to 1, and the seventh and eighth
        // floats from 0 to 1.
        const float quad[4][16] = {{-1, -1, 0, 0, 0, 0, 0, 0},
                                   {1, -1, 0, 0, 0, 0, 1, 0},
                                   {1, 1, 0, 0, 0, 0, 1, 1},
                                   {-1, 1, 0, 0, 0, 0, 0, 1}};
        // Two triangles that share the diagonal from corner 0 to corner 2.
        const std::uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
        EXPECT_TRUE(tryCreateNamedStagedBufferMemory(
            c, app->command_pool, &vertices, sizeof quad, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
            VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, quad, "test-particle-quad", kLifetimeScene));
        EXPECT_TRUE(tryCreateNamedStagedBufferMemory(
            c, app->command_pool, &index_buffer, sizeof indices, VK_BUFFER_USAGE_INDEX_BUFFER_BIT,
            VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, indices, "test-particle-indices", kLifetimeScene));
        EXPECT_TRUE(tryCreateNamedBufferMemory(
            c, &uniform, kPfxVertexUniformBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
            "test-particle-vertex-uniform", kLifetimeScene));
        // The block is zeroed at its full size and only its first 16 floats, the 64 bytes of one
        // matrix, are filled, so the bytes after the matrix reach the shader as zeros.
        std::vector<float> block(kPfxVertexUniformBytes / 4, 0.0F);
        std::memcpy(block.data(), driver.camera->projection, 64);  // the driver's view is identity
        EXPECT_TRUE(tryUpdateBuffer(c, &uniform, block.data(), 0, kPfxVertexUniformBytes));
        std::uint8_t white[4] = {255, 255, 255, 255};
        ImageData texel{white, 4, 1, 1, {}};
        texture = new ImageAllocation{};
        EXPECT_TRUE(imageDataToNamedImageMemory(app, &texel, texture, "test-particle-texel",
                                                kLifetimeScene));
        // Both sets come out of the pool that belongs to graphics, from layout 0 for the vertex
        // data and layout 1 for the material. That is why the destructor releases them before it
        // destroys graphics.
        EXPECT_EQ(allocateDescriptorSet(c->device, graphics->descriptorPool,
                                        graphics->setLayouts[0], &emitter.vertexDescriptorSet),
                  VK_SUCCESS);
        EXPECT_EQ(allocateDescriptorSet(c->device, graphics->descriptorPool,
                                        graphics->setLayouts[1], &emitter.materialDescriptorSet),
                  VK_SUCCESS);
        updatePfxVertexDescriptorSet(c->device, emitter.vertexDescriptorSet, uniform.buffer);
        updatePfxFragmentDescriptorSet(c->device, emitter.materialDescriptorSet, texture->view,
                                       app->sampler);
        emitter.position[0] = -4.0F;
        emitter.position[1] = -4.0F;
        emitter.particleCapacity = capacity;
        emitter.computeConfig = compute;
        // Six indices over four vertices. The 6 has to agree with the count passed to
        // configurePfxIndirectDraw below, and the direct-lane test expects it as the first control
        // word.
        emitter.geometry = {vertices.buffer, index_buffer.buffer, 6, 4};
        emitter.graphicsPipeline = graphics;
        EXPECT_TRUE(configurePfxIndirectDraw(&emitter, compute, 6));
    }
    // Waits for the device first, because the last frame may still be using the buffers and sets.
    // In the tests this object is declared after the driver, so it is destroyed while the driver's
    // device still exists.
    ~TestEmitter() {
        VulkanDeviceContext* c = app->device_context;
        vkDeviceWaitIdle(c->device);
        // The pool is read through graphics, which is null when its creation failed.
        if (graphics != nullptr) {
            releaseDescriptorSet(c->device, graphics->descriptorPool, &emitter.vertexDescriptorSet);
            releaseDescriptorSet(c->device, graphics->descriptorPool,
                                 &emitter.materialDescriptorSet);
        }
        destroyPipelineConfig(c, graphics);
        destroyComputePipelineConfig(app->device_services, app->command_pool, compute);
        if (texture != nullptr) destroyImageMemory(c->device, texture);
        // After an early return from the constructor these handles are still null, so only buffers
        // that were made are destroyed.
        for (BufferAllocation* b : {&vertices, &index_buffer, &uniform})
            if (b->buffer != VK_NULL_HANDLE) destroyBufferMemory(c, b);
    }
    bool ready() const { return compute != nullptr && graphics != nullptr; }

    // Borrowed from the driver and used by the destructor, so the driver has to live longer than
    // this object.
    renderer_context* app;
    PfxComputePipelineConfig* compute = nullptr;
    PipelineConfig* graphics = nullptr;
    BufferAllocation vertices{};
    BufferAllocation index_buffer{};
    BufferAllocation uniform{};
    ImageAllocation* texture = nullptr;
    // Refers to the buffers, sets and configurations above without owning them. Tests put its
    // address in driver.emitters, so the TestEmitter must stay where it is while frames run.
    HostParticleEmitter emitter{};
};

// gtest makes a new fixture object for each test, so folder_ exists before the test body creates
// its driver and is destroyed after that driver.
class ParticleFrames : public testing::Test {
  protected:
    drav_host_test::PackageFolder folder_;
};

// Lavapipe's memory is host-visible whatever was asked, so the device-local storage can be read.
std::vector<std::uint8_t> read_storage(renderer_context* app, const BufferAllocation& buffer,
                                       std::size_t bytes) {
    // The filler is not zero on purpose: if mapping fails, the result can't match the zeros that
    // the direct-lane test compares it with.
    std::vector<std::uint8_t> out(bytes, 0xAB);
    void* mapped = nullptr;
    // Maps from offset 0 of the memory, so the buffer must start there. The function doesn't wait
    // for the GPU; work that writes the buffer has to be finished before the call.
    EXPECT_EQ(vkMapMemory(app->device_context->device, buffer.memory, 0, bytes, 0, &mapped),
              VK_SUCCESS);
    if (mapped != nullptr) {
        std::memcpy(out.data(), mapped, bytes);
        vkUnmapMemory(app->device_context->device, buffer.memory);
    }
    return out;
}

// No frame is run here, so what the test reads is the state that creation alone left behind. The
// particle records and the live records are both compared over the full capacity of 1000.
TEST_F(ParticleFrames, ADirectLaneConfigurationStartsWithZeroedStorage) {
    RendererFrameDriver driver(ldr_policy(), kSide, kSide);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    TestEmitter test(driver, "plain.comp.spv", 1000);
    ASSERT_TRUE(test.ready());
    EXPECT_EQ(test.compute->lane, kParticleLaneDirect);  // the program does not compact
    EXPECT_EQ(test.compute->localSizeX, 64U);
    // The fixture has no batched form: the emitter has a pipeline and a set of its own.
    EXPECT_EQ(test.compute->batchProgram, nullptr);
    EXPECT_NE(test.compute->pipeline, VK_NULL_HANDLE);
    EXPECT_NE(test.compute->set, VK_NULL_HANDLE);
    const std::vector<std::uint8_t> zeros(1000 * kParticleRecordBytes, 0);
    EXPECT_EQ(read_storage(driver.app, test.compute->particles, zeros.size()), zeros);
    EXPECT_EQ(read_storage(driver.app, test.compute->live, zeros.size()), zeros);
    // Control block: six indices per particle, every slot drawn, the capacity.
    EXPECT_EQ(std::vector<std::uint32_t>(test.compute->controlWords,
                                         test.compute->controlWords + kParticleControlWords),
              (std::vector<std::uint32_t>{6, 1000, 0, 0, 0, 0, 1000, 0}));
}

// Runs two frames because the counts come a frame late: the first frame dispatches and reports
// nothing active, and the second reports what that dispatch produced.
TEST_F(ParticleFrames, TheCompactingProgramReportsItsLiveCountTheFrameAfter) {
    RendererFrameDriver driver(ldr_policy(), kSide, kSide);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    // The test owns the pass and only lends it to the driver. It destroys the pass itself at the
    // end and clears the pointer, so the driver isn't left pointing at a destroyed object.
    driver.particles = createParticlePass(driver.app->device_services);
    TestEmitter test(driver, "particle.comp.spv", 1000);
    ASSERT_TRUE(test.ready());
    ASSERT_EQ(test.compute->lane, kParticleLaneIndirect);
    driver.emitters = {&test.emitter};
    FrameReport first;
    driver.run({}, nullptr, &first);
    ASSERT_TRUE(first.recorded);
    EXPECT_TRUE(first.particle_compute);
    EXPECT_EQ(first.particles.active, 0U);  // the indirect lane's first frame draws nothing
    FrameReport second;
    const Picture picture = driver.run({}, nullptr, &second);
    save(picture, "particles-indirect");
    // The numbers must agree with one another: 300 live and 700 dead make up the 1000 inputs of
    // the compaction, and its 300 outputs are what the single indirect draw submits.
    const ParticleSubmissionStats& s = second.particles;
    EXPECT_EQ(s.lane, kParticleLaneIndirect);
    EXPECT_EQ(s.emitterCandidates, 1U);
    EXPECT_EQ(s.active, 300U);
    EXPECT_EQ(s.dead, 700U);
    EXPECT_EQ(s.compactionOutputs, 300U);
    EXPECT_EQ(s.compactionInputs, 1000U);
    EXPECT_EQ(s.indirectDraws, 1U);
    EXPECT_EQ(s.submitted, 300U);
    EXPECT_EQ(s.dispatches, 1U);
    // One barrier command more than in the direct lane, which has 2: compaction brings a reset
    // batch of its own.
    EXPECT_EQ(s.barrierCommands, 3U);
    EXPECT_EQ(s.barrierBufferEntries, 7U);
    EXPECT_TRUE(particleSubmissionStatsAreValid(&s));
    destroyParticlePass(driver.particles);
    driver.particles = nullptr;
}

// Takes the same route as the compacting test but with the program that doesn't compact, and
// compares the picture from before the first dispatch's results show with the one after.
TEST_F(ParticleFrames, AVisibleEmitterDrawsItsParticles) {
    RendererFrameDriver driver(ldr_policy(), kSide, kSide);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    driver.particles = createParticlePass(driver.app->device_services);
    TestEmitter test(driver, "plain.comp.spv", 1000);
    ASSERT_TRUE(test.ready());
    driver.emitters = {&test.emitter};
    FrameReport first;
    const Picture before = driver.run({}, nullptr, &first);
    FrameReport second;
    const Picture after = driver.run({}, nullptr, &second);
    save(after, "particles-direct");
    // Counts pixels whose three channels add up to more than 60: (20, 20, 20) is not lit, (21, 20,
    // 20) is. The clear colour must stay at or under that sum for the first picture to count zero.
    const auto lit = [](const Picture& p) {
        int count = 0;
        for (std::uint32_t y = 0; y < p.height; ++y)
            for (std::uint32_t x = 0; x < p.width; ++x) {
                const auto c = p.at(x, y);
                count += c[0] + c[1] + c[2] > 60 ? 1 : 0;
            }
        return count;
    };
    EXPECT_EQ(lit(before), 0) << "the zeroed storage draws nothing";
    EXPECT_GT(lit(after), 1000);
    EXPECT_EQ(second.particles.directDraws, 1U);
    // The direct lane submits every slot of the capacity, living or not, while the indirect lane
    // submitted only its 300 live particles.
    EXPECT_EQ(second.particles.submitted, 1000U);
    EXPECT_EQ(second.particles.barrierCommands, 2U);  // no reset batch without compaction
    EXPECT_TRUE(particleSubmissionStatsAreValid(&second.particles));
    destroyParticlePass(driver.particles);
    driver.particles = nullptr;
}

// ---- The particle graphics cache.

const std::string kVertex = kTestShaders + "/particle.vert.spv";
// The cache's capacity messages name a style by these two paths joined with " + ", so the tests
// build the expected text from the same constants.
const std::string kFragment = kTestShaders + "/particle.frag.spv";

// Returns a copy of the counters, so an earlier result stays as it was while the cache goes on
// changing.
PfxGraphicsCacheStats cache_stats(const renderer_context* app) {
    PfxGraphicsCacheStats stats{};
    getPfxGraphicsCacheStats(app, &stats);
    return stats;
}

// Acquires one style up to its emitter limit, goes one over, then releases down to nothing. It
// pins down that one pipeline is built, that references are counted, and that a refused request
// changes neither.
TEST_F(ParticleFrames, ThePipelineOfOneStyleServesTwoHundredFiftySixEmitters) {
    RendererFrameDriver driver(ldr_policy(), kSide, kSide);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    EXPECT_EQ(cache_stats(driver.app).livePipelines, 0U);
    std::vector<PfxGraphicsPipelineEntry*> handles;
    for (std::uint64_t i = 0; i < kPfxPipelineEmitterCapacity; ++i)
        handles.push_back(
            acquirePfxGraphicsPipeline(driver.app, kVertex.c_str(), kFragment.c_str(), 0, 0));
    ASSERT_NE(handles[0], nullptr);
    for (PfxGraphicsPipelineEntry* h : handles)
        EXPECT_EQ(h, handles[0]);
    EXPECT_EQ(getLivePfxGraphicsCacheCount(), 1U);
    // The capture surrounds just this one call because the whole captured text is compared, so a
    // message from anywhere else would fail the test.
    testing::internal::CaptureStderr();
    EXPECT_EQ(acquirePfxGraphicsPipeline(driver.app, kVertex.c_str(), kFragment.c_str(), 0, 0),
              nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Particle graphics pipeline emitter capacity exceeded (256): " + kVertex + " + " +
                  kFragment + "\n");
    PfxGraphicsCacheStats s = cache_stats(driver.app);
    EXPECT_EQ(s.livePipelines, 1U);
    // The first request builds the pipeline and the next 255 find it, which gives 256 references.
    // The refused request counts only as a capacity reject, not as a hit or a miss.
    EXPECT_EQ(s.pipelineMisses, 1U);
    EXPECT_EQ(s.pipelineHits, 255U);
    EXPECT_EQ(s.pipelineReferences, 256U);
    EXPECT_EQ(s.capacityRejects, 1U);
    EXPECT_NE(getPfxGraphicsPipelineConfig(handles[0]), nullptr);
    // The loop takes the pointers by reference because the release clears the handle it is given,
    // and that is checked for each one.
    for (PfxGraphicsPipelineEntry*& h : handles) {
        releasePfxGraphicsPipeline(driver.app, &h);
        EXPECT_EQ(h, nullptr);
    }
    s = cache_stats(driver.app);
    EXPECT_EQ(s.livePipelines, 0U);
    // The peak remembers the one pipeline even after the live count has gone back to zero.
    EXPECT_EQ(s.peakPipelines, 1U);
    EXPECT_EQ(s.pipelineReferences, 0U);
    EXPECT_EQ(getLivePfxGraphicsPipelineCount(), 0U);
}

// Fills the cache with sixteen styles, checks that a seventeenth is refused until a slot is freed,
// then checks that the two numeric options are part of a style's identity.
TEST_F(ParticleFrames, SixteenStylesFillTheCacheAndOptionsMakeTheirOwnEntries) {
    RendererFrameDriver driver(ldr_policy(), kSide, kSide);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    drav_test::TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 17; ++i) {
        names.push_back(dir.file("style" + std::to_string(i) + ".vert.spv").string());
        // The seventeen files are copies of one program under different names. They still take a
        // cache entry each, so styles are told apart by path and not by content.
        std::filesystem::copy_file(kVertex, names.back());
    }
    std::vector<PfxGraphicsPipelineEntry*> handles;
    for (int i = 0; i < 16; ++i) {
        handles.push_back(
            acquirePfxGraphicsPipeline(driver.app, names[i].c_str(), kFragment.c_str(), 0, 0));
        ASSERT_NE(handles.back(), nullptr) << i;
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(acquirePfxGraphicsPipeline(driver.app, names[16].c_str(), kFragment.c_str(), 0, 0),
              nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Particle graphics pipeline cache capacity exceeded (16)\n");
    EXPECT_EQ(cache_stats(driver.app).livePipelines, 16U);
    // A released entry's slot serves the next new style.
    releasePfxGraphicsPipeline(driver.app, &handles[3]);
    PfxGraphicsPipelineEntry* late =
        acquirePfxGraphicsPipeline(driver.app, names[16].c_str(), kFragment.c_str(), 0, 0);
    EXPECT_NE(late, nullptr);
    // The release above emptied this place in the list; putting the late entry there lets the loop
    // below release it with the others.
    handles[3] = late;
    for (PfxGraphicsPipelineEntry*& h : handles)
        releasePfxGraphicsPipeline(driver.app, &h);

    // The three requests share both paths and differ only in their last two arguments: (0, 0), (0,
    // 1) and (1, 0). The cache was emptied just before, so the live count must be exactly 3.
    PfxGraphicsPipelineEntry* blended =
        acquirePfxGraphicsPipeline(driver.app, kVertex.c_str(), kFragment.c_str(), 0, 0);
    PfxGraphicsPipelineEntry* additive =
        acquirePfxGraphicsPipeline(driver.app, kVertex.c_str(), kFragment.c_str(), 0, 1);
    PfxGraphicsPipelineEntry* wide =
        acquirePfxGraphicsPipeline(driver.app, kVertex.c_str(), kFragment.c_str(), 1, 0);
    ASSERT_NE(blended, nullptr);
    EXPECT_NE(additive, blended);
    EXPECT_NE(wide, blended);
    EXPECT_NE(wide, additive);
    EXPECT_EQ(cache_stats(driver.app).livePipelines, 3U);
    for (PfxGraphicsPipelineEntry** h : {&blended, &additive, &wide})
        releasePfxGraphicsPipeline(driver.app, h);
}

// Fills one pipeline's materials to their limit, then checks the order of release: the pipeline
// can't go while materials made for it are still held.
TEST_F(ParticleFrames, MaterialsAreSharedByViewAndSamplerUpToSixtyFour) {
    RendererFrameDriver driver(ldr_policy(), kSide, kSide);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    renderer_context* app = driver.app;
    PfxGraphicsPipelineEntry* entry =
        acquirePfxGraphicsPipeline(app, kVertex.c_str(), kFragment.c_str(), 0, 0);
    ASSERT_NE(entry, nullptr);
    std::vector<ImageAllocation*> textures;
    // One texture more than the limit of 64, so the last can be used for the refused request. The
    // images are separate, so their views differ, and it is the view that makes a new material
    // here.
    for (int i = 0; i < 65; ++i) {
        std::uint8_t texel[4] = {static_cast<std::uint8_t>(i), 0, 0, 255};
        ImageData data{texel, 4, 1, 1, {}};
        textures.push_back(new ImageAllocation{});
        ASSERT_TRUE(imageDataToNamedImageMemory(app, &data, textures.back(), "test-particle-texel",
                                                kLifetimeScene));
    }
    PfxGraphicsMaterialSlot* first =
        acquirePfxGraphicsMaterial(app, entry, textures[0]->view, app->sampler);
    PfxGraphicsMaterialSlot* again =
        acquirePfxGraphicsMaterial(app, entry, textures[0]->view, app->sampler);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(again, first);
    EXPECT_NE(getPfxGraphicsMaterialDescriptorSet(first), VK_NULL_HANDLE);
    EXPECT_EQ(getPfxGraphicsMaterialDescriptorSet(again),
              getPfxGraphicsMaterialDescriptorSet(first));
    // The same slot is listed twice because it was acquired twice; each acquisition needs a
    // release of its own before the material count can reach zero.
    std::vector<PfxGraphicsMaterialSlot*> slots = {first, again};
    for (int i = 1; i < 64; ++i) {
        slots.push_back(acquirePfxGraphicsMaterial(app, entry, textures[i]->view, app->sampler));
        ASSERT_NE(slots.back(), nullptr) << i;
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(acquirePfxGraphicsMaterial(app, entry, textures[64]->view, app->sampler), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Particle graphics material capacity exceeded (64) for " + kVertex + " + " +
                  kFragment + "\n");
    // The first request and the 63 in the loop are the 64 misses, and the repeated request is the
    // one hit. Together they make 65 references; the refused texture adds only to the rejects.
    PfxGraphicsCacheStats s = cache_stats(app);
    EXPECT_EQ(s.liveMaterials, 64U);
    EXPECT_EQ(s.materialHits, 1U);
    EXPECT_EQ(s.materialMisses, 64U);
    EXPECT_EQ(s.materialReferences, 65U);
    EXPECT_EQ(s.capacityRejects, 1U);

    // The last emitter reference goes while materials live: the pipeline stays.
    PfxGraphicsPipelineEntry* handle = entry;
    testing::internal::CaptureStderr();
    releasePfxGraphicsPipeline(app, &handle);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Particle graphics pipeline released with live materials\n");
    // A refused release leaves the handle and the reference as they were, so the same handle can
    // be released again once the materials are gone, as happens below.
    EXPECT_EQ(handle, entry);
    EXPECT_NE(getPfxGraphicsPipelineConfig(entry), nullptr);
    EXPECT_EQ(cache_stats(app).pipelineReferences, 1U);
    for (PfxGraphicsMaterialSlot*& slot : slots)
        releasePfxGraphicsMaterial(app, entry, &slot);
    EXPECT_EQ(cache_stats(app).liveMaterials, 0U);
    EXPECT_EQ(getLivePfxGraphicsMaterialCount(), 0U);
    releasePfxGraphicsPipeline(app, &handle);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(cache_stats(app).livePipelines, 0U);
    // The textures go last: the materials were acquired with their views, so the materials are
    // released and the device is idle before the images are destroyed.
    vkDeviceWaitIdle(app->device_context->device);
    for (ImageAllocation* t : textures)
        destroyImageMemory(app->device_context->device, t);
}

// Checks how the policy turns into a plume quality and the quality into a sample count, both
// through the line printed on acquiring the program and by calling the two functions directly.
TEST_F(ParticleFrames, ThePlumeProgramGetsItsQualityAndPrintsItsLine) {
    RenderQualityPolicy policy = ultra_like_policy();
    policy.plume_enabled = 1;
    RendererFrameDriver driver(policy, kSide, kSide);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    const std::string plume = kTestShaders + "/ship_thruster.frag.spv";
    testing::internal::CaptureStdout();
    PfxGraphicsPipelineEntry* entry =
        acquirePfxGraphicsPipeline(driver.app, kVertex.c_str(), plume.c_str(), 0, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[thruster-plume] evaluator=analytic-volume-v1 role=gameplay quality=2 "
              "densitySamples=6 extraTargets=0 extraDraws=0\n");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->plumeQuality, 2U);
    // With the printed line this covers three qualities: 0 takes 1 sample, 1 takes 4 and 2 takes
    // 6.
    EXPECT_EQ(pfx_plume_density_samples(1), 4U);
    EXPECT_EQ(pfx_plume_density_samples(0), 1U);
    // Works on a copy, so the policy that the driver was made with isn't touched. Disabling the
    // plume gives quality 0 whatever the tier; enabling it again with tier 2 gives 1, below the 2
    // of the driver's own policy.
    RenderQualityPolicy off = policy;
    off.plume_enabled = 0;
    EXPECT_EQ(pfx_plume_quality_for_policy(&off), 0U);
    off.plume_enabled = 1;
    off.tier = 2;
    EXPECT_EQ(pfx_plume_quality_for_policy(&off), 1U);
    // Left acquired: the application's destruction takes the cache down with it.
}

// ---- Emitters made by createEmitter with the default particle style of the package.

using testing::HasSubstr;

// The registry key of the quad that default-style emitters share. A textured emitter's quad uses
// the same prefix with the image path in place of the last part, so the two don't collide.
constexpr const char* kDefaultQuadKey = "::PFX_QUAD::<default>";

// What an emitter's creation and destruction must give back: the memory ledger's live
// allocations, the managed descriptor sets, the registry, the texture cache and the particle
// graphics cache.
struct DeviceCounts {
    std::uint64_t allocations;
    std::uint64_t descriptor_sets;
    std::uint32_t registry_entries;
    std::uint64_t cached_images;
    std::uint64_t pipelines;
    std::uint64_t materials;
    // Compares field by field, so a single count that was not given back makes a before-and-after
    // check fail.
    bool operator==(const DeviceCounts&) const = default;
};

// None of these calls takes a context, so a test compares two snapshots instead of expecting fixed
// numbers. The values are matched to the fields by position, so their order must follow the
// struct.
DeviceCounts device_counts() {
    VulkanMemoryTelemetry memory{};
    getVulkanMemoryTelemetry(&memory);
    return {memory.liveAllocations,
            getLiveManagedDescriptorSetCount(),
            getRenderResourceEntryCount(),
            get_image_memory_cache_entry_count(),
            getLivePfxGraphicsPipelineCount(),
            getLivePfxGraphicsMaterialCount()};
}

// gtest finds this operator by the argument's type and uses it when a comparison fails, so the
// message shows which count is off.
std::ostream& operator<<(std::ostream& out, const DeviceCounts& c) {
    return out << "allocations=" << c.allocations << " sets=" << c.descriptor_sets
               << " registry=" << c.registry_entries << " images=" << c.cached_images
               << " pipelines=" << c.pipelines << " materials=" << c.materials;
}

// Counts the live allocations whose owner name matches exactly. The loop is bounded by the
// reported total and by the 4096 entries of the buffer, so a larger total can't lead it past the
// end.
std::uint64_t live_owned_by(const char* owner) {
    std::vector<MemoryLedgerEntry> entries(4096);
    const std::uint64_t live = copyLiveVulkanMemoryAllocations(entries.data(), entries.size());
    std::uint64_t count = 0;
    for (std::uint64_t i = 0; i < live && i < entries.size(); ++i)
        count += std::strcmp(entries[i].owner, owner) == 0 ? 1 : 0;
    return count;
}

// A default-style emitter: 256 slots spawned within the first frame inside ±`spread` of its
// position, standing still for ten seconds.
HostParticleEmitterDescription default_description(float x, float y, float spread) {
    HostParticleEmitterDescription d{};
    d.position[0] = x;
    d.position[1] = y;
    d.scale[0] = d.scale[1] = d.scale[2] = 1.0F;
    d.particleCapacity = 256;
    d.lifetime = 10.0F;
    // At this rate the 256 slots are filled in 256 / 100000 s, about 2.6 ms, so a frame step of
    // that length or more spawns them all. The lifetime of ten seconds then keeps them alive
    // through the few frames of a test.
    d.spawnRate = 100000.0F;
    d.spawnMinimum[0] = d.spawnMinimum[1] = -spread;
    d.spawnMaximum[0] = d.spawnMaximum[1] = spread;
    return d;
}

// Makes two emitters from one description and sorts out what they share from what is their own. It
// then destroys them one by one, to show that shared parts last until the second is gone and that
// nothing is left over.
TEST_F(ParticleFrames, TwoDefaultEmittersShareTheQuadThePipelineAndTheMaterial) {
    RendererFrameDriver driver(ldr_policy(), kSide, kSide);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    renderer_context* app = driver.app;
    const DeviceCounts before = device_counts();
    // The key must be absent at the start, or the reference count of 2 expected further down would
    // include someone else's reference.
    ASSERT_EQ(getRenderResources(kDefaultQuadKey), nullptr);
    const HostParticleEmitterDescription d = default_description(0, 0, 1);
    HostParticleEmitter* a = createEmitter(app, &d);
    HostParticleEmitter* b = createEmitter(app, &d);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (HostParticleEmitter* e : {a, b}) {
        ASSERT_NE(e->computeConfig, nullptr);
        EXPECT_EQ(e->computeConfig->capacity, 256U);
        EXPECT_EQ(e->computeConfig->compacts, 1);  // the default program compacts
        EXPECT_EQ(e->computeConfig->localSizeX, 64U);
        ASSERT_NE(e->transformBuffer, nullptr);
        EXPECT_NE(e->transformBuffer->buffer, VK_NULL_HANDLE);
        EXPECT_NE(e->vertexDescriptorSet, VK_NULL_HANDLE);
        EXPECT_NE(e->geometry.vertexBuffer, VK_NULL_HANDLE);
        // The default quad is drawn without indices as two separate triangles, so six vertices are
        // needed instead of four, and the count in the control block is the vertex count.
        EXPECT_EQ(e->geometry.indexBuffer, VK_NULL_HANDLE);
        EXPECT_EQ(e->geometry.vertexCount, 6U);
        EXPECT_EQ(e->computeConfig->controlWords[kControlCount], 6U);
        EXPECT_EQ(e->visibilityClass, kEmitterVisibilityGeneral);
        EXPECT_EQ(emitterConservativeVisibilityRadius(e), 64.0F);
    }
    // The compute configuration and the vertex set must differ, since they hold an emitter's own
    // particles and transform. The quad, pipeline, material and material set compared after them
    // are the same objects for both.
    EXPECT_NE(a->computeConfig, b->computeConfig);
    EXPECT_NE(a->vertexDescriptorSet, b->vertexDescriptorSet);
    EXPECT_EQ(a->renderResources, b->renderResources);
    EXPECT_EQ(a->graphicsConfig, b->graphicsConfig);
    EXPECT_EQ(a->graphicsPipeline, b->graphicsPipeline);
    EXPECT_EQ(a->graphicsMaterial, b->graphicsMaterial);
    EXPECT_EQ(a->materialDescriptorSet, b->materialDescriptorSet);
    EXPECT_EQ(a->graphicsPipeline, getPfxGraphicsPipelineConfig(a->graphicsConfig));
    const RenderResourcesEntry* quad = getRenderResources(kDefaultQuadKey);
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->referenceCount, 2);
    EXPECT_EQ(quad->resources, a->renderResources);
    PfxGraphicsCacheStats stats = cache_stats(app);
    EXPECT_EQ(stats.livePipelines, 1U);
    EXPECT_EQ(stats.pipelineReferences, 2U);
    EXPECT_EQ(stats.liveMaterials, 1U);
    EXPECT_EQ(stats.materialReferences, 2U);
    EXPECT_EQ(live_owned_by("emitter-transform-uniform"), 2U);
    EXPECT_EQ(live_owned_by("particle-emitter-uniform"), 2U);
    // The frame's writers fill the emitter's own buffers: the transform uniform its vertex set
    // reads and the parameter uniform of its compute configuration.
    setEmitterPosition(a, 1.0F, 2.0F, 3.0F);
    // The new position has to be applied before the uniforms are written, as in emitter_frame, so
    // that the model matrix carries it. Element 12 of that column-major matrix is the x
    // translation, hence the 1.0 expected below.
    applyEmitterChanges(a);
    VkDevice device = app->device_context->device;
    updateEmitterTransformUBO(device, a, driver.camera);
    updateEmitterParamsUBO(device, a);
    // Builds the expected contents on the CPU from the same emitter and camera, then compares them
    // byte for byte with what the two update calls left in the buffers.
    EmitterTransformUniform transform{};
    build_emitter_transform_uniform(a, driver.camera, &transform);
    EmitterParamsUniform params{};
    build_emitter_params_uniform(a, &params);
    EXPECT_EQ(transform.model[12], 1.0F);
    EXPECT_EQ(read_storage(app, *a->transformBuffer, sizeof transform),
              std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&transform),
                                        reinterpret_cast<const std::uint8_t*>(&transform + 1)));
    EXPECT_EQ(read_storage(app, a->computeConfig->uniform, sizeof params),
              std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&params),
                                        reinterpret_cast<const std::uint8_t*>(&params + 1)));

    // The second emitter goes first: the first keeps everything it shares.
    destroyEmitter(app, b);
    EXPECT_EQ(getRenderResources(kDefaultQuadKey)->referenceCount, 1);
    EXPECT_EQ(cache_stats(app).livePipelines, 1U);
    EXPECT_EQ(cache_stats(app).materialReferences, 1U);
    EXPECT_EQ(live_owned_by("emitter-transform-uniform"), 1U);
    destroyEmitter(app, a);
    EXPECT_EQ(getRenderResources(kDefaultQuadKey), nullptr);
    EXPECT_EQ(device_counts(), before);
    EXPECT_EQ(cache_stats(app).livePipelines, 0U);
}

// Each failing step prints its message, and the partly built emitter is released whole.
TEST_F(ParticleFrames, AFailedCreationPrintsItsStepAndReleasesEverything) {
    RendererFrameDriver driver(ldr_policy(), kSide, kSide);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    renderer_context* app = driver.app;
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table can't capture anything.
        void (*edit)(HostParticleEmitterDescription&);
        const char* message;
    };
    // Each row spoils one field of a description that otherwise works, so the expected message
    // belongs to the step which uses that field.
    const Case cases[] = {
        {"missing compute program",
         [](HostParticleEmitterDescription& d) {
             d.computeShaderPath = "assets/shaders/missing.comp.spv";
         },
         "Failed to create emitter compute pipeline"},
        {"missing texture",
         [](HostParticleEmitterDescription& d) { d.texturePath = "assets/missing-spark.png"; },
         "Failed to create textured particle quad resources"},
        {"missing model",
         [](HostParticleEmitterDescription& d) { d.modelPath = "assets/missing-model.glb"; },
         "Failed to create emitter render resources"},
        {"missing vertex program",
         [](HostParticleEmitterDescription& d) {
             d.vertexShaderPath = "assets/shaders/missing.vert.spv";
         },
         "Failed to acquire shared emitter graphics pipeline"},
        {"missing fragment program",
         [](HostParticleEmitterDescription& d) {
             d.fragmentShaderPath = "assets/shaders/missing.frag.spv";
         },
         "Failed to acquire shared emitter graphics pipeline"},
        {"style above 1", [](HostParticleEmitterDescription& d) { d.graphicsStyleB = 2; },
         "Invalid immutable particle graphics style"},
    };
    // A live emitter of the default style keeps the shared quad, pipeline and material, so the
    // failures below must release only their own share.
    const HostParticleEmitterDescription base = default_description(0, 0, 1);
    HostParticleEmitter* keeper = createEmitter(app, &base);
    ASSERT_NE(keeper, nullptr);
    const DeviceCounts before = device_counts();
    for (const Case& c : cases) {
        // Starts from the good description again, so the change made by one case doesn't carry
        // over into the next.
        HostParticleEmitterDescription d = base;
        c.edit(d);
        testing::internal::CaptureStderr();
        HostParticleEmitter* e = createEmitter(app, &d);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(e, nullptr) << c.name;
        // The start of the line and its end are matched separately, which leaves the text between
        // the colon and the bracket free. Substring matching also allows other messages around it.
        EXPECT_THAT(err, HasSubstr(std::string("Error [engine/native/src/render/emitter:")))
            << c.name;
        EXPECT_THAT(err, HasSubstr(std::string("]: ") + c.message + "\n")) << c.name;
        EXPECT_EQ(device_counts(), before) << c.name;
        // A count of 1 is the keeper's own reference. A higher count would mean that the failed
        // emitter kept its share, a lower one that it gave back something it didn't hold.
        EXPECT_EQ(getRenderResources(kDefaultQuadKey)->referenceCount, 1) << c.name;
        EXPECT_EQ(cache_stats(app).pipelineReferences, 1U) << c.name;
        EXPECT_EQ(cache_stats(app).materialReferences, 1U) << c.name;
    }
    // A textured emitter makes its own quad and material and lets both go again.
    drav_test::TempDir dir;
    const std::string png = dir.file("spark.png").string();
    const auto written = drav_test::run_python("png_fixture.py", {png, "RGBA", "4", "4"});
    ASSERT_EQ(written.status, 0) << written.err;
    HostParticleEmitterDescription textured = base;
    // The description only borrows the characters of png, so that string has to stay alive and
    // unchanged until the emitter has been created.
    textured.texturePath = png.c_str();
    HostParticleEmitter* own = createEmitter(app, &textured);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own->renderResources, keeper->renderResources);
    EXPECT_NE(getRenderResources(("::PFX_QUAD::" + png).c_str()), nullptr);
    // The texture is not part of the pipeline's style, so the pipeline is still shared with the
    // keeper while the quad and the material set are new.
    EXPECT_EQ(own->graphicsConfig, keeper->graphicsConfig);
    EXPECT_NE(own->materialDescriptorSet, keeper->materialDescriptorSet);
    destroyEmitter(app, own);
    // The snapshot was taken with the keeper alive, so the comparison has to come before the
    // keeper is destroyed.
    EXPECT_EQ(device_counts(), before);
    destroyEmitter(app, keeper);
}

// Runs the frame's scene steps for the emitters (transform, then both uniforms) and one frame.
Picture emitter_frame(RendererFrameDriver& driver, FrameReport* report) {
    // Pending changes are applied before the uniforms are built from the emitter, and both
    // uniforms are written before the frame runs, so the frame sees the current position.
    for (HostParticleEmitter* e : driver.emitters) {
        applyEmitterChanges(e);
        updateEmitterParamsUBO(driver.app->device_context->device, e);
        updateEmitterTransformUBO(driver.app->device_context->device, e, driver.camera);
    }
    return driver.run({}, nullptr, report);
}

// Takes an emitter from its description to the screen and checks where its pixels land, by
// comparing a later frame with the first one.
TEST_F(ParticleFrames, ACreatedEmitterDrawsItsParticlesWhereItStands) {
    RendererFrameDriver driver(ldr_policy(), kSide, kSide);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    driver.orthographic_top_view(8.0F);  // 16 pixels a unit, y up
    driver.particles = createParticlePass(driver.app->device_services);
    const HostParticleEmitterDescription d = default_description(4.0F, 4.0F, 1.5F);
    HostParticleEmitter* emitter = createEmitter(driver.app, &d);
    ASSERT_NE(emitter, nullptr);
    driver.emitters = {emitter};
    FrameReport report;
    // The default program compacts, and in that lane the first frame draws no particles yet, so
    // this picture serves as the plain background for the comparisons below.
    const Picture empty = emitter_frame(driver, &report);
    ASSERT_EQ(empty.width, kSide);
    Picture drawn;
    // Only the last of the three frames is kept, in drawn as well as in report; both are
    // overwritten on each pass.
    for (int frame = 0; frame < 3; ++frame)
        drawn = emitter_frame(driver, &report);
    save(drawn, "particles-created-emitter");
    EXPECT_TRUE(report.recorded);
    EXPECT_EQ(report.particles.emitterVisible, 1U);
    EXPECT_EQ(report.particles.active, 256U);
    EXPECT_EQ(report.particles.submitted, 256U);
    EXPECT_TRUE(particleSubmissionStatsAreValid(&report.particles));
    // The emitter stands at (4, 4): pixel (192, 64); its particles spread 1.5 units (24 pixels)
    // around it. The opposite quarter and the corners keep the clear colour.
    const auto changed = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                             std::uint32_t y1) {
        // Counts pixels that differ from the background. The right and lower bounds are left out,
        // so neighbouring rectangles don't count a pixel twice.
        int count = 0;
        for (std::uint32_t y = y0; y < y1; ++y)
            for (std::uint32_t x = x0; x < x1; ++x)
                count += drawn.at(x, y) != empty.at(x, y) ? 1 : 0;
        return count;
    };
    // The square reaches 24 pixels to either side of (192, 64): x from 168 to 216, y from 40 to
    // 88, which is 48 x 48 = 2304 pixels. A little over a third of them must have changed.
    EXPECT_GT(changed(168, 40, 216, 88), 800);
    EXPECT_EQ(changed(0, 128, 128, 256), 0);
    EXPECT_EQ(changed(0, 0, 8, 8), 0);
    EXPECT_EQ(drawn.at(2, 2), empty.at(2, 2));
    EXPECT_EQ(drawn.at(kSide - 3, kSide - 3), empty.at(kSide - 3, kSide - 3));
    // Particles are drawn white over the clear colour.
    const std::array<int, 3> centre = drawn.at(192, 64);
    // The sums run from 0 to 765, so a margin of 150 asks for a clear brightening and not a
    // rounding difference.
    EXPECT_GT(centre[0] + centre[1] + centre[2],
              empty.at(192, 64)[0] + empty.at(192, 64)[1] + empty.at(192, 64)[2] + 150);
    // The last frame may still be using the emitter's buffers, so the device is idled first.
    // driver.emitters keeps the old pointer until it is cleared at the end, so no frame may run in
    // between.
    vkDeviceWaitIdle(driver.app->device_context->device);
    destroyEmitter(driver.app, emitter);
    destroyParticlePass(driver.particles);
    driver.particles = nullptr;
    driver.emitters.clear();
}

// ---- Batched programs.

// The package's default program, built plainly (DRAV_PARTICLE_BATCHES=0: an emitter a dispatch)
// and in its batched form, for nine emitters of different capacities: two dispatches of seven
// and two. Over frames that spawn, age, compact and reset one emitter, each emitter's storage is
// the same byte for byte either way, and its live particles and counts are too (the compaction's
// order follows the atomic counter, so the live records are compared as a set).
struct ComputeSide {
    // Holds one way of running the nine emitters. batch points into the emitters vector, so that
    // vector must not grow once the pointers are taken, and a copied side would still point at the
    // original's emitters.
    std::vector<PfxComputePipelineConfig*> configs;
    std::vector<HostParticleEmitter> emitters;
    std::vector<HostParticleEmitter*> batch;
};

ComputeSide make_side(renderer_context* app, bool batched,
                      const std::vector<std::uint32_t>& capacities) {
    // Must be in force while the configurations are created below, because that is when a
    // configuration gets either the shared batch program or a pipeline of its own.
    ScopedEnv batches("DRAV_PARTICLE_BATCHES", batched ? "1" : "0");
    const std::string program = std::string(DRAV_PACKAGE_DIR) + "/assets/shaders/particle.comp.spv";
    ComputeSide side;
    // Sized once before the loop, so that the addresses put into batch stay valid.
    side.emitters.resize(capacities.size());
    // acceleration, velocity min and max, spawn min and max, spawn rate and lifetime.
    std::vector<float> params(kParticleEmitterUniformBytes / 4, 0.0F);
    // In groups of four: acceleration (0, -2, 0), velocity from (-1, 0, -1) to (1, 3, 1), spawn
    // box from (-1, 0, -1) to (0.5, 0.2, 0.5). Element 20 is the rate, 400, and element 21 the
    // lifetime, 0.25.
    const float values[] = {0, -2, 0, 0,  -1, 0,    -1,   0,    1, 3,   1,
                            0, -1, 0, -1, 0,  0.5F, 0.2F, 0.5F, 0, 400, 0.25F};
    std::memcpy(params.data(), values, sizeof values);
    for (std::size_t k = 0; k < capacities.size(); ++k) {
        PfxComputePipelineConfig* c = createPfxComputePipelineConfig(
            app->device_services, app->command_pool, program.c_str(), capacities[k]);
        side.configs.push_back(c);
        // The null is still stored, so an index in configs keeps matching the capacity list. batch
        // comes out shorter instead, and the test checks its size before using the configurations.
        if (c == nullptr) continue;
        // Replaces the 400 from the table: emitter 0 spawns 300 a second and emitter 8 spawns 700.
        // With the different positions below, data that ended up with the wrong emitter would show
        // in the comparison.
        params[20] = 300.0F + 50.0F * static_cast<float>(k);  // each its own spawn rate
        EXPECT_TRUE(tryUpdateBuffer(app->device_context, &c->uniform, params.data(), 0,
                                    kParticleEmitterUniformBytes));
        HostParticleEmitter& e = side.emitters[k];
        e.position[0] = static_cast<float>(k);
        e.position[1] = -0.5F * static_cast<float>(k);
        e.position[2] = 2.0F;
        e.particleCapacity = capacities[k];
        e.computeConfig = c;
        side.batch.push_back(&e);
    }
    return side;
}

// One frame's compute work, recorded as a frame records it (the application pool reset first, as
// each frame resets it once the one before has completed), submitted and waited for.
void run_compute(renderer_context* app, ComputeSide& side, float delta) {
    // Resetting the pool is allowed only when none of its command buffers is still running, which
    // the wait at the end of the previous call ensures. A failed ASSERT returns from this
    // function, not from the test that called it.
    ASSERT_EQ(vkResetCommandPool(app->device_context->device, app->command_pool, 0), VK_SUCCESS);
    ParticleSubmissionStats stats{};
    VkCommandBuffer cb = VK_NULL_HANDLE;
    const auto n = static_cast<std::uint32_t>(side.batch.size());
    ASSERT_TRUE(recordComputeCommandBuffer(side.batch.data(), n, delta, nullptr, &stats, &cb));
    ASSERT_NE(cb, VK_NULL_HANDLE);
    // Counts emitters, not recorded dispatch commands: it is nine for the batched side too,
    // although that side needs only two.
    EXPECT_EQ(stats.dispatches, n);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cb;
    VkQueue queue = app->device_context->graphics_queue;
    ASSERT_EQ(vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
    // After this wait the storage and the control words can be read by the CPU without further
    // synchronisation, and the pool can be reset by the next call.
    ASSERT_EQ(vkQueueWaitIdle(queue), VK_SUCCESS);
    // Reached only once the work has completed; a failure in recording or submitting returns
    // earlier and leaves the resets uncommitted.
    commitRecordedEmitterResets(side.batch.data(), n);
}

// The first `count` records of the live storage, sorted.
std::vector<std::vector<std::uint8_t>> live_records(renderer_context* app,
                                                    const PfxComputePipelineConfig* c,
                                                    std::uint32_t count) {
    // Reads the whole live buffer and then cuts out the first records, so a count above the
    // capacity is stopped by the loop and doesn't read past the end.
    const std::vector<std::uint8_t> bytes =
        read_storage(app, c->live, std::size_t{c->capacity} * kParticleRecordBytes);
    std::vector<std::vector<std::uint8_t>> records;
    for (std::uint32_t i = 0; i < count && i < c->capacity; ++i) {
        const auto* at = bytes.data() + std::size_t{i} * kParticleRecordBytes;
        records.emplace_back(at, at + kParticleRecordBytes);
    }
    // Orders the records by their bytes. Duplicates are kept, so two results are equal only if
    // they hold the same records the same number of times.
    std::sort(records.begin(), records.end());
    return records;
}

// Runs two sets of emitters with equal settings side by side, one batched and one not, and
// compares storage, control words and live records after every frame.
TEST_F(ParticleFrames, ABatchedDispatchLeavesEachEmitterAsItsOwnDispatchWould) {
    RendererFrameDriver driver(ldr_policy(), kSide, kSide);
    ASSERT_TRUE(driver.ready()) << driver.creation_err;
    renderer_context* app = driver.app;
    // Nine emitters exceed one batch of seven, so a part-filled second batch is covered. The
    // capacities mix multiples of 64, the default program's local size, with others: 100 is one
    // full group and 36 more.
    const std::vector<std::uint32_t> capacities = {100, 64, 200, 150, 64, 30, 256, 90, 120};
    ComputeSide batched = make_side(app, true, capacities);
    ComputeSide single = make_side(app, false, capacities);
    // A configuration that failed to build is left out of batch, so equal sizes mean there are no
    // null pointers in configs, which the lines below follow.
    ASSERT_EQ(batched.batch.size(), capacities.size());
    ASSERT_EQ(single.batch.size(), capacities.size());
    ParticleBatchProgram* shared = batched.configs[0]->batchProgram;
    ASSERT_NE(shared, nullptr) << "lavapipe indexes buffer arrays: the program runs batched";
    for (std::size_t k = 0; k < capacities.size(); ++k) {
        // A batched configuration has no pipeline or set of its own, since all nine point to the
        // one shared program; the single side is the reverse.
        EXPECT_EQ(batched.configs[k]->batchProgram, shared) << k;
        EXPECT_EQ(batched.configs[k]->pipeline, VK_NULL_HANDLE) << k;
        EXPECT_EQ(batched.configs[k]->set, VK_NULL_HANDLE) << k;
        EXPECT_EQ(single.configs[k]->batchProgram, nullptr) << k;
        EXPECT_NE(single.configs[k]->pipeline, VK_NULL_HANDLE) << k;
    }
    // The fourth step, 0.3 s, is longer than the 0.25 s lifetime, so particles from earlier frames
    // run out in it, while the shorter steps let them age.
    const float deltas[] = {0.05F, 0.1F, 0.02F, 0.3F, 0.07F};
    std::uint32_t alive = 0;
    for (int frame = 0; frame < 5; ++frame) {
        // Emitter 4 sits inside the first batch of seven, so the reset has to reach it without
        // disturbing its neighbours. Both sides are given it in the same frame, or their results
        // would differ.
        if (frame == 3) batched.emitters[4].pendingReset = single.emitters[4].pendingReset = 1;
        run_compute(app, batched, deltas[frame]);
        run_compute(app, single, deltas[frame]);
        for (std::size_t k = 0; k < capacities.size(); ++k) {
            const PfxComputePipelineConfig* b = batched.configs[k];
            const PfxComputePipelineConfig* s = single.configs[k];
            const std::size_t bytes = std::size_t{capacities[k]} * kParticleRecordBytes;
            // The particle storage is compared in slot order, without sorting, because an
            // emitter's particles must stay in the same slots whichever way it was dispatched.
            EXPECT_EQ(read_storage(app, b->particles, bytes),
                      read_storage(app, s->particles, bytes))
                << "frame " << frame << " emitter " << k;
            // The control words are copied before they are used, and their instance count then
            // says how many live records to compare.
            const std::vector<std::uint32_t> bw(b->controlWords,
                                                b->controlWords + kParticleControlWords);
            const std::vector<std::uint32_t> sw(s->controlWords,
                                                s->controlWords + kParticleControlWords);
            EXPECT_EQ(bw, sw) << "frame " << frame << " emitter " << k;
            EXPECT_EQ(live_records(app, b, bw[kControlInstances]),
                      live_records(app, s, sw[kControlInstances]))
                << "frame " << frame << " emitter " << k;
            // Adds up the live counts over five frames and nine emitters. Without the final check
            // on this sum, two sides that spawned nothing would also compare as equal.
            alive += sw[kControlInstances];
        }
    }
    EXPECT_GT(alive, 500U) << "the frames spawned particles";
    // The emitters here were filled in by hand and only refer to their configurations, so the
    // configurations are what has to be given back, once the device is idle.
    vkDeviceWaitIdle(app->device_context->device);
    for (ComputeSide* side : {&batched, &single})
        for (PfxComputePipelineConfig* c : side->configs)
            destroyComputePipelineConfig(app->device_services, app->command_pool, c);
}

}  // namespace
