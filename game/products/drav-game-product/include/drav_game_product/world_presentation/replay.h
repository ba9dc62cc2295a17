#pragma once
// The replay: the last twelve seconds of the match as it was shown, 20 recorded steps per second,
// each with the shown ships (their shot and ordnance status), two flyby foci near the camera and
// the strategic deployables. A playback samples a frozen copy between two recorded steps.

#include "drav_client_network/world_interpolation.h"
#include "drav_protocol/strategic_state.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace drav_protocol::snapshot {
class ReplicatedShip;
}

namespace drav_game_product::world_presentation {

struct ReplaySubject {
    drav_client_network::InterpolatedShipFrame ship;
    bool occupied = false;
    std::uint64_t shot_state = 2;  // 0 no shot, 1 shot, 2 no replicated record
    std::uint64_t shot_id = 0;
    std::array<float, 3> shot_position{};
    std::array<float, 3> shot_velocity{};
    std::uint8_t status_active = 0;
    std::uint8_t status_kind = 255;
    std::uint16_t permille_a = 0;
    std::uint16_t permille_b = 0;
    std::array<std::uint16_t, 3> cells{};
    std::uint16_t value = 0;  // at most 63 as recorded (4095 accepted)
    std::uint8_t status_class = 0;
    std::uint8_t flag = 0;

    friend bool operator==(const ReplaySubject&, const ReplaySubject&) = default;
};

struct ReplayFlyby {
    bool present = false;
    std::int32_t id = 0;  // a projectile's index + 1000, or a player id
    std::array<float, 3> position{};
    std::array<float, 3> velocity{};

    friend bool operator==(const ReplayFlyby&, const ReplayFlyby&) = default;
};

struct ReplayDeployable {
    bool occupied = false;
    drav_protocol::StrategicDeployable deployable;

    friend bool operator==(const ReplayDeployable&, const ReplayDeployable&) = default;
};

inline constexpr std::size_t kReplaySubjects = 24;
inline constexpr std::size_t kReplayDeployables = 36;
inline constexpr std::size_t kReplayFrames = 240;
inline constexpr std::size_t kReplayStartFrames = 20;

struct ReplayObservationFrame {
    std::array<ReplaySubject, kReplaySubjects> subjects{};
    std::array<ReplayFlyby, 2> flybys{};  // projectile focus, then ship focus
    std::array<ReplayDeployable, kReplayDeployables> deployables{};
    std::uint64_t sequence = 0;
    std::uint8_t subject_count = 0;

    bool is_valid() const noexcept;
};

// Player ids near a time, ascending, without repeats.
struct ReplaySubjectIds {
    std::array<std::uint8_t, 2 * kReplaySubjects> ids{};
    std::size_t count = 0;

    std::span<const std::uint8_t> view() const noexcept { return {ids.data(), count}; }
};

struct ReplayFramePair {
    const ReplayObservationFrame* earlier = nullptr;
    const ReplayObservationFrame* later = nullptr;
    float fraction = 0.0f;
};

// A double-ended ring of frames with a fixed capacity; storage is taken once.
class ReplayTimeline {
  public:
    explicit ReplayTimeline(std::size_t capacity = kReplayFrames) : capacity_(capacity) {}

    std::size_t size() const noexcept { return length_; }
    bool empty() const noexcept { return length_ == 0; }
    std::size_t capacity() const noexcept { return capacity_; }
    // Oldest first.
    const ReplayObservationFrame& at(std::size_t index) const noexcept;
    const ReplayObservationFrame& newest() const noexcept { return at(length_ - 1); }

    // Appends when the frame is valid and its sequence is newer than the newest; drops the
    // oldest when full. False when the frame was not taken.
    bool offer(const ReplayObservationFrame& frame);
    void clear() noexcept;
    // A copy holding the same frames, oldest first.
    ReplayTimeline frozen_copy() const;

    std::optional<ReplayFramePair> sample_frame_pair(float time) const noexcept;
    std::optional<ReplaySubject> sample(std::uint8_t subject, float time) const noexcept;
    std::array<ReplayFlyby, 2> sample_flybys(float time) const noexcept;
    ReplaySubjectIds subject_ids_near(float time) const noexcept;
    // The deployable slots at a time: the later frame's once the fraction reached 1.
    const std::array<ReplayDeployable, kReplayDeployables>* sample_deployables(
        float time) const noexcept;

