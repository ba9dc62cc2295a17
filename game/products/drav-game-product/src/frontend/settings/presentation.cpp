// What the front end draws of the settings screens: rows split into label, value and hint, the
// screen's banner and the header badge.

#include "drav_game_product/frontend/settings.h"

#include "drav_core/utf8.h"
#include "drav_core/utf8_case.h"

#include <fmt/format.h>
#include <array>
#include <span>

namespace drav_game_product::settings {
namespace {

using drav_core::utf8::to_upper;
using drav_host_api::GameplayRecordingState;

// In this and the tables below, a hint belongs to the row of the same index in labels(). A row
// added, removed or moved there needs the same change here, or the hints that follow describe the
// wrong rows.
constexpr std::string_view kMainHints[] = {
    "Shown in offline, LAN and direct-connect play only",
    "Mix, adaptive score policy and fifteen-track music library",
    "Hardware-encoded game-window and mixed-audio MP4 clips",
    "Remap every flight, combat, tactical and interface action",
    "DualSense, Xbox, Nintendo and standard mapped gamepads",
    "Choose the next-launch renderer quality profile",
    "Adjust cockpit field of view and disable added impact motion",
    "Return to the previous screen",
};
// The editor screen has a single row, so one hint is enough.
constexpr std::string_view kPlayerNameHints[] = {
    "Shown only in offline, LAN and direct-connect roster presentation",
};
// The track count in the text is fixed wording, while labels() prints the real size of the
// catalogue; a change to the catalogue needs this text and the main screen's changed by hand.
constexpr std::string_view kAudioHints[] = {
    "Master score level",
    "Weapons, engines, alerts and impacts",
    "Approach and pass pitch for nearby bolts and ships",
    "Adaptive, shuffle, favourites, album order or off",
    "Adaptive transitions, uninterrupted tracks or menus only",
    "Show track and situation when the score changes",
    "Browse, audition, favourite or disable any of fifteen tracks",
    "Return to Settings",
};
// The first row browses and the second plays, so choosing an entry with LEFT/RIGHT does not start
// it.
constexpr std::string_view kMusicLibraryHints[] = {
    "LEFT/RIGHT chooses one soundtrack entry",
    "Crossfade to this track without interrupting play",
    "Used by Favourites playback mode",
    "Disabled tracks are excluded from automatic selection",
    "Return to the previous score selection",
    "Skip using the active playback mode",
    "Restart the current track from its opening",
    "Return to Audio",
};
// Nine entries, one for each of the recording screen's nine rows; the eighth describes the row
// that opens the clip library.
constexpr std::string_view kRecordingHints[] = {
    "Complete game window and configured game audio",
    "Aspect-preserving output; Native is capped at 4K",
    "30 for smaller clips or 60 for fluid combat",
    "Bounded hardware H.264 bitrate envelope",
    "Capture the final soundtrack, effects, engines and alerts",
    "Show the compact red-dot elapsed timer in play",
    "Stops and finalizes accidental long recordings",
    "Reveal, open or share completed local MP4 clips",
    "Return to Settings",
};
// The first two rows differ in text and hint, but activating either asks for the same reveal
// action.
constexpr std::string_view kClipLibraryHints[] = {
    "Most recently finalized or explicitly recovered MP4",
    "Select the clip in Finder",
    "Browse the private local Recording Library",
    "Open the macOS share sheet; you choose the destination",
    "Open Privacy & Security after a capture-permission denial",
    "Return to Recording",
};
// The middle hint belongs to a row the selection skips, yet it is still needed to keep the last
// one in its place.
constexpr std::string_view kGraphicsHints[] = {
    "LEFT/RIGHT selects the saved next-launch renderer profile",
    "Current renderer tier and any bounded fallback",
    "Return to Settings",
};
// The 60 and 100 repeat the limits that adjust() clamps the field of view to, so the two have to
// change together.
constexpr std::string_view kCockpitHints[] = {
    "60\u2013100 degrees; applies to the VU-R2 first-person view",
    "Set to zero to disable added impact movement; the view follows the ship",
    "Return to Settings",
};
// Shared by the keyboard and controller screens, whose hints depend on the number of visible
// actions and so cannot come from a fixed table.
constexpr std::string_view kActionSetHint = "LEFT/RIGHT changes category or page";
constexpr std::string_view kBackToSettings = "Return to Settings";

// A row beyond its table gets an empty hint, not a read past the end.
std::string_view hint_of(std::span<const std::string_view> hints, std::size_t row) {
    return row < hints.size() ? hints[row] : std::string_view{};
}

// Empty, or only Unicode white space (blanks, tabs, line breaks, U+3000, ...).
bool is_blank(std::string_view text) noexcept {
    while (!text.empty()) {
        const auto decoded = drav_core::utf8::decode_next(text);
        if (!decoded || !drav_core::utf8::is_white_scalar(decoded->scalar)) return false;
        text.remove_prefix(decoded->length);
    }
    return true;
}

}  // namespace

// Builds on labels(), so text, value and hint share one row order, and splits each text into its
// parts instead of keeping a second set of strings.
std::vector<SettingsRowPresentation> PlayerSettingsMenu::presentation_rows(
    const drav_host_api::PhysicalInputSnapshot& input) const {
    const std::vector<std::string> texts = labels(input);
    // The number of action rows on the current page, used below to find where the actions end and
    // the fixed rows begin.
    const std::size_t v = visible_count();
    std::vector<SettingsRowPresentation> rows;
    rows.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SettingsRowPresentation row;
        const std::string_view text = texts[i];
        // Splits at the first separator, so later ones stay in the value: "TRACK 1/15 // TITLE //
        // ARTIST // 3:05" becomes the label "TRACK 1/15" and the value "TITLE // ARTIST // 3:05".
        // A text without a separator is all label.
        if (const auto split = text.find(" // "); split != std::string_view::npos) {
            row.label = text.substr(0, split);
            // The separator is four characters long: two slashes with a blank on each side.
            row.value = text.substr(split + 4);
        } else {
            row.label = text;
        }
        std::string_view hint;
        switch (screen) {
            case SettingsScreen::Main:
                hint = hint_of(kMainHints, i);
                break;
            case SettingsScreen::PlayerName:
                hint = hint_of(kPlayerNameHints, i);
                break;
            case SettingsScreen::Audio:
                hint = hint_of(kAudioHints, i);
                break;
            case SettingsScreen::MusicLibrary:
                hint = hint_of(kMusicLibraryHints, i);
                break;
            case SettingsScreen::Recording:
                hint = hint_of(kRecordingHints, i);
                break;
            case SettingsScreen::ClipLibrary:
                hint = hint_of(kClipLibraryHints, i);
                break;
            case SettingsScreen::Keyboard:
                // The tests run in order, so each needs just its upper bound. With six visible
                // actions, row 0 is the action set, rows 1 to 6 are actions, 7 is reset and 8 is
                // back.
                hint = i == 0       ? kActionSetHint
                       : i <= v     ? "Select, then press a key; conflicts move to the new action"
                       : i == v + 1 ? "Reset all keyboard bindings"
                       : i == v + 2 ? kBackToSettings
                                    : std::string_view{};
                break;
            case SettingsScreen::Controller:
                // Four fixed rows come before the actions here. With six visible actions, rows 4
                // to 9 are actions, 10 is reset and 11 is back, the same layout
                // activate_controller() reads.
                hint = i == 0       ? "LEFT/RIGHT cycles connected devices"
                       : i == 1     ? "Filters small neutral-stick drift"
                       : i == 2     ? "Scales mapped analogue input"
                       : i == 3     ? kActionSetHint
                       : i <= v + 3 ? "Select, then press a button or move an axis"
                       : i == v + 4 ? "Reset bindings, sensitivity and dead zone"
                       : i == v + 5 ? kBackToSettings
                                    : std::string_view{};
                break;
            case SettingsScreen::Graphics:
                hint = hint_of(kGraphicsHints, i);
                break;
            case SettingsScreen::CockpitCamera:
                hint = hint_of(kCockpitHints, i);
                break;
        }
        row.hint = hint;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Picks a title, a detail line and a tone for the current screen. Some banners are fixed text; the
// others are built afresh from now_playing, recording or the connected controllers at each call.
std::optional<SettingsBannerPresentation> PlayerSettingsMenu::presentation_banner(
    const drav_host_api::PhysicalInputSnapshot& input) const {
    switch (screen) {
        case SettingsScreen::Main:
            return SettingsBannerPresentation{
                "PLAYER SETTINGS // MODE-SAFE IDENTITY",
                "Bindings and mix are shared by every mode. Your local name never replaces "
                "Official account identity.",
                kToneAccent};
        case SettingsScreen::PlayerName:
            return SettingsBannerPresentation{
                "LOCAL/LAN NAME // 24 GRAPHEMES MAXIMUM",
                "Used for offline, LAN and direct-connect play. Official play always uses the "
                "authenticated account handle.",
                kToneAccent};
        case SettingsScreen::MusicLibrary:
            // The playing track is an index into the catalogue copy taken by open(), so it is
            // checked against that copy first. With nothing playing, or an index outside the list,
            // the standby banner below is used.
            if (now_playing && now_playing->track < tracks.size()) {
                const auto& track = tracks[static_cast<std::size_t>(now_playing->track)];
                return SettingsBannerPresentation{
                    to_upper(track.title),
                    fmt::format("NOW PLAYING // {} // {} / {} // {}",
                                to_upper(music::music_situation_name(now_playing->situation)),
                                format_time(now_playing->elapsed),
                                format_time(now_playing->duration), to_upper(track.artist)),
                    kTonePositive};
            }
            return SettingsBannerPresentation{
                "SCORE STANDBY", "Choose an enabled track or return to an active music situation.",
                kToneCaution};
        case SettingsScreen::Recording: {
            // Titles and tones are parallel tables indexed by the recording state's numeric value,
            // so both must follow the enumerator order and keep the same length.
            static constexpr std::array<std::string_view, 6> kTitles{
                "GAMEPLAY CAPTURE // UNAVAILABLE", "GAMEPLAY CAPTURE // READY",
                "GAMEPLAY CAPTURE // PREPARING",   "\u25cf  GAMEPLAY CAPTURE // RECORDING",
                "GAMEPLAY CAPTURE // FINALIZING",  "GAMEPLAY CAPTURE // NEEDS ATTENTION"};
            static constexpr std::array<std::uint8_t, 6> kTones{
                kToneCaution, kTonePositive, kTonePositive, kToneAccent, kToneAccent, kToneCaution};
            const auto state = static_cast<std::size_t>(recording.state);
            // A state beyond the tables falls back to entry 0, the unavailable title with the
            // caution tone.
            const std::size_t at = state < kTitles.size() ? state : 0;
            std::string detail;
            // The host's own message comes first, then the latest clip, then the fixed text. A
            // message of nothing but white space counts as missing, so it cannot leave the
            // banner's second line looking empty.
            if (!is_blank(recording.status_detail)) {
                detail = recording.status_detail;
            } else if (!recording.latest_clip.empty()) {
                // The latest clip is shown here as the host gave it, while the clip library's
                // banner cuts it down to the file name.
                detail = "LOCAL CLIP READY // " + recording.latest_clip;
            } else {
                detail = "Only this game window is captured. Nothing uploads automatically.";
            }
            return SettingsBannerPresentation{std::string(kTitles[at]), std::move(detail),
                                              kTones[at]};
        }
        case SettingsScreen::ClipLibrary: {
            const std::string_view path = recording.latest_clip;
            const bool has_clip = !path.empty();
            // Keeps what follows the last slash, so "/clips/run.mp4" is titled "RUN.MP4"; a path
            // without a slash is used whole.
            const auto slash = path.rfind('/');
            const std::string_view name =
                slash == std::string_view::npos ? path : path.substr(slash + 1);
            return SettingsBannerPresentation{
                name.empty() ? std::string("NO FINISHED CLIP") : to_upper(name),
                has_clip ? "LOCAL ONLY // REVEAL, OPEN OR SHARE EXPLICITLY"
                         : "Finish a recording before Reveal or Share becomes available.",
                has_clip ? kTonePositive : kToneAccent};
        }
        case SettingsScreen::Controller: {
            // The same lookup with the same saved choice serves labels() and the badge, so the
            // row, the banner and the badge speak of one device.
            const auto* active = active_controller(input, settings.selected_controller);
            // Handled first because the banner below reads the name and mapping through the
            // pointer.
            if (active == nullptr) {
                return SettingsBannerPresentation{
                    "NO CONTROLLER DETECTED",
                    "Pair a controller in operating-system Bluetooth settings; hot-plug "
                    "discovery needs no restart.",
                    kToneCaution};
            }
            return SettingsBannerPresentation{
                to_upper(active->name.as_str()),
                active->standard_mapping
                    ? "STANDARD GAMEPAD MAPPING READY // KEYBOARD REMAINS ACTIVE"
                    : "Connected without a standard mapping. Keyboard remains active and "
                      "authoritative.",
                active->standard_mapping ? kTonePositive : kToneCaution};
        }
        // These screens have no banner. They are listed by name so that a compiler which checks
        // switches over enumerations can point out a new screen that has not been considered.
        case SettingsScreen::Audio:
        case SettingsScreen::Keyboard:
        case SettingsScreen::Graphics:
        case SettingsScreen::CockpitCamera:
            return std::nullopt;
    }
    return std::nullopt;
}

SettingsBadgePresentation PlayerSettingsMenu::presentation_badge(
    const drav_host_api::PhysicalInputSnapshot& input) const {
    // Outside the controller screen the badge is constant and the input is not consulted.
    if (screen != SettingsScreen::Controller) return {"LOCAL PROFILE", kTonePositive};
    const auto* active = active_controller(input, settings.selected_controller);
    // Being connected is not enough: a device without a standard mapping also reads "CONTROLLER
    // OFFLINE", even though the banner shows its name.
    if (active != nullptr && active->standard_mapping) return {"CONTROLLER ONLINE", kTonePositive};
    return {"CONTROLLER OFFLINE", kToneCaution};
}

}  // namespace drav_game_product::settings
