#pragma once
// A full-occupancy snapshot tick as the runtime hands it to the server, shared by the allocation
// test and the publication benchmark: 24 ships in flight with every optional part, 196
// projectiles (100 plasma, 72 rockets, 24 flares), the weapon journals with a tick's fresh
// launches, impacts and detonations, and the power-grid match of the largest packaged arena with
// twelve a side and the deployable field full.

#include <cstdint>
#include <optional>
#include <string_view>

#include "drav_runtime/guided_weapon_events.h"
#include "drav_runtime/replication_snapshot.h"
#include "drav_server/projectile_event_stream.h"
#include "power_grid/scenario.h"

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

// The packaged arena with the most sockets and edges (19 and 24; none reaches the strategic
// state's 32 and 48). A hosted match on it: drav_runtime_test::server_runtime(kLargestArena, 12).
inline constexpr std::string_view kLargestArena = "rift-crucible";

// Fills the match's deployable field to its 36 slots, 18 a team: each ship places up to three
// missiles aimed at itself. Returns the first placement refused, if any.
inline std::optional<drav_simulation::power_grid::DeployableRequestOutcome> fill_deployable_field(
    drav_simulation::power_grid::PowerGridMatch& match) {
    namespace pg = drav_simulation::power_grid;
    pg::DeployableField& field = pg::PowerGridMatchTestAccess::deployables(match);
    for (const pg::ShipState& ship : match.fleet().ships()) {
        for (std::uint64_t revision = 1; revision <= 3 && field.team_len(ship.team) < 18;
             ++revision) {
            const pg::DeployablePlacementRequest request{
                {static_cast<std::int32_t>(10'000 * ship.handle.value), 0,
                 static_cast<std::int32_t>(revision)},
                0,
                revision,
                1,
                pg::DeployableConfiguration::Missile,
                false};
            const auto outcome = field.request_placement(ship.handle, ship.team, request, 500,
                                                         pg::DeployablePlacementConstraint::None);
            if (outcome.kind != pg::DeployableRequestOutcome::Kind::Placed) return outcome;
            field.find_mut(outcome.id)->target = pg::DeployableWeaponTarget::of_ship(ship.handle);
        }
    }
    return std::nullopt;
}

}  // namespace drav_server_test
