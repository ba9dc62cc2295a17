#pragma once
// What every playing LAN session receives every third tick: its world frame (whole or in
// chunks), the projectile frames, the strategic state in slices and the projectile events.
// Shared frames are written once per publication; a part that cannot be captured, mapped or
// encoded is counted and skipped for that tick, never the end of the host's frame.

// Heavy includes: the publisher holds its projectile event stream, failure counters and mappers by
// value.

#include "drav_host_api/log.h"
#include "drav_host_api/transport.h"
#include "drav_protocol/cbor.h"
#include "drav_runtime/replication_snapshot.h"
#include "drav_server/projectile_event_stream.h"
#include "drav_server/replication_publication_failures.h"
#include "drav_server/runtime_snapshot_mapping.h"
#include "drav_server/strategic_snapshot_mapping.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <variant>

namespace drav_host_api {
class LogSink;
class Clock;
class DatagramTransport;
}  // namespace drav_host_api

namespace drav_server::trusted_lan {

struct TrustedLanSession;
struct TrustedLanHost;

class TrustedLanSnapshotPublisherError {
  public:
    enum class Kind : std::uint8_t {
        Capture,
        Mapping,
        Strategic,
        ProjectileEvents,
        Encode,
        Send,
        Log,
        WorldChunk,
        StrategicChunk,
    };
    using Detail =
        std::variant<std::monostate, drav_runtime::RuntimeReplicationSnapshotError,
                     RuntimeSnapshotMappingError, StrategicSnapshotMappingError,
                     OfficialProjectileEventStreamError, drav_protocol::cbor::ProtocolCodecError,
                     drav_host_api::HostNetworkError, drav_host_api::HostLogWriteError>;

    TrustedLanSnapshotPublisherError(Kind kind, Detail detail) noexcept
        : kind_(kind), detail_(std::move(detail)) {}

    Kind kind() const noexcept { return kind_; }
    const Detail& detail() const noexcept { return detail_; }

  private:
    Kind kind_;
    Detail detail_;
};

std::string to_string(const TrustedLanSnapshotPublisherError& error);

// Counts of what a publication skipped, beside the per-kind encoder refusals.
struct PublicationSkips {
    std::uint64_t capture = 0;
    std::uint64_t mapping = 0;
    std::uint64_t strategic = 0;
    std::uint64_t rejected_journal_entries = 0;
    std::uint64_t sessions_without_world = 0;
};

// One session's world frame: whole under its next outbound sequence, else in chunks of seven
// under the following ones, and a refused seven re-cut into chunks of six (one failure
// recorded). Every message is encoded before any is sent.
void publish_world(const TrustedLanHost& host, std::int64_t arena_epoch, TrustedLanSession& session,
                   const drav_protocol::WorldFrame& frame, ReplicationPublicationFailures& failures,
                   std::uint64_t& lost) noexcept;

class TrustedLanSnapshotPublisher {
  public:
    static constexpr std::uint64_t kCadenceTicks = 3;

    TrustedLanSnapshotPublisher();

    std::expected<void, TrustedLanSnapshotPublisherError> publish_due(
        const TrustedLanHost& host, const drav_runtime::DravRuntime& runtime,
        std::span<TrustedLanSession> sessions, std::uint64_t& datagrams_lost) noexcept;

    // A new round: the stream's cursors return to "nothing seen" (binding and next event
    // sequence kept), both log cursors 0, disarmed until the next playing call.
    void prepare_round_transition(std::uint64_t tick) noexcept;

    OfficialProjectileEventStream events;
    std::uint64_t last_tick = 0;
    std::uint64_t next_due_tick = 0;
    std::uint64_t guided_launch_cursor = 0;
    std::uint64_t detonation_cursor = 0;
    bool armed = false;
    ReplicationPublicationFailures failures;
    PublicationSkips skips;

  private:
    struct PublishSteps;

    // One failure line per second at most.
    void report(const TrustedLanHost& host, std::string_view part,
                const std::string& error) noexcept;

    std::unique_ptr<drav_runtime::RuntimeReplicationSnapshot> capture_;
    std::unique_ptr<StrategicSnapshotMapper> strategic_;
    std::optional<std::uint64_t> last_report_ns_;
};

}  // namespace drav_server::trusted_lan
