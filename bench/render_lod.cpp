// Level-of-detail selection and range enumeration for 8192 entities: each entity selects its tier
// from a ship-class distance with hysteresis against the previous frame's tier, then walks its
// model's ranges (12 component ranges over 24 clusters) through the component and clip tests.
#include "model/model_data.h"
#include "renderer/level_of_detail.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using namespace drav_native;

constexpr std::uint32_t kEntities = 8192;

// Models, positions and the eye are fixed before timing; the tiers are the one input that the loop
// itself changes from pass to pass.
void BM_RenderLodSelectAndRanges8192(benchmark::State& state) {
    std::vector<ModelVisibilityCluster> clusters(24);
    std::vector<ModelComponentRange> components(12);
    for (std::uint32_t i = 0; i < 24; ++i) {
        // Cluster i covers indices 300i to 300i + 299, so the 24 clusters fill exactly the 7200
        // indices given to the view.
        clusters[i].firstIndex = 300 * i;
        clusters[i].indexCount = 300;
    }
    for (std::uint32_t i = 0; i < 12; ++i) {
        // Each component spans two clusters: component 3 starts at index 1800, which is where its
        // first cluster, number 6, starts.
        components[i].firstIndex = 600 * i;
        components[i].indexCount = 600;
        components[i].cluster = 2 * i;
        components[i].component = i;
    }
    ModelPromotionRenderView view{};
    view.indexCount = 7200;
    view.vertexCount = 2400;
    // The metadata points into the two vectors, so they must not be resized while the view is in
    // use.
    view.metadata =
        PreparedMetadata{clusters.data(), clusters.size(), components.data(), components.size()};
    const std::uint32_t classes[] = {5, 2, 3, 4, 6, 9, 1, 0};
    std::vector<float> centres(3 * kEntities);
    // Kept across iterations as the previous frame's tiers. They start at 0, so the first pass may
    // settle entities that later passes find settled.
    std::vector<std::uint32_t> tiers(kEntities, 0);
    for (std::uint32_t i = 0; i < kEntities; ++i) {
        // Entity 100 lands at x 51, y 45, z 23: column 3, height step 9, row 1.
        centres[3 * i] = static_cast<float>(i % 97) * 17.0F;
        centres[3 * i + 1] = static_cast<float>(i % 13) * 5.0F;
        centres[3 * i + 2] = static_cast<float>(i / 97) * 23.0F;
    }
    const float eye[3] = {40.0F, 20.0F, -30.0F};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // 0x24 has bits 2 and 5 set, so components 2 and 5 are the hidden ones.
    const std::uint64_t mask = ~std::uint64_t{0} ^ 0x24;  // two components hidden
    for (auto _ : state) {
        std::uint64_t drawn = 0;
        for (std::uint32_t i = 0; i < kEntities; ++i) {
            RenderLodSelection selection{};
            renderLodSelect(&selection, classes[i % 8], eye, &centres[3 * i], 4.0F, tiers[i], true);
            // Stored before the culled test, so a culled entity also carries its tier into the
            // next pass.
            tiers[i] = selection.tier;
            if (selection.culled != 0) continue;
            const std::uint64_t count = renderMeshRangeCount(&view);
            for (std::uint64_t r = 0; r < count; ++r) {
                RenderRange range{};
                if (!renderMeshRangeAt(&view, r, &range)) continue;
                // The mask test comes first, so ranges of hidden components skip the clip test.
                if (!renderClusterRangeEnabled(&range, mask) ||
                    !renderClusterRangeIntersectsClipVolume(&range, nullptr, identity)) {
                    continue;
                }
                // Summing the counts gives DoNotOptimize a value that depends on the whole walk.
                drawn += range.count;
            }
        }
        benchmark::DoNotOptimize(drawn);
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_RenderLodSelectAndRanges8192);

}  // namespace
