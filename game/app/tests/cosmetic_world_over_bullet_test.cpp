// The client's cosmetic world on the host's real physics (Bullet) over "rift-crucible": the ready
// world holds the arena and every debris pool, the same destruction throws the pieces the server
// throws, and a collapsed tower's pieces fall, come to rest and are put to sleep.

#include "drav_game_product/world_presentation/world_presentation.h"

#include "arena_data/tables.h"
#include "arena_loader.h"
#include "drav_game_product/world_presentation/tower_collapse.h"
#include "drav_runtime/cosmetic_destruction_physics.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "headless_test_host.h"
#include "presentation_fixture.h"
#include "runtime_fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

namespace cosmetic_world_over_bullet_test {

namespace wp = drav_game_product::world_presentation;
using drav_game_product::WorldPresentation;

namespace {

constexpr std::uint8_t kAwake = 8;  // the sleep rule's awake bit of a debris record

// Client stores the address of this data in its combat context and passes it again on each build,
// so the fixture has to keep the arena alive, and in one place, for as long as a client exists.
const arena_data::PreparedArenaData& crucible() {
    return drav_runtime_test::generated_arena("rift-crucible").data;
}

// The static keeps the packaged products alive for the rest of the run and loads them on the first
// call only, so the reference handed out here never dangles in a client's context.
const drav_ship_data::PreparedShip& ship_definition() {
    static const auto products = drav_runtime_test::packaged_ship_products();
    return *products.ship;
}

// A remote client's world presentation on its own headless host.
struct Client {
    // The order of these members matters: `host` is built from `log` and `headless`, so both have
    // to be declared above it. Destruction runs the other way, so `world` goes before the host it
    // was built on.
    drav_headless::HeadlessTestHost headless;
    wp_test::RecordingLog log;
    wp::PresentationHost host{log, headless.host()};
    std::unique_ptr<WorldPresentation> world = std::make_unique<WorldPresentation>();
    std::vector<drav_protocol::EliminationEvent> eliminations;
    std::vector<wp::QueuedPresentationEffect> requests;
    wp::StrategicComparisonState strategic;
    // While this is false, run() passes a null strategic record, so a test that stages only ship
    // events never shows the client a tower or deployable state.
    bool strategic_present = false;
    wp::CombatContext context;

