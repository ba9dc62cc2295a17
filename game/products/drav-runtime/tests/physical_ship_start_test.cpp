// The physical world's start over a recording host: refusals, the body-id plan and what every
// body is created with, the arena's static bodies and the spawn poses.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <numeric>

#include "arena_loader.h"
#include "drav_core/bits.h"
#include "drav_runtime/physical_ship_start.h"
#include "drav_runtime/runtime.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"
#include "tiny_arena.h"

namespace drav_runtime {
namespace physical_ship_start_test {

namespace {

using drav_host_api::HostPhysicsError;
using drav_runtime_test::PhysicsCall;
using drav_runtime_test::RecordedPhysicsCall;
using drav_runtime_test::RecordingPhysicsWorld;
using Kind = PhysicalShipWorldStartErrorKind;
using ArenaKind = PhysicalArenaMaterializationErrorKind;

// Copies the matching calls in the order they were recorded, so callers can check order within one
// kind of call.
std::vector<RecordedPhysicsCall> calls_of(const RecordingPhysicsWorld& world, PhysicsCall call) {
    std::vector<RecordedPhysicsCall> out;
    for (const auto& c : world.calls()) {
        if (c.call == call) out.push_back(c);
    }
    return out;
}

// The ASSERT leaves only this helper, not the calling test, so a call without properties fails
// here and the caller goes on. Zero damping is expected of all bodies checked through it.
void expect_properties(const RecordedPhysicsCall& call, float mass, std::uint32_t group,
                       std::uint32_t mask, bool creation, bool no_response) {
    ASSERT_TRUE(call.properties) << call.body;
    EXPECT_EQ(call.properties->mass(), mass) << call.body;
    EXPECT_EQ(call.properties->group(), group) << call.body;
    EXPECT_EQ(call.properties->mask(), mask) << call.body;
    EXPECT_EQ(call.properties->creation_flag(), creation) << call.body;
    EXPECT_EQ(call.properties->no_contact_response(), no_response) << call.body;
    EXPECT_EQ(call.properties->linear_damping(), 0.0f) << call.body;
    EXPECT_EQ(call.properties->angular_damping(), 0.0f) << call.body;
}

// Walks the host's call log with one cursor, index, which moves past each call as it is checked.
// An added, missing or reordered call therefore shifts everything after it, and a new kind of body
// needs its own step at the right place in the walk.
TEST(PhysicalShipStart, MaterializesRiftCrucibleInIdOrder) {
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 12);
    // With debris off, the projectile bodies are the last ones created, and the log can be held to
    // ids up to 428.
    runtime.hero_debris = false;
    RecordingPhysicsWorld host;
    const auto started = runtime.start_physical_ship_world(host);
    ASSERT_TRUE(started) << message(started.error());
    // The result has two layers: an error, or a flag telling whether a world was really started. A
    // runtime with nothing to start gives false without an error.
    EXPECT_TRUE(*started);
    ASSERT_TRUE(runtime.physical_ship_world);
    const auto& world = *runtime.physical_ship_world;

    ASSERT_FALSE(host.calls().empty());
    EXPECT_EQ(host.calls()[0].call, PhysicsCall::CreateWorld);
    EXPECT_EQ(host.count(PhysicsCall::DestroyWorld), 0u);

    // Arena solids from 49 with up to eight boxes each, then heightfields on the same counter.
    const auto& bodies = world.arena_bodies;
    ASSERT_GT(bodies.solid_body_count, 0u);
    EXPECT_EQ(bodies.bodies.size(), bodies.solid_body_count);
    std::uint32_t expected_id = kFirstArenaBodyId;
    // Entry 0 is the creation of the world, so bodies begin at 1.
    std::size_t index = 1;
    for (const auto& record : bodies.bodies) {
        const auto& call = host.calls()[index++];
        ASSERT_EQ(call.call, PhysicsCall::CreateBody);
        EXPECT_EQ(call.body, expected_id);
        EXPECT_EQ(record.body_id, expected_id);
        EXPECT_EQ(call.shape_count, record.box_count);
        EXPECT_GE(record.box_count, 1);
        EXPECT_LE(record.box_count, 8);
        // Mass 0 with group 1. The mask 0xc6 is 128 + 64 + 4 + 2: the hulls (2), the projectiles
        // (4) and the debris groups 64 and 128.
        expect_properties(call, 0.0f, 1, 0xc6, false, false);
        // The body itself sits at the identity pose, so the boxes get their place in the world
        // from their own shape centres.
        EXPECT_EQ(call.transform, identity_transform());
        ++expected_id;
    }
    for (std::uint32_t h = 0; h < bodies.heightfield_body_count; ++h) {
        const auto& call = host.calls()[index++];
        ASSERT_EQ(call.call, PhysicsCall::CreateHeightfield);
        EXPECT_EQ(call.body, expected_id++);
        EXPECT_EQ(call.heightfield_group, 8u);
        // 0xc4 is the solids' mask 0xc6 without the 2, so heightfields do not pair with hulls. The
        // hull mask 0x11 agrees, as it lacks the heightfields' group 8.
        EXPECT_EQ(call.heightfield_mask, 0xc4u);
    }
    // The counter has now passed solids and heightfields, and strategic bodies must take over
    // exactly here.
    EXPECT_EQ(bodies.first_strategic_body_id, expected_id);

