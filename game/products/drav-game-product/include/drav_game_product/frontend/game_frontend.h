#pragma once
// The game's front end: the title menu with the title cinematic behind it, the LAN directory,
// direct connect, the official-play and settings screens, the systems archive and the in-match
// system menu. It owns all menu state, reads one frame of player input per update and answers
// at most one FrontendAction, which the application carries out in the same frame; it changes
// nothing outside its own state. Drawing (`publish`) keeps no state between frames.

// Heavy includes: derives from the arena frontend and holds every screen's menu state by value

#include "drav_game_product/arena_presentation/frame_inputs.h"
#include "drav_game_product/community/snapshot.h"
#include "drav_game_product/frontend/frontend_action.h"
#include "drav_game_product/frontend/official.h"
#include "drav_game_product/frontend/screen.h"
#include "drav_game_product/frontend/settings.h"
#include "drav_game_product/frontend/systems_archive.h"
#include "drav_host_api/desktop_settings.h"
#include "drav_host_api/input.h"
#include "drav_player_input/action.h"
#include "drav_presentation/push_outcome.h"
#include "drav_presentation/scene.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drav_client_network::client_network {
struct RenderedLanServer;
}
namespace drav_ship_data {
class PreparedShip;
}
namespace drav_host_api {
class ProductHost;
}

namespace drav_game_product::frontend {

struct LanServerRow {
    std::string label;  // "{name} // {humans}/{max} // {arena} // {host}:{port} // {PHASE}"
    std::string host;   // at most 63 bytes
    std::uint16_t port = 0;
};

struct FrontendArenaEntry {
    std::string arena_id;
    std::array<std::uint8_t, 32> artifact_sha256{};
};

// The title map change's steps, in order.
enum class FrontendArenaTransition : std::uint8_t {
    Idle = 0,
    Queued = 1,
    Preparing = 2,
    FadingOut = 3,
    SwapPending = 4,
    Activating = 5,
    FadingIn = 6,
};

// The map-change bookkeeping: the requested arena (the one the title shows), the target and
// prepared ones while a change runs, its step, timer and progress, and its two flags.
struct FrontendMapTransition {
    FrontendArenaTransition state = FrontendArenaTransition::Idle;
    std::optional<std::string> requested;
    std::optional<std::string> target;
    std::optional<std::string> prepared;
    float timer = 0.0f;
    float progress = 1.0f;
    bool started = false;
    bool failed = false;
};

// The title arena as the cinematic reads it: the candidate's identity and its size.
struct TitleArena {
    const void* identity = nullptr;
    std::uint32_t width_cells = 0;
    std::uint32_t depth_cells = 0;
    std::uint32_t unit_size = 0;
};

inline constexpr std::size_t kTitleShotCount = 5;

struct TitleShotRecord {
    drav_presentation::Vec3 eye;
    drav_presentation::Vec3 target;
    float fov_degrees = 0.0f;
    float near_clip = 0.0f;
    float far_clip = 0.0f;
    drav_presentation::Vec3 ship;  // (X, 0, Z)
    float lighting = 1.0f;         // 0.035 to 1.0
    bool ship_shown = false;
};

struct TitleShotLog {
    std::uint8_t order = 0;
    bool ship_shown = false;
    float lighting = 0.0f;
    float near_clip = 0.0f;
};

// The looping title flight's state.
struct TitleCinematic {
    std::optional<TitleArena> running_arena;
    std::uint8_t shot = 0;
    float shot_seconds = 0.0f;
    float overview_hold_seconds = 0.0f;
    float reveal_hold_seconds = 0.0f;
    float wait_fade = 0.0f;
    std::uint8_t captures_done = 0;
    std::optional<std::uint8_t> last_logged_shot;
    std::optional<TitleShotLog> pending_shot_log;
    bool title_residency_ready = true;
    std::optional<TitleShotRecord> shot_record;
};

// The record of shot `order` at `progress` (0 to 1) over the arena; the lighting follows the
// larger of the progress and the wait fade.
TitleShotRecord title_shot(std::uint8_t order, float progress, float wait_fade, bool reduced,
                           const TitleArena& arena);

// The shot names in playing order and their lengths in seconds.
std::string_view title_shot_name(std::uint8_t order) noexcept;
float title_shot_seconds(std::uint8_t order) noexcept;

// One frame's input as the front end reads it.
struct FrontendFrame {
    const drav_player_input::ActionSnapshot& actions;
    const drav_host_api::PhysicalInputSnapshot& input;
    std::span<const drav_client_network::client_network::RenderedLanServer> lan_servers;
};

struct ArenaSelection {
    std::string name;
    std::size_t index = 0;
    std::size_t count = 1;
};

// What the drawing needs of the arena presentation's active arena.
struct FrontendArenaScene {
    std::string_view arena_id;
    std::array<std::uint8_t, 32> identity{};
    const arena_data::PreparedArenaData* data = nullptr;
};

class GameFrontend final : public arena_presentation::GameFrontend {
  public:
    static constexpr std::size_t kLanRows = 6;
    static constexpr std::size_t kEndpointScalars = 260;
    static constexpr std::string_view kSelectMode = "SELECT A DEPLOYMENT MODE";

