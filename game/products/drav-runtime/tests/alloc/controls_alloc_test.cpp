// Controls and placements run inside the fixed tick and must never touch the heap: every global
// operator new is counted while controls, bot commands, placement checks and bot proposals (the
// support cache filling from cold) run on rift-crucible.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "arena_loader.h"
#include "control_frames.h"
#include "drav_runtime/deployable_control.h"
#include "drav_runtime/player_control_world.h"
#include "drav_runtime/power_grid_arena.h"
#include "drav_test/alloc_counter.h"
#include "power_grid/scenario.h"

namespace controls_alloc_test {

namespace {

namespace pg = drav_simulation::power_grid;
using drav_gameplay::ControlAxis;
using drav_gameplay::PlayerId;
using drav_gameplay::Team;
using drav_runtime_test::ControlFrame;
using drav_test::CountAllocations;

// A counter that saw nothing would make each zero below meaningless, so a vector known to reach
// the heap must register first.
TEST(ControlsAllocation, TheCounterSeesAllocations) {
    EXPECT_GE(drav_test::allocations_of_an_escaping_vector(), 2u);
}

// Players 0 to 11 send controls and 12 to 23 receive bot commands, so no player is driven both
// ways. Frames and the deployable request are built before counting starts, which leaves only the
// world's calls in the measured scope.
TEST(ControlsAllocation, ControlsBotCommandsAndTickCompletionAllocateNothing) {
    auto world = drav_runtime::AuthoritativePlayerControlWorld::start(12);
    drav_gameplay::DeployablePlacementAction placement{
        {1000, 0, 2000}, 0, 3, drav_gameplay::DeployableConfiguration::Cannon, false};
    const drav_runtime::PlayerControlFrame frames[] = {
        ControlFrame().forward().primary_fire().pitch(300),
        ControlFrame().strafe(ControlAxis::Negative).place(placement, 4),
        ControlFrame().yaw(ControlAxis::Positive).rocket(drav_gameplay::GuidedPayload::Emp, 20),
        ControlFrame(),
    };
    const std::optional<drav_runtime::DeployableActionRequest> deployable{
        drav_runtime::DeployableActionRequest{
            drav_gameplay::DeployableControlAction::placement(placement), 2}};
    std::size_t accepted = 0;
    {
        CountAllocations counting;
        for (std::uint64_t tick = 1; tick <= 600; ++tick) {
            for (std::uint8_t p = 0; p < 12; ++p) {
                // The sum walks each player through the four frames and keeps neighbours on
                // different ones: at tick 1 player 0 sends frame 1 and player 3 sends frame 0, and
                // at tick 2 player 0 sends frame 2.
                const auto& frame = frames[(tick + p) % std::size(frames)];
                // Only this first submission of a tick is tallied; the results of the replay and
                // the stale frame below are discarded.
                accepted += world.apply(drav_runtime_test::control(p, 1, tick, frame)).has_value();
                // A replay and a stale frame are answered without allocating either.
                (void)world.apply(drav_runtime_test::control(p, 1, tick, frame));
                (void)world.apply(drav_runtime_test::control(p, 1, tick - 1, frame));
            }
            for (std::uint8_t p = 12; p < 24; ++p) {
                // Each bot gets a fresh command for the tick. The deployable request goes along
                // only when the tick divides by 60, so ten times per bot in 600 ticks, and the
                // other ticks take the path without one.
                drav_simulation_ai::BotCommand command = drav_runtime_test::idle_bot_command(tick);
                command.translation = drav_simulation_ai::TranslationCommand::Forward;
                command.cannon = drav_simulation_ai::CannonCommand{0.25f};
                (void)world.apply_bot_command_with_deployable(
                    PlayerId{p}, command, tick % 60 == 0 ? deployable : std::nullopt);
            }
            // Closing the step and moving the tick on stay inside the counted scope, after both
            // halves of the roster have submitted.
            world.complete_fixed_step();
            world.advance_tick();
        }
        (void)world.apply(drav_runtime_test::release(0));
        EXPECT_EQ(counting.count(), 0u);
    }
    // 7200 acceptances mean that every first submission went through, so the zero count covers
    // accepted controls and not just quick refusals.
    EXPECT_EQ(accepted, 600u * 12u);
}

// The arena, match, ships and control world are all prepared before the counter exists. The
// measured part then asks for proposals and sweeps placement checks over a grid, and the closing
// checks show that both reached successful answers.
TEST(ControlsAllocation, PlacementChecksAndColdAndWarmProposalsAllocateNothing) {
    const auto& arena = drav_runtime_test::generated_arena("rift-crucible");
    auto topology = drav_runtime::power_grid_arena::prepare_power_grid_topology(
        arena, pg::testing::roomy_rules());
    ASSERT_TRUE(topology.has_value());
    pg::testing::MatchScenario scenario(pg::testing::roomy_rules(), pg::SideAssignment::Normal,
                                        std::move(*topology));
    std::vector<pg::ActorHandle> ships;
    for (const auto& [actor, x, z] : std::vector<std::tuple<const char*, int, int>>{
             {"player-00", 200, 392}, {"player-01", 280, 300}, {"player-02", 200, 536}}) {
        // Each ship is registered at the same point and then moved by writing its position, so the
        // three proposals start from different places.
        ships.push_back(scenario.register_ship(actor, Team::A, 104, 392));
        scenario.ship(actor).position = {x, z};
    }
    // Team A's near relays qualify beside its hangar root.
    for (const std::uint16_t i : {4, 6, 8})
        scenario.stage_relay(pg::SocketIndex{i}, Team::A);
    auto made = drav_runtime::AuthoritativeDeployableControlWorld::try_for(arena.data);
    ASSERT_TRUE(made.has_value());
    auto& world = *made;
    // One filled entry and two empty ones make the proposals handle a reserved place as well as
    // gaps in the list.
    const std::vector<std::optional<pg::DeployablePosition>> reserved{
        pg::DeployablePosition{400000, 0, 100000}, std::nullopt, std::nullopt};

    std::size_t proposals = 0;
    std::size_t clear = 0;
    {
        CountAllocations counting;
        // The first round meets the support cache cold. The next two repeat the same 16 seeds for
        // the same three ships, so they ask again with the cache already filled by the first.
        for (int round = 0; round < 3; ++round) {
            for (std::uint8_t seed = 0; seed < 16; ++seed) {
                for (const pg::ActorHandle ship : ships) {
                    proposals += world
                                     .placement_proposal(scenario.match(), arena.data, ship, 1,
                                                         seed, reserved)
                                     .has_value();
                }
            }
        }
        // Both bounds are included, giving 65 steps in x and 49 in z, or 3185 poses, among them
        // the corners and edges of the swept rectangle.
        for (std::int32_t x = 0; x <= 1024000; x += 16000) {
            for (std::int32_t z = 0; z <= 768000; z += 16000) {
                drav_runtime::PlacementPose pose{x, 1000, z};
                clear +=
                    world.placement_constraint(scenario.match(), arena.data, pose, std::nullopt) ==
                    pg::DeployablePlacementConstraint::None;
            }
        }
        EXPECT_EQ(counting.count(), 0u);
    }
    // These lower bounds keep the zero honest: at least one proposal was found, one pose was clear
    // and the support cache holds entries, so the calls did not all give up early.
    EXPECT_GT(proposals, 0u);
    EXPECT_GT(clear, 0u);
    EXPECT_GT(world.support_cache().size(), 0u);
}

}  // namespace

}  // namespace controls_alloc_test
