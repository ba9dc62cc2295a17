// The network test doubles themselves: the scripted transport's failures and the lossy
// transport's seeded losses, duplicates and reordering.

#include "fake_datagram_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace lan_test_support_test {

namespace {

using drav_lan_test::endpoint;

// Shows that scripted failures use themselves up: the poll failure is reported once, and the next
// poll delivers the queued datagram. An empty queue gives false as a value, not an error.
TEST(FakeDatagramTransport, ScriptedFailuresSendsAndRandomDraws) {
    drav_lan_test::FakeDatagramTransport t(7);
    const std::array<std::uint8_t, 2> bytes{9, 8};
    t.queue_poll_failure(drav_host_api::HostNetworkError::host_rejected(-3));
    t.queue_datagram(endpoint("127.0.0.9", 5), bytes);
    drav_host_api::NetworkDatagramBuffer buffer;
    EXPECT_EQ(t.poll_datagram(buffer).error(), drav_host_api::HostNetworkError::host_rejected(-3));
    ASSERT_TRUE(t.poll_datagram(buffer).value());
    EXPECT_EQ(buffer.length(), 2u);
    EXPECT_EQ(buffer.source(), endpoint("127.0.0.9", 5));
    EXPECT_FALSE(t.poll_datagram(buffer).value());

    // The count of 1 makes just the next send fail. The failed send is not recorded, so one
    // datagram is listed after two attempts.
    t.fail_sends(drav_host_api::HostNetworkError::host_rejected(-11), 1);
    EXPECT_FALSE(t.send_datagram(endpoint("127.0.0.9", 5), bytes));
    EXPECT_TRUE(t.send_datagram(endpoint("127.0.0.9", 5), bytes));
    EXPECT_EQ(t.sent().size(), 1u);

    std::array<std::uint8_t, 8> a{};
    std::array<std::uint8_t, 8> b{};
    drav_lan_test::FakeDatagramTransport same(7);
    ASSERT_TRUE(t.secure_random(a));
    ASSERT_TRUE(same.secure_random(b));
    EXPECT_EQ(a, b);  // seeded: the same draws every run
    // The array was filled by the earlier draw, so the zeros checked below show that a failing
    // draw clears its output instead of leaving old bytes there.
    t.fail_random(true);
    EXPECT_FALSE(t.secure_random(a));
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](std::uint8_t x) { return x == 0; }));
}

// Before any pair is confirmed, the answer is Unavailable; afterwards, an unlisted pair gives
// AddressMismatch. Pairs have a direction: confirming localhost against the server does not
// confirm the server against localhost.
TEST(FakeDatagramTransport, AnswersPeerEquivalenceFromScriptedPairs) {
    using Kind = drav_host_api::HostNetworkError::Kind;
    const auto server = endpoint("127.0.0.1", 47071);
    const auto named = endpoint("localhost", 47071);
    const auto stranger = endpoint("127.0.0.2", 47071);
    drav_lan_test::FakeDatagramTransport t;
    // Nothing scripted: the host has no resolver.
    EXPECT_EQ(t.resolve_equivalent_peer(server, server).error().kind, Kind::Unavailable);

    t.confirm_peer(server, server);
    t.confirm_peer(named, server);
    EXPECT_EQ(t.resolve_equivalent_peer(server, server).value(), server.address());
    EXPECT_EQ(t.resolve_equivalent_peer(named, server).value(), server.address());
    EXPECT_EQ(t.resolve_equivalent_peer(server, stranger).error().kind, Kind::AddressMismatch);
    EXPECT_EQ(t.resolve_equivalent_peer(server, named).error().kind, Kind::AddressMismatch);
}

TEST(LossyDatagramTransport, LosesDuplicatesAndReordersFromItsSeed) {
    const auto run = [](std::uint64_t seed) {
        drav_lan_test::FakeDatagramTransport inner;
        drav_lan_test::LossyDatagramTransport lossy(inner, {100, 50, 4, 0}, seed);
        // Each datagram carries its own index as payload, so the received bytes reveal order,
        // losses and copies. 200 indices fit in one byte.
        for (std::uint8_t i = 0; i < 200; ++i)
            inner.queue_datagram(endpoint("127.0.0.2", 7), std::array<std::uint8_t, 1>{i});
        std::vector<std::uint8_t> got;
        drav_host_api::NetworkDatagramBuffer buffer;
        while (lossy.poll_datagram(buffer).value())
            got.push_back(buffer.payload()[0]);
        return std::make_tuple(got, lossy.dropped(), lossy.duplicated());
    };
    const auto [got, dropped, duplicated] = run(42);
    // Running the same seed again must repeat the order and both counts exactly.
    EXPECT_EQ(run(42), std::make_tuple(got, dropped, duplicated));
    EXPECT_GT(dropped, 5u);
    EXPECT_LT(dropped, 40u);
    EXPECT_GT(duplicated, 1u);
    // Every datagram that was queued is either dropped or delivered, and each duplicate adds one
    // more delivery. With 20 dropped and 10 duplicated, 190 would arrive.
    EXPECT_EQ(got.size(), 200u - dropped + duplicated);
    // Copies arriving next to each other would still count as sorted, so this can fail to be
    // sorted through reordering alone.
    EXPECT_FALSE(std::is_sorted(got.begin(), got.end()));
    // Reordering stays within the window: nothing arrives more than a few places early.
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_LE(static_cast<int>(got[i]), static_cast<int>(i + dropped) + 8) << i;
    const std::set<std::uint8_t> distinct(got.begin(), got.end());
    // Duplicates vanish in the set, so this proves that copies are made of delivered datagrams and
    // that a dropped one does not turn up later.
    EXPECT_EQ(distinct.size(), 200u - dropped);
}

// A held send already reports success to its caller, although the inner transport has seen nothing
// yet. After three releases all ten are through, with no loss or copy.
TEST(LossyDatagramTransport, HoldsSendsUntilReleased) {
    drav_lan_test::FakeDatagramTransport inner;
    drav_lan_test::LossyDatagramTransport lossy(inner, {0, 0, 1, 2}, 3);
    const std::array<std::uint8_t, 1> bytes{1};
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(lossy.send_datagram(endpoint("127.0.0.3", 9), bytes));
    EXPECT_TRUE(inner.sent().empty());
    for (int frame = 0; frame < 3; ++frame)
        lossy.release_outbound();
    EXPECT_EQ(inner.sent().size(), 10u);
}

}  // namespace

}  // namespace lan_test_support_test
