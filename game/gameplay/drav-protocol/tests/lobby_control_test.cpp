// The lobby state and its chunks, the control messages and the two classifiers.

#include "drav_protocol/client_control_codec.h"
#include "drav_protocol/client_packet_kind.h"
#include "drav_protocol/lobby_chunk_codec.h"
#include "drav_protocol/lobby_codec.h"
#include "drav_protocol/server_replication_packet.h"

#include <gtest/gtest.h>

#include "cbor_build.h"
#include "decode_rows.h"
#include "samples.h"

namespace lobby_control_test {

namespace {

using namespace drav_protocol;
using namespace drav_protocol_test;
using E = ProtocolCodecError;
using samples::Form;

// Thirty-two lowercase hex digits. The heartbeat byte test expects this exact text from
// samples::heartbeat, so the sample token and this constant have to change together.
const std::string kToken = "00112233445566778899aabbccddeeff";

// Builds the fields of one slot that decodes cleanly, so a table row can break a single field and
// know that its error comes from that field.
Fields slot(std::uint64_t id, std::string_view team) {
    return {{"playerId", U(id)},      {"team", T(team)},      {"displayName", T("Pilot")},
            {"controller", T("bot")}, {"ready", Bool(false)}, {"sf", U(1)}};
}
// The default roster has one player on each team with ascending ids, the smallest one LobbyState
// accepts. Rows that edit another field therefore don't trip over the roster rules first.
Fields lobby(std::vector<Item> slots = {Map(slot(0, "team-a")), Map(slot(1, "team-b"))}) {
    return {{"phase", T("lobby")},
            {"countdownMillis", U(0)},
            {"arenaId", T("arena")},
            {"slots", Arr(slots)}};
}
Bytes doc(const Fields& f) {
    return Map(f).bytes;
}
// Puts the slot under test first and a good team-b slot with id 1 after it. An unmodified slot(0,
// "team-a") would give a valid lobby.
Bytes with_slot(const Fields& s) {
    return doc(lobby({Map(s), Map(slot(1, "team-b"))}));
}

TEST(LobbyStateCodec, DecoderTable) {
    // All 25 entries are the same player. The expected error is still capacity, which shows that
    // the count limit is hit before the ids are compared.
    std::vector<Item> twenty_five;
    for (int i = 0; i < 25; ++i)
        twenty_five.push_back(Map(slot(0, "team-a")));
    // Duplicate keys are made with emplace_back, because with() replaces the value of a key that
    // is already there and would leave a map without a repeat.
    Fields two_ready = slot(0, "team-a");
    two_ready.emplace_back("ready", Bool(true));
    Fields two_phase = lobby();
    two_phase.emplace_back("phase", T("lobby"));
    // An empty third entry means the bytes must decode. Errors come from different layers: a
    // countdown of 2^32 doesn't fit the 32-bit field and names that field, 2^31 fits but breaks a
    // LobbyState rule and gives "lobby state", and -1 is the wrong kind of integer and gives
    // malformed. When sf and team are both absent, sf is the one reported. The 8193 bytes of 0xA0
    // expect capacity, so length is checked before any parsing.
    const std::vector<DecodeRow> rows = {
        {"valid", doc(lobby()), {}},
        {"definite", Map(lobby(), true).bytes, {}},
        {"countdown 2^32", doc(with(lobby(), "countdownMillis", U(0x100000000))),
         E::invalid("countdownMillis")},
        {"countdown 2^31", doc(with(lobby(), "countdownMillis", U(0x80000000))),
         E::invalid("lobby state")},
        {"countdown negative", doc(with(lobby(), "countdownMillis", I(-1))), E::malformed()},
        {"two phases", doc(two_phase), E::invalid("phase")},
        {"two ready", with_slot(two_ready), E::invalid("slots.ready")},
        {"sf 2", with_slot(with(slot(0, "team-a"), "sf", U(2))), E::invalid("slots.sf")},
        {"no sf and more", with_slot(without(without(slot(0, "team-a"), "sf"), "team")),
         E::missing("slots.sf")},
        {"player 24", with_slot(with(slot(0, "team-a"), "playerId", U(24))),
         E::invalid("slots.playerId")},
        {"no controller", with_slot(without(slot(0, "team-a"), "controller")),
         E::missing("slots.controller")},
        {"bad team", with_slot(with(slot(0, "team-a"), "team", T("team-c"))),
         E::invalid("slots.team")},
        {"blank name", with_slot(with(slot(0, "team-a"), "displayName", T(" P"))),
         E::invalid("slots.displayName")},
        {"name of 33", with_slot(with(slot(0, "team-a"), "displayName", T(std::string(33, 'n')))),
         E::capacity()},
        {"ready as 1", with_slot(with(slot(0, "team-a"), "ready", U(1))), E::malformed()},
        {"empty slots", doc(with(lobby(), "slots", Arr({}))), E::invalid("slots")},
        {"25 slots", doc(lobby(twenty_five)), E::capacity()},
        {"slot not a map", doc(lobby({U(1)})), E::malformed()},
        {"no slots", doc(without(lobby(), "slots")), E::missing("slots")},
        {"no phase", doc(without(lobby(), "phase")), E::missing("phase")},
        {"no countdown", doc(without(lobby(), "countdownMillis")), E::missing("countdownMillis")},
        {"no arena", doc(without(lobby(), "arenaId")), E::missing("arenaId")},
        {"bad arena", doc(with(lobby(), "arenaId", T(""))), E::invalid("arenaId")},
        {"bad digest", doc(with(lobby(), "arenaGameplaySha256", T("ab"))),
         E::invalid("arenaGameplaySha256")},
        {"bad phase", doc(with(lobby(), "phase", T("paused"))), E::invalid("phase")},
        {"normal sides", doc(with(lobby(), "arenaSideAssignment", T("normal"))), {}},
        {"bad sides", doc(with(lobby(), "arenaSideAssignment", T("left"))),
         E::invalid("arenaSideAssignment")},
        {"bad intermission", doc(with(lobby(), "intermissionState", T("x"))),
         E::invalid("intermissionState")},
        {"order 1 0", doc(lobby({Map(slot(1, "team-a")), Map(slot(0, "team-b"))})),
         E::invalid("lobby state")},
        {"trailing byte",
         [] {
             // The map is complete before the added byte, so this row checks that the decoder
             // insists on using up its whole input.
             Bytes b = doc(lobby());
             b.push_back(0);
             return b;
         }(),
         E::malformed()},
        {"an array", Arr({}).bytes, E::malformed()},
        {"empty", {}, E::unexpected_end()},
        {"8193 bytes", Bytes(8193, 0xA0), E::capacity()},
    };
    expect_rows(rows, LobbyStateCodec::decode);
}

// Calls LobbyState::try_new directly to see which rule failed. The decoder table can't show this,
// since order and countdown faults both arrive there as invalid("lobby state").
TEST(LobbyState, ValueRules) {
    // Varies only ids, teams and countdown and holds every other argument at a valid constant, so
    // an error can only come from those three. The results of the inner try_new calls are
    // dereferenced unchecked because their inputs are fixed and valid.
    const auto make = [](std::vector<std::pair<std::uint8_t, LobbyTeam>> ids,
                         std::uint32_t countdown = 0) {
        std::vector<LobbySlot> slots;
        for (auto [id, team] : ids)
            slots.push_back(
                {id, team, *LobbyDisplayName::try_new("P"), LobbyController::Human, false});
        return LobbyState::try_new(slots, countdown, *ProtocolText<128>::try_new("a"),
                                   LobbyIntermissionState::Waiting, LobbyPhase::Lobby, std::nullopt,
                                   false);
    };
    using T2 = LobbyTeam;
    EXPECT_EQ(make({{0, T2::TeamA}}).error(), LobbyStateValueError::RosterCapacity);
    // Three slots can't be split evenly, and the error is about roster size rather than team
    // balance. An uneven split of an even count is reported differently, as the four-slot case
    // below shows.
    EXPECT_EQ(make({{0, T2::TeamA}, {1, T2::TeamA}, {2, T2::TeamB}}).error(),
              LobbyStateValueError::RosterCapacity);
    std::vector<std::pair<std::uint8_t, LobbyTeam>> big;
    // Split 13 to 13 with ascending ids, so that being over the limit of 24 is the only rule
    // broken.
    for (std::uint8_t i = 0; i < 26; ++i)
        big.emplace_back(i, i < 13 ? T2::TeamA : T2::TeamB);
    EXPECT_EQ(make(big).error(), LobbyStateValueError::RosterCapacity);
    // Cutting the list to 24 leaves 13 on team A and 11 on team B. The loop that follows deals the
    // teams again as 12 and 12, without which the largest legal roster would fail on balance.
    big.resize(24);
    for (std::uint8_t i = 0; i < 24; ++i)
        big[i].second = i < 12 ? T2::TeamA : T2::TeamB;
    EXPECT_TRUE(make(big));
    EXPECT_TRUE(make({{0, T2::TeamA}, {1, T2::TeamB}}));
    // Four slots is an acceptable size, but one against three is not an even split, so the size
    // check passes and SlotIdentity is reported.
    EXPECT_EQ(make({{0, T2::TeamA}, {1, T2::TeamB}, {2, T2::TeamB}, {3, T2::TeamB}}).error(),
              LobbyStateValueError::SlotIdentity);
    // Teams are balanced at two each, but the ids run 0, 2, 1, 3. Ids have to ascend across the
    // whole list, not just within a team.
    EXPECT_EQ(make({{0, T2::TeamA}, {2, T2::TeamA}, {1, T2::TeamB}, {3, T2::TeamB}}).error(),
              LobbyStateValueError::PlayerOrder);
    // 0x80000000 is 2^31, one more than a signed 32-bit integer can hold, although the parameter
    // itself is unsigned.
    EXPECT_EQ(make({{0, T2::TeamA}, {1, T2::TeamB}}, 0x80000000u).error(),
              LobbyStateValueError::CountdownRange);
    EXPECT_FALSE(LobbyDisplayName::try_new(" P"));
    EXPECT_FALSE(LobbyDisplayName::try_new("P "));
    EXPECT_FALSE(LobbyDisplayName::try_new(std::string(33, 'n')));
    // The bytes C2 85 are UTF-8 for the control character U+0085, placed inside the name so that
    // the rule on outer spaces can't be what rejects it. The literal is split because "\x85b"
    // would be read as one longer hex escape.
    EXPECT_FALSE(
        LobbyDisplayName::try_new("a\xC2\x85"
                                  "b"));
    EXPECT_TRUE(LobbyDisplayName::try_new("Red Leader"));
}

TEST(LobbyStateCodec, EncodingSizesAndChunks) {
    const auto minimal = LobbyStateCodec::encode(samples::lobby_state(Form::Minimal));
    ASSERT_TRUE(minimal);
    // "waiting" and normal sides are defaults and stay off the wire.
    cbor::Decoder d(minimal->as_bytes());
    // The callback notes each key and returns false without reading the value, leaving read_map to
    // step over it. The later comparison covers the order of the keys as well as their presence.
    std::vector<std::string> keys;
    ASSERT_TRUE(cbor::read_map(d, 32, [&](std::string_view k) -> cbor::Result<bool> {
        keys.emplace_back(k);
        return false;
    }));
    EXPECT_EQ(keys, (std::vector<std::string>{"phase", "countdownMillis", "arenaId", "slots"}));

    const auto largest = LobbyStateCodec::encode(samples::lobby_state(Form::Maximal));
    ASSERT_TRUE(largest);
    // A payload holds at most 768 bytes, so 2683 bytes make three full chunks (2304 bytes) and a
    // fourth of 379. A change to the encoding or to the maximal sample moves this number.
    EXPECT_EQ(largest->size(), 2683u);
    EXPECT_EQ(largest->chunk_count(), 4u);
    std::vector<std::uint8_t> joined;
    for (std::size_t i = 0; i < largest->chunk_count(); ++i) {
        const auto chunk = largest->chunk(3, 44, i);
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->chunk_count(), 4);
        // Payloads are joined in index order with nothing between them. The decode after the loop
        // proves that the chunks neither overlap nor leave gaps.
        joined.insert(joined.end(), chunk->payload().begin(), chunk->payload().end());
        const auto packet = LobbySnapshotChunkPacketCodec::encode(
            {*chunk, samples::token(), MessageSequence::first()});
        ASSERT_TRUE(packet);
        EXPECT_LE(packet->size(), 882u);
        EXPECT_EQ(LobbySnapshotChunkPacketCodec::decode(packet->as_bytes())->chunk, *chunk);
    }
    EXPECT_EQ(LobbyStateCodec::decode(joined), samples::lobby_state(Form::Maximal));
    // With four chunks the valid indexes are 0 to 3, so 4 is the first one refused. The next check
    // keeps a good index and makes the first argument negative, which is a separate error.
    EXPECT_EQ(largest->chunk(3, 44, 4).error(), SnapshotValueError::Chunk);
    EXPECT_EQ(largest->chunk(-1, 44, 0).error(), SnapshotValueError::Timeline);

