#pragma once
// Parts of the game the application drives whose own subsystems come later: the presentation
// relay and the world presentation, the front end and the community lobby, the match interface
// and the game controls. Each holds only what the application touches today and behaves as an
// idle part does: nothing received, no action, nothing drawn. Their owners replace them in place.

#include "drav_audio/audio_frame.h"
#include "drav_client_network/network_config.h"
#include "drav_game_product/arena_presentation/frame_inputs.h"
#include "drav_game_product/frontend/frontend_action.h"
#include "drav_game_product/music/music_values.h"
#include "drav_host_api/community_http.h"
#include "drav_host_api/desktop_settings.h"
#include "drav_presentation/scene.h"
#include "drav_protocol/input_message.h"
#include "drav_ui/text_edit.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace drav_host_api {
class ProductHost;
class LogSink;
}  // namespace drav_host_api
namespace drav_client::client_application {
class ClientApplication;
}
namespace drav_server::rendered {
struct RenderedWorldPresentationState;
}
namespace drav_game_product {
struct GameArenaCandidate;
}

namespace drav_game_product {

class GameApplication;

// ---- Presentation relay and world presentation.

// The music director without a catalogue, decks or events.
struct GameMusic {
    bool residency_gate = false;
};

class RenderedPresentationRelay {
  public:
    static constexpr std::uint64_t kAudioSources = 64;

    // What the relay has received from a server; nothing yet.
    struct Received {
        bool lobby = false;
        bool world = false;
        bool local_player_known = false;
        std::uint8_t local_player = 0;

        // The received ship records, at most 24.
        struct Ship {
            std::uint8_t player = 0;
            std::array<float, 3> position{};
            bool present = false;
            bool out_of_play = false;
            std::uint16_t state = 0;
            std::uint16_t remaining_ticks = 0;
            std::array<float, 2> vitality{};  // shield, armour
        };
        // The received lobby roster, at most 24.
        struct RosterEntry {
            std::uint8_t player = 0;
            std::uint8_t team = 0;
            bool in_play = false;
        };
        // A team's current designation.
        struct Designation {
            bool active = false;
            std::int32_t node = -1;
            std::int64_t sequence = 0;
        };
        // A power-grid node of the received strategic state.
        struct Node {
            float x = 0.0f;
            float z = 0.0f;
            std::uint8_t kind = 0;
            std::uint8_t owner_team = 0;
            bool alive = false;
        };
        // A deployable operator record of the strategic state ("player-" and the player's id).
        struct OperatorRecord {
            std::string name;
            bool acknowledged = false;
            std::uint32_t sequence = 0;
            std::uint8_t result = 0;
        };
        std::vector<Ship> ships;
        std::vector<RosterEntry> roster;
        std::array<Designation, 2> designations{};
        bool strategic = false;
        std::vector<Node> nodes;
        std::vector<OperatorRecord> operators;
        // The received state's generation pair.
        std::array<std::int64_t, 2> generation{};
        std::uint8_t lobby_phase = 0;
        std::uint32_t countdown_ms = 0;
        bool world_frame = false;
    };

    void reset() { received_ = {}; }
    const Received& received() const noexcept { return received_; }
    // What the relay's intake fills.
    Received& received_state() noexcept { return received_; }
    // The manual music command for the director; nothing to play yet.
    void submit_music_command(music::GameMusicCommand command) {
        last_music_command = std::move(command);
    }
    std::optional<music::GameMusicCommand> last_music_command;
    std::string music_now_playing() const { return {}; }
    const drav_audio::AudioFrame& audio_frame() const noexcept { return audio_; }
    GameMusic& music() noexcept { return music_; }
    // The player profile's audio levels and music choices; nothing to apply them to yet.
    void accept_audio_settings(std::string_view) {}

