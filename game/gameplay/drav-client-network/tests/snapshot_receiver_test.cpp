/*
 * Feeds encoded messages to OfficialSnapshotReceiver and checks both the returned result and the
 * state it keeps afterwards. Messages enter through accept_trusted, which takes a ServerConfig, or
 * accept_opened, which takes an OfficialSessionView. Both use an InboundSequenceWindow owned by
 * the caller, so messages within a test need fresh sequences unless a refusal is wanted. Refusals
 * come back as SnapshotReceiveError, while stale and incomplete chunks are successful outcomes.
 * Later tests pass along chunks that were already assembled, and the receiver must then store the
 * given document without using its own assemblers.
 */
#include "drav_client_network/snapshot_receiver.h"
#include "drav_protocol/lobby_codec.h"
#include "drav_protocol/server_config.h"
#include "drav_protocol/server_replication_message.h"
#include "drav_protocol/strategic_codec.h"
#include "drav_session/sequence.h"
#include "reception_fixtures.h"
#include "samples.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace drav_client_network {
namespace snapshot_receiver_test {

namespace {

using namespace drav_reception_tests;
using drav_session::InboundSequenceWindow;
using ErrorKind = SnapshotReceiveError::Kind;
using OutcomeKind = SnapshotReceiveOutcome::Kind;

// 2^63 - 1, the largest value a signed 64-bit tick, epoch or cursor can hold.
constexpr std::uint64_t kMax63 = 0x7FFFFFFFFFFFFFFF;

// Only the two elimination fields change; the rest, including the session token that messages are
// checked against, stays that of the minimal sample.
ServerConfig config_with(std::int64_t epoch, std::int64_t cursor) {
    auto fields = samples::server_config(samples::Form::Minimal).fields();
    fields.elimination_epoch = epoch;
    fields.elimination_cursor = cursor;
    return must(ServerConfig::try_new(fields));
}

// XOR with 1 changes the byte whatever the sample holds, so the two tokens are sure to differ. A
// comparison covering only the first fifteen bytes would miss the difference.
SessionToken other_token_by_one_byte() {
    auto bytes = samples::token().to_bytes();
    bytes[15] ^= 0x01;
    return SessionToken::from_bytes(bytes);
}

// Builds a world message that is whole in a single chunk, so accepting one with a newer tick
// completes a frame at once. The token parameter lets a test send the same content under a foreign
// session.
std::vector<std::uint8_t> world(std::int64_t tick, std::uint32_t sequence,
                                SessionToken token = samples::token()) {
    return encode(world_chunk(0, tick, 0, 1, ships({0, 1})), {sequence, token});
}

// The message as a connection decodes it before handing it on.
ServerReplicationMessage decoded(const std::vector<std::uint8_t>& bytes) {
    return must(drav_protocol::decode_server_replication(bytes));
}

// Keeps receiver, window and configuration together so that sequence history and assembled state
// build up over several accept calls. Tests about eliminations replace config before their first
// message.
struct Trusted {
    OfficialSnapshotReceiver receiver;
    InboundSequenceWindow window;
    ServerConfig config = config_with(1, 0);