    // Hull and shield of each slot, at the spawn pose.
    std::size_t inactive = 0;
    // Twelve per team make 24 slots. Hulls take ids 1 to 24 and shields 25 to 48, which is why
    // arena bodies begin at 49. Hull and shield are created in pairs, not all hulls first.
    for (std::uint32_t s = 0; s < 24; ++s) {
        const auto& hull = host.calls()[index++];
        const auto& shield = host.calls()[index++];
        ASSERT_EQ(hull.call, PhysicsCall::CreateBody);
        EXPECT_EQ(hull.body, s + 1);
        // The mask 0x11 is 16 + 1, where 1 is the group of the arena solids.
        expect_properties(hull, 200.0f, 2, 0x11, true, false);
        EXPECT_EQ(hull.shape_count, 9);
        ASSERT_EQ(shield.call, PhysicsCall::CreateBody);
        EXPECT_EQ(shield.body, s + 25);
        // Group 32 with mask 4 pairs the shield with projectiles only, and it reports contacts
        // without pushing back.
        expect_properties(shield, 0.0f, 32, 4, true, true);
        EXPECT_EQ(shield.shape_count, 1);
        EXPECT_EQ(shield.first_shape_kind, drav_host_api::PhysicsShapeKind::sphere());
        // The two bodies share one pose, and the ship record must hold the same pose.
        EXPECT_EQ(hull.transform, shield.transform);
        const auto& ship = world.ships[s];
        ASSERT_TRUE(ship);
        EXPECT_EQ(ship->transform, *hull.transform);
        const auto slot = runtime.player_control_world->slot(
            drav_gameplay::PlayerId{static_cast<std::uint8_t>(s)});
        const auto fleet = runtime.power_grid_match->fleet().ship_by_handle(slot->fleet_handle);
        ASSERT_TRUE(fleet);
        EXPECT_EQ(ship->active, fleet->active);
        // A ship whose fleet entry is inactive still gets its record and bodies, but waits in the
        // queue to materialize.
        EXPECT_EQ(ship->materialization_queued, !fleet->active);
        EXPECT_EQ(ship->spawn_pad_position,
                  (std::array<std::int32_t, 2>{fleet->home.x, fleet->home.z}));
        if (!fleet->active) {
            ++inactive;
            // The switch-off calls come right after the slot's own pair of creations, hull first,
            // before the next slot begins.
            for (const std::uint32_t body : {s + 1, s + 25}) {
                const auto& off = host.calls()[index++];
                EXPECT_EQ(off.call, PhysicsCall::SetActive);
                EXPECT_EQ(off.body, body);
                EXPECT_FALSE(off.active);
            }
        }
        EXPECT_EQ(ship->ramming_immunity_remaining, 2.0f);
        EXPECT_EQ(ship->vitality.shield, 100.0f);
        EXPECT_EQ(ship->team, s < 12 ? 0 : 1);
    }

    // At least one ship must be active, or the checks above would have seen only the inactive
    // case.
    EXPECT_LT(inactive, 24u);
    // Strategic bodies continue the arena counter.
    std::uint32_t strategic = 0;
    // Ends at the first creation whose id lies in the projectile range. Other calls may stand
    // between the strategic creations, so only creations are counted.
    while (host.calls()[index].call != PhysicsCall::CreateBody ||
           host.calls()[index].body < kFirstPlasmaBodyId) {
        const auto& call = host.calls()[index++];
        if (call.call == PhysicsCall::CreateBody) {
            EXPECT_EQ(call.body, expected_id + strategic);
            ++strategic;
        }
    }
    // The stored next id must agree with the number of strategic bodies seen in the log.
    EXPECT_EQ(bodies.next_body_id, expected_id + strategic);

