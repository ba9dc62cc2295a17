// The application's whole frame after its start-up, hosting a local match on a generated arena:
// a command the hosted server refuses and a hosted server whose update fails each end the frame
// with 60 after their rendered-authority line, and nothing else of the frame is reported. As the
// client of a scripted LAN server: a joined match whose host leaves, or stops answering, ends on
// the title with the reason in its status line. Each message the hosted server queues is decoded
// once on its way to the relay. Shutdown while hosting stops the hosted server before the relay
// and the match UI are reset; shutdown of a joined match releases the cosmetic world through the
// host's physics.

#include "drav_client/client_application.h"
#include "started_game.h"

#include "drav_game_product/frontend_component.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/match_ui_component.h"

#include "arena_loader.h"
#include "drav_client_network/client_network.h"
#include "drav_client_network/trusted_client.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_protocol/decode_counters.h"
#include "drav_protocol/handshake_codec.h"
#include "drav_server/rendered/authority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drav_game_product {
namespace live_update_test {

namespace {

using started_game::StartedGame;

// A started game on the packaged iron-meridian hosting a local 3 v 3 match, on the match screen,
// after a second of frames.
struct HostedGame {
    StartedGame g{started_game::StartOptions{
        .library = false, .initial_arena = started_game::kIron, .client = false}};

    HostedGame() {
        EXPECT_TRUE(g.run_loading());
        g.fake.resources.files[{12, "arenas/iron-meridian"}] =
            drav_runtime_test::generated_arena_bytes("iron-meridian");
        const auto name = *drav_client_network::RenderedNetworkConfig::PlayerName::try_new("Host");
        const auto config = drav_client_network::RenderedNetworkConfig::local(
            name, 3, "Local", "arenas/iron-meridian");
        EXPECT_TRUE(config.has_value());
        EXPECT_EQ(g.app->configure_rendered_network(*g.host, *config), network_result::kSuccess);
        EXPECT_NE(g.app->match_session().hosted(), nullptr);
        g.app->frontend().screens().set_screen(FrontendScreen::InMatch);
        for (int frame = 0; frame < 60; ++frame)
            EXPECT_TRUE(frame_succeeds());
    }

    bool frame_succeeds() {
        const auto updated = g.app->update(*g.host, g.time, StartedGame::kDt);
        g.time += StartedGame::kDt;
        EXPECT_TRUE(updated.has_value()) << updated.error();
        return updated.has_value();
    }
    // The application's own lines of the hosted server's phases (the server writes its own
    // report before them).
    std::vector<std::string> phase_lines() const {
        std::vector<std::string> out;
        for (const auto& record : g.fake.log.records) {
            if (!record.message.starts_with("[rendered-authority] phase=")) continue;
            EXPECT_EQ(record.category, "rendered-authority");
            EXPECT_EQ(record.level, 3u) << record.message;
            out.push_back(record.message);
        }
        return out;
    }
    const std::string& last_line() const { return g.fake.log.records.back().message; }
};

TEST(LiveUpdate, ACommandTheHostedServerRefusesEndsTheFrameWith60AfterTheSubmitLine) {
    HostedGame h;
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_TRUE(h.phase_lines().empty());
    // A team wish the server cannot seat, its local peer gone.
    auto& ui = h.g.app->match_ui_component().state();
    ui.pending_lobby_record = true;
    const std::string team = "team-b";
    std::copy(team.begin(), team.end(), ui.lobby_record.begin());
    ui.lobby_record_byte = static_cast<std::uint8_t>(team.size());
    h.g.app->match_session().hosted()->lan_server.local_peer.reset();

    const auto updated = h.g.app->update(*h.g.host, h.g.time, StartedGame::kDt);
    ASSERT_FALSE(updated.has_value());
    EXPECT_EQ(updated.error(), 60u);
    EXPECT_EQ(h.phase_lines(),
              std::vector<std::string>{"[rendered-authority] phase=submit error=Authority"});
    // The frame ended there: nothing after the line.
    EXPECT_EQ(h.last_line(), "[rendered-authority] phase=submit error=Authority");
}

TEST(LiveUpdate, AHostedUpdateThatFailsEndsTheFrameWith60AfterTheUpdateLine) {
    HostedGame h;
    ASSERT_FALSE(::testing::Test::HasFailure());
    // A round that could not be started again.
    h.g.app->match_session().hosted()->lan_server.round_restart =
        drav_server::trusted_lan::RoundRestartState::RoundFailed;
    const auto updated = h.g.app->update(*h.g.host, h.g.time, StartedGame::kDt);
    ASSERT_FALSE(updated.has_value());
    EXPECT_EQ(updated.error(), 60u);
    EXPECT_EQ(h.phase_lines(),
              std::vector<std::string>{"[rendered-authority] phase=update error=Trusted"});
    EXPECT_EQ(h.last_line(), "[rendered-authority] phase=update error=Trusted");
}

// Each message the hosted server queues for the hosting player is decoded once on its way to the
// relay, and nothing else in the frame decodes a server's message: over two seconds of frames the
// decode count rises by exactly the number of messages the relay's intake took.
TEST(LiveUpdate, EachMessageOfTheHostedServerIsDecodedOnceOnItsWayToTheRelay) {
    HostedGame h;
    ASSERT_FALSE(::testing::Test::HasFailure());
    const auto& session = h.g.app->match_session();
    const std::uint64_t events = session.relay_events();
    const auto before = drav_protocol::decode_counters();
    for (int frame = 0; frame < 120; ++frame)
        ASSERT_TRUE(h.frame_succeeds()) << frame;
    const auto after = drav_protocol::decode_counters();
    const std::uint64_t taken = session.relay_events() - events;
    ASSERT_GT(after.server_replication, before.server_replication);
    EXPECT_EQ(after.total() - before.total(), taken);
    const auto& relay = h.g.app->match_session().relay();
    ASSERT_TRUE(relay.receiver().latest_world_frame().has_value());
    EXPECT_GT(relay.interpolator().count(), 0u);
}

// A started game joined to the scripted LAN server, on the match screen, its session open.
struct JoinedGame {
    StartedGame g;

