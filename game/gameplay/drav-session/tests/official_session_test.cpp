// The official session's cryptography: the host contract, then proofs, transcript and key
// schedule against the independent Python reference, then sealed datagrams both ways.

#include "drav_protocol/client_control_codec.h"
#include "drav_session/handshake_auth.h"
#include "drav_session/key_schedule.h"
#include "drav_session/official_packet.h"
#include "drav_session/transcript.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <map>
#include <sstream>
#include <string>

#include "bytes.h"
#include "drav_test/python.h"
#include "packet_crypto_conformance.h"
#include "support/openssl_packet_crypto.h"

namespace official_session_test {

namespace {

using namespace drav_session;
using drav_protocol::HandshakeNonce;
using drav_protocol_test::as_span;
using drav_protocol_test::Bytes;
using drav_protocol_test::from_hex;
using drav_protocol_test::to_hex;
using drav_session_test::OpenSslPacketCrypto;

// The other tests use this double as their host, so its primitives are held to the shared
// conformance checks here. When this test fails, look at the double before suspecting the session
// code.
TEST(PacketCryptoConformance, OpenSslDoubleMeetsTheRfcVectors) {
    OpenSslPacketCrypto crypto;
    drav_host_api_test::check_packet_crypto_conformance(crypto);
}

TEST(PacketCryptoConformance, HostWithoutTheServiceAnswersUnavailableAndClearsOutputs) {
    // Overrides nothing, so the calls below reach the default answers of the interface itself.
    struct Bare : drav_host_api::PacketCrypto {};
    Bare bare;
    EXPECT_FALSE(bare.packet_crypto_available());
    std::array<std::uint8_t, 32> out;
    // The 0xAA fill makes the zero check below meaningful: it can only pass if the failed call
    // itself cleared the buffer.
    out.fill(0xAA);
    const auto r = bare.hmac_sha256(Bytes(32, 1), Bytes(3, 2), out);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, drav_host_api::HostPacketCryptoErrorKind::Unavailable);
    EXPECT_TRUE(drav_protocol_test::all_zero(out));
    // Wiping has to work on a host that offers no cryptography at all, since callers have no
    // result to check here.
    Bytes secret(9, 0x33);
    bare.cleanse_secret(secret);
    EXPECT_TRUE(drav_protocol_test::all_zero(secret));
    // Through the module spelling as well.
    drav_host_api::packet_crypto::PacketCrypto& viewed = bare;
    // The two inputs are equal, so a false here stands for an error result without a value and not
    // for a mismatch.
    EXPECT_FALSE(viewed.constant_time_equal(Bytes(1, 1), Bytes(1, 1)));
}

// Reads blank-separated pairs of name and value, so neither may contain a blank. A repeated name
// keeps its last value, and a trailing name without a value is dropped. The callers look values up
// with operator[], so a name the script did not print reads as an empty string and shows up as a
// failed comparison, not as an exception.
std::map<std::string, std::string> parse_lines(const std::string& out) {
    std::map<std::string, std::string> values;
    std::istringstream lines(out);
    std::string name, value;
    while (lines >> name >> value)
        values[name] = value;
    return values;
}

// Turns decoded hex into the fixed-size arrays that the session calls take. A wrong length records
// a test failure but does not stop the test, so the copy is limited to the shorter size and the
// rest stays zero.
template <std::size_t N>
std::array<std::uint8_t, N> fixed(const Bytes& bytes) {
    std::array<std::uint8_t, N> out{};
    EXPECT_EQ(bytes.size(), N);
    std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
    return out;
}

// One set of inputs for both sides: the C++ calls read the members directly and request() hands
// the same values to the Python script. Fixed private keys and a fixed nonce make the proofs and
// session keys repeatable, which lets the two sides be compared byte for byte.
struct Fixture {
    std::array<std::uint8_t, 32> packet_key =
        fixed<32>(from_hex("404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f"));
    std::string client_private = "a8abababababababababababababababababababababababababababababab6b";
    std::string server_private = "c8cdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcdcd4d";
    std::string nonce = "00112233445566778899aabbccddeeff";
    std::string cookie = "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";
    std::string sc = "0102030405060708090a0b0c";
    std::string ticket;

