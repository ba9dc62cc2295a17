// The journal's record and frame_after allocate nothing.

#include "drav_server/elimination_journal.h"

#include <gtest/gtest.h>

#include "drav_test/alloc_counter.h"

namespace journal_alloc_test {

namespace {

using namespace drav_server;
using drav_test::CountAllocations;

// The record and its names are built before the counter starts, so only the journal's own work is
// counted.
TEST(JournalAllocations, RecordAndFrameAfterAllocateNothing) {
    OfficialEliminationJournal journal;
    const EliminationRecord parts{
        .server_tick = 900,
        .impact =
            *drav_protocol::EliminationDestructionImpact::try_new({1, 2, 3}, {0, 1000, 0}, 40),
        .seed = 7,
        .attacker = drav_gameplay::PlayerId{1},
        .attacker_name = *drav_protocol::ProtocolText<64>::try_new("attacker"),
        .relation = drav_protocol::EliminationRelation::Team,
        .weapon = drav_protocol::EliminationWeapon::ShieldBeam,
        .victim = drav_gameplay::PlayerId{2},
        .victim_name = *drav_protocol::ProtocolText<64>::try_new("victim")};
    CountAllocations counter;
    // 300 records overrun the 128-event ring, so overwriting old entries is measured as well as
    // filling empty ones.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(journal.record(parts));
    // Cursors run 0, 7, 14 up to 294. The early ones lie before the retained window, which starts
    // at 173, and the last still has 295 to 300 ahead of it, so each call must yield a frame.
    for (std::uint64_t cursor = 0; cursor < 300; cursor += 7) {
        const auto frame = journal.frame_after(1, cursor);
        ASSERT_TRUE(frame && *frame);
    }
    ASSERT_EQ(journal.prepare_arena_transition(), 2u);
    ASSERT_TRUE(journal.record(parts));
    EXPECT_EQ(counter.count(), 0u);
}

}  // namespace

}  // namespace journal_alloc_test