    // Fills the buffer by hand to get an exact length that no real lobby has to produce. Chunking
    // depends on the size alone: 769 bytes split into 768 and 1.
    EncodedLobbyState sized;
    for (std::size_t i = 0; i < 769; ++i)
        sized.storage()[i] = 7;
    sized.set_size(769);
    EXPECT_EQ(sized.chunk_count(), 2u);
    EXPECT_EQ(sized.chunk(0, 0, 0)->payload().size(), 768u);
    EXPECT_EQ(sized.chunk(0, 0, 1)->payload().size(), 1u);
    EXPECT_EQ(sized.chunk(0, 0, 2).error(), SnapshotValueError::Chunk);
    // An empty encoding has no chunks at all, so even index 0 is an error rather than an empty
    // payload.
    EXPECT_EQ(EncodedLobbyState{}.chunk(0, 0, 0).error(), SnapshotValueError::Chunk);

    const auto max_chunk =
        LobbySnapshotChunkPacketCodec::encode(samples::lobby_chunk(Form::Maximal));
    ASSERT_TRUE(max_chunk);
    // The loop above only bounds packets by 882 bytes; this sample reaches that figure exactly, so
    // growth of a single byte in the packet layout fails here.
    EXPECT_EQ(max_chunk->size(), 882u);
}

// The default is a chunk that stands alone, with c at 0 and n at 1. In that case p may be short,
// so five bytes are enough.
Fields frame_map(Fields f = {
                     {"e", U(1)}, {"t", U(2)}, {"c", U(0)}, {"n", U(1)}, {"p", B(Bytes(5, 1))}}) {
    return f;
}
// The frame is a nested map, which is why faults in its fields are reported with a "frame." prefix
// while sequence and st are named bare.
Fields chunk_body(const Fields& frame = frame_map()) {
    return {{"sequence", U(1)}, {"frame", Map(frame)}, {"st", T(kToken)}};
}
Bytes chunk(const Fields& body) {
    return message("lobby-state-chunk", body);
}

TEST(LobbyChunkCodec, DecoderTable) {
    // Both repeats are appended rather than set through with(), so the key really occurs twice,
    // once at the top level and once inside the frame.
    Fields two_st = chunk_body();
    two_st.emplace_back("st", T(kToken));
    Fields two_e = frame_map();
    two_e.emplace_back("e", U(1));
    // A value that is bad alone names its field, as c at 256 does. A value that is bad only beside
    // the others names "frame": c at 1 with n at 1, or 767 bytes in the first of two chunks, where
    // only the last may fall short of 768. Negative numbers differ by field: e and c give invalid,
    // sequence gives malformed. Keys of 17 bytes are already too long here.
    const std::vector<DecodeRow> rows = {
        {"valid", chunk(chunk_body()), {}},
        {"n 12", chunk(chunk_body(with(frame_map(), "n", U(12)))), E::invalid("frame")},
        {"c equals n", chunk(chunk_body(with(frame_map(), "c", U(1)))), E::invalid("frame")},
        {"c 256", chunk(chunk_body(with(frame_map(), "c", U(256)))), E::invalid("frame.c")},
        {"c -1", chunk(chunk_body(with(frame_map(), "c", I(-1)))), E::invalid("frame.c")},
        {"first of two short",
         chunk(chunk_body(with(with(frame_map(), "n", U(2)), "p", B(Bytes(767, 1))))),
         E::invalid("frame")},
        {"last of two one byte",
         chunk(
             chunk_body(with(with(with(frame_map(), "n", U(2)), "c", U(1)), "p", B(Bytes(1, 1))))),
         {}},
        {"no p", chunk(chunk_body(without(frame_map(), "p"))), E::missing("frame.p")},
        {"p 769", chunk(chunk_body(with(frame_map(), "p", B(Bytes(769, 1))))), E::capacity()},
        {"p empty", chunk(chunk_body(with(frame_map(), "p", B({})))), E::invalid("frame")},
        {"e -1", chunk(chunk_body(with(frame_map(), "e", I(-1)))), E::invalid("frame.e")},
        {"no e and t", chunk(chunk_body(without(without(frame_map(), "e"), "t"))),
         E::missing("frame.e")},
        {"two e", chunk(chunk_body(two_e)), E::invalid("frame.e")},
        {"two st", chunk(two_st), E::invalid("st")},
        {"sequence 0", chunk(with(chunk_body(), "sequence", U(0))), E::invalid("sequence")},
        {"no frame", chunk(without(chunk_body(), "frame")), E::missing("frame")},
        // The frame is checked before the token.
        {"no frame, no st", chunk(without(without(chunk_body(), "frame"), "st")),
         E::missing("frame")},
        {"world frame kind", message("world-frame-chunk", chunk_body()), E::wrong_kind()},
        {"key of 17", chunk(with(chunk_body(), std::string(17, 'k'), U(1))), E::capacity()},
        {"negative sequence", chunk(with(chunk_body(), "sequence", I(-1))), E::malformed()},
    };
    expect_rows(rows, LobbySnapshotChunkPacketCodec::decode);
}

// The three fields every control kind carries. A heartbeat and a bare lobby-command need nothing
// more; the other kinds add theirs with with().
Fields header() {
    return {{"sequence", U(1)}, {"clientId", T("a")}, {"st", T(kToken)}};
}
// Takes the kind as free text so that rows can also send a misspelt one such as "Heartbeat".
Bytes control(std::string_view kind, const Fields& f) {
    return message(kind, f);
}

// The 72 bytes are 1 to open the array, 10 for the kind, 1 to open the map, 10 for sequence, 11
// for clientId, 3 for the st key, 34 for the token and 2 closing breaks. It holds for a one-digit
// sequence and a one-letter client id; longer values make it grow.
TEST(ClientControlCodec, HeartbeatIsSeventyTwoBytes) {
    const auto heartbeat = ClientControlPacketCodec::encode(samples::heartbeat(Form::Minimal));
    ASSERT_TRUE(heartbeat);
    EXPECT_EQ(heartbeat->size(), 72u);
    // Pins the wire form byte for byte. 9f and bf open an array and a map of indefinite length,
    // and the final ffff closes the map and then the array. 69 and 68 introduce texts of 9 and 8
    // bytes; the token's 32 bytes need the two-byte prefix 7820.
    EXPECT_EQ(to_hex(heartbeat->as_bytes()),
              "9f"
              "69" +
                  to_hex(as_span("heartbeat")) +
                  "bf"
                  "68" +
                  to_hex(as_span("sequence")) +
                  "01"
                  "68" +
                  to_hex(as_span("clientId")) +
                  "6161"
                  "627374"
                  "7820" +
                  to_hex(as_span(kToken)) + "ffff");
}

TEST(ClientControlCodec, DecoderTable) {
    const std::string digest(64, 'a');
    // A complete map-status without the optional reason. The digests are 64 lowercase hex digits,
    // and the "upper digest" row shows that capitals are refused.
    const Fields status =
        with(with(with(header(), "gameplaySha256", T(digest)), "artifactSha256", T(digest)),
             "status", T("verified"));
    Fields two_seq = header();
    two_seq.emplace_back("sequence", U(2));
    // A bad value is reported as it is read, ahead of any missing field: the row with a bad team
    // and no sequence names preferredTeam. Unknown fields are skipped even when nested, and ready
    // is ignored in a heartbeat, but a 33-byte key is still refused. For elimination-ack, e starts
    // at 1 while q may be 0. The 1121-byte row expects capacity, so length is checked before
    // parsing.
    const std::vector<DecodeRow> rows = {
        {"heartbeat", control("heartbeat", header()), {}},
        {"definite", message("heartbeat", header(), true), {}},
        {"three items",
         [] {
             // 0x83 announces an array of exactly three items. Kind and map are both good, so the
             // extra integer 1 is the only fault: a message must have two items.
             Bytes b = from_hex("83");
             const Bytes kind = T("heartbeat").bytes;
             b.insert(b.end(), kind.begin(), kind.end());
             const Bytes map = Map(header(), true).bytes;
             b.insert(b.end(), map.begin(), map.end());
             b.push_back(0x01);
             return b;
         }(),
         E::malformed()},
        {"one item", Arr({T("heartbeat")}, true).bytes, E::malformed()},
        {"empty", from_hex("80"), E::malformed()},
        {"break for map", from_hex("9f6968656172746265617474ff"), E::malformed()},
        {"trailing byte",
         [] {
             Bytes b = control("heartbeat", header());
             b.push_back(0);
             return b;
         }(),
         E::malformed()},
        {"Heartbeat", control("Heartbeat", header()), E::wrong_kind()},
        {"1121 bytes", Bytes(1121, 0x9F), E::capacity()},
        {"two sequences", control("heartbeat", two_seq), E::invalid("sequence")},
        {"sequence 0", control("heartbeat", with(header(), "sequence", U(0))),
         E::invalid("sequence")},
        {"sequence 2^32-1", control("heartbeat", with(header(), "sequence", U(0xFFFFFFFF))), {}},
        {"sequence 2^32", control("heartbeat", with(header(), "sequence", U(0x100000000))),
         E::invalid("sequence")},
        {"negative sequence", control("heartbeat", with(header(), "sequence", I(-1))),
         E::malformed()},
        {"no client", control("heartbeat", without(header(), "clientId")), E::missing("clientId")},
        {"bad st", control("heartbeat", with(header(), "st", T(std::string(32, 'G')))),
         E::invalid("st")},
        {"ready as 1", control("lobby-command", with(header(), "ready", U(1))), E::malformed()},
        {"ready in heartbeat", control("heartbeat", with(header(), "ready", Bool(true))), {}},
        {"ship frame 0", control("lobby-command", with(header(), "preferredShipFrame", U(0))),
         E::invalid("preferredShipFrame")},
        {"ship frame 2", control("lobby-command", with(header(), "preferredShipFrame", U(2))),
         E::invalid("preferredShipFrame")},
        {"header only command", control("lobby-command", header()), {}},
        {"bad team, no sequence",
         control("lobby-command", with(without(header(), "sequence"), "preferredTeam", T(" x"))),
         E::invalid("preferredTeam")},
        {"status", control("map-status", status), {}},
        {"reason none", control("map-status", with(status, "reason", T("none"))), {}},
        {"VERIFIED", control("map-status", with(status, "status", T("VERIFIED"))),
         E::invalid("status")},
        {"status 17", control("map-status", with(status, "status", T(std::string(17, 's')))),
         E::capacity()},
        {"bad reason", control("map-status", with(status, "reason", T("gone"))),
         E::invalid("reason")},
        {"upper digest",
         control("map-status", with(status, "artifactSha256", T(std::string(64, 'A')))),
         E::invalid("artifactSha256")},
        {"no gameplay", control("map-status", without(status, "gameplaySha256")),
         E::missing("gameplaySha256")},
        {"no status", control("map-status", without(status, "status")), E::missing("status")},
        {"ack e 0", control("elimination-ack", with(with(header(), "e", U(0)), "q", U(0))),
         E::invalid("e")},
        {"ack q 0", control("elimination-ack", with(with(header(), "e", U(1)), "q", U(0))), {}},
        {"ack q -1", control("elimination-ack", with(with(header(), "e", U(1)), "q", I(-1))),
         E::invalid("q")},
        {"ack no q", control("elimination-ack", with(header(), "e", U(1))), E::missing("q")},
        {"ack no e", control("elimination-ack", with(header(), "q", U(1))), E::missing("e")},
        {"nested unknown",
         control("heartbeat", with(header(), "extra", Raw("9fbf6161a0ff80ff"))),
         {}},
        {"unknown key 33", control("heartbeat", with(header(), std::string(33, 'k'), U(1))),
         E::capacity()},
    };
    expect_rows(rows, ClientControlPacketCodec::decode);

    // The table only tells success from failure, so the decoded values are checked here: with
    // nothing but the header sent, none of the command's own fields may appear set.
    const auto command = ClientControlPacketCodec::decode(control("lobby-command", header()));
    const auto& lc = std::get<ClientControlPacket::LobbyCommand>(command->message);
    EXPECT_FALSE(lc.ready);
    EXPECT_FALSE(lc.preferred_team);
    EXPECT_FALSE(lc.preferred_ship_frame);
    const auto none =
        ClientControlPacketCodec::decode(control("map-status", with(status, "reason", T("none"))));
    EXPECT_EQ(std::get<ClientControlPacket::MapStatus>(none->message).reason,
              MapStatusReason::None);
    // An explicit "none" decodes to the same value as an absent reason and is dropped on encoding.
    // Seven keys go in and six come out, so a decoded packet need not encode to the same bytes.
    const auto encoded = ClientControlPacketCodec::encode(*none);
    EXPECT_EQ(body_keys(encoded->as_bytes()).size(), 6u);  // no "reason"
}

// Both numbers must fit a signed 64-bit integer although they are passed as larger unsigned ones:
// 1ull << 63 is INT64_MAX + 1. The last check shows that the limit itself is allowed.
TEST(ClientControlCodec, EliminationAckRefusals) {
    const ControlHeader h{MessageSequence::first(), *ClientId::try_new("a"), samples::token()};
    EXPECT_FALSE(ClientControlPacket::EliminationAck::try_new(h, 0, 0));
    EXPECT_FALSE(ClientControlPacket::EliminationAck::try_new(h, 1ull << 63, 0));
    EXPECT_FALSE(ClientControlPacket::EliminationAck::try_new(h, 1, 1ull << 63));
    EXPECT_TRUE(ClientControlPacket::EliminationAck::try_new(h, INT64_MAX, INT64_MAX));
}

TEST(PacketClassifiers, KindTables) {
    EXPECT_EQ(ClientPacketKind::inspect(message("input", {})), ClientPacketKind::Input);
    Bytes big_input = message("input", {{"pad", B(Bytes(1180, 0))}});
    // Pads the message with zeros to exactly 1200 bytes, the largest size accepted for input. The
    // padding does no harm because the classifier stops after the kind. One byte more gives
    // capacity.
    big_input.resize(1200, 0);
    EXPECT_EQ(ClientPacketKind::inspect(big_input), ClientPacketKind::Input);
    big_input.push_back(0);
    EXPECT_EQ(ClientPacketKind::inspect(big_input).error(), E::capacity());
    // An array that closes with no kind in it, 80 or 9fff, is malformed, whereas 9f alone simply
    // stops too soon and is an unexpected end. a0 is a map where an array is required.
    EXPECT_EQ(ClientPacketKind::inspect(from_hex("80")).error(), E::malformed());
    EXPECT_EQ(ClientPacketKind::inspect(from_hex("9fff")).error(), E::malformed());
    EXPECT_EQ(ClientPacketKind::inspect(from_hex("9f")).error(), E::unexpected_end());
    EXPECT_EQ(ClientPacketKind::inspect(from_hex("a0")).error(), E::malformed());
    EXPECT_EQ(ClientPacketKind::inspect({}).error(), E::unexpected_end());
    // The length limit applies before the text is compared with known kinds, so 33 bytes give
    // capacity rather than wrong_kind.
    EXPECT_EQ(ClientPacketKind::inspect(message(std::string(33, 'k'), {})).error(), E::capacity());
    EXPECT_EQ(ClientPacketKind::inspect(message("Input", {})).error(), E::wrong_kind());
    EXPECT_EQ(ClientPacketKind::inspect(message("server-config", {})).error(), E::wrong_kind());
    // Only the kind is read.
    EXPECT_EQ(ClientPacketKind::inspect(Arr({T("heartbeat")}, true).bytes),
              ClientPacketKind::Heartbeat);
    const std::pair<const char*, ClientPacketKind> client[] = {
        {"handshake", ClientPacketKind::Handshake},
        {"map-status", ClientPacketKind::MapStatus},
        {"lobby-command", ClientPacketKind::LobbyCommand},
        {"elimination-ack", ClientPacketKind::EliminationAck}};
    for (const auto& [text, kind] : client)
        EXPECT_EQ(ClientPacketKind::inspect(message(text, {})), kind);

    using R = ServerReplicationPacketKind;
    // Each row is used in both directions, text to kind and kind back to text, so the two mappings
    // can't drift apart for these entries.
    const std::pair<const char*, R> replication[] = {
        {"world-frame", R::WorldFrame},
        {"world-frame-chunk", R::WorldFrameChunk},
        {"projectile-frame", R::ProjectileFrame},
        {"projectile-events", R::ProjectileEvents},
        {"strategic-snapshot-chunk", R::StrategicSnapshotChunk},
        {"lobby-state-chunk", R::LobbyStateChunk},
        {"elimination-events", R::EliminationEvents}};
    for (const auto& [text, kind] : replication) {
        EXPECT_EQ(R::inspect(message(text, {})), kind);
        EXPECT_EQ(R(kind).kind_text(), text);
    }
    EXPECT_EQ(R::inspect(message("server-config", {})).error(), E::wrong_kind());
    EXPECT_EQ(R::inspect(message("session-reset", {})).error(), E::wrong_kind());
    // This classifier already refuses 1121 bytes, while the client one accepts an input of 1200.
    // The two size limits are separate and shouldn't be merged.
    EXPECT_EQ(R::inspect(Bytes(1121, 0x9F)).error(), E::capacity());
    EXPECT_EQ(R::inspect(from_hex("80")).error(), E::malformed());
}

}  // namespace

}  // namespace lobby_control_test
