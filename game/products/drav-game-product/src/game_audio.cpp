/*
 * Turns game sounds into the sources of an audio frame. One-shot cues enter a ring through
 * enqueue, drain_pending moves them into live slots with an expiry, and publish_live_slots writes
 * those slots to the frame, so draining has to come first for a cue to be heard in the same pass.
 * Semantic slots are addressed directly by index and a single looping hum follows a power node;
 * both have their own publish step. rebase_match_scene empties all of this for a new match. The
 * evidence counters only observe and change no sound.
 */
#include "drav_game_product/game_audio.h"

#include "arena_data/tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace drav_game_product::game_audio {

namespace {

using drav_audio::AudioAttenuation;
using drav_audio::AudioFrameError;
using drav_audio::AudioPoint;
using drav_audio::AudioSource;

AudioPoint point(const Vec3& v) noexcept {
    return {v[0], v[1], v[2]};
}

// The second number is the maximum distance, so explosions carry to 1200 where other cues stop at
// 300.
AudioAttenuation cue_attenuation(std::string_view asset) noexcept {
    return is_explosion(asset) ? AudioAttenuation{60.0f, 1200.0f, 1.0f}
                               : AudioAttenuation{48.0f, 300.0f, 1.0f};
}

// Stays at the maximum, so a long run cannot wrap a counter back to 0.
void saturating_increment(std::uint64_t& counter) noexcept {
    if (counter != UINT64_MAX) ++counter;
}

// Clamps before narrowing: 70000 becomes 65535, where a plain cast would give 4464.
std::uint16_t mark(std::uint64_t value) noexcept {
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(value, 65535));
}

// Steps by at most ramp and lands on the target without overshooting: 0.9 towards 1.0 with a ramp
// of 0.3 gives 1.0. The ramp must not be negative.
float move_toward(float value, float target, float ramp) noexcept {
    if (value < target) return std::min(value + ramp, target);
    return std::max(value - ramp, target);
}

}  // namespace

// An asset outside these three groups has no category and so appears only in the overall counts.
std::optional<CueCategory> cue_category(std::string_view asset) noexcept {
    if (asset == kPlasmaBolt) return CueCategory::Plasma;
    if (is_explosion(asset)) return CueCategory::Explosion;
    if (asset == kSonicBoom) return CueCategory::SonicBoom;
    return std::nullopt;
}

// The assignment wipes every counter and the enabled flag too, so the flag and the capacities have
// to be set after it.
void AudioEvidence::begin() noexcept {
    *this = AudioEvidence{};
    enabled = true;
    frame_capacity = static_cast<std::uint16_t>(kFrameCapacity);
    queue_capacity = static_cast<std::uint16_t>(kPendingCues);
    live_capacity = static_cast<std::uint16_t>(kLiveSlots);
    semantic_capacity = static_cast<std::uint16_t>(kSemanticSlots);
}

namespace cues {

void increment_category_attempt(AudioEvidence& evidence, std::string_view asset) noexcept {
    if (const auto category = cue_category(asset)) {
        saturating_increment(evidence.category_attempts[static_cast<std::size_t>(*category)]);
    }
}

void increment_category_admission(AudioEvidence& evidence, std::string_view asset) noexcept {
    if (const auto category = cue_category(asset)) {
        saturating_increment(evidence.category_admissions[static_cast<std::size_t>(*category)]);
    }
}

}  // namespace cues

bool is_explosion(std::string_view asset) noexcept {
    return asset == kExplosionShip || asset == kExplosionHeavy || asset == kExplosionImpact;
}

// A name the locator refuses ends the process, so pass only asset names compiled into the product,
// not runtime text.
drav_audio::AudioAssetLocator sound_locator(std::string_view asset) {
    auto locator = drav_audio::AudioAssetLocator::try_new(asset);
    if (!locator) {
        std::fputs("compiled product audio assets are normalized\n", stderr);
        std::abort();
    }
    return *locator;
}

GameAudio::GameAudio() {
    rebase_match_scene();
}

