// Turret aim: the muzzle frame's exact figures, the target preferences (deployables first for
// cannons and lasers, nearest ship otherwise, ties, facing, walls) and the cannon's lead against
// an independent reference.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <sstream>
#include <string>

#include "drav_core/bits.h"
#include "drav_runtime/deployable_targeting.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_test/python.h"
#include "tiny_arena.h"

namespace drav_runtime {
namespace deployable_targeting_test {

namespace {

namespace pg = drav_simulation::power_grid;
using deployable_targeting::DeployableKind;
using deployable_targeting::TargetRef;
using deployable_targeting::TargetSolution;

// Builds a deployable that passes the checks the solution tests later break one at a time: the
// right team, positive health, operational, collision on. Positions are whole millimetres, while
// ships and muzzle frames use float metres, so 20000 here lines up with 20.0f there. The default
// id is 1, so a second deployable in the same field needs an id of its own.
pg::DeployableSnapshot turret(DeployableKind kind, std::int32_t x, std::int32_t z,
                              pg::Team team = pg::Team::A, std::uint64_t id = 1) {
    pg::DeployableSnapshot s;
    s.position = {x, 0, z};
    s.id = pg::DeployableId{id};
    s.configuration = kind;
    s.team = team;
    s.health = 1000;
    s.lifecycle = pg::DeployableLifecycle::Operational;
    s.collision = true;
    return s;
}

TEST(DeployableMuzzleFrame, LaserLevelAndStraightDown) {
    const pg::DeployableSnapshot laser = turret(DeployableKind::Laser, 0, 0);
    const auto level = deployable_muzzle_frame(laser, DeployableKind::Laser, 0, 0);
    ASSERT_TRUE(level);
    EXPECT_EQ(level->position.x, 0.0f);
    EXPECT_EQ(level->position.y, 12.7f);
    EXPECT_EQ(level->position.z, 8.313f);
    EXPECT_EQ(level->forward.z, 1.0f);
    EXPECT_EQ(level->up.y, 1.0f);

    // The grown box's bottom is 13.05 below the pivot: the muzzle sits 0.05 beyond it.
    const auto down = deployable_muzzle_frame(laser, DeployableKind::Laser, 0, -90000);
    ASSERT_TRUE(down);
    // Drop from the pivot is 13.05 + 0.05 = 13.1, longer than the 8.313 barrel, so the box exit
    // decides. That puts the muzzle at 12.7 - 13.1 = -0.4, below the turret's own base.
    EXPECT_NEAR(12.7f - down->position.y, 13.1f, 1e-5f);
    EXPECT_NEAR(down->position.y, -0.4f, 1e-5f);
    EXPECT_EQ(down->forward.y, -1.0f);
}

TEST(DeployableMuzzleFrame, DirectionsAndYawedBoxes) {
    struct Row {
        std::int32_t turret_yaw, yaw, pitch;
        float fx, fy, fz;
    };
    // Angles are millidegrees: yaw 0 faces +z, yaw 90000 faces +x, and positive pitch looks up.
    // The last row turns both the turret and the aim by 45 degrees. The expected forward is still
    // the 45 degree diagonal, not +x, so the aim yaw is a world heading and is not added to the
    // turret's own yaw.
    for (const Row row :
         {Row{0, 90000, 0, 1, 0, 0}, Row{0, 0, 90000, 0, 1, 0}, Row{0, -90000, 0, -1, 0, 0},
          Row{45000, 45000, 0, 0.70710677f, 0, 0.70710677f}}) {
        pg::DeployableSnapshot t = turret(DeployableKind::Cannon, 0, 0);
        t.yaw = row.turret_yaw;
        const auto frame = deployable_muzzle_frame(t, DeployableKind::Cannon, row.yaw, row.pitch);
        ASSERT_TRUE(frame) << row.yaw;
        EXPECT_NEAR(frame->forward.x, row.fx, 1e-6f) << row.yaw;
        EXPECT_NEAR(frame->forward.y, row.fy, 1e-6f) << row.yaw;
        EXPECT_NEAR(frame->forward.z, row.fz, 1e-6f) << row.yaw;
    }
    // Sideways the cannon's barrel (9.625) is longer than the box exit (6.425 + 0.05).
    const auto side = deployable_muzzle_frame(turret(DeployableKind::Cannon, 1000, 2000),
                                              DeployableKind::Cannon, 90000, 0);
    ASSERT_TRUE(side);
    // The muzzle takes the larger of the two distances, here the barrel: a turret at x = 1000 mm
    // gives 1.0 + 9.625 = 10.625.
    EXPECT_NEAR(side->position.x, 1.0f + 9.625f, 1e-5f);
    EXPECT_NEAR(side->position.z, 2.0f, 1e-5f);
}

// With the pivot outside the box there is no exit distance to clear, even though a downward ray
// points towards the box, so the plain barrel length applies.
TEST(DeployableMuzzleFrame, PivotOutsideItsBoxUsesTheBarrel) {
    pg::DeployableRules rules = pg::kDeployableRules;
    rules.mount_height = 30000;  // pivot 23.7 above the box centre, beyond its 7.85 half height
    const auto frame = deployable_targeting::muzzle_frame(turret(DeployableKind::Laser, 0, 0),
                                                          DeployableKind::Laser, 0, -90000, rules);
    ASSERT_TRUE(frame);
    // The raised pivot sits at 31.2 and the box centre at 31.2 - 23.7 = 7.5, so the box top is at
    // 15.35. The muzzle at 31.2 - 8.313 = 22.887 stays above it.
    EXPECT_NEAR(31.2f - frame->position.y, 8.313f, 1e-5f);
}

// A world of hand-placed ships over a small arena, with the query scratch the search borrows.
struct World {
    // Must stay declared before the constructor body uses it: the query scratch is made from this
    // finished arena, and solve() passes the same arena alongside that scratch.
    arena_data::PreparedArenaData arena;
    AuthoritativePhysicalShipWorld ships;

