// The host step's sinks with injected events, the hull/shield pair operations with their
// rollback, and the shield recharge with its deferral.

#include <gtest/gtest.h>

#include "drav_core/math.h"
#include "drav_runtime/physical_events.h"
#include "drav_runtime/runtime.h"
#include "drav_simulation/power_grid/match_state.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

namespace drav_runtime {
namespace physical_events_test {

namespace {

using drav_host_api::HostPhysicsError;
using drav_host_api::PhysicsContact;
using drav_host_api::PhysicsTransform;
using drav_host_api::PhysicsVector3;
using drav_runtime_test::PhysicsCall;
using drav_runtime_test::RecordingPhysicsWorld;

// The result of try_new is dereferenced unchecked, so pass only values that it accepts.
PhysicsVector3 vec(float x, float y, float z) {
    return *PhysicsVector3::try_new(x, y, z);
}

// Two active ships, one per team, stand 2 units apart on the x axis, so a contact at (101, 20,
// 100) lies midway between them. Slot 0 has hull body 1 and shield body 25; slot 1 has 2 and 26.
struct Fixture {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 1);
    Fixture() {
        runtime.hero_debris = false;
        drav_runtime_test::stage_ship_records(runtime);
        for (auto& ship : world().ships) {
            if (!ship) continue;
            ship->active = true;
            ship->materialization_elapsed_ticks = 300;
            ship->ramming_immunity_remaining = 0.0f;
        }
        place(0, 100, 20, 100);
        place(1, 102, 20, 100);
    }
    AuthoritativePhysicalShipWorld& world() { return *runtime.physical_ship_world; }
    PhysicalPlayerShip& ship(std::size_t s) { return *world().ships[s]; }
    // The whole transform is replaced, so placing a ship again also stops it and resets its
    // orientation.
    void place(std::size_t s, float x, float y, float z) {
        ship(s).transform = PhysicsTransform{
            vec(x, y, z), drav_host_api::PhysicsOrientation::identity(), vec(0, 0, 0)};
    }
    // Each call gives a new sink without an error. The contact count is kept in the ship world, so
    // it runs on from one sink to the next.
    PhysicalEvents events() {
        return PhysicalEvents(world(), runtime.arena->data, *runtime.power_grid_match);
    }
};

// The contacts are only viewed, not copied, so the caller's array has to live until the sink has
// handled the collision.
drav_host_api::PhysicsCollision collision(std::uint32_t a, std::uint32_t b,
                                          std::span<const PhysicsContact> contacts) {
    return {*drav_host_api::PhysicsBodyId::try_new(a), *drav_host_api::PhysicsBodyId::try_new(b),
            contacts};
}

// The runtime sink looks for projectile bodies first and records their contacts in tables, one per
// projectile. Plasma bodies start at 257 and rocket bodies at 357, so a body id minus its base is
// the projectile's index.
TEST(RuntimePhysicsEvents, ProjectileContactsAreTakenFirst) {
    Fixture f;
    auto events = f.events();
    auto& world = f.world();
    const WeaponContactContext context{world,
                                       world.ships,
                                       world.strategic_bodies,
                                       *f.runtime.power_grid_match,
                                       world.projectile_contacts,
                                       *f.runtime.plasma_weapon_world,
                                       *f.runtime.guided_weapon_world,
                                       *f.runtime.combat_world,
                                       world.ship_debris,
                                       f.runtime.arena->data,
                                       world.resources->query_scratch};
    RuntimePhysicsEvents sink(events, context);
    // The overlap is deep enough to push ships apart, so a contact wrongly handed on to the ship
    // sink would show as a moved ship.
    const PhysicsContact deep{-0.5f, {101, 20, 100}, {101, 20, 100}, {-1, 0, 0}};
    sink.collision(collision(260, 360, std::span(&deep, 1)));  // plasma 3 with rocket 3
    sink.collision(collision(1, 300, std::span(&deep, 1)));    // hull with plasma 43
    sink.collision(collision(260, 261, std::span(&deep, 1)));  // two plasma bodies
    sink.collision(collision(357, 358, std::span(&deep, 1)));  // two rockets
    sink.collision(collision(2, 400, std::span(&deep, 1)));    // hull with rocket 43
    // The indices follow from the ids: 260 - 257 = 3, 300 - 257 = 43 and 400 - 357 = 43. Bolt 43
    // and rocket 43 are different projectiles with tables of their own.
    const auto& batch = world.projectile_contacts;
    // A rocket touching a bolt is an arena contact of the bolt only.
    const auto& bolt3 = batch.plasma_contacts[3].entries[52];
    EXPECT_EQ(bolt3.other_body, 360u);
    EXPECT_EQ(bolt3.target.kind, ProjectileContactTarget::Kind::Arena);
    EXPECT_EQ(bolt3.point, (std::array<float, 3>{101, 20, 100}));
    const auto& bolt43 = batch.plasma_contacts[43].entries[25];
    // This is the first contact in its table and yet it sits in entry 25, so an entry is chosen by
    // the body that was hit and not by the order of arrival.
    EXPECT_EQ(bolt43.target.kind, ProjectileContactTarget::Kind::PlayerHull);
    EXPECT_EQ(bolt43.other_body, 1u);
    const auto& rocket43 = batch.guided_contacts[43].entries[26];
    EXPECT_EQ(rocket43.target.kind, ProjectileContactTarget::Kind::PlayerHull);
    EXPECT_EQ(rocket43.other_body, 2u);
    for (std::size_t i = 0; i < kPlasmaContactBatches; ++i) {
        // A table is marked dirty exactly when it received a contact, which lets a later step
        // clear only the marked ones.
        EXPECT_EQ(batch.plasma_dirty[i], i == 3 || i == 43) << i;
    }
    for (std::size_t i = 0; i < kGuidedContactBatches; ++i) {
        // Rocket 3 touched bolt 3, but only the bolt's table took the contact, so the rocket's
        // flag stays clear.
        EXPECT_EQ(batch.guided_dirty[i], i == 43) << i;
        if (i != 43) {
            EXPECT_TRUE(batch.guided_contacts[i].empty()) << i;
        }
    }
    EXPECT_TRUE(batch.plasma_contacts[4].empty());  // two bolts touching: dropped
    // Never a ram or a wall hit, and not counted by the ship sink.
    EXPECT_EQ(f.world().contact_count, 0u);
    EXPECT_EQ(f.ship(0).transform.position.x(), 100.0f);
    EXPECT_FALSE(events.error);
}

TEST(PhysicalEvents, ShipPairsResolveTheDeepestPenetration) {
    Fixture f;
    auto events = f.events();
    // The deeper point comes second, so a sink that took the first one would be caught: it would
    // push by (0.05 + 0.02) / 2 = 0.035. The normals have length 3, which shows that they are
    // scaled to unit length before use.
    const std::array<PhysicsContact, 2> points{
        PhysicsContact{-0.05f, {101, 20, 100}, {101, 20, 100}, {-3, 0, 0}},
        PhysicsContact{-0.1f, {101, 20, 100}, {101, 20, 100}, {-3, 0, 0}}};
    // The push takes the depth of 0.1 plus 0.02 of extra room, 0.12 in all. The normal points
    // towards body A, so ship 0 moves along it and ship 1 moves the other way.
    events.collision(collision(1, 2, points));
    // Depth 0.12, each ship pushed by half along the unit normal.
    EXPECT_FLOAT_EQ(f.ship(0).transform.position.x(), 100.0f - 0.06f);
    EXPECT_FLOAT_EQ(f.ship(1).transform.position.x(), 102.0f + 0.06f);
    EXPECT_EQ(f.world().contact_count, 1u);

    // The first collision moved both ships, so they are put back before the cases that must leave
    // them still.
    f.place(0, 100, 20, 100);
    f.place(1, 102, 20, 100);
    // This normal is too short to give a usable direction, so the pair is left alone despite its
    // overlap.
    const PhysicsContact tiny{-0.1f, {101, 20, 100}, {101, 20, 100}, {0.00005f, 0, 0}};
    events.collision(collision(1, 2, std::span(&tiny, 1)));
    // A distance of exactly 0 is touching, not overlapping, and does not push.
    const PhysicsContact apart{0.0f, {101, 20, 100}, {101, 20, 100}, {-1, 0, 0}};
    events.collision(collision(1, 2, std::span(&apart, 1)));
    events.collision(collision(1, 1, std::span(&tiny, 1)));
    EXPECT_EQ(f.ship(0).transform.position.x(), 100.0f);
    EXPECT_EQ(f.ship(1).transform.position.x(), 102.0f);
    // One from before and three here: a collision counts once, whatever its number of points and
    // whether or not it had an effect.
    EXPECT_EQ(f.world().contact_count, 4u);
    EXPECT_FALSE(events.error);
}

TEST(PhysicalEvents, AfterAnErrorLaterContactsAreCountedAndIgnored) {
    Fixture f;
    // A query scratch that does not fit the arena makes the step-up probe fail.
    arena_data::PreparedArenaData other = f.runtime.arena->data;
    // The world's query scratch was made for the full arena, so one box fewer is enough for a
    // mismatch.
    other.collision_boxes.pop_back();
    PhysicalEvents events(f.world(), other, *f.runtime.power_grid_match);
    ASSERT_FALSE(f.world().arena_bodies.bodies.empty());
    const std::uint32_t solid = f.world().arena_bodies.bodies[0].body_id;
    const PhysicsContact wall{-0.1f, {1e9f, 0, 0}, {100, 20, 100}, {1, 0, 0}};
    events.collision(collision(solid, 1, std::span(&wall, 1)));
    // This is an ASSERT because the next line reads the error.
    ASSERT_TRUE(events.error);
    EXPECT_EQ(events.error->kind, PhysicalShipWorldUpdateErrorKind::Arena);
    const PhysicsContact deep{-0.1f, {101, 20, 100}, {101, 20, 100}, {-1, 0, 0}};
    events.collision(collision(1, 2, std::span(&deep, 1)));
    // Without the earlier error this contact would have pushed ship 1 to 102.06, as in the ship
    // pair test. The count still rises, so it covers ignored contacts too.
    EXPECT_EQ(f.ship(1).transform.position.x(), 102.0f);
    EXPECT_EQ(f.world().contact_count, 2u);
}

// With a static body only the ship can move, so it takes the whole correction instead of half.
TEST(PhysicalEvents, StaticContactsWithoutPenetrationStillReachTheResolution) {
    Fixture f;
    auto events = f.events();
    const std::uint32_t solid = f.world().arena_bodies.bodies[0].body_id;
    // Separated: the resolution runs with the contact absent and changes nothing.
    const PhysicsContact separated{0.2f, {100, 0, 100}, {100, 18, 100}, {0, 1, 0}};
    events.collision(collision(solid, 1, std::span(&separated, 1)));
    EXPECT_EQ(f.ship(0).transform.position.y(), 20.0f);
    // Penetrating, the ship as body B: the normal is turned to point at the ship.
    f.ship(0).transform.linear_velocity = vec(0, -3, 0);
    // A normal points towards body A, here the floor. Used as it stands it would push the ship
    // down into it, so it is reversed when the ship is body B.
    const PhysicsContact floor{-0.3f, {100, 18, 100}, {100, 18, 100}, {0, -1, 0}};
    events.collision(collision(solid, 1, std::span(&floor, 1)));
    // The ship rises by the overlap of 0.3 plus the same 0.02 as between ships.
    EXPECT_FLOAT_EQ(f.ship(0).transform.position.y(), 20.32f);
    // The fall of 3 units per second ran straight into the floor, so removing that part of the
    // velocity leaves nothing.
    EXPECT_EQ(f.ship(0).transform.linear_velocity, vec(0, 0, 0));
    EXPECT_EQ(f.world().contact_count, 2u);
}

// A host update replaces the stored pose and velocity of an active ship. An inactive ship keeps
// its own, so late host updates cannot move it.
TEST(PhysicalEvents, HullUpdatesOnlyForActiveShips) {
    Fixture f;
    auto events = f.events();
    const PhysicsTransform moved{vec(1, 2, 3), drav_host_api::PhysicsOrientation::identity(),
                                 vec(4, 5, 6)};
    events.body_updated({*drav_host_api::PhysicsBodyId::try_new(1), moved, vec(0, 0, 0)});
    EXPECT_EQ(f.ship(0).transform, moved);
    f.ship(1).active = false;
    events.body_updated({*drav_host_api::PhysicsBodyId::try_new(2), moved, vec(0, 0, 0)});
    EXPECT_NE(f.ship(1).transform, moved);
    // Shield and projectile updates are not kept.
    events.body_updated({*drav_host_api::PhysicsBodyId::try_new(26), moved, vec(0, 0, 0)});
    EXPECT_NE(f.ship(1).transform, moved);
}

// Hull and shield are two host bodies that must not drift apart. If the host takes the hull's
// change and refuses the shield's, the hull is sent its old state again and the error is returned.
TEST(ShipBodies, RefusedShieldPutsTheHullBack) {
    Fixture f;
    RecordingPhysicsWorld host;
    host.refuse_body(25, HostPhysicsError::BodyMissing);
    const PhysicsTransform target{vec(5, 6, 7), drav_host_api::PhysicsOrientation::identity(),
                                  vec(0, 0, 0)};
    // A copy, taken before the call, of the pose that the hull has to be given back.
    const auto stored = f.ship(0).transform;
    const auto refused = f.ship(0).set_native_transform(host, target);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), HostPhysicsError::BodyMissing);
    // The three calls are the hull to the target, the refused shield, and the hull back again. A
    // refused call is recorded as well.
    ASSERT_EQ(host.calls().size(), 3u);
    EXPECT_EQ(host.calls()[0].transform, target);
    EXPECT_EQ(host.calls()[2].body, 1u);
    EXPECT_EQ(host.calls()[2].transform, stored);