    // Takes the overload for raw bytes, so a message that fails to decode also shows up as a
    // result.
    SnapshotReceiveResult accept(const std::vector<std::uint8_t>& bytes) {
        return receiver.accept_trusted(bytes, config, window);
    }
};

// Sets only the kind and the assembly answer and leaves the other members at their defaults, for
// comparison with a whole outcome.
SnapshotReceiveOutcome world_outcome(ChunkAssemblyOutcome o) {
    SnapshotReceiveOutcome out;
    out.kind = OutcomeKind::World;
    out.assembly = o;
    return out;
}

// Guards the other tests: world() signs with samples::token() by default, so if the configuration
// held a different token they would fail with SessionTokenMismatch instead of for their own
// reason.
TEST(OfficialSnapshotReceiver, ConfigurationTokenMatchesTheSamples) {
    ASSERT_EQ(config_with(1, 0).fields().session_token, samples::token());
}

TEST(OfficialSnapshotReceiver, ReplayedSequenceIsRefusedEvenWithNewContent) {
    Trusted t;
    ASSERT_TRUE(t.accept(world(10, 5)));
    // Tick 11 is newer than 10 and would make a new frame, so only the repeated sequence 5 can
    // cause the refusal. The frame still being at tick 10 shows that nothing was assembled.
    const auto replay = t.accept(world(11, 5));
    ASSERT_FALSE(replay);
    EXPECT_EQ(replay.error(), SnapshotReceiveError::of(ErrorKind::SequenceRejected));
    EXPECT_EQ(t.receiver.latest_world_frame()->server_tick(), 10u);
}

TEST(OfficialSnapshotReceiver, MessageSixtyFourBehindTheNewestIsRefusedAndSixtyThreeIsNot) {
    Trusted t;
    ASSERT_TRUE(t.accept(world(100, 100)));
    // 100 - 36 = 64 is just outside the window, while 100 - 37 = 63 is the last distance inside
    // it. Tick 101 is newer than the stored frame, so staleness cannot be behind this refusal.
    EXPECT_EQ(t.accept(world(101, 36)).error().kind, ErrorKind::SequenceRejected);
    // Admitted by the window, then refused as stale by the assembler: still an outcome.
    EXPECT_EQ(t.accept(world(99, 37)), world_outcome(ChunkAssemblyOutcome::Stale));
}

TEST(OfficialSnapshotReceiver, TokenDifferingInOneByteIsRefusedAndLeavesTheWindowAlone) {
    Trusted t;
    ASSERT_TRUE(t.accept(world(10, 5)));
    // Copies taken before the refused message, to compare with the window after it.
    const auto highest = t.window.highest();
    const auto seen = t.window.seen();
    // Sequence 6 and tick 20 are both new, which leaves the token as the only reason to refuse.
    // The token has to be checked before the window records anything; otherwise the genuine
    // message 6 below would be turned away as a replay.
    EXPECT_EQ(t.accept(world(20, 6, other_token_by_one_byte())).error(),
              SnapshotReceiveError::of(ErrorKind::SessionTokenMismatch));
    EXPECT_EQ(t.window.highest(), highest);
    EXPECT_EQ(t.window.seen(), seen);
    EXPECT_EQ(t.receiver.latest_world_frame()->server_tick(), 10u);
    // The genuine message with that same sequence still gets in.
    EXPECT_EQ(t.accept(world(20, 6)), world_outcome(ChunkAssemblyOutcome::Complete));
    EXPECT_EQ(t.receiver.latest_world_frame()->server_tick(), 20u);
}

// The receive error wraps the codec's own error, so both levels are checked. The window's highest
// stays 0 because bytes that do not decode use up no sequence.
TEST(OfficialSnapshotReceiver, BytesThatAreNoReplicationMessageAreCodecErrors) {
    Trusted t;
    const std::vector<std::uint8_t> garbage{0x82, 0x63, 'a', 'b', 'c', 0xA0};
    const auto result = t.accept(garbage);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::Codec);
    EXPECT_EQ(result.error().codec.kind, ProtocolCodecErrorKind::WrongMessageKind);
    EXPECT_EQ(t.window.highest(), 0u);
}

TEST(OfficialSnapshotReceiver, StaleChunkIsAnOutcomeSoAGateForwardsIt) {
    Trusted t;
    ASSERT_TRUE(t.accept(world(30, 1)));
    // Sequence 2 is fresh, so the window admits it, but tick 30 is already complete and an equal
    // tick counts as stale. The result holds a value, not an error, which is what lets a caller
    // tell it from a refusal.
    const auto stale = t.accept(world(30, 2));
    ASSERT_TRUE(stale);
    EXPECT_EQ(*stale, world_outcome(ChunkAssemblyOutcome::Stale));
}

TEST(OfficialSnapshotReceiver, WholeFramesProjectilesAndEventsReachTheirAssemblers) {
    Trusted t;
    // A whole frame needs no further chunks and reports Complete just as a one-chunk world does.
    EXPECT_EQ(t.accept(encode(world_frame(40, ships({3, 9})), {1})),
              world_outcome(ChunkAssemblyOutcome::Complete));
    const auto projectiles = t.accept(encode(projectile_chunk(41, 0, 1, {projectile(5)}), {2}));
    ASSERT_TRUE(projectiles);
    EXPECT_EQ(projectiles->kind, OutcomeKind::Projectiles);
    EXPECT_EQ(projectiles->assembly, ChunkAssemblyOutcome::Complete);
    const auto events =
        t.accept(encode(event_frame(41, {replicated_event(3), replicated_event(3)}), {3}));
    ASSERT_TRUE(events);
    EXPECT_EQ(events->kind, OutcomeKind::ProjectileEvents);
    // Both events carry sequence 3, so one is counted in the first field and its repeat in the
    // second. Accordingly only one event can be taken below.
    EXPECT_EQ(events->projectile_events, (ProjectileEventIntake{1, 1, 0}));
    // The snapshot tick is the largest over the kinds of message: the world frame gave 40, the
    // messages after it 41.
    EXPECT_EQ(t.receiver.latest_snapshot_tick(), 41u);
    EXPECT_EQ(t.receiver.take_projectile_event()->fields().sequence, 3u);
    EXPECT_FALSE(t.receiver.take_projectile_event());
}

TEST(OfficialSnapshotReceiver, StrategicStateWithAnotherTickIsRefusedAndThePreviousStays) {
    Trusted t;
    const auto state = samples::full_strategic_state(samples::StrategicLoad::Quiet);
    const auto encoded = must(StrategicStateCodec::encode(state));
    const std::int64_t tick = static_cast<std::int64_t>(state.match().tick);
    std::uint32_t sequence = 1;
    // Sends the whole document under the given chunk tick and returns the result of the last
    // chunk, the one that completes it. The sequence runs on across calls, so the second delivery
    // is not refused as a replay.
    auto deliver = [&](std::int64_t chunk_tick) {
        // Starts as an error so that a document without chunks could not pass for an accepted one.
        SnapshotReceiveResult last = std::unexpected(SnapshotReceiveError{});
        for (std::uint8_t i = 0; i < encoded.chunk_count(); ++i)
            last = t.accept(encode_strategic(must(encoded.chunk(4, chunk_tick, i)), {sequence++}));
        return last;
    };
    const auto first = deliver(tick);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, OutcomeKind::StrategicPayload);
    EXPECT_EQ(first->assembly, ChunkAssemblyOutcome::Complete);
    ASSERT_TRUE(t.receiver.latest_strategic_state());
    EXPECT_EQ(*t.receiver.latest_strategic_state(), state);
    EXPECT_EQ(t.receiver.latest_snapshot_tick(), state.match().tick);

