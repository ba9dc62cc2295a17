#include "packet_crypto_conformance.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "drav_test/bytes.h"

namespace drav_host_api_test {

using drav_host_api::HostPacketCryptoErrorKind;
using drav_test::all_zero;
using drav_test::as_span;
using drav_test::Bytes;
using drav_test::bytes_of;
using drav_test::from_hex;
using drav_test::to_hex;

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> fixed(std::string_view hex) {
    const Bytes bytes = from_hex(hex);
    std::array<std::uint8_t, N> out{};
    EXPECT_EQ(bytes.size(), N) << hex;
    for (std::size_t i = 0; i < N && i < bytes.size(); ++i)
        out[i] = bytes[i];
    return out;
}

void chacha_rfc8439(drav_host_api::PacketCrypto& crypto) {
    // RFC 8439 section 2.8.2.
    const auto key = fixed<32>("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
    const auto nonce = fixed<12>("070000004041424344454647");
    const Bytes aad = from_hex("50515253c0c1c2c3c4c5c6c7");
    const std::string plaintext =
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
        "future, sunscreen would be it.";
    Bytes ciphertext(plaintext.size(), 0xAA);
    std::array<std::uint8_t, 16> tag{};
    ASSERT_TRUE(crypto.aead_seal(key, nonce, aad, as_span(plaintext), ciphertext, tag));
    EXPECT_EQ(to_hex(ciphertext),
              "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282"
              "fafb69da92728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab3"
              "24e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d26586cec64b6116");
    EXPECT_EQ(to_hex(tag), "1ae10b594f09e26a7e902ecbd0600691");

    // RFC 8439 appendix A.5: decryption.
    const auto key5 = fixed<32>("1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0");
    const auto nonce5 = fixed<12>("000000000102030405060708");
    const Bytes aad5 = from_hex("f33388860000000000004e91");
    const Bytes ct5 = from_hex(
        "64a0861575861af460f062c79be643bd5e805cfd345cf389f108670ac76c8cb24c6cfc18755d43eea09ee94e"
        "382d26b0bdb7b73c321b0100d4f03b7f355894cf332f830e710b97ce98c8a84abd0b948114ad176e008d33bd"
        "60f982b1ff37c8559797a06ef4f0ef61c186324e2b3506383606907b6a7c02b0f9f6157b53c867e4b9166c76"
        "7b804d46a59b5216cde7a4e99040c5a40433225ee282a1b0a06c523eaf4534d7f83fa1155b0047718cbc546a"
        "0d072b04b3564eea1b422273f548271a0bb2316053fa76991955ebd63159434ecebb4e466dae5a1073a67276"
        "27097a1049e617d91d361094fa68f0ff77987130305beaba2eda04df997b714d6c6f2c29a6ad5cb4022b0270"
        "9b");
    auto tag5 = fixed<16>("eead9d67890cbb22392336fea1851f38");
    Bytes opened(ct5.size(), 0xAA);
    ASSERT_TRUE(crypto.aead_open(key5, nonce5, aad5, ct5, tag5, opened));
    const std::string text(opened.begin(), opened.end());
    EXPECT_TRUE(text.starts_with("Internet-Drafts are draft documents valid for a maximum of six"));
    EXPECT_TRUE(text.ends_with("/\xE2\x80\x9Cwork in progress./\xE2\x80\x9D"));

    // A tag that does not authenticate: failure 2, and no plaintext left behind.
    tag5[15] ^= 1;
    std::fill(opened.begin(), opened.end(), 0xAA);
    const auto refused = crypto.aead_open(key5, nonce5, aad5, ct5, tag5, opened);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HostPacketCryptoErrorKind::AuthenticationFailed);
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
    for (const auto& c : cases) {
        std::array<std::uint8_t, 32> out{};
        ASSERT_TRUE(crypto.x25519(fixed<32>(c.scalar), fixed<32>(c.u), out)) << c.scalar;
        EXPECT_EQ(to_hex(out), c.out);
    }
    // Section 5.2: k and u start at 9; each round k, u = X25519(k, u), k.
    std::array<std::uint8_t, 32> k =
        fixed<32>("0900000000000000000000000000000000000000000000000000000000000000");
    std::array<std::uint8_t, 32> u = k;
    for (int round = 1; round <= 1000; ++round) {
        std::array<std::uint8_t, 32> next{};
        ASSERT_TRUE(crypto.x25519(k, u, next));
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
    shared.fill(0xAA);
    const std::array<std::uint8_t, 32> zero_key{};
    EXPECT_FALSE(crypto.x25519(k, zero_key, shared));
    EXPECT_TRUE(all_zero(shared));
}

void hkdf_rfc5869(drav_host_api::PacketCrypto& crypto) {
    Bytes a2_ikm, a2_salt, a2_info;
    for (int i = 0; i < 0x50; ++i)
        a2_ikm.push_back(static_cast<std::uint8_t>(i));
    for (int i = 0x60; i < 0xB0; ++i)
        a2_salt.push_back(static_cast<std::uint8_t>(i));
    for (int i = 0xB0; i < 0x100; ++i)
        a2_info.push_back(static_cast<std::uint8_t>(i));
    struct Case {
        Bytes ikm, salt, info;
        const char* okm;
    };
    const Case cases[] = {
        {Bytes(22, 0x0B), from_hex("000102030405060708090a0b0c"), from_hex("f0f1f2f3f4f5f6f7f8f9"),
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {a2_ikm, a2_salt, a2_info,
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c6"
         "5e590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {Bytes(22, 0x0B),
         {},
         {},
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const auto& c : cases) {
        Bytes okm(std::string_view(c.okm).size() / 2, 0xAA);
        ASSERT_TRUE(crypto.hkdf_sha256(c.ikm, c.salt, c.info, okm));
        EXPECT_EQ(to_hex(okm), c.okm);
    }
}

void hmac_rfc4231(drav_host_api::PacketCrypto& crypto) {
    const std::string long_key(131, '\xAA');
    Bytes key4;
    for (int i = 1; i <= 25; ++i)
        key4.push_back(static_cast<std::uint8_t>(i));
    struct Case {
        Bytes key, data;
        const char* mac;  // case 5 compares the first 128 bits
    };
    const Case cases[] = {
        {Bytes(20, 0x0B), bytes_of("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {bytes_of("Jefe"), bytes_of("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {Bytes(20, 0xAA), Bytes(50, 0xDD),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {key4, Bytes(50, 0xCD), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {Bytes(20, 0x0C), bytes_of("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b"},
        {bytes_of(long_key), bytes_of("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {bytes_of(long_key),
         bytes_of("This is a test using a larger than block-size key and a larger than block-size "
                  "data. The key needs to be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& c : cases) {
        std::array<std::uint8_t, 32> mac{};
        ASSERT_TRUE(crypto.hmac_sha256(c.key, c.data, mac));
        const std::string expected = c.mac;
        EXPECT_EQ(to_hex(mac).substr(0, expected.size()), expected);
    }
}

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
    r = crypto.hmac_sha256({}, key, mac);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, HostPacketCryptoErrorKind::InvalidArgument);
    EXPECT_TRUE(all_zero(mac));

    std::array<std::uint8_t, 32> aead_key{};
    std::array<std::uint8_t, 12> nonce{};
    std::array<std::uint8_t, 16> tag;
    Bytes out(4097, 0xAA);
    tag.fill(0xAA);
    r = crypto.aead_seal(aead_key, nonce, {}, big, out, tag);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, HostPacketCryptoErrorKind::Capacity);
    EXPECT_TRUE(all_zero(out));
    EXPECT_TRUE(all_zero(tag));
    Bytes short_out(10, 0xAA);
    r = crypto.aead_seal(aead_key, nonce, {}, Bytes(11, 1), short_out, tag);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, HostPacketCryptoErrorKind::InvalidArgument);
    EXPECT_TRUE(all_zero(short_out));

    Bytes okm(4097, 0xAA);
    r = crypto.hkdf_sha256(key, {}, {}, okm);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, HostPacketCryptoErrorKind::Capacity);
    EXPECT_TRUE(all_zero(okm));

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
