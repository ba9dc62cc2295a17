// The client's cosmetic destruction world on "rift-crucible": the build in the server's order,
// the sink's routing, shutdown, and debris that starts exactly as the server's.

#include "drav_runtime/cosmetic_destruction_physics.h"

#include <gtest/gtest.h>

#include <vector>

#include "arena_loader.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"

namespace cosmetic_destruction_physics_test {

namespace {

using namespace drav_runtime;
using namespace drav_runtime_test;
using drav_host_api::HostPhysicsError;

// The arena shared by the tests below, so the body ids and counts they expect refer to the same
// layout.
const arena_data::PreparedArenaData& crucible() {
    return generated_arena("rift-crucible").data;
}

// Reads the ids from the recorded calls in the order they were made. Terrain is created through a
// call of its own, so both kinds must be collected or the static ids would show holes.
std::vector<std::uint32_t> created_bodies(const RecordingPhysicsWorld& host) {
    std::vector<std::uint32_t> ids;
    for (const auto& call : host.calls())
        if (call.call == PhysicsCall::CreateBody || call.call == PhysicsCall::CreateHeightfield)
            ids.push_back(call.body);
    return ids;
}

TEST(CosmeticDestructionPhysics, BuildsTheArenaThenThePoolsInTheServersOrder) {
    const auto products = packaged_ship_products();
    RecordingPhysicsWorld host;
    // The ship is passed as a pointer because it may be left out; null means no ship, as used
    // further down.
    const auto build = build_cosmetic_destruction_physics(host, crucible(), &*products.ship);
    ASSERT_TRUE(build) << message(build.error());
    // The world has to exist before any body can be put into it.
    ASSERT_EQ(host.calls()[0].call, PhysicsCall::CreateWorld);
    const auto ids = created_bodies(host);
    const std::size_t statics = build->static_compounds + build->terrain_bodies;
    ASSERT_GT(build->static_compounds, 0u);
    ASSERT_GT(build->terrain_bodies, 0u);
    // Static compounds and terrain share one unbroken run of ids starting at 49, in creation
    // order.
    for (std::size_t i = 0; i < statics; ++i)
        EXPECT_EQ(ids[i], 49 + i);
    const std::size_t towers = build->physics.tower_debris.bodies.size();
    ASSERT_GT(towers, 0u);
    // The fixed pools hold 108 deployable parts, 16 wrecks and 48 pieces of ship debris; the
    // number of tower pieces comes from the build itself.
    ASSERT_EQ(ids.size(), statics + towers + 108 + 16 + 48);
    // Tower debris, deployable debris, wrecks, ship debris: creation order, not id order.
    std::vector<std::uint32_t> debris(ids.begin() + static_cast<std::ptrdiff_t>(statics),
                                      ids.end());
    // The ids jump back and forth: from 429 for towers, then 529 to 636 for deployables, back to
    // 513 to 528 for wrecks, and last 465 to 512 for ship debris. Sorting either list would hide a
    // change in the order of creation.
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 0; i < towers; ++i)
        expected.push_back(429 + i);
    for (std::uint32_t i = 0; i < 108; ++i)
        expected.push_back(529 + i);
    for (std::uint32_t i = 0; i < 16; ++i)
        expected.push_back(513 + i);
    for (std::uint32_t i = 0; i < 48; ++i)
        expected.push_back(465 + i);
    EXPECT_EQ(debris, expected);
    for (const auto& call : host.calls()) {
        // Ids below 429 belong to the static arena and are not held to the debris collision
        // settings.
        if (call.call != PhysicsCall::CreateBody || call.body < 429) continue;
        ASSERT_TRUE(call.properties);
        EXPECT_EQ(call.properties->mask(), 9u);
        // Tower debris lies below 465 and gets group 64, ship debris and wrecks up to 528 get 128,
        // and deployable parts from 529 get 256. Body 513, a wreck, therefore expects 128. The
        // mask is the same for all of them.
        const std::uint32_t group = call.body < 465 ? 64u : call.body < 529 ? 128u : 256u;
        EXPECT_EQ(call.properties->group(), group) << call.body;
    }
    // The number of calls matches the pooled debris bodies, with the static bodies not counted in.
    EXPECT_EQ(host.count(PhysicsCall::SetActive), towers + 108 + 16 + 48);
    // A successful build leaves the world standing; it is up to the caller to end it through
    // shutdown.
    EXPECT_EQ(host.count(PhysicsCall::DestroyWorld), 0u);

