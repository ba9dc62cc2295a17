// Records, handshakes and session admission of the LAN server.
#include "drav_server/trusted_lan/server.h"

#include "drav_core/hex.h"
#include "drav_core/utf8.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/constants.h"
#include "drav_protocol/handshake_codec.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_protocol/text_rules.h"
#include "drav_session/sequence.h"

#include <fmt/format.h>

namespace drav_server::trusted_lan {

using drav_protocol::SessionResetReason;
using drav_session::sequence::is_newer;

namespace {

// Trimmed of blanks at both ends, every character outside [A-Za-z0-9 -._] replaced by "_",
// cut after 32 characters. Empty when nothing is left.
std::string sanitize_display_name(std::string_view candidate) {
    // Works in three passes over the view: skip leading blanks, find the end of the last non-blank
    // character, then copy. For example, "  Zoë!  " becomes "Zo__".
    std::string_view rest = candidate;
    // Trim by scalars from the front.
    while (!rest.empty()) {
        const auto decoded = drav_core::utf8::decode_next(rest);
        if (!decoded || !drav_protocol::text_rules::is_blank(decoded->scalar)) break;
        rest.remove_prefix(decoded->length);
    }
    // Holds the offset just past the last non-blank character. For "ab c  " it moves to 1, 2 and 4
    // and stays there, so the inner blank is kept and the two at the end are cut. Undecodable
    // bytes end the scan, and the text from there on is dropped.
    std::size_t end = 0;
    for (std::size_t at = 0; at < rest.size();) {
        const auto decoded = drav_core::utf8::decode_next(rest.substr(at));
        if (!decoded) break;
        at += decoded->length;
        if (!drav_protocol::text_rules::is_blank(decoded->scalar)) end = at;
    }
    rest = rest.substr(0, end);
    std::string out;
    std::size_t characters = 0;
    // Counts decoded characters, not input bytes. Each one adds exactly one byte to the output, so
    // the result is at most 32 bytes even when the input used longer sequences.
    for (std::size_t at = 0; at < rest.size() && characters < 32; ++characters) {
        const auto decoded = drav_core::utf8::decode_next(rest.substr(at));
        if (!decoded) break;
        at += decoded->length;
        const char32_t c = decoded->scalar;
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '.' || c == '_';
        out.push_back(kept ? static_cast<char>(c) : '_');
    }
    return out;
}

}  // namespace

// One product host fills all four roles the server code uses: transport, clock, log and physics.
TrustedLanHost TrustedLanHost::of(drav_host_api::ProductHost& host) noexcept {
    return {host, host, host, host};
}

// Turns a refused log write into a server error. Callers that return this status therefore fail
// when the log fails; those that cast it to void carry on.
std::expected<void, TrustedLanServerError> write_info(drav_host_api::LogSink& log,
                                                      std::string_view message) noexcept {
    const auto written =
        drav_host_api::LogSinkExt::log(log, drav_host_api::kLogLevelInfo, "network", message);
    if (!written) return std::unexpected(TrustedLanServerError::log(written.error()));
    return {};
}

// Matches whole words without regard to ASCII case: "Team-A" and "FRIENDLY" give team A, while
// "team a" gives no preference. Only the input is lowered, so the words compared against must be
// written in lower case.
std::optional<TrustedLanTeam> TrustedLanTeamPreference::from_preference(
    std::string_view text) noexcept {
    if (!drav_core::utf8::is_valid(text)) return std::nullopt;
    const auto equals = [text](std::string_view word) {
        if (text.size() != word.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != word[i]) return false;
        }
        return true;
    };
    if (equals("a") || equals("team-a") || equals("friendly")) return TrustedLanTeam::A;
    if (equals("b") || equals("team-b") || equals("enemy")) return TrustedLanTeam::B;
    return std::nullopt;
}

// Also forgets the newest tick, so a seat can accept low tick numbers again after a round restart
// or a reconnect.
void TrustedLanInputQueue::clear() noexcept {
    for (auto& slot : slots)
        slot.reset();
    newest_tick = 0;
    head = 0;
    count = 0;
}

