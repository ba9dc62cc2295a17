// The "DVG6" game launch plan: 24 lines from the environment and the launch snapshots. Every
// rule that is not met refuses the whole plan; no text is ever shortened. The scenario texts
// (lines 20, 22 and 23) are carried as given: which scenarios exist, what parameters they read
// and where they may run is the product's to check when it reads the plan.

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
constexpr std::size_t kMaxHostBytes = 63;         // line 12
constexpr std::size_t kMaxPlayerNameBytes = 128;  // line 14
constexpr std::size_t kMaxServerNameBytes = 128;  // line 19
constexpr std::size_t kMaxScenarioBytes = 64;     // lines 20 and 22, as given
constexpr std::size_t kMaxLobbyLineBytes = 95;    // line 22 with a delay
constexpr std::size_t kMaxEndpointBytes = 260;    // line 23
constexpr double kMaxActivationDelaySeconds = 20.0;
// Line 21's one word: the switch is on.
constexpr const char* kTeammateLabelWord = "teammate-label-acceptance-v1";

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

std::optional<double> finite_float(std::string_view text) {
    const auto value = parse_float_text<double>(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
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

// Line 20 from DRAV_FRONTEND_SCENARIO and line 23 from DRAV_DIRECT_ENDPOINT, each as given: the
// product names the scenarios, reads their parameters and refuses what it does not know.
bool scenario_lines(Plan& plan, bool candidate) {
    plan.scenario = value_or("DRAV_FRONTEND_SCENARIO", "");
    if (!plan.scenario.empty() && (!candidate || !line_text(plan.scenario, kMaxScenarioBytes)))
        return false;
    if (const auto endpoint = environment("DRAV_DIRECT_ENDPOINT")) {
        plan.endpoint = std::string(*endpoint);
        if (!line_text(plan.endpoint, kMaxEndpointBytes)) return false;
    }
    return true;
}

// Line 14: the client's name ("Pilot" when unset); offline, DRAV_PLAYER_NAME as given, which the
// product reads for a local match or a direct connect only.
bool network_lines(Plan& plan) {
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
            if (!name) return true;
            plan.player = std::string(*name);
            return line_text(plan.player, kMaxPlayerNameBytes);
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

// Line 21 from the teammate label switch; line 22 from DRAV_LOBBY_SCENARIO as given, with the
// official join activation delay in milliseconds after a "|".
bool lobby_lines(Plan& plan, bool candidate) {
    if (const auto label = environment("DRAV_TEAMMATE_LABEL_ACCEPTANCE")) {
        if (*label != "1") return false;
        plan.teammate_label = kTeammateLabelWord;
    }
    plan.lobby = value_or("DRAV_LOBBY_SCENARIO", "");
    if (!plan.lobby.empty() && (!candidate || !line_text(plan.lobby, kMaxScenarioBytes)))
        return false;
    const auto delay_text = environment("DRAV_OFFICIAL_JOIN_ACTIVATION_DELAY_SECONDS");
    if (!delay_text) return true;
    const auto delay = finite_float(*delay_text);
    if (!delay || *delay < 0.0 || *delay > kMaxActivationDelaySeconds) return false;
    if (*delay == 0.0) return true;
    if (plan.network != kOfficialCandidate ||
        !environment_is("DRAV_OFFICIAL_JOIN_ACCEPTANCE", "1") || plan.lobby.empty())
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
    if (!scenario_lines(plan, candidate) || !network_lines(plan) || !local_match_lines(plan) ||
        !lobby_lines(plan, candidate))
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
