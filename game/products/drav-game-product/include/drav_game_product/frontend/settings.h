#pragma once
// The player settings screens: the state machine the front end feeds one frame of input at a
// time, the ten screens with their rows, binding capture, the player-name editor, the rows,
// banner and badge the front end draws, and the label functions the screens and the arena's
// prompts share. The menu edits a private copy of the profile and hands every change back as a
// SaveProfile event carrying a full copy; it never touches the host.

#include "drav_game_product/arena_presentation/frame_inputs.h"
#include "drav_game_product/frontend/settings/bindings.h"
#include "drav_game_product/frontend/settings/repeat.h"
#include "drav_game_product/music/music_values.h"
#include "drav_game_product/player_settings.h"
#include "drav_host_api/desktop_settings.h"
#include "drav_host_api/input.h"
#include "drav_player_input/action.h"
#include "drav_player_input/binding.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drav_game_product::settings {

using drav_player_input::ActionSnapshot;
using drav_player_input::ControllerBinding;
using drav_player_input::ControllerInput;
using drav_player_input::KeyboardBinding;

enum class SettingsScreen : std::uint8_t {
    Main = 0,
    PlayerName = 1,
    Audio = 2,
    MusicLibrary = 3,
    Recording = 4,
    ClipLibrary = 5,
    Keyboard = 6,
    Controller = 7,
    Graphics = 8,
    CockpitCamera = 9,
};
inline constexpr std::size_t kSettingsScreenCount = 10;

// The screen's word in the front end's opened-screen line ("hub", "profile", ... "camera");
// empty for Graphics, which has its own line.
std::string_view screen_word(SettingsScreen screen) noexcept;

enum class RecordingLibraryAction : std::uint8_t {
    RevealLatest = 0,
    OpenFolder = 1,
    ShareLatest = 2,
    PrivacySettings = 3,
};

// The result of every menu operation: nothing or one request for the owner.
struct SettingsEvent {
    enum class Kind : std::uint8_t {
        None,
        Music,
        Close,
        SaveProfile,
        ToggleRecording,
        RecordingLibrary,
        GraphicsQualityStep,
    };
    Kind kind = Kind::None;
    music::GameMusicCommand music;           // Music
    std::optional<PlayerSettings> settings;  // SaveProfile: the whole edited profile
    RecordingLibraryAction recording = RecordingLibraryAction::RevealLatest;
    std::int8_t direction = 0;  // GraphicsQualityStep: -1 or +1

    bool is_none() const noexcept { return kind == Kind::None; }

    static SettingsEvent none() { return {}; }
    static SettingsEvent close() { return of(Kind::Close); }
    static SettingsEvent toggle_recording() { return of(Kind::ToggleRecording); }
    static SettingsEvent music_command(music::GameMusicCommand command) {
        SettingsEvent e = of(Kind::Music);
        e.music = std::move(command);
        return e;
    }
    static SettingsEvent save_profile(const PlayerSettings& edited) {
        SettingsEvent e = of(Kind::SaveProfile);
        e.settings = edited.clone();
        return e;
    }
    static SettingsEvent recording_library(RecordingLibraryAction action) {
        SettingsEvent e = of(Kind::RecordingLibrary);
        e.recording = action;
        return e;
    }
    static SettingsEvent graphics_quality_step(std::int8_t direction) {
        SettingsEvent e = of(Kind::GraphicsQualityStep);
        e.direction = direction;
        return e;
    }

  private:
    static SettingsEvent of(Kind kind) {
        SettingsEvent e;
        e.kind = kind;
        return e;
    }
};

// The host's graphics settings as the screens show them. With no answer from the host: no
// active tier, mask 0, adaptive preference, not locked.
struct GraphicsSettingsSnapshot {
    std::uint32_t fallback_mask = 0;
    drav_host_api::GraphicsQuality preference = drav_host_api::GraphicsQuality::Auto;
    std::optional<std::uint8_t> active_tier;  // 0 low, 1 balanced, 2 high, 3 ultra
    bool locked = false;

