#pragma once
// The game's cue director: a queue of pending one-shot cues drained into 64 live cue slots, 27
// semantic slots (one per player slot and three strategic ones), the power-node hum, the three
// doppler voices and the strategic audio state. It owns the game's audio frame. Fixed storage;
// nothing allocates per update.

#include "drav_audio/audio_frame.h"
#include "drav_game_product/doppler_audio.h"
#include "drav_game_product/strategic_audio.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace arena_data {
struct PreparedArenaData;
}

namespace drav_game_product::game_audio {

using Vec3 = std::array<float, 3>;

// One queued cue; the asset is one of the program's fixed texts.
struct PendingCue {
    std::string_view asset;
    std::uint64_t sequence = 0;
    double duration = 0.0;
    Vec3 position{};
    float gain = 1.0f;
    float pitch = 1.0f;
};

// A live or semantic cue slot; empty while `asset` is empty.
struct CueSlot {
    std::string_view asset;
    std::uint64_t sequence = 0;
    double expiry = 0.0;
    Vec3 position{};
    float gain = 1.0f;
    float pitch = 1.0f;

    bool empty() const noexcept { return asset.empty(); }
    // Live at `clock` while its expiry is later.
    bool live(double clock) const noexcept { return !asset.empty() && clock < expiry; }
};

struct PowerNodeHum {
    float level = 0.0f;
    float pitch = 1.0f;
    bool active = false;
    std::uint64_t node = 0;  // socket index + 1
    Vec3 position{};
    float maximum_distance = 0.0f;
};

// The counted cue categories, by asset: the plasma bolt, the three explosions, the sonic boom.
enum class CueCategory : std::uint8_t { Plasma = 0, Explosion = 1, SonicBoom = 2 };
inline constexpr std::size_t kCueCategories = 3;

std::optional<CueCategory> cue_category(std::string_view asset) noexcept;

// The audio evidence the acceptance scenarios count, kept only while it is begun. Counters
// saturate; high-water marks and capacities are 16-bit.
struct AudioEvidence {
    bool enabled = false;
    std::uint64_t observations = 0;
    std::uint64_t attempts = 0;           // cues offered (queued or strategic)
    std::uint64_t admissions = 0;         // cues that reached a slot
    std::uint64_t rejections = 0;         // strategic heavy explosions not written over a live one
    std::uint64_t queue_overflows = 0;    // a 65th pending cue dropped the oldest
    std::uint64_t slot_overflows = 0;     // a cue replaced a live slot at the overwrite cursor
    std::uint64_t semantic_attempts = 0;  // strategic cues offered to the semantic slots
    std::uint64_t semantic_admissions = 0;  // strategic cues written there
    std::array<std::uint64_t, kCueCategories> category_attempts{};
    std::array<std::uint64_t, kCueCategories> category_admissions{};
    std::uint64_t plasma_launches = 0;    // plasma launch events the relay turned into cues
    std::uint64_t owner_damage_cues = 0;  // hull-damage cues of the local ship
    std::uint64_t frame_sources = 0;      // sources of the last observed frame
    std::uint16_t frame_high_water = 0;
    std::uint16_t frame_capacity = 0;
    std::uint16_t queue_capacity = 0;
    std::uint16_t live_high_water = 0;
    std::uint16_t live_capacity = 0;
    std::uint16_t semantic_high_water = 0;
    std::uint16_t semantic_capacity = 0;
    // The doppler voices' choice, per kind (plasma, rocket, ship): runs of the choice (one per
    // new listener stamp), candidates visited, candidates in audible reach and fast enough,
    // voices started, and the most candidates of one run.
    std::uint64_t doppler_updates = 0;
    std::array<std::uint64_t, 3> doppler_visits{};
    std::array<std::uint64_t, 3> doppler_eligible{};
    std::array<std::uint64_t, 3> doppler_starts{};
    std::array<std::uint16_t, 3> doppler_max_candidates{};

