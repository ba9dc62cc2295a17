// The official handshake before a session: the attempt's keys and secrets, the hello as the
// server checks it (tools/oracles/official_hello.py over official_session.py), and the address
// challenge and session reset as a server writes them.

#include "drav_client_network/official_handshake.h"
#include "drav_client_network/official_client_error.h"
#include "drav_client_network/official_session.h"

#include "drav_protocol/handshake_codec.h"
#include "drav_session/handshake_auth.h"
#include "drav_test/bytes.h"
#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "openssl_packet_crypto.h"
#include "samples.h"

namespace official_handshake_test {

namespace {

using drav_client_network::OfficialClientError;
using drav_client_network::OfficialClientHandshakeAttempt;
using drav_protocol::HandshakeNonce;
using drav_protocol::ShipCatalogueIdentity;
using drav_session::OfficialSessionIdentity;
using drav_session_test::OpenSslPacketCrypto;
using drav_test::Bytes;
using Lines = std::map<std::string, std::string>;

// The bytes run from 0x40 to 0x5F and none repeats, so a key that was reversed, shifted or cut
// short would no longer match.
const std::array<std::uint8_t, 32> kPacketKey = [] {
    std::array<std::uint8_t, 32> k{};
    for (std::size_t i = 0; i < k.size(); ++i)
        k[i] = static_cast<std::uint8_t>(0x40 + i);
    return k;
}();
// The bytes run from 0x90 to 0xAF and share no value with the packet key. Tests that look for a
// wiped private key therefore cannot take the packet key for it.
const std::array<std::uint8_t, 32> kClientPrivate = [] {
    std::array<std::uint8_t, 32> k{};
    for (std::size_t i = 0; i < k.size(); ++i)
        k[i] = static_cast<std::uint8_t>(0x90 + i);
    return k;
}();
// The text form is 32 lower-case hex digits. Every oracle request that stands for this attempt
// must carry the same nonce, because the proofs are bound to it.
const HandshakeNonce kNonce = HandshakeNonce::from_literal("00112233445566778899aabbccddeeff");
// 47 plain characters with nothing that JSON would need escaped, since the requests below splice
// the ticket in as it is.
const std::string kTicket = "ticket-" + std::string(40, 'T');
// 64 lower-case hex digits. The digit case matters: a challenge spelling one of them in upper case
// does not decode.
const std::string kCookie = "c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0";

// The artifact bytes are 1 to 12 so that the identity reads back from the oracle as
// 0102030405060708090a0b0c, the same text the session requests give as sc.
ShipCatalogueIdentity catalogue() {
    const std::array<std::uint8_t, 12> bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    return ShipCatalogueIdentity::from_artifacts(bytes);
}

// The text must be one that try_admission_ticket accepts, because the result is dereferenced
// unchecked. The longest used here is 768 characters.
OfficialSessionIdentity ticket(const std::string& text = kTicket) {
    return *OfficialSessionIdentity::try_admission_ticket(text);
}

// Makes an attempt that is the same on every run: fixed nonce, fixed private key and, unless told
// otherwise, the fixed ticket and no ship catalogue. The oracles are given the same values, so
// their public key, proofs and key block can be compared with the client's.
OfficialClientHandshakeAttempt begin(OpenSslPacketCrypto& host,
                                     std::optional<ShipCatalogueIdentity> sc = std::nullopt,
                                     OfficialSessionIdentity identity = ticket()) {
    // This has to come before the attempt begins, because that is when the host is asked for its
    // key pair. Without it the public key would not be the one the oracle computes from
    // kClientPrivate.
    host.inject_private_key(kClientPrivate);
    auto attempt = OfficialClientHandshakeAttempt::begin(host, kNonce, std::move(identity), sc);
    EXPECT_TRUE(attempt.has_value());
    return std::move(*attempt);
}

std::string hex(std::span<const std::uint8_t> bytes) {
    return drav_test::to_hex(bytes);
}
// The hello oracle reports text fields as the hex of their bytes, so an expected string has to be
// turned into the same form before it is compared.
std::string text_hex(std::string_view text) {
    return hex({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Runs one mode of the hello oracle and splits its output into named values. A non-zero exit is
// recorded together with the script's error text but does not stop the test; a value that is
// missing afterwards makes the caller's at() throw.
Lines oracle(const std::string& mode, const std::string& request) {
    const auto result = drav_test::run_python("official_hello.py", {mode}, request);
    EXPECT_EQ(result.status, 0) << result.err;
    return drav_test::key_value_lines(result.out);
}

// What the server reads from the hello `message`.
Lines server_reads(std::span<const std::uint8_t> message) {
    // The oracle is always given kPacketKey, whatever key the client used, so a hello proved under
    // a different key comes back with a bad proof.
    return oracle("check-hello", R"({"packet_key":")" + hex(kPacketKey) + R"(","message":")" +
                                     hex(message) + R"("})");
}

// The text must be a valid session name, as the result is dereferenced unchecked.
drav_protocol::RequestedSession name(std::string_view text) {
    return *drav_protocol::RequestedSession::try_new(text);
}

// The session oracle's view of the fixed keys: the client's public key among others.
Lines session_facts() {
    // The request describes a whole session, with a throwaway server key, cookie, reason and hint.
    // The one value the tests take from the answer is client_public, which follows from the
    // client's private key.
    const std::string request =
        R"({"packet_key":")" + hex(kPacketKey) + R"(","identity":")" + kTicket + R"(","nonce":")" +
        std::string(kNonce.as_str()) + R"(","client_private":")" + hex(kClientPrivate) +
        R"(","server_private":")" + std::string(64, '7') + R"(","cookie":")" + kCookie +
        R"(","sc":"0102030405060708090a0b0c",)"
        R"("reason":"SERVER_FULL","hint":"OPERATOR_SESSION_ACTIVE"})";
    const auto result = drav_test::run_python("official_session.py", {"session"}, request);
    EXPECT_EQ(result.status, 0) << result.err;
    return drav_test::key_value_lines(result.out);
}

TEST(OfficialHandshakeAttempt, BeginsWithTheHostsKeyPairAndNoCookie) {
    OpenSslPacketCrypto host;
    const auto attempt = begin(host, catalogue());
    EXPECT_TRUE(std::ranges::equal(attempt.private_key().bytes(), kClientPrivate));
    // The public key is compared with a second implementation's result, so an error in the host's
    // key derivation cannot confirm itself.
    EXPECT_EQ(hex(attempt.public_key().bytes()), session_facts().at("client_public"));
    EXPECT_EQ(attempt.nonce(), kNonce);
    EXPECT_FALSE(attempt.address_cookie().has_value());
    EXPECT_EQ(attempt.identity().wire().text, kTicket);
    EXPECT_EQ(attempt.ship_catalogue(), catalogue());
}

// Whether `host` was asked to cleanse exactly these bytes at some point.
bool was_cleansed(const OpenSslPacketCrypto& host, std::span<const std::uint8_t> bytes) {
    // A record counts only if it equals the wanted bytes from first to last. A secret wiped as
    // part of a longer buffer does not match, so a 32-byte key is not found inside a wiped 96-byte
    // key block.
    return std::ranges::any_of(host.cleansed, [&](const std::vector<std::uint8_t>& wiped) {
        return std::ranges::equal(wiped, bytes);
    });
}
bool was_cleansed(const OpenSslPacketCrypto& host, std::string_view text) {
    return was_cleansed(host, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(OfficialHandshakeAttempt, AFailedBeginCleansesTheCredentialAndThePrivateKey) {
    {
        // Each failure gets its own host, so a ticket wiped in one block cannot satisfy the check
        // in the other. Recording starts before the attempt does, as the wipe happens inside the
        // failing call.
        OpenSslPacketCrypto host;
        host.record_cleanses = true;
        // The identity has already been handed over by value when the key pair fails. The caller
        // has no attempt to retire, so begin itself must wipe the ticket.
        host.fail_next(OpenSslPacketCrypto::Operation::KeyPair);
        const auto failed = OfficialClientHandshakeAttempt::begin(host, kNonce, ticket(), {});
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().code, 0);  // the host's Unavailable
        EXPECT_TRUE(was_cleansed(host, kTicket));
    }
    {
        OpenSslPacketCrypto host;
        host.record_cleanses = true;
        // Here the host does deliver a key, and it is the attempt that turns it down. The error
        // code tells this apart from the host failure above.
        host.inject_private_key({});
        const auto failed = OfficialClientHandshakeAttempt::begin(host, kNonce, ticket(), {});
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().code,
                  drav_client_network::official_handshake::kZeroPrivateKeyCode);
        EXPECT_TRUE(was_cleansed(host, kTicket));
    }
}

TEST(OfficialHandshakeAttempt, RetiringCleansesCredentialPrivateKeyAndCookie) {
    OpenSslPacketCrypto host;
    auto attempt = begin(host);
    attempt.replace_address_cookie(host, *drav_session::AddressCookie::try_from_wire(kCookie));
    // Recording is switched on only now, so wipes made while beginning the attempt or setting the
    // cookie do not count and the three checks below speak for retire alone.
    host.record_cleanses = true;
    // Retiring consumes the attempt. The checks therefore compare with the constants and do not
    // read the attempt again.
    std::move(attempt).retire(host);
    EXPECT_TRUE(was_cleansed(host, kTicket));
    EXPECT_TRUE(was_cleansed(host, kClientPrivate));
    EXPECT_TRUE(was_cleansed(host, kCookie));
}

// One shape of hello. The catalogue decides between proof label v1 and v2, cookie adds the ac
// field, and reconnect swaps the ticket for a token and the sequence 1 for 9.
struct HelloCase {
    const char* what;
    std::optional<ShipCatalogueIdentity> sc;
    bool cookie;
    bool reconnect;
};

// Each optional part is tried alone and the catalogue also with a cookie and with a rejoin. The
// rejoin, for example, must come out as label v2, sequence 9, a reconnectToken and neither ac nor
// jt.
TEST(OfficialHello, TheServerAcceptsItsProofAndReadsItsFields) {
    const auto token = HandshakeNonce::from_literal("ffeeddccbbaa99887766554433221100");
    const std::vector<HelloCase> cases = {
        {"first hello", std::nullopt, false, false},
        {"with a cookie", std::nullopt, true, false},
        {"with a ship catalogue", catalogue(), false, false},
        {"with both", catalogue(), true, false},
        {"a rejoin", catalogue(), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenSslPacketCrypto host;
        auto attempt =
            begin(host, c.sc, c.reconnect ? OfficialSessionIdentity::reconnect(token) : ticket());
        // The cookie is set before the hello is prepared, because the hello takes it from the
        // attempt; no argument of prepare_official_hello carries it.
        if (c.cookie)
            attempt.replace_address_cookie(host,
                                           *drav_session::AddressCookie::try_from_wire(kCookie));
        const auto player = name("Vela of the Ridge");
        const auto hello = drav_client_network::prepare_official_hello(
            host, {kPacketKey, attempt,
                   *drav_protocol::MessageSequence::try_new(c.reconnect ? 9 : 1), player});
        ASSERT_TRUE(hello.has_value()) << hello.error();
        const Lines read = server_reads(hello->as_bytes());
        EXPECT_EQ(read.at("proof"), "ok");
        // The label follows the catalogue alone. A cookie or a rejoin does not change it, so the
        // second case is still v1.
        EXPECT_EQ(read.at("label"), c.sc ? "v2" : "v1");
        EXPECT_EQ(read.at("sequence"), c.reconnect ? "9" : "1");
        EXPECT_EQ(read.at("buildId"), text_hex("drav-alpha-0.1.7-p18"));
        EXPECT_EQ(read.at("pp"), text_hex("official-aead-v1"));
        EXPECT_EQ(read.at("hn"), text_hex(kNonce.as_str()));
        EXPECT_EQ(read.at("ck"), text_hex(attempt.public_key().wire_value().as_str()));
        EXPECT_EQ(read.at("requestedSession"), text_hex("Vela of the Ridge"));
        // These two fields must stay out of the hello altogether. Counting them checks absence,
        // where at() would throw.
        EXPECT_EQ(read.count("protocolVersion"), 0u);
        EXPECT_EQ(read.count("preferredTeam"), 0u);
        EXPECT_EQ(read.count("sc"), c.sc ? 1u : 0u);
        if (c.sc) {
            EXPECT_EQ(read.at("sc"), "0102030405060708090a0b0c");
        }
        EXPECT_EQ(read.count("ac"), c.cookie ? 1u : 0u);
        if (c.cookie) {
            EXPECT_EQ(read.at("ac"), text_hex(kCookie));
        }
        // The ticket and the reconnect token exclude each other, so each branch also checks that
        // the other field is absent.
        if (c.reconnect) {
            EXPECT_EQ(read.at("reconnectToken"), text_hex(token.as_str()));
            EXPECT_EQ(read.count("jt"), 0u);
        } else {
            EXPECT_EQ(read.at("jt"), text_hex(kTicket));
            EXPECT_EQ(read.count("reconnectToken"), 0u);
        }
    }
}

// Preparing the hello still succeeds, because the client cannot tell that its key is the wrong
// one. The mismatch shows only when the other side recomputes the proof.
TEST(OfficialHello, AProofUnderAnotherPacketKeyIsRefusedByTheServer) {
    OpenSslPacketCrypto host;
    const auto attempt = begin(host);
    auto other = kPacketKey;
    // One bit is enough: the first byte goes from 0x40 to 0x41.
    other[0] ^= 1;
    const auto player = name("Vela");
    const auto hello = drav_client_network::prepare_official_hello(
        host, {other, attempt, drav_protocol::MessageSequence::first(), player});
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ(server_reads(hello->as_bytes()).at("proof"), "bad");
}

TEST(OfficialHello, AHelloThatWouldPass1200BytesShortensTheNameAtACharacterBoundary) {
    OpenSslPacketCrypto host;
    // The longest ticket, a cookie and a ship catalogue: 1,258 bytes with the whole name.
    auto attempt = begin(host, catalogue(), ticket(std::string(768, 'k')));
    attempt.replace_address_cookie(host, *drav_session::AddressCookie::try_from_wire(kCookie));
    // Each round adds three bytes, two for the letter and one for the blank. 42 rounds give 126
    // bytes and the two closing letters make 128.
    std::string long_name;
    while (long_name.size() < 126)
        long_name += "\xC3\xA9 ";  // e-acute and a blank: cuts land inside and beside both
    long_name += "zz";
    ASSERT_EQ(long_name.size(), 128u);
    const auto player = name(long_name);
    const auto hello = drav_client_network::prepare_official_hello(
        host, {kPacketKey, attempt, drav_protocol::MessageSequence::first(), player});
    ASSERT_TRUE(hello.has_value()) << hello.error();
    // Going by the 1,258 bytes above, 58 must go, which leaves 70 of the name's 128. Byte 70 is
    // the first half of a letter, so the cut moves back to 69; that ends in a blank, which goes
    // too. 68 bytes remain and the hello is 1,198 long.
    EXPECT_LE(hello->size(), 1200u);
    const Lines read = server_reads(hello->as_bytes());
    EXPECT_EQ(read.at("proof"), "ok");
    const Bytes sent = drav_test::from_hex(read.at("requestedSession"));
    const std::string sent_name(sent.begin(), sent.end());
    EXPECT_LT(sent_name.size(), long_name.size());
    EXPECT_TRUE(long_name.starts_with(sent_name));
    // One check covers two faults: half a letter would end in C3, and a blank left behind would
    // end in 20.
    EXPECT_TRUE(sent_name.ends_with("\xC3\xA9")) << "cut inside a character or left a blank";
    // Only as much as needed: one more character and its blank would not have fit.
    EXPECT_GT(std::stoul(read.at("bytes")), 1200u - 4);
}

// Takes the oracle's datagram through the real codec, so the tests handle a challenge in the form
// the client would receive it.
drav_protocol::AddressChallenge challenge_from(const Lines& built) {
    const Bytes datagram = drav_test::from_hex(built.at("datagram"));
    const auto decoded = drav_protocol::AddressChallengePacketCodec::decode(datagram);
    EXPECT_TRUE(decoded.has_value());
    return *decoded;
}

// Builds a challenge request for this attempt's public key. Nonce and cookie are open so that a
// test can have the oracle prove a challenge for a different handshake; the packet sequence is
// always 3.
std::string challenge_request(const OfficialClientHandshakeAttempt& attempt, std::string_view nonce,
                              std::string_view cookie) {
    return R"({"packet_key":")" + hex(kPacketKey) + R"(","nonce":")" + std::string(nonce) +
           R"(","client_key":")" + std::string(attempt.public_key().wire_value().as_str()) +
           R"(","cookie":")" + std::string(cookie) + R"(","sequence":3})";
}