    // The chunks now say tick + 1 while the document inside still says tick. The difference can
    // only be seen once the payload is complete and decoded, so the refusal comes with the last
    // chunk.
    const auto mismatch = deliver(tick + 1);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error(), SnapshotReceiveError::of(ErrorKind::StrategicTickMismatch));
    EXPECT_EQ(*t.receiver.latest_strategic_state(), state);
    // The stored tick must stay with the stored state; moving it alone would label the old state
    // with a tick it does not have.
    EXPECT_EQ(t.receiver.latest_strategic_tick(), state.match().tick);
}

TEST(OfficialSnapshotReceiver, CompletedPayloadThatDoesNotDecodeIsACodecErrorAndTheStateStays) {
    Trusted t;
    // Chunk 0 of 1 with twenty bytes of 0xFF: it completes at once, so the error comes from
    // decoding the payload and not from waiting for more chunks.
    const auto junk = payload_chunk(1, 5, 0, 1, 20, 0xFF);
    const auto strategic = t.accept(encode_strategic(junk, {1}));
    ASSERT_FALSE(strategic);
    EXPECT_EQ(strategic.error().kind, ErrorKind::Codec);
    EXPECT_FALSE(t.receiver.latest_strategic_state());
    // The same junk under a new sequence, because the window is shared by all kinds of message and
    // has already seen 1.
    const auto lobby = t.accept(encode_lobby(junk, {2}));
    ASSERT_FALSE(lobby);
    EXPECT_EQ(lobby.error().kind, ErrorKind::Codec);
    EXPECT_FALSE(t.receiver.latest_lobby_state());
}

