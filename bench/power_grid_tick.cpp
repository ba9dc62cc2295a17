// The power-grid strategic tick and the objective projection at full occupancy: 24 active ships,
// a 1,024-socket grid with about 600 structures, 36 deployables in mixed lifecycles and a
// collision report naming every live deployable.

#include <benchmark/benchmark.h>

#include "power_grid/full_occupancy.h"

namespace {

using namespace drav_simulation::power_grid;

const full_occupancy::Fixture& base() {
    static const full_occupancy::Fixture fixture = full_occupancy::build();
    return fixture;
}

// One strategic tick; the match is restored from the base every 64 ticks (untimed) so that it
// stays at full occupancy instead of drifting towards removals and the timeout.
void BM_StrategicTickFullOccupancy(benchmark::State& state) {
    full_occupancy::Fixture working = base();
    std::int64_t since_reset = 0;
    for (auto _ : state) {
        if (since_reset == 64) {
            state.PauseTiming();
            working.match = base().match;
            since_reset = 0;
            state.ResumeTiming();
        }
        const auto ticked = working.match->advance_tick_with_deployable_collisions(working.report);
        benchmark::DoNotOptimize(ticked);
        ++since_reset;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrategicTickFullOccupancy);

void BM_ProjectObjectives(benchmark::State& state) {
    const PowerGridMatch& match = *base().match;
    auto buffer = PowerGridObjectiveBuffer::create(match.topology().socket_count() + 4);
    const Team team = state.range(0) == 0 ? Team::A : Team::B;
    for (auto _ : state) {
        const auto projected = match.project_objectives(team, *buffer);
        benchmark::DoNotOptimize(projected);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProjectObjectives)->Arg(0)->Arg(1);

// The network recomputation that follows every completion or destruction, on the same grid.
void BM_RecomputeNetwork(benchmark::State& state) {
    full_occupancy::Fixture working = base();
    PowerGridNetwork& network = working.match->network_mut();
    for (auto _ : state) {
        network.clear_relay_transitions();
        network.recompute_network();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RecomputeNetwork);

}  // namespace