// The two refusals come first, while the attempt has no cookie, so that an empty cookie afterwards
// proves that nothing was taken from them.
TEST(OfficialAddressChallenge, OnlyTheServersProofOverThisAttemptIsAccepted) {
    OpenSslPacketCrypto host;
    auto attempt = begin(host);
    // Another nonce: dropped, the attempt unchanged.
    const auto foreign = challenge_from(oracle(
        "challenge", challenge_request(attempt, "0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f", kCookie)));
    // The challenge is correctly proved under the right packet key, but over a nonce that is not
    // this attempt's. Knowing the key is not enough to have a challenge accepted.
    EXPECT_FALSE(accept_address_challenge(host, kPacketKey, attempt, foreign));
    EXPECT_FALSE(attempt.address_cookie().has_value());

    // A proof made with another key: dropped.
    auto other = kPacketKey;
    // This time the client holds the wrong key and the challenge is in order. The change is in the
    // last byte, 0x5F to 0xDF, so a proof that used only the front of the key would be noticed.
    other[31] ^= 0x80;
    EXPECT_FALSE(accept_address_challenge(
        host, other, attempt,
        challenge_from(oracle("challenge", challenge_request(attempt, kNonce.as_str(), kCookie)))));
    EXPECT_FALSE(attempt.address_cookie().has_value());

    // The real one: its cookie is taken.
    const auto good =
        challenge_from(oracle("challenge", challenge_request(attempt, kNonce.as_str(), kCookie)));
    // The refused challenges above are left out of the record, so the wipes found below come from
    // the accepted ones.
    host.record_cleanses = true;
    EXPECT_TRUE(accept_address_challenge(host, kPacketKey, attempt, good));
    ASSERT_TRUE(attempt.address_cookie().has_value());
    EXPECT_EQ(attempt.address_cookie()->as_str(), kCookie);
    // The expected proof was cleansed after the comparison.
    EXPECT_TRUE(was_cleansed(host, good.server_proof.as_str()));

    // A newer cookie replaces it, the old one cleansed first.
    const std::string newer(64, 'd');
    // A second challenge is taken although the attempt already has a cookie, and although both
    // carry sequence 3. Acceptance rests on the proof, not on a rising sequence.
    EXPECT_TRUE(accept_address_challenge(
        host, kPacketKey, attempt,
        challenge_from(oracle("challenge", challenge_request(attempt, kNonce.as_str(), newer)))));
    EXPECT_EQ(attempt.address_cookie()->as_str(), newer);
    EXPECT_TRUE(was_cleansed(host, kCookie));
}

