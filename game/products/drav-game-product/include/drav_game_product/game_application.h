#pragma once
// GameApplication: the one application object behind the game's entry tables. It owns every
// long-lived part of the game, starts up through its loading states (model bootstrap, packaged
// arena catalogue, initial arena), runs the per-frame update and stops everything at shutdown.
// The host calls it only on its main thread; the workers it starts hand results back through
// join handles.

#include "drav_game_product/arena_launch.h"
#include "drav_game_product/arena_library.h"
#include "drav_game_product/arena_owner.h"
#include "drav_game_product/arena_presentation/frame_inputs.h"
#include "drav_game_product/community/lobby.h"
#include "drav_game_product/full_match_report.h"
#include "drav_game_product/game_controls/game_controls.h"
#include "drav_game_product/game_launch.h"
#include "drav_game_product/live_controls.h"
#include "drav_game_product/live_frame_records.h"
#include "drav_game_product/player_settings.h"
#include "drav_game_product/quick_play_control.h"
#include "drav_game_product/relay_view.h"
#include "drav_game_product/scenario_hook.h"
#include "drav_game_product/tactical_designation.h"
#include "drav_player_input/action.h"
#include "drav_presentation/scene.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace drav_audio {
class AudioAssetLocator;
class AudioFrame;
struct AudioProfile;
struct AudioSource;
}  // namespace drav_audio
namespace drav_entry_abi {
struct AudioResidency;
struct RawRenderCompositionV1;
}  // namespace drav_entry_abi
namespace drav_host_api {
class ProductHost;
class PreferenceStore;
class LogSink;
}  // namespace drav_host_api
namespace arena_data {
class ArenaCollisionQueryScratch;
}
namespace drav_client_network::client_network {
struct RenderedNetworkHealth;
}
namespace drav_client::client_application {
class ClientApplication;
}
namespace drav_ship_data {
class PreparedShip;
}
namespace drav_server::rendered {
class RenderedServerAuthority;
class RenderedServerAuthorityError;
}  // namespace drav_server::rendered
namespace drav_game_product::arena_presentation {
class ArenaPresentation;
struct ActiveArena;
}  // namespace drav_game_product::arena_presentation
namespace drav_game_product::tooling {
class GameTooling;
}
namespace drav_game_product::frontend {
class GameFrontend;
struct FrontendAction;
}  // namespace drav_game_product::frontend

namespace drav_game_product {

class Frontend;
class MatchUiComponent;
class GameAudioComponent;
class ServerFixtureHooks;
class ToolingComponent;
class WorldPresentation;
class MatchSession;
class RenderedPresentationRelay;
struct MatchUiContext;
using frontend::GameFrontend;

enum class StartupLoadingState : std::uint8_t {
    Running = 0,
    ModelBootstrap = 1,
    PackagedCatalogue = 2,
    InitialArena = 3,
    ExitRequested = 4,
};

// The arena presentation's settings for an activated arena.
struct PresentationSettings {
    std::optional<drav_presentation::Vec3> focus_point;
    std::optional<std::uint32_t> selected_module;
    std::optional<arena_presentation::CockpitSubject> cockpit_subject;
    std::array<std::uint8_t, 4> options{};
    std::uint8_t camera_view_mode = 0;
};

// The client application's pilot routing input: 255 routes to the ship, 1 to 5 name a block.
struct PilotState {
    bool map_mismatch = false;  // front end shows a menu, or the server's map is not ours
    bool modal = false;
    bool received = false;
    bool session = false;
    bool out_of_play = false;
    bool placing = false;
};
std::uint8_t pilot_block_reason(const PilotState& state) noexcept;
// Whether a remote connection carries the player's commands: a LAN or official session that is
// live or only stalled. Connecting, waiting for the map and interrupted sessions do not.
bool pilot_session(
    const drav_client_network::client_network::RenderedNetworkHealth& health) noexcept;

// The hold flag of the arena frame: the front end shows a status, or the map is not ready.
// `map_status` is the client map control's status (none when it has none), `ready` whether that
// status is its ready state.
bool presentation_hold(bool frontend_status, bool has_map_status, bool ready,
                       bool server_map_check) noexcept;

// Whether the arena frame goes out as its interface alone: while the presentation holds, and
// while the client runs but no camera sees the world (the lobby's match camera before any ship is
// followed), since the host would draw the world from the last camera it was given, or its own
// default one. A stress scene brings its own camera; without the client the tooling's camera
// drives the host's.
bool arena_scene_withheld(bool hold, bool client, bool camera, bool stress_scene) noexcept;

// "[arena] loaded <id>: …" for an activated candidate.
std::string loaded_arena_line(const GameArenaCandidate& candidate);

// "[title-cinematic] opened …" for a showcase setting.
std::string title_opened_line(float time_scale, bool reduced);

// The loading status text the player is shown while a server's arena is brought in, and the
// loading stage it stands for.
struct LoadingStatus {
    std::string text;
    std::uint8_t stage = 0;