    // Without a ship the ship pools stay empty and the world is still built.
    RecordingPhysicsWorld shipless;
    // The tower and deployable pools do not need a ship, so a null pointer is no error.
    const auto without = build_cosmetic_destruction_physics(shipless, crucible(), nullptr);
    ASSERT_TRUE(without);
    EXPECT_TRUE(without->physics.ship_debris.wrecks.empty());
    EXPECT_TRUE(without->physics.ship_debris.debris.empty());
}

TEST(CosmeticDestructionPhysics, AHostThatHasAWorldAnswersAlreadyInitializedAndKeepsIt) {
    RecordingPhysicsWorld host;
    // Call 0 is the creation of the world, so the build is refused before it has made anything.
    host.refuse_call(0, HostPhysicsError::AlreadyInitialized);
    const auto build = build_cosmetic_destruction_physics(host, crucible(), nullptr);
    ASSERT_FALSE(build);
    EXPECT_EQ(build.error(),
              PhysicalArenaMaterializationError::of_host(HostPhysicsError::AlreadyInitialized));
    // Exactly one call means no DestroyWorld followed. The existing world belongs to someone else,
    // and cleaning up here would take it away from its owner.
    ASSERT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(host.calls()[0].call, PhysicsCall::CreateWorld);
}

TEST(CosmeticDestructionPhysics, AFailureAfterTheWorldExistsDestroysIt) {
    RecordingPhysicsWorld host;
    // Body 530 is the second deployable part (529 + 1), so the world, the arena and the tower
    // debris already exist when it fails. The deployables come before the ship pools, so the null
    // ship plays no part.
    host.refuse_body(530, HostPhysicsError::BodyExists);
    const auto build = build_cosmetic_destruction_physics(host, crucible(), nullptr);
    ASSERT_FALSE(build);
    EXPECT_EQ(build.error(),
              PhysicalArenaMaterializationError::of_host(HostPhysicsError::BodyExists));
    // The world goes last, and no further call may reach the host after it.
    EXPECT_EQ(host.calls().back().call, PhysicsCall::DestroyWorld);
}

TEST(CosmeticDestructionPhysics, ShutdownDestroysTheWorld) {
    RecordingPhysicsWorld host;
    auto build = build_cosmetic_destruction_physics(host, crucible(), nullptr);
    ASSERT_TRUE(build);
    // Drops the calls of the build, so that what remains comes from shutdown alone.
    host.clear_calls();
    // The physics object is moved in and given up, so build->physics must not be used afterwards.
    // One DestroyWorld is the whole teardown; the bodies are not removed one by one.
    RenderedCosmeticDestructionPhysics::shutdown(std::move(build->physics), host);
    ASSERT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(host.calls()[0].call, PhysicsCall::DestroyWorld);
}

// An update whose position and velocities differ from the resting pose, so a record shows whether
// it took the update. Equal calls give equal transforms, which lets the tests call it again for
// the expected value.
drav_host_api::PhysicsBodyUpdate moving(std::uint32_t body) {
    auto transform = resting_transform();
    transform.position = *drav_host_api::PhysicsVector3::try_new(4.0f, 5.0f, 6.0f);
    transform.linear_velocity = *drav_host_api::PhysicsVector3::try_new(1.0f, 0.0f, 0.0f);
    return {*drav_host_api::PhysicsBodyId::try_new(body), transform,
            *drav_host_api::PhysicsVector3::try_new(0.0f, 2.0f, 0.0f)};
}

// The first socket whose product carries tower hero debris.
std::uint32_t socket_with_debris(const arena_data::PreparedArenaData& arena) {
    for (const auto& socket : arena.sockets) {
        const auto found = physical_tower_debris::product_for_socket(arena, socket.index);
        if (found && found->product->destruction) return socket.index;
    }
    // ADD_FAILURE marks the test as failed but carries on, since GoogleTest's fatal assertions
    // cannot be used in a function that returns a value. The 0 just satisfies the return type.
    ADD_FAILURE() << "no socket with tower debris";
    return 0;
}

TEST(CosmeticDestructionPhysics, TheSinkRoutesUpdatesAndIgnoresContacts) {
    const auto products = packaged_ship_products();
    RecordingPhysicsWorld host;
    auto build = build_cosmetic_destruction_physics(host, crucible(), &*products.ship);
    ASSERT_TRUE(build);
    auto& physics = build->physics;
    // The pools start out unused, so something must be spawned in each before an update can find a
    // live record.
    ASSERT_TRUE(
        physics.tower_debris.spawn(host, crucible(), socket_with_debris(crucible()), std::nullopt));
    DeployableDebrisPose pose;
    pose.deployable_id = 77;
    ASSERT_TRUE(physics.deployable_debris.spawn(host, pose));
    // The sink writes into the pools of this physics object, which must therefore outlive it.
    auto events = physics.events();

    // A live, followed tower piece takes the update.
    std::size_t first = 0;
    // The spawn asserted above put pieces in use, and that is what ends this search.
    while (physics.tower_debris.bodies[first].in_use == 0)
        ++first;
    auto& piece = physics.tower_debris.bodies[first];
    events.body_updated(moving(piece.body.get()));
    EXPECT_EQ(piece.transform, moving(piece.body.get()).transform);
    // Taking an update keeps the followed flag and adds the updated and fresh ones to it.
    EXPECT_EQ(piece.update_state, kDebrisFollowed | kDebrisUpdated | kDebrisFreshUpdate);
    // A tower piece no longer followed is left as it is.
    auto& unfollowed = physics.tower_debris.bodies[first + 1];
    // Clears the followed flag without touching in_use, so the update state by itself must be
    // enough to turn the update away.
    unfollowed.update_state = 0;
    const auto kept = unfollowed.transform;
    events.body_updated(moving(unfollowed.body.get()));
    EXPECT_EQ(unfollowed.transform, kept);
    // A live deployable part takes it; an unused one drops it.
    events.body_updated(moving(531));
    // Deployable ids start at 529, so body 531 is record 2, a part of the one spawned deployable.
    // Body 532 is record 3, which no spawn has taken, and it must keep its resting pose.
    EXPECT_EQ(physics.deployable_debris.bodies[2].transform, moving(531).transform);
    events.body_updated(moving(532));
    EXPECT_EQ(physics.deployable_debris.bodies[3].transform, resting_transform());
    // An arena body is nobody's.
    events.body_updated(moving(49));

    // Contacts reach no record.
    const auto towers_before = physics.tower_debris.bodies;
    const auto parts_before = physics.deployable_debris.bodies;
    const drav_host_api::PhysicsContact contact{-0.5f, {}, {}, {0.0f, 1.0f, 0.0f}};
    // Body 429 is the first tower piece and 49 the first static body, so the contact names a
    // record the sink could have changed.
    events.collision({*drav_host_api::PhysicsBodyId::try_new(429),
                      *drav_host_api::PhysicsBodyId::try_new(49), std::span(&contact, 1)});
    for (std::size_t i = 0; i < towers_before.size(); ++i) {
        EXPECT_EQ(physics.tower_debris.bodies[i].transform, towers_before[i].transform);
        EXPECT_EQ(physics.tower_debris.bodies[i].update_state, towers_before[i].update_state);
    }
    for (std::size_t i = 0; i < parts_before.size(); ++i)
        EXPECT_EQ(physics.deployable_debris.bodies[i].transform, parts_before[i].transform);
}

TEST(CosmeticDestructionPhysics, ServerAndClientPoolsSpawnTheSameDebris) {
    const auto products = packaged_ship_products();
    const auto& arena = crucible();
    // Each side has its own host, because both create bodies with the same ids.
    RecordingPhysicsWorld server_host;
    // The server's pools are built one at a time, in the order tower, deployable, ship, while the
    // client gets all of them from a single build call.
    auto server_tower = *PhysicalTowerHeroDebris::materialize(server_host, arena);
    auto server_deployable = *PhysicalDeployableHeroDebris::materialize(server_host);
    auto server_ship = *PhysicalShipHeroDebris::materialize(server_host, *products.ship);
    RecordingPhysicsWorld client_host;
    auto client = build_cosmetic_destruction_physics(client_host, arena, &*products.ship);
    ASSERT_TRUE(client);
    auto& cosmetic = client->physics;

    const std::uint32_t socket = socket_with_debris(arena);
    // The same impact goes to both sides. The debris motion must follow from the arguments alone,
    // or server and client would show different pieces.
    const StructureImpact impact{{10.0f, 3.0f, -4.0f}, {0.0f, 0.0f, 1.0f}, 80.0f};
    ASSERT_TRUE(server_tower.spawn(server_host, arena, socket, impact));
    ASSERT_TRUE(cosmetic.tower_debris.spawn(client_host, arena, socket, impact));
    ASSERT_EQ(server_tower.bodies.size(), cosmetic.tower_debris.bodies.size());
    std::size_t live = 0;
    for (std::size_t i = 0; i < server_tower.bodies.size(); ++i) {
        // Counts the live pieces on the server side. Without the check for 3 below, two pools that
        // spawned nothing would also compare as equal.
        live += server_tower.bodies[i].in_use;
        EXPECT_EQ(server_tower.bodies[i].transform, cosmetic.tower_debris.bodies[i].transform);
        EXPECT_EQ(server_tower.bodies[i].angular_velocity,
                  cosmetic.tower_debris.bodies[i].angular_velocity);
    }
    EXPECT_EQ(live, 3u);

    DeployableDebrisPose pose{41000, 2500, -17000, 45000, 901, 30000, 12000, true, 1};
    ASSERT_TRUE(server_deployable.spawn(server_host, pose));
    ASSERT_TRUE(cosmetic.deployable_debris.spawn(client_host, pose));
    // A spawned deployable takes the first three records of an empty pool.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(server_deployable.bodies[i].transform,
                  cosmetic.deployable_debris.bodies[i].transform);
        EXPECT_EQ(server_deployable.bodies[i].angular_velocity,
                  cosmetic.deployable_debris.bodies[i].angular_velocity);
    }

    std::array<std::optional<PhysicalPlayerShip>, kShipSlots> ships{};
    // The ship sits in slot 6, the same number as the victim in the event below, and has no armor
    // left. A death and a ship in different slots would not belong together.
    ships[6] = PhysicalPlayerShip{};
    ships[6]->vitality.armor = 0.0f;
    ships[6]->transform.position = *drav_host_api::PhysicsVector3::try_new(30.0f, 12.0f, 8.0f);
    ships[6]->transform.linear_velocity =
        *drav_host_api::PhysicsVector3::try_new(20.0f, 0.0f, 5.0f);
    const CombatEliminationEvent death{
        .destruction_seed = 0xBEEF,
        .destruction_impact = CombatDestructionImpact{{3000, 1200, 800}, {0, 0, 1000}, 9000},
        .weapon = CombatWeapon::KineticRocket,
        .victim_player_id = 6};
    const auto plasma = AuthoritativePlasmaWeaponWorld{};
    // The death is recorded before synchronize, which then has it at hand when it brings the wreck
    // and debris up to date with the ships.
    server_ship.record_destruction(death);
    cosmetic.ship_debris.record_destruction(death);
    ASSERT_TRUE(server_ship.synchronize(server_host, &*products.ship, ships, plasma));
    ASSERT_TRUE(cosmetic.ship_debris.synchronize(client_host, &*products.ship, ships, plasma));
    // Makes sure a wreck really was spawned, so the comparisons that follow are not between two
    // resting records.
    EXPECT_TRUE(server_ship.wrecks[0].in_use);
    EXPECT_EQ(server_ship.wrecks[0].transform, cosmetic.ship_debris.wrecks[0].transform);
    EXPECT_EQ(server_ship.wrecks[0].angular_velocity,
              cosmetic.ship_debris.wrecks[0].angular_velocity);
    for (std::size_t i = 0; i < 3; ++i) {
        // Whether a piece is in use is compared as well, since two idle records could match in
        // their transforms alone.
        EXPECT_EQ(server_ship.debris[i].in_use, cosmetic.ship_debris.debris[i].in_use);
        EXPECT_EQ(server_ship.debris[i].transform, cosmetic.ship_debris.debris[i].transform);
        EXPECT_EQ(server_ship.debris[i].angular_velocity,
                  cosmetic.ship_debris.debris[i].angular_velocity);
    }
}

}  // namespace

}  // namespace cosmetic_destruction_physics_test
