// The game launch plan: each row runs the option reader (when it has arguments) and the plan
// writer in a child with its environment. Accepted plans are kept as golden files, which the
// product's plan reader tests read too.

#include "drav_native/launch/runtime_options.h"
#include "launch_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace launch_plan_test {

namespace {

using drav_launch_test::Environment;

constexpr const char* kRefused = "<refused>";

struct PlanRun {
    std::string plan = kRefused;
    std::string err;
};

PlanRun write_plan(const std::vector<std::string>& arguments, const Environment& environment) {
    auto run = drav_launch_test::run_in_child({environment, "/"}, [&] {
        if (!arguments.empty()) {
            std::vector<const char*> argv{"dravmark"};
            for (const auto& argument : arguments)
                argv.push_back(argument.c_str());
            if (configureRuntimeOptions(static_cast<std::int32_t>(argv.size()), argv.data()) != 0)
                return 3;
        }
        char buffer[4096] = {};
        std::size_t length = 0;
        if (runtimeOptionsWriteProductGameLaunchPlan(buffer, sizeof buffer, &length) != 1) return 1;
        drav_launch_test::child_file("plan", std::string(buffer, length));
        return 0;
    });
    PlanRun result;
    result.err = run.err;
    if (run.exit_code == 0) result.plan = run.files.at("plan");
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << run.exit_code << " " << run.err;
    return result;
}

std::string line(const std::string& plan, int number) {
    std::size_t start = 0;
    for (int at = 1; at < number; ++at)
        start = plan.find('\n', start) + 1;
    return plan.substr(start, plan.find('\n', start) - start);
}

struct Row {
    const char* golden;  // nullptr: refused
    Environment environment;
    std::vector<std::pair<int, std::string>> lines;  // line number (from 1) and its text
    std::vector<std::string> arguments = {};
};

const Environment kCandidate = {{"TESSERAN_CANDIDATE", "1"}};

Environment with(Environment base, const Environment& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

const Environment kLocalMatch = {{"DRAV_RUNTIME_ARENA", "/arenas/a.runtime-arena.json"}};
const Environment kOfficial = {{"TESSERAN_CANDIDATE", "1"},
                               {"DRAV_OFFICIAL_JOIN_ACCEPTANCE", "1"},
                               {"DRAV_NETWORK_MODE", "official-client-candidate"},
                               {"DRAV_NETWORK_HOST", "official.test"},
                               {"DRAV_NETWORK_PORT", "443"}};

void check(const Row& row, const std::string& name) {
    const PlanRun run = write_plan(row.arguments, row.environment);
    EXPECT_EQ(run.err, "") << name << ": the writer has no message of its own";
    if (row.golden == nullptr) {
        EXPECT_EQ(run.plan, kRefused) << name;
        // The launch names the refusal and ends with 2 (forge: no package needed).
        if (!row.arguments.empty()) return;
        auto launch = drav_launch_test::run_configured_desktop(
            {"--mode", "forge"}, {row.environment, "/", "/x/dravmark"});
        EXPECT_EQ(launch.exit_code, 2) << name;
        EXPECT_EQ(launch.err, "Failed to encode the Product Game launch plan\n") << name;
        EXPECT_EQ(launch.files.count("record"), 0U) << name << ": no host run";
        return;
    }
    ASSERT_NE(run.plan, kRefused) << name;
    EXPECT_EQ(std::count(run.plan.begin(), run.plan.end(), '\n'), 23) << name;
    for (const auto& [number, text] : row.lines)
        EXPECT_EQ(line(run.plan, number), text) << name << " line " << number;
    const std::string golden = std::string(row.golden) + ".plan";
    // DRAV_LAUNCH_WRITE_GOLDEN=1 rewrites the golden files from the plans (then review the diff).
    if (const char* rewrite = std::getenv("DRAV_LAUNCH_WRITE_GOLDEN"); rewrite && *rewrite == '1')
        std::ofstream(std::string(DRAV_LAUNCH_GOLDEN_DIR) + "/" + golden, std::ios::binary)
            << run.plan;
    EXPECT_EQ(run.plan, drav_launch_test::golden(golden)) << name;
}

TEST(LaunchPlan, NetworkLines) {
    const std::string host63(63, 'h');
    const std::string host64(64, 'h');
    const std::string name128(128, 'n');
    const std::string name129(129, 'n');
    const std::vector<std::pair<std::string, Row>> rows = {
        {"nothing at all",
         {"plan-offline", {}, {{1, "DVG6"}, {11, "0"}, {13, "0"}, {14, ""}, {18, "0"}}}},
        {"offline named", {"plan-offline", {{"DRAV_NETWORK_MODE", "offline"}}, {}}},
        {"offline ignores host and port",
         {"plan-offline", {{"DRAV_NETWORK_HOST", "h"}, {"DRAV_NETWORK_PORT", "9"}}, {}}},
        {"empty mode", {nullptr, {{"DRAV_NETWORK_MODE", ""}}, {}}},
        {"unknown mode", {nullptr, {{"DRAV_NETWORK_MODE", "server"}}, {}}},
        {"client",
         {"plan-client",
          {{"DRAV_NETWORK_MODE", "client"},
           {"DRAV_NETWORK_HOST", host63},
           {"DRAV_NETWORK_PORT", "65535"}},
          {{11, "1"}, {12, host63}, {13, "65535"}, {14, "Pilot"}}}},
        {"client with a 64-byte host",
         {nullptr,
          {{"DRAV_NETWORK_MODE", "client"},
           {"DRAV_NETWORK_HOST", host64},
           {"DRAV_NETWORK_PORT", "1"}},
          {}}},
        {"client without a host",
         {nullptr, {{"DRAV_NETWORK_MODE", "client"}, {"DRAV_NETWORK_PORT", "1"}}, {}}},
        {"client without a port",
         {nullptr, {{"DRAV_NETWORK_MODE", "client"}, {"DRAV_NETWORK_HOST", "h"}}, {}}},
        {"client port 65536",
         {nullptr,
          {{"DRAV_NETWORK_MODE", "client"},
           {"DRAV_NETWORK_HOST", "h"},
           {"DRAV_NETWORK_PORT", "65536"}},
          {}}},
        {"client port 0",
         {nullptr,
          {{"DRAV_NETWORK_MODE", "client"}, {"DRAV_NETWORK_HOST", "h"}, {"DRAV_NETWORK_PORT", "0"}},
          {}}},
        {"client port of six digits",
         {nullptr,
          {{"DRAV_NETWORK_MODE", "client"},
           {"DRAV_NETWORK_HOST", "h"},
           {"DRAV_NETWORK_PORT", "000080"}},
          {}}},
        {"client with a 128-byte name",
         {"plan-client-named",
          {{"DRAV_NETWORK_MODE", "client"},
           {"DRAV_NETWORK_HOST", "h"},
           {"DRAV_NETWORK_PORT", "80"},
           {"DRAV_PLAYER_NAME", name128}},
          {{14, name128}}}},
        {"client with a 129-byte name",
         {nullptr,
          {{"DRAV_NETWORK_MODE", "client"},
           {"DRAV_NETWORK_HOST", "h"},
           {"DRAV_NETWORK_PORT", "80"},
           {"DRAV_PLAYER_NAME", name129}},
          {}}},
        {"client with an empty name",
         {nullptr,
          {{"DRAV_NETWORK_MODE", "client"},
           {"DRAV_NETWORK_HOST", "h"},
           {"DRAV_NETWORK_PORT", "80"},
           {"DRAV_PLAYER_NAME", ""}},
          {}}},
        {"client with a tab in the host",
         {nullptr,
          {{"DRAV_NETWORK_MODE", "client"},
           {"DRAV_NETWORK_HOST", "a\tb"},
           {"DRAV_NETWORK_PORT", "80"}},
          {}}},
        {"official candidate",
         {"plan-official",
          kOfficial,
          {{11, "2"}, {12, "official.test"}, {13, "443"}, {14, "Pilot"}}}},
        {"official without the join acceptance",
         {nullptr,
          {{"TESSERAN_CANDIDATE", "1"},
           {"DRAV_NETWORK_MODE", "official-client-candidate"},
           {"DRAV_NETWORK_HOST", "h"},
           {"DRAV_NETWORK_PORT", "1"}},
          {}}},
        {"official outside the harness",
         {nullptr,
          {{"DRAV_OFFICIAL_JOIN_ACCEPTANCE", "1"},
           {"DRAV_NETWORK_MODE", "official-client-candidate"},
           {"DRAV_NETWORK_HOST", "h"},
           {"DRAV_NETWORK_PORT", "1"}},
          {}}},
        {"discovery",
         {"plan-discovery",
          {{"DRAV_NETWORK_MODE", "discovery"}, {"DRAV_PLAYER_NAME", "Ace"}},
          {{11, "3"}, {14, ""}}}},
        {"discovery with an arena: no local match",
         {"plan-discovery",
          {{"DRAV_NETWORK_MODE", "discovery"}, {"DRAV_RUNTIME_ARENA", "/a.json"}},
          {{17, ""}, {18, "0"}}}},
    };
    for (const auto& [name, row] : rows)
        check(row, name);
}

TEST(LaunchPlan, LocalMatch) {
    const std::vector<std::pair<std::string, Row>> rows = {
        {"local match defaults",
         {"plan-local-match",
          kLocalMatch,
          {{11, "0"},
           {14, "Pilot"},
           {17, "/arenas/a.runtime-arena.json"},
           {18, "6"},
           {19, "Local War"}}}},
        {"players 12 and a name",
         {"plan-local-match-named",
          with(kLocalMatch, {{"DRAV_PLAYERS_PER_TEAM", "12"},
                             {"DRAV_SERVER_NAME", "Iron"},
                             {"DRAV_PLAYER_NAME", "Ace"}}),
          {{14, "Ace"}, {18, "12"}, {19, "Iron"}}}},
        {"players 13", {nullptr, with(kLocalMatch, {{"DRAV_PLAYERS_PER_TEAM", "13"}}), {}}},
        {"players 012", {nullptr, with(kLocalMatch, {{"DRAV_PLAYERS_PER_TEAM", "012"}}), {}}},
        {"players 0", {nullptr, with(kLocalMatch, {{"DRAV_PLAYERS_PER_TEAM", "0"}}), {}}},
        {"players empty", {nullptr, with(kLocalMatch, {{"DRAV_PLAYERS_PER_TEAM", ""}}), {}}},
        {"players without a local match are not read",
         {"plan-offline", {{"DRAV_PLAYERS_PER_TEAM", "13"}}, {}}},
        {"an empty server name", {nullptr, with(kLocalMatch, {{"DRAV_SERVER_NAME", ""}}), {}}},
        {"an empty player name", {nullptr, with(kLocalMatch, {{"DRAV_PLAYER_NAME", ""}}), {}}},
        {"backslashes on line 17",
         {"plan-local-match-backslashes",
          {{"DRAV_RUNTIME_ARENA", "C:\\maps\\a.runtime-arena.json"}},
          {{17, "C:/maps/a.runtime-arena.json"}}}},
        {"an empty arena is no local match", {"plan-offline", {{"DRAV_RUNTIME_ARENA", ""}}, {}}},
        {"the client mode has no local match",
         {"plan-client-arena",
          {{"DRAV_NETWORK_MODE", "client"},
           {"DRAV_NETWORK_HOST", "h"},
           {"DRAV_NETWORK_PORT", "80"},
           {"DRAV_RUNTIME_ARENA", "/a.json"}},
          {{17, ""}, {18, "0"}, {19, ""}}}},
    };
    for (const auto& [name, row] : rows)
        check(row, name);
}

TEST(LaunchPlan, ThePlanBound) {
    // A plan of 4095 bytes is written; one byte more is refused, never shortened.
    const std::string base = write_plan({}, {{"DRAV_RUNTIME_ARENA", "/a"}}).plan;
    ASSERT_NE(base, kRefused);
    const std::size_t fill = 4095 - base.size();
    const std::string arena = "/" + std::string(1 + fill, 'a');
    const std::string longest = write_plan({}, {{"DRAV_RUNTIME_ARENA", arena}}).plan;
    EXPECT_EQ(longest.size(), 4095U);
    EXPECT_EQ(line(longest, 17), arena);
    EXPECT_EQ(write_plan({}, {{"DRAV_RUNTIME_ARENA", arena + "a"}}).plan, kRefused);
}

TEST(LaunchPlan, FrontendScenarios) {
    const std::vector<std::pair<std::string, Row>> rows = {
        {"a scenario outside the harness",
         {nullptr, {{"DRAV_FRONTEND_SCENARIO", "local-lobby-v1"}}, {}}},
        {"a scenario passes through",
         {"plan-scenario",
          with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "local-lobby-v1"}}),
          {{20, "local-lobby-v1"}}}},
        {"an empty scenario is none", {"plan-offline", {{"DRAV_FRONTEND_SCENARIO", ""}}, {}}},
        {"a scenario of 65 bytes",
         {nullptr, with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", std::string(65, 's')}}), {}}},
        {"a scenario with a tab",
         {nullptr, with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "a\tb"}}), {}}},
        {"direct screen",
         {"plan-direct-screen",
          with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "direct-screen-v1"}}),
          {{20, "direct-screen-v1"}, {23, "127.0.0.1:47070"}, {14, ""}}}},
        {"direct screen with an endpoint",
         {"plan-direct-screen-endpoint",
          with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "direct-screen-v1"},
                            {"DRAV_DIRECT_ENDPOINT", "10.0.0.2:5000"}}),
          {{23, "10.0.0.2:5000"}}}},
        {"direct connect as a client",
         {nullptr,
          with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "direct-connect-v1"},
                            {"DRAV_NETWORK_MODE", "client"},
                            {"DRAV_NETWORK_HOST", "h"},
                            {"DRAV_NETWORK_PORT", "80"}}),
          {}}},
        {"direct connect carries the player name",
         {"plan-direct-connect",
          with(kCandidate,
               {{"DRAV_FRONTEND_SCENARIO", "direct-connect-v1"}, {"DRAV_PLAYER_NAME", "Ace"}}),
          {{14, "Ace"}, {23, "127.0.0.1:47070"}}}},
        {"direct connect in a local match may have no name",
         {"plan-direct-connect-local",
          with(with(kCandidate, kLocalMatch), {{"DRAV_FRONTEND_SCENARIO", "direct-connect-v1"}}),
          {{14, ""}, {18, "6"}}}},
        {"an endpoint without a direct scenario",
         {nullptr, {{"DRAV_DIRECT_ENDPOINT", "1.2.3.4:5"}}, {}}},
        {"an empty endpoint without a direct scenario",
         {nullptr, {{"DRAV_DIRECT_ENDPOINT", ""}}, {}}},
        {"time scale 4",
         {"plan-title-scale-4",
          with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "title-cinematic-showcase-v1"},
                            {"DRAV_FRONTEND_SHOWCASE_ACCEPTANCE", "1"},
                            {"DRAV_TITLE_CINEMATIC_TIME_SCALE", "4"}}),
          {{20, "title-cinematic-showcase-v1|4|0"}}}},
        {"time scale 1.25",
         {"plan-title-scale-1.25",
          with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "title-cinematic-showcase-v1"},
                            {"DRAV_FRONTEND_SHOWCASE_ACCEPTANCE", "1"},
                            {"DRAV_TITLE_CINEMATIC_TIME_SCALE", "1.25"}}),
          {{20, "title-cinematic-showcase-v1|1.25|0"}}}},
        {"time scale 4.5",
         {nullptr,
          with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "title-cinematic-showcase-v1"},
                            {"DRAV_FRONTEND_SHOWCASE_ACCEPTANCE", "1"},
                            {"DRAV_TITLE_CINEMATIC_TIME_SCALE", "4.5"}}),
          {}}},
        {"time scale nan",
         {nullptr,
          with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "title-cinematic-showcase-v1"},
                            {"DRAV_FRONTEND_SHOWCASE_ACCEPTANCE", "1"},
                            {"DRAV_TITLE_CINEMATIC_TIME_SCALE", "nan"}}),
          {}}},
        {"reduced with 2",
         {nullptr,
          with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "title-cinematic-reduced-v1"},
                            {"DRAV_FRONTEND_SHOWCASE_ACCEPTANCE", "1"},
                            {"DRAV_TITLE_CINEMATIC_TIME_SCALE", "2"}}),
          {}}},
        {"reduced",
         {"plan-title-reduced",
          with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "title-cinematic-reduced-v1"},
                            {"DRAV_FRONTEND_SHOWCASE_ACCEPTANCE", "1"}}),
          {{20, "title-cinematic-showcase-v1|1|1"}}}},
        {"title without the showcase acceptance",
         {nullptr,
          with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "title-cinematic-showcase-v1"}}),
          {}}},
        {"systems archive",
         {"plan-systems-archive",
          with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "systems-archive-subject-v1"},
                            {"DRAV_FRONTEND_SHOWCASE_ACCEPTANCE", "1"},
                            {"DRAV_SYSTEMS_ARCHIVE_SUBJECT", "hull-a"},
                            {"DRAV_SYSTEMS_ARCHIVE_STATE", "open"},
                            {"DRAV_SYSTEMS_ARCHIVE_CLEAN_CAPTURE", "1"}}),
          {{20, "systems-archive-subject-v1|hull-a||open|1"}}}},
        {"systems archive with a subject ending in -",
         {nullptr,
          with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "systems-archive-subject-v1"},
                            {"DRAV_FRONTEND_SHOWCASE_ACCEPTANCE", "1"},
                            {"DRAV_SYSTEMS_ARCHIVE_SUBJECT", "hull-"}}),
          {}}},
        {"systems archive with an upper-case focus",
         {nullptr,
          with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "systems-archive-subject-v1"},
                            {"DRAV_FRONTEND_SHOWCASE_ACCEPTANCE", "1"},
                            {"DRAV_SYSTEMS_ARCHIVE_SUBJECT", "hull"},
                            {"DRAV_SYSTEMS_ARCHIVE_FOCUS", "Nose"}}),
          {}}},
        {"systems archive with a clean capture of 2",
         {nullptr,
          with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "systems-archive-subject-v1"},
                            {"DRAV_FRONTEND_SHOWCASE_ACCEPTANCE", "1"},
                            {"DRAV_SYSTEMS_ARCHIVE_SUBJECT", "hull"},
                            {"DRAV_SYSTEMS_ARCHIVE_CLEAN_CAPTURE", "2"}}),
          {}}},
    };
    for (const auto& [name, row] : rows)
        check(row, name);
}

