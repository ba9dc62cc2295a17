// The product's PacketCrypto (RawProductHost) over the host's real packet crypto functions.

#include "network_test_support.h"

#include <gtest/gtest.h>

#include <array>

namespace product_crypto_test {

namespace {

using namespace drav_native_test;
using drav_host_api::HostPacketCryptoError;
using drav_host_api::HostPacketCryptoErrorKind;

// The tag that EmptyMessages compares against is fixed to exactly this key, nonce and associated
// data, so changing a byte in one of the three constants breaks that test as well.
const auto kKey = hex_array<32>("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
const auto kNonce = hex_array<12>("070000004041424344454647");
const Bytes kAad = from_hex("50515253c0c1c2c3c4c5c6c7");

TEST(ProductPacketCrypto, FlippedTagBitLeavesNoPlaintext) {
    auto host = network_product_host();
    ASSERT_TRUE(host.packet_crypto_available());
    const Bytes message = bytes_of("a datagram of the official envelope");
    Bytes sealed(message.size());
    std::array<std::uint8_t, 16> tag{};
    // The sealed bytes take exactly as much room as the message; the 16-byte tag travels in its
    // own array instead of being appended.
    ASSERT_TRUE(host.aead_seal(kKey, kNonce, kAad, message, sealed, tag));
    // Filled with 0xAA so that neither a match here nor the zeros demanded after the refusal can
    // come from the buffer's starting contents.
    Bytes opened(message.size(), 0xAA);
    ASSERT_TRUE(host.aead_open(kKey, kNonce, kAad, sealed, tag, opened));
    EXPECT_EQ(opened, message);

    // One bit of the tag changes while key, nonce, associated data and sealed bytes stay as they
    // were, so the refusal can be put down to the tag.
    tag[7] ^= 0x10;
    opened.assign(message.size(), 0xAA);
    const auto refused = host.aead_open(kKey, kNonce, kAad, sealed, tag, opened);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              HostPacketCryptoError{HostPacketCryptoErrorKind::AuthenticationFailed});
    EXPECT_TRUE(all_zero(opened));
}

TEST(ProductPacketCrypto, EmptyMessages) {
    auto host = network_product_host();
    Bytes none;
    std::array<std::uint8_t, 16> tag{};
    // With an empty message the tag still authenticates the associated data, which is why it can
    // be pinned to a known value.
    ASSERT_TRUE(host.aead_seal(kKey, kNonce, kAad, none, none, tag));
    EXPECT_EQ(to_hex(tag), "e622e5647a38d967a7ecbcb46c7f675c");
    EXPECT_TRUE(host.aead_open(kKey, kNonce, kAad, none, tag, none));

    // With the associated data empty as well, the tag must still verify and a changed bit in it
    // must still be refused.
    ASSERT_TRUE(host.aead_seal(kKey, kNonce, {}, none, none, tag));
    EXPECT_TRUE(host.aead_open(kKey, kNonce, {}, none, tag, none));
    tag[0] ^= 1;
    EXPECT_EQ(host.aead_open(kKey, kNonce, {}, none, tag, none).error().kind,
              HostPacketCryptoErrorKind::AuthenticationFailed);
}

TEST(ProductPacketCrypto, KeyAgreementAndRefusals) {
    auto host = network_product_host();
    std::array<std::uint8_t, 32> a_private, a_public, b_private, b_public, ab, ba;
    ASSERT_TRUE(host.generate_x25519_key_pair(a_private, a_public));
    ASSERT_TRUE(host.generate_x25519_key_pair(b_private, b_public));
    ASSERT_TRUE(host.x25519(a_private, b_public, ab));
    ASSERT_TRUE(host.x25519(b_private, a_public, ba));
    // Each side combines its own private key with the other's public key; agreement means both
    // arrive at the same 32 bytes.
    EXPECT_EQ(ab, ba);

    // An all-zero peer key: the host's -3, and nothing left in the output.
    const std::array<std::uint8_t, 32> zero{};
    // The array still holds the shared secret from above; the fill makes sure that zeros found
    // afterwards were written by the refused call.
    ab.fill(0xAA);
    const auto refused = host.x25519(a_private, zero, ab);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HostPacketCryptoErrorKind::Unavailable);
    EXPECT_TRUE(all_zero(ab));

    EXPECT_EQ(host.constant_time_equal(Bytes(4096, 3), Bytes(4096, 3)), true);
    // The two buffers differ in the first of 4096 bytes, with a long equal stretch after it, so a
    // comparison that lets later bytes decide would answer wrongly.
    Bytes other(4096, 3);
    other[0] = 4;
    EXPECT_EQ(host.constant_time_equal(Bytes(4096, 3), other), false);
}

}  // namespace

}  // namespace product_crypto_test
