// The contact tables, the swept ship tests, the sink's classification, plasma contact resolution
// and explosion chains, on a staged runtime over a recording host.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "drav_runtime/explosion_chain.h"
#include "drav_runtime/physical_events.h"
#include "drav_runtime/runtime.h"
#include "drav_simulation/power_grid/match_state.h"
#include "power_grid/scenario.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

namespace drav_runtime {
namespace projectile_contacts_test {

namespace {

using drav_gameplay::PlayerId;
using drav_host_api::PhysicsContact;
using drav_host_api::PhysicsTransform;
using drav_host_api::PhysicsVector3;
using drav_simulation::Float3;
using Target = ProjectileContactTarget;
namespace pg = drav_simulation::power_grid;

PhysicsVector3 vec(float x, float y, float z) {
    // The result is dereferenced unchecked, so callers must pass components that try_new accepts.
    return *PhysicsVector3::try_new(x, y, z);
}

// Builds a table entry by hand. The socket keeps its default, so contacts whose structure matters
// go through structure_contact() instead.
PendingProjectileContact contact(Target::Kind kind, std::uint8_t slot, std::uint32_t body,
                                 std::optional<std::array<float, 3>> point) {
    PendingProjectileContact c;
    c.target.kind = kind;
    c.target.slot = slot;
    c.other_body = body;
    // Having no point is a state of its own, not a point at the origin; take_nearest then measures
    // from the bolt's current position.
    c.point_state =
        point ? PendingProjectileContact::kWithPoint : PendingProjectileContact::kWithoutPoint;
    if (point) c.point = *point;
    return c;
}

TEST(PendingProjectileContacts, TakeNearest) {
    // Distances are taken from the reference point z = 9. In the second row the arena contact has
    // no point and counts from z = 10, a distance of 1, so the tower at 9.5 comes first with 0.5.
    // In the last row z = 11 and z = 7 are both 2 away, and rank puts the relay shield before the
    // arena.
    struct Row {
        const char* name;
        std::vector<PendingProjectileContact> contacts;
        std::vector<Target::Kind> order;
    };
    // The bolt is at z = 10 flying +z at 60 u/s: its reference point is z = 9.
    const Row rows[] = {
        {"shield before hull at one distance",
         {contact(Target::Kind::PlayerHull, 3, 4, {{0, 0, 12}}),
          contact(Target::Kind::PlayerShield, 3, 28, {{0, 0, 12}})},
         {Target::Kind::PlayerShield, Target::Kind::PlayerHull}},
        {"a pointless contact is measured at the current position",
         {contact(Target::Kind::Arena, 0, 60, std::nullopt),
          contact(Target::Kind::StrategicTower, 0, 70, {{0, 0, 9.5f}})},
         {Target::Kind::StrategicTower, Target::Kind::Arena}},
        {"nearest wins over rank",
         {contact(Target::Kind::RelayShield, 0, 80, {{0, 0, 20}}),
          contact(Target::Kind::PlayerHull, 0, 1, {{0, 0, 9}})},
         {Target::Kind::PlayerHull, Target::Kind::RelayShield}},
        {"rank breaks a tie",
         {contact(Target::Kind::Arena, 0, 50, {{0, 0, 11}}),
          contact(Target::Kind::RelayShield, 0, 90, {{0, 0, 7}})},
         {Target::Kind::RelayShield, Target::Kind::Arena}},
    };
    for (const Row& row : rows) {
        PendingProjectileContacts table;
        // The rows list their contacts in another order than the expected one, so taking them in
        // recording order would fail.
        for (const auto& c : row.contacts)
            table.record(c);
        for (const auto kind : row.order) {
            // Each call removes the entry it returns, so repeated calls with the same position and
            // velocity walk the table from nearest to farthest and end with an empty result.
            const auto taken = table.take_nearest({0, 0, 10}, {0, 0, 60});
            ASSERT_TRUE(taken) << row.name;
            EXPECT_EQ(taken->target.kind, kind) << row.name;
        }
        EXPECT_FALSE(table.take_nearest({0, 0, 10}, {0, 0, 60})) << row.name;
        EXPECT_TRUE(table.empty());
    }
}

TEST(PendingProjectileContacts, OneEntryKeepsTheSmallestKey) {
    PendingProjectileContacts table;
    // These tower contacts share one entry, and the smaller key of body id, then point, is kept.
    // Body 70 at (1, 5, 5) beats body 70 at (2, 0, 0) on x, while body 71 loses in spite of its
    // smaller point because the body id is compared first.
    table.record(contact(Target::Kind::StrategicTower, 0, 70, {{2, 0, 0}}));
    table.record(contact(Target::Kind::StrategicTower, 0, 70, {{1, 5, 5}}));
    table.record(contact(Target::Kind::StrategicTower, 0, 71, {{0, 0, 0}}));
    EXPECT_EQ(table.entries[49].point, (std::array<float, 3>{1, 5, 5}));
    // Body 69 replaces body 70 although its point is larger in every component, which shows again
    // that the id outranks the point.
    table.record(contact(Target::Kind::StrategicTower, 0, 69, {{9, 9, 9}}));
    EXPECT_EQ(table.entries[49].other_body, 69u);
}

// Owns a staged runtime whose ships are active and parked, and gives tests short access to its
// worlds. Contacts are written straight into the tables, or passed to the sink by hand, and then
// resolved; no physics step runs in between.
struct ContactFixture {
    DravRuntime runtime;
    drav_runtime_test::RecordingPhysicsWorld host;