TEST(OfficialSnapshotReceiver, CompletedLobbyPayloadBecomesTheLatestLobbyStateWithoutTickCheck) {
    Trusted t;
    const auto state = samples::lobby_state(samples::Form::Maximal);
    const auto encoded = must(LobbyStateCodec::encode(state));
    // With no chunks the loop would send nothing, and the checks below would only see the initial
    // error.
    ASSERT_GT(encoded.chunk_count(), 0u);
    SnapshotReceiveResult last = std::unexpected(SnapshotReceiveError{});
    // Any tick will do: a lobby state carries none of its own.
    for (std::size_t i = 0; i < encoded.chunk_count(); ++i)
        last = t.accept(
            encode_lobby(must(encoded.chunk(3, 987654, i)), {static_cast<std::uint32_t>(i + 1)}));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->kind, OutcomeKind::LobbyPayload);
    EXPECT_EQ(last->assembly, ChunkAssemblyOutcome::Complete);
    ASSERT_TRUE(t.receiver.latest_lobby_state());
    EXPECT_EQ(*t.receiver.latest_lobby_state(), state);
    // The lobby state does not count toward the snapshot tick.
    EXPECT_EQ(t.receiver.latest_snapshot_tick(), 0u);
}

TEST(OfficialSnapshotReceiver, EliminationsFollowTheConfiguredEpochAndCursor) {
    Trusted t;
    t.config = config_with(3, 19);
    // The configured cursor is 19 and the frame carries 20 and 21, which follow it directly, so
    // both are queued and the cursor moves to 21.
    const auto first = t.accept(encode(elimination_frame(3, 20, 21, false, 20, 2), {1}));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, OutcomeKind::Elimination);
    EXPECT_EQ(first->elimination,
              (EliminationIntake{true, EliminationIntakeStatus::Accepted, 21, 0, 2}));
    EXPECT_EQ(t.receiver.elimination_epoch(), 3u);
    EXPECT_EQ(t.receiver.elimination_cursor(), 21u);
    // The configuration still says 19: the cursor does not move back.
    const auto again = t.accept(encode(elimination_frame(3, 20, 22, false, 21, 2), {2}));
    EXPECT_EQ(again->elimination.status, EliminationIntakeStatus::Accepted);
    // The second frame carries 21 and 22. Since 21 was already queued, it must not come out twice:
    // the queue yields 20, 21, 22 and is then empty.
    EXPECT_EQ(t.receiver.take_elimination()->sequence(), 20u);
    EXPECT_EQ(t.receiver.take_elimination()->sequence(), 21u);
    EXPECT_EQ(t.receiver.take_elimination()->sequence(), 22u);
    EXPECT_FALSE(t.receiver.take_elimination());
}

TEST(OfficialSnapshotReceiver,
     OfficialSessionWithEliminationEpochZeroRefusesEveryEliminationMessage) {
    OfficialSnapshotReceiver r;
    InboundSequenceWindow window;
    // The last two values are the elimination epoch and cursor. Epoch 0 cannot be aligned to, as
    // the table test below shows, so an elimination message in this session ends as malformed.
    const OfficialSessionView session{samples::token(), 0, window, 0, 0};
    // Repeats with fresh sequences to show that one refused message does not leave the receiver in
    // a state that admits the next.
    for (std::uint32_t sequence = 1; sequence <= 3; ++sequence) {
        const auto result = r.accept_opened(
            decoded(encode(elimination_frame(1, 1, 1, false, 1, 1), {sequence})), session);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(),
                  SnapshotReceiveError::from_codec(ProtocolCodecError::malformed()));
    }
    EXPECT_EQ(r.elimination_receiver().pending(), 0u);
}

