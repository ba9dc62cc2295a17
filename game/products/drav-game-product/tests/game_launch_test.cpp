// The network launch reader: every golden plan of the host's writer to its launch, and one table
// of malformed and edge-case plans to their outcome.

#include "drav_game_product/game_launch.h"
#include "plan_fixture.h"
#include "recording_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace game_launch_test {

namespace {

using namespace drav_game_product;
using drav_client_network::RenderedNetworkMode;
using drav_game_product_test::FixedSecrets;
using drav_game_product_test::plan;
using drav_game_product_test::PlanLine;

constexpr std::string_view kKey =
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

FixedSecrets official_secrets() {
    FixedSecrets secrets;
    secrets.values["env:DRAV_NETWORK_JOIN_TICKET"] = "ticket-bytes";
    secrets.values["env:DRAV_NETWORK_PACKET_KEY"] = std::string(kKey);
    return secrets;
}

// What a plan reads to: 81, or the launch's kind and contents.
struct Expected {
    bool refused = false;
    bool local = true;
    std::string scenario;  // wire text, empty for none
    std::optional<LocalLaunchSpec> spec;
    bool community = false;
    RenderedNetworkMode mode = RenderedNetworkMode::Offline;
    std::string address;
    std::uint16_t port = 0;
    std::string player;
    std::uint32_t acceptance = 0;
};

Expected refused() {
    Expected expected;
    expected.refused = true;
    return expected;
}
Expected local(std::string scenario = {}, std::optional<LocalLaunchSpec> spec = std::nullopt) {
    Expected expected;
    expected.scenario = std::move(scenario);
    expected.spec = std::move(spec);
    return expected;
}
Expected with_community() {
    Expected expected;
    expected.community = true;
    return expected;
}
Expected network(RenderedNetworkMode mode, std::string address, std::uint16_t port,
                 std::string player, std::uint32_t acceptance = 0, std::string scenario = {}) {
    Expected expected;
    expected.local = false;
    expected.scenario = std::move(scenario);
    expected.mode = mode;
    expected.address = std::move(address);
    expected.port = port;
    expected.player = std::move(player);
    expected.acceptance = acceptance;
    return expected;
}

void check(const std::expected<GameLaunch, std::uint32_t>& launch, const Expected& expected) {
    if (expected.refused) {
        ASSERT_FALSE(launch.has_value());
        EXPECT_EQ(launch.error(), 81u);
        return;
    }
    ASSERT_TRUE(launch.has_value()) << "refused with " << launch.error();
    EXPECT_EQ(launch->is_local(), expected.local);
    EXPECT_EQ(launch->scenario ? std::string(launch->scenario->wire_value()) : std::string(),
              expected.scenario);
    if (expected.local) {
        EXPECT_EQ(launch->spec, expected.spec);
        EXPECT_EQ(launch->community.has_value(), expected.community);
        EXPECT_EQ(launch->network, nullptr);
        return;
    }
    ASSERT_NE(launch->network, nullptr);
    EXPECT_FALSE(launch->spec.has_value());
    EXPECT_FALSE(launch->community.has_value());
    EXPECT_EQ(launch->network->mode(), expected.mode);
    EXPECT_EQ(launch->acceptance, expected.acceptance);
    if (expected.mode == RenderedNetworkMode::Discovery) return;
    ASSERT_TRUE(launch->network->endpoint().has_value());
    EXPECT_EQ(launch->network->endpoint()->address().as_str(), expected.address);
    EXPECT_EQ(launch->network->endpoint()->port(), expected.port);
    ASSERT_TRUE(launch->network->player_name().has_value());
    EXPECT_EQ(launch->network->player_name()->as_str(), expected.player);
}

LocalLaunchSpec spec(std::string arena, std::string server, std::string player,
                     std::uint8_t players) {
    return {std::move(arena), std::move(server), std::move(player), players};
}

TEST(GameLaunchGolden, EveryPlanOfTheHostsWriterReadsToItsLaunch) {
    const std::string names(128, 'n');
    const std::string host63(63, 'h');
    const std::uint32_t kTeammate = launch_acceptance::kTeammateLabel;
    std::map<std::string, Expected> table = {
        {"packaged-start", with_community()},
        {"packaged-start-explicit-community", with_community()},
        {"packaged-start-without-community", local()},
        {"plan-client-arena", network(RenderedNetworkMode::Trusted, "h", 80, "Pilot")},
        {"plan-client-named", network(RenderedNetworkMode::Trusted, "h", 80, names)},
        {"plan-client", network(RenderedNetworkMode::Trusted, host63, 65535, "Pilot")},
        {"plan-direct-connect-local", network(RenderedNetworkMode::Trusted, "127.0.0.1", 47070,
                                              "Operator", 0, "direct-connect-v1")},
        {"plan-direct-connect",
         network(RenderedNetworkMode::Trusted, "127.0.0.1", 47070, "Ace", 0, "direct-connect-v1")},
        {"plan-direct-screen-endpoint", local("direct-screen-v1")},
        {"plan-direct-screen", local("direct-screen-v1")},
        {"plan-discovery", network(RenderedNetworkMode::Discovery, "", 0, "")},
        {"plan-editor", local("", spec("/maps/a.json", "Local War", "Pilot", 6))},
        {"plan-lobby-client", network(RenderedNetworkMode::Trusted, "h", 80, "Pilot", 1u << 16)},
        {"plan-lobby-delay-20",
         network(RenderedNetworkMode::Official, "official.test", 443, "Pilot", (3u << 16) | 20000)},
        {"plan-lobby-delay",
         network(RenderedNetworkMode::Official, "official.test", 443, "Pilot", (2u << 16) | 1500)},
        {"plan-lobby-direct-connect", network(RenderedNetworkMode::Trusted, "127.0.0.1", 47070,
                                              "Operator", 5u << 16, "direct-connect-v1")},
        {"plan-lobby",
         network(RenderedNetworkMode::Official, "official.test", 443, "Pilot", 2u << 16)},
        {"plan-local-match-backslashes",
         local("", spec("C:/maps/a.runtime-arena.json", "Local War", "Pilot", 6))},
        {"plan-local-match-named",
         local("", spec("/arenas/a.runtime-arena.json", "Iron", "Ace", 12))},
        {"plan-local-match",
         local("", spec("/arenas/a.runtime-arena.json", "Local War", "Pilot", 6))},
        {"plan-official", network(RenderedNetworkMode::Official, "official.test", 443, "Pilot")},
        {"plan-offline", local()},
        {"plan-scenario", local("local-lobby-v1")},
        {"plan-teammate-label",
         network(RenderedNetworkMode::Official, "official.test", 443, "Pilot", kTeammate)},
    };
    std::size_t read = 0;
    for (const auto& file : std::filesystem::directory_iterator(DRAV_GOLDEN_PLANS)) {
        if (file.path().extension() != ".plan") continue;
        const std::string name = file.path().stem().string();
        SCOPED_TRACE(name);
        const auto found = table.find(name);
        ASSERT_NE(found, table.end()) << "a golden plan without an expected launch";
        auto secrets = official_secrets();
        const std::string text = drav_game_product_test::read_file(file.path());
        check(game_launch::load_network_text(text, secrets, "Operator"), found->second);
        // Only official launches read secrets, and only after every line passed.
        const bool official =
            !found->second.refused && found->second.mode == RenderedNetworkMode::Official;
        EXPECT_EQ(secrets.reads.size(), official ? 2u : 0u);
        ++read;
    }
    EXPECT_EQ(read, table.size());
}

TEST(GameLaunchGolden, DirectScreensKeepTheirEndpointAndCommunityItsSource) {
    FixedSecrets secrets;
    // The host writes no endpoint when none is given: the direct screens take their default.
    const auto plain = game_launch::load_network_text(
        drav_game_product_test::read_file(std::filesystem::path(DRAV_GOLDEN_PLANS) /
                                          "plan-direct-screen.plan"),
        secrets, "Operator");
    ASSERT_TRUE(plain && plain->scenario);
    EXPECT_EQ(plain->scenario->endpoint().address_text(), "127.0.0.1");
    EXPECT_EQ(plain->scenario->endpoint().port, 47070);
    const auto text = drav_game_product_test::read_file(std::filesystem::path(DRAV_GOLDEN_PLANS) /
                                                        "plan-direct-screen-endpoint.plan");
    const auto direct = game_launch::load_network_text(text, secrets, "Operator");
    ASSERT_TRUE(direct && direct->scenario);
    EXPECT_EQ(direct->scenario->endpoint().address_text(), "10.0.0.2");
    EXPECT_EQ(direct->scenario->endpoint().port, 5000);
    const auto community = game_launch::load_network_text(
        drav_game_product_test::read_file(std::filesystem::path(DRAV_GOLDEN_PLANS) /
                                          "packaged-start-explicit-community.plan"),
        secrets, "Operator");
    ASSERT_TRUE(community && community->community);
    EXPECT_EQ(community->community->base_url, "http://127.0.0.1:8080");
    EXPECT_EQ(community->community->schema_version, 1u);
    EXPECT_FALSE(community->community->packaged);
}

struct PlanCase {
    std::string name;
    std::string text;
    Expected expected;
};

TEST(GameLaunch, EdgeCasesOfThePlan) {
    const auto official_lines = [](std::initializer_list<PlanLine> more = {}) {
        auto lines = drav_game_product_test::plan_lines(
            {{10, "2"}, {11, "official.test"}, {12, "443"}, {13, "Pilot"}});
        for (const auto& change : more)
            lines[change.index] = change.text;
        return drav_game_product_test::join_plan(lines);
    };
    const auto hosted = [](std::string players) {
        return plan({{13, "Pilot"}, {16, "/a.json"}, {17, std::move(players)}, {18, "Local War"}});
    };
    const auto official = [](std::uint32_t acceptance) {
        return network(RenderedNetworkMode::Official, "official.test", 443, "Pilot", acceptance);
    };
    const std::vector<PlanCase> cases = {
        {"version 6 with a trailing line feed", plan() + "\n", refused()},
        {"21 lines", drav_game_product_test::join_plan([] {
             auto lines = drav_game_product_test::plan_lines({}, 3);
             lines.push_back("");
             return lines;
         }()),
         refused()},
        {"24 lines named DVG5", plan({{0, "DVG5"}}), refused()},
        {"22 lines named DVG3", plan({{0, "DVG3"}}, 4), refused()},
        {"version 3", plan({}, 3), local()},
        {"version 4", plan({}, 4), local()},
        {"version 5", plan({}, 5), local()},
        {"version 3 teammate label, official",
         [] {
             auto lines = drav_game_product_test::plan_lines({{10, "2"},
                                                              {11, "official.test"},
                                                              {12, "443"},
                                                              {13, "Pilot"},
                                                              {19, "teammate-label-acceptance-v1"}},
                                                             3);
             return drav_game_product_test::join_plan(lines);
         }(),
         official(launch_acceptance::kTeammateLabel)},
        {"version 3 teammate label, LAN",
         plan({{10, "1"}, {11, "h"}, {12, "80"}, {19, "teammate-label-acceptance-v1"}}, 3),
         refused()},
        {"version 3 scenario", plan({{19, "local-lobby-v1"}}, 3), local("local-lobby-v1")},
        {"version 6 teammate label on line 19",
         plan({{10, "2"}, {11, "o"}, {12, "1"}, {19, "teammate-label-acceptance-v1"}}), refused()},
        {"teammate label with anything else", official_lines({{20, "teammate"}}), refused()},
        {"schema +5", plan({{14, "https://c.test"}, {15, "+5"}, {23, "packaged-production"}}),
         with_community()},
        {"schema -5", plan({{14, "https://c.test"}, {15, "-5"}, {23, "packaged-production"}}),
         refused()},
        {"schema +", plan({{14, "https://c.test"}, {15, "+"}, {23, "packaged-production"}}),
         refused()},
        {"schema empty", plan({{14, "https://c.test"}, {15, ""}, {23, "packaged-production"}}),
         refused()},
        {"schema 0 with a URL", plan({{14, "https://c.test"}, {15, "0"}}), refused()},
        {"schema beyond 32 bits",
         plan({{14, "https://c.test"}, {15, "4294967296"}, {23, "packaged-production"}}),
         refused()},
        {"URL, schema 1, no source", plan({{14, "https://c.test"}, {15, "1"}}), refused()},
        {"no URL, packaged source", plan({{23, "packaged-production"}}), refused()},
        {"URL of 1025 bytes",
         plan({{14, std::string(1025, 'u')}, {15, "1"}, {23, "packaged-production"}}), refused()},
        {"URL with a tab", plan({{14, "https://c\t"}, {15, "1"}, {23, "packaged-production"}}),
         refused()},
        {"version 5 URL reads as packaged", plan({{14, "https://c.test"}, {15, "1"}}, 5),
         with_community()},
        {"LAN port 0", plan({{10, "1"}, {11, "h"}, {12, "0"}}), refused()},
        {"LAN port 65536", plan({{10, "1"}, {11, "h"}, {12, "65536"}}), refused()},
        {"LAN port +80", plan({{10, "1"}, {11, "h"}, {12, "+80"}}),
         network(RenderedNetworkMode::Trusted, "h", 80, "Operator")},
        {"LAN empty host", plan({{10, "1"}, {11, ""}, {12, "80"}}), refused()},
        {"LAN host with a blank", plan({{10, "1"}, {11, "a b"}, {12, "80"}}), refused()},
        {"LAN empty player name", plan({{10, "1"}, {11, "h"}, {12, "80"}}),
         network(RenderedNetworkMode::Trusted, "h", 80, "Operator")},
        {"LAN player name of 129 bytes",
         plan({{10, "1"}, {11, "h"}, {12, "80"}, {13, std::string(129, 'p')}}), refused()},
        {"LAN with a hosted arena", plan({{10, "1"}, {11, "h"}, {12, "80"}, {16, "/a.json"}}),
         refused()},
        {"hosted 13 players", hosted("13"), refused()},
        {"hosted +6 players", hosted("+6"), local("", spec("/a.json", "Local War", "Pilot", 6))},
        {"hosted 256 players", hosted("256"), refused()},
        {"hosted 0 players", hosted("0"), refused()},
        {"hosted empty players", hosted(""), refused()},
        {"hosted without a server name", plan({{16, "/a.json"}, {17, "6"}}), refused()},
        {"hosted server name with a tab", plan({{16, "/a.json"}, {17, "6"}, {18, "a\tb"}}),
         refused()},
        {"hosted, empty player name", plan({{16, "/a.json"}, {17, "6"}, {18, "S"}}),
         local("", spec("/a.json", "S", "Pilot", 6))},
        {"offline with a player name names nobody", plan({{13, "Ace"}}), local()},
        {"offline with a player name of 129 bytes", plan({{13, std::string(129, 'p')}}), refused()},
        {"offline with players", plan({{17, "6"}}), refused()},
        {"offline with a host", plan({{11, "h"}}), refused()},
        {"offline with port 1", plan({{12, "1"}}), refused()},
        {"direct connect, version 4", plan({{19, "direct-connect-v1"}}, 4), refused()},
        {"direct connect, version 5, empty endpoint", plan({{19, "direct-connect-v1"}}, 5),
         refused()},
        {"direct connect, empty endpoint", plan({{19, "direct-connect-v1"}}),
         network(RenderedNetworkMode::Trusted, "127.0.0.1", 47070, "Operator", 0,
                 "direct-connect-v1")},
        {"direct connect, port 0", plan({{19, "direct-connect-v1"}, {22, "h:0"}}), refused()},
        {"direct connect to [::1]", plan({{19, "direct-connect-v1"}, {22, " [::1] "}}),
         network(RenderedNetworkMode::Trusted, "::1", 47070, "Operator", 0, "direct-connect-v1")},
        {"direct connect with players but no arena",
         plan({{19, "direct-connect-v1"}, {22, "h:1"}, {17, "6"}}), refused()},
        {"direct connect with a bad hosted match",
         plan({{19, "direct-connect-v1"}, {22, "h:1"}, {16, "/a.json"}, {17, "13"}, {18, "S"}}),
         refused()},
        {"direct connect in LAN mode",
         plan({{10, "1"}, {11, "h"}, {12, "80"}, {19, "direct-connect-v1"}, {22, "h:1"}}),
         refused()},
        {"scenario with an endpoint", plan({{19, "local-lobby-v1"}, {22, "h:1"}}), refused()},
        {"endpoint without a scenario", plan({{22, "h:1"}}), refused()},
        {"scenario in LAN mode", plan({{10, "1"}, {11, "h"}, {12, "80"}, {19, "local-lobby-v1"}}),
         refused()},
        {"ready-stay 20000, official", official_lines({{21, "ready-stay-v1|20000"}}),
         official((3u << 16) | 20000)},
        {"ready-stay 20001", official_lines({{21, "ready-stay-v1|20001"}}), refused()},
        {"ready-stay 0", official_lines({{21, "ready-stay-v1|0"}}), refused()},
        {"ready-stay bar alone", official_lines({{21, "ready-stay-v1|"}}), refused()},
        {"ready-stay +5", official_lines({{21, "ready-stay-v1|+5"}}), refused()},
        {"ready-stay 5x", official_lines({{21, "ready-stay-v1|5x"}}), refused()},
        {"fleet with a delay", official_lines({{21, "vu-r2-fleet|5"}}), refused()},
        {"legacy rejection", official_lines({{21, "vu-r2-legacy-rejection"}}), refused()},
        {"ready-stay 20000, LAN",
         plan({{10, "1"}, {11, "h"}, {12, "80"}, {21, "ready-stay-v1|20000"}}), refused()},
        {"afk reclaim, discovery", plan({{10, "3"}, {21, "afk-reclaim-v1"}}), refused()},
        {"afk reclaim, LAN", plan({{10, "1"}, {11, "h"}, {12, "80"}, {21, "afk-reclaim-v1"}}),
         network(RenderedNetworkMode::Trusted, "h", 80, "Operator", 5u << 16)},
        {"afk reclaim, offline", plan({{21, "afk-reclaim-v1"}}), refused()},
        {"blackout reconnect, official", official_lines({{21, "blackout-reconnect-ready-v1"}}),
         official(4u << 16)},
        {"discovery with a host", plan({{10, "3"}, {11, "h"}}), refused()},
        {"mode 4", plan({{10, "4"}}), refused()},
        {"mode 00", plan({{10, "00"}}), refused()},
        {"mode empty", plan({{10, ""}}), refused()},
        {"community source of another text", plan({{23, "packaged"}}), refused()},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto secrets = official_secrets();
        check(game_launch::load_network_text(row.text, secrets, "Operator"), row.expected);
    }
}

struct SelectionCase {
    std::string name;
    std::string text;
    launch_scenario::Variables variables;
    Expected expected;
    // Further checks of an accepted launch.
    std::function<void(const GameLaunch&)> more = {};
};

TEST(GameLaunch, TheGameResolvesTheScenarioSelection) {
    using Variables = launch_scenario::Variables;
    const auto candidate = [](Variables more = {}) {
        more.emplace("TESSERAN_CANDIDATE", "1");
        return more;
    };
    const auto showcase = [&](Variables more = {}) {
        more.emplace("DRAV_FRONTEND_SHOWCASE_ACCEPTANCE", "1");
        return candidate(std::move(more));
    };
    const auto scenario = [](std::string line) { return plan({{19, std::move(line)}}); };
    const auto hosted = [](std::string line = {}, int version = 6) {
        return plan({{16, "/a.json"}, {17, "6"}, {18, "Local War"}, {19, std::move(line)}},
                    version);
    };
    const auto official_lobby = [](std::string lobby) {
        return plan({{10, "2"}, {11, "official.test"}, {12, "443"}, {21, std::move(lobby)}});
    };
    const auto official = [](std::uint32_t acceptance) {
        return network(RenderedNetworkMode::Official, "official.test", 443, "Operator", acceptance);
    };
    const LocalLaunchSpec match = spec("/a.json", "Local War", "Pilot", 6);
    const auto title = [](float scale, bool reduced) {
        return [scale, reduced](const GameLaunch& launch) {
            EXPECT_EQ(launch.scenario->showcase().time_scale, scale);
            EXPECT_EQ(launch.scenario->showcase().reduced, reduced);
        };
    };
    const auto endpoint = [](std::string address, std::uint16_t port) {
        return [address, port](const GameLaunch& launch) {
            EXPECT_EQ(launch.scenario->endpoint().address_text(), address);
            EXPECT_EQ(launch.scenario->endpoint().port, port);
        };
    };
    const std::vector<SelectionCase> cases = {
        // Names the game does not know.
        {"an unknown scenario", scenario("no-such-scenario-v9"), candidate(), refused()},
        {"a known name with a tail", scenario("local-lobby-v1|x"), candidate(), refused()},
        {"a known name in another case", scenario("Local-Lobby-v1"), candidate(), refused()},
        {"an unknown lobby", official_lobby("ready-team-v2"), {}, refused()},
        {"a lobby the game retired", official_lobby("vu-r2-legacy-rejection"), {}, refused()},
        // The direct screens and their endpoint.
        {"direct screen at the default endpoint",
         scenario("direct-screen-v1"),
         {},
         local("direct-screen-v1"),
         endpoint("127.0.0.1", 47070)},
        {"direct screen at an endpoint",
         plan({{19, "direct-screen-v1"}, {22, "10.0.0.9:7000"}}),
         {},
         local("direct-screen-v1"),
         endpoint("10.0.0.9", 7000)},
        {"direct connect at the default endpoint",
         scenario("direct-connect-v1"),
         {},
         network(RenderedNetworkMode::Trusted, "127.0.0.1", 47070, "Operator", 0,
                 "direct-connect-v1")},
        {"direct connect as a client",
         plan({{10, "1"}, {11, "h"}, {12, "80"}, {19, "direct-connect-v1"}}),
         {},
         refused()},
        {"an endpoint with a showcase", plan({{19, "title-cinematic-showcase-v1"}, {22, "h:1"}}),
         showcase(), refused()},
        // The title showcase and its parameters.
        {"title showcase", scenario("title-cinematic-showcase-v1"), showcase(),
         local("title-cinematic-showcase-v1"), title(1.0f, false)},
        {"title showcase at 1.25", scenario("title-cinematic-showcase-v1"),
         showcase({{"DRAV_TITLE_CINEMATIC_TIME_SCALE", "1.25"}}),
         local("title-cinematic-showcase-v1"), title(1.25f, false)},
        {"title showcase at 4", scenario("title-cinematic-showcase-v1"),
         showcase({{"DRAV_TITLE_CINEMATIC_TIME_SCALE", "4"}}), local("title-cinematic-showcase-v1"),
         title(4.0f, false)},
        {"title showcase at 4.5", scenario("title-cinematic-showcase-v1"),
         showcase({{"DRAV_TITLE_CINEMATIC_TIME_SCALE", "4.5"}}), refused()},
        {"title showcase at 0.5", scenario("title-cinematic-showcase-v1"),
         showcase({{"DRAV_TITLE_CINEMATIC_TIME_SCALE", "0.5"}}), refused()},
        {"title showcase at nan", scenario("title-cinematic-showcase-v1"),
         showcase({{"DRAV_TITLE_CINEMATIC_TIME_SCALE", "nan"}}), refused()},
        {"title showcase at inf", scenario("title-cinematic-showcase-v1"),
         showcase({{"DRAV_TITLE_CINEMATIC_TIME_SCALE", "inf"}}), refused()},
        {"title showcase at an empty scale", scenario("title-cinematic-showcase-v1"),
         showcase({{"DRAV_TITLE_CINEMATIC_TIME_SCALE", ""}}), refused()},
        {"title reduced", scenario("title-cinematic-reduced-v1"), showcase(),
         local("title-cinematic-showcase-v1"), title(1.0f, true)},
        {"title reduced at 2", scenario("title-cinematic-reduced-v1"),
         showcase({{"DRAV_TITLE_CINEMATIC_TIME_SCALE", "2"}}), refused()},
        {"title without the showcase acceptance", scenario("title-cinematic-showcase-v1"),
         candidate(), refused()},
        {"title with a showcase acceptance of true", scenario("title-cinematic-showcase-v1"),
         candidate({{"DRAV_FRONTEND_SHOWCASE_ACCEPTANCE", "true"}}), refused()},
        {"a title line with its parameters",
         scenario("title-cinematic-showcase-v1|2|0"),
         {},
         local("title-cinematic-showcase-v1"),
         title(2.0f, false)},
        // The systems archive on a subject.
        {"archive subject", scenario("systems-archive-subject-v1"),
         showcase({{"DRAV_SYSTEMS_ARCHIVE_SUBJECT", "relay-tower"},
                   {"DRAV_SYSTEMS_ARCHIVE_FOCUS", "energy"},
                   {"DRAV_SYSTEMS_ARCHIVE_STATE", "shield-depleted"},
                   {"DRAV_SYSTEMS_ARCHIVE_CLEAN_CAPTURE", "1"}}),
         local("systems-archive-v1"),
         [](const GameLaunch& launch) {
             const auto& view = launch.scenario->archive_view();
             EXPECT_EQ(view.subject->id, "relay-tower");
             EXPECT_EQ(view.focus_index, 2u);
             EXPECT_EQ(view.state_index, 1u);
             EXPECT_TRUE(view.clean_capture);
         }},
        {"archive subject the archive lacks", scenario("systems-archive-subject-v1"),
         showcase({{"DRAV_SYSTEMS_ARCHIVE_SUBJECT", "hull-a"}}), refused()},
        {"archive subject ending in -", scenario("systems-archive-subject-v1"),
         showcase({{"DRAV_SYSTEMS_ARCHIVE_SUBJECT", "relay-"}}), refused()},
        {"archive without a subject", scenario("systems-archive-subject-v1"), showcase(),
         refused()},
        {"archive with an upper-case focus", scenario("systems-archive-subject-v1"),
         showcase({{"DRAV_SYSTEMS_ARCHIVE_SUBJECT", "relay-tower"},
                   {"DRAV_SYSTEMS_ARCHIVE_FOCUS", "Energy"}}),
         refused()},
        {"archive with a clean capture of 2", scenario("systems-archive-subject-v1"),
         showcase({{"DRAV_SYSTEMS_ARCHIVE_SUBJECT", "relay-tower"},
                   {"DRAV_SYSTEMS_ARCHIVE_CLEAN_CAPTURE", "2"}}),
         refused()},
        {"archive without the showcase acceptance", scenario("systems-archive-subject-v1"),
         candidate({{"DRAV_SYSTEMS_ARCHIVE_SUBJECT", "relay-tower"}}), refused()},
        // The harness smokes that stand in for an empty selection.
        {"combat feel", hosted(), candidate({{"DRAV_COMBAT_FEEL_SMOKE", "1"}}),
         local("combat-feel-v1", match)},
        {"combat feel 0", hosted(), candidate({{"DRAV_COMBAT_FEEL_SMOKE", "0"}}), refused()},
        {"combat feel without a local match", plan(), candidate({{"DRAV_COMBAT_FEEL_SMOKE", "1"}}),
         refused()},
        {"combat feel outside the harness", hosted(), {{"DRAV_COMBAT_FEEL_SMOKE", "1"}}, refused()},
        {"combat feel read by a version 5 plan", hosted({}, 5),
         candidate({{"DRAV_COMBAT_FEEL_SMOKE", "1"}}), local("", match)},
        {"underpass without a local match", plan(),
         candidate({{"DRAV_UNDERPASS_CAMERA_SCENARIO", "view-suite-v2"}}),
         local("underpass-camera-view-suite-v2")},
        {"underpass v1", plan(), candidate({{"DRAV_UNDERPASS_CAMERA_SCENARIO", "view-suite-v1"}}),
         refused()},
        {"wall impact, rift south wall slope", hosted(),
         candidate(
             {{"DRAV_WALL_IMPACT_SMOKE", "1"}, {"DRAV_WALL_IMPACT_CASE", "rift-south-wall-slope"}}),
         local("wall-impact-rift-south-wall-slope-v1", match)},
        {"wall impact, straight boost", hosted(),
         candidate({{"DRAV_WALL_IMPACT_SMOKE", "1"}, {"DRAV_WALL_IMPACT_CASE", "straight-boost"}}),
         local("wall-impact-straight-boost-v1", match)},
        {"wall impact without a case", hosted(), candidate({{"DRAV_WALL_IMPACT_SMOKE", "1"}}),
         refused()},
        {"wall impact of another case", hosted(),
         candidate({{"DRAV_WALL_IMPACT_SMOKE", "1"}, {"DRAV_WALL_IMPACT_CASE", "side-scrape"}}),
         refused()},
        {"terrain metal seam", hosted(), candidate({{"DRAV_TERRAIN_METAL_SEAM_SMOKE", "1"}}),
         local("terrain-metal-seam-v1", match)},
        {"hover glide", hosted(), candidate({{"DRAV_HOVER_GLIDE_SMOKE", "1"}}),
         local("hover-glide-v1", match)},
        {"ship surface attitude", hosted(), candidate({{"DRAV_SHIP_SURFACE_ATTITUDE_SMOKE", "1"}}),
         local("ship-surface-attitude-ramp-traversal-v1", match)},
        {"two smokes", hosted(),
         candidate({{"DRAV_HOVER_GLIDE_SMOKE", "1"}, {"DRAV_TERRAIN_METAL_SEAM_SMOKE", "1"}}),
         refused()},
        {"a smoke with a frontend scenario", hosted("local-lobby-v1"),
         candidate({{"DRAV_HOVER_GLIDE_SMOKE", "1"}}), refused()},
        // The lobby scenarios and their delay.
        {"fleet lobby", official_lobby("vu-r2-fleet"), {}, official(1u << 16)},
        {"ready-team lobby", official_lobby("ready-team-v1"), {}, official(2u << 16)},
        {"ready-stay lobby", official_lobby("ready-stay-v1"), {}, official(3u << 16)},
        {"blackout reconnect lobby",
         official_lobby("blackout-reconnect-ready-v1"),
         {},
         official(4u << 16)},
        {"afk reclaim lobby", official_lobby("afk-reclaim-v1"), {}, official(5u << 16)},
        {"ready-team with a delay",
         official_lobby("ready-team-v1|1500"),
         {},
         official((2u << 16) | 1500)},
        {"afk reclaim with a delay", official_lobby("afk-reclaim-v1|1000"), {}, refused()},
        {"teammate labels as a client",
         plan({{10, "1"}, {11, "h"}, {12, "80"}, {20, "teammate-label-acceptance-v1"}}),
         {},
         refused()},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto secrets = official_secrets();
        const auto launch =
            game_launch::load_network_text(row.text, secrets, "Operator", row.variables);
        check(launch, row.expected);
        if (launch && row.more) {
            ASSERT_TRUE(launch->scenario.has_value());
            row.more(*launch);
        }
    }
}

TEST(GameLaunch, ARefusedSelectionIsLoggedWithItsText) {
    struct Case {
        const char* name;
        std::string text;
        launch_scenario::Variables variables;
        std::vector<std::string> lines;  // what the log holds afterwards
    };
    const std::vector<Case> cases = {
        {"an unknown scenario",
         plan({{19, "no-such-scenario-v9"}}),
         {},
         {"[game-launch] refused scenario selection \"no-such-scenario-v9\""}},
        {"a showcase without its acceptance",
         plan({{19, "title-cinematic-showcase-v1"}}),
         {{"TESSERAN_CANDIDATE", "1"}},
         {"[game-launch] refused scenario selection \"title-cinematic-showcase-v1\""}},
        {"a smoke outside the harness",
         plan({{16, "/a.json"}, {17, "6"}, {18, "S"}}),
         {{"DRAV_COMBAT_FEEL_SMOKE", "1"}},
         {"[game-launch] refused scenario selection \"\""}},
        {"a known scenario", plan({{19, "local-lobby-v1"}}), {}, {}},
        {"a refusal of an earlier line", plan({{15, "x"}, {19, "no-such-scenario-v9"}}), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        acceptance_test::RecordingLog log;
        FixedSecrets secrets;
        const auto launch =
            game_launch::load_network_text(c.text, secrets, "Operator", c.variables, &log);
        EXPECT_EQ(launch.has_value(), c.name == std::string("a known scenario"));
        EXPECT_EQ(log.texts(), c.lines);
        for (const auto& line : log.lines) {
            EXPECT_EQ(line.level, 3u);
            EXPECT_EQ(line.target, "game-launch");
        }
    }
}

TEST(LaunchScenario, ParametersAreCarriedOnTheScenarioLine) {
    using launch_scenario::resolve;
    const launch_scenario::Variables showcase = {{"DRAV_FRONTEND_SHOWCASE_ACCEPTANCE", "1"},
                                                 {"DRAV_TITLE_CINEMATIC_TIME_SCALE", "1.25"},
                                                 {"DRAV_SYSTEMS_ARCHIVE_SUBJECT", "hull-a"},
                                                 {"DRAV_SYSTEMS_ARCHIVE_STATE", "open"},
                                                 {"DRAV_SYSTEMS_ARCHIVE_CLEAN_CAPTURE", "1"}};
    struct Case {
        std::string line;
        std::string endpoint;
        std::string expected_line;
        std::string expected_endpoint;
    };
    const Case cases[] = {
        {"title-cinematic-showcase-v1", "", "title-cinematic-showcase-v1|1.25|0", ""},
        {"systems-archive-subject-v1", "", "systems-archive-subject-v1|hull-a||open|1", ""},
        {"direct-connect-v1", "", "direct-connect-v1", "127.0.0.1:47070"},
        {"direct-screen-v1", "h:9", "direct-screen-v1", "h:9"},
        // Unknown names and endpoints pass as they are: the scenario parser refuses them.
        {"no-such-scenario-v9", "h:9", "no-such-scenario-v9", "h:9"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto selection = resolve(c.line, c.endpoint, false, showcase);
        ASSERT_TRUE(selection.has_value());
        EXPECT_EQ(selection->line, c.expected_line);
        EXPECT_EQ(selection->endpoint, c.expected_endpoint);
    }
}

TEST(LaunchScenario, TheEnvironmentGivesTheVariablesItNames) {
    ASSERT_EQ(::setenv("DRAV_WALL_IMPACT_CASE", "straight-boost", 1), 0);
    ASSERT_EQ(::setenv("DRAV_HOVER_GLIDE_SMOKE", "", 1), 0);
    ASSERT_EQ(::unsetenv("DRAV_COMBAT_FEEL_SMOKE"), 0);
    ASSERT_EQ(::setenv("DRAV_NOT_A_SCENARIO_VARIABLE", "1", 1), 0);
    const auto variables = launch_scenario::read_environment();
    ::unsetenv("DRAV_WALL_IMPACT_CASE");
    ::unsetenv("DRAV_HOVER_GLIDE_SMOKE");
    ::unsetenv("DRAV_NOT_A_SCENARIO_VARIABLE");
    EXPECT_EQ(variables.at("DRAV_WALL_IMPACT_CASE"), "straight-boost");
    EXPECT_EQ(variables.at("DRAV_HOVER_GLIDE_SMOKE"), "");
    EXPECT_EQ(variables.count("DRAV_COMBAT_FEEL_SMOKE"), 0u);
    EXPECT_EQ(variables.count("DRAV_NOT_A_SCENARIO_VARIABLE"), 0u);
}

TEST(GameLaunch, AnAbsentPlanIsALocalLaunchWithNothingInIt) {
    FixedSecrets secrets;
    const auto launch = game_launch::load_network_text(std::nullopt, secrets, "Operator");
    ASSERT_TRUE(launch.has_value());
    EXPECT_TRUE(launch->is_local());
    EXPECT_FALSE(launch->spec || launch->scenario || launch->community || launch->network);
    EXPECT_TRUE(secrets.reads.empty());
}

TEST(GameLaunch, BytesThatAreNotUtf8AreRefused) {
    FixedSecrets secrets;
    EXPECT_FALSE(game_launch::load_network_text(plan({{13, "\xff"}}), secrets, "Operator"));
    EXPECT_FALSE(game_launch::load_network_text(std::string(4097, 'a'), secrets, "Operator"));
}

TEST(GameLaunch, TheOfficialClientCarriesTicketKeyAndQuickPlay) {
    auto secrets = official_secrets();
    const auto quick = game_launch::load_network_text(
        plan({{10, "2"}, {11, "official.test"}, {12, "443"}}), secrets, "Operator");
    ASSERT_TRUE(quick && quick->network);
    EXPECT_EQ(quick->network->quick_play_attempt(), std::optional<std::uint64_t>(1));
    ASSERT_TRUE(quick->network->join_ticket().has_value());
    EXPECT_EQ(*quick->network->join_ticket(), "ticket-bytes");
    const auto key = quick->network->packet_key();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ((*key)[0], 0x00);
    EXPECT_EQ((*key)[1], 0x11);
    EXPECT_EQ((*key)[15], 0xff);
    EXPECT_EQ((*key)[31], 0xff);
    ASSERT_EQ(secrets.reads.size(), 2u);
    EXPECT_EQ(secrets.reads[0],
              (std::pair<std::string, std::uint32_t>{"env:DRAV_NETWORK_JOIN_TICKET", 2}));
    EXPECT_EQ(secrets.reads[1],
              (std::pair<std::string, std::uint32_t>{"env:DRAV_NETWORK_PACKET_KEY", 3}));

    // A lobby acceptance kind makes it a lobby join, not quick play.
    auto lobby_secrets = official_secrets();
    const auto lobby = game_launch::load_network_text(
        plan({{10, "2"}, {11, "official.test"}, {12, "443"}, {21, "ready-team-v1"}}), lobby_secrets,
        "Operator");
    ASSERT_TRUE(lobby && lobby->network);
    EXPECT_FALSE(lobby->network->quick_play_attempt().has_value());
}

TEST(GameLaunch, OfficialKeysMustBeSixtyFourLowerCaseHexCharacters) {
    const std::string official = plan({{10, "2"}, {11, "official.test"}, {12, "443"}});
    std::string upper(kKey);
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string keys[] = {upper, std::string(kKey.substr(0, 63)), std::string(kKey) + "0",
                                std::string(63, '0') + "g", ""};
    for (const auto& key : keys) {
        FixedSecrets secrets;
        secrets.values["env:DRAV_NETWORK_JOIN_TICKET"] = "t";
        if (!key.empty()) secrets.values["env:DRAV_NETWORK_PACKET_KEY"] = key;
        const auto launch = game_launch::load_network_text(official, secrets, "Operator");
        ASSERT_FALSE(launch.has_value()) << key;
        EXPECT_EQ(launch.error(), 81u);
    }
    FixedSecrets no_ticket;
    no_ticket.values["env:DRAV_NETWORK_PACKET_KEY"] = std::string(kKey);
    EXPECT_FALSE(game_launch::load_network_text(official, no_ticket, "Operator"));
    EXPECT_EQ(no_ticket.reads.size(), 1u);
}

TEST(GameLaunch, ADirectConnectTakesTheProfilesNameOnlyWhenItFits) {
    const std::string direct = plan({{19, "direct-connect-v1"}, {22, "h:1"}});
    FixedSecrets secrets;
    const auto fits = game_launch::load_network_text(direct, secrets, std::string(128, 'p'));
    ASSERT_TRUE(fits && fits->network);
    EXPECT_EQ(fits->network->player_name()->as_str(), std::string(128, 'p'));
    EXPECT_FALSE(game_launch::load_network_text(direct, secrets, std::string(129, 'p')));
}

TEST(GameLaunchLines, TheSplitterKeepsEveryPiece) {
    EXPECT_EQ(game_launch::split_lines(""), (std::vector<std::string_view>{""}));
    EXPECT_EQ(game_launch::split_lines("a\n"), (std::vector<std::string_view>{"a", ""}));
    EXPECT_EQ(game_launch::split_lines("a\r\n\nb "),
              (std::vector<std::string_view>{"a\r", "", "b "}));
}

TEST(GameLaunchLines, LobbyAcceptanceKindsAndDelays) {
    using game_launch::parsing::LobbyAcceptance;
    using game_launch::parsing::parse_lobby_acceptance;
    EXPECT_EQ(parse_lobby_acceptance(""), (LobbyAcceptance{0, 0}));
    EXPECT_EQ(parse_lobby_acceptance("vu-r2-fleet"), (LobbyAcceptance{1, 0}));
    EXPECT_EQ(parse_lobby_acceptance("ready-team-v1"), (LobbyAcceptance{2, 0}));
    EXPECT_EQ(parse_lobby_acceptance("ready-stay-v1"), (LobbyAcceptance{3, 0}));
    EXPECT_EQ(parse_lobby_acceptance("blackout-reconnect-ready-v1"), (LobbyAcceptance{4, 0}));
    EXPECT_EQ(parse_lobby_acceptance("afk-reclaim-v1"), (LobbyAcceptance{5, 0}));
    EXPECT_EQ(parse_lobby_acceptance("ready-team-v1|1"), (LobbyAcceptance{2, 1}));
    EXPECT_EQ(parse_lobby_acceptance("ready-stay-v1|020000"), (LobbyAcceptance{3, 20000}));
    for (const char* text : {"ready-team-v1|", "ready-team-v1|-1", "ready-team-v1|99999",
                             "afk-reclaim-v1|5", "ready-team-v1|1|2", "ready-team-v1 "}) {
        EXPECT_FALSE(parse_lobby_acceptance(text).has_value()) << text;
    }
}

}  // namespace

}  // namespace game_launch_test
