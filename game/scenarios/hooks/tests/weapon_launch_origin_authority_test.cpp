// The hosted half of the launch-origin run over a started rift-crucible duel: the target choice
// and isolation with its state lines, the client half's staging with its refusals, the rocket
// retirement's refusal, the report and the authority-spawn lines, and its hook on a hosted
// authority.
#include "drav_scenario_hooks/weapon_launch_origin_authority.h"

#include "drav_core/bits.h"
#include "drav_host_api/physics.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_runtime/runtime.h"
#include "drav_scenario_hooks/bot_parity_run.h"
#include "drav_scenarios/launch_origin_staging.h"
#include "drav_test/python.h"
#include "fake_datagram_transport.h"
#include "recording_physics_world.h"
#include "rendered_fixture.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

#include <gtest/gtest.h>

#include <bit>
#include <sstream>

#include <fmt/format.h>

namespace weapon_launch_origin_authority_test {

namespace {

using drav_gameplay::PlayerId;
using drav_runtime::DravRuntime;
using drav_runtime_test::PhysicsCall;
using drav_runtime_test::RecordingPhysicsWorld;
using drav_scenario_hooks::weapon_launch_origin::AuthorityState;
using drav_scenario_hooks::weapon_launch_origin::LaunchOriginAuthorityRun;
using drav_scenarios::WeaponLaunchOriginCase;
namespace launch = drav_scenarios::launch_origin_staging;

// Two ships a side: seats 0 and 1 form the owner's team, seats 2 and 3 the opponents. Each filled
// slot is made active, because a run neither arms for an inactive owner nor picks an inactive
// target. Tests then spoil single ships from this ready state.
DravRuntime duel() {
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    drav_runtime_test::stage_ship_records(runtime);
    for (auto& slot : runtime.physical_ship_world->ships)
        if (slot) slot->active = true;
    return runtime;
}

// A run for the player in seat 0. It starts out waiting and does not see the runtime until a test
// passes it to one of its calls.
LaunchOriginAuthorityRun fixture() {
    return LaunchOriginAuthorityRun(PlayerId{0});
}

// The expected text of one state change. The bracketed tag is part of the message itself, besides
// the category that the log keeps separately.
std::string state_line(std::string_view from, std::string_view to) {
    return fmt::format("[scenario-state] scenario=weapon-launch-origin-authority from={} to={}",
                       from, to);
}

// Formats a float as the eight hex digits of its 32-bit pattern, quoted for JSON: 1.5 becomes
// "3fc00000" and -2.0 becomes "c0000000". The oracle thus gets the exact value with no decimal
// rounding, and negative zero stays distinct from zero.
std::string hex(float value) {
    return fmt::format("\"{:08x}\"", drav_core::bit_cast<std::uint32_t>(value));
}
std::string hex3(float x, float y, float z) {
    return "[" + hex(x) + "," + hex(y) + "," + hex(z) + "]";
}

// Joins the requests into one JSON array, passes it to the Python script and returns what it
// prints, one entry per output line. Callers index the result by the position of their request, so
// the script has to answer each request with exactly one line, in order. The expected wording
// therefore comes from an implementation separate from the C++ formatter.
std::vector<std::string> oracle(const std::vector<std::string>& requests) {
    std::string json = "[";
    for (std::size_t i = 0; i < requests.size(); ++i)
        json += (i ? "," : "") + requests[i];
    const auto result = drav_test::run_python(
        drav_test::source_path("game/scenarios/oracles/acceptance_lines.py"), {}, json + "]");
    // A non-fatal check, because the fatal GoogleTest macros can be used only in functions that
    // return void. The script's error output goes into the failure message.
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> out;
    std::istringstream stream(result.out);
    for (std::string line; std::getline(stream, line);)
        out.push_back(line);
    return out;
}

// One advance on a ready duel does the whole arming: it picks the target, suspends the bots, parks
// the seats, builds the report and logs. The scan goes by seat number, so seat 2 wins when both
// opponents qualify, and seat 3 is reached only when seat 2 is inactive or has no armour.
TEST(WeaponLaunchOriginFixture, ArmsOnTheFirstActiveOpposingShipWithArmour) {
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, so the table needs no
        // std::function.
        void (*apply)(DravRuntime&);
        std::uint8_t target;
    };
    const Case cases[] = {
        {"both opponents ready", [](DravRuntime&) {}, 2},
        {"first opponent without armour",
         [](DravRuntime& r) { r.physical_ship_world->ships[2]->vitality.armor = 0.0F; }, 3},
        {"first opponent not active",
         [](DravRuntime& r) { r.physical_ship_world->ships[2]->active = false; }, 3},
    };
    for (const Case& c : cases) {
        DravRuntime runtime = duel();
        c.apply(runtime);
        drav_lan_test::RecordingLogSink log;
        auto f = fixture();
        ASSERT_TRUE(f.advance(runtime, log)) << c.name;
        EXPECT_TRUE(f.armed()) << c.name;
        EXPECT_EQ(f.state(), AuthorityState::Armed) << c.name;
        EXPECT_EQ(f.target(), PlayerId{c.target}) << c.name;
        EXPECT_TRUE(runtime.bots_suspended);
        // Every seat is a bot's here, the owner's included: all four hold still.
        EXPECT_EQ(f.parked(), (std::array<bool, 24>{true, true, true, true})) << c.name;
        // The report exists from the arming frame on, without waiting for a second advance.
        ASSERT_TRUE(f.report()) << c.name;
        EXPECT_EQ(f.report()->target, PlayerId{c.target});
        // The move to armed, then the armed line.
        ASSERT_EQ(log.lines().size(), 2u) << c.name;
        EXPECT_EQ(log.lines()[0].category, "scenario-state");
        EXPECT_EQ(log.lines()[0].message, state_line("waiting-for-ship", "armed"));
        EXPECT_EQ(log.lines()[1].category, "weapon-launch-origin");
        EXPECT_EQ(
            log.lines()[1].message,
            oracle({fmt::format(R"({{"line":"wlo-armed","owner":0,"target":{}}})", c.target)})[0]);
    }
}

// These are failures, unlike an owner who is not yet in play, where the advance succeeds and the
// run keeps waiting. A failed arming must leave no trace: the bots keep running, no seat is parked
// and nothing is logged.
TEST(WeaponLaunchOriginFixture, ArmingFailsAtTheFirstEmptySeatOrWithoutAnOpponent) {
    struct Case {
        const char* name;
        void (*apply)(DravRuntime&);
    };
    const Case cases[] = {
        // Seats 2 and 3 would do, but the scan stops at seat 1.
        {"seat 1 without a ship", [](DravRuntime& r) { r.physical_ship_world->ships[1].reset(); }},
        {"no opponent with armour",
         [](DravRuntime& r) {
             // Both opponents stay active, so the missing armour alone rules them out.
             r.physical_ship_world->ships[2]->vitality.armor = 0.0F;
             r.physical_ship_world->ships[3]->vitality.armor = 0.0F;
         }},
    };
    for (const Case& c : cases) {
        DravRuntime runtime = duel();
        c.apply(runtime);
        drav_lan_test::RecordingLogSink log;
        auto f = fixture();
        EXPECT_FALSE(f.advance(runtime, log)) << c.name;
        EXPECT_FALSE(f.armed()) << c.name;
        EXPECT_EQ(f.state(), AuthorityState::WaitingForShip) << c.name;
        EXPECT_FALSE(runtime.bots_suspended) << c.name;
        EXPECT_EQ(f.parked(), (std::array<bool, 24>{})) << c.name;
        EXPECT_TRUE(log.lines().empty()) << c.name;
    }
}

// Only the owner's ship is out of play; the opponents are ready. Waiting is a normal result, so
// the advance returns true, and callers must check armed() or the report to learn whether anything
// happened.
TEST(WeaponLaunchOriginFixture, WaitsUntilTheOwnersShipIsInPlay) {
    DravRuntime runtime = duel();
    runtime.physical_ship_world->ships[0]->active = false;
    drav_lan_test::RecordingLogSink log;
    auto f = fixture();
    EXPECT_TRUE(f.advance(runtime, log));
    EXPECT_FALSE(f.armed());
    EXPECT_EQ(f.state(), AuthorityState::WaitingForShip);
    EXPECT_FALSE(f.report());
    EXPECT_TRUE(log.lines().empty());
}

// The run is armed even though the log refused its lines, and those lines are not sent again: the
// second advance succeeds and the log stays empty. Spawn lines behave differently and are retried
// after a refusal.
TEST(WeaponLaunchOriginFixture, ARefusedArmedLineFailsButLeavesTheRunArmed) {
    DravRuntime runtime = duel();
    drav_lan_test::RecordingLogSink log;
    log.fail_with(drav_host_api::HostLogError::host_rejected(3));
    auto f = fixture();
    EXPECT_FALSE(f.advance(runtime, log));
    EXPECT_TRUE(f.armed());
    log.fail_with(std::nullopt);
    EXPECT_TRUE(f.advance(runtime, log));
    EXPECT_TRUE(log.lines().empty());
}

// Staging moves both ships to the poses of the plan for the chosen case. The last argument decides
// whether the target's shield and armour are filled up first, so a case can be staged again
// without undoing the damage already dealt.
TEST(WeaponLaunchOriginFixture, StagingPinsTheDuelAndFillsTheTargetOnlyWhenAsked) {
    DravRuntime runtime = duel();
    drav_lan_test::RecordingLogSink log;
    RecordingPhysicsWorld physics;
    auto f = fixture();
    WeaponLaunchOriginCase rocket;
    rocket.kind = 1;
    rocket.cell = 1;
    // The hook arms a run that the frame has not armed yet.
    runtime.physical_ship_world->ships[2]->vitality = {20.0F, 30.0F};
    // The run was never advanced, so this single call goes through both state changes, from
    // waiting to armed and from armed to staged.
    const auto staged = f.stage(runtime, physics, log, rocket, true);
    ASSERT_TRUE(staged);
    EXPECT_TRUE(f.armed());
    EXPECT_TRUE(f.staged());
    EXPECT_EQ(log.messages("scenario-state"),
              (std::vector<std::string>{state_line("waiting-for-ship", "armed"),
                                        state_line("armed", "staged")}));
    // The plan is worked out again from the runtime as the staging left it, and must still match
    // the geometry the staging returned.
    const auto plan = launch::staging_plan(runtime, PlayerId{0}, PlayerId{2}, rocket);
    ASSERT_TRUE(plan);
    EXPECT_EQ(staged->owner_position, plan->owner_position);
    EXPECT_EQ(staged->target_position, plan->target_position);
    EXPECT_EQ(staged->origin, plan->origin);
    EXPECT_EQ(staged->forward, plan->forward);
    EXPECT_EQ(staged->up, plan->up);
    EXPECT_EQ(staged->owner, PlayerId{0});
    EXPECT_EQ(staged->target, PlayerId{2});
    EXPECT_EQ(f.geometry(), *staged);
    const auto& target = *runtime.physical_ship_world->ships[2];
    EXPECT_EQ(target.vitality.shield, 100.0F);
    EXPECT_EQ(target.vitality.armor, 100.0F);
    // Checks the ship record itself, not only the returned geometry. The target must also be held
    // in that pose.
    EXPECT_EQ(target.transform, plan->target_pose);
    EXPECT_TRUE(target.held);
    ASSERT_TRUE(f.report());
    EXPECT_EQ(f.report()->target_shield, 100.0F);

    // A later staging of the case leaves a wounded target as it is; the run is staged already.
    runtime.physical_ship_world->ships[2]->vitality = {58.0F, 100.0F};
    ASSERT_TRUE(f.stage(runtime, physics, log, rocket, false));
    // The shield keeps its 58 and the report picks up the same value, so staging refreshes the
    // report even when it does not fill the target.
    EXPECT_EQ(runtime.physical_ship_world->ships[2]->vitality.shield, 58.0F);
    EXPECT_EQ(f.report()->target_shield, 58.0F);
    // Still the two lines from the first staging; staging a staged run again is not a state
    // change.
    EXPECT_EQ(log.messages("scenario-state").size(), 2u);
}

// A refused staging must leave the run armed but not staged, the ships' recorded poses as they
// were, and exactly one error line that names the cause. One case is refused because of the chosen
// pair, the other because the physics host rejects a call.
TEST(WeaponLaunchOriginFixture, StagingRefusalsAreLoggedWithTheirDebugForm) {
    struct Case {
        const char* name;
        std::optional<std::size_t> refused_call;
        bool same_team_target;
        std::string error;
    };
    const Case cases[] = {
        {"pair", std::nullopt, true, "InvalidAcceptancePair"},
        {"host on the third hull", 4, false,
         "Host(" + drav_host_api::debug_string(drav_host_api::HostPhysicsError::HostFailure) + ")"},
    };
    for (const Case& c : cases) {
        DravRuntime runtime = duel();
        drav_lan_test::RecordingLogSink log;
        auto f = fixture();
        ASSERT_TRUE(f.advance(runtime, log));
        // Drops the arming lines, so that the single line counted below is the staging error.
        log.clear();
        // The chosen target moved to the owner's team after the arming.
        if (c.same_team_target)
            runtime.physical_ship_world->ships[2]->team =
                runtime.physical_ship_world->ships[0]->team;
        // Empty slots are skipped here and again in the comparison below; both loops must skip
        // alike, or the index would pair a ship with another ship's old pose.
        std::vector<drav_host_api::PhysicsTransform> before;
        for (const auto& slot : runtime.physical_ship_world->ships)
            if (slot) before.push_back(slot->transform);
        RecordingPhysicsWorld physics;
        if (c.refused_call)
            physics.refuse_call(*c.refused_call, drav_host_api::HostPhysicsError::HostFailure);
        EXPECT_FALSE(f.stage(runtime, physics, log, {}, true)) << c.name;
        EXPECT_FALSE(f.staged()) << c.name;
        EXPECT_EQ(f.state(), AuthorityState::Armed) << c.name;
        std::size_t i = 0;
        for (const auto& slot : runtime.physical_ship_world->ships)
            if (slot) {
                EXPECT_EQ(slot->transform, before[i++]) << c.name;
            }
        ASSERT_EQ(log.lines().size(), 1u) << c.name;
        EXPECT_EQ(log.lines()[0].level, drav_host_api::kLogLevelError);
        // The error's debug text is embedded unchanged in the line, including the nested form for
        // a host error.
        EXPECT_EQ(log.lines()[0].message,
                  oracle({fmt::format(R"({{"line":"wlo-stage-error","error":"{}"}})", c.error)})[0])
            << c.name;
    }
}

drav_runtime::PlasmaLaunchEvent plasma_event(std::int32_t shot, std::uint8_t projectile) {
    drav_runtime::PlasmaLaunchEvent e;
    e.player_id = PlayerId{0};
    e.projectile_id = projectile;
    e.shot_sequence = shot;
    e.shot = {400, 6600, 25200, 1};
    e.energy_before_milli = 90000;
    e.energy_after_milli = 83400;
    e.cannon_pitch_radians = -0.125F;
    e.muzzle.position = {101.5F, 212.25F, -0.1F};
    e.muzzle.forward = {0.0F, 0.6F, 0.8F};
    e.muzzle.up = {0.0F, 0.8F, -0.6F};
    e.inherited_velocity = {1.5F, 0.0F, -2.0F};
    return e;
}

// Each advance compares the newest launch of each weapon with the sequence it logged last, and
// writes a line only when there is a newer one. Launches that were overtaken within the same frame
// get no line.
TEST(WeaponLaunchOriginFixture, OneAuthoritySpawnLineForTheNewestLaunchOfAFrame) {
    DravRuntime runtime = duel();
    drav_lan_test::RecordingLogSink log;
    auto f = fixture();
    ASSERT_TRUE(f.advance(runtime, log));
    // Clears the arming lines, so that only spawn lines are counted from here on.
    log.clear();
    auto& plasma = *runtime.plasma_weapon_world;
    // Two bolts before one advance: shot 0 is overtaken by shot 1, and only shot 1 may appear.
    ASSERT_TRUE(plasma.launches.append(plasma_event(0, 4)));
    ASSERT_TRUE(plasma.launches.append(plasma_event(1, 5)));
    drav_runtime::GuidedLaunchEvent rocket;
    rocket.transaction_sequence = 77;
    // The energy reserved for the rocket is what its line reports as spent.
    rocket.reserved_energy_milli = 12000;
    rocket.launch_position = {10.0F, 130.5F, -7.25F};
    rocket.launch_forward = {0.0F, 0.0F, 1.0F};
    rocket.launcher_velocity = {0.0F, 0.0F, 0.0F};
    rocket.projectile_slot = 3;
    rocket.player_id = PlayerId{0};
    rocket.target_player_id = PlayerId{2};
    rocket.cell_index = 2;
    ASSERT_TRUE(runtime.guided_weapon_world->launches.append(rocket));
    ASSERT_TRUE(f.advance(runtime, log));
    // One line for the bolt and one for the rocket, in that order, although three launches were
    // appended.
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0].category, "weapon-event");
    EXPECT_EQ(log.lines()[1].category, "weapon-event");
    const auto newest = *runtime.latest_plasma_launch();
    EXPECT_EQ(newest.shot_sequence, 1);
    // The run remembers the sequence it has logged for each weapon separately, so a new bolt does
    // not hide a new rocket.
    EXPECT_EQ(f.last_logged_plasma_launch(), newest.event_sequence);
    EXPECT_EQ(f.last_logged_rocket_launch(), runtime.latest_guided_launch()->event_sequence);
    // The bolt flies at 400 along the muzzle's forward on top of the ship's motion; the rocket
    // at the rules' guided speed.
    const float speed = static_cast<float>(runtime.power_grid_match->rules().guided_speed);
    // For the bolt this gives x = 0 * 400 + 1.5 = 1.5, y = 0.6 * 400 + 0 = 240 and z = 0.8 * 400 -
    // 2 = 318. The fused multiply-add rounds once, where a separate multiply and add would round
    // twice; since the line carries exact bits, a difference in the last bit would fail the test.
    // The rocket points along +z from a launcher at rest, so its velocity is (0, 0, speed).
    const auto expected = oracle({
        fmt::format(R"({{"line":"wlo-plasma-spawn","owner":0,"sequence":{},"shot":1,)"
                    R"("projectile":5,"charge":400,"damage":25200,"cost":6600,"before":90000,)"
                    R"("after":83400,"pitch":{},"position":{},"velocity":{},"inherited":{}}})",
                    newest.event_sequence, hex(-0.125F), hex3(101.5F, 212.25F, -0.1F),
                    hex3(std::fma(0.0F, 400.0F, 1.5F), std::fma(0.6F, 400.0F, 0.0F),
                         std::fma(0.8F, 400.0F, -2.0F)),
                    hex3(1.5F, 0.0F, -2.0F)),
        fmt::format(R"({{"line":"wlo-rocket-spawn","owner":0,"sequence":{},"transaction":77,)"
                    R"("projectile":3,"cell":2,"spent":12000,"target":2,"position":{},)"
                    R"("velocity":{},"inherited":{}}})",
                    runtime.latest_guided_launch()->event_sequence, hex3(10.0F, 130.5F, -7.25F),
                    hex3(0.0F, 0.0F, speed), hex3(0.0F, 0.0F, 0.0F)),
    });
    EXPECT_EQ(log.lines()[0].message, expected[0]);
    EXPECT_EQ(log.lines()[1].message, expected[1]);

    // Nothing new: no line.
    log.clear();
    // The launches are still in the runtime; only the remembered sequences keep them from being
    // logged again.
    ASSERT_TRUE(f.advance(runtime, log));
    EXPECT_TRUE(log.lines().empty());
    // A refused spawn line fails the frame and is tried again on the next.
    ASSERT_TRUE(plasma.launches.append(plasma_event(2, 6)));
    log.fail_with(drav_host_api::HostLogError::host_rejected(3));
    // The remembered sequence must not move on when the log refuses the line, or this launch would
    // never be reported.
    EXPECT_FALSE(f.advance(runtime, log));
    log.fail_with(std::nullopt);
    ASSERT_TRUE(f.advance(runtime, log));
    EXPECT_EQ(log.lines().size(), 1u);
}

