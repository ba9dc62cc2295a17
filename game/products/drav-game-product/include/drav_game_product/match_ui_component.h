#pragma once
// MatchUiComponent: the application's match UI component. It owns the match overlay (HUD, lobby,
// scoreboards and their menus), the state the application keeps for it (mode, selection, pending
// lobby requests, hit flashes, canvas), the UI display's density, the cockpit's instrument
// screens and what the log last told of the lobby and of the players' presence. Each frame the
// application hands it what it reads of the rest of the game (a MatchUiContext): the component
// writes its "[lobby]" line when the lobby changed (publish_lobby, whose game over the
// application follows with the interpolation's summary), then synchronises with the match
// (update: the "[match-presence]" lines, the named steps and the overlay's inputs), then runs the
// tracking HUD (update_tracking). A lobby control's request waits in the state for the next
// command.

// Heavy includes: MatchUiComponent holds the match UI, its display and the live match state by
// value.

#include "drav_game_product/live_controls.h"
#include "drav_game_product/live_frame_records.h"
#include "drav_game_product/match_ui/input_copy.h"
#include "drav_game_product/match_ui/match_ui.h"
#include "drav_game_product/match_ui/tracking_hud.h"
#include "drav_host_api/presentation_surface.h"
#include "drav_ui/display.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace drav_host_api {
class LogSink;
}
namespace drav_player_input::binding {
class InputBindingProfile;
}
namespace drav_presentation {
struct Camera;
}
namespace drav_game_product::game_controls {
struct PreviewSurface;
}
namespace drav_game_product::match_ui::cockpit {
class CockpitPresentation;
}

namespace drav_game_product {

struct RelayReceivedView;
class WorldPresentation;

// The match UI's inputs and lobby state the application keeps.
struct LiveMatchUiState {
    std::uint8_t mode = 0;
    std::uint8_t previous_mode = 0;
    std::uint8_t reveal_stage = 0;
    bool snapshot_held = false;
    std::optional<std::uint8_t> selection;  // 0 ready, 1 team
    std::uint8_t pending_team_choice = kNoTeamChoice;
    bool pending_lobby_record = false;
    std::array<std::uint8_t, 32> lobby_record{};
    std::uint8_t lobby_record_byte = 0;
    bool pending_choice_mark = false;
    std::array<float, 2> hit_flash{};
    std::optional<std::array<float, 2>> tracked_vitality;
    std::optional<std::uint8_t> tracked_player;
    std::optional<std::array<float, 2>> pending_vitality_check;
    bool scoreboard = false;
    bool map_ready = false;
    std::array<std::uint32_t, 2> canvas{1, 1};
    std::array<std::uint32_t, 2> viewport{};
    bool lobby_present = false;
    std::uint8_t camera_view_mode = 0;
    std::optional<WorldPresentationResult> world_result;
    // The prompts of the player's bindings for DesignateTower (which also clears a team order)
    // and ViewScoreboard, shown for the active controller's family.
    match_ui::ActionPrompt clear_action_prompt =
        match_ui::ActionPrompt::of(match_ui::key_code::kF, 2, match_ui::kDpadDown);
    match_ui::ActionPrompt scoreboard_prompt =
        match_ui::ActionPrompt::of(match_ui::key_code::kTab, 2, match_ui::kDpadUp);
};

// The hit flashes of the tracking HUD for one frame of the local ship's two vitality values:
// the timers run down by max(delta, 0); a matching pending check adopts the values; otherwise a
// drop of the second value flashes 0.24 s, else a drop of the first 0.18 s.
void advance_hit_flash(LiveMatchUiState& state, std::uint8_t player, std::array<float, 2> vitality,
                       float delta) noexcept;

// What the match UI reads of the rest of the game in one frame.
struct MatchUiContext {
    // What the relay received (required), and its latest replicated lobby, world and strategic
    // states (none before the first of each).
    const RelayReceivedView* received = nullptr;
    const drav_protocol::LobbyState* lobby = nullptr;
    const drav_protocol::WorldFrame* world = nullptr;
    const drav_protocol::StrategicState* strategic = nullptr;
    // The display the overlay lays out for (a nominal one on a headless host), none when unknown.
    std::optional<drav_host_api::DisplayMetrics> display;
    // The player's bindings the action prompts name (the defaults' prompts without them).
    const drav_player_input::binding::InputBindingProfile* bindings = nullptr;
    // The client network's session: kind 0 LAN, 1 official, 2 the player's own authority; its
    // state (1 live) and the reason it was refused.
    std::uint8_t network_kind = 2;
    std::uint8_t network_state = 0;
    // The player's own authority hosts a LAN War that others can join.
    bool lan_host = false;
    std::optional<std::string_view> rejection;
    // The current arena, none between arenas.
    const arena_data::PreparedArenaData* arena = nullptr;
    // Whether the front end is on its in-match screen (the overlay is shown).
    bool overlay_shown = true;
    // The world presentation's camera view, its deployment flyby (running, its remaining time,
    // how long its clock has shown zero) and the result of its step this frame.
    std::uint8_t camera_view_mode = 0;
    bool flyby_active = false;
    float flyby_remaining_ms = 0.0f;
    float flyby_finished_seconds = 0.0f;
    std::optional<WorldPresentationResult> world_result;
    // The placement preview's surface and its feedback's timer.
    const game_controls::PreviewSurface* preview = nullptr;
    float feedback_timer = 0.0f;
};

// What the tracking HUD reads besides the inputs the application gathers: the match camera, the
// world presentation's camera view and whether the teammate labels report.
struct TrackingView {
    const drav_presentation::Camera* match_camera = nullptr;
    std::uint8_t camera_view_mode = 0;
    bool teammate_label_report = false;
};

class MatchUiComponent {
  public:
    MatchUiComponent();
    ~MatchUiComponent();
    MatchUiComponent(const MatchUiComponent&) = delete;
    MatchUiComponent& operator=(const MatchUiComponent&) = delete;