    // Projectile bodies, each switched off right after its creation.
    for (std::uint32_t id = kFirstPlasmaBodyId; id <= 428; ++id) {
        const auto& create = host.calls()[index++];
        const auto& off = host.calls()[index++];
        ASSERT_EQ(create.call, PhysicsCall::CreateBody);
        EXPECT_EQ(create.body, id);
        // 0x3b is 32 + 16 + 8 + 2 + 1, which takes in shields, heightfields, hulls and solids but
        // not the projectiles' own group 4.
        expect_properties(create, 0.0f, 4, 0x3b, true, false);
        // A rocket body is the box its sweeps assume: half length 0.8968799 (0x3f6599ec).
        const std::array<float, 3> half =
            id < kFirstGuidedBodyId
                ? std::array<float, 3>{0.32f, 0.32f, 0.85f}
                : std::array<float, 3>{0.21f, 0.21f, drav_core::bit_cast<float>(0x3f6599ecu)};
        // An exact comparison. The rocket's half length is built from its bits so that no decimal
        // rounding comes between.
        EXPECT_EQ(create.first_shape_half_extents, half);
        ASSERT_EQ(off.call, PhysicsCall::SetActive);
        EXPECT_EQ(off.body, id);
        EXPECT_FALSE(off.active);
    }
    // Without hero debris nothing above 428.
    for (const auto& call : host.calls())
        EXPECT_LE(call.body, 428u);

    EXPECT_TRUE(runtime.plasma_weapon_world && runtime.guided_weapon_world &&
                runtime.sustained_beam_world && runtime.decoy_flare_world && runtime.combat_world);
    // A second start is refused and changes nothing.
    const std::size_t before = host.call_count();
    const auto again = runtime.start_physical_ship_world(host);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, Kind::AlreadyStarted);
    // The unchanged call count shows that the refusal came before the host was touched.
    EXPECT_EQ(host.call_count(), before);
}

// Three different outcomes: nothing to start, something missing, and the wrong phase. In the first
// two the host must receive no call.
TEST(PhysicalShipStart, RefusesIncompleteRuntimes) {
    {
        auto runtime = DravRuntime::server_defaults(drav_runtime_test::packaged_ship_products(), 7);
        ASSERT_TRUE(runtime.initialize());
        RecordingPhysicsWorld host;
        const auto started = runtime.start_physical_ship_world(host);
        ASSERT_TRUE(started);
        // Without a roster there is no world to start. That is a success with the value false, not
        // an error.
        EXPECT_FALSE(*started);
        EXPECT_EQ(host.call_count(), 0u);
    }
    {
        auto runtime = DravRuntime::server_defaults(drav_runtime_test::packaged_ship_products(), 7);
        // A roster alone, without an arena or a match, is an incomplete set and so an error.
        ASSERT_TRUE(runtime.start_player_control_world(2));
        ASSERT_TRUE(runtime.initialize());
        RecordingPhysicsWorld host;
        const auto started = runtime.start_physical_ship_world(host);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().kind, Kind::IncompleteComposition);
        EXPECT_EQ(message(started.error()),
                  "physical ship world requires ship, arena, roster and match");
        EXPECT_EQ(host.call_count(), 0u);
    }
    {
        auto runtime = DravRuntime::server_defaults(drav_runtime_test::packaged_ship_products(), 7);
        // initialize() was never called, so the start is refused and the error carries the phase
        // the runtime was in.
        RecordingPhysicsWorld host;
        const auto started = runtime.start_physical_ship_world(host);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().kind, Kind::InvalidLifecycle);
        EXPECT_EQ(started.error().phase, static_cast<std::uint8_t>(RuntimePhase::Created));
    }
}

TEST(PhysicalShipStart, DeadFleetEntryStartsInactiveWithBothBodiesOff) {
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 1);
    runtime.hero_debris = false;
    const auto handle =
        runtime.player_control_world->slot(drav_gameplay::PlayerId{1})->fleet_handle;
    // The ship is destroyed before the physical world exists, so the start itself has to notice
    // the inactive fleet entry.
    ASSERT_TRUE(runtime.power_grid_match->destroy_physical_ship(handle));
    RecordingPhysicsWorld host;
    ASSERT_TRUE(runtime.start_physical_ship_world(host));
    const auto& ship = runtime.physical_ship_world->ships[1];
    ASSERT_TRUE(ship);
    EXPECT_FALSE(ship->active);
    EXPECT_TRUE(ship->materialization_queued);
    EXPECT_TRUE(ship->shield_body_inactive);
    std::vector<std::uint32_t> switched_off;
    for (const auto& call : calls_of(host, PhysicsCall::SetActive)) {
        // Projectile bodies are switched off as well; ids up to 48 keep only hulls and shields.
        if (call.body <= 48) switched_off.push_back(call.body);
    }
    // Slot 1 owns hull 1 + 1 = 2 and shield 1 + 25 = 26, switched off in that order.
    EXPECT_EQ(switched_off, (std::vector<std::uint32_t>{2, 26}));
    EXPECT_TRUE(runtime.physical_ship_world->ships[0]->active);
}

