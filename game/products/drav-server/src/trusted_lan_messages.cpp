// Input and control messages of admitted LAN clients.
#include "drav_runtime/runtime.h"
#include "drav_server/trusted_lan/server.h"
#include "drav_session/sequence.h"

#include <fmt/format.h>

namespace drav_server::trusted_lan {

using drav_session::sequence::is_newer;

namespace {

// Stays at the maximum, so a full counter does not start again from 0.
void count_message(std::uint64_t& counter) noexcept {
    if (counter != UINT64_MAX) ++counter;
}

std::string_view team_letter(PlayerId player, std::uint8_t per_team) noexcept {
    return player.value < per_team ? "A" : "B";
}

}  // namespace

// Takes one input packet from a session. Packets that are dropped are counted and still return
// success, so a bad packet from one client does not look like a server failure; the errors
// returned here come from writing the log.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::handle_input(
    const TrustedLanHost& host, const NetworkEndpoint& source,
    const drav_protocol::InputPacket& input) noexcept {
    // Source, client id and session token are all given to the lookup, and without a match no
    // session is touched.
    const auto index = matching_session(source, input.command.client_id(), input.session_token);
    if (!index) {
        count_message(statistics.unrecognized);
        return {};
    }
    auto& session = sessions[*index];
    const std::uint32_t sequence = input.sequence.value();
    if (!is_newer(sequence, session.last_input_sequence)) {
        count_message(statistics.stale_client_messages);
        return {};
    }
    // Tested before the sequence is stored, so a packet that arrives before the session has a
    // player does not use up its number.
    if (!session.playing()) {
        count_message(statistics.input_without_player);
        return {};
    }
    count_message(statistics.accepted_client_messages);
    session.last_input_sequence = sequence;
    // highest_client_sequence covers input and control messages together, while
    // last_input_sequence covers input alone. An input may be new for its own stream and still be
    // behind the latest control message, hence the second test.
    if (is_newer(sequence, session.highest_client_sequence))
        session.highest_client_sequence = sequence;
    session.silence_timer = 0.0f;
    const auto frames = input.command.frames();
    if (!session.logged_first_input) {
        // back() needs at least one frame, so an empty packet is logged with tick 0.
        const std::uint64_t last_tick = frames.empty() ? 0 : frames.back().tick;
        if (auto logged = write_info(
                host.log,
                fmt::format("[network] authoritative input stream active client={} tick={} "
                            "redundantFrames={}",
                            session.client_id.as_str(), last_tick, frames.size()));
            !logged)
            return logged;
        // Set after the write has succeeded, so a failed write leaves the line to be tried again
        // with the next accepted input.
        session.logged_first_input = true;
    }
    // The first accepted input after a reconnect marks the actual return. Until then the flag
    // stays set, and announce_admission reads it to decide whether the session keeps its
    // elimination cursor.
    if (session.restored_from_lease) {
        if (auto logged = write_info(
                host.log, fmt::format("[lobby] {} returned to control playerId={}",
                                      session.client_id.as_str(), session.player->value));
            !logged)
            return logged;
        session.restored_from_lease = false;
    }
    // The frames go in last and in packet order. If one of the log writes above fails, none of
    // them reaches the buffer.
    for (const auto& frame : frames)
        session.input.push(frame);
    return {};
}

namespace {

drav_runtime::PlayerControlSubmission release_of(PlayerId player) noexcept {
    return drav_runtime::PlayerControlRelease{player};
}

std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    // Changes A to Z and leaves all other bytes alone, so the result does not depend on the
    // locale.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

}  // namespace

// One control message of a matched session. The session is looked up by index after every
// release, the way the runtime's player control is applied between them.
struct TrustedLanServerRuntime::ControlSteps {
    using MapStatus = drav_protocol::ClientControlPacket::MapStatus;
    using LobbyCommand = drav_protocol::ClientControlPacket::LobbyCommand;
    using EliminationAck = drav_protocol::ClientControlPacket::EliminationAck;

    // The references and the pointer below are borrowed from the arguments of handle_control, so a
    // ControlSteps must not outlive that call.
    TrustedLanServerRuntime& server;
    const TrustedLanHost& host;
    drav_runtime::DravRuntime& runtime;
    const drav_protocol::ClientControlPacket& packet;
    std::size_t index;
    std::uint32_t sequence;
    // Points into packet when its message is a lobby command and is null otherwise. fresh and
    // record_sequence use it to choose between the two sequence counters, and the lobby steps
    // dereference it without a test, so they may run only for such a message.
    const LobbyCommand* lobby_command;