    host.clear_calls();
    // The recorded activity is what the rollback restores, so it is set here to a value that
    // differs from the one requested below.
    f.ship(0).active = true;
    ASSERT_FALSE(f.ship(0).set_native_active(host, false));
    ASSERT_EQ(host.calls().size(), 3u);
    EXPECT_EQ(host.calls()[2].body, 1u);
    EXPECT_TRUE(host.calls()[2].active);  // back to the recorded activity

    // Shield 0: the shield body stays off while the ship is active.
    RecordingPhysicsWorld ok;
    f.ship(1).vitality.shield = 0.0f;
    // The flag remembers what the host was last told about the shield body. Starting at false, it
    // disagrees with a shield of 0, so one call is due.
    f.ship(1).shield_body_inactive = false;
    ASSERT_TRUE(f.ship(1).synchronize_shield_body(ok));
    EXPECT_TRUE(f.ship(1).shield_body_inactive);
    ASSERT_EQ(ok.calls().size(), 1u);
    EXPECT_FALSE(ok.calls()[0].active);
    // The flag now agrees with the shield, so synchronizing again costs no host call.
    ASSERT_TRUE(f.ship(1).synchronize_shield_body(ok));
    EXPECT_EQ(ok.calls().size(), 1u);  // nothing more to send
}

