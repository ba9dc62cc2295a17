// The game launch plan: each row runs the option reader (when it has arguments) and the plan
// writer in a child with its environment. Accepted plans are kept as golden files, which the
// product's plan reader tests read too.

#include "drav_native/launch/runtime_options.h"
#include "drav_test/temp_dir.h"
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

// Stands in for the plan text when no plan was produced, so one string field carries both
// outcomes. A written plan holds 23 line feeds and this text has none, so the two can't be
// confused.
constexpr const char* kRefused = "<refused>";

// The plan starts as the refused marker and is replaced only when the child exits with 0, so any
// other exit code reads as a refusal.
struct PlanRun {
    std::string plan = kRefused;
    std::string err;
};

// Runs in a child so that the environment and the option state of one row can't reach the next.
// The child's exit code tells the stages apart: 3 when the option reader rejects the arguments, 1
// when the plan writer refuses, 0 when the plan was handed back as the child file "plan".
PlanRun write_plan(const std::vector<std::string>& arguments, const Environment& environment) {
    auto run = drav_launch_test::run_in_child({environment, "/"}, [&] {
        // Rows without arguments skip the option reader entirely, so the writer is also tested on
        // options nobody has configured. The pointers in argv refer to the strings in arguments,
        // which outlive the call.
        if (!arguments.empty()) {
            std::vector<const char*> argv{"dravmark"};
            for (const auto& argument : arguments)
                argv.push_back(argument.c_str());
            if (configureRuntimeOptions(static_cast<std::int32_t>(argv.size()), argv.data()) != 0)
                return 3;
        }
        char buffer[4096] = {};
        std::size_t length = 0;
        // The writer reports success as 1, while the option reader above reports it as 0. The text
        // is built from length because the writer adds no terminator.
        if (runtimeOptionsWriteProductGameLaunchPlan(buffer, sizeof buffer, &length) != 1) return 1;
        drav_launch_test::child_file("plan", std::string(buffer, length));
        return 0;
    });
    PlanRun result;
    result.err = run.err;
    if (run.exit_code == 0) result.plan = run.files.at("plan");
    // Only a plan or a refusal by the writer is a valid outcome here. Exit code 3 fails the test,
    // so a row with bad arguments can't pass as a refused plan.
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << run.exit_code << " " << run.err;
    return result;
}

// Returns one line of the plan, counted from 1 and without its line feed. For "a\nb\n" and number
// 2, one pass moves start to 2, the next line feed is at 3, and the result is "b". The plan must
// have that many lines, since a failed find plus 1 wraps back to the start.
std::string line(const std::string& plan, int number) {
    std::size_t start = 0;
    for (int at = 1; at < number; ++at)
        start = plan.find('\n', start) + 1;
    return plan.substr(start, plan.find('\n', start) - start);
}

// One case of a table. An accepted row names its golden file and the lines worth naming in a
// failure; lines may be empty, because the whole plan is compared anyway. The default for
// arguments lets most rows give only three values.
struct Row {
    const char* golden;  // nullptr: refused
    Environment environment;
    std::vector<std::pair<int, std::string>> lines;  // line number (from 1) and its text
    std::vector<std::string> arguments = {};
};

// Rows that set a frontend or lobby scenario build on this variable: the same kind of selection is
// refused when it is absent.
const Environment kCandidate = {{"TESSERAN_CANDIDATE", "1"}};