    Fixture() {
        // 768 bytes: the longest admission ticket, no blanks, a few characters beyond ASCII.
        const std::string unit = "Tk3t-\xC3\xA9_";
        // Adds whole units only, so the two-byte character is never cut in half. The unit is 8
        // bytes long (5 + 2 + 1), so 96 units give exactly 768.
        while (ticket.size() + unit.size() <= 768)
            ticket += unit;
        // Fills up with one-byte characters if the unit is ever changed to a length that does not
        // divide 768. With 8 bytes it adds nothing.
        while (ticket.size() < 768)
            ticket += 'x';
    }

    // Builds the JSON input of the script; the doubled braces are how fmt writes a literal brace.
    // The extra text goes in unchanged before the closing brace, so it must start with a comma.
    // The ticket is not escaped either and must stay free of quotes and backslashes. The reason
    // and hint must name the same values as the enumerators that the test passes to the C++ side.
    std::string request(const std::string& extra = {}) const {
        return fmt::format(
            R"({{"packet_key": "{}", "identity": "{}", "nonce": "{}", "client_private": "{}",)"
            R"( "server_private": "{}", "cookie": "{}", "sc": "{}", "reason": "SERVER_FULL",)"
            R"( "hint": "OPERATOR_SESSION_ACTIVE"{}}})",
            to_hex(packet_key), ticket, nonce, client_private, server_private, cookie, sc, extra);
    }
};

// One run of the script supplies the expected values, and the test then walks the handshake in
// order: key pair, proofs, transcript, session keys, datagrams. Later steps use the results of
// earlier ones, so ASSERT stops the test where continuing would read a missing value.
TEST(OfficialSession, ProofsTranscriptAndKeysMatchThePythonReference) {
    Fixture f;
    OpenSslPacketCrypto host;
    // The heartbeat that the server seals, as kind 3 first and then as kind 2.
    const std::string server_plain_3 = to_hex(as_span("server-first-packet"));
    const std::string server_plain_2 = to_hex(as_span("server-second-packet"));
    // The two entries of the seal list come back as sealed0 and sealed1, in the order given here.
    const auto reference = drav_test::run_python(
        "official_session.py", {"session"},
        f.request(fmt::format(R"(, "seal": [{{"kind": 3, "sequence": 1, "plaintext": "{}"}},)"
                              R"( {{"kind": 2, "sequence": 2, "plaintext": "{}"}}])",
                              server_plain_3, server_plain_2)));
    ASSERT_EQ(reference.status, 0) << reference.err;
    auto py = parse_lines(reference.out);

    // The injected key is used up by the next key generation, so these two calls must stay
    // together. Without it the pair would be random and could not match the reference.
    host.inject_private_key(fixed<32>(from_hex(f.client_private)));
    auto pair = key_agreement::generate_key_pair(host);
    ASSERT_TRUE(pair);
    EXPECT_EQ(to_hex(pair->public_key.bytes()), py["client_public"]);
    const auto server_public =
        X25519PublicKey::try_from_bytes(fixed<32>(from_hex(py["server_public"])));
    ASSERT_TRUE(server_public);

    const auto identity = OfficialSessionIdentity::try_admission_ticket(f.ticket);
    ASSERT_TRUE(identity);
    const auto nonce = *HandshakeNonce::try_new(f.nonce);
    const auto share = pair->public_key.wire_value();
    const auto cookie = AddressCookie::try_from_wire(f.cookie);
    ASSERT_TRUE(cookie);
    const auto sc = drav_protocol::ShipCatalogueIdentity::from_artifacts(fixed<12>(from_hex(f.sc)));

    using handshake_auth::client_hello_proof;
    // The two optional arguments choose the form of the proof: giving the catalogue identity leads
    // from the v1 value to the v2 value, and the cookie can be added to either. All four
    // combinations are checked.
    const auto v1 = client_hello_proof(host, f.packet_key, *identity, nonce, share, {}, {});
    const auto v1c = client_hello_proof(host, f.packet_key, *identity, nonce, share, cookie, {});
    const auto v2 = client_hello_proof(host, f.packet_key, *identity, nonce, share, {}, sc);
    const auto v2c = client_hello_proof(host, f.packet_key, *identity, nonce, share, cookie, sc);
    ASSERT_TRUE(v1 && v1c && v2 && v2c);
    EXPECT_EQ(v1->as_str(), py["hello_v1"]);
    EXPECT_EQ(v1c->as_str(), py["hello_v1_cookie"]);
    EXPECT_EQ(v2->as_str(), py["hello_v2"]);
    EXPECT_EQ(v2c->as_str(), py["hello_v2_cookie"]);
    // Matching the reference alone would not show that the cookie counts, because both sides could
    // leave it out in the same way.
    EXPECT_NE(v1->as_str(), v1c->as_str());

    const auto challenge =
        handshake_auth::server_challenge_proof(host, f.packet_key, nonce, share, *cookie);
    ASSERT_TRUE(challenge);
    EXPECT_EQ(challenge->as_str(), py["challenge"]);
    const auto reset = handshake_auth::server_reset_proof(
        host, f.packet_key, nonce, drav_protocol::SessionResetReason::ServerFull);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->as_str(), py["reset"]);
    const auto recovery = SessionRecoveryProof::authenticate(
        host, f.packet_key, nonce, drav_protocol::SessionResetReason::ServerFull,
        drav_protocol::SessionRecoveryHint::OperatorSessionActive);
    ASSERT_TRUE(recovery);
    EXPECT_EQ(recovery->as_str(), py["recovery"]);
    // A received proof is checked by constant-time comparison.
    EXPECT_EQ(handshake_auth::proof_matches(host, challenge->as_str(), py["challenge"]), true);
    // Another genuine proof made with the same key must still be refused in place of the expected
    // one.
    EXPECT_EQ(handshake_auth::proof_matches(host, challenge->as_str(), py["reset"]), false);