    explicit ContactFixture(std::uint8_t per_team = 1)
        : runtime(drav_runtime_test::server_runtime("rift-crucible", per_team)) {
        runtime.hero_debris = false;
        drav_runtime_test::stage_ship_records(runtime);
        for (std::size_t s = 0; s < ships().size(); ++s) {
            // Slots beyond the staged players are empty and must be skipped before they are
            // dereferenced.
            if (!ships()[s]) continue;
            ships()[s]->active = true;
            ships()[s]->materialization_elapsed_ticks = 300;
            // Ships stand 40 apart along x, for example ship 0 at 100 and ship 1 at 140. That is
            // beyond the distance of 30 at which a ship blast does nothing, so explosion tests
            // must move ships together on purpose.
            place(s, 100.0f + 40.0f * static_cast<float>(s), 300.0f, 100.0f);
        }
    }
    // This and the accessors below return references into the runtime, so a test's changes are
    // what the resolver sees, and its results can be read back through the same references.
    AuthoritativePhysicalShipWorld& world() { return *runtime.physical_ship_world; }
    PhysicalShipSlots& ships() { return world().ships; }
    PhysicalPlayerShip& ship(std::size_t s) { return *ships()[s]; }
    AuthoritativePlasmaWeaponWorld& plasma() { return *runtime.plasma_weapon_world; }
    pg::PowerGridMatch& match() { return *runtime.power_grid_match; }
    void place(std::size_t s, float x, float y, float z) {
        // Replaces the whole transform, so a ship that is moved also loses any turn or velocity it
        // had.
        ship(s).transform = PhysicsTransform{
            vec(x, y, z), drav_host_api::PhysicsOrientation::identity(), vec(0, 0, 0)};
    }
    WeaponContactContext context() {
        // Gathers the worlds contact resolution works on. The values are matched by position, so
        // their order must follow the context's own order. The plasma, guided and combat worlds
        // have to exist, since they are dereferenced here.
        return {world(),
                ships(),
                world().strategic_bodies,
                match(),
                world().projectile_contacts,
                plasma(),
                *runtime.guided_weapon_world,
                *runtime.combat_world,
                world().ship_debris,
                runtime.arena->data,
                world().resources->query_scratch};
    }
    // A bolt of ship `owner` at `at` flying +z, with `damage` milli-units left.
    std::uint8_t bolt(std::size_t owner, Float3 at, std::uint32_t damage) {
        using drav_simulation::ProjectileVector3;
        // The shot in the spec carries at least 14000, even when a test asks for less. The damage
        // the bolt really has left is written separately below.
        const auto spec = drav_simulation::PlasmaProjectileSpec::try_new(
            ship(owner).player_id,
            ship(owner).team == 0 ? drav_gameplay::Team::A : drav_gameplay::Team::B,
            *ProjectileVector3::try_new(at.x, at.y, at.z), *ProjectileVector3::try_new(0, 0, 1),
            *ProjectileVector3::try_new(0, 0, 0),
            drav_simulation::PlasmaChargeShot{0, 1000, std::max<std::uint32_t>(damage, 14000), 1});
        const auto id = plasma().pool.launch(*spec);
        // Owner handle and remaining damage live in arrays beside the pool, indexed by the bolt
        // id. They are filled in by hand because the test launches straight from the pool.
        plasma().owner_handles[id->value()] = ship(owner).fleet_handle;
        plasma().damage_milli[id->value()] = damage;
        return id->value();
    }
    std::expected<void, PlasmaWeaponWorldUpdateError> resolve() {
        // The sink works through these events and a fresh context, so both are built for each
        // call. Only plasma contacts are resolved, and only those already recorded in the tables.
        PhysicalEvents events(world(), runtime.arena->data, match());
        RuntimePhysicsEvents sink(events, context());
        return sink.resolve_plasma_contacts();
    }
    const PhysicalShipProfile& profile() { return world().resources->profiles.get(); }
};

std::array<float, 3> position_of(const PhysicalPlayerShip& ship) {
    // Returns a copy, so a position taken before a hit or a move stays as it was.
    return {ship.transform.position.x(), ship.transform.position.y(), ship.transform.position.z()};
}

// Feeds the same five collisions to the sink in every possible order, 5! = 120 of them, and
// demands identical tables. The outcome of a step must not depend on the order in which the
// physics engine reports contacts.
TEST(ProjectileContactPipeline, AnyArrivalOrderGivesTheSameTables) {
    ContactFixture f;
    std::uint32_t tower = 0;
    for (const auto& body : f.world().strategic_bodies.bodies) {
        if (body.kind.tag == PhysicalStrategicBodyKindTag::Tower) {
            // The tower's body id comes from the arena, so it is looked up; 0 stands for "none
            // found" and is refused by the assertion below.
            tower = body.body.get();
            break;
        }
    }
    ASSERT_NE(tower, 0u);
    // The two triples after the depth are the points on the first and on the second body. The
    // names refer to the second body's x, 4 against 2.
    const PhysicsContact near_point{-0.1f, {1, 2, 3}, {4, 5, 6}, {0, 1, 0}};
    const PhysicsContact far_point{-0.1f, {1, 2, 3}, {2, 5, 6}, {0, 1, 0}};
    struct Event {
        std::uint32_t a, b;
        PhysicsContact point;
    };
    // Hull bodies start at 1 and shield bodies at 25, so ship 0 owns bodies 1 and 25; bolt bodies
    // start at 257. Two events name the bolt second, so the sink has to recognise it on either
    // side.
    std::vector<Event> events{{257, tower, near_point},  // bolt 0 with a tower
                              {tower, 257, far_point},   // the same tower, the bolt second
                              {258, 25, near_point},     // bolt 1 with ship 0's shield
                              {1, 258, far_point},       // and its hull
                              {259, 360, near_point}};   // bolt 2 meets rocket 3
    // The order must start sorted, because next_permutation stops after the last arrangement and
    // would skip the earlier ones from any other start.
    std::vector<std::size_t> order(events.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::optional<ProjectileContactBatch> reference;
    do {
        auto& batch = f.world().projectile_contacts;
        // The batch lives in the world and would otherwise keep the contacts of the previous
        // permutation.
        batch = ProjectileContactBatch{};
        PhysicalEvents physical(f.world(), f.runtime.arena->data, f.match());
        RuntimePhysicsEvents sink(physical, f.context());
        for (const std::size_t i : order) {
            const auto& e = events[i];
            sink.collision({*drav_host_api::PhysicsBodyId::try_new(e.a),
                            *drav_host_api::PhysicsBodyId::try_new(e.b), std::span(&e.point, 1)});
        }
        // The first permutation supplies the reference; the later ones must match it in contacts
        // and in dirty flags.
        if (!reference) {
            reference = batch;
            continue;
        }
        ASSERT_TRUE(batch.plasma_contacts == reference->plasma_contacts);
        ASSERT_TRUE(batch.guided_contacts == reference->guided_contacts);
        ASSERT_TRUE(batch.plasma_dirty == reference->plasma_dirty);
        ASSERT_TRUE(batch.guided_dirty == reference->guided_dirty);
    } while (std::next_permutation(order.begin(), order.end()));
    // The point kept is the one on the other body. With the bolt first that is the tower's (4, 5,
    // 6); with the tower first it is (1, 2, 3), which has the smaller x and stays.
    const auto& kept = reference->plasma_contacts[0].entries[49];
    EXPECT_EQ(kept.point, (std::array<float, 3>{1, 2, 3}));  // point on the tower, smaller x
    // Table entries run opposite to body ids: the shield of ship s is entry 1 + s and its hull
    // entry 25 + s, so a shield sorts ahead of a hull.
    EXPECT_EQ(reference->plasma_contacts[1].entries[1].target.kind, Target::Kind::PlayerShield);
    EXPECT_EQ(reference->plasma_contacts[1].entries[25].target.kind, Target::Kind::PlayerHull);
    // A bolt meeting a rocket is filed under the bolt only. The rocket's own table stays empty, so
    // the pair is not handled twice.
    EXPECT_EQ(reference->plasma_contacts[2].entries[52].other_body, 360u);
    EXPECT_TRUE(reference->guided_contacts[3].empty());
}

TEST(ProjectileContactPipeline, SweepRowsAndTheirCounters) {
    struct Row {
        const char* name;
        float shield;
        bool shield_off;
        bool owner;
        // In order: shields tested, shields hit and shields that stopped the sweep, then two
        // counts for the hull test and its hit.
        ProjectileSweepCounters counters;
        bool shield_contact;
        bool hull_contact;
    };
    // Ship 0, far off the bolt's path, is shield-tested and missed in every row.
    const Row rows[] = {
        {"shield stop", 30.0f, false, false, {2, 1, 1, 0, 0}, true, false},
        {"shield and hull", 10.0f, false, false, {2, 1, 0, 1, 1}, true, true},
        {"shield body off", 30.0f, true, false, {1, 0, 0, 1, 1}, false, true},
        {"owner", 10.0f, false, true, {2, 1, 0, 0, 0}, true, false},
    };
    // Damage is 20, so a shield of 30 stops the sweep before the hull and a shield of 10 lets it
    // through. With the shield body off, only ship 0's shield is tested and the sweep goes
    // straight to the hull. The owner row also has a shield of 10, yet its hull is left out
    // because a shot does not strike its own ship's hull.
    for (const Row& row : rows) {
        ContactFixture f;
        PhysicalPlayerShip& target = f.ship(1);
        target.vitality.shield = row.shield;
        target.shield_body_inactive = row.shield_off;
        const auto centre = position_of(target);
        // The sweep runs along z from 20 in front of ship 1's centre to 0.5 short of it, so its
        // path crosses the shield sphere and reaches into the hull.
        ProjectileSweepRecord query{
            PhysicsTransform{vec(centre[0], centre[1], centre[2] - 20.0f),
                             drav_host_api::PhysicsOrientation::identity(), vec(0, 0, 400)},
            PhysicsTransform{vec(centre[0], centre[1], centre[2] - 0.5f),
                             drav_host_api::PhysicsOrientation::identity(), vec(0, 0, 400)}};
        query.contact_radius = 0.32f;
        query.damage = 20.0f;
        query.impact_parameters = {0.32f, 0.32f};
        query.factor = 0.85f;
        query.code = 4;
        // The source handle decides whose shot this is; naming the target itself makes the owner
        // row.
        query.source = row.owner ? target.fleet_handle : f.ship(0).fleet_handle;
        PendingProjectileContacts table;
        ProjectileSweepCounters counters;
        const bool recorded = collision_pipeline::record_swept_player_contacts(
            table, query, f.ships(), f.profile(), counters);
        // The return value says whether anything was recorded, for a shield or a hull alike.
        EXPECT_EQ(recorded, row.shield_contact || row.hull_contact) << row.name;
        EXPECT_EQ(counters, row.counters) << row.name;
        const auto& shield = table.entries[1 + 1];
        const auto& hull = table.entries[25 + 1];
        EXPECT_EQ(shield.point_state == PendingProjectileContact::kWithPoint, row.shield_contact)
            << row.name;
        EXPECT_EQ(hull.point_state == PendingProjectileContact::kWithPoint, row.hull_contact)
            << row.name;
        if (row.shield_contact) {
            EXPECT_EQ(shield.other_body, target.shield_body.get());
            // On the shield sphere, in front of the ship.
            const float dz = centre[2] - shield.point[2];
            // The path goes through the ship's centre, so the contact lies exactly one shield
            // radius in front. The tolerance is far below the contact radius of 0.32, so a point
            // at the projectile's centre instead of on the sphere would fail.
            EXPECT_NEAR(dz, f.profile().shield_radius, 1e-3f) << row.name;
        }
        if (row.hull_contact) {
            EXPECT_EQ(hull.other_body, target.body.get());
            // The hull's shape sets the exact depth, so only the side is checked: the contact must
            // be in front of the centre.
            EXPECT_LT(hull.point[2], centre[2]) << row.name;
        }
    }
}

TEST(PlasmaContactResolution, AShieldTakesWhatItCanAndTheHullTheRest) {
    ContactFixture f;
    PhysicalPlayerShip& target = f.ship(1);
    // The values are shield, then armor. The bolt carries 20000 milli-units, that is 20 points:
    // the shield takes 12 and falls to 0, and the remaining 8 bring the armor from 100 to 92.
    target.vitality = {12.0f, 100.0f};
    const auto centre = position_of(target);
    const std::uint8_t id = f.bolt(0, {centre[0], centre[1], centre[2] - 6.0f}, 20000);
    auto& table = f.world().projectile_contacts.plasma_contacts[id];
    // The shield contact is 4 in front of the centre and the hull contact 1, so the bolt coming
    // from 6 in front meets the shield first.
    table.record(contact(Target::Kind::PlayerShield, 1, target.shield_body.get(),
                         std::array<float, 3>{centre[0], centre[1], centre[2] - 4.0f}));
    table.record(contact(Target::Kind::PlayerHull, 1, target.body.get(),
                         std::array<float, 3>{centre[0], centre[1], centre[2] - 1.0f}));
    ASSERT_TRUE(f.resolve());
    EXPECT_EQ(target.vitality.shield, 0.0f);
    EXPECT_EQ(target.vitality.armor, 92.0f);
    // Impact sequence numbers start at 1. One bolt writes a record for each layer it damages, in
    // the order it passes them.
    const auto first = f.plasma().impacts.lookup(1);
    const auto second = f.plasma().impacts.lookup(2);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->layer, PlasmaImpactLayer::Shield);
    EXPECT_EQ(first->ship_impact->shield_before, 12.0f);
    EXPECT_EQ(first->ship_impact->shield_after, 0.0f);
    EXPECT_EQ(first->target, PlasmaImpactTarget::of_player(target.player_id));
    EXPECT_EQ(second->layer, PlasmaImpactLayer::Hull);
    EXPECT_EQ(second->ship_impact->hull_before, 100.0f);
    EXPECT_EQ(second->ship_impact->hull_after, 92.0f);
    EXPECT_EQ(second->owner_player_id, f.ship(0).player_id);
    const auto retired = f.plasma().retirements.latest();
    ASSERT_TRUE(retired);
    EXPECT_EQ(retired->cause, PlasmaRetirementCause::ShipContact);
    // The bolt leaves the pool at once, but its slot is still marked for deactivation when the
    // resolver returns.
    EXPECT_FALSE(f.plasma().bolt(id));
    EXPECT_TRUE(f.plasma().pending_deactivation[id]);
}

TEST(PlasmaContactResolution, AKillWritesEliminationImpactRetirementAndPays) {
    ContactFixture f;
    PhysicalPlayerShip& target = f.ship(1);
    // With no shield and 5 armor, a bolt of 14 points is sure to kill.
    target.vitality = {0.0f, 5.0f};
    // The shooter is held by reference, so its energy can be set now and the reward read from the
    // same object after the hit.
    auto& shooter = *pg::PowerGridMatchTestAccess::fleet(f.match()).find_by_handle_mut(
        pg::ActorHandle{f.ship(0).fleet_handle});
    shooter.energy_milli = 20000;
    const auto team = shooter.team;
    const std::int64_t score = f.match().team_score_milli(team);
    const auto centre = position_of(target);
    const std::uint8_t id = f.bolt(0, {centre[0], centre[1], centre[2] - 2.0f}, 14000);
    f.world().projectile_contacts.plasma_contacts[id].record(
        contact(Target::Kind::PlayerHull, 1, target.body.get(),
                std::array<float, 3>{centre[0], centre[1], centre[2] - 1.0f}));
    ASSERT_TRUE(f.resolve());
    EXPECT_FALSE(target.active);
    EXPECT_TRUE(target.native_dirty);
    const auto elimination = f.runtime.combat_world->eliminations.latest();
    ASSERT_TRUE(elimination);
    EXPECT_EQ(elimination->weapon, CombatWeapon::Plasma);
    EXPECT_EQ(elimination->relation, CombatEliminationRelation::Enemy);
    EXPECT_EQ(elimination->attacker_player_id, f.ship(0).player_id);
    ASSERT_TRUE(elimination->destruction_impact);
    // The bolt flies at 400 units per second, and the record stores centimetres, hence 40000.
    EXPECT_EQ(elimination->destruction_impact->speed_centimetres_per_second, 40000u);
    const auto impact = f.plasma().impacts.latest();
    ASSERT_TRUE(impact);
    // The impact carries the very elimination that was logged, so the two records can be matched.
    EXPECT_EQ(impact->ship_impact->elimination, *elimination);
    EXPECT_LE(impact->ship_impact->hull_after, 0.0f);
    EXPECT_TRUE(f.plasma().retirements.latest());
    // The kill pays 10000 milli-units twice: to the shooter's energy, from 20000 to 30000, and to
    // the team's score.
    EXPECT_EQ(shooter.energy_milli, 30000u);
    EXPECT_EQ(f.match().team_score_milli(team), score + 10000);
    // Debris is queued under the victim's ship slot, here 1.
    EXPECT_TRUE(f.world().ship_debris.pending[1]);
}

TEST(PlasmaContactResolution, ANegligibleHitWritesNoImpactButRetires) {
    ContactFixture f;
    PhysicalPlayerShip& target = f.ship(1);
    // So little armor is left that the hit cannot take a noticeable amount. No impact is recorded
    // then, but the bolt is still used up.
    target.vitality = {0.0f, 0.00005f};
    const auto centre = position_of(target);
    const std::uint8_t id = f.bolt(0, {centre[0], centre[1], centre[2] - 2.0f}, 14000);
    // The contact has no point, so the resolver must also manage without one here.
    f.world().projectile_contacts.plasma_contacts[id].record(
        contact(Target::Kind::PlayerHull, 1, target.body.get(), std::nullopt));
    ASSERT_TRUE(f.resolve());
    EXPECT_FALSE(f.plasma().impacts.latest());
    EXPECT_TRUE(f.plasma().retirements.latest());
    EXPECT_FALSE(f.plasma().bolt(id));
}

TEST(PlasmaContactResolution, OwnShipIsIgnoredAndAFriendStopsTheBoltUnharmed) {
    // Two ships per team are needed, so that the shooter has a friend to hit.
    ContactFixture f(2);
    // Ships 0 and 1 are team A; ship 2 is team B.
    ASSERT_EQ(f.ship(0).team, f.ship(1).team);
    const auto centre = position_of(f.ship(1));
    const std::uint8_t id = f.bolt(0, {centre[0], centre[1], centre[2] - 2.0f}, 14000);
    auto& table = f.world().projectile_contacts.plasma_contacts[id];
    // The shooter's own hull is put nearer to the bolt than the friend's, so it is considered
    // first and has to be passed over for the friend to be reached.
    table.record(contact(Target::Kind::PlayerHull, 0, f.ship(0).body.get(),
                         std::array<float, 3>{centre[0], centre[1], centre[2] - 1.9f}));
    table.record(contact(Target::Kind::PlayerHull, 1, f.ship(1).body.get(),
                         std::array<float, 3>{centre[0], centre[1], centre[2] - 1.0f}));
    const auto before = f.ship(1).vitality;
    ASSERT_TRUE(f.resolve());
    EXPECT_EQ(f.ship(1).vitality, before);
    EXPECT_FALSE(f.plasma().impacts.latest());
    const auto retired = f.plasma().retirements.latest();
    ASSERT_TRUE(retired);
    // The bolt ends at the friend's contact point, 1 in front of the centre. Had its own ship
    // stopped it, the position would be 1.9 in front.
    EXPECT_EQ(retired->position.z, centre[2] - 1.0f);
}

// A relay of team B on the first relay socket, with its shield standing when `shielded`.
pg::SocketIndex stage_relay(pg::PowerGridMatch& match, std::uint32_t shield) {
    const auto sockets = match.topology().sockets();
    std::uint16_t index = 0;
    // Relies on the arena having a relay socket; the search has no other end.
    while (sockets[index].kind != pg::PowerGridSocketKind::Relay)
        ++index;
    auto& network = match.network_mut();
    pg::SocketState& state = network.socket_mut(pg::SocketIndex{index});
    // Clearing the whole state first keeps leftovers of the staged socket out of the test.
    state = pg::SocketState{};
    state.owner = drav_gameplay::Team::B;
    state.structure = pg::PowerGridStructureKind::Relay;
    state.construction_permille = 1000;
    state.health = match.rules().relay_health;
    // Ownership was written directly into the socket, so the network has to be recomputed to take
    // it in. The transitions are cleared next, so the test starts without pending ones.
    network.recompute_network();
    network.clear_relay_transitions();
    // Set after the recompute, so the value the test asked for is the one that stands.
    network.socket_mut(pg::SocketIndex{index}).relay_shield_health = shield;
    return pg::SocketIndex{index};
}

PendingProjectileContact structure_contact(Target::Kind kind, pg::SocketIndex socket,
                                           std::uint32_t body, std::array<float, 3> point) {
    PendingProjectileContact c = contact(kind, 0, body, point);
    // The socket tells the resolver which structure was hit; the slot number stays 0.
    c.target.socket = socket;
    return c;
}

// A tower contact counts only if the dome over it is down or has already let this bolt through.
// Here the dome has 6000 health, so the first contact changes nothing and the bolt flies on.
TEST(PlasmaContactResolution, ATowerUnderAStandingDomeWaitsForTheDome) {
    ContactFixture f;
    const auto socket = stage_relay(f.match(), 6000);
    const std::uint32_t health = f.match().network().socket(socket).health;
    const std::uint8_t id = f.bolt(0, {0, 300, 0}, 14000);
    f.world().projectile_contacts.plasma_contacts[id].record(
        structure_contact(Target::Kind::StrategicTower, socket, 70, {0, 300, 1}));
    ASSERT_TRUE(f.resolve());
    EXPECT_TRUE(f.plasma().bolt(id));  // ignored: flies on
    EXPECT_EQ(f.match().network().socket(socket).health, health);
    EXPECT_FALSE(f.plasma().impacts.latest());

    // Once the dome let it through, the tower takes the hit.
    f.plasma().structure_pass[id] = true;
    // The contact is recorded anew for the second resolve; the pass flag is the only condition
    // that has changed since the first.
    f.world().projectile_contacts.plasma_contacts[id].record(
        structure_contact(Target::Kind::StrategicTower, socket, 70, {0, 300, 1}));
    ASSERT_TRUE(f.resolve());
    EXPECT_FALSE(f.plasma().bolt(id));
    // The flag is cleared with the bolt. Pool slots are reused, and a leftover flag would let the
    // next bolt with this id through a standing dome.
    EXPECT_FALSE(f.plasma().structure_pass[id]);
    const auto impact = f.plasma().impacts.latest();
    ASSERT_TRUE(impact);
    EXPECT_EQ(impact->target.kind, PlasmaImpactTarget::Kind::StrategicTower);
    EXPECT_EQ(impact->layer, PlasmaImpactLayer::Metal);
    EXPECT_EQ(f.plasma().retirements.latest()->cause, PlasmaRetirementCause::StructureContact);
}

TEST(PlasmaContactResolution, AStandingDomeStopsTheBolt) {
    ContactFixture f;
    const auto socket = stage_relay(f.match(), 6000);
    const std::uint8_t id = f.bolt(0, {0, 300, 0}, 14000);
    f.world().projectile_contacts.plasma_contacts[id].record(
        structure_contact(Target::Kind::RelayShield, socket, 71, {0, 300, 1}));
    ASSERT_TRUE(f.resolve());
    // The dome takes the damage on its shield layer and stops the bolt.
    const auto impact = f.plasma().impacts.latest();
    ASSERT_TRUE(impact);
    EXPECT_EQ(impact->target.kind, PlasmaImpactTarget::Kind::RelayShield);
    EXPECT_EQ(impact->layer, PlasmaImpactLayer::Shield);
    EXPECT_FALSE(f.plasma().bolt(id));
    // Only a loss is required, not an amount, so the test does not fix how bolt damage converts to
    // dome health.
    EXPECT_LT(f.match().network().socket(socket).relay_shield_health, 6000u);
}

TEST(PlasmaContactResolution, AFallenDomeIsIgnored) {
    ContactFixture f;
    const auto socket = stage_relay(f.match(), 0);
    const std::uint8_t id = f.bolt(0, {0, 300, 0}, 14000);
    f.world().projectile_contacts.plasma_contacts[id].record(
        structure_contact(Target::Kind::RelayShield, socket, 71, {0, 300, 1}));
    ASSERT_TRUE(f.resolve());
    EXPECT_TRUE(f.plasma().bolt(id));
    // Ignoring a fallen dome does not set the pass flag. None is needed: with the dome at 0 the
    // tower can be hit directly, as the knocked-tower test below relies on.
    EXPECT_FALSE(f.plasma().structure_pass[id]);
}

TEST(ExplosionChains, AShipBlastByDistance) {
    struct Row {
        float distance;
        drav_simulation::ShipVitalityState before;
        drav_simulation::ShipVitalityState after;
    };
    const Row rows[] = {
        {10.0f, {0.0f, 100.0f}, {0.0f, 5.0f}},
        {20.0f, {0.0f, 100.0f}, {0.0f, 76.25f}},
        {20.0f, {100.0f, 100.0f}, {81.25f, 100.0f}},
        {30.0f, {0.0f, 100.0f}, {0.0f, 100.0f}},
        {5.0f, {50.0f, 100.0f}, {0.0f, 100.0f - 95.0f * 25.0f / 75.0f}},
    };
    // Full strength reaches out to 10 and costs 95 armor or 75 shield. At 20 the strength is ((30
    // - 20) / 20)^2 = 0.25, so armor loses 23.75 and a shield 18.75. At 5 a shield of 50 absorbs
    // 50 of the 75; the unspent third, 25 / 75, goes on to the armor as 95 / 3, about 31.67.
    for (const Row& row : rows) {
        ContactFixture f;
        // The baseline must be captured before the elimination is recorded, because only losses
        // after it explode.
        const auto baseline = ExplosionChainBaseline::capture(*f.runtime.combat_world, f.match());
        const auto victim = position_of(f.ship(0));
        f.place(1, victim[0] + row.distance, victim[1], victim[2]);
        f.ship(1).vitality = row.before;
        // The exploding ship is taken out by hand, as a real kill would have done, and its
        // recorded elimination is what sets off the blast.
        f.ship(0).active = false;
        ASSERT_TRUE(f.runtime.combat_world->record_elimination(
            f.match().tick(), CombatWeapon::Ramming, PlayerId{0}, std::nullopt, f.ship(0).player_id,
            drav_gameplay::Team::A, std::nullopt));
        ASSERT_TRUE(explosion_chain::resolve_explosion_chains(f.context(), baseline));
        EXPECT_FLOAT_EQ(f.ship(1).vitality.shield, row.after.shield) << row.distance;
        EXPECT_FLOAT_EQ(f.ship(1).vitality.armor, row.after.armor) << row.distance;
    }
}

TEST(ExplosionChains, AKilledShipExplodesInTurnWithoutAttacker) {
    ContactFixture f(2);
    const auto baseline = ExplosionChainBaseline::capture(*f.runtime.combat_world, f.match());
    const auto first = position_of(f.ship(0));
    // Ship 1 is within the full-strength distance of 10, and its 95 armor equals the blast damage
    // exactly, so the first explosion just destroys it. Ship 2 stands 16 from the first blast and
    // 8 from the second.
    f.place(1, first[0] + 8.0f, first[1], first[2]);
    f.place(2, first[0] + 16.0f, first[1], first[2]);
    f.ship(1).vitality = {0.0f, 95.0f};
    f.ship(2).vitality = {0.0f, 100.0f};
    f.ship(0).active = false;
    ASSERT_TRUE(f.runtime.combat_world->record_elimination(
        f.match().tick(), CombatWeapon::Ramming, PlayerId{0}, std::nullopt, f.ship(0).player_id,
        drav_gameplay::Team::A, std::nullopt));
    ASSERT_TRUE(explosion_chain::resolve_explosion_chains(f.context(), baseline));
    EXPECT_FALSE(f.ship(1).active);
    // Number 1 is the elimination recorded by hand; number 2 was added by the chain itself while
    // it was being resolved.
    const auto chained = f.runtime.combat_world->eliminations.lookup(2);
    ASSERT_TRUE(chained);
    EXPECT_EQ(chained->weapon, CombatWeapon::Explosion);
    // The chain credits nobody, although the weapon is known.
    EXPECT_EQ(chained->relation, CombatEliminationRelation::Unattributed);
    EXPECT_EQ(chained->victim_player_id, f.ship(1).player_id.value);
    // Ship 2 took the first blast at 16 and the second at 8.
    EXPECT_LT(f.ship(2).vitality.armor, 100.0f - 95.0f * 0.64f * 0.64f);
}

TEST(ExplosionChains, NothingNewChangesNothingAndLostHistoryFails) {
    ContactFixture f;
    const auto baseline = ExplosionChainBaseline::capture(*f.runtime.combat_world, f.match());
    const auto before = f.ship(1).vitality;
    // Without an elimination or fallen structure since the baseline, resolution succeeds and does
    // nothing.
    ASSERT_TRUE(explosion_chain::resolve_explosion_chains(f.context(), baseline));
    EXPECT_EQ(f.ship(1).vitality, before);
    // One more than the log can hold, so the oldest elimination since the baseline is overwritten.
    // The resolver must notice the gap and fail instead of exploding only the ones it can still
    // read.
    for (int i = 0; i < 65; ++i) {
        ASSERT_TRUE(f.runtime.combat_world->record_elimination(
            f.match().tick(), CombatWeapon::Ramming, PlayerId{0}, std::nullopt, PlayerId{0},
            drav_gameplay::Team::A, std::nullopt));
    }
    const auto lost = explosion_chain::resolve_explosion_chains(f.context(), baseline);
    ASSERT_FALSE(lost);
    EXPECT_EQ(to_string(lost.error()),
              "explosion source history was overwritten before resolution");
    EXPECT_EQ(f.ship(1).vitality, before);
}

TEST(ExplosionChains, BlastStrength) {
    // The arguments are distance, outer radius and inner radius. Strength is 1 up to the inner
    // radius, then falls with the square: at 20 it is ((30 - 20) / (30 - 10))^2 = 0.25. The outer
    // radius itself is already outside.
    EXPECT_EQ(explosion_chain::blast_strength(10.0f, 30.0f, 10.0f), 1.0f);
    EXPECT_EQ(explosion_chain::blast_strength(20.0f, 30.0f, 10.0f), 0.25f);
    EXPECT_FALSE(explosion_chain::blast_strength(30.0f, 30.0f, 10.0f));
    // An inner radius larger than the outer one gives full strength all the way, without dividing
    // by the negative difference.
    EXPECT_EQ(explosion_chain::blast_strength(29.0f, 30.0f, 40.0f), 1.0f);
    // A distance that is not a number yields no blast, so it cannot spread into the damage.
    EXPECT_FALSE(explosion_chain::blast_strength(std::nanf(""), 30.0f, 10.0f));
}

}  // namespace
}  // namespace projectile_contacts_test
}  // namespace drav_runtime

