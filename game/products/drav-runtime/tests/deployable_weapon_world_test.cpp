// Turrets firing on staged ships of rift-crucible over a recording host: laser pulses, cannon
// bolts and rockets credited to the operator, full pools, the operator-less turret, and the
// error texts.

#include <gtest/gtest.h>

#include <vector>

#include "drav_runtime/deployable_weapon_world.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_runtime/runtime.h"
#include "drav_simulation/power_grid/match_state.h"
#include "power_grid/scenario.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

namespace drav_runtime {
namespace deployable_weapon_world_test {

namespace {

namespace pg = drav_simulation::power_grid;
using drav_gameplay::PlayerId;
using Kind = DeployableWeaponWorldUpdateError::Kind;

// Turret bases are placed at this height minus the mount height of their kind, which brings the
// pivot level with the ships. A laser at 400 - 12.7 = 387.3 therefore shoots horizontally at a
// ship at 400.
constexpr float kAltitude = 400.0f;

// Two ships a team high above the arena; turrets are placed beside the ships they aim at.
struct Fixture {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    drav_runtime_test::RecordingPhysicsWorld host;
    std::uint64_t skips = 0;

    // Ships must be staged before the resources and per-ship state are filled in. A ship is made
    // live in two places, its physical record and its fleet record, and a later test switches off
    // just the fleet one. Checks here are EXPECT because gtest's fatal assertions cannot be used
    // in a constructor.
    Fixture() {
        drav_runtime_test::stage_ship_records(runtime);
        auto resources =
            physical_world_resources(&*runtime.ship_products->ship, runtime.arena->data);
        EXPECT_TRUE(resources);
        runtime.physical_ship_world->resources.emplace(std::move(*resources));
        for (std::size_t s = 0; s < 4; ++s) {
            PhysicalPlayerShip& ship = this->ship(s);
            ship.active = true;
            ship.materialization_elapsed_ticks = 300;
            ship.vitality = {100.0f, 100.0f};
            fleet(s).active = true;
            // Spreads the ships 2000 units apart in height (400, 2400, 4400, 6400), so a turret
            // near 400 finds no enemy in reach until a test moves one there.
            place(s, 100.0f, kAltitude + 2000.0f * static_cast<float>(s), 100.0f);
        }
    }
    PhysicalPlayerShip& ship(std::size_t s) { return *runtime.physical_ship_world->ships[s]; }
    // Looks the record up through the physical ship's current fleet handle. After a test changes
    // that handle, the same slot leads to a different fleet record.
    pg::ShipState& fleet(std::size_t s) {
        return *pg::PowerGridMatchTestAccess::fleet(match()).find_by_handle_mut(
            pg::ActorHandle{ship(s).fleet_handle});
    }
    pg::PowerGridMatch& match() { return *runtime.power_grid_match; }
    void place(std::size_t s, float x, float y, float z) {
        ship(s).transform.position = *drav_host_api::PhysicsVector3::try_new(x, y, z);
    }
    // An operational, fully charged turret of ship `operator_slot`'s team at (x, y, z) metres.
    pg::DeployableId turret(std::size_t operator_slot, pg::DeployableConfiguration kind, float x,
                            float y, float z) {
        auto& field = pg::PowerGridMatchTestAccess::deployables(match());
        const pg::DeployablePlacementRequest request{
            {static_cast<std::int32_t>(x * 1000.0f), static_cast<std::int32_t>(y * 1000.0f),
             static_cast<std::int32_t>(z * 1000.0f)},
            0,
            ++revision,
            0,
            kind,
            false};
        const auto outcome = field.request_placement(
            pg::ActorHandle{ship(operator_slot).fleet_handle}, fleet(operator_slot).team, request,
            1000, pg::DeployablePlacementConstraint::None);
        EXPECT_EQ(outcome.kind, pg::DeployableRequestOutcome::Kind::Placed);
        pg::DeployableState& state = *field.find_mut(outcome.id);
        state.lifecycle = pg::DeployableLifecycle::Operational;
        state.collision = true;
        state.fabrication = field.rules().profile(kind).fabrication_required;
        // Filling to capacity gives known starting charges: 7500 for a laser, 6000 for a cannon
        // and 23940 for a missile turret. The tests below detect a shot by how far the charge has
        // dropped.
        state.charge = field.rules().profile(kind).capacity;
        return outcome.id;
    }
    // Looks the turret up afresh on each call, so a test reads the values left by the latest step.
    // The id must belong to a turret still on the field.
    const pg::DeployableState& state(pg::DeployableId id) {
        return *match().deployables().find(id);
    }
    // Runs one update for the whole field at server tick 77, the tick a launch record must carry.
    // Skipped turrets add to the skips counter, which is not reset between calls.
    std::expected<void, DeployableWeaponWorldUpdateError> step() {
        return deployable_weapon_world::step(
            {host, *runtime.physical_ship_world, match(), runtime.arena->data,
             *runtime.plasma_weapon_world, *runtime.sustained_beam_world,
             *runtime.guided_weapon_world, *runtime.combat_world, 77, skips});
    }
    // Raised before each request, so successive placements carry 1, 2, 3 and no two share a
    // revision.
    std::uint64_t revision = 0;
};

// Giving ship 1 the handle of ship 2 creates a duplicate, and the lower slot must win. Handle 23
// belongs to none of the ships and gives an empty result.
TEST(DeployableWeapons, PlayerForActorTakesTheFirstPresentShip) {
    Fixture f;
    const pg::ActorHandle handle{f.ship(2).fleet_handle};
    EXPECT_EQ(deployable_weapon_world::player_for_actor(*f.runtime.physical_ship_world, handle),
              PlayerId{2});
    f.ship(1).fleet_handle = handle.value;
    EXPECT_EQ(deployable_weapon_world::player_for_actor(*f.runtime.physical_ship_world, handle),
              PlayerId{1});
    EXPECT_FALSE(deployable_weapon_world::player_for_actor(*f.runtime.physical_ship_world,
                                                           pg::ActorHandle{23}));
}

TEST(DeployableWeapons, ALaserPulseIsCreditedToTheOperatorAndItsKillHidesTheShip) {
    Fixture f;
    // Ship 2 (enemy of ship 0) hovers 40 units in front of two laser turrets of team 0.
    f.place(2, 100.0f, kAltitude, 140.0f);
    // Leaves the ship so weak that a single pulse destroys it. The second turret must then find it
    // gone within the same step.
    f.ship(2).vitality = {0.0f, 1.0f};
    const auto first =
        f.turret(0, pg::DeployableConfiguration::Laser, 100.0f, kAltitude - 12.7f, 100.0f);
    const auto second =
        f.turret(1, pg::DeployableConfiguration::Laser, 104.0f, kAltitude - 12.7f, 100.0f);
    ASSERT_TRUE(f.step());
    const auto pulse = f.runtime.sustained_beam_world->latest_pulse();
    ASSERT_TRUE(pulse);
    EXPECT_EQ(pulse->sequence, 1u);  // the second turret saw no target
    EXPECT_EQ(pulse->shooter_player_id, PlayerId{0});
    EXPECT_EQ(pulse->outcome, SustainedBeamPulseOutcome::Destroyed);
    EXPECT_EQ(pulse->energy_before, 7500u);
    // One pulse costs 2500, so 7500 becomes 5000. The second turret keeps its full 7500 because it
    // aims after the kill and finds no target.
    EXPECT_EQ(f.state(first).charge, 5000u);
    EXPECT_EQ(f.state(second).charge, 7500u);
    EXPECT_FALSE(f.ship(2).active);
    EXPECT_EQ(f.skips, 0u);
}

// The operator, ship 1, waits 2000 units above the turret. Credit follows whoever placed the
// turret, not the ship nearest to it.
TEST(DeployableWeapons, ACannonShotLaunchesABoltForTheOperator) {
    Fixture f;
    f.place(2, 100.0f, kAltitude, 160.0f);
    f.turret(1, pg::DeployableConfiguration::Cannon, 100.0f, kAltitude - 12.725f, 100.0f);
    ASSERT_TRUE(f.step());
    const auto launch = f.runtime.plasma_weapon_world->launches.latest();
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->source, PlasmaProjectileSource::DeployableCannon);
    EXPECT_EQ(launch->player_id, PlayerId{1});
    EXPECT_EQ(launch->actor, pg::ActorHandle{f.ship(1).fleet_handle});
    EXPECT_EQ(launch->shot.damage_milli, 15988u);
    EXPECT_EQ(launch->shot.energy_cost_milli, 2000u);
    EXPECT_EQ(launch->shot.structure_damage_multiplier, 1);
    EXPECT_EQ(launch->energy_before_milli, 6000u);
    // The shot's cost of 2000 comes out of the turret's charge, 6000 - 2000 = 4000, and the launch
    // reports that charge as its energy.
    EXPECT_EQ(launch->energy_after_milli, 4000u);
    // A standing turret passes no motion on to its bolt.
    EXPECT_EQ(launch->inherited_velocity, (drav_simulation::Float3{}));
    EXPECT_EQ(launch->server_tick, 77u);
    EXPECT_EQ(f.runtime.plasma_weapon_world->pool.live_count(), 1u);
    EXPECT_EQ(f.fleet(1).energy_milli, 100000u);  // the turret paid, not the pilot
}

// Both kinds share one launch path and differ in the payload tag, 1 for Emp and 0 for a missile.
// The fixture is rebuilt for each kind so the pool starts empty and the new rocket has id 0.
TEST(DeployableWeapons, RocketTurretsLaunchTheirPayload) {
    for (const auto kind :
         {pg::DeployableConfiguration::Missile, pg::DeployableConfiguration::Emp}) {
        Fixture f;
        f.place(2, 100.0f, kAltitude, 200.0f);
        f.turret(0, kind, 100.0f, kAltitude - 12.788f, 100.0f);
        ASSERT_TRUE(f.step());
        ASSERT_EQ(f.runtime.guided_weapon_world->pool.live_count(), 1u);
        const auto rocket = f.runtime.guided_weapon_world->pool.projectile(
            *drav_simulation::GuidedProjectileId::try_new(0));
        ASSERT_TRUE(rocket);
        EXPECT_EQ(rocket->tags[kGuidedTagPayload],
                  kind == pg::DeployableConfiguration::Emp ? 1 : 0);
        // The owner and target tags hold fleet handles rather than player ids or slots.
        EXPECT_EQ(rocket->tags[kGuidedTagOwner], f.ship(0).fleet_handle);
        EXPECT_EQ(rocket->tags[kGuidedTagTarget], f.ship(2).fleet_handle);
        EXPECT_FALSE(f.runtime.guided_weapon_world->launches.latest());  // turrets write none
    }
}

TEST(DeployableWeapons, FullPoolsHoldTheShotAndKeepTheCharge) {
    Fixture f;
    f.place(2, 100.0f, kAltitude, 160.0f);
    auto& plasma = *f.runtime.plasma_weapon_world;
    // Fills the bolt pool directly, bypassing the weapon world, so these launches leave no record.
    // The empty launch history checked at the end therefore speaks for the turret alone. The bolts
    // sit at height 1000, well away from the scene.
    for (int i = 0; i < 100; ++i) {
        using drav_simulation::ProjectileVector3;
        const auto spec = drav_simulation::PlasmaProjectileSpec::try_new(
            PlayerId{0}, drav_gameplay::Team::A, *ProjectileVector3::try_new(0.0f, 1000.0f, 0.0f),
            *ProjectileVector3::try_new(0.0f, 0.0f, 1.0f),
            *ProjectileVector3::try_new(0.0f, 0.0f, 0.0f), {0, 1000, 14000, 1});
        ASSERT_TRUE(spec);
        ASSERT_TRUE(plasma.pool.launch(*spec));
    }
    const auto cannon =
        f.turret(1, pg::DeployableConfiguration::Cannon, 100.0f, kAltitude - 12.725f, 100.0f);
    // A full pool is not an error for a turret: the step succeeds, the charge stays at 6000 and
    // the shot can be tried again in a later step.
    ASSERT_TRUE(f.step());
    EXPECT_EQ(f.state(cannon).charge, 6000u);
    EXPECT_FALSE(plasma.launches.latest());
}

TEST(DeployableWeapons, AFullRocketPoolHoldsAMissileTurret) {
    Fixture f;
    f.place(2, 100.0f, kAltitude, 200.0f);
    auto& guided = *f.runtime.guided_weapon_world;
    // Takes up the whole rocket pool. The figures agree with each other: 240 ticks at 30 Hz is 8
    // seconds, and 8 seconds at speed 320 covers the 2560 range.
    for (int i = 0; i < 72; ++i) {
        drav_simulation::GuidedProjectileSpec spec;
        spec.position = {0.0f, 1000.0f, 0.0f};
        spec.direction = {0.0f, 0.0f, 1.0f};
        spec.speed = 320;
        spec.lifetime_ticks = 240;
        spec.maximum_range = 2560;
        spec.turn_rate_milliradians_per_second = 4000;
        spec.tick_rate_hz = 30;
        ASSERT_TRUE(guided.pool.launch(spec));
    }
    const auto missile =
        f.turret(0, pg::DeployableConfiguration::Missile, 100.0f, kAltitude - 12.788f, 100.0f);
    ASSERT_TRUE(f.step());
    EXPECT_EQ(f.state(missile).charge, 23940u);
    // An unchanged sequence shows the shot was never counted as fired, so holding it leaves no
    // trace beyond the full charge.
    EXPECT_EQ(f.state(missile).fire_sequence, 0u);
}

// The ship is 30 units from the laser's pivot and the enemy cannon 80, so choosing the cannon
// shows that the deployables-first rule holds through a whole step and not just in the target
// search.
TEST(DeployableWeapons, ALaserHitsAnEnemyTurretBeforeANearerShip) {
    Fixture f;
    f.place(2, 100.0f, kAltitude, 130.0f);
    const auto laser =
        f.turret(0, pg::DeployableConfiguration::Laser, 100.0f, kAltitude - 12.7f, 100.0f);
    const auto enemy =
        f.turret(2, pg::DeployableConfiguration::Cannon, 100.0f, kAltitude - 12.7f, 180.0f);
    // The laser is handled first; the enemy cannon then answers with a bolt of its own.
    ASSERT_TRUE(f.step());
    EXPECT_EQ(f.state(laser).charge, 5000u);
    // The damage equals one structure hit, so a single pulse landed.
    EXPECT_EQ(f.state(enemy).damage, f.match().rules().structure_damage_base);
    const auto pulse = f.runtime.sustained_beam_world->latest_pulse();
    ASSERT_TRUE(pulse && pulse->impact);
    // A hit on a deployable is recorded as an impact without a ship target, and its outcome says
    // no ship was damaged.
    EXPECT_FALSE(pulse->has_target);
    EXPECT_EQ(pulse->outcome, SustainedBeamPulseOutcome::NoShipDamaged);
    // From the muzzle 8.3 ahead of the pivot down to the enemy box's centre, 5.2 lower.
    EXPECT_NEAR(pulse->length, 71.86f, 0.05f);
    EXPECT_EQ(f.ship(2).vitality, (drav_simulation::ShipVitalityState{100.0f, 100.0f}));
}

TEST(DeployableWeapons, AnOperatorlessTurretIsSkippedAndLaterTurretsFire) {
    Fixture f;
    f.place(2, 100.0f, kAltitude, 140.0f);
    const auto orphan =
        f.turret(1, pg::DeployableConfiguration::Laser, 100.0f, kAltitude - 12.7f, 100.0f);
    const auto later =
        f.turret(0, pg::DeployableConfiguration::Laser, 104.0f, kAltitude - 12.7f, 100.0f);
    // Must come after both turret() calls, because placing a turret reads its operator's ship. The
    // orphan was placed first, so it is handled first and would block the later turret if a
    // missing operator ended the step.
    f.runtime.physical_ship_world->ships[1].reset();  // its operator left the roster
    ASSERT_TRUE(f.step());
    EXPECT_EQ(f.skips, 1u);
    // The skipped turret pays nothing, and the shot that follows is credited to the second
    // turret's operator.
    EXPECT_EQ(f.state(orphan).charge, 7500u);
    EXPECT_EQ(f.state(later).charge, 5000u);
    const auto pulse = f.runtime.sustained_beam_world->latest_pulse();
    ASSERT_TRUE(pulse);
    EXPECT_EQ(pulse->shooter_player_id, PlayerId{0});
}

// Target search reads the physical record while the match rules read the fleet record, so the two
// can disagree for a while. The rules' refusal must not fail the step: the turret is asked again
// with no target, ends up without one and keeps its charge.
TEST(DeployableWeapons, ATargetTheRulesFindInactiveIsAskedAgainWithoutIt) {
    Fixture f;
    f.place(2, 100.0f, kAltitude, 140.0f);
    f.fleet(2).active = false;  // the fleet has it dead while its physical record still flies
    const auto id =
        f.turret(0, pg::DeployableConfiguration::Laser, 100.0f, kAltitude - 12.7f, 100.0f);
    ASSERT_TRUE(f.step());
    EXPECT_FALSE(f.state(id).target);
    EXPECT_EQ(f.state(id).charge, 7500u);
    EXPECT_FALSE(f.runtime.sustained_beam_world->latest_pulse());
}

TEST(DeployableWeapons, ATurretNotOperationalIsNeitherAimedNorFired) {
    Fixture f;
    f.place(2, 100.0f, kAltitude, 140.0f);
    const auto id =
        f.turret(0, pg::DeployableConfiguration::Laser, 100.0f, kAltitude - 12.7f, 100.0f);
    // Set after turret(), which forces the state to operational. The enemy is 40 units away in the
    // open, the same layout in which a laser fires above, so the lifecycle alone holds it back.
    pg::PowerGridMatchTestAccess::deployables(f.match()).find_mut(id)->lifecycle =
        pg::DeployableLifecycle::Commissioning;
    ASSERT_TRUE(f.step());
    EXPECT_FALSE(f.state(id).target);
    EXPECT_EQ(f.state(id).charge, 7500u);
    EXPECT_FALSE(f.runtime.sustained_beam_world->latest_pulse());
}

// An error carries a kind plus details for that kind. The muzzle case has a fixed text, while the
// arena, plasma, beam and guided cases must show the text of the error nested inside them.
TEST(DeployableWeapons, ErrorTexts) {
    using E = DeployableWeaponWorldUpdateError;
    std::vector<std::pair<E, std::string>> rows;
    E muzzle;
    muzzle.kind = Kind::InvalidMuzzleFrame;
    rows.push_back({muzzle, "deployable weapon muzzle frame is invalid"});
    E arena;
    arena.kind = Kind::Arena;
    arena.arena = {arena_data::ArenaCollisionQueryErrorKind::InvalidPreparedData, {}};
    rows.push_back({arena, "arena collision query found inconsistent prepared data"});
    const std::vector<std::string> rejections = {
        "deployable weapon entity is missing",        "deployable weapon entity is not operational",
        "deployable weapon target is missing",        "deployable weapon target is friendly",
        "deployable weapon target is inactive",       "deployable weapon aim is invalid",
        "deployable weapon solution is inconsistent", "deployable weapon timeline overflowed"};
    for (std::size_t code = 0; code < rejections.size(); ++code) {
        E e;
        e.kind = Kind::Rejected;
        // The list index is cast straight to the enum, so the texts must stay in the enum's order,
        // starting from zero: index 3 is the friendly target. Inserting or moving an enumerator
        // means updating the list as well.
        e.rejected = static_cast<pg::DeployableWeaponRejection>(code);
        rows.push_back({e, rejections[code]});
    }
    E plasma;
    plasma.kind = Kind::Plasma;
    plasma.plasma =
        PlasmaWeaponWorldUpdateError::of(PlasmaWeaponWorldUpdateError::Kind::PoolExhausted);
    rows.push_back({plasma, "plasma projectile pool is exhausted"});
    E beam;
    beam.kind = Kind::Beam;
    beam.beam =
        SustainedBeamWorldUpdateError::of(SustainedBeamWorldUpdateError::Kind::TimelineOverflow);
    rows.push_back({beam, "sustained Beam timeline overflowed"});
    E guided;
    guided.kind = Kind::Guided;
    // The nested error supplies the subject of the sentence: the name given to out_of_range is
    // followed by "is outside its valid range".
    guided.guided = GuidedWeaponWorldUpdateError::of_simulation(
        drav_simulation::SimulationInputError::out_of_range("guided projectile rules"));
    rows.push_back({guided, "guided projectile rules is outside its valid range"});
    for (const auto& [error, text] : rows)
        EXPECT_EQ(to_string(error), text);
}

}  // namespace
}  // namespace deployable_weapon_world_test
}  // namespace drav_runtime