    const auto script = encode_key_transcript(*identity, nonce, pair->public_key, *server_public);
    ASSERT_TRUE(script);
    EXPECT_EQ(script->size(), 1001u);
    EXPECT_EQ(to_hex(script->as_bytes()), py["transcript"]);

    // The salt and the key block only live inside the schedule; the recording cleanse sees them.
    const PacketKey packet_key(host, f.packet_key);
    // Recording is switched on for the derivation alone, so the list holds only the buffers wiped
    // by this call. The double copies each buffer before wiping it, which is how values that never
    // leave the schedule become visible here.
    host.record_cleanses = true;
    auto keys = derive_session_keys(
        host, {packet_key, pair->private_key, pair->public_key, *server_public, *identity, nonce});
    host.record_cleanses = false;
    ASSERT_TRUE(keys);
    std::vector<std::string> cleansed;
    for (const auto& buffer : host.cleansed)
        cleansed.push_back(to_hex(buffer));
    // Counts a value as wiped only if one recorded buffer equals it as a whole. A buffer wiped in
    // pieces, or wiped as part of a larger one, would not be found.
    const auto wiped = [&](const std::string& hex) {
        return std::find(cleansed.begin(), cleansed.end(), hex) != cleansed.end();
    };
    EXPECT_TRUE(wiped(py["shared"]));
    EXPECT_TRUE(wiped(py["salt"]));
    EXPECT_TRUE(wiped(py["key_block"]));
    EXPECT_TRUE(wiped(py["transcript"]));
    // The block is cut into three keys of 32 bytes. In hex digits these start at 0, 64 and 128,
    // which are bytes 0, 32 and 64. Swapping the first two would make each side open with the key
    // it should seal with.
    const std::string block = py["key_block"];
    EXPECT_EQ(to_hex(keys->client_to_server.bytes()), block.substr(0, 64));
    EXPECT_EQ(to_hex(keys->server_to_client.bytes()), block.substr(64, 64));
    EXPECT_EQ(to_hex(keys->reconnect.bytes()), block.substr(128, 64));

