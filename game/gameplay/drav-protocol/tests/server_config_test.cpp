// "server-config" with its map offer.

#include "drav_protocol/server_config_codec.h"

#include "drav_core/sha256.h"
#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "cbor_build.h"
#include "decode_rows.h"
#include "samples.h"

namespace server_config_test {

namespace {

using namespace drav_protocol;
using namespace drav_protocol_test;
using E = ProtocolCodecError;
using samples::Form;

// A session token is 32 lower-case hex digits. The "token upper" row sends 32 letters A, the right
// length in the wrong case, and is refused, so a replacement value here must stay lower-case.
const std::string kToken = "00112233445566778899aabbccddeeff";
const std::string kNonce = "0123456789abcdef0123456789abcdef";
// The parentheses pick the constructor that takes a count and a character, giving 64 letters a.
// With braces the same arguments would be read as a list of two characters. Sixty-four lower-case
// hex digits make a well-formed SHA-256 text, so one value can serve as each digest in the offer.
const std::string kDigest(64, 'a');

// A body that decodes as it stands. Each call returns a fresh list, so a row can change or drop
// one key without touching its neighbours. The team size of 6 matters to the assigned player rows:
// two teams of 6 allow ids 0 to 11, which is why id 12 is refused with this body and id 23 needs
// the size raised to 12.
Fields base() {
    return {{"sequence", U(1)},       {"tickRate", U(60)},  {"snapshotRate", U(20)},
            {"playersPerTeam", U(6)}, {"clientId", T("a")}, {"sessionToken", T(kToken)},
            {"hn", T(kNonce)}};
}

// The map nested under "c" in an offer. Its values are the smallest that pass: "p" is 1 because
// the "compat p 0" row shows that zero is refused for the map as a whole, not as a missing key.
Fields compatibility() {
    return {{"p", U(1)},    {"s", U(1)},    {"c", T("c1")},
            {"r", T("r1")}, {"g", T("g1")}, {"m", T(kDigest)}};
}

// An offer with its identity and compatibility but none of the transfer keys "t", "b", "p" and
// "q". It decodes as it stands, so those four are optional, and rows add them one at a time to
// make the transfer terms disagree. Adding only "b" is enough: a size without a digest or a port
// fits none of the policies.
Fields offer() {
    return {{"i", T("arena")}, {"g", T(kDigest)}, {"a", T(kDigest)}, {"c", Map(compatibility())}};
}

Bytes config(const Fields& fields) {
    return message("server-config", fields);
}
// Rows about the offer edit only the offer's own fields. The configuration around it stays valid,
// so an error must come from the offer.
Bytes with_offer(const Fields& offer_fields) {
    return config(with(base(), "mapOffer", Map(offer_fields)));
}

// Pins which error each bad input gives, not just that it fails. Callers of the decoder can tell a
// missing key, a value out of range, an oversized item, a wrong kind and broken CBOR apart, so
// changing the order or place of a check can break a row even when the input is still refused.
TEST(ServerConfigCodec, DecoderTable) {
    // A row holds a name, the message and the expected error, with {} meaning that it decodes.
    // Ranges are checked in two layers. A tick rate of 65536 fails under its own name, while 0
    // passes that step and is refused by the configuration as a whole. Likewise 256 players per
    // team fail as "players per team" but 13 as "server configuration", and assigned player 24
    // fails by name while 12 fails only against teams of 6.
    const std::vector<DecodeRow> rows = {
        {"minimal", config(base()), {}},
        {"definite forms", message("server-config", base(), true), {}},
        {"sequence 0", config(with(base(), "sequence", U(0))), E::invalid("sequence")},
        {"sequence 2^32", config(with(base(), "sequence", U(0x100000000))), E::invalid("sequence")},
        {"negative sequence", config(with(base(), "sequence", I(-1))), E::malformed()},
        {"no sequence", config(without(base(), "sequence")), E::missing("sequence")},
        {"tick rate 0", config(with(base(), "tickRate", U(0))), E::invalid("server configuration")},
        {"tick rate 65536", config(with(base(), "tickRate", U(65536))), E::invalid("tick rate")},
        {"no tick rate", config(without(base(), "tickRate")), E::missing("tick rate")},
        {"no snapshot rate", config(without(base(), "snapshotRate")), E::missing("snapshot rate")},
        {"snapshot rate -1", config(with(base(), "snapshotRate", I(-1))), E::invalid("snapshot rate")},
        {"players 256", config(with(base(), "playersPerTeam", U(256))), E::invalid("players per team")},
        {"players 13", config(with(base(), "playersPerTeam", U(13))),
         E::invalid("server configuration")},
        {"assigned 23 of 12", config(with(with(base(), "playersPerTeam", U(12)), "assignedPlayerId", U(23))), {}},
        {"assigned 24", config(with(base(), "assignedPlayerId", U(24))), E::invalid("assigned player id")},
        {"assigned -1", config(with(base(), "assignedPlayerId", I(-1))), E::invalid("assigned player id")},
        // The assigned player is checked before the sequence.
        {"assigned 24, no sequence", config(with(without(base(), "sequence"), "assignedPlayerId", U(24))),
         E::invalid("assigned player id")},
        {"assigned 12 of 6", config(with(base(), "assignedPlayerId", U(12))),
         E::invalid("server configuration")},
        {"assigned null", config(with(base(), "assignedPlayerId", Null())), {}},
        {"no client id", config(without(base(), "clientId")), E::missing("client id")},
        {"client id blank", config(with(base(), "clientId", T("a "))), E::invalid("client id")},
        {"client id 65", config(with(base(), "clientId", T(std::string(65, 'c')))), E::capacity()},
        {"no token", config(without(base(), "sessionToken")), E::missing("session token")},
        {"token upper", config(with(base(), "sessionToken", T(std::string(32, 'A')))),
         E::invalid("session token")},
        {"empty server name", config(with(base(), "serverName", T(""))), E::invalid("server name")},
        {"empty phase", config(with(base(), "phase", T(""))), E::invalid("phase")},
        {"epoch 0", config(with(base(), "ee", U(0))), E::invalid("server configuration")},
        {"epoch -1", config(with(base(), "ee", I(-1))), E::invalid("elimination epoch")},
        {"cursor -1", config(with(base(), "ec", I(-1))), E::invalid("elimination cursor")},
        {"no nonce", config(without(base(), "hn")), E::missing("handshake nonce")},
        {"admission maybe", config(with(base(), "mapAdmission", T("maybe"))), E::invalid("map admission")},
        {"admission pending", config(with(base(), "mapAdmission", T("pending"))), {}},
        {"reason x", config(with(base(), "mapAdmissionReason", T("x"))),
         E::invalid("map admission reason")},
        {"sc twice", config([] {
             // The pair is appended by hand so that the body really carries "sc" twice. Both
             // values are 12 bytes long and valid alone, so only the repetition can be refused.
             // This key is stricter than "tickRate", where a second value replaces the first.
             Fields f = base();
             f.emplace_back("sc", B(Bytes(12, 1)));
             f.emplace_back("sc", B(Bytes(12, 1)));
             return f;
         }()),
         E::invalid("ship catalogue")},
        {"sc 11 bytes", config(with(base(), "sc", B(Bytes(11, 1)))), E::invalid("ship catalogue")},
        {"sc 13 bytes", config(with(base(), "sc", B(Bytes(13, 1)))), E::capacity()},
        {"kind of 17 bytes", message("server-config-xxxx", base()), E::capacity()},
        {"other kind", message("heartbeat", base()), E::wrong_kind()},
        {"empty array", from_hex("80"), E::missing("message kind")},
        {"key of 33 bytes", config(with(base(), std::string(33, 'k'), U(1))), E::capacity()},
        {"unknown nested key", config(with(base(), "future", Raw("9f bf 6161 9f 01 ff ff ff"))), {}},
        {"trailing byte", [] {
             // The message is complete before the extra byte is added, so this row checks that the
             // decoder looks past the closing byte of the array and refuses leftover data.
             Bytes b = config(base());
             b.push_back(0);
             return b;
         }(), E::malformed()},
        {"offer null", config(with(base(), "mapOffer", Null())), {}},
        {"offer", with_offer(offer()), {}},
        {"offer no byte", [] {
             // Raw("") writes no value after the "mapOffer" key. The two bytes removed next close
             // the body map and the outer array, so the row depends on the offer being the last
             // key and on indefinite lengths. With the closing bytes left in place the decoder
             // would meet a break where a value belongs, not the end of the data.
             Bytes b = message("server-config", with(base(), "mapOffer", Raw("")));
             b.pop_back();  // the breaks are gone: the data ends after the key
             b.pop_back();
             return b;
         }(), E::unexpected_end()},
        {"lan offer port 0",
         with_offer(with(with(with(offer(), "t", T("lan-http-v1")), "b", U(5)), "q", T(kDigest))),
         E::invalid("map offer")},
        {"preinstalled with bytes", with_offer(with(offer(), "b", U(5))), E::invalid("map offer")},
        {"disabled with bytes and digest",
         with_offer(with(with(with(offer(), "t", T("disabled")), "b", U(5)), "q", T(kDigest))), {}},
        {"empty q", with_offer(with(offer(), "q", T(""))), {}},
        {"bad q", with_offer(with(offer(), "q", T("zz"))), E::invalid("map package sha256")},
        {"offer bytes 2^32", with_offer(with(offer(), "b", U(0x100000000))), E::invalid("map package bytes")},
        {"offer port 65536", with_offer(with(offer(), "p", U(65536))), E::invalid("map content port")},
        {"offer policy", with_offer(with(offer(), "t", T("ftp"))), E::invalid("map transfer policy")},
        {"offer key of 9 bytes", with_offer(with(offer(), "ninebytes", U(1))), E::capacity()},
        {"offer no arena", with_offer(without(offer(), "i")), E::missing("map arena id")},
        {"offer no gameplay", with_offer(without(offer(), "g")), E::missing("map gameplay sha256")},
        {"offer bad artifact", with_offer(with(offer(), "a", T("A"))), E::invalid("map artifact sha256")},
        {"offer no compatibility", with_offer(without(offer(), "c")), E::missing("map compatibility")},
        {"compat no p", with_offer(with(offer(), "c", Map(without(compatibility(), "p")))),
         E::missing("map package version")},
        {"compat p 0", with_offer(with(offer(), "c", Map(with(compatibility(), "p", U(0))))),
         E::invalid("map compatibility")},
        {"compat s -1", with_offer(with(offer(), "c", Map(with(compatibility(), "s", I(-1))))),
         E::invalid("map arena schema version")},
        {"compat no m", with_offer(with(offer(), "c", Map(without(compatibility(), "m")))),
         E::missing("module-pack-set sha256")},
        {"compat bad r", with_offer(with(offer(), "c", Map(with(compatibility(), "r", T(" r"))))),
         E::invalid("map ruleset version")},
        {"compat not a map", with_offer(with(offer(), "c", U(1))), E::malformed()},
    };
    expect_rows(rows, ServerConfigPacketCodec::decode);
}

// The table only tells success from failure. This test reads the decoded fields, for cases where a
// message is accepted but the value needs a rule: a default, a repeated key, an empty text or an
// unknown key.
TEST(ServerConfigCodec, DecodedValuesAndDefaults) {
    // The body normally carries a team size of 6, the same number as the default, so the key has
    // to be removed for the check below to say anything about the default.
    const auto no_roster =
        ServerConfigPacketCodec::decode(config(without(base(), "playersPerTeam")));
    ASSERT_TRUE(no_roster);
    EXPECT_EQ(no_roster->fields().players_per_team, 6);
    EXPECT_EQ(no_roster->fields().server_name.as_str(), "Dravmark War");
    EXPECT_EQ(no_roster->fields().phase.as_str(), "active");
    Fields twice = base();
    // The body already has a tick rate of 60. With 30 appended after it the decoder reports 30, so
    // the later of two "tickRate" values wins and the repetition is no error.
    twice.emplace_back("tickRate", U(30));
    EXPECT_EQ(ServerConfigPacketCodec::decode(config(twice))->fields().tick_rate, 30);
    // An empty "q" is read as no digest at all, not as a malformed one. That keeps the offer
    // consistent, because an offer with nothing to transfer must not carry a digest.
    const auto empty_q = ServerConfigPacketCodec::decode(with_offer(with(offer(), "q", T(""))));
    ASSERT_TRUE(empty_q);
    EXPECT_FALSE(empty_q->fields().map_offer->fields().package_digest);
    // The unknown key "x" comes after the assigned player and must be skipped without disturbing
    // what was already read, so id 3 is still there.
    const auto nulled = ServerConfigPacketCodec::decode(
        config(with(with(base(), "assignedPlayerId", U(3)), "x", U(0))));
    EXPECT_EQ(nulled->fields().assigned_player, 3);
}

// The kind check has three outcomes: true, false for a readable message of another kind, and an
// error when no kind can be read. Callers must not treat an error as false.
TEST(ServerConfigCodec, KindTest) {
    EXPECT_EQ(ServerConfigPacketCodec::has_message_kind(config(base())), true);
    // This kind has 18 characters. The full decoder refuses it with a capacity error, as the table
    // shows, but the kind check can still read it and answers false. Its limit is wider, and 33
    // characters exceed it.
    EXPECT_EQ(ServerConfigPacketCodec::has_message_kind(message("server-config-xxxx", {})), false);
    EXPECT_EQ(ServerConfigPacketCodec::has_message_kind(message(std::string(33, 'k'), {})).error(),
              E::capacity());
    // 0x80 is an empty CBOR array: well formed, but with no first item to be the kind. The empty
    // map 0xa0 further down is malformed instead, because a message must be an array.
    EXPECT_EQ(ServerConfigPacketCodec::has_message_kind(from_hex("80")).error(),
              E::missing("message kind"));
    EXPECT_EQ(ServerConfigPacketCodec::has_message_kind({}).error(), E::unexpected_end());
    EXPECT_EQ(ServerConfigPacketCodec::has_message_kind(from_hex("a0")).error(), E::malformed());
    // The size is checked before the content. Reading the first byte alone would give an empty
    // array and the error for a missing kind, but 1121 bytes are over the limit and give the
    // capacity error.
    EXPECT_EQ(ServerConfigPacketCodec::has_message_kind(Bytes(1121, 0x80)).error(), E::capacity());
    // Only the kind is read: a broken body still has the kind.
    EXPECT_EQ(ServerConfigPacketCodec::has_message_kind(from_hex("826d7365727665722d636f6e666967")),
              true);
}

TEST(ServerConfigCodec, MinimalEncodingWritesOnlyTheRequiredKeys) {
    // Within this test the name means the sample configuration and hides the helper function
    // config(), so the helper can't be called here.
    const auto config = samples::server_config(Form::Minimal);
    const auto encoded = ServerConfigPacketCodec::encode(config);
    ASSERT_TRUE(encoded);
    // Comparing whole vectors checks the order of the keys as well as their presence. An optional
    // key written with its default value would show up as an extra entry.
    EXPECT_EQ(body_keys(encoded->as_bytes()),
              (std::vector<std::string>{"sequence", "tickRate", "snapshotRate", "playersPerTeam",
                                        "clientId", "sessionToken", "hn"}));
    EXPECT_EQ(ServerConfigPacketCodec::decode(encoded->as_bytes()), config);
    const auto maximal = ServerConfigPacketCodec::encode(samples::server_config(Form::Maximal));
    ASSERT_TRUE(maximal);
    // With all optional keys present, "sc" comes before the sequence and "hn" stays last. The
    // optional keys are woven in between the required ones, so adding a key means choosing its
    // place in this list.
    EXPECT_EQ(body_keys(maximal->as_bytes()),
              (std::vector<std::string>{"sc", "sequence", "tickRate", "snapshotRate",
                                        "playersPerTeam", "clientId", "sessionToken",
                                        "assignedPlayerId", "serverName", "phase", "mapOffer",
                                        "mapAdmission", "mapAdmissionReason", "ee", "ec", "hn"}));
}

// Tests the value types without the wire format. The first part checks the limits in try_new, the
// second which fields decide whether two configurations belong to one replication epoch.
TEST(ServerConfigCodec, ValueRulesAndEpochSharing) {
    auto f = samples::server_config(Form::Minimal).fields();
    // An empty error means that the change must be accepted. The change is a function on the
    // fields because a finished configuration is built only from fields that pass the checks.
    struct Row {
        std::function<void(ServerConfig::Fields&)> change;
        std::optional<ServerConfigError> error;
    };
    // The pair 11 and 12 marks the edge of the assigned player range: with two teams of 6 there
    // are 12 ids, counted from zero. The epoch and the cursor share one error although their
    // limits differ, since epoch 0 is refused but cursor 0 is allowed.
    const Row rows[] = {
        {[](auto& x) { x.tick_rate = 0; }, ServerConfigError::TickRate},
        {[](auto& x) { x.snapshot_rate = 0; }, ServerConfigError::SnapshotRate},
        {[](auto& x) { x.players_per_team = 0; }, ServerConfigError::PlayersPerTeam},
        {[](auto& x) { x.players_per_team = 13; }, ServerConfigError::PlayersPerTeam},
        {[](auto& x) { x.assigned_player = 12; }, ServerConfigError::AssignedPlayer},
        {[](auto& x) { x.assigned_player = 11; }, {}},
        {[](auto& x) { x.elimination_epoch = 0; }, ServerConfigError::EliminationEventPosition},
        {[](auto& x) { x.elimination_cursor = -1; }, ServerConfigError::EliminationEventPosition},
    };
    for (const auto& row : rows) {
        // Each row edits its own copy. Working on the shared fields would carry the zero tick rate
        // of the first row into all later ones.
        auto changed = f;
        row.change(changed);
        const auto r = ServerConfig::try_new(changed);
        EXPECT_EQ(r.has_value(), !row.error);
        // The error may be read only when the result has no value. When success and expectation
        // disagree, the check above has already reported it.
        if (!r && row.error) {
            EXPECT_EQ(r.error(), *row.error);
        }
    }
    // The fields are taken afresh from the full offer before each change, so the port of zero
    // can't be what makes the next two offers fail.
    auto offer_fields = samples::full_offer().fields();
    offer_fields.content_port = 0;
    EXPECT_EQ(MapOffer::try_new(offer_fields).error(), ServerConfigError::MapOffer);
    offer_fields = samples::full_offer().fields();
    offer_fields.compatibility.package_version = 0;
    EXPECT_EQ(MapOffer::try_new(offer_fields).error(), ServerConfigError::MapOffer);
    offer_fields = samples::full_offer().fields();
    offer_fields.package_bytes = kLargestMapPackage + 1;
    EXPECT_FALSE(MapOffer::try_new(offer_fields));

    const auto a = samples::server_config(Form::Maximal);
    // Applies one edit to a copy and rebuilds the configuration. The result is dereferenced
    // unchecked, so an edit passed here must leave the fields valid.
    const auto change = [&](auto edit) {
        auto fields = a.fields();
        edit(fields);
        return *ServerConfig::try_new(fields);
    };
    // The sequence, the phase, the map admission and the elimination cursor may change while the
    // server keeps its replication epoch. The elimination epoch, the session token and the map
    // offer may not, as the three refusals below show.
    EXPECT_TRUE(a.shares_replication_epoch_with(
        change([](auto& x) { x.sequence = MessageSequence::first(); })));
    EXPECT_TRUE(a.shares_replication_epoch_with(
        change([](auto& x) { x.phase = server_config::default_phase(); })));
    EXPECT_TRUE(a.shares_replication_epoch_with(
        change([](auto& x) { x.map_admission = MapAdmission::Admitted; })));
    EXPECT_TRUE(a.shares_replication_epoch_with(change([](auto& x) { x.elimination_cursor = 0; })));
    EXPECT_FALSE(a.shares_replication_epoch_with(change([](auto& x) { x.elimination_epoch = 2; })));
    EXPECT_FALSE(a.shares_replication_epoch_with(
        change([](auto& x) { x.session_token = *SessionToken::try_new(std::string(32, 'f')); })));
    // A new content port alone ends the shared epoch, although the two offers still name the same
    // map by the rule tested further down. The offer is rebuilt with try_new so that its own
    // checks run again.
    EXPECT_FALSE(a.shares_replication_epoch_with(change([](auto& x) {
        auto o = x.map_offer->fields();
        o.content_port = 1;
        x.map_offer = *MapOffer::try_new(o);
    })));
    // same_map_as looks past how the map is fetched: a changed port keeps it true. The arena id is
    // then changed on the same fields, so the answer turns false because of the id and not the
    // port.
    const auto offer_a = samples::full_offer();
    auto o = offer_a.fields();
    o.content_port = 1;
    EXPECT_TRUE(offer_a.same_map_as(*MapOffer::try_new(o)));
    o.arena_id = *ProtocolText<128>::try_new("other");
    EXPECT_FALSE(offer_a.same_map_as(*MapOffer::try_new(o)));
    // The wire text has to match exactly. A capital first letter is enough to have it refused.
    EXPECT_EQ(MapStatusReason::from_wire("hash-mismatch"), MapStatusReason::HashMismatch);
    EXPECT_FALSE(MapStatusReason::from_wire("Hash-mismatch"));
}

// Runs each set of terms through two paths, the check on the terms alone and the construction of
// an offer that carries them. Both must give the same verdict, so the rule can't drift apart
// between them.
TEST(MapTransfer, ConsistencyRowsHoldForTheTermsAndForTheOfferCarryingThem) {
    const auto sha = *Sha256Digest::try_new(std::string(64, 'e'));
    using P = MapTransferPolicy;
    struct Row {
        MapTransfer terms;
        bool consistent;
    };
    // The columns are size, port, digest and policy. Preinstalled allows none of the first three.
    // LanHttpV1 needs all three, with a size from 1 up to the limit. Disabled never has a port and
    // takes size and digest together or not at all: 1000 with a digest passes, 1000 without one
    // and a digest with size 0 both fail.
    const Row rows[] = {
        {{0, 0, std::nullopt, P::Preinstalled}, true},
        {{0, 4000, std::nullopt, P::Preinstalled}, false},
        {{1, 0, std::nullopt, P::Preinstalled}, false},
        {{0, 0, sha, P::Preinstalled}, false},
        {{1, 4000, sha, P::LanHttpV1}, true},
        {{kLargestMapPackage, 4000, sha, P::LanHttpV1}, true},
        {{kLargestMapPackage + 1, 4000, sha, P::LanHttpV1}, false},
        {{1000, 0, sha, P::LanHttpV1}, false},
        {{1000, 4000, std::nullopt, P::LanHttpV1}, false},
        {{0, 4000, sha, P::LanHttpV1}, false},
        {{0, 0, std::nullopt, P::Disabled}, true},
        {{1000, 0, sha, P::Disabled}, true},
        {{0, 0, sha, P::Disabled}, false},
        {{1000, 0, std::nullopt, P::Disabled}, false},
        {{1000, 4000, sha, P::Disabled}, false},
        {{kLargestMapPackage + 1, 0, sha, P::Disabled}, false},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        EXPECT_EQ(row.terms.is_consistent(), row.consistent) << "row " << i;
        // Starts from a full, valid offer and replaces just the four transfer fields, so the
        // identity and compatibility can't cause a refusal.
        auto fields = samples::full_offer().fields();
        fields.package_bytes = row.terms.package_bytes;
        fields.content_port = row.terms.content_port;
        fields.package_digest = row.terms.package_digest;
        fields.transfer_policy = row.terms.transfer_policy;
        const auto offer = MapOffer::try_new(fields);
        EXPECT_EQ(offer.has_value(), row.consistent) << "row " << i;
        if (offer) {
            EXPECT_EQ(offer->transfer(), row.terms) << "row " << i;
        }
    }
}

}  // namespace

namespace {

using drav_protocol::module_pack_set_sha256;
using drav_protocol::ModulePackView;
using Packs = std::vector<ModulePackView>;

// A failed digest is reported here and returned as an empty text. The caller's comparison with a
// real digest then fails too, and no empty result is dereferenced.
std::string digest_of(const Packs& packs) {
    const auto digest = module_pack_set_sha256(packs);
    EXPECT_TRUE(digest.has_value());
    return digest ? std::string(digest->as_str()) : std::string();
}

// Ids and versions go to the script as hex so that blanks, colons, line ends or bytes above 0x7F
// in them can't be mistaken for separators.
std::string hex_of(std::string_view text) {
    return to_hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(ModulePackSetSha256, EqualsHashlibOverTheSortedPacks) {
    // The bytes must compare as unsigned. 0xC3 is above the letter z, so this id sorts after
    // "packz"; compared as signed values it would be negative and sort first.
    const std::string high_byte = "pack\xc3\xa9";  // bytes above 0x7F sort after ASCII
    // The versions 10, 1 and 2 tell text order from number order: as text they sort 1, 10, 2. The
    // other sets cover an id that is a prefix of another, identical pairs, empty texts and no
    // packs at all.
    const std::vector<Packs> sets = {
        {},
        {{"power-grid-industrial", "1.7.0"}},
        {{"b", "1"}, {"a", "2"}},
        {{"a", "2"}, {"b", "1"}},
        {{"grid-x", "1"}, {"grid", "9"}},
        {{"a", "10"}, {"a", "1"}, {"a", "2"}},
        {{"p", "1"}, {"p", "1"}},
        {{high_byte, "1"}, {"packz", "1"}},
        {{"", ""}, {"a", ""}},
    };
    std::string input;
    for (const auto& set : sets) {
        // One line per set, with blanks between packs and a colon between id and version. The set
        // b/1, a/2 becomes "62:31 61:32", still in the caller's order because sorting is part of
        // what is compared. The empty set becomes an empty line, which keeps line numbers and sets
        // in step.
        for (std::size_t i = 0; i < set.size(); ++i)
            input += (i ? " " : "") + hex_of(set[i].id) + ":" + hex_of(set[i].version);
        input += "\n";
    }
    const auto oracle = drav_test::run_python("module_pack_set.py", {}, input);
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    std::istringstream lines(oracle.out);
    for (std::size_t i = 0; i < sets.size(); ++i) {
        // Declared inside the loop so that it starts empty for each set. If the script prints too
        // few lines, the comparison fails instead of reusing the previous digest.
        std::string expected;
        std::getline(lines, expected);
        EXPECT_EQ(digest_of(sets[i]), expected) << "set " << i;
    }
}

TEST(ModulePackSetSha256, SortingRules) {
    // b/1 and a/2 hash as a, 0, 2, LF, b, 0, 1 whichever comes first.
    const auto bytes = std::string_view(
        "a\0"
        "2\n"
        "b\0"
        "1",
        7);
    // The literal above is split after each \0 because a digit following it would be taken into
    // the same octal escape. Its length of 7 is given explicitly, since a view built from the
    // pointer alone would stop at the first zero byte.
    const std::string written = to_hex(drav_core::sha256::digest(bytes));
    EXPECT_EQ(digest_of({{"b", "1"}, {"a", "2"}}), written);
    EXPECT_EQ(digest_of({{"a", "2"}, {"b", "1"}}), written);
    // A prefix sorts first; one id sorts by version; duplicates are both hashed.
    EXPECT_EQ(digest_of({{"grid-x", "1"}, {"grid", "1"}}),
              digest_of({{"grid", "1"}, {"grid-x", "1"}}));
    EXPECT_EQ(digest_of({{"a", "2"}, {"a", "1"}}),
              to_hex(drav_core::sha256::digest(std::string_view("a\0"
                                                                "1\n"
                                                                "a\0"
                                                                "2",
                                                                7))));
    // Identical packs aren't merged: listing p/1 twice gives another digest than listing it once,
    // so a caller must not pass duplicates by accident.
    EXPECT_NE(digest_of({{"p", "1"}, {"p", "1"}}), digest_of({{"p", "1"}}));
    // A fixed value guards the format itself. The comparisons above would still hold if the
    // hashing behind both sides changed in the same way.
    EXPECT_EQ(written, "66e20e995348edccf4d645bd8bcc8a0fea2ea1fe7b18bb38c783257d0e336ccd");
    EXPECT_EQ(digest_of({{"power-grid-industrial", "1.7.0"}}),
              "fc9fea7ed12256d9d49d70bda62f599fdb581e9fcd908b72ef27991dcc7391d0");
    // The empty set is the digest of no bytes.
    EXPECT_EQ(digest_of({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The list is out of order on purpose. An implementation that sorted the viewed list in place
// would leave "a" in front.
TEST(ModulePackSetSha256, LeavesTheCallersListInItsOrder) {
    const Packs packs = {{"z", "1"}, {"a", "1"}};
    (void)module_pack_set_sha256(packs);
    EXPECT_EQ(packs[0].id, "z");
    EXPECT_EQ(packs[1].id, "a");
}

}  // namespace

}  // namespace server_config_test
