/*
 * Turns a LAN handshake into one CBOR message and back. Encoding writes the shared handshake head,
 * then those of its two optional fields that are set. Decoding has two stages: it gathers the
 * map's values into optionals, in whatever order the keys come, and closes the message; after that
 * it builds the checked types from them and returns the first error it meets.
 */
#include "drav_protocol/trusted_handshake_codec.h"

#include "codec_support.h"
#include "handshake_head.h"

namespace drav_protocol::trusted_handshake_codec {

using detail::E;
using detail::read_optional_text;
using detail::required;

namespace {
constexpr std::string_view kKind = "handshake";
constexpr cbor::FrameRules kRules{.size_bound = 1200};
}  // namespace

cbor::Result<EncodedTrustedHandshake> TrustedHandshakePacketCodec::encode(
    const TrustedHandshake& h) noexcept {
    return detail::encode_message<EncodedTrustedHandshake>(kKind, [&](cbor::Writer& w) {
        handshake_head::write(w, h);
        // An unset field is left out altogether, and the decoder reads a missing key back as
        // unset.
        if (h.reconnect_token) w.pair_text("reconnectToken", h.reconnect_token->as_str());
        if (h.preferred_team) w.pair_text("preferredTeam", h.preferred_team->as_str());
    });
}

cbor::Result<TrustedHandshake> TrustedHandshakePacketCodec::decode(
    std::span<const std::uint8_t> datagram) noexcept {
    cbor::Decoder d(datagram);
    const auto frame = detail::open_kind(d, kKind, kRules);
    if (!frame) return std::unexpected(frame.error());

    // Optionals keep a key that was not sent apart from one sent as zero, which the checks after
    // the map depend on.
    std::optional<std::uint64_t> sequence;
    std::optional<std::string_view> build_id, nonce, profile, requested, reconnect, team;
    std::optional<std::int64_t> protocol_version;
    std::optional<ShipCatalogueIdentity> ship_catalogue;
    bool official_fields = false;
    DRAV_TRY(cbor::read_map(d, 32, [&](std::string_view key) -> cbor::Result<bool> {
        if (key == "sequence")
            return detail::read_into(sequence, [&] { return d.unsigned_integer(); });
        if (key == "buildId") return detail::read_into(build_id, [&] { return d.text(64); });
        if (key == "hn") return detail::read_into(nonce, [&] { return d.text(32); });
        if (key == "pp") return detail::read_into(profile, [&] { return d.text(32); });
        if (key == "protocolVersion") return detail::read_protocol_version(d, protocol_version);
        if (key == "requestedSession") return read_optional_text(d, requested, 128, false);
        if (key == "reconnectToken") return read_optional_text(d, reconnect, 32, true);
        if (key == "preferredTeam") return read_optional_text(d, team, 32, true);
        if (key == "sc") {
            DRAV_TRY(ShipCatalogueIdentity::decode(d, ship_catalogue));
            return true;
        }
        // Null under one of these keys is consumed and counts as not sent. With any other value
        // only the flag is raised, so the refusal waits until the map is read and the message
        // closed.
        if (key == "jt" || key == "ck" || key == "ap" || key == "ac") {
            // A LAN server refuses any handshake that carries the official keys.
            if (d.take_null()) return true;
            official_fields = true;
            return false;
        }
        return false;
    }));
    DRAV_TRY(cbor::close_message(d, *frame));

    // A missing "pp" counts as the LAN profile; a different one is refused with the same error as
    // an official key.
    if (profile.value_or(kTrustedLanProfile) != kTrustedLanProfile || official_fields)
        return std::unexpected(E::invalid("packet profile"));
    const auto message_sequence = required<MessageSequence>(sequence, "sequence");
    if (!message_sequence) return std::unexpected(message_sequence.error());
    const auto build = required<ProtocolText<64>>(build_id, "build id");
    if (!build) return std::unexpected(build.error());
    const auto handshake_nonce = required<HandshakeNonce>(nonce, "handshake nonce");
    if (!handshake_nonce) return std::unexpected(handshake_nonce.error());
    std::optional<RequestedSession> requested_session;
    // A requested session that try_new turns down is left empty and the handshake still decodes,
    // whereas a bad reconnect token or team below fails the whole packet.
    if (requested) requested_session = RequestedSession::try_new(*requested);
    std::optional<HandshakeNonce> reconnect_token;
    if (reconnect) {
        reconnect_token = HandshakeNonce::try_new(*reconnect);
        if (!reconnect_token) return std::unexpected(E::invalid("reconnect token"));
    }
    std::optional<ProtocolText<32>> preferred_team;
    if (team) {
        preferred_team = ProtocolText<32>::try_new(*team);
        if (!preferred_team) return std::unexpected(E::invalid("preferred team"));
    }
    // All required values have been checked by now, so the dereferences hold. A packet without
    // "protocolVersion" is given kProtocolVersion.
    return TrustedHandshake{
        *handshake_nonce,  static_cast<std::int32_t>(protocol_version.value_or(kProtocolVersion)),
        *message_sequence, *build,
        requested_session, preferred_team,
        reconnect_token,   ship_catalogue};
}

}  // namespace drav_protocol::trusted_handshake_codec
