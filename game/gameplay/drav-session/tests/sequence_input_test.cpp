// The inbound sequence window and the input composer.

#include "drav_session/input.h"
#include "drav_session/sequence.h"

#include <gtest/gtest.h>

namespace sequence_input_test {

namespace {

using namespace drav_session;
using drav_protocol::ClientId;
using drav_protocol::InputCommandError;
using drav_protocol::InputFrame;
using drav_protocol::MessageSequence;
using drav_protocol::SessionToken;

TEST(InboundSequenceWindow, AcceptanceRun) {
    InboundSequenceWindow window;
    struct Step {
        std::uint32_t sequence;
        bool accepted;
    };
    // When 74 arrives, 11 moves to the last place in the 64-wide window and 10, now 64 behind,
    // falls out. The final 10 is therefore refused for its age and the final 11 as a duplicate.
    const Step steps[] = {{10, true}, {10, false}, {9, true},   {9, false},
                          {11, true}, {74, true},  {10, false}, {11, false}};
    for (const auto& step : steps)
        EXPECT_EQ(window.accept(step.sequence), step.accepted) << step.sequence;
    EXPECT_EQ(window.highest(), 74u);
    // 11 is exactly 63 behind and stays marked.
    EXPECT_NE(window.seen() & (std::uint64_t{1} << 63), 0u);
}

// Order is judged by the signed 32-bit difference, so the numbers form a circle and small values
// can follow very large ones.
TEST(InboundSequenceWindow, WrapsPastZeroAndTreatsHalfRangeAsOlder) {
    InboundSequenceWindow window;
    EXPECT_TRUE(window.accept(0xFFFFFFFEu));
    EXPECT_TRUE(window.accept(0xFFFFFFFFu));
    EXPECT_TRUE(window.accept(1));
    EXPECT_EQ(window.highest(), 1u);
    EXPECT_FALSE(window.accept(0xFFFFFFFFu));  // seen, two behind
    // Refused although it was not seen and is only one behind.
    EXPECT_FALSE(window.accept(0));

    InboundSequenceWindow half;
    EXPECT_TRUE(half.accept(5));
    // 2^31 ahead reads as a negative difference: older, and far more than 63 behind.
    EXPECT_FALSE(half.accept(5 + 0x80000000u));
    EXPECT_EQ(half.highest(), 5u);
    // The largest step that still counts as forward: the difference 0x7FFFFFFF is positive.
    EXPECT_TRUE(half.accept(5 + 0x7FFFFFFFu));
    EXPECT_TRUE(sequence::is_newer(1, 0xFFFFFFFFu));
    EXPECT_FALSE(sequence::is_newer(0x80000000u, 0));
}

TEST(InboundSequenceWindow, AdvanceFloor) {
    InboundSequenceWindow window;
    EXPECT_TRUE(window.accept(100));
    // A floor ahead of the highest sequence becomes the new highest and closes everything up to
    // it. The loop covers the whole window, from 437 (63 behind) to 500, and 436 is already
    // outside.
    window.advance_floor(500);
    EXPECT_EQ(window.highest(), 500u);
    for (std::uint32_t s = 437; s <= 500; ++s)
        EXPECT_FALSE(window.accept(s)) << s;
    EXPECT_FALSE(window.accept(436));
    EXPECT_TRUE(window.accept(501));

    InboundSequenceWindow behind;
    EXPECT_TRUE(behind.accept(100));
    EXPECT_TRUE(behind.accept(97));
    // The floor lies inside the window, 5 behind the highest. It closes 95 and older, while 96, 98
    // and 99 stay open and 97 stays marked from before.
    behind.advance_floor(95);
    EXPECT_EQ(behind.highest(), 100u);
    EXPECT_FALSE(behind.accept(95));
    EXPECT_FALSE(behind.accept(60));
    EXPECT_TRUE(behind.accept(96));
    EXPECT_FALSE(behind.accept(97));
    EXPECT_TRUE(behind.accept(98));
    EXPECT_TRUE(behind.accept(99));

    InboundSequenceWindow empty;
    // On a window that has accepted nothing, the floor acts as if 20 had been received.
    empty.advance_floor(20);
    EXPECT_FALSE(empty.accept(20));
    EXPECT_FALSE(empty.accept(19));
    EXPECT_TRUE(empty.accept(21));

    InboundSequenceWindow far;
    EXPECT_TRUE(far.accept(1000));
    far.advance_floor(900);  // 100 behind: nothing changes
    EXPECT_EQ(far.highest(), 1000u);
    // 990 is above the floor and only 10 behind, so it is still open.
    EXPECT_TRUE(far.accept(990));
}

InputFrame frame(std::uint64_t tick) {
    return InputFrame{tick, {}};
}

// Sets the optional controls and uses extreme values, so that the encoded frame gets long. The
// size test depends on it: four such frames must exceed the message limit while three still fit.
// Shortening a value here can break that.
InputFrame maximal_frame(std::uint64_t tick) {
    InputFrame f{tick, {}};
    auto& c = f.controls;
    c.flight = {drav_gameplay::ControlAxis::Negative, drav_gameplay::ControlAxis::Negative,
                drav_gameplay::ControlAxis::Negative, true, true};
    c.weapons = {true,
                 true,
                 true,
                 drav_gameplay::PrimaryWeaponMode::ShieldBeam,
                 drav_gameplay::GuidedPayload::Emp,
                 {-1000}};
    c.deploy_power_node = true;
    c.capture_hangar = true;
    c.target_player = drav_gameplay::PlayerId{23};
    c.tactical_designation = drav_protocol::TacticalDesignation{0x7FFFFFFF, 0x7FFFFFFF};
    drav_gameplay::DeployablePlacementAction placement;
    placement.position = {-2000000000, 2000000000, -2000000000};
    placement.yaw = -180000;
    placement.supporting_node = 65535;
    placement.configuration = drav_gameplay::DeployableConfiguration::Emp;
    placement.relocate = true;
    c.deployable_request = drav_protocol::DeployableRequest{
        0x7FFFFFFF, drav_gameplay::DeployableControlAction::placement(placement)};
    c.fire_cancellation = 0x7FFFFFFF;
    return f;
}

// The token and client id are fixed and valid, so the tests vary only the frames and the starting
// sequence.
ClientInputComposer composer(MessageSequence next = MessageSequence::first()) {
    return ClientInputComposer(*SessionToken::try_new("00112233445566778899aabbccddeeff"),
                               *ClientId::try_new(std::string(64, 'c')), next);
}

TEST(ClientInputComposer, RefusesBadFrameSetsWithoutSpendingASequence) {
    auto c = composer();
    struct Row {
        std::vector<InputFrame> frames;
        InputCommandError error;
    };
    // Five frames are one too many, since four are accepted further down. The third row repeats
    // tick 6, which shows that ticks must rise strictly. Tick 0 counts as out of range.
    const Row rows[] = {
        {{}, InputCommandError::NoFrames},
        {{frame(1), frame(2), frame(3), frame(4), frame(5)}, InputCommandError::TooManyFrames},
        {{frame(5), frame(6), frame(6), frame(7)}, InputCommandError::TicksNotRising},
        {{frame(0)}, InputCommandError::ControlRange},
    };
    for (const auto& row : rows) {
        const auto r = c.prepare(row.frames, 0);
        ASSERT_FALSE(r);
        EXPECT_EQ(std::get<InputCommandError>(r.error()), row.error);
        // The composer is shared by the rows, so a number spent by one refusal would show up here
        // and in the rows that follow.
        EXPECT_EQ(c.next_sequence().value(), 1u);
    }
}

TEST(ClientInputComposer, DropsOldestFramesUntilTheMessageFits) {
    // Starts at the last 32-bit value so that a single message also shows the wrap.
    auto c = composer(*MessageSequence::try_new(0xFFFFFFFFu));
    const std::uint64_t big = 0x7FFFFFFFFFFFFFF0u;
    const std::vector<InputFrame> frames = {maximal_frame(big), maximal_frame(big + 1),
                                            maximal_frame(big + 2), maximal_frame(big + 3)};
    const auto prepared = c.prepare(frames, INT64_MIN + 1);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->frames_sent, 3);
    EXPECT_EQ(prepared->frames_dropped, 1);
    EXPECT_EQ(prepared->sequence.value(), 0xFFFFFFFFu);
    EXPECT_EQ(prepared->newest_tick, big + 3);
    EXPECT_LE(prepared->as_bytes().size(), 1120u);
    // One sequence for all attempts; the counter then wraps past 0 to 1.
    EXPECT_EQ(c.next_sequence().value(), 1u);
    const auto decoded = drav_protocol::InputPacketCodec::decode(prepared->as_bytes());
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->command.frames().size(), 3u);
    // The missing frame is the first one, the oldest. The remaining three keep their order, so the
    // newest input still gets through.
    EXPECT_EQ(decoded->command.frames()[0], frames[1]);
    EXPECT_EQ(decoded->command.frames()[2], frames[3]);

    // Small frames all fit, so nothing is dropped and the message takes the 1 left by the wrap.
    const auto ordinary =
        c.prepare(std::vector<InputFrame>{frame(1), frame(2), frame(3), frame(4)}, 7);
    ASSERT_TRUE(ordinary);
    EXPECT_EQ(ordinary->frames_sent, 4);
    EXPECT_EQ(ordinary->frames_dropped, 0);
    EXPECT_EQ(ordinary->sequence.value(), 1u);
    EXPECT_EQ(c.take_sequence().value(), 2u);  // control messages share the counter
    EXPECT_EQ(c.next_sequence().value(), 3u);
}

}  // namespace

}  // namespace sequence_input_test
