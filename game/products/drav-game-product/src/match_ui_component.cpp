// The match UI component: the lobby's and the players' presence lines, the match UI's
// synchronisation in its named steps, the overlay's inputs and the tracking HUD's frame.

#include "drav_game_product/match_ui_component.h"

#include "application_log.h"
#include "drav_game_product/match_ui/cockpit_presentation.h"
#include "drav_game_product/match_ui/live_inputs.h"
#include "drav_game_product/match_ui/surface.h"
#include "drav_game_product/relay_view.h"
#include "drav_host_api/log.h"
#include "drav_player_input/binding.h"
#include "drav_protocol/lobby.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

namespace drav_game_product {

void advance_hit_flash(LiveMatchUiState& state, std::uint8_t player, std::array<float, 2> vitality,
                       float delta) noexcept {
    const float step = std::max(delta, 0.0f);
    for (float& timer : state.hit_flash)
        timer = std::max(timer - step, 0.0f);
    if (state.pending_vitality_check && *state.pending_vitality_check == vitality) {
        state.pending_vitality_check.reset();
        state.tracked_vitality = vitality;
        state.tracked_player = player;
        state.hit_flash = {0.0f, 0.0f};
        return;
    }
    if (state.tracked_vitality && state.tracked_player == player) {
        const auto& tracked = *state.tracked_vitality;
        if (vitality[1] < tracked[1]) {
            state.hit_flash[1] = 0.24f;
        } else if (vitality[0] < tracked[0]) {
            state.hit_flash[0] = 0.18f;
        }
    }
    state.tracked_vitality = vitality;
    state.tracked_player = player;
}

MatchUiComponent::MatchUiComponent() = default;
MatchUiComponent::~MatchUiComponent() = default;

match_ui::cockpit::CockpitPresentation& MatchUiComponent::cockpit(const WorldPresentation& world) {
    if (!cockpit_) cockpit_ = std::make_unique<match_ui::cockpit::CockpitPresentation>(world);
    return *cockpit_;
}

bool MatchUiComponent::publish_lobby(drav_host_api::LogSink& log, const MatchUiContext& context) {
    using drav_protocol::lobby::LobbyController;
    using drav_protocol::lobby::LobbyTeam;
    const auto* latest = context.lobby;
    if (latest == nullptr) {
        logged_lobby_.reset();
        return false;
    }
    const auto& received = *context.received;
    const auto phase = static_cast<std::uint8_t>(latest->phase());
    const auto slots = latest->slots();
    if (logged_lobby_ && logged_lobby_->first == phase &&
        std::ranges::equal(logged_lobby_->second, slots)) {
        return false;
    }
    logged_lobby_.emplace(phase, std::vector(slots.begin(), slots.end()));
    static constexpr std::array<std::string_view, 4> kPhases{"lobby", "playing", "gameover",
                                                             "deploying"};
    std::string line = fmt::format(
        "[lobby] phase={} arena={} humans={} local={}",
        phase < kPhases.size() ? kPhases[phase] : "unknown", latest->arena_id().as_str(),
        std::ranges::count(slots, LobbyController::Human,
                           &drav_protocol::lobby::LobbySlot::controller),
        received.local_player_known ? fmt::format("{}", received.local_player)
                                    : std::string("none"));
    for (const auto& slot : slots) {
        line += fmt::format(" {}:{}:{}:{}:\"{}\"", slot.player_id,
                            slot.team == LobbyTeam::TeamA   ? "A"
                            : slot.team == LobbyTeam::TeamB ? "B"
                                                            : "-",
                            slot.controller == LobbyController::Human ? "human" : "bot",
                            slot.ready ? "ready" : "waiting", slot.display_name.as_str());
    }
    (void)application_log::write(log, 1, "lobby", line);
    return latest->phase() == drav_protocol::lobby::LobbyPhase::Gameover;
}

void MatchUiComponent::log_presence(drav_host_api::LogSink& log, const MatchUiContext& context,
                                    float delta) {
    constexpr float kPresencePeriod = 5.0f;
    const auto* latest = context.lobby;
    if (latest == nullptr || latest->phase() != drav_protocol::lobby::LobbyPhase::Playing) {
        presence_timer_ = 0.0f;
        return;
    }
    presence_timer_ += std::isfinite(delta) ? std::max(delta, 0.0f) : 0.0f;
    if (presence_timer_ < kPresencePeriod) return;
    presence_timer_ = 0.0f;
    for (const auto& slot : latest->slots()) {
        if (slot.controller != drav_protocol::lobby::LobbyController::Human) continue;
        const auto* ship = context.received->ship_of(slot.player_id);
        if (ship == nullptr || !ship->present) continue;
        const std::string line =
            fmt::format("[match-presence] player={} human=true position={:.2f},{:.2f},{:.2f}",
                        slot.player_id, ship->position[0], ship->position[1], ship->position[2]);
        (void)application_log::write(log, 1, "match-presence", line);
    }
}

// The frame's match UI in its steps: the world's view, the logical canvas, the action prompts,
// the mode and what its change resets, the local ship's hit flashes, then the lobby's controls.
struct MatchUiComponent::Steps {
    using Action = drav_player_input::DravAction;

