// Collision, support and terrain queries: input checks, fixed figures on small fixtures, the
// epoch, and the spatial index against a brute-force scan of the generated arenas.

#include "drav_core/bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include "arena_data/arena.h"
#include "arena_data/collision_query.h"
#include "support.h"

namespace query_test {

namespace {

using arena_data::ArenaCollisionQueryError;
using arena_data::ArenaCollisionQueryErrorKind;
using arena_data::ArenaCollisionQueryScratch;
using arena_data::ArenaSupportQuery;
using arena_data::ArenaVector3;
using arena_data::PreparedArena;

// As a maximum top this means no cap, so every candidate height qualifies; as a coordinate or
// extent it must be refused.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The error expected when the prepared data does not fit the query: a scratch made for another
// arena, or a terrain with a single row of samples.
const ArenaCollisionQueryError kInconsistent{ArenaCollisionQueryErrorKind::InvalidPreparedData, {}};

// Builds the whole expected error, so a comparison checks the kind and the text naming the bad
// input together. Callers pass string literals, which live as long as the program.
ArenaCollisionQueryError invalid(std::string_view what) {
    return {ArenaCollisionQueryErrorKind::InvalidInput, what};
}

// A scratch belongs to the arena it was made for and carries the epoch and the marks from query to
// query. Each test makes its own, so its epoch starts at 1 whatever other tests did.
ArenaCollisionQueryScratch scratch_for(const PreparedArena& arena) {
    auto scratch = ArenaCollisionQueryScratch::try_for(arena.data);
    EXPECT_TRUE(scratch.has_value());
    return std::move(*scratch);
}

// On failure an empty arena is returned and the test goes on with the failure recorded. The
// streamed error() is evaluated just when the check fails, so it is not read from a result that
// holds an arena.
PreparedArena admit(const std::string& document) {
    auto arena = arena_data::arena::prepare(document);
    EXPECT_TRUE(arena.has_value()) << arena.error();
    return arena ? std::move(*arena) : PreparedArena{};
}

// A one-cell arena of tile 16 holding one ramp rising toward +x: centre (8, 10, 8), half extents
// (4, 2, 4).
const PreparedArena& ramp_fixture() {
    // Built once and shared, as the tests change the scratch and not the arena. The ramp spans x 4
    // to 12 and y 8 to 12 in category 1. A second box, spanning y 29 to 31, is in category 4, so a
    // mask of 1 or 4 picks out one of the two. The single chunk has to list both boxes, hence the
    // edits to its index lists and counts.
    static const PreparedArena arena = admit(arena_test::mutate(
        "minimal",
        {R"([{"set":["grid","tileSize"],"value":16},{"set":["modules"],"value":[{"index":0,"layer":"structures","id":"m","model":"models/modules/cover-1x1.glb","materialSet":"s","footprintWidthCells":1,"footprintHeightCells":1,"surfaceSeed":0,"damagePermille":0,"grimePermille":0,"scorchPermille":0,"emissiveWearPermille":0,"decalQuarterTurns":0,"worldX":0,"worldY":0,"worldZ":0,"rotationQuarterTurns":0,"reflected":false,"firstCollisionBox":0,"collisionBoxCount":2}]},)"
         R"({"set":["collisionBoxes"],"value":[{"index":0,"id":"m/ramp","moduleIndex":0,"categoryBits":1,"kind":"ramp","centerX":8,"centerY":10,"centerZ":8,"halfExtentX":4,"halfExtentY":2,"halfExtentZ":4,"slopeAxisX":1,"slopeAxisZ":0},)"
         R"({"index":1,"id":"m/ROOFtop","moduleIndex":0,"categoryBits":4,"kind":"box","centerX":8,"centerY":30,"centerZ":8,"halfExtentX":2,"halfExtentY":1,"halfExtentZ":2,"slopeAxisX":0,"slopeAxisZ":0}]},)"
         R"({"set":["spatial","chunkCollisionBoxIndices"],"value":[0,1]},{"set":["spatial","chunkOwnedCollisionBoxIndices"],"value":[0,1]},)"
         R"({"set":["spatial","chunks",0,"collisionBoxIndexCount"],"value":2},{"set":["spatial","chunks",0,"ownedCollisionBoxIndexCount"],"value":2}])"})
                                                 [0]);
    return arena;
}

// A footprint of zero size with no cap on the top, leaving out overhead structures.
ArenaSupportQuery point_query(float x, float z, std::uint32_t mask) {
    return ArenaSupportQuery{x, z, 0.0f, 0.0f, mask, kInf, false};
}

// The top under a point is 10 + (x - 8) / 2, so the low face at x = 4 gives 8 and the high face at
// x = 12 gives 12. Both faces belong to the ramp: a point exactly on one still finds a surface.
TEST(Queries, RampTopsOnItsFacesAndCentre) {
    const auto& arena = ramp_fixture();
    auto scratch = scratch_for(arena);
    const float expected[][2] = {{4.0f, 8.0f}, {8.0f, 10.0f}, {12.0f, 12.0f}};
    for (const auto& [x, top] : expected) {
        const auto surface = scratch.support_surface_within(arena.data, point_query(x, 8.0f, 1));
        ASSERT_TRUE(surface.has_value()) << surface.error();
        ASSERT_TRUE(surface->has_value()) << x;
        EXPECT_EQ((*surface)->top, top) << x;
        EXPECT_EQ((*surface)->collision_box_index, 0u);
        // Normal (-g, 1, 0) normalised with g = 2 / 4; its z component is +0.
        EXPECT_FLOAT_EQ((*surface)->normal.x, -0.5f / std::sqrt(1.25f));
        // Compared by bits because a float comparison treats -0 and +0 as equal.
        EXPECT_EQ(drav_core::bit_cast<std::uint32_t>((*surface)->normal.z), 0u);
    }
    // The footprint reaches highest up the slope: a 1-wide footprint centred at 6 reads x = 7.
    const auto wide =
        scratch.support_surface_within(arena.data, {6.0f, 8.0f, 1.0f, 1.0f, 1, kInf, false});
    ASSERT_TRUE(wide.has_value() && wide->has_value());
    // At x = 7 the position along the slope is (7 - 8) / 4 = -0.25, on a scale from -1 at the foot
    // to 1 at the head. The top is then (-0.25 + 1) * 2 + 8 = 9.5.
    EXPECT_EQ((*wide)->top, 9.5f);
    // A maximum top below the candidate leaves none.
    const auto capped =
        scratch.support_surface_within(arena.data, {8.0f, 8.0f, 0.0f, 0.0f, 1, 9.0f, false});
    // At x = 8 the ramp's top is 10, above the cap of 9. Finding no surface is still a successful
    // query: the outer result holds a value and the inner optional is empty.
    ASSERT_TRUE(capped.has_value());
    EXPECT_FALSE(capped->has_value());
}

TEST(Queries, OverheadStructuresAreSkippedUnlessAsked) {
    const auto& arena = ramp_fixture();
    auto scratch = scratch_for(arena);
    // "m/ROOFtop": the last segment holds ROOF in capitals.
    const auto below =
        scratch.support_surface_within(arena.data, {8.0f, 8.0f, 0.0f, 0.0f, 4, kInf, false});
    // Mask 4 matches the upper box alone, so once that is skipped there is nothing to fall back
    // on.
    ASSERT_TRUE(below.has_value());
    EXPECT_FALSE(below->has_value());
    const auto overhead =
        scratch.support_surface_within(arena.data, {8.0f, 8.0f, 0.0f, 0.0f, 4, kInf, true});
    ASSERT_TRUE(overhead.has_value() && overhead->has_value());
    // Centre 30 plus half height 1.
    EXPECT_EQ((*overhead)->top, 31.0f);
    EXPECT_EQ((*overhead)->collision_box_index, 1u);
}

// Admission marks overhead structures from the last segment of the id; the queries read the mark.
TEST(Queries, AdmissionMarksOverheadStructuresByTheLastSegment) {
    // The cases cover capitals and mixed case, "roof" in an earlier segment (not marked), an id
    // without a slash (the whole id counts as its last segment), a word broken by a hyphen (not
    // marked), an empty last segment (not marked) and a word with more letters after it (marked).
    const char* const ids[] = {"m/ramp",       "m/ROOFtop", "roof/wall", "Ceiling",
                               "m/a/lIntel-2", "m/roo-f",   "m/",        "m/ceilings"};
    const bool expected[] = {false, true, false, true, true, false, false, true};
    std::string boxes;
    std::string indices;
    const std::size_t count = std::size(ids);
    // Stacks the boxes over one another at x = z = 8. Box i has centre height 10 + 10 * i and half
    // height 1, so its top is 11 + 10 * i and the gaps keep the tops distinct.
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        boxes +=
            std::string(i == 0 ? "" : ",") + R"({"index":)" + n + R"(,"id":")" + ids[i] +
            R"(","moduleIndex":0,"categoryBits":1,"kind":"box","centerX":8,"centerY":)" +
            std::to_string(10 + 10 * i) +
            R"(,"centerZ":8,"halfExtentX":2,"halfExtentY":1,"halfExtentZ":2,"slopeAxisX":0,"slopeAxisZ":0})";
        indices += std::string(i == 0 ? "" : ",") + n;
    }
    const std::string c = std::to_string(count);
    // The module's box count, the chunk's two index lists and their counts are all written from
    // the same number, so that the one chunk lists and owns each of the boxes.
    const auto arena = admit(arena_test::mutate(
        "minimal",
        {R"([{"set":["grid","tileSize"],"value":16},{"set":["modules"],"value":[{"index":0,"layer":"structures","id":"m","model":"models/modules/cover-1x1.glb","materialSet":"s","footprintWidthCells":1,"footprintHeightCells":1,"surfaceSeed":0,"damagePermille":0,"grimePermille":0,"scorchPermille":0,"emissiveWearPermille":0,"decalQuarterTurns":0,"worldX":0,"worldY":0,"worldZ":0,"rotationQuarterTurns":0,"reflected":false,"firstCollisionBox":0,"collisionBoxCount":)" +
         c + R"(}]},{"set":["collisionBoxes"],"value":[)" + boxes +
         R"(]},{"set":["spatial","chunkCollisionBoxIndices"],"value":[)" + indices +
         R"(]},{"set":["spatial","chunkOwnedCollisionBoxIndices"],"value":[)" + indices +
         R"(]},{"set":["spatial","chunks",0,"collisionBoxIndexCount"],"value":)" + c +
         R"(},{"set":["spatial","chunks",0,"ownedCollisionBoxIndexCount"],"value":)" + c +
         "}]"})[0]);
    // Stops here if admission failed, since the loop below indexes the boxes by position.
    ASSERT_EQ(arena.data.collision_boxes.size(), count);
    auto scratch = scratch_for(arena);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(arena.data.collision_boxes[i].overhead_structure, expected[i]) << ids[i];
        // The highest candidate under each top: a marked box is skipped for the one below it.
        const float top = static_cast<float>(11 + 10 * i);
        const auto surface =
            scratch.support_surface_within(arena.data, {8.0f, 8.0f, 0.0f, 0.0f, 1, top, false});
        ASSERT_TRUE(surface.has_value());
        std::optional<std::uint32_t> want;
        // Finds the highest unmarked box up to i. For i = 4 that is box 2, because boxes 3 and 4
        // are both marked; for i = 7 it is box 6. Box 0 is unmarked, so there is an answer for
        // every i. The cap equals box i's own top, so this also shows that a top exactly at the
        // cap is allowed.
        for (std::size_t j = 0; j <= i; ++j)
            if (!expected[j]) want = static_cast<std::uint32_t>(j);
        ASSERT_EQ(surface->has_value(), want.has_value()) << ids[i];
        if (want) {
            EXPECT_EQ((*surface)->collision_box_index, *want) << ids[i];
        }
    }
}

