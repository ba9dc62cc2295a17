// The LAN server with the game's own LAN client on the other side of a scripted link: the client
// acknowledges eliminations through the protocol's codec, and the server takes the
// acknowledgement and stops resending.

#include "drav_client_network/event_queue.h"
#include "drav_client_network/network_event.h"
#include "drav_client_network/trusted_client.h"
#include "drav_protocol/elimination_codec.h"
#include "drav_protocol/server_replication_packet.h"
#include "trusted_lan_fixture.h"

namespace trusted_lan_client_ack_test {

namespace {

using namespace drav_lan_server_test;
using drav_client_network::RenderedNetworkRequests;

constexpr float kFrame = 1.0f / 60.0f;

struct Link {
    Link() : client_endpoint(LanServer::client(1)), server_endpoint(endpoint("127.0.0.1", 47070)) {
        const auto started = lan.runtime.start_physical_ship_world(lan.physics);
        EXPECT_TRUE(started && *started);
        client_transport.confirm_peer(server_endpoint, server_endpoint);
        auto made = drav_client_network::TrustedRenderedClient::try_new(
            client_transport, server_endpoint,
            *drav_protocol::RequestedSession::try_new("Link Pilot"), std::nullopt);
        EXPECT_TRUE(made.has_value());
        client.emplace(std::move(*made));
    }

    // One frame on both sides; the elimination messages that reached the client.
    std::size_t frame(const RenderedNetworkRequests& requests = {}) {
        const auto updated = client->update(client_transport, events, requests, kFrame);
        EXPECT_TRUE(updated.has_value());
        for (const auto& sent : client_transport.take_sent())
            lan.transport.queue_datagram(client_endpoint, sent.payload);
        const auto served = lan.server.update_with_rotation(lan.host, lan.runtime, kFrame);
        EXPECT_TRUE(served) << to_string(served.error());
        std::size_t eliminations = 0;
        for (const auto& sent : lan.transport.take_sent()) {
            if (!(sent.destination == client_endpoint)) continue;
            const auto kind = drav_protocol::ServerReplicationPacketKind::inspect(sent.payload);
            if (kind &&
                kind->value() == drav_protocol::ServerReplicationPacketKind::EliminationEvents)
                ++eliminations;
            client_transport.queue_datagram(server_endpoint, sent.payload);
        }
        while (events.pop()) {
        }
        return eliminations;
    }

    LanServer lan{2};
    drav_lan_test::FakeDatagramTransport client_transport{0xc11e};
    drav_host_api::NetworkEndpoint client_endpoint;
    drav_host_api::NetworkEndpoint server_endpoint;
    std::optional<drav_client_network::TrustedRenderedClient> client;
    drav_client_network::RenderedNetworkEventQueue events;
};

TEST(TrustedLanWithTheLanClient, TheServerTakesTheClientsAcknowledgementAndStopsResending) {
    Link link;
    // Joined, then the verified map until a player is assigned.
    for (int f = 0; f < 10 && !link.client->session(); ++f)
        link.frame();
    ASSERT_TRUE(link.client->session().has_value());
    RenderedNetworkRequests verified;
    verified.map_status = 0;
    verified.map_gameplay_sha256 = offer().fields().gameplay;
    verified.map_artifact_sha256 = offer().fields().artifact;
    for (int f = 0;
         f < 10 && !(link.lan.server.sessions.size() == 1 && link.lan.server.sessions[0].playing());
         ++f)
        link.frame(verified);
    ASSERT_EQ(link.lan.server.sessions.size(), 1u);
    ASSERT_TRUE(link.lan.server.sessions[0].playing());
    for (int f = 0; f < 5; ++f)
        EXPECT_EQ(link.frame(), 0u);

    ASSERT_TRUE(link.lan.runtime.combat_world->record_elimination(
        link.lan.runtime.clock.tick_count, drav_runtime::CombatWeapon::Ramming, PlayerId{0},
        drav_gameplay::Team::A, PlayerId{3}, drav_gameplay::Team::B, std::nullopt));
    // The first message goes out; the client's acknowledgement reaches the server with the next
    // frame, and nothing more is sent.
    std::size_t sent = 0;
    for (int f = 0; f < 30; ++f)
        sent += link.frame();
    EXPECT_GE(sent, 1u);
    EXPECT_LE(sent, 2u);
    EXPECT_EQ(link.lan.server.sessions[0].elimination_cursor, 1u);
    EXPECT_EQ(link.lan.server.statistics.unrecognized, 0u);
    for (int f = 0; f < 60; ++f)
        EXPECT_EQ(link.frame(), 0u) << "frame " << f;
}

}  // namespace

}  // namespace trusted_lan_client_ack_test
