// The driven command of the application: the local command as the automatic steps shape it, the
// quick-play ready and the drivers and hooks the scenario registry installed. The quick-play ready
// keeps its rules beside the quick-play attempt; the network launch's word and the launch scenario
// name their own steps, drivers the registry installs with them. These methods gather the frame's
// observations and carry out what the machines and hooks answer.

#include "application_log.h"
#include "application_scenario_hooks.h"
#include "drav_client/client_application.h"
#include "drav_client/map_package.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/live_command_shape.h"
#include "drav_game_product/match_session.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/lobby.h"
#include "drav_server/rendered/authority.h"

namespace drav_game_product {
namespace {

constexpr std::uint32_t kQuickPlayFailed = 65;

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

    // 1. The lobby runs the network launch armed.
    if (auto done = shape_lobby_run_command(host, command, frame_seconds); !done) return done;

    // 2. The quick-play automatic ready, while a control confirmation is pending.
    if (quick_play_.pending_state == 1) {
        QuickPlayReadyObservation o;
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
        const auto step = quick_play_ready_.observe(o);
        if (step.ready) request_ready(command);
        if (step.line && !application_log::write(host, 1, "quick-play", *step.line)) {
            return std::unexpected(kQuickPlayFailed);
        }
        if (step.confirm &&
            quick_play_.confirm_pending_control(host, o.epoch, o.slot_occupied, player)) {
            return std::unexpected(kQuickPlayFailed);
        }
    }

    // 3. The network launch's drivers (its word's readies, which share the scenarios' ready mark);
    // one that takes the command ends it.
    if (!network_drivers_.empty()) {
        HookActions actions{*this, host};
        const auto view = runtime_view(frame_seconds);
        for (auto& driver : network_drivers_) {
            const auto used = driver->shape_command(view, actions, command);
            if (!used) return std::unexpected(used.error());
            if (*used == CommandUse::Taken) return {};
        }
    }

    // The runs staged once the match plays (the picture runs' tower or duel, the rocket,
    // launch-origin, close-terrain and deployable runs) ready once in the lobby, sharing the
    // scenarios' ready mark: a lone player who never readies waits out the lobby's whole time
    // limit.
    const auto ready_once = [&] {
        if (!lobby_ready_marked_ && known && lobby &&
            lobby->phase() == drav_protocol::LobbyPhase::Lobby) {
            request_ready(command);
            lobby_ready_marked_ = true;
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

    // 5. The launch scenario's drivers (its ready, its team switch, its scripted controls); one
    // that takes the command ends it, the launch runs waiting.
    if (!scenario_drivers_.empty()) {
        HookActions actions{*this, host};
        const auto view = runtime_view(frame_seconds);
        for (auto& driver : scenario_drivers_) {
            const auto used = driver->shape_command(view, actions, command);
            if (!used) return std::unexpected(used.error());
            if (*used == CommandUse::Taken) return {};
        }
    }

    // 6. The runs the launch scenario armed (the hosted fixtures' smoke commands among them).
    const auto launch_run = shape_launch_run_command(host, command, frame_seconds);
    if (!launch_run) return std::unexpected(launch_run.error());
    return {};
}

std::expected<void, std::uint32_t> GameApplication::tick_scenario_drivers(
    drav_host_api::ProductHost& host, float frame_seconds) {
    if (scenario_drivers_.empty()) return {};
    HookActions actions{*this, host};
    return tick_each(scenario_drivers_, runtime_view(frame_seconds), actions);
}

std::expected<void, std::uint32_t> GameApplication::set_network_drivers(std::uint32_t word) {
    network_drivers_.clear();
    if (word == 0 || scenario_registry_ == nullptr ||
        scenario_registry_->network_drivers == nullptr) {
        return {};
    }
    auto armed = scenario_registry_->network_drivers(word);
    if (!armed) return std::unexpected(armed.error());
    for (const auto& hook : *armed) {
        if (!hook->traits().launch_driver) return std::unexpected(kScenarioFailed);
    }
    network_drivers_ = std::move(*armed);
    return {};
}

std::expected<void, std::uint32_t> GameApplication::set_launch_scenario(
    std::optional<FrontendScenario> scenario) {
    launch_scenario_ = scenario;
    scenario_drivers_.clear();
    if (!scenario || scenario_registry_ == nullptr || scenario_registry_->drivers == nullptr) {
        return {};
    }
    auto armed = scenario_registry_->drivers(*scenario);
    if (!armed) return std::unexpected(armed.error());
    for (const auto& hook : *armed) {
        if (!hook->traits().launch_driver) return std::unexpected(kScenarioFailed);
    }
    scenario_drivers_ = std::move(*armed);
    return {};
}

}  // namespace drav_game_product