// On the generated arenas the mark follows the same rule, written here with lower-casing.
TEST(Queries, GeneratedArenasMarkTheirRoofs) {
    std::size_t marked = 0;  // iron-meridian has no underpass
    for (const char* id : {"rift-crucible", "iron-meridian"}) {
        for (const auto& box : arena_test::prepared_arena(id).data.collision_boxes) {
            // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole id is
            // taken.
            std::string last = box.id.substr(box.id.rfind('/') + 1);
            // The parameter is unsigned because std::tolower is undefined for negative values
            // other than EOF, which a plain char can hold.
            std::ranges::transform(last, last.begin(), [](unsigned char ch) {
                return static_cast<char>(std::tolower(ch));
            });
            const bool overhead = last.find("roof") != std::string::npos ||
                                  last.find("ceiling") != std::string::npos ||
                                  last.find("lintel") != std::string::npos;
            EXPECT_EQ(box.overhead_structure, overhead) << box.id;
            marked += overhead ? 1 : 0;
        }
    }
    // Guards against the loop passing with no marked box at all, which would leave half of the
    // rule untested.
    EXPECT_GT(marked, 0u);
}

// Bad input must be refused before a query touches its scratch. Each call spoils one argument and
// leaves the rest usable, so the expected text shows which check answered.
TEST(Queries, InputChecksComeFirst) {
    const auto& arena = ramp_fixture();
    auto scratch = scratch_for(arena);
    const ArenaVector3 a{1, 1, 1};
    const ArenaVector3 b{2, 2, 2};
    const ArenaVector3 h{1, 1, 1};
    // Taken before the calls so that the comparison further down can show how many of them used up
    // an epoch.
    const std::uint32_t epoch = scratch.epoch();
    EXPECT_EQ(scratch.first_collision_expanded(arena.data, {kNaN, 1, 1}, b, h, 1).error(),
              invalid("sweep geometry"));
    EXPECT_EQ(scratch.first_collision_expanded(arena.data, a, b, {1, kInf, 1}, 1).error(),
              invalid("sweep geometry"));
    EXPECT_EQ(scratch.first_collision_expanded(arena.data, a, b, h, 0).error(),
              invalid("category mask"));
    EXPECT_EQ(
        scratch.any_collision_intersects_aabb_except(arena.data, {0, 0, 0, 1, 1, 1}, 0, {}).error(),
        invalid("category mask"));
    // The minimum and maximum x are both 0. A box without width is refused rather than answered
    // with false.
    EXPECT_EQ(
        scratch.any_collision_intersects_aabb_except(arena.data, {0, 0, 0, 0, 1, 1}, 1, {}).error(),
        invalid("AABB"));
    EXPECT_EQ(scratch.support_surface_within(arena.data, {kNaN, 0, 0, 0, 1, 0, false}).error(),
              invalid("support geometry"));
    // A mask of 0 is reported as support policy here, where the sweep and the box test say
    // category mask.
    EXPECT_EQ(scratch.support_surface_within(arena.data, {0, 0, 0, 0, 0, 0, false}).error(),
              invalid("support policy"));
    EXPECT_EQ(scratch.support_surface_within(arena.data, {0, 0, 0, 0, 1, kNaN, false}).error(),
              invalid("support policy"));
    // Minus infinity is a usable cap, unlike NaN: it orders below every finite top, so the query
    // runs and finds nothing to stand on.
    EXPECT_TRUE(
        scratch.support_surface_within(arena.data, {0, 0, 0, 0, 1, -kInf, false}).has_value());
    EXPECT_EQ(scratch.terrain_height_at(arena.data, kInf, 0).error(), invalid("terrain point"));
    EXPECT_EQ(scratch.terrain_maximum_height_within(arena.data, 0, 0, kNaN, 0).error(),
              invalid("terrain footprint"));
    EXPECT_EQ(scratch.first_terrain_collision_fraction(arena.data, a, b, kNaN, 1).error(),
              invalid("terrain sweep"));
    // A zero mask answers none for the terrain sweep.
    const auto none = scratch.first_terrain_collision_fraction(arena.data, a, b, 0, 0);
    // This differs from the box queries above, which refuse a mask of 0 as invalid input.
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    // Refused before any epoch is taken (the support check with -inf took one).
    EXPECT_EQ(scratch.epoch(), epoch + 1);
    // A scratch of another arena is inconsistent prepared data.
    auto other = scratch_for(arena_test::prepared_arena("iron-meridian"));
    // The arguments are valid from here on, so what is being refused is the pairing of scratch and
    // arena.
    EXPECT_EQ(other.first_collision_expanded(arena.data, a, b, h, 1).error(), kInconsistent);
    EXPECT_EQ(
        other.any_collision_intersects_aabb_except(arena.data, {0, 0, 0, 1, 1, 1}, 1, {}).error(),
        kInconsistent);
    EXPECT_EQ(other.support_surface_within(arena.data, point_query(8, 8, 1)).error(),
              kInconsistent);
    EXPECT_EQ(other.terrain_height_at(arena.data, 0, 0).error(), kInconsistent);
    // The two text forms: to_string gives a sentence for the reader, to_debug_string the kind with
    // the quoted input name.
    EXPECT_EQ(to_string(invalid("sweep geometry")),
              "arena collision query sweep geometry is invalid");
    EXPECT_EQ(to_string(kInconsistent), "arena collision query found inconsistent prepared data");
    EXPECT_EQ(to_debug_string(invalid("AABB")), "InvalidInput(\"AABB\")");
}

