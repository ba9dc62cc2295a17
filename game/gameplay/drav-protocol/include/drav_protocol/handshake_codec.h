#pragma once
// The plain messages that open an official session ("handshake" in the official form,
// "address-challenge") and the "session-reset" with which every server turns a client away.

#include "drav_protocol/cbor.h"
#include "drav_protocol/constants.h"
#include "drav_protocol/handshake.h"
#include "drav_protocol/message_sequence.h"
#include "drav_protocol/protocol_text.h"
#include "drav_protocol/ship_catalogue_identity.h"
#include "drav_protocol/wiped_buffer.h"

#include <optional>
#include <span>

namespace drav_protocol::handshake_codec {

// Holds the credential, so it moves but never copies.
struct OfficialHandshake {
    ClientKeyShareText client_key_share;
    PacketProofText hello_proof;
    HandshakeNonce handshake_nonce;
    HandshakeIdentity identity;
    std::int32_t protocol_version = kProtocolVersion;
    MessageSequence sequence;
    ProtocolText<64> build_id;
    std::optional<RequestedSession> requested_session;
    std::optional<AddressCookieText> address_cookie;
    std::optional<ProtocolText<32>> preferred_team;
    std::optional<ShipCatalogueIdentity> ship_catalogue;
};

struct AddressChallenge {
    MessageSequence sequence;
    HandshakeNonce handshake_nonce;
    AddressCookieText address_cookie;
    PacketProofText server_proof;

    friend bool operator==(const AddressChallenge&, const AddressChallenge&) = default;
};

class SessionReset {
  public:
    struct Fields {
        MessageSequence sequence;
        HandshakeNonce handshake_nonce;
        SessionResetReason reason;
        std::optional<PacketProofText> server_proof;
        std::optional<SessionRecoveryHint> recovery_hint;
        std::optional<PacketProofText> recovery_proof;  // only with a recovery hint

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    // Refuses a recovery proof without a recovery hint.
    static std::optional<SessionReset> try_new(const Fields& fields) noexcept;
    const Fields& fields() const noexcept { return fields_; }

    friend bool operator==(const SessionReset&, const SessionReset&) = default;

  private:
    explicit SessionReset(const Fields& fields) noexcept : fields_(fields) {}

    Fields fields_;
};

// An official handshake carries the admission ticket: wiped on release.
class EncodedHandshakePacket : public WipedBuffer<1200> {};

struct OfficialHandshakePacketCodec {
    static cbor::Result<EncodedHandshakePacket> encode(const OfficialHandshake& handshake) noexcept;
};

struct AddressChallengePacketCodec {
    static cbor::Result<AddressChallenge> decode(std::span<const std::uint8_t> datagram) noexcept;
};

struct SessionResetPacketCodec {
    static cbor::Result<EncodedHandshakePacket> encode(const SessionReset& reset) noexcept;
    static cbor::Result<SessionReset> decode(std::span<const std::uint8_t> datagram) noexcept;
};

}  // namespace drav_protocol::handshake_codec

namespace drav_protocol {
using handshake_codec::AddressChallenge;
using handshake_codec::AddressChallengePacketCodec;
using handshake_codec::EncodedHandshakePacket;
using handshake_codec::OfficialHandshake;
using handshake_codec::OfficialHandshakePacketCodec;
using handshake_codec::SessionReset;
using handshake_codec::SessionResetPacketCodec;
}  // namespace drav_protocol