TEST(OfficialAddressChallenge, ACookieWithAnUpperCaseDigitIsNoChallenge) {
    OpenSslPacketCrypto host;
    const auto attempt = begin(host);
    std::string upper = kCookie;
    // Position 10 holds a lower-case c, so the hex value stays the same and only its spelling
    // changes. The codec refuses it, so such a cookie never gets as far as the proof check.
    upper[10] = 'C';
    const Bytes datagram = drav_test::from_hex(
        oracle("challenge", challenge_request(attempt, kNonce.as_str(), upper)).at("datagram"));
    EXPECT_FALSE(drav_protocol::AddressChallengePacketCodec::decode(datagram).has_value());
}

// The extra text is spliced in after a comma and so must start with a member, not with a comma. An
// empty reason means that the reset is to be dropped. The nonce comes last so that only the case
// with a foreign one has to name it.
struct ResetCase {
    const char* what;
    std::string extra;  // more request members
    std::optional<std::string_view> reason;
    std::string nonce = std::string(kNonce.as_str());
};

TEST(OfficialSessionReset, OnlyAVerifiedResetGivesItsReason) {
    // A verified hint takes the place of the reason: reason 3 alone gives SERVER_FULL, but with
    // hint 0 it gives OPERATOR_SESSION_ACTIVE. Hint 0 is therefore a real value, not the same as
    // no hint. A hint without its proof voids the whole reset and does not fall back to
    // SERVER_FULL.
    const std::vector<ResetCase> cases = {
        {"server full", R"("reason":3)", "SERVER_FULL"},
        {"ticket rejected", R"("reason":4)", "JOIN_TICKET_REJECTED"},
        {"with a verified hint", R"("reason":0,"hint":1)", "OPERATOR_RECONNECT_LEASE_ACTIVE"},
        {"hint 0", R"("reason":3,"hint":0)", "OPERATOR_SESSION_ACTIVE"},
        {"no server proof", R"("reason":3,"proof":false)", std::nullopt},
        {"a hint without its proof", R"("reason":3,"hint":0,"recovery_proof":false)", std::nullopt},
        {"another nonce", R"("reason":3)", std::nullopt, "0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenSslPacketCrypto host;
        const auto attempt = begin(host);
        const Lines built =
            oracle("reset", R"({"packet_key":")" + hex(kPacketKey) + R"(","nonce":")" + c.nonce +
                                R"(","sequence":2,)" + c.extra + "}");
        const auto reset = drav_protocol::SessionResetPacketCodec::decode(
            drav_test::from_hex(built.at("datagram")));
        // Decoding succeeds in every case, even with a proof left out. What is dropped is dropped
        // by the verification, not by the codec.
        ASSERT_TRUE(reset.has_value());
        const auto verified = verify_session_reset(host, kPacketKey, attempt, *reset);
        // There are two layers here. The outer one says that the host's operations worked, the
        // inner one whether the reset gave a reason. A reset that fails its proof is an ordinary
        // empty result, not an error.
        ASSERT_TRUE(verified.has_value()) << verified.error();
        EXPECT_EQ(*verified, c.reason);
    }
}

