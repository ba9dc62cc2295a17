// A snapshot tick's server-side work allocates nothing: 600 publications of a full-occupancy
// capture (24 ships, 196 projectiles) through the runtime mapping and the owners' personal
// copies, with the projectile event stream observing busy journals and cutting its frames.

#include "drav_runtime/replication_snapshot.h"
#include "drav_server/projectile_event_stream.h"
#include "drav_server/runtime_snapshot_mapping.h"

#include <gtest/gtest.h>

#include <cmath>

#include "drav_test/alloc_counter.h"

namespace {

using namespace drav_server;
using drav_test::CountAllocations;

drav_host_api::PhysicsVector3 vec(float x, float y, float z) {
    return *drav_host_api::PhysicsVector3::try_new(x, y, z);
}

drav_runtime::RuntimeReplicationSnapshot full_capture(std::uint64_t tick) {
    drav_runtime::RuntimeReplicationSnapshot s;
    s.server_tick = tick;
    s.roster_size = 24;
    for (std::uint8_t i = 0; i < 24; ++i) {
        auto& r = s.ship_records[i];
        const float f = static_cast<float>(i);
        r.player_index = i;
        r.active = i % 5 != 0;
        r.transform = {vec(f * 10.5f, 3.0f, -f), drav_host_api::PhysicsOrientation::identity(),
                       vec(1.0f, -f, 0.25f)};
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

TEST(ReplicationMappingAllocations, SixHundredPublicationsAllocateNothing) {
    ASSERT_GE(drav_test::allocations_of_an_escaping_vector(), 2u);
    drav_runtime::PlasmaLaunchJournal plasma_launches;
    drav_runtime::PlasmaImpactJournal plasma_impacts;
    projectile_event_stream::GuidedLaunchJournal guided_launches;
    projectile_event_stream::GuidedDetonationJournal guided_detonations;
    const ProjectileJournalSource source{4, &plasma_launches, &plasma_impacts, &guided_launches,
                                         &guided_detonations};
    OfficialProjectileEventStream stream;
    auto capture = full_capture(900);
    OwnerMotionSample sample;
    sample.position = {1.0f, 2.0f, 3.0f};
    sample.present = true;

    std::size_t frames = 0, personal = 0;
    CountAllocations counter;
    for (std::uint64_t n = 0; n < 600; ++n) {
        const std::uint64_t tick = 900 + 3 * n;
        for (std::uint8_t k = 0; k < 4; ++k) {
            drav_runtime::PlasmaLaunchEvent launch;
            launch.server_tick = tick;
            launch.projectile_id = static_cast<std::uint8_t>((n * 4 + k) % 100);
            launch.muzzle.position = {1.0f, 2.0f, static_cast<float>(k)};
            ASSERT_TRUE(plasma_launches.append(launch));
            drav_runtime::PlasmaImpactEvent impact;
            impact.projectile_id = launch.projectile_id;
            impact.layer = drav_runtime::PlasmaImpactLayer::Shield;
            ASSERT_TRUE(plasma_impacts.append(impact));
        }
        drav_runtime::GuidedLaunchEvent rocket;
        rocket.server_tick = tick;
        rocket.projectile_slot = static_cast<std::uint8_t>(n % 72);
        ASSERT_TRUE(guided_launches.append(rocket));
        drav_runtime::GuidedDetonationEvent blast;
        blast.projectile_slot = rocket.projectile_slot;
        ASSERT_TRUE(guided_detonations.append(blast));

        ASSERT_TRUE(stream.observe_runtime(source));
        capture.server_tick = tick;
        const auto mapped = MappedRuntimeSnapshot::try_from_runtime(capture);
        ASSERT_TRUE(mapped);
        for (std::uint8_t owner = 1; owner < 24; ++owner) {
            sample.owner = drav_gameplay::PlayerId{owner};
            sample.acknowledged_input = tick - 2;
            const auto copy =
                MappedRuntimeSnapshot::personalize_owner_motion(mapped->world(), sample);
            ASSERT_TRUE(copy);
            personal += copy->has_value();
        }
        const auto frame = stream.frame_for_snapshot(tick);
        ASSERT_TRUE(frame && *frame);
        frames += (*frame)->events().size();
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(frames, 600u * 8);
    EXPECT_EQ(personal, 600u * 19);  // every fifth ship is not present: its sample is skipped
}

}  // namespace
