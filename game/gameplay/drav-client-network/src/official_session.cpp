/*
 * Turns the server's encrypted answer into an established session. The attempt's keys and the
 * server's public key yield the session keys, the server-to-client key opens the datagram, and the
 * configuration inside is accepted only if its nonce and ship catalogue equal the attempt's. On
 * success the attempt is retired and its replay window passes to the session. On failure the
 * attempt travels back inside the error, and the caller takes it out with into_attempt.
 */
#include "drav_client_network/official_session.h"

#include "drav_session/handshake_auth.h"

#include <cassert>

namespace drav_client_network::official_session {

namespace {

using drav_protocol::MessageSequence;

// The sequence after the handshake's; 0 is skipped on the wrap.
MessageSequence first_control_sequence(MessageSequence handshake) noexcept {
    return handshake.next();
}

}  // namespace

// The attempt sits behind a pointer, so moving the failure around does not move the key material
// itself.
ClientEstablishmentFailure::ClientEstablishmentFailure(
    std::uint64_t kind, OfficialClientHandshakeAttempt attempt,
    std::optional<drav_protocol::ProtocolCodecError> codec)
    : kind_(kind),
      codec_(codec),
      attempt_(std::make_unique<OfficialClientHandshakeAttempt>(std::move(attempt))) {}

// Can be called once: the pointer is empty afterwards, and a second call would dereference null.
OfficialClientHandshakeAttempt ClientEstablishmentFailure::into_attempt() && noexcept {
    OfficialClientHandshakeAttempt attempt = std::move(*attempt_);
    attempt_.reset();
    return attempt;
}

std::expected<OfficialEstablishment, ClientEstablishmentFailure> establish_official_session(
    drav_host_api::PacketCrypto& host, OfficialClientHandshakeAttempt attempt,
    const EstablishmentInput& input) noexcept {
    // Moves the attempt away, so each use has to be a return; nothing may touch the attempt after
    // it.
    auto fail = [&](std::uint64_t kind,
                    std::optional<drav_protocol::ProtocolCodecError> codec = std::nullopt) {
        return std::unexpected(ClientEstablishmentFailure(kind, std::move(attempt), codec));
    };
    // The schedule cleanses its shared secret, transcript, salt, messages and key block itself.
    auto keys = drav_session::derive_session_keys(host, {.packet_key = input.packet_key,
                                                         .client_private = attempt.private_key(),
                                                         .client_public = attempt.public_key(),
                                                         .server_public = input.server_key,
                                                         .identity = attempt.identity(),
                                                         .nonce = attempt.nonce()});
    if (!keys) return fail(keys.error().number());

    // From here on a failure drops `keys`, whose three keys cleanse themselves through the host.
    auto opened = drav_session::OfficialPacketEnvelope::open(
        host, keys->server_to_client.bytes(),
        drav_session::PacketBinding::server_key(input.server_key), input.datagram,
        attempt.window());
    if (!opened) return fail(kEnvelopeRefused);
    auto config = drav_protocol::ServerConfigPacketCodec::decode(opened->plaintext());
    // Wiped whether or not decoding succeeded. The configuration is read after this point, so it
    // must not refer into the plaintext.
    opened->cleanse(host);
    if (!config) return fail(kUndecodableConfiguration, config.error());
    const auto& fields = config->fields();
    if (fields.handshake_nonce != attempt.nonce()) return fail(kNonceMismatch);
    if (fields.ship_catalogue != attempt.ship_catalogue()) return fail(kShipCatalogueMismatch);

    // The plaintext is already wiped, so the bytes handed to the caller come from encoding the
    // configuration again.
    auto encoded = drav_protocol::ServerConfigPacketCodec::encode(*config);
    assert(encoded && "a configuration that was just decoded encodes again");
    // Copied out before retire() ends the attempt; the session goes on with the same window that
    // open() was given.
    const drav_session::PacketReplayWindow packet_window = attempt.window();
    std::move(attempt).retire(host);

    drav_session::InboundSequenceWindow replication_window;
    // The configuration's own sequence seeds the window and the floor, while the composer counts
    // on from the handshake. With a configuration at sequence 7 and a handshake at 4, the inbound
    // side starts from 7 and the composer from 5.
    replication_window.accept(fields.sequence.value());
    return OfficialEstablishment{
        .session =
            OfficialEstablishedSession{
                .keys = std::move(*keys),
                .server_key = input.server_key,
                .packet_window = packet_window,
                .replication_window = replication_window,
                .outbound_sequence = 1,
                .config = *config,
                .inbound_floor = fields.sequence.value(),
                .composer = drav_session::ClientInputComposer(
                    fields.session_token, fields.client_id,
                    first_control_sequence(input.handshake_sequence)),
            },
        .encoded_config = std::move(*encoded),
    };
}

}  // namespace drav_client_network::official_session
