// The ten settings screens: each row's text and what ACTIVATE and LEFT/RIGHT do on it.

#include "drav_game_product/frontend/settings.h"

#include "drav_core/bits.h"
#include "drav_core/utf8_case.h"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <limits>

namespace drav_game_product::settings {
namespace {

using drav_core::utf8::to_upper;
using drav_host_api::GameplayRecordingState;

// One LEFT/RIGHT step: two percentage points of dead zone, and five of sensitivity with the
// constant below.
constexpr float kDeadZoneStep = 0.02f;
constexpr float kSensitivityStep = 0.05f;
// These two checks pin the exact bit patterns of the steps, so editing a literal stops the build
// until the expected pattern is changed as well.
static_assert(drav_core::bit_cast<std::uint32_t>(kDeadZoneStep) == 0x3ca3d70au);
static_assert(drav_core::bit_cast<std::uint32_t>(kSensitivityStep) == 0x3d4ccccdu);

// The minutes on offer, in the order cycle_recording_duration() walks through them.
constexpr std::array<std::uint16_t, 4> kDurations{15, 30, 60, 120};

// The return after the switch covers a value that is none of the enumerators, so the row still
// shows a word.
std::string_view play_mode_word(MusicPlayMode mode) noexcept {
    switch (mode) {
        case MusicPlayMode::Adaptive:
            return "ADAPTIVE SCORE";
        case MusicPlayMode::Shuffle:
            return "SHUFFLE ALL";
        case MusicPlayMode::Favourites:
            return "FAVOURITES";
        case MusicPlayMode::Album:
            return "ALBUM ORDER";
        case MusicPlayMode::Off:
            return "OFF";
    }
    return "ADAPTIVE SCORE";
}

// As with the play mode, a value outside the enumeration reads as the adaptive one.
std::string_view gameplay_music_word(GameplayMusicPolicy policy) noexcept {
    switch (policy) {
        case GameplayMusicPolicy::Adaptive:
            return "ADAPTIVE THROUGHOUT";
        case GameplayMusicPolicy::Continuous:
            return "CONTINUOUS THROUGHOUT";
        case GameplayMusicPolicy::Menus:
            return "MENUS ONLY";
    }
    return "ADAPTIVE THROUGHOUT";
}

// An unknown value reads "1080P", not the first entry of the list.
std::string_view resolution_word(RecordingResolution resolution) noexcept {
    switch (resolution) {
        case RecordingResolution::P720:
            return "720P";
        case RecordingResolution::P1080:
            return "1080P";
        case RecordingResolution::Native:
            return "NATIVE WINDOW";
    }
    return "1080P";
}

std::string_view on_off(bool on) noexcept {
    return on ? "ON" : "OFF";
}

// A cycle over `count` values that wraps at both ends.
template <typename E>
E cycle(E value, std::int8_t direction, std::size_t count) {
    // Adding count before taking 1 away keeps the unsigned value from going below zero: with five
    // values, stepping left from 0 gives (0 + 5 - 1) % 5 = 4. This needs enumerators numbered from
    // 0 without gaps, and a count equal to their number.
    const auto v = static_cast<std::size_t>(value);
    return static_cast<E>(direction < 0 ? (v + count - 1) % count : (v + 1) % count);
}

// The arithmetic is done in int, so 3 - 5 is -2 and is raised to 0, where an 8-bit value would
// have wrapped. Levels stop at the ends and are not rounded to multiples of five: 98 goes up to
// 100, then down to 95.
std::uint8_t level_step(std::uint8_t level, std::int8_t direction) noexcept {
    if (direction > 0) return static_cast<std::uint8_t>(std::min(level + 5, 100));
    return static_cast<std::uint8_t>(std::max(level - 5, 0));
}

// The shortest text that reads back as the same 32-bit float.
std::string shortest(float value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    // to_chars writes no terminating zero, so the text's end is taken from the pointer it returns.
    return std::string(buffer.data(), result.ptr);
}

// The elapsed time of a running recording: whole seconds of a signed 32-bit number, "{:02}:{:02}".
std::string recording_time(double seconds) {
    // NaN and negative values fail the comparison and count as 0. For example, 125.7 is floored to
    // 125 and reads "02:05".
    double whole = seconds >= 0.0 ? std::floor(seconds) : 0.0;
    // The bound is checked before the cast because converting a double that does not fit the
    // integer type is undefined. Too large a value reads "00:00".
    if (!(whole <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) whole = 0.0;
    const auto total = static_cast<std::int32_t>(whole);
    return fmt::format("{:02}:{:02}", total / 60, total % 60);
}

// While a recording runs its elapsed time takes the place of a state word, so the first row of the
// screen serves as the timer.
std::string recording_state_word(const drav_host_api::GameplayRecordingSnapshot& snapshot) {
    switch (snapshot.state) {
        case GameplayRecordingState::Unavailable:
            return "UNAVAILABLE";
        case GameplayRecordingState::Ready:
            return "READY";
        case GameplayRecordingState::Preparing:
            return "PREPARING";
        case GameplayRecordingState::Recording:
            return recording_time(snapshot.duration_seconds);
        case GameplayRecordingState::Finalizing:
            return "FINALIZING";
        case GameplayRecordingState::Failed:
            return "FAILED";
    }
    return "UNAVAILABLE";
}

// A plain linear search, so it does not depend on the list being sorted.
bool contains(const std::vector<std::string>& ids, std::string_view id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Adds an id to a sorted list (the profile keeps its track lists ascending).
void insert_sorted(std::vector<std::string>& ids, const std::string& id) {
    // The list must already be ascending for the binary search to find the right place. A second
    // copy of an id would be accepted, so the callers check contains() first.
    ids.insert(std::lower_bound(ids.begin(), ids.end(), id), id);
}

void remove_id(std::vector<std::string>& ids, std::string_view id) {
    // Takes out every equal entry and keeps the order of the rest. The id must not be a view into
    // the list itself, since the remaining strings are moved while it is still being compared;
    // callers pass the id of a catalogue entry.
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

// For commands that need a kind and no track, such as previous, next and replay.
SettingsEvent music_key(music::GameMusicCommand::Kind kind) {
    music::GameMusicCommand command;
    command.kind = kind;
    return SettingsEvent::music_command(std::move(command));
}

}  // namespace

// ---- Rows.

std::vector<std::string> PlayerSettingsMenu::labels(
    const drav_host_api::PhysicalInputSnapshot& input) const {
    // The row order built here is relied on elsewhere: the activate methods, adjust(),
    // parent_row(), option_count() and the hint tables all address rows by number. Texts have the
    // form "LABEL // VALUE", which presentation_rows() takes apart.
    std::vector<std::string> rows;
    rows.reserve(option_count());
    const PlayerSettings& s = settings;
    switch (screen) {
        case SettingsScreen::Main:
            // Capitals are for display; the stored name keeps its own case.
            rows.push_back("LOCAL PLAYER NAME // " + to_upper(s.local_name));
            rows.emplace_back("AUDIO // MIX + MUSIC");
            rows.emplace_back("RECORDING // H.264 + AAC");
            rows.push_back(fmt::format("KEYBOARD // {} ACTIONS", drav_player_input::kActionCount));
            rows.emplace_back("CONTROLLER // HOT PLUG");
            rows.emplace_back("GRAPHICS // DISPLAY");
            rows.emplace_back("COCKPIT CAMERA // VIEW + MOTION");
            rows.emplace_back("BACK // ESC");
            break;
        case SettingsScreen::PlayerName:
            // Shows the editor's text, not the saved name, since the edit reaches the settings on
            // leaving the screen. The underscore is drawn at the end of the text wherever the
            // editor's cursor stands.
            rows.push_back("LOCAL PLAYER NAME // " + to_upper(name_editor.text) + "_");
            break;
        case SettingsScreen::Audio:
            rows.push_back(fmt::format("MUSIC VOLUME // {}%", s.music_volume));
            rows.push_back(fmt::format("EFFECTS VOLUME // {}%", s.effects_volume));
            // A level of zero reads "OFF" on this row, while the music and effects rows show "0%".
            rows.push_back(s.doppler_volume == 0
                               ? std::string("DOPPLER FLY-BYS // OFF")
                               : fmt::format("DOPPLER FLY-BYS // {}%", s.doppler_volume));
            rows.push_back(fmt::format("PLAYBACK MODE // {}", play_mode_word(s.music_play_mode)));
            rows.push_back(
                fmt::format("GAMEPLAY MUSIC // {}", gameplay_music_word(s.gameplay_music_policy)));
            rows.push_back(fmt::format("NOW PLAYING NOTICES // {}", on_off(s.now_playing_notices)));
            rows.emplace_back("MUSIC LIBRARY // OPEN");
            rows.emplace_back("BACK // ESC");
            break;
        case SettingsScreen::MusicLibrary: {
            // The catalogue can be empty, so the index is checked before use. The number shown
            // starts at 1: index 0 of fifteen tracks reads "TRACK 1/15".
            if (library_track < tracks.size()) {
                const auto& t = tracks[library_track];
                rows.push_back(fmt::format("TRACK {}/{} // {} // {} // {}", library_track + 1,
                                           tracks.size(), to_upper(t.title), to_upper(t.artist),
                                           format_time(t.duration_seconds)));
            } else {
                rows.emplace_back("TRACK 0/0 // UNAVAILABLE");
            }
            // Without a track the two rows below show their defaults, "NO" for favourite and "YES"
            // for enabled.
            const bool has = library_track < tracks.size();
            const std::string_view id = has ? std::string_view(tracks[library_track].id) : "";
            rows.emplace_back("PLAY NOW // ENTER");
            rows.push_back(std::string("FAVOURITE // ") +
                           (has && contains(s.favourite_tracks, id) ? "\u2605 YES" : "NO"));
            // The profile stores the disabled tracks, so being found in the list reads "NO", the
            // opposite of the favourite row.
            rows.push_back(std::string("TRACK ENABLED // ") +
                           (has && contains(s.disabled_tracks, id) ? "NO" : "YES"));
            rows.emplace_back("PREVIOUS TRACK // PAGE UP");
            rows.emplace_back("NEXT TRACK // PAGE DOWN");
            rows.emplace_back("REPLAY TRACK // HOME");
            rows.emplace_back("BACK // ESC");
            break;
        }
        case SettingsScreen::Recording: {
            const auto state = recording.state;
            // Preparing already counts as running, so the row offers to stop before the first
            // second is recorded. While finalizing it reads "START RECORDING // FINALIZING".
            const bool running = state == GameplayRecordingState::Preparing ||
                                 state == GameplayRecordingState::Recording;
            rows.push_back(fmt::format("{} // {}", running ? "STOP RECORDING" : "START RECORDING",
                                       recording_state_word(recording)));
            rows.push_back(
                fmt::format("RESOLUTION // {}", resolution_word(s.recording_resolution)));
            rows.push_back(
                fmt::format("FRAME RATE // {}", s.recording_60_fps ? "60 FPS" : "30 FPS"));
            rows.push_back(
                fmt::format("QUALITY // {}", s.recording_high_quality ? "HIGH" : "STANDARD"));
            rows.push_back(fmt::format("GAME AUDIO // {}", on_off(s.recording_game_audio)));
            rows.push_back(fmt::format("RECORDING INDICATOR // {}", on_off(s.recording_indicator)));
            rows.push_back(fmt::format("MAXIMUM DURATION // {} MIN", s.recording_max_minutes));
            // The value tells whether a clip exists; the row opens the library in both cases.
            rows.push_back(fmt::format("CLIP LIBRARY // {}",
                                       recording.latest_clip.empty() ? "OPEN" : "LATEST READY"));
            rows.emplace_back("BACK // ESC");
            break;
        }
        case SettingsScreen::ClipLibrary:
            rows.push_back(fmt::format("LATEST CLIP // {}",
                                       recording.latest_clip.empty() ? "NONE" : "REVEAL"));
            rows.emplace_back("REVEAL LATEST // FINDER");
            rows.emplace_back("OPEN RECORDINGS FOLDER // OPEN");
            rows.emplace_back("SHARE LATEST // SHARE");
            rows.emplace_back("SCREEN RECORDING PRIVACY // SYSTEM");
            rows.emplace_back("BACK // ESC");
            break;
        case SettingsScreen::Keyboard:
            rows.push_back("ACTION SET // " + action_set_label(page, group));
            // The same list, for the same group and page, gives activate_keyboard() its actions,
            // so row i stands for entry i - 1 in both.
            for (const DravAction a : visible_actions(group, page)) {
                rows.push_back(fmt::format("{} // {}", to_upper(action_display_name(a)),
                                           keyboard_binding_label(s.bindings.keyboard(a))));
            }
            rows.emplace_back("RESTORE KEYBOARD DEFAULTS // RESET");
            rows.emplace_back("BACK // ESC");
            break;
        case SettingsScreen::Controller: {
            // May be null when no controller is found, in which case the row reads "NONE".
            const auto* active = active_controller(input, s.selected_controller);
            rows.push_back(fmt::format("ACTIVE CONTROLLER // {}",
                                       active != nullptr ? active->name.as_str() : "NONE"));
            rows.push_back(
                fmt::format("STICK DEAD ZONE // {}%", shortest(s.bindings.dead_zone() * 100.0f)));
            rows.push_back(fmt::format("LOOK SENSITIVITY // {}%",
                                       shortest(s.bindings.sensitivity() * 100.0f)));
            rows.push_back("ACTION SET // " + action_set_label(page, group));
            // These rows begin at index 4, after the four fixed ones above; activate_controller()
            // subtracts the same 4.
            for (const DravAction a : visible_actions(group, page)) {
                rows.push_back(fmt::format("{} // {}", to_upper(action_display_name(a)),
                                           controller_binding_label(s.bindings.controller(a))));
            }
            rows.emplace_back("RESTORE CONTROLLER DEFAULTS // RESET");
            rows.emplace_back("BACK // ESC");
            break;
        }
        case SettingsScreen::Graphics: {
            rows.push_back(
                fmt::format("QUALITY PROFILE // {}", quality_profile_word(graphics.preference)));
            std::string active =
                fmt::format("ACTIVE THIS LAUNCH // {}", active_tier_word(graphics.active_tier));
            const auto reasons = graphics_fallback_reason_names(graphics.fallback_mask);
            // The reasons are added to the same row, after a second separator, so the row count
            // does not change: "ACTIVE THIS LAUNCH // LOW // FALLBACK: IMAGE SIZE, GPU MEMORY".
            // The presentation splits at the first separator and keeps the rest as the value.
            if (!reasons.empty()) {
                active += fmt::format(" // FALLBACK: {}", fmt::join(reasons, ", "));
            }
            rows.push_back(std::move(active));
            rows.emplace_back("BACK // ESC");
            break;
        }
        case SettingsScreen::CockpitCamera:
            rows.push_back(
                fmt::format("VERTICAL FIELD OF VIEW // {}\u00b0", s.cockpit_vertical_fov));
            rows.push_back(fmt::format("IMPACT MOTION // {}%", s.impact_motion));
            rows.emplace_back("BACK // ESC");
            break;
    }
    // Catches a row added here without a matching change in option_count(), in builds that keep
    // assertions.
    assert(rows.size() == option_count() && "one text per row");
    return rows;
}

// ---- ACTIVATE.

SettingsEvent PlayerSettingsMenu::saved() const {
    // The event carries the menu's whole working copy, not just the field that changed, so the
    // edit must be made before this call.
    return SettingsEvent::save_profile(settings);
}

// Rows 0 to 6 open the screen at the same index of the table, which parent_row() mirrors for the
// way back. Row 7 closes the menu and a higher row does nothing.
SettingsEvent PlayerSettingsMenu::activate_main(std::size_t row) {
    static constexpr std::array<SettingsScreen, 7> kTargets{
        SettingsScreen::PlayerName,   SettingsScreen::Audio,      SettingsScreen::Recording,
        SettingsScreen::Keyboard,     SettingsScreen::Controller, SettingsScreen::Graphics,
        SettingsScreen::CockpitCamera};
    if (row < kTargets.size()) {
        enter(kTargets[row]);
        return {};
    }
    return row == 7 ? SettingsEvent::close() : SettingsEvent{};
}

// Activating moves a value one step forward, as RIGHT does, except that the notices row flips. The
// first two rows, music and effects volume, do not respond to it and change with LEFT/RIGHT.
SettingsEvent PlayerSettingsMenu::activate_audio(std::size_t row) {
    PlayerSettings& s = settings;
    switch (row) {
        case 2:
            // Stops at 100 and does not wrap, so lowering the level takes LEFT.
            s.doppler_volume = level_step(s.doppler_volume, 1);
            return saved();
        case 3:
            s.music_play_mode = cycle(s.music_play_mode, 1, 5);
            return saved();
        case 4:
            s.gameplay_music_policy = cycle(s.gameplay_music_policy, 1, 3);
            return saved();
        case 5:
            s.now_playing_notices = !s.now_playing_notices;
            return saved();
        case 6:
            enter(SettingsScreen::MusicLibrary);
            return {};
        case 7:
            return back();
        default:
            return {};
    }
}

SettingsEvent PlayerSettingsMenu::activate_music_library(std::size_t row) {
    switch (row) {
        case 0:
            // Browsing moves the menu's own index and changes no setting, so there is nothing to
            // save.
            cycle_library_track(1);
            return {};
        case 1:
            // With an empty catalogue there is no id to play, so the row does nothing.
            if (library_track >= tracks.size()) return {};
            return SettingsEvent::music_command(
                music::GameMusicCommand::play(tracks[library_track].id));
        case 2:
            return toggle_favourite();
        case 3:
            return toggle_track_enabled();
        case 4:
            // These three rows act on the music that is playing and do not use the track chosen in
            // row 0.
            return music_key(music::GameMusicCommand::Kind::Previous);
        case 5:
            return music_key(music::GameMusicCommand::Kind::Next);
        case 6:
            return music_key(music::GameMusicCommand::Kind::Replay);
        case 7:
            return back();
        default:
            return {};
    }
}

SettingsEvent PlayerSettingsMenu::activate_recording(std::size_t row) {
    PlayerSettings& s = settings;
    switch (row) {
        case 0:
            // Only asks for the change. The recording state shown on the row is not touched here
            // and keeps its value until the recording member is updated.
            return SettingsEvent::toggle_recording();
        case 1:
            s.recording_resolution = cycle(s.recording_resolution, 1, 3);
            return saved();
        case 2:
            // With two values a flip is a full cycle, so these rows have no need of cycle().
            s.recording_60_fps = !s.recording_60_fps;
            return saved();
        case 3:
            s.recording_high_quality = !s.recording_high_quality;
            return saved();
        case 4:
            s.recording_game_audio = !s.recording_game_audio;
            return saved();
        case 5:
            s.recording_indicator = !s.recording_indicator;
            return saved();
        case 6:
            return cycle_recording_duration(1);
        case 7:
            enter(SettingsScreen::ClipLibrary);
            return {};
        case 8:
            return back();
        default:
            return {};
    }
}

SettingsEvent PlayerSettingsMenu::activate_clip_library(std::size_t row) {
    switch (row) {
        // The row naming the latest clip and the row below it ask for the same action.
        case 0:
        case 1:
            return SettingsEvent::recording_library(RecordingLibraryAction::RevealLatest);
        case 2:
            return SettingsEvent::recording_library(RecordingLibraryAction::OpenFolder);
        case 3:
            return SettingsEvent::recording_library(RecordingLibraryAction::ShareLatest);
        case 4:
            return SettingsEvent::recording_library(RecordingLibraryAction::PrivacySettings);
        case 5:
            return back();
        default:
            return {};
    }
}

// The group row, one row per visible action (which starts its capture), reset and back.
SettingsEvent PlayerSettingsMenu::activate_keyboard(
    std::size_t row, const drav_host_api::PhysicalInputSnapshot& input) {
    // Fetched again from the group and page, so the row numbers match what labels() drew as long
    // as neither has changed since.
    const VisibleActions visible = visible_actions(group, page);
    const std::size_t v = visible.size();
    if (row == 0) {
        cycle_action_group(1);
        return {};
    }
    if (row <= v) {
        // Only starts the capture; nothing is saved yet. The following frames go to
        // update_keyboard_capture() until it ends. The held keys are handed over along with the
        // action.
        begin_keyboard_capture(visible[row - 1], input.held_keys());
        return {};
    }
    // Behind the actions, so the row moves with the page: with six actions, reset is row 7 and
    // back is row 8.
    if (row == v + 1) {
        reset_keyboard();
        return saved();
    }
    return row == v + 2 ? back() : SettingsEvent{};
}

// The controller, two rows back, the group row, one row per visible action, reset and back.
SettingsEvent PlayerSettingsMenu::activate_controller(
    std::size_t row, const drav_host_api::PhysicalInputSnapshot& input) {
    const VisibleActions visible = visible_actions(group, page);
    const std::size_t v = visible.size();
    // The device row needs the input because the choice is made among the controllers it reports.
    if (row == 0) return cycle_controller(1, input);
    if (row == 1 || row == 2) return back();
    if (row == 3) {
        cycle_action_group(1);
        return {};
    }
    if (row <= v + 3) {
        // Four rows come before the first action, so row 4 is entry 0 of the visible list.
        begin_controller_capture(visible[row - 4], input);
        return {};
    }
    if (row == v + 4) {
        // The reset changes the working copy first, and the event then carries the result.
        reset_controller();
        return saved();
    }
    return row == v + 5 ? back() : SettingsEvent{};
}

SettingsEvent PlayerSettingsMenu::activate_selected(
    const drav_host_api::PhysicalInputSnapshot& input) {
    // Read once, before a handler can call enter() or back() and change the selection.
    const std::size_t row = selection;
    switch (screen) {
        case SettingsScreen::Main:
            return activate_main(row);
        // The name editor has no activation of its own; update() sends its frames to
        // name_editor_step() before reaching this method.
        case SettingsScreen::PlayerName:
            return {};
        case SettingsScreen::Audio:
            return activate_audio(row);
        case SettingsScreen::MusicLibrary:
            return activate_music_library(row);
        case SettingsScreen::Recording:
            return activate_recording(row);
        case SettingsScreen::ClipLibrary:
            return activate_clip_library(row);
        case SettingsScreen::Keyboard:
            return activate_keyboard(row, input);
        case SettingsScreen::Controller:
            return activate_controller(row, input);
        case SettingsScreen::Graphics:
            // The preference in graphics is not changed here; the step goes out as an event.
            if (row == 0) return SettingsEvent::graphics_quality_step(1);
            return row == 2 ? back() : SettingsEvent{};
        case SettingsScreen::CockpitCamera:
            // Activating either value row is the same as one step to the right, limits included.
            if (row == 0 || row == 1) return adjust(1, input);
            return row == 2 ? back() : SettingsEvent{};
    }
    return {};
}

// ---- LEFT/RIGHT.

SettingsEvent PlayerSettingsMenu::adjust(std::int8_t direction,
                                         const drav_host_api::PhysicalInputSnapshot& input) {
    // Acts on the selected row; a positive direction means RIGHT. Values with an order stop at
    // their limits, lists wrap round, and a save is reported even when a value already stood at
    // its limit.
    PlayerSettings& s = settings;
    const auto save = [this] { return SettingsEvent::save_profile(settings); };
    const bool right = direction > 0;
    const std::size_t row = selection;
    switch (screen) {
        case SettingsScreen::Audio:
            switch (row) {
                case 0:
                    s.music_volume = level_step(s.music_volume, direction);
                    return save();
                case 1:
                    s.effects_volume = level_step(s.effects_volume, direction);
                    return save();
                case 2:
                    s.doppler_volume = level_step(s.doppler_volume, direction);
                    return save();
                case 3:
                    s.music_play_mode = cycle(s.music_play_mode, direction, 5);
                    return save();
                case 4:
                    s.gameplay_music_policy = cycle(s.gameplay_music_policy, direction, 3);
                    return save();
                case 5:
                    // Here the side chooses the value, RIGHT for on and LEFT for off, so repeating
                    // the same side changes nothing more. Activating the row flips it instead.
                    s.now_playing_notices = right;
                    return save();
                default:
                    return {};
            }
        case SettingsScreen::MusicLibrary:
            // The chosen track is the menu's own state and not part of the profile, so no event
            // follows.
            if (row == 0) cycle_library_track(direction);
            return {};
        case SettingsScreen::Recording:
            switch (row) {
                case 1:
                    s.recording_resolution = cycle(s.recording_resolution, direction, 3);
                    return save();
                case 2:
                    // Either direction flips this row and the next, while the two after them take
                    // on for RIGHT and off for LEFT.
                    s.recording_60_fps = !s.recording_60_fps;
                    return save();
                case 3:
                    s.recording_high_quality = !s.recording_high_quality;
                    return save();
                case 4:
                    s.recording_game_audio = right;
                    return save();
                case 5:
                    s.recording_indicator = right;
                    return save();
                case 6:
                    return cycle_recording_duration(direction);
                default:
                    return {};
            }
        case SettingsScreen::Keyboard:
            // Changes which actions are listed, and no binding, so there is nothing to save.
            if (row == 0) cycle_action_group(direction);
            return {};
        case SettingsScreen::Controller: {
            const float step = static_cast<float>(direction);
            if (row == 0) return cycle_controller(direction, input);
            if (row == 1 || row == 2) {
                // Both values are read because they are written back as a pair; the one not being
                // adjusted passes through unchanged.
                float dead_zone = s.bindings.dead_zone();
                float sensitivity = s.bindings.sensitivity();
                if (row == 1) {
                    // Clamped before the bindings are rebuilt, since with_controller_shaping() can
                    // refuse a pair, and a step at the limit should leave the value there.
                    dead_zone = std::clamp(dead_zone + step * kDeadZoneStep,
                                           drav_player_input::binding::kMinDeadZone,
                                           drav_player_input::binding::kMaxDeadZone);
                } else {
                    sensitivity = std::clamp(sensitivity + step * kSensitivityStep,
                                             drav_player_input::binding::kMinSensitivity,
                                             drav_player_input::binding::kMaxSensitivity);
                }
                auto shaped = s.bindings.with_controller_shaping(dead_zone, sensitivity);
                assert(shaped && "a clamped shaping passes the checks");
                // If the pair were refused in a build without assertions, the old bindings would
                // stay in place.
                if (shaped) s.bindings = *shaped;
                return save();
            }
            if (row == 3) cycle_action_group(direction);
            return {};
        }
        case SettingsScreen::Graphics:
            if (row == 0) return SettingsEvent::graphics_quality_step(right ? 1 : -1);
            return {};
        case SettingsScreen::CockpitCamera:
            if (row == 0) {
                // Worked out in int and clamped before narrowing: 61 minus 2 gives 59 and is
                // stored as 60, and 99 plus 2 is stored as 100.
                const int fov = s.cockpit_vertical_fov + (right ? 2 : -2);
                s.cockpit_vertical_fov = static_cast<std::uint8_t>(std::clamp(fov, 60, 100));
                return save();
            }
            if (row == 1) {
                s.impact_motion = level_step(s.impact_motion, direction);
                return save();
            }
            return {};
        // No row on these screens has a value to move, so LEFT/RIGHT does nothing here.
        case SettingsScreen::Main:
        case SettingsScreen::PlayerName:
        case SettingsScreen::ClipLibrary:
            return {};
    }
    return {};
}

// ---- Music library and recording cycles.

void PlayerSettingsMenu::cycle_library_track(std::int8_t direction) {
    const std::size_t n = tracks.size();
    // Returns before the remainder below, which would divide by zero for an empty catalogue.
    if (n == 0) return;
    if (library_track >= n) library_track = 0;
    // Wraps at both ends: with fifteen tracks, LEFT from index 0 gives (0 + 15 - 1) % 15 = 14. The
    // check above brings an index outside the list back to 0 first.
    library_track = direction < 0 ? (library_track + n - 1) % n : (library_track + 1) % n;
    notice = fmt::format("TRACK {}/{} // {}", library_track + 1, n,
                         to_upper(tracks[library_track].title));
}

SettingsEvent PlayerSettingsMenu::cycle_recording_duration(std::int8_t direction) {
    const auto found =
        std::find(kDurations.begin(), kDurations.end(), settings.recording_max_minutes);
    // A stored duration that is not on the list is treated as the first entry, so from 45 minutes
    // RIGHT gives 30 and LEFT gives 120.
    const std::size_t at =
        found == kDurations.end() ? 0 : static_cast<std::size_t>(found - kDurations.begin());
    const std::size_t n = kDurations.size();
    settings.recording_max_minutes = kDurations[direction < 0 ? (at + n - 1) % n : (at + 1) % n];
    return SettingsEvent::save_profile(settings);
}

SettingsEvent PlayerSettingsMenu::toggle_favourite() {
    if (library_track >= tracks.size()) return {};
    const auto& track = tracks[library_track];
    auto& favourites = settings.favourite_tracks;
    // The lookup decides the direction of the toggle and also keeps insert_sorted() from adding
    // the id twice. Favourites and disabled tracks are separate lists, so this does not affect
    // whether the track is enabled.
    if (contains(favourites, track.id)) {
        remove_id(favourites, track.id);
        notice = "FAVOURITE REMOVED // " + to_upper(track.title);
    } else {
        insert_sorted(favourites, track.id);
        notice = "FAVOURITE ADDED // " + to_upper(track.title);
    }
    return SettingsEvent::save_profile(settings);
}

SettingsEvent PlayerSettingsMenu::toggle_track_enabled() {
    if (library_track >= tracks.size()) return {};
    const auto& track = tracks[library_track];
    auto& disabled = settings.disabled_tracks;
    // Enabling comes first and returns early, because it cannot break the rule that one track
    // stays enabled.
    if (contains(disabled, track.id)) {
        remove_id(disabled, track.id);
        notice = "TRACK ENABLED // " + to_upper(track.title);
        return SettingsEvent::save_profile(settings);
    }
    // Counts catalogue tracks that are not disabled, instead of subtracting the length of the
    // list, so an id in the list that the catalogue lacks does not distort the result.
    const auto enabled = std::count_if(tracks.begin(), tracks.end(),
                                       [&](const auto& t) { return !contains(disabled, t.id); });
    // The chosen track is itself still enabled here, so a count of 1 means it is the last one. The
    // request is then refused with a notice, the settings stay as they were and no save is
    // reported.
    if (enabled <= 1) {
        notice = "AT LEAST ONE TRACK MUST REMAIN ENABLED";
        return {};
    }
    insert_sorted(disabled, track.id);
    notice = "TRACK DISABLED // " + to_upper(track.title);
    return SettingsEvent::save_profile(settings);
}

}  // namespace drav_game_product::settings
