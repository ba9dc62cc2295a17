// The LAN client over the host's real UDP transport on 127.0.0.1, against
// tools/oracles/lan_server_peer.py: handshakes as the server reads them, configurations and
// replication forwarded byte for byte, resets, silence and the pacing of its traffic. Frame time
// is simulated; the wall clock only lets datagrams travel.

#include "drav_client_network/network_event.h"
#include "drav_client_network/trusted_client.h"
#include "drav_protocol/client_control_codec.h"
#include "drav_protocol/decode_counters.h"
#include "drav_protocol/input_codec.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_protocol/server_replication_message.h"
#include "drav_test/bytes.h"
#include "loopback_peers.h"
#include "network_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

namespace trusted_client_loopback_test {

namespace {

using namespace drav_client_network_test;
using drav_client_network::RenderedNetworkEventKind;
using drav_client_network::RenderedNetworkEventQueue;
using drav_client_network::RenderedNetworkRequests;
using drav_client_network::TrustedRenderedClient;
using drav_protocol::ShipCatalogueIdentity;

ShipCatalogueIdentity catalogue() {
    const std::array<std::uint8_t, 12> bytes{1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144};
    return ShipCatalogueIdentity::from_artifacts(bytes);
}

class LanServer : public PeerProcess {
  public:
    explicit LanServer(std::vector<std::string> options)
        : PeerProcess("lan_server_peer.py", std::move(options)) {}

    std::vector<Record> got(const std::string& kind) const {
        std::vector<Record> out;
        for (const auto& r : records("got"))
            if (r["kind"] == kind) out.push_back(r);
        return out;
    }
    std::vector<Record> sent(const std::string& kind = "") const {
        std::vector<Record> out;
        for (const auto& r : records("sent"))
            if (kind.empty() || r["kind"] == kind) out.push_back(r);
        return out;
    }
};

class LanLoopback : public ::testing::Test {
  protected:
    void SetUp() override {
        drav_native_test::StdoutCapture capture;
        ASSERT_TRUE(raw_.initialize_transport({"127.0.0.1", 0}));
        client_port_ = drav_native_test::bound_port(capture.text(), "127.0.0.1").value_or(0);
        ASSERT_NE(client_port_, 0);
    }
    void TearDown() override { raw_.shutdown_transport(); }

    TrustedRenderedClient make(const LanServer& server,
                               std::optional<ShipCatalogueIdentity> sc = std::nullopt) {
        auto client = TrustedRenderedClient::try_new(
            transport_, server.endpoint(), *drav_protocol::RequestedSession::try_new("lan pilot"),
            sc);
        EXPECT_TRUE(client.has_value());
        peer_ = &server;
        return std::move(*client);
    }

    void frame(TrustedRenderedClient& client, float dt, const RenderedNetworkRequests& r = {}) {
        const auto result = client.update(transport_, events_, r, dt);
        ASSERT_TRUE(result.has_value()) << result.error();
        last_ = *result;
        if (peer_) settle(*peer_, transport_);
    }
    bool join(TrustedRenderedClient& client) {
        for (int i = 0; i < 10 && !client.session(); ++i)
            frame(client, 0.01f);
        return client.session().has_value();
    }
    std::vector<drav_client_network::RenderedNetworkEvent> drain() {
        std::vector<drav_client_network::RenderedNetworkEvent> out;
        while (auto e = events_.pop())
            out.push_back(std::move(*e));
        return out;
    }

