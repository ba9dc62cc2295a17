// The full-match performance report: which frames write a line, and the line against
// game/scenarios/oracles/acceptance_lines.py.

#include "drav_game_product/full_match_report.h"
#include "acceptance_oracle.h"
#include "drav_game_product/full_match_line.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

namespace full_match_report_test {

namespace {

using namespace drav_game_product;

// Steps the report by one frame and turns "no line due" into "-", so that tests can compare plain
// text. The call changes the report, so the order and number of calls matter.
std::string phase_of(FullMatchReport& report, std::uint64_t identity, std::uint64_t tick,
                     bool ended) {
    const auto phase = report.next_phase(identity, tick, ended);
    return phase ? std::string(*phase) : std::string("-");
}

// A frame yields at most one phase. A match first seen already ended still gets its start line,
// and the terminal line waits for the next call.
TEST(FullMatchReport, AMatchEndingAtOnceWritesStartThenTerminalOnTheNextFrame) {
    FullMatchReport report;
    EXPECT_EQ(phase_of(report, 7, 0, true), "round-start");
    EXPECT_EQ(phase_of(report, 7, 1, true), "round-terminal");
    EXPECT_EQ(report.round, 1u);
}

TEST(FullMatchReport, NothingFollowsTheTerminalLineUntilANewMatchIdentity) {
    FullMatchReport report;
    EXPECT_EQ(phase_of(report, 1, 100, false), "round-start");
    // Tick 650 is also past the sample border at 600, yet the terminal phase is the one returned.
    EXPECT_EQ(phase_of(report, 1, 650, true), "round-terminal");
    // The tick goes on past several sample blocks: still nothing.
    for (std::uint64_t tick : {700u, 1300u, 5000u})
        EXPECT_EQ(phase_of(report, 1, tick, true), "-") << tick;
    // The new identity comes with a lower tick, 3 after 5000. The start must depend on the
    // identity changing, not on the tick moving forward, and it clears terminal_written for the
    // new match.
    EXPECT_EQ(phase_of(report, 2, 3, false), "round-start");
    EXPECT_EQ(report.round, 2u);
    EXPECT_FALSE(report.terminal_written);
}

TEST(FullMatchReport, SamplesFollowTheMatchTickOncePerBlockAndOnceForASkippedGap) {
    struct Frame {
        std::uint64_t tick;
        const char* phase;
    };
    // The expected phases fit a block number of tick / 600. The start at 550 lies in block 0, so
    // 600 opens block 1 and gives a sample, while 1199 is still in block 1. Tick 2499 is in block
    // 4: blocks 2 and 3 are skipped without samples of their own, and 2500 adds nothing.
    const std::vector<Frame> frames{
        {550, "round-start"},
        {599, "-"},
        {600, "sample"},
        {601, "-"},
        {1199, "-"},
        // A jump of 1300 match ticks crosses two block borders and writes one sample.
        {2499, "sample"},
        {2500, "-"},
        {3000, "sample"},
    };
    // One report runs through all the rows, so each expected phase depends on the rows before it.
    FullMatchReport report;
    for (const Frame& f : frames)
        EXPECT_EQ(phase_of(report, 4, f.tick, false), f.phase) << f.tick;
    // 3000 / 600 = 5: the index is that of the tick's block, not a count of samples, of which only
    // three were written.
    EXPECT_EQ(report.last_sample_index, 5u);
}

TEST(FullMatchReport, EveryMatchIdentitySeenCountsARoundEvenWithoutAnEnd) {
    FullMatchReport report;
    // None of these matches is reported as ended, so the round count rests on the start phases
    // alone.
    for (std::uint64_t identity : {3u, 4u, 9u})
        EXPECT_EQ(phase_of(report, identity, 0, false), "round-start");
    EXPECT_EQ(report.round, 3u);
    // At the largest value another increment would wrap to 0. The start line is still due, but the
    // round number stays where it is.
    report.round = UINT64_MAX;
    EXPECT_EQ(phase_of(report, 10, 0, false), "round-start");
    EXPECT_EQ(report.round, UINT64_MAX);
}

TEST(FullMatchReport, ADueLineWithoutItsSourcesFailsWith81AndAClosedGateWritesNothing) {
    FullMatchReport report;
    // Gates closed: nothing, whatever the sources, and the report does not move.
    auto frame = report.frame(false, 1, 0, false, false);
    ASSERT_TRUE(frame);
    EXPECT_FALSE(*frame);
    EXPECT_EQ(report.round, 0u);
    // The round's start is due but the audio evidence has not begun.
    frame = report.frame(true, 1, 0, false, false);
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error(), 81u);
    // No line due: no failure either.
    frame = report.frame(true, 1, 10, false, false);
    ASSERT_TRUE(frame);
    EXPECT_FALSE(*frame);
    // Tick 600 opens block 1, and with the sources present the due sample comes through. Both
    // layers are tested before the double dereference below.
    frame = report.frame(true, 1, 600, false, true);
    ASSERT_TRUE(frame && *frame);
    EXPECT_EQ(**frame, "sample");
}

// Mostly different numbers, so that a line printing one counter in place of another differs from
// the reference.
drav_runtime::FullMatchCounters counters() {
    drav_runtime::FullMatchCounters c;
    // The order is the one request() relies on: plasma, rockets, flares.
    c.pools = {drav_runtime::FullMatchPool{11, 37, 100, 2},
               drav_runtime::FullMatchPool{3, 9, 72, 0}, drav_runtime::FullMatchPool{1, 4, 24, 5}};
    // request() takes matchEpoch from the match state and not from this field; the same counters
    // serve the cases with identities 6 to 9.
    c.match_identity = 6;
    c.observed_fixed_steps = 18233;
    c.plasma_launch_sequence = 4021;
    c.plasma_impact_sequence = 3977;
    // The guided counters go out under the rocket names, as rocketLaunches and rocketDetonations.
    c.guided_launch_sequence = 88;
    c.guided_detonation_sequence = 81;
    c.flare_launch_sequence = 19;
    c.shield_impacts = 1200;
    c.hull_impacts = 301;
    c.metal_impacts = 2470;
    c.deaths = 44;
    c.respawns = 41;
    c.missed_plasma_impacts = 6;
    c.peak_projectiles = 52;
    c.roster_ships = 12;
    c.bot_ships = 12;
    c.active_ships = 10;
    return c;
}

FullMatchAudio audio() {
    FullMatchAudio a;
    a.doppler_updates = 1433;
    // The three-element arrays here are in the order plasma, rocket, ship; request() gives each
    // index its own key.
    a.doppler_visits = {9001, 120, 15433};
    a.doppler_eligible = {501, 33, 2890};
    a.doppler_starts = {77, 8, 120};
    a.doppler_active_voices = 2;
    a.doppler_peak_voices = 3;
    a.doppler_max_candidates = {31, 4, 11};
    a.observed_frames = 4400;
    a.frame_sources = 61;
    a.frame_high_water = 98;
    a.frame_capacity = 512;
    a.voice_steals = 12;
    a.pending_evictions = 1;
    a.cue_attempts = 6120;
    a.cue_admissions = 6107;
    // The high water equals the capacity, the case of a completely filled one-shot pool.
    a.one_shot_high_water = 64;
    a.one_shot_capacity = 64;
    a.semantic_high_water = 9;
    a.semantic_capacity = 27;
    a.semantic_suppressions = 3;
    return a;
}

// Writes one oracle request as a JSON object, by hand and from the same values that
// full_match_line gets. Strings are not escaped, so phase and arena must hold no quotes or
// backslashes. Of the four pieces appended, the first three end in a comma and the last closes the
// object; a new field must keep to that. Doubled braces are fmt's way to print a single one.
std::string request(const char* phase, std::uint64_t round, const FullMatchState& m,
                    const drav_runtime::FullMatchCounters& c, const FullMatchEffects& e,
                    const FullMatchAudio& a) {
    // The fourth number is passed in because the two kinds of pool name it differently:
    // exhaustions for projectiles, refusals for effects.
    const auto pool = [](const auto& p, std::uint64_t fourth) {
        return fmt::format("[{},{},{},{}]", p.live, p.high_water, p.capacity, fourth);
    };
    std::string r = fmt::format(
        R"({{"line":"full-match","phase":"{}","round":{},"arena":"{}","matchEpoch":{},)"
        R"("ended":{},"tick":{},"tickRate":{},"durationTicks":{},"winner":{},)"
        R"("victoryReason":{},"teamAScoreMilli":{},"teamBScoreMilli":{},)",
        phase, round, m.arena, m.match_identity, m.ended ? "true" : "false", m.tick, m.tick_rate,
        m.duration_ticks, m.winner, m.victory_reason, m.team_a_score_milli, m.team_b_score_milli);
    // The braces in int{...} also guard the type: a ship count widened beyond what an int can hold
    // would no longer compile.
    r += fmt::format(
        R"("observedFixedSteps":{},"rosterShips":{},"botShips":{},"activeShips":{},)"
        R"("peakProjectiles":{},"plasmaLaunches":{},"plasmaImpacts":{},"shieldImpacts":{},)"
        R"("hullImpacts":{},"metalImpacts":{},"rocketLaunches":{},"rocketDetonations":{},)"
        R"("flareLaunches":{},"deaths":{},"respawns":{},"missedPlasmaImpacts":{},)",
        c.observed_fixed_steps, int{c.roster_ships}, int{c.bot_ships}, int{c.active_ships},
        c.peak_projectiles, c.plasma_launch_sequence, c.plasma_impact_sequence, c.shield_impacts,
        c.hull_impacts, c.metal_impacts, c.guided_launch_sequence, c.guided_detonation_sequence,
        c.flare_launch_sequence, c.deaths, c.respawns, c.missed_plasma_impacts);
    // Counter pools come first and effect pools after them, each by fixed index; effects index 0
    // is LaunchFx and 3 is ExplosionFx. peakWeaponFx stands outside the nested object.
    r += fmt::format(
        R"("pools":{{"Plasma":{},"Rockets":{},"Flares":{},"LaunchFx":{},"ShieldFx":{},)"
        R"("MetalFx":{},"ExplosionFx":{}}},"peakWeaponFx":{},)",
        pool(c.pools[0], c.pools[0].exhaustions), pool(c.pools[1], c.pools[1].exhaustions),
        pool(c.pools[2], c.pools[2].exhaustions), pool(e.pools[0], e.pools[0].refusals),
        pool(e.pools[1], e.pools[1].refusals), pool(e.pools[2], e.pools[2].refusals),
        pool(e.pools[3], e.pools[3].refusals), e.peak);
    r += fmt::format(
        R"("dopplerUpdates":{},"dopplerPlasmaVisits":{},"dopplerRocketVisits":{},)"
        R"("dopplerShipVisits":{},"dopplerPlasmaEligible":{},"dopplerRocketEligible":{},)"
        R"("dopplerShipEligible":{},"dopplerPlasmaStarts":{},"dopplerRocketStarts":{},)"
        R"("dopplerShipStarts":{},"dopplerActiveVoices":{},"dopplerPeakVoices":{},)"
        R"("dopplerMaxPlasmaCandidates":{},"dopplerMaxRocketCandidates":{},)"
        R"("dopplerMaxShipCandidates":{},)",
        a.doppler_updates, a.doppler_visits[0], a.doppler_visits[1], a.doppler_visits[2],
        a.doppler_eligible[0], a.doppler_eligible[1], a.doppler_eligible[2], a.doppler_starts[0],
        a.doppler_starts[1], a.doppler_starts[2], int{a.doppler_active_voices},
        int{a.doppler_peak_voices}, a.doppler_max_candidates[0], a.doppler_max_candidates[1],
        a.doppler_max_candidates[2]);
    r += fmt::format(
        R"("audioObservedFrames":{},"audioFrameSources":{},"audioFrameHighWater":{},)"
        R"("audioFrameCapacity":{},"audioVoiceSteals":{},"audioPendingEvictions":{},)"
        R"("audioCueAttempts":{},"audioCueAdmissions":{},"audioOneShotHighWater":{},)"
        R"("audioOneShotCapacity":{},"audioSemanticHighWater":{},"audioSemanticCapacity":{},)"
        R"("audioSemanticSuppressions":{}}})",
        a.observed_frames, a.frame_sources, a.frame_high_water, a.frame_capacity, a.voice_steals,
        a.pending_evictions, a.cue_attempts, a.cue_admissions, a.one_shot_high_water,
        a.one_shot_capacity, a.semantic_high_water, a.semantic_capacity, a.semantic_suppressions);
    return r;
}

// Gives the same inputs to full_match_line and, as JSON, to the reference, and compares whole
// lines. A field added to the line needs its value in request() too if the reference is to print
// it.
TEST(FullMatchLine, EqualsTheReferenceForEveryPhaseAndCode) {
    FullMatchEffects effects;
    effects.pools = {FullMatchEffectPool{4, 21, 48, 0}, FullMatchEffectPool{0, 96, 96, 17},
                     FullMatchEffectPool{8, 30, 96, 1}, FullMatchEffectPool{2, 64, 64, 3}};
    effects.peak = 140;
    const auto c = counters();
    const auto a = audio();

    // Between them the states use the values 0, 1 and 2 for both winner and victory reason. The
    // scores cover a negative number and, in the timed-out match, a lead of a single unit, 22100
    // to 22099.
    FullMatchState running{"rift-crucible", 6, false, 6043, 30, 18000, 2, 2, 15250, -1200};
    FullMatchState won{"iron-meridian", 7, true, 9000, 30, 9000, 1, 0, 0, 9999000};
    FullMatchState timed_out{"rift-crucible", 8, true, 18000, 30, 18000, 0, 1, 22100, 22099};
    // A tick rate of 0 prints no duration in seconds.
    FullMatchState no_rate{"x", 9, false, 0, 0, 18000, 2, 2, 0, 0};

    const std::vector<std::pair<const char*, FullMatchState>> cases{{"sample", running},
                                                                    {"round-terminal", won},
                                                                    {"round-terminal", timed_out},
                                                                    {"round-start", no_rate}};
    std::vector<std::string> requests;
    std::vector<std::string> lines;
    // The round rises from 3 to 6 over the cases, so lines that came back in another order would
    // not match.
    std::uint64_t round = 3;
    for (const auto& [phase, match] : cases) {
        requests.push_back(request(phase, round, match, c, effects, a));
        lines.push_back(full_match_line(phase, round, match, c, effects, a));
        ++round;
    }
    // The requests are collected first, so the reference is asked once for all four lines.
    EXPECT_EQ(lines, oracle_lines(requests));
    // The literal text is checked apart from the reference: 1433 comes from audio(), while the 20
    // is in none of the inputs.
    EXPECT_NE(lines[0].find(" dopplerUpdateHz=20 dopplerUpdates=1433 "), std::string::npos);
    EXPECT_NE(lines[3].find(" durationSeconds=0 "), std::string::npos);
    EXPECT_LE(lines[0].size(), kFullMatchLineReserve);
}

}  // namespace

}  // namespace full_match_report_test