    friend bool operator==(const LoadingStatus&, const LoadingStatus&) = default;
};

// The hosted part of the world presentation step: the server's state (or its error), whether
// its relay state is built, and its record of the local slot. Writes the failure lines of the
// "world-presentation" and "relay-construction" phases; 60 for either, the record's own code
// for a failed record.
std::expected<WorldPresentationResult, std::uint32_t> hosted_presentation_result(
    drav_host_api::LogSink& log, const drav_server::rendered::RenderedServerAuthorityError* error,
    bool relay_built, const WorldPresentationResult& local_record);

// Writes the encoded profile line under "player_profile_v1" when the store can take it (at most
// 2047 bytes, no byte below 32 nor 127) and answers the settings notice of the outcome.
std::string_view save_profile_line(drav_host_api::PreferenceStore& store, std::string_view line);
// The graphics quality preference (0 to 4) one step on; a preference above 4 gives 1 forwards
// and 4 backwards.
std::uint8_t cycle_graphics_quality(std::uint8_t quality, bool backwards) noexcept;

// The client network's health as the official-play steps read it: a failed official session with
// its failure code or detailed failure record, the connected phase and the attempt number.
struct OfficialHealth {
    struct Detail {
        std::string code;
        std::uint8_t retries = 0;
        std::uint16_t sent = 0;
        std::uint16_t received = 0;
        std::uint32_t elapsed_ms = 0;
        std::uint32_t silence_ms = 0;
    };
    bool failed = false;
    bool connected = false;
    std::optional<std::uint64_t> attempt;
    std::optional<std::string> code;
    std::optional<Detail> detail;
};
OfficialHealth official_health_of(
    const drav_client_network::client_network::RenderedNetworkHealth& health);

// The title overview camera of an arena of W × D cells of size S.
drav_presentation::Camera overview_camera(std::uint32_t width, std::uint32_t depth,
                                          std::uint32_t cell_size) noexcept;

class GameApplication {
  public:
    // A normal game: no scenario hooks.
    GameApplication();
    // A launch whose scenario hooks `registry` installs at start-up.
    explicit GameApplication(const ScenarioRegistry* registry);
    ~GameApplication();
    GameApplication(const GameApplication&) = delete;
    GameApplication& operator=(const GameApplication&) = delete;

    // ---- ProductApplication.
    std::expected<void, std::uint32_t> initialize(drav_host_api::ProductHost& host);
    std::expected<void, std::uint32_t> update(drav_host_api::ProductHost& host, double time,
                                              float delta);
    void shutdown(drav_host_api::ProductHost& host);

    // ---- ProductPresentation and ProductAudio.
    const drav_presentation::PresentationFrame& presentation() const noexcept;
    static bool composition(drav_entry_abi::RawRenderCompositionV1& record);
    const drav_audio::AudioFrame& audio() const noexcept;
    drav_audio::AudioProfile audio_profile(const drav_audio::AudioAssetLocator& locator) const;
    drav_entry_abi::AudioResidency audio_residency(const drav_audio::AudioSource& source) const;
    void audio_playback(const drav_audio::AudioSource& source, std::uint32_t state);

    // ---- Start-up loading states.
    // True while loading goes on.
    std::expected<bool, std::uint32_t> advance_arena_loading(drav_host_api::ProductHost& host,
                                                             float delta);
    std::expected<void, std::uint32_t> finish_catalogue_startup(drav_host_api::ProductHost& host);
    std::expected<void, std::uint32_t> finish_initial_arena(
        drav_host_api::ProductHost& host, std::unique_ptr<GameArenaCandidate> candidate);