TEST(PhysicalShipStart, FailedMaterializationDestroysTheWorldAndChangesNothing) {
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    RecordingPhysicsWorld host;
    // Body 3 is the hull of slot 2, so the refusal comes when the arena bodies and two ships
    // already exist and there is something to undo.
    host.refuse_body(3, HostPhysicsError::BodyExists);
    const auto started = runtime.start_physical_ship_world(host);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind, Kind::Host);
    EXPECT_EQ(started.error().host, HostPhysicsError::BodyExists);
    EXPECT_EQ(message(started.error()), "native host rejected the physical ship world");
    // The half-built host world is destroyed once, and the runtime is left without a ship world,
    // so no record points at bodies that are gone.
    EXPECT_EQ(host.count(PhysicsCall::DestroyWorld), 1u);
    EXPECT_FALSE(runtime.physical_ship_world);
    EXPECT_FALSE(runtime.combat_world && runtime.physical_ship_world);

    // Solids needing id 257.
    auto crowded = drav_runtime_test::server_runtime("rift-crucible", 1);
    auto& spatial = crowded.arena->data.spatial;
    // 8 * 208 + 1 = 1665 boxes fill 208 bodies, ids 49 to 256, and leave one box that needs id
    // 257. Each entry is index 0, which is valid, so only the number of bodies can cause the
    // refusal.
    spatial.chunk_owned_collision_box_indices.assign(8 * 208 + 1, 0);
    spatial.chunks.resize(1);
    spatial.chunks[0].first_owned_collision_box_index = 0;
    spatial.chunks[0].owned_collision_box_index_count = 8 * 208 + 1;
    RecordingPhysicsWorld crowded_host;
    const auto refused = crowded.start_physical_ship_world(crowded_host);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::ArenaMaterialization);
    EXPECT_EQ(refused.error().materialization.kind, ArenaKind::Capacity);
    EXPECT_EQ(message(refused.error()), "compiled arena physics materialization failed");
    EXPECT_EQ(crowded_host.count(PhysicsCall::DestroyWorld), 1u);
    // All 208 bodies that fit were created before the refusal, so the limit is met while creating
    // and the world has to be destroyed afterwards.
    EXPECT_EQ(crowded_host.count(PhysicsCall::CreateBody), 208u);
}

TEST(PhysicalArenaWorld, ChunksPackEightBoxesPerBody) {
    auto data = drav_runtime_test::generated_arena("rift-crucible").data;
    // Without terrain no heightfield takes an id, so the numbers below come from the boxes alone.
    data.terrain_products.clear();
    data.spatial.chunks.resize(1);
    // Differs from the chunk's position 0 in the list, so the check on chunk_index proves that the
    // chunk's own index is recorded.
    data.spatial.chunks[0].index = 5;
    data.spatial.chunks[0].first_owned_collision_box_index = 0;
    // 17 boxes split into 8 + 8 + 1, giving bodies 49, 50 and 51 and a next id of 52.
    data.spatial.chunks[0].owned_collision_box_index_count = 17;
    data.spatial.chunk_owned_collision_box_indices.resize(17);
    std::iota(data.spatial.chunk_owned_collision_box_indices.begin(),
              data.spatial.chunk_owned_collision_box_indices.end(), 0u);
    RecordingPhysicsWorld host;
    const auto bodies = physical_arena_world::materialize_arena_bodies(host, data);
    ASSERT_TRUE(bodies);
    ASSERT_EQ(bodies->bodies.size(), 3u);
    EXPECT_EQ(bodies->bodies[0].box_count, 8);
    EXPECT_EQ(bodies->bodies[1].box_count, 8);
    EXPECT_EQ(bodies->bodies[2].box_count, 1);
    // Packing keeps the order of the owned list: the third body starts at entry 2 * 8 = 16, and
    // its unused places stay 0.
    EXPECT_EQ(bodies->bodies[2].box_indices[0], 16u);
    EXPECT_EQ(bodies->bodies[2].box_indices[1], 0u);
    EXPECT_EQ(bodies->bodies[1].chunk_index, 5u);
    EXPECT_EQ(bodies->bodies[2].body_id, 51u);
    EXPECT_EQ(bodies->next_body_id, 52u);

    // An owned index past the box table, or a span past the owned table.
    data.spatial.chunk_owned_collision_box_indices[3] =
        static_cast<std::uint32_t>(data.collision_boxes.size());
    auto bad = physical_arena_world::materialize_arena_bodies(host, data);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, ArenaKind::InvalidSpatialIndex);
    // The chunk now claims 18 entries of a table that holds 17.
    data.spatial.chunks[0].owned_collision_box_index_count = 18;
    bad = physical_arena_world::materialize_arena_bodies(host, data);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, ArenaKind::InvalidSpatialIndex);
}

