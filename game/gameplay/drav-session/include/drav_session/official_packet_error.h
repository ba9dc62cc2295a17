#pragma once
// One numbering of the failures of the envelope, the proofs and the key values: 0 to 4 pass on
// the host's packet-crypto failure unchanged, 5 to 13 are their own.

#include "drav_host_api/packet_crypto.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace drav_session::official_packet {

enum class OfficialPacketErrorKind : std::uint8_t {
    HostUnavailable = 0,
    HostInvalidArgument = 1,
    HostAuthenticationFailed = 2,
    HostCapacity = 3,
    HostRejected = 4,
    EmptyPlaintext = 5,
    InvalidInput = 6,  // also an all-zero public key and an over-long authenticated message
    ZeroNonceBinding = 7,
    MalformedDatagram = 8,
    KindMismatch = 9,
    NonceMismatch = 10,
    KeyMismatch = 11,
    Replay = 12,
    SendSequenceExhausted = 13,
};

struct OfficialPacketError {
    OfficialPacketErrorKind kind;
    std::int32_t host_status = 0;  // the host's raw result, for HostRejected

    static constexpr OfficialPacketError from_host(
        const drav_host_api::HostPacketCryptoError& error) noexcept {
        return {static_cast<OfficialPacketErrorKind>(error.kind), error.status};
    }
    constexpr std::uint8_t number() const noexcept { return static_cast<std::uint8_t>(kind); }

    friend constexpr bool operator==(const OfficialPacketError&,
                                     const OfficialPacketError&) = default;
};

// HostPacketCryptoError kinds are the failure numbers 0 to 4, in declaration order.
static_assert(static_cast<int>(drav_host_api::HostPacketCryptoErrorKind::HostRejected) == 4);

std::string_view debug_name(OfficialPacketErrorKind kind) noexcept;
// e.g. OfficialPacketError { kind: Replay, number: 12 }
std::string debug_string(const OfficialPacketError& error);
std::ostream& operator<<(std::ostream& out, const OfficialPacketError& error);

}  // namespace drav_session::official_packet

namespace drav_session {
using official_packet::OfficialPacketError;
using official_packet::OfficialPacketErrorKind;
}  // namespace drav_session
