/*
 * Drives a BotMissionCoordinator through assignments and observations and reads back its tracker.
 * sync_assignment decides whether a mission is kept, refreshed, replaced or released; observe then
 * turns distance, elapsed time and line of sight into a phase and a secured flag, and a tactical
 * diversion counts down on the same elapsed time. The order matters, since observing or diverting
 * without an assignment is an error. Time advances by the milliseconds given to observe, so a
 * timer can be stopped one millisecond before its end.
 */
#include <gtest/gtest.h>

#include "drav_simulation_ai/mission.h"

namespace drav_simulation_ai {
namespace mission_test {

namespace {

namespace pg = drav_simulation::power_grid;

// The defaults make two calls with the same bot and directive equal, which the Unchanged case
// needs; raising the revision alone is enough for a refresh.
BotAssignment slot(std::uint8_t bot, ObjectiveDirective directive, std::uint64_t revision = 1,
                   AssignmentMode mode = AssignmentMode::Scored, std::uint16_t priority = 50) {
    BotAssignment assignment;
    assignment.revision = revision;
    assignment.objective = PowerGridObjective{priority, directive};
    assignment.bot = bot;
    assignment.mode = mode;
    return assignment;
}

ObjectiveDirective cut(std::uint16_t socket, std::uint8_t weight = 2) {
    return ObjectiveDirective::cut(pg::SocketIndex{socket}, weight, pg::CutStatus::ExposedRelay,
                                   false);
}

// Squares the distance, as an observation carries squared distances: at(151, 16) holds 22,801. The
// radius is passed on as a plain length.
MissionObservation at(std::uint64_t distance, std::uint32_t elapsed_ms, bool line_clear = true,
                      std::uint32_t radius = 100) {
    return MissionObservation{distance * distance, elapsed_ms, radius,
                              static_cast<std::uint8_t>(line_clear ? 1 : 0)};
}

// A new coordinator has the phase Complete although no mission has run, so that phase alone does
// not mean one was finished. Syncing an empty assignment changes nothing, and an assignment for
// another bot is refused; the serial still at 0 shows that neither started a mission.
TEST(BotMissionCoordinator, StartsWithoutAMission) {
    BotMissionCoordinator coordinator(3);
    EXPECT_EQ(coordinator.tracker().phase, MissionPhase::Complete);
    EXPECT_EQ(coordinator.tracker().reason, 255);
    EXPECT_EQ(coordinator.sync_assignment(BotAssignment{}).value().kind,
              AssignmentSyncKind::Unchanged);
    EXPECT_EQ(coordinator.tracker().mission_serial, 0u);
    EXPECT_EQ(to_string(coordinator.observe(at(0, 16)).error()),
              "mission coordinator has no assignment");
    EXPECT_EQ(coordinator.request_tactical_diversion().error().kind,
              MissionCoordinatorErrorKind::NoAssignment);
    const auto mismatch = coordinator.sync_assignment(slot(5, cut(4)));
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(to_string(mismatch.error()),
              "mission coordinator for bot 3 received assignment for bot 5");
    EXPECT_EQ(coordinator.tracker().mission_serial, 0u);
    EXPECT_EQ(to_string(BotMissionCoordinatorError{MissionCoordinatorErrorKind::ProgressOutOfRange,
                                                   1001}),
              "mission progress 1001 exceeds 1000 permille");
    EXPECT_EQ(to_string(MissionPhase::Approach), "approach");
}

// An equal assignment is Unchanged. A new revision or weight on socket 4 is Refreshed, which
// stores the new directive but keeps the serial. Socket 5 is another target, so it is Rebound with
// a new serial. A release raises the serial as well, giving 3 after two rebinds and one release.
TEST(BotMissionCoordinator, RefreshesOnTheSameTargetAndRebindsOnAnother) {
    BotMissionCoordinator coordinator(3);
    const auto first = coordinator.sync_assignment(slot(3, cut(4))).value();
    EXPECT_EQ(first.kind, AssignmentSyncKind::Rebound);
    EXPECT_FALSE(first.previous.present());
    EXPECT_EQ(coordinator.tracker().reason, 0);
    EXPECT_EQ(coordinator.tracker().phase, MissionPhase::Travel);
    EXPECT_EQ(coordinator.tracker().mission_serial, 1u);

    EXPECT_EQ(coordinator.sync_assignment(slot(3, cut(4))).value().kind,
              AssignmentSyncKind::Unchanged);
    // A new revision, or other Cut flags on the same socket: the same target.
    EXPECT_EQ(coordinator.sync_assignment(slot(3, cut(4), 2)).value().kind,
              AssignmentSyncKind::Refreshed);
    // The revision stays at 2 while the weight goes from 2 to 6, so a refresh does not depend on
    // the revision alone.
    EXPECT_EQ(coordinator.sync_assignment(slot(3, cut(4, 6), 2)).value().kind,
              AssignmentSyncKind::Refreshed);
    EXPECT_EQ(coordinator.assignment()->objective.directive.weight, 6);
    EXPECT_EQ(coordinator.tracker().mission_serial, 1u);

    const auto moved = coordinator.sync_assignment(slot(3, cut(5), 3)).value();
    EXPECT_EQ(moved.kind, AssignmentSyncKind::Rebound);
    EXPECT_EQ(moved.previous, ObjectiveTarget::from(cut(4)));
    EXPECT_EQ(coordinator.tracker().reason, 11);
    EXPECT_EQ(coordinator.tracker().mission_serial, 2u);

    const auto released = coordinator.sync_assignment(BotAssignment{}).value();
    EXPECT_EQ(released.kind, AssignmentSyncKind::Released);
    EXPECT_EQ(released.previous, ObjectiveTarget::from(cut(5)));
    EXPECT_EQ(coordinator.tracker().phase, MissionPhase::Complete);
    EXPECT_FALSE(coordinator.tracker().target.present());
    EXPECT_EQ(coordinator.tracker().mission_serial, 3u);
    EXPECT_EQ(coordinator.tracker().mission_events, 3u);
}

// The radius is 100. Becoming secured takes a distance within it, while staying secured allows up
// to 115. So 110 gives false before the bot has been inside, true after it, and false again once
// 116 has broken it. Without the wider outer limit a bot drifting about the edge would keep
// switching between Execute and Approach.
TEST(BotMissionCoordinator, InsideHasHysteresisUpToAFifteenthMore) {
    BotMissionCoordinator coordinator(0);
    ASSERT_TRUE(coordinator.sync_assignment(slot(0, ObjectiveDirective::expand(pg::SocketIndex{2})))
                    .has_value());
    EXPECT_FALSE(coordinator.observe(at(110, 16)).value().secured);
    EXPECT_EQ(coordinator.tracker().phase, MissionPhase::Approach);
    EXPECT_TRUE(coordinator.observe(at(100, 16)).value().secured);
    EXPECT_EQ(coordinator.tracker().phase, MissionPhase::Execute);
    EXPECT_TRUE(coordinator.observe(at(110, 16)).value().secured);
    EXPECT_TRUE(coordinator.observe(at(115, 16)).value().secured);
    EXPECT_FALSE(coordinator.observe(at(116, 16)).value().secured);
    EXPECT_FALSE(coordinator.observe(at(110, 16)).value().secured);
    // At 151 the phase falls back past Approach to Travel, and the tracker keeps the squared
    // distance it was given.
    EXPECT_EQ(coordinator.observe(at(151, 16)).value().secured, false);
    EXPECT_EQ(coordinator.tracker().phase, MissionPhase::Travel);
    EXPECT_EQ(coordinator.tracker().last_distance, 151u * 151u);
}

// Being secured with a clear line sets the grace to 1250 ms, and blocked time is taken from it.
// 1200 ms leaves 50, so the cut stays secured; 1250 leaves 0, and the phase returns to Approach
// although the bot is still 50 from the target, well within the radius.
TEST(BotMissionCoordinator, ABlockedLineOfSightKeepsACutSecuredForItsGrace) {
    for (const std::uint32_t blocked_ms : {1200u, 1250u}) {
        BotMissionCoordinator coordinator(0);
        ASSERT_TRUE(coordinator.sync_assignment(slot(0, cut(4))).has_value());
        EXPECT_TRUE(coordinator.observe(at(50, 16)).value().secured);
        EXPECT_EQ(coordinator.tracker().sight_grace_ms, 1250u);
        const auto outcome = coordinator.observe(at(50, blocked_ms, false)).value();
        EXPECT_EQ(outcome.secured, blocked_ms == 1200) << blocked_ms;
        EXPECT_EQ(coordinator.tracker().phase,
                  blocked_ms == 1200 ? MissionPhase::Execute : MissionPhase::Approach);
    }
    // Outside with the line clear the grace only runs down.
    BotMissionCoordinator coordinator(0);
    ASSERT_TRUE(coordinator.sync_assignment(slot(0, cut(4))).has_value());
    ASSERT_TRUE(coordinator.observe(at(50, 16)).has_value());
    // A distance of 140 is beyond the outer limit of 115, so this observation does not refill the
    // grace: 1250 - 250 = 1000.
    ASSERT_TRUE(coordinator.observe(at(140, 250)).has_value());
    EXPECT_EQ(coordinator.tracker().sight_grace_ms, 1000u);
}

// Runs the cycle Idle, Diverted, Cooldown, Idle, with the timers counted down by observe. For a
// cut, the finished cycle clears diversion_used, so a second diversion can start.
TEST(BotMissionCoordinator, PresenceDiversionsRunThenCoolDown) {
    BotMissionCoordinator coordinator(0);
    ASSERT_TRUE(coordinator.sync_assignment(slot(0, cut(4))).has_value());
    ASSERT_TRUE(coordinator.observe(at(300, 16)).has_value());
    EXPECT_TRUE(coordinator.unsecured());
    EXPECT_TRUE(coordinator.request_tactical_diversion().value());
    EXPECT_EQ(coordinator.diversion_state(), DiversionState::Diverted);
    EXPECT_EQ(coordinator.diversion_kind(), 7);
    EXPECT_EQ(coordinator.diversion_count(), 1u);
    EXPECT_FALSE(coordinator.observe(at(300, 1000)).value().diversion_expired);
    // A request while diverted renews the timer without counting.
    EXPECT_TRUE(coordinator.request_tactical_diversion().value());
    EXPECT_EQ(coordinator.diversion_timer_ms(), 1500u);
    EXPECT_EQ(coordinator.diversion_count(), 1u);
    // The renewed 1500 ms are now down to 1. Since the first request 2499 ms have passed without
    // expiry, which shows that the second one did restart the timer.
    EXPECT_FALSE(coordinator.observe(at(300, 1499)).value().diversion_expired);
    // Read just before the last millisecond, so that the check below proves expiry adds exactly
    // one event.
    const std::uint64_t events = coordinator.tracker().mission_events;
    EXPECT_TRUE(coordinator.observe(at(300, 1)).value().diversion_expired);
    EXPECT_EQ(coordinator.diversion_state(), DiversionState::Cooldown);
    EXPECT_EQ(coordinator.diversion_timer_ms(), 3000u);
    EXPECT_EQ(coordinator.tracker().reason, 8);
    EXPECT_EQ(coordinator.tracker().mission_events, events + 1);
    EXPECT_EQ(coordinator.diversion_expiries(), 1u);
    // In the cooldown a request starts a new diversion at once.
    ASSERT_TRUE(coordinator.observe(at(300, 2999)).has_value());
    // 2999 of the 3000 ms is still Cooldown. The last millisecond reaches Idle, and the request
    // after it counts as diversion 2.
    EXPECT_EQ(coordinator.diversion_state(), DiversionState::Cooldown);
    ASSERT_TRUE(coordinator.observe(at(300, 1)).has_value());
    EXPECT_EQ(coordinator.diversion_state(), DiversionState::Idle);
    EXPECT_FALSE(coordinator.diversion_used());
    EXPECT_TRUE(coordinator.request_tactical_diversion().value());
    EXPECT_EQ(coordinator.diversion_count(), 2u);
}

// A hangar defender at distance 0 with a clear line stays at Approach, where an expand or cut
// mission would be secured. Its diversion ends at the next observation, here after 16 ms, and goes
// to Idle without a cooldown. diversion_used then blocks further requests: waiting 5000 ms does
// not clear it, while a new target, the other side's hangar, does.
TEST(BotMissionCoordinator, DefendersStayAtApproachAndGetOneDiversion) {
    BotMissionCoordinator coordinator(1);
    ASSERT_TRUE(
        coordinator.sync_assignment(slot(1, ObjectiveDirective::defend_hangar(pg::PhysicalSide::A)))
            .has_value());
    ASSERT_TRUE(coordinator.observe(at(0, 16)).has_value());
    EXPECT_EQ(coordinator.tracker().phase, MissionPhase::Approach);
    EXPECT_FALSE(coordinator.tracker().secured);
    EXPECT_TRUE(coordinator.request_tactical_diversion().value());
    ASSERT_TRUE(coordinator.observe(at(0, 16)).has_value());
    EXPECT_EQ(coordinator.diversion_state(), DiversionState::Idle);
    EXPECT_TRUE(coordinator.diversion_used());
    EXPECT_FALSE(coordinator.request_tactical_diversion().value());
    ASSERT_TRUE(coordinator.observe(at(0, 5000)).has_value());
    EXPECT_FALSE(coordinator.request_tactical_diversion().value());
    EXPECT_EQ(coordinator.tracker().phase, MissionPhase::Approach);
    // A new objective clears the diversion.
    ASSERT_TRUE(
        coordinator.sync_assignment(slot(1, ObjectiveDirective::defend_hangar(pg::PhysicalSide::B)))
            .has_value());
    EXPECT_TRUE(coordinator.request_tactical_diversion().value());
}

// Covers a bot whose assignment is dropped and then given back unchanged. The coordinator has
// nothing left to compare it with, so the sync reports Rebound without a previous target, yet it
// must not restart the tracker.
TEST(BotMissionCoordinator, ARecoveryReplanRebindsWithoutPreviousTargetAndKeepsTheTracker) {
    BotMissionCoordinator coordinator(2);
    const BotAssignment assignment = slot(2, cut(4));
    ASSERT_TRUE(coordinator.sync_assignment(assignment).has_value());
    ASSERT_TRUE(coordinator.observe(at(10, 16)).has_value());
    coordinator.drop_assignment();
    // Phase and reason are set by hand as marks. A first binding puts the phase to Travel and the
    // reason to 0, so a tracker equal to before shows that this sync left it alone.
    coordinator.tracker_mut().phase = MissionPhase::Complete;
    coordinator.tracker_mut().reason = 5;
    const MissionTracker before = coordinator.tracker();
    const auto rebound = coordinator.sync_assignment(assignment).value();
    EXPECT_EQ(rebound.kind, AssignmentSyncKind::Rebound);
    EXPECT_FALSE(rebound.previous.present());
    EXPECT_EQ(coordinator.tracker(), before);
    // The kept tracker is still live: an observation inside the radius moves it from Complete to
    // Execute.
    EXPECT_EQ(coordinator.observe(at(10, 16)).value().secured, true);
    EXPECT_EQ(coordinator.tracker().phase, MissionPhase::Execute);
}

}  // namespace
}  // namespace mission_test
}  // namespace drav_simulation_ai
