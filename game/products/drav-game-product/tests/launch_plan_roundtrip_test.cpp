// The host's plan writer and the game's reader together: for a matrix of launch environments the
// writer runs in a forked child (it reads the process environment), and the plan it writes reads
// back, with the same environment for the variables the game reads itself, to the local
// specification, scenario, endpoint and acceptance word the environment named.

#include "drav_game_product/game_launch.h"
#include "drav_native/launch/runtime_options.h"
#include "drav_test/child_process.h"
#include "plan_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace launch_plan_roundtrip_test {

namespace {

using namespace drav_game_product;
using drav_client_network::RenderedNetworkMode;
using Environment = std::vector<std::pair<std::string, std::string>>;

// The plan the writer makes from exactly `environment`; none when it refuses.
std::optional<std::string> write_plan(const Environment& environment) {
    // The child clears and refills its own environment, so neither the test process nor the next
    // row sees the change. Its exit code carries the outcome: 0 for a written plan, 1 for a
    // refusal by the writer and 2 for output that could not be delivered.
    const auto run = drav_test::run_in_child([&] {
        ::clearenv();
        // The last argument lets setenv overwrite, so the later of two entries with one name would
        // win. No row names a variable twice.
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        char buffer[4096] = {};
        std::size_t length = 0;
        if (runtimeOptionsWriteProductGameLaunchPlan(buffer, sizeof buffer, &length) != 1) return 1;
        // Writes by the reported length, not up to a terminator, so the parent gets exactly the
        // bytes the writer counted.
        if (std::fwrite(buffer, 1, length, stdout) != length) return 2;
        return std::fflush(stdout) == 0 ? 0 : 2;
    });
    // A refusal is a valid answer and goes back to the caller as no plan. Any other nonzero exit
    // code, including 2, is a failure of the run itself and is reported here with the child's
    // error output.
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << run.exit_code << " " << run.err;
    if (run.exit_code != 0) return std::nullopt;
    return run.out;
}

// One environment and what its plan must read back to. An empty mode marks a local launch, for
// which the test compares the spec and ignores the address, port and player; a set mode marks a
// network launch, which must have no spec.
struct Row {
    const char* name = "";
    Environment environment;
    std::string scenario;  // wire text, empty for none
    std::optional<LocalLaunchSpec> spec;
    // A network launch: its mode, endpoint, player name and acceptance word.
    std::optional<RenderedNetworkMode> mode;
    std::string address;
    std::uint16_t port = 0;
    std::string player;
    // The low 16 bits hold the activation delay in milliseconds, so 2.25 seconds becomes 2250. The
    // upper half is 3 in the official row with its lobby and 1 in the row with a lobby behind
    // direct connect, whose low half is 0. The full word for the official row is 3 * 65536 + 2250
    // = 198858.
    std::uint32_t acceptance = 0;
    // The scenario's own endpoint (the direct screen), as "address:port".
    std::string scenario_endpoint;
};

// The base for each row that names a frontend scenario, a lobby scenario or a smoke run.
const Environment kCandidate = {{"TESSERAN_CANDIDATE", "1"}};
const Environment kOfficial = {{"TESSERAN_CANDIDATE", "1"},
                               {"DRAV_OFFICIAL_JOIN_ACCEPTANCE", "1"},
                               {"DRAV_NETWORK_MODE", "official-client-candidate"},
                               {"DRAV_NETWORK_HOST", "official.test"},
                               {"DRAV_NETWORK_PORT", "443"}};

// Takes the base by value, so the shared constants stay unchanged, and appends the extra entries
// after it.
Environment with(Environment base, const Environment& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// Leaves the mode empty, which sends the row down the local branch of the test. An empty spec is
// an expectation too: the direct screen and the title showcase must read back without one.
Row local_row(const char* name, Environment environment, std::string scenario,
              std::optional<LocalLaunchSpec> spec, std::string scenario_endpoint = {}) {
    Row row;
    row.name = name;
    row.environment = std::move(environment);
    row.scenario = std::move(scenario);
    row.spec = std::move(spec);
    row.scenario_endpoint = std::move(scenario_endpoint);
    return row;
}

// Leaves the spec empty and sets the mode, which sends the row down the network branch of the
// test.
Row network_row(const char* name, Environment environment, std::string scenario,
                RenderedNetworkMode mode, std::string address, std::uint16_t port,
                std::string player, std::uint32_t acceptance = 0,
                std::string scenario_endpoint = {}) {
    Row row;
    row.name = name;
    row.environment = std::move(environment);
    row.scenario = std::move(scenario);
    row.mode = mode;
    row.address = std::move(address);
    row.port = port;
    row.player = std::move(player);
    row.acceptance = acceptance;
    row.scenario_endpoint = std::move(scenario_endpoint);
    return row;
}

TEST(LaunchPlanRoundTrip, WrittenPlansReadBackToWhatTheEnvironmentNamed) {
    const std::vector<Row> rows{
        local_row("a local match with every field",
                  {{"DRAV_RUNTIME_ARENA", "/maps/ridge/b.runtime-arena.json"},
                   {"DRAV_PLAYERS_PER_TEAM", "3"},
                   {"DRAV_SERVER_NAME", "Ridge"},
                   {"DRAV_PLAYER_NAME", "Vex"}},
                  "", LocalLaunchSpec{"/maps/ridge/b.runtime-arena.json", "Ridge", "Vex", 3}),
        local_row("a local lobby on an arena",
                  with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "local-lobby-v1"},
                                    {"DRAV_RUNTIME_ARENA", "/a/c.runtime-arena.json"}}),
                  "local-lobby-v1",
                  LocalLaunchSpec{"/a/c.runtime-arena.json", "Local War", "Pilot", 6}),
        network_row("a client",
                    {{"DRAV_NETWORK_MODE", "client"},
                     {"DRAV_NETWORK_HOST", "10.1.2.3"},
                     {"DRAV_NETWORK_PORT", "9000"},
                     {"DRAV_PLAYER_NAME", "Zed"}},
                    "", RenderedNetworkMode::Trusted, "10.1.2.3", 9000, "Zed"),
        network_row("an official join with a lobby and a delay",
                    with(kOfficial, {{"DRAV_LOBBY_SCENARIO", "ready-stay-v1"},
                                     {"DRAV_OFFICIAL_JOIN_ACTIVATION_DELAY_SECONDS", "2.25"}}),
                    "", RenderedNetworkMode::Official, "official.test", 443, "Pilot",
                    (3u << 16) | 2250u),
        network_row("direct connect to an endpoint",
                    with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "direct-connect-v1"},
                                      {"DRAV_DIRECT_ENDPOINT", "10.0.0.2:5000"},
                                      {"DRAV_PLAYER_NAME", "Ace"}}),
                    "direct-connect-v1", RenderedNetworkMode::Trusted, "10.0.0.2", 5000, "Ace", 0,
                    "10.0.0.2:5000"),
        network_row("a lobby behind direct connect",
                    with(kCandidate, {{"DRAV_LOBBY_SCENARIO", "vu-r2-fleet"},
                                      {"DRAV_FRONTEND_SCENARIO", "direct-connect-v1"},
                                      {"DRAV_PLAYER_NAME", "Kit"}}),
                    "direct-connect-v1", RenderedNetworkMode::Trusted, "127.0.0.1", 47070, "Kit",
                    1u << 16, "127.0.0.1:47070"),
        local_row("the direct screen at an endpoint",
                  with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "direct-screen-v1"},
                                    {"DRAV_DIRECT_ENDPOINT", "10.0.0.9:7000"}}),
                  "direct-screen-v1", std::nullopt, "10.0.0.9:7000"),
        local_row("the direct screen at its default endpoint",
                  with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "direct-screen-v1"}}),
                  "direct-screen-v1", std::nullopt, "127.0.0.1:47070"),
        local_row("the title showcase",
                  with(kCandidate, {{"DRAV_FRONTEND_SCENARIO", "title-cinematic-reduced-v1"},
                                    {"DRAV_FRONTEND_SHOWCASE_ACCEPTANCE", "1"}}),
                  "title-cinematic-showcase-v1", std::nullopt),
        local_row("a combat feel smoke on an arena",
                  with(kCandidate, {{"DRAV_COMBAT_FEEL_SMOKE", "1"},
                                    {"DRAV_RUNTIME_ARENA", "/a/c.runtime-arena.json"}}),
                  "combat-feel-v1",
                  LocalLaunchSpec{"/a/c.runtime-arena.json", "Local War", "Pilot", 6}),
        local_row("a wall impact smoke on an arena",
                  with(kCandidate, {{"DRAV_WALL_IMPACT_SMOKE", "1"},
                                    {"DRAV_WALL_IMPACT_CASE", "straight-boost"},
                                    {"DRAV_RUNTIME_ARENA", "/a/c.runtime-arena.json"},
                                    {"DRAV_PLAYER_NAME", "Vex"}}),
                  "wall-impact-straight-boost-v1",
                  LocalLaunchSpec{"/a/c.runtime-arena.json", "Local War", "Vex", 6}),
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto text = write_plan(row.environment);
        // ASSERT returns from the test body, so the first row refused by the writer or the reader
        // also ends the rows after it. The trace gives the name of the row.
        ASSERT_TRUE(text.has_value()) << "the writer refused the environment";
        // Every row gets the same two secrets, local ones included, so the rows differ only in
        // their environment.
        drav_game_product_test::FixedSecrets secrets;
        secrets.values["env:DRAV_NETWORK_JOIN_TICKET"] = "ticket-bytes";
        secrets.values["env:DRAV_NETWORK_PACKET_KEY"] =
            "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
        // The reader gets the row's variables as an argument, because the ones the writer saw
        // existed only in the child.
        const launch_scenario::Variables variables(row.environment.begin(), row.environment.end());
        // No row expects the name "Operator", so a launch that took this argument in place of the
        // player name in the plan would fail the comparisons of player names below.
        const auto launch = game_launch::load_network_text(*text, secrets, "Operator", variables);
        ASSERT_TRUE(launch.has_value()) << "refused with " << launch.error() << ":\n" << *text;
        // A launch without a scenario is turned into an empty string, which is how a row states
        // that it expects none.
        EXPECT_EQ(launch->scenario ? std::string(launch->scenario->wire_value()) : std::string(),
                  row.scenario);
        // Checked for local and network rows alike. In the direct connect rows the same endpoint
        // must therefore appear twice, in the scenario here and in the network launch below.
        if (!row.scenario_endpoint.empty()) {
            ASSERT_TRUE(launch->scenario.has_value());
            const auto& endpoint = launch->scenario->endpoint();
            EXPECT_EQ(std::string(endpoint.address_text()) + ":" + std::to_string(endpoint.port),
                      row.scenario_endpoint);
        }
        EXPECT_EQ(launch->acceptance, row.acceptance);
        if (!row.mode) {
            EXPECT_TRUE(launch->is_local());
            // Compares the optionals themselves, so two empty ones match and a spec present on one
            // side only fails.
            EXPECT_EQ(launch->spec, row.spec);
            EXPECT_EQ(launch->network, nullptr);
            continue;
        }
        // The checks below dereference the network launch, so a missing one must stop the test
        // here.
        ASSERT_NE(launch->network, nullptr);
        EXPECT_FALSE(launch->spec.has_value());
        EXPECT_EQ(launch->network->mode(), *row.mode);
        ASSERT_TRUE(launch->network->endpoint().has_value());
        EXPECT_EQ(launch->network->endpoint()->address().as_str(), row.address);
        EXPECT_EQ(launch->network->endpoint()->port(), row.port);
        ASSERT_TRUE(launch->network->player_name().has_value());
        EXPECT_EQ(launch->network->player_name()->as_str(), row.player);
    }
}

}  // namespace

}  // namespace launch_plan_roundtrip_test
