// A whole host-less match: the arena, three remote players per team sending controls every
// tick, one deployable placed, a minute of fixed ticks, and the same event log every time.

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "control_frames.h"
#include "drav_core/hex.h"
#include "drav_core/sha256.h"
#include "drav_runtime/runtime.h"
#include "power_grid/scenario.h"
#include "runtime_fixtures.h"

namespace hostless_match_test {

namespace {

using namespace drav_runtime;
namespace pg = drav_simulation::power_grid;
using drav_runtime_test::ControlFrame;

// What one run leaves behind, copied out because the runtime is local to run_match. A run that
// stops early leaves ticks at 0 and the optionals empty.
struct MatchRun {
    std::string event_log;
    std::optional<pg::DeployableSnapshot> deployable;
    std::size_t strategic_deployables = 0;
    std::optional<DeployableControlResult> placement_result;
    std::uint64_t ticks = 0;
    std::uint64_t strategic_ticks = 0;
};

// Expectations here are EXPECT, not ASSERT, because gtest's ASSERT macros need a function
// returning void. Where going on makes no sense, the run returns early instead, and the test's
// first ASSERT on ticks catches it.
MatchRun run_match() {
    MatchRun run;
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 3);
    const auto player0 =
        runtime.player_control_world->slot(drav_gameplay::PlayerId{0})->fleet_handle;
    const auto proposal = runtime.deployable_control_world->placement_proposal(
        *runtime.power_grid_match, runtime.arena->data, player0, 0, 0, {});
    EXPECT_TRUE(proposal.has_value()) << "a pose around team A's powered hangar";
    if (!proposal) return run;
    const drav_gameplay::DeployablePlacementAction placement =
        drav_runtime_test::placement_action(*proposal);

    // Ticks count from 1, so tick % 300 first hits at 300 and 3600 steps of 1/60 s make the
    // minute. Frames depend only on the tick and player numbers, which is what makes two runs
    // comparable.
    for (std::uint64_t tick = 1; tick <= 3600; ++tick) {
        for (std::uint8_t player = 0; player < 6; ++player) {
            ControlFrame frame;
            frame.forward().yaw(tick % 2 == 0 ? drav_gameplay::ControlAxis::Positive
                                              : drav_gameplay::ControlAxis::Negative);
            // Player 0 repeats the same placement with the same 1 on every tick, yet the test
            // expects a single deployable at the end.
            if (player == 0) frame.place(placement, 1);
            // Players 1 and 4 ask for a relay now and then.
            if ((player == 1 || player == 4) && tick % 300 == 0) frame.deploy_power_node();
            if (player == 2 && tick % 7 == 0) frame.primary_fire();
            const auto applied =
                runtime.apply_player_control(drav_runtime_test::control(player, 1, tick, frame));
            EXPECT_TRUE(applied.has_value());
        }
        const auto updated = runtime.update(1.0f / 60.0f);
        EXPECT_TRUE(updated.has_value()) << to_string(updated.error());
        if (!updated) return run;
        // One fixed step per update keeps the loop's tick number and the runtime's clock in step.
        EXPECT_EQ(runtime.last_update_report().ticks_run, 1);
    }
    run.ticks = runtime.clock.tick_count;
    run.strategic_ticks = runtime.power_grid_match->tick();
    run.placement_result = runtime.deployable_control_world->result(0);
    auto view = runtime.strategic_replication_snapshot();
    EXPECT_TRUE(view.has_value());
    run.strategic_deployables = view->deployable_count();
    run.deployable = view->deployable(0);
    run.event_log =
        drav_simulation::power_grid::testing::serialize_event_log(*runtime.power_grid_match);
    return run;
}

// Hashing keeps a mismatch down to two short digests instead of two whole logs.
std::string sha256_hex(const std::string& text) {
    return drav_core::hex::lower(drav_core::sha256::digest(std::string_view(text)));
}

TEST(HostlessMatch, AMinuteOfRemoteControlsPlacesADeployableThatHoldsAtItsClearancePoint) {
    const MatchRun first = run_match();
    ASSERT_EQ(first.ticks, 3600u);
    // The strategic match advances once for every two runtime ticks: 3600 / 2 = 1800.
    EXPECT_EQ(first.strategic_ticks, 1800u);
    ASSERT_TRUE(first.placement_result.has_value());
    EXPECT_EQ(first.placement_result->outcome.kind, pg::DeployableRequestOutcome::Kind::Placed)
        << pg::to_string(first.placement_result->outcome);
    EXPECT_EQ(first.strategic_deployables, 1u);
    ASSERT_TRUE(first.deployable.has_value());
    const auto& deployable = *first.deployable;
    EXPECT_EQ(deployable.lifecycle, pg::DeployableLifecycle::Fabricating);
    EXPECT_EQ(deployable.id, *first.placement_result->deployable);
    // Without a physical world no footprint reads clear: fabrication stops one unit short of
    // the clearance point (70 % of the required energy, rounded up).
    const std::uint32_t clearance = (deployable.fabrication_required * 700 + 999) / 1000;
    // With 1001 required, (700700 + 999) / 1000 gives 701 in integer division, so fabrication
    // waits at 700.
    EXPECT_EQ(deployable.fabrication, clearance - 1);
    EXPECT_EQ(deployable.pause, std::optional(pg::DeployablePause::Obstructed));

    const MatchRun second = run_match();
    // Two empty logs would also hash alike, so the comparison means something only if the log has
    // content.
    EXPECT_FALSE(first.event_log.empty());
    EXPECT_EQ(sha256_hex(first.event_log), sha256_hex(second.event_log));
}

}  // namespace

}  // namespace hostless_match_test
