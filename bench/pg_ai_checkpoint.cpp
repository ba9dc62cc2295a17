// The power-grid AI checkpoint hash over a full hand-built state (24 ships and pilots, three
// deployables, three events), and one observed tick of the evidence recorder over the same
// state with 36 placed turrets: 24 pilot and ship snapshots, the event walk, the capture states,
// the weapon counts and the turret high waters. Checkpoint ticks are left out of the second
// figure (the first one gives their hash).

#include "drav_runtime/checkpoint_hash.h"
#include "drav_runtime/power_grid_ai_recorder.h"
#include "hand_built_hash_source.h"

#include <benchmark/benchmark.h>

#include <optional>

namespace {

using drav_runtime::PowerGridAiRecorder;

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

// The hand-built state with every bot in play and every turret slot placed.
drav_runtime_test::HandBuiltHashSource in_play() {
    drav_runtime_test::HandBuiltHashSource source(0);
    for (std::uint8_t p = 0; p < drav_runtime::kPowerGridAiPlayers; ++p)
        source.ships[p]->active = true;
    source.record.pilots = 24;
    source.record.seed = source.seed;
    for (std::uint8_t slot = 0; slot < drav_runtime::kPowerGridAiDeployableSlots; ++slot) {
        drav_runtime::PowerGridAiDeployableRecord d;
        d.team =
            slot < 18 ? drav_runtime::PowerGridAiTeamCode::A : drav_runtime::PowerGridAiTeamCode::B;
        d.phase = 2;
        d.configuration = slot % 4;
        d.target.kind = 1;
        d.fire_sequence = slot;
        source.deployables[slot] = d;
    }
    return source;
}

void BM_ObservedTick(benchmark::State& state) {
    drav_runtime_test::HandBuiltHashSource source = in_play();
    std::optional<PowerGridAiRecorder> recorder;
    std::uint64_t fixed_tick = 1;
    const auto restart = [&] {
        recorder.emplace(source.seed, 7200);
        if (!recorder->observe(source, fixed_tick++) || !recorder->started()) {
            state.SkipWithError("the recorder did not start");
            return;
        }
        (void)recorder->take();
    };
    restart();
    for (auto _ : state) {
        if (recorder->observed_ticks() + 1 == drav_runtime::kPowerGridAiCheckpointTicks) {
            state.PauseTiming();
            restart();
            state.ResumeTiming();
        }
        auto observed = recorder->observe(source, fixed_tick++);
        benchmark::DoNotOptimize(observed);
    }
}
BENCHMARK(BM_ObservedTick)->Unit(benchmark::kMicrosecond);

}  // namespace
