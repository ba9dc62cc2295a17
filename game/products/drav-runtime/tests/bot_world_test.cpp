// The bot world inside the server's runtime: starting it, the outer tick over a staged 12-vs-12
// match (commands written for every bot, plans, the planning gate, remote slots), the match
// commands, the snapshots and the planning services.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "arena_loader.h"
#include "control_frames.h"
#include "drav_runtime/bot_world.h"
#include "drav_runtime/bot_world_services.h"
#include "drav_runtime/physical_strategic_world.h"
#include "drav_runtime/runtime.h"
#include "drav_simulation/power_grid/rules.h"
#include "drav_simulation_ai/decoy_flare.h"
#include "drav_test/python.h"
#include "drav_test/split_mix.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"
#include "weapon_references.h"

namespace bot_world_test {

namespace {

using drav_gameplay::PlayerId;
using drav_runtime::AuthoritativeBotWorld;
using drav_runtime::DravRuntime;
using drav_runtime::PlayerControlAuthority;
using drav_runtime::bot_world::BotLivenessSnapshot;
using drav_runtime::bot_world::BotMissionExecution;
using drav_runtime::bot_world::BotWorldContext;
using drav_runtime::bot_world::BotWorldStartErrorKind;
using drav_runtime::bot_world::BotWorldUpdateErrorKind;
namespace ai = drav_simulation_ai;
namespace pg = drav_simulation::power_grid;

// Tests with fixed places, such as the lanes around socket 9 and the ship moved to 512, 384, are
// tied to the layout of this arena, so choosing another one means recomputing those coordinates.
constexpr const char* kArena = "rift-crucible";

// The arena, the match, the ships, the active ship and the controls are dereferenced without a
// check, so they must exist. The three optional worlds become null pointers when absent. Those
// pointers aim into the runtime, so the context is built anew for each advance and must not
// outlive it.
BotWorldContext context_of(DravRuntime& runtime, std::uint64_t revision) {
    return BotWorldContext{
        *runtime.arena,
        *runtime.power_grid_match,
        *runtime.physical_ship_world,
        *runtime.active_ship(),
        *runtime.player_control_world,
        *runtime.power_grid_match,
        runtime.plasma_weapon_world ? &*runtime.plasma_weapon_world : nullptr,
        runtime.guided_weapon_world ? &*runtime.guided_weapon_world : nullptr,
        runtime.deployable_control_world ? &*runtime.deployable_control_world : nullptr,
        revision};
}

// A running match of `per_team` bots a side with its ships staged and the bots started.
DravRuntime staged_bot_match(std::uint8_t per_team) {
    // Ships are staged before the bots start, so the first advance already finds ships to fly. The
    // start is checked with EXPECT because the fatal ASSERT macros of GoogleTest only work in
    // functions returning void; a failed start is therefore reported but the runtime is still
    // returned.
    DravRuntime runtime = drav_runtime_test::server_runtime(kArena, per_team);
    drav_runtime_test::stage_ship_records(runtime);
    const auto started = runtime.start_bot_world();
    EXPECT_TRUE(started) << (started ? "" : std::string(started.error().message()));
    return runtime;
}

// One fixed tick of the clocks, then the bots, as the runtime orders them on a full tick.
std::expected<void, drav_runtime::BotWorldUpdateError> bot_tick(DravRuntime& runtime) {
    // The clocks move first, so the bots plan against the tick that has just begun. A failure here
    // is only recorded, and the advance of the bots still runs and returns its own result to the
    // caller.
    const auto clocks = drav_runtime_test::advance_fixed_ticks(runtime, 1);
    EXPECT_TRUE(clocks);
    // The arena epoch serves as the navigation revision. It must not be zero, because the advance
    // refuses that value as an inconsistent composition.
    return runtime.bot_world->advance(context_of(runtime, runtime.arena_epoch));
}

// The checks run from the phase of the runtime, through a world that is already active, to the
// missing parts. Each case breaks one thing, or several with one expected winner, so reordering
// the checks in the start shows up as a different message.
TEST(BotWorldStart, RefusesInTheOrderOfItsChecks) {
    DravRuntime stopped = drav_runtime_test::server_runtime(kArena, 2);
    // Everything else in this runtime is still present, so the phase alone must cause the refusal.
    stopped.phase = drav_runtime::RuntimePhase::Stopped;
    auto refused = stopped.start_bot_world();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, BotWorldStartErrorKind::RuntimeStopped);
    EXPECT_EQ(refused.error().message(), "cannot start bot world while runtime is Stopped");

    // Already active wins even when the arena and the match are gone.
    DravRuntime active = drav_runtime_test::server_runtime(kArena, 2);
    ASSERT_TRUE(active.start_bot_world());
    // With two required parts removed, a start that looked for parts first would complain about
    // the arena. Getting the message about the active world instead proves which check comes
    // first.
    active.arena.reset();
    active.power_grid_match.reset();
    refused = active.start_bot_world();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "authoritative bot world already active");

    // Each row removes one required part from an otherwise complete runtime. The lambdas capture
    // nothing, which is what lets them convert to the plain function pointer in the row.
    struct Row {
        const char* name;
        void (*strip)(DravRuntime&);
        const char* text;
    };
    const Row rows[] = {
        {"arena", [](DravRuntime& r) { r.arena.reset(); }, "bot world requires an admitted arena"},
        {"ship", [](DravRuntime& r) { r.ship_products.reset(); },
         "bot world requires an admitted ship"},
        {"match", [](DravRuntime& r) { r.power_grid_match.reset(); },
         "bot world requires a power-grid match"},
        {"controls", [](DravRuntime& r) { r.player_control_world.reset(); },
         "bot world requires a player-control world"},
    };
    for (const Row& row : rows) {
        // A fresh runtime per row is needed because stripping is destructive; a shared one would
        // lose more parts with each row and keep reporting the first missing one.
        DravRuntime runtime = drav_runtime_test::server_runtime(kArena, 2);
        row.strip(runtime);
        const auto result = runtime.start_bot_world();
        ASSERT_FALSE(result) << row.name;
        EXPECT_EQ(result.error().message(), row.text) << row.name;
        // A refused start must leave no partly built world behind, or the next attempt would be
        // told that one is already active.
        EXPECT_FALSE(runtime.bot_world) << row.name;
    }
}

