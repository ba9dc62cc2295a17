// A hosted local match on the headless host, as the hosting player's client sees it through the
// in-process queue.

#include "hosted_match.h"

#include "drav_native/network/udp_transport.h"
#include "fake_datagram_transport.h"
#include "scripted_lan_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

namespace {

using drav_app_test::hosted_spec;
using drav_app_test::HostedMatchHarness;
using drav_protocol::LobbyPhase;

TEST(HostedMatch, ReadyLobbyCountsDownIntoTheMatchAndTheSeatFlies) {
    HostedMatchHarness h(hosted_spec(2));
    ASSERT_TRUE(h.authority);
    ASSERT_EQ(h.received.configs.size(), 1u);
    const auto& config = h.received.configs[0].fields();
    EXPECT_EQ(config.client_id.as_str(), "rendered-local");
    EXPECT_EQ(config.assigned_player, std::optional<std::uint8_t>(0));
    EXPECT_EQ(config.map_admission, drav_protocol::MapAdmission::Admitted);
    EXPECT_TRUE(config.ship_catalogue);
    // A local game: the LAN server keeps port 47070 to itself and no socket is opened.
    EXPECT_EQ(h.authority->lan_server.port, 47070);
    EXPECT_TRUE(h.authority->lan_server.local_only);
    EXPECT_EQ(networkIsInitialized(), 0);

    for (int f = 0; f < 24; ++f)
        h.frame();
    // The ready flag is in place for every tick of the next frame.
    const std::uint64_t ready_tick = h.tick();
    h.command.ready = true;
    h.frame();

    // Lobby, then deploying once the lobby has been ready for 180 ticks, then playing 480 ticks
    // later; lobby states go out every 12 ticks, so each change shows within 12 ticks.
    std::optional<std::uint64_t> deploying, playing;
    for (int f = 0; f < 900 && !playing; ++f) {
        h.frame();
        for (const auto& [tick, state] : h.received.lobby_states) {
            if (state.phase() == LobbyPhase::Deploying && !deploying) deploying = tick;
            if (state.phase() == LobbyPhase::Playing && !playing) playing = tick;
        }
    }
    ASSERT_TRUE(deploying);
    ASSERT_TRUE(playing);
    EXPECT_EQ(h.received.lobby_states.front().second.phase(), LobbyPhase::Lobby);
    EXPECT_GE(*deploying, ready_tick + 180);
    EXPECT_LT(*deploying, ready_tick + 180 + 12);
    EXPECT_GE(*playing, *deploying + 480 - 12);
    EXPECT_LE(*playing, *deploying + 480 + 12);
    for (const auto& [tick, state] : h.received.lobby_states)
        EXPECT_EQ(tick % 12, 0u);

    // World frames at multiples of 3, every one decoded.
    ASSERT_GT(h.received.world_frames.size(), 100u);
    for (const auto& frame : h.received.world_frames) {
        EXPECT_EQ(frame.server_tick() % 3, 0u);
        EXPECT_EQ(frame.ships().size(), 4u);
    }
    EXPECT_EQ(h.received.undecodable, 0u);
    const auto presented = h.authority->world_presentation_state();
    ASSERT_TRUE(presented);
    EXPECT_EQ(presented->ships().size(), 4u);

    // The hosting seat's forward thrust moves its ship.
    const auto before = h.authority->owner_presentation_state();
    ASSERT_TRUE(before);
    h.command.control.flight.forward = drav_gameplay::ControlAxis::Positive;
    for (int f = 0; f < 90; ++f)
        h.frame();
    const auto after = h.authority->owner_presentation_state();
    ASSERT_TRUE(after);
    const float dx = after->position[0] - before->position[0];
    const float dz = after->position[2] - before->position[2];
    EXPECT_GT(std::sqrt(dx * dx + dz * dz), 1.0f);
    EXPECT_EQ(networkIsInitialized(), 0);
}

TEST(HostedMatch, OnTheLanTheSeatAndARemoteSessionGetTheSameStrategicPayloads) {
    using namespace std::chrono_literals;
    const std::uint16_t port = drav_lan_test::unused_udp_port();
    HostedMatchHarness h(hosted_spec(2, true, port));
    ASSERT_TRUE(h.authority);
    const auto server = drav_lan_test::endpoint("127.0.0.1", port);
    std::vector<drav_lan_test::ScriptedLanClient> clients;
    for (unsigned n = 1; n <= 3; ++n) {
        auto client =
            drav_lan_test::ScriptedLanClient::open("127.0.1." + std::to_string(n), server);
        ASSERT_TRUE(client);
        client->set_ship_catalogue(h.authority->lan_server.configuration.ship_catalogue);
        ASSERT_TRUE(client->handshake("Pilot " + std::to_string(n)));
        clients.push_back(std::move(*client));
    }
    h.frame();
    for (auto& client : clients) {
        client.receive_until(1, 500ms);
        ASSERT_TRUE(client.session()) << h.headless.log_text();
    }
    // The first map is verified one tick before a multiple of 3: that session plays from the
    // next tick on, where the LAN publisher arms, so its due ticks are the local queue's.
    while (h.tick() % 3 != 2)
        h.frame();
    ASSERT_TRUE(clients[0].verify_map());
    h.frame();
    ASSERT_EQ(h.tick() % 3, 0u);
    for (std::size_t i = 1; i < clients.size(); ++i)
        ASSERT_TRUE(clients[i].verify_map());
    h.frame();
    for (auto& client : clients) {
        client.receive_until(1, 500ms);
        ASSERT_TRUE(client.assigned_player()) << h.headless.log_text();
        ASSERT_TRUE(client.lobby_command(true));
    }
    h.command.ready = true;

    // Through the countdown into the match, the clients staying in touch.
    std::map<std::uint64_t, std::vector<std::uint8_t>> remote;
    for (int f = 0; f < 840; ++f) {
        h.frame();
        for (auto& client : clients) {
            if (f % 30 == 0) {
                ASSERT_TRUE(client.heartbeat());
            }
            client.receive_until(0, 1ms);
        }
        for (const auto& chunk : clients[1].received().strategic_chunks)
            drav_app_test::join_chunk(remote, chunk.frame);
        for (auto& client : clients)
            client.clear_received();
    }
    EXPECT_EQ(h.authority->lan_server.lifecycle.phase,
              drav_server::trusted_lan::OfficialLobbyPhase::Match);
    EXPECT_EQ(h.authority->lan_server.sessions.size(), 3u);
    std::size_t compared = 0;
    for (const auto& [tick, payload] : h.received.strategic) {
        const auto other = remote.find(tick);
        if (tick == 0 || other == remote.end()) continue;
        EXPECT_EQ(payload, other->second) << "strategic tick " << tick;
        ++compared;
    }
    EXPECT_GE(compared, 8u);
}

}  // namespace
