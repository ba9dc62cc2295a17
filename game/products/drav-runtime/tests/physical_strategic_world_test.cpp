// The strategic structure bodies on the generated "rift-crucible": materialization, the mirror
// of the match into the bodies, the debris triggers and the target points.

#include "drav_runtime/physical_strategic_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "arena_loader.h"
#include "drav_runtime/physical_deployable_debris.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/power_grid_arena.h"
#include "power_grid/scenario.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"

namespace physical_strategic_world_test {

namespace {

namespace pg = drav_simulation::power_grid;
namespace world = drav_runtime::physical_strategic_world;
using namespace drav_runtime;
using namespace drav_runtime_test;
using drav_host_api::HostPhysicsError;
using drav_host_api::PhysicsShapeKind;
using Tag = PhysicalStrategicBodyKindTag;

// Checks that the strategic bodies are created in a fixed order, switched off, and then follow the
// state of the match. The first tests call the materialization, the geometry helpers and the
// target points directly. The Synchronized fixture edits match state by hand, runs one
// synchronization at a time and reads the outcome from the body flags, the recorded host calls and
// the debris entries. The last two tests run whole runtime ticks instead, so that a deployable's
// fabrication, its clearance and its bodies act on each other.
const arena_data::PreparedArena& crucible() {
    return generated_arena("rift-crucible");
}

pg::testing::MatchScenario match_on(const arena_data::PreparedArena& arena) {
    // The same roomy rules go into the topology and the scenario, so the map and the match are
    // built from one rule set.
    auto topology =
        power_grid_arena::prepare_power_grid_topology(arena, pg::testing::roomy_rules());
    EXPECT_TRUE(topology);
    return pg::testing::MatchScenario(pg::testing::roomy_rules(), pg::SideAssignment::Normal,
                                      std::move(*topology), 24);
}

TEST(StrategicBodies, MaterializeTowersShieldsHangarsAndDeployablePairsSwitchedOff) {
    const auto& arena = crucible().data;
    RecordingPhysicsWorld host;
    PhysicalArenaBodies counter;
    // Starting at 100 shows that the ids come from this shared counter: body i gets id 100 + i,
    // and the counter ends just past the last one.
    counter.next_body_id = 100;
    const auto strategic = PhysicalStrategicBodies::materialize(
        host, arena, pg::PowerGridRules::defaults(), pg::kDeployableRules, counter);
    ASSERT_TRUE(strategic);
    std::size_t towers = 0;
    // Each socket other than a hangar root yields two bodies, a tower and its relay shield.
    for (const auto& socket : arena.sockets)
        towers += socket.kind != arena_data::ArenaSocketKind::HangarRoot;
    ASSERT_GT(towers, 0u);
    ASSERT_EQ(arena.hangars.size(), 2u);
    // The 72 are 36 deployable pairs of an anchor and a solid; the 2 are the hangars. The index
    // arithmetic in the loop below depends on this order.
    ASSERT_EQ(strategic->bodies.size(), 2 * towers + 2 + 72);
    EXPECT_EQ(counter.next_body_id, 100 + strategic->bodies.size());

    struct Expected {
        Tag tag;
        std::uint32_t group, mask;
        bool no_contact_response;
        PhysicsShapeKind::Tag shape;
    };
    // Towers and solids carry mask 6 and take part in contact response. Anchors share their group
    // 16 but have mask 4 and no response, so an anchor does not push back while a deployable is
    // still being built.
    auto expected_for = [](Tag tag) {
        switch (tag) {
            case Tag::Tower:
                return Expected{tag, 16, 6, false, PhysicsShapeKind::Tag::Box};
            case Tag::RelayShield:
                return Expected{tag, 32, 4, true, PhysicsShapeKind::Tag::Sphere};
            case Tag::Hangar:
                return Expected{tag, 16, 4, false, PhysicsShapeKind::Tag::Box};
            case Tag::DeployableAnchor:
                return Expected{tag, 16, 4, true, PhysicsShapeKind::Tag::Box};
            case Tag::DeployableSolid:
                return Expected{tag, 16, 6, false, PhysicsShapeKind::Tag::Box};
        }
        return Expected{};
    };
    const auto calls = host.calls();
    // Each body costs exactly two calls, a creation followed at once by a switch-off. Body 3
    // therefore owns calls 6 and 7.
    ASSERT_EQ(calls.size(), 2 * strategic->bodies.size());
    for (std::size_t i = 0; i < strategic->bodies.size(); ++i) {
        const auto& body = strategic->bodies[i];
        const auto& create = calls[2 * i];
        const auto& off = calls[2 * i + 1];
        SCOPED_TRACE(i);
        EXPECT_EQ(body.body.get(), 100 + i);
        EXPECT_FALSE(body.active);
        ASSERT_EQ(create.call, PhysicsCall::CreateBody);
        EXPECT_EQ(create.body, 100 + i);
        EXPECT_EQ(off.call, PhysicsCall::SetActive);
        EXPECT_EQ(off.body, 100 + i);
        EXPECT_FALSE(off.active);
        const auto want = expected_for(body.kind.tag);
        ASSERT_TRUE(create.properties);
        EXPECT_EQ(create.properties->group(), want.group);
        EXPECT_EQ(create.properties->mask(), want.mask);
        EXPECT_EQ(create.properties->no_contact_response(), want.no_contact_response);
        EXPECT_EQ(create.properties->mass(), 0.0f);
        EXPECT_FALSE(create.properties->creation_flag());
        EXPECT_EQ(create.properties->linear_damping(), 0.0f);
        EXPECT_EQ(create.shape_count, 1);
        EXPECT_EQ(create.first_shape_kind->tag(), want.shape);
        // Towers and shields alternate, so an even index is a tower and the next odd one is a
        // shield.
        if (i < 2 * towers) {
            EXPECT_EQ(body.kind.tag, i % 2 == 0 ? Tag::Tower : Tag::RelayShield);
            EXPECT_NE(arena.sockets[body.kind.socket].kind,
                      arena_data::ArenaSocketKind::HangarRoot);
        } else if (i < 2 * towers + 2) {
            EXPECT_EQ(body.kind.tag, Tag::Hangar);
        } else {
            // k counts within the deployable block: k = 5 is odd, hence the solid of pair 2.
            const std::size_t k = i - 2 * towers - 2;
            EXPECT_EQ(body.kind.tag, k % 2 == 0 ? Tag::DeployableAnchor : Tag::DeployableSolid);
            EXPECT_EQ(body.kind.pair, k / 2);
            // The half heights 0.75 and 7.5 are also the lifts that TargetPoints expects above a
            // deployable's position.
            EXPECT_EQ(create.first_shape_half_extents,
                      (k % 2 == 0 ? std::array<float, 3>{1.5f, 0.75f, 1.5f}
                                  : std::array<float, 3>{5.625f, 7.5f, 5.625f}));
        }
    }
    // The hangar bodies come in team order, 0 and then 1.
    EXPECT_EQ(strategic->bodies[2 * towers].kind.team, 0);
    EXPECT_EQ(strategic->bodies[2 * towers + 1].kind.team, 1);

    // Too few ids left in the arena range.
    PhysicalArenaBodies nearly_full;
    // Only 10 ids remain below 256, while the deployables alone need 72, so the materialization
    // must report Capacity.
    nearly_full.next_body_id = 256 - 10;
    EXPECT_EQ(PhysicalStrategicBodies::materialize(host, arena, pg::PowerGridRules::defaults(),
                                                   pg::kDeployableRules, nearly_full)
                  .error()
                  .kind,
              PhysicalArenaMaterializationErrorKind::Capacity);
}

TEST(StrategicBodies, ShapesAndTransformsFollowTheTileSize) {
    arena_data::ArenaSocket socket;
    socket.world_x = 40;
    socket.world_z = -8;
    const auto tower = world::tower_shape(20);
    ASSERT_TRUE(tower);
    // With a tile size of 20 the half height is 8 * 2/3, about 5.33, and the half width 6 * 2/3,
    // about 4. The comparisons are exact, so the factors have to be multiplied in the same order
    // as in the code under test.
    const float hh = (0.4f * 20.0f) * 0.6666667f;
    const float hw = (0.3f * 20.0f) * 0.6666667f;
    EXPECT_EQ(tower->half_extents(), (std::array<float, 3>{hw, hh, hw}));
    // The box centre sits one half height above the body's origin, which puts the bottom of the
    // tower on the transform's position.
    EXPECT_EQ(tower->center().y(), hh);
    const auto at = world::tower_transform(socket, 20);
    ASSERT_TRUE(at);
    // With world_y left at its default, the height comes from the tile size: 0.155 * 20 = 3.1.
    // Once world_y is set, as below, it is used as it stands and the tile size no longer matters.
    EXPECT_EQ(at->position, *drav_host_api::PhysicsVector3::try_new(40.0f, 0.155f * 20.0f, -8.0f));
    socket.world_y = 7;
    EXPECT_EQ(world::tower_transform(socket, 20)->position.y(), 7.0f);
    EXPECT_FALSE(world::tower_shape(0));
    // The largest accepted tile size is 16777216, or 2^24, the point up to which a float holds
    // every integer exactly. Zero is refused as well.
    EXPECT_FALSE(world::tower_shape(16777218));
    EXPECT_TRUE(world::tower_shape(16777216));

    // Without a product the shield surrounds the tower box.
    arena_data::PreparedArenaData arena;
    arena.tile_size = 20;
    const auto shield = world::relay_shield_geometry(arena, socket, nullptr, 1080);
    ASSERT_TRUE(shield);
    // This is the squared half diagonal of the tower box, about 60.4, so the radius is about 7.78
    // before scaling and 8.40 at 1080 permille. The nested fma calls repeat the rounding steps of
    // the tested code, which the exact comparison needs.
    const float q = std::fma(hw, hw, std::fma(hh, hh, hw * hw));
    const float r = (1080.0f * std::sqrt(q)) / 1000.0f;
    // A sphere reports its radius as all three half extents.
    EXPECT_EQ(shield->shape.half_extents(), (std::array<float, 3>{r, r, r}));
    // The shield is centred on the middle of the tower box, not on its base: 7 + 5.33.
    EXPECT_EQ(shield->transform.position.y(), 7.0f + hh);

    // With a product: the union of the tower components, a child offset by its parent.
    arena_data::ArenaInfrastructureProduct product;
    arena_data::ArenaInfrastructureComponent frame;
    frame.role = arena_data::ArenaInfrastructureRole::TowerFrame;
    frame.scale_permille = 1000;
    frame.final_y_millimeters = 4000;
    frame.local_half_extent_x_millimeters = 1000;
    frame.local_half_extent_y_millimeters = 4000;
    frame.local_half_extent_z_millimeters = 3000;
    // The quarter turn changes the half extents from (1, 4, 3) to (3, 4, 1) metres, hence the
    // order of the terms in the expected radius below.
    frame.yaw_quarter_turns = 1;  // x and z swap
    arena_data::ArenaInfrastructureComponent lift = frame;
    lift.role = arena_data::ArenaInfrastructureRole::Lift;  // not part of the tower
    // At 90 metres this part would dominate the radius if it were counted, so a wrong role filter
    // shows up clearly.
    lift.local_half_extent_y_millimeters = 90000;
    product.components = {frame, lift};
    const auto unioned = world::relay_shield_geometry(arena, socket, &product, 1000);
    ASSERT_TRUE(unioned);
    // The sphere is centred on the union, whose middle lies 4 metres above the socket's height of
    // 7.
    EXPECT_EQ(unioned->transform.position.y(), 7.0f + 4.0f);
    // The radius is the half diagonal of the turned box, the square root of 26 or about 5.1.
    EXPECT_FLOAT_EQ(unioned->shape.half_extents()[0], std::sqrt(9.0f + 16.0f + 1.0f));
    // A parent chain that loops drops the union.
    product.components[0].parent = 0;
    // Component 0 is now its own parent. The call still succeeds, but returns the shield of the
    // plain tower box, unscaled at 1000 permille.
    const auto looped = world::relay_shield_geometry(arena, socket, &product, 1000);
    ASSERT_TRUE(looped);
    EXPECT_EQ(looped->shape.half_extents()[0], std::sqrt(q));

    // Positions are given in millimetres and yaw in thousandths of a degree, so 180000 is a half
    // turn about y. Its quaternion has s = cos 90° = 0 and y = sin 90° = 1, compared with a
    // tolerance because the float sine and cosine are not exact.
    const auto deployable = world::deployable_transform(1000, 2000, -3000, 180000);
    ASSERT_TRUE(deployable);
    EXPECT_EQ(deployable->position, *drav_host_api::PhysicsVector3::try_new(1.0f, 2.0f, -3.0f));
    EXPECT_NEAR(deployable->orientation.s(), 0.0f, 1e-6f);
    EXPECT_NEAR(deployable->orientation.y(), 1.0f, 1e-6f);
    // A body needs both a group and a mask; zero in either one is refused.
    EXPECT_FALSE(world::body_properties({0, 4, false}));
    EXPECT_FALSE(world::body_properties({16, 0, false}));
}

TEST(StrategicBodies, TargetPoints) {
    const auto& arena = crucible().data;
    const auto rules = pg::PowerGridRules::defaults();
    using Kind = StrategicStructureTarget::Kind;
    // Skips to the first socket that carries a tower. The search has no end check, so it relies on
    // the arena having one.
    std::uint16_t tower_socket = 0;
    while (arena.sockets[tower_socket].kind == arena_data::ArenaSocketKind::HangarRoot)
        ++tower_socket;
    // The result has two layers: the outer one carries an error, the inner one is empty when the
    // target does not exist. Both must be tested before the double dereference.
    const auto tower = target::strategic_target_point(arena, rules, pg::kDeployableRules,
                                                      {Kind::Tower, tower_socket});
    ASSERT_TRUE(tower && *tower);
    const auto base = world::tower_transform(arena.sockets[tower_socket], arena.tile_size);
    const float hh = (0.4f * static_cast<float>(arena.tile_size)) * 0.6666667f;
    // A tower is aimed at through the centre of its box, one half height above its base.
    EXPECT_EQ(**tower, (std::array<float, 3>{base->position.x(), base->position.y() + hh,
                                             base->position.z()}));
    // One past the last valid index. An unknown socket is an empty answer and not an error, both
    // for the tower and for its shield.
    const auto beyond = static_cast<std::uint16_t>(arena.sockets.size());
    EXPECT_EQ(
        *target::strategic_target_point(arena, rules, pg::kDeployableRules, {Kind::Tower, beyond}),
        std::nullopt);
    EXPECT_EQ(*target::strategic_target_point(arena, rules, pg::kDeployableRules,
                                              {Kind::RelayShield, beyond}),
              std::nullopt);
    const auto hangar =
        target::strategic_target_point(arena, rules, pg::kDeployableRules, {Kind::Hangar, 0, 1});
    ASSERT_TRUE(hangar && *hangar);
    // The hangar is looked up by its team name, because its place in the arena's list need not
    // match the team number.
    const auto hangar_base = world::hangar_transform(
        arena, arena.hangars[1].team_slot == "team-b" ? arena.hangars[1] : arena.hangars[0]);
    EXPECT_EQ((**hangar)[1],
              hangar_base->position.y() + 0.3f * static_cast<float>(arena.tile_size));
    // The fourth value picks the part of the pair: 1 is the solid, lifted by 7.5 to y = 5.5, and 0
    // the anchor below, lifted by 0.75 to y = -1.25.
    const auto solid = target::strategic_target_point(
        arena, rules, pg::kDeployableRules, {Kind::Deployable, 0, 0, 1, {1000, -2000, 500}});
    EXPECT_EQ(**solid, (std::array<float, 3>{1.0f, -2.0f + 7.5f, 0.5f}));
    const auto anchor = target::strategic_target_point(
        arena, rules, pg::kDeployableRules, {Kind::Deployable, 0, 0, 0, {1000, -2000, 500}});
    EXPECT_EQ(**anchor, (std::array<float, 3>{1.0f, -2.0f + 0.75f, 0.5f}));
}

// A match and a full set of bodies on one recording host, ready to be synchronized. Members are
// initialized in the order they are declared, so the host and the counter must stay above the
// bodies that are created from them.
struct Synchronized : ::testing::Test {
    const arena_data::PreparedArenaData& arena = crucible().data;
    pg::testing::MatchScenario scenario = match_on(crucible());
    RecordingPhysicsWorld host;
    PhysicalArenaBodies counter;
    PhysicalStrategicBodies strategic = made(PhysicalStrategicBodies::materialize(
        host, arena, pg::PowerGridRules::defaults(), pg::kDeployableRules, counter));
    PhysicalTowerHeroDebris towers = made(PhysicalTowerHeroDebris::materialize(host, arena));
    PhysicalDeployableHeroDebris deployables =
        made(PhysicalDeployableHeroDebris::materialize(host));

