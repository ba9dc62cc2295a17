/*
 * Runs a PacketCrypto through published known answers and then through its failure rules. The
 * entry point at the end calls one helper per standard and a last one for limits; they share
 * nothing but the crypto object. A failed ASSERT leaves only its own helper, so the later sections
 * still run. Many output buffers start as 0xAA, so that a check for zeros shows the call itself
 * wiped them.
 */
#include "packet_crypto_conformance.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "drav_test/bytes.h"
#include "packet_crypto_vectors.h"

namespace drav_host_api_test {

using drav_host_api::HostPacketCryptoErrorKind;
using drav_test::all_zero;
using drav_test::as_span;
using drav_test::Bytes;
using drav_test::from_hex;
using drav_test::hex_array;
using drav_test::to_hex;

namespace {

// Sealing and opening use separate vectors, so a mistake made the same way in both directions
// can't cancel itself out.
void chacha_rfc8439(drav_host_api::PacketCrypto& crypto) {
    const auto& seal = kRfc8439Seal;
    // The ciphertext is exactly as long as the plaintext, because the tag goes to an output of its
    // own.
    Bytes ciphertext(seal.plaintext.size(), 0xAA);
    std::array<std::uint8_t, 16> tag{};
    ASSERT_TRUE(crypto.aead_seal(hex_array<32>(seal.key), hex_array<12>(seal.nonce),
                                 from_hex(seal.aad), as_span(seal.plaintext), ciphertext, tag));
    EXPECT_EQ(to_hex(ciphertext), seal.ciphertext);
    EXPECT_EQ(to_hex(tag), seal.tag);

    const auto& open = kRfc8439Open;
    const auto key5 = hex_array<32>(open.key);
    const auto nonce5 = hex_array<12>(open.nonce);
    const Bytes aad5 = from_hex(open.aad);
    const Bytes ct5 = from_hex(open.ciphertext);
    auto tag5 = hex_array<16>(open.tag);
    Bytes opened(ct5.size(), 0xAA);
    ASSERT_TRUE(crypto.aead_open(key5, nonce5, aad5, ct5, tag5, opened));
    // The vector gives the opened text only by its length and its two ends, so those three are
    // compared instead of the whole.
    const std::string text(opened.begin(), opened.end());
    EXPECT_EQ(text.size(), open.plaintext_size);
    EXPECT_TRUE(text.starts_with(open.plaintext_start));
    EXPECT_TRUE(text.ends_with(open.plaintext_end));

    // A tag that does not authenticate: failure 2, and no plaintext left behind.
    tag5[15] ^= 1;
    // Replaces the plaintext left by the successful call, so the zeros expected below can come
    // only from the refused one.
    std::fill(opened.begin(), opened.end(), 0xAA);
    const auto refused = crypto.aead_open(key5, nonce5, aad5, ct5, tag5, opened);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HostPacketCryptoErrorKind::AuthenticationFailed);
    // Pins the number as well as the name, so reordering the error kinds fails here.
    EXPECT_EQ(static_cast<int>(refused.error().kind), 2);
    EXPECT_TRUE(all_zero(opened));
}

void x25519_rfc7748(drav_host_api::PacketCrypto& crypto) {
    struct Case {
        const char* scalar;
        const char* u;
        const char* out;
    };
    const Case cases[] = {
        {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
         "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
         "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
        {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
         "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
         "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
        // Section 6.1: each side's private key with the other's public key.
        {"77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
         "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
         "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
        {"5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
         "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a",
         "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
        // Section 6.1: the public keys are the private keys times the base point 9.
        {"77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
         "0900000000000000000000000000000000000000000000000000000000000000",
         "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"},
    };
    // Scalars and u values go in exactly as published. The first scalar starts with byte a5, whose
    // low three bits are not clear, and the second u ends in 93, whose top bit is set; the
    // implementation must do the clamping and masking itself.
    for (const auto& c : cases) {
        std::array<std::uint8_t, 32> out{};
        ASSERT_TRUE(crypto.x25519(hex_array<32>(c.scalar), hex_array<32>(c.u), out)) << c.scalar;
        EXPECT_EQ(to_hex(out), c.out);
    }
    // Section 5.2: k and u start at 9; each round k, u = X25519(k, u), k.
    std::array<std::uint8_t, 32> k =
        hex_array<32>("0900000000000000000000000000000000000000000000000000000000000000");
    std::array<std::uint8_t, 32> u = k;
    for (int round = 1; round <= 1000; ++round) {
        // A separate output keeps both inputs intact during the call.
        std::array<std::uint8_t, 32> next{};
        ASSERT_TRUE(crypto.x25519(k, u, next));
        // Must come before k is overwritten, since the old scalar is the next round's u.
        u = k;
        k = next;
        if (round == 1) {
            EXPECT_EQ(to_hex(k),
                      "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
        }
    }
    EXPECT_EQ(to_hex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");

    // A peer key of small order gives an all-zero secret, which is refused.
    std::array<std::uint8_t, 32> shared;
    // Starts as non-zero so that the refusal has to clear it. The scalar k is whatever the loop
    // left: a clamped scalar is a multiple of 8, so it takes a point of small order to zero
    // whatever its other bits are.
    shared.fill(0xAA);
    const std::array<std::uint8_t, 32> zero_key{};
    EXPECT_FALSE(crypto.x25519(k, zero_key, shared));
    EXPECT_TRUE(all_zero(shared));
}

void hkdf_rfc5869(drav_host_api::PacketCrypto& crypto) {
    for (const auto& c : rfc5869_vectors()) {
        SCOPED_TRACE(c.name);
        // Two hex digits make a byte, and the size of this buffer tells hkdf_sha256 how much to
        // produce: the 84 digits of A.1 ask for 42 bytes.
        Bytes okm(std::string_view(c.okm).size() / 2, 0xAA);
        ASSERT_TRUE(crypto.hkdf_sha256(c.ikm, c.salt, c.info, okm));
        EXPECT_EQ(to_hex(okm), c.okm);
    }
}

void hmac_rfc4231(drav_host_api::PacketCrypto& crypto) {
    for (const auto& c : rfc4231_vectors()) {
        std::array<std::uint8_t, 32> mac{};
        ASSERT_TRUE(crypto.hmac_sha256(c.key, c.data, mac)) << c.number;
        const std::string expected = c.mac;
        // Compares only as many digits as the vector gives: all 64 for most cases, the first 32
        // for the truncated case 5.
        EXPECT_EQ(to_hex(mac).substr(0, expected.size()), expected) << c.number;
    }
}

// Each refused call must name the right error kind and also zero its output, so a caller never
// finds stale or partial bytes there.
void limits(drav_host_api::PacketCrypto& crypto) {
    const Bytes big(4097, 1);
    const Bytes key(32, 7);
    std::array<std::uint8_t, 32> mac;
    mac.fill(0xAA);
    auto r = crypto.hmac_sha256(key, big, mac);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, HostPacketCryptoErrorKind::Capacity);
    EXPECT_TRUE(all_zero(mac));
    mac.fill(0xAA);
    // HMAC refuses an empty key, although HKDF accepts an empty salt and info in A.3.
    r = crypto.hmac_sha256({}, key, mac);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, HostPacketCryptoErrorKind::InvalidArgument);
    EXPECT_TRUE(all_zero(mac));

    std::array<std::uint8_t, 32> aead_key{};
    std::array<std::uint8_t, 12> nonce{};
    std::array<std::uint8_t, 16> tag;
    // As long as the input, so the call can fail only for size and not for a mismatch between the
    // two.
    Bytes out(4097, 0xAA);
    tag.fill(0xAA);
    r = crypto.aead_seal(aead_key, nonce, {}, big, out, tag);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, HostPacketCryptoErrorKind::Capacity);
    EXPECT_TRUE(all_zero(out));
    EXPECT_TRUE(all_zero(tag));
    Bytes short_out(10, 0xAA);
    // 11 bytes of plaintext against 10 of output: a mismatch is InvalidArgument, not Capacity.
    r = crypto.aead_seal(aead_key, nonce, {}, Bytes(11, 1), short_out, tag);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, HostPacketCryptoErrorKind::InvalidArgument);
    EXPECT_TRUE(all_zero(short_out));

    Bytes okm(4097, 0xAA);
    // Here only the requested output length is too large; the key is an ordinary 32 bytes.
    r = crypto.hkdf_sha256(key, {}, {}, okm);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, HostPacketCryptoErrorKind::Capacity);
    EXPECT_TRUE(all_zero(okm));

    // Different lengths are a plain "not equal", whereas two empty inputs, below, are an error and
    // not "equal".
    EXPECT_EQ(crypto.constant_time_equal(Bytes(3, 1), Bytes(4, 1)), false);
    EXPECT_EQ(crypto.constant_time_equal(Bytes(4, 1), Bytes(4, 1)), true);
    EXPECT_EQ(crypto.constant_time_equal(Bytes{1, 2, 3}, Bytes{1, 2, 4}), false);
    const auto empty = crypto.constant_time_equal({}, {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind, HostPacketCryptoErrorKind::InvalidArgument);

    Bytes secret(5, 0x5A);
    crypto.cleanse_secret(secret);
    EXPECT_TRUE(all_zero(secret));
}

}  // namespace

void check_packet_crypto_conformance(drav_host_api::PacketCrypto& crypto) {
    EXPECT_TRUE(crypto.packet_crypto_available());
    {
        // The braces end each trace before the next section, so a failure carries only the name of
        // its own standard.
        SCOPED_TRACE("RFC 8439");
        chacha_rfc8439(crypto);
    }
    {
        SCOPED_TRACE("RFC 7748");
        x25519_rfc7748(crypto);
    }
    {
        SCOPED_TRACE("RFC 5869");
        hkdf_rfc5869(crypto);
    }
    {
        SCOPED_TRACE("RFC 4231");
        hmac_rfc4231(crypto);
    }
    {
        SCOPED_TRACE("limits");
        limits(crypto);
    }
}

}  // namespace drav_host_api_test
