// The recorder's per-tick observation allocates nothing, checkpoints included (the evidence
// item lives in the recorder's fixed queue).

#include "../hand_built_hash_source.h"
#include "drav_runtime/power_grid_ai_recorder.h"

#include "drav_test/alloc_counter.h"

#include <gtest/gtest.h>

namespace power_grid_ai_recorder_alloc_test {

namespace {

TEST(PowerGridAiRecorderAllocation, ObservingAndCheckpointingAllocateNothing) {
    drav_runtime_test::HandBuiltHashSource source(0);
    for (auto& ship : source.ships)
        ship->active = true;
    source.record.pilots = 24;
    drav_runtime::PowerGridAiRecorder recorder(source.seed, 1200);
    ASSERT_TRUE(recorder.observe(source, 1));
    ASSERT_TRUE(recorder.take());
    drav_test::CountAllocations count;
    for (std::uint32_t t = 1; t <= 600; ++t)
        ASSERT_TRUE(recorder.observe(source, 1 + t));
    EXPECT_EQ(count.count(), 0U);
    EXPECT_EQ(recorder.queued(), 1U);
}

}  // namespace

}  // namespace power_grid_ai_recorder_alloc_test
