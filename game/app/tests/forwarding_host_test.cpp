// The forwarding host of the network tests over the headless host: swapped parts take their
// calls, everything else reaches the host underneath.

#include <gtest/gtest.h>

#include "fake_datagram_transport.h"
#include "forwarding_product_host.h"
#include "headless_test_host.h"
#include "recording_physics_world.h"

namespace forwarding_host_test {

namespace {

TEST(ForwardingProductHost, SwappedPartsTakeTheirCallsAndTheRestReachesTheHost) {
    drav_headless::HeadlessTestHost headless;
    drav_lan_test::FakeDatagramTransport transport;
    drav_runtime_test::RecordingPhysicsWorld physics;
    // The middle part is null, so that one is not swapped. Only datagrams and physics leave for
    // the two recorders.
    drav_lan_test::ForwardingProductHost host(headless.host(), {&transport, nullptr, &physics});

    const std::array<std::uint8_t, 3> payload{1, 2, 3};
    ASSERT_TRUE(host.send_datagram(drav_lan_test::endpoint("127.0.0.1", 40000), payload));
    ASSERT_EQ(transport.sent().size(), 1u);
    const auto gravity = *drav_host_api::PhysicsVector3::try_new(0.0f, -9.8f, 0.0f);
    ASSERT_TRUE(host.create_physics_world(gravity));
    EXPECT_EQ(physics.count(drav_runtime_test::PhysicsCall::CreateWorld), 1u);
    // The recorder alone must have seen the call. A wrapper that passed it on as well would leave
    // a world in the headless host.
    EXPECT_FALSE(headless.has_physics_world());

    // No swapped part takes logging here, so the line has to arrive in the headless host's own
    // log.
    ASSERT_TRUE(drav_host_api::LogSinkExt::log(host, drav_host_api::kLogLevelInfo, "network",
                                               "[network] forwarded line"));
    EXPECT_NE(headless.log_text().find("[network] forwarded line"), std::string::npos);

    // Without swapped parts the wrapper passes everything through: the same physics call now
    // creates a world in the headless host, and destroying it through the wrapper removes it
    // there.
    drav_lan_test::ForwardingProductHost plain(headless.host());
    ASSERT_TRUE(plain.create_physics_world(gravity));
    EXPECT_TRUE(headless.has_physics_world());
    plain.destroy_physics_world();
    EXPECT_FALSE(headless.has_physics_world());
}

}  // namespace

}  // namespace forwarding_host_test
