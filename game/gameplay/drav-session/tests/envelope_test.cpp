// The official packet envelope: layout, header checks, the replay window and the send counter.

#include "drav_session/official_packet.h"

#include <gtest/gtest.h>

#include "bytes.h"
#include "support/openssl_packet_crypto.h"

namespace envelope_test {

namespace {

using namespace drav_session;
using drav_protocol::HandshakeNonce;
using drav_protocol_test::Bytes;
using drav_protocol_test::to_hex;
using drav_session_test::OpenSslPacketCrypto;
using K = OfficialPacketErrorKind;

const std::array<std::uint8_t, 32> kKey = [] {
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < 32; ++i)
        key[i] = static_cast<std::uint8_t>(0xA0 + i);
    return key;
}();
const HandshakeNonce kNonce = *HandshakeNonce::try_new("0123456789abcdef0011223344556677");

X25519PublicKey server_key() {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(0x42);
    return *X25519PublicKey::try_from_bytes(bytes);
}

// The sequence is passed by value, so a test picks the exact number and can seal the same one
// repeatedly. A failure is recorded with EXPECT and gives empty bytes, since ASSERT cannot be used
// in a function that returns a value.
Bytes seal(OpenSslPacketCrypto& host, std::uint64_t sequence, const PacketBinding& binding,
           std::size_t plaintext_size = 20) {
    const Bytes plaintext(plaintext_size, 0x5C);
    auto sealed = OfficialPacketEnvelope::seal(host, kKey, sequence, binding, plaintext);
    EXPECT_TRUE(sealed);
    if (!sealed) return {};
    const auto bytes = sealed->as_bytes();
    return Bytes(bytes.begin(), bytes.end());
}

TEST(OfficialEnvelope, PlaintextSizesGiveDatagramSizesOrRefusals) {
    OpenSslPacketCrypto host;
    struct Row {
        std::size_t plaintext;
        std::optional<std::size_t> datagram;
        std::optional<int> error;
    };
    // Header and tag add 80 bytes: 1 becomes 81 and 1120 becomes 1200. One byte more gives
    // InvalidInput (6), and an empty plaintext gives EmptyPlaintext (5).
    const Row rows[] = {{1, 81, {}}, {1120, 1200, {}}, {1121, {}, 6}, {0, {}, 5}};
    for (const auto& row : rows) {
        std::uint64_t sequence = 7;
        const Bytes plaintext(row.plaintext, 1);
        const auto sealed = OfficialPacketEnvelope::seal(
            host, kKey, sequence, PacketBinding::client_nonce(kNonce), plaintext);
        if (row.datagram) {
            ASSERT_TRUE(sealed) << row.plaintext;
            EXPECT_EQ(sealed->size(), *row.datagram);
            EXPECT_EQ(sequence, 8u);
        } else {
            ASSERT_FALSE(sealed) << row.plaintext;
            EXPECT_EQ(sealed.error().number(), *row.error);
            EXPECT_EQ(sequence, 7u);  // refused before a sequence is taken
        }
    }
}

TEST(OfficialEnvelope, HeaderAndNonceLayout) {
    OpenSslPacketCrypto host;
    // 258 is 0x0102, so its two low bytes differ and a wrong byte order would show.
    const Bytes d = seal(host, 258, PacketBinding::client_nonce(kNonce));
    ASSERT_EQ(d.size(), 100u);
    EXPECT_EQ(to_hex({d.data(), 4}), "44524156");
    // Protocol version 19 is 0x13, then envelope version 1, kind 1, key flag 0 and the eight
    // sequence bytes.
    EXPECT_EQ(to_hex({d.data() + 4, 12}), "130101000000000000000102");
    EXPECT_EQ(to_hex({d.data() + 16, 16}), kNonce.as_str());
    EXPECT_TRUE(drav_protocol_test::all_zero({d.data() + 32, 32}));
    EXPECT_EQ(to_hex(OfficialPacketEnvelope::nonce(1, 258)), "445241010000000000000102");

    // Kind 3 reverses the two binding fields: the nonce field is zero and the key field is filled.
    const Bytes k3 = seal(host, 5, PacketBinding::server_key(server_key()));
    EXPECT_EQ(k3[6], 3);
    EXPECT_EQ(k3[7], 1);
    EXPECT_TRUE(drav_protocol_test::all_zero({k3.data() + 16, 16}));
    EXPECT_EQ(to_hex({k3.data() + 32, 32}), to_hex(server_key().bytes()));

    // Sealing the same plaintext twice gives different datagrams.
    std::uint64_t sequence = 1;
    const Bytes plain(10, 3);
    const auto a = OfficialPacketEnvelope::seal(host, kKey, sequence,
                                                PacketBinding::client_nonce(kNonce), plain);
    const auto b = OfficialPacketEnvelope::seal(host, kKey, sequence,
                                                PacketBinding::client_nonce(kNonce), plain);
    ASSERT_TRUE(a && b);
    EXPECT_NE(to_hex(a->as_bytes()), to_hex(b->as_bytes()));

    // A nonce binding of sixteen zero bytes is refused.
    std::uint64_t s = 1;
    // A default-constructed nonce stands for the sixteen zero bytes, and the refusal is
    // ZeroNonceBinding (7).
    const auto zero = OfficialPacketEnvelope::seal(
        host, kKey, s, PacketBinding::client_nonce(HandshakeNonce{}), plain);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().number(), 7);
}

