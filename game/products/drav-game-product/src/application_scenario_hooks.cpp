// The installed scenario hooks in the application's frame: the view they read, the actions they
// ask for, the launch runs' start and command, the lobby runs' arming and command, their step on
// the player's controls before the
// live command's composition, their step after the relay's, their step after the world
// presentation, their camera placed before the frame's publication and their step after it. The
// other hook points sit in the steps they belong to (the playtest start, the live command, the
// camera choice).

#include "application_scenario_hooks.h"

#include "drav_client/client_application.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/frontend_component.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/match_ui_component.h"
#include "drav_game_product/scenario_hook.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_server/rendered/authority.h"

namespace drav_game_product {

bool GameApplication::HookActions::rebase_presentation() {
    if (!app_.session_->relay().rebase_world_to_latest_authority()) return false;
    app_.refresh_received_view();
    return true;
}

std::optional<std::uint8_t> GameApplication::HookActions::acquire_target() {
    const auto received = app_.session_->relay().received();
    const auto& lobby = app_.session_->relay().receiver().latest_lobby_state();
    app_.controls_.acquire_acceptance_target(received.local_player_known, received.local_player,
                                             lobby ? &*lobby : nullptr,
                                             app_.world_->sampled_world_ptr());
    if (!app_.controls_.lock_present) return std::nullopt;
    return app_.controls_.lock_target;
}

bool GameApplication::HookActions::retain_target(std::uint8_t player) {
    const auto received = app_.session_->relay().received();
    const auto& lobby = app_.session_->relay().receiver().latest_lobby_state();
    return app_.controls_.retain_named_acceptance_target(
        received.local_player_known, received.local_player, lobby ? &*lobby : nullptr,
        app_.world_->sampled_world_ptr(), player);
}

const game_controls::PreviewSurface& GameApplication::HookActions::place_operator(
    const OperatorPlacement& placement, std::uint8_t viewer) {
    const auto* arena = app_.owner_.current ? &app_.owner_.current->arena.data : nullptr;
    const auto& latest = app_.session_->relay().receiver().latest_strategic_state();
    auto& p = app_.placement_;
    p.point = {placement.x, placement.z};
    p.y = placement.y;
    p.yaw = placement.yaw;
    p.kind = placement.configuration;
    auto& control = app_.controls_.deployable;
    control.preview_active = true;
    control.configuration = placement.configuration;
    control.x = placement.x;
    control.y = placement.y;
    control.z = placement.z;
    control.yaw = placement.yaw;
    control.operator_position =
        game_controls::OperatorPosition{placement.operator_x, placement.operator_z};
    control.update_support_height(arena);
    control.publish_surface(true, viewer, latest ? &*latest : nullptr, arena);
    return control.surface;
}

bool GameApplication::HookActions::confirm_placement() {
    if (!app_.controls_.confirm_deployable_visual_acceptance()) return false;
    const auto& r = app_.controls_.deployable.request;
    auto& p = app_.placement_;
    p.pending = DeployableRequestRecord{r.sequence, r.x, r.z, r.yaw, r.grid_node, r.configuration};
    p.pending_state = kDeployablePlace;
    return true;
}

std::expected<void, std::uint32_t> GameApplication::HookActions::start_local_match() {
    auto started = app_.apply_frontend_action(
        host_, frontend::FrontendAction::local_match(app_.front_->screens().team_size));
    if (!started) return started;
    return app_.set_launch_scenario(FrontendScenario::plain(FrontendScenarioKind::LocalDeployment));
}

RuntimeView GameApplication::runtime_view(float frame_seconds) const noexcept {
    return RuntimeView{
        .relay = session_->relay(),
        .received = session_->received_view(),
        .world = *world_,
        .tracking = match_ui_->overlay().tracking,
        .controls = controls_,
        .published = presentation(),
        .presentation = presentation_.get(),
        .arena = owner_.current.get(),
        .launch_scenario = launch_scenario_ ? &*launch_scenario_ : nullptr,
        .client = client_.get(),
        .active_ship = client_ ? client_->active_ship() : nullptr,
        .hosted = session_->hosted(),
        .cockpit = match_ui_->cockpit_presentation(),
        .screens = &front_->screens(),
        .hud_canvas = {match_ui_->overlay().canvas_width, match_ui_->overlay().canvas_height},
        .hud_viewport = match_ui_->state().viewport,
        .frame_seconds = frame_seconds};
}

bool GameApplication::playtest_start_fixture() const noexcept {
    for (const auto& hook : scenario_hooks_) {
        if (hook->traits().hosted_fixture) return true;
    }
    return false;
}

std::expected<void, std::uint32_t> GameApplication::prepare_scenario_hooks(
    drav_host_api::ProductHost& host) {
    if (scenario_hooks_.empty()) return {};
    HookActions actions{*this, host};
    const auto view = runtime_view();
    for (auto& hook : scenario_hooks_) {
        if (auto done = hook->prepare_command(view, actions); !done) return done;
    }
    return {};
}

std::expected<void, std::uint32_t> GameApplication::relay_scenario_hooks(
    drav_host_api::ProductHost& host) {
    if (scenario_hooks_.empty()) return {};
    HookActions actions{*this, host};
    const auto view = runtime_view();
    for (auto& hook : scenario_hooks_) {
        if (auto done = hook->on_relay(view, actions); !done) return done;
    }
    return {};
}

std::expected<void, std::uint32_t> GameApplication::tick_scenario_hooks(
    drav_host_api::ProductHost& host, float frame_seconds) {
    if (scenario_hooks_.empty()) return {};
    HookActions actions{*this, host};
    return tick_each(scenario_hooks_, runtime_view(frame_seconds), actions);
}

std::expected<void, std::uint32_t> GameApplication::place_scenario_hook_cameras(
    drav_host_api::ProductHost& host) {
    if (scenario_hooks_.empty()) return {};
    HookActions actions{*this, host};
    const auto view = runtime_view();
    for (auto& hook : scenario_hooks_) {
        if (auto done = hook->place_camera(view, actions); !done) return done;
    }
    return {};
}

bool GameApplication::scenario_hooks_show_arena_alone() const noexcept {
    for (const auto& hook : scenario_hooks_) {
        if (hook->shows_arena_alone()) return true;
    }
    return false;
}

std::expected<void, std::uint32_t> GameApplication::publish_scenario_hooks(
    drav_host_api::ProductHost& host) {
    if (scenario_hooks_.empty()) return {};
    HookActions actions{*this, host};
    const auto view = runtime_view();
    for (auto& hook : scenario_hooks_) {
        if (auto done = hook->on_published(view, actions); !done) return done;
    }
    return {};
}

std::expected<void, std::uint32_t> GameApplication::start_launch_runs(
    drav_host_api::ProductHost& host, const FrontendScenario& scenario) {
    if (scenario_registry_ == nullptr || scenario_registry_->for_launch == nullptr) return {};
    auto armed = scenario_registry_->for_launch(scenario);
    if (!armed) return std::unexpected(armed.error());
    HookActions actions{*this, host};
    const auto view = runtime_view();
    for (auto& hook : *armed) {
        // What the registry answers here rides the scenario's match, whose fixture is armed.
        if (!hook->traits().launch_run || !hook->arm_hosted(view, actions)) {
            return std::unexpected(kScenarioFailed);
        }
        scenario_hooks_.push_back(std::move(hook));
    }
    return {};
}

std::expected<void, std::uint32_t> GameApplication::arm_lobby_runs(std::uint8_t lobby_kind) {
    std::erase_if(scenario_hooks_, [](const auto& hook) { return hook->traits().lobby_run; });
    if (lobby_kind == 0 || scenario_registry_ == nullptr ||
        scenario_registry_->for_lobby == nullptr) {
        return {};
    }
    auto armed = scenario_registry_->for_lobby(lobby_kind);
    if (!armed) return std::unexpected(armed.error());
    for (const auto& hook : *armed) {
        if (!hook->traits().lobby_run) return std::unexpected(kScenarioFailed);
    }
    for (auto& hook : *armed)
        scenario_hooks_.push_back(std::move(hook));
    return {};
}

std::expected<void, std::uint32_t> GameApplication::shape_lobby_run_command(
    drav_host_api::ProductHost& host, LiveCommand& command, float frame_seconds) {
    if (scenario_hooks_.empty() || activation_delay_) return {};
    HookActions actions{*this, host};
    const auto view = runtime_view(frame_seconds);
    for (auto& hook : scenario_hooks_) {
        if (!hook->traits().lobby_run) continue;
        const auto used = hook->shape_command(view, actions, command);
        if (!used) return std::unexpected(used.error());
    }
    return {};
}

std::expected<bool, std::uint32_t> GameApplication::shape_launch_run_command(
    drav_host_api::ProductHost& host, LiveCommand& command, float frame_seconds) {
    if (scenario_hooks_.empty()) return false;
    HookActions actions{*this, host};
    const auto view = runtime_view(frame_seconds);
    for (auto& hook : scenario_hooks_) {
        if (!hook->traits().launch_run) continue;
        const auto used = hook->shape_command(view, actions, command);
        if (!used) return std::unexpected(used.error());
        if (*used == CommandUse::Taken) return true;
    }
    return false;
}

}  // namespace drav_game_product