// The accepted range is 1 to 12 bots a side. The values 0 and 13 lie just outside it, and 12,
// which gives 24 slots, is accepted at the end.
TEST(BotWorldStart, RefusesAnEmptyOrOversizedRoster) {
    const DravRuntime runtime = drav_runtime_test::server_runtime(kArena, 2);
    for (const std::uint8_t per_team : {std::uint8_t{0}, std::uint8_t{13}}) {
        // The control world starts with these sizes without complaint, so the limit has to be
        // enforced by the bot world itself.
        const auto controls = drav_runtime::AuthoritativePlayerControlWorld::start(per_team);
        const auto created = AuthoritativeBotWorld::create(controls, *runtime.power_grid_match,
                                                           *runtime.arena, {}, 1);
        ASSERT_FALSE(created) << int(per_team);
        EXPECT_EQ(created.error().kind, BotWorldStartErrorKind::InvalidRoster);
        EXPECT_EQ(created.error().message(), "bot world roster is invalid");
    }
    const auto controls = drav_runtime::AuthoritativePlayerControlWorld::start(12);
    EXPECT_TRUE(
        AuthoritativeBotWorld::create(controls, *runtime.power_grid_match, *runtime.arena, {}, 1));
}

TEST(BotWorldStart, RefusesAGridBeyondTheNavigatorsBound) {
    const DravRuntime runtime = drav_runtime_test::server_runtime(kArena, 2);
    // The test edits a copy, so the arena of the runtime keeps its real dimensions and only the
    // copy handed to the creation is altered.
    arena_data::PreparedArena arena = *runtime.arena;
    // The bound is on the number of cells: 512 x 512 = 262144 is still accepted, while one more
    // column gives 513 x 512 = 262656 and is refused.
    arena.data.grid_height = 512;
    arena.data.grid_width = 512;
    EXPECT_TRUE(AuthoritativeBotWorld::create(*runtime.player_control_world,
                                              *runtime.power_grid_match, arena, {}, 1));
    arena.data.grid_width = 513;
    const auto created = AuthoritativeBotWorld::create(*runtime.player_control_world,
                                                       *runtime.power_grid_match, arena, {}, 1);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().kind, BotWorldStartErrorKind::Navigation);
    EXPECT_EQ(created.error().message(), "navigation cell capacity exceeds the safe range");
    // A zero width would give zero cells and so pass a pure upper bound. It is refused by a
    // separate check on the dimensions, with its own message.
    arena.data.grid_width = 0;
    const auto invalid = AuthoritativeBotWorld::create(*runtime.player_control_world,
                                                       *runtime.power_grid_match, arena, {}, 1);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message(),
              "navigation grid dimensions and tile size must be positive 16-bit values");
}

// The state is read after the start and before any advance, so these are the initial values: no
// plans made, no pilot counted as active, and a mission phase that already reads as complete
// because no mission has been given.
TEST(BotWorldStart, SeedIsTheOverrideAndPilotsStartFresh) {
    DravRuntime runtime = drav_runtime_test::server_runtime(kArena, 6);
    ASSERT_TRUE(runtime.start_bot_world());
    const auto world = runtime.bot_world_snapshot();
    ASSERT_TRUE(world);
    EXPECT_EQ(world->seed, 7u);  // the test kit's override
    EXPECT_EQ(world->plan_revisions[0], 0u);
    EXPECT_EQ(world->capacity_signatures[0], 0x14650fb0739d0383u);
    EXPECT_EQ(world->active_pilots, 0);
    // Six a side: slots 12 and beyond had no pilot at start.
    EXPECT_FALSE(runtime.bot_pilot(12));
    // With six a side, team A holds slots 0 to 5 and team B slots 6 to 11, so slot 7 is position 7
    // - 6 = 1 of team B, the position that decides the role checked below.
    const auto pilot = runtime.bot_pilot(7);
    ASSERT_TRUE(pilot);
    const BotLivenessSnapshot liveness = BotLivenessSnapshot::from(*pilot);
    EXPECT_EQ(liveness.assignment_reason, "none");
    EXPECT_EQ(liveness.objective, "none");
    EXPECT_EQ(liveness.target, -1);
    EXPECT_EQ(liveness.stuck_action, "none");
    EXPECT_EQ(liveness.mission_phase, "complete");
    EXPECT_EQ(liveness.role, "raider");  // position 1 of team B
    EXPECT_FALSE(liveness.transition_present);
    EXPECT_EQ(liveness.transition_from, "none");
    EXPECT_NE(liveness.flags & (1u << 6), 0u);  // the launch corridor is not cleared yet

    // Without a started bot world both queries return an empty result rather than default values,
    // so callers must test them before reading.
    DravRuntime without = drav_runtime_test::server_runtime(kArena, 6);
    EXPECT_FALSE(without.bot_world_snapshot());
    EXPECT_FALSE(without.bot_pilot(0));
}