TEST(LaunchPlan, HarnessScenarios) {
    const std::vector<std::pair<std::string, Row>> rows = {
        {"combat feel",
         {"plan-combat-feel",
          with(with(kCandidate, kLocalMatch), {{"DRAV_COMBAT_FEEL_SMOKE", "1"}}),
          {{20, "combat-feel-v1"}}}},
        {"combat feel 0 is refused",
         {nullptr, with(with(kCandidate, kLocalMatch), {{"DRAV_COMBAT_FEEL_SMOKE", "0"}}), {}}},
        {"combat feel without a local match",
         {nullptr, with(kCandidate, {{"DRAV_COMBAT_FEEL_SMOKE", "1"}}), {}}},
        {"combat feel outside the harness",
         {nullptr, with(kLocalMatch, {{"DRAV_COMBAT_FEEL_SMOKE", "1"}}), {}}},
        {"underpass without a local match",
         {"plan-underpass",
          with(kCandidate, {{"DRAV_UNDERPASS_CAMERA_SCENARIO", "view-suite-v2"}}),
          {{20, "underpass-camera-view-suite-v2"}}}},
        {"underpass v1",
         {nullptr, with(kCandidate, {{"DRAV_UNDERPASS_CAMERA_SCENARIO", "view-suite-v1"}}), {}}},
        {"wall impact",
         {"plan-wall-impact",
          with(with(kCandidate, kLocalMatch), {{"DRAV_WALL_IMPACT_SMOKE", "1"},
                                               {"DRAV_WALL_IMPACT_CASE", "rift-south-wall-slope"}}),
          {{20, "wall-impact-rift-south-wall-slope-v1"}}}},
        {"wall impact without a case",
         {nullptr, with(with(kCandidate, kLocalMatch), {{"DRAV_WALL_IMPACT_SMOKE", "1"}}), {}}},
        {"ship surface attitude",
         {"plan-ship-surface",
          with(with(kCandidate, kLocalMatch), {{"DRAV_SHIP_SURFACE_ATTITUDE_SMOKE", "1"}}),
          {{20, "ship-surface-attitude-ramp-traversal-v1"}}}},
        {"two smokes",
         {nullptr,
          with(with(kCandidate, kLocalMatch),
               {{"DRAV_HOVER_GLIDE_SMOKE", "1"}, {"DRAV_TERRAIN_METAL_SEAM_SMOKE", "1"}}),
          {}}},
        {"a smoke with a frontend scenario",
         {nullptr,
          with(with(kCandidate, kLocalMatch),
               {{"DRAV_HOVER_GLIDE_SMOKE", "1"}, {"DRAV_FRONTEND_SCENARIO", "local-lobby-v1"}}),
          {}}},
    };
    for (const auto& [name, row] : rows)
        check(row, name);
}