TEST(OfficialSessionReset, AResetProvedWithAnotherKeyIsDroppedAndHostFailuresAreSteps) {
    OpenSslPacketCrypto host;
    const auto attempt = begin(host);
    // The hint is there to give the reset a second proof, which the last part of this test needs
    // in order to reach a second HMAC.
    const std::string request = R"({"packet_key":")" + hex(kPacketKey) + R"(","nonce":")" +
                                std::string(kNonce.as_str()) +
                                R"(","sequence":2,"reason":3,"hint":0})";
    const auto reset = *drav_protocol::SessionResetPacketCodec::decode(
        drav_test::from_hex(oracle("reset", request).at("datagram")));
    auto other = kPacketKey;
    other[5] ^= 4;
    // The comparison holds only for a successful result with no reason in it; a host error would
    // not equal nullopt.
    EXPECT_EQ(verify_session_reset(host, other, attempt, reset), std::nullopt);

    // The failure is armed for the next HMAC, which is the one over the reset proof, so the error
    // names that step.
    host.fail_next(OpenSslPacketCrypto::Operation::Hmac);
    EXPECT_EQ(verify_session_reset(host, kPacketKey, attempt, reset).error(),
              OfficialClientError::of_step("authenticate reset"));
    // The first HMAC (the reset proof) passes, the second (the recovery proof) fails.
    struct SecondHmacFails : OpenSslPacketCrypto {
        int calls = 0;
        Status hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> m,
                           std::span<std::uint8_t, 32> out) noexcept override {
            // The failure is armed just before the second call is passed on, so the first HMAC is
            // computed normally and its proof matches. Arming it any earlier would fail the reset
            // proof and name the other step.
            if (++calls == 2) fail_next(Operation::Hmac);
            return OpenSslPacketCrypto::hmac_sha256(key, m, out);
        }
    } flaky;
    EXPECT_EQ(verify_session_reset(flaky, kPacketKey, attempt, reset).error(),
              OfficialClientError::of_step("authenticate recovery hint"));
}

