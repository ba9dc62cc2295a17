// The game's two ledgers of the power-grid AI run as the publisher's completion gates read them:
// the cue director's evidence (queued cues apart from the strategic semantic ones) and the arena
// presentation's observer. The application beginning both when it configures an armed hosted
// server, then handing them to the server's hooks after each relay step, is the relay pump's test.

#include "drav_game_product/power_grid_ai_ledgers.h"

#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/game_audio.h"
#include "drav_scenario_hooks/power_grid_ai_run.h"

#include <gtest/gtest.h>

namespace power_grid_ai_ledgers_test {

namespace {

namespace game_audio = drav_game_product::game_audio;
namespace ledgers = drav_game_product::power_grid_ai_ledgers;
using drav_scenario_hooks::power_grid_ai::PowerGridAiAudioGateFailure;
using drav_scenario_hooks::power_grid_ai::PowerGridAiCheckpoint;
using drav_scenario_hooks::power_grid_ai::validate_audio;
using drav_scenario_hooks::power_grid_ai::validate_presentation;
using GateKind = PowerGridAiAudioGateFailure::Kind;

// A played match scene: two plasma bolts and an explosion through the queue, a strategic heavy
// explosion held back over a live one, a strategic plasma cue, then one published frame.
game_audio::GameAudio played() {
    game_audio::GameAudio audio;
    audio.begin_evidence();
    audio.enqueue(game_audio::kPlasmaBolt, 0.8, {}, 1.0f, 1.0f);
    audio.enqueue(game_audio::kPlasmaBolt, 0.8, {}, 1.0f, 1.0f);
    audio.enqueue(game_audio::kExplosionShip, 5.0, {}, 1.0f, 1.0f);
    audio.write_strategic(26, game_audio::kExplosionHeavy, 0.0, 5.860875, {}, 1.0f, 1.0f);
    audio.write_strategic(26, game_audio::kExplosionHeavy, 1.0, 5.860875, {}, 1.0f, 1.0f);
    audio.write_strategic(24, game_audio::kPlasmaBolt, 1.0, 0.8, {}, 1.0f, 0.64f);
    audio.drain_pending(1.0);
    EXPECT_TRUE(audio.publish_live_slots(1.0).has_value());
    EXPECT_TRUE(audio.publish_semantic_one_shots(1.0).has_value());
    audio.observe_power_grid_ai_frame(1.0);
    return audio;
}

TEST(PowerGridAiLedgers, ThePlayedEvidenceSplitsQueuedFromSemanticCuesAndPassesTheAudioGate) {
    const auto audio = played();
    const auto ledger = ledgers::audio(audio.evidence());
    EXPECT_EQ(ledger.observed_frames, 1u);
    EXPECT_EQ(ledger.cue_attempts, 3u);
    EXPECT_EQ(ledger.cue_admissions, 3u);
    EXPECT_EQ(ledger.semantic_attempts, 3u);
    EXPECT_EQ(ledger.semantic_admissions, 2u);
    EXPECT_EQ(ledger.semantic_suppressions, 1u);
    EXPECT_EQ(ledger.plasma_cue_attempts, 3u);
    EXPECT_EQ(ledger.plasma_cue_admissions, 3u);
    EXPECT_EQ(ledger.explosion_cue_attempts, 3u);
    EXPECT_EQ(ledger.explosion_cue_admissions, 2u);
    EXPECT_EQ(ledger.sonic_cue_attempts, 0u);
    EXPECT_EQ(ledger.pending_evictions, 0u);
    EXPECT_EQ(ledger.voice_steals, 0u);
    EXPECT_EQ(ledger.frame_capacity, 512u);
    EXPECT_EQ(ledger.pending_capacity, 64u);
    EXPECT_EQ(ledger.one_shot_capacity, 64u);
    EXPECT_EQ(ledger.semantic_voice_capacity, 27u);
    EXPECT_EQ(ledger.one_shot_high_water, 3u);
    EXPECT_EQ(ledger.semantic_high_water, 2u);
    EXPECT_EQ(ledger.frame_sources_high_water, audio.frame().size());

    PowerGridAiCheckpoint final;
    final.plasma_launches = 3;
    EXPECT_EQ(validate_audio(ledger, final), std::nullopt);
    final.plasma_launches = 4;
    const auto missing = validate_audio(ledger, final);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->kind, GateKind::MissingPlasmaCue);
}

TEST(PowerGridAiLedgers, OverflowsReachTheGateAsEvictionsAndSteals) {
    struct Case {
        const char* name;
        int queued;        // cues of 10 s queued in one frame before a drain
        int second_batch;  // cues queued and drained after the first batch
        GateKind expected;
        std::uint64_t count;
    };
    const Case cases[] = {
        {"a 65th pending cue evicts the oldest", 65, 0, GateKind::PendingEviction, 1},
        {"a 65th live cue steals a playing slot", 64, 1, GateKind::VoiceSteal, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game_audio::GameAudio audio;
        audio.begin_evidence();
        for (int k = 0; k < c.queued; ++k)
            audio.enqueue(game_audio::kRocketLaunch, 10.0, {}, 1.0f, 1.0f);
        audio.drain_pending(0.0);
        for (int k = 0; k < c.second_batch; ++k)
            audio.enqueue(game_audio::kRocketLaunch, 10.0, {}, 1.0f, 1.0f);
        audio.drain_pending(1.0);
        audio.observe_power_grid_ai_frame(1.0);
        const auto failure = validate_audio(ledgers::audio(audio.evidence()), {});
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind, c.expected);
        EXPECT_EQ(failure->a, c.count);
    }
}

TEST(PowerGridAiLedgers, TheObserverBecomesThePresentationLedger) {
    drav_game_product::arena_presentation::PowerGridAiObserver observer;
    observer.enabled = true;
    observer.observed_frames = 900;
    observer.peak_meshes = 4100;
    observer.peak_ui_commands = 700;
    observer.peak_deployables = 6;
    observer.peak_deployable_meshes = 66;
    observer.peak_visible_deployable_meshes = 40;
    const auto ledger = ledgers::presentation(observer);
    EXPECT_EQ(ledger.observed_frames, 900u);
    EXPECT_EQ(ledger.mesh_capacity, 8192u);
    EXPECT_EQ(ledger.mesh_high_water, 4100u);
    EXPECT_EQ(ledger.ui_paint_capacity, 2048u);
    EXPECT_EQ(ledger.ui_paint_high_water, 700u);
    EXPECT_EQ(ledger.deployable_mesh_capacity, 396u);
    EXPECT_EQ(ledger.deployable_mesh_high_water, 66u);
    EXPECT_EQ(ledger.visible_deployable_mesh_high_water, 40u);
    EXPECT_EQ(ledger.deployable_capacity, 36u);
    EXPECT_EQ(ledger.deployable_high_water, 6u);
    PowerGridAiCheckpoint final;
    final.deployables.active_high_water = 6;
    EXPECT_EQ(validate_presentation(ledger, final), std::nullopt);
    final.deployables.active_high_water = 7;
    EXPECT_TRUE(validate_presentation(ledger, final).has_value());
}

}  // namespace

}  // namespace power_grid_ai_ledgers_test