TEST(OfficialEnvelope, LengthsAndHeadersThatOpenAndPeekRefuse) {
    OpenSslPacketCrypto host;
    const Bytes good = seal(host, 9, PacketBinding::server_nonce(kNonce));
    PacketReplayWindow window;
    // One byte below the smallest datagram and one above the largest.
    for (std::size_t size : {std::size_t{80}, std::size_t{1201}}) {
        const Bytes d(size, 0);
        const auto r = OfficialPacketEnvelope::open(host, kKey, PacketBinding::server_nonce(kNonce),
                                                    d, window);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().number(), 8);
        EXPECT_FALSE(OfficialPacketEnvelope::peek(d));
    }
    // 63 bytes with the right magic are one short of a header; the byte pushed below makes it 64
    // and enough.
    Bytes magic63(63, 0);
    std::copy_n("DRAV", 4, magic63.begin());
    EXPECT_FALSE(OfficialPacketEnvelope::is_official(magic63));
    magic63.push_back(0);
    EXPECT_TRUE(OfficialPacketEnvelope::is_official(magic63));

    struct Mutation {
        const char* name;
        std::size_t at;
        std::uint8_t value;
    };
    // Each row changes one byte of a valid kind 2 datagram. The result must be MalformedDatagram
    // (8) and not an authentication failure (2), which shows that the header is checked before
    // decryption.
    const Mutation mutations[] = {
        {"envelope version 2", 5, 2},
        {"kind 0", 6, 0},
        {"kind 4", 6, 4},
        {"key flag with kind 2", 7, 1},
        {"protocol version", 4, 18},
        {"magic", 0, 'X'},
        {"key field not zero", 40, 1},
    };
    for (const auto& m : mutations) {
        Bytes d = good;
        d[m.at] = m.value;
        const auto r = OfficialPacketEnvelope::open(host, kKey, PacketBinding::server_nonce(kNonce),
                                                    d, window);
        ASSERT_FALSE(r) << m.name;
        EXPECT_EQ(r.error().number(), 8) << m.name;
        EXPECT_FALSE(OfficialPacketEnvelope::peek(d)) << m.name;
    }
    Bytes zero_sequence = good;
    std::fill(zero_sequence.begin() + 8, zero_sequence.begin() + 16, 0);
    EXPECT_FALSE(OfficialPacketEnvelope::peek(zero_sequence));
    Bytes k3 = seal(host, 9, PacketBinding::server_key(server_key()));
    k3[20] = 1;  // kind 3 with a nonce field
    EXPECT_FALSE(OfficialPacketEnvelope::peek(k3));
    // None of the refused datagrams may have touched the window.
    EXPECT_EQ(window.highest, 0u);

    // Kind, nonce and key bindings.
    auto r =
        OfficialPacketEnvelope::open(host, kKey, PacketBinding::client_nonce(kNonce), good, window);
    ASSERT_FALSE(r);
    // The datagram is kind 2 and the caller expects kind 1, so this is KindMismatch, reported
    // before the nonces are compared.
    EXPECT_EQ(r.error().number(), 9);
    const auto other = *HandshakeNonce::try_new("ffffffffffffffffffffffffffffffff");
    r = OfficialPacketEnvelope::open(host, kKey, PacketBinding::server_nonce(other), good, window);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().number(), 10);
    std::array<std::uint8_t, 32> another{};
    // One nonzero byte is enough for a key that try_from_bytes accepts.
    another[0] = 7;
    const Bytes k3good = seal(host, 3, PacketBinding::server_key(server_key()));
    r = OfficialPacketEnvelope::open(
        host, kKey, PacketBinding::server_key(*X25519PublicKey::try_from_bytes(another)), k3good,
        window);
    ASSERT_FALSE(r);
    // KeyMismatch: both sides are kind 3, but the header names a different server key.
    EXPECT_EQ(r.error().number(), 11);
}

