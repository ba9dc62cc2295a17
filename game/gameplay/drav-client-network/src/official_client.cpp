/*
 * Keeps a client connected to one server over sealed packets, from the first hello to recovery
 * after silence. The client holds a pending handshake or an established session: try_new creates
 * the first, establish turns it into the second, and rejoin goes back with the session's reconnect
 * key. Each update advances the timers, takes in datagrams, rejoins if the server has gone quiet,
 * sends a due hello and then sends session traffic. These steps share the timers and the recovery
 * counters, so their order matters. A refusal or a spent budget leaves neither handshake nor
 * session.
 */
#include "drav_client_network/official_client.h"

#include "drav_client_network/network_event.h"
#include "drav_session/handshake_auth.h"

#include "drav_core/numeric.h"
#include "drav_protocol/client_control_codec.h"
#include "drav_protocol/handshake_codec.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_protocol/server_replication_message.h"
#include "drav_session/official_packet.h"
#include "drav_session/sequence.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <string>

namespace drav_client_network::official_client {

namespace {

using drav_host_api::HostNetworkError;
using drav_host_api::LogSinkExt;
using drav_host_api::NetworkDatagramBuffer;
using drav_protocol::ClientControlPacket;
using drav_protocol::ClientControlPacketCodec;
using drav_protocol::ControlHeader;
using drav_protocol::ServerConfig;
using drav_protocol::ServerConfigPacketCodec;
using drav_session::OfficialPacketEnvelope;
using drav_session::PacketBinding;
namespace official_packet = drav_session::official_packet;

// Bounds the work of one update, so a flood of datagrams cannot hold up the frame.
constexpr std::size_t kDatagramsPerUpdate = 256;
// Tested with >, so at 255 queued events one more datagram is still taken. A datagram adds at most
// one event, which makes 256 the level where intake stops.
constexpr std::size_t kQueueLevelThatStopsIntake = 255;
constexpr float kCapSeconds = 300.0f;
constexpr std::uint16_t kCounterCap = 999;
constexpr std::uint8_t kAttemptsPerPhase = 4;
constexpr float kHeartbeatInterval = 1.0f;
constexpr float kRejoinSilence = 5.0f;

// Stops at 999 instead of wrapping, so a long recovery cannot report a small count.
void count_up(std::uint16_t& counter) noexcept {
    if (counter < kCounterCap) ++counter;
}

float grow_capped(float value, float by) noexcept {
    return std::min(value + by, kCapSeconds);
}

// The pause after handshake attempt 1, 2, 3 and 4 of a phase.
float pause_after(std::uint8_t attempt) noexcept {
    // The pauses double: 1, 2, 4 and 8 seconds. Attempt 0 is possible when a challenge is answered
    // before any attempt was counted, and it waits as long as attempt 1.
    switch (attempt) {
        case 0:
        case 1:
            return 1.0f;
        case 2:
            return 2.0f;
        case 3:
            return 4.0f;
        default:
            return 8.0f;
    }
}

std::uint32_t whole_milliseconds(float seconds) noexcept {
    if (!(seconds >= 0.0f)) return 0;  // negative or not a number
    // Capped before the multiplication: 0.25 s gives 250, and 400 s gives 300000.
    return drav_core::numeric::f32_to_u32_saturating(std::min(seconds, kCapSeconds) * 1000.0f);
}

std::string_view failure_code(OfficialRecoveryPhase phase) noexcept {
    return phase == OfficialRecoveryPhase::SecureBootstrap ? "secure-bootstrap-timeout"
                                                           : "post-bootstrap-traffic-loss";
}

// The token as the constant-time comparison sees it.
std::span<const std::uint8_t> bytes_of(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The same session, handshake and ship catalogue as `current`; the token is compared in
// constant time and a host failure of the comparison counts as different.
bool same_session(drav_host_api::PacketCrypto& crypto, const ServerConfig& current,
                  const ServerConfig& candidate) noexcept {
    const auto& have = current.fields();
    const auto& got = candidate.fields();
    const auto token_equal = crypto.constant_time_equal(bytes_of(have.session_token.as_str()),
                                                        bytes_of(got.session_token.as_str()));
    // A comparison that failed in the host has no value to read, so it is tested before it is
    // dereferenced.
    return token_equal && *token_equal && got.handshake_nonce == have.handshake_nonce &&
           got.ship_catalogue == have.ship_catalogue;
}

// The id and token come from the current config. The caller picks the sequence, because the
// elimination acknowledgement must look at the next number before it takes it.
ControlHeader control_header(const OfficialEstablishedSession& session,
                             drav_protocol::MessageSequence sequence) noexcept {
    return {.sequence = sequence,
            .client_id = session.config.fields().client_id,
            .session_token = session.config.fields().session_token};
}

bool map_admitted(const ServerConfig& config) noexcept {
    return config.fields().map_admission == drav_protocol::MapAdmission::Admitted;
}

}  // namespace

std::string_view log_text(OfficialRecoveryPhase phase) noexcept {
    return phase == OfficialRecoveryPhase::SecureBootstrap ? "secure-bootstrap"
                                                           : "post-bootstrap-traffic";
}

// --- construction and retirement ---------------------------------------------------------------

OfficialRenderedClient::OfficialRenderedClient(const OfficialClientSettings& settings,
                                               PendingOfficialHandshake pending) noexcept
    : quick_play_(settings.quick_play_attempt),
      pending_(std::move(pending)),
      server_(settings.server),
      ship_catalogue_(settings.ship_catalogue),
      player_name_(settings.player_name) {
    // The first connection runs as a recovery phase, which gives it the same budget of four
    // attempts as a later rejoin.
    recovery_.phase = OfficialRecoveryPhase::SecureBootstrap;
}

std::expected<OfficialRenderedClient, OfficialClientError> OfficialRenderedClient::try_new(
    ClientNetworkServices host, const OfficialClientSettings& settings) noexcept {
    // Dropped on every way out below, the key wipes itself through the host.
    drav_session::PacketKey packet_key(host.crypto, settings.packet_key);
    auto identity =
        drav_session::OfficialSessionIdentity::try_admission_ticket(settings.join_ticket);
    // No cleansing here, as there is no identity yet; the packet key above wipes itself.
    if (!identity) return std::unexpected(OfficialClientError::invalid_identity());

    std::array<std::uint8_t, 16> random{};
    if (auto drawn = host.transport.secure_random(random); !drawn) {
        // The identity has not been moved into an attempt yet, so on this path it must be wiped by
        // hand.
        official_handshake::cleanse_identity(host.crypto, *identity);
        return std::unexpected(OfficialClientError::transport(drawn.error()));
    }
    const auto nonce = drav_protocol::HandshakeNonce::from_bytes(random);
    auto attempt = OfficialClientHandshakeAttempt::begin(host.crypto, nonce, std::move(*identity),
                                                         settings.ship_catalogue);
    if (!attempt) return std::unexpected(OfficialClientError::of_step(step::kBeginHandshake));
    // Stage 0 means the next hello spends an attempt; stage 1 means it answers an address
    // challenge.
    return OfficialRenderedClient(
        settings,
        PendingOfficialHandshake{
            .packet_key = std::move(packet_key), .attempt = std::move(*attempt), .stage = 0});
}

// Callable only on an rvalue, which marks the client as used up. Handshake and session are handled
// separately because either may be absent.
void OfficialRenderedClient::retire(drav_host_api::PacketCrypto& host) && noexcept {
    if (pending_) {
        std::move(pending_->attempt).retire(host);
        pending_.reset();  // the packet key cleanses itself through the host
    }
    if (session_) {
        session_->keys.client_to_server.cleanse();
        session_->keys.server_to_client.cleanse();
        session_->keys.reconnect.cleanse();
        session_.reset();
    }
}

void OfficialRenderedClient::end_with_reason(drav_host_api::PacketCrypto& crypto,
                                             std::string_view reason) noexcept {
    // The reason is final: while it is set, update sends no hello. Recovery state is cleared with
    // it, so a refusal is not also reported as a timeout.
    reject_reason_ = reason;
    recovery_failure_.reset();
    recovery_ = {};
    silence_seconds_ = 0.0f;
    // Already empty when establish calls this, as establish moves the handshake out first.
    if (pending_) {
        std::move(pending_->attempt).retire(crypto);
        pending_.reset();
    }
}

// --- transport ---------------------------------------------------------------------------------

std::expected<bool, OfficialClientError> OfficialRenderedClient::send(
    ClientNetworkServices host, std::span<const std::uint8_t> datagram) noexcept {
    // Callers get three outcomes: the datagram left, it did not leave, or the transport failed.
    const auto sent = server_.send(host.transport, datagram, losses_);
    if (!sent) return std::unexpected(OfficialClientError::transport(sent.error()));
    return *sent;
}

// --- the update --------------------------------------------------------------------------------

std::expected<OfficialClientUpdate, OfficialClientError> OfficialRenderedClient::update(
    ClientNetworkServices host, RenderedNetworkEventQueue& events,
    const RenderedNetworkRequests& requests, float frame_seconds) noexcept {
    // A negative frame time would run the timers backwards, so it counts as zero too.
    const float dt = frame_seconds >= 0.0f ? frame_seconds : 0.0f;  // NaN fails the comparison
    if (recovery_running()) {
        recovery_.elapsed_seconds = grow_capped(recovery_.elapsed_seconds, dt);
        // Silence is measured only after a lost session, where rejoin has given it a starting
        // value.
        if (recovery_.phase == OfficialRecoveryPhase::PostBootstrapTraffic)
            silence_seconds_ = grow_capped(silence_seconds_, dt);
    }
    // The hello timer counts down to zero, while the session timers count up to their intervals.
    // They advance before intake, so a packet waiting after a 6-second stall sets the silence back
    // to 0 before the 5-second rejoin test sees it.
    hello_timer_ -= dt;
    if (session_) {
        session_->silence_timer += dt;
        session_->heartbeat_timer += dt;
        session_->lobby_timer += dt;
        session_->input_timer += dt;
    }

    bool elimination_taken = false;
    NetworkDatagramBuffer buffer;
    for (std::size_t taken = 0; taken < kDatagramsPerUpdate; ++taken) {
        // Tested before polling, so no datagram is taken from the transport without room for its
        // event.
        if (events.size() > kQueueLevelThatStopsIntake) break;
        const auto polled = server_.poll(host.transport, buffer, losses_);
        if (!polled) return std::unexpected(OfficialClientError::transport(polled.error()));
        if (*polled == PolledDatagram::Nothing) break;
        // A lost datagram still uses one of the 256 turns, so repeated losses cannot keep the loop
        // running.
        if (*polled == PolledDatagram::Lost) continue;
        // Datagrams from any other source are dropped before they are counted or decoded.
        if (buffer.source().port() == 0 || !server_.is_server(host.transport, buffer.source()))
            continue;
        // Counted before decoding, so the inbound number in a failure report includes datagrams
        // that turn out unreadable.
        if (recovery_running()) count_up(recovery_.inbound_packets);
        const auto datagram = buffer.payload();
        // Decided anew for each datagram: once take_plain has established a session, the sealed
        // packets behind it in the same update already reach take_sealed.
        Status taken_in = (session_ && datagram.size() >= official_packet::kHeaderBytes &&
                           OfficialPacketEnvelope::is_official(datagram))
                              ? take_sealed(host, events, datagram, elimination_taken)
                              : take_plain(host, events, datagram);
        if (!taken_in) return std::unexpected(taken_in.error());
    }
    buffer.clear();

    // Must come before the hello step: rejoin sets the hello timer to 0, so the first reconnect
    // hello goes out in this same update.
    if (session_ && session_->silence_timer >= kRejoinSilence) {
        if (auto started = rejoin(host); !started) return std::unexpected(started.error());
    }

    if (pending_ && !reject_reason_ && hello_timer_ <= 0.0f) {
        // Answering a challenge is allowed even with the budget spent, as it belongs to an attempt
        // already counted. Without any answer, hellos leave at about 0, 1, 3 and 7 seconds, and
        // the phase fails at 15, when the last pause ends.
        const bool budget_left = recovery_running() && recovery_.attempts < kAttemptsPerPhase;
        Status done =
            (budget_left || pending_->stage == 1) ? send_hello(host) : fail_recovery(host);
        if (!done) return std::unexpected(done.error());
    }

    OfficialClientUpdate result;
    // Tested again because rejoin may have dropped the session above; the result then keeps its
    // defaults.
    if (session_) {
        if (auto sent = send_traffic(host, requests, dt, elimination_taken, result); !sent)
            return std::unexpected(sent.error());
    }
    return result;
}

// --- before a session --------------------------------------------------------------------------

OfficialRenderedClient::Status OfficialRenderedClient::take_plain(
    ClientNetworkServices host, RenderedNetworkEventQueue& events,
    std::span<const std::uint8_t> datagram) noexcept {
    // The three plain packet kinds are tried in turn. One that decodes as a challenge ends here,
    // accepted or not.
    if (const auto challenge = drav_protocol::AddressChallengePacketCodec::decode(datagram)) {
        if (pending_ && accept_address_challenge(host.crypto, pending_->packet_key.bytes(),
                                                 pending_->attempt, *challenge)) {
            pending_->stage = 1;
            // Makes the answer due at once: the hello step of this same update sends it instead of
            // waiting out the pause.
            hello_timer_ = 0.0f;
        }
        return {};
    }
    // The size is checked before the header is peeked at; a datagram outside the range can still
    // be a session reset.
    if (datagram.size() >= official_packet::kMinDatagram &&
        datagram.size() <= official_packet::kMaxDatagram) {
        const auto header = OfficialPacketEnvelope::peek(datagram);
        if (header && header->kind == PacketBinding::ServerKey) {
            if (header->server_key && pending_)
                return establish(host, events, *header->server_key, datagram);
            return {};
        }
    }
    if (const auto reset = drav_protocol::SessionResetPacketCodec::decode(datagram)) {
        // Only a handshake can be ended by a plain reset. With a session running, the packet is
        // ignored.
        if (!pending_) return {};
        const auto reason = verify_session_reset(host.crypto, pending_->packet_key.bytes(),
                                                 pending_->attempt, *reset);
        // Three outcomes: a failed check stops the update, an empty reason means the reset is
        // ignored, and a reason ends the handshake for good.
        if (!reason) return std::unexpected(reason.error());
        if (*reason) end_with_reason(host.crypto, **reason);
    }
    return {};
}

OfficialRenderedClient::Status OfficialRenderedClient::establish(
    ClientNetworkServices host, RenderedNetworkEventQueue& events,
    const drav_session::X25519PublicKey& server_key,
    std::span<const std::uint8_t> datagram) noexcept {
    // Establishing consumes the attempt, so the handshake is moved out first and put back below if
    // the packet does not hold.
    PendingOfficialHandshake pending = std::move(*pending_);
    pending_.reset();
    auto established = establish_official_session(host.crypto, std::move(pending.attempt),
                                                  {.packet_key = pending.packet_key,
                                                   .server_key = server_key,
                                                   .datagram = datagram,
                                                   .handshake_sequence = handshake_sequence_});
    if (!established) {
        // The kind is read before the error is moved from to recover the attempt.
        const std::uint64_t kind = established.error().kind();
        OfficialClientHandshakeAttempt attempt = std::move(established.error()).into_attempt();
        if (kind == official_session::kShipCatalogueMismatch) {
            std::move(attempt).retire(host.crypto);
            // `pending`'s packet key cleanses itself when it goes out of scope.
            end_with_reason(host.crypto, "BUILD_MISMATCH");
            return {};
        }
        // The handshake continues with the same key and stage. Timer and attempt count are
        // untouched, so a packet that fails to establish costs none of the budget.
        pending_.emplace(PendingOfficialHandshake{.packet_key = std::move(pending.packet_key),
                                                  .attempt = std::move(attempt),
                                                  .stage = pending.stage});
        return {};
    }
    session_.reset();  // a session still present wipes its keys first
    session_.emplace(std::move(established->session));
    // Serves as the generation in the first-heartbeat log line, and stops at the maximum instead
    // of wrapping to 0.
    if (sessions_established_ != UINT64_MAX) ++sessions_established_;
    // Clears what the handshake used up, so the next loss of traffic starts from a fresh record.
    recovery_failure_.reset();
    recovery_ = {};
    silence_seconds_ = 0.0f;
    // Pushed once the session is in place. A full queue is returned as an error, but the session
    // stays.
    if (auto pushed = events.push(established->encoded_config.as_bytes(), session_->config);
        !pushed)
        return std::unexpected(OfficialClientError::event_queue(pushed.error()));
    return {};
}

// --- a session ---------------------------------------------------------------------------------

OfficialRenderedClient::Status OfficialRenderedClient::take_sealed(
    ClientNetworkServices host, RenderedNetworkEventQueue& events,
    std::span<const std::uint8_t> datagram, bool& elimination_taken) noexcept {
    auto& session = *session_;
    const auto header = OfficialPacketEnvelope::peek(datagram);
    if (header && header->kind == PacketBinding::ServerKey) {
        // A repeated establishing packet: proof of life, nothing more.
        auto opened = OfficialPacketEnvelope::open(
            host.crypto, session.keys.server_to_client.bytes(),
            PacketBinding::server_key(session.server_key), datagram, session.packet_window);
        if (!opened) return {};
        // Decoded before the plaintext is wiped; only the decoded config is used afterwards.
        const auto config = ServerConfigPacketCodec::decode(opened->plaintext());
        opened->cleanse(host.crypto);
        if (config && same_session(host.crypto, session.config, *config))
            session.silence_timer = 0.0f;
        return {};
    }

    auto opened = OfficialPacketEnvelope::open(
        host.crypto, session.keys.server_to_client.bytes(),
        PacketBinding::server_nonce(session.config.fields().handshake_nonce), datagram,
        session.packet_window);
    // A packet that does not open is skipped and leaves the silence timer running, so unreadable
    // traffic cannot put off a rejoin.
    if (!opened) return {};
    // Wipes the plaintext on every return below. Declared after the opened packet, it is destroyed
    // first, while the packet still exists.
    struct Cleanse {
        drav_session::OpenedOfficialPacket& packet;
        drav_host_api::PacketCrypto& crypto;
        ~Cleanse() { packet.cleanse(crypto); }
    } cleanse{*opened, host.crypto};
    const auto plaintext = opened->plaintext();
    // A packet that opened but holds nothing stops the update with an error, unlike one that would
    // not open.
    if (plaintext.empty())
        return std::unexpected(OfficialClientError::of_step(step::kMissingPlaintext));

    const auto is_config = ServerConfigPacketCodec::has_message_kind(plaintext);
    if (is_config && *is_config) {
        const auto config = ServerConfigPacketCodec::decode(plaintext);
        if (!config || !same_session(host.crypto, session.config, *config)) return {};
        const std::uint32_t sequence = config->fields().sequence.value();
        // Repeated or older configs are dropped here. The window is asked last, so a config
        // refused by the earlier checks does not reach it.
        if (!drav_session::sequence::is_newer(sequence, session.config.fields().sequence.value()))
            return {};
        if (!session.replication_window.accept(sequence)) return {};
        // Must be compared before the stored config is overwritten below, or the two would always
        // match.
        const bool same_epoch = config->shares_replication_epoch_with(session.config);
        if (!same_epoch) {
            // In a new epoch the config's own sequence becomes the floor for replication messages.
            // With a config numbered 40, both the session's floor and the window move to 40.
            session.inbound_floor = sequence;
            session.replication_window.advance_floor(sequence);
        }
        session.config = *config;
        if (!same_epoch) {
            // Receiver progress and unsent lobby wishes belong to the old epoch and are dropped
            // with it.
            session.receiver.reset();
            session.lobby = {};
        }
        // The event carries an encoding of the config as stored, not the received plaintext.
        const auto encoded = ServerConfigPacketCodec::encode(session.config);
        if (!encoded) return std::unexpected(OfficialClientError::codec(encoded.error()));
        if (auto pushed = events.push(encoded->as_bytes(), session.config); !pushed)
            return std::unexpected(OfficialClientError::event_queue(pushed.error()));
        session.silence_timer = 0.0f;
        return {};
    }

    const auto& fields = session.config.fields();
    // Built anew for each message, so it reflects the floor, epoch and cursor of the latest
    // accepted config.
    const OfficialSessionView view{
        .session_token = fields.session_token,
        .inbound_floor = session.inbound_floor,
        .replication_window = session.replication_window,
        .elimination_epoch = static_cast<std::uint64_t>(fields.elimination_epoch),
        .elimination_cursor = static_cast<std::uint64_t>(fields.elimination_cursor),
    };
    const auto message = drav_protocol::decode_server_replication(plaintext);
    if (!message) return {};
    const auto outcome = session.receiver.accept_opened(*message, view);
    // A message the receiver refuses produces no event and is no proof of life.
    if (!outcome) return {};
    // When this message has an assembled document to go with it, the event carries both.
    const auto assembled = session.receiver.assembled_chunk(*outcome);
    const auto pushed =
        assembled ? events.push(plaintext, *message, *assembled) : events.push(plaintext, *message);
    if (!pushed) return std::unexpected(OfficialClientError::event_queue(pushed.error()));
    // Tells send_traffic to acknowledge in this same update. Set after the push, so an elimination
    // whose event was not queued is not flagged.
    if (outcome->kind == SnapshotReceiveOutcome::Kind::Elimination) elimination_taken = true;
    // The gate keeps nothing for presentation: the game's own receiver does that, from the
    // message decoded here and the document assembled and decoded here.
    while (session.receiver.take_projectile_event()) {
    }
    while (session.receiver.take_elimination()) {
    }
    session.silence_timer = 0.0f;
    return {};
}

OfficialRenderedClient::Status OfficialRenderedClient::rejoin(ClientNetworkServices host) noexcept {
    // What the new handshake needs from the old session is read out before the session is
    // destroyed: the next control number, the token, the silence and the reconnect key.
    const drav_protocol::MessageSequence next_control = session_->composer.next_sequence();
    const auto token = session_->config.fields().session_token;
    const float silence = session_->silence_timer;
    drav_session::PacketKey reconnect_key = std::move(session_->keys.reconnect);
    session_.reset();  // the other two keys cleanse themselves

    // The session token takes the place of the admission ticket, so a rejoin needs no new ticket.
    auto identity = drav_session::OfficialSessionIdentity::reconnect(
        drav_protocol::HandshakeNonce::from_bytes(token.to_bytes()));
    std::array<std::uint8_t, 16> random{};
    if (auto drawn = host.transport.secure_random(random); !drawn) {
        // As in try_new, the identity is still held here and must be wiped by hand; the reconnect
        // key wipes itself.
        official_handshake::cleanse_identity(host.crypto, identity);
        return std::unexpected(OfficialClientError::transport(drawn.error()));
    }
    auto attempt = OfficialClientHandshakeAttempt::begin(
        host.crypto, drav_protocol::HandshakeNonce::from_bytes(random), std::move(identity),
        ship_catalogue_);
    if (!attempt) return std::unexpected(OfficialClientError::of_step(step::kBeginReconnect));

    // The handshake continues the control numbering, so its hello does not reuse a number the old
    // session has already sent.
    handshake_sequence_ = next_control;
    hello_timer_ = 0.0f;
    if (pending_) {
        std::move(pending_->attempt).retire(host.crypto);
        pending_.reset();
    }
    // The old session's reconnect key now protects the handshake, in the place the configured
    // packet key had on the first connection.
    pending_.emplace(PendingOfficialHandshake{
        .packet_key = std::move(reconnect_key), .attempt = std::move(*attempt), .stage = 0});
    // The silence that led here carries over while the elapsed time starts at 0. After 5 seconds
    // of silence and 15 seconds of attempts, the report shows about 20000 ms of silence and 15000
    // ms elapsed.
    silence_seconds_ = std::min(silence, kCapSeconds);
    recovery_failure_.reset();
    recovery_ = {.phase = OfficialRecoveryPhase::PostBootstrapTraffic};
    return {};
}

// --- handshakes and the budget -----------------------------------------------------------------

OfficialRenderedClient::Status OfficialRenderedClient::send_hello(
    ClientNetworkServices host) noexcept {
    // Both kinds of hello are built from the same attempt and sequence number; only the
    // bookkeeping below differs.
    auto hello = prepare_official_hello(host.crypto, {.packet_key = pending_->packet_key.bytes(),
                                                      .attempt = pending_->attempt,
                                                      .sequence = handshake_sequence_,
                                                      .player_name = player_name_});
    if (!hello) return std::unexpected(hello.error());
    // A handshake that does not leave is one the server never saw; the pause applies anyway.
    const auto sent = send(host, hello->as_bytes());
    // A transport error counts as "not delivered" here and is not passed on, unlike in
    // seal_and_send.
    const bool delivered = sent && *sent;
    // The answer to a challenge spends no attempt, but it restarts the current pause: after
    // attempt 2 the client waits another 2 seconds.
    if (pending_->stage == 1) {
        pending_->stage = 0;
        if (delivered && recovery_running()) count_up(recovery_.outbound_packets);
        hello_timer_ = pause_after(recovery_.attempts);
    } else {
        assert(recovery_running() && recovery_.attempts < kAttemptsPerPhase &&
               "recovery attempt budget exhausted");
        // Raised before the pause is chosen, so the first hello waits 1 second. It counts even if
        // nothing left, so a dead network still uses up the budget.
        ++recovery_.attempts;
        if (delivered) count_up(recovery_.outbound_packets);
        hello_timer_ = pause_after(recovery_.attempts);
    }
    return {};
}

OfficialRenderedClient::Status OfficialRenderedClient::fail_recovery(
    ClientNetworkServices host) noexcept {
    // A failure already on record is kept, so its numbers are not overwritten.
    if (!recovery_failure_) {
        assert(recovery_.phase && "active recovery phase");
        // The fallback covers builds where the assertion is compiled out.
        const auto phase = recovery_.phase.value_or(OfficialRecoveryPhase::SecureBootstrap);
        // A snapshot: recovery_ is not cleared here, so the report must not depend on its later
        // values.
        recovery_failure_ = OfficialRecoveryFailure{
            .code = failure_code(phase),
            .elapsed_ms = whole_milliseconds(recovery_.elapsed_seconds),
            .silence_ms = whole_milliseconds(silence_seconds_),
            .outbound_packets = recovery_.outbound_packets,
            .inbound_packets = recovery_.inbound_packets,
            .attempts = recovery_.attempts,
            .phase = phase,
        };
    }
    // With no handshake pending, update sends no more hellos and does not come back here.
    std::move(pending_->attempt).retire(host.crypto);
    pending_.reset();

    const auto& failure = *recovery_failure_;
    const std::string line =
        "[network-recovery] state=failed phase=" + std::string(log_text(failure.phase)) +
        " code=" + std::string(failure.code) + " attempts=" + std::to_string(failure.attempts) +
        " outboundPackets=" + std::to_string(failure.outbound_packets) +
        " inboundPackets=" + std::to_string(failure.inbound_packets) +
        " elapsedMs=" + std::to_string(failure.elapsed_ms) +
        " silenceMs=" + std::to_string(failure.silence_ms);
    if (!LogSinkExt::log(host.log, drav_host_api::kLogLevelInfo, "network-recovery", line))
        return std::unexpected(OfficialClientError::of_step(step::kLogTerminalRecovery));
    return {};
}

// --- session traffic ---------------------------------------------------------------------------

OfficialRenderedClient::Status OfficialRenderedClient::seal_and_send(
    ClientNetworkServices host, std::span<const std::uint8_t> plaintext, std::string_view step_text,
    bool* sent) noexcept {
    auto& session = *session_;
    // Control and input packets share this one outbound sequence, apart from the control numbers
    // inside the headers.
    const auto sealed = OfficialPacketEnvelope::seal(
        host.crypto, session.keys.client_to_server.bytes(), session.outbound_sequence,
        PacketBinding::client_nonce(session.config.fields().handshake_nonce), plaintext);
    if (!sealed) return std::unexpected(OfficialClientError::of_step(step_text));
    const auto delivered = send(host, sealed->as_bytes());
    if (!delivered) return std::unexpected(delivered.error());
    // Written only when no error occurred, so callers must start their flag at false.
    if (sent) *sent = *delivered;
    return {};
}

OfficialRenderedClient::Status OfficialRenderedClient::send_traffic(
    ClientNetworkServices host, const RenderedNetworkRequests& requests, float frame_seconds,
    bool elimination_taken, OfficialClientUpdate& result) noexcept {
    auto& session = *session_;
    // Encodes, then seals and sends. A failure to encode or to seal is reported under the same
    // step text.
    auto control = [&](ClientControlPacket packet, std::string_view text,
                       bool* sent = nullptr) -> Status {
        const auto encoded = ClientControlPacketCodec::encode(packet);
        if (!encoded) return std::unexpected(OfficialClientError::of_step(text));
        return seal_and_send(host, encoded->as_bytes(), text, sent);
    };

    // Heartbeat.
    bool heartbeat_sent = false;
    if (session.heartbeat_timer >= kHeartbeatInterval) {
        // Set to zero rather than reduced by the interval, so a 3-second stall is followed by one
        // heartbeat, not three.
        session.heartbeat_timer = 0.0f;
        bool sent = false;
        const auto header = control_header(session, session.composer.take_sequence());
        if (auto s = control(ClientControlPacket{ClientControlPacket::Heartbeat{header}},
                             step::kSealHeartbeat, &sent);
            !s)
            return s;
        // True once sealing and sending raised no error, even if the datagram did not leave; the
        // log line below asks for real delivery.
        heartbeat_sent = true;
        const auto& fields = session.config.fields();
        // Written once per session. Until a player is assigned or a heartbeat leaves, the flag
        // stays unset and a later heartbeat tries again.
        if (sent && !session.first_heartbeat_logged && fields.assigned_player) {
            const std::string line =
                "[network-liveness] client first-heartbeat client=" +
                std::string(fields.client_id.as_str()) +
                " player=" + std::to_string(*fields.assigned_player) +
                " generation=" + std::to_string(sessions_established_) +
                " mapAdmitted=" + (map_admitted(session.config) ? "true" : "false");
            if (!LogSinkExt::log(host.log, drav_host_api::kLogLevelInfo, "network-liveness", line))
                return std::unexpected(OfficialClientError::of_step(step::kLogHeartbeat));
            session.first_heartbeat_logged = true;
        }
    }

    // Map status.
    if (requests.map_status <= drav_protocol::MapStatusKind::Declined &&
        requests.map_status_reason <= drav_protocol::MapStatusReason::ValidationFailed) {
        const auto header = control_header(session, session.composer.take_sequence());
        ClientControlPacket::MapStatus status{
            .header = header,
            .gameplay = requests.map_gameplay_sha256,
            .artifact = requests.map_artifact_sha256,
            .status = static_cast<drav_protocol::MapStatusKind::Value>(requests.map_status),
            .reason =
                static_cast<drav_protocol::MapStatusReason::Value>(requests.map_status_reason)};
        if (auto s = control({ClientControlPacket{status}}, step::kSealMapStatus); !s) return s;
        result.map_status_sent = true;
    }

    // Lobby command.
    session.lobby.merge(requests);
    if (session.lobby.any() && session.lobby_timer >= official_session::kLobbyCommandInterval) {
        ClientControlPacket::LobbyCommand command{
            .header = control_header(session, session.composer.take_sequence()),
            .ready = session.lobby.ready == kReadinessUnchanged
                         ? std::nullopt
                         : std::optional<bool>(session.lobby.ready == 1),
            .preferred_team = session.lobby.preferred_team,
            .preferred_ship_frame = session.lobby.preferred_ship_frame};
        bool sent = false;
        if (auto s = control({ClientControlPacket{command}}, step::kSealLobbyCommand, &sent); !s)
            return s;
        // If the command did not leave, wishes and timer are kept and the next update tries again.
        if (sent) {
            session.lobby_timer = 0.0f;
            session.lobby = {};
        }
    }

    // Elimination acknowledgement: on progress, or with the heartbeat.
    const official_session::EliminationAcknowledgement position{
        session.receiver.elimination_epoch(), session.receiver.elimination_cursor()};
    // Epoch 0 means there is no position to acknowledge. Repeating it with each heartbeat makes up
    // for a lost acknowledgement: if cursor 7 was already sent, it still goes out about once a
    // second.
    if (position.epoch != 0 &&
        (elimination_taken || heartbeat_sent || session.last_acknowledged != position)) {
        // Built with the next number without taking it, so a position that cannot be encoded
        // leaves no gap in the sequence.
        const auto ack = ClientControlPacket::EliminationAck::try_new(
            control_header(session, session.composer.next_sequence()), position.epoch,
            position.cursor);
        if (ack) {
            session.composer.take_sequence();
            bool sent = false;
            if (auto s = control({ClientControlPacket{*ack}}, step::kSealEliminationAck, &sent); !s)
                return s;
            // Remembered only when the datagram left; otherwise the positions still differ and the
            // next update sends again.
            if (sent) session.last_acknowledged = position;
        }
    }

    // Input.
    const auto& fields = session.config.fields();
    // Input is neither sampled nor sent until the map is admitted and a player is assigned.
    if (!map_admitted(session.config) || !fields.assigned_player) return {};
    const auto sample = session.input_history.sample(requests.controls, frame_seconds);
    if (!sample) return std::unexpected(OfficialClientError::input(sample.error()));
    // Stays set until a packet is sealed, so a frame sampled between two sends is not forgotten
    // when later updates add none.
    if (*sample) session.input_pending = true;
    if (!session.input_pending || session.input_timer < official_session::kInputSendInterval)
        return {};
    // Limited first, because the tick is passed on as a signed number and a larger value would
    // turn negative.
    const std::uint64_t tick = std::min<std::uint64_t>(session.receiver.latest_snapshot_tick(),
                                                       static_cast<std::uint64_t>(INT64_MAX));
    auto prepared =
        session.composer.prepare(session.input_history.frames(), static_cast<std::int64_t>(tick));
    if (!prepared) return std::unexpected(OfficialClientError::of_step(step::kSealInput));
    if (auto s = seal_and_send(host, prepared->as_bytes(), step::kSealInput); !s) return s;
    session.input_pending = false;
    // The excess over one interval is carried over to keep the average rate, but at most one
    // interval of it. A timer at 1.5 intervals keeps 0.5, and one at 5 keeps 1, so a stall causes
    // one early packet rather than a burst.
    session.input_timer = std::min(session.input_timer - official_session::kInputSendInterval,
                                   official_session::kInputSendInterval);
    result.input_frame = prepared->newest_tick;
    return {};
}

}  // namespace drav_client_network::official_client