    // A reference obtained here should not be used after release; call this again instead.
    TrustedLanSession& session() const noexcept { return server.sessions[index]; }
    std::uint8_t per_team() const noexcept { return server.configuration.players_per_team; }

    bool fresh() const;
    bool acknowledgement_fits() const;
    Status apply_message();
    Status release(PlayerId player);
    Status apply_map_status(const MapStatus& status);
    Status admit();
    std::optional<PlayerId> admission_id() const;
    Status announce_admission();
    Status refuse_map(const MapStatus& status);
    Status apply_lobby_command();
    Status change_team(TrustedLanTeam team);
    Status switch_team(PlayerId id);
    Status apply_ready();
    void choose_ship_frame();
    void record_sequence();
};

// Lobby commands keep their own sequence, and the first one is fresh whatever its number.
bool TrustedLanServerRuntime::ControlSteps::fresh() const {
    const auto& current = session();
    // Zero in last_lobby_command_sequence means that no command has been recorded yet.
    // control_sequence has no such exception.
    return lobby_command ? (current.last_lobby_command_sequence == 0 ||
                            is_newer(sequence, current.last_lobby_command_sequence))
                         : is_newer(sequence, current.control_sequence);
}

// Anything but an acknowledgement fits; an acknowledgement only within the journal's epoch and
// between the session's cursor and the last recorded event.
bool TrustedLanServerRuntime::ControlSteps::acknowledgement_fits() const {
    const auto* ack = std::get_if<EliminationAck>(&packet.message);
    if (!ack) return true;
    const auto& current = session();
    // The epoch must match both the session and the journal, so an acknowledgement for an earlier
    // journal cannot move the cursor. With the cursor at 5 and the last event at 9, values 5 to 9
    // fit; 4 would go back and 10 has not been recorded.
    return current.playing() && ack->epoch() == current.elimination_epoch &&
           ack->epoch() == server.journal.epoch() && ack->cursor() >= current.elimination_cursor &&
           ack->cursor() <= server.journal.last_recorded_sequence();
}

TrustedLanServerRuntime::Status TrustedLanServerRuntime::ControlSteps::apply_message() {
    if (const auto* status = std::get_if<MapStatus>(&packet.message))
        return apply_map_status(*status);
    if (lobby_command) return apply_lobby_command();
    // Stored without a check because handle_control has already called acknowledgement_fits.
    if (const auto* ack = std::get_if<EliminationAck>(&packet.message))
        session().elimination_cursor = ack->cursor();
    return {};
}

// Hands the player back to the runtime and turns a refusal into a server error. It changes no
// field of the session itself.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::ControlSteps::release(PlayerId player) {
    if (const auto released = runtime.apply_player_control(release_of(player)); !released)
        return std::unexpected(TrustedLanServerError::player_control(released.error()));
    return {};
}

// Either answer to the map offer leaves the session unready and is answered with the
// configuration.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::ControlSteps::apply_map_status(
    const MapStatus& status) {
    const auto& offer = server.configuration.map_offer.fields();
    // The client's word is not enough: gameplay and artifact must also equal the offer. A client
    // that reports Verified with no reason but another artifact goes to refuse_map and is recorded
    // as HashMismatch.
    const bool verified = status.status == drav_protocol::MapStatusKind::Verified &&
                          status.reason == drav_protocol::MapStatusReason::None &&
                          status.gameplay == offer.gameplay && status.artifact == offer.artifact;
    // If either path fails, the timer and readiness stay as they are and no configuration is sent.
    if (auto answered = verified ? admit() : refuse_map(status); !answered) return answered;
    session().inactivity_timer = 0.0f;
    session().ready = false;
    return server.send_configuration(host, index);
}

TrustedLanServerRuntime::Status TrustedLanServerRuntime::ControlSteps::admit() {
    auto& current = session();
    // Read before the player and the admission state change. A session that was already playing
    // and verifies its map again therefore skips announce_admission, which could move its
    // elimination cursor past events it has not acknowledged.
    const bool was_playing = current.playing();
    if (const auto id = admission_id()) {
        current.player = id;
        current.map_admission = MapAdmissionState::Admitted;
        current.map_reason = drav_protocol::MapStatusReason::None;
    } else {
        // No player was free. This is not a server error: the session stays, is told of the
        // rejection through the configuration, and can try again with a later map status.
        current.map_admission = MapAdmissionState::Rejected;
        current.map_reason = drav_protocol::MapStatusReason::ValidationFailed;
    }
    if (was_playing || !current.playing()) return {};
    return announce_admission();
}

