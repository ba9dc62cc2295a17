// "input", its command values and the input frame history.

#include "drav_protocol/input_codec.h"
#include "drav_protocol/input_history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "cbor_build.h"
#include "decode_rows.h"
#include "samples.h"

namespace drav_protocol::input_history {
// Gives the tests write access to the history's private tick counter. The end of the tick range
// lies near 2^63, far too many samples to reach by calling sample().
struct InputFrameHistoryTestAccess {
    static void set_last_tick(InputFrameHistory& history, std::uint64_t tick) {
        history.last_tick_ = tick;
    }
};
}  // namespace drav_protocol::input_history

namespace input_test {

namespace {

using namespace drav_protocol;
using namespace drav_protocol_test;
using E = ProtocolCodecError;
using samples::Form;

const std::string kToken = "00112233445566778899aabbccddeeff";

// The neutral state with the seven required keys, listed in the order in which the encoder writes
// them. The other control keys are optional and are added by the rows that need them.
Fields controls() {
    return {{"thrust", Bool(false)},
            {"firePrimary", Bool(false)},
            {"yaw", I(0)},
            {"strafe", I(0)},
            {"forward", I(0)},
            {"boost", Bool(false)},
            {"deployPowerNode", Bool(false)}};
}
// The builders from here on nest into each other: controls go into a frame, frames into a payload,
// the payload into a body and the body into a message. Each has a valid default, so a row replaces
// just the layer it tests.
Item frame(std::uint64_t tick, const Fields& c = controls()) {
    return Map({{"tick", U(tick)}, {"controlState", Map(c)}});
}
// The snapshot tick is built as a signed number because the decoder accepts negative values there,
// as the "negative snapshot tick" row shows.
Fields payload(std::vector<Item> frames = {frame(1)}) {
    return {{"clientId", T("a")}, {"frames", Arr(frames)}, {"lastReceivedSnapshotTick", I(0)}};
}
Fields body(const Fields& p = payload()) {
    return {{"sequence", U(1)}, {"st", T(kToken)}, {"payload", Map(p)}};
}
Bytes input(const Fields& b) {
    return message("input", b);
}
Bytes with_controls(const Fields& c) {
    return input(body(payload({frame(1, c)})));
}
// Puts a raw deployable request into an otherwise neutral frame. Spaces in the hex text only
// separate the fields for the reader.
Bytes with_d(const std::string& hex) {
    return with_controls(with(controls(), "d", B(from_hex(hex))));
}

TEST(InputCodec, DecoderTable) {
    // The first 17 bytes of a placement: a header byte, a 4-byte revision (9) and three 4-byte
    // coordinates (1, 2, 3). A row completes it with a 4-byte yaw and a 2-byte node, 23 bytes in
    // all. Numbers are big-endian.
    const std::string placement_head = "00 00000009 00000001 00000002 00000003";
    // Rows with two faults fix the order of the checks. With client and frames both missing,
    // "clientId" is reported; an empty frame list without a snapshot tick reports the missing tick
    // first; without forward and yaw, "forward" is named. Integers outside the signed 32-bit range
    // are refused, while odd values inside it are folded, as the next test shows. A flag must be a
    // real boolean: 1 or null is malformed. In "d", yaw 179999 (0002bf1f) is accepted and 180000
    // (0002bf20) is not.
    const std::vector<DecodeRow> rows = {
        {"minimal", input(body()), {}},
        {"definite", message("input", body(), true), {}},
        {"kind of 17 bytes", message("input-xxxxxxxxxxxx", body()), E::capacity()},
        {"1121 bytes", Bytes(1121, 0x80), E::capacity()},
        {"negative sequence", input(with(body(), "sequence", Raw("20"))), E::malformed()},
        {"sequence 0", input(with(body(), "sequence", U(0))), E::invalid("sequence")},
        {"no sequence", input(without(body(), "sequence")), E::missing("sequence")},
        {"st of 33", input(with(body(), "st", T(std::string(33, 'a')))), E::capacity()},
        {"upper st", input(with(body(), "st", T(std::string(32, 'A')))), E::invalid("st")},
        {"no st", input(without(body(), "st")), E::missing("st")},
        {"no payload", input(without(body(), "payload")), E::missing("payload")},
        {"no client or frames", input(body(without(without(payload(), "clientId"), "frames"))),
         E::missing("clientId")},
        {"empty frames and no tick",
         input(body(without(with(payload(), "frames", Arr({})), "lastReceivedSnapshotTick"))),
         E::missing("lastReceivedSnapshotTick")},
        {"empty frames", input(body(with(payload(), "frames", Arr({})))), E::invalid("frames")},
        {"ticks 5 5", input(body(payload({frame(5), frame(5)}))), E::invalid("frames")},
        {"five frames", input(body(payload({frame(1), frame(2), frame(3), frame(4), frame(5)}))),
         E::capacity()},
        {"bad client", input(body(with(payload(), "clientId", T(" a")))), E::invalid("clientId")},
        {"tick 0", input(body(payload({frame(0)}))), E::invalid("tick")},
        {"no tick", input(body(payload({Map({{"controlState", Map(controls())}})}))),
         E::missing("tick")},
        {"no controls", input(body(payload({Map({{"tick", U(1)}})}))), E::missing("controlState")},
        {"negative snapshot tick",
         input(body(with(payload(), "lastReceivedSnapshotTick", I(-9)))),
         {}},
        {"yaw 2^31", with_controls(with(controls(), "yaw", U(0x80000000))), E::invalid("yaw")},
        {"strafe -2^31-1", with_controls(with(controls(), "strafe", I(-2147483649LL))),
         E::invalid("strafe")},
        {"fc 2^31", with_controls(with(controls(), "fc", U(0x80000000))), E::invalid("fc")},
        {"cp 2^31", with_controls(with(controls(), "cp", U(0x80000000))), E::invalid("cp")},
        {"wm 2^31", with_controls(with(controls(), "wm", U(0x80000000))), E::invalid("wm")},
        {"warhead 2^31", with_controls(with(controls(), "rocketWarhead", U(0x80000000))),
         E::invalid("rocketWarhead")},
        {"revision 2^31",
         with_controls(with(controls(), "tacticalDesignationRevision", U(0x80000000))),
         E::invalid("designation revision")},
        {"socket 2^31",
         with_controls(with(controls(), "tacticalDesignationSocketIndex", U(0x80000000))),
         E::invalid("designation socket")},
        {"target 23", with_controls(with(controls(), "targetPlayerId", U(23))), {}},
        {"target 24", with_controls(with(controls(), "targetPlayerId", U(24))),
         E::invalid("targetPlayerId")},
        {"target -1", with_controls(with(controls(), "targetPlayerId", I(-1))),
         E::invalid("targetPlayerId")},
        {"flag as 1", with_controls(with(controls(), "thrust", U(1))), E::malformed()},
        {"optional flag as null", with_controls(with(controls(), "fireRocket", Null())),
         E::malformed()},
        {"no forward", with_controls(without(without(controls(), "forward"), "yaw")),
         E::missing("forward")},
        {"no thrust", with_controls(without(controls(), "thrust")), E::missing("thrust")},
        {"no deploy", with_controls(without(controls(), "deployPowerNode")),
         E::missing("deployPowerNode")},
        {"no fire", with_controls(without(controls(), "firePrimary")), E::missing("firePrimary")},
        {"d cancel 7", with_d("08 00000007"), {}},
        {"d header 9", with_d("09 00000007"), E::invalid("deployable cancellation")},
        {"d cancel 6 bytes", with_d("08 00000007 00"), E::invalid("deployable cancellation")},
        {"d yaw 180000", with_d(placement_head + " 0002bf20 0004"),
         E::invalid("deployable request")},
        {"d yaw 179999", with_d(placement_head + " 0002bf1f 0004"), {}},
        {"d yaw -180001", with_d(placement_head + " fffd40df 0004"),
         E::invalid("deployable request")},
        {"d revision 0", with_d("00 00000000 00000001 00000002 00000003 00000000 0004"),
         E::invalid("deployable request")},
        {"d 4 bytes", with_d("08 000000"), E::invalid("deployable revision")},
        {"d revision 2^31", with_d("08 80000000"), E::invalid("deployable revision")},
        {"d header 16", with_d("10 00000001"), E::invalid("deployable request")},
        {"d empty", with_d(""), E::malformed()},
        {"d 22 bytes", with_d(placement_head + " 00000000 00"), E::invalid("deployable placement")},
        {"d 24 bytes", with_controls(with(controls(), "d", B(Bytes(24, 0)))), E::capacity()},
        {"key of 65 bytes", input(with(body(), std::string(65, 'k'), U(0))), E::capacity()},
        {"key of 64 bytes", input(with(body(), std::string(64, 'k'), U(0))), {}},
    };
    expect_rows(rows, InputPacketCodec::decode);
}

// Decodes one frame with the given controls. On a failure it records the error and returns a
// neutral state, so the caller can go on without reading a result that is not there. The streamed
// error() is evaluated only when the expectation fails.
InputControlState decoded_controls(const Fields& c) {
    const auto packet = InputPacketCodec::decode(with_controls(c));
    EXPECT_TRUE(packet) << packet.error();
    return packet ? packet->command.frames()[0].controls : InputControlState{};
}

// Values that fit 32 bits but lie outside the game's range are not refused: the decoder maps them
// to the nearest meaning. This test fixes that mapping field by field.
TEST(InputCodec, FoldedValues) {
    using drav_gameplay::ControlAxis;
    // Only the sign of an axis counts, so 5 becomes Positive and -3 becomes Negative.
    EXPECT_EQ(decoded_controls(with(controls(), "yaw", I(5))).flight.yaw, ControlAxis::Positive);
    EXPECT_EQ(decoded_controls(with(controls(), "strafe", I(-3))).flight.strafe,
              ControlAxis::Negative);
    // The cannon pitch is clamped to 1000 permille in either direction, so 4000 is read as 1000.
    EXPECT_EQ(decoded_controls(with(controls(), "cp", I(4000))).weapons.cannon_pitch.permille,
              1000);
    EXPECT_EQ(decoded_controls(with(controls(), "cp", I(-4000))).weapons.cannon_pitch.permille,
              -1000);
    // A negative cancellation counter is read as 0 and does not wrap around to a large unsigned
    // number.
    EXPECT_EQ(decoded_controls(with(controls(), "fc", I(-2))).fire_cancellation, 0u);
    // 1 selects the shield beam. The out-of-range mode 2 falls back to plasma without an error.
    EXPECT_EQ(decoded_controls(with(controls(), "wm", I(2))).weapons.primary_weapon,
              drav_gameplay::PrimaryWeaponMode::Plasma);
    EXPECT_EQ(decoded_controls(with(controls(), "wm", I(1))).weapons.primary_weapon,
              drav_gameplay::PrimaryWeaponMode::ShieldBeam);
    // A tactical designation hangs on its revision. A revision alone gives a designation without a
    // socket, a socket alone gives none, and a negative socket drops the whole designation, even
    // though its revision is valid.
    const auto revision_only =
        decoded_controls(with(controls(), "tacticalDesignationRevision", I(3)));
    EXPECT_EQ(revision_only.tactical_designation, (TacticalDesignation{3, std::nullopt}));
    EXPECT_FALSE(decoded_controls(with(controls(), "tacticalDesignationSocketIndex", I(4)))
                     .tactical_designation);
    EXPECT_FALSE(decoded_controls(with(with(controls(), "tacticalDesignationRevision", I(3)),
                                       "tacticalDesignationSocketIndex", I(-5)))
                     .tactical_designation);
    EXPECT_EQ(decoded_controls(with(with(controls(), "tacticalDesignationRevision", I(3)),
                                    "tacticalDesignationSocketIndex", I(4)))
                  .tactical_designation,
              (TacticalDesignation{3, 4}));
    // Header 08 marks a cancellation, and the next four bytes are its revision, 7.
    const auto cancel = decoded_controls(with(controls(), "d", B(from_hex("0800000007"))));
    ASSERT_TRUE(cancel.deployable_request);
    EXPECT_EQ(cancel.deployable_request->revision, 7u);
    EXPECT_TRUE(cancel.deployable_request->action.is_cancellation());
    // Header 06 gives both the missile configuration and the relocate flag. Then follow revision
    // 9, the position (fffffffe is -2 in two's complement, then 1 and 2), yaw 0002bf1f, which is
    // 179999, and node 0102.
    const auto place = decoded_controls(
        with(controls(), "d", B(from_hex("06 00000009 fffffffe 00000001 00000002 0002bf1f 0102"))));
    ASSERT_TRUE(place.deployable_request);
    const auto* p = place.deployable_request->action.placement_request();
    // The request holds either a cancellation or a placement, and the pointer is null for the
    // former. The test has to stop here, because the lines below read through it.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->configuration, drav_gameplay::DeployableConfiguration::Missile);
    EXPECT_TRUE(p->relocate);
    EXPECT_EQ(p->position, (std::array<std::int32_t, 3>{-2, 1, 2}));
    EXPECT_EQ(p->yaw, 179999);
    EXPECT_EQ(p->supporting_node, 0x0102);
}

TEST(InputCodec, EncodingKeysAndGoldenSizes) {
    // Builds a command, then encodes it with a fixed token. The result is returned unchecked, so
    // that a caller can also test for an encoding error.
    const auto encode_frames = [](std::vector<InputFrame> frames, std::string_view client,
                                  std::uint32_t sequence, std::int64_t ack) {
        const auto command = InputCommand::try_new(*ClientId::try_new(client), frames, ack);
        EXPECT_TRUE(command);
        return InputPacketCodec::encode(
            {*command, *SessionToken::try_new(kToken), *MessageSequence::try_new(sequence)});
    };
    const auto one = encode_frames({InputFrame{1, {}}}, "a", 1, 0);
    const auto two = encode_frames({InputFrame{1, {}}, InputFrame{2, {}}}, "a", 1, 0);
    ASSERT_TRUE(one && two);
    // The sum behind the 90 bytes: 1 to open the frame map, 5 + 1 for "tick" and its small value,
    // 13 for the "controlState" key, 1 to open its map, 60 for the seven control keys, 7 for their
    // one-byte values, and 2 to close both maps.
    EXPECT_EQ(two->size() - one->size(), 90u);  // a neutral frame map

    // The neutral control state: exactly the seven required keys in order; weapon mode 1 adds
    // "wm" right after "deployPowerNode".
    const auto state_keys = [](std::span<const std::uint8_t> bytes) {
        const auto decoded = InputPacketCodec::decode(bytes);
        EXPECT_TRUE(decoded);
        // Walk to the control state map by hand.
        std::vector<std::string> keys;
        // The nested callbacks share this one decoder, so each level goes on reading where the
        // level around it stopped.
        cbor::Decoder d(bytes);
        const auto frame = cbor::open_message(d, {.size_bound = 1120});
        EXPECT_TRUE(frame);
        (void)cbor::read_map(d, 64, [&](std::string_view key) -> cbor::Result<bool> {
            // False tells read_map that the value has not been read and is to be skipped. True
            // tells it that the callback has consumed the value itself. Mixing them up would put
            // the decoder out of step with the bytes.
            if (key != "payload") return false;
            (void)cbor::read_map(d, 64, [&](std::string_view pk) -> cbor::Result<bool> {
                if (pk != "frames") return false;
                (void)cbor::read_array(d, [&](std::uint64_t) -> cbor::Status {
                    return cbor::read_map(d, 64, [&](std::string_view fk) -> cbor::Result<bool> {
                        if (fk != "controlState") return false;
                        (void)cbor::read_map(d, 64, [&](std::string_view ck) -> cbor::Result<bool> {
                            // The key is only a view, so it is copied into a string that outlives
                            // the walk. Returning false then skips the control's value.
                            keys.emplace_back(ck);
                            return false;
                        });
                        return true;
                    });
                });
                return true;
            });
            return true;
        });
        return keys;
    };
    const std::vector<std::string> required = {
        "thrust", "firePrimary", "yaw", "strafe", "forward", "boost", "deployPowerNode"};
    EXPECT_EQ(state_keys(one->as_bytes()), required);
    // Only the weapon mode differs from neutral, so "wm" must be the one key added. The encoder
    // leaves out optional controls that have their neutral value.
    InputFrame beam{1, {}};
    beam.controls.weapons.primary_weapon = drav_gameplay::PrimaryWeaponMode::ShieldBeam;
    auto with_wm = required;
    with_wm.push_back("wm");
    // The packet here is a temporary that lives until the end of the full expression, which is
    // long enough for the span passed to state_keys.
    EXPECT_EQ(state_keys(encode_frames({beam}, "a", 1, 0)->as_bytes()), with_wm);

    // A maximal frame takes 291 bytes; the rest of a message at most 190; four maximal frames
    // (1354 bytes) do not fit, three do.
    const std::uint64_t top = kMaxInputTick;
    const auto max1 = encode_frames({samples::input_frame(Form::Maximal, top)},
                                    std::string(64, 'c'), 0xFFFFFFFF, INT64_MIN + 1);
    // The second frame has a tick of the same encoded length, so the difference between the two
    // packets is exactly one maximal frame.
    const auto max2 = encode_frames(
        {samples::input_frame(Form::Maximal, top - 1), samples::input_frame(Form::Maximal, top)},
        std::string(64, 'c'), 0xFFFFFFFF, INT64_MIN + 1);
    ASSERT_TRUE(max1 && max2);
    EXPECT_EQ(max2->size() - max1->size(), 291u);
    EXPECT_EQ(max1->size() - 291u, 190u);
    // By the same sum, three maximal frames need 190 + 3 * 291 = 1063 bytes, which is within the
    // 1120-byte bound used for reading above.
    EXPECT_EQ(190u + 4 * 291u, 1354u);
    const auto four = encode_frames(
        {samples::input_frame(Form::Maximal, top - 3), samples::input_frame(Form::Maximal, top - 2),
         samples::input_frame(Form::Maximal, top - 1), samples::input_frame(Form::Maximal, top)},
        std::string(64, 'c'), 0xFFFFFFFF, INT64_MIN + 1);
    // Four frames are a valid command, so the constructor accepts them and only the encoder
    // refuses. A caller must be ready for this error and send fewer frames.
    EXPECT_EQ(four.error(), E::capacity());
}

TEST(InputCommand, ConstructorRefusals) {
    const auto id = *ClientId::try_new("pilot");
    // Expects either success, given as nullopt, or one particular error. The error is read only
    // after a refusal, because a successful result has none.
    const auto check = [&](std::vector<InputFrame> frames, std::optional<InputCommandError> error) {
        const auto r = InputCommand::try_new(id, frames, 0);
        EXPECT_EQ(r.has_value(), !error);
        if (!r && error) {
            EXPECT_EQ(r.error(), *error);
        }
    };
    // The limits are one to four frames with strictly rising ticks. Gaps between ticks are
    // allowed, as 7, 9, 12 shows, but an equal tick is refused.
    check({}, InputCommandError::NoFrames);
    check({InputFrame{1, {}}, InputFrame{2, {}}, InputFrame{3, {}}, InputFrame{4, {}},
           InputFrame{5, {}}},
          InputCommandError::TooManyFrames);
    check({InputFrame{5, {}}, InputFrame{5, {}}}, InputCommandError::TicksNotRising);
    check({InputFrame{7, {}}, InputFrame{9, {}}, InputFrame{12, {}}}, std::nullopt);
    // ControlRange comes after the other three.
    check({InputFrame{0, {}}, InputFrame{0, {}}}, InputCommandError::TicksNotRising);

    using Edit = std::function<void(InputFrame&)>;
    // Each edit spoils one field of a frame that is otherwise valid. The casts produce enum values
    // with no enumerator, which the constructor must catch because the type alone does not. Unlike
    // the decoder, which folds such values, the constructor refuses them.
    const Edit range_rows[] = {
        [](InputFrame& f) { f.tick = 0; },
        [](InputFrame& f) { f.tick = kMaxInputTick + 1; },
        [](InputFrame& f) { f.controls.flight.yaw = static_cast<drav_gameplay::ControlAxis>(2); },
        [](InputFrame& f) {
            f.controls.flight.strafe = static_cast<drav_gameplay::ControlAxis>(-2);
        },
        [](InputFrame& f) {
            f.controls.flight.forward = static_cast<drav_gameplay::ControlAxis>(5);
        },
        [](InputFrame& f) {
            f.controls.weapons.primary_weapon = static_cast<drav_gameplay::PrimaryWeaponMode>(2);
        },
        [](InputFrame& f) {
            f.controls.weapons.rocket_warhead = static_cast<drav_gameplay::GuidedPayload>(2);
        },
        [](InputFrame& f) { f.controls.weapons.cannon_pitch.permille = 1001; },
        [](InputFrame& f) { f.controls.weapons.cannon_pitch.permille = -1001; },
        [](InputFrame& f) { f.controls.fire_cancellation = 0x80000000u; },
        [](InputFrame& f) { f.controls.target_player = drav_gameplay::PlayerId{24}; },
        [](InputFrame& f) {
            // Revisions start at 1 for designations and for deployable requests. Revision 0 is
            // refused, and so is 2^31.
            f.controls.tactical_designation = TacticalDesignation{0, std::nullopt};
        },
        [](InputFrame& f) {
            f.controls.tactical_designation = TacticalDesignation{0x80000000u, std::nullopt};
        },
        [](InputFrame& f) {
            f.controls.tactical_designation = TacticalDesignation{1, 0x80000000u};
        },
        [](InputFrame& f) {
            f.controls.deployable_request =
                DeployableRequest{0, drav_gameplay::DeployableControlAction::cancellation()};
        },
        [](InputFrame& f) {
            f.controls.deployable_request = DeployableRequest{
                0x80000000u, drav_gameplay::DeployableControlAction::cancellation()};
        },
        [](InputFrame& f) {
            drav_gameplay::DeployablePlacementAction p;
            // The constructor applies the decoder's yaw bounds: 180000 is already too large,
            // although the decoder accepts 179999, and -180001 is too small.
            p.yaw = 180000;
            f.controls.deployable_request =
                DeployableRequest{1, drav_gameplay::DeployableControlAction::placement(p)};
        },
        [](InputFrame& f) {
            drav_gameplay::DeployablePlacementAction p;
            p.yaw = -180001;
            f.controls.deployable_request =
                DeployableRequest{1, drav_gameplay::DeployableControlAction::placement(p)};
        },
        [](InputFrame& f) {
            drav_gameplay::DeployablePlacementAction p;
            p.configuration = static_cast<drav_gameplay::DeployableConfiguration>(4);
            f.controls.deployable_request =
                DeployableRequest{1, drav_gameplay::DeployableControlAction::placement(p)};
        },
    };
    for (const auto& edit : range_rows) {
        // Every edit starts from a fresh frame, so one fault cannot hide the effect of the next.
        InputFrame f{1, {}};
        edit(f);
        check({f}, InputCommandError::ControlRange);
    }
    // The counterpart to the refusals: a maximal frame at the last allowed tick must still pass,
    // which catches a bound set one too tight.
    InputFrame edge = samples::input_frame(Form::Maximal, kMaxInputTick);
    check({edge}, std::nullopt);
}

// sample() has three outcomes: an error, success without a frame, and success with a frame. That
// is why the checks test r first and then *r. A frame is taken on the first call, when the
// controls change, or when the accumulated time reaches the input period P. The expected
// remainders put P at about 0.0333 s.
TEST(InputFrameHistory, SamplingTable) {
    InputFrameHistory history;
    InputControlState neutral;
    // The first call takes tick 1 even with no time passed.
    auto r = history.sample(neutral, 0.0f);
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->tick, 1u);
    // 0.02 -> 0.03 s: no frame; 0.03 -> 0.04 s: a frame, leaving 0.04 mod P.
    EXPECT_FALSE(*history.sample(neutral, 0.02f));
    EXPECT_FALSE(*history.sample(neutral, 0.01f));
    // Time from calls that took no frame is kept: 0.02 and 0.01 add up to 0.03, still below P.
    EXPECT_NEAR(history.accumulator(), 0.03f, 1e-6f);
    r = history.sample(neutral, 0.01f);
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->tick, 2u);
    EXPECT_NEAR(history.accumulator(), 0.0066667f, 1e-5f);
    // The exact comparison holds the remainder to a float fmod. The check before it shows the
    // size: 0.04 - 0.0333 leaves about 0.0067.
    EXPECT_EQ(history.accumulator(), std::fmod(0.03f + 0.01f, input_history::kInputPeriod));

