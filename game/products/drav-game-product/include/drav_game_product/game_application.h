#pragma once
// GameApplication: the one application object behind the game's entry tables. It owns the
// game's components and calls them in the frame's fixed order: the arena session's loading step
// (while loading goes on the frame ends there), then, with the client, the pilot routing, the
// client, the match session's LAN watch, official play, the front end and the title arena, the
// live controls' command with the scenario runs' shaping, the hosted server, the content server,
// the relay, the scenario runs, the world presentation with the full-match report and the
// camera; then the tooling, the match UI with its tracking HUD, the arena frame's publication,
// the residency report, the scenario runs' last step and the arena session's retirement. What
// spans components (starting and switching the network, the front end's actions, the return to
// the title) stays here. The host calls it only on its main thread; the workers the components
// start hand results back through join handles.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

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
}
namespace drav_presentation {
struct Camera;
struct PresentationFrame;
}  // namespace drav_presentation
namespace drav_client_network {
class RenderedNetworkConfig;
}
namespace drav_client::client_application {
class ClientApplication;
}
namespace drav_game_product::arena_presentation {
class ArenaPresentation;
}
namespace drav_game_product::frontend {
struct FrontendAction;
}

namespace drav_game_product {

class ArenaSession;
class Frontend;
class GameAudioComponent;
class LiveControlsComponent;
class MatchSession;
class MatchUiComponent;
class OfficialPlay;
class ScenarioRuns;
class ToolingComponent;
class WorldPresentation;
struct GameArenaCandidate;
struct GameLaunch;
struct LiveClientInputs;
struct LiveCommand;
struct LoadedArenaLaunch;
struct MatchUiContext;
struct OfficialHealth;
struct PilotState;
struct PresentationSettings;
struct RuntimeView;
struct ScenarioRegistry;
struct WorldPresentationResult;
enum class ScenarioStep : std::uint8_t;

class GameApplication {
  public:
    // A normal game, or a launch whose scenario hooks `registry` installs at start-up.
    GameApplication();
    explicit GameApplication(const ScenarioRegistry* registry);
    ~GameApplication();
    GameApplication(const GameApplication&) = delete;
    GameApplication& operator=(const GameApplication&) = delete;

    // ---- ProductApplication, ProductPresentation and ProductAudio.
    std::expected<void, std::uint32_t> initialize(drav_host_api::ProductHost& host);
    std::expected<void, std::uint32_t> update(drav_host_api::ProductHost& host, double time,
                                              float delta);
    void shutdown(drav_host_api::ProductHost& host);
    const drav_presentation::PresentationFrame& presentation() const noexcept;
    static bool composition(drav_entry_abi::RawRenderCompositionV1& record);
    const drav_audio::AudioFrame& audio() const noexcept;
    drav_audio::AudioProfile audio_profile(const drav_audio::AudioAssetLocator& locator) const;
    drav_entry_abi::AudioResidency audio_residency(const drav_audio::AudioSource& source) const;
    void audio_playback(const drav_audio::AudioSource& source, std::uint32_t state);

    // ---- The components and the client.
    ArenaSession& arena_session() noexcept { return *arena_; }
    MatchSession& match_session() noexcept { return *session_; }
    OfficialPlay& official_play() noexcept { return *official_; }
    Frontend& frontend() noexcept { return *front_; }
    LiveControlsComponent& live_controls() noexcept { return *live_; }
    ScenarioRuns& scenario_runs() noexcept { return *scenarios_; }
    WorldPresentation& world_presentation() noexcept { return *world_; }
    MatchUiComponent& match_ui_component() noexcept { return *match_ui_; }
    const GameAudioComponent& audio_component() const noexcept { return *audio_; }
    ToolingComponent& tooling_component() noexcept { return *tooling_; }
    arena_presentation::ArenaPresentation& arena_presentation() noexcept { return *presentation_; }
    drav_client::client_application::ClientApplication& client() noexcept { return *client_; }
    bool client_initialised() const noexcept { return client_initialised_; }
    // The arena frame's hold flag and the frames past the loading step.
    bool hold_flag() const noexcept { return hold_; }
    std::uint64_t running_frames() const noexcept { return running_frames_; }

    // ---- The arenas: the initial one and what starts on it, a candidate activated (a runtime
    // activation writes its lines), the presentation configured (false when not; 70 or the
    // publication's code) and the packaged library adopted.
    std::expected<void, std::uint32_t> finish_initial_arena(
        drav_host_api::ProductHost& host, std::unique_ptr<GameArenaCandidate> candidate);
    bool activate_arena(const GameArenaCandidate* candidate);
    bool activate_arena_for_runtime(drav_host_api::ProductHost& host,
                                    const GameArenaCandidate* candidate);
    std::expected<bool, std::uint32_t> configure_arena_presentation(
        const GameArenaCandidate* candidate, const PresentationSettings& settings);
    std::expected<void, std::uint32_t> adopt_packaged_arena_library(
        drav_host_api::ProductHost& host, std::optional<LoadedArenaLaunch> loaded);

