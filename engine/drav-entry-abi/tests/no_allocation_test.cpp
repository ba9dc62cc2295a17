// read_input, the clocks and write_log run every frame, from any thread for the log: they must
// not allocate. The test kit counts every allocation of this program while a scope is open.

#include "drav_entry_abi/raw_product_host.h"
#include "drav_test_product/fake_host_services.h"

#include <gtest/gtest.h>

#include <string>

#include "drav_test/alloc_counter.h"
#include "full_frame.h"

namespace {

using namespace drav_entry_abi;
using namespace drav_host_api;

// A log function that keeps nothing, unlike the fake's, which records every line.
std::int32_t discard_log(void*, std::uint32_t, const char*, std::uint32_t, const char*,
                         std::uint32_t) {
    return 0;
}

TEST(NoAllocation, InputClocksAndLog) {
    drav_test_product::FakeHostServices fake;
    auto table = fake.table();
    table.edit().log.write_log = &discard_log;
    auto host = RawProductHost::read(table.publish());
    ASSERT_TRUE(host.has_value());
    const std::string message(131072, 'm');
    int results = 0;
    std::size_t allocations = 0;
    {
        drav_test::CountAllocations scope;
        for (int frame = 0; frame < 3; ++frame) {
            const auto input = host->read_input();
            results += input.has_value() && input->has_value();
            results += host->monotonic_nanoseconds() != 0;
            results += host->unix_seconds().has_value();
            results += LogSinkExt::log(*host, 1, "arena", message).has_value();
        }
        allocations = scope.count();
    }
    EXPECT_EQ(results, 12);
    EXPECT_EQ(allocations, 0U);
    // The counter works in this binary: a heap vector that escapes is seen.
    EXPECT_GE(drav_test::allocations_of_an_escaping_vector(), 2U);
}

}  // namespace

namespace {

TEST(NoAllocation, AllFourteenPullsOverAFullFrame) {
    const auto store = full_frame::build();
    const auto& front = store.front();
    ASSERT_EQ(front.meshes.size(), full_frame::kMeshes);
    ASSERT_EQ(front.lights.size(), full_frame::kLights);
    ASSERT_EQ(front.particle_emitters.size(), full_frame::kEmitters);
    ASSERT_EQ(front.terrain.size(), full_frame::kTerrain);
    ASSERT_EQ(front.ui.commands().size(), full_frame::kUiCommands);
    full_frame::Buffers buffers;
    std::array<std::uint32_t, 14> statuses{};
    std::size_t allocations = 0;
    {
        drav_test::CountAllocations scope;
        statuses = buffers.pull_all(&front);
        allocations = scope.count();
    }
    for (std::size_t i = 0; i < statuses.size(); ++i)
        EXPECT_EQ(statuses[i], 0u) << "pull " << i;
    EXPECT_EQ(allocations, 0U);
    EXPECT_EQ(buffers.particles[63].frame_count, 16u);
    EXPECT_EQ(buffers.world_texts[31].text_length, 2u);
    EXPECT_GE(drav_test::allocations_of_an_escaping_vector(), 2U);
}

}  // namespace
