// The strategic tick and the objective projection run at full occupancy without touching the
// heap: every global operator new is counted while they run.

#include <gtest/gtest.h>

#include "drav_test/alloc_counter.h"
#include "full_occupancy.h"

namespace drav_simulation::power_grid {
namespace {

using drav_test::CountAllocations;

// The counter has to notice an allocation that is known to happen. Without this check, the zero
// expected below could come from a counter that sees nothing.
TEST(PowerGridAllocation, TheCounterSeesAllocations) {
    EXPECT_GE(drav_test::allocations_of_an_escaping_vector(), 2u);
}

TEST(PowerGridAllocation, FullOccupancyTickAndProjectionAllocateNothing) {
    full_occupancy::Fixture fixture = full_occupancy::build();
    PowerGridMatch& match = *fixture.match;
    ASSERT_EQ(match.fleet().size(), 24u);
    std::size_t structures = 0;
    for (const SocketState& socket : match.network().sockets())
        structures += socket.structure ? 1 : 0;
    EXPECT_GE(structures, 550u);
    ASSERT_EQ(match.deployables().len(), 36u);
    // One bucket per lifecycle value. An empty bucket would mean the measured ticks start with no
    // deployable in that state, so the zero count would prove less.
    std::size_t lifecycles[5] = {};
    for (const auto& slot : match.deployables().slots())
        ++lifecycles[static_cast<int>(slot->lifecycle)];
    for (int lifecycle = 0; lifecycle < 5; ++lifecycle)
        EXPECT_GT(lifecycles[lifecycle], 0u) << lifecycle;
    ASSERT_EQ(fixture.report.size(), 28u);

    // Created before the counting scope opens, so whatever the buffer itself allocates is not
    // charged to the ticks or the projection.
    auto buffer = PowerGridObjectiveBuffer::create(match.topology().socket_count() + 4);
    ASSERT_TRUE(buffer.has_value());
    const std::int64_t score_before = match.team_score_milli(Team::A);
    std::size_t projected = 0;
    {
        CountAllocations counting;
        for (int t = 0; t < 50; ++t) {
            ASSERT_TRUE(match.advance_tick_with_deployable_collisions(fixture.report));
        }
        for (const Team team : {Team::A, Team::B}) {
            const auto objectives = match.project_objectives(team, *buffer);
            ASSERT_TRUE(objectives.has_value());
            projected += objectives->size();
        }
        EXPECT_EQ(counting.count(), 0u);
    }
    // The fixture hands the match over at tick 160, and the 50 counted ticks bring it to 210. A
    // match that had stopped advancing would fail here.
    EXPECT_EQ(match.tick(), 210u);
    EXPECT_GT(projected, 100u);  // the projection did real work
    EXPECT_GT(match.team_score_milli(Team::A), score_before);
}

}  // namespace
}  // namespace drav_simulation::power_grid
