// The power-route plan of the packaged rift-crucible arena and its JSON text, built from the
// admitted tables as candidate preparation does.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "arena_data/arena.h"
#include "drav_game_product/arena_routes.h"

namespace {

// Loaded and admitted on the first call, then shared by both benches. The text is only a temporary
// here; what stays is the prepared arena.
const arena_data::PreparedArena& rift() {
    static const arena_data::PreparedArena arena = [] {
        std::ifstream stream(
            std::string(DRAV_PACKAGE_DIR) + "/Maps/rift-crucible.runtime-arena.json",
            std::ios::binary);
        std::ostringstream out;
        out << stream.rdbuf();
        auto prepared = arena_data::arena::prepare(out.str());
        if (!prepared) {
            std::fprintf(stderr, "rift-crucible is not admitted: build the arena_content target\n");
            std::abort();
        }
        return std::move(*prepared);
    }();
    return arena;
}

void BM_PowerRoutePlan(benchmark::State& state) {
    // Fetched before the loop so that reading and admitting the file is not timed with the plan.
    const auto& arena = rift();
    for (auto _ : state) {
        auto plan = drav_game_product::arena_routes::build_plan(arena.data);
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_PowerRoutePlan)->Unit(benchmark::kMicrosecond);

void BM_PowerRoutePlanJson(benchmark::State& state) {
    // The plan is built once, so the loop times only turning it into text. Each pass creates a new
    // text and releases it again within the timing.
    const auto plan = drav_game_product::arena_routes::build_plan(rift().data);
    if (!plan) std::abort();
    for (auto _ : state) {
        auto text = drav_game_product::arena_routes::plan_json(*plan);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_PowerRoutePlanJson)->Unit(benchmark::kMicrosecond);

}  // namespace