    // ---- Arena activation and library adoption.
    bool activate_arena(const GameArenaCandidate* candidate);
    bool activate_arena_for_runtime(drav_host_api::ProductHost& host,
                                    const GameArenaCandidate* candidate);
    // True when configured, false when not (nothing done); 70 or the publication's code.
    std::expected<bool, std::uint32_t> configure_arena_presentation(
        const GameArenaCandidate* candidate, const PresentationSettings& settings);
    std::expected<void, std::uint32_t> adopt_packaged_arena_library(
        drav_host_api::ProductHost& host, std::optional<LoadedArenaLaunch> loaded);
    std::expected<void, std::uint32_t> retire_obsolete_arena_resources(
        drav_host_api::ProductHost& host);
    // The residency upkeep at the start of each loading step: the host's retirement
    // completions, the sector rebase poll and the library's view of the residency (90).
    std::expected<void, std::uint32_t> residency_upkeep(drav_host_api::ProductHost& host);
    // The library's preparation context from the model residency; 90 without a source budget.
    std::expected<void, std::uint32_t> refresh_preparation_context();

    // ---- Network launch and switching.
    // 0 success, 1 failure (initialize then fails with 81). Consumes the launch.
    std::uint8_t configure_game_network_launch(drav_host_api::ProductHost& host, GameLaunch launch);
    // network_result: 255 success, 0 configuration, 1 client, 2 authority, 3 presentation.
    std::uint8_t configure_rendered_network(drav_host_api::ProductHost& host,
                                            const drav_client_network::RenderedNetworkConfig& c);
    // The relay's step: drains the server's messages into the relay, confirms the offered map,
    // samples the relay and writes the network lines. Fails with an application error code.
    // `clock_dt`: the interpolation clock's frame time where it differs from `dt`.
    std::expected<void, std::uint8_t> pump_presentation_relay(
        drav_host_api::ProductHost& host, double time, float dt,
        std::optional<float> clock_dt = std::nullopt);
    // What the live steps read of the relay; refreshed whenever the relay is pumped or reset.
    const RelayReceivedView& received_view() const noexcept;
    RelayReceivedView& received_view() noexcept;
    void refresh_received_view();

    // ---- The live match.
    // The frame's live command; its map-ready flag is also whether the map is ready. The
    // inputs' actions are kept for the frame's world presentation (view cycling, targets, zoom).
    LiveCommand compose_live_controls(float delta);
    LiveCommand compose_live_controls(float delta, const LiveClientInputs& inputs);
    // 255 success, or GameNetworkError 2 when the hosted server refused the command.
    std::uint8_t submit_rendered_network_command(drav_host_api::ProductHost& host,
                                                 LiveCommand command);
    std::expected<WorldPresentationResult, std::uint32_t> update_world_presentation(
        drav_host_api::ProductHost& host, float delta);
    // The match UI's step on the frame's context: its "[lobby]" line (a game over followed by the
    // interpolation's summary), then its update, which feeds the overlay with the frame. The
    // scoreboard flag or the map-ready flag.
    bool synchronize_live_match_ui(drav_host_api::ProductHost& host, float delta,
                                   const std::optional<WorldPresentationResult>& result);
    bool synchronize_live_match_ui(drav_host_api::ProductHost& host, float delta,
                                   const std::optional<WorldPresentationResult>& result,
                                   const LiveClientInputs& inputs);
    // The tracking HUD's update after the match-UI step, and its report line to the log.
    void update_tracking_hud(drav_host_api::ProductHost& host, float delta);

    // ---- Front-end actions, the title arena and the return to the title.
    std::expected<void, std::uint32_t> apply_frontend_action(drav_host_api::ProductHost& host,
                                                             frontend::FrontendAction action);
    void toggle_recording(drav_host_api::ProductHost& host);
    void request_frontend_arena(std::int32_t step);
    std::expected<void, std::uint32_t> poll_frontend_arena(drav_host_api::ProductHost& host,
                                                           float delta);
    void return_to_title(drav_host_api::ProductHost& host);
    // One frame of a join in progress (`seconds`: the host's whole frame time): the match once
    // the host answers; a refusal, a timeout or leaving the screen ends the join and puts the
    // network back as the screen had it.
    void advance_connection_attempt(drav_host_api::ProductHost& host, float seconds);
    // The match session's LAN watch: a joined LAN War whose host is gone goes back to the title
    // with the reason on it.
    std::expected<void, std::uint32_t> watch_lan_session(drav_host_api::ProductHost& host,
                                                         float delta);

