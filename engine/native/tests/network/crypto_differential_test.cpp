// The host's packet cryptography against python3-cryptography over a seeded table of cases:
// every length from empty to 4096 bytes on each input, byte-identical results, the same refusals.

#include "drav_native/network/packet_crypto.h"
#include "network_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace crypto_differential_test {

namespace {

using namespace drav_native_test;

// Lengths at and around the edges that matter: blocks of 16 (Poly1305) and 64 (ChaCha20, SHA-256),
// the envelope's largest message and the limit.
const std::size_t kEdgeLengths[] = {0,    1,    2,    15,   16,   17,   31,   32,  33,
                                    63,   64,   65,   127,  128,  129,  255,  256, 257,
                                    1119, 1120, 1200, 1400, 2047, 2048, 4095, 4096};

// The one source of randomness for the table. The lengths, the bytes and the flipped bits are
// drawn from the same engine, so adding or moving a draw changes the cases built after it.
struct Generator {
    std::mt19937_64 random{0x44524156u};  // fixed: the same table on every run

    // The first 26 indices walk kEdgeLengths in order without a random draw, so a loop that counts
    // up from 0 is sure to meet each edge. Past the table, about one draw in three repeats an edge
    // and the rest are uniform. A result below `minimum` is raised to it: length(0, 1) picks 0 and
    // returns 1.
    std::size_t length(std::size_t index, std::size_t minimum = 0) {
        std::size_t n;
        if (index < std::size(kEdgeLengths))
            n = kEdgeLengths[index];
        else if (random() % 3 == 0)
            n = kEdgeLengths[random() % std::size(kEdgeLengths)];
        else
            n = static_cast<std::size_t>(random() % 4097);
        return n < minimum ? minimum : n;
    }
    Bytes bytes(std::size_t n) {
        Bytes out(n);
        for (auto& b : out)
            b = static_cast<std::uint8_t>(random());
        return out;
    }
};

// Makes an empty input a definite null pointer with length 0, since data() on an empty vector may
// or may not be null. This is for inputs only; the AEAD outputs get a real address even when they
// are empty.
const std::uint8_t* data_or_null(const Bytes& b) {
    return b.empty() ? nullptr : b.data();
}

// One case: the request line for the oracle and the host's answer in the oracle's form.
struct Case {
    // The two strings are compared and sent as text, so key order and spacing in them matter as
    // much as the values.
    std::string request;
    std::string host_answer;
};

std::string quoted(const Bytes& b) {
    return "\"" + to_hex(b) + "\"";
}

// Seals once and words the result as the oracle's JSON line. A refusal becomes "host status N",
// which is no JSON object and so shows up as a mismatch carrying the host's code.
Case seal_case(const Bytes& key, const Bytes& nonce, const Bytes& ad, const Bytes& pt) {
    Bytes ct(pt.size());
    std::array<std::uint8_t, 16> tag{};
    // Stands in as the output address for an empty message, because the host refuses a null
    // ciphertext pointer even when its length is 0.
    std::uint8_t nothing = 0;
    const std::int32_t r = dravProductApplicationHostPacketCryptoAeadSealV1(
        nullptr, key.data(), nonce.data(), data_or_null(ad), ad.size(), data_or_null(pt), pt.size(),
        ct.empty() ? &nothing : ct.data(), ct.size(), tag.data());
    std::string answer = r == 0 ? "{\"ct\": " + quoted(ct) +
                                      ", \"tag\": " + quoted(Bytes(tag.begin(), tag.end())) + "}"
                                : "host status " + std::to_string(r);
    return {"{\"op\": \"seal\", \"key\": " + quoted(key) + ", \"nonce\": " + quoted(nonce) +
                ", \"ad\": " + quoted(ad) + ", \"pt\": " + quoted(pt) + "}",
            answer};
}

// Opens once. A rejected tag counts as the expected authentication error only if the host also
// cleared the plaintext buffer; otherwise the answer falls through to the status text and the
// comparison fails.
Case open_case(const Bytes& key, const Bytes& nonce, const Bytes& ad, const Bytes& ct,
               const Bytes& tag) {
    // Starts non-zero so that an all-zero buffer after a failure must be the host's doing.
    Bytes pt(ct.size(), 0xAA);
    std::uint8_t nothing = 0;
    const std::int32_t r = dravProductApplicationHostPacketCryptoAeadOpenV1(
        nullptr, key.data(), nonce.data(), data_or_null(ad), ad.size(), data_or_null(ct), ct.size(),
        pt.empty() ? &nothing : pt.data(), pt.size(), tag.data());
    std::string answer;
    if (r == 0)
        answer = "{\"pt\": " + quoted(pt) + "}";
    else if (r == -4 && all_zero(pt))
        answer = "{\"error\": \"authentication\"}";
    else
        answer = "host status " + std::to_string(r);
    return {"{\"op\": \"open\", \"key\": " + quoted(key) + ", \"nonce\": " + quoted(nonce) +
                ", \"ad\": " + quoted(ad) + ", \"ct\": " + quoted(ct) +
                ", \"tag\": " + quoted(tag) + "}",
            answer};
}

// `length` must be at least 1, as the host refuses an output of 0 bytes. The same number goes into
// the request, so both sides derive equally many bytes.
Case hkdf_case(const Bytes& ikm, const Bytes& salt, const Bytes& info, std::size_t length) {
    Bytes okm(length);
    const std::int32_t r = dravProductApplicationHostPacketCryptoHkdfSha256V1(
        nullptr, ikm.data(), ikm.size(), data_or_null(salt), salt.size(), data_or_null(info),
        info.size(), okm.data(), okm.size());
    return {"{\"op\": \"hkdf\", \"ikm\": " + quoted(ikm) + ", \"salt\": " + quoted(salt) +
                ", \"info\": " + quoted(info) + ", \"length\": " + std::to_string(length) + "}",
            r == 0 ? "{\"okm\": " + quoted(okm) + "}" : "host status " + std::to_string(r)};
}

// The key goes in as it is, without the null substitution, because an empty key is a refusal and
// not a case of this table; the message may be empty.
Case hmac_case(const Bytes& key, const Bytes& message) {
    std::array<std::uint8_t, 32> mac{};
    const std::int32_t r = dravProductApplicationHostPacketCryptoHmacSha256V1(
        nullptr, key.data(), key.size(), data_or_null(message), message.size(), mac.data());
    return {"{\"op\": \"hmac\", \"key\": " + quoted(key) + ", \"msg\": " + quoted(message) + "}",
            r == 0 ? "{\"mac\": " + quoted(Bytes(mac.begin(), mac.end())) + "}"
                   : "host status " + std::to_string(r)};
}

// Status -3 matches the oracle's refusal only together with a cleared result. The 0xAA fill makes
// an untouched buffer visible, so -3 with stale bytes is reported as a plain status.
Case x25519_case(const Bytes& private_key, const Bytes& public_key) {
    std::array<std::uint8_t, 32> shared;
    shared.fill(0xAA);
    const std::int32_t r = dravProductApplicationHostPacketCryptoX25519V1(
        nullptr, private_key.data(), public_key.data(), shared.data());
    std::string answer;
    if (r == 0)
        answer = "{\"shared\": " + quoted(Bytes(shared.begin(), shared.end())) + "}";
    else if (r == -3 && all_zero(shared))
        answer = "{\"error\": \"refused\"}";
    else
        answer = "host status " + std::to_string(r);
    return {"{\"op\": \"x25519\", \"private\": " + quoted(private_key) +
                ", \"public\": " + quoted(public_key) + "}",
            answer};
}

Case public_key_case(const Bytes& private_key) {
    // X25519 takes little-endian coordinates, so a first byte of 9 followed by zeros is the base
    // point u = 9. Multiplying it by the private key gives the public key.
    std::array<std::uint8_t, 32> base{9}, public_key{};
    const std::int32_t r = dravProductApplicationHostPacketCryptoX25519V1(
        nullptr, private_key.data(), base.data(), public_key.data());
    return {"{\"op\": \"x25519_public\", \"private\": " + quoted(private_key) + "}",
            r == 0 ? "{\"public\": " + quoted(Bytes(public_key.begin(), public_key.end())) + "}"
                   : "host status " + std::to_string(r)};
}

// Builds 348 cases: 1 + 60 * 3 for AEAD, 50 for HKDF, 50 for HMAC, 30 * 2 for X25519 and 7
// low-order points. The test's closing counts depend on these loops, so changing a loop means
// changing them too.
std::vector<Case> build_cases() {
    Generator g;
    std::vector<Case> cases;
    // AEAD: every edge length on the message and the associated data, then random ones. Each
    // seal is followed by opening its own output, once intact and once with one bit changed.
    cases.push_back(seal_case(g.bytes(32), g.bytes(12), {}, {}));
    for (std::size_t i = 0; i < 60; ++i) {
        const Bytes key = g.bytes(32), nonce = g.bytes(12);
        const Bytes pt = g.bytes(g.length(i));
        // Edge lengths pair up crosswise: an empty message meets 128 bytes of associated data.
        const std::size_t edges = std::size(kEdgeLengths);
        // With 26 edges the shift is 13. At i = 0 the message has 0 bytes and the associated data
        // 128; at i = 13 the message has 128 and the associated data none. From i = 26 on, both
        // lengths are drawn separately.
        const Bytes ad = g.bytes(g.length(i < edges ? (i + edges / 2) % edges : i));
        cases.push_back(seal_case(key, nonce, ad, pt));

        Bytes ct(pt.size());
        std::array<std::uint8_t, 16> tag{};
        std::uint8_t nothing = 0;
        // Seals the same inputs again because a Case holds only text, while the open cases need
        // the raw ciphertext and tag. The status is not looked at here: the seal case pushed just
        // before records it for the same inputs.
        dravProductApplicationHostPacketCryptoAeadSealV1(
            nullptr, key.data(), nonce.data(), data_or_null(ad), ad.size(), data_or_null(pt),
            pt.size(), ct.empty() ? &nothing : ct.data(), ct.size(), tag.data());
        Bytes tag_bytes(tag.begin(), tag.end());
        cases.push_back(open_case(key, nonce, ad, ct, tag_bytes));
        // Picks one byte across ciphertext and tag together. With a 1-byte ciphertext the range is
        // 0 to 16: 0 hits the ciphertext and 16 hits tag_bytes[15]. For an empty message the flip
        // lands in the tag, and the added 16 keeps the divisor above zero.
        const std::size_t flip = static_cast<std::size_t>(g.random() % (ct.size() + 16));
        if (flip < ct.size())
            ct[flip] ^= static_cast<std::uint8_t>(1u << (g.random() % 8));
        else
            tag_bytes[flip - ct.size()] ^= static_cast<std::uint8_t>(1u << (g.random() % 8));
        // One bit always differs at this point, so each of the 60 rounds adds exactly one
        // authentication failure.
        cases.push_back(open_case(key, nonce, ad, ct, tag_bytes));
    }
    // HKDF: empty salt and info included; the input key and the output need at least a byte.
    for (std::size_t i = 0; i < 50; ++i) {
        const Bytes ikm = g.bytes(g.length(i, 1));
        // The offsets 5, 11 and 3 set the inputs at different places in the edge table, so one
        // round mixes lengths. At i = 0 the key is 1 byte, the salt 17, the info 65 and the output
        // 15.
        const Bytes salt = g.bytes(g.length(i + 5));
        const Bytes info = g.bytes(g.length(i + 11));
        cases.push_back(hkdf_case(ikm, salt, info, g.length(i + 3, 1)));
    }
    // HMAC: the key from 1 byte, the message from empty.
    for (std::size_t i = 0; i < 50; ++i)
        cases.push_back(hmac_case(g.bytes(g.length(i + 7, 1)), g.bytes(g.length(i))));
    // X25519: random scalars against random points and derived public keys, and the low-order
    // points that both sides must refuse.
    for (std::size_t i = 0; i < 30; ++i) {
        // `b` is used directly as a peer's public value, since X25519 accepts arbitrary 32-byte
        // strings as coordinates.
        const Bytes a = g.bytes(32), b = g.bytes(32);
        cases.push_back(public_key_case(a));
        cases.push_back(x25519_case(a, b));
    }
    // Each of these must be refused whatever the scalar, so their number is the refusal count that
    // the test expects.
    const char* const low_order[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    };
    for (const char* point : low_order)
        cases.push_back(x25519_case(g.bytes(32), from_hex(point)));
    return cases;
}

// Sends the whole table to the oracle in one run and pairs answers with cases by position, so the
// oracle has to print exactly one line per request and in the same order.
TEST(HostPacketCryptoOracle, MatchesPythonCryptography) {
    const std::vector<Case> cases = build_cases();
    ASSERT_GE(cases.size(), 300u);
    std::string requests;
    for (const auto& c : cases)
        requests += c.request + "\n";
    const auto oracle = drav_test::run_python("crypto_oracle.py", {}, requests);
    ASSERT_EQ(oracle.status, 0) << oracle.err;

    std::istringstream lines(oracle.out);
    std::string line;
    std::size_t index = 0, refusals = 0, authentication_failures = 0, empty_messages = 0;
    while (std::getline(lines, line)) {
        // Stops at a surplus line before it would index past the end of `cases`; too few lines are
        // caught by the count after the loop.
        ASSERT_LT(index, cases.size());
        EXPECT_EQ(cases[index].host_answer, line)
            << "case " << index << ": " << cases[index].request.substr(0, 200);
        // These tallies read the oracle's line, not the host's answer, so they show that the
        // reference itself refused or rejected the expected number of cases.
        refusals += line == "{\"error\": \"refused\"}";
        authentication_failures += line == "{\"error\": \"authentication\"}";
        // Only seal requests carry a "pt" field, so open requests for empty messages are not
        // counted.
        empty_messages += cases[index].request.find("\"pt\": \"\"") != std::string::npos;
        ++index;
    }
    EXPECT_EQ(index, cases.size());
    // The table covers what it claims to.
    EXPECT_EQ(refusals, 7u);
    // One per AEAD round, from the opening with a flipped bit; the intact openings must add none.
    EXPECT_EQ(authentication_failures, 60u);
    EXPECT_GE(empty_messages, 2u);  // with and without associated data
}

}  // namespace

}  // namespace crypto_differential_test
