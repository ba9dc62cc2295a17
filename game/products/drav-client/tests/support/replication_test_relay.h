#pragma once
// A stand-in for the game's presentation relay in tests and headless runs: it takes the encoded
// server messages a client sees, keeps its own configuration, sequence window and snapshot
// receiver (never the connection's), offers each newly completed world frame to an interpolator
// six ticks behind, feeds complete projectile snapshots to the projectile presentation, and turns
// drained eliminations into feed lines and projectile events into effects. A configuration that
// starts a new replication epoch resets all of them. Sampling is the caller's, once per frame.

#include "drav_client/client_application.h"
#include "drav_client_network/event_presentation.h"
#include "drav_client_network/projectile_presentation.h"
#include "drav_client_network/snapshot_receiver.h"
#include "drav_client_network/world_interpolation.h"
#include "drav_protocol/server_config.h"
#include "drav_server/rendered/authority.h"
#include "drav_session/sequence.h"

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drav_client_test {

inline constexpr std::uint8_t kRelayInterpolationDelay = 6;

struct RelayError {
    enum class Kind : std::uint8_t {
        MissingConfiguration,  // replication before any configuration
        Protocol,              // a configuration that does not decode, or a completion without
                               // its unit
        Snapshot,              // the receiver refused the message (other than its sequence)
    };
    Kind kind = Kind::Protocol;
    drav_client_network::SnapshotReceiveError snapshot{};  // Snapshot only

    friend bool operator==(const RelayError&, const RelayError&) = default;
};

std::ostream& operator<<(std::ostream& out, const RelayError& error);

// What a configuration did to the relay.
enum class RelayConfiguration : std::uint8_t {
    Dropped,   // an old or repeated sequence of the stored session
    Stored,    // same replication epoch
    NewEpoch,  // everything presented was reset
};

struct RelayCounters {
    std::uint64_t configurations = 0;  // stored, new epochs included
    std::uint64_t dropped_configurations = 0;
    std::uint64_t replication = 0;         // messages the receiver took
    std::uint64_t rejected_sequences = 0;  // repeated or stale messages, ignored
    std::uint64_t world_frames_offered = 0;
    std::uint64_t world_frames_refused = 0;  // the interpolator held the tick or newer ones
    std::uint64_t projectile_snapshots = 0;
};

struct RelayDrain {
    std::uint32_t configurations = 0;
    std::uint32_t replication = 0;
};

class ReplicationTestRelay {
  public:
    ReplicationTestRelay() noexcept;

    // One "server-config" message.
    std::expected<RelayConfiguration, RelayError> accept_configuration(
        std::span<const std::uint8_t> message);
    // One replication message, checked against the stored configuration and the relay's window.
    std::expected<void, RelayError> accept_replication(std::span<const std::uint8_t> message);
    // An entry of the hosted server's in-process queue: the kind byte's lowest bit is clear for a
    // configuration and set for replication.
    std::expected<void, RelayError> accept_hosted_entry(std::uint8_t kind,
                                                        std::span<const std::uint8_t> message);

    // Drains the client application's queue as the game does: each configuration goes to the
    // application's map admission (from `server_address` at `now`) and then to the relay, each
    // replication message to the relay. Stops at the first error; later entries stay queued.
    std::expected<RelayDrain, RelayError> drain_client_queue(drav_client::ClientApplication& app,
                                                             drav_host_api::ProductHost& host,
                                                             std::string_view server_address,
                                                             double now);

    // Drains the hosting player's own queue of the hosted server, by each entry's kind. Stops at
    // the first error; later entries stay queued.
    std::expected<RelayDrain, RelayError> drain_hosted_queue(
        drav_server::rendered::RenderedServerAuthority& authority);

    // The frame's world: one interpolator sample, then the projectiles fly on.
    drav_client_network::InterpolatedWorldFrame sample(float frame_seconds) noexcept;

    // Drains the feed lines gathered since the last call.
    std::vector<std::string> take_feed_lines();
    std::vector<drav_client_network::ProjectilePresentationEffect> take_effects();
    // Every elimination sequence fed, in order, since the relay was built.
    const std::vector<std::uint64_t>& fed_eliminations() const noexcept { return fed_; }

    const std::optional<drav_protocol::ServerConfig>& configuration() const noexcept {
        return configuration_;
    }
    std::uint64_t replication_epoch() const noexcept { return replication_epoch_; }
    const drav_client_network::OfficialSnapshotReceiver& receiver() const noexcept {
        return receiver_;
    }
    const drav_client_network::WorldFrameInterpolator& interpolator() const noexcept {
        return interpolator_;
    }
    const drav_client_network::ProjectilePresentationState& projectiles() const noexcept {
        return projectiles_;
    }
    const drav_session::InboundSequenceWindow& window() const noexcept { return window_; }
    const RelayCounters& counters() const noexcept { return counters_; }

  private:
    void start_replication_epoch(std::uint32_t sequence) noexcept;
    std::expected<void, RelayError> route(const drav_client_network::SnapshotReceiveOutcome& o);

    std::optional<drav_protocol::ServerConfig> configuration_;
    drav_session::InboundSequenceWindow window_;
    drav_client_network::OfficialSnapshotReceiver receiver_;
    drav_client_network::WorldFrameInterpolator interpolator_;
    drav_client_network::ProjectilePresentationState projectiles_;
    std::uint64_t replication_epoch_ = 0;
    std::vector<std::string> feed_;
    std::vector<std::uint64_t> fed_;
    std::vector<drav_client_network::ProjectilePresentationEffect> effects_;
    RelayCounters counters_;
};

}  // namespace drav_client_test
