// The bots of a 12-per-team match on rift-crucible over the headless host's Bullet physics, on
// one thread, from fixed tick 6,000 on: the bot world's advance alone, and the whole fixed tick
// with the bots in it. Reports mean, p99 and max in microseconds.
//   build/release/game/app/bot_world

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "drav_runtime/bot_world.h"
#include "headless_test_host.h"
#include "physical_match.h"
#include "runtime_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;
// Played before the timing starts, so the bots are measured in a match already under way and not
// at its opening.
constexpr std::uint64_t kWarmUpTicks = 6000;

// For set-up failures, which leave nothing to measure. Failures inside the timed loops use
// SkipWithError instead, which reports the bench as failed.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Handed to each update as its gate; it asks for the full tick every time.
constexpr auto full_gate = [] { return drav_runtime::RuntimeTickGate::Full; };

// A bot match that no timeout ends while the bench runs, played up to the warm-up tick.
void start_match(drav_headless::HeadlessTestHost& headless, drav_runtime::DravRuntime& runtime) {
    // The order matters. The running match is retired first, then the longer duration is set so
    // that the next match starts with it. The bots come last, because the context they advance
    // with refers to both the match and the physical ships.
    if (!runtime.retire_power_grid_match()) fail("the match was not retired");
    runtime.rules.base_match_duration_ticks = 1'000'000'000;
    if (!runtime.start_power_grid_match(24, 0)) fail("the match did not start");
    if (!runtime.start_physical_ship_world(headless.host()))
        fail("the physical world did not start");
    if (!runtime.start_bot_world()) fail("the bots did not start");
    for (std::uint64_t tick = 0; tick < kWarmUpTicks; ++tick) {
        if (!runtime.update_internal(drav_app_test::kTickSeconds, headless.host(), full_gate))
            fail("a warm-up tick failed");
    }
}

void report(benchmark::State& state, std::vector<double>& samples) {
    // Without samples there is no mean to divide and no last element to read, so no counters are
    // set.
    if (samples.empty()) return;
    double total = 0;
    for (const double t : samples)
        total += t;
    std::sort(samples.begin(), samples.end());
    // An index into the sorted samples: 200 samples give 198, the second largest, and a single
    // sample gives 0. The minimum keeps the index inside the list.
    const std::size_t p99 = std::min(samples.size() - 1, samples.size() * 99 / 100);
    state.counters["mean_us"] = total / static_cast<double>(samples.size());
    state.counters["p99_us"] = samples[p99];
    state.counters["max_us"] = samples.back();
}

// The runtime runs the tick without its bots; the bot world then advances on its own.
void BM_BotWorldAdvance(benchmark::State& state) {
    drav_headless::HeadlessTestHost headless;
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 12);
    start_match(headless, runtime);
    std::vector<double> samples;
    // Room for 1,048,576 samples up front, so storing one never reallocates during the run.
    samples.reserve(1 << 20);
    for (auto _ : state) {
        // The tick that moves the match forward runs with the clock stopped and the bots
        // suspended, so the bots do not advance twice per tick.
        state.PauseTiming();
        runtime.bots_suspended = true;
        const bool ticked =
            runtime.update_internal(drav_app_test::kTickSeconds, headless.host(), full_gate)
                .has_value();
        // Cleared before the result is looked at, so the flag is back to normal on the failure
        // path too.
        runtime.bots_suspended = false;
        if (!ticked) {
            state.SkipWithError("the tick failed");
            break;
        }
        // Built anew after each tick from the state that the tick left. The arena, match, ships
        // and control world must exist, as they are dereferenced directly; the three weapon and
        // deployable worlds may be absent and are then passed as null.
        const drav_runtime::bot_world::BotWorldContext context{
            *runtime.arena,
            *runtime.power_grid_match,
            *runtime.physical_ship_world,
            *runtime.active_ship(),
            *runtime.player_control_world,
            *runtime.power_grid_match,
            runtime.plasma_weapon_world ? &*runtime.plasma_weapon_world : nullptr,
            runtime.guided_weapon_world ? &*runtime.guided_weapon_world : nullptr,
            runtime.deployable_control_world ? &*runtime.deployable_control_world : nullptr,
            runtime.arena_epoch};
        state.ResumeTiming();
        // A clock of its own gives one sample per advance, needed for p99 and max, and starting it
        // after ResumeTiming leaves that call out of the sample.
        const auto start = Clock::now();
        const bool advanced = runtime.bot_world->advance(context).has_value();
        const auto elapsed = Clock::now() - start;
        if (!advanced) {
            state.SkipWithError("the bots failed");
            break;
        }
        // Once the reserved room is full, later passes still run and count for the benchmark but
        // are no longer sampled.
        if (samples.size() < samples.capacity())
            samples.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
    }
    report(state, samples);
}
BENCHMARK(BM_BotWorldAdvance)->Unit(benchmark::kMicrosecond);

void BM_FullTickWithBots(benchmark::State& state) {
    drav_headless::HeadlessTestHost headless;
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 12);
    // Runs on each call of this function, and the library may call it several times while it
    // settles on an iteration count, so the warm-up can be repeated.
    start_match(headless, runtime);
    std::vector<double> samples;
    samples.reserve(1 << 20);
    for (auto _ : state) {
        // Nothing is paused here: the bots are not suspended, and each pass is the next tick of
        // the same match.
        const auto start = Clock::now();
        if (!runtime.update_internal(drav_app_test::kTickSeconds, headless.host(), full_gate)) {
            state.SkipWithError("the tick failed");
            break;
        }
        if (samples.size() < samples.capacity())
            samples.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    report(state, samples);
}
BENCHMARK(BM_FullTickWithBots)->Unit(benchmark::kMicrosecond);

}  // namespace
