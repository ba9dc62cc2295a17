// The hosted authority's per-frame reads and writes for the hosting player: the presentation
// state (microseconds and allocations) and a twelfth-tick publication of a full match with 24
// ships (microseconds and queued events).

#include "drav_server/rendered/authority.h"
#include "drav_test/alloc_counter.h"
#include "rendered_fixture.h"

#include <benchmark/benchmark.h>

namespace {

using namespace drav_rendered_test;

// Reads the state again and again from one prepared authority. The loop advances no tick and
// publishes nothing, so each iteration asks the same question of the same match.
void BM_WorldPresentationState(benchmark::State& state) {
    Hosted h;
    auto authority = h.prepare(local_spec(12));
    if (!authority) {
        state.SkipWithError("preparation failed");
        return;
    }
    // Declared after the preparation, so only the loop is counted. The counter flag divides the
    // total by the iterations.
    drav_test::CountAllocations allocations;
    for (auto _ : state)
        benchmark::DoNotOptimize(authority->world_presentation_state());
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations.count()),
                                                       benchmark::Counter::kAvgIterations);
    authority->shutdown(h.host);
}
BENCHMARK(BM_WorldPresentationState)->Unit(benchmark::kMicrosecond);

// Sets the tick by hand instead of simulating, so the time is that of publishing alone.
void BM_PublishDueOnATwelfthTick(benchmark::State& state) {
    Hosted h;
    auto authority = h.prepare(local_spec(12));
    if (!authority) {
        state.SkipWithError("preparation failed");
        return;
    }
    // Drops the events left by the preparation, which would otherwise be counted in the first
    // iteration.
    Hosted::drain(*authority);
    std::uint64_t tick = 0;
    std::uint64_t events = 0;
    for (auto _ : state) {
        // The ticks run 12, 24, 36 and so on, so each publication falls on a multiple of 12.
        tick += 12;
        authority->runtime.clock.tick_count = tick;
        if (!authority->publish_due(h.host)) {
            state.SkipWithError("publication failed");
            break;
        }
        state.PauseTiming();
        // The queue is measured and emptied with the timer paused. Without the emptying, events of
        // earlier iterations would be counted again.
        events += authority->event_queue().size();
        while (authority->pop_event()) {
        }
        state.ResumeTiming();
    }
    state.counters["events"] =
        benchmark::Counter(static_cast<double>(events), benchmark::Counter::kAvgIterations);
    authority->shutdown(h.host);
}
BENCHMARK(BM_PublishDueOnATwelfthTick)->Unit(benchmark::kMicrosecond);

}  // namespace
