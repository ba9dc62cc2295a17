// Admission of the generated arenas and packages, and the queries a fixed tick asks: for 24 ships
// on rift-crucible a fast-motion sweep, a 5 x 5 hover support and a terrain sweep each.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "arena_data/arena.h"
#include "arena_data/collision_query.h"
#include "arena_data/oxmap.h"

namespace {

// Reads a whole file, in binary so no byte is translated, relative to the generated content
// folder. A file that cannot be opened gives an empty string here, without an error at this point.
std::string read(const std::string& relative) {
    std::ifstream stream(std::string(ARENA_CONTENT_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

// The file is read on the first call and kept for the life of the program, so callers may hold the
// reference.
const std::string& rift_bytes() {
    static const std::string bytes = read("arenas/rift-crucible.runtime-arena.json");
    return bytes;
}

// Admission runs once, on the first call, and the query benches share the result through this
// const reference. Without an admitted arena no query has anything to run on, so a refusal ends
// the program.
const arena_data::PreparedArena& rift() {
    static const arena_data::PreparedArena arena = [] {
        auto prepared = arena_data::arena::prepare(rift_bytes());
        if (!prepared) {
            std::fprintf(stderr, "rift-crucible is not admitted: build the arena_content target\n");
            std::abort();
        }
        return std::move(*prepared);
    }();
    return arena;
}

// 24 ships spread over the arena's open ground, each moving a fixed-tick step.
struct Ship {
    arena_data::ArenaVector3 position;
    arena_data::ArenaVector3 step;
};

std::array<Ship, 24> ships() {
    std::array<Ship, 24> out{};
    const float width = static_cast<float>(rift().data.grid_width * rift().data.tile_size);
    const float depth = static_cast<float>(rift().data.grid_height * rift().data.tile_size);
    // Ships fill six columns by four rows as fractions of the arena's size. Ship 7 has i % 6 = 1
    // and i / 6 = 1, so u is about 0.247 and v is 0.35. The largest values, about 0.913 and 0.85,
    // stay below 1, so each start lies inside the grid.
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float u = static_cast<float>(i % 6) / 6.0f + 0.08f;
        const float v = static_cast<float>(i / 6) / 4.0f + 0.1f;
        // About 90 units per second at 60 ticks per second, in assorted directions.
        const float dx = (i % 3 == 0 ? 1.5f : -1.1f);
        // Both signs depend only on i % 6, so the four ships of one column move alike. Ship 0
        // steps (1.5, 0.9), about 1.75 units a tick or 105 a second; ship 2 steps (-1.1, 0.9),
        // about 85 a second.
        const float dz = (i % 2 == 0 ? 0.9f : -1.2f);
        out[i] = {{u * width, 6.0f, v * depth}, {dx, -0.05f, dz}};
    }
    return out;
}

constexpr float kInf = std::numeric_limits<float>::infinity();
// A ship hull's half extents for the fast-motion sweep.
constexpr arena_data::ArenaVector3 kHull{3.2f, 1.6f, 4.1f};

// The prepared arena goes out of scope inside the loop, so each pass also pays for destroying it.
void BM_AdmitRiftCrucible(benchmark::State& state) {
    for (auto _ : state) {
        auto arena = arena_data::arena::prepare(rift_bytes());
        benchmark::DoNotOptimize(arena);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rift_bytes().size()));
}
BENCHMARK(BM_AdmitRiftCrucible)->Unit(benchmark::kMillisecond);

void BM_PrepareRiftPackage(benchmark::State& state) {
    // Read before the loop, so the disk is not part of the timing.
    const std::string package = read("maps/rift-crucible.oxmap");
    for (auto _ : state) {
        auto map = arena_data::oxmap::prepare_oxmap(package, {});
        benchmark::DoNotOptimize(map);
    }
    // Total bytes over all passes, from which the library reports a throughput in bytes per
    // second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package.size()));
}
BENCHMARK(BM_PrepareRiftPackage)->Unit(benchmark::kMillisecond);

void BM_FastMotionSweep(benchmark::State& state) {
    // One scratch serves all passes, which keeps its creation out of the timing.
    auto scratch = *arena_data::ArenaCollisionQueryScratch::try_for(rift().data);
    const auto fleet = ships();
    std::size_t i = 0;
    for (auto _ : state) {
        // Each pass asks about one ship and wraps after 24, so the reported time averages over the
        // whole spread of positions rather than one lucky or costly spot.
        const Ship& s = fleet[i++ % fleet.size()];
        // The ship itself is never moved: the same 24 segments repeat, so a long run cannot drift
        // out of the arena.
        const arena_data::ArenaVector3 end{s.position.x + s.step.x, s.position.y + s.step.y,
                                           s.position.z + s.step.z};
        benchmark::DoNotOptimize(
            scratch.first_collision_expanded(rift().data, s.position, end, kHull, 0x0E));
    }
}
BENCHMARK(BM_FastMotionSweep);

void BM_HoverSupport(benchmark::State& state) {
    auto scratch = *arena_data::ArenaCollisionQueryScratch::try_for(rift().data);
    const auto fleet = ships();
    std::size_t i = 0;
    for (auto _ : state) {
        // Only the ship's x and z enter this query; its height and step do not.
        const Ship& s = fleet[i++ % fleet.size()];
        benchmark::DoNotOptimize(scratch.support_surface_top_within_including_terrain(
            rift().data, {s.position.x, s.position.z, 5.0f, 5.0f, 3, kInf, false}));
    }
}
BENCHMARK(BM_HoverSupport);

void BM_TerrainSweep(benchmark::State& state) {
    auto scratch = *arena_data::ArenaCollisionQueryScratch::try_for(rift().data);
    const auto fleet = ships();
    std::size_t i = 0;
    for (auto _ : state) {
        const Ship& s = fleet[i++ % fleet.size()];
        // The same segment as in the fast-motion sweep, but the query takes the single size 2.5
        // instead of the three hull extents.
        const arena_data::ArenaVector3 end{s.position.x + s.step.x, s.position.y + s.step.y,
                                           s.position.z + s.step.z};
        benchmark::DoNotOptimize(
            scratch.first_terrain_collision_fraction(rift().data, s.position, end, 2.5f, 1));
    }
}
BENCHMARK(BM_TerrainSweep);

// One fixed tick's arena work for a full match: 24 ships, three queries each.
void BM_TickOf24Ships(benchmark::State& state) {
    auto scratch = *arena_data::ArenaCollisionQueryScratch::try_for(rift().data);
    const auto fleet = ships();
    for (auto _ : state) {
        // One pass covers the entire fleet, so the time is per tick and not per query as in the
        // benches above.
        for (const Ship& s : fleet) {
            const arena_data::ArenaVector3 end{s.position.x + s.step.x, s.position.y + s.step.y,
                                               s.position.z + s.step.z};
            benchmark::DoNotOptimize(
                scratch.first_collision_expanded(rift().data, s.position, end, kHull, 0x0E));
            benchmark::DoNotOptimize(scratch.support_surface_top_within_including_terrain(
                rift().data, {s.position.x, s.position.z, 5.0f, 5.0f, 3, kInf, false}));
            benchmark::DoNotOptimize(
                scratch.first_terrain_collision_fraction(rift().data, s.position, end, 2.5f, 1));
        }
    }
    // A rate counter is divided by the elapsed time. Each pass adds 24 x 3 = 72 queries, so 1,000
    // passes count 72,000 before the division.
    state.counters["queries"] = benchmark::Counter(
        static_cast<double>(state.iterations() * fleet.size() * 3), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TickOf24Ships)->Unit(benchmark::kMicrosecond);

}  // namespace