TEST(OfficialSnapshotReceiver, OfficialSequenceAtTheFloorIsRefusedAndTheNextIsAdmitted) {
    OfficialSnapshotReceiver r;
    InboundSequenceWindow window;
    // The floor is 40: a message needs a sequence after it, before the window is even asked.
    const OfficialSessionView session{samples::token(), 40, window, 1, 0};
    EXPECT_EQ(r.accept_opened(decoded(world(5, 40)), session).error().kind,
              ErrorKind::SequenceRejected);
    EXPECT_EQ(r.accept_opened(decoded(world(5, 39)), session).error().kind,
              ErrorKind::SequenceRejected);
    // Sequences 40 and 39 were stopped by the floor and left no trace in the window.
    EXPECT_EQ(window.highest(), 0u);
    EXPECT_EQ(r.accept_opened(decoded(world(5, 41)), session),
              world_outcome(ChunkAssemblyOutcome::Complete));
    // Sequence 41 is above the floor, so this time it is the window that refuses it, as a repeat.
    // Tick 6 is newer and would not be stale.
    EXPECT_EQ(r.accept_opened(decoded(world(6, 41)), session).error().kind,
              ErrorKind::SequenceRejected);
    EXPECT_EQ(
        r.accept_opened(decoded(world(6, 42, other_token_by_one_byte())), session).error().kind,
        ErrorKind::SessionTokenMismatch);
    // The floor comparison wraps like every sequence comparison.
    InboundSequenceWindow wrapped;
    const OfficialSessionView late{samples::token(), 0xFFFFFFF0u, wrapped, 1, 0};
    // From 0xFFFFFFF0 it takes 16 steps to wrap to 0 and 3 more to reach 3, so sequence 3 lies 19
    // ahead of the floor. A plain less-than would refuse it.
    EXPECT_TRUE(r.accept_opened(decoded(world(7, 3)), late));
}

TEST(OfficialSnapshotReceiver, AlignEliminationsTable) {
    // 2^63, one more than kMax63 and so the first value that no longer fits a signed 64-bit field.
    const std::uint64_t top = 0x8000000000000000u;
    struct Row {
        std::uint64_t epoch, cursor;
        bool ok;
    };
    // An epoch must lie in 1 to 2^63 - 1 and a cursor in 0 to 2^63 - 1. The rows sit on both sides
    // of these limits.
    const Row rows[] = {
        {0, 0, false}, {top, 0, false}, {1, top, false}, {1, 0, true}, {kMax63, kMax63, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.epoch << " " << row.cursor);
        // A new receiver for each row, so that an epoch taken by one row cannot influence the
        // next.
        OfficialSnapshotReceiver r;
        const auto result = r.align_eliminations(row.epoch, row.cursor);
        EXPECT_EQ(result.has_value(), row.ok);
        if (!row.ok) {
            EXPECT_EQ(result.error(),
                      SnapshotReceiveError::from_codec(ProtocolCodecError::malformed()));
            // A refused alignment changes nothing: the epoch is still the 0 of a new receiver.
            EXPECT_EQ(r.elimination_epoch(), 0u);
        }
    }
}

TEST(OfficialSnapshotReceiver, NewEliminationEpochDropsPendingAndTheSameEpochOnlyMovesForward) {
    Trusted t;
    t.config = config_with(2, 0);
    // Queues eliminations 1 and 2 of epoch 2, which puts the cursor at 2.
    ASSERT_TRUE(t.accept(encode(elimination_frame(2, 1, 2, false, 1, 2), {1})));
    ASSERT_EQ(t.receiver.elimination_receiver().pending(), 2u);
    // Cursor 1 lies behind 2. The call succeeds but the cursor stays, so a repeated older
    // configuration does no harm to progress.
    ASSERT_TRUE(t.receiver.align_eliminations(2, 1));
    EXPECT_EQ(t.receiver.elimination_cursor(), 2u);
    // Moving forward within the epoch skips to 9 and still keeps the two queued eliminations.
    ASSERT_TRUE(t.receiver.align_eliminations(2, 9));
    EXPECT_EQ(t.receiver.elimination_cursor(), 9u);
    EXPECT_EQ(t.receiver.elimination_receiver().pending(), 2u);
    // Sequences of different epochs are not comparable, so the cursor is set to 4 although it
    // stood at 9, and what was queued under epoch 2 is dropped.
    ASSERT_TRUE(t.receiver.align_eliminations(3, 4));
    EXPECT_EQ(t.receiver.elimination_epoch(), 3u);
    EXPECT_EQ(t.receiver.elimination_cursor(), 4u);
    EXPECT_EQ(t.receiver.elimination_receiver().pending(), 0u);
}

