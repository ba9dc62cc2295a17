/*
 * Checks the three small primitives that guard shared state: byte budgets with move-only style
 * reservations, a cancellation flag and a borrow cell. A reservation charges the budget when it is
 * granted and gives the bytes back when it is shrunk, reset, overwritten or destroyed, so the
 * tests follow used() through each of these. The threaded test stresses the same accounting under
 * contention, and the cell test shows that conflicting borrows are refused, not waited for.
 */
#include "drav_residency/budget.h"
#include "drav_residency/borrow_cell.h"
#include "drav_residency/cancellation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace budget_test {

namespace {

using drav_residency::Budget;
using drav_residency::ResourceError;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(Budget, ReservationTable) {
    struct Case {
        const char* name;
        std::uint64_t limit;
        std::uint64_t already;
        std::uint64_t amount;
        bool accepted;
    };
    // In the overflow row kMax - 5 + 6 wraps to 0, so a check written as used + amount <= limit
    // would wrongly accept it.
    const Case cases[] = {
        {"fits exactly", 100, 40, 60, true},
        {"one over the limit", 100, 40, 61, false},
        {"zero at a full budget", 100, 100, 0, true},
        {"zero at limit zero", 0, 0, 0, true},
        {"anything at limit zero", 0, 0, 1, false},
        {"sum overflows", kMax, kMax - 5, 6, false},
        {"maximum at the maximum limit", kMax, 0, kMax, true},
        {"amount above the limit", 10, 0, 11, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto budget = Budget::create(c.limit);
        // Stays alive until the end of the iteration, so its bytes still count when the second
        // amount is tried.
        auto first = budget->reserve(c.already);
        ASSERT_TRUE(first.has_value());
        auto second = budget->reserve(c.amount);
        EXPECT_EQ(second.has_value(), c.accepted);
        if (second) {
            EXPECT_EQ(budget->used(), c.already + c.amount);
        } else {
            EXPECT_EQ(second.error(), ResourceError::Budget);
            // A refusal must leave the total as it was, with no partial charge.
            EXPECT_EQ(budget->used(), c.already);
        }
    }
}

TEST(Budget, DroppedShrunkAndMovedReservationsGiveBytesBackOnce) {
    auto budget = Budget::create(1000);
    {
        auto reservation = budget->reserve(700);
        ASSERT_TRUE(reservation.has_value());
        reservation->shrink_to(300);
        EXPECT_EQ(reservation->amount(), 300u);
        EXPECT_EQ(budget->used(), 300u);
        reservation->shrink_to(500);  // never grows
        EXPECT_EQ(budget->used(), 300u);
        // The charge moves with the object. The source drops to 0, so its destructor has nothing
        // to return and the bytes are not given back twice.
        drav_residency::Reservation moved = std::move(*reservation);
        EXPECT_EQ(reservation->amount(), 0u);
        EXPECT_EQ(budget->used(), 300u);
        drav_residency::Reservation other = *budget->reserve(100);
        other = std::move(moved);  // gives back the 100 it held
        EXPECT_EQ(budget->used(), 300u);
    }
    // Three objects have gone out of scope, but just one of them still held bytes.
    EXPECT_EQ(budget->used(), 0u);
}

TEST(Budget, ConcurrentReservationsNeverPassTheLimitAndAllComeBack) {
    // Eight slots of up to 1999 bytes can ask for 15992, so refusals are certain to be possible.
    constexpr std::uint64_t kLimit = 3000;  // below what one thread alone asks for
    auto budget = Budget::create(kLimit);
    std::vector<std::thread> threads;
    std::atomic<int> refusals{0};
    std::atomic<bool> over{false};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // A different seed per thread gives each one its own repeatable sequence.
            std::uint64_t state = 77u + static_cast<std::uint64_t>(t);
            std::vector<drav_residency::Reservation> held(8);
            for (int i = 0; i < 100'000; ++i) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                // Uses high bits because the low bits of this kind of generator repeat with short
                // periods. The slot comes from bits 33 to 35 and the size from bit 40 upwards, so
                // the two do not share bits.
                auto& slot = held[(state >> 33) % held.size()];
                // An amount of 0 marks a free slot, so a granted reservation of zero bytes is
                // treated as free too.
                if (slot.amount() != 0) {
                    slot.reset();
                } else if (auto r = budget->reserve((state >> 40) % 2000)) {
                    slot = std::move(*r);
                } else {
                    refusals.fetch_add(1);
                }
                // Sampled while other threads reserve, so an overshoot that is later rolled back
                // could be caught as well.
                if (budget->used() > kLimit) over = true;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(over.load());
    EXPECT_GT(refusals.load(), 0);
    // Each thread's held vector is destroyed before join returns, so whatever was still reserved
    // has come back.
    EXPECT_EQ(budget->used(), 0u);
}

TEST(Cancellation, CheckFailsOnceCancelled) {
    drav_residency::Cancellation flag;
    EXPECT_FALSE(flag.is_cancelled());
    EXPECT_TRUE(flag.check().has_value());
    flag.cancel();
    EXPECT_TRUE(flag.is_cancelled());
    EXPECT_EQ(flag.check().error(), ResourceError::Cancelled);
}

TEST(BorrowCell, ConflictsAnswerBusyAndGuardsRelease) {
    drav_residency::BorrowCell cell;
    {
        auto first = cell.try_shared();
        auto second = cell.try_shared();
        ASSERT_TRUE(first && second);
        // Shared borrows coexist, but an exclusive one needs the cell free. The call answers at
        // once and does not wait.
        EXPECT_EQ(cell.try_exclusive().error(), ResourceError::Busy);
    }
    {
        auto exclusive = cell.try_exclusive();
        ASSERT_TRUE(exclusive.has_value());
        EXPECT_EQ(cell.try_shared().error(), ResourceError::Busy);
        EXPECT_EQ(cell.try_exclusive().error(), ResourceError::Busy);
    }
    // The refused attempts above must leave no count behind, or the cell would stay borrowed for
    // good.
    EXPECT_FALSE(cell.borrowed());
    EXPECT_TRUE(cell.try_exclusive().has_value());
}

}  // namespace

}  // namespace budget_test