    // An answer with a tier above 3 or a preference above 4 counts as no answer.
    static GraphicsSettingsSnapshot from_host(
        const std::optional<drav_host_api::GraphicsSettings>& settings) noexcept;

    friend bool operator==(const GraphicsSettingsSnapshot&,
                           const GraphicsSettingsSnapshot&) = default;
};

// "ADAPTIVE", "LOW", "BALANCED", "HIGH", "ULTRA".
std::string_view quality_profile_word(drav_host_api::GraphicsQuality quality) noexcept;
// "UNKNOWN" without a tier, else "LOW", "BALANCED", "HIGH", "ULTRA".
std::string_view active_tier_word(std::optional<std::uint8_t> tier) noexcept;

// The text being typed on the player-name screen; the cursor is a byte offset on a grapheme
// boundary.
struct NameEditor {
    std::string text;
    std::size_t cursor = 0;
};

// Tones of banners and badges.
inline constexpr std::uint8_t kToneAccent = 0;
inline constexpr std::uint8_t kTonePositive = 1;
inline constexpr std::uint8_t kToneCaution = 2;

struct SettingsRowPresentation {
    std::string label;
    std::string value;  // may be empty
    std::string hint;

    friend bool operator==(const SettingsRowPresentation&,
                           const SettingsRowPresentation&) = default;
};

struct SettingsBannerPresentation {
    std::string title;
    std::string detail;
    std::uint8_t tone = kToneAccent;

    friend bool operator==(const SettingsBannerPresentation&,
                           const SettingsBannerPresentation&) = default;
};

struct SettingsBadgePresentation {
    std::string text;
    std::uint8_t tone = kTonePositive;

    friend bool operator==(const SettingsBadgePresentation&,
                           const SettingsBadgePresentation&) = default;
};

// ---- Label functions.

// "SPACE", a digit or letter, "ESC", "ENTER", ... "F1" to "F25", "SHIFT", else "KEY {code}".
std::string key_label(std::uint16_t code);
// "{primary} / {secondary}", the one key set, or "UNBOUND".
std::string keyboard_binding_label(const KeyboardBinding& binding);
// "UNBOUND", the button's name ("LEFTBUMPER") or the axis with its sign ("RIGHTTRIGGER +").
std::string controller_binding_label(const ControllerBinding& binding);
// "{minutes}:{seconds:02}" of the whole seconds; negative, not finite or too large gives "0:00".
std::string format_time(float seconds);
// One name per set bit of the low nine, then "UNKNOWN 0X{rest}" for any higher bits.
std::vector<std::string> graphics_fallback_reason_names(std::uint32_t mask);

// A keyboard pair packed into the arena presentation's prompt value: the primary's code in the
// low 16 bits, the secondary's in the high 16 (0 for none).
std::uint32_t pack_keyboard_binding(const KeyboardBinding& binding) noexcept;
KeyboardBinding unpack_keyboard_binding(std::uint32_t packed) noexcept;

// The arena presentation's prompt labels, served by keyboard_binding_label.
class SettingsKeyLabels final : public arena_presentation::KeyBindingLabels {
  public:
    std::string keyboard_binding_label(std::uint32_t binding) const override;
};

// ---- The menu.

class PlayerSettingsMenu {
  public:
    SettingsScreen screen = SettingsScreen::Main;
    std::size_t selection = 0;
    std::string notice{"ALL CHANGES SAVE TO THIS PLAYER PROFILE"};
    PlayerSettings settings;
    std::vector<music::SoundtrackTrackSummary> tracks;
    std::size_t library_track = 0;
    NameEditor name_editor;
    ActionGroup group = ActionGroup::Flight;
    std::uint8_t page = 0;
    std::optional<DravAction> keyboard_capture;
    std::optional<DravAction> controller_capture;
    // Inputs already held when a capture started: key codes 0 to 383, buttons 0 to 14, and bit
    // axis × 2 + (1 for +1, 0 for -1) of the axis directions.
    drav_host_api::HeldKeys keyboard_baseline{};
    std::uint16_t button_baseline = 0;
    std::uint16_t axis_baseline = 0;
    drav_host_api::HeldKeys previous_keys{};
    SettingsHorizontalRepeat repeat;
    bool armed = false;
    // Views the owners keep current; the menu only reads them.
    drav_host_api::GameplayRecordingSnapshot recording;
    GraphicsSettingsSnapshot graphics;
    std::optional<music::MusicNowPlaying> now_playing;

