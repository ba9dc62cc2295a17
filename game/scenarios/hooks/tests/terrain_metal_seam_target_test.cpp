// The terrain/metal seam run's choice of seam: the proving arena's exposed-rock deck, product
// edges of hand-built terrain, the candidates' order and the staging's debug text.

#include "drav_scenario_hooks/terrain_metal_seam_target.h"

#include "arena_data/arena.h"
#include "drav_test/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace terrain_metal_seam_target_test {

namespace {

namespace seam = drav_scenario_hooks::terrain_metal_seam;
using seam::TerrainMetalSeamKind;
using seam::TerrainMetalSeamStaging;

// The lambda runs on the first call only, so the arena file is read and prepared once and later
// callers share the result. A failed prepare records a test failure and yields an empty arena, so
// the caller goes on to fail its own checks instead of reading a value that is not there.
const arena_data::PreparedArena& proving_arena() {
    static const arena_data::PreparedArena arena = [] {
        const std::string bytes =
            drav_test::read_file(std::string(ARENA_CONTENT_DIR) +
                                 "/../fixture-arenas/proving-grounds.runtime-arena.json");
        auto prepared = arena_data::arena::prepare(bytes);
        if (!prepared) ADD_FAILURE() << prepared.error();
        return prepared ? std::move(*prepared) : arena_data::PreparedArena{};
    }();
    return arena;
}

// A flat product of `cx` by `cz` samples 8 m apart at `height_mm`, from the origin (mm).
arena_data::ArenaTerrainProduct flat_product(std::int64_t x_mm, std::int64_t z_mm, std::uint32_t cx,
                                             std::uint32_t cz, std::int32_t height_mm) {
    // Nine samples span eight gaps, so cx = 9 covers 64 m, not 72 m. The tests' edge positions and
    // overlaps rest on this.
    arena_data::ArenaTerrainProduct product;
    product.collision_domain = {x_mm, z_mm, 8000, cx, cz};
    // One height per sample. Widening cx first makes the product a size_t rather than a 32-bit
    // one.
    product.collision_heights_millimeters.assign(std::size_t{cx} * cz, height_mm);
    product.category_bits = 1;
    product.minimum_height_millimeters = height_mm;
    product.maximum_height_millimeters = height_mm;
    return product;
}

TEST(TerrainMetalSeamTarget, FindsTheProvingArenasExposedRockDeck) {
    const auto& arena = proving_arena().data;
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena);
    ASSERT_TRUE(scratch);
    // The result has two layers: the outer one says whether the search itself worked, the inner
    // one whether it found a seam. Both are asserted before the double dereference below.
    const auto target = seam::resolve_target(arena, *scratch);
    ASSERT_TRUE(target.has_value());
    ASSERT_TRUE(target->has_value());
    const TerrainMetalSeamStaging& s = **target;
    EXPECT_EQ(s.kind, TerrainMetalSeamKind::BakedMetal);
    EXPECT_EQ(s.module_id, "seam-rock");
    EXPECT_EQ(s.substrate_id, "baked-terrain");
    EXPECT_EQ(s.deck_id, "seam-rock/deck-0");
    // The seam faces -x, which goes with the heading of 90 degrees below. The terrain lies at 0 m
    // and the deck top at 4 m.
    EXPECT_EQ(s.outward, (std::array<float, 2>{-1.0f, 0.0f}));
    EXPECT_EQ(s.face, (std::array<float, 2>{480.0f, 160.0f}));
    EXPECT_EQ(s.lower_top, 0.0f);
    EXPECT_EQ(s.upper_top, 4.0f);
    EXPECT_EQ(s.heading(), 90.0f);
    EXPECT_EQ(s.footprint(), (std::array<float, 2>{7.4f, 7.75f}));
    EXPECT_TRUE(seam::route_is_clear(arena, s));
}

// Checks both sides of the length limit with a pair of rows 1 mm apart, then the order and naming
// of the candidates from the accepted row.
TEST(TerrainMetalSeamTarget, ProductEdgesNeedTwentyFourMetresOfSharedEdge) {
    struct Row {
        std::uint32_t overlap_samples_z;  // of the second product, 8 m apart
        std::int64_t z_offset_mm;
        std::size_t candidates;
    };
    // The first product spans z 0..64 m; the second starts 40.001 m or 40 m in, so the two share
    // 23.999 m or 24 m of their x = 64 m edge; both lie flat, so every seam's rise holds.
    for (const Row& row : {Row{9, 40001, 0}, Row{9, 40000, 6}}) {
        SCOPED_TRACE(row.z_offset_mm);
        // The arena is built by hand with terrain products alone, so no module or deck can add a
        // candidate.
        arena_data::PreparedArenaData arena;
        // This product covers x 0 to 64 m and z 0 to 64 m. The second begins at x = 64 m, so the
        // two touch without overlapping.
        arena.terrain_products.push_back(flat_product(0, 0, 9, 9, 0));
        arena.terrain_products.push_back(
            flat_product(64000, row.z_offset_mm, 9, row.overlap_samples_z, 0));
        auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena);
        ASSERT_TRUE(scratch);
        const auto candidates = seam::product_edge_candidates(arena, *scratch);
        ASSERT_TRUE(candidates.has_value());
        // Too short an edge is no error: the call succeeds with an empty list. A long enough one
        // gives three points times two directions, 6 candidates.
        ASSERT_EQ(candidates->size(), row.candidates);
        // The rejected row has no elements, so the indexing below would run past the end.
        if (row.candidates == 0) continue;
        // Three points along the shared edge, each in both directions: -x first, then +x.
        const auto& first = (*candidates)[0];
        EXPECT_EQ(first.kind, TerrainMetalSeamKind::ProductEdge);
        // The shared edge runs from z = 40 m to 64 m, so its middle is 52 m. The middle comes
        // first, then 46 m and 58 m, 6 m to either side.
        EXPECT_EQ(first.face, (std::array<float, 2>{64.0f, 52.0f}));
        EXPECT_EQ(first.outward, (std::array<float, 2>{-1.0f, 0.0f}));
        EXPECT_EQ(first.module_id, "terrain-product-edge-0-1");
        // The substrate is the product on the side that outward points to, here product 0 at -x,
        // and the deck is the other one. The module id names them in that order, so the opposite
        // direction below reads 1-0.
        EXPECT_EQ(first.substrate_id, "terrain-product-0");
        EXPECT_EQ(first.deck_id, "terrain-product-1");
        EXPECT_EQ(first.lower_top, 0.0f);
        EXPECT_EQ(first.upper_top, 0.0f);
        EXPECT_EQ((*candidates)[1].outward, (std::array<float, 2>{1.0f, 0.0f}));
        EXPECT_EQ((*candidates)[1].module_id, "terrain-product-edge-1-0");
        // Each point takes two neighbouring entries, so the even indices 0, 2 and 4 step through
        // the points.
        EXPECT_EQ((*candidates)[2].face[1], 46.0f);
        EXPECT_EQ((*candidates)[4].face[1], 58.0f);
    }
}

