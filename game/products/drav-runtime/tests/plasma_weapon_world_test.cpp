// The plasma cannon over a recording host: charge and release, the pool's capacity, range
// retirement, muzzle cycling and the launch's host calls.

#include <gtest/gtest.h>

#include <limits>

#include "drav_runtime/physics_frame.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_runtime/runtime.h"
#include "drav_ship_data/prepared_ship.h"
#include "drav_simulation/power_grid/match_state.h"
#include "power_grid/scenario.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

namespace drav_runtime {
namespace plasma_weapon_world_test {

namespace {

using drav_gameplay::PlayerId;
using drav_host_api::HostPhysicsError;
using drav_runtime_test::PhysicsCall;
using drav_runtime_test::RecordingPhysicsWorld;
namespace pg = drav_simulation::power_grid;

// Runs the plasma world against a real runtime but a recording host, so tests can set state
// directly, step one tick at a time and then read both the game state and the host calls.
struct PlasmaFixture {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 1);
    RecordingPhysicsWorld host;
    std::uint64_t tick = 1;

    PlasmaFixture() {
        runtime.hero_debris = false;
        drav_runtime_test::stage_ship_records(runtime);
        for (auto& ship : ships()) {
            if (!ship) continue;
            ship->active = true;
            // 300 is enough for a ship to fire; the neutral-pitch test sets 299 to make the same
            // ship unable to.
            ship->materialization_elapsed_ticks = 300;
        }
    }
    AuthoritativePlasmaWeaponWorld& plasma() { return *runtime.plasma_weapon_world; }
    PhysicalShipSlots& ships() { return runtime.physical_ship_world->ships; }
    // Looks the ship up by its fleet handle, not by slot number, so the slot must hold a ship. The
    // returned reference is live: writing energy_milli through it changes what the next step sees.
    pg::ShipState& fleet_ship(std::size_t slot) {
        auto& fleet = pg::PowerGridMatchTestAccess::fleet(*runtime.power_grid_match);
        return *fleet.find_by_handle_mut(pg::ActorHandle{ships()[slot]->fleet_handle});
    }
    // Gives the applied frame that step() hands to the plasma world. Nothing in the fixture resets
    // it, so a trigger stays held until a test clears it.
    PlayerControlFrame& control(std::size_t slot) {
        return runtime.player_control_world->slot_mut(PlayerId{static_cast<std::uint8_t>(slot)})
            ->applied;
    }
    // The tick advances even when the update fails, so no two steps of a fixture share a number.
    std::expected<void, PlasmaWeaponWorldUpdateError> step() {
        return plasma().step({host, tick++, *runtime.player_control_world, ships(),
                              *runtime.power_grid_match, &*runtime.ship_products->ship});
    }
    // Holds player 0's trigger for `held` ticks, then releases it.
    void hold_and_release(int held) {
        control(0).weapons.primary_fire = true;
        // The ASSERT macros return from the enclosing function, which is why this helper returns
        // void. A failure here ends the helper only, and the calling test goes on.
        for (int i = 0; i < held; ++i)
            ASSERT_TRUE(step());
        // The shot leaves on the step after the trigger is let go, so a call takes held + 1 ticks.
        control(0).weapons.primary_fire = false;
        ASSERT_TRUE(step());
    }
};

// A bolt body is on only while its slot is live or marked for switching off; bodies start off.
void expect_bodies_follow_slots(const RecordingPhysicsWorld& host,
                                const AuthoritativePlasmaWeaponWorld& plasma) {
    std::array<bool, kPlasmaSlots> on{};
    for (const auto& call : host.calls()) {
        // Bodies 257 to 356 belong to slots 0 to 99 in order. Calls are replayed oldest first, so
        // the last switch for a body decides its state.
        if (call.call == PhysicsCall::SetActive && call.body >= 257 && call.body < 357) {
            on[call.body - 257] = call.active;
        }
    }
    for (std::uint8_t slot = 0; slot < kPlasmaSlots; ++slot) {
        // Checks one direction only: a body left on without a bolt fails, while a live bolt whose
        // body is off is not reported here. Calls cleared earlier count as never made.
        if (on[slot]) {
            EXPECT_TRUE(plasma.bolt(slot) || plasma.pending_deactivation[slot]) << int{slot};
        }
    }
}

TEST(PlasmaWeaponWorld, ReleasedShotsByChargeAndEnergy) {
    struct Row {
        std::uint32_t energy;
        int held;
        std::uint16_t charge;
        std::uint32_t cost;
        std::uint8_t multiplier;
        bool starved;
    };
    // The expected costs follow 1000 + 14 * charge: 500 costs 8000 and 1000 costs 15000. With
    // 11486 energy the charge stops at (11486 - 1000) / 14 = 749, and with 11500 at 750, which is
    // where the multiplier becomes 2.
    const Row rows[] = {
        {100000, 1, 0, 1000, 1, false},       // a tap
        {100000, 90, 1000, 15000, 2, false},  // full charge
        {8000, 90, 500, 8000, 1, true},       // capped by energy
        {11486, 90, 749, 11486, 1, true},    {11500, 90, 750, 11500, 2, true},
    };
    for (const Row& row : rows) {
        PlasmaFixture f;
        f.fleet_ship(0).energy_milli = row.energy;
        f.fleet_ship(1).energy_milli = 0;
        f.control(0).weapons.primary_fire = true;
        for (int i = 0; i < row.held; ++i)
            ASSERT_TRUE(f.step());
        // Read before the release step, while the charge is still held. A starved pilot is one
        // whose energy stopped the charge, so a full charge at 100000 does not count.
        EXPECT_EQ(f.plasma().player(PlayerId{0})->transition.starved, row.starved) << row.energy;
        f.control(0).weapons.primary_fire = false;
        ASSERT_TRUE(f.step());
        const auto launch = f.plasma().launches.latest();
        ASSERT_TRUE(launch) << row.energy;
        EXPECT_EQ(launch->event_sequence, 1u);
        EXPECT_EQ(launch->shot.charge_permille, row.charge);
        EXPECT_EQ(launch->shot.energy_cost_milli, row.cost);
        EXPECT_EQ(launch->shot.structure_damage_multiplier, row.multiplier);
        EXPECT_EQ(launch->energy_before_milli, row.energy);
        // In the starved rows the charge grew until it cost all there was, so this comes to 0, for
        // example 8000 - 8000.
        EXPECT_EQ(launch->energy_after_milli, row.energy - row.cost);
        EXPECT_EQ(f.fleet_ship(0).energy_milli, row.energy - row.cost);
        EXPECT_EQ(f.plasma().pool.live_count(), 1u);
        // The projectile id doubles as the slot index, here and for bolt() and
        // pending_deactivation.
        EXPECT_EQ(f.plasma().damage_milli[launch->projectile_id], launch->shot.damage_milli);
        EXPECT_EQ(f.plasma().player(PlayerId{0})->next_shot_sequence, 1);
    }
}

TEST(PlasmaWeaponWorld, TheBodyIsPlacedAndSwitchedOnWhenTheBoltIsLaunched) {
    PlasmaFixture f;
    // Slot 0 is the one the first launch takes. The launch has to clear this mark, or the slot
    // would be flagged for switching off while its new bolt flies.
    f.plasma().pending_deactivation[0] = true;  // left by an abandoned tick
    f.host.clear_calls();
    f.hold_and_release(1);
    ASSERT_TRUE(f.plasma().launches.latest());
    EXPECT_FALSE(f.plasma().pending_deactivation[0]);
    const auto calls = f.host.calls();
    // Two steps ran, yet only the launch reaches the host: the holding tick makes no call and the
    // old mark adds no switch-off. The transform comes first, so the body never becomes active at
    // a stale position.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].call, PhysicsCall::SetTransform);
    EXPECT_EQ(calls[0].body, 257u);
    EXPECT_EQ(calls[1].call, PhysicsCall::SetActive);
    EXPECT_TRUE(calls[1].active);
    expect_bodies_follow_slots(f.host, f.plasma());
}

// The body is switched on before the shot is paid: a host that refuses it costs the pilot nothing.
TEST(PlasmaWeaponWorld, ARefusedActivationSpendsNoEnergyLeavesTheSlotFreeAndWritesNoEvent) {
    PlasmaFixture f;
    // Body 257 is slot 0, the slot the first launch would use.
    f.host.refuse_body(257, HostPhysicsError::BodyMissing);
    f.control(0).weapons.primary_fire = true;
    ASSERT_TRUE(f.step());
    // Taken after the holding tick, so the comparison below covers the refused release step alone.
    const std::uint32_t energy = f.fleet_ship(0).energy_milli;
    f.control(0).weapons.primary_fire = false;
    const auto refused = f.step();
    ASSERT_FALSE(refused);
    EXPECT_EQ(to_string(refused.error()), "native physics body identity is missing");
    EXPECT_EQ(f.fleet_ship(0).energy_milli, energy);
    // An unspent sequence number matters because it also selects the muzzle: a refused shot must
    // not advance the cycle.
    EXPECT_EQ(f.plasma().player(PlayerId{0})->next_shot_sequence, 0);
    EXPECT_EQ(f.plasma().pool.live_count(), 0u);
    EXPECT_FALSE(f.plasma().launches.latest());
    expect_bodies_follow_slots(f.host, f.plasma());
}

TEST(PlasmaWeaponWorld, AFullPoolLosesTheShotWithoutPayingOrJournaling) {
    PlasmaFixture f;
    using drav_simulation::ProjectileVector3;
    // The inherited velocity points against the launch direction. The bolts must still be in the
    // pool on the second step, when player 0 lets go, or a slot would be free and the shot would
    // fly.
    const auto spec = drav_simulation::PlasmaProjectileSpec::try_new(
        PlayerId{1}, drav_gameplay::Team::B, *ProjectileVector3::try_new(0, 500, 0),
        *ProjectileVector3::try_new(0, 1, 0), *ProjectileVector3::try_new(0, -400, 0),
        drav_simulation::PlasmaChargeShot{0, 1000, 14000, 1});
    // One launch per slot, made directly on the pool, so no host body is touched and player 1 pays
    // nothing.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(f.plasma().pool.launch(*spec));
    const std::uint32_t energy = f.fleet_ship(0).energy_milli;
    f.control(0).weapons.primary_fire = true;
    ASSERT_TRUE(f.step());
    f.control(0).weapons.primary_fire = false;
    // Unlike a host refusal, a full pool is not an error: the step succeeds and the loss shows
    // only in the player's pool_exhausted flag.
    ASSERT_TRUE(f.step());
    EXPECT_TRUE(f.plasma().player(PlayerId{0})->pool_exhausted);
    EXPECT_EQ(f.fleet_ship(0).energy_milli, energy);
    EXPECT_FALSE(f.plasma().launches.latest());
    EXPECT_EQ(f.plasma().player(PlayerId{0})->next_shot_sequence, 0);
    ASSERT_TRUE(f.step());
    EXPECT_FALSE(f.plasma().player(PlayerId{0})->pool_exhausted);  // one tick only
}

TEST(PlasmaWeaponWorld, RangeRetiresAt256AndMovesAt25599) {
    // The two speeds straddle the range limit within a single step. The figures fit a bolt speed
    // of 400 at 60 ticks a second: (14960 + 400) / 60 = 256 retires, and (14959.4 + 400) / 60 =
    // 255.99 flies on.
    for (const float inherited : {14960.0f, 14959.4f}) {
        PlasmaFixture f;
        using drav_simulation::ProjectileVector3;
        const auto spec = drav_simulation::PlasmaProjectileSpec::try_new(
            PlayerId{0}, drav_gameplay::Team::A, *ProjectileVector3::try_new(0, 50, 0),
            *ProjectileVector3::try_new(0, 0, 1), *ProjectileVector3::try_new(0, 0, inherited),
            drav_simulation::PlasmaChargeShot{0, 1000, 14000, 1});
        ASSERT_TRUE(f.plasma().pool.launch(*spec));
        f.host.clear_calls();
        ASSERT_TRUE(f.step());
        const bool retired = inherited == 14960.0f;
        EXPECT_EQ(f.plasma().pool.live_count(), retired ? 0u : 1u);
        const auto retirement = f.plasma().retirements.latest();
        EXPECT_EQ(retirement.has_value(), retired);
        ASSERT_FALSE(f.host.calls().empty());
        // The first call tells the outcomes apart: an expired bolt is switched off without being
        // moved first, a surviving one is moved.
        const auto& call = f.host.calls()[0];
        EXPECT_EQ(call.body, 257u);
        if (retired) {
            EXPECT_EQ(retirement->cause, PlasmaRetirementCause::RangeExpired);
            EXPECT_EQ(retirement->position.z, 256.0f);
            EXPECT_EQ(call.call, PhysicsCall::SetActive);
            EXPECT_FALSE(call.active);
        } else {
            EXPECT_EQ(call.call, PhysicsCall::SetTransform);
            ASSERT_TRUE(call.transform);
            EXPECT_LT(call.transform->position.z(), 256.0f);
        }
    }
}

TEST(PlasmaWeaponWorld, MuzzlesCycleAfterTheShotSequenceWrapsNegative) {
    PlasmaFixture f;
    const auto& product = *f.runtime.ship_products->ship;
    const auto n = static_cast<std::int32_t>(product.weapon_rig().plasma_muzzles.size());
    ASSERT_GE(n, 1);
    // The next shot uses the largest value and the one after it the smallest, so the three shots
    // cross the wrap.
    f.plasma().players[0]->next_shot_sequence = std::numeric_limits<std::int32_t>::max();
    std::vector<std::int32_t> sequences;
    for (int shot = 0; shot < 3; ++shot) {
        const std::int32_t sequence = f.plasma().players[0]->next_shot_sequence;
        f.hold_and_release(1);
        // Recovery: one idle tick between releases.
        ASSERT_TRUE(f.step());
        const auto launch = f.plasma().launches.latest();
        ASSERT_TRUE(launch);
        EXPECT_EQ(launch->shot_sequence, sequence);
        // In C++ the remainder takes the sign of the dividend, so a negative sequence needs the
        // extra + n to give a valid index. With n = 3, the smallest value leaves -2, and (-2 + 3)
        // % 3 = 1.
        const std::int32_t muzzle = ((sequence % n) + n) % n;
        const auto local = product.plasma_muzzle_frame(muzzle, launch->cannon_pitch_radians);
        ASSERT_TRUE(local);
        const auto world = physics_frame::world_ship_frame(
            {{local->position.x, local->position.y, local->position.z},
             {local->forward.x, local->forward.y, local->forward.z},
             {local->up.x, local->up.y, local->up.z}},
            f.ships()[0]->transform);
        ASSERT_TRUE(world);
        // Exact equality holds only while the launch computes its muzzle through the same float
        // steps as this check, with the pitch recorded in the launch.
        EXPECT_EQ(launch->muzzle.position.x, world->position.x()) << sequence;
        EXPECT_EQ(launch->muzzle.position.y, world->position.y()) << sequence;
        sequences.push_back(sequence);
    }
    EXPECT_EQ(sequences[1], std::numeric_limits<std::int32_t>::min());
}

TEST(PlasmaWeaponWorld, ACannonThatCannotFireSnapsBackToNeutral) {
    PlasmaFixture f;
    const float neutral = f.plasma().cannon_pitch_axis->neutral();
    f.control(0).weapons.cannon_pitch = drav_gameplay::CannonPitchRequest{1000};
    ASSERT_TRUE(f.step());
    EXPECT_GT(f.plasma().player(PlayerId{0})->cannon_pitch_radians, neutral);
    // One tick short of the fixture's 300. The full pitch request is still set, so a neutral
    // reading can only come from the ship being unable to fire, and it has to appear within one
    // step.
    f.ships()[0]->materialization_elapsed_ticks = 299;
    f.control(0).weapons.primary_fire = true;
    ASSERT_TRUE(f.step());
    EXPECT_EQ(f.plasma().player(PlayerId{0})->cannon_pitch_radians, neutral);
    EXPECT_FALSE(f.plasma().player(PlayerId{0})->transition.active);
}

TEST(PlasmaWeaponWorld, StartWithoutAProductButWithPlayersFails) {
    PlasmaFixture f;
    // The control world still has players, so a missing product is an error at start instead of an
    // empty plasma world.
    const auto world =
        AuthoritativePlasmaWeaponWorld::try_new(nullptr, *f.runtime.player_control_world);
    ASSERT_FALSE(world);
    EXPECT_EQ(world.error().kind, PlasmaWeaponWorldStartError::Kind::MissingPlayerFrame);
}

}  // namespace
}  // namespace plasma_weapon_world_test
}  // namespace drav_runtime