// Appends more after base without looking for repeated names, so a name in both would appear
// twice. The rows here only add names their base lacks. Taking base by value leaves the shared
// constants untouched.
Environment with(Environment base, const Environment& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// Naming a non-empty arena while the network mode is offline is what selects a local match; the
// player count and server name are left to their defaults.
const Environment kLocalMatch = {{"DRAV_RUNTIME_ARENA", "/arenas/a.runtime-arena.json"}};
// Both the candidate and the join acceptance variables are needed for this mode: NetworkLines
// removes each in turn and expects a refusal.
const Environment kOfficial = {{"TESSERAN_CANDIDATE", "1"},
                               {"DRAV_OFFICIAL_JOIN_ACCEPTANCE", "1"},
                               {"DRAV_NETWORK_MODE", "official-client-candidate"},
                               {"DRAV_NETWORK_HOST", "official.test"},
                               {"DRAV_NETWORK_PORT", "443"}};

// Proves one row in two ways: through the plan writer alone, and, for a refusal without arguments,
// through a full desktop launch too. Rows that share a golden name are thereby shown to give
// byte-identical plans, which is how the tables state that a variable has no effect.
void check(const Row& row, const std::string& name) {
    const PlanRun run = write_plan(row.arguments, row.environment);
    EXPECT_EQ(run.err, "") << name << ": the writer has no message of its own";
    if (row.golden == nullptr) {
        EXPECT_EQ(run.plan, kRefused) << name;
        // The launch names the refusal and ends with 2 (forge: no package needed).
        if (!row.arguments.empty()) return;
        // The same environment must also stop a real launch. Rows with arguments have already
        // returned, because this launch passes its own arguments and would not repeat theirs.
        auto launch = drav_launch_test::run_configured_desktop(
            {"--mode", "forge"}, {row.environment, "/", "/x/dravmark"});
        EXPECT_EQ(launch.exit_code, 2) << name;
        EXPECT_EQ(launch.err, "Failed to encode the Product Game launch plan\n") << name;
        // A missing "record" file shows that the refusal came before the host was run, not after
        // it.
        EXPECT_EQ(launch.files.count("record"), 0U) << name << ": no host run";
        return;
    }
    // A fatal assertion leaves only this function, so the caller's loop still goes on to the
    // remaining rows.
    ASSERT_NE(run.plan, kRefused) << name;
    EXPECT_EQ(std::count(run.plan.begin(), run.plan.end(), '\n'), 23) << name;
    // These comparisons add nothing the golden file lacks, but they name the line that is wrong
    // and keep the expected value visible beside the row.
    for (const auto& [number, text] : row.lines)
        EXPECT_EQ(line(run.plan, number), text) << name << " line " << number;
    const std::string golden = std::string(row.golden) + ".plan";
    // DRAV_LAUNCH_WRITE_GOLDEN=1 rewrites the golden files from the plans (then review the diff).
    if (const char* rewrite = std::getenv("DRAV_LAUNCH_WRITE_GOLDEN"); rewrite && *rewrite == '1')
        std::ofstream(std::string(DRAV_LAUNCH_GOLDEN_DIR) + "/" + golden, std::ios::binary)
            << run.plan;
    // When rewriting, the temporary stream above is closed at the end of its statement, so the
    // file is complete by now. The comparison then runs against the plan just written and says
    // little; the real check is the next run without the variable.
    EXPECT_EQ(run.plan, drav_launch_test::golden(golden)) << name;
}

// Covers network modes with their host, port and name limits. An unset mode means offline, but an
// empty one is refused; likewise an unset name becomes "Pilot" for a client, while an empty name
// is refused.
TEST(LaunchPlan, NetworkLines) {
    // The limits are tested from both sides: a host of 63 bytes is accepted and 64 refused, a
    // player name of 128 bytes is accepted and 129 refused.
    const std::string host63(63, 'h');
    const std::string host64(64, 'h');
    const std::string name128(128, 'n');
    const std::string name129(129, 'n');
    // The port is limited in value and in length: 65535 passes, 65536 and 0 do not, and "000080"
    // is refused though its number would fit. Both discovery rows share one golden, which shows
    // that neither the name "Ace" nor the arena reaches the plan in that mode.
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

// Covers the lines a local match fills in: arena on 17, players per team on 18, server name on 19.
// Without a local match these are empty, "0" and empty.
TEST(LaunchPlan, LocalMatch) {
    // Unset values get defaults, 6 players and "Local War", but values set to empty are refused.
    // The player count must be plain: 12 passes, while 13, 0 and "012" do not. Outside a local
    // match even 13 is harmless, since that row matches the offline golden. Only the arena treats
    // empty like unset.
    const std::vector<std::pair<std::string, Row>> rows = {
        {"local match defaults",
         {"plan-local-match",
          kLocalMatch,
          {{11, "0"},
           {14, ""},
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

// Finds the bound by padding the arena path, the one field here that can grow far enough, from a
// measured short plan instead of a fixed path length.
TEST(LaunchPlan, ThePlanBound) {
    // A plan of 4095 bytes is written; one byte more is refused, never shortened.
    const std::string base = write_plan({}, {{"DRAV_RUNTIME_ARENA", "/a"}}).plan;
    // The refused marker has a length too, so going on after a refusal would compute a meaningless
    // fill.
    ASSERT_NE(base, kRefused);
    // The arena grows from the 2 bytes of "/a" to 2 + fill, and the other lines stay the same. If
    // the base plan were 95 bytes, fill would be 4000, the arena 4002 bytes and the new plan 95 +
    // 4000 = 4095.
    const std::size_t fill = 4095 - base.size();
    const std::string arena = "/" + std::string(1 + fill, 'a');
    const std::string longest = write_plan({}, {{"DRAV_RUNTIME_ARENA", arena}}).plan;
    EXPECT_EQ(longest.size(), 4095U);
    EXPECT_EQ(line(longest, 17), arena);
    // The buffer in write_plan holds 4096 bytes and the writer needs no room for a terminator, so
    // this refusal comes from the plan's own limit and not from a full buffer.
    EXPECT_EQ(write_plan({}, {{"DRAV_RUNTIME_ARENA", arena + "a"}}).plan, kRefused);
}

TEST(LaunchPlan, FrontendScenarios) {
    // Empty has two meanings here: an empty scenario counts as none and gives the offline plan,
    // but an empty endpoint is refused. A scenario of 65 bytes and an endpoint of 261 are one byte
    // too long; the accepted lengths, 64 and 260, are in SelectionTextsAreCarriedAsGiven. Control
    // characters such as a tab or line feed are refused, as they would break a format made of
    // lines.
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
          {{20, "direct-screen-v1"}, {23, ""}, {14, ""}}}},
        {"direct screen with an endpoint",
         {"plan-direct-screen-endpoint",
          with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "direct-screen-v1"},
                            {"DRAV_DIRECT_ENDPOINT", "10.0.0.2:5000"}}),
          {{23, "10.0.0.2:5000"}}}},
        {"direct connect carries the player name",
         {"plan-direct-connect",
          with(kCandidate,
               {{"DRAV_FRONTEND_SCENARIO", "direct-connect-v1"}, {"DRAV_PLAYER_NAME", "Ace"}}),
          {{14, "Ace"}, {23, ""}}}},
        {"direct connect in a local match may have no name",
         {"plan-direct-connect-local",
          with(with(kCandidate, kLocalMatch), {{"DRAV_FRONTEND_SCENARIO", "direct-connect-v1"}}),
          {{14, ""}, {18, "6"}}}},
        {"an empty endpoint", {nullptr, {{"DRAV_DIRECT_ENDPOINT", ""}}, {}}},
        {"an endpoint of 261 bytes",
         {nullptr, {{"DRAV_DIRECT_ENDPOINT", std::string(261, 'e')}}, {}}},
        {"an endpoint with a line feed", {nullptr, {{"DRAV_DIRECT_ENDPOINT", "h:1\nx"}}, {}}},
    };
    for (const auto& [name, row] : rows)
        check(row, name);
}

// The line with `number` (from 1) replaced by `text`.
std::string with_line(std::string plan, int number, const std::string& text) {
    // Finds the line the same way as line() does, so both helpers agree on numbering.
    std::size_t start = 0;
    for (int at = 1; at < number; ++at)
        start = plan.find('\n', start) + 1;
    return plan.replace(start, plan.find('\n', start) - start, text);
}

// Builds each expected plan by editing one or two lines of a golden plan and compares the whole
// text, so a variable that leaked into any other line would fail the case.
TEST(LaunchPlan, SelectionTextsAreCarriedAsGiven) {
    // The host knows no scenario: whatever the texts name, lines 20, 22 and 23 hold them byte for
    // byte, and the variables only the product reads change nothing.
    const std::string offline = drav_launch_test::golden("plan-offline.plan");
    // These base plans are the golden files checked by NetworkLines and LocalMatch; if one of them
    // changes, the expectations here move with it.
    const std::string local_match = drav_launch_test::golden("plan-local-match.plan");
    const std::string official = drav_launch_test::golden("plan-official.plan");
    struct Case {
        const char* name;
        Environment environment;
        std::string expected;
    };
    const std::string longest(64, 'z');
    const std::string endpoint(260, 'e');
    const std::vector<Case> cases = {
        {"an unknown scenario",
         with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "no-such-scenario-v9"}}),
         with_line(offline, 20, "no-such-scenario-v9")},
        {"64 bytes of anything printable", with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", longest}}),
         with_line(offline, 20, longest)},
        {"bars, blanks and UTF-8 are not split",
         with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "a|b c|\xc3\xa9|"}}),
         with_line(offline, 20, "a|b c|\xc3\xa9|")},
        {"a showcase name is not composed with its parameters",
         with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "title-cinematic-reduced-v1"},
                           {"DRAV_FRONTEND_SHOWCASE_ACCEPTANCE", "1"},
                           {"DRAV_TITLE_CINEMATIC_TIME_SCALE", "2"}}),
         with_line(offline, 20, "title-cinematic-reduced-v1")},
        {"an endpoint with no scenario",
         {{"DRAV_DIRECT_ENDPOINT", endpoint}},
         with_line(offline, 23, endpoint)},
        {"a direct scenario in client mode keeps its text",
         with(kOfficial, {{"DRAV_FRONTEND_SCENARIO", "direct-connect-v1"}}),
         with_line(official, 20, "direct-connect-v1")},
        {"an unknown lobby", with(kOfficial, {{"DRAV_LOBBY_SCENARIO", "no-such-lobby-v9"}}),
         with_line(official, 22, "no-such-lobby-v9")},
        {"any lobby takes a delay",
         with(kOfficial, {{"DRAV_LOBBY_SCENARIO", "no-such-lobby-v9"},
                          {"DRAV_OFFICIAL_JOIN_ACTIVATION_DELAY_SECONDS", "0.25"}}),
         with_line(official, 22, "no-such-lobby-v9|250")},
        {"an offline lobby", with(kCandidate, {{"DRAV_LOBBY_SCENARIO", "ready-team-v1"}}),
         with_line(offline, 22, "ready-team-v1")},
        {"an offline player name", {{"DRAV_PLAYER_NAME", "Ace"}}, with_line(offline, 14, "Ace")},
        {"the teammate label switch in client mode",
         {{"DRAV_NETWORK_MODE", "client"},
          {"DRAV_NETWORK_HOST", "official.test"},
          {"DRAV_NETWORK_PORT", "443"},
          {"DRAV_TEAMMATE_LABEL_ACCEPTANCE", "1"}},
         with_line(with_line(official, 11, "1"), 21, "teammate-label-acceptance-v1")},
        {"harness smokes and their cases are not read",
         with(with(kCandidate, kLocalMatch), {{"DRAV_COMBAT_FEEL_SMOKE", "2"},
                                              {"DRAV_WALL_IMPACT_SMOKE", "1"},
                                              {"DRAV_WALL_IMPACT_CASE", "no-such-case"},
                                              {"DRAV_UNDERPASS_CAMERA_SCENARIO", "x"}}),
         local_match},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlanRun run = write_plan({}, c.environment);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.plan, c.expected);
    }
}

