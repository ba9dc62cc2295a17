// A hosted authority whose preparation fails after the physical start hands the host back its
// physics world and its socket: the staging, the transport and the first configuration.

#include "hosted_match.h"

#include "drav_native/network/udp_transport.h"
#include "drav_physics_layer/physics_layer.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "forwarding_product_host.h"
#include "scripted_lan_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using drav_app_test::hosted_spec;
using Kind = drav_server::RenderedServerAuthorityError::Kind;

// Whether a UDP socket binds 127.0.0.1:port now.
bool binds(std::uint16_t port) {
    // A failed socket() gives the same answer as a port in use. The socket sets no address-reuse
    // option, so another UDP socket on this loopback port makes the bind fail.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port must not be 0: the kernel would then choose a free one, and the answer would be
    // true whatever is held.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The result is kept across the close, because the probe has to let go of the port itself
    // before the caller goes on.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// The host's physics, with the first shield-body pose after the physical start refused.
class RefusingShieldPose final : public drav_host_api::PhysicsWorld {
  public:
    // Borrows the base by reference, so the host that owns it must outlive this wrapper. The test
    // declares the host first, which destroys it last.
    explicit RefusingShieldPose(drav_host_api::PhysicsWorld& base) : base_(base) {}

    // Creation is forwarded like every other call but the one refused pose, so a real world exists
    // by the time of the refusal and has to be torn down again.
    std::expected<void, drav_host_api::HostPhysicsError> create_physics_world(
        drav_host_api::PhysicsVector3 gravity) noexcept override {
        return base_.create_physics_world(gravity);
    }
    // Still forwarded after the refusal. If it were swallowed here, the base's world would stay up
    // and the live count could not return to zero.
    void destroy_physics_world() noexcept override { base_.destroy_physics_world(); }
    std::expected<void, drav_host_api::HostPhysicsError> create_physics_body(
        const drav_host_api::PhysicsBodySpec& spec) noexcept override {
        return base_.create_physics_body(spec);
    }
    std::expected<void, drav_host_api::HostPhysicsError> prepare_physics_body_variant(
        const drav_host_api::PhysicsBodyVariantSpec& spec) noexcept override {
        return base_.prepare_physics_body_variant(spec);
    }
    std::expected<void, drav_host_api::HostPhysicsError> select_physics_body_variant(
        drav_host_api::PhysicsBodyId body, std::uint8_t index) noexcept override {
        return base_.select_physics_body_variant(body, index);
    }
    std::expected<void, drav_host_api::HostPhysicsError> create_physics_heightfield(
        const drav_host_api::PhysicsHeightfieldSpec& spec) noexcept override {
        return base_.create_physics_heightfield(spec);
    }
    std::expected<void, drav_host_api::HostPhysicsError> destroy_physics_body(
        drav_host_api::PhysicsBodyId body) noexcept override {
        return base_.destroy_physics_body(body);
    }
    std::expected<void, drav_host_api::HostPhysicsError> set_physics_body_transform(
        drav_host_api::PhysicsBodyId body,
        const drav_host_api::PhysicsTransform& transform) noexcept override {
        // The latch limits the refusal to one call. Poses of other bodies pass, the first pose of
        // shield body 0 gives HostFailure, and a second pose of that same body reaches the base
        // again.
        if (!refused_ && body == drav_runtime::shield_body_id(0)) {
            refused_ = true;
            return std::unexpected(drav_host_api::HostPhysicsError::HostFailure);
        }
        return base_.set_physics_body_transform(body, transform);
    }
    std::expected<void, drav_host_api::HostPhysicsError> set_physics_body_angular_velocity(
        drav_host_api::PhysicsBodyId body,
        drav_host_api::PhysicsVector3 angular_velocity) noexcept override {
        return base_.set_physics_body_angular_velocity(body, angular_velocity);
    }
    std::expected<void, drav_host_api::HostPhysicsError> set_physics_body_active(
        drav_host_api::PhysicsBodyId body, bool active) noexcept override {
        return base_.set_physics_body_active(body, active);
    }
    std::expected<void, drav_host_api::HostPhysicsError> step_physics_world(
        float time_step, drav_host_api::PhysicsEventSink& sink) noexcept override {
        return base_.step_physics_world(time_step, sink);
    }

    // Lets the test tell this refusal from some other physical failure that ends with the same
    // error kind.
    bool refused() const { return refused_; }

  private:
    drav_host_api::PhysicsWorld& base_;
    bool refused_ = false;
};

// Reads process-wide state, so no other world or transport may be live in the process. Callers run
// it while their headless host still exists, so what it finds released was not released by that
// host's destructor. The checks are non-fatal, so one leftover does not hide another.
void expect_nothing_held(std::uint16_t port) {
    EXPECT_EQ(getLivePhysicsWorldCount(), 0u);
    EXPECT_EQ(networkIsInitialized(), 0);
    EXPECT_TRUE(binds(port)) << "port " << port;
}

TEST(HostedAuthorityLoopback, ARefusedShieldPoseLeavesNoWorld) {
    drav_headless::HeadlessTestHost headless(drav_headless::HeadlessTestHost::kMatchCapabilities &
                                                 ~drav_entry_abi::kCapabilityContentStore,
                                             drav_app_test::hosted_match_files());
    RefusingShieldPose physics(headless.host());
    // The third slot carries the refusing physics; everything else comes from the headless host.
    drav_lan_test::ForwardingProductHost host(headless.host(), {nullptr, nullptr, &physics});
    const std::uint16_t port = drav_lan_test::unused_udp_port();
    const auto prepared =
        drav_server::RenderedServerAuthority::prepare(host, hosted_spec(2, true, port));
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().kind(), Kind::Physical);
    EXPECT_TRUE(physics.refused());
    expect_nothing_held(port);
}

