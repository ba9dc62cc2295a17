// The strategic mapper's publications allocate nothing: the objective scratch is the mapper's,
// made once, and everything else the mapping builds has a fixed size.

#include "drav_server/strategic_snapshot_mapping.h"

#include <gtest/gtest.h>

#include "drav_runtime/runtime.h"
#include "drav_test/alloc_counter.h"
#include "power_grid/scenario.h"
#include "runtime_fixtures.h"

namespace {

namespace pg = drav_simulation::power_grid;
using drav_test::CountAllocations;

TEST(StrategicMappingAllocations, SixHundredPublicationsAtFullOccupancyAllocateNothing) {
    // Shows that the counter really sees allocations. Without this, a count of zero at the end
    // would prove nothing.
    ASSERT_GE(drav_test::allocations_of_an_escaping_vector(), 2u);
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 12);
    pg::PowerGridMatch& match = *runtime.power_grid_match;
    pg::DeployableField& field = pg::PowerGridMatchTestAccess::deployables(match);
    for (const pg::ShipState& ship : match.fleet().ships()) {
        // Each ship places at most three deployables and a team stops at 18, so six ships fill a
        // team and two full teams give the 36 expected below.
        for (std::uint64_t revision = 1; revision <= 3 && field.team_len(ship.team) < 18;
             ++revision) {
            const pg::DeployablePlacementRequest request{
                {static_cast<std::int32_t>(10'000 * ship.handle.value), 0,
                 static_cast<std::int32_t>(revision)},
                0,
                revision,
                1,
                pg::DeployableConfiguration::Missile,
                false};
            const auto outcome = field.request_placement(ship.handle, ship.team, request, 500,
                                                         pg::DeployablePlacementConstraint::None);
            ASSERT_EQ(outcome.kind, pg::DeployableRequestOutcome::Kind::Placed);
            // Gives each deployable a target, here the ship that placed it, so the mapped state
            // includes targets too.
            field.find_mut(outcome.id)->target = pg::DeployableWeaponTarget::of_ship(ship.handle);
        }
    }
    ASSERT_EQ(field.len(), 36u);
    // The mapper and the view are made before counting starts, leaving only the 600 repeated
    // mappings of one view to be measured.
    drav_server::StrategicSnapshotMapper mapper;
    const auto view = runtime.strategic_replication_snapshot();
    ASSERT_TRUE(view.has_value());

    CountAllocations counter;
    for (int i = 0; i < 600; ++i) {
        const auto mapped = mapper.try_from_snapshot(*view);
        ASSERT_TRUE(mapped.has_value()) << debug_string(mapped.error());
        ASSERT_EQ(mapped->state.deployables().size(), 36u);
    }
    EXPECT_EQ(counter.count(), 0u);
}

}  // namespace
