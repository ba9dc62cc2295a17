// Twelve pilots per team fire the plasma cannon as fast as it allows on the real host physics,
// filling the bolt pool: 600 ticks after the ships can fire, none allocates.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "control_frames.h"
#include "control_scripts.h"
#include "drav_test/alloc_counter.h"
#include "headless_test_host.h"
#include "physical_match.h"
#include "runtime_fixtures.h"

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

}  // namespace