    GameFrontend();

    // The title menu's acceptance setting: reduced motion (a still camera) or the showcase with
    // its capture holds, and the flight's time scale.
    struct Showcase {
        float time_scale = 1.0f;
        bool reduced = false;
    };
    using ArchiveView = SystemsArchive;

    std::size_t selected_option = 0;
    std::uint8_t team_size = 6;
    bool local_play_ready = false;
    bool in_match = false;
    std::string status_line{kSelectMode};
    // A join's progress or failure, which the LAN directory shows in place of its search status
    // until the screen changes.
    std::string connection_status;
    std::string direct_endpoint = "127.0.0.1:47070";
    std::vector<LanServerRow> lan_servers;
    std::string code_entry;
    PlayerSettingsMenu settings_menu;
    SystemsArchive archive;
    std::vector<FrontendArenaEntry> arenas;
    std::optional<std::size_t> map_request;
    FrontendMapTransition map_transition;
    float recording_notice_seconds = 0.0f;
    bool recording_snapshot_seen = false;
    std::string last_recording_text;
    // The official screen's connection message while a join runs (drawn by the official screen).
    std::string official_message;
    // Under it, the server's address and the seconds the join has taken (set by the application).
    std::string official_progress;
    bool official_connection = false;
    // The official-play screen: the recovery surface after a failed official join, the front
    // end's copy of the lobby snapshot and the retained document.
    std::optional<QuickPlayRecoverySurface> quick_play_recovery;
    std::optional<CommunitySnapshot> community;
    OfficialUi official;
    TitleCinematic title_cinematic;
    std::optional<Showcase> showcase;
    // The arena the presentation shows, which the map selector names; set by the application.
    std::string shown_arena_id;
    std::array<std::uint8_t, 32> shown_arena_identity{};

    FrontendScreen current_screen() const noexcept { return static_cast<FrontendScreen>(screen); }
    // Coming back to the title from anywhere else asks again for a mode: a status line the
    // title shows was set on the title itself, or by the return that ended what came before it.
    void set_screen(FrontendScreen value) {
        if (value == FrontendScreen::Title && current_screen() != FrontendScreen::Title) {
            status_line = kSelectMode;
        }
        screen = static_cast<std::uint8_t>(value);
        selected_option = 0;
        connection_status.clear();
    }

    // Back to the title from screen `from`, on the title row that opens it, asking again for a
    // mode.
    void back_to_title(FrontendScreen from);

    FrontendAction update(const FrontendFrame& frame, float dt,
                          const std::optional<TitleArena>& title_arena);
    std::size_t option_count() const;
    FrontendAction activate();
    FrontendAction adjust_horizontal(std::int8_t direction);
    FrontendAction apply_settings_event(SettingsEvent event);
    std::string_view help() const;
    std::uint32_t status_color() const;
    ArenaSelection arena_selection(std::string_view shown_arena_id,
                                   const std::array<std::uint8_t, 32>& shown_identity) const;
    void open_settings(const PlayerSettings& settings,
                       const drav_host_api::PhysicalInputSnapshot& input, bool from_match);
    void accept_recording_snapshot(const drav_host_api::GameplayRecordingSnapshot& snapshot,
                                   float dt);
    // The settings screens' views of the host's graphics settings and of the track heard now.
    void accept_graphics_settings(const std::optional<drav_host_api::GraphicsSettings>& graphics);
    void accept_now_playing(const std::optional<music::MusicNowPlaying>& now_playing);
    // The input of the latest settings frame (from opening on), whose controllers the settings
    // rows, banner and badge name.
    const drav_host_api::PhysicalInputSnapshot& settings_input() const noexcept {
        return settings_input_;
    }
    void reset_arena_transition(std::optional<std::string> arena_id);
    void fail_arena_transition();
    std::optional<std::string> settings_acceptance_opened_log() const;