  private:
    Received received_;
    drav_audio::AudioFrame audio_{kAudioSources};
    GameMusic music_;
};

// What the world presentation's frame is given.
struct WorldPresentationUpdate {
    drav_host_api::LogSink* log = nullptr;
    const drav_client::client_application::ClientApplication* client = nullptr;
    const RenderedPresentationRelay* relay = nullptr;
    const GameArenaCandidate* arena = nullptr;
    std::uint8_t live_view = 255;
    bool placing = false;
    bool menu_shown = false;
    bool remote_server = false;
    bool client_view = true;
    bool control_flag = false;
    std::uint8_t local_ship_state = 2;
    const drav_server::rendered::RenderedWorldPresentationState* hosted_world = nullptr;
    drav_protocol::InputControlState pilot{};
    std::array<std::uint8_t, 4> packed{};
    float delta = 0.0f;
};

// The world presentation: no ships, no match camera. It draws nothing into the arena frame.
class WorldPresentation final : public arena_presentation::WorldPresentation {
  public:
    // The match camera; none (kind 2) until a match runs.
    std::optional<drav_presentation::Camera> match_camera;
    // The match camera of the previous frame.
    std::optional<drav_presentation::Camera> previous_camera;
    std::uint8_t camera_view_mode = 0;
    std::optional<std::uint8_t> followed_player;

    // One frame of the match's presentation; nothing to present yet.
    std::expected<void, std::uint32_t> update(const WorldPresentationUpdate&) { return {}; }
    // Releases the host resources; it holds none.
    void retire(drav_host_api::ProductHost&) {}

    std::expected<void, std::uint16_t> publish(drav_presentation::PresentationDraft&,
                                               const arena_presentation::ShipCatalogueView&,
                                               const arena_data::PreparedArenaData&) override {
        return {};
    }
    bool in_cockpit_view() const override { return false; }
    std::optional<arena_presentation::CockpitSubject> cockpit_subject() const override {
        return std::nullopt;
    }
    std::expected<void, std::uint16_t> publish_residency_probe(
        drav_presentation::PresentationDraft&, const drav_ship_data::PreparedShip*, bool) override {
        return {};
    }
    void reset() {
        match_camera.reset();
        previous_camera.reset();
        camera_view_mode = 0;
        followed_player.reset();
    }
};

// ---- Front end and community lobby.

// What the official-play screen shows of the lobby.
struct CommunitySnapshot {
    bool http_supported = false;
    std::string status_title;
    std::string status_detail;
    bool status_error = false;
    bool linked = false;
    bool party = false;
    bool leader = false;
    bool placement = false;
};

// A failed quick-play session as the recovery surface shows it.
struct QuickPlayRecoverySurface {
    std::string code;
    std::string diagnostics;
    bool retry = true;
};

enum class FrontendScreen : std::uint8_t {
    Title = 0,
    LanList = 1,
    DirectConnect = 2,
    OfficialPlay = 3,
    Settings = 4,
    SystemsArchive = 5,
    InMatch = 6,
    SystemMenu = 7,
};

namespace rendering {
// The name the title shows for an arena; the arena id until the front end has its names.
inline std::string arena_display_name(std::string_view arena_id) {
    return std::string(arena_id);
}
}  // namespace rendering

struct FrontendArenaEntry {
    std::string arena_id;
    std::array<std::uint8_t, 32> artifact_sha256{};
};

// The front end on its title screen. It offers no action and draws nothing of its own.
class GameFrontend final : public arena_presentation::GameFrontend {
  public:
    GameFrontend() { screen = static_cast<std::uint8_t>(FrontendScreen::Title); }

    FrontendScreen current_screen() const noexcept { return static_cast<FrontendScreen>(screen); }

    std::optional<drav_presentation::Camera> title_camera;
    std::vector<FrontendArenaEntry> maps;
    std::optional<std::size_t> pending_selection;
    std::optional<std::string> current_map;
    std::optional<std::string> target_map;
    std::optional<std::string> prepared_map;
    std::uint8_t transition_state = 0;  // 0 idle
    float transition_timer = 0.0f;
    std::string status_line;