// Goes through a full desktop launch instead of the plan writer, because the bound file is handed
// to the host as a content of its own and not as a line of the plan.
TEST(LaunchPlan, ThePilotStartIsBoundForABeamScenarioOfAnyName) {
    // The product names the network beam scenarios that read the start line; the host binds the
    // file whenever one is named.
    drav_test::TempDir dir;
    // The second line is there to show that only the first is passed on, with its line feed: the
    // host must read "0123abcd\n" and never "rest".
    const std::string start = dir.write("start.txt", "0123abcd\nrest\n").string();
    struct Case {
        const char* name;
        Environment environment;
        const char* content;  // content 4 as read, or its code
    };
    // The scenario and the file must both be named. With either one missing the launch still
    // succeeds, but content 4 reports a code instead of text.
    const Case cases[] = {
        {"a known scenario",
         {{"DRAV_NETWORK_BEAM_SCENARIO", "owner-contact-v1"},
          {"DRAV_HEADLESS_SCRIPTED_PILOT_START_FILE", start}},
         "0123abcd\n"},
        {"a scenario the host has never heard of",
         {{"DRAV_NETWORK_BEAM_SCENARIO", "no-such-beam-v9"},
          {"DRAV_HEADLESS_SCRIPTED_PILOT_START_FILE", start}},
         "0123abcd\n"},
        {"no scenario", {{"DRAV_HEADLESS_SCRIPTED_PILOT_START_FILE", start}}, "code=1"},
        {"no file", {{"DRAV_NETWORK_BEAM_SCENARIO", "owner-contact-v1"}}, "code=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = drav_launch_test::run_configured_desktop({"--mode", "forge"},
                                                            {c.environment, "/", "/x/dravmark"});
        // This stops the whole test at the first failed launch, since the files read below would
        // then say nothing useful.
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test: an expectation beginning with "code=" is looked up in the code file, any
        // other in the content file.
        const bool bound = std::string(c.content).rfind("code=", 0) != 0;
        EXPECT_EQ(bound ? run.files["content-4"] : run.files["content-4.code"], c.content);
    }
}

