#pragma once
// The proofs of an official handshake: length-prefixed fields under a label, authenticated
// with HMAC-SHA256 and the session's packet key.

#include "drav_host_api/packet_crypto.h"
#include "drav_protocol/handshake.h"
#include "drav_protocol/lower_hex.h"
#include "drav_protocol/ship_catalogue_identity.h"
#include "drav_session/key_agreement.h"
#include "drav_session/official_packet_error.h"
#include "drav_session/session_identity.h"

#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace drav_session::handshake_auth {

inline constexpr std::string_view kClientHelloV1Label = "drav-official-client-hello-v1";
inline constexpr std::string_view kClientHelloV2Label = "drav-official-client-hello-v2";
inline constexpr std::string_view kServerChallengeLabel = "drav-official-server-challenge-v1";
inline constexpr std::string_view kServerResetLabel = "drav-official-server-reset-v1";
inline constexpr std::string_view kServerResetRecoveryLabel =
    "jxss-dgzjmyge-odnmih-vnqre-ingcjbhn-a5";

// The largest message that authenticated_hex builds.
inline constexpr std::size_t kMaxAuthenticatedMessage = 1280;

// The decimal digits of an unsigned 64-bit number: no sign, no leading zero.
class Decimal {
  public:
    std::string_view as_slice() const noexcept {
        return {digits_.data() + first_, digits_.size() - first_};
    }

  private:
    friend Decimal decimal(std::uint64_t value) noexcept;

    std::array<char, 20> digits_{};
    std::uint8_t first_ = 20;
};

Decimal decimal(std::uint64_t value) noexcept;

using ProofText = drav_protocol::PacketProofText;

// HMAC-SHA256 over the label and, per field, 0x00, its decimal length, 0x00 and its bytes.
// InvalidInput (6) when that message would pass 1280 bytes; a host failure as 0 to 4.
std::expected<ProofText, OfficialPacketError> authenticated_hex(
    drav_host_api::PacketCrypto& host, std::span<const std::uint8_t, 32> key,
    std::string_view label, std::initializer_list<std::span<const std::uint8_t>> fields) noexcept;

struct ClientHelloProofTag;
using ClientHelloProof = drav_protocol::LowerHex<32, ClientHelloProofTag>;

struct AddressCookieTag;
class AddressCookie : public drav_protocol::LowerHex<32, AddressCookieTag> {
  public:
    static std::optional<AddressCookie> try_from_wire(std::string_view text) noexcept;

  private:
    explicit AddressCookie(const LowerHex& text) noexcept : LowerHex(text) {}
};

// "ap": v1 without a ship catalogue identity, v2 with it.
std::expected<ClientHelloProof, OfficialPacketError> client_hello_proof(
    drav_host_api::PacketCrypto& host, std::span<const std::uint8_t, 32> packet_key,
    const OfficialSessionIdentity& identity, const drav_protocol::HandshakeNonce& nonce,
    const X25519PublicKeyWire& client_key_share, const std::optional<AddressCookie>& cookie,
    const std::optional<drav_protocol::ShipCatalogueIdentity>& ship_catalogue) noexcept;

// "sp" of an address challenge.
std::expected<ProofText, OfficialPacketError> server_challenge_proof(
    drav_host_api::PacketCrypto& host, std::span<const std::uint8_t, 32> packet_key,
    const drav_protocol::HandshakeNonce& nonce, const X25519PublicKeyWire& client_key_share,
    const AddressCookie& cookie) noexcept;

// "sp" of a session reset.
std::expected<ProofText, OfficialPacketError> server_reset_proof(
    drav_host_api::PacketCrypto& host, std::span<const std::uint8_t, 32> packet_key,
    const drav_protocol::HandshakeNonce& nonce, drav_protocol::SessionResetReason reason) noexcept;

struct SessionRecoveryProof {
    // "rp" of a session reset with a recovery hint.
    static std::expected<ProofText, OfficialPacketError> authenticate(
        drav_host_api::PacketCrypto& host, std::span<const std::uint8_t, 32> packet_key,
        const drav_protocol::HandshakeNonce& nonce, drav_protocol::SessionResetReason reason,
        drav_protocol::SessionRecoveryHint hint) noexcept;
};

// A received proof counts only when the host's constant-time comparison finds it equal.
std::expected<bool, OfficialPacketError> proof_matches(drav_host_api::PacketCrypto& host,
                                                       std::string_view computed,
                                                       std::string_view received) noexcept;

}  // namespace drav_session::handshake_auth

namespace drav_session {
using handshake_auth::AddressCookie;
using handshake_auth::ClientHelloProof;
using handshake_auth::Decimal;
using handshake_auth::SessionRecoveryProof;
}  // namespace drav_session
