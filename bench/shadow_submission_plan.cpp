// One refresh of the shadow submission plan over 8192 entities drawing 64 resources, a fifth of
// them mirrored, half of them with a detail tier committed in the frame: prepare (both grouping
// sweeps and the packed 144-byte records) against a light volume that accepts everything.
#include "render/shadow_submission_plan.h"
#include "render/renderresources.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace drav_native;

void BM_ShadowSubmissionPlan8192(benchmark::State& state) {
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
    constexpr std::uint64_t kFrame = 42;
    std::vector<RenderEntity> entities(kShadowInstanceCapacity);
    std::vector<RenderEntity*> pointers;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        RenderEntity& e = entities[i];
        e.alpha = 1.0F;
        e.renderComponentMask = ~std::uint64_t{0};
        e.renderResourcesFull = &resources[i % resources.size()];
        const float x = static_cast<float>(i % 128);
        const float z = -static_cast<float>(i / 128) - 1.0F;
        const float m[16] = {
            i % 5 == 0 ? -1.0F : 1.0F, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1};
        std::memcpy(e.modelMatrix, m, sizeof(m));
        e.lodStateValid = i % 2;
        e.lodGeneration = kFrame;
        pointers.push_back(&e);
    }
    ShadowSubmissionPlan* plan = shadowSubmissionPlanCreate(true);
    const RenderClipVolume volume{};
    for (auto _ : state) {
        const bool prepared =
            shadowSubmissionPlanPrepare(plan, pointers.data(), pointers.size(), &volume, kFrame);
        benchmark::DoNotOptimize(prepared);
        benchmark::DoNotOptimize(shadowSubmissionPlanInstances(plan));
    }
    if (shadowSubmissionPlanInstanceCount(plan) != kShadowInstanceCapacity) {
        state.SkipWithError("the plan did not take every entity");
    }
    state.counters["instances"] = static_cast<double>(shadowSubmissionPlanInstanceCount(plan));
    state.counters["groups"] = static_cast<double>(shadowSubmissionPlanGroupCount(plan));
    shadowSubmissionPlanDestroy(plan);
}
BENCHMARK(BM_ShadowSubmissionPlan8192)->Unit(benchmark::kMicrosecond);

}  // namespace
