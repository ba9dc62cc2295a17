// The per-frame update: the loading states first (they end the frame while loading goes on),
// then the client, the front end, the match, the camera, the publication of the arena frame,
// the residency report and the retirement, in that order.

#include "application_failures.h"
#include "application_log.h"
#include "application_music.h"
#include "drav_client/client_application.h"
#include "drav_client/map_package.h"
#include "drav_client_network/snapshot_receiver.h"
#include "drav_core/bits.h"
#include "drav_game_product/application_rules.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/arena_session.h"
#include "drav_game_product/frontend/archive_rendering.h"
#include "drav_game_product/frontend_component.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/game_audio_component.h"
#include "drav_game_product/live_controls_component.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/match_ui/live_inputs.h"
#include "drav_game_product/match_ui_component.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_game_product/network_support.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/scenario_runs.h"
#include "drav_game_product/tooling_component.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/product_host.h"
#include "drav_server/rendered/authority.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace drav_game_product {
namespace {

constexpr std::uint32_t kUpdateCameraRefused = 70;
using application_failure::kMatchFailed;
constexpr std::uint32_t kContentServerFailed = 64;
constexpr std::uint32_t kUpdateResidencyFailed = 90;
constexpr std::uint32_t kUpdateLoadingRefused = 74;
// The longest frame per-frame animation steps over: a tenth of a second.
constexpr float kFrameDeltaLimit = 0.1f;
static_assert(drav_core::bit_cast<std::uint32_t>(kFrameDeltaLimit) == 0x3DCCCCCDU);

}  // namespace

// What the arena session's loading steps ask of the rest of the game.
struct GameApplication::LoadingBridge final : ArenaLoading {
    GameApplication& app;
    drav_host_api::ProductHost& host;

    LoadingBridge(GameApplication& application, drav_host_api::ProductHost& product_host)
        : app(application), host(product_host) {}

    model_residency::GameModelResidency* model_residency() override {
        return app.presentation_->model_residency();
    }
    std::expected<void, std::uint32_t> publish_loading_frame() override {
        if (!app.presentation_->publish_startup_loading())
            return std::unexpected(kUpdateLoadingRefused);
        return {};
    }
    std::expected<void, std::uint32_t> loading_music(float delta) override {
        auto music = application_music::loading_step(host, app.session_->relay(),
                                                     app.presentation_.get(), delta);
        if (!music) {
            return std::unexpected(music.error() == application_music::LoadingMusicError::Residency
                                       ? kUpdateResidencyFailed
                                       : kUpdateLoadingRefused);
        }
        return {};
    }
    std::expected<void, std::uint32_t> adopt_library(
        std::optional<LoadedArenaLaunch> loaded) override {
        return app.adopt_packaged_arena_library(host, std::move(loaded));
    }
    bool preview_only() override { return app.tooling_->preview_only(); }
    std::expected<void, std::uint32_t> start_asset_preview() override {
        return app.tooling_->start_asset_preview(host);
    }
    std::expected<void, std::uint32_t> finish_initial_arena(
        std::unique_ptr<GameArenaCandidate> candidate) override {
        return app.finish_initial_arena(host, std::move(candidate));
    }
};

std::uint8_t pilot_block_reason(const PilotState& s) noexcept {
    if (s.received && s.session) {
        if (s.modal) return 5;
        if (s.map_mismatch) return 3;
        if (s.out_of_play) return 2;
        if (s.placing) return 4;
        return 255;
    }
    if (s.modal) return 5;
    if (s.map_mismatch) return 3;
    if (s.received && s.out_of_play) return 2;
    return 1;
}

bool pilot_session(const drav_client_network::RenderedNetworkHealth& health) noexcept {
    constexpr std::uint8_t kLan = 0, kOfficial = 1, kLive = 1, kStalled = 2;
    return (health.kind == kLan || health.kind == kOfficial) &&
           (health.state == kLive || health.state == kStalled);
}

bool presentation_hold(bool frontend_status, bool has_map_status, bool ready,
                       bool server_map_check) noexcept {
    if (frontend_status) return true;
    if (!has_map_status) return false;
    if (!server_map_check) return true;
    return !ready;
}

bool arena_scene_withheld(bool hold, bool client, bool camera, bool stress_scene) noexcept {
    return hold || (client && !camera && !stress_scene);
}

std::uint32_t detail_height(const drav_host_api::DisplayMetrics& display,
                            const std::optional<drav_host_api::SceneMetrics>& scene) noexcept {
    if (scene && scene->is_valid() && scene->scene_height < display.drawable_height)
        return scene->scene_height;
    return display.drawable_height;
}

