#pragma once
// The hosted server's half of the bot-only power-grid AI run: the publisher that turns the
// recorder's evidence into the armed, checkpoint, sample and complete lines, holds the completion
// until the game application has delivered its audio and presentation ledgers, checks the three
// gates and defers every line to the shutdown flush. Main thread only.

#include "drav_runtime/power_grid_ai_evidence.h"

#include "drav_host_api/log.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drav_server {

using drav_runtime::PowerGridAiCheckpoint;
using drav_runtime::PowerGridAiEvidence;

struct PowerGridAiAudioLedger {
    std::uint64_t observed_frames = 0;
    std::uint64_t cue_attempts = 0;
    std::uint64_t cue_admissions = 0;
    std::uint64_t pending_evictions = 0;
    std::uint64_t voice_steals = 0;
    std::uint64_t plasma_cue_attempts = 0;
    std::uint64_t plasma_cue_admissions = 0;
    std::uint64_t explosion_cue_attempts = 0;
    std::uint64_t explosion_cue_admissions = 0;
    std::uint64_t sonic_cue_attempts = 0;
    std::uint64_t sonic_cue_admissions = 0;
    std::uint64_t semantic_attempts = 0;
    std::uint64_t semantic_admissions = 0;
    std::uint64_t semantic_suppressions = 0;
    std::uint16_t frame_capacity = 512;
    std::uint16_t frame_sources_high_water = 0;
    std::uint16_t pending_capacity = 64;
    std::uint16_t one_shot_capacity = 64;
    std::uint16_t semantic_voice_capacity = 27;
    std::uint16_t one_shot_high_water = 0;
    std::uint16_t semantic_high_water = 0;
};

struct PowerGridAiPresentationLedger {
    std::uint64_t observed_frames = 0;
    std::uint16_t mesh_capacity = 8192;
    std::uint16_t mesh_high_water = 0;
    std::uint16_t ui_paint_capacity = 2048;
    std::uint16_t ui_paint_high_water = 0;
    std::uint16_t deployable_mesh_capacity = 396;
    std::uint16_t deployable_mesh_high_water = 0;
    std::uint16_t visible_deployable_mesh_high_water = 0;
    std::uint8_t deployable_capacity = 36;
    std::uint8_t deployable_high_water = 0;
};

struct PowerGridAiNetworkEvidence {
    std::uint64_t observed_snapshots = 0;
    std::uint64_t dense_snapshots = 0;
    std::uint16_t strategic_state_capacity_bytes = 8192;
    std::uint16_t strategic_state_bytes_high_water = 0;
    std::uint16_t dense_strategic_state_bytes_high_water = 0;
    std::uint16_t datagram_capacity_bytes = 1200;
    std::uint16_t datagram_bytes_high_water = 0;
    std::uint16_t event_capacity = 256;
    std::uint16_t event_high_water = 0;
    std::uint8_t strategic_chunk_capacity = 11;
    std::uint8_t strategic_chunk_high_water = 0;
    std::uint8_t strategic_deployable_capacity = 36;
    std::uint8_t strategic_deployable_high_water = 0;
};

enum class PowerGridAiAudioPool : std::uint8_t { Frame, Pending, OneShot, Semantic };
enum class PowerGridAiAudioCategory : std::uint8_t { Plasma, Explosion, Sonic };
enum class PowerGridAiPresentationPool : std::uint8_t { Mesh, UiPaint, DeployableMesh };

struct PowerGridAiNetworkGateFailure {
    enum class Kind : std::uint8_t {
        MissingObservedSnapshot,
        CapacityDrift,
        DeployableParity,
        HighWater,
    };
    Kind kind = Kind::MissingObservedSnapshot;
    std::uint8_t published = 0;  // DeployableParity
    std::uint8_t authoritative = 0;

    bool operator==(const PowerGridAiNetworkGateFailure&) const = default;
};

struct PowerGridAiAudioGateFailure {
    enum class Kind : std::uint8_t {
        MissingObservedFrame,
        Capacity,
        HighWater,
        PendingEviction,
        VoiceSteal,
        CueAccounting,
        CategoryAccounting,
        SemanticAccounting,
        MissingPlasmaCue,
    };
    Kind kind = Kind::MissingObservedFrame;
    PowerGridAiAudioPool pool = PowerGridAiAudioPool::Frame;               // Capacity, HighWater
    PowerGridAiAudioCategory category = PowerGridAiAudioCategory::Plasma;  // CategoryAccounting
    // Capacity: actual, expected; HighWater: high water, capacity; PendingEviction, VoiceSteal:
    // the count; the accountings: attempts, admissions (, suppressions); MissingPlasmaCue:
    // launches, attempts.
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::uint64_t c = 0;