    // Unwraps a materialization inside a member initializer, where an ASSERT macro cannot be used
    // because it needs a function returning void.
    template <class T>
    static T made(std::expected<T, PhysicalArenaMaterializationError> value) {
        EXPECT_TRUE(value);
        return std::move(*value);
    }
    // Drops the calls recorded while the members were materialized, so a test sees only what its
    // own synchronizations send.
    void SetUp() override { host.clear_calls(); }
    pg::PowerGridMatch& match() { return scenario.match(); }
    // Runs one synchronization against the current match state. The tests change that state
    // directly and do not tick the match, so nothing else moves between two calls.
    std::expected<void, HostPhysicsError> sync() {
        return strategic.synchronize(host, match(), arena, towers, deployables);
    }
    // The first tower body whose socket has a product with hero debris.
    PhysicalStrategicBody& tower_with_debris() {
        for (auto& body : strategic.bodies) {
            if (body.kind.tag != Tag::Tower) continue;
            const auto found = physical_tower_debris::product_for_socket(arena, body.kind.socket);
            // A product alone is not enough: without destruction data the tower could fall but
            // would leave no debris to check.
            if (found && found->product->destruction) return body;
        }
        ADD_FAILURE() << "no tower with debris";
        return strategic.bodies.front();
    }
    PhysicalStrategicBody& body_of(Tag tag, std::uint16_t socket) {
        for (auto& body : strategic.bodies)
            if (body.kind.tag == tag && body.kind.socket == socket) return body;
        // Records the failure but still has to return a reference, so the first body stands in.
        ADD_FAILURE() << "no body";
        return strategic.bodies.front();
    }
    std::vector<std::pair<std::uint32_t, bool>> switches() const {
        std::vector<std::pair<std::uint32_t, bool>> out;
        for (const auto& call : host.calls())
            if (call.call == PhysicsCall::SetActive) out.emplace_back(call.body, call.active);
        return out;
    }
};

TEST_F(Synchronized, ATowerFollowsItsStructureAndFallsIntoDebris) {
    auto& tower = tower_with_debris();
    const pg::SocketIndex socket{tower.kind.socket};
    auto& state = match().network_mut().socket_mut(socket);
    tower.kind.activation_threshold = 0;
    state.structure = pg::PowerGridStructureKind::Relay;
    // Nothing is built yet, but 0 permille already meets a threshold of 0.
    state.construction_permille = 0;
    state.health = 100;
    ASSERT_TRUE(sync());
    EXPECT_TRUE(tower.active) << "threshold 0 switches on with the structure";
    // The same unbuilt structure now falls short of its threshold, so a body that is already on
    // has to go off again.
    tower.kind.activation_threshold = 500;
    ASSERT_TRUE(sync());
    EXPECT_FALSE(tower.active);
    // Exactly at the threshold counts as reached.
    state.construction_permille = 500;
    ASSERT_TRUE(sync());
    EXPECT_TRUE(tower.active);
    // A synchronization compares before it sends, so repeating it with the same state must leave
    // the host alone.
    const auto sent = host.calls().size();
    ASSERT_TRUE(sync());
    EXPECT_EQ(host.calls().size(), sent) << "nothing changed, nothing sent";

    // Destroyed: no structure, no health, a cooldown. The impact goes to the debris.
    tower.last_impact = StructureImpact{{1.0f, 2.0f, 3.0f}, {1.0f, 0.0f, 0.0f}, 50.0f};
    state.structure.reset();
    // Zero health is what separates a destroyed structure from a recycled one; the next test keeps
    // the health and gets no debris.
    state.health = 0;
    state.cooldown_ticks = 90;
    ASSERT_TRUE(sync());
    EXPECT_FALSE(tower.active);
    // The impact is used up by the fall, so it cannot push the debris of a later structure on the
    // same socket.
    EXPECT_FALSE(tower.last_impact);
    EXPECT_EQ(towers.entries[0].in_use, 1u);
    EXPECT_EQ(towers.entries[0].socket_index, tower.kind.socket);
    const auto found = physical_tower_debris::product_for_socket(arena, tower.kind.socket);
    // Finds the first debris body that belongs to this tower's product, since the list holds the
    // bodies of different products.
    std::size_t first = 0;
    while (towers.bodies[first].product_index != found->product->index)
        ++first;
    const auto* piece = physical_tower_debris::destruction_component(
        found->product->destruction->components, towers.bodies[first].component_index);
    // Recomputes the start pose from the same socket, product, piece and impact. The impact is
    // written out again because the synchronization has cleared the tower's own copy. The fourth
    // argument includes the socket index, so it differs from socket to socket.
    const auto expected = physical_tower_debris::debris_transform(
        *found->socket, *found->product, *piece, tower.kind.socket + 0x50C00000u,
        StructureImpact{{1.0f, 2.0f, 3.0f}, {1.0f, 0.0f, 0.0f}, 50.0f});
    EXPECT_EQ(towers.bodies[first].transform, *expected);
}

TEST_F(Synchronized, ARecycledStructureMakesNoDebrisAndASwitchClearsTheImpact) {
    auto& tower = tower_with_debris();
    auto& state = match().network_mut().socket_mut(pg::SocketIndex{tower.kind.socket});
    tower.kind.activation_threshold = 0;
    state.structure = pg::PowerGridStructureKind::Relay;
    state.health = 100;
    ASSERT_TRUE(sync());
    // Any impact will do here; the test only asks whether it is still there after the switch.
    tower.last_impact = StructureImpact{};
    state.structure.reset();  // taken down with health left: recycled
    state.cooldown_ticks = 90;
    ASSERT_TRUE(sync());
    EXPECT_FALSE(tower.active);
    // Switching off clears the impact even though no debris used it.
    EXPECT_FALSE(tower.last_impact);
    EXPECT_EQ(towers.entries[0].in_use, 0u);
}

TEST_F(Synchronized, RelayShieldsAndHangarsFollowTheirHealth) {
    auto& tower = tower_with_debris();
    auto& shield = body_of(Tag::RelayShield, tower.kind.socket);
    auto& state = match().network_mut().socket_mut(pg::SocketIndex{tower.kind.socket});
    // Only the shield's own health is set, and that is enough to switch its body on; zero switches
    // it off again.
    state.relay_shield_health = 10;
    ASSERT_TRUE(sync());
    EXPECT_TRUE(shield.active);
    state.relay_shield_health = 0;
    ASSERT_TRUE(sync());
    EXPECT_FALSE(shield.active);
    // A fresh match keeps its hangars fortified: their bodies stay off.
    for (const auto& body : strategic.bodies)
        if (body.kind.tag == Tag::Hangar) {
            EXPECT_FALSE(body.active);
        }
}

TEST_F(Synchronized, DeployablePairsFollowThePresentDeployablesAndTheirDestruction) {
    // Gives direct access to the deployables, so that the test can set collision and lifecycle
    // itself without running the fabrication.
    auto& field = pg::PowerGridMatchTestAccess::deployables(match());
    // Places one deployable for team A at the given x in millimetres. Each call below uses another
    // actor, so revision 1 is a first request each time.
    auto place = [&](std::uint8_t op, std::int32_t x) {
        pg::DeployablePlacementRequest request;
        request.position = {x, 1000, 20000};
        request.yaw = 90000;
        request.revision = 1;
        const auto outcome = field.request_placement(pg::ActorHandle{op}, pg::Team::A, request,
                                                     1000, pg::DeployablePlacementConstraint::None);
        EXPECT_EQ(outcome.kind, pg::DeployableRequestOutcome::Kind::Placed);
        return outcome.id;
    };
    const auto first = place(1, 100000);
    const auto second = place(2, 200000);
    ASSERT_TRUE(sync());
    auto pair = [&](std::uint8_t k, Tag tag) -> PhysicalStrategicBody& {
        for (auto& body : strategic.bodies)
            if (body.kind.tag == tag && body.kind.pair == k) return body;
        return strategic.bodies.front();
    };
    // Fabricating and not solid: the anchor is on, the solid off, both placed at the pose.
    EXPECT_TRUE(pair(0, Tag::DeployableAnchor).active);
    // Pairs are filled in the order of placement: the first deployable gets pair 0, the second
    // pair 1, and pair 2 stays off.
    EXPECT_FALSE(pair(0, Tag::DeployableSolid).active);
    EXPECT_TRUE(pair(1, Tag::DeployableAnchor).active);
    EXPECT_FALSE(pair(2, Tag::DeployableAnchor).active);
    EXPECT_EQ(pair(1, Tag::DeployableAnchor).pose.deployable_id, second.value);
    // The solid already holds the pose while it is off, kept in whole millimetres as the match
    // stores it.
    EXPECT_EQ(pair(1, Tag::DeployableSolid).pose.position,
              (std::array<std::int32_t, 3>{200000, 1000, 20000}));
    std::size_t moves = 0;
    for (const auto& call : host.calls())
        if (call.call == PhysicsCall::SetTransform) {
            ++moves;
            // The match height of 1000 millimetres reaches the host as 1.0.
            EXPECT_EQ(call.transform->position.y(), 1.0f);
        }
    // Two deployables with an anchor and a solid each make four moves.
    EXPECT_EQ(moves, 4u);
    host.clear_calls();
    ASSERT_TRUE(sync());
    EXPECT_TRUE(host.calls().empty()) << "an unchanged pose is not re-sent";

    // Solid: the anchor goes off and the solid on, after the pair is re-placed.
    field.find_mut(first)->collision = true;
    ASSERT_TRUE(sync());
    EXPECT_FALSE(pair(0, Tag::DeployableAnchor).active);
    EXPECT_TRUE(pair(0, Tag::DeployableSolid).active);
    // The solid flag is part of the stored pose, so a change of collision alone makes the pose
    // differ and the pair is sent again.
    EXPECT_EQ(pair(0, Tag::DeployableSolid).pose.solid, 1);

    // Destroyed: the solid goes off and the deployable's debris starts, once.
    field.find_mut(first)->lifecycle = pg::DeployableLifecycle::Destroyed;
    ASSERT_TRUE(sync());
    EXPECT_FALSE(pair(0, Tag::DeployableSolid).active);
    EXPECT_EQ(deployables.entries[0].in_use, 1u);
    EXPECT_EQ(deployables.entries[0].deployable_id, first.value);
    ASSERT_TRUE(sync());
    // The deployable is still listed as destroyed, but a repeated synchronization must not take a
    // second debris entry for it.
    EXPECT_EQ(deployables.entries[1].in_use, 0u);
    // A deployable first seen destroyed starts none.
    const auto third = place(3, 300000);
    // Set before any synchronization has seen this deployable, so there was never a standing body
    // that could break apart.
    field.find_mut(third)->lifecycle = pg::DeployableLifecycle::Destroyed;
    ASSERT_TRUE(sync());
    EXPECT_EQ(deployables.entries[1].in_use, 0u);
}

TEST_F(Synchronized, AHostRefusalEndsTheSynchronization) {
    auto& tower = tower_with_debris();
    auto& state = match().network_mut().socket_mut(pg::SocketIndex{tower.kind.socket});
    tower.kind.activation_threshold = 0;
    state.structure = pg::PowerGridStructureKind::Relay;
    state.relay_shield_health = 5;
    // From here on the host refuses calls for the tower's body only.
    host.refuse_body(tower.body.get(), HostPhysicsError::BodyMissing);
    EXPECT_EQ(sync().error(), HostPhysicsError::BodyMissing);
    // The flag changes only once the host has accepted the switch, so body and host still agree
    // after a refusal.
    EXPECT_FALSE(tower.active);
    // The shield has health and would go on, but it comes after its tower in the body list and the
    // synchronization stopped there.
    EXPECT_FALSE(body_of(Tag::RelayShield, tower.kind.socket).active);
}

// Returns a pointer into the arena's own list, valid as long as the arena, or null when no hangar
// belongs to team A. Callers check for null first.
const arena_data::ArenaHangar* team_a_hangar(const arena_data::PreparedArenaData& arena) {
    for (const auto& hangar : arena.hangars)
        if (hangar.team_slot == "team-a") return &hangar;
    return nullptr;
}

TEST(StrategicBodiesInTheWorld, APlacedDeployablePassesItsClearanceTurnsSolidAndGoesLive) {
    DravRuntime runtime = server_runtime("rift-crucible", 1);
    RecordingPhysicsWorld host;
    ASSERT_TRUE(runtime.start_physical_ship_world(host));
    const auto& arena = runtime.arena->data;
    const arena_data::ArenaHangar* hangar = team_a_hangar(arena);
    ASSERT_NE(hangar, nullptr);
    const auto& root = arena.sockets[hangar->root_socket_index];
    auto& field = pg::PowerGridMatchTestAccess::deployables(*runtime.power_grid_match);
    pg::DeployablePlacementRequest request;
    // Socket coordinates are in world units and the request is in millimetres, hence the factor
    // 1000. The offset puts the deployable 40 units from the hangar root along both x and z.
    request.position = {root.world_x * 1000 + 40000, 0, root.world_z * 1000 + 40000};
    request.revision = 1;
    request.supporting_node = static_cast<std::uint16_t>(hangar->root_socket_index);
    const auto placed = field.request_placement(pg::ActorHandle{0}, pg::Team::A, request, 1000,
                                                pg::DeployablePlacementConstraint::None);
    ASSERT_EQ(placed.kind, pg::DeployableRequestOutcome::Kind::Placed);
    const auto& bodies = runtime.physical_ship_world->strategic_bodies.bodies;
    // Looks the body up again on each call, so the flags read are those after the latest tick. The
    // only deployable in this match uses pair 0.
    auto pair_body = [&](Tag tag) -> const PhysicalStrategicBody& {
        for (const auto& body : bodies)
            if (body.kind.tag == tag && body.kind.pair == 0) return body;
        return bodies.front();
    };
    auto hook = [] { return RuntimeTickGate::Full; };
    bool anchored = false;
    std::optional<int> solid_at;
    // At 60 ticks a second this allows one minute, and the loop ends on the first tick with the
    // solid on.
    for (int tick = 0; tick < 3600 && !solid_at; ++tick) {
        ASSERT_TRUE(runtime.update_internal(1.0f / 60.0f, host, hook));
        // Has to be remembered across ticks, because the anchor is off again by the time the loop
        // ends.
        anchored = anchored || pair_body(Tag::DeployableAnchor).active;
        if (pair_body(Tag::DeployableSolid).active) solid_at = tick;
    }
    EXPECT_TRUE(anchored) << "the anchor stands while it fabricates";
    ASSERT_TRUE(solid_at) << "fabrication never passed the clearance point";
    EXPECT_FALSE(pair_body(Tag::DeployableAnchor).active);
    // The match and the physics body must agree that the deployable is solid.
    EXPECT_TRUE(field.find(placed.id)->collision);
    EXPECT_EQ(pair_body(Tag::DeployableSolid).pose.deployable_id, placed.id.value);
    // Turning solid happens during fabrication, not at its end, so a second wait of up to one
    // minute follows.
    for (int tick = 0; tick < 3600; ++tick) {
        if (field.find(placed.id)->lifecycle != pg::DeployableLifecycle::Fabricating) break;
        ASSERT_TRUE(runtime.update_internal(1.0f / 60.0f, host, hook));
    }
    EXPECT_NE(field.find(placed.id)->lifecycle, pg::DeployableLifecycle::Fabricating);
    // The lifecycle values are ordered, and being below Destroyed rules out that the deployable
    // left fabrication by being destroyed.
    EXPECT_LT(field.find(placed.id)->lifecycle, pg::DeployableLifecycle::Destroyed);
    EXPECT_TRUE(pair_body(Tag::DeployableSolid).active);
}

TEST(StrategicBodiesInTheWorld, ADeployableUnderAMaterializedShipIsNotClear) {
    DravRuntime runtime = server_runtime("rift-crucible", 1);
    RecordingPhysicsWorld host;
    ASSERT_TRUE(runtime.start_physical_ship_world(host));
    const auto& arena = runtime.arena->data;
    const arena_data::ArenaHangar* hangar = team_a_hangar(arena);
    ASSERT_NE(hangar, nullptr);
    auto hook = [] { return RuntimeTickGate::Full; };
    // Let the ships materialize at their pads first.
    for (int tick = 0; tick < 301; ++tick)
        ASSERT_TRUE(runtime.update_internal(1.0f / 60.0f, host, hook));
    const auto& ship = *runtime.physical_ship_world->ships[0];
    ASSERT_TRUE(ship.active);
    // Confirms that the ship has fully materialized, because the test is about a ship that really
    // stands in the way.
    ASSERT_EQ(ship.materialization_elapsed_ticks, 300);
    auto& field = pg::PowerGridMatchTestAccess::deployables(*runtime.power_grid_match);
    pg::DeployablePlacementRequest request;
    // The deployable's base lies 6 metres below the ship. The solid is 15 metres high, so it would
    // reach from 6 metres below to 9 above and enclose the ship's centre.
    request.position = {static_cast<std::int32_t>(ship.transform.position.x() * 1000.0f),
                        static_cast<std::int32_t>(ship.transform.position.y() * 1000.0f) - 6000,
                        static_cast<std::int32_t>(ship.transform.position.z() * 1000.0f)};
    request.revision = 1;
    request.supporting_node = static_cast<std::uint16_t>(hangar->root_socket_index);
    const auto placed = field.request_placement(pg::ActorHandle{0}, pg::Team::A, request, 1000,
                                                pg::DeployablePlacementConstraint::None);
    ASSERT_EQ(placed.kind, pg::DeployableRequestOutcome::Kind::Placed);
    // The same deployable beside the ship, for comparison.
    request.position.x += 40000;
    request.position.z += 40000;
    // The same actor asks a second time, so the revision goes up.
    request.revision = 2;
    const auto beside = field.request_placement(pg::ActorHandle{0}, pg::Team::A, request, 1000,
                                                pg::DeployablePlacementConstraint::None);
    ASSERT_EQ(beside.kind, pg::DeployableRequestOutcome::Kind::Placed);
    // Ten seconds are enough for the deployable beside the ship to turn solid. That makes it the
    // control: the blocked one is held back by the ship and not by a lack of time.
    for (int tick = 0; tick < 600; ++tick)
        ASSERT_TRUE(runtime.update_internal(1.0f / 60.0f, host, hook));
    EXPECT_FALSE(field.find(placed.id)->collision);
    EXPECT_TRUE(field.find(beside.id)->collision);
    for (const auto& body : runtime.physical_ship_world->strategic_bodies.bodies) {
        if (body.kind.tag != Tag::DeployableSolid) continue;
        // Exactly the solid that belongs to the free deployable may be on; the blocked one and the
        // unused pairs must be off.
        EXPECT_EQ(body.active, body.pose.deployable_id == beside.id.value) << int{body.kind.pair};
    }
}

}  // namespace

}  // namespace physical_strategic_world_test