// Keeps ticks rising through the ring. After tick 7, a frame for tick 6 or a second one for 7 is
// dropped. A newest tick of 0 means that none has been recorded, so the first frame is taken
// whatever its tick.
void TrustedLanInputQueue::push(const drav_protocol::InputFrame& frame) noexcept {
    if (newest_tick != 0 && frame.tick <= newest_tick) return;
    newest_tick = frame.tick;
    // When the ring is full the oldest frame gives way to the new one, so the queue holds the
    // latest kSlots frames. Moving head and lowering count first makes the write position below
    // land on the freed slot.
    if (count == kSlots) {
        slots[head].reset();
        head = static_cast<std::uint8_t>((head + 1) % kSlots);
        --count;
    }
    slots[(head + count) % kSlots] = frame;
    ++count;
}

// Hands out the oldest frame, or nothing when the ring is empty. The newest tick is left alone, so
// a late copy of a frame already taken cannot enter the queue again.
std::optional<drav_protocol::InputFrame> TrustedLanInputQueue::pop() noexcept {
    if (count == 0) return std::nullopt;
    auto frame = slots[head];
    slots[head].reset();
    head = static_cast<std::uint8_t>((head + 1) % kSlots);
    --count;
    return frame;
}

TrustedLanServerRuntime::TrustedLanServerRuntime(SourceAdmissionLimiter limiter_in,
                                                 const ServerConfigurationPolicy& config,
                                                 std::uint16_t port_in,
                                                 const drav_protocol::ProtocolText<128>& id)
    : limiter(std::move(limiter_in)), configuration(config), port(port_in), server_id(id) {
    // Reserved up front so that adding seats up to kSessionLimit needs no reallocation.
    sessions.reserve(kSessionLimit);
    leases.reserve(kSessionLimit);
}

std::expected<TrustedLanServerRuntime, TrustedLanServerError> TrustedLanServerRuntime::try_new(
    drav_host_api::DatagramTransport& random, const ServerConfigurationPolicy& configuration,
    std::uint16_t port) noexcept {
    using Cause = TrustedLanServerError::Cause;
    // Port 0 is refused before any random bytes are drawn.
    if (port == 0) return std::unexpected(TrustedLanServerError::of(Cause::Configuration));
    std::array<std::uint8_t, 8> bytes{};
    if (const auto drawn = random.secure_random(bytes); !drawn)
        return std::unexpected(TrustedLanServerError::network(drawn.error()));
    // Eight random bytes become 16 hex digits, so the id has 20 characters with its prefix, well
    // within the 128 allowed. Each server start draws a new one.
    const std::string id = "lan-" + drav_core::hex::lower(bytes);
    const auto server_id = drav_protocol::ProtocolText<128>::try_new(id);
    if (!server_id) return std::unexpected(TrustedLanServerError::of(Cause::Configuration));
    auto limiter = SourceAdmissionLimiter::try_new();
    if (!limiter) return std::unexpected(TrustedLanServerError::of(Cause::SourceAdmissionStorage));
    return TrustedLanServerRuntime(std::move(*limiter), configuration, port, *server_id);
}

// Returns the current value and then advances the counter. After UINT64_MAX the next value is 1,
// so the wrap never yields 0.
std::uint64_t TrustedLanServerRuntime::take_generation() noexcept {
    const std::uint64_t taken = next_session_generation;
    next_session_generation =
        next_session_generation == UINT64_MAX ? 1 : next_session_generation + 1;
    return taken;
}

// Numbers all session resets from one server-wide counter, unlike configurations, which count per
// session. It wraps from UINT32_MAX to 1 and so passes over 0.
std::uint32_t TrustedLanServerRuntime::take_reset_sequence() noexcept {
    const std::uint32_t taken = next_reset_sequence;
    next_reset_sequence = next_reset_sequence == UINT32_MAX ? 1 : next_reset_sequence + 1;
    return taken;
}

