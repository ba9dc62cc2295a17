// The retirement worker's body over a manifest of 1,024 resources: 512 models, 256 dependency
// groups of two models each, half of them kept by the ids in use, and 256 more models.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "drav_game_product/arena_sector_residency.h"

namespace {

using drav_residency::ResourceId;
using drav_residency::ResourceSpec;

ResourceSpec model(std::uint32_t id) {
    drav_core::sha256::Digest digest{};
    // The id's four bytes, lowest first, open the digest, so two models never share one. Id 768
    // gives 0, 3, 0, 0.
    for (std::size_t i = 0; i < 4; ++i)
        digest[i] = static_cast<std::uint8_t>(id >> (8 * i));
    return ResourceSpec{
        *ResourceId::try_new(id),
        drav_residency::ResourceSource::try_new(18, "models/bench/" + std::to_string(id) + ".glb"),
        digest,
        drav_residency::kStorageModel,
        drav_residency::kFormatDefault,
        100,
        1000,
        1000,
        {}};
}

void BM_RetireSectorResources(benchmark::State& state) {
    std::vector<ResourceSpec> specs;
    for (std::uint32_t id = 1; id <= 768; ++id)
        specs.push_back(model(id));
    std::vector<ResourceId> in_use;
    // Group g holds models 1 + 2g and 2 + 2g: group 0 has 1 and 2, group 255 has 511 and 512, and
    // models 513 to 768 belong to none. Group ids run from 769 to 1024, clear of the model ids.
    for (std::uint32_t g = 0; g < 256; ++g) {
        const auto id = *ResourceId::try_new(769 + g);
        specs.push_back(ResourceSpec::dependency_group(
            id, {*ResourceId::try_new(1 + 2 * g), *ResourceId::try_new(2 + 2 * g)}));
        if (g % 2 == 0) in_use.push_back(id);
    }
    auto manifest = drav_residency::ResourceManifest::try_new(std::move(specs));
    if (!manifest || manifest->size() != 1024) std::abort();
    // The request shares const data, so each pass starts from the same full manifest.
    const drav_game_product::RetirementRequest request{
        std::make_shared<const drav_residency::ResourceManifest>(std::move(*manifest)),
        std::make_shared<const std::vector<ResourceId>>(std::move(in_use)), nullptr, nullptr};
    // Stays false throughout, so no pass is cut short by cancellation.
    const std::atomic<bool> cancel{false};
    for (auto _ : state) {
        auto trimmed = drav_game_product::arena_sector_residency::retire(request, cancel);
        // 896 is 1,024 less 128, which is also the number of groups left out of the ids in use.
        // Another size aborts the run.
        if (!trimmed || !*trimmed || (*trimmed)->size() != 896) std::abort();
        benchmark::DoNotOptimize(trimmed);
    }
}
BENCHMARK(BM_RetireSectorResources)->Unit(benchmark::kMicrosecond);

}  // namespace
