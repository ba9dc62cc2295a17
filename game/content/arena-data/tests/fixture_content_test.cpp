// The ground the acceptance fixtures stand on, read with the queries the fixtures themselves use:
// the launch corridor of rift-crucible's south wall, and the proving arena's glide run, attitude
// ramps, underpass run and exposed-rock deck.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "arena_data/arena.h"
#include "arena_data/collision_query.h"
#include "support.h"

namespace fixture_content_test {

namespace {

using arena_data::ArenaCollisionKind;
using arena_data::ArenaCollisionQueryScratch;
using arena_data::ArenaSupportQuery;
using arena_data::PreparedArena;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::uint32_t kSupport = 0x01;
constexpr std::uint32_t kWall = 0x04;
constexpr std::uint32_t kEveryCategory = 0xFFFFFFFFu;
// tan(8 degrees): the steepness every measured ramp needs.
constexpr float kMinimumRampGradient = 0.14054083f;
// Thirty fixed ticks at the cruise speed of 130 units per second.
constexpr float kThirtySlopeTicks = 65.0f;

const PreparedArena& proving_arena() {
    static const PreparedArena arena = [] {
        const std::string bytes = arena_test::read_bytes(
            std::string(DRAV_BINARY_DIR) + "/fixture-arenas/proving-grounds.runtime-arena.json");
        auto prepared = arena_data::arena::prepare(bytes);
        if (!prepared) ADD_FAILURE() << prepared.error();
        return prepared ? std::move(*prepared) : PreparedArena{};
    }();
    return arena;
}

ArenaCollisionQueryScratch scratch_for(const PreparedArena& arena) {
    auto scratch = ArenaCollisionQueryScratch::try_for(arena.data);
    EXPECT_TRUE(scratch.has_value());
    return std::move(*scratch);
}

ArenaSupportQuery footprint(float x, float z, float hx, float hz, std::uint32_t mask = kSupport) {
    return ArenaSupportQuery{x, z, hx, hz, mask, kInf, false};
}

// The box supporting (x, z) with a zero footprint, as the ramp stagings look for it.
std::optional<arena_data::ArenaSupportSurface> support_at(ArenaCollisionQueryScratch& scratch,
                                                          const PreparedArena& arena, float x,
                                                          float z) {
    const auto surface = scratch.support_surface_within(arena.data, footprint(x, z, 0.0f, 0.0f));
    EXPECT_TRUE(surface.has_value());
    return surface ? *surface : std::nullopt;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// No box of `mask` overlaps the rectangle [x0, x1] x [z0, z1] (a wall lying exactly on an edge
// does not count).
bool rectangle_is_clear(const PreparedArena& arena, float x0, float x1, float z0, float z1,
                        std::uint32_t mask) {
    for (const auto& box : arena.data.collision_boxes) {
        if ((box.category_bits & mask) == 0) continue;
        const float bx0 = static_cast<float>(box.center_x - box.half_extent_x);
        const float bx1 = static_cast<float>(box.center_x + box.half_extent_x);
        const float bz0 = static_cast<float>(box.center_z - box.half_extent_z);
        const float bz1 = static_cast<float>(box.center_z + box.half_extent_z);
        if (bx0 < x1 && bx1 > x0 && bz0 < z1 && bz1 > z0) {
            ADD_FAILURE() << "box " << box.id << " stands in the way";
            return false;
        }
    }
    return true;
}

TEST(FixtureContent, RiftSouthWallSlopeLaunchesFromTerrainIntoAnOpenCorridor) {
    const PreparedArena& arena = arena_test::prepared_arena("rift-crucible");
    auto scratch = scratch_for(arena);
    constexpr float kX = 147.08284f;
    constexpr float kLaunchZ = 702.6f;
    constexpr float kWallFace = 736.0f;
    constexpr float kHalf = 7.75f;
    // The slope case's launch spot: its support is the ground itself.
    const auto support = scratch.support_surface_top_within_including_terrain(
        arena.data, footprint(kX, kLaunchZ, kHalf, kHalf));
    ASSERT_TRUE(support.has_value());
    ASSERT_TRUE(support->has_value());
    const auto boxes =
        scratch.support_surface_within(arena.data, footprint(kX, kLaunchZ, kHalf, kHalf));
    ASSERT_TRUE(boxes.has_value());
    EXPECT_FALSE(boxes->has_value()) << "a box stands under the launch spot";
    const auto ground =
        scratch.terrain_maximum_height_within(arena.data, kX, kLaunchZ, kHalf, kHalf);
    ASSERT_TRUE(ground.has_value() && ground->has_value());
    EXPECT_EQ(**support, **ground);
    // Nothing at all between the launch spot and the south wall's face.
    const auto corridor = scratch.support_surface_within(
        arena.data, footprint(kX, (kLaunchZ - kHalf + kWallFace - 0.1f) / 2.0f, kHalf,
                              (kWallFace - 0.1f - (kLaunchZ - kHalf)) / 2.0f, kEveryCategory));
    ASSERT_TRUE(corridor.has_value());
    EXPECT_FALSE(corridor->has_value())
        << "box " << arena.data.collision_boxes[(*corridor)->collision_box_index].id
        << " blocks the corridor";
    // The wall the case strikes is where the case expects its face.
    bool found = false;
    for (const auto& box : arena.data.collision_boxes) {
        if (box.id != "gen-boundary-south-0/body") continue;
        found = true;
        EXPECT_EQ(box.center_z - box.half_extent_z, 736);
        EXPECT_NE(box.category_bits & 0x08u, 0u);
    }
    EXPECT_TRUE(found);
}

TEST(FixtureContent, GlideRunRisesFromASunkenPadOverOneLip) {
    const PreparedArena& arena = proving_arena();
    auto scratch = scratch_for(arena);
    const auto& pad = arena.data.hangars.at(0).staging_pads.at(0);
    ASSERT_EQ(arena.data.hangars.at(0).id, "team-a");
    ASSERT_EQ(pad.id, std::optional<std::string>("team-a/pad-01"));
    ASSERT_EQ(pad.world_z, 360);
    const float x0 = static_cast<float>(pad.world_x);
    // The glide's own sample: a 5 by 5 footprint, terrain included.
    const auto glide_support = [&](float x) {
        const auto top = scratch.support_surface_top_within_including_terrain(
            arena.data, footprint(x, 360.0f, 5.0f, 5.0f));
        EXPECT_TRUE(top.has_value() && top->has_value()) << "no support at x " << x;
        return top && *top ? **top : std::nanf("");
    };
    EXPECT_LE(glide_support(x0), -15.0f);
    // Along +x the support never falls, reaches 9 within 300 units and then runs flat: one crest.
    float previous = glide_support(x0);
    float highest_at = -1.0f;
    int crests = 0;
    bool rising = false;
    for (float d = 1.0f; d <= 330.0f; d += 1.0f) {
        const float top = glide_support(x0 + d);
        ASSERT_GE(top, previous) << "the support falls at x " << x0 + d;
        if (top >= 9.0f && highest_at < 0.0f) highest_at = d;
        if (top > previous) rising = true;
        if (top == previous && rising) {
            ++crests;
            rising = false;
        }
        previous = top;
    }
    EXPECT_GE(highest_at, 0.0f);
    EXPECT_LE(highest_at, 300.0f);
    EXPECT_EQ(crests, 1);
    EXPECT_TRUE(rectangle_is_clear(arena, x0, x0 + 330.0f, 350.0f, 370.0f, kWall));
}

struct RampRow {
    float x;
    float z;
    std::string_view suffix;
    float climbs_along_x;  // +1: the top rises with x, -1: it falls
};

TEST(FixtureContent, AttitudeRoutesCrossTheirNamedRamps) {
    const PreparedArena& arena = proving_arena();
    auto scratch = scratch_for(arena);
    // The hangar route leaves x 135 climbing in +x; the underpass route leaves x 930 in -x,
    // descending first and climbing out.
    const RampRow rows[] = {
        {135.0f, 600.0f, "/launch-ramp-lower", 1.0f},  {170.0f, 600.0f, "/launch-ramp-lower", 1.0f},
        {235.0f, 600.0f, "/launch-ramp-upper", 1.0f},  {855.0f, 330.0f, "/underpass-route-1", 1.0f},
        {585.0f, 330.0f, "/underpass-route-4", -1.0f},
    };
    for (const RampRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "x " << row.x << " z " << row.z);
        const auto surface = support_at(scratch, arena, row.x, row.z);
        ASSERT_TRUE(surface.has_value());
        const auto& box = arena.data.collision_boxes.at(surface->collision_box_index);
        EXPECT_TRUE(ends_with(box.id, row.suffix)) << box.id;
        EXPECT_EQ(box.kind, ArenaCollisionKind::Ramp);
        // The normal leans against the climb.
        EXPECT_LT(surface->normal.x * row.climbs_along_x, 0.0f);
        const float gradient = std::fabs(surface->normal.x) / surface->normal.y;
        EXPECT_GE(gradient, kMinimumRampGradient);
        EXPECT_GE(2.0f * static_cast<float>(box.half_extent_x), kThirtySlopeTicks);
    }
    // Lower before upper along the climb.
    const auto lower = support_at(scratch, arena, 150.0f, 600.0f);
    const auto upper = support_at(scratch, arena, 250.0f, 600.0f);
    ASSERT_TRUE(lower && upper);
    EXPECT_LT(lower->top, upper->top);
    // Both starts stand on a box, and the underpass run is supported and open down to x 470.
    EXPECT_TRUE(support_at(scratch, arena, 135.0f, 600.0f).has_value());
    EXPECT_TRUE(support_at(scratch, arena, 930.0f, 330.0f).has_value());
    for (float x = 930.0f; x >= 470.0f; x -= 1.0f)
        ASSERT_TRUE(support_at(scratch, arena, x, 330.0f).has_value()) << "no support at x " << x;
    EXPECT_TRUE(rectangle_is_clear(arena, 470.0f, 930.0f, 320.0f, 340.0f, kWall));
    EXPECT_TRUE(rectangle_is_clear(arena, 135.0f, 235.0f, 590.0f, 610.0f, kWall));
}

TEST(FixtureContent, ExposedRockDeckStandsAboveFlatOpenGround) {
    const PreparedArena& arena = proving_arena();
    auto scratch = scratch_for(arena);
    int decks = 0;
    for (const auto& module : arena.data.modules) {
        if (module.model.find("exposed-rock-deck") == std::string::npos) continue;
        for (std::uint32_t i = 0; i < module.collision_box_count; ++i) {
            const auto& box = arena.data.collision_boxes.at(module.first_collision_box + i);
            if (box.id != module.id + "/deck-0") continue;
            ++decks;
            // Its -x face: at least 19.5 long, the ground 31.4 units out flat and open.
            const float face_x = static_cast<float>(box.center_x - box.half_extent_x);
            const float face_z = static_cast<float>(box.center_z);
            EXPECT_GE(2.0f * static_cast<float>(box.half_extent_z), 19.5f);
            const float out_x = face_x - 31.4f;
            const auto ground = scratch.terrain_height_at(arena.data, out_x, face_z);
            ASSERT_TRUE(ground.has_value() && ground->has_value());
            const float rise = static_cast<float>(box.center_y + box.half_extent_y) - **ground;
            EXPECT_GE(rise, 0.5f);
            EXPECT_LE(rise, 12.0f);
            const auto highest =
                scratch.terrain_maximum_height_within(arena.data, out_x, face_z, 7.4f, 7.75f);
            ASSERT_TRUE(highest.has_value() && highest->has_value());
            EXPECT_EQ(**highest, **ground) << "the ground before the deck is not flat";
            const auto boxes = scratch.support_surface_within(
                arena.data, footprint(out_x, face_z, 7.4f, 7.75f, kEveryCategory));
            ASSERT_TRUE(boxes.has_value());
            EXPECT_FALSE(boxes->has_value()) << "a box stands where the ship starts";
            const auto upper = scratch.support_surface_within(
                arena.data, footprint(face_x + 10.4f, face_z, 7.4f, 7.75f));
            ASSERT_TRUE(upper.has_value() && upper->has_value());
            EXPECT_EQ((*upper)->top, static_cast<float>(box.center_y + box.half_extent_y));
        }
    }
    EXPECT_EQ(decks, 1);
    EXPECT_GE(arena.data.terrain_products.size(), 1u);
}

}  // namespace

}  // namespace fixture_content_test
