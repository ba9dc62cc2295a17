// The wall impact run's wall choice on the generated rift-crucible arena and on hand-built
// arenas, its launch transform and the ship's launch and placement in a running match.
#include "drav_scenario_hooks/wall_impact_staging.h"

#include "arena_data/collision_query.h"
#include "arena_loader.h"
#include "drav_runtime/runtime.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace wall_impact_staging_test {

namespace {

using drav_runtime::PhysicalShipWorldUpdateErrorKind;
using drav_scenario_hooks::wall_impact::select_wall_impact_staging;
using drav_scenario_hooks::wall_impact::wall_impact_transform;
using drav_scenario_hooks::wall_impact::WallImpactStaging;

// Linear search by id, first match wins. A miss records a failure but does not stop the test. The
// function has to return a reference, so it falls back to the first box, which needs a non-empty
// list. The result points into the arena passed in, so it is good only while that box list is left
// unchanged.
const arena_data::ArenaCollisionBox& box_named(const arena_data::PreparedArenaData& arena,
                                               std::string_view id) {
    for (const auto& box : arena.collision_boxes) {
        if (box.id == id) return box;
    }
    ADD_FAILURE() << "no box " << id;
    return arena.collision_boxes.front();
}

// The heading follows from the wall's normal as atan2(-normal.x, -normal.z) in degrees, so the
// ship faces into the wall. Here the normal (-1, 0) gives atan2(1, 0) = 90. The contact lies on
// the wall's west face at x = 992, and a launch backs off from there along the normal.
TEST(WallImpactStaging, StraightBoostPicksTheFirstEastBoundaryOnRiftCrucible) {
    const auto& arena = drav_runtime_test::generated_arena("rift-crucible").data;
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena);
    ASSERT_TRUE(scratch);
    const auto staging = select_wall_impact_staging(arena, *scratch, 0);
    ASSERT_TRUE(staging);
    EXPECT_EQ(arena.collision_boxes[staging->wall].id, "gen-boundary-east-0/body");
    EXPECT_EQ(staging->normal, (std::array<float, 2>{-1.0f, 0.0f}));
    EXPECT_EQ(staging->contact, (std::array<float, 2>{992.0f, 208.0f}));
    EXPECT_EQ(staging->heading, 90.0f);
    EXPECT_EQ(staging->case_index, 0);
    // The staging's chunk must be the one that owns the chosen collision box; both are looked up
    // by the same wall index.
    EXPECT_EQ(arena.spatial.collision_owner_chunk_index(staging->wall), staging->chunk);
    EXPECT_TRUE(std::isfinite(staging->support));
}

// Case 1 picks its wall by a different rule from case 0 on the same arena, and its contact x is
// not a round number, so the comparison pins the exact float.
TEST(WallImpactStaging, TheSlopeCaseFacesTheSouthWall) {
    const auto& arena = drav_runtime_test::generated_arena("rift-crucible").data;
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena);
    ASSERT_TRUE(scratch);
    const auto staging = select_wall_impact_staging(arena, *scratch, 1);
    ASSERT_TRUE(staging);
    EXPECT_EQ(arena.collision_boxes[staging->wall].id, "gen-boundary-south-0/body");
    EXPECT_EQ(staging->normal, (std::array<float, 2>{0.0f, -1.0f}));
    EXPECT_EQ(staging->contact, (std::array<float, 2>{147.08284f, 736.0f}));
    // atan2(-0, 1) is negative zero, which compares equal to 0.0f, so the sign of the zero does
    // not matter in this check.
    EXPECT_EQ(staging->heading, 0.0f);
    // The launch spot 33.4 units in front of the face.
    const auto transform = wall_impact_transform(*staging, 33.4f, 130.0f);
    ASSERT_TRUE(transform);
    // The position is the contact moved out along the normal by the distance. With the normal (0,
    // -1), x keeps the contact's value and z becomes 736 - 33.4 = 702.6. The height comes from the
    // support under the ship plus 3.75, not from the contact, which has only x and z.
    EXPECT_EQ(transform->position.x(), 147.08284f);
    EXPECT_EQ(transform->position.z(), 736.0f - 33.4f);
    EXPECT_EQ(transform->position.y(), staging->support + 3.75f);
    // The velocity is the speed along the negated normal: -(-1) * 130 = +130 on z, towards the
    // wall.
    EXPECT_EQ(transform->linear_velocity.z(), 130.0f);
    EXPECT_EQ(transform->orientation, drav_host_api::PhysicsOrientation::identity());
}

