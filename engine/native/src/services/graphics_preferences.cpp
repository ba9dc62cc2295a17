/*
 * Keeps the graphics quality and camera view in one small text file and answers which quality
 * applies. Only the path is held in memory: loadPreferences parses the file afresh on each call,
 * and a save writes both settings back through write_file_atomically. The path has to be
 * configured first; without one, loads give an empty record and saves of an accepted value return
 * 3. A render_quality host setting goes before the file and blocks saving a quality, while the
 * camera view has no such override.
 */
#include "drav_native/services/graphics_preferences.h"

#include "../launch/settings.h"
#include "drav_native/services/atomic_file.h"
#include "line_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

using drav_native::GraphicsPreferences;

constexpr std::size_t kMaxPathBytes = 4095;
// Longer lines would be read in several pieces, none of them a known line.
constexpr std::size_t kMaxLineBytes = 159;

// Empty means that no file is configured; the load and save functions test the first byte for that
// before touching the disk.
char configuredSettingsPath[kMaxPathBytes + 1] = "";

// The text as given: a word the table refuses still names the request the renderer reports.
std::string_view render_quality_setting() {
    return drav_native::host_settings()
        .text(drav_native::setting_id::render_quality)
        .value_or(std::string_view());
}

std::optional<std::uint32_t> quality_from_name(std::string_view name) {
    if (name == "auto" || name == "adaptive") return drav_native::kQualityAuto;
    if (name == "low") return drav_native::kQualityLow;
    if (name == "balanced" || name == "medium") return drav_native::kQualityBalanced;
    if (name == "high") return drav_native::kQualityHigh;
    if (name == "ultra") return drav_native::kQualityUltra;
    return std::nullopt;
}

std::optional<std::uint32_t> view_from_name(std::string_view name) {
    if (name == "chase") return drav_native::kCameraChase;
    if (name == "tactical" || name == "tactical-top-down") return drav_native::kCameraTactical;
    return std::nullopt;
}

// Any value but tactical is named chase, so the word written is one that view_from_name accepts.
const char* view_name(std::uint32_t view) {
    return view == drav_native::kCameraTactical ? "tactical" : "chase";
}

// A value after `key`, or nothing when the line is not that key's.
std::optional<std::string_view> value_of(std::string_view line, std::string_view key) {
    if (!line.starts_with(key)) return std::nullopt;
    return line.substr(key.size());
}

// The lines of the file, checked as a whole: any unknown or repeated line makes it invalid.
GraphicsPreferences parse(drav_native::LineReader& reader) {
    GraphicsPreferences found{};
    found.present = 1;
    bool invalid = false;
    bool schema_seen = false;
    std::optional<std::uint32_t> quality;
    std::optional<std::uint32_t> view;
    std::string line;
    bool overlong = false;
    while (reader.next(line, kMaxLineBytes, overlong)) {
        if (overlong) {
            invalid = true;
            continue;
        }
        if (line.empty() || line.front() == '#') continue;
        // Each key's branch is taken only while that key is unseen, so a second line for it falls
        // through to the last else and spoils the file.
        if (auto schema = value_of(line, "schema="); schema && !schema_seen) {
            schema_seen = true;
            if (*schema == "2") {
                found.schema = 2;
            } else if (*schema == "1") {
                found.schema = 1;
            } else {
                invalid = true;
            }
        } else if (auto name = value_of(line, "graphics_quality="); name && !quality) {
            quality = quality_from_name(*name);
            if (!quality) invalid = true;
            // An unknown word still counts as the key having been seen. The 0 stored for it is
            // never copied into the result, because invalid is already set.
            quality = quality.value_or(0);
        } else if (auto name = value_of(line, "camera_view="); name && !view) {
            view = view_from_name(*name);
            if (!view) invalid = true;
            view = view.value_or(0);
        } else {
            invalid = true;  // unknown, or a key seen before
        }
    }
    if (reader.failed()) invalid = true;
    // Schema 2 needs both keys; schema 1 has no camera view and must not carry one. So "schema=1"
    // with "graphics_quality=low" is valid and yields low with the chase view, while the same
    // quality alone under "schema=2" is incomplete.
    const bool complete = quality.has_value() && ((found.schema == 2 && view.has_value()) ||
                                                  (found.schema == 1 && !view.has_value()));
    if (invalid || !complete) return found;  // present, not valid, quality and view 0
    found.quality = *quality;
    found.camera_view = view.value_or(drav_native::kCameraChase);
    found.valid = 1;
    return found;
}

}  // namespace

extern "C" std::int32_t graphicsPreferencesConfigure(const char* path) {
    // Cleared first, so a path that is too long leaves no file configured rather than the previous
    // one. A null path returns 1 and switches the file off.
    configuredSettingsPath[0] = '\0';
    if (path == nullptr) return 1;
    const std::size_t length = ::strnlen(path, kMaxPathBytes + 1);
    if (length > kMaxPathBytes) return 0;
    std::memcpy(configuredSettingsPath, path, length);
    configuredSettingsPath[length] = '\0';
    return 1;
}

extern "C" std::int32_t graphicsPreferencesEnvironmentLocked() {
    return render_quality_setting().empty() ? 0 : 1;
}

