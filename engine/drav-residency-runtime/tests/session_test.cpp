/*
 * Follows the client's side of a session: request, poll, cancel, forget, retain, visit and
 * release, along with the errors each gives out of turn. A request handle names a slot, a
 * generation and a session scope, and a handle that no longer matches is answered with
 * StaleHandle. Retaining needs a resident value, after which the request may be forgotten and the
 * retain alone keeps the bytes reachable. The fixture's gate holds a worker inside a job where a
 * test needs a state that would otherwise pass too quickly.
 */
#include "broker_fakes.h"

#include <gtest/gtest.h>

namespace session_test {

namespace {

using namespace drav_residency_test;
using S = ResidencyState;

constexpr std::uint64_t MiB = 1 << 20;

TEST(Session, ABlobBecomesResidentAndItsBytesCanBeVisited) {
    SessionFixture f({spec_with(1, kStorageBlob, "blob bytes", 64, 0)});
    f.put(1, "blob bytes");
    auto request = f.client->request(rid(1), at(128));
    ASSERT_TRUE(request.has_value());
    ASSERT_TRUE(f.until_state(1, S::Resident));
    EXPECT_EQ(f.client->poll(*request)->state, S::Resident);
    auto retained = f.client->retain(*request);
    ASSERT_TRUE(retained.has_value());
    // Forgotten before the visit, so the retain is all that keeps the blob reachable.
    ASSERT_TRUE(f.client->forget(*request).has_value());
    std::string seen;
    std::optional<ResourceError> inner;
    auto visited = f.client->visit_blob(*retained, [&](std::span<const std::uint8_t> bytes) {
        seen.assign(bytes.begin(), bytes.end());
        // Releasing from inside the visitor is refused as Busy, because the span still points into
        // the value being released. The result is stored and checked after the visit.
        inner = f.client->release(*retained).error();
    });
    ASSERT_TRUE(visited.has_value());
    EXPECT_EQ(seen, "blob bytes");
    EXPECT_EQ(inner, ResourceError::Busy);
    const ResidencyMetrics metrics = *f.client->metrics();
    EXPECT_EQ(metrics.requests, 1u);
    // The ten bytes of "blob bytes" are charged, not the prepared limit of 64.
    EXPECT_EQ(metrics.memory_used, 10u);
    EXPECT_EQ(metrics.device_used, 0u);
}

TEST(Session, EveryOperationIsUnavailableOnceTheHostDropsTheSession) {
    SessionFixture f({spec_with(1, kStorageBlob, "b", 64, 0)});
    f.put(1, "b");
    auto request = *f.client->request(rid(1), at(1));
    f.driver.reset();
    // Made by hand, as no retain was taken. The missing session is noticed before the handle is
    // looked at, so release and visit_blob answer Unavailable and not StaleHandle.
    const RetainHandle retain{request.scope, 1, 0};
    EXPECT_EQ(f.client->source_memory_budget().error(), ResourceError::Unavailable);
    EXPECT_EQ(f.client->request(rid(1), at(1)).error(), ResourceError::Unavailable);
    EXPECT_EQ(f.client->prefetch(rid(1), 1).error(), ResourceError::Unavailable);
    EXPECT_EQ(f.client->poll(request).error(), ResourceError::Unavailable);
    EXPECT_EQ(f.client->cancel(request).error(), ResourceError::Unavailable);
    EXPECT_EQ(f.client->forget(request).error(), ResourceError::Unavailable);
    EXPECT_EQ(f.client->retain(request).error(), ResourceError::Unavailable);
    EXPECT_EQ(f.client->release(retain).error(), ResourceError::Unavailable);
    EXPECT_EQ(f.client->visit_blob(retain, [](auto) {}).error(), ResourceError::Unavailable);
    EXPECT_EQ(f.client->metrics().error(), ResourceError::Unavailable);
}

TEST(Session, RetainWaitsForResidencyAndOutlivesTheForgottenRequest) {
    SessionFixture f({spec_with(1, kStorageBlob, "b", 64, 0)});
    f.put(1, "b");
    f.gate->close(1);
    auto request = *f.client->request(rid(1), at(1));
    ASSERT_TRUE(f.advance_until([&] { return f.gate->waiting.load() == 1; }));
    ASSERT_TRUE(f.until_state(1, S::Preparing));
    // The job is held at the gate, so the request is valid but there is no value to retain yet.
    EXPECT_EQ(f.client->retain(request).error(), ResourceError::NotResident);
    f.gate->open(1);
    ASSERT_TRUE(f.until_state(1, S::Resident));
    auto retained = f.client->retain(request);
    ASSERT_TRUE(retained.has_value());
    ASSERT_TRUE(f.client->forget(request).has_value());
    EXPECT_EQ(f.client->poll(request).error(), ResourceError::StaleHandle);
    EXPECT_TRUE(f.client->visit_blob(*retained, [](auto) {}).has_value());
    EXPECT_TRUE(f.client->release(*retained).has_value());
    // A retain can be released once. The second attempt finds its handle out of date.
    EXPECT_EQ(f.client->release(*retained).error(), ResourceError::StaleHandle);
}

TEST(Session, AFullRequestTableIsBusyAndAFreedSlotComesBackWithANewGeneration) {
    ResidencyBudget budget = test_budget();
    budget.request_slots = 2;
    SessionFixture f({spec_with(1, kStorageBlob, "b", 64, 0)}, budget);
    f.put(1, "b");
    // Two requests for the same resource take two slots. They are not merged, so the third is
    // refused.
    auto first = *f.client->request(rid(1), at(1));
    auto second = *f.client->request(rid(1), at(1));
    EXPECT_EQ(f.client->request(rid(1), at(1)).error(), ResourceError::Busy);
    ASSERT_TRUE(f.client->forget(first).has_value());
    EXPECT_EQ(f.client->forget(first).error(), ResourceError::StaleHandle);
    auto third = *f.client->request(rid(1), at(1));
    EXPECT_EQ(third.slot, first.slot);
    // The slot number is reused, so the raised generation is all that tells the old handle from
    // the new one.
    EXPECT_EQ(third.generation, first.generation + 1);
    EXPECT_EQ(f.client->poll(first).error(), ResourceError::StaleHandle);
    EXPECT_TRUE(f.client->poll(second).has_value());
    // Both slots are taken again here, yet the answer is InvalidRequest and not Busy: an unknown
    // identity is refused before a slot is looked for.
    EXPECT_EQ(f.client->request(rid(9), at(1)).error(), ResourceError::InvalidRequest);
}

// The check adds all prepared limits and as many of the largest inputs as there are workers. One
// worker needs 300 + 1000 = 1300 and two need 300 + 1000 + 600 = 1900. The 400 never counts. No
// sources are put, as only the answer to the request matters.
TEST(Session, TheFitCheckCountsOneOrTwoLargestInputs) {
    // Closure of 3: prepared 100 each, inputs 1000, 600 and 400 (bytes + 8).
    auto a = spec_with(1, kStorageBlob, std::string(992, 'a'), 100, 0);
    auto b = spec_with(2, kStorageBlob, std::string(592, 'b'), 100, 0);
    auto c = spec_with(3, kStorageBlob, std::string(392, 'c'), 100, 0, {1, 2});
    struct Case {
        std::uint8_t workers;
        std::uint64_t memory;
        bool fits;
    };
    const Case cases[] = {{1, 1300, true}, {1, 1299, false}, {2, 1900, true}, {2, 1899, false}};
    for (const Case& c_ : cases) {
        SCOPED_TRACE(testing::Message() << int{c_.workers} << " workers, memory " << c_.memory);
        ResidencyBudget budget = test_budget();
        budget.workers = c_.workers;
        budget.memory_bytes = c_.memory;
        SessionFixture f({a, b, c}, budget);
        auto request = f.client->request(rid(3), at(1));
        EXPECT_EQ(request.has_value(), c_.fits);
        if (!request) {
            EXPECT_EQ(request.error(), ResourceError::Budget);
            // A refused request leaves no trace in the count.
            EXPECT_EQ(f.client->metrics()->requests, 0u);
        }
    }
}

TEST(Session, DeviceBytesAndStagingCountInTheFitCheck) {
    ResidencyBudget budget = test_budget();
    budget.device_bytes = 0;
    budget.promotion_bytes_per_frame = 0;
    // The model needs a single device byte, and that already exceeds a device budget of zero.
    SessionFixture no_device({spec_with(1, kStorageModel, "m", 64, 1)}, budget);
    EXPECT_EQ(no_device.client->request(rid(1), at(1)).error(), ResourceError::Budget);

    budget = test_budget();
    // The input part is 9 because the one byte of "m" is counted with 8 more, giving 1048649 bytes
    // in all. One byte less is refused below.
    budget.memory_bytes = 1 * MiB + 64 + 9;  // staging + prepared + input
    SessionFixture staged({spec_with(1, kStorageModel, "m", 64, 1)}, budget);
    EXPECT_TRUE(staged.client->request(rid(1), at(1)).has_value());
    budget.memory_bytes -= 1;
    SessionFixture short_by_one({spec_with(1, kStorageModel, "m", 64, 1)}, budget);
    EXPECT_EQ(short_by_one.client->request(rid(1), at(1)).error(), ResourceError::Budget);
}

TEST(Session, CancellingAResidentRequestCountsOnceAndItCannotBeRetained) {
    SessionFixture f({spec_with(1, kStorageBlob, "b", 64, 0)});
    f.put(1, "b");
    auto request = *f.client->request(rid(1), at(1));
    ASSERT_TRUE(f.until_state(1, S::Resident));
    ASSERT_TRUE(f.client->cancel(request).has_value());
    // Cancelling again succeeds without effect, so the metric stays at one.
    ASSERT_TRUE(f.client->cancel(request).has_value());
    EXPECT_EQ(f.client->metrics()->cancels, 1u);
    const RequestStatus status = *f.client->poll(request);
    // The request and its node have separate states. The request reads Cancelled at once, while
    // the node keeps its value and only loses the demand.
    EXPECT_EQ(status.state, S::Cancelled);
    EXPECT_EQ(status.error, ResourceError::Cancelled);
    EXPECT_EQ(f.client->retain(request).error(), ResourceError::NotResident);
    EXPECT_EQ(f.node(1).total_demand, 0u);
    EXPECT_EQ(f.node(1).state, S::Resident);  // stays until evicted
}

TEST(Session, VisitBlobOnAModelIsInvalid) {
    SessionFixture f({spec_with(1, kStorageModel, "m", 64, 8)});
    f.put(1, "m");
    auto request = *f.client->request(rid(1), at(1));
    ASSERT_TRUE(f.until_state(1, S::Resident));
    auto retained = *f.client->retain(request);
    // The retain itself is valid, so the refusal comes from the storage kind: only a blob's bytes
    // can be visited.
    EXPECT_EQ(f.client->visit_blob(retained, [](auto) {}).error(), ResourceError::InvalidRequest);
}

TEST(Session, HandlesOfAnotherSessionAreStale) {
    SessionFixture one({spec_with(1, kStorageBlob, "b", 64, 0)});
    SessionFixture two({spec_with(1, kStorageBlob, "b", 64, 0)});
    auto request = *one.client->request(rid(1), at(1));
    // Both sessions are built alike, so the scope is what keeps a handle of one from being taken
    // for a handle of the other.
    EXPECT_NE(one.state().scope(), two.state().scope());
    EXPECT_EQ(two.client->poll(request).error(), ResourceError::StaleHandle);
}

}  // namespace

}  // namespace session_test
