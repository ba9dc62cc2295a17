#pragma once
// The official packet envelope: a 64-byte header ("DRAV", 19, envelope version 1, kind, key
// flag, sequence, binding), then the ChaCha20-Poly1305 ciphertext and tag.

#include "drav_host_api/packet_crypto.h"
#include "drav_protocol/lower_hex.h"
#include "drav_protocol/wiped_buffer.h"
#include "drav_session/key_agreement.h"
#include "drav_session/official_packet_error.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace drav_session::official_packet {

inline constexpr std::size_t kHeaderBytes = 64;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kMaxPlaintext = 1120;
inline constexpr std::size_t kMinDatagram = kHeaderBytes + 1 + kTagBytes;              // 81
inline constexpr std::size_t kMaxDatagram = kHeaderBytes + kMaxPlaintext + kTagBytes;  // 1200
inline constexpr std::uint8_t kEnvelopeVersion = 1;

// What ties a packet to its session: kind 1 and 2 to the handshake nonce, kind 3 to the
// server's ephemeral key carried in the header.
class PacketBinding {
  public:
    enum Kind : std::uint8_t { ClientNonce = 1, ServerNonce = 2, ServerKey = 3 };

    static PacketBinding client_nonce(const drav_protocol::HandshakeNonce& nonce) noexcept {
        return PacketBinding(ClientNonce, nonce, std::nullopt);
    }
    static PacketBinding server_nonce(const drav_protocol::HandshakeNonce& nonce) noexcept {
        return PacketBinding(ServerNonce, nonce, std::nullopt);
    }
    static PacketBinding server_key(const X25519PublicKey& key) noexcept {
        return PacketBinding(ServerKey, {}, key);
    }

    Kind kind() const noexcept { return kind_; }
    const drav_protocol::HandshakeNonce& nonce() const noexcept { return nonce_; }
    const std::optional<X25519PublicKey>& key() const noexcept { return key_; }

  private:
    PacketBinding(Kind kind, const drav_protocol::HandshakeNonce& nonce,
                  const std::optional<X25519PublicKey>& key) noexcept
        : kind_(kind), nonce_(nonce), key_(key) {}

    Kind kind_;
    drav_protocol::HandshakeNonce nonce_;
    std::optional<X25519PublicKey> key_;
};

struct OfficialPacketHeader {
    std::uint64_t sequence;
    std::uint8_t kind;
    std::optional<drav_protocol::HandshakeNonce> handshake_nonce;  // kinds 1 and 2
    std::optional<X25519PublicKey> server_key;                     // kind 3

    friend bool operator==(const OfficialPacketHeader&, const OfficialPacketHeader&) = default;
};

// One per opening key: the highest sequence accepted and which of the 63 below it were seen.
struct PacketReplayWindow {
    std::uint64_t highest = 0;
    std::uint64_t seen = 0;  // bit i: sequence highest - i
};

class ProtectedDatagram : public drav_protocol::FixedBuffer<kMaxDatagram> {};

// The opened plaintext; wiped on release and on move.
class OpenedOfficialPacket {
  public:
    explicit OpenedOfficialPacket(const OfficialPacketHeader& header) noexcept : header_(header) {}

    const OfficialPacketHeader& header() const noexcept { return header_; }
    std::span<const std::uint8_t> plaintext() const noexcept { return plaintext_.as_bytes(); }
    // Wipes the plaintext through the host and empties it.
    void cleanse(drav_host_api::PacketCrypto& host) noexcept;

    drav_protocol::WipedBuffer<kMaxPlaintext>& storage() noexcept { return plaintext_; }
    const drav_protocol::WipedBuffer<kMaxPlaintext>& storage() const noexcept { return plaintext_; }

  private:
    OfficialPacketHeader header_;
    drav_protocol::WipedBuffer<kMaxPlaintext> plaintext_;
};

struct OfficialPacketEnvelope {
    // Advances `send_sequence` before anything is encrypted, so a sequence is never reused.
    static std::expected<ProtectedDatagram, OfficialPacketError> seal(
        drav_host_api::PacketCrypto& host, std::span<const std::uint8_t, 32> key,
        std::uint64_t& send_sequence, const PacketBinding& binding,
        std::span<const std::uint8_t> plaintext) noexcept;

    // A refused datagram leaves the window as it was and no plaintext behind.
    static std::expected<OpenedOfficialPacket, OfficialPacketError> open(
        drav_host_api::PacketCrypto& host, std::span<const std::uint8_t, 32> key,
        const PacketBinding& expected, std::span<const std::uint8_t> datagram,
        PacketReplayWindow& window) noexcept;

    // The header of an 81- to 1200-byte datagram, when it is valid.
    static std::optional<OfficialPacketHeader> peek(
        std::span<const std::uint8_t> datagram) noexcept;

    // At least a whole header, beginning with the magic.
    static bool is_official(std::span<const std::uint8_t> bytes) noexcept;

    static std::array<std::uint8_t, kHeaderBytes> encode_header(const PacketBinding& binding,
                                                                std::uint64_t sequence) noexcept;
    static std::expected<OfficialPacketHeader, OfficialPacketError> decode_header(
        std::span<const std::uint8_t, kHeaderBytes> header) noexcept;
    static std::expected<void, OfficialPacketError> validate_binding(
        const PacketBinding& binding) noexcept;
    // The first three magic bytes, the kind, the sequence big-endian.
    static std::array<std::uint8_t, 12> nonce(std::uint8_t kind, std::uint64_t sequence) noexcept;
};

}  // namespace drav_session::official_packet

namespace drav_session {
using official_packet::OfficialPacketEnvelope;
using official_packet::OfficialPacketHeader;
using official_packet::OpenedOfficialPacket;
using official_packet::PacketBinding;
using official_packet::PacketReplayWindow;
using official_packet::ProtectedDatagram;
}  // namespace drav_session
