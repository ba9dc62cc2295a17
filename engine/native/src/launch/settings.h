#pragma once
// The host's settings: one table naming every variable the native host reads, its type, default,
// allowed values and help, read once at launch into a typed record.
//
// The launch reads the environment (and the command line's --name=value words) after the option
// run has written its own variables, reports each bad value on one line, and installs the result
// as the process's read-only snapshot before any host object is made. Code below the launch asks
// `host_settings()` for it: the host runs enter through a fixed binary interface and the readers
// sit in passes, effects and services many calls below them, so a snapshot set once is simpler
// and safer than a parameter threaded through every layer. A process that never launched (a unit
// test driving one component, a tool that embeds the host) gets a fresh read of the environment
// on each call instead, without warnings.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drav_native {

enum class setting_kind : std::uint8_t { on_off, integer, number, text, path, choice };

// A player's or operator's setting, or a hook for tests, captures and diagnostics.
enum class setting_group : std::uint8_t { setting, hook };

// What a value the table refuses does: the launch stops, or the default stays with a warning.
enum class bad_value : std::uint8_t { warn, stop };

// Which texts turn a switch on. Each variable keeps the reading it has always had.
enum class switch_reading : std::uint8_t {
    common,             // set, not empty, none of "0", "false", "FALSE"
    any_case_false,     // as common, and "false" in any letter case is off too
    exact_false,        // set, not empty, neither "0" nor "false" ("FALSE" is on)
    only_one,           // exactly "1"
    unless_zero,        // set, not empty, not "0"
    unless_off_word,    // on unless exactly "0", "false", "FALSE" or "off" (unset is on)
    unless_off_or_zero  // on unless exactly "off" or "0" (unset is on)
};

// How an integer's text is read, as each variable's reader always took it.
enum class integer_reading : std::uint8_t {
    whole,   // decimal digits and nothing else
    padded,  // leading blanks and a "+" allowed, then digits to the end
    leading  // leading blanks and a sign allowed, then digits; what follows them is ignored
};

// One name per table entry, in the table's order (settings.cpp checks both).
enum class setting_id : std::size_t {
    // Settings.
    window_width,
    window_height,
    window_title,
    fullscreen,
    render_quality,
    target_frame_hz,
    max_frames,
    host_clock,
    hide_stats,
    show_performance_panel,
    bloom,
    shadows,
    render_lod,
    render_mesh_culling,
    particle_submission,
    explosion_accessibility,
    audio_disabled,
    audio_max_sources,
    arena_reverb_disabled,
    engine_bass_trim_disabled,
    runtime_mode,
    headless,
    headless_host,
    headless_clock,
    settings_path,
    player_settings_path,
    forge_staging_root,
    forge_recovery_root,
    map_library,
    recording_root,
    home,
    xdg_config_home,
    xdg_state_home,
    ssl_cert_file,
    ssl_cert_dir,
    // Hooks.
    runtime_default_mode,
    candidate,
    hide_window,
    no_focus,
    disable_retina,
    exact_window_size,
    harness_window_width,
    harness_window_height,
    frame_export,
    capture_path,
    capture_status_path,
    capture_fps,
    diagnostic_red_clear,
    environment_response,
    image_based_lighting,
    advanced_materials,
    disable_local_lighting,
    render_material_diagnostic,
    render_panel_sampling,
    gpu_draw_groups,
    gpu_hand_over,
    particle_batches,
    render_route_lines,
    shm_present,
    render_resource_trace,
    render_lod_resource_telemetry,
    perf_log,
    perf_defer_interval_reports,
    weapon_fx_diagnostics,
    network_drop_every,
    network_reorder_every,
    frontend_scenario,
    headless_input,
    particle_submission_acceptance,
    particle_lifecycle_acceptance,
    swapchain_stress,
};

inline constexpr std::size_t kSettingCount =
    static_cast<std::size_t>(setting_id::swapchain_stress) + 1;