extern "C" GraphicsPreferences loadPreferences() {
    if (configuredSettingsPath[0] == '\0') return {};
    drav_native::LineReader reader(configuredSettingsPath);
    if (!reader.opened()) return {};
    try {
        return parse(reader);
    } catch (...) {
        return {0, 0, 0, 1, 0};  // no memory for a line: present, not valid
    }
}

extern "C" std::uint32_t graphicsPreferencesGetQuality() {
    // A setting with an unknown word does not decide the value: the saved quality, or auto, is
    // used, although graphicsPreferencesEnvironmentLocked still returns 1 for it.
    if (const auto quality = quality_from_name(render_quality_setting())) return *quality;
    const GraphicsPreferences saved = loadPreferences();
    return saved.valid != 0 ? saved.quality : drav_native::kQualityAuto;
}

extern "C" const char* graphicsPreferencesRequestedQuality() {
    // The snapshot's text stays valid for the run; the renderer reads it at once.
    if (const char* value =
            drav_native::host_settings().c_text(drav_native::setting_id::render_quality);
        value != nullptr && *value != '\0')
        return value;
    return graphicsPreferenceQualityName(loadPreferences().quality);
}

extern "C" const char* graphicsPreferencesRequestSource() {
    // Tested in order of precedence. A file that was opened but is not valid gives
    // "invalid-fallback"; one that could not be opened gives "adaptive-default".
    if (graphicsPreferencesEnvironmentLocked() != 0) return "environment";
    if (configuredSettingsPath[0] == '\0') return "isolated-adaptive";
    const GraphicsPreferences saved = loadPreferences();
    if (saved.valid != 0) return "saved";
    return saved.present != 0 ? "invalid-fallback" : "adaptive-default";
}

extern "C" const char* graphicsPreferenceQualityName(std::uint32_t quality) {
    switch (quality) {
        case drav_native::kQualityLow:
            return "low";
        case drav_native::kQualityBalanced:
            return "balanced";
        case drav_native::kQualityHigh:
            return "high";
        case drav_native::kQualityUltra:
            return "ultra";
        default:
            return "auto";
    }
}

extern "C" std::int32_t writePreferences(std::uint32_t quality, std::uint32_t view) {
    if (configuredSettingsPath[0] == '\0') return 0;
    char content[96];
    // The longest words, "balanced" and "tactical", make 56 bytes, so 96 leaves room and length
    // covers the whole text, which the string_view below relies on.
    const int length =
        std::snprintf(content, sizeof content, "schema=2\ngraphics_quality=%s\ncamera_view=%s\n",
                      graphicsPreferenceQualityName(quality), view_name(view));
    return drav_native::write_file_atomically(
               configuredSettingsPath, std::string_view(content, static_cast<std::size_t>(length)))
               ? 1
               : 0;
}

// Returns 1 when saved, 2 when the file already holds this quality, 3 when the setting locks it or
// no path is configured, and 0 for an out-of-range value or a failed write.
extern "C" std::int32_t graphicsPreferencesSaveQuality(std::uint32_t quality) {
    if (quality > drav_native::kQualityUltra) return 0;
    if (graphicsPreferencesEnvironmentLocked() != 0 || configuredSettingsPath[0] == '\0') return 3;
    const GraphicsPreferences saved = loadPreferences();
    if (saved.valid != 0 && saved.quality == quality) return 2;
    // The file is rewritten whole, so the other setting has to be carried over; an invalid file
    // gives nothing to carry and is replaced using the chase view.
    const std::uint32_t view = saved.valid != 0 ? saved.camera_view : drav_native::kCameraChase;
    const char* name = graphicsPreferenceQualityName(quality);
    if (writePreferences(quality, view) != 1) {
        std::fprintf(stderr, "[graphics-settings] failed to persist quality=%s\n", name);
        return 0;
    }
    std::fprintf(stdout, "[graphics-settings] saved quality=%s applies=next-launch\n", name);
    std::fflush(stdout);
    return 1;
}

extern "C" std::uint32_t cameraPreferencesGetView() {
    const GraphicsPreferences saved = loadPreferences();
    return saved.valid != 0 ? saved.camera_view : drav_native::kCameraChase;
}

// Same result codes as graphicsPreferencesSaveQuality, except that the render quality setting does
// not lock the view. Changing the view in a valid schema 1 file also brings it to schema 2, the
// one form writePreferences produces.
extern "C" std::int32_t cameraPreferencesSaveView(std::uint32_t view) {
    if (view > drav_native::kCameraTactical) return 0;
    if (configuredSettingsPath[0] == '\0') return 3;
    const GraphicsPreferences saved = loadPreferences();
    if (saved.valid != 0 && saved.camera_view == view) return 2;
    const std::uint32_t quality = saved.valid != 0 ? saved.quality : drav_native::kQualityAuto;
    if (writePreferences(quality, view) != 1) {
        std::fprintf(stderr, "[camera-settings] failed to persist view=%s\n", view_name(view));
        return 0;
    }
    std::fprintf(stdout, "[camera-settings] saved view=%s applies=immediately\n", view_name(view));
    std::fflush(stdout);
    return 1;
}
