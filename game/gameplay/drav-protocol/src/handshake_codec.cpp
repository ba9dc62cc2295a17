#include "drav_protocol/handshake_codec.h"

#include "codec_support.h"

namespace drav_protocol::handshake_codec {

using detail::E;

namespace {

constexpr cbor::FrameRules kRules{.size_bound = 1200};

cbor::Result<cbor::Frame> begin_message(cbor::Decoder& d, std::string_view kind) noexcept {
    const auto frame = cbor::open_message(d, kRules);
    if (!frame) return std::unexpected(frame.error());
    if (frame->kind != kind) return std::unexpected(E::wrong_kind());
    DRAV_TRY(cbor::open_body(d, *frame, kRules));
    return *frame;
}

// null for absent, or a text of at most 64 bytes; the empty text is absent too.
cbor::Result<bool> optional_text(cbor::Decoder& d, std::optional<std::string_view>& slot) noexcept {
    if (d.take_null()) {
        slot.reset();
        return true;
    }
    const auto text = d.text(64);
    if (!text) return std::unexpected(text.error());
    if (text->empty())
        slot.reset();
    else
        slot = *text;
    return true;
}

cbor::Result<MessageSequence> check_sequence(const std::optional<std::uint64_t>& sequence) {
    if (!sequence) return std::unexpected(E::missing("sequence"));
    const auto value = MessageSequence::try_new(*sequence);
    if (!value) return std::unexpected(E::invalid("sequence"));
    return *value;
}

cbor::Result<HandshakeNonce> check_nonce(const std::optional<std::string_view>& nonce) {
    if (!nonce) return std::unexpected(E::missing("handshake nonce"));
    const auto value = HandshakeNonce::try_new(*nonce);
    if (!value) return std::unexpected(E::invalid("handshake nonce"));
    return *value;
}

}  // namespace

std::optional<SessionReset> SessionReset::try_new(const Fields& fields) noexcept {
    if (fields.recovery_proof && !fields.recovery_hint) return std::nullopt;
    return SessionReset(fields);
}

cbor::Result<EncodedHandshakePacket> OfficialHandshakePacketCodec::encode(
    const OfficialHandshake& h) noexcept {
    EncodedHandshakePacket out;
    cbor::Writer w(out.storage(), EncodedHandshakePacket::kCapacity);
    w.begin_message("handshake");
    w.pair_unsigned("sequence", h.sequence.value());
    w.pair_text("buildId", h.build_id.as_str());
    if (h.ship_catalogue) h.ship_catalogue->encode(w);
    w.pair_text("hn", h.handshake_nonce.as_str());
    if (h.requested_session) w.pair_text("requestedSession", h.requested_session->as_str());
    if (h.protocol_version != kProtocolVersion)
        w.pair_integer("protocolVersion", h.protocol_version);
    if (h.identity.kind() == HandshakeIdentityKind::ReconnectToken)
        w.pair_text("reconnectToken", h.identity.as_str());
    if (h.preferred_team) w.pair_text("preferredTeam", h.preferred_team->as_str());
    if (h.identity.kind() == HandshakeIdentityKind::AdmissionTicket)
        w.pair_text("jt", h.identity.as_str());
    w.pair_text("pp", kOfficialAeadProfile);
    w.pair_text("ck", h.client_key_share.as_str());
    w.pair_text("ap", h.hello_proof.as_str());
    if (h.address_cookie) w.pair_text("ac", h.address_cookie->as_str());
    w.end_message();
    DRAV_TRY(w.status());
    out.set_size(w.size());
    return out;
}

cbor::Result<AddressChallenge> AddressChallengePacketCodec::decode(
    std::span<const std::uint8_t> datagram) noexcept {
    cbor::Decoder d(datagram);
    const auto frame = begin_message(d, "address-challenge");
    if (!frame) return std::unexpected(frame.error());
    std::optional<std::uint64_t> sequence;
    std::optional<std::string_view> nonce, cookie, proof;
    DRAV_TRY(cbor::read_map(d, 32, [&](std::string_view key) -> cbor::Result<bool> {
        if (key == "sequence")
            return detail::read_into(sequence, [&] { return d.unsigned_integer(); });
        if (key == "hn") return detail::read_into(nonce, [&] { return d.text(32); });
        if (key == "ac") return detail::read_into(cookie, [&] { return d.text(64); });
        if (key == "sp") return detail::read_into(proof, [&] { return d.text(64); });
        return false;
    }));
    DRAV_TRY(cbor::close_message(d, *frame));
    const auto seq = check_sequence(sequence);
    if (!seq) return std::unexpected(seq.error());
    const auto handshake_nonce = check_nonce(nonce);
    if (!handshake_nonce) return std::unexpected(handshake_nonce.error());
    if (!cookie) return std::unexpected(E::missing("address cookie"));
    const auto address_cookie = AddressCookieText::try_new(*cookie);
    if (!address_cookie) return std::unexpected(E::invalid("address cookie"));
    if (!proof) return std::unexpected(E::missing("server proof"));
    const auto server_proof = PacketProofText::try_new(*proof);
    if (!server_proof) return std::unexpected(E::invalid("server proof"));
    return AddressChallenge{*seq, *handshake_nonce, *address_cookie, *server_proof};
}

cbor::Result<EncodedHandshakePacket> SessionResetPacketCodec::encode(
    const SessionReset& reset) noexcept {
    const auto& f = reset.fields();
    EncodedHandshakePacket out;
    cbor::Writer w(out.storage(), EncodedHandshakePacket::kCapacity);
    w.begin_message("session-reset");
    w.pair_unsigned("sequence", f.sequence.value());
    w.pair_text("hn", f.handshake_nonce.as_str());
    w.pair_text("reason", f.reason.wire());
    if (f.server_proof) w.pair_text("sp", f.server_proof->as_str());
    if (f.recovery_hint) w.pair_text("rh", f.recovery_hint->wire());
    if (f.recovery_proof) w.pair_text("rp", f.recovery_proof->as_str());
    w.end_message();
    DRAV_TRY(w.status());
    out.set_size(w.size());
    return out;
}

cbor::Result<SessionReset> SessionResetPacketCodec::decode(
    std::span<const std::uint8_t> datagram) noexcept {
    cbor::Decoder d(datagram);
    const auto frame = begin_message(d, "session-reset");
    if (!frame) return std::unexpected(frame.error());
    std::optional<std::uint64_t> sequence;
    std::optional<std::string_view> nonce, reason, server_proof, hint, recovery_proof;
    DRAV_TRY(cbor::read_map(d, 32, [&](std::string_view key) -> cbor::Result<bool> {
        if (key == "sequence")
            return detail::read_into(sequence, [&] { return d.unsigned_integer(); });
        if (key == "hn") return detail::read_into(nonce, [&] { return d.text(32); });
        if (key == "reason") return detail::read_into(reason, [&] { return d.text(64); });
        if (key == "sp") return optional_text(d, server_proof);
        if (key == "rh") return optional_text(d, hint);
        if (key == "rp") return optional_text(d, recovery_proof);
        return false;
    }));
    DRAV_TRY(cbor::close_message(d, *frame));
    const auto seq = check_sequence(sequence);
    if (!seq) return std::unexpected(seq.error());
    const auto handshake_nonce = check_nonce(nonce);
    if (!handshake_nonce) return std::unexpected(handshake_nonce.error());
    if (!reason) return std::unexpected(E::missing("reset reason"));
    const auto reset_reason = SessionResetReason::from_wire(*reason);
    if (!reset_reason) return std::unexpected(E::invalid("reset reason"));
    std::optional<PacketProofText> proof;
    if (server_proof) {
        proof = PacketProofText::try_new(*server_proof);
        if (!proof) return std::unexpected(E::invalid("server proof"));
    }
    std::optional<SessionRecoveryHint> recovery_hint;
    if (hint) {
        recovery_hint = SessionRecoveryHint::from_wire(*hint);
        if (!recovery_hint) return std::unexpected(E::invalid("recovery hint"));
    }
    std::optional<PacketProofText> recovery;
    if (recovery_proof) {
        recovery = PacketProofText::try_new(*recovery_proof);
        if (!recovery) return std::unexpected(E::invalid("recovery proof"));
    }
    auto reset = SessionReset::try_new(
        {*seq, *handshake_nonce, *reset_reason, proof, recovery_hint, recovery});
    if (!reset) return std::unexpected(E::invalid("session reset"));
    return *reset;
}

}  // namespace drav_protocol::handshake_codec
