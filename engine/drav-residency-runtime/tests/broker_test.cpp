/*
 * Runs whole sessions through the client and driver to pin down how queued requests are ordered,
 * admitted, abandoned, failed and retried. The usual pattern closes a gate, makes a request,
 * advances until the worker is held, changes the demand or the clock, then opens the gate and
 * checks the node, the request status and the metrics. Nodes show the shared state of a resource
 * while poll shows what one request has latched, and several tests depend on the two differing.
 */
#include "broker_fakes.h"

#include <gtest/gtest.h>

namespace broker_test {

namespace {

using namespace drav_residency_test;
using S = ResidencyState;

constexpr std::uint64_t MiB = 1 << 20;

TEST(Broker, AdvancesOutOfOrderWriteTheOrderLineAndChangeNothing) {
    SessionFixture f({spec_with(1, kStorageBlob, "b", 64, 0)});
    ASSERT_TRUE(f.driver->advance(2000, 7).has_value());
    testing::internal::CaptureStderr();
    // Time goes back from 2000 to 1000 although the frame moves on from 7 to 8; either one going
    // back is enough for a refusal.
    EXPECT_EQ(f.driver->advance(1000, 8).error(), ResourceError::InvalidRequest);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[resource-residency-order] nowNanoseconds=1000 previousNanoseconds=2000 frame=8 "
              "previousFrame=Some(7)\n");
    EXPECT_EQ(f.state().now(), 2000u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(f.driver->advance(3000, 6).error(), ResourceError::InvalidRequest);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[resource-residency-order] nowNanoseconds=3000 previousNanoseconds=2000 frame=6 "
              "previousFrame=Some(7)\n");
    EXPECT_EQ(f.state().now(), 2000u);
    // Repeating the same time and frame is allowed. It also shows the refused calls stored
    // nothing: had frame 8 been kept, frame 7 would now be out of order.
    EXPECT_TRUE(f.driver->advance(2000, 7).has_value());
}

TEST(Broker, HigherPriorityIsDispatchedFirstAndEqualPrioritiesGoInIndexOrder) {
    SessionFixture f({spec_with(1, kStorageBlob, "a", 64, 0),
                      spec_with(2, kStorageBlob, "b", 64, 0),
                      spec_with(3, kStorageBlob, "c", 64, 0)});
    for (std::uint32_t id : {1u, 2u, 3u}) {
        // Identity 1 gets "a", 2 gets "b" and 3 gets "c", matching the descriptions above so that
        // the digests agree.
        f.put(id, std::string(1, static_cast<char>('a' + id - 1)));
        f.gate->close(id);
    }
    ASSERT_TRUE(f.client->request(rid(1), at(3)).has_value());
    // The larger number wins, so node 2 overtakes node 1 although it was requested later. Nodes 1
    // and 3 tie at 3 and fall back to index order.
    ASSERT_TRUE(f.client->request(rid(2), at(7)).has_value());
    ASSERT_TRUE(f.client->request(rid(3), at(3)).has_value());
    ASSERT_TRUE(f.step().has_value());
    // One worker, one job per frame.
    EXPECT_EQ(f.node(2).state, S::Reading);
    EXPECT_EQ(f.node(1).state, S::Queued);
    EXPECT_EQ(f.node(3).state, S::Queued);
    ASSERT_TRUE(f.step().has_value());
    EXPECT_EQ(f.node(1).state, S::Queued) << "the worker is still busy";
    f.gate->open(2);
    ASSERT_TRUE(f.until_state(2, S::Resident));
    ASSERT_TRUE(f.advance_until([&] { return f.node(1).state != S::Queued; }));
    // Gate 1 is still closed, so node 1 occupies the only worker and node 3 cannot have started.
    EXPECT_EQ(f.node(3).state, S::Queued);
    f.gate->open(1);
    f.gate->open(3);
    ASSERT_TRUE(f.until_state(3, S::Resident));
}

TEST(Broker, ACandidateOverBudgetWithNothingToEvictStaysQueued) {
    ResidencyBudget budget = test_budget();
    budget.memory_bytes = 1000;
    SessionFixture f({spec_with(1, kStorageBlob, "b", 64, 0)}, budget);
    f.put(1, "b");
    // Leaves 50 of the 1000 bytes, less than the 64 prepared bytes the node needs, and a plain
    // reservation is nothing the broker could evict.
    auto held = (*f.client->source_memory_budget())->reserve(950);
    ASSERT_TRUE(held.has_value());
    ASSERT_TRUE(f.client->request(rid(1), at(1)).has_value());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(f.step().has_value());
    EXPECT_EQ(f.node(1).state, S::Queued);
    // Waiting for budget is not a failure, so the request succeeds once the bytes come back.
    EXPECT_EQ(f.client->metrics()->failures, 0u);
    held->reset();
    EXPECT_TRUE(f.until_state(1, S::Resident));
}

TEST(Broker, ACompletionAfterTheLastDemandLeftIsCancelledOrRequeued) {
    SessionFixture f({spec_with(1, kStorageBlob, "b", 64, 0)});
    f.put(1, "b");
    f.gate->close(1);
    auto request = *f.client->request(rid(1), at(1));
    // Waits until the worker is inside the gate, so that forgetting the request hits a running
    // preparation and not a queued one.
    ASSERT_TRUE(f.advance_until([&] { return f.gate->waiting.load() == 1; }));
    ASSERT_TRUE(f.client->forget(request).has_value());
    f.gate->open(1);
    ASSERT_TRUE(f.until_state(1, S::Cancelled));
    EXPECT_EQ(f.node(1).prepared, nullptr);
    // The late result is dropped together with its reservation.
    EXPECT_EQ(f.state().memory_budget()->used(), 0u);

    f.gate->close(1);
    auto again = *f.client->request(rid(1), at(1));
    ASSERT_TRUE(f.advance_until([&] { return f.gate->waiting.load() == 1; }));
    ASSERT_TRUE(f.client->forget(again).has_value());
    // New demand arrives while the abandoned preparation is still running, so its completion is
    // stale even though the node is wanted again.
    auto third = *f.client->request(rid(1), at(1));
    const auto discarded = f.client->metrics()->discarded_completions;
    f.gate->open(1);
    // The stale completion re-queues the node, which is prepared again and becomes resident.
    ASSERT_TRUE(f.until_state(1, S::Resident));
    EXPECT_EQ(f.client->metrics()->discarded_completions, discarded + 1);
    // One preparation ended in cancellation, one was discarded and one was kept.
    EXPECT_EQ(f.loader->prepares.load(), 3);
    EXPECT_EQ(f.client->poll(third)->state, S::Resident);
}

TEST(Broker, AFailedClosureMemberLatchesTheRequestWhileOthersStillRead) {
    auto bad = spec_with(1, kStorageBlob, "expected", 64, 0);
    auto slow = spec_with(2, kStorageBlob, "slow", 64, 0);
    auto group =
        std::make_shared<ResourceSpec>(ResourceSpec::dependency_group(rid(3), {rid(1), rid(2)}));
    ResidencyBudget budget = test_budget();
    // The second worker lets node 1 fail while gate 2 holds node 2; with one worker the slow read
    // could block the failure.
    budget.workers = 2;
    SessionFixture f({bad, slow, group}, budget);
    // Has the same length as "expected", so the digest is what gives it away and not the size.
    f.put(1, "tampered");
    f.put(2, "slow");
    f.gate->close(2);
    auto request = *f.client->request(rid(3), at(1));
    ASSERT_TRUE(f.advance_until([&] { return f.client->poll(request)->state == S::Failed; }));
    const RequestStatus status = *f.client->poll(request);
    EXPECT_EQ(status.error, ResourceError::DigestMismatch);
    EXPECT_NE(f.node(2).state, S::Resident);
    EXPECT_EQ(f.node(3).total_demand, 0u) << "a settled failure gives its demand back";
    // The bad member counts once; the group request that fails because of it adds nothing.
    EXPECT_EQ(f.client->metrics()->failures, 1u);
}

TEST(Broker, ADeadlineMissCountsOnce) {
    SessionFixture f({spec_with(1, kStorageBlob, "b", 64, 0)});
    f.put(1, "b");
    f.gate->close(1);
    auto request = *f.client->request(
        rid(1), RequestOptions{.deadline = 2500, .retry_failed = false, .priority = 1});
    // The steps run at 1000, 2000, 3000 and so on, so the deadline of 2500 is first seen as passed
    // on the third. The other three must not count it again.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(f.step().has_value());
    EXPECT_EQ(f.client->metrics()->deadline_misses, 1u);
    EXPECT_TRUE(f.client->poll(request)->deadline_missed);
    f.gate->open(1);
    ASSERT_TRUE(f.until_state(1, S::Resident));
    EXPECT_EQ(f.client->metrics()->deadline_misses, 1u);
    EXPECT_TRUE(f.client->poll(request)->deadline_missed);
}

TEST(Broker, TwoIdentitiesWithOneKeyShareANode) {
    // Identity is not part of the key: equal bytes, kind and limits give equal keys.
    auto one = spec_with(1, kStorageBlob, "same", 64, 0);
    auto two = spec_with(2, kStorageBlob, "same", 64, 0);
    SessionFixture f({one, two});
    ASSERT_EQ(f.state().nodes().size(), 1u);
    // Bytes are stored for identity 1 alone while the request names 2, so the shared node has to
    // read through identity 1.
    f.put(1, "same");
    auto request = *f.client->request(rid(2), at(1));
    ASSERT_TRUE(f.advance_until([&] { return f.client->poll(request)->state == S::Resident; }));
    auto other = *f.client->request(rid(1), at(1));
    // Already resident without another advance, which is what the single hit below records.
    EXPECT_EQ(f.client->poll(other)->state, S::Resident);
    EXPECT_EQ(f.client->metrics()->hits, 1u);
}

TEST(Broker, ARetriedFailureIsQueuedAgain) {
    SessionFixture f({spec_with(1, kStorageBlob, "good", 64, 0)});
    f.put(1, "bad!");
    auto first = *f.client->request(rid(1), at(1));
    ASSERT_TRUE(f.until_state(1, S::Failed));
    // Without retry_failed a new request takes over the node's failure at once and reads nothing
    // again, even after the bytes are repaired.
    auto plain = *f.client->request(rid(1), at(1));
    EXPECT_EQ(f.client->poll(plain)->state, S::Failed);
    f.put(1, "good");
    auto retry = *f.client->request(
        rid(1), RequestOptions{.deadline = std::nullopt, .retry_failed = true, .priority = 1});
    // The retry resets the node inside the request call itself, before any frame runs.
    EXPECT_EQ(f.node(1).state, S::Queued);
    ASSERT_TRUE(f.until_state(1, S::Resident));
    EXPECT_EQ(f.client->poll(retry)->state, S::Resident);
    EXPECT_EQ(f.client->poll(first)->state, S::Failed) << "a latched status never changes";
}

}  // namespace

}  // namespace broker_test
