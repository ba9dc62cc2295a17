/*
 * Drives a DravRuntime through its Created, Running and Stopped phases and checks which calls each
 * phase accepts, what a refused call leaves as it was and which text its error gives. Arenas come
 * from load_generated_arena and ship products from packaged_ship_products, while server_runtime
 * supplies a runtime that already holds an arena and a match. The arena epoch starts at 1 and
 * rises by one with a successful replacement, which a retained match blocks. The error-text test
 * needs no runtime: it fills RuntimeError values by hand and reads the text of the error wrapped
 * inside.
 */
#include <gtest/gtest.h>

#include "arena_loader.h"
#include "drav_runtime/runtime.h"
#include "runtime_fixtures.h"

namespace runtime_lifecycle_test {

namespace {

using namespace drav_runtime;
using drav_runtime_test::load_generated_arena;

TEST(RuntimeLifecycle, AFreshRuntimeHasNoArenaAndTheFirstActivationNoPrevious) {
    DravRuntime runtime = DravRuntime::client_defaults();
    EXPECT_FALSE(runtime.active_arena().has_value());
    const auto arena = load_generated_arena("rift-crucible");
    // The arena is passed as a const object and read again below, so the identity the runtime
    // reports can be compared with the hashes of the source arena.
    auto activated = runtime.activate_arena(arena);
    // ASSERT stops the test here on a refusal; the lines below dereference the result, which would
    // be undefined without a value.
    ASSERT_TRUE(activated.has_value());
    EXPECT_EQ(activated->arena_epoch, 1u);
    EXPECT_FALSE(activated->previous_identity.has_value());
    const auto identity = runtime.active_arena();
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->arena_id, "rift-crucible");
    EXPECT_EQ(identity->artifact_sha256, arena.artifact_sha256);
    EXPECT_EQ(identity->source_gameplay_sha256, arena.source_gameplay_sha256);
    EXPECT_EQ(identity->schema_version, 1u);
    // The deployable control world is expected as soon as an arena is active, although no match or
    // player control world has been started.
    EXPECT_TRUE(runtime.deployable_control_world.has_value());
}

TEST(RuntimeLifecycle, TheSecondActivationAnswersAndHandsBackTheFirstArena) {
    DravRuntime runtime = DravRuntime::client_defaults();
    ASSERT_TRUE(runtime.activate_arena(load_generated_arena("rift-crucible")));
    // The replacement result carries the new identity and epoch together with the arena it
    // displaced, so a caller can still reach the old data after the swap.
    auto replaced = runtime.replace_arena(load_generated_arena("iron-meridian"));
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->arena_epoch, 2u);
    EXPECT_EQ(replaced->identity.arena_id, "iron-meridian");
    ASSERT_TRUE(replaced->previous_identity.has_value());
    EXPECT_EQ(replaced->previous_identity->arena_id, "rift-crucible");
    ASSERT_TRUE(replaced->previous_arena.has_value());
    EXPECT_EQ(replaced->previous_arena->arena_id, "rift-crucible");
    EXPECT_EQ(runtime.active_arena()->arena_id, "iron-meridian");
}

