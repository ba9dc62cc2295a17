// The client's cosmetic world on "rift-crucible": its set-up, fallback and teardown, the debris of
// destroyed ships, towers and deployables, its fixed steps with the sleep rules, the collapse
// bursts, and debris that starts exactly as the server's.

#include "drav_game_product/world_presentation/world_presentation.h"

#include "arena_data/tables.h"
#include "arena_loader.h"
#include "drav_game_product/world_presentation/tower_collapse.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "presentation_fixture.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

namespace cosmetic_world_test {

namespace wp = drav_game_product::world_presentation;
using drav_game_product::WorldPresentation;
using drav_runtime_test::PhysicsCall;
using drav_runtime_test::RecordingPhysicsWorld;
using wp_test::RecordingLog;

namespace {

// Builds the client's debris world on a recording physics host, then checks body ids, log lines,
// step counts and debris states against what the host saw. A test first calls build, which creates
// the static arena and the switched-off debris, and then feeds eliminations or strategic snapshots
// through run. A collapse is found by comparing two snapshots, so tests that need one run a
// standing snapshot first. A delta of zero handles events without stepping physics. The arena is
// recognised by its address, so this function has to return the same object on each call.
const arena_data::PreparedArenaData& crucible() {
    return drav_runtime_test::generated_arena("rift-crucible").data;
}

const drav_ship_data::PreparedShip& ship_definition() {
    static const auto products = drav_runtime_test::packaged_ship_products();
    return *products.ship;
}

// One client with its host, world and input queues. The log and physics recorder come before the
// host that refers to them.
struct Client {
    RecordingLog log;
    RecordingPhysicsWorld physics;
    wp::PresentationHost host{log, physics};
    WorldPresentation world;
    std::vector<drav_protocol::EliminationEvent> eliminations;
    std::vector<wp::QueuedPresentationEffect> requests;
    wp::StrategicComparisonState strategic;
    // While this is false the intake gets a null pointer, so a test that does not care about
    // towers or deployables triggers no comparison with an empty state.
    bool strategic_present = false;
    wp::CombatContext context;

