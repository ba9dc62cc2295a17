#pragma once
// Values that the handshakes and session resets carry besides the common protocol values.

#include "drav_protocol/lower_hex.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace drav_protocol::handshake {

// The name under which the player asks to appear: 0 to 128 bytes of UTF-8.
class RequestedSession {
  public:
    static std::optional<RequestedSession> try_new(std::string_view text) noexcept;
    std::string_view as_str() const noexcept { return {bytes_.data(), length_}; }

    friend bool operator==(const RequestedSession&, const RequestedSession&) = default;

  private:
    RequestedSession() = default;

    std::array<char, 128> bytes_{};
    std::uint8_t length_ = 0;
};

enum class HandshakeIdentityKind : std::uint8_t { AdmissionTicket, ReconnectToken };

// The credential of an official handshake. It cannot be copied; moves and destruction wipe
// the bytes it held.
class HandshakeIdentity {
  public:
    static constexpr std::size_t kCapacity = 768;

    // A HandshakeNonce text naming an earlier session.
    static std::optional<HandshakeIdentity> try_reconnect_token(std::string_view text) noexcept;
    // 32 to 768 bytes of UTF-8 without a blank character.
    static std::optional<HandshakeIdentity> try_admission_ticket(std::string_view text) noexcept;

    HandshakeIdentity(const HandshakeIdentity&) = delete;
    HandshakeIdentity& operator=(const HandshakeIdentity&) = delete;
    HandshakeIdentity(HandshakeIdentity&& other) noexcept;
    HandshakeIdentity& operator=(HandshakeIdentity&& other) noexcept;
    ~HandshakeIdentity();

    HandshakeIdentityKind kind() const noexcept { return kind_; }
    std::string_view as_str() const noexcept;
    // Every byte of the storage (wipe tests look at it).
    const std::array<char, kCapacity>& raw_storage() const noexcept { return bytes_; }

    friend bool operator==(const HandshakeIdentity& a, const HandshakeIdentity& b) noexcept {
        return a.kind_ == b.kind_ && a.as_str() == b.as_str();
    }

  private:
    HandshakeIdentity(HandshakeIdentityKind kind, std::string_view text) noexcept;
    void wipe() noexcept;

    std::array<char, kCapacity> bytes_{};
    std::uint64_t length_ = 0;
    HandshakeIdentityKind kind_ = HandshakeIdentityKind::AdmissionTicket;
};

struct ClientKeyShareTag;
struct PacketProofTag;
struct AddressCookieTag;
// The client's X25519 public key, a 32-byte proof and an address cookie: 64 characters each.
using ClientKeyShareText = LowerHex<32, ClientKeyShareTag>;
using PacketProofText = LowerHex<32, PacketProofTag>;
using AddressCookieText = LowerHex<32, AddressCookieTag>;

// Why a server resets or refuses a session; the number is the index of the wire text.
class SessionResetReason {
  public:
    enum Value : std::uint8_t {
        UnknownOrExpiredIdentity,
        ProtocolMismatch,
        BuildMismatch,
        ServerFull,
        JoinTicketRejected,
    };

    constexpr SessionResetReason(Value value) noexcept : value_(value) {}
    static std::optional<SessionResetReason> from_wire(std::string_view text) noexcept;
    std::string_view wire() const noexcept;
    constexpr Value value() const noexcept { return value_; }

    friend constexpr bool operator==(SessionResetReason, SessionResetReason) = default;

  private:
    Value value_;
};

// What stands in the way of a new session on an official server.
class SessionRecoveryHint {
  public:
    enum Value : std::uint8_t { OperatorSessionActive, OperatorReconnectLeaseActive };

    constexpr SessionRecoveryHint(Value value) noexcept : value_(value) {}
    static std::optional<SessionRecoveryHint> from_wire(std::string_view text) noexcept;
    std::string_view wire() const noexcept;
    constexpr Value value() const noexcept { return value_; }

    friend constexpr bool operator==(SessionRecoveryHint, SessionRecoveryHint) = default;

  private:
    Value value_;
};

}  // namespace drav_protocol::handshake

namespace drav_protocol {
using handshake::AddressCookieText;
using handshake::ClientKeyShareText;
using handshake::HandshakeIdentity;
using handshake::HandshakeIdentityKind;
using handshake::PacketProofText;
using handshake::RequestedSession;
using handshake::SessionRecoveryHint;
using handshake::SessionResetReason;
}  // namespace drav_protocol
