// The presentation pull of a steady full frame: 8,192 unchanged meshes, 512 emitters, 133 lights
// and 2,048 UI commands pulled through a fake presentation table, checked, reconciled and
// published into the render bridge at 1920 x 1080, as the frame loop does every frame.
#include "presentation/application_presentation.h"
#include "presentation/fake_presentation_table.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace drav_native;

void BM_SteadyFullFramePull(benchmark::State& state) {
    ::unsetenv("DRAV_PERF_LOG");
    drav_pull_test::FakeHost fake;
    drav_pull_test::steady_frame(&fake.product);
    auto bridge = std::make_unique<ApplicationFrame>();
    auto presentation = std::make_unique<ApplicationPresentation>();
    drav_pull_test::DeviceFreeContext context;
    if (applicationFrameInitialize(bridge.get(), nullptr) != 1 ||
        dravApplicationPresentationInitialize(presentation.get(), &context.context) != 1) {
        state.SkipWithError("no storage");
        return;
    }
    for (auto _ : state) {
        const bool pulled = applicationFrameCapture(bridge.get()) == 1 &&
                            dravApplicationPresentationCapture(presentation.get(), fake.host.get(),
                                                               bridge.get(), 1920, 1080, false) &&
                            applicationFrameSynchronizeViews(bridge.get()) == 1;
        if (!pulled) {
            state.SkipWithError("the steady frame was refused");
            break;
        }
        benchmark::DoNotOptimize(bridge->head.ui_commands.count);
    }
    state.SetItemsProcessed(state.iterations());
    dravApplicationPresentationDestroy(presentation.get());
    applicationFrameDestroy(bridge.get());
}
BENCHMARK(BM_SteadyFullFramePull)->Unit(benchmark::kMicrosecond);

}  // namespace
