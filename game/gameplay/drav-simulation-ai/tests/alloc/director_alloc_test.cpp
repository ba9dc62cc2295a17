/*
 * Checks that the team director plans and records cut damage without touching the heap once it has
 * been built. Setup does its allocating first: a staged match, the objectives projected for team
 * A, a roster of twelve and the director itself. Only then does the counter start, and the loop
 * runs on those same objects.
 */
#include <gtest/gtest.h>

#include <vector>

#include "drav_simulation_ai/team_director.h"
#include "drav_test/alloc_counter.h"
#include "power_grid/scenario.h"

namespace drav_simulation_ai {
namespace director_alloc_test {

namespace {

namespace pg = drav_simulation::power_grid;
using pg::testing::s;

TEST(DirectorAllocations, PlansAllocateNothing) {
    pg::testing::MatchScenario scenario;
    scenario.stage_relay(s(6), pg::Team::B);
    scenario.stage_relay(s(8), pg::Team::B);
    scenario.stage(s(9), pg::Team::B, pg::PowerGridStructureKind::PowerCore);
    scenario.stage_relay(s(1), pg::Team::A);
    scenario.socket(s(9)).health = 2000;
    auto buffer = pg::PowerGridObjectiveBuffer::create(14).value();
    const auto projected = scenario.match().project_objectives(pg::Team::A, buffer).value();
    std::vector<PowerGridObjective> candidates(projected.begin(), projected.end());
    std::vector<BotSnapshot> roster;
    for (std::uint8_t id = 0; id < 12; ++id) {
        roster.push_back(BotSnapshot{100 * id, 10 * id, id, static_cast<BotRole>(id % 3)});
    }
    auto director = TeamDirector::create(0, 14).value();

    drav_test::CountAllocations count;
    // Seven plans are made, at ticks 0, 450 and so on up to 2700. With unchanged inputs the
    // director must not ask for a new plan at the tick it has just planned.
    for (std::uint64_t tick = 0; tick < 3000; tick += 450) {
        pg::PowerGridMatchTestAccess::set_tick(scenario.match(), tick);
        const auto planned = director.plan(scenario.match(), roster, candidates);
        ASSERT_TRUE(planned.has_value()) << to_string(planned.error()) << tick;
        ASSERT_FALSE(director.needs_plan(tick, roster, candidates));
        const auto observation = director.observe_cut_damage(scenario.match(), 9).value();
        ASSERT_TRUE(director.record_accepted_cut_damage(observation, 10).has_value());
    }
    EXPECT_EQ(count.count(), 0u);
    // Plans that assign nobody could also reach zero allocations, so the last plan must show
    // assignments.
    EXPECT_GT(director.assignment_count(), 0u);
    EXPECT_GT(candidates.size(), 3u);
}

}  // namespace
}  // namespace director_alloc_test
}  // namespace drav_simulation_ai