// Seats the host's own player without a handshake. It fails if a local peer is already installed
// or the name is refused. Here the name is used as given, without the clean-up applied to names
// from the network.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::install_rendered_local_peer(
    drav_host_api::DatagramTransport& random, std::string_view display_name) noexcept {
    const auto name = LobbyDisplayName::try_new(display_name);
    if (local_peer || !name)
        return std::unexpected(
            TrustedLanServerError::of(TrustedLanServerError::Cause::Configuration));
    std::array<std::uint8_t, 16> token{};
    std::array<std::uint8_t, 16> nonce{};
    if (const auto drawn = random.secure_random(token); !drawn)
        return std::unexpected(TrustedLanServerError::network(drawn.error()));
    if (const auto drawn = random.secure_random(nonce); !drawn)
        return std::unexpected(TrustedLanServerError::network(drawn.error()));
    // Built as a local object and stored at the end, so a failed random draw leaves no half-filled
    // peer and uses up no generation.
    TrustedLanLocalPeer peer;
    peer.session_token = SessionToken::from_bytes(token);
    peer.client_nonce = HandshakeNonce::from_bytes(nonce);
    peer.generation = take_generation();
    // Starting at the journal's present position means that eliminations recorded before the peer
    // joined lie behind its cursor.
    peer.elimination_epoch = journal.epoch();
    peer.elimination_cursor = journal.last_recorded_sequence();
    peer.display_name = *name;
    local_peer = peer;
    return {};
}

// Needs install_rendered_local_peer to have run first, since it marks that peer ready.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::enable_rendered_bot_only_acceptance(
    drav_host_api::LogSink& log) noexcept {
    if (!local_peer)
        return std::unexpected(
            TrustedLanServerError::of(TrustedLanServerError::Cause::Configuration));
    local_peer->ready = true;
    return write_info(log,
                      "[power-grid-ai] rendered observer ready controllerMode=production "
                      "preserveBotAuthority=1");
}

TrustedLanServerRuntime::Status TrustedLanServerRuntime::enable_rotation_acceptance(
    drav_host_api::LogSink& log, std::uint32_t playing_ticks, std::string_view lane,
    std::string_view reason) noexcept {
    // Sets the tag only when it is still 0, so a value already there survives. Limit, lane and
    // reason are overwritten on each call.
    if (rotation_acceptance_tag == 0) rotation_acceptance_tag = 1;
    rotation_acceptance_limit = playing_ticks;
    // The arguments are views, so their text is copied to outlast the call.
    rotation_acceptance_lane = std::string(lane);
    rotation_acceptance_reason = std::string(reason);
    return write_info(log, fmt::format("[rotation-acceptance-v1] phase=enabled owner=product "
                                       "launch=explicit-unsealed readyPolicy=automatic lane={} "
                                       "playingTicks={}",
                                       lane, playing_ticks));
}

// Finds the lowest free player number from start up to, but not including, end. Numbers held by
// leases count as taken. With the local peer on 0 and a lease on 1, the range 0 to 4 gives 2 if no
// session holds it.
std::optional<PlayerId> TrustedLanServerRuntime::available_player_id_in_range(
    std::uint8_t start, std::uint8_t end) const noexcept {
    for (unsigned i = start; i < end && i < drav_gameplay::kPlayerSlotCount; ++i) {
        const PlayerId id{static_cast<std::uint8_t>(i)};
        bool taken = local_peer && local_peer->player == id;
        for (const auto& session : sessions)
            taken = taken || session.player == id;
        for (const auto& lease : leases)
            taken = taken || lease.session.player == id;
        if (!taken) return id;
    }
    return std::nullopt;
}

TrustedLanServerRuntime::Status TrustedLanServerRuntime::send_to(
    const TrustedLanHost& host, const NetworkEndpoint& destination,
    std::span<const std::uint8_t> payload) noexcept {
    const auto sent = host.transport.send_datagram(destination, payload);
    // Always reports success, so one unreachable client cannot end the server's frame. Refused
    // sends are counted, except when the transport is not initialized, and the counter stops at
    // its maximum instead of wrapping.
    if (sent) return {};
    // A full socket buffer is a lost datagram, not a broken server.
    if (sent.error().kind != drav_host_api::HostNetworkError::Kind::NotInitialized &&
        statistics.datagrams_lost_on_send != UINT64_MAX)
        ++statistics.datagrams_lost_on_send;
    return {};
}

