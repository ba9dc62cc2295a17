// The combat-feel run's pose search over hand-built arenas, its transform, the staged vitality
// rule, and the staging of its two ships in a running match.

#include "drav_runtime/combat_feel_staging.h"

#include "arena_data/collision_query.h"
#include "drav_runtime/runtime.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"
#include "tiny_arena.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace combat_feel_staging_test {

namespace {

using drav_gameplay::PlayerId;
using drav_runtime::CombatFeelStaging;
using drav_runtime::PhysicalShipWorldUpdateErrorKind;
using drav_runtime::select_combat_feel_staging;
using drav_runtime_test::arena_box;

constexpr std::uint32_t kStatic = 2;
constexpr std::uint32_t kWall = 8;

// 32 x 32 cells of 4 units, a floor with top 0 everywhere but a hole 62 to 70 on both axes
// round the centre cell (16, 16), so the search starts on the first ring: row 15, column 15.
std::vector<arena_data::ArenaCollisionBox> holed_floor() {
    // Each box is a centre followed by half extents, so the west slab spans x 0 to 62, y -2 to 0
    // and z 0 to 128. The south and north slabs fill x 62 to 70 up to z 62 and from z 70, which
    // leaves the hole between them.
    return {arena_box("floor-west", {31, -1, 64}, {31, 1, 64}, kStatic),
            arena_box("floor-east", {99, -1, 64}, {29, 1, 64}, kStatic),
            arena_box("floor-south", {66, -1, 31}, {4, 1, 31}, kStatic),
            arena_box("floor-north", {66, -1, 99}, {4, 1, 29}, kStatic)};
}

// Runs the pose search with scratch space made for the given arena. The default clearance of 2 is
// one the search accepts, so tests that leave it out vary only the geometry.
std::expected<CombatFeelStaging, drav_runtime::PhysicalShipWorldUpdateError> search(
    const arena_data::PreparedArenaData& arena, float clearance = 2.0f) {
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena);
    EXPECT_TRUE(scratch);
    return select_combat_feel_staging(arena, *scratch, clearance);
}

TEST(CombatFeelStaging, TheFirstSupportedCellOfTheRingsTakesTheFirstClearDirection) {
    // The centre of cell 15 is 15 * 4 + 2 = 62, right on the edge of the hole, while the centre
    // cell's own middle at 66 has no floor under it.
    const auto staging = search(drav_runtime_test::tiny_arena(holed_floor()));
    ASSERT_TRUE(staging);
    // Cell (15, 15) at (62, 62), the shooter 30 units along +z, both 3.75 over the floor.
    EXPECT_EQ(staging->first, (std::array<float, 3>{62.0f, 3.75f, 62.0f}));
    EXPECT_EQ(staging->second, (std::array<float, 3>{62.0f, 3.75f, 92.0f}));
    // The victim does not face the shooter: its yaw is the shooter's plus 90 degrees, so it stands
    // side-on to the line between them.
    EXPECT_FLOAT_EQ(staging->first_yaw, -90.0f);
    // atan2(-0, -1): the shooter faces -z.
    EXPECT_FLOAT_EQ(staging->second_yaw, -180.0f);
}

TEST(CombatFeelStaging, ABlockedLineMovesTheShooterToTheNextDirection) {
    auto boxes = holed_floor();
    // A wall across the +z line of cell (15, 15).
    boxes.push_back(arena_box("wall", {62, 10, 80}, {3, 10, 1}, kWall));
    const auto staging = search(drav_runtime_test::tiny_arena(boxes));
    ASSERT_TRUE(staging);
    EXPECT_EQ(staging->first, (std::array<float, 3>{62.0f, 3.75f, 62.0f}));
    // The victim keeps its cell and only the direction changes, to +x. Directions are therefore
    // tried at one cell before the search moves to the next.
    EXPECT_EQ(staging->second, (std::array<float, 3>{92.0f, 3.75f, 62.0f}));
    // The shooter now looks along -x, which is -90 degrees, and the victim is again 90 degrees
    // further round, at 0.
    EXPECT_FLOAT_EQ(staging->first_yaw, 0.0f);
    EXPECT_FLOAT_EQ(staging->second_yaw, -90.0f);
}

