#pragma once
// The presentation relay: turns what the match server sends into what the player sees and hears.
// It accepts server configurations by sequence window and replication epoch, feeds replication
// messages to its own snapshot receiver and routes what completes (world frames to the
// interpolator, projectiles to their presentation, events to the effect and elimination queues,
// strategic states to the checkpoint), samples the interpolated world, predicts the local ship and
// publishes the match's audio frame. One heap record owned by the application, never replaced.

// Heavy includes: holds the snapshot receiver, interpolator, projectile state and music by value

#include "drav_audio/audio_frame.h"
#include "drav_client_network/event_queue.h"
#include "drav_client_network/prediction.h"
#include "drav_client_network/projectile_presentation.h"
#include "drav_client_network/snapshot_receiver.h"
#include "drav_client_network/world_interpolation.h"
#include "drav_game_product/game_audio.h"
#include "drav_game_product/music/game_music.h"
#include "drav_game_product/music/music_values.h"
#include "drav_game_product/relay_intake_records.h"
#include "drav_game_product/world_presentation/effect_request.h"
#include "drav_gameplay/player_control.h"
#include "drav_protocol/elimination.h"
#include "drav_protocol/projectile.h"
#include "drav_protocol/server_config.h"
#include "drav_session/sequence.h"
#include "drav_simulation/ship_flight.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace arena_data {
struct PreparedArenaData;
}

namespace drav_game_product {

// A queue of at most N entries, oldest first; pushing onto a full queue drops the oldest entry.
// Fixed storage: nothing is allocated after construction.
template <class T, std::size_t N>
class BoundedQueue {
  public:
    static constexpr std::size_t kCapacity = N;

