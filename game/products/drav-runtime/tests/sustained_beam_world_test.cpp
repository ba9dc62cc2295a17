// The sustained beam on staged ships of rift-crucible: its cadence and overheat, starvation,
// pulse damage and kills, target choice, turret pulses and the error texts.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "control_frames.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/runtime.h"
#include "drav_runtime/sustained_beam_world.h"
#include "drav_simulation/power_grid/match_state.h"
#include "power_grid/scenario.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

namespace drav_runtime {
namespace sustained_beam_world_test {

namespace {

namespace pg = drav_simulation::power_grid;
using drav_gameplay::PlayerId;
using drav_gameplay::PrimaryWeaponMode;
using Kind = SustainedBeamWorldUpdateError::Kind;

constexpr float kAltitude = 400.0f;  // above every structure of the arena

// Two ships a team, ready to fire, high above the arena.
struct Fixture {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);

    // The ship records have to be staged first, since the resources are then stored in the
    // physical ship world they create. Those resources hold the profiles from which the shield
    // radius is read later.
    Fixture() {
        drav_runtime_test::stage_ship_records(runtime);
        auto resources =
            physical_world_resources(&*runtime.ship_products->ship, runtime.arena->data);
        EXPECT_TRUE(resources);
        runtime.physical_ship_world->resources.emplace(std::move(*resources));
        for (std::size_t s = 0; s < 4; ++s) {
            PhysicalPlayerShip& ship = this->ship(s);
            ship.active = true;
            // At 300 ticks a ship counts as materialized and may fire; the readiness test shows
            // that 299 is not enough.
            ship.materialization_elapsed_ticks = 300;
            ship.vitality = {100.0f, 100.0f};
            // The strategic record is separate from the physical one and has its own active flag,
            // so both must be set before a ship can fight.
            fleet(s).active = true;
            // Out of the beam's reach of each other unless a test moves them.
            place(s, 100.0f, kAltitude + 320.0f * static_cast<float>(s), 100.0f);
        }
        // The tests rely on this layout: ship 0 shoots, ship 1 is its friend, and ships 2 and 3
        // are enemies.
        EXPECT_EQ(ship(0).team, ship(1).team);
        EXPECT_NE(ship(0).team, ship(2).team);
    }
    PhysicalPlayerShip& ship(std::size_t s) { return *runtime.physical_ship_world->ships[s]; }
    // The record is looked up by the handle stored on the physical ship, not by index, and the
    // result is dereferenced unchecked, so the ship must be in the fleet. The test access gives
    // the mutable reference that staging energy and flags needs.
    pg::ShipState& fleet(std::size_t s) {
        return *pg::PowerGridMatchTestAccess::fleet(match()).find_by_handle_mut(
            pg::ActorHandle{ship(s).fleet_handle});
    }
    pg::PowerGridMatch& match() { return *runtime.power_grid_match; }
    AuthoritativeSustainedBeamWorld& beam() { return *runtime.sustained_beam_world; }
    // Only the position changes; attitude and velocity stay as staged, which keeps the muzzle
    // direction the same from one step to the next.
    void place(std::size_t s, float x, float y, float z) {
        ship(s).transform.position = *drav_host_api::PhysicsVector3::try_new(x, y, z);
    }
    // The applied frame is replaced as a whole and stays until the next call, so a single hold
    // covers many steps. With fire set to false the weapon stays selected but the trigger is up,
    // which is how the tests release it.
    void hold(std::size_t s, bool fire = true,
              PrimaryWeaponMode mode = PrimaryWeaponMode::ShieldBeam) {
        auto frame = drav_runtime_test::ControlFrame().weapon_mode(mode);
        if (fire) frame.primary_fire(mode);
        runtime.player_control_world->slot_mut(PlayerId{static_cast<std::uint8_t>(s)})->applied =
            frame;
    }
    // Only the beam world advances here. No flight, recharge or other weapon update runs between
    // ticks, so energy changes can be put down to the beam alone.
    std::expected<void, SustainedBeamWorldUpdateError> step() {
        return beam().step({*runtime.player_control_world, *runtime.physical_ship_world, match(),
                            runtime.arena->data, *runtime.plasma_weapon_world,
                            *runtime.combat_world, &*runtime.ship_products->ship});
    }
    // The beam of ship 0 ends `distance` ahead of its muzzle on the target's centre line.
    void put_ahead(std::size_t target, float distance) {
        // A step is needed first because the beam slot holds the muzzle frame computed by the last
        // one. Call this before hold(0): with the trigger down, this extra step would already fire
        // and pay for a pulse.
        ASSERT_TRUE(step());
        const PlasmaMuzzleFrame m = beam().slots[0].muzzle;
        const float radius = runtime.physical_ship_world->resources->profiles.get().shield_radius;
        // The centre is put one shield radius beyond the distance, so the near side of the shield
        // sphere lies at the distance itself. With 50, the beam should end at a length of 50.
        place(target, m.position.x + m.forward.x * (distance + radius),
              m.position.y + m.forward.y * (distance + radius),
              m.position.z + m.forward.z * (distance + radius));
    }
    std::uint32_t energy(std::size_t s) { return fleet(s).energy_milli; }
};

// Holding the trigger for 200 ticks covers a full burst and the lock-out after it. The beam is
// drawn on 180 ticks but pays only on every sixth, and stays shut while the trigger is held.
TEST(SustainedBeam, CadenceOverheatAndRelease) {
    Fixture f;
    f.hold(0);
    const std::uint32_t start = f.energy(0);
    std::vector<int> paid_ticks;
    std::vector<std::uint16_t> heat;
    for (int tick = 1; tick <= 200; ++tick) {
        const std::uint32_t before = f.energy(0);
        ASSERT_TRUE(f.step()) << tick;
        const SustainedBeamSlot& slot = f.beam().slots[0];
        // A change in energy is the sign of a paid pulse, and each one must cost exactly 2500.
        if (f.energy(0) != before) {
            EXPECT_EQ(before - f.energy(0), 2500u) << tick;
            paid_ticks.push_back(tick);
        }
        // The heat is stored on every tick, paid or not, so heat[i] belongs to tick i + 1.
        heat.push_back(slot.heat_permille);
        if (tick <= 180) {
            EXPECT_EQ(slot.emission, SustainedBeamEmission::Emitting) << tick;
            EXPECT_EQ(slot.length, 300.0f) << tick;
        } else {
            EXPECT_EQ(slot.emission, SustainedBeamEmission::Idle) << tick;
            // Phase 8 marks the overheat lock-out and differs from phase 10, which a pulse that
            // cannot be paid leaves behind.
            EXPECT_EQ(slot.phase, 8) << tick;
            EXPECT_EQ(slot.length, 0.0f) << tick;
        }
    }
    // Pulses fall on ticks 1, 7, 13 and so on; the 30th is at 1 + 29 x 6 = 175. The next would be
    // due on tick 181, when the beam is already locked out.
    ASSERT_EQ(paid_ticks.size(), 30u);
    EXPECT_EQ(paid_ticks[0], 1);
    EXPECT_EQ(paid_ticks[1], 7);
    EXPECT_EQ(paid_ticks[2], 13);
    // The heat climbs by floor(ticks x 1000 / 180) on every firing tick, paid or not.
    EXPECT_EQ(heat[0], 5);
    EXPECT_EQ(heat[1], 11);
    EXPECT_EQ(heat[2], 16);
    // Index 6 is tick 7: 7000 / 180 is 38.9 and rounds down to 38. Tick 180 gives exactly 1000,
    // the limit that ends the burst.
    EXPECT_EQ(heat[6], 38);
    EXPECT_EQ(heat[179], 1000);
    EXPECT_EQ(start - f.energy(0), 30u * 2500u);
    // The match keeps its own total of spent energy, which must match the 75000 missing from the
    // ship. That is below the 100000 it starts with, so the burst ends through heat and not
    // through lack of energy.
    EXPECT_EQ(f.match().spent_energy_milli(pg::ActorHandle{f.ship(0).fleet_handle}), 30u * 2500u);

    // Every pulse touched nothing: drawn at 300 and journaled as such.
    const auto latest = f.beam().latest_pulse();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->sequence, 30u);
    EXPECT_EQ(latest->outcome, SustainedBeamPulseOutcome::NoShipDamaged);
    EXPECT_EQ(latest->length, 300.0f);
    EXPECT_FALSE(latest->impact);
    EXPECT_EQ(latest->shooter_player_id, PlayerId{0});
    EXPECT_EQ(latest->energy_after, latest->energy_before - 2500u);

