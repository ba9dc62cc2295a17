// The "DVG6" game launch plan: 24 lines from the environment and the launch snapshots. Every
// rule that is not met refuses the whole plan; no text is ever shortened.

#include "drav_core/numeric.h"
#include "drav_native/launch/runtime_options.h"
#include "launch_state.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace drav_native::launch;

// Line numbers count from 1, "DVG6" being line 1.
constexpr std::size_t kMaxHostBytes = 63;          // line 12
constexpr std::size_t kMaxPlayerNameBytes = 128;   // line 14
constexpr std::size_t kMaxServerNameBytes = 128;   // line 19
constexpr std::size_t kMaxScenarioBytes = 64;      // line 20, as given
constexpr std::size_t kMaxArchiveLineBytes = 255;  // line 20, composed
constexpr std::size_t kMaxLobbyLineBytes = 95;     // line 22 with a delay
constexpr std::size_t kMaxEndpointBytes = 260;     // line 23
constexpr const char* kDefaultEndpoint = "127.0.0.1:47070";
constexpr double kMaxActivationDelaySeconds = 20.0;

enum NetworkMode : unsigned { kOffline = 0, kClient = 1, kOfficialCandidate = 2, kDiscovery = 3 };

// A text of a plan line: present, and within 1 to `max` bytes without control bytes.
bool line_text(std::string_view text, std::size_t max) {
    return !text.empty() && text.size() <= max && !has_control_byte(text);
}

std::string value_or(const char* name, std::string_view fallback) {
    return std::string(environment(name).value_or(fallback));
}

// 1 to 5 digits, 1 to 65535.
std::optional<unsigned long> port_number(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return value;
}

