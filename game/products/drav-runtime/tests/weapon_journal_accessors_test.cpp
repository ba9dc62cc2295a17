/*
 * Exercises the runtime's read accessors for weapon events and live projectiles. They must answer
 * none both when the weapon worlds do not exist and when the worlds exist but hold nothing. Once
 * the tests fill journals and pools directly, the accessors must return those same records.
 * Staging the ships comes first in the second test, because it provides the worlds that are then
 * dereferenced.
 */
#include <gtest/gtest.h>

#include "drav_runtime/runtime.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

namespace drav_runtime {
namespace weapon_journal_accessors_test {

namespace {

// Counts the accessors that answer something; every one answers none on `runtime` below.
int answers(const DravRuntime& runtime) {
    // Each has_value() adds 0 or 1, so one expected total of 0 covers the whole list. Journals are
    // asked for 1, their first sequence, and pools for slot 0, the lowest id, since event
    // sequences and slots count from different bases.
    int n = 0;
    n += runtime.plasma_launch(1).has_value();
    n += runtime.plasma_impact(1).has_value();
    n += runtime.latest_plasma_launch().has_value();
    n += runtime.latest_plasma_impact().has_value();
    n += runtime.plasma_projectile(0).has_value();
    n += runtime.decoy_flare(0).has_value();
    n += runtime.decoy_flare_launch(1).has_value();
    n += runtime.latest_decoy_flare_launch().has_value();
    n += runtime.latest_decoy_flare_retirement().has_value();
    n += runtime.guided_launch(1).has_value();
    n += runtime.guided_detonation(1).has_value();
    n += runtime.guided_retirement(1).has_value();
    n += runtime.guided_projectile(0).has_value();
    n += runtime.latest_guided_launch().has_value();
    n += runtime.latest_guided_detonation().has_value();
    n += runtime.latest_guided_retirement().has_value();
    n += runtime.combat_elimination(1).has_value();
    n += runtime.latest_combat_elimination().has_value();
    return n;
}

TEST(WeaponJournalAccessors, NoneWithoutWorldsAndBeforeEvents) {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 1);
    EXPECT_FALSE(runtime.plasma_weapon_world);
    EXPECT_EQ(answers(runtime), 0);
    // Staging brings the worlds into being without recording an event, so the second count tests
    // empty journals where the first one tested absent worlds.
    drav_runtime_test::stage_ship_records(runtime);
    ASSERT_TRUE(runtime.combat_world && runtime.plasma_weapon_world);
    EXPECT_EQ(answers(runtime), 0);
}

TEST(WeaponJournalAccessors, ReadTheJournalsAndPools) {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 1);
    drav_runtime_test::stage_ship_records(runtime);
    auto& plasma = *runtime.plasma_weapon_world;
    PlasmaLaunchEvent launch;
    launch.projectile_id = 4;
    ASSERT_TRUE(plasma.launches.append(launch));
    const auto latest = runtime.latest_plasma_launch();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->event_sequence, 1u);
    EXPECT_EQ(runtime.plasma_launch(1), latest);
    // The elimination names two players: player 1 is the victim, as the lookup below confirms, and
    // player 0 is the other party.
    ASSERT_TRUE(runtime.combat_world->record_elimination(
        5, CombatWeapon::Ramming, drav_gameplay::PlayerId{0}, std::nullopt,
        drav_gameplay::PlayerId{1}, drav_gameplay::Team::B, std::nullopt));
    ASSERT_TRUE(runtime.latest_combat_elimination());
    EXPECT_EQ(runtime.combat_elimination(1)->victim_player_id, 1);

    using drav_simulation::ProjectileVector3;
    // The direction is +x and the third vector is zero, so the expected velocity of 400 along x is
    // the bolt's own speed with nothing added.
    const auto spec = drav_simulation::PlasmaProjectileSpec::try_new(
        drav_gameplay::PlayerId{0}, drav_gameplay::Team::B, *ProjectileVector3::try_new(0, 0, 0),
        *ProjectileVector3::try_new(1, 0, 0), *ProjectileVector3::try_new(0, 0, 0),
        drav_simulation::PlasmaChargeShot{0, 1000, 14000, 1});
    const auto id = plasma.pool.launch(*spec);
    // The spec carries a player and a team but no actor handle. The handle sits in a separate
    // table indexed by the bolt's slot, and the accessor joins both: actor 9 comes from here, team
    // and velocity from the pool.
    plasma.owner_handles[id->value()] = 9;
    const auto bolt = runtime.plasma_projectile(id->value());
    ASSERT_TRUE(bolt);
    EXPECT_EQ(bolt->actor.value, 9);
    EXPECT_EQ(bolt->team, drav_gameplay::Team::B);
    EXPECT_EQ(bolt->snapshot.velocity.x, 400.0f);
    // Once the combat world is gone its journal answers none again.
    runtime.combat_world.reset();
    EXPECT_FALSE(runtime.latest_combat_elimination());
}

}  // namespace
}  // namespace weapon_journal_accessors_test
}  // namespace drav_runtime
