#pragma once
// The hosted server's half of the bot-only power-grid AI run: the publisher that turns the
// recorder's evidence into the armed, checkpoint, sample and complete lines, holds the completion
// until the game application has delivered its audio and presentation ledgers, checks the three
// gates and defers every line to the shutdown flush; the run, one state machine over it (waiting
// for the recorder, armed, completing, complete, failed; each move a state line under
// power-grid-ai); and its hook, which the hosted server steps every frame and feeds with its
// published messages, the client's ledgers and its shutdown. Main thread only.

#include "drav_host_api/log.h"
#include "drav_runtime/power_grid_ai_evidence.h"
#include "drav_server/rendered/authority_hook.h"
#include "drav_server/rendered/client_ledgers.h"
#include "drav_server/rendered/error.h"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drav_host_api {
class ProductHost;
}
namespace drav_runtime {
class DravRuntime;
}
namespace drav_server::rendered {
class RenderedServerAuthority;
}

namespace drav_scenario_hooks::power_grid_ai {

using drav_runtime::PowerGridAiCheckpoint;
using drav_runtime::PowerGridAiEvidence;

using PowerGridAiAudioLedger = drav_server::rendered::ClientAudioLedger;
using PowerGridAiPresentationLedger = drav_server::rendered::ClientPresentationLedger;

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
    // The armed line was written.
    bool armed() const { return armed_; }
    // The final checkpoint waits for the completion's ledgers.
    bool completing() const { return !pending_.empty() && pending_.back().completion.has_value(); }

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
    bool armed_ = false;
};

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

// The run: the publisher stepped once a frame over the runtime's evidence, its states moved by
// what the publisher has done (the armed line written, the final checkpoint held, the exit
// asked), each move a state line after the publisher's own lines of the step.
class PowerGridAiRun {
  public:
    enum class State : std::uint8_t { Waiting, Armed, Completing, Complete, Failed };
    static constexpr std::string_view kRun = "power-grid-ai";

    PowerGridAiRun(std::uint64_t seed, std::uint32_t run_length) : publisher_(seed, run_length) {}

    // One frame: under DRAV_ACCEPTANCE_MEASURE=1 the measure line once the recorder measured its
    // final checkpoint (written once, whether the gates passed or not; a refused line is
    // dropped), then the publisher's step over the runtime's evidence with the active arena's id.
    // False when the step failed (its failure line written, the run failed).
    bool advance(drav_runtime::DravRuntime& runtime, drav_host_api::LogSink& log,
                 PowerGridAiExitRequester& host);
    // The publisher's step over `evidence` and the moves it makes; a failed run steps no more.
    bool step(PowerGridAiEvidenceSource& evidence, std::optional<std::string_view> arena,
              drav_host_api::LogSink& log, PowerGridAiExitRequester& host);
    // The shutdown: the deferred lines written in order.
    void flush(drav_host_api::LogSink& log) { publisher_.flush(log); }

    PowerGridAiPublisher& publisher() noexcept { return publisher_; }
    const PowerGridAiPublisher& publisher() const noexcept { return publisher_; }
    State state() const noexcept { return state_; }

  private:
    bool set_state(drav_host_api::LogSink& log, State next);

    PowerGridAiPublisher publisher_;
    State state_ = State::Waiting;
    bool measure_written_ = false;
};

std::string_view state_name(PowerGridAiRun::State state) noexcept;

// The run's hook on the hosted server: it steps the run every frame, in and out of the match (a
// failed step ends the frame with PowerGridAi), feeds the publisher the messages the server
// publishes and the client's ledgers, and flushes the deferred lines at the shutdown. The host,
// when there is one, is asked to end the program once the run completes.
class PowerGridAiHook final : public drav_server::rendered::AuthorityHook {
  public:
    PowerGridAiHook(std::shared_ptr<PowerGridAiRun> run, drav_host_api::ProductHost* host)
        : run_(std::move(run)), host_(host) {}

    std::expected<void, drav_server::rendered::RenderedServerAuthorityError> on_tick(
        const drav_server::rendered::AuthorityView& view,
        drav_server::rendered::AuthorityActions& actions) override;
    void event_queued(std::size_t message_bytes, std::size_t queue_length) override {
        run_->publisher().observe_local_event(message_bytes, queue_length);
    }
    void strategic_published(std::uint64_t deployables, std::uint64_t encoded_bytes,
                             std::uint32_t chunks) override {
        run_->publisher().observe_strategic_network(deployables, encoded_bytes, chunks);
    }
    void client_ledgers(
        const drav_server::rendered::ClientAudioLedger* audio,
        const drav_server::rendered::ClientPresentationLedger* presentation) override;
    void on_shutdown(drav_host_api::LogSink& log) override { run_->flush(log); }

  private:
    std::shared_ptr<PowerGridAiRun> run_;
    drav_host_api::ProductHost* host_;
};

// The run installed on a server whose preparation armed the stress run (Configuration on any
// other), through the seatless rule: the run plays every seat, the owner's included. The
// runtime's recorder then judges its final checkpoint by the run's gates.
std::expected<std::shared_ptr<PowerGridAiRun>, drav_server::rendered::RenderedServerAuthorityError>
arm_power_grid_ai(drav_server::rendered::RenderedServerAuthority& server,
                  drav_host_api::ProductHost* host);

}  // namespace drav_scenario_hooks::power_grid_ai
