#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "arena_data/destruction.h"
#include "arena_data/tables.h"
#include "drav_runtime/physical_deployable_debris.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/physical_tower_debris.h"
#include "recording_physics_world.h"

namespace physical_structure_debris_test {

namespace {

using namespace drav_runtime;
using namespace drav_runtime_test;
using drav_host_api::HostPhysicsError;
namespace tower_debris = drav_runtime::physical_tower_debris;
namespace deployable_debris = drav_runtime::physical_deployable_debris;

// Builds one destruction component whose numbers vary with the index, so that pieces can be told
// apart in position and seed. Index 2, for example, gets local centre (500, 5000, -500) and seed
// 0x5000 + 17. Lengths are millimetres, which the debris code divides by 1000.
arena_data::ArenaInfrastructureDestructionComponent destruction_component(
    std::uint32_t index, bool eligible, arena_data::ArenaDestructionMassClass mass) {
    arena_data::ArenaInfrastructureDestructionComponent c;
    c.component_index = index;
    c.collision_eligible = eligible;
    c.mass_class = mass;
    c.deterministic_seed = 0x1000u * (index + 3) + 17;
    c.minimum_detachment_impulse_millimeters_per_second = 4000;
    c.maximum_detachment_impulse_millimeters_per_second = 9000;
    c.local_center_x_millimeters = 250 * static_cast<std::int32_t>(index);
    c.local_center_y_millimeters = 3000 + 1000 * static_cast<std::int32_t>(index);
    c.local_center_z_millimeters = -500;
    c.collision_center_x_millimeters = 100;
    c.collision_center_y_millimeters = 2000;
    c.collision_center_z_millimeters = 0;
    // Each shape lists its centre and then its half extents. The centres are in the same frame as
    // the collision centre (100, 2000, 0), so the debris code has to subtract that centre before
    // scaling.
    c.collision_shapes = {{100, 2500, 0, 500, 1500, 500}, {100, 1000, 300, 250, 250, 250}};
    return c;
}

// Product 0 with three hero components (and one that stays), product 1 without destruction,
// product 2 with destruction; `sockets_of_0` sockets deploy product 0, two deploy product 2.
arena_data::PreparedArenaData tower_arena(std::uint32_t sockets_of_0) {
    // Sockets are appended in a fixed order that the tests index into: first those of product 0,
    // then one of product 1, then two of product 2. With sockets_of_0 = 6, sockets 0 to 5 deploy
    // product 0, socket 6 product 1, and sockets 7 and 8 product 2.
    arena_data::PreparedArenaData arena;
    arena.tile_size = 20;
    for (std::uint32_t p = 0; p < 3; ++p) {
        arena_data::ArenaInfrastructureProduct product;
        product.index = p;
        product.root_y_millimeters = 4000;
        for (std::uint32_t c = 0; c < 4; ++c) {
            arena_data::ArenaInfrastructureComponent component;
            component.index = c;
            // The scale grows with the component index, giving 1.0, 1.25, 1.5 and 1.75, so a
            // transform that used another component's scale would miss the expected position.
            component.scale_permille = 1000 + 250 * static_cast<std::int32_t>(c);
            product.components.push_back(component);
        }
        // Product 1 keeps an empty destruction, which gives the tests a socket whose collapse has
        // no pieces to spawn.
        if (p != 1) {
            arena_data::ArenaInfrastructureDestructionProduct destruction;
            using Mass = arena_data::ArenaDestructionMassClass;
            destruction.components = {destruction_component(0, true, Mass::Light),
                                      destruction_component(1, false, Mass::Heavy),
                                      destruction_component(2, true, Mass::Medium),
                                      destruction_component(3, true, Mass::Heavy)};
            product.destruction = destruction;
        }
        arena.infrastructure_products.push_back(product);
    }
    auto add_socket = [&](std::uint32_t product) {
        arena_data::ArenaSocket socket;
        socket.index = static_cast<std::uint32_t>(arena.sockets.size());
        // Socket coordinates are already in world units, unlike the millimetre fields: socket 3
        // stands at x = 120 and is added to the piece offset undivided.
        socket.world_x = 40 * static_cast<std::int32_t>(socket.index);
        socket.world_z = -30;
        socket.deployment_assembly_index = product;
        arena.sockets.push_back(socket);
    };
    for (std::uint32_t i = 0; i < sockets_of_0; ++i)
        add_socket(0);
    add_socket(1);
    add_socket(2);
    add_socket(2);
    // Gives one socket an elevation of its own, to compare with sockets that fall back to the
    // product's root height. Index 1 exists even with sockets_of_0 = 0, because three more sockets
    // are always added.
    arena.sockets[1].world_y = 12;
    return arena;
}

TEST(TowerHeroDebris, ProductsGetOneVariantPerDeployingSocketUpToFour) {
    const auto arena = tower_arena(6);
    RecordingPhysicsWorld host;
    const auto pool = PhysicalTowerHeroDebris::materialize(host, arena);
    ASSERT_TRUE(pool);
    // Product 0 has six sockets but is capped at four variants. With three eligible components per
    // variant the pool holds 4 x 3 + 2 x 3 = 18 bodies, ordered by product, then variant, then
    // component.
    ASSERT_EQ(pool->bodies.size(), 18u);  // 4 variants of product 0, 2 of product 2
    for (std::size_t i = 0; i < pool->bodies.size(); ++i) {
        const auto& body = pool->bodies[i];
        EXPECT_EQ(body.body.get(), 429 + i);
        EXPECT_EQ(body.product_index, i < 12 ? 0u : 2u);
        // The 12 bodies of product 0 come first, so i % 12 restarts the variant count for product
        // 2: body 15 gives 3 / 3 = variant 1.
        EXPECT_EQ(body.variant, (i % 12) / 3);
        // Component 1 is not collision eligible and gets no body, so the three bodies of a variant
        // stand for components 0, 2 and 3.
        EXPECT_EQ(body.component_index, (std::array<std::uint32_t, 3>{0, 2, 3})[i % 3]);
        EXPECT_EQ(body.in_use, 0u);
    }
    EXPECT_EQ(host.count(PhysicsCall::CreateBody), 18u);
    EXPECT_EQ(host.count(PhysicsCall::SetActive), 18u);
    EXPECT_EQ(tower_debris::deployed_product_pool_slots(arena, 0), 4u);
    EXPECT_EQ(tower_debris::deployed_product_pool_slots(arena, 2), 2u);
    // Product 9 does not exist in the arena, and asking for its slots yields zero instead of an
    // error.
    EXPECT_EQ(tower_debris::deployed_product_pool_slots(arena, 9), 0u);
}

TEST(TowerHeroDebris, MaterializationRefusals) {
    RecordingPhysicsWorld host;
    auto arena = tower_arena(1);
    // Making component 1 eligible gives product 0 four eligible components, one more than the
    // three bodies a variant has.
    arena.infrastructure_products[0].destruction->components[1].collision_eligible = true;
    EXPECT_EQ(PhysicalTowerHeroDebris::materialize(host, arena).error().kind,
              PhysicalArenaMaterializationErrorKind::InvalidCollisionPrimitive);
    arena = tower_arena(1);
    arena.infrastructure_products[0]
        .destruction->components[2]
        .collision_shapes[0]
        .half_extent_y_millimeters = 0;
    EXPECT_EQ(PhysicalTowerHeroDebris::materialize(host, arena).error().kind,
              PhysicalArenaMaterializationErrorKind::InvalidCollisionPrimitive);
    // 13 products on one socket each would need 39 bodies: the 37th id is past 464.
    arena = tower_arena(0);
    // Products 3 to 12 add ten variants to the two of product 2, and the extra socket below adds
    // one for product 0. That makes 13 variants or 39 bodies, while ids 429 to 464 leave room for
    // 36.
    for (std::uint32_t p = 3; p < 13; ++p) {
        auto product = arena.infrastructure_products[0];
        product.index = p;
        arena.infrastructure_products.push_back(product);
        arena_data::ArenaSocket socket;
        socket.index = 100 + p;
        socket.deployment_assembly_index = p;
        arena.sockets.push_back(socket);
    }
    arena.sockets.push_back(arena.sockets.back());
    arena.sockets.back().deployment_assembly_index = 0;
    EXPECT_EQ(PhysicalTowerHeroDebris::materialize(host, arena).error().kind,
              PhysicalArenaMaterializationErrorKind::Capacity);
    RecordingPhysicsWorld refusing;
    // Body 430 is the second one created, so the refusal arrives with one body already made. The
    // host's own error has to come through wrapped, not replaced by a materialization kind.
    refusing.refuse_body(430, HostPhysicsError::BodyExists);
    const auto refused = PhysicalTowerHeroDebris::materialize(refusing, tower_arena(1));
    EXPECT_EQ(refused.error(),
              PhysicalArenaMaterializationError::of_host(HostPhysicsError::BodyExists));
}

TEST(TowerHeroDebris, ShapesSitAroundTheCollisionCentreScaled) {
    const auto component =
        destruction_component(0, true, arena_data::ArenaDestructionMassClass::Light);
    // For the first shape, the centre offset is (100 - 100, 2500 - 2000, 0) mm, which at scale 2
    // becomes (0, 1, 0). Its half extents 500, 1500 and 500 mm become 1, 3 and 1.
    const auto shapes = tower_debris::tower_debris_shapes(component, 2.0f);
    ASSERT_TRUE(shapes);
    ASSERT_EQ(shapes->size(), 2u);
    EXPECT_EQ((*shapes)[0].center(), *drav_host_api::PhysicsVector3::try_new(0.0f, 1.0f, 0.0f));
    EXPECT_EQ((*shapes)[0].half_extents(), (std::array<float, 3>{1.0f, 3.0f, 1.0f}));
    EXPECT_EQ((*shapes)[1].center(), *drav_host_api::PhysicsVector3::try_new(0.0f, -2.0f, 0.6f));
}

TEST(TowerHeroDebris, WithoutAnImpactPiecesFlyWithThePlainDetachmentVelocity) {
    const auto arena = tower_arena(6);
    const auto& product = arena.infrastructure_products[0];
    const auto& piece = product.destruction->components[2];
    const std::uint32_t base = 3 + 0x50C00000u;
    // Socket 3 has no elevation: the root height in millimetres over 1000.
    const auto at_3 =
        tower_debris::debris_transform(arena.sockets[3], product, piece, base, std::nullopt);
    ASSERT_TRUE(at_3);
    // Repeats the seed derivation of the debris code. The sum and the product exceed 32 bits and
    // wrap, which is well defined for unsigned values; a signed or wider type here would give
    // another seed and so another velocity.
    const std::uint32_t t = base + piece.deterministic_seed + 3u * 0x9E3779B9u;
    const auto plain =
        arena_data::destruction::infrastructure_destruction_detachment_velocity(piece, t);
    EXPECT_EQ(at_3->linear_velocity,
              *drav_host_api::PhysicsVector3::try_new(plain.x, plain.y, plain.z));
    // x = (120 + 0.5) + 0.1 x 1.5, y = (4 + 5) + 2 x 1.5, z = (-0.5 + -30) + 0.
    EXPECT_FLOAT_EQ(at_3->position.x(), 120.65f);
    EXPECT_EQ(at_3->position.y(), 12.0f);
    EXPECT_EQ(at_3->position.z(), -30.5f);
    EXPECT_EQ(at_3->orientation, drav_host_api::PhysicsOrientation::identity());
    // Socket 1 stands at its elevation 12.
    const auto at_1 =
        tower_debris::debris_transform(arena.sockets[1], product, piece, base, std::nullopt);
    ASSERT_TRUE(at_1);
    // The socket's own elevation replaces the root height of 4 and is not added to it: 12 + 5 + 3
    // gives 20, where the sum of both would give 24.
    EXPECT_EQ(at_1->position.y(), (12.0f + 5.0f) + 2.0f * 1.5f);
}

TEST(TowerHeroDebris, AnImpactKeepsTheSpeedAndClampsTheClimb) {
    const auto arena = tower_arena(6);
    const auto& product = arena.infrastructure_products[0];
    const auto& piece = product.destruction->components[0];
    // The blow points along positive x with no vertical part, so the climb checked below cannot
    // come from the blow's direction alone.
    const StructureImpact impact{{100.0f, 5.0f, -40.0f}, {1.0f, 0.0f, 0.0f}, 90.0f};
    // Two bases give two different detachment velocities for the same piece, so the limits are
    // checked on more than one starting direction.
    for (std::uint32_t base : {0x50C00002u, 0x50C00003u}) {
        const auto plain =
            tower_debris::debris_transform(arena.sockets[2], product, piece, base, std::nullopt);
        const auto hit =
            tower_debris::debris_transform(arena.sockets[2], product, piece, base, impact);
        ASSERT_TRUE(plain && hit);
        const auto& v = plain->linear_velocity;
        const auto& w = hit->linear_velocity;
        const float L = std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z());
        const float M = std::sqrt(w.x() * w.x() + w.y() * w.y() + w.z() * w.z());
        // An impact turns the velocity but must keep its length. The tolerance is relative to the
        // speed, since rebuilding a vector from a new direction costs a little float precision.
        EXPECT_NEAR(M, L, L * 1e-5f);
        // The vertical share of the speed is held between 0.12 and 0.72, a climb of roughly 7 to
        // 46 degrees. Pieces therefore neither skim flat nor shoot straight up, whatever the plain
        // velocity was.
        EXPECT_GE(w.y() / M, 0.12f - 1e-6f);
        EXPECT_LE(w.y() / M, 0.72f + 1e-6f);
        EXPECT_GT(w.x(), 0.0f) << "pushed along the blow";
        EXPECT_EQ(hit->position, plain->position);
    }
}

TEST(TowerHeroDebris, TheTumbleRollsAcrossTheFlightDirection) {
    const auto v = *drav_host_api::PhysicsVector3::try_new(3.0f, 1.0f, 4.0f);
    // m = 0x80 / 255; tilt positive without bit 0x40, negative with it.
    for (std::uint32_t seed : {0x00800000u, 0x00800040u}) {
        for (std::uint8_t mass = 0; mass < 3; ++mass) {
            const auto w = tower_debris::deterministic_tumble_angular_velocity(mass, v, seed);
            // The horizontal spin axis is the up axis crossed with the flight direction: for (3,
            // 1, 4) that is (4, 0, -3), hence the ratio -4/3. The tilt changes only the y part and
            // leaves this ratio alone.
            EXPECT_NEAR(w[0] / w[2], -4.0f / 3.0f, 1e-5f);
            EXPECT_EQ(w[1] > 0.0f, (seed & 0x40u) == 0);
            const float m = 128.0f / 255.0f;
            // The spin rate is a base plus a seeded share, both smaller for higher mass values.
            // With m = 0.502, mass 0 turns at 0.45 x 0.502 + 0.75 = 0.976 and mass 2 at 0.25 x
            // 0.502 + 0.35 = 0.475.
            const float spin = m * (std::array<float, 3>{0.45f, 0.35f, 0.25f})[mass] +
                               (std::array<float, 3>{0.75f, 0.55f, 0.35f})[mass];
            EXPECT_NEAR(std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]), spin, 1e-5f);
        }
    }
    // Falling straight down: the axis comes from the seed bytes, here a = b < 0.
    const auto down = *drav_host_api::PhysicsVector3::try_new(0.0f, -5.0f, 0.0f);
    const auto w = tower_debris::deterministic_tumble_angular_velocity(0, down, 0x7F807F00u);
    EXPECT_LT(w[0], 0.0f);
    EXPECT_FLOAT_EQ(w[2], -w[0]);
}

