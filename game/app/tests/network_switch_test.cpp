// The application's network switch over the headless host (real physics, transport, resources
// and the packaged arena): a local or hosted LAN authority is prepared, kept or reconfigured, a
// client configuration tears it down first, and the map-package content server is started,
// pumped and withdrawn through a scripted content transfer that records every call.

#include "drav_client_network/network_config.h"
#include "drav_game_product/game_application.h"
#include "drav_server/rendered/authority.h"
#include "forwarding_product_host.h"
#include "hosted_match.h"
#include "scripted_lan_client.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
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

// The content-server calls of the host, scripted: each poll takes the next answer (success
// when none is left).
class ScriptedContentServer final : public drav_host_api::ContentTransfer {
  public:
    std::vector<std::string> calls;
    std::optional<std::uint16_t> start_port = 40123;
    std::deque<std::optional<HostContentTransferError::Kind>> polls;
    std::optional<drav_host_api::ContentServerRequest> last_request;

    std::expected<void, HostContentTransferError> start_content_download(
        const drav_host_api::ContentDownloadRequest&) noexcept override {
        return {};
    }
    void stop_content_download() noexcept override { calls.push_back("stop-download"); }
    std::expected<drav_host_api::ContentDownloadProgress, HostContentTransferError>
    poll_content_download(drav_host_api::ContentDownloadBuffer&, std::uint64_t) noexcept override {
        return std::unexpected(
            HostContentTransferError::of(HostContentTransferError::Kind::NotRunning));
    }
    std::expected<std::uint16_t, HostContentTransferError> start_content_server(
        const drav_host_api::ContentServerRequest& request) noexcept override {
        calls.push_back("start-server");
        last_request = request;
        if (!start_port) {
            return std::unexpected(
                HostContentTransferError::of(HostContentTransferError::Kind::Io));
        }
        return *start_port;
    }
    void stop_content_server() noexcept override { calls.push_back("stop-server"); }
    std::expected<bool, HostContentTransferError> poll_content_server(
        std::uint64_t budget) noexcept override {
        calls.push_back("poll-server " + std::to_string(budget));
        if (polls.empty()) return true;
        const auto next = polls.front();
        polls.pop_front();
        if (!next) return true;
        return std::unexpected(HostContentTransferError::of(*next));
    }
};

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

    ~SwitchFixture() { app.shutdown(host); }

    drav_server::RenderedServerAuthority* server() { return app.hosted_server(); }
    MapTransferPolicy policy() { return server()->map_offer().fields().transfer_policy; }
    std::uint16_t port() { return server()->map_offer().fields().content_port; }
};

TEST(NetworkSwitch, ALocalAuthorityIsPreparedThenKeptWhenConfiguredAgain) {
    SwitchFixture f;
    ASSERT_EQ(f.app.configure_rendered_network(f.host, local_config()), result::kSuccess);
    auto* first = f.server();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(f.app.network_kind(), 4);
    EXPECT_FALSE(f.server()->lan());
    EXPECT_GT(f.app.relay_events(), 0u) << "the relay step took the first configuration";
    EXPECT_FALSE(f.app.content_server().has_value());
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
    ASSERT_TRUE(f.app.content_server().has_value());
    EXPECT_EQ(f.app.content_server()->port, 40123);

    // Two transient failures, then a success: the server stays and the count starts again.
    using Kind = HostContentTransferError::Kind;
    f.content.polls = {Kind::Io, Kind::Io, std::nullopt};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.app.pump_content_server(f.host), result::kSuccess);
    EXPECT_TRUE(f.app.content_server().has_value());
    EXPECT_EQ(f.app.content_server_failures(), 0);
    EXPECT_EQ(f.content.calls.back(), "poll-server 262144");

    // Three in a row withdraw the offer: not served here, no port.
    f.content.polls = {Kind::Io, Kind::Io, Kind::Io};
    EXPECT_EQ(f.app.pump_content_server(f.host), result::kSuccess);
    EXPECT_EQ(f.app.pump_content_server(f.host), result::kSuccess);
    EXPECT_TRUE(f.app.content_server().has_value());
    EXPECT_EQ(f.app.pump_content_server(f.host), result::kSuccess);
    EXPECT_FALSE(f.app.content_server().has_value());
    EXPECT_EQ(f.content.calls.back(), "stop-server");
    EXPECT_EQ(f.policy(), MapTransferPolicy::Disabled);
    EXPECT_EQ(f.port(), 0);
    // Nothing runs: the pump has nothing to do.
    const auto calls = f.content.calls.size();
    EXPECT_EQ(f.app.pump_content_server(f.host), result::kSuccess);
    EXPECT_EQ(f.content.calls.size(), calls);
}