// The report is a snapshot taken by the run. It changes when the run is advanced, staged or
// refreshed, not when the runtime does, so the test refreshes it after adding a launch.
TEST(WeaponLaunchOriginFixture, ReportCarriesTheLatestEventsAndTheOwnersCells) {
    DravRuntime runtime = duel();
    drav_lan_test::RecordingLogSink log;
    auto f = fixture();
    ASSERT_TRUE(f.advance(runtime, log));
    // Before the first launch there is no event to show, and the bolt's fields have their resting
    // values instead of being left unset.
    EXPECT_FALSE(f.report()->latest_plasma_launch);
    EXPECT_FALSE(f.report()->bolt.live);
    EXPECT_EQ(f.report()->bolt.travelled, 0.0F);
    ASSERT_TRUE(runtime.plasma_weapon_world->launches.append(plasma_event(0, 9)));
    ASSERT_TRUE(f.refresh(runtime));
    ASSERT_TRUE(f.report()->latest_plasma_launch);
    EXPECT_EQ(f.report()->latest_plasma_launch->projectile_id, 9);
    // Pool slot 9 holds no bolt.
    EXPECT_FALSE(f.report()->bolt.live);
    EXPECT_EQ(f.report()->bolt.reveal, 0.0F);
    // Taken from the rules of the running match, so it follows the rules if they change.
    EXPECT_EQ(f.report()->full_cell_charge_milli,
              runtime.power_grid_match->rules().ordnance_cell_charge_milli);
    EXPECT_EQ(f.report()->owner, PlayerId{0});
    EXPECT_EQ(f.report()->target, PlayerId{2});
    LaunchOriginAuthorityRun unarmed = fixture();
    // Refreshing does not arm a run. Without a target there is nothing to report, so the call
    // fails.
    EXPECT_FALSE(unarmed.refresh(runtime));
}