TEST(OfficialEnvelope, ReplayWindowTable) {
    OpenSslPacketCrypto host;
    const auto binding = PacketBinding::server_nonce(kNonce);
    PacketReplayWindow window;
    // Seals a new datagram for the given sequence and opens it against the shared window. No value
    // means accepted; otherwise the error number is returned, 12 being Replay. The steps below
    // depend on one another's window state.
    const auto open = [&](std::uint64_t sequence) -> std::optional<int> {
        const Bytes d = seal(host, sequence, binding);
        const auto r = OfficialPacketEnvelope::open(host, kKey, binding, d, window);
        if (r) return std::nullopt;
        return r.error().number();
    };
    EXPECT_EQ(open(100), std::nullopt);
    EXPECT_EQ(window.highest, 100u);
    EXPECT_EQ(window.seen, 1u);
    EXPECT_EQ(open(100), 12);
    EXPECT_EQ(open(36), 12);  // 64 below
    // 63 below the highest is the oldest position still tracked, bit 63.
    EXPECT_EQ(open(37), std::nullopt);
    EXPECT_EQ(open(37), 12);
    EXPECT_EQ(open(101), std::nullopt);
    EXPECT_EQ(window.highest, 101u);
    // 100 and 101 are marked; 37 (bit 63) shifted out of the window.
    EXPECT_EQ(window.seen, 3u);
    // A jump of 99 is beyond the window's width, so every earlier mark goes and only 200 stays
    // marked.
    EXPECT_EQ(open(200), std::nullopt);
    EXPECT_EQ(window.seen, 1u);
    EXPECT_EQ(window.highest, 200u);
}

TEST(OfficialEnvelope, FlippedByteFailsAuthenticationAndLeavesTheWindow) {
    OpenSslPacketCrypto host;
    const auto binding = PacketBinding::server_nonce(kNonce);
    // Starts with 50 as the highest and with 50 and 48 marked as seen.
    PacketReplayWindow window{50, 0b101};
    const Bytes d = seal(host, 60, binding);
    Bytes flipped = d;
    // The last byte belongs to the tag, so the header still parses and the refusal comes from the
    // cipher as HostAuthenticationFailed (2).
    flipped.back() ^= 0x01;
    const auto refused = OfficialPacketEnvelope::open(host, kKey, binding, flipped, window);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().number(), 2);
    EXPECT_EQ(window.highest, 50u);
    EXPECT_EQ(window.seen, 0b101u);
    // The untouched datagram carries the same sequence 60 and still opens, which it could not if
    // the failed attempt had marked it.
    const auto accepted = OfficialPacketEnvelope::open(host, kKey, binding, d, window);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->plaintext().size(), 20u);
    EXPECT_EQ(window.highest, 60u);
    // Moving from 50 to 60 shifts the marks by 10: 50 is now bit 10, 48 is bit 12 and 60 is bit 0.
    EXPECT_EQ(window.seen, (std::uint64_t{0b101} << 10) | 1);
}

TEST(OfficialEnvelope, SendSequenceExhaustion) {
    OpenSslPacketCrypto host;
    const Bytes plain(4, 1);
    // The first call meets the maximum and sets the counter to 0; the second is refused because of
    // that 0. Both give SendSequenceExhausted (13).
    std::uint64_t sequence = UINT64_MAX;
    auto r = OfficialPacketEnvelope::seal(host, kKey, sequence, PacketBinding::client_nonce(kNonce),
                                          plain);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().number(), 13);
    EXPECT_EQ(sequence, 0u);
    r = OfficialPacketEnvelope::seal(host, kKey, sequence, PacketBinding::client_nonce(kNonce),
                                     plain);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().number(), 13);
    EXPECT_EQ(sequence, 0u);

    // A host failure still spends the sequence.
    sequence = 5;
    // The number is taken before the host is called, so the failed seal moves the counter from 5
    // to 6 and the next attempt gets a fresh nonce.
    host.fail_next(OpenSslPacketCrypto::Operation::Seal);
    r = OfficialPacketEnvelope::seal(host, kKey, sequence, PacketBinding::client_nonce(kNonce),
                                     plain);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().number(), 0);
    EXPECT_EQ(sequence, 6u);
}

}  // namespace

}  // namespace envelope_test
