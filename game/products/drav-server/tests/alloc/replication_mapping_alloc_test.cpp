// A snapshot tick's server-side work allocates nothing: 600 publications of a full-occupancy
// capture (24 ships, 196 projectiles) through the runtime mapping and the owners' personal
// copies, with the projectile event stream observing busy journals and cutting its frames, and
// the strategic mapper mapping a hosted match with 24 ships and 36 deployables. The mapper's
// objective scratch is made once; everything else the mappings build has a fixed size.

#include "drav_server/projectile_event_stream.h"
#include "drav_server/runtime_snapshot_mapping.h"
#include "drav_server/strategic_snapshot_mapping.h"

#include <gtest/gtest.h>

#include "../support/full_occupancy.h"
#include "drav_runtime/runtime.h"
#include "drav_test/alloc_counter.h"
#include "runtime_fixtures.h"

namespace replication_mapping_alloc_test {

namespace {

using namespace drav_server;
using drav_test::CountAllocations;

TEST(ReplicationMappingAllocations, SixHundredPublicationsAllocateNothing) {
    ASSERT_GE(drav_test::allocations_of_an_escaping_vector(), 2u);
    drav_server_test::WeaponJournals journals;
    OfficialProjectileEventStream stream;
    auto capture = drav_server_test::full_capture(900);
    OwnerMotionSample sample;
    sample.position = {1.0f, 2.0f, 3.0f};
    sample.present = true;

    auto runtime = drav_runtime_test::server_runtime(drav_server_test::kLargestArena, 12);
    ASSERT_TRUE(runtime.power_grid_match.has_value());
    const auto refused = drav_server_test::fill_deployable_field(*runtime.power_grid_match);
    ASSERT_FALSE(refused.has_value()) << drav_simulation::power_grid::to_string(*refused);
    ASSERT_EQ(runtime.power_grid_match->deployables().len(), 36u);
    ASSERT_EQ(runtime.power_grid_match->fleet().size(), 24u);
    StrategicSnapshotMapper mapper;

    std::size_t events = 0, personal = 0;
    CountAllocations counter;
    for (std::uint64_t n = 0; n < 600; ++n) {
        const std::uint64_t tick = 900 + 3 * n;
        ASSERT_TRUE(journals.record_tick(tick));
        ASSERT_TRUE(stream.observe_runtime(journals.source(4)));
        capture.server_tick = tick;
        const auto mapped = MappedRuntimeSnapshot::try_from_runtime(capture);
        ASSERT_TRUE(mapped);
        const auto view = runtime.strategic_replication_snapshot();
        ASSERT_TRUE(view.has_value());
        const auto strategic = mapper.try_from_snapshot(*view);
        ASSERT_TRUE(strategic.has_value()) << debug_string(strategic.error());
        ASSERT_EQ(strategic->state.deployables().size(), 36u);
        for (std::uint8_t owner = 1; owner < 24; ++owner) {
            sample.owner = drav_gameplay::PlayerId{owner};
            sample.acknowledged_input = tick - 2;
            const auto copy =
                MappedRuntimeSnapshot::personalize_owner_motion(mapped->world(), sample);
            ASSERT_TRUE(copy);
            personal += copy->has_value();
        }
        const auto frame = stream.frame_for_snapshot(tick);
        ASSERT_TRUE(frame && *frame);
        events += (*frame)->events().size();
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(events, 600u * 8);
    EXPECT_EQ(personal, 600u * 19);  // every fifth ship is not present: its sample is skipped
}

}  // namespace

}  // namespace replication_mapping_alloc_test