    drav_entry_abi::RawProductHost raw_ = drav_native_test::network_product_host();
    FlakyTransport transport_{raw_};
    RenderedNetworkEventQueue events_;
    drav_client_network::TrustedClientUpdate last_;
    std::uint16_t client_port_ = 0;
    const PeerProcess* peer_ = nullptr;  // the server of the last client made
};

std::string hex(std::span<const std::uint8_t> bytes) {
    return drav_test::to_hex(bytes);
}

TEST_F(LanLoopback, HandshakeAndConfigurationAsTheServerSeesThem) {
    for (const auto& sc : {std::optional<ShipCatalogueIdentity>{}, std::optional(catalogue())}) {
        SCOPED_TRACE(sc ? "with sc" : "without sc");
        LanServer server({});
        auto client = make(server, sc);
        ASSERT_TRUE(join(client));
        frame(client, 1.0f);  // the first heartbeat
        server.stop();

        const auto handshakes = server.got("handshake");
        ASSERT_EQ(handshakes.size(), 1u);
        const Record& h = handshakes[0];
        EXPECT_EQ(h["sequence"], "1");
        EXPECT_EQ(h["hn"], client.handshake_nonce().as_str());
        EXPECT_EQ(h["requestedSession"], "lan pilot");
        EXPECT_EQ(h["buildId"], "drav-alpha-0.1.7-p18");
        EXPECT_FALSE(h.get("reconnectToken"));
        EXPECT_EQ(h.get("sc").has_value(), sc.has_value());
        if (sc) {
            EXPECT_EQ(h["sc"], "0101020305080d1522375990");
        }

        // The configuration reaches the queue byte for byte.
        const auto configs = server.sent("server-config");
        ASSERT_EQ(configs.size(), 1u);
        const auto events = drain();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, RenderedNetworkEventKind::Configuration);
        EXPECT_EQ(hex(events[0].bytes), configs[0]["hex"]);
        // With the configuration the client decoded, so that the game does not decode it again.
        ASSERT_NE(events[0].configuration(), nullptr);
        EXPECT_TRUE(*events[0].configuration() == client.session()->configuration);
        const auto decoded = drav_protocol::ServerConfigPacketCodec::decode(events[0].bytes);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(*decoded == *events[0].configuration());
        const auto heartbeats = server.got("heartbeat");
        ASSERT_EQ(heartbeats.size(), 1u);
        EXPECT_EQ(heartbeats[0]["sequence"], "2");
        EXPECT_EQ(heartbeats[0]["st"], client.session_token().as_str());
    }
}

TEST_F(LanLoopback, ReplicationIsForwardedByteForByteAndAcknowledgedOnProgress) {
    LanServer server({"--replication", "3"});
    const auto before = drav_protocol::decode_counters();
    auto client = make(server);
    ASSERT_TRUE(join(client));
    frame(client, 0.01f);
    frame(client, 0.01f);
    // Later frames without progress acknowledge only with the heartbeat.
    for (int i = 0; i < 4; ++i)
        frame(client, 0.3f);
    server.stop();

    const auto sent = server.sent();
    std::vector<std::string> expected;
    for (const auto& r : sent)
        if (r["kind"] != "server-config") expected.push_back(r["hex"]);
    // Three frames, the eliminations, a chunk the gate calls stale, the stranger's frame.
    ASSERT_EQ(expected.size(), 6u);
    // The client decoded each message it received once, whether it forwarded it or not.
    const auto after = drav_protocol::decode_counters();
    EXPECT_EQ(after.server_replication - before.server_replication, expected.size());
    EXPECT_EQ(after.server_config - before.server_config, sent.size() - expected.size());
    expected.pop_back();  // another session token: not forwarded
    std::vector<std::string> forwarded;
    for (const auto& e : drain()) {
        if (e.kind != RenderedNetworkEventKind::Replication) continue;
        forwarded.push_back(hex(e.bytes));
        // Each with the message the gate decoded once and admitted.
        ASSERT_NE(e.replication(), nullptr) << forwarded.back();
        const auto decoded = drav_protocol::decode_server_replication(e.bytes);
        ASSERT_TRUE(decoded.has_value()) << forwarded.back();
        EXPECT_TRUE(*decoded == *e.replication()) << forwarded.back();
    }
    EXPECT_EQ(forwarded, expected);

    const auto acks = server.got("elimination-ack");
    // One in the update that took the eliminations, one with the heartbeat at 1.2 s.
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(acks[0]["e"], "1");
    EXPECT_EQ(acks[0]["q"], "1");
    EXPECT_EQ(server.got("heartbeat").size(), 1u);
}

TEST_F(LanLoopback, ResetsAndTheirPacing) {
    {
        // A full server hears the next handshake a second later, under a new nonce.
        LanServer server({"--reset", "3"});
        auto client = make(server);
        frame(client, 0.01f);  // handshake 1
        const auto first_nonce = client.handshake_nonce();
        frame(client, 0.01f);  // the reset
        EXPECT_NE(client.handshake_nonce(), first_nonce);
        EXPECT_EQ(client.handshake_sequence().value(), 2u);
        EXPECT_EQ(client.next_sequence().value(), 3u);
        frame(client, 0.5f);
        frame(client, 0.49f);
        EXPECT_EQ(server.got("handshake").size(), 1u);
        frame(client, 0.02f);  // 1.0 s after the reset
        server.stop();
        const auto handshakes = server.got("handshake");
        ASSERT_EQ(handshakes.size(), 2u);
        EXPECT_EQ(handshakes[1]["sequence"], "2");
        EXPECT_NE(handshakes[1]["hn"], first_nonce.as_str());
        EXPECT_FALSE(client.stopped());
    }
    {
        LanServer server({"--reset", "2"});
        auto client = make(server);
        frame(client, 0.01f);
        frame(client, 0.01f);
        EXPECT_TRUE(client.stopped());
        EXPECT_EQ(client.stop_reason(), 2);
        frame(client, 2.0f);
        server.stop();
        EXPECT_EQ(server.got("handshake").size(), 1u);
    }
}

TEST_F(LanLoopback, AResetDuringASessionHandshakesAgainInTheSameUpdate) {
    LanServer server({});
    auto client = make(server);
    ASSERT_TRUE(join(client));
    ASSERT_EQ(server.command("reset:2"), 7);
    settle(server, transport_);
    frame(client, 0.01f);
    EXPECT_TRUE(client.session());  // reason 2 during a session is ignored
    EXPECT_FALSE(client.stopped());

    EXPECT_FALSE(client.closed_by_server());

    ASSERT_EQ(server.command("reset:0"), 7);
    settle(server, transport_);
    frame(client, 0.01f);
    EXPECT_FALSE(client.session());
    EXPECT_TRUE(client.closed_by_server());  // the server ended the open session
    ASSERT_TRUE(join(client));
    EXPECT_FALSE(client.closed_by_server());  // a new session clears it
    server.stop();
    const auto handshakes = server.got("handshake");
    ASSERT_EQ(handshakes.size(), 2u);
    EXPECT_FALSE(handshakes[1].get("reconnectToken"));  // the reset withdrew the token
}

TEST_F(LanLoopback, ARefusedSessionAtTheLastSequenceWrapsToOne) {
    LanServer server({});
    auto client = make(server);
    ASSERT_TRUE(join(client));
    client.set_next_sequence_for_test(*drav_protocol::MessageSequence::try_new(4294967295u));
    ASSERT_EQ(server.command("reset:0"), 7);
    settle(server, transport_);
    frame(client, 0.01f);  // the reset, and the new handshake in the same update
    ASSERT_TRUE(join(client));
    frame(client, 1.0f);  // the first heartbeat of the new session
    server.stop();
    const auto handshakes = server.got("handshake");
    ASSERT_EQ(handshakes.size(), 2u);
    EXPECT_EQ(handshakes[1]["sequence"], "4294967295");
    const auto heartbeats = server.got("heartbeat");
    ASSERT_EQ(heartbeats.size(), 1u);
    EXPECT_EQ(heartbeats[0]["sequence"], "1");
}

TEST_F(LanLoopback, LobbyRequestsWaitForHalfASecondAndTravelTogether) {
    LanServer server({});
    auto client = make(server);
    ASSERT_TRUE(join(client));
    RenderedNetworkRequests ready;
    ready.ready = 1;
    frame(client, 0.01f, ready);  // the session's lobby timer starts full: sent at once
    RenderedNetworkRequests team;
    team.preferred_team = *drav_protocol::ProtocolText<32>::try_new("team-b");
    frame(client, 0.3f, team);  // 0.3 s after the last command: waits
    RenderedNetworkRequests not_ready;
    not_ready.ready = 0;
    frame(client, 0.1f, not_ready);  // still waits, merged
    frame(client, 0.1f);             // 0.5 s: both leave in one command
    frame(client, 0.6f);             // nothing pending: nothing sent
    server.stop();
    const auto commands = server.got("lobby-command");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0]["ready"], "true");
    EXPECT_EQ(commands[1]["ready"], "false");
    EXPECT_EQ(commands[1]["preferredTeam"], "team-b");
}