// The session's own player, else a free one on its preferred team, else any free one.
std::optional<PlayerId> TrustedLanServerRuntime::ControlSteps::admission_id() const {
    const auto& current = session();
    std::optional<PlayerId> id = current.player;
    // Keeping a player the session already has lets a returning client get its own place back,
    // whatever team it prefers.
    if (id) return id;
    const auto team =
        current.team_preference
            ? TrustedLanTeamPreference::from_preference(current.team_preference->as_str())
            : std::nullopt;
    const std::uint8_t per = per_team();
    // The two arguments are the first id and the one past the last. With 4 a side, team A searches
    // 0 to 3 and team B searches 4 to 7.
    if (team == TrustedLanTeam::A) id = server.available_player_id_in_range(0, per);
    if (team == TrustedLanTeam::B)
        id = server.available_player_id_in_range(per, static_cast<std::uint8_t>(2 * per));
    // Runs with no preference as well as when the preferred team is full, so the preference is a
    // wish and can end in a place on the other team.
    if (!id) id = server.available_player_id_in_range(0, static_cast<std::uint8_t>(2 * per));
    return id;
}

// A newly playing session starts at the journal's end. A session back from its lease keeps its
// place within the same epoch: what it had not acknowledged when it went silent, and what was
// recorded while it was away, is still sent to it.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::ControlSteps::announce_admission() {
    auto& current = session();
    const auto& offer = server.configuration.map_offer.fields();
    // If the journal's last event is 12, a new session starts with cursor 12 and is not owed
    // anything older. An epoch change does the same to a returning session, since its old cursor
    // refers to another numbering.
    if (!current.restored_from_lease || current.elimination_epoch != server.journal.epoch()) {
        current.elimination_epoch = server.journal.epoch();
        current.elimination_cursor = server.journal.last_recorded_sequence();
    }
    if (auto logged = write_info(
            host.log,
            fmt::format("[network] map admitted client={} arena={} artifact={} gameplay={}",
                        current.client_id.as_str(), offer.arena_id.as_str(),
                        offer.artifact.as_str(), offer.gameplay.as_str()));
        !logged)
        return logged;
    // The player is set here, because admit calls this after storing an id and finding the session
    // playing.
    const auto team = team_letter(*current.player, per_team());
    const std::string line =
        current.restored_from_lease
            ? fmt::format("[network] reserved live bot-held slot for {} team={} playerId={}",
                          current.client_id.as_str(), team, current.player->value)
            : fmt::format("[network] assigned {} to team {} (playerId={})",
                          current.client_id.as_str(), team, current.player->value);
    return write_info(host.log, line);
}

// A refusal without a reason is a hash mismatch; a seated session gives its player back.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::ControlSteps::refuse_map(
    const MapStatus& status) {
    auto& current = session();
    current.map_admission = MapAdmissionState::Rejected;
    current.map_reason = status.reason == drav_protocol::MapStatusReason::None
                             ? drav_protocol::MapStatusReason::HashMismatch
                             : status.reason;
    if (current.player) return release(*current.player);
    return {};
}

// The team comes first because a switch clears readiness; apply_ready can then set it again from
// the same command. In the other order, a command asking for a new team and ready would end up
// unready.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::ControlSteps::apply_lobby_command() {
    const auto team =
        lobby_command->preferred_team
            ? TrustedLanTeamPreference::from_preference(lobby_command->preferred_team->as_str())
            : std::nullopt;
    // A team change is ignored outside the lobby phase or without a player, but the rest of the
    // command is still applied.
    if (server.lifecycle.phase == OfficialLobbyPhase::Lobby && team && session().playing())
        if (auto changed = change_team(*team); !changed) return changed;
    if (auto readied = apply_ready(); !readied) return readied;
    choose_ship_frame();
    return {};
}

// The preferred team is kept when the session is on it already; otherwise the session moves
// to a free player of that team, if there is one.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::ControlSteps::change_team(
    TrustedLanTeam team) {
    auto& current = session();
    const std::uint8_t per = per_team();
    // True when both sides agree. With 4 a side, player 2 asking for A compares true with true,
    // and player 5 asking for B compares false with false; player 5 asking for A differs and has
    // to move.
    const bool on_team = (current.player->value < per) == (team == TrustedLanTeam::A);
    if (on_team) {
        current.team_preference = lobby_command->preferred_team;
        return {};
    }
    const auto id = team == TrustedLanTeam::A ? server.available_player_id_in_range(0, per)
                                              : server.available_player_id_in_range(
                                                    per, static_cast<std::uint8_t>(2 * per));
    // With no free player on that team the session keeps its player and its earlier preference,
    // and this counts as success.
    if (!id) return {};
    return switch_team(*id);
}

