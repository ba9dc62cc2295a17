/*
 * Holds the game's table of environment variables as compile-time data and turns the raw bytes of
 * a variable into a switch, a number, a piece of text or a word's index. An id indexes straight
 * into the table, read() fetches and classifies the bytes, and the entry's reading decides what
 * they mean. Switches, texts and choices can be asked for by id, while integer() and number()
 * parse text that the caller has already fetched. Static assertions hold the table to the enum's
 * order, to unique names and to word lists that fit a byte, and the lookups rely on these without
 * checking again. The only state is the constant table, so a reader's answer depends on the
 * environment at the moment of the call.
 */
#include "drav_game_settings/settings.h"

#include "drav_core/utf8.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace drav_game_settings {
namespace {

using enum SwitchReading;
using enum ChoiceReading;

// The order of words in these lists is part of their meaning: choice() returns a word's position,
// so "reduced-flash" is 0 and "reduced-intensity" is 1. Inserting or reordering words changes the
// numbers that callers receive, while appending keeps the existing ones.
constexpr std::string_view kAccessibilityWords[] = {"reduced-flash", "reduced-intensity"};
constexpr std::string_view kLodSceneWords[] = {"dense-v1", "moving-v1"};
constexpr std::string_view kRammingWords[] = {"ram-reconciliation-v1"};
constexpr std::string_view kBeamWords[] = {"owner-contact-v1"};
constexpr std::string_view kWeaponPolicyWords[] = {"network-beam-contact"};
constexpr std::string_view kExplosionWords[] = {
    "kinetic", "emp", "ship", "structure", "spread-16", "spread-64", "overlap-64", "overflow-65"};
constexpr std::string_view kArenaResidencyWords[] = {"frontend-rotation-v1", "frontend-play-v1"};
constexpr std::string_view kBeamProfileWords[] = {"contact", "no-contact"};
constexpr std::string_view kBeamViewWords[] = {"side", "oblique", "gameplay"};
// Shared by the ordnance replay and the relay deployment entries, so a word added here becomes
// valid for both variables.
constexpr std::string_view kProductWords[] = {"product-v1"};
// "none" is a real word with index 0. Setting it gives a choice holding 0, whereas an unset
// variable gives an empty choice, and a caller has to handle both.
constexpr std::string_view kReviewWords[] = {"none", "kinetic", "emp"};
constexpr std::string_view kLaunchOriginViewWords[] = {"side", "front", "chase", "tactical",
                                                       "distant-chase"};
constexpr std::string_view kTerrainWords[] = {"terrain-close-v1"};
constexpr std::string_view kDamageStageWords[] = {"healthy-v1", "critical-v1", "collapse-v1",
                                                  "disconnected-v1"};
constexpr std::string_view kDamageTargetWords[] = {"relay-a", "relay-b", "power-core-a",
                                                   "power-core-b"};
constexpr std::string_view kDeployableWords[] = {"operator-fabrication-v1"};
constexpr std::string_view kRelayViewWords[] = {"close", "chase", "tactical"};
constexpr std::string_view kSectorWords[] = {"window-v1"};
constexpr std::string_view kUnderpassWords[] = {"view-suite-v2"};
constexpr std::string_view kWallCaseWords[] = {"straight-boost", "rift-south-wall-slope"};

// Derives the default shown in the help from the reading, so that the two can't be stated
// differently in the table.
constexpr Entry switch_entry(Setting id, std::string_view name, Group group, SwitchReading reading,
                             std::string_view help) {
    // These are the two readings for which switch_on() answers true when the variable is unset. A
    // new reading that is on when unset must be added here too, or the help would print "off" for
    // it.
    const bool on_when_unset = reading == unless_off_or_zero || reading == unless_zero;
    return {.id = id,
            .name = name,
            .kind = Kind::Switch,
            .group = group,
            .fallback = on_when_unset ? "on" : "off",
            .help = help,
            .reading = reading};
}

// The entry keeps only a span over the words, so the array behind it must outlive the table; the
// lists above are namespace constants for that reason. The fallback is empty because an unset
// choice yields no index, and what that means is left to the caller.
constexpr Entry choice_entry(Setting id, std::string_view name, Group group, ChoiceReading choosing,
                             std::span<const std::string_view> words, std::string_view help) {
    return {.id = id,
            .name = name,
            .kind = Kind::Choice,
            .group = group,
            .fallback = "",
            .help = help,
            .choosing = choosing,
            .words = words};
}

// The allowed description is only printed by help(). text() returns whatever UTF-8 text is set, so
// the caller must enforce the described form itself.
constexpr Entry text_entry(Setting id, std::string_view name, Group group, std::string_view allowed,
                           std::string_view help) {
    return {.id = id,
            .name = name,
            .kind = Kind::Text,
            .group = group,
            .fallback = "",
            .help = help,
            .allowed = allowed};
}

// least and most are inclusive and are enforced by integer(). The fallback is text for the help
// alone: integer() returns none for a value it refuses and never substitutes the default, so the
// caller has to supply it.
constexpr Entry integer_entry(Setting id, std::string_view name, Group group,
                              std::string_view fallback, std::uint64_t least, std::uint64_t most,
                              std::string_view help) {
    return {.id = id,
            .name = name,
            .kind = Kind::Integer,
            .group = group,
            .fallback = fallback,
            .help = help,
            .least = least,
            .most = most};
}

// Unlike an integer entry, this has no range that the code can check. The limits in the allowed
// text are for the reader of the help, and number() accepts any finite value, so "5" for a scale
// described as 1 to 4 still comes back as 5.0.
constexpr Entry number_entry(Setting id, std::string_view name, Group group,
                             std::string_view fallback, std::string_view allowed,
                             std::string_view help) {
    return {.id = id,
            .name = name,
            .kind = Kind::Number,
            .group = group,
            .fallback = fallback,
            .help = help,
            .allowed = allowed};
}

using enum Setting;

constexpr Group kPlayer = Group::Setting;
constexpr Group kHook = Group::Hook;

// clang-format off
constexpr Entry kTable[] = {
    // Settings a player sets.
    switch_entry(audio_disabled, "DRAV_AUDIO_DISABLED", kPlayer, unless_false_any_case,
        "No sounds are declared or loaded."),
    switch_entry(render_lod, "DRAV_RENDER_LOD", kPlayer, unless_off_or_zero,
        "Progressive model levels of detail; off with 0 or off."),
    choice_entry(hangar_materialization_accessibility, "DRAV_HANGAR_MATERIALIZATION_ACCESSIBILITY",
        kPlayer, words_or_none, kAccessibilityWords,
        "The hangar materialization's flashes toned down; any other value: full."),

    // The run's kind.
    switch_entry(candidate, "TESSERAN_CANDIDATE", kHook, only_one,
        "1: a candidate run, which the playtest-only scenarios and smokes require."),
    text_entry(frontend_scenario, "DRAV_FRONTEND_SCENARIO", kHook, "",
        "Set: a front-end scenario run, never a full match performance run."),
    switch_entry(bot_only, "DRAV_BOT_ONLY", kHook, only_one,
        "1: a match of bots only (the full match and AI stress runs require it)."),
    integer_entry(players_per_team, "DRAV_PLAYERS_PER_TEAM", kHook, "", 1, 12,
        "The team size; the AI stress run requires exactly 12."),

    // Measures, traces and captures.
    switch_entry(acceptance_measure, "DRAV_ACCEPTANCE_MEASURE", kHook, only_one,
        "1: the acceptance fixtures log their measured quantities."),
    switch_entry(render_resource_trace, "DRAV_RENDER_RESOURCE_TRACE", kHook, only_one,
        "1: the model residency traces its resource requests."),
    switch_entry(power_grid_event_logs, "DRAV_POWER_GRID_EVENT_LOGS", kHook, unless_zero,
        "Bot liveness event lines; off with 0 (and in the AI stress run)."),
    switch_entry(beam_audio_evidence, "DRAV_BEAM_AUDIO_EVIDENCE", kHook, text_unless_off,
        "The sustained beam's audio evidence lines; off with 0, false or empty."),
    switch_entry(hangar_materialization_capture, "DRAV_HANGAR_MATERIALIZATION_CAPTURE", kHook,
        only_one, "1: a capture of the local ship's hangar materialization, held at one moment."),
    choice_entry(progressive_lod_scene, "DRAV_PROGRESSIVE_LOD_SCENE", kHook, text_only,
        kLodSceneWords, "The level-of-detail stress scene."),

    // The full match and the combat stress runs.
    switch_entry(full_match_performance, "DRAV_FULL_MATCH_PERFORMANCE", kHook, only_one,
        "1: the full match performance run (bots only, a candidate, 6 a team, local)."),
    text_entry(combat_stress, "DRAV_COMBAT_STRESS", kHook,
        "any; power-grid-ai-v2 arms the AI stress run",
        "A combat stress run; set, the game starts a match of its own."),
    integer_entry(combat_stress_seed, "DRAV_COMBAT_STRESS_SEED", kHook, "24024", 0,
        std::numeric_limits<std::uint64_t>::max(), "The AI stress run's seed."),
    integer_entry(combat_stress_ticks, "DRAV_COMBAT_STRESS_TICKS", kHook, "7200", 1200, 7200,
        "The AI stress run's length in ticks, a multiple of 600."),
    integer_entry(bot_seed, "DRAV_BOT_SEED", kHook, "", 0,
        std::numeric_limits<std::uint64_t>::max(),
        "The bots' seed in a hosted match in place of the arena's own (not the AI stress run)."),

    // The network acceptance runs.
    choice_entry(network_ramming_scenario, "DRAV_NETWORK_RAMMING_SCENARIO", kHook, strict,
        kRammingWords, "The networked ramming reconciliation observer."),
    choice_entry(network_beam_scenario, "DRAV_NETWORK_BEAM_SCENARIO", kHook, strict, kBeamWords,
        "The networked beam contact observer, with a scripted pilot."),
    choice_entry(headless_scripted_pilot_weapon_policy,
        "DRAV_HEADLESS_SCRIPTED_PILOT_WEAPON_POLICY", kHook, strict, kWeaponPolicyWords,
        "The scripted pilot's weapon policy."),
    text_entry(headless_scripted_pilot_start_id, "DRAV_HEADLESS_SCRIPTED_PILOT_START_ID", kHook,
        "32 lower-case hexadecimal digits", "The scripted pilot's run id."),

    // The visual acceptance scenarios.
    choice_entry(explosion_visual_fixture, "DRAV_EXPLOSION_VISUAL_FIXTURE", kHook, strict,
        kExplosionWords, "The explosion visual fixture (candidate runs only)."),
    choice_entry(arena_residency_scenario, "DRAV_ARENA_RESIDENCY_SCENARIO", kHook, strict,
        kArenaResidencyWords, "The arena residency acceptance scenario."),
    switch_entry(sustained_beam_visual_scenario, "DRAV_SUSTAINED_BEAM_VISUAL_SCENARIO", kHook,
        only_one, "1: the sustained beam visual scenario."),
    choice_entry(sustained_beam_visual_profile, "DRAV_SUSTAINED_BEAM_VISUAL_PROFILE", kHook, strict,
        kBeamProfileWords, "The sustained beam's profile; unset: contact."),
    choice_entry(sustained_beam_visual_view, "DRAV_SUSTAINED_BEAM_VISUAL_VIEW", kHook, strict,
        kBeamViewWords, "The sustained beam's view; unset: side (the only one without contact)."),
    switch_entry(rocket_smoke, "DRAV_ROCKET_SMOKE", kHook, only_one,
        "1: the rocket visual smoke."),
    choice_entry(ordnance_replay_scenario, "DRAV_ORDNANCE_REPLAY_SCENARIO", kHook, strict,
        kProductWords, "The rocket smoke replays recorded ordnance."),
    choice_entry(rocket_detonation_review, "DRAV_ROCKET_DETONATION_REVIEW", kHook, blank_unset,
        kReviewWords, "The rocket smoke's detonation under review; unset or empty: none."),
    switch_entry(weapon_launch_origin_scenario, "DRAV_WEAPON_LAUNCH_ORIGIN_SCENARIO", kHook,
        only_one, "1: the weapon launch origin scenario."),
    choice_entry(weapon_launch_origin_view, "DRAV_WEAPON_LAUNCH_ORIGIN_VIEW", kHook, strict,
        kLaunchOriginViewWords, "The weapon launch origin's view; unset: side."),
    choice_entry(terrain_visual_scenario, "DRAV_TERRAIN_VISUAL_SCENARIO", kHook, strict,
        kTerrainWords, "The close terrain visual scenario."),
    choice_entry(damage_warning_visual_scenario, "DRAV_DAMAGE_WARNING_VISUAL_SCENARIO", kHook,
        strict, kDamageStageWords, "The damage warning visual stage (candidate runs only)."),
    choice_entry(damage_warning_visual_target, "DRAV_DAMAGE_WARNING_VISUAL_TARGET", kHook,
        blank_unset, kDamageTargetWords,
        "The damage warning's structure; the disconnected stage requires one."),
    choice_entry(deployable_visual_scenario, "DRAV_DEPLOYABLE_VISUAL_SCENARIO", kHook, strict,
        kDeployableWords, "The deployable visual scenario (candidate runs only)."),
    choice_entry(relay_deployment_scenario, "DRAV_RELAY_DEPLOYMENT_SCENARIO", kHook, strict,
        kProductWords, "The relay deployment scenario."),
    choice_entry(relay_deployment_view, "DRAV_RELAY_DEPLOYMENT_VIEW", kHook, strict,
        kRelayViewWords, "The relay deployment's view; required by its scenario."),
    choice_entry(sector_residency_scenario, "DRAV_SECTOR_RESIDENCY_SCENARIO", kHook, strict,
        kSectorWords, "The sector residency window scenario."),

    // The launch plan's scenarios and harness smokes (read as given, UTF-8 or not).
    switch_entry(frontend_showcase_acceptance, "DRAV_FRONTEND_SHOWCASE_ACCEPTANCE", kHook, only_one,
        "1: the title showcase and systems archive scenarios may run."),
    number_entry(title_cinematic_time_scale, "DRAV_TITLE_CINEMATIC_TIME_SCALE", kHook, "1",
        "1 to 4; 1 in the reduced showcase", "The title showcase's time scale."),
    text_entry(systems_archive_subject, "DRAV_SYSTEMS_ARCHIVE_SUBJECT", kHook,
        "1 to 64 of a-z, 0-9 and -, not starting or ending with -",
        "The systems archive's subject (required by its scenario)."),
    text_entry(systems_archive_focus, "DRAV_SYSTEMS_ARCHIVE_FOCUS", kHook,
        "empty, or as the subject", "The systems archive's focus."),
    text_entry(systems_archive_state, "DRAV_SYSTEMS_ARCHIVE_STATE", kHook,
        "empty, or as the subject", "The systems archive's state."),
    switch_entry(systems_archive_clean_capture, "DRAV_SYSTEMS_ARCHIVE_CLEAN_CAPTURE", kHook,
        only_one, "1: the systems archive is captured clean; any other value is refused."),
    choice_entry(underpass_camera_scenario, "DRAV_UNDERPASS_CAMERA_SCENARIO", kHook, strict,
        kUnderpassWords, "The underpass camera view suite smoke (candidate runs only)."),
    switch_entry(combat_feel_smoke, "DRAV_COMBAT_FEEL_SMOKE", kHook, only_one,
        "1: the combat feel smoke (candidate runs, local match)."),
    switch_entry(wall_impact_smoke, "DRAV_WALL_IMPACT_SMOKE", kHook, only_one,
        "1: the wall impact smoke of DRAV_WALL_IMPACT_CASE (candidate runs, local match)."),
    choice_entry(wall_impact_case, "DRAV_WALL_IMPACT_CASE", kHook, strict, kWallCaseWords,
        "The wall impact smoke's case (required by it)."),
    switch_entry(terrain_metal_seam_smoke, "DRAV_TERRAIN_METAL_SEAM_SMOKE", kHook, only_one,
        "1: the terrain metal seam smoke (candidate runs, local match)."),
    switch_entry(hover_glide_smoke, "DRAV_HOVER_GLIDE_SMOKE", kHook, only_one,
        "1: the hover glide smoke (candidate runs, local match)."),
    switch_entry(ship_surface_attitude_smoke, "DRAV_SHIP_SURFACE_ATTITUDE_SMOKE", kHook, only_one,
        "1: the ship surface attitude ramp traversal smoke (candidate runs, local match)."),
};
// clang-format on

static_assert(std::size(kTable) == kSettingCount, "one entry per setting");

// entry() uses the id as an index, so entry i must carry the id with value i. The size assertion
// alone would miss two swapped rows, which would make each setting read the other's variable.
constexpr bool in_order() {
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        if (static_cast<std::size_t>(kTable[i].id) != i) return false;
    }
    return true;
}
static_assert(in_order(), "the table follows the Setting order");