// A match refers to the arena it was started on, so replacement is refused until
// retire_power_grid_match gives the match up. Retirement is the one step between the refused call
// and the accepted one.
TEST(RuntimeLifecycle, AHeldMatchPinsTheArenaUntilItIsRetired) {
    DravRuntime runtime = drav_runtime_test::server_runtime("iron-meridian", 1);
    ASSERT_TRUE(runtime.power_grid_match.has_value());
    const auto* world_before = &*runtime.deployable_control_world;
    auto refused = runtime.replace_arena(load_generated_arena("rift-crucible"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(to_string(refused.error()),
              "cannot replace arena epoch 1 while its power-grid match is retained");
    // The refusal must come before any state changes: the epoch is still 1 and the old arena still
    // answers.
    EXPECT_EQ(runtime.arena_epoch, 1u);
    EXPECT_EQ(runtime.active_arena()->arena_id, "iron-meridian");
    EXPECT_EQ(&*runtime.deployable_control_world, world_before);

    ASSERT_TRUE(runtime.retire_power_grid_match().has_value());
    auto replaced = runtime.replace_arena(load_generated_arena("rift-crucible"));
    // The streamed text is evaluated only when the assertion fails, which matters because error()
    // may not be called on a result that holds a value.
    ASSERT_TRUE(replaced.has_value()) << to_string(replaced.error());
    // The epoch goes from 1 straight to 2, so the refused attempt did not use up a number.
    EXPECT_EQ(replaced->arena_epoch, 2u);
    EXPECT_EQ(runtime.active_arena()->arena_id, "rift-crucible");
}

// Two separate reasons refuse an install: products are already present, or the runtime has left
// Created. Each half of the test sets up one of them alone.
TEST(RuntimeLifecycle, ShipProductsInstallOnceAndOnlyWhileCreated) {
    DravRuntime runtime = DravRuntime::client_defaults();
    ASSERT_TRUE(runtime.start_player_control_world(1));
    // The flag is cleared by hand so that finding it true after the install proves the install set
    // it on a slot that already existed.
    runtime.player_control_world->slot_mut(drav_gameplay::PlayerId{0})->refresh = false;
    ASSERT_TRUE(runtime.install_ship_catalogue(drav_runtime_test::packaged_ship_products()));
    EXPECT_TRUE(runtime.player_control_world->slot(drav_gameplay::PlayerId{0})->refresh);
    ASSERT_NE(runtime.active_ship(), nullptr);
    ASSERT_TRUE(runtime.ship_product_view().has_value());
    // The view points at the same ship object as active_ship(), not at an equal copy, since the
    // comparison is between pointers.
    EXPECT_EQ(runtime.ship_product_view()->ship, runtime.active_ship());

    // An empty product set is enough because the call is refused over the runtime's state. The
    // text names the current phase, so a duplicate install reads as refused while Created.
    auto again = runtime.install_ship_catalogue(RuntimeShipProducts{});
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(to_string(again.error()), "cannot install ship products while runtime is Created");

    // This runtime never received products, so the Running phase is the sole cause of the refusal,
    // and the product view must still be absent afterwards.
    DravRuntime running = DravRuntime::client_defaults();
    ASSERT_TRUE(running.initialize());
    auto late = running.install_ship_catalogue(RuntimeShipProducts{});
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(to_string(late.error()), "cannot install ship products while runtime is Running");
    EXPECT_FALSE(running.ship_product_view().has_value());
}

// Shutdown drops the control world, the recorder and the construction counters but leaves the
// match and the arena readable. Afterwards every phase-bound call tried here answers with an error
// that names Stopped.
TEST(RuntimeLifecycle, ShutdownStopsEveryUpdateButKeepsTheArena) {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    // These three lines move the state away from what shutdown must leave behind; without them the
    // checks on the recorder, the suspended flag and the counter would prove nothing.
    runtime.bots_suspended = true;
    runtime.ai_recorder.emplace(1, 600);
    runtime.relay_construction_world.slot_mut(0).request_counter = 5;
    runtime.shutdown();
    EXPECT_EQ(runtime.phase, RuntimePhase::Stopped);
    EXPECT_FALSE(runtime.player_control_world.has_value());
    EXPECT_FALSE(runtime.ai_recorder.has_value());
    EXPECT_FALSE(runtime.bots_suspended);
    EXPECT_EQ(runtime.relay_construction_world.slot(0).request_counter, 0u);
    // The match outlives shutdown, so results can still be read from a stopped runtime.
    EXPECT_TRUE(runtime.power_grid_match.has_value());
    EXPECT_EQ(runtime.active_arena()->arena_id, "rift-crucible");

    auto update = runtime.update(1.0f / 60.0f);
    ASSERT_FALSE(update.has_value());
    EXPECT_EQ(to_string(update.error()), "cannot update while runtime is Stopped");
    auto activation = runtime.activate_arena(load_generated_arena("rift-crucible"));
    ASSERT_FALSE(activation.has_value());
    EXPECT_EQ(to_string(activation.error()), "cannot activate an arena while runtime is Stopped");
    // Stopped cannot be left through initialize(), so running again takes a new DravRuntime.
    auto initialize = runtime.initialize();
    ASSERT_FALSE(initialize.has_value());
    EXPECT_EQ(to_string(initialize.error()), "cannot initialize while runtime is Stopped");
    auto start = runtime.start_power_grid_match(2, 0);
    ASSERT_FALSE(start.has_value());
    EXPECT_EQ(to_string(start.error()), "cannot start a power-grid match while runtime is Stopped");
}

// The client clamps its clock, shows hero debris and starts without ship products or a bot seed.
// The server does not clamp, takes its products at construction and stores the given seed, here
// 42, as the bot seed override.
TEST(RuntimeLifecycle, TheOwnersDefaults) {
    const DravRuntime client = DravRuntime::client_defaults();
    EXPECT_TRUE(client.clock.clamp);
    EXPECT_TRUE(client.hero_debris);
    EXPECT_FALSE(client.ship_products.has_value());
    EXPECT_FALSE(client.bot_seed_override.has_value());
    const DravRuntime server =
        DravRuntime::server_defaults(drav_runtime_test::packaged_ship_products(), 42);
    EXPECT_FALSE(server.clock.clamp);
    EXPECT_TRUE(server.ship_products.has_value());
    EXPECT_EQ(server.bot_seed_override, std::optional<std::uint64_t>(42));
    // Having products does not make the server run: it too starts in Created and needs
    // initialize() first.
    EXPECT_EQ(server.phase, RuntimePhase::Created);
}

TEST(RuntimeLifecycle, InitializeRunsACreatedRuntimeAndKeepsARunningOne) {
    DravRuntime runtime = DravRuntime::client_defaults();
    ASSERT_TRUE(runtime.initialize());
    EXPECT_EQ(runtime.phase, RuntimePhase::Running);
    // A repeated call on a running runtime succeeds without changing the phase, so callers need
    // not check whether it was initialized before.
    ASSERT_TRUE(runtime.initialize());
    EXPECT_EQ(runtime.phase, RuntimePhase::Running);
}

// Both ship queries answer with nothing instead of failing: the range has equal ends and the
// single lookup is empty. Callers can therefore ask without first checking for a physical world.
TEST(RuntimeLifecycle, WithoutAPhysicalWorldThereAreNoPhysicalShips) {
    const DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    EXPECT_EQ(runtime.physical_player_ships().begin(), runtime.physical_player_ships().end());
    EXPECT_FALSE(runtime.physical_player_ship(drav_gameplay::PlayerId{0}).has_value());
}

// A second start and a late start give different error kinds, unlike the ship install, where both
// reasons share one form of text.
TEST(RuntimeLifecycle, ThePlayerControlWorldStartsOnceAndOnlyWhileCreated) {
    DravRuntime runtime = DravRuntime::client_defaults();
    ASSERT_TRUE(runtime.start_player_control_world(2));
    auto again = runtime.start_player_control_world(2);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind, PlayerControlStartError::Kind::AlreadyStarted);
    DravRuntime running = DravRuntime::client_defaults();
    ASSERT_TRUE(running.initialize());
    auto late = running.start_player_control_world(2);
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().kind, PlayerControlStartError::Kind::InvalidLifecycle);
    // The error carries the phase that caused the refusal, so a caller can report it without
    // asking the runtime again.
    EXPECT_EQ(late.error().phase, RuntimePhase::Running);
}