TEST(WallImpactStaging, WithoutTheWallThePositionIsInvalid) {
    // Taken by value, because the test edits the boxes; the edits stay in this local arena.
    auto arena = drav_runtime_test::load_generated_arena("rift-crucible").data;
    // Renamed walls: neither case finds its box.
    for (auto& box : arena.collision_boxes) {
        if (box.id.starts_with("gen-boundary-")) box.id = "wall-" + box.id;
    }
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena);
    ASSERT_TRUE(scratch);
    // Both cases must report an error here. Settling for some other box would let a run start
    // against a wall it was not meant for.
    for (const std::uint8_t which : {0, 1}) {
        const auto staging = select_wall_impact_staging(arena, *scratch, which);
        ASSERT_FALSE(staging);
        EXPECT_EQ(staging.error().kind,
                  PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePosition);
    }
}

// Case 0 walks the boundary walls in the byte order of their names and takes the first that
// qualifies. Each of the two edits below breaks a different condition, so the test fails if either
// the category or the height check is lost.
TEST(WallImpactStaging, LowBodiesAndOtherCategoriesAreSkipped) {
    auto arena = drav_runtime_test::load_generated_arena("rift-crucible").data;
    // east-0 no longer a wall and east-1 too low: the next name in byte order, east-1 is skipped
    // and north-0 (facing +z from the north edge) is chosen.
    for (auto& box : arena.collision_boxes) {
        if (box.id == "gen-boundary-east-0/body") box.category_bits = 4;
        // Only the height changes; the box keeps its name and category, so it can be passed over
        // for its height alone.
        if (box.id == "gen-boundary-east-1/body") box.half_extent_y = 9;
    }
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena);
    ASSERT_TRUE(scratch);
    const auto staging = select_wall_impact_staging(arena, *scratch, 0);
    ASSERT_TRUE(staging);
    // Looked up by name after the selection, so the expected index and contact come from the
    // arena's own numbers instead of constants.
    const auto& north = box_named(arena, "gen-boundary-north-0/body");
    EXPECT_EQ(staging->wall, north.index);
    EXPECT_EQ(staging->normal, (std::array<float, 2>{0.0f, 1.0f}));
    // The contact is the middle of the wall along x, on the face that looks into the arena. The
    // normal is +z, so that face is at center_z plus half_extent_z; for a wall with a -z normal it
    // would be the minus side.
    EXPECT_EQ(staging->contact,
              (std::array<float, 2>{static_cast<float>(north.center_x),
                                    static_cast<float>(north.center_z + north.half_extent_z)}));
    // atan2(−0, −1): the heading of a wall met along +z is −180.
    EXPECT_EQ(staging->heading, -180.0f);
}

