// The LAN server with the game's own LAN client on the other side of a scripted link: the client
// acknowledges eliminations through the protocol's codec, and the server takes the
// acknowledgement and stops resending; a session that comes back from its lease is still sent
// what it had not acknowledged.

#include "drav_client_network/event_queue.h"
#include "drav_client_network/network_event.h"
#include "drav_client_network/trusted_client.h"
#include "drav_core/numeric.h"
#include "drav_protocol/elimination_codec.h"
#include "drav_protocol/server_replication_packet.h"
#include "trusted_lan_fixture.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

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
        client_frame(requests);
        return serve(kFrame);
    }

    // The client's frame: what it sends waits in the server's socket, and every elimination in a
    // message it hands the game is noted.
    void client_frame(const RenderedNetworkRequests& requests) {
        const auto updated = client->update(client_transport, events, requests, kFrame);
        EXPECT_TRUE(updated.has_value());
        for (const auto& sent : client_transport.take_sent())
            lan.transport.queue_datagram(client_endpoint, sent.payload);
        while (const auto event = events.pop()) {
            const auto* message = event->replication();
            if (message == nullptr) continue;
            if (const auto* packet = std::get_if<drav_protocol::EliminationEventsPacket>(message))
                for (const auto& elimination : packet->frame.events())
                    handed_on.push_back(elimination.sequence());
        }
    }

    // The server's frame of `delta` seconds, its clock moved on as far; the elimination messages
    // it sent the client.
    std::size_t serve(float delta) {
        lan.clock.advance(drav_core::numeric::f32_to_u64_saturating(delta * 1e9f));
        const auto served = lan.server.update_with_rotation(lan.host, lan.runtime, delta);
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
        return eliminations;
    }

    // The server is not scheduled for `seconds` while the client runs on; its next frame covers
    // the whole stall.
    std::size_t stall_server(float seconds) {
        for (float stalled = 0.0f; stalled < seconds; stalled += kFrame)
            client_frame({});
        return serve(seconds);
    }

    // Joined, then the verified map until the session plays; false when it never does.
    bool play() {
        for (int f = 0; f < 10 && !client->session(); ++f)
            frame();
        if (!client->session()) return false;
        for (int f = 0; f < 10 && !playing(); ++f)
            frame(verified());
        return playing();
    }

    bool playing() const {
        return lan.server.sessions.size() == 1 && lan.server.sessions[0].playing();
    }

    static RenderedNetworkRequests verified() {
        RenderedNetworkRequests requests;
        requests.map_status = 0;
        requests.map_gameplay_sha256 = offer().fields().gameplay;
        requests.map_artifact_sha256 = offer().fields().artifact;
        return requests;
    }

    bool record_elimination() {
        return lan.runtime.combat_world
            ->record_elimination(lan.runtime.clock.tick_count, drav_runtime::CombatWeapon::Ramming,
                                 PlayerId{0}, drav_gameplay::Team::A, PlayerId{3},
                                 drav_gameplay::Team::B, std::nullopt)
            .has_value();
    }

    LanServer lan{2};
    drav_lan_test::FakeDatagramTransport client_transport{0xc11e};
    drav_host_api::NetworkEndpoint client_endpoint;
    drav_host_api::NetworkEndpoint server_endpoint;
    std::optional<drav_client_network::TrustedRenderedClient> client;
    drav_client_network::RenderedNetworkEventQueue events;
    // The sequence of each elimination in the messages the client handed the game, in order.
    std::vector<std::uint64_t> handed_on;
};

TEST(TrustedLanWithTheLanClient, TheServerTakesTheClientsAcknowledgementAndStopsResending) {
    Link link;
    ASSERT_TRUE(link.play());
    for (int f = 0; f < 5; ++f)
        EXPECT_EQ(link.frame(), 0u);

    ASSERT_TRUE(link.record_elimination());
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
    EXPECT_EQ(link.handed_on, std::vector<std::uint64_t>(sent, 1u));
}

// An elimination is recorded, and before it goes out the server is not scheduled for longer
// than a session's silence allows: its next frame gives the session to a lease, and the client,
// which heard nothing as long, comes back with its token and verifies the map again. The
// elimination it never acknowledged must still reach it once it plays again.
TEST(TrustedLanWithTheLanClient, ASessionBackFromItsLeaseIsSentWhatItHadNotAcknowledged) {
    Link link;
    ASSERT_TRUE(link.play());
    for (int f = 0; f < 5; ++f)
        EXPECT_EQ(link.frame(), 0u);
    const auto token = link.lan.server.sessions[0].session_token;
    const auto player = std::to_string(link.lan.server.sessions[0].player->value);
    link.lan.log.clear();

    ASSERT_TRUE(link.record_elimination());
    EXPECT_EQ(link.stall_server(kSessionSilenceLease + 1.0f), 0u);
    // What waited in the socket is read, and the client's next handshake with its token restores
    // the session.
    for (int f = 0; f < 180 && link.lan.server.sessions.empty(); ++f)
        EXPECT_EQ(link.frame(), 0u) << "frame " << f;
    EXPECT_EQ(
        link.lan.log.messages(),
        (std::vector<std::string>{
            "[network] session timed out client-1; returning slot to AI",
            "[network] reconnect pending map verification client=client-1 player=" + player}));
    ASSERT_TRUE(link.lan.server.leases.empty()) << "the client came back with its token";
    ASSERT_EQ(link.lan.server.sessions.size(), 1u);
    EXPECT_TRUE(link.lan.server.sessions[0].restored_from_lease);
    EXPECT_EQ(link.lan.server.sessions[0].session_token, token);
    EXPECT_TRUE(link.handed_on.empty()) << "the stall came before the elimination went out";

    ASSERT_TRUE(link.play());
    for (int f = 0; f < 30; ++f)
        link.frame();
    ASSERT_FALSE(link.handed_on.empty()) << "the elimination never reached the client";
    EXPECT_EQ(link.handed_on.front(), 1u);
    EXPECT_EQ(link.lan.server.sessions[0].elimination_cursor, 1u);
    for (int f = 0; f < 60; ++f)
        EXPECT_EQ(link.frame(), 0u) << "frame " << f;
}

}  // namespace

}  // namespace trusted_lan_client_ack_test