    bool operator==(const PowerGridAiAudioGateFailure&) const = default;
};

struct PowerGridAiPresentationGateFailure {
    enum class Kind : std::uint8_t {
        MissingObservedFrame,
        Capacity,
        HighWater,
        DeployableParity,
        DeployablePublication,
    };
    Kind kind = Kind::MissingObservedFrame;
    PowerGridAiPresentationPool pool = PowerGridAiPresentationPool::Mesh;  // Capacity, HighWater
    // Capacity: actual, expected; HighWater: high water, capacity; DeployableParity: published,
    // authoritative; DeployablePublication: published, visible, expected.
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::uint64_t c = 0;

    bool operator==(const PowerGridAiPresentationGateFailure&) const = default;
};

// Debug texts: "VoiceSteal(1)", "Capacity { pool: Frame, actual: 511, expected: 512 }".
std::string debug_string(const PowerGridAiNetworkGateFailure& failure);
std::string debug_string(const PowerGridAiAudioGateFailure& failure);
std::string debug_string(const PowerGridAiPresentationGateFailure& failure);

struct PowerGridAiPublisherError {
    enum class Kind : std::uint8_t {
        ArenaIdentityMissing,
        RowsExceeded,
        ExitRefused,
        AudioGate,
        PresentationGate,
        NetworkGate,
        HostLog,
    };
    Kind kind = Kind::RowsExceeded;
    PowerGridAiAudioGateFailure audio{};
    PowerGridAiPresentationGateFailure presentation{};
    PowerGridAiNetworkGateFailure network{};
    drav_host_api::HostLogWriteError host_log{};

    std::string message() const;
};

// Gates of the completion, each on its ledger and the final checkpoint.
std::optional<PowerGridAiAudioGateFailure> validate_audio(const PowerGridAiAudioLedger& ledger,
                                                          const PowerGridAiCheckpoint& final);
std::optional<PowerGridAiPresentationGateFailure> validate_presentation(
    const PowerGridAiPresentationLedger& ledger, const PowerGridAiCheckpoint& final);

namespace power_grid_ai_acceptance {
// d: the final checkpoint's deployable active high water.
std::optional<PowerGridAiNetworkGateFailure> validate_rendered_network(
    const PowerGridAiNetworkEvidence& evidence, std::uint8_t d);
}  // namespace power_grid_ai_acceptance

// A row waiting for the publication step: a line, or the completion holding the final
// checkpoint.
struct PowerGridAiPublicationRow {
    std::string line;
    std::optional<PowerGridAiCheckpoint> completion;
};

// What the publication step asks of the host besides its log.
class PowerGridAiExitRequester {
  public:
    virtual bool request_exit() = 0;

  protected:
    ~PowerGridAiExitRequester() = default;
};

// The runtime's evidence queue as the server drains it.
class PowerGridAiEvidenceSource {
  public:
    virtual std::optional<PowerGridAiEvidence> take() = 0;

  protected:
    ~PowerGridAiEvidenceSource() = default;
};

class PowerGridAiPublisher {
  public:
    static constexpr std::size_t kPendingRows = 2;
    static constexpr std::size_t kDeferredLines = 24;
    // The audio ledgers the completion waits for after the final checkpoint. The world snapshot,
    // which carries the projectile events the client's cues answer, goes out every third tick, so
    // the launches of the final tick reach the client's audio up to two frames later; the ledger
    // of that frame is the third one delivered.
    static constexpr std::uint8_t kCompletionDeliveries = 3;

    PowerGridAiPublisher(std::uint64_t seed, std::uint32_t run_length);

    std::expected<void, PowerGridAiPublisherError> push_publication_row(
        PowerGridAiPublicationRow row);
    void observe_strategic_network(std::uint64_t deployables, std::uint64_t encoded_bytes,
                                   std::uint32_t chunks);
    void observe_local_event(std::size_t message_bytes, std::size_t queue_length);
    // The application delivers the audio ledger once a frame; each delivery is counted.
    void set_audio_ledger(const PowerGridAiAudioLedger& ledger) {
        audio_ = ledger;
        if (audio_deliveries_ < kCompletionDeliveries) ++audio_deliveries_;
    }
    void set_presentation_ledger(const PowerGridAiPresentationLedger& ledger) {
        presentation_ = ledger;
    }