TEST(PhysicalArenaWorld, TerrainGridsWithinTheHostLimits) {
    auto data = drav_runtime_test::generated_arena("rift-crucible").data;
    // Without chunks there are no solid bodies, so a heightfield takes the first arena id, 49.
    data.spatial.chunks.clear();
    // Builds a flat grid whose last sample rises to the declared maximum, so the result is valid
    // by itself. Each rejected case below then departs from it in one respect.
    const auto grid = [](std::uint32_t columns, std::uint32_t rows) {
        arena_data::ArenaTerrainProduct product;
        product.collision_domain.sample_spacing_millimeters = 1000;
        product.collision_domain.sample_count_x = columns;
        product.collision_domain.sample_count_z = rows;
        product.collision_heights_millimeters.assign(std::size_t{columns} * rows, 0);
        product.collision_heights_millimeters.back() = 3000;
        product.maximum_height_millimeters = 3000;
        return product;
    };
    struct Case {
        const char* name;
        arena_data::ArenaTerrainProduct product;
        bool accepted;
    };
    std::vector<Case> cases;
    // The largest accepted size in this table; one more column is refused.
    cases.push_back({"512 x 512", grid(512, 512), true});
    cases.push_back({"513 x 512", grid(513, 512), false});
    cases.push_back({"one column", grid(1, 4), false});
    cases.push_back({"one row", grid(4, 1), false});
    auto unreached = grid(4, 4);
    // No sample reaches the declared 4000, as the highest is 3000. The maximum has to be met, not
    // merely respected.
    unreached.maximum_height_millimeters = 4000;
    cases.push_back({"unreached maximum", unreached, false});
    auto short_table = grid(4, 4);
    // Leaves 15 heights for 4 x 4 samples.
    short_table.collision_heights_millimeters.pop_back();
    cases.push_back({"short table", short_table, false});
    auto overflowing = grid(4, 4);
    // Four samples 1000 apart reach 3000 beyond the origin, but only 10 are left before the 64-bit
    // limit.
    overflowing.collision_domain.origin_x_millimeters =
        std::numeric_limits<std::int64_t>::max() - 10;
    cases.push_back({"far edge overflows", overflowing, false});
    for (const auto& c : cases) {
        data.terrain_products = {c.product};
        RecordingPhysicsWorld host;
        const auto bodies = physical_arena_world::materialize_arena_bodies(host, data);
        EXPECT_EQ(bodies.has_value(), c.accepted) << c.name;
        if (c.accepted) {
            ASSERT_TRUE(bodies);
            EXPECT_EQ(bodies->heightfield_body_count, 1u);
            // The heightfield took 49, so strategic bodies begin at 50.
            EXPECT_EQ(bodies->first_strategic_body_id, 50u);
        } else if (!bodies) {
            EXPECT_EQ(bodies.error().kind, ArenaKind::InvalidTerrain) << c.name;
            EXPECT_EQ(message(bodies.error()),
                      "compiled arena terrain heightfield is not representable");
        }
    }
}