// The member order matters: members are initialized in declaration order, and the pool's
// initializer reads both arena and host. The calls made while materializing are cleared, so a test
// sees just the ones its own steps cause.
struct TowerWorld {
    arena_data::PreparedArenaData arena = tower_arena(6);
    RecordingPhysicsWorld host;
    PhysicalTowerHeroDebris pool = *PhysicalTowerHeroDebris::materialize(host, arena);
    TowerWorld() { host.clear_calls(); }
};

TEST(TowerHeroDebris, AFifthCollapseOfOneProductIsDroppedAndSoIsOneBeyondFourEntries) {
    TowerWorld world;
    for (std::uint32_t socket = 0; socket < 4; ++socket) {
        ASSERT_TRUE(world.pool.spawn(world.host, world.arena, socket, std::nullopt));
        EXPECT_EQ(world.pool.entries[socket].variant, socket);
        EXPECT_EQ(world.pool.entries[socket].countdown, 216);
    }
    EXPECT_EQ(world.pool.dropped_collapses, 0u);
    // Dropping is not an error: spawn succeeds and only the counter shows it. Here both the
    // entries and the variants of product 0 are used up.
    ASSERT_TRUE(world.pool.spawn(world.host, world.arena, 4, std::nullopt));
    EXPECT_EQ(world.pool.dropped_collapses, 1u);
    // Product 2 still has free bodies, but the four entries are shared between products, so this
    // collapse is dropped as well.
    ASSERT_TRUE(world.pool.spawn(world.host, world.arena, 7, std::nullopt));  // product 2
    EXPECT_EQ(world.pool.dropped_collapses, 2u);
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(world.pool.bodies[i].in_use, 1u);
        EXPECT_EQ(world.pool.bodies[i].update_state, kDebrisFollowed);
        EXPECT_EQ(world.pool.bodies[i].socket_index, i / 3);
    }
    EXPECT_EQ(world.pool.bodies[12].in_use, 0u);
    // A free entry but every variant of product 0 busy: a fifth collapse is dropped.
    world.pool.entries[0] = {};
    ASSERT_TRUE(world.pool.spawn(world.host, world.arena, 5, std::nullopt));
    EXPECT_EQ(world.pool.dropped_collapses, 3u);
    EXPECT_EQ(world.pool.entries[0].in_use, 0u);
    // A socket without a product with destruction.
    EXPECT_EQ(world.pool.spawn(world.host, world.arena, 6, std::nullopt).error(),
              HostPhysicsError::InvalidArgument);
}

