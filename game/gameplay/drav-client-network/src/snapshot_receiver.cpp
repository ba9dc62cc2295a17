/*
 * Admits server replication messages by session token and sequence, and keeps the state and events
 * they carry. accept_trusted and accept_opened both end in the accept template; they differ in how
 * a sequence is admitted and where the token and elimination position come from. Chunks go through
 * assemblers, and a completed strategic or lobby payload is decoded into held state, unless the
 * caller passes in a chunk that was assembled elsewhere. assembled_chunk turns an outcome into
 * that hand-over form and reads the held state, so it belongs right after the accept that gave the
 * outcome.
 */
#include "drav_client_network/snapshot_receiver.h"

#include "drav_protocol/server_replication_message.h"

#include "drav_protocol/lobby_codec.h"
#include "drav_protocol/server_config.h"
#include "drav_protocol/strategic_codec.h"
#include "drav_session/sequence.h"

#include <algorithm>
#include <ostream>

namespace drav_client_network::snapshot_receiver {

using drav_protocol::ProtocolCodecError;
using drav_protocol::ServerReplicationMessage;
using drav_protocol::SessionToken;
using drav_session::InboundSequenceWindow;

namespace {

// Cap for latest_snapshot_tick, so that a caller can cast the tick to a signed 64-bit value
// without it turning negative.
constexpr std::uint64_t kSigned64Max = 0x7FFFFFFFFFFFFFFF;

std::string_view kind_name(SnapshotReceiveError::Kind kind) noexcept {
    switch (kind) {
        case SnapshotReceiveError::Kind::Codec:
            return "Codec";
        case SnapshotReceiveError::Kind::SessionTokenMismatch:
            return "SessionTokenMismatch";
        case SnapshotReceiveError::Kind::SequenceRejected:
            return "SequenceRejected";
        case SnapshotReceiveError::Kind::StrategicTickMismatch:
            return "StrategicTickMismatch";
    }
    return "SnapshotReceiveError(?)";
}

std::string_view kind_name(SnapshotReceiveOutcome::Kind kind) noexcept {
    switch (kind) {
        case SnapshotReceiveOutcome::Kind::World:
            return "World";
        case SnapshotReceiveOutcome::Kind::Projectiles:
            return "Projectiles";
        case SnapshotReceiveOutcome::Kind::ProjectileEvents:
            return "ProjectileEvents";
        case SnapshotReceiveOutcome::Kind::StrategicPayload:
            return "StrategicPayload";
        case SnapshotReceiveOutcome::Kind::LobbyPayload:
            return "LobbyPayload";
        case SnapshotReceiveOutcome::Kind::Elimination:
            return "Elimination";
    }
    return "SnapshotReceiveOutcome(?)";
}

SnapshotReceiveOutcome assembled(SnapshotReceiveOutcome::Kind kind, ChunkAssemblyOutcome outcome) {
    SnapshotReceiveOutcome result;
    result.kind = kind;
    result.assembly = outcome;
    return result;
}

std::unexpected<SnapshotReceiveError> codec_error(const ProtocolCodecError& error) {
    return std::unexpected(SnapshotReceiveError::from_codec(error));
}

std::unexpected<SnapshotReceiveError> refused(SnapshotReceiveError::Kind kind) {
    return std::unexpected(SnapshotReceiveError::of(kind));
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const SnapshotReceiveError& error) {
    out << kind_name(error.kind);
    if (error.kind == SnapshotReceiveError::Kind::Codec) out << '(' << error.codec << ')';
    return out;
}

std::ostream& operator<<(std::ostream& out, const SnapshotReceiveOutcome& outcome) {
    out << kind_name(outcome.kind) << '(';
    switch (outcome.kind) {
        case SnapshotReceiveOutcome::Kind::ProjectileEvents:
            // The int conversion makes a byte-sized counter print as a number; streamed directly
            // it would come out as a character.
            out << "accepted: " << int{outcome.projectile_events.accepted}
                << ", duplicates: " << int{outcome.projectile_events.duplicates}
                << ", dropped: " << int{outcome.projectile_events.dropped};
            break;
        case SnapshotReceiveOutcome::Kind::Elimination:
            out << outcome.elimination.status << ", cursor: " << outcome.elimination.cursor;
            break;
        default:
            out << outcome.assembly;
            break;
    }
    return out << ')';
}

// The steps shared by both accept operations once the owner has said how it admits a sequence.
template <class Admit>
SnapshotReceiveResult OfficialSnapshotReceiver::accept(const ServerReplicationMessage& message,
                                                       const AssembledChunk* preassembled,
                                                       const SessionToken& token, Admit&& admit,
                                                       std::uint64_t elimination_epoch,
                                                       std::uint64_t elimination_cursor) noexcept {
    using Kind = SnapshotReceiveOutcome::Kind;

    // Session and sequence come first: a message refused there touches no assembler.
    const auto gate = [&](const SessionToken& carried,
                          std::uint32_t sequence) -> std::expected<void, SnapshotReceiveError> {
        // The token is compared first so that a message from another session never reaches the
        // sequence window and cannot use up a number there.
        if (!(carried == token)) return refused(SnapshotReceiveError::Kind::SessionTokenMismatch);
        if (!admit(sequence)) return refused(SnapshotReceiveError::Kind::SequenceRejected);
        return {};
    };

    if (const auto* packet = std::get_if<drav_protocol::WorldFramePacket>(&message)) {
        if (auto ok = gate(packet->session_token, packet->sequence.value()); !ok)
            return std::unexpected(ok.error());
        // A whole frame and a frame chunk both end in world_ and report Kind::World, so the caller
        // handles one kind of outcome for either form.
        return assembled(Kind::World, world_.publish_legacy(packet->frame));
    }
    if (const auto* packet = std::get_if<drav_protocol::WorldFrameChunkPacket>(&message)) {
        if (auto ok = gate(packet->session_token, packet->sequence.value()); !ok)
            return std::unexpected(ok.error());
        return assembled(Kind::World, world_.offer(packet->frame));
    }
    if (const auto* packet = std::get_if<drav_protocol::ProjectileFramePacket>(&message)) {
        if (auto ok = gate(packet->session_token, packet->sequence.value()); !ok)
            return std::unexpected(ok.error());
        return assembled(Kind::Projectiles, projectiles_.offer(packet->frame));
    }
    if (const auto* packet = std::get_if<drav_protocol::ProjectileEventsPacket>(&message)) {
        if (auto ok = gate(packet->session_token, packet->sequence.value()); !ok)
            return std::unexpected(ok.error());
        SnapshotReceiveOutcome outcome;
        outcome.kind = Kind::ProjectileEvents;
        outcome.projectile_events = projectile_events_.offer(packet->frame);
        return outcome;
    }
    if (const auto* packet = std::get_if<drav_protocol::StrategicSnapshotChunkPacket>(&message)) {
        if (auto ok = gate(packet->session_token, packet->sequence.value()); !ok)
            return std::unexpected(ok.error());
        // With a preassembled result, strategic_ and the packet's own frame stay untouched. The
        // document is copied, so the pointer has to stay valid only for the length of this call.
        if (preassembled) {
            // Assembled, decoded and checked against the chunks' tick by the gate that did so.
            if (preassembled->assembly != ChunkAssemblyOutcome::Complete)
                return assembled(Kind::StrategicPayload, preassembled->assembly);
            // Complete without a document is contradictory input. It is answered as malformed and
            // the earlier state stays, though the sequence number has already been admitted.
            if (!preassembled->strategic) return codec_error(ProtocolCodecError::malformed());
            strategic_state_ = *preassembled->strategic;
            strategic_tick_ = preassembled->strategic->match().tick;
            return assembled(Kind::StrategicPayload, ChunkAssemblyOutcome::Complete);
        }
        const auto answer = strategic_.offer(packet->frame);
        if (answer != ChunkAssemblyOutcome::Complete)
            return assembled(Kind::StrategicPayload, answer);
        const auto payload = strategic_.completed_payload();
        if (!payload) return codec_error(ProtocolCodecError::malformed());
        auto state = drav_protocol::StrategicStateCodec::decode(*payload);
        if (!state) return codec_error(state.error());
        // The tick inside the decoded payload must match the tick its chunks were keyed with.
        // Chunks keyed 120 that decode to match tick 119 are refused, and strategic_state_ and
        // strategic_tick_ keep their previous values.
        const std::uint64_t tick = strategic_.completed_key().tick;
        if (state->match().tick != tick)
            return refused(SnapshotReceiveError::Kind::StrategicTickMismatch);
        strategic_state_ = std::move(*state);
        strategic_tick_ = tick;
        return assembled(Kind::StrategicPayload, answer);
    }
    if (const auto* packet = std::get_if<drav_protocol::LobbySnapshotChunkPacket>(&message)) {
        if (auto ok = gate(packet->session_token, packet->sequence.value()); !ok)
            return std::unexpected(ok.error());
        if (preassembled) {
            if (preassembled->assembly != ChunkAssemblyOutcome::Complete)
                return assembled(Kind::LobbyPayload, preassembled->assembly);
            if (!preassembled->lobby) return codec_error(ProtocolCodecError::malformed());
            lobby_state_ = *preassembled->lobby;
            return assembled(Kind::LobbyPayload, ChunkAssemblyOutcome::Complete);
        }
        // Follows the strategic path without a tick comparison. The new state is stored only after
        // a successful decode, so a bad payload leaves the previous lobby_state_ in place.
        const auto answer = lobby_.offer(packet->chunk);
        if (answer != ChunkAssemblyOutcome::Complete) return assembled(Kind::LobbyPayload, answer);
        const auto payload = lobby_.completed_payload();
        if (!payload) return codec_error(ProtocolCodecError::malformed());
        auto state = drav_protocol::LobbyStateCodec::decode(*payload);
        if (!state) return codec_error(state.error());
        lobby_state_ = std::move(*state);
        return assembled(Kind::LobbyPayload, answer);
    }
    // Every other alternative has returned by now. std::get throws on a mismatch, which ends the
    // program in a noexcept function, so a new message type needs its own branch above this line.
    const auto& packet = std::get<drav_protocol::EliminationEventsPacket>(message);
    if (auto ok = gate(packet.session_token, packet.sequence.value()); !ok)
        return std::unexpected(ok.error());
    // The position is aligned before the events are offered, so that eliminations_ judges them
    // against the epoch and cursor of the current session. A bad position refuses the message
    // after its sequence number was admitted.
    if (auto aligned = align_eliminations(elimination_epoch, elimination_cursor); !aligned)
        return std::unexpected(aligned.error());
    SnapshotReceiveOutcome outcome;
    outcome.kind = Kind::Elimination;
    outcome.elimination = eliminations_.offer(packet.frame);
    return outcome;
}

SnapshotReceiveResult OfficialSnapshotReceiver::accept_trusted(
    std::span<const std::uint8_t> message, const drav_protocol::ServerConfig& config,
    InboundSequenceWindow& window) noexcept {
    // Decoding comes before admission, so bytes that do not decode leave the window as it was.
    const auto decoded = drav_protocol::decode_server_replication(message);
    if (!decoded) return codec_error(decoded.error());
    return accept_trusted(*decoded, config, window);
}

SnapshotReceiveResult OfficialSnapshotReceiver::accept_trusted(
    const ServerReplicationMessage& message, const drav_protocol::ServerConfig& config,
    InboundSequenceWindow& window) noexcept {
    return accept_trusted(message, nullptr, config, window);
}

SnapshotReceiveResult OfficialSnapshotReceiver::accept_trusted(
    const ServerReplicationMessage& message, const AssembledChunk& assembled,
    const drav_protocol::ServerConfig& config, InboundSequenceWindow& window) noexcept {
    return accept_trusted(message, &assembled, config, window);
}

SnapshotReceiveResult OfficialSnapshotReceiver::accept_trusted(
    const ServerReplicationMessage& message, const AssembledChunk* assembled,
    const drav_protocol::ServerConfig& config, InboundSequenceWindow& window) noexcept {
    // The pointer overload is where the other trusted overloads meet; null means nothing was
    // assembled beforehand. The casts keep the bit pattern, so a cursor of -1 would arrive as a
    // huge unsigned value, and align_eliminations turns it back into -1 and refuses it.
    const auto& fields = config.fields();
    return accept(
        message, assembled, fields.session_token,
        [&](std::uint32_t sequence) { return window.accept(sequence); },
        static_cast<std::uint64_t>(fields.elimination_epoch),
        static_cast<std::uint64_t>(fields.elimination_cursor));
}

SnapshotReceiveResult OfficialSnapshotReceiver::accept_opened(
    const ServerReplicationMessage& message, const OfficialSessionView& session) noexcept {
    const auto admit = [&](std::uint32_t sequence) {
        // Wraparound-proof test that the sequence lies beyond the floor: the unsigned difference,
        // read as signed, must be at least 1. With floor 0xFFFFFFFE, sequence 1 gives 3 and
        // passes, while 0xFFFFFFFE itself gives 0 and is refused. The window is asked only after
        // this test.
        if (static_cast<std::int32_t>(sequence - session.inbound_floor) < 1) return false;
        return session.replication_window.accept(sequence);
    };
    return accept(message, nullptr, session.session_token, admit, session.elimination_epoch,
                  session.elimination_cursor);
}

std::optional<AssembledChunk> OfficialSnapshotReceiver::assembled_chunk(
    const SnapshotReceiveOutcome& outcome) const noexcept {
    // The pointers returned here aim into this receiver's own state, so the next accepted payload
    // or a reset() can change or end what they point to. An incomplete assembly gives null even
    // when an older document is still held, which keeps stale state from passing as the result of
    // this chunk.
    const bool complete = outcome.assembly == ChunkAssemblyOutcome::Complete;
    switch (outcome.kind) {
        case SnapshotReceiveOutcome::Kind::StrategicPayload:
            return AssembledChunk{
                .assembly = outcome.assembly,
                .strategic = complete && strategic_state_ ? &*strategic_state_ : nullptr};
        case SnapshotReceiveOutcome::Kind::LobbyPayload:
            return AssembledChunk{.assembly = outcome.assembly,
                                  .lobby = complete && lobby_state_ ? &*lobby_state_ : nullptr};
        default:
            return std::nullopt;
    }
}

std::expected<void, SnapshotReceiveError> OfficialSnapshotReceiver::align_eliminations(
    std::uint64_t epoch, std::uint64_t cursor) noexcept {
    // Epochs count from 1 and cursors from 0. Both are checked as signed, so values above the
    // signed 64-bit maximum are refused as well.
    if (static_cast<std::int64_t>(epoch) < 1 || static_cast<std::int64_t>(cursor) < 0)
        return codec_error(ProtocolCodecError::malformed());
    // A new epoch takes the given cursor as it stands, even if it is lower, and drops events still
    // pending from the old epoch.
    if (epoch != eliminations_.epoch()) {
        eliminations_.set_position(epoch, cursor);
        eliminations_.clear_pending();
    } else {
        // Within one epoch the cursor never moves back. If the session says 5 and the receiver
        // already stands at 8, it stays at 8, so a session value that lags behind does not reopen
        // events already passed.
        eliminations_.set_position(epoch, std::max(cursor, eliminations_.cursor()));
    }
    return {};
}

std::uint64_t OfficialSnapshotReceiver::latest_snapshot_tick() const noexcept {
    // Takes the largest tick among the world frame, the projectile snapshot and the strategic
    // state; 100, 103 and 90 give 103. Before anything has arrived the answer is 0.
    std::uint64_t tick = 0;
    if (const auto& frame = world_.latest_frame()) tick = std::max(tick, frame->server_tick());
    if (const auto& snapshot = projectiles_.latest_snapshot())
        tick = std::max(tick, snapshot->server_tick());
    if (strategic_state_) tick = std::max(tick, strategic_tick_);
    return std::min(tick, kSigned64Max);
}

void OfficialSnapshotReceiver::reset() noexcept {
    // Replacing the assemblers also drops half-assembled chunks, so parts from before and after
    // the reset cannot be joined. The sequence window belongs to the caller and is not touched;
    // whoever resets must move it separately. The elimination position is set again by the next
    // elimination message through align_eliminations.
    world_ = WorldFrameAssembler{};
    projectiles_ = ProjectileFrameAssembler{};
    strategic_ = SnapshotPayloadAssembler{};
    lobby_ = SnapshotPayloadAssembler{};
    strategic_state_.reset();
    strategic_tick_ = 0;
    eliminations_ = EliminationEventReceiver{};
    projectile_events_ = ProjectileEventReceiver{};
    lobby_state_.reset();
}

}  // namespace drav_client_network::snapshot_receiver
