// The runtime's recorder source answers without allocating: a recorder observing a bot match
// through it allocates nothing, checkpoint and hash included.

#include "drav_runtime/power_grid_ai_recorder.h"
#include "drav_runtime/power_grid_ai_runtime_source.h"
#include "drav_runtime/runtime.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

#include "drav_test/alloc_counter.h"

#include <gtest/gtest.h>

namespace power_grid_ai_runtime_source_alloc_test {

namespace {

// Bots first play until all 24 pilots are active, uncounted. The recorder then observes the same
// runtime through a newly made source at each step, while the runtime itself stands still.
TEST(PowerGridAiRuntimeSourceAllocation, ObservingABotMatchThroughItAllocatesNothing) {
    drav_runtime::DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 12);
    drav_runtime_test::stage_ship_records(runtime);
    ASSERT_TRUE(runtime.start_bot_world());
    drav_runtime_test::RecordingPhysicsWorld physics;
    auto full = [] { return drav_runtime::RuntimeTickGate::Full; };
    // Until every ship has launched, so the recorder can start.
    for (int tick = 0; tick < 900 && runtime.bot_world->snapshot().active_pilots < 24; ++tick)
        ASSERT_TRUE(runtime.update_internal(1.0f / 60.0f, physics, full));
    // The launch loop also ends after 900 ticks, so this stops the test if some ships are still
    // waiting.
    ASSERT_EQ(runtime.bot_world->snapshot().active_pilots, 24);

    drav_runtime::PowerGridAiRecorder recorder(runtime.bot_world->seed(), 1200);
    std::uint64_t allocations = 0;
    // This makes 601 observations with consecutive ticks 10 to 610. The first starts the recorder
    // and is not among its observed ticks, which is why 600 are expected below.
    for (std::uint64_t t = 0; t <= 600; ++t) {
        // A new counter per observation covers both making the source and observing through it.
        // Its count is added up before the assertion, whose failure message may allocate.
        drav_test::CountAllocations count;
        const auto source = drav_runtime::RuntimePowerGridAiSource::of(runtime);
        ASSERT_TRUE(source);
        const auto observed = recorder.observe(*source, 10 + t);
        allocations += count.count();
        ASSERT_TRUE(observed) << observed.error().message();
    }
    EXPECT_EQ(allocations, 0U);
    ASSERT_TRUE(recorder.started());
    EXPECT_EQ(recorder.observed_ticks(), 600U);
    EXPECT_EQ(recorder.queued(), 2U) << "the started item and the checkpoint";
}

}  // namespace

}  // namespace power_grid_ai_runtime_source_alloc_test
