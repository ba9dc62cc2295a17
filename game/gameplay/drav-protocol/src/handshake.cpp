/*
 * Checks and stores the text values used in a handshake, and translates reset reasons and recovery
 * hints to and from their wire words. Accepted text is copied into a buffer inside the object, so
 * it does not depend on the lifetime of the view it came from. A HandshakeIdentity also wipes its
 * bytes when it is moved from, overwritten or destroyed, so a move leaves the text only in the
 * destination.
 */
#include "drav_protocol/handshake.h"

#include "drav_core/utf8.h"
#include "drav_protocol/text_rules.h"
#include "drav_protocol/wiped_buffer.h"

namespace drav_protocol::handshake {

std::optional<RequestedSession> RequestedSession::try_new(std::string_view text) noexcept {
    // The limit counts bytes, not characters, and also makes the length fit the 8-bit cast below.
    if (text.size() > 128 || !drav_core::utf8::is_valid(text)) return std::nullopt;
    RequestedSession value;
    for (std::size_t i = 0; i < text.size(); ++i)
        value.bytes_[i] = text[i];
    value.length_ = static_cast<std::uint8_t>(text.size());
    return value;
}

// Copies without checking the size, so the factories must have validated the text first.
HandshakeIdentity::HandshakeIdentity(HandshakeIdentityKind kind, std::string_view text) noexcept
    : length_(text.size()), kind_(kind) {
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes_[i] = text[i];
}

std::optional<HandshakeIdentity> HandshakeIdentity::try_reconnect_token(
    std::string_view text) noexcept {
    // The nonce is built only to test the form of the text and is then dropped; the identity
    // stores the text itself.
    if (!HandshakeNonce::try_new(text)) return std::nullopt;
    return HandshakeIdentity(HandshakeIdentityKind::ReconnectToken, text);
}

std::optional<HandshakeIdentity> HandshakeIdentity::try_admission_ticket(
    std::string_view text) noexcept {
    if (text.size() < 32 || text.size() > kCapacity) return std::nullopt;
    if (!drav_core::utf8::is_valid(text) || text_rules::contains_blank(text)) return std::nullopt;
    return HandshakeIdentity(HandshakeIdentityKind::AdmissionTicket, text);
}

HandshakeIdentity::HandshakeIdentity(HandshakeIdentity&& other) noexcept
    : length_(other.length_), kind_(other.kind_) {
    for (std::size_t i = 0; i < length_; ++i)
        bytes_[i] = other.bytes_[i];
    other.wipe();
}

HandshakeIdentity& HandshakeIdentity::operator=(HandshakeIdentity&& other) noexcept {
    // Without this test, assigning an object to itself would wipe the text before it could be
    // copied.
    if (this != &other) {
        // Wiping has to use the old length. If 32 bytes replaced 40 without it, the last 8 old
        // bytes would lie beyond length_, where later wipes do not reach.
        wipe();
        length_ = other.length_;
        kind_ = other.kind_;
        for (std::size_t i = 0; i < length_; ++i)
            bytes_[i] = other.bytes_[i];
        other.wipe();
    }
    return *this;
}

HandshakeIdentity::~HandshakeIdentity() {
    wipe();
}

void HandshakeIdentity::wipe() noexcept {
    detail::wipe_bytes(bytes_.data(), static_cast<std::size_t>(length_));
    length_ = 0;
}

std::string_view HandshakeIdentity::as_str() const noexcept {
    const std::string_view text(bytes_.data(), static_cast<std::size_t>(length_));
    return drav_core::utf8::is_valid(text) ? text : std::string_view{};
}

namespace {
// The position in this table is the numeric value of the enum, in both directions. A new reason
// must therefore take the same place in both, and the loop limit in from_wire must grow with it;
// the hint table works the same way.
constexpr std::string_view kResetTexts[] = {"UNKNOWN_OR_EXPIRED_IDENTITY", "PROTOCOL_MISMATCH",
                                            "BUILD_MISMATCH", "SERVER_FULL",
                                            "JOIN_TICKET_REJECTED"};
constexpr std::string_view kHintTexts[] = {"OPERATOR_SESSION_ACTIVE",
                                           "OPERATOR_RECONNECT_LEASE_ACTIVE"};
}  // namespace

std::optional<SessionResetReason> SessionResetReason::from_wire(std::string_view text) noexcept {
    for (std::uint8_t i = 0; i < 5; ++i)
        if (text == kResetTexts[i]) return SessionResetReason(static_cast<Value>(i));
    return std::nullopt;
}

std::string_view SessionResetReason::wire() const noexcept {
    return kResetTexts[value_];
}

std::optional<SessionRecoveryHint> SessionRecoveryHint::from_wire(std::string_view text) noexcept {
    for (std::uint8_t i = 0; i < 2; ++i)
        if (text == kHintTexts[i]) return SessionRecoveryHint(static_cast<Value>(i));
    return std::nullopt;
}

std::string_view SessionRecoveryHint::wire() const noexcept {
    return kHintTexts[value_];
}

}  // namespace drav_protocol::handshake
