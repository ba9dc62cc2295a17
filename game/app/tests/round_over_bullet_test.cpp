// A round's physics on the real host: the world starts on Bullet, runs, is taken out of the
// runtime and destroyed, and the next round starts a new one; without the destroy the host
// refuses the next world and the runtime stays as it was.

#include <gtest/gtest.h>

#include "drav_runtime/runtime.h"
#include "headless_test_host.h"
#include "physical_match.h"
#include "runtime_fixtures.h"

namespace round_over_bullet_test {

namespace {

using drav_app_test::kTickSeconds;
using drav_headless::HeadlessTestHost;
using drav_runtime::DravRuntime;
using drav_runtime::PhysicalShipWorldStartErrorKind;

// Runs `ticks` ticks of the pilots under the gate, checking each capture.
void run_ticks(DravRuntime& runtime, HeadlessTestHost& headless, std::uint64_t first_tick,
               std::uint64_t ticks, drav_runtime_test::GateScript& gate) {
    // Built anew on each call from one seed, so a second call takes nothing over from the first;
    // the tick passed to submit places it in the match.
    const drav_runtime_test::SeededControlScript pilots(drav_app_test::kPilotSeed);
    drav_runtime::RuntimeReplicationSnapshot snapshot;
    for (std::uint64_t tick = first_tick; tick < first_tick + ticks; ++tick) {
        // ASSERT macros need a void function and leave only this helper: the calling test records
        // the failure and goes on with its next statement.
        ASSERT_TRUE(pilots.submit(runtime, tick)) << "tick " << tick;
        // Controls go in before the update, the host advances after it and the capture comes last,
        // so the finite check sees the state after the whole tick.
        const auto updated = runtime.update_internal(kTickSeconds, headless.host(), gate);
        ASSERT_TRUE(updated) << drav_runtime::to_string(updated.error()) << " at tick " << tick;
        headless.advance();
        ASSERT_TRUE(runtime.capture_replication_snapshot(snapshot));
        ASSERT_EQ(drav_app_test::non_finite_ship(snapshot), "");
    }
}

// Walks the full order of a round change: retire the match, take the ship world, destroy the
// host's world, then start a match and a ship world again.
TEST(RoundOverBullet, ATakenAndDestroyedWorldMakesWayForTheNextRound) {
    HeadlessTestHost headless;
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 12);
    const auto started = runtime.start_physical_ship_world(headless.host());
    ASSERT_TRUE(started) << message(started.error());
    ASSERT_TRUE(*started);
    ASSERT_TRUE(headless.has_physics_world());
    drav_runtime_test::GateScript gate(60, 120);
    run_ticks(runtime, headless, 1, 600, gate);

    ASSERT_TRUE(runtime.retire_power_grid_match().has_value());
    // This removes the runtime's side only. The host keeps its own physics world until
    // destroy_physics_world below.
    const auto taken = runtime.take_physical_ship_world();
    ASSERT_TRUE(taken.has_value());
    // After the retire and the take, the ship world and the four weapon worlds are gone, while
    // combat_world is still held.
    EXPECT_FALSE(runtime.physical_ship_world.has_value());
    EXPECT_FALSE(runtime.plasma_weapon_world.has_value());
    EXPECT_FALSE(runtime.sustained_beam_world.has_value());
    EXPECT_FALSE(runtime.guided_weapon_world.has_value());
    EXPECT_FALSE(runtime.decoy_flare_world.has_value());
    EXPECT_TRUE(runtime.combat_world.has_value());
    headless.host().destroy_physics_world();
    EXPECT_FALSE(headless.has_physics_world());

    ASSERT_TRUE(runtime.start_power_grid_match(24, 1));
    const auto restarted = runtime.start_physical_ship_world(headless.host());
    ASSERT_TRUE(restarted) << message(restarted.error());
    EXPECT_TRUE(*restarted);
    EXPECT_TRUE(headless.has_physics_world());
    drav_runtime_test::GateScript next_gate(60, 120);
    // The runtime is the same object, so tick numbers go on after the first 600 instead of
    // starting again at 1.
    run_ticks(runtime, headless, 601, 240, next_gate);
}

TEST(RoundOverBullet, WithoutTheDestroyTheNextStartFailsAndChangesNothing) {
    HeadlessTestHost headless;
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 12);
    ASSERT_TRUE(runtime.start_physical_ship_world(headless.host()));
    // Kept as the baseline for the check after the refused start. The bound below is 24 * 2 + 172
    // = 220, so at least 221 bodies are expected.
    const std::size_t bodies = headless.physics_body_count();
    EXPECT_GT(bodies, 24u * 2 + 172);
    drav_runtime_test::GateScript gate(60, 120);
    run_ticks(runtime, headless, 1, 120, gate);
    ASSERT_TRUE(runtime.retire_power_grid_match().has_value());
    // The taken world is a temporary that ends with this statement, yet the host's bodies outlive
    // it, as the checks below show.
    ASSERT_TRUE(runtime.take_physical_ship_world().has_value());
    ASSERT_TRUE(runtime.start_power_grid_match(24, 0));

    // The destroy is left out on purpose, so the host still holds a world when it is asked for
    // another.
    const auto refused = runtime.start_physical_ship_world(headless.host());
    ASSERT_FALSE(refused.has_value());
    // Kind Host says that the refusal came from the host, and the host field then carries its
    // reason.
    EXPECT_EQ(refused.error().kind, PhysicalShipWorldStartErrorKind::Host);
    EXPECT_EQ(refused.error().host, drav_host_api::HostPhysicsError::AlreadyInitialized);
    EXPECT_EQ(message(refused.error()), "native host rejected the physical ship world");
    EXPECT_FALSE(runtime.physical_ship_world.has_value());
    EXPECT_FALSE(runtime.plasma_weapon_world.has_value());
    EXPECT_FALSE(runtime.guided_weapon_world.has_value());
    // The old world is still the host's, with every body it had.
    EXPECT_TRUE(headless.has_physics_world());
    EXPECT_EQ(headless.physics_body_count(), bodies);

    // Once the owner destroys it, the same start succeeds.
    headless.host().destroy_physics_world();
    // The match started before the refusal is still usable, so only the physical start is
    // repeated.
    const auto started = runtime.start_physical_ship_world(headless.host());
    ASSERT_TRUE(started) << message(started.error());
    EXPECT_TRUE(*started);
}

}  // namespace

}  // namespace round_over_bullet_test
