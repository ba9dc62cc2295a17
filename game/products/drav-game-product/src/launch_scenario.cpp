#include "drav_game_product/launch_scenario.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace drav_game_product::launch_scenario {
namespace {

constexpr std::string_view kDirectScreen = "direct-screen-v1";
constexpr std::string_view kDirectConnect = "direct-connect-v1";
constexpr std::string_view kTitleShowcase = "title-cinematic-showcase-v1";
constexpr std::string_view kTitleReduced = "title-cinematic-reduced-v1";
constexpr std::string_view kArchiveSubject = "systems-archive-subject-v1";

constexpr const char* kCandidate = "TESSERAN_CANDIDATE";
constexpr const char* kShowcaseAcceptance = "DRAV_FRONTEND_SHOWCASE_ACCEPTANCE";
constexpr const char* kTimeScale = "DRAV_TITLE_CINEMATIC_TIME_SCALE";
constexpr const char* kArchiveSubjectVariable = "DRAV_SYSTEMS_ARCHIVE_SUBJECT";
constexpr const char* kArchiveFocus = "DRAV_SYSTEMS_ARCHIVE_FOCUS";
constexpr const char* kArchiveState = "DRAV_SYSTEMS_ARCHIVE_STATE";
constexpr const char* kArchiveClean = "DRAV_SYSTEMS_ARCHIVE_CLEAN_CAPTURE";
constexpr const char* kWallImpactCase = "DRAV_WALL_IMPACT_CASE";

// The harness smokes: the variable, the one text it takes, whether it needs a local match and
// the scenario it stands for (none: the wall impact, named by its case).
struct Smoke {
    const char* variable;
    std::string_view required;
    bool needs_local_match;
    std::string_view scenario;
};

constexpr Smoke kSmokes[] = {
    {"DRAV_UNDERPASS_CAMERA_SCENARIO", "view-suite-v2", false, "underpass-camera-view-suite-v2"},
    {"DRAV_COMBAT_FEEL_SMOKE", "1", true, "combat-feel-v1"},
    {"DRAV_WALL_IMPACT_SMOKE", "1", true, {}},
    {"DRAV_TERRAIN_METAL_SEAM_SMOKE", "1", true, "terrain-metal-seam-v1"},
    {"DRAV_HOVER_GLIDE_SMOKE", "1", true, "hover-glide-v1"},
    {"DRAV_SHIP_SURFACE_ATTITUDE_SMOKE", "1", true, "ship-surface-attitude-ramp-traversal-v1"},
};

struct WallCase {
    std::string_view name;
    std::string_view scenario;
};

constexpr WallCase kWallCases[] = {
    {"straight-boost", "wall-impact-straight-boost-v1"},
    {"rift-south-wall-slope", "wall-impact-rift-south-wall-slope-v1"},
};

const std::unexpected<ScenarioRefused> kRefused{ScenarioRefused{}};

std::optional<std::string_view> variable(const Variables& variables, std::string_view name) {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return std::string_view(found->second);
}

bool variable_is(const Variables& variables, std::string_view name, std::string_view value) {
    return variable(variables, name) == value;
}

// One optional sign, then a digit or "." (so neither "inf" nor "nan"), the whole text read.
std::optional<double> finite_number(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.')) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// 1 to 64 bytes of a to z, 0 to 9 and "-", not starting or ending with "-".
bool stable_identifier(std::string_view text) {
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
        const auto value = finite_number(*text);
        if (!value || *value < 1.0 || *value > 4.0) return std::nullopt;
        scale = *value;
    }
    if (reduced && scale != 1.0) return std::nullopt;
    char number[64];
    std::snprintf(number, sizeof number, "%.9g", scale);
    return std::string(kTitleShowcase) + "|" + number + (reduced ? "|1" : "|0");
}

// "systems-archive-subject-v1|<subject>|<focus>|<state>|<clean>".
std::optional<std::string> archive_line(const Variables& variables) {
    if (!variable_is(variables, kShowcaseAcceptance, "1")) return std::nullopt;
    const std::string_view subject = variable(variables, kArchiveSubjectVariable).value_or("");
    const std::string_view focus = variable(variables, kArchiveFocus).value_or("");
    const std::string_view state = variable(variables, kArchiveState).value_or("");
    if (!stable_identifier(subject)) return std::nullopt;
    if (!focus.empty() && !stable_identifier(focus)) return std::nullopt;
    if (!state.empty() && !stable_identifier(state)) return std::nullopt;
    const auto clean = variable(variables, kArchiveClean);
    if (clean && *clean != "1") return std::nullopt;
    std::string line(kArchiveSubject);
    for (const std::string_view piece : {subject, focus, state}) {
        line += '|';
        line += piece;
    }
    line += clean ? "|1" : "|0";
    return line;
}

}  // namespace

Variables read_environment() {
    Variables variables;
    const auto take = [&](const char* name) {
        if (const char* value = std::getenv(name)) variables.emplace(name, value);
    };
    for (const char* name : {kCandidate, kShowcaseAcceptance, kTimeScale, kArchiveSubjectVariable,
                             kArchiveFocus, kArchiveState, kArchiveClean, kWallImpactCase}) {
        take(name);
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
        if (*value != smoke.required || !selection.line.empty() || !candidate) return kRefused;
        if (smoke.needs_local_match && !local_match) return kRefused;
        if (!smoke.scenario.empty()) {
            selection.line = smoke.scenario;
            continue;
        }
        const auto which = variable(variables, kWallImpactCase);
        for (const WallCase& wall : kWallCases) {
            if (which == wall.name) selection.line = wall.scenario;
        }
        if (selection.line.empty()) return kRefused;
    }
    return selection;
}

}  // namespace drav_game_product::launch_scenario