TEST(Queries, SweepsOverTheRamp) {
    const auto& arena = ramp_fixture();
    auto scratch = scratch_for(arena);
    // Straight down onto the ramp's centre: its top (10) is met at fraction 0.5.
    const auto down =
        scratch.first_collision_expanded(arena.data, {8, 15, 8}, {8, 5, 8}, {0, 0, 0}, 1);
    // The sweep goes down 10 units from y = 15, and the ramp's top at x = 8 is 10, so the fraction
    // is (15 - 10) / 10.
    ASSERT_TRUE(down.has_value() && down->has_value());
    EXPECT_EQ((*down)->fraction, 0.5f);
    EXPECT_EQ((*down)->collision_box_index, 0u);
    // The slanted face was hit, so just the upward direction is checked here.
    EXPECT_GT((*down)->normal.y, 0.0f);
    // Start and end equal: every axis is parallel; inside gives 0 with a zero normal.
    const auto still =
        scratch.first_collision_expanded(arena.data, {8, 9, 8}, {8, 9, 8}, {0, 0, 0}, 1);
    // At x = 8 the ramp fills y 8 to 10, so a point at y = 9 lies inside it.
    ASSERT_TRUE(still.has_value() && still->has_value());
    EXPECT_EQ((*still)->fraction, 0.0f);
    const auto outside =
        scratch.first_collision_expanded(arena.data, {8, 20, 8}, {8, 20, 8}, {0, 0, 0}, 1);
    // The point at y = 20 is above the ramp and does not move, so no fraction exists. The upper
    // box is out of reach of mask 1.
    ASSERT_TRUE(outside.has_value());
    EXPECT_FALSE(outside->has_value());
}

