// "world-frame" and "world-frame-chunk": the bytes the encoders write, and the decoders' rows
// with exact field names, check orders and framing conventions.

#include "drav_protocol/world_snapshot_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bytes.h"
#include "cbor_build.h"
#include "decode_rows.h"

namespace world_frame_codec_test {

namespace {

using namespace drav_protocol;
using namespace drav_protocol_test;
using drav_gameplay::PlayerId;
using E = ProtocolCodecError;

// Checks the two world frame codecs in both directions against CBOR messages built by hand. The
// decoder tests start from a valid set of fields, change one thing in a row and compare the exact
// error, including the field name and which of two faults is reported first. The small builders
// below nest ship, frame, body and message, so a row can alter one level and leave the others
// valid. The encoder tests compare whole datagrams byte for byte, which fixes key order, left-out
// defaults and number widths, and some decode the result again.
constexpr std::string_view kToken = "00112233445566778899aabbccddeeff";
// The largest signed 64-bit value, 2^63 - 1, used where a field must accept the top of that range.
constexpr std::uint64_t kMax63 = 0x7FFFFFFFFFFFFFFF;

// Dereferences without a check, which relies on kToken being 32 lower-case hexadecimal digits.
SessionToken token() {
    return *SessionToken::try_new(kToken);
}

// A valid ship with none of the optional keys, in the order the encoder writes them. Rows derive
// from it with with() and without(), so a change here reaches nearly all decoder rows. The
// parameter changes "i" alone, which lets a row place several ships in a chosen player order.
Fields ship_fields(std::uint64_t player = 3) {
    return {{"i", U(player)}, {"sf", U(1)},   {"x", I(1)},    {"y", I(-2)},  {"z", I(3)},
            {"qw", I(32767)}, {"qx", I(0)},   {"qy", I(0)},   {"qz", I(0)},  {"vx", I(10)},
            {"vy", I(0)},     {"vz", I(-10)}, {"s", U(1000)}, {"a", U(500)}, {"e", U(10)}};
}

// Wraps a ready frame item in the body keys both kinds of message share, in the encoder's order. A
// row that needs a bad body value replaces it in the returned fields.
Fields body(const Item& frame) {
    return {
        {"sequence", U(5)}, {"ack", U(0)}, {"ackBits", U(0)}, {"frame", frame}, {"st", T(kToken)}};
}

// Puts one ship into an otherwise valid world frame, so an error in a ship row can come from that
// ship's fields alone.
Bytes world(const Fields& ship) {
    return message("world-frame", body(Map({{"t", U(900)}, {"s", Arr({Map(ship)})}})));
}

Bytes world_frame(const Fields& frame) {
    return message("world-frame", body(Map(frame)));
}

// Differs from world_frame in the kind alone; the chunk decoder must see its own kind or it stops
// before the body.
Bytes chunk_frame(const Fields& frame) {
    return message("world-frame-chunk", body(Map(frame)));
}

// A valid single chunk: "c" must be below "n", and 0 of 1 is the smallest pair that meets this.
Fields chunk_fields() {
    return {{"e", U(2)}, {"t", U(900)}, {"c", U(0)}, {"n", U(1)}, {"s", Arr({Map(ship_fields())})}};
}

// Returns the first decoded ship. On a failure it records the error and hands back a default ship,
// so the caller's later comparisons fail as well instead of reading a value that is not there.
ReplicatedShip decoded_ship(const Fields& ship) {
    const auto packet = WorldFramePacketCodec::decode(world(ship));
    EXPECT_TRUE(packet) << packet.error();
    if (!packet || packet->frame.ships().empty()) return {};
    return packet->frame.ships()[0];
}

std::vector<Item> ships(std::size_t count) {
    std::vector<Item> out;
    // Ids 24 and above are refused, so the index wraps. With 25 ships the last one gets id 0 and
    // stays valid in itself, leaving the number of ships as the thing to refuse; up to 24 ships
    // are in ascending player order.
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(Map(ship_fields(i % 24)));
    return out;
}

// Builds the number array of a "uc" key. An entry holds its own index, except that entries 3 to 6
// hold the rotation: uc(10, true, -5) gives 0, 1, 2, -5, -5, -5, -5, 7, 8, 9. The distinct numbers
// let a test see which entry lands where.
Bytes uc(std::size_t count, bool definite, std::int64_t rotation = 0) {
    std::vector<Item> items;
    for (std::size_t i = 0; i < count; ++i)
        items.push_back(I(i >= 3 && i < 7 ? rotation : static_cast<std::int64_t>(i)));
    return Arr(items, definite).bytes;
}

// The error name tells which stage refused the ship. "ship.x" style names come from reading or
// range-checking a single key, while plain "ship" comes from building the ship out of values that
// each passed that stage.
TEST(WorldFrameDecoder, ShipRows) {
    const auto F = ship_fields();
    // Equals 0x1FFFF0002: 1 above bit 32, then 0xFFFF and 2 as two 16-bit halves. The ull suffix
    // matters, because 0xFFFF * 65536 does not fit in a 32-bit int.
    const std::uint64_t packed_r = (std::uint64_t{1} << 32) + 0xFFFFull * 65536 + 2;
    // Ten entries, the one accepted length. A checkpoint must come together with a "u" value;
    // either without the other is refused when the ship is built.
    const Item checkpoint = {uc(10, false)};
    // Rows with two faults fix the order of checks: a missing "i" is reported before a missing
    // "sf", but an "i" of 24 comes after a bad "sf". A lost vector component is reported under its
    // group, such as "ship.position". For "u" and "pc", -1 stands for no value, and -2 is refused.
    // Some keys have two limits: "m" is read up to 2^32 - 1, while the ship itself stops below
    // 2^31.
    std::vector<DecodeRow> rows = {
        {"valid", world(F), std::nullopt},
        {"v true", world(with(F, "v", Bool(true))), std::nullopt},
        {"v false", world(with(F, "v", Bool(false))), std::nullopt},
        {"v 1", world(with(F, "v", U(1))), E::malformed()},
        {"ps 0", world(with(F, "ps", U(0))), E::malformed()},
        {"i missing", world(without(F, "i")), E::missing("ship.i")},
        {"i and sf missing: i first", world(without(without(F, "i"), "sf")), E::missing("ship.i")},
        {"i 2^31", world(with(F, "i", U(0x80000000))), E::invalid("ship.i")},
        {"sf missing", world(without(F, "sf")), E::missing("ship.sf")},
        {"sf 2", world(with(F, "sf", U(2))), E::invalid("ship.sf")},
        {"i 24 after sf", world(with(with(F, "i", U(24)), "sf", U(2))), E::invalid("ship.sf")},
        {"i 24", world(with(F, "i", U(24))), E::invalid("ship.i")},
        {"i -1", world(with(F, "i", I(-1))), E::invalid("ship.i")},
        {"i 23", world(with(F, "i", U(23))), std::nullopt},
        {"no z", world(without(F, "z")), E::missing("ship.position")},
        {"x out of range before a missing z", world(with(without(F, "z"), "x", I(0x80000000))),
         E::invalid("ship.position")},
        {"qw 40000 passes the codec, not the ship", world(with(F, "qw", I(40000))),
         E::invalid("ship")},
        {"qx 2^31", world(with(F, "qx", I(0x80000000))), E::invalid("ship.rotation")},
        {"qz missing", world(without(F, "qz")), E::missing("ship.rotation")},
        {"vy missing", world(without(F, "vy")), E::missing("ship.velocity")},
        {"vz -2^31 - 1", world(with(F, "vz", I(-0x80000001LL))), E::invalid("ship.velocity")},
        {"s 1001 is the ship's refusal", world(with(F, "s", U(1001))), E::invalid("ship")},
        {"s 70000", world(with(F, "s", U(70000))), E::invalid("ship.s")},
        {"s missing", world(without(F, "s")), E::missing("ship.s")},
        {"a -1", world(with(F, "a", I(-1))), E::invalid("ship.a")},
        {"e missing", world(without(F, "e")), E::missing("ship.e")},
        {"u -1 is none", world(with(F, "u", I(-1))), std::nullopt},
        {"u -2", world(with(F, "u", I(-2))), E::invalid("ship.u")},
        {"u 5 without uc", world(with(F, "u", U(5))), E::invalid("ship")},
        {"uc without u", world(with(F, "uc", checkpoint)), E::invalid("ship")},
        {"u and uc", world(with(with(F, "u", U(5)), "uc", checkpoint)), std::nullopt},
        {"uc of 9 (indefinite)", world(with(with(F, "u", U(5)), "uc", {uc(9, false)})),
         E::missing("ship.uc")},
        {"uc of 9 (definite)", world(with(with(F, "u", U(5)), "uc", {uc(9, true)})),
         E::missing("ship.uc")},
        {"uc of 11 (indefinite)", world(with(with(F, "u", U(5)), "uc", {uc(11, false)})),
         E::invalid("ship.uc")},
        {"uc of 11 (definite)", world(with(with(F, "u", U(5)), "uc", {uc(11, true)})),
         E::invalid("ship.uc")},
        {"uc of 10 (definite)", world(with(with(F, "u", U(5)), "uc", {uc(10, true)})),
         std::nullopt},
        {"uc rotation 32768", world(with(with(F, "u", U(5)), "uc", {uc(10, false, 32768)})),
         E::invalid("ship.uc")},
        {"uc rotation -32767", world(with(with(F, "u", U(5)), "uc", {uc(10, false, -32767)})),
         std::nullopt},
        {"uc entry 2^31",
         world(with(with(F, "u", U(5)), "uc",
                    Arr({I(0x80000000), I(0), I(0), I(0), I(0), I(0), I(0), I(0), I(0), I(0)}))),
         E::invalid("ship.uc")},
        {"uc entry text",
         world(with(with(F, "u", U(5)), "uc",
                    Arr({T("x"), I(0), I(0), I(0), I(0), I(0), I(0), I(0), I(0), I(0)}))),
         E::malformed()},
        {"r packed", world(with(F, "r", U(packed_r))), std::nullopt},
        {"r 7 has no sequence", world(with(F, "r", U(7))), E::invalid("ship.r")},
        {"r 0", world(with(F, "r", U(0))), E::invalid("ship.r")},
        {"r -1", world(with(F, "r", I(-1))), E::invalid("ship.r")},
        {"r 2^63 - 1", world(with(F, "r", U(kMax63))), std::nullopt},
        {"m 2^32", world(with(F, "m", U(0x100000000))), E::invalid("ship.m")},
        {"m 2^31 is the ship's refusal", world(with(F, "m", U(0x80000000))), E::invalid("ship")},
        {"pc -1 is none", world(with(F, "pc", I(-1))), std::nullopt},
        {"pc -2", world(with(F, "pc", I(-2))), E::invalid("ship.pc")},
        {"pc 1001", world(with(F, "pc", U(1001))), E::invalid("ship")},
        {"bb 70000", world(with(F, "bb", U(70000))), E::invalid("ship.bb")},
        {"bl 65536", world(with(F, "bl", U(65536))), E::invalid("ship.bl")},
        {"bl 30001", world(with(F, "bl", U(30001))), E::invalid("ship")},
        {"o -1", world(with(F, "o", I(-1))), E::invalid("ship.o")},
        {"o 2^63 - 1", world(with(F, "o", U(kMax63))), std::nullopt},
        {"k 2^32", world(with(F, "k", U(0x100000000))), E::invalid("ship.k")},
        {"d -1", world(with(F, "d", I(-1))), E::invalid("ship.d")},
        {"f 2^31", world(with(F, "f", U(0x80000000))), E::invalid("ship")},
        {"p 2^32", world(with(F, "p", U(0x100000000))), E::invalid("ship.p")},
        {"unknown key with a nested value",
         world(with(F, "zz", Map({{"a", Arr({Map({{"b", Null()}})})}}))), std::nullopt},
        {"unknown key of 17 bytes", world(with(F, std::string(17, 'k'), U(1))), E::capacity()},
    };
    // A repeated key is reported under its own name, so a second "x" gives "ship.x", although a
    // missing one gives "ship.position". The rows run after this loop has ended, so the built
    // names have to outlive it.
    for (const char* key : {"x", "qw", "vz", "s", "u", "r", "pc", "bb", "o", "k", "p", "sf"}) {
        // A key the base map lacks goes in twice.
        rows.push_back({std::string("repeated ") + key, world(repeated(F, key, U(1))),
                        E::invalid(kept(std::string("ship.") + key))});
    }
    rows.push_back({"repeated v", world(with(F, "v", Bool(true))), std::nullopt});
    {
        // These keys do not take the integer used in the loop above, so their pairs are built by
        // hand. Within this block the variable hides the helper function of the same name, which
        // is why the second entry is appended directly.
        Fields repeated = with(F, "v", Bool(true));
        repeated.emplace_back("v", Bool(false));
        rows.push_back({"repeated v", world(repeated), E::invalid("ship.v")});
        // Both values are equal here, which shows that repetition itself is refused and not just a
        // contradiction.
        Fields repeated_ps = with(F, "ps", Bool(true));
        repeated_ps.emplace_back("ps", Bool(true));
        rows.push_back({"repeated ps", world(repeated_ps), E::invalid("ship.ps")});
        // "u" is present so that the rule pairing it with "uc" is met and the repetition is the
        // sole fault.
        Fields repeated_uc = with(with(F, "u", U(5)), "uc", checkpoint);
        repeated_uc.emplace_back("uc", checkpoint);
        rows.push_back({"repeated uc", world(repeated_uc), E::invalid("ship.uc")});
    }
    expect_rows(rows, WorldFramePacketCodec::decode);
}

// The rows above show what is accepted; this test shows which values come out, so that a field
// stored in the wrong place or a wrong default is caught.
TEST(WorldFrameDecoder, ShipValues) {
    const auto F = ship_fields();
    // "v" absent means present; the defaults of absent optional keys.
    const auto plain = decoded_ship(F).fields();
    EXPECT_TRUE(plain.present);
    // The value the ship gets when "o" is absent. It is not zero, so a decoder that left the field
    // cleared would fail here.
    EXPECT_EQ(plain.ordnance_state, 0x3E8FA3E8u);
    EXPECT_FALSE(plain.collision_impact);
    EXPECT_FALSE(plain.primary_charge);
    EXPECT_FALSE(plain.owner_acknowledgement);
    EXPECT_EQ(plain.position, (Vector3i{1, -2, 3}));
    EXPECT_EQ(plain.velocity, (Vector3i{10, 0, -10}));
    EXPECT_FALSE(decoded_ship(with(F, "v", Bool(false))).fields().present);
    // An explicit zero must stay zero and must not be taken for an absent key, whose default is
    // different.
    EXPECT_EQ(decoded_ship(with(F, "o", U(0))).fields().ordnance_state, 0u);
    // r = 2^32 + 0xFFFF·2^16 + 2 reads as sequence 1 with impulses (−1, 2).
    const auto impact =
        decoded_ship(with(F, "r", U((std::uint64_t{1} << 32) + 0xFFFFull * 65536 + 2)))
            .fields()
            .collision_impact;
    ASSERT_TRUE(impact);
    EXPECT_EQ(*impact, (CollisionImpact{1, -1, 2}));
    // All 63 bits are set: the upper part gives 0x7FFFFFFF, and both lower halves are 0xFFFF,
    // which reads as -1 in signed 16 bits. Declaring it with auto stores a value, so nothing
    // refers to the temporary ship afterwards.
    const auto top = decoded_ship(with(F, "r", U(kMax63))).fields().collision_impact;
    EXPECT_EQ(*top, (CollisionImpact{0x7FFFFFFF, -1, -1}));
    // Accepting -1 is not enough: it must come out as an empty optional, not as a number.
    EXPECT_FALSE(decoded_ship(with(F, "pc", I(-1))).fields().primary_charge);
    EXPECT_FALSE(decoded_ship(with(F, "u", I(-1))).fields().owner_acknowledgement);
    // Uses the definite form of the array, while the checkpoint of the ship rows uses the
    // indefinite one; both must be read alike.
    const auto owner = decoded_ship(with(with(F, "u", U(77)), "uc", {uc(10, true, -5)})).fields();
    EXPECT_EQ(owner.owner_acknowledgement, 77u);
    ASSERT_TRUE(owner.owner_motion_checkpoint);
    // The array is split 3 + 4 + 3: entries 0 to 2 are the position, 3 to 6 the rotation and 7 to
    // 9 the velocity.
    EXPECT_EQ(owner.owner_motion_checkpoint->position(), (Vector3i{0, 1, 2}));
    EXPECT_EQ(owner.owner_motion_checkpoint->rotation(), (QuantizedRotation{-5, -5, -5, -5}));
    EXPECT_EQ(owner.owner_motion_checkpoint->velocity(), (Vector3i{7, 8, 9}));
}

// Body keys are named plainly in errors, keys of the frame carry the prefix "frame.", and plain
// "frame" means that the keys were fine but the frame could not be built from them, as with
// players out of order.
TEST(WorldFrameDecoder, FrameAndBodyRows) {
    const Item S = Arr({Map(ship_fields())});
    const Fields frame = {{"t", U(900)}, {"s", S}};
    const auto B = body(Map(frame));
    // Missing keys are reported in a fixed order that is not the order on the wire: "s" before "t"
    // in the frame, and "st" before "frame" in the body. Negative numbers differ too: -1 is
    // malformed for "sequence" and "ack" but an invalid value for "t". A token of 33 bytes exceeds
    // the capacity, whereas an upper-case one of the right length is invalid.
    std::vector<DecodeRow> rows = {
        {"valid", world_frame(frame), std::nullopt},
        {"s missing", world_frame(without(frame, "s")), E::missing("frame.s")},
        {"t missing", world_frame(without(frame, "t")), E::missing("frame.t")},
        {"s is checked before t", world_frame({}), E::missing("frame.s")},
        {"t -1", world_frame(with(frame, "t", I(-1))), E::invalid("frame.t")},
        {"t 2^63 - 1", world_frame(with(frame, "t", U(kMax63))), std::nullopt},
        // 24 ship maps never fit 1120 bytes, so the 25th is refused by the datagram's bound
        // as much as by the array's; the chunk decoder's rows show the array bound alone.
        {"16 ships", world_frame(with(frame, "s", Arr(ships(16)))), std::nullopt},
        {"25 ships", world_frame(with(frame, "s", Arr(ships(25)))), E::capacity()},
        {"25 ships (definite)", world_frame(with(frame, "s", Arr(ships(25), true))), E::capacity()},
        {"ships out of player order",
         world_frame(with(frame, "s", Arr({Map(ship_fields(5)), Map(ship_fields(2))}))),
         E::invalid("frame")},
        {"repeated player",
         world_frame(with(frame, "s", Arr({Map(ship_fields(5)), Map(ship_fields(5))}))),
         E::invalid("frame")},
        {"s not an array", world_frame(with(frame, "s", Map({}))), E::malformed()},
        {"repeated t", world_frame({{"t", U(1)}, {"s", S}, {"t", U(2)}}), E::invalid("frame.t")},
        {"repeated s", world_frame({{"t", U(1)}, {"s", S}, {"s", S}}), E::invalid("frame.s")},
        {"unknown frame key", world_frame(with(frame, "x", Arr({Arr({})}))), std::nullopt},
        {"sequence missing", message("world-frame", without(B, "sequence")),
         E::missing("sequence")},
        {"sequence 0", message("world-frame", with(B, "sequence", U(0))), E::invalid("sequence")},
        {"sequence 2^32", message("world-frame", with(B, "sequence", U(0x100000000))),
         E::invalid("sequence")},
        {"sequence -1", message("world-frame", with(B, "sequence", I(-1))), E::malformed()},
        {"ack 0", message("world-frame", with(B, "ack", U(0))), std::nullopt},
        {"ack -1", message("world-frame", with(B, "ack", I(-1))), E::malformed()},
        {"ack 2^32", message("world-frame", with(B, "ack", U(0x100000000))), E::invalid("ack")},
        {"ack missing", message("world-frame", without(B, "ack")), E::missing("ack")},
        {"ackBits missing", message("world-frame", without(B, "ackBits")), E::missing("ackBits")},
        {"ackBits 2^32", message("world-frame", with(B, "ackBits", U(0x100000000))),
         E::invalid("ackBits")},
        {"st missing", message("world-frame", without(B, "st")), E::missing("st")},
        {"st upper case",
         message("world-frame", with(B, "st", T("00112233445566778899AABBCCDDEEFF"))),
         E::invalid("st")},
        {"st of 33 bytes", message("world-frame", with(B, "st", T(std::string(33, 'a')))),
         E::capacity()},
        {"frame missing", message("world-frame", without(B, "frame")), E::missing("frame")},
        {"st before frame", message("world-frame", without(without(B, "frame"), "st")),
         E::missing("st")},
        {"sequence before everything", message("world-frame", {}), E::missing("sequence")},
        {"unknown body key", message("world-frame", with(B, "unknown", Map({{"a", U(1)}}))),
         std::nullopt},
    };
    // The key is repeated with the value it already has, so the copy is well typed and the
    // repetition is the sole fault.
    for (const char* key : {"sequence", "ack", "ackBits", "st", "frame"}) {
        Fields repeated = B;
        // Walks the unchanged B while appending to the copy. Appending to the vector being walked
        // could reallocate it and invalidate the loop's iterators.
        for (const auto& [k, v] : B)
            if (k == key) repeated.emplace_back(k, v);
        rows.push_back({std::string("repeated ") + key, message("world-frame", repeated),
                        E::invalid(kept(key))});
    }
    expect_rows(rows, WorldFramePacketCodec::decode);
}

// Looks at the envelope around the body: the datagram's size, the outer array, the kind and
// whatever follows the message.
TEST(WorldFrameDecoder, Framing) {
    const auto valid = world(ship_fields());
    Bytes trailing = valid;
    // The added byte is a complete CBOR item by itself, the integer 0. The message before it is
    // valid, so the decoder has to notice that input is left over.
    trailing.push_back(0x00);
    Bytes oversize(1121, 0x80);  // would be an empty array if it were parsed
    Bytes at_limit = valid;
    // The rows follow the decoder from the outside in. The size limit of 1120 bytes comes before
    // any parsing, an array without a kind is the wrong kind, and a kind with nothing after it
    // lacks its body. The row with another kind carries an empty frame, which would give a missing
    // "frame.s" if the body were read before the kind was compared.
    const std::vector<DecodeRow> rows = {
        {"empty datagram", {}, E::unexpected_end()},
        {"1121 bytes before parsing", oversize, E::capacity()},
        {"empty definite array", {0x80}, E::wrong_kind()},
        {"empty indefinite array", {0x9F, 0xFF}, E::wrong_kind()},
        {"a map", {0xA0}, E::malformed()},
        {"kind only (definite)", Arr({T("world-frame")}, true).bytes, E::missing("message body")},
        {"kind only (indefinite)", Arr({T("world-frame")}).bytes, E::missing("message body")},
        {"another kind", message("world-frame-chunk", body(Map({}))), E::wrong_kind()},
        {"kind of 33 bytes", message(std::string(33, 'w'), body(Map({}))), E::capacity()},
        {"a byte after the message", trailing, E::malformed()},
        {"three items",
         Arr({T("world-frame"), Map(body(Map({{"t", U(1)}, {"s", Arr({})}}))), U(1)}, true).bytes,
         E::malformed()},
        {"definite lengths throughout",
         Arr({T("world-frame"),
              Map(body(Map({{"t", U(1)}, {"s", Arr({Map(ship_fields(), true)}, true)}}, true)),
                  true)},
             true)
             .bytes,
         std::nullopt},
    };
    expect_rows(rows, WorldFramePacketCodec::decode);
}

// The chunk decoder shares the ship and body format with the whole frame, so these rows
// concentrate on the frame's own keys, their order of checks and the smaller number of ships.
TEST(WorldFrameChunkDecoder, Rows) {
    const auto F = chunk_fields();
    // Missing keys are reported in the order s, e, t, c, n, which each pair of neighbours proves
    // by leaving out both. "c" and "n" are refused by name at 256, but a pair that does not fit
    // together, such as 2 of 2 or an "n" of 5, is refused as "frame". Seven ships are the limit;
    // sixteen such maps fit into one datagram in the rows above, so size is not what stops the
    // eighth.
    std::vector<DecodeRow> rows = {
        {"valid", chunk_frame(F), std::nullopt},
        {"n 5", chunk_frame(with(F, "n", U(5))), E::invalid("frame")},
        {"c equal to n", chunk_frame(with(with(F, "c", U(2)), "n", U(2))), E::invalid("frame")},
        {"c 3 of 4", chunk_frame(with(with(F, "c", U(3)), "n", U(4))), std::nullopt},
        {"c 256", chunk_frame(with(F, "c", U(256))), E::invalid("frame.c")},
        {"c -1", chunk_frame(with(F, "c", I(-1))), E::invalid("frame.c")},
        {"n 256", chunk_frame(with(F, "n", U(256))), E::invalid("frame.n")},
        {"7 ships", chunk_frame(with(F, "s", Arr(ships(7)))), std::nullopt},
        {"8 ships", chunk_frame(with(F, "s", Arr(ships(8)))), E::capacity()},
        {"e -1", chunk_frame(with(F, "e", I(-1))), E::invalid("frame.e")},
        {"t -1", chunk_frame(with(F, "t", I(-1))), E::invalid("frame.t")},
        {"s missing", chunk_frame(without(F, "s")), E::missing("frame.s")},
        {"s before e", chunk_frame(without(without(F, "s"), "e")), E::missing("frame.s")},
        {"e before t", chunk_frame(without(without(F, "e"), "t")), E::missing("frame.e")},
        {"t before c", chunk_frame(without(without(F, "t"), "c")), E::missing("frame.t")},
        {"c before n", chunk_frame(without(without(F, "c"), "n")), E::missing("frame.c")},
        {"n missing", chunk_frame(without(F, "n")), E::missing("frame.n")},
        {"ships out of order",
         chunk_frame(with(F, "s", Arr({Map(ship_fields(9)), Map(ship_fields(1))}))),
         E::invalid("frame")},
        {"empty array", {0x80}, E::wrong_kind()},
        {"world-frame kind", world(ship_fields()), E::wrong_kind()},
        {"1121 bytes", Bytes(1121, 0x9F), E::capacity()},
    };
    for (const char* key : {"e", "t", "c", "n", "s"}) {
        Fields repeated = F;
        // Copies the existing value again, since "s" needs an array and the other keys a number.
        for (const auto& [k, v] : F)
            if (k == key) repeated.emplace_back(k, v);
        rows.push_back({std::string("repeated ") + key, chunk_frame(repeated),
                        E::invalid(kept(std::string("frame.") + key))});
    }
    expect_rows(rows, WorldFrameChunkPacketCodec::decode);
}

// ---- Encoding ----

ReplicatedShip make_ship(const ReplicatedShip::Fields& f) {
    // A refused ship is recorded as a failure and replaced by a default one, so the calling test
    // runs on and shows what the encoder did with the rest.
    const auto ship = ReplicatedShip::try_new(f);
    EXPECT_TRUE(ship) << ship.error();
    return ship ? *ship : ReplicatedShip{};
}

// Compares one ship with no optional value and one with every optional key of the expected map, so
// a key written needlessly, left out or misplaced changes the bytes.
TEST(WorldFrameEncoder, WritesTheKeysInOrderAndLeavesOutDefaults) {
    ReplicatedShip::Fields plain;
    plain.player = PlayerId{3};
    plain.present = true;
    plain.position = {1, -2, 3};
    plain.rotation = {32767, 0, 0, 0};
    plain.velocity = {10, 0, -10};
    plain.shield = 1000;
    plain.armor = 500;
    plain.energy = 10;
    // Starts as a copy, so the required fields are equal and the two expected maps differ in the
    // player and the optional keys. Player 4 follows player 3, as the frame needs ascending ids.
    ReplicatedShip::Fields full = plain;
    full.player = PlayerId{4};
    full.present = false;
    full.owner_acknowledgement = 77;
    // The owner acknowledgement set just above is required with it; the ship refuses a checkpoint
    // alone. Ten consecutive numbers show any swap in the written array.
    full.owner_motion_checkpoint =
        *ReplicatedOwnerMotionCheckpoint::try_new({0, 1, 2}, {3, 4, 5, 6}, {7, 8, 9});
    full.collision_impact = CollisionImpact{1, -1, 2};
    full.mechanical_state = 9;
    // A charge of zero is still a value and must be written as "pc" 0. Leaving it out would read
    // back as no charge at all.
    full.primary_charge = 0;
    full.primary_charge_flag = true;
    full.beam_load = 1;
    // 30000 is the largest length the ship accepts.
    full.beam_presentation_length = 30000;
    // Zero is not the default of this field, so it has to appear on the wire.
    full.ordnance_state = 0;
    full.counter_k = 1;
    full.counter_d = 2;
    full.counter_f = 3;
    full.counter_p = 4;
    const ReplicatedShip ships[] = {make_ship(plain), make_ship(full)};
    // The packet takes the frame first and the sequence after it, while on the wire "sequence",
    // "ack" and "ackBits" come before "frame". The acknowledgement values 7 and 0xFFFFFFFF differ,
    // so mixing them up would show.
    const WorldFramePacket packet{*WorldFrame::try_new(900, ships), *MessageSequence::try_new(5), 7,
                                  0xFFFFFFFF, token()};
    const auto encoded = WorldFramePacketCodec::encode(packet);
    ASSERT_TRUE(encoded);
    // Has no "v", "o" or other optional key: a present ship with default values is written with
    // these fifteen keys alone.
    const Item plain_map = Map({{"i", U(3)},
                                {"sf", U(1)},
                                {"x", I(1)},
                                {"y", I(-2)},
                                {"z", I(3)},
                                {"qw", I(32767)},
                                {"qx", I(0)},
                                {"qy", I(0)},
                                {"qz", I(0)},
                                {"vx", I(10)},
                                {"vy", I(0)},
                                {"vz", I(-10)},
                                {"s", U(1000)},
                                {"a", U(500)},
                                {"e", U(10)}});
    // "v" belongs between "sf" and "x", while the other optional keys follow "e". The order
    // matters, because the comparison is of bytes and not of maps.
    const Item full_map =
        Map({{"i", U(4)},
             {"sf", U(1)},
             {"v", Bool(false)},
             {"x", I(1)},
             {"y", I(-2)},
             {"z", I(3)},
             {"qw", I(32767)},
             {"qx", I(0)},
             {"qy", I(0)},
             {"qz", I(0)},
             {"vx", I(10)},
             {"vy", I(0)},
             {"vz", I(-10)},
             {"s", U(1000)},
             {"a", U(500)},
             {"e", U(10)},
             {"u", U(77)},
             {"uc", Arr({I(0), I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8), I(9)})},
             {"r", U((std::uint64_t{1} << 32) + 0xFFFFull * 65536 + 2)},
             {"m", U(9)},
             {"pc", U(0)},
             {"ps", Bool(true)},
             {"bb", U(1)},
             {"bl", U(30000)},
             {"o", U(0)},
             {"k", U(1)},
             {"d", U(2)},
             {"f", U(3)},
             {"p", U(4)}});
    // Built with indefinite arrays and maps, which is the form the encoder writes; definite
    // lengths would decode to the same packet but fail this comparison.
    const Bytes expected =
        message("world-frame", {{"sequence", U(5)},
                                {"ack", U(7)},
                                {"ackBits", U(0xFFFFFFFF)},
                                {"frame", Map({{"t", U(900)}, {"s", Arr({plain_map, full_map})}})},
                                {"st", T(kToken)}});
    // Compared as hexadecimal text so that a failure prints both datagrams in a form that can be
    // read side by side.
    EXPECT_EQ(to_hex(encoded->as_bytes()), to_hex(expected));
    // Decoding must also restore the values that were left out, since the whole packet is
    // compared.
    EXPECT_EQ(WorldFramePacketCodec::decode(encoded->as_bytes()), packet);
}

TEST(WorldFrameEncoder, ChunkWritesEpochTickIndexCount) {
    // A frame without ships still gives one chunk, number 0 of 1.
    const auto frame = *WorldFrame::try_new(901, {});
    // The 6 passed to chunk() is the epoch, written as "e", and the 0 is the index, written as
    // "c". The tick 901 comes from the frame itself.
    const WorldFrameChunkPacket packet{*frame.chunk(6, 0), MessageSequence::first(), 0, 0, token()};
    const auto encoded = WorldFrameChunkPacketCodec::encode(packet);
    ASSERT_TRUE(encoded);
    // "s" must be written as an empty array rather than left out, since the decoder refuses a
    // chunk without it.
    const Bytes expected = message(
        "world-frame-chunk",
        {{"sequence", U(1)},
         {"ack", U(0)},
         {"ackBits", U(0)},
         {"frame", Map({{"e", U(6)}, {"t", U(901)}, {"c", U(0)}, {"n", U(1)}, {"s", Arr({})}})},
         {"st", T(kToken)}});
    EXPECT_EQ(to_hex(encoded->as_bytes()), to_hex(expected));
    EXPECT_EQ(WorldFrameChunkPacketCodec::decode(encoded->as_bytes()), packet);
}

TEST(WorldFrameEncoder, OrdnanceDefaultIsLeftOutAndComesBack) {
    ReplicatedShip::Fields f;
    f.present = true;
    // Set explicitly to the default, so the encoder has to compare the value and cannot rely on
    // the field being untouched.
    f.ordnance_state = 0x3E8FA3E8;
    const ReplicatedShip ships[] = {make_ship(f)};
    const WorldFramePacket packet{*WorldFrame::try_new(1, ships), MessageSequence::first(), 0, 0,
                                  token()};
    const auto encoded = WorldFramePacketCodec::encode(packet);
    ASSERT_TRUE(encoded);
    // The ship map: i, sf, positions, rotation, velocity, s, a, e and nothing more.
    const Bytes key_o = T("o").bytes;
    const auto bytes = encoded->as_bytes();
    // Searches the whole datagram for the encoded key, the bytes 0x61 0x6F. The kind, the other
    // keys and the hexadecimal token do not contain the text "ao", so a match would mean that the
    // key was written.
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), key_o.begin(), key_o.end()), bytes.end());
    EXPECT_EQ(WorldFramePacketCodec::decode(bytes)->frame.ships()[0].fields().ordnance_state,
              0x3E8FA3E8u);
}

