// Snapshot publication to the LAN sessions.
#include "drav_server/trusted_lan/publisher.h"

#include "drav_core/hex.h"
#include "drav_core/sha256.h"
#include "drav_protocol/elimination_codec.h"
#include "drav_protocol/projectile_event_codec.h"
#include "drav_protocol/projectile_snapshot_codec.h"
#include "drav_protocol/strategic_chunk_codec.h"
#include "drav_protocol/strategic_codec.h"
#include "drav_protocol/world_snapshot_codec.h"
#include "drav_runtime/runtime.h"
#include "drav_server/trusted_lan/server.h"

#include <fmt/format.h>

namespace drav_server::trusted_lan {

using drav_protocol::ReplicationHeader;
using drav_protocol::SharedFrame;
using drav_protocol::WorldFrame;
using drav_protocol::WorldFrameChunk;
using PacketKind = drav_protocol::ServerReplicationPacketKind;
namespace snapshot = drav_protocol::snapshot;

// The kind picks which type is read out of the detail, and std::get throws when the detail holds
// another type. An error must therefore be built with a kind and a detail that match. The two
// chunk kinds return fixed texts and read no detail.
std::string to_string(const TrustedLanSnapshotPublisherError& error) {
    using K = TrustedLanSnapshotPublisherError::Kind;
    const auto& d = error.detail();
    switch (error.kind()) {
        case K::Capture:
            return drav_runtime::to_string(
                std::get<drav_runtime::RuntimeReplicationSnapshotError>(d));
        case K::Mapping:
            return std::get<RuntimeSnapshotMappingError>(d).message();
        case K::Strategic:
            return strategic_snapshot_mapping::to_string(
                std::get<StrategicSnapshotMappingError>(d));
        case K::ProjectileEvents:
            return std::string(std::get<OfficialProjectileEventStreamError>(d).message());
        case K::Encode:
            return drav_protocol::cbor::to_string(
                std::get<drav_protocol::cbor::ProtocolCodecError>(d));
        case K::Send:
            return drav_host_api::to_string(std::get<drav_host_api::HostNetworkError>(d));
        case K::Log: {
            const auto& e = std::get<drav_host_api::HostLogWriteError>(d);
            return "trusted LAN snapshot log failed: " +
                   (e.kind == drav_host_api::HostLogWriteError::Kind::Host
                        ? drav_host_api::debug_string(e.host)
                        : drav_host_api::debug_string(e.text));
        }
        case K::WorldChunk:
            return "trusted LAN world chunk is unavailable";
        case K::StrategicChunk:
            return "trusted LAN strategic chunk is unavailable";
    }
    // Reached only when kind() holds a value without a case above. The switch has no default, so a
    // compiler that warns about unhandled enumerators can point out a newly added kind.
    return "trusted LAN world chunk is unavailable";
}

namespace {

using PublishStatus = std::expected<void, TrustedLanSnapshotPublisherError>;

// Writes one info line and turns a failed write into a Kind::Log error. Callers pass that error
// up, so a line that cannot be written ends the publication, unlike report(), which drops the
// result of its own write.
PublishStatus logged(drav_host_api::LogSink& log, const std::string& line) noexcept {
    const auto written =
        drav_host_api::LogSinkExt::log(log, drav_host_api::kLogLevelInfo, "network", line);
    if (!written)
        return std::unexpected(TrustedLanSnapshotPublisherError(
            TrustedLanSnapshotPublisherError::Kind::Log, written.error()));
    return {};
}

}  // namespace

// The frames one world frame goes out as: whole, in sevens, and in sixes for a refused seven.
// Not file-local: the publisher's steps hold two of them.
struct WorldShares {
    // Empty when the encoder refused the whole frame; publish_shares then goes straight to the
    // chunks.
    std::optional<SharedFrame<WorldFrame>> whole;
    std::array<std::optional<SharedFrame<WorldFrameChunk>>, snapshot::kMaxWorldChunks> sevens;
    std::array<std::optional<SharedFrame<WorldFrameChunk>>, snapshot::kMaxWorldChunks> sixes;
    // Both counts are used as loop bounds over the arrays above, so they must not exceed
    // kMaxWorldChunks.
    std::uint8_t seven_count = 0;
    std::uint8_t six_count = 0;
    bool cut = true;  // every chunk could be cut

