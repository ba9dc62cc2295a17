// The control slots: roster, tick order per input stream, replays, latching between fixed ticks,
// release to the bots and the bots' commands.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "control_frames.h"
#include "drav_runtime/player_control_world.h"

namespace player_control_world_test {

namespace {

using drav_gameplay::ControlAxis;
using drav_gameplay::GuidedPayload;
using drav_gameplay::PlayerId;
using drav_gameplay::PrimaryWeaponMode;
using drav_gameplay::Team;
using drav_runtime::AuthoritativePlayerControlWorld;
using drav_runtime::BotCommandApplyError;
using drav_runtime::BotCommandApplyErrorKind;
using drav_runtime::PlayerControlAuthority;
using drav_runtime::PlayerControlDisposition;
using drav_runtime::PlayerControlFrame;
using drav_runtime::PlayerControlSlot;
using drav_runtime::RuntimePlayerControlError;
using drav_runtime_test::control;
using drav_runtime_test::ControlFrame;
using drav_runtime_test::idle_bot_command;
using drav_runtime_test::release;
using drav_simulation_ai::AuxiliaryCommand;
using drav_simulation_ai::BotCommand;
using drav_simulation_ai::BotTriggerKind;
using drav_simulation_ai::CannonCommand;
using drav_simulation_ai::MissionCommandKind;
using drav_simulation_ai::TranslationCommand;
using drav_simulation_ai::YawCommand;

// The top of the signed 32-bit range. Adding 1 to it would overflow, so the tests use it to check
// that the counter goes on at 1 instead.
constexpr std::int32_t kCounterMax = std::numeric_limits<std::int32_t>::max();

// Reads a slot that the test expects to be occupied. An empty one records a failure without
// stopping the test and gives a static neutral slot, which is still valid after the return. The
// result is a reference, so tests that compare a slot before and after an operation copy
// world.slots()[p] instead.
const PlayerControlSlot& slot_of(const AuthoritativePlayerControlWorld& world, std::uint8_t p) {
    const auto& entry = world.slot(PlayerId{p});
    EXPECT_TRUE(entry.has_value()) << "player " << int(p);
    static const PlayerControlSlot empty{};
    return entry ? *entry : empty;
}

// Builds an owned string, so that EXPECT_EQ compares characters with the expected literal rather
// than addresses.
std::string text(RuntimePlayerControlError error) {
    return std::string(drav_runtime::to_string(error));
}

// --- roster ----------------------------------------------------------------------------------

TEST(PlayerControlWorldStart, OccupiesTwoSlotsPerPlayerPairWithTeamsInHalves) {
    // Three per team give six occupied slots: players 0 to 2 on team A, 3 to 5 on team B. Indices
    // 6 to 23 stay empty.
    const auto world = AuthoritativePlayerControlWorld::start(3);
    EXPECT_EQ(world.players_per_team(), 3);
    EXPECT_EQ(world.roster_size(), 6u);
    EXPECT_EQ(world.tick(), 0u);
    for (std::uint8_t p = 0; p < 24; ++p) {
        SCOPED_TRACE(int(p));
        const auto& entry = world.slot(PlayerId{p});
        // ASSERT rather than EXPECT, because the lines below dereference the entry. An
        // unexpectedly empty slot must end the test here.
        ASSERT_EQ(entry.has_value(), p < 6);
        if (!entry) continue;
        EXPECT_EQ(entry->team, p < 3 ? Team::A : Team::B);
        EXPECT_EQ(entry->authority, PlayerControlAuthority::Bot);
        // A fresh slot already asks for a refresh. Tests that check whether an operation raises
        // this flag must therefore clear it first.
        EXPECT_TRUE(entry->refresh);
        EXPECT_FALSE(entry->bound);
        // Stream 0, tick 0 and the neutral stored control together form the state against which
        // the first remote control is judged.
        EXPECT_EQ(entry->input_stream, 0u);
        EXPECT_EQ(entry->last_accepted_tick, 0u);
        EXPECT_EQ(entry->bot_command_sequence, 0u);
        EXPECT_EQ(entry->applied, PlayerControlFrame{});
        EXPECT_EQ(entry->stored, PlayerControlFrame{});
        EXPECT_EQ(entry->latch.mask, 0);
    }
}

// Zero is an accepted team size: the world exists and its slots can be walked, but none is
// occupied.
TEST(PlayerControlWorldStart, NoPlayersMakesAnEmptyWorld) {
    const auto world = AuthoritativePlayerControlWorld::start(0);
    EXPECT_EQ(world.roster_size(), 0u);
    for (const auto& entry : world.slots())
        EXPECT_FALSE(entry.has_value());
}

// More than twelve per team would name slots past 23: only the 24 slots that exist are
// occupied, and the count stays as given for the match start to refuse.
TEST(PlayerControlWorldStart, ThirteenPerTeamOccupiesExactlyTheTwentyFourSlots) {
    // Twelve is the largest size that gives two full teams. With 13, team A has players 0 to 12
    // and team B the remaining 13 to 23, eleven ships. With 127 or 255 all 24 slots fall to team
    // A.
    for (const std::uint8_t n : {12, 13, 127, 255}) {
        SCOPED_TRACE(int(n));
        const auto world = AuthoritativePlayerControlWorld::start(n);
        EXPECT_EQ(world.players_per_team(), n);
        EXPECT_EQ(world.roster_size(), 24u);
        std::size_t occupied = 0;
        for (const auto& entry : world.slots())
            occupied += entry.has_value() ? 1 : 0;
        EXPECT_EQ(occupied, 24u);
        for (std::uint8_t p = 0; p < 24; ++p)
            EXPECT_EQ(slot_of(world, p).team, p < n ? Team::A : Team::B) << int(p);
    }
}

// With three per team, player 6 is the first index past the roster. Controls and releases are
// refused with the same error, and the empty slot must stay empty rather than be occupied by the
// attempt.
TEST(PlayerControlWorldApply, AControlOutsideTheRosterIsRefused) {
    auto world = AuthoritativePlayerControlWorld::start(3);
    // A copy of the optional, not a reference; a reference would be compared with itself at the
    // end.
    const auto before = world.slots()[6];
    const auto answer = world.apply(control(6, 1, 1, ControlFrame().forward()));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), RuntimePlayerControlError::OutsideRoster);
    EXPECT_EQ(text(answer.error()), "player control targets a ship outside the admitted roster");
    EXPECT_EQ(world.apply(release(6)).error(), RuntimePlayerControlError::OutsideRoster);
    EXPECT_EQ(world.slots()[6], before);
}

