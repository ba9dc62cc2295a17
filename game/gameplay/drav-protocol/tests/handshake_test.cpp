// The LAN handshake, discovery, the official handshake, the address challenge and resets.

#include "drav_protocol/discovery_codec.h"
#include "drav_protocol/handshake_codec.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_protocol/trusted_handshake_codec.h"

#include <gtest/gtest.h>

#include "cbor_build.h"
#include "decode_rows.h"
#include "samples.h"

namespace handshake_test {

namespace {

using namespace drav_protocol;
using namespace drav_protocol_test;
using E = ProtocolCodecError;
using samples::Form;

// 32 lowercase hex digits, which is the form a handshake nonce and a reconnect token both take, so
// the tests below use this one text for either.
const std::string kNonce = "0123456789abcdef0123456789abcdef";
// 64 lowercase hex digits, the shared form of the arena digest, the address cookie and the proofs.
// The parentheses matter: braces would build a two-character string from 64 and 'a'.
const std::string kHex64(64, 'a');

// The smallest body the LAN decoder accepts. Taking out any one of the three entries gives a
// missing-field error, so a row can change one entry of this list and blame the result on that
// change alone.
Fields lan() {
    return {{"sequence", U(1)}, {"buildId", T("drav-alpha-0.1.7-p18")}, {"hn", T(kNonce)}};
}
Bytes handshake(const Fields& f) {
    return message("handshake", f);
}

// Each row pairs the bytes with the error they must give, and an empty expectation means the
// packet is accepted. The rows also fix which error a bad value gets: sequence 0 is readable but
// out of range, hence invalid, while -1 cannot be read as an unsigned number, hence malformed.
// Text or bytes over the field's capacity answer capacity, and a wrong form within it answers
// invalid. Keys of the official handshake are refused as a packet profile error, except that a
// null "jt" counts as absent.
TEST(TrustedHandshakeCodec, DecoderTable) {
    const std::vector<DecodeRow> rows = {
        {"minimal", handshake(lan()), {}},
        {"definite", message("handshake", lan(), true), {}},
        {"sequence 0", handshake(with(lan(), "sequence", U(0))), E::invalid("sequence")},
        {"sequence 2^32-1", handshake(with(lan(), "sequence", U(0xFFFFFFFF))), {}},
        {"sequence 2^32", handshake(with(lan(), "sequence", U(0x100000000))),
         E::invalid("sequence")},
        {"negative sequence", handshake(with(lan(), "sequence", I(-1))), E::malformed()},
        {"version 2^31", handshake(with(lan(), "protocolVersion", U(0x80000000))),
         E::invalid("protocol version")},
        {"version -1", handshake(with(lan(), "protocolVersion", I(-1))), {}},
        {"official profile", handshake(with(lan(), "pp", T("official-aead-v1"))),
         E::invalid("packet profile")},
        {"lan profile", handshake(with(lan(), "pp", T("trusted-lan-v1"))), {}},
        {"jt text", handshake(with(lan(), "jt", T("x"))), E::invalid("packet profile")},
        {"jt null", handshake(with(lan(), "jt", Null())), {}},
        {"ck map", handshake(with(lan(), "ck", Raw("a0"))), E::invalid("packet profile")},
        // The profile is checked before a missing sequence.
        {"ap and no sequence", handshake(with(without(lan(), "sequence"), "ap", T("x"))),
         E::invalid("packet profile")},
        {"empty reconnect", handshake(with(lan(), "reconnectToken", T(""))), {}},
        {"upper reconnect", handshake(with(lan(), "reconnectToken", T(std::string(31, 'a') + "A"))),
         E::invalid("reconnect token")},
        {"requested 129", handshake(with(lan(), "requestedSession", T(std::string(129, 's')))),
         E::capacity()},
        {"requested empty", handshake(with(lan(), "requestedSession", T(""))), {}},
        {"team blank", handshake(with(lan(), "preferredTeam", T(" a"))),
         E::invalid("preferred team")},
        {"team null", handshake(with(lan(), "preferredTeam", Null())), {}},
        {"no build", handshake(without(lan(), "buildId")), E::missing("build id")},
        {"empty build", handshake(with(lan(), "buildId", T(""))), E::invalid("build id")},
        {"no nonce", handshake(without(lan(), "hn")), E::missing("handshake nonce")},
        {"bad nonce", handshake(with(lan(), "hn", T("x"))), E::invalid("handshake nonce")},
        {"no sequence", handshake(without(lan(), "sequence")), E::missing("sequence")},
        {"sc 11", handshake(with(lan(), "sc", B(Bytes(11, 0)))), E::invalid("ship catalogue")},
        {"sc 13", handshake(with(lan(), "sc", B(Bytes(13, 0)))), E::capacity()},
        {"nested unknown", handshake(with(lan(), "x", Raw("9f9f9fbf61619f01ffffffffff"))), {}},
        {"too deep", handshake(with(lan(), "x", Raw("818181818181818101"))), E::capacity()},
        {"wrong kind", message("session-reset", lan()), E::wrong_kind()},
        {"empty", from_hex("80"), E::missing("message kind")},
        {"no body", Arr({T("handshake")}, true).bytes, E::missing("message body")},
        {"1201 bytes",
         [] {
             Bytes b = handshake(with(lan(), "pad", B(Bytes(1100, 0))));
             // The resize fixes the total at 1201 bytes whatever the pad entry came to. The
             // expected answer is capacity and not malformed, so the length has to be checked
             // before the decoder complains about bytes after the message.
             b.resize(1201, 0);
             return b;
         }(),
         E::capacity()},
        {"trailing byte",
         [] {
             Bytes b = handshake(lan());
             // 0xF6 is a complete CBOR null. Even a well-formed item after the end of the message
             // makes the packet malformed.
             b.push_back(0xF6);
             return b;
         }(),
         E::malformed()},
    };
    expect_rows(rows, TrustedHandshakePacketCodec::decode);
}

TEST(TrustedHandshakeCodec, ValuesAfterDecoding) {
    // The table only tells accepted from refused, so this test looks at the decoded values. Here
    // an unknown "x" entry must leave the preferred team as it was read.
    const auto later_null = TrustedHandshakePacketCodec::decode(
        handshake(with(with(lan(), "preferredTeam", T("team-a")), "x", U(0))));
    ASSERT_TRUE(later_null);
    EXPECT_EQ(later_null->preferred_team->as_str(), "team-a");
    // Appending puts the same key into the map twice. The later entry wins: a null clears the team
    // read before it, and an empty text clears the reconnect token. A decoder that merely skipped
    // nulls would keep "team-a".
    Fields cleared = lan();
    cleared.emplace_back("preferredTeam", T("team-a"));
    cleared.emplace_back("preferredTeam", Null());
    cleared.emplace_back("reconnectToken", T(kNonce));
    cleared.emplace_back("reconnectToken", T(""));
    const auto r = TrustedHandshakePacketCodec::decode(handshake(cleared));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->preferred_team);
    EXPECT_FALSE(r->reconnect_token);
    const auto version =
        TrustedHandshakePacketCodec::decode(handshake(with(lan(), "protocolVersion", I(-1))));
    // A negative version is a legal signed 32-bit value and must come through as sent, not be
    // replaced by a default. On the other side, 2^31 is refused in the table above.
    EXPECT_EQ(version->protocol_version, -1);
    const auto empty =
        TrustedHandshakePacketCodec::decode(handshake(with(lan(), "requestedSession", T(""))));
    // An empty requested session stays present with an empty text, unlike the empty reconnect
    // token above, which decodes as absent. Code that reads these fields must not treat the two
    // alike.
    ASSERT_TRUE(empty->requested_session);
    EXPECT_EQ(empty->requested_session->as_str(), "");

