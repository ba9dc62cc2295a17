// One frame of the basic submission plan: entities drawing 64 resources, a tenth of them
// translucent, two attachments on every 16th; prepare then commit. With two extra items on every
// 16th entity, 8192 entities would ask for 9216 instances, past the plan's 8192; 7280 entities
// (8190 instances) is the fullest list of this mix that fits.
#include "scene/basic_submission_plan.h"
#include "renderer/renderresources.h"
#include "scene/camera.h"
#include "scene/visibility/render_visibility.h"
#include "submission_plan_fixture.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace drav_native;
using namespace submission_plan_bench;

void BM_BasicSubmissionPlan7280(benchmark::State& state) {
    SubmissionPlanResources resources(64);
    std::vector<RenderEntity> entities(7280);
    std::vector<RenderEntity*> pointers;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        RenderEntity& e = entities[i];
        place_on_grid(e, i, resources, false);
        e.alpha = i % 10 == 0 ? 0.5F : 1.0F;
        if (i % 16 == 0) {
            for (std::uint32_t slot = 0; slot < 2; ++slot) {
                RenderAttachment& a = e.attachments[slot];
                a.active = 1;
                a.resources = &resources[(i + slot + 1) % resources.size()];
                std::memcpy(a.worldMatrix, e.modelMatrix, sizeof(a.worldMatrix));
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
        basicSubmissionPlanCreate(BasicSubmissionSettings{true, false, true, false});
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