// Compares each pair once, with j starting after i. find() returns the first match, so a repeated
// name would leave the later entry unreachable by name and make two settings share one variable.
constexpr bool names_unique() {
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        for (std::size_t j = i + 1; j < std::size(kTable); ++j) {
            if (kTable[i].name == kTable[j].name) return false;
        }
    }
    return true;
}
static_assert(names_unique(), "one entry per variable");

// A choice's index is a byte.
constexpr bool words_fit() {
    for (const Entry& e : kTable) {
        // Up to 255 words are allowed, so the highest index is 254 and the narrowing cast in
        // choice() can't lose anything.
        if (e.words.size() > std::numeric_limits<std::uint8_t>::max()) return false;
        // Fails when exactly one of the two holds: a choice without words, which could never match
        // anything, or another kind with words, which help() would print as if they were enforced.
        if ((e.kind == Kind::Choice) != !e.words.empty()) return false;
    }
    return true;
}
static_assert(words_fit(), "choices and only choices have words");

// "false" in any letter case, as std::tolower sees the letters.
bool false_in_any_case(std::string_view bytes) noexcept {
    constexpr std::string_view kFalse = "false";
    // The equal length makes indexing kFalse in the loop valid, and it refuses longer values such
    // as "false1" that merely begin with the word.
    if (bytes.size() != kFalse.size()) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The cast matters because the bytes may not be UTF-8 or ASCII, and std::tolower has
        // undefined behaviour for a negative char value.
        if (std::tolower(static_cast<unsigned char>(bytes[i])) != kFalse[i]) return false;
    }
    return true;
}

