// Secrets leave no bytes behind: not in released values, not in moved-from ones, not in the
// key schedule's buffers, on success or on failure.

#include "drav_protocol/client_control_codec.h"
#include "drav_protocol/handshake_codec.h"
#include "drav_protocol/input_codec.h"
#include "drav_protocol/lobby_codec.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_protocol/snapshot_payload.h"
#include "drav_protocol/trusted_handshake_codec.h"
#include "drav_session/input.h"
#include "drav_session/key_schedule.h"
#include "drav_session/official_packet.h"
#include "drav_session/transcript.h"

#include <gtest/gtest.h>

#include <new>
#include <type_traits>

#include "bytes.h"
#include "support/openssl_packet_crypto.h"

namespace wipe_test {

namespace {

using namespace drav_session;
using drav_protocol_test::all_zero;
using drav_protocol_test::Bytes;
using drav_protocol_test::to_hex;
using drav_session_test::OpenSslPacketCrypto;

// A copy would leave a second set of secret bytes to track, so the types below must refuse both
// copy construction and copy assignment. Moving stays allowed but must not throw.
template <class T>
constexpr bool kMoveOnly = !std::is_copy_constructible_v<T> && !std::is_copy_assignable_v<T> &&
                           std::is_nothrow_move_constructible_v<T>;

static_assert(kMoveOnly<drav_protocol::HandshakeIdentity>);
static_assert(kMoveOnly<OfficialSessionIdentity>);
static_assert(kMoveOnly<PacketKey>);
static_assert(kMoveOnly<X25519PrivateKey>);
static_assert(kMoveOnly<SessionKeys>);
static_assert(kMoveOnly<drav_protocol::EncodedHandshakePacket>);
static_assert(kMoveOnly<OpenedOfficialPacket>);
static_assert(kMoveOnly<drav_protocol::EncodedServerConfigPacket>);
static_assert(kMoveOnly<drav_protocol::EncodedClientControlPacket>);
static_assert(kMoveOnly<drav_protocol::EncodedInputPacket>);
static_assert(kMoveOnly<PreparedInputPlaintext>);
static_assert(kMoveOnly<drav_protocol::EncodedSnapshotPacket>);
static_assert(kMoveOnly<drav_protocol::EncodedLobbyState>);
static_assert(kMoveOnly<drav_protocol::EncodedTrustedHandshake>);
static_assert(kMoveOnly<KeyTranscript>);
static_assert(kMoveOnly<drav_protocol::OfficialHandshake>);

// Builds a T in raw storage, lets `fill` put secret bytes in it, destroys it in place and
// hands back the storage as it was left.
template <class T, class Make>
std::array<std::uint8_t, sizeof(T)> destroyed_in_place(Make&& make) {
    // A plain byte array outlives the object built in it, which is what lets the bytes be read
    // after destruction. It needs T's alignment for the placement new.
    alignas(T) std::uint8_t storage[sizeof(T)] = {};
    T* value = ::new (static_cast<void*>(storage)) T(make());
    // Nothing else destroys an object made by placement new, so this explicit call is the one and
    // only run of the destructor.
    value->~T();
    // Read through volatile: the object is gone, its bytes are what the test looks at.
    std::array<std::uint8_t, sizeof(T)> left{};
    const volatile std::uint8_t* bytes = storage;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        left[i] = bytes[i];
    return left;
}

// Every byte written lies between 0xA0 and 0xAF, for example 0xA1 at index 17, so none is zero. A
// zero found later in the filled part must therefore come from a wipe.
template <class Buffer>
void fill(Buffer& buffer, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        buffer.storage()[i] = static_cast<std::uint8_t>(0xA0 | (i & 0x0F));
    buffer.set_size(length);
}

// Puts one buffer type through the three ways of giving up its bytes: being moved from, being
// retired and being destroyed. Buffer must have room for at least 77 bytes.
template <class Buffer>
void check_wiped_buffer() {
    SCOPED_TRACE(typeid(Buffer).name());
    Buffer source;
    fill(source, 77);
    Buffer moved(std::move(source));
    EXPECT_EQ(moved.size(), 77u);
    EXPECT_EQ(source.size(), 0u);
    // Reading the source after the move is deliberate. The whole storage is checked and not just
    // the used length, which is already 0 here and would hide leftovers.
    EXPECT_TRUE(all_zero(source.raw_storage()));
    moved.retire();
    EXPECT_TRUE(all_zero(moved.raw_storage()));
    // Filled to capacity so that every byte of the buffer is non-zero before the destructor runs.
    // With a shorter fill, the tail could be zero without any wipe.
    const auto left = destroyed_in_place<Buffer>([] {
        Buffer b;
        fill(b, Buffer::kCapacity);
        return b;
    });
    // The bytes come first; the length after them is not a secret (and a store to it in a
    // destructor may be dropped as dead).
    EXPECT_TRUE(all_zero(std::span(left).first(Buffer::kCapacity)));
}

TEST(SecretWipes, EncodedValuesHoldOnlyZerosWhenReleasedOrMovedFrom) {
    check_wiped_buffer<drav_protocol::EncodedHandshakePacket>();
    check_wiped_buffer<drav_protocol::EncodedServerConfigPacket>();
    check_wiped_buffer<drav_protocol::EncodedClientControlPacket>();
    check_wiped_buffer<drav_protocol::EncodedInputPacket>();
    check_wiped_buffer<drav_protocol::EncodedSnapshotPacket>();
    check_wiped_buffer<drav_protocol::EncodedLobbyState>();
    check_wiped_buffer<drav_protocol::EncodedTrustedHandshake>();
    check_wiped_buffer<KeyTranscript>();
}

// Two objects are checked for the handshake identity, one moved from and one destroyed in place;
// the session identity is checked for destruction.
TEST(SecretWipes, IdentitiesHoldOnlyZerosWhenReleasedOrMovedFrom) {
    const std::string ticket(500, 'q');
    auto identity = drav_protocol::HandshakeIdentity::try_admission_ticket(ticket);
    ASSERT_TRUE(identity);
    drav_protocol::HandshakeIdentity taken(std::move(*identity));
    EXPECT_EQ(taken.as_str(), ticket);
    // The moved-from identity must read as an empty text as well as hold zeros, so a late reader
    // gets neither the ticket nor a stale length.
    EXPECT_EQ(identity->as_str(), "");
    for (char c : identity->raw_storage())
        ASSERT_EQ(c, 0);
    // Dereferences the result without a check, which is sound because the assertion above already
    // showed that this ticket is accepted.
    const auto left = destroyed_in_place<drav_protocol::HandshakeIdentity>(
        [&] { return *drav_protocol::HandshakeIdentity::try_admission_ticket(ticket); });
    // The text buffer comes first and fills 768 bytes.
    EXPECT_TRUE(all_zero(std::span(left).first(768)));

    // Relies on the same layout as above, with the text buffer as the first 768 bytes of the
    // object.
    const auto official = destroyed_in_place<OfficialSessionIdentity>(
        [&] { return *OfficialSessionIdentity::try_admission_ticket(ticket); });
    EXPECT_TRUE(all_zero(std::span(official).first(768)));
}

TEST(SecretWipes, KeysAreCleansedThroughTheHost) {
    OpenSslPacketCrypto host;
    std::array<std::uint8_t, 32> bytes;
    bytes.fill(0x77);
    // Switched on before the key is built, so a cleanse made by the constructor would be counted
    // too.
    host.record_cleanses = true;
    PacketKey key(host, bytes);
    PacketKey moved(std::move(key));
    EXPECT_TRUE(all_zero(key.bytes()));
    // Byte 0x77 prints as "77", so 32 of them make 64 sevens.
    EXPECT_EQ(to_hex(moved.bytes()), std::string(64, '7'));
    // Exactly one cleanse so far: the move wiped the source, while the new owner is still alive
    // and keeps its bytes.
    ASSERT_EQ(host.cleansed.size(), 1u);
    EXPECT_EQ(host.cleansed[0], Bytes(32, 0x77));

    // In place: the host pointer comes first, then the 32 key bytes.
    const auto left = destroyed_in_place<PacketKey>([&] { return PacketKey(host, bytes); });
    // With 8-byte pointers this looks at bytes 8 to 39. The pointer before them is no secret and
    // is left out.
    EXPECT_TRUE(all_zero(std::span(left).subspan(sizeof(void*), 32)));
    EXPECT_EQ(host.cleansed.back(), Bytes(32, 0x77));
}

TEST(SecretWipes, OpenedPlaintextIsCleansedThroughTheHostAndOnRelease) {
    OpenSslPacketCrypto host;
    const auto nonce = *drav_protocol::HandshakeNonce::try_new("0123456789abcdef0123456789abcdef");
    std::array<std::uint8_t, 32> key{};
    key.fill(3);
    std::uint64_t sequence = 1;
    const Bytes plain(30, 0x99);
    const auto sealed = OfficialPacketEnvelope::seal(host, key, sequence,
                                                     PacketBinding::server_nonce(nonce), plain);
    ASSERT_TRUE(sealed);
    PacketReplayWindow window;
    auto opened = OfficialPacketEnvelope::open(host, key, PacketBinding::server_nonce(nonce),
                                               sealed->as_bytes(), window);
    ASSERT_TRUE(opened);
    EXPECT_EQ(Bytes(opened->plaintext().begin(), opened->plaintext().end()), plain);
    // Recording starts only after the open, so what it holds comes from the cleanse below and not
    // from work done while opening.
    host.record_cleanses = true;
    opened->cleanse(host);
    EXPECT_TRUE(opened->plaintext().empty());
    EXPECT_TRUE(all_zero(opened->storage().raw_storage()));
    ASSERT_FALSE(host.cleansed.empty());
    // The recorded copy equals all 30 plaintext bytes, which shows that the host was given the
    // full length while the secret was still there.
    EXPECT_EQ(host.cleansed.back(), plain);

    // The same sealed packet is opened a second time, so it gets a fresh replay window; the first
    // one has already seen its sequence number.
    PacketReplayWindow second;
    auto again = OfficialPacketEnvelope::open(host, key, PacketBinding::server_nonce(nonce),
                                              sealed->as_bytes(), second);
    ASSERT_TRUE(again);
    OpenedOfficialPacket moved(std::move(*again));
    EXPECT_TRUE(all_zero(again->storage().raw_storage()));
    EXPECT_EQ(moved.plaintext().size(), 30u);
}

// The inputs of one key derivation. The host is declared first so that it is destroyed last: a
// PacketKey keeps a pointer to it and cleanses itself through it on release.
struct ScheduleParts {
    OpenSslPacketCrypto host;
    std::optional<X25519KeyPair> client;
    std::optional<X25519KeyPair> server;
    OfficialSessionIdentity identity =
        *OfficialSessionIdentity::try_admission_ticket(std::string(100, 't'));
    drav_protocol::HandshakeNonce nonce =
        *drav_protocol::HandshakeNonce::try_new("00112233445566778899aabbccddeeff");
    std::optional<PacketKey> packet_key;

