/*
 * Feeds encoded configurations and replication messages through one sequence window and the
 * snapshot receiver, and hands what they complete to the presentation parts. A configuration has
 * to come first, since it supplies the session that replication is checked against, and one from
 * another replication epoch clears the presented state. Completed worlds go to the interpolator
 * and projectile snapshots to the projectile presentation, while projectile events and
 * eliminations pile up as effects and feed lines until they are taken. The two drain functions
 * pull events from a queue in order and stop at the first error.
 */
#include "replication_test_relay.h"

#include "drav_protocol/server_config_codec.h"

#include <ostream>
#include <utility>

namespace drav_client_test {

using drav_client_network::ChunkAssemblyOutcome;
using drav_client_network::SnapshotReceiveError;
using drav_client_network::SnapshotReceiveOutcome;

namespace {

std::unexpected<RelayError> fail(RelayError::Kind kind) {
    return std::unexpected(RelayError{kind});
}

// Both the client id and the token must match; a change in either one makes it another session.
bool same_session(const drav_protocol::ServerConfig& a, const drav_protocol::ServerConfig& b) {
    return a.fields().client_id == b.fields().client_id &&
           a.fields().session_token == b.fields().session_token;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const RelayError& error) {
    switch (error.kind) {
        case RelayError::Kind::MissingConfiguration:
            return out << "MissingConfiguration";
        case RelayError::Kind::Protocol:
            return out << "Protocol";
        case RelayError::Kind::Snapshot:
            return out << "Snapshot(" << error.snapshot << ')';
    }
    return out;
}

ReplicationTestRelay::ReplicationTestRelay() noexcept : interpolator_(kRelayInterpolationDelay) {}

std::expected<RelayConfiguration, RelayError> ReplicationTestRelay::accept_configuration(
    std::span<const std::uint8_t> message) {
    auto decoded = drav_protocol::ServerConfigPacketCodec::decode(message);
    if (!decoded) return fail(RelayError::Kind::Protocol);
    const drav_protocol::ServerConfig& next = *decoded;
    const std::uint32_t sequence = next.fields().sequence.value();

    if (!configuration_ || !same_session(*configuration_, next)) {
        // Another session starts its window afresh.
        window_ = {};
        (void)window_.accept(sequence);
    } else if (!drav_session::sequence::is_newer(sequence,
                                                 configuration_->fields().sequence.value()) ||
               !window_.accept(sequence)) {
        ++counters_.dropped_configurations;
        return RelayConfiguration::Dropped;
    }

    // This must be worked out before configuration_ is overwritten, or next would be compared with
    // itself. With nothing stored yet it is false, so the first configuration starts an epoch.
    const bool same_epoch = configuration_ && next.shares_replication_epoch_with(*configuration_);
    if (!same_epoch) start_replication_epoch(sequence);
    configuration_ = next;
    ++counters_.configurations;
    return same_epoch ? RelayConfiguration::Stored : RelayConfiguration::NewEpoch;
}

void ReplicationTestRelay::start_replication_epoch(std::uint32_t sequence) noexcept {
    // Whatever the previous epoch numbered up to here can no longer be taken.
    window_.advance_floor(sequence);
    // Everything built from the old epoch goes together, so no old frame, slot, line or effect is
    // shown beside new ones. The counters and fed_ are kept as running records.
    receiver_.reset();
    interpolator_.reset();
    projectiles_.reset();
    feed_.clear();
    effects_.clear();
    // The number stays at its maximum instead of wrapping to 0, where it would repeat earlier
    // epochs.
    if (replication_epoch_ != UINT64_MAX) ++replication_epoch_;
}

std::expected<void, RelayError> ReplicationTestRelay::accept_replication(
    std::span<const std::uint8_t> message) {
    if (!configuration_) return fail(RelayError::Kind::MissingConfiguration);
    // Replication shares window_ with the configurations, so both kinds of message draw on one run
    // of sequence numbers.
    const auto taken = receiver_.accept_trusted(message, *configuration_, window_);
    if (!taken) {
        // A repeated or outdated number is normal on a datagram link, so it is counted and
        // reported as success. Other receive errors go back to the caller with their detail.
        if (taken.error().kind == SnapshotReceiveError::Kind::SequenceRejected) {
            ++counters_.rejected_sequences;
            return {};
        }
        return std::unexpected(RelayError{RelayError::Kind::Snapshot, taken.error()});
    }
    ++counters_.replication;
    return route(*taken);
}

std::expected<void, RelayError> ReplicationTestRelay::accept_hosted_entry(
    std::uint8_t kind, std::span<const std::uint8_t> message) {
    // Only the lowest bit counts: kinds 0 and 2 are configurations, 1 and 3 are replication.
    if ((kind & 1u) == 0) {
        auto accepted = accept_configuration(message);
        if (!accepted) return std::unexpected(accepted.error());
        return {};
    }
    return accept_replication(message);
}

std::expected<void, RelayError> ReplicationTestRelay::route(const SnapshotReceiveOutcome& o) {
    // A world, projectile snapshot or strategic payload can span several messages. Until the last
    // chunk arrives the message is a success that changes nothing presented.
    const bool complete = o.assembly == ChunkAssemblyOutcome::Complete;
    switch (o.kind) {
        case SnapshotReceiveOutcome::Kind::World: {
            if (!complete) return {};
            const auto& frame = receiver_.latest_world_frame();
            if (!frame) return fail(RelayError::Kind::Protocol);
            // A refusal by the interpolator is counted but is not an error, so the caller can
            // carry on with the next message.
            if (interpolator_.offer(*frame)) {
                ++counters_.world_frames_offered;
            } else {
                ++counters_.world_frames_refused;
            }
            return {};
        }
        case SnapshotReceiveOutcome::Kind::Projectiles: {
            if (!complete) return {};
            const auto& snapshot = receiver_.latest_projectile_snapshot();
            if (!snapshot) return fail(RelayError::Kind::Protocol);
            projectiles_.offer_snapshot(*snapshot);
            ++counters_.projectile_snapshots;
            return {};
        }
        case SnapshotReceiveOutcome::Kind::ProjectileEvents:
            if (o.projectile_events.accepted == 0) return {};
            // One message can release several events, so the receiver is emptied here. Each effect
            // is made with the current epoch number and projectile state; events that yield no
            // effect are dropped.
            while (const auto event = receiver_.take_projectile_event()) {
                auto effect = drav_client_network::projectile_presentation_effect(
                    replication_epoch_, projectiles_, *event);
                if (effect) effects_.push_back(std::move(*effect));
            }
            return {};
        case SnapshotReceiveOutcome::Kind::StrategicPayload:
            if (complete && !receiver_.latest_strategic_state())
                return fail(RelayError::Kind::Protocol);
            return {};
        case SnapshotReceiveOutcome::Kind::LobbyPayload:
            // The receiver keeps the lobby state.
            return {};
        case SnapshotReceiveOutcome::Kind::Elimination:
            if (o.elimination.accepted_events == 0) return {};
            while (const auto event = receiver_.take_elimination()) {
                feed_.emplace_back(drav_client_network::elimination_feed_line(*event).as_str());
                // The numbers are kept apart from the lines: taking the feed or starting an epoch
                // empties feed_ but leaves fed_, so it lists everything fed over the relay's life.
                fed_.push_back(event->sequence());
            }
            return {};
    }
    return {};
}

std::expected<RelayDrain, RelayError> ReplicationTestRelay::drain_client_queue(
    drav_client::ClientApplication& app, drav_host_api::ProductHost& host,
    std::string_view server_address, double now) {
    using Kind = drav_client_network::RenderedNetworkEventKind;
    RelayDrain drained;
    while (auto event = app.pop_rendered_network_event()) {
        const std::span<const std::uint8_t> bytes(event->bytes.data(), event->bytes.size());
        if (event->kind == Kind::Configuration) {
            // The application takes the decoded configuration, while accept_configuration below
            // decodes the same bytes again for the relay.
            const auto config = drav_protocol::ServerConfigPacketCodec::decode(bytes);
            if (!config) return fail(RelayError::Kind::Protocol);
            (void)app.accept_server_configuration(host, *config, server_address, now);
            if (auto accepted = accept_configuration(bytes); !accepted)
                return std::unexpected(accepted.error());
            ++drained.configurations;
        } else {
            // A failure ends the drain at once: the failing event is already popped, later ones
            // stay queued, and the tally so far is not returned.
            if (auto accepted = accept_replication(bytes); !accepted)
                return std::unexpected(accepted.error());
            ++drained.replication;
        }
    }
    return drained;
}

std::expected<RelayDrain, RelayError> ReplicationTestRelay::drain_hosted_queue(
    drav_server::rendered::RenderedServerAuthority& authority) {
    RelayDrain drained;
    while (auto event = authority.pop_event()) {
        if (auto accepted = accept_hosted_entry(event->kind, event->bytes); !accepted)
            return std::unexpected(accepted.error());
        // The conditional picks which total to raise, by the same lowest bit that routed the
        // entry, and it is reached only after the entry was accepted.
        ++((event->kind & 1u) == 0 ? drained.configurations : drained.replication);
    }
    return drained;
}

drav_client_network::InterpolatedWorldFrame ReplicationTestRelay::sample(
    float frame_seconds) noexcept {
    // Ships and projectiles advance by the same frame time, so call this once per rendered frame.
    auto world = interpolator_.sample(frame_seconds);
    projectiles_.update(frame_seconds);
    return world;
}

std::vector<std::string> ReplicationTestRelay::take_feed_lines() {
    // The exchange hands over the lines and leaves an empty list, so each line is given out once.
    return std::exchange(feed_, {});
}

std::vector<drav_client_network::ProjectilePresentationEffect>
ReplicationTestRelay::take_effects() {
    return std::exchange(effects_, {});
}

}  // namespace drav_client_test
