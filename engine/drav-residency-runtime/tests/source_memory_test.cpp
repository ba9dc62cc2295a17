/*
 * Checks how reservations made through a SourceMemoryOwner's handle charge a shared Budget. Each
 * test builds its own budget and owner, reserves through the handle and then reads the bytes in
 * use. Two limits apply side by side, the budget's bytes and a count of outstanding reservations,
 * and a reservation may outlive the owner.
 */
#include "drav_residency/source_memory_owner.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace source_memory_test {

namespace {

using drav_residency::Budget;
using drav_residency::ResourceError;
using drav_residency::SourceMemoryOwner;

TEST(SourceMemory, The1025thOutstandingReservationIsRefusedWithBytesLeft) {
    auto memory = Budget::create(1'000'000);
    SourceMemoryOwner owner(memory);
    auto handle = owner.handle();
    std::vector<std::unique_ptr<drav_residency::SourceMemoryReservation>> held;
    for (int i = 0; i < 1024; ++i) {
        auto reservation = handle->reserve(10);
        ASSERT_TRUE(reservation.has_value()) << i;
        held.push_back(std::move(*reservation));
    }
    EXPECT_EQ(memory->used(), 10'240u);
    // One byte is refused although 989'760 are free, so it is the count of 1024 that refuses. The
    // error is the same as for missing bytes.
    EXPECT_EQ(handle->reserve(1).error(), ResourceError::Budget);
    EXPECT_EQ(owner.outstanding(), 1024u);
    // Destroying one reservation returns its 10 bytes and its place in the count, which lets the
    // next reserve through.
    held.pop_back();
    EXPECT_EQ(memory->used(), 10'230u);
    auto again = handle->reserve(7);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ((*again)->bytes(), 7u);
}

TEST(SourceMemory, ZeroBytesAndRefusedBytes) {
    auto memory = Budget::create(100);
    SourceMemoryOwner owner(memory);
    EXPECT_EQ(owner.handle()->reserve(0).error(), ResourceError::InvalidRequest);
    EXPECT_EQ(owner.handle()->reserve(101).error(), ResourceError::Budget);
    // A refused reservation leaves no outstanding count behind.
    EXPECT_EQ(owner.outstanding(), 0u);
    EXPECT_EQ(memory->used(), 0u);
}

TEST(SourceMemory, AfterTheOwnerIsGoneReservationsAreUnavailableAndOldOnesStillReturn) {
    auto memory = Budget::create(100);
    auto owner = std::make_unique<SourceMemoryOwner>(memory);
    auto handle = owner->handle();
    auto kept = handle->reserve(40);
    ASSERT_TRUE(kept.has_value());
    // The handle outlives its owner and must answer with an error from here on.
    owner.reset();
    EXPECT_EQ(handle->reserve(1).error(), ResourceError::Unavailable);
    EXPECT_EQ(memory->used(), 40u);
    // This destroys the reservation itself, which still returns its 40 bytes to the budget.
    kept->reset();
    EXPECT_EQ(memory->used(), 0u);
}

}  // namespace

}  // namespace source_memory_test
