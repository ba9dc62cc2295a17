/*
 * Pins down how the weapon journals number, keep and find their records. An append stamps its
 * record with the next sequence, starting at 1, and stores it in a ring of 100 places, so a lookup
 * by sequence succeeds only while that record has not been overwritten. The tests follow a journal
 * from empty, through its first wrap, to the top of the 64-bit range, where appends are refused.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "drav_runtime/combat_world.h"
#include "drav_runtime/plasma_weapon_events.h"
#include "drav_runtime/weapon_event_journal.h"

namespace drav_runtime {
namespace weapon_event_journal_test {

namespace {

// A journal may report this value as its next sequence but gives it to no record, so the highest
// stamp is kLast - 1.
constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();

PlasmaLaunchEvent launch_from(std::uint8_t projectile) {
    PlasmaLaunchEvent event;
    event.projectile_id = projectile;
    event.server_tick = 1000 + projectile;
    return event;
}

TEST(WeaponEventJournal, EmptyJournalHasNoLatestAndNoFirstRecord) {
    const PlasmaLaunchJournal journal;
    EXPECT_EQ(journal.next_sequence(), 1u);
    EXPECT_FALSE(journal.latest());
    EXPECT_FALSE(journal.lookup(0));
    EXPECT_FALSE(journal.lookup(1));
}

TEST(WeaponEventJournal, OneAppendIsLatestWithSequenceOne) {
    PlasmaLaunchJournal journal;
    ASSERT_EQ(journal.append(launch_from(7)), 1u);
    const auto latest = journal.latest();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->event_sequence, 1u);
    EXPECT_EQ(latest->projectile_id, 7);
    EXPECT_EQ(journal.lookup(1), latest);
    EXPECT_FALSE(journal.lookup(2));  // beyond the last written
}

// Sequence s lives at index (s - 1) % 100, so 1, 101 and 201 share index 0. A lookup must
// therefore compare the stored sequence too, or asking for 1 or 201 here would return record 101.
TEST(WeaponEventJournal, The101stLaunchOverwritesIndexZero) {
    PlasmaLaunchJournal journal;
    for (std::uint8_t i = 0; i < 100; ++i)
        ASSERT_TRUE(journal.append(launch_from(i)));
    ASSERT_TRUE(journal.lookup(1));
    EXPECT_EQ(journal.lookup(1)->projectile_id, 0);
    ASSERT_EQ(journal.append(launch_from(200)), 101u);
    EXPECT_FALSE(journal.lookup(1));
    ASSERT_TRUE(journal.lookup(101));
    EXPECT_EQ(journal.lookup(101)->projectile_id, 200);
    EXPECT_EQ(journal.entries()[0].event_sequence, 101u);
    EXPECT_EQ(journal.entries()[1].event_sequence, 2u);
    EXPECT_EQ(journal.latest()->event_sequence, 101u);
    EXPECT_FALSE(journal.lookup(201));  // same index, not written yet
}

TEST(WeaponEventJournal, RecordsNamedSequenceAreStampedToo) {
    PlasmaRetirementJournal journal;
    PlasmaRetirementRecord record;
    record.sequence = 99;  // overwritten by the journal
    record.projectile_id = 4;
    ASSERT_EQ(journal.append(record), 1u);
    EXPECT_EQ(journal.lookup(1)->sequence, 1u);
    EXPECT_FALSE(journal.lookup(99));
}

TEST(WeaponEventJournal, LastSequenceRefusesAndWritesNothing) {
    auto journal = CombatEliminationJournal::starting_at(kLast - 1);
    ASSERT_EQ(journal.append(CombatEliminationEvent{}), kLast - 1);
    EXPECT_TRUE(journal.exhausted());
    // Copied after the last accepted append, so the comparison below shows that the refused one
    // left the stored entries alone.
    const auto before = journal;
    EXPECT_EQ(journal.append(CombatEliminationEvent{}), std::unexpected(WeaponJournalOverflow{}));
    EXPECT_EQ(journal.next_sequence(), kLast);
    EXPECT_TRUE(
        std::equal(journal.entries().begin(), journal.entries().end(), before.entries().begin()));
    ASSERT_TRUE(journal.latest());
    EXPECT_EQ(journal.latest()->event_sequence, kLast - 1);
}

}  // namespace
}  // namespace weapon_event_journal_test
}  // namespace drav_runtime