    // Scripted screens: the selected row, the direct-connect text, the official-play connection
    // message, the systems archive's view and the title cinematic's showcase setting.
    struct ArchiveView {
        std::size_t subject = 0;
        std::size_t focus = 0;
        std::size_t state = 0;
        bool clean_capture = false;
    };
    struct Showcase {
        float time_scale = 1.0f;
        bool reduced = false;
    };
    std::size_t selected_row = 0;
    std::string direct_connect_text;
    std::string official_message;
    ArchiveView archive;
    std::optional<Showcase> showcase;
    // The settings page the scripted start opened (the settings menu keeps it).
    std::optional<std::uint8_t> settings_page;

    // Map switching: whether the worker was started for the target.
    bool request_started = false;
    // Local play, the team size of a local match and the settings notice line.
    bool local_play_available = false;
    std::uint8_t team_size = 6;
    std::string notice;
    std::string now_playing;
    // Official play: the recovery surface, the code fields (0 device link, 1 party invite) with
    // the focused one and the validation message, the rebuild mark and the lobby's snapshot.
    std::optional<QuickPlayRecoverySurface> recovery;
    bool code_entry = false;
    std::optional<std::uint8_t> focused_code_field;
    drav_ui::UiTextEditState device_link_code{8};
    drav_ui::UiTextEditState party_invite_code{8};
    std::string code_validation;
    bool official_rebuild = false;
    bool code_focus_requested = false;
    bool invite_entry = false;
    std::optional<CommunitySnapshot> community;
    // The settings screens' origin, the recording state and the clipboard result shown.
    std::optional<std::uint8_t> settings_origin;
    drav_host_api::GameplayRecordingSnapshot recording;
    std::optional<bool> clipboard_copied;

    void set_screen(FrontendScreen value) {
        screen = static_cast<std::uint8_t>(value);
        selected_row = 0;
    }

    // The front end's frame; it offers no action yet.
    frontend::FrontendAction update(GameApplication&,
                                    drav_client::client_application::ClientApplication&, float,
                                    const GameArenaCandidate*) {
        return frontend::FrontendAction::none();
    }
    void open_settings(const PlayerSettings&,
                       const drav_client::client_application::ClientApplication&,
                       std::uint8_t origin) {
        settings_origin = origin;
        set_screen(FrontendScreen::Settings);
    }
    void accept_recording_snapshot(const drav_host_api::GameplayRecordingSnapshot& snapshot,
                                   float) {
        recording = snapshot;
    }
    void clipboard_feedback(bool copied) { clipboard_copied = copied; }
    void enter_quick_play_recovery(std::string_view code, std::string_view diagnostics) {
        recovery = QuickPlayRecoverySurface{std::string(code), std::string(diagnostics), true};
        set_screen(FrontendScreen::OfficialPlay);
    }
    void synchronize_community(CommunitySnapshot snapshot) { community = std::move(snapshot); }
    // Moves keyboard focus to the code field's node; the official-play document has none yet.
    void focus_official_code() { code_focus_requested = true; }
    std::optional<std::string> take_title_acceptance_shot_log() { return std::nullopt; }
    std::optional<std::string> take_title_acceptance_capture_log() { return std::nullopt; }
    // The line a scripted settings screen writes once it is open; the settings menu writes none
    // yet.
    std::optional<std::string> settings_acceptance_opened_log() const { return std::nullopt; }

    void reset_arena_transition(std::optional<std::string> arena_id) {
        current_map = std::move(arena_id);
        target_map.reset();
        prepared_map.reset();
        transition = 1.0f;
        transition_state = 0;
        transition_timer = 0.0f;
        request_started = false;
    }
    void fail_arena_transition() {
        request_started = false;
        target_map.reset();
        prepared_map.reset();
        transition_timer = 0.0f;
        transition = 1.0f;
        transition_state = 0;
        pending_selection.reset();
        status_line = "MAP CHANGE FAILED // CURRENT MAP RETAINED";
    }

