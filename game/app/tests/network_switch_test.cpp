// The application's network switch over the headless host (real physics, transport, resources
// and the packaged arena): a local or hosted LAN authority is prepared, kept or reconfigured, a
// client configuration tears it down first, and the map-package content server is started,
// pumped and withdrawn through a scripted content transfer that records every call.

#include "drav_client_network/client_network.h"
#include "drav_client_network/network_config.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/arena_session.h"
#include "drav_game_product/fixture_hooks.h"
#include "drav_game_product/frontend_component.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/game_launch.h"
#include "drav_game_product/live_controls_component.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/match_ui_component.h"
#include "drav_game_product/official_play.h"
#include "drav_game_product/scenario_runs.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_scenario_hooks/bot_parity_hook.h"
#include "drav_scenario_hooks/bot_parity_run.h"
#include "drav_scenario_hooks/combat_feel_hook.h"
#include "drav_scenario_hooks/combat_feel_run.h"
#include "drav_scenario_hooks/launch_drivers.h"
#include "drav_scenario_hooks/live_combat_hook.h"
#include "drav_scenario_hooks/live_combat_run.h"
#include "drav_scenario_hooks/registry.h"
#include "drav_scenario_hooks/smoke_command_hook.h"
#include "drav_scenario_hooks/surface_attitude_run.h"
#include "drav_scenario_hooks/underpass_camera_hook.h"
#include "drav_scenario_hooks/wall_impact_run.h"
#include "drav_server/rendered/authority.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "forwarding_product_host.h"
#include "hosted_match.h"
#include "scripted_content_server.h"
#include "scripted_lan_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using drav_client_network::RenderedMapOfferSettings;
using drav_client_network::RenderedNetworkConfig;
using drav_game_product::ContentServerSource;
using drav_game_product::GameApplication;
using drav_host_api::HostContentTransferError;
using drav_protocol::MapTransferPolicy;
namespace result = drav_game_product::network_result;

constexpr std::string_view kDigest =
    "5f7a0c1e9b3d2a4f6e8c0b1a3d5f7e9c2b4a6d8f0e1c3b5a7d9f2e4c6b8a0d1f";

using drav_lan_test::ScriptedContentServer;

RenderedNetworkConfig::PlayerName name(std::string_view text) {
    return *RenderedNetworkConfig::PlayerName::try_new(text);
}

RenderedNetworkConfig local_config(std::string_view server = "Local War") {
    static const std::string arena = drav_app_test::packaged_arena_path();
    return *RenderedNetworkConfig::local(name("Host"), 1, server, arena);
}

RenderedNetworkConfig hosted_lan(std::uint16_t port, std::optional<std::string_view> package) {
    RenderedMapOfferSettings offer;
    if (package) {
        offer.has_package = true;
        offer.package_bytes = 4096;
        offer.package_sha256 = *drav_protocol::Sha256Digest::try_new(kDigest);
        offer.transfer = drav_client_network::kTransferLanHttpV1;
    }
    const auto bind = *drav_host_api::NetworkEndpoint::try_new("127.0.0.1", port);
    static const std::string arena = drav_app_test::packaged_arena_path();
    auto config =
        RenderedNetworkConfig::host(bind, name("Host"), 1, "LAN War", arena, offer, package);
    EXPECT_TRUE(config.has_value());
    return std::move(*config);
}

struct SwitchFixture {
    drav_headless::HeadlessTestHost headless{drav_entry_abi::kCapabilityPhysics |
                                                 drav_entry_abi::kCapabilityNetwork |
                                                 drav_entry_abi::kCapabilityResources,
                                             drav_app_test::hosted_match_files()};
    ScriptedContentServer content;
    drav_lan_test::ForwardingProductHost host{
        headless.host(), drav_lan_test::ForwardingProductHost::Parts{.content_transfer = &content}};
    GameApplication app;

    SwitchFixture() = default;
    // An application whose scenario hooks come from `registry`.
    explicit SwitchFixture(const drav_game_product::ScenarioRegistry* registry) : app(registry) {}
    ~SwitchFixture() { app.shutdown(host); }

    drav_server::RenderedServerAuthority* server() { return app.match_session().hosted(); }
    MapTransferPolicy policy() { return server()->map_offer().fields().transfer_policy; }
    std::uint16_t port() { return server()->map_offer().fields().content_port; }
};

TEST(NetworkSwitch, ALocalAuthorityIsPreparedThenKeptWhenConfiguredAgain) {
    SwitchFixture f;
    ASSERT_EQ(f.app.configure_rendered_network(f.host, local_config()), result::kSuccess);
    auto* first = f.server();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(f.app.match_session().network_kind(), 4);
    EXPECT_FALSE(f.server()->lan());
    EXPECT_GT(f.app.match_session().relay_events(), 0u)
        << "the relay step took the first configuration";
    EXPECT_FALSE(f.app.match_session().content_server().has_value());
    // The same match again keeps the server.
    ASSERT_EQ(f.app.configure_rendered_network(f.host, local_config()), result::kSuccess);
    EXPECT_EQ(f.server(), first);
    // A server of another name cannot be reconfigured in place: the authority's failure.
    EXPECT_EQ(f.app.configure_rendered_network(f.host, local_config("Renamed")),
              result::kAuthority);
    EXPECT_EQ(f.server(), first);
}

TEST(NetworkSwitch, ALocalAuthorityNamingAPackageIsRefusedAfterTheClientRetires) {
    SwitchFixture f;
    const std::string arena = drav_app_test::packaged_arena_path();
    RenderedMapOfferSettings offer;
    offer.has_package = true;
    offer.package_bytes = 4096;
    offer.package_sha256 = *drav_protocol::Sha256Digest::try_new(kDigest);
    offer.transfer = drav_client_network::kTransferLanHttpV1;
    RenderedNetworkConfig::AuthorityFields fields{
        .mode = drav_client_network::RenderedNetworkMode::Local,
        .endpoint = std::nullopt,
        .player_name = name("Host"),
        .players_per_team = 1,
        .server_name = "Local War",
        .arena_locator = arena,
        .map_offer_settings = offer,
        .package_source = std::string_view("/tmp/a.oxmap")};
    const auto config = RenderedNetworkConfig::authority(fields);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(f.app.configure_rendered_network(f.host, *config), result::kConfiguration);
    EXPECT_EQ(f.server(), nullptr);
    // The client's download was stopped (by the switch and by the map control); nothing served.
    ASSERT_FALSE(f.content.calls.empty());
    for (const auto& call : f.content.calls)
        EXPECT_EQ(call, "stop-download");
}

TEST(NetworkSwitch, AHostedLanMatchServesItsPackageAndWithdrawsItAfterThreeFailedPolls) {
    SwitchFixture f;
    const std::uint16_t port = drav_lan_test::unused_udp_port();
    ASSERT_EQ(f.app.configure_rendered_network(f.host, hosted_lan(port, "/tmp/lan.oxmap")),
              result::kSuccess);
    ASSERT_NE(f.server(), nullptr);
    EXPECT_TRUE(f.server()->lan());
    EXPECT_EQ(f.policy(), MapTransferPolicy::LanHttpV1);
    EXPECT_EQ(f.port(), 40123);
    ASSERT_TRUE(f.content.last_request.has_value());
    EXPECT_EQ(f.content.last_request->path(), "/tmp/lan.oxmap");
    EXPECT_EQ(f.content.last_request->port(), 0);
    EXPECT_EQ(f.content.last_request->identity(),
              f.server()->map_offer().fields().artifact.to_bytes());
    ASSERT_TRUE(f.app.match_session().content_server().has_value());
    EXPECT_EQ(f.app.match_session().content_server()->port, 40123);

    // Two transient failures, then a success: the server stays and the count starts again.
    using Kind = HostContentTransferError::Kind;
    f.content.polls = {Kind::Io, Kind::Io, std::nullopt};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.app.match_session().pump_content_server(f.host), result::kSuccess);
    EXPECT_TRUE(f.app.match_session().content_server().has_value());
    EXPECT_EQ(f.app.match_session().content_server_failures(), 0);
    EXPECT_EQ(f.content.calls.back(), "poll-server 262144");

    // Three in a row withdraw the offer: not served here, no port.
    f.content.polls = {Kind::Io, Kind::Io, Kind::Io};
    EXPECT_EQ(f.app.match_session().pump_content_server(f.host), result::kSuccess);
    EXPECT_EQ(f.app.match_session().pump_content_server(f.host), result::kSuccess);
    EXPECT_TRUE(f.app.match_session().content_server().has_value());
    EXPECT_EQ(f.app.match_session().pump_content_server(f.host), result::kSuccess);
    EXPECT_FALSE(f.app.match_session().content_server().has_value());
    EXPECT_EQ(f.content.calls.back(), "stop-server");
    EXPECT_EQ(f.policy(), MapTransferPolicy::Disabled);
    EXPECT_EQ(f.port(), 0);
    // Nothing runs: the pump has nothing to do.
    const auto calls = f.content.calls.size();
    EXPECT_EQ(f.app.match_session().pump_content_server(f.host), result::kSuccess);
    EXPECT_EQ(f.content.calls.size(), calls);
}