TEST(TowerHeroDebris, OneSocketAlwaysSpawnsTheSamePiecesAndEntriesLast216Upkeeps) {
    TowerWorld world;
    const StructureImpact impact{{85.0f, 4.0f, -31.0f}, {0.6f, 0.0f, 0.8f}, 40.0f};
    ASSERT_TRUE(world.pool.spawn(world.host, world.arena, 2, impact));
    // A copy, not a reference, because the pool overwrites these bodies when they are released and
    // spawned again.
    const auto first = world.pool.bodies;
    for (int tick = 1; tick <= 216; ++tick) {
        ASSERT_TRUE(world.pool.upkeep(world.host));
        // The countdown starts at 216 and the entry is released by the upkeep that brings it to
        // zero, so it is still in use after 215 calls and free after 216.
        EXPECT_EQ(world.pool.entries[0].in_use, tick < 216 ? 1u : 0u) << tick;
    }
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(world.pool.bodies[i].in_use, 0u);
    // The pool is empty again, so the second spawn lands on entry 0 and bodies 0 to 2, and the
    // pieces can be compared index by index.
    ASSERT_TRUE(world.pool.spawn(world.host, world.arena, 2, impact));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(world.pool.bodies[i].transform, first[i].transform);
        EXPECT_EQ(world.pool.bodies[i].angular_velocity, first[i].angular_velocity);
    }
    EXPECT_NE(first[0].transform, first[1].transform);
}