TEST(LaunchPlan, LobbyAndTeammateLines) {
    // The delay is given in seconds and written in whole milliseconds: 1.5 becomes "|1500" and 20,
    // the largest accepted here, "|20000". Zero means no delay and leaves the suffix out, but
    // 0.0004 seconds is 0.4 milliseconds, which rounds to 0 and is refused so that a requested
    // delay never vanishes silently. A delay also needs a lobby and is refused in client mode,
    // where the lobby alone is accepted. The label switch takes "1" but not "true".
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
        {"a delay without a lobby",
         {nullptr, with(kOfficial, {{"DRAV_OFFICIAL_JOIN_ACTIVATION_DELAY_SECONDS", "1"}}), {}}},
        {"a lobby of 65 bytes",
         {nullptr, with(kOfficial, {{"DRAV_LOBBY_SCENARIO", std::string(65, 'l')}}), {}}},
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
        {"a lobby with direct connect",
         {"plan-lobby-direct-connect",
          with(kCandidate, {{"DRAV_LOBBY_SCENARIO", "afk-reclaim-v1"},
                            {"DRAV_FRONTEND_SCENARIO", "direct-connect-v1"}}),
          {{22, "afk-reclaim-v1"}, {20, "direct-connect-v1"}, {23, ""}}}},
        {"a lobby outside the harness",
         {nullptr,
          {{"DRAV_NETWORK_MODE", "client"},
           {"DRAV_NETWORK_HOST", "h"},
           {"DRAV_NETWORK_PORT", "80"},
           {"DRAV_LOBBY_SCENARIO", "vu-r2-fleet"}},
          {}}},
        {"teammate labels",
         {"plan-teammate-label",
          with(kOfficial, {{"DRAV_TEAMMATE_LABEL_ACCEPTANCE", "1"}}),
          {{21, "teammate-label-acceptance-v1"}}}},
        {"teammate labels of true",
         {nullptr, with(kOfficial, {{"DRAV_TEAMMATE_LABEL_ACCEPTANCE", "true"}}), {}}},
    };
    for (const auto& [name, row] : rows)
        check(row, name);
}