// The first field of a command's output, or "" when it cannot run.
std::string first_word_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        ::pclose(pipe);
    }
    return out.substr(0, out.find_first_of(" \n"));
}

TEST(LanServing, AHostedLanMatchServesItsPackageToAnHttpClient) {
    // The packaged arena's own package, and what a server offers for it (read by the oracle).
    const std::string built = std::string(DRAV_ARENA_CONTENT_DIR) + "/maps/rift-crucible.oxmap";
    const auto oracle = drav_test::run_python("oxmap_offer.py", {built});
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    const auto facts = drav_test::key_value_lines(oracle.out);
    const std::string sha = facts.at("packageSha256");
    const std::string artifact = facts.at("artifactSha256");
    // Served from the store's published name: the artifact digest.
    drav_test::TempDir folder;
    const std::string package = folder.file(artifact + ".oxmap").string();
    std::filesystem::copy_file(built, package);

    drav_headless::HeadlessTestHost headless{
        drav_entry_abi::kCapabilityPhysics | drav_entry_abi::kCapabilityNetwork |
            drav_entry_abi::kCapabilityResources | drav_entry_abi::kCapabilityContentServer,
        drav_app_test::hosted_match_files()};
    drav_lan_test::ForwardingProductHost host{headless.host(), {}};
    GameApplication app;
    RenderedMapOfferSettings offer;
    offer.has_package = true;
    offer.package_bytes = std::stoull(facts.at("packageBytes"));
    offer.package_sha256 = *drav_protocol::Sha256Digest::try_new(sha);
    offer.transfer = drav_client_network::kTransferLanHttpV1;
    const auto bind =
        *drav_host_api::NetworkEndpoint::try_new("127.0.0.1", drav_lan_test::unused_udp_port());
    const auto config = RenderedNetworkConfig::host(bind, name("Host"), 1, "LAN War",
                                                    drav_app_test::packaged_arena_path(), offer,
                                                    std::string_view(package));
    ASSERT_TRUE(config.has_value());
    ASSERT_EQ(app.configure_rendered_network(host, *config), result::kSuccess);
    auto* server = app.match_session().hosted();
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(app.match_session().content_server().has_value());
    const std::uint16_t port = app.match_session().content_server()->port;
    EXPECT_NE(port, 0);
    // The offer is the LAN download (mode 1) on the bound port, of the package's artifact.
    EXPECT_EQ(server->map_offer().fields().artifact.as_str(), artifact);
    EXPECT_EQ(server->map_offer().fields().transfer_policy, MapTransferPolicy::LanHttpV1);
    EXPECT_EQ(server->map_offer().fields().content_port, port);

    // curl fetches the package while the game pumps its content server.
    const std::string fetched = folder.file("fetched.oxmap").string();
    const std::string url =
        "http://127.0.0.1:" + std::to_string(port) + "/maps/" + artifact + ".oxmap";
    auto download = std::async(std::launch::async, [&] {
        return std::system(("curl -sf --max-time 60 -o '" + fetched + "' '" + url + "'").c_str());
    });
    while (download.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
        ASSERT_EQ(app.match_session().pump_content_server(host), result::kSuccess);
    ASSERT_EQ(download.get(), 0) << url;
    EXPECT_EQ(first_word_of("sha256sum '" + fetched + "'"), sha);
    EXPECT_EQ(first_word_of("sha256sum '" + package + "'"), sha);
    app.shutdown(host);
}

TEST(NetworkSwitch, ANotRunningPollStopsServingAtOnce) {
    SwitchFixture f;
    ASSERT_EQ(f.app.configure_rendered_network(
                  f.host, hosted_lan(drav_lan_test::unused_udp_port(), "/tmp/lan.oxmap")),
              result::kSuccess);
    f.content.polls = {HostContentTransferError::Kind::NotRunning};
    EXPECT_EQ(f.app.match_session().pump_content_server(f.host), result::kSuccess);
    EXPECT_FALSE(f.app.match_session().content_server().has_value());
    EXPECT_EQ(f.policy(), MapTransferPolicy::Disabled);
}

TEST(NetworkSwitch, AServerThatCannotStartAnnouncesThePackageAsNotServedHere) {
    SwitchFixture f;
    f.content.start_port.reset();
    ASSERT_EQ(f.app.configure_rendered_network(
                  f.host, hosted_lan(drav_lan_test::unused_udp_port(), "/tmp/lan.oxmap")),
              result::kSuccess);
    EXPECT_FALSE(f.app.match_session().content_server().has_value());
    EXPECT_EQ(f.policy(), MapTransferPolicy::Disabled);
    EXPECT_EQ(f.port(), 0);
}

TEST(NetworkSwitch, ReplacingTheContentServer) {
    SwitchFixture f;
    const ContentServerSource source{drav_app_test::packaged_arena_path(), "/tmp/lan.oxmap",
                                     std::string(kDigest), 4096};
    // No hosted server: nothing starts.
    EXPECT_EQ(f.app.match_session().replace_content_server(f.host, source), result::kConfiguration);
    EXPECT_TRUE(f.content.calls.empty());
    ASSERT_EQ(f.app.configure_rendered_network(
                  f.host, hosted_lan(drav_lan_test::unused_udp_port(), "/tmp/lan.oxmap")),
              result::kSuccess);
    // No source stops the running server and leaves the hosted server's offer alone.
    f.content.calls.clear();
    EXPECT_EQ(f.app.match_session().replace_content_server(f.host, std::nullopt), result::kSuccess);
    EXPECT_EQ(f.content.calls, (std::vector<std::string>{"stop-server"}));
    EXPECT_EQ(f.policy(), MapTransferPolicy::LanHttpV1);
    // Paths the request refuses.
    for (const std::string& path :
         {std::string(), std::string(4097, 'p'), std::string("a\0b", 3)}) {
        ContentServerSource bad = source;
        bad.package_path = path;
        EXPECT_EQ(f.app.match_session().replace_content_server(f.host, bad),
                  result::kConfiguration);
        EXPECT_FALSE(f.app.match_session().content_server().has_value());
    }
}

TEST(NetworkSwitch, AClientConfigurationStopsServingAndEndsTheHostedServerFirst) {
    SwitchFixture f;
    ASSERT_EQ(f.app.configure_rendered_network(
                  f.host, hosted_lan(drav_lan_test::unused_udp_port(), "/tmp/lan.oxmap")),
              result::kSuccess);
    f.content.calls.clear();
    const auto target = *drav_host_api::NetworkEndpoint::try_new("127.0.0.1", 47999);
    // Whatever the client answers, the hosted side is gone before it is configured.
    (void)f.app.configure_rendered_network(f.host,
                                           RenderedNetworkConfig::trusted(target, name("Guest")));
    EXPECT_EQ(f.server(), nullptr);
    EXPECT_FALSE(f.app.match_session().content_server().has_value());
    ASSERT_GE(f.content.calls.size(), 2u);
    EXPECT_EQ(f.content.calls[0], "stop-server");
    EXPECT_EQ(f.content.calls[1], "stop-download");
    EXPECT_EQ(f.app.match_session().network_kind(), 2);
}

TEST(NetworkSwitch, AnUnchangedPackageKeepsTheContentServerAndItsPort) {
    SwitchFixture f;
    const std::uint16_t port = drav_lan_test::unused_udp_port();
    ASSERT_EQ(f.app.configure_rendered_network(f.host, hosted_lan(port, "/tmp/lan.oxmap")),
              result::kSuccess);
    auto* first = f.server();
    f.content.calls.clear();
    f.content.start_port = 50000;
    ASSERT_EQ(f.app.configure_rendered_network(f.host, hosted_lan(port, "/tmp/lan.oxmap")),
              result::kSuccess);
    EXPECT_EQ(f.server(), first);
    EXPECT_EQ(f.port(), 40123);
    EXPECT_EQ(f.app.match_session().content_server()->port, 40123);
    for (const auto& call : f.content.calls)
        EXPECT_NE(call, "start-server");
}

}  // namespace

namespace {

using drav_game_product::FrontendScenario;
using drav_game_product::FrontendScenarioKind;
using drav_game_product::FrontendScreen;
using drav_game_product::GameLaunch;
using drav_game_product::LocalLaunchSpec;

// Records the hooks a start arms; refuses when told to.
class RecordingHooks final : public drav_game_product::ServerFixtureHooks {
  public:
    explicit RecordingHooks(std::vector<std::string>& record, bool refuse = false)
        : record_(record), refuse_(refuse) {}
    bool arm(drav_host_api::ProductHost&, drav_server::RenderedServerAuthority&,
             const FrontendScenario& scenario) override {
        record_.push_back(std::string(scenario.wire_value()));
        return !refuse_;
    }
    bool arm_playtest(drav_host_api::ProductHost&, drav_server::RenderedServerAuthority&) override {
        record_.push_back("playtest");
        return !refuse_;
    }

