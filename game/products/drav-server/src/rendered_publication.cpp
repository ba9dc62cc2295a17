// What the hosting player's client receives through the in-process queue: the messages a LAN
// session receives, encoded the same way, under the local peer's own sequence.
#include "drav_server/rendered/authority.h"

#include "drav_protocol/elimination_codec.h"
#include "drav_protocol/lobby_chunk_codec.h"
#include "drav_protocol/lobby_codec.h"
#include "drav_protocol/projectile_event_codec.h"
#include "drav_protocol/projectile_snapshot_codec.h"
#include "drav_protocol/strategic_chunk_codec.h"
#include "drav_protocol/strategic_codec.h"
#include "drav_protocol/world_snapshot_codec.h"
#include "drav_server/trusted_lan/lobby.h"

#include <fmt/format.h>

namespace drav_server::rendered {

namespace {

using Kind = RenderedServerAuthorityError::Kind;
using PacketKind = drav_protocol::ServerReplicationPacketKind;
namespace snapshot = drav_protocol::snapshot;

// Both cadences count runtime ticks, not updates or milliseconds.
constexpr std::uint64_t kWorldCadence = 3;
constexpr std::uint64_t kLobbyCadence = 12;
// The first value a signed 64-bit integer cannot hold. The lobby compares against it before
// casting its epoch and revision.
constexpr std::uint64_t kLargestWireValue = std::uint64_t{1} << 63;

// Due once the tick has reached a multiple of the cadence the last publication had not: with one
// tick an update that is the multiple itself, but an update that runs several ticks can step
// over every multiple (two ticks a frame from an odd tick never meet a lobby tick), and the
// hosting player would then never hear of the lobby.
bool due(std::uint64_t tick, std::uint64_t last, std::uint64_t cadence) noexcept {
    // Integer division numbers the cadence windows. With cadence 12, going from tick 23 to 25
    // compares 2 with 1 and is due; going from 24 to 25 compares 2 with 2 and is not.
    return tick / cadence != last / cadence;
}

std::unexpected<RenderedServerAuthorityError> fail_kind(Kind kind) {
    return std::unexpected(RenderedServerAuthorityError::of(kind));
}

std::unexpected<RenderedServerAuthorityError> fail_trusted() {
    return fail_kind(Kind::Trusted);
}

// Separates a message too large for its packet from other codec errors. World and elimination
// publishing skip such a message and carry on; the lobby does not ask and fails on either.
bool is_capacity(const drav_protocol::cbor::ProtocolCodecError& error) {
    return error.kind == drav_protocol::cbor::ProtocolCodecErrorKind::Capacity;
}

}  // namespace

// At most one line a second, with one timestamp shared by all parts: a skipped capture can silence
// a strategic skip that follows it within the same second. If the clock reads earlier than the
// last report, the line is written, which also keeps the unsigned subtraction from wrapping.
void RenderedServerAuthority::report_skip(const RenderedAuthorityHost& host, std::string_view part,
                                          const std::string& error) noexcept {
    const std::uint64_t now = host.lan.clock.monotonic_nanoseconds();
    if (last_skip_report_ns_ && now >= *last_skip_report_ns_ &&
        now - *last_skip_report_ns_ < 1'000'000'000)
        return;
    last_skip_report_ns_ = now;
    (void)drav_host_api::LogSinkExt::log(
        host.lan.log, drav_host_api::kLogLevelError, "rendered-authority",
        fmt::format("[rendered-authority] local publication skipped {}: {}", part, error));
}

// World, lobby and eliminations go out in that order, and the first failure ends the call. A last
// tick is stored after its publication succeeded, so a failed one is still due on the next call.
// Eliminations have no cadence here and are looked at each time.
RenderedServerAuthority::Status RenderedServerAuthority::publish_due(
    const RenderedAuthorityHost& host) {
    const std::uint64_t tick = runtime.clock.tick_count;
    if (due(tick, last_world_tick, kWorldCadence)) {
        if (auto published = publish_world(host, tick); !published) return published;
        last_world_tick = tick;
    }
    if (due(tick, last_lobby_tick, kLobbyCadence)) {
        if (auto published = publish_lobby(tick); !published) return published;
        last_lobby_tick = tick;
    }
    return publish_eliminations();
}

// The parts are independent: projectile events, world and projectile frames, strategic state. A
// part that cannot be captured, mapped or fitted is reported or counted and the others still go
// out. An error in the return value means something worse, such as a refused push or a codec error
// other than capacity, and ends the publication there.
RenderedServerAuthority::Status RenderedServerAuthority::publish_world(
    const RenderedAuthorityHost& host, std::uint64_t tick) {
    if (!lan_server.local_peer) return fail_trusted();
    // The journal has to take in the runtime's events before frame_for_snapshot is asked for them
    // at the end of this method. A failure here is reported, and the rest goes on.
    if (const auto observed =
            projectile_events.observe_runtime(ProjectileJournalSource::of(runtime));
        !observed) {
        report_skip(host, "projectile events", std::string(observed.error().message()));
    } else if (observed->rejected > 0) {
        failures.record_rejected_journal_entries(observed->rejected);
    }

    // World and projectile frames; a capture or mapping failure skips only these.
    std::optional<MappedRuntimeSnapshot> mapped;
    if (const auto captured = runtime.capture_replication_snapshot(*capture_); !captured) {
        report_skip(host, "world capture", drav_runtime::to_string(captured.error()));
    } else if (auto m = MappedRuntimeSnapshot::try_from_runtime(*capture_); !m) {
        failures.record_runtime_mapping();
        report_skip(host, "world mapping", m.error().message());
    } else {
        mapped = std::move(*m);
    }
    if (mapped) {
        // The frame is first tried as one packet and cut into chunks when that does not fit. The
        // sequence number taken for the refused whole packet is not given back.
        const auto& frame = mapped->world();
        const auto whole = drav_protocol::WorldFramePacketCodec::encode(
            {frame, take_sequence(), 0, 0, lan_server.local_peer->session_token});
        if (whole) {
            if (auto pushed = push(kReplicationEvent, whole->as_bytes()); !pushed) return pushed;
        } else if (!is_capacity(whole.error())) {
            return std::unexpected(RenderedServerAuthorityError::protocol(whole.error()));
        } else {
            // Sevens, and sixes for a refused seven: every chunk is encoded before any is
            // queued, and a refused cut gives its sequences back to the next one.
            const auto arena_epoch = static_cast<std::int64_t>(runtime.arena_epoch);
            std::array<std::optional<drav_protocol::EncodedSnapshotPacket>,
                       snapshot::kMaxWorldChunks>
                out;
            std::uint8_t count = 0;
            // A chunk refused for capacity ends this cut and starts the smaller one. If
            // local_sequence stands at 40 and the third chunk is refused, three numbers have been
            // taken; setting it back to 40 lets the next cut use them again. That is possible
            // because nothing of the refused cut has been queued.
            for (const std::size_t ships : {snapshot::kChunkShips, snapshot::kFallbackChunkShips}) {
                const std::uint32_t first = local_sequence;
                count = frame.chunk_count(ships);
                bool cut = true;
                for (std::uint8_t i = 0; i < count && cut; ++i) {
                    const auto chunk = frame.chunk(arena_epoch, i, ships);
                    if (!chunk) return fail_kind(Kind::WorldChunk);
                    auto encoded = drav_protocol::WorldFrameChunkPacketCodec::encode(
                        {*chunk, take_sequence(), 0, 0, lan_server.local_peer->session_token});
                    if (!encoded && !is_capacity(encoded.error()))
                        return std::unexpected(
                            RenderedServerAuthorityError::protocol(encoded.error()));
                    if (encoded) out[i] = std::move(*encoded);
                    cut = encoded.has_value();
                }
                // When the smaller cut is refused as well, count stays 0: no world chunk is
                // queued, two failures have been recorded, and the projectile frames still follow.
                if (cut) break;
                failures.record(PacketKind::WorldFrameChunk);
                local_sequence = first;
                count = 0;
            }
            // The count is that of the accepted cut, so packets left in out by a refused one are
            // either overwritten or not reached.
            for (std::uint8_t i = 0; i < count; ++i)
                if (auto pushed = push(kReplicationEvent, out[i]->as_bytes()); !pushed)
                    return pushed;
        }
        // Each projectile part stands alone: one that is too large is counted and skipped, its
        // sequence number stays used, and the next parts are still sent.
        for (const auto& part : mapped->projectile_chunks()) {
            const auto encoded = drav_protocol::ProjectileFramePacketCodec::encode(
                {part, take_sequence(), 0, 0, lan_server.local_peer->session_token});
            if (!encoded) {
                if (!is_capacity(encoded.error()))
                    return std::unexpected(RenderedServerAuthorityError::protocol(encoded.error()));
                failures.record(PacketKind::ProjectileFrame);
                continue;
            }
            if (auto pushed = push(kReplicationEvent, encoded->as_bytes()); !pushed) return pushed;
        }
    }

    // The strategic state, cut as the LAN publisher cuts it.
    if (auto strategic = strategic_->try_from_runtime(runtime); !strategic) {
        failures.record_strategic_mapping();
        report_skip(host, "strategic mapping",
                    strategic_snapshot_mapping::to_string(strategic.error()));
    } else if (auto document = drav_protocol::StrategicStateCodec::encode(strategic->state);
               !document) {
        if (!is_capacity(document.error()))
            return std::unexpected(RenderedServerAuthorityError::protocol(document.error()));
        failures.record_strategic_document();
    } else {
        // The hooks are told the size of the document before its chunks are encoded. Their figures
        // therefore describe what was produced, not what reached the queue.
        for (auto& hook : hooks_)
            hook->strategic_published(strategic->state.deployables().size(), document->size(),
                                      document->chunk_count());
        for (std::uint8_t k = 0; k < document->chunk_count(); ++k) {
            // Tagged with the state's own (match) tick, which the receiver checks it against.
            const auto chunk =
                document->chunk(static_cast<std::int64_t>(strategic->match_generation),
                                static_cast<std::int64_t>(strategic->state.match().tick), k);
            if (!chunk) return fail_kind(Kind::StrategicChunk);
            const auto encoded = drav_protocol::StrategicSnapshotChunkPacketCodec::encode(
                {*chunk, take_sequence(), 0, 0, lan_server.local_peer->session_token});
            if (!encoded) {
                if (!is_capacity(encoded.error()))
                    return std::unexpected(RenderedServerAuthorityError::protocol(encoded.error()));
                failures.record(PacketKind::StrategicSnapshotChunk);
                continue;
            }
            if (auto pushed = push(kReplicationEvent, encoded->as_bytes()); !pushed) return pushed;
        }
    }

    // An empty optional means there are no events for this tick; then no sequence is taken and no
    // packet is sent.
    if (const auto events = projectile_events.frame_for_snapshot(tick); !events) {
        report_skip(host, "projectile events", std::string(events.error().message()));
    } else if (*events) {
        // The evidence comes before the packet is encoded, so it exists even for events that turn
        // out too large to send, and its failure ends the publication.
        if (auto evidence = publish_projectile_event_evidence(host, **events); !evidence)
            return evidence;
        const auto encoded = drav_protocol::ProjectileEventsPacketCodec::encode(
            {**events, take_sequence(), 0, 0, lan_server.local_peer->session_token});
        if (!encoded) {
            if (!is_capacity(encoded.error()))
                return std::unexpected(RenderedServerAuthorityError::protocol(encoded.error()));
            failures.record(PacketKind::ProjectileEvents);
        } else if (auto pushed = push(kReplicationEvent, encoded->as_bytes()); !pushed) {
            return pushed;
        }
    }
    return {};
}

// Stricter than the world: a mapping, encoding or chunk failure of whatever kind ends the call
// with an error. One revision covers all the chunks of one lobby state.
RenderedServerAuthority::Status RenderedServerAuthority::publish_lobby(std::uint64_t tick) {
    (void)tick;
    if (!lan_server.local_peer) return fail_trusted();
    const auto state =
        trusted_lan::map_lobby(runtime, lan_server.configuration, lan_server.lifecycle,
                               lan_server.sessions, lan_server.local_peer);
    if (!state) return fail_trusted();
    const auto encoded = drav_protocol::LobbyStateCodec::encode(*state);
    if (!encoded) return std::unexpected(RenderedServerAuthorityError::protocol(encoded.error()));
    // Tested before the increment, which would otherwise wrap to 0. The revision moves after the
    // state has been encoded, so a failed mapping or encoding uses none up.
    if (lobby_revision == UINT64_MAX) return fail_kind(Kind::Timeline);
    ++lobby_revision;
    const std::size_t count = encoded->chunk_count();
    // Checked before the loop so that no chunk is queued for a state that cannot be sent whole.
    // Epoch and revision below the limit keep their value in the signed casts.
    if (count > drav_protocol::snapshot_payload::kMaxPayloadChunks ||
        lobby_revision >= kLargestWireValue || runtime.arena_epoch >= kLargestWireValue)
        return fail_kind(Kind::LobbyChunk);
    for (std::size_t k = 0; k < count; ++k) {
        const auto chunk = encoded->chunk(static_cast<std::int64_t>(runtime.arena_epoch),
                                          static_cast<std::int64_t>(lobby_revision), k);
        if (!chunk) return fail_kind(Kind::LobbyChunk);
        const auto packet = drav_protocol::LobbySnapshotChunkPacketCodec::encode(
            {*chunk, lan_server.local_peer->session_token, take_sequence()});
        if (!packet) return std::unexpected(RenderedServerAuthorityError::protocol(packet.error()));
        // Chunks are queued one by one as they are encoded, so a failure part way leaves the
        // earlier ones in the queue.
        if (auto pushed = push(kReplicationEvent, packet->as_bytes()); !pushed) return pushed;
    }
    return {};
}

// Asks the journal for what follows the peer's epoch and cursor. This method does not move the
// cursor itself, so until it moves, the next call asks from the same place again.
RenderedServerAuthority::Status RenderedServerAuthority::publish_eliminations() {
    if (!lan_server.local_peer) return fail_trusted();
    const auto& peer = *lan_server.local_peer;
    const auto frame =
        lan_server.journal.frame_after(peer.elimination_epoch, peer.elimination_cursor);
    if (!frame) return fail_trusted();
    // Nothing after the cursor: return before take_sequence, so quiet updates use up no numbers.
    if (!*frame) return {};
    const auto encoded = drav_protocol::EliminationEventsPacketCodec::encode(
        {**frame, take_sequence(), 0, 0, peer.session_token});
    if (!encoded) {
        if (!is_capacity(encoded.error()))
            return std::unexpected(RenderedServerAuthorityError::protocol(encoded.error()));
        failures.record(PacketKind::EliminationEvents);
        return {};
    }
    return push(kReplicationEvent, encoded->as_bytes());
}

}  // namespace drav_server::rendered