TEST(PlayerControlWorldErrors, TextsOfEveryKind) {
    EXPECT_EQ(text(RuntimePlayerControlError::StaleTick), "player control input tick is stale");
    EXPECT_EQ(text(RuntimePlayerControlError::ConflictingReplay),
              "player control replays one tick with different controls");
    EXPECT_EQ(text(RuntimePlayerControlError::Unavailable),
              "authoritative player-control world is unavailable");
    EXPECT_EQ(drav_runtime::to_debug_string(PlayerControlAuthority::Bot), "Bot");
    EXPECT_EQ(drav_runtime::to_debug_string(PlayerControlAuthority::Remote), "Remote");

    // The lambda fixes the parameter type, so the two errors with numbers in them can be passed as
    // plain braces.
    const auto bot = [](BotCommandApplyError e) { return drav_runtime::to_string(e); };
    EXPECT_EQ(bot(BotCommandApplyError::of(BotCommandApplyErrorKind::Unavailable)),
              "bot command world is unavailable");
    EXPECT_EQ(bot(BotCommandApplyError::of(BotCommandApplyErrorKind::NoAdmittedShip)),
              "bot command targets no admitted ship");
    EXPECT_EQ(bot(BotCommandApplyError::of(BotCommandApplyErrorKind::RemoteOwned)),
              "bot command targets a remote-owned ship");
    EXPECT_EQ(bot(BotCommandApplyError::of(BotCommandApplyErrorKind::SequenceExhausted)),
              "bot command sequence is exhausted");
    // The values after the kind are the frame, the expected frame, the primary target and the
    // auxiliary target. The frame here is the largest unsigned 64-bit number, which a signed or
    // narrower conversion would print wrongly.
    EXPECT_EQ(bot({BotCommandApplyErrorKind::OutOfOrder, 18446744073709551615ull, 7, 0, 0}),
              "bot command frame 18446744073709551615 is out of order; expected 7");
    // Target 0 is a real player and must appear as a number, not be dropped as if no target were
    // set.
    EXPECT_EQ(bot({BotCommandApplyErrorKind::TargetConflict, 0, 0, 23, 0}),
              "bot primary target 23 conflicts with auxiliary target 0");
}

// --- tick order and replays ----------------------------------------------------------------

TEST(PlayerControlWorldApply, FirstControlMakesTheSlotRemoteAndStoresTheFrame) {
    // One accepted control is enough to take a slot from the bots; there is no separate claim
    // step. Its stream and tick become the reference for later frames. With nothing latched yet,
    // the applied control equals the stored one.
    auto world = AuthoritativePlayerControlWorld::start(2);
    const PlayerControlFrame frame = ControlFrame().forward().pitch(-400);
    const auto answer = world.apply(control(1, 77, 5, frame));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->disposition, PlayerControlDisposition::Accepted);
    const PlayerControlSlot& s = slot_of(world, 1);
    // The answer carries the slot as it stands after the change, so a caller need not read it
    // again.
    EXPECT_EQ(answer->slot, s);
    EXPECT_EQ(s.authority, PlayerControlAuthority::Remote);
    EXPECT_EQ(s.input_stream, 77u);
    EXPECT_EQ(s.last_accepted_tick, 5u);
    EXPECT_EQ(s.stored, frame);
    EXPECT_EQ(s.applied, frame);
}