    // ---- The network: the launch (0 success, 1 failure; consumed), a switch (network_result),
    // and the relay's step (`clock_dt`: the interpolation clock's frame time where it differs).
    std::uint8_t configure_game_network_launch(drav_host_api::ProductHost& host, GameLaunch launch);
    std::uint8_t configure_rendered_network(drav_host_api::ProductHost& host,
                                            const drav_client_network::RenderedNetworkConfig& c);
    std::expected<void, std::uint8_t> pump_presentation_relay(
        drav_host_api::ProductHost& host, double time, float dt,
        std::optional<float> clock_dt = std::nullopt);
    void refresh_received_view();

    // ---- The live match: the command composed and submitted (255, or 2 when the hosted server
    // refused it), the world presentation, the match UI's step (the scoreboard or map-ready
    // flag) and its tracking HUD, the frame's camera (none: the camera of kind 2) and pilot.
    LiveCommand compose_live_controls(float delta, const LiveClientInputs& inputs);
    std::uint8_t submit_rendered_network_command(drav_host_api::ProductHost& host,
                                                 LiveCommand command);
    std::expected<WorldPresentationResult, std::uint32_t> update_world_presentation(
        drav_host_api::ProductHost& host, float delta);
    bool synchronize_live_match_ui(drav_host_api::ProductHost& host, float delta,
                                   const std::optional<WorldPresentationResult>& result,
                                   const LiveClientInputs& inputs);
    void update_tracking_hud(drav_host_api::ProductHost& host, float delta);
    std::optional<drav_presentation::Camera> live_camera() const;
    PilotState pilot_state() const;

    // ---- The front end's actions, the title arena, the return to the title, a join in progress
    // (`seconds`: the host's whole frame time), a joined LAN War's end, official play, tooling.
    std::expected<void, std::uint32_t> apply_frontend_action(drav_host_api::ProductHost& host,
                                                             frontend::FrontendAction action);
    void toggle_recording(drav_host_api::ProductHost& host);
    void request_frontend_arena(std::int32_t step);
    std::expected<void, std::uint32_t> poll_frontend_arena(drav_host_api::ProductHost& host,
                                                           float delta);
    void return_to_title(drav_host_api::ProductHost& host);
    void advance_connection_attempt(drav_host_api::ProductHost& host, float seconds);
    std::expected<void, std::uint32_t> watch_lan_session(drav_host_api::ProductHost& host,
                                                         float delta);
    std::expected<void, std::uint32_t> advance_official_play(drav_host_api::ProductHost& host,
                                                             float delta,
                                                             const OfficialHealth& health);
    std::expected<void, std::uint32_t> advance_tooling(drav_host_api::ProductHost& host,
                                                       float delta);

    // ---- The scenario runs: the playtest start, the driven command (84, or 65 for a failed
    // quick-play confirmation) and one hook point over this frame's view.
    std::expected<void, std::uint32_t> start_playtest(drav_host_api::ProductHost& host);
    std::expected<void, std::uint32_t> shape_driven_command(drav_host_api::ProductHost& host,
                                                            LiveCommand& command,
                                                            float frame_seconds);
    std::expected<void, std::uint32_t> run_scenario_step(drav_host_api::ProductHost& host,
                                                         ScenarioStep step,
                                                         float frame_seconds = 0.0f);

  private:
    struct InitializeSteps;
    struct UpdateSteps;
    struct LoadingBridge;
    struct HookActions;
    struct StartSteps;
    struct LaunchSteps;
    struct ActionBridge;
    struct OfficialBridge;
    struct RelaySteps;
    struct ToolingBridge;
    struct ShutdownSteps;

    RuntimeView runtime_view(float frame_seconds = 0.0f) const noexcept;
    // Whether the server's offer is the arena shown, once the client checked the server's map.
    bool server_map_shown() const;
    std::expected<void, std::uint32_t> publish_arena_frame(float delta);
    MatchUiContext match_ui_context(drav_host_api::ProductHost& host,
                                    const std::optional<WorldPresentationResult>& result) const;
    // The interpolation's underruns over the match, once, when it ends (game over or leaving).
    void log_interpolation_summary(drav_host_api::ProductHost& host);

    // Destroyed in reverse: the scenario runs and the tooling first, the front end last.
    std::unique_ptr<Frontend> front_;
    std::unique_ptr<MatchUiComponent> match_ui_;
    std::unique_ptr<LiveControlsComponent> live_;
    std::unique_ptr<OfficialPlay> official_;
    std::unique_ptr<drav_client::client_application::ClientApplication> client_;
    std::unique_ptr<MatchSession> session_;
    std::unique_ptr<ArenaSession> arena_;
    std::unique_ptr<GameAudioComponent> audio_;
    std::unique_ptr<arena_presentation::ArenaPresentation> presentation_;
    std::unique_ptr<WorldPresentation> world_;
    std::unique_ptr<ToolingComponent> tooling_;
    std::unique_ptr<ScenarioRuns> scenarios_;
    bool client_initialised_ = false;
    // Set by initialize, cleared by shutdown: only a started application has a scene to retire.
    bool started_ = false;
    // The title-residency line's last state, the arena frame's hold and the frames run.
    std::optional<bool> last_title_ready_;
    bool hold_ = false;
    std::uint64_t running_frames_ = 0;
};

}  // namespace drav_game_product