// Controls need both a player control world and the Running phase. The test adds one condition at
// a time, and until both hold the answer is the same Unavailable.
TEST(RuntimeLifecycle, ControlsReachOnlyARunningRuntime) {
    DravRuntime runtime = DravRuntime::client_defaults();
    // One submission is reused for all three calls, so only the runtime's state can change the
    // answer. Its acceptance at the end also shows that the two refusals did not record it as
    // already seen.
    const PlayerControlSubmission submission = PlayerControlInput{1, 1, {}, {}};
    EXPECT_EQ(runtime.apply_player_control(submission).error(),
              RuntimePlayerControlError::Unavailable);
    ASSERT_TRUE(runtime.start_player_control_world(1));
    EXPECT_EQ(runtime.apply_player_control(submission).error(),
              RuntimePlayerControlError::Unavailable);
    ASSERT_TRUE(runtime.initialize());
    EXPECT_TRUE(runtime.apply_player_control(submission).has_value());
}

// The kind of a RuntimeError selects which wrapped member supplies the text, so a test has to set
// both the kind and the matching member.
TEST(RuntimeError, TextsOfTheWrappedErrors) {
    EXPECT_EQ(to_string(RuntimeError::of(RuntimeErrorKind::InvalidDelta)),
              "runtime delta must be finite and non-negative");
    EXPECT_EQ(to_string(RuntimeError::of(RuntimeErrorKind::MissingNativeHost)),
              "the active physical ship world requires its native host");
    // A fixed-step error keeps its own wording: it says fixed-step delta where the runtime's own
    // InvalidDelta says runtime delta.
    EXPECT_EQ(to_string(RuntimeError::of_fixed_step(FixedStepError::InvalidDelta)),
              "fixed-step delta must be finite and non-negative");
    EXPECT_EQ(to_string(RuntimeError::of_fixed_step(FixedStepError::AccumulatorOverflowed)),
              "fixed-step elapsed-time accumulator overflowed");
    using drav_simulation::power_grid::DeployableAdvanceError;
    using drav_simulation::power_grid::MatchAdvanceError;
    using drav_simulation::power_grid::MatchAdvanceErrorKind;
    RuntimeError power_grid = RuntimeError::of(RuntimeErrorKind::PowerGrid);
    // Only the wrapped error is swapped on the same RuntimeError, so the text must be worked out
    // at each call from the current member.
    power_grid.power_grid = MatchAdvanceError::of(MatchAdvanceErrorKind::TimelineOverflowed);
    EXPECT_EQ(to_string(power_grid), "power-grid match timeline overflowed");
    power_grid.power_grid = MatchAdvanceError::of(MatchAdvanceErrorKind::InvariantViolated);
    EXPECT_EQ(to_string(power_grid), "power-grid match invariant was violated");
    // The deployable cause is summed up in one general sentence; MissingSample itself does not
    // show in the text.
    power_grid.power_grid = MatchAdvanceError::of_deployable(DeployableAdvanceError::MissingSample);
    EXPECT_EQ(to_string(power_grid), "power-grid deployable advancement failed");
    RuntimeError flare = RuntimeError::of(RuntimeErrorKind::DecoyFlare);
    flare.flare.kind = DecoyFlareWorldUpdateError::Kind::TimelineOverflow;
    EXPECT_EQ(to_string(flare), "decoy flare timeline overflowed");
    RuntimeError plasma = RuntimeError::of(RuntimeErrorKind::PlasmaWeapon);
    plasma.plasma.host = drav_host_api::HostPhysicsError::BodyMissing;
    EXPECT_EQ(to_string(plasma), "native physics body identity is missing");
    RuntimeError query = RuntimeError::of(RuntimeErrorKind::ArenaCollisionQuery);
    query.arena_query = {arena_data::ArenaCollisionQueryErrorKind::Allocation, {}};
    EXPECT_EQ(to_string(query), "arena collision query allocation failed");
    EXPECT_EQ(to_string(RuntimeError::of_physical(PhysicalShipWorldUpdateError::of(
                  PhysicalShipWorldUpdateErrorKind::MissingSpawnHeight))),
              "physical ship respawn has no compiled height");
}

}  // namespace

}  // namespace runtime_lifecycle_test
