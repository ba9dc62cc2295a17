/*
 * Provides the handshake's cryptographic values: checked X25519 public keys and fresh key pairs,
 * keyed proofs over labelled message fields, and the three session keys. The injected PacketCrypto
 * host does the key generation, hashing and key exchange, while FieldWriter lays out the bytes
 * that get hashed. The proof builders all go through authenticated_hex and differ in label and
 * field list. Key derivation runs the X25519 exchange, encodes the transcript, then feeds that
 * transcript into both the salt and the key expansion. Local buffers that held secrets are
 * cleansed on success and on failure alike.
 */
#include "drav_session/handshake_auth.h"

#include "drav_session/key_schedule.h"
#include "drav_session/transcript.h"

#include <algorithm>

#include "field_writer.h"

namespace drav_session {

using detail::FieldWriter;
using drav_host_api::PacketCrypto;

namespace key_agreement {

// Refuses 32 zero bytes with InvalidInput and accepts every other pattern. decode_header in the
// packet code leans on this to reject a server-key header whose key field is empty.
std::expected<X25519PublicKey, OfficialPacketError> X25519PublicKey::try_from_bytes(
    std::span<const std::uint8_t, 32> bytes) noexcept {
    if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }))
        return std::unexpected(OfficialPacketError{OfficialPacketErrorKind::InvalidInput});
    X25519PublicKey key;
    std::copy(bytes.begin(), bytes.end(), key.bytes_.begin());
    return key;
}

// The host fills two local arrays, and the private one is cleansed on both the failure and the
// success path before anything is returned.
std::expected<X25519KeyPair, OfficialPacketError> generate_key_pair(PacketCrypto& host) noexcept {
    std::array<std::uint8_t, 32> private_bytes{};
    std::array<std::uint8_t, 32> public_bytes{};
    const auto generated = host.generate_x25519_key_pair(private_bytes, public_bytes);
    if (!generated) {
        host.cleanse_secret(private_bytes);
        return std::unexpected(OfficialPacketError::from_host(generated.error()));
    }
    // The key object has to be built before the cleanse on the next line, because afterwards the
    // local buffer no longer holds the secret.
    X25519PrivateKey private_key(host, private_bytes);
    host.cleanse_secret(private_bytes);
    const auto public_key = X25519PublicKey::try_from_bytes(public_bytes);
    // A host that reports success but yields a zero public key still ends in InvalidInput, so no
    // pair with an unusable public half gets out.
    if (!public_key) return std::unexpected(public_key.error());
    return X25519KeyPair{std::move(private_key), *public_key};
}

}  // namespace key_agreement

namespace session_identity {

std::optional<OfficialSessionIdentity> OfficialSessionIdentity::try_admission_ticket(
    std::string_view text) noexcept {
    auto identity = drav_protocol::HandshakeIdentity::try_admission_ticket(text);
    if (!identity) return std::nullopt;
    return OfficialSessionIdentity(std::move(*identity));
}

// There is no error path here, so the dereference depends on nonce text staying acceptable to the
// reconnect-token rule. A change to either format has to keep that true.
OfficialSessionIdentity OfficialSessionIdentity::reconnect(
    const drav_protocol::HandshakeNonce& token) noexcept {
    // A nonce text always passes the reconnect-token rule.
    return OfficialSessionIdentity(
        *drav_protocol::HandshakeIdentity::try_reconnect_token(token.as_str()));
}

std::span<const std::uint8_t> OfficialSessionIdentity::as_bytes() const noexcept {
    return FieldWriter::as_bytes(identity_.as_str());
}

// Parses the stored text again under the rule for its own kind. The text passed that rule when the
// identity was made, which is what the unchecked dereferences rely on.
drav_protocol::HandshakeIdentity OfficialSessionIdentity::to_handshake_identity() const noexcept {
    const auto text = identity_.as_str();
    if (identity_.kind() == HandshakeIdentityKind::ReconnectToken)
        return *drav_protocol::HandshakeIdentity::try_reconnect_token(text);
    return *drav_protocol::HandshakeIdentity::try_admission_ticket(text);
}

}  // namespace session_identity