drav_presentation::Camera overview_camera(std::uint32_t width, std::uint32_t depth,
                                          std::uint32_t cell_size) noexcept {
    const float w = static_cast<float>(width);
    const float d = static_cast<float>(depth);
    const float s = static_cast<float>(cell_size);
    const float hx = s * w / 2.0f;
    const float hz = s * d / 2.0f;
    float g = std::max({hx, hz, 80.0f});
    if (std::isnan(g)) g = 80.0f;
    const float f = frontend::rendering::arena_far_plane(width, depth, cell_size);
    drav_presentation::Camera camera;
    camera.eye = {hx - 0.72f * g, 0.44f * g, hz - 0.78f * g};
    camera.target = {hx, 0.0f, hz};
    camera.vertical_fov_degrees = 50.0f;
    camera.near_clip = 1.0f;
    camera.far_clip = std::max(f, 10000.0f);
    return camera;
}

PilotState GameApplication::pilot_state() const {
    PilotState state;
    const bool in_match = front_->screens().current_screen() == FrontendScreen::InMatch;
    if (!in_match) {
        state.map_mismatch = true;
    } else if (session_->remote()) {
        state.map_mismatch = !server_map_shown();
    }
    const std::uint8_t live_view = live_->live_view();
    state.modal = world_->camera_view_mode >= 5 || (live_view != kNoLiveView && live_view >= 5);
    const auto& received = session_->received_view();
    state.received = received.local_player_known;
    const auto health = client_->rendered_network_health();
    state.session = session_->hosted() != nullptr || pilot_session(health);
    if (received.local_player_known) {
        if (const auto* ship = received.ship_of(received.local_player)) {
            state.out_of_play =
                ship->out_of_play || (ship->state == 1 && ship->remaining_ticks < 300);
        }
    }
    state.placing = live_->controls().deployable.preview_active;
    return state;
}

std::optional<drav_presentation::Camera> GameApplication::live_camera() const {
    if (tooling_->camera()) return tooling_->camera();
    if (auto scenario = scenarios_->camera()) return scenario;
    // Rules 1 to 5 follow the visual fixtures' cameras, which come with their frame drivers.
    switch (front_->screens().current_screen()) {
        case FrontendScreen::Title:
            if (auto title = front_->screens().title_camera()) return title;
            if (arena_->owner().current) {
                const auto& data = arena_->owner().current->arena.data;
                return overview_camera(data.grid_width, data.grid_height, data.tile_size);
            }
            return world_->match_camera;
        case FrontendScreen::SystemsArchive: {
            float far_clip = 5000.0f;
            if (arena_->owner().current) {
                const auto& data = arena_->owner().current->arena.data;
                far_clip = frontend::rendering::arena_far_plane(data.grid_width, data.grid_height,
                                                                data.tile_size);
            }
            return frontend::rendering::archive_camera(
                front_->screens().archive, client_ ? client_->active_ship() : nullptr, far_clip);
        }
        default:
            return world_->match_camera;
    }
}

struct GameApplication::UpdateSteps {
    GameApplication& app;
    drav_host_api::ProductHost& host;
    double time;
    float delta;
    // The host's whole delta, for what keeps real time through a slow frame: the client and its
    // network, the hosted server, the interpolation clock and a join's timeout.
    float whole_delta;

    // The title-residency line, once per change on the title screen, and the pilot input.
    std::expected<void, std::uint32_t> title_residency_and_pilot() {
        bool ready = true;
        if (app.presentation_->model_residency() != nullptr) {
            ready = app.presentation_->scene_complete();
        }
        if (app.last_title_ready_ != ready) {
            app.last_title_ready_ = ready;
            if (app.front_->screens().current_screen() == FrontendScreen::Title &&
                !application_log::write(
                    host, 1, "title-residency",
                    ready ? "[title-residency] state=ready" : "[title-residency] state=loading")) {
                return std::unexpected(kUpdateResidencyFailed);
            }
        }
        app.client_->set_pilot_input_block(
            app.live_->route_pilot(pilot_block_reason(app.pilot_state())));
        return {};
    }

    // The client application and its network, on the whole frame: their timers (silence,
    // rejoin windows, map downloads) keep real time, and the client runtime keeps its own clamp.
    std::expected<void, std::uint32_t> client() {
        return app.client_->update(host, time, whole_delta);
    }