    // The publication step: defers the front row, or checks and completes the run.
    std::expected<void, PowerGridAiPublisherError> publish(PowerGridAiExitRequester& host);
    // One evidence item: the armed line straight to the log, a checkpoint into rows. The arena
    // id is the active arena's, none without one.
    std::expected<void, PowerGridAiPublisherError> receive(const PowerGridAiEvidence& evidence,
                                                           std::optional<std::string_view> arena,
                                                           drav_host_api::LogSink& log);
    // The server's step of an update: the publication step, then every evidence item. A failure
    // is written as "[power-grid-ai] update failed: <message>" at level 3 before it is returned.
    std::expected<void, PowerGridAiPublisherError> update(PowerGridAiEvidenceSource& evidence,
                                                          std::optional<std::string_view> arena,
                                                          drav_host_api::LogSink& log,
                                                          PowerGridAiExitRequester& host);
    // Writes the deferred lines in order; the first refused line stops the flush, is reported
    // and drops the rest.
    void flush(drav_host_api::LogSink& log);

    const std::vector<std::string>& deferred_lines() const { return deferred_; }
    const std::optional<PowerGridAiAudioLedger>& audio_ledger() const { return audio_; }
    const std::optional<PowerGridAiPresentationLedger>& presentation_ledger() const {
        return presentation_;
    }
    std::size_t pending_rows() const { return pending_.size(); }
    const PowerGridAiNetworkEvidence& network_evidence() const { return network_; }
    bool exit_requested() const { return exit_requested_; }

  private:
    std::expected<void, PowerGridAiPublisherError> defer(std::string line);

    std::optional<PowerGridAiAudioLedger> audio_;
    std::uint8_t audio_deliveries_ = 0;  // since the final checkpoint, up to the completion's
    std::optional<PowerGridAiPresentationLedger> presentation_;
    std::vector<PowerGridAiPublicationRow> pending_;  // front first, at most kPendingRows
    std::vector<std::string> deferred_;
    std::uint64_t seed_;
    std::uint32_t run_length_;
    PowerGridAiNetworkEvidence network_{};
    bool exit_requested_ = false;
};

// The run armed by the server's preparation from DRAV_COMBAT_STRESS and its companions.
struct PowerGridAiArming {
    std::uint64_t seed = 24024;
    std::uint32_t run_length = 7200;

    bool operator==(const PowerGridAiArming&) const = default;
};

// "rendered power-grid AI configuration is invalid".
struct PowerGridAiConfigurationError {
    std::string_view message() const { return "rendered power-grid AI configuration is invalid"; }
};

// Reads a variable: its bytes, or none when unset.
class PowerGridAiEnvironment {
  public:
    virtual std::optional<std::string_view> get(const char* name) const = 0;

  protected:
    ~PowerGridAiEnvironment() = default;
};

namespace power_grid_ai_acceptance {
// None unless DRAV_COMBAT_STRESS is exactly "power-grid-ai-v2"; then every value must hold, and
// the server must host a local match (not for the LAN) with 12 players per team. Values that are
// not UTF-8 count as unset.
std::expected<std::optional<PowerGridAiArming>, PowerGridAiConfigurationError> arm(
    const PowerGridAiEnvironment& environment, bool lan_hosting, std::uint32_t players_per_team);
}  // namespace power_grid_ai_acceptance

namespace format {
std::string digest(const std::array<std::uint8_t, 32>& bytes);
std::string armed(const drav_runtime::PowerGridAiStarted& started, std::string_view arena);
std::string checkpoint(const PowerGridAiCheckpoint& checkpoint);
std::string sample(const PowerGridAiCheckpoint& checkpoint);
std::string complete(const PowerGridAiCheckpoint& checkpoint,
                     const std::optional<PowerGridAiAudioLedger>& audio,
                     const std::optional<PowerGridAiPresentationLedger>& presentation,
                     const std::optional<PowerGridAiNetworkEvidence>& network);
// "[acceptance-measure] fixture=power-grid-ai failedGates=<codes|none> ..." with the final
// checkpoint's bot and recovery counters; the codes ascending, comma-separated.
std::string measure(const drav_runtime::PowerGridAiFinalMeasure& measure);
}  // namespace format

}  // namespace drav_server