// The module names run against the kinds: "z" belongs to the first kind and "a" to the last, so a
// sort by name alone would fail. The two "m" entries differ only in their deck, which shows that
// the deck id breaks ties.
TEST(TerrainMetalSeamTarget, CandidatesSortByKindThenModule) {
    const auto make = [](TerrainMetalSeamKind kind, std::string module, std::string deck) {
        TerrainMetalSeamStaging s;
        s.kind = kind;
        s.module_id = std::move(module);
        s.deck_id = std::move(deck);
        return s;
    };
    std::vector<TerrainMetalSeamStaging> candidates = {
        make(TerrainMetalSeamKind::LegacyMetal, "a", "a/deck-0"),
        make(TerrainMetalSeamKind::BakedMetal, "m", "m/deck-1"),
        make(TerrainMetalSeamKind::BakedMetal, "m", "m/deck-0"),
        make(TerrainMetalSeamKind::BakedMetal, "b", "b/deck-9"),
        make(TerrainMetalSeamKind::ProductEdge, "z", "terrain-product-1"),
    };
    seam::sort_candidates(candidates);
    std::vector<std::string> order;
    for (const auto& c : candidates)
        order.push_back(c.deck_id);
    EXPECT_EQ(order, (std::vector<std::string>{"terrain-product-1", "b/deck-9", "m/deck-0",
                                               "m/deck-1", "a/deck-0"}));
}

// One product has no neighbour to share an edge with. Finding nothing is a success with an empty
// inner optional, so a caller can tell it from a failed search.
TEST(TerrainMetalSeamTarget, AnArenaWithoutSeamsHasNoTarget) {
    arena_data::PreparedArenaData arena;
    arena.terrain_products.push_back(flat_product(0, 0, 9, 9, 0));
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena);
    ASSERT_TRUE(scratch);
    const auto target = seam::resolve_target(arena, *scratch);
    ASSERT_TRUE(target.has_value());
    EXPECT_FALSE(target->has_value());
}

// The failure lines print the staging as debug text, and the evidence lines the kind's log name.
TEST(TerrainMetalSeamTarget, TheStagingsDebugTextAndTheKindsNames) {
    struct Row {
        std::optional<TerrainMetalSeamKind> kind;
        std::string_view log;
        std::string_view debug;
    };
    const Row rows[] = {
        {TerrainMetalSeamKind::ProductEdge, "product_edge", "Some(ProductEdge)"},
        {TerrainMetalSeamKind::BakedMetal, "baked_metal", "Some(BakedMetal)"},
        {TerrainMetalSeamKind::LegacyMetal, "legacy_metal", "Some(LegacyMetal)"},
        {std::nullopt, "", "None"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.debug);
        TerrainMetalSeamStaging s;
        s.kind = row.kind;
        s.module_id = "seam-rock";
        s.substrate_id = "baked-terrain";
        // The quotes inside the id check that the debug text escapes them. The whole-number floats
        // check that it keeps a trailing ".0", as in 480.0.
        s.deck_id = "seam-rock/deck-\"0\"";
        s.face = {480.0f, 160.5f};
        s.outward = {-1.0f, 0.0f};
        s.lower_top = 0.0f;
        s.upper_top = 4.0f;
        // log_name takes a kind, not an optional, so the row without one checks only the debug
        // text, which prints None.
        if (row.kind) {
            EXPECT_EQ(seam::log_name(*row.kind), row.log);
        }
        EXPECT_EQ(seam::debug_text(s),
                  "TerrainMetalSeamStaging { kind: " + std::string(row.debug) +
                      ", module_id: \"seam-rock\", substrate_id: \"baked-terrain\", deck_id: "
                      "\"seam-rock/deck-\\\"0\\\"\", face: [480.0, 160.5], outward: [-1.0, 0.0], "
                      "lower_top: 0.0, upper_top: 4.0 }");
    }
}

}  // namespace

}  // namespace terrain_metal_seam_target_test
