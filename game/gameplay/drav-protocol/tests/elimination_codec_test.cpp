// "elimination-events": encoded bytes, decoder rows and the wiped encoding.

#include "drav_protocol/elimination_codec.h"

#include <gtest/gtest.h>

#include <string>

#include "bytes.h"
#include "cbor_build.h"
#include "decode_rows.h"

namespace elimination_codec_test {

namespace {

using namespace drav_protocol;
using namespace drav_protocol_test;
using drav_gameplay::PlayerId;
using E = ProtocolCodecError;

// 32 hex digits, a form that SessionToken::try_new accepts. The encoder writes the token back as
// this same text, so it also serves as the expected "st" value.
constexpr std::string_view kToken = "00112233445566778899aabbccddeeff";

// A valid message body around the given frame. The rows start from it and change one thing at a
// time, so the error they expect can be put down to that change.
Fields body(const Item& frame) {
    return {
        {"sequence", U(2)}, {"ack", U(0)}, {"ackBits", U(0)}, {"frame", frame}, {"st", T(kToken)}};
}

// A valid event without an attacker, where r is 0 and both ai and an are left out. Its e must
// equal the e of the frame around it, which is 1 in frame_fields too. The sequence is a parameter
// because a frame wants consecutive ones.
Fields event_fields(std::uint64_t sequence = 5) {
    return {{"e", U(1)}, {"q", U(sequence)}, {"t", U(900)},      {"r", U(0)},
            {"w", U(5)}, {"vi", U(4)},       {"vn", T("victim")}};
}

// A valid frame when given between one and four events whose sequences follow on from each other.
// The accepted rows use sequences 5 to 8, which lie between f = 1 and w = 9.
Fields frame_fields(const std::vector<Item>& events) {
    return {{"e", U(1)}, {"f", U(1)}, {"w", U(9)}, {"v", Arr(events)}};
}

// Wraps one event in a frame and a message, so the event rows run through the whole decoder and
// not through an event parser on its own.
Bytes event_message(const Fields& event) {
    return message("elimination-events", body(Map(frame_fields({Map(event)}))));
}

Bytes frame_message(const Fields& frame) {
    return message("elimination-events", body(Map(frame)));
}

// Seven integers make a valid impact: three for the position, three for the direction and one for
// the speed. The values are 64-bit so that rows can hold numbers beyond the accepted ranges, such
// as 2^32. With definite set the array announces its length, otherwise it is closed by an end
// byte, and the decoder has to check the count in both forms.
Item impact(std::vector<std::int64_t> values, bool definite = false) {
    std::vector<Item> items;
    for (auto v : values)
        items.push_back(I(v));
    return Arr(items, definite);
}

// Errors come at three levels. A bad value is reported when its key is read, a missing key once
// the map has ended, and fields that are fine one by one but do not agree are reported as "event".
// That is why a bad ai wins over a missing e, and why q = 0 gives "event" and not "event.q".
TEST(EliminationEventsDecoder, EventRows) {
    const auto V = event_fields();
    // The attacker's id and name and the relation have to change together. An id without a name is
    // refused, and so is relation 1 without an attacker, as rows further down show.
    const auto attacked = with(with(with(V, "ai", U(2)), "an", T("attacker")), "r", U(1));
    // The direction is in thousandths and must be close to unit length. (0, 707, -707) has a
    // length of about 999.8 and passes, while (948, 0, 0) is too short. When the attacker is also
    // the victim, with ai and vi both 4, relation 1 is refused and relation 3 is accepted.
    std::vector<DecodeRow> rows = {
        {"valid", event_message(V), std::nullopt},
        {"with attacker", event_message(attacked), std::nullopt},
        {"ai 24", event_message(with(attacked, "ai", U(24))), E::invalid("player id")},
        {"ai -1", event_message(with(attacked, "ai", I(-1))), E::invalid("player id")},
        {"ai before e", event_message(without(with(attacked, "ai", U(24)), "e")),
         E::invalid("player id")},
        {"an before e", event_message(without(with(attacked, "an", T(" x")), "e")),
         E::invalid("display name")},
        {"an of 65 bytes", event_message(with(attacked, "an", T(std::string(65, 'n')))),
         E::capacity()},
        {"an of 64 bytes", event_message(with(attacked, "an", T(std::string(64, 'n')))),
         std::nullopt},
        {"e missing", event_message(without(V, "e")), E::missing("event.e")},
        {"e 0", event_message(with(V, "e", U(0))), E::invalid("event.e")},
        {"q missing", event_message(without(V, "q")), E::missing("event.q")},
        {"q -1", event_message(with(V, "q", I(-1))), E::invalid("event.q")},
        {"q 0 is the event's refusal", event_message(with(V, "q", U(0))), E::invalid("event")},
        {"t missing", event_message(without(V, "t")), E::missing("event.t")},
        {"t -1", event_message(with(V, "t", I(-1))), E::invalid("event.t")},
        {"s 0 explicit", event_message(with(V, "s", U(0))), std::nullopt},
        {"s 2^32", event_message(with(V, "s", U(0x100000000))), E::invalid("event.s")},
        {"s -1", event_message(with(V, "s", I(-1))), E::invalid("event.s")},
        {"r missing", event_message(without(V, "r")), E::missing("event.r")},
        {"r 4", event_message(with(V, "r", U(4))), E::invalid("event.r")},
        {"w missing", event_message(without(V, "w")), E::missing("event.w")},
        {"w 0", event_message(with(V, "w", U(0))), E::invalid("event.w")},
        {"w 7", event_message(with(V, "w", U(7))), E::invalid("event.w")},
        {"vi missing", event_message(without(V, "vi")), E::missing("event.vi")},
        {"vi 24", event_message(with(V, "vi", U(24))), E::invalid("player id")},
        {"vi -1", event_message(with(V, "vi", I(-1))), E::invalid("player id")},
        {"vn missing", event_message(without(V, "vn")), E::missing("event.vn")},
        {"vn with a trailing blank", event_message(with(V, "vn", T("v "))),
         E::invalid("display name")},
        {"vn with a line feed", event_message(with(V, "vn", T("a\nb"))),
         E::invalid("display name")},
        {"impact", event_message(with(V, "i", impact({1, 2, 3, 1000, 0, 0, 50}))), std::nullopt},
        {"impact (definite)", event_message(with(V, "i", impact({1, 2, 3, 0, 707, -707, 1}, true))),
         std::nullopt},
        {"impact of 6", event_message(with(V, "i", impact({1, 2, 3, 1000, 0, 0}))),
         E::invalid("event.i")},
        {"impact of 8", event_message(with(V, "i", impact({1, 2, 3, 1000, 0, 0, 5, 5}))),
         E::invalid("event.i")},
        {"impact of 6 (definite)", event_message(with(V, "i", impact({1, 2, 3, 1000, 0, 0}, true))),
         E::invalid("event.i")},
        {"impact of 8 (definite)",
         event_message(with(V, "i", impact({1, 2, 3, 1000, 0, 0, 5, 5}, true))),
         E::invalid("event.i")},
        {"impact item not an integer",
         event_message(with(V, "i", Arr({I(1), T("2"), I(3), I(1000), I(0), I(0), I(5)}))),
         E::malformed()},
        {"impact direction 40000", event_message(with(V, "i", impact({1, 2, 3, 40000, 0, 0, 5}))),
         E::invalid("event.i")},
        {"impact speed 2^32",
         event_message(with(V, "i", impact({1, 2, 3, 1000, 0, 0, 0x100000000}))),
         E::invalid("event.i")},
        {"impact speed 0", event_message(with(V, "i", impact({1, 2, 3, 1000, 0, 0, 0}))),
         E::invalid("event.i")},
        {"impact direction (948, 0, 0)",
         event_message(with(V, "i", impact({1, 2, 3, 948, 0, 0, 1}))), E::invalid("event.i")},
        {"impact position 2^31",
         event_message(with(V, "i", impact({0x80000000, 2, 3, 1000, 0, 0, 1}))),
         E::invalid("event.i")},
        {"attacker id without name", event_message(with(with(V, "ai", U(2)), "r", U(1))),
         E::invalid("event")},
        {"relation 1 without attacker", event_message(with(V, "r", U(1))), E::invalid("event")},
        {"self with relation 1", event_message(with(attacked, "ai", U(4))), E::invalid("event")},
        {"self with relation 3", event_message(with(with(attacked, "ai", U(4)), "r", U(3))),
         std::nullopt},
        {"unknown key", event_message(with(V, "x", Arr({Map({})}))), std::nullopt},
    };
    // A bad ai or vi is reported as "player id", so for these two the field name "event.ai" or
    // "event.vi" shows that the repetition itself was noticed, and not an unsuitable value.
    for (const char* key : {"e", "q", "t", "s", "r", "w", "ai", "vi"}) {
        rows.push_back({std::string("repeated ") + key, event_message(repeated(V, key, U(1))),
                        E::invalid(kept(std::string("event.") + key))});
    }
    // The names need a text value, hence their own loop. A bad name would be reported as "display
    // name", so here too the field name points to the repetition.
    for (const char* key : {"an", "vn"}) {
        rows.push_back({std::string("repeated ") + key, event_message(repeated(V, key, T("n"))),
                        E::invalid(kept(std::string("event.") + key))});
    }
    // The repeated value is the impact accepted above, so its content gives no reason for a
    // refusal.
    rows.push_back({"repeated i",
                    event_message(repeated(V, "i", impact({1, 2, 3, 1000, 0, 0, 50}))),
                    E::invalid("event.i")});
    expect_rows(rows, EliminationEventsPacketCodec::decode);
}

// Follows the same three levels as EventRows, with "frame" as the error for fields that do not
// agree: a first retained sequence of 0, a gap between 5 and 7, or events whose epoch differs from
// that of the frame.
TEST(EliminationEventsDecoder, FrameRows) {
    // Builds one valid event per sequence number, in the order given.
    const auto events = [](std::vector<std::uint64_t> sequences) {
        std::vector<Item> out;
        for (auto q : sequences)
            out.push_back(Map(event_fields(q)));
        return out;
    };
    const auto F = frame_fields(events({5, 6}));
    // Five events are one too many and would give Capacity, as the "five events" row shows. With w
    // = 0 in the first one, the expected error is that of the event, so the decoder must refuse it
    // before it gets as far as the fifth.
    auto bad_first = events({5, 6, 7, 8, 9});
    bad_first[0] = Map(with(event_fields(5), "w", U(0)));
    // If both e and v are missing, e is the one reported, so the required keys are checked in a
    // fixed order. An r of 1 is malformed and not invalid, because an integer is the wrong type
    // and no boolean was read.
    std::vector<DecodeRow> rows = {
        {"valid", frame_message(F), std::nullopt},
        {"four events", frame_message(frame_fields(events({5, 6, 7, 8}))), std::nullopt},
        {"five events", frame_message(frame_fields(events({5, 6, 7, 8, 9}))), E::capacity()},
        {"each event is checked before the next is read", frame_message(frame_fields(bad_first)),
         E::invalid("event.w")},
        {"v empty", frame_message(with(F, "v", Arr({}))), E::invalid("frame.v")},
        {"v empty (definite)", frame_message(with(F, "v", Arr({}, true))), E::invalid("frame.v")},
        {"v missing", frame_message(without(F, "v")), E::missing("frame.v")},
        {"e missing", frame_message(without(F, "e")), E::missing("frame.e")},
        {"e before v", frame_message(without(without(F, "v"), "e")), E::missing("frame.e")},
        {"e 0", frame_message(with(F, "e", U(0))), E::invalid("frame.e")},
        {"f missing", frame_message(without(F, "f")), E::missing("frame.f")},
        {"f -1", frame_message(with(F, "f", I(-1))), E::invalid("frame.f")},
        {"w missing", frame_message(without(F, "w")), E::missing("frame.w")},
        {"w -1", frame_message(with(F, "w", I(-1))), E::invalid("frame.w")},
        {"r true", frame_message(with(F, "r", Bool(true))), std::nullopt},
        {"r false", frame_message(with(F, "r", Bool(false))), std::nullopt},
        {"r 1", frame_message(with(F, "r", U(1))), E::malformed()},
        {"retained first 0", frame_message(with(F, "f", U(0))), E::invalid("frame")},
        {"sequences 5, 7", frame_message(frame_fields(events({5, 7}))), E::invalid("frame")},
        {"event of another epoch", frame_message(with(F, "e", U(2))), E::invalid("frame")},
    };
    for (const char* key : {"e", "f", "w"})
        rows.push_back({std::string("repeated ") + key, frame_message(repeated(F, key, U(1))),
                        E::invalid(kept(std::string("frame.") + key))});
    rows.push_back(
        {"repeated r", frame_message(repeated(F, "r", Bool(true))), E::invalid("frame.r")});
    // The second array would be valid on its own, so the refusal is about the key appearing twice.
    rows.push_back({"repeated v", frame_message(repeated(F, "v", Arr({Map(event_fields())}))),
                    E::invalid("frame.v")});
    expect_rows(rows, EliminationEventsPacketCodec::decode);
}

// Covers the layers around the frame: the size of the datagram, the array with its kind, and the
// body's own keys. The framing is judged first, and the required keys of the body are checked
// after the message has been found to end properly.
TEST(EliminationEventsDecoder, FramingAndBody) {
    const auto B = body(Map(frame_fields({Map(event_fields())})));
    // Holds two faults at once, a missing sequence and an extra byte at the end. The row that uses
    // it expects Malformed, which fixes the order of the two checks.
    Bytes trailing_without_sequence = message("elimination-events", without(B, "sequence"));
    trailing_without_sequence.push_back(0x00);
    // An empty array counts as the wrong kind here, where the probe message in the core codec test
    // reports a missing kind. An array with just the kind gives a missing body if its length is
    // definite, but is malformed if it is closed by an end byte. The kind of 33 bytes runs into
    // the length bound before it can be compared, and 1121 bytes are one over the size bound of
    // the message.
    std::vector<DecodeRow> rows = {
        {"valid", message("elimination-events", B), std::nullopt},
        {"definite lengths", message("elimination-events", B, true), std::nullopt},
        {"empty definite array", {0x80}, E::wrong_kind()},
        {"empty indefinite array", {0x9F, 0xFF}, E::wrong_kind()},
        {"definite length 1", Arr({T("elimination-events")}, true).bytes,
         E::missing("message body")},
        {"indefinite array closing after the kind", Arr({T("elimination-events")}).bytes,
         E::malformed()},
        {"definite length 3", Arr({T("elimination-events"), Map(B), U(0)}, true).bytes,
         E::malformed()},
        {"definite length 3 is found before a missing sequence",
         Arr({T("elimination-events"), Map(without(B, "sequence")), U(0)}, true).bytes,
         E::malformed()},
        {"a trailing byte is found before a missing sequence", trailing_without_sequence,
         E::malformed()},
        {"another kind", message("world-frame", B), E::wrong_kind()},
        {"kind of 33 bytes", message(std::string(33, 'e'), B), E::capacity()},
        {"1121 bytes", Bytes(1121, 0x80), E::capacity()},
        {"empty", {}, E::unexpected_end()},
        {"sequence missing", message("elimination-events", without(B, "sequence")),
         E::missing("sequence")},
        {"sequence 0", message("elimination-events", with(B, "sequence", U(0))),
         E::invalid("sequence")},
        {"ack 2^32", message("elimination-events", with(B, "ack", U(0x100000000))),
         E::invalid("ack")},
        {"ackBits missing", message("elimination-events", without(B, "ackBits")),
         E::missing("ackBits")},
        {"st invalid", message("elimination-events", with(B, "st", T("x"))), E::invalid("st")},
        {"st before frame", message("elimination-events", without(without(B, "frame"), "st")),
         E::missing("st")},
        {"frame missing", message("elimination-events", without(B, "frame")), E::missing("frame")},
    };
    for (const char* key : {"sequence", "ack", "ackBits", "st", "frame"}) {
        Fields b = B;
        // Appends a second copy of the entry with its own valid value. The loop walks B and grows
        // the copy b, because growing the container being walked would invalidate the iteration.
        for (const auto& [k, v] : B)
            if (k == key) b.emplace_back(k, v);
        rows.push_back({std::string("repeated ") + key, message("elimination-events", b),
                        E::invalid(kept(key))});
    }
    expect_rows(rows, EliminationEventsPacketCodec::decode);
}

// The result is dereferenced unchecked, so the text must be one that try_new accepts: at most 64
// bytes and a valid display name for the events built from it.
ProtocolText<64> name(const std::string& text) {
    return *ProtocolText<64>::try_new(text);
}

// The two events cover both shapes of the encoding. The first has no impact, no attacker and a
// seed of 0, so its optional keys are left out; the second sets them all. Both carry the frame's
// epoch 3, and their sequences 7 and 8 are consecutive, without which the frame could not be
// built.
EliminationEventsPacket two_events() {
    EliminationEventFrame::Slots slots{};
    slots[0] = *EliminationEvent::try_new({.epoch = 3,
                                           .sequence = 7,
                                           .server_tick = 900,
                                           .impact = std::nullopt,
                                           .seed = 0,
                                           .attacker = std::nullopt,
                                           .attacker_name = std::nullopt,
                                           .relation = EliminationRelation::Unattributed,
                                           .weapon = EliminationWeapon::Ramming,
                                           .victim = PlayerId{4},
                                           .victim_name = name("victim")});
    // The position, direction and speed are flattened in this order into the seven integers of the
    // "i" key. The direction has a length of exactly 1000, as the decoder asks for.
    slots[1] = *EliminationEvent::try_new(
        {.epoch = 3,
         .sequence = 8,
         .server_tick = 903,
         .impact = *EliminationDestructionImpact::try_new({-5, 6, 7}, {0, -1000, 0}, 1200),
         .seed = 99,
         .attacker = PlayerId{2},
         .attacker_name = name("attacker"),
         .relation = EliminationRelation::Enemy,
         .weapon = EliminationWeapon::EmpRocket,
         .victim = PlayerId{5},
         .victim_name = name("v")});
    // The 2 after the slots says how many of them are in use, so the unused ones are not written.
    // The true before them becomes the frame's "r" key.
    return {*EliminationEventFrame::try_new(3, 6, 8, true, slots, 2), *MessageSequence::try_new(2),
            1, 2, *SessionToken::try_new(kToken)};
}

TEST(EliminationEventsEncoder, WritesTheKeysInOrder) {
    const auto packet = two_events();
    const auto encoded = EliminationEventsPacketCodec::encode(packet);
    ASSERT_TRUE(encoded);
    // The expected bytes come from the tests' own builder, so an encoder and a decoder that share
    // a mistake would still fail here. The order of the keys matters because the comparison is
    // byte by byte.
    const Bytes expected = message(
        "elimination-events",
        {{"sequence", U(2)},
         {"ack", U(1)},
         {"ackBits", U(2)},
         {"frame",
          Map({{"e", U(3)},
               {"f", U(6)},
               {"w", U(8)},
               {"r", Bool(true)},
               {"v", Arr({Map({{"e", U(3)},
                               {"q", U(7)},
                               {"t", U(900)},
                               {"r", U(0)},
                               {"w", U(5)},
                               {"vi", U(4)},
                               {"vn", T("victim")}}),
                          Map({{"e", U(3)},
                               {"q", U(8)},
                               {"t", U(903)},
                               {"s", U(99)},
                               {"i", Arr({I(-5), I(6), I(7), I(0), I(-1000), I(0), U(1200)})},
                               {"r", U(1)},
                               {"w", U(3)},
                               {"ai", U(2)},
                               {"an", T("attacker")},
                               {"vi", U(5)},
                               {"vn", T("v")}})})}})},
         {"st", T(kToken)}});
    EXPECT_EQ(to_hex(encoded->as_bytes()), to_hex(expected));
    // The round trip compares the whole packet, so a field that is encoded but not read back is
    // caught as well.
    EXPECT_EQ(EliminationEventsPacketCodec::decode(encoded->as_bytes()), packet);
    // The seed 0 is never written; "r" only when history is lost.
    EXPECT_EQ(
        EliminationEventsPacketCodec::decode(encoded->as_bytes())->frame.events()[0].fields().seed,
        0u);
}

TEST(EliminationEventsEncoder, ReleasedEncodingHoldsOnlyZeros) {
    auto encoded = EliminationEventsPacketCodec::encode(two_events());
    ASSERT_TRUE(encoded);
    // Makes sure there is something to wipe. Otherwise the zeros expected below could come from
    // storage that was never filled.
    ASSERT_FALSE(all_zero(encoded->raw_storage()));
    EncodedEliminationEventsPacket moved = std::move(*encoded);
    // Reading encoded after the move is intended: it still holds an object, and the move must have
    // cleared that object's storage instead of leaving a second copy of the token there.
    EXPECT_TRUE(all_zero(encoded->raw_storage()));
    EXPECT_EQ(encoded->size(), 0u);
    ASSERT_FALSE(all_zero(moved.raw_storage()));
    // Retiring wipes the storage while the object is still alive, which is what allows the test to
    // look at the bytes afterwards.
    moved.retire();
    EXPECT_TRUE(all_zero(moved.raw_storage()));
    EXPECT_EQ(moved.size(), 0u);
}

}  // namespace

}  // namespace elimination_codec_test
