#pragma once
// Admits the server's replication messages one payload at a time, decoded (or decoded here from
// their bytes): each must belong to the current session (its token) and pass the sequence window;
// it is then handed to its assembler. The receiver keeps the latest complete world frame,
// projectile snapshot, strategic and lobby state, and the projectile events and eliminations
// waiting to be drained.
//
// The same type serves two owners: each connection keeps one as a gate (it forwards a message
// only when the receiver answered with an outcome), and the presentation relay keeps the one whose
// contents are shown. Each checks against its own window; the connection hands the message it
// decoded on, so the relay's receiver takes it without decoding it again. A strategic or lobby
// chunk goes on with what the gate's assembler made of it (`AssembledChunk`: its answer and the
// document it completed, decoded), so the relay's receiver neither assembles nor decodes the
// document a second time. One fixed-size value; accepting a message allocates nothing.

#include "drav_client_network/replication_assembly.h"
#include "drav_protocol/cbor.h"
#include "drav_protocol/lobby.h"
#include "drav_protocol/lower_hex.h"
#include "drav_protocol/server_replication_message_fwd.h"
#include "drav_protocol/strategic_state.h"

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>

namespace drav_protocol::server_config {
class ServerConfig;
}
namespace drav_session::sequence {
class InboundSequenceWindow;
}

namespace drav_client_network::snapshot_receiver {

struct SnapshotReceiveError {
    enum class Kind : std::uint8_t {
        Codec,
        SessionTokenMismatch,
        SequenceRejected,
        StrategicTickMismatch,
    };

    Kind kind = Kind::Codec;
    drav_protocol::cbor::ProtocolCodecError codec{};  // meaningful for Codec only

    static SnapshotReceiveError from_codec(const drav_protocol::cbor::ProtocolCodecError& error) {
        return {Kind::Codec, error};
    }
    static constexpr SnapshotReceiveError of(Kind kind) { return {kind, {}}; }

    friend bool operator==(const SnapshotReceiveError&, const SnapshotReceiveError&) = default;
};

// The debug form, e.g. "SequenceRejected" or "Codec(ProtocolCodecError { kind: Malformed })".
std::ostream& operator<<(std::ostream& out, const SnapshotReceiveError& error);

// What an admitted message did: which assembler or receiver took it and its answer.
struct SnapshotReceiveOutcome {
    enum class Kind : std::uint8_t {
        World,
        Projectiles,
        ProjectileEvents,
        StrategicPayload,
        LobbyPayload,
        Elimination,
    };

    Kind kind = Kind::World;
    ChunkAssemblyOutcome assembly = ChunkAssemblyOutcome::Incomplete;  // the four assemblers
    ProjectileEventIntake projectile_events{};                         // ProjectileEvents
    EliminationIntake elimination{};                                   // Elimination

    friend bool operator==(const SnapshotReceiveOutcome&, const SnapshotReceiveOutcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const SnapshotReceiveOutcome& outcome);

using SnapshotReceiveResult = std::expected<SnapshotReceiveOutcome, SnapshotReceiveError>;

// What a receiver made of a strategic or lobby chunk it admitted: its assembler's answer and, for
// the chunk that completed a document, that document as decoded from the whole (its tick checked
// against the chunks'). A view: the document belongs to whoever holds it.
struct AssembledChunk {
    ChunkAssemblyOutcome assembly = ChunkAssemblyOutcome::Incomplete;
    const drav_protocol::StrategicState* strategic = nullptr;  // a completed strategic document
    const drav_protocol::LobbyState* lobby = nullptr;          // a completed lobby document
};

// What the receiver needs of an established official session, so that it does not depend on the
// official client: the session's token, the floor below which nothing is admitted, its replication
// window (advanced by each admitted message) and its configuration's elimination position.
struct OfficialSessionView {
    drav_protocol::SessionToken session_token;
    std::uint32_t inbound_floor = 0;
    drav_session::sequence::InboundSequenceWindow& replication_window;
    std::uint64_t elimination_epoch = 0;
    std::uint64_t elimination_cursor = 0;
};

class OfficialSnapshotReceiver {
  public:
    OfficialSnapshotReceiver() noexcept = default;

