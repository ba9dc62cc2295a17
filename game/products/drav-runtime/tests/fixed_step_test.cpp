/*
 * Drives a DravRuntime through hand-picked frame lengths and checks how many 1/60 s ticks come
 * out, what time is carried or dropped, and what a tick does to the world. Time goes in through
 * update, which takes no host, or through update_internal, which also takes a physics world and a
 * hook that picks Full, Motion or Hold for a tick. Results are read back from last_update_report,
 * from the runtime's public state and from the ordered call list of RecordingPhysicsWorld. The
 * accumulation tests use a bare client or server; the gate and shield tests mostly start from a
 * staged server holding ships and a match.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "control_frames.h"
#include "drav_runtime/runtime.h"
#include "drav_runtime/runtime_update.h"
#include "recording_physics_world.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

namespace fixed_step_test {

namespace {

using namespace drav_runtime;
using drav_runtime_test::PhysicsCall;
using drav_runtime_test::RecordingPhysicsWorld;

// Expected times are worked out in double while the deltas are floats. The float nearest 1/60 lies
// slightly above this value, so a frame of 1.0f / 60.0f covers a whole tick and leaves a tiny
// remainder.
constexpr double kStep = 1.0 / 60.0;

// EXPECT_TRUE is used because the ASSERT macros need a function that returns void. A failed
// initialize is therefore reported, but the runtime is still handed to the test.
DravRuntime running_client() {
    DravRuntime runtime = DravRuntime::client_defaults();
    EXPECT_TRUE(runtime.initialize());
    return runtime;
}

// Has no physical ship world at the start. With one but no matching players, update_internal would
// refuse the tick, as TheCompositionChecksNameWhatIsMissing shows, so the timing tests can use
// this runtime without staging a fleet.
DravRuntime running_server() {
    DravRuntime runtime = DravRuntime::server_defaults(RuntimeShipProducts{}, std::nullopt);
    EXPECT_TRUE(runtime.initialize());
    return runtime;
}

// A hook that gives the same answer until a test changes gate between updates. The tests read
// calls after update_internal returns, so the runtime has to invoke this very object and not a
// copy of it.
struct FixedGate {
    RuntimeTickGate gate = RuntimeTickGate::Full;
    int calls = 0;
    RuntimeTickGate operator()() {
        ++calls;
        return gate;
    }
};

TEST(FixedStepAccumulation, ZeroSecondsRunNoTick) {
    DravRuntime runtime = running_client();
    ASSERT_TRUE(runtime.update(0.0f));
    EXPECT_EQ(runtime.last_update_report(), (RuntimeUpdateReport{0, 0.0, 0, false}));
}

// The two thirds are carried from update to update without a tick. Three times the float 1/180
// comes out slightly above 1/60, so the third update completes the tick.
TEST(FixedStepAccumulation, ThreeUpdatesOfAThirdOfATickRunATickOnTheThird) {
    DravRuntime runtime = running_client();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(runtime.update(1.0f / 180.0f));
        EXPECT_EQ(runtime.last_update_report().ticks_run, 0);
    }
    ASSERT_TRUE(runtime.update(1.0f / 180.0f));
    EXPECT_EQ(runtime.last_update_report().ticks_run, 1);
    EXPECT_EQ(runtime.last_update_report().tick_count, 1u);
}

TEST(FixedStepAccumulation, OneTickLengthRunsExactlyOneTick) {
    DravRuntime runtime = running_client();
    ASSERT_TRUE(runtime.update(1.0f / 60.0f));
    EXPECT_EQ(runtime.last_update_report().ticks_run, 1);
}

TEST(FixedStepAccumulation, TheServerRunsEveryTickItsTimeAsksFor) {
    // Frames of 20 ms or less never ask for more than the two ticks an update ran before; slower
    // frames run all their ticks, so the match keeps real time; a stall within the budget of
    // four seconds is caught up, a longer one drops its backlog once and says how much.
    struct Row {
        const char* name;
        float delta;
        int updates;
        // Must hold as many entries as updates, because the whole vector is compared and the
        // expected tick count is its sum.
        std::vector<int> ticks;  // ticks run by each update
        double dropped_last;     // the last update's dropped seconds
    };
    // At 50 Hz an update brings 1.2 ticks, so the carry grows 0.2, 0.4, 0.6, 0.8 and the fifth
    // update reaches two ticks. The float 0.02 is slightly below 0.02, which leaves five of them
    // about 2 ns short of six ticks; the row expects the tick to run all the same. The 5 s stall
    // runs 240 ticks, or 4 s, and drops about 1 s.
    const std::vector<Row> rows = {
        {"60 Hz", 1.0f / 60.0f, 6, {1, 1, 1, 1, 1, 1}, 0.0},
        {"50 Hz", 0.02f, 6, {1, 1, 1, 1, 2, 1}, 0.0},
        {"20 Hz", 0.05f, 3, {3, 3, 3}, 0.0},
        {"10 Hz", 0.1f, 4, {6, 6, 6, 6}, 0.0},
        {"3 Hz", 1.0f / 3.0f, 2, {20, 20}, 0.0},
        {"stall of 4 s", 4.0f, 1, {240}, 0.0},
        {"stall of 5 s", 5.0f, 1, {240}, 5.0 - 240 * kStep},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh runtime per row keeps carried time and the tick count of one row out of the
        // next.
        DravRuntime runtime = running_server();
        RecordingPhysicsWorld physics;
        FixedGate hook;
        std::vector<int> ticks;
        for (int i = 0; i < row.updates; ++i) {
            ASSERT_TRUE(runtime.update_internal(row.delta, physics, hook));
            ticks.push_back(runtime.last_update_report().ticks_run);
        }
        EXPECT_EQ(ticks, row.ticks);
        const int total = std::accumulate(row.ticks.begin(), row.ticks.end(), 0);
        EXPECT_EQ(runtime.last_update_report().tick_count, static_cast<std::uint64_t>(total));
        EXPECT_EQ(hook.calls, total);
        EXPECT_NEAR(runtime.last_update_report().dropped_seconds, row.dropped_last, 1e-6);
        // Whatever was not dropped is less than one tick of carried time.
        EXPECT_LT(runtime.last_update_report().accumulator, kStep);
    }
}

// Of 6.5 s the cap of 240 ticks uses 4 s, and the other 2.5 s are dropped. With the accumulator at
// zero afterwards, ten updates of 0.1 s run six ticks apiece, which gives the 60 added to the 240.
TEST(FixedStepAccumulation, TheServerDropsAStallOnceAndThenKeepsTime) {
    DravRuntime runtime = running_server();
    RecordingPhysicsWorld physics;
    FixedGate hook;
    ASSERT_TRUE(runtime.update_internal(6.5f, physics, hook));
    EXPECT_EQ(runtime.last_update_report().ticks_run, kServerTicksPerUpdate);
    EXPECT_NEAR(runtime.last_update_report().dropped_seconds, 2.5, 1e-6);
    EXPECT_EQ(runtime.last_update_report().accumulator, 0.0);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(runtime.update_internal(0.1f, physics, hook));
        EXPECT_EQ(runtime.last_update_report().dropped_seconds, 0.0);
    }
    EXPECT_EQ(runtime.last_update_report().tick_count, 240u + 60u);
}

// 0.05 s is worth three ticks. The client runs two and discards the third instead of carrying it,
// so a slow frame leaves no debt for the next update.
TEST(FixedStepAccumulation, TheClientClampsToTwoTicksAndKeepsNothing) {
    DravRuntime runtime = running_client();
    ASSERT_TRUE(runtime.update(0.05f));
    EXPECT_EQ(runtime.last_update_report().ticks_run, 2);
    EXPECT_EQ(runtime.last_update_report().accumulator, 0.0);
}

// Negative zero compares equal to zero, so a test for less than zero lets it through, while the
// tiny -1e-30f is refused. NaN makes every ordered comparison false, so a sign test alone would
// not catch it.
TEST(FixedStepAccumulation, NegativeZeroIsAcceptedAndOtherBadDeltasRefused) {
    DravRuntime runtime = running_client();
    EXPECT_TRUE(runtime.update(-0.0f));
    for (const float delta :
         {-1e-30f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()}) {
        auto refused = runtime.update(delta);
        ASSERT_FALSE(refused.has_value()) << delta;
        EXPECT_EQ(to_string(refused.error()), "runtime delta must be finite and non-negative");
    }
    // The entry point with a host applies the same check, and does so before a tick runs: the
    // clock stays at zero.
    RecordingPhysicsWorld physics;
    FixedGate hook;
    auto refused = runtime.update_internal(std::numeric_limits<float>::quiet_NaN(), physics, hook);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, RuntimeErrorKind::InvalidDelta);
    EXPECT_EQ(runtime.clock.tick_count, 0u);
}

// The suspended update throws away both its own 0.5 s and the 0.01 s carried from before. The
// first update after it runs one tick whatever its length: 5 s would otherwise reach the client's
// limit of two.
TEST(FixedStepAccumulation, AfterASuspendedUpdateAnyDeltaRunsExactlyOneTick) {
    DravRuntime runtime = running_client();
    ASSERT_TRUE(runtime.update(0.01f));
    ASSERT_TRUE(runtime.update_with_suspension(0.5f, true));
    EXPECT_EQ(runtime.last_update_report(), (RuntimeUpdateReport{0, 0.0, 0, true}));
    ASSERT_TRUE(runtime.update(5.0f));
    EXPECT_EQ(runtime.last_update_report().ticks_run, 1);
    EXPECT_EQ(runtime.last_update_report().tick_count, 1u);
    EXPECT_FALSE(runtime.last_update_report().suspended);
}

// update has no physics world to pass on, so it refuses a runtime that holds physical ships rather
// than running the tick without them.
TEST(FixedStepAccumulation, AHostLessUpdateRefusesAPhysicalWorld) {
    DravRuntime runtime = running_client();
    runtime.physical_ship_world.emplace();
    auto refused = runtime.update(1.0f / 60.0f);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(to_string(refused.error()),
              "the active physical ship world requires its native host");
}

// 0.05 s asks for three ticks but the counter has room for one more. The first tick completes and
// takes its 1/60 s out of the accumulator; the second fails before the hook is called, so calls
// stays at 1 and about 0.033 s remain. Ticks that completed before a failure are not rolled back.
TEST(FixedStepAccumulation, TheLastTickCountOverflowsAndKeepsTheTicksRun) {
    DravRuntime runtime = running_server();
    runtime.clock.tick_count = std::numeric_limits<std::uint64_t>::max() - 1;
    RecordingPhysicsWorld physics;
    FixedGate hook;
    auto refused = runtime.update_internal(0.05f, physics, hook);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(to_string(refused.error()), "fixed-step timeline overflowed");
    EXPECT_EQ(runtime.clock.tick_count, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(hook.calls, 1);
    EXPECT_NEAR(runtime.clock.accumulator, static_cast<double>(0.05f) - kStep, 1e-12);
    // No report for a failed update.
    EXPECT_EQ(runtime.last_update_report().tick_count, 0u);
}

// A runtime with a match of two per team whose ships are staged at their pads.
DravRuntime staged_server(std::uint8_t players_per_team = 2) {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", players_per_team);
    drav_runtime_test::stage_ship_records(runtime);
    return runtime;
}

// Both counters still show the old value inside the hook, so a hook sees the number of the tick
// about to run: 0 on the first, not 1.
TEST(FixedStepGates, TheHookRunsOncePerTickBeforeAnythingElse) {
    DravRuntime runtime = staged_server();
    RecordingPhysicsWorld physics;
    std::vector<std::uint64_t> control_ticks_seen;
    std::vector<std::uint64_t> clock_ticks_seen;
    auto hook = [&] {
        control_ticks_seen.push_back(runtime.player_control_world->tick());
        clock_ticks_seen.push_back(runtime.clock.tick_count);
        return RuntimeTickGate::Full;
    };
    // 50 ms is three ticks, all run by the one update.
    ASSERT_TRUE(runtime.update_internal(0.05f, physics, hook));
    EXPECT_EQ(control_ticks_seen, (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(clock_ticks_seen, (std::vector<std::uint64_t>{0, 1, 2}));
}

// The expected counts follow from a phase that grows by the rate on a Full tick and pays for a
// strategic tick at 60. At rate 30 it goes 30, then 60, so every second fixed tick advances the
// match; at rate 60 each one does.
TEST(FixedStepGates, StrategicTicksFollowTheRateUnderFull) {
    struct Case {
        std::uint32_t rate;
        std::vector<std::uint64_t> match_ticks;  // after fixed ticks 1 .. 6
    };
    for (const Case& c : {Case{30, {0, 1, 1, 2, 2, 3}}, Case{60, {1, 2, 3, 4, 5, 6}}}) {
        DravRuntime runtime = staged_server();
        runtime.rules.strategic_ticks_per_second = c.rate;
        RecordingPhysicsWorld physics;
        FixedGate hook;
        std::vector<std::uint64_t> seen;
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(runtime.update_internal(1.0f / 60.0f, physics, hook));
            seen.push_back(runtime.power_grid_match->tick());
        }
        EXPECT_EQ(seen, c.match_ticks) << "rate " << c.rate;
    }
}

// Calls the strategic step directly, as 120 fixed ticks would. A phase that grows by zero never
// reaches the threshold, so the match stays at tick 0.
TEST(FixedStepGates, RateZeroNeverRunsAStrategicTick) {
    DravRuntime runtime = staged_server();
    std::uint32_t phase = 0;
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(runtime_update::advance_strategic_tick(
            true, 0, phase, &*runtime.power_grid_match, nullptr, runtime.deployable_collisions));
    }
    EXPECT_EQ(phase, 0u);
    EXPECT_EQ(runtime.power_grid_match->tick(), 0u);
}

// Adding 1 to the largest 32-bit phase would wrap to 0 and silently lose the pending strategic
// tick. The step reports an error instead and leaves the phase as it was.
TEST(FixedStepGates, AStrategicPhaseOverflowIsATimelineError) {
    DravRuntime runtime = staged_server();
    std::uint32_t phase = std::numeric_limits<std::uint32_t>::max();
    auto refused = runtime_update::advance_strategic_tick(
        true, 1, phase, &*runtime.power_grid_match, nullptr, runtime.deployable_collisions);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(power_grid_step_text(refused.error()), "power-grid match timeline overflowed");
    EXPECT_EQ(phase, std::numeric_limits<std::uint32_t>::max());
}

// One Full tick leaves the phase half way at 30. Five ticks under another gate must neither add to
// it nor clear it, so the next Full tick reaches 60, runs the strategic tick and returns the phase
// to 0.
TEST(FixedStepGates, MotionAndHoldFreezeTheStrategicPhase) {
    for (const RuntimeTickGate gate : {RuntimeTickGate::Motion, RuntimeTickGate::Hold}) {
        DravRuntime runtime = staged_server();
        RecordingPhysicsWorld physics;
        FixedGate hook;
        ASSERT_TRUE(runtime.update_internal(1.0f / 60.0f, physics, hook));
        EXPECT_EQ(runtime.strategic_phase, 30u);
        hook.gate = gate;
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(runtime.update_internal(1.0f / 60.0f, physics, hook));
        EXPECT_EQ(runtime.strategic_phase, 30u);
        EXPECT_EQ(runtime.power_grid_match->tick(), 0u);
        hook.gate = RuntimeTickGate::Full;
        ASSERT_TRUE(runtime.update_internal(1.0f / 60.0f, physics, hook));
        EXPECT_EQ(runtime.power_grid_match->tick(), 1u);
        EXPECT_EQ(runtime.strategic_phase, 0u);
    }
}

TEST(FixedStepGates, ThePhysicalStepRunsUnderMotionAndFullOnly) {
    DravRuntime runtime = staged_server();
    RecordingPhysicsWorld physics;
    FixedGate hook;
    // Running totals, not calls per tick: the unchanged 2 at the third entry is the Hold tick,
    // which makes no Step call.
    std::vector<std::size_t> steps;
    for (const RuntimeTickGate gate : {RuntimeTickGate::Full, RuntimeTickGate::Motion,
                                       RuntimeTickGate::Hold, RuntimeTickGate::Motion}) {
        hook.gate = gate;
        ASSERT_TRUE(runtime.update_internal(1.0f / 60.0f, physics, hook));
        steps.push_back(physics.count(PhysicsCall::Step));
    }
    EXPECT_EQ(steps, (std::vector<std::size_t>{1, 2, 2, 3}));
}

// Parking must stop a ship in the host and in the runtime's own record alike, so the test checks
// the physics calls first and the ship fields after them.
TEST(FixedStepGates, HoldParksEveryOccupiedShip) {
    DravRuntime runtime = staged_server();
    for (std::size_t slot = 0; slot < kShipSlots; ++slot) {
        auto& ship = runtime.physical_ship_world->ships[slot];
        // Two players per team fill slots 0 to 3; the remaining slots are empty and must cause no
        // physics calls.
        ASSERT_EQ(ship.has_value(), slot < 4) << slot;
        if (!ship) continue;
        // These three fields start away from their parked values, so the checks at the end can
        // only pass if the Hold tick really resets them.
        ship->materialization_elapsed_ticks = 120;
        ship->native_dirty = true;
        ship->transform.linear_velocity = *drav_host_api::PhysicsVector3::try_new(1.0f, 2.0f, 3.0f);
    }
    RecordingPhysicsWorld physics;
    FixedGate hook{RuntimeTickGate::Hold};
    ASSERT_TRUE(runtime.update_internal(1.0f / 60.0f, physics, hook));

    std::vector<drav_runtime_test::RecordedPhysicsCall> expected;
    for (std::size_t slot = 0; slot < 4; ++slot) {
        const auto& ship = *runtime.physical_ship_world->ships[slot];
        // The parked pose keeps position and orientation and zeroes the linear velocity, so a ship
        // stays where it was.
        const drav_host_api::PhysicsTransform parked{ship.transform.position,
                                                     ship.transform.orientation, zero_vector()};
        // Slot s owns body s + 1 for the ship and s + 25 for its shield, so slot 0 uses 1 and 25.
        // Both poses are set before either body is deactivated, and a slot is finished before the
        // next begins. The comparison below is by index, so a change of this order fails the test.
        expected.push_back({PhysicsCall::SetTransform, std::uint32_t(slot + 1), parked});
        expected.push_back({PhysicsCall::SetTransform, std::uint32_t(slot + 25), parked});
        expected.push_back({PhysicsCall::SetActive, std::uint32_t(slot + 1), std::nullopt, false});
        expected.push_back({PhysicsCall::SetActive, std::uint32_t(slot + 25), std::nullopt, false});
    }
    // Sixteen calls for four ships. An exact count also shows that Hold adds no Step; ASSERT is
    // needed because the loop below indexes both lists.
    ASSERT_EQ(physics.calls().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(physics.calls()[i].call, expected[i].call);
        EXPECT_EQ(physics.calls()[i].body, expected[i].body);
        EXPECT_EQ(physics.calls()[i].transform, expected[i].transform);
        EXPECT_EQ(physics.calls()[i].active, expected[i].active);
    }
    for (std::size_t slot = 0; slot < 4; ++slot) {
        const auto& ship = runtime.physical_ship_world->ships[slot];
        EXPECT_FALSE(ship->active);
        EXPECT_TRUE(ship->shield_body_inactive);
        EXPECT_EQ(ship->materialization_elapsed_ticks, 0);
        EXPECT_FALSE(ship->native_dirty);
        EXPECT_EQ(ship->transform.linear_velocity, zero_vector());
    }
}

// 0.05 s asks for three ticks, and the failure in the second one stops the update before the
// third. The hook has then run twice, but the clock counts only the completed tick, since it
// advances after the physics work.
TEST(FixedStepGates, ARefusedShieldPoseEndsTheUpdateAndKeepsEarlierTicks) {
    DravRuntime runtime = staged_server(1);
    RecordingPhysicsWorld physics;
    // Two ships make four calls each per tick: the second tick's second call is the shield
    // pose of slot 0.
    physics.refuse_call(9, drav_host_api::HostPhysicsError::BodyMissing);
    FixedGate hook{RuntimeTickGate::Hold};
    auto refused = runtime.update_internal(0.05f, physics, hook);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(to_string(refused.error()), "native physics body identity is missing");
    // The recording world lists a refused call too, which is why index 9 can be read here. Indices
    // 0 to 7 belong to the first tick.
    EXPECT_EQ(physics.calls()[9].body, 25u);
    EXPECT_EQ(runtime.clock.tick_count, 1u);
    EXPECT_EQ(hook.calls, 2);
}

// A physical ship needs its player and its fleet entry in the match even under Motion, where no
// strategic tick runs. A missing one ends the update with its own message.
TEST(FixedStepGates, TheCompositionChecksNameWhatIsMissing) {
    DravRuntime no_controls = running_server();
    no_controls.physical_ship_world.emplace();
    RecordingPhysicsWorld physics;
    FixedGate hook{RuntimeTickGate::Motion};
    auto refused = no_controls.update_internal(1.0f / 60.0f, physics, hook);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(to_string(refused.error()), "physical ship player is missing");

    DravRuntime no_match = staged_server();
    no_match.power_grid_match.reset();
    refused = no_match.update_internal(1.0f / 60.0f, physics, hook);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(to_string(refused.error()), "physical ship strategic fleet entry is missing");
}

TEST(FixedStepGates, ARefusedHostStepEndsTheUpdate) {
    DravRuntime runtime = staged_server();
    RecordingPhysicsWorld physics;
    FixedGate hook;
    ASSERT_TRUE(runtime.update_internal(1.0f / 60.0f, physics, hook));
    // A single update of one tick has been recorded so far, so this finds the position of its one
    // Step call. That position is counted from zero, like the index given to refuse_call.
    std::size_t step_index = 0;
    for (std::size_t i = 0; i < physics.calls().size(); ++i) {
        if (physics.calls()[i].call == PhysicsCall::Step) step_index = i;
    }
    // The same tick again: the step comes at the same position of the call sequence.
    physics.refuse_call(physics.call_count() + step_index,
                        drav_host_api::HostPhysicsError::Capacity);
    auto refused = runtime.update_internal(1.0f / 60.0f, physics, hook);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(to_string(refused.error()), "native physics body capacity is exhausted");
    // The refusal is tied to one call index, which is now past. This update succeeding shows that
    // a failed step leaves the runtime able to go on.
    EXPECT_TRUE(runtime.update_internal(1.0f / 60.0f, physics, hook));
}

// The match is frozen under Motion, but the control world still counts all three ticks, so its
// tick number follows fixed ticks rather than strategic ones.
TEST(FixedStepGates, ControlWorldTicksEveryTick) {
    DravRuntime runtime = staged_server();
    RecordingPhysicsWorld physics;
    FixedGate hook{RuntimeTickGate::Motion};
    ASSERT_TRUE(runtime.update_internal(0.05f, physics, hook));
    EXPECT_EQ(runtime.player_control_world->tick(), 3u);
}

}  // namespace

namespace {

// The placement goes in as a bot command for player 0 and is carried out by the ticks that follow.
// Fabrication getting past the clearance point shows that the footprint was reported as clear.
TEST(FixedStepGates, WithShipsThatHaveNotMaterializedTheFootprintReadsClear) {
    DravRuntime runtime = staged_server(1);
    const auto handle =
        runtime.player_control_world->slot(drav_gameplay::PlayerId{0})->fleet_handle;
    const auto proposal = runtime.deployable_control_world->placement_proposal(
        *runtime.power_grid_match, runtime.arena->data, handle, 0, 0, {});
    ASSERT_TRUE(proposal.has_value());
    const drav_gameplay::DeployablePlacementAction action =
        drav_runtime_test::placement_action(*proposal);
    ASSERT_TRUE(runtime.player_control_world->apply_bot_command_with_deployable(
        drav_gameplay::PlayerId{0}, drav_runtime_test::idle_bot_command(1),
        DeployableActionRequest{drav_gameplay::DeployableControlAction::placement(action), 1}));
    RecordingPhysicsWorld physics;
    // One minute of Full ticks, which gives the command time to be taken up and fabrication time
    // to get past the clearance point.
    for (int i = 0; i < 3600; ++i) {
        ASSERT_TRUE(
            runtime.update_internal(1.0f / 60.0f, physics, [] { return RuntimeTickGate::Full; }));
    }
    const auto& slots = runtime.power_grid_match->deployables().slots();
    const auto placed =
        std::find_if(slots.begin(), slots.end(), [](const auto& s) { return s.has_value(); });
    ASSERT_NE(placed, slots.end());
    const auto snapshot = (*placed)->snapshot(runtime.power_grid_match->deployables().rules());
    // Past the point where an unreported footprint holds.
    const std::uint32_t clearance = (snapshot.fabrication_required * 700 + 999) / 1000;
    EXPECT_GE(snapshot.fabrication, clearance);
    // An empty pause passes too; what is ruled out is an obstruction still holding the deployable.
    EXPECT_NE(snapshot.pause,
              std::optional(drav_simulation::power_grid::DeployablePause::Obstructed));
}

}  // namespace

namespace {

// Two ships of opposite teams 16 units apart along z, nose to tail, the first flying at the second
// at 100: the hulls meet within the tick, so its sweep rams them, and the ram must hold both
// shields' recharge off for 90 ticks from that tick, as any other damage does.
TEST(FixedStepShields, ARamOfTheSweepsDefersTheShieldRecharge) {
    DravRuntime runtime = staged_server(1);
    runtime.hero_debris = false;
    auto& world = *runtime.physical_ship_world;
    // The fixture has to put the two ships on opposing sides, since the case under test is a ram
    // between enemies.
    ASSERT_NE(world.ships[0]->team, world.ships[1]->team);
    const auto orientation = *ship_placement::heading_orientation(0.0f);
    for (std::size_t s = 0; s < 2; ++s) {
        auto& ship = *world.ships[s];
        ship.active = true;
        ship.materialization_elapsed_ticks = 300;
        ship.ramming_immunity_remaining = 0.0f;
        // Full shields make the later check below 100 meaningful: a drop can only come from this
        // one tick.
        ship.vitality = {100.0f, 100.0f};
        // At speed 100 the first ship covers about 1.67 units in a tick, far less than the 16
        // between the two positions. Contact therefore depends on the length of the hulls, and
        // moving these positions apart can make the ram vanish.
        const float z = s == 0 ? 292.0f : 308.0f;
        const float speed = s == 0 ? 100.0f : 0.0f;
        ship.transform = {*drav_host_api::PhysicsVector3::try_new(300.0f, 60.0f, z), orientation,
                          *drav_host_api::PhysicsVector3::try_new(0.0f, 0.0f, speed)};
        ship.flight = drav_simulation::ShipFlightState{};
        // Set to the same speed as the transform, so the flight state and the pose agree when the
        // tick starts.
        ship.flight.local_forward_velocity = speed;
    }
    RecordingPhysicsWorld physics;
    FixedGate hook{RuntimeTickGate::Motion};
    ASSERT_TRUE(runtime.update_internal(1.0f / 60.0f, physics, hook));
    // The control world has already advanced by the end of the update, so one is taken off to get
    // the tick in which the ram happened. Here that is tick 0, and recharge resumes at 90.
    const std::uint64_t tick = runtime.player_control_world->tick() - 1;
    for (std::size_t s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const auto& ship = *world.ships[s];
        EXPECT_NE(ship.collision_impact_sequence, 0u);
        EXPECT_LT(ship.vitality.shield, 100.0f);
        EXPECT_EQ(ship.shield_recharge_resume_tick, tick + 90);
    }
}

}  // namespace

}  // namespace fixed_step_test