    bool publish(drav_presentation::PresentationDraft&,
                 const arena_presentation::ShipCatalogueView&, const drav_ship_data::PreparedShip*,
                 const arena_data::PreparedArenaData&) override {
        return true;
    }
    bool publish_title_ship(drav_presentation::PresentationDraft&,
                            const drav_ship_data::PreparedShip&) override {
        return true;
    }
    std::string recording_status_detail() const override { return {}; }
    std::string format_recording_bytes(std::uint64_t) const override { return {}; }
};

// The official service's request kinds.
enum class CommunityRequestKind : std::uint8_t {
    DeviceSession = 0,
    RefreshParty = 1,
    CreateParty = 2,
    JoinParty = 3,
    LeaveParty = 4,
    ServerDirectory = 5,
    PlaceParty = 6,
    PlacementStatus = 7,
};

// A decoded success document of the official service.
struct CommunitySuccess {};

namespace community {
// The success document of a request kind; no document of this build decodes yet.
inline std::optional<CommunitySuccess> decode_success(CommunityRequestKind,
                                                      std::span<const std::uint8_t>) {
    return std::nullopt;
}
// A valid problem document's title and detail; none is read yet.
struct ProblemDocument {
    std::string title;
    std::string detail;
};
inline std::optional<ProblemDocument> read_problem(std::span<const std::uint8_t>) {
    return std::nullopt;
}
}  // namespace community

// The official-play client as the application creates it: not opened, nothing in flight.
class CommunityLobby {
  public:
    static constexpr std::size_t kServerCapacity = 16;

    CommunityLobby() { servers_.reserve(kServerCapacity); }
    ~CommunityLobby() { clear_response(); }
    CommunityLobby(const CommunityLobby&) = delete;
    CommunityLobby& operator=(const CommunityLobby&) = delete;

    std::string status_title = "OFFICIAL NETWORK";
    std::string status_detail = "LINK A PLAYER PROFILE TO USE ONLINE PLAY";
    bool status_error = false;
    bool status_changed = false;
    bool http_initialised = false;
    bool request_in_flight = false;
    std::optional<CommunityRequestKind> pending_kind;
    std::uint32_t pending_id = 0;
    drav_host_api::CommunityHttpResponseBuffer response;
    bool opened = false;
    bool quick_play_intent = false;
    std::uint32_t quick_play_attempts = 0;
    std::string access_token;  // the device access token; empty without a device session
    std::optional<std::uint32_t> party_members;
    bool party_leader = false;
    bool placement = false;
    bool handoff = false;
    std::optional<std::string> origin;
    bool packaged_origin = false;
    // The configuration the placement hands out for a join attempt; none is held yet.
    std::optional<drav_client_network::RenderedNetworkConfig> placement_config;
    std::uint32_t handoff_failures = 0;
    std::uint32_t server_loads = 0;
    std::uint32_t placements = 0;