// The run keeps its own count of the ticks on which each ship flies and then compares it with the
// counters kept by the control slots, the pilots and the world. A command that is skipped or
// written twice makes them disagree.
TEST(BotWorldAdvance, TwelveASideWriteOneCommandPerBotAndPlan) {
    DravRuntime runtime = staged_bot_match(12);
    std::array<std::uint64_t, 24> written{};
    for (int tick = 0; tick < 600; ++tick) {
        const auto advanced = bot_tick(runtime);
        ASSERT_TRUE(advanced) << advanced.error().message() << " at tick " << tick;
        for (std::uint8_t p = 0; p < 24; ++p) {
            // Counted after the advance, one per tick for a ship that is active. A ship inactive
            // for 100 of the 600 ticks would have to end with exactly 500 commands.
            if (runtime.physical_ship_world->snapshot(p)->active) ++written[p];
            // Cut and defence assignments never ask the match for anything.
            const auto pilot = runtime.bot_pilot(p);
            // The objective is optional and is dereferenced on the next line, so pilots without an
            // assignment have to be skipped first.
            if (pilot->assignment.mode == ai::AssignmentMode::None) continue;
            const auto kind = pilot->assignment.objective->directive.kind;
            if (kind == pg::ObjectiveKind::Cut || kind == pg::ObjectiveKind::DefendStructure ||
                kind == pg::ObjectiveKind::DefendHangar) {
                // This is the command applied during the tick just run, so the check covers each
                // tick and not only the final state.
                const auto& applied = runtime.player_control_world->slot(PlayerId{p})->applied;
                EXPECT_FALSE(applied.deploy_power_node || applied.capture_hangar) << int(p);
            }
        }
    }
    std::uint64_t sum = 0;
    for (std::uint8_t p = 0; p < 24; ++p) {
        const auto& slot = runtime.player_control_world->slot(PlayerId{p});
        // The sequence starts at zero and grows by one per command, so its final value is also the
        // number of commands written for this slot.
        EXPECT_EQ(slot->bot_command_sequence, written[p]) << int(p);
        EXPECT_EQ(runtime.bot_pilot(p)->trigger_sequence, written[p]) << int(p);
        // The pilot ledger counts every tick that wrote a command, and no other.
        EXPECT_EQ(runtime.bot_pilot(p)->ledger.ticks, written[p]) << int(p);
        sum += written[p];
    }
    const auto world = runtime.bot_world_snapshot();
    EXPECT_GT(sum, 0u);
    // The total of the world must equal the sum over the slots. If all 24 ships flew for the whole
    // run, both would be 24 x 600 = 14400.
    EXPECT_EQ(world->commands_applied, sum);
    EXPECT_GT(world->plan_revisions[0], 0u);
    EXPECT_GT(world->plan_revisions[1], 0u);
    EXPECT_EQ(world->capacity_violations, 0);
    // Every bot whose ship flies got an assignment; some of them steer.
    std::size_t moving = 0;
    std::uint8_t active = 0;
    for (std::uint8_t p = 0; p < 24; ++p) {
        if (!runtime.physical_ship_world->snapshot(p)->active) {
            // A bot whose ship is not flying must hold no assignment, so that it does not occupy
            // work that a flying teammate could take.
            EXPECT_EQ(runtime.bot_pilot(p)->assignment.mode, ai::AssignmentMode::None) << int(p);
            continue;
        }
        ++active;
        EXPECT_NE(runtime.bot_pilot(p)->assignment.mode, ai::AssignmentMode::None) << int(p);
        const auto& applied = runtime.player_control_world->slot(PlayerId{p})->applied;
        // Either axis counts as steering, since a bot may be turning on the spot or flying
        // straight ahead. At least one moving bot is asked for and not all, because a bot can
        // rightly stand still at a given tick.
        if (applied.flight.forward != drav_gameplay::ControlAxis::Neutral ||
            applied.flight.yaw != drav_gameplay::ControlAxis::Neutral)
            ++moving;
    }
    EXPECT_GT(moving, 0u);
    EXPECT_GT(active, 0);
    EXPECT_EQ(world->active_pilots, active);
}

// The plan tick stays the same between plans, so the list keeps only its changes and the
// differences between neighbours are the replanning intervals. Only the director of the first team
// is sampled.
TEST(BotWorldAdvance, UnchangedRostersReplanEveryFifteenMatchTicks) {
    DravRuntime runtime = staged_bot_match(3);
    std::vector<std::uint64_t> plan_ticks;
    for (int tick = 0; tick < 120; ++tick) {
        ASSERT_TRUE(bot_tick(runtime));
        const auto plan = runtime.bot_world->teams()[0].director.plan_tick();
        ASSERT_TRUE(plan);
        if (plan_ticks.empty() || plan_ticks.back() != *plan) plan_ticks.push_back(*plan);
    }
    // Three plans give two intervals. Without this minimum the loop below could pass without
    // comparing anything.
    ASSERT_GE(plan_ticks.size(), 3u);
    for (std::size_t i = 1; i < plan_ticks.size(); ++i) {
        EXPECT_EQ(plan_ticks[i] - plan_ticks[i - 1], 15u) << i;
    }
}

// Slot 1 goes from bot to remote player and back. While it is remote its pilot holds fresh state
// and writes nothing, and after the release its numbering starts over instead of continuing from
// before the takeover.
TEST(BotWorldAdvance, ARemoteSlotResetsItsPilotOnceAndResumesAtSequenceOne) {
    DravRuntime runtime = staged_bot_match(2);
    for (int tick = 0; tick < 5; ++tick)
        ASSERT_TRUE(bot_tick(runtime));
    // The pilot must have fired its sequence up to a nonzero value first, or the zero expected
    // after the takeover would prove nothing.
    ASSERT_GT(runtime.bot_pilot(1)->trigger_sequence, 0u);
    ASSERT_TRUE(runtime.apply_player_control(drav_runtime_test::control(
        1, 1, runtime.player_control_world->tick(), drav_runtime_test::ControlFrame().frame())));
    ASSERT_EQ(runtime.player_control_world->slot(PlayerId{1})->authority,
              PlayerControlAuthority::Remote);
    for (int tick = 0; tick < 3; ++tick)
        ASSERT_TRUE(bot_tick(runtime));
    const auto reset = runtime.bot_pilot(1);
    EXPECT_EQ(reset->trigger_sequence, 0u);
    EXPECT_EQ(reset->execution, BotMissionExecution{});
    EXPECT_EQ(reset->mission.tracker().phase, ai::MissionPhase::Complete);
    // Two a side make four pilots, and the one under remote control is not counted, which leaves
    // three.
    EXPECT_EQ(runtime.bot_world_snapshot()->active_pilots, 3);

    ASSERT_TRUE(runtime.apply_player_control(drav_runtime_test::release(1)));
    ASSERT_TRUE(bot_tick(runtime));
    // The slot and the pilot both restart at one on the first tick after the release. They have to
    // restart together, because the two counters are expected to stay equal while a bot flies the
    // ship.
    EXPECT_EQ(runtime.player_control_world->slot(PlayerId{1})->bot_command_sequence, 1u);
    EXPECT_EQ(runtime.bot_pilot(1)->trigger_sequence, 1u);
}

// A remote player's ship handed back on its pad still clears the launch lane in front of it; one
// handed back out in the arena has no lane to clear and is not steered back to one.
TEST(BotWorldAdvance, AShipHandedBackAwayFromItsPadHasNoLaunchLaneToClear) {
    // Both cases follow the same steps and differ only in whether the ship is moved before it is
    // released, so a different corridor state can only come from the position.
    for (const bool away : {false, true}) {
        SCOPED_TRACE(away ? "away from its pad" : "on its pad");
        DravRuntime runtime = staged_bot_match(2);
        ASSERT_TRUE(bot_tick(runtime));
        ASSERT_TRUE(runtime.apply_player_control(
            drav_runtime_test::control(1, 1, runtime.player_control_world->tick(),
                                       drav_runtime_test::ControlFrame().frame())));
        ASSERT_TRUE(bot_tick(runtime));
        // The takeover has put the safety state back to its defaults. What is seen after the
        // release was therefore decided on that tick and not left over from the first one.
        ASSERT_EQ(runtime.bot_pilot(1)->safety, ai::BotSafety{});
        if (away) {
            auto& ship = *runtime.physical_ship_world->ships[1];
            // The ship is put at 512, 384 on the ground plane, keeping its height, orientation and
            // velocity. This happens before the release, so the first tick of the returning pilot
            // already sees the new place.
            ship.transform = drav_host_api::PhysicsTransform{
                *drav_host_api::PhysicsVector3::try_new(512.0f, ship.transform.position.y(),
                                                        384.0f),
                ship.transform.orientation, ship.transform.linear_velocity};
        }
        ASSERT_TRUE(runtime.apply_player_control(drav_runtime_test::release(1)));
        ASSERT_TRUE(bot_tick(runtime));
        const auto pilot = runtime.bot_pilot(1);
        ASSERT_TRUE(pilot);
        EXPECT_EQ(pilot->safety.corridor.cleared, away);
        // Zero in both cases: away from the pad the corridor is marked as cleared at once, not by
        // counting up clear ticks.
        EXPECT_EQ(pilot->safety.corridor.clear_count, 0u);
    }
}