// --- establishment ---------------------------------------------------------------------------

using drav_client_network::ClientEstablishmentFailure;
using drav_client_network::establish_official_session;
namespace establishment = drav_client_network::official_session;

// 64 hex digits for 32 bytes. The key is the same for every packet built below, so packets sealed
// under different packet keys still share one X25519 secret.
const std::string kServerPrivate(64, '5');

// Starts from the minimal sample and changes only what establishment looks at. Sequence 7 differs
// from the envelope's sequence 1, so a test can tell which of the two a window was started from.
drav_protocol::ServerConfig config_for(const HandshakeNonce& nonce,
                                       std::optional<ShipCatalogueIdentity> sc) {
    auto fields =
        drav_protocol::samples::server_config(drav_protocol::samples::Form::Minimal).fields();
    fields.sequence = *drav_protocol::MessageSequence::try_new(7);
    fields.handshake_nonce = nonce;
    fields.ship_catalogue = sc;
    return *drav_protocol::ServerConfig::try_new(fields);
}

// The server's establishing packet (kind 3, sequence `sequence`) sealed by the oracle under
// `packet_key`, with the oracle's view of the schedule.
struct Establishing {
    Bytes datagram;
    Lines facts;
};

// The oracle derives the schedule from kClientPrivate, kNonce and kTicket, so the packet opens
// only for an attempt made with those same values. The sequence given here belongs to the
// envelope, not to the configuration inside it.
Establishing establishing(std::span<const std::uint8_t> plaintext,
                          const std::array<std::uint8_t, 32>& packet_key = kPacketKey,
                          int sequence = 1) {
    const std::string request =
        R"({"packet_key":")" + hex(packet_key) + R"(","identity":")" + kTicket + R"(","nonce":")" +
        std::string(kNonce.as_str()) + R"(","client_private":")" + hex(kClientPrivate) +
        R"(","server_private":")" + kServerPrivate + R"(","cookie":")" + kCookie +
        R"(","sc":"0102030405060708090a0b0c","reason":"SERVER_FULL",)"
        R"("hint":"OPERATOR_SESSION_ACTIVE","seal":[{"kind":3,"sequence":)" +
        std::to_string(sequence) + R"(,"plaintext":")" + hex(plaintext) + R"("}]})";
    const auto result = drav_test::run_python("official_session.py", {"session"}, request);
    EXPECT_EQ(result.status, 0) << result.err;
    Establishing out;
    out.facts = drav_test::key_value_lines(result.out);
    // The seal list has a single entry, so its result is the one numbered 0.
    out.datagram = drav_test::from_hex(out.facts["sealed0"]);
    return out;
}