TEST(PlayerControlWorldApply, IdenticalReplayIsAnsweredChangedReplayRefusedThenOlderTickStale) {
    // A tick equal to the last accepted one is compared by content: the same control is a replay,
    // a different one a conflict. A lower tick is stale whatever it holds. None of the three
    // outcomes may alter the slot.
    auto world = AuthoritativePlayerControlWorld::start(3);
    const PlayerControlFrame frame10 = ControlFrame().forward().primary_fire();
    const PlayerControlFrame frame11 = ControlFrame().strafe(ControlAxis::Negative);
    ASSERT_TRUE(world.apply(control(0, 9, 10, frame10)));
    ASSERT_TRUE(world.apply(control(0, 9, 11, frame11)));
    const auto after = world.slots()[0];

    // By now the applied control also holds the forward and fire latched from tick 10, so it
    // differs from frame11. That this still counts as a replay shows that the comparison is made
    // with the stored control.
    const auto replay = world.apply(control(0, 9, 11, frame11));
    ASSERT_TRUE(replay.has_value());
    EXPECT_EQ(replay->disposition, PlayerControlDisposition::Replay);
    EXPECT_EQ(world.slots()[0], after);

    // Any one field changed, the deployable action compared by its own equality.
    const std::vector<std::function<void(PlayerControlFrame&)>> changes{
        [](PlayerControlFrame& f) { f.flight.strafe = ControlAxis::Positive; },
        [](PlayerControlFrame& f) { f.weapons.cannon_pitch.permille = 1; },
        [](PlayerControlFrame& f) { f.control_counter = 3; },
        [](PlayerControlFrame& f) { f.target_player = PlayerId{0}; },
        [](PlayerControlFrame& f) { f.designation.revision = 1; },
        [](PlayerControlFrame& f) {
            // A cancellation is not the same as having no request, so adding one makes the frame
            // different. Likewise, a target of player 0 in the row above differs from no target.
            f.deployable = drav_runtime::DeployableActionRequest{
                drav_gameplay::DeployableControlAction::cancellation(), 0};
        },
    };
    // Because a refusal leaves the slot untouched, the cases can run one after another on the same
    // world. If one of them were stored, the next would be compared with the wrong frame.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        PlayerControlFrame changed = frame11;
        changes[i](changed);
        const auto refused = world.apply(control(0, 9, 11, changed));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(text(refused.error()), "player control replays one tick with different controls");
        EXPECT_EQ(world.slots()[0], after);
    }

    // This is exactly the frame accepted for tick 10, but the slot keeps the control of its last
    // tick alone. With nothing left to compare it with, the older frame is stale rather than a
    // replay.
    const auto stale = world.apply(control(0, 9, 10, frame10));
    ASSERT_FALSE(stale.has_value());
    EXPECT_EQ(text(stale.error()), "player control input tick is stale");
    EXPECT_EQ(world.slots()[0], after);
}

// The frame is built anew for each call, so the replay must be recognised by the values inside the
// action.
TEST(PlayerControlWorldApply, DeployableReplayUsesTheActionsEquality) {
    auto world = AuthoritativePlayerControlWorld::start(1);
    drav_gameplay::DeployablePlacementAction placement{
        {1000, 2000, 3000}, 90000, 4, drav_gameplay::DeployableConfiguration::Laser, false};
    ASSERT_TRUE(world.apply(control(0, 1, 3, ControlFrame().place(placement, 7))));
    EXPECT_EQ(world.apply(control(0, 1, 3, ControlFrame().place(placement, 7)))->disposition,
              PlayerControlDisposition::Replay);
    // One flag inside the action is enough for a conflict, although the position and the request's
    // 7 stay the same.
    placement.relocate = true;
    EXPECT_EQ(world.apply(control(0, 1, 3, ControlFrame().place(placement, 7))).error(),
              RuntimePlayerControlError::ConflictingReplay);
    // Here the kind of action differs while the 7 is kept, so equality must look at the kind as
    // well as at that number.
    EXPECT_EQ(world.apply(control(0, 1, 3, ControlFrame().cancel_deployable(7))).error(),
              RuntimePlayerControlError::ConflictingReplay);
}

TEST(PlayerControlWorldApply, ANewStreamStartsItsOwnTickOrderAndDropsTheLatch) {
    auto world = AuthoritativePlayerControlWorld::start(1);
    // Fire is set at tick 499 and absent at 500, so it is in the applied control through the latch
    // alone. The new stream below must clear it, or one sender's shot would be fired under
    // another's control.
    ASSERT_TRUE(world.apply(control(1, 4, 499, ControlFrame().primary_fire())));
    ASSERT_TRUE(world.apply(control(1, 4, 500, ControlFrame())));
    ASSERT_TRUE(slot_of(world, 1).applied.weapons.primary_fire);

    // Tick 1 is far below 500 but is accepted, because ticks are ordered within one stream and
    // this frame changes the stream from 4 to 5.
    const auto answer = world.apply(control(1, 5, 1, ControlFrame().yaw(ControlAxis::Positive)));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->disposition, PlayerControlDisposition::Accepted);
    const PlayerControlSlot& s = slot_of(world, 1);
    EXPECT_EQ(s.input_stream, 5u);
    EXPECT_EQ(s.last_accepted_tick, 1u);
    // The old stream's latched fire is gone.
    EXPECT_FALSE(s.applied.weapons.primary_fire);
    EXPECT_EQ(s.applied.flight.yaw, ControlAxis::Positive);
    EXPECT_EQ(world.apply(control(1, 4, 501, ControlFrame())).has_value(), true)
        << "the first stream may come back with any tick";
}

// A fresh slot remembers stream 0 at tick 0 with the neutral control, so a first frame on
// stream 0 for tick 0 is judged as a replay of it.
TEST(PlayerControlWorldApply, FirstControlOnStreamZeroAtTickZeroIsComparedWithTheNeutralControl) {
    // Three cases on the fresh state: the same neutral control is a replay, a different one at the
    // same tick a conflict, and tick 1 is newer than 0 and accepted.
    auto world = AuthoritativePlayerControlWorld::start(1);
    const auto neutral = world.apply(control(0, 0, 0, PlayerControlFrame{}));
    ASSERT_TRUE(neutral.has_value());
    EXPECT_EQ(neutral->disposition, PlayerControlDisposition::Replay);
    // A replay does not hand over the slot, so a sender that starts this way leaves the ship with
    // the bots until a later control is accepted.
    EXPECT_EQ(slot_of(world, 0).authority, PlayerControlAuthority::Bot);

    EXPECT_EQ(world.apply(control(0, 0, 0, ControlFrame().forward())).error(),
              RuntimePlayerControlError::ConflictingReplay);
    EXPECT_EQ(world.apply(control(0, 0, 1, ControlFrame().forward()))->disposition,
              PlayerControlDisposition::Accepted);
    // On stream 3 even tick 0 is accepted, since a change of stream skips the comparison with the
    // remembered tick.
    EXPECT_EQ(world.apply(control(1, 3, 0, ControlFrame().forward()))->disposition,
              PlayerControlDisposition::Accepted);
}