TEST_F(LanLoopback, SilenceEndsTheSessionAndTheNextHandshakeResumesIt) {
    struct Case {
        const char* phase;
        int seconds;
    };
    for (const Case& c : {Case{"active", 5}, Case{"lobby", 30}}) {
        SCOPED_TRACE(c.phase);
        LanServer server({"--phase", c.phase});
        auto client = make(server);
        ASSERT_TRUE(join(client));
        const std::string token(client.session_token().as_str());
        ASSERT_EQ(server.command("silence"), 7);
        settle(server, transport_);
        for (int i = 1; i < c.seconds; ++i) {
            const auto r = client.update(transport_, events_, {}, 1.0f);
            ASSERT_TRUE(r.has_value());
        }
        EXPECT_TRUE(client.session());
        frame(client, 1.0f);  // the limit: the session ends, a handshake with the token leaves
        EXPECT_FALSE(client.session());
        EXPECT_FALSE(client.closed_by_server());  // silence is not the server's word
        ASSERT_EQ(server.command("speak"), 5);
        settle(server, transport_);
        frame(client, 1.0f);  // the next handshake with the token, answered
        ASSERT_TRUE(join(client));
        server.stop();
        // The first handshake opened the session; the one at the limit went unanswered, the
        // next a second later was answered; both offered the token.
        const auto handshakes = server.got("handshake");
        ASSERT_EQ(handshakes.size(), 3u);
        EXPECT_EQ(handshakes[1]["reconnectToken"], token);
        EXPECT_EQ(handshakes[2]["reconnectToken"], token);
        EXPECT_EQ(client.session_token().as_str(), token);
        EXPECT_EQ(client.configurations_accepted(), 2u);
    }
}