// Heads at every width boundary, positive and negative, as the protocol core writes them.
TEST(WorldFrameEncoder, HeadsAtEveryWidthBoundary) {
    // CBOR stores a value up to 23 in the head byte, then uses 1, 2 or 4 more bytes up to 255,
    // 65535 and 2^32 - 1. A negative n is stored as -1 - n, so its boundaries lie one further out:
    // -24 is stored as 23 and still fits the head, and -25 is stored as 24 and needs another byte.
    const std::int64_t values[] = {0,  23,  24,  255,  256,  65535,  65536,  INT32_MAX,
                                   -1, -24, -25, -256, -257, -65536, -65537, INT32_MIN};
    // Takes three neighbouring values a round, with i running from 0 to 13 for the 16 values; the
    // + 2 keeps the last read inside the array.
    for (std::size_t i = 0; i + 2 < std::size(values); ++i) {
        ReplicatedShip::Fields f;
        f.present = true;
        f.position = {static_cast<std::int32_t>(values[i]),
                      static_cast<std::int32_t>(values[i + 1]),
                      static_cast<std::int32_t>(values[i + 2])};
        f.velocity = f.position;
        // Uses the magnitude, because the field is unsigned. The loop ends before INT32_MIN comes
        // first in a window, so the largest magnitude is INT32_MAX; 2^31 would be refused by the
        // ship.
        f.mechanical_state = static_cast<std::uint32_t>(values[i] < 0 ? -values[i] : values[i]);
        // Alternates between the largest value with a 4-byte argument and the smallest with an
        // 8-byte one. Neither is the default, so "o" is expected in all rounds.
        f.ordnance_state = i % 2 ? 0xFFFFFFFFull : 0x100000000ull;
        const ReplicatedShip ships[] = {make_ship(f)};
        // The header numbers cross boundaries too: the sequence is 65535 in round 0 and 65536 in
        // round 1, and the last argument before the token goes through 0, 100, 200 and 300, which
        // take 0, 1, 1 and 2 extra bytes.
        const WorldFramePacket packet{*WorldFrame::try_new(static_cast<std::int64_t>(i), ships),
                                      *MessageSequence::try_new(0xFFFF + i), 0xFFFFFFFF,
                                      static_cast<std::uint32_t>(i * 100), token()};
        Fields ship = {{"i", U(0)},
                       {"sf", U(1)},
                       {"x", I(f.position[0])},
                       {"y", I(f.position[1])},
                       {"z", I(f.position[2])},
                       {"qw", I(0)},
                       {"qx", I(0)},
                       {"qy", I(0)},
                       {"qz", I(0)},
                       {"vx", I(f.velocity[0])},
                       {"vy", I(f.velocity[1])},
                       {"vz", I(f.velocity[2])},
                       {"s", U(0)},
                       {"a", U(0)},
                       {"e", U(0)}};
        // Zero is this field's default and is left out, which happens in round 0 alone. Optional
        // keys come after "e", with "m" before "o".
        if (f.mechanical_state != 0) ship.emplace_back("m", U(f.mechanical_state));
        ship.emplace_back("o", U(f.ordnance_state));
        const Bytes expected =
            message("world-frame", {{"sequence", U(0xFFFF + i)},
                                    {"ack", U(0xFFFFFFFF)},
                                    {"ackBits", U(i * 100)},
                                    {"frame", Map({{"t", U(i)}, {"s", Arr({Map(ship)})}})},
                                    {"st", T(kToken)}});
        const auto encoded = WorldFramePacketCodec::encode(packet);
        ASSERT_TRUE(encoded);
        // The round number in the message leads back to the three values that were being written.
        EXPECT_EQ(to_hex(encoded->as_bytes()), to_hex(expected)) << i;
    }
}

}  // namespace

}  // namespace world_frame_codec_test
