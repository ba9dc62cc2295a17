// One full snapshot publication for 23 LAN sessions, and the decoding of one session's share:
// the strategic document encoded once and cut, the shared frames written once, then per
// session the personalised world frame (the whole-frame attempt, then its four chunks), eleven
// projectile frames, one events frame, one elimination frame and the strategic chunk
// messages. Also the single messages.
//
// Counters: bytes and messages per tick, and the allocations counted by a replaced operator
// new, which must read 0.

#include <benchmark/benchmark.h>

#include <array>
#include <expected>
#include <optional>
#include <vector>

#include "drav_test/alloc_counter.h"
#include "replication_publication.h"
#include "replication_samples.h"

namespace {

using namespace drav_protocol;
using drav_test::CountAllocations;

// One fewer than the 24 ships in the frame: session i owns the ship at index i, and the ship at
// index 23 has no session.
constexpr std::size_t kSessions = 23;
constexpr std::int64_t kArenaEpoch = 4;
constexpr std::int64_t kMatchGeneration = 2;
constexpr std::uint64_t kTick = 108000;

using replication_bench::Session;
using replication_bench::SharedFrames;
using replication_bench::TickTotals;

// Everything one tick needs, built before timing. The sessions change as ticks are published,
// since each message takes the next sequence number; the frames and the strategic state stay as
// built.
struct Publication {
    WorldFrame frame = samples::typical_world_frame(24, static_cast<std::int64_t>(kTick));
    std::vector<ProjectileFrame> projectiles =
        samples::projectile_chunks(samples::projectile_pools(65000), kTick);
    ProjectileEventFrame events = samples::busy_event_frame(kTick);
    EliminationEventFrame eliminations = samples::busy_elimination_frame();
    StrategicState strategic = samples::full_strategic_state(samples::StrategicLoad::LateMatch);
    std::array<Session, kSessions> sessions{};
    std::array<ReplicatedShip, kSessions> owner_copies{};  // each its own ship with the checkpoint

