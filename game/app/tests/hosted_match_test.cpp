// A hosted local match on the headless host, as the hosting player's client sees it through the
// in-process queue.

#include "hosted_match.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using drav_app_test::hosted_spec;
using drav_app_test::HostedMatchHarness;
using drav_protocol::LobbyPhase;

TEST(HostedMatch, ReadyLobbyCountsDownIntoTheMatchAndTheSeatFlies) {
    HostedMatchHarness h(hosted_spec(2));
    ASSERT_TRUE(h.authority);
    ASSERT_EQ(h.received.configs.size(), 1u);
    EXPECT_EQ(h.received.configs[0].fields().client_id.as_str(), "rendered-local");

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
}

}  // namespace