    MatchUiComponent& component;
    const MatchUiContext& context;
    const LiveClientInputs& in;
    float delta;
    const RelayReceivedView& received;
    LiveMatchUiState& ui;

    void show_world();
    void lay_out_canvas();
    void show_prompts();
    std::uint8_t next_mode();
    void change_mode(std::uint8_t mode);
    void track_hits();
    bool interact_with_lobby();
    bool require_local_seat();
    bool lobby_takes_input() const;
    bool choose_lobby_control();
    void reclaim_held_slot();
    bool pressed(Action action) const { return in.actions[action].pressed; }
};

// The world presentation's view; the camera surface has no classifier yet.
void MatchUiComponent::Steps::show_world() {
    ui.camera_view_mode = context.camera_view_mode;
    ui.world_result = context.world_result;
}

// The logical canvas. Without a window (the headless host) the overlay lays out for a nominal
// one, so the HUD, and every check that reads what it drew, runs as on the desktop.
void MatchUiComponent::Steps::lay_out_canvas() {
    const auto& metrics = context.display;
    if (!metrics) return;
    auto& display = component.display_;
    const std::array<std::uint32_t, 2> viewport{metrics->drawable_width, metrics->drawable_height};
    if (viewport != ui.viewport) {
        ui.viewport = viewport;
        display = drav_ui::UiDisplay{};
    }
    display.store_metrics(static_cast<std::int32_t>(metrics->drawable_width),
                          static_cast<std::int32_t>(metrics->drawable_height),
                          static_cast<std::int32_t>(metrics->window_width),
                          static_cast<std::int32_t>(metrics->window_height));
    const auto density =
        display.density_for(static_cast<std::int32_t>(metrics->drawable_width),
                            static_cast<std::int32_t>(metrics->drawable_height), false);
    ui.canvas = live_controls::logical_canvas(viewport[0], viewport[1], density.scale);
}

// The two prompts from the player's bindings, shown for the active controller's family (the
// keyboard's while none is active).
void MatchUiComponent::Steps::show_prompts() {
    if (context.bindings == nullptr) return;
    const std::uint8_t family = in.actions.controller_presence == 2
                                    ? match_ui::ActionPrompt::kKeyboardFamily
                                    : static_cast<std::uint8_t>(in.actions.controller_family);
    const auto& bindings = *context.bindings;
    ui.clear_action_prompt =
        match_ui::ActionPrompt::of_binding(bindings, Action::DesignateTower, family);
    ui.scoreboard_prompt =
        match_ui::ActionPrompt::of_binding(bindings, Action::ViewScoreboard, family);
}

// The lobby's presence and the frame's mode. Entering the match start with a strategic state
// holds its snapshot; any change to the lobby, the results or no lobby lets it go.
std::uint8_t MatchUiComponent::Steps::next_mode() {
    ui.lobby_present = received.lobby;
    const std::uint8_t previous = ui.mode;
    const std::uint8_t mode =
        live_controls::ui_mode(received.lobby, received.lobby_phase, previous, ui.snapshot_held);
    if (mode == 4 && previous != 4 && !ui.snapshot_held && received.strategic) {
        ui.snapshot_held = true;
    }
    if (mode != previous && mode <= 2) ui.snapshot_held = false;
    return mode;
}

// Leaving the tracking ends its flashes and the scoreboard, leaving the lobby its selection and
// pending requests; the match start's reveal runs its three stages from its first frame.
void MatchUiComponent::Steps::change_mode(std::uint8_t mode) {
    const std::uint8_t previous = ui.mode;
    if (mode != previous) {
        if (previous == 3) {
            ui.hit_flash = {0.0f, 0.0f};
            ui.tracked_vitality.reset();
            ui.tracked_player.reset();
            ui.scoreboard = false;
        }
        if (mode != 1) {
            ui.selection.reset();
            ui.pending_team_choice = kNoTeamChoice;
            ui.pending_lobby_record = false;
        }
        if (previous == 4) ui.reveal_stage = 0;
        if (mode == 4) ui.reveal_stage = 1;
    } else if (mode == 4 && ui.reveal_stage != 0 && ui.reveal_stage < 3) {
        ++ui.reveal_stage;
    }
    ui.previous_mode = previous;
    ui.mode = mode;
}

// While tracking, the local ship's vitality drives the hit flashes; without its ship they only
// run down.
void MatchUiComponent::Steps::track_hits() {
    if (ui.mode != 3 || !received.local_player_known) return;
    if (const auto* ship = received.ship_of(received.local_player)) {
        advance_hit_flash(ui, received.local_player, ship->vitality, delta);
    } else {
        for (float& timer : ui.hit_flash)
            timer = std::max(timer - std::max(delta, 0.0f), 0.0f);
    }
}

// The ship taken back from the autopilot once the match is under way, the scoreboard held
// through the countdown, and in the lobby's own phase the local player's choice of a lobby
// control. The answer is whether the frame shows the scoreboard or, outside the countdown,
// whether the map is ready.
bool MatchUiComponent::Steps::interact_with_lobby() {
    if (!received.lobby) {
        ui.scoreboard = false;
        ui.selection.reset();
        return false;
    }
    const std::uint8_t phase = received.lobby_phase;
    if (phase == 1 || phase == 3) reclaim_held_slot();
    if (phase == 1 && ui.map_ready && received.countdown_ms > 0) {
        ui.scoreboard = in.actions[Action::ViewScoreboard].held;
        return ui.scoreboard;
    }
    ui.scoreboard = false;
    if (phase != 0) {
        ui.selection.reset();
        return ui.map_ready;
    }
    if (!require_local_seat() || !lobby_takes_input()) return ui.map_ready;
    if (choose_lobby_control()) {
        component.activate_lobby_selection(context, ui.selection.value_or(0));
    }
    return ui.map_ready;
}

// Whether the local player sits in the roster; one without a seat keeps no selection nor pending
// request.
bool MatchUiComponent::Steps::require_local_seat() {
    const auto* slot =
        received.local_player_known ? received.roster_entry_of(received.local_player) : nullptr;
    if (slot != nullptr) return true;
    ui.selection.reset();
    ui.pending_team_choice = kNoTeamChoice;
    ui.pending_lobby_record = false;
    return false;
}

// An official game takes lobby input once connected with its arena; any game only with the map
// ready and no back press.
bool MatchUiComponent::Steps::lobby_takes_input() const {
    const bool official = context.network_kind == 1;
    const bool connected = context.network_state == 1;
    if (official && !(connected && context.arena != nullptr)) return false;
    return ui.map_ready && !pressed(Action::MenuBack);
}

// Once the match is under way, a slot the autopilot holds (its player was not ready when the
// countdown forced the start) goes back to its player on the ready key its prompt names: the
// press asks the authority to count the player ready, which hands the ship back. A slot its
// player flies leaves the key to the flight controls.
void MatchUiComponent::Steps::reclaim_held_slot() {
    if (!pressed(Action::LobbyReady) || context.lobby == nullptr || !received.local_player_known)
        return;
    if (!lobby_takes_input()) return;
    for (const auto& slot : context.lobby->slots()) {
        if (slot.player_id != received.local_player) continue;
        if (slot.controller != drav_protocol::LobbyController::Human) ui.pending_team_choice = 1;
        return;
    }
}

// The up and down keys move the selection; the ready and team keys select their control and
// activate it, as do the activate key and a press on a control of the lobby's canvas.
bool MatchUiComponent::Steps::choose_lobby_control() {
    if (pressed(Action::UiUp) || pressed(Action::UiDown)) {
        ui.selection = ui.selection.value_or(0) == 0 ? 1 : 0;
    }
    bool activate = false;
    if (pressed(Action::LobbyReady)) {
        ui.selection = 0;
        activate = true;
    }
    if (pressed(Action::ChangeTeam)) {
        ui.selection = 1;
        activate = true;
    }
    if (pressed(Action::UiActivate)) activate = true;
    if (in.pointer_present && in.pointer_pressed) {
        const auto point = live_controls::lobby_canvas_point(in.pointer_x, in.pointer_y,
                                                             ui.viewport[0], ui.viewport[1]);
        if (point) {
            if (const auto control = live_controls::lobby_control_at((*point)[0], (*point)[1])) {
                ui.selection = *control;
                activate = true;
            }
        }
    }
    return activate;
}

bool MatchUiComponent::update(drav_host_api::LogSink& log, const MatchUiContext& context,
                              const LiveClientInputs& inputs, float delta) {
    log_presence(log, context, delta);
    Steps steps{*this, context, inputs, delta, *context.received, state_};
    steps.show_world();
    steps.lay_out_canvas();
    steps.show_prompts();
    steps.change_mode(steps.next_mode());
    steps.track_hits();
    const bool answer = steps.interact_with_lobby();
    feed_overlay(context);
    return answer;
}

// ---- The overlay's inputs: the received lobby, world and strategic states, the network's view,
// the mode, selection, scoreboard, hit flashes, reveal stage and the placement preview's surface.

void MatchUiComponent::feed_overlay(const MatchUiContext& context) {
    const auto& ui = state_;
    const auto& received = *context.received;
    match_ui::LiveOverlayInputs in;
    if (ui.viewport[0] > 0 && ui.viewport[1] > 0) {
        in.logical_canvas = {static_cast<std::int32_t>(ui.canvas[0]),
                             static_cast<std::int32_t>(ui.canvas[1])};
    }
    in.overlay_shown = context.overlay_shown;
    in.session_kind = context.network_kind <= 1 ? context.network_kind : 2;
    in.lan_host = context.lan_host;
    if (in.session_kind == 2) {
        // The player's own authority: local play or a hosted match, always linked.
        in.link_state = 1;
    } else {
        in.link_state = context.network_state;
        in.rejection_code = context.rejection;
    }
    in.lobby = context.lobby;
    in.world = context.world;
    in.strategic = context.strategic;
    in.viewer_known = received.local_player_known;
    in.viewer = received.local_player;
    in.overlay_mode = ui.mode;
    in.scoreboard_held = ui.scoreboard;
    in.selected_control = ui.selection.value_or(0);
    in.shield_hit_flash = ui.hit_flash[0];
    in.armor_hit_flash = ui.hit_flash[1];
    in.reveal_stage = ui.reveal_stage;
    in.preview = context.preview;
    in.feedback_timer = context.feedback_timer;
    if (context.flyby_active) {
        in.flyby_active = true;
        in.flyby_remaining_ms = context.flyby_remaining_ms;
        in.flyby_finished_seconds = context.flyby_finished_seconds;
    }
    in.clear_action_prompt = ui.clear_action_prompt;
    in.scoreboard_prompt = ui.scoreboard_prompt;
    match_ui::apply_live_inputs(overlay_, in);
    overlay_.arena = context.arena;
}

// The lobby control `selection` (0 ready, 1 team) activated on the freshly fed overlay: its
// request moves into the next command's team choice or lobby record.
void MatchUiComponent::activate_lobby_selection(const MatchUiContext& context,
                                                std::uint8_t selection) {
    feed_overlay(context);
    overlay_.selected_lobby_control = selection;
    overlay_.activate_selection();
    auto& ui = state_;
    if (selection == 1 && !overlay_.pending_team_request.empty()) {
        const auto& team = overlay_.pending_team_request;
        const std::size_t length = std::min(team.size(), ui.lobby_record.size());
        ui.lobby_record = {};
        std::copy_n(team.begin(), length, ui.lobby_record.begin());
        ui.lobby_record_byte = static_cast<std::uint8_t>(length);
        ui.pending_lobby_record = true;
    } else if (selection == 0 && overlay_.pending_ready_request != kNoTeamChoice) {
        ui.pending_team_choice = overlay_.pending_ready_request;
    }
    // The request now travels with the command; the overlay keeps none of its own.
    overlay_.pending_team_request.clear();
    overlay_.pending_ready_request = kNoTeamChoice;
}

// ---- The tracking HUD.

void MatchUiComponent::update_tracking(drav_host_api::LogSink& log,
                                       match_ui::tracking::TrackingInputs in,
                                       const TrackingView& view) {
    auto& tracking = overlay_.tracking;
    const auto& ui = state_;
    // The HUD starts clean whenever the live-match layer comes or goes.
    const bool live = ui.mode == 3;
    if (live != (ui.previous_mode == 3)) tracking.deactivate();
    if (!live) return;

    // The HUD draws into the match layer's paint list, on the overlay's canvas (the design
    // canvas that the presentation scales to the window), not in window units.
    in.canvas_width = static_cast<std::uint32_t>(std::max(overlay_.canvas_width, 0));
    in.canvas_height = static_cast<std::uint32_t>(std::max(overlay_.canvas_height, 0));
    if (view.match_camera != nullptr) {
        match_ui::current_camera_surface(in.camera_surface,
                                         match_ui::pack_viewport(ui.viewport[0], ui.viewport[1]),
                                         *view.match_camera);
    }
    tracking.camera = static_cast<match_ui::MatchUiSceneControl>(view.camera_view_mode);
    tracking.teammate_label_report = view.teammate_label_report;
    tracking.update(in);

    if (tracking.report_line) {
        (void)application_log::write(log, 1, "teammate-labels", *tracking.report_line);
        tracking.report_line.reset();
    }
}

}  // namespace drav_game_product
