/*
 * Decides when a match owes a line of the performance report and formats that line. A caller
 * passes the match identity and tick to FullMatchReport::frame, which checks the gates, asks
 * next_phase what is due and returns a phase name, nothing or an error. The identity, sample
 * window and terminal flag kept between calls stop a phase from repeating while the match stays
 * the same. full_match_line keeps no state: it turns a phase, a round and the counters into one
 * line of text.
 */
#include "drav_game_product/full_match_report.h"

#include "drav_game_product/full_match_line.h"

#include <fmt/format.h>

#include <iterator>

namespace drav_game_product {

namespace {

constexpr std::array<std::string_view, 3> kWinnerWords{"team_a", "team_b", "neutral"};
constexpr std::array<std::string_view, 3> kReasonWords{"hangar_capture", "timeout", "none"};
// The order is the pool index: entry p labels both c.pools[p] and kFullMatchPoolCapacities[p], so
// these names cannot be reordered alone.
constexpr std::array<std::string_view, 3> kProjectilePoolNames{"Plasma", "Rockets", "Flares"};
constexpr std::array<std::string_view, 4> kEffectPoolNames{"LaunchFx", "ShieldFx", "MetalFx",
                                                           "ExplosionFx"};

// A code past the table takes its last word, so the fallback must stay last: in kReasonWords code
// 1 gives timeout and code 9 gives none.
std::string_view code_word(const std::array<std::string_view, 3>& words, std::uint8_t code) {
    return words[code < words.size() ? code : words.size() - 1];
}

}  // namespace

// Tests in order of priority: a new identity, then the end, then a new sample window. One call
// returns at most one phase, so a match first seen already ended gives round-start now and
// round-terminal on the next call.
std::optional<std::string_view> FullMatchReport::next_phase(std::uint64_t match_identity,
                                                            std::uint64_t match_tick, bool ended) {
    const std::uint64_t index = match_tick / kFullMatchSampleTicks;
    if (!current_match || *current_match != match_identity) {
        current_match = match_identity;
        // The round number stops at its maximum instead of wrapping to 0.
        if (round != UINT64_MAX) ++round;
        // The window the match is first seen in counts as sampled, so the first sample waits for a
        // later window even when the tick is already high.
        last_sample_index = index;
        terminal_written = false;
        return "round-start";
    }
    if (ended && !terminal_written) {
        terminal_written = true;
        return "round-terminal";
    }
    // Once the terminal line is due, the match stays silent until another identity arrives.
    if (terminal_written) return std::nullopt;
    // A jump over several windows gives one sample: going from window 3 to 7 returns once and
    // stores 7.
    if (index > last_sample_index) {
        last_sample_index = index;
        return "sample";
    }
    return std::nullopt;
}

std::expected<std::optional<std::string_view>, std::uint32_t> FullMatchReport::frame(
    bool gates_hold, std::uint64_t match_identity, std::uint64_t match_tick, bool ended,
    bool sources_ready) {
    // Closed gates return before next_phase runs, so the phase state does not move and a start or
    // end is still due when they open.
    if (!gates_hold) return std::nullopt;
    const auto phase = next_phase(match_identity, match_tick, ended);
    if (!phase) return std::nullopt;
    // Sources matter only when a line is due. The phase state has already advanced here, so the
    // next call does not return this phase again.
    if (!sources_ready) return std::unexpected(kFullMatchReportFailed);
    return phase;
}

std::string full_match_line(std::string_view phase, std::uint64_t round,
                            const FullMatchState& match, const drav_runtime::FullMatchCounters& c,
                            const FullMatchEffects& effects, const FullMatchAudio& a) {
    std::string line;
    line.reserve(kFullMatchLineReserve);
    auto out = std::back_inserter(line);
    // Whole seconds, rounded down: 1830 ticks at 60 per second give 30. A tick rate of zero
    // reports 0 instead of dividing by it.
    const std::uint32_t seconds = match.tick_rate == 0 ? 0 : match.duration_ticks / match.tick_rate;
    fmt::format_to(out,
                   "[full-match-performance-v2] phase={} round={} arena={} matchEpoch={} "
                   "matchPhase={} tick={} tickRate={} durationTicks={} durationSeconds={} "
                   "winner={} victoryReason={} teamAScoreMilli={} teamBScoreMilli={}",
                   phase, round, match.arena, match.match_identity,
                   match.ended ? "post_battle" : "active", match.tick, match.tick_rate,
                   match.duration_ticks, seconds, code_word(kWinnerWords, match.winner),
                   code_word(kReasonWords, match.victory_reason), match.team_a_score_milli,
                   match.team_b_score_milli);
    // Later parts begin with a space because they are appended to the same line; arguments must
    // keep the order of the placeholders.
    fmt::format_to(out,
                   " observedFixedSteps={} rosterShips={} botShips={} activeShips={} "
                   "peakProjectiles={} plasmaLaunches={} plasmaImpacts={} shieldImpacts={} "
                   "hullImpacts={} metalImpacts={} rocketLaunches={} rocketDetonations={} "
                   "flareLaunches={} deaths={} respawns={} missedPlasmaImpacts={}",
                   c.observed_fixed_steps, c.roster_ships, c.bot_ships, c.active_ships,
                   c.peak_projectiles, c.plasma_launch_sequence, c.plasma_impact_sequence,
                   c.shield_impacts, c.hull_impacts, c.metal_impacts, c.guided_launch_sequence,
                   c.guided_detonation_sequence, c.flare_launch_sequence, c.deaths, c.respawns,
                   c.missed_plasma_impacts);
    for (std::size_t p = 0; p < kProjectilePoolNames.size(); ++p) {
        const auto& pool = c.pools[p];
        // Reads as live/peak/capacity/exhaustions, with the capacity taken from the shared table.
        fmt::format_to(out, " pool{}={}/{}/{}/{}", kProjectilePoolNames[p], pool.live,
                       pool.high_water, drav_runtime::kFullMatchPoolCapacities[p],
                       pool.exhaustions);
    }
    fmt::format_to(out, " peakWeaponFx={}", effects.peak);
    for (std::size_t p = 0; p < kEffectPoolNames.size(); ++p) {
        const auto& pool = effects.pools[p];
        // Same four-part layout, but each effect pool carries its own capacity and the last number
        // counts refusals.
        fmt::format_to(out, " pool{}={}/{}/{}/{}", kEffectPoolNames[p], pool.live, pool.high_water,
                       pool.capacity, pool.refusals);
    }
    // In the Doppler arrays index 0 is plasma, 1 rockets and 2 ships. The update rate of 20 is
    // fixed text, not a measurement.
    fmt::format_to(out,
                   " dopplerUpdateHz=20 dopplerUpdates={} dopplerPlasmaVisits={} "
                   "dopplerRocketVisits={} dopplerShipVisits={} dopplerPlasmaEligible={} "
                   "dopplerRocketEligible={} dopplerShipEligible={} dopplerPlasmaStarts={} "
                   "dopplerRocketStarts={} dopplerShipStarts={} dopplerActiveVoices={} "
                   "dopplerPeakVoices={} dopplerMaxPlasmaCandidates={} "
                   "dopplerMaxRocketCandidates={} dopplerMaxShipCandidates={}",
                   a.doppler_updates, a.doppler_visits[0], a.doppler_visits[1], a.doppler_visits[2],
                   a.doppler_eligible[0], a.doppler_eligible[1], a.doppler_eligible[2],
                   a.doppler_starts[0], a.doppler_starts[1], a.doppler_starts[2],
                   a.doppler_active_voices, a.doppler_peak_voices, a.doppler_max_candidates[0],
                   a.doppler_max_candidates[1], a.doppler_max_candidates[2]);
    fmt::format_to(out,
                   " audioObservedFrames={} audioFrameSources={} audioFrameHighWater={} "
                   "audioFrameCapacity={} audioVoiceSteals={} audioPendingEvictions={} "
                   "audioCueAttempts={} audioCueAdmissions={} audioOneShotHighWater={} "
                   "audioOneShotCapacity={} audioSemanticHighWater={} audioSemanticCapacity={} "
                   "audioSemanticSuppressions={}",
                   a.observed_frames, a.frame_sources, a.frame_high_water, a.frame_capacity,
                   a.voice_steals, a.pending_evictions, a.cue_attempts, a.cue_admissions,
                   a.one_shot_high_water, a.one_shot_capacity, a.semantic_high_water,
                   a.semantic_capacity, a.semantic_suppressions);
    return line;
}

}  // namespace drav_game_product
