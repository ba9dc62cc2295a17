// The elimination journal: stamping, the 128-event ring, frames after a cursor, epochs.

#include "drav_server/elimination_journal.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace elimination_journal_test {

namespace {

using namespace drav_server;
using drav_gameplay::PlayerId;
using drav_protocol::EliminationEventError;
using drav_protocol::EliminationRelation;
using drav_protocol::EliminationWeapon;
using drav_protocol::ProtocolText;

// Builds a record the journal accepts: an enemy relation with both attacker fields set. Tests that
// need a refusal start from it and spoil one aspect.
EliminationRecord record_for(std::uint64_t tick) {
    return {.server_tick = tick,
            .impact = std::nullopt,
            .seed = static_cast<std::uint32_t>(tick * 3),
            .attacker = PlayerId{2},
            .attacker_name = *ProtocolText<64>::try_new("attacker"),
            .relation = EliminationRelation::Enemy,
            .weapon = EliminationWeapon::Plasma,
            .victim = PlayerId{5},
            .victim_name = *ProtocolText<64>::try_new("victim")};
}

// Ticks follow the sequence, so the first record of a new journal has tick 1001. A failed ASSERT
// leaves only this helper, not the calling test.
void record_n(OfficialEliminationJournal& journal, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_TRUE(journal.record(record_for(1000 + journal.next_sequence())));
}

std::vector<std::uint64_t> sequences(const drav_protocol::EliminationEventFrame& frame) {
    std::vector<std::uint64_t> out;
    for (const auto& event : frame.events())
        out.push_back(event.sequence());
    return out;
}

// The first and last fields describe the window the journal retains, not the events in the frame.
// A frame may hold 3 to 6 while the window is 3 to 130.
struct Expected {
    std::vector<std::uint64_t> sequences;
    std::uint64_t first;
    std::uint64_t last;
    bool lost;
};

// An empty expectation means that the call succeeds but has no frame to send. That differs from an
// error, which fails the first assertion.
void expect_frame(const OfficialEliminationJournal& journal, std::uint64_t epoch,
                  std::uint64_t cursor, const std::optional<Expected>& expected) {
    SCOPED_TRACE(testing::Message() << "epoch " << epoch << " cursor " << cursor);
    const auto frame = journal.frame_after(epoch, cursor);
    ASSERT_TRUE(frame) << frame.error();
    if (!expected) {
        EXPECT_FALSE(*frame);
        return;
    }
    ASSERT_TRUE(*frame);
    const auto& f = **frame;
    EXPECT_EQ(sequences(f), expected->sequences);
    EXPECT_EQ(f.epoch(), epoch);
    EXPECT_EQ(f.retained_first(), expected->first);
    EXPECT_EQ(f.retained_last(), expected->last);
    EXPECT_EQ(f.history_lost(), expected->lost);
    for (const auto& event : f.events())
        EXPECT_EQ(event.epoch(), epoch);
}

// An empty journal reports a first retained sequence of 1 and a last of 0, so first is one past
// last. A foreign epoch is answered with no frame, not with an error.
TEST(EliminationJournal, NewJournalHasNothingToSend) {
    const OfficialEliminationJournal journal;
    EXPECT_EQ(journal.epoch(), 1u);
    EXPECT_EQ(journal.next_sequence(), 1u);
    EXPECT_EQ(journal.last_recorded_sequence(), 0u);
    EXPECT_EQ(journal.first_retained_sequence(), 1u);
    expect_frame(journal, 1, 0, std::nullopt);
    expect_frame(journal, 2, 0, std::nullopt);
}

TEST(EliminationJournal, RecordStampsEpochAndSequence) {
    OfficialEliminationJournal journal;
    const auto first = journal.record(record_for(900));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->epoch(), 1u);
    EXPECT_EQ(first->sequence(), 1u);
    EXPECT_EQ(first->fields().server_tick, 900u);
    EXPECT_EQ(first->fields().victim_name.as_str(), "victim");
    const auto second = journal.record(record_for(903));
    EXPECT_EQ(second->sequence(), 2u);
    EXPECT_EQ(journal.size(), 2u);
}

// The cursor is the last sequence already received, so cursor 2 yields only event 3. Cursors at or
// past the newest event get nothing.
TEST(EliminationJournal, ThreeRecords) {
    OfficialEliminationJournal journal;
    record_n(journal, 3);
    expect_frame(journal, 1, 0, Expected{{1, 2, 3}, 1, 3, false});
    expect_frame(journal, 1, 2, Expected{{3}, 1, 3, false});
    expect_frame(journal, 1, 3, std::nullopt);
    expect_frame(journal, 1, 4, std::nullopt);
    expect_frame(journal, 2, 0, std::nullopt);
}