// Losing the ship is treated differently from a remote takeover. The mission and the trigger
// sequence survive, while the safety state is reset and no further command is written.
TEST(BotWorldAdvance, ADestroyedShipsPilotKeepsMissionAndLatchAndIsNotCounted) {
    DravRuntime runtime = staged_bot_match(2);
    for (int tick = 0; tick < 20; ++tick)
        ASSERT_TRUE(bot_tick(runtime));
    const auto before = runtime.bot_pilot(0);
    ASSERT_TRUE(before);
    ASSERT_GT(before->trigger_sequence, 0u);
    const std::uint8_t active = runtime.bot_world_snapshot()->active_pilots;
    // Clearing the flag directly imitates the loss of the ship without damage or match events, so
    // the following tick differs from the earlier ones only by this flag.
    runtime.physical_ship_world->ships[0]->active = false;
    ASSERT_TRUE(bot_tick(runtime));
    const auto after = runtime.bot_pilot(0);
    EXPECT_EQ(after->trigger_sequence, before->trigger_sequence);
    EXPECT_EQ(after->mission.assignment(), before->mission.assignment());
    EXPECT_EQ(after->mission.tracker(), before->mission.tracker());
    EXPECT_EQ(after->safety, drav_simulation_ai::BotSafety{});
    EXPECT_EQ(runtime.bot_world_snapshot()->active_pilots, active - 1);
    // The slot still carries the last number from before the loss. Had the tick written a command
    // for the inactive ship, it would be one higher.
    EXPECT_EQ(runtime.player_control_world->slot(PlayerId{0})->bot_command_sequence,
              before->trigger_sequence);
}

TEST(BotWorldAdvance, ALowOnEnergyPilotRecoversWithWeaponsSuppressed) {
    DravRuntime runtime = staged_bot_match(2);
    for (int tick = 0; tick < 4; ++tick)
        ASSERT_TRUE(bot_tick(runtime));
    // The value 255 stands for no recovery anchor. Checking it first shows that the anchor found
    // later was chosen because of the energy loss.
    ASSERT_EQ(runtime.bot_pilot(0)->recovery_anchor, 255);
    const auto handle = runtime.player_control_world->slot(PlayerId{0})->fleet_handle;
    const auto ship = runtime.power_grid_match->fleet().ship_by_handle(handle);
    ASSERT_TRUE(ship);
    // Left with 10 units: below every recovery threshold.
    ASSERT_TRUE(runtime.power_grid_match->spend_flight_energy(handle, ship->energy_milli - 10000));
    ASSERT_TRUE(bot_tick(runtime));
    const auto pilot = runtime.bot_pilot(0);
    EXPECT_NE(pilot->recovery_anchor, 255);
    EXPECT_GT(pilot->recovery_threshold, 10000u);
    EXPECT_FALSE(pilot->combat_committed);
    // Bit 1 of the liveness flags is expected to be set while the pilot recovers; readers of the
    // snapshot depend on this bit position.
    EXPECT_NE(BotLivenessSnapshot::from(*pilot).flags & (1u << 1), 0u);
    const auto& applied = runtime.player_control_world->slot(PlayerId{0})->applied;
    EXPECT_FALSE(applied.weapons.primary_fire);
    EXPECT_FALSE(applied.weapons.guided_ordnance);
}

// The clocks advance as on a normal tick and the context is otherwise complete, so the zero
// revision is the only reason left for the refusal.
TEST(BotWorldAdvance, NavigationRevisionZeroIsAComposition) {
    DravRuntime runtime = staged_bot_match(2);
    ASSERT_TRUE(drav_runtime_test::advance_fixed_ticks(runtime, 1));
    const auto advanced = runtime.bot_world->advance(context_of(runtime, 0));
    ASSERT_FALSE(advanced);
    EXPECT_EQ(advanced.error().kind, BotWorldUpdateErrorKind::Composition);
    EXPECT_EQ(advanced.error().message(), "bot world composition is inconsistent");
}

// The cursor starts at the newest event of the match, so older events are skipped. After each
// advance it has caught up again, and a cut lease still at revision zero on both teams shows that
// nothing in between was taken as a designation.
TEST(BotWorldAdvance, EventsFromBeforeTheStartOrByHumansNeverReachADirector) {
    DravRuntime runtime = drav_runtime_test::server_runtime(kArena, 2);
    drav_runtime_test::stage_ship_records(runtime);
    ASSERT_TRUE(runtime.start_bot_world());
    const auto cursor = runtime.bot_world->observed_events();
    EXPECT_EQ(cursor, drav_runtime::bot_world::latest_event_cursor(*runtime.power_grid_match));
    for (int tick = 0; tick < 30; ++tick)
        ASSERT_TRUE(bot_tick(runtime));
    EXPECT_EQ(runtime.bot_world->observed_events(),
              drav_runtime::bot_world::latest_event_cursor(*runtime.power_grid_match));
    for (const auto& team : runtime.bot_world->teams())
        EXPECT_EQ(team.director.cut_lease().revision, 0u);
}