struct setting_entry {
    setting_id id;
    std::string_view name;  // the environment variable
    setting_kind kind;
    setting_group group;
    std::string_view help;
    std::string_view fallback = {};  // the default as text ("" when unset means "none")
    switch_reading reading = switch_reading::common;
    std::uint64_t least = 0;  // integer range
    std::uint64_t most = 0;
    integer_reading digits = integer_reading::whole;
    std::span<const std::string_view> words = {};  // choice: the allowed words
    bad_value on_bad = bad_value::warn;
    // number (required) and text (optional): the check of the value, and what it allows as the
    // messages and the help say it.
    bool (*accepts)(std::string_view) = nullptr;
    std::string_view allowed = {};
};

// The table, in setting_id order.
std::span<const setting_entry> setting_table();
const setting_entry& setting_of(setting_id id);
const setting_entry* find_setting(std::string_view name);
// The command-line name: the variable in lower case, "_" as "-", without a leading "DRAV_"
// (DRAV_MAX_FRAMES is --max-frames=N).
std::string setting_option_name(const setting_entry& entry);

// A switch's text read the given way; nullopt is unset.
bool switch_on(std::optional<std::string_view> text, switch_reading reading);

// The record the launch hands the host. Texts are kept as given, so that the few places that
// read a switch another way than the table's can still do so (`on_as`).
class launch_settings {
  public:
    bool given(setting_id id) const { return at(id).given; }
    // The text as given; nullopt when unset.
    std::optional<std::string_view> text(setting_id id) const;
    // The same as a C string, nullptr when unset: for a parser that takes a C string.
    const char* c_text(setting_id id) const;
    bool text_is(setting_id id, std::string_view expected) const;
    // A switch under the table's reading, or under another one.
    bool on(setting_id id) const;
    bool on_as(setting_id id, switch_reading reading) const;
    // The value if it was given and valid, else the table's default.
    std::uint64_t integer(setting_id id) const { return at(id).integer; }
    double number(setting_id id) const { return at(id).number; }
    // text, path or choice: the valid value given, else the default ("" for none).
    std::string_view value(setting_id id) const { return at(id).value; }
    // Given and accepted by the table.
    bool valid(setting_id id) const { return at(id).given && at(id).valid; }

  private:
    friend struct settings_reader;
    struct slot {
        bool given = false;
        bool valid = false;
        std::string text;
        std::string value;
        std::uint64_t integer = 0;
        double number = 0.0;
    };
    const slot& at(setting_id id) const { return slots_[static_cast<std::size_t>(id)]; }
    std::array<slot, kSettingCount> slots_{};
};

// A value the table refused: the message names the variable, the text and what is allowed.
struct setting_problem {
    setting_id id;
    bad_value severity;
    std::string message;
};

struct settings_read {
    launch_settings settings;
    std::vector<setting_problem> problems;
};

// Where the reader finds a variable's text; nullopt when unset.
using setting_source = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment as a source.
std::optional<std::string> process_environment_text(std::string_view name);

// Reads every entry: an override (name, text) wins over the source.
settings_read read_settings(const setting_source& source,
                            std::span<const std::pair<std::string, std::string>> overrides = {});

// The command line's --name=value word as (variable, text); nullopt when the word is not one.
std::optional<std::pair<std::string, std::string>> setting_override_from_argument(
    std::string_view argument);

// The list --help-settings prints: the settings, then the hooks, each with type, default and help.
std::string settings_help();

// Installs the launch's snapshot; the problems that stop the launch are returned (all problems
// are also written to standard error, one line each).
std::expected<void, std::string> install_launch_settings(
    std::span<const std::pair<std::string, std::string>> overrides);
// Forgets the snapshot (tests that launch several times in one process).
void clear_launch_settings();

// The snapshot installed at launch, or a fresh read of the environment when none was installed.
const launch_settings& host_settings();

namespace launch {
// The command line's --name=value settings seen by the option run, in order.
std::span<const std::pair<std::string, std::string>> command_line_settings();
void record_command_line_setting(std::pair<std::string, std::string> setting);
void clear_command_line_settings();

// The text of a variable named at run time by a secret reference ("env:NAME"): secrets are not
// settings and are never kept in the snapshot.
std::optional<std::string_view> secret_environment_text(const char* name);
}  // namespace launch

}  // namespace drav_native