TEST(PhysicalArenaWorld, CollisionShapeAdmitsBoxesAndAxisRamps) {
    struct Case {
        arena_data::ArenaCollisionKind kind;
        int sx, sz;
        std::int32_t center_x;
        std::int32_t half_y;
        std::optional<drav_host_api::PhysicsShapeKind> expected;
    };
    using drav_host_api::PhysicsRampDirection;
    using drav_host_api::PhysicsShapeKind;
    const auto box = arena_data::ArenaCollisionKind::Box;
    const auto ramp = arena_data::ArenaCollisionKind::Ramp;
    // 16,777,216 is 2^24, the point beyond which a float no longer holds each integer. 16,777,217
    // would be rounded, so it is refused on either side of zero. A box must have no slope and no
    // zero extent, and a ramp must slope along exactly one axis.
    const Case cases[] = {
        {box, 0, 0, 16'777'216, 2, PhysicsShapeKind::box()},
        {box, 0, 0, 16'777'217, 2, std::nullopt},
        {box, 0, 0, -16'777'217, 2, std::nullopt},
        {box, 1, 0, 0, 2, std::nullopt},
        {box, 0, 0, 0, 0, std::nullopt},
        {ramp, -1, 0, 0, 2, PhysicsShapeKind::ramp(PhysicsRampDirection::NegativeX)},
        {ramp, 1, 0, 0, 2, PhysicsShapeKind::ramp(PhysicsRampDirection::PositiveX)},
        {ramp, 0, -1, 0, 2, PhysicsShapeKind::ramp(PhysicsRampDirection::NegativeZ)},
        {ramp, 0, 1, 0, 2, PhysicsShapeKind::ramp(PhysicsRampDirection::PositiveZ)},
        {ramp, 1, 1, 0, 2, std::nullopt},
        {ramp, 0, 0, 0, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        arena_data::ArenaCollisionBox b;
        b.kind = c.kind;
        b.slope_axis_x = c.sx;
        b.slope_axis_z = c.sz;
        b.center_x = c.center_x;
        b.half_extent_x = 3;
        b.half_extent_y = c.half_y;
        b.half_extent_z = 4;
        const auto shape = physical_arena_world::collision_shape(b);
        // Stops the test on a mismatch, because the code below reads c.expected whenever there is
        // a shape.
        ASSERT_EQ(shape.has_value(), c.expected.has_value()) << c.center_x << " " << c.sx;
        if (shape) {
            EXPECT_EQ(shape->kind(), *c.expected);
            EXPECT_EQ(shape->center().x(), static_cast<float>(c.center_x));
            // The half height can be fixed at 2 because the accepted cases all use that value.
            EXPECT_EQ(shape->half_extents(), (std::array<float, 3>{3.0f, 2.0f, 4.0f}));
        } else {
            EXPECT_EQ(shape.error().kind, ArenaKind::InvalidCollisionPrimitive);
        }
    }
}

TEST(PhysicalArenaWorld, StrategicIdsEndAt256) {
    PhysicalArenaBodies bodies;
    // Starts two short of the end: ids 255 and 256 are handed out and the third request fails.
    bodies.next_body_id = 255;
    EXPECT_EQ(bodies.take_strategic_body_id()->get(), 255u);
    EXPECT_EQ(bodies.take_strategic_body_id()->get(), 256u);
    const auto exhausted = bodies.take_strategic_body_id();
    ASSERT_FALSE(exhausted);
    EXPECT_EQ(exhausted.error().kind, ArenaKind::Capacity);
    // A failed request does not advance the counter, so asking again fails in the same way.
    EXPECT_EQ(bodies.next_body_id, 257u);
}

TEST(PhysicalShipSpawn, OrientationOfTheFourFacings) {
    struct Case {
        int fx, fz;
        std::array<float, 4> q;
        float yaw;
    };
    // The quaternion is listed as s, x, y, z and turns about y, so facing +z is the identity. For
    // 90 degrees both parts are cos 45 = sin 45 = 0.7071. The comparison is exact, so the half
    // turn must have s equal to 0, without the small remainder that a computed cosine of 90
    // degrees would leave.
    const Case cases[] = {{0, 1, {1, 0, 0, 0}, 0.0f},
                          {1, 0, {0.70710677f, 0, 0.70710677f, 0}, 90.0f},
                          {-1, 0, {0.70710677f, 0, -0.70710677f, 0}, -90.0f},
                          {0, -1, {0, 0, 1, 0}, 180.0f}};
    for (const auto& c : cases) {
        const auto spawn = spawn::spawn_orientation(c.fx, c.fz);
        ASSERT_TRUE(spawn);
        const auto& q = spawn->orientation;
        EXPECT_EQ((std::array<float, 4>{q.s(), q.x(), q.y(), q.z()}), c.q);
        EXPECT_EQ(spawn->yaw_degrees, c.yaw);
    }
    // A diagonal, no direction at all and a step longer than one are refused; only the four unit
    // facings count.
    for (const auto& [fx, fz] : {std::pair{1, 1}, std::pair{0, 0}, std::pair{0, 2}}) {
        const auto refused = spawn::spawn_orientation(fx, fz);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, Kind::InvalidSpawnFacing);
    }
}

TEST(PhysicalShipSpawn, PositionStandsSixAboveTheSupport) {
    const auto& arena = drav_runtime_test::generated_arena("rift-crucible").data;
    auto scratch = *arena_data::ArenaCollisionQueryScratch::try_for(arena);
    const auto& pad = arena.hangars.at(0).staging_pads.at(0);
    const auto position = spawn::spawn_position(arena, scratch, pad);
    ASSERT_TRUE(position);
    // Repeats the support query by hand, so the expected height comes from the arena's data and
    // not from a fixed number.
    arena_data::ArenaSupportQuery query{static_cast<float>(pad.world_x),
                                        static_cast<float>(pad.world_z),
                                        5.0f,
                                        5.0f,
                                        3,
                                        std::numeric_limits<float>::infinity(),
                                        false};
    const auto top = scratch.support_surface_top_within_including_terrain(arena, query);
    // Two checks in one: the query has to succeed, and it has to have found a surface.
    ASSERT_TRUE(top && *top);
    // The six units are added as 2.5 and then 3.5, in this order, because the exact comparison
    // depends on the float rounding of each step.
    EXPECT_EQ(position->y(), (**top + 2.5f) + 3.5f);
    EXPECT_EQ(position->x(), static_cast<float>(pad.world_x));

    auto far = pad;
    // 2^24 + 1 cannot be held exactly by a float. The refusal is reported as a missing spawn
    // height, like a pad without support.
    far.world_x = 16'777'217;
    const auto refused = spawn::spawn_position(arena, scratch, far);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::MissingSpawnHeight);
}