    // Refills every member, because one object can serve several frames in turn. The loop runs
    // over all kMaxWorldChunks slots rather than over the counts, so chunks left from an earlier,
    // larger frame are cleared as well. A chunk that cannot be cut or encoded leaves its slot
    // empty, which publish_shares takes as a refusal of that whole cut.
    void build(const WorldFrame& frame, std::int64_t arena_epoch) noexcept {
        whole.reset();
        if (auto w = drav_protocol::WorldFramePacketCodec::encode_frame(frame)) whole = *w;
        seven_count = frame.chunk_count(snapshot::kChunkShips);
        six_count = frame.chunk_count(snapshot::kFallbackChunkShips);
        cut = true;
        for (std::uint8_t i = 0; i < snapshot::kMaxWorldChunks; ++i) {
            sevens[i].reset();
            sixes[i].reset();
            if (i < seven_count) {
                const auto chunk = frame.chunk(arena_epoch, i, snapshot::kChunkShips);
                cut = cut && chunk.has_value();
                if (chunk)
                    if (auto e = drav_protocol::WorldFrameChunkPacketCodec::encode_frame(*chunk))
                        sevens[i] = *e;
            }
            // The sixes are prepared even when every seven was encoded, because a seven can still
            // be refused later, when a session's header is put on it.
            if (i < six_count) {
                const auto chunk = frame.chunk(arena_epoch, i, snapshot::kFallbackChunkShips);
                if (chunk)
                    if (auto e = drav_protocol::WorldFrameChunkPacketCodec::encode_frame(*chunk))
                        sixes[i] = *e;
            }
        }
    }
};

namespace {

// Returns the current counter value and then advances it. After UINT32_MAX (4294967295) the
// counter goes to 1, so the wrap never yields 0. The result of try_new is dereferenced without a
// test, so outbound_sequence must hold a value that try_new accepts.
drav_protocol::MessageSequence take_sequence(TrustedLanSession& session) noexcept {
    const auto sequence = *drav_protocol::MessageSequence::try_new(session.outbound_sequence);
    session.outbound_sequence =
        session.outbound_sequence == UINT32_MAX ? 1 : session.outbound_sequence + 1;
    return sequence;
}

// Every call uses up one sequence of the session, so call it once per message and do not reuse the
// result for a second one. The acknowledgement is the highest client sequence, with the ack bits
// left at zero.
ReplicationHeader header_of(TrustedLanSession& session) noexcept {
    return {take_sequence(session), session.highest_client_sequence, 0, session.session_token};
}

// A failed send is counted and not returned, so one unreachable session does not keep the others
// from their datagrams. NotInitialized is left out of the count, and the counter stops at
// UINT64_MAX instead of wrapping to zero.
void send(const TrustedLanHost& host, const TrustedLanSession& session,
          std::span<const std::uint8_t> bytes, std::uint64_t& lost) noexcept {
    const auto sent = host.transport.send_datagram(session.endpoint, bytes);
    if (!sent && sent.error().kind != drav_host_api::HostNetworkError::Kind::NotInitialized &&
        lost != UINT64_MAX)
        ++lost;
}

OwnerMotionSample sample_of(const OwnerMotionCheckpoint& checkpoint) noexcept {
    const auto& t = checkpoint.ship.transform;
    OwnerMotionSample sample;
    // The scalar part comes first, then x, y and z; swapping the order would give a different
    // rotation without any compile error.
    sample.rotation = {t.orientation.s(), t.orientation.x(), t.orientation.y(), t.orientation.z()};
    sample.position = {t.position.x(), t.position.y(), t.position.z()};
    sample.velocity = {t.linear_velocity.x(), t.linear_velocity.y(), t.linear_velocity.z()};
    sample.acknowledged_input = checkpoint.input_tick;
    sample.owner = PlayerId{checkpoint.player};
    sample.present = checkpoint.ship.active;
    return sample;
}

// Saturates instead of wrapping. With a cadence of three, tick 10 gives 13, while UINT64_MAX - 1
// gives UINT64_MAX. A wrapped sum would be a small number, and every following tick would count as
// due.
std::uint64_t due_after(std::uint64_t tick) noexcept {
    return UINT64_MAX - tick < TrustedLanSnapshotPublisher::kCadenceTicks
               ? UINT64_MAX
               : tick + TrustedLanSnapshotPublisher::kCadenceTicks;
}

}  // namespace

// The session's world frame: whole, else sevens, else sixes; every message is encoded before
// any is sent, so a refused part sends nothing of that frame.
static void publish_shares(const TrustedLanHost& host, TrustedLanSession& session,
                           const WorldShares& shares, ReplicationPublicationFailures& failures,
                           std::uint64_t& lost) noexcept {
    // The header is taken before it is known whether the whole frame can go out, so its sequence
    // is spent either way. With the counter at 10 and the whole frame refused, 10 is used up and
    // the sevens start at 11.
    const auto whole_header = header_of(session);
    if (shares.whole) {
        if (const auto encoded =
                drav_protocol::WorldFramePacketCodec::encode(*shares.whole, whole_header)) {
            send(host, session, encoded->as_bytes(), lost);
            return;
        }
    }
    // Holds the finished packets until the whole cut is encoded. After a refused seven it may
    // still contain packets of that cut; the sixes overwrite the slots they use, and the send loop
    // reads only the first count slots.
    std::array<std::optional<drav_protocol::EncodedSnapshotPacket>, snapshot::kMaxWorldChunks> out;
    const auto encode_all = [&](const auto& frames, std::uint8_t count) {
        const std::uint32_t first = session.outbound_sequence;
        for (std::uint8_t i = 0; i < count; ++i) {
            out[i].reset();
            if (!frames[i]) return false;
            auto encoded =
                drav_protocol::WorldFrameChunkPacketCodec::encode(*frames[i], header_of(session));
            // For example, when the sevens start at 11 and the third is refused, 11 to 13 have
            // been taken; the counter goes back to 11 and the first six is sent as 11.
            if (!encoded) {
                // Nothing of this cut was sent: its sequences are taken again by the next cut.
                session.outbound_sequence = first;
                return false;
            }
            out[i] = std::move(*encoded);
        }
        return true;
    };
    // Each refused cut is recorded once, whatever its number of chunks. When both cuts are refused
    // there are two records and the session gets no world frame this time. A count of zero passes
    // as a success and sends nothing.
    std::uint8_t count = shares.seven_count;
    if (!encode_all(shares.sevens, shares.seven_count)) {
        failures.record(PacketKind::WorldFrameChunk);
        count = shares.six_count;
        if (!encode_all(shares.sixes, shares.six_count)) {
            failures.record(PacketKind::WorldFrameChunk);
            return;
        }
    }
    for (std::uint8_t i = 0; i < count; ++i)
        send(host, session, out[i]->as_bytes(), lost);
}

// Serves one session with one frame: the shares are built here and dropped on return. Calling it
// in a loop over sessions would encode the same frame again each time, which publish_due avoids by
// building the common shares once.
void publish_world(const TrustedLanHost& host, std::int64_t arena_epoch, TrustedLanSession& session,
                   const drav_protocol::WorldFrame& frame, ReplicationPublicationFailures& failures,
                   std::uint64_t& lost) noexcept {
    WorldShares shares;
    shares.build(frame, arena_epoch);
    publish_shares(host, session, shares, failures, lost);
}

// The capture buffer and the strategic mapper live on the heap as long as the publisher does and
// are used again for each publication.
TrustedLanSnapshotPublisher::TrustedLanSnapshotPublisher()
    : capture_(std::make_unique<drav_runtime::RuntimeReplicationSnapshot>()),
      strategic_(std::make_unique<StrategicSnapshotMapper>()) {}

// Puts both log cursors back to 0, so the next pass starts at event 1 or at the newest 64.
// Clearing armed makes the next playing tick only arm the cadence, so the first snapshot after the
// transition comes a full cadence after that tick.
void TrustedLanSnapshotPublisher::prepare_round_transition(std::uint64_t tick) noexcept {
    events.round_reset();
    last_tick = tick;
    next_due_tick = due_after(tick);
    guided_launch_cursor = 0;
    detonation_cursor = 0;
    armed = false;
}

void TrustedLanSnapshotPublisher::report(const TrustedLanHost& host, std::string_view part,
                                         const std::string& error) noexcept {
    const std::uint64_t now = host.clock.monotonic_nanoseconds();
    // At most one line per second (1'000'000'000 ns), shared by all parts: a world error can hold
    // back a strategic one that follows within the second. The callers' counters still move when a
    // line is held back. The test now >= last_report_ns_ keeps the unsigned subtraction from
    // wrapping when the clock reads lower than before.
    if (last_report_ns_ && now >= *last_report_ns_ && now - *last_report_ns_ < 1'000'000'000)
        return;
    last_report_ns_ = now;
    (void)drav_host_api::LogSinkExt::log(
        host.log, drav_host_api::kLogLevelError, "network",
        fmt::format("[network] snapshot publication skipped {}: {}", part, error));
}

// One publication: the journal's lines, the cadence, then the shared frames built once and sent
// to every playing session under its own headers.
struct TrustedLanSnapshotPublisher::PublishSteps {
    using ProjectileFrames = std::array<std::optional<SharedFrame<drav_protocol::ProjectileFrame>>,
                                        snapshot::kMaxProjectileChunks>;
    using StrategicSlices =
        std::array<std::optional<SharedFrame<drav_protocol::SnapshotPayloadChunk>>,
                   drav_protocol::snapshot_payload::kMaxPayloadChunks>;

    // The steps hold references into the arguments of one publish_due call and must not outlive
    // it.
    TrustedLanSnapshotPublisher& publisher;
    const TrustedLanHost& host;
    const drav_runtime::DravRuntime& runtime;
    std::span<TrustedLanSession> sessions;
    std::uint64_t& lost;
    // Set by due(); the steps after it rely on this value, so due() has to run first.
    std::uint64_t tick = 0;
    std::int64_t arena_epoch = 0;
    // Stays empty when the capture or the mapping failed. That holds back the world and projectile
    // frames only; the strategic slices and projectile events are still sent.
    std::optional<MappedRuntimeSnapshot> mapped{};
    WorldShares common{};
    // Rebuilt for each session whose owner motion changes the frame, so its content is valid only
    // while that session is being served.
    WorldShares personal{};
    // Slot i belongs to mapped->projectile_chunks()[i]; an empty slot means that chunk could not
    // be encoded.
    ProjectileFrames projectiles{};
    std::optional<drav_protocol::EncodedStrategicState> document{};
    std::uint64_t match_generation = 0;
    // The tick of the strategic state's match, kept apart from the runtime clock's tick above.
    std::uint64_t strategic_tick = 0;
    StrategicSlices slices{};
    std::uint8_t slice_count = 0;
    std::string hash{};
    std::optional<SharedFrame<drav_protocol::ProjectileEventFrame>> event_frame{};

    void observe_projectile_events();
    PublishStatus log_guided_launches();
    PublishStatus log_guided_detonations();
    bool due();
    void capture_world();
    void encode_world_frames();
    void encode_strategic_document();
    void slice_strategic_document();
    void encode_projectile_events();
    PublishStatus publish_to(TrustedLanSession& session);
    void publish_world_to(TrustedLanSession& session);
    void publish_projectiles_to(TrustedLanSession& session);
    std::size_t publish_strategic_to(TrustedLanSession& session);
    PublishStatus log_first_strategic(TrustedLanSession& session, std::size_t largest);
    void publish_events_to(TrustedLanSession& session);
    void schedule_next();
};

// Runs on every publish_due call, including ticks that publish nothing, and before
// frame_for_snapshot is asked for a frame. All rejected entries are counted, but only the first
// one's reason is reported. A failure here does not stop the publication.
void TrustedLanSnapshotPublisher::PublishSteps::observe_projectile_events() {
    if (const auto observed =
            publisher.events.observe_runtime(ProjectileJournalSource::of(runtime))) {
        if (observed->rejected > 0) {
            publisher.skips.rejected_journal_entries += observed->rejected;
            publisher.report(host, "projectile journal entries",
                             std::string(observed->first_rejection->error.message()));
        }
    } else {
        publisher.report(host, "projectile events", std::string(observed.error().message()));
    }
}

// The launches since the last logged one, at most the newest 64.
PublishStatus TrustedLanSnapshotPublisher::PublishSteps::log_guided_launches() {
    if (!runtime.guided_weapon_world) return {};
    const auto newest = runtime.latest_guided_launch();
    if (!newest) return {};
    const std::uint64_t top = newest->event_sequence;
    // Starts after the cursor, but no more than 64 events back. With the cursor at 10 and top at
    // 100 it logs 37 to 100; with top at 20 it logs 11 to 20. The test top > 63 keeps the unsigned
    // subtraction from wrapping for small sequences.
    std::uint64_t s = std::max(publisher.guided_launch_cursor + 1, top > 63 ? top - 63 : 1);
    for (; s <= top; ++s) {
        const auto e = runtime.guided_launch(s);
        // An event the runtime does not return is passed over; the next one that is logged moves
        // the cursor beyond it.
        if (!e) continue;
        if (auto ok = logged(
                host.log,
                fmt::format("[network] queued guided launch event={} projectile={} "
                            "owner={} target={} position={},{},{}",
                            s, e->projectile_slot, e->player_id.value, e->target_player_id.value,
                            e->launch_position[0], e->launch_position[1], e->launch_position[2]));
            !ok)
            return ok;
        // Moved only after the line was written, so a failed write leaves the event to be tried
        // again on the next call, as long as it is still among the newest 64.
        publisher.guided_launch_cursor = s;
    }
    return {};
}

// The detonations since the last logged one, at most the newest 64.
PublishStatus TrustedLanSnapshotPublisher::PublishSteps::log_guided_detonations() {
    if (!runtime.guided_weapon_world) return {};
    const auto newest = runtime.latest_guided_detonation();
    if (!newest) return {};
    const std::uint64_t top = newest->event_sequence;
    // The same window as for launches, with a cursor of its own. With the cursor at 0 and top at
    // 200 it starts at 137, and events 1 to 136 are never logged.
    std::uint64_t s = std::max(publisher.detonation_cursor + 1, top > 63 ? top - 63 : 1);
    for (; s <= top; ++s) {
        const auto e = runtime.guided_detonation(s);
        if (!e) continue;
        if (auto ok =
                logged(host.log, fmt::format("[network] queued projectile detonation event={} "
                                             "projectile={} position={},{},{}",
                                             s, e->projectile_slot, e->position[0], e->position[1],
                                             e->position[2]));
            !ok)
            return ok;
        publisher.detonation_cursor = s;
    }
    return {};
}

// Due every third tick while a session plays; the first playing tick, or a tick behind the last,
// only arms the cadence.
bool TrustedLanSnapshotPublisher::PublishSteps::due() {
    tick = runtime.clock.tick_count;
    bool any = false;
    for (const auto& session : sessions)
        any = any || session.playing();
    // Without a playing session the cadence is disarmed, so a session that starts playing later
    // waits a full cadence instead of meeting an old due tick.
    if (!any) {
        publisher.armed = false;
        publisher.last_tick = tick;
        publisher.next_due_tick = due_after(tick);
        return false;
    }
    // Armed at tick 100 with a cadence of three, the first publication is due at 103. Arming again
    // when the tick falls behind matters because the old due tick could lie far ahead of the new
    // count and hold back publication until then.
    if (!publisher.armed || tick < publisher.last_tick) {
        publisher.armed = true;
        publisher.last_tick = tick;
        publisher.next_due_tick = due_after(tick);
        return false;
    }
    publisher.last_tick = tick;
    // Uses >= so that a skipped tick still publishes: due at 103 and called next at 105, it
    // publishes once and does not make up for the ticks between.
    return tick >= publisher.next_due_tick;
}

// The mapping reads the buffer that the capture has just filled, so it is tried only after a
// successful capture. Each failure has its own counter and leaves mapped empty.
void TrustedLanSnapshotPublisher::PublishSteps::capture_world() {
    if (const auto captured = runtime.capture_replication_snapshot(*publisher.capture_);
        !captured) {
        ++publisher.skips.capture;
        publisher.report(host, "world capture", drav_runtime::to_string(captured.error()));
    } else if (auto m = MappedRuntimeSnapshot::try_from_runtime(*publisher.capture_); !m) {
        ++publisher.skips.mapping;
        publisher.report(host, "world mapping", m.error().message());
    } else {
        mapped = std::move(*m);
    }
    arena_epoch = static_cast<std::int64_t>(runtime.arena_epoch);
}

// Needs mapped and arena_epoch from capture_world. A projectile chunk that cannot be encoded is
// recorded once here, and publish_projectiles_to then skips its empty slot without recording it
// again. The number of chunks must fit the projectiles array, since the index is not tested.
void TrustedLanSnapshotPublisher::PublishSteps::encode_world_frames() {
    if (!mapped) return;
    common.build(mapped->world(), arena_epoch);
    for (std::size_t i = 0; i < mapped->projectile_chunks().size(); ++i)
        if (auto e = drav_protocol::ProjectileFramePacketCodec::encode_frame(
                mapped->projectile_chunks()[i]))
            projectiles[i] = *e;
        else
            publisher.failures.record(PacketKind::ProjectileFrame);
}

// Reads the runtime directly and not the world capture, so it can succeed when the capture failed.
// A mapping failure counts as a skip, an encoding failure as a failure; in both cases document
// stays empty and no slices are made.
void TrustedLanSnapshotPublisher::PublishSteps::encode_strategic_document() {
    if (auto strategic = publisher.strategic_->try_from_runtime(runtime); !strategic) {
        ++publisher.skips.strategic;
        publisher.report(host, "strategic mapping",
                         strategic_snapshot_mapping::to_string(strategic.error()));
    } else if (auto encoded = drav_protocol::StrategicStateCodec::encode(strategic->state);
               !encoded) {
        publisher.failures.record_strategic_document();
    } else {
        document = std::move(*encoded);
        match_generation = strategic->match_generation;
        strategic_tick = strategic->state.match().tick;
    }
}

void TrustedLanSnapshotPublisher::PublishSteps::slice_strategic_document() {
    if (!document) return;
    slice_count = document->chunk_count();
    // Taken over the whole encoded document before it is cut, so the log lines of one publication
    // carry the same hash for every session.
    hash = drav_core::hex::lower(drav_core::sha256::digest(document->as_bytes()));
    for (std::uint8_t i = 0; i < slice_count; ++i) {
        // Tagged with the state's own (match) tick, which the receiver checks it against.
        const auto slice = document->chunk(static_cast<std::int64_t>(match_generation),
                                           static_cast<std::int64_t>(strategic_tick), i);
        // A slice that cannot be cut or encoded leaves its slot empty while the others are still
        // sent; publish_strategic_to records the gap.
        if (!slice) continue;
        if (auto e = drav_protocol::StrategicSnapshotChunkPacketCodec::encode_frame(*slice))
            slices[i] = *e;
    }
}

// Three results are possible: an error, which is reported; a success without a frame, which sends
// nothing; and a frame, which is encoded once for all sessions.
void TrustedLanSnapshotPublisher::PublishSteps::encode_projectile_events() {
    if (const auto frame = publisher.events.frame_for_snapshot(tick); !frame) {
        publisher.report(host, "projectile events", std::string(frame.error().message()));
    } else if (*frame) {
        if (auto e = drav_protocol::ProjectileEventsPacketCodec::encode_frame(**frame))
            event_frame = *e;
        else
            publisher.failures.record(PacketKind::ProjectileEvents);
    }
}

// The strategic slices go out before the log line because the line needs their largest size. If
// that line cannot be written, this session's projectile events are not sent.
PublishStatus TrustedLanSnapshotPublisher::PublishSteps::publish_to(TrustedLanSession& session) {
    if (mapped) {
        publish_world_to(session);
        publish_projectiles_to(session);
    } else {
        ++publisher.skips.sessions_without_world;
    }
    const std::size_t largest = publish_strategic_to(session);
    if (auto ok = log_first_strategic(session, largest); !ok) return ok;
    publish_events_to(session);
    return {};
}

// The shared world frame, or the session's own where its owner motion changes it.
void TrustedLanSnapshotPublisher::PublishSteps::publish_world_to(TrustedLanSession& session) {
    // The common frame is the fallback: it is used without owner motion, when personalizing fails,
    // and when personalizing succeeds but returns no frame.
    const WorldShares* shares = &common;
    if (session.owner_motion) {
        const auto frame = MappedRuntimeSnapshot::personalize_owner_motion(
            mapped->world(), sample_of(*session.owner_motion));
        if (!frame) {
            publisher.report(host, "owner motion", frame.error().message());
        } else if (*frame) {
            personal.build(**frame, arena_epoch);
            shares = &personal;
        }
    }
    publish_shares(host, session, *shares, publisher.failures, lost);
}

void TrustedLanSnapshotPublisher::PublishSteps::publish_projectiles_to(TrustedLanSession& session) {
    for (std::size_t i = 0; i < mapped->projectile_chunks().size(); ++i) {
        if (!projectiles[i]) continue;
        if (auto e = drav_protocol::ProjectileFramePacketCodec::encode(*projectiles[i],
                                                                       header_of(session)))
            send(host, session, e->as_bytes(), lost);
        else
            publisher.failures.record(PacketKind::ProjectileFrame);
    }
}

// The strategic slices; the largest datagram sent, for the first strategic line.
std::size_t TrustedLanSnapshotPublisher::PublishSteps::publish_strategic_to(
    TrustedLanSession& session) {
    // Stays 0 when no slice could be encoded. The size is taken before the send, so a datagram
    // whose send fails counts too.
    std::size_t largest = 0;
    for (std::uint8_t i = 0; i < slice_count; ++i) {
        // Recorded for each session, so one missing slice with four playing sessions adds four
        // records.
        if (!slices[i]) {
            publisher.failures.record(PacketKind::StrategicSnapshotChunk);
            continue;
        }
        if (auto e = drav_protocol::StrategicSnapshotChunkPacketCodec::encode(*slices[i],
                                                                              header_of(session))) {
            largest = std::max(largest, e->as_bytes().size());
            send(host, session, e->as_bytes(), lost);
        } else {
            publisher.failures.record(PacketKind::StrategicSnapshotChunk);
        }
    }
    return largest;
}

PublishStatus TrustedLanSnapshotPublisher::PublishSteps::log_first_strategic(
    TrustedLanSession& session, std::size_t largest) {
    // Without a document the flag stays unset, so the line waits for the first publication that
    // has one. The flag is set only after a successful write, so a failed line is tried again.
    if (!document || session.logged_first_strategic) return {};
    if (auto ok = logged(
            host.log, fmt::format("[network] strategic snapshot sent client={} tick={} chunks={} "
                                  "hash={} maxDatagramBytes={} limit=1200",
                                  session.client_id.as_str(), tick, slice_count, hash, largest));
        !ok)
        return ok;
    session.logged_first_strategic = true;
    return {};
}

// The frame body is shared by all sessions; only the header differs, so a refusal here is recorded
// for this session alone.
void TrustedLanSnapshotPublisher::PublishSteps::publish_events_to(TrustedLanSession& session) {
    if (!event_frame) return;
    if (auto e =
            drav_protocol::ProjectileEventsPacketCodec::encode(*event_frame, header_of(session)))
        send(host, session, e->as_bytes(), lost);
    else
        publisher.failures.record(PacketKind::ProjectileEvents);
}

// The next due tick keeps the cadence's phase unless the clock already passed it.
void TrustedLanSnapshotPublisher::PublishSteps::schedule_next() {
    publisher.next_due_tick = UINT64_MAX - publisher.next_due_tick < kCadenceTicks
                                  ? UINT64_MAX
                                  : publisher.next_due_tick + kCadenceTicks;
    if (publisher.next_due_tick <= tick) publisher.next_due_tick = due_after(tick);
}

// Only a failed info line is returned as an error. Failures to capture, map, encode or send are
// counted or reported, and the remaining parts go on.
std::expected<void, TrustedLanSnapshotPublisherError> TrustedLanSnapshotPublisher::publish_due(
    const TrustedLanHost& host, const drav_runtime::DravRuntime& runtime,
    std::span<TrustedLanSession> sessions, std::uint64_t& lost) noexcept {
    // Made anew for each call, so a step that fails leaves an empty member and not data from an
    // earlier tick.
    PublishSteps steps{*this, host, runtime, sessions, lost};
    steps.observe_projectile_events();
    if (auto ok = steps.log_guided_launches(); !ok) return ok;
    if (auto ok = steps.log_guided_detonations(); !ok) return ok;
    if (!steps.due()) return {};
    // Captured, mapped and encoded once for every session.
    steps.capture_world();
    // The order matters: encoding the world needs the capture before it, and slicing needs the
    // encoded document.
    steps.encode_world_frames();
    steps.encode_strategic_document();
    steps.slice_strategic_document();
    steps.encode_projectile_events();
    for (auto& session : sessions) {
        if (!session.playing()) continue;
        // Returning here leaves the later sessions without this publication and skips
        // schedule_next. The due tick stays in the past, so the next tick is due again and the
        // sessions already served get another snapshot then.
        if (auto ok = steps.publish_to(session); !ok) return ok;
    }
    steps.schedule_next();
    return {};
}

// Each session is served from its own epoch and cursor, outside the snapshot cadence. This
// function assigns neither of them, not even after a send.
TrustedLanServerRuntime::Status TrustedLanServerRuntime::publish_pending_eliminations(
    const TrustedLanHost& host) noexcept {
    for (auto& session : sessions) {
        if (!session.playing()) continue;
        const auto frame =
            journal.frame_after(session.elimination_epoch, session.elimination_cursor);
        // A journal error ends the pass for all later sessions as well, while a frame that cannot
        // be encoded, further down, costs only its own session.
        if (!frame) return std::unexpected(TrustedLanServerError::elimination_frame(frame.error()));
        if (!*frame) continue;
        // Taken only once there is a frame to send, so a session with nothing pending uses up no
        // sequence. If the encoding is then refused, the sequence is spent and the session sees a
        // gap.
        const auto header = header_of(session);
        const auto encoded = drav_protocol::EliminationEventsPacketCodec::encode(
            {**frame, header.sequence, header.ack, header.ack_bits, header.session_token});
        if (!encoded) {
            publisher.failures.record(PacketKind::EliminationEvents);
            continue;
        }
        send(host, session, encoded->as_bytes(), statistics.datagrams_lost_on_send);
    }
    return {};
}

}  // namespace drav_server::trusted_lan