// Makes a host update with a fixed position and a purely vertical velocity. The position differs
// from the spawn positions used here, so a test can tell whether the pool took the update over.
drav_host_api::PhysicsBodyUpdate update_of(std::uint32_t body, float speed) {
    auto transform = resting_transform();
    transform.position = *drav_host_api::PhysicsVector3::try_new(7.0f, 8.0f, 9.0f);
    transform.linear_velocity = *drav_host_api::PhysicsVector3::try_new(0.0f, speed, 0.0f);
    return {*drav_host_api::PhysicsBodyId::try_new(body), transform, zero_vector()};
}

TEST(TowerHeroDebris, FollowedBodiesAgeOutAtOneHundredAndOneTicks) {
    TowerWorld world;
    ASSERT_TRUE(world.pool.spawn(world.host, world.arena, 0, std::nullopt));
    for (int tick = 1; tick <= 102; ++tick) {
        EXPECT_TRUE(world.pool.body_updated(update_of(429, 3.0f)));
        ASSERT_TRUE(world.pool.upkeep(world.host));
        // The flag survives 101 upkeeps and is cleared by the 102nd, well before the entry itself
        // ends at 216. The body stays in use after that; only host updates stop being copied.
        EXPECT_EQ((world.pool.bodies[0].update_state & kDebrisFollowed) != 0, tick <= 101);
    }
    EXPECT_EQ(world.pool.bodies[0].transform.position.y(), 8.0f);
    // When following ends, the last position is kept but the velocity is zeroed, so the stored
    // piece stands still instead of carrying a stale speed.
    EXPECT_EQ(world.pool.bodies[0].transform.linear_velocity, zero_vector());
    // No longer followed: an update changes nothing but is still claimed.
    const auto kept = world.pool.bodies[0].transform;
    // The update uses another speed than before, so copying it would be visible as a velocity of
    // 1. The result true means the id belongs to this pool, not that anything changed; 465 lies
    // past its range.
    EXPECT_TRUE(world.pool.body_updated(update_of(429, 1.0f)));
    EXPECT_EQ(world.pool.bodies[0].transform, kept);
    EXPECT_FALSE(world.pool.body_updated(update_of(465, 1.0f)));
}

