// One front-end frame: update plus publish of the title (with its cinematic), the LAN list with
// six servers and the relay-tower archive, into a fresh draft each time. Counters: allocations
// per frame (the counting operator new). Run by hand; timing is never asserted.

#include "drav_client_network/client_network.h"
#include "drav_game_product/frontend/game_frontend.h"
#include "drav_presentation/store.h"
#include "drav_test/alloc_counter.h"
#include "samples.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

using drav_game_product::frontend::FrontendArenaScene;
using drav_game_product::frontend::FrontendFrame;
using drav_game_product::frontend::FrontendScreen;
using drav_game_product::frontend::GameFrontend;
using drav_game_product::frontend::TitleArena;

// Each entry starts from the same minimal sample, and only its name, player limit and endpoint are
// changed, so the rows differ just in name and address. Index i gives both: entry 2 is named Host
// 2 and has 2 as the last part of its address. The age-like first value is 0.0 for each row, and a
// count of 0 returns an empty list.
std::vector<drav_client_network::RenderedLanServer> servers(std::size_t count) {
    namespace samples = drav_protocol::samples;
    std::vector<drav_client_network::RenderedLanServer> out;
    for (std::size_t i = 0; i < count; ++i) {
        auto fields = samples::discovery_advertisement(samples::Form::Minimal).fields();
        fields.server_name = *drav_protocol::ProtocolText<128>::try_new(fmt::format("Host {}", i));
        fields.max_players = 12;
        out.push_back(
            {0.0f, *drav_protocol::DiscoveryAdvertisement::try_new(fields),
             *drav_host_api::NetworkEndpoint::try_new(fmt::format("10.0.0.{}", i), 47070)});
    }
    return out;
}

// Shared body of the three benchmarks. The front end, the store and the inputs are built once,
// before timing, while each iteration opens its own draft. The front end keeps its state from one
// iteration to the next, so the average covers a screen that goes on running.
void run(benchmark::State& state, FrontendScreen screen) {
    GameFrontend frontend;
    // The archive is opened by a scenario call with its own arguments; the other two screens need
    // nothing but the screen value.
    if (screen == FrontendScreen::SystemsArchive) {
        frontend.open_archive_scenario(5, 4, 0, false);
    } else {
        frontend.set_screen(screen);
    }
    // Only the address of this integer goes into TitleArena, so it has to stay alive for as long
    // as arena is passed to update.
    const int identity = 0;
    const std::optional<TitleArena> arena = TitleArena{&identity, 64, 48, 16};
    const drav_player_input::ActionSnapshot actions;
    const drav_host_api::PhysicalInputSnapshot input;
    const auto lan = servers(screen == FrontendScreen::LanServers ? 7 : 0);
    const FrontendFrame frame{actions, input, lan};
    FrontendArenaScene scene;
    scene.arena_id = "rift-crucible";
    drav_presentation::PresentationStore store({8192, 2048, 1024, 64});
    std::size_t allocations = 0;
    for (auto _ : state) {
        auto draft = store.begin(2048, 1152, 1.0f);
        // Counting starts after begin, so opening the draft adds time but no allocations to the
        // result. The counter is read straight after publish, before the acceptance test.
        drav_test::CountAllocations counter;
        auto action = frontend.update(frame, 1.0f / 60.0f, arena);
        const auto pushed = frontend.publish(*draft, nullptr, scene);
        allocations += counter.count();
        if (!pushed.is_accepted()) state.SkipWithError("the frame was refused");
        benchmark::DoNotOptimize(action);
    }
    // The total is divided by hand, so this is a plain counter holding the average for one update
    // and publish.
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations) /
                                                       static_cast<double>(state.iterations()));
}

void BM_FrontendTitle(benchmark::State& state) {
    run(state, FrontendScreen::Title);
}
void BM_FrontendLanList(benchmark::State& state) {
    run(state, FrontendScreen::LanServers);
}
void BM_FrontendRelayTowerArchive(benchmark::State& state) {
    run(state, FrontendScreen::SystemsArchive);
}

}  // namespace

BENCHMARK(BM_FrontendTitle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrontendLanList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrontendRelayTowerArchive)->Unit(benchmark::kMicrosecond);
