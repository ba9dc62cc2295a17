// Input and control messages of admitted LAN clients.
#include "drav_runtime/runtime.h"
#include "drav_server/trusted_lan/server.h"
#include "drav_session/sequence.h"

#include <fmt/format.h>

namespace drav_server::trusted_lan {

using drav_session::sequence::is_newer;

namespace {

void count_message(std::uint64_t& counter) noexcept {
    if (counter != UINT64_MAX) ++counter;
}

std::string_view team_letter(PlayerId player, std::uint8_t per_team) noexcept {
    return player.value < per_team ? "A" : "B";
}

}  // namespace

TrustedLanServerRuntime::Status TrustedLanServerRuntime::handle_input(
    const TrustedLanHost& host, const NetworkEndpoint& source,
    const drav_protocol::InputPacket& input) noexcept {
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
    if (!session.playing()) {
        count_message(statistics.input_without_player);
        return {};
    }
    count_message(statistics.accepted_client_messages);
    session.last_input_sequence = sequence;
    if (is_newer(sequence, session.highest_client_sequence))
        session.highest_client_sequence = sequence;
    session.silence_timer = 0.0f;
    const auto frames = input.command.frames();
    if (!session.logged_first_input) {
        const std::uint64_t last_tick = frames.empty() ? 0 : frames.back().tick;
        if (auto logged = write_info(
                host.log,
                fmt::format("[network] authoritative input stream active client={} tick={} "
                            "redundantFrames={}",
                            session.client_id.as_str(), last_tick, frames.size()));
            !logged)
            return logged;
        session.logged_first_input = true;
    }
    if (session.restored_from_lease) {
        if (auto logged = write_info(
                host.log, fmt::format("[lobby] {} returned to control playerId={}",
                                      session.client_id.as_str(), session.player->value));
            !logged)
            return logged;
        session.restored_from_lease = false;
    }
    for (const auto& frame : frames)
        session.input.push(frame);
    return {};
}

namespace {

drav_runtime::PlayerControlSubmission release_of(PlayerId player) noexcept {
    return drav_runtime::PlayerControlRelease{player};
}

}  // namespace

TrustedLanServerRuntime::Status TrustedLanServerRuntime::handle_control(
    const TrustedLanHost& host, drav_runtime::DravRuntime& runtime, const NetworkEndpoint& source,
    const drav_protocol::ClientControlPacket& packet) noexcept {
    const auto& header = packet.header();
    const auto index = matching_session(source, header.client_id, header.session_token);
    if (!index) {
        count_message(statistics.unrecognized);
        return {};
    }
    const std::uint32_t sequence = header.sequence.value();
    const auto* lobby_command =
        std::get_if<drav_protocol::ClientControlPacket::LobbyCommand>(&packet.message);
    {
        const auto& session = sessions[*index];
        const bool fresh = lobby_command ? (session.last_lobby_command_sequence == 0 ||
                                            is_newer(sequence, session.last_lobby_command_sequence))
                                         : is_newer(sequence, session.control_sequence);
        if (!fresh) {
            count_message(statistics.stale_client_messages);
            return {};
        }
    }
    if (const auto* ack =
            std::get_if<drav_protocol::ClientControlPacket::EliminationAck>(&packet.message)) {
        const auto& session = sessions[*index];
        const bool fits = session.playing() && ack->epoch() == session.elimination_epoch &&
                          ack->epoch() == journal.epoch() &&
                          ack->cursor() >= session.elimination_cursor &&
                          ack->cursor() <= journal.last_recorded_sequence();
        if (!fits) {
            count_message(statistics.unrecognized);
            return {};
        }
    }
    count_message(statistics.accepted_client_messages);

    const std::uint8_t per_team = configuration.players_per_team;
    const auto release = [&](PlayerId player) -> Status {
        if (const auto released = runtime.apply_player_control(release_of(player)); !released)
            return std::unexpected(TrustedLanServerError::player_control(released.error()));
        return {};
    };

    if (const auto* status =
            std::get_if<drav_protocol::ClientControlPacket::MapStatus>(&packet.message)) {
        auto& session = sessions[*index];
        const auto& offer = configuration.map_offer.fields();
        const bool verified = status->status == drav_protocol::MapStatusKind::Verified &&
                              status->reason == drav_protocol::MapStatusReason::None &&
                              status->gameplay == offer.gameplay &&
                              status->artifact == offer.artifact;
        const bool was_playing = session.playing();
        if (verified) {
            std::optional<PlayerId> id = session.player;
            if (!id) {
                const auto team = session.team_preference
                                      ? TrustedLanTeamPreference::from_preference(
                                            session.team_preference->as_str())
                                      : std::nullopt;
                if (team == TrustedLanTeam::A) id = available_player_id_in_range(0, per_team);
                if (team == TrustedLanTeam::B)
                    id = available_player_id_in_range(per_team,
                                                      static_cast<std::uint8_t>(2 * per_team));
                if (!id)
                    id = available_player_id_in_range(0, static_cast<std::uint8_t>(2 * per_team));
            }
            if (id) {
                session.player = id;
                session.map_admission = MapAdmissionState::Admitted;
                session.map_reason = drav_protocol::MapStatusReason::None;
            } else {
                session.map_admission = MapAdmissionState::Rejected;
                session.map_reason = drav_protocol::MapStatusReason::ValidationFailed;
            }
            if (!was_playing && session.playing()) {
                session.elimination_epoch = journal.epoch();
                session.elimination_cursor = journal.last_recorded_sequence();
                if (auto logged = write_info(
                        host.log,
                        fmt::format(
                            "[network] map admitted client={} arena={} artifact={} gameplay={}",
                            session.client_id.as_str(), offer.arena_id.as_str(),
                            offer.artifact.as_str(), offer.gameplay.as_str()));
                    !logged)
                    return logged;
                const std::string line =
                    session.restored_from_lease
                        ? fmt::format(
                              "[network] reserved live bot-held slot for {} team={} playerId={}",
                              session.client_id.as_str(), team_letter(*session.player, per_team),
                              session.player->value)
                        : fmt::format("[network] assigned {} to team {} (playerId={})",
                                      session.client_id.as_str(),
                                      team_letter(*session.player, per_team),
                                      session.player->value);
                if (auto logged = write_info(host.log, line); !logged) return logged;
            }
        } else {
            session.map_admission = MapAdmissionState::Rejected;
            session.map_reason = status->reason == drav_protocol::MapStatusReason::None
                                     ? drav_protocol::MapStatusReason::HashMismatch
                                     : status->reason;
            if (session.player)
                if (auto released = release(*session.player); !released) return released;
        }
        sessions[*index].inactivity_timer = 0.0f;
        sessions[*index].ready = false;
        if (auto sent = send_configuration(host, *index); !sent) return sent;
    } else if (lobby_command) {
        auto& session = sessions[*index];
        const auto team =
            lobby_command->preferred_team
                ? TrustedLanTeamPreference::from_preference(lobby_command->preferred_team->as_str())
                : std::nullopt;
        if (lifecycle.phase == OfficialLobbyPhase::Lobby && team && session.playing()) {
            const bool on_team = (session.player->value < per_team) == (*team == TrustedLanTeam::A);
            if (on_team) {
                session.team_preference = lobby_command->preferred_team;
            } else {
                const auto id = *team == TrustedLanTeam::A
                                    ? available_player_id_in_range(0, per_team)
                                    : available_player_id_in_range(
                                          per_team, static_cast<std::uint8_t>(2 * per_team));
                if (id) {
                    if (auto released = release(*session.player); !released) return released;
                    auto& moved = sessions[*index];
                    moved.generation = take_generation();
                    moved.player = id;
                    moved.team_preference = lobby_command->preferred_team;
                    moved.ready = false;
                    moved.input.clear();
                    moved.last_applied_input_tick = 0;
                    moved.owner_motion.reset();
                    moved.first_lobby_state.reset();
                    moved.logged_first_input = false;
                    moved.logged_guided_input = false;
                    moved.logged_first_strategic = false;
                    std::string lower(lobby_command->preferred_team->as_str());
                    for (char& c : lower)
                        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                    if (auto logged = write_info(
                            host.log, fmt::format("[lobby] {} switched team={} playerId={}",
                                                  moved.client_id.as_str(), lower, id->value));
                        !logged)
                        return logged;
                    if (auto sent = send_configuration(host, *index); !sent) return sent;
                }
            }
        }
        auto& current = sessions[*index];
        if (lobby_command->ready && *lobby_command->ready != current.ready) {
            current.ready = *lobby_command->ready;
            if (auto logged = write_info(
                    host.log, fmt::format("[lobby] {} ready={}", current.client_id.as_str(),
                                          current.ready ? "true" : "false"));
                !logged)
                return logged;
        } else if (lobby_command->ready) {
            current.ready = *lobby_command->ready;
        }
        const bool frame_selectable = runtime.selectable_ship_frame && runtime.physical_authority;
        if (lifecycle.phase == OfficialLobbyPhase::Lobby && current.playing() &&
            lobby_command->preferred_ship_frame && frame_selectable && !current.ship_frame_choice)
            current.ship_frame_choice = true;
    } else if (const auto* ack = std::get_if<drav_protocol::ClientControlPacket::EliminationAck>(
                   &packet.message)) {
        sessions[*index].elimination_cursor = ack->cursor();
    }

    auto& session = sessions[*index];
    if (lobby_command)
        session.last_lobby_command_sequence = sequence;
    else
        session.control_sequence = sequence;
    if (is_newer(sequence, session.highest_client_sequence))
        session.highest_client_sequence = sequence;
    session.silence_timer = 0.0f;
    return {};
}

}  // namespace drav_server::trusted_lan
