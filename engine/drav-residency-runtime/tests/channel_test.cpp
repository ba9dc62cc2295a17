/*
 * Checks a bounded queue between threads, both its non-blocking calls and its blocking ones. The
 * two ends are separate objects, and closing one end is how the other learns that no more traffic
 * will come. The tests cover ownership of a refused value, draining before disconnection, counting
 * of copied senders and the waking of blocked threads. Those with a second thread prove the
 * wake-up by joining it, so a lost wake-up shows as a hang.
 */
#include "drav_residency/channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace channel_test {

namespace {

using drav_residency::ReceiveStatus;
using drav_residency::SendStatus;

TEST(BoundedChannel, FullChannelKeepsTheValueWithTheCaller) {
    auto [sender, receiver] = drav_residency::BoundedChannel<std::unique_ptr<int>>::create(1);
    auto first = std::make_unique<int>(1);
    auto second = std::make_unique<int>(2);
    EXPECT_EQ(sender.try_send(first), SendStatus::Sent);
    // The value is taken by reference and moved out when it is sent; after Full the caller still
    // owns it and can try again.
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(sender.try_send(second), SendStatus::Full);
    ASSERT_NE(second, nullptr);
    std::optional<std::unique_ptr<int>> out;
    EXPECT_EQ(receiver.try_recv(out), ReceiveStatus::Received);
    EXPECT_EQ(**out, 1);
    EXPECT_EQ(receiver.try_recv(out), ReceiveStatus::Empty);
}

TEST(BoundedChannel, QueuedValuesArriveInOrderBeforeTheDisconnection) {
    auto [sender, receiver] = drav_residency::make_channel<int>(3);
    for (int v : {5, 6, 7}) {
        // A copy, because try_send needs a modifiable variable to move from.
        int value = v;
        ASSERT_EQ(sender.try_send(value), SendStatus::Sent);
    }
    sender.close();
    std::optional<int> out;
    for (int v : {5, 6, 7}) {
        ASSERT_EQ(receiver.try_recv(out), ReceiveStatus::Received);
        EXPECT_EQ(*out, v);
    }
    EXPECT_EQ(receiver.try_recv(out), ReceiveStatus::Disconnected);
    // With the queue drained and the sender gone, the blocking call returns empty at once instead
    // of waiting.
    EXPECT_EQ(receiver.recv(), std::nullopt);
}

TEST(BoundedChannel, CopiedSendersDisconnectOnlyWhenTheLastGoes) {
    auto [sender, receiver] = drav_residency::make_channel<int>(1);
    auto copy = sender;
    sender.close();
    std::optional<int> out;
    // Still Empty and not Disconnected, because the copy could yet send.
    EXPECT_EQ(receiver.try_recv(out), ReceiveStatus::Empty);
    copy.close();
    EXPECT_EQ(receiver.try_recv(out), ReceiveStatus::Disconnected);
}

TEST(BoundedChannel, DroppingTheReceiverWakesABlockedSender) {
    auto [sender, receiver] = drav_residency::make_channel<int>(1);
    // Fills the only slot, so the next send has no room and must wait.
    ASSERT_TRUE(sender.send(1));
    std::optional<bool> second_sent;
    std::thread blocked([&, s = std::move(sender)]() mutable { second_sent = s.send(2); });
    // May run before or after the thread starts to wait; the send has to return false in both
    // orders.
    receiver.close();
    blocked.join();
    EXPECT_EQ(second_sent, false);
}

TEST(BoundedChannel, ClosingTheLastSenderWakesABlockedReceiver) {
    auto [sender, receiver] = drav_residency::make_channel<int>(1);
    // The outer optional tells whether the thread stored a result at all, the inner one is the
    // empty answer of recv.
    std::optional<std::optional<int>> got;
    std::thread waiting([&, r = std::move(receiver)]() mutable { got = r.recv(); });
    sender.close();
    waiting.join();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, std::nullopt);
}

TEST(BoundedChannel, ValuesCrossThreadsWithABlockingSender) {
    auto [sender, receiver] = drav_residency::make_channel<int>(2);
    // The thread owns the sender, so its end closes the channel and stops the loop below. The
    // moved-from sender in this scope must not count as a live one.
    std::thread producer([s = std::move(sender)]() mutable {
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(s.send(int{i}));
    });
    int expected = 0;
    while (std::optional<int> v = receiver.recv())
        EXPECT_EQ(*v, expected++);
    producer.join();
    EXPECT_EQ(expected, 1000);
}

}  // namespace

}  // namespace channel_test