    // Every counter 0, the capacities recorded (frame 512, queue 64, live 64, semantic 27).
    void begin() noexcept;
};

namespace cues {
void increment_category_attempt(AudioEvidence& evidence, std::string_view asset) noexcept;
void increment_category_admission(AudioEvidence& evidence, std::string_view asset) noexcept;
}  // namespace cues

inline constexpr std::size_t kPendingCues = 64;
inline constexpr std::size_t kLiveSlots = 64;
inline constexpr std::size_t kSemanticSlots = 27;
inline constexpr std::uint64_t kFrameCapacity = 512;
inline constexpr std::uint64_t kLiveSourceBase = 1000;
inline constexpr std::uint64_t kSemanticSourceBase = 2000;
inline constexpr std::uint64_t kHumSource = 400;

inline constexpr std::string_view kExplosionImpact = "sounds/explosion-impact.wav";
inline constexpr std::string_view kRocketLaunch = "sounds/rocket-launch.wav";
inline constexpr std::string_view kPlasmaBolt = "sounds/plasma-bolt.wav";
inline constexpr std::string_view kSonicBoom = "sounds/sonic-boom.wav";
inline constexpr std::string_view kExplosionHeavy = "sounds/explosion-heavy.wav";
inline constexpr std::string_view kExplosionShip = "sounds/explosion-ship.wav";
inline constexpr std::string_view kBeamStart = "sounds/laser-beam-start.wav";
inline constexpr std::string_view kBeamTail = "sounds/laser-beam-tail.wav";
inline constexpr std::string_view kBeamSustain = "sounds/laser-beam-sustain-loop.wav";
inline constexpr std::string_view kEngine = "sounds/engine.wav";
inline constexpr std::string_view kLateralThrust = "sounds/lateral-thrust.wav";
inline constexpr std::string_view kUpThrust = "sounds/up-thrust.wav";
inline constexpr std::string_view kPowerNodeHum = "sounds/power-node-hum.wav";
inline constexpr std::string_view kRocketFlight = "sounds/rocket-flight-loop.wav";
inline constexpr std::string_view kWarningShield = "sounds/ship-status/warning-shield-depleted.wav";
inline constexpr std::string_view kWarningEnergy = "sounds/ship-status/warning-energy-depleted.wav";
inline constexpr std::string_view kWarningAlarm = "sounds/ship-status/warning-energy-alarm.wav";
inline constexpr std::string_view kWarningMissile =
    "sounds/ship-status/warning-missile-incoming.wav";

// Every sound path the relay and the cue director can write.
inline constexpr std::array<std::string_view, 18> kRelaySounds{
    kExplosionImpact, kRocketLaunch, kPlasmaBolt,    kSonicBoom,    kExplosionHeavy,
    kExplosionShip,   kBeamStart,    kBeamTail,      kBeamSustain,  kEngine,
    kLateralThrust,   kUpThrust,     kPowerNodeHum,  kRocketFlight, kWarningShield,
    kWarningEnergy,   kWarningAlarm, kWarningMissile};

// Whether the asset is one of the three explosions (wider attenuation).
bool is_explosion(std::string_view asset) noexcept;

// A validated locator of one of the fixed sound paths.
drav_audio::AudioAssetLocator sound_locator(std::string_view asset);

class GameAudio {
  public:
    GameAudio();

    // Queues one cue; a full queue drops its oldest cue. The cue sequence rises (saturating).
    void enqueue(std::string_view asset, double duration, const Vec3& position, float gain,
                 float pitch) noexcept;
    // Moves the pending cues, in order, into the live slots: the first empty or expired slot in
    // order 0 to 63, else the slot at the overwrite cursor, which then advances.
    void drain_pending(double clock) noexcept;
    // Sources 1000 + slot for the live slots; expired slots are emptied.
    std::expected<void, drav_audio::AudioFrameError> publish_live_slots(double clock) noexcept;
    // Sources 2000 + slot for the 27 semantic slots, stopped sources for the empty ones.
    std::expected<void, drav_audio::AudioFrameError> publish_semantic_one_shots(
        double clock) noexcept;
    // Writes a semantic slot with the next cue sequence.
    void write_semantic(std::size_t slot, std::string_view asset, double expiry,
                        const Vec3& position, float gain, float pitch) noexcept;

    // Moves the hum toward a target (a node) or lets it fade (none); answers the hum's pitch.
    float update_power_node(const arena_data::PreparedArenaData* arena,
                            std::optional<std::uint32_t> node, float maximum_distance,
                            float target_level, float target_pitch, float dt) noexcept;
    std::expected<void, drav_audio::AudioFrameError> publish_hum() noexcept;

