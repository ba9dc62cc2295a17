// A steady step allocates nothing on the host's or the layer's side: updates, merged records and
// their forwarding run on scratch sized when the world was made. Bullet's own pools are its
// business (they use malloc, not operator new, and are not counted here).

#include "host_physics_harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "drav_test/alloc_counter.h"

namespace {

using namespace host_physics_test;

struct Tally {
    std::uint64_t updates = 0;
    std::uint64_t records = 0;
    std::uint64_t contacts = 0;
};

void tally_update(void* user, const abi_v1::RawPhysicsBodyUpdateV1*) {
    ++static_cast<Tally*>(user)->updates;
}
void tally_collision(void* user, const abi_v1::RawPhysicsCollisionV1* c) {
    ++static_cast<Tally*>(user)->records;
    static_cast<Tally*>(user)->contacts += c->contact_count;
}

TEST(HostPhysicsAllocation, ASteadyStepAllocatesNothing) {
    Host host;
    ASSERT_EQ(host.create_world(), 0);
    std::vector<std::int32_t> samples;
    for (int i = 0; i < 64 * 64; ++i)
        samples.push_back((i * 37) % 900);
    ASSERT_EQ(host.create(heightfield(49, samples, 64, 64, 2000, -64000, -64000)), 0);
    std::vector<abi_v1::RawPhysicsShapeV1> grid;
    for (int i = 0; i < 16; ++i)
        grid.push_back(
            shape({static_cast<float>(i % 4) - 1.5f, 0, static_cast<float>(i / 4) - 1.5f},
                  {0.5f, 0.5f, 0.5f}));
    // A hull through a solid: one record of 100 out of more than 100 points every step.
    ASSERT_EQ(host.create(compound(50, grid, transform({40, 20, 0}), kArena)), 0);
    ASSERT_EQ(host.create(compound(1, grid, transform({40, 20.3f, 0}), kHull)), 0);
    for (std::uint32_t i = 0; i < 30; ++i) {
        const float f = static_cast<float>(i);
        ASSERT_EQ(host.create(plain(465 + i, {shape({0, 0, 0}, {0.6f, 0.4f, 0.5f})},
                                    transform({-20 + 1.5f * f, 3 + 0.2f * f, 5 - f}), kDebris)),
                  0);
    }
    Tally tally;
    const auto step = [&] {
        ASSERT_EQ(dravProductApplicationHostStepPhysicsWorldV1(host.context(), kTick, &tally,
                                                               tally_update, tally_collision),
                  0);
    };
    for (int i = 0; i < 30; ++i)
        step();
    tally = Tally{};
    std::size_t allocations = 0;
    {
        drav_test::CountAllocations counter;
        for (int i = 0; i < 60; ++i)
            step();
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(tally.updates, 60u);
    EXPECT_GT(tally.records, 60u);
    EXPECT_GE(tally.contacts, 6000u);
}

}  // namespace
