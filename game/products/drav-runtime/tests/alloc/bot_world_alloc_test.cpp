// Once its lists and navigators have their sizes, the bot world's advance allocates nothing.

#include <gtest/gtest.h>

#include "drav_runtime/bot_world.h"
#include "drav_runtime/runtime.h"
#include "drav_test/alloc_counter.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"
#include "weapon_references.h"

namespace bot_world_alloc_test {

namespace {

// The first sixty ticks run uncounted so that lists and navigators can grow to their working
// sizes; ticks 60 to 659 then make 600 counted advances whose allocations must sum to zero.
TEST(BotWorldAllocation, AdvanceAllocatesNothingAfterTheFirstSixtyTicks) {
    drav_runtime::DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 12);
    drav_runtime_test::stage_ship_records(runtime);
    ASSERT_TRUE(runtime.start_bot_world());
    std::size_t allocations = 0;
    for (int tick = 0; tick < 660; ++tick) {
        ASSERT_TRUE(drav_runtime_test::advance_fixed_ticks(runtime, 1));
        // Rebuilt each tick after the clocks have moved, from the runtime's own worlds. A weapon
        // or deployable world that the runtime does not hold is passed as null.
        const drav_runtime::bot_world::BotWorldContext context{
            *runtime.arena,
            *runtime.power_grid_match,
            *runtime.physical_ship_world,
            *runtime.active_ship(),
            *runtime.player_control_world,
            *runtime.power_grid_match,
            runtime.plasma_weapon_world ? &*runtime.plasma_weapon_world : nullptr,
            runtime.guided_weapon_world ? &*runtime.guided_weapon_world : nullptr,
            runtime.deployable_control_world ? &*runtime.deployable_control_world : nullptr,
            runtime.arena_epoch};
        // The optional delays the counter until tick 60 and is built after the clock advance and
        // the context, so only the bot world's own advance is measured. The count is read before
        // the assertion, whose failure message may allocate.
        std::optional<drav_test::CountAllocations> counting;
        if (tick >= 60) counting.emplace();
        const auto advanced = runtime.bot_world->advance(context);
        if (counting) allocations += counting->count();
        ASSERT_TRUE(advanced) << advanced.error().message();
    }
    EXPECT_EQ(allocations, 0u);
    // An advance that issued no commands could pass the zero check without doing the work, so some
    // commands must have been applied.
    EXPECT_GT(runtime.bot_world->commands_applied(), 0u);
}

TEST(BotWorldAllocation, AnOversizedGridIsRefusedBeforeAnythingIsAllocated) {
    const drav_runtime::DravRuntime runtime =
        drav_runtime_test::server_runtime("rift-crucible", 12);
    // A copy is resized, which leaves the runtime's arena as it was loaded. 513 by 512 is 262656
    // cells, one column more than a 512 by 512 grid.
    arena_data::PreparedArena arena = *runtime.arena;
    arena.data.grid_width = 513;
    arena.data.grid_height = 512;
    std::optional<drav_test::CountAllocations> counting;
    counting.emplace();
    const auto created = drav_runtime::AuthoritativeBotWorld::create(
        *runtime.player_control_world, *runtime.power_grid_match, arena, {}, 1);
    const std::size_t allocations = counting->count();
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().message(), "navigation cell capacity exceeds the safe range");
    EXPECT_EQ(allocations, 0u);
}

}  // namespace

}  // namespace bot_world_alloc_test