    // ---- Official play: steps 5 to 8 of the frame.
    std::expected<void, std::uint32_t> advance_official_play(drav_host_api::ProductHost& host,
                                                             float delta);
    std::expected<void, std::uint32_t> advance_official_play(drav_host_api::ProductHost& host,
                                                             float delta,
                                                             const OfficialHealth& health);

    // ---- The tooling step: the tooling component's update (the editor's reload and selection,
    // the tooling camera) and publish (the asset preview's orbit and publication).
    std::expected<void, std::uint32_t> advance_tooling(drav_host_api::ProductHost& host,
                                                       float delta);

    // ---- Frontend scenarios. True on failure.
    bool configure_frontend_scenario(drav_host_api::ProductHost& host,
                                     const FrontendScenario& scenario);
    bool report_direct_screen_ready(drav_host_api::ProductHost& host);

    // ---- Scripted starts once the initial arena is in.
    std::expected<void, std::uint32_t> start_gameplay_scenario(drav_host_api::ProductHost& host);
    std::expected<void, std::uint32_t> start_playtest(drav_host_api::ProductHost& host);
    void set_fixture_hooks(std::unique_ptr<ServerFixtureHooks> hooks);

    // ---- The driven command. The local command as the automatic steps shape it, between the live
    // command's composition and its submission (84, or 65 for a failed quick-play confirmation):
    // the lobby runs', the quick-play ready, the network launch's drivers', the installed hooks',
    // then the launch scenario's drivers' and its launch runs'. The drivers' step after the world
    // presentation, before the other hooks'.
    std::expected<void, std::uint32_t> shape_driven_command(drav_host_api::ProductHost& host,
                                                            LiveCommand& command,
                                                            float frame_seconds);
    std::expected<void, std::uint32_t> tick_scenario_drivers(drav_host_api::ProductHost& host,
                                                             float frame_seconds);
    // The launch scenario, and in place of the previous one's the drivers the registry installs
    // for it: the registry's code when it refuses, 84 for a hook that is not a launch driver.
    std::expected<void, std::uint32_t> set_launch_scenario(
        std::optional<FrontendScenario> scenario);
    // In place of the previous launch's, the drivers the registry installs for a network launch's
    // acceptance word (none for 0, a local launch's): the registry's code when it refuses, 84 for
    // a hook that is not a launch driver.
    std::expected<void, std::uint32_t> set_network_drivers(std::uint32_t word);
    // The lobby runs' command, first in the frame's command and not while the network's
    // activation is delayed.
    std::expected<void, std::uint32_t> shape_lobby_run_command(drav_host_api::ProductHost& host,
                                                               LiveCommand& command,
                                                               float frame_seconds);
    // The installed scenario hooks' steps, in their order (the first error ends the frame): on the
    // player's controls before the live command is composed, after the relay's step, after the
    // world presentation (with the frame's step) and after the frame's publication.
    std::expected<void, std::uint32_t> prepare_scenario_hooks(drav_host_api::ProductHost& host);
    std::expected<void, std::uint32_t> relay_scenario_hooks(drav_host_api::ProductHost& host);
    std::expected<void, std::uint32_t> tick_scenario_hooks(drav_host_api::ProductHost& host,
                                                           float frame_seconds);
    std::expected<void, std::uint32_t> publish_scenario_hooks(drav_host_api::ProductHost& host);
    // The runs the registry arms for the launch scenario whose match starts, installed after the
    // start-up's hooks and started once the scenario's fixture is armed (84 when one refuses).
    std::expected<void, std::uint32_t> start_launch_runs(drav_host_api::ProductHost& host,
                                                         const FrontendScenario& scenario);
    // The lobby runs the registry arms for a network launch's lobby word, in place of those an
    // earlier launch armed (none for word 0 or a launch that is not a network one): the registry's
    // code when it refuses, 84 for a hook that is not a lobby run.
    std::expected<void, std::uint32_t> arm_lobby_runs(std::uint8_t lobby_kind);
    // The launch runs' command once the launch scenario's steps run, with the frame's step: true
    // when one took it.
    std::expected<bool, std::uint32_t> shape_launch_run_command(drav_host_api::ProductHost& host,
                                                                LiveCommand& command,
                                                                float frame_seconds);
    // The hooks the launch installed; none in a normal game.
    std::size_t installed_scenario_hooks() const noexcept { return scenario_hooks_.size(); }
    // The drivers of the launch scenario; none without one.
    std::size_t installed_scenario_drivers() const noexcept { return scenario_drivers_.size(); }
    // The drivers of the network launch's word; none without one.
    std::size_t installed_network_drivers() const noexcept { return network_drivers_.size(); }
    // The full-match performance run: the world presentation's effect record (re)started for
    // the relay's replication epoch; the report's line on the frames that write one (81).
    void prepare_full_match_epoch();
    // The hooks' cameras placed on the arena presentation before the publish; whether a hook
    // has the arena published alone.
    std::expected<void, std::uint32_t> place_scenario_hook_cameras(
        drav_host_api::ProductHost& host);
    bool scenario_hooks_show_arena_alone() const noexcept;
    std::expected<void, std::uint32_t> publish_full_match_performance(
        drav_host_api::ProductHost& host);
    const FullMatchReport& full_match_report() const noexcept { return full_match_report_; }
    // ---- The frame's camera and pilot routing.
    // None stands for the camera of kind 2.
    std::optional<drav_presentation::Camera> live_camera() const;
    PilotState pilot_state() const;