// The staging is filled by hand with no arena behind it, because the transform is computed from
// the normal, contact, heading and support alone.
TEST(WallImpactTransform, RefusesBrokenInputs) {
    WallImpactStaging staging;
    staging.normal = {-1.0f, 0.0f};
    staging.contact = {992.0f, 208.0f};
    staging.heading = 90.0f;
    staging.support = 1.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The distance has to be finite, and the speed finite and not negative. A speed of zero is
    // accepted and gives a ship at rest in front of the wall.
    struct Row {
        float distance;
        float speed;
        bool valid;
    };
    for (const Row& row : {Row{33.4f, 520.0f, true}, Row{6.65f, 0.0f, true}, Row{nan, 1.0f, false},
                           Row{inf, 1.0f, false}, Row{1.0f, -1.0f, false}, Row{1.0f, nan, false}}) {
        const auto transform = wall_impact_transform(staging, row.distance, row.speed);
        EXPECT_EQ(transform.has_value(), row.valid) << row.distance << " " << row.speed;
        // The error is read only for a refused row, as an accepted one holds a transform instead.
        if (!transform) {
            EXPECT_EQ(transform.error().kind,
                      PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePosition);
        }
    }
    const auto moving = wall_impact_transform(staging, 33.4f, 520.0f);
    ASSERT_TRUE(moving);
    // Exact comparison: 992 - 33.4 is worked out in single precision on both sides, giving about
    // 958.6.
    EXPECT_EQ(moving->position.x(), 992.0f - 33.4f);
    EXPECT_EQ(moving->linear_velocity.x(), 520.0f);  // towards the wall, along -normal
    EXPECT_EQ(moving->linear_velocity.z(), 0.0f);
    // Changed last, because the checks above need a finite heading. Distance and speed are good
    // here, so the refusal can come only from the heading.
    staging.heading = nan;
    EXPECT_FALSE(wall_impact_transform(staging, 1.0f, 1.0f));
}

}  // namespace

namespace {

using drav_gameplay::PlayerId;
using drav_runtime::DravRuntime;
using drav_runtime::PhysicalPlayerShip;
using drav_scenario_hooks::wall_impact::launch_wall_impact_ship;
using drav_scenario_hooks::wall_impact::place_wall_impact_ship;

// A 1-vs-1 match on rift-crucible whose ship 0 is active, moving and damaged.
DravRuntime one_ship_runtime() {
    // The ship's fields are set to values a launch has to overwrite or keep, so that a missed
    // reset shows up. Slot 0 is dereferenced directly and relies on the staging helper having
    // filled it.
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 1);
    drav_runtime_test::stage_ship_records(runtime);
    PhysicalPlayerShip& ship = *runtime.physical_ship_world->ships[0];
    ship.active = true;
    ship.vitality = {30.0f, 60.0f};
    ship.flight.boost_active = true;
    ship.collision_impulse_velocity = {1.0f, 0.0f, 2.0f};
    ship.static_damage_cooldown_remaining = 0.5f;
    return runtime;
}

// Launching and placing share the pose and speed handling but differ in what they clear. The
// launch starts a fresh run with new vitality and empty telemetry, while the placement moves a
// ship in mid-run and must keep the damage already taken.
TEST(WallImpactShip, TheLaunchResetsTheShipVitalityAndTelemetry) {
    DravRuntime runtime = one_ship_runtime();
    // A leftover count from an earlier impact, which the launch has to wipe.
    runtime.physical_ship_world->wall_impacts[0].damage_event_count = 4;
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(runtime.arena->data);
    ASSERT_TRUE(scratch);
    const auto staging = select_wall_impact_staging(runtime.arena->data, *scratch, 0);
    ASSERT_TRUE(staging);
    drav_runtime_test::RecordingPhysicsWorld physics;
    ASSERT_TRUE(
        launch_wall_impact_ship(runtime, physics, PlayerId{0}, *staging, 33.4f, 520.0f, true));
    const PhysicalPlayerShip& ship = *runtime.physical_ship_world->ships[0];
    EXPECT_EQ(ship.vitality.shield, 4.0f);
    EXPECT_EQ(ship.vitality.armor, 100.0f);
    EXPECT_EQ(ship.transform.position.x(), 992.0f - 33.4f);
    EXPECT_EQ(ship.transform.linear_velocity.x(), 520.0f);
    // The world velocity is +x and the ship is turned to 90 degrees, so the whole 520 is forward
    // speed in the ship's own frame.
    EXPECT_EQ(ship.flight.local_forward_velocity, 520.0f);
    EXPECT_NEAR(ship.flight.yaw_degrees, 90.0f, 1e-4f);
    EXPECT_TRUE(ship.flight.boost_input_armed);
    EXPECT_FALSE(ship.flight.boost_active);
    EXPECT_EQ(ship.collision_impulse_velocity, (std::array<float, 3>{}));
    EXPECT_EQ(ship.static_damage_cooldown_remaining, 0.5f) << "cooldowns stay";
    EXPECT_EQ(runtime.physical_ship_world->wall_impacts[0],
              drav_runtime::StaticWallImpactTelemetry{});

    // Placed again: vitality and telemetry kept.
    runtime.physical_ship_world->ships[0]->vitality = {0.0f, 98.0f};
    runtime.physical_ship_world->wall_impacts[0].damage_event_count = 1;
    ASSERT_TRUE(place_wall_impact_ship(runtime, physics, PlayerId{0}, *staging, 6.65f, 100.0f));
    const PhysicalPlayerShip& placed = *runtime.physical_ship_world->ships[0];
    EXPECT_EQ(placed.vitality.armor, 98.0f);
    EXPECT_EQ(placed.transform.position.x(), 992.0f - 6.65f);
    EXPECT_EQ(placed.flight.local_forward_velocity, 100.0f);
    // The launch left this set; the placement clears it, so the two calls do not end in the same
    // flight state.
    EXPECT_FALSE(placed.flight.boost_input_armed);
    EXPECT_EQ(runtime.physical_ship_world->wall_impacts[0].damage_event_count, 1u);
}