// Adds a cue to the ring without a start time, since the clock is known only when drain_pending
// runs. The attempt is counted even if the cue is later dropped from the queue.
void GameAudio::enqueue(std::string_view asset, double duration, const Vec3& position, float gain,
                        float pitch) noexcept {
    if (evidence_.enabled) {
        saturating_increment(evidence_.attempts);
        cues::increment_category_attempt(evidence_, asset);
    }
    // A full ring drops its oldest cue to make room. With a capacity of 4, head 3 and count 4
    // become head 0 and count 3, and the new cue goes to (0 + 3) % 4 = 3, the place just freed.
    if (pending_count_ == kPendingCues) {
        pending_head_ = (pending_head_ + 1) % kPendingCues;
        --pending_count_;
        if (evidence_.enabled) saturating_increment(evidence_.queue_overflows);
    }
    PendingCue& cue = pending_[(pending_head_ + pending_count_) % kPendingCues];
    cue = PendingCue{asset, next_sequence(), duration, position, gain, pitch};
    ++pending_count_;
}

// Empties the whole queue, oldest cue first, however few live slots are free.
void GameAudio::drain_pending(double clock) noexcept {
    while (pending_count_ > 0) {
        const PendingCue cue = pending_[pending_head_];
        pending_head_ = (pending_head_ + 1) % kPendingCues;
        --pending_count_;
        if (evidence_.enabled) {
            saturating_increment(evidence_.admissions);
            cues::increment_category_admission(evidence_, cue.asset);
        }
        std::size_t chosen = kLiveSlots;
        for (std::size_t slot = 0; slot < kLiveSlots; ++slot) {
            // An expired slot counts as free here, so reuse does not depend on publish_live_slots
            // having cleared it.
            if (live_[slot].empty() || clock >= live_[slot].expiry) {
                chosen = slot;
                break;
            }
        }
        // With no free slot a cue still sounding is replaced. The cursor moves only on such
        // evictions, which spreads them over the slots in turn.
        if (chosen == kLiveSlots) {
            chosen = eviction_;
            eviction_ = (eviction_ + 1) % kLiveSlots;
            if (evidence_.enabled) saturating_increment(evidence_.slot_overflows);
        }
        // Duration becomes an absolute expiry, counted from the drain and not from enqueue: clock
        // 10.0 plus 1.5 seconds gives 11.5, and at 11.5 the slot is already expired.
        live_[chosen] = CueSlot{cue.asset,    cue.sequence, clock + cue.duration,
                                cue.position, cue.gain,     cue.pitch};
    }
}

// Stops at the first source the frame refuses and returns that error, leaving later slots
// unpublished.
std::expected<void, AudioFrameError> GameAudio::publish_live_slots(double clock) noexcept {
    for (std::size_t k = 0; k < kLiveSlots; ++k) {
        CueSlot& slot = live_[k];
        if (slot.empty()) continue;
        if (clock >= slot.expiry) {
            slot = CueSlot{};
            continue;
        }
        // The source id belongs to the slot, so two cues using one slot in turn share it; the
        // generation taken from the cue's sequence tells them apart. Sequence 0 is raised to 1.
        AudioSource source(kLiveSourceBase + k, sound_locator(slot.asset));
        source.generation = slot.sequence == 0 ? 1 : slot.sequence;
        source.position = point(slot.position);
        source.attenuation = cue_attenuation(slot.asset);
        source.gain = slot.gain * effects_gain_;
        source.pitch = slot.pitch;
        source.playing = true;
        source.looping = false;
        if (auto set = frame_.set_source(source); !set) return set;
    }
    return {};
}

// Takes an absolute expiry, unlike write_strategic, which takes a duration. It replaces whatever
// the slot holds and touches no evidence counter.
void GameAudio::write_semantic(std::size_t slot, std::string_view asset, double expiry,
                               const Vec3& position, float gain, float pitch) noexcept {
    if (slot >= kSemanticSlots) return;
    semantic_[slot] = CueSlot{asset, next_sequence(), expiry, position, gain, pitch};
}

