// The live match in the application: the live-controls component's composition and submission
// over what it reads of the rest of the game, the world presentation step and the match UI's
// synchronisation with the lobby.

#include "application_failures.h"
#include "application_log.h"
#include "drav_client/client_application.h"
#include "drav_client/map_package.h"
#include "drav_client_network/world_interpolation.h"
#include "drav_game_product/application_rules.h"
#include "drav_game_product/arena_session.h"
#include "drav_game_product/frontend_component.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/live_controls_component.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/match_ui_component.h"
#include "drav_game_product/network_support.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/product_host.h"
#include "drav_protocol/lobby.h"
#include "drav_protocol/strategic_state.h"
#include "drav_server/rendered/authority.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace drav_game_product {
namespace {

using drav_server::rendered::RenderedServerAuthorityError;

using application_failure::kMatchFailed;
// Converted to an authority error kind when the relay was not built, so that this failure is
// logged through the same debug_string as the others.
constexpr std::uint32_t kRelayConstructionError = 15;

}  // namespace

// ---- Hosted world presentation.

std::expected<WorldPresentationResult, std::uint32_t> hosted_presentation_result(
    drav_host_api::LogSink& log, const RenderedServerAuthorityError* error, bool relay_built,
    const WorldPresentationResult& local_record) {
    // The checks run in order of precedence: an authority error hides a missing relay, and either
    // one hides a failure in the local record. The log write's own result is dropped so that the
    // match failure is still what the caller receives.
    if (error != nullptr) {
        (void)application_log::write(log, 3, "rendered-authority",
                                     "[rendered-authority] phase=world-presentation error=" +
                                         drav_server::rendered::debug_string(*error));
        return std::unexpected(kMatchFailed);
    }
    if (!relay_built) {
        const auto construction = RenderedServerAuthorityError::of(
            static_cast<RenderedServerAuthorityError::Kind>(kRelayConstructionError));
        (void)application_log::write(log, 3, "rendered-authority",
                                     "[rendered-authority] phase=relay-construction error=" +
                                         drav_server::rendered::debug_string(construction));
        return std::unexpected(kMatchFailed);
    }
    // Only this path passes on the record's own code; the two checks above both return
    // kMatchFailed.
    if (local_record.tag == kPresentationFailed) return std::unexpected(local_record.code);
    return local_record;
}

// Publishes the hosted world if there is one, gathers the inputs from the session, arena, screens
// and live controls, then steps the world presentation once. Without a hosted session the result
// returned is the default-constructed one.
std::expected<WorldPresentationResult, std::uint32_t> GameApplication::update_world_presentation(
    drav_host_api::ProductHost& host, float delta) {
    WorldPresentationResult result;
    const HostedWorldView* hosted_world = nullptr;
    bool client_view = true;
    if (session_->hosted() != nullptr) {
        const auto published = session_->publish_hosted_world();
        // The hosted server builds its publication when it is prepared and keeps no failed
        // presentation record per slot: its local slot's record is the plain one.
        WorldPresentationResult record;
        record.tag = 0;
        // The relay argument is fixed to true, so the relay-construction branch can't be taken
        // from here. The error pointer refers to the local published value and is used only during
        // this call.
        const auto checked = hosted_presentation_result(
            host, published ? nullptr : &published.error(), true, record);
        if (!checked) return std::unexpected(checked.error());
        result = *checked;
        // Reading the published value is allowed only after the check above, which has already
        // returned if publication failed.
        hosted_world = *published;
        client_view = false;
    }
    const auto& received = session_->received_view();
    // 2 remains when the local player is not known or has no ship. A hosted world together with a
    // received world gives 0 or 1 from the ship's flag; otherwise the received ship's state is
    // used as it is.
    std::uint8_t local_state = 2;
    if (received.local_player_known) {
        if (hosted_world && received.world) {
            const auto* ship =
                hosted_world->first_ship_of(drav_gameplay::PlayerId{received.local_player});
            if (ship != nullptr) local_state = ship->status_flag_16 ? 1 : 0;
        } else if (const auto* ship = received.ship_of(received.local_player)) {
            local_state = static_cast<std::uint8_t>(ship->state);
        }
    }
    WorldPresentationInputs input;
    input.hosted = hosted_world;
    input.host = &host;
    input.client = client_.get();
    input.relay = &session_->relay();
    // With no current arena both arena inputs keep their defaults, so the data and the id are set
    // together or not at all.
    if (const auto* current = arena_->current()) {
        input.arena = arena_->presented_data();
        input.arena_id = current->arena.arena_id;
    }
    // True on every screen but InMatch.
    input.menu_input = front_->screens().current_screen() != FrontendScreen::InMatch;
    input.deployable_operator_active = live_->controls().deployable.preview_active;
    if (live_->controls().lock_present) input.locked_target = live_->controls().lock_target;
    input.cockpit_field_of_view = front_->player_settings().cockpit_vertical_fov;
    input.cockpit_motion_percent = front_->player_settings().impact_motion;
    // A remote server's view is the client's; the hosted server has its own world.
    input.remote_client = client_view && session_->remote();
    input.combat_flag = live_->combat_flag();
    // A live view wins over the stored preference, which is used only while live_view() returns
    // kNoLiveView.
    input.requested_normal_view = live_->live_view() != kNoLiveView
                                      ? live_->live_view()
                                      : static_cast<std::uint8_t>(world_->normal_view_preference);
    input.replay_flag = local_state;
    input.delta = delta;
    // Like the host, client and relay above, this is a pointer to state owned elsewhere, so the
    // input structure is meant for this one update.
    input.control_snapshot = &live_->actions();
    if (auto updated = world_->update(input); !updated)
        return std::unexpected(std::uint32_t{updated.error()});
    return result;
}