// One physics recorder serves the three refused calls, so a single count at the end shows that
// none of them reached the physics world.
TEST(WallImpactShip, RefusalsChangeNothing) {
    DravRuntime runtime = one_ship_runtime();
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(runtime.arena->data);
    const auto staging = select_wall_impact_staging(runtime.arena->data, *scratch, 0);
    ASSERT_TRUE(staging);
    drav_runtime_test::RecordingPhysicsWorld physics;
    // A full copy, not a reference, so later changes to the ship do not reach it.
    const PhysicalPlayerShip before = *runtime.physical_ship_world->ships[0];
    // A missing ship, an inactive one, and a broken distance.
    EXPECT_EQ(launch_wall_impact_ship(runtime, physics, PlayerId{5}, *staging, 1.0f, 1.0f, false)
                  .error()
                  .kind,
              PhysicalShipWorldUpdateErrorKind::MissingPlayer);
    EXPECT_EQ(place_wall_impact_ship(runtime, physics, PlayerId{0}, *staging,
                                     std::numeric_limits<float>::infinity(), 1.0f)
                  .error()
                  .kind,
              PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePosition);
    // An inactive ship is refused with the same kind as an empty seat, so callers cannot tell the
    // two apart by the error.
    runtime.physical_ship_world->ships[0]->active = false;
    EXPECT_EQ(
        place_wall_impact_ship(runtime, physics, PlayerId{0}, *staging, 1.0f, 1.0f).error().kind,
        PhysicalShipWorldUpdateErrorKind::MissingPlayer);
    EXPECT_EQ(physics.call_count(), 0u) << "no body was moved";
    // The vitality call reports the inactive ship differently from the launch and the placement:
    // as a bad pair, not a missing player.
    EXPECT_EQ(
        runtime.rebase_combat_feel_acceptance_vitality(PlayerId{0}, 4.0f, 100.0f).error().kind,
        PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePair);
    // Made active again for the last call. The comparisons below do not look at this flag.
    runtime.physical_ship_world->ships[0]->active = true;
    const PhysicalPlayerShip& after = *runtime.physical_ship_world->ships[0];
    EXPECT_EQ(after.transform, before.transform);
    EXPECT_EQ(after.vitality, before.vitality);
    EXPECT_EQ(after.flight, before.flight);
    // The same call now succeeds, which shows that the earlier refusal came from the inactive
    // ship. A shield of zero is an accepted value.
    ASSERT_TRUE(runtime.rebase_combat_feel_acceptance_vitality(PlayerId{0}, 0.0f, 14.0f));
    EXPECT_EQ(runtime.physical_ship_world->ships[0]->vitality.armor, 14.0f);
}

}  // namespace

}  // namespace wall_impact_staging_test
