// Two whole matches played through commands and ticks, each run twice from scratch: the event
// logs must be byte-identical and the milestones fall on the expected ticks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drav_core/hex.h"
#include "drav_core/sha256.h"
#include "power_grid/scenario.h"

namespace drav_simulation::power_grid {
namespace scripted_match_test {

namespace {

using testing::MatchScenario;
using testing::s;

// What remains of a match after its scenario is destroyed. The play functions keep the scenario as
// a local, so the log, events and result are held here by value for the tests to compare.
struct Played {
    std::string log;
    std::string digest;
    std::vector<MatchEvent> events;
    std::optional<Team> winner;
    std::optional<VictoryReason> reason;
    std::uint64_t tick = 0;
};

// Call this last, once the script has run, because it records the match as it stands at that
// moment. The digest is taken over the serialized log, so equal logs give equal digests.
Played finish(const MatchScenario& scenario) {
    Played played;
    played.log = testing::serialize_event_log(scenario.match());
    played.digest = drav_core::hex::lower(drav_core::sha256::digest(played.log));
    played.events = scenario.events();
    played.winner = scenario.match().winner();
    played.reason = scenario.match().victory_reason();
    played.tick = scenario.match().tick();
    return played;
}

// Does not stop the script on a refusal; the later steps still run and the milestone checks may
// fail as well. The error is read only when there is one, as error() must not be called on a
// success.
void expect_ok(const std::expected<MatchCommandOutcome, MatchCommandRejection>& outcome) {
    EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : to_string(outcome.error()));
}

// Team A builds two relays, loses and regains a ship, then disables and captures the hangar on
// side B. The order matters: the second relay waits for energy, and the hangar is brought to zero
// health before the capture is started.
Played play_capture_match() {
    MatchScenario scenario;
    scenario.register_ship("player-00", Team::A, 0, -100);
    scenario.register_ship("player-01", Team::B, 1000, -100);
    scenario.register_ship("player-02", Team::A, 40, -100);
    scenario.move("player-00", 10, 0);
    expect_ok(scenario.command(
        "player-00", command::BeginConstruction{s(1), PowerGridStructureKind::Relay, Team::A}));
    scenario.tick_until(160);
    // The first relay costs 70000 of the initial 100000, leaving 30000. At 250 per tick, 160 ticks
    // add 40000, which gives exactly the 70000 that the second relay costs. One tick less would
    // leave the ship 250 short.
    EXPECT_EQ(scenario.ship("player-00").energy_milli, 70000u);  // recharged at A's root
    scenario.move("player-00", 110, 0);
    expect_ok(scenario.command(
        "player-00", command::BeginConstruction{s(2), PowerGridStructureKind::Relay, Team::A}));
    scenario.tick_until(300);
    expect_ok(scenario.command("player-02", command::DestroyShip{Team::A}));
    scenario.tick_until(900);
    // 3000 is the full default health of a hangar, so this single hit both damages and disables it
    // at tick 900.
    expect_ok(scenario.command("player-00", command::DamageHangar{PhysicalSide::B, 3000, Team::A}));
    scenario.move("player-00", 1000, 90);
    expect_ok(scenario.command("player-00", command::StartCapture{PhysicalSide::B, Team::A}));
    // Deliberately asks for more ticks than the match needs. It completes at 1050, and the
    // recorded tick must stay there instead of reaching 2000.
    scenario.tick_until(2000);
    return finish(scenario);
}

Played play_timeout_match() {
    MatchScenario scenario;
    scenario.register_ship("player-00", Team::A, 10, 0);
    scenario.register_ship("player-01", Team::A, 0, 20);
    scenario.register_ship("player-02", Team::B, 950, 0);
    expect_ok(scenario.command(
        "player-00", command::BeginConstruction{s(1), PowerGridStructureKind::Relay, Team::A}));
    expect_ok(scenario.command(
        "player-01", command::BeginConstruction{s(3), PowerGridStructureKind::Relay, Team::A}));
    expect_ok(scenario.command(
        "player-02", command::BeginConstruction{s(6), PowerGridStructureKind::Relay, Team::B}));
    scenario.tick_until(1000);
    // A ship of B strays into A's grid and is shot down; its hangar brings it back.
    scenario.move("player-02", 100, 100);
    expect_ok(scenario.command("player-02", command::DestroyShip{Team::B}));
    // Called on the match directly and not sent as a command, so it does not advance the command
    // sequence that the log lines show.
    EXPECT_TRUE(
        scenario.match().reward_enemy_ship_elimination_with_inactive_credit(ActorHandle{0}));
    // Goes beyond both the base duration of 9000 ticks and the doubled 18000, so the match has to
    // end by its own timeout for the recorded tick to be 9000.
    scenario.tick_until(20000);
    return finish(scenario);
}

// Returns the ticks in log order and keeps repeats, so three registrations at the start give {0,
// 0, 0}. The tests compare whole lists, which means an extra or missing event fails as surely as a
// late one. Without a socket, events of the kind count whatever their target.
std::vector<std::uint64_t> ticks_of(const Played& played, MatchEventKind kind,
                                    std::optional<SocketIndex> socket = std::nullopt) {
    std::vector<std::uint64_t> ticks;
    for (const MatchEvent& event : played.events) {
        if (event.kind != kind) continue;
        if (socket && !(event.target == MatchEventTarget::of_socket(*socket))) continue;
        ticks.push_back(event.tick);
    }
    return ticks;
}

using Ticks = std::vector<std::uint64_t>;

TEST(ScriptedMatch, CaptureIsDeterministicWithMilestonesOnTime) {
    const Played first = play_capture_match();
    const Played second = play_capture_match();
    EXPECT_EQ(first.digest, second.digest);
    EXPECT_EQ(first.log, second.log);
    // A SHA-256 digest is 32 bytes, written as two hex digits each.
    EXPECT_EQ(first.digest.size(), 64u);

    EXPECT_EQ(ticks_of(first, MatchEventKind::ShipRegistered), (Ticks{0, 0, 0}));
    EXPECT_EQ(ticks_of(first, MatchEventKind::ConstructionStarted), (Ticks{0, 160}));
    EXPECT_EQ(ticks_of(first, MatchEventKind::ConstructionComplete), (Ticks{90, 250}));
    // The shield of relay 1 is screened at 250, when relay 2 is completed (160 + 90). A reboot of
    // 60 ticks runs to 310 and recharging is logged at 311. At 20 per tick, 6000 takes 300 ticks,
    // and 311 to 610 inclusive is exactly 300.
    EXPECT_EQ(ticks_of(first, MatchEventKind::RelayShieldScreened, s(1)), (Ticks{250}));
    EXPECT_EQ(ticks_of(first, MatchEventKind::RelayShieldRecharging, s(1)), (Ticks{311}));
    EXPECT_EQ(ticks_of(first, MatchEventKind::RelayShieldRestored, s(1)), (Ticks{610}));
    EXPECT_EQ(ticks_of(first, MatchEventKind::ShipDestroyed), (Ticks{300}));
    // Destroyed at 300 plus the respawn delay of 120.
    EXPECT_EQ(ticks_of(first, MatchEventKind::ShipRespawned), (Ticks{420}));
    EXPECT_EQ(ticks_of(first, MatchEventKind::HangarDamaged), (Ticks{900}));
    EXPECT_EQ(ticks_of(first, MatchEventKind::HangarDisabled), (Ticks{900}));
    EXPECT_EQ(ticks_of(first, MatchEventKind::CaptureStarted), (Ticks{900}));
    // The capture starts at 900 and needs 150 ticks.
    EXPECT_EQ(ticks_of(first, MatchEventKind::BattleComplete), (Ticks{1050}));
    EXPECT_EQ(first.winner, Team::A);
    EXPECT_EQ(first.reason, VictoryReason::HangarCapture);
    EXPECT_EQ(first.tick, 1050u);
    EXPECT_EQ(first.events.back().kind, MatchEventKind::BattleComplete);
    EXPECT_EQ(first.events.back().team, Team::A);
    EXPECT_EQ(first.events.back().actor, ActorHandle{0});

    // The log's lines use the match document's words.
    EXPECT_NE(first.log.find("tick=0 sequence=5 kind=construction-started socketIndex=1 "
                             "team=team-a actorId=player-00 absorbedDamage=0\n"),
              std::string::npos);
    EXPECT_NE(first.log.find("tick=250 sequence=7 kind=relay-shield-screened socketIndex=1 "
                             "team=team-a absorbedDamage=0\n"),
              std::string::npos);
    EXPECT_NE(first.log.find("tick=1050 sequence=11 kind=battle-complete hangarIndex=1 team=team-a "
                             "actorId=player-00 absorbedDamage=0\n"),
              std::string::npos);
}

TEST(ScriptedMatch, TimeoutIsDeterministicAndResolvedByStanding) {
    const Played first = play_timeout_match();
    const Played second = play_timeout_match();
    EXPECT_EQ(first.digest, second.digest);
    EXPECT_EQ(first.log, second.log);

    EXPECT_EQ(ticks_of(first, MatchEventKind::ConstructionComplete), (Ticks{90, 90, 90}));
    EXPECT_EQ(ticks_of(first, MatchEventKind::ShipDestroyed), (Ticks{1000}));
    EXPECT_EQ(ticks_of(first, MatchEventKind::ShipRespawned), (Ticks{1120}));
    EXPECT_EQ(ticks_of(first, MatchEventKind::MatchTimedOut), (Ticks{9000}));
    EXPECT_EQ(ticks_of(first, MatchEventKind::BattleComplete), (Ticks{9000}));
    // Equal hangars; A's two branches fortify its hangar, B's one leaves it vulnerable.
    EXPECT_EQ(first.winner, Team::A);
    EXPECT_EQ(first.reason, VictoryReason::Timeout);
    EXPECT_EQ(first.tick, 9000u);
    const std::size_t n = first.events.size();
    // Guards the index n - 2 below, which would wrap around for a shorter list because n is
    // unsigned.
    ASSERT_GE(n, 2u);
    // The played scenario no longer exists, so a fresh one supplies the match argument. The
    // expected line names no actor. Its sequence of 8 comes from three registrations, three
    // constructions, one move and one destruction.
    EXPECT_EQ(testing::serialize_event(MatchScenario().match(), first.events[n - 2]),
              "tick=9000 sequence=8 kind=match-timed-out team=team-a absorbedDamage=0");
    EXPECT_EQ(first.events[n - 1].kind, MatchEventKind::BattleComplete);
}

}  // namespace
}  // namespace scripted_match_test
}  // namespace drav_simulation::power_grid