// The unchanged command sequence of the match is the proof that the bad socket was stopped before
// the match was asked.
TEST(BotWorldMatchCommand, SocketOutsideTheMatchIsRejectedWithoutCallingIt) {
    DravRuntime runtime = drav_runtime_test::server_runtime(kArena, 2);
    pg::PowerGridMatch& match = *runtime.power_grid_match;
    const auto& slot = runtime.player_control_world->slot(PlayerId{0});
    const auto ship = match.fleet().ship_by_handle(slot->fleet_handle);
    ASSERT_TRUE(ship);
    const std::uint64_t sequence = match.last_command_sequence();
    // Sockets are numbered from zero, so the count itself is the first index outside the network,
    // the tightest value that must be rejected.
    const auto socket = static_cast<std::uint16_t>(match.network().socket_count());
    const BotMissionExecution rejected = drav_runtime::bot_world::execute_mission_command(
        match, *ship, drav_gameplay::Team::A, ai::MissionCommand::deploy_power_node(0, socket));
    EXPECT_EQ(rejected,
              BotMissionExecution::rejected(pg::MatchCommandRejectionKind::TargetInvalid));
    EXPECT_EQ(match.last_command_sequence(), sequence);
    // A default command asks for nothing and gives the default execution, which is not a
    // rejection.
    EXPECT_EQ(drav_runtime::bot_world::execute_mission_command(match, *ship, drav_gameplay::Team::A,
                                                               ai::MissionCommand{}),
              BotMissionExecution{});
    EXPECT_EQ(drav_runtime::bot_world::to_debug_string(rejected),
              "Rejected(power-grid target is invalid)");
}

// Two matches are set up alike and ticked alike, but only the second is read between its ticks. If
// taking a snapshot changed any state, such as a counter or a random draw, the two could drift
// apart by the end.
TEST(BotWorldSnapshots, AreValuesThatDoNotChangeTheNextAdvance) {
    DravRuntime a = staged_bot_match(3);
    DravRuntime b = staged_bot_match(3);
    for (int tick = 0; tick < 40; ++tick) {
        ASSERT_TRUE(bot_tick(a));
        // Snapshots of b between its ticks must leave it ticking like a.
        const auto first = b.bot_world_snapshot();
        // Two snapshots in a row without a tick between them must be equal, which would catch a
        // read that alters what the next read returns.
        EXPECT_EQ(first, b.bot_world_snapshot());
        for (std::uint8_t p = 0; p < 6; ++p)
            EXPECT_EQ(BotLivenessSnapshot::from(*b.bot_pilot(p)),
                      BotLivenessSnapshot::from(*b.bot_pilot(p)));
        ASSERT_TRUE(bot_tick(b));
    }
    EXPECT_EQ(a.bot_world_snapshot(), b.bot_world_snapshot());
    for (std::uint8_t p = 0; p < 6; ++p) {
        // Comparing the applied commands as well covers what the bots did on the last tick, beyond
        // what the snapshots report.
        EXPECT_EQ(a.player_control_world->slot(PlayerId{p})->applied,
                  b.player_control_world->slot(PlayerId{p})->applied);
    }
}

// A sixtieth of a second is not a whole number of milliseconds, so the remainder is carried in
// sixtieths. From zero: 1000 / 60 gives 16 and keeps 40, 1040 / 60 gives 17 and keeps 20, 1020 /
// 60 gives 17 and keeps 0. Three ticks make 50 ms, and 60 ticks make 1000.
TEST(BotWorldServices, SixtyPilotTicksMakeExactlyOneSecond) {
    std::uint32_t carry = 0;
    std::uint32_t total = 0;
    for (int tick = 0; tick < 60; ++tick) {
        const std::uint32_t elapsed =
            drav_runtime::bot_world::planning::elapsed_milliseconds(carry);
        EXPECT_TRUE(elapsed == 16 || elapsed == 17) << tick;
        EXPECT_LT(carry, 60U);
        total += elapsed;
    }
    EXPECT_EQ(total, 1000U);
    EXPECT_EQ(carry, 0U);
    // The first tick observes 16 ms and keeps 40 for the next.
    carry = 0;
    EXPECT_EQ(drav_runtime::bot_world::planning::elapsed_milliseconds(carry), 16U);
    EXPECT_EQ(carry, 40U);
    // A carry beyond what a sum can hold saturates instead of wrapping.
    carry = std::numeric_limits<std::uint32_t>::max() - 10;
    EXPECT_EQ(drav_runtime::bot_world::planning::elapsed_milliseconds(carry),
              std::numeric_limits<std::uint32_t>::max() / 60);
    EXPECT_EQ(carry, std::numeric_limits<std::uint32_t>::max() % 60);
}

TEST(BotWorldSnapshots, LivenessRowsLabelAndTargetEachAssignment) {
    using pg::ObjectiveDirective;
    using pg::PhysicalSide;
    using pg::SocketIndex;
    // The reason text follows from the mode, the objective text from the directive, and the target
    // is the socket number or, for hangars and patrols, the side, with A as 0 and B as 1. A target
    // of -1 means none.
    struct Row {
        const char* name;
        std::optional<ObjectiveDirective> directive;
        ai::AssignmentMode mode;
        std::string_view reason;
        std::string_view objective;
        std::int32_t target;
    };
    const Row rows[] = {
        {"unassigned", std::nullopt, ai::AssignmentMode::None, "none", "none", -1},
        // A stale objective without a mode still counts as no assignment.
        {"objective without mode", ObjectiveDirective::expand(SocketIndex{4}),
         ai::AssignmentMode::None, "none", "none", -1},
        {"recover with the hangar flag",
         ObjectiveDirective::recover(SocketIndex{7}, PhysicalSide::B), ai::AssignmentMode::Scored,
         "best_bounded_bid", "recover", 7},
        {"attack hangar of side 1", ObjectiveDirective::attack_hangar(PhysicalSide::B),
         ai::AssignmentMode::Mandatory, "mandatory_coverage", "attack-hangar", 1},
        {"designated cut",
         ObjectiveDirective::cut(SocketIndex{11}, 3, pg::CutStatus::PowerCore, true),
         ai::AssignmentMode::DesignatedCut, "player_designation", "cut", 11},
        {"defend hangar", ObjectiveDirective::defend_hangar(PhysicalSide::A),
         ai::AssignmentMode::Kept, "retained_useful_work", "defend", 0},
        {"reserve patrol", ObjectiveDirective::reserve_patrol(PhysicalSide::B),
         ai::AssignmentMode::ReservePatrol, "home_reserve_patrol", "reserve-patrol", 1},
    };
    for (const Row& row : rows) {
        drav_runtime::bot_world::BotPilotSnapshot pilot;
        // The objective is set even when the mode is none, so the second row really holds a stale
        // objective that the labels have to ignore.
        if (row.directive) pilot.assignment.objective = pg::PowerGridObjective{5, *row.directive};
        pilot.assignment.mode = row.mode;
        const BotLivenessSnapshot liveness = BotLivenessSnapshot::from(pilot);
        EXPECT_EQ(liveness.assignment_reason, row.reason) << row.name;
        EXPECT_EQ(liveness.objective, row.objective) << row.name;
        EXPECT_EQ(liveness.target, row.target) << row.name;
        // Bit 3 must stay clear for all of these rows, since none of them changes anything in the
        // pilot besides its assignment.
        EXPECT_EQ(liveness.flags & (1u << 3), 0u) << row.name;
    }
}