// --- latching ------------------------------------------------------------------------------

TEST(PlayerControlWorldLatch, OneShotFlagOfTickTenSurvivesTickElevenForOneFixedTick) {
    // Both frames arrive before a fixed tick completes. The stored control is simply the latest
    // frame, here neutral, while the applied control adds what tick 10 had set. Without this, a
    // button pressed for one input tick could be lost between two fixed ticks.
    auto world = AuthoritativePlayerControlWorld::start(2);
    ASSERT_TRUE(world.apply(control(2, 1, 10, ControlFrame().countermeasure().forward())));
    ASSERT_TRUE(world.apply(control(2, 1, 11, ControlFrame())));
    EXPECT_TRUE(slot_of(world, 2).applied.weapons.countermeasure);
    EXPECT_EQ(slot_of(world, 2).applied.flight.forward, ControlAxis::Positive);
    EXPECT_EQ(slot_of(world, 2).stored, PlayerControlFrame{});

    // Completing the step empties the latch and applies the stored control again. As that is the
    // neutral frame of tick 11, both the countermeasure and the forward axis disappear.
    world.complete_fixed_step();
    EXPECT_FALSE(slot_of(world, 2).applied.weapons.countermeasure);
    EXPECT_EQ(slot_of(world, 2).applied.flight.forward, ControlAxis::Neutral);
    EXPECT_EQ(slot_of(world, 2).latch.mask, 0);
}

// Each class, set in a first frame and absent from the second, still shows in the applied
// control until the fixed tick completes; the second frame alone is then applied.
TEST(PlayerControlWorldLatch, EveryClassIsKeptUntilTheFixedTickCompletes) {
    drav_gameplay::DeployablePlacementAction placement{
        {5, 6, 7}, 0, 1, drav_gameplay::DeployableConfiguration::Cannon, false};
    // One latch class with a frame that sets that class alone, so the resulting mask must be a
    // single bit.
    struct Row {
        const char* name;
        drav_runtime::LatchClass latch_class;
        PlayerControlFrame first;
    };
    const Row rows[] = {
        {"designation", drav_runtime::LatchClass::Designation, ControlFrame().designate(9, 2)},
        {"cannon pitch", drav_runtime::LatchClass::CannonPitch, ControlFrame().pitch(-1000)},
        {"primary fire", drav_runtime::LatchClass::PrimaryFire, ControlFrame().primary_fire()},
        {"rocket", drav_runtime::LatchClass::FireRocket,
         ControlFrame().rocket(GuidedPayload::Emp, 17)},
        {"countermeasure", drav_runtime::LatchClass::FireCountermeasure,
         ControlFrame().countermeasure()},
        {"deployable", drav_runtime::LatchClass::Deployable, ControlFrame().place(placement, 3)},
        {"control counter", drav_runtime::LatchClass::ControlCounter, ControlFrame().counter(41)},
        {"deploy power node", drav_runtime::LatchClass::DeployPowerNode,
         ControlFrame().deploy_power_node()},
        {"capture hangar", drav_runtime::LatchClass::CaptureHangar,
         ControlFrame().capture_hangar()},
        {"vertical thrust", drav_runtime::LatchClass::VerticalThrust,
         ControlFrame().vertical_thrust()},
        {"boost", drav_runtime::LatchClass::Boost, ControlFrame().boost()},
        {"forward", drav_runtime::LatchClass::Forward,
         ControlFrame().forward(ControlAxis::Negative)},
        {"strafe", drav_runtime::LatchClass::Strafe, ControlFrame().strafe(ControlAxis::Positive)},
        {"yaw", drav_runtime::LatchClass::Yaw, ControlFrame().yaw(ControlAxis::Negative)},
    };
    // Adding a latch class without a row here stops the build, so a new class cannot go untested
    // unnoticed.
    static_assert(std::size(rows) == drav_runtime::kLatchClassCount);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto world = AuthoritativePlayerControlWorld::start(1);
        ASSERT_TRUE(world.apply(control(0, 1, 1, row.first)));
        ASSERT_TRUE(world.apply(control(0, 1, 2, PlayerControlFrame{})));
        const PlayerControlSlot& s = slot_of(world, 0);
        // The neutral second frame contributes nothing, so the whole first frame must come back.
        // For the rocket this includes the warhead and target 17, which have no row of their own.
        EXPECT_EQ(s.applied, row.first);
        // Comparing the whole mask, not testing one bit, also shows that no other class was
        // latched along with it.
        EXPECT_EQ(s.latch.mask, drav_runtime::latch_bit(row.latch_class));
        world.complete_fixed_step();
        EXPECT_EQ(slot_of(world, 0).applied, PlayerControlFrame{});
    }
}