// The one test here whose plan depends on command line arguments, so it is the one that runs the
// option reader before the writer.
TEST(LaunchPlan, ToolingLines) {
    Row row{"plan-editor",
            {},
            {{2, "1"}, {3, "3"}, {4, "3"}, {5, "abc"}, {10, "0"}, {11, "0"}, {17, "/maps/a.json"}},
            {"--mode", "editor", "--map", "/maps/a.json", "--camera", "walk", "--watch", "w.glb",
             "--selection", "s.json", "--preview-session", "abc"}};
    check(row, "editor");
}

// Checks the calling contract of the writer: asking for the size, an exact fit, a buffer one byte
// short, and null pointers. Each check returns its own code, so the exit code seen by the parent
// tells which step failed.
TEST(LaunchPlan, BuffersAndSizeQueries) {
    auto run = drav_launch_test::run_in_child({{}, "/"}, [] {
        char buffer[4096];
        std::size_t length = 0;
        // A null buffer with a capacity of 0 is a size query: it succeeds and stores the length
        // the plan needs.
        if (runtimeOptionsWriteProductGameLaunchPlan(nullptr, 0, &length) != 1) return 1;
        const std::size_t size = length;
        // The fill makes stray writes visible: after the exact fit, the byte just past the plan
        // must still be '#'.
        std::memset(buffer, '#', sizeof buffer);
        // The order matters: length still holds the queried size, so the next check can tell that
        // a refusal left it alone.
        if (runtimeOptionsWriteProductGameLaunchPlan(buffer, size - 1, &length) != 0) return 2;
        if (length != size) return 3;  // untouched by the refusal
        if (runtimeOptionsWriteProductGameLaunchPlan(buffer, size, &length) != 1) return 4;
        if (length != size || buffer[size] != '#') return 5;  // no NUL is added
        // Null is accepted only together with a capacity of 0; with a capacity of 4 it is a
        // refusal and not another size query.
        if (runtimeOptionsWriteProductGameLaunchPlan(nullptr, 4, &length) != 0) return 6;
        if (runtimeOptionsWriteProductGameLaunchPlan(buffer, sizeof buffer, nullptr) != 0) return 7;
        // Copied after the refused calls, so the golden comparison also shows that the call with a
        // null length did not disturb the plan already in the buffer.
        drav_launch_test::child_file("plan", std::string(buffer, size));
        return 0;
    });
    EXPECT_EQ(run.exit_code, 0);
    // With no variables and no arguments the result must equal the offline plan, the same file
    // that NetworkLines checks for "nothing at all".
    EXPECT_EQ(run.files["plan"], drav_launch_test::golden("plan-offline.plan"));
}

}  // namespace

}  // namespace launch_plan_test