// The key lets members of one squad recognise each other: same team and same target give the same
// number. The role mask has one bit per role present, so it does not reveal how many bots share a
// role.
TEST(BotWorldSnapshots, AnAttackSquadKeysItsTargetAndTeamAndCountsItsRoles) {
    using pg::ObjectiveDirective;
    using pg::PhysicalSide;
    DravRuntime runtime = drav_runtime_test::server_runtime(kArena, 12);
    const pg::PowerGridMatch& match = *runtime.power_grid_match;
    namespace bw = drav_runtime::bot_world;

    // Team 1 sends four bots at the hangar of side 1: key 1 + 65536 + 131072.
    auto hangar = ai::TeamDirector::create(1, 8);
    ASSERT_TRUE(hangar);
    // The third value is the bot number. Four bots with two raiders among them give four members
    // but only three role bits. The list is out of order by bot number on purpose of the check:
    // each of them must still be found.
    const std::vector<ai::BotSnapshot> four{{900, 400, 13, ai::BotRole::Raider},
                                            {900, 410, 12, ai::BotRole::Builder},
                                            {900, 420, 14, ai::BotRole::Guardian},
                                            {900, 430, 16, ai::BotRole::Raider}};
    const std::vector<pg::PowerGridObjective> assault{
        {50, ObjectiveDirective::attack_hangar(PhysicalSide::B)}};
    ASSERT_TRUE(hangar->plan(match, four, assault));
    for (const std::uint8_t bot : {12, 13, 14, 16}) {
        const auto squad = bw::attack_squad_snapshot(*hangar, bot);
        ASSERT_TRUE(squad) << int(bot);
        EXPECT_EQ(squad->key, 196609u);
        EXPECT_EQ(squad->members, 4);
        EXPECT_EQ(squad->role_mask, 0b111);
    }
    EXPECT_FALSE(bw::attack_squad_snapshot(*hangar, 15));  // not in the roster

    // Team 0's lone raider on the cut of socket 9: the socket is the key; a defender has none.
    auto cut = ai::TeamDirector::create(0, 8);
    ASSERT_TRUE(cut);
    const std::vector<ai::BotSnapshot> one{{100, 400, 1, ai::BotRole::Raider}};
    const std::vector<pg::PowerGridObjective> cuts{
        {50, ObjectiveDirective::cut(pg::SocketIndex{9}, 1, pg::CutStatus::PowerCore, false)}};
    ASSERT_TRUE(cut->plan(match, one, cuts));
    const auto squad = bw::attack_squad_snapshot(*cut, 1);
    ASSERT_TRUE(squad);
    EXPECT_EQ(squad->key, 9u);
    EXPECT_EQ(squad->members, 1);
    // A lone raider sets only bit 1, which fixes the place of that role in the mask.
    EXPECT_EQ(squad->role_mask, 0b010);
    const std::vector<pg::PowerGridObjective> defence{
        {96, ObjectiveDirective::defend_structure(pg::SocketIndex{8})}};
    // A new plan replaces the previous one, so the same bot that had a squad for the cut has none
    // once it defends.
    ASSERT_TRUE(cut->plan(match, one, defence));
    EXPECT_FALSE(bw::attack_squad_snapshot(*cut, 1));
}

TEST(BotWorldSnapshots, CapacityViolationsOfBothTeamsSaturateAt255) {
    struct Row {
        std::uint64_t a;
        std::uint64_t b;
        std::uint8_t total;
    };
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // The sum 200 + 100 = 300 is held at 255, and 254 + 1 reaches 255 exactly. The rows with the
    // largest 64-bit value matter most: that value plus 1 wraps to 0 if the two are added before
    // they are limited.
    const Row rows[] = {{0, 0, 0},     {3, 4, 7},      {200, 100, 255}, {254, 1, 255},
                        {255, 0, 255}, {kMax, 1, 255}, {1, kMax, 255},  {kMax, kMax, 255}};
    for (const Row& row : rows) {
        EXPECT_EQ(drav_runtime::bot_world::planning::capacity_violation_total(row.a, row.b),
                  row.total)
            << row.a << " + " << row.b;
    }
}

TEST(BotWorldServices, TruncatedWorldPositionSaturatesToZeroOutsideI32) {
    struct Row {
        float in;
        std::int32_t out;
    };
    // Fractions are dropped toward zero, so -3.7 becomes -3 and not -4. In C++ converting a NaN or
    // an out-of-range float to an integer is undefined, so such input must be caught before the
    // cast. The last row is the largest float below 2^31 and must still convert.
    const Row rows[] = {{2.9F, 2},   {-3.7F, -3},  {std::numeric_limits<float>::quiet_NaN(), 0},
                        {3.0e9F, 0}, {-3.0e9F, 0}, {2147483520.0F, 2147483520}};
    for (const Row& row : rows) {
        EXPECT_EQ(
            drav_runtime::bot_world::mission_navigation::truncated_world_position(row.in, 0).x,
            row.out)
            << row.in;
    }
}

TEST(BotWorldStructureAttack, BrakesOnlyWhenTheArrivalWouldOvershoot) {
    namespace sa = drav_runtime::bot_world::structure_attack;
    // Closing at 20 units per second with radius 2: (8 + 2 + 400 / 208)^2 reaches 11.92 units.
    EXPECT_TRUE(sa::overshoots(11.92F, 0.0F, 20.0F, 0.0F, 2.0F));
    // The sum is 8 + 2 + 1.923 = 11.923, so the distances 11.92 and 11.93 lie just on either side
    // of the limit. The 400 is the closing speed squared.
    EXPECT_FALSE(sa::overshoots(11.93F, 0.0F, 20.0F, 0.0F, 2.0F));
    // Moving away, without a radius, or standing on the point: no braking.
    EXPECT_FALSE(sa::overshoots(5.0F, 0.0F, -20.0F, 0.0F, 2.0F));
    EXPECT_FALSE(sa::overshoots(5.0F, 0.0F, 20.0F, 0.0F, 0.0F));
    EXPECT_FALSE(sa::overshoots(0.0F, 0.0F, 20.0F, 0.0F, 2.0F));
}