    // Sets the ship and arena once for all frames. They are separate from the arguments of build,
    // which decide what the debris world is made of.
    Client() {
        context.ship_definition = &ship_definition();
        context.arena = &crucible();
    }
    // The true argument selects the client that only renders a remote game. Passing false, as the
    // hosting test does, removes the world.
    void build(const arena_data::PreparedArenaData& arena = crucible(),
               const drav_ship_data::PreparedShip* ship = &ship_definition()) {
        world.update_cosmetic_physics(host, true, &arena, "rift-crucible", ship);
    }
    bool run(float delta) {
        context.delta = delta;
        wp::CombatIntake intake{&eliminations, &requests, strategic_present ? &strategic : nullptr};
        return world.advance_combat_effects(host, context, intake);
    }
};

// Lists body ids in the order of creation, heightfields included, since terrain takes ids from the
// same sequence as the other static bodies.
std::vector<std::uint32_t> created(const RecordingPhysicsWorld& host) {
    std::vector<std::uint32_t> ids;
    for (const auto& call : host.calls())
        if (call.call == PhysicsCall::CreateBody || call.call == PhysicsCall::CreateHeightfield)
            ids.push_back(call.body);
    return ids;
}

// A ship that is already down: not visible and without armor, but still moving, so its wreck has a
// velocity to inherit.
drav_client_network::InterpolatedShipFrame dead_ship(std::uint8_t player,
                                                     std::array<float, 3> position) {
    auto ship = wp_test::live_ship(player, position);
    ship.visible = false;
    ship.armor = 0.0f;
    ship.velocity = {20.0f, 0.0f, 5.0f};
    return ship;
}

// A scripted report for one body at height 5 that moves along x at the given speed. The try_new
// results are used unchecked, so the speed has to be a valid finite number.
drav_host_api::PhysicsBodyUpdate update_of(std::uint32_t body, float speed) {
    return {*drav_host_api::PhysicsBodyId::try_new(body),
            drav_host_api::PhysicsTransform{*drav_host_api::PhysicsVector3::try_new(0, 5, 0),
                                            drav_host_api::PhysicsOrientation::identity(),
                                            *drav_host_api::PhysicsVector3::try_new(speed, 0, 0)},
            *drav_host_api::PhysicsVector3::try_new(0, 0, 0)};
}

using wp_test::burst_sockets;
using wp_test::standing;

}  // namespace

TEST(CosmeticWorld, ReadyWorldHoldsTheArenaAndInactiveDebris) {
    Client client;
    client.build();
    ASSERT_TRUE(client.world.cosmetic.world.has_value());
    EXPECT_TRUE(client.world.cosmetic.built);
    EXPECT_EQ(client.world.cosmetic.built_for, &crucible());

    // A second host is filled by the shared builder to get the expected counts, so the test does
    // not depend on how many bodies the arena happens to have.
    RecordingPhysicsWorld reference;
    const auto counts =
        drav_runtime::build_cosmetic_destruction_physics(reference, crucible(), &ship_definition());
    ASSERT_TRUE(counts.has_value());
    ASSERT_EQ(client.log.lines.size(), 1u);
    EXPECT_EQ(
        client.log.lines[0].text,
        fmt::format("[cosmetic-physics] phase=ready owner=remote-rendered arena=rift-crucible "
                    "staticCompounds={} terrainBodies={} gameplayBodies=0 transformStream=0",
                    counts->static_compounds, counts->terrain_bodies));
    EXPECT_EQ(client.log.lines[0].level, 2u);
    EXPECT_EQ(client.log.lines[0].target, "cosmetic-physics");

    const auto ids = created(client.physics);
    const std::size_t statics = counts->static_compounds + counts->terrain_bodies;
    ASSERT_GT(statics, 0u);
    // The static bodies are made first and numbered without gaps from 49, so their position in the
    // creation order gives their id.
    for (std::size_t i = 0; i < statics; ++i)
        EXPECT_EQ(ids[i], 49 + i);
    // The rest is debris. It goes into a set because its order of creation is not part of the
    // check.
    std::set<std::uint32_t> debris(ids.begin() + static_cast<std::ptrdiff_t>(statics), ids.end());
    const std::size_t towers = client.world.cosmetic.world->tower_debris.bodies.size();
    ASSERT_GT(towers, 0u);
    for (std::uint32_t id = 429; id < 429 + towers; ++id)
        EXPECT_TRUE(debris.contains(id)) << id;
    // Both ends are included, so this range holds 108 bodies and the next one 16.
    for (std::uint32_t id = 529; id <= 636; ++id)
        EXPECT_TRUE(debris.contains(id)) << id;
    for (std::uint32_t id = 513; id <= 528; ++id)
        EXPECT_TRUE(debris.contains(id)) << id;
    // Every debris body is switched off once created.
    std::set<std::uint32_t> inactive;
    for (const auto& call : client.physics.calls())
        if (call.call == PhysicsCall::SetActive && !call.active) inactive.insert(call.body);
    // Equality works both ways: no debris body may stay active, and no static body may be switched
    // off.
    EXPECT_EQ(inactive, debris);

    // The same arena keeps the world; nothing is built again.
    const std::size_t calls = client.physics.call_count();
    client.build();
    // Compares the total number of host calls, so even a harmless extra call on the second build
    // would fail.
    EXPECT_EQ(client.physics.call_count(), calls);
}

// A missing ship is not an error. The ship pools stay empty, while the deployable pieces, which do
// not need one, are still made.
TEST(CosmeticWorld, WithoutAPreparedShipTheWorldIsReadyWithoutShipPools) {
    Client client;
    client.build(crucible(), nullptr);
    ASSERT_TRUE(client.world.cosmetic.world.has_value());
    EXPECT_TRUE(client.world.cosmetic.world->ship_debris.wrecks.empty());
    EXPECT_TRUE(client.world.cosmetic.world->ship_debris.debris.empty());
    EXPECT_FALSE(client.world.cosmetic.world->deployable_debris.bodies.empty());
    EXPECT_NE(client.log.lines.at(0).text.find("phase=ready"), std::string::npos);
}

TEST(CosmeticWorld, RefusedBodyFallsBackOnceUntilTheArenaChanges) {
    Client client;
    // Body 529 is a debris body, so the refusal comes after the static arena has been built.
    client.physics.refuse_body(529, drav_host_api::HostPhysicsError::HostFailure);
    client.build();
    EXPECT_FALSE(client.world.cosmetic.world.has_value());
    EXPECT_TRUE(client.world.cosmetic.fell_back);
    EXPECT_EQ(client.log.texts(),
              (std::vector<std::string>{"[cosmetic-physics] phase=fallback owner=remote-rendered "
                                        "arena=rift-crucible error=native host rejected a "
                                        "compiled arena physics body"}));
    // The partly built world must be destroyed, or its bodies would stay in the host.
    EXPECT_EQ(client.physics.count(PhysicsCall::DestroyWorld), 1u);
    client.build();
    client.build();
    // The failed arena is remembered, so further updates neither try again nor repeat the log
    // line.
    EXPECT_EQ(client.physics.count(PhysicsCall::CreateWorld), 1u);
    EXPECT_EQ(client.log.lines.size(), 1u);

    // A copy with equal contents but another address. That is enough to count as a new arena and
    // to allow another attempt.
    const arena_data::PreparedArenaData other = crucible();
    client.build(other);
    EXPECT_EQ(client.physics.count(PhysicsCall::CreateWorld), 2u);
    client.build();
    // Going back to the first arena is a change as well, since just the latest failure is
    // remembered. The three attempts leave one log line apiece.
    EXPECT_EQ(client.physics.count(PhysicsCall::CreateWorld), 3u);
    EXPECT_EQ(client.log.lines.size(), 3u);
}

TEST(CosmeticWorld, HostingTearsTheWorldDownAtOnce) {
    Client client;
    client.build();
    ASSERT_TRUE(client.world.cosmetic.world.has_value());
    client.world.update_cosmetic_physics(client.host, false, &crucible(), "rift-crucible",
                                         &ship_definition());
    EXPECT_FALSE(client.world.cosmetic.world.has_value());
    // The built mark has to go along with the world, so that a later return to remote play can
    // build again.
    EXPECT_FALSE(client.world.cosmetic.built);
    EXPECT_EQ(client.physics.count(PhysicsCall::DestroyWorld), 1u);
    EXPECT_EQ(client.log.lines.size(), 1u);  // the teardown writes nothing
}

TEST(ClientDebris, SeventeenthShipGetsAWreckButNoDebris) {
    Client client;
    client.build();
    drav_client_network::InterpolatedWorldFrame sampled;
    // The ships stand 10 apart. The count has to grow with the records, since it tells how many of
    // them are valid.
    for (std::uint8_t p = 0; p < 17; ++p)
        sampled.records[sampled.count++] = dead_ship(p, {static_cast<float>(p) * 10.0f, 5, 0});
    client.world.sampled_world = sampled;
    for (std::uint8_t p = 0; p < 17; ++p)
        client.eliminations.push_back(wp_test::elimination(p, 20, p + 1u, 1000u + p));
    // With a zero delta the eliminations are handled but no physics step runs, so no set can
    // expire before the counts are read.
    ASSERT_TRUE(client.run(0.0f));
    const auto& pools = client.world.cosmetic.world->ship_debris;
    std::size_t active = 0;
    for (const auto& set : pools.wreck_slots)
        active += set.in_use ? 1 : 0;
    EXPECT_EQ(active, 16u);
    // The ship that finds no free set is counted here and is not treated as a failure of the
    // world.
    EXPECT_EQ(client.world.cosmetic.ship_sets_full, 1u);
    // The visible wrecks and explosions do not depend on the debris pools, so the seventeenth ship
    // still has both.
    EXPECT_EQ(client.world.wrecks.size(), 17u);
    std::size_t explosions = 0;
    for (const auto& e : client.world.effects.effects())
        explosions += e.kind == 11 ? 1 : 0;
    EXPECT_EQ(explosions, 17u);
    EXPECT_EQ(client.world.same_process.ship_wrecks.size(), 16u);
    EXPECT_TRUE(client.world.same_process.ship_present);
    for (const auto& wreck : client.world.same_process.ship_wrecks)
        EXPECT_NE(wreck.generation, 16);
}

// A seed of zero in the event means that there is none, and the player's destruction counter is
// used instead. Without the counter both destructions would throw their pieces in the same way.
TEST(ClientDebris, ShipDestroyedTwiceWithoutSeedsGetsTwoSeeds) {
    Client client;
    client.build();
    client.world.sampled_world = wp_test::world_of({dead_ship(3, {0, 5, 0})});
    client.eliminations.push_back(wp_test::elimination(3, 1, 1, 0));
    ASSERT_TRUE(client.run(0.0f));
    client.eliminations.push_back(wp_test::elimination(3, 1, 2, 0));
    ASSERT_TRUE(client.run(0.0f));
    const auto& pools = client.world.cosmetic.world->ship_debris;
    // The counter goes up with each destruction of player 3: the first uses 0, the second 1, and 2
    // is left for the next.
    EXPECT_EQ(pools.destruction_counters[3], 2u);
    // Unlike the visible wreck, the second debris set does not replace the first but takes the
    // next free slot.
    ASSERT_TRUE(pools.wrecks[0].in_use && pools.wrecks[1].in_use);
    EXPECT_NE(pools.wrecks[0].angular_velocity, pools.wrecks[1].angular_velocity);
    EXPECT_NE(drav_runtime::physical_ship_debris::destruction_event_seed(3, 0, std::nullopt),
              drav_runtime::physical_ship_debris::destruction_event_seed(3, 1, std::nullopt));
}

TEST(ClientDebris, RestingBodiesSleepAfterTwelveStepsMovingOnesAfterTheLimit) {
    struct Row {
        const char* name;
        float speed;
        std::size_t steps_until_sleep;
    };
    // The rule runs before each step: a body first reported by step 1 and resting from then on
    // sleeps in the upkeep of step 13 (0.2 s later); a moving one when its awake count reaches 102.
    const Row rows[] = {{"resting", 0.0f, 13}, {"moving", 30.0f, 102}};
    for (const auto& row : rows) {
        Client client;
        client.build();
        auto& towers = client.world.cosmetic.world->tower_debris;
        const auto sockets = burst_sockets(crucible());
        ASSERT_FALSE(sockets.empty());
        // Spawns the pieces directly in the pool, so no strategic snapshots are needed and the
        // step count starts at the first run.
        ASSERT_TRUE(towers.spawn(client.physics, crucible(), sockets[0], std::nullopt));
        std::vector<drav_host_api::PhysicsBodyUpdate> updates;
        for (const auto& piece : towers.bodies)
            if (piece.in_use != 0) updates.push_back(update_of(piece.body.get(), row.speed));
        // A collapse uses three pieces out of the whole pool.
        ASSERT_EQ(updates.size(), 3u);
        // The scripted step reports the pieces at the speed of the row, so that speed alone
        // decides which of the two sleep rules applies.
        client.physics.script_step(updates, {});
        const std::uint32_t watched = updates[0].body.get();
        std::size_t steps = 0;
        bool asleep = false;
        // The upper bound of 200 steps ends the loop if the body never falls asleep, and the
        // comparison below then reports it.
        while (!asleep && steps < 200) {
            client.physics.clear_calls();
            ASSERT_TRUE(client.run(1.0f / 60.0f));
            // Counts the steps the host really saw rather than the frames, because rounding in the
            // accumulator may shift a step to the next frame.
            steps += client.physics.count(PhysicsCall::Step);
            for (const auto& call : client.physics.calls())
                asleep = asleep || (call.call == PhysicsCall::SetActive && !call.active &&
                                    call.body == watched);
        }
        EXPECT_EQ(steps, row.steps_until_sleep) << row.name;
    }
}

// A wreck is exempt from the awake limit that puts tower pieces to sleep. It is switched off when
// the countdown of its set runs out.
TEST(ClientDebris, MovingWreckStaysAwakeUntilItsSetExpires) {
    Client client;
    client.build();
    client.world.sampled_world = wp_test::world_of({dead_ship(3, {0, 5, 0})});
    client.eliminations.push_back(wp_test::elimination(3, 1, 1, 77));
    ASSERT_TRUE(client.run(0.0f));
    const auto& pools = client.world.cosmetic.world->ship_debris;
    const std::uint32_t wreck = pools.wrecks[0].body.get();
    // Read right after a frame without steps, so this is still the full countdown.
    const std::uint16_t lifetime = pools.wreck_slots[0].countdown;
    // The countdown has to be well above the limit of 102 steps, otherwise the test could not tell
    // expiry from the sleep rule.
    ASSERT_GT(lifetime, 120u);
    client.physics.script_step({update_of(wreck, 30.0f)}, {});
    std::size_t steps = 0;
    std::size_t wreck_off_at = 0;
    while (wreck_off_at == 0 && steps < 2u * lifetime) {
        client.physics.clear_calls();
        ASSERT_TRUE(client.run(1.0f / 60.0f));
        for (const auto& call : client.physics.calls()) {
            // The calls are walked in order because their sequence matters: upkeep comes before
            // the step it belongs to.
            if (call.call == PhysicsCall::Step) ++steps;
            // The switch-off belongs to the step that follows it, hence the plus one. With 120
            // steps counted so far, it is part of step 121.
            if (call.call == PhysicsCall::SetActive && !call.active && call.body == wreck)
                wreck_off_at = steps + 1;
        }
    }
    EXPECT_EQ(wreck_off_at, lifetime);
    EXPECT_FALSE(client.world.cosmetic.world->ship_debris.wreck_slots[0].in_use);
}

// Half a second would be 30 steps of 1/60 s, but one frame runs at most four. The other 26 are
// dropped, so a stall is not followed by a burst of catching up.
TEST(ClientDebris, SlowFrameRunsFourStepsAndKeepsNoSurplus) {
    Client client;
    client.build();
    client.physics.clear_calls();
    ASSERT_TRUE(client.run(0.5f));
    EXPECT_EQ(client.physics.count(PhysicsCall::Step), 4u);
    EXPECT_LE(client.world.cosmetic.accumulator, 1e-6f);
    client.physics.clear_calls();
    // A zero delta shows whether a surplus was kept: if it were, steps would run here.
    ASSERT_TRUE(client.run(0.0f));
    EXPECT_EQ(client.physics.count(PhysicsCall::Step), 0u);
    // NaN must count as no time. Added to the accumulator it would stay there and spoil every
    // later sum.
    ASSERT_TRUE(client.run(NAN));
    EXPECT_EQ(client.physics.count(PhysicsCall::Step), 0u);
}

// A tower product with an incomplete set of pieces cannot collapse properly. The client then gives
// up the whole debris world instead of throwing two pieces.
TEST(ClientDebris, TwoPieceVariantDisablesTheWorld) {
    Client client;
    client.build();
    auto& towers = client.world.cosmetic.world->tower_debris;
    const auto sockets = burst_sockets(crucible());
    ASSERT_FALSE(sockets.empty());
    const auto found =
        drav_runtime::physical_tower_debris::product_for_socket(crucible(), sockets[0]);
    // Take one piece of the product's variant 0 away.
    std::size_t removed = 0;
    // Erasing returns the next iterator, so the loop steps forward only when nothing was erased.
    // The removed count limits it to a single piece.
    for (auto it = towers.bodies.begin(); it != towers.bodies.end();) {
        if (removed == 0 && it->product_index == found->product->index && it->variant == 0) {
            it = towers.bodies.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    ASSERT_EQ(removed, 1u);
    client.strategic = standing(crucible(), 1);
    client.strategic_present = true;
    // The first run records the standing towers. Without it the next snapshot would have nothing
    // to be compared with and no collapse would be seen.
    ASSERT_TRUE(client.run(0.0f));
    client.strategic = standing(crucible(), 2);
    // The socket drops to zero structure in a newer snapshot, and this change is what triggers the
    // collapse.
    client.strategic.sockets[sockets[0]].structure = 0;
    ASSERT_TRUE(client.run(0.0f));
    EXPECT_FALSE(client.world.cosmetic.world.has_value());
    EXPECT_TRUE(client.world.cosmetic.fell_back);
    // The arena is stored with the failure, which is what stops the build call below from trying
    // again.
    EXPECT_EQ(client.world.cosmetic.fell_back_for, &crucible());
    EXPECT_EQ(client.log.texts().back(),
              "[cosmetic-physics] phase=fallback owner=remote-rendered failedAt=tower-trigger");
    // The explosion and the collapse bursts go on without debris.
    EXPECT_EQ(client.world.bursts.size(), 1u);
    // No rebuild for this arena.
    client.build();
    EXPECT_FALSE(client.world.cosmetic.world.has_value());
}

// At most four bursts can be pending. Five towers falling in the same frame force one of them out.
TEST(ClientDebris, FiveTowersInOneUpdateDropTheGreatestSocketsBurst) {
    const auto sockets = burst_sockets(crucible());
    ASSERT_GE(sockets.size(), 5u) << "the arena needs five collapsing towers";
    Client client;
    client.strategic = standing(crucible(), 1);
    client.strategic_present = true;
    ASSERT_TRUE(client.run(0.0f));
    client.strategic = standing(crucible(), 2);
    for (std::size_t i = 0; i < 5; ++i)
        client.strategic.sockets[sockets[i]].structure = 0;
    ASSERT_TRUE(client.run(0.0f));
    // The delta is zero, so no burst has been used up by time and the missing fifth can only have
    // been pushed out.
    ASSERT_EQ(client.world.bursts.size(), 4u);
    std::vector<std::uint32_t> pending;
    for (const auto& b : client.world.bursts)
        pending.push_back(b.socket);
    // The explosions come in socket order: when the fifth arrives the four pending ones are all at
    // elapsed 0, and of those the greatest socket's burst gives way.
    std::vector<std::uint32_t> fallen(sockets.begin(), sockets.begin() + 5);
    std::sort(fallen.begin(), fallen.end());
    std::sort(pending.begin(), pending.end());
    // The one missing is fallen[3]. It is the greatest of the four waiting when fallen[4] arrives,
    // and the newcomer itself is kept.
    EXPECT_EQ(pending, (std::vector<std::uint32_t>{fallen[0], fallen[1], fallen[2], fallen[4]}));
    const auto& b = client.world.bursts.front();
    // The seed depends on the socket alone, so the same tower gives the same burst on any client.
    EXPECT_EQ(b.socket_seed, b.socket ^ 0x50C00000u);
    EXPECT_EQ(b.stage, 0);
}

// Runs the same destructions through the server's debris classes and through the client, each with
// its own host, and compares the pieces before physics moves them. Equal inputs have to give equal
// transforms and spins.
TEST(ClientDebris, ClientWorldThrowsTheServersPieces) {
    const auto& arena = crucible();
    RecordingPhysicsWorld server_host;
    auto server_tower = *drav_runtime::PhysicalTowerHeroDebris::materialize(server_host, arena);
    auto server_deployable = *drav_runtime::PhysicalDeployableHeroDebris::materialize(server_host);
    auto server_ship =
        *drav_runtime::PhysicalShipHeroDebris::materialize(server_host, ship_definition());

    Client client;
    client.build();
    ASSERT_TRUE(client.world.cosmetic.world.has_value());

    // A ship destroyed by a kinetic rocket, seed and impact from the event.
    std::array<std::optional<drav_runtime::PhysicalPlayerShip>, drav_runtime::kShipSlots> ships{};
    ships[6] = drav_runtime::PhysicalPlayerShip{};
    ships[6]->vitality.armor = 0.0f;
    ships[6]->transform.position = *drav_host_api::PhysicsVector3::try_new(30.0f, 12.0f, 8.0f);
    ships[6]->transform.linear_velocity =
        *drav_host_api::PhysicsVector3::try_new(20.0f, 0.0f, 5.0f);
    // The event gives the impact position in hundredths: 3000, 1200 and 800 are the ship's
    // position of 30, 12 and 8. The client's event below must carry the same numbers and the same
    // seed.
    const drav_runtime::CombatEliminationEvent death{
        .destruction_seed = 0xBEEF,
        .destruction_impact =
            drav_runtime::CombatDestructionImpact{{3000, 1200, 800}, {0, 0, 1000}, 9000},
        .weapon = drav_runtime::CombatWeapon::KineticRocket,
        .victim_player_id = 6};
    // The event has to be recorded before synchronize, which makes the wreck and takes the seed
    // and impact from it.
    server_ship.record_destruction(death);
    ASSERT_TRUE(server_ship.synchronize(server_host, &ship_definition(), ships,
                                        drav_runtime::AuthoritativePlasmaWeaponWorld{}));

    // Repeats the server ship's position and velocity, since both go into the starting state of
    // the wreck.
    auto victim = dead_ship(6, {30.0f, 12.0f, 8.0f});
    victim.velocity = {20.0f, 0.0f, 5.0f};
    client.world.sampled_world = wp_test::world_of({victim});
    auto event = wp_test::elimination(6, 2, 1, 0xBEEF);
    // The event is changed through a copy of its fields and then built anew with try_new, so the
    // weapon and impact pass its checks.
    auto fields = event.fields();
    fields.weapon = drav_protocol::elimination::EliminationWeapon::KineticRocket;
    fields.impact = *drav_protocol::elimination::EliminationDestructionImpact::try_new(
        {3000, 1200, 800}, {0, 0, 1000}, 9000);
    client.eliminations.push_back(*drav_protocol::elimination::EliminationEvent::try_new(fields));

    // The same socket's tower (the client has no impact, nor does the server here) and the
    // same deployable.
    const auto sockets = burst_sockets(arena);
    ASSERT_FALSE(sockets.empty());
    ASSERT_TRUE(server_tower.spawn(server_host, arena, sockets[0], std::nullopt));
    // The same position, heading values and id return in the client's deployable record below. A
    // difference in one of them would give other starting transforms.
    drav_runtime::DeployableDebrisPose pose{41000, 2500, -17000, 45000, 901, 30000, 12000, true, 1};
    ASSERT_TRUE(server_deployable.spawn(server_host, pose));

    client.strategic = standing(arena, 1);
    // The record is the same in both snapshots except for the next to last value, which goes from
    // 2 to 3. That change makes the client throw the pieces.
    client.strategic.deployables[0] = {false, 901, {41000, 2500, -17000}, 45000, 30000, 12000, 1,
                                       2,     1};
    client.strategic_present = true;
    // Capture first, then compare without stepping the world between spawn and the check.
    ASSERT_TRUE(client.run(0.0f));
    client.strategic = standing(arena, 2);
    client.strategic.sockets[sockets[0]].structure = 0;
    client.strategic.deployables[0] = {false, 901, {41000, 2500, -17000}, 45000, 30000, 12000, 1,
                                       3,     1};
    // Handles the ship, the tower and the deployable in one frame, again with a zero delta, so the
    // client's pieces are still where they were spawned.
    ASSERT_TRUE(client.run(0.0f));

    const auto& cosmetic = *client.world.cosmetic.world;
    ASSERT_TRUE(server_ship.wrecks[0].in_use);
    ASSERT_TRUE(cosmetic.ship_debris.wrecks[0].in_use);
    EXPECT_EQ(server_ship.wrecks[0].transform, cosmetic.ship_debris.wrecks[0].transform);
    EXPECT_EQ(server_ship.wrecks[0].angular_velocity,
              cosmetic.ship_debris.wrecks[0].angular_velocity);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(server_ship.debris[i].in_use, cosmetic.ship_debris.debris[i].in_use) << i;
        // Both sides agree that the piece is unused, so its transform and spin are not compared.
        if (!server_ship.debris[i].in_use) continue;
        EXPECT_EQ(server_ship.debris[i].transform, cosmetic.ship_debris.debris[i].transform);
        EXPECT_EQ(server_ship.debris[i].angular_velocity,
                  cosmetic.ship_debris.debris[i].angular_velocity);
    }
    std::size_t live = 0;
    // Goes over the whole tower pool, idle pieces included, so the client must also have picked
    // the same slots as the server.
    for (std::size_t i = 0; i < server_tower.bodies.size(); ++i) {
        live += server_tower.bodies[i].in_use;
        EXPECT_EQ(server_tower.bodies[i].in_use, cosmetic.tower_debris.bodies[i].in_use);
        EXPECT_EQ(server_tower.bodies[i].transform, cosmetic.tower_debris.bodies[i].transform);
        EXPECT_EQ(server_tower.bodies[i].angular_velocity,
                  cosmetic.tower_debris.bodies[i].angular_velocity);
    }
    // Guards against an empty comparison: two pools without a collapse would match as well.
    EXPECT_EQ(live, 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The client's pieces must be in use, for the same reason, before their transforms and
        // spins are compared with the server's.
        EXPECT_EQ(cosmetic.deployable_debris.bodies[i].in_use, 1u);
        EXPECT_EQ(server_deployable.bodies[i].transform,
                  cosmetic.deployable_debris.bodies[i].transform);
        EXPECT_EQ(server_deployable.bodies[i].angular_velocity,
                  cosmetic.deployable_debris.bodies[i].angular_velocity);
    }
}

}  // namespace cosmetic_world_test