// Both integer boxes below overlap the ramp in y and z, so x alone decides. The comparison is
// strict, which lets boxes placed side by side share a face without counting as a collision.
TEST(Queries, IntegerBoxTouchingIsNotOverlapping) {
    const auto& arena = ramp_fixture();
    auto scratch = scratch_for(arena);
    // The ramp spans x 4 to 12; a box ending exactly at x = 4 touches it.
    const auto touching =
        scratch.any_collision_intersects_aabb_except(arena.data, {0, 8, 0, 4, 12, 16}, 1, {});
    ASSERT_TRUE(touching.has_value());
    EXPECT_FALSE(*touching);
    const auto overlapping =
        scratch.any_collision_intersects_aabb_except(arena.data, {0, 8, 0, 5, 12, 16}, 1, {});
    ASSERT_TRUE(overlapping.has_value());
    // Moving the maximum x from 4 to 5 gives one unit of overlap, the smallest possible with
    // integers.
    EXPECT_TRUE(*overlapping);
    // The same overlap with box 0 excepted. It was the sole box the mask allowed, so the answer
    // turns to false.
    const auto excepted =
        scratch.any_collision_intersects_aabb_except(arena.data, {0, 8, 0, 5, 12, 16}, 1, 0u);
    ASSERT_TRUE(excepted.has_value());
    EXPECT_FALSE(*excepted);
}

// Epochs 1, 2, 3 ...; at 4294967295 the marks are cleared and 1 is used again.
TEST(Queries, EpochWrapResetsTheMarks) {
    // A box counts as visited in a query when its mark equals that query's epoch. This saves
    // clearing the marks each time, but reusing an epoch after the wrap would make old marks look
    // current, so the wrap has to clear them.
    const auto& arena = arena_test::prepared_arena("iron-meridian");
    auto scratch = scratch_for(arena);
    EXPECT_EQ(scratch.epoch(), 1u);
    // acquire_epoch returns the stored value and then stores the next one, so epoch() shows the
    // epoch that the coming query will use.
    EXPECT_EQ(scratch.acquire_epoch(), 1u);
    EXPECT_EQ(scratch.acquire_epoch(), 2u);
    // A wide query marks many boxes with a high epoch.
    scratch.set_epoch_for_test(0xFFFFFFFEu);
    ASSERT_TRUE(scratch.support_surface_within(arena.data, {190, 190, 180, 180, 0xFF, kInf, true})
                    .has_value());
    // The query used 4294967294 and stored the value after it, which is the one that triggers the
    // reset.
    EXPECT_EQ(scratch.epoch(), 0xFFFFFFFFu);
    // Makes sure that old marks exist; without them the reset check below would prove nothing.
    EXPECT_TRUE(std::any_of(scratch.marks().begin(), scratch.marks().end(),
                            [](std::uint32_t m) { return m == 0xFFFFFFFEu; }));
    // The next query finds the stored epoch at 4294967295: marks reset, epoch 1 used, 2 stored.
    ASSERT_TRUE(scratch.support_surface_within(arena.data, point_query(20, 20, 1)).has_value());
    EXPECT_EQ(scratch.epoch(), 2u);
    // A 0 is a cleared mark and a 1 was set by the second query. A leftover 4294967294 would mean
    // that the marks were not cleared.
    for (const std::uint32_t mark : scratch.marks())
        EXPECT_TRUE(mark == 0 || mark == 1) << mark;
    // Shows that the second query marked boxes after the clearing, so the check above did not pass
    // on zeros alone.
    EXPECT_TRUE(std::any_of(scratch.marks().begin(), scratch.marks().end(),
                            [](std::uint32_t m) { return m == 1; }));
}

TEST(Queries, CameraVolumeBlendWeight) {
    using arena_data::collision_query::camera_volume_blend_weight;
    // The centre is not set and counts as the origin in the figures below, so the volume spans -10
    // to 10 on each axis with a band of 4 around it.
    arena_data::ArenaCameraVolume volume;
    volume.half_extent_x = volume.half_extent_y = volume.half_extent_z = 10;
    volume.blend_distance = 4;
    // The point lies 2 outside in x and 3 outside in y. The larger excess decides: 1 - 3 / 4 =
    // 0.25. Adding the two would exceed the band and give 0.
    EXPECT_EQ(camera_volume_blend_weight(volume, 12, 13, 0), 0.25f);
    // A point on the face still has full weight; from there it falls in a straight line, to 0.5 at
    // 12 and 0 at 14.
    EXPECT_EQ(camera_volume_blend_weight(volume, 10, 0, 0), 1.0f);
    EXPECT_EQ(camera_volume_blend_weight(volume, 12, 0, 0), 0.5f);
    EXPECT_EQ(camera_volume_blend_weight(volume, 14, 0, 0), 0.0f);
    // Coordinates that are not finite give weight 0 instead of passing NaN on to the result.
    EXPECT_EQ(camera_volume_blend_weight(volume, 0, kNaN, 0), 0.0f);
    EXPECT_EQ(camera_volume_blend_weight(volume, kInf, 0, 0), 0.0f);
    // Without a band the volume has a hard edge: full weight inside, none outside, and the
    // division by the band width must not come into play.
    volume.blend_distance = 0;
    EXPECT_EQ(camera_volume_blend_weight(volume, 0, 0, 0), 1.0f);
    EXPECT_EQ(camera_volume_blend_weight(volume, 10.5f, 0, 0), 0.0f);
    // A negative half extent puts every point outside: the band alone gives weight.
    volume.half_extent_y = -1;
    // With half extent -1 the point y = 0 has an excess of 0 - (-1) = 1, so it counts as outside,
    // and the band is still 0 here.
    EXPECT_EQ(camera_volume_blend_weight(volume, 0, 0, 0), 0.0f);
    volume.blend_distance = 4;
    // The same excess of 1 in a band of 4 gives 1 - 1 / 4.
    EXPECT_EQ(camera_volume_blend_weight(volume, 0, 0, 0), 0.75f);
}