TEST(HostedAuthorityLoopback, AHeldPortLeavesNoWorldAndNoSocket) {
    drav_test::TempDir dir;
    const auto port_file = (dir.path() / "port").string();
    const auto release = (dir.path() / "release").string();
    // The peer runs on its own thread so that it can hold the port while this thread tries to
    // prepare the authority.
    std::thread holder([&] {
        (void)drav_test::run_python("network_peer.py", {"hold", port_file, release});
    });
    // Waits for the peer to publish its port, at most 500 sleeps of 10 ms, about 5 s.
    for (int i = 0; i < 500 && !std::filesystem::exists(port_file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Stays 0 when no number can be read, which the assertion below takes as no port held.
    std::uint16_t port = 0;
    std::ifstream(port_file) >> port;
    ASSERT_NE(port, 0);

    drav_headless::HeadlessTestHost headless(drav_headless::HeadlessTestHost::kMatchCapabilities &
                                                 ~drav_entry_abi::kCapabilityContentStore,
                                             drav_app_test::hosted_match_files());
    const auto prepared =
        drav_server::RenderedServerAuthority::prepare(headless.host(), hosted_spec(2, true, port));
    // Release and join come before the assertions. A fatal assertion returns from the test, and
    // destroying a thread that is still joinable would terminate the process. The peer must also
    // have let go of the port before expect_nothing_held tries to bind it.
    std::ofstream(release) << "1";
    holder.join();
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().kind(), Kind::Network);
    expect_nothing_held(port);
}

TEST(HostedAuthorityLoopback, AQueueThatTakesNothingHandsBackWorldAndSocket) {
    drav_headless::HeadlessTestHost headless(drav_headless::HeadlessTestHost::kMatchCapabilities &
                                                 ~drav_entry_abi::kCapabilityContentStore,
                                             drav_app_test::hosted_match_files());
    const std::uint16_t port = drav_lan_test::unused_udp_port();
    // The trailing 0 leaves the event queue no room, so preparation ends with EventCapacity
    // instead of a physics or network error.
    const auto prepared = drav_server::RenderedServerAuthority::prepare(
        drav_server::rendered::RenderedAuthorityHost::of(headless.host()),
        hosted_spec(2, true, port), 0);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().kind(), Kind::EventCapacity);
    expect_nothing_held(port);
}

TEST(HostedAuthorityLoopback, ShutdownHandsBackWorldAndSocket) {
    drav_headless::HeadlessTestHost headless(drav_headless::HeadlessTestHost::kMatchCapabilities &
                                                 ~drav_entry_abi::kCapabilityContentStore,
                                             drav_app_test::hosted_match_files());
    const std::uint16_t port = drav_lan_test::unused_udp_port();
    auto prepared =
        drav_server::RenderedServerAuthority::prepare(headless.host(), hosted_spec(2, true, port));
    ASSERT_TRUE(prepared) << debug_string(prepared.error()) << headless.log_text();
    // With the authority live, the same three probes must show one world, a running transport and
    // a taken port. This shows that their empty readings after a failure or shutdown mean
    // something.
    EXPECT_EQ(getLivePhysicsWorldCount(), 1u);
    EXPECT_EQ(networkIsInitialized(), 1);
    EXPECT_FALSE(binds(port));
    // Six frames of 1/60 s, 0.1 s in all, so shutdown meets an authority that has already run. The
    // host clock advances before each update, as in HostedMatchHarness::frame.
    for (int f = 0; f < 6; ++f) {
        headless.advance();
        ASSERT_TRUE((*prepared)->update(headless.host(), 1.0f / 60.0f));
    }
    (*prepared)->shutdown(headless.host());
    // The authority object is still alive here, so the empty queue and the checks after it are the
    // work of shutdown, not of the destructor.
    EXPECT_EQ((*prepared)->event_queue().size(), 0u);
    expect_nothing_held(port);
}

}  // namespace