TEST(TowerHeroDebris, AHostRefusalTakesTheSpawnBack) {
    TowerWorld world;
    world.host.refuse_body(430, HostPhysicsError::BodyMissing);
    EXPECT_EQ(world.pool.spawn(world.host, world.arena, 0, std::nullopt).error(),
              HostPhysicsError::BodyMissing);
    EXPECT_EQ(world.pool.entries[0].in_use, 0u);
    EXPECT_EQ(world.pool.bodies[0].in_use, 0u);
    std::vector<std::pair<std::uint32_t, bool>> switches;
    for (const auto& call : world.host.calls())
        if (call.call == PhysicsCall::SetActive) switches.emplace_back(call.body, call.active);
    // Body 429 was already on when 430 was refused. The rollback switches off both, including the
    // refused one, and does not touch 431, which the spawn never reached.
    EXPECT_EQ(switches, (std::vector<std::pair<std::uint32_t, bool>>{
                            {429, true}, {429, false}, {430, false}}));
}

TEST(TowerHeroDebris, ADisabledPoolSpawnsNothing) {
    auto pool = PhysicalTowerHeroDebris::disabled();
    RecordingPhysicsWorld host;
    // A disabled pool accepts the collapse quietly: it reports success, leaves the host alone and
    // does not count a drop, so dropped_collapses speaks only for pools that ran out of room.
    ASSERT_TRUE(pool.spawn(host, tower_arena(1), 0, std::nullopt));
    EXPECT_EQ(host.call_count(), 0u);
    EXPECT_EQ(pool.dropped_collapses, 0u);
}

