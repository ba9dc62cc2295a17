// One host-less fixed tick of a full match on rift-crucible: 12 remote players per team each
// submit a control frame, then the runtime runs the tick (strategic clock every second tick,
// operator controls, latch reset).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "drav_runtime/runtime.h"

namespace {

// Prepares one running match outside the timed loop, then measures ticks on it, so state carries
// over from each iteration to the next. Setup goes from the arena text through admission,
// activation, control world and match start to initialization, and the first refusal aborts the
// process. An arena file that cannot be opened reads as an empty string, so it is the admission
// check that reports it. Each iteration submits 24 control frames and then makes a single update.
std::string read(const std::string& relative) {
    std::ifstream stream(std::string(ARENA_CONTENT_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

std::unique_ptr<drav_runtime::DravRuntime> full_match() {
    auto arena =
        drav_runtime::DravRuntime::prepare_arena(read("arenas/rift-crucible.runtime-arena.json"));
    if (!arena) fail("rift-crucible is not admitted: build the arena_content target");
    auto runtime = std::make_unique<drav_runtime::DravRuntime>(
        drav_runtime::DravRuntime::server_defaults(drav_runtime::RuntimeShipProducts{}, 1));
    if (!runtime->activate_arena(std::move(*arena))) fail("the arena was not activated");
    if (!runtime->start_player_control_world(12)) fail("the control world did not start");
    // The measured ticks all fall inside the match: no timeout ends it.
    runtime->rules.base_match_duration_ticks = 1'000'000'000;
    // The 24 players are the two teams of 12 given to the control world. At 1/60 s a tick, the
    // duration set above is about 193 days of play.
    if (!runtime->start_power_grid_match(24, 0)) fail("the match did not start");
    if (!runtime->initialize()) fail("the runtime did not run");
    return runtime;
}

void BM_HostlessTickTwelvePerTeam(benchmark::State& state) {
    auto runtime = full_match();
    drav_runtime::PlayerControlFrame frame;
    frame.flight.forward = drav_gameplay::ControlAxis::Positive;
    frame.flight.boost = true;
    drav_runtime::PlayerControlFrame construct = frame;
    construct.deploy_power_node = true;
    std::uint64_t tick = 0;
    for (auto _ : state) {
        ++tick;
        for (std::uint8_t player = 0; player < 24; ++player) {
            // At most one player deploys per tick, and each does so once in 64 ticks: tick 1 picks
            // player 1, tick 64 picks player 0, and ticks 24 to 63 pick nobody.
            const auto& control = tick % 64 == player ? construct : frame;
            auto applied = runtime->apply_player_control(drav_runtime::PlayerControlInput{
                1, tick, control, drav_gameplay::PlayerId{player}});
            benchmark::DoNotOptimize(applied);
        }
        auto updated = runtime->update(1.0f / 60.0f);
        if (!updated) {
            state.SkipWithError("the update failed");
            break;
        }
    }
    // Ticks after the end of a match would not be the load this measures, so a finished match
    // voids the result.
    if (runtime->power_grid_match->complete()) state.SkipWithError("the match ended");
    // One item is one tick, so the reported items per second are ticks per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HostlessTickTwelvePerTeam);

}  // namespace
