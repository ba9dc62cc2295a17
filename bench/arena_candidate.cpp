// Preparing an arena candidate from the packaged rift-crucible file: admission, the collision
// counters, the route plan and the sector model plan, as an arena worker does it.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>

#include "drav_game_product/arena_owner.h"

namespace {

const std::string& rift_bytes() {
    static const std::string bytes = [] {
        std::ifstream stream(
            std::string(DRAV_PACKAGE_DIR) + "/Maps/rift-crucible.runtime-arena.json",
            std::ios::binary);
        std::ostringstream out;
        out << stream.rdbuf();
        return out.str();
    }();
    return bytes;
}

void BM_PrepareCandidate(benchmark::State& state) {
    const auto& bytes = rift_bytes();
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size());
    for (auto _ : state) {
        auto candidate = drav_game_product::GameArenaOwner::prepare_candidate(span, std::nullopt);
        if (!candidate || !(*candidate)->sector_plan) {
            std::fprintf(stderr, "rift-crucible is not prepared: build the arena_content target\n");
            std::abort();
        }
        benchmark::DoNotOptimize(candidate);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_PrepareCandidate)->Unit(benchmark::kMillisecond);

}  // namespace
