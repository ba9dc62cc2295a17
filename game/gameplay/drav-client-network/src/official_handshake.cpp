/*
 * Carries the client's side of the handshake up to the server's answer. One attempt object holds
 * the key pair, nonce, identity and optional address cookie; the free functions build a hello from
 * it and check the server's plain replies against it. A challenge that proves itself stores its
 * cookie in the attempt, so the next hello prepared from that attempt carries the cookie both in
 * its proof and in its message. Replies are tied to the attempt by its nonce and by a proof
 * computed with the packet key. The stream operator at the end prints the client error variant.
 */
#include "drav_client_network/official_handshake.h"

#include "drav_client_network/official_client_error.h"
#include "drav_protocol/handshake_codec.h"
#include "drav_session/handshake_auth.h"

#include "drav_core/utf8.h"
#include "drav_protocol/constants.h"
#include "drav_protocol/text_rules.h"

#include <ostream>

namespace drav_client_network::official_handshake {

namespace {

using drav_host_api::PacketCrypto;
using drav_protocol::ProtocolCodecErrorKind;
using drav_session::AddressCookie;

// Casts const away, so the view must refer to storage that is really mutable; writing through it
// into a const object or a literal would be undefined.
std::span<std::uint8_t> writable(std::string_view text) noexcept {
    // The bytes belong to a value this module owns and is about to drop or has copied; the
    // wipe goes through the host so that it cannot be optimised away.
    auto* data = reinterpret_cast<std::uint8_t*>(const_cast<char*>(text.data()));
    return {data, text.size()};
}

// Works only for types whose as_str() views the value's own storage; with a temporary copy the
// wipe would miss the original.
template <class Hex>
void cleanse_text(PacketCrypto& host, const Hex& value) noexcept {
    host.cleanse_secret(writable(value.as_str()));
}

// The name without its last character and then without trailing blanks; nothing when no
// character is left.
std::optional<drav_protocol::RequestedSession> shortened(
    const drav_protocol::RequestedSession& name) noexcept {
    // A view into name: trimming moves its end and leaves name itself unchanged.
    std::string_view text = name.as_str();
    // Needs a non-empty text, because size() - 1 would wrap at zero. For the bytes 61 62 C3 A9,
    // end starts at 3, steps back over the continuation byte A9 to the lead byte at 2, and leaves
    // 61 62.
    auto drop_last = [&] {
        std::size_t end = text.size() - 1;
        // Back to the lead byte of the last character (continuation bytes are 10xxxxxx).
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text = text.substr(0, end);
    };
    // Needs a non-empty text too. A last character that does not decode counts as not blank, which
    // ends the trimming there.
    auto last_is_blank = [&] {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const auto decoded = drav_core::utf8::decode_next(text.substr(start));
        return decoded && drav_protocol::text_rules::is_blank(decoded->scalar);
    };
    if (!text.empty()) drop_last();
    // Removing one letter can expose blanks: "Ann L" becomes "Ann " and then "Ann".
    while (!text.empty() && last_is_blank())
        drop_last();
    if (text.empty()) return std::nullopt;
    return drav_protocol::RequestedSession::try_new(text);
}

}  // namespace

// Takes a const reference but overwrites the text behind it, so the identity must not be used
// afterwards.
void cleanse_identity(PacketCrypto& host,
                      const drav_session::OfficialSessionIdentity& identity) noexcept {
    host.cleanse_secret(writable(identity.wire().text));
}

// --- attempt ---------------------------------------------------------------------------------

OfficialClientHandshakeAttempt::OfficialClientHandshakeAttempt(
    drav_session::X25519KeyPair keys, const drav_protocol::HandshakeNonce& nonce,
    drav_session::OfficialSessionIdentity identity,
    const std::optional<drav_protocol::ShipCatalogueIdentity>& sc) noexcept
    : private_key_(std::move(keys.private_key)),
      public_key_(keys.public_key),
      nonce_(nonce),
      identity_(std::move(identity)),
      ship_catalogue_(sc) {}

// The identity is taken by value, so each failure path can wipe this function's copy; on success
// it is moved into the attempt, which then has to be ended with retire().
std::expected<OfficialClientHandshakeAttempt, HandshakeBeginFailure>
OfficialClientHandshakeAttempt::begin(
    PacketCrypto& host, const drav_protocol::HandshakeNonce& nonce,
    drav_session::OfficialSessionIdentity identity,
    const std::optional<drav_protocol::ShipCatalogueIdentity>& ship_catalogue) noexcept {
    auto fail = [&](std::uint8_t code) {
        cleanse_identity(host, identity);
        return std::unexpected(HandshakeBeginFailure{code});
    };
    // The key pair's own failures cleanse the private key before they return.
    auto keys = drav_session::key_agreement::generate_key_pair(host);
    if (!keys) return fail(keys.error().number());
    const auto secret = keys->private_key.bytes();
    bool all_zero = true;
    for (const std::uint8_t b : secret)
        all_zero = all_zero && b == 0;
    // Generation reporting success is not enough: a private key of zeros only is refused with its
    // own code, while a single non-zero byte lets it pass.
    if (all_zero) return fail(kZeroPrivateKeyCode);
    return OfficialClientHandshakeAttempt(std::move(*keys), nonce, std::move(identity),
                                          ship_catalogue);
}

// Callable only on an rvalue, which makes the caller write std::move and so mark the end of the
// attempt. Identity, private key and cookie are wiped; the nonce and public key are left as they
// are.
void OfficialClientHandshakeAttempt::retire(PacketCrypto& host) && noexcept {
    cleanse_identity(host, identity_);
    host.cleanse_secret(writable(std::string_view(
        reinterpret_cast<const char*>(private_key_.bytes().data()), private_key_.bytes().size())));
    // The wipe takes its length from size(), so it has to come before the buffer's own retire().
    host.cleanse_secret({address_cookie_.storage(), address_cookie_.size()});
    address_cookie_.retire();
}

// A stored length other than 64 means that no cookie has been accepted yet. A full one still
// passes through try_from_wire, so its result can be empty as well.
std::optional<AddressCookie> OfficialClientHandshakeAttempt::address_cookie() const noexcept {
    if (address_cookie_.size() != 64) return std::nullopt;
    const auto bytes = address_cookie_.as_bytes();
    return AddressCookie::try_from_wire(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void OfficialClientHandshakeAttempt::replace_address_cookie(PacketCrypto& host,
                                                            const AddressCookie& cookie) noexcept {
    // The old cookie is wiped over its old length before the new one is copied in. The cookie
    // argument must therefore not refer to this attempt's own buffer, or its text would be gone
    // before the loop reads it.
    host.cleanse_secret({address_cookie_.storage(), address_cookie_.size()});
    address_cookie_.retire();
    const std::string_view text = cookie.as_str();
    for (std::size_t i = 0; i < text.size(); ++i)
        address_cookie_.storage()[i] = static_cast<std::uint8_t>(text[i]);
    // The size is set after the copy; address_cookie() goes by it to decide whether a cookie is
    // present.
    address_cookie_.set_size(text.size());
}

// --- hello -----------------------------------------------------------------------------------

std::expected<drav_protocol::EncodedHandshakePacket, OfficialClientError> prepare_official_hello(
    PacketCrypto& host, const OfficialHelloInput& input) noexcept {
    const auto& attempt = input.attempt;
    const auto key_share = attempt.public_key().wire_value();
    // Fetched once and used for both the proof and the message, so the two agree on whether a
    // cookie is there and on its text.
    const auto cookie = attempt.address_cookie();
    // The proof is computed from identity, nonce, key share, cookie and ship catalogue. The
    // requested name is not among its inputs, which is why the loop below can shorten the name
    // without computing a new proof.
    auto proof = drav_session::handshake_auth::client_hello_proof(
        host, input.packet_key, attempt.identity(), attempt.nonce(), key_share, cookie,
        attempt.ship_catalogue());
    if (!proof)
        return std::unexpected(OfficialClientError::of_step(official_client::step::kPrepareHello));
    const auto client_key_share = drav_protocol::ClientKeyShareText::try_new(key_share.as_str());
    const auto hello_proof = drav_protocol::PacketProofText::try_new(proof->as_str());
    if (!client_key_share || !hello_proof)
        return std::unexpected(OfficialClientError::invalid_identity());

    // The build id is dereferenced without a check, so kBuildId must stay a text that
    // ProtocolText<64> accepts.
    drav_protocol::OfficialHandshake message{
        .client_key_share = *client_key_share,
        .hello_proof = *hello_proof,
        .handshake_nonce = attempt.nonce(),
        .identity = attempt.identity().to_handshake_identity(),
        .sequence = input.sequence,
        .build_id = *drav_protocol::ProtocolText<64>::try_new(drav_protocol::kBuildId),
        .requested_session = input.player_name,
        .address_cookie =
            cookie ? drav_protocol::AddressCookieText::try_new(cookie->as_str()) : std::nullopt,
        .preferred_team = std::nullopt,
        .ship_catalogue = attempt.ship_catalogue(),
    };
    // Encodes until the packet fits. Each capacity error costs the name at least one character, as
    // in "Ann Lee", "Ann Le", "Ann L", "Ann", and in the end the name itself. The loop terminates
    // because a capacity error without a name falls through and is returned.
    for (;;) {
        auto encoded = drav_protocol::OfficialHandshakePacketCodec::encode(message);
        const bool too_long = !encoded && encoded.error().kind == ProtocolCodecErrorKind::Capacity;
        if (too_long && message.requested_session) {
            message.requested_session = shortened(*message.requested_session);
            continue;
        }
        // Wiped only on the way out, after success and failure alike, because a retry encodes the
        // same identity and cookie again.
        host.cleanse_secret(writable(message.identity.as_str()));
        if (message.address_cookie) cleanse_text(host, *message.address_cookie);
        if (!encoded) return std::unexpected(OfficialClientError::codec(encoded.error()));
        return std::move(*encoded);
    }
}

// --- plain server messages -------------------------------------------------------------------

bool accept_address_challenge(PacketCrypto& host, PacketKeyBytes packet_key,
                              OfficialClientHandshakeAttempt& attempt,
                              const drav_protocol::AddressChallenge& challenge) noexcept {
    // The attempt changes only after the nonce matched, the cookie parsed and the proof held;
    // every false return leaves a previously stored cookie in place.
    if (challenge.handshake_nonce != attempt.nonce()) return false;
    const auto cookie = AddressCookie::try_from_wire(challenge.address_cookie.as_str());
    if (!cookie) return false;
    // Recomputed from the attempt's own nonce and public key together with the offered cookie, so
    // only the cookie comes from the challenge.
    auto expected = drav_session::handshake_auth::server_challenge_proof(
        host, packet_key, attempt.nonce(), attempt.public_key().wire_value(), *cookie);
    if (!expected) return false;
    const auto matches = drav_session::handshake_auth::proof_matches(
        host, expected->as_str(), challenge.server_proof.as_str());
    // Wiped before the result is looked at, so that both outcomes pass through the wipe.
    cleanse_text(host, *expected);
    // The outer check covers a comparison that could not be carried out, the inner one a proof
    // that differs; both refuse the challenge.
    if (!matches || !*matches) return false;
    attempt.replace_address_cookie(host, *cookie);
    return true;
}

// Has three outcomes: an error when a proof could not be computed, an empty value when the reset
// does not prove itself, and a wire text when it does. Callers must keep the first two apart,
// since an unproven reset is not reported as an error.
std::expected<std::optional<std::string_view>, OfficialClientError> verify_session_reset(
    PacketCrypto& host, PacketKeyBytes packet_key, const OfficialClientHandshakeAttempt& attempt,
    const drav_protocol::SessionReset& reset) noexcept {
    using official_client::step::kAuthenticateRecoveryHint;
    using official_client::step::kAuthenticateReset;
    const auto& fields = reset.fields();
    if (fields.handshake_nonce != attempt.nonce() || !fields.server_proof) return std::nullopt;
    auto expected = drav_session::handshake_auth::server_reset_proof(
        host, packet_key, attempt.nonce(), fields.reason);
    if (!expected) return std::unexpected(OfficialClientError::of_step(kAuthenticateReset));
    const auto matches = drav_session::handshake_auth::proof_matches(host, expected->as_str(),
                                                                     fields.server_proof->as_str());
    cleanse_text(host, *expected);
    if (!matches || !*matches) return std::nullopt;
    // Without a hint the proven reason is the result; with one, the hint's text takes its place
    // once it has been proven too.
    if (!fields.recovery_hint) return fields.reason.wire();

    // The first proof takes in the reason but not the hint. A hint without a proof of its own
    // therefore rejects the whole reset, even though the reason was already proven.
    if (!fields.recovery_proof) return std::nullopt;
    auto recovery = drav_session::SessionRecoveryProof::authenticate(
        host, packet_key, attempt.nonce(), fields.reason, *fields.recovery_hint);
    if (!recovery) return std::unexpected(OfficialClientError::of_step(kAuthenticateRecoveryHint));
    const auto recovery_matches = drav_session::handshake_auth::proof_matches(
        host, recovery->as_str(), fields.recovery_proof->as_str());
    cleanse_text(host, *recovery);
    if (!recovery_matches || !*recovery_matches) return std::nullopt;
    return fields.recovery_hint->wire();
}

}  // namespace drav_client_network::official_handshake

namespace drav_client_network::official_client {

std::ostream& operator<<(std::ostream& out, const OfficialClientError& error) {
    // std::visit compiles only if Printer accepts every alternative of error.detail, so a new
    // alternative needs an overload here.
    struct Printer {
        std::ostream& out;
        void operator()(const drav_protocol::ProtocolCodecError& e) { out << "Codec(" << e << ")"; }
        void operator()(OfficialClientError::InvalidIdentity) { out << "InvalidIdentity"; }
        void operator()(const drav_host_api::HostNetworkError& e) {
            out << "Transport(" << drav_host_api::debug_string(e) << ")";
        }
        void operator()(RenderedNetworkEventPushError e) { out << "EventQueue(" << e << ")"; }
        void operator()(drav_protocol::InputHistoryError e) {
            out << "Input(" << static_cast<int>(e) << ")";
        }
        void operator()(OfficialClientError::Step s) { out << "Step(\"" << s.text << "\")"; }
    };
    std::visit(Printer{out}, error.detail);
    return out;
}

}  // namespace drav_client_network::official_client
