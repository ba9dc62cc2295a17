#pragma once
// The game's settings: one table naming every environment variable the game side reads (the
// hosted server, the model residency and the game product), with its kind, default, allowed
// values and help, and one reader per kind.
//
// Unlike the host, the game keeps no snapshot: each reader asks the process environment when it
// is called, as the game always has (its tests set a variable and then call the reader). Each
// variable keeps the reading it has always had; the entry says which.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace drav_game_settings {

enum class Kind : std::uint8_t { Switch, Integer, Number, Text, Choice };

// A player's setting, or a hook for tests, captures and diagnostics.
enum class Group : std::uint8_t { Setting, Hook };

// Which values turn a switch on.
enum class SwitchReading : std::uint8_t {
    only_one,               // exactly "1"
    text_unless_off,        // UTF-8 text other than "", "0" and "false" ("FALSE" is on)
    unless_false_any_case,  // set, not empty, not "0", not "false" in any letter case
    unless_off_or_zero,     // on unless exactly "0" or "off" (unset is on)
    unless_zero,            // on unless the text is exactly "0" (unset is on)
};

// How a choice's value picks one of its words.
enum class ChoiceReading : std::uint8_t {
    strict,        // unset: none; a word: its index; anything else is refused
    blank_unset,   // as strict, but "" and bytes that are not UTF-8 count as unset
    text_only,     // as strict, but bytes that are not UTF-8 count as unset
    words_or_none  // a word: its index; anything else: none (never refused)
};

// One name per table entry, in the table's order (settings.cpp checks both).
enum class Setting : std::size_t {
    // Settings.
    audio_disabled,
    render_lod,
    hangar_materialization_accessibility,
    // Hooks: the run's kind.
    candidate,
    frontend_scenario,
    bot_only,
    players_per_team,
    // Hooks: measures, traces and captures.
    acceptance_measure,
    render_resource_trace,
    power_grid_event_logs,
    beam_audio_evidence,
    hangar_materialization_capture,
    progressive_lod_scene,
    // Hooks: the full match and the combat stress runs.
    full_match_performance,
    combat_stress,
    combat_stress_seed,
    combat_stress_ticks,
    bot_seed,
    // Hooks: the network acceptance runs.
    network_ramming_scenario,
    network_beam_scenario,
    headless_scripted_pilot_weapon_policy,
    headless_scripted_pilot_start_id,
    // Hooks: the visual acceptance scenarios.
    explosion_visual_fixture,
    arena_residency_scenario,
    sustained_beam_visual_scenario,
    sustained_beam_visual_profile,
    sustained_beam_visual_view,
    rocket_smoke,
    ordnance_replay_scenario,
    rocket_detonation_review,
    weapon_launch_origin_scenario,
    weapon_launch_origin_view,
    terrain_visual_scenario,
    damage_warning_visual_scenario,
    damage_warning_visual_target,
    deployable_visual_scenario,
    relay_deployment_scenario,
    relay_deployment_view,
    sector_residency_scenario,
    // Hooks: the launch plan's scenarios and harness smokes.
    frontend_showcase_acceptance,
    title_cinematic_time_scale,
    systems_archive_subject,
    systems_archive_focus,
    systems_archive_state,
    systems_archive_clean_capture,
    underpass_camera_scenario,
    combat_feel_smoke,
    wall_impact_smoke,
    wall_impact_case,
    terrain_metal_seam_smoke,
    hover_glide_smoke,
    ship_surface_attitude_smoke,
};

inline constexpr std::size_t kSettingCount =
    static_cast<std::size_t>(Setting::ship_surface_attitude_smoke) + 1;

struct Entry {
    Setting id;
    std::string_view name;  // the environment variable
    Kind kind;
    Group group;
    std::string_view fallback;  // the default as text ("" when unset means none)
    std::string_view help;
    SwitchReading reading = SwitchReading::only_one;
    ChoiceReading choosing = ChoiceReading::strict;
    std::span<const std::string_view> words = {};  // choice: the allowed words, indexed in order
    std::uint64_t least = 0;                       // integer range
    std::uint64_t most = 0;
    std::string_view allowed = {};  // number and text: what the value may be, as the help says
};

// The table, in Setting order.
std::span<const Entry> table() noexcept;
const Entry& entry(Setting id) noexcept;
std::string_view name(Setting id) noexcept;
const Entry* find(std::string_view name) noexcept;

// A variable as the process holds it: unset, set to bytes that are not UTF-8, or set to text.
// The bytes stay valid until the variable is next set.
class Value {
  public:
    enum class State : std::uint8_t { unset, not_utf8, text };

    Value() = default;
    // Classifies bytes as the environment gives them; nullptr is unset.
    static Value of(const char* bytes) noexcept;

    State state() const noexcept { return state_; }
    bool given() const noexcept { return state_ != State::unset; }
    bool absent() const noexcept { return state_ == State::unset; }
    // The text; none when unset or not UTF-8.
    std::optional<std::string_view> text() const noexcept;
    // The bytes as set, whether UTF-8 or not; none when unset.
    std::optional<std::string_view> bytes() const noexcept;
    // UTF-8 text exactly equal to `expected`.
    bool is(std::string_view expected) const noexcept;

  private:
    State state_ = State::unset;
    std::string_view bytes_;
};

// The one place the game reads the process environment.
Value read(Setting id) noexcept;

// Switch: the value under a reading; the variable under its entry's reading.
bool switch_on(const Value& value, SwitchReading reading) noexcept;
bool switch_on(Setting id) noexcept;

// Integer: an optional "+", then decimal digits only, within the entry's range.
std::optional<std::uint64_t> integer(const Entry& entry, std::string_view text) noexcept;

// Number: one optional sign, then a digit or "." (so neither "inf" nor "nan"), the whole text
// read, finite.
std::optional<double> number(std::string_view text) noexcept;

// Text: the variable's UTF-8 text; none when unset or not UTF-8.
std::optional<std::string_view> text(Setting id) noexcept;

// Choice: none, the index of one of the words, or refused.
struct ChoiceRefused {};
using Choice = std::expected<std::optional<std::uint8_t>, ChoiceRefused>;
Choice choice(const Value& value, std::span<const std::string_view> words,
              ChoiceReading reading) noexcept;
Choice choice(Setting id) noexcept;

// The start-up's code for a launch's scenario parameter it refuses, whichever side reads the
// parameter (the game product's armed scenarios or the scenario hooks' registry).
inline constexpr std::uint32_t kScenarioRefused = 84;
// A scenario parameter's choice: none when unset, the index of its word, or kScenarioRefused for
// what the entry refuses.
std::expected<std::optional<std::uint8_t>, std::uint32_t> scenario_choice(Setting id) noexcept;

// The table as text: the settings, then the hooks, each with kind, default, allowed values and
// help.
std::string help();

}  // namespace drav_game_settings