// --- deployables ---------------------------------------------------------------------------

TEST(DeployableHeroDebris, ThirtySixGroupsOfThreeBodies) {
    RecordingPhysicsWorld host;
    const auto pool = PhysicalDeployableHeroDebris::materialize(host);
    ASSERT_TRUE(pool);
    ASSERT_EQ(pool->bodies.size(), 108u);
    for (std::size_t i = 0; i < 108; ++i) {
        EXPECT_EQ(pool->bodies[i].body.get(), 529 + i);
        EXPECT_EQ(pool->bodies[i].group, i / 3);
        EXPECT_EQ(pool->bodies[i].component, i % 3);
    }
    EXPECT_EQ(host.count(PhysicsCall::SetActive), 108u);
    // Group g owns bodies 3g to 3g + 2, so the last group, 35, covers 105 to 107, which are ids
    // 634 to 636.
    EXPECT_EQ(*pool->pool_indices(35), (std::array<std::size_t, 3>{105, 106, 107}));
    EXPECT_EQ(pool->pool_indices(36).error(), HostPhysicsError::InvalidArgument);
    const auto head = deployable_debris::deployable_component_shape(1);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->half_extents(), (std::array<float, 3>{3.1625f, 1.65625f, 2.6875f}));
    EXPECT_EQ(deployable_debris::deployable_component_shape(3).error().kind,
              PhysicalArenaMaterializationErrorKind::InvalidCollisionPrimitive);
}

