// The power-grid AI checkpoint hash over a full hand-built state (24 ships and pilots, three
// deployables, three events). The per-observed-tick half arrives with the evidence recorder.

#include "drav_runtime/checkpoint_hash.h"
#include "hand_built_hash_source.h"

#include <benchmark/benchmark.h>

namespace {

void BM_CheckpointHash(benchmark::State& state) {
    const drav_runtime_test::HandBuiltHashSource source(0);
    for (auto _ : state) {
        auto result = drav_runtime::checkpoint_hash::hash(source, source.seed, source.run_length,
                                                          source.observed_ticks, source.checkpoint,
                                                          source.deployable_evidence, source.rows);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CheckpointHash)->Unit(benchmark::kMicrosecond);

}  // namespace
