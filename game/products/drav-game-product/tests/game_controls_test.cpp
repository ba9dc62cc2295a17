// The placement preview on a hand-built arena and the target lock on hand-built frames.

#include "drav_game_product/game_controls/game_controls.h"

#include "arena_data/tables.h"
#include "drav_client_network/world_interpolation.h"
#include "hud_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace game_controls_test {

namespace {

namespace gc = drav_game_product::game_controls;
namespace placement = gc::placement;
using drav_protocol::StrategicDeployable;
using drav_protocol::StrategicSocketState;
using drav_protocol::StrategicState;

// 1000 m square (100 cells of 10 m); terrain flat at 2 m; a deck at (500, 500) m whose top is 8 m
// and which also blocks placements (categories 1 and 2); a wall at (460, 300) m; a relay at
// (300, 300) m with a 10 m ship exclusion; a hangar pad at (100, 900) m facing +z.
arena_data::PreparedArenaData arena_fixture() {
    arena_data::PreparedArenaData a;
    a.grid_width = 100;
    a.grid_height = 100;
    a.tile_size = 10;
    // Takes centres and half extents in whole metres, unlike the terrain heights and envelopes
    // below, which are in millimetres. The index must equal the box's position in collision_boxes,
    // since the chunk lists refer to boxes by that number.
    const auto box = [](std::uint32_t index, std::uint32_t categories, std::int32_t x,
                        std::int32_t y, std::int32_t z, std::int32_t hx, std::int32_t hy,
                        std::int32_t hz) {
        arena_data::ArenaCollisionBox b;
        b.index = index;
        b.id = "box-" + std::to_string(index);
        b.category_bits = categories;
        b.center_x = x;
        b.center_y = y;
        b.center_z = z;
        b.half_extent_x = hx;
        b.half_extent_y = hy;
        b.half_extent_z = hz;
        return b;
    };
    // Box 0 spans 480 to 520 m in x and z and 0 to 8 m in height. Box 1 spans 455 to 465 m in x
    // and 295 to 305 m in z, and has category 2 alone.
    a.collision_boxes = {box(0, 3, 500, 4, 500, 20, 4, 20), box(1, 2, 460, 10, 300, 5, 10, 5)};
    // A single chunk covers the 100 by 100 cells, so a lookup anywhere in the arena finds both
    // boxes. Its two counts must match the lengths of the index lists below.
    arena_data::SpatialChunk chunk;
    chunk.cell_max_x_exclusive = 100;
    chunk.cell_max_z_exclusive = 100;
    chunk.collision_box_index_count = 2;
    chunk.owned_collision_box_index_count = 2;
    a.spatial.chunks = {chunk};
    a.spatial.chunk_collision_box_indices = {0, 1};
    a.spatial.chunk_owned_collision_box_indices = {0, 1};
    a.spatial.chunk_size_cells = 100;
    a.spatial.chunks_wide = 1;
    a.spatial.chunks_high = 1;

    arena_data::ArenaTerrainProduct terrain;
    // Three by three samples 500 m apart reach from 0 to 1000 m, which is why nine heights are
    // assigned on the next line.
    terrain.collision_domain = {0, 0, 500'000, 3, 3};
    terrain.collision_heights_millimeters.assign(9, 2000);
    terrain.category_bits = 1;
    terrain.minimum_height_millimeters = 2000;
    terrain.maximum_height_millimeters = 2000;
    a.terrain_products = {terrain};

    arena_data::ArenaSocket relay;
    relay.index = 0;
    relay.kind = arena_data::ArenaSocketKind::Relay;
    relay.world_x = 300;
    relay.world_z = 300;
    // Refers to the single infrastructure product below. ProtectedFootprints breaks this link on
    // purpose to see what a bad reference does.
    relay.deployment_assembly_index = 0;
    a.sockets = {relay};
    arena_data::ArenaInfrastructureProduct product;
    product.socket_kind = arena_data::ArenaSocketKind::Relay;
    // A decoy that comes before the real exclusion. Its 400 m half extent around the relay would
    // cover the default preview point at (400, 400) m, so the clear results depend on the
    // exclusion being picked by its id and not by its place in the list.
    arena_data::ArenaInfrastructureEnvelope other;
    other.id = "bay-clearance";
    other.half_extent_x_millimeters = 400'000;
    other.half_extent_z_millimeters = 400'000;
    arena_data::ArenaInfrastructureEnvelope exclusion;
    exclusion.id = "above-deck-ship-exclusion";
    exclusion.half_extent_x_millimeters = 10'000;
    exclusion.half_extent_z_millimeters = 10'000;
    product.envelopes = {other, exclusion};
    a.infrastructure_products = {product};

    arena_data::ArenaHangar hangar;
    hangar.team_slot = "team-a";
    arena_data::ArenaSpawnPad pad;
    pad.world_x = 100;
    pad.world_z = 900;
    pad.facing_x = 0;
    pad.facing_z = 1;
    hangar.staging_pads = {pad};
    a.hangars = {hangar};
    return a;
}

// The viewer is "player-3", whose ship the fixture puts on team 1, the team that owns the powered
// relay.
constexpr std::uint8_t kViewer = 3;
constexpr std::int32_t kPointX = 400'000;
constexpr std::int32_t kPointZ = 400'000;

// Shared set-up for the preview tests: a viewer whose operator stands on a clear point within
// reach of a powered relay. A test changes the vectors or the control and calls status(), which
// builds a new strategic state from them each time, so edits take effect without further steps.
struct Preview : ::testing::Test {
    arena_data::PreparedArenaData arena = arena_fixture();
    gc::DeployableOperatorControl control;
    std::vector<StrategicSocketState> sockets{hud_test::powered_socket(1)};
    std::vector<drav_protocol::StrategicShip> ships{hud_test::strategic_ship("player-3", 1),
                                                    hud_test::strategic_ship("player-4", 2)};
    std::vector<StrategicDeployable> deployables;

    void SetUp() override {
        control.preview_active = true;
        control.x = kPointX;
        control.z = kPointZ;
        // The operator starts on the preview point itself, so range cannot be the cause of a
        // refusal unless a test moves one of the two.
        control.operator_position = gc::OperatorPosition{kPointX, kPointZ};
    }
    StrategicState state() const { return hud_test::strategic(sockets, ships, deployables); }
    std::uint8_t status() {
        const auto s = state();
        // Finds the height and the support under x and z first. The tests read y, on_support and
        // support_box from the control after this call.
        control.update_support_height(&arena);
        return control.preview(true, kViewer, &s, &arena);
    }
};

TEST_F(Preview, AClearPointOnTerrainIsReady) {
    EXPECT_EQ(status(), gc::kPreviewClear);
    EXPECT_EQ(control.y, 2000);
    EXPECT_EQ(control.on_support, 0u);
}

// The neighbour belongs to the other team, so spacing counts enemy turrets as well. At 96'000 mm
// the point is clear, and one millimetre less is refused.
TEST_F(Preview, TurretSpacingOf96MetresIncludesTheBoundary) {
    deployables = {hud_test::deployable(1, "player-4", 2, kPointX + 96'000, kPointZ)};
    EXPECT_EQ(status(), gc::kPreviewClear);
    deployables = {hud_test::deployable(1, "player-4", 2, kPointX + 95'999, kPointZ)};
    EXPECT_EQ(status(), gc::kPreviewSpacing);
}

TEST_F(Preview, OperatorRangeOf180MetresIncludesTheBoundary) {
    control.operator_position = gc::OperatorPosition{kPointX - 180'000, kPointZ};
    EXPECT_EQ(status(), gc::kPreviewClear);
    control.operator_position = gc::OperatorPosition{kPointX - 180'001, kPointZ};
    EXPECT_EQ(status(), gc::kPreviewBeyondOperator);
    // Without a known operator position there is no distance to judge, so the status is
    // unavailable and not beyond range.
    control.operator_position.reset();
    EXPECT_EQ(status(), gc::kPreviewUnavailable);
}

// The viewer already has three turrets, the personal capacity, so the preview is in replace mode.
// Turret 7 on the point must be the one replaced, as any other choice would leave it breaking the
// spacing rule. Its owner is spelled "player-03" and another's "player-+3", and both still count
// as player 3.
TEST_F(Preview, AFullOperatorReplacesTheirOwnTurret) {
    // The own turret stands on the point: it counts for neither spacing nor overlap. The team is
    // also at its capacity, which replace mode does not check.
    deployables = {hud_test::deployable(7, "player-03", 1, kPointX, kPointZ, 2000),
                   hud_test::deployable(8, "player-+3", 1, 200'000, 800'000),
                   hud_test::deployable(9, "player-3", 1, 800'000, 200'000)};
    // Adds 15 turrets to the three above, which makes the team's 18. They share one spot about 360
    // m from the preview point, far outside the 96 m spacing.
    for (std::int64_t id = 20; deployables.size() < 18; ++id) {
        deployables.push_back(hud_test::deployable(id, "player-9", 1,
                                                   static_cast<std::int32_t>(600'000 + 0 * id),
                                                   static_cast<std::int32_t>(100'000)));
    }
    EXPECT_EQ(control.personal_count(true, kViewer, nullptr), 0u);
    const auto s = state();
    EXPECT_EQ(control.personal_count(true, kViewer, &s), 3u);
    EXPECT_EQ(control.personal_count(false, kViewer, &s), 0u);
    EXPECT_EQ(status(), gc::kPreviewClear);

    // A deployable is changed by copying its fields and building it again through try_new. The
    // dereference relies on the edited fields still being valid.
    auto fields = deployables[0].fields();
    fields.cooldown = 5;
    deployables[0] = *StrategicDeployable::try_new(fields);
    EXPECT_EQ(status(), gc::kPreviewCoolingDown);
}

// The 18 turrets belong to player 9, so the viewer has none to replace and the team limit applies.
// Removing one leaves 17, and a new turret is allowed again.
TEST_F(Preview, ATeamOfEighteenRefusesANewTurret) {
    for (std::int64_t id = 1; id <= 18; ++id) {
        deployables.push_back(hud_test::deployable(id, "player-9", 1, 600'000, 100'000));
    }
    EXPECT_EQ(status(), gc::kPreviewTeamCapacity);
    deployables.pop_back();
    EXPECT_EQ(status(), gc::kPreviewClear);
}

TEST_F(Preview, ServiceFallsWithSquaredDistanceToZeroAt480Metres) {
    const auto s = state();
    struct Case {
        std::int32_t offset;  // mm east of the relay
        bool found;
        std::uint16_t service;
    };
    // Service is full up to 240 m and then falls with the square of the distance. At 360 m it is
    // 1000 * (480² - 360²) / (480² - 240²) = 1000 * 100800 / 172800, cut to 583. The node is still
    // found at 480'001 mm and lost at 480'002 mm.
    const Case cases[] = {{240'000, true, 1000},
                          {360'000, true, 583},
                          {480'000, true, 0},
                          {480'001, true, 0},
                          {480'002, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        const auto node =
            control.supporting_node(300'000 + c.offset, 300'000, true, kViewer, &s, &arena);
        EXPECT_EQ(node.found, c.found);
        EXPECT_EQ(node.service, c.service);
        if (c.found) {
            EXPECT_EQ(node.socket, 0);
        }
    }
    // At exactly 480 m the node supports with estimates of 0.
    control.x = 780'000;
    control.z = 300'000;
    control.operator_position = gc::OperatorPosition{control.x, control.z};
    // A service of 0 is not the same as no node: grid_node_present stays 1 while both tick
    // estimates are 0, so a reader of the surface must not take 0 ticks for an instant build.
    control.publish_surface(true, kViewer, &s, &arena);
    EXPECT_EQ(control.surface.grid_node_present, 1);
    EXPECT_EQ(control.surface.service, 0);
    EXPECT_EQ(control.surface.build_ticks, 0u);
    EXPECT_EQ(control.surface.recharge_ticks, 0u);
    control.x = 780'002;
    // The operator moves along with the point, 480'002 mm from the relay, so the refusal comes
    // from the missing node and not from the operator's range.
    control.operator_position = gc::OperatorPosition{control.x, control.z};
    EXPECT_EQ(status(), gc::kPreviewNoNode);
}

TEST_F(Preview, ANodeMustBeOwnedPoweredIntactAndComplete) {
    const auto s0 = state();
    EXPECT_TRUE(control.supporting_node(kPointX, kPointZ, true, kViewer, &s0, &arena).found);
    // Starts from a good socket on every call and applies one change, so the four refusals below
    // are independent of each other. It replaces the fixture's sockets, which is why s0 was built
    // before it.
    const auto edit = [&](auto change) {
        auto socket = hud_test::powered_socket(1);
        change(socket);
        sockets = {socket};
        const auto s = state();
        return control.supporting_node(kPointX, kPointZ, true, kViewer, &s, &arena).found;
    };
    EXPECT_FALSE(edit([](StrategicSocketState& s) { s.owner = 2; }));
    EXPECT_FALSE(edit([](StrategicSocketState& s) { s.powered = false; }));
    EXPECT_FALSE(edit([](StrategicSocketState& s) { s.health = 0; }));
    EXPECT_FALSE(edit([](StrategicSocketState& s) { s.construction = 999; }));
    EXPECT_FALSE(control.supporting_node(kPointX, kPointZ, false, kViewer, &s0, &arena).found);
    // Player 5 has no ship in the strategic state, so there is no team to match with the relay's
    // owner.
    EXPECT_FALSE(control.supporting_node(kPointX, kPointZ, true, 5, &s0, &arena).found);
}

TEST_F(Preview, TheSurfaceSummarisesTheOpenPreview) {
    const auto s = state();
    control.update_support_height(&arena);
    control.publish_surface(true, kViewer, &s, &arena);
    const auto& out = control.surface;
    EXPECT_EQ(out.active, 1);
    EXPECT_EQ(out.status, gc::kPreviewClear);
    // The point is about 141 m from the relay, inside the 240 m of full service.
    EXPECT_EQ(out.service, 1000);
    EXPECT_EQ(out.build_ticks, 78u);
    EXPECT_EQ(out.recharge_ticks, 24u);
    EXPECT_EQ(out.range, 360u);
    EXPECT_EQ(out.personal_capacity, 3);
    EXPECT_EQ(out.team_capacity, 18);
    EXPECT_EQ((std::array{out.x, out.y, out.z}), (std::array{kPointX, 2000, kPointZ}));

    control.configuration = 2;
    control.publish_surface(true, kViewer, &s, &arena);
    EXPECT_EQ(control.surface.range, 900u);
    // The estimate divides the work by a quarter of the service, rounds up and adds 30: 20520 /
    // 250 is 82.08, which becomes 83, so 113 ticks are expected.
    EXPECT_EQ(control.surface.build_ticks, 20520u / 250u + 1u + 30u);  // ⌈82.08⌉ + 30

    // Closing the preview puts the entire surface back to its defaults, including the range and
    // the capacities, so no figures of the last point remain visible.
    control.preview_active = false;
    control.publish_surface(true, kViewer, &s, &arena);
    EXPECT_EQ(control.surface, gc::PreviewSurface{});
}

// The deck has both categories, so it carries the turret and would also block it. The preview is
// clear because the supporting box is left out of the obstruction test. y is the top of the deck,
// 8000 mm.
TEST_F(Preview, ARoofCarriesThePreviewAndItsOwnBoxIsNoObstruction) {
    control.x = 500'000;
    control.z = 500'000;
    control.operator_position = gc::OperatorPosition{control.x, control.z};
    EXPECT_EQ(status(), gc::kPreviewClear);
    EXPECT_EQ(control.on_support, 1u);
    EXPECT_EQ(control.support_box, 0u);
    EXPECT_EQ(control.y, 8000);
    // Standing on terrain beside the wall, the wall obstructs.
    control.x = 452'000;
    control.z = 300'000;
    control.operator_position = gc::OperatorPosition{control.x, control.z};
    sockets = {hud_test::powered_socket(1)};
    EXPECT_EQ(status(), gc::kPreviewObstructed);
    EXPECT_EQ(control.on_support, 0u);
}

// Half a footprint, 5625 mm, must fit between the point and the arena's edge. At 5624 it sticks
// out by 1 mm, and 994'376 + 5625 is 1'000'001. The operator is still at (400, 400) m, beyond the
// 180 m range, so the outside check has to win over the range check.
TEST_F(Preview, OutsideThePlayableArea) {
    const std::array<std::array<std::int32_t, 2>, 4> outside{
        {{5624, 400'000}, {400'000, 5624}, {994'376, 400'000}, {400'000, 994'376}}};
    for (const auto& p : outside) {
        control.x = p[0];
        control.z = p[1];
        EXPECT_EQ(status(), gc::kPreviewOutside) << p[0] << "," << p[1];
    }
    control.x = 5625;
    control.z = 400'000;
    // Not compared with kPreviewClear, because the operator is about 394 m away and the point is
    // refused for another reason.
    EXPECT_NE(status(), gc::kPreviewOutside);
}

// Checks the edges of the relay's exclusion and the pad's lane to the millimetre, with a touching
// footprint counted as protected. Less the 5625 mm half footprint, the lane reaches 36 m ahead of
// the pad, 12 m behind it and 14 m to either side.
TEST(Placement, ProtectedFootprints) {
    const auto arena = arena_fixture();
    // The exclusion's half extent 10 m plus the half footprint.
    EXPECT_TRUE(placement::protected_footprint(arena, 300'000 + 15'625, 300'000));
    EXPECT_FALSE(placement::protected_footprint(arena, 300'000 + 15'626, 300'000));
    EXPECT_TRUE(placement::protected_footprint(arena, 300'000, 300'000 - 15'625));
    // The pad's lane along +z.
    EXPECT_TRUE(placement::protected_footprint(arena, 100'000, 900'000 + 41'625));
    EXPECT_FALSE(placement::protected_footprint(arena, 100'000, 900'000 + 41'626));
    EXPECT_TRUE(placement::protected_footprint(arena, 100'000, 900'000 - 17'625));
    EXPECT_FALSE(placement::protected_footprint(arena, 100'000, 900'000 - 17'626));
    EXPECT_TRUE(placement::protected_footprint(arena, 100'000 + 19'625, 900'000));
    EXPECT_FALSE(placement::protected_footprint(arena, 100'000 - 19'626, 900'000));

    // Bad arena data protects everything: a product of the wrong kind, an assembly index with no
    // product and a negative extent each refuse (600, 600) m, which is far from the relay and the
    // pad. A new copy before each edit keeps the three causes apart.
    auto broken = arena;
    broken.infrastructure_products[0].socket_kind = arena_data::ArenaSocketKind::PowerCore;
    EXPECT_TRUE(placement::protected_footprint(broken, 600'000, 600'000));
    broken = arena;
    broken.sockets[0].deployment_assembly_index = 4;
    EXPECT_TRUE(placement::protected_footprint(broken, 600'000, 600'000));
    broken = arena;
    broken.infrastructure_products[0].envelopes[1].half_extent_z_millimeters = -1;
    EXPECT_TRUE(placement::protected_footprint(broken, 600'000, 600'000));
}

TEST(Placement, QueryBoxRoundsOutwardInWholeMetres) {
    // The sides are 10'000 ± 5625, or 4375 to 15'625 mm, widened to 4 and 16 m. For negative z the
    // same rule gives -16 and -4, so rounding goes by floor and ceiling and not towards zero.
    const auto b = placement::placement_aabb(10'000, 2000, -10'000);
    EXPECT_EQ((std::array{b.min_x, b.min_y, b.min_z, b.max_x, b.max_y, b.max_z}),
              (std::array{4, 2, -16, 16, 17, -4}));
    // A side that falls exactly on a metre is not widened: 5625 - 5625 stays 0. The bottom differs
    // from the sides, as a y of -1 mm gives 0 m and not -1.
    const auto c = placement::placement_aabb(5625, -1, 0);
    EXPECT_EQ((std::array{c.min_x, c.min_y, c.min_z, c.max_x, c.max_y, c.max_z}),
              (std::array{0, 0, -6, 12, 15, 6}));
}

TEST(Placement, PlayerActorIds) {
    struct Case {
        std::string_view actor;
        bool matches;
    };
    // After the lower-case prefix come one to three characters that must parse completely, with
    // leading zeros and a plus sign accepted. "player-0007" is too long, and 263 is refused
    // although it would become 7 if cut to eight bits.
    const Case cases[] = {{"player-7", true},     {"player-007", true},  {"player-+7", true},
                          {"player-0007", false}, {"player--7", false},  {"player-", false},
                          {"player-7a", false},   {"player-263", false}, {"Player-7", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(placement::player_actor_matches(c.actor, 7), c.matches) << c.actor;
    }
    EXPECT_TRUE(placement::player_actor_matches("player-255", 255));
}

TEST(Placement, ConfigurationTable) {
    EXPECT_EQ(gc::build_ticks(0, 1000), 78u);
    EXPECT_EQ(gc::recharge_ticks(0, 1000), 24u);
    // A service of 583 has a quarter of 145 after integer division, and 15000 / 145 is about
    // 103.4, which rounds up to 104 before the 30 is added.
    EXPECT_EQ(gc::build_ticks(1, 583), 15000u / 145u + 1u + 30u);
    // A service of 3 has a quarter of 0, so the result must be 0 without dividing by it.
    EXPECT_EQ(gc::build_ticks(0, 3), 0u);  // a quarter-service of 0
    EXPECT_EQ(gc::turret_configuration(3).kind, "EMP");
    // The sequence runs from 1 to 2147483647 and goes back to 1, skipping 0.
    EXPECT_EQ(gc::next_sequence(2147483647u), 1u);
    EXPECT_EQ(gc::next_sequence(0), 1u);
}

// The hook works from the published surface, so publish_surface has to run first. It gets neither
// the state nor the arena and cannot judge the point again.
TEST_F(Preview, TheAcceptanceHookPlacesFromAClearPreview) {
    gc::GameControls controls;
    // The control is moved out of the fixture, so from here on the test goes through c and must
    // not use status(), which reads the fixture's own control.
    controls.deployable = std::move(control);
    auto& c = controls.deployable;
    const auto s = state();
    c.update_support_height(&arena);
    c.publish_surface(true, kViewer, &s, &arena);
    // The largest revision makes the new request's number wrap to 1, the first value in the
    // expected request.
    c.latest_revision = 2147483647u;
    c.yaw = -180000;
    c.configuration = 1;
    ASSERT_TRUE(controls.confirm_deployable_visual_acceptance());
    EXPECT_EQ(c.request,
              (gc::DeployableRequest{1, kPointX, 2000, kPointZ, -180000, 0, 1, gc::kActionPlace}));
    // A request is pending: nothing changes.
    EXPECT_FALSE(controls.confirm_deployable_visual_acceptance());
    // Clears the pending request so that the next refusal is due to the yaw. The range is
    // half-open: -180000 was accepted above, and 180000, the same heading, is not.
    c.request = {};
    c.yaw = 180000;
    EXPECT_FALSE(controls.confirm_deployable_visual_acceptance());
    EXPECT_FALSE(c.request_pending());
    c.yaw = 0;
    // Writing the status straight into the surface is enough to stop the hook, although the point
    // itself is still clear.
    c.surface.status = gc::kPreviewSpacing;
    EXPECT_FALSE(controls.confirm_deployable_visual_acceptance());

    controls.reset();
    EXPECT_FALSE(controls.deployable.preview_active);
    EXPECT_EQ(controls.deployable.surface.range, 0u);
    EXPECT_EQ(controls.deployable.latest_revision, 0u);
    EXPECT_FALSE(controls.deployable.operator_position.has_value());
    EXPECT_EQ(controls.designation_state, gc::kDesignationNone);
}

// ---- Target lock.

drav_client_network::InterpolatedShipFrame lock_ship(std::uint8_t player, float x, float y, float z,
                                                     float hull = 100.0f) {
    drav_client_network::InterpolatedShipFrame s;
    s.player = drav_gameplay::PlayerId{player};
    s.position = {x, y, z};
    // The quaternion is stored with w first, so this is the identity and the ship keeps the
    // default forward direction, +z.
    s.rotation = {1.0f, 0.0f, 0.0f, 0.0f};  // facing +z
    // The hull value that the lock tests vary is read from the armor field.
    s.armor = hull;
    s.visible = true;
    return s;
}

// Packs the ships from index 0 in the order given, with count as the number of valid records. The
// tests can therefore choose the order in which ships are found, which the tie test relies on.
drav_client_network::InterpolatedWorldFrame frame_of(
    const std::vector<drav_client_network::InterpolatedShipFrame>& ships) {
    drav_client_network::InterpolatedWorldFrame f;
    for (const auto& s : ships)
        f.records[f.count++] = s;
    return f;
}

// Players 0 to 2 on team 1 (the viewer is 0), 3 to 5 on team 2.
drav_protocol::LobbyState lock_lobby() {
    return hud_test::lobby({{1}, {1}, {1}, {2}, {2}, {2}});
}

// Players 5 and 4 are both 5 m away, as 3-4-5 triangles, and 5 comes first in the frame, so the
// result 4 is decided by the id and not by the order. Player 1 is nearer at 1 m but is a teammate.
TEST(TargetLock, NearestEnemyAheadWithTheLowerIdOnATie) {
    const auto lobby = lock_lobby();
    const auto frame =
        frame_of({lock_ship(0, 0, 0, 0), lock_ship(5, 3, 0, 4), lock_ship(4, -4, 0, 3),
                  lock_ship(3, 0, 0, 50), lock_ship(1, 0, 0, 1)});
    EXPECT_EQ(gc::acquire_target(true, 0, &lobby, &frame), 4);
    EXPECT_EQ(gc::acquire_target(false, 0, &lobby, &frame), std::nullopt);
    EXPECT_EQ(gc::acquire_target(true, 0, nullptr, &frame), std::nullopt);
    EXPECT_EQ(gc::acquire_target(true, 0, &lobby, nullptr), std::nullopt);
}

TEST(TargetLock, AbeamIsNeverAcquiredButALockBehindIsKept) {
    const auto lobby = lock_lobby();
    // F · d = 0.001 exactly is not ahead; a quarter turn about y makes +x forward.
    const auto abeam = frame_of({lock_ship(0, 0, 0, 0), lock_ship(3, 10, 0, 0.001f)});
    EXPECT_EQ(gc::acquire_target(true, 0, &lobby, &abeam), std::nullopt);
    const auto behind = frame_of({lock_ship(0, 0, 0, 0), lock_ship(3, 0, 0, -40)});
    EXPECT_EQ(gc::acquire_target(true, 0, &lobby, &behind), std::nullopt);
    // Keeping a lock does not ask whether the target is ahead, so a pilot who flies past an enemy
    // does not lose it, although the same ship could not be newly acquired.
    EXPECT_TRUE(gc::retain_target(true, 3, true, 0, &lobby, &behind));
    EXPECT_FALSE(gc::retain_target(false, 3, true, 0, &lobby, &behind));

    auto turned = lock_ship(0, 0, 0, 0);
    // Half the square root of two in w and y is a turn of 90 degrees about y. It takes forward
    // from +z to +x, so the ship at x = 10 is now straight ahead.
    turned.rotation = {std::sqrt(0.5f), 0.0f, std::sqrt(0.5f), 0.0f};
    const auto side = frame_of({turned, lock_ship(3, 10, 0, 0)});
    EXPECT_EQ(gc::acquire_target(true, 0, &lobby, &side), 3);
}

TEST(TargetLock, InvalidTargetsDrop) {
    const auto lobby = lock_lobby();
    struct Case {
        const char* name;
        drav_client_network::InterpolatedShipFrame target;
        bool valid;
    };
    auto inactive = lock_ship(3, 0, 0, 10);
    inactive.visible = false;
    // The hull must be finite and above zero. The smallest subnormal passes, so no minimum hull
    // applies, while NaN and infinity fail. Player 9 is missing from the six-player lobby and has
    // no team to compare.
    const Case cases[] = {
        {"valid", lock_ship(3, 0, 0, 10), true},
        {"subnormal hull", lock_ship(3, 0, 0, 10, std::numeric_limits<float>::denorm_min()), true},
        {"hull 0", lock_ship(3, 0, 0, 10, 0.0f), false},
        {"negative hull", lock_ship(3, 0, 0, 10, -1.0f), false},
        {"NaN hull", lock_ship(3, 0, 0, 10, std::numeric_limits<float>::quiet_NaN()), false},
        {"infinite hull", lock_ship(3, 0, 0, 10, std::numeric_limits<float>::infinity()), false},
        {"inactive", inactive, false},
        {"teammate", lock_ship(2, 0, 0, 10), false},
        {"off the roster", lock_ship(9, 0, 0, 10), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = frame_of({lock_ship(0, 0, 0, 0), c.target});
        const std::uint8_t id = c.target.player.value;
        // The target is straight ahead at 10 m, so acquiring and retaining must agree on each row.
        // A difference would mean that one of them skips a validity check.
        EXPECT_EQ(gc::retain_target(true, id, true, 0, &lobby, &frame), c.valid);
        EXPECT_EQ(gc::acquire_target(true, 0, &lobby, &frame).has_value(), c.valid);
    }
}

// Player 7 has a ship in the frame but no place in the lobby. Without a team nobody can be told to
// be an enemy, so neither a new lock nor an old one is allowed.
TEST(TargetLock, AViewerOffTheRosterNeverLocks) {
    const auto lobby = lock_lobby();
    const auto frame = frame_of({lock_ship(7, 0, 0, 0), lock_ship(3, 0, 0, 10)});
    EXPECT_EQ(gc::acquire_target(true, 7, &lobby, &frame), std::nullopt);
    EXPECT_FALSE(gc::retain_target(true, 3, true, 7, &lobby, &frame));
}

TEST(TargetLock, AcceptanceHooks) {
    const auto lobby = lock_lobby();
    const auto frame =
        frame_of({lock_ship(0, 0, 0, 0), lock_ship(3, 0, 0, 30), lock_ship(4, 0, 0, -10)});
    gc::GameControls controls;
    controls.acquire_acceptance_target(true, 0, &lobby, &frame);
    EXPECT_TRUE(controls.lock_present);
    EXPECT_EQ(controls.lock_target, 3);
    // A retained lock behind is kept.
    EXPECT_TRUE(controls.retain_named_acceptance_target(true, 0, &lobby, &frame, 4));
    // Target 4 is behind the viewer and 3 is ahead, yet 4 stays: a valid lock is kept before any
    // search for a new one.
    controls.acquire_acceptance_target(true, 0, &lobby, &frame);
    EXPECT_EQ(controls.lock_target, 4);
    // A teammate cannot be named; with no frame nothing changes.
    EXPECT_FALSE(controls.retain_named_acceptance_target(true, 0, &lobby, &frame, 1));
    // Naming a teammate does not just fail, it also drops the lock on 4. The missing frame below
    // is different: it returns false and leaves the lock alone.
    EXPECT_FALSE(controls.lock_present);
    controls.lock_present = true;
    EXPECT_FALSE(controls.retain_named_acceptance_target(true, 0, &lobby, nullptr, 3));
    EXPECT_TRUE(controls.lock_present);
    // Nobody ahead: the hook drops the lock.
    const auto empty = frame_of({lock_ship(0, 0, 0, 0), lock_ship(4, 0, 0, -10)});
    // Player 1 is a teammate and not in this frame, so the lock cannot be retained and the hook
    // has to search. The sole enemy is behind the viewer, so nothing is acquired and the lock is
    // cleared.
    controls.lock_target = 1;
    controls.acquire_acceptance_target(true, 0, &lobby, &empty);
    EXPECT_FALSE(controls.lock_present);
}

}  // namespace

}  // namespace game_controls_test
