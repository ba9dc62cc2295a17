// One arena-sized frame through the presentation store: begin, 8192 mesh pushes, publish.

#include <benchmark/benchmark.h>

#include <vector>

#include "drav_presentation/store.h"

namespace {

using namespace drav_presentation;

// Measures the cost of filling and publishing a frame. The store and the meshes are prepared
// before timing, so each iteration covers only opening a draft, copying the prepared meshes in and
// making the result the front frame.
void BM_StoreFrame8192Meshes(benchmark::State& state) {
    auto store = PresentationStore::new_with_world_ui({8192, 2048, 256, 64}, 64);
    std::vector<MeshInstance> meshes;
    meshes.reserve(8192);
    const AssetLocator asset = AssetLocator::try_new("models/modules/hab-block-a.glb").value();
    for (std::uint64_t i = 1; i <= 8192; ++i) {
        MeshInstance mesh(PresentationId::try_new(i).value(), asset);
        // Lays the meshes out in rows of 97: mesh 98 lands at x 1, z 1.
        mesh.position = {static_cast<float>(i % 97), 0.0f, static_cast<float>(i / 97)};
        meshes.push_back(mesh);
    }
    for (auto _ : state) {
        auto draft = store.begin(1920, 1080, 1.0f).value();
        for (const MeshInstance& mesh : meshes) {
            benchmark::DoNotOptimize(draft.push_mesh(mesh));
        }
        // Publishing follows the last push, and the front is read only afterwards.
        store.publish();
        benchmark::DoNotOptimize(store.front().generation);
    }
    state.SetItemsProcessed(state.iterations() * 8192);
}
BENCHMARK(BM_StoreFrame8192Meshes)->Unit(benchmark::kMicrosecond);

}  // namespace
