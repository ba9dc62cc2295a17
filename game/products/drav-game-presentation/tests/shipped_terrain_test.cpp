// Every terrain product of every packaged arena bakes and encodes within the residency bound.

#include "arena_data/arena.h"
#include "drav_game_presentation/terrain.h"
#include "drav_presentation/terrain_residency.h"
#include "drav_test/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace drav_game_presentation {
namespace shipped_terrain_test {

namespace {

TEST(ShippedArenaTerrainTest, EveryTerrainProductBakes) {
    const std::string maps = std::string(DRAV_PACKAGE_DIR) + "/Maps/";
    // The catalogue names one arena file per line, relative to the Maps directory.
    std::istringstream list(drav_test::read_file(maps + "catalogue.txt"));
    std::size_t arenas = 0;
    std::size_t products = 0;
    for (std::string file; std::getline(list, file);) {
        if (file.empty()) continue;
        // Adds the arena's file name to any failure message inside this pass of the loop.
        SCOPED_TRACE(file);
        const auto arena = arena_data::arena::prepare(drav_test::read_file(maps + file));
        ASSERT_TRUE(arena.has_value()) << arena.error();
        for (const auto& product : arena->data.terrain_products) {
            const auto geometry = baked_terrain_geometry(product);
            // The number printed counts products over all arenas so far, not within this one.
            ASSERT_TRUE(geometry.has_value()) << "product " << products;
            EXPECT_LE(drav_presentation::terrain::residency::encoded_length(*geometry),
                      drav_presentation::terrain::residency::kMaxBytes);
            ++products;
        }
        // Also builds the whole arena's instances, which fails if any single product does.
        EXPECT_TRUE(arena_terrain_instances(arena->data).has_value());
        ++arenas;
    }
    // Without these minimums, an empty catalogue or arenas without terrain would pass with nothing
    // checked.
    EXPECT_GE(arenas, 2u);
    EXPECT_GE(products, 1u);
}

}  // namespace
}  // namespace shipped_terrain_test
}  // namespace drav_game_presentation