    // Forgets every cue, slot and voice; the frame empties with a generation one higher.
    void rebase_match_scene() noexcept;
    // Evidence only: counts the observation and keeps the high-water marks of the frame's sources
    // and of the live and semantic slots still live at `clock`.
    void observe_power_grid_ai_frame(double clock) noexcept;
    // Starts recording evidence from zero.
    void begin_evidence() noexcept { evidence_.begin(); }
    // Drops the evidence record.
    void drop_evidence() noexcept { evidence_ = {}; }
    bool evidence_on() const noexcept { return evidence_.enabled; }
    // Writes a strategic cue's semantic slot; a heavy explosion is not written while the slot
    // still holds a live one (counted as a rejection). Counted as an attempt and, when written,
    // an admission.
    void write_strategic(std::size_t slot, std::string_view asset, double clock, double duration,
                         const Vec3& position, float gain, float pitch) noexcept;
    AudioEvidence& evidence() noexcept { return evidence_; }
    const AudioEvidence& evidence() const noexcept { return evidence_; }

    drav_audio::AudioFrame& frame() noexcept { return frame_; }
    const drav_audio::AudioFrame& frame() const noexcept { return frame_; }
    float effects_gain() const noexcept { return effects_gain_; }
    void set_effects_gain(float gain) noexcept { effects_gain_ = gain; }
    std::uint64_t cue_sequence() const noexcept { return sequence_; }
    std::size_t pending_count() const noexcept { return pending_count_; }
    const PendingCue& pending(std::size_t index) const noexcept {
        return pending_[(pending_head_ + index) % kPendingCues];
    }
    const CueSlot& live_slot(std::size_t index) const noexcept { return live_[index]; }
    const CueSlot& semantic_slot(std::size_t index) const noexcept { return semantic_[index]; }
    std::size_t eviction_index() const noexcept { return eviction_; }
    const PowerNodeHum& hum() const noexcept { return hum_; }
    std::array<doppler_audio::VoiceState, 3>& voices() noexcept { return voices_; }
    const std::array<doppler_audio::VoiceState, 3>& voices() const noexcept { return voices_; }
    std::array<doppler_audio::VoiceCounters, 3>& voice_counters() noexcept {
        return voice_counters_;
    }
    doppler_audio::PrintedPhases& printed_phases() noexcept { return printed_; }
    // Keeps the largest number of voices announced at once.
    void note_announced_voices() noexcept;
    std::uint8_t peak_voices() const noexcept { return peak_voices_; }
    strategic_audio::StrategicAudio& strategic() noexcept { return strategic_; }
    const strategic_audio::StrategicAudio& strategic() const noexcept { return strategic_; }

  private:
    std::uint64_t next_sequence() noexcept {
        if (sequence_ != UINT64_MAX) ++sequence_;
        return sequence_;
    }

    drav_audio::AudioFrame frame_{kFrameCapacity};
    float effects_gain_ = 1.0f;
    std::uint64_t sequence_ = 0;
    std::array<PendingCue, kPendingCues> pending_{};
    std::size_t pending_head_ = 0;
    std::size_t pending_count_ = 0;
    std::array<CueSlot, kLiveSlots> live_{};
    std::size_t eviction_ = 0;
    std::array<CueSlot, kSemanticSlots> semantic_{};
    PowerNodeHum hum_;
    std::array<doppler_audio::VoiceState, 3> voices_{};
    std::array<doppler_audio::VoiceCounters, 3> voice_counters_{};
    doppler_audio::PrintedPhases printed_;
    std::uint8_t peak_voices_ = 0;
    strategic_audio::StrategicAudio strategic_;
    AudioEvidence evidence_;
};

namespace support {
// A position in whole centimetres (x and z packed in 64 bits, x in the low half) in world units.
Vec3 centimetres(std::uint64_t packed_xz, std::int32_t y) noexcept;
// Three whole centimetre values in world units.
Vec3 centimetres(std::int32_t x, std::int32_t y, std::int32_t z) noexcept;
}  // namespace support

}  // namespace drav_game_product::game_audio
