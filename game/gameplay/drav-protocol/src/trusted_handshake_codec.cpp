#include "drav_protocol/trusted_handshake_codec.h"

#include "codec_support.h"

namespace drav_protocol::trusted_handshake_codec {

using detail::E;

namespace {
constexpr std::string_view kKind = "handshake";
constexpr cbor::FrameRules kRules{.size_bound = 1200};

// null for absent, else a text; `empty_is_absent` folds the empty text into absence.
cbor::Result<bool> read_optional_text(cbor::Decoder& d, std::optional<std::string_view>& slot,
                                      std::size_t bound, bool empty_is_absent) noexcept {
    if (d.take_null()) {
        slot.reset();
        return true;
    }
    const auto text = d.text(bound);
    if (!text) return std::unexpected(text.error());
    if (empty_is_absent && text->empty())
        slot.reset();
    else
        slot = *text;
    return true;
}
}  // namespace

cbor::Result<EncodedTrustedHandshake> TrustedHandshakePacketCodec::encode(
    const TrustedHandshake& h) noexcept {
    EncodedTrustedHandshake out;
    cbor::Writer w(out.storage(), EncodedTrustedHandshake::kCapacity);
    w.begin_message(kKind);
    w.pair_unsigned("sequence", h.sequence.value());
    w.pair_text("buildId", h.build_id.as_str());
    if (h.ship_catalogue) h.ship_catalogue->encode(w);
    w.pair_text("hn", h.handshake_nonce.as_str());
    if (h.requested_session) w.pair_text("requestedSession", h.requested_session->as_str());
    if (h.protocol_version != kProtocolVersion)
        w.pair_integer("protocolVersion", h.protocol_version);
    if (h.reconnect_token) w.pair_text("reconnectToken", h.reconnect_token->as_str());
    if (h.preferred_team) w.pair_text("preferredTeam", h.preferred_team->as_str());
    w.end_message();
    DRAV_TRY(w.status());
    out.set_size(w.size());
    return out;
}

cbor::Result<TrustedHandshake> TrustedHandshakePacketCodec::decode(
    std::span<const std::uint8_t> datagram) noexcept {
    cbor::Decoder d(datagram);
    const auto frame = cbor::open_message(d, kRules);
    if (!frame) return std::unexpected(frame.error());
    if (frame->kind != kKind) return std::unexpected(E::wrong_kind());
    DRAV_TRY(cbor::open_body(d, *frame, kRules));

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
        if (key == "protocolVersion") {
            const auto value = d.integer();
            if (!value) return std::unexpected(value.error());
            if (*value < INT32_MIN || *value > INT32_MAX)
                return std::unexpected(E::invalid("protocol version"));
            protocol_version = *value;
            return true;
        }
        if (key == "requestedSession") return read_optional_text(d, requested, 128, false);
        if (key == "reconnectToken") return read_optional_text(d, reconnect, 32, true);
        if (key == "preferredTeam") return read_optional_text(d, team, 32, true);
        if (key == "sc") {
            DRAV_TRY(ShipCatalogueIdentity::decode(d, ship_catalogue));
            return true;
        }
        if (key == "jt" || key == "ck" || key == "ap" || key == "ac") {
            // A LAN server refuses any handshake that carries the official keys.
            if (d.take_null()) return true;
            official_fields = true;
            return false;
        }
        return false;
    }));
    DRAV_TRY(cbor::close_message(d, *frame));

    if (profile.value_or(kTrustedLanProfile) != kTrustedLanProfile || official_fields)
        return std::unexpected(E::invalid("packet profile"));
    if (!sequence) return std::unexpected(E::missing("sequence"));
    const auto message_sequence = MessageSequence::try_new(*sequence);
    if (!message_sequence) return std::unexpected(E::invalid("sequence"));
    if (!build_id) return std::unexpected(E::missing("build id"));
    const auto build = ProtocolText<64>::try_new(*build_id);
    if (!build) return std::unexpected(E::invalid("build id"));
    if (!nonce) return std::unexpected(E::missing("handshake nonce"));
    const auto handshake_nonce = HandshakeNonce::try_new(*nonce);
    if (!handshake_nonce) return std::unexpected(E::invalid("handshake nonce"));
    std::optional<RequestedSession> requested_session;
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
    return TrustedHandshake{
        *handshake_nonce,  static_cast<std::int32_t>(protocol_version.value_or(kProtocolVersion)),
        *message_sequence, *build,
        requested_session, preferred_team,
        reconnect_token,   ship_catalogue};
}

}  // namespace drav_protocol::trusted_handshake_codec
