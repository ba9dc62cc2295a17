#pragma once
// Parts of the game the application drives whose own subsystems come later: the front end and
// the community lobby, the match interface and the game controls. Each holds only what the
// application touches today and behaves as an idle part does: nothing received, no action, nothing
// drawn. Their owners replace them in place.

#include "drav_audio/audio_frame.h"
#include "drav_game_product/arena_presentation/frame_inputs.h"
#include "drav_presentation/scene.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace drav_game_product {

class GameApplication;

// ---- Front end and community lobby.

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

    void set_screen(FrontendScreen value) {
        screen = static_cast<std::uint8_t>(value);
        selected_row = 0;
    }
    // The line a scripted settings screen writes once it is open; the settings menu writes none
    // yet.
    std::optional<std::string> settings_acceptance_opened_log() const { return std::nullopt; }

    void reset_arena_transition(std::optional<std::string> arena_id) {
        current_map = std::move(arena_id);
        target_map.reset();
        prepared_map.reset();
        transition = 1.0f;
        transition_state = 0;
    }
    void fail_arena_transition() {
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

// The official-play client as the application creates it: not opened, nothing in flight.
class CommunityLobby {
  public:
    static constexpr std::size_t kResponseBytes = 512 * 1024;
    static constexpr std::size_t kServerCapacity = 16;

    CommunityLobby() : response_(kResponseBytes, 0) { servers_.reserve(kServerCapacity); }
    ~CommunityLobby() { clear_response(); }
    CommunityLobby(const CommunityLobby&) = delete;
    CommunityLobby& operator=(const CommunityLobby&) = delete;

    std::string status_title = "OFFICIAL NETWORK";
    std::string status_detail = "LINK A PLAYER PROFILE TO USE ONLINE PLAY";
    bool http_initialised = false;
    bool request_in_flight = false;

    // Overwrites the used part of the response with zeros.
    void clear_response() {
        std::fill(response_.begin(), response_.begin() + static_cast<std::ptrdiff_t>(used_), 0);
        used_ = 0;
    }
    void retire_session() { session_ = false; }
    std::size_t response_capacity() const noexcept { return response_.size(); }

  private:
    std::vector<std::uint8_t> response_;
    std::size_t used_ = 0;
    std::vector<std::string> servers_;
    bool session_ = false;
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

struct DeployableOperatorControl {
    bool placing = false;
};

}  // namespace drav_game_product
