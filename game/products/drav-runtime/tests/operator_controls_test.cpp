/*
 * Turns a slot's controls into relay construction, tactical designation and deployable requests on
 * a running two-team match, and checks what each request leaves behind. meridian() builds the
 * runtime and tick_with() feeds it one control frame for one fixed tick. Where a test has to
 * choose the full flag or pass no match, it calls advance_operator_strategic_controls directly
 * instead of going through update. Results are read from state kept per slot in the relay
 * construction and deployable worlds, and from the match itself.
 */
#include <gtest/gtest.h>

#include <limits>

#include "arena_loader.h"
#include "control_frames.h"
#include "drav_runtime/runtime.h"
#include "drav_runtime/runtime_update.h"
#include "runtime_fixtures.h"

namespace operator_controls_test {

namespace {

using namespace drav_runtime;
namespace pg = drav_simulation::power_grid;
using drav_runtime_test::ControlFrame;

// These codes share one field with the numbers of MatchCommandRejectionKind, so a refused request
// stores its rejection there instead. They are written out as numbers so that renumbering the
// codes makes these tests fail.
constexpr std::uint64_t kStarted = 19;
constexpr std::uint64_t kNoCandidate = 21;

// A running host-less runtime on "iron-meridian" (arena edited by `edit`), one per team.
// Player 0 stands on pad (104, 488) of team A. The hangar root's free neighbours, socket 2 (the
// core) and socket 4 (the north relay), stand some 200 units off on the arena as it ships; here
// they are moved where they stood from the pad on the 384-unit arena: socket 2 to (80, 434),
// 59.1 units away, and socket 4 to (152, 422), 81.6 units away, both within the 90-unit
// construction range. `edit` runs after.
template <class Edit>
DravRuntime meridian(Edit edit) {
    auto arena = drav_runtime_test::load_generated_arena("iron-meridian");
    // The squared distances from the pad are 24*24 + 54*54 = 3492 for socket 2 and 48*48 + 66*66 =
    // 6660 for socket 4. Both are under 90*90 = 8100, and socket 2 is the nearer.
    arena.data.sockets[2].world_x = 104 - 24;
    arena.data.sockets[2].world_z = 488 - 54;
    arena.data.sockets[4].world_x = 104 + 48;
    arena.data.sockets[4].world_z = 488 - 66;
    // The edit has to come before activation, because the arena is moved into the runtime there.
    edit(arena);
    DravRuntime runtime = DravRuntime::server_defaults(RuntimeShipProducts{}, std::nullopt);
    // These are EXPECT checks because the ASSERT macros return without a value and cannot be used
    // in a function that returns one. A failed step is reported, but the later ones still run.
    EXPECT_TRUE(runtime.activate_arena(std::move(arena)));
    EXPECT_TRUE(runtime.start_player_control_world(1));
    EXPECT_TRUE(runtime.start_power_grid_match(2, 0));
    EXPECT_TRUE(runtime.initialize());
    return runtime;
}

DravRuntime meridian() {
    return meridian([](arena_data::PreparedArena&) {});
}

// Submits player 0's frame for the next input tick and runs one fixed tick.
void tick_with(DravRuntime& runtime, std::uint64_t& input_tick, const PlayerControlFrame& frame) {
    // The counter belongs to the caller and is raised first, so a test's first frame carries tick
    // 1 and later frames carry on from there.
    ++input_tick;
    ASSERT_TRUE(runtime.apply_player_control(drav_runtime_test::control(0, 1, input_tick, frame)));
    ASSERT_TRUE(runtime.update(1.0f / 60.0f));
    // The tests count presses per tick, so one call must run exactly one tick. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    ASSERT_EQ(runtime.last_update_report().ticks_run, 1);
}

// A request is made when the control goes from up to down, found by comparing it with the slot's
// previous_control. Thirty held ticks are therefore one press.
TEST(RelayConstruction, AHeldControlRequestsOnceAndANewPressAgain) {
    DravRuntime runtime = meridian();
    std::uint64_t input_tick = 0;
    for (int i = 0; i < 30; ++i)
        tick_with(runtime, input_tick, ControlFrame().deploy_power_node());
    const auto& slot = runtime.relay_construction_world.slot(0);
    EXPECT_EQ(slot.request_counter, 1u);
    ASSERT_TRUE(slot.last_result.has_value());
    // The result still names socket 2 after 29 more held ticks, since a held control does not
    // write a new one.
    EXPECT_EQ(*slot.last_result, (RelayConstructionResult{kStarted, 0, 2}));
    EXPECT_TRUE(
        runtime.power_grid_match->network().socket(pg::SocketIndex{2}).structure.has_value());

    // One tick with the control up clears previous_control; without it the next frame would count
    // as still held.
    tick_with(runtime, input_tick, ControlFrame());
    EXPECT_FALSE(runtime.relay_construction_world.slot(0).previous_control);
    tick_with(runtime, input_tick, ControlFrame().deploy_power_node());
    // The counter rises for the press itself, even though the match then refuses the request.
    EXPECT_EQ(runtime.relay_construction_world.slot(0).request_counter, 2u);
    // The second press found socket 4 but could not pay for it.
    ASSERT_TRUE(runtime.relay_construction_world.slot(0).last_result.has_value());
    EXPECT_EQ(runtime.relay_construction_world.slot(0).last_result->socket, 4);
    EXPECT_EQ(runtime.relay_construction_world.slot(0).last_result->code,
              static_cast<std::uint64_t>(pg::MatchCommandRejectionKind::InsufficientEnergy));
}

// A press with no socket in reach is a request too: it gets a result of its own, with socket 0 as
// filler, and it moves the counter.
TEST(RelayConstruction, NoCandidateRecords21AndStillCounts) {
    DravRuntime runtime = meridian();
    // The match is dropped and started again after the rule is changed, so that the new one runs
    // with range 10. Socket 2, at 59.1 units, is then out of reach.
    runtime.power_grid_match.reset();
    runtime.rules.construction_range = 10;
    ASSERT_TRUE(runtime.start_power_grid_match(2, 0));
    // Adding one to the largest value would wrap to 0. The counter is expected to go to 1 instead,
    // so 0 keeps meaning that nothing was requested yet.
    runtime.relay_construction_world.slot_mut(0).request_counter =
        std::numeric_limits<std::uint64_t>::max();
    std::uint64_t input_tick = 0;
    tick_with(runtime, input_tick, ControlFrame().deploy_power_node());
    EXPECT_EQ(runtime.relay_construction_world.slot(0).request_counter, 1u);
    EXPECT_EQ(runtime.relay_construction_world.slot(0).last_result,
              (RelayConstructionResult{kNoCandidate, 0, 0}));
}

// Squared distances decide. Socket 2 has 3492; the mirrored socket 4 has the same 3492 and loses
// the tie, at (116, 470) it has 12*12 + 18*18 = 468 and wins, and at (152, 422) it has 6660 and
// loses.
TEST(RelayConstruction, TheNearestSocketWinsAndATieGoesToTheLowerIndex) {
    struct Case {
        const char* name;
        std::int32_t x4, z4;  // socket 4 moved to
        std::uint16_t expected;
    };
    // Socket 2 lies (-24, -54) from the ship.
    for (const Case& c : {Case{"mirror", 104 + 24, 488 - 54, 2}, Case{"nearer", 116, 470, 4},
                          Case{"farther", 152, 422, 2}}) {
        SCOPED_TRACE(c.name);
        // This edit runs after meridian's own moves, so it replaces the position given to socket 4
        // and leaves socket 2 where it was put.
        DravRuntime runtime = meridian([&](arena_data::PreparedArena& arena) {
            arena.data.sockets[4].world_x = c.x4;
            arena.data.sockets[4].world_z = c.z4;
        });
        std::uint64_t input_tick = 0;
        tick_with(runtime, input_tick, ControlFrame().deploy_power_node());
        EXPECT_EQ(runtime.relay_construction_world.slot(0).last_result,
                  (RelayConstructionResult{kStarted, 0, c.expected}));
    }
}

TEST(RelayConstruction, NotFullOnlyRemembersTheControl) {
    DravRuntime runtime = meridian();
    // The frame is applied without an update, so no tick has looked at the control before the
    // direct call below.
    ASSERT_TRUE(runtime.apply_player_control(
        drav_runtime_test::control(0, 1, 1, ControlFrame().deploy_power_node())));
    runtime_update::advance_operator_strategic_controls(
        false, &*runtime.player_control_world, &*runtime.power_grid_match,
        runtime.relay_construction_world, &*runtime.deployable_control_world, &*runtime.arena);
    EXPECT_TRUE(runtime.relay_construction_world.slot(0).previous_control);
    EXPECT_EQ(runtime.relay_construction_world.slot(0).request_counter, 0u);
    // Held into the first full tick: not a new press.
    runtime_update::advance_operator_strategic_controls(
        true, &*runtime.player_control_world, &*runtime.power_grid_match,
        runtime.relay_construction_world, &*runtime.deployable_control_world, &*runtime.arena);
    // The tick that was not full already stored the control as down. A press that begins in such a
    // tick has to be released and pressed again to make a request.
    EXPECT_EQ(runtime.relay_construction_world.slot(0).request_counter, 0u);
}

// A bot's DeployPowerNode mission does not count as the control being pressed: it neither makes a
// request nor sets previous_control.
TEST(RelayConstruction, BotSlotsNeverRequest) {
    DravRuntime runtime = meridian();
    auto command = drav_runtime_test::idle_bot_command(1);
    command.mission.kind = drav_simulation_ai::MissionCommandKind::DeployPowerNode;
    ASSERT_TRUE(runtime.player_control_world->apply_bot_command_with_deployable(
        drav_gameplay::PlayerId{0}, command, std::nullopt));
    ASSERT_TRUE(runtime.update(1.0f / 60.0f));
    EXPECT_EQ(runtime.relay_construction_world.slot(0).request_counter, 0u);
    EXPECT_FALSE(runtime.relay_construction_world.slot(0).previous_control);
}

TEST(TacticalDesignation, RemoteRequestsReachTheMatchAndInvalidOnesAreIgnored) {
    DravRuntime runtime = meridian();
    std::uint64_t input_tick = 0;
    // This refers to the match's own record, so each check below sees the state after the latest
    // tick.
    const auto& designation = runtime.power_grid_match->designation(drav_gameplay::Team::A);
    // A negative revision never reaches the match.
    tick_with(runtime, input_tick, ControlFrame().clear_designation(-1));
    EXPECT_FALSE(designation.request_revision.has_value());
    // A socket beyond the compact range is ignored too.
    tick_with(runtime, input_tick, ControlFrame().designate(70000, 1));
    // Socket indices are 16 bits wide, at most 65535. Cut down to 16 bits, 70000 would name socket
    // 4464, so it has to be rejected before it is narrowed.
    EXPECT_FALSE(designation.request_revision.has_value());
    // The match takes a clear request with its first revision and names the issuer.
    tick_with(runtime, input_tick, ControlFrame().clear_designation(1));
    // Revision 1 is still accepted, so the ignored request that carried the same revision did not
    // use it up.
    EXPECT_EQ(designation.request_revision, std::optional<std::int32_t>(1));
    EXPECT_EQ(designation.issuer, std::optional(pg::ActorHandle{0}));
    EXPECT_FALSE(designation.designated);
}

TEST(DeployableRequests, ABotSlotsPlacementReachesTheField) {
    DravRuntime runtime = meridian();
    auto& world = *runtime.deployable_control_world;
    // The pose comes from the deployable world's own proposal for this actor, which spares the
    // test from knowing coordinates that the placement rules accept.
    const auto proposal = world.placement_proposal(*runtime.power_grid_match, runtime.arena->data,
                                                   pg::ActorHandle{0}, 0, 0, {});
    ASSERT_TRUE(proposal.has_value()) << "a pose around team A's powered sockets";
    const drav_gameplay::DeployablePlacementAction action =
        drav_runtime_test::placement_action(*proposal);
    // Unlike a relay mission, a bot's deployable request is passed along with its command.
    // Revision 7 is any recognisable number; it must come back in the result.
    ASSERT_TRUE(runtime.player_control_world->apply_bot_command_with_deployable(
        drav_gameplay::PlayerId{0}, drav_runtime_test::idle_bot_command(1),
        DeployableActionRequest{drav_gameplay::DeployableControlAction::placement(action), 7}));
    ASSERT_TRUE(runtime.update(1.0f / 60.0f));
    const auto& result = world.result(0);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->revision, 7u);
    EXPECT_EQ(result->outcome.kind, pg::DeployableRequestOutcome::Kind::Placed)
        << pg::to_string(result->outcome);
    ASSERT_TRUE(result->deployable.has_value());
    // The field count shows that one object was added, and the lookup shows that the id in the
    // result is the one the field knows it by.
    EXPECT_EQ(runtime.power_grid_match->deployables().len(), 1u);
    EXPECT_TRUE(runtime.power_grid_match->deployables().find(*result->deployable) != nullptr);
}

// The same cancel request stays in the slot and is answered again on each run, so one frame is
// enough to see each outcome in turn.
TEST(DeployableRequests, OutcomesWithoutAFullTickOrABinding) {
    DravRuntime runtime = meridian();
    ASSERT_TRUE(runtime.apply_player_control(
        drav_runtime_test::control(0, 1, 1, ControlFrame().cancel_deployable(3))));
    // Dereferencing the result requires that the run has answered slot 0; the request applied
    // above sees to that.
    auto run = [&](bool full) {
        runtime_update::advance_operator_strategic_controls(
            full, &*runtime.player_control_world,
            runtime.power_grid_match ? &*runtime.power_grid_match : nullptr,
            runtime.relay_construction_world, &*runtime.deployable_control_world, &*runtime.arena);
        return *runtime.deployable_control_world->result(0);
    };
    using Rejection = pg::DeployableRequestRejection;
    // The match exists here; a tick that is not full is answered as if it were inactive.
    EXPECT_EQ(run(false).outcome, pg::DeployableRequestOutcome::rejected(Rejection::MatchInactive));
    EXPECT_EQ(run(false).revision, 3u);
    // Clearing the bindings leaves the pending request in place but takes away the actor it would
    // act for.
    runtime.player_control_world->clear_bindings();
    EXPECT_EQ(run(true).outcome,
              pg::DeployableRequestOutcome::rejected(Rejection::OperatorUnknown));
    EXPECT_FALSE(run(true).deployable.has_value());
    runtime.power_grid_match.reset();
    // The bindings are still cleared, so both reasons apply now. The missing match is reported
    // first.
    EXPECT_EQ(run(true).outcome, pg::DeployableRequestOutcome::rejected(Rejection::MatchInactive));
}

// Each axis differs by 2147483647 + 2147483648 = 4294967295, which does not fit 32 signed bits.
// The sum of the two squares is about 3.7e19, above the 64-bit limit of about 1.8e19, so the
// result needs 128 bits.
TEST(ConstructionDistance, TheFarthestI32PairIsExactAndDefined) {
    const drav_core::numeric::u128 expected = drav_core::numeric::u128{2} *
                                              ((drav_core::numeric::u128{1} << 32) - 1) *
                                              ((drav_core::numeric::u128{1} << 32) - 1);
    // The lowest value is written as a subtraction because 2147483648 does not fit an int before
    // the minus sign is applied.
    EXPECT_TRUE(runtime_update::planar_distance_squared(2147483647, 2147483647, -2147483647 - 1,
                                                        -2147483647 - 1) == expected);
    EXPECT_TRUE(runtime_update::planar_distance_squared(3, 4, 0, 0) == 25);
}

}  // namespace

}  // namespace operator_controls_test
