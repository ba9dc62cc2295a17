#pragma once
// Parts of the game the application drives whose own subsystems come later: the official-play
// screen and the community lobby, the settings screens, the lobby overlay and the game controls.
// Each holds only what the application touches today and behaves as an idle part does: nothing
// received, no action, nothing drawn. Their owners replace them in place.

#include "drav_audio/audio_frame.h"
#include "drav_client_network/network_config.h"
#include "drav_game_product/arena_presentation/frame_inputs.h"
#include "drav_game_product/music/music_values.h"
#include "drav_game_product/player_settings.h"
#include "drav_host_api/community_http.h"
#include "drav_host_api/desktop_settings.h"
#include "drav_host_api/input.h"
#include "drav_player_input/action.h"
#include "drav_presentation/scene.h"
#include "drav_ui/text_edit.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace drav_host_api {
class ProductHost;
}  // namespace drav_host_api
namespace drav_game_product {
struct GameArenaCandidate;
class RenderedPresentationRelay;
namespace match_ui {
class MatchUi;
}
}  // namespace drav_game_product

namespace drav_game_product {

class GameApplication;

// ---- Front end and community lobby.

// The settings screens' events: a music command, close, save the profile (with the edited
// settings), toggle recording, a recording command or a graphics-quality step.
struct SettingsEvent {
    enum class Kind : std::uint8_t {
        Music,
        Close,
        SaveProfile,
        ToggleRecording,
        RecordingCommand,
        GraphicsQuality,
    };
    Kind kind = Kind::Close;
    music::GameMusicCommand music;
    std::optional<PlayerSettings> settings;
    std::uint8_t value = 0;  // recording command, or the graphics step as a signed byte
};

struct SettingsRowPresentation {
    std::string label;
    std::string detail;
    std::string value;  // may be empty
};

struct SettingsBannerPresentation {
    std::string title;
    std::string detail;
    std::uint8_t tone = 0;  // 0 to 5
};

// The settings screens. Until they are built the menu answers no event, no rows, badge "" with
// tone 4 and no banner; tests script the fields below.
struct PlayerSettingsMenu {
    std::uint8_t page = 0;  // 0 hub, 1 profile, 2 audio, ... 9 camera
    std::size_t selected = 0;
    std::uint64_t scroll = 0;
    bool input_armed = false;
    std::optional<std::uint8_t> keyboard_capture;
    std::optional<std::uint8_t> controller_capture;
    std::string status = "ALL CHANGES SAVE TO THIS PLAYER PROFILE";
    std::string name_text;
    std::size_t name_caret = 0;
    PlayerSettings settings;
    drav_host_api::HeldKeys previous_keys{};
    drav_host_api::GameplayRecordingSnapshot recording;
    // Scripted presentation and the next event the menu's own step answers.
    std::vector<SettingsRowPresentation> rows;
    std::string badge;
    std::uint8_t badge_tone = 4;
    std::optional<SettingsBannerPresentation> banner;
    std::optional<SettingsEvent> next_event;

    std::size_t option_count() const { return rows.size(); }
    // The menu's own per-frame step; answers the scripted event once.
    std::optional<SettingsEvent> update(const drav_player_input::ActionSnapshot&,
                                        const drav_host_api::PhysicalInputSnapshot&, float) {
        auto event = std::move(next_event);
        next_event.reset();
        return event;
    }
    std::pair<std::string, std::uint8_t> presentation_badge() const { return {badge, badge_tone}; }
    const std::optional<SettingsBannerPresentation>& presentation_banner() const { return banner; }
    const std::vector<SettingsRowPresentation>& presentation_rows() const { return rows; }
};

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

// The official-play screen's part of the front end, which the front end derives from until the
// official-play screen is built: the recovery surface, the code fields with the focused one and
// the validation message, the document's rebuild and focus marks, the lobby's snapshot, the
// clipboard result and the music now playing. Its operations only keep what they are given.
class FrontendOfficialPlay : public arena_presentation::GameFrontend {
  public:
    static constexpr std::uint8_t kOfficialScreen = 3;

    std::optional<QuickPlayRecoverySurface> recovery;
    bool code_entry_open = false;
    std::optional<std::uint8_t> focused_code_field;  // 0 device link, 1 party invite
    drav_ui::UiTextEditState device_link_code{8};
    drav_ui::UiTextEditState party_invite_code{8};
    std::string code_validation;
    bool official_rebuild = false;
    bool code_focus_requested = false;
    bool invite_entry = false;
    std::optional<CommunitySnapshot> community;
    std::optional<bool> clipboard_copied;
    std::optional<music::MusicNowPlaying> now_playing;

    // Replaces the recovery surface (retry set) and shows it on the official-play screen.
    void enter_quick_play_recovery(std::string_view code, std::string_view diagnostics) {
        recovery = QuickPlayRecoverySurface{std::string(code), std::string(diagnostics), true};
        screen = kOfficialScreen;
    }
    void synchronize_community(CommunitySnapshot snapshot) { community = std::move(snapshot); }
    void clipboard_feedback(bool copied) { clipboard_copied = copied; }
    // Moves keyboard focus to the code field's node; the official-play document has none yet.
    void focus_official_code() { code_focus_requested = true; }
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

namespace match_ui {
// Carries out the lobby selection (0 ready, 1 team) of the lobby overlay; nothing to request
// until the overlay is built.
inline void activate_selection(MatchUi&, std::uint8_t) {}
}  // namespace match_ui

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