    // The round trip covers the optional fields in both samples. The comparison fails on a
    // decoding error as well as on a differing value.
    for (Form form : {Form::Minimal, Form::Maximal}) {
        const auto value = samples::trusted_handshake(form);
        const auto encoded = TrustedHandshakePacketCodec::encode(value);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(TrustedHandshakePacketCodec::decode(encoded->as_bytes()), value);
    }
    const auto minimal =
        TrustedHandshakePacketCodec::encode(samples::trusted_handshake(Form::Minimal));
    // Checks both the set and the order of the keys. Fields left unset are omitted from the map
    // and are not written as nulls.
    EXPECT_EQ(body_keys(minimal->as_bytes()),
              (std::vector<std::string>{"sequence", "buildId", "hn"}));
}

// Sequence and nonce are the only entries a query must have. Nonce 0 is accepted, whereas sequence
// 0 is refused.
Fields query() {
    return {{"sequence", U(1)}, {"nonce", U(0)}};
}
// A complete advertisement with 12 players of 12, the fullest count still accepted. One more
// player, as in the "13 of 12" row, breaks the rule between the two fields.
Fields advert() {
    return {{"sequence", U(1)},         {"nonce", U(7)},
            {"protocolVersion", U(19)}, {"buildId", T("drav-alpha-0.1.7-p18")},
            {"serverId", T("lan-1")},   {"serverName", T("Host")},
            {"joinPort", U(47070)},     {"phase", T("lobby")},
            {"arenaId", T("arena")},    {"arenaGameplaySha256", T(kHex64)},
            {"humanPlayers", U(12)},    {"maxPlayers", U(12)}};
}

// The size row repeats 0x80, an empty CBOR array, 1121 times. Capacity is the expected answer, so
// the length is checked before the first item is looked at. The last row gives "serverName", an
// advertisement key, a map as its value: to a query it is an unknown key, so its type does not
// matter.
TEST(DiscoveryCodec, QueryTable) {
    const std::vector<DecodeRow> rows = {
        {"minimal", message("discovery-query", query()), {}},
        {"nonce 2^32-1", message("discovery-query", with(query(), "nonce", U(0xFFFFFFFF))), {}},
        {"nonce 2^32", message("discovery-query", with(query(), "nonce", U(0x100000000))),
         E::invalid("nonce")},
        {"no nonce", message("discovery-query", without(query(), "nonce")), E::missing("nonce")},
        {"sequence 0", message("discovery-query", with(query(), "sequence", U(0))),
         E::invalid("sequence")},
        {"empty build", message("discovery-query", with(query(), "buildId", T(""))),
         E::invalid("build id")},
        {"version 2^31",
         message("discovery-query", with(query(), "protocolVersion", U(0x80000000))),
         E::invalid("protocol version")},
        {"advertisement", message("discovery-advertisement", query()), E::wrong_kind()},
        {"1121 bytes", Bytes(1121, 0x80), E::capacity()},
        {"unknown map", message("discovery-query", with(query(), "serverName", Raw("a0"))), {}},
    };
    expect_rows(rows, DiscoveryPacketCodec::decode_query);
    // Build id and protocol version are optional in a query, and the decoder fills in these values
    // when they are absent. A change of the build id or version has to be followed here and in the
    // fixtures above.
    const auto defaulted = DiscoveryPacketCodec::decode_query(message("discovery-query", query()));
    EXPECT_EQ(defaulted->build_id.as_str(), "drav-alpha-0.1.7-p18");
    EXPECT_EQ(defaulted->protocol_version, 19);
    const auto encoded =
        DiscoveryPacketCodec::encode_query(samples::discovery_query(Form::Minimal));
    // The minimal query leaves out the fields that the decoder can fill in by itself.
    EXPECT_EQ(body_keys(encoded->as_bytes()), (std::vector<std::string>{"sequence", "nonce"}));
}

TEST(DiscoveryCodec, AdvertisementTable) {
    const auto ad = [](const Fields& f) { return message("discovery-advertisement", f); };
    // Two kinds of refusal show here. A value that does not fit its field, such as port 65536 or
    // 256 players, names that field. A value that fits but breaks a rule of the whole record, such
    // as port 0 or 13 players of 12, names the advertisement. The version is required here, unlike
    // in a query. The "max 0" row also sets the human count to 0, so that only the zero maximum
    // can be the cause.
    const std::vector<DecodeRow> rows = {
        {"valid", ad(advert()), {}},
        {"no version", ad(without(advert(), "protocolVersion")), E::missing("protocol version")},
        {"version 2^31", ad(with(advert(), "protocolVersion", U(0x80000000))),
         E::invalid("protocol version")},
        {"13 of 12", ad(with(advert(), "humanPlayers", U(13))),
         E::invalid("discovery advertisement")},
        {"max 256", ad(with(advert(), "maxPlayers", U(256))), E::invalid("max players")},
        {"max 0", ad(with(with(advert(), "maxPlayers", U(0)), "humanPlayers", U(0))),
         E::invalid("discovery advertisement")},
        {"port 65535", ad(with(advert(), "joinPort", U(65535))), {}},
        {"port 65536", ad(with(advert(), "joinPort", U(65536))), E::invalid("join port")},
        {"port 0", ad(with(advert(), "joinPort", U(0))), E::invalid("discovery advertisement")},
        {"port -1", ad(with(advert(), "joinPort", I(-1))), E::invalid("join port")},
        {"offer null", ad(with(advert(), "mapOffer", Null())), {}},
        {"no server id", ad(without(advert(), "serverId")), E::missing("server id")},
        {"blank name", ad(with(advert(), "serverName", T("Host "))), E::invalid("server name")},
        {"no phase", ad(without(advert(), "phase")), E::missing("phase")},
        {"bad digest", ad(with(advert(), "arenaGameplaySha256", T(std::string(63, 'a')))),
         E::invalid("arena gameplay sha256")},
        {"no humans", ad(without(advert(), "humanPlayers")), E::missing("human players")},
        {"query kind", message("discovery-query", advert()), E::wrong_kind()},
    };
    expect_rows(rows, DiscoveryPacketCodec::decode_advertisement);
}

// The rules on the whole record belong to the constructor as well as to the decoder, so code that
// builds an advertisement directly meets the same refusals. The unchanged fields are tried first,
// which shows that each later refusal comes from the one edit.
TEST(DiscoveryCodec, AdvertisementConstructorRefusals) {
    auto f = samples::discovery_advertisement(Form::Minimal).fields();
    EXPECT_TRUE(DiscoveryAdvertisement::try_new(f));
    auto port = f;
    port.join_port = 0;
    EXPECT_FALSE(DiscoveryAdvertisement::try_new(port));
    auto zero_max = f;
    zero_max.max_players = 0;
    EXPECT_FALSE(DiscoveryAdvertisement::try_new(zero_max));
    auto crowded = f;
    // This refusal depends on the minimal sample having a maximum below two players. Raising that
    // maximum in the samples would make this check fail.
    crowded.human_players = 2;
    EXPECT_FALSE(DiscoveryAdvertisement::try_new(crowded));
}

// A reset with none of its optional entries: server proof, recovery hint and recovery proof are
// added by the rows that need them.
Fields reset() {
    return {{"sequence", U(1)}, {"hn", T(kNonce)}, {"reason", T("SERVER_FULL")}};
}
Fields challenge() {
    return {{"sequence", U(1)}, {"hn", T(kNonce)}, {"ac", T(kHex64)}, {"sp", T(kHex64)}};
}

TEST(HandshakeCodec, ChallengeAndResetTables) {
    const auto ch = [](const Fields& f) { return message("address-challenge", f); };
    // The "bad ac" and "sp of 65" rows separate two errors. 64 uppercase digits fit the field but
    // have the wrong form, so they are invalid; 65 lowercase digits exceed the field and answer
    // capacity.
    const std::vector<DecodeRow> challenges = {
        {"valid", ch(challenge()), {}},
        {"sequence 0", ch(with(challenge(), "sequence", U(0))), E::invalid("sequence")},
        {"no sp", ch(without(challenge(), "sp")), E::missing("server proof")},
        {"bad ac", ch(with(challenge(), "ac", T(std::string(64, 'A')))),
         E::invalid("address cookie")},
        {"no ac", ch(without(challenge(), "ac")), E::missing("address cookie")},
        {"sp of 65", ch(with(challenge(), "sp", T(std::string(65, 'a')))), E::capacity()},
        {"reset kind", message("session-reset", challenge()), E::wrong_kind()},
        {"bad nonce", ch(with(challenge(), "hn", T("0"))), E::invalid("handshake nonce")},
    };
    expect_rows(challenges, AddressChallengePacketCodec::decode);

    const auto rs = [](const Fields& f) { return message("session-reset", f); };
    // A recovery proof is accepted only together with a recovery hint. The "bad rp" row therefore
    // includes a valid hint, which leaves the proof's own form as the only fault. An empty or null
    // server proof is accepted as absent, while a non-empty one must have the right form.
    const std::vector<DecodeRow> resets = {
        {"lan reset", rs(reset()), {}},
        {"lower reason", rs(with(reset(), "reason", T("server_full"))), E::invalid("reset reason")},
        {"no reason", rs(without(reset(), "reason")), E::missing("reset reason")},
        {"rp without rh", rs(with(reset(), "rp", T(kHex64))), E::invalid("session reset")},
        {"rp with rh",
         rs(with(with(reset(), "rh", T("OPERATOR_SESSION_ACTIVE")), "rp", T(kHex64))),
         {}},
        {"bad rh", rs(with(reset(), "rh", T("OPERATOR"))), E::invalid("recovery hint")},
        {"bad rp", rs(with(with(reset(), "rh", T("OPERATOR_SESSION_ACTIVE")), "rp", T("x"))),
         E::invalid("recovery proof")},
        {"sp null", rs(with(reset(), "sp", Null())), {}},
        {"sp empty", rs(with(reset(), "sp", T(""))), {}},
        {"bad sp", rs(with(reset(), "sp", T("x"))), E::invalid("server proof")},
        {"1201 bytes", Bytes(1201, 0x80), E::capacity()},
        {"challenge kind", message("address-challenge", reset()), E::wrong_kind()},
    };
    expect_rows(resets, SessionResetPacketCodec::decode);
    // Confirms that the empty "sp" becomes an absent proof and not a present, empty one, and that
    // the entries not sent stay absent too.
    const auto no_proofs = SessionResetPacketCodec::decode(rs(with(reset(), "sp", T(""))));
    EXPECT_FALSE(no_proofs->fields().server_proof);
    EXPECT_FALSE(no_proofs->fields().recovery_hint);
    EXPECT_FALSE(no_proofs->fields().recovery_proof);

    auto fields = samples::session_reset(Form::Maximal).fields();
    // Removing the hint leaves the maximal sample's recovery proof on its own, the same
    // combination the "rp without rh" row refuses at the decoder.
    fields.recovery_hint.reset();
    EXPECT_FALSE(SessionReset::try_new(fields));
    for (Form form : {Form::Minimal, Form::Maximal}) {
        const auto value = samples::session_reset(form);
        const auto encoded = SessionResetPacketCodec::encode(value);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(SessionResetPacketCodec::decode(encoded->as_bytes()), value);
    }
}

// Fixes the exact key order the official encoder writes. An optional entry has its own place in
// the sequence: the team goes between "hn" and "jt", and is not appended at the end.
TEST(HandshakeCodec, OfficialHandshakeKeys) {
    auto ticketed = samples::official_handshake(Form::Minimal);
    ticketed.preferred_team = *ProtocolText<32>::try_new("team-b");
    const auto with_ticket = OfficialHandshakePacketCodec::encode(ticketed);
    ASSERT_TRUE(with_ticket);
    EXPECT_EQ(body_keys(with_ticket->as_bytes()),
              (std::vector<std::string>{"sequence", "buildId", "hn", "preferredTeam", "jt", "pp",
                                        "ck", "ap"}));
    auto reconnecting = samples::official_handshake(Form::Minimal);
    // The identity holds either a ticket or a reconnect token, so setting the token makes
    // "reconnectToken" appear and "jt" disappear.
    reconnecting.identity = *HandshakeIdentity::try_reconnect_token(kNonce);
    const auto with_token = OfficialHandshakePacketCodec::encode(reconnecting);
    EXPECT_EQ(body_keys(with_token->as_bytes()),
              (std::vector<std::string>{"sequence", "buildId", "hn", "reconnectToken", "pp", "ck",
                                        "ap"}));
    auto cookied = samples::official_handshake(Form::Minimal);
    cookied.address_cookie = *AddressCookieText::try_new(kHex64);
    const auto with_cookie = OfficialHandshakePacketCodec::encode(cookied);
    const auto plain =
        OfficialHandshakePacketCodec::encode(samples::official_handshake(Form::Minimal));
    // The same handshake with the cookie differs only by the trailing "ac" entry.
    const auto a = with_cookie->as_bytes();
    // Both spans point into the encoded packets, so with_cookie and plain must stay alive while a
    // and b are in use.
    const auto b = plain->as_bytes();
    // The size of the cookie entry in CBOR: 3 bytes for the key (one header byte and "ac"), 2 for
    // the header of a 64-character text, and 64 for the text itself, 69 in all.
    const std::size_t entry = 3 + 2 + 64;
    ASSERT_EQ(a.size(), b.size() + entry);
    // The last two bytes of the plain packet close the body map and the message array. They are
    // left out of the comparison because the cookie entry is inserted in front of them.
    EXPECT_TRUE(std::equal(b.begin(), b.end() - 2, a.begin()));
    // The new entry starts where the plain packet had its closing bytes. 62 is the CBOR header of
    // a two-character text, and 61 63 are the letters "a" and "c".
    EXPECT_EQ(to_hex(a.subspan(b.size() - 2, 3)), "626163");
    // A LAN server refuses it.
    EXPECT_EQ(TrustedHandshakePacketCodec::decode(b).error(), E::invalid("packet profile"));
}

// Server-chosen texts keep their format; the encoders answer Capacity when they do not fit.
TEST(HandshakeCodec, SizesOfServerChosenTexts) {
    const auto advertisement =
        DiscoveryPacketCodec::encode_advertisement(samples::discovery_advertisement(Form::Maximal));
    ASSERT_TRUE(advertisement);
    // The exact sizes here depend on the maximal samples as well as on the encoding. A longer
    // sample text or a new field changes them, and the new size must still fit the packet's
    // buffer.
    EXPECT_EQ(advertisement->size(), 1066u);
    const auto config = ServerConfigPacketCodec::encode(samples::server_config(Form::Maximal));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->size(), 1053u);

