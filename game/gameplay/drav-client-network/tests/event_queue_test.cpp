// The client's event queue: bounds, order across the ring's wrap, and that clearing leaves no
// message bytes in released memory.

#include "drav_client_network/event_queue.h"
#include "drav_client_network/network_event.h"

#include "replication_samples.h"
#include "samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <memory_resource>
#include <type_traits>
#include <vector>

namespace event_queue_test {

namespace {

using drav_client_network::RenderedNetworkEvent;
using drav_client_network::RenderedNetworkEventKind;
using drav_client_network::RenderedNetworkEventPushError;
using drav_client_network::RenderedNetworkEventQueue;
using Bytes = std::vector<std::uint8_t>;

// An enum class of its own: no integer, and so no other queue's kind, stands in for it.
static_assert(!std::is_convertible_v<RenderedNetworkEventKind, std::uint32_t>);
static_assert(!std::is_convertible_v<std::uint32_t, RenderedNetworkEventKind>);
static_assert(!std::is_convertible_v<RenderedNetworkEventKind, bool>);
static_assert(static_cast<std::uint32_t>(RenderedNetworkEventKind::Configuration) == 1);
static_assert(static_cast<std::uint32_t>(RenderedNetworkEventKind::Replication) == 2);

// Message i: its length and every byte say which push it came from.
Bytes message(std::size_t i) {
    return Bytes(1 + i % 40, static_cast<std::uint8_t>(1 + i % 251));
}

RenderedNetworkEventKind kind_of(std::size_t i) {
    return i % 3 == 0 ? RenderedNetworkEventKind::Configuration
                      : RenderedNetworkEventKind::Replication;
}

// Queues `bytes` as a connection queues a message of `kind`, with a decoded value of that kind;
// the ring's bounds and order look at the bytes alone.
std::expected<void, RenderedNetworkEventPushError> push(RenderedNetworkEventQueue& queue,
                                                        RenderedNetworkEventKind kind,
                                                        const Bytes& bytes) {
    using drav_protocol::samples::Form;
    static const auto config = drav_protocol::samples::server_config(Form::Minimal);
    static const drav_protocol::ServerReplicationMessage frame(
        drav_protocol::samples::world_frame_packet(Form::Minimal));
    return kind == RenderedNetworkEventKind::Configuration ? queue.push(bytes, config)
                                                           : queue.push(bytes, frame);
}

TEST(RenderedNetworkEventQueue, MessagesOfOneTo8192BytesAreTakenOthersRefused) {
    RenderedNetworkEventQueue queue;
    EXPECT_TRUE(push(queue, RenderedNetworkEventKind::Replication, Bytes(8192, 7)).has_value());
    EXPECT_TRUE(push(queue, RenderedNetworkEventKind::Replication, Bytes(1, 7)).has_value());
    EXPECT_EQ(push(queue, RenderedNetworkEventKind::Replication, Bytes(8193, 7)).error(),
              RenderedNetworkEventPushError::InvalidLength);
    EXPECT_EQ(push(queue, RenderedNetworkEventKind::Configuration, Bytes{}).error(),
              RenderedNetworkEventPushError::InvalidLength);
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue.pop()->bytes.size(), 8192u);
    EXPECT_EQ(queue.pop()->bytes.size(), 1u);
    EXPECT_FALSE(queue.pop().has_value());
}

TEST(RenderedNetworkEventQueue, The257thPushIsRefusedUntilOneIsTaken) {
    RenderedNetworkEventQueue queue;
    for (std::size_t i = 0; i < 256; ++i)
        ASSERT_TRUE(push(queue, kind_of(i), message(i)).has_value()) << i;
    EXPECT_EQ(push(queue, RenderedNetworkEventKind::Replication, message(256)).error(),
              RenderedNetworkEventPushError::Full);
    EXPECT_EQ(queue.size(), 256u);
    // A refused length still reads as a length error on a full queue.
    EXPECT_EQ(push(queue, RenderedNetworkEventKind::Replication, Bytes{}).error(),
              RenderedNetworkEventPushError::InvalidLength);

    const auto first = queue.pop();
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(std::ranges::equal(first->bytes, message(0)));
    EXPECT_TRUE(push(queue, RenderedNetworkEventKind::Replication, message(256)).has_value());
    EXPECT_EQ(queue.size(), 256u);
}

TEST(RenderedNetworkEventQueue, EventsLeaveInPushOrderAcrossTheWrapAndTheGrowth) {
    RenderedNetworkEventQueue queue;
    std::size_t pushed = 0;
    std::size_t popped = 0;
    auto take = [&](std::size_t n) {
        for (std::size_t k = 0; k < n; ++k, ++popped) {
            const auto event = queue.pop();
            ASSERT_TRUE(event.has_value()) << popped;
            const Bytes expected = message(popped);
            EXPECT_TRUE(std::ranges::equal(event->bytes, expected)) << popped;
            EXPECT_EQ(event->kind, kind_of(popped)) << popped;
        }
    };
    auto put = [&](std::size_t n) {
        for (std::size_t k = 0; k < n; ++k, ++pushed)
            ASSERT_TRUE(push(queue, kind_of(pushed), message(pushed)).has_value()) << pushed;
    };
    // Small steps first so that the ring wraps while it still grows, then wraps at full size.
    put(5);
    take(3);
    put(9);
    take(6);
    put(60);
    take(40);
    put(200);
    take(150);
    put(180);
    take(queue.size());
    EXPECT_EQ(pushed, popped);
    EXPECT_FALSE(queue.pop().has_value());
}

// Hands out blocks from the heap and, before giving each back, notes whether it still held
// anything but zeros.
class WatchingResource : public std::pmr::memory_resource {
  public:
    std::size_t released = 0;
    std::size_t released_with_bytes = 0;