  private:
    std::size_t capacity_;
    std::vector<ReplayObservationFrame> storage_;
    std::size_t head_ = 0;
    std::size_t length_ = 0;
};

// The recording clock: an accumulator in seconds and the step sequence.
struct ReplayClock {
    float accumulator = 0.0f;
    std::uint64_t sequence = 0;

    // Adds the delta clamped to 0 to 0.25 s and answers the number of 1/20 s steps it completed
    // (at most 5), advancing the sequence by each.
    std::uint32_t advance(float delta) noexcept;
};

// A projectile as the relay presents it: kind 2 marks an empty slot, 0 a plasma bolt, 3 an
// ordnance shot.
// The decoy flare's kind on the wire (`ReplicatedProjectileKind::DecoyFlare`).
inline constexpr std::uint8_t kDecoyFlareWireKind = 3;

struct ProjectilePresentation {
    std::uint8_t kind = 2;
    std::optional<std::uint8_t> owner;
    std::array<float, 3> position{};
    std::array<float, 3> velocity{};
    // What the publish pass draws besides: the slot index, the wire kind (0 plasma, 1 kinetic
    // rocket, 2 EMP rocket, 3 decoy flare), the drawn radius and the fade-in from the muzzle.
    std::int32_t index = 0;
    std::uint8_t wire_kind = 0;
    float radius = 1.0f;
    float fade_in = 1.0f;
};

struct ReplayPlayback {
    ReplaySubject subject_sample;
    ReplayTimeline timeline;
    std::array<ReplayFlyby, 2> flybys{};
    std::array<ReplayDeployable, kReplayDeployables> deployables{};
    float time = 0.0f;
    std::uint8_t subject = 0;
};

namespace replay {

// "player-" followed by an optional "+" and decimal digits (leading zeros allowed) of a value
// from 0 to 255; anything else names no player.
std::optional<std::uint8_t> strategic_actor_player(std::string_view actor) noexcept;

// The ordnance status word W and the energy value V of a replicated ship, decoded into a subject.
void decode_status(std::uint64_t word, std::uint16_t value, ReplaySubject& subject) noexcept;

// What the recorder reads besides the shown ships.
struct RecordingSources {
    std::span<const drav_protocol::snapshot::ReplicatedShip> replicated_ships;
    const drav_protocol::StrategicState* strategic = nullptr;
    std::span<const ProjectilePresentation> projectiles;
    std::optional<std::uint8_t> local_player;
    std::uint8_t local_flag = 0;                     // the flag byte of the local player's own ship
    std::optional<std::array<float, 3>> camera_eye;  // the previous frame's presented eye
};

// The subjects of one step: the shown ships that are alive and not staged, in frame order.
void replay_subjects(const drav_client_network::InterpolatedWorldFrame& world,
                     const RecordingSources& sources, ReplayObservationFrame& frame) noexcept;
// One whole step: subjects, both foci and the deployables, numbered `sequence`.
void build_frame(const drav_client_network::InterpolatedWorldFrame& world,
                 const RecordingSources& sources, std::uint64_t sequence,
                 ReplayObservationFrame& frame) noexcept;

// Starts a playback over the recording: none with fewer than 20 frames or without a subject.
std::optional<ReplayPlayback> start_playback(const ReplayTimeline& recording,
                                             std::optional<std::uint8_t> last_subject,
                                             std::optional<std::uint8_t> local_player);
// Samples the subject, flybys and deployables at the playback's time.
void sample_playback(ReplayPlayback& playback) noexcept;
// One update of a running playback; false when it ran out (the caller drops it).
bool step_playback(ReplayPlayback& playback, bool previous_pressed, bool next_pressed,
                   float delta) noexcept;

// Jumps to the first frame (oldest first) where `player` shows its cannon pitched by at least
// 0.01 rad either way, and samples there; false (the playback unchanged) when no frame does.
bool seek_cannon_pitch(ReplayPlayback& playback, std::uint8_t player) noexcept;

// Jumps to the first frame (oldest first) where the subject holds a shot and exactly two of its
// three cells are full; true when the sampled subject then holds a shot.
bool seek_ordnance(ReplayPlayback& playback) noexcept;

}  // namespace replay

namespace replay_render {

// The next subject among the alive ships with armor above 0 (ascending ids): step +1 the next,
// −1 the previous, 0 the current, wrapping; without a current candidate, 0 the first, −1 the
// last, +1 the second.
std::optional<std::uint8_t> observation_subject(
    const drav_client_network::InterpolatedWorldFrame* ships, bool has_current,
    std::uint8_t current, std::int8_t step) noexcept;

}  // namespace replay_render

}  // namespace drav_game_product::world_presentation
