/*
 * Checks how the set of everything a node depends on is built up one node at a time. Each accepted
 * append takes the next index and returns that node's closure, itself included, merged from the
 * closures of its direct dependencies. Since a node may refer just to earlier indices, those
 * closures are complete when they are needed and no cycle can form.
 */
#include "drav_residency/closure.h"

#include <gtest/gtest.h>

#include <vector>

namespace closure_test {

namespace {

using drav_residency::ClosureBuilder;
using drav_residency::ResourceError;
using Members = std::vector<std::uint32_t>;

TEST(ClosureBuilder, ClosuresAreUnionsInAscendingOrder) {
    ClosureBuilder builder(8);
    EXPECT_EQ(*builder.append({}), Members{0});
    EXPECT_EQ(*builder.append({}), Members{1});
    const std::uint32_t on_zero[] = {0};
    EXPECT_EQ(*builder.append(on_zero), (Members{0, 2}));
    // Given out of order and without 0, which arrives through node 2; the result is still sorted
    // and free of duplicates.
    const std::uint32_t diamond[] = {2, 1};
    EXPECT_EQ(*builder.append(diamond), (Members{0, 1, 2, 3}));
    const std::uint32_t shared[] = {3, 0, 2};
    EXPECT_EQ(*builder.append(shared), (Members{0, 1, 2, 3, 4}));
}

TEST(ClosureBuilder, RefusesForwardReferencesAndAFullBuilder) {
    ClosureBuilder builder(2);
    // Index 0 is the node itself while the builder is empty, so it is refused. The same array
    // becomes valid once node 0 exists.
    const std::uint32_t self[] = {0};
    EXPECT_EQ(builder.append(self).error(), ResourceError::InvalidRequest);
    ASSERT_TRUE(builder.append({}).has_value());
    ASSERT_TRUE(builder.append(self).has_value());
    EXPECT_EQ(builder.append({}).error(), ResourceError::InvalidRequest);
    // Refused appends use up no index.
    EXPECT_EQ(builder.size(), 2u);
}

TEST(ClosureBuilder, AChainOf1024NodesReachesTheFirst) {
    ClosureBuilder builder(5000);  // capped at 1024
    std::vector<std::uint32_t> last;
    for (std::uint32_t i = 0; i < 1024; ++i) {
        std::vector<std::uint32_t> deps;
        // Each node names just its predecessor, so the last closure can reach 0 only through the
        // stored closures.
        if (i > 0) deps.push_back(i - 1);
        auto closure = builder.append(deps);
        ASSERT_TRUE(closure.has_value()) << i;
        last = *closure;
    }
    EXPECT_EQ(last.size(), 1024u);
    EXPECT_EQ(last.front(), 0u);
    EXPECT_EQ(last.back(), 1023u);
    EXPECT_EQ(builder.append({}).error(), ResourceError::InvalidRequest);
}

}  // namespace

}  // namespace closure_test