    // The overlay as the last update fed it; the arena frame draws it.
    match_ui::MatchUi& overlay() noexcept { return overlay_; }
    const match_ui::MatchUi& overlay() const noexcept { return overlay_; }
    LiveMatchUiState& state() noexcept { return state_; }
    const LiveMatchUiState& state() const noexcept { return state_; }

    // The cockpit's instrument screens, made over `world` on first use; none before.
    match_ui::cockpit::CockpitPresentation& cockpit(const WorldPresentation& world);
    match_ui::cockpit::CockpitPresentation* cockpit_presentation() noexcept {
        return cockpit_.get();
    }

    // One "[lobby]" line whenever the received roster or phase changes (not the countdown), so
    // that a log tells who sat where and who was ready. True when the line tells of a game over
    // (the application then ends the match's interpolation summary); without a lobby the last
    // logged one is forgotten.
    bool publish_lobby(drav_host_api::LogSink& log, const MatchUiContext& context);

    // The frame's match UI: every five seconds of play one "[match-presence]" line for each human
    // player's ship as this game presents it; then the steps (the world's view, the logical
    // canvas, the action prompts, the mode and what its change resets, the local ship's hit
    // flashes, the lobby's controls, whose activation puts its request in the state for the next
    // command); then the overlay is fed with the frame. The answer is the scoreboard flag through
    // the countdown, otherwise whether the map is ready.
    bool update(drav_host_api::LogSink& log, const MatchUiContext& context,
                const LiveClientInputs& inputs, float delta);

    // The tracking HUD's frame: it starts clean whenever the live-match layer comes or goes.
    // While tracking, `inputs` completed with the overlay's canvas and the camera's surface over
    // the viewport drive it, and its report line goes to the log under "teammate-labels".
    void update_tracking(drav_host_api::LogSink& log, match_ui::tracking::TrackingInputs inputs,
                         const TrackingView& view);

  private:
    struct Steps;
    void feed_overlay(const MatchUiContext& context);
    void activate_lobby_selection(const MatchUiContext& context, std::uint8_t selection);
    void log_presence(drav_host_api::LogSink& log, const MatchUiContext& context, float delta);

    match_ui::MatchUi overlay_;
    LiveMatchUiState state_;
    drav_ui::UiDisplay display_;
    std::unique_ptr<match_ui::cockpit::CockpitPresentation> cockpit_;
    // The lobby as last logged: phase and slots.
    std::optional<std::pair<std::uint8_t, std::vector<drav_protocol::lobby::LobbySlot>>>
        logged_lobby_;
    float presence_timer_ = 0.0f;
};

}  // namespace drav_game_product
