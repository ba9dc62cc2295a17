// The front end's LAN discovery on the headless host's real UDP transport, run in a network
// namespace of its own (the LAN port is then free, and the broadcast query has a LAN route): a
// socket on the LAN port stands in for a server and answers the game's query with an
// advertisement, and the discovering game stays on its LAN list, at its row, while the server
// appears in the list.

#include "drav_client/client_application.h"
#include "drav_client_network/network_config.h"
#include "drav_game_product/frontend_component.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/match_session.h"
#include "drav_protocol/discovery_codec.h"
#include "forwarding_product_host.h"
#include "hosted_match.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace {

using drav_game_product::FrontendScreen;
using drav_game_product::GameApplication;
using drav_game_product::frontend::FrontendAction;

constexpr float kFrame = 1.0f / 60.0f;

// A UDP socket on 0.0.0.0:47070 that never blocks.
struct LanPort {
    LanPort() {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(47070);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~LanPort() { ::close(fd); }

    // Answers one waiting discovery query with an advertisement of `name`; whether one came.
    bool answer(const char* name) {
        std::array<std::uint8_t, 2048> buffer{};
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const auto received = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &length);
        if (received <= 0) return false;
        const auto query = drav_protocol::DiscoveryPacketCodec::decode_query(
            std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(received)));
        if (!query) return false;
        drav_protocol::DiscoveryAdvertisement::Fields fields{
            .sequence = drav_protocol::MessageSequence::first(),
            .nonce = query->nonce,
            .protocol_version = query->protocol_version,
            .build_id = query->build_id,
            .server_id = *drav_protocol::ProtocolText<128>::try_new("namespace-server"),
            .server_name = *drav_protocol::ProtocolText<128>::try_new(name),
            .join_port = 47070,
            .phase = *drav_protocol::ProtocolText<32>::try_new("lobby"),
            .arena_id = *drav_protocol::ProtocolText<128>::try_new("rift-crucible"),
            .arena_gameplay = *drav_protocol::Sha256Digest::try_new(std::string(64, 'a')),
            .human_players = 1,
            .max_players = 12,
            .map_offer = std::nullopt,
        };
        const auto advertisement = drav_protocol::DiscoveryAdvertisement::try_new(fields);
        if (!advertisement) return false;
        const auto encoded =
            drav_protocol::DiscoveryPacketCodec::encode_advertisement(*advertisement);
        if (!encoded) return false;
        const auto bytes = encoded->as_bytes();
        ++queries;
        return ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&from),
                        length) == static_cast<ssize_t>(bytes.size());
    }

    int fd = -1;
    bool bound = false;
    int queries = 0;
};

TEST(LanDiscovery, DiscoverLanKeepsTheLanListAndListsTheAnsweringServer) {
    LanPort server;
    ASSERT_TRUE(server.bound) << "the LAN port is taken";

    drav_headless::HeadlessTestHost headless{
        drav_entry_abi::kCapabilityNetwork | drav_entry_abi::kCapabilityResources,
        drav_app_test::hosted_match_files()};
    drav_lan_test::ForwardingProductHost host{headless.host(), {}};
    GameApplication app;
    ASSERT_TRUE(app.client().initialize(host).has_value());
    auto& frontend = app.frontend().screens();
    frontend.set_screen(FrontendScreen::LanList);
    frontend.selected_option = 1;
    const std::string status = frontend.status_line;
    ASSERT_TRUE(app.apply_frontend_action(host, FrontendAction::discover_lan()).has_value());
    // Discovery started, and the list stays where it was.
    EXPECT_EQ(app.match_session().network_kind(),
              static_cast<std::uint8_t>(drav_client_network::RenderedNetworkMode::Discovery));
    EXPECT_EQ(frontend.current_screen(), FrontendScreen::LanList);
    EXPECT_EQ(frontend.selected_option, 1u);
    EXPECT_EQ(frontend.status_line, status);
    EXPECT_EQ(app.match_session().hosted(), nullptr);

    double time = 0.0;
    for (int frame = 0; frame < 600 && app.client().network().servers().empty(); ++frame) {
        ASSERT_TRUE(app.client().update(host, time, kFrame).has_value());
        while (server.answer("Namespace War")) {
        }
        time += kFrame;
        headless.advance();
        ::usleep(2000);
    }
    EXPECT_GT(server.queries, 0);
    const auto servers = app.client().network().servers();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].advertisement.fields().server_name.as_str(), "Namespace War");
    EXPECT_EQ(servers[0].endpoint.port(), 47070);
    EXPECT_EQ(frontend.current_screen(), FrontendScreen::LanList);
    EXPECT_EQ(frontend.selected_option, 1u);
    app.shutdown(host);
}

}  // namespace