  private:
    std::vector<std::string>& record_;
    bool refuse_;
};

LocalLaunchSpec local_spec() {
    return {drav_app_test::packaged_arena_path(), "Local War", "Host", 1};
}

// A local launch of `scenario` with the hosted spec, applied, then the start-up's last step.
std::expected<void, std::uint32_t> start(SwitchFixture& f, const FrontendScenario& scenario,
                                         std::vector<std::string>& hooks,
                                         std::optional<LocalLaunchSpec> spec = local_spec(),
                                         bool refuse = false) {
    GameLaunch launch;
    launch.scenario = scenario;
    launch.spec = std::move(spec);
    EXPECT_EQ(f.app.configure_game_network_launch(f.host, std::move(launch)), 0);
    f.app.scenario_runs().set_fixture_hooks(std::make_unique<RecordingHooks>(hooks, refuse));
    return f.app.finish_initial_arena(f.host, nullptr);
}

TEST(ScenarioStart, EveryGameplayScenarioStartsItsMatchArmsItsHookAndSetsTheLiveView) {
    using Kind = FrontendScenarioKind;
    struct Row {
        FrontendScenario scenario;
        bool hook;
        std::uint8_t view;
    };
    const auto plain = [](Kind kind) { return *FrontendScenario::plain(kind); };
    const std::vector<Row> rows = {
        {FrontendScenario::settings_audio_live(), false, 0},
        {plain(Kind::LocalLobby), false, 255},
        {plain(Kind::LocalDeployment), false, 255},
        {plain(Kind::LocalDeploymentRoundReset), true, 255},
        {plain(Kind::PostRoundLifecycle), false, 0},
        {FrontendScenario::local_gameplay(drav_game_product::LocalGameplayView::Tactical), false,
         3},
        {FrontendScenario::local_gameplay(drav_game_product::LocalGameplayView::Close), false, 1},
        {plain(Kind::CameraRigSuite), false, 0},
        {plain(Kind::UnderpassCameraViewSuite), false, 0},
        {plain(Kind::BotParity), false, 0},
        {plain(Kind::CombatFeel), false, 0},
        {plain(Kind::CockpitLifecycle), false, 0},
        {FrontendScenario::wall_impact(drav_game_product::WallImpactCase::RiftSouthWallSlope),
         false, 0},
        {plain(Kind::TerrainMetalSeam), false, 0},
        {plain(Kind::HoverGlide), false, 0},
        {plain(Kind::ShipSurfaceAttitudeRampTraversal), false, 0},
        {plain(Kind::PowerGridLiveCombat), false, 0},
    };
    for (const auto& row : rows) {
        const std::string wire(row.scenario.wire_value());
        SCOPED_TRACE(wire);
        // With the executable's registry: the runs a scenario arms start with its match.
        SwitchFixture f(&drav_scenario_hooks::registry());
        std::vector<std::string> hooks;
        const auto kind = row.scenario.kind();
        // The bot parity run stages a corridor: it needs two players a side.
        auto spec = local_spec();
        if (kind == Kind::BotParity) spec.players_per_team = 6;
        const auto started = start(f, row.scenario, hooks, spec);
        ASSERT_TRUE(started.has_value()) << started.error();
        const bool live_combat =
            kind == Kind::PowerGridLiveCombat || kind == Kind::PostRoundLifecycle;
        const bool launch_run =
            kind == Kind::CombatFeel || kind == Kind::CockpitLifecycle ||
            kind == Kind::CameraRigSuite || kind == Kind::UnderpassCameraViewSuite ||
            kind == Kind::PostRoundLifecycle || kind == Kind::WallImpact ||
            kind == Kind::TerrainMetalSeam || kind == Kind::HoverGlide ||
            kind == Kind::ShipSurfaceAttitudeRampTraversal || kind == Kind::BotParity;
        // The post-round lifecycle rides the live-combat run's match: its hook and the run's.
        EXPECT_EQ(f.app.scenario_runs().installed_hooks(),
                  (launch_run ? 1u : 0u) + (live_combat ? 1u : 0u));
        ASSERT_NE(f.server(), nullptr);
        // The hover glide, wall impact, terrain/metal seam, surface attitude, bot parity,
        // combat-feel and live-combat runs put their own hook on the hosted server; no other
        // scenario does.
        const bool own_hook = kind == Kind::HoverGlide || kind == Kind::WallImpact ||
                              kind == Kind::TerrainMetalSeam ||
                              kind == Kind::ShipSurfaceAttitudeRampTraversal ||
                              kind == Kind::BotParity || kind == Kind::CombatFeel ||
                              kind == Kind::CockpitLifecycle || live_combat;
        EXPECT_EQ(f.server()->hooks().size(), own_hook ? 1u : 0u);
        EXPECT_EQ(f.app.match_session().network_kind(), 4);
        EXPECT_EQ(hooks, row.hook ? std::vector<std::string>{wire} : std::vector<std::string>{});
        EXPECT_EQ(f.app.live_controls().live_view(), row.view);
        EXPECT_EQ(f.app.frontend().screens().current_screen(), FrontendScreen::InMatch);
        EXPECT_EQ(f.server()->runtime.bots_suspended,
                  row.scenario.kind() == Kind::UnderpassCameraViewSuite);
        const std::string line = "[product-visual-scenario] scenario=" + wire +
                                 " event=local-match-started owner=product";
        bool found = false;
        for (const auto& logged : f.headless.log()) {
            if (logged.message == line) {
                found = true;
                EXPECT_EQ(logged.category, "visual-scenario");
                EXPECT_EQ(logged.level, 1u);
            }
        }
        EXPECT_TRUE(found) << line;
    }
}

TEST(ScenarioStart, TheAuthorityHooksArmTheQuickRotationButNotBotParityOrLiveCombat) {
    using Kind = FrontendScenarioKind;
    const auto run = [](SwitchFixture& f, Kind kind, std::uint8_t per_team = 1) {
        GameLaunch launch;
        launch.scenario = *FrontendScenario::plain(kind);
        launch.spec = local_spec();
        launch.spec->players_per_team = per_team;
        EXPECT_EQ(f.app.configure_game_network_launch(f.host, std::move(launch)), 0);
        f.app.scenario_runs().set_fixture_hooks(
            std::make_unique<drav_game_product::AuthorityFixtureHooks>());
        return f.app.finish_initial_arena(f.host, nullptr);
    };
    {
        // The bot parity run is its launch hook's to arm: without the registry nothing arms it.
        SwitchFixture f;
        ASSERT_TRUE(run(f, Kind::BotParity, 6).has_value());
        ASSERT_NE(f.server(), nullptr);
        EXPECT_TRUE(f.server()->hooks().empty());
        EXPECT_EQ(f.app.scenario_runs().installed_hooks(), 0u);
    }
    {
        SwitchFixture f;
        ASSERT_TRUE(run(f, Kind::LocalDeploymentRoundReset).has_value());
        ASSERT_NE(f.server(), nullptr);
        EXPECT_EQ(f.server()->lan_server.rotation_acceptance_limit, 60u);
        EXPECT_EQ(f.server()->lan_server.rotation_acceptance_lane, "quick-play");
    }
    for (const Kind kind : {Kind::PowerGridLiveCombat, Kind::PostRoundLifecycle}) {
        // The live-combat run is its launch hook's to arm: without the registry nothing arms it.
        SwitchFixture f;
        ASSERT_TRUE(run(f, kind, 3).has_value());
        ASSERT_NE(f.server(), nullptr);
        EXPECT_TRUE(f.server()->hooks().empty());
        EXPECT_EQ(drav_scenario_hooks::live_combat::installed_run(*f.server()), nullptr);
        EXPECT_EQ(f.app.scenario_runs().installed_hooks(), 0u);
    }
}

TEST(ScenarioStart, AScenarioWithoutASpecOrWithARefusedHookFailsWith84) {
    const auto bot_parity = *FrontendScenario::plain(FrontendScenarioKind::BotParity);
    {
        SwitchFixture f;
        std::vector<std::string> hooks;
        const auto started = start(f, bot_parity, hooks, std::nullopt);
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error(), 84u);
        EXPECT_EQ(f.server(), nullptr);
    }
    {
        SwitchFixture f;
        std::vector<std::string> hooks;
        const auto round_reset =
            *FrontendScenario::plain(FrontendScenarioKind::LocalDeploymentRoundReset);
        const auto started = start(f, round_reset, hooks, local_spec(), true);
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error(), 84u);
        EXPECT_EQ(hooks, std::vector<std::string>{std::string(round_reset.wire_value())});
    }
    {
        // A menu scenario starts nothing.
        SwitchFixture f;
        std::vector<std::string> hooks;
        const auto started =
            start(f, *FrontendScenario::plain(FrontendScenarioKind::CommunityTeamParty), hooks);
        ASSERT_TRUE(started.has_value());
        EXPECT_EQ(f.server(), nullptr);
    }
}

