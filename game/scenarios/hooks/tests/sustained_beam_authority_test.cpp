// The hosted half of the sustained beam picture run over a started rift-crucible duel: the
// staging plan (the target's two positions, the level muzzle of the lifted owner, the refusals,
// the kept hold flag), the staging that waits for both ships, isolates the duel once, re-stages it
// every frame with the target kept full and says so once, and its hook on a hosted authority.
#include "drav_scenario_hooks/sustained_beam_authority.h"

#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/player_control_world.h"
#include "drav_runtime/runtime.h"
#include "drav_scenarios/launch_origin_staging.h"
#include "drav_scenarios/sustained_beam_staging.h"
#include "fake_datagram_transport.h"
#include "recording_physics_world.h"
#include "rendered_fixture.h"
#include "runtime_fixtures.h"
#include "ship_staging.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sustained_beam_authority_test {

namespace {

using drav_gameplay::PlayerId;
using drav_runtime::DravRuntime;
using drav_runtime::PhysicalShipWorldUpdateErrorKind;
using drav_scenario_hooks::sustained_beam::StagingState;
using drav_scenario_hooks::sustained_beam::SustainedBeamStaging;
using drav_scenarios::StagedShip;
namespace beam = drav_scenarios::sustained_beam_staging;
namespace launch = drav_scenarios::launch_origin_staging;
using Vec3 = std::array<float, 3>;

// Feeds the refusal rows of the position helper; a comparison with it is false on either side of a
// limit, so a plain "too short" check on its own would let it through.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Narrows a transform to its position as a plain array, so that a pose can be compared in one
// exact equality with what the position helper returns.
Vec3 position(const drav_host_api::PhysicsTransform& t) {
    return {t.position.x(), t.position.y(), t.position.z()};
}

// Two players per team, every ship in play, owner 0 and target 2.
DravRuntime duel() {
    // Two a team gives four slots: 0 and 1 on one side, 2 and 3 on the other. The tests below rely
    // on that numbering when they use 1 as the team mate and 2 as the opponent.
    DravRuntime runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    drav_runtime_test::stage_ship_records(runtime);
    for (auto& slot : runtime.physical_ship_world->ships)
        if (slot) slot->active = true;
    // The ships come out in play because a staging only begins once both of its ships are active;
    // the tests that need a waiting or refused staging switch one off again.
    return runtime;
}

// The same with some wear on every ship.
DravRuntime worn_duel() {
    DravRuntime runtime = duel();
    for (auto& slot : runtime.physical_ship_world->ships) {
        if (!slot) continue;
        // Both values stay above zero on purpose: a target without armour is refused as a pair,
        // and the plan tests need a worn duel that is still accepted.
        slot->vitality = {35.0F, 60.0F};
        slot->transform.linear_velocity =
            *drav_host_api::PhysicsVector3::try_new(4.0F, -1.0F, 9.0F);
        // A ship that is already moving lets the plan be checked against poses and speeds that are
        // not the resting ones.
        slot->flight.local_forward_velocity = 20.0F;
    }
    return runtime;
}

// The owner is fixed at player 0 to match duel(); the target can be overridden so that the
// same-team refusal can be reached through the staging itself.
SustainedBeamStaging staging(bool no_contact, PlayerId target = PlayerId{2}) {
    return SustainedBeamStaging(no_contact, PlayerId{0}, target);
}

// Pins the geometry: the contact target stands 90 units along forward, the other one 500 units
// along the lateral, which is up crossed with forward. With up (0,1,0) and forward (0,0,1) the
// lateral is (1,0,0); turning forward to (1,0,0) makes it (0,0,-1), hence the -500 on z.
TEST(SustainedBeamStagingPlan, TargetStandsOnTheBeamOrBesideIt) {
    struct Case {
        Vec3 forward;
        Vec3 up;
        bool no_contact;
        Vec3 offset;
    };
    const Vec3 o{10.0F, 20.0F, -30.0F};
    const Case cases[] = {
        {{0, 0, 1}, {0, 1, 0}, true, {500, 0, 0}},
        {{0, 0, 1}, {0, 1, 0}, false, {0, 0, 90}},
        {{1, 0, 0}, {0, 1, 0}, true, {0, 0, -500}},
        {{1, 0, 0}, {0, 1, 0}, false, {90, 0, 0}},
        // A lateral that is not unit long is normalised first.
        {{0, 0, 2}, {0, 1, 0}, true, {500, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto at = beam::staged_target_position({o, c.forward, c.up}, c.no_contact);
        ASSERT_TRUE(at);
        // Exact equality holds because the inputs and offsets are whole numbers a float stores
        // without rounding, for example 10 + 500 = 510. Fractional rows would need a tolerance.
        EXPECT_EQ(*at, (Vec3{o[0] + c.offset[0], o[1] + c.offset[1], o[2] + c.offset[2]}));
    }
    // Forward along up has no side; a lateral of 1e-4 is long enough, one of 1e-8 is not; a
    // non-number refuses both profiles.
    EXPECT_FALSE(beam::staged_target_position({o, {0, 1, 0}, {0, 1, 0}}, true));
    // The limit is on the length of the cross product, not on either input: forward 1 and up 1e-4
    // give 1e-4, which passes, while 1e-4 on both sides multiplies down to 1e-8, which is refused.
    EXPECT_TRUE(beam::staged_target_position({o, {0, 0, 1}, {0, 1e-4F, 0}}, true));
    EXPECT_FALSE(beam::staged_target_position({o, {0, 0, 1e-4F}, {0, 1e-4F, 0}}, true));
    for (const bool no_contact : {false, true})
        EXPECT_FALSE(beam::staged_target_position({o, {0, 0, kNan}, {0, 1, 0}}, no_contact));
}

// Ties the beam plan to the launch-origin plan: owner pose, muzzle origin and muzzle forward must
// be the very values that plan yields for the same pair, whichever profile is asked for. The
// target is then checked through the position helper, so a second copy of the geometry in the plan
// would show up here.
TEST(SustainedBeamStagingPlan, PlanUsesTheLevelMuzzleOfTheLiftedOwner) {
    const DravRuntime runtime = worn_duel();
    const auto level = launch::staging_plan(runtime, PlayerId{0}, PlayerId{2}, {});
    ASSERT_TRUE(level);
    for (const bool no_contact : {false, true}) {
        const auto plan = beam::staging_plan(runtime, PlayerId{0}, PlayerId{2}, no_contact);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->owner_pose, level->owner_pose);
        EXPECT_EQ(plan->muzzle.origin, level->origin);
        EXPECT_EQ(plan->muzzle.forward, level->forward);
        const auto expected = beam::staged_target_position(plan->muzzle, no_contact);
        ASSERT_TRUE(expected);
        EXPECT_EQ(position(plan->target_pose), *expected);
        // Two teams of two make four slots, so the count covers the whole match and not just the
        // staged pair.
        EXPECT_EQ(plan->slot_count, 4u);
    }
}

// Each row breaks one thing in an otherwise acceptable duel and names the error kind expected for
// it. A ship that is present but unusable is a bad pair, an empty slot is a missing player, and a
// missing arena is a bad position; callers can tell these apart by kind.
TEST(SustainedBeamStagingPlan, PairAndPositionRefusals) {
    struct Case {
        const char* name;
        void (*apply)(DravRuntime&);
        PlayerId owner;
        PlayerId target;
        PhysicalShipWorldUpdateErrorKind kind;
    };
    const Case cases[] = {
        {"owner is target", [](DravRuntime&) {}, PlayerId{0}, PlayerId{0},
         PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePair},
        {"same team", [](DravRuntime&) {}, PlayerId{0}, PlayerId{1},
         PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePair},
        {"target without armour",
         [](DravRuntime& r) { r.physical_ship_world->ships[2]->vitality.armor = 0.0F; },
         PlayerId{0}, PlayerId{2}, PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePair},
        {"owner inactive", [](DravRuntime& r) { r.physical_ship_world->ships[0]->active = false; },
         PlayerId{0}, PlayerId{2}, PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePair},
        {"target missing", [](DravRuntime& r) { r.physical_ship_world->ships[2].reset(); },
         PlayerId{0}, PlayerId{2}, PhysicalShipWorldUpdateErrorKind::MissingPlayer},
        {"no arena", [](DravRuntime& r) { r.arena.reset(); }, PlayerId{0}, PlayerId{2},
         PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePosition},
    };
    for (const Case& c : cases) {
        // Built anew for each row because apply changes the runtime; a shared one would carry one
        // row's damage into the next and hide which refusal was hit.
        DravRuntime runtime = worn_duel();
        c.apply(runtime);
        const auto beamed = beam::staging_plan(runtime, c.owner, c.target, false);
        ASSERT_FALSE(beamed) << c.name;
        EXPECT_EQ(beamed.error().kind, c.kind) << c.name;
    }
}

// The reset record takes its hold flag from the ship's previous record: false stays false, and
// after setting it to true on a copy it comes back true. A reset that wrote a constant would fail
// one of the two halves.
TEST(SustainedBeamStagingPlan, TheResetKeepsTheHoldFlagAsItWas) {
    const DravRuntime runtime = worn_duel();
    const auto plan = launch::staging_plan(runtime, PlayerId{0}, PlayerId{2}, {});
    ASSERT_TRUE(plan);
    const auto ships = launch::collect_staged_ships(runtime, *plan, PlayerId{0}, PlayerId{2});
    ASSERT_TRUE(ships);
    const auto record = beam::reset_staged_ship((*ships)[1]);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->held);
    StagedShip held = (*ships)[1];
    held.previous.held = true;
    EXPECT_TRUE(beam::reset_staged_ship(held)->held);
}

// Waiting counts as success, so the frame goes on, but it must leave no trace: bots keep running,
// nothing is logged and the physics world gets no call of any kind.
TEST(SustainedBeamStaging, WaitsUntilBothShipsAreInPlay) {
    DravRuntime runtime = duel();
    runtime.physical_ship_world->ships[2]->active = false;
    drav_runtime_test::RecordingPhysicsWorld physics;
    drav_lan_test::RecordingLogSink log;
    auto f = staging(false);
    EXPECT_TRUE(f.advance(runtime, physics, log));
    EXPECT_EQ(f.state(), StagingState::WaitingForShips);
    EXPECT_FALSE(runtime.bots_suspended);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(physics.call_count(), 0u);
}

TEST(SustainedBeamStaging, StagesEveryFrameKeepsTheTargetFullAndSaysSoOnce) {
    for (const bool no_contact : {false, true}) {
        DravRuntime runtime = duel();
        drav_runtime_test::RecordingPhysicsWorld physics;
        drav_lan_test::RecordingLogSink log;
        auto f = staging(no_contact);
        // Planned once, before the first frame, and compared after each of the three. The poses
        // must therefore not drift when a staging starts from ships that an earlier staging has
        // already moved.
        const auto plan = beam::staging_plan(runtime, PlayerId{0}, PlayerId{2}, no_contact);
        ASSERT_TRUE(plan);
        for (int frame = 0; frame < 3; ++frame) {
            // The beam wore the target down since the last frame.
            runtime.physical_ship_world->ships[2]->vitality = {12.0F, 40.0F};
            // Asserted rather than expected, because the checks below read the ships on the
            // assumption that this frame was staged.
            ASSERT_TRUE(f.advance(runtime, physics, log)) << frame;
            const auto& target = *runtime.physical_ship_world->ships[2];
            EXPECT_EQ(target.vitality.shield, 100.0F);
            EXPECT_EQ(target.vitality.armor, 100.0F);
            EXPECT_EQ(target.transform, plan->target_pose);
            EXPECT_EQ(runtime.physical_ship_world->ships[0]->transform, plan->owner_pose);
        }
        EXPECT_EQ(f.state(), StagingState::Staged);
        EXPECT_EQ(f.staged_owner(), PlayerId{0});
        EXPECT_EQ(f.staged_target(), PlayerId{2});
        const auto& m = plan->muzzle;
        // The frame is packed as origin, forward, up, three floats apiece; a reader of the nine
        // values depends on this order.
        EXPECT_EQ(f.muzzle_frame(),
                  (std::array<float, 9>{m.origin[0], m.origin[1], m.origin[2], m.forward[0],
                                        m.forward[1], m.forward[2], m.up[0], m.up[1], m.up[2]}));
        EXPECT_TRUE(runtime.bots_suspended);
        // No control reached any slot here, the owner's included: all four are parked.
        EXPECT_EQ(f.parked(), (std::array<bool, 24>{true, true, true, true}));
        // One message after three stagings shows that the line belongs to the change into Staged
        // and not to the staging of a frame.
        const auto lines = log.messages("sustained-beam-visual");
        ASSERT_EQ(lines.size(), 1u);
        const std::string& line = lines[0];
        const std::string head =
            std::string("[sustained-beam-visual] phase=authority-staged profile=") +
            (no_contact ? "no-contact" : "contact") + " source=0 target=2 muzzle=";
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. The muzzle numbers between the head and the closing realActors field are
        // deliberately left unpinned.
        EXPECT_EQ(line.rfind(head, 0), 0u) << line;
        EXPECT_TRUE(line.ends_with(" realActors=true")) << line;
        EXPECT_EQ(log.messages("scenario-state"),
                  std::vector<std::string>{"[scenario-state] scenario=sustained-beam-visual "
                                           "from=waiting-for-ships to=staged"});
        EXPECT_EQ(log.lines().size(), 2u) << "the state line and the staged line only";
    }
}

// Cooling sets active_ticks back to 0 on the owner's slot and leaves the pulse countdown at 3, so
// the beam keeps its firing rhythm while its run starts over. The target's slot must compare equal
// to what was written into it.
TEST(SustainedBeamStaging, EveryStagingCoolsTheOwnersRunningBeamOnly) {
    DravRuntime runtime = duel();
    ASSERT_TRUE(runtime.sustained_beam_world);
    drav_runtime_test::RecordingPhysicsWorld physics;
    drav_lan_test::RecordingLogSink log;
    auto f = staging(false);
    auto& slots = runtime.sustained_beam_world->slots;
    // A beam 170 ticks into its run would burn out 10 ticks later; the target's beam is not ours.
    const drav_simulation::SustainedBeamState running{3, 170, 944, false, false};
    const drav_simulation::SustainedBeamState burnt{0, 180, 1000, true, false};
    // The running state is written back before the second frame too, which shows that the cooling
    // happens on a repeated staging and not just on the first.
    for (int frame = 0; frame < 2; ++frame) {
        slots[0].state = running;
        slots[2].state = running;
        ASSERT_TRUE(f.advance(runtime, physics, log)) << frame;
        EXPECT_EQ(slots[0].state.active_ticks, 0u) << frame;
        EXPECT_EQ(slots[0].state.pulse_countdown, 3u) << frame;
        EXPECT_FALSE(slots[0].state.ended) << frame;
        EXPECT_EQ(slots[2].state, running) << frame;
    }
    // A beam that has already burnt out is not brought back by a staging: the whole state, its 180
    // ticks included, has to stay as it was.
    slots[0].state = burnt;
    ASSERT_TRUE(f.advance(runtime, physics, log));
    EXPECT_EQ(slots[0].state, burnt);
    // Without a staging (the target out of play) nothing is cooled.
    runtime.physical_ship_world->ships[2]->active = false;
    slots[0].state = running;
    // The staging is already past waiting here, and a ship that drops out of play is still no
    // failure: the frame succeeds and simply leaves the beam alone.
    ASSERT_TRUE(f.advance(runtime, physics, log));
    EXPECT_EQ(slots[0].state, running);
}

// Both ships are in play, so this is no waiting case: the plan refuses the pair and the frame
// fails. The failure comes before the change of state, before any line and before any ship is
// moved.
TEST(SustainedBeamStaging, ATargetOnTheOwnersTeamFailsWithoutALine) {
    DravRuntime runtime = duel();
    drav_runtime_test::RecordingPhysicsWorld physics;
    drav_lan_test::RecordingLogSink log;
    auto f = staging(false, PlayerId{1});
    EXPECT_FALSE(f.advance(runtime, physics, log));
    EXPECT_EQ(f.state(), StagingState::WaitingForShips);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(physics.count(drav_runtime_test::PhysicsCall::SetTransform), 0u);
}

// The state has already moved to Staged when the refused line fails the frame. The following frame
// has nothing left to announce and succeeds, so a lost line costs one frame's result and not the
// staging.
TEST(SustainedBeamStaging, ARefusedLineFailsTheFirstStagingOnly) {
    DravRuntime runtime = duel();
    drav_runtime_test::RecordingPhysicsWorld physics;
    drav_lan_test::RecordingLogSink log;
    log.fail_with(drav_host_api::HostLogError::host_rejected(3));
    auto f = staging(false);
    EXPECT_FALSE(f.advance(runtime, physics, log));
    EXPECT_EQ(f.state(), StagingState::Staged);
    EXPECT_TRUE(f.advance(runtime, physics, log));
}

TEST(SustainedBeamHook, ArmsForTheOwnerAgainstTheSecondTeamsFirstSeat) {
    using drav_rendered_test::Hosted;
    using Kind = drav_server::rendered::RenderedServerAuthorityError::Kind;
    struct Row {
        const char* name;
        drav_server::rendered::RenderedServerSpec spec;
        std::optional<Kind> refusal;
        PlayerId target;
    };
    // The target follows from the team size: with two a team the second team begins at seat 2,
    // with one a team at seat 1. The LAN row has no target because arming is refused before one
    // matters.
    const std::vector<Row> rows{
        {"two a team", drav_rendered_test::local_spec(2), std::nullopt, PlayerId{2}},
        {"one a team", drav_rendered_test::local_spec(1), std::nullopt, PlayerId{1}},
        {"a LAN-hosted server", drav_rendered_test::lan_spec(2), Kind::Configuration, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Hosted h;
        const auto authority = h.prepare(row.spec);
        ASSERT_TRUE(authority);
        // The order matters: false arms the run, and true then finds the server taken. On the LAN
        // row both profiles are refused, each for itself.
        for (const bool no_contact : {false, true}) {
            const auto armed =
                drav_scenario_hooks::sustained_beam::arm_sustained_beam(*authority, no_contact);
            if (row.refusal) {
                ASSERT_FALSE(armed);
                EXPECT_EQ(armed.error().kind(), *row.refusal);
                EXPECT_TRUE(authority->hooks().empty());
                continue;
            }
            if (no_contact) {
                // One run per server.
                ASSERT_FALSE(armed);
                EXPECT_EQ(armed.error().kind(), Kind::Configuration);
                continue;
            }
            ASSERT_TRUE(armed);
            EXPECT_EQ((*armed)->owner(), authority->lan_server.local_peer->player);
            EXPECT_EQ((*armed)->target(), row.target);
            EXPECT_FALSE((*armed)->no_contact());
            // The run registers one hook and no more; the refused second arming must not add
            // another.
            EXPECT_EQ(authority->hooks().size(), 1u);
            // Outside the match the hook leaves the staging waiting.
            ASSERT_TRUE(authority->advance_hooks(h.host, false));
            EXPECT_EQ((*armed)->state(), StagingState::WaitingForShips);
        }
        // Done while the host still lives; h is declared ahead of the authority for that reason,
        // and so outlives it.
        authority->shutdown(h.host);
    }
}

// Checks the path from a refused plan to the frame's result: advance_hooks must fail with this
// run's own error kind, so the caller can tell which run ended the frame.
TEST(SustainedBeamHook, AFailedStagingEndsTheFrameWithTheRunsVariant) {
    using drav_rendered_test::Hosted;
    using Kind = drav_server::rendered::RenderedServerAuthorityError::Kind;
    Hosted h;
    const auto authority = h.prepare(drav_rendered_test::local_spec(2));
    ASSERT_TRUE(authority);
    const auto armed = drav_scenario_hooks::sustained_beam::arm_sustained_beam(*authority, false);
    ASSERT_TRUE(armed);
    // Both ships in play, but the target has no armour: the plan refuses the pair.
    for (auto& slot : authority->runtime.physical_ship_world->ships)
        if (slot) slot->active = true;
    // Set after the ships are put in play: with either ship inactive the staging would merely
    // wait, the frame would succeed and the refusal would never be reached.
    authority->runtime.physical_ship_world->ships[(*armed)->target().value]->vitality.armor = 0.0F;
    const auto failed = authority->advance_hooks(h.host, true);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), Kind::SustainedBeamVisual);
    authority->shutdown(h.host);
}

}  // namespace

}  // namespace sustained_beam_authority_test