    ScheduleParts() {
        client.emplace(*key_agreement::generate_key_pair(host));
        server.emplace(*key_agreement::generate_key_pair(host));
        std::array<std::uint8_t, 32> bytes{};
        bytes.fill(0x21);
        packet_key.emplace(host, bytes);
    }

    // Derives from the client's side: its own private and public key with the server's public key.
    // The server's private key is not used.
    std::expected<SessionKeys, OfficialPacketError> derive() {
        return derive_session_keys(host, {*packet_key, client->private_key, client->public_key,
                                          server->public_key, identity, nonce});
    }
};

// Sizes of the buffers the schedule must cleanse: shared secret, salt, salt message, key
// information, transcript, key block.
void expect_schedule_buffers_cleansed(const OpenSslPacketCrypto& host, std::size_t transcript) {
    std::vector<std::size_t> sizes;
    for (const auto& buffer : host.cleansed)
        sizes.push_back(buffer.size());
    // Counts the recorded buffers of exactly n bytes. Buffers are told apart by size alone, so the
    // sizes checked below must stay distinct.
    const auto count = [&](std::size_t n) { return std::count(sizes.begin(), sizes.end(), n); };
    // A lower bound only, because 32-byte keys are cleansed through the same hook and may add to
    // the count.
    EXPECT_GE(count(32), 2);               // shared secret and salt
    EXPECT_EQ(count(27 + transcript), 2);  // salt message and key information
    EXPECT_EQ(count(transcript), 1);
    EXPECT_EQ(count(96), 1);
}

TEST(SecretWipes, KeyScheduleCleansesItsBuffersOnSuccess) {
    ScheduleParts parts;
    parts.host.record_cleanses = true;
    const auto keys = parts.derive();
    // Stops here so that the checks see the derivation alone. The keys are released at the end of
    // the test, before the host they point to.
    parts.host.record_cleanses = false;
    ASSERT_TRUE(keys);
    // Adds up to 333 bytes, so the salt message and key information are expected at 27 + 333 =
    // 360. The 100 is the length of the ticket in ScheduleParts and must change with it.
    const std::size_t transcript = 31 + 5 + 20 + (5 + 100) + 36 + 68 + 68;
    expect_schedule_buffers_cleansed(parts.host, transcript);
    // The block that was cleansed is the one the keys came from.
    bool found = false;
    for (const auto& buffer : parts.host.cleansed) {
        if (buffer.size() == 96) {
            // The first 64 hex digits are the first 32 of the 96 bytes, which must equal the
            // client-to-server key.
            found = to_hex(buffer).substr(0, 64) == to_hex(keys->client_to_server.bytes());
        }
    }
    EXPECT_TRUE(found);
}

TEST(SecretWipes, KeyScheduleCleansesItsBuffersOnFailure) {
    ScheduleParts parts;
    // Makes one HKDF call fail, part-way through the derivation. The same buffer counts are then
    // expected as on success, so an early return may not skip a cleanse.
    parts.host.fail_next(OpenSslPacketCrypto::Operation::Hkdf);
    parts.host.record_cleanses = true;
    const auto keys = parts.derive();
    parts.host.record_cleanses = false;
    ASSERT_FALSE(keys);
    const std::size_t transcript = 31 + 5 + 20 + (5 + 100) + 36 + 68 + 68;
    expect_schedule_buffers_cleansed(parts.host, transcript);
    // The shared secret, which never left the schedule, was among them and not yet zero.
    bool shared_seen = false;
    for (const auto& buffer : parts.host.cleansed)
        if (buffer.size() == 32 && !all_zero(buffer)) shared_seen = true;
    EXPECT_TRUE(shared_seen);
}

}  // namespace

}  // namespace wipe_test