// Retiring rockets works on a run that was never armed: this one is not advanced at any point.
// What matters is whether the owner's seat is controlled by a player.
TEST(WeaponLaunchOriginFixture, ARefusedRetirementIsLoggedWithItsDebugText) {
    // The owner's seat is still driven by its bot: the retirement refuses the player.
    DravRuntime runtime = duel();
    drav_lan_test::RecordingLogSink log;
    RecordingPhysicsWorld physics;
    auto f = fixture();
    EXPECT_FALSE(f.retire_rockets(runtime, physics, log));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, drav_host_api::kLogLevelError);
    EXPECT_EQ(log.lines()[0].category, "weapon-launch-origin");
    EXPECT_EQ(log.lines()[0].message,
              oracle({R"({"line":"wlo-retire-error","error":"MissingPlayer"})"})[0]);
    // With the owner's own control frames and no rocket in flight, nothing is retired.
    drav_runtime::PlayerControlInput input;
    input.input_stream = 1;
    input.input_tick = 1;
    input.player = PlayerId{0};
    ASSERT_TRUE(runtime.apply_player_control(input));
    log.clear();
    const auto none = f.retire_rockets(runtime, physics, log);
    // Success with a count of zero is different from a refusal: the result holds a value, and no
    // line is logged.
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, 0u);
    EXPECT_TRUE(log.lines().empty());
}

