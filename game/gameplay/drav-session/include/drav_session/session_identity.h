#pragma once
// The credential of an official handshake: an admission ticket or a reconnect token. Wiped on
// release and on move.

#include "drav_protocol/handshake.h"

#include <optional>
#include <span>
#include <string_view>

namespace drav_session::session_identity {

using drav_protocol::HandshakeIdentityKind;

class OfficialSessionIdentity {
  public:
    struct Wire {
        HandshakeIdentityKind kind;
        std::string_view text;
    };

    // 32 to 768 bytes without a blank character.
    static std::optional<OfficialSessionIdentity> try_admission_ticket(
        std::string_view text) noexcept;
    // The 32 characters by which the server names the earlier session.
    static OfficialSessionIdentity reconnect(const drav_protocol::HandshakeNonce& token) noexcept;

    Wire wire() const noexcept { return {identity_.kind(), identity_.as_str()}; }
    std::span<const std::uint8_t> as_bytes() const noexcept;
    // The same credential for the handshake message.
    drav_protocol::HandshakeIdentity to_handshake_identity() const noexcept;
    const drav_protocol::HandshakeIdentity& identity() const noexcept { return identity_; }

  private:
    explicit OfficialSessionIdentity(drav_protocol::HandshakeIdentity identity) noexcept
        : identity_(std::move(identity)) {}

    drav_protocol::HandshakeIdentity identity_;
};

}  // namespace drav_session::session_identity

namespace drav_session {
using session_identity::OfficialSessionIdentity;
}  // namespace drav_session