  private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    }
    void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override {
        ++released;
        const auto* at = static_cast<const std::uint8_t*>(block);
        if (std::any_of(at, at + bytes, [](std::uint8_t b) { return b != 0; }))
            ++released_with_bytes;
        std::pmr::new_delete_resource()->deallocate(block, bytes, alignment);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }
};

TEST(RenderedNetworkEventQueue, ClearZerosEveryQueuedMessageBeforeReleasingIt) {
    WatchingResource buffers;
    {
        RenderedNetworkEventQueue queue(buffers);
        for (std::size_t i = 0; i < 20; ++i)
            ASSERT_TRUE(push(queue, kind_of(i), message(i)).has_value());
        // Two taken out first: the ring's oldest slot is no longer at its start.
        auto taken = queue.pop();
        taken = queue.pop();
        queue.clear();
        // 18 cleared, all zero; the first popped one was dropped by its owner as it was.
        EXPECT_EQ(buffers.released, 19u);
        EXPECT_EQ(buffers.released_with_bytes, 1u);
        EXPECT_EQ(queue.size(), 0u);
        EXPECT_FALSE(queue.pop().has_value());
        ASSERT_TRUE(taken.has_value());
        EXPECT_TRUE(std::ranges::equal(taken->bytes, message(1)));  // an owner's copy stays

        // The queue works on after a clear.
        ASSERT_TRUE(push(queue, RenderedNetworkEventKind::Configuration, message(7)).has_value());
        EXPECT_TRUE(std::ranges::equal(queue.pop()->bytes, message(7)));
    }
    EXPECT_EQ(buffers.released, 21u);
}

