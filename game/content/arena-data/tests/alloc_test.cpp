// The queries run many times per fixed tick and must never touch the heap: every global operator
// new is counted while 10,000 queries of every kind run on rift-crucible.

#include <gtest/gtest.h>

#include <limits>

#include "arena_data/collision_query.h"
#include "drav_test/alloc_counter.h"
#include "support.h"

namespace alloc_test {

namespace {

using drav_test::CountAllocations;

// Acts as the positive control for the test below: a counter that saw nothing would also report
// zero there, so a deliberate allocation has to show up here first.
TEST(ArenaQueryAllocation, TheCounterSeesAllocations) {
    EXPECT_GE(drav_test::allocations_of_an_escaping_vector(), 2u);
}

TEST(ArenaQueryAllocation, TenThousandQueriesAllocateNothing) {
    // The arena and the scratch are built before counting starts, so whatever they allocate stays
    // out of the total.
    const auto& arena = arena_test::prepared_arena("rift-crucible");
    auto made = arena_data::ArenaCollisionQueryScratch::try_for(arena.data);
    ASSERT_TRUE(made.has_value());
    auto& scratch = *made;
    const auto& data = arena.data;
    const float width = static_cast<float>(data.grid_width * data.tile_size);
    const float depth = static_cast<float>(data.grid_height * data.tile_size);
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Results go into plain counters instead of assertions inside the loop, because a failing
    // gtest assertion builds a message on the heap and would disturb the count.
    std::size_t answers = 0;
    std::size_t failures = 0;
    {
        CountAllocations counting;
        std::uint32_t state = 12345;
        const auto next = [&state](float lo, float hi) {
            // Unsigned arithmetic wraps modulo 2^32, so the fixed seed gives the same queries on
            // every run.
            state = state * 1664525u + 1013904223u;
            // The shift keeps the top 24 bits, which a float holds exactly, so the fraction lies
            // in [0, 1). A state of 0x80000000 gives 8388608 / 16777216 = 0.5, and next(-2, 20)
            // then returns 9.
            return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
        };
        for (int q = 0; q < 10000; ++q) {
            // Braced initialisers are evaluated left to right, which fixes the order of the draws
            // and with it the sequence.
            const arena_data::ArenaVector3 start{next(0, width), next(-2, 20), next(0, depth)};
            const arena_data::ArenaVector3 end{start.x + next(-40, 40), start.y + next(-10, 10),
                                               start.z + next(-40, 40)};
            // The remainders 0 to 5 have their own case and 6 falls to the default, so each kind
            // of query runs at least 1428 times.
            switch (q % 7) {
                case 0: {
                    const auto hit =
                        scratch.first_collision_expanded(data, start, end, {3, 2, 3}, 0x0E);
                    // The outer result says whether the query succeeded and the inner one whether
                    // it found something; a miss is neither a failure nor an answer.
                    failures += !hit;
                    answers += hit && *hit;
                    break;
                }
                case 1: {
                    const auto top = scratch.support_surface_within(
                        data, {start.x, start.z, 5, 5, 3, kInf, false});
                    failures += !top;
                    answers += top && *top;
                    break;
                }
                case 2: {
                    const auto ground = scratch.support_surface_top_within_including_terrain(
                        data, {start.x, start.z, 5, 5, 1, kInf, false});
                    failures += !ground;
                    answers += ground && *ground;
                    break;
                }
                case 3: {
                    const auto fraction =
                        scratch.first_terrain_collision_fraction(data, start, end, 1.0f, 1);
                    failures += !fraction;
                    answers += fraction && *fraction;
                    break;
                }
                case 4: {
                    const auto height = scratch.terrain_height_at(data, start.x, start.z);
                    failures += !height;
                    answers += height && *height;
                    break;
                }
                case 5: {
                    const auto highest =
                        scratch.terrain_maximum_height_within(data, start.x, start.z, 6, 6);
                    failures += !highest;
                    answers += highest && *highest;
                    break;
                }
                default: {
                    const auto x = static_cast<std::int32_t>(start.x);
                    const auto z = static_cast<std::int32_t>(start.z);
                    const auto any = scratch.any_collision_intersects_aabb_except(
                        data, {x, 0, z, x + 8, 6, z + 8}, 0x0E, {});
                    failures += !any;
                    answers += any && *any;
                    break;
                }
            }
        }
        // Read inside the block, while the counter is still alive.
        EXPECT_EQ(counting.count(), 0u);
    }
    EXPECT_EQ(failures, 0u);
    // Zero allocations would mean little if nearly all queries missed, so more than 3000 of the
    // 10,000 must find something.
    EXPECT_GT(answers, 3000u);
}

}  // namespace

}  // namespace alloc_test
