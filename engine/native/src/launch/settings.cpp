/*
 * Describes the settings in one constexpr table and reads it, against the environment and the
 * command line's overrides, into a launch_settings record. read_settings() gives a slot its
 * default, then the source's text or the last matching override, and returns to the default when
 * that text is refused. install_launch_settings() reports the problems, then refuses the launch or
 * publishes the record; host_settings() hands it out, or per-thread records when none is
 * installed. Slots are indexed by setting_id, so table order matters. No lock guards the globals,
 * so install, clear and record before other threads read them.
 */
#include "settings.h"

#include "../common/environment_switch.h"
#include "launch_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

namespace drav_native {

namespace {

using enum setting_kind;
using enum setting_group;
using enum switch_reading;

// The upper bound for entries without a practical limit, and the value decimal() checks against
// for overflow.
constexpr std::uint64_t kLargestInteger = std::numeric_limits<std::uint64_t>::max();

constexpr std::string_view kQualityWords[] = {"auto",   "adaptive", "low",  "balanced",
                                              "medium", "high",     "ultra"};
constexpr std::string_view kLaneWords[] = {"auto", "indirect", "direct"};
constexpr std::string_view kAccessibilityWords[] = {"reduced-flash", "reduced-intensity"};
// The launch writes the word of --mode to DRAV_RUNTIME_MODE, and this list then judges it. A mode
// added to the option parser has to be added here too, or its own word would be refused.
constexpr std::string_view kModeWords[] = {"game", "forge", "editor", "playtest", "asset-preview"};
constexpr std::string_view kMaterialViewWords[] = {"lit", "base-color", "emissive", "normals",
                                                   "wireframe"};
constexpr std::string_view kPanelSamplingWords[] = {"filtered", "point-control"};

// "fixed" and 1 to 1000 in plain decimal (no sign, blank or leading zero).
bool fixed_clock_text(std::string_view text) {
    if (!text.starts_with("fixed")) return false;
    const std::string_view digits = text.substr(5);
    // At most four digits bounds the value at 9999, so the sum cannot overflow. "fixed60" gives
    // 60, "fixed060" is refused for its leading zero, and "fixed1001" fails the last test.
    if (digits.empty() || digits.size() > 4 || digits.front() == '0') return false;
    std::uint32_t hz = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        hz = hz * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return hz <= 1000;
}

// The comparison is exact, so "Real" or "real " is refused.
bool clock_text(std::string_view text) {
    return text == "real" || fixed_clock_text(text);
}

// Zero is allowed as a value of its own, and the gap between 0 and 1 is not: "0" and "59.94" pass,
// "0.5" and "1001" fail. The finite test rejects infinities and NaN.
bool frame_rate_text(std::string_view text) {
    const auto hz = launch::parse_float_text<double>(text);
    return hz && std::isfinite(*hz) && (*hz == 0.0 || (*hz >= 1.0 && *hz <= 1000.0));
}

// There is no upper limit here. The table's wording says that rates above 60 count as 60, so a
// large value is accepted, not refused.
bool capture_rate_text(std::string_view text) {
    const auto rate = launch::parse_float_text<double>(text);
    return rate && std::isfinite(*rate) && *rate > 0.0;
}

constexpr setting_entry on_off_entry(setting_id id, std::string_view name, setting_group group,
                                     switch_reading reading, std::string_view help) {
    // Derives the default shown in the help from the reading, so it agrees with what switch_on()
    // answers for an unset variable: on for the two readings that only an off word turns off, off
    // for the rest.
    const bool on_when_unset = reading == unless_off_word || reading == unless_off_or_zero;
    return {.id = id,
            .name = name,
            .kind = on_off,
            .group = group,
            .help = help,
            .fallback = on_when_unset ? "on" : "off",
            .reading = reading};
}

// Both bounds are included. The fallback is text and has to be a plain decimal, because
// set_default() turns it into the number with decimal().
constexpr setting_entry integer_entry(setting_id id, std::string_view name, setting_group group,
                                      std::string_view fallback, std::uint64_t least,
                                      std::uint64_t most, bad_value on_bad, std::string_view help,
                                      integer_reading digits = integer_reading::whole) {
    return {.id = id,
            .name = name,
            .kind = integer,
            .group = group,
            .help = help,
            .fallback = fallback,
            .least = least,
            .most = most,
            .digits = digits,
            .on_bad = on_bad};
}

// Without an accepts function any text is valid. With one, `allowed` is what messages and help say
// about it, so the two have to be changed together.
constexpr setting_entry text_entry(setting_id id, std::string_view name, setting_group group,
                                   std::string_view fallback, std::string_view help,
                                   bool (*accepts)(std::string_view) = nullptr,
                                   std::string_view allowed = {}) {
    return {.id = id,
            .name = name,
            .kind = text,
            .group = group,
            .help = help,
            .fallback = fallback,
            .accepts = accepts,
            .allowed = allowed};
}

// Unlike a text entry, a number entry must have an accepts function: take() calls it without
// testing for null.
constexpr setting_entry number_entry(setting_id id, std::string_view name, setting_group group,
                                     std::string_view fallback, bool (*accepts)(std::string_view),
                                     std::string_view allowed, std::string_view help) {
    return {.id = id,
            .name = name,
            .kind = number,
            .group = group,
            .help = help,
            .fallback = fallback,
            .accepts = accepts,
            .allowed = allowed};
}

// A path's text is taken as it is; nothing here checks that it exists or is absolute.
constexpr setting_entry path_entry(setting_id id, std::string_view name, setting_group group,
                                   std::string_view fallback, std::string_view help) {
    return {
        .id = id, .name = name, .kind = path, .group = group, .help = help, .fallback = fallback};
}

// The entry keeps a span, not a copy, so the words must live as long as the table, as the
// constexpr arrays above do. An empty fallback is not among the words; it stands for "no choice
// made".
constexpr setting_entry choice_entry(setting_id id, std::string_view name, setting_group group,
                                     std::string_view fallback,
                                     std::span<const std::string_view> words,
                                     std::string_view help) {
    return {.id = id,
            .name = name,
            .kind = choice,
            .group = group,
            .help = help,
            .fallback = fallback,
            .words = words};
}

using enum setting_id;

// clang-format off
constexpr setting_entry kSettingTable[] = {
    // Settings a player or an operator sets.
    integer_entry(window_width, "DRAV_WINDOW_WIDTH", setting, "1920", 1, 8192, bad_value::warn,
            "Window width in pixels (over TESSERAN_WINDOW_WIDTH).", integer_reading::leading),
    integer_entry(window_height, "DRAV_WINDOW_HEIGHT", setting, "1080", 1, 8192, bad_value::warn,
            "Window height in pixels (over TESSERAN_WINDOW_HEIGHT).", integer_reading::leading),
    text_entry(window_title, "DRAV_WINDOW_TITLE", setting, "",
         "Window title; empty or unset: the product's name."),
    on_off_entry(fullscreen, "DRAV_FULLSCREEN", setting, common,
           "Fullscreen window (never with TESSERAN_HIDE_WINDOW)."),
    choice_entry(render_quality, "DRAV_RENDER_QUALITY", setting, "", kQualityWords,
           "Render quality tier; unset: the saved preference, else adaptive."),
    number_entry(target_frame_hz, "DRAV_TARGET_FRAME_HZ", setting, "", &frame_rate_text,
           "0 (unpaced) or 1 to 1000",
           "Frames a second the host paces to; unset: the display's rate."),
    integer_entry(max_frames, "DRAV_MAX_FRAMES", setting, "0", 0, kLargestInteger, bad_value::stop,
            "Frames to run before quitting; 0: no limit.", integer_reading::padded),
    text_entry(host_clock, "DRAV_HOST_CLOCK", setting, "real",
         "The desktop host's clock: real, or fixedN to hand the product 1/N s a frame.",
         &clock_text, "real or fixed1 to fixed1000"),
    on_off_entry(hide_stats, "DRAV_HIDE_STATS", setting, common, "Hide the statistics overlay."),
    on_off_entry(show_performance_panel, "DRAV_SHOW_PERFORMANCE_PANEL", setting, common,
           "Show the performance panel at start."),
    on_off_entry(bloom, "DRAV_BLOOM", setting, unless_off_word,
           "Bloom; off with 0, false, FALSE or off."),
    on_off_entry(shadows, "DRAV_SHADOWS", setting, unless_off_word,
           "Shadows; off with 0, false, FALSE or off."),
    on_off_entry(render_lod, "DRAV_RENDER_LOD", setting, unless_off_or_zero,
           "Mesh levels of detail; off with off or 0."),
    on_off_entry(render_mesh_culling, "DRAV_RENDER_MESH_CULLING", setting, unless_off_or_zero,
           "Camera mesh culling; off with off or 0."),
    choice_entry(particle_submission, "DRAV_PARTICLE_SUBMISSION", setting, "auto", kLaneWords,
           "Particle draw submission lane; auto and indirect use indirect draws where the "
           "device can."),
    choice_entry(explosion_accessibility, "DRAV_EXPLOSION_ACCESSIBILITY", setting, "",
           kAccessibilityWords, "Explosion flashes toned down; unset: full."),
    on_off_entry(audio_disabled, "DRAV_AUDIO_DISABLED", setting, exact_false,
           "No audio device."),
    integer_entry(audio_max_sources, "DRAV_AUDIO_MAX_SOURCES", setting, "256", 0, kLargestInteger,
            bad_value::warn, "Most sounds playing at once."),
    on_off_entry(arena_reverb_disabled, "DRAV_ARENA_REVERB_DISABLED", setting, any_case_false,
           "No arena reverb."),
    on_off_entry(engine_bass_trim_disabled, "DRAV_ENGINE_BASS_TRIM_DISABLED", setting, any_case_false,
           "No bass trim on engine sounds."),
    choice_entry(runtime_mode, "DRAV_RUNTIME_MODE", setting, "", kModeWords,
           "The run's mode (written by the launch from --mode)."),
    on_off_entry(headless, "DRAV_HEADLESS", setting, common,
           "A windowless run: the player's settings are neither read nor written."),
    on_off_entry(headless_host, "DRAV_HEADLESS_HOST", setting, only_one,
           "1: run the product in the windowless host."),
    text_entry(headless_clock, "DRAV_HEADLESS_CLOCK", setting, "real",
         "The windowless host's clock: real or fixedN.", &clock_text,
         "real or fixed1 to fixed1000"),
    path_entry(settings_path, "DRAV_SETTINGS_PATH", setting, "", "Settings file."),
    path_entry(player_settings_path, "DRAV_PLAYER_SETTINGS_PATH", setting, "", "Player settings file."),
    path_entry(forge_staging_root, "DRAV_FORGE_STAGING_ROOT", setting, "", "Forge artifact folder."),
    path_entry(forge_recovery_root, "DRAV_FORGE_RECOVERY_ROOT", setting, "", "Forge recovery folder."),
    path_entry(map_library, "DRAV_MAP_LIBRARY", setting, "", "Map library folder."),
    path_entry(recording_root, "DRAV_RECORDING_ROOT", setting, "", "Gameplay recording folder."),
    path_entry(home, "HOME", setting, "", "Home folder: the default storage lies below it."),
    path_entry(xdg_config_home, "XDG_CONFIG_HOME", setting, "",
               "Settings folder base when absolute; else HOME/.config."),
    path_entry(xdg_state_home, "XDG_STATE_HOME", setting, "",
               "State folder base when absolute; else HOME/.local/state."),
    path_entry(ssl_cert_file, "SSL_CERT_FILE", setting, "",
         "Certificate authorities for community requests (file)."),
    path_entry(ssl_cert_dir, "SSL_CERT_DIR", setting, "",
         "Certificate authorities for community requests (folder)."),

    // Hooks for harnesses, captures, tests and diagnostics.
    choice_entry(runtime_default_mode, "DRAV_RUNTIME_DEFAULT_MODE", hook, "", kModeWords,
           "The mode the launch defaults to (written by the launch)."),
    on_off_entry(candidate, "TESSERAN_CANDIDATE", hook, common,
           "Harness candidate run (some readers take only 1)."),
    on_off_entry(hide_window, "TESSERAN_HIDE_WINDOW", hook, common, "Hidden window."),
    on_off_entry(no_focus, "TESSERAN_NO_FOCUS", hook, common, "Window does not take focus."),
    on_off_entry(disable_retina, "TESSERAN_DISABLE_RETINA", hook, common,
           "No high-density framebuffer."),
    on_off_entry(exact_window_size, "TESSERAN_EXACT_WINDOW_SIZE", hook, common,
           "Keep the window at exactly the asked size."),
    integer_entry(harness_window_width, "TESSERAN_WINDOW_WIDTH", hook, "1920", 1, 8192, bad_value::warn,
            "Harness window width; DRAV_WINDOW_WIDTH wins.", integer_reading::leading),
    integer_entry(harness_window_height, "TESSERAN_WINDOW_HEIGHT", hook, "1080", 1, 8192,
            bad_value::warn, "Harness window height; DRAV_WINDOW_HEIGHT wins.",
            integer_reading::leading),
    on_off_entry(frame_export, "TESSERAN_FRAME_EXPORT", hook, common, "Export presented frames."),
    path_entry(capture_path, "TESSERAN_CAPTURE_PATH", hook, "", "Exported frame file."),
    path_entry(capture_status_path, "TESSERAN_CAPTURE_STATUS_PATH", hook, "",
         "Exported frame status file."),
    number_entry(capture_fps, "TESSERAN_CAPTURE_FPS", hook, "10", &capture_rate_text,
           "a number above 0 (above 60 counts as 60)", "Frame exports a second."),
    on_off_entry(diagnostic_red_clear, "TESSERAN_DIAGNOSTIC_RED_CLEAR", hook, only_one,
           "Candidate runs: clear to red."),
    on_off_entry(environment_response, "DRAV_ENVIRONMENT_RESPONSE", hook, unless_off_word,
           "Candidate runs: environment response; off with 0, false, FALSE or off."),
    on_off_entry(image_based_lighting, "DRAV_IMAGE_BASED_LIGHTING", hook, unless_off_word,
           "Candidate runs: image-based lighting; off with 0, false, FALSE or off."),
    on_off_entry(advanced_materials, "DRAV_ADVANCED_MATERIALS", hook, unless_off_word,
           "Candidate runs: advanced materials; off with 0, false, FALSE or off."),
    on_off_entry(disable_local_lighting, "DRAV_TESSERAN_DISABLE_LOCAL_LIGHTING", hook, common,
           "Candidate runs: no local lights."),
    choice_entry(render_material_diagnostic, "DRAV_RENDER_MATERIAL_DIAGNOSTIC", hook, "lit",
           kMaterialViewWords, "Candidate runs: the material view drawn."),
    choice_entry(render_panel_sampling, "DRAV_RENDER_PANEL_SAMPLING", hook, "filtered",
           kPanelSamplingWords, "Candidate runs: panel texture sampling."),
    on_off_entry(gpu_draw_groups, "DRAV_GPU_DRAW_GROUPS", hook, only_one,
           "1: time draw groups on the GPU."),
    on_off_entry(gpu_hand_over, "DRAV_GPU_HAND_OVER", hook, unless_off_word,
           "A CPU device's raster threads start within a pass; off with 0, false, FALSE or off."),
    on_off_entry(particle_batches, "DRAV_PARTICLE_BATCHES", hook, unless_off_word,
           "A particle program with a batched form runs several emitters a dispatch; off with 0, "
           "false, FALSE or off."),
    on_off_entry(render_route_lines, "DRAV_RENDER_ROUTE_LINES", hook, unless_off_word,
           "The software shading path draws distant power routes as lines; off with 0, false, "
           "FALSE or off."),
    on_off_entry(shm_present, "DRAV_SHM_PRESENT", hook, unless_off_word,
           "A CPU device hands frames to an X server without DRI3 through shared memory; off "
           "with 0, false, FALSE or off."),
    on_off_entry(render_resource_trace, "DRAV_RENDER_RESOURCE_TRACE", hook, only_one,
           "1: trace render resource lifetimes."),
    on_off_entry(render_lod_resource_telemetry, "DRAV_RENDER_LOD_RESOURCE_TELEMETRY", hook, only_one,
           "1: report level-of-detail resources."),
    on_off_entry(perf_log, "DRAV_PERF_LOG", hook, common, "Performance log lines."),
    on_off_entry(perf_defer_interval_reports, "DRAV_PERF_DEFER_INTERVAL_REPORTS", hook, common,
           "Performance interval reports written at the end."),
    on_off_entry(weapon_fx_diagnostics, "DRAV_WEAPON_FX_DIAGNOSTICS", hook, unless_zero,
           "Weapon effect diagnostics."),
    integer_entry(network_drop_every, "DRAV_NETWORK_DROP_EVERY", hook, "0", 0, 1000000,
            bad_value::warn, "Drop every Nth outgoing datagram; 0 or 1: none.",
            integer_reading::leading),
    integer_entry(network_reorder_every, "DRAV_NETWORK_REORDER_EVERY", hook, "0", 0, 1000000,
            bad_value::warn, "Hold back every Nth outgoing datagram; 0 or 1: none.",
            integer_reading::leading),
    text_entry(frontend_scenario, "DRAV_FRONTEND_SCENARIO", hook, "",
               "Front-end scenario, read by the game as well; map-switch-v1 also records the "
               "host's fade evidence."),
    path_entry(headless_input, "DRAV_HEADLESS_INPUT", hook, "", "Windowless host input script."),
    on_off_entry(particle_submission_acceptance, "DRAV_PARTICLE_SUBMISSION_ACCEPTANCE", hook, common,
           "Candidate runs: particle submission acceptance."),
    on_off_entry(particle_lifecycle_acceptance, "DRAV_PARTICLE_LIFECYCLE_ACCEPTANCE", hook, common,
           "Candidate runs: particle lifecycle stress."),
    on_off_entry(swapchain_stress, "DRAV_SWAPCHAIN_STRESS", hook, common, "Swap chain stress run."),
};
// clang-format on

constexpr bool table_in_id_order() {
    // The size is compared first, so a missing or extra entry fails even when those present are in
    // order.
    if (std::size(kSettingTable) != kSettingCount) return false;
    for (std::size_t i = 0; i < std::size(kSettingTable); ++i)
        if (static_cast<std::size_t>(kSettingTable[i].id) != i) return false;
    return true;
}
// setting_of() and settings_reader::at() use the id as an index without a search. An entry out of
// place would make one setting answer for another, so the build stops instead.
static_assert(table_in_id_order(), "the table holds every setting_id once, in order");

bool ascii_false_any_case(std::string_view text) {
    constexpr std::string_view kFalse = "false";
    if (text.size() != kFalse.size()) return false;
    for (std::size_t i = 0; i < kFalse.size(); ++i) {
        // Folds ASCII capitals by adding 32, so 'F' (70) becomes 'f' (102). The locale plays no
        // part, unlike with tolower().
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (c != kFalse[i]) return false;
    }
    return true;
}

// Accepts digits and nothing else: no sign, blank or empty text. Leading zeros are harmless, so
// "007" is 7.
std::optional<std::uint64_t> decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, since an unsigned overflow would wrap silently. With
        // 1844674407370955161 read so far, a next digit 5 just reaches the largest value and
        // passes, while 6 lowers the limit to 1844674407370955160 and is refused.
        if (value > (kLargestInteger - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Space and the codes from tab to carriage return, the blanks isspace() knows in the C locale, but
// with no dependence on the current one.
bool blank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Digits as the entry reads them; nullopt when there are none, they overflow, or a negative
// value is not zero.
std::optional<std::uint64_t> integer_text(std::string_view text, integer_reading reading) {
    // The strictest reading: the text must be digits from end to end. The other two skip leading
    // blanks and accept a plus sign.
    if (reading == integer_reading::whole) return decimal(text);
    std::size_t at = 0;
    while (at < text.size() && blank(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        // The padded reading refuses any minus sign, even in "-0"; the leading one waits to see
        // the value.
        if (negative && reading == integer_reading::padded) return std::nullopt;
        ++at;
    }
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    // Here the two looser readings part: "1280px" is 1280 when only leading digits count, but
    // refused as padded. Trailing blanks are refused as well, so " 60" is 60 and "60 " is not a
    // value.
    if (reading == integer_reading::padded && end != text.size()) return std::nullopt;
    const auto value = decimal(text.substr(at, end - at));
    // With no digits the substring is empty and decimal() gives nothing. Of the negative texts
    // only zero survives: "-0" is 0 and "-5" is refused rather than wrapped to a huge number.
    if (!value || (negative && *value != 0)) return std::nullopt;
    return value;
}

// The separator goes in front of each word once there is some output, so none trails at the end:
// "auto, indirect, direct".
std::string joined(std::span<const std::string_view> words, std::string_view separator) {
    std::string out;
    for (const std::string_view word : words) {
        if (!out.empty()) out += separator;
        out += word;
    }
    return out;
}

// What an entry allows, as the messages and the help say it.
std::string allowed_text(const setting_entry& e) {
    switch (e.kind) {
        case on_off:
            // take() refuses no text for a switch; its reading decides later whether the text
            // means on.
            return "any text";
        case integer:
            return "an integer from " + std::to_string(e.least) + " to " + std::to_string(e.most) +
                   (e.digits == integer_reading::leading ? " (its leading digits are read)" : "");
        case number:
        case text:
            return e.allowed.empty() ? "any text" : std::string(e.allowed);
        case path:
            return "a path";
        case choice:
            return "one of " + joined(e.words, ", ");
    }
    return {};
}

// These names appear in the help; an on_off entry is called "switch" there.
const char* kind_name(setting_kind kind) {
    switch (kind) {
        case on_off:
            return "switch";
        case integer:
            return "integer";
        case number:
            return "number";
        case text:
            return "text";
        case path:
            return "path";
        case choice:
            return "choice";
    }
    return "";
}

// An empty fallback is shown as "none", so the help and the messages do not end in a blank.
std::string default_text(const setting_entry& e) {
    return e.fallback.empty() ? std::string("none") : std::string(e.fallback);
}

// Empty until a launch installs its record. While it is filled, host_settings() does not look at
// the environment.
std::optional<launch_settings> g_installed;

}  // namespace

// Gathers the code that reaches into a record's slots, so that read_settings() and host_settings()
// can fill and compare them while other users go through the accessors.
struct settings_reader {
    using slot = launch_settings::slot;

    static slot& at(launch_settings& settings, setting_id id) {
        return settings.slots_[static_cast<std::size_t>(id)];
    }

    // Fills both the text and the typed member. Window width gives "1920" and 1920; an empty
    // fallback, as for the target frame rate, gives "" and 0. The given flag and the given text
    // are left alone, so the record still tells that something was set.
    static void set_default(const setting_entry& e, slot& s) {
        s.value = std::string(e.fallback);
        if (e.kind == integer) s.integer = decimal(e.fallback).value_or(0);
        if (e.kind == number) s.number = launch::parse_float_text<double>(e.fallback).value_or(0.0);
    }

    // True when the text is a valid value of the entry; the slot then holds it.
    static bool take(const setting_entry& e, std::string_view text, slot& s) {
        switch (e.kind) {
            case on_off:
                // A switch has no typed member to fill: on_as() judges its given text each time it
                // is asked.
                return true;
            case integer: {
                const auto value = integer_text(text, e.digits);
                if (!value || *value < e.least || *value > e.most) return false;
                // Integers and numbers return before the shared last lines, so for them the parsed
                // result goes into the typed member and s.value keeps the default's text.
                s.integer = *value;
                return true;
            }
            case number: {
                const auto value = launch::parse_float_text<double>(text);
                // Two conditions: the text must parse as a number, and the entry's own rule must
                // accept it. The slot is untouched when either fails.
                if (!value || !e.accepts(text)) return false;
                s.number = *value;
                return true;
            }
            case setting_kind::text:
                // Empty text passes without being shown to the accepts function and is stored as
                // an empty value.
                if (e.accepts != nullptr && !text.empty() && !e.accepts(text)) return false;
                break;
            case path:
                break;
            case choice:
                // Empty counts as unset, as every reader of these variables always took it.
                if (!text.empty() && std::ranges::find(e.words, text) == e.words.end())
                    return false;
                break;
        }
        s.value = std::string(text);
        return true;
    }

    // The environment still holds the record's texts. Allocates nothing: a steady frame that
    // asks for a setting stays free of allocations.
    static bool environment_holds(const launch_settings& settings) {
        // Compares the environment with the last record entry by entry and stops at the first
        // difference. Being a linear pass with a getenv() for each entry, it is the price of
        // asking for a setting without an installed launch.
        for (const setting_entry& e : kSettingTable) {
            // The table's names are string literals, so their data ends with a NUL.
            const char* value = std::getenv(e.name.data());
            const slot& s = settings.slots_[static_cast<std::size_t>(e.id)];
            // Presence and text are compared separately: a variable that goes from unset to empty
            // has the same text "" but is a change, because some readings treat the two
            // differently. Comparing a string with a char pointer makes no copy.
            if ((value != nullptr) != s.given || (value != nullptr && s.text != value))
                return false;
        }
        return true;
    }

    // For example, DRAV_MAX_FRAMES set to "x" gives: [settings] DRAV_MAX_FRAMES="x" is not valid:
    // expected an integer from 0 to 18446744073709551615; the launch stops. The refused text is
    // quoted in full.
    static std::string problem_text(const setting_entry& e, std::string_view text) {
        std::string message = "[settings] ";
        message += e.name;
        message += "=\"";
        message += text;
        message += "\" is not valid: expected ";
        message += allowed_text(e);
        message += e.on_bad == bad_value::stop ? "; the launch stops"
                                               : "; using the default (" + default_text(e) + ")";
        return message;
    }
};

// The span points at the constexpr table, so it stays valid for the whole run.
std::span<const setting_entry> setting_table() {
    return kSettingTable;
}

// The id has to be a real setting, as there is no range check.
const setting_entry& setting_of(setting_id id) {
    return kSettingTable[static_cast<std::size_t>(id)];
}

// The name is matched exactly, with its prefix and case; an unknown one gives null.
const setting_entry* find_setting(std::string_view name) {
    for (const setting_entry& e : kSettingTable)
        if (e.name == name) return &e;
    return nullptr;
}

// DRAV_WINDOW_WIDTH becomes "window-width", while TESSERAN_WINDOW_WIDTH keeps its prefix and
// becomes "tesseran-window-width". Dropping both prefixes would give two settings the same option.
std::string setting_option_name(const setting_entry& entry) {
    std::string_view name = entry.name;
    if (name.starts_with("DRAV_")) name.remove_prefix(5);
    std::string option(name);
    for (char& c : option)
        c = c == '_' ? '-' : (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    return option;
}

// The readings differ in what unset, empty and the off words mean, so moving a setting to another
// reading changes behaviour for existing environments. For example, "off" counts as on under
// common, and "False" is on under common but off under any_case_false.
bool switch_on(std::optional<std::string_view> text, switch_reading reading) {
    switch (reading) {
        case common:
            return text && !text->empty() && *text != "0" && *text != "false" && *text != "FALSE";
        case any_case_false:
            // The dereference is sound because the common reading is true only when there is a
            // text.
            return switch_on(text, common) && !ascii_false_any_case(*text);
        case exact_false:
            // Lower-case "false" alone is an off word besides "0", so "FALSE" turns this one on.
            return text && !text->empty() && *text != "0" && *text != "false";
        case only_one:
            return text && *text == "1";
        case unless_zero:
            return text && !text->empty() && *text != "0";
        case unless_off_word:
            // The default is on here: unset and empty both count as on, and only the listed words
            // turn it off.
            return !text ||
                   (*text != "0" && *text != "false" && *text != "FALSE" && *text != "off");
        case unless_off_or_zero:
            // A shorter list than the one above: "false" leaves this switch on.
            return !text || (*text != "off" && *text != "0");
    }
    return false;
}

// Gives what was set, even when it was refused and the default is in use. The view points into
// this record and must not outlive it.
std::optional<std::string_view> launch_settings::text(setting_id id) const {
    const slot& s = at(id);
    if (!s.given) return std::nullopt;
    return std::string_view(s.text);
}

// Null means unset, while a variable set to nothing gives an empty string. The pointer lives as
// long as the record's slot.
const char* launch_settings::c_text(setting_id id) const {
    const slot& s = at(id);
    return s.given ? s.text.c_str() : nullptr;
}

// An unset setting equals nothing, not even the empty text.
bool launch_settings::text_is(setting_id id, std::string_view expected) const {
    const slot& s = at(id);
    return s.given && s.text == expected;
}

bool launch_settings::on(setting_id id) const {
    return on_as(id, setting_of(id).reading);
}

// For a caller that needs another reading than the table's; on() passes the table's own.
bool launch_settings::on_as(setting_id id, switch_reading reading) const {
    return switch_on(text(id), reading);
}

std::optional<std::string> process_environment_text(std::string_view name) {
    // getenv() needs a terminated name, which a view does not promise. The result is copied too,
    // because a later change to the environment can invalidate the pointer.
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// The source is a parameter, so the same rules can be applied to something other than the process
// environment. Nothing is printed or installed here; refused texts come back in the problems list,
// in table order.
settings_read read_settings(const setting_source& source,
                            std::span<const std::pair<std::string, std::string>> overrides) {
    settings_read out;
    for (const setting_entry& e : kSettingTable) {
        auto& s = settings_reader::at(out.settings, e.id);
        // The default goes in first, so an entry without a text needs no further work.
        settings_reader::set_default(e, s);
        std::optional<std::string> given = source(e.name);
        // The last override of a name wins, as later words of a command line do.
        for (const auto& [name, value] : overrides)
            if (name == e.name) given = value;
        if (!given) continue;
        // Set before the text is judged: a refused setting still counts as given and keeps its
        // text, which lets environment_holds() recognise the same bad text and not read again.
        s.given = true;
        s.text = *given;
        s.valid = settings_reader::take(e, s.text, s);
        if (!s.valid) {
            // The entry's severity travels with the message, so the caller decides whether the
            // launch stops.
            out.problems.push_back({e.id, e.on_bad, settings_reader::problem_text(e, s.text)});
            // The slot ends at the default, while s.text keeps what was refused.
            settings_reader::set_default(e, s);
        }
    }
    return out;
}

// Returns the variable's name and the value, or nothing when the word is not a setting, so the
// option parser can go on to its named options. The value is not checked here; read_settings()
// does that.
std::optional<std::pair<std::string, std::string>> setting_override_from_argument(
    std::string_view argument) {
    if (!argument.starts_with("--")) return std::nullopt;
    const std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    // The split is at the first '=', so the value may hold more of them. In "--bloom=0" the sign
    // is at 7, which leaves 5 characters after the dashes: "bloom". "--=x" gives an empty option,
    // which matches no entry.
    const std::string_view option = argument.substr(2, equals - 2);
    for (const setting_entry& e : kSettingTable)
        if (setting_option_name(e) == option)
            return std::pair{std::string(e.name), std::string(argument.substr(equals + 1))};
    return std::nullopt;
}

std::string settings_help() {
    std::string out =
        "Settings are read once at launch from the environment; --name=value on the command "
        "line wins.\n";
    // The table is walked once for each group, so the help stays grouped even if entries of the
    // two groups were mixed.
    for (const setting_group group : {setting, hook}) {
        out += group == setting ? "\nSettings:\n" : "\nTest and diagnostic hooks:\n";
        for (const setting_entry& e : kSettingTable) {
            if (e.group != group) continue;
            out += "  ";
            out += e.name;
            out += " (--" + setting_option_name(e) + "=)  ";
            out += kind_name(e.kind);
            // For switches and paths the allowed text would add nothing to the kind. An integer
            // entry reads, for example, "DRAV_AUDIO_MAX_SOURCES (--audio-max-sources=)  integer:
            // an integer from 0 to ...; default 256".
            if (e.kind != on_off && e.kind != path) out += ": " + allowed_text(e);
            out += "; default " + default_text(e) + "\n      ";
            out += e.help;
            out += '\n';
        }
    }
    return out;
}

// Reads first and changes things last: when a bad value stops the launch, neither the environment
// nor the installed record has been touched. The error holds the stopping messages, one to a line.
std::expected<void, std::string> install_launch_settings(
    std::span<const std::pair<std::string, std::string>> overrides) {
    settings_read read = read_settings(&process_environment_text, overrides);
    std::string stop;
    // The loop does not end at the first stopping problem, so the user sees all of them in one
    // run.
    for (const setting_problem& problem : read.problems) {
        launch::report_error("%s\n", problem.message.c_str());
        if (problem.severity == bad_value::stop) stop += problem.message + "\n";
    }
    if (!stop.empty()) return std::unexpected(std::move(stop));
    // The product and any child process read the same names from the environment.
    for (const auto& [name, value] : overrides)
        launch::set_environment(name.c_str(), value);
    // Replaces an earlier record, which ends the life of views taken from it.
    g_installed = std::move(read.settings);
    return {};
}

// References and views obtained from the installed record are invalid after this. host_settings()
// goes back to reading the environment.
void clear_launch_settings() {
    g_installed.reset();
}

const launch_settings& host_settings() {
    if (g_installed) return *g_installed;
    // Without a launch the environment is read on each call. A record is replaced only when a
    // text changed, and the ones it replaces are kept: a text handed out stays valid, as the
    // environment's own texts do.
    thread_local std::vector<std::unique_ptr<launch_settings>> records;
    // Each thread has its own list, whose records live until that thread ends. They are held by
    // pointer, so their addresses stay put when the vector grows. The problems are dropped here: a
    // bad text gives the default without a message.
    if (records.empty() || !settings_reader::environment_holds(*records.back()))
        records.push_back(
            std::make_unique<launch_settings>(read_settings(&process_environment_text).settings));
    return *records.back();
}

namespace launch {

namespace {
// Kept in command-line order and with repeats, since read_settings() lets the last entry of a name
// win.
std::vector<std::pair<std::string, std::string>> g_command_line_settings;
}  // namespace

// The span looks straight into the list, so it is invalid after the next record or clear.
std::span<const std::pair<std::string, std::string>> command_line_settings() {
    return g_command_line_settings;
}

void record_command_line_setting(std::pair<std::string, std::string> setting) {
    g_command_line_settings.push_back(std::move(setting));
}

// configureRuntimeOptions() calls this before it parses, so that a second launch in one process
// does not inherit overrides.
void clear_command_line_settings() {
    g_command_line_settings.clear();
}

// Goes past the table, so the name needs no entry, and its text is neither stored in a settings
// record nor quoted in a problem message.
std::optional<std::string_view> secret_environment_text(const char* name) {
    return environment(name);
}

}  // namespace launch

// This and the next two look at the process environment at the moment of the call, not at the
// installed record. They see a --name=value override once install_launch_settings() has written it
// there. For an unset name getenv() gives null, which is handed on as it is.
bool environment_switch_on(const char* name) noexcept {
    return switch_text_on(std::getenv(name));
}

bool environment_switch_on_any_case_false(const char* name) noexcept {
    return switch_text_on_any_case_false(std::getenv(name));
}

bool environment_switch_on_exact_false(const char* name) noexcept {
    return switch_text_on_exact_false(std::getenv(name));
}

}  // namespace drav_native
