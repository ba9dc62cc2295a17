// The settings menu's state machine: opening, entering and leaving screens, the per-frame input
// step and the player-name editor.

#include "drav_game_product/frontend/settings.h"

#include "drav_core/utf8.h"
#include "drav_game_product/music/catalogue.h"

#include <array>

namespace drav_game_product::settings {
namespace {

// Shared by open() and entry_notice(), so the main screen greets the player with the same text
// however it is reached.
constexpr std::string_view kMainNotice = "ALL CHANGES SAVE TO THIS PLAYER PROFILE";

// The locked flag matters for the graphics screen alone. The return after the switch catches a
// value that is none of the enumerators.
std::string_view entry_notice(SettingsScreen screen, bool locked) noexcept {
    switch (screen) {
        case SettingsScreen::Main:
            return kMainNotice;
        case SettingsScreen::PlayerName:
            return "LOCAL NAME ONLY // OFFICIAL PLAY USES YOUR ACCOUNT";
        case SettingsScreen::Audio:
            return "LIVE MIX // CHANGES APPLY IMMEDIATELY";
        case SettingsScreen::MusicLibrary:
            return "CURATE THE SCORE // CHANGES APPLY IMMEDIATELY";
        case SettingsScreen::Recording:
            return "CAPTURE PRESSURE DROPS SAMPLES // NEVER GAMEPLAY";
        case SettingsScreen::ClipLibrary:
            return "LOCAL MP4 FILES // NOTHING UPLOADS AUTOMATICALLY";
        case SettingsScreen::Keyboard:
            return "SELECT AN ACTION, THEN PRESS A KEY";
        case SettingsScreen::Controller:
            return "STANDARD GAMEPAD MAPPING // HOT PLUG ACTIVE";
        case SettingsScreen::Graphics:
            return locked ? "LAUNCH OVERRIDE ACTIVE // SETTINGS LOCKED"
                          : "LEFT/RIGHT SELECT // SAVES FOR NEXT LAUNCH";
        case SettingsScreen::CockpitCamera:
            return "LIVE COCKPIT VIEW // CHANGES APPLY IMMEDIATELY";
    }
    return kMainNotice;
}

// The actions whose release arms the menu.
constexpr std::array<DravAction, 7> kArmingActions{
    DravAction::MenuBack, DravAction::UiUp,       DravAction::UiDown,  DravAction::UiLeft,
    DravAction::UiRight,  DravAction::UiActivate, DravAction::UiDelete};

// Pressed since the previous frame: down now and not then, or pressed and let go inside this
// frame (a press edge the held state no longer shows).
bool newly_down(const drav_host_api::PhysicalInputSnapshot& input,
                const drav_host_api::HeldKeys& previous, std::uint32_t code) noexcept {
    // The edge test comes first because a key tapped within one frame is absent from the held
    // state, and the comparison below would miss it.
    if (input.pressed_edge(drav_host_api::InputDevice::Keyboard, static_cast<std::uint16_t>(code)))
        return true;
    // Held keys are a bit set in 64-bit words: code 263 is bit 7 of word 4. The comparison works
    // only if previous still holds the keys of the frame before, which is why update() stores them
    // last.
    return input.key_held(code) && (previous[code / 64] >> (code % 64) & 1u) == 0;
}

// The held keys with those pressed and let go inside this frame, which a key capture takes as
// down in it.
drav_host_api::HeldKeys held_or_tapped(const drav_host_api::PhysicalInputSnapshot& input) noexcept {
    drav_host_api::HeldKeys keys = input.held_keys();
    for (const auto& edge : input.edges()) {
        if (edge.device == drav_host_api::InputDevice::Keyboard &&
            edge.kind == drav_host_api::InputEdgeKind::Press)
            keys[edge.code / 64] |= std::uint64_t{1} << (edge.code % 64);
    }
    return keys;
}

// The text's length in UTF-16 code units (its bytes are UTF-8).
std::size_t utf16_units(std::string_view text) noexcept {
    std::size_t units = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Continuation bytes (10xxxxxx) are skipped, so each character counts once, at its lead
        // byte. A lead byte of 0xF0 or more starts a four-byte character, which takes a surrogate
        // pair in UTF-16 and so counts as 2.
        if ((b & 0xC0u) != 0x80u) units += b >= 0xF0u ? 2 : 1;
    }
    return units;
}

}  // namespace

// Starts a fresh session on a clone of the live settings, so edits gather in the menu's own copy
// and go out through save events. The graphics, recording and now_playing members are not reset
// here.
void PlayerSettingsMenu::open(const PlayerSettings& live, const drav_host_api::HeldKeys& keys) {
    screen = SettingsScreen::Main;
    group = ActionGroup::Flight;
    page = 0;
    selection = 0;
    library_track = 0;
    tracks = music::soundtrack_catalogue_snapshot();
    settings = live.clone();
    name_editor.text = live.local_name;
    name_editor.cursor = name_editor.text.size();
    notice = kMainNotice;
    keyboard_capture.reset();
    controller_capture.reset();
    keyboard_baseline = {};
    button_baseline = 0;
    axis_baseline = 0;
    // The keys down at opening count as already seen, and armed stays false until the arming
    // actions are released, so the press that opened the menu does not also act inside it.
    previous_keys = keys;
    repeat.clear();
    armed = false;
}