    // The music and recording keys, then the front end: the recording snapshot, the
    // title arena and one update, whose action is carried out at once; then the title
    // cinematic's acceptance lines. A MenuBack or UiCancel press while placing a deployable
    // belongs to the placement.
    std::expected<void, std::uint32_t> keys_and_frontend() {
        using drav_player_input::DravAction;
        const auto& actions = app.client_->input_runtime().snapshot();
        const auto pressed = [&](DravAction action) { return actions[action].pressed; };
        app.audio_->update(app.session_->relay(), actions);
        auto& front = app.front_->screens();
        if (front.current_screen() != FrontendScreen::Settings &&
            pressed(DravAction::ToggleRecording)) {
            app.toggle_recording(host);
        }
        front.accept_recording_snapshot(host.gameplay_recording_snapshot(), delta);
        if (app.live_->controls().deployable.preview_active &&
            (pressed(DravAction::MenuBack) || pressed(DravAction::UiCancel))) {
            return {};
        }
        FrontendContext context{{app.client_->input_runtime().snapshot(),
                                 app.client_->input_snapshot(), app.client_->network().servers()},
                                app.arena_->local_launch().has_value(),
                                app.last_title_ready_.value_or(true),
                                std::nullopt};
        if (app.arena_->owner().current) {
            const auto& arena = app.arena_->owner().current->arena;
            context.arena = FrontendContext::ShownArena{app.arena_->owner().current.get(),
                                                        arena.data.grid_width,
                                                        arena.data.grid_height,
                                                        arena.data.tile_size,
                                                        arena.arena_id,
                                                        arena.artifact_sha256};
        }
        if (auto action = app.front_->update(context, delta); !action.is_none()) {
            if (auto applied = app.apply_frontend_action(host, std::move(action)); !applied) {
                return applied;
            }
        }
        app.advance_connection_attempt(host, whole_delta);
        if (!app.front_->publish(host)) return std::unexpected(kUpdateResidencyFailed);
        return {};
    }

    // The hosted server's frame.
    std::expected<void, std::uint32_t> hosted_server() {
        return app.session_->update_hosted(host, whole_delta);
    }

    // The map-package content server.
    std::expected<void, std::uint32_t> content_server() {
        if (app.session_->pump_content_server(host) != network_result::kSuccess) {
            return std::unexpected(kContentServerFailed);
        }
        return {};
    }

    // The live command: the scenario runs' preparation, the composition, the driven command
    // and the submission.
    std::expected<void, std::uint32_t> live_command() {
        if (auto prepared = app.run_scenario_step(host, ScenarioStep::Prepare); !prepared) {
            return prepared;
        }
        LiveCommand command = app.compose_live_controls(
            delta, command_inputs(*app.client_, app.match_ui_->state().viewport));
        if (auto prepared = app.shape_driven_command(host, command, delta); !prepared) {
            return prepared;
        }
        if (app.submit_rendered_network_command(host, std::move(command)) != kGameNetworkSuccess) {
            (void)application_log::write(
                host, 3, "rendered-authority",
                "[rendered-authority] phase=submit error=" +
                    std::string(game_network_error_name(GameNetworkError::Authority)));
            return std::unexpected(kMatchFailed);
        }
        app.front_->screens().accept_now_playing(app.session_->relay().music_now_playing());
        return {};
    }

    // The presentation relay, the received view the live steps read, and the music now
    // playing for the front end.
    std::expected<void, std::uint32_t> relay() {
        // The interpolation clock follows the host's whole frame, as the hosted server does.
        auto pumped = app.pump_presentation_relay(host, time, delta, whole_delta);
        app.refresh_received_view();
        if (!pumped) return std::unexpected(std::uint32_t{pumped.error()});
        app.session_->deliver_power_grid_ai_ledgers(app.session_->relay().game_audio().evidence(),
                                                    app.presentation_->power_grid_ai());
        app.front_->screens().accept_now_playing(app.session_->relay().music_now_playing());
        return {};
    }

    // The live camera.
    std::expected<void, std::uint32_t> camera() {
        const auto chosen = app.live_camera();
        const bool overview = chosen &&
                              app.front_->screens().current_screen() == FrontendScreen::Title &&
                              !app.front_->screens().title_camera() && app.arena_->owner().current;
        app.presentation_->set_overview(overview);
        if (app.presentation_->set_camera(chosen) != 0)
            return std::unexpected(kUpdateCameraRefused);
        return {};
    }

    // The display metrics: the height a model's detail is measured in is the drawable's, or the
    // scene's where the host draws the world in fewer rows than that.
    void display_metrics() {
        const auto metrics = host.read_display_metrics();
        app.presentation_->set_display_height(
            metrics && metrics->is_valid() ? detail_height(*metrics, host.read_scene_metrics())
                                           : 0);
    }