TEST(ShieldRecharge, DeferredAfterDamageThenEverySixthTick) {
    Fixture f;
    auto& ship = f.ship(0);
    // An empty entry means that there is nothing to compare for that slot, so only ship 0 can
    // count as damaged.
    std::array<std::optional<drav_simulation::ShipVitalityState>, kShipSlots> before{};
    before[0] = ship.vitality;
    ship.vitality.shield = 50.0f;
    // The pause is 90 ticks, 1.5 seconds at 60 ticks per second. It starts because the shield is
    // now lower than the value saved in before.
    EXPECT_EQ(f.world().defer_shield_recharge_after_damage(before, 1000), 1090u);
    EXPECT_EQ(ship.shield_recharge_resume_tick, 1090u);
    EXPECT_EQ(f.ship(1).shield_recharge_resume_tick, 0u);
    // Adding 90 here would pass the largest value and wrap to a tick long gone, which would end
    // the pause at once. The sum stops at the maximum instead.
    EXPECT_EQ(f.world().defer_shield_recharge_after_damage(before, UINT64_MAX - 5), UINT64_MAX);

    // The call just above moved the resume tick to the maximum, so it has to be set back or no
    // recharge would come.
    ship.shield_recharge_resume_tick = 1090;
    auto& controls = *f.runtime.player_control_world;
    while (controls.tick() < 1000)
        controls.advance_tick();
    std::vector<std::uint64_t> recharged_at;
    for (int i = 0; i < 120; ++i) {
        // The tick is advanced before the recharge, which works on the tick just finished. That is
        // why one is taken off when the time is noted.
        controls.advance_tick();
        const float shield = ship.vitality.shield;
        ASSERT_TRUE(f.world().recharge_shields(controls, *f.runtime.power_grid_match));
        // Only a rise of the shield is noted, so ticks that run the recharge without effect leave
        // no entry.
        if (ship.vitality.shield > shield) recharged_at.push_back(controls.tick() - 1);
    }
    ASSERT_GE(recharged_at.size(), 3u);
    // Recharging starts on the resume tick itself and not one after it. 1090 is not a multiple of
    // 6, so the rhythm is not tied to multiples of 6 of the match tick.
    EXPECT_EQ(recharged_at[0], 1090u);
    EXPECT_EQ(recharged_at[1], 1096u);
    EXPECT_EQ(recharged_at[2], 1102u);
}

}  // namespace
}  // namespace physical_events_test
}  // namespace drav_runtime