TEST(LaunchPlan, LobbyAndTeammateLines) {
    const std::vector<std::pair<std::string, Row>> rows = {
        {"delay 1.5",
         {"plan-lobby-delay",
          with(kOfficial, {{"DRAV_LOBBY_SCENARIO", "ready-team-v1"},
                           {"DRAV_OFFICIAL_JOIN_ACTIVATION_DELAY_SECONDS", "1.5"}}),
          {{22, "ready-team-v1|1500"}}}},
        {"delay 20 with ready-stay",
         {"plan-lobby-delay-20",
          with(kOfficial, {{"DRAV_LOBBY_SCENARIO", "ready-stay-v1"},
                           {"DRAV_OFFICIAL_JOIN_ACTIVATION_DELAY_SECONDS", "20"}}),
          {{22, "ready-stay-v1|20000"}}}},
        {"delay 0 changes nothing",
         {"plan-lobby",
          with(kOfficial, {{"DRAV_LOBBY_SCENARIO", "ready-team-v1"},
                           {"DRAV_OFFICIAL_JOIN_ACTIVATION_DELAY_SECONDS", "0"}}),
          {{22, "ready-team-v1"}}}},
        {"delay 20.5",
         {nullptr,
          with(kOfficial, {{"DRAV_LOBBY_SCENARIO", "ready-team-v1"},
                           {"DRAV_OFFICIAL_JOIN_ACTIVATION_DELAY_SECONDS", "20.5"}}),
          {}}},
        {"delay -1",
         {nullptr,
          with(kOfficial, {{"DRAV_LOBBY_SCENARIO", "ready-team-v1"},
                           {"DRAV_OFFICIAL_JOIN_ACTIVATION_DELAY_SECONDS", "-1"}}),
          {}}},
        {"a delay that rounds to no milliseconds",
         {nullptr,
          with(kOfficial, {{"DRAV_LOBBY_SCENARIO", "ready-team-v1"},
                           {"DRAV_OFFICIAL_JOIN_ACTIVATION_DELAY_SECONDS", "0.0004"}}),
          {}}},
        {"a delay with afk-reclaim",
         {nullptr,
          with(kOfficial, {{"DRAV_LOBBY_SCENARIO", "afk-reclaim-v1"},
                           {"DRAV_OFFICIAL_JOIN_ACTIVATION_DELAY_SECONDS", "1"}}),
          {}}},
        {"a delay as a client",
         {nullptr,
          with(kCandidate, {{"DRAV_NETWORK_MODE", "client"},
                            {"DRAV_NETWORK_HOST", "h"},
                            {"DRAV_NETWORK_PORT", "80"},
                            {"DRAV_LOBBY_SCENARIO", "ready-team-v1"},
                            {"DRAV_OFFICIAL_JOIN_ACTIVATION_DELAY_SECONDS", "1"}}),
          {}}},
        {"a lobby as a client",
         {"plan-lobby-client",
          with(kCandidate, {{"DRAV_NETWORK_MODE", "client"},
                            {"DRAV_NETWORK_HOST", "h"},
                            {"DRAV_NETWORK_PORT", "80"},
                            {"DRAV_LOBBY_SCENARIO", "vu-r2-fleet"}}),
          {{22, "vu-r2-fleet"}}}},
        {"a lobby offline",
         {nullptr, with(kCandidate, {{"DRAV_LOBBY_SCENARIO", "ready-team-v1"}}), {}}},
        {"a lobby with direct connect",
         {"plan-lobby-direct-connect",
          with(kCandidate, {{"DRAV_LOBBY_SCENARIO", "afk-reclaim-v1"},
                            {"DRAV_FRONTEND_SCENARIO", "direct-connect-v1"}}),
          {{22, "afk-reclaim-v1"}, {20, "direct-connect-v1"}}}},
        {"a lobby outside the harness",
         {nullptr,
          {{"DRAV_NETWORK_MODE", "client"},
           {"DRAV_NETWORK_HOST", "h"},
           {"DRAV_NETWORK_PORT", "80"},
           {"DRAV_LOBBY_SCENARIO", "vu-r2-fleet"}},
          {}}},
        {"an unknown lobby",
         {nullptr, with(kOfficial, {{"DRAV_LOBBY_SCENARIO", "ready-team-v2"}}), {}}},
        {"teammate labels",
         {"plan-teammate-label",
          with(kOfficial, {{"DRAV_TEAMMATE_LABEL_ACCEPTANCE", "1"}}),
          {{21, "teammate-label-acceptance-v1"}}}},
        {"teammate labels as a client",
         {nullptr,
          {{"DRAV_NETWORK_MODE", "client"},
           {"DRAV_NETWORK_HOST", "h"},
           {"DRAV_NETWORK_PORT", "80"},
           {"DRAV_TEAMMATE_LABEL_ACCEPTANCE", "1"}},
          {}}},
        {"teammate labels of true",
         {nullptr, with(kOfficial, {{"DRAV_TEAMMATE_LABEL_ACCEPTANCE", "true"}}), {}}},
    };
    for (const auto& [name, row] : rows)
        check(row, name);
}

