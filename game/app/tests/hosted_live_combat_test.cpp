// The power-grid live combat run played whole on a hosted 3-vs-3 rift-crucible match over Bullet.

#include "hosted_match.h"

#include "drav_scenario_hooks/live_combat_run.h"
#include "drav_server/power_grid_match_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using drav_app_test::hosted_spec;
using drav_app_test::HostedMatchHarness;
using drav_scenario_hooks::live_combat::LiveCombatStage;

// The messages of one log target, in order.
std::vector<std::string> lines_of(const HostedMatchHarness& h, std::string_view target) {
    // Holds copies of the messages, so a result stays as it was when later frames add to the log.
    std::vector<std::string> out;
    for (const auto& line : h.headless.log())
        if (line.category == target) out.push_back(line.message);
    return out;
}

TEST(HostedLiveCombat, TeamAWinsTheScriptedMatchAndTheCompleteLineCarriesItsHash) {
    HostedMatchHarness h(hosted_spec(3));
    // The harness constructor reports a failed preparation but cannot stop the test. It leaves
    // authority null, and the lines below dereference it.
    ASSERT_TRUE(h.authority);
    const auto armed = drav_scenario_hooks::live_combat::arm_power_grid_live_combat(
        *h.authority, drav_server::rendered::RenderedAuthorityHost::of(h.headless.host()));
    ASSERT_TRUE(armed);
    // A reference to the armed run itself, so state() and progress() follow it as frames pass.
    const auto& run = **armed;
    int frames = 0;
    // These 24 frames, 0.4 s of match clock, pass before the host is ready and count towards the
    // 6000 below.
    for (; frames < 24; ++frames)
        h.frame();
    // Goes out once: frame() resets it after submitting the command.
    h.command.ready = true;
    // Gives up at 6000 frames, 100 s at 1/60 s each, so a stalled run ends in the assertion below.
    while (run.state() != LiveCombatStage::Release && frames < 6000) {
        h.frame();
        // A fatal assertion inside frame() returns only from frame(), so the loop has to stop the
        // test itself.
        if (::testing::Test::HasFatalFailure()) return;
        ++frames;
    }
    ASSERT_EQ(run.state(), LiveCombatStage::Release) << h.headless.log_text();
    // Taken before another frame runs, so that it describes the state the complete line was logged
    // for.
    const auto hash =
        drav_server::power_grid_match_hash::power_grid_match_sha256(h.authority->runtime);
    ASSERT_TRUE(hash);
    const auto& match = *h.authority->runtime.power_grid_match;
    const auto plan = *run.progress().plan;

    const auto live = lines_of(h, "power-grid-live-combat");
    ASSERT_FALSE(live.empty());
    EXPECT_EQ(live.back(),
              "[power-grid-live-combat] complete winner=team_a territory=team_a tick=" +
                  std::to_string(match.tick()) + " strategicHash=" + *hash);
    EXPECT_TRUE(match.complete());
    EXPECT_EQ(match.winner(), drav_gameplay::Team::A);
    // The capture is due by tick 1600, and the match completes within the completion bound.
    EXPECT_GE(match.tick(), 1600u);
    EXPECT_LE(match.tick(), 1600u + 600u);
    // Every step's line, once each, in order; the hangar fell to several contacts.
    const std::vector<std::string> prefixes{
        "[power-grid-live-combat] fortified hangar=1",
        "[power-grid-live-combat] destroyed ship=player:0",
        "[power-grid-live-combat] respawned ship=player:0 ",
        "[power-grid-live-combat] exposed hangar=1",
        "[power-grid-live-combat] core projectile contact hangar=1 ",
    };
    std::size_t at = 0;
    for (const auto& prefix : prefixes) {
        while (at < live.size() && live[at].rfind(prefix, 0) != 0)
            ++at;
        EXPECT_LT(at, live.size()) << prefix;
    }
    EXPECT_EQ(live[live.size() - 2],
              "[power-grid-live-combat] automatic capture active actor=player:0 hangar=1 bot=false "
              "finalHangarFinisher=false diversionBlocks=0");
    const auto relay = lines_of(h, "relay-shield-scenario");
    // Fatal, because the three entries are indexed next.
    ASSERT_EQ(relay.size(), 3u);
    EXPECT_EQ(relay[0].rfind("[relay-shield-scenario] active socket=" +
                                 std::to_string(plan.frontier_socket.value) + " ",
                             0),
              0u);
    EXPECT_EQ(relay[1].rfind("[relay-shield-scenario] impact ", 0), 0u);
    EXPECT_EQ(relay[2].rfind("[relay-shield-scenario] collapse ", 0), 0u);
    // The next update hands the parked slots back to their bots; the bots stay held.
    h.frame();
    for (const bool parked : run.progress().parked)
        EXPECT_FALSE(parked);
    EXPECT_TRUE(h.authority->runtime.bots_suspended);
}

}  // namespace