std::string_view kind_name(Kind kind) {
    switch (kind) {
        case Kind::Switch:
            return "switch";
        case Kind::Integer:
            return "integer";
        case Kind::Number:
            return "number";
        case Kind::Text:
            return "text";
        case Kind::Choice:
            return "choice";
    }
    // Reached only by a value outside the enumerators. With no default label in the switch, a
    // compiler can warn when a new Kind is left out.
    return "";
}

}  // namespace

std::span<const Entry> table() noexcept {
    return kTable;
}

// No bounds check: the id must be one of the enumerators. The order and count assertions guarantee
// that each of them has its own row.
const Entry& entry(Setting id) noexcept {
    return kTable[static_cast<std::size_t>(id)];
}

std::string_view name(Setting id) noexcept {
    return entry(id).name;
}

// An exact, case-sensitive search through the whole table. The pointer refers to the constant
// table, so it stays valid and must not be freed; an unknown name gives nullptr.
const Entry* find(std::string_view name) noexcept {
    for (const Entry& e : kTable) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

Value Value::of(const char* bytes) noexcept {
    Value value;
    // Building a string_view from a null pointer is undefined, so the unset case leaves first with
    // the default state. An empty string goes on and counts as set, which the readings below
    // depend on.
    if (bytes == nullptr) return value;
    // The view borrows the caller's bytes and copies nothing, so a Value must not outlive them.
    value.bytes_ = std::string_view(bytes);
    value.state_ = drav_core::utf8::is_valid(value.bytes_) ? State::text : State::not_utf8;
    return value;
}

std::optional<std::string_view> Value::text() const noexcept {
    if (state_ != State::text) return std::nullopt;
    return bytes_;
}

// Lets a caller tell a variable set to nothing, which gives an empty view, from an unset one,
// which gives none. Readings that must also see bytes that are not UTF-8 use this in place of
// text().
std::optional<std::string_view> Value::bytes() const noexcept {
    if (state_ == State::unset) return std::nullopt;
    return bytes_;
}

bool Value::is(std::string_view expected) const noexcept {
    // The state has to be tested as well as the bytes: an unset Value holds an empty view, so
    // comparing bytes alone would make is("") true for a variable that isn't there.
    return state_ == State::text && bytes_ == expected;
}

// The result points into the environment's own storage, so a caller that needs the text after the
// variable changes must copy it.
Value read(Setting id) noexcept {
    // Every name is a literal of the table, so its view ends in a terminating zero.
    return Value::of(std::getenv(name(id).data()));
}

// The readings differ mainly in how they treat unset, empty and non-UTF-8 values, which follows
// from whether they go through text() or bytes(). Swapping one accessor for the other changes the
// answer for such values.
bool switch_on(const Value& value, SwitchReading reading) noexcept {
    switch (reading) {
        case only_one:
            // Nothing but the single character counts: "true", "01" and "1 " all leave the switch
            // off.
            return value.is("1");
        case text_unless_off: {
            const auto text = value.text();
            // Unset and non-UTF-8 values have no text, so both are off. The comparison with
            // "false" is case-sensitive here.
            return text && !text->empty() && *text != "0" && *text != "false";
        }
        case unless_false_any_case: {
            const auto bytes = value.bytes();
            // Works on the raw bytes, so a value that is not UTF-8 turns this switch on, where
            // text_unless_off would leave it off.
            return bytes && !bytes->empty() && *bytes != "0" && !false_in_any_case(*bytes);
        }
        case unless_off_or_zero: {
            const auto bytes = value.bytes();
            // Only these two exact spellings turn it off. An empty value, "OFF" and "false" all
            // leave it on.
            return !bytes || (*bytes != "0" && *bytes != "off");
        }
        case unless_zero:
            // Compares two optionals. Unset and non-UTF-8 values give none, which differs from
            // "0", so both are on; an empty value and "00" are on as well.
            return value.text() != std::optional<std::string_view>("0");
    }
    return false;
}

// Meant for switch entries. The other kinds carry the default reading only_one, so asking for one
// of them would merely test its value against "1".
bool switch_on(Setting id) noexcept {
    return switch_on(read(id), entry(id).reading);
}

std::optional<std::uint64_t> integer(const Entry& entry, std::string_view text) noexcept {
    // Only one sign is removed: "+5" reads as 5, while "++5" fails on the second sign in the digit
    // loop and "+" alone is left empty and refused. Leading zeros are accepted, so "007" is 7.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checks before multiplying, because unsigned overflow would wrap silently and could land
        // back inside the range. With the maximum 18446744073709551615 and a value so far of
        // 1844674407370955161, a last digit 5 gives a limit of 1844674407370955161 and passes,
        // while 6 gives 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // Both ends are included: for the stress run's ticks "1200" and "7200" pass and "7201" is
    // refused. The multiple of 600 named in that entry's help is not tested here, so "1201" passes
    // too. An entry of another kind has both limits at 0 and would accept only zero.
    if (value < entry.least || value > entry.most) return std::nullopt;
    return value;
}

std::optional<double> number(std::string_view text) noexcept {
    bool negative = false;
    // The sign is taken off by hand because std::from_chars does not accept a leading "+". "-1.5"
    // is parsed as 1.5 and negated at the end.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Tested after the sign is gone, so "+-1" is refused here; std::from_chars would accept that
    // second minus, and also the words for infinity and not-a-number.
    if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.')) {
        return std::nullopt;
    }
    double value = 0.0;
    // The general format takes plain and exponent forms, so "2.5" and "25e-1" are the same number.
    // Hexadecimal is not read: "0x10" stops after the 0 and fails the check on the end.
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // Each test catches a different input: the error covers a lone "." and a value too large for a
    // double such as "1e999", and the end position covers trailing characters as in "1.5x" or "2
    // ".
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// A variable set to nothing gives an empty text, not none, so a caller that treats empty as unset
// must test for it.
std::optional<std::string_view> text(Setting id) noexcept {
    return read(id).text();
}

// Three outcomes come back through two layers: a success holding an index, a success holding none,
// and an error for a refused value. A caller must look at the expected before the optional inside
// it.
Choice choice(const Value& value, std::span<const std::string_view> words,
              ChoiceReading reading) noexcept {
    const std::optional<std::uint8_t> none;
    if (value.absent()) return none;
    const auto text = value.text();
    // Under strict, bytes that are not UTF-8 fall through: the empty optional equals no word in
    // the loop, so the value ends up refused.
    if (!text && (reading == blank_unset || reading == text_only)) return none;
    // Only blank_unset forgives an empty value. Under strict and text_only it matches none of the
    // table's words and is refused, so a launcher has to leave such a variable unset instead of
    // blanking it.
    if (text && text->empty() && reading == blank_unset) return none;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The match is exact and case-sensitive, and the first equal word wins. With the words
        // "none", "kinetic" and "emp", the value "emp" returns 2 and "EMP" is refused under a
        // reading that refuses.
        if (text == words[i]) return std::optional<std::uint8_t>(static_cast<std::uint8_t>(i));
    }
    // Must come after the loop, so that a known word still gives its index and only an unmatched
    // value becomes none.
    if (reading == words_or_none) return none;
    return std::unexpected(ChoiceRefused{});
}