// A terrain of 3 x 2 samples spaced 1000 mm: heights 0, 1000, 3000 on the first row and 500,
// 2000, 4000 on the second. `counts` replaces the sample counts.
const PreparedArena terrain_fixture(std::string_view counts = "") {
    // The heights are stored row by row with x running fastest. Render and collision each carry
    // their own domain and heights, and the two must be kept alike when this text is edited.
    std::string product =
        R"({"productVersion":1,"kernelVersion":"k","sourceGraphSha256":"a","renderSha256":"b","collisionSha256":"c",)"
        R"("render":{"domain":{"originXMillimeters":0,"originZMillimeters":0,"sampleSpacingMillimeters":1000,"sampleCountX":3,"sampleCountZ":2},)"
        R"("heightsMillimeters":[0,1000,3000,500,2000,4000],"normalXSnorm16":[0,0,0,0,0,0],"normalYSnorm16":[0,0,0,0,0,0],"normalZSnorm16":[0,0,0,0,0,0],"triangleIndices":[]},)"
        R"("collision":{"domain":{"originXMillimeters":0,"originZMillimeters":0,"sampleSpacingMillimeters":1000,"sampleCountX":3,"sampleCountZ":2},)"
        R"("heightsMillimeters":[0,1000,3000,500,2000,4000],"categoryBits":1,"minimumHeightMillimeters":0,"maximumHeightMillimeters":4000}})";
    const std::string_view pattern = R"("sampleCountX":3,"sampleCountZ":2)";
    if (!counts.empty()) {
        // Replaces the counts in both domains. The search resumes at the start of the inserted
        // text, so `counts` must not contain the pattern itself or the loop would not end.
        for (std::size_t at = product.find(pattern); at != std::string::npos;
             at = product.find(pattern, at))
            product.replace(at, pattern.size(), counts);
    }
    return admit(arena_test::mutate(
        "minimal", {R"([{"set":["terrainGeometry"],"value":)" + product + "}]"})[0]);
}

// The domain spans x 0 to 2 and z 0 to 1, both edges included. Queries take and return metres
// while the samples are in millimetres, so the sample 3000 reads as 3.
TEST(Queries, TerrainFarEdgeLiesInTheLastCell) {
    const auto arena = terrain_fixture();
    auto scratch = scratch_for(arena);
    // x = 2 is the far edge: cell 1 with fx = 1, on the lower triangle, so h10 = 3000 mm.
    const auto edge = scratch.terrain_height_at(arena.data, 2.0f, 0.0f);
    ASSERT_TRUE(edge.has_value() && edge->has_value());
    EXPECT_EQ(**edge, 3.0f);
    const auto corner = scratch.terrain_height_at(arena.data, 2.0f, 1.0f);
    ASSERT_TRUE(corner.has_value() && corner->has_value());
    // The corner is the far edge on both axes at once and gives the last sample, 4000 mm.
    EXPECT_EQ(**corner, 4.0f);
    // Just outside the domain: none.
    const auto outside = scratch.terrain_height_at(arena.data, 2.001f, 0.0f);
    ASSERT_TRUE(outside.has_value());
    EXPECT_FALSE(outside->has_value());
    // The highest ground under the whole domain is its highest sample.
    const auto highest = scratch.terrain_maximum_height_within(arena.data, 1.0f, 0.5f, 5.0f, 5.0f);
    // The footprint reaches well past the terrain on each side. The part outside is ignored rather
    // than refused.
    ASSERT_TRUE(highest.has_value() && highest->has_value());
    EXPECT_EQ(**highest, 4.0f);
}

TEST(Queries, TerrainGroundAboveTheMaximumTopIsIgnored) {
    const auto arena = terrain_fixture();
    auto scratch = scratch_for(arena);
    const auto under = scratch.support_surface_top_within_including_terrain(
        arena.data, {1.0f, 0.5f, 2.0f, 2.0f, 1, 10.0f, false});
    // The footprint covers the whole terrain, so its highest ground is 4, which is under the cap
    // of 10.
    ASSERT_TRUE(under.has_value() && under->has_value());
    EXPECT_EQ(**under, 4.0f);
    const auto capped = scratch.support_surface_top_within_including_terrain(
        arena.data, {1.0f, 0.5f, 2.0f, 2.0f, 1, 3.0f, false});
    // There is ground lower than 3 under this footprint, but the highest ground, 4, decides. Above
    // the cap it drops out altogether; the answer is neither cut to 3 nor replaced by a lower
    // sample.
    ASSERT_TRUE(capped.has_value());
    EXPECT_FALSE(capped->has_value());
    // A sweep that starts below the ground hits at 0; one that stays high does not hit.
    const auto buried = scratch.first_terrain_collision_fraction(arena.data, {0.5f, 0.0f, 0.5f},
                                                                 {1.5f, 9.0f, 0.5f}, 0.0f, 1);
    // The start height 0 lies below the ground at (0.5, 0.5), so the sweep is in contact before it
    // moves.
    ASSERT_TRUE(buried.has_value() && buried->has_value());
    EXPECT_EQ(**buried, 0.0f);
    const auto high = scratch.first_terrain_collision_fraction(arena.data, {0.1f, 9.0f, 0.1f},
                                                               {1.9f, 9.0f, 0.9f}, 1.0f, 1);
    // Both ends stay at y = 9, far above the highest sample at 4.
    ASSERT_TRUE(high.has_value());
    EXPECT_FALSE(high->has_value());
    // Straight down at (0.5, 0.5): the lower triangle there is at 0.25 * 1000 + ... = 875 mm.
    const auto drop = scratch.first_terrain_collision_fraction(arena.data, {0.5f, 2.0f, 0.5f},
                                                               {0.5f, 0.0f, 0.5f}, 0.0f, 1);
    // The ground there is 0 + 0.5 * 1000 + 0.5 * 500 = 750 mm. The drop runs from 2 to 0, so it
    // travels 1.25 of its 2 units and the fraction is 0.625.
    ASSERT_TRUE(drop.has_value() && drop->has_value());
    EXPECT_FLOAT_EQ(**drop, (2.0f - 0.75f) / 2.0f);
}

