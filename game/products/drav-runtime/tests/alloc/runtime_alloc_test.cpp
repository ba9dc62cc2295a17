// The fixed tick allocates nothing: neither the host-less driver with controls, placements and
// construction requests, nor the server's driver parking ships under Hold, nor a replication
// capture.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "control_frames.h"
#include "drav_runtime/runtime.h"
#include "drav_test/alloc_counter.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

namespace runtime_alloc_test {

namespace {

using namespace drav_runtime;
using drav_runtime_test::ControlFrame;

// Shows that the counter registers heap use at all, without which the zeros below would prove
// nothing.
TEST(RuntimeAllocations, TheCounterSeesAnEscapingVector) {
    EXPECT_GE(drav_test::allocations_of_an_escaping_vector(), 2u);
}

TEST(RuntimeAllocations, SixHundredHostLessTicksWithControlsAndPlacementsAllocateNothing) {
    // Built on the heap: the runtime is large.
    auto runtime =
        std::make_unique<DravRuntime>(drav_runtime_test::server_runtime("rift-crucible", 3));
    const auto player0 =
        runtime->player_control_world->slot(drav_gameplay::PlayerId{0})->fleet_handle;
    // The placement comes from the runtime's own proposal for player 0 in the current match, so
    // the frame built from it has a real chance of being accepted.
    const auto proposal = runtime->deployable_control_world->placement_proposal(
        *runtime->power_grid_match, runtime->arena->data, player0, 0, 0, {});
    ASSERT_TRUE(proposal.has_value());
    const drav_gameplay::DeployablePlacementAction placement =
        drav_runtime_test::placement_action(*proposal);
    // Frames are built before counting.
    std::vector<PlayerControlFrame> frames(6);
    // Every player flies forward with boost. Player 0 also sends one placement and player 3 one
    // cancel, and since the frames are reused, the same request numbers are repeated on each tick.
    for (std::uint8_t player = 0; player < 6; ++player) {
        ControlFrame frame;
        frame.forward().boost();
        if (player == 0) frame.place(placement, 1);
        if (player == 3) frame.cancel_deployable(2);
        frames[player] = frame;
    }
    PlayerControlFrame construct = ControlFrame().deploy_power_node();

    std::size_t allocations = 0;
    {
        drav_test::CountAllocations count;
        for (std::uint64_t tick = 1; tick <= 600; ++tick) {
            for (std::uint8_t player = 0; player < 6; ++player) {
                // Player 1 swaps to the construction frame on ticks 50, 100 and so on up to 600,
                // twelve times in all. The ordinary frames in between carry no construction
                // request.
                const PlayerControlFrame& frame =
                    player == 1 && tick % 50 == 0 ? construct : frames[player];
                // All six inputs for a tick are applied before the update that consumes it, and
                // applying them is counted along with the update.
                ASSERT_TRUE(runtime->apply_player_control(
                    PlayerControlInput{1, tick, frame, drav_gameplay::PlayerId{player}}));
            }
            ASSERT_TRUE(runtime->update(1.0f / 60.0f));
        }
        allocations = count.count();
    }
    EXPECT_EQ(allocations, 0u);
    // Each update of a sixtieth of a second must run exactly one fixed tick, or the inputs' tick
    // numbers would drift from the clock.
    EXPECT_EQ(runtime->clock.tick_count, 600u);
    // The placement was sent 600 times under the same number, yet one deployable stands: the
    // repeats did not place more.
    EXPECT_EQ(runtime->power_grid_match->deployables().len(), 1u);
    EXPECT_GE(runtime->relay_construction_world.slot(1).request_counter, 1u);
}

// The snapshot object is created before counting, so the capture is measured only for what it does
// while filling it. The capture shares one count with the 60 held ticks.
TEST(RuntimeAllocations, SixtyHoldTicksAndACaptureAllocateNothing) {
    auto runtime =
        std::make_unique<DravRuntime>(drav_runtime_test::server_runtime("rift-crucible", 3));
    drav_runtime_test::stage_ship_records(*runtime);
    drav_runtime_test::RecordingPhysicsWorld physics;
    auto hold = [] { return RuntimeTickGate::Hold; };
    auto snapshot = std::make_unique<RuntimeReplicationSnapshot>();
    std::size_t allocations = 0;
    {
        drav_test::CountAllocations count;
        for (int i = 0; i < 60; ++i)
            ASSERT_TRUE(runtime->update_internal(1.0f / 60.0f, physics, hold));
        ASSERT_TRUE(runtime->capture_replication_snapshot(*snapshot));
        allocations = count.count();
    }
    EXPECT_EQ(allocations, 0u);
    // Sixty ticks, six ships and four physics calls per ship make 1440, which shows that the
    // driver handled every ship on every held tick rather than skipping the work.
    EXPECT_EQ(physics.call_count(), 60u * 6u * 4u);
    EXPECT_EQ(snapshot->ships().size(), 6u);
}

}  // namespace

}  // namespace runtime_alloc_test