// What a hook may ask of the game, as far as arming a hosted fixture goes: the host and the
// hosted server of the fixture's application.
struct FixtureActions final : drav_game_product::ScenarioActions {
    explicit FixtureActions(SwitchFixture& f) : f_(f) {}
    drav_host_api::ProductHost& host() override { return f_.host; }
    drav_server::rendered::RenderedServerAuthority* hosted_server() override { return f_.server(); }
    drav_game_product::WorldPresentation& world_presentation() override {
        return f_.app.world_presentation();
    }
    drav_game_product::RenderedPresentationRelay& presentation_relay() override {
        return f_.app.match_session().relay();
    }
    drav_game_product::arena_presentation::ArenaPresentation* arena_presentation() override {
        return nullptr;
    }
    bool rebase_presentation() override { return false; }
    std::optional<std::uint8_t> acquire_target() override { return std::nullopt; }
    bool retain_target(std::uint8_t) override { return false; }
    const drav_game_product::game_controls::PreviewSurface& place_operator(
        const drav_game_product::OperatorPlacement&, std::uint8_t) override {
        return f_.app.live_controls().operator_control().surface;
    }
    bool confirm_placement() override { return false; }
    void request_live_view(std::uint8_t) override {}
    void request_arena(std::int32_t) override {}
    std::expected<void, std::uint32_t> start_local_match() override { return {}; }
    bool lobby_ready_marked() override { return ready_marked; }
    void mark_lobby_ready() override { ready_marked = true; }

    bool ready_marked = false;

  private:
    SwitchFixture& f_;
};

drav_game_product::RuntimeView fixture_view(SwitchFixture& f) {
    return drav_game_product::RuntimeView{.relay = f.app.match_session().relay(),
                                          .received = f.app.match_session().received_view(),
                                          .world = f.app.world_presentation(),
                                          .tracking = f.app.match_ui_component().overlay().tracking,
                                          .controls = f.app.live_controls().controls(),
                                          .published = f.app.presentation()};
}

// A launch hook without a hosted server arms nothing and holds no run (`run_of` reads its run).
template <class Hook, class RunOf>
void expect_no_server_arms_nothing(Hook& unarmed, RunOf run_of) {
    SwitchFixture bare;
    ASSERT_EQ(bare.server(), nullptr);
    FixtureActions bare_actions(bare);
    EXPECT_FALSE(unarmed.arm_hosted(fixture_view(bare), bare_actions));
    EXPECT_EQ(run_of(unarmed), nullptr);
}

// A second launch hook over a server that already holds a run is refused, holds no run, and the
// server keeps its one hook.
template <class Hook, class RunOf>
void expect_second_refused(SwitchFixture& f, FixtureActions& actions, Hook& second, RunOf run_of) {
    EXPECT_FALSE(second.arm_hosted(fixture_view(f), actions));
    EXPECT_EQ(run_of(second), nullptr);
    EXPECT_EQ(f.server()->hooks().size(), 1u);
}

// The smoke command takes the frame whatever it writes: released with no input without a hosted
// server, refused (84) when the hosted server has no fixture of its kind.
TEST(ScenarioStart, TheSmokeCommandTakesTheFrameAndNeedsItsHostedFixture) {
    using drav_game_product::acceptance::SmokeKind;
    for (const SmokeKind kind : {SmokeKind::HoverGlide, SmokeKind::WallImpact,
                                 SmokeKind::TerrainMetalSeam, SmokeKind::SurfaceAttitude}) {
        SCOPED_TRACE(static_cast<int>(kind));
        drav_scenario_hooks::SmokeCommandHook hook(kind);
        {
            SwitchFixture f;
            FixtureActions actions(f);
            drav_game_product::LiveCommand command;
            const auto used = hook.shape_command(fixture_view(f), actions, command);
            ASSERT_TRUE(used.has_value()) << used.error();
            EXPECT_EQ(*used, drav_game_product::CommandUse::Taken);
        }
        SwitchFixture f;
        ASSERT_EQ(f.app.configure_rendered_network(f.host, local_config()), result::kSuccess);
        ASSERT_NE(f.server(), nullptr);
        FixtureActions actions(f);
        auto view = fixture_view(f);
        view.hosted = f.server();
        drav_game_product::LiveCommand command;
        const auto used = hook.shape_command(view, actions, command);
        ASSERT_FALSE(used.has_value());
        EXPECT_EQ(used.error(), 84u);
    }
}

// The wall impact smoke arms its run of the launch's case on the hosted server when the match
// starts, and drives the local ship from it: nothing while the run waits for the ship, forward
// thrust once the run launched it (with boost in the straight case only). Without a hosted
// server there is nothing to arm.
TEST(ScenarioStart, TheWallImpactSmokeArmsItsRunOfItsCaseAndDrivesFromIt) {
    using drav_game_product::acceptance::SmokeKind;
    using drav_gameplay::ControlAxis;
    for (const std::uint8_t wall_case : {std::uint8_t{0}, std::uint8_t{1}}) {
        SCOPED_TRACE(static_cast<int>(wall_case));
        SwitchFixture f;
        ASSERT_EQ(f.app.configure_rendered_network(f.host, local_config()), result::kSuccess);
        auto* server = f.server();
        ASSERT_NE(server, nullptr);
        FixtureActions actions(f);
        auto view = fixture_view(f);
        view.hosted = server;
        drav_scenario_hooks::SmokeCommandHook hook(SmokeKind::WallImpact, wall_case);
        ASSERT_TRUE(hook.arm_hosted(view, actions));
        const auto* run = hook.wall_impact_run();
        ASSERT_NE(run, nullptr);
        EXPECT_EQ(run->case_index(), wall_case);
        EXPECT_EQ(run->player(), server->lan_server.local_peer->player);
        EXPECT_EQ(server->hooks().size(), 1u);
        EXPECT_EQ(hook.hover_glide_run(), nullptr);

        drav_game_product::LiveCommand command;
        ASSERT_TRUE(hook.shape_command(view, actions, command));
        EXPECT_EQ(command.pilot.flight.forward, ControlAxis::Neutral);

        auto& ship = *server->runtime.physical_ship_world->ships[run->player().value];
        ship.active = true;
        ASSERT_TRUE(
            server->advance_hooks(drav_server::rendered::RenderedAuthorityHost::of(f.host), true));
        ASSERT_TRUE(run->drive());
        ASSERT_TRUE(hook.shape_command(view, actions, command));
        EXPECT_EQ(command.pilot.flight.forward, ControlAxis::Positive);
        EXPECT_EQ(command.pilot.flight.boost, wall_case == 0);
    }
    SwitchFixture f;
    ASSERT_EQ(f.server(), nullptr);
    FixtureActions actions(f);
    drav_scenario_hooks::SmokeCommandHook hook(SmokeKind::WallImpact, 0);
    EXPECT_FALSE(hook.arm_hosted(fixture_view(f), actions));
    EXPECT_EQ(hook.wall_impact_run(), nullptr);
}

// The surface attitude smoke arms its run on the hosted server when the match starts, and takes
// the local ship's command from the run's route phase: released while the run waits for the
// ship, and released once it failed (the packaged arena has none of the proving arena's ramps,
// so the run's hangar staging fails the frame with its variant). Without a hosted server there is
// nothing to arm.
TEST(ScenarioStart, TheSurfaceAttitudeSmokeArmsItsRunAndTakesTheCommandFromIt) {
    using drav_game_product::acceptance::SmokeKind;
    using drav_gameplay::ControlAxis;
    using State = drav_scenario_hooks::surface_attitude::SurfaceAttitudeState;
    SwitchFixture f;
    ASSERT_EQ(f.app.configure_rendered_network(f.host, local_config()), result::kSuccess);
    auto* server = f.server();
    ASSERT_NE(server, nullptr);
    FixtureActions actions(f);
    auto view = fixture_view(f);
    view.hosted = server;
    drav_scenario_hooks::SmokeCommandHook hook(SmokeKind::SurfaceAttitude);
    ASSERT_TRUE(hook.arm_hosted(view, actions));
    const auto* run = hook.surface_attitude_run();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->player(), server->lan_server.local_peer->player);
    EXPECT_EQ(server->hooks().size(), 1u);
    EXPECT_EQ(hook.wall_impact_run(), nullptr);

    drav_game_product::LiveCommand command;
    command.pilot.flight.forward = ControlAxis::Positive;
    ASSERT_TRUE(hook.shape_command(view, actions, command));
    EXPECT_EQ(command.pilot.flight.forward, ControlAxis::Neutral);

    const auto host = drav_server::rendered::RenderedAuthorityHost::of(f.host);
    auto& ship = *server->runtime.physical_ship_world->ships[run->player().value];
    ship.active = true;
    server->runtime.last_update.ticks_run = 1;
    const auto failed = server->advance_hooks(host, true);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(),
              drav_server::rendered::RenderedServerAuthorityError::Kind::ShipSurfaceAttitude);
    ASSERT_EQ(run->state(), State::Failed);
    command.pilot.flight.forward = ControlAxis::Positive;
    ASSERT_TRUE(hook.shape_command(view, actions, command));
    EXPECT_EQ(command.pilot.flight.forward, ControlAxis::Neutral);

    drav_scenario_hooks::SmokeCommandHook unarmed(SmokeKind::SurfaceAttitude);
    expect_no_server_arms_nothing(unarmed, [](auto& h) { return h.surface_attitude_run(); });
}

