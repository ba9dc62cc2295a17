// The renderer-owned visual fixtures per frame: the arena motion fixture's update over the
// fixtures' test arena with every frame ready (a sample line every 30 frames), the barrier
// family's publication of its five-mesh scene with its two lights, as at each view change, and a
// frame of the hab grid's dense stage (64 shared habitat copies with the copied lights).
// Counters: allocations per frame (the counting operator new).

#include "arena_data/arena.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_game_product/tooling/arena_motion.h"
#include "drav_game_product/tooling/barrier_family.h"
#include "drav_game_product/tooling/hab_grid.h"
#include "drav_test/alloc_counter.h"
#include "drav_test_product/fake_host_services.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

using namespace drav_game_product::tooling;

void BM_ArenaMotionUpdate(benchmark::State& state) {
    std::ifstream in(DRAV_VISUAL_FIXTURE_ARENA, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    const auto arena = arena_data::arena::prepare(bytes);
    drav_test_product::FakeHostServices fake;
    auto table = fake.table();
    auto host = drav_entry_abi::RawProductHost::read(table.publish());
    if (!arena || !host) {
        state.SkipWithError("no fixture arena or no host");
        return;
    }
    std::optional<ArenaMotionFixture> fixture;
    // A fresh fixture past its settling frames, outside the timing.
    const auto rewind = [&] {
        fixture.emplace(*ArenaMotionFixture::create(*arena));
        for (std::uint32_t f = 0; f < arena_motion::kSettledFrames; ++f)
            (void)fixture->update(true, *host);
        fake.log.records.clear();
    };
    rewind();
    std::size_t allocations = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        if (fixture->frame() == arena_motion::kTotalFrames) {
            state.PauseTiming();
            rewind();
            state.ResumeTiming();
        }
        drav_test::CountAllocations counter;
        const auto camera = fixture->update(true, *host);
        allocations += counter.count();
        ++frames;
        benchmark::DoNotOptimize(camera);
    }
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations) /
                                                       static_cast<double>(frames ? frames : 1));
}
BENCHMARK(BM_ArenaMotionUpdate)->Unit(benchmark::kMicrosecond);

void BM_DenseHabPublish(benchmark::State& state) {
    std::ifstream in(DRAV_VISUAL_FIXTURE_ARENA, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    const auto arena = arena_data::arena::prepare(bytes);
    drav_test_product::FakeHostServices fake;
    auto table = fake.table();
    auto host = drav_entry_abi::RawProductHost::read(table.publish());
    if (!arena || !host) {
        state.SkipWithError("no fixture arena or no host");
        return;
    }
    auto fixture = HabGridVisualFixture::create(*arena);
    if (!fixture) {
        state.SkipWithError("no hab grid subject");
        return;
    }
    // Into the "crown" phase, whose habitat mesh is lit: the dense stage copies it.
    for (int update = 0; update < 200; ++update)
        (void)fixture->update(*host);
    auto dense = DenseHabFixture::build(fixture->store().front(), fixture->anchor());
    if (!dense) {
        state.SkipWithError("the dense stage was refused");
        return;
    }
    std::size_t allocations = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        drav_test::CountAllocations counter;
        const auto published = dense->publish();
        allocations += counter.count();
        ++frames;
        if (!published || dense->store().front().meshes.size() != DenseHabFixture::kInstances) {
            state.SkipWithError("the dense frame was not published");
            break;
        }
    }
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations) /
                                                       static_cast<double>(frames ? frames : 1));
}
BENCHMARK(BM_DenseHabPublish)->Unit(benchmark::kMicrosecond);

void BM_BarrierFamilyPublish(benchmark::State& state) {
    auto fixture = BarrierFamilyVisualFixture::create();
    if (!fixture) {
        state.SkipWithError("the scene was refused");
        return;
    }
    std::size_t allocations = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        drav_test::CountAllocations counter;
        const auto published = fixture->publish();
        allocations += counter.count();
        ++frames;
        if (!published || fixture->store().front().meshes.size() != 5) {
            state.SkipWithError("the scene was not published");
            break;
        }
    }
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations) /
                                                       static_cast<double>(frames ? frames : 1));
}
BENCHMARK(BM_BarrierFamilyPublish)->Unit(benchmark::kMicrosecond);

}  // namespace
