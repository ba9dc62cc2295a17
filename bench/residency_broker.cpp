// The broker's per-frame step over 1024 nodes with 256 active requests while both workers hold
// a job that does not finish: events, refresh, dispatch candidates and the promotion phase.

#include "broker_fakes.h"

#include <benchmark/benchmark.h>

namespace {

using namespace drav_residency_test;

void BM_ResidencyAdvance(benchmark::State& state) {
    constexpr std::uint32_t kNodes = 1024;
    std::vector<std::shared_ptr<const ResourceSpec>> specs;
    for (std::uint32_t id = 1; id <= kNodes; ++id)
        specs.push_back(spec_with(id, kStorageModel, "node " + std::to_string(id), 64, 4096));
    ResidencyBudget budget = test_budget();
    budget.workers = 2;
    budget.request_slots = 256;
    SessionFixture f(specs, budget);
    for (std::uint32_t id = 1; id <= kNodes; ++id) {
        f.put(id, "node " + std::to_string(id));
        f.gate->close(id);
    }
    for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint32_t id = 1 + i * 4;
        auto request = f.client->request(rid(id), at(static_cast<std::uint8_t>(i)));
        if (!request) state.SkipWithError("request refused");
    }
    // Both workers take a job and block in the gate.
    while (f.gate->waiting.load() < 2) {
        (void)f.step();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    for (auto _ : state) {
        auto result = f.step();
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ResidencyAdvance)->Unit(benchmark::kMicrosecond);

}  // namespace