// The live-combat and post-round lifecycle scenarios' launch hook arms the live-combat run on the
// hosted server when the match starts; the run waits for its plan until the ships are in play.
// It needs no owner, but a second run is refused.
TEST(ScenarioStart, TheLiveCombatLaunchHookArmsItsRunWhichWaitsForItsPlan) {
    using Kind = FrontendScenarioKind;
    auto spec = local_spec();
    spec.players_per_team = 3;
    for (const Kind kind : {Kind::PowerGridLiveCombat, Kind::PostRoundLifecycle}) {
        SCOPED_TRACE(static_cast<int>(kind));
        SwitchFixture f(&drav_scenario_hooks::registry());
        std::vector<std::string> hooks;
        ASSERT_TRUE(start(f, *FrontendScenario::plain(kind), hooks, spec).has_value());
        ASSERT_NE(f.server(), nullptr);
        EXPECT_TRUE(hooks.empty()) << "the product's fixture hooks do not see it";
        EXPECT_EQ(f.server()->hooks().size(), 1u);
        const auto* live = drav_scenario_hooks::live_combat::installed_run(*f.server());
        ASSERT_NE(live, nullptr);
        EXPECT_EQ(live->state(), drav_scenario_hooks::live_combat::LiveCombatStage::Plan);
        EXPECT_EQ(live->progress().wait_counter, 1) << "advanced once at its arming";
        EXPECT_FALSE(live->presentation_socket());
    }
    {
        // The hook itself, over the hosted server.
        SwitchFixture f;
        const auto three = *RenderedNetworkConfig::local(name("Host"), 3, "Local War",
                                                         drav_app_test::packaged_arena_path());
        ASSERT_EQ(f.app.configure_rendered_network(f.host, three), result::kSuccess);
        auto* server = f.server();
        ASSERT_NE(server, nullptr);
        FixtureActions actions(f);
        drav_scenario_hooks::LiveCombatHook hook;
        EXPECT_EQ(hook.run(), nullptr);
        ASSERT_TRUE(hook.arm_hosted(fixture_view(f), actions));
        ASSERT_NE(hook.run(), nullptr);
        EXPECT_EQ(drav_scenario_hooks::live_combat::installed_run(*server), hook.run());
        drav_scenario_hooks::LiveCombatHook second;
        expect_second_refused(f, actions, second, [](auto& h) { return h.run(); });
    }
    drav_scenario_hooks::LiveCombatHook unarmed;
    expect_no_server_arms_nothing(unarmed, [](auto& h) { return h.run(); });
}

// The bot parity scenario's launch hook arms its run on the hosted server when the match starts,
// for the server's owner; with one player a side there is no corridor to stage, the run's first
// advance fails and the start fails with nothing installed.
TEST(ScenarioStart, TheBotParityLaunchHookArmsItsRunAndARefusedFirstAdvanceFailsTheStart) {
    using Kind = FrontendScenarioKind;
    const auto bot_parity = *FrontendScenario::plain(Kind::BotParity);
    {
        SwitchFixture f(&drav_scenario_hooks::registry());
        std::vector<std::string> hooks;
        auto spec = local_spec();
        spec.players_per_team = 6;
        ASSERT_TRUE(start(f, bot_parity, hooks, spec).has_value());
        ASSERT_NE(f.server(), nullptr);
        EXPECT_EQ(f.server()->hooks().size(), 1u);
        EXPECT_TRUE(hooks.empty()) << "the product's fixture hooks do not see it";
        EXPECT_EQ(f.app.scenario_runs().installed_hooks(), 1u);
    }
    {
        SwitchFixture f(&drav_scenario_hooks::registry());
        std::vector<std::string> hooks;
        const auto refused = start(f, bot_parity, hooks);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), 84u);
        ASSERT_NE(f.server(), nullptr);
        EXPECT_TRUE(f.server()->hooks().empty());
    }
    {
        // The hook itself, over the hosted server: the run is the owner's.
        SwitchFixture f;
        const auto six = *RenderedNetworkConfig::local(name("Host"), 6, "Local War",
                                                       drav_app_test::packaged_arena_path());
        ASSERT_EQ(f.app.configure_rendered_network(f.host, six), result::kSuccess);
        auto* server = f.server();
        ASSERT_NE(server, nullptr);
        FixtureActions actions(f);
        drav_scenario_hooks::BotParityHook hook;
        ASSERT_TRUE(hook.arm_hosted(fixture_view(f), actions));
        ASSERT_NE(hook.run(), nullptr);
        EXPECT_EQ(hook.run()->owner(), server->lan_server.local_peer->player);
        EXPECT_EQ(hook.run()->state(),
                  drav_scenario_hooks::bot_parity::BotParityState::ArmCorridor);
        drav_scenario_hooks::BotParityHook second;
        expect_second_refused(f, actions, second, [](auto& h) { return h.run(); });
    }
    drav_scenario_hooks::BotParityHook unarmed;
    expect_no_server_arms_nothing(unarmed, [](auto& h) { return h.run(); });
}

// The combat-feel pair's launch hook arms the run's server half on the hosted server when the
// match starts, for the server's owner; the product's fixture hooks no longer see it.
TEST(ScenarioStart, TheCombatFeelLaunchHookArmsItsServerHalf) {
    using Kind = FrontendScenarioKind;
    for (const Kind kind : {Kind::CombatFeel, Kind::CockpitLifecycle}) {
        const auto scenario = *FrontendScenario::plain(kind);
        SCOPED_TRACE(std::string(scenario.wire_value()));
        SwitchFixture f(&drav_scenario_hooks::registry());
        std::vector<std::string> hooks;
        ASSERT_TRUE(start(f, scenario, hooks).has_value());
        ASSERT_NE(f.server(), nullptr);
        EXPECT_EQ(f.server()->hooks().size(), 1u);
        EXPECT_TRUE(hooks.empty()) << "the product's fixture hooks do not see it";
        EXPECT_EQ(f.app.scenario_runs().installed_hooks(), 1u);
    }
    {
        // The hook itself, over the hosted server: the server half is the owner's, and a second
        // is refused.
        SwitchFixture f;
        ASSERT_EQ(f.app.configure_rendered_network(f.host, local_config()), result::kSuccess);
        auto* server = f.server();
        ASSERT_NE(server, nullptr);
        FixtureActions actions(f);
        drav_scenario_hooks::CombatFeelHook hook(false);
        EXPECT_EQ(hook.server_run(), nullptr);
        ASSERT_TRUE(hook.arm_hosted(fixture_view(f), actions));
        ASSERT_NE(hook.server_run(), nullptr);
        EXPECT_EQ(hook.server_run()->owner(), server->lan_server.local_peer->player);
        EXPECT_EQ(hook.server_run()->state(),
                  drav_scenario_hooks::combat_feel::CombatFeelState::WaitingForShips);
        drav_scenario_hooks::CombatFeelHook second(true);
        expect_second_refused(f, actions, second, [](auto& h) { return h.server_run(); });
    }
    drav_scenario_hooks::CombatFeelHook unarmed(false);
    expect_no_server_arms_nothing(unarmed, [](auto& h) { return h.server_run(); });
}

// The underpass suite's run holds the bots of the server its match is hosted on, and refuses a
// server hosted for the LAN, or none.
TEST(ScenarioStart, TheUnderpassSuiteHoldsTheLocalServersBotsAndRefusesALanServer) {
    {
        SwitchFixture f;
        ASSERT_EQ(f.app.configure_rendered_network(f.host, local_config()), result::kSuccess);
        ASSERT_NE(f.server(), nullptr);
        f.server()->runtime.bots_suspended = false;
        FixtureActions actions(f);
        drav_scenario_hooks::UnderpassCameraHook hook;
        EXPECT_TRUE(hook.arm_hosted(fixture_view(f), actions));
        EXPECT_TRUE(f.server()->runtime.bots_suspended);
    }
    {
        SwitchFixture f;
        const std::uint16_t port = drav_lan_test::unused_udp_port();
        ASSERT_EQ(f.app.configure_rendered_network(f.host, hosted_lan(port, "/tmp/lan.oxmap")),
                  result::kSuccess);
        ASSERT_NE(f.server(), nullptr);
        ASSERT_TRUE(f.server()->lan());
        f.server()->runtime.bots_suspended = false;
        FixtureActions actions(f);
        drav_scenario_hooks::UnderpassCameraHook hook;
        EXPECT_FALSE(hook.arm_hosted(fixture_view(f), actions));
        EXPECT_FALSE(f.server()->runtime.bots_suspended);
    }
    SwitchFixture f;
    ASSERT_EQ(f.server(), nullptr);
    FixtureActions actions(f);
    drav_scenario_hooks::UnderpassCameraHook hook;
    EXPECT_FALSE(hook.arm_hosted(fixture_view(f), actions));
}

// A registry of the test's own whose launch runs record their start: `launch_runs` of them, each
// saying it is a launch run unless `launch_trait` is off and starting unless `launch_starts` is
// off, or the refusal `launch_refusal`; `launch_asked` counts the registry's answers.
std::size_t launch_runs = 0;
bool launch_trait = true;
bool launch_starts = true;
std::optional<std::uint32_t> launch_refusal;
std::size_t launch_asked = 0;
std::size_t launch_started = 0;

struct StubLaunchRun final : drav_game_product::ScenarioHook {
    drav_game_product::ScenarioTraits traits() const noexcept override {
        return {.playtest_only = false, .hosted_fixture = false, .launch_run = launch_trait};
    }
    bool arm_hosted(const drav_game_product::RuntimeView&,
                    drav_game_product::ScenarioActions& actions) override {
        // The scenario's hosted server runs by the time its runs start.
        if (actions.hosted_server() == nullptr) return false;
        ++launch_started;
        return launch_starts;
    }
};

