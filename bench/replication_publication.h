#pragma once
// The per-session half of one snapshot publication, shared by the replication benchmarks: the
// frames every session shares are written once, then each session gets its world frame (whole
// when it fits; else in chunks of seven, re-cut by six when a seven-ship chunk is refused, the
// owner's chunk its own), the projectile frames, the events frame, its elimination frame and the
// strategic slices, each under its own header.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "drav_protocol/elimination_codec.h"
#include "drav_protocol/projectile_event_codec.h"
#include "drav_protocol/projectile_snapshot_codec.h"
#include "drav_protocol/strategic_chunk_codec.h"
#include "drav_protocol/strategic_codec.h"
#include "drav_protocol/world_snapshot_codec.h"
#include "drav_test/alloc_counter.h"
#include "replication_samples.h"

namespace replication_bench {

using namespace drav_protocol;

struct Session {
    SessionToken token;
    MessageSequence sequence = MessageSequence::first();
    std::uint32_t ack = 0;

    MessageSequence take() {
        const auto taken = sequence;
        sequence = sequence.next();
        return taken;
    }
};

// Distinct tokens, sequences a little past 1000 and acknowledgements past 5000.
inline void open_sessions(std::span<Session> sessions) {
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        std::array<std::uint8_t, 16> token{};
        for (std::size_t b = 0; b < token.size(); ++b)
            token[b] = static_cast<std::uint8_t>(i * 31 + b * 7 + 1);
        sessions[i].token = SessionToken::from_bytes(token);
        sessions[i].sequence = samples::large_sequence(1000 + static_cast<std::uint32_t>(i));
        sessions[i].ack = 5000 + static_cast<std::uint32_t>(i);
    }
}

struct TickTotals {
    std::size_t bytes = 0;
    std::size_t messages = 0;
    std::size_t refused = 0;
    std::size_t recut = 0;  // sessions whose world frame went in chunks of six
};

// What one tick sends; the pointers may be null where the tick has nothing.
struct Tick {
    std::uint64_t server_tick = 0;
    std::int64_t arena_epoch = 0;
    std::int64_t match_generation = 0;
    const WorldFrame* frame = nullptr;
    std::span<const ProjectileFrame> projectiles;
    const ProjectileEventFrame* events = nullptr;
    const EliminationEventFrame* eliminations = nullptr;
    const EncodedStrategicState* document = nullptr;
};

// Frames shared by every session's copy of a tick, written once.
struct SharedFrames {
    std::array<std::optional<SharedFrame<WorldFrameChunk>>, snapshot::kMaxWorldChunks> sevens;
    std::array<std::optional<SharedFrame<WorldFrameChunk>>, snapshot::kMaxWorldChunks> sixes;
    bool sevens_fit = true;
    std::array<std::optional<SharedFrame<ProjectileFrame>>, snapshot::kMaxProjectileChunks>
        projectiles;
    std::optional<SharedFrame<ProjectileEventFrame>> events;
    std::array<std::optional<SharedFrame<SnapshotPayloadChunk>>,
               snapshot_payload::kMaxPayloadChunks>
        slices;
};

template <class T, class E>
void keep(std::optional<T>& slot, const std::expected<T, E>& value) {
    slot.reset();
    if (value) slot = *value;
}

// The largest header a session's copy can carry: a seven-ship chunk that does not fit under it
// is re-cut by six for every session.
inline ReplicationHeader largest_header() {
    return {*MessageSequence::try_new(0xFFFFFFFFu), 0xFFFFFFFFu, 0xFFFFFFFFu,
            SessionToken::from_bytes(std::array<std::uint8_t, 16>{})};
}

inline void share(const Tick& tick, SharedFrames& shared) {
    for (auto& slice : shared.slices)
        slice.reset();
    if (tick.document) {
        for (std::uint8_t i = 0; i < tick.document->chunk_count(); ++i) {
            const auto slice = tick.document->chunk(tick.match_generation,
                                                    static_cast<std::int64_t>(tick.server_tick), i);
            if (slice)
                keep(shared.slices[i], StrategicSnapshotChunkPacketCodec::encode_frame(*slice));
        }
    }
    shared.sevens_fit = true;
    for (std::uint8_t i = 0; i < snapshot::kMaxWorldChunks; ++i) {
        shared.sevens[i].reset();
        shared.sixes[i].reset();
        if (i < tick.frame->chunk_count()) {
            keep(shared.sevens[i],
                 WorldFrameChunkPacketCodec::encode_frame(*tick.frame->chunk(tick.arena_epoch, i)));
            shared.sevens_fit =
                shared.sevens_fit && shared.sevens[i] &&
                WorldFrameChunkPacketCodec::encode(*shared.sevens[i], largest_header()).has_value();
        }
        if (i < tick.frame->chunk_count(snapshot::kFallbackChunkShips))
            keep(shared.sixes[i], WorldFrameChunkPacketCodec::encode_frame(*tick.frame->chunk(
                                      tick.arena_epoch, i, snapshot::kFallbackChunkShips)));
    }
    for (std::size_t i = 0; i < shared.projectiles.size(); ++i) {
        shared.projectiles[i].reset();
        if (i < tick.projectiles.size())
            keep(shared.projectiles[i],
                 ProjectileFramePacketCodec::encode_frame(tick.projectiles[i]));
    }
    shared.events.reset();
    if (tick.events) keep(shared.events, ProjectileEventsPacketCodec::encode_frame(*tick.events));
}

