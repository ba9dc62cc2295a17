// The checkpoint hash streams into the hasher without allocating.

#include "../hand_built_hash_source.h"
#include "drav_runtime/checkpoint_hash.h"

#include "drav_test/alloc_counter.h"

#include <gtest/gtest.h>

namespace checkpoint_hash_alloc_test {

namespace {

TEST(CheckpointHashAllocation, HashingAllocatesNothing) {
    const drav_runtime_test::HandBuiltHashSource source(0);
    // Counting starts once the source is built, so its own set-up is left out, and the count is
    // read before the result is examined. The result must also hold a value, since an early
    // refusal could be allocation-free.
    drav_test::CountAllocations count;
    const auto result = drav_runtime::checkpoint_hash::hash(
        source, source.seed, source.run_length, source.observed_ticks, source.checkpoint,
        source.deployable_evidence, source.rows);
    EXPECT_EQ(count.count(), 0U);
    EXPECT_TRUE(result.has_value());
}

}  // namespace

}  // namespace checkpoint_hash_alloc_test