    // ---- State the tests and the frame read.
    StartupLoadingState loading_state() const noexcept { return loading_; }
    bool client_initialised() const noexcept { return client_initialised_; }
    // The sound's side of the application: the beam evidence switch, the assets' profiles and the
    // cue statistics.
    const GameAudioComponent& audio_component() const noexcept { return *audio_; }
    const GameArenaOwner& arena_owner() const noexcept { return owner_; }
    GameArenaOwner& arena_owner() noexcept { return owner_; }
    const GameArenaLibrary* arena_library() const noexcept { return library_.get(); }
    GameArenaLibrary* arena_library() noexcept { return library_.get(); }
    arena_presentation::ArenaPresentation& arena_presentation() noexcept { return *presentation_; }
    const PresentationSettings& presentation_settings() const noexcept { return settings_; }
    const PlayerSettings& player_settings() const noexcept { return player_settings_; }
    GameFrontend& frontend() noexcept;
    Frontend& frontend_component() noexcept { return *front_; }
    // The match UI: the overlay the arena frame draws and the state the application keeps.
    MatchUiComponent& match_ui_component() noexcept { return *match_ui_; }
    WorldPresentation& world_presentation() noexcept { return *world_; }
    RenderedPresentationRelay& relay() noexcept;
    bool hold_flag() const noexcept { return hold_; }
    // The tooling: its state (none without a tooling launch) and its camera.
    const tooling::GameTooling* tooling() const noexcept;
    ToolingComponent& tooling_component() noexcept { return *tooling_; }
    const std::optional<FrontendScenario>& launch_scenario() const noexcept {
        return launch_scenario_;
    }
    const std::optional<LocalLaunchSpec>& local_launch_spec() const noexcept { return local_spec_; }
    const std::optional<CommunityLaunch>& community_launch() const noexcept { return community_; }
    std::optional<std::uint8_t> hosted_team_size() const noexcept { return hosted_team_size_; }
    // The match's session: the network's kind and endpoint, the hosted authority and its content
    // server.
    MatchSession& match_session() noexcept { return *session_; }
    const MatchSession& match_session() const noexcept { return *session_; }
    std::uint8_t network_kind() const noexcept;
    drav_server::rendered::RenderedServerAuthority* hosted_server() noexcept;
    std::uint8_t live_view() const noexcept { return live_view_; }
    std::optional<float> activation_delay() const noexcept { return activation_delay_; }
    bool teammate_label() const noexcept { return teammate_label_; }
    bool quick_play_active() const noexcept { return quick_play_.active; }
    QuickPlayControl& quick_play() noexcept { return quick_play_; }
    // None while no loading status text is showing.
    std::optional<LoadingStatus>& loading_status() noexcept { return loading_status_; }
    CommunityLobby& lobby() noexcept { return lobby_; }
    // The placement preview is the game controls' deployable operator.
    DeployableOperatorControl& operator_control() noexcept { return controls_.deployable; }
    tactical_designation::State& designation() noexcept { return designation_; }
    const GameControls& target_lock() const noexcept { return controls_; }
    // The command the client network sends with its next input message.
    const LiveCommand& pending_live_command() const noexcept { return pending_command_; }
    const std::optional<GameArenaCatalogue>& catalogue() const noexcept { return catalogue_; }
    drav_client::client_application::ClientApplication& client() noexcept { return *client_; }
    // The official-join activation delay: 0 idle, 1 armed, 2 counting, and its remaining time.
    std::uint8_t activation_state() const noexcept { return activation_state_; }
    float activation_remaining() const noexcept { return activation_remaining_; }
    void arm_activation_delay(float seconds) noexcept {
        activation_delay_ = seconds;
        activation_state_ = 1;
        activation_remaining_ = 0.0f;
    }
    const std::optional<drav_presentation::Camera>& tooling_camera() const noexcept;
    // Frames that went past the loading step.
    std::uint64_t running_frames() const noexcept { return running_frames_; }
    std::uint8_t pilot_reason() const noexcept { return pilot_reason_; }
    bool live_pilot() const noexcept { return live_pilot_; }
    // The live-pilot flag that the frame's pilot routing sets, for tests of the composition.
    void set_live_pilot_for_test(bool live) noexcept { live_pilot_ = live; }
    std::uint8_t local_team() const noexcept;
    // Whether the arena presentation was configured for the current arena.
    bool presentation_configured() const noexcept;

