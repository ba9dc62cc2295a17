#pragma once
// X25519 public keys and the client's key pair.

#include "drav_protocol/lower_hex.h"
#include "drav_session/official_packet_error.h"
#include "drav_session/secret_key.h"

#include <array>
#include <cstdint>
#include <expected>
#include <span>

namespace drav_session::key_agreement {

struct X25519PublicKeyWireTag;
// The key's 64 lower-case hexadecimal characters: the handshake's client key share.
using X25519PublicKeyWire = drav_protocol::LowerHex<32, X25519PublicKeyWireTag>;

class X25519PublicKey {
  public:
    // InvalidInput (6) when all 32 bytes are zero.
    static std::expected<X25519PublicKey, OfficialPacketError> try_from_bytes(
        std::span<const std::uint8_t, 32> bytes) noexcept;

    std::span<const std::uint8_t, 32> bytes() const noexcept { return bytes_; }
    X25519PublicKeyWire wire_value() const noexcept {
        return X25519PublicKeyWire::from_bytes(bytes_);
    }

    friend bool operator==(const X25519PublicKey&, const X25519PublicKey&) = default;

  private:
    X25519PublicKey() = default;

    std::array<std::uint8_t, 32> bytes_{};
};

struct X25519KeyPair {
    X25519PrivateKey private_key;
    X25519PublicKey public_key;
};

// A fresh key pair from the host.
std::expected<X25519KeyPair, OfficialPacketError> generate_key_pair(
    drav_host_api::PacketCrypto& host) noexcept;

}  // namespace drav_session::key_agreement

namespace drav_session {
using key_agreement::X25519KeyPair;
using key_agreement::X25519PublicKey;
using key_agreement::X25519PublicKeyWire;
}  // namespace drav_session
