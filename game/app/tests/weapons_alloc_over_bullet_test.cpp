// Twelve pilots per team fire the plasma cannon as fast as it allows on the real host physics,
// filling the bolt pool: 600 ticks after the ships can fire, none allocates. Then with every
// trigger worked, the bolt and rocket pools kept full and 36 turrets firing: 600 more ticks,
// none allocates.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "control_frames.h"
#include "control_scripts.h"
#include "drav_test/alloc_counter.h"
#include "headless_test_host.h"
#include "physical_match.h"
#include "runtime_fixtures.h"
#include "weapon_pools.h"

namespace {

TEST(WeaponsOverBullet, FullPoolTicksDoNotAllocate) {
    drav_headless::HeadlessTestHost headless;
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 12);
    const auto started = runtime.start_physical_ship_world(headless.host());
    ASSERT_TRUE(started && *started);
    const drav_runtime_test::SeededControlScript pilots(drav_app_test::kPilotSeed);
    drav_runtime_test::GateScript gate(60, 120);
    // A ship's cannon fires from its 300th tick; count once every ship can.
    constexpr std::uint64_t kWarmup = 600;
    constexpr std::uint64_t kTicks = kWarmup + 600;
    std::optional<drav_test::CountAllocations> counting;
    std::size_t full_pool_ticks = 0;
    for (std::uint64_t tick = 1; tick <= kTicks; ++tick) {
        if (tick == kWarmup + 1) counting.emplace();
        for (std::uint8_t p = 0; p < runtime.player_control_world->roster_size(); ++p) {
            auto frame = pilots.frame(p, tick);
            frame.weapons.primary_fire = (tick + p) % 2 == 0;  // a tap every second tick
            ASSERT_TRUE(
                runtime.apply_player_control(drav_runtime_test::control(p, 1, tick + 1, frame)));
        }
        const auto updated =
            runtime.update_internal(drav_app_test::kTickSeconds, headless.host(), gate);
        ASSERT_TRUE(updated) << drav_runtime::to_string(updated.error()) << " at tick " << tick;
        if (tick > kWarmup && runtime.plasma_weapon_world->pool.live_count() == 100) {
            ++full_pool_ticks;
        }
    }
    const std::size_t allocations = counting->count();
    counting.reset();
    EXPECT_EQ(allocations, 0u);
    // Bolts end early against the arena and energy runs short, but the pool does fill.
    EXPECT_GT(full_pool_ticks, 0u);
}

TEST(WeaponsOverBullet, TicksWithEveryPoolFullDoNotAllocate) {
    {
        // The counter counts in this binary: an escaping vector is seen.
        drav_test::CountAllocations probe;
        drav_test::allocations_of_an_escaping_vector();
        ASSERT_GE(probe.count(), 2u);
    }
    drav_headless::HeadlessTestHost headless;
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 12);
    const auto started = runtime.start_physical_ship_world(headless.host());
    ASSERT_TRUE(started && *started);
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(runtime.arena->data);
    ASSERT_TRUE(scratch);
    const drav_runtime_test::SeededControlScript pilots(drav_app_test::kPilotSeed);
    drav_runtime_test::GateScript gate(60, 120);
    constexpr std::uint64_t kWarmup = 480;  // past the gate and the ships' first 300 ticks
    constexpr std::uint64_t kTicks = kWarmup + 600;
    const auto& arena = runtime.arena->data;
    std::size_t allocations = 0;
    std::size_t lured = 0;
    std::uint64_t turret_shots = 0;
    for (std::uint64_t tick = 1; tick <= kTicks; ++tick) {
        if (tick == kWarmup) {
            ASSERT_EQ(drav_app_test::place_turrets(
                          runtime, *scratch,
                          {static_cast<float>(arena.grid_width * arena.tile_size) * 0.5f,
                           static_cast<float>(arena.grid_height * arena.tile_size) * 0.5f}),
                      "");
        }
        if (tick >= kWarmup) {
            // The refills are the test's own work and not counted.
            drav_app_test::recharge_turrets(runtime);
            for (auto& slot : runtime.physical_ship_world->ships) {
                if (slot->active) slot->vitality = {100.0f, 100.0f};
            }
            ASSERT_EQ(drav_app_test::fill_bolts(runtime, &headless.host()), "");
            ASSERT_EQ(drav_app_test::fill_rockets(runtime, &headless.host()), "");
            ASSERT_EQ(runtime.plasma_weapon_world->pool.live_count(), 100u) << tick;
            ASSERT_EQ(runtime.guided_weapon_world->pool.live_count(), 72u) << tick;
        }
        // The pilots work every trigger: the cannon, rockets at a ship of the other half of the
        // roster and flares, which lure the rockets homing on them.
        for (std::uint8_t p = 0; p < runtime.player_control_world->roster_size(); ++p) {
            auto frame = pilots.frame(p, tick);
            frame.weapons.primary_fire = (tick + p) % 2 == 0;
            frame.weapons.guided_ordnance = (tick + 3u * p) % 50 < 2;
            frame.target_player = drav_gameplay::PlayerId{static_cast<std::uint8_t>((p + 12) % 24)};
            frame.weapons.countermeasure = (tick + 7u * p) % 40 < 2;
            ASSERT_TRUE(
                runtime.apply_player_control(drav_runtime_test::control(p, 1, tick + 1, frame)));
        }
        std::optional<drav_test::CountAllocations> counting;
        if (tick > kWarmup) counting.emplace();
        const auto updated =
            runtime.update_internal(drav_app_test::kTickSeconds, headless.host(), gate);
        if (counting) allocations += counting->count();
        counting.reset();
        ASSERT_TRUE(updated) << drav_runtime::to_string(updated.error()) << " at tick " << tick;
        headless.advance();
        if (tick <= kWarmup) continue;
        for (std::uint8_t s = 0; s < drav_simulation::kGuidedProjectileCapacity; ++s) {
            const auto rocket = runtime.guided_weapon_world->pool.projectile(
                *drav_simulation::GuidedProjectileId::try_new(s));
            lured +=
                rocket && std::holds_alternative<drav_simulation::GuidedDiverted>(rocket->guidance);
        }
    }
    for (const auto& slot : runtime.power_grid_match->deployables().slots()) {
        if (slot) turret_shots += slot->fire_sequence;
    }
    EXPECT_EQ(allocations, 0u);
    // The full pools were at work: rockets were lured and turrets fired.
    EXPECT_GT(lured, 0u);
    EXPECT_GT(turret_shots, 0u);
    EXPECT_GT(runtime.decoy_flare_world->launches.next_sequence(), 24u);
}

}  // namespace