    // The member initialisers have run by now, so frame already holds its ships when the owner
    // copies are made from them.
    Publication() {
        replication_bench::open_sessions(sessions);
        for (std::size_t i = 0; i < kSessions; ++i) {
            // The checkpoint is given tick 107996, four behind the frame's 108000.
            owner_copies[i] = samples::with_owner_checkpoint(frame.ships()[i], kTick - 4);
        }
    }
};

// One snapshot tick: what the publisher encodes for every session. The shared parts are
// encoded once; per session only the headers and the owner's copy of the world frame.
TickTotals publish(Publication& p, SharedFrames& shared) {
    const auto document = StrategicStateCodec::encode(p.strategic);
    // A refused document ends the tick with nothing sent; the 1 is the refused count, so the
    // failure shows in the counters.
    if (!document) return {0, 0, 1, 0};
    // The tick borrows p's frames and the local document by pointer and span, so it must not be
    // kept beyond this call.
    const replication_bench::Tick tick{kTick,         kArenaEpoch, kMatchGeneration, &p.frame,
                                       p.projectiles, &p.events,   &p.eliminations,  &*document};
    // Has to run before publish_sessions, which only reads the shared frames. It also resets each
    // slot, so nothing from the previous tick is sent again.
    replication_bench::share(tick, shared);
    return replication_bench::publish_sessions(tick, shared, p.sessions, [&](std::size_t i) {
        // Hands back session i's frame with its own ship swapped in, plus that ship's player.
        // publish_sessions uses the player to find the one chunk that differs from the shared
        // ones.
        return std::pair{*p.frame.with_replacement_ship(p.owner_copies[i]),
                         std::optional(p.owner_copies[i].player())};
    });
}

// The publication and the shared frames live outside the loop, so their construction is neither
// timed nor counted. Sequences run on from one tick to the next rather than starting over.
void BM_SnapshotTickFor23Sessions(benchmark::State& state) {
    Publication p;
    SharedFrames shared;
    replication_bench::run_ticks(state, [&] { return publish(p, shared); });
}
BENCHMARK(BM_SnapshotTickFor23Sessions)->Unit(benchmark::kMicrosecond);

// One session's messages of one tick, as received.
struct SessionBytes {
    // Each inner vector is one complete message, kept apart because chunks are decoded one at a
    // time.
    std::vector<std::vector<std::uint8_t>> world_chunks, projectiles, strategic_chunks;
    std::vector<std::uint8_t> events, eliminations;
};

// Copies the bytes out, so they outlive the encoder's result. A refused encoding becomes an empty
// vector, which keeps one entry per message in the lists.
template <class Encoded>
std::vector<std::uint8_t> bytes_of(const cbor::Result<Encoded>& encoded) {
    if (!encoded) return {};
    return {encoded->as_bytes().begin(), encoded->as_bytes().end()};
}

// Plays the publisher for session 9 and keeps the bytes. Unlike publish_sessions it goes straight
// to world chunks without trying the whole frame, and it encodes each message from its packet
// rather than from shared frames. The calls to take number the messages in the order they are
// built.
SessionBytes one_session(Publication& p) {
    SessionBytes out;
    auto& s = p.sessions[9];
    // The index must match the session chosen above, because owner copy i belongs to session i.
    const auto personal = p.frame.with_replacement_ship(p.owner_copies[9]);
    for (std::uint8_t i = 0; i < personal->chunk_count(); ++i)
        out.world_chunks.push_back(bytes_of(WorldFrameChunkPacketCodec::encode(
            {*personal->chunk(kArenaEpoch, i), s.take(), s.ack, 0, s.token})));
    for (const auto& frame : p.projectiles)
        out.projectiles.push_back(
            bytes_of(ProjectileFramePacketCodec::encode({frame, s.take(), s.ack, 0, s.token})));
    out.events = bytes_of(ProjectileEventsPacketCodec::encode({p.events, s.take(), 0, 0, s.token}));
    out.eliminations =
        bytes_of(EliminationEventsPacketCodec::encode({p.eliminations, s.take(), 0, 0, s.token}));
    // The strategic document is encoded whole and then cut; each slice is labelled with the match
    // generation and tick and sent as its own message.
    const auto document = StrategicStateCodec::encode(p.strategic);
    for (std::uint8_t i = 0; i < document->chunk_count(); ++i)
        out.strategic_chunks.push_back(bytes_of(StrategicSnapshotChunkPacketCodec::encode(
            {*document->chunk(kMatchGeneration, static_cast<std::int64_t>(kTick), i), s.take(), 0,
             0, s.token})));
    return out;
}

// Receives what one_session built: world chunks, projectile frames, events and eliminations are
// decoded on their own, while strategic slices are also joined and decoded as one document.
void BM_DecodeOneSessionsTick(benchmark::State& state) {
    Publication p;
    const SessionBytes in = one_session(p);
    // Summed over all iterations and never reset, so an allocation in any single pass shows in the
    // final counter.
    std::size_t allocations = 0;
    std::size_t decoded = 0;
    // A fixed array, so joining the slices adds no allocation of its own to the count. The slices
    // of one document must fit in its 8192 bytes.
    std::array<std::uint8_t, 8192> joined{};
    for (auto _ : state) {
        // A fresh counter per pass; its count is read after the last decode, so it covers the join
        // as well.
        CountAllocations counter;
        // Restarted each pass, so the reported figure is for one tick. Each successful decode adds
        // 1.
        decoded = 0;
        for (const auto& b : in.world_chunks)
            decoded += WorldFrameChunkPacketCodec::decode(b).has_value();
        for (const auto& b : in.projectiles)
            decoded += ProjectileFramePacketCodec::decode(b).has_value();
        decoded += ProjectileEventsPacketCodec::decode(in.events).has_value();
        decoded += EliminationEventsPacketCodec::decode(in.eliminations).has_value();
        std::size_t length = 0;
        for (const auto& b : in.strategic_chunks) {
            const auto chunk = StrategicSnapshotChunkPacketCodec::decode(b);
            // A slice that fails to decode is left out of the join, and the missing successes
            // lower the decoded counter.
            if (!chunk) continue;
            ++decoded;
            const auto payload = chunk->frame.payload();
            // Slices are appended in the order they were cut, which is what restores the document.
            std::copy(payload.begin(), payload.end(), joined.begin() + length);
            length += payload.size();
        }
        // The joined document counts once more on top of its slices. With 4 world chunks, 11
        // projectile frames, the events and elimination frames and n slices, full success reads 18
        // + n.
        decoded += StrategicStateCodec::decode({joined.data(), length}).has_value();
        allocations += counter.count();
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["decoded"] = static_cast<double>(decoded);
    state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_DecodeOneSessionsTick)->Unit(benchmark::kMicrosecond);

// ---- Single messages ----

void BM_WorldChunkEncode(benchmark::State& state) {
    const auto frame = samples::typical_world_frame(24, 900);
    // Just the first chunk of the 24-ship frame, built outside the loop so that cutting the frame
    // is not measured.
    const WorldFrameChunkPacket packet{*frame.chunk(1, 0), MessageSequence::first(), 0, 0,
                                       samples::token()};
    for (auto _ : state)
        benchmark::DoNotOptimize(WorldFrameChunkPacketCodec::encode(packet));
}
BENCHMARK(BM_WorldChunkEncode);

void BM_WorldChunkDecode(benchmark::State& state) {
    const auto frame = samples::typical_world_frame(24, 900);
    // The same chunk and header values as in the encode benchmark, so the two times belong to the
    // same message.
    const auto encoded = *WorldFrameChunkPacketCodec::encode(
        {*frame.chunk(1, 0), MessageSequence::first(), 0, 0, samples::token()});
    state.counters["bytes"] = static_cast<double>(encoded.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(WorldFrameChunkPacketCodec::decode(encoded.as_bytes()));
}
BENCHMARK(BM_WorldChunkDecode);

void BM_ProjectileFrameEncode(benchmark::State& state) {
    const auto frames = samples::projectile_chunks(samples::projectile_pools(65000), 900);
    // Takes the first of the projectile frames as the sample; the others are not encoded here.
    const ProjectileFramePacket packet{frames[0], MessageSequence::first(), 0, 0, samples::token()};
    for (auto _ : state)
        benchmark::DoNotOptimize(ProjectileFramePacketCodec::encode(packet));
}
BENCHMARK(BM_ProjectileFrameEncode);

void BM_ProjectileFrameDecode(benchmark::State& state) {
    const auto frames = samples::projectile_chunks(samples::projectile_pools(65000), 900);
    // Uses the same first frame as the encode benchmark, encoded once ahead of timing.
    const auto encoded = *ProjectileFramePacketCodec::encode(
        {frames[0], MessageSequence::first(), 0, 0, samples::token()});
    state.counters["bytes"] = static_cast<double>(encoded.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(ProjectileFramePacketCodec::decode(encoded.as_bytes()));
}
BENCHMARK(BM_ProjectileFrameDecode);

void BM_StrategicDocumentEncode(benchmark::State& state) {
    // The late-match load, as in the tick benchmark, but here without the cutting into chunk
    // messages.
    const auto s = samples::full_strategic_state(samples::StrategicLoad::LateMatch);
    for (auto _ : state)
        benchmark::DoNotOptimize(StrategicStateCodec::encode(s));
}
BENCHMARK(BM_StrategicDocumentEncode);

void BM_StrategicDocumentDecode(benchmark::State& state) {
    const auto encoded = *StrategicStateCodec::encode(
        samples::full_strategic_state(samples::StrategicLoad::LateMatch));
    // Size of the whole document before it is cut, without the headers its slices would carry.
    state.counters["bytes"] = static_cast<double>(encoded.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(StrategicStateCodec::decode(encoded.as_bytes()));
}
BENCHMARK(BM_StrategicDocumentDecode);

}  // namespace