namespace drav_runtime {
namespace physical_events_test {

namespace {

// The dirty flag alone decides whether a table is emptied. Code that records a contact must set
// the flag too, or the contact lives on into later steps.
TEST(ProjectileSweeps, DirtyTablesAreEmptiedBeforeTheSweeps) {
    Fixture f;
    auto& batch = f.world().projectile_contacts;
    PendingProjectileContact stale;
    stale.point_state = PendingProjectileContact::kWithoutPoint;
    stale.other_body = 60;
    batch.plasma_contacts[7].record(stale);
    // Recording into the table directly does not go through the sink, so the flag is set by hand.
    batch.plasma_dirty[7] = true;
    batch.guided_contacts[2].record(stale);  // not dirty: left alone
    ASSERT_TRUE(f.world().record_projectile_sweeps(*f.runtime.plasma_weapon_world,
                                                   *f.runtime.guided_weapon_world));
    EXPECT_TRUE(batch.plasma_contacts[7].empty());
    EXPECT_FALSE(batch.plasma_dirty[7]);
    // The untouched contact shows that the sweep relies on the flag and does not search the tables
    // for leftovers.
    EXPECT_FALSE(batch.guided_contacts[2].empty());
}

}  // namespace
}  // namespace physical_events_test
}  // namespace drav_runtime