TEST(PlayerControlWorldLatch, ModePitchWarheadAndTargetGoWithTheirTrigger) {
    // A latched trigger brings along the settings it was pulled with. Otherwise a shot requested
    // with the shield beam would leave as plasma, or a rocket would lose its target, just because
    // a newer frame came in before the fixed tick.
    auto world = AuthoritativePlayerControlWorld::start(1);
    ASSERT_TRUE(world.apply(control(0, 1, 1,
                                    ControlFrame()
                                        .primary_fire(PrimaryWeaponMode::ShieldBeam)
                                        .pitch(300)
                                        .rocket(GuidedPayload::Emp, 1))));
    // The next frame has switched mode and warhead and lost its target and pitch.
    ASSERT_TRUE(
        world.apply(control(0, 1, 2, ControlFrame().weapon_mode(PrimaryWeaponMode::Plasma))));
    const PlayerControlFrame& applied = slot_of(world, 0).applied;
    EXPECT_TRUE(applied.weapons.primary_fire);
    // The newer frame asks for plasma, but the latched fire keeps its own mode until the fixed
    // tick completes.
    EXPECT_EQ(applied.weapons.primary_weapon, PrimaryWeaponMode::ShieldBeam);
    EXPECT_EQ(applied.weapons.cannon_pitch.permille, 300);
    EXPECT_TRUE(applied.weapons.guided_ordnance);
    EXPECT_EQ(applied.weapons.rocket_warhead, GuidedPayload::Emp);
    EXPECT_EQ(applied.target_player, PlayerId{1});
}

TEST(PlayerControlWorldLatch, AValueInTheNewFrameWinsOverTheLatchedOne) {
    // The latch fills in where the new frame has nothing; it does not add values up or keep the
    // larger one. Pitch 200 followed by -100 gives -100, and forward followed by reverse gives
    // reverse.
    auto world = AuthoritativePlayerControlWorld::start(1);
    ASSERT_TRUE(world.apply(control(0, 1, 1, ControlFrame().forward().pitch(200).counter(4))));
    ASSERT_TRUE(world.apply(
        control(0, 1, 2, ControlFrame().forward(ControlAxis::Negative).pitch(-100).counter(5))));
    const PlayerControlFrame& applied = slot_of(world, 0).applied;
    EXPECT_EQ(applied.flight.forward, ControlAxis::Negative);
    EXPECT_EQ(applied.weapons.cannon_pitch.permille, -100);
    EXPECT_EQ(applied.control_counter, 5);
    // Without a trigger, the mode is the frame's.
    ASSERT_TRUE(
        world.apply(control(0, 1, 3, ControlFrame().weapon_mode(PrimaryWeaponMode::ShieldBeam))));
    // No fixed step has completed, so earlier values may still be latched. Primary fire is not
    // among them, and the mode therefore comes from the newest frame.
    EXPECT_EQ(slot_of(world, 0).applied.weapons.primary_weapon, PrimaryWeaponMode::ShieldBeam);
}

// A bot's command stays in force over fixed steps until the next command replaces it. Completing a
// step must not reset it as it does a remote player's latched input.
TEST(PlayerControlWorldLatch, CompletingATickLeavesBotSlotsAlone) {
    auto world = AuthoritativePlayerControlWorld::start(1);
    BotCommand command = idle_bot_command(1);
    command.translation = TranslationCommand::Forward;
    ASSERT_TRUE(world.apply_bot_command_with_deployable(PlayerId{1}, command, std::nullopt));
    const auto before = world.slots()[1];
    world.complete_fixed_step();
    EXPECT_EQ(world.slots()[1], before);
}

TEST(PlayerControlWorldTick, AdvancesAndSaturates) {
    auto world = AuthoritativePlayerControlWorld::start(1);
    world.advance_tick();
    world.advance_tick();
    EXPECT_EQ(world.tick(), 2u);
}

// --- release ------------------------------------------------------------------------------

TEST(PlayerControlWorldRelease, ABotSlotIsUnchanged) {
    auto world = AuthoritativePlayerControlWorld::start(2);
    // The flag starts out true, so it is cleared here. Otherwise a release that wrongly raised it
    // would go unnoticed.
    world.slot_mut(PlayerId{3})->refresh = false;
    const auto before = world.slots()[3];
    const auto answer = world.apply(release(3));
    ASSERT_TRUE(answer.has_value());
    // Releasing a slot the bots already hold is a success, not an error, so a repeated release
    // does no harm.
    EXPECT_EQ(answer->disposition, PlayerControlDisposition::Unchanged);
    EXPECT_EQ(world.slots()[3], before);
}