    // Official play. The options offered now with their menu labels; the action of the option
    // at selected_option.
    std::vector<std::pair<OfficialOption, std::string>> official_options() const;
    FrontendAction activate_official();
    // The result of a clipboard copy the application carried out.
    void clipboard_feedback(bool copied);
    // Raises the recovery surface after a failed official join.
    void enter_quick_play_recovery(std::string_view code, std::string_view diagnostics);
    // Takes the lobby's snapshot of this frame.
    void synchronize_community(CommunitySnapshot snapshot);
    // The screenshot fixtures of code entry: party code (true) or device link (false).
    void configure_code_entry_fixture(bool party_code);
    // The application's frame of the official screen (nothing on other screens): the UI scale
    // from the window, the code fields emptied once linked or in a party, then the view built
    // with the service's base address and synchronised with the host's text measurement.
    void refresh_official(drav_host_api::ProductHost& host,
                          std::optional<std::string_view> base_address);
    // Carries out a code field's clipboard action (copy, cut or paste) on the host clipboard.
    void community_clipboard(drav_host_api::ProductHost& host, drav_ui::UiTextEditAction action);
    // Opens the archive on a subject with the chosen state, focus and clean-capture flag, as a
    // launch scenario asks. False (nothing changed) for a subject out of range, a state out of
    // range or given for a subject without states, or a focus out of range.
    bool open_archive_scenario(std::size_t subject, std::size_t focus, std::size_t state,
                               bool clean_capture);

    // The title cinematic's acceptance log lines; each returns a pending line once.
    std::optional<std::string> take_title_acceptance_shot_log();
    std::optional<std::string> take_title_acceptance_capture_log();
    // The shot record as the scene camera: no explicit up vector, lens offset 0. Present while
    // the screen is Title and a record is published.
    std::optional<drav_presentation::Camera> title_camera() const;

    // Draws the current screen into the frame.
    drav_presentation::PushOutcome publish(drav_presentation::PresentationDraft& draft,
                                           const drav_ship_data::PreparedShip* ship,
                                           const FrontendArenaScene& scene);

    // The arena frame's seam.
    bool publish(drav_presentation::PresentationDraft& draft,
                 const arena_presentation::ShipCatalogueView& catalogue,
                 const drav_ship_data::PreparedShip* view,
                 const arena_data::PreparedArenaData& arena) override;
    bool publish_title_ship(drav_presentation::PresentationDraft& draft,
                            const drav_ship_data::PreparedShip& view) override;
    std::string recording_status_detail() const override;
    std::string format_recording_bytes(std::uint64_t bytes) const override;

    // The systems archive's frame: the subject's meshes, then (unless a clean capture) the 2D
    // frame, the subject's copy and its action buttons.
    drav_presentation::PushOutcome publish_archive(drav_presentation::PresentationDraft& draft,
                                                   const drav_ship_data::PreparedShip* ship,
                                                   const FrontendArenaScene& scene);

  private:
    void title_step(float dt, const std::optional<TitleArena>& title_arena);
    void lan_step(const FrontendFrame& frame);
    void endpoint_step(const FrontendFrame& frame);
    FrontendAction pointer_step(const FrontendFrame& frame);
    FrontendAction keyboard_step(const FrontendFrame& frame);
    FrontendAction archive_step(const FrontendFrame& frame, float dt);
    FrontendAction settings_step(const FrontendFrame& frame, float dt);
    FrontendAction official_step(const FrontendFrame& frame);
    void sync_presentation_fields();

    drav_host_api::GameplayRecordingSnapshot recording_snapshot_;
    // The input of the latest settings frame, whose controllers the settings drawing names.
    drav_host_api::PhysicalInputSnapshot settings_input_;
};

// The title-cinematic float text: one decimal for whole values, else the shortest text that
// reads back as the same 32-bit float.
namespace camera {
std::string format_log_float(float value);
}

}  // namespace drav_game_product::frontend

namespace drav_game_product {
using frontend::FrontendArenaEntry;
using frontend::FrontendArenaTransition;
using frontend::GameFrontend;
}  // namespace drav_game_product
