/*
 * Pins down how holding a hangar root, or running out of time, ends a match. The capture tests
 * start from a disabled B hangar, place ships by their distance from its root, advance ticks and
 * compare the capture state with the recorded events. A count of 150 ticks either wins the match
 * or gives the hangar back to its owner. The timeout tests shorten the match and compare the two
 * teams' standings in a fixed order of fields. Ticks advance the counts, while registering or
 * moving a ship raises the sequence number that events carry.
 */
#include <gtest/gtest.h>

#include <vector>

#include "power_grid/scenario.h"

namespace drav_simulation::power_grid {
namespace captures_test {

namespace {

using testing::MatchScenario;
using testing::s;

// B's hangar (root at 1000, 0) disabled, with the attacking ship placed by the test.
class Captures : public ::testing::Test {
  protected:
    // Zero health is what opens a hangar to capture, so a ship placed in range starts counting on
    // the very first tick, with no combat needed beforehand.
    void SetUp() override { scenario.hangar(PhysicalSide::B).health = 0; }
    const HangarCaptureState& capture_b() {
        return scenario.match().capture_state(PhysicalSide::B);
    }
    MatchScenario scenario;
};

// The ship is exactly 90 units from the root, which still counts as inside. The first tick already
// scores 1, so 148 more give 149, shown as 149 * 1000 / 150 = 993 permille, and the tick after
// that wins.
TEST_F(Captures, AShipAt90UnitsCapturesInCaptureTicks) {
    const ActorHandle a = scenario.register_ship("a", Team::A, 1000, 90);
    scenario.tick();
    EXPECT_EQ(capture_b(), (HangarCaptureState{1, Team::A, true, a}));
    const auto started = scenario.events_of(MatchEventKind::CaptureStarted);
    ASSERT_EQ(started.size(), 1u);
    // The event fields start with tick, sequence and absorbed damage. The sequence is 1 because
    // registering the ship was the one command so far, and ticks do not raise it.
    EXPECT_EQ(started[0], (MatchEvent{1, 1, 0, MatchEventTarget::of_hangar(PhysicalSide::B),
                                      MatchEventKind::CaptureStarted, Team::A, a}));
    scenario.tick(148);
    EXPECT_FALSE(scenario.match().complete());
    EXPECT_EQ(scenario.match().capture(PhysicalSide::B).progress_permille, 993u);
    // The victory ends every transaction in flight.
    ASSERT_TRUE(scenario.match().reserve_guided_launch("a", Team::A, GuidedPayload::Kinetic));
    scenario.tick();
    const PowerGridMatch& match = scenario.match();
    ASSERT_TRUE(match.complete());
    EXPECT_EQ(match.tick(), 150u);
    EXPECT_EQ(match.winner(), Team::A);
    EXPECT_EQ(match.victory_reason(), VictoryReason::HangarCapture);
    EXPECT_EQ(match.territory_owner(), Team::A);
    EXPECT_EQ(match.network().hangar(PhysicalSide::B), (HangarState{0, Team::A}));
    EXPECT_EQ(match.network().socket(testing::kRootB).owner, Team::A);
    EXPECT_TRUE(match.network().socket(testing::kRootB).powered);
    // A winning capture keeps its final count, team and actor, unlike a reclaim, which clears the
    // count and the team.
    EXPECT_EQ(capture_b(), (HangarCaptureState{150, Team::A, true, a}));
    EXPECT_EQ(match.capture(PhysicalSide::B).progress_permille, 1000u);
    EXPECT_FALSE(scenario.ship("a").pending_guided_launch.has_value());
    EXPECT_EQ(scenario.ship("a").reserved_energy_milli, 0u);
    const auto done = scenario.events_of(MatchEventKind::BattleComplete);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], (MatchEvent{150, 1, 0, MatchEventTarget::of_hangar(PhysicalSide::B),
                                   MatchEventKind::BattleComplete, Team::A, a}));
    EXPECT_EQ(match.events()[match.events().size() - 1].kind, MatchEventKind::BattleComplete);
}

TEST_F(Captures, TheVictoryRedrawsTheGridWithoutRecordingItsTransitions) {
    scenario.stage_relay(s(6), Team::B);
    scenario.stage_relay(s(8), Team::B);
    // Checked before the capture, because the later loss of eligibility would mean nothing if the
    // relay had never been eligible.
    ASSERT_TRUE(scenario.match().network().socket(s(6)).relay_shield_eligible);
    scenario.register_ship("a", Team::A, 1000, 90);
    scenario.tick(150);
    const PowerGridMatch& match = scenario.match();
    ASSERT_TRUE(match.complete());
    // B's relays hung off the captured root: they lose power and shield, silently.
    EXPECT_FALSE(match.network().socket(s(6)).powered);
    EXPECT_FALSE(match.network().socket(s(6)).relay_shield_eligible);
    EXPECT_TRUE(scenario.events_of(MatchEventKind::RelayShieldExposed).empty());
    EXPECT_TRUE(match.network().relay_transitions().empty());
}

// One unit beyond the inclusive radius, and along the other axis than the 90 unit test. Together
// the two tests fix the boundary between 90 and 91.
TEST_F(Captures, At91UnitsNothingStarts) {
    scenario.register_ship("a", Team::A, 1091, 0);
    scenario.tick(20);
    EXPECT_FALSE(capture_b().team.has_value());
    EXPECT_TRUE(scenario.events_of(MatchEventKind::CaptureStarted).empty());
}

// An enemy in range freezes the count but does not clear it: 10 ticks are scored, the next 30 add
// nothing, and 5 more after the enemy steps back make 15. The enemy's range is the same inclusive
// 90 units, since it blocks at -90 and no longer does at -91.
TEST_F(Captures, AnEnemyNearbyPausesTheCount) {
    scenario.register_ship("a", Team::A, 1000, 50);
    scenario.register_ship("b", Team::B, 1500, 500);
    scenario.tick(10);
    scenario.move("b", 1000, -90);
    // Taken after the move, so the comparison below covers just the paused ticks and shows that a
    // pause records no event.
    const std::size_t events = scenario.events().size();
    scenario.tick(30);
    EXPECT_EQ(capture_b().progress_ticks, 10u);
    EXPECT_EQ(scenario.events().size(), events);
    scenario.move("b", 1000, -91);
    scenario.tick(5);
    EXPECT_EQ(capture_b().progress_ticks, 15u);
}

// A capture belongs to one ship, not to its team. The 20 ticks of the first ship are lost when it
// leaves, even though a teammate already stands inside the radius.
TEST_F(Captures, LeavingTheRadiusInterruptsAndAnotherShipStartsAfresh) {
    const ActorHandle first = scenario.register_ship("a1", Team::A, 1000, 50);
    scenario.register_ship("a2", Team::A, 1500, 500);
    scenario.tick(20);
    ASSERT_EQ(capture_b().actor, first);
    scenario.move("a2", 1050, 0);
    scenario.move("a1", 1200, 0);
    // This tick does nothing but interrupt. The second ship has to wait for the following tick,
    // where its own count begins at 1.
    scenario.tick();
    EXPECT_FALSE(capture_b().team.has_value());
    EXPECT_EQ(capture_b().progress_ticks, 0u);
    const auto interrupted = scenario.events_of(MatchEventKind::CaptureInterrupted);
    ASSERT_EQ(interrupted.size(), 1u);
    // The sequence is 4 from two registrations and two moves. Neither a team nor an actor is named
    // when a ship leaves the radius, whereas an interruption by destruction does name the actor.
    EXPECT_EQ(interrupted[0],
              (MatchEvent{21, 4, 0, MatchEventTarget::of_hangar(PhysicalSide::B),
                          MatchEventKind::CaptureInterrupted, std::nullopt, std::nullopt}));
    scenario.tick();
    // Handles are given out from zero in order of registration, so handle 1 is the second ship.
    EXPECT_EQ(capture_b(), (HangarCaptureState{1, Team::A, true, ActorHandle{1}}));
}

// With both teams in range and no capture running, neither side gets one. Once the enemy is
// destroyed, the remaining ship starts on the next tick.
TEST_F(Captures, ShipsOfBothTeamsStartNothing) {
    scenario.register_ship("a", Team::A, 1000, 50);
    scenario.register_ship("b", Team::B, 1000, -50);
    scenario.tick(10);
    EXPECT_FALSE(capture_b().team.has_value());
    // An inactive enemy does not count.
    ASSERT_TRUE(scenario.command("b", command::DestroyShip{Team::B}));
    scenario.tick();
    EXPECT_EQ(capture_b().team, Team::A);
}

// The owner needs the same 150 ticks as an attacker, but finishing restores the hangar to 3000
// health and lets the match go on.
TEST_F(Captures, TheOwnerReclaimsItsHangar) {
    const ActorHandle b = scenario.register_ship("b", Team::B, 1000, 60);
    scenario.register_ship("a", Team::A, 0, 500);
    scenario.tick(149);
    EXPECT_EQ(capture_b(), (HangarCaptureState{149, Team::B, true, b}));
    scenario.tick();
    EXPECT_FALSE(scenario.match().complete());
    EXPECT_EQ(scenario.match().network().hangar(PhysicalSide::B), (HangarState{3000, Team::B}));
    // The reset clears count, team and active flag but leaves the last actor in place, so the
    // actor alone does not tell that a capture is running.
    EXPECT_EQ(capture_b(), (HangarCaptureState{0, std::nullopt, false, b}));
    const auto reclaimed = scenario.events_of(MatchEventKind::HangarReclaimed);
    ASSERT_EQ(reclaimed.size(), 1u);
    EXPECT_EQ(reclaimed[0], (MatchEvent{150, 2, 0, MatchEventTarget::of_hangar(PhysicalSide::B),
                                        MatchEventKind::HangarReclaimed, Team::B, b}));
    // The ship is still inside the radius, yet no new capture begins because the hangar has its
    // health back.
    scenario.tick(10);
    EXPECT_FALSE(capture_b().team.has_value());
}

// Both captures would reach 150 on the same tick. Hangar A is handled first and its completion
// ends the match, so the count on B stays at 149. Team A's ship is registered first, which shows
// that the order of ships does not decide it.
TEST_F(Captures, HangarZeroWinsADoubleCompletion) {
    scenario.hangar(PhysicalSide::A).health = 0;
    scenario.register_ship("a", Team::A, 1000, 50);
    const ActorHandle b = scenario.register_ship("b", Team::B, 0, 50);
    scenario.tick(150);
    const PowerGridMatch& match = scenario.match();
    ASSERT_TRUE(match.complete());
    EXPECT_EQ(match.winner(), Team::B);
    EXPECT_EQ(match.capture_state(PhysicalSide::A), (HangarCaptureState{150, Team::B, true, b}));
    EXPECT_EQ(capture_b().progress_ticks, 149u);
    EXPECT_EQ(match.network().hangar(PhysicalSide::B).owner, Team::B);
    EXPECT_EQ(scenario.events_of(MatchEventKind::BattleComplete).size(), 1u);
}

TEST_F(Captures, TheViewRoundsDownAndStopsAt1000) {
    // The count is written directly, which allows values that ticking would not reach.
    HangarCaptureState& state =
        PowerGridMatchTestAccess::capture(scenario.match(), PhysicalSide::A);
    state.progress_ticks = 75;
    EXPECT_EQ(scenario.match().capture(PhysicalSide::A).progress_permille, 500u);
    state.progress_ticks = 149;
    EXPECT_EQ(scenario.match().capture(PhysicalSide::A).progress_permille, 993u);
    // 75 ticks are half of 150 and give 500, and 149 round down to 993. A count far past the end
    // must still be reported as 1000 permille.
    state.progress_ticks = 0xFFFFFFFFu;
    EXPECT_EQ(scenario.match().capture(PhysicalSide::A).progress_permille, 1000u);
    EXPECT_EQ(scenario.match().capture(PhysicalSide::A).hangar, PhysicalSide::A);
}

// Changes nothing but the duration, so the other rules match those of the remaining tests.
PowerGridRules short_match(std::uint32_t ticks) {
    PowerGridRules rules = testing::roomy_rules();
    rules.base_match_duration_ticks = ticks;
    return rules;
}

TEST(Timeout, HangarHealthOutranksScore) {
    MatchScenario scenario(short_match(60));
    scenario.register_ship("a", Team::A, 300, 300);
    scenario.register_ship("b", Team::B, 700, 300);
    // One point of missing health is enough for A to lose, although its score is put a million
    // ahead on the next line.
    scenario.hangar(PhysicalSide::A).health = 2999;
    PowerGridMatchTestAccess::set_score(scenario.match(), Team::A, 1000000);
    scenario.tick(59);
    EXPECT_FALSE(scenario.match().complete());
    ASSERT_TRUE(scenario.match().reserve_guided_launch("b", Team::B, GuidedPayload::Emp));
    scenario.tick();
    const PowerGridMatch& match = scenario.match();
    ASSERT_TRUE(match.complete());
    EXPECT_EQ(match.winner(), Team::B);
    EXPECT_EQ(match.victory_reason(), VictoryReason::Timeout);
    // Unlike a capture, a timeout names a winner without handing over the territory.
    EXPECT_FALSE(match.territory_owner().has_value());
    EXPECT_FALSE(scenario.ship("b").pending_guided_launch.has_value());
    const auto events = scenario.events();
    ASSERT_GE(events.size(), 2u);
    // The timeout event comes directly before the completion event, and both name the winner but
    // no actor or hangar.
    EXPECT_EQ(events[events.size() - 2],
              (MatchEvent{60, 2, 0, MatchEventTarget::none(), MatchEventKind::MatchTimedOut,
                          Team::B, std::nullopt}));
    EXPECT_EQ(events.back(), (MatchEvent{60, 2, 0, MatchEventTarget::none(),
                                         MatchEventKind::BattleComplete, Team::B, std::nullopt}));
}

// With no ships and nothing built, the standings match in all fields, so the match ends without a
// winner and both closing events carry no team.
TEST(Timeout, EqualStandingsDraw) {
    MatchScenario scenario(short_match(30));
    scenario.tick(30);
    const PowerGridMatch& match = scenario.match();
    ASSERT_TRUE(match.complete());
    EXPECT_FALSE(match.winner().has_value());
    EXPECT_EQ(match.victory_reason(), VictoryReason::Timeout);
    const auto events = scenario.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (MatchEvent{30, 0, 0, MatchEventTarget::none(),
                                     MatchEventKind::MatchTimedOut, std::nullopt, std::nullopt}));
    EXPECT_EQ(events[1].kind, MatchEventKind::BattleComplete);
    EXPECT_FALSE(events[1].team.has_value());
    EXPECT_EQ(testing::serialize_event(match, events[0]),
              "tick=30 sequence=0 kind=match-timed-out team=neutral absorbedDamage=0");
}