    explicit World(std::vector<arena_data::ArenaCollisionBox> boxes = {})
        : arena(drav_runtime_test::tiny_arena(std::move(boxes))) {
        ships.resources.emplace(
            PhysicalWorldResources{*arena_data::ArenaCollisionQueryScratch::try_for(arena),
                                   {},
                                   hull_body_properties(),
                                   shield_body_properties()});
    }
    // Stores a ship that counts as a target unless the caller spoils it, and returns the stored
    // record, so changes made through the reference reach the search. Slot, player id and fleet
    // handle start out equal. 300 elapsed ticks is enough to be materialised, while 299 is not.
    // The position is dereferenced unchecked, so pass finite coordinates.
    PhysicalPlayerShip& place(std::size_t slot, std::uint8_t team, float x, float y, float z) {
        PhysicalPlayerShip ship;
        ship.player_id = drav_gameplay::PlayerId{static_cast<std::uint8_t>(slot)};
        ship.fleet_handle = static_cast<std::uint8_t>(slot);
        ship.team = team;
        ship.active = true;
        ship.materialization_elapsed_ticks = 300;
        ship.transform.position = *drav_host_api::PhysicsVector3::try_new(x, y, z);
        ships.ships[slot] = ship;
        return *ships.ships[slot];
    }
    std::expected<TargetSolution, arena_data::ArenaCollisionQueryError> solve(
        const pg::DeployableSnapshot& t,
        const std::array<std::optional<pg::DeployableSnapshot>, pg::kDeployableSlots>& field) {
        return deployable_targeting::solution(t, pg::kDeployableRules, ships, arena, field);
    }
};

using Field = std::array<std::optional<pg::DeployableSnapshot>, pg::kDeployableSlots>;

// The pivot is at (20, 12.7, 20) and both candidates lie along +z, the ship 30 units away and the
// enemy cannon 70. Choosing id 7 shows that for a laser the kind of target outranks distance, and
// yaw 0 confirms the heading.
TEST(DeployableSolution, EnemyDeployableBeatsANearerShip) {
    World w;
    const pg::DeployableSnapshot laser = turret(DeployableKind::Laser, 20000, 20000);
    w.place(3, 1, 20.0f, 13.0f, 50.0f);  // 30 units away
    Field field{};
    field[0] = laser;
    field[1] = turret(DeployableKind::Cannon, 20000, 90000, pg::Team::B, 7);  // 70 units away
    const auto solved = w.solve(laser, field);
    ASSERT_TRUE(solved);
    ASSERT_TRUE(solved->target);
    EXPECT_EQ(*solved->target, TargetRef::of_deployable(pg::DeployableId{7}));
    EXPECT_TRUE(solved->aimed && solved->line_clear);
    EXPECT_EQ(solved->yaw_millidegrees, 0);

    // A missile launcher never aims at deployables.
    const pg::DeployableSnapshot missile = turret(DeployableKind::Missile, 20000, 20000);
    field[0] = missile;
    const auto missile_solved = w.solve(missile, field);
    ASSERT_TRUE(missile_solved && missile_solved->target);
    EXPECT_EQ(*missile_solved->target, TargetRef::of_ship(pg::ActorHandle{3}));

    // Friendly, ghost, dead and removed deployables are not targets.
    for (int variant = 0; variant < 4; ++variant) {
        pg::DeployableSnapshot other = turret(DeployableKind::Cannon, 20000, 90000, pg::Team::B, 7);
        if (variant == 0) other.team = pg::Team::A;
        if (variant == 1) other.collision = false;
        if (variant == 2) other.health = 0;
        if (variant == 3) other.lifecycle = pg::DeployableLifecycle::Recycling;
        field[0] = laser;
        field[1] = other;
        const auto s = w.solve(laser, field);
        ASSERT_TRUE(s && s->target) << variant;
        EXPECT_EQ(*s->target, TargetRef::of_ship(pg::ActorHandle{3})) << variant;
    }
}

TEST(DeployableSolution, ShipFilterTiesAndRange) {
    World w;
    const pg::DeployableSnapshot laser = turret(DeployableKind::Laser, 60000, 60000);
    Field field{};
    field[0] = laser;
    // Two enemies at the same distance from the pivot (60, 12.7, 60): the lower handle wins.
    w.place(9, 1, 60.0f, 12.7f, 100.0f);
    // The handle is moved to 5 while the ship stays in slot 4, so the expected result also shows
    // that a target carries the fleet handle and not the slot index.
    w.place(4, 1, 60.0f, 12.7f, 100.0f).fleet_handle = 5;
    auto solved = w.solve(laser, field);
    ASSERT_TRUE(solved && solved->target);
    EXPECT_EQ(*solved->target, TargetRef::of_ship(pg::ActorHandle{5}));
    EXPECT_EQ(solved->pitch_millidegrees, 0);

    // Unmaterialised, inactive, armourless and friendly ships are ignored.
    for (int variant = 0; variant < 4; ++variant) {
        // A fresh world for each variant keeps the two ships placed above out of the search.
        // Having no candidate is a successful result equal to a default solution, not an error.
        World v;
        PhysicalPlayerShip& ship = v.place(2, 1, 60.0f, 12.7f, 100.0f);
        if (variant == 0) ship.materialization_elapsed_ticks = 299;
        if (variant == 1) ship.active = false;
        if (variant == 2) ship.vitality.armor = 0.0f;
        if (variant == 3) ship.team = 0;
        const auto s = v.solve(laser, field);
        ASSERT_TRUE(s) << variant;
        EXPECT_EQ(*s, TargetSolution{}) << variant;
    }

    // A laser reaches 300 units; beyond it there is nothing to aim at.
    World far;
    far.place(1, 1, 60.0f, 12.7f, 60.0f + 300.5f);
    const auto none = far.solve(laser, field);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->target);
}

// The ships are each 40 units from the pivot at (60, 12.7, 60), one along +z and one along +x.
// Without the wall the lower handle, 0, would win the tie, so a result of 1 depends on the sight
// test. The wall at z = 80 cuts the line to ship 0.
TEST(DeployableSolution, WallsHideShipsAndTheNextVisibleOneIsChosen) {
    // A wall of category 2 between the turret and the nearer ship.
    World w({drav_runtime_test::arena_box("wall", {60, 10, 80}, {10, 10, 1}, 2)});
    const pg::DeployableSnapshot laser = turret(DeployableKind::Laser, 60000, 60000);
    Field field{};
    field[0] = laser;
    w.place(0, 1, 60.0f, 12.7f, 100.0f);  // behind the wall
    w.place(1, 1, 100.0f, 12.7f, 60.0f);  // farther, in the open
    const auto solved = w.solve(laser, field);
    ASSERT_TRUE(solved && solved->target);
    EXPECT_EQ(*solved->target, TargetRef::of_ship(pg::ActorHandle{1}));
    EXPECT_EQ(solved->yaw_millidegrees, 90000);
}

// Runs the same inputs through the C++ solver and a Python script and compares the resulting
// points as text, so they must agree to the exact millimetre. Pivot and ship are in millimetres
// and velocity is in metres per second.
TEST(DeployableSolution, CannonLeadMatchesTheReference) {
    struct Case {
        deployable_targeting::MillimetrePoint pivot, ship;
        std::array<float, 3> velocity;
    };
    // Hand-picked edge cases of the intercept quadratic, whose leading term a is the ship's speed
    // squared minus the bolt's. At speed 400 that term vanishes and the equation becomes linear:
    // closing has a solution, receding has none. A ship on the pivot has zero distance to cover.
    std::vector<Case> cases = {
        {{0, 12725, 0}, {0, 12725, 100000}, {40.0f, 0.0f, 0.0f}},    // across the line
        {{0, 12725, 0}, {0, 12725, 100000}, {0.0f, 0.0f, 450.0f}},   // faster, straight away
        {{0, 12725, 0}, {0, 12725, 100000}, {0.0f, 0.0f, -400.0f}},  // a = 0, closing
        {{0, 12725, 0}, {0, 12725, 100000}, {0.0f, 0.0f, 400.0f}},   // a = 0, receding
        {{0, 12725, 0}, {0, 12725, 0}, {10.0f, 0.0f, 0.0f}},         // on the pivot
        {{5000, 12725, -3000}, {-120345, 20001, 87654}, {-33.5f, 2.25f, 71.125f}},
    };
    // Deterministic spread of further cases.
    std::uint32_t state = 0x9E3779B9u;
    // A xorshift generator with a fixed non-zero start, so each run tests the same cases and a
    // reported case number can be reproduced. A zero state would stay zero for good.
    const auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int i = 0; i < 40; ++i) {
        Case c;
        for (std::size_t k = 0; k < 3; ++k) {
            // The cast to signed comes before the subtraction, otherwise small remainders would
            // wrap. Coordinates run from -200000 to 199999 mm.
            c.pivot[k] = static_cast<std::int32_t>(next() % 400000) - 200000;
            c.ship[k] = static_cast<std::int32_t>(next() % 400000) - 200000;
            // Each component spans about -618 to 618, so the spread has ships both slower and
            // faster than the bolt. Dividing by 97 gives fractions that exercise float rounding.
            c.velocity[k] =
                static_cast<float>(static_cast<std::int32_t>(next() % 120000) - 60000) / 97.0f;
        }
        cases.push_back(c);
    }
    std::string script;
    std::vector<std::string> ours;
    for (const Case& c : cases) {
        std::ostringstream line;
        for (auto v : c.pivot)
            line << v << ' ';
        for (auto v : c.ship)
            line << v << ' ';
        // Velocities travel as the hex of their bit pattern, so the script sees the identical
        // float with no decimal rounding: 1.0f is sent as 3f800000. The stream returns to decimal
        // after each value.
        for (float v : c.velocity)
            line << std::hex << drav_core::bit_cast<std::uint32_t>(v) << std::dec << ' ';
        script += line.str() + "\n";
        const auto aim = deployable_targeting::cannon_lead_point(c.pivot, c.ship, c.velocity);
        ours.push_back(std::to_string(aim[0]) + " " + std::to_string(aim[1]) + " " +
                       std::to_string(aim[2]));
    }
    const auto result = drav_test::run_python("cannon_lead.py", {}, script);
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream in(result.out);
    std::size_t index = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        // Stops before reading past our results if the script prints too many lines. The count
        // check after the loop catches the opposite, a script that printed too few.
        ASSERT_LT(index, ours.size());
        EXPECT_EQ(ours[index], line) << "case " << index;
        ++index;
    }
    EXPECT_EQ(index, ours.size());

    // The first case leads across the line; the second has no positive flight time.
    EXPECT_GT(deployable_targeting::cannon_lead_point(cases[0].pivot, cases[0].ship,
                                                      cases[0].velocity)[0],
              0);
    // Without a positive flight time the solver returns the ship's present position, so the cannon
    // aims straight at it.
    EXPECT_EQ(
        deployable_targeting::cannon_lead_point(cases[1].pivot, cases[1].ship, cases[1].velocity),
        cases[1].ship);
}

}  // namespace
}  // namespace deployable_targeting_test
}  // namespace drav_runtime