TEST(EliminationJournal, TheRingKeepsTheNewest128) {
    OfficialEliminationJournal journal;
    record_n(journal, 128);
    EXPECT_EQ(journal.first_retained_sequence(), 1u);
    // A frame carries at most four events, so 128 waiting events still produce only 1 to 4.
    expect_frame(journal, 1, 0, Expected{{1, 2, 3, 4}, 1, 128, false});
    record_n(journal, 2);
    EXPECT_EQ(journal.size(), 128u);
    EXPECT_EQ(journal.first_retained_sequence(), 3u);
    EXPECT_EQ(journal.last_recorded_sequence(), 130u);
    // After 130 records: 3..6 with the window 3..130, history lost below cursor 2.
    expect_frame(journal, 1, 0, Expected{{3, 4, 5, 6}, 3, 130, true});
    // History is lost when the event right after the cursor is gone. Cursor 1 needs event 2, which
    // was overwritten, while cursor 2 needs event 3, the oldest one kept.
    expect_frame(journal, 1, 1, Expected{{3, 4, 5, 6}, 3, 130, true});
    expect_frame(journal, 1, 2, Expected{{3, 4, 5, 6}, 3, 130, false});
    expect_frame(journal, 1, 100, Expected{{101, 102, 103, 104}, 3, 130, false});
    expect_frame(journal, 1, 128, Expected{{129, 130}, 3, 130, false});
    expect_frame(journal, 1, 129, Expected{{130}, 3, 130, false});
    expect_frame(journal, 1, 130, std::nullopt);
    // Many more: the ring wraps again and again and stays consecutive.
    record_n(journal, 1000);
    // 1130 records have now been made, so the window starts at 1130 - 128 + 1 = 1003.
    expect_frame(journal, 1, 0, Expected{{1003, 1004, 1005, 1006}, 1003, 1130, true});
    expect_frame(journal, 1, 1127, Expected{{1128, 1129, 1130}, 1003, 1130, false});
}

// Follows a receiver that has caught up at 10. Six more events arrive as two frames, 11 to 14 and
// then 15 to 16, with the cursor moved to the last event received.
TEST(EliminationJournal, CursorTenThenFourteen) {
    OfficialEliminationJournal journal;
    record_n(journal, 10);
    expect_frame(journal, 1, 10, std::nullopt);
    record_n(journal, 6);
    expect_frame(journal, 1, 10, Expected{{11, 12, 13, 14}, 1, 16, false});
    expect_frame(journal, 1, 14, Expected{{15, 16}, 1, 16, false});
}

// Reading does not consume events, so one journal can answer the same cursor repeatedly with equal
// frames.
TEST(EliminationJournal, FrameAfterChangesNothing) {
    OfficialEliminationJournal journal;
    record_n(journal, 6);
    const auto once = journal.frame_after(1, 1);
    const auto again = journal.frame_after(1, 1);
    ASSERT_TRUE(once && *once && again && *again);
    EXPECT_EQ(**once, **again);
    EXPECT_EQ(journal.next_sequence(), 7u);
    EXPECT_EQ(journal.size(), 6u);
}

// A transition empties the ring and restarts sequences at 1, so a sequence identifies an event
// only together with its epoch. A cursor from the old epoch gets nothing even though the new one
// holds an event.
TEST(EliminationJournal, ArenaTransitionStartsANewEpoch) {
    OfficialEliminationJournal journal;
    record_n(journal, 5);
    EXPECT_EQ(journal.prepare_arena_transition(), 2u);
    EXPECT_EQ(journal.epoch(), 2u);
    EXPECT_EQ(journal.size(), 0u);
    EXPECT_EQ(journal.last_recorded_sequence(), 0u);
    expect_frame(journal, 2, 0, std::nullopt);
    // Tick 50 is lower than the ticks 1001 to 1005 recorded before, and it is still accepted in
    // the new epoch.
    const auto event = journal.record(record_for(50));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->epoch(), 2u);
    EXPECT_EQ(event->sequence(), 1u);
    expect_frame(journal, 1, 0, std::nullopt);
    expect_frame(journal, 2, 0, Expected{{1}, 1, 1, false});
    EXPECT_EQ(journal.prepare_arena_transition(), 3u);
}

TEST(EliminationJournal, ARefusedRecordChangesNothing) {
    OfficialEliminationJournal journal;
    record_n(journal, 2);
    const auto before = journal.frame_after(1, 0);
    auto unattributed_enemy = record_for(7);
    // Both attacker fields are cleared together, so the pair stays consistent and the refusal
    // comes from the enemy relation lacking an attacker.
    unattributed_enemy.attacker.reset();
    unattributed_enemy.attacker_name.reset();
    const auto refused = journal.record(unattributed_enemy);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), EliminationJournalError::event(EliminationEventError::Relation));
    auto late = record_for(7);
    // 2 to the power 63 does not fit a signed 64-bit integer, and the event refuses it as a server
    // tick.
    late.server_tick = std::uint64_t{1} << 63;
    EXPECT_EQ(journal.record(late).error(),
              EliminationJournalError::event(EliminationEventError::ServerTick));
    auto half = record_for(7);
    // Only the name is removed here. An attacker id without its name is reported as an identity
    // error, not a relation error.
    half.attacker_name.reset();
    EXPECT_EQ(journal.record(half).error(),
              EliminationJournalError::event(EliminationEventError::AttackerIdentity));
    EXPECT_EQ(journal.next_sequence(), 3u);
    EXPECT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal.frame_after(1, 0), before);
    // The three refusals used up no sequence: after events 1 and 2 the next accepted record is 3,
    // so receivers see no gap.
    EXPECT_EQ(journal.record(record_for(8))->sequence(), 3u);
}

// An error that wraps an event error prints the inner name in parentheses, while sequence
// exhaustion has no inner value and prints alone.
TEST(EliminationJournal, ErrorDebugForms) {
    const auto shown = [](const EliminationJournalError& e) {
        std::ostringstream out;
        out << e;
        return out.str();
    };
    EXPECT_EQ(shown(EliminationJournalError::sequence_exhausted()), "SequenceExhausted");
    EXPECT_EQ(shown(EliminationJournalError::event(EliminationEventError::Relation)),
              "Event(Relation)");
    EXPECT_EQ(shown(EliminationJournalError::event(EliminationEventError::DestructionImpact)),
              "Event(DestructionImpact)");
}

}  // namespace

}  // namespace elimination_journal_test