Bytes encoded(const drav_protocol::ServerConfig& config) {
    const auto bytes = drav_protocol::ServerConfigPacketCodec::encode(config);
    EXPECT_TRUE(bytes.has_value());
    return Bytes(bytes->as_bytes().begin(), bytes->as_bytes().end());
}

// The server's public key travels readable in the envelope header, so it can be had before any key
// exists to open the packet.
drav_session::X25519PublicKey header_key(const Bytes& datagram) {
    const auto header = drav_session::OfficialPacketEnvelope::peek(datagram);
    EXPECT_TRUE(header && header->server_key);
    return *header->server_key;
}

// Takes the attempt by value, as establishment consumes it. On success its secrets are spent; on
// failure the attempt is inside the returned error and can be taken back with into_attempt. The
// handshake sequence is the last one used, and the session's composer continues after it.
std::expected<drav_client_network::OfficialEstablishment, ClientEstablishmentFailure> establish(
    OpenSslPacketCrypto& host, OfficialClientHandshakeAttempt attempt, const Bytes& datagram,
    std::uint32_t handshake_sequence = 1) {
    const drav_session::PacketKey packet_key(host, kPacketKey);
    const auto server_key = header_key(datagram);
    return establish_official_session(
        host, std::move(attempt),
        {packet_key, server_key, datagram,
         *drav_protocol::MessageSequence::try_new(handshake_sequence)});
}

