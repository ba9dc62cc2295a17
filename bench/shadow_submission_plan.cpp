// One refresh of the shadow submission plan over 8192 entities drawing 64 resources, a fifth of
// them mirrored, half of them with a detail tier committed in the frame: prepare (both grouping
// sweeps and the packed 144-byte records) against a light volume that accepts everything.
#include "scene/shadow_submission_plan.h"
#include "renderer/renderresources.h"
#include "submission_plan_fixture.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace drav_native;
using namespace submission_plan_bench;

void BM_ShadowSubmissionPlan8192(benchmark::State& state) {
    SubmissionPlanResources resources(64);
    constexpr std::uint64_t kFrame = 42;
    std::vector<RenderEntity> entities(kShadowInstanceCapacity);
    std::vector<RenderEntity*> pointers;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        RenderEntity& e = entities[i];
        place_on_grid(e, i, resources, i % 5 == 0);
        e.alpha = 1.0F;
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
