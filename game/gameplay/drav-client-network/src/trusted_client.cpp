/*
 * Runs a client's connection to its server, from handshake through replication intake to control
 * and input messages. Each update adds the frame time to the timers, moves waiting datagrams into
 * the event queue, checks for silence and then sends what is due. A configuration that answers the
 * current nonce opens or refreshes the session; a server reset or a long silence ends it and
 * prepares a new handshake. Handshakes, control messages and input draw on one sequence counter. A
 * lost datagram is counted and the update goes on, while an error return ends the update early.
 */
#include "drav_client_network/trusted_client.h"

#include "drav_client_network/network_event.h"

#include "drav_protocol/client_control_codec.h"
#include "drav_protocol/constants.h"
#include "drav_protocol/handshake_codec.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_protocol/server_replication_message.h"
#include "drav_protocol/trusted_handshake_codec.h"

#include <algorithm>
#include <array>
#include <climits>
#include <ostream>

namespace drav_client_network::trusted_client {

namespace {

using drav_host_api::HostNetworkError;
using drav_protocol::ClientControlPacket;
using drav_protocol::ClientControlPacketCodec;
using drav_protocol::ServerConfigPacketCodec;
using drav_protocol::SessionResetReason;

// Bounds the work of one update, so a flood of datagrams cannot hold up the frame. Lost and
// ignored datagrams count towards it too.
constexpr std::size_t kDatagramsPerUpdate = 256;
// Intake stops once size() exceeds this, that is with 256 events waiting. The level is tested
// before polling, so that no datagram is taken from the host without room being checked first.
constexpr std::size_t kQueueLevelThatStopsIntake = 255;
constexpr float kHandshakeInterval = 1.0f;
constexpr float kHeartbeatInterval = 1.0f;
constexpr float kSilenceLimit = 5.0f;
constexpr float kSilenceLimitWhileMapPending = 30.0f;

std::expected<drav_protocol::HandshakeNonce, TrustedClientError> draw_nonce(
    drav_host_api::DatagramTransport& host) noexcept {
    std::array<std::uint8_t, 16> random{};
    if (auto drawn = host.secure_random(random); !drawn)
        return std::unexpected(TrustedClientError{drawn.error()});
    return drav_protocol::HandshakeNonce::from_bytes(random);
}

// The silence after which a session ends: longer while the player still fetches the map
// between matches.
float silence_limit(const drav_protocol::ServerConfig& config) noexcept {
    const auto& fields = config.fields();
    const std::string_view phase = fields.phase.as_str();
    const bool between_matches = phase == "lobby" || phase == "gameover" || phase == "deploying";
    // Both conditions are needed for the 30 seconds. A client with an admitted map gets 5 seconds
    // in the lobby, and so does one without it in a phase outside the three named above.
    return fields.map_admission != drav_protocol::MapAdmission::Admitted && between_matches
               ? kSilenceLimitWhileMapPending
               : kSilenceLimit;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const TrustedClientError& error) {
    // Indexed by the active alternative of error.detail, so the names must stay in the order of
    // the variant's types, and a new alternative needs a name here.
    static constexpr const char* kNames[] = {"Transport", "Codec", "Input", "Composer",
                                             "EventQueue"};
    out << kNames[error.detail.index()];
    if (const auto* e = std::get_if<drav_host_api::HostNetworkError>(&error.detail))
        out << "(" << drav_host_api::debug_string(*e) << ")";
    if (const auto* e = std::get_if<RenderedNetworkEventPushError>(&error.detail))
        out << "(" << *e << ")";
    return out;
}

TrustedRenderedClient::TrustedRenderedClient(
    const drav_host_api::NetworkEndpoint& server,
    const drav_protocol::RequestedSession& player_name,
    const std::optional<drav_protocol::ShipCatalogueIdentity>& sc,
    const drav_protocol::HandshakeNonce& nonce) noexcept
    : nonce_(nonce),
      next_sequence_(*drav_protocol::MessageSequence::try_new(2)),
      handshake_sequence_(drav_protocol::MessageSequence::first()),
      server_(server),
      ship_catalogue_(sc),
      player_name_(player_name) {}

std::expected<TrustedRenderedClient, TrustedClientError> TrustedRenderedClient::try_new(
    drav_host_api::DatagramTransport& host, const drav_host_api::NetworkEndpoint& server,
    const drav_protocol::RequestedSession& player_name,
    const std::optional<drav_protocol::ShipCatalogueIdentity>& ship_catalogue) noexcept {
    // The nonce comes from the host's random source, so creation can fail. Nothing is sent here;
    // the handshake goes out from update.
    const auto nonce = draw_nonce(host);
    if (!nonce) return std::unexpected(nonce.error());
    return TrustedRenderedClient(server, player_name, ship_catalogue, *nonce);
}

drav_protocol::MessageSequence TrustedRenderedClient::take_sequence() noexcept {
    const auto taken = next_sequence_;
    next_sequence_ = next_sequence_.next();
    return taken;
}

std::expected<void, TrustedClientError> TrustedRenderedClient::begin_handshake_with_host(
    drav_host_api::DatagramTransport& host) noexcept {
    // Prepares a handshake without sending it. The fresh nonce makes late answers to earlier
    // handshakes fail the nonce checks, and the full timer lets the next timer check in update
    // send at once. Repeats then reuse this nonce and sequence number.
    const auto nonce = draw_nonce(host);
    if (!nonce) return std::unexpected(nonce.error());
    nonce_ = *nonce;
    handshake_timer_ = kHandshakeInterval;
    handshake_sequence_ = take_sequence();
    return {};
}

std::expected<bool, TrustedClientError> TrustedRenderedClient::send(
    drav_host_api::DatagramTransport& host, std::span<const std::uint8_t> datagram) noexcept {
    // False means that this one datagram was lost and counted. An error means the host transport
    // is gone, and it ends the update.
    const auto sent = server_.send(host, datagram, losses_);
    if (!sent) return std::unexpected(TrustedClientError{sent.error()});
    return *sent;
}

// --- the update --------------------------------------------------------------------------------

std::expected<TrustedClientUpdate, TrustedClientError> TrustedRenderedClient::update(
    drav_host_api::DatagramTransport& host, RenderedNetworkEventQueue& events,
    const RenderedNetworkRequests& requests, float frame_seconds) noexcept {
    TrustedClientUpdate result;
    if (stopped()) return result;
    const float dt = frame_seconds >= 0.0f ? frame_seconds : 0.0f;  // NaN fails the comparison
    handshake_timer_ += dt;
    if (session_) {
        session_->silence += dt;
        session_->heartbeat_timer += dt;
        session_->lobby_timer += dt;
        session_->input_timer += dt;
    }

    bool elimination_taken = false;
    drav_host_api::NetworkDatagramBuffer buffer;
    for (std::size_t taken = 0; taken < kDatagramsPerUpdate && !stopped(); ++taken) {
        if (events.size() > kQueueLevelThatStopsIntake) break;
        const auto polled = server_.poll(host, buffer, losses_);
        if (!polled) return std::unexpected(TrustedClientError{polled.error()});
        if (*polled == PolledDatagram::Nothing) break;
        if (*polled == PolledDatagram::Lost) continue;
        // The source is checked before any decoding, so datagrams from elsewhere cannot touch the
        // session or its timers.
        if (buffer.source().port() == 0 || !server_.is_server(host, buffer.source())) continue;
        const auto datagram = buffer.payload();

        // Configurations and resets are handled before the session check because they matter
        // without a session too: a configuration is what creates one.
        if (const auto is_config = ServerConfigPacketCodec::has_message_kind(datagram);
            is_config && *is_config) {
            if (auto s = take_configuration(events, datagram); !s)
                return std::unexpected(s.error());
            continue;
        }
        if (const auto reset = drav_protocol::SessionResetPacketCodec::decode(datagram)) {
            if (auto s = take_reset(host, *reset); !s) return std::unexpected(s.error());
            continue;
        }
        if (!session_) continue;
        const auto message = drav_protocol::decode_server_replication(datagram);
        if (!message) continue;
        const auto outcome = session_->receiver.accept_trusted(*message, session_->configuration,
                                                               session_->configuration_window);
        if (!outcome) continue;
        // Only an admitted message ends the silence. Datagrams that fail to decode or are refused
        // do not keep a session alive.
        session_->silence = 0.0f;
        // A strategic or lobby chunk goes on with what the gate's assembler made of it and the
        // document it completed, decoded here once.
        const auto assembled = session_->receiver.assembled_chunk(*outcome);
        // The assembled chunk points into the receiver's state, so it is pushed before the next
        // message can replace that state.
        const auto pushed = assembled ? events.push(datagram, *message, *assembled)
                                      : events.push(datagram, *message);
        if (!pushed) return std::unexpected(TrustedClientError{pushed.error()});
        // Remembered so that an acknowledgement goes out in this update even if the cursor did not
        // move, as after a repeated message.
        if (outcome->kind == SnapshotReceiveOutcome::Kind::Elimination) elimination_taken = true;
        // The game's own receiver takes the decoded message on; the gate keeps nothing.
        while (session_->receiver.take_projectile_event()) {
        }
        while (session_->receiver.take_elimination()) {
        }
    }
    buffer.clear();
    // A configuration or reset taken in the loop may have stopped the client, and then nothing
    // more is sent.
    if (stopped()) return result;

    // Checked after intake, so a message that was already waiting saves the session. After one
    // long frame silence may stand at 6 seconds, but an accepted datagram has set it back to 0 by
    // now.
    if (session_ && session_->silence >= silence_limit(session_->configuration)) {
        session_.reset();  // `configured` stays: the next handshake offers the token
        if (auto s = begin_handshake_with_host(host); !s) return std::unexpected(s.error());
    }
    // A handshake prepared by the silence check or by take_reset with a full timer goes out in
    // this same update; otherwise it repeats about once a second.
    if (!session_ && handshake_timer_ >= kHandshakeInterval) {
        handshake_timer_ = 0.0f;
        if (auto s = send_handshake(host); !s) return std::unexpected(s.error());
    }
    bool heartbeat_sent = false;
    if (session_ && session_->heartbeat_timer >= kHeartbeatInterval) {
        session_->heartbeat_timer = 0.0f;
        if (auto s = send_control(host, {ClientControlPacket::Heartbeat{header()}}); !s)
            return std::unexpected(s.error());
        // Set even when the heartbeat datagram was lost. It also makes the elimination position go
        // out again with each heartbeat, which repairs a lost acknowledgement.
        heartbeat_sent = true;
    }
    if (auto s = send_map_status(host, requests, result.map_status_sent); !s)
        return std::unexpected(s.error());
    if (auto s = send_lobby_command(host, requests); !s) return std::unexpected(s.error());
    if (auto s = send_elimination_acknowledgement(host, elimination_taken || heartbeat_sent); !s)
        return std::unexpected(s.error());
    if (auto s = send_input(host, requests, dt, result.input_frame); !s)
        return std::unexpected(s.error());
    return result;
}

TrustedRenderedClient::Status TrustedRenderedClient::take_configuration(
    RenderedNetworkEventQueue& events, std::span<const std::uint8_t> datagram) noexcept {
    const auto config = ServerConfigPacketCodec::decode(datagram);
    if (!config) return {};
    const auto& fields = config->fields();
    // Only an answer to the handshake now in use counts; one to an earlier nonce is dropped
    // without an error.
    if (fields.handshake_nonce != nonce_) return {};
    // A different ship catalogue stops the client only while it has no session. A running session
    // ignores such a configuration and carries on.
    if (fields.ship_catalogue != ship_catalogue_) {
        if (!session_) {
            stop_reason_ = SessionResetReason::BuildMismatch;
            configured_ = false;
        }
        return {};
    }
    if (!session_ || session_->configuration.fields().session_token != fields.session_token) {
        drav_session::InboundSequenceWindow window;
        // The window starts from the configuration's own sequence, so that replication numbered
        // before it does not enter the new session.
        window.advance_floor(fields.sequence.value());
        configured_ = true;
        session_token_ = fields.session_token;
        // Stays at the maximum instead of wrapping to 0.
        if (configurations_accepted_ != UINT64_MAX) ++configurations_accepted_;
        session_.reset();
        // Builds the session anew, so the old one's timers, receiver state, input history and
        // waiting lobby wishes do not carry over to another token.
        session_.emplace(
            TrustedClientSession{.configuration = *config, .configuration_window = window});
        closed_by_server_ = false;
    } else {
        auto& session = *session_;
        const std::uint32_t sequence = fields.sequence.value();
        // The update must be newer than the configuration in force and then be admitted by the
        // window shared with replication messages. With sequence 12 in force, a repeated 12 or a
        // late 11 fails the first test and never reaches the window.
        if (!drav_session::sequence::is_newer(sequence,
                                              session.configuration.fields().sequence.value()) ||
            !session.configuration_window.accept(sequence))
            return {};
        // A changed replication epoch makes the held snapshots and unsent lobby wishes invalid.
        // The floor moves along with the receiver reset, so that messages numbered before this
        // configuration do not refill the emptied receiver.
        if (!config->shares_replication_epoch_with(session.configuration)) {
            session.receiver.reset();
            session.lobby = {};
            session.configuration_window.advance_floor(sequence);
        }
        session.configuration = *config;
        session.silence = 0.0f;
    }
    // Reached for new and refreshed sessions alike; ignored configurations have returned above.
    // The session has already changed if the push fails.
    if (auto pushed = events.push(datagram, *config); !pushed)
        return std::unexpected(TrustedClientError{pushed.error()});
    return {};
}

TrustedRenderedClient::Status TrustedRenderedClient::take_reset(
    drav_host_api::DatagramTransport& host, const drav_protocol::SessionReset& reset) noexcept {
    const auto& fields = reset.fields();
    if (fields.handshake_nonce != nonce_) return {};
    const auto reason = fields.reason.value();
    // These mismatches would recur on every retry, so they stop the client for good, but only
    // while it has no session. During a session they are ignored.
    if (reason == SessionResetReason::ProtocolMismatch ||
        reason == SessionResetReason::BuildMismatch) {
        if (!session_) {
            stop_reason_ = reason;
            configured_ = false;
        }
        return {};
    }
    // A full server, or a reset that finds nothing to resume, hears from this client again a
    // second later; a session or a token on offer handshakes again at once.
    const bool had_something = session_.has_value() || configured_;
    // Drawn before any state changes, so a failed draw leaves the session and the reconnect token
    // as they were.
    const auto nonce = draw_nonce(host);
    if (!nonce) return std::unexpected(nonce.error());
    // Without this flag the next handshake carries no reconnect token. A session ended by silence
    // keeps the flag and offers its token.
    configured_ = false;
    if (session_) closed_by_server_ = true;
    session_.reset();
    nonce_ = *nonce;
    // A timer of 0 delays the next handshake by one interval, and a full timer lets this update
    // send it. ServerFull during a session therefore waits a second, while another reason during a
    // session retries at once.
    handshake_timer_ =
        reason == SessionResetReason::ServerFull || !had_something ? 0.0f : kHandshakeInterval;
    handshake_sequence_ = take_sequence();
    return {};
}

// --- messages ----------------------------------------------------------------------------------

drav_protocol::ControlHeader TrustedRenderedClient::header() noexcept {
    // Needs a live session, and each call uses up a sequence number, so it is called only for a
    // message about to be sent.
    const auto& fields = session_->configuration.fields();
    return {.sequence = take_sequence(),
            .client_id = fields.client_id,
            .session_token = fields.session_token};
}

TrustedRenderedClient::Status TrustedRenderedClient::send_handshake(
    drav_host_api::DatagramTransport& host) noexcept {
    const drav_protocol::TrustedHandshake handshake{
        .handshake_nonce = nonce_,
        .sequence = handshake_sequence_,
        .build_id = *drav_protocol::ProtocolText<64>::try_new(drav_protocol::kBuildId),
        .requested_session = player_name_,
        .preferred_team = std::nullopt,
        .reconnect_token = configured_ ? std::optional(drav_protocol::HandshakeNonce::from_bytes(
                                             session_token_.to_bytes()))
                                       : std::nullopt,
        .ship_catalogue = ship_catalogue_,
    };
    const auto encoded = drav_protocol::TrustedHandshakePacketCodec::encode(handshake);
    if (!encoded) return std::unexpected(TrustedClientError{encoded.error()});
    // A lost datagram counts as success here. The caller has already set the timer back to 0, so
    // the next try follows one interval later.
    if (auto sent = send(host, encoded->as_bytes()); !sent) return std::unexpected(sent.error());
    return {};
}

TrustedRenderedClient::Status TrustedRenderedClient::send_control(
    drav_host_api::DatagramTransport& host, const ClientControlPacket& packet,
    bool* sent) noexcept {
    const auto encoded = ClientControlPacketCodec::encode(packet);
    if (!encoded) return std::unexpected(TrustedClientError{encoded.error()});
    const auto delivered = send(host, encoded->as_bytes());
    if (!delivered) return std::unexpected(delivered.error());
    // Written only when the transport answered, so a caller that passes a flag must set it first.
    // Callers without one do not learn of a loss.
    if (sent) *sent = *delivered;
    return {};
}

TrustedRenderedClient::Status TrustedRenderedClient::send_map_status(
    drav_host_api::DatagramTransport& host, const RenderedNetworkRequests& requests,
    bool& sent) noexcept {
    // The requests carry plain numbers. A value beyond the last enumerator sends nothing, which
    // also keeps the casts below within range. There is no timer, so a valid status goes out on
    // every update that carries it.
    if (!session_ || requests.map_status > drav_protocol::MapStatusKind::Declined ||
        requests.map_status_reason > drav_protocol::MapStatusReason::ValidationFailed)
        return {};
    const ClientControlPacket::MapStatus status{
        .header = header(),
        .gameplay = requests.map_gameplay_sha256,
        .artifact = requests.map_artifact_sha256,
        .status = static_cast<drav_protocol::MapStatusKind::Value>(requests.map_status),
        .reason = static_cast<drav_protocol::MapStatusReason::Value>(requests.map_status_reason)};
    return send_control(host, {status}, &sent);
}

TrustedRenderedClient::Status TrustedRenderedClient::send_lobby_command(
    drav_host_api::DatagramTransport& host, const RenderedNetworkRequests& requests) noexcept {
    if (!session_) return {};
    auto& session = *session_;
    // Merged on every update, even when it is too early to send, so a wish made between two sends
    // is kept until the interval has passed.
    session.lobby.merge(requests);
    if (!session.lobby.any() || session.lobby_timer < official_session::kLobbyCommandInterval)
        return {};
    // Readiness has three states: unchanged leaves the field empty, 1 becomes true and any other
    // value becomes false.
    const ClientControlPacket::LobbyCommand command{
        .header = header(),
        .ready = session.lobby.ready == kReadinessUnchanged
                     ? std::nullopt
                     : std::optional<bool>(session.lobby.ready == 1),
        .preferred_team = session.lobby.preferred_team,
        .preferred_ship_frame = session.lobby.preferred_ship_frame};
    bool sent = false;
    if (auto s = send_control(host, {command}, &sent); !s) return s;
    // The wishes and the timer are cleared only if the datagram left. After a loss the next update
    // tries again with a new sequence number.
    if (sent) {
        session.lobby_timer = 0.0f;
        session.lobby = {};
    }
    return {};
}

TrustedRenderedClient::Status TrustedRenderedClient::send_elimination_acknowledgement(
    drav_host_api::DatagramTransport& host, bool progress) noexcept {
    if (!session_) return {};
    auto& session = *session_;
    const official_session::EliminationAcknowledgement position{
        session.receiver.elimination_epoch(), session.receiver.elimination_cursor()};
    // Epoch 0 means there is no position to report yet. If epoch 3, cursor 7 was the last one
    // sent, a quiet update sends nothing, while a moved cursor, an elimination message or a
    // heartbeat sends again.
    if (position.epoch == 0 || (!progress && session.last_acknowledged == position)) return {};
    const auto& fields = session.configuration.fields();
    // Built with next_sequence_ without taking it. The number is used up only once the
    // acknowledgement proves valid, so a rejected position leaves no gap.
    const auto ack =
        ClientControlPacket::EliminationAck::try_new({.sequence = next_sequence_,
                                                      .client_id = fields.client_id,
                                                      .session_token = fields.session_token},
                                                     position.epoch, position.cursor);
    if (!ack) return {};
    take_sequence();
    bool sent = false;
    if (auto s = send_control(host, {*ack}, &sent); !s) return s;
    // Recorded only after a real send, so a lost acknowledgement still differs from the position
    // and is tried on the next update.
    if (sent) session.last_acknowledged = position;
    return {};
}

TrustedRenderedClient::Status TrustedRenderedClient::send_input(
    drav_host_api::DatagramTransport& host, const RenderedNetworkRequests& requests,
    float frame_seconds, std::uint64_t& frame) noexcept {
    if (!session_) return {};
    auto& session = *session_;
    const auto& fields = session.configuration.fields();
    // Input needs an admitted map and an assigned player. Until then the controls are not sampled
    // either.
    if (fields.map_admission != drav_protocol::MapAdmission::Admitted || !fields.assigned_player)
        return {};
    // Sampled on every update, whether or not a send is due, because the history needs the time of
    // each frame.
    const auto sample = session.input_history.sample(requests.controls, frame_seconds);
    if (!sample) return std::unexpected(TrustedClientError{sample.error()});
    // Stays set across updates until a send, so a sample taken between two sends is not forgotten.
    if (*sample) session.input_pending = true;
    if (!session.input_pending || session.input_timer < official_session::kInputSendInterval)
        return {};
    const std::uint64_t tick = std::min<std::uint64_t>(session.receiver.latest_snapshot_tick(),
                                                       static_cast<std::uint64_t>(INT64_MAX));
    // The composer numbers its datagram from the shared counter, so no other message may take a
    // number until the counter is read back below.
    drav_session::ClientInputComposer composer(fields.session_token, fields.client_id,
                                               next_sequence_);
    auto prepared =
        composer.prepare(session.input_history.frames(), static_cast<std::int64_t>(tick));
    // Taken back before the error check, so numbers the composer used up are not given out again
    // even when prepare fails.
    next_sequence_ = composer.next_sequence();
    if (!prepared) return std::unexpected(TrustedClientError{prepared.error()});
    if (auto sent = send(host, prepared->as_bytes()); !sent) return std::unexpected(sent.error());
    // Cleared even if the datagram was lost. Nothing is resent until the history yields another
    // sample.
    session.input_pending = false;
    // Carries over the time beyond one interval to keep the average rate, but at most one
    // interval. A timer at 1.4 intervals leaves 0.4; one at 5 intervals leaves 1, so a long stall
    // is followed by one early send and not by a burst of four.
    session.input_timer = std::min(session.input_timer - official_session::kInputSendInterval,
                                   official_session::kInputSendInterval);
    frame = prepared->newest_tick;
    return {};
}

}  // namespace drav_client_network::trusted_client
