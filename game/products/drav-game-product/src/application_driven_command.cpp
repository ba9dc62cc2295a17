// The driven command of the application: the local command as the automatic steps shape it, the
// quick-play ready and the drivers and hooks the scenario registry installed. The quick-play ready
// keeps its rules beside the quick-play attempt; the network launch's word and the launch scenario
// name their own steps, drivers the registry installs with them. These methods gather the frame's
// observations and carry out what the machines and hooks answer.

#include "application_log.h"
#include "application_scenario_hooks.h"
#include "drav_client/client_application.h"
#include "drav_client/map_package.h"
#include "drav_game_product/arena_session.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/live_command_shape.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/official_play.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/scenario_runs.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/lobby.h"
#include "drav_server/rendered/authority.h"

namespace drav_game_product {
namespace {

std::uint8_t lobby_phase_number(drav_protocol::LobbyPhase phase) noexcept {
    return static_cast<std::uint8_t>(phase);
}

const drav_protocol::LobbySlot* slot_of(const drav_protocol::LobbyState& lobby,
                                        std::uint8_t player) noexcept {
    for (const auto& slot : lobby.slots()) {
        if (slot.player_id == player) return &slot;
    }
    return nullptr;
}

}  // namespace

std::expected<void, std::uint32_t> GameApplication::shape_driven_command(
    drav_host_api::ProductHost& host, LiveCommand& command, float frame_seconds) {
    const auto* lobby = session_->relay().receiver().latest_lobby_state()
                            ? &*session_->relay().receiver().latest_lobby_state()
                            : nullptr;
    const auto received = session_->relay().received();
    const bool known = received.local_player_known;
    const std::uint8_t player = received.local_player;
    const std::uint8_t phase = lobby ? lobby_phase_number(lobby->phase()) : 0;
    const auto* slot = lobby && known ? slot_of(*lobby, player) : nullptr;

    HookActions actions{*this, host};
    // The lobby runs the network launch armed, first and not while the network's activation is
    // delayed.
    if (scenarios_->installed_hooks() != 0 && !official_->activation_delay()) {
        if (auto done = scenarios_->shape_lobby_runs(actions.view(frame_seconds), actions, command);
            !done) {
            return done;
        }
    }

    // The quick-play automatic ready, while a control confirmation is pending.
    if (official_->quick_play().pending_state == 1) {
        QuickPlayReadyObservation o;
        o.pending_control = true;
        const auto status = client_->map_control_status();
        o.arena_matches_map =
            arena_->current() && status.offer &&
            drav_client::preinstalled_map_matches_arena(arena_->current()->arena, *status.offer);
        const auto health = client_->rendered_network_health();
        o.connected = health.kind != 2 && (health.state == 1 || health.state == 2);
        o.local_player_known = known;
        o.epoch = session_->relay().replication_epoch();
        o.lobby_present = lobby != nullptr;
        o.slot_occupied = slot != nullptr && slot->team != drav_protocol::LobbyTeam::None;
        o.player = player;
        o.phase = phase;
        if (auto readied = official_->quick_play_ready(host, o, command); !readied) return readied;
    }

    // The network launch's drivers (its word's readies, which share the scenarios' ready mark);
    // one that takes the command ends it.
    if (scenarios_->installed_network_drivers() != 0) {
        const auto taken =
            scenarios_->shape_network_drivers(actions.view(frame_seconds), actions, command);
        if (!taken) return std::unexpected(taken.error());
        if (*taken) return {};
    }

    // The installed scenario hooks, with the frame's step; one that takes the command writes it
    // whole, and the runs staged once the match plays (the picture runs' tower or duel, the
    // rocket, launch-origin, close-terrain and deployable runs) ready once in the lobby, sharing
    // the scenarios' ready mark: a lone player who never readies waits out the lobby's whole time
    // limit. The launch runs wait for the launch scenario's steps.
    if (scenarios_->installed_hooks() != 0) {
        const auto taken = scenarios_->shape_hooks(actions.view(frame_seconds), actions, command);
        if (!taken) return std::unexpected(taken.error());
        if (*taken) {
            if (!scenarios_->lobby_ready_marked() && known && lobby &&
                lobby->phase() == drav_protocol::LobbyPhase::Lobby) {
                request_ready(command);
                scenarios_->mark_lobby_ready();
            }
            return {};
        }
    }
    if (!scenarios_->launch_scenario()) return {};

    // The launch scenario's drivers (its ready, its team switch, its scripted controls); one
    // that takes the command ends it, the launch runs waiting.
    if (scenarios_->installed_drivers() != 0) {
        const auto taken = scenarios_->shape_drivers(actions.view(frame_seconds), actions, command);
        if (!taken) return std::unexpected(taken.error());
        if (*taken) return {};
    }

    // The runs the launch scenario armed (the hosted fixtures' smoke commands among them).
    if (scenarios_->installed_hooks() == 0) return {};
    const auto launch_run =
        scenarios_->shape_launch_runs(actions.view(frame_seconds), actions, command);
    if (!launch_run) return std::unexpected(launch_run.error());
    return {};
}

}  // namespace drav_game_product