TEST(PlayerControlWorldRelease, ARemoteSlotGoesBackToTheBotsWithItsCounterRaised) {
    // Pairs of the counter before the release and after it. The last pair wraps from the maximum
    // to 1 and skips 0.
    for (const auto& [counter, raised] : std::vector<std::pair<std::int32_t, std::int32_t>>{
             {0, 1}, {6, 7}, {kCounterMax - 1, kCounterMax}, {kCounterMax, 1}}) {
        SCOPED_TRACE(counter);
        auto world = AuthoritativePlayerControlWorld::start(1);
        // Cleared so that finding it true after the release shows it was raised in between and is
        // not left over from the start.
        world.slot_mut(PlayerId{0})->refresh = false;
        ASSERT_TRUE(world.apply(control(0, 3, 8, ControlFrame().counter(counter).forward())));
        const auto answer = world.apply(release(0));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->disposition, PlayerControlDisposition::Released);
        const PlayerControlSlot& s = slot_of(world, 0);
        EXPECT_EQ(answer->slot, s);
        EXPECT_EQ(s.authority, PlayerControlAuthority::Bot);
        EXPECT_TRUE(s.refresh);
        // Stream and tick go back to their starting values, so the order of the released sender no
        // longer binds whoever takes the slot next.
        EXPECT_EQ(s.input_stream, 0u);
        EXPECT_EQ(s.last_accepted_tick, 0u);
        EXPECT_EQ(s.latch.mask, 0);
        // The raised counter is all that outlives the release. Forward is gone from both controls,
        // so the ship does not fly on under the last remote input.
        PlayerControlFrame expected{};
        expected.control_counter = raised;
        EXPECT_EQ(s.applied, expected);
        EXPECT_EQ(s.stored, expected);
        // The bots take over from sequence 1.
        EXPECT_TRUE(world.apply_bot_command_with_deployable(PlayerId{0}, idle_bot_command(1),
                                                            std::nullopt));
    }
}

// --- bot commands -----------------------------------------------------------------------------

TEST(PlayerControlWorldBot, RefusalsInOrder) {
    auto world = AuthoritativePlayerControlWorld::start(2);
    // Gives the refusal's text. If a command is wrongly accepted, it records a failure and returns
    // a word that matches none of the expected texts, without reading an error that is not there.
    const auto error = [&world](std::uint8_t p, const BotCommand& c) {
        const auto answer = world.apply_bot_command_with_deployable(PlayerId{p}, c, std::nullopt);
        EXPECT_FALSE(answer.has_value());
        return answer ? std::string("accepted") : drav_runtime::to_string(answer.error());
    };
    // Two per team occupy players 0 to 3, so 4 is the first without a ship.
    EXPECT_EQ(error(4, idle_bot_command(1)), "bot command targets no admitted ship");

    // Even a neutral control makes the slot remote, and from then on bot commands for it are
    // refused, though sequence 1 would be the right one.
    ASSERT_TRUE(world.apply(control(1, 1, 1, ControlFrame())));
    EXPECT_EQ(error(1, idle_bot_command(1)), "bot command targets a remote-owned ship");

    ASSERT_TRUE(
        world.apply_bot_command_with_deployable(PlayerId{0}, idle_bot_command(1), std::nullopt));
    // The expected number is the last accepted plus one, here 2. Both a jump ahead to 5 and a
    // repeat of 1 are refused; unlike a remote control, a repeated bot command is not answered as
    // a replay.
    EXPECT_EQ(error(0, idle_bot_command(5)), "bot command frame 5 is out of order; expected 2");
    EXPECT_EQ(error(0, idle_bot_command(1)), "bot command frame 1 is out of order; expected 2");

    // Sequence 2 is the one expected, so the refusal can come from the targets alone: the rocket
    // aims at 4 and the primary at 3. Player 4 is outside this roster of four but still counts,
    // being below 24.
    BotCommand conflict = idle_bot_command(2);
    conflict.auxiliary = AuxiliaryCommand::rocket(GuidedPayload::Kinetic, 4);
    conflict.target_present = true;
    conflict.target_player = 3;
    const auto before = world.slots()[0];
    EXPECT_EQ(error(0, conflict), "bot primary target 3 conflicts with auxiliary target 4");
    // The check comes before any write, so the refused command does not use up its sequence
    // number.
    EXPECT_EQ(world.slots()[0], before);

    // At the maximum there is no next number. Command 0, which a wrapping increment would expect,
    // is answered as exhausted, so the sequence cannot silently start over.
    world.slot_mut(PlayerId{2})->bot_command_sequence = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(error(2, idle_bot_command(0)), "bot command sequence is exhausted");
}