TrustedLanServerRuntime::Status TrustedLanServerRuntime::send_reset(
    const TrustedLanHost& host, const NetworkEndpoint& source,
    const drav_protocol::TrustedHandshake& handshake, SessionResetReason reason) noexcept {
    // One reset per source and second: a client that handshakes again at once after a reset
    // must not ping-pong with a full server.
    if (const auto slot = limiter.find(source)) {
        const std::uint64_t now = host.clock.monotonic_nanoseconds();
        auto& last = limiter.entry(*slot)->last_reset;
        // The order test comes first because the subtraction is unsigned: a clock reading below
        // the stored time would wrap to a large gap. Such a reading lets the reset through and
        // becomes the new stored time.
        if (last && now >= *last && now - *last < kResetPacingNs) {
            if (statistics.suppressed_resets != UINT64_MAX) ++statistics.suppressed_resets;
            return {};
        }
        // Stored before the reset is built and sent, so the wait starts even if the datagram is
        // lost. Suppressed resets leave the time as it is, so they do not lengthen the wait.
        last = now;
    }
    // Drawn after the pacing check, so a suppressed reset uses no sequence number. The handshake's
    // own nonce goes back with it and ties the reset to that request.
    const auto sequence = drav_protocol::MessageSequence::try_new(take_reset_sequence());
    const auto reset = drav_protocol::SessionReset::try_new(
        {*sequence, handshake.handshake_nonce, reason, std::nullopt, std::nullopt, std::nullopt});
    if (!reset)
        return std::unexpected(TrustedLanServerError::protocol(
            drav_protocol::cbor::ProtocolCodecError::invalid("reason")));
    const auto encoded = drav_protocol::SessionResetPacketCodec::encode(*reset);
    if (!encoded) return std::unexpected(TrustedLanServerError::protocol(encoded.error()));
    if (auto sent = send_to(host, source, encoded->as_bytes()); !sent) return sent;
    return write_info(host.log,
                      fmt::format("[network] session reset sent reason={}", reason.wire()));
}

// Tells each connected client that its session is gone, without the pacing of send_reset. A reset
// that cannot be built or encoded is skipped so that the remaining clients still hear. The session
// list itself is not emptied here.
void TrustedLanServerRuntime::close_sessions(const TrustedLanHost& host) noexcept {
    const SessionResetReason reason = SessionResetReason::UnknownOrExpiredIdentity;
    for (const auto& session : sessions) {
        const auto sequence = drav_protocol::MessageSequence::try_new(take_reset_sequence());
        const auto reset = drav_protocol::SessionReset::try_new(
            {*sequence, session.client_nonce, reason, std::nullopt, std::nullopt, std::nullopt});
        if (!reset) continue;
        const auto encoded = drav_protocol::SessionResetPacketCodec::encode(*reset);
        if (encoded) (void)send_to(host, session.endpoint, encoded->as_bytes());
    }
    if (!sessions.empty())
        (void)write_info(host.log, fmt::format("[network] sessions closed count={} reason={}",
                                               sessions.size(), reason.wire()));
}

// Sends one session its full current state, so it serves as the answer to a new, repeated or
// reconnecting handshake and as the notice after a round or arena change. The index must be valid,
// as it is not checked.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::send_configuration(
    const TrustedLanHost& host, std::size_t index) noexcept {
    auto& session = sessions[index];
    session.configuration_timer = 0.0f;
    const auto sequence = drav_protocol::MessageSequence::try_new(session.outbound_sequence);
    // Advanced before the packet is built, so a number is not used twice even if building fails.
    // It wraps from UINT32_MAX to 1.
    session.outbound_sequence =
        session.outbound_sequence == UINT32_MAX ? 1 : session.outbound_sequence + 1;
    // The player number stays empty until the seat has one. The nonce is the one from the client's
    // accepted handshake, which lets the client match this answer to its request.
    drav_protocol::ServerConfig::Fields fields{
        *sequence,
        configuration.tick_rate,
        configuration.snapshot_rate,
        configuration.players_per_team,
        session.client_id,
        session.session_token,
        session.player ? std::optional<std::uint8_t>(session.player->value) : std::nullopt,
        configuration.server_name,
        configuration.phase,
        configuration.map_offer,
        static_cast<drav_protocol::MapAdmission>(session.map_admission),
        session.map_reason,
        static_cast<std::int64_t>(session.elimination_epoch),
        static_cast<std::int64_t>(session.elimination_cursor),
        configuration.ship_catalogue,
        session.client_nonce};
    const auto config = drav_protocol::ServerConfig::try_new(fields);
    if (!config)
        return std::unexpected(TrustedLanServerError::server_configuration(
            ServerConfigurationPolicyError::configuration(config.error())));
    const auto encoded = drav_protocol::ServerConfigPacketCodec::encode(*config);
    if (!encoded) return std::unexpected(TrustedLanServerError::protocol(encoded.error()));
    return send_to(host, session.endpoint, encoded->as_bytes());
}