    // The opening state: Main, first action page, a fresh library, a copy of `live`, the name
    // in the editor with the cursor at its end, no capture, `keys` as the previous keys, not
    // armed.
    void open(const PlayerSettings& live, const drav_host_api::HeldKeys& keys);
    void enter(SettingsScreen target);
    SettingsEvent back();
    // Back to the screen this one was opened from, on the row that opened it.
    void return_to_parent();
    std::size_t option_count() const noexcept;
    SettingsEvent apply_event() const;

    // One frame of input while the settings are shown.
    SettingsEvent update(const ActionSnapshot& actions,
                         const drav_host_api::PhysicalInputSnapshot& input, float dt);

    // Screens and rows.
    std::vector<std::string> labels(const drav_host_api::PhysicalInputSnapshot& input) const;
    SettingsEvent activate_selected(const drav_host_api::PhysicalInputSnapshot& input);
    SettingsEvent adjust(std::int8_t direction, const drav_host_api::PhysicalInputSnapshot& input);
    void cycle_library_track(std::int8_t direction);
    SettingsEvent cycle_recording_duration(std::int8_t direction);
    SettingsEvent toggle_favourite();
    SettingsEvent toggle_track_enabled();
    SettingsEvent name_editor_step(const ActionSnapshot& actions,
                                   const drav_host_api::PhysicalInputSnapshot& input);

    // Binding screens.
    void cycle_action_group(std::int8_t direction);
    void begin_keyboard_capture(DravAction action, const drav_host_api::HeldKeys& keys);
    SettingsEvent update_keyboard_capture(const drav_host_api::HeldKeys& keys);
    void begin_controller_capture(DravAction action,
                                  const drav_host_api::PhysicalInputSnapshot& input);
    SettingsEvent update_controller_capture(const drav_host_api::PhysicalInputSnapshot& input);
    SettingsEvent commit_controller_binding(DravAction action, ControllerInput input);
    SettingsEvent clear_selected_binding();
    void reset_keyboard();
    void reset_controller();
    SettingsEvent cycle_controller(std::int8_t direction,
                                   const drav_host_api::PhysicalInputSnapshot& input);

    // What the front end draws.
    std::vector<SettingsRowPresentation> presentation_rows(
        const drav_host_api::PhysicalInputSnapshot& input) const;
    std::optional<SettingsBannerPresentation> presentation_banner(
        const drav_host_api::PhysicalInputSnapshot& input) const;
    SettingsBadgePresentation presentation_badge(
        const drav_host_api::PhysicalInputSnapshot& input) const;

  private:
    std::size_t visible_count() const noexcept;
    // The settings saved as the profile.
    SettingsEvent saved() const;
    // Activation of the selected row, one step per screen.
    SettingsEvent activate_main(std::size_t row);
    SettingsEvent activate_audio(std::size_t row);
    SettingsEvent activate_music_library(std::size_t row);
    SettingsEvent activate_recording(std::size_t row);
    SettingsEvent activate_clip_library(std::size_t row);
    SettingsEvent activate_keyboard(std::size_t row,
                                    const drav_host_api::PhysicalInputSnapshot& input);
    SettingsEvent activate_controller(std::size_t row,
                                      const drav_host_api::PhysicalInputSnapshot& input);
};

}  // namespace drav_game_product::settings

namespace drav_game_product {
using settings::PlayerSettingsMenu;
using settings::SettingsBannerPresentation;
using settings::SettingsEvent;
using settings::SettingsRowPresentation;
}  // namespace drav_game_product