TEST(BotWorldStructureAttack, LaneIsReachedWithinTwoUnitsOrTwelveWithAClearLine) {
    namespace sa = drav_runtime::bot_world::structure_attack;
    // The first two values are the offset from the lane and the flag tells whether the line is
    // clear. Without a clear line the limit lies between 1.9 and 2.1 units; with one, 11.9 is
    // still accepted and 12.1 is not.
    EXPECT_TRUE(sa::on_lane(1.9F, 0.0F, false));
    EXPECT_FALSE(sa::on_lane(2.1F, 0.0F, false));
    EXPECT_TRUE(sa::on_lane(0.0F, 11.9F, true));
    EXPECT_FALSE(sa::on_lane(0.0F, 11.9F, false));
    EXPECT_FALSE(sa::on_lane(0.0F, 12.1F, true));
    // An infinite offset must count as not reached, even with a clear line.
    EXPECT_FALSE(sa::on_lane(std::numeric_limits<float>::infinity(), 0.0F, true));
}

TEST(BotWorldStructureAttack, ABlockedMemberStepsAsideByItsParity) {
    namespace sa = drav_runtime::bot_world::structure_attack;
    const ai::NavigationPoint aim{1000.0F, 500.0F};
    const ai::NavigationPoint lane{800.0F, 500.0F};  // the aim lies along +x from the lane
    // The point lies 172.8 units back from the aim toward the lane and 48 units to one side.
    // Member 2 gets 827.2, 548 and member 3 gets 827.2, 452, so neighbours with different parity
    // step apart instead of into each other.
    const auto even = sa::aside_point(aim, lane, 2);
    const auto odd = sa::aside_point(aim, lane, 3);
    ASSERT_TRUE(even && odd);
    EXPECT_FLOAT_EQ(even->x, 1000.0F - 172.8F);
    EXPECT_FLOAT_EQ(even->z, 500.0F + 48.0F);
    EXPECT_FLOAT_EQ(odd->x, 1000.0F - 172.8F);
    EXPECT_FLOAT_EQ(odd->z, 500.0F - 48.0F);
    // A lane on the aim point falls back to the +x direction.
    const auto same = sa::aside_point(aim, aim, 0);
    ASSERT_TRUE(same);
    EXPECT_FLOAT_EQ(same->x, 1000.0F - 172.8F);
}

// A lane is held on the ground a ship hovers on; its line of fire only counts the arena's solid
// boxes. Relay "relay-b-forward" (socket 9, at 744, 392) stands on open ground between lane walls.
TEST(BotWorldStructureAttack, LanesStandOnTheGroundAndNeedAClearLineOfFire) {
    namespace sa = drav_runtime::bot_world::structure_attack;
    DravRuntime runtime = staged_bot_match(2);
    const auto& arena = runtime.arena->data;
    const auto& rules = runtime.power_grid_match->rules();
    drav_runtime::StrategicStructureTarget tower;
    tower.socket = 9;
    const auto point = drav_runtime::target::strategic_target_point(
        arena, rules, runtime.power_grid_match->deployables().rules(), tower);
    // Two layers are checked: the query itself must succeed, and it must have found a point for
    // this socket. Only then is the double dereference below allowed.
    ASSERT_TRUE(point && *point);
    const ai::Vector3 aim{(**point)[0], (**point)[1], (**point)[2]};
    // The scratch is made for this arena and reused by all rows, so an answer must not depend on
    // the query that ran before it.
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena);
    ASSERT_TRUE(scratch);
    struct Row {
        ai::NavigationPoint lane;
        bool solution;
        const char* what;
    };
    // The first two lanes lie 744 - 664 = 80 and 392 - 330 = 62 units from the relay with nothing
    // solid between. The other two have a wall in the line of fire.
    const Row rows[] = {
        {{664.0F, 392.0F}, true, "open ground 80 units short of the relay"},
        {{744.0F, 330.0F}, true, "open ground in front of the lane wall"},
        {{752.0F, 250.0F}, false, "behind the north lane wall"},
        {{744.0F, 520.0F}, false, "behind the south lane wall"},
    };
    for (const Row& row : rows) {
        const auto solved =
            sa::planned_cannon_solution(arena, *runtime.active_ship(), *scratch, aim, row.lane);
        // A blocked lane is an ordinary answer of false, not an error, so the success of the call
        // is asserted apart from the answer.
        ASSERT_TRUE(solved) << row.what;
        EXPECT_EQ(*solved, row.solution) << row.what;
    }
}

// The same random triples go to the C++ function and to a Python script, one line of text per
// triple, and the answers are compared in order. The generator starts from a fixed seed, so a
// failing triple can be reproduced.
TEST(BotWorldTactical, DodgeSideEqualsTheOracle) {
    drav_test::SplitMix64 random{25};
    std::string input;
    std::vector<int> ours;
    for (int i = 0; i < 100; ++i) {
        const auto bot = random.below<std::uint8_t>(24);
        const auto threat = random.below<std::uint32_t>(1072);
        // The seed uses the full 64 bits and is sent as decimal text, so a side that handled it in
        // fewer bits would give itself away.
        const std::uint64_t seed = random.next();
        input += "side " + std::to_string(bot) + " " + std::to_string(threat) + " " +
                 std::to_string(seed) + "\n";
        ours.push_back(
            drav_runtime::bot_world::planning::tactical::preferred_dodge_side(bot, threat, seed));
    }
    const auto result = drav_test::run_python("splitmix64.py", {}, input);
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::string line;
    std::size_t index = 0;
    std::size_t minus = 0;
    while (std::getline(lines, line)) {
        // This guards the index against extra output lines, while the count after the loop catches
        // missing ones. Both are needed, or a script that printed nothing would pass.
        ASSERT_LT(index, ours.size());
        EXPECT_EQ(std::stoi(line), ours[index]) << "triple " << index;
        if (ours[index] < 0) ++minus;
        ++index;
    }
    EXPECT_EQ(index, ours.size());
    // Both sides occur: the bit is not stuck.
    EXPECT_GT(minus, 0u);
    EXPECT_LT(minus, ours.size());
}

