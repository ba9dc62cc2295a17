// The scenario runs in the application's frame: the view they read and the actions they ask for,
// carried out on the application's parts, and each hook point run over them. The other hook
// points sit in the steps they belong to (the playtest start, the driven command, the camera
// choice).

#include "application_scenario_hooks.h"
#include "drav_game_product/arena_session.h"
#include "drav_game_product/fixture_hooks.h"
#include "drav_game_product/live_controls_component.h"
#include "drav_game_product/scenario_runs.h"

#include "drav_client/client_application.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/frontend_component.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/match_ui_component.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/scenario_hook.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_server/rendered/authority.h"

namespace drav_game_product {

// The pointer is null when the session hosts no authority; the start steps in
// application_start.cpp test the same pointer before they arm a fixture.
drav_server::rendered::RenderedServerAuthority* GameApplication::HookActions::hosted_server() {
    return app_.session_->hosted();
}

WorldPresentation& GameApplication::HookActions::world_presentation() {
    return *app_.world_;
}

RenderedPresentationRelay& GameApplication::HookActions::presentation_relay() {
    return app_.session_->relay();
}

// A borrowed pointer: the application keeps the ownership, so a hook must not delete it or keep it
// past the call.
arena_presentation::ArenaPresentation* GameApplication::HookActions::arena_presentation() {
    return app_.presentation_.get();
}

void GameApplication::HookActions::request_arena(std::int32_t step) {
    app_.request_frontend_arena(step);
}

bool GameApplication::HookActions::lobby_ready_marked() {
    return app_.scenarios_->lobby_ready_marked();
}

void GameApplication::HookActions::mark_lobby_ready() {
    app_.scenarios_->mark_lobby_ready();
}

RuntimeView GameApplication::HookActions::view(float frame_seconds) const {
    return app_.runtime_view(frame_seconds);
}

// The order matters: the relay moves its world to the latest authority state first, and the
// received view is then refreshed so that it agrees with the moved world. If the relay refuses,
// the received view is left as it was and the caller gets false.
bool GameApplication::HookActions::rebase_presentation() {
    if (!app_.session_->relay().rebase_world_to_latest_authority()) return false;
    app_.refresh_received_view();
    return true;
}

// Works through the live controls' own lock: the call may set lock_present and lock_target, and
// the answer is read back from those two fields, which the tracking HUD also reads. No lock after
// the call gives an empty result. The lobby goes in as null until one has been received.
std::optional<std::uint8_t> GameApplication::HookActions::acquire_target() {
    const auto received = app_.session_->relay().received();
    const auto& lobby = app_.session_->relay().receiver().latest_lobby_state();
    auto& controls = app_.live_->controls();
    controls.acquire_acceptance_target(received.local_player_known, received.local_player,
                                       lobby ? &*lobby : nullptr, app_.world_->sampled_world_ptr());
    if (!controls.lock_present) return std::nullopt;
    return controls.lock_target;
}

// Takes the same inputs as acquire_target, but for a player the hook names; the bool is the
// controls' own answer.
bool GameApplication::HookActions::retain_target(std::uint8_t player) {
    const auto received = app_.session_->relay().received();
    const auto& lobby = app_.session_->relay().receiver().latest_lobby_state();
    return app_.live_->controls().retain_named_acceptance_target(
        received.local_player_known, received.local_player, lobby ? &*lobby : nullptr,
        app_.world_->sampled_world_ptr(), player);
}

// The strategic state is passed as null until one has been received, while the arena data is that
// of the current arena.
const game_controls::PreviewSurface& GameApplication::HookActions::place_operator(
    const OperatorPlacement& placement, std::uint8_t viewer) {
    const auto& latest = app_.session_->relay().receiver().latest_strategic_state();
    return app_.live_->place_operator(placement, viewer, app_.arena_->current_data(),
                                      latest ? &*latest : nullptr);
}

void GameApplication::HookActions::request_live_view(std::uint8_t view) {
    app_.live_->request_live_view(view);
}

bool GameApplication::HookActions::confirm_placement() {
    return app_.live_->confirm_placement();
}

// The front end's action comes first, with the team size chosen on the screens. If it is refused,
// the launch scenario stays unchanged. If setting the scenario fails after it, that error is
// returned, but the action has already been carried out and is not undone here.
std::expected<void, std::uint32_t> GameApplication::HookActions::start_local_match() {
    auto started = app_.apply_frontend_action(
        host_, frontend::FrontendAction::local_match(app_.front_->screens().team_size));
    if (!started) return started;
    return app_.scenarios_->set_launch_scenario(
        FrontendScenario::plain(FrontendScenarioKind::LocalDeployment));
}

// Gathers borrowed pointers into the application's parts, such as the current arena and the launch
// scenario, so a view is for use at once and not for keeping across a change of arena or scenario.
// Readers must test the optional parts: launch_scenario is null when none is set, and active_ship
// is null when there is no client.
RuntimeView GameApplication::runtime_view(float frame_seconds) const noexcept {
    return RuntimeView{
        .relay = session_->relay(),
        .received = session_->received_view(),
        .world = *world_,
        .tracking = match_ui_->overlay().tracking,
        .controls = live_->controls(),
        .published = presentation(),
        .presentation = presentation_.get(),
        .arena = arena_->owner().current.get(),
        .launch_scenario =
            scenarios_->launch_scenario() ? &*scenarios_->launch_scenario() : nullptr,
        .client = client_.get(),
        .active_ship = client_ ? client_->active_ship() : nullptr,
        .hosted = session_->hosted(),
        .cockpit = match_ui_->cockpit_presentation(),
        .screens = &front_->screens(),
        .hud_canvas = {match_ui_->overlay().canvas_width, match_ui_->overlay().canvas_height},
        .hud_viewport = match_ui_->state().viewport,
        .frame_seconds = frame_seconds};
}

// The actions object lives on this stack frame, so a hook must not hold on to it after its step
// returns.
std::expected<void, std::uint32_t> GameApplication::run_scenario_step(
    drav_host_api::ProductHost& host, ScenarioStep step, float frame_seconds) {
    // Asked first, so that a step without any run returns success before a view is gathered.
    if (!scenarios_->runs(step)) return {};
    HookActions actions{*this, host};
    return scenarios_->run(step, actions.view(frame_seconds), actions);
}

}  // namespace drav_game_product
