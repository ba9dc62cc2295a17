/*
 * Checks how chunks are put together into world frames, projectile snapshots and payloads, and how
 * projectile and elimination events are queued. The assembler tests offer chunks by epoch or tick,
 * index and chunk count, and compare the answer to each offer with what stays pending, what is
 * published and which refusals are counted. The assemblers differ in what a refusal costs: some
 * drop the pending work and others keep it, and the tests pin down which. Order matters within a
 * test, since every offer moves the state that the next one is judged against.
 */
#include "drav_client_network/replication_assembly.h"
#include "reception_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>

namespace drav_client_network {
namespace assembler_test {

namespace {

using namespace drav_reception_tests;
using O = ChunkAssemblyOutcome;

// Offers the chunks in the order given and returns each answer.
std::vector<O> offer_in_order(WorldFrameAssembler& a, const std::vector<WorldFrameChunk>& chunks,
                              const std::vector<std::size_t>& order) {
    // The order holds indexes into chunks, so one set of chunks can be replayed in any arrival
    // order.
    std::vector<O> answers;
    for (const auto i : order)
        answers.push_back(a.offer(chunks[i]));
    return answers;
}

std::vector<std::uint8_t> players_of(const WorldFrame& frame) {
    std::vector<std::uint8_t> out;
    for (const auto& s : frame.ships())
        out.push_back(s.player().value);
    return out;
}

// 24 ships dealt round-robin into chunks of the given sizes, so every chunk holds players from
// across the roster and only the final sort puts them in order.
std::vector<WorldFrameChunk> dealt_chunks(const std::vector<std::size_t>& sizes,
                                          std::int64_t tick) {
    // The sizes must add up to at least 24, or the dealing loop would not end. With {7, 7, 7, 3}
    // the first chunk gets players 0, 4, 8, 12, 15, 18 and 21, and the last gets 3, 7 and 11.
    std::vector<std::vector<ReplicatedShip>> parts(sizes.size());
    std::uint8_t player = 0;
    while (player < 24) {
        for (std::size_t c = 0; c < sizes.size() && player < 24; ++c)
            if (parts[c].size() < sizes[c]) parts[c].push_back(ship(player++));
    }
    std::vector<WorldFrameChunk> out;
    for (std::size_t c = 0; c < sizes.size(); ++c)
        out.push_back(world_chunk(2, tick, static_cast<std::uint8_t>(c),
                                  static_cast<std::uint8_t>(sizes.size()), parts[c]));
    return out;
}

TEST(WorldFrameAssembler, AnySplitOf24ShipsCompletesInEveryArrivalOrderSortedByPlayer) {
    std::vector<std::uint8_t> all(24);
    std::iota(all.begin(), all.end(), std::uint8_t{0});
    for (const auto& sizes :
         {std::vector<std::size_t>{7, 7, 7, 3}, std::vector<std::size_t>{6, 6, 6, 6}}) {
        const auto chunks = dealt_chunks(sizes, 600);
        // Has to start sorted, because next_permutation stops after the last ordering; from here
        // it visits all 24.
        std::vector<std::size_t> order{0, 1, 2, 3};
        do {
            SCOPED_TRACE(::testing::PrintToString(sizes) + " order " +
                         ::testing::PrintToString(order));
            // A new assembler for every order: once tick 600 is complete, the same chunks would be
            // stale.
            WorldFrameAssembler a;
            EXPECT_EQ(offer_in_order(a, chunks, order),
                      (std::vector<O>{O::Incomplete, O::Incomplete, O::Incomplete, O::Complete}));
            ASSERT_TRUE(a.latest_frame());
            EXPECT_EQ(a.latest_frame()->server_tick(), 600u);
            EXPECT_EQ(players_of(*a.latest_frame()), all);
            // Compares a whole ship and not just its number, so a sort that separated players from
            // their data would show.
            EXPECT_EQ(a.latest_frame()->ships()[5], ship(5));
            EXPECT_EQ(a.last_key(), (AssemblyKey{2, 600}));
            EXPECT_FALSE(a.pending_key());
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

TEST(WorldFrameAssembler, NewerTickDiscardsTheHalfAssembledFrameAndTheOlderTickIsThenStale) {
    WorldFrameAssembler a;
    // The arguments are epoch, tick, chunk index, chunk count and ships. Tick 33 then arrives with
    // tick 30 half done and replaces it.
    EXPECT_EQ(a.offer(world_chunk(1, 30, 0, 2, ships({0, 1}))), O::Incomplete);
    EXPECT_EQ(a.offer(world_chunk(1, 33, 1, 2, ships({5}))), O::Incomplete);
    EXPECT_EQ(a.offer(world_chunk(1, 30, 1, 2, ships({2}))), O::Stale);
    EXPECT_EQ(a.offer(world_chunk(1, 33, 0, 2, ships({4}))), O::Complete);
    // Players 0 and 1 belonged to the abandoned tick and must not appear in the new frame.
    EXPECT_EQ(players_of(*a.latest_frame()), (std::vector<std::uint8_t>{4, 5}));
    EXPECT_EQ(a.refusals().stale, 1u);
}

TEST(WorldFrameAssembler, TwentyFiveShipsAreRefusedAndNothingStaysPending) {
    WorldFrameAssembler a;
    // The first three chunks hold 21 ships, so four more make 25 against a limit of 24. The last
    // chunk repeats players already held, so the answer also shows that capacity is judged before
    // identity.
    const auto chunks = dealt_chunks({7, 7, 7, 3}, 90);
    for (std::size_t i = 0; i < 3; ++i)
        ASSERT_EQ(a.offer(chunks[i]), O::Incomplete);
    // The fourth chunk carries four ships where three were dealt: 25 in all, one repeated.
    EXPECT_EQ(a.offer(world_chunk(2, 90, 3, 4, ships({20, 21, 22, 23}))), O::CapacityExceeded);
    // The refusal discards the three chunks already held as well, and publishes nothing.
    EXPECT_FALSE(a.pending_key());
    EXPECT_FALSE(a.latest_frame());
    EXPECT_EQ(a.refusals().capacity_exceeded, 1u);
    // Nothing of the refused frame is held: the same chunks start a fresh assembly.
    EXPECT_EQ(a.offer(chunks[0]), O::Incomplete);
}

TEST(WorldFrameAssembler, DuplicatePlayerAcrossChunksIsRefusedAndNothingStaysPending) {
    // Player 3 is in both chunks. The second would complete the frame, but the whole frame is
    // dropped because its two records for that player cannot both stand.
    WorldFrameAssembler a;
    EXPECT_EQ(a.offer(world_chunk(0, 12, 0, 2, ships({1, 2, 3}))), O::Incomplete);
    EXPECT_EQ(a.offer(world_chunk(0, 12, 1, 2, ships({3, 4}))), O::DuplicateIdentity);
    EXPECT_FALSE(a.pending_key());
    EXPECT_FALSE(a.latest_frame());
    EXPECT_EQ(a.refusals().duplicate_identity, 1u);
}

TEST(WorldFrameAssembler, RepeatedChunkAndChangedChunkCountAreRefusedAndThePendingFrameStays) {
    // Here the offending chunk alone is refused. The frame stays pending, which the last two
    // offers prove by completing it.
    WorldFrameAssembler a;
    const auto first = world_chunk(0, 12, 0, 3, ships({1}));
    EXPECT_EQ(a.offer(first), O::Incomplete);
    EXPECT_EQ(a.offer(first), O::DuplicateChunk);
    // Same epoch and tick, but it claims two chunks where the first one announced three.
    EXPECT_EQ(a.offer(world_chunk(0, 12, 1, 2, ships({2}))), O::ChunkCountMismatch);
    EXPECT_EQ(a.offer(world_chunk(0, 12, 1, 3, ships({2}))), O::Incomplete);
    EXPECT_EQ(a.offer(world_chunk(0, 12, 2, 3, ships({3}))), O::Complete);
    // One repeated chunk and one changed count; the leading zero is the number of stale chunks.
    EXPECT_EQ(a.refusals(), (AssemblyRefusals{0, 1, 1, 0, 0}));
}

TEST(WorldFrameAssembler, NewArenaEpochRestartsOrderingAndOldEpochIsThenStale) {
    // The epoch outranks the tick: 3 in epoch 6 is newer than 900 in epoch 5, and 901 in the old
    // epoch is stale although its tick is higher.
    WorldFrameAssembler a;
    EXPECT_EQ(a.offer(world_chunk(5, 900, 0, 1, ships({0}))), O::Complete);
    EXPECT_EQ(a.offer(world_chunk(6, 3, 0, 2, ships({0}))), O::Incomplete);
    EXPECT_EQ(a.offer(world_chunk(5, 901, 1, 2, ships({1}))), O::Stale);
    // The stale chunk in between has not disturbed the pending frame.
    EXPECT_EQ(a.offer(world_chunk(6, 3, 1, 2, ships({1}))), O::Complete);
    EXPECT_EQ(a.latest_frame()->server_tick(), 3u);
}

TEST(WorldFrameAssembler, EmptyFrameIsValid) {
    // A single chunk without ships still completes and publishes a frame, so an empty world
    // differs from having no frame.
    WorldFrameAssembler a;
    EXPECT_EQ(a.offer(world_chunk(0, 4, 0, 1, {})), O::Complete);
    EXPECT_TRUE(a.latest_frame()->ships().empty());
}

TEST(WorldFrameAssembler, WholeFrameAtOrBelowTheLatestTickIsStale) {
    // A whole frame carries no epoch here and is ordered by tick alone: an equal tick is refused
    // just like a lower one.
    WorldFrameAssembler a;
    EXPECT_EQ(a.publish_legacy(world_frame(50, ships({1}))), O::Complete);
    EXPECT_EQ(a.publish_legacy(world_frame(50, ships({2}))), O::Stale);
    EXPECT_EQ(a.publish_legacy(world_frame(49, ships({2}))), O::Stale);
    EXPECT_EQ(a.publish_legacy(world_frame(51, ships({2}))), O::Complete);
    // Player 2 comes from the frame at tick 51; the two refused frames left nothing behind.
    EXPECT_EQ(players_of(*a.latest_frame()), (std::vector<std::uint8_t>{2}));
    // Without any chunked history a chunk only needs a newer tick than the whole frame.
    EXPECT_EQ(a.offer(world_chunk(0, 51, 0, 1, ships({3}))), O::Stale);
    EXPECT_EQ(a.offer(world_chunk(0, 52, 0, 1, ships({3}))), O::Complete);
}

TEST(WorldFrameAssembler, WholeFrameKeepsOrLeavesTheLastKeyAsWritten) {
    // Each row sets up some chunk history, publishes a whole frame at tick 20 and states the keys
    // expected afterwards.
    struct Row {
        const char* name;
        bool chunk_before;  // a frame of epoch 4 tick 10 completed from a chunk first
        std::optional<std::int64_t> pending_tick;  // a half-assembled frame of epoch 7
        std::int64_t whole_tick;
        std::optional<AssemblyKey> last_key;
        std::optional<AssemblyKey> pending_after;
    };
    // The whole frame borrows its epoch from a pending frame if there is one, else from the last
    // completed chunk, else it gets no key. A pending frame at or below tick 20 is dropped, while
    // one at tick 25 goes on.
    const Row rows[] = {
        {"nothing before", false, {}, 20, {}, {}},
        {"completed chunk", true, {}, 20, AssemblyKey{4, 20}, {}},
        {"older pending", false, 15, 20, AssemblyKey{7, 20}, {}},
        {"same pending", false, 20, 20, AssemblyKey{7, 20}, {}},
        {"newer pending", true, 25, 20, AssemblyKey{7, 20}, AssemblyKey{7, 25}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WorldFrameAssembler a;
        if (row.chunk_before) {
            ASSERT_EQ(a.offer(world_chunk(4, 10, 0, 1, ships({0}))), O::Complete);
        }
        if (row.pending_tick) {
            ASSERT_EQ(a.offer(world_chunk(7, *row.pending_tick, 0, 2, ships({0}))), O::Incomplete);
        }
        // The whole frame is accepted in every row, so the rows differ only in the keys they
        // leave.
        EXPECT_EQ(a.publish_legacy(world_frame(row.whole_tick, ships({1}))), O::Complete);
        EXPECT_EQ(a.last_key(), row.last_key);
        EXPECT_EQ(a.pending_key(), row.pending_after);
        EXPECT_EQ(a.latest_frame()->server_tick(), static_cast<std::uint64_t>(row.whole_tick));
    }
}

// ---- Projectiles ----

TEST(ProjectileFrameAssembler, FullPoolsCompleteInAnyOrderAsTheServerListedThem) {
    const auto pools = samples::projectile_pools(250000);
    auto chunks = samples::projectile_chunks(pools, 777);
    ASSERT_EQ(chunks.size(), 11u);
    // Reversing and then swapping two chunks gives an arrival order that is neither rising nor
    // falling.
    std::reverse(chunks.begin(), chunks.end());
    std::swap(chunks[2], chunks[7]);
    ProjectileFrameAssembler a;
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i)
        ASSERT_EQ(a.offer(chunks[i]), O::Incomplete);
    EXPECT_EQ(a.offer(chunks.back()), O::Complete);
    ASSERT_TRUE(a.latest_snapshot());
    EXPECT_EQ(a.latest_snapshot()->server_tick(), 777u);
    const auto got = a.latest_snapshot()->projectiles();
    // The projectiles must match the order of the pools, so chunks are joined by index and not by
    // arrival.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), pools.begin(), pools.end()));
}

TEST(ProjectileFrameAssembler, ChunkBeyond196IsRefusedAndTheOtherChunksStayPending) {
    // The same 18 identities go into every chunk. They are not refused as duplicates while chunks
    // are missing, so the test can fill the assembler with them.
    std::vector<ReplicatedProjectile> eighteen;
    for (std::int32_t id = 0; id < 18; ++id)
        eighteen.push_back(projectile(id));
    ProjectileFrameAssembler a;
    for (std::uint8_t i = 0; i < 10; ++i)
        ASSERT_EQ(a.offer(projectile_chunk(5, i, 11, eighteen)), O::Incomplete);
    EXPECT_EQ(a.pending_projectiles(), 180u);
    // 180 held and 18 more make 198, above the limit of 196. Unlike a world frame, the pending
    // snapshot keeps its 180.
    EXPECT_EQ(a.offer(projectile_chunk(5, 10, 11, eighteen)), O::CapacityExceeded);
    EXPECT_EQ(a.pending_projectiles(), 180u);
    EXPECT_EQ(a.pending_tick(), std::optional<std::uint64_t>(5));
    EXPECT_EQ(a.refusals().capacity_exceeded, 1u);
    EXPECT_FALSE(a.latest_snapshot());
}

TEST(ProjectileFrameAssembler, DuplicateIdentityIsRefusedAndThatTickIsNotAssembledAgain) {
    ProjectileFrameAssembler a;
    ASSERT_EQ(a.offer(projectile_chunk(3, 0, 1, {projectile(4)})), O::Complete);
    // A copy, so the later comparison is with the old content and not with whatever the assembler
    // holds by then.
    const auto previous = *a.latest_snapshot();
    EXPECT_EQ(a.offer(projectile_chunk(8, 0, 2, {projectile(1), projectile(2)})), O::Incomplete);
    EXPECT_EQ(a.offer(projectile_chunk(8, 1, 2, {projectile(2)})), O::DuplicateIdentity);
    // The refused snapshot does not replace the published one from tick 3.
    EXPECT_EQ(*a.latest_snapshot(), previous);
    // The failed tick still counts as the last one, which is why a new chunk for tick 8 is stale
    // below.
    EXPECT_EQ(a.last_tick(), std::optional<std::uint64_t>(8));
    EXPECT_FALSE(a.pending_tick());
    EXPECT_EQ(a.offer(projectile_chunk(8, 0, 2, {projectile(1)})), O::Stale);
    EXPECT_EQ(a.refusals().duplicate_identity, 1u);
    EXPECT_EQ(a.refusals().stale, 1u);
}

TEST(ProjectileFrameAssembler, OlderOrRepeatedTicksAndMismatchesAreRefused) {
    // Tick 10 is pending throughout the refusals and still completes. The final count has two
    // stale chunks: tick 9 before completion and tick 10 after it.
    ProjectileFrameAssembler a;
    EXPECT_EQ(a.offer(projectile_chunk(10, 0, 2, {projectile(1)})), O::Incomplete);
    EXPECT_EQ(a.offer(projectile_chunk(9, 0, 1, {projectile(1)})), O::Stale);
    EXPECT_EQ(a.offer(projectile_chunk(10, 0, 2, {projectile(1)})), O::DuplicateChunk);
    EXPECT_EQ(a.offer(projectile_chunk(10, 1, 3, {projectile(2)})), O::ChunkCountMismatch);
    EXPECT_EQ(a.offer(projectile_chunk(10, 1, 2, {projectile(2)})), O::Complete);
    EXPECT_EQ(a.offer(projectile_chunk(10, 0, 1, {projectile(3)})), O::Stale);
    EXPECT_EQ(a.refusals(), (AssemblyRefusals{2, 1, 1, 0, 0}));
}

// ---- Payloads ----

TEST(SnapshotPayloadAssembler, ThreeChunksCompleteAs1546BytesInIndexOrderWhateverTheArrival) {
    // Each chunk has its own fill byte, so a chunk copied to the wrong place would show. The sizes
    // add up as 768 + 768 + 10 = 1546.
    const std::array<SnapshotPayloadChunk, 3> chunks = {payload_chunk(1, 40, 0, 3, 768, 0xA0),
                                                        payload_chunk(1, 40, 1, 3, 768, 0xB1),
                                                        payload_chunk(1, 40, 2, 3, 10, 0xC2)};
    std::vector<std::uint8_t> expected(768, 0xA0);
    expected.insert(expected.end(), 768, 0xB1);
    expected.insert(expected.end(), 10, 0xC2);
    std::array<std::size_t, 3> order{0, 1, 2};
    int orders = 0;
    do {
        SCOPED_TRACE(::testing::PrintToString(order));
        SnapshotPayloadAssembler a;
        EXPECT_EQ(a.offer(chunks[order[0]]), O::Incomplete);
        EXPECT_EQ(a.offer(chunks[order[1]]), O::Incomplete);
        EXPECT_EQ(a.offer(chunks[order[2]]), O::Complete);
        const auto payload = a.completed_payload();
        ASSERT_TRUE(payload);
        // The short last chunk may arrive first, so its place has to follow from its index and not
        // from the bytes received so far.
        EXPECT_EQ(std::vector<std::uint8_t>(payload->begin(), payload->end()), expected);
        EXPECT_EQ(a.completed_key(), (AssemblyKey{1, 40}));
        EXPECT_EQ(a.completed_chunk_count(), 3);
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    // Three chunks have six orders; the count shows the loop went through all of them.
    EXPECT_EQ(orders, 6);
}

TEST(SnapshotPayloadAssembler, BytesBeyond8192AreRefusedAndThePayloadIsDiscarded) {
    SnapshotPayloadAssembler a;
    // Ten chunks of 768 make 7680 bytes and leave room for 512, so the eleventh does not fit. The
    // pending payload is then dropped, where the projectile assembler would keep it.
    for (std::uint8_t i = 0; i < 10; ++i)
        ASSERT_EQ(a.offer(payload_chunk(0, 7, i, 11, 768, i)), O::Incomplete);
    EXPECT_EQ(a.pending_bytes(), 7680u);
    EXPECT_EQ(a.offer(payload_chunk(0, 7, 10, 11, 768, 10)), O::CapacityExceeded);
    EXPECT_FALSE(a.pending_key());
    EXPECT_EQ(a.pending_bytes(), 0u);
    EXPECT_FALSE(a.completed_payload());
    EXPECT_EQ(a.refusals().capacity_exceeded, 1u);
}

TEST(SnapshotPayloadAssembler, CompletedKeyIsNeverAcceptedAgain) {
    // A repeat of epoch 2 tick 9 is stale, and so is epoch 1 with its higher tick 99. Epoch 3 is
    // accepted even at tick 0.
    SnapshotPayloadAssembler a;
    EXPECT_EQ(a.offer(payload_chunk(2, 9, 0, 1, 5, 1)), O::Complete);
    EXPECT_EQ(a.offer(payload_chunk(2, 9, 0, 1, 5, 2)), O::Stale);
    EXPECT_EQ(a.offer(payload_chunk(1, 99, 0, 1, 5, 2)), O::Stale);
    EXPECT_EQ(a.offer(payload_chunk(3, 0, 0, 1, 6, 3)), O::Complete);
    // Six bytes, so the payload of the new epoch has replaced the five-byte one.
    EXPECT_EQ(a.completed_payload()->size(), 6u);
    EXPECT_EQ(a.refusals().stale, 2u);
}

// ---- Projectile events ----

TEST(ProjectileEventReceiver, The65thPendingEventDropsTheOldest) {
    // Eight frames of eight events fill the queue with sequences 1 to 64. The intake lists
    // accepted, duplicate and dropped events in that order.
    ProjectileEventReceiver r;
    for (std::uint64_t base = 1; base <= 57; base += 8) {
        std::vector<ReplicatedProjectileEvent> events;
        for (std::uint64_t q = base; q < base + 8; ++q)
            events.push_back(replicated_event(q));
        EXPECT_EQ(r.offer(event_frame(100, events)), (ProjectileEventIntake{8, 0, 0}));
    }
    EXPECT_EQ(r.pending(), 64u);
    EXPECT_EQ(r.offer(event_frame(100, {replicated_event(65)})), (ProjectileEventIntake{1, 0, 1}));
    EXPECT_EQ(r.pending(), 64u);
    // Sequence 1 made room for 65, so 2 is now the oldest.
    EXPECT_EQ(r.take()->fields().sequence, 2u);
    EXPECT_EQ(r.dropped_total(), 1u);
    // A dropped event still counts as accepted: 65 came in and one of them was lost before being
    // taken.
    EXPECT_EQ(r.accepted_total(), 65u);
}

TEST(ProjectileEventReceiver, SequenceAmongTheLast256IsADuplicateAndOlderOnesAreForgotten) {
    // A repeat inside one frame is caught just like a repeat in a later frame.
    ProjectileEventReceiver r;
    EXPECT_EQ(
        r.offer(event_frame(5, {replicated_event(1), replicated_event(2), replicated_event(1)})),
        (ProjectileEventIntake{2, 1, 0}));
    EXPECT_EQ(r.offer(event_frame(6, {replicated_event(2)})), (ProjectileEventIntake{0, 1, 0}));
    // 255 more sequences push sequence 1 out of memory; sequence 2 is still remembered.
    for (std::uint64_t q = 3; q < 258; q += 8) {
        std::vector<ReplicatedProjectileEvent> events;
        // The last batch starts at 251 and is cut to seven events, ending at 257. That makes 255
        // new sequences, and the memory then holds 2 to 257.
        for (std::uint64_t k = q; k < std::min<std::uint64_t>(q + 8, 258); ++k)
            events.push_back(replicated_event(k));
        r.offer(event_frame(7, events));
    }
    // The pending ring is full by now, so the accepted event also drops the oldest.
    EXPECT_EQ(r.offer(event_frame(8, {replicated_event(2), replicated_event(1)})),
              (ProjectileEventIntake{1, 1, 1}));
    // Sequence 1 once, in the first frame, and sequence 2 twice. In the last frame 2 is listed
    // before 1, so it is tested while it is still remembered.
    EXPECT_EQ(r.duplicate_total(), 3u);
}

TEST(ProjectileEventReceiver, TakeDrainsOldestFirst) {
    // Sequence 9 arrived before 4 and is taken first, so oldest means arrival and not sequence.
    ProjectileEventReceiver r;
    r.offer(event_frame(5, {replicated_event(9), replicated_event(4)}));
    EXPECT_EQ(r.take()->fields().sequence, 9u);
    EXPECT_EQ(r.take()->fields().sequence, 4u);
    EXPECT_FALSE(r.take());
}

// ---- Eliminations ----

TEST(EliminationEventReceiver, IntakeTable) {
    using S = EliminationIntakeStatus;
    // One offer to a receiver at a set position, with the expected answer and queue length. The
    // cursor is the last sequence already seen.
    struct Row {
        const char* name;
        std::uint64_t epoch, cursor;  // the receiver's
        EliminationEventFrame frame;
        EliminationIntake intake;
        std::size_t pending;
    };
    // The frame arguments are epoch, oldest kept sequence, latest sequence, lost flag, first
    // sequence carried and number of events. From cursor 10, a frame starting at 20 with the flag
    // set skips 11 to 19, nine events, and moves the cursor to 21. Without the flag the same frame
    // is refused and the cursor stays.
    const Row rows[] = {
        {"gap without the lost flag",
         1,
         10,
         elimination_frame(1, 20, 21, false, 20, 2),
         {false, S::NotContiguous, 10, 0, 0},
         0},
        {"gap the server no longer keeps",
         1,
         10,
         elimination_frame(1, 20, 21, true, 20, 2),
         {true, S::AcceptedAfterGap, 21, 9, 2},
         2},
        {"everything already seen",
         1,
         10,
         elimination_frame(1, 8, 10, false, 8, 3),
         {true, S::NothingNew, 10, 0, 0},
         0},
        {"seen events skipped",
         1,
         10,
         elimination_frame(1, 9, 12, false, 9, 4),
         {true, S::Accepted, 12, 0, 2},
         2},
        {"first new event not next",
         1,
         10,
         elimination_frame(1, 5, 14, false, 12, 3),
         {false, S::NotContiguous, 10, 0, 0},
         0},
        {"other epoch",
         1,
         10,
         elimination_frame(2, 11, 11, false, 11, 1),
         {false, S::EpochMismatch, 10, 0, 0},
         0},
        {"no epoch yet",
         0,
         0,
         elimination_frame(1, 1, 1, false, 1, 1),
         {false, S::EpochMismatch, 0, 0, 0},
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EliminationEventReceiver r;
        // Each row starts from its own position, so no row depends on the one before it.
        r.set_position(row.epoch, row.cursor);
        EXPECT_EQ(r.offer(row.frame), row.intake);
        EXPECT_EQ(r.pending(), row.pending);
        // A refused frame must leave the cursor where it was, so the missing events can still be
        // accepted later.
        EXPECT_EQ(r.cursor(), row.intake.cursor);
    }
}

TEST(EliminationEventReceiver, GapIsCountedAndEventsDrainInSequenceOrder) {
    // The first frame jumps from 10 to 20 and counts one gap of nine. The second repeats 20 and
    // 21, so it adds just 22 and 23 and no gap.
    EliminationEventReceiver r;
    r.set_position(1, 10);
    r.offer(elimination_frame(1, 20, 21, true, 20, 2));
    r.offer(elimination_frame(1, 20, 23, false, 20, 4));
    EXPECT_EQ(r.gap_count(), 1u);
    EXPECT_EQ(r.skipped_total(), 9u);
    std::vector<std::uint64_t> drained;
    while (auto e = r.take())
        drained.push_back(e->sequence());
    EXPECT_EQ(drained, (std::vector<std::uint64_t>{20, 21, 22, 23}));
}

TEST(EliminationEventReceiver, MoreThan128PendingIsRefusedAndCounted) {
    EliminationEventReceiver r;
    // Thirty-two frames of four events bring the queue to its limit of 128.
    r.set_position(1, 0);
    for (std::uint64_t q = 1; q <= 128; q += 4)
        ASSERT_EQ(r.offer(elimination_frame(1, 1, q + 3, false, q, 4)).status,
                  EliminationIntakeStatus::Accepted);
    EXPECT_EQ(r.pending(), 128u);
    EXPECT_EQ(r.offer(elimination_frame(1, 1, 129, false, 129, 1)),
              (EliminationIntake{false, EliminationIntakeStatus::CapacityExceeded, 128, 0, 0}));
    // The cursor stayed at 128 with the refusal, so the same event is still the next one and is
    // accepted once a single take has made room.
    EXPECT_EQ(r.capacity_refusals(), 1u);
    r.take();
    EXPECT_EQ(r.offer(elimination_frame(1, 1, 129, false, 129, 1)).status,
              EliminationIntakeStatus::Accepted);
    // Clearing empties the queue at once, and a take afterwards returns nothing.
    r.clear_pending();
    EXPECT_EQ(r.pending(), 0u);
    EXPECT_FALSE(r.take());
}

}  // namespace
}  // namespace assembler_test
}  // namespace drav_client_network