    Client() {
        context.ship_definition = &ship_definition();
        context.arena = &crucible();
    }
    // Passes the same arena and the same name each time. A second call is therefore the repeat
    // that must leave an existing world alone, which the first test relies on.
    void build() {
        world->update_cosmetic_physics(host, true, &crucible(), "rift-crucible",
                                       &ship_definition());
    }
    // Runs one frame. The intake is rebuilt on each call and points at this client's own members,
    // so a test stages input by filling them before the call. A delta of 0 delivers records and
    // events without letting time pass, which keeps freshly thrown pieces at their spawn pose.
    bool run(float delta) {
        context.delta = delta;
        wp::CombatIntake intake{&eliminations, &requests, strategic_present ? &strategic : nullptr};
        return world->advance_combat_effects(host, context, intake);
    }
};

using wp_test::burst_sockets;
using wp_test::standing;

// A socket's tower falls in the client's strategic record (one record standing, the next fallen).
void collapse(Client& client, std::uint32_t socket) {
    client.strategic = standing(crucible(), 1);
    client.strategic_present = true;
    // A failed ASSERT returns from this helper only, not from the test that called it, so the
    // caller has to look at HasFatalFailure() before it goes on.
    ASSERT_TRUE(client.run(0.0f));
    client.strategic = standing(crucible(), 2);
    // Only this socket differs from a standing arena, so the pieces that appear can come from no
    // other tower.
    client.strategic.sockets[socket].structure = 0;
    ASSERT_TRUE(client.run(0.0f));
}

}  // namespace

TEST(CosmeticWorldOverBullet, ReadyWorldHoldsTheArenaAndEveryDebrisPool) {
    Client client;
    client.build();
    ASSERT_TRUE(client.world->cosmetic.world.has_value());
    ASSERT_EQ(client.log.lines.size(), 1u);
    const auto& line = client.log.lines[0].text;
    // rfind with start position 0 can match only at the beginning of the line, so comparing its
    // result with 0 is a starts-with test. The counts that follow the prefix are read separately
    // below.
    ASSERT_EQ(line.rfind("[cosmetic-physics] phase=ready owner=remote-rendered "
                         "arena=rift-crucible staticCompounds=",
                         0),
              0u)
        << line;
    unsigned compounds = 0;
    unsigned terrain = 0;
    // sscanf returns how many numbers it converted. Demanding 2 makes sure both counts were really
    // read, not left at their initial 0.
    ASSERT_EQ(std::sscanf(line.c_str(),
                          "[cosmetic-physics] phase=ready owner=remote-rendered "
                          "arena=rift-crucible staticCompounds=%u terrainBodies=%u",
                          &compounds, &terrain),
              2)
        << line;
    EXPECT_GT(compounds, 0u);
    EXPECT_GT(terrain, 0u);

    // The host's world holds the arena's statics and every pooled debris body, nothing else.
    const auto& world = *client.world->cosmetic.world;
    // Ship debris has two pools, the wrecks and the smaller pieces, and both count towards the
    // bodies expected in the host.
    const std::size_t debris = world.tower_debris.bodies.size() +
                               world.deployable_debris.bodies.size() +
                               world.ship_debris.wrecks.size() + world.ship_debris.debris.size();
    EXPECT_EQ(world.deployable_debris.bodies.size(), 108u);
    EXPECT_EQ(world.ship_debris.wrecks.size(), 16u);
    // The compound and terrain counts come from the log line and the body count from the host, so
    // this equality checks the two against each other: a body too many, a body missing or a
    // misreported count each break it.
    EXPECT_EQ(client.headless.physics_body_count(), compounds + terrain + debris);

    // The same arena keeps the world: nothing more is created and nothing more is said.
    client.build();
    EXPECT_EQ(client.headless.physics_body_count(), compounds + terrain + debris);
    // A world torn down and built again could end with the same number of bodies. The log is the
    // second witness, as another ready line would raise this count to 2.
    EXPECT_EQ(client.log.lines.size(), 1u);
}

// Feeds one destruction through two paths and compares the results exactly. The server side calls
// the debris pools directly, while the client side gets protocol events, sampled ships and
// strategic records. Neither side advances time after the spawn, so the poses and spins still hold
// their thrown values and need no tolerance.
TEST(CosmeticWorldOverBullet, ClientWorldThrowsTheServersPieces) {
    const auto& arena = crucible();
    const auto sockets = burst_sockets(arena);
    ASSERT_FALSE(sockets.empty());
    // The client's strategic record further down repeats these numbers in another field order:
    // position 41000, 2500, -17000, then 45000, 30000 and 12000, with 901 near the front. Change
    // one place and the other has to follow, or the pieces will differ.
    const drav_runtime::DeployableDebrisPose pose{41000, 2500,  -17000, 45000, 901,
                                                  30000, 12000, true,   1};

    // The server's pools on its own Bullet world: a ship destroyed by a kinetic rocket, a
    // socket's tower without an impact and one deployable.
    drav_runtime::RenderedCosmeticDestructionPhysics server;
    {
        drav_headless::HeadlessTestHost headless;
        auto built = drav_runtime::build_cosmetic_destruction_physics(headless.host(), arena,
                                                                      &ship_definition());
        ASSERT_TRUE(built.has_value());
        server = std::move(built->physics);
        std::array<std::optional<drav_runtime::PhysicalPlayerShip>, drav_runtime::kShipSlots>
            ships{};
        // The slot index has to equal victim_player_id in the event below, since that is what ties
        // the destruction to this ship's position and velocity.
        ships[6] = drav_runtime::PhysicalPlayerShip{};
        ships[6]->vitality.armor = 0.0f;
        // The impact point in the event, 3000, 1200, 800, is this position times 100, so the
        // rocket hits exactly at the ship's own origin. Moving the ship means moving the impact on
        // both sides.
        ships[6]->transform.position = *drav_host_api::PhysicsVector3::try_new(30.0f, 12.0f, 8.0f);
        ships[6]->transform.linear_velocity =
            *drav_host_api::PhysicsVector3::try_new(20.0f, 0.0f, 5.0f);
        // The elimination is recorded first and synchronize() then runs with the ship states. By
        // that time the seed, weapon and impact have to be known, because the wreck and its pieces
        // are thrown from them.
        server.ship_debris.record_destruction(drav_runtime::CombatEliminationEvent{
            .destruction_seed = 0xBEEF,
            .destruction_impact =
                drav_runtime::CombatDestructionImpact{{3000, 1200, 800}, {0, 0, 1000}, 9000},
            .weapon = drav_runtime::CombatWeapon::KineticRocket,
            .victim_player_id = 6});
        ASSERT_TRUE(server.ship_debris.synchronize(headless.host(), &ship_definition(), ships,
                                                   drav_runtime::AuthoritativePlasmaWeaponWorld{}));
        ASSERT_TRUE(server.tower_debris.spawn(headless.host(), arena, sockets[0], std::nullopt));
        ASSERT_TRUE(server.deployable_debris.spawn(headless.host(), pose));
    }  // the server's world ends with its host

    Client client;
    client.build();
    ASSERT_TRUE(client.world->cosmetic.world.has_value());
    // The client knows the victim only through its sampled world, so the server ship's position,
    // velocity and zero armor are repeated here. The ship is already hidden, as a destroyed ship
    // would be.
    auto victim = wp_test::live_ship(6, {30.0f, 12.0f, 8.0f});
    victim.visible = false;
    victim.armor = 0.0f;
    victim.velocity = {20.0f, 0.0f, 5.0f};
    client.world->sampled_world = wp_test::world_of({victim});
    // The fixture's event carries the same seed, 0xBEEF, as the server's. Its fields are taken
    // out, given the weapon and the impact, and built into a new event through try_new.
    auto fields = wp_test::elimination(6, 2, 1, 0xBEEF).fields();
    fields.weapon = drav_protocol::elimination::EliminationWeapon::KineticRocket;
    fields.impact = *drav_protocol::elimination::EliminationDestructionImpact::try_new(
        {3000, 1200, 800}, {0, 0, 1000}, 9000);
    client.eliminations.push_back(*drav_protocol::elimination::EliminationEvent::try_new(fields));
    client.strategic = standing(arena, 1);
    // This record and the next one for the deployable differ only in the second-last value, 2 here
    // and 3 there. That step is what the client has to read as a destruction, since the rest stays
    // as it was.
    client.strategic.deployables[0] = {false, 901, {41000, 2500, -17000}, 45000, 30000, 12000, 1,
                                       2,     1};
    client.strategic_present = true;
    ASSERT_TRUE(client.run(0.0f));
    client.strategic = standing(arena, 2);
    client.strategic.sockets[sockets[0]].structure = 0;
    client.strategic.deployables[0] = {false, 901, {41000, 2500, -17000}, 45000, 30000, 12000, 1,
                                       3,     1};
    ASSERT_TRUE(client.run(0.0f));

    const auto& cosmetic = *client.world->cosmetic.world;
    // Both sides must have used the first wreck slot. Without these two checks a pair of idle
    // slots would compare equal and prove nothing.
    ASSERT_TRUE(server.ship_debris.wrecks[0].in_use);
    ASSERT_TRUE(cosmetic.ship_debris.wrecks[0].in_use);
    EXPECT_EQ(server.ship_debris.wrecks[0].transform, cosmetic.ship_debris.wrecks[0].transform);
    EXPECT_EQ(server.ship_debris.wrecks[0].angular_velocity,
              cosmetic.ship_debris.wrecks[0].angular_velocity);
    // The whole pool is walked, so a piece that exists on one side only fails on in_use. Slots
    // idle on the server are then skipped, as their leftover pose carries no meaning.
    for (std::size_t i = 0; i < server.ship_debris.debris.size(); ++i) {
        EXPECT_EQ(server.ship_debris.debris[i].in_use, cosmetic.ship_debris.debris[i].in_use) << i;
        if (!server.ship_debris.debris[i].in_use) continue;
        EXPECT_EQ(server.ship_debris.debris[i].transform, cosmetic.ship_debris.debris[i].transform)
            << i;
        EXPECT_EQ(server.ship_debris.debris[i].angular_velocity,
                  cosmetic.ship_debris.debris[i].angular_velocity)
            << i;
    }
    // Counts the server's pieces so that the comparison cannot pass on two empty pools: one tower
    // has to throw exactly three.
    std::size_t live = 0;
    for (std::size_t i = 0; i < server.tower_debris.bodies.size(); ++i) {
        live += server.tower_debris.bodies[i].in_use;
        EXPECT_EQ(server.tower_debris.bodies[i].in_use, cosmetic.tower_debris.bodies[i].in_use);
        EXPECT_EQ(server.tower_debris.bodies[i].transform,
                  cosmetic.tower_debris.bodies[i].transform);
        EXPECT_EQ(server.tower_debris.bodies[i].angular_velocity,
                  cosmetic.tower_debris.bodies[i].angular_velocity);
    }
    EXPECT_EQ(live, 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cosmetic.deployable_debris.bodies[i].in_use, 1u);
        EXPECT_EQ(server.deployable_debris.bodies[i].transform,
                  cosmetic.deployable_debris.bodies[i].transform);
        EXPECT_EQ(server.deployable_debris.bodies[i].angular_velocity,
                  cosmetic.deployable_debris.bodies[i].angular_velocity);
    }
}