  private:
    struct InitializeSteps;
    struct HookActions;
    struct UpdateSteps;
    struct ActionBridge;
    struct OfficialSteps;
    struct RelaySteps;
    struct LiveControlSteps;
    struct ToolingBridge;

    std::expected<bool, std::uint32_t> loading_step(drav_host_api::ProductHost& host);
    std::expected<bool, std::uint32_t> model_bootstrap_step(drav_host_api::ProductHost& host);
    std::expected<bool, std::uint32_t> packaged_catalogue_step(drav_host_api::ProductHost& host);
    std::expected<bool, std::uint32_t> initial_arena_step(drav_host_api::ProductHost& host);
    std::expected<bool, std::uint32_t> start_packaged_launch(drav_host_api::ProductHost& host);
    std::expected<void, std::uint32_t> publish_loading_frame();
    void raise_startup_cancels();
    // The local launch's arena path becomes the current arena's catalogue file.
    void follow_launch_arena();
    // Shutdown's parts, in the order it runs them.
    void shutdown_arenas(drav_host_api::ProductHost& host);
    void shutdown_servers(drav_host_api::ProductHost& host);
    void shutdown_match(drav_host_api::ProductHost& host);
    bool arm_scenario_hook(drav_host_api::ProductHost& host, const FrontendScenario& scenario);
    // What the scenario hooks read this frame.
    RuntimeView runtime_view(float frame_seconds = 0.0f) const noexcept;
    // Whether the playtest start arms a fixture on the hosted server for an armed scenario or an
    // installed hook.
    bool playtest_start_fixture() const noexcept;
    std::expected<void, std::uint32_t> publish_arena_frame(float delta);
    bool frontend_shown(bool with_world) const noexcept;
    // What the match UI reads of the rest of the game this frame.
    MatchUiContext match_ui_context(drav_host_api::ProductHost& host,
                                    const std::optional<WorldPresentationResult>& result) const;
    // The interpolation's underruns over the match, once, when it ends (game over or leaving).
    void log_interpolation_summary(drav_host_api::ProductHost& host);

    // Screens and the player.
    std::unique_ptr<Frontend> front_;
    std::unique_ptr<MatchUiComponent> match_ui_;
    GameControls controls_;
    PlayerSettings player_settings_;
    CommunityLobby lobby_;

    // Network and match.
    std::unique_ptr<drav_client::client_application::ClientApplication> client_;
    bool client_initialised_ = false;
    // Set by initialize, cleared by shutdown: only a started application has a scene to retire.
    bool started_ = false;
    std::unique_ptr<MatchSession> session_;
    std::optional<FrontendScenario> launch_scenario_;
    std::optional<LocalLaunchSpec> local_spec_;
    std::optional<CommunityLaunch> community_;
    std::optional<std::uint8_t> hosted_team_size_;
    FullMatchReport full_match_report_;
    std::optional<float> activation_delay_;
    bool teammate_label_ = false;
    QuickPlayControl quick_play_;
    std::optional<LoadingStatus> loading_status_;
    std::uint8_t activation_state_ = 0;
    float activation_remaining_ = 0.0f;
    bool quick_play_ui_line_ = false;
    std::uint8_t live_view_ = 255;