// Positions are in millimetres and angles in thousandths of a degree, so a yaw of 90000 is 90
// degrees. No aim is set here; tests that need one fill it in.
DeployableDebrisPose pose_of(std::uint64_t id) {
    DeployableDebrisPose pose;
    pose.x = 12000;
    pose.y = -3000;
    pose.z = 45500;
    pose.yaw = 90000;
    pose.deployable_id = id;
    pose.weapon_kind = 2;
    return pose;
}

TEST(DeployableHeroDebris, PartsTakeTheYawTheAimAndTheHeadHeight) {
    auto pose = pose_of(41);
    const auto lower = deployable_debris::component_motion(pose, 0);
    const auto head = deployable_debris::component_motion(pose, 1);
    const auto barrel = deployable_debris::component_motion(pose, 2);
    ASSERT_TRUE(lower && head && barrel);
    EXPECT_EQ(lower->transform.position,
              *drav_host_api::PhysicsVector3::try_new(12.0f, -3.0f, 45.5f));
    // Head and barrel start 11.5 above the deployable's base, the lower part at the base itself.
    EXPECT_EQ(head->transform.position.y(), -3.0f + 11.5f);
    EXPECT_EQ(barrel->transform.position.y(), -3.0f + 11.5f);
    // Without an aim all three parts take the deployable's yaw of 90 degrees.
    for (const auto* part : {&*lower, &*head, &*barrel}) {
        EXPECT_NEAR(part->transform.orientation.s(), std::sqrt(0.5f), 1e-6f);
        EXPECT_NEAR(part->transform.orientation.y(), std::sqrt(0.5f), 1e-6f);
    }
    pose.aim_present = true;
    pose.aim_yaw = -90000;
    pose.aim_pitch = 30000;
    const auto aimed_lower = deployable_debris::component_motion(pose, 0);
    const auto aimed_head = deployable_debris::component_motion(pose, 1);
    const auto aimed_barrel = deployable_debris::component_motion(pose, 2);
    ASSERT_TRUE(aimed_lower && aimed_head && aimed_barrel);
    EXPECT_EQ(aimed_lower->transform.orientation, lower->transform.orientation);
    // The head follows the aim's yaw but not its pitch: sin(-45 degrees) is -0.707, while a
    // pitched head would show -0.683 here.
    EXPECT_NEAR(aimed_head->transform.orientation.y(), -std::sqrt(0.5f), 1e-6f);
    // Yaw -45 degrees half-angle, pitch -15 degrees half-angle (the pitch is negated).
    const auto& q = aimed_barrel->transform.orientation;
    const float A = -0.78539816f, B = -0.26179939f;
    // These are the parts of the yaw quaternion multiplied by the pitch quaternion, in that order.
    // The opposite order would flip the sign of z. The values come to 0.683, -0.183, -0.683 and
    // -0.183.
    EXPECT_NEAR(q.s(), std::cos(A) * std::cos(B), 1e-6f);
    EXPECT_NEAR(q.x(), std::cos(A) * std::sin(B), 1e-6f);
    EXPECT_NEAR(q.y(), std::sin(A) * std::cos(B), 1e-6f);
    EXPECT_NEAR(q.z(), -std::sin(A) * std::sin(B), 1e-6f);
    // Velocities and spins depend only on the id and the component.
    auto moved = pose_of(41);
    moved.x = -70000;
    moved.yaw = 12345;
    const auto elsewhere = deployable_debris::component_motion(moved, 2);
    EXPECT_EQ(elsewhere->transform.linear_velocity, barrel->transform.linear_velocity);
    EXPECT_EQ(elsewhere->angular_velocity, barrel->angular_velocity);
    EXPECT_FALSE(deployable_debris::component_motion(pose, 3));
}