TEST(CombatFeelStaging, ARaisedShooterSpotIsNotSupportedWithinHalfAUnit) {
    auto boxes = holed_floor();
    // A plinth 1 unit high under the +z spot: more than half a unit above the victim's floor.
    boxes.push_back(arena_box("plinth", {62, 0, 92}, {4, 1, 4}, kStatic));
    const auto staging = search(drav_runtime_test::tiny_arena(boxes));
    ASSERT_TRUE(staging);
    EXPECT_EQ(staging->first, (std::array<float, 3>{62.0f, 3.75f, 62.0f}));
    EXPECT_EQ(staging->second, (std::array<float, 3>{92.0f, 3.75f, 62.0f}));
}

TEST(CombatFeelStaging, RefusesSmallGridsBadClearancesAndArenasWithoutRoom) {
    const auto invalid = PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePosition;
    auto flat = drav_runtime_test::tiny_arena(holed_floor());
    // The arena is the one that succeeds with a clearance of 2, so each refusal here comes from
    // the clearance alone.
    for (const float clearance : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity()}) {
        const auto refused = search(flat, clearance);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, invalid);
    }
    for (const std::uint32_t rows : {1u, 2u}) {
        // Works on a copy so that the shared arena keeps its full height for the next pass.
        // Neither one nor two rows leave a row with a neighbour on both sides.
        auto narrow = flat;
        narrow.grid_height = rows;
        const auto refused = search(narrow);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, invalid);
    }
    // Three rows: only the middle row's cells are searched, and none has a shooter spot 30 units
    // away on the floor strip it stands on.
    auto strip =
        drav_runtime_test::tiny_arena({arena_box("strip", {66, -1, 6}, {2, 1, 2}, kStatic)});
    // The strip covers x 64 to 68 and z 4 to 8, which is exactly one cell, column 16 of row 1.
    // That cell can hold the victim, but a spot 30 units away has no floor.
    strip.grid_height = 3;
    const auto none = search(strip);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, invalid);
}

TEST(CombatFeelTransform, TurnsAboutTheUpAxisAtRest) {
    // A quaternion holds half the turn, so 90 degrees gives the cosine and sine of 45 degrees, or
    // 0.7853982 radians, in the scalar and y parts.
    const auto transform = drav_runtime::combat_feel_transform({1.0f, 2.0f, 3.0f}, 90.0f);
    ASSERT_TRUE(transform);
    EXPECT_EQ(transform->position.x(), 1.0f);
    EXPECT_EQ(transform->position.z(), 3.0f);
    EXPECT_FLOAT_EQ(transform->orientation.s(), std::cos(0.7853982f));
    EXPECT_FLOAT_EQ(transform->orientation.y(), std::sin(0.7853982f));
    EXPECT_EQ(transform->orientation.x(), 0.0f);
    EXPECT_EQ(transform->linear_velocity, drav_runtime::zero_vector());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One bad component is enough for a refusal, whether NaN in x or infinity in y. A NaN yaw is
    // refused further down even with a valid position.
    for (const auto& bad :
         {std::array<float, 3>{nan, 0.0f, 0.0f},
          std::array<float, 3>{0.0f, std::numeric_limits<float>::infinity(), 0.0f}}) {
        const auto refused = drav_runtime::combat_feel_transform(bad, 0.0f);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind,
                  PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePosition);
    }
    EXPECT_FALSE(drav_runtime::combat_feel_transform({0.0f, 0.0f, 0.0f}, nan));
}

