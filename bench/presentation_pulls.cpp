// The fourteen presentation pulls of one host frame over the largest frame the host accepts:
// 8192 meshes (five per-mesh pulls besides the frame's), 133 lights, 64 emitters of 16 program
// frames, 32 terrain instances and full UI lists, into the host's fixed buffers.

#include "full_frame.h"

#include <benchmark/benchmark.h>

namespace {

void BM_FullFramePulls(benchmark::State& state) {
    const auto store = full_frame::build();
    full_frame::Buffers buffers;
    for (auto _ : state) {
        const auto statuses = buffers.pull_all(&store.front());
        benchmark::DoNotOptimize(statuses);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * full_frame::kMeshes);
}
BENCHMARK(BM_FullFramePulls)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