TEST(DeployableHeroDebris, SpawnsOncePerIdNeverForIdZeroAndDropsTheThirtySeventh) {
    RecordingPhysicsWorld host;
    auto pool = *PhysicalDeployableHeroDebris::materialize(host);
    host.clear_calls();
    // Id 0 is ignored with success: no entry is taken and the host gets no call.
    ASSERT_TRUE(pool.spawn(host, pose_of(0)));
    EXPECT_EQ(host.calls().size(), 0u);
    for (std::uint64_t id = 1; id <= 36; ++id)
        ASSERT_TRUE(pool.spawn(host, pose_of(id)));
    EXPECT_EQ(pool.dropped_destructions, 0u);
    // A repeated id succeeds without a second spawn. It must not count as a drop either, although
    // the pool is full at this point, so the duplicate is recognized before the capacity is
    // judged.
    ASSERT_TRUE(pool.spawn(host, pose_of(5)));  // already spawned
    EXPECT_EQ(pool.dropped_destructions, 0u);
    ASSERT_TRUE(pool.spawn(host, pose_of(37)));
    EXPECT_EQ(pool.dropped_destructions, 1u);
    EXPECT_EQ(pool.entries[4].deployable_id, 5u);
    EXPECT_EQ(pool.entries[4].group, 4);
    EXPECT_EQ(pool.entries[4].countdown, 150);
    // Id 5 took entry and group 4, so its component 1 is body 4 x 3 + 1 = 13.
    EXPECT_EQ(pool.bodies[13].deployable_id, 5u);
    EXPECT_EQ(pool.bodies[13].weapon_kind, 2);
    const auto expected = deployable_debris::component_motion(pose_of(5), 1);
    EXPECT_EQ(pool.bodies[13].transform, expected->transform);
    EXPECT_EQ(pool.bodies[13].angular_velocity, expected->angular_velocity);
}

TEST(DeployableHeroDebris, UpdatesAndTheUpkeepOfOneHundredAndFiftyTicks) {
    RecordingPhysicsWorld host;
    auto pool = *PhysicalDeployableHeroDebris::materialize(host);
    // Not in use: claimed, dropped.
    EXPECT_TRUE(pool.body_updated(update_of(530, 2.0f)));
    EXPECT_EQ(pool.bodies[1].transform, resting_transform());
    ASSERT_TRUE(pool.spawn(host, pose_of(9)));
    EXPECT_TRUE(pool.body_updated(update_of(530, 2.0f)));
    EXPECT_EQ(pool.bodies[1].transform, update_of(530, 2.0f).transform);
    // The pool's 108 ids run from 529 to 636, so 637 is the first one it does not claim.
    EXPECT_FALSE(pool.body_updated(update_of(637, 2.0f)));
    host.clear_calls();
    for (int tick = 1; tick <= 150; ++tick) {
        ASSERT_TRUE(pool.upkeep(host));
        EXPECT_EQ(pool.entries[0].in_use, tick < 150 ? 1u : 0u);
    }
    // The three calls are the release of the three bodies at the end; the other 149 upkeeps switch
    // nothing.
    EXPECT_EQ(host.count(PhysicsCall::SetActive), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pool.bodies[i].in_use, 0u);
        // Release also resets the stored motion, so a later spawn or reader finds no trace of the
        // previous deployable.
        EXPECT_EQ(pool.bodies[i].transform, resting_transform());
        EXPECT_EQ(pool.bodies[i].angular_velocity, zero_vector());
    }
}

TEST(DeployableHeroDebris, AHostRefusalTakesTheSpawnBack) {
    RecordingPhysicsWorld host;
    auto pool = *PhysicalDeployableHeroDebris::materialize(host);
    host.clear_calls();
    // Refuses the third and last body of the group, the case with the most to undo. The rollback
    // switches off 529, 530 and also 531, which had never been recorded as switched on.
    host.refuse_body(531, HostPhysicsError::Capacity);
    EXPECT_EQ(pool.spawn(host, pose_of(3)).error(), HostPhysicsError::Capacity);
    EXPECT_EQ(pool.entries[0].in_use, 0u);
    EXPECT_EQ(pool.bodies[0].in_use, 0u);
    std::vector<std::pair<std::uint32_t, bool>> switches;
    for (const auto& call : host.calls())
        if (call.call == PhysicsCall::SetActive) switches.emplace_back(call.body, call.active);
    EXPECT_EQ(switches, (std::vector<std::pair<std::uint32_t, bool>>{
                            {529, true}, {530, true}, {529, false}, {530, false}, {531, false}}));
}

}  // namespace

}  // namespace physical_structure_debris_test