    // A release clears the lock-out; the next hold pays at once from heat 0.
    f.hold(0, false);
    ASSERT_TRUE(f.step());
    // One step with the trigger up returns the whole state to its default, so heat and phase are
    // both gone.
    EXPECT_EQ(f.beam().slots[0].state, drav_simulation::SustainedBeamState{});
    f.hold(0);
    const std::uint32_t before = f.energy(0);
    ASSERT_TRUE(f.step());
    EXPECT_EQ(before - f.energy(0), 2500u);
    EXPECT_EQ(f.beam().slots[0].heat_permille, 5);
}

TEST(SustainedBeam, ADuePulseItCannotPayShutsItDownUntilRelease) {
    Fixture f;
    // One unit short of the 2500 a pulse costs, which tests the limit exactly.
    f.fleet(0).energy_milli = 2499;
    f.hold(0);
    ASSERT_TRUE(f.step());
    EXPECT_EQ(f.beam().slots[0].phase, 10);
    EXPECT_EQ(f.beam().slots[0].emission, SustainedBeamEmission::Idle);
    // A pulse that cannot be paid takes nothing: the energy stays at 2499 and the journal stays
    // empty.
    EXPECT_EQ(f.energy(0), 2499u);
    EXPECT_FALSE(f.beam().latest_pulse());

    // Refilling the energy is not enough while the trigger is held; otherwise a starving beam
    // would flicker on and off as its energy recovers.
    f.fleet(0).energy_milli = 100000;
    ASSERT_TRUE(f.step());
    EXPECT_EQ(f.beam().slots[0].phase, 10);
    EXPECT_EQ(f.energy(0), 100000u);

    // Reserved energy is not available either.
    f.hold(0, false);
    ASSERT_TRUE(f.step());
    // Of the 100000, 98000 are reserved, which leaves 2000 available and so less than the 2500
    // needed.
    f.fleet(0).reserved_energy_milli = 98000;
    f.hold(0);
    ASSERT_TRUE(f.step());
    EXPECT_EQ(f.beam().slots[0].phase, 10);
}

// The four variants each break one condition: one tick short of materialized, no armor left,
// plasma selected, and the trigger up.
TEST(SustainedBeam, OnlyAReadyShipWithTheBeamSelectedFires) {
    for (int variant = 0; variant < 4; ++variant) {
        Fixture f;
        if (variant == 0) f.ship(0).materialization_elapsed_ticks = 299;
        if (variant == 1) f.ship(0).vitality.armor = 0.0f;
        if (variant == 2)
            f.hold(0, true, PrimaryWeaponMode::Plasma);
        else
            f.hold(0);
        // This replaces the frame set just above, so variant 3 differs from a firing ship only in
        // its trigger.
        if (variant == 3) f.hold(0, false);
        ASSERT_TRUE(f.step()) << variant;
        // A ship that may not fire keeps the default state and phase 0; it must not end up in a
        // lock-out that would need a release.
        EXPECT_EQ(f.beam().slots[0].state, drav_simulation::SustainedBeamState{}) << variant;
        EXPECT_EQ(f.beam().slots[0].phase, 0) << variant;
        EXPECT_EQ(f.energy(0), 100000u) << variant;
    }
}

// A full pulse takes 5 from a shield or 1.25 from bare armor, and what the shield cannot absorb
// carries over in proportion. A shield of 2 absorbs 2 of 5, leaving 60 percent: 0.6 x 1.25 = 0.75,
// so the armor drops from 100 to 99.25.
TEST(SustainedBeam, PulseDamageByShield) {
    struct Row {
        float shield, armor;
        float shield_after, armor_after;
        SustainedBeamPulseOutcome outcome;
    };
    for (const Row row : {Row{5.0f, 100.0f, 0.0f, 100.0f, SustainedBeamPulseOutcome::Damaged},
                          Row{8.0f, 100.0f, 3.0f, 100.0f, SustainedBeamPulseOutcome::Damaged},
                          Row{2.0f, 100.0f, 0.0f, 99.25f, SustainedBeamPulseOutcome::Damaged},
                          Row{0.0f, 100.0f, 0.0f, 98.75f, SustainedBeamPulseOutcome::Damaged},
                          Row{0.0f, 0.5f, 0.0f, -0.0f, SustainedBeamPulseOutcome::Destroyed}}) {
        Fixture f;
        // The target is placed before its vitality is set and before the trigger goes down, so
        // exactly one pulse hits the values of the row.
        f.put_ahead(2, 50.0f);
        f.ship(2).vitality = {row.shield, row.armor};
        f.hold(0);
        ASSERT_TRUE(f.step()) << row.shield;
        const SustainedBeamSlot& slot = f.beam().slots[0];
        ASSERT_TRUE(slot.has_target) << row.shield;
        EXPECT_EQ(slot.target_player_id, PlayerId{2});
        // A tolerance is needed because the target position was rounded when the muzzle offset was
        // added to it.
        EXPECT_NEAR(slot.length, 50.0f, 1e-3f);
        EXPECT_FLOAT_EQ(f.ship(2).vitality.shield, row.shield_after) << row.shield;
        EXPECT_FLOAT_EQ(f.ship(2).vitality.armor, row.armor_after) << row.shield;
        const auto event = f.beam().latest_pulse();
        ASSERT_TRUE(event);
        EXPECT_EQ(event->outcome, row.outcome);
        EXPECT_TRUE(event->has_target);
        EXPECT_EQ(event->target_player_id, PlayerId{2});
        EXPECT_EQ(event->length, slot.length);
        ASSERT_TRUE(event->impact);
        // The impact point is the muzzle position plus the forward direction times the drawn
        // length, so the event agrees with the beam the slot shows.
        EXPECT_NEAR(event->impact->x, slot.muzzle.position.x + slot.muzzle.forward.x * slot.length,
                    1e-3f);
        EXPECT_NEAR(event->impact->z, slot.muzzle.position.z + slot.muzzle.forward.z * slot.length,
                    1e-3f);
        // The event reports the shield actually removed, not the nominal 5; in the row with a
        // shield of 2 that is 2.
        EXPECT_FLOAT_EQ(event->shield_damage, row.shield - row.shield_after);
    }
}

// A destroyed ship has to be settled in several places at once: the pulse event, the combat
// world's log and counters, the physical ship, its fleet record and the team score.
TEST(SustainedBeam, AKillIsCreditedToTheShooter) {
    Fixture f;
    f.put_ahead(2, 50.0f);
    f.ship(2).vitality = {0.0f, 0.5f};
    f.hold(0);
    const auto credit_before = f.match().team_score_milli(f.fleet(0).team);
    ASSERT_TRUE(f.step());
    const auto event = f.beam().latest_pulse();
    ASSERT_TRUE(event && event->elimination);
    EXPECT_EQ(event->armor_damage, 0.5f);
    // The pulse could take 1.25 from bare armor but only 0.5 was left, so 0.75 is reported as
    // overflow.
    EXPECT_EQ(event->armor_overflow, 0.75f);
    EXPECT_EQ(event->elimination->weapon, CombatWeapon::ShieldBeam);
    EXPECT_EQ(event->elimination->attacker_player_id, PlayerId{0});
    EXPECT_EQ(event->elimination->victim_player_id, 2);
    EXPECT_EQ(event->elimination->relation, CombatEliminationRelation::Enemy);
    EXPECT_FALSE(event->elimination->destruction_impact);
    // The pulse event and the combat world hold the same elimination, so a reader may use either
    // one.
    EXPECT_EQ(f.runtime.combat_world->eliminations.latest(), event->elimination);
    EXPECT_FALSE(f.ship(2).active);
    EXPECT_TRUE(f.ship(2).native_dirty);
    EXPECT_FALSE(f.fleet(2).active);
    // A kill adds 10000 to the shooter's team score, which is counted in thousandths.
    EXPECT_EQ(f.match().team_score_milli(f.fleet(0).team), credit_before + 10000);
    EXPECT_EQ(f.runtime.combat_world->player(PlayerId{0})->eliminations, 1u);

    // The dead ship is no target any more: the beam is drawn at full length.
    ASSERT_TRUE(f.step());
    EXPECT_FALSE(f.beam().slots[0].has_target);
    EXPECT_EQ(f.beam().slots[0].length, 300.0f);
}

// The first half sets up an exact tie and the second puts three ships in line at different
// distances, so both target rules are tested apart.
TEST(SustainedBeam, NearestEnemyWinsTiesGoLowAndFriendsAreIgnored) {
    Fixture f;
    // Ship 3 is placed first, so a win for ship 2 comes from its lower id and not from the order
    // of placement.
    f.put_ahead(3, 80.0f);
    f.put_ahead(2, 80.0f);  // the very same point: a tie
    f.hold(0);
    ASSERT_TRUE(f.step());
    EXPECT_EQ(f.beam().slots[0].target_player_id, PlayerId{2});

    // A friendly ship in front is passed through; a nearer enemy beats a farther one.
    Fixture g;
    // The friend stands nearest, at 20, so the beam reaches ship 2 at 60 only if friends are
    // neither targets nor obstacles.
    g.put_ahead(1, 20.0f);
    g.put_ahead(3, 120.0f);
    g.put_ahead(2, 60.0f);
    g.hold(0);
    ASSERT_TRUE(g.step());
    EXPECT_EQ(g.beam().slots[0].target_player_id, PlayerId{2});
    EXPECT_NEAR(g.beam().slots[0].length, 60.0f, 1e-3f);
    EXPECT_EQ(g.ship(1).vitality, (drav_simulation::ShipVitalityState{100.0f, 100.0f}));
}

// A failed step is not rolled back. A caller must not treat the error as proof that nothing
// happened.
TEST(SustainedBeam, FailuresLeaveWhatWasDone) {
    // An exhausted journal: the damage stands, the tick fails.
    Fixture f;
    f.put_ahead(2, 50.0f);
    // The journal starts at the largest sequence number, so there is no room to count on when the
    // pulse is recorded.
    f.beam().pulses =
        SustainedBeamPulseJournal::starting_at(std::numeric_limits<std::uint64_t>::max());
    f.hold(0);
    const auto failed = f.step();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, Kind::TimelineOverflow);
    // Recording comes after payment and damage: the target has already lost 5 shield and the
    // shooter 2500 energy when the error is returned.
    EXPECT_EQ(f.ship(2).vitality.shield, 95.0f);
    EXPECT_EQ(f.energy(0), 100000u - 2500u);