// A connection queues what it decoded with the bytes; the kind follows from the decoded value.
TEST(RenderedNetworkEventQueue, EachEventCarriesWhatItsConnectionDecoded) {
    using drav_protocol::samples::Form;
    const auto config = drav_protocol::samples::server_config(Form::Maximal);
    const drav_protocol::ServerReplicationMessage chunk(
        drav_protocol::samples::world_frame_chunk_packet(Form::Maximal));
    RenderedNetworkEventQueue queue;
    ASSERT_TRUE(queue.push(message(1), config).has_value());
    ASSERT_TRUE(queue.push(message(2), chunk).has_value());
    // Refusals look at the bytes alone.
    EXPECT_EQ(queue.push(Bytes{}, config).error(), RenderedNetworkEventPushError::InvalidLength);
    EXPECT_EQ(queue.push(Bytes(8193, 7), chunk).error(),
              RenderedNetworkEventPushError::InvalidLength);

    const auto first = queue.pop();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->kind, RenderedNetworkEventKind::Configuration);
    EXPECT_TRUE(std::ranges::equal(first->bytes, message(1)));
    ASSERT_NE(first->configuration(), nullptr);
    EXPECT_TRUE(*first->configuration() == config);
    EXPECT_EQ(first->replication(), nullptr);

    const auto second = queue.pop();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->kind, RenderedNetworkEventKind::Replication);
    EXPECT_TRUE(std::ranges::equal(second->bytes, message(2)));
    ASSERT_NE(second->replication(), nullptr);
    EXPECT_TRUE(*second->replication() == chunk);
    EXPECT_EQ(second->configuration(), nullptr);
    EXPECT_FALSE(queue.pop().has_value());
}

// A strategic or lobby chunk is queued with what the connection's assembler made of it; the
// document a chunk completed travels as a copy in a block of its own, not in the ring's slot.
TEST(RenderedNetworkEventQueue, AChunkCarriesItsAssemblyAndACopyOfTheDocumentItCompleted) {
    using drav_client_network::AssembledChunk;
    using drav_client_network::ChunkAssemblyOutcome;
    using drav_protocol::samples::Form;
    static_assert(sizeof(RenderedNetworkEvent) <
                  sizeof(drav_protocol::ServerReplicationMessage) + 128);
    static_assert(sizeof(drav_protocol::StrategicState) > sizeof(RenderedNetworkEvent));
    const auto strategic = drav_protocol::samples::strategic_state(Form::Maximal);
    const auto lobby = drav_protocol::samples::lobby_state(Form::Maximal);
    const drav_protocol::ServerReplicationMessage strategic_chunk(
        drav_protocol::samples::strategic_chunk_packet(Form::Maximal));
    const drav_protocol::ServerReplicationMessage lobby_chunk(
        drav_protocol::samples::lobby_chunk(Form::Maximal));
    RenderedNetworkEventQueue queue;
    ASSERT_TRUE(queue
                    .push(message(1), strategic_chunk,
                          AssembledChunk{.assembly = ChunkAssemblyOutcome::Incomplete})
                    .has_value());
    ASSERT_TRUE(queue
                    .push(message(2), strategic_chunk,
                          AssembledChunk{.assembly = ChunkAssemblyOutcome::Complete,
                                         .strategic = &strategic})
                    .has_value());
    ASSERT_TRUE(
        queue
            .push(message(3), lobby_chunk,
                  AssembledChunk{.assembly = ChunkAssemblyOutcome::Complete, .lobby = &lobby})
            .has_value());
    ASSERT_TRUE(queue.push(message(4), lobby_chunk).has_value());
    // Refusals look at the bytes alone.
    EXPECT_EQ(queue.push(Bytes{}, strategic_chunk, AssembledChunk{}).error(),
              RenderedNetworkEventPushError::InvalidLength);

    const auto incomplete = queue.pop();
    ASSERT_TRUE(incomplete.has_value());
    ASSERT_NE(incomplete->replication(), nullptr);
    EXPECT_TRUE(*incomplete->replication() == strategic_chunk);
    const auto answer = incomplete->assembled_chunk();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->assembly, ChunkAssemblyOutcome::Incomplete);
    EXPECT_EQ(answer->strategic, nullptr);
    EXPECT_EQ(answer->lobby, nullptr);

    auto completed = queue.pop();
    ASSERT_TRUE(completed.has_value());
    EXPECT_TRUE(std::ranges::equal(completed->bytes, message(2)));
    const auto document = completed->assembled_chunk();
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->assembly, ChunkAssemblyOutcome::Complete);
    ASSERT_NE(document->strategic, nullptr);
    EXPECT_NE(document->strategic, &strategic);  // a copy of its own
    EXPECT_EQ(*document->strategic, strategic);
    EXPECT_EQ(document->lobby, nullptr);
    // The document moves with its event.
    const RenderedNetworkEvent moved = std::move(*completed);
    ASSERT_TRUE(moved.assembled_chunk().has_value());
    EXPECT_EQ(moved.assembled_chunk()->strategic, document->strategic);
    EXPECT_FALSE(completed->assembled_chunk().has_value());

    const auto lobby_event = queue.pop();
    ASSERT_TRUE(lobby_event.has_value());
    const auto lobby_document = lobby_event->assembled_chunk();
    ASSERT_TRUE(lobby_document.has_value());
    EXPECT_EQ(lobby_document->assembly, ChunkAssemblyOutcome::Complete);
    EXPECT_EQ(lobby_document->strategic, nullptr);
    ASSERT_NE(lobby_document->lobby, nullptr);
    EXPECT_EQ(*lobby_document->lobby, lobby);

    // Queued without it, a chunk carries no assembly.
    const auto bare = queue.pop();
    ASSERT_TRUE(bare.has_value());
    EXPECT_NE(bare->replication(), nullptr);
    EXPECT_FALSE(bare->assembled_chunk().has_value());
    EXPECT_FALSE(queue.pop().has_value());
}