    void push_back(T value) {
        if (size_ == N) pop_front();
        slots_[(head_ + size_) % N] = std::move(value);
        ++size_;
    }
    std::optional<T> pop_front() {
        if (size_ == 0) return std::nullopt;
        std::optional<T> taken = std::move(slots_[head_]);
        slots_[head_].reset();
        head_ = (head_ + 1) % N;
        --size_;
        return taken;
    }
    // The entry `index` places after the oldest.
    T& operator[](std::size_t index) noexcept { return *slots_[(head_ + index) % N]; }
    const T& operator[](std::size_t index) const noexcept { return *slots_[(head_ + index) % N]; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    void clear() noexcept {
        for (auto& slot : slots_)
            slot.reset();
        head_ = 0;
        size_ = 0;
    }

  private:
    std::array<std::optional<T>, N> slots_{};
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

inline constexpr std::size_t kRelayQueueCapacity = 256;

using EliminationQueue = BoundedQueue<drav_protocol::EliminationEvent, kRelayQueueCapacity>;
using PresentationEffectQueue =
    BoundedQueue<world_presentation::QueuedPresentationEffect, kRelayQueueCapacity>;

// A fact the world presentation hands to the relay's audio: kind 1 (and every kind but 2, 3 and
// 4) the listener, 2 and 3 the two stored facts, 4 a fly-by. The flag byte: bit 0 present, bit
// 1 no doppler, bits 2 to 7 a thrust mask.
struct AudioFact {
    std::array<float, 4> values{};
    std::uint64_t slot = 0;
    std::uint64_t stamp = 0;
    std::uint8_t flags = 0;
    std::array<float, 3> position{};
    std::array<float, 3> velocity{};
    std::uint8_t kind = 0;

    friend bool operator==(const AudioFact&, const AudioFact&) = default;
};

// ---- Errors.

struct StrategicTimelineError {
    enum class Kind : std::uint8_t { NegativeScore, Tick, CommandSequence, Epoch, TeamScore };
    Kind kind = Kind::Tick;
    std::uint8_t team = 0;       // TeamScore
    std::uint64_t previous = 0;  // Tick, CommandSequence, Epoch
    std::uint64_t current = 0;
    std::int64_t previous_score = 0;  // TeamScore; NegativeScore: team A's score
    std::int64_t current_score = 0;   // TeamScore; NegativeScore: team B's score

    friend bool operator==(const StrategicTimelineError&, const StrategicTimelineError&) = default;
};

struct StrategicPresentationError {
    enum class Kind : std::uint8_t { Identity, Timeline, Snapshot };
    Kind kind = Kind::Identity;
    StrategicTimelineError timeline{};  // Timeline only

    friend bool operator==(const StrategicPresentationError&,
                           const StrategicPresentationError&) = default;
};

struct PresentationRelayError {
    // Declaration order is the discriminant.
    enum class Kind : std::uint8_t { Audio, MissingConfiguration, Protocol, Snapshot, Strategic };
    Kind kind = Kind::Protocol;
    drav_audio::AudioFrameError audio{};                   // Audio only
    drav_client_network::SnapshotReceiveError snapshot{};  // Snapshot only
    StrategicPresentationError strategic{};                // Strategic only

    static PresentationRelayError of(Kind kind) noexcept { return {kind, {}, {}, {}}; }

    friend bool operator==(const PresentationRelayError&, const PresentationRelayError&) = default;
};

// The debug texts, the carried value in parentheses: "MissingConfiguration",
// "Snapshot(SequenceRejected)", "Strategic(Timeline(Tick(5, 3)))", "Audio(Capacity(512))".
std::string debug_text(const StrategicTimelineError& error);
std::string debug_text(const StrategicPresentationError& error);
std::string debug_text(const drav_audio::AudioFrameError& error);
std::string debug_text(const PresentationRelayError& error);

// The pitch of a plasma launch cue: 0.94 + 0.006 × ((sequence mod 17) − 8) + 0.08 × charge /
// 1000, held within 0.86 … 1.12.
float plasma_launch_pitch(std::uint64_t sequence, std::uint16_t charge) noexcept;

// The kind of an entry of the hosted server's queue: a configuration when the kind byte's lowest
// bit is clear, replication when it is set.
drav_client_network::RenderedNetworkEventKind hosted_entry_kind(std::uint8_t kind) noexcept;

// "[network] interpolation phase=… filteredBufferedTicks=…" for the interpolator's telemetry.
std::string interpolation_line(const drav_client_network::WorldInterpolationTelemetry& telemetry);

// What a configuration did to the relay.
enum class RelayConfigurationOutcome : std::uint8_t {
    Dropped,   // stale or repeated within the stored session
    Stored,    // same replication epoch
    NewEpoch,  // everything replicated before it was cleared
};

// The strategic checkpoint: the last admitted strategic state's scores and position.
struct StrategicCheckpoint {
    std::int64_t team_a_score = 0;
    std::int64_t team_b_score = 0;
    std::uint64_t epoch = 0;
    std::uint64_t tick = 0;
    std::uint64_t command_sequence = 0;

    friend bool operator==(const StrategicCheckpoint&, const StrategicCheckpoint&) = default;
};

// The frame's live pilot controls as far as prediction reads them.
using LivePilotControls = drav_gameplay::ShipFlightControl;

// The prediction's owner-presentation markers.
struct OwnerPresentationMarkers {
    std::uint64_t highest_checkpoint = 0;
    std::uint64_t announce_frame = 0;  // 0: nothing to announce
    drav_gameplay::PlayerId announce_player{};
    bool announced = false;

    friend bool operator==(const OwnerPresentationMarkers&,
                           const OwnerPresentationMarkers&) = default;
};

// The local prediction of the owner's ship.
struct RelayPrediction {
    bool active = false;
    drav_gameplay::PlayerId player{};
    OwnerPresentationMarkers markers;
    std::optional<drav_simulation::ShipFlightState> flight;
    std::uint64_t first_input_frame = 0;  // 0: none
    bool stall_watch = false;
    std::uint64_t stall_frame = 0;
    float stall_seconds = 0.0f;
    float accumulator = 0.0f;
    drav_client_network::prediction::LocalOwnerMotionReconciliation reconciliation;
    // Flight steps run by the last sample (test read-out).
    std::uint8_t steps = 0;
};

// The interpolation log state the intake reads and writes.
struct InterpolationLogState {
    // Sample time a started clock may take to settle on its delay; underruns after it are faults
    // of the buffer, and the match's summary counts them apart.
    static constexpr float kStartupSeconds = 5.0f;
    std::uint8_t phase = 0xFF;  // 0xFF: none logged
    std::uint64_t underruns = 0;
    std::uint64_t discontinuities = 0;
    float timer = 0.0f;
    // Sample time since the clock first ran, and the underruns counted when start-up ended.
    float running_seconds = 0.0f;
    std::optional<std::uint64_t> settled_underruns;
    bool summarised = false;

    void record_sample(const drav_client_network::WorldInterpolationTelemetry& telemetry,
                       float frame_seconds) noexcept;
    // "[network] interpolation summary underruns=N afterStartup=M discontinuities=D" once, when
    // the clock ever ran (afterStartup=none while it never ran past its start-up).
    std::optional<std::string> take_summary(
        const drav_client_network::WorldInterpolationTelemetry& telemetry);
};

// The ages of what the client presents, gathered at every sample of a running interpolation for
// the periodic snapshot-age line: the newest world frame's, and the presented world's (that plus
// the clock's lag behind the newest frame), in milliseconds. A window holds at most kSamples;
// later samples of a longer window are left out.
struct SnapshotAgeLogState {
    static constexpr std::size_t kSamples = 512;
    static constexpr float kPeriodSeconds = 5.0f;
    std::array<float, kSamples> newest_ms{};
    std::array<float, kSamples> presented_ms{};
    std::uint16_t count = 0;
    float timer = 0.0f;

    void record(const drav_client_network::WorldInterpolationTelemetry& telemetry,
                float frame_seconds) noexcept;
    // "[network] snapshot-age ..." of the window, or nothing when it holds no sample.
    std::optional<std::string> line() const;
};

// What sampling needs of the active arena.
struct RelayArena {
    const arena_data::PreparedArenaData* data = nullptr;
    std::array<std::uint8_t, 32> gameplay_digest{};
};

// The hostile power field near a position for a team: the node's socket and strength.
struct HostilePowerNode {
    std::uint32_t socket = 0;
    std::uint32_t strength = 0;
};
using HostilePowerFieldQuery = std::optional<HostilePowerNode> (*)(
    const void* context, const std::array<float, 3>& position, std::uint8_t team);

// The combat-feel run's counters of the audio side.
struct CombatFeelAudioEvidence {
    std::uint64_t plasma_cue_attempts = 0;
    std::uint64_t explosion_cue_attempts = 0;
    std::uint64_t armor_audio_cues = 0;  // hull-damage cues of the local ship
    std::uint64_t voice_steals = 0;      // a cue written over a live slot
    std::uint64_t pool_exhaustions = 0;  // a pending cue dropped on a full queue
};

class RenderedPresentationRelay {
  public:
    // The audio frame's capacity.
    static constexpr std::uint64_t kAudioSources = 512;
    static constexpr std::size_t kRetainedProjectiles = 196;

    // What the relay has received from a server.
    struct Received {
        bool lobby = false;
        bool world = false;
        bool local_player_known = false;
        std::uint8_t local_player = 0;
    };

    // Without a soundtrack catalogue the music director stays silent.
    RenderedPresentationRelay();
    explicit RenderedPresentationRelay(std::optional<music::SoundtrackCatalogue> catalogue);
    ~RenderedPresentationRelay();
    RenderedPresentationRelay(const RenderedPresentationRelay&) = delete;
    RenderedPresentationRelay& operator=(const RenderedPresentationRelay&) = delete;

    // ---- Intake.
    // One "server-config" message, as the client network or the hosted server's intake decoded
    // it.
    RelayConfigurationOutcome accept_configuration(const drav_protocol::ServerConfig& next);
    // One replication message against the stored configuration and the relay's own window, as
    // the client network decoded it, or as bytes: an entry of the hosted server's queue (or a
    // fuzzer's input), decoded here once.
    std::expected<void, PresentationRelayError> accept_replication(
        std::span<const std::uint8_t> message);
    std::expected<void, PresentationRelayError> accept_replication(
        const drav_protocol::ServerReplicationMessage& message);
    // A strategic or lobby chunk with what the client network's assembler made of it: checked
    // against the relay's own window, then the document it completed, as the client network
    // decoded it, is taken without assembling the chunks or decoding the document again.
    std::expected<void, PresentationRelayError> accept_replication(
        const drav_protocol::ServerReplicationMessage& message,
        const drav_client_network::AssembledChunk& assembled);
    // A complete strategic state: admitted into the checkpoint or refused whole.
    std::expected<void, StrategicPresentationError> admit_strategic_state(
        const drav_protocol::StrategicState& state);

    // ---- Sampling (world half, then audio half).
    // `boost_cue` is the frame's boost press; `predict` the intake's prediction permission.
    // `clock_dt`, when given, is the interpolation clock's frame time where it differs from `dt`:
    // the host's whole frame, which a hosted server runs too, so that the clock keeps pace with
    // the frames it publishes however slow the frame.
    std::expected<void, PresentationRelayError> sample_world(
        const RelayArena* arena, double time, float dt, bool boost_cue, bool predict,
        std::optional<float> clock_dt = std::nullopt);
    // The input frame most recently sent (0 none) and the frame's live pilot controls.
    void set_local_command(std::uint64_t input_frame, const LivePilotControls& controls) noexcept {
        command_frame_ = input_frame;
        command_controls_ = controls;
    }
    // Restarts interpolation from the receiver's latest complete world frame.
    bool rebase_world_to_latest_authority();
    // The acknowledged input frame prediction announced, and its player; the slot empties.
    std::optional<std::pair<std::uint64_t, drav_gameplay::PlayerId>>
    take_owner_announcement() noexcept;
    // How sampling asks for the hostile power field; none answers nothing.
    void set_hostile_power_field(HostilePowerFieldQuery query, const void* context) noexcept {
        hostile_query_ = query;
        hostile_context_ = context;
    }

    // Returns the relay to its state before any match.
    void reset();
    Received received() const noexcept;

    // ---- What the world presentation reads and drains.
    EliminationQueue& elimination_feed() noexcept { return elimination_feed_; }
    EliminationQueue& elimination_effects() noexcept { return elimination_effects_; }
    PresentationEffectQueue& presentation_effects() noexcept { return presentation_effects_; }
    const std::optional<drav_client_network::InterpolatedWorldFrame>& sampled_world()
        const noexcept {
        return sampled_world_;
    }
    const drav_client_network::OfficialSnapshotReceiver& receiver() const noexcept {
        return receiver_;
    }
    const drav_client_network::ProjectilePresentationState& projectile_presentation()
        const noexcept {
        return projectiles_;
    }
    // The retained projectile records of the latest complete projectile frame, front-compacted.
    std::span<const drav_protocol::ReplicatedProjectile> retained_projectiles() const noexcept {
        return {retained_.data(), retained_count_};
    }
    // The assigned player of the stored configuration.
    std::optional<drav_gameplay::PlayerId> local_player() const noexcept;

    // Moves the given player's queued launch effects from the ship pose at their launch tick to
    // the current pose (rotation w, x, y, z).
    void rebase_local_launches_between_poses(drav_gameplay::PlayerId player,
                                             const std::array<float, 3>& position,
                                             const std::array<float, 4>& rotation);

    // ---- State the intake and the tests read.
    const std::optional<drav_protocol::ServerConfig>& configuration() const noexcept {
        return configuration_;
    }
    const drav_session::InboundSequenceWindow& window() const noexcept { return window_; }
    std::uint64_t replication_epoch() const noexcept { return epoch_; }
    const std::optional<StrategicCheckpoint>& checkpoint() const noexcept { return checkpoint_; }
    const drav_client_network::WorldFrameInterpolator& interpolator() const noexcept {
        return interpolator_;
    }
    const RelayPrediction& prediction() const noexcept { return prediction_; }
    InterpolationLogState& interpolation_log() noexcept { return interpolation_log_; }
    SnapshotAgeLogState& snapshot_age_log() noexcept { return snapshot_age_log_; }
    std::uint64_t command_frame() const noexcept { return command_frame_; }
    game_audio::GameAudio& game_audio() noexcept { return *audio_; }
    const game_audio::GameAudio& game_audio() const noexcept { return *audio_; }

    // ---- Audio and music.
    // False, with nothing changed, for a kind above 7 or a float that is not finite.
    bool submit_audio_fact(const AudioFact& fact);
    void submit_music_command(const music::GameMusicCommand& command);
    void accept_audio_settings(std::string_view settings);
    std::optional<music::MusicNowPlaying> music_now_playing() const;

    const drav_audio::AudioFrame& audio_frame() const noexcept;
    music::GameMusic& music() noexcept { return music_; }
    const music::GameMusic& music() const noexcept { return music_; }
    music::MusicSituation music_situation() const noexcept { return situation_.current; }
    float effects_level() const noexcept { return effects_level_; }
    std::uint8_t doppler_intensity() const noexcept { return doppler_intensity_; }
    // Doppler diagnostics print the "[doppler-acceptance]" lines (at full level); the replay flag
    // tells the voices that a replay is shown rather than a live remote match.
    void set_doppler_modes(bool diagnostics, bool replay) noexcept {
        doppler_diagnostics_ = diagnostics;
        doppler_replay_ = replay;
    }
    // The audio cue statistics a hosted acceptance run asks for: the cue evidence begun from
    // zero unless it already runs, and the doppler diagnostics on. `reset` drops both.
    void begin_audio_statistics() noexcept {
        if (!audio_->evidence_on()) audio_->begin_evidence();
        doppler_diagnostics_ = true;
    }
    bool doppler_diagnostics() const noexcept { return doppler_diagnostics_; }
    // The combat-feel run's audio side: the cue evidence begun from zero and the damage marker
    // dropped; its counters, none while the evidence is not begun.
    void begin_combat_feel_audio_evidence() noexcept {
        audio_->begin_evidence();
        suppression_.reset();
    }
    std::optional<CombatFeelAudioEvidence> combat_feel_audio_evidence() const noexcept;
    // The acceptance fixtures' marker: the next owner armour drop to these values plays nothing.
    void set_damage_suppression(float shield, float armour) noexcept {
        suppression_ = DamageMarker{shield, armour};
    }

  private:
    struct DamageMarker {
        float shield = 0.0f;
        float armour = 0.0f;
    };
    struct SituationState {
        music::MusicSituation current = music::MusicSituation::Title;
        bool set = false;  // a situation was handed to the director
        float combat_entry = 0.0f;
        float combat_exit = 0.0f;
        float critical = 0.0f;
    };
    struct StoredFact {
        bool present = false;
        AudioFact fact;
    };
    struct DopplerTargets {
        std::array<std::uint64_t, 3> target{};  // plasma, rocket, ship; 0 none
        std::array<std::uint64_t, 3> seen_total{};
        std::array<std::uint64_t, 3> seen_maximum{};
        std::uint64_t last_stamp = 0;
        bool stamp_seen = false;
    };

    void start_replication_epoch(std::uint32_t sequence);
    void clear_prediction() noexcept;
    void restart_prediction(std::optional<drav_gameplay::PlayerId> player) noexcept;
    void drop_prediction() noexcept;
    void reset_interpolator() noexcept;
    // The receiver's answer: a sequence the window refused is dropped quietly, another refusal
    // is the error, an outcome is routed.
    std::expected<void, PresentationRelayError> take_replication(
        const drav_client_network::SnapshotReceiveResult& taken);
    std::expected<void, PresentationRelayError> route(
        const drav_client_network::SnapshotReceiveOutcome& outcome);
    void route_projectile_events();
    void route_eliminations();
    void predict(float dt);
    struct AudioSteps;
    std::expected<void, PresentationRelayError> sample_audio(const RelayArena* arena, double time,
                                                             float dt, bool boost_cue);
    void choose_music_situation(float dt);
    void strategic_cues(const RelayArena& arena);
    void power_node_drone(const RelayArena* arena, double audio_time, float dt);
    std::expected<void, drav_audio::AudioFrameError> write_doppler_voices(float dt);

    // Intake.
    std::optional<drav_protocol::ServerConfig> configuration_;
    drav_session::InboundSequenceWindow window_;
    std::uint64_t epoch_ = 0;
    drav_client_network::OfficialSnapshotReceiver receiver_;
    drav_client_network::WorldFrameInterpolator interpolator_;
    drav_client_network::ProjectilePresentationState projectiles_;
    std::array<drav_protocol::ReplicatedProjectile, kRetainedProjectiles> retained_{};
    std::size_t retained_count_ = 0;
    std::optional<StrategicCheckpoint> checkpoint_;
    EliminationQueue elimination_feed_;
    EliminationQueue elimination_effects_;
    PresentationEffectQueue presentation_effects_;
    std::uint64_t command_frame_ = 0;
    LivePilotControls command_controls_{};
    InterpolationLogState interpolation_log_;
    SnapshotAgeLogState snapshot_age_log_;

    // World half.
    std::optional<drav_client_network::InterpolatedWorldFrame> sampled_world_;
    drav_client_network::InterpolatedWorldFrame frame_world_{};
    bool frame_has_world_ = false;
    RelayPrediction prediction_;
    HostilePowerFieldQuery hostile_query_ = nullptr;
    const void* hostile_context_ = nullptr;

    // Audio half.
    std::unique_ptr<game_audio::GameAudio> audio_;
    music::GameMusic music_;
    SituationState situation_;
    float effects_level_ = 1.0f;
    std::uint8_t doppler_intensity_ = 65;
    StoredFact listener_;
    StoredFact fact_2_;
    StoredFact fact_3_;
    std::optional<DamageMarker> suppression_;
    struct OwnerDamage {
        drav_gameplay::PlayerId player{};
        std::uint16_t armour = 0;
    };
    std::optional<OwnerDamage> owner_damage_;
    std::array<std::optional<std::uint32_t>, 24> destruction_{};
    std::array<bool, 24> beams_{};
    DopplerTargets doppler_;
    double last_audio_time_ = 0.0;
    float hostile_level_ = 0.0f;  // the hostile field's level while it drives the hum
    bool hostile_active_ = false;
    float now_playing_timer_ = 0.0f;
    bool music_off_ = false;
    bool doppler_diagnostics_ = false;
    bool doppler_replay_ = false;
};

}  // namespace drav_game_product