TEST(BotWorldTactical, DodgeCellSpanKeepsTheDodgeLocal) {
    using drav_runtime::bot_world::planning::tactical::dodge_within_cell_span;
    struct Row {
        const char* what;
        float x, z, gx, gz;
        std::uint32_t tile;
        bool accepted;
    };
    // The span is measured in grid cells. On 12-unit tiles x = 190 is in cell 15 and 274 in cell
    // 22, seven apart and accepted, while 358 is in cell 29, fourteen apart and refused. On
    // 64-unit tiles 260 falls in cell 4 and passes from cell 0, while 330 falls in cell 5 and does
    // not.
    const Row rows[] = {
        {"along x on 12-unit tiles", 190.0F, 190.0F, 274.0F, 190.0F, 12, true},
        {"along -z on 16-unit tiles", 512.0F, 384.0F, 512.0F, 300.0F, 16, true},
        {"diagonal on 12-unit tiles", 191.0F, 191.0F, 250.4F, 250.4F, 12, true},
        {"two dodges away on 12-unit tiles", 190.0F, 190.0F, 358.0F, 190.0F, 12, false},
        {"one dodge on 64-unit tiles", 100.0F, 100.0F, 184.0F, 100.0F, 64, true},
        {"five cells on 64-unit tiles", 10.0F, 10.0F, 330.0F, 10.0F, 64, false},
        {"four cells on 64-unit tiles", 10.0F, 10.0F, 260.0F, 10.0F, 64, true},
        {"a tile of 0", 10.0F, 10.0F, 11.0F, 10.0F, 0, false},
        {"a tile beyond 2^24", 10.0F, 10.0F, 11.0F, 10.0F, 16777217, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(dodge_within_cell_span(row.x, row.z, row.gx, row.gz, row.tile), row.accepted)
            << row.what;
    // Every dodge of the full distance in any heading stays within the span on any tile size.
    for (std::uint32_t tile = 1; tile <= 64; ++tile) {
        // The start point shifts with the tile size and the heading so that dodges begin at many
        // different places inside a cell. That matters because the same distance can cross one
        // more cell boundary from one start than from another.
        for (int degrees = 0; degrees < 360; degrees += 5) {
            const float radians = static_cast<float>(degrees) * 0.017453292F;
            const float x = 200.0F + 0.37F * static_cast<float>(tile);
            const float z = 300.0F - 0.61F * static_cast<float>(degrees);
            const float gx =
                x + drav_runtime::bot_world::planning::tactical::kDodgeDistance * std::cos(radians);
            const float gz =
                z + drav_runtime::bot_world::planning::tactical::kDodgeDistance * std::sin(radians);
            ASSERT_TRUE(dodge_within_cell_span(x, z, gx, gz, tile))
                << "tile " << tile << " heading " << degrees;
        }
    }
}

// A rocket flying straight at a still ship at the rules' rocket speed: with the reaction values
// the pilot takes from the rules, every bot flares it after its reaction delay, early enough
// that the flare has risen and can lure before the rocket arrives.
TEST(BotWorldCountermeasure, EveryBotFlaresAHeadOnRocketInTimeForTheFlareToRise) {
    const drav_simulation::power_grid::PowerGridRules rules{};
    // The three reaction values must come from the rules, so a change to the flare radius, the
    // rise time or the rocket speed reaches the pilots without a second set of numbers to
    // maintain.
    const auto values = drav_runtime::bot_world::planning::flare_reaction_values(rules);
    EXPECT_EQ(values.a, rules.decoy_flare_diversion_radius);
    EXPECT_EQ(values.b, rules.decoy_flare_rise_ticks);
    EXPECT_EQ(values.c, rules.guided_speed);
    const float rate = static_cast<float>(rules.strategic_ticks_per_second);
    const float speed = static_cast<float>(rules.guided_speed);
    const float rise_seconds = static_cast<float>(rules.decoy_flare_rise_ticks) / rate;
    for (std::uint8_t bot = 0; bot < 24; ++bot) {
        for (std::uint8_t slot : {0, 1, 7, 71}) {
            // The reaction and the latch carry state from tick to tick, so each pair of bot and
            // rocket slot gets its own; a shared one could answer for a rocket seen in an earlier
            // round.
            ai::FlareReaction reaction;
            ai::PrimaryTriggerLatch latch;
            ai::FlareReactionInput input;
            input.readiness = {true, false, 0, rules.initial_energy_milli,
                               rules.decoy_flare_energy_milli};
            input.tick_rate = rules.strategic_ticks_per_second;
            input.reaction_a = values.a;
            input.reaction_b = values.b;
            input.reaction_c = values.c;
            input.bot = bot;
            ai::GuidedThreat rocket;
            rocket.slot = slot;
            // The rocket starts 900 units out on the z axis and flies toward the origin, so its
            // distance shrinks by speed / rate units with each tick.
            rocket.velocity = {0.0F, 0.0F, -speed};
            rocket.aimed_at_ship = true;
            rocket.hostile = true;
            std::optional<float> claimed_at;
            // The loop ends at the first claimed flare, when the rocket arrives, or after 90
            // ticks. In the last two cases the value stays empty and the assertion below fails.
            for (std::uint64_t tick = 0; tick < 90 && !claimed_at; ++tick) {
                const float distance = 900.0F - speed * static_cast<float>(tick) / rate;
                if (distance <= 0.0F) break;
                rocket.position = {0.0F, 0.0F, distance};
                // The span only views the local rocket, so its position has to be updated before
                // the reaction reads it, and the rocket must stay alive while the input is used.
                input.rockets = std::span<const ai::GuidedThreat>(&rocket, 1);
                input.match_tick = 1000 + tick;
                // A new frame is opened on the same latch for each tick, so claims made in one
                // tick do not carry over in the frame while the trigger state does.
                auto frame = ai::BotFrame::open(latch);
                ASSERT_TRUE(frame.has_value());
                ASSERT_TRUE(reaction.react(*frame, input).has_value());
                // Other uses can claim the same auxiliary slot, so the claim counts only if it is
                // a countermeasure. The stored value is the flight time the rocket has left, not
                // the time since the start: 300 units at 100 units per second would store 3
                // seconds.
                if (frame->auxiliary().claimed && frame->auxiliary().value.is_countermeasure())
                    claimed_at = distance / speed;
            }
            ASSERT_TRUE(claimed_at) << "bot " << int(bot) << " rocket " << int(slot);
            // The time left must be at least the time the flare needs to rise, otherwise the
            // rocket would arrive before the flare can lure it.
            EXPECT_GE(*claimed_at, rise_seconds) << "bot " << int(bot) << " rocket " << int(slot);
        }
    }
}

}  // namespace

}  // namespace bot_world_test