// Follows the hook through its life on a hosted server: arming it, refusing a second one, the
// frames outside and inside the match, a failing step, and the refusal on a LAN server.
TEST(WeaponLaunchOriginHook, ArmsForTheOwnerOnceAndStepsEveryMatchFrame) {
    using drav_rendered_test::Hosted;
    using Kind = drav_server::rendered::RenderedServerAuthorityError::Kind;
    namespace origin = drav_scenario_hooks::weapon_launch_origin;
    Hosted h;
    const auto authority = h.prepare(drav_rendered_test::local_spec(2));
    ASSERT_TRUE(authority);
    // The guard gives the player the run will belong to, which the test then compares with the
    // run's own owner.
    const auto owner = authority->arming_guard();
    ASSERT_TRUE(owner);
    // The result holds a handle to the run, hence the double dereference below. The hook steps
    // that same run, so the test can watch its state through this handle.
    const auto run = origin::arm_weapon_launch_origin(*authority);
    ASSERT_TRUE(run);
    EXPECT_EQ((*run)->owner(), *owner);
    // Arming the hook only attaches the run to the server. The run itself stays unarmed until a
    // match frame finds the owner's ship in play.
    EXPECT_FALSE((*run)->armed());
    EXPECT_FALSE((*run)->staged());
    EXPECT_FALSE((*run)->report());
    EXPECT_EQ((*run)->last_logged_plasma_launch(), 0u);
    EXPECT_EQ((*run)->last_logged_rocket_launch(), 0u);
    EXPECT_EQ(authority->hooks().size(), 1u);
    // One run per server: a second run and any fixture are refused beside it.
    EXPECT_EQ(origin::arm_weapon_launch_origin(*authority).error().kind(), Kind::Configuration);
    EXPECT_EQ(drav_scenario_hooks::bot_parity::arm_bot_parity(*authority, h.host).error().kind(),
              Kind::Configuration);
    // The refused attempts must leave nothing behind; a second hook would be stepped on each later
    // frame.
    EXPECT_EQ(authority->hooks().size(), 1u);

    // Every ship in play: outside the match the hook leaves the run waiting; in a match frame,
    // whether or not it ran a fixed tick, the run arms and reports.
    for (auto& slot : authority->runtime.physical_ship_world->ships)
        if (slot) slot->active = true;
    // The ships are ready already, so the false argument alone keeps the run waiting.
    ASSERT_TRUE(authority->advance_hooks(h.host, false));
    EXPECT_EQ((*run)->state(), AuthorityState::WaitingForShip);
    // No fixed tick ran in this frame, and the hook must still step the run.
    authority->runtime.last_update.ticks_run = 0;
    ASSERT_TRUE(authority->advance_hooks(h.host, true));
    EXPECT_EQ((*run)->state(), AuthorityState::Armed);
    ASSERT_TRUE((*run)->report());
    EXPECT_EQ((*run)->report()->owner, *owner);
    EXPECT_EQ(h.log.messages("scenario-state"),
              std::vector<std::string>{state_line("waiting-for-ship", "armed")});
    // A failing step (a new launch whose spawn line the log refuses) fails the frame with the
    // run's variant.
    ASSERT_TRUE(authority->runtime.plasma_weapon_world);
    // A fresh launch gives the next step something to log, which is what makes the refusing log
    // matter.
    ASSERT_TRUE(authority->runtime.plasma_weapon_world->launches.append(plasma_event(0, 4)));
    h.log.fail_with(drav_host_api::HostLogError::host_rejected(3));
    const auto failed = authority->advance_hooks(h.host, true);
    ASSERT_FALSE(failed);
    // The error kind names this run, so the caller can tell which hook failed the frame.
    EXPECT_EQ(failed.error().kind(), Kind::WeaponLaunchOrigin);
    // Still zero: the refused line does not count as logged.
    EXPECT_EQ((*run)->last_logged_plasma_launch(), 0u);
    // The log accepts lines again before the server shuts down.
    h.log.fail_with(std::nullopt);
    authority->shutdown(h.host);

    // A server of the LAN kind refuses the run with the same configuration error, and its hook
    // list stays empty. It uses its own host fixture, separate from the server shut down above.
    Hosted l;
    const auto lan = l.prepare(drav_rendered_test::lan_spec());
    ASSERT_TRUE(lan);
    EXPECT_EQ(origin::arm_weapon_launch_origin(*lan).error().kind(), Kind::Configuration);
    EXPECT_TRUE(lan->hooks().empty());
    lan->shutdown(l.host);
}

}  // namespace

}  // namespace weapon_launch_origin_authority_test
