/*
 * Converts the evidence gathered about audio and drawing into the ledger records of the rendered
 * client. Both conversions are field-by-field copies that keep no state; apart from two clamped
 * subtractions in audio, no value is changed.
 */
#include "drav_game_product/power_grid_ai_ledgers.h"

#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/game_audio.h"

#include <cstddef>

namespace drav_game_product::power_grid_ai_ledgers {

namespace {

// Subtracts without wrapping: a part larger than the value gives 0 instead of a huge unsigned
// number, so less(4, 6) is 0 and less(10, 6) is 4.
std::uint64_t less(std::uint64_t value, std::uint64_t part) noexcept {
    return value > part ? value - part : 0;
}

}  // namespace

drav_server::rendered::ClientAudioLedger audio(const game_audio::AudioEvidence& e) noexcept {
    using game_audio::CueCategory;
    // The category arrays are indexed by the enumerator's value, so the numbering of CueCategory
    // and the layout of those arrays must stay in step.
    const auto category = [](CueCategory c) { return static_cast<std::size_t>(c); };
    drav_server::rendered::ClientAudioLedger ledger;
    ledger.observed_frames = e.observations;
    // The ledger keeps semantic sources apart from other cues, so their share is taken out of the
    // totals here and reported in its own fields below. With 10 attempts of which 4 are semantic,
    // cue_attempts is 6 and semantic_attempts is 4.
    ledger.cue_attempts = less(e.attempts, e.semantic_attempts);
    ledger.cue_admissions = less(e.admissions, e.semantic_admissions);
    ledger.pending_evictions = e.queue_overflows;
    ledger.voice_steals = e.slot_overflows;
    ledger.plasma_cue_attempts = e.category_attempts[category(CueCategory::Plasma)];
    ledger.plasma_cue_admissions = e.category_admissions[category(CueCategory::Plasma)];
    ledger.explosion_cue_attempts = e.category_attempts[category(CueCategory::Explosion)];
    ledger.explosion_cue_admissions = e.category_admissions[category(CueCategory::Explosion)];
    ledger.sonic_cue_attempts = e.category_attempts[category(CueCategory::SonicBoom)];
    ledger.sonic_cue_admissions = e.category_admissions[category(CueCategory::SonicBoom)];
    ledger.semantic_attempts = e.semantic_attempts;
    ledger.semantic_admissions = e.semantic_admissions;
    ledger.semantic_suppressions = e.rejections;
    ledger.frame_capacity = e.frame_capacity;
    ledger.frame_sources_high_water = e.frame_high_water;
    ledger.pending_capacity = e.queue_capacity;
    ledger.one_shot_capacity = e.live_capacity;
    ledger.semantic_voice_capacity = e.semantic_capacity;
    ledger.one_shot_high_water = e.live_high_water;
    ledger.semantic_high_water = e.semantic_high_water;
    return ledger;
}

drav_server::rendered::ClientPresentationLedger presentation(
    const arena_presentation::PowerGridAiObserver& o) noexcept {
    drav_server::rendered::ClientPresentationLedger ledger;
    ledger.observed_frames = o.observed_frames;
    ledger.mesh_capacity = o.mesh_capacity;
    ledger.mesh_high_water = o.peak_meshes;
    ledger.ui_paint_capacity = o.ui_command_capacity;
    ledger.ui_paint_high_water = o.peak_ui_commands;
    ledger.deployable_mesh_capacity = o.deployable_mesh_capacity;
    ledger.deployable_mesh_high_water = o.peak_deployable_meshes;
    ledger.visible_deployable_mesh_high_water = o.peak_visible_deployable_meshes;
    ledger.deployable_capacity = o.deployable_capacity;
    ledger.deployable_high_water = o.peak_deployables;
    return ledger;
}

}  // namespace drav_game_product::power_grid_ai_ledgers