TEST(OfficialEstablishment, TheServersPacketGivesTheSessionTheOraclesKeys) {
    OpenSslPacketCrypto host;
    const auto config = config_for(kNonce, std::nullopt);
    const Establishing packet = establishing(encoded(config));
    host.record_cleanses = true;
    // The handshake ended at sequence 4, which is why the composer is expected to go on with 5.
    auto made = establish(host, begin(host), packet.datagram, 4);
    ASSERT_TRUE(made.has_value());
    const auto& session = made->session;
    // The block is three 32-byte keys in a row, 192 hex digits: client to server at 0, server to
    // client at 64, reconnect at 128. Swapping the two directions would fail the first two checks.
    const std::string block = packet.facts.at("key_block");
    EXPECT_EQ(hex(session.keys.client_to_server.bytes()), block.substr(0, 64));
    EXPECT_EQ(hex(session.keys.server_to_client.bytes()), block.substr(64, 64));
    EXPECT_EQ(hex(session.keys.reconnect.bytes()), block.substr(128, 64));
    EXPECT_EQ(hex(session.server_key.bytes()), packet.facts.at("server_public"));
    EXPECT_EQ(session.config, config);
    // The floor and the replication window start from the configuration's own sequence 7, which
    // already counts as seen. The packet window below starts from the envelope's sequence 1.
    EXPECT_EQ(session.inbound_floor, 7u);
    EXPECT_EQ(session.replication_window.highest(), 7u);
    EXPECT_EQ(session.replication_window.seen(), 1u);
    EXPECT_EQ(session.packet_window.highest, 1u);
    EXPECT_EQ(session.outbound_sequence, 1u);
    EXPECT_EQ(session.composer.next_sequence().value(), 5u);
    EXPECT_EQ(session.silence_timer, 0.0f);
    EXPECT_EQ(session.heartbeat_timer, 0.0f);
    EXPECT_EQ(session.lobby_timer, 0.5f);
    EXPECT_TRUE(std::ranges::equal(made->encoded_config.as_bytes(), encoded(config)));
    // The attempt's secrets and the shared secret went through the host's cleanse.
    EXPECT_TRUE(was_cleansed(host, kTicket));
    EXPECT_TRUE(was_cleansed(host, kClientPrivate));
    EXPECT_TRUE(was_cleansed(host, drav_test::from_hex(packet.facts.at("shared"))));
    EXPECT_TRUE(was_cleansed(host, drav_test::from_hex(packet.facts.at("salt"))));
}

TEST(OfficialEstablishment, TheLastHandshakeSequenceWrapsTheControlSequenceTo1) {
    OpenSslPacketCrypto host;
    const Establishing packet = establishing(encoded(config_for(kNonce, std::nullopt)));
    // 4294967295 is the largest 32-bit value, so adding one would give 0. The sequence goes on
    // with 1 and leaves 0 out.
    const auto made = establish(host, begin(host), packet.datagram, 4294967295u);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->session.composer.next_sequence().value(), 1u);
}

TEST(OfficialEstablishment, APacketSealedWithOtherKeysLeavesTheAttemptForTheRightOne) {
    OpenSslPacketCrypto host;
    auto wrong_key = kPacketKey;
    wrong_key[0] ^= 0xFF;
    const Bytes plaintext = encoded(config_for(kNonce, catalogue()));
    // Both packets carry envelope sequence 1 on purpose. If the refused one had been entered in
    // the attempt's window, the right one would then look like a repeat.
    const Establishing wrong = establishing(plaintext, wrong_key, 1);
    auto failed = establish(host, begin(host, catalogue()), wrong.datagram);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), establishment::kEnvelopeRefused);
    // The same attempt is used again, with its key pair and ticket. The right packet is sealed for
    // that key pair, so a fresh random one could not open it.
    auto attempt = std::move(failed.error()).into_attempt();
    // Nothing of the refused packet stayed in the window; the right packet still opens.
    EXPECT_EQ(attempt.window().highest, 0u);
    const Establishing right = establishing(plaintext, kPacketKey, 1);
    const auto made = establish(host, std::move(attempt), right.datagram);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->session.config.fields().ship_catalogue, catalogue());
}

struct RefusalCase {
    const char* what;
    Bytes plaintext;
    std::optional<ShipCatalogueIdentity> client_sc;
    std::uint64_t kind;
};

// All four packets are sealed under the right keys and do open, so each refusal comes from what is
// inside. The catalogue must agree in both directions: one missing on either side is a mismatch.
TEST(OfficialEstablishment, AConfigurationForAnotherHandshakeOrCatalogueIsRefused) {
    const auto other_nonce = HandshakeNonce::from_literal("0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f");
    const std::vector<RefusalCase> cases = {
        {"another nonce", encoded(config_for(other_nonce, std::nullopt)), std::nullopt,
         establishment::kNonceMismatch},
        {"no sc while the client has one", encoded(config_for(kNonce, std::nullopt)), catalogue(),
         establishment::kShipCatalogueMismatch},
        {"an sc while the client has none", encoded(config_for(kNonce, catalogue())), std::nullopt,
         establishment::kShipCatalogueMismatch},
        {"not a configuration", drav_test::bytes_of("not cbor at all"), std::nullopt,
         establishment::kUndecodableConfiguration},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenSslPacketCrypto host;
        const Establishing packet = establishing(c.plaintext);
        auto attempt = begin(host, c.client_sc);
        // Noted before the attempt is moved away, to show later that the one handed back is the
        // same.
        const std::string public_key = hex(attempt.public_key().bytes());
        host.record_cleanses = true;
        auto failed = establish(host, std::move(attempt), packet.datagram);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().kind(), c.kind);
        // A codec error comes along only when the configuration could not be decoded. For a nonce
        // or catalogue mismatch the decoding itself had worked.
        EXPECT_EQ(failed.error().codec().has_value(),
                  c.kind == establishment::kUndecodableConfiguration);
        // The derived keys and the opened plaintext were cleansed; the attempt kept its own.
        const std::string block = packet.facts.at("key_block");
        // Digits 64 to 127 of the block are the server-to-client key, the one this packet was
        // opened with.
        EXPECT_TRUE(was_cleansed(host, drav_test::from_hex(block.substr(64, 64))));
        EXPECT_TRUE(was_cleansed(host, c.plaintext));
        // The ticket must not be wiped here, because the caller gets the attempt back and may go
        // on with it.
        EXPECT_FALSE(was_cleansed(host, kTicket));
        const auto back = std::move(failed.error()).into_attempt();
        EXPECT_EQ(hex(back.public_key().bytes()), public_key);
        EXPECT_EQ(back.identity().wire().text, kTicket);
    }
}

