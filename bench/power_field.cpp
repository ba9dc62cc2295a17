// One hostile power-field query over a full table of 32 sockets, half of them hostile towers.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "arena_data/tables.h"
#include "drav_game_product/power_field.h"
#include "drav_protocol/strategic_state.h"

namespace {

// Builds a valid strategic state once, then times queries against it from a moving point. The
// sockets form a grid of 8 by 4, 300 apart, with owners 1 and 2 in alternate columns, and each
// query asks on behalf of owner 1. The state must pass its own checks before the loop may
// dereference it, so a refusal aborts the program.
void BM_HostilePowerField(benchmark::State& state) {
    std::vector<arena_data::ArenaSocket> sockets(32);
    std::vector<drav_protocol::StrategicSocketState> states(32);
    for (std::uint32_t i = 0; i < 32; ++i) {
        sockets[i].index = i;
        sockets[i].world_x = static_cast<std::int32_t>((i % 8) * 300);
        sockets[i].world_z = static_cast<std::int32_t>((i / 8) * 300);
        states[i].owner = static_cast<std::uint8_t>(1 + i % 2);
        states[i].structure = 1;
        states[i].construction = 1000;
        states[i].health = 100;
        states[i].powered = true;
    }
    drav_protocol::StrategicState::Match match{
        .ruleset_version = *drav_protocol::ProtocolText<128>::try_new("ruleset-bench"),
        .ruleset_digest = *drav_protocol::Sha256Digest::try_new(std::string(64, 'a')),
        .arena_gameplay = *drav_protocol::Sha256Digest::try_new(std::string(64, 'b')),
        .tick = 1,
        .hangars = {drav_protocol::StrategicHangarState{1, 3000, 0, 0},
                    drav_protocol::StrategicHangarState{2, 3000, 0, 0}}};
    const auto strategic = drav_protocol::StrategicState::try_new(match, states, {}, {}, {});
    if (!strategic) std::abort();
    std::int32_t x = 0;
    for (auto _ : state) {
        // 37 shares no factor with 2400, so x visits all 2400 values before repeating, which
        // varies the distances to the sockets. The fixed 450 lies midway between the rows at 300
        // and 600.
        x = (x + 37) % 2400;
        auto field =
            drav_game_product::power_field::hostile_power_field(sockets, *strategic, 1, x, 450);
        benchmark::DoNotOptimize(field);
    }
}
BENCHMARK(BM_HostilePowerField);

}  // namespace
