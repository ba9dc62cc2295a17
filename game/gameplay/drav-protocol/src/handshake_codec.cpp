/*
 * Encodes the official handshake, decodes the address challenge, and does both for the session
 * reset, each as one CBOR map under its own kind. The decoders first gather raw values, then close
 * the message, and then convert field by field into checked types, returning the first failure. A
 * session reset is also subject to a rule between two of its fields, which its factory applies to
 * decoded and locally built resets alike.
 */
#include "drav_protocol/handshake_codec.h"

#include "codec_support.h"
#include "handshake_head.h"

namespace drav_protocol::handshake_codec {

using detail::E;
using detail::required;

namespace {

constexpr cbor::FrameRules kRules{.size_bound = 1200};

// A proof or hint key: null for absent, else a text of at most 64 bytes, the empty text absent too.
cbor::Result<bool> optional_text(cbor::Decoder& d, std::optional<std::string_view>& slot) noexcept {
    return detail::read_optional_text(d, slot, 64, true);
}

}  // namespace

std::optional<SessionReset> SessionReset::try_new(const Fields& fields) noexcept {
    // A recovery proof is accepted only along with a hint. A hint without a proof is allowed, and
    // so is neither.
    if (fields.recovery_proof && !fields.recovery_hint) return std::nullopt;
    return SessionReset(fields);
}

cbor::Result<EncodedHandshakePacket> OfficialHandshakePacketCodec::encode(
    const OfficialHandshake& h) noexcept {
    return detail::encode_message<EncodedHandshakePacket>("handshake", [&](cbor::Writer& w) {
        // The shared head goes first, and the keys specific to this handshake follow it.
        handshake_head::write(w, h);
        // The kind of identity selects its key. The two kinds are tested separately because their
        // places differ: a reconnect token goes before the preferred team, an admission ticket
        // after it.
        if (h.identity.kind() == HandshakeIdentityKind::ReconnectToken)
            w.pair_text("reconnectToken", h.identity.as_str());
        if (h.preferred_team) w.pair_text("preferredTeam", h.preferred_team->as_str());
        if (h.identity.kind() == HandshakeIdentityKind::AdmissionTicket)
            w.pair_text("jt", h.identity.as_str());
        // The profile is a constant and not a field of the handshake, so each packet encoded here
        // names the same one.
        w.pair_text("pp", kOfficialAeadProfile);
        w.pair_text("ck", h.client_key_share.as_str());
        w.pair_text("ap", h.hello_proof.as_str());
        // Uses the same key under which an address challenge delivers its cookie; without a cookie
        // the key is omitted.
        if (h.address_cookie) w.pair_text("ac", h.address_cookie->as_str());
    });
}

cbor::Result<AddressChallenge> AddressChallengePacketCodec::decode(
    std::span<const std::uint8_t> datagram) noexcept {
    cbor::Decoder d(datagram);
    const auto frame = detail::open_kind(d, "address-challenge", kRules);
    if (!frame) return std::unexpected(frame.error());
    std::optional<std::uint64_t> sequence;
    std::optional<std::string_view> nonce, cookie, proof;
    DRAV_TRY(cbor::read_map(d, 32, [&](std::string_view key) -> cbor::Result<bool> {
        if (key == "sequence")
            return detail::read_into(sequence, [&] { return d.unsigned_integer(); });
        // The number given to the text reader only limits the length. Whether the text has the
        // right form is decided after the message is closed, when the typed values are built.
        if (key == "hn") return detail::read_into(nonce, [&] { return d.text(32); });
        if (key == "ac") return detail::read_into(cookie, [&] { return d.text(64); });
        if (key == "sp") return detail::read_into(proof, [&] { return d.text(64); });
        return false;
    }));
    DRAV_TRY(cbor::close_message(d, *frame));
    const auto seq = required<MessageSequence>(sequence, "sequence");
    if (!seq) return std::unexpected(seq.error());
    const auto handshake_nonce = required<HandshakeNonce>(nonce, "handshake nonce");
    if (!handshake_nonce) return std::unexpected(handshake_nonce.error());
    const auto address_cookie = required<AddressCookieText>(cookie, "address cookie");
    if (!address_cookie) return std::unexpected(address_cookie.error());
    const auto server_proof = required<PacketProofText>(proof, "server proof");
    if (!server_proof) return std::unexpected(server_proof.error());
    // All four values are required, so reaching this line means that each was present and accepted
    // by its type.
    return AddressChallenge{*seq, *handshake_nonce, *address_cookie, *server_proof};
}

cbor::Result<EncodedHandshakePacket> SessionResetPacketCodec::encode(
    const SessionReset& reset) noexcept {
    const auto& f = reset.fields();
    return detail::encode_message<EncodedHandshakePacket>("session-reset", [&](cbor::Writer& w) {
        w.pair_unsigned("sequence", f.sequence.value());
        w.pair_text("hn", f.handshake_nonce.as_str());
        w.pair_text("reason", f.reason.wire());
        // Each optional field is written only when set. The decoder treats a missing key, a null
        // and an empty text alike, so omission is enough to express absence.
        if (f.server_proof) w.pair_text("sp", f.server_proof->as_str());
        if (f.recovery_hint) w.pair_text("rh", f.recovery_hint->wire());
        if (f.recovery_proof) w.pair_text("rp", f.recovery_proof->as_str());
    });
}

cbor::Result<SessionReset> SessionResetPacketCodec::decode(
    std::span<const std::uint8_t> datagram) noexcept {
    cbor::Decoder d(datagram);
    const auto frame = detail::open_kind(d, "session-reset", kRules);
    if (!frame) return std::unexpected(frame.error());
    std::optional<std::uint64_t> sequence;
    std::optional<std::string_view> nonce, reason, server_proof, hint, recovery_proof;
    DRAV_TRY(cbor::read_map(d, 32, [&](std::string_view key) -> cbor::Result<bool> {
        if (key == "sequence")
            return detail::read_into(sequence, [&] { return d.unsigned_integer(); });
        if (key == "hn") return detail::read_into(nonce, [&] { return d.text(32); });
        if (key == "reason") return detail::read_into(reason, [&] { return d.text(64); });
        // An empty text leaves the slot unset, so it skips the form check below instead of failing
        // it.
        if (key == "sp") return optional_text(d, server_proof);
        if (key == "rh") return optional_text(d, hint);
        if (key == "rp") return optional_text(d, recovery_proof);
        return false;
    }));
    DRAV_TRY(cbor::close_message(d, *frame));
    const auto seq = required<MessageSequence>(sequence, "sequence");
    if (!seq) return std::unexpected(seq.error());
    const auto handshake_nonce = required<HandshakeNonce>(nonce, "handshake nonce");
    if (!handshake_nonce) return std::unexpected(handshake_nonce.error());
    // The reason is converted through its word table and not through required, so absence and an
    // unknown word are told apart here by hand.
    if (!reason) return std::unexpected(E::missing("reset reason"));
    const auto reset_reason = SessionResetReason::from_wire(*reason);
    if (!reset_reason) return std::unexpected(E::invalid("reset reason"));
    // An absent proof stays empty, but one that is present and malformed rejects the whole packet;
    // it is not quietly dropped. The hint and the recovery proof are handled the same way.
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
    // The initializer is positional and must follow the order of Fields. A packet with a
    // well-formed "rp" but no "rh" gets past all the checks above and is refused here as an
    // invalid session reset.
    auto reset = SessionReset::try_new(
        {*seq, *handshake_nonce, *reset_reason, proof, recovery_hint, recovery});
    if (!reset) return std::unexpected(E::invalid("session reset"));
    return *reset;
}

}  // namespace drav_protocol::handshake_codec