    // Arena.
    GameArenaOwner owner_;
    std::optional<Pending> catalogue_pending_;
    std::optional<GameArenaCatalogue> catalogue_;
    std::optional<GameArenaLaunch> arena_launch_;
    std::unique_ptr<GameArenaLibrary> library_;
    // Retirement of obsolete sector resources, and the shared views its requests are built from.
    SectorRetirement retirement_;
    SharedManifest residency_manifest_view_;
    std::shared_ptr<const std::vector<drav_residency::ResourceId>> in_use_view_;
    // This frame's ids in use, gathered every frame; the view above is replaced only on a change.
    std::vector<drav_residency::ResourceId> in_use_scratch_;
    StartupLoadingState loading_ = StartupLoadingState::Running;
    // What the arena presentation shows: the candidate and the record made for it.
    const GameArenaCandidate* presented_ = nullptr;
    std::shared_ptr<const arena_presentation::ActiveArena> presented_arena_;
    // The candidate the presentation was last configured for.
    const GameArenaCandidate* configured_ = nullptr;
    PresentationSettings settings_;
    // The match interface's inputs that the presentation settings carry.
    struct LiveMatchInputs {
        std::optional<arena_presentation::CockpitSubject> cockpit_subject;
        std::uint8_t camera_view_mode = 0;
    } live_match_inputs_;

    // Sound and presentation; the evidence switch is read first.
    std::unique_ptr<GameAudioComponent> audio_;
    std::unique_ptr<arena_presentation::ArenaPresentation> presentation_;
    std::unique_ptr<WorldPresentation> world_;
    std::optional<std::string> progressive_scene_;
    bool render_lod_ = true;

    // Live controls and the match UI.
    tactical_designation::State designation_;
    std::optional<drav_presentation::Camera> previous_aim_camera_;
    // The actions the frame's composition read; the world presentation's camera sees the same.
    drav_player_input::ActionSnapshot live_actions_{};
    const GameArenaCandidate* collision_arena_ = nullptr;
    std::unique_ptr<arena_data::ArenaCollisionQueryScratch> collision_scratch_;
    struct Placement {
        live_controls::PlacementPoint point;
        std::int32_t y = 0;
        std::int32_t yaw = 0;
        std::uint8_t kind = 0;
        std::optional<live_controls::PlacementPoint> anchor;
        bool pointer_used = false;
        std::array<std::int32_t, 2> pointer{};
        std::optional<DeployableRequestRecord> pending;
        std::uint8_t pending_state = kNoDeployableRequest;
        std::uint32_t acknowledged_sequence = 0;
        std::optional<RelayReceivedView::OperatorRecord> acknowledgement;
        float feedback_hold = 0.0f;
    } placement_;
    bool control_flag_ = false;
    LiveCommand pending_command_;
    drav_protocol::InputControlState submitted_pilot_{};

    // Frame state.
    bool title_ready_ = false;
    std::optional<bool> last_title_ready_;
    std::uint8_t pilot_reason_ = 1;
    bool live_pilot_ = false;
    bool hold_ = false;
    std::uint32_t drawable_height_ = 0;
    std::uint64_t running_frames_ = 0;

    // Tooling and acceptance.
    std::unique_ptr<ToolingComponent> tooling_;
    std::unique_ptr<ServerFixtureHooks> fixture_hooks_;
    const ScenarioRegistry* scenario_registry_ = nullptr;
    ScenarioHooks scenario_hooks_;
    // The launch scenario's drivers, apart from the hooks so that a hook's step may name a new
    // launch scenario.
    ScenarioHooks scenario_drivers_;
    // The network launch's drivers: their command right after the quick-play ready's.
    ScenarioHooks network_drivers_;
    // The quick-play automatic ready; the lobby ready the scripted steps share.
    QuickPlayReady quick_play_ready_;
    bool lobby_ready_marked_ = false;
};

}  // namespace drav_game_product