std::expected<drav_game_product::ScenarioHooks, std::uint32_t> stub_launch(
    const FrontendScenario&) {
    ++launch_asked;
    if (launch_refusal) return std::unexpected(*launch_refusal);
    drav_game_product::ScenarioHooks hooks;
    for (std::size_t i = 0; i < launch_runs; ++i)
        hooks.push_back(std::make_unique<StubLaunchRun>());
    return hooks;
}

constexpr drav_game_product::ScenarioRegistry kLaunchRegistry{nullptr, &stub_launch};

TEST(ScenarioStart, TheRunsALaunchScenarioArmsStartWithItsMatch) {
    struct Row {
        const char* name;
        FrontendScenarioKind kind;
        std::size_t runs;
        std::optional<std::uint32_t> refusal;
        bool trait;
        bool starts;
        std::optional<std::uint32_t> error;  // the start's, none when it starts
        std::size_t installed;
        std::size_t asked;
        std::size_t started;
    };
    using Kind = FrontendScenarioKind;
    const Row rows[] = {
        {"a launch run", Kind::LocalLobby, 1, std::nullopt, true, true, std::nullopt, 1, 1, 1},
        {"no launch run", Kind::LocalLobby, 0, std::nullopt, true, true, std::nullopt, 0, 1, 0},
        {"refused", Kind::LocalLobby, 1, 84, true, true, 84, 0, 1, 0},
        {"a run that does not start", Kind::LocalLobby, 1, std::nullopt, true, false, 84, 0, 1, 1},
        {"a start-up hook in its place", Kind::LocalLobby, 1, std::nullopt, false, true, 84, 0, 1,
         0},
        // A menu scenario starts no match, so it arms no run.
        {"a menu scenario", Kind::CommunityTeamParty, 1, std::nullopt, true, true, std::nullopt, 0,
         0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        launch_runs = row.runs;
        launch_refusal = row.refusal;
        launch_trait = row.trait;
        launch_starts = row.starts;
        launch_asked = 0;
        launch_started = 0;
        SwitchFixture f(&kLaunchRegistry);
        std::vector<std::string> hooks;
        const auto started = start(f, *FrontendScenario::plain(row.kind), hooks);
        if (row.error) {
            ASSERT_FALSE(started.has_value());
            EXPECT_EQ(started.error(), *row.error);
        } else {
            ASSERT_TRUE(started.has_value()) << started.error();
        }
        EXPECT_EQ(f.app.scenario_runs().installed_hooks(), row.installed);
        EXPECT_EQ(launch_asked, row.asked);
        EXPECT_EQ(launch_started, row.started);
    }
    launch_runs = 0;
    launch_refusal.reset();
    launch_trait = true;
    launch_starts = true;
}

// A registry whose launch runs, "first" and "second", record the step after the relay's; the
// first fails it with `relay_refusal` when that is set.
std::vector<std::string> relay_calls;
std::optional<std::uint32_t> relay_refusal;

struct RelayStepRun final : drav_game_product::ScenarioHook {
    explicit RelayStepRun(std::string name) : name_(std::move(name)) {}
    drav_game_product::ScenarioTraits traits() const noexcept override {
        return {.playtest_only = false, .hosted_fixture = false, .launch_run = true};
    }
    std::expected<void, std::uint32_t> on_relay(
        const drav_game_product::RuntimeView& view,
        drav_game_product::ScenarioActions& actions) override {
        // The view is the game's own, and the actions reach its hosted server.
        EXPECT_NE(view.hosted, nullptr);
        EXPECT_EQ(actions.hosted_server(), view.hosted);
        relay_calls.push_back(name_);
        if (name_ == "first" && relay_refusal) return std::unexpected(*relay_refusal);
        return {};
    }

  private:
    std::string name_;
};

std::expected<drav_game_product::ScenarioHooks, std::uint32_t> relay_step_runs(
    const FrontendScenario&) {
    drav_game_product::ScenarioHooks hooks;
    hooks.push_back(std::make_unique<RelayStepRun>("first"));
    hooks.push_back(std::make_unique<RelayStepRun>("second"));
    return hooks;
}

constexpr drav_game_product::ScenarioRegistry kRelayStepRegistry{nullptr, &relay_step_runs};

// The step after the relay's calls every installed run in order; the first error ends it with
// that error. Without runs it does nothing.
TEST(ScenarioStart, TheStepAfterTheRelayCallsTheRunsInOrderUntilOneFails) {
    struct Row {
        const char* name;
        std::optional<std::uint32_t> refusal;
        std::vector<std::string> calls;
    };
    const Row rows[] = {{"both run", std::nullopt, {"first", "second"}},
                        {"the first fails", 84, {"first"}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        relay_calls.clear();
        relay_refusal = row.refusal;
        SwitchFixture f(&kRelayStepRegistry);
        std::vector<std::string> hooks;
        const auto started =
            start(f, *FrontendScenario::plain(FrontendScenarioKind::LocalLobby), hooks);
        ASSERT_TRUE(started.has_value()) << started.error();
        ASSERT_EQ(f.app.scenario_runs().installed_hooks(), 2u);
        const auto stepped =
            f.app.run_scenario_step(f.host, drav_game_product::ScenarioStep::Relay);
        if (row.refusal) {
            ASSERT_FALSE(stepped.has_value());
            EXPECT_EQ(stepped.error(), *row.refusal);
        } else {
            EXPECT_TRUE(stepped.has_value());
        }
        EXPECT_EQ(relay_calls, row.calls);
    }
    relay_calls.clear();
    relay_refusal.reset();
    SwitchFixture f;
    EXPECT_TRUE(
        f.app.run_scenario_step(f.host, drav_game_product::ScenarioStep::Relay).has_value());
    EXPECT_TRUE(relay_calls.empty());
}

TEST(ScenarioStart, AnArenaThatCannotBeHostedFailsThePlaytestWithItsLine) {
    SwitchFixture f;
    std::vector<std::string> hooks;
    LocalLaunchSpec missing = local_spec();
    missing.arena_path = "/nowhere/missing.runtime-arena.json";
    GameLaunch launch;
    launch.spec = missing;
    ASSERT_EQ(f.app.configure_game_network_launch(f.host, std::move(launch)), 0);
    const auto started = f.app.start_playtest(f.host);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), 81u);
    bool found = false;
    for (const auto& logged : f.headless.log()) {
        if (logged.message == "[playtest] local authority start failed: Authority") {
            found = true;
            EXPECT_EQ(logged.category, "game-tooling");
            EXPECT_EQ(logged.level, 3u);
        }
    }
    EXPECT_TRUE(found) << f.headless.log_text();
}

}  // namespace

