// One Full fixed tick of a 12-per-team match on rift-crucible over the headless host's Bullet
// physics, on one thread: the 24 seeded pilots submit their frames, then the runtime runs the
// tick. Reports the mean and p99 of a tick and the share of it spent in the host's physics step.
//   build/release/bench/runtime_tick

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "headless_test_host.h"
#include "physical_match.h"
#include "runtime_fixtures.h"

namespace {

namespace api = drav_host_api;
using Clock = std::chrono::steady_clock;

// Measures whole ticks with its own clock next to the benchmark's, because a percentile needs
// every single sample. A forwarding wrapper stands between the runtime and the host's physics and
// sums the time of the step call. The match is set up and warmed up untimed, then the wrapper's
// sum is cleared and the measured loop carries on from the same tick number. Samples and step time
// are combined into the counters after the loop.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The host's physics, with the time spent inside its step added up.
class TimedPhysics final : public api::PhysicsWorld {
  public:
    // Keeps only a reference, so the host's physics must outlive this wrapper.
    explicit TimedPhysics(api::PhysicsWorld& host) : host_(host) {}

    // Grows with each step and is never cleared here; the benchmark resets it after the warm-up.
    std::chrono::nanoseconds step_time{0};

    // This and the other overrides pass arguments and results through unchanged, so the runtime
    // sees the host's own behaviour. Only step_physics_world adds anything.
    std::expected<void, api::HostPhysicsError> create_physics_world(
        api::PhysicsVector3 gravity) noexcept override {
        return host_.create_physics_world(gravity);
    }
    void destroy_physics_world() noexcept override { host_.destroy_physics_world(); }
    std::expected<void, api::HostPhysicsError> create_physics_body(
        const api::PhysicsBodySpec& spec) noexcept override {
        return host_.create_physics_body(spec);
    }
    std::expected<void, api::HostPhysicsError> prepare_physics_body_variant(
        const api::PhysicsBodyVariantSpec& spec) noexcept override {
        return host_.prepare_physics_body_variant(spec);
    }
    std::expected<void, api::HostPhysicsError> select_physics_body_variant(
        api::PhysicsBodyId body, std::uint8_t index) noexcept override {
        return host_.select_physics_body_variant(body, index);
    }
    std::expected<void, api::HostPhysicsError> create_physics_heightfield(
        const api::PhysicsHeightfieldSpec& spec) noexcept override {
        return host_.create_physics_heightfield(spec);
    }
    std::expected<void, api::HostPhysicsError> destroy_physics_body(
        api::PhysicsBodyId body) noexcept override {
        return host_.destroy_physics_body(body);
    }
    std::expected<void, api::HostPhysicsError> set_physics_body_transform(
        api::PhysicsBodyId body, const api::PhysicsTransform& transform) noexcept override {
        return host_.set_physics_body_transform(body, transform);
    }
    std::expected<void, api::HostPhysicsError> set_physics_body_angular_velocity(
        api::PhysicsBodyId body, api::PhysicsVector3 angular_velocity) noexcept override {
        return host_.set_physics_body_angular_velocity(body, angular_velocity);
    }
    std::expected<void, api::HostPhysicsError> set_physics_body_active(
        api::PhysicsBodyId body, bool active) noexcept override {
        return host_.set_physics_body_active(body, active);
    }
    std::expected<void, api::HostPhysicsError> step_physics_world(
        float time_step, api::PhysicsEventSink& sink) noexcept override {
        // The span covers everything the host does before returning, including any calls it makes
        // on the sink. A failed step is counted too.
        const auto start = Clock::now();
        auto stepped = host_.step_physics_world(time_step, sink);
        step_time += Clock::now() - start;
        return stepped;
    }

  private:
    api::PhysicsWorld& host_;
};

void BM_FullTickTwelvePerTeam(benchmark::State& state) {
    drav_headless::HeadlessTestHost headless;
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 12);
    // A match that no timeout ends while the bench runs.
    if (!runtime.retire_power_grid_match()) fail("the match was not retired");
    // Changed after the old match is retired and before the next one starts, so the new match
    // begins under the long duration.
    runtime.rules.base_match_duration_ticks = 1'000'000'000;
    if (!runtime.start_power_grid_match(24, 0)) fail("the match did not start");
    TimedPhysics physics(headless.host());
    // The world is started on the wrapper, and the same wrapper goes to every update, so no step
    // bypasses the timer.
    if (!runtime.start_physical_ship_world(physics)) fail("the physical world did not start");

    const drav_runtime_test::SeededControlScript pilots(drav_app_test::kPilotSeed);
    // Hold, Motion, then Full until every ship has materialized and flies.
    drav_runtime_test::GateScript gate(60, 120);
    std::uint64_t tick = 0;
    // Warm-up runs ticks 1 to 600 before the benchmark loop, outside its timing. The counter is
    // not reset, so the first measured tick is 601 and the pilots' script continues without a gap.
    while (tick < 600) {
        ++tick;
        if (!pilots.submit(runtime, tick)) fail("a pilot was refused");
        if (!runtime.update_internal(drav_app_test::kTickSeconds, physics, gate))
            fail("a warm-up tick failed");
    }

    std::vector<double> ticks;
    // Room for 1,048,576 samples, 8 MiB of doubles, is taken up front so that no reallocation
    // falls inside the measured loop.
    ticks.reserve(1 << 20);
    // Drops the warm-up steps, which would otherwise inflate the host's share.
    physics.step_time = {};
    // Replaces the gate script of the warm-up: every measured tick is Full.
    const auto full = [] { return drav_runtime::RuntimeTickGate::Full; };
    for (auto _ : state) {
        const auto start = Clock::now();
        ++tick;
        if (!pilots.submit(runtime, tick)) {
            state.SkipWithError("a control was refused");
            break;
        }
        if (!runtime.update_internal(drav_app_test::kTickSeconds, physics, full)) {
            state.SkipWithError("the tick failed");
            break;
        }
        // Stops storing at the reserved capacity, so push_back never reallocates. The clock is
        // read before the push, so a sample holds the pilots' submission and the update but not
        // its own storing.
        if (ticks.size() < ticks.capacity())
            ticks.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    // With no samples, size() - 1 below would wrap around and the mean would divide by zero.
    if (ticks.empty()) return;
    double total = 0;
    for (const double t : ticks)
        total += t;
    std::vector<double> sorted = ticks;
    std::sort(sorted.begin(), sorted.end());
    // An index into the sorted samples: 1,000 of them give 990, the 991st smallest, and a single
    // one gives 0.
    const std::size_t p99 = std::min(sorted.size() - 1, sorted.size() * 99 / 100);
    state.counters["mean_us"] = total / static_cast<double>(ticks.size());
    state.counters["p99_us"] = sorted[p99];
    // Both sums are in microseconds, so this is a fraction: 300 of step time in 1,000 of tick time
    // is 0.3.
    state.counters["host_step_share"] =
        std::chrono::duration<double, std::micro>(physics.step_time).count() / total;
}
BENCHMARK(BM_FullTickTwelvePerTeam)->Unit(benchmark::kMicrosecond);

}  // namespace