TEST(NetworkSwitch, ANotRunningPollStopsServingAtOnce) {
    SwitchFixture f;
    ASSERT_EQ(f.app.configure_rendered_network(
                  f.host, hosted_lan(drav_lan_test::unused_udp_port(), "/tmp/lan.oxmap")),
              result::kSuccess);
    f.content.polls = {HostContentTransferError::Kind::NotRunning};
    EXPECT_EQ(f.app.pump_content_server(f.host), result::kSuccess);
    EXPECT_FALSE(f.app.content_server().has_value());
    EXPECT_EQ(f.policy(), MapTransferPolicy::Disabled);
}

TEST(NetworkSwitch, AServerThatCannotStartAnnouncesThePackageAsNotServedHere) {
    SwitchFixture f;
    f.content.start_port.reset();
    ASSERT_EQ(f.app.configure_rendered_network(
                  f.host, hosted_lan(drav_lan_test::unused_udp_port(), "/tmp/lan.oxmap")),
              result::kSuccess);
    EXPECT_FALSE(f.app.content_server().has_value());
    EXPECT_EQ(f.policy(), MapTransferPolicy::Disabled);
    EXPECT_EQ(f.port(), 0);
}

TEST(NetworkSwitch, ReplacingTheContentServer) {
    SwitchFixture f;
    const ContentServerSource source{drav_app_test::packaged_arena_path(), "/tmp/lan.oxmap",
                                     std::string(kDigest), 4096};
    // No hosted server: nothing starts.
    EXPECT_EQ(f.app.replace_content_server(f.host, source), result::kConfiguration);
    EXPECT_TRUE(f.content.calls.empty());
    ASSERT_EQ(f.app.configure_rendered_network(
                  f.host, hosted_lan(drav_lan_test::unused_udp_port(), "/tmp/lan.oxmap")),
              result::kSuccess);
    // No source stops the running server and leaves the hosted server's offer alone.
    f.content.calls.clear();
    EXPECT_EQ(f.app.replace_content_server(f.host, std::nullopt), result::kSuccess);
    EXPECT_EQ(f.content.calls, (std::vector<std::string>{"stop-server"}));
    EXPECT_EQ(f.policy(), MapTransferPolicy::LanHttpV1);
    // Paths the request refuses.
    for (const std::string& path :
         {std::string(), std::string(4097, 'p'), std::string("a\0b", 3)}) {
        ContentServerSource bad = source;
        bad.package_path = path;
        EXPECT_EQ(f.app.replace_content_server(f.host, bad), result::kConfiguration);
        EXPECT_FALSE(f.app.content_server().has_value());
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
    EXPECT_FALSE(f.app.content_server().has_value());
    ASSERT_GE(f.content.calls.size(), 2u);
    EXPECT_EQ(f.content.calls[0], "stop-server");
    EXPECT_EQ(f.content.calls[1], "stop-download");
    EXPECT_EQ(f.app.network_kind(), 2);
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
    EXPECT_EQ(f.app.content_server()->port, 40123);
    for (const auto& call : f.content.calls)
        EXPECT_NE(call, "start-server");
}

}  // namespace