namespace drav_runtime {
namespace projectile_contacts_test {

namespace {

TEST(ExplosionChains, StructureDamageByStrength) {
    ContactFixture f;
    auto& scratch = f.world().resources->query_scratch;
    const auto& arena = f.runtime.arena->data;
    // High above the arena: nothing between the points.
    const std::array<float, 3> center{100.0f, 400.0f, 100.0f};
    struct Row {
        float distance;
        std::optional<std::uint32_t> damage;
    };
    // Damage is 300 times the strength. The second distance is chosen so that the falloff is the
    // square root of one half; squared, it gives 0.5 and so 150. At 20 the strength of 0.25 gives
    // 75.
    const Row rows[] = {
        {5.0f, 300u},
        {10.0f + 20.0f * (1.0f - 0.70710677f), 150u},
        {20.0f, 75u},
        {30.0f, std::nullopt},
        {29.999f, std::nullopt},  // rounds to 0
    };
    for (const Row& row : rows) {
        const auto damage = explosion_chain::blast_structure_damage(
            scratch, arena, {center[0] + row.distance, center[1], center[2]}, center, 30.0f, 10.0f,
            300);
        // Two layers are checked: the outer result says the query worked, the inner optional
        // whether there is any damage. A damage that rounds to 0 is reported as none.
        ASSERT_TRUE(damage);
        EXPECT_EQ(*damage, row.damage) << row.distance;
    }
    // With an outer radius of 0 nothing is in reach, even though the distance of 1 is within the
    // inner radius. That counts as no damage, not as an error.
    const auto refused = explosion_chain::blast_structure_damage(
        scratch, arena, {center[0] + 1.0f, center[1], center[2]}, center, 0.0f, 10.0f, 300);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);
}

}  // namespace
}  // namespace projectile_contacts_test
}  // namespace drav_runtime