namespace drav_runtime {
namespace physical_events_test {

namespace {

// A spent projectile is only flagged at first; its body is switched off after the host step. The
// flag is cleared once the host accepts the call.
TEST(NativeContacts, SpentProjectileBodiesAreSwitchedOffAfterTheStep) {
    Fixture f;
    auto& plasma = *f.runtime.plasma_weapon_world;
    auto& guided = *f.runtime.guided_weapon_world;
    plasma.pending_deactivation[5] = true;
    guided.pending_deactivation[2] = true;
    // The context is built anew for each step, so the explosion baseline is captured from the
    // state just before that step.
    const auto context = [&] {
        return AuthoritativePhysicalShipWorld::NativeContactContext{
            f.runtime.arena->data,
            *f.runtime.power_grid_match,
            plasma,
            guided,
            *f.runtime.combat_world,
            &*f.runtime.ship_products->ship,
            ExplosionChainBaseline::capture(*f.runtime.combat_world, *f.runtime.power_grid_match)};
    };
    RecordingPhysicsWorld refusing;
    // Body 262 is 257 + 5, the bolt flagged above.
    refusing.refuse_body(262, HostPhysicsError::BodyMissing);
    const auto refused = f.world().step_native_contacts(refusing, context());
    ASSERT_FALSE(refused);
    EXPECT_EQ(to_string(refused.error()), "native physics body identity is missing");
    EXPECT_TRUE(plasma.pending_deactivation[5]);  // kept for the next try

    // A second host that refuses nothing stands in for the retry. The flags kept in the weapon
    // worlds are all it needs to finish the work.
    RecordingPhysicsWorld host;
    ASSERT_TRUE(f.world().step_native_contacts(host, context()));
    EXPECT_FALSE(plasma.pending_deactivation[5]);
    EXPECT_FALSE(guided.pending_deactivation[2]);
    std::vector<std::uint32_t> off;
    bool stepped_first = false;
    for (const auto& call : host.calls()) {
        // This becomes true only if no body has been switched off by the time the step is seen,
        // which fixes the order of the two.
        if (call.call == PhysicsCall::Step) stepped_first = off.empty();
        if (call.call == PhysicsCall::SetActive && !call.active) off.push_back(call.body);
    }
    EXPECT_TRUE(stepped_first);
    // Other bodies may be switched off later in the step, so only the first two are pinned down:
    // plasma body 262, then rocket body 357 + 2 = 359.
    ASSERT_GE(off.size(), 2u);
    EXPECT_EQ(off[0], 262u);
    EXPECT_EQ(off[1], 359u);
    EXPECT_EQ(host.calls()[0].call, PhysicsCall::Step);
    // The step length is 1/60 of a second as a float.
    EXPECT_EQ(host.calls()[0].time_step, 0.016666668f);
}

// Runs a whole step with scripted collisions: the host reports them, the sinks sort them, and the
// poses changed by a ram go back to the host in the same call.
TEST(NativeContacts, ContactsAreRoutedAndMovedShipsWrittenBack) {
    Fixture f;
    RecordingPhysicsWorld host;
    const PhysicsContact deep{-0.1f, {101, 20, 100}, {101, 20, 100}, {-1, 0, 0}};
    // A hull against a plasma body is a projectile contact, never a ship contact.
    host.script_step({}, {drav_runtime_test::ScriptedCollision{1, 257, {deep}},
                          drav_runtime_test::ScriptedCollision{1, 2, {deep}}});
    ASSERT_TRUE(f.world().step_native_contacts(
        host,
        {f.runtime.arena->data, *f.runtime.power_grid_match, *f.runtime.plasma_weapon_world,
         *f.runtime.guided_weapon_world, *f.runtime.combat_world, &*f.runtime.ship_products->ship,
         ExplosionChainBaseline::capture(*f.runtime.combat_world, *f.runtime.power_grid_match)}));
    // Body 257 belongs to bolt 0, so the contact is found in table 0.
    EXPECT_TRUE(f.world().projectile_contacts.plasma_dirty[0]);
    // Only the contact between the two hulls reached the ship sink; the one with the bolt was
    // taken before it.
    EXPECT_EQ(f.world().contact_count, 1u);
    // The ram moved both ships; the write-back sent the dirty ships' poses.
    EXPECT_FLOAT_EQ(f.ship(0).transform.position.x(), 100.0f - 0.06f);
    bool written = false;
    for (const auto& call : host.calls()) {
        // The sent pose is compared with the ship's final one, so a transform sent before the ram
        // would not pass.
        written = written || (call.call == PhysicsCall::SetTransform && call.body == 1 &&
                              call.transform == f.ship(0).transform);
    }
    EXPECT_TRUE(written);
    // The flag is cleared once the pose is written, so the next write-back does not send it again.
    EXPECT_FALSE(f.ship(0).native_dirty);
}

}  // namespace
}  // namespace physical_events_test
}  // namespace drav_runtime