    // Overwrites what the response holds with zeros.
    void clear_response() { response.clear_sensitive(); }
    void retire_session() {
        std::fill(access_token.begin(), access_token.end(), '\0');
        access_token.clear();
        party_members.reset();
        party_leader = false;
        placement = false;
    }
    bool has_device_session() const noexcept { return !access_token.empty(); }
    void publish(std::string_view title, std::string_view detail, bool error = false) {
        status_title = title;
        status_detail = detail;
        status_error = error;
        status_changed = true;
    }
    void open(drav_host_api::ProductHost&) { opened = origin.has_value(); }
    void finish_start(std::expected<std::uint32_t, drav_host_api::HostNetworkError> started,
                      CommunityRequestKind kind, std::string_view description) {
        if (!started) {
            publish("OFFICIAL NETWORK BUSY", description, true);
            return;
        }
        request_in_flight = true;
        pending_kind = kind;
        pending_id = *started;
        publish("WORKING", description);
    }
    void authenticated_start(drav_host_api::CommunityHttp& host, CommunityRequestKind kind,
                             drav_host_api::CommunityHttpMethod method, std::string_view path,
                             std::span<const std::uint8_t> body, std::string_view status) {
        if (request_in_flight) return;
        if (!has_device_session()) {
            publish("PLAYER LINK REQUIRED", "LINK THIS DEVICE BEFORE USING FRIEND PARTIES", true);
            return;
        }
        const drav_host_api::CommunityHttpRequest request{method, path, body,
                                                          std::string_view(access_token)};
        finish_start(host.start_community_http(request), kind, status);
    }
    void load_servers(drav_host_api::ProductHost&) { ++server_loads; }
    void place_party(drav_host_api::ProductHost&) { ++placements; }
    // The placement's configuration for one join attempt: none when there is none.
    std::optional<drav_client_network::RenderedNetworkConfig> take_network_config_for_attempt(
        std::uint32_t) {
        auto config = std::move(placement_config);
        placement_config.reset();
        return config;
    }
    void network_handoff_failed() {
        ++handoff_failures;
        publish("JOIN CAPABILITY REJECTED", status_detail, true);
    }
    void apply_success(drav_host_api::ProductHost&, const CommunitySuccess&) {}
    CommunitySnapshot snapshot(bool http_supported) const {
        return CommunitySnapshot{http_supported,       status_title,
                                 status_detail,        status_error,
                                 has_device_session(), party_members.has_value(),
                                 party_leader,         placement};
    }

  private:
    std::vector<std::string> servers_;
};

// ---- Match interface and controls.

// The match interface: no banner, lobby or scoreboard yet; it draws nothing.
class MatchUi final : public arena_presentation::MatchUi {
  public:
    bool publish(drav_presentation::PresentationDraft&,
                 const arena_presentation::ArenaFrameInputs&) override {
        return true;
    }
    bool push_label_pill(drav_presentation::PresentationDraft&, std::uint64_t, std::uint64_t, float,
                         float, float, float, const arena_presentation::LabelPillText&,
                         std::uint32_t, std::uint32_t, std::uint32_t) override {
        return true;
    }
    // Carries out the lobby selection (0 ready, 1 team); nothing to request yet.
    void activate_selection(std::uint8_t) {}
    void reset() {
        drawable_width = 0;
        drawable_height = 0;
        drawable_state = 0;
        minimised = false;
        preview = {};
    }
};

struct GameControls {
    bool has_target = false;
    std::uint8_t target = 0;

    friend bool operator==(const GameControls&, const GameControls&) = default;
};

namespace game_controls {
// A target picked from the received roster and ships; none is picked yet.
inline GameControls acquire_target(bool, std::uint8_t, const RenderedPresentationRelay&) {
    return GameControls{};
}
// The previous lock kept or dropped; every lock is dropped yet.
inline GameControls retain_target(const GameControls&, bool, std::uint8_t,
                                  const RenderedPresentationRelay&) {
    return GameControls{};
}
}  // namespace game_controls

// The deployable placement's operator: no surface, no valid preview, no supporting node and no
// owned deployable yet. Tests script its answers.
struct DeployableOperatorControl {
    static constexpr std::uint8_t kValidPreview = 10;

    bool placing = false;
    std::uint8_t scripted_preview = 0;
    std::optional<std::uint16_t> scripted_node;
    std::uint32_t scripted_count = 0;
    bool surface_published = false;

    void update_support_height(const GameArenaCandidate*) {}
    float support_height() const noexcept { return 0.0f; }
    std::uint8_t preview(bool, std::uint8_t, const RenderedPresentationRelay&,
                         const GameArenaCandidate*) const {
        return scripted_preview;
    }
    void publish_surface(bool active) { surface_published = active; }
    std::uint32_t personal_count(bool, std::uint8_t, const RenderedPresentationRelay&) const {
        return scripted_count;
    }
    std::optional<std::uint16_t> supporting_node(std::int32_t, std::int32_t, bool, std::uint8_t,
                                                 const RenderedPresentationRelay&,
                                                 const GameArenaCandidate*) const {
        return scripted_node;
    }
};

}  // namespace drav_game_product