// Failures before a configuration is read: a low-order server key stops the key agreement, a
// packet sealed under other keys does not open. Every buffer that held key material went
// through the host's cleanse; the attempt comes back with its own secrets intact (a moved-from
// copy of its private key is wiped on the way, so only the ticket is checked as never wiped).
TEST(OfficialEstablishment, ALowOrderKeyOrAnUnopenedPacketCleansesWhatWasDerived) {
    const Bytes plaintext = encoded(config_for(kNonce, std::nullopt));
    const Establishing right = establishing(plaintext);
    auto other_key = kPacketKey;
    other_key[31] ^= 0x5A;
    const Establishing sealed_otherwise = establishing(plaintext, other_key);
    // Points of order 4 and 8: the shared secret would be all zeros.
    const auto low_order = [](const char* hex_text) {
        const Bytes bytes = drav_test::from_hex(hex_text);
        std::array<std::uint8_t, 32> key{};
        std::copy(bytes.begin(), bytes.end(), key.begin());
        return *drav_session::X25519PublicKey::try_from_bytes(key);
    };
    // The server key is kept apart from the datagram because the low-order cases pair a sound
    // packet with a key that is not in its header. This is also why the test does not use the
    // establish helper, which reads the key from the header.
    struct Case {
        const char* what;
        drav_session::X25519PublicKey server_key;
        Bytes datagram;
        bool keys_derived;
    };
    const std::vector<Case> cases = {
        {"order 4", low_order("0100000000000000000000000000000000000000000000000000000000000000"),
         right.datagram, false},
        {"order 8", low_order("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"),
         right.datagram, false},
        {"sealed under other keys", header_key(sealed_otherwise.datagram),
         sealed_otherwise.datagram, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenSslPacketCrypto host;
        auto attempt = begin(host);
        host.record_cleanses = true;
        const drav_session::PacketKey packet_key(host, kPacketKey);
        auto failed = establish_official_session(
            host, std::move(attempt),
            {packet_key, c.server_key, c.datagram, *drav_protocol::MessageSequence::try_new(1)});
        ASSERT_FALSE(failed.has_value());
        if (c.keys_derived) {
            EXPECT_EQ(failed.error().kind(), establishment::kEnvelopeRefused);
            // The client derived what the oracle derives for the right packet key: the
            // shared secret, the salt and all three keys were cleansed.
            const std::string block = right.facts.at("key_block");
            EXPECT_TRUE(was_cleansed(host, drav_test::from_hex(right.facts.at("shared"))));
            EXPECT_TRUE(was_cleansed(host, drav_test::from_hex(right.facts.at("salt"))));
            for (int k = 0; k < 3; ++k)
                EXPECT_TRUE(was_cleansed(host, drav_test::from_hex(block.substr(64 * k, 64))))
                    << "key " << k;
        } else {
            // The kind only has to differ from a refused envelope, which shows that the attempt
            // failed before the packet was opened.
            EXPECT_NE(failed.error().kind(), establishment::kEnvelopeRefused);
            // The refused agreement left zeros in the shared secret and the key block, and both
            // were still handed to the cleanse.
            EXPECT_TRUE(was_cleansed(host, Bytes(32, 0)));
            // 96 bytes are the three 32-byte keys together. Whole buffers are compared, so this
            // and the line above need two separate wipes.
            EXPECT_TRUE(was_cleansed(host, Bytes(96, 0)));
        }
        EXPECT_FALSE(was_cleansed(host, kTicket));
        const auto back = std::move(failed.error()).into_attempt();
        EXPECT_EQ(back.identity().wire().text, kTicket);
        // The private key must still be readable in the returned attempt, or the caller could not
        // try again with the right packet.
        EXPECT_TRUE(std::ranges::equal(back.private_key().bytes(), kClientPrivate));
    }
}

}  // namespace

}  // namespace official_handshake_test
