#pragma once
// Parts of the game the application drives whose own subsystems come later: the front end and
// the community lobby, the match interface and the game controls. Each holds only what the
// application touches today and behaves as an idle part does: nothing received, no action, nothing
// drawn. Their owners replace them in place.

#include "drav_audio/audio_frame.h"
#include "drav_game_product/arena_presentation/frame_inputs.h"
#include "drav_game_product/music/music_values.h"
#include "drav_game_product/player_settings.h"
#include "drav_host_api/desktop_settings.h"
#include "drav_host_api/input.h"
#include "drav_player_input/action.h"
#include "drav_presentation/scene.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// ---- Match interface and controls.

struct GameControls {
    bool has_target = false;
    std::uint8_t target = 0;

    friend bool operator==(const GameControls&, const GameControls&) = default;
};

struct DeployableOperatorControl {
    bool placing = false;
};

}  // namespace drav_game_product
