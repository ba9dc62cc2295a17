// One arena frame of rift-crucible with a busy power grid: 32 sockets and 36 deployables, no
// model residency, as ArenaPresentation::publish builds and publishes it every update.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "fakes.h"
#include "packaged_arena.h"

namespace {

using namespace drav_game_product::arena_presentation;

// Activation, the camera and the busy state are all prepared before the loop, so only publishing
// is timed. The state is const and the tick does not move on, so each pass publishes the same
// match state with the same 1/60 second step.
void BM_ArenaPublish(benchmark::State& bench) {
    const auto arena = test::packaged_arena(DRAV_PACKAGE_DIR, "rift-crucible");
    if (arena == nullptr) {
        std::fprintf(stderr, "rift-crucible is not in the package: build arena_content\n");
        std::abort();
    }
    ArenaPresentation presentation;
    if (!presentation.activate(arena)) std::abort();
    drav_presentation::Camera camera;
    camera.eye = {0.0f, 40.0f, 0.0f};
    camera.target = {10.0f, 0.0f, 10.0f};
    presentation.set_camera(camera);
    test::RecordingMatchUi ui;
    ArenaFrameInputs inputs;
    inputs.match_ui = &ui;
    std::uint64_t tick = 4000;
    const auto state = test::busy_state(*arena->data, tick);
    for (auto _ : bench) {
        // A refused publish aborts the run, so a reported time covers only frames that were really
        // built.
        if (!presentation.publish(&state, 1.0f / 60.0f, inputs)) std::abort();
        benchmark::DoNotOptimize(presentation.store().front().generation);
    }
    // Read once after the loop, so it is the mesh count of the last published frame and not a sum
    // over passes.
    bench.counters["meshes"] = static_cast<double>(presentation.store().front().meshes.size());
}
BENCHMARK(BM_ArenaPublish)->Unit(benchmark::kMicrosecond);

}  // namespace