TEST(CosmeticWorldOverBullet, CollapsedTowerPiecesFallAndArePutToSleep) {
    Client client;
    client.build();
    ASSERT_TRUE(client.world->cosmetic.world.has_value());
    const auto sockets = burst_sockets(crucible());
    ASSERT_FALSE(sockets.empty());
    collapse(client, sockets[0]);
    if (HasFatalFailure()) return;

    // A reference into the live pool, not a copy, so each run() below shows up in it. It stays
    // valid only while the client keeps this same cosmetic world.
    const auto& towers = client.world->cosmetic.world->tower_debris;
    std::vector<std::size_t> pieces;
    // Runs parallel to `pieces`: entry k is the height at which pieces[k] was thrown, taken before
    // the first step with a nonzero delta.
    std::vector<float> spawned_height;
    for (std::size_t i = 0; i < towers.bodies.size(); ++i) {
        if (towers.bodies[i].in_use == 0) continue;
        pieces.push_back(i);
        spawned_height.push_back(towers.bodies[i].transform.position.y());
    }
    ASSERT_EQ(pieces.size(), 3u);

    // Bullet moves the pieces and reports them back; within the awake limit (102 steps) and a
    // margin, every piece is switched off, whether it came to rest or not.
    std::vector<bool> moved(pieces.size(), false);
    // Declared outside the loop because its final value is the result: the index of the first
    // frame after which no piece was awake, or 180 if that never came.
    std::size_t frame = 0;
    for (; frame < 180; ++frame) {
        ASSERT_TRUE(client.run(1.0f / 60.0f)) << frame;
        bool awake = false;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const auto& piece = towers.bodies[pieces[k]];
            // Checked before the awake bit is read, because a slot that has been given back would
            // otherwise look like a piece that went to sleep.
            ASSERT_NE(piece.in_use, 0u) << "the set expired before its pieces slept";
            const auto& p = piece.transform.position;
            ASSERT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z()));
            // Latches once the height differs at all from the spawn height, so a piece that moved
            // early and lies still later counts as moved.
            moved[k] = moved[k] || p.y() != spawned_height[k];
            awake = awake || (piece.update_state & kAwake) != 0;
        }
        if (!awake) break;
    }
    // At one step per frame, the limit of 102 steps is reached at frame index 101. The bound of
    // 110 leaves a few frames of margin, and running through all 180 frames fails here.
    EXPECT_LT(frame, 110u) << "pieces still awake after the awake limit";
    for (std::size_t k = 0; k < pieces.size(); ++k)
        EXPECT_TRUE(moved[k]) << "piece " << pieces[k] << " never moved";
    for (const auto& line : client.log.texts())
        EXPECT_EQ(line.find("phase=fallback"), std::string::npos) << line;
}

}  // namespace cosmetic_world_over_bullet_test
