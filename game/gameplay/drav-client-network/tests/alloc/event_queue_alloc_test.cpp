// Once the ring has grown, a forwarded message costs exactly one allocation: its own buffer.

#include "drav_client_network/event_queue.h"
#include "drav_client_network/network_event.h"

#include "drav_test/alloc_counter.h"
#include "replication_samples.h"

#include <gtest/gtest.h>

#include <vector>

namespace event_queue_alloc_test {

namespace {

using drav_client_network::RenderedNetworkEventQueue;

TEST(RenderedNetworkEventQueueAllocations, OneAllocationPerForwardedMessage) {
    // Shows first that the counter sees allocations at all; with a dead counter the figures below
    // would mean nothing.
    ASSERT_GE(drav_test::allocations_of_an_escaping_vector(), 2u);
    RenderedNetworkEventQueue queue;
    const auto config =
        drav_protocol::samples::server_config(drav_protocol::samples::Form::Minimal);
    const std::vector<std::uint8_t> message(1100, 0x5A);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(queue.push(message, config).has_value());
    // Emptying the queue must keep the storage grown by the first 256 pushes, or the counted round
    // would pay for growing again.
    queue.clear();

    drav_test::CountAllocations count;
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(queue.push(message, config).has_value());
    // The count is exact, so it fails both on an extra allocation and on a message that no longer
    // gets its own buffer.
    EXPECT_EQ(count.count(), 256u);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(queue.pop().has_value());
    // The total is unchanged after draining, so popping allocates nothing.
    EXPECT_EQ(count.count(), 256u);
}

// The decoded message travels in the ring's slot: forwarding it costs no allocation of its own.
TEST(RenderedNetworkEventQueueAllocations, ADecodedMessageAddsNoAllocation) {
    RenderedNetworkEventQueue queue;
    const auto packet =
        drav_protocol::samples::world_frame_packet(drav_protocol::samples::Form::Maximal);
    const drav_protocol::ServerReplicationMessage decoded(packet);
    const auto config =
        drav_protocol::samples::server_config(drav_protocol::samples::Form::Maximal);
    const std::vector<std::uint8_t> message(1100, 0x5A);
    // This uncounted round grows the ring to 256 entries with the larger kind of event under test.
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(queue.push(message, decoded).has_value());
    queue.clear();

    drav_test::CountAllocations count;
    for (int i = 0; i < 256; ++i) {
        // Alternating the two kinds makes neighbouring slots hold different contents, and the cost
        // must be the same for both.
        const auto pushed = i % 2 == 0 ? queue.push(message, decoded) : queue.push(message, config);
        ASSERT_TRUE(pushed.has_value());
    }
    EXPECT_EQ(count.count(), 256u);
    for (int i = 0; i < 256; ++i) {
        const auto event = queue.pop();
        ASSERT_TRUE(event.has_value());
        // Even positions must come back as replication and odd ones as configuration, which checks
        // the order as well as the content.
        ASSERT_TRUE(i % 2 == 0 ? event->replication() != nullptr
                               : event->configuration() != nullptr);
    }
    EXPECT_EQ(count.count(), 256u);
}

// A strategic or lobby chunk's assembly travels in the slot too; only the chunk that completed a
// document adds one allocation, the block its document is copied into.
TEST(RenderedNetworkEventQueueAllocations, OnlyACompletedDocumentAddsAnAllocation) {
    using drav_client_network::AssembledChunk;
    using drav_client_network::ChunkAssemblyOutcome;
    RenderedNetworkEventQueue queue;
    const auto form = drav_protocol::samples::Form::Maximal;
    const drav_protocol::ServerReplicationMessage chunk(
        drav_protocol::samples::strategic_chunk_packet(form));
    const auto strategic = drav_protocol::samples::strategic_state(form);
    // Has no document pointer, so its push should cost just the message buffer.
    const AssembledChunk incomplete{.assembly = ChunkAssemblyOutcome::Incomplete};
    const AssembledChunk complete{.assembly = ChunkAssemblyOutcome::Complete,
                                  .strategic = &strategic};
    const std::vector<std::uint8_t> message(700, 0x5A);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(queue.push(message, chunk, incomplete).has_value());
    queue.clear();

    drav_test::CountAllocations count;
    // Every fourth push, at 3, 7 and so on up to 255, carries the completed document: 64 of the
    // 256, hence the 64 extra allocations expected below.
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(queue.push(message, chunk, i % 4 == 3 ? complete : incomplete).has_value());
    EXPECT_EQ(count.count(), 256u + 64u);
    for (int i = 0; i < 256; ++i) {
        const auto event = queue.pop();
        ASSERT_TRUE(event.has_value());
        ASSERT_TRUE(event->assembled_chunk().has_value());
        // Events from incomplete chunks must come out without a document, and the completed ones
        // with it, at the same positions they were pushed.
        EXPECT_EQ(event->assembled_chunk()->strategic != nullptr, i % 4 == 3);
    }
    // Reading and popping the documents adds nothing to the 320 allocations made by the pushes.
    EXPECT_EQ(count.count(), 256u + 64u);
}

}  // namespace

}  // namespace event_queue_alloc_test