TEST(OfficialSnapshotReceiver, LatestSnapshotTickIsZeroWhenNewAndReachesTheLargestTick) {
    Trusted t;
    EXPECT_EQ(t.receiver.latest_snapshot_tick(), 0u);
    ASSERT_TRUE(t.accept(encode(projectile_chunk(kMax63, 0, 1, {projectile(1)}), {1})));
    // The world message arrives later but with the smaller tick 500, so the result must be the
    // maximum and not the tick received last.
    ASSERT_TRUE(t.accept(world(500, 2)));
    EXPECT_EQ(t.receiver.latest_snapshot_tick(), kMax63);
}

TEST(OfficialSnapshotReceiver, ResetEmptiesEverythingAndKeepsCapacity) {
    Trusted t;
    t.config = config_with(2, 0);
    // One message for each store that reset has to empty: the world frame, the eliminations and
    // the projectile events.
    ASSERT_TRUE(t.accept(world(30, 1)));
    ASSERT_TRUE(t.accept(encode(elimination_frame(2, 1, 1, false, 1, 1), {2})));
    ASSERT_TRUE(t.accept(encode(event_frame(30, {replicated_event(8)}), {3})));
    t.receiver.reset();
    EXPECT_FALSE(t.receiver.latest_world_frame());
    EXPECT_EQ(t.receiver.latest_snapshot_tick(), 0u);
    EXPECT_EQ(t.receiver.elimination_epoch(), 0u);
    EXPECT_EQ(t.receiver.elimination_cursor(), 0u);
    EXPECT_EQ(t.receiver.elimination_receiver().capacity(), 128u);
    EXPECT_FALSE(t.receiver.take_elimination());
    EXPECT_FALSE(t.receiver.take_projectile_event());
    // The same tick is new again after a reset.
    InboundSequenceWindow fresh;
    // Sequence 1 is already in t.window, which belongs to the caller and is not cleared by the
    // receiver's reset. Without a fresh window this message would be refused as a replay.
    EXPECT_EQ(t.receiver.accept_trusted(world(30, 1), t.config, fresh),
              world_outcome(ChunkAssemblyOutcome::Complete));
}

// ---- A document assembled once: the gate's receiver assembles and decodes it, another takes it.

TEST(OfficialSnapshotReceiver, AssembledChunkSaysWhatTheAssemblerDidAndPointsAtTheDocument) {
    Trusted t;
    const auto state = samples::full_strategic_state(samples::StrategicLoad::Quiet);
    const auto encoded = must(StrategicStateCodec::encode(state));
    // At least two chunks are needed for the Incomplete branch below to run.
    ASSERT_GT(encoded.chunk_count(), 1u);
    const std::int64_t tick = static_cast<std::int64_t>(state.match().tick);
    for (std::uint8_t i = 0; i < encoded.chunk_count(); ++i) {
        SCOPED_TRACE(int{i});
        const auto outcome = t.accept(
            encode_strategic(must(encoded.chunk(4, tick, i)), {static_cast<std::uint32_t>(i + 1)}));
        ASSERT_TRUE(outcome);
        const auto assembled = t.receiver.assembled_chunk(*outcome);
        ASSERT_TRUE(assembled);
        EXPECT_EQ(assembled->lobby, nullptr);
        if (i + 1 < encoded.chunk_count()) {
            EXPECT_EQ(assembled->assembly, ChunkAssemblyOutcome::Incomplete);
            EXPECT_EQ(assembled->strategic, nullptr);
        } else {
            EXPECT_EQ(assembled->assembly, ChunkAssemblyOutcome::Complete);
            // Compares addresses: the pointer leads to the receiver's own stored state and not to
            // a copy. It must therefore be used before the receiver replaces or drops that state.
            EXPECT_EQ(assembled->strategic, &*t.receiver.latest_strategic_state());
        }
    }
    // A chunk of the completed document again: stale, with no document.
    const auto stale = t.accept(encode_strategic(must(encoded.chunk(4, tick, 0)), {90}));
    ASSERT_TRUE(stale);
    const auto refused = t.receiver.assembled_chunk(*stale);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->assembly, ChunkAssemblyOutcome::Stale);
    // The receiver still holds the completed state, yet a stale chunk must not hand it out again
    // as if it had just been finished.
    EXPECT_EQ(refused->strategic, nullptr);

    const auto lobby = must(LobbyStateCodec::encode(samples::lobby_state(samples::Form::Minimal)));
    // One chunk makes the single accept below complete the lobby document.
    ASSERT_EQ(lobby.chunk_count(), 1u);
    const auto completed = t.accept(encode_lobby(must(lobby.chunk(3, 5, 0)), {91}));
    ASSERT_TRUE(completed);
    const auto lobby_chunk = t.receiver.assembled_chunk(*completed);
    ASSERT_TRUE(lobby_chunk);
    EXPECT_EQ(lobby_chunk->assembly, ChunkAssemblyOutcome::Complete);
    EXPECT_EQ(lobby_chunk->lobby, &*t.receiver.latest_lobby_state());
    EXPECT_EQ(lobby_chunk->strategic, nullptr);

    // Nothing for the other kinds.
    const auto frame = t.accept(world(30, 92));
    ASSERT_TRUE(frame);
    EXPECT_FALSE(t.receiver.assembled_chunk(*frame));
}

