// The lobby lifecycle: lobby timers, the countdown's gates, the post-match interval and the
// countdown shown to clients.

#include "drav_runtime/runtime.h"
#include "drav_server/trusted_lan/lifecycle.h"

#include <gtest/gtest.h>

namespace trusted_lan_lifecycle_test {

namespace {

using drav_runtime::RuntimeTickGate;
using namespace drav_server::trusted_lan;
using drav_server::trusted_lan::lifecycle::authoritative_lobby_countdown_millis;

// Advances `ticks` ticks with the counts; every transition but the last must be Unchanged.
OfficialLobbyTransition run(OfficialLobbyLifecycle& l, int ticks, std::uint8_t admitted,
                            std::uint8_t ready) {
    for (int i = 1; i < ticks; ++i) {
        const auto t = l.advance_fixed_tick(admitted, ready);
        EXPECT_EQ(t, OfficialLobbyTransition::Unchanged) << "tick " << i;
    }
    return *l.advance_fixed_tick(admitted, ready);
}

TEST(OfficialLobbyLifecycle, LobbyRules) {
    struct Row {
        const char* name;
        std::uint8_t admitted;
        std::uint8_t ready;
        int ticks;
        OfficialLobbyTransition last;
        OfficialIntermissionState state;
    };
    const Row rows[] = {
        {"empty lobby, 599 ticks", 0, 0, 599, OfficialLobbyTransition::Unchanged,
         OfficialIntermissionState::Empty},
        {"empty lobby, 600th tick", 0, 0, 600, OfficialLobbyTransition::CountdownStarted,
         OfficialIntermissionState::Empty},
        {"one player never ready, 3600th tick", 1, 0, 3600,
         OfficialLobbyTransition::CountdownForced, OfficialIntermissionState::TimeLimit},
        {"two ready, 179th tick", 2, 2, 179, OfficialLobbyTransition::Unchanged,
         OfficialIntermissionState::AllReady},
        {"two ready, 180th tick", 2, 2, 180, OfficialLobbyTransition::CountdownStarted,
         OfficialIntermissionState::AllReady},
        {"one of two ready", 2, 1, 1000, OfficialLobbyTransition::Unchanged,
         OfficialIntermissionState::Waiting},
    };
    for (const auto& row : rows) {
        OfficialLobbyLifecycle l;
        EXPECT_EQ(run(l, row.ticks, row.admitted, row.ready), row.last) << row.name;
        EXPECT_EQ(l.intermission, row.state) << row.name;
        const bool counting = row.last != OfficialLobbyTransition::Unchanged;
        EXPECT_EQ(l.phase, counting ? OfficialLobbyPhase::Countdown : OfficialLobbyPhase::Lobby)
            << row.name;
        if (counting) {
            EXPECT_EQ(l.countdown, 480u) << row.name;
        }
    }
}

TEST(OfficialLobbyLifecycle, OneTickNotReadyPutsReadyTicksBackToZero) {
    OfficialLobbyLifecycle l;
    run(l, 100, 2, 2);
    EXPECT_EQ(l.ready_ticks, 100u);
    run(l, 1, 2, 1);
    EXPECT_EQ(l.ready_ticks, 0u);
    EXPECT_EQ(run(l, 179, 2, 2), OfficialLobbyTransition::Unchanged);
    EXPECT_EQ(*l.advance_fixed_tick(2, 2), OfficialLobbyTransition::CountdownStarted);
}

TEST(OfficialLobbyLifecycle, ALobbyWhoseLastPlayerLeavesKeepsItsLobbyTicks) {
    OfficialLobbyLifecycle m;
    run(m, 500, 1, 0);
    EXPECT_EQ(run(m, 99, 0, 0), OfficialLobbyTransition::Unchanged);
    EXPECT_EQ(m.ready_ticks, 0u);
    EXPECT_EQ(*m.advance_fixed_tick(0, 0), OfficialLobbyTransition::CountdownStarted);
}

TEST(OfficialLobbyLifecycle, ImpossibleCountsAreRefusedAndChangeNothing) {
    OfficialLobbyLifecycle l;
    run(l, 10, 1, 0);
    const auto before = l;
    EXPECT_EQ(l.advance_fixed_tick(25, 0).error(), OfficialLobbyError::ReadinessCounts);
    EXPECT_EQ(l.advance_fixed_tick(2, 3).error(), OfficialLobbyError::ReadinessCounts);
    EXPECT_EQ(l, before);
    EXPECT_EQ(lifecycle::to_string(OfficialLobbyError::ReadinessCounts),
              "official lobby readiness counts are invalid");
}

TEST(OfficialLobbyLifecycle, ACountdownGivesFiftySevenHoldTicksThenFourHundredTwentyThreeMotion) {
    OfficialLobbyLifecycle l;
    run(l, 600, 0, 0);
    ASSERT_EQ(l.phase, OfficialLobbyPhase::Countdown);
    int hold = 0;
    int motion = 0;
    while (l.phase == OfficialLobbyPhase::Countdown) {
        const auto gate = l.gate();
        (gate == RuntimeTickGate::Hold ? hold : motion) += 1;
        ASSERT_NE(gate, RuntimeTickGate::Full);
        ASSERT_TRUE(l.advance_fixed_tick(0, 0));
    }
    EXPECT_EQ(hold, 57);
    EXPECT_EQ(motion, 423);
    EXPECT_EQ(l.phase, OfficialLobbyPhase::Match);
    EXPECT_EQ(l.gate(), RuntimeTickGate::Full);
    EXPECT_EQ(run(l, 5000, 0, 0), OfficialLobbyTransition::Unchanged);
    EXPECT_EQ(l.phase, OfficialLobbyPhase::Match);
    l.enter_post_match();
    EXPECT_EQ(l.gate(), RuntimeTickGate::Hold);
}

TEST(OfficialLobbyLifecycle, TwoCyclesSwapTheSidesAndBack) {
    OfficialLobbyLifecycle l;
    for (int cycle = 1; cycle <= 2; ++cycle) {
        run(l, 600, 0, 0);
        run(l, 480, 0, 0);
        l.enter_post_match();
        EXPECT_EQ(run(l, 600, 0, 0), OfficialLobbyTransition::ReturnedToLobby);
        EXPECT_EQ(l.phase, OfficialLobbyPhase::Lobby);
        EXPECT_EQ(l.intermission, OfficialIntermissionState::Waiting);
        EXPECT_EQ(l.side_swap, cycle == 1 ? 1 : 0);
        EXPECT_EQ(l.lobby_ticks, 0u);
    }
}

TEST(OfficialLobbyLifecycle, CountdownMillis) {
    const auto runtime = drav_runtime::DravRuntime::client_defaults();
    OfficialLobbyLifecycle l;
    run(l, 600, 0, 0);
    EXPECT_EQ(authoritative_lobby_countdown_millis(runtime, l), 8000u);
    OfficialLobbyLifecycle r;
    run(r, 1, 2, 2);
    EXPECT_EQ(authoritative_lobby_countdown_millis(runtime, r), 2983u);
    OfficialLobbyLifecycle e;
    run(e, 10, 0, 0);
    EXPECT_EQ(authoritative_lobby_countdown_millis(runtime, e), 590u * 1000u / 60u);
    OfficialLobbyLifecycle m;
    m.phase = OfficialLobbyPhase::Match;
    EXPECT_EQ(authoritative_lobby_countdown_millis(runtime, m), 0u);  // no match held
}

}  // namespace

}  // namespace trusted_lan_lifecycle_test
