// A preparation attempt makes exactly one heap allocation, its block, whatever its result.

#include "model/model_fixtures.h"
#include "model/model_preparation.h"
#include "terrain/baked_terrain.h"

#include <drav_test/alloc_counter.h>
#include <drav_test/temp_dir.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drav_native_model_test {
namespace model_allocation_test {

namespace {

using namespace drav_native;

// Runs each model at a small and a large capacity and compares the number of heap allocations made
// by the preparation call alone.
TEST(ModelPreparationAllocations, EachAttemptAllocatesOnlyItsBlock) {
    std::vector<std::string> models;
    for (const char* name : {"clusters.glb", "textured.glb", "morph.glb", "image_jpeg.glb",
                             "short_accessor.glb", "image_broken.glb"})
        models.push_back(drav_test::read_file(fixture_dir() / name));
    const auto ships = ship_models();
    ASSERT_FALSE(ships.empty());
    models.push_back(drav_test::read_file(ships.front()));
    for (const std::string& glb : models) {
        for (const std::uint64_t capacity : {std::uint64_t{2048}, std::uint64_t{1} << 20}) {
            ModelPreparation* p = nullptr;
            std::size_t allocations = 0;
            {
                // The counter lives only around the call, and its value is taken before the scope
                // closes. The checks stay outside so that their own allocations are not counted.
                drav_test::CountAllocations count;
                prepareModelAsset(reinterpret_cast<const std::uint8_t*>(glb.data()), glb.size(),
                                  nullptr, 0, capacity, &p);
                allocations = count.count();
            }
            // A capacity below the copy is refused before the block is allocated.
            const std::size_t expected = capacity < 320 + glb.size() ? 0 : 1;
            EXPECT_EQ(allocations, expected) << glb.size() << " bytes at " << capacity;
            destroyModelPreparation(p);
        }
    }
}

TEST(ModelPreparationAllocations, ATerrainPreparationAllocatesOnlyItsBlock) {
    // The record holds plain pointers into this string and the vectors below, so they must all
    // stay alive until the preparation call returns.
    const std::string key(64, 'c');
    std::vector<std::int32_t> heights = {0, 5, 10, 15};
    std::vector<std::int16_t> up = {32767, 32767, 32767, 32767};
    std::vector<std::int16_t> zero = {0, 0, 0, 0};
    // Two triangles cover the single cell of the 2 x 2 grid and share the edge between points 1
    // and 2.
    std::vector<std::uint32_t> indices = {0, 2, 1, 1, 2, 3};
    BakedTerrainInfo info{};
    info.key = key.c_str();
    info.spacing = 1000;
    info.columns = 2;
    info.rows = 2;
    info.minHeight = 0;
    info.maxHeight = 15;
    info.heights = heights.data();
    info.normalX = zero.data();
    info.normalY = up.data();
    info.normalZ = zero.data();
    info.indices = indices.data();
    info.pointCount = 4;
    info.indexCount = 6;
    ModelPreparation* p = nullptr;
    std::size_t allocations = 0;
    {
        drav_test::CountAllocations count;
        // Result 0 is success. This check sits inside the counted scope, which works because a
        // passing expectation allocates nothing.
        EXPECT_EQ(prepareBakedTerrainAsset(&info, 1 << 16, &p), 0u);
        allocations = count.count();
    }
    EXPECT_EQ(allocations, 1u);
    destroyModelPreparation(p);
}

}  // namespace
}  // namespace model_allocation_test
}  // namespace drav_native_model_test