namespace {

bool logged(SwitchFixture& f, std::string_view message) {
    for (const auto& line : f.headless.log()) {
        if (line.message == message) return true;
    }
    return false;
}

TEST(FrontendScenarioStart, TheDirectScreenShowsItsEndpointSoThatItValidatesBackToItself) {
    for (const std::string_view typed : {"[::1]:5000", " fe80::1 ", "host.example:80"}) {
        SCOPED_TRACE(std::string(typed));
        SwitchFixture f;
        const auto endpoint = drav_game_product::direct_endpoint::validate(typed);
        ASSERT_TRUE(endpoint.has_value());
        GameLaunch launch;
        launch.scenario = FrontendScenario::direct(FrontendScenarioKind::DirectScreen, *endpoint);
        ASSERT_EQ(f.app.configure_game_network_launch(f.host, std::move(launch)), 0);
        EXPECT_EQ(f.app.frontend().screens().current_screen(), FrontendScreen::DirectConnect);
        const std::string shown = f.app.frontend().screens().direct_endpoint;
        EXPECT_EQ(drav_game_product::direct_endpoint::validate(shown), endpoint);
        EXPECT_TRUE(logged(f, "[frontend] direct connect screen ready endpoint=" + shown))
            << f.headless.log_text();
        EXPECT_EQ(f.app.frontend().screens().status_line, "TYPE SERVER ADDRESS AND OPTIONAL PORT");
    }
}

TEST(FrontendScenarioStart, ArchiveAndCommunityScreens) {
    using drav_game_product::frontend_scenario::resolve_archive;
    {
        SwitchFixture f;
        GameLaunch launch;
        launch.scenario = *resolve_archive("relay-deployment-system", "", "hatch-open", true);
        ASSERT_EQ(f.app.configure_game_network_launch(f.host, std::move(launch)), 0);
        EXPECT_EQ(f.app.frontend().screens().current_screen(), FrontendScreen::SystemsArchive);
        EXPECT_EQ(f.app.frontend().screens().archive.subject, 4u);
        EXPECT_EQ(f.app.frontend().screens().archive.state, 1u);
        EXPECT_EQ(f.app.frontend().screens().archive.focus,
                  1u);  // the state's default focus, "hatch"
        ASSERT_TRUE(f.app.finish_initial_arena(f.host, nullptr).has_value());
        EXPECT_TRUE(logged(f,
                           "[systems-archive] event=opened schema=2 category=infrastructure "
                           "subject=relay-deployment-system subjectIndex=1/6 focus=hatch "
                           "focusIndex=2/7 state=hatch-open stateIndex=2/3 parts=6 "
                           "cleanCapture=true"))
            << f.headless.log_text();
    }
    {
        // A state beyond the subject's states, and a state on a subject without states.
        for (const auto& [subject, state] :
             {std::pair<const char*, std::size_t>{"relay-tower", 3}, {"boundary", 1}}) {
            SwitchFixture f;
            auto scenario = *resolve_archive(subject, "", "", false);
            auto view = scenario.archive_view();
            view.state_index = state;
            GameLaunch launch;
            launch.scenario = FrontendScenario::archive(view);
            EXPECT_EQ(f.app.configure_game_network_launch(f.host, std::move(launch)), 1) << subject;
        }
    }
    {
        SwitchFixture f;
        GameLaunch launch;
        launch.scenario = *FrontendScenario::plain(FrontendScenarioKind::CommunityScreen);
        EXPECT_EQ(f.app.configure_game_network_launch(f.host, std::move(launch)), 1);
    }
    {
        SwitchFixture f;
        GameLaunch launch;
        launch.scenario = *FrontendScenario::plain(FrontendScenarioKind::CommunityScreen);
        launch.community = drav_game_product::CommunityLaunch{"https://c.test", 1, true};
        ASSERT_EQ(f.app.configure_game_network_launch(f.host, std::move(launch)), 0);
        EXPECT_EQ(f.app.frontend().screens().current_screen(), FrontendScreen::OfficialPlay);
        const bool http = f.host.community_http_supported();
        EXPECT_TRUE(logged(f, std::string("[community-lobby] opened configured=true "
                                          "mode=official-control-plane httpSupported=") +
                                  (http ? "true" : "false") +
                                  " configurationSource=packaged-production origin=https://c.test"))
            << f.headless.log_text();
    }
}

TEST(FrontendScenarioStart, TheTitleShowcaseWritesItsLineOnTheFrontEndPath) {
    for (const auto& [scale, text] :
         {std::pair<float, const char*>{2.0f, "2.0"}, {1.5f, "1.5"}, {4.0f, "4.0"}}) {
        SwitchFixture f;
        GameLaunch launch;
        launch.scenario = FrontendScenario::title_showcase(scale, false);
        ASSERT_EQ(f.app.configure_game_network_launch(f.host, std::move(launch)), 0);
        ASSERT_TRUE(f.app.finish_initial_arena(f.host, nullptr).has_value());
        EXPECT_TRUE(logged(f, std::string("[title-cinematic] opened schema=2 reducedMotion=false "
                                          "shots=5 timeScale=") +
                                  text))
            << f.headless.log_text();
    }
}

TEST(LocalLaunch, TheHostedSpecTakesTheProfilesName) {
    SwitchFixture f;
    GameLaunch launch;
    launch.spec = local_spec();
    ASSERT_EQ(f.app.configure_game_network_launch(f.host, std::move(launch)), 0);
    ASSERT_TRUE(f.app.arena_session().local_launch().has_value());
    EXPECT_EQ(f.app.arena_session().local_launch()->player_name, "Operator");
    EXPECT_EQ(f.app.arena_session().hosted_team_size(), std::optional<std::uint8_t>(1));
    EXPECT_EQ(f.server(), nullptr) << "a local launch starts nothing before the arena is in";
}

TEST(NetworkLaunch, AnActivationDelayIsArmedAndKeepsTheScenariosScreen) {
    const auto endpoint = drav_game_product::direct_endpoint::validate("127.0.0.1:47999");
    ASSERT_TRUE(endpoint.has_value());
    for (const std::uint32_t delay : {2500u, 0u}) {
        SCOPED_TRACE(delay);
        SwitchFixture f;
        GameLaunch launch;
        launch.kind = GameLaunch::Kind::Network;
        launch.network = std::make_unique<RenderedNetworkConfig>(RenderedNetworkConfig::trusted(
            *drav_host_api::NetworkEndpoint::try_new("127.0.0.1", 47999), name("Ace")));
        launch.acceptance = (1u << 16) | delay;  // a lobby acceptance of kind 1
        launch.scenario = FrontendScenario::direct(FrontendScenarioKind::DirectConnect, *endpoint);
        ASSERT_EQ(f.app.configure_game_network_launch(f.host, std::move(launch)), 0);
        EXPECT_EQ(f.app.match_session().network_kind(), 2);
        if (delay == 0) {
            // Without a delay the match screen comes at once.
            EXPECT_FALSE(f.app.official_play().activation_delay().has_value());
            EXPECT_EQ(f.app.official_play().activation_state(), 0);
            EXPECT_EQ(f.app.frontend().screens().current_screen(), FrontendScreen::InMatch);
            continue;
        }
        EXPECT_EQ(f.app.official_play().activation_delay(), std::optional<float>(2.5f));
        EXPECT_EQ(f.app.official_play().activation_state(), 1);
        EXPECT_EQ(f.app.frontend().screens().current_screen(), FrontendScreen::DirectConnect);
        EXPECT_EQ(f.app.frontend().screens().status_line, "CONNECTING TO 127.0.0.1:47999");
    }
}

// A registry of the test's own whose lobby runs record the words asked and their commands: the
// word's run, a lobby run unless `lobby_trait` is off, or the refusal `lobby_refusal`. Each run
// asks for view 4 and writes ready into the command.
bool lobby_trait = true;
std::optional<std::uint32_t> lobby_refusal;
std::vector<std::uint8_t> lobby_asked;
std::size_t lobby_commands = 0;

struct StubLobbyRun final : drav_game_product::ScenarioHook {
    drav_game_product::ScenarioTraits traits() const noexcept override {
        return {.lobby_run = lobby_trait};
    }
    std::expected<drav_game_product::CommandUse, std::uint32_t> shape_command(
        const drav_game_product::RuntimeView&, drav_game_product::ScenarioActions& actions,
        drav_game_product::LiveCommand& command) override {
        ++lobby_commands;
        actions.request_live_view(4);
        command.team_choice = 1;
        return drav_game_product::CommandUse::Passed;
    }
};

std::expected<drav_game_product::ScenarioHooks, std::uint32_t> stub_lobby(std::uint8_t word) {
    lobby_asked.push_back(word);
    if (lobby_refusal) return std::unexpected(*lobby_refusal);
    drav_game_product::ScenarioHooks hooks;
    hooks.push_back(std::make_unique<StubLobbyRun>());
    return hooks;
}

constexpr drav_game_product::ScenarioRegistry kLobbyRegistry{nullptr, nullptr, &stub_lobby};

// A network launch to an endpoint nobody serves, its lobby word `word` and its activation delay.
GameLaunch lobby_launch(std::uint8_t word, std::uint16_t delay_ms = 0) {
    GameLaunch launch;
    launch.kind = GameLaunch::Kind::Network;
    launch.network = std::make_unique<RenderedNetworkConfig>(RenderedNetworkConfig::trusted(
        *drav_host_api::NetworkEndpoint::try_new("127.0.0.1", 47999), name("Ace")));
    launch.acceptance = (static_cast<std::uint32_t>(word) << 16) | delay_ms;
    return launch;
}

// The network launch arms the runs of its lobby word, which a later launch replaces; a refusal or
// a hook that is not a lobby run fails the launch. Word 0 asks for none.
TEST(NetworkLaunch, TheLobbyWordArmsItsRunsInPlaceOfTheLast) {
    struct Row {
        const char* name;
        std::uint8_t word;
        bool trait;
        std::optional<std::uint32_t> refusal;
        std::uint8_t code;  // configure_game_network_launch's
        std::size_t installed;
        std::vector<std::uint8_t> asked;
    };
    const Row rows[] = {
        {"a lobby run", 2, true, std::nullopt, 0, 1, {2}},
        {"word 0", 0, true, std::nullopt, 0, 0, {}},
        {"refused", 3, true, 81, 1, 0, {3}},
        {"not a lobby run", 1, false, std::nullopt, 1, 0, {1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        lobby_trait = row.trait;
        lobby_refusal = row.refusal;
        lobby_asked.clear();
        SwitchFixture f(&kLobbyRegistry);
        EXPECT_EQ(f.app.configure_game_network_launch(f.host, lobby_launch(row.word)), row.code);
        EXPECT_EQ(f.app.scenario_runs().installed_hooks(), row.installed);
        EXPECT_EQ(lobby_asked, row.asked);
    }
    lobby_trait = true;
    lobby_refusal.reset();
    {
        // Another word replaces the run; a launch that is not a network one, or word 0, clears it.
        lobby_asked.clear();
        SwitchFixture f(&kLobbyRegistry);
        ASSERT_EQ(f.app.configure_game_network_launch(f.host, lobby_launch(2)), 0);
        ASSERT_TRUE(f.app.scenario_runs().arm_lobby_runs(5).has_value());
        EXPECT_EQ(f.app.scenario_runs().installed_hooks(), 1u);
        ASSERT_TRUE(f.app.scenario_runs().arm_lobby_runs(0).has_value());
        EXPECT_EQ(f.app.scenario_runs().installed_hooks(), 0u);
        ASSERT_TRUE(f.app.scenario_runs().arm_lobby_runs(4).has_value());
        GameLaunch local;
        local.spec = local_spec();
        ASSERT_EQ(f.app.configure_game_network_launch(f.host, std::move(local)), 0);
        EXPECT_EQ(f.app.scenario_runs().installed_hooks(), 0u);
        EXPECT_EQ(lobby_asked, (std::vector<std::uint8_t>{2, 5, 4}));
    }
    // Without a registry the word arms nothing.
    SwitchFixture f;
    ASSERT_EQ(f.app.configure_game_network_launch(f.host, lobby_launch(2)), 0);
    EXPECT_EQ(f.app.scenario_runs().installed_hooks(), 0u);
}

// The network launch's whole word asks the registry for its drivers: the executable's registry
// installs the teammate-label ready for the teammate-label bit and none otherwise; the next launch
// replaces them and a local one clears them. A hook that is not a launch driver fails the launch.
std::expected<drav_game_product::ScenarioHooks, std::uint32_t> stub_network_drivers(std::uint32_t) {
    drav_game_product::ScenarioHooks hooks;
    hooks.push_back(std::make_unique<StubLobbyRun>());
    return hooks;
}

TEST(NetworkLaunch, TheWordInstallsItsNetworkDriversInPlaceOfTheLast) {
    constexpr std::uint32_t kLabel = drav_game_product::launch_acceptance::kTeammateLabel;
    const auto launch = [](std::uint32_t word) {
        auto out = lobby_launch(0);
        out.acceptance = word;
        return out;
    };
    SwitchFixture f(&drav_scenario_hooks::registry());
    ASSERT_EQ(f.app.configure_game_network_launch(f.host, launch(kLabel)), 0);
    EXPECT_EQ(f.app.scenario_runs().installed_network_drivers(), 1u);
    EXPECT_EQ(f.app.scenario_runs().installed_hooks(), 0u);
    ASSERT_EQ(f.app.configure_game_network_launch(f.host, launch(kLabel | 250u)), 0);
    EXPECT_EQ(f.app.scenario_runs().installed_network_drivers(), 1u);
    ASSERT_EQ(f.app.configure_game_network_launch(f.host, launch(250u)), 0);
    EXPECT_EQ(f.app.scenario_runs().installed_network_drivers(), 0u);
    ASSERT_EQ(f.app.configure_game_network_launch(f.host, launch(kLabel)), 0);
    GameLaunch local;
    local.spec = local_spec();
    ASSERT_EQ(f.app.configure_game_network_launch(f.host, std::move(local)), 0);
    EXPECT_EQ(f.app.scenario_runs().installed_network_drivers(), 0u);

    static constexpr drav_game_product::ScenarioRegistry kNotDrivers{.network_drivers =
                                                                         &stub_network_drivers};
    lobby_trait = true;
    SwitchFixture refused(&kNotDrivers);
    EXPECT_EQ(refused.app.configure_game_network_launch(refused.host, launch(kLabel)), 1);
    EXPECT_EQ(refused.app.scenario_runs().installed_network_drivers(), 0u);

    // Without a registry the word installs nothing.
    SwitchFixture bare;
    ASSERT_EQ(bare.app.configure_game_network_launch(bare.host, launch(kLabel)), 0);
    EXPECT_EQ(bare.app.scenario_runs().installed_network_drivers(), 0u);
}

// The executable's registry installs the drivers of the scenario a launch names: the phase line
// for every scenario, the automatic ready of the gameplay scenarios that play a match (the
// control script rides it), the team switch of the two rotation scenarios before it. A launch
// without a scenario, or a registry without drivers, installs none.
TEST(ScenarioStart, TheLaunchInstallsTheDriversOfItsScenario) {
    using Kind = FrontendScenarioKind;
    const auto plain = [](Kind kind) { return *FrontendScenario::plain(kind); };
    struct Row {
        std::optional<FrontendScenario> scenario;
        std::size_t drivers;
    };
    const std::vector<Row> rows = {
        {std::nullopt, 0},
        {plain(Kind::LocalLobby), 1},
        {FrontendScenario::settings_audio_live(), 2},
        {plain(Kind::LocalDeployment), 2},
        {plain(Kind::LocalDeploymentRoundReset), 3},
        {plain(Kind::PostRoundLifecycle), 3},
        {FrontendScenario::local_gameplay(drav_game_product::LocalGameplayView::Target), 2},
        {plain(Kind::PowerGridLiveCombat), 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scenario ? row.scenario->wire_value() : "none");
        for (const bool with_registry : {true, false}) {
            SwitchFixture f(with_registry ? &drav_scenario_hooks::registry() : nullptr);
            GameLaunch launch;
            launch.scenario = row.scenario;
            launch.spec = local_spec();
            ASSERT_EQ(f.app.configure_game_network_launch(f.host, std::move(launch)), 0);
            EXPECT_EQ(f.app.scenario_runs().installed_drivers(), with_registry ? row.drivers : 0u);
            EXPECT_EQ(f.app.scenario_runs().installed_hooks(), 0u);
        }
    }
}

// Before any lobby state the automatic ready holds the scenario's steps: it takes the command
// untouched, asks for no ready and moves from waiting to held, once.
TEST(ScenarioStart, TheAutomaticReadyHoldsTheStepsBeforeTheLobby) {
    SwitchFixture f;
    GameLaunch launch;
    launch.scenario =
        FrontendScenario::local_gameplay(drav_game_product::LocalGameplayView::Target);
    launch.spec = local_spec();
    ASSERT_EQ(f.app.configure_game_network_launch(f.host, std::move(launch)), 0);
    FixtureActions actions(f);
    auto view = fixture_view(f);
    view.launch_scenario = &*f.app.scenario_runs().launch_scenario();
    drav_scenario_hooks::LaunchReadyHook ready(true, true);
    for (int frame = 0; frame < 3; ++frame) {
        drav_game_product::LiveCommand command;
        const auto used = ready.shape_command(view, actions, command);
        ASSERT_TRUE(used.has_value());
        EXPECT_EQ(*used, drav_game_product::CommandUse::Taken);
        EXPECT_EQ(command.team_choice, drav_game_product::LiveCommand{}.team_choice);
    }
    EXPECT_FALSE(actions.ready_marked);
    EXPECT_EQ(ready.state(), "held");
    std::vector<std::string> states;
    for (const auto& logged : f.headless.log()) {
        if (logged.category == "scenario-state") states.push_back(logged.message);
    }
    EXPECT_EQ(
        states,
        (std::vector<std::string>{"[scenario-state] scenario=launch-ready from=waiting to=held"}));
}

// The lobby runs shape the frame's command once, first, and wait while the network's activation
// is delayed; the view they ask for is the live view.
TEST(NetworkLaunch, TheLobbyRunsShapeTheCommandOnceAndWaitOutTheActivationDelay) {
    for (const std::uint16_t delay : {std::uint16_t{2500}, std::uint16_t{0}}) {
        SCOPED_TRACE(delay);
        lobby_commands = 0;
        SwitchFixture f(&kLobbyRegistry);
        ASSERT_EQ(f.app.configure_game_network_launch(f.host, lobby_launch(2, delay)), 0);
        drav_game_product::LiveCommand command;
        ASSERT_TRUE(f.app.shape_driven_command(f.host, command, 0.016f).has_value());
        const bool waits = delay != 0;
        EXPECT_EQ(lobby_commands, waits ? 0u : 1u);
        EXPECT_EQ(command.team_choice, waits ? drav_game_product::LiveCommand{}.team_choice : 1);
        EXPECT_EQ(f.app.live_controls().live_view(), waits ? 255 : 4);
    }
}

// The executable's registry: the fleet proof reports the client's connection as its presentation
// line and asks for the player's view, once the activation delay is over.
TEST(NetworkLaunch, TheFleetProofReportsTheConnectionAndAsksForThePlayersView) {
    for (const std::uint16_t delay : {std::uint16_t{2500}, std::uint16_t{0}}) {
        SCOPED_TRACE(delay);
        SwitchFixture f(&drav_scenario_hooks::registry());
        ASSERT_EQ(f.app.configure_game_network_launch(f.host, lobby_launch(1, delay)), 0);
        ASSERT_EQ(f.app.scenario_runs().installed_hooks(), 1u);
        for (int frame = 0; frame < 2; ++frame) {
            drav_game_product::LiveCommand command;
            ASSERT_TRUE(f.app.shape_driven_command(f.host, command, 0.016f).has_value());
        }
        std::vector<std::string> lines;
        for (const auto& logged : f.headless.log()) {
            if (logged.category == "network-lobby") lines.push_back(logged.message);
        }
        if (delay != 0) {
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(f.app.live_controls().live_view(), 255);
            continue;
        }
        // The mode is written once, however many frames keep it.
        EXPECT_EQ(lines,
                  (std::vector<std::string>{"[network-lobby] presentation mode=client-connecting "
                                            "readyControl=false rosterVisible=false"}));
        EXPECT_EQ(f.app.live_controls().live_view(), 0);
    }
}

}  // namespace