    // A player without a ship.
    Fixture g;
    // Nobody holds a trigger here, yet the step fails: a ship record is required for the players
    // in the roster, not just for those who fire.
    g.runtime.physical_ship_world->ships[1].reset();
    const auto missing = g.step();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, Kind::MissingPlayer);
}

// fire_deployable sends a turret's pulse through the same journal and damage as a ship's beam. The
// cost comes from the shot, and the operator, not the turret, is credited as shooter.
TEST(SustainedBeam, DeployablePulses) {
    Fixture f;
    // This step only fills in a muzzle frame; no trigger is held, so it fires nothing and the
    // journal stays empty.
    ASSERT_TRUE(f.step());
    const PlasmaMuzzleFrame muzzle = f.beam().slots[0].muzzle;
    pg::DeployableShot shot;
    shot.target = pg::DeployableWeaponTarget::of_ship(pg::ActorHandle{f.ship(2).fleet_handle});
    // One below the 2500 that is accepted further down, so the shot must be refused over its cost
    // before anything else happens.
    shot.shot_cost = 2499;
    shot.charge_before = 7500;
    shot.team = f.fleet(0).team;
    shot.operator_handle = pg::ActorHandle{f.ship(1).fleet_handle};
    auto& combat = *f.runtime.combat_world;
    const auto refused =
        f.beam().fire_deployable(shot, *f.runtime.physical_ship_world, f.match(), combat, muzzle);
    ASSERT_FALSE(refused);
    EXPECT_EQ(to_string(refused.error()), "deployable Beam fire cost is outside its valid range");

    // A ship target is hit wherever it stands, credited to the operator.
    shot.shot_cost = 2500;
    ASSERT_TRUE(
        f.beam().fire_deployable(shot, *f.runtime.physical_ship_world, f.match(), combat, muzzle));
    const auto event = f.beam().latest_pulse();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->shooter_player_id, PlayerId{1});
    EXPECT_EQ(event->target_player_id, PlayerId{2});
    EXPECT_EQ(event->energy_before, 7500u);
    // The energy in the event is the turret's charge: 7500 before the shot less its cost of 2500
    // leaves 5000.
    EXPECT_EQ(event->energy_after, 5000u);
    // The shield is down by one pulse of 5, so the shot refused earlier did no damage.
    EXPECT_EQ(f.ship(2).vitality.shield, 95.0f);

    // An operator gone from the roster.
    shot.operator_handle = pg::ActorHandle{23};
    const auto orphan =
        f.beam().fire_deployable(shot, *f.runtime.physical_ship_world, f.match(), combat, muzzle);
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error().kind, Kind::MissingPlayer);

    // A missing deployable target.
    shot.operator_handle = pg::ActorHandle{f.ship(1).fleet_handle};
    shot.target = pg::DeployableWeaponTarget::of_deployable(pg::DeployableId{77});
    const auto gone =
        f.beam().fire_deployable(shot, *f.runtime.physical_ship_world, f.match(), combat, muzzle);
    ASSERT_FALSE(gone);
    EXPECT_EQ(to_string(gone.error()), "deployable damage target is missing");
}

