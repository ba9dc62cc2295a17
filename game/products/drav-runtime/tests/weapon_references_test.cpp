// The sweeps against their literal transcription on generated scenarios, and the test kit's
// clock advance.

#include <gtest/gtest.h>

#include <memory>

#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/runtime.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"
#include "weapon_references.h"

namespace drav_runtime {
namespace weapon_references_test {

namespace {

using drav_host_api::PhysicsTransform;
using drav_host_api::PhysicsVector3;

PhysicsVector3 vec(float x, float y, float z) {
    return *PhysicsVector3::try_new(x, y, z);
}

// Repeatable number source: the state moves on by a fixed step and is then mixed into the result,
// so one seed gives one sequence of numbers. Adding, removing or moving a draw shifts the numbers
// that later draws receive, and so changes the scenarios that follow.
struct Draw {
    std::uint64_t state;
    std::uint64_t next() {
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi), on a grid of 1/1024.
    float between(float lo, float hi) {
        // The range must span at least one grid step, or steps is 0 and the remainder below
        // divides by zero. For lo 0 and hi 40 there are 40960 steps, and the largest result is 40
        // - 1/1024.
        const auto steps = static_cast<std::uint64_t>((hi - lo) * 1024.0f);
        return lo + static_cast<float>(next() % steps) / 1024.0f;
    }
};

// Runs each random query three ways: the sweep without a cache, the reference, and the sweep with
// a prepared cache. Return value, contacts and counters must agree each time, so a shortcut in the
// sweep may change neither its outcome nor what it counts.
TEST(WeaponReferences, SweepsMatchTheLiteralTranscription) {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 12);
    drav_runtime_test::stage_ship_records(runtime);
    auto& world = *runtime.physical_ship_world;
    const auto& profile = world.resources->profiles.get();
    Draw draw{2000};
    auto cache = std::make_unique<ShipSweepCache>();
    int contacts = 0;
    for (int scenario = 0; scenario < 2000; ++scenario) {
        for (auto& slot : world.ships) {
            if (!slot) continue;
            // About one ship in eight is inactive and one in five has its shield body off. The
            // second vitality value starts at -1, so a few ships are at or below zero and the
            // sweeps meet them too.
            slot->active = draw.next() % 8 != 0;
            slot->vitality = {draw.between(0.0f, 40.0f), draw.between(-1.0f, 100.0f)};
            slot->shield_body_inactive = draw.next() % 5 == 0;
            slot->transform = PhysicsTransform{
                vec(draw.between(0, 60), draw.between(0, 20), draw.between(0, 60)),
                drav_host_api::PhysicsOrientation::identity(),
                vec(draw.between(-30, 30), draw.between(-5, 5), draw.between(-30, 30))};
        }
        const float x = draw.between(0, 60), y = draw.between(0, 20), z = draw.between(0, 60);
        const float vx = draw.between(-400, 400), vz = draw.between(-400, 400);
        // The first transform is the second one moved back by a sixtieth of a second of flight.
        // With vx = 300 the sweep starts 5 units before x. Vertical speed is 0, so y is the same
        // at both ends.
        ProjectileSweepRecord query{
            PhysicsTransform{vec(x - vx / 60.0f, y, z - vz / 60.0f),
                             drav_host_api::PhysicsOrientation::identity(), vec(vx, 0, vz)},
            PhysicsTransform{vec(x, y, z), drav_host_api::PhysicsOrientation::identity(),
                             vec(vx, 0, vz)}};
        // Picks one of two parameter sets; radius, damage and factor must follow the same choice
        // to stay consistent. One has a fixed damage of 60, the other draws from 14 up to 42.
        const bool guided = draw.next() % 2 == 0;
        query.contact_radius = guided ? 0.21f : 0.32f;
        query.damage = guided ? 60.0f : draw.between(14, 42);
        query.impact_parameters = {query.contact_radius, query.contact_radius};
        query.factor = guided ? 0.8968799f : 0.85f;
        query.code = 4;
        query.source = static_cast<std::uint8_t>(draw.next() % 24);
        // Fresh tables and counters for each side, so neither run sees contacts left by the other
        // or by an earlier scenario.
        PendingProjectileContacts ours, reference;
        ProjectileSweepCounters ours_counters, reference_counters;
        const bool a = collision_pipeline::record_swept_player_contacts(ours, query, world.ships,
                                                                        profile, ours_counters);
        const bool b = drav_runtime_test::reference_record_swept_player_contacts(
            reference, query, world.ships, profile, reference_counters);
        ASSERT_EQ(a, b) << scenario;
        ASSERT_TRUE(ours == reference) << scenario;
        ASSERT_EQ(ours_counters, reference_counters) << scenario;
        // The tick's path: the ships swept once beforehand.
        cache->prepare(world.ships, profile);
        PendingProjectileContacts cached;
        ProjectileSweepCounters cached_counters;
        ASSERT_EQ(collision_pipeline::record_swept_player_contacts(
                      cached, query, world.ships, profile, cached_counters, cache.get()),
                  b)
            << scenario;
        ASSERT_TRUE(cached == reference) << scenario;
        ASSERT_EQ(cached_counters, reference_counters) << scenario;
        // Adds 0 or 1 for the sweep's return value, so this counts scenarios with a contact rather
        // than the contacts themselves. If the ranges drawn above change, the limits after the
        // loop may need new values.
        contacts += a;
    }
    // The scenarios reach both outcomes.
    EXPECT_GT(contacts, 100);
    EXPECT_LT(contacts, 1900);
}

// The control world moves on with each fixed tick and the match with every second one. Five ticks
// give the match 2 or 3 steps, depending on where in the pair the runtime started; a sixth
// completes three pairs, so the total is then exactly 3.
TEST(WeaponReferences, FixedTicksMoveTheMatchEverySecondTick) {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 1);
    const std::uint64_t match_tick = runtime.power_grid_match->tick();
    const std::uint64_t control_tick = runtime.player_control_world->tick();
    ASSERT_TRUE(drav_runtime_test::advance_fixed_ticks(runtime, 5));
    EXPECT_EQ(runtime.player_control_world->tick(), control_tick + 5);
    const std::uint64_t moved = runtime.power_grid_match->tick() - match_tick;
    EXPECT_TRUE(moved == 2 || moved == 3) << moved;
    ASSERT_TRUE(drav_runtime_test::advance_fixed_ticks(runtime, 1));
    EXPECT_EQ(runtime.power_grid_match->tick() - match_tick, 3u);
}

}  // namespace
}  // namespace weapon_references_test
}  // namespace drav_runtime