// The two power cores are cut off from their roots, so they count neither as cores nor as powered
// sockets. That leaves 2 powered sockets for A, its root and relay 1, and 3 for B, its root and
// relays 6 and 7.
TEST(Timeout, StandingFieldsAndTheirOrder) {
    MatchScenario scenario(short_match(2000));
    scenario.register_ship("a", Team::A, 300, 300);
    scenario.register_ship("b1", Team::B, 700, 300);
    scenario.register_ship("b2", Team::B, 710, 300);
    scenario.stage_relay(s(1), Team::A);
    scenario.stage(s(4), Team::A, PowerGridStructureKind::PowerCore);  // unpowered: 2 is empty
    scenario.stage_relay(s(6), Team::B);
    scenario.stage_relay(s(7), Team::B);
    scenario.stage(s(9), Team::B, PowerGridStructureKind::PowerCore);  // unpowered: 8 is empty
    scenario.tick_until(900);
    PowerGridMatch& match = scenario.match();
    EXPECT_EQ(match.timeout_standing(Team::A),
              (TeamStanding{3000, 1, 0, 2, match.team_score_milli(Team::A), 1}));
    EXPECT_EQ(match.timeout_standing(Team::B),
              (TeamStanding{3000, 2, 0, 3, match.team_score_milli(Team::B), 2}));
    // Equal health: B's fortified hangar decides before anything else.
    scenario.tick_until(2000);
    EXPECT_EQ(match.winner(), Team::B);
}

// Three powered relays give A the larger grid, but a single powered core for B outranks it. The
// flag set by hand has to survive the ten ticks, because an unpowered core would count as zero.
TEST(Timeout, PowerCoresDecideBeforePoweredSockets) {
    MatchScenario scenario(short_match(10));
    scenario.stage_relay(s(1), Team::A);
    scenario.stage_relay(s(2), Team::A);
    scenario.stage_relay(s(3), Team::A);
    scenario.stage(s(4), Team::B, PowerGridStructureKind::PowerCore);
    scenario.socket(s(4)).powered = true;  // counted as if it were connected
    scenario.tick(10);
    EXPECT_EQ(scenario.match().timeout_standing(Team::B).power_cores, 1u);
    EXPECT_EQ(scenario.match().winner(), Team::B);
}

}  // namespace
}  // namespace captures_test
}  // namespace drav_simulation::power_grid