namespace drav_runtime {
namespace projectile_contacts_test {

namespace {

// The queue holds 64 explosions: 64 eliminations and a tower that fell since the baseline make
// 65, which fails before any blast is dealt. (65 eliminations cannot fit the 64-entry ring; they
// fail as lost history, above.)
TEST(ExplosionChains, SixtyFiveExplosionsExceedTheQueueBeforeAnyDamage) {
    ContactFixture f;
    // Captured while the tower has not yet fallen, so its loss counts as new and takes a place in
    // the queue.
    const auto baseline = ExplosionChainBaseline::capture(*f.runtime.combat_world, f.match());
    const auto socket = stage_relay(f.match(), 0);
    // One point of health and no dome, so a single point of damage brings the tower down.
    f.match().network_mut().socket_mut(socket).health = 1;
    const auto attacker =
        *f.match().fleet().ship_by_handle(pg::ActorHandle{f.ship(0).fleet_handle});
    ASSERT_EQ(attacker.team, drav_gameplay::Team::A);
    const auto destroyed = f.match().apply_structure_damage(pg::ActorHandle{f.ship(0).fleet_handle},
                                                            attacker.team, socket, 1);
    ASSERT_TRUE(destroyed && destroyed->structure_destroyed);
    const auto victim = position_of(f.ship(0));
    // At 5 away ship 1 would lose 95 armor to the first blast. Finding all 100 intact below proves
    // that the capacity check came before any damage.
    f.place(1, victim[0] + 5.0f, victim[1], victim[2]);
    f.ship(1).vitality = {0.0f, 100.0f};
    f.ship(0).active = false;
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(f.runtime.combat_world->record_elimination(
            f.match().tick(), CombatWeapon::Ramming, PlayerId{0}, std::nullopt, f.ship(0).player_id,
            drav_gameplay::Team::A, std::nullopt));
    }
    const auto full = explosion_chain::resolve_explosion_chains(f.context(), baseline);
    ASSERT_FALSE(full);
    EXPECT_EQ(to_string(full.error()), "explosion chain exceeded its fixed-step capacity");
    EXPECT_EQ(f.ship(1).vitality.armor, 100.0f);
    EXPECT_TRUE(f.ship(1).active);