void GameApplication::refresh_received_view() {
    session_->refresh_received_view(arena_->current_data());
}

// ---- The live command.

// In a match, the map is ready at once for a local game and, for a joined one, once the server's
// offer is the arena shown.
LiveCommand GameApplication::compose_live_controls(float delta, const LiveClientInputs& in) {
    // The context lends pointers to the session's and arena's state for this one compose call. The
    // arena pointer is null when no arena is current.
    LiveControlsContext context;
    context.received = &session_->received_view();
    context.relay = &session_->relay();
    context.arena = arena_->current();
    context.match_camera = world_->match_camera;
    context.camera_view_mode = world_->camera_view_mode;
    // The server map check is evaluated only for a remote session on the InMatch screen; on any
    // other screen the map is not ready, whatever the server has offered.
    context.map_ready = front_->screens().current_screen() == FrontendScreen::InMatch &&
                        (!session_->remote() || server_map_shown());
    return live_->compose(context, in, delta);
}

// True only when the session's map check is set, an arena is current, and the server's offer
// matches that arena. A missing offer counts as not shown.
bool GameApplication::server_map_shown() const {
    if (!session_->server_map_check() || !arena_->current()) return false;
    const auto status = client_->map_control_status();
    return status.offer.has_value() &&
           drav_client::preinstalled_map_matches_arena(arena_->current()->arena, *status.offer);
}

// The command is moved into the live controls, so it is spent once submitted. The match UI state
// goes along with it.
std::uint8_t GameApplication::submit_rendered_network_command(drav_host_api::ProductHost& host,
                                                              LiveCommand command) {
    return live_->submit(host, std::move(command), match_ui_->state(), *session_, *client_);
}

// ---- The match UI.

MatchUiContext GameApplication::match_ui_context(
    drav_host_api::ProductHost& host, const std::optional<WorldPresentationResult>& result) const {
    const auto& receiver = session_->relay().receiver();
    MatchUiContext context;
    context.received = &session_->received_view();
    // Each of these pointers keeps its default until the receiver holds such a state, so users of
    // the context must allow for their absence. Once set, they point at what the receiver holds,
    // not at copies.
    if (const auto& lobby = receiver.latest_lobby_state()) context.lobby = &*lobby;
    if (const auto& world = receiver.latest_world_frame()) context.world = &*world;
    if (const auto& strategic = receiver.latest_strategic_state()) context.strategic = &*strategic;
    context.display = live_controls::overlay_display_metrics(host.read_display_metrics());
    context.bindings = &client_->input_profile().bindings;
    const auto health = client_->rendered_network_health();
    context.network_kind = health.kind;
    // This comes from the session's configured kind, while network_kind above comes from the
    // client's health report, so the two are read from different places.
    context.lan_host = session_->network_kind() ==
                       static_cast<std::uint8_t>(drav_client_network::RenderedNetworkMode::Host);
    context.network_state = health.state;
    context.rejection = health.reason;
    context.arena = arena_->current_data();
    context.overlay_shown = front_->screens().current_screen() == FrontendScreen::InMatch;
    context.camera_view_mode = world_->camera_view_mode;
    // The flyby fields are filled only while the deployment clock is valid; otherwise they keep
    // their defaults.
    if (world_->deployment_clock.valid) {
        context.flyby_active = true;
        context.flyby_remaining_ms = world_->deployment_clock.remaining_ms;
        context.flyby_finished_seconds = world_->deployment_clock.finished_seconds;
    }
    context.world_result = result;
    context.preview = &live_->controls().deployable.surface;
    context.feedback_timer = live_->controls().deployable.feedback_timer;
    return context;
}

// Builds one context and uses it for both the lobby and the UI update, so both see the same
// frame's state. The lobby is published first, and the interpolation summary is logged only when
// that publication returns true.
bool GameApplication::synchronize_live_match_ui(
    drav_host_api::ProductHost& host, float delta,
    const std::optional<WorldPresentationResult>& result, const LiveClientInputs& in) {
    const auto context = match_ui_context(host, result);
    if (match_ui_->publish_lobby(host, context)) log_interpolation_summary(host);
    return match_ui_->update(host, context, in, delta);
}

void GameApplication::log_interpolation_summary(drav_host_api::ProductHost& host) {
    // Taking the summary may yield nothing, and then no line is written. A failed log write is
    // ignored here, so it does not disturb the match.
    if (const auto line = session_->relay().interpolation_log().take_summary(
            session_->relay().interpolator().telemetry()))
        (void)application_log::write(host, 1, "network", *line);
}

}  // namespace drav_game_product