TEST(PhysicalShipSpawn, CoincidingPadsKeepEachTeamsOwnHangar) {
    // Takes a copy, since the pads are moved below and other tests use the generated arena too.
    auto arena = drav_runtime_test::generated_arena("rift-crucible").data;
    ASSERT_EQ(arena.hangars.size(), 2u);
    // Put team B's first pad on team A's first pad, facing the other way.
    auto& a_pad = arena.hangars[0].staging_pads.at(0);
    auto& b_pad = arena.hangars[1].staging_pads.at(0);
    ASSERT_EQ(arena.hangars[0].team_slot, "team-a");
    // Position alone can no longer tell the two pads apart, so only the choice of hangar by team
    // can give the right one.
    b_pad.world_x = a_pad.world_x;
    b_pad.world_z = a_pad.world_z;
    b_pad.facing_x = -a_pad.facing_x;
    b_pad.facing_z = -a_pad.facing_z;
    // Addresses are compared, so the function must return the arena's own pad and not an equal
    // one.
    EXPECT_EQ(spawn::own_hangar_pad(arena, 0, 0, a_pad.world_x, a_pad.world_z), &a_pad);
    EXPECT_EQ(spawn::own_hangar_pad(arena, 1, 0, a_pad.world_x, a_pad.world_z), &b_pad);
    // Swapped sides: team 0 uses "team-b".
    EXPECT_EQ(spawn::own_hangar_pad(arena, 0, 1, a_pad.world_x, a_pad.world_z), &b_pad);
    // A position that matches no pad of the team's hangar gives null, not the nearest pad.
    EXPECT_EQ(spawn::own_hangar_pad(arena, 0, 0, a_pad.world_x + 100000, a_pad.world_z), nullptr);
}

TEST(PhysicalShipProfile, CollisionShapesAndResources) {
    const auto products = drav_runtime_test::packaged_ship_products();
    ASSERT_TRUE(products.ship);
    const auto& arena = drav_runtime_test::generated_arena("rift-crucible").data;
    const auto resources = physical_world_resources(&*products.ship, arena);
    ASSERT_TRUE(resources);
    const auto& profile = resources->profiles.get();
    EXPECT_EQ(profile.hull_shapes.size(), 9u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_GT(profile.compound_reach[k], 0.0f);
        EXPECT_GT(profile.bounds_half_extents[k], 0.0f);
    }
    const auto& surface = products.ship->manifest().gameplayCollision.shieldSurface;
    // The product states the radius in millimetres and the profile holds it in units.
    EXPECT_EQ(profile.shield_radius, static_cast<float>(surface.radiusMillimeters) / 1000.0f);
    // The query scratch holds one mark for each collision box, so it belongs to this arena's box
    // table.
    EXPECT_EQ(resources->query_scratch.mark_count(), arena.collision_boxes.size());
    EXPECT_EQ(resources->query_scratch.epoch(), 1u);

    // A missing ship product is not an error here; the resources are built with an empty profile.
    const auto none = physical_world_resources(nullptr, arena);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->profiles.profile);

    auto shapes = products.ship->manifest().gameplayCollision.shapes;
    // An empty list is accepted and gives an empty result.
    EXPECT_TRUE(physical_ship_world::geometry::collision_shapes({}).value().empty());
    // Each change makes one shape invalid: an unsupported kind, a zero extent, a centre of 1e39,
    // beyond the float limit of about 3.4e38, and a NaN. A check written only as "not greater than
    // zero is wrong" must also catch the NaN, which fails any ordered comparison.
    for (const auto& breaker : std::vector<void (*)(drav_ship_data::ShipGameplayCollisionShape&)>{
             [](auto& s) { s.kind = "sphere"; }, [](auto& s) { s.halfExtents.y = 0.0; },
             [](auto& s) { s.center.x = 1e39; },
             [](auto& s) { s.halfExtents.z = std::numeric_limits<double>::quiet_NaN(); }}) {
        auto broken = shapes;
        // The last shape is the one broken, so the check has to go through the whole list.
        breaker(broken.back());
        const auto refused = physical_ship_world::geometry::collision_shapes(broken);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, Kind::InvalidShipBounds);
    }
}

TEST(PhysicalShipProfile, RosterAdmission) {
    const auto products = drav_runtime_test::packaged_ship_products();
    const auto full = AuthoritativePlayerControlWorld::start(12);
    EXPECT_TRUE(physical_ship_profiles::validate_roster_products(&*products.ship, full));
    // Thirteen per team: the first 24 slots pass, the 25th identity does not exist.
    const auto oversized = AuthoritativePlayerControlWorld::start(13);
    auto refused = physical_ship_profiles::validate_roster_products(&*products.ship, oversized);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::InvalidPlayerIdentity);
    // Without a ship any roster is refused.
    refused = physical_ship_profiles::validate_roster_products(nullptr, full);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::IncompleteComposition);
    // An empty roster needs no ship, so it passes even without one.
    EXPECT_TRUE(physical_ship_profiles::validate_roster_products(
        nullptr, AuthoritativePlayerControlWorld::start(0)));
    auto emptied = AuthoritativePlayerControlWorld::start(2);
    // Player 3 is the last of the four slots, so the check must reach the end of the roster.
    emptied.slot_mut(drav_gameplay::PlayerId{3}).reset();
    refused = physical_ship_profiles::validate_roster_products(&*products.ship, emptied);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::MissingPlayer);
    emptied.slot_mut(drav_gameplay::PlayerId{0}).reset();
    refused = physical_ship_profiles::validate_roster_products(nullptr, emptied);
    // The ship product is missing as well, yet the empty slot 0 is reported: a slot is checked for
    // its player before its product.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::MissingPlayer);
}

}  // namespace
}  // namespace physical_ship_start_test
}  // namespace drav_runtime