TEST(RenderedNetworkEventQueue, ClearZerosEveryQueuedDocumentBeforeReleasingIt) {
    using drav_client_network::AssembledChunk;
    using drav_client_network::ChunkAssemblyOutcome;
    using drav_protocol::samples::Form;
    const auto strategic = drav_protocol::samples::strategic_state(Form::Maximal);
    const auto lobby = drav_protocol::samples::lobby_state(Form::Maximal);
    const drav_protocol::ServerReplicationMessage chunk(
        drav_protocol::samples::strategic_chunk_packet(Form::Maximal));
    WatchingResource buffers;
    {
        RenderedNetworkEventQueue queue(buffers);
        for (std::size_t i = 0; i < 6; ++i) {
            const AssembledChunk assembled{.assembly = ChunkAssemblyOutcome::Complete,
                                           .strategic = i % 2 == 0 ? &strategic : nullptr,
                                           .lobby = i % 2 == 0 ? nullptr : &lobby};
            ASSERT_TRUE(queue.push(message(i), chunk, assembled).has_value());
        }
        auto taken = queue.pop();
        queue.clear();
        // Five messages and five documents, all zero; nothing of the taken one yet.
        EXPECT_EQ(buffers.released, 10u);
        EXPECT_EQ(buffers.released_with_bytes, 0u);
        ASSERT_TRUE(taken.has_value());
        ASSERT_TRUE(taken->assembled_chunk().has_value());
        ASSERT_NE(taken->assembled_chunk()->strategic, nullptr);
        EXPECT_EQ(*taken->assembled_chunk()->strategic, strategic);  // an owner's copy stays
    }
    // The taken event gave back its message and its document as they were.
    EXPECT_EQ(buffers.released, 12u);
    EXPECT_EQ(buffers.released_with_bytes, 2u);
}

TEST(RenderedNetworkEventQueue, DebugNames) {
    EXPECT_EQ(to_string(RenderedNetworkEventKind::Configuration), "Configuration");
    EXPECT_EQ(to_string(RenderedNetworkEventKind::Replication), "Replication");
    EXPECT_EQ(to_string(RenderedNetworkEventPushError::InvalidLength), "InvalidLength");
    EXPECT_EQ(to_string(RenderedNetworkEventPushError::Full), "Full");
}

}  // namespace

}  // namespace event_queue_test
