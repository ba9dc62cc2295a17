// The full-match performance report inside the application: the world presentation's effect
// record started for each replication epoch, and the report's line on the frames that write one.
#include "application_log.h"
#include "drav_game_product/full_match_line.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/product_host.h"
#include "drav_server/rendered/authority.h"

namespace drav_game_product {

namespace {

// Copies the audio evidence into the report's own structure. Nothing is reset here, so calling it
// again with the same audio gives the same figures.
FullMatchAudio audio_of(const game_audio::GameAudio& audio) {
    const game_audio::AudioEvidence& e = audio.evidence();
    // The operands are unsigned, so a plain subtraction could wrap to a huge number. With this, 10
    // less 4 gives 6, while 4 less 10 gives 0.
    const auto less = [](std::uint64_t value, std::uint64_t part) {
        return value > part ? value - part : 0;
    };
    FullMatchAudio a;
    a.doppler_updates = e.doppler_updates;
    a.doppler_visits = e.doppler_visits;
    a.doppler_eligible = e.doppler_eligible;
    a.doppler_starts = e.doppler_starts;
    a.doppler_max_candidates = e.doppler_max_candidates;
    // The active count is taken from the voice list at the moment of the call, one for each
    // announced voice, while the peak below is the figure that the audio itself keeps.
    for (const auto& voice : audio.voices())
        a.doppler_active_voices += voice.announced ? 1 : 0;
    a.doppler_peak_voices = audio.peak_voices();
    a.observed_frames = e.observations;
    a.frame_sources = e.frame_sources;
    a.frame_high_water = e.frame_high_water;
    a.frame_capacity = e.frame_capacity;
    a.voice_steals = e.slot_overflows;
    a.pending_evictions = e.queue_overflows;
    // The semantic share is taken out of both cue totals: 12 attempts of which 5 are semantic are
    // reported as 7.
    a.cue_attempts = less(e.attempts, e.semantic_attempts);
    a.cue_admissions = less(e.admissions, e.semantic_admissions);
    a.one_shot_high_water = e.live_high_water;
    a.one_shot_capacity = e.live_capacity;
    a.semantic_high_water = e.semantic_high_water;
    a.semantic_capacity = e.semantic_capacity;
    a.semantic_suppressions = e.rejections;
    return a;
}

// Combines two sources: the live counts are recounted from the table on each call, while peak,
// capacity and refused come from the admission record, which prepare_full_match_epoch replaces
// when the epoch changes.
FullMatchEffects effects_of(const world_presentation::TransientEffectTable& table) {
    FullMatchEffects effects;
    effects.peak = table.admission.peak_total;
    for (std::size_t p = 0; p < world_presentation::kEffectPools; ++p) {
        const auto range =
            world_presentation::pool_range(static_cast<world_presentation::EffectPool>(p));
        const auto& record = table.admission.pools[p];
        std::uint64_t live = 0;
        // Both ends of the range are inclusive. For a pool spanning slots 4 to 7, an effect in
        // slot 7 counts and one in slot 8 does not.
        for (const auto& effect : table.effects())
            live += effect.slot >= range.first && effect.slot <= range.last ? 1 : 0;
        effects.pools[p] = {live, record.peak, record.capacity, record.refused};
    }
    return effects;
}

}  // namespace

// Starts a fresh effect admission record for the current replication epoch. Without a hosted
// session that has full-match performance on, the record is left untouched.
void GameApplication::prepare_full_match_epoch() {
    const auto* hosted = session_->hosted();
    if (!hosted || !hosted->full_match_performance) return;
    auto& record = world_->effects.admission;
    const std::uint64_t epoch = session_->relay().replication_epoch();
    // A record already started for this epoch must be kept, since replacing it on a repeated call
    // would throw away the peaks and refusals gathered so far.
    if (record.state == 1 && record.epoch == epoch) return;
    record = world_presentation::FullMatchAdmission{};
    record.state = 1;
    record.epoch = epoch;
    // By this point the record already carries the new epoch and state 1, so the observation is
    // made against the fresh record.
    world_->observe_full_match_admission(std::nullopt);
}

// Success covers both a written line and a frame with nothing to report. An error comes only from
// the report's frame step or from a failed log write.
std::expected<void, std::uint32_t> GameApplication::publish_full_match_performance(
    drav_host_api::ProductHost& host) {
    const auto* hosted = session_->hosted();
    if (!hosted || !hosted->full_match_performance) return {};
    const drav_runtime::DravRuntime& runtime = hosted->runtime;
    if (!runtime.full_match_counters || !runtime.power_grid_match || !runtime.arena) return {};
    const drav_runtime::FullMatchCounters& counters = *runtime.full_match_counters;
    const auto& match = *runtime.power_grid_match;
    const auto& audio = session_->relay().game_audio();
    // The counters must belong to the runtime's present match and have seen at least one fixed
    // step. Counters left from match 3 while the runtime is at match 4 close this gate.
    const bool gates =
        counters.match_identity == runtime.match_epoch && counters.observed_fixed_steps > 0;
    // State 1 is what prepare_full_match_epoch sets, so that method must have run before the
    // effect figures count as a source.
    const bool sources = audio.evidence_on() && world_->effects.admission.state == 1;
    // The answer has three forms: an error, success without a phase, which ends the call quietly,
    // or the phase to write.
    const auto frame = full_match_report_.frame(gates, counters.match_identity, match.tick(),
                                                match.complete(), sources);
    if (!frame) return std::unexpected(frame.error());
    if (!*frame) return {};
    const std::string_view phase = **frame;

    FullMatchState state;
    state.arena = runtime.arena->arena_id;
    state.match_identity = counters.match_identity;
    state.ended = match.complete();
    state.tick = match.tick();
    state.tick_rate = match.rules().strategic_ticks_per_second;
    state.duration_ticks = match.topology().match_duration_ticks();
    const auto winner = match.winner();
    // With no winner the field holds 2; otherwise it holds the team number. The victory reason
    // below uses 2 for absence in the same way.
    state.winner =
        winner ? static_cast<std::uint8_t>(drav_simulation::power_grid::team_number(*winner))
               : std::uint8_t{2};
    const auto reason = match.victory_reason();
    state.victory_reason = reason ? static_cast<std::uint8_t>(*reason) : std::uint8_t{2};
    state.team_a_score_milli = match.team_score_milli(drav_simulation::power_grid::Team::A);
    state.team_b_score_milli = match.team_score_milli(drav_simulation::power_grid::Team::B);

    const std::string line = full_match_line(phase, full_match_report_.round, state, counters,
                                             effects_of(world_->effects), audio_of(audio));
    if (!application_log::write(host, 1, "full-match-performance", line))
        return std::unexpected(kFullMatchReportFailed);
    return {};
}

}  // namespace drav_game_product