// Answers a handshake from an endpoint that already has a session, without creating a second one.
// The generation, input and ready state are left alone; only the timers and the sequence mark
// change.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::refresh_existing_session(
    const TrustedLanHost& host, std::size_t index,
    const drav_protocol::TrustedHandshake& handshake) noexcept {
    auto& session = sessions[index];
    const std::uint32_t sequence = handshake.sequence.value();
    // The same number and nonce mean that the client repeats its handshake, probably because the
    // answer was lost. No token is asked for, since the client may not have received it yet.
    const bool retransmitted = sequence == session.highest_client_sequence &&
                               handshake.handshake_nonce == session.client_nonce;
    const bool proven = handshake.reconnect_token &&
                        handshake.reconnect_token->as_str() == session.session_token.as_str();
    // A client that restarts on the same address and port with a new nonce and no token ends up
    // here. It gets a reset, and the existing session stays as it was.
    if (!retransmitted && !proven)
        return send_reset(host, session.endpoint, handshake,
                          SessionResetReason::UnknownOrExpiredIdentity);
    // The mark only moves forward. An older handshake that carries the right token is still
    // answered but does not lower it.
    if (is_newer(sequence, session.highest_client_sequence))
        session.highest_client_sequence = sequence;
    session.silence_timer = 0.0f;
    return send_configuration(host, index);
}