    // The publication, only while the presentation shows the current arena.
    std::expected<void, std::uint32_t> publication() {
        if (!app.arena_->presentation_configured()) return {};
        const auto status = app.client_->map_control_status();
        const bool has_status = status.offer.has_value() ||
                                status.phase != drav_client::ClientMapAcquisitionPhase::Idle;
        // The front end's status text that holds the scene is the one of a running map change.
        app.hold_ =
            presentation_hold(app.front_->screens().map_transition.target.has_value(), has_status,
                              status.server_admission == drav_protocol::MapAdmission::Admitted,
                              app.session_->server_map_check());
        app.presentation_->set_scene_withheld(arena_scene_withheld(
            app.hold_, app.client_initialised_, app.presentation_->camera().has_value(),
            app.presentation_->stress_scene().has_value()));
        return app.publish_arena_frame(delta);
    }

    // The sector resources no arena in use needs. A title switch counts from the press: while
    // it waits to start its preparation, a retirement begun now would only hold the library up
    // and be cancelled.
    std::expected<void, std::uint32_t> retirement() {
        const bool frontend_change =
            app.front_->screens().map_transition.state != FrontendArenaTransition::Idle ||
            app.front_->has_prepared_arena();
        return app.arena_->retire_obsolete(host, app.presentation_->model_residency(),
                                           frontend_change);
    }

    // The model residency's report.
    std::expected<void, std::uint32_t> residency_report() {
        auto* residency = app.presentation_->model_residency();
        if (residency == nullptr) return {};
        if (!residency->report(host)) return std::unexpected(kUpdateResidencyFailed);
        return {};
    }
};

std::expected<void, std::uint32_t> GameApplication::update(drav_host_api::ProductHost& host,
                                                           double time, float host_delta) {
    // What animates per frame (the front end, the presentation) sees at most a tenth of a second;
    // what keeps real time (the client and its network, the hosted server, the interpolation
    // clock) sees the host's whole delta.
    const float delta = std::min(host_delta, kFrameDeltaLimit);
    // Loading: while it goes on the frame ends here.
    LoadingBridge loading_bridge(*this, host);
    const auto loading = arena_->advance_loading(host, loading_bridge, delta);
    if (!loading) return std::unexpected(loading.error());
    if (*loading) return {};
    ++running_frames_;

    UpdateSteps steps{*this, host, time, delta, host_delta};
    std::optional<WorldPresentationResult> world_result;
    // The steps up to the camera need the client; without it the frame goes on at the tooling and
    // fixture cameras.
    if (client_initialised_) {
        if (auto done = steps.title_residency_and_pilot(); !done) return done;
        if (auto done = steps.client(); !done) return done;
        if (auto done = watch_lan_session(host, host_delta); !done) return done;
        if (auto done = advance_official_play(
                host, host_delta, official_health_of(client_->rendered_network_health()));
            !done) {
            return done;
        }
        if (auto done = steps.keys_and_frontend(); !done) return done;
        if (auto done = poll_frontend_arena(host, delta); !done) return done;
        if (auto done = steps.live_command(); !done) return done;
        if (auto done = steps.hosted_server(); !done) return done;
        if (auto done = steps.content_server(); !done) return done;
        if (auto done = steps.relay(); !done) return done;
        if (auto done = run_scenario_step(host, ScenarioStep::Relay); !done) return done;
        scenarios_->prepare_full_match_epoch(*session_, *world_);
        auto presented = update_world_presentation(host, delta);
        if (!presented) return std::unexpected(presented.error());
        world_result = *presented;
        if (auto done = scenarios_->publish_full_match(host, *session_, *world_); !done) {
            return done;
        }
        // The steps after the world presentation: the launch scenario's drivers' (its phase line),
        // then the installed runs'.
        if (auto done = run_scenario_step(host, ScenarioStep::Drivers, delta); !done) return done;
        if (auto done = run_scenario_step(host, ScenarioStep::Tick, delta); !done) return done;
        if (auto done = steps.camera(); !done) return done;
    }
    // The tooling, then the scenario runs' cameras.
    if (auto done = advance_tooling(host, delta); !done) return done;
    if (auto done = run_scenario_step(host, ScenarioStep::Cameras); !done) return done;
    if (client_initialised_) {
        (void)synchronize_live_match_ui(host, delta, world_result, pointer_inputs(*client_));
        update_tracking_hud(host, delta);
    }
    steps.display_metrics();
    if (auto done = steps.publication(); !done) return done;
    if (auto done = steps.residency_report(); !done) return done;
    if (client_initialised_) {
        if (auto done = run_scenario_step(host, ScenarioStep::Published); !done) return done;
    }
    if (!steps.retirement()) return std::unexpected(kUpdateResidencyFailed);
    return {};
}

}  // namespace drav_game_product
