#pragma once
// The pairs that both "handshake" messages, the official and the LAN one, open with.

#include "drav_protocol/cbor.h"
#include "drav_protocol/constants.h"

namespace drav_protocol::handshake_head {

// "sequence", "buildId", the ship catalogue, "hn", then "requestedSession" and
// "protocolVersion" when they differ from their defaults. `Handshake` is OfficialHandshake or
// TrustedHandshake.
template <class Handshake>
void write(cbor::Writer& w, const Handshake& h) noexcept {
    w.pair_unsigned("sequence", h.sequence.value());
    w.pair_text("buildId", h.build_id.as_str());
    if (h.ship_catalogue) h.ship_catalogue->encode(w);
    w.pair_text("hn", h.handshake_nonce.as_str());
    if (h.requested_session) w.pair_text("requestedSession", h.requested_session->as_str());
    if (h.protocol_version != kProtocolVersion)
        w.pair_integer("protocolVersion", h.protocol_version);
}

}  // namespace drav_protocol::handshake_head
