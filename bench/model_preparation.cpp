// Preparing the ship model and a 512 x 512 mode-2 baked terrain in their byte budgets.

#include "model/model_preparation.h"
#include "terrain/baked_terrain.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace drav_native;

// Returns the first .glb the directory iteration yields, in an unspecified order, so the folder
// should hold just one. The result is empty if there is none or it cannot be read, and the caller
// tests for that.
std::string ship_bytes() {
    const std::filesystem::path folder =
        std::filesystem::path(DRAV_PACKAGE_DIR) / "assets/models/ship/vu-r2-zozerarari";
    // With an error code, a missing folder gives an end iterator instead of an exception, and the
    // loop is simply not entered.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".glb") {
            std::ifstream in(entry.path(), std::ios::binary);
            return {std::istreambuf_iterator<char>(in), {}};
        }
    return {};
}

void BM_PrepareShipModel(benchmark::State& state) {
    const std::string glb = ship_bytes();
    if (glb.empty()) {
        state.SkipWithError("the packaged ship model is missing");
        return;
    }
    for (auto _ : state) {
        // Cleared in each iteration, so destroy receives this call's result or null, not a pointer
        // already destroyed. Destruction is part of the measured time.
        ModelPreparation* p = nullptr;
        const std::uint32_t result = prepareModelAsset(
            reinterpret_cast<const std::uint8_t*>(glb.data()), glb.size(), nullptr, 0, 1 << 20, &p);
        if (result != 0) state.SkipWithError("the ship did not prepare");
        benchmark::DoNotOptimize(p);
        destroyModelPreparation(p);
    }
}
BENCHMARK(BM_PrepareShipModel)->Unit(benchmark::kMillisecond);

void BM_PrepareTerrain512Mode2(benchmark::State& state) {
    const std::uint32_t side = 512;
    const std::uint64_t n = std::uint64_t{side} * side;
    const std::string key(64, 'e');
    std::vector<std::int32_t> heights(n);
    // The remainder keeps heights within 0 to 4000, the bounds declared in info below. Neighbours
    // differ by 37 until the value wraps: point 108 has 3996 and point 109 has 32.
    for (std::uint64_t l = 0; l < n; ++l)
        heights[l] = static_cast<std::int32_t>(l * 37 % 4001);
    std::vector<std::int16_t> zero(n, 0);
    std::vector<std::int16_t> up(n, 32767);
    std::vector<std::uint32_t> indices;
    // Stops one short of the last row and column, as each cell also uses the next ones: 511 x 511
    // cells give 1,566,726 indices.
    for (std::uint32_t r = 0; r + 1 < side; ++r)
        for (std::uint32_t c = 0; c + 1 < side; ++c) {
            const std::uint32_t i = r * side + c;
            // Two triangles share the cell's diagonal. Cell 0 gives 0, 512, 1 and 1, 512, 513.
            for (const std::uint32_t v : {i, i + side, i + 1, i + 1, i + side, i + side + 1})
                indices.push_back(v);
        }
    // Four bytes per point here and three per texel in the texture below.
    std::vector<std::uint8_t> material(4 * n, 90);
    std::vector<std::uint8_t> texture(3 * n, 200);
    // Holds raw pointers into the key and the vectors above, so none of them may be resized or
    // destroyed before the loop ends.
    BakedTerrainInfo info{};
    info.key = key.c_str();
    info.spacing = 1000;
    info.columns = side;
    info.rows = side;
    info.minHeight = 0;
    info.maxHeight = 4000;
    info.heights = heights.data();
    info.normalX = zero.data();
    info.normalY = up.data();
    info.normalZ = zero.data();
    info.indices = indices.data();
    info.materialMode = 2;
    info.material = material.data();
    info.materialBytes = static_cast<std::uint32_t>(material.size());
    info.textureTexelMillimetres = 1000;
    info.textureWidth = side;
    info.textureHeight = side;
    info.texture = texture.data();
    info.textureBytes = static_cast<std::uint32_t>(texture.size());
    info.pointCount = static_cast<std::uint32_t>(n);
    info.indexCount = static_cast<std::uint32_t>(indices.size());
    for (auto _ : state) {
        ModelPreparation* p = nullptr;
        if (prepareBakedTerrainAsset(&info, std::uint64_t{64} << 20, &p) != 0)
            state.SkipWithError("the terrain did not prepare");
        benchmark::DoNotOptimize(p);
        destroyModelPreparation(p);
    }
}
BENCHMARK(BM_PrepareTerrain512Mode2)->Unit(benchmark::kMillisecond);

}  // namespace
