// A snapshot publication at realistic full occupancy: what fits, what the encoders refuse, and
// how the refusals are counted. Prints the encoded sizes.

#include "drav_protocol/elimination_codec.h"
#include "drav_protocol/projectile_event_codec.h"
#include "drav_protocol/projectile_snapshot_codec.h"
#include "drav_protocol/strategic_chunk_codec.h"
#include "drav_protocol/strategic_codec.h"
#include "drav_protocol/world_snapshot_codec.h"
#include "drav_server/replication_publication_failures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "replication_samples.h"

namespace publication_test {

namespace {

using namespace drav_protocol;
using drav_server::ReplicationPublicationFailures;
using Kind = ServerReplicationPacketKind;

// The zero-count loops below check just the kinds listed here, so a kind added to the protocol
// stays out of those checks until it is added to this array by hand.
constexpr Kind kAllKinds[] = {
    Kind::WorldFrame,       Kind::WorldFrameChunk,        Kind::ProjectileFrame,
    Kind::ProjectileEvents, Kind::StrategicSnapshotChunk, Kind::LobbyStateChunk,
    Kind::EliminationEvents};

// Packets in these tests take their sequence number through this one helper, so a change here
// reaches the header of each packet they encode.
MessageSequence sequence(std::uint32_t n) {
    return samples::large_sequence(n);
}

// Each recorded failure must move its own counter and no other. Three kinds are recorded and the
// remaining four are checked to be still zero, so a count filed under a neighbouring kind shows up
// on both sides.
TEST(ReplicationPublicationFailures, CountsPerKindAndForTheDocument) {
    ReplicationPublicationFailures failures;
    for (const auto kind : kAllKinds)
        EXPECT_EQ(failures.count(kind), 0u);
    EXPECT_EQ(failures.strategic_document(), 0u);
    // Recorded twice, so a counter that merely remembers that a failure happened would not pass.
    failures.record(Kind::WorldFrameChunk);
    failures.record(Kind::WorldFrameChunk);
    failures.record(Kind::ProjectileFrame);
    failures.record(Kind::EliminationEvents);
    // A strategic document fails as a whole, before it is cut into chunks, so it has a counter of
    // its own and must leave the StrategicSnapshotChunk count at zero.
    failures.record_strategic_document();
    EXPECT_EQ(failures.count(Kind::WorldFrameChunk), 2u);
    EXPECT_EQ(failures.count(Kind::ProjectileFrame), 1u);
    EXPECT_EQ(failures.count(Kind::EliminationEvents), 1u);
    EXPECT_EQ(failures.count(Kind::WorldFrame), 0u);
    EXPECT_EQ(failures.count(Kind::ProjectileEvents), 0u);
    EXPECT_EQ(failures.count(Kind::StrategicSnapshotChunk), 0u);
    EXPECT_EQ(failures.count(Kind::LobbyStateChunk), 0u);
    EXPECT_EQ(failures.strategic_document(), 1u);
    EXPECT_EQ(failures.runtime_mapping(), 0u);
    EXPECT_EQ(failures.strategic_mapping(), 0u);
    EXPECT_EQ(failures.rejected_journal_entries(), 0u);
}

TEST(ReplicationPublicationFailures, MappingsAndRejectedJournalEntriesCountApart) {
    ReplicationPublicationFailures failures;
    failures.record_runtime_mapping();
    failures.record_runtime_mapping();
    failures.record_strategic_mapping();
    // This recorder adds its argument instead of one: 3 and then 0 leaves 3, so a pass that
    // rejected nothing may still report its zero.
    failures.record_rejected_journal_entries(3);
    failures.record_rejected_journal_entries(0);
    EXPECT_EQ(failures.runtime_mapping(), 2u);
    EXPECT_EQ(failures.strategic_mapping(), 1u);
    EXPECT_EQ(failures.rejected_journal_entries(), 3u);
    EXPECT_EQ(failures.strategic_document(), 0u);
    for (const auto kind : kAllKinds)
        EXPECT_EQ(failures.count(kind), 0u);
    // Counts stop at their largest value.
    failures.record_rejected_journal_entries(~std::uint64_t{0} - 1);
    // The counter held 3 before the previous call, so a plain 64-bit sum would have wrapped round
    // to 1. That call already has to stop at the maximum, and this one checks that adding to a
    // full counter leaves it there.
    failures.record_rejected_journal_entries(5);
    EXPECT_EQ(failures.rejected_journal_entries(), ~std::uint64_t{0});
}

TEST(FullOccupancyPublication, TypicalShipsGoAsFourChunksWithTheOwnersCopy) {
    const auto frame = samples::typical_world_frame(24, 108000);
    const auto token = samples::token();
    // The whole frame is tried first and refused; that is no failure, the chunks follow.
    ASSERT_EQ(WorldFramePacketCodec::encode({frame, sequence(1), 0, 0, token}).error(),
              ProtocolCodecError::capacity());
    // The owner's copy: player 9's ship with its checkpoint, in the second chunk.
    const auto owner =
        frame.with_replacement_ship(samples::with_owner_checkpoint(frame.ships()[9], 107995));
    // Ship 9 falls in the second chunk because the default cut is seven ships: indices 7 to 13
    // travel in chunk 1. The check has to come before the loop, which dereferences the result.
    ASSERT_TRUE(owner);
    // Pointers let one loop body serve both frames, and the address comparison in the print picks
    // the label.
    for (const auto* f : {&frame, &*owner}) {
        // Replacing a ship keeps the ship count, so both frames must still cut into four. The
        // fixed bound of the inner loop relies on this.
        ASSERT_EQ(f->chunk_count(), 4);
        for (std::uint8_t i = 0; i < 4; ++i) {
            const auto encoded = WorldFrameChunkPacketCodec::encode(
                {*f->chunk(12, i), sequence(0xFFFFFFF0u + i), 0xFFFFFFFF, 0, token});
            // An assertion that stops the test, since the size is read through the result next.
            // The index is widened to int because a std::uint8_t would be streamed as a character.
            ASSERT_TRUE(encoded) << int{i};
            EXPECT_LE(encoded->size(), 1120u);
            std::printf("%s chunk %d: %zu ships, %zu bytes\n", f == &frame ? "typical" : "owner's",
                        int{i}, f->chunk(12, i)->ships().size(), encoded->size());
        }
    }
}

// The 24 ships cut into chunks of 7, 7, 7 and 3. With busy ships the limit falls between the last
// two sizes: seven do not fit in a message, three do.
TEST(FullOccupancyPublication, SevenBusyShipsAreRefusedAndCounted) {
    ReplicationPublicationFailures failures;
    const auto frame = samples::busy_world_frame(24, 108000);
    std::size_t refused = 0;
    for (std::uint8_t i = 0; i < frame.chunk_count(); ++i) {
        const auto chunk = *frame.chunk(12, i);
        const auto encoded =
            WorldFrameChunkPacketCodec::encode({chunk, sequence(100 + i), 5, 0, samples::token()});
        // The encoder only returns an error and is never handed the failure counts, so a refusal
        // is counted only because the caller records it here.
        if (!encoded) {
            EXPECT_EQ(encoded.error(), ProtocolCodecError::capacity());
            EXPECT_EQ(chunk.ships().size(), 7u);
            failures.record(Kind::WorldFrameChunk);
            ++refused;
        } else {
            std::printf("busy chunk %d of %zu ships: %zu bytes\n", int{i}, chunk.ships().size(),
                        encoded->size());
        }
    }
    // The three full chunks are refused; the last, of three ships, goes.
    EXPECT_EQ(refused, 3u);
    EXPECT_EQ(failures.count(Kind::WorldFrameChunk), 3u);
    EXPECT_EQ(failures.count(Kind::WorldFrame), 0u);
    // The busy ship's size, measured alone.
    const auto one = WorldFrameChunkPacketCodec::encode(
        {*WorldFrameChunk::try_new(12, 108000, 0, 1, frame.ships().subspan(0, 1)), sequence(1), 0,
         0, samples::token()});
    // Both encodings use the same header and chunk arguments and differ only in the ship, so
    // subtracting this size cancels the framing and leaves the bytes one busy ship adds. The
    // result is printed, not asserted.
    const auto none = WorldFrameChunkPacketCodec::encode(
        {*WorldFrameChunk::try_new(12, 108000, 0, 1, {}), sequence(1), 0, 0, samples::token()});
    std::printf("busy ship %zu bytes, chunk framing %zu bytes\n", one->size() - none->size(),
                none->size());
}

TEST(FullOccupancyPublication, TheFallBackCutsBySixAndTheClientReassemblesTheFrame) {
    for (const auto& frame :
         {samples::typical_world_frame(24, 108000), samples::busy_world_frame(24, 108000)}) {
        // Cutting by six gives 24 / 6 = 4 chunks, as many as cutting by seven, but evenly filled:
        // the last chunk grows from three ships to six while the first three shrink by one.
        ASSERT_EQ(frame.chunk_count(snapshot::kFallbackChunkShips), 4);
        // Declared inside the loop, so each of the two frames is reassembled from an empty list.
        std::vector<ReplicatedShip> joined;
        std::size_t refused = 0;
        for (std::uint8_t i = 0; i < 4; ++i) {
            const auto chunk = frame.chunk(12, i, snapshot::kFallbackChunkShips);
            ASSERT_TRUE(chunk);
            ASSERT_EQ(chunk->ships().size(), 6u);
            const auto encoded = WorldFrameChunkPacketCodec::encode(
                {*chunk, sequence(200 + i), 0xFFFFFFFF, 0, samples::token()});
            if (!encoded) {
                // A chunk of six that still does not fit is counted and skipped.
                EXPECT_EQ(encoded.error(), ProtocolCodecError::capacity());
                ++refused;
                // Nothing is appended for a refused chunk, so the joined list comes out six ships
                // short for each one. That is why the whole frame is compared only when no chunk
                // was refused.
                continue;
            }
            // Decoding starts from the encoded bytes alone, so the ships joined below have really
            // passed through the wire format.
            const auto decoded = WorldFrameChunkPacketCodec::decode(encoded->as_bytes());
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->frame, *chunk);
            EXPECT_EQ(decoded->frame.chunk_count(), 4);
            joined.insert(joined.end(), decoded->frame.ships().begin(),
                          decoded->frame.ships().end());
            std::printf("chunk of six %d: %zu bytes\n", int{i}, encoded->size());
        }
        if (refused == 0) {
            EXPECT_EQ(WorldFrame::try_new(108000, joined), frame);
        } else {
            std::printf("%zu chunks of six busy ships refused\n", refused);
        }
    }
    // The typical frame always fits by six.
    const auto typical = samples::typical_world_frame(24, 108000);
    // The loop above tolerates refusals for either frame and would still pass if typical ships
    // stopped fitting. This one makes their fit a hard requirement.
    for (std::uint8_t i = 0; i < 4; ++i)
        EXPECT_TRUE(WorldFrameChunkPacketCodec::encode(
            {*typical.chunk(12, i, snapshot::kFallbackChunkShips), sequence(1), 0, 0,
             samples::token()}));
}

TEST(FullOccupancyPublication, ProjectilesFitUntilTheyAreFarOut) {
    ReplicationPublicationFailures failures;
    // Every pool in flight within ±650 m: eleven frames, all sent.
    const auto near = samples::projectile_chunks(samples::projectile_pools(65000), 108000);
    // At 18 projectiles to a frame, 196 make ten full frames and an eleventh of 16.
    ASSERT_EQ(near.size(), 11u);
    std::size_t largest = 0;
    for (const auto& frame : near) {
        // The same sequence number serves for each frame, because the encodings are only measured
        // one by one and never received as a stream.
        const auto encoded =
            ProjectileFramePacketCodec::encode({frame, sequence(7), 3, 0, samples::token()});
        ASSERT_TRUE(encoded) << int{frame.chunk_index()};
        largest = std::max(largest, encoded->size());
    }
    std::printf("196 projectiles within 650 m: 11 frames, the largest %zu bytes\n", largest);
    // At ±1.5 km a frame of 18 charged plasma bolts no longer fits; rockets and flares, which
    // carry no charge, still do.
    const auto far = samples::projectile_chunks(samples::projectile_pools(150000), 108000);
    std::size_t refused = 0;
    for (const auto& frame : far) {
        // The first projectile decides for the whole frame, with identities below 100 being the
        // plasma bolts. A frame that starts with plasma and ends with other projectiles therefore
        // counts as a plasma frame.
        const bool plasma = frame.projectiles().front().identity() < 100;
        const auto encoded =
            ProjectileFramePacketCodec::encode({frame, sequence(7), 3, 0, samples::token()});
        if (!encoded) {
            EXPECT_EQ(encoded.error(), ProtocolCodecError::capacity());
            EXPECT_TRUE(plasma) << int{frame.chunk_index()};
            EXPECT_EQ(frame.projectiles().size(), 18u);
            failures.record(Kind::ProjectileFrame);
            ++refused;
        } else {
            // Checked in this branch too, so the match is exact in both directions: a plasma frame
            // that fits fails the test just as a refused frame of rockets or flares does.
            EXPECT_FALSE(plasma) << int{frame.chunk_index()};
            std::printf("far frame %d (rockets and flares): %zu bytes\n", int{frame.chunk_index()},
                        encoded->size());
        }
    }
    std::printf("196 projectiles at 1.5 km: %zu of 11 frames refused\n", refused);
    // Six refused frames of 18 hold 108 projectiles, so eight that are not plasma are held back
    // along with the 100 bolts.
    EXPECT_EQ(refused, 6u);  // the frames holding the 100 plasma bolts
    EXPECT_EQ(failures.count(Kind::ProjectileFrame), 6u);
    EXPECT_EQ(failures.count(Kind::WorldFrameChunk), 0u);
}

TEST(FullOccupancyPublication, StrategicDocumentsEventsAndEliminations) {
    ReplicationPublicationFailures failures;
    using samples::StrategicLoad;
    // The order matters: the size comparisons after the loop go by position and expect each load
    // that fits to be larger than the one before it.
    const std::pair<StrategicLoad, const char*> loads[] = {
        {StrategicLoad::Quiet, "quiet"},
        {StrategicLoad::LateMatch, "late match"},
        {StrategicLoad::EveryOptional, "every optional"},
        {StrategicLoad::ProtocolMaxima, "protocol maxima"},
    };
    std::vector<std::size_t> sizes;
    for (const auto& [load, name] : loads) {
        const auto state = samples::full_strategic_state(load);
        // Encoding has two stages. The state first becomes one document, which may be refused for
        // capacity, and only an accepted document is cut into chunks and packed into messages.
        const auto document = StrategicStateCodec::encode(state);
        if (!document) {
            EXPECT_EQ(document.error(), ProtocolCodecError::capacity());
            failures.record_strategic_document();
            std::printf("strategic document, %s: refused\n", name);
            // A refused document adds no entry to the sizes, so positions 0 to 2 match the first
            // three loads only if it is the last that is refused.
            continue;
        }
        std::size_t largest = 0;
        for (std::uint8_t i = 0; i < document->chunk_count(); ++i) {
            const auto encoded = StrategicSnapshotChunkPacketCodec::encode(
                {*document->chunk(2, 108000, i), sequence(50 + i), 0, 0, samples::token()});
            // Once the document is accepted, a chunk that does not fit its message is not
            // tolerated, unlike the ship and projectile frames above.
            ASSERT_TRUE(encoded);
            largest = std::max(largest, encoded->size());
        }
        std::printf("strategic document, %s: %zu bytes in %d chunks, largest message %zu\n", name,
                    document->size(), int{document->chunk_count()}, largest);
        sizes.push_back(document->size());
    }
    // Quiet, late-match and every-optional documents fit, each larger than the one before;
    // the protocol maxima (64-byte identities, 2^63 − 1 ticks) do not.
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_LT(sizes[0], sizes[1]);
    EXPECT_LT(sizes[1], sizes[2]);
    EXPECT_EQ(failures.strategic_document(), 1u);

    // Projectile events and eliminations are encoded here as one packet each, with no cut into
    // chunks, so each busy frame has to fit whole.
    const auto events = ProjectileEventsPacketCodec::encode(
        {samples::busy_event_frame(108000), sequence(9), 0, 0, samples::token()});
    ASSERT_TRUE(events);
    const auto eliminations = EliminationEventsPacketCodec::encode(
        {samples::busy_elimination_frame(), sequence(9), 0, 0, samples::token()});
    ASSERT_TRUE(eliminations);
    std::printf("eight projectile events %zu bytes, four eliminations %zu bytes\n", events->size(),
                eliminations->size());
}

}  // namespace

}  // namespace publication_test
