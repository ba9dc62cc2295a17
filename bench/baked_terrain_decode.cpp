// Decoding the residency bytes of rift-crucible's ground terrain, as a residency worker does.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "arena_data/arena.h"
#include "drav_game_presentation/terrain.h"
#include "drav_presentation/terrain_residency.h"

namespace {

namespace r = drav_presentation::terrain::residency;

// Makes the input for both benches in memory: the arena text is admitted, its first terrain
// product becomes geometry, and that geometry is encoded. The bytes therefore come from the same
// encoder that the second bench times, not from a stored file.
std::vector<std::uint8_t> rift_ground_bytes() {
    std::ifstream stream(
        std::string(ARENA_CONTENT_DIR) + "/arenas/rift-crucible.runtime-arena.json",
        std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    auto arena = arena_data::arena::prepare(text.str());
    // The emptiness test has to come before the first product is taken by index below.
    if (!arena || arena->data.terrain_products.empty()) {
        std::fprintf(stderr, "rift-crucible is not admitted: build the arena_content target\n");
        std::abort();
    }
    auto geometry = drav_game_presentation::baked_terrain_geometry(arena->data.terrain_products[0]);
    if (!geometry) std::abort();
    // The capacity is the encoded length asked for in advance, so the sink has room for the full
    // geometry. An outcome other than Complete aborts, which keeps a partial encoding out of the
    // benches.
    auto out = drav_core::BoundedVec<std::uint8_t>::with_capacity(r::encoded_length(*geometry));
    r::BufferSink sink(out);
    if (r::write(*geometry, sink, {}) != r::WriteOutcome::Complete) std::abort();
    return {out.begin(), out.end()};
}

void BM_DecodeRiftGround(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = rift_ground_bytes();
    for (auto _ : state) {
        auto decoded =
            drav_presentation::BakedTerrainGeometry::from_residency_bytes_cancellable(bytes, {});
        if (!decoded) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeRiftGround)->Unit(benchmark::kMicrosecond);

void BM_EncodeRiftGround(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = rift_ground_bytes();
    const auto geometry =
        drav_presentation::BakedTerrainGeometry::from_residency_bytes_cancellable(bytes, {})
            .value();
    // Allocated once at the size of a finished encoding, so the loop does not time this
    // allocation.
    auto out = drav_core::BoundedVec<std::uint8_t>::with_capacity(bytes.size());
    for (auto _ : state) {
        // Empties the buffer but lets the next pass reuse it. Without this, a pass would start
        // behind the bytes of the one before, in a buffer sized for one encoding.
        out.clear();
        r::BufferSink sink(out);
        benchmark::DoNotOptimize(r::write(geometry, sink, {}));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_EncodeRiftGround)->Unit(benchmark::kMicrosecond);

}  // namespace