TEST(LaunchPlan, ToolingLines) {
    Row row{"plan-editor",
            {},
            {{2, "1"}, {3, "3"}, {4, "3"}, {5, "abc"}, {10, "0"}, {11, "0"}, {17, "/maps/a.json"}},
            {"--mode", "editor", "--map", "/maps/a.json", "--camera", "walk", "--watch", "w.glb",
             "--selection", "s.json", "--preview-session", "abc"}};
    check(row, "editor");
}

TEST(LaunchPlan, BuffersAndSizeQueries) {
    auto run = drav_launch_test::run_in_child({{}, "/"}, [] {
        char buffer[4096];
        std::size_t length = 0;
        if (runtimeOptionsWriteProductGameLaunchPlan(nullptr, 0, &length) != 1) return 1;
        const std::size_t size = length;
        std::memset(buffer, '#', sizeof buffer);
        if (runtimeOptionsWriteProductGameLaunchPlan(buffer, size - 1, &length) != 0) return 2;
        if (length != size) return 3;  // untouched by the refusal
        if (runtimeOptionsWriteProductGameLaunchPlan(buffer, size, &length) != 1) return 4;
        if (length != size || buffer[size] != '#') return 5;  // no NUL is added
        if (runtimeOptionsWriteProductGameLaunchPlan(nullptr, 4, &length) != 0) return 6;
        if (runtimeOptionsWriteProductGameLaunchPlan(buffer, sizeof buffer, nullptr) != 0) return 7;
        drav_launch_test::child_file("plan", std::string(buffer, size));
        return 0;
    });
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.files["plan"], drav_launch_test::golden("plan-offline.plan"));
}

}  // namespace

}  // namespace launch_plan_test
