// The client network over the host's real transport: configuration, the health it reports for
// LAN and official connections, its update's requests slot, and retirement's cleansing order.

#include "drav_client_network/client_network.h"
#include "drav_client_network/network_event.h"
#include "drav_client_network/official_client.h"
#include "drav_client_network/trusted_client.h"
#include "drav_session/handshake_auth.h"
#include "drav_test/bytes.h"
#include "loopback_peers.h"
#include "network_test_support.h"
#include "openssl_packet_crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace client_network_loopback_test {

namespace {

using namespace drav_client_network_test;
using drav_client_network::ClientNetworkServices;
using drav_client_network::RenderedClientNetwork;
using drav_client_network::RenderedNetworkConfig;
using drav_client_network::RenderedNetworkError;
using drav_client_network::RenderedNetworkHealth;
using drav_session_test::OpenSslPacketCrypto;

// The bytes run from 33 to 126, all different and none zero, so the key can be recognised among
// the cleansed buffers and is not mistaken for one that was already wiped.
const std::array<std::uint8_t, 32> kPacketKey = [] {
    std::array<std::uint8_t, 32> k{};
    for (std::size_t i = 0; i < k.size(); ++i)
        k[i] = static_cast<std::uint8_t>(0x21 + 3 * i);
    return k;
}();
const std::string kTicket = "network-ticket-" + std::string(40, 'n');

RenderedNetworkConfig::PlayerName pilot() {
    return *RenderedNetworkConfig::PlayerName::try_new("pilot");
}

// Fixture that joins one client network to a real transport and to a server running as a peer
// process. Tests configure the network, advance it with frame and then read its health or state.
class NetworkLoopback : public ::testing::Test {
  protected:
    void TearDown() override { host_.shutdown_transport(); }
    ClientNetworkServices services() { return {transport_, crypto_, log_}; }

    // Runs one update and then settles with the peer, so that replies are there for the next
    // update. A failed assertion leaves only this function, and the calling test goes on.
    void frame(float dt) {
        const auto r = network_.update(services(), dt);
        ASSERT_TRUE(r.has_value()) << r.error();
        if (peer_) settle(*peer_, transport_);
    }
    // Connects and runs at most ten short frames until the health leaves state 0. It does not
    // check which state follows, so each test must do that itself.
    void join_lan(const PeerProcess& server) {
        peer_ = &server;
        ASSERT_TRUE(network_.configure(
            services(), RenderedNetworkConfig::trusted(server.endpoint(), pilot()), {}));
        for (int i = 0; i < 10 && network_.health().state == 0; ++i)
            frame(0.01f);
    }