// Runs from the cheapest refusal to the costliest step: version, build and catalogue, then a known
// endpoint, then a reconnect by token, then a new seat. Nothing is stored for a client until it
// has passed the checks of its branch.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::handle_handshake(
    const TrustedLanHost& host, const NetworkEndpoint& source,
    const drav_protocol::TrustedHandshake& handshake) noexcept {
    if (handshake.protocol_version != drav_protocol::kProtocolVersion)
        return send_reset(host, source, handshake, SessionResetReason::ProtocolMismatch);
    if (handshake.build_id.as_str() != drav_protocol::kBuildId)
        return send_reset(host, source, handshake, SessionResetReason::BuildMismatch);
    if (handshake.ship_catalogue != configuration.ship_catalogue)
        return send_reset(host, source, handshake, SessionResetReason::BuildMismatch);
    // Comes before the token and capacity checks, so a connected client that repeats its handshake
    // is answered even on a full server.
    for (std::size_t i = 0; i < sessions.size(); ++i)
        if (sessions[i].endpoint == source) return refresh_existing_session(host, i, handshake);
    const std::uint32_t sequence = handshake.sequence.value();
    if (handshake.reconnect_token) {
        std::size_t found = leases.size();
        // Stops at the first match, because found then no longer equals leases.size(). That size
        // doubles as the mark for no match.
        for (std::size_t i = 0; i < leases.size() && found == leases.size(); ++i)
            if (leases[i].session.session_token.as_str() == handshake.reconnect_token->as_str())
                found = i;
        if (found == leases.size())
            return send_reset(host, source, handshake,
                              SessionResetReason::UnknownOrExpiredIdentity);
        // The handshake must be newer than anything the seat has seen. If the lease stopped at 40,
        // a late copy of 40 is dropped without an answer and 41 restores the seat.
        if (!is_newer(sequence, leases[found].session.highest_client_sequence)) return {};
        // Copied before the erase, which destroys the lease entry. The seat only moves from one
        // list to the other, so the total is unchanged and neither the limit nor a closed
        // admission applies.
        TrustedLanSession session = leases[found].session;
        leases.erase(leases.begin() + static_cast<std::ptrdiff_t>(found));
        // What belongs to the old connection is cleared below. Client id, token, name, player
        // number, elimination epoch and cursor are kept, so the player returns to the same seat
        // and the same place in the journal.
        session.input.clear();
        session.first_lobby_state.reset();
        session.logged_first_input = false;
        session.logged_guided_input = false;
        session.logged_first_strategic = false;
        session.owner_motion.reset();
        session.generation = session.generation == UINT64_MAX ? 1 : session.generation + 1;
        session.client_nonce = handshake.handshake_nonce;
        session.last_applied_input_tick = 0;
        // All three sequence marks restart from this handshake's number, so no mark from the
        // earlier connection is left.
        session.highest_client_sequence = sequence;
        session.last_input_sequence = sequence;
        session.control_sequence = sequence;
        session.silence_timer = 0.0f;
        session.inactivity_timer = 0.0f;
        session.configuration_timer = 1.0f;
        session.last_lobby_command_sequence = 0;
        session.endpoint = source;
        // The client must pass map admission and become ready again, as nothing shows that it
        // still has the current map.
        session.ready = false;
        session.restored_from_lease = true;
        session.map_admission = MapAdmissionState::Pending;
        session.map_reason = drav_protocol::MapStatusReason::None;
        sessions.push_back(session);
        const std::string player =
            session.player ? std::to_string(session.player->value) : std::string("pending");
        if (auto logged = write_info(
                host.log,
                fmt::format("[network] reconnect pending map verification client={} player={}",
                            session.client_id.as_str(), player));
            !logged)
            return logged;
        return send_configuration(host, sessions.size() - 1);
    }
    // Leases count against the limit because their owners may return. With a limit of 8, six
    // sessions and two leases already make the server full for newcomers.
    if (!admission_open || sessions.size() + leases.size() >= session_limit)
        return send_reset(host, source, handshake, SessionResetReason::ServerFull);

    // The name is checked before anything is drawn: a refused name is the sender's fault and
    // must not consume a token, a client number or the host's frame.
    std::optional<LobbyDisplayName> requested;
    if (handshake.requested_session) {
        const std::string cleaned = sanitize_display_name(handshake.requested_session->as_str());
        // A name that is empty after cleaning is no error: requested stays unset and the client
        // gets its numbered default name.
        if (!cleaned.empty()) {
            requested = LobbyDisplayName::try_new(cleaned);
            if (!requested)
                return std::unexpected(TrustedLanServerError::protocol(
                    drav_protocol::cbor::ProtocolCodecError::invalid("requestedSession")));
        }
    }
    std::array<std::uint8_t, 16> token{};
    if (const auto drawn = host.transport.secure_random(token); !drawn)
        return std::unexpected(TrustedLanServerError::network(drawn.error()));
    // The counter is separate from the player number and is not reused when a client leaves. It
    // gives both the id and the default name, so number 7 yields client-7 and Client7.
    const std::uint32_t number = next_client_number;
    next_client_number = next_client_number == UINT32_MAX ? 1 : next_client_number + 1;
    const auto client_id = ClientId::try_new(fmt::format("client-{}", number));
    const auto default_name = LobbyDisplayName::try_new(fmt::format("Client{}", number));
    if (!client_id || !default_name)
        return std::unexpected(
            TrustedLanServerError::of(TrustedLanServerError::Cause::Configuration));

    TrustedLanSession session(source, *client_id);
    session.generation = take_generation();
    // A new client starts at the journal's present end, so earlier eliminations are not owed to
    // it.
    session.elimination_epoch = journal.epoch();
    session.elimination_cursor = journal.last_recorded_sequence();
    session.session_token = SessionToken::from_bytes(token);
    session.client_nonce = handshake.handshake_nonce;
    // The handshake's number becomes the starting mark for all three checks. A repeat of this same
    // handshake then matches in refresh_existing_session and gets the configuration again.
    session.highest_client_sequence = sequence;
    session.last_input_sequence = sequence;
    session.control_sequence = sequence;
    session.team_preference = handshake.preferred_team;
    session.display_name = requested ? *requested : *default_name;
    // The list holds a copy, so later changes must go through the list and not this local. The new
    // seat is the last one, which is why its index is the size minus 1.
    sessions.push_back(session);
    if (auto logged = write_info(
            host.log,
            fmt::format(
                "[network] handshake accepted client={} displayName={} serverPlayersPerTeam={}",
                session.client_id.as_str(), session.display_name.as_str(),
                configuration.players_per_team));
        !logged)
        return logged;
    return send_configuration(host, sessions.size() - 1);
}

// Endpoint, client id and token must all belong to the same session. A correct token sent from
// another address finds nothing; such a client has to go through the handshake.
std::optional<std::size_t> TrustedLanServerRuntime::matching_session(
    const NetworkEndpoint& source, const ClientId& client,
    const SessionToken& token) const noexcept {
    for (std::size_t i = 0; i < sessions.size(); ++i)
        if (sessions[i].endpoint == source && sessions[i].client_id == client &&
            sessions[i].session_token == token)
            return i;
    return std::nullopt;
}

}  // namespace drav_server::trusted_lan
