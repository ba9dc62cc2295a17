// The application's whole frame after its start-up, hosting a local match on a generated arena:
// a command the hosted server refuses and a hosted server whose update fails each end the frame
// with 60 after their rendered-authority line, and nothing else of the frame is reported.

#include "started_game.h"

#include "arena_loader.h"
#include "drav_server/rendered/authority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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
        EXPECT_NE(g.app->hosted_server(), nullptr);
        g.app->frontend().set_screen(FrontendScreen::InMatch);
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
    auto& ui = h.g.app->match_ui_state();
    ui.pending_lobby_record = true;
    const std::string team = "team-b";
    std::copy(team.begin(), team.end(), ui.lobby_record.begin());
    ui.lobby_record_byte = static_cast<std::uint8_t>(team.size());
    h.g.app->hosted_server()->lan_server.local_peer.reset();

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
    h.g.app->hosted_server()->lan_server.round_restart =
        drav_server::trusted_lan::RoundRestartState::RoundFailed;
    const auto updated = h.g.app->update(*h.g.host, h.g.time, StartedGame::kDt);
    ASSERT_FALSE(updated.has_value());
    EXPECT_EQ(updated.error(), 60u);
    EXPECT_EQ(h.phase_lines(),
              std::vector<std::string>{"[rendered-authority] phase=update error=Trusted"});
    EXPECT_EQ(h.last_line(), "[rendered-authority] phase=update error=Trusted");
}

}  // namespace
}  // namespace live_update_test
}  // namespace drav_game_product
