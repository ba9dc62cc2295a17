// The weapon rig and the frame queries of an admitted ship.

#include <gtest/gtest.h>

#include <cmath>

#include "drav_ship_data/prepared_ship.h"
#include "fixture.h"
#include "rows.h"

namespace weapon_rig_test {

namespace {

using namespace drav_ship_data;
using namespace ship_test;

// Runs a test's manifest through seal and then prepare, so edits to the JSON must come before this
// call. The streamed ship.error() is evaluated only when the expectation fails, so an admitted
// ship never has its error read.
PreparedShip admitted(const J& manifest) {
    auto ship = prepare(seal(manifest));
    EXPECT_TRUE(ship) << to_debug_string(ship.error());
    return std::move(*ship);
}

// Passing a tolerance of 0.0 turns this into an exact comparison of each component.
void expect_near(const ShipVector3& v, double x, double y, double z, double tolerance = 1e-12) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

TEST(WeaponRig, OrdersAnchorsByIdBytes) {
    const PreparedShip ship = admitted(fixture_manifest());
    const auto& anchors = ship.manifest().anchors;
    std::vector<std::string> cells;
    // The rig holds indices into manifest().anchors, not ids, so each one is looked up there
    // before comparing.
    for (std::size_t i : ship.weapon_rig().rocket_cells)
        cells.push_back(anchors[i].id);
    EXPECT_EQ(cells, (std::vector<std::string>{"rocket-cell-0", "rocket-cell-1", "rocket-cell-2"}));
    ASSERT_EQ(ship.weapon_rig().plasma_muzzles.size(), 2u);
    EXPECT_EQ(anchors[ship.weapon_rig().plasma_muzzles[0]].id, "plasma-muzzle-0");

    std::vector<ShipAnchor> byte_order(3);
    for (std::size_t i = 0; i < 3; ++i)
        byte_order[i].kind = "rocket-cell";
    byte_order[0].id = "cell-2";
    byte_order[1].id = "cell-10";
    byte_order[2].id = "cell-1";
    // Bytes decide, not numbers: "cell-1" is a prefix of "cell-10", and both precede "cell-2",
    // which gives indices 2, 1, 0. Numeric order would give 2, 0, 1.
    EXPECT_EQ(weapon_rig::sorted_anchor_indices(byte_order, "rocket-cell"),
              (std::vector<std::size_t>{2, 1, 0}));
    EXPECT_TRUE(weapon_rig::sorted_anchor_indices(byte_order, "plasma-muzzle").empty());
}

TEST(WeaponRig, IndexesWrapAsEuclideanRemainders) {
    const PreparedShip ship = admitted(fixture_manifest());
    auto cell_x = [&](std::int32_t index) { return ship.rocket_cell_frame(index)->position.x; };
    EXPECT_EQ(cell_x(0), -0.4);  // rocket-cell-0
    // C++ leaves -1 % 3 at -1; the Euclidean remainder is 2, hence the last cell.
    EXPECT_EQ(cell_x(-1), 0.4);  // rocket-cell-2
    EXPECT_EQ(cell_x(3), -0.4);  // the first again
    EXPECT_EQ(cell_x(4), 0.0);   // the second
    // The lowest int32 is spelled as a subtraction because 2147483648 does not fit an int. Its
    // remainder by 3 is -2, which the added 3 lifts to 1, the middle cell.
    EXPECT_EQ(cell_x(-2147483647 - 1), cell_x(((-2147483647 - 1) % 3 + 3) % 3));
}

TEST(WeaponRig, PitchTurnsTheMuzzleAboutTheJoint) {
    const PreparedShip ship = admitted(fixture_manifest());
    // Axis (-1, 0, 0), node frame facing forward at (-1.5, 1, 2): forward becomes
    // (0, sin a, cos a) and the muzzle at (-0.15, 0, 2.4) turns with it.
    const float pitch = 0.1f;
    // Widening the float keeps its rounding: 0.1f is about 1.5e-9 above 0.1, more than the 1e-12
    // tolerance would forgive.
    const double a = static_cast<double>(pitch);
    const auto frame = ship.plasma_muzzle_frame(0, pitch);
    ASSERT_TRUE(frame);
    expect_near(frame->forward, 0, std::sin(a), std::cos(a));
    expect_near(frame->up, 0, std::cos(a), -std::sin(a));
    // The -0.15 lies along the axis and does not move; only the 2.4 arm swings, so at 0.1 the
    // muzzle rises by about 0.24.
    expect_near(frame->position, -1.5 - 0.15, 1.0 + 2.4 * std::sin(a), 2.0 + 2.4 * std::cos(a));
    // At pitch 0 the muzzle is the node position plus the anchor along the node's axes.
    const auto level = ship.plasma_muzzle_frame(1, 0.0f);
    expect_near(level->position, -1.5 + 0.15, 1.0, 4.4);
    expect_near(level->forward, 0, 0, 1);
}

TEST(WeaponRig, PitchIsClampedToTheJointLimits) {
    const PreparedShip ship = admitted(fixture_manifest());
    const float max = static_cast<float>(0.1222);
    const auto above = ship.plasma_muzzle_frame(0, 1.0f);
    // 0.1232 is just past the upper limit and must land on the same frame as the far larger 1.0.
    const auto at_max = ship.plasma_muzzle_frame(0, static_cast<float>(0.1222 + 1e-3));
    ASSERT_TRUE(above && at_max);
    // Zero tolerance requires the limit to be applied as the double 0.1222; a limit rounded to
    // float would give a different sine.
    expect_near(above->forward, 0, std::sin(0.1222), std::cos(0.1222), 0.0);
    expect_near(at_max->forward, above->forward.x, above->forward.y, above->forward.z, 0.0);
    const auto below = ship.plasma_muzzle_frame(0, -3.0f);
    expect_near(below->forward, 0, std::sin(-0.0873), std::cos(-0.0873), 0.0);
    // Inside the limits nothing is clamped.
    const auto inside = ship.plasma_muzzle_frame(0, max / 2);
    EXPECT_NE(inside->forward.y, above->forward.y);
    const auto node = ship.cannon_pitch_node_frame(5.0f);
    ASSERT_TRUE(node);
    expect_near(node->forward, 0, std::sin(0.1222), std::cos(0.1222), 0.0);
    // The joint turns the node about its own origin, so its position ignores pitch.
    expect_near(node->position, -1.5, 1.0, 2.0, 0.0);
    // A NaN pitch stays NaN.
    EXPECT_TRUE(std::isnan(ship.plasma_muzzle_frame(0, std::nanf(""))->forward.y));
}

TEST(WeaponRig, AnchorsOffTheArticulatedNodeAreUnchanged) {
    J m = fixture_manifest();
    // A muzzle placed directly on the root node.
    anchor(m, "plasma-muzzle-1")["nodeID"] = "ship-root";
    anchor(m, "plasma-muzzle-1")["mountedModuleIDs"] = J::array({"hull-shell"});
    anchor(m, "plasma-muzzle-1").erase("socketID");
    const PreparedShip ship = admitted(m);
    // The outer values exceed the joint limits and 0.05 lies within them; all four must give one
    // frame.
    for (const float pitch : {-1.0f, 0.0f, 0.05f, 1.0f}) {
        const auto root = ship.plasma_muzzle_frame(1, pitch);
        expect_near(root->position, 0.15, 0.0, 2.4, 0.0);
        expect_near(root->forward, 0, 0, 1, 0.0);
    }
    // The cockpit-only interior has no joint: its anchors stay in its own coordinates.
    const auto eye = ship.anchor_frame("cockpit", 1.0f);
    expect_near(eye->position, 0, 0.942, 1.54, 0.0);
    EXPECT_EQ(ship.anchor_frame("ghost", 0.0f), std::nullopt);
    // An index beyond the anchor list yields no frame.
    EXPECT_EQ(weapon_rig::resolve_articulated_anchor(ship.manifest(), 999, 0.0), std::nullopt);
}

TEST(WeaponRig, NoMuzzlesOrCellsAnswersNone) {
    J m = fixture_manifest();
    // The ids stay and only the kind changes, so the empty list below shows that cells are picked
    // by kind.
    for (const char* id : {"rocket-cell-0", "rocket-cell-1", "rocket-cell-2"})
        anchor(m, id)["kind"] = "attitude-thruster";
    m["physicalScale"]["rocketCellCount"] = 0;
    const PreparedShip ship = admitted(m);
    EXPECT_TRUE(ship.weapon_rig().rocket_cells.empty());
    // With no cells there is no divisor to wrap by, so the empty case has to be answered before
    // any remainder is taken.
    EXPECT_EQ(ship.rocket_cell_frame(0), std::nullopt);
    EXPECT_EQ(ship.rocket_cell_frame(-1), std::nullopt);
    EXPECT_TRUE(ship.plasma_muzzle_frame(0, 0.0f));
}

TEST(WeaponRig, AShipWithoutTheCannonAnswersNone) {
    J m = fixture_manifest();
    remove_cannon(m);
    const PreparedShip ship = admitted(m);
    EXPECT_TRUE(ship.weapon_rig().plasma_muzzles.empty());
    for (const std::int32_t index : {0, 1, -1})
        EXPECT_EQ(ship.plasma_muzzle_frame(index, 0.0f), std::nullopt);
    EXPECT_EQ(ship.cannon_pitch_joint(), std::nullopt);
    EXPECT_EQ(ship.cannon_pitch_node_frame(0.0f), std::nullopt);
    // Rocket cells still resolve without the cannon.
    EXPECT_TRUE(ship.rocket_cell_frame(0));
}

}  // namespace

}  // namespace weapon_rig_test
