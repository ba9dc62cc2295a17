/*
 * Exercises the bot safety monitor and what follows from its reports: progress strikes, recovery
 * leases, the escalation ladder, launch corridors, activity stalls and the application of recovery
 * effects to a mission. Most monitor tests feed hand-made observations tick by tick to one
 * BotSafety, whose progress, lease and escalation state carries over between calls. A Pilot
 * observes first and then records its command, so that command can only influence later
 * observations. The last test uses a real scenario and director, because a replan depends on the
 * assignment the director currently holds.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "drav_simulation_ai/mission.h"
#include "drav_simulation_ai/navigation.h"
#include "drav_simulation_ai/safety.h"
#include "drav_simulation_ai/team_director.h"
#include "power_grid/scenario.h"

namespace drav_simulation_ai {
namespace safety_test {

namespace {

namespace pg = drav_simulation::power_grid;

// A 64 × 64 grid of 10-unit tiles (centre 320, 320) with the pad at (40, 320): the corridor runs
// along +x and clears at x = 75.
BotSafetyObservation observation(std::uint64_t tick, float x, float z) {
    BotSafetyObservation o;
    o.pad_x = 40.0F;
    o.pad_z = 320.0F;
    o.grid_width = 64;
    o.grid_height = 64;
    o.tile_size = 10;
    // Half a cell: a ship can move this far and still be in the same cell, which the escalation
    // test relies on.
    o.escalation_cell = 40.0F;
    o.escalation_distance = 20.0F;
    o.tick = tick;
    o.x = x;
    o.z = z;
    o.available_energy_milli = 20000;
    return o;
}

// Drives one monitor with a ship that never moves unless a test edits base. Every tick copies base
// and changes only the tick number, so a test varies one condition by setting a field before or
// between runs.
struct Pilot {
    BotSafety safety;
    BotSafetyObservation base = observation(0, 200.0F, 200.0F);
    TranslationCommand command = TranslationCommand::Forward;

    Pilot() { base.launch_context = false; }  // corridor cleared on the first observation

    // Uses EXPECT because ASSERT macros need a function returning void. A failed observation is
    // therefore reported and replaced by a default report, and the run goes on.
    BotSafetyReport tick(std::uint64_t t) {
        BotSafetyObservation o = base;
        o.tick = t;
        const auto report = safety.observe(o);
        EXPECT_TRUE(report.has_value());
        BotCommand finished;
        finished.translation = command;
        safety.record_command(finished);
        return report.value_or(BotSafetyReport{});
    }
    // Runs ticks from..to (inclusive) and returns the first stuck report's tick, if any.
    std::optional<std::uint64_t> first_stuck(std::uint64_t from, std::uint64_t to,
                                             BotSafetyReport* stuck = nullptr) {
        // Monitor state persists after the return, so a caller looking for the next event
        // continues at the returned tick plus one.
        for (std::uint64_t t = from; t <= to; ++t) {
            const BotSafetyReport r = tick(t);
            if (r.verdict == ProgressVerdict::Stuck) {
                if (stuck) *stuck = r;
                return t;
            }
        }
        return std::nullopt;
    }
};

// A window lasts 60 ticks, so the verdict falls at 2 * 60 = 120 with 20,000 energy and at 6 * 60 =
// 360 with none. In between, 40 / 11.5 is about 3.48, rounded up to 4 windows, hence 240.
TEST(BotSafety, StuckAfterTwoWindowsWithEnergyAndSixWithout) {
    Pilot full;
    EXPECT_EQ(full.first_stuck(0, 400), 120u);
    Pilot empty;
    empty.base.available_energy_milli = 0;
    BotSafetyReport report;
    EXPECT_EQ(empty.first_stuck(0, 400, &report), 360u);
    EXPECT_EQ(report.recovery_ordinal, 1u);
    // The stuck report already shows the strikes reset, so the next recovery has to collect its
    // own.
    EXPECT_EQ(report.strikes, 0u);
    Pilot half;
    half.base.available_energy_milli = 10000;  // ceil(40e6 / 11.5e6) = 4
    EXPECT_EQ(half.first_stuck(0, 400), 240u);
}

TEST(BotSafety, IdlingInAClearedCorridorCollectsNoStrikes) {
    Pilot idle;
    idle.command = TranslationCommand::Idle;
    // Covers ten windows of 60 ticks, well past the two after which the same ship commanding
    // Forward would be stuck.
    for (std::uint64_t t = 0; t <= 600; ++t) {
        const BotSafetyReport r = idle.tick(t);
        EXPECT_NE(r.verdict, ProgressVerdict::Strike);
        EXPECT_NE(r.verdict, ProgressVerdict::Stuck);
        // Tick 60 closes the first window; its Idle verdict shows that the window was judged and
        // excused, not skipped.
        if (t == 60) {
            EXPECT_EQ(r.verdict, ProgressVerdict::Idle);
        }
    }
    EXPECT_EQ(idle.safety.progress.strikes, 0u);
}

TEST(BotSafety, PilotsStartWithOppositeManoeuvres) {
    // Even and odd pilots turn opposite ways while reversing, so two neighbours blocking each
    // other do not mirror the same turn. The larger numbers show that parity decides, not the
    // particular pilot.
    for (std::uint8_t pilot : {0, 1, 6, 7}) {
        Pilot p;
        p.base.pilot = pilot;
        BotSafetyReport stuck;
        ASSERT_TRUE(p.first_stuck(0, 200, &stuck).has_value());
        EXPECT_EQ(stuck.directive.kind, SafetyDirectiveKind::CollisionRecovery);
        EXPECT_EQ(stuck.directive.translation, TranslationCommand::Reverse);
        EXPECT_EQ(stuck.directive.yaw,
                  pilot % 2 == 0 ? YawCommand::TurnNegative : YawCommand::TurnPositive);
        EXPECT_EQ(stuck.effect.kind, kRecoveryRetry);
        EXPECT_EQ(stuck.effect.reason, 9u);
        // The lease runs for 75 ticks, then ends.
        EXPECT_EQ(p.tick(194).directive.kind, SafetyDirectiveKind::CollisionRecovery);
        // The stuck report came at tick 120 and the end is exclusive: 120 + 75 = 195 is the first
        // tick without the lease, and 194 the last with it.
        EXPECT_EQ(p.tick(195).directive.kind, SafetyDirectiveKind::None);
        // An ended lease holds 255 as its yaw, meaning no turn is stored.
        EXPECT_EQ(p.safety.lease.yaw, 255u);
    }
}

// Repeated stuck events at one place with one mission climb from retry to reroute to replan, and
// further events repeat the replan.
TEST(BotSafety, EscalationLadderRestartsFarAway) {
    Pilot p;
    p.base.mission_key = {0, 0, 5};
    std::vector<RecoveryEffect> effects;
    std::uint64_t t = 0;
    for (int event = 0; event < 4; ++event) {
        BotSafetyReport stuck;
        const auto at = p.first_stuck(t, t + 200, &stuck);
        ASSERT_TRUE(at.has_value());
        effects.push_back(stuck.effect);
        // Continues right after the event, so the next one needs two fresh windows.
        t = *at + 1;
    }
    EXPECT_EQ(effects[0].kind, kRecoveryRetry);
    EXPECT_EQ(effects[1].kind, kRecoveryReroute);
    EXPECT_EQ(effects[1].reason, 12u);
    // The replan effect starts with the mission key set above, {0, 0, 5}, which tells the receiver
    // which assignment to give up.
    EXPECT_EQ(effects[2], (RecoveryEffect{0, 0, 5, 13, 9}));
    EXPECT_EQ(effects[3], effects[2]);
    // Four events leave one repeat, the fourth, and two escalations, the third and fourth.
    EXPECT_EQ(p.safety.escalation.repeats, 1u);
    EXPECT_EQ(p.safety.escalation.escalations, 2u);

    // Two tiles away in the same cell: the ladder starts again.
    p.base.x = 200.0F;
    // The move is exactly 20 units, equal to escalation_distance, so the limit is inclusive. Both
    // 200 / 40 = 5 and 220 / 40 = 5.5 fall in cell 5, so distance alone causes the restart.
    p.base.z = 220.0F;
    BotSafetyReport stuck;
    ASSERT_TRUE(p.first_stuck(t, t + 300, &stuck).has_value());
    EXPECT_EQ(stuck.effect.kind, kRecoveryRetry);

    // With the cap a third event reroutes instead of replanning.
    Pilot capped;
    capped.base.mission_key = {0, 0, 5};
    capped.base.escalation_cap = true;
    t = 0;
    for (int event = 0; event < 3; ++event) {
        ASSERT_TRUE(capped.first_stuck(t, t + 200, &stuck).has_value());
        // Event n falls on tick n * 120, so this is the tick after it: 121 after the first, 241
        // after the second.
        t = stuck.recovery_ordinal * 120 + 1;
    }
    EXPECT_EQ(stuck.effect.kind, kRecoveryReroute);
}

// The distance is measured from the pad along the corridor: 3.5 tiles * 10 = 35 units, so 40 + 35
// = 75 clears and 74.9 still steers.
TEST(LaunchCorridor, ClearsAtThreeAndAHalfTiles) {
    LaunchCorridor corridor;
    BotSafetyObservation o = observation(0, 74.9F, 320.0F);
    const auto steer = corridor.update(o);
    ASSERT_TRUE(steer.has_value());
    EXPECT_EQ(steer->kind, CorridorOutcomeKind::Steer);
    EXPECT_EQ(steer->yaw, YawCommand::TurnNegative);  // the goal lies on the ship's +X side
    // The ship turns in place first; thrust before it faces the corridor would push it off the
    // line.
    EXPECT_EQ(steer->translation, TranslationCommand::Idle);
    o.orientation = {0.70710677F, 0.0F, 0.70710677F, 0.0F};  // facing +x
    // Repeating an observation gives a steady answer, since steering depends on the pose and not
    // on the number of calls.
    EXPECT_EQ(corridor.update(o)->yaw, YawCommand::Steady);
    EXPECT_EQ(corridor.update(o)->translation, TranslationCommand::Forward);
    o.x = 75.0F;
    const auto cleared = corridor.update(o);
    EXPECT_EQ(cleared->kind, CorridorOutcomeKind::Cleared);
    EXPECT_EQ(cleared->distance, 35.0F);
    EXPECT_EQ(corridor.clear_count, 1u);
    // Clearing is latched: even back behind the pad, the corridor gives no more steering and is
    // not counted again.
    o.x = 0.0F;
    EXPECT_EQ(corridor.update(o)->kind, CorridorOutcomeKind::Nothing);

    // A pad right of the centre runs along -x; one below it along +z.
    LaunchCorridor other;
    BotSafetyObservation right = observation(0, 500.0F, 320.0F);
    // The ship is 600 - 500 = 100 units along -x, beyond the 35 needed, so the first update
    // already clears.
    right.pad_x = 600.0F;
    EXPECT_EQ(other.update(right)->kind, CorridorOutcomeKind::Cleared);
    LaunchCorridor below;
    BotSafetyObservation south = observation(0, 320.0F, 35.0F);
    south.pad_x = 320.0F;
    // The pad is 320 units off centre in z and 0 in x, so the z axis is chosen. The ship at z = 35
    // sits exactly on the limit.
    south.pad_z = 0.0F;
    EXPECT_EQ(below.update(south)->kind, CorridorOutcomeKind::Cleared);
}

TEST(BotSafety, ALiveLeaseOverridesTheCorridor) {
    BotSafety safety;
    std::optional<BotSafetyReport> stuck;
    std::uint64_t t = 0;
    // Sitting on its pad with the corridor uncleared, the ship collects strikes even idle.
    for (; t <= 200 && !stuck; ++t) {
        // No command is ever recorded here, so the strikes come from the pending launch and not
        // from commanded motion.
        const auto r = safety.observe(observation(t, 40.0F, 320.0F));
        ASSERT_TRUE(r.has_value());
        if (r->verdict == ProgressVerdict::Stuck)
            stuck = *r;
        else
            EXPECT_EQ(r->directive.kind, SafetyDirectiveKind::LaunchClearance);
    }
    ASSERT_TRUE(stuck.has_value());
    // The report still carries the corridor's steering, but the directive comes from the lease;
    // both are computed and the lease wins.
    EXPECT_EQ(stuck->corridor.kind, CorridorOutcomeKind::Steer);
    EXPECT_EQ(stuck->directive.kind, SafetyDirectiveKind::CollisionRecovery);
    // The lease end is exclusive, so end - 1 still recovers and end itself returns control to the
    // corridor.
    const std::uint64_t end = safety.lease.end;
    EXPECT_EQ(safety.observe(observation(end - 1, 40.0F, 320.0F))->directive.kind,
              SafetyDirectiveKind::CollisionRecovery);
    EXPECT_EQ(safety.observe(observation(end, 40.0F, 320.0F))->directive.kind,
              SafetyDirectiveKind::LaunchClearance);
}

// An observation is all or nothing. Each refused input is followed by a comparison of the whole
// monitor with a copy taken before it.
TEST(BotSafety, AFailedObservationLeavesTheMonitorUnchanged) {
    BotSafety safety;
    // A successful first observation gives the monitor real state, so a failure that reset it
    // would be noticed too.
    ASSERT_TRUE(safety.observe(observation(0, 40.0F, 320.0F)).has_value());
    BotSafetyObservation bad = observation(1, 40.0F, 320.0F);
    bad.tile_size = 0;
    const BotSafety before = safety;
    const auto grid = safety.observe(bad);
    ASSERT_FALSE(grid.has_value());
    EXPECT_EQ(to_string(grid.error()),
              "launch corridor: launch corridor requires a positive 16-bit grid");
    EXPECT_EQ(safety, before);

    bad = observation(2, 40.0F, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(to_string(safety.observe(bad).error()),
              "launch corridor: planar displacement must be finite");
    EXPECT_EQ(safety, before);

    // A lease that already saw a later ordinal refuses the new one.
    Pilot p;
    // Recovery ordinals must increase. A fresh monitor issues ordinal 1 for its first event, which
    // cannot follow 5.
    p.safety.lease.previous_ordinal = 5;
    // Stops at tick 119, one short of the stuck verdict, so the snapshot below is taken just
    // before the refused step.
    for (std::uint64_t t = 0; t < 120; ++t)
        p.tick(t);
    const BotSafety held = p.safety;
    BotSafetyObservation o = p.base;
    o.tick = 120;
    // Calls observe directly because Pilot::tick expects success. The error arises only after
    // progress has found the ship stuck, so the equality below also proves that this earlier step
    // was discarded.
    const auto order = p.safety.observe(o);
    ASSERT_FALSE(order.has_value());
    EXPECT_EQ(to_string(order.error()),
              "collision lease: collision recovery ordinal 1 does not follow 5");
    EXPECT_EQ(p.safety, held);
}

// Each kind supplies the prefix before the colon, and extra fields choose the detail: lease_expiry
// selects the expiry text instead of the ordinal one, and corridor.kind selects the corridor text.
TEST(BotSafetyError, Texts) {
    EXPECT_EQ(to_string(BotSafetyError{BotSafetyErrorKind::Activity}),
              "activity observation: bot activity counter overflow");
    EXPECT_EQ(to_string(BotSafetyError{BotSafetyErrorKind::CollisionProgress}),
              "collision progress: collision-progress recovery counter overflow");
    EXPECT_EQ(to_string(BotSafetyError{BotSafetyErrorKind::RecoveryEscalation}),
              "recovery escalation: recovery counter overflow");
    BotSafetyError expiry{BotSafetyErrorKind::CollisionLease};
    expiry.lease_expiry = true;
    EXPECT_EQ(to_string(expiry), "collision lease: collision recovery expiry tick overflow");
    BotSafetyError clear{BotSafetyErrorKind::LaunchCorridor};
    clear.corridor.kind = LaunchCorridorErrorKind::ClearCounterOverflow;
    EXPECT_EQ(to_string(clear), "launch corridor: launch clear counter overflow");
    EXPECT_EQ(to_string(BotActivity::InactiveRound), "inactive_round");
    EXPECT_EQ(to_string(BotActivity::StuckRecovery), "stuck_recovery");
    EXPECT_EQ(to_string(BotActivity::NoAssignmentNoTarget), "no_assignment_no_target");
}

TEST(ActivityLiveness, StallsOfTravelWithoutMotionIntent) {
    ActivityLiveness liveness;
    // Behaviour 7 is activity 13: no assignment, no target.
    ActivityObservation o{0, 10.0F, 10.0F, 60, 2, 255, 7, false};
    ASSERT_TRUE(liveness.observe(o).has_value());
    EXPECT_EQ(liveness.activity, 13u);
    bool episode_reported = false;
    // Position and behaviour stay fixed while only the tick advances. The observation at tick 0 is
    // the baseline, so ticks 1 to 130 count as 130 stalled ticks.
    for (std::uint64_t t = 1; t <= 130; ++t) {
        o.tick = t;
        const auto step = liveness.observe(o);
        ASSERT_TRUE(step.has_value());
        // Samples the flag at tick 120 only, where the stall becomes an episode; the loop runs on
        // to show that the ten later ticks open no second one.
        if (t == 120) episode_reported = step->report_due;
    }
    EXPECT_TRUE(episode_reported);
    EXPECT_EQ(liveness.stall_episodes, 1u);
    EXPECT_EQ(liveness.longest_travel_stall, 130u);
    EXPECT_EQ(liveness.stationary_ticks, 130u);
    o.tick = 131;
    o.x = 20.0F;  // moved
    const auto ended = liveness.observe(o);
    // Motion closes the episode with a report of its own and resets the running count.
    EXPECT_TRUE(ended->stall_ended);
    EXPECT_TRUE(ended->report_due);
    EXPECT_EQ(liveness.travel_stall_ticks, 0u);
    // A change of activity is a transition.
    o.tick = 132;
    o.safety_phase = 1;
    ASSERT_TRUE(liveness.observe(o).has_value());
    EXPECT_EQ(liveness.transition_from, 13u);
    EXPECT_EQ(liveness.transition_to, 3u);
    // The total is 1, so the first observation, which set activity 13, was not counted as a
    // transition.
    EXPECT_EQ(liveness.transitions, 1u);
}

TEST(RecoveryEffectApplier, RetryRerouteAndReplan) {
    pg::testing::MatchScenario scenario;
    auto director = *TeamDirector::create(0, 8);
    const PowerGridObjective objective{50, pg::ObjectiveDirective::expand(pg::testing::s(1))};
    const std::vector<BotSnapshot> roster = {BotSnapshot{0, 0, 3, BotRole::Builder}};
    const std::vector<PowerGridObjective> candidates = {objective};
    // Planning has to come first: it creates the assignment for bot 3 that the mission then copies
    // and that a replan is checked against.
    ASSERT_TRUE(director.plan(scenario.match(), roster, candidates).has_value());
    ASSERT_FALSE(director.assignments()[3].empty());
    BotMissionCoordinator mission(3);
    ASSERT_TRUE(mission.sync_assignment(BotAssignment::of(director.assignments()[3], 3)));
    Navigator navigator;
    const std::uint64_t events = mission.tracker().mission_events;

    auto outcome = mission.apply_recovery_effect({kRecoveryRetry, 9}, navigator, director);
    EXPECT_EQ(outcome, (RecoveryOutcome{RecoveryOutcomeKind::Retried, 9}));
    EXPECT_EQ(mission.tracker().mission_events, events + 1);
    // A retry counts as a mission event but leaves the neighbour rotation alone; a reroute
    // advances it, so the navigator tries neighbours in another order.
    EXPECT_EQ(navigator.neighbour_rotation(), 0u);
    outcome = mission.apply_recovery_effect({kRecoveryReroute, 12}, navigator, director);
    EXPECT_EQ(outcome, (RecoveryOutcome{RecoveryOutcomeKind::Reroute, 12}));
    EXPECT_EQ(navigator.neighbour_rotation(), 1u);
    EXPECT_EQ(mission.tracker().reason, 12u);

    // A key the director no longer assigns falls back to a reroute.
    outcome = mission.apply_recovery_effect({0, 0, 6}, navigator, director);
    EXPECT_EQ(outcome, (RecoveryOutcome{RecoveryOutcomeKind::Reroute, 9}));
    // The fallback keeps the current assignment, since the key named a different one.
    EXPECT_TRUE(mission.assignment().has_value());

    // Builds the key from the planned objective itself, so this time it matches the director's
    // assignment and the replan goes through.
    const MissionKey key = MissionKey::of(ObjectiveTarget::from(objective.directive));
    outcome =
        mission.apply_recovery_effect({key.kind, key.sub_key, key.index}, navigator, director);
    EXPECT_EQ(outcome, (RecoveryOutcome{RecoveryOutcomeKind::Replan, 13}));
    EXPECT_EQ(mission.tracker().phase, MissionPhase::Complete);
    // Each of the four effects added one event. The rotation ends at 3 because everything but the
    // retry advanced it.
    EXPECT_EQ(mission.tracker().mission_events, events + 4);
    EXPECT_FALSE(mission.assignment().has_value());
    // The director remembers the rejection for bot 3, so the abandoned objective is marked for
    // that bot.
    EXPECT_TRUE(director.recovery_rejected(3, objective));
    EXPECT_EQ(navigator.neighbour_rotation(), 3u);

    // At the maximum, even a retry's single increment overflows. The effect must then fail with
    // the tracker untouched, not wrap to 0.
    mission.tracker_mut().mission_events = std::numeric_limits<std::uint64_t>::max();
    const MissionTracker before = mission.tracker();
    const auto overflow = mission.apply_recovery_effect({kRecoveryRetry, 9}, navigator, director);
    ASSERT_FALSE(overflow.has_value());
    EXPECT_EQ(to_string(overflow.error()), "mission counter overflowed");
    EXPECT_EQ(mission.tracker(), before);
}

}  // namespace
}  // namespace safety_test
}  // namespace drav_simulation_ai