TEST(Queries, SingleRowTerrainIsInconsistentForEveryQuery) {
    // Six samples in one row still match the six heights, so admission accepts the product, as the
    // next check shows. But a single row forms no cell to interpolate in, and it is left to the
    // queries to report that.
    const auto arena = terrain_fixture(R"("sampleCountX":6,"sampleCountZ":1)");
    ASSERT_EQ(arena.terrain_product_count, 1u);
    auto scratch = scratch_for(arena);
    EXPECT_EQ(scratch.terrain_height_at(arena.data, 0, 0).error(), kInconsistent);
    EXPECT_EQ(scratch.terrain_maximum_height_within(arena.data, 0, 0, 1, 1).error(), kInconsistent);
    EXPECT_EQ(scratch.support_surface_top_within_including_terrain(arena.data, point_query(0, 0, 1))
                  .error(),
              kInconsistent);
    EXPECT_EQ(
        scratch.first_terrain_collision_fraction(arena.data, {0, 1, 0}, {1, 0, 0}, 0, 1).error(),
        kInconsistent);
    // A sweep whose mask misses the product never reaches it.
    EXPECT_TRUE(scratch.first_terrain_collision_fraction(arena.data, {0, 1, 0}, {1, 0, 0}, 0, 2)
                    .has_value());
}

// --- the spatial index against a scan of every box -------------------------------------------

// A deterministic generator for the random queries (xorshift).
struct Random {
    // Must not start at 0: shifts and exclusive-ors of 0 stay 0, and each draw would be the same.
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // Takes the top 24 bits and divides by 2^24, giving a fraction from 0 to just under 1. A float
    // holds every 24-bit integer exactly, so the conversion does not round. With the fraction at
    // 0.5, uniform(-10, 30) gives 10.
    float uniform(float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(next() >> 40) / static_cast<float>(1 << 24);
    }
};