// Works out the expiry and counts evidence around write_semantic. An index out of range returns
// before anything is counted.
void GameAudio::write_strategic(std::size_t slot, std::string_view asset, double clock,
                                double duration, const Vec3& position, float gain,
                                float pitch) noexcept {
    if (slot >= kSemanticSlots) return;
    if (evidence_.enabled) {
        saturating_increment(evidence_.attempts);
        saturating_increment(evidence_.semantic_attempts);
        cues::increment_category_attempt(evidence_, asset);
    }
    const CueSlot& held = semantic_[slot];
    // A heavy explosion still sounding in this slot is not restarted by another one: it keeps its
    // expiry and sequence, and the new one counts as a rejection. Any other combination overwrites
    // the slot.
    if (asset == kExplosionHeavy && held.asset == kExplosionHeavy && held.live(clock)) {
        if (evidence_.enabled) saturating_increment(evidence_.rejections);
        return;
    }
    write_semantic(slot, asset, clock + duration, position, gain, pitch);
    if (evidence_.enabled) {
        saturating_increment(evidence_.admissions);
        saturating_increment(evidence_.semantic_admissions);
        cues::increment_category_admission(evidence_, asset);
    }
}

// frame_sources holds the latest size while the high-water fields keep peaks, so call this once
// the frame has been filled.
void GameAudio::observe_power_grid_ai_frame(double clock) noexcept {
    if (!evidence_.enabled) return;
    saturating_increment(evidence_.observations);
    evidence_.frame_sources = frame_.size();
    evidence_.frame_high_water = std::max(evidence_.frame_high_water, mark(frame_.size()));
    std::uint64_t live = 0;
    for (const CueSlot& slot : live_)
        live += slot.live(clock) ? 1 : 0;
    std::uint64_t semantic = 0;
    for (const CueSlot& slot : semantic_)
        semantic += slot.live(clock) ? 1 : 0;
    evidence_.live_high_water = std::max(evidence_.live_high_water, mark(live));
    evidence_.semantic_high_water = std::max(evidence_.semantic_high_water, mark(semantic));
}

// Keeps the peak whether or not evidence is enabled.
void GameAudio::note_announced_voices() noexcept {
    std::uint8_t announced = 0;
    for (const auto& voice : voices_)
        announced += voice.announced ? 1 : 0;
    peak_voices_ = std::max(peak_voices_, announced);
}

// Sets one source for every semantic slot, including empty ones, so the set of source ids stays
// constant from call to call. Like the live slots, it stops at the first error.
std::expected<void, AudioFrameError> GameAudio::publish_semantic_one_shots(double clock) noexcept {
    for (std::size_t i = 0; i < kSemanticSlots; ++i) {
        CueSlot& slot = semantic_[i];
        if (!slot.empty() && clock >= slot.expiry) slot = CueSlot{};
        // An empty slot still needs a valid asset name for its locator: slot 24 uses the plasma
        // bolt, 26 the heavy explosion and the rest the sonic boom.
        const std::string_view fallback =
            i == 24 ? kPlasmaBolt : (i == 26 ? kExplosionHeavy : kSonicBoom);
        const std::string_view asset = slot.empty() ? fallback : slot.asset;
        AudioSource source(kSemanticSourceBase + i, sound_locator(asset));
        if (slot.empty()) {
            source.generation = 1;
            source.position = AudioPoint{};
            source.gain = 0.0f;
            source.pitch = 1.0f;
            source.playing = false;
        } else {
            source.generation = slot.sequence;
            source.position = point(slot.position);
            source.gain = slot.gain * effects_gain_;
            source.pitch = slot.pitch;
            source.playing = true;
        }
        source.looping = false;
        // Slots below 24 keep the attenuation the source was constructed with.
        if (i >= 24) source.attenuation = cue_attenuation(asset);
        if (auto set = frame_.set_source(source); !set) return set;
    }
    return {};
}