TEST(PlayerControlWorldBot, TargetsThatAgreeOrLieOutsideTheRosterDoNotConflict) {
    struct Row {
        const char* name;
        bool present;
        std::uint8_t primary;
        AuxiliaryCommand auxiliary;
        std::optional<PlayerId> target;
    };
    // A target counts if it is present and below 24, and two that count must agree. The rocket's
    // target is taken if it counts, otherwise the primary. So a primary of 24 with a rocket at 5
    // gives 5, a primary of 3 with a rocket at 24 gives 3, and a rocket at 200 alone gives none.
    const Row rows[] = {
        {"same target", true, 4, AuxiliaryCommand::rocket(GuidedPayload::Emp, 4), PlayerId{4}},
        {"auxiliary of 24", true, 3, AuxiliaryCommand::rocket(GuidedPayload::Emp, 24), PlayerId{3}},
        {"primary of 24", true, 24, AuxiliaryCommand::rocket(GuidedPayload::Emp, 5), PlayerId{5}},
        {"absent primary", false, 3, AuxiliaryCommand::rocket(GuidedPayload::Emp, 6), PlayerId{6}},
        {"no rocket", true, 3, AuxiliaryCommand::countermeasure(), PlayerId{3}},
        {"no target", false, 0, AuxiliaryCommand::none(), std::nullopt},
        {"nothing below 24", false, 0, AuxiliaryCommand::rocket(GuidedPayload::Emp, 200),
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // This roster holds just players 0 and 1, yet targets 3 to 6 are accepted: the limit is
        // the 24 slots, not the number of ships admitted.
        auto world = AuthoritativePlayerControlWorld::start(1);
        BotCommand command = idle_bot_command(1);
        command.target_present = row.present;
        command.target_player = row.primary;
        command.auxiliary = row.auxiliary;
        ASSERT_TRUE(world.apply_bot_command_with_deployable(PlayerId{0}, command, std::nullopt));
        EXPECT_EQ(slot_of(world, 0).applied.target_player, row.target);
    }
}

TEST(PlayerControlWorldBot, WritesTheCommandIntoAppliedAndStoredControls) {
    auto world = AuthoritativePlayerControlWorld::start(1);
    drav_gameplay::DeployablePlacementAction placement{
        {1, 2, 3}, -90000, 2, drav_gameplay::DeployableConfiguration::Emp, true};
    const drav_runtime::DeployableActionRequest deployable{
        drav_gameplay::DeployableControlAction::placement(placement), 11};
    BotCommand command = idle_bot_command(1);
    command.trigger = {BotTriggerKind::Hold, PrimaryWeaponMode::ShieldBeam};
    // In thousandths this is 456.7, which is cut to 456 rather than rounded to 457.
    command.cannon = CannonCommand{0.4567f};
    command.mission.kind = MissionCommandKind::CaptureHangar;
    command.auxiliary = AuxiliaryCommand::rocket(GuidedPayload::Emp, 1);
    command.translation = TranslationCommand::BoostForward;
    command.yaw = YawCommand::TurnNegative;
    ASSERT_TRUE(world.apply_bot_command_with_deployable(PlayerId{0}, command, deployable));

    PlayerControlFrame expected{};
    expected.weapons.primary_fire = true;
    expected.weapons.primary_weapon = PrimaryWeaponMode::ShieldBeam;
    expected.weapons.cannon_pitch.permille = 456;
    expected.weapons.guided_ordnance = true;
    expected.weapons.rocket_warhead = GuidedPayload::Emp;
    expected.deployable = deployable;
    expected.capture_hangar = true;
    // The target comes from the rocket, which aims at player 1.
    expected.target_player = PlayerId{1};
    // One translation command sets two fields here: boosting forward means the boost flag together
    // with the positive forward axis.
    expected.flight.boost = true;
    expected.flight.forward = ControlAxis::Positive;
    expected.flight.yaw = ControlAxis::Negative;
    const PlayerControlSlot& s = slot_of(world, 0);
    EXPECT_EQ(s.applied, expected);
    // A bot command replaces both controls alike and latches nothing, so completing a fixed step
    // has nothing to bring back.
    EXPECT_EQ(s.stored, expected);
    EXPECT_EQ(s.bot_command_sequence, 1u);
    EXPECT_EQ(s.latch.mask, 0);
    EXPECT_EQ(s.authority, PlayerControlAuthority::Bot);

    // The next command keeps the mode and warhead it does not set, and drops the rest.
    BotCommand next = idle_bot_command(2);
    // Only the kind changes here. Cancel stops the fire of the first command and raises the
    // control counter from 0 to 1.
    next.trigger.kind = BotTriggerKind::Cancel;
    next.mission.kind = MissionCommandKind::DeployPowerNode;
    next.auxiliary = AuxiliaryCommand::countermeasure();
    next.translation = TranslationCommand::StrafeLeft;
    next.yaw = YawCommand::TurnPositive;
    ASSERT_TRUE(world.apply_bot_command_with_deployable(PlayerId{0}, next, std::nullopt));
    // Pitch 456, the deployable, the hangar capture and the target are gone, because a command
    // starts from neutral values for them. Mode and warhead come from the previous control.
    PlayerControlFrame after{};
    after.weapons.primary_weapon = PrimaryWeaponMode::ShieldBeam;
    after.weapons.rocket_warhead = GuidedPayload::Emp;
    after.weapons.countermeasure = true;
    after.control_counter = 1;
    after.deploy_power_node = true;
    after.flight.strafe = ControlAxis::Negative;
    after.flight.yaw = ControlAxis::Positive;
    EXPECT_EQ(slot_of(world, 0).applied, after);
    EXPECT_EQ(slot_of(world, 0).stored, after);
}

TEST(PlayerControlWorldBot, TranslationsBecomeAxesAndBoost) {
    struct Row {
        TranslationCommand translation;
        ControlAxis forward;
        ControlAxis strafe;
        bool boost;
    };
    // A translation sets at most one axis, with forward and right positive, reverse and left
    // negative. Boost appears with the forward direction alone.
    const Row rows[] = {
        {TranslationCommand::Idle, ControlAxis::Neutral, ControlAxis::Neutral, false},
        {TranslationCommand::Forward, ControlAxis::Positive, ControlAxis::Neutral, false},
        {TranslationCommand::BoostForward, ControlAxis::Positive, ControlAxis::Neutral, true},
        {TranslationCommand::Reverse, ControlAxis::Negative, ControlAxis::Neutral, false},
        {TranslationCommand::StrafeLeft, ControlAxis::Neutral, ControlAxis::Negative, false},
        {TranslationCommand::StrafeRight, ControlAxis::Neutral, ControlAxis::Positive, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.translation));
        auto world = AuthoritativePlayerControlWorld::start(1);
        BotCommand command = idle_bot_command(1);
        command.translation = row.translation;
        ASSERT_TRUE(world.apply_bot_command_with_deployable(PlayerId{0}, command, std::nullopt));
        const auto& flight = slot_of(world, 0).applied.flight;
        EXPECT_EQ(flight.forward, row.forward);
        EXPECT_EQ(flight.strafe, row.strafe);
        EXPECT_EQ(flight.boost, row.boost);
        // Yaw has its own command and vertical thrust is not part of any translation, so both must
        // stay neutral in all rows.
        EXPECT_EQ(flight.yaw, ControlAxis::Neutral);
        EXPECT_FALSE(flight.vertical_thrust);
    }
}