// The first four kinds have a fixed text of their own; the rest pass on the text of the error they
// wrap, with nothing added in front.
TEST(SustainedBeam, ErrorTexts) {
    // The field is a pointer to a member, which lets one helper fill whichever wrapped error
    // belongs to the kind. Kind and field must be given as a matching pair, since the text is read
    // from the member the kind selects.
    const auto with = [](Kind kind, auto field, auto value) {
        SustainedBeamWorldUpdateError error = SustainedBeamWorldUpdateError::of(kind);
        error.*field = value;
        return error;
    };
    using E = SustainedBeamWorldUpdateError;
    const std::vector<std::pair<E, std::string>> rows = {
        {E::of(Kind::MissingPlayer), "sustained Beam player is missing"},
        {E::of(Kind::MissingStrategicShip), "sustained Beam strategic ship is missing"},
        {E::of(Kind::InvalidMuzzleFrame), "sustained Beam muzzle frame is invalid"},
        {E::of(Kind::TimelineOverflow), "sustained Beam timeline overflowed"},
        {with(Kind::Simulation, &E::simulation,
              drav_simulation::SimulationInputError::non_finite("beam")),
         "beam must be finite"},
        {with(Kind::Arena, &E::arena,
              arena_data::ArenaCollisionQueryError{
                  arena_data::ArenaCollisionQueryErrorKind::Allocation, {}}),
         "arena collision query allocation failed"},
        {with(Kind::Fleet, &E::fleet,
              pg::FleetMutationError::of(pg::FleetMutationErrorKind::InsufficientEnergy)),
         "fleet actor has insufficient available energy"},
        {with(Kind::DeployableDamage, &E::deployable_damage,
              pg::DeployableDamageRejection::TargetFriendly),
         "deployable damage target is friendly"},
        {with(Kind::Combat, &E::combat, CombatWorldError{CombatWorldError::Kind::TimelineOverflow}),
         "combat elimination timeline overflowed"},
        {with(Kind::Host, &E::host, drav_host_api::HostPhysicsError::BodyMissing),
         "native physics body identity is missing"},
    };
    for (const auto& [error, text] : rows)
        EXPECT_EQ(to_string(error), text);
}

}  // namespace
}  // namespace sustained_beam_world_test
}  // namespace drav_runtime