    JoinedGame() {
        EXPECT_TRUE(g.run_loading());
        EXPECT_EQ(g.app->match_session().network_kind(),
                  static_cast<std::uint8_t>(drav_client_network::RenderedNetworkMode::Trusted));
        g.app->frontend().screens().set_screen(FrontendScreen::InMatch);
        g.send(std::nullopt);
        EXPECT_TRUE(lan_client().session().has_value());
    }

    const drav_client_network::TrustedRenderedClient& lan_client() const {
        return *std::get<std::unique_ptr<drav_client_network::TrustedRenderedClient>>(
            g.app->client().network().state());
    }
    void frames(int count, float delta) {
        for (int i = 0; i < count; ++i) {
            const auto updated = g.app->update(*g.host, g.time, delta);
            ASSERT_TRUE(updated.has_value()) << updated.error();
            g.time += delta;
        }
    }
    bool on_title_saying(std::string_view status) const {
        return g.app->frontend().screens().current_screen() == FrontendScreen::Title &&
               g.app->frontend().screens().status_line == status &&
               g.app->match_session().network_kind() == 0;
    }
    std::vector<std::string> messages(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& record : g.lines(prefix))
            out.push_back(record.message);
        return out;
    }
};

TEST(LiveUpdate, AJoinedMatchWhoseHostClosesTheSessionEndsOnTheTitleAtOnce) {
    JoinedGame j;
    ASSERT_FALSE(::testing::Test::HasFailure());
    j.frames(10, StartedGame::kDt);
    ASSERT_EQ(j.g.app->frontend().screens().current_screen(), FrontendScreen::InMatch);
    // The host's farewell: the reset of the open session under its handshake's nonce.
    const auto reset = drav_protocol::SessionReset::try_new(
        {*drav_protocol::MessageSequence::try_new(1), j.lan_client().handshake_nonce(),
         drav_protocol::SessionResetReason::UnknownOrExpiredIdentity, std::nullopt, std::nullopt,
         std::nullopt});
    ASSERT_TRUE(reset.has_value());
    const auto encoded = drav_protocol::SessionResetPacketCodec::encode(*reset);
    ASSERT_TRUE(encoded.has_value());
    const auto bytes = encoded->as_bytes();
    j.g.transport.queue_datagram(j.g.server, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    j.frames(1, StartedGame::kDt);
    EXPECT_TRUE(j.on_title_saying(kHostLeftStatus)) << j.g.app->frontend().screens().status_line;
    EXPECT_EQ(j.messages("[network] lan session ended"),
              std::vector<std::string>{"[network] lan session ended reason=host-left"});
    EXPECT_EQ(j.messages("[frontend] screen=title from=in-match"),
              std::vector<std::string>{
                  "[frontend] screen=title from=in-match status=\"NETWORK SESSION ENDED // THE "
                  "HOST LEFT THE MATCH\""});
    // The title stays: the network is retired and nothing is watched any more.
    j.frames(30, 0.5f);
    EXPECT_TRUE(j.on_title_saying(kHostLeftStatus));
}

TEST(LiveUpdate, AJoinedMatchWhoseHostFallsSilentEndsOnTheTitleAfterTheRejoinWindow) {
    JoinedGame j;
    ASSERT_FALSE(::testing::Test::HasFailure());
    // The server, its match under way, says nothing more: the session ends after 5 s of
    // silence, and the client offers its token for the rejoin window.
    j.frames(9, 0.5f);  // 4.5 s
    EXPECT_TRUE(j.lan_client().session().has_value());
    j.frames(1, 0.5f);  // 5 s: the session is over, the rejoin window opens
    EXPECT_FALSE(j.lan_client().session().has_value());
    EXPECT_EQ(j.g.app->frontend().screens().current_screen(), FrontendScreen::InMatch);
    j.frames(18, 0.5f);  // 9.5 s without an answer, that frame's included: still waiting
    EXPECT_EQ(j.g.app->frontend().screens().current_screen(), FrontendScreen::InMatch);
    EXPECT_TRUE(j.messages("[network] lan session ended").empty());
    j.frames(1, 0.5f);
    EXPECT_TRUE(j.on_title_saying(kHostSilentStatus)) << j.g.app->frontend().screens().status_line;
    EXPECT_EQ(j.messages("[network] lan session ended"),
              std::vector<std::string>{
                  "[network] lan session ended reason=host-silent rejoinSeconds=10.0"});
}

// ---- Shutdown.

TEST(LiveShutdown, TheHostedServerStopsBeforeTheRelayAndTheMatchUiAreReset) {
    HostedGame h;
    ASSERT_FALSE(::testing::Test::HasFailure());
    const std::uint64_t epoch = h.g.app->match_session().relay().replication_epoch();
    const bool lobby = h.g.app->match_ui_component().overlay().lobby_state.has_value();
    ASSERT_NE(epoch, 0u);
    // What the relay and the match UI held when the hosted server wrote its checkpoint line,
    // its last act before it hands its physics and transport back.
    std::optional<std::pair<std::uint64_t, bool>> at_checkpoint;
    h.g.on_line = [&](std::string_view, std::string_view message) {
        if (message.starts_with("[rendered-authority] checkpoint ")) {
            at_checkpoint.emplace(h.g.app->match_session().relay().replication_epoch(),
                                  h.g.app->match_ui_component().overlay().lobby_state.has_value());
        }
    };
    h.g.app->shutdown(*h.g.host);
    h.g.on_line = nullptr;
    ASSERT_TRUE(at_checkpoint.has_value()) << "the hosted server wrote no checkpoint line";
    EXPECT_EQ(at_checkpoint->first, epoch);
    EXPECT_EQ(at_checkpoint->second, lobby);
    EXPECT_EQ(h.g.app->match_session().hosted(), nullptr);
    EXPECT_EQ(h.g.app->match_session().relay().replication_epoch(), 0u);
    EXPECT_FALSE(h.g.app->match_ui_component().overlay().lobby_state.has_value());
}

TEST(LiveShutdown, AJoinedMatchsCosmeticWorldIsReleasedThroughTheHostsPhysics) {
    JoinedGame j;
    ASSERT_FALSE(::testing::Test::HasFailure());
    j.frames(10, StartedGame::kDt);
    using drav_runtime_test::PhysicsCall;
    auto& physics = j.g.physics();
    ASSERT_EQ(j.messages("[cosmetic-physics] phase=ready ").size(), 1u);
    ASSERT_EQ(physics.count(PhysicsCall::CreateWorld), 1u);
    ASSERT_EQ(physics.count(PhysicsCall::DestroyWorld), 0u);
    j.g.app->shutdown(*j.g.host);
    EXPECT_EQ(physics.count(PhysicsCall::DestroyWorld), 1u);
    EXPECT_EQ(j.messages("[world-presentation] phase=scene-retiring ").size(), 1u);
    // A second shutdown has nothing left to release.
    j.g.app->shutdown(*j.g.host);
    EXPECT_EQ(physics.count(PhysicsCall::DestroyWorld), 1u);
}

}  // namespace
}  // namespace live_update_test
}  // namespace drav_game_product
