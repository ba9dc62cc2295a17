// One frame of the basic submission plan: entities drawing 64 resources, a tenth of them
// translucent, two attachments on every 16th; prepare then commit. With two extra items on every
// 16th entity, 8192 entities would ask for 9216 instances, past the plan's 8192; 7280 entities
// (8190 instances) is the fullest list of this mix that fits.
#include "render/basic_submission_plan.h"
#include "render/camera.h"
#include "render/renderresources.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace drav_native;

void BM_BasicSubmissionPlan7280(benchmark::State& state) {
    std::vector<RenderResources> resources(64);
    std::vector<ModelPromotionRenderView> views(resources.size());
    std::vector<BufferAllocation> buffers(2 * resources.size());
    for (std::size_t i = 0; i < resources.size(); ++i) {
        RenderResources& r = resources[i];
        r.key = "bench-model";
        views[i].indexCount = 36 * (1 + i % 8);
        views[i].vertexCount = 24;
        r.renderView = &views[i];
        buffers[2 * i].buffer = reinterpret_cast<VkBuffer>(std::uintptr_t{0x100 + i});
        buffers[2 * i + 1].buffer = reinterpret_cast<VkBuffer>(std::uintptr_t{0x200 + i});
        r.vertexBuffer = &buffers[2 * i];
        r.indexBuffer = &buffers[2 * i + 1];
        r.materialSets[0].descriptorSet =
            reinterpret_cast<VkDescriptorSet>(std::uintptr_t{0x300 + i});
        r.materialSetCount = 1;
    }
    std::vector<RenderEntity> entities(7280);
    std::vector<RenderEntity*> pointers;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        RenderEntity& e = entities[i];
        e.alpha = i % 10 == 0 ? 0.5F : 1.0F;
        e.renderComponentMask = ~std::uint64_t{0};
        e.renderResourcesFull = &resources[i % resources.size()];
        const float x = static_cast<float>(i % 128);
        const float z = -static_cast<float>(i / 128) - 1.0F;
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1};
        std::memcpy(e.modelMatrix, m, sizeof(m));
        if (i % 16 == 0) {
            for (std::uint32_t slot = 0; slot < 2; ++slot) {
                RenderAttachment& a = e.attachments[slot];
                a.active = 1;
                a.resources = &resources[(i + slot + 1) % resources.size()];
                std::memcpy(a.worldMatrix, m, sizeof(m));
                a.worldMatrix[13] = 1.0F + static_cast<float>(slot);
            }
        }
        pointers.push_back(&e);
    }
    RenderVisibleEntityList list{pointers.data(), static_cast<std::uint32_t>(pointers.size()),
                                 kRenderVisibleEntityCapacity, 1};
    HostCamera* camera = createDefaultCamera();
    std::vector<std::uint8_t> lighting(kBasicLightingUniformBytes);
    BasicSubmissionPlan* plan =
        basicSubmissionPlanCreate(BasicSubmissionSettings{true, false, true});
    for (auto _ : state) {
        const bool ok = basicSubmissionPlanPrepare(plan, &list, camera, lighting.data()) &&
                        basicSubmissionPlanCommitPresentationState(plan);
        if (!ok) {
            state.SkipWithError("the plan failed");
            break;
        }
        benchmark::DoNotOptimize(basicSubmissionPlanInstances(plan));
    }
    state.counters["instances"] = static_cast<double>(basicSubmissionPlanInstanceCount(plan));
    state.counters["groups"] = static_cast<double>(basicSubmissionPlanGroupCount(plan));
    basicSubmissionPlanDestroy(plan);
    destroyCamera(camera);
}
BENCHMARK(BM_BasicSubmissionPlan7280)->Unit(benchmark::kMicrosecond);

}  // namespace