TEST(PlayerControlWorldBot, PitchIsClampedAndTruncatedAndNaNIsLevel) {
    // The setting is limited to -1 and 1, then turned into thousandths and cut towards zero:
    // 0.9999 gives 999, and -0.0015 gives -1 where rounding down would give -2. Infinity and NaN
    // must be dealt with before the conversion, because converting a float that does not fit the
    // integer type is undefined in C++.
    const std::pair<std::optional<float>, std::int16_t> rows[] = {
        {std::nullopt, 0},
        {0.0f, 0},
        {0.9999f, 999},
        {-0.0015f, -1},
        {-0.0009f, 0},
        {1.0f, 1000},
        {7.5f, 1000},
        {-1.0f, -1000},
        {-std::numeric_limits<float>::infinity(), -1000},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& [setting, permille] : rows) {
        SCOPED_TRACE(setting ? std::to_string(*setting) : "absent");
        auto world = AuthoritativePlayerControlWorld::start(1);
        BotCommand command = idle_bot_command(1);
        if (setting) command.cannon = CannonCommand{*setting};
        ASSERT_TRUE(world.apply_bot_command_with_deployable(PlayerId{0}, command, std::nullopt));
        EXPECT_EQ(slot_of(world, 0).applied.weapons.cannon_pitch.permille, permille);
    }
}

TEST(PlayerControlWorldBot, CancelRaisesTheCounterSkippingZero) {
    auto world = AuthoritativePlayerControlWorld::start(1);
    // The maximum is put into the stored control, which is where the next command takes the
    // counter from. Cancel must then give 1, not overflow and not 0.
    world.slot_mut(PlayerId{0})->stored.control_counter = kCounterMax;
    BotCommand command = idle_bot_command(1);
    command.trigger.kind = BotTriggerKind::Cancel;
    ASSERT_TRUE(world.apply_bot_command_with_deployable(PlayerId{0}, command, std::nullopt));
    EXPECT_EQ(slot_of(world, 0).applied.control_counter, 1);
    // The second command must carry the next sequence number or it would be refused as out of
    // order.
    command.sequence = 2;
    // Release ends the fire without raising the counter, which is what sets it apart from Cancel.
    command.trigger.kind = BotTriggerKind::Release;
    ASSERT_TRUE(world.apply_bot_command_with_deployable(PlayerId{0}, command, std::nullopt));
    EXPECT_EQ(slot_of(world, 0).applied.control_counter, 1);
    EXPECT_FALSE(slot_of(world, 0).applied.weapons.primary_fire);
}

// A counter of 0 in a newer frame does not replace a latched one, so 0 works as "no counter". The
// step after the maximum must therefore be 1, or the change would not be seen.
TEST(PlayerControlWorldCounter, NextSkipsZeroAndWraps) {
    EXPECT_EQ(drav_runtime::next_control_counter(0), 1);
    EXPECT_EQ(drav_runtime::next_control_counter(41), 42);
    EXPECT_EQ(drav_runtime::next_control_counter(kCounterMax), 1);
}

// --- the match start's and ship install's operations ------------------------------------------

TEST(PlayerControlWorldBinding, BindClearAndRefresh) {
    // Player 1 becomes remote and player 2 gets a bot command, so the next operation can be
    // checked on both kinds of slot.
    auto world = AuthoritativePlayerControlWorld::start(2);
    ASSERT_TRUE(world.apply(control(1, 1, 1, ControlFrame().forward())));
    BotCommand command = idle_bot_command(1);
    command.translation = TranslationCommand::Reverse;
    ASSERT_TRUE(world.apply_bot_command_with_deployable(PlayerId{2}, command, std::nullopt));

    // Resets the slots held by bots and spares the remote player's forward input. The sequence
    // also returns to 0, so the bots must begin again with command 1.
    world.neutralize_bot_slots();
    EXPECT_EQ(slot_of(world, 2).applied, PlayerControlFrame{});
    EXPECT_EQ(slot_of(world, 2).bot_command_sequence, 0u);
    EXPECT_EQ(slot_of(world, 1).applied.flight.forward, ControlAxis::Positive);

    // Binding records the handle and raises the bound flag. After the clearing below, the flag is
    // what tells that the slot has no ship.
    world.bind(PlayerId{3}, drav_simulation::power_grid::ActorHandle{7});
    EXPECT_TRUE(slot_of(world, 3).bound);
    EXPECT_EQ(slot_of(world, 3).fleet_handle.value, 7);
    world.clear_bindings();
    EXPECT_FALSE(slot_of(world, 3).bound);

    // All flags start out true, so they are lowered first. The request must then raise them in the
    // remote slot as well as in the bots' slots.
    for (std::uint8_t p = 0; p < 4; ++p)
        world.slot_mut(PlayerId{p})->refresh = false;
    world.request_refresh();
    for (std::uint8_t p = 0; p < 4; ++p)
        EXPECT_TRUE(slot_of(world, p).refresh);
}

}  // namespace

}  // namespace player_control_world_test