    // With one elimination fewer the same tick resolves, and the blasts land.
    ContactFixture g;
    const auto fewer = ExplosionChainBaseline::capture(*g.runtime.combat_world, g.match());
    const auto again = stage_relay(g.match(), 0);
    g.match().network_mut().socket_mut(again).health = 1;
    ASSERT_TRUE(g.match().apply_structure_damage(pg::ActorHandle{g.ship(0).fleet_handle},
                                                 attacker.team, again, 1));
    g.place(1, victim[0] + 5.0f, victim[1], victim[2]);
    // The armor is large enough to outlast the chain: 63 blasts of 95 take 5985 of 10000. If the
    // ship died, its own explosion would ask for a 65th place and the chain would no longer fit.
    g.ship(1).vitality = {0.0f, 10000.0f};
    g.ship(0).active = false;
    // 63 eliminations and the fallen tower fill the queue to exactly 64.
    for (int i = 0; i < 63; ++i) {
        ASSERT_TRUE(g.runtime.combat_world->record_elimination(
            g.match().tick(), CombatWeapon::Ramming, PlayerId{0}, std::nullopt, g.ship(0).player_id,
            drav_gameplay::Team::A, std::nullopt));
    }
    ASSERT_TRUE(explosion_chain::resolve_explosion_chains(g.context(), fewer));
    EXPECT_LT(g.ship(1).vitality.armor, 10000.0f);
}

TEST(PlasmaContactResolution, ADestroyedTowerIsKnockedAlongTheBolt) {
    ContactFixture f;
    // The dome is at 0 and the tower has 1 health, so the bolt reaches the tower without a pass
    // flag and destroys it.
    const auto socket = stage_relay(f.match(), 0);
    f.match().network_mut().socket_mut(socket).health = 1;
    const std::uint8_t id = f.bolt(0, {0, 300, 0}, 14000);
    f.world().projectile_contacts.plasma_contacts[id].record(
        structure_contact(Target::Kind::StrategicTower, socket, 70, {0, 300, 1}));
    ASSERT_TRUE(f.resolve());
    EXPECT_EQ(f.match().network().socket(socket).health, 0u);
    const PhysicalStrategicBody* knocked = nullptr;
    // The knock is stored on the tower's physical body, not in the network state, so the body is
    // found by its kind and raw socket number.
    for (const auto& body : f.world().strategic_bodies.bodies) {
        if (body.kind.tag == PhysicalStrategicBodyKindTag::Tower &&
            body.kind.socket == socket.value) {
            knocked = &body;
            break;
        }
    }
    ASSERT_NE(knocked, nullptr);
    ASSERT_TRUE(knocked->last_impact);
    // The impulse data come from the hit itself: the contact point, the unit direction of the
    // bolt's flight and its speed, kept apart from the direction.
    EXPECT_EQ(knocked->last_impact->position, (std::array<float, 3>{0, 300, 1}));
    EXPECT_EQ(knocked->last_impact->direction, (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(knocked->last_impact->speed, 400.0f);
}

}  // namespace
}  // namespace projectile_contacts_test
}  // namespace drav_runtime