    auto ticket_only = samples::official_handshake(Form::Maximal);
    // Without the requested session and the team, the largest ticket still fits beside the cookie
    // and the catalogue.
    ticket_only.requested_session.reset();
    ticket_only.preferred_team.reset();
    // A 768-byte ticket with the cookie and the ship catalogue.
    const auto ticket = OfficialHandshakePacketCodec::encode(ticket_only);
    ASSERT_TRUE(ticket);
    EXPECT_EQ(ticket->size(), 1111u);
    auto full = samples::official_handshake(Form::Maximal);
    // The two texts at their full length add about 195 bytes, headers and keys included: 147 for
    // the session and 48 for the team. On top of the 1111 bytes above that makes about 1306, so
    // the encoder has to refuse a handshake whose fields are each valid.
    full.requested_session = *RequestedSession::try_new(std::string(128, 's'));
    full.preferred_team = *ProtocolText<32>::try_new(std::string(32, 't'));
    EXPECT_EQ(OfficialHandshakePacketCodec::encode(full).error(), E::capacity());

    // 128-byte version texts would push the advertisement past its buffer.
    auto long_versions = samples::discovery_advertisement(Form::Maximal).fields();
    // This is a copy of the offer's fields. The edits reach the advertisement only once the offer
    // is rebuilt and assigned back.
    auto offer = long_versions.map_offer->fields();
    offer.compatibility.compiler_version = *ProtocolText<128>::try_new(std::string(128, 'v'));
    offer.compatibility.ruleset_version = *ProtocolText<128>::try_new(std::string(128, 'v'));
    offer.compatibility.generator_version = *ProtocolText<128>::try_new(std::string(128, 'v'));
    long_versions.map_offer = *MapOffer::try_new(offer);
    // Both constructors accept the long texts, since each one is within its own 128-byte limit.
    // Only the sum is too large, so the refusal comes from the encoder.
    EXPECT_EQ(
        DiscoveryPacketCodec::encode_advertisement(*DiscoveryAdvertisement::try_new(long_versions))
            .error(),
        E::capacity());
}

}  // namespace

}  // namespace handshake_test