// The second receiver is given chunks whose payload is no document at all (or another
// document's), each with what the gate assembled: it takes the gate's answers and document as
// they are, and its own assemblers never see a slice.
TEST(OfficialSnapshotReceiver, AnAssembledChunkIsTakenAsItIsWithoutAssemblingOrDecodingAgain) {
    Trusted t;
    const auto state = samples::full_strategic_state(samples::StrategicLoad::Quiet);
    const auto lobby = samples::lobby_state(samples::Form::Maximal);
    // Two slices of 0xFF, a full one and a short one: no document.
    const auto junk = [](std::int64_t tick, std::uint8_t index) {
        // Slice 0 fills kPayloadChunkBytes and slice 1 has 20 bytes, so the two are shaped like a
        // payload cut into two chunks.
        const std::size_t length =
            index == 0 ? drav_protocol::snapshot_payload::kPayloadChunkBytes : 20;
        return payload_chunk(1, tick, index, 2, length, 0xFF);
    };
    const auto first = t.receiver.accept_trusted(
        decoded(encode_strategic(junk(5, 0), {1})),
        AssembledChunk{.assembly = ChunkAssemblyOutcome::Incomplete}, t.config, t.window);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, OutcomeKind::StrategicPayload);
    EXPECT_EQ(first->assembly, ChunkAssemblyOutcome::Incomplete);
    EXPECT_FALSE(t.receiver.latest_strategic_state());
    // The receiver reports a duplicate because it was told so; its own assembler has not seen the
    // first copy.
    const auto duplicate = t.receiver.accept_trusted(
        decoded(encode_strategic(junk(5, 0), {2})),
        AssembledChunk{.assembly = ChunkAssemblyOutcome::DuplicateChunk}, t.config, t.window);
    EXPECT_EQ(duplicate->assembly, ChunkAssemblyOutcome::DuplicateChunk);
    // The state can only come from the pointer, since the slices hold junk. The ticks checked
    // below are those of the document, not the 5 of the chunks.
    const auto last = t.receiver.accept_trusted(
        decoded(encode_strategic(junk(5, 1), {3})),
        AssembledChunk{.assembly = ChunkAssemblyOutcome::Complete, .strategic = &state}, t.config,
        t.window);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->kind, OutcomeKind::StrategicPayload);
    EXPECT_EQ(last->assembly, ChunkAssemblyOutcome::Complete);
    ASSERT_TRUE(t.receiver.latest_strategic_state());
    EXPECT_EQ(*t.receiver.latest_strategic_state(), state);
    EXPECT_EQ(t.receiver.latest_strategic_tick(), state.match().tick);
    EXPECT_EQ(t.receiver.latest_snapshot_tick(), state.match().tick);

    // Only slice 0 of 2 is ever sent for the lobby, and the answer is still Complete, because the
    // given assembly result decides.
    const auto whole = t.receiver.accept_trusted(
        decoded(encode_lobby(junk(6, 0), {4})),
        AssembledChunk{.assembly = ChunkAssemblyOutcome::Complete, .lobby = &lobby}, t.config,
        t.window);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->kind, OutcomeKind::LobbyPayload);
    EXPECT_EQ(whole->assembly, ChunkAssemblyOutcome::Complete);
    ASSERT_TRUE(t.receiver.latest_lobby_state());
    EXPECT_EQ(*t.receiver.latest_lobby_state(), lobby);

    // Empty keys, no payload and no refusals in either assembler show that no slice went through
    // them.
    for (const auto* assembler :
         {&t.receiver.strategic_assembler(), &t.receiver.lobby_assembler()}) {
        EXPECT_FALSE(assembler->last_key());
        EXPECT_FALSE(assembler->pending_key());
        EXPECT_FALSE(assembler->completed_payload());
        EXPECT_EQ(assembler->refusals(), AssemblyRefusals{});
    }
}