    // A plain message of a LAN session or of the hosting player's own server, checked against the
    // connection's configuration and sequence window. A message already decoded is accepted as it
    // is; the bytes, which only a fuzz target and tests hand in, are decoded first.
    SnapshotReceiveResult accept_trusted(
        std::span<const std::uint8_t> message,
        const drav_protocol::server_config::ServerConfig& config,
        drav_session::sequence::InboundSequenceWindow& window) noexcept;
    SnapshotReceiveResult accept_trusted(
        const drav_protocol::ServerReplicationMessage& message,
        const drav_protocol::server_config::ServerConfig& config,
        drav_session::sequence::InboundSequenceWindow& window) noexcept;
    // A strategic or lobby chunk that another receiver (the connection's gate) has assembled:
    // checked against this receiver's session and window like any message, then `assembled` is
    // taken as it is, the document it completed becoming the latest one, without this receiver
    // assembling the chunk or decoding the document again. A completed chunk without its
    // document is Codec(Malformed). Any other message is accepted as above.
    SnapshotReceiveResult accept_trusted(
        const drav_protocol::ServerReplicationMessage& message, const AssembledChunk& assembled,
        const drav_protocol::server_config::ServerConfig& config,
        drav_session::sequence::InboundSequenceWindow& window) noexcept;
    // The plaintext of an opened official envelope, as the connection decoded it.
    SnapshotReceiveResult accept_opened(const drav_protocol::ServerReplicationMessage& message,
                                        const OfficialSessionView& session) noexcept;

    // Takes over a new elimination epoch (dropping what is pending) or moves the cursor forward.
    // An epoch below 1 or a cursor beyond 2^63 − 1 is Codec(Malformed).
    std::expected<void, SnapshotReceiveError> align_eliminations(std::uint64_t epoch,
                                                                 std::uint64_t cursor) noexcept;

    // What this receiver's assembler made of the strategic or lobby chunk whose outcome this is,
    // the document pointing into the receiver (valid until it accepts the next message or
    // resets); nothing for an outcome of another kind.
    std::optional<AssembledChunk> assembled_chunk(
        const SnapshotReceiveOutcome& outcome) const noexcept;

    // The newest tick among the latest world frame, projectile snapshot and strategic state; 0
    // without any.
    std::uint64_t latest_snapshot_tick() const noexcept;

    void reset() noexcept;

    const std::optional<drav_protocol::WorldFrame>& latest_world_frame() const noexcept {
        return world_.latest_frame();
    }
    const std::optional<ProjectileSnapshot>& latest_projectile_snapshot() const noexcept {
        return projectiles_.latest_snapshot();
    }
    const std::optional<drav_protocol::StrategicState>& latest_strategic_state() const noexcept {
        return strategic_state_;
    }
    std::uint64_t latest_strategic_tick() const noexcept { return strategic_tick_; }
    const std::optional<drav_protocol::LobbyState>& latest_lobby_state() const noexcept {
        return lobby_state_;
    }

    // Oldest first; a drained slot is emptied.
    std::optional<drav_protocol::ReplicatedProjectileEvent> take_projectile_event() noexcept {
        return projectile_events_.take();
    }
    // In sequence order.
    std::optional<drav_protocol::EliminationEvent> take_elimination() noexcept {
        return eliminations_.take();
    }

    std::uint64_t elimination_epoch() const noexcept { return eliminations_.epoch(); }
    std::uint64_t elimination_cursor() const noexcept { return eliminations_.cursor(); }

    const WorldFrameAssembler& world_assembler() const noexcept { return world_; }
    const ProjectileFrameAssembler& projectile_assembler() const noexcept { return projectiles_; }
    const SnapshotPayloadAssembler& strategic_assembler() const noexcept { return strategic_; }
    const SnapshotPayloadAssembler& lobby_assembler() const noexcept { return lobby_; }
    const EliminationEventReceiver& elimination_receiver() const noexcept { return eliminations_; }
    const ProjectileEventReceiver& projectile_event_receiver() const noexcept {
        return projectile_events_;
    }

  private:
    SnapshotReceiveResult accept_trusted(
        const drav_protocol::ServerReplicationMessage& message, const AssembledChunk* assembled,
        const drav_protocol::server_config::ServerConfig& config,
        drav_session::sequence::InboundSequenceWindow& window) noexcept;
    template <class Admit>
    SnapshotReceiveResult accept(const drav_protocol::ServerReplicationMessage& message,
                                 const AssembledChunk* assembled,
                                 const drav_protocol::SessionToken& token, Admit&& admit,
                                 std::uint64_t elimination_epoch,
                                 std::uint64_t elimination_cursor) noexcept;

    WorldFrameAssembler world_;
    ProjectileFrameAssembler projectiles_;
    SnapshotPayloadAssembler strategic_;
    SnapshotPayloadAssembler lobby_;
    std::optional<drav_protocol::StrategicState> strategic_state_;
    std::uint64_t strategic_tick_ = 0;
    EliminationEventReceiver eliminations_;
    ProjectileEventReceiver projectile_events_;
    std::optional<drav_protocol::LobbyState> lobby_state_;
};

}  // namespace drav_client_network::snapshot_receiver

namespace drav_client_network {
using snapshot_receiver::AssembledChunk;
using snapshot_receiver::OfficialSessionView;
using snapshot_receiver::OfficialSnapshotReceiver;
using snapshot_receiver::SnapshotReceiveError;
using snapshot_receiver::SnapshotReceiveOutcome;
using snapshot_receiver::SnapshotReceiveResult;
}  // namespace drav_client_network