// Resets the selection and the notice, so a caller that wants another row or message must set it
// after this call. The name editor is refilled from the settings with the cursor at the end.
void PlayerSettingsMenu::enter(SettingsScreen target) {
    screen = target;
    selection = 0;
    repeat.clear();
    notice = entry_notice(target, graphics.locked);
    if (target == SettingsScreen::PlayerName) {
        name_editor.text = settings.local_name;
        name_editor.cursor = name_editor.text.size();
    }
}

namespace {

// The screen a sub-screen goes back to, and the row there that opened it.
struct ParentRow {
    SettingsScreen screen;
    std::size_t row;
};

// The row numbers must agree with the row order in labels() and with the activate methods: row 6
// of the audio screen opens the music library, and row 7 of the recording screen opens the clip
// library.
ParentRow parent_row(SettingsScreen child) noexcept {
    switch (child) {
        case SettingsScreen::MusicLibrary:
            return {SettingsScreen::Audio, 6};
        case SettingsScreen::ClipLibrary:
            return {SettingsScreen::Recording, 7};
        case SettingsScreen::PlayerName:
            return {SettingsScreen::Main, 0};
        case SettingsScreen::Audio:
            return {SettingsScreen::Main, 1};
        case SettingsScreen::Recording:
            return {SettingsScreen::Main, 2};
        case SettingsScreen::Keyboard:
            return {SettingsScreen::Main, 3};
        case SettingsScreen::Controller:
            return {SettingsScreen::Main, 4};
        case SettingsScreen::Graphics:
            return {SettingsScreen::Main, 5};
        case SettingsScreen::CockpitCamera:
            return {SettingsScreen::Main, 6};
        case SettingsScreen::Main:
            break;
    }
    return {SettingsScreen::Main, 0};
}

}  // namespace

void PlayerSettingsMenu::return_to_parent() {
    // The parent is looked up before enter() changes the screen, and the selection is set after it
    // because enter() puts it back to 0. The player lands on the row that opened the sub-screen.
    const ParentRow parent = parent_row(screen);
    enter(parent.screen);
    selection = parent.row;
}

// On the main screen this reports a close and leaves the menu's state alone; elsewhere it moves up
// one level and has nothing to report.
SettingsEvent PlayerSettingsMenu::back() {
    if (screen == SettingsScreen::Main) return SettingsEvent::close();
    return_to_parent();
    return {};
}

// Must equal the number of rows labels() builds, which asserts it, since update() wraps the
// selection by this count.
std::size_t PlayerSettingsMenu::option_count() const noexcept {
    switch (screen) {
        case SettingsScreen::Main:
        case SettingsScreen::Audio:
        case SettingsScreen::MusicLibrary:
            return 8;
        case SettingsScreen::PlayerName:
            return 1;
        case SettingsScreen::Recording:
            return 9;
        case SettingsScreen::ClipLibrary:
            return 6;
        case SettingsScreen::Keyboard:
            // Beside the actions there are three fixed rows: the action set, reset and back.
            return visible_count() + 3;
        case SettingsScreen::Controller:
            // The six fixed rows are the device, dead zone, sensitivity, action set, reset and
            // back.
            return visible_count() + 6;
        case SettingsScreen::Graphics:
        case SettingsScreen::CockpitCamera:
            return 3;
    }
    return 1;
}

SettingsEvent PlayerSettingsMenu::apply_event() const {
    return SettingsEvent::save_profile(settings);
}