// `personal(i)` gives session i's world frame and the player whose ship is its own in it (none
// when the session's copy is the shared frame).
template <class Personal>
TickTotals publish_sessions(const Tick& tick, const SharedFrames& shared,
                            std::span<Session> sessions, Personal&& personal) {
    TickTotals totals;
    const auto count = [&](const auto& encoded) {
        if (encoded) {
            totals.bytes += encoded->size();
            ++totals.messages;
        } else {
            ++totals.refused;
        }
    };
    for (std::size_t n = 0; n < sessions.size(); ++n) {
        Session& s = sessions[n];
        const auto header = [&] { return ReplicationHeader{s.take(), s.ack, 0, s.token}; };
        const auto [frame, owner] = personal(n);
        const auto whole_frame = WorldFramePacketCodec::encode_frame(frame);
        const auto whole = whole_frame ? WorldFramePacketCodec::encode(*whole_frame, header())
                                       : cbor::Result<EncodedSnapshotPacket>(
                                             std::unexpected(ProtocolCodecError::capacity()));
        if (whole) {
            count(whole);
        } else {
            // Only the chunk holding the session's own ship differs from the shared one.
            std::size_t position = frame.ships().size();
            if (owner) {
                position = 0;
                while (frame.ships()[position].player() != *owner)
                    ++position;
            }
            std::size_t per_chunk =
                shared.sevens_fit ? snapshot::kChunkShips : snapshot::kFallbackChunkShips;
            const auto own_chunk = [&] {
                return WorldFrameChunkPacketCodec::encode_frame(*frame.chunk(
                    tick.arena_epoch, static_cast<std::uint8_t>(position / per_chunk), per_chunk));
            };
            // The owner's chunk is tried under the session's next header before anything is sent.
            const auto fits = [&](const std::optional<SharedFrame<WorldFrameChunk>>& chunk) {
                return chunk && WorldFrameChunkPacketCodec::encode(
                                    *chunk, ReplicationHeader{s.sequence, s.ack, 0, s.token});
            };
            std::optional<SharedFrame<WorldFrameChunk>> own;
            if (owner) {
                keep(own, own_chunk());
                if (!fits(own) && per_chunk == snapshot::kChunkShips) {
                    per_chunk = snapshot::kFallbackChunkShips;
                    keep(own, own_chunk());
                }
            }
            totals.recut += per_chunk == snapshot::kFallbackChunkShips;
            const auto& chunks = per_chunk == snapshot::kChunkShips ? shared.sevens : shared.sixes;
            for (std::uint8_t i = 0; i < frame.chunk_count(per_chunk); ++i) {
                const auto& chunk = owner && i == position / per_chunk ? own : chunks[i];
                if (chunk) {
                    count(WorldFrameChunkPacketCodec::encode(*chunk, header()));
                } else {
                    ++totals.refused;  // counted and skipped for this session and tick
                }
            }
        }
        for (const auto& projectile_frame : shared.projectiles)
            if (projectile_frame)
                count(ProjectileFramePacketCodec::encode(*projectile_frame, header()));
        if (shared.events) count(ProjectileEventsPacketCodec::encode(*shared.events, header()));
        // Each session has its own elimination cursor, so its frame is its own.
        if (tick.eliminations)
            count(EliminationEventsPacketCodec::encode(
                {*tick.eliminations, s.take(), s.ack, 0, s.token}));
        for (const auto& slice : shared.slices)
            if (slice) count(StrategicSnapshotChunkPacketCodec::encode(*slice, header()));
    }
    return totals;
}

// One publication per iteration; reports the last tick's totals and the allocations counted.
template <class Publish>
void run_ticks(benchmark::State& state, Publish&& publish) {
    TickTotals last;
    std::size_t allocations = 0;
    for (auto _ : state) {
        drav_test::CountAllocations counter;
        last = publish();
        allocations += counter.count();
        benchmark::DoNotOptimize(last);
    }
    state.counters["bytes_per_tick"] = static_cast<double>(last.bytes);
    state.counters["messages_per_tick"] = static_cast<double>(last.messages);
    state.counters["refused_per_tick"] = static_cast<double>(last.refused);
    state.counters["recut_sessions"] = static_cast<double>(last.recut);
    state.counters["allocations"] = static_cast<double>(allocations);
}

}  // namespace replication_bench
