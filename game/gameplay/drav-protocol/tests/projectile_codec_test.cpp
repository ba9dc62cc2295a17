// "projectile-frame" and "projectile-events": encoded bytes and decoder rows.

#include "drav_protocol/projectile_event_codec.h"
#include "drav_protocol/projectile_snapshot_codec.h"

#include <gtest/gtest.h>

#include <string>

#include "bytes.h"
#include "cbor_build.h"
#include "decode_rows.h"

namespace projectile_codec_test {

namespace {

using namespace drav_protocol;
using namespace drav_protocol_test;
using drav_gameplay::PlayerId;
using E = ProtocolCodecError;

// Used in two forms that must agree: as text inside the hand-built messages and, through token(),
// as the parsed value in the packets given to the encoders.
constexpr std::string_view kToken = "00112233445566778899aabbccddeeff";

SessionToken token() {
    return *SessionToken::try_new(kToken);
}

Fields body(const Item& frame) {
    // Surrounds a frame with the keys that both packet kinds share. The encoder tests compare
    // bytes, so the order here is the order the encoders must write. The values 9, 3 and 1 are
    // repeated in the packets those tests build, so changing one here means changing it there too.
    return {
        {"sequence", U(9)}, {"ack", U(3)}, {"ackBits", U(1)}, {"frame", frame}, {"st", T(kToken)}};
}

// ---- projectile-frame ----

Fields projectile_fields(std::int64_t identity = 5) {
    // A projectile the decoder accepts, used as the starting point for single edits. The key "c"
    // is left out on purpose, since its absence stands for 0. The identity must suit kind 0: the
    // default 5 does, while 1000 is refused in the rows below.
    return {{"i", I(identity)}, {"k", U(0)},    {"o", U(3)},  {"m", U(1)},  {"x", I(-100)},
            {"y", I(200)},      {"z", I(-300)}, {"vx", I(1)}, {"vy", I(2)}, {"vz", I(3)}};
}

Bytes projectile_message(const Fields& projectile) {
    // The surrounding frame is valid (part 0 of 1, one projectile), so an expected error can be
    // put down to the projectile's own fields.
    return message(
        "projectile-frame",
        body(Map({{"t", U(900)}, {"c", U(0)}, {"n", U(1)}, {"p", Arr({Map(projectile)})}})));
}

Bytes projectile_frame_message(const Fields& frame) {
    return message("projectile-frame", body(Map(frame)));
}

std::vector<Item> projectile_maps(std::size_t count) {
    std::vector<Item> out;
    // Identities count up from 0 because a frame refuses equal or falling ones. With that rule
    // met, the 18 and 19 projectile rows test the count alone.
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(Map(projectile_fields(static_cast<std::int64_t>(i))));
    return out;
}

TEST(ProjectileFrameDecoder, ProjectileRows) {
    // The rows below edit copies of this valid projectile, mostly one key at a time, so each
    // expected error has one cause.
    const auto P = projectile_fields();
    // A row holds a name, the bytes and the expected error, with nullopt meaning the decode
    // succeeds. Errors come at two levels. A value that does not fit its field names the key, as
    // "c" 65536 gives "projectile.c"; one that fits but breaks a rule of the projectile names the
    // whole, as 1001 gives "projectile". Identity limits depend on the kind: kind 3 takes 2023 but
    // not 2024, and kind 1 refuses 999. A missing coordinate is reported for the group, as
    // "projectile.position".
    std::vector<DecodeRow> rows = {
        {"valid", projectile_message(P), std::nullopt},
        {"o missing", projectile_message(without(P, "o")), E::missing("projectile.o")},
        {"o checked first", projectile_message(without(without(P, "o"), "i")),
         E::missing("projectile.o")},
        {"o -1 is no owner", projectile_message(with(P, "o", I(-1))), std::nullopt},
        {"o -2", projectile_message(with(P, "o", I(-2))), E::invalid("projectile.o")},
        {"o 24", projectile_message(with(P, "o", U(24))), E::invalid("projectile.o")},
        {"o 23", projectile_message(with(P, "o", U(23))), std::nullopt},
        {"i missing", projectile_message(without(P, "i")), E::missing("projectile.i")},
        {"i 2^31", projectile_message(with(P, "i", U(0x80000000))), E::invalid("projectile.i")},
        {"k missing", projectile_message(without(P, "k")), E::missing("projectile.k")},
        {"k 4", projectile_message(with(P, "k", U(4))), E::invalid("projectile.k")},
        {"m missing", projectile_message(without(P, "m")), E::missing("projectile.m")},
        {"m 3", projectile_message(with(P, "m", U(3))), E::invalid("projectile.m")},
        {"x missing", projectile_message(without(P, "x")), E::missing("projectile.position")},
        {"z 2^31", projectile_message(with(P, "z", U(0x80000000))),
         E::invalid("projectile.position")},
        {"vy missing", projectile_message(without(P, "vy")), E::missing("projectile.velocity")},
        {"vx -2^31 - 1", projectile_message(with(P, "vx", I(-0x80000001LL))),
         E::invalid("projectile.velocity")},
        {"c absent is 0", projectile_message(P), std::nullopt},
        {"c 65536", projectile_message(with(P, "c", U(65536))), E::invalid("projectile.c")},
        {"c -1", projectile_message(with(P, "c", I(-1))), E::invalid("projectile.c")},
        {"c 1001 is the projectile's refusal", projectile_message(with(P, "c", U(1001))),
         E::invalid("projectile")},
        {"identity outside its kind", projectile_message(with(P, "i", I(1000))),
         E::invalid("projectile")},
        {"flare 2023", projectile_message(with(with(P, "k", U(3)), "i", I(2023))), std::nullopt},
        {"flare 2024", projectile_message(with(with(P, "k", U(3)), "i", I(2024))),
         E::invalid("projectile")},
        {"rocket 999", projectile_message(with(with(P, "k", U(1)), "i", I(999))),
         E::invalid("projectile")},
        {"a text value", projectile_message(with(P, "x", T("1"))), E::malformed()},
        {"unknown short key skipped", projectile_message(with(P, "zz", Arr({Map({})}))),
         std::nullopt},
        {"unknown key of 17 bytes", projectile_message(with(P, std::string(17, 'q'), U(0))),
         E::capacity()},
    };
    // A repeated key is refused under its own name, even for coordinates: a second "x" gives
    // "projectile.x", whereas a missing "x" gives "projectile.position". The name is joined at run
    // time and the row is used after that temporary string is gone, so it goes through kept()
    // before it reaches the error.
    for (const char* key : {"c", "i", "k", "m", "o", "x", "y", "z", "vx", "vy", "vz"}) {
        rows.push_back({std::string("repeated ") + key, projectile_message(repeated(P, key, U(1))),
                        E::invalid(kept(std::string("projectile.") + key))});
    }
    expect_rows(rows, ProjectileFramePacketCodec::decode);
}

TEST(ProjectileFrameDecoder, FrameRows) {
    // Two projectiles with identities 0 and 1, in part 0 of 1. The rows below remove or replace
    // keys of this frame to reach one refusal at a time.
    const Fields F = {{"t", U(900)}, {"c", U(0)}, {"n", U(1)}, {"p", Arr(projectile_maps(2))}};
    // Several rows fix the order of checks. An empty frame reports "p", and a frame without "t"
    // and "c" reports "t". "c" must be less than "n", so 1 of 1 is refused and 10 of 11 passes,
    // while an "n" of 12 is refused by the frame as a whole. The 19th projectile exceeds capacity
    // whether or not the array states its length. The 1121 bytes begin with 0x80, which alone
    // gives wrong_kind, so the capacity error shows that size is checked before content.
    std::vector<DecodeRow> rows = {
        {"valid", projectile_frame_message(F), std::nullopt},
        {"p checked first", projectile_frame_message({}), E::missing("frame.p")},
        {"t missing", projectile_frame_message(without(F, "t")), E::missing("frame.t")},
        {"t before c", projectile_frame_message(without(without(F, "t"), "c")),
         E::missing("frame.t")},
        {"t -1", projectile_frame_message(with(F, "t", I(-1))), E::invalid("frame.t")},
        {"c missing", projectile_frame_message(without(F, "c")), E::missing("frame.c")},
        {"c 256", projectile_frame_message(with(F, "c", U(256))), E::invalid("frame.c")},
        {"n missing", projectile_frame_message(without(F, "n")), E::missing("frame.n")},
        {"n -1", projectile_frame_message(with(F, "n", I(-1))), E::invalid("frame.n")},
        {"n 12", projectile_frame_message(with(F, "n", U(12))), E::invalid("frame")},
        {"c equal to n", projectile_frame_message(with(F, "c", U(1))), E::invalid("frame")},
        {"c 10 of 11", projectile_frame_message(with(with(F, "c", U(10)), "n", U(11))),
         std::nullopt},
        {"empty p", projectile_frame_message(with(F, "p", Arr({}))), std::nullopt},
        {"18 projectiles", projectile_frame_message(with(F, "p", Arr(projectile_maps(18)))),
         std::nullopt},
        {"19 projectiles", projectile_frame_message(with(F, "p", Arr(projectile_maps(19)))),
         E::capacity()},
        {"19 projectiles (definite)",
         projectile_frame_message(with(F, "p", Arr(projectile_maps(19), true))), E::capacity()},
        {"equal identities",
         projectile_frame_message(
             with(F, "p", Arr({Map(projectile_fields(4)), Map(projectile_fields(4))}))),
         E::invalid("frame")},
        {"falling identities",
         projectile_frame_message(
             with(F, "p", Arr({Map(projectile_fields(9)), Map(projectile_fields(2))}))),
         E::invalid("frame")},
        {"empty array", {0x80}, E::wrong_kind()},
        {"empty indefinite array", {0x9F, 0xFF}, E::wrong_kind()},
        {"kind only", Arr({T("projectile-frame")}).bytes, E::missing("message body")},
        {"projectile-events kind", message("projectile-events", body(Map(F))), E::wrong_kind()},
        {"1121 bytes", Bytes(1121, 0x80), E::capacity()},
        {"st before frame",
         message("projectile-frame", without(without(body(Map(F)), "frame"), "st")),
         E::missing("st")},
        {"sequence 0", message("projectile-frame", with(body(Map(F)), "sequence", U(0))),
         E::invalid("sequence")},
        {"ack -1", message("projectile-frame", with(body(Map(F)), "ack", I(-1))), E::malformed()},
        {"definite lengths",
         Arr({T("projectile-frame"),
              Map(body(Map({{"t", U(1)},
                            {"c", U(0)},
                            {"n", U(1)},
                            {"p", Arr({Map(projectile_fields(), true)}, true)}},
                           true)),
                  true)},
             true)
             .bytes,
         std::nullopt},
    };
    // The second "p" has to be an array, as the number used for the other keys would have the
    // wrong type for it. The refusal then comes from the repetition and not from the value.
    for (const char* key : {"t", "c", "n", "p"}) {
        rows.push_back({std::string("repeated ") + key,
                        projectile_frame_message(
                            repeated(F, key, std::string_view(key) == "p" ? Arr({}) : U(0))),
                        E::invalid(kept(std::string("frame.") + key))});
    }
    for (const char* key : {"sequence", "ack", "ackBits", "st", "frame"}) {
        Fields b = body(Map(F));
        // Walks a second, freshly built body and appends the match to b. Iterating b itself would
        // be invalid, because emplace_back may reallocate the storage being read. The duplicate
        // carries the same value as the first, which shows that even an identical repeat is
        // refused.
        for (const auto& [k, v] : body(Map(F)))
            if (k == key) b.emplace_back(k, v);
        // Keys at this level are reported by their bare name, such as "ack", without the "frame."
        // prefix used for keys inside the frame.
        rows.push_back({std::string("repeated ") + key, message("projectile-frame", b),
                        E::invalid(kept(key))});
    }
    expect_rows(rows, ProjectileFramePacketCodec::decode);
}

TEST(ProjectileFrameEncoder, WritesTheKeysInOrder) {
    // The two projectiles take opposite paths through the encoder: the first has an owner and a
    // charge of 700, the second has no owner and a charge of 0. The second also uses 2023, the
    // highest identity the decoder rows accept for its kind.
    const ReplicatedProjectile projectiles[] = {
        *ReplicatedProjectile::try_new(5, {-100, 200, -300}, {1, 2, 3}, 700,
                                       ReplicatedProjectileKind::Plasma, ReplicatedTeam::A,
                                       PlayerId{3}),
        *ReplicatedProjectile::try_new(2023, {0, 0, 0}, {0, 0, 0}, 0,
                                       ReplicatedProjectileKind::DecoyFlare, ReplicatedTeam::None,
                                       std::nullopt),
    };
    // The frame is part 2 of 3 at tick 900, and the trailing 9, 3 and 1 repeat what body() writes.
    // If either side changes alone, the byte comparison below fails.
    const ProjectileFramePacket packet{*ProjectileFrame::try_new(900, 2, 3, projectiles),
                                       *MessageSequence::try_new(9), 3, 1, token()};
    const auto encoded = ProjectileFramePacketCodec::encode(packet);
    ASSERT_TRUE(encoded);
    // The first projectile ends with "c" 700, while the second has no "c" at all because its
    // charge is 0. The missing owner is still written: the byte 0x20 is CBOR for -1, the value the
    // decoder rows accept as no owner. Key order counts, since the comparison is byte for byte.
    const Bytes expected =
        message("projectile-frame", body(Map({{"t", U(900)},
                                              {"c", U(2)},
                                              {"n", U(3)},
                                              {"p", Arr({Map({{"i", I(5)},
                                                              {"k", U(0)},
                                                              {"o", U(3)},
                                                              {"m", U(1)},
                                                              {"x", I(-100)},
                                                              {"y", I(200)},
                                                              {"z", I(-300)},
                                                              {"vx", I(1)},
                                                              {"vy", I(2)},
                                                              {"vz", I(3)},
                                                              {"c", U(700)}}),
                                                         Map({{"i", I(2023)},
                                                              {"k", U(3)},
                                                              {"o", Raw("20")},
                                                              {"m", U(0)},
                                                              {"x", I(0)},
                                                              {"y", I(0)},
                                                              {"z", I(0)},
                                                              {"vx", I(0)},
                                                              {"vy", I(0)},
                                                              {"vz", I(0)}})})}})));
    EXPECT_EQ(to_hex(encoded->as_bytes()), to_hex(expected));
    const auto decoded = ProjectileFramePacketCodec::decode(encoded->as_bytes());
    // Stops the test on a failed decode, since the lines after it dereference the result.
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, packet);
    // Checks the two special forms on the way back: -1 becomes an empty owner, and the omitted "c"
    // becomes a charge of 0.
    EXPECT_FALSE(decoded->frame.projectiles()[1].fields().owner);
    EXPECT_EQ(decoded->frame.projectiles()[1].fields().charge, 0);
}

// ---- projectile-events ----

Fields event_fields() {
    // An event the decoder accepts, with kind 0 and event kind 2, which the encoder test below
    // shows to be a plasma launch. "p", "s" and "c" are left out because they are optional, so
    // rows that need one of them add it.
    return {{"q", U(11)}, {"t", U(900)}, {"i", I(7)},  {"k", U(0)},
            {"e", U(2)},  {"x", I(1)},   {"y", I(-2)}, {"z", I(3)}};
}

Bytes event_message(const Fields& event) {
    // The frame and the base event share tick 900, and the frame is otherwise valid, so an
    // expected error stems from the event.
    return message("projectile-events", body(Map({{"t", U(900)}, {"e", Arr({Map(event)})}})));
}

Bytes events_frame_message(const Fields& frame) {
    return message("projectile-events", body(Map(frame)));
}

TEST(ProjectileEventsDecoder, EventRows) {
    const auto V = event_fields();
    // As with projectiles, the error tells which level refused. A "q" of -5 fails as a field and
    // gives "event.q", while 0 is readable but refused by the event itself; "c" splits the same
    // way between 65536 and 1001. For "p" and "s", -1 means none and passes. "p" refuses 24 and
    // -2, and "e" refuses 0 and 5, the neighbours of its range 1 to 4. With both "q" and "t"
    // missing, "q" is the one reported.
    std::vector<DecodeRow> rows = {
        {"valid", event_message(V), std::nullopt},
        {"q 0 is the event's refusal", event_message(with(V, "q", U(0))), E::invalid("event")},
        {"q -5", event_message(with(V, "q", I(-5))), E::invalid("event.q")},
        {"q missing", event_message(without(V, "q")), E::missing("event.q")},
        {"q before t", event_message(without(without(V, "q"), "t")), E::missing("event.q")},
        {"t missing", event_message(without(V, "t")), E::missing("event.t")},
        {"t -1", event_message(with(V, "t", I(-1))), E::invalid("event.t")},
        {"i missing", event_message(without(V, "i")), E::missing("event.i")},
        {"i 2^31", event_message(with(V, "i", U(0x80000000))), E::invalid("event.i")},
        {"k missing", event_message(without(V, "k")), E::missing("event.k")},
        {"k 4", event_message(with(V, "k", U(4))), E::invalid("event.k")},
        {"e missing", event_message(without(V, "e")), E::missing("event.e")},
        {"e 0", event_message(with(V, "e", U(0))), E::invalid("event.e")},
        {"e 5", event_message(with(V, "e", U(5))), E::invalid("event.e")},
        {"x missing", event_message(without(V, "x")), E::missing("event.position")},
        {"y 2^31", event_message(with(V, "y", U(0x80000000))), E::invalid("event.position")},
        {"p -1 is no target", event_message(with(V, "p", I(-1))), std::nullopt},
        {"p 24", event_message(with(V, "p", U(24))), E::invalid("event.p")},
        {"p -2", event_message(with(V, "p", I(-2))), E::invalid("event.p")},
        {"s -1 is no socket", event_message(with(V, "s", I(-1))), std::nullopt},
        {"s 65536", event_message(with(V, "s", U(65536))), E::invalid("event.s")},
        {"c 65536", event_message(with(V, "c", U(65536))), E::invalid("event.c")},
        {"c 1001", event_message(with(V, "c", U(1001))), E::invalid("event")},
        {"identity outside its kind", event_message(with(V, "i", I(100))), E::invalid("event")},
        {"unknown key", event_message(with(V, "w", Map({{"q", U(1)}}))), std::nullopt},
    };
    // The list includes "p", "s" and "c", which the base event lacks, so the optional keys are
    // held to the same rule against repetition. Coordinates are again reported singly, as
    // "event.x" and not "event.position".
    for (const char* key : {"c", "e", "i", "k", "p", "q", "s", "t", "x", "y", "z"}) {
        rows.push_back({std::string("repeated ") + key, event_message(repeated(V, key, U(1))),
                        E::invalid(kept(std::string("event.") + key))});
    }
    expect_rows(rows, ProjectileEventsPacketCodec::decode);
}

TEST(ProjectileEventsDecoder, FrameRows) {
    std::vector<Item> nine, eight;
    // The first eight passes fill eight and the ninth puts a single event into nine; the insert
    // below then places the eight in front of it, making nine entries.
    for (int i = 0; i < 9; ++i)
        (i < 8 ? eight : nine).push_back(Map(event_fields()));
    nine.insert(nine.begin(), eight.begin(), eight.end());
    // The eight events are identical, down to "q" 11, and the frame is still accepted. The decoder
    // therefore does not require rising numbers among events, unlike the identities in a
    // projectile frame.
    const Fields F = {{"t", U(900)}, {"e", Arr(eight)}};
    // Eight events is the limit: a ninth gives a capacity error in both array forms, and no events
    // at all is valid. An empty frame reports "e" before "t". In the last row both "st" and
    // "frame" are missing, and "st" is the one named. The 1121 zero bytes do not even start an
    // array, yet the result is capacity, because size is judged first.
    std::vector<DecodeRow> rows = {
        {"eight events", events_frame_message(F), std::nullopt},
        {"nine events", events_frame_message(with(F, "e", Arr(nine))), E::capacity()},
        {"nine events (definite)", events_frame_message(with(F, "e", Arr(nine, true))),
         E::capacity()},
        {"no events", events_frame_message(with(F, "e", Arr({}))), std::nullopt},
        {"e before t", events_frame_message({}), E::missing("frame.e")},
        {"t missing", events_frame_message(without(F, "t")), E::missing("frame.t")},
        {"t -1", events_frame_message(with(F, "t", I(-1))), E::invalid("frame.t")},
        {"repeated t", events_frame_message(repeated(F, "t", U(1))), E::invalid("frame.t")},
        {"repeated e", events_frame_message(repeated(F, "e", Arr({}))), E::invalid("frame.e")},
        {"empty array", {0x80}, E::wrong_kind()},
        {"projectile-frame kind", message("projectile-frame", body(Map(F))), E::wrong_kind()},
        {"kind only", Arr({T("projectile-events")}, true).bytes, E::missing("message body")},
        {"1121 bytes", Bytes(1121, 0x00), E::capacity()},
        {"st before frame",
         message("projectile-events", without(without(body(Map(F)), "frame"), "st")),
         E::missing("st")},
    };
    expect_rows(rows, ProjectileEventsPacketCodec::decode);
}

TEST(ProjectileEventsEncoder, WritesTheKeysInOrder) {
    using K = ProjectileEventKind;
    // The four events cover the optional values: a charge alone, none of them, a player with a
    // charge, and a socket with a charge. The initializer order differs from the order on the
    // wire: here charge, player and socket come before the two kinds, whereas the message has the
    // kinds right after the identity and the charge last.
    const ReplicatedProjectileEvent events[] = {
        *ReplicatedProjectileEvent::try_new({11,
                                             900,
                                             7,
                                             {1, -2, 3},
                                             700,
                                             std::nullopt,
                                             std::nullopt,
                                             ReplicatedProjectileKind::Plasma,
                                             K::Launch}),
        *ReplicatedProjectileEvent::try_new({12,
                                             903,
                                             1003,
                                             {0, 0, 0},
                                             0,
                                             std::nullopt,
                                             std::nullopt,
                                             ReplicatedProjectileKind::EmpRocket,
                                             K::Launch}),
        *ReplicatedProjectileEvent::try_new({13,
                                             906,
                                             8,
                                             {4, 5, 6},
                                             300,
                                             PlayerId{14},
                                             std::nullopt,
                                             ReplicatedProjectileKind::Plasma,
                                             K::ShieldImpact}),
        *ReplicatedProjectileEvent::try_new({14,
                                             906,
                                             9,
                                             {4, 5, 6},
                                             300,
                                             std::nullopt,
                                             std::uint16_t{27},
                                             ReplicatedProjectileKind::Plasma,
                                             K::SolidImpact}),
    };
    // The frame's tick is 906, while its events date from 900, 903 and 906, so one frame can carry
    // events older than itself. Each event keeps its own tick on the wire.
    const ProjectileEventsPacket packet{*ProjectileEventFrame::try_new(906, events),
                                        *MessageSequence::try_new(9), 3, 1, token()};
    const auto encoded = ProjectileEventsPacketCodec::encode(packet);
    ASSERT_TRUE(encoded);
    // Builds an expected event in wire order: five fixed keys, then the position, then the tail.
    // The tail is passed separately because it holds the keys written only when there is something
    // to say, "p" or "s" first and then "c".
    const auto event = [](std::uint64_t q, std::uint64_t t, std::int64_t i, std::uint64_t k,
                          std::uint64_t e, Fields position, Fields tail) {
        Fields f = {{"q", U(q)}, {"t", U(t)}, {"i", I(i)}, {"k", U(k)}, {"e", U(e)}};
        f.insert(f.end(), position.begin(), position.end());
        f.insert(f.end(), tail.begin(), tail.end());
        return Map(f);
    };
    // The second event has an empty tail, since a charge of 0 and the absent player and socket are
    // all omitted. This differs from a projectile's owner, which is written as -1 when absent.
    // Event kinds appear as 2 for a launch, 3 for a shield impact and 4 for a solid impact.
    const Bytes expected = message(
        "projectile-events",
        body(
            Map({{"t", U(906)},
                 {"e", Arr({event(11, 900, 7, 0, 2, {{"x", I(1)}, {"y", I(-2)}, {"z", I(3)}},
                                  {{"c", U(700)}}),
                            event(12, 903, 1003, 2, 2, {{"x", I(0)}, {"y", I(0)}, {"z", I(0)}}, {}),
                            event(13, 906, 8, 0, 3, {{"x", I(4)}, {"y", I(5)}, {"z", I(6)}},
                                  {{"p", I(14)}, {"c", U(300)}}),
                            event(14, 906, 9, 0, 4, {{"x", I(4)}, {"y", I(5)}, {"z", I(6)}},
                                  {{"s", U(27)}, {"c", U(300)}})})}})));
    EXPECT_EQ(to_hex(encoded->as_bytes()), to_hex(expected));
    EXPECT_EQ(ProjectileEventsPacketCodec::decode(encoded->as_bytes()), packet);
    // An empty frame writes an empty "e" and comes back empty.
    const ProjectileEventsPacket empty{*ProjectileEventFrame::try_new(1, {}),
                                       MessageSequence::first(), 0, 0, token()};
    const auto empty_bytes = ProjectileEventsPacketCodec::encode(empty);
    ASSERT_TRUE(empty_bytes);
    // Spelled out without body(), whose 9, 3 and 1 do not apply here: first() is written as
    // sequence 1, and both ack fields are 0. Those zeros are still written, unlike a zero charge,
    // which is left out.
    EXPECT_EQ(to_hex(empty_bytes->as_bytes()),
              to_hex(message("projectile-events", {{"sequence", U(1)},
                                                   {"ack", U(0)},
                                                   {"ackBits", U(0)},
                                                   {"frame", Map({{"t", U(1)}, {"e", Arr({})}})},
                                                   {"st", T(kToken)}})));
    EXPECT_EQ(ProjectileEventsPacketCodec::decode(empty_bytes->as_bytes()), empty);
}

}  // namespace

}  // namespace projectile_codec_test