namespace drav_runtime {
namespace plasma_weapon_world_test {

namespace {

TEST(PlasmaWeaponWorld, EachJournalAtItsLastSequenceRefusesAndWritesNothing) {
    constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
    PlasmaFixture f;
    // Launches: the released shot is refused before anything is paid or flies.
    f.plasma().launches = PlasmaLaunchJournal::starting_at(kLast);
    const std::uint32_t energy = f.fleet_ship(0).energy_milli;
    f.control(0).weapons.primary_fire = true;
    ASSERT_TRUE(f.step());
    f.control(0).weapons.primary_fire = false;
    const auto refused = f.step();
    ASSERT_FALSE(refused);
    EXPECT_EQ(to_string(refused.error()), "plasma event timeline overflowed");
    EXPECT_EQ(f.fleet_ship(0).energy_milli, energy);
    EXPECT_EQ(f.plasma().pool.live_count(), 0u);

    // Impacts and retirements.
    using drav_simulation::ProjectileVector3;
    const auto spec = drav_simulation::PlasmaProjectileSpec::try_new(
        PlayerId{0}, drav_gameplay::Team::A, *ProjectileVector3::try_new(0, 50, 0),
        *ProjectileVector3::try_new(0, 0, 1), *ProjectileVector3::try_new(0, 0, 0),
        drav_simulation::PlasmaChargeShot{0, 1000, 14000, 1});
    // Launched straight into the pool, since the launch journal is still full and would refuse a
    // fired shot.
    const auto id = f.plasma().pool.launch(*spec);
    ASSERT_TRUE(id);
    f.plasma().impacts = PlasmaImpactJournal::starting_at(kLast);
    f.plasma().retirements = PlasmaRetirementJournal::starting_at(kLast);
    // A copy, so the impact is recorded from values that do not depend on the slot.
    const auto bolt = *f.plasma().bolt(id->value());
    const auto impact =
        f.plasma().record_impact(bolt, PlayerId{0}, PlasmaImpactTarget{}, PlasmaImpactLayer::Metal,
                                 {0, 50, 1}, std::nullopt);
    ASSERT_FALSE(impact);
    EXPECT_EQ(to_string(impact.error()), "plasma event timeline overflowed");
    // Retiring must check the journal before it frees the slot or marks the body; otherwise the
    // bolt would vanish without an event to explain it.
    const auto retired = f.plasma().retire_contact(id->value(), {0, 50, 1});
    ASSERT_FALSE(retired);
    EXPECT_TRUE(f.plasma().bolt(id->value()));  // still flying: nothing was written
    EXPECT_FALSE(f.plasma().pending_deactivation[id->value()]);
    EXPECT_FALSE(f.plasma().impacts.latest());
    EXPECT_FALSE(f.plasma().retirements.latest());
}

}  // namespace
}  // namespace plasma_weapon_world_test
}  // namespace drav_runtime
