// The acceptance frame driver of the application: the local command of the armed scenario and the
// phase line. The rules live in acceptance/frame_driver.h; these
// methods gather the frame's observations and carry out what the machines answer.

#include "application_log.h"
#include "application_scenario_hooks.h"
#include "drav_client/client_application.h"
#include "drav_client/map_package.h"
#include "drav_game_product/acceptance/frame_driver.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/match_session.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/lobby.h"
#include "drav_server/rendered/authority.h"

namespace drav_game_product {
namespace {

using acceptance::AutomaticReady;
using Kind = FrontendScenarioKind;

constexpr std::uint32_t kScenarioFailed = acceptance::kScenarioFailed;
constexpr std::uint32_t kQuickPlayFailed = 65;

// The frontend scenarios with the automatic ready.
bool has_automatic_ready(Kind kind) noexcept {
    const auto number = static_cast<std::uint8_t>(kind);
    return kind == Kind::SettingsAudioLive ||
           (number >= static_cast<std::uint8_t>(Kind::LocalDeployment) &&
            number <= static_cast<std::uint8_t>(Kind::PowerGridLiveCombat));
}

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

std::expected<void, std::uint32_t> write_line(drav_host_api::LogSink& log, std::string_view target,
                                              const std::optional<std::string>& line) {
    if (line && !application_log::write(log, 1, target, *line)) {
        return std::unexpected(kScenarioFailed);
    }
    return {};
}

}  // namespace

std::expected<void, std::uint32_t> GameApplication::prepare_acceptance_command(
    drav_host_api::ProductHost& host, LiveCommand& command, float frame_seconds) {
    auto& driver = acceptance_driver_;
    const auto* lobby = session_->relay().receiver().latest_lobby_state()
                            ? &*session_->relay().receiver().latest_lobby_state()
                            : nullptr;
    const auto received = session_->relay().received();
    const bool known = received.local_player_known;
    const std::uint8_t player = received.local_player;
    const std::uint8_t phase = lobby ? lobby_phase_number(lobby->phase()) : 0;
    const auto* slot = lobby && known ? slot_of(*lobby, player) : nullptr;

    // 1. The lobby runs the network launch armed.
    if (auto done = shape_lobby_run_command(host, command, frame_seconds); !done) return done;

    // 2. The quick-play automatic ready, while a control confirmation is pending.
    if (quick_play_.pending_state == 1) {
        acceptance::QuickPlayReadyObservation o;
        o.pending_control = true;
        const auto status = client_->map_control_status();
        o.arena_matches_map =
            owner_.current && status.offer &&
            drav_client::preinstalled_map_matches_arena(owner_.current->arena, *status.offer);
        const auto health = client_->rendered_network_health();
        o.connected = health.kind != 2 && (health.state == 1 || health.state == 2);
        o.local_player_known = known;
        o.epoch = session_->relay().replication_epoch();
        o.lobby_present = lobby != nullptr;
        o.slot_occupied = slot != nullptr && slot->team != drav_protocol::LobbyTeam::None;
        o.player = player;
        o.phase = phase;
        const auto step = driver.quick_play.observe(o);
        if (step.ready) acceptance::request_ready(command);
        if (step.line && !application_log::write(host, 1, "quick-play", *step.line)) {
            return std::unexpected(kQuickPlayFailed);
        }
        if (step.confirm &&
            quick_play_.confirm_pending_control(host, o.epoch, o.slot_occupied, player)) {
            return std::unexpected(kQuickPlayFailed);
        }
    }

    // 3. The teammate-label ready, once; it shares the scenarios' ready mark.
    if (teammate_label_ && !driver.ready.submitted && known && lobby &&
        lobby->phase() == drav_protocol::LobbyPhase::Lobby) {
        acceptance::request_ready(command);
        driver.ready.submitted = true;
        if (!application_log::write(host, 1, "teammate-labels",
                                    "[teammate-labels] acceptance-ready submitted=true")) {
            return std::unexpected(kScenarioFailed);
        }
    }

    // The runs staged once the match plays (the picture runs' tower or duel, the rocket,
    // launch-origin, close-terrain and deployable runs) ready once in the lobby, sharing the
    // scenarios' ready mark: a lone player who never readies waits out the lobby's whole time
    // limit.
    const auto ready_once = [&] {
        if (!driver.ready.submitted && known && lobby &&
            lobby->phase() == drav_protocol::LobbyPhase::Lobby) {
            acceptance::request_ready(command);
            driver.ready.submitted = true;
        }
    };

    // 4. The installed scenario hooks, with the frame's step; one that takes the command writes
    // it whole. The launch runs wait for the launch scenario's steps.
    if (!scenario_hooks_.empty()) {
        HookActions actions{*this, host};
        const auto view = runtime_view(frame_seconds);
        for (auto& hook : scenario_hooks_) {
            if (hook->traits().launch_run || hook->traits().lobby_run) continue;
            const auto used = hook->shape_command(view, actions, command);
            if (!used) return std::unexpected(used.error());
            if (*used == CommandUse::Taken) {
                ready_once();
                return {};
            }
        }
    }
    if (!launch_scenario_) return {};
    const auto& scenario = *launch_scenario_;
    const auto kind = scenario.kind();

    // The round team switch of the two rotation runs.
    if (kind == Kind::LocalDeploymentRoundReset || kind == Kind::PostRoundLifecycle) {
        acceptance::TeamSwitchObservation o;
        o.lobby_present = lobby != nullptr;
        o.phase = phase;
        o.swapped = lobby && lobby->sides_swapped();
        o.slot_found = slot != nullptr;
        if (slot) {
            o.slot_team = drav_protocol::lobby::to_wire(slot->team);
            o.slot_ready = slot->ready;
            o.slot_human = slot->controller == drav_protocol::LobbyController::Human;
        }
        o.player = player;
        const auto step = driver.team_switch.observe(o, command);
        if (auto written = write_line(host, "visual-scenario", step.line); !written) return written;
        if (step.taken) return {};
    }

    if (!has_automatic_ready(kind)) return {};
    const auto ready =
        driver.ready.observe(scenario.wire_value(), {lobby != nullptr, phase, known});
    if (ready.outcome == AutomaticReady::Outcome::Submitted) acceptance::request_ready(command);
    if (auto written = write_line(host, "visual-scenario", ready.line); !written) return written;
    if (ready.outcome != AutomaticReady::Outcome::RunScenario) {
        driver.control.reset();
        return {};
    }

    // The runs the launch scenario armed (the hosted fixtures' smoke commands among them) write
    // its command.
    const auto launch_run = shape_launch_run_command(host, command, frame_seconds);
    if (!launch_run) return std::unexpected(launch_run.error());
    if (*launch_run) return {};

    // The local-gameplay control script of the four views.
    if (kind == Kind::LocalGameplay && scenario.gameplay_view()) {
        if (prepare_acceptance_control_stage(host, command, frame_seconds)) {
            return std::unexpected(kScenarioFailed);
        }
    }
    return {};
}

bool GameApplication::prepare_acceptance_control_stage(drav_host_api::ProductHost& host,
                                                       LiveCommand& command, float frame_seconds) {
    if (!launch_scenario_ || !launch_scenario_->gameplay_view()) return false;
    const bool target = launch_scenario_->gameplay_view() == LocalGameplayView::Target;
    const auto step = acceptance_driver_.control.advance(frame_seconds, target,
                                                         launch_scenario_->wire_value(), command);
    if (target) {
        // The acceptance ship keeps its lock, or else takes the best enemy ahead, without a
        // press.
        const auto& lobby = session_->relay().receiver().latest_lobby_state();
        const auto& world = session_->relay().sampled_world();
        controls_.acquire_acceptance_target(session_->received_view().local_player_known,
                                            session_->received_view().local_player,
                                            lobby ? &*lobby : nullptr, world ? &*world : nullptr);
        command.has_target = controls_.lock_present;
        command.target = controls_.lock_target;
        if (controls_.lock_present) {
            command.pilot.target_player = drav_gameplay::PlayerId{controls_.lock_target};
        }
    }
    return step.line && !application_log::write(host, 1, "visual-scenario", *step.line);
}

std::expected<void, std::uint32_t> GameApplication::report_acceptance_phase(
    drav_host_api::ProductHost& host) {
    if (!launch_scenario_) return {};
    const auto& lobby = session_->relay().receiver().latest_lobby_state();
    if (!lobby) return {};
    const auto line = acceptance_driver_.phase.observe(launch_scenario_->wire_value(),
                                                       lobby_phase_number(lobby->phase()));
    return write_line(host, "visual-scenario", line);
}

}  // namespace drav_game_product