// 1 to 64 bytes of a to z, 0 to 9 and "-", not starting or ending with "-".
bool stable_identifier(std::string_view text) {
    if (text.empty() || text.size() > 64 || text.front() == '-' || text.back() == '-') return false;
    for (const char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

std::optional<double> finite_float(std::string_view text) {
    const auto value = parse_float_text<double>(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::string format_g9(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

struct Plan {
    unsigned network = kOffline;
    std::string host;
    unsigned long port = 0;
    std::string player;
    bool local_match = false;
    std::string arena;
    unsigned long players_per_team = 0;
    std::string server_name;
    std::string scenario;
    std::string teammate_label;
    std::string lobby;
    std::string endpoint;
};

std::optional<unsigned> network_mode() {
    const auto mode = environment("DRAV_NETWORK_MODE");
    if (!mode || *mode == "offline") return kOffline;
    if (*mode == "client") return kClient;
    if (*mode == "official-client-candidate") {
        if (!environment_is("TESSERAN_CANDIDATE", "1") ||
            !environment_is("DRAV_OFFICIAL_JOIN_ACCEPTANCE", "1"))
            return std::nullopt;
        return kOfficialCandidate;
    }
    if (*mode == "discovery") return kDiscovery;
    return std::nullopt;
}

bool title_cinematic(Plan& plan, bool reduced) {
    if (!environment_is("DRAV_FRONTEND_SHOWCASE_ACCEPTANCE", "1")) return false;
    double scale = 1.0;
    if (const auto text = environment("DRAV_TITLE_CINEMATIC_TIME_SCALE")) {
        const auto value = finite_float(*text);
        if (!value || *value < 1.0 || *value > 4.0) return false;
        scale = *value;
    }
    if (reduced && scale != 1.0) return false;
    plan.scenario = "title-cinematic-showcase-v1|" + format_g9(scale) + (reduced ? "|1" : "|0");
    return true;
}

bool systems_archive(Plan& plan) {
    if (!environment_is("DRAV_FRONTEND_SHOWCASE_ACCEPTANCE", "1")) return false;
    const std::string subject = value_or("DRAV_SYSTEMS_ARCHIVE_SUBJECT", "");
    const std::string focus = value_or("DRAV_SYSTEMS_ARCHIVE_FOCUS", "");
    const std::string state = value_or("DRAV_SYSTEMS_ARCHIVE_STATE", "");
    if (!stable_identifier(subject)) return false;
    if (!focus.empty() && !stable_identifier(focus)) return false;
    if (!state.empty() && !stable_identifier(state)) return false;
    const auto clean = environment("DRAV_SYSTEMS_ARCHIVE_CLEAN_CAPTURE");
    if (clean && *clean != "1") return false;
    plan.scenario = "systems-archive-subject-v1|" + subject + "|" + focus + "|" + state + "|" +
                    (clean ? "1" : "0");
    return plan.scenario.size() <= kMaxArchiveLineBytes;
}

// Line 20 from DRAV_FRONTEND_SCENARIO, and line 23 with it.
bool frontend_scenario(Plan& plan, bool candidate) {
    const std::string given = value_or("DRAV_FRONTEND_SCENARIO", "");
    if (!given.empty() && (!candidate || !line_text(given, kMaxScenarioBytes))) return false;
    if (given == "direct-screen-v1" || given == "direct-connect-v1") {
        if (plan.network != kOffline) return false;
        const std::string endpoint = value_or("DRAV_DIRECT_ENDPOINT", "");
        plan.endpoint = endpoint.empty() ? kDefaultEndpoint : endpoint;
        if (!line_text(plan.endpoint, kMaxEndpointBytes)) return false;
        plan.scenario = given;
        return true;
    }
    if (environment_present("DRAV_DIRECT_ENDPOINT")) return false;
    if (given == "title-cinematic-showcase-v1") return title_cinematic(plan, false);
    if (given == "title-cinematic-reduced-v1") return title_cinematic(plan, true);
    if (given == "systems-archive-subject-v1") return systems_archive(plan);
    plan.scenario = given;
    return true;
}

// The harness smokes that stand in for an empty frontend scenario.
bool harness_scenarios(Plan& plan, bool candidate) {
    struct Smoke {
        const char* variable;
        const char* required;
        bool needs_local_match;
        const char* scenario;
    };
    constexpr Smoke kSmokes[] = {
        {"DRAV_UNDERPASS_CAMERA_SCENARIO", "view-suite-v2", false,
         "underpass-camera-view-suite-v2"},
        {"DRAV_COMBAT_FEEL_SMOKE", "1", true, "combat-feel-v1"},
        {"DRAV_WALL_IMPACT_SMOKE", "1", true, nullptr},
        {"DRAV_TERRAIN_METAL_SEAM_SMOKE", "1", true, "terrain-metal-seam-v1"},
        {"DRAV_HOVER_GLIDE_SMOKE", "1", true, "hover-glide-v1"},
        {"DRAV_SHIP_SURFACE_ATTITUDE_SMOKE", "1", true, "ship-surface-attitude-ramp-traversal-v1"},
    };
    for (const Smoke& smoke : kSmokes) {
        const auto value = environment(smoke.variable);
        if (!value) continue;
        if (*value != smoke.required || !plan.scenario.empty() || !candidate) return false;
        if (smoke.needs_local_match && !plan.local_match) return false;
        if (smoke.scenario != nullptr) {
            plan.scenario = smoke.scenario;
            continue;
        }
        const auto wall_case = environment("DRAV_WALL_IMPACT_CASE");
        if (wall_case == "straight-boost")
            plan.scenario = "wall-impact-straight-boost-v1";
        else if (wall_case == "rift-south-wall-slope")
            plan.scenario = "wall-impact-rift-south-wall-slope-v1";
        else
            return false;
    }
    return true;
}

bool network_lines(Plan& plan) {
    const bool direct_connect = plan.scenario == "direct-connect-v1";
    const auto name = environment("DRAV_PLAYER_NAME");
    switch (plan.network) {
        case kClient:
        case kOfficialCandidate: {
            plan.host = value_or("DRAV_NETWORK_HOST", "");
            const auto port = port_number(value_or("DRAV_NETWORK_PORT", ""));
            if (!line_text(plan.host, kMaxHostBytes) || !port) return false;
            plan.port = *port;
            plan.player = std::string(name.value_or("Pilot"));
            return line_text(plan.player, kMaxPlayerNameBytes);
        }
        case kOffline:
            if (plan.local_match) {
                plan.player = std::string(name.value_or(direct_connect ? "" : "Pilot"));
                if (plan.player.empty()) return direct_connect;
                return line_text(plan.player, kMaxPlayerNameBytes);
            }
            if (direct_connect) {
                plan.player = std::string(name.value_or(""));
                return plan.player.empty() || line_text(plan.player, kMaxPlayerNameBytes);
            }
            return true;
        default:
            return true;  // discovery: no host, port or player
    }
}

bool local_match_lines(Plan& plan) {
    if (!plan.local_match) return true;
    plan.arena = forward_slashes(value_or("DRAV_RUNTIME_ARENA", ""));
    if (!line_text(plan.arena, drav_native::kMaxLaunchPlanTextBytes)) return false;
    const std::string players = value_or("DRAV_PLAYERS_PER_TEAM", "6");
    if (players.empty() || players.size() > 2) return false;
    unsigned long count = 0;
    for (const char c : players) {
        if (c < '0' || c > '9') return false;
        count = count * 10 + static_cast<unsigned long>(c - '0');
    }
    if (count < 1 || count > 12) return false;
    plan.players_per_team = count;
    plan.server_name = value_or("DRAV_SERVER_NAME", "Local War");
    return line_text(plan.server_name, kMaxServerNameBytes);
}

bool lobby_lines(Plan& plan, bool candidate) {
    if (const auto label = environment("DRAV_TEAMMATE_LABEL_ACCEPTANCE")) {
        if (*label != "1" || plan.network != kOfficialCandidate) return false;
        plan.teammate_label = "teammate-label-acceptance-v1";
    }
    plan.lobby = value_or("DRAV_LOBBY_SCENARIO", "");
    if (!plan.lobby.empty()) {
        if (!candidate) return false;
        if (plan.scenario != "direct-connect-v1" && plan.network != kClient &&
            plan.network != kOfficialCandidate)
            return false;
        constexpr std::string_view kLobbies[] = {
            "ready-team-v1",  "ready-stay-v1",          "blackout-reconnect-ready-v1",
            "afk-reclaim-v1", "vu-r2-legacy-rejection", "vu-r2-fleet",
        };
        if (word_index(kLobbies, plan.lobby) < 0) return false;
    }
    const auto delay_text = environment("DRAV_OFFICIAL_JOIN_ACTIVATION_DELAY_SECONDS");
    if (!delay_text) return true;
    const auto delay = finite_float(*delay_text);
    if (!delay || *delay < 0.0 || *delay > kMaxActivationDelaySeconds) return false;
    if (*delay == 0.0) return true;
    if (plan.network != kOfficialCandidate ||
        !environment_is("DRAV_OFFICIAL_JOIN_ACCEPTANCE", "1") ||
        (plan.lobby != "ready-team-v1" && plan.lobby != "ready-stay-v1"))
        return false;
    const unsigned long milliseconds =
        drav_core::numeric::f64_to_u64_saturating(std::round(*delay * 1000.0));
    // A delay that rounds to no milliseconds cannot be written: the product refuses "|0".
    if (milliseconds == 0) return false;
    plan.lobby += "|" + std::to_string(milliseconds);
    return plan.lobby.size() <= kMaxLobbyLineBytes;
}

std::optional<Plan> compose() {
    Plan plan;
    const auto mode = network_mode();
    if (!mode) return std::nullopt;
    plan.network = *mode;
    const bool candidate = environment_is("TESSERAN_CANDIDATE", "1");
    const auto arena = environment("DRAV_RUNTIME_ARENA");
    plan.local_match = plan.network == kOffline && arena && !arena->empty();
    if (!frontend_scenario(plan, candidate) || !harness_scenarios(plan, candidate) ||
        !network_lines(plan) || !local_match_lines(plan) || !lobby_lines(plan, candidate))
        return std::nullopt;
    // What the lines above guarantee, checked once more as the product will.
    if (!plan.local_match && plan.players_per_team != 0) return std::nullopt;
    if ((plan.network == kOffline || plan.network == kDiscovery) && plan.port != 0)
        return std::nullopt;
    return plan;
}

}  // namespace

extern "C" std::int32_t runtimeOptionsWriteProductGameLaunchPlan(char* buffer, std::size_t capacity,
                                                                 std::size_t* out_length) {
    if (out_length == nullptr || (buffer == nullptr && capacity != 0)) return 0;
    const auto plan = compose();
    if (!plan) return 0;
    const ToolingSnapshot& t = tooling();
    const PackagedCommunitySnapshot& community = packaged_community();
    const char* community_url = community.configured ? community.base_url : "";
    const unsigned community_schema = community.configured ? community.schema_version : 0;
    const char* community_source = community.configured ? community.source : "";

    char text[drav_native::kMaxLaunchPlanTextBytes + 2];
    const int length = std::snprintf(
        text, sizeof text,
        "DVG6\n%u\n%u\n%u\n%s\n%u\n%u\n%u\n%u\n%.9g\n%u\n%s\n%lu\n%s\n%s\n%u\n%s\n%lu\n%s\n%s\n%"
        "s\n%"
        "s\n%s\n%s",
        t.mode, t.camera, t.flags, t.session, t.view, t.team, t.control, t.protocol,
        static_cast<double>(t.cannon_pitch_degrees), plan->network, plan->host.c_str(), plan->port,
        plan->player.c_str(), community_url, community_schema, plan->arena.c_str(),
        plan->players_per_team, plan->server_name.c_str(), plan->scenario.c_str(),
        plan->teammate_label.c_str(), plan->lobby.c_str(), plan->endpoint.c_str(),
        community_source);
    if (length <= 0 || static_cast<std::size_t>(length) > drav_native::kMaxLaunchPlanTextBytes)
        return 0;
    const auto size = static_cast<std::size_t>(length);
    if (buffer == nullptr) {
        *out_length = size;
        return 1;
    }
    if (capacity < size) return 0;
    std::memcpy(buffer, text, size);
    *out_length = size;
    return 1;
}
