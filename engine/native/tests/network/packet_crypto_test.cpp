// The host's packet cryptography through its table functions and module functions: the RFC
// vectors, the empty message with associated data, argument checks and cleared outputs.

#include "drav_native/network/packet_crypto.h"
#include "network_test_support.h"
#include "packet_crypto_vectors.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace packet_crypto_test {

namespace {

using namespace drav_native_test;
using namespace drav_host_api_test;

// RFC 8439 section 2.8.2.
const Bytes kKey = from_hex(kRfc8439Seal.key);
const Bytes kNonce = from_hex(kRfc8439Seal.nonce);
const Bytes kAad = from_hex(kRfc8439Seal.aad);
const std::string kPlaintext(kRfc8439Seal.plaintext);

// Seals into buffers prefilled with 0xAA, so bytes the host did not write stand out. Empty inputs
// go in as null, but the ciphertext pointer always has a real address, because a null one is
// refused even for an empty message.
std::int32_t seal(const Bytes& key, const Bytes& nonce, const Bytes& ad, const Bytes& pt, Bytes& ct,
                  std::array<std::uint8_t, 16>& tag) {
    ct.assign(pt.size(), 0xAA);
    tag.fill(0xAA);
    std::uint8_t nothing = 0;
    return dravProductApplicationHostPacketCryptoAeadSealV1(
        nullptr, key.data(), nonce.data(), ad.empty() ? nullptr : ad.data(), ad.size(),
        pt.empty() ? nullptr : pt.data(), pt.size(), ct.empty() ? &nothing : ct.data(), ct.size(),
        tag.data());
}

// The mirror of seal(). The plaintext is refilled with 0xAA on each call, so a test can reuse one
// buffer and still tell that this call cleared it. `pt` must not be the same object as `ct`, since
// the refill would overwrite the input.
std::int32_t open(const Bytes& key, const Bytes& nonce, const Bytes& ad, const Bytes& ct,
                  const std::array<std::uint8_t, 16>& tag, Bytes& pt) {
    pt.assign(ct.size(), 0xAA);
    std::uint8_t nothing = 0;
    return dravProductApplicationHostPacketCryptoAeadOpenV1(
        nullptr, key.data(), nonce.data(), ad.empty() ? nullptr : ad.data(), ad.size(),
        ct.empty() ? nullptr : ct.data(), ct.size(), pt.empty() ? &nothing : pt.data(), pt.size(),
        tag.data());
}

// Asks both ways in, the module function and the table function, which must agree.
TEST(HostPacketCrypto, IsAvailable) {
    EXPECT_EQ(networkCryptoAvailable(), 1);
    EXPECT_EQ(dravProductApplicationHostPacketCryptoAvailableV1(nullptr), 1);
}

// Checks the sealing vector in both directions, then a second vector by opening only. Comparing
// with published bytes matters here: a round trip alone would also pass if seal and open shared
// the same mistake.
TEST(HostPacketCrypto, ChaCha20Poly1305Rfc8439) {
    const Bytes pt = bytes_of(kPlaintext);
    // Guards the text constant, so a damaged plaintext is reported as such and not as a cipher
    // fault.
    ASSERT_EQ(pt.size(), 114u);
    Bytes ct;
    std::array<std::uint8_t, 16> tag;
    ASSERT_EQ(seal(kKey, kNonce, kAad, pt, ct, tag), 0);
    EXPECT_EQ(to_hex(ct), kRfc8439Seal.ciphertext);
    EXPECT_EQ(to_hex(tag), kRfc8439Seal.tag);
    Bytes opened;
    ASSERT_EQ(open(kKey, kNonce, kAad, ct, tag, opened), 0);
    EXPECT_EQ(opened, pt);

    const auto& a5 = kRfc8439Open;
    Bytes pt5;
    ASSERT_EQ(open(from_hex(a5.key), from_hex(a5.nonce), from_hex(a5.aad), from_hex(a5.ciphertext),
                   hex_array<16>(a5.tag), pt5),
              0);
    // The support header gives this plaintext by its size, its start and its end, so those three
    // are compared and not the whole text.
    const std::string text(pt5.begin(), pt5.end());
    EXPECT_EQ(text.size(), a5.plaintext_size);
    EXPECT_TRUE(text.starts_with(a5.plaintext_start));
    EXPECT_TRUE(text.ends_with(a5.plaintext_end));
}

// Alters one input at a time and leaves the rest intact, so each failure belongs to that input
// alone. Both properties count: the status is -4, and no unauthenticated plaintext is left in the
// output.
TEST(HostPacketCrypto, AnyChangeFailsAuthenticationAndLeavesNoPlaintext) {
    const Bytes pt = bytes_of(kPlaintext);
    Bytes ct;
    std::array<std::uint8_t, 16> tag;
    ASSERT_EQ(seal(kKey, kNonce, kAad, pt, ct, tag), 0);

    Bytes opened;
    auto bad_tag = tag;
    bad_tag[0] ^= 0x01;
    EXPECT_EQ(open(kKey, kNonce, kAad, ct, bad_tag, opened), -4);
    EXPECT_TRUE(all_zero(opened));
    Bytes bad_ct = ct;
    // Index 113 is the last byte of the 114-byte message, so the change shows that authentication
    // reaches the very end.
    bad_ct[113] ^= 0x80;
    EXPECT_EQ(open(kKey, kNonce, kAad, bad_ct, tag, opened), -4);
    EXPECT_TRUE(all_zero(opened));
    Bytes bad_aad = kAad;
    bad_aad[0] ^= 0x01;
    EXPECT_EQ(open(kKey, kNonce, bad_aad, ct, tag, opened), -4);
    EXPECT_TRUE(all_zero(opened));
    // Dropping the associated data altogether must fail just as changing it does.
    EXPECT_EQ(open(kKey, kNonce, {}, ct, tag, opened), -4);
    EXPECT_TRUE(all_zero(opened));
    Bytes bad_nonce = kNonce;
    bad_nonce[11] ^= 0x01;
    EXPECT_EQ(open(kKey, bad_nonce, kAad, ct, tag, opened), -4);
    EXPECT_TRUE(all_zero(opened));
}

// The associated-data step must not count as produced message bytes.
TEST(HostPacketCrypto, EmptyMessageWithAssociatedData) {
    Bytes ct;
    std::array<std::uint8_t, 16> tag;
    ASSERT_EQ(seal(kKey, kNonce, kAad, {}, ct, tag), 0);
    // With no ciphertext to compare, the tag is the only output that shows the associated data was
    // processed.
    EXPECT_EQ(to_hex(tag), "e622e5647a38d967a7ecbcb46c7f675c");
    Bytes opened;
    EXPECT_EQ(open(kKey, kNonce, kAad, {}, tag, opened), 0);
    auto bad = tag;
    bad[15] ^= 0x40;
    EXPECT_EQ(open(kKey, kNonce, kAad, {}, bad, opened), -4);

    // The module functions take the same path.
    std::array<std::uint8_t, 16> module_tag{};
    std::uint8_t out = 0;
    // Null message, length 0, and a real output address with capacity 0: the same shape that the
    // seal() helper passes to the table function.
    ASSERT_EQ(networkCryptoAeadSeal(kKey.data(), kNonce.data(), kAad.data(), kAad.size(), nullptr,
                                    0, &out, 0, module_tag.data()),
              0);
    EXPECT_EQ(module_tag, tag);

    // Nothing at all: a tag over nothing, still authenticated.
    ASSERT_EQ(seal(kKey, kNonce, {}, {}, ct, tag), 0);
    EXPECT_FALSE(all_zero(tag));
    EXPECT_EQ(open(kKey, kNonce, {}, {}, tag, opened), 0);
    // The tag was made without associated data, so adding some at opening has to fail even though
    // the message is empty on both sides.
    EXPECT_EQ(open(kKey, kNonce, kAad, {}, tag, opened), -4);
    bad = tag;
    bad[0] ^= 1;
    EXPECT_EQ(open(kKey, kNonce, {}, {}, bad, opened), -4);
}

// Covers X25519 in three ways: single published results, a long chain in which each output feeds
// the next call, and a full key agreement.
TEST(HostPacketCrypto, X25519Rfc7748) {
    // Takes and returns hex so that one call's result can be the next call's input, as with the
    // public keys further down. The status is checked inside, so callers compare only the value.
    auto x25519 = [](std::string_view scalar, std::string_view u) {
        std::array<std::uint8_t, 32> out;
        out.fill(0xAA);
        const auto k = hex_array<32>(scalar);
        const auto p = hex_array<32>(u);
        EXPECT_EQ(
            dravProductApplicationHostPacketCryptoX25519V1(nullptr, k.data(), p.data(), out.data()),
            0);
        return to_hex(out);
    };
    // Section 5.2; the second u has its top bit set, which the function masks itself.
    EXPECT_EQ(x25519("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
                     "e6dcad28f1175b21a1e7bb964e9fa36807245db1ba4e327d319666a86bdd3fcc"),
              "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
    EXPECT_EQ(x25519("4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
                     "e52e2b49691047769a1e3394e37da934822ab8a627a856c8c0caa7a29a469442"),
              "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957");

    // Section 5.2 iterations: k and u start as 9; each round k, u = X25519(k, u), k.
    auto k = hex_array<32>("0900000000000000000000000000000000000000000000000000000000000000");
    auto u = k;
    for (int round = 1; round <= 1000; ++round) {
        // A separate output array, because k is still needed as the next u after the call.
        std::array<std::uint8_t, 32> next{};
        ASSERT_EQ(networkCryptoX25519(k.data(), u.data(), next.data()), 0);
        // The old k has to move to u before k is overwritten; swapped, both would hold the new
        // value and the chain would leave the published sequence.
        u = k;
        k = next;
        // An early checkpoint: if round 1 is right and the final value is wrong, the fault lies in
        // some later input and not in the basic call.
        if (round == 1) {
            EXPECT_EQ(to_hex(k),
                      "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
        }
    }
    EXPECT_EQ(to_hex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");

    // Section 6.1: public keys are the private keys times the base point; both sides agree.
    const char* const alice = "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";
    const char* const bob = "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb";
    const char* const base = "0900000000000000000000000000000000000000000000000000000000000000";
    const std::string alice_public = x25519(alice, base);
    const std::string bob_public = x25519(bob, base);
    EXPECT_EQ(alice_public, "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(bob_public, "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const char* const shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    // Each side combines its own private key with the other's public key, and both must reach the
    // same published secret.
    EXPECT_EQ(x25519(alice, bob_public), shared);
    EXPECT_EQ(x25519(bob, alice_public), shared);
}

// Makes one pair through the table function and one through the module function, then lets them
// agree on a secret, which shows that keys from either are interchangeable.
TEST(HostPacketCrypto, GeneratedKeyPairsAgree) {
    std::array<std::uint8_t, 32> a_private, a_public, b_private, b_public;
    a_private.fill(0xAA);
    a_public.fill(0xAA);
    ASSERT_EQ(dravProductApplicationHostPacketCryptoGenerateX25519V1(nullptr, a_private.data(),
                                                                     a_public.data()),
              0);
    ASSERT_EQ(networkCryptoGenerateX25519KeyPair(b_private.data(), b_public.data()), 0);
    // Two pairs that came out equal would mean the generator returns fixed keys; the agreement
    // check below would not notice that.
    EXPECT_NE(a_private, b_private);
    EXPECT_NE(a_public, b_public);

    // The public key is the private key times the base point.
    std::array<std::uint8_t, 32> base{9}, derived{};
    ASSERT_EQ(networkCryptoX25519(a_private.data(), base.data(), derived.data()), 0);
    EXPECT_EQ(derived, a_public);

    std::array<std::uint8_t, 32> ab{}, ba{};
    ASSERT_EQ(networkCryptoX25519(a_private.data(), b_public.data(), ab.data()), 0);
    ASSERT_EQ(networkCryptoX25519(b_private.data(), a_public.data(), ba.data()), 0);
    EXPECT_EQ(ab, ba);
    // Two all-zero secrets would also compare equal, so equality alone is not enough.
    EXPECT_FALSE(all_zero(ab));
}

TEST(HostPacketCrypto, HkdfRfc5869) {
    for (const auto& c : rfc5869_vectors()) {
        SCOPED_TRACE(c.name);
        // The output length follows from the expected hex, two digits to a byte: 84 digits ask for
        // 42 bytes. HKDF is sensitive to this only in where the output stops, so the length has to
        // come from the vector.
        Bytes okm(std::string_view(c.okm).size() / 2, 0xAA);
        // An absent salt or info is passed as null with length 0, which must be accepted and not
        // treated as a missing argument.
        ASSERT_EQ(dravProductApplicationHostPacketCryptoHkdfSha256V1(
                      nullptr, c.ikm.data(), c.ikm.size(), c.salt.empty() ? nullptr : c.salt.data(),
                      c.salt.size(), c.info.empty() ? nullptr : c.info.data(), c.info.size(),
                      okm.data(), okm.size()),
                  0);
        EXPECT_EQ(to_hex(okm), c.okm);
    }
}

TEST(HostPacketCrypto, HmacSha256Rfc4231) {
    for (const auto& c : rfc4231_vectors()) {
        std::array<std::uint8_t, 32> mac;
        mac.fill(0xAA);
        ASSERT_EQ(
            dravProductApplicationHostPacketCryptoHmacSha256V1(
                nullptr, c.key.data(), c.key.size(), c.data.data(), c.data.size(), mac.data()),
            0)
            << c.number;
        const std::string expected = c.mac;
        // RFC 4231 includes a truncated result, so only as many digits as the vector gives are
        // compared. An expected value of 32 digits checks the first 16 bytes of the mac.
        EXPECT_EQ(to_hex(mac).substr(0, expected.size()), expected) << c.number;
    }
}

// With such a peer key the shared secret would be zero whatever the private key is, so both sides'
// contribution is lost. The host must report -3 and not hand out a zero secret as a success.
TEST(HostPacketCrypto, LowOrderPeerKeysAreRefused) {
    const auto scalar =
        hex_array<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const char* const low_order[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    };
    for (const char* peer : low_order) {
        std::array<std::uint8_t, 32> out;
        // Prefilled so that the zero check proves the host cleared the output.
        out.fill(0xAA);
        const auto p = hex_array<32>(peer);
        EXPECT_EQ(dravProductApplicationHostPacketCryptoX25519V1(nullptr, scalar.data(), p.data(),
                                                                 out.data()),
                  -3)
            << peer;
        EXPECT_TRUE(all_zero(out)) << peer;
    }
}

// The table function has three results: 1 for equal, 0 for different and -2 for arguments it
// refuses. The module function has only 1 and 0.
TEST(HostPacketCrypto, ConstantTimeEqual) {
    const Bytes a(4096, 0x5A);
    Bytes b = a;
    EXPECT_EQ(dravProductApplicationHostPacketCryptoConstantTimeEqualV1(nullptr, a.data(), b.data(),
                                                                        4096),
              1);
    // The difference sits in the very last byte. Comparing 4096 bytes must find it, while
    // comparing 4095 stops just before it and must report equal.
    b[4095] ^= 1;
    EXPECT_EQ(dravProductApplicationHostPacketCryptoConstantTimeEqualV1(nullptr, a.data(), b.data(),
                                                                        4096),
              0);
    EXPECT_EQ(dravProductApplicationHostPacketCryptoConstantTimeEqualV1(nullptr, a.data(), b.data(),
                                                                        4095),
              1);
    // One byte over the limit is refused even though the buffer is compared with itself, so the
    // length check comes before any answer about the contents.
    const Bytes big(4097, 1);
    EXPECT_EQ(dravProductApplicationHostPacketCryptoConstantTimeEqualV1(nullptr, big.data(),
                                                                        big.data(), 4097),
              -2);
    // Zero bytes are a refusal and not a match, so a caller that lost its length cannot read the
    // result as equal.
    EXPECT_EQ(
        dravProductApplicationHostPacketCryptoConstantTimeEqualV1(nullptr, a.data(), a.data(), 0),
        -2);
    EXPECT_EQ(
        dravProductApplicationHostPacketCryptoConstantTimeEqualV1(nullptr, nullptr, a.data(), 1),
        -2);
    // The module function counts what it cannot compare as different.
    EXPECT_EQ(networkCryptoConstantTimeEqual(nullptr, a.data(), 4), 0);
    EXPECT_EQ(networkCryptoConstantTimeEqual(a.data(), a.data(), 0), 0);
    EXPECT_EQ(networkCryptoConstantTimeEqual(a.data(), a.data(), 4), 1);
}

// Clears 4100 of 4200 bytes, which is more than the 4096 that the other calls accept, so that
// limit does not apply to cleansing.
TEST(HostPacketCrypto, Cleanse) {
    Bytes secret(4200, 0x5A);
    dravProductApplicationHostPacketCryptoCleanseV1(nullptr, secret.data(), 4100);
    EXPECT_TRUE(all_zero({secret.data(), 4100}));
    // The first byte past the requested length must survive; index 4100 is the 4101st byte.
    EXPECT_EQ(secret[4100], 0x5A);
    dravProductApplicationHostPacketCryptoCleanseV1(nullptr, nullptr, 8);  // nothing to do
    // A valid pointer with length 0 must leave the byte it points at untouched.
    dravProductApplicationHostPacketCryptoCleanseV1(nullptr, secret.data() + 4100, 0);
    EXPECT_EQ(secret[4100], 0x5A);
}

// Every refusal of a table function: -2, and the outputs it was given are zero.
TEST(HostPacketCrypto, TableFunctionsRefuseBadArguments) {
    // Valid key, nonce and message next to one oversized buffer. Each case below starts from valid
    // values and breaks a single argument, so the refusal can be put down to it.
    const Bytes k32(32, 1), n12(12, 2), big(4097, 3), some(8, 4);
    std::array<std::uint8_t, 32> out;
    std::array<std::uint8_t, 16> tag;
    Bytes buffer;
    struct Case {
        const char* name;
        // The calls are stored and run later in the loop. They capture the locals by reference, so
        // they use the contents that reset() has just put in place.
        std::function<std::int32_t()> call;
        std::span<const std::uint8_t> output;
    };
    // All the cases share these outputs. Without a refill, `out` or `tag` could still be zero from
    // the previous case, and its check would pass for the wrong reason.
    auto reset = [&] {
        out.fill(0xAA);
        tag.fill(0xAA);
        buffer.assign(8, 0xAA);
    };
    const std::vector<Case> cases = {
        {"hmac key of 4097 bytes",
         [&] {
             // 4097 is one past the limit; LimitsAreInclusive shows that 4096 is accepted.
             return dravProductApplicationHostPacketCryptoHmacSha256V1(
                 nullptr, big.data(), big.size(), some.data(), some.size(), out.data());
         },
         out},
        {"hmac empty key",
         [&] {
             // The key pointer is valid and only its length is 0. The null message with length 0
             // is allowed, so it is not the cause of the refusal.
             return dravProductApplicationHostPacketCryptoHmacSha256V1(nullptr, k32.data(), 0,
                                                                       nullptr, 0, out.data());
         },
         out},
        {"hmac null key",
         [&] {
             return dravProductApplicationHostPacketCryptoHmacSha256V1(nullptr, nullptr, 32,
                                                                       nullptr, 0, out.data());
         },
         out},
        {"hmac null message with a length",
         [&] {
             // Null is acceptable only together with length 0; a length of 1 turns it into a
             // missing argument.
             return dravProductApplicationHostPacketCryptoHmacSha256V1(nullptr, k32.data(), 32,
                                                                       nullptr, 1, out.data());
         },
         out},
        {"hmac message of 4097 bytes",
         [&] {
             return dravProductApplicationHostPacketCryptoHmacSha256V1(
                 nullptr, k32.data(), 32, big.data(), big.size(), out.data());
         },
         out},
        {"hkdf output of 0 bytes",
         [&] {
             // There is no output to look at when 0 bytes are requested, so this case rests on its
             // status.
             return dravProductApplicationHostPacketCryptoHkdfSha256V1(
                 nullptr, k32.data(), 32, nullptr, 0, nullptr, 0, buffer.data(), 0);
         },
         {}},
        {"hkdf empty input key",
         [&] {
             // HKDF itself is defined for an empty input key; the refusal is a rule of this host.
             return dravProductApplicationHostPacketCryptoHkdfSha256V1(
                 nullptr, k32.data(), 0, nullptr, 0, nullptr, 0, buffer.data(), buffer.size());
         },
         buffer},
        {"hkdf salt of 4097 bytes",
         [&] {
             return dravProductApplicationHostPacketCryptoHkdfSha256V1(
                 nullptr, k32.data(), 32, big.data(), big.size(), nullptr, 0, buffer.data(),
                 buffer.size());
         },
         buffer},
        {"hkdf null info with a length",
         [&] {
             // The same rule as for the HMAC message, applied to an optional input: claiming 3
             // bytes behind a null pointer is refused.
             return dravProductApplicationHostPacketCryptoHkdfSha256V1(
                 nullptr, k32.data(), 32, nullptr, 0, nullptr, 3, buffer.data(), buffer.size());
         },
         buffer},
        {"hkdf input key of 4097 bytes",
         [&] {
             return dravProductApplicationHostPacketCryptoHkdfSha256V1(
                 nullptr, big.data(), big.size(), nullptr, 0, nullptr, 0, buffer.data(),
                 buffer.size());
         },
         buffer},
        {"key pair without a public output",
         [&] {
             // The private half has somewhere to go, but it must come back as zeros: a caller
             // never gets half of a pair.
             return dravProductApplicationHostPacketCryptoGenerateX25519V1(nullptr, out.data(),
                                                                           nullptr);
         },
         out},
        {"x25519 without a peer",
         [&] {
             return dravProductApplicationHostPacketCryptoX25519V1(nullptr, k32.data(), nullptr,
                                                                   out.data());
         },
         out},
        {"seal with a shorter ciphertext",
         [&] {
             // The message has 8 bytes and the ciphertext room for 7. The tag has to be zero, so
             // nothing that looks like a finished seal is left behind.
             return dravProductApplicationHostPacketCryptoAeadSealV1(
                 nullptr, k32.data(), n12.data(), nullptr, 0, some.data(), some.size(),
                 buffer.data(), 7, tag.data());
         },
         tag},
        {"seal without a tag",
         [&] {
             return dravProductApplicationHostPacketCryptoAeadSealV1(
                 nullptr, k32.data(), n12.data(), nullptr, 0, some.data(), some.size(),
                 buffer.data(), buffer.size(), nullptr);
         },
         buffer},
        {"seal without a nonce",
         [&] {
             return dravProductApplicationHostPacketCryptoAeadSealV1(
                 nullptr, k32.data(), nullptr, nullptr, 0, some.data(), some.size(), buffer.data(),
                 buffer.size(), tag.data());
         },
         buffer},
        {"seal associated data of 4097 bytes",
         [&] {
             // Associated data has its own limit check; the 8-byte message here is well within
             // bounds.
             return dravProductApplicationHostPacketCryptoAeadSealV1(
                 nullptr, k32.data(), n12.data(), big.data(), big.size(), some.data(), some.size(),
                 buffer.data(), buffer.size(), tag.data());
         },
         tag},
        {"seal null ciphertext for an empty message",
         [&] {
             // The output pointer is required even when no byte will be written, which is why the
             // helpers above pass the address of a spare byte.
             return dravProductApplicationHostPacketCryptoAeadSealV1(
                 nullptr, k32.data(), n12.data(), nullptr, 0, nullptr, 0, nullptr, 0, tag.data());
         },
         tag},
        {"open with a longer plaintext",
         [&] {
             // Here the output is larger than needed, 8 bytes for a 7-byte ciphertext, and is
             // still refused. Together with the shorter ciphertext above, this means the two
             // lengths must be equal; spare capacity is not accepted.
             return dravProductApplicationHostPacketCryptoAeadOpenV1(
                 nullptr, k32.data(), n12.data(), nullptr, 0, some.data(), 7, buffer.data(),
                 buffer.size(), tag.data());
         },
         buffer},
        {"open without a tag",
         [&] {
             return dravProductApplicationHostPacketCryptoAeadOpenV1(
                 nullptr, k32.data(), n12.data(), nullptr, 0, some.data(), some.size(),
                 buffer.data(), buffer.size(), nullptr);
         },
         buffer},
        {"open without a key",
         [&] {
             return dravProductApplicationHostPacketCryptoAeadOpenV1(
                 nullptr, nullptr, n12.data(), nullptr, 0, some.data(), some.size(), buffer.data(),
                 buffer.size(), tag.data());
         },
         buffer},
        {"open null ciphertext with a length",
         [&] {
             // Contrast with EmptyMessageWithAssociatedData, where a null ciphertext of length 0
             // opens successfully.
             return dravProductApplicationHostPacketCryptoAeadOpenV1(
                 nullptr, k32.data(), n12.data(), nullptr, 0, nullptr, 8, buffer.data(),
                 buffer.size(), tag.data());
         },
         buffer},
    };
    for (const auto& c : cases) {
        reset();
        // -2 is the code for bad arguments, apart from -3 for a refused peer key and -4 for failed
        // authentication, so callers can tell misuse from hostile input.
        EXPECT_EQ(c.call(), -2) << c.name;
        EXPECT_TRUE(all_zero(c.output)) << c.name;
    }
}

// Puts each variable-length input at exactly 4096 bytes, all at once within a call. With the
// 4097-byte refusals above, this pins the limit from both sides.
TEST(HostPacketCrypto, LimitsAreInclusive) {
    const Bytes max(4096, 7);
    std::array<std::uint8_t, 32> mac{};
    EXPECT_EQ(dravProductApplicationHostPacketCryptoHmacSha256V1(
                  nullptr, max.data(), max.size(), max.data(), max.size(), mac.data()),
              0);
    // 4096 bytes are 128 blocks of SHA-256 output, within the 255 blocks that HKDF allows.
    Bytes okm(4096);
    EXPECT_EQ(dravProductApplicationHostPacketCryptoHkdfSha256V1(
                  nullptr, max.data(), max.size(), max.data(), max.size(), max.data(), max.size(),
                  okm.data(), okm.size()),
              0);
    EXPECT_FALSE(all_zero(okm));
    Bytes ct, pt;
    std::array<std::uint8_t, 16> tag;
    ASSERT_EQ(seal(Bytes(32, 1), Bytes(12, 2), max, max, ct, tag), 0);
    ASSERT_EQ(open(Bytes(32, 1), Bytes(12, 2), max, ct, tag, pt), 0);
    EXPECT_EQ(pt, max);
}

// The outputs of one round of every call that uses a shared algorithm: seal, open, HMAC, HKDF.
struct RoundOutputs {
    Bytes ciphertext;
    std::array<std::uint8_t, 16> tag{};
    Bytes opened;
    std::array<std::uint8_t, 32> mac{};
    // Sized in advance because its size is the length requested from HKDF; 96 bytes take three
    // 32-byte blocks of the expand step.
    Bytes okm = Bytes(96);
    std::int32_t status = 0;  // the first non-zero result, if any

    // Compares the status along with the bytes, so a call that fails in one run and succeeds in
    // another counts as a difference.
    friend bool operator==(const RoundOutputs&, const RoundOutputs&) = default;
};

// Depends on `round` alone, with no randomness, so results can be compared across time and
// threads. Round 5 uses key bytes of 6, nonce bytes of 5 and message bytes of 35; in higher rounds
// the message byte wraps, as 63 * 7 = 441 becomes 185.
RoundOutputs round_outputs(std::uint8_t round) {
    RoundOutputs out;
    const Bytes key(32, static_cast<std::uint8_t>(round + 1));
    const Bytes nonce(12, round);
    const Bytes message(300, static_cast<std::uint8_t>(round * 7));
    // Keeps the first failure and lets the later calls run, so the status names the earliest
    // problem.
    auto note = [&](std::int32_t status) {
        if (out.status == 0) out.status = status;
    };
    note(seal(key, nonce, kAad, message, out.ciphertext, out.tag));
    // Works on the ciphertext and tag just produced, so it has to follow the seal.
    note(open(key, nonce, kAad, out.ciphertext, out.tag, out.opened));
    note(dravProductApplicationHostPacketCryptoHmacSha256V1(
        nullptr, key.data(), key.size(), message.data(), message.size(), out.mac.data()));
    // Reuses the round's values: the key as input key, the nonce as salt and the message as info.
    note(dravProductApplicationHostPacketCryptoHkdfSha256V1(
        nullptr, key.data(), key.size(), nonce.data(), nonce.size(), message.data(), message.size(),
        out.okm.data(), out.okm.size()));
    return out;
}

// Releasing must be invisible to callers: the next call has to work again by itself, with no step
// to set things up in between.
TEST(HostPacketCrypto, ReleasingTheSharedAlgorithmsChangesNoOutput) {
    const RoundOutputs before = round_outputs(5);
    // Checked first, because two runs that failed in the same way would also compare equal.
    ASSERT_EQ(before.status, 0);
    networkCryptoRelease();
    EXPECT_EQ(round_outputs(5), before);
    // Twice in a row, and before anything was fetched again, is harmless too.
    networkCryptoRelease();
    networkCryptoRelease();
    // Asked directly after two releases, so availability may not depend on an earlier cipher call
    // having prepared anything.
    EXPECT_EQ(networkCryptoAvailable(), 1);
    EXPECT_EQ(round_outputs(5), before);

    // Still the published vector after a release.
    networkCryptoRelease();
    Bytes ct;
    std::array<std::uint8_t, 16> tag;
    // The comparisons above are only between the host's own results; this one ties the state after
    // a release to the published bytes.
    ASSERT_EQ(seal(kKey, kNonce, kAad, bytes_of(kPlaintext), ct, tag), 0);
    EXPECT_EQ(to_hex(ct), kRfc8439Seal.ciphertext);
    EXPECT_EQ(to_hex(tag), kRfc8439Seal.tag);
}

// Checks that a release on one thread does not disturb calls in progress on others. The expected
// results are computed before any thread starts and are only read afterwards, so they need no
// lock.
TEST(HostPacketCrypto, CallsOnFourThreadsWhileAFifthReleasesMatchASingleThread) {
    constexpr int kRounds = 64;
    std::vector<RoundOutputs> expected;
    for (int r = 0; r < kRounds; ++r)
        expected.push_back(round_outputs(static_cast<std::uint8_t>(r)));

    // Set to the number of workers before any of them starts. Counting up inside the threads would
    // let the releasing thread see 0 and leave before the work begins.
    std::atomic<int> running{4};
    std::atomic<int> mismatches{0};
    std::atomic<int> releases{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int pass = 0; pass < 4; ++pass)
                for (int r = 0; r < kRounds; ++r) {
                    // Staggers the threads by 16 rounds, so at the same step they work with
                    // different keys and messages, and state leaking between calls would show.
                    // Thread 3 at r = 20 handles round (20 + 48) % 64 = 4. Each thread still
                    // covers all 64 rounds in a pass.
                    const int round = (r + 16 * t) % kRounds;
                    if (round_outputs(static_cast<std::uint8_t>(round)) != expected[round])
                        ++mismatches;
                }
            // Comes after the last call, so the releasing thread keeps going until every worker
            // has finished.
            --running;
        });
    }
    threads.emplace_back([&] {
        while (running.load() > 0) {
            networkCryptoRelease();
            ++releases;
            // Gives the workers a chance to run between releases, as this loop has nothing to wait
            // on.
            std::this_thread::yield();
        }
    });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Guards against an empty success: if the workers had finished before the fifth thread got
    // going, no release would have been tried against them.
    EXPECT_GT(releases.load(), 0);
}

}  // namespace

}  // namespace packet_crypto_test
