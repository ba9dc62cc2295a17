// The publish pass over the fullest frame on rift-crucible: 24 ships with beams and glows, 196
// projectiles, 304 transient effects, 48 detached components, four collapsing towers, a replay
// subject and the ordnance preview, into a store of the arena's capacities. Reports microseconds
// per pass.
//   build/<preset>/bench/world_publish

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "arena_loader.h"
#include "drav_presentation/store.h"
#include "runtime_fixtures.h"
#include "worst_case_frame.h"

namespace {

namespace wp = drav_game_product::world_presentation;

void world_publish(benchmark::State& state) {
    static const auto products = drav_runtime_test::packaged_ship_products();
    const auto& arena = drav_runtime_test::generated_arena("rift-crucible").data;
    drav_game_product::WorldPresentation world;
    wp_worst_case::fill(world, arena, *products.ship);
    const wp::PublishContext context{{true, &*products.ship}, nullptr, &arena, {}};
    auto store =
        drav_presentation::PresentationStore::new_with_particle_emitters({8192, 2048, 512, 1}, 64);
    std::size_t meshes = 0;
    for (auto _ : state) {
        auto draft = store.begin(1280, 720, 1.0f);
        if (!draft || !world.publish_world(*draft, context)) {
            std::fprintf(stderr, "the publish pass failed\n");
            std::abort();
        }
        meshes = draft->frame().meshes.size();
        store.publish();
    }
    state.counters["meshes"] = static_cast<double>(meshes);
}

BENCHMARK(world_publish)->Unit(benchmark::kMicrosecond);

}  // namespace