// Meant for choice entries. Another kind has no words and the default strict reading, so any value
// set for it would be refused.
Choice choice(Setting id) noexcept {
    const Entry& e = entry(id);
    return choice(read(id), e.words, e.choosing);
}

std::expected<std::optional<std::uint8_t>, std::uint32_t> scenario_choice(Setting id) noexcept {
    const auto chosen = choice(id);
    // Tests the expected, not the optional inside: an unset variable is a success holding none and
    // passes through. For the relay deployment's view, "chase" returns 1, "Chase" returns the
    // refusal code and unset returns none.
    if (!chosen) return std::unexpected(kScenarioRefused);
    return *chosen;
}

std::string help() {
    std::string out;
    // One pass over the table for each group puts the settings before the hooks however the rows
    // are mixed, and keeps the table's order within a group. A new Group must be added to this
    // list or its entries would not be printed.
    for (const Group group : {Group::Setting, Group::Hook}) {
        out += group == Group::Setting ? "Settings:\n" : "Test and diagnostic hooks:\n";
        for (const Entry& e : kTable) {
            if (e.group != group) continue;
            out += "  ";
            out += e.name;
            out += " (";
            out += kind_name(e.kind);
            // An empty fallback means that there is no default to show, as for choices and texts.
            // Switches always print one, since their builder fills in "on" or "off".
            if (!e.fallback.empty()) {
                out += ", default ";
                out += e.fallback;
            }
            out += ")\n      ";
            out += e.help;
            // Asks the kind, not the limits, because the other kinds also have limits, both 0, and
            // would print a meaningless range. The team size's help line thus ends in "Range: 1 to
            // 12."
            if (e.kind == Kind::Integer) {
                out += " Range: " + std::to_string(e.least) + " to " + std::to_string(e.most) + ".";
            }
            if (!e.words.empty()) {
                out += " One of:";
                for (const std::string_view word : e.words) {
                    out += ' ';
                    out += word;
                }
                out += '.';
            }
            // The full stop is added here, so an allowed text in the table should not end with
            // one.
            if (!e.allowed.empty()) {
                out += " Allowed: ";
                out += e.allowed;
                out += '.';
            }
            out += '\n';
        }
    }
    return out;
}

}  // namespace drav_game_settings