    // A change of one field takes a frame at once and keeps the accumulator.
    InputFrameHistory h2;
    (void)h2.sample(neutral, 0.0f);
    EXPECT_FALSE(*h2.sample(neutral, 0.03f));
    InputControlState changed = neutral;
    // No time passes in the next call, so the change alone must cause the frame. The accumulator
    // stays at 0.03 and the regular rhythm is not restarted.
    changed.fire_cancellation = 1;
    r = h2.sample(changed, 0.0f);
    ASSERT_TRUE(r && *r);
    EXPECT_NEAR(h2.accumulator(), 0.03f, 1e-6f);
    // 0.03 + 0.004 is 0.034, just above P. The controls are unchanged, so this frame is due to
    // time alone, and it takes tick 3 after the first frame and the change.
    r = h2.sample(changed, 0.004f);  // reaches P
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->tick, 3u);

    // Only the deployable request's revision changes: a new frame.
    InputControlState deploy = neutral;
    deploy.deployable_request =
        DeployableRequest{1, drav_gameplay::DeployableControlAction::cancellation()};
    (void)h2.sample(deploy, 0.0f);
    // The action is the same cancellation as before, so the comparison of states has to include
    // the revision. The call after that repeats the state with no time passed and must take
    // nothing.
    deploy.deployable_request->revision = 2;
    EXPECT_TRUE(*h2.sample(deploy, 0.0f));
    EXPECT_FALSE(*h2.sample(deploy, 0.0f));

    // 0.1 s takes one frame, not three.
    InputFrameHistory h3;
    (void)h3.sample(neutral, 0.0f);
    // A long pause does not cause a burst of catch-up frames. The whole periods in it are dropped,
    // and only the remainder below P is carried over.
    r = h3.sample(neutral, 0.1f);
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->tick, 2u);
    EXPECT_LT(h3.accumulator(), input_history::kInputPeriod);

    // NaN and infinity leave everything unchanged; a negative time counts as 0.
    const float before = h3.accumulator();
    EXPECT_EQ(h3.sample(neutral, NAN).error(), InputHistoryError::NonFiniteDelta);
    EXPECT_EQ(h3.sample(neutral, INFINITY).error(), InputHistoryError::NonFiniteDelta);
    EXPECT_EQ(h3.accumulator(), before);
    EXPECT_EQ(h3.frames().size(), 2u);
    // With -5 read as 0, no frame falls due and the accumulator does not run backwards.
    EXPECT_FALSE(*h3.sample(neutral, -5.0f));
    EXPECT_EQ(h3.accumulator(), before);

    // The last tick the wire can carry is 2^63 - 1.
    InputFrameHistory full;
    // Starts one below the end, so the first sample can still take the last valid tick and the
    // next frame would need one beyond it.
    input_history::InputFrameHistoryTestAccess::set_last_tick(full, kMaxInputTick - 1);
    r = full.sample(neutral, 0.0f);
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->tick, kMaxInputTick);
    // The change makes a new frame due without any time passing. That frame would need tick 2^63,
    // so the call must fail and leave the last tick and the stored frame as they were.
    changed.fire_cancellation = 9;
    EXPECT_EQ(full.sample(changed, 0.0f).error(), InputHistoryError::TickOverflow);
    EXPECT_EQ(full.last_tick(), kMaxInputTick);
    EXPECT_EQ(full.frames().size(), 1u);

    // After six frames: ticks 3, 4, 5, 6.
    InputFrameHistory h4;
    InputControlState c = neutral;
    for (int i = 0; i < 6; ++i) {
        // A new value on each pass makes every call take a frame with no time passing, so pass i
        // produces tick i + 1.
        c.fire_cancellation = static_cast<std::uint32_t>(i + 1);
        ASSERT_TRUE(*h4.sample(c, 0.0f));
    }
    // The history keeps the newest four frames, oldest first, and drops ticks 1 and 2. Four is
    // also the most an input command accepts, so the whole history can go into one.
    ASSERT_EQ(h4.frames().size(), 4u);
    EXPECT_EQ(h4.frames()[0].tick, 3u);
    EXPECT_EQ(h4.frames()[3].tick, 6u);
    // The controls are checked along with the tick, so that dropping old frames cannot leave a
    // tick paired with the wrong state.
    EXPECT_EQ(h4.frames()[3].controls.fire_cancellation, 6u);
}

}  // namespace

}  // namespace input_test
