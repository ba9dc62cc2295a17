#pragma once
// The official client's handshake before a session exists: the attempt (its X25519 key pair,
// nonce, credential, address cookie and packet window), the hello that proves the packet key,
// and the checks of the two plain messages a server answers with, the address challenge and the
// session reset. Secrets (private key, credential, cookie) leave no bytes behind: retiring an
// attempt wipes them through the host's cleanse_secret, and any other drop wipes them in place.

#include "drav_host_api/packet_crypto.h"
#include "drav_protocol/handshake.h"
#include "drav_protocol/message_sequence.h"
#include "drav_protocol/ship_catalogue_identity.h"
#include "drav_protocol/wiped_buffer.h"
#include "drav_session/key_agreement.h"
#include "drav_session/official_packet.h"
#include "drav_session/session_identity.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace drav_client_network::official_client {
struct OfficialClientError;
}
namespace drav_protocol::handshake_codec {
struct AddressChallenge;
class EncodedHandshakePacket;
class SessionReset;
}  // namespace drav_protocol::handshake_codec
namespace drav_session::handshake_auth {
class AddressCookie;
}

namespace drav_client_network::official_handshake {

using PacketKeyBytes = std::span<const std::uint8_t, 32>;

// The failure of `begin`: the host's packet-crypto failure number (0 to 4), the public key's
// refusal, or 5 for an all-zero private key.
struct HandshakeBeginFailure {
    std::uint8_t code = 0;
    friend bool operator==(HandshakeBeginFailure, HandshakeBeginFailure) = default;
};
inline constexpr std::uint8_t kZeroPrivateKeyCode = 5;

class OfficialClientHandshakeAttempt {
  public:
    // A fresh key pair for `identity`. On failure every secret it was given or made is cleansed.
    static std::expected<OfficialClientHandshakeAttempt, HandshakeBeginFailure> begin(
        drav_host_api::PacketCrypto& host, const drav_protocol::HandshakeNonce& nonce,
        drav_session::OfficialSessionIdentity identity,
        const std::optional<drav_protocol::ShipCatalogueIdentity>& ship_catalogue) noexcept;

    OfficialClientHandshakeAttempt(OfficialClientHandshakeAttempt&&) noexcept = default;
    OfficialClientHandshakeAttempt& operator=(OfficialClientHandshakeAttempt&&) noexcept = default;
    ~OfficialClientHandshakeAttempt() = default;

    // Cleanses the credential, the private key and the address cookie through the host.
    void retire(drav_host_api::PacketCrypto& host) && noexcept;

    const drav_protocol::HandshakeNonce& nonce() const noexcept { return nonce_; }
    const drav_session::X25519PublicKey& public_key() const noexcept { return public_key_; }
    const drav_session::X25519PrivateKey& private_key() const noexcept { return private_key_; }
    const drav_session::OfficialSessionIdentity& identity() const noexcept { return identity_; }
    const std::optional<drav_protocol::ShipCatalogueIdentity>& ship_catalogue() const noexcept {
        return ship_catalogue_;
    }
    std::optional<drav_session::handshake_auth::AddressCookie> address_cookie() const noexcept;
    // The envelope window of the handshake; it becomes the session's packet window.
    drav_session::PacketReplayWindow& window() noexcept { return window_; }

    // Takes `cookie`, cleansing the one held before.
    void replace_address_cookie(drav_host_api::PacketCrypto& host,
                                const drav_session::handshake_auth::AddressCookie& cookie) noexcept;

  private:
    OfficialClientHandshakeAttempt(
        drav_session::X25519KeyPair keys, const drav_protocol::HandshakeNonce& nonce,
        drav_session::OfficialSessionIdentity identity,
        const std::optional<drav_protocol::ShipCatalogueIdentity>& sc) noexcept;

    drav_session::X25519PrivateKey private_key_;
    drav_session::X25519PublicKey public_key_;
    drav_protocol::HandshakeNonce nonce_;
    drav_session::PacketReplayWindow window_{};
    drav_session::OfficialSessionIdentity identity_;
    drav_protocol::WipedBuffer<64> address_cookie_;  // empty or the 64 characters
    std::optional<drav_protocol::ShipCatalogueIdentity> ship_catalogue_;
};

// Wipes a credential's text through the host before the value is dropped.
void cleanse_identity(drav_host_api::PacketCrypto& host,
                      const drav_session::OfficialSessionIdentity& identity) noexcept;

// What the hello carries besides the attempt.
struct OfficialHelloInput {
    PacketKeyBytes packet_key;  // proves the hello
    const OfficialClientHandshakeAttempt& attempt;
    drav_protocol::MessageSequence sequence;
    const drav_protocol::RequestedSession& player_name;
};

// The official "handshake" message. When it would pass 1200 bytes (the longest ticket with a
// cookie, "sc" and a long name) the name is shortened at a character boundary, trailing blanks
// trimmed, down to leaving it out: no proof covers it.
std::expected<drav_protocol::handshake_codec::EncodedHandshakePacket,
              official_client::OfficialClientError>
prepare_official_hello(drav_host_api::PacketCrypto& host, const OfficialHelloInput& input) noexcept;

// Checks an address challenge against the attempt; true when it was accepted and the attempt
// now holds its cookie. Anything wrong (nonce, cookie, proof, a host failure) drops it.
bool accept_address_challenge(
    drav_host_api::PacketCrypto& host, PacketKeyBytes packet_key,
    OfficialClientHandshakeAttempt& attempt,
    const drav_protocol::handshake_codec::AddressChallenge& challenge) noexcept;

// The verified reason of a session reset ("SERVER_FULL", or the recovery hint's text), or
// nothing when the reset is to be dropped. Only a host failure while the proofs are computed is
// an error (the steps "authenticate reset" and "authenticate recovery hint").
std::expected<std::optional<std::string_view>, official_client::OfficialClientError>
verify_session_reset(drav_host_api::PacketCrypto& host, PacketKeyBytes packet_key,
                     const OfficialClientHandshakeAttempt& attempt,
                     const drav_protocol::handshake_codec::SessionReset& reset) noexcept;

}  // namespace drav_client_network::official_handshake

namespace drav_client_network {
using official_handshake::accept_address_challenge;
using official_handshake::HandshakeBeginFailure;
using official_handshake::OfficialClientHandshakeAttempt;
using official_handshake::OfficialHelloInput;
using official_handshake::prepare_official_hello;
using official_handshake::verify_session_reset;
}  // namespace drav_client_network