TEST(OfficialSnapshotReceiver, AnAssembledChunkStillPassesTheSessionAndTheWindowFirst) {
    Trusted t;
    const auto state = samples::full_strategic_state(samples::StrategicLoad::Quiet);
    const AssembledChunk complete{.assembly = ChunkAssemblyOutcome::Complete, .strategic = &state};
    const auto chunk = payload_chunk(1, 5, 0, 1, 20, 0xFF);
    // A finished document does not excuse a foreign token: the session check comes before the
    // document is looked at.
    const auto stranger =
        t.receiver.accept_trusted(decoded(encode_strategic(chunk, {1, other_token_by_one_byte()})),
                                  complete, t.config, t.window);
    EXPECT_EQ(stranger.error(), SnapshotReceiveError::of(ErrorKind::SessionTokenMismatch));
    // Uses up sequence 2 with a world message, so the strategic chunk that follows under 2 is a
    // replay even though it is of another kind.
    ASSERT_TRUE(t.receiver.accept_trusted(decoded(world(4, 2)), t.config, t.window));
    const auto replay = t.receiver.accept_trusted(decoded(encode_strategic(chunk, {2})), complete,
                                                  t.config, t.window);
    EXPECT_EQ(replay.error(), SnapshotReceiveError::of(ErrorKind::SequenceRejected));
    EXPECT_FALSE(t.receiver.latest_strategic_state());

    // A completed chunk without its document, or with the other kind's, is malformed.
    const auto lobby = samples::lobby_state(samples::Form::Minimal);
    // The chunk is strategic but only the lobby pointer is set, so the document that its kind
    // calls for is null.
    const auto missing = t.receiver.accept_trusted(
        decoded(encode_strategic(chunk, {3})),
        AssembledChunk{.assembly = ChunkAssemblyOutcome::Complete, .lobby = &lobby}, t.config,
        t.window);
    EXPECT_EQ(missing.error(), SnapshotReceiveError::from_codec(ProtocolCodecError::malformed()));
    const auto bare = t.receiver.accept_trusted(
        decoded(encode_lobby(chunk, {4})),
        AssembledChunk{.assembly = ChunkAssemblyOutcome::Complete}, t.config, t.window);
    EXPECT_EQ(bare.error(), SnapshotReceiveError::from_codec(ProtocolCodecError::malformed()));
    EXPECT_FALSE(t.receiver.latest_strategic_state());
    EXPECT_FALSE(t.receiver.latest_lobby_state());

    // Any other message is accepted as it would be without.
    EXPECT_EQ(t.receiver.accept_trusted(decoded(world(9, 5)), complete, t.config, t.window),
              world_outcome(ChunkAssemblyOutcome::Complete));
    // The strategic document passed along with a world message is ignored and must not be stored.
    EXPECT_FALSE(t.receiver.latest_strategic_state());
}

TEST(OfficialSnapshotReceiver, DebugFormsNameTheVariants) {
    std::ostringstream out;
    out << SnapshotReceiveError::of(ErrorKind::SequenceRejected) << ' '
        << SnapshotReceiveError::of(ErrorKind::StrategicTickMismatch) << ' '
        << SnapshotReceiveError::from_codec(ProtocolCodecError::malformed()) << ' '
        << world_outcome(ChunkAssemblyOutcome::Stale);
    // The text is compared exactly: a codec error prints its inner error in parentheses, and a
    // world outcome its assembly answer.
    EXPECT_EQ(out.str(),
              "SequenceRejected StrategicTickMismatch "
              "Codec(ProtocolCodecError { kind: Malformed }) World(Stale)");
}

}  // namespace
}  // namespace snapshot_receiver_test
}  // namespace drav_client_network