// Repeats three indexed queries by scanning the whole box list with the same filters. The index
// may change the order in which boxes are met, but not which answer wins, so the results must be
// equal to the bit and no tolerance is used.
TEST(Queries, IndexedAnswersEqualABruteForceScan) {
    using arena_data::collision_query::trace::collision_aabb_entry;
    using arena_data::collision_query::trace::ramp_entry;
    for (const char* id : {"rift-crucible", "iron-meridian"}) {
        SCOPED_TRACE(id);
        const auto& arena = arena_test::prepared_arena(id);
        auto scratch = scratch_for(arena);
        const float width = static_cast<float>(arena.data.grid_width * arena.data.tile_size);
        const float depth = static_cast<float>(arena.data.grid_height * arena.data.tile_size);
        // Made anew for each arena with a fixed seed, so a failing query number can be reproduced
        // without running the other arena.
        Random random{0x9E3779B97F4A7C15ull};
        int hits = 0;
        for (int q = 0; q < 4000; ++q) {
            // Braces evaluate their elements from left to right, so the draws go to x, y and z in
            // a fixed order. As plain function arguments their order would be up to the compiler.
            // Starts reach 10 units past the grid to cover queries from outside.
            const ArenaVector3 start{random.uniform(-10, width + 10), random.uniform(-6, 24),
                                     random.uniform(-10, depth + 10)};
            const ArenaVector3 end{start.x + random.uniform(-60, 60),
                                   start.y + random.uniform(-20, 20),
                                   start.z + random.uniform(-60, 60)};
            const ArenaVector3 half{random.uniform(0, 6), random.uniform(0, 4),
                                    random.uniform(0, 6)};
            // Gives 1 to 15 and so never 0, which the queries refuse as invalid.
            const std::uint32_t mask = 1u + static_cast<std::uint32_t>(random.next() % 15);
            const auto indexed =
                scratch.first_collision_expanded(arena.data, start, end, half, mask);
            ASSERT_TRUE(indexed.has_value());
            std::optional<float> best;
            for (const auto& box : arena.data.collision_boxes) {
                if ((box.category_bits & mask) == 0) continue;
                std::optional<arena_data::collision_query::trace::SlabEntry> entry;
                if (box.kind == arena_data::ArenaCollisionKind::Ramp) {
                    entry = ramp_entry(box, start, end, half);
                } else {
                    entry = collision_aabb_entry(box, start, end, half);
                    // Repeats a rule of the sweep for plain boxes: contact at fraction 0 does not
                    // count while both ends of the path stay above the box's own top. With top 4,
                    // half height 2 and a path from y = 5 to 4.5, the expanded top is 6, so the
                    // slab test reports 0 and the entry is dropped. Ramps get no such exception.
                    if (entry && entry->fraction == 0.0f &&
                        std::min(start.y, end.y) >
                            static_cast<float>(box.center_y + box.half_extent_y))
                        entry.reset();
                }
                // Just the fraction is kept and compared. When two boxes tie, the reported index
                // depends on the order of the walk, which this scan does not follow.
                if (entry && (!best || entry->fraction < *best)) best = entry->fraction;
            }
            ASSERT_EQ(indexed->has_value(), best.has_value()) << "query " << q;
            if (best) {
                ++hits;
                EXPECT_EQ((*indexed)->fraction, *best) << "query " << q;
            }

            // Reuses the sweep's start as footprint centre and its height as the cap. Overhead
            // structures are let in on odd queries, so both settings are covered.
            const ArenaSupportQuery support{start.x, start.z, half.x,      half.z,
                                            mask,    start.y, (q & 1) != 0};
            const auto top = scratch.support_surface_within(arena.data, support);
            ASSERT_TRUE(top.has_value());
            std::optional<float> best_top;
            for (const auto& box : arena.data.collision_boxes) {
                if ((box.category_bits & mask) == 0) continue;
                const float cx = static_cast<float>(box.center_x),
                            cz = static_cast<float>(box.center_z);
                const float hx = static_cast<float>(box.half_extent_x),
                            hz = static_cast<float>(box.half_extent_z);
                // The footprint test is closed: a footprint that just touches a box is supported
                // by it. The integer box test further down is strict instead.
                if (!(cx + hx >= start.x - half.x && cx - hx <= start.x + half.x &&
                      cz + hz >= start.z - half.z && cz - hz <= start.z + half.z))
                    continue;
                // This scan looks for lower-case "roof" alone, so it relies on the generated
                // arenas spelling their overhead ids that way.
                const std::string last = box.id.substr(box.id.rfind('/') + 1);
                if (!support.include_overhead_structures && last.find("roof") != std::string::npos)
                    continue;
                float t = static_cast<float>(box.center_y + box.half_extent_y);
                // Takes the footprint corner that lies furthest up the slope and expresses it from
                // -1 at the foot to 1 at the head. With slope axis -1 that corner is at start -
                // half. The clamp holds the height at the ramp's end when the footprint reaches
                // past it.
                if (box.kind == arena_data::ArenaCollisionKind::Ramp) {
                    // Exact in floats for these small integers and footprints.
                    const float u =
                        box.slope_axis_x != 0
                            ? std::clamp(
                                  static_cast<float>(box.slope_axis_x) *
                                      ((static_cast<float>(box.slope_axis_x) * half.x + start.x) -
                                       cx) /
                                      hx,
                                  -1.0f, 1.0f)
                            : std::clamp(
                                  static_cast<float>(box.slope_axis_z) *
                                      ((static_cast<float>(box.slope_axis_z) * half.z + start.z) -
                                       cz) /
                                      hz,
                                  -1.0f, 1.0f);
                    // Maps -1 to the ramp's bottom and 1 to its top. With centre height 10, half
                    // height 2 and u = 0.5 this gives 1.5 * 2 + 8 = 11.
                    t = (u + 1.0f) * static_cast<float>(box.half_extent_y) +
                        static_cast<float>(box.center_y - box.half_extent_y);
                }
                // A top exactly at the cap is allowed. A ramp whose highest point under the
                // footprint exceeds the cap is left out as a whole.
                if (t <= start.y && (!best_top || t > *best_top)) best_top = t;
            }
            ASSERT_EQ(top->has_value(), best_top.has_value()) << "support " << q;
            if (best_top) {
                EXPECT_EQ((*top)->top, *best_top) << "support " << q;
            }

            // Each maximum is at least one above its minimum, because a box without width, height
            // or depth is refused. A half extent of 2.5 in x gives a width of 1 + 7 = 8.
            const arena_data::ArenaIntegerBox cells{
                static_cast<std::int32_t>(start.x),
                static_cast<std::int32_t>(start.y),
                static_cast<std::int32_t>(start.z),
                static_cast<std::int32_t>(start.x) + 1 + static_cast<std::int32_t>(half.x * 3),
                static_cast<std::int32_t>(start.y) + 1,
                static_cast<std::int32_t>(start.z) + 1 + static_cast<std::int32_t>(half.z * 3)};
            const auto any =
                scratch.any_collision_intersects_aabb_except(arena.data, cells, mask, {});
            ASSERT_TRUE(any.has_value());
            bool scanned = false;
            for (const auto& box : arena.data.collision_boxes) {
                if ((box.category_bits & mask) == 0) continue;
                // Strict on all six sides, so shared faces do not overlap. Ramps are tested by
                // their full extents, without regard to the slope.
                scanned = scanned || (cells.min_x < box.center_x + box.half_extent_x &&
                                      box.center_x - box.half_extent_x < cells.max_x &&
                                      cells.min_y < box.center_y + box.half_extent_y &&
                                      box.center_y - box.half_extent_y < cells.max_y &&
                                      cells.min_z < box.center_z + box.half_extent_z &&
                                      box.center_z - box.half_extent_z < cells.max_z);
            }
            EXPECT_EQ(*any, scanned) << "aabb " << q;
        }
        // More than a tenth of the 4000 sweeps must hit something; otherwise the two sides could
        // agree just by finding nothing.
        EXPECT_GT(hits, 400);
    }
}

}  // namespace