    // The server's first packet (kind 3) and then a kind 2, on one fresh window.
    PacketReplayWindow window;
    const Bytes first = from_hex(py["sealed0"]);
    // Peeking takes neither a key nor the window, so the kind and server key it reports are
    // unproven until open() succeeds on the same datagram.
    const auto peeked = OfficialPacketEnvelope::peek(first);
    ASSERT_TRUE(peeked);
    EXPECT_EQ(peeked->kind, 3);
    EXPECT_EQ(peeked->server_key, *server_public);
    const auto opened3 =
        OfficialPacketEnvelope::open(host, keys->server_to_client.bytes(),
                                     PacketBinding::server_key(*server_public), first, window);
    ASSERT_TRUE(opened3) << opened3.error();
    EXPECT_EQ(to_hex(opened3->plaintext()), server_plain_3);
    // Kind 2 is bound to the handshake nonce where kind 3 was bound to the server's public key.
    // Both use the same server-to-client key and share the window, so the sequence has to move on
    // from 1 to 2.
    const auto opened2 = OfficialPacketEnvelope::open(host, keys->server_to_client.bytes(),
                                                      PacketBinding::server_nonce(nonce),
                                                      from_hex(py["sealed1"]), window);
    ASSERT_TRUE(opened2) << opened2.error();
    EXPECT_EQ(to_hex(opened2->plaintext()), server_plain_2);
    // Sequences 1 and 2 have both been marked: the two lowest bits are set, 0b11, which is 3.
    EXPECT_EQ(window.highest, 2u);
    EXPECT_EQ(window.seen, 3u);

    // The client seals kind 1; Python opens it.
    std::uint64_t send_sequence = 1;
    const std::string client_plain = "client-input-plaintext";
    // The counter is passed by reference and moves on when sealing succeeds. The datagram carries
    // the old value 1, as Python confirms below, while the variable already holds 2 for the next
    // packet.
    const auto sealed =
        OfficialPacketEnvelope::seal(host, keys->client_to_server.bytes(), send_sequence,
                                     PacketBinding::client_nonce(nonce), as_span(client_plain));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(send_sequence, 2u);
    // A second run gets the same fixture, so it can work out the same keys by itself; only the
    // datagram is new.
    const auto python_open = drav_test::run_python(
        "official_session.py", {"open"},
        f.request(fmt::format(R"(, "datagram": "{}")", to_hex(sealed->as_bytes()))));
    ASSERT_EQ(python_open.status, 0) << python_open.err;
    auto opened_by_python = parse_lines(python_open.out);
    EXPECT_EQ(opened_by_python["plaintext"], to_hex(as_span(client_plain)));
    EXPECT_EQ(opened_by_python["sequence"], "1");
}

TEST(OfficialSession, AuthenticatedHexWritesLengthPrefixedFields) {
    OpenSslPacketCrypto host;
    const auto key = fixed<32>(Bytes(32, 0x11));
    host.record_cleanses = true;
    // The second field is empty on purpose: it still has to leave its length in the message. The
    // message buffer is the first thing this call wipes, so the recording shows its exact bytes.
    const auto mac = handshake_auth::authenticated_hex(host, key, "ab", {as_span("xyz"), {}});
    host.record_cleanses = false;
    ASSERT_TRUE(mac);
    // The 11-byte message: the label, 00 '3' 00 "xyz", 00 '0' 00.
    ASSERT_FALSE(host.cleansed.empty());
    // Lengths are written as decimal text, so the 3 appears as byte 33 and the 0 as byte 30. The
    // three parts are 5, 3 and 3 bytes long.
    EXPECT_EQ(to_hex(host.cleansed.front()),
              "6162003300"
              "78797a"
              "003000");
    const auto reference = drav_test::run_python(
        "official_session.py", {"authenticated_hex"},
        R"({"key": ")" + to_hex(key) + R"(", "label": "ab", "fields": ["78797a", ""]})");
    ASSERT_EQ(reference.status, 0) << reference.err;
    EXPECT_EQ(mac->as_str(), parse_lines(reference.out)["mac"]);

    // Moving a byte from one field into the next changes the proof.
    const auto moved =
        handshake_auth::authenticated_hex(host, key, "ab", {as_span("xy"), as_span("z")});
    // Joined together, both calls hold the same bytes "xyz". Only the written lengths, 2 and 1
    // instead of 3 and 0, keep them apart.
    ASSERT_TRUE(moved);
    EXPECT_NE(moved->as_str(), mac->as_str());

    // Past 1280 bytes: failure 6.
    const std::string long_field(1270, 'a');
    const auto too_long =
        handshake_auth::authenticated_hex(host, key, "label", {as_span(long_field)});
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().number(), 6);

    // Zero must still give one digit, and the largest 64-bit value needs the full 20 digits.
    EXPECT_EQ(handshake_auth::decimal(0).as_slice(), "0");
    EXPECT_EQ(handshake_auth::decimal(UINT64_MAX).as_slice(), "18446744073709551615");
    EXPECT_EQ(handshake_auth::decimal(768).as_slice(), "768");
}

