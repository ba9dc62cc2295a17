// The cue director's evidence: begun capacities, queue and slot overflows, strategic rejections,
// categories and high-water marks.

#include "drav_game_product/game_audio.h"

#include <gtest/gtest.h>

namespace game_audio_evidence_test {

namespace {

namespace game_audio = drav_game_product::game_audio;
using game_audio::AudioEvidence;
using game_audio::CueCategory;
using game_audio::GameAudio;

// The evidence keeps its per-category counters in arrays indexed by the enumerator's value, so
// these constants serve as subscripts below.
constexpr std::size_t kPlasma = static_cast<std::size_t>(CueCategory::Plasma);
constexpr std::size_t kExplosion = static_cast<std::size_t>(CueCategory::Explosion);
constexpr std::size_t kBoom = static_cast<std::size_t>(CueCategory::SonicBoom);

TEST(AudioEvidence, BeginRecordsTheCapacitiesWithEveryCounterZero) {
    GameAudio audio;
    EXPECT_FALSE(audio.evidence_on());
    // Enqueued while the evidence is off, so it must leave attempts at 0. The count is still 0
    // after begin_evidence, which means cues from before the start are not added afterwards.
    audio.enqueue(game_audio::kPlasmaBolt, 0.8, {}, 1.0f, 1.0f);
    EXPECT_EQ(audio.evidence().attempts, 0u) << "nothing is counted before the evidence begins";
    audio.begin_evidence();
    const AudioEvidence& e = audio.evidence();
    EXPECT_TRUE(e.enabled);
    EXPECT_EQ(e.frame_capacity, 512u);
    EXPECT_EQ(e.queue_capacity, 64u);
    EXPECT_EQ(e.live_capacity, 64u);
    EXPECT_EQ(e.semantic_capacity, 27u);
    EXPECT_EQ(e.attempts, 0u);
    // Raises attempts to 1 first, since a rebase that did nothing would otherwise pass the zero
    // checks below.
    audio.enqueue(game_audio::kSonicBoom, 1.5, {}, 1.0f, 1.0f);
    ASSERT_EQ(audio.evidence().attempts, 1u);
    // A new match scene zeroes the counters and keeps the capacities.
    audio.rebase_match_scene();
    EXPECT_TRUE(audio.evidence().enabled);
    EXPECT_EQ(audio.evidence().attempts, 0u);
    EXPECT_EQ(audio.evidence().category_attempts[kBoom], 0u);
    EXPECT_EQ(audio.evidence().semantic_capacity, 27u);
}

// Fills the queue with 64 plasma cues and adds one explosion. The overflow is counted at enqueue,
// before the drain, and the pending count stays at 64. The drain then admits 63 plasma cues and 1
// explosion, so the late cue took the place of a plasma cue instead of being refused.
TEST(AudioEvidence, TheSixtyFifthQueuedCueCountsAQueueOverflow) {
    GameAudio audio;
    audio.begin_evidence();
    for (int k = 0; k < 64; ++k)
        audio.enqueue(game_audio::kPlasmaBolt, 0.8, {}, 1.0f, 1.0f);
    EXPECT_EQ(audio.evidence().queue_overflows, 0u);
    audio.enqueue(game_audio::kExplosionShip, 5.0, {}, 1.0f, 1.0f);
    EXPECT_EQ(audio.evidence().queue_overflows, 1u);
    EXPECT_EQ(audio.evidence().attempts, 65u);
    EXPECT_EQ(audio.evidence().category_attempts[kPlasma], 64u);
    EXPECT_EQ(audio.evidence().category_attempts[kExplosion], 1u);
    EXPECT_EQ(audio.pending_count(), 64u);
    // The sequence advances for the overflowing cue too: 65 cues were offered although 64 are
    // pending.
    EXPECT_EQ(audio.cue_sequence(), 65u);
    audio.drain_pending(1.0);
    EXPECT_EQ(audio.evidence().admissions, 64u);
    EXPECT_EQ(audio.evidence().category_admissions[kPlasma], 63u);
    EXPECT_EQ(audio.evidence().category_admissions[kExplosion], 1u);
}

// Follows the 64 live slots through two full rounds. The first round, drained at 0.0 with a length
// of 10.0, fills free slots that expire at 10.0. The second, drained at 1.0, finds them busy, so
// 64 overflows are counted and the new expiry is 11.0.
TEST(AudioEvidence, OverwritingBusySlotsCountsSlotOverflowsAndTheCursorWraps) {
    GameAudio audio;
    audio.begin_evidence();
    for (int k = 0; k < 64; ++k)
        audio.enqueue(game_audio::kRocketLaunch, 10.0, {}, 1.0f, 1.0f);
    audio.drain_pending(0.0);
    EXPECT_EQ(audio.evidence().slot_overflows, 0u);
    for (int k = 0; k < 64; ++k)
        audio.enqueue(game_audio::kRocketLaunch, 10.0, {}, 1.0f, 1.0f);
    audio.drain_pending(1.0);
    EXPECT_EQ(audio.evidence().slot_overflows, 64u);
    EXPECT_EQ(audio.eviction_index(), 0u) << "the cursor wrapped from 63 to 0";
    // The wrapped cursor points at slot 0, which is busy until 11.0, so one more cue overwrites
    // it, makes the count 65 and moves the cursor to 1.
    audio.enqueue(game_audio::kRocketLaunch, 10.0, {}, 1.0f, 1.0f);
    audio.drain_pending(1.0);
    EXPECT_EQ(audio.evidence().slot_overflows, 65u);
    EXPECT_EQ(audio.eviction_index(), 1u);
    // A slot whose expiry equals the clock is free: no overflow.
    audio.enqueue(game_audio::kRocketLaunch, 1.0, {}, 1.0f, 1.0f);
    // The slots were last written at 1.0 for 10.0 and so expire at exactly 11.0. Treating an
    // expiry equal to the clock as busy would raise the count to 66.
    audio.drain_pending(11.0);
    EXPECT_EQ(audio.evidence().slot_overflows, 65u);
}

// The first explosion starts at 2.0 and lasts 5.860875, so slot 26 is taken until 7.860875. The
// second, at 7.0, is counted as an attempt and a rejection, and leaves the slot as it was.
TEST(AudioEvidence, AHeavyExplosionOverALiveOneIsARejection) {
    GameAudio audio;
    audio.begin_evidence();
    audio.write_strategic(26, game_audio::kExplosionHeavy, 2.0, 5.860875, {1, 2, 3}, 1.0f, 1.0f);
    audio.write_strategic(26, game_audio::kExplosionHeavy, 7.0, 5.860875, {4, 5, 6}, 1.0f, 1.0f);
    const auto& e = audio.evidence();
    EXPECT_EQ(e.attempts, 2u);
    EXPECT_EQ(e.admissions, 1u);
    EXPECT_EQ(e.rejections, 1u);
    EXPECT_EQ(e.category_attempts[kExplosion], 2u);
    EXPECT_EQ(e.category_admissions[kExplosion], 1u);
    // The position of the first cue is still there, so the rejected write touched none of the
    // stored position.
    EXPECT_EQ(audio.semantic_slot(26).position, (game_audio::Vec3{1, 2, 3}));
    // Once it has ended the next one is written; the other strategic cues always overwrite.
    audio.write_strategic(26, game_audio::kExplosionHeavy, 7.860875, 5.860875, {7, 8, 9}, 1.0f,
                          1.0f);
    EXPECT_EQ(audio.semantic_slot(26).position, (game_audio::Vec3{7, 8, 9}));
    audio.write_strategic(24, game_audio::kPlasmaBolt, 8.0, 0.8, {}, 1.0f, 0.64f);
    // This cue starts at 8.1 while the one from 8.0 runs until 8.8, and it is still admitted.
    // Admissions are then 4: two explosions and two plasma cues.
    audio.write_strategic(24, game_audio::kPlasmaBolt, 8.1, 0.8, {}, 1.0f, 0.64f);
    EXPECT_EQ(audio.evidence().rejections, 1u);
    EXPECT_EQ(audio.evidence().admissions, 4u);
    EXPECT_EQ(audio.evidence().category_admissions[kPlasma], 2u);
    // The strategic cues are also the semantic accounting; queued cues are not.
    audio.enqueue(game_audio::kPlasmaBolt, 0.8, {}, 1.0f, 1.0f);
    // The queued cue raises the general counters from 5 to 6 attempts and from 4 to 5 admissions,
    // while the semantic ones stay at 5 and 4.
    audio.drain_pending(9.0);
    EXPECT_EQ(audio.evidence().semantic_attempts, 5u);
    EXPECT_EQ(audio.evidence().semantic_admissions, 4u);
    EXPECT_EQ(audio.evidence().attempts, 6u);
    EXPECT_EQ(audio.evidence().admissions, 5u);
}

TEST(AudioEvidence, ObservingAFrameKeepsSixteenBitHighWaterMarks) {
    GameAudio audio;
    audio.begin_evidence();
    for (int k = 0; k < 5; ++k)
        audio.enqueue(game_audio::kRocketLaunch, 1.0, {}, 1.0f, 1.0f);
    audio.drain_pending(0.0);
    audio.write_semantic(3, game_audio::kSonicBoom, 0.75, {}, 1.0f, 1.0f);
    // Both publish calls must come before the observation, because they fill the frame whose
    // sources it counts. An ASSERT ends the test here if either one fails.
    ASSERT_TRUE(audio.publish_live_slots(0.5).has_value());
    ASSERT_TRUE(audio.publish_semantic_one_shots(0.5).has_value());
    audio.observe_power_grid_ai_frame(0.5);
    EXPECT_EQ(audio.evidence().observations, 1u);
    // The total of 32 fits 5 live cues plus the 27 semantic slots, although the semantic
    // high-water mark shows just one of those in use.
    EXPECT_EQ(audio.evidence().frame_sources, 32u);
    EXPECT_EQ(audio.evidence().frame_high_water, 32u);
    EXPECT_EQ(audio.evidence().live_high_water, 5u);
    EXPECT_EQ(audio.evidence().semantic_high_water, 1u);
    // Later, emptier frames leave the marks where they were.
    audio.frame().clear();
    // At 2.0 the five rockets, which ended at 1.0, no longer count as live. frame_sources follows
    // the cleared frame down to 0, while the marks keep their maxima of 32 and 5.
    audio.observe_power_grid_ai_frame(2.0);
    EXPECT_EQ(audio.evidence().observations, 2u);
    EXPECT_EQ(audio.evidence().frame_sources, 0u);
    EXPECT_EQ(audio.evidence().frame_high_water, 32u);
    EXPECT_EQ(audio.evidence().live_high_water, 5u);
}

TEST(AudioEvidence, CentimetresBecomeWorldUnits) {
    // The packed form holds z in the high 32 bits and x in the low 32 bits, with y passed
    // separately. Casting through a 32-bit unsigned type keeps the sign bits of a negative value
    // within its own half. Here z is -250 cm, or -2.5, and x is 1234 cm, or 12.34.
    const std::uint64_t packed =
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(-250)) << 32) |
        static_cast<std::uint32_t>(1234);
    EXPECT_EQ(game_audio::support::centimetres(packed, 50),
              (game_audio::Vec3{12.34f, 0.5f, -2.5f}));
    // The overload with three arguments takes x, y and z unpacked, in that order.
    EXPECT_EQ(game_audio::support::centimetres(-100, 0, 7), (game_audio::Vec3{-1.0f, 0.0f, 0.07f}));
}

}  // namespace

}  // namespace game_audio_evidence_test
