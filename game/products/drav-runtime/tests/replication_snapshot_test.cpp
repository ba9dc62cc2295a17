/*
 * Checks how a runtime is captured into a replication snapshot: which missing part is reported,
 * what each ship record holds, and how plasma, guided and flare pools are flattened into one
 * projectile list. Most tests build a server runtime with two ships per team, stage its ship
 * records, alter the worlds directly, then capture. Staging has to come before a capture that
 * should succeed, because an unstaged runtime has no physical ships. Owners are stored in the
 * pools as fleet handles and come out as player indexes, so the projectile test also covers that
 * mapping.
 */
#include <gtest/gtest.h>

#include "control_frames.h"
#include "drav_runtime/runtime.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

namespace replication_snapshot_test {

namespace {

using namespace drav_runtime;
namespace pg = drav_simulation::power_grid;
namespace sim = drav_simulation;

// Captures into a throwaway snapshot and reduces the outcome to one string, so success and each
// error text can be compared in the same way.
std::string capture_text(const DravRuntime& runtime) {
    RuntimeReplicationSnapshot snapshot;
    auto captured = runtime.capture_replication_snapshot(snapshot);
    return captured ? std::string("captured") : to_string(captured.error());
}

TEST(ReplicationSnapshot, MissingPartsAreNamed) {
    // The client defaults have neither world. Adding the player-control world moves the error on
    // to the match, which shows that the control world is checked first.
    DravRuntime bare = DravRuntime::client_defaults();
    EXPECT_EQ(capture_text(bare), "runtime replication requires a player-control world");
    ASSERT_TRUE(bare.start_player_control_world(2));
    EXPECT_EQ(capture_text(bare), "runtime replication requires a power-grid match");

    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    EXPECT_EQ(capture_text(runtime), "runtime replication is missing physical player 0");
    // The physical ships are still missing here, yet the message changes to the actor, so the
    // binding check runs ahead of the physical one for a player.
    runtime.player_control_world->clear_bindings();
    EXPECT_EQ(capture_text(runtime), "runtime replication is missing actor for player 0");
}

TEST(ReplicationSnapshot, EachMissingPerPlayerStateIsNamed) {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    drav_runtime_test::stage_ship_records(runtime);
    EXPECT_EQ(capture_text(runtime), "captured");
    // The gaps pile up, as nothing is restored between captures. They are made for players 3, 2, 1
    // and 1 again, so that each new gap is reported ahead of those already there. The last two
    // share player 1 and show that the physical ship is checked before the Plasma state.
    runtime.combat_world->players[3].reset();
    EXPECT_EQ(capture_text(runtime), "runtime replication is missing combat state for player 3");
    // A beam slot has no empty state to reset to; absence is a value of its emission field.
    runtime.sustained_beam_world->slots[2].emission = SustainedBeamEmission::Absent;
    EXPECT_EQ(capture_text(runtime), "runtime replication is missing Beam state for player 2");
    runtime.plasma_weapon_world->players[1].reset();
    EXPECT_EQ(capture_text(runtime), "runtime replication is missing Plasma state for player 1");
    runtime.physical_ship_world->ships[1].reset();
    EXPECT_EQ(capture_text(runtime), "runtime replication is missing physical player 1");
}

TEST(ReplicationSnapshot, TwoPerTeamFillFourRecordsAndLeaveTheRestDefault) {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    drav_runtime_test::stage_ship_records(runtime);
    // Only player 1 receives a control frame. Its 42 must come back as last_input_tick, and its
    // ShieldBeam mode as a set primary_weapon_mode, while the other three records keep no input
    // tick and mode 0.
    ASSERT_TRUE(runtime.apply_player_control(
        drav_runtime_test::control(1, 9, 42,
                                   drav_runtime_test::ControlFrame().weapon_mode(
                                       drav_gameplay::PrimaryWeaponMode::ShieldBeam))));
    // Ship 2 alone is given an impact, so its record must carry sequence 5 with this velocity and
    // the other records must have no collision_impact at all.
    runtime.physical_ship_world->ships[2]->collision_impact_sequence = 5;
    runtime.physical_ship_world->ships[2]->collision_impulse_velocity = {1.0f, 2.0f, 3.0f};
    runtime.clock.tick_count = 77;
    RuntimeReplicationSnapshot snapshot;
    ASSERT_TRUE(runtime.capture_replication_snapshot(snapshot));
    ASSERT_EQ(snapshot.ships().size(), 4u);
    EXPECT_EQ(snapshot.roster_size, 4);
    EXPECT_EQ(snapshot.server_tick, 77u);
    EXPECT_TRUE(snapshot.projectiles().empty());
    const auto& match = *runtime.power_grid_match;
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const auto& record = snapshot.ships()[k];
        const auto& slot =
            *runtime.player_control_world->slot(drav_gameplay::PlayerId{std::uint8_t(k)});
        const auto fleet = *match.fleet().ship_by_handle(slot.fleet_handle);
        EXPECT_EQ(record.player_index, k);
        EXPECT_EQ(record.transform, runtime.physical_ship_world->ships[k]->transform);
        EXPECT_EQ(record.transform.position.x(), static_cast<float>(fleet.home.x));
        // Energy is copied in the fleet's own milli units, without scaling.
        EXPECT_EQ(record.energy, fleet.energy_milli);
        EXPECT_EQ(record.energy_capacity, 100000u);
        EXPECT_EQ(record.ordnance_capacity, 20000u);
        EXPECT_EQ(record.ordnance_stocks, fleet.ordnance_cells);
        EXPECT_EQ(record.shield, 100.0f);
        EXPECT_EQ(record.armor, 100.0f);
        EXPECT_EQ(record.active, fleet.active);
        EXPECT_EQ(record.frame_id, 1);
        EXPECT_FALSE(record.plasma_charge_flag.has_value());
        EXPECT_EQ(record.last_input_tick, k == 1 ? std::optional<std::uint64_t>(42) : std::nullopt);
        EXPECT_EQ(record.primary_weapon_mode, k == 1);
        EXPECT_EQ(record.collision_impact.has_value(), k == 2);
    }
    EXPECT_EQ(snapshot.ships()[2].collision_impact,
              (ReplicatedCollisionImpact{5, {1.0f, 2.0f, 3.0f}}));
    // ship_records has a fixed length of kReplicatedShips, while ships() covers just the roster.
    // Entries from 4 on must equal a default record, so no stale or partly filled data sits past
    // the roster.
    const RuntimeShipReplicationRecord defaults{};
    for (std::size_t k = 4; k < kReplicatedShips; ++k)
        EXPECT_EQ(snapshot.ship_records[k], defaults);
}

// The orientation is the identity quaternion, with scalar part 1 and the rest 0. Capacities of 1
// rather than 0 keep a stock-to-capacity ratio defined even for an unfilled record.
TEST(ReplicationSnapshot, TheDefaultRecordFacesTheIdentityAndHasUnitCapacities) {
    const RuntimeShipReplicationRecord record{};
    EXPECT_EQ(record.transform.orientation.s(), 1.0f);
    EXPECT_EQ(record.transform.orientation.x(), 0.0f);
    EXPECT_EQ(record.transform.orientation.y(), 0.0f);
    EXPECT_EQ(record.transform.orientation.z(), 0.0f);
    EXPECT_EQ(record.energy_capacity, 1u);
    EXPECT_EQ(record.ordnance_capacity, 1u);
    EXPECT_EQ(record.frame_id, 1);
    EXPECT_FALSE(record.plasma_charge_flag.has_value());
    EXPECT_FALSE(record.last_input_tick.has_value());
}

sim::Float3 f3(float x, float y, float z) {
    return sim::Float3{x, y, z};
}

// Even indexes are team A and odd ones team B, which the records show as 0 and 1, hence the i % 2
// checks further down.
drav_gameplay::Team team_of(int i) {
    return i % 2 == 0 ? drav_gameplay::Team::A : drav_gameplay::Team::B;
}

TEST(ReplicationSnapshot, EveryPoolFullGives196RecordsInPlasmaRocketFlareOrder) {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    drav_runtime_test::stage_ship_records(runtime);
    // Gives the fleet handle bound to a player, the form in which the pools' owners are stored.
    const auto handle_of = [&](std::uint8_t player) {
        return runtime.player_control_world->slot(drav_gameplay::PlayerId{player})
            ->fleet_handle.value;
    };
    auto& plasma = *runtime.plasma_weapon_world;
    for (int i = 0; i < 100; ++i) {
        const auto shot = sim::plasma_shot_for_energy_milli(1000);
        const auto v = [](float x, float y, float z) {
            return *sim::ProjectileVector3::try_new(x, y, z);
        };
        // The spec names player 0, but the owner handle written below belongs to player 1. The
        // record must say 1, which proves that the owner is taken from the handle and not from the
        // spec.
        const auto spec =
            sim::PlasmaProjectileSpec::try_new(drav_gameplay::PlayerId{0}, team_of(i),
                                               v(0, 10, float(i)), v(0, 0, 1), v(0, 0, 0), *shot);
        ASSERT_TRUE(spec.has_value());
        const auto id = plasma.pool.launch(*spec);
        ASSERT_TRUE(id.has_value());
        // Owner and source live in arrays beside the pool, indexed by the launched id, so they can
        // be filled in only after the launch has returned one.
        plasma.owner_handles[id->value()] = handle_of(1);
        plasma.source[id->value()] = PlasmaProjectileSource::Acceptance;
    }
    auto& guided = *runtime.guided_weapon_world;
    for (int i = 0; i < 72; ++i) {
        sim::GuidedProjectileSpec spec;
        spec.position = f3(float(i), 20, 0);
        spec.direction = f3(1, 0, 0);
        spec.speed = 100;
        spec.lifetime_ticks = 100;
        spec.maximum_range = 1000;
        spec.turn_rate_milliradians_per_second = 1000;
        spec.tick_rate_hz = 60;
        // The third tag comes out as the team and the fourth as the kind, offset by 1. They cycle
        // at different rates, so a mix-up shows: shot 0 gives team 1 and kind 1, shot 1 gives team
        // 0 and kind 2, shot 3 gives team 1 and kind 2.
        spec.tags = {handle_of(2), 1, static_cast<std::uint8_t>(i % 3 == 0),
                     static_cast<std::uint8_t>(i % 2)};
        const auto id = guided.pool.launch(spec);
        // The launch result has two layers, and a projectile exists only if both hold a value.
        ASSERT_TRUE(id.has_value() && id->has_value());
    }
    auto& flares = *runtime.decoy_flare_world;
    for (int i = 0; i < 24; ++i) {
        const auto plan =
            sim::DecoyFlareFlightPlan::try_new(f3(float(i), 5, 0), 0.0f, 1.0f, 1.0f,
                                               sim::DecoyFlareTiming{120, 12, 30, 32, 8}, 60, 1.0f);
        ASSERT_TRUE(plan.has_value());
        // Flares of slot 0's ship, and of a fleet handle no slot is bound to.
        const std::uint8_t owner = i < 12 ? handle_of(0) : 200;
        const auto slot = flares.pool.launch(sim::DecoyFlareSpec{
            std::uint64_t(i + 1), *plan, drav_gameplay::PlayerId{0}, team_of(i)});
        ASSERT_TRUE(slot);
        flares.owner_handles[slot->value()] = owner;
    }
    RuntimeReplicationSnapshot snapshot;
    ASSERT_TRUE(runtime.capture_replication_snapshot(snapshot));
    const auto projectiles = snapshot.projectiles();
    // 100 plasma shots, 72 guided shots and 24 flares make 196. Plasma takes indexes 0 to 99,
    // guided 100 to 171 and flares 172 to 195, and pool_slot starts again from 0 in each group.
    ASSERT_EQ(projectiles.size(), 196u);
    for (std::size_t i = 0; i < 196; ++i) {
        SCOPED_TRACE(i);
        const auto& record = projectiles[i];
        if (i < 100) {
            EXPECT_EQ(record.kind, 0);
            EXPECT_EQ(record.pool_slot, i);
            EXPECT_EQ(record.state, 2);  // the bolt's source
            EXPECT_TRUE(record.owner_known);
            EXPECT_EQ(record.owner_player, 1);
            EXPECT_EQ(record.position[2], float(i));
            EXPECT_EQ(record.team, i % 2);
        } else if (i < 172) {
            EXPECT_EQ(record.kind, 1 + (i - 100) % 2);
            EXPECT_EQ(record.pool_slot, i - 100);
            EXPECT_EQ(record.charge_permille, 0);
            EXPECT_TRUE(record.owner_known);
            EXPECT_EQ(record.owner_player, 2);
            EXPECT_EQ(record.team, (i - 100) % 3 == 0 ? 1 : 0);
        } else {
            EXPECT_EQ(record.kind, 3);
            EXPECT_EQ(record.pool_slot, i - 172);
            // Flares 0 to 11, at indexes 172 to 183, have a known owner. The other twelve use
            // handle 200 and must still be listed, with owner_known false; their owner_player is
            // left unchecked.
            EXPECT_EQ(record.owner_known, i - 172 < 12);
            EXPECT_EQ(record.team, (i - 172) % 2);
            if (record.owner_known) {
                EXPECT_EQ(record.owner_player, 0);
            }
        }
    }
}

// The runtime is not staged, so the capture fails on the missing physical ships. The two values
// set beforehand must survive, so a caller's previous tick and roster size outlast a failed
// capture.
TEST(ReplicationSnapshot, AFailedCaptureLeavesTheRecordAlone) {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    RuntimeReplicationSnapshot snapshot;
    snapshot.server_tick = 9;
    snapshot.roster_size = 3;
    ASSERT_FALSE(runtime.capture_replication_snapshot(snapshot));
    EXPECT_EQ(snapshot.server_tick, 9u);
    EXPECT_EQ(snapshot.roster_size, 3);
}

TEST(ReplicationSnapshot, ErrorDebugNames) {
    EXPECT_EQ(to_debug_string(RuntimeReplicationSnapshotErrorKind::MissingPhysicalShip),
              "MissingPhysicalShip");
    // The index is part of the error but not of this text, whereas the strategic-ship message
    // below prints its 7.
    EXPECT_EQ(to_string(RuntimeReplicationSnapshotError{
                  RuntimeReplicationSnapshotErrorKind::ProjectileCapacity, 0}),
              "runtime replication exceeded its bounded projectile capacity");
    EXPECT_EQ(to_string(RuntimeReplicationSnapshotError{
                  RuntimeReplicationSnapshotErrorKind::MissingStrategicShip, 7}),
              "runtime replication is missing strategic player 7");
}

}  // namespace

}  // namespace replication_snapshot_test