namespace {

// Two boxes with equal tops, box 1 in chunk 0 and box 0 in chunk 1 of an 8 x 1 grid of tile 4:
// a sweep straddling both hits them at the same fraction, and the walk meets box 1 first.
TEST(Queries, EqualFractionsGoToTheFirstBoxInWalkOrder) {
    // Box 0 spans x 16 to 24 and box 1 spans x 8 to 16, both with their top at 1. They meet at x =
    // 16, which is also the border between the two chunks.
    const std::string box0 =
        R"({"index":0,"id":"m/east","moduleIndex":0,"categoryBits":1,"kind":"box","centerX":20,"centerY":0,"centerZ":2,"halfExtentX":4,"halfExtentY":1,"halfExtentZ":2,"slopeAxisX":0,"slopeAxisZ":0})";
    const std::string box1 =
        R"({"index":1,"id":"m/west","moduleIndex":0,"categoryBits":1,"kind":"box","centerX":12,"centerY":0,"centerZ":2,"halfExtentX":4,"halfExtentY":1,"halfExtentZ":2,"slopeAxisX":0,"slopeAxisZ":0})";
    // Writes one chunk four cells wide. The first and count arguments select its slice of the
    // shared index list; it owns exactly one box, at first_owned in the owned list.
    const auto chunk = [](int index, int first, int count, int first_owned) {
        return R"({"index":)" + std::to_string(index) + R"(,"cellMinX":)" +
               std::to_string(4 * index) + R"(,"cellMinZ":0,"cellMaxXExclusive":)" +
               std::to_string(4 * index + 4) +
               R"(,"cellMaxZExclusive":1,"firstModuleIndex":0,"moduleIndexCount":0,"firstCollisionBoxIndex":)" +
               std::to_string(first) + R"(,"collisionBoxIndexCount":)" + std::to_string(count) +
               R"(,"firstOwnedCollisionBoxIndex":)" + std::to_string(first_owned) +
               R"(,"ownedCollisionBoxIndexCount":1})";
    };
    // Box 1 (x 8 to 16) is owned by chunk 0; box 0 (x 16 to 24) by chunk 1; each chunk lists the
    // boxes whose closed extent touches it.
    const std::string edits =
        R"([{"set":["grid","width"],"value":8},{"set":["navigation","width"],"value":8},{"set":["spatial","chunksWide"],"value":2},)"
        R"({"set":["modules"],"value":[{"index":0,"layer":"platform","id":"m","model":"models/modules/platform-4x4.glb","materialSet":"s","footprintWidthCells":8,"footprintHeightCells":1,"surfaceSeed":0,"damagePermille":0,"grimePermille":0,"scorchPermille":0,"emissiveWearPermille":0,"decalQuarterTurns":0,"worldX":0,"worldY":0,"worldZ":0,"rotationQuarterTurns":0,"reflected":false,"firstCollisionBox":0,"collisionBoxCount":2}]},)"
        R"({"set":["collisionBoxes"],"value":[)" +
        box0 + "," + box1 + R"(]},)" + R"({"set":["spatial","chunks"],"value":[)" +
        chunk(0, 0, 2, 0) + "," + chunk(1, 2, 2, 1) + R"(]},)" +
        R"({"set":["spatial","chunkCollisionBoxIndices"],"value":[1,0,0,1]},)"
        R"({"set":["spatial","chunkOwnedCollisionBoxIndices"],"value":[1,0]}])";
    // The shared list reads 1, 0 for chunk 0 and 0, 1 for chunk 1. Box 1 therefore comes first in
    // the walk although its index is higher, which lets the test tell walk order from index order.
    const auto arena = admit(arena_test::mutate("minimal", {edits})[0]);
    auto scratch = scratch_for(arena);
    const auto hit =
        scratch.first_collision_expanded(arena.data, {16, 9, 2}, {16, -3, 2}, {1, 1, 1}, 1);
    // The swept volume spans x 15 to 17 and so covers part of both boxes. Its half height lifts
    // the contact to y = 2, giving (9 - 2) / 12 for each.
    ASSERT_TRUE(hit.has_value() && hit->has_value());
    const auto east = arena_data::collision_query::trace::collision_aabb_entry(
        arena.data.collision_boxes[0], {16, 9, 2}, {16, -3, 2}, {1, 1, 1});
    const auto west = arena_data::collision_query::trace::collision_aabb_entry(
        arena.data.collision_boxes[1], {16, 9, 2}, {16, -3, 2}, {1, 1, 1});
    ASSERT_TRUE(east && west);
    // Confirms that the tie is real down to the last bit; otherwise the index check below would
    // just find the nearer box.
    EXPECT_EQ(east->fraction, west->fraction);
    EXPECT_EQ((*hit)->fraction, east->fraction);
    // A later box has to be strictly nearer to replace the hit, so box 1 stays.
    EXPECT_EQ((*hit)->collision_box_index, 1u);
    // With equal tops the support query answers the lower index instead.
    const auto top = scratch.support_surface_within(arena.data, {16, 2, 1, 1, 1, kInf, false});
    ASSERT_TRUE(top.has_value() && top->has_value());
    // Box 1 is met first here too, so the lower index has to be preferred explicitly on equal
    // tops.
    EXPECT_EQ((*top)->collision_box_index, 0u);
}

// The candidate walk adds one to a saturated floor in 64 bits: a query at the top of the float
// range must not overflow (UndefinedBehaviorSanitizer watches) and finds nothing.
TEST(Queries, HugeFiniteQueriesStayDefined) {
    const auto& arena = arena_test::prepared_arena("iron-meridian");
    auto scratch = scratch_for(arena);
    constexpr float kMax = std::numeric_limits<float>::max();
    // Values on both sides of zero and far outside any integer cell range, so that turning them
    // into cell numbers has to saturate.
    for (const float x : {kMax, -kMax, 3e38f, 1e30f}) {
        const auto sweep =
            scratch.first_collision_expanded(arena.data, {x, 5, x}, {x, -5, x}, {1, 1, 1}, 0xFF);
        // The sweep must come back as a clean miss, not as an error, since its geometry is finite
        // and therefore valid input.
        ASSERT_TRUE(sweep.has_value()) << x;
        EXPECT_FALSE(sweep->has_value()) << x;
        const auto top =
            scratch.support_surface_within(arena.data, {x, x, kMax, kMax, 1, kInf, false});
        // A footprint of half extent FLT_MAX around x reaches back to 0 or beyond it, so it may
        // well find a surface. Just the success of the call is checked.
        ASSERT_TRUE(top.has_value()) << x;
    }
    // A footprint from -FLT_MAX to FLT_MAX covers the whole grid.
    const auto everything =
        scratch.support_surface_within(arena.data, {0, 0, kMax, kMax, 0xFF, kInf, true});
    // Here a surface has to be found: clamping the extreme cell range must leave the whole grid,
    // not an empty range.
    ASSERT_TRUE(everything.has_value() && everything->has_value());
    EXPECT_EQ((*everything)->top, 20.0f);  // the boundary walls rise highest
}

}  // namespace

}  // namespace query_test
