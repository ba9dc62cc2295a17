/*
 * Carries the opening message of a session between its value form and its wire form.
 * TrustedHandshake is a plain aggregate, while the codec holds no state: encode fills a buffer of
 * at most 1200 bytes and decode rebuilds the value from a received datagram. Both are noexcept and
 * hand failures back through cbor::Result, so a caller tests the result before using it.
 */
#pragma once
// The LAN "handshake" (packet profile "trusted-lan-v1").

#include "drav_protocol/cbor.h"
#include "drav_protocol/constants.h"
#include "drav_protocol/handshake.h"
#include "drav_protocol/message_sequence.h"
#include "drav_protocol/protocol_text.h"
#include "drav_protocol/ship_catalogue_identity.h"
#include "drav_protocol/wiped_buffer.h"

#include <optional>
#include <span>

namespace drav_protocol::trusted_handshake_codec {

struct TrustedHandshake {
    HandshakeNonce handshake_nonce;
    std::int32_t protocol_version = kProtocolVersion;
    MessageSequence sequence;
    ProtocolText<64> build_id;
    std::optional<RequestedSession> requested_session;
    std::optional<ProtocolText<32>> preferred_team;
    std::optional<HandshakeNonce> reconnect_token;
    std::optional<ShipCatalogueIdentity> ship_catalogue;

    friend bool operator==(const TrustedHandshake&, const TrustedHandshake&) = default;
};

// May hold a reconnect token, so it is wiped on release like the other credentials.
class EncodedTrustedHandshake : public WipedBuffer<1200> {};

struct TrustedHandshakePacketCodec {
    // The encoded result can be moved but not copied, because WipedBuffer deletes copying, and a
    // move wipes the buffer it came from.
    static cbor::Result<EncodedTrustedHandshake> encode(const TrustedHandshake& handshake) noexcept;
    static cbor::Result<TrustedHandshake> decode(std::span<const std::uint8_t> datagram) noexcept;
};

}  // namespace drav_protocol::trusted_handshake_codec

namespace drav_protocol {
using trusted_handshake_codec::EncodedTrustedHandshake;
using trusted_handshake_codec::TrustedHandshake;
using trusted_handshake_codec::TrustedHandshakePacketCodec;
}  // namespace drav_protocol