namespace drav_runtime {
namespace physical_ship_start_test {

namespace {

// Debris ids are not created in rising order: first from 429, then 529 to 636, then 513 to 528,
// and last from 465. The test follows the log in that order, so changing either the ranges or the
// order of creation breaks it.
TEST(PhysicalShipStart, HeroDebrisBodiesFollowInCreationOrder) {
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    runtime.hero_debris = true;
    RecordingPhysicsWorld host;
    ASSERT_TRUE(runtime.start_physical_ship_world(host));
    std::vector<std::uint32_t> debris;
    for (const auto& call : host.calls()) {
        // Keeps only the creations above the last projectile id, 428.
        if (call.call != PhysicsCall::CreateBody || call.body <= 428) continue;
        debris.push_back(call.body);
        // Every debris body is switched off right after its creation.
    }
    ASSERT_FALSE(debris.empty());
    std::size_t k = 0;
    std::uint32_t tower = 429;
    // Towers may use ids 429 to 464. How many are used depends on the arena, so the loop runs
    // until an id leaves that range.
    while (k < debris.size() && debris[k] < 465)
        EXPECT_EQ(debris[k++], tower++);
    EXPECT_GT(tower, 429u);  // the arena deploys tower products
    // This block is fixed: 636 - 529 + 1 = 108 bodies, all required.
    for (std::uint32_t id = 529; id <= 636; ++id) {
        ASSERT_LT(k, debris.size());
        EXPECT_EQ(debris[k++], id);
    }
    // Sixteen more bodies whose ids lie below the block created just before them.
    for (std::uint32_t id = 513; id <= 528; ++id) {
        ASSERT_LT(k, debris.size());
        EXPECT_EQ(debris[k++], id);
    }
    std::uint32_t ship_debris = 465;
    while (k < debris.size())
        EXPECT_EQ(debris[k++], ship_debris++);
    // ship_debris is one past the last id used, so 513 means that ids 465 to 512 are full without
    // running into the block at 513.
    EXPECT_LE(ship_debris, 513u);
    for (const auto& call : host.calls()) {
        if (call.call == PhysicsCall::CreateBody && call.body > 428) {
            ASSERT_TRUE(call.properties);
            // The group follows from the id range alone: 64 up to 464, 128 up to 528 and 256
            // above. The mask 9 is 8 + 1, so debris meets heightfields and solids but no ships or
            // projectiles.
            const std::uint32_t group = call.body < 465 ? 64u : call.body < 529 ? 128u : 256u;
            EXPECT_EQ(call.properties->group(), group) << call.body;
            EXPECT_EQ(call.properties->mask(), 9u) << call.body;
        }
    }
}

}  // namespace
}  // namespace physical_ship_start_test
}  // namespace drav_runtime

namespace drav_runtime {
namespace physical_ship_start_test {

namespace {

TEST(PhysicalShipSpawn, ASupportThreeHighGivesNine) {
    // The pad's top is 1 + 2 = 3, which gives 3 + 6 = 9. The cover above it has its top at 21 and
    // would give 27, so the result also shows that category 0x04 does not count as support.
    const auto arena = drav_runtime_test::tiny_arena(
        {drav_runtime_test::arena_box("pad", {64, 1, 64}, {10, 2, 10}, 0x02),
         drav_runtime_test::arena_box("cover", {64, 20, 64}, {10, 1, 10}, 0x04)});
    auto scratch = *arena_data::ArenaCollisionQueryScratch::try_for(arena);
    arena_data::ArenaSpawnPad pad;
    pad.world_x = 64;
    pad.world_z = 64;
    const auto position = spawn::spawn_position(arena, scratch, pad);
    ASSERT_TRUE(position);
    EXPECT_EQ(position->y(), 9.0f);
    // The pad ends at x = 64 + 10 = 74, which is 46 units away.
    pad.world_x = 120;  // no support within 5 units
    const auto missing = spawn::spawn_position(arena, scratch, pad);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, Kind::MissingSpawnHeight);
    EXPECT_EQ(message(missing.error()), "physical ship spawn has no compiled height");
}

}  // namespace
}  // namespace physical_ship_start_test
}  // namespace drav_runtime