TEST_F(LanLoopback, AShipCatalogueMismatchBeforeASessionStopsTheClient) {
    LanServer server({"--sc-mismatch"});
    auto client = make(server, catalogue());
    frame(client, 0.01f);
    frame(client, 0.01f);
    server.stop();
    EXPECT_TRUE(client.stopped());
    EXPECT_EQ(client.stop_reason(), 2);
    EXPECT_TRUE(events_.empty());
}

TEST_F(LanLoopback, OversizedDatagramsAndRefusedSendsLeaveTheSessionLive) {
    LanServer server({"--admitted"});
    auto client = make(server);
    ASSERT_TRUE(join(client));
    ASSERT_EQ(send_to_loopback(client_port_, std::string(1401, 'x')), 1401);
    wait_for_receive_errors(transport_, 1);
    frame(client, 0.1f);
    EXPECT_EQ(client.losses().receive_failures, 1u);

    transport_.failing_sends = 2;
    RenderedNetworkRequests requests;
    requests.controls.fire_cancellation = 3;
    frame(client, 1.0f, requests);  // heartbeat and input refused
    EXPECT_EQ(client.losses().send_failures, 2u);
    EXPECT_TRUE(client.session());
    requests.controls.fire_cancellation = 4;
    frame(client, 1.0f, requests);
    server.stop();
    EXPECT_EQ(server.got("heartbeat").size(), 1u);
    EXPECT_GE(server.got("input").size(), 1u);
}