TEST(OfficialSession, ValueRulesOfKeysIdentitiesAndCookies) {
    std::array<std::uint8_t, 32> key{};
    const auto zero = X25519PublicKey::try_from_bytes(key);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().number(), 6);
    // One set bit in the very last byte is enough, so the zero check has to look at the whole key.
    key[31] = 1;
    EXPECT_TRUE(X25519PublicKey::try_from_bytes(key));

    EXPECT_FALSE(OfficialSessionIdentity::try_admission_ticket(std::string(31, 'a')));
    EXPECT_TRUE(OfficialSessionIdentity::try_admission_ticket(std::string(768, 'a')));
    EXPECT_FALSE(OfficialSessionIdentity::try_admission_ticket(std::string(769, 'a')));
    // These three bytes are U+3000, a blank outside ASCII. A check for the ASCII space alone would
    // let it through.
    EXPECT_FALSE(
        OfficialSessionIdentity::try_admission_ticket(std::string(40, 'a') + "\xE3\x80\x80"));
    const auto token = *HandshakeNonce::try_new("0123456789abcdef0123456789abcdef");
    const auto reconnect = OfficialSessionIdentity::reconnect(token);
    EXPECT_EQ(reconnect.wire().kind, drav_protocol::HandshakeIdentityKind::ReconnectToken);
    EXPECT_EQ(reconnect.wire().text, token.as_str());

    EXPECT_TRUE(AddressCookie::try_from_wire(std::string(64, 'a')));
    EXPECT_FALSE(AddressCookie::try_from_wire(std::string(63, 'a')));
    // The length is right this time, so it is the capital letter that gets the cookie refused.
    EXPECT_FALSE(AddressCookie::try_from_wire(std::string(63, 'a') + "A"));
}

TEST(OfficialSession, KeyScheduleRefusesAZeroSecretAndReportsHostFailures) {
    Fixture f;
    OpenSslPacketCrypto host;
    auto pair = key_agreement::generate_key_pair(host);
    ASSERT_TRUE(pair);
    const auto identity = *OfficialSessionIdentity::try_admission_ticket(f.ticket);
    const auto nonce = *HandshakeNonce::try_new(f.nonce);
    const PacketKey packet_key(host, f.packet_key);
    // A small-order server key (1) makes the exchange fail on the host side.
    std::array<std::uint8_t, 32> small{};
    small[0] = 1;
    // Only the all-zero key is refused at construction, so this one passes and the refusal has to
    // come from the exchange itself.
    const auto bad_server = *X25519PublicKey::try_from_bytes(small);
    const auto refused = derive_session_keys(
        host, {packet_key, pair->private_key, pair->public_key, bad_server, identity, nonce});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().number(), 0);

    const auto other = key_agreement::generate_key_pair(host);
    ASSERT_TRUE(other);
    // Arms exactly one failure, which the first HMAC of the schedule uses up. The same inputs then
    // succeed in the last check, so the error came from the host and the failed attempt left the
    // key pair usable.
    host.fail_next(OpenSslPacketCrypto::Operation::Hmac);
    const auto no_salt = derive_session_keys(host, {packet_key, pair->private_key, pair->public_key,
                                                    other->public_key, identity, nonce});
    ASSERT_FALSE(no_salt);
    EXPECT_EQ(no_salt.error().number(), 0);
    EXPECT_TRUE(derive_session_keys(host, {packet_key, pair->private_key, pair->public_key,
                                           other->public_key, identity, nonce}));
}

}  // namespace

}  // namespace official_session_test