    drav_entry_abi::RawProductHost host_ = drav_native_test::network_product_host();
    // Built from host_, so it has to be declared after it.
    FlakyTransport transport_{host_};
    // Not owned. Once that server has gone out of scope, frame must not run until another one has
    // been set.
    const PeerProcess* peer_ = nullptr;  // the server of the last connection configured
    OpenSslPacketCrypto crypto_;
    RecordingLog log_;
    RenderedClientNetwork network_;
};

TEST_F(NetworkLoopback, HostedModesAreRefusedAfterTheConnectionIsRetired) {
    ASSERT_TRUE(network_.configure(services(), RenderedNetworkConfig::discovery(), {}));
    EXPECT_TRUE(network_.transport_open());
    // The configuration itself is valid, so the refusal below comes from configure and not from
    // building it.
    const auto host = RenderedNetworkConfig::local(pilot(), 4, "Hosted", "arena");
    ASSERT_TRUE(host.has_value());
    const auto r = network_.configure(services(), *host, {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), RenderedNetworkError::Kind::InvalidConfiguration);
    // A refused configure still has an effect: the discovery connection is retired first, which
    // leaves the network idle, its transport closed and its health at the defaults.
    EXPECT_TRUE(std::holds_alternative<RenderedClientNetwork::Idle>(network_.state()));
    EXPECT_FALSE(network_.transport_open());
    EXPECT_EQ(network_.health(), RenderedNetworkHealth{});
}

TEST_F(NetworkLoopback, LanHealthFollowsTheSession) {
    {
        // Each server lives in its own block, so its process object is gone before the next one is
        // created.
        PeerProcess server("lan_server_peer.py", {"--reset", "2"});
        join_lan(server);
        const auto h = network_.health();
        EXPECT_EQ(h.kind, 0);
        EXPECT_EQ(h.state, 3);
        EXPECT_EQ(h.reason, "BUILD_MISMATCH");
    }
    {
        PeerProcess server("lan_server_peer.py", {});
        join_lan(server);
        EXPECT_EQ(network_.health().state, 4);  // the map is not admitted yet
    }
    PeerProcess server("lan_server_peer.py", {"--admitted"});
    join_lan(server);
    ASSERT_EQ(server.command("silence"), 7);
    settle(server, transport_);
    EXPECT_EQ(network_.health().state, 1);
    // Updates are called directly here because the peer no longer answers. The times add up as 2.9
    // + 0.1 = 3.0 s and then 5.0 s, which tests the first limit from both sides.
    ASSERT_TRUE(network_.update(services(), 2.9f));
    EXPECT_EQ(network_.health().state, 1);
    ASSERT_TRUE(network_.update(services(), 0.1f));
    EXPECT_EQ(network_.health().state, 2);  // silent for 3.0 s
    EXPECT_EQ(network_.health().kind, 0);
    ASSERT_TRUE(network_.update(services(), 2.0f));
    EXPECT_EQ(network_.health().state, 3);  // 5 s: the session is over
    // Three endings share state 3 and differ only in these two fields: a refusal has a reason, a
    // reset by the server sets closed_by_server, and silence sets neither.
    EXPECT_FALSE(network_.health().closed_by_server);
    EXPECT_FALSE(network_.health().reason);
}

TEST_F(NetworkLoopback, ALanSessionTheServerResetsIsInterruptedByTheServer) {
    PeerProcess server("lan_server_peer.py", {"--admitted"});
    join_lan(server);
    ASSERT_EQ(network_.health().state, 1);
    EXPECT_FALSE(network_.health().closed_by_server);
    ASSERT_EQ(server.command("silence"), 7);  // the host is gone after its word
    ASSERT_EQ(server.command("reset:0"), 7);
    settle(server, transport_);
    frame(0.01f);
    const auto h = network_.health();
    EXPECT_EQ(h.kind, 0);
    EXPECT_EQ(h.state, 3);
    EXPECT_TRUE(h.closed_by_server);
    EXPECT_FALSE(h.reason);  // not a refusal: the client did not stop
    frame(1.0f);             // the handshakes that follow go unanswered; the verdict stays
    EXPECT_TRUE(network_.health().closed_by_server);
}

TEST_F(NetworkLoopback, TheRequestsSlotIsTakenByTheUpdate) {
    PeerProcess server("lan_server_peer.py", {"--admitted"});
    join_lan(server);
    // A value other than the default makes it visible below that the update has emptied the
    // controls.
    network_.requests().controls.fire_cancellation = 9;
    network_.requests().ready = 1;
    frame(0.1f);
    // The ready request is not cleared like the controls but moves from 1 to 2 once the update has
    // taken it.
    EXPECT_EQ(network_.requests().ready, 2);
    EXPECT_EQ(network_.requests().controls, drav_protocol::InputControlState{});
    EXPECT_NE(network_.take_sent_input_frame(), 0u);
    // Reading the sent input frame also takes it, so a second call without an update in between
    // returns 0.
    EXPECT_EQ(network_.take_sent_input_frame(), 0u);
    server.stop();
    bool ready_sent = false;
    for (const auto& r : server.records("got"))
        ready_sent = ready_sent || (r["kind"] == "lobby-command" && r["ready"] == "true");
    EXPECT_TRUE(ready_sent);
}

TEST_F(NetworkLoopback, RetiringAnOfficialConnectionCleansesEverySecretInOrder) {
    PeerProcess server("official_server.py",
                       {"--packet-key", drav_test::to_hex(kPacketKey), "--challenge"});
    auto config = RenderedNetworkConfig::official(
        server.endpoint(), pilot(),
        {reinterpret_cast<const std::uint8_t*>(kTicket.data()), kTicket.size()}, kPacketKey, 3);
    ASSERT_TRUE(config.has_value());
    peer_ = &server;
    ASSERT_TRUE(network_.configure(services(), *config, {}));
    frame(0.01f);  // the hello; the challenge comes back
    frame(0.01f);  // the cookie is taken, the hello with it leaves
    // This refers to the client held inside the network's state. Retiring replaces that state with
    // Idle, so nothing may be read through it afterwards.
    const auto& client =
        *std::get<std::unique_ptr<drav_client_network::OfficialRenderedClient>>(network_.state());
    ASSERT_TRUE(client.pending_handshake().has_value());
    const auto cookie = client.pending_handshake()->attempt.address_cookie();
    ASSERT_TRUE(cookie.has_value());
    const auto secret = client.pending_handshake()->attempt.private_key().bytes();
    // The private key and the cookie are copied while the client still exists, because the
    // comparisons run after it has been retired.
    const std::vector<std::uint8_t> private_key(secret.begin(), secret.end());
    const std::string cookie_text(cookie->as_str());
    EXPECT_EQ(network_.health().kind, 1);
    EXPECT_EQ(network_.health().quick_play_attempt, 3u);

    // Recording is on only around the retirement, so buffers cleansed during the handshake do not
    // count.
    crypto_.record_cleanses = true;
    network_.retire_state(crypto_);
    crypto_.record_cleanses = false;
    // Returns the index of the first cleansed buffer equal to the given bytes in both length and
    // content, or the number of buffers if there is none.
    auto position = [&](std::span<const std::uint8_t> bytes) {
        const auto at = std::ranges::find_if(
            crypto_.cleansed, [&](const auto& wiped) { return std::ranges::equal(wiped, bytes); });
        return at - crypto_.cleansed.begin();
    };
    const auto ticket = position(drav_test::bytes_of(kTicket));
    const auto key = position(private_key);
    const auto cookie_at = position(drav_test::bytes_of(cookie_text));
    const auto packet_key = position(kPacketKey);
    const auto end = static_cast<std::ptrdiff_t>(crypto_.cleansed.size());
    EXPECT_LT(ticket, key);
    EXPECT_LT(key, cookie_at);
    EXPECT_LT(cookie_at, packet_key);
    // Together with the chain above this proves that all four secrets were found: a missing one
    // would have the index end and break one of the comparisons.
    EXPECT_LT(packet_key, end);
    EXPECT_TRUE(std::holds_alternative<RenderedClientNetwork::Idle>(network_.state()));
}

TEST_F(NetworkLoopback, RetiringAnEstablishedSessionCleansesItsThreeKeys) {
    PeerProcess server("official_server.py", {"--packet-key", drav_test::to_hex(kPacketKey)});
    auto config = RenderedNetworkConfig::official(
        server.endpoint(), pilot(),
        {reinterpret_cast<const std::uint8_t*>(kTicket.data()), kTicket.size()}, kPacketKey,
        std::nullopt);
    ASSERT_TRUE(config.has_value());
    peer_ = &server;
    ASSERT_TRUE(network_.configure(services(), *config, {}));
    for (int i = 0; i < 10 && network_.health().state == 0; ++i)
        frame(0.01f);
    const auto& client =
        *std::get<std::unique_ptr<drav_client_network::OfficialRenderedClient>>(network_.state());
    ASSERT_TRUE(client.session().has_value());
    const auto& keys = client.session()->keys;
    // Copies in the order in which the keys must be cleansed. The keys themselves belong to the
    // session, which does not outlive the retirement.
    std::vector<std::vector<std::uint8_t>> expected;
    for (const auto* k : {&keys.client_to_server, &keys.server_to_client, &keys.reconnect})
        expected.emplace_back(k->bytes().begin(), k->bytes().end());
    EXPECT_EQ(network_.health().state, 4);  // the stand-in does not admit the map

    crypto_.record_cleanses = true;
    network_.retire_state(crypto_);
    crypto_.record_cleanses = false;
    // Keeps the 32-byte buffers that still held data and skips those already zero. Comparing the
    // whole list means that a missing key, a different order or one more secret of that size, such
    // as the packet key, fails the test.
    std::vector<std::vector<std::uint8_t>> nonzero;
    for (const auto& wiped : crypto_.cleansed)
        if (wiped.size() == 32 && std::ranges::any_of(wiped, [](auto b) { return b != 0; }))
            nonzero.push_back(wiped);
    EXPECT_EQ(nonzero, expected);
}

}  // namespace

}  // namespace client_network_loopback_test
