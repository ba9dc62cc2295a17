// The LAN match server on the headless host, over the real UDP socket, as scripted clients see
// it: a handshake gets its configuration, a verified map a player, lobby states and world frames
// arrive at their cadences, and discovery answers only the current build.

#include "lan_match.h"

#include "drav_protocol/constants.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

namespace {

using drav_app_test::LanMatch;
using namespace std::chrono_literals;

TEST(LanHarnessLoopback, HandshakeVerifiedMapLobbyStatesAndWorldFrames) {
    LanMatch match;
    ASSERT_TRUE(match.harness);
    auto& client = match.add_client(1);

    ASSERT_TRUE(client.handshake("Pilot One"));
    match.frame();
    client.receive_until(1, 500ms);
    ASSERT_TRUE(client.session().has_value());
    EXPECT_EQ(client.session()->fields().handshake_nonce, client.nonce());
    EXPECT_EQ(client.session()->fields().client_id.as_str(), "client-1");
    EXPECT_FALSE(client.assigned_player().has_value());
    EXPECT_EQ(client.session()->fields().map_offer, match.harness->offer());

    ASSERT_TRUE(client.verify_map());
    match.frame();
    client.receive_until(1, 500ms);
    ASSERT_EQ(client.assigned_player(), std::optional<std::uint8_t>(1))
        << match.headless.log_text();
    EXPECT_NE(
        match.headless.log_text().find("[network] assigned client-1 to team A (playerId=1)\n"),
        std::string::npos);

    // Lobby states every 12 ticks, each chunk twice under consecutive sequences; world frames
    // every 3 ticks once the session plays.
    client.clear_received();
    std::map<std::uint64_t, std::size_t> lobby_frame;  // lobby sequence -> frame of arrival
    std::map<std::uint64_t, std::size_t> world_frame;  // server tick -> frame of arrival
    for (std::size_t f = 1; f <= 72; ++f) {
        match.frame();
        client.receive_until(0, 2ms);
        for (const auto& chunk : client.received().lobby_chunks)
            lobby_frame.emplace(chunk.chunk.server_tick(), f);
        for (const auto tick : client.world_ticks_seen())
            world_frame.emplace(tick, f);
    }
    ASSERT_GE(lobby_frame.size(), 5u);
    std::size_t previous = 0;
    for (const auto& [sequence, f] : lobby_frame) {
        if (previous != 0) {
            EXPECT_EQ(f - previous, 12u) << "lobby state " << sequence;
        }
        previous = f;
    }
    const auto& chunks = client.received().lobby_chunks;
    ASSERT_EQ(chunks.size() % 2, 0u);
    for (std::size_t i = 0; i + 1 < chunks.size(); i += 2) {
        EXPECT_EQ(chunks[i].chunk, chunks[i + 1].chunk);
        EXPECT_EQ(chunks[i + 1].sequence.value(), chunks[i].sequence.value() + 1);
    }
    ASSERT_GE(world_frame.size(), 20u);
    previous = 0;
    for (const auto& [tick, f] : world_frame) {
        if (previous != 0) {
            EXPECT_EQ(f - previous, 3u) << "world tick " << tick;
        }
        previous = f;
    }
    EXPECT_EQ(client.world_ticks_complete(), client.world_ticks_seen());
}

TEST(LanHarnessLoopback, DiscoveryAnswersTheCurrentBuildOnly) {
    LanMatch match;
    ASSERT_TRUE(match.harness);
    auto& client = match.add_client(1);
    ASSERT_TRUE(client.discovery_query(77, 19, drav_protocol::kBuildId));
    ASSERT_TRUE(client.discovery_query(78, 18, drav_protocol::kBuildId));
    ASSERT_TRUE(client.discovery_query(79, 19, "drav-alpha-0.1.7-p19"));
    match.frame();
    client.receive_until(1, 500ms);
    match.frame();
    client.receive_until(0, 50ms);
    const auto& answers = client.received().advertisements;
    ASSERT_EQ(answers.size(), 1u);
    const auto& fields = answers[0].fields();
    EXPECT_EQ(fields.nonce, 77u);
    EXPECT_EQ(fields.join_port, match.harness->endpoint().port());
    EXPECT_EQ(fields.max_players, 24u);
    EXPECT_EQ(fields.human_players, 1u);  // the hosting player
    EXPECT_EQ(fields.arena_id.as_str(), "rift-crucible");
}

}  // namespace