// The old player is released and the session starts over as the new one.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::ControlSteps::switch_team(PlayerId id) {
    // Done before any field changes, so a failed release leaves the session with its old player
    // and its buffered input.
    if (auto released = release(*session().player); !released) return released;
    // Looked up only now, since a reference taken before the release may no longer be the right
    // one.
    auto& moved = session();
    moved.generation = server.take_generation();
    moved.player = id;
    moved.team_preference = lobby_command->preferred_team;
    moved.ready = false;
    // Input and motion gathered for the old player must not be applied to the new one. The
    // first-time log flags are cleared too, so their lines are written again for the new player.
    moved.input.clear();
    moved.last_applied_input_tick = 0;
    moved.owner_motion.reset();
    moved.first_lobby_state.reset();
    moved.logged_first_input = false;
    moved.logged_guided_input = false;
    moved.logged_first_strategic = false;
    // preferred_team has a value here: change_team is called only after a team has been read from
    // it.
    const std::string lower = lower_ascii(lobby_command->preferred_team->as_str());
    if (auto logged = write_info(host.log, fmt::format("[lobby] {} switched team={} playerId={}",
                                                       moved.client_id.as_str(), lower, id.value));
        !logged)
        return logged;
    // The client learns its new player from the configuration. An error in sending it is returned
    // after the switch has already been made.
    return server.send_configuration(host, index);
}

// Only a change of readiness is logged.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::ControlSteps::apply_ready() {
    auto& current = session();
    // A command without a ready value leaves the session's readiness alone, which differs from
    // sending false.
    if (lobby_command->ready && *lobby_command->ready != current.ready) {
        current.ready = *lobby_command->ready;
        return write_info(host.log, fmt::format("[lobby] {} ready={}", current.client_id.as_str(),
                                                current.ready ? "true" : "false"));
    }
    if (lobby_command->ready) current.ready = *lobby_command->ready;
    return {};
}

// Sets the flag at most once: later commands find it set and change nothing. It needs the lobby
// phase, a playing session, a preferred frame in the command, and a runtime with both a selectable
// frame and physical authority.
void TrustedLanServerRuntime::ControlSteps::choose_ship_frame() {
    auto& current = session();
    const bool frame_selectable = runtime.selectable_ship_frame && runtime.physical_authority;
    if (server.lifecycle.phase == OfficialLobbyPhase::Lobby && current.playing() &&
        lobby_command->preferred_ship_frame && frame_selectable && !current.ship_frame_choice)
        current.ship_frame_choice = true;
}

// Called after the message has been applied. If applying fails, the number is not recorded, so the
// same message would still count as fresh when sent again.
void TrustedLanServerRuntime::ControlSteps::record_sequence() {
    auto& current = session();
    if (lobby_command)
        current.last_lobby_command_sequence = sequence;
    else
        current.control_sequence = sequence;
    // Control messages share this highest value with input packets, so it is raised only when this
    // number is ahead of both streams.
    if (is_newer(sequence, current.highest_client_sequence))
        current.highest_client_sequence = sequence;
    current.silence_timer = 0.0f;
}

// Handles one control message in a fixed order: find the session, test the sequence, test an
// acknowledgement, apply, then record the sequence. The first three drop the message with a count
// and return success; an error from applying it goes to the caller.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::handle_control(
    const TrustedLanHost& host, drav_runtime::DravRuntime& runtime, const NetworkEndpoint& source,
    const drav_protocol::ClientControlPacket& packet) noexcept {
    const auto& header = packet.header();
    const auto index = matching_session(source, header.client_id, header.session_token);
    if (!index) {
        count_message(statistics.unrecognized);
        return {};
    }
    // The index is copied, so every step finds the session through it. The pointer from get_if
    // refers to the message inside packet and is null for other kinds of message.
    ControlSteps steps{*this,
                       host,
                       runtime,
                       packet,
                       *index,
                       header.sequence.value(),
                       std::get_if<ControlSteps::LobbyCommand>(&packet.message)};
    if (!steps.fresh()) {
        count_message(statistics.stale_client_messages);
        return {};
    }
    // Returns before record_sequence, so an acknowledgement that does not fit uses up no number
    // and leaves the silence timer running.
    if (!steps.acknowledgement_fits()) {
        count_message(statistics.unrecognized);
        return {};
    }
    // Counted before the message is applied, so one whose handling then fails is included in the
    // accepted total.
    count_message(statistics.accepted_client_messages);
    if (auto applied = steps.apply_message(); !applied) return applied;
    steps.record_sequence();
    return {};
}

}  // namespace drav_server::trusted_lan