// Glides the hum towards its targets while a valid node is given; a missing arena, no node or an
// index out of range fades it out. Returns the pitch reached.
float GameAudio::update_power_node(const arena_data::PreparedArenaData* arena,
                                   std::optional<std::uint32_t> node, float maximum_distance,
                                   float target_level, float target_pitch, float dt) noexcept {
    // A negative, infinite or NaN step becomes 0, which holds level and pitch instead of
    // corrupting them.
    const float seconds = std::isfinite(dt) && dt > 0.0f ? dt : 0.0f;
    // Level moves 1.5 per second, so a step of 0.02 s changes it by 0.03 and a full fade from 1
    // takes about 0.67 s.
    const float level_ramp = seconds * 1.5f;
    const float pitch_ramp = seconds * 0.7f;
    if (arena && node && *node < arena->sockets.size()) {
        const auto& socket = arena->sockets[*node];
        const float height = static_cast<float>(arena->tile_size);
        const float base = socket.world_y ? static_cast<float>(*socket.world_y) : 0.155f * height;
        // Without a world_y, a tile size of 30 gives a base of 4.65 plus an offset of 8, so 12.65.
        hum_.position = {static_cast<float>(socket.world_x), base + 0.4f * (2.0f / 3.0f) * height,
                         static_cast<float>(socket.world_z)};
        // A silent hum takes the target pitch at once, so it does not start with an audible glide
        // from an old value.
        if (hum_.level <= 0.001f) hum_.pitch = target_pitch;
        hum_.active = true;
        // Shifted by one so that node 0 differs from 0, which means no node yet. publish_hum uses
        // it as the generation, so it changes with the node.
        hum_.node = static_cast<std::uint64_t>(*node) + 1;
        hum_.maximum_distance = maximum_distance;
        hum_.level = move_toward(hum_.level, std::max(target_level, 0.0f), level_ramp);
        hum_.pitch = move_toward(hum_.pitch, std::max(target_pitch, 0.01f), pitch_ramp);
        return hum_.pitch;
    }
    // Position and node stay as they were, so the sound fades where it last stood.
    hum_.level = move_toward(hum_.level, 0.0f, level_ramp);
    if (hum_.level <= 0.001f) {
        hum_.active = false;
        hum_.level = 0.0f;
        hum_.pitch = 1.0f;
    }
    return hum_.pitch;
}

// Sets the source even when the hum is inactive, with playing false. The maximum distance is held
// at 24 or more so it cannot fall below the first attenuation number.
std::expected<void, AudioFrameError> GameAudio::publish_hum() noexcept {
    AudioSource source(kHumSource, sound_locator(kPowerNodeHum));
    source.generation = hum_.node == 0 ? 1 : hum_.node;
    source.position = point(hum_.position);
    source.attenuation = AudioAttenuation{24.0f, std::max(hum_.maximum_distance, 24.0f), 0.85f};
    source.gain = std::max(hum_.level, 0.0f) * effects_gain_;
    source.pitch = std::max(hum_.pitch, 0.01f);
    source.playing = hum_.active;
    source.looping = true;
    return frame_.set_source(source);
}

// Also run by the constructor, so a new object and a new match start from the same state. The
// effects gain and peak_voices_ are left as they are.
void GameAudio::rebase_match_scene() noexcept {
    pending_head_ = 0;
    pending_count_ = 0;
    live_.fill(CueSlot{});
    semantic_.fill(CueSlot{});
    eviction_ = 0;
    hum_ = PowerNodeHum{};
    voices_[0].reset(doppler_audio::kPlasmaVoice.base_pitch);
    voices_[1].reset(doppler_audio::kRocketVoice.base_pitch);
    voices_[2].reset(doppler_audio::kShipVoice.base_pitch);
    strategic_.clear();
    frame_.clear();
    // Publishing the empty frame raises its generation; nothing is left to sort.
    frame_.publish();
    // Restarts the counts for the new scene; the check matters because begin would switch evidence
    // on.
    if (evidence_.enabled) evidence_.begin();
}

namespace support {

// Divides in double before narrowing, because a float cannot hold every 32-bit integer: 16777217
// would be rounded before the division. 12345 gives 123.45.
Vec3 centimetres(std::int32_t x, std::int32_t y, std::int32_t z) noexcept {
    return {static_cast<float>(static_cast<double>(x) / 100.0),
            static_cast<float>(static_cast<double>(y) / 100.0),
            static_cast<float>(static_cast<double>(z) / 100.0)};
}

// The low 32 bits hold x and the high 32 bits z, each signed. 0xFFFFFF9C00000064 unpacks to x =
// 100 and z = -100, giving 1.0 and -1.0.
Vec3 centimetres(std::uint64_t packed_xz, std::int32_t y) noexcept {
    const auto x = static_cast<std::int32_t>(static_cast<std::uint32_t>(packed_xz));
    const auto z = static_cast<std::int32_t>(static_cast<std::uint32_t>(packed_xz >> 32));
    return centimetres(x, y, z);
}

}  // namespace support

}  // namespace drav_game_product::game_audio
