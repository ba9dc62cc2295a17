/*
 * Turns a requested scenario line, an endpoint line and a captured set of settings into the one
 * selection a launch uses, or refuses the combination. `read_environment` copies the settings into
 * a map keyed by setting name, and `resolve` works from its arguments alone, so the choice can be
 * made from any map. Title and archive lines are rewritten with their parameters appended after
 * bars; after that, a smoke setting that is present may fill a line that is still empty. A bad
 * parameter or a conflicting smoke is refused rather than replaced by a default, while a scenario
 * line with no branch of its own passes through unchanged.
 */
#include "drav_game_product/launch_scenario.h"

#include "drav_game_settings/settings.h"

#include <cstdio>
#include <optional>

namespace drav_game_product::launch_scenario {
namespace {

constexpr std::string_view kDirectScreen = "direct-screen-v1";
constexpr std::string_view kDirectConnect = "direct-connect-v1";
constexpr std::string_view kTitleShowcase = "title-cinematic-showcase-v1";
constexpr std::string_view kTitleReduced = "title-cinematic-reduced-v1";
constexpr std::string_view kArchiveSubject = "systems-archive-subject-v1";

using drav_game_settings::Setting;

constexpr Setting kCandidate = Setting::candidate;
constexpr Setting kShowcaseAcceptance = Setting::frontend_showcase_acceptance;
constexpr Setting kTimeScale = Setting::title_cinematic_time_scale;
constexpr Setting kArchiveSubjectVariable = Setting::systems_archive_subject;
constexpr Setting kArchiveFocus = Setting::systems_archive_focus;
constexpr Setting kArchiveState = Setting::systems_archive_state;
constexpr Setting kArchiveClean = Setting::systems_archive_clean_capture;
// Looked at only while the wall impact smoke is set; on its own it selects nothing.
constexpr Setting kWallImpactCase = Setting::wall_impact_case;

// The harness smokes: the variable, the one text it takes, whether it needs a local match and
// the scenario it stands for (none: the wall impact, named by its case).
struct Smoke {
    Setting variable;
    std::string_view required;
    bool needs_local_match;
    std::string_view scenario;
};

// Two of these set at once are refused, because the first fills the line and the second then finds
// it taken. The table is also the list `read_environment` reads, so a new row needs no second
// entry there.
constexpr Smoke kSmokes[] = {
    {Setting::underpass_camera_scenario, "view-suite-v2", false, "underpass-camera-view-suite-v2"},
    {Setting::combat_feel_smoke, "1", true, "combat-feel-v1"},
    {Setting::wall_impact_smoke, "1", true, {}},
    {Setting::terrain_metal_seam_smoke, "1", true, "terrain-metal-seam-v1"},
    {Setting::hover_glide_smoke, "1", true, "hover-glide-v1"},
    {Setting::ship_surface_attitude_smoke, "1", true, "ship-surface-attitude-ramp-traversal-v1"},
};

struct WallCase {
    std::string_view name;
    std::string_view scenario;
};

// An unset or unlisted case matches no row, which leaves the line empty and refuses the launch.
constexpr WallCase kWallCases[] = {
    {"straight-boost", "wall-impact-straight-boost-v1"},
    {"rift-south-wall-slope", "wall-impact-rift-south-wall-slope-v1"},
};

// Every refusal in `resolve` returns this same value, so a caller cannot tell which check failed.
const std::unexpected<ScenarioRefused> kRefused{ScenarioRefused{}};

// The view borrows the text held by the map, so `variables` must outlive it. None means unset,
// which is distinct from set but empty.
std::optional<std::string_view> variable(const Variables& variables, Setting id) {
    const auto found = variables.find(drav_game_settings::name(id));
    if (found == variables.end()) return std::nullopt;
    return std::string_view(found->second);
}

// An unset variable equals no value, not even the empty text.
bool variable_is(const Variables& variables, Setting id, std::string_view value) {
    return variable(variables, id) == value;
}

// 1 to 64 bytes of a to z, 0 to 9 and "-", not starting or ending with "-".
bool stable_identifier(std::string_view text) {
    // `empty` is tested first because `front` and `back` need at least one byte. Since a bar is
    // not an allowed character, an accepted identifier cannot break up the archive line.
    if (text.empty() || text.size() > 64 || text.front() == '-' || text.back() == '-') return false;
    for (const char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

// "title-cinematic-showcase-v1|<scale>|<reduced>", the scale 1 to 4 (1 when reduced).
std::optional<std::string> title_line(const Variables& variables, bool reduced) {
    if (!variable_is(variables, kShowcaseAcceptance, "1")) return std::nullopt;
    double scale = 1.0;
    if (const auto text = variable(variables, kTimeScale)) {
        const auto value = drav_game_settings::number(*text);
        // Both limits are allowed: 1 and 4 pass, 4.5 is refused.
        if (!value || *value < 1.0 || *value > 4.0) return std::nullopt;
        scale = *value;
    }
    // The reduced title takes a scale only if it equals 1; a scale of 2 refuses the launch instead
    // of being ignored.
    if (reduced && scale != 1.0) return std::nullopt;
    char number[64];
    // This format drops trailing zeros, so a scale of 2 is written "2" and 1.5 stays "1.5".
    std::snprintf(number, sizeof number, "%.9g", scale);
    // Both titles resolve to the showcase name and differ only in the last field: a scale of 1.5
    // gives "title-cinematic-showcase-v1|1.5|0", the reduced title
    // "title-cinematic-showcase-v1|1|1".
    return std::string(kTitleShowcase) + "|" + number + (reduced ? "|1" : "|0");
}

// "systems-archive-subject-v1|<subject>|<focus>|<state>|<clean>".
std::optional<std::string> archive_line(const Variables& variables) {
    if (!variable_is(variables, kShowcaseAcceptance, "1")) return std::nullopt;
    // Unset and empty count as the same here. For the subject both fail the check below; for the
    // focus and the state both mean an empty field.
    const std::string_view subject = variable(variables, kArchiveSubjectVariable).value_or("");
    const std::string_view focus = variable(variables, kArchiveFocus).value_or("");
    const std::string_view state = variable(variables, kArchiveState).value_or("");
    if (!stable_identifier(subject)) return std::nullopt;
    if (!focus.empty() && !stable_identifier(focus)) return std::nullopt;
    if (!state.empty() && !stable_identifier(state)) return std::nullopt;
    const auto clean = variable(variables, kArchiveClean);
    // Unset means 0 and "1" means 1; other texts, "0" included, are refused.
    if (clean && *clean != "1") return std::nullopt;
    std::string line(kArchiveSubject);
    // Empty pieces still get their bar, so the fields keep their positions: subject "hull" and
    // state "open" without a focus give "systems-archive-subject-v1|hull||open|0".
    for (const std::string_view piece : {subject, focus, state}) {
        line += '|';
        line += piece;
    }
    line += clean ? "|1" : "|0";
    return line;
}

}  // namespace

// A setting without a value gets no entry, which is how `resolve` tells unset from empty.
Variables read_environment() {
    Variables variables;
    // The bytes as set, UTF-8 or not: `resolve` refuses what it cannot read.
    const auto take = [&](Setting id) {
        if (const auto bytes = drav_game_settings::read(id).bytes())
            variables.emplace(drav_game_settings::name(id), *bytes);
    };
    for (const Setting id : {kCandidate, kShowcaseAcceptance, kTimeScale, kArchiveSubjectVariable,
                             kArchiveFocus, kArchiveState, kArchiveClean, kWallImpactCase}) {
        take(id);
    }
    for (const Smoke& smoke : kSmokes)
        take(smoke.variable);
    return variables;
}

std::expected<Selection, ScenarioRefused> resolve(std::string_view scenario_line,
                                                  std::string_view endpoint_line, bool local_match,
                                                  const Variables& variables) {
    Selection selection{std::string(scenario_line), std::string(endpoint_line)};
    if (scenario_line == kDirectScreen || scenario_line == kDirectConnect) {
        // A given endpoint wins over the default. For other scenarios an empty endpoint stays
        // empty.
        if (selection.endpoint.empty()) selection.endpoint = kDefaultDirectEndpoint;
    } else if (scenario_line == kTitleShowcase || scenario_line == kTitleReduced) {
        auto line = title_line(variables, scenario_line == kTitleReduced);
        if (!line) return kRefused;
        selection.line = std::move(*line);
    } else if (scenario_line == kArchiveSubject) {
        auto line = archive_line(variables);
        if (!line) return kRefused;
        selection.line = std::move(*line);
    }

    const bool candidate = variable_is(variables, kCandidate, "1");
    for (const Smoke& smoke : kSmokes) {
        const auto value = variable(variables, smoke.variable);
        if (!value) continue;
        // A named scenario and a smoke exclude each other, because the line must still be empty
        // here. A smoke that is set to an empty text is not skipped above and fails on the
        // required text.
        if (*value != smoke.required || !selection.line.empty() || !candidate) return kRefused;
        if (smoke.needs_local_match && !local_match) return kRefused;
        if (!smoke.scenario.empty()) {
            selection.line = smoke.scenario;
            // The scan goes on after a match so that a second smoke is refused, not silently
            // ignored.
            continue;
        }
        // Only the wall impact row reaches this point. The case "straight-boost" gives the line
        // "wall-impact-straight-boost-v1".
        const auto which = variable(variables, kWallImpactCase);
        for (const WallCase& wall : kWallCases) {
            if (which == wall.name) selection.line = wall.scenario;
        }
        if (selection.line.empty()) return kRefused;
    }
    return selection;
}

}  // namespace drav_game_product::launch_scenario