TEST(CombatFeelVitality, TheVitalityRule) {
    using drav_runtime::combat_feel_vitality;
    struct Row {
        float shield;
        float armor;
        bool valid;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Armor below 100 is accepted only with the shield at 0, so 0 and 14 pass but 1 and 99 fail.
    // Zero for both is refused, as are NaN, a negative shield and a shield above 100.
    for (const Row& row :
         {Row{1.0f, 100.0f, true}, Row{0.0f, 14.0f, true}, Row{100.0f, 100.0f, true},
          Row{4.0f, 100.0f, true}, Row{1.0f, 99.0f, false}, Row{0.0f, 0.0f, false},
          Row{nan, 100.0f, false}, Row{0.0f, nan, false}, Row{101.0f, 100.0f, false},
          Row{-1.0f, 100.0f, false}}) {
        const auto vitality = combat_feel_vitality(row.shield, row.armor);
        EXPECT_EQ(vitality.has_value(), row.valid) << row.shield << " " << row.armor;
        if (vitality) {
            // Accepted values come back exactly as given, neither clamped nor rounded.
            EXPECT_EQ(vitality->shield, row.shield);
            EXPECT_EQ(vitality->armor, row.armor);
        } else {
            EXPECT_EQ(vitality.error().kind,
                      PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePair);
        }
    }
}

TEST(CombatFeelPair, StagesTheVictimAtItsVitalityAndTheShooterFacingIt) {
    drav_runtime::DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 1);
    // The ship records have to be staged first, because the loop below dereferences the entries
    // for slots 0 and 1.
    drav_runtime_test::stage_ship_records(runtime);
    for (const std::size_t slot : {0u, 1u}) {
        auto& ship = *runtime.physical_ship_world->ships[slot];
        ship.active = true;
        // These starting values differ from the staged ones, so the checks below can tell a
        // written field from one left alone.
        ship.vitality = {40.0f, 70.0f};
        ship.flight.local_forward_velocity = 50.0f;
    }
    drav_runtime_test::RecordingPhysicsWorld physics;
    // Player 0 becomes the victim, with shield 1 and armor 100, and player 1 the shooter. No
    // vitality is passed for the shooter.
    const auto staged = drav_runtime::stage_combat_feel_acceptance_pair(
        runtime, physics, PlayerId{0}, PlayerId{1}, 1.0f, 100.0f);
    ASSERT_TRUE(staged)
        << static_cast<int>(staged.error().kind) << " clearance "
        << runtime.physical_ship_world->resources->profiles.get().bounds_half_extents[1];
    const auto& victim = *runtime.physical_ship_world->ships[0];
    const auto& shooter = *runtime.physical_ship_world->ships[1];
    EXPECT_EQ(victim.vitality.shield, 1.0f);
    EXPECT_EQ(victim.vitality.armor, 100.0f);
    // Recharge is suppressed for the victim only, and the shooter also keeps its earlier shield of
    // 40.
    EXPECT_TRUE(victim.recharge_suppressed);
    EXPECT_EQ(shooter.vitality.shield, 40.0f);
    EXPECT_FALSE(shooter.recharge_suppressed);
    EXPECT_EQ(victim.transform.position.x(), staged->first[0]);
    EXPECT_EQ(victim.transform.position.z(), staged->first[2]);
    EXPECT_EQ(shooter.transform.position.x(), staged->second[0]);
    EXPECT_EQ(shooter.transform.position.z(), staged->second[2]);
    // Measures the spacing in the ground plane, so the check holds whichever direction the search
    // picks in this arena.
    const float dx = staged->second[0] - staged->first[0];
    const float dz = staged->second[2] - staged->first[2];
    EXPECT_FLOAT_EQ(std::sqrt(dx * dx + dz * dz), 30.0f);
    // The flight state keeps a yaw of its own beside the transform, and staging has to set it to
    // the same heading.
    EXPECT_FLOAT_EQ(shooter.flight.yaw_degrees, staged->second_yaw);
    // Both ships started at a forward speed of 50, so zero shows that staging brings them to rest.
    EXPECT_EQ(victim.flight.local_forward_velocity, 0.0f);
    EXPECT_EQ(shooter.flight.local_forward_velocity, 0.0f);

    // The same team, one ship twice, or a staged vitality the rule refuses.
    const auto pair = PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePair;
    // The vitality of 100 and 100 is valid, so this refusal comes from naming one player twice.
    const auto twice = drav_runtime::stage_combat_feel_acceptance_pair(
        runtime, physics, PlayerId{0}, PlayerId{0}, 100.0f, 100.0f);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().kind, pair);
    // The players are the pair that was staged above, so only the vitality of 1 and 99 can be the
    // cause.
    const auto bad = drav_runtime::stage_combat_feel_acceptance_pair(runtime, physics, PlayerId{0},
                                                                     PlayerId{1}, 1.0f, 99.0f);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, pair);
    // A player without a ship gets an error kind of its own, distinct from that of a bad pair.
    const auto missing = drav_runtime::stage_combat_feel_acceptance_pair(
        runtime, physics, PlayerId{0}, PlayerId{5}, 100.0f, 100.0f);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, PhysicalShipWorldUpdateErrorKind::MissingPlayer);
}

}  // namespace

}  // namespace combat_feel_staging_test