SettingsEvent PlayerSettingsMenu::update(const ActionSnapshot& actions,
                                         const drav_host_api::PhysicalInputSnapshot& input,
                                         float dt) {
    const auto& keys = input.held_keys();
    // Until a frame comes in which none of the arming actions is held, input is swallowed. The
    // frame that arms the menu returns too, so the first one acted on is the next.
    if (!armed) {
        bool held = false;
        for (const DravAction a : kArmingActions)
            held = held || actions[a].held;
        armed = !held;
        repeat.clear();
        previous_keys = keys;
        return {};
    }
    SettingsEvent event;
    const auto pressed = [&](DravAction a) { return actions[a].pressed; };
    // A running capture comes before the menu's own keys, so MenuBack and UiCancel are not handled
    // as navigation while the player is choosing a binding.
    if (keyboard_capture) {
        repeat.clear();
        event = update_keyboard_capture(held_or_tapped(input));
    } else if (controller_capture) {
        repeat.clear();
        event = update_controller_capture(input);
    } else if (screen == SettingsScreen::PlayerName) {
        repeat.clear();
        event = name_editor_step(actions, input);
    } else if (pressed(DravAction::MenuBack) || pressed(DravAction::UiCancel)) {
        repeat.clear();
        event = back();
    } else {
        const std::size_t n = option_count();
        const bool graphics_screen = screen == SettingsScreen::Graphics;
        if (pressed(DravAction::UiUp)) {
            repeat.clear();
            if (graphics_screen) {
                // Row 1 only reports the active tier, so up and down both jump between rows 0 and
                // 2.
                selection = selection == 0 ? 2 : 0;
            } else {
                // Tested before subtracting because the selection is unsigned; from row 0 it wraps
                // to the last row.
                selection = selection == 0 ? n - 1 : selection - 1;
            }
        }
        if (pressed(DravAction::UiDown)) {
            repeat.clear();
            if (graphics_screen) {
                selection = selection == 0 ? 2 : 0;
            } else {
                selection = (selection + 1) % n;
            }
        }
        // The stepper has to run on each frame that reaches this branch, as it adds up dt to time
        // the repeats.
        const auto fire =
            repeat.step(actions[DravAction::UiLeft].value, actions[DravAction::UiRight].value, dt);
        if (fire.fire) event = adjust(fire.direction, input);
        // One event is returned per frame, so delete and activate are tried only while there is
        // none. An adjustment that reports nothing, such as a change of action group, does not
        // block them.
        if (event.is_none() && pressed(DravAction::UiDelete)) event = clear_selected_binding();
        if (event.is_none() && pressed(DravAction::UiActivate)) event = activate_selected(input);
    }
    // Stored after the handlers because the name editor compares this frame with the previous one.
    previous_keys = keys;
    return event;
}

SettingsEvent PlayerSettingsMenu::name_editor_step(
    const ActionSnapshot& actions, const drav_host_api::PhysicalInputSnapshot& input) {
    // Both actions commit the name; there is no way out that discards the edit. Text typed in the
    // same frame is not added, as this returns before the input loop.
    if (actions[DravAction::MenuBack].pressed || actions[DravAction::UiCancel].pressed) {
        settings.local_name = player_settings::normalize_local_player_name(name_editor.text);
        return_to_parent();
        // Set after return_to_parent(), which writes the parent screen's own notice.
        notice = "LOCAL PLAYER NAME SAVED // OFFICIAL IDENTITY UNCHANGED";
        return SettingsEvent::save_profile(settings);
    }
    std::string& text = name_editor.text;
    std::size_t& cursor = name_editor.cursor;
    for (const char32_t c : input.text().codepoints()) {
        const auto encoded = drav_core::utf8::encode(c);
        if (!encoded) continue;  // a surrogate or a value above U+10FFFF
        // Each character is tried on a copy and kept only if both length limits hold. A refused
        // character leaves text and cursor untouched, and later ones are still tried.
        std::string candidate = text;
        candidate.insert(cursor, encoded->view());
        if (utf16_units(candidate) > player_settings::kMaxNameUtf16Units) continue;
        // If the boundaries include both ends, n clusters have n + 1 of them, so this refuses the
        // text once it has more than kMaxNameClusters.
        if (player_settings::local_name_grapheme_boundaries(candidate).size() >=
            player_settings::kMaxNameClusters + 2) {
            continue;
        }
        text = std::move(candidate);
        // The cursor is a byte offset into UTF-8 text, so it moves by the encoded length: 2 for an
        // accented letter encoded in two bytes.
        cursor += encoded->length;
    }

    const auto& previous = previous_keys;
    // The last boundary left of the cursor, taking the list as ascending. At the start it stays 0,
    // which makes a backspace there erase nothing.
    const auto before = [&](const std::vector<std::size_t>& bounds) {
        std::size_t p = 0;
        for (const std::size_t b : bounds)
            if (b < cursor) p = b;
        return p;
    };
    // The first boundary right of the cursor, or the end of the text. At the end it returns the
    // cursor's own position, so a delete there erases nothing.
    const auto after = [&](const std::vector<std::size_t>& bounds) {
        for (const std::size_t b : bounds)
            if (b > cursor) return b;
        return text.size();
    };
    // Computed anew at each use, because the typed characters and the edits below change the text.
    const auto bounds = [&] { return player_settings::local_name_grapheme_boundaries(text); };
    // Codes as in key_label(): 263 left, 262 right, 268 home, 269 end, 259 backspace, 261 delete.
    // Moves and deletions go by grapheme boundaries, so a letter and its combining accent are
    // handled as one.
    if (newly_down(input, previous, 263)) cursor = before(bounds());
    if (newly_down(input, previous, 262)) cursor = after(bounds());
    if (newly_down(input, previous, 268)) cursor = 0;
    if (newly_down(input, previous, 269)) cursor = text.size();
    if (newly_down(input, previous, 259)) {
        // The start is found before erasing, and the cursor then moves to it; left where it was,
        // it could point past the shortened text.
        const std::size_t p = before(bounds());
        text.erase(p, cursor - p);
        cursor = p;
    }
    if (newly_down(input, previous, 261)) {
        const std::size_t q = after(bounds());
        text.erase(cursor, q - cursor);
    }
    return {};
}

}  // namespace drav_game_product::settings
