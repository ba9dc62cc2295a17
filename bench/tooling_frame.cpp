// One tooling frame: GameTooling::update_camera with the explosion fixture "overflow-65" while its
// first burst is shown (66 meshes published each frame), and a protocol-3 beauty publication of
// the packaged ship with its three main-engine plumes lit by boost-forward. Counters: allocations
// per frame (the counting operator new).

#include "drav_entry_abi/raw_product_host.h"
#include "drav_game_product/arena_owner.h"
#include "drav_game_product/tooling/game_tooling.h"
#include "drav_ship_data/prepared_ship.h"
#include "drav_test/alloc_counter.h"
#include "drav_test_product/fake_host_services.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

using namespace drav_game_product;

// Times two tooling paths that run without a real host or renderer, and checks in each iteration
// that the frame holds the expected content, so that an empty frame can't pass as a fast one. The
// explosion benchmark moves through a limited span of frames and must rewind to stay inside it,
// while the preview benchmark publishes the same prepared ship again and again. Both add up the
// allocations of the measured call and divide by their own frame count.
constexpr std::uint8_t kOverflow65 = 7;
constexpr std::uint32_t kFirstBurst = 121;
constexpr std::uint32_t kBurstFrames = 30;

void BM_ExplosionOverflow65UpdateCamera(benchmark::State& state) {
    drav_test_product::FakeHostServices fake;
    auto table = fake.table();
    auto host = drav_entry_abi::RawProductHost::read(table.publish());
    if (!host) {
        state.SkipWithError("no host");
        return;
    }
    GameArenaCandidate arena;
    arena.arena.arena_id = "bench-arena";
    tooling::ToolingLaunch launch;
    launch.mode = tooling::launch::ToolingMode::Playtest;
    std::optional<tooling::GameTooling> tooling;
    // A fresh fixture advanced to its first burst, outside the timing.
    const auto rewind = [&] {
        tooling.emplace(launch, kOverflow65);
        // Runs 120 updates, f = 1 to 120, so the next call, the first one timed, is the 121st.
        for (std::uint32_t f = 1; f < kFirstBurst; ++f)
            (void)tooling->update_camera(*host, &arena, 1.0f / 60.0f, true);
        // Drops the records gathered so far, so the list doesn't grow from one rewind to the next.
        fake.log.records.clear();
    };
    rewind();
    std::size_t allocations = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        // The limit is 121 + 30 - 1 = 150: once the fixture reports frame 150 the burst is used
        // up, and another update would leave it.
        if (tooling->explosion()->frame() >= kFirstBurst + kBurstFrames - 1) {
            state.PauseTiming();
            rewind();
            state.ResumeTiming();
        }
        // Created after any rewind and read right after the update, so neither the set-up nor the
        // check below adds to the count.
        drav_test::CountAllocations counter;
        const auto camera = tooling->update_camera(*host, &arena, 1.0f / 60.0f, true);
        allocations += counter.count();
        ++frames;
        if (!camera || tooling->explosion()->presentation().meshes.size() != 66) {
            state.SkipWithError("the burst was not published");
            break;
        }
    }
    // The divisor falls back to 1 so that a run without frames doesn't divide by zero.
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations) /
                                                       static_cast<double>(frames ? frames : 1));
}
BENCHMARK(BM_ExplosionOverflow65UpdateCamera)->Unit(benchmark::kMicrosecond);

void BM_AssetPreviewProtocol3BeautyPublish(benchmark::State& state) {
    std::ifstream in(
        std::string(DRAV_PACKAGE_DIR) + "/assets/models/ship/vu-r2-zozerarari/ship.runtime.json",
        std::ios::binary);
    // A file that can't be opened yields an empty string, so the check on the prepared result
    // below is the only one.
    const std::string manifest(std::istreambuf_iterator<char>(in), {});
    auto ship = drav_ship_data::prepare(manifest);
    if (!ship) {
        state.SkipWithError("the packaged manifest was refused");
        return;
    }
    tooling::ToolingLaunch launch;
    launch.mode = tooling::launch::ToolingMode::AssetPreview;
    launch.asset = {0.0f, 3, 0, 2, 1, 0};  // beauty, boost-forward, red
    tooling::AssetPreview preview(launch);
    // The ship is moved in before the first publish, which keeps reading and preparing the
    // manifest out of the loop.
    preview.ship = std::move(*ship);
    std::size_t allocations = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        drav_test::CountAllocations counter;
        const auto published = preview.publish();
        allocations += counter.count();
        ++frames;
        if (!published || preview.store().front().particle_emitters.size() != 3) {
            state.SkipWithError("the preview did not publish three plumes");
            break;
        }
    }
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations) /
                                                       static_cast<double>(frames ? frames : 1));
}
BENCHMARK(BM_AssetPreviewProtocol3BeautyPublish)->Unit(benchmark::kMicrosecond);

}  // namespace