namespace handshake_auth {

// Fills the digit buffer from the back: first_ is lowered before each write and ends on the
// leading digit. For 305 it writes '5', then '0', then '3'. The loop tests at the end so that 0
// still produces one digit.
Decimal decimal(std::uint64_t value) noexcept {
    Decimal out;
    do {
        out.digits_[--out.first_] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return out;
}

// The message is the raw label followed by the fields in the order given, and the result is its
// HMAC-SHA256 under key as proof text. Both ends must use the same label and field order, or their
// proofs differ.
std::expected<ProofText, OfficialPacketError> authenticated_hex(
    PacketCrypto& host, std::span<const std::uint8_t, 32> key, std::string_view label,
    std::initializer_list<std::span<const std::uint8_t>> fields) noexcept {
    std::array<std::uint8_t, kMaxAuthenticatedMessage> message{};
    FieldWriter writer(message);
    writer.raw(label);
    for (const auto& field : fields)
        writer.field(field);
    // A message that does not fit is refused before the host sees it, so no proof is ever made for
    // a truncated message.
    if (writer.failed()) {
        host.cleanse_secret(message);
        return std::unexpected(OfficialPacketError{OfficialPacketErrorKind::InvalidInput});
    }
    std::array<std::uint8_t, 32> mac{};
    const auto hashed = host.hmac_sha256(key, writer.used(), mac);
    const auto proof = ProofText::from_bytes(mac);
    // Both buffers are cleansed before the hash result is tested, so a host failure takes the same
    // wiped exit. The proof was already formed from mac and is simply dropped in that case.
    host.cleanse_secret(writer.used());
    host.cleanse_secret(mac);
    if (!hashed) return std::unexpected(OfficialPacketError::from_host(hashed.error()));
    return proof;
}

std::optional<AddressCookie> AddressCookie::try_from_wire(std::string_view text) noexcept {
    const auto value = LowerHex::try_new(text);
    if (!value) return std::nullopt;
    return AddressCookie(*value);
}

namespace {
std::span<const std::uint8_t> text_bytes(std::string_view text) {
    return FieldWriter::as_bytes(text);
}
}  // namespace

// A present ship catalogue selects the V2 label and adds its bytes as a fifth field; without one
// the V1 label covers four fields. A hello therefore verifies only if both sides agree on whether
// a catalogue was sent.
std::expected<ClientHelloProof, OfficialPacketError> client_hello_proof(
    PacketCrypto& host, std::span<const std::uint8_t, 32> packet_key,
    const OfficialSessionIdentity& identity, const drav_protocol::HandshakeNonce& nonce,
    const X25519PublicKeyWire& client_key_share, const std::optional<AddressCookie>& cookie,
    const std::optional<drav_protocol::ShipCatalogueIdentity>& ship_catalogue) noexcept {
    // A missing cookie is still written, as an empty field, so the field count does not depend on
    // it and the catalogue keeps its position.
    const auto cookie_text = cookie ? cookie->as_str() : std::string_view{};
    const auto proof =
        ship_catalogue
            ? authenticated_hex(host, packet_key, kClientHelloV2Label,
                                {identity.as_bytes(), text_bytes(nonce.as_str()),
                                 text_bytes(client_key_share.as_str()), text_bytes(cookie_text),
                                 ship_catalogue->bytes()})
            : authenticated_hex(host, packet_key, kClientHelloV1Label,
                                {identity.as_bytes(), text_bytes(nonce.as_str()),
                                 text_bytes(client_key_share.as_str()), text_bytes(cookie_text)});
    if (!proof) return std::unexpected(proof.error());
    return *ClientHelloProof::try_new(proof->as_str());
}

// Covers the client's nonce and key share together with the cookie, so a challenge proof does not
// carry over to a hello with another nonce or share.
std::expected<ProofText, OfficialPacketError> server_challenge_proof(
    PacketCrypto& host, std::span<const std::uint8_t, 32> packet_key,
    const drav_protocol::HandshakeNonce& nonce, const X25519PublicKeyWire& client_key_share,
    const AddressCookie& cookie) noexcept {
    return authenticated_hex(host, packet_key, kServerChallengeLabel,
                             {text_bytes(nonce.as_str()), text_bytes(client_key_share.as_str()),
                              text_bytes(cookie.as_str())});
}

std::expected<ProofText, OfficialPacketError> server_reset_proof(
    PacketCrypto& host, std::span<const std::uint8_t, 32> packet_key,
    const drav_protocol::HandshakeNonce& nonce, drav_protocol::SessionResetReason reason) noexcept {
    return authenticated_hex(host, packet_key, kServerResetLabel,
                             {text_bytes(nonce.as_str()), text_bytes(reason.wire())});
}

// Extends the fields of server_reset_proof with the recovery hint and uses a label constant of its
// own, so the hint cannot be altered without breaking the proof.
std::expected<ProofText, OfficialPacketError> SessionRecoveryProof::authenticate(
    PacketCrypto& host, std::span<const std::uint8_t, 32> packet_key,
    const drav_protocol::HandshakeNonce& nonce, drav_protocol::SessionResetReason reason,
    drav_protocol::SessionRecoveryHint hint) noexcept {
    return authenticated_hex(
        host, packet_key, kServerResetRecoveryLabel,
        {text_bytes(nonce.as_str()), text_bytes(reason.wire()), text_bytes(hint.wire())});
}

// The outer result says whether the comparison ran and the inner bool whether the texts are equal.
// Callers must look at both, since an expected holding false still tests as true in a condition.
std::expected<bool, OfficialPacketError> proof_matches(PacketCrypto& host,
                                                       std::string_view computed,
                                                       std::string_view received) noexcept {
    const auto equal = host.constant_time_equal(text_bytes(computed), text_bytes(received));
    if (!equal) return std::unexpected(OfficialPacketError::from_host(equal.error()));
    return *equal;
}

}  // namespace handshake_auth

namespace transcript {

// Field order is part of the format: version, suite name, identity, nonce, client key, server key.
// Swapping the two keys would give a different transcript and so different session keys.
std::optional<KeyTranscript> encode_key_transcript(const OfficialSessionIdentity& identity,
                                                   const drav_protocol::HandshakeNonce& nonce,
                                                   const X25519PublicKey& client_public,
                                                   const X25519PublicKey& server_public) noexcept {
    KeyTranscript out;
    FieldWriter writer({out.storage(), KeyTranscript::kCapacity});
    writer.raw(kTranscriptLabel);
    // The same number that the packet envelope writes to header byte 4, here as decimal text; the
    // two have to change together.
    writer.field(std::string_view("19"));
    writer.field(std::string_view("official-aead-v1"));
    writer.field(identity.as_bytes());
    writer.field(nonce.as_str());
    writer.field(client_public.wire_value().as_str());
    writer.field(server_public.wire_value().as_str());
    // Set before the check, so the partial bytes are wiped with the value.
    out.set_size(writer.used().size());
    if (writer.failed()) return std::nullopt;
    return out;
}

}  // namespace transcript

namespace key_schedule {

// The packet key enters through the salt and the X25519 secret through the HKDF input, so the
// session keys depend on both, and on each value in the transcript.
std::expected<SessionKeys, OfficialPacketError> derive_session_keys(
    PacketCrypto& host, const KeyScheduleInput& input) noexcept {
    // Neither writer is tested for failure below, so this size must hold the longer of the two
    // labels, one zero byte and the largest transcript.
    constexpr std::size_t kLabelled = 26 + 1 + transcript::kMaxTranscript;
    std::array<std::uint8_t, 32> shared{};
    std::array<std::uint8_t, 32> salt{};
    std::array<std::uint8_t, kLabelled> salt_message{};
    std::array<std::uint8_t, kLabelled> info{};
    std::array<std::uint8_t, 96> block{};
    std::optional<KeyTranscript> transcript;
    FieldWriter salt_writer(salt_message);
    FieldWriter info_writer(info);
    // Every path out goes through here: each buffer that held key material is cleansed.
    const auto wipe = [&] {
        host.cleanse_secret(shared);
        host.cleanse_secret(salt);
        host.cleanse_secret(salt_writer.used());
        host.cleanse_secret(info_writer.used());
        // An exchange failure reaches wipe before a transcript exists, hence the test.
        if (transcript) host.cleanse_secret({transcript->storage(), transcript->size()});
        host.cleanse_secret(block);
    };
    const auto failure = [&](OfficialPacketError error) {
        wipe();
        return std::unexpected(error);
    };

    const auto exchanged =
        host.x25519(input.client_private.bytes(), input.server_public.bytes(), shared);
    if (!exchanged) return failure(OfficialPacketError::from_host(exchanged.error()));
    // X25519 yields all zeros for low-order peer points, whichever private key is used. The public
    // key check catches only the zero encoding, so the result is tested as well.
    if (std::all_of(shared.begin(), shared.end(), [](std::uint8_t b) { return b == 0; }))
        return failure({OfficialPacketErrorKind::InvalidInput});
    transcript = encode_key_transcript(input.identity, input.nonce, input.client_public,
                                       input.server_public);
    if (!transcript) return failure({OfficialPacketErrorKind::InvalidInput});

    salt_writer.raw(kSaltLabel);
    // The zero byte marks where the label ends and the transcript begins.
    salt_writer.zero();
    salt_writer.raw(transcript->as_bytes());
    const auto salted = host.hmac_sha256(input.packet_key.bytes(), salt_writer.used(), salt);
    if (!salted) return failure(OfficialPacketError::from_host(salted.error()));

    info_writer.raw(kKeysLabel);
    info_writer.zero();
    info_writer.raw(transcript->as_bytes());
    const auto expanded = host.hkdf_sha256(shared, salt, info_writer.used(), block);
    if (!expanded) return failure(OfficialPacketError::from_host(expanded.error()));

    // The 96-byte block is cut into bytes 0-31, 32-63 and 64-95, in SessionKeys member order. The
    // keys are read out of block, so this has to come before wipe().
    SessionKeys keys{PacketKey(host, std::span(block).first<32>()),
                     PacketKey(host, std::span(block).subspan<32, 32>()),
                     PacketKey(host, std::span(block).subspan<64, 32>())};
    wipe();
    return keys;
}

}  // namespace key_schedule

}  // namespace drav_session