TEST_F(LanLoopback, NoInputBeforeAdmission) {
    LanServer server({});
    auto client = make(server);
    ASSERT_TRUE(join(client));
    RenderedNetworkRequests requests;
    for (std::uint32_t i = 1; i <= 5; ++i) {
        requests.controls.fire_cancellation = i;
        frame(client, 0.1f, requests);
        EXPECT_EQ(last_.input_frame, 0u);
    }
    server.stop();
    EXPECT_TRUE(server.got("input").empty());
}

// What the client sent in ten simulated seconds with the controls changing every frame.
struct Traffic {
    int inputs = 0;
    int heartbeats = 0;
    int acknowledgements = 0;
    int other = 0;
    int frames_per_input_min = 4;
};

Traffic classify(const std::vector<std::vector<std::uint8_t>>& sent) {
    Traffic t;
    for (const auto& datagram : sent) {
        if (const auto input = drav_protocol::InputPacketCodec::decode(datagram)) {
            ++t.inputs;
            t.frames_per_input_min =
                std::min(t.frames_per_input_min, static_cast<int>(input->command.frames().size()));
        } else if (const auto control = drav_protocol::ClientControlPacketCodec::decode(datagram)) {
            if (std::holds_alternative<drav_protocol::ClientControlPacket::Heartbeat>(
                    control->message))
                ++t.heartbeats;
            else if (std::holds_alternative<drav_protocol::ClientControlPacket::EliminationAck>(
                         control->message))
                ++t.acknowledgements;
            else
                ++t.other;
        } else {
            ++t.other;
        }
    }
    return t;
}

TEST_F(LanLoopback, TrafficStaysWithinTheServersAdmissionRates) {
    for (const int rate : {60, 240}) {
        SCOPED_TRACE(rate);
        LanServer server({"--admitted", "--replication", "1"});
        auto client = make(server);
        ASSERT_TRUE(join(client));
        ASSERT_NE(client.session()->receiver.elimination_epoch(), 0u);
        transport_.record = true;
        transport_.sent.clear();
        const float dt = 1.0f / static_cast<float>(rate);
        RenderedNetworkRequests requests;
        for (int i = 0; i < 10 * rate; ++i) {
            if (i % rate == 0) {
                // The server's stream, one frame a simulated second, keeps the session alive.
                ASSERT_EQ(server.command("frame"), 5);
                settle(server, transport_);
            }
            requests.controls.fire_cancellation = static_cast<std::uint32_t>(i + 1);
            const auto r = client.update(transport_, events_, requests, dt);
            ASSERT_TRUE(r.has_value()) << r.error();
        }
        transport_.record = false;
        const Traffic t = classify(transport_.sent);
        if (rate == 60) {
            EXPECT_EQ(t.inputs, 600);  // one a frame
        } else {
            EXPECT_LE(t.inputs, 600);  // at most one per 1/60 s
            EXPECT_GE(t.inputs, 480);
        }
        // At 240 frames a second every input carries the four newest frames; at 60 the first
        // ones after the join carry what the history holds by then.
        EXPECT_EQ(t.frames_per_input_min, rate == 240 ? 4 : 2);
        EXPECT_GE(t.heartbeats, 9);
        EXPECT_LE(t.heartbeats, 10);
        // No elimination arrived in these ten seconds: acknowledgements only with heartbeats.
        EXPECT_EQ(t.acknowledgements, t.heartbeats);
        EXPECT_EQ(t.other, 0);
        std::cout << "[traffic] rate=" << rate
                  << " datagramsPerSecond=" << static_cast<double>(transport_.sent.size()) / 10.0
                  << " inputs=" << t.inputs << " heartbeats=" << t.heartbeats
                  << " acks=" << t.acknowledgements << "\n";
    }
}

}  // namespace

}  // namespace trusted_client_loopback_test
