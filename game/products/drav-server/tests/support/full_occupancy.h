#pragma once
// A full-occupancy snapshot tick as the runtime hands it to the server, shared by the allocation
// test and the publication benchmark: 24 ships in flight with every optional part, 196
// projectiles (100 plasma, 72 rockets, 24 flares), and the weapon journals with a tick's fresh
// launches, impacts and detonations.

#include <cstdint>

#include "drav_runtime/guided_weapon_events.h"
#include "drav_runtime/replication_snapshot.h"
#include "drav_server/projectile_event_stream.h"

namespace drav_server_test {

inline drav_host_api::PhysicsVector3 vector3(float x, float y, float z) {
    return *drav_host_api::PhysicsVector3::try_new(x, y, z);
}

inline drav_runtime::RuntimeReplicationSnapshot full_capture(std::uint64_t tick) {
    drav_runtime::RuntimeReplicationSnapshot s;
    s.server_tick = tick;
    s.roster_size = 24;
    for (std::uint8_t i = 0; i < 24; ++i) {
        auto& r = s.ship_records[i];
        const float f = static_cast<float>(i);
        r.player_index = i;
        r.active = i % 5 != 0;
        // Spread over the whole arena: positions beyond ±1 km take the long integer forms.
        r.transform = {vector3(f * 110.25f - 1300.0f, 250.5f + f, 1300.0f - f * 110.25f),
                       *drav_host_api::PhysicsOrientation::try_new(0.6f, 0.0f, 0.8f, 0.0f),
                       vector3(-350.5f + f, -20.25f, 400.75f - f)};
        r.collision_impact = drav_runtime::ReplicatedCollisionImpact{i + 1u, {f, 0.0f, -f}};
        r.shield = 60.0f;
        r.armor = 80.0f;
        r.energy = 40000;
        r.energy_capacity = 100000;
        r.ordnance_stocks = {20000, 12000, 3000};
        r.ordnance_capacity = 20000;
        r.reserved_energy = 5000;
        r.fleet_selection = i % 3;
        r.respawn_countdown = i;
        r.plasma_charge_flag = i % 2 == 0;
        r.plasma_charge_permille = 500;
        r.beam_count = static_cast<std::uint8_t>((i + 1) % 24);
        r.beam_presentation_length = 120.0f;
        r.cannon_pitch = 0.1f;
        r.materialization_ticks = 40;
        r.combat = {.eliminations = i,
                    .deaths = 2,
                    .team_eliminations = 0,
                    .self_eliminations = 0,
                    .penalty_points = 1};
    }
    s.projectile_count = 196;
    for (std::size_t i = 0; i < 196; ++i) {
        auto& p = s.projectile_records[i];
        p.kind = i < 100 ? 0 : i < 172 ? static_cast<std::uint8_t>(1 + i % 2) : 3;
        p.pool_slot = static_cast<std::uint8_t>(i < 100 ? i : i < 172 ? i - 100 : i - 172);
        p.position = {static_cast<float>(i), 5.0f, -static_cast<float>(i)};
        p.velocity = {100.0f, 0.0f, -50.0f};
        p.charge_permille = i < 100 ? 800 : 0;
        p.owner_known = true;
        p.owner_player = static_cast<std::uint8_t>(i % 24);
        p.team = static_cast<std::uint8_t>(i % 2);
    }
    return s;
}

// The four journals of a round, as the weapon worlds keep them.
struct WeaponJournals {
    drav_runtime::PlasmaLaunchJournal plasma_launches;
    drav_runtime::PlasmaImpactJournal plasma_impacts;
    drav_server::projectile_event_stream::GuidedLaunchJournal guided_launches;
    drav_server::projectile_event_stream::GuidedDetonationJournal guided_detonations;

    drav_server::ProjectileJournalSource source(std::uint64_t arena_epoch) const {
        return {arena_epoch, &plasma_launches, &plasma_impacts, &guided_launches,
                &guided_detonations};
    }

    // One tick of a busy match: four plasma launches and impacts, a rocket launched and one
    // detonated. False when a journal ran out of sequences.
    bool record_tick(std::uint64_t tick) {
        bool ok = true;
        for (std::uint8_t k = 0; k < 4; ++k) {
            drav_runtime::PlasmaLaunchEvent launch;
            launch.server_tick = tick;
            launch.projectile_id = static_cast<std::uint8_t>((tick * 4 + k) % 100);
            launch.shot.charge_permille = 250;
            launch.muzzle.position = {1.0f, 2.0f, static_cast<float>(k)};
            ok = ok && plasma_launches.append(launch).has_value();
            drav_runtime::PlasmaImpactEvent impact;
            impact.projectile_id = launch.projectile_id;
            impact.layer = drav_runtime::PlasmaImpactLayer::Shield;
            impact.target = drav_runtime::PlasmaImpactTarget::of_player(
                drav_gameplay::PlayerId{static_cast<std::uint8_t>(k)});
            impact.position = {10.0f, 1.5f, -4.0f};
            ok = ok && plasma_impacts.append(impact).has_value();
        }
        drav_runtime::GuidedLaunchEvent rocket;
        rocket.server_tick = tick;
        rocket.projectile_slot = static_cast<std::uint8_t>(tick % 72);
        ok = ok && guided_launches.append(rocket).has_value();
        drav_runtime::GuidedDetonationEvent blast;
        blast.projectile_slot = rocket.projectile_slot;
        ok = ok && guided_detonations.append(blast).has_value();
        return ok;
    }
};

}  // namespace drav_server_test
