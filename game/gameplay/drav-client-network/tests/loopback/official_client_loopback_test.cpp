// The official client over the host's real UDP transport on 127.0.0.1, against
// tools/oracles/official_server.py, a server written from the server's side of the handshake:
// it checks every hello's proof, challenges, resets, establishes with its own key and opens the
// client's sealed messages. Frame time is simulated; the wall clock only lets datagrams travel.

#include "drav_client_network/network_event.h"
#include "drav_client_network/official_client.h"
#include "drav_protocol/client_control_codec.h"
#include "drav_protocol/decode_counters.h"
#include "drav_protocol/input_codec.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_protocol/server_replication_message.h"
#include "drav_test/bytes.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "loopback_peers.h"
#include "network_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "openssl_packet_crypto.h"

namespace official_client_loopback_test {

namespace {

using namespace std::chrono_literals;
using drav_client_network::ClientNetworkServices;
using drav_client_network::OfficialClientSettings;
using drav_client_network::OfficialRenderedClient;
using drav_client_network::RenderedNetworkEventKind;
using drav_client_network::RenderedNetworkEventQueue;
using drav_client_network::RenderedNetworkRequests;
using drav_host_api::HostNetworkError;
using drav_host_api::NetworkDatagramBuffer;
using drav_host_api::NetworkEndpoint;
using drav_protocol::ShipCatalogueIdentity;
using drav_session_test::OpenSslPacketCrypto;
using namespace drav_client_network_test;

// The one key both sides start from: `with_key` hands it to the server as hex and `make` gives it
// to the client. The bytes climb by three from 0x21 to 0x7e (33 + 3 * 31 = 126), so none wraps and
// no two are alike, and a shifted or reordered key can't pass for the right one.
const std::array<std::uint8_t, 32> kPacketKey = [] {
    std::array<std::uint8_t, 32> k{};
    for (std::size_t i = 0; i < k.size(); ++i)
        k[i] = static_cast<std::uint8_t>(0x21 + 3 * i);
    return k;
}();
const std::string kTicket = "official-ticket-" + std::string(40, 'k');

// The optional `sc` value of a hello. The first test spells these twelve bytes out as hex,
// "090807060504030201000102", so the two have to change together.
ShipCatalogueIdentity catalogue() {
    const std::array<std::uint8_t, 12> bytes{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
    return ShipCatalogueIdentity::from_artifacts(bytes);
}

// A peer that runs the server script with the tests' packet key already among its options, so that
// a test names only the behaviour it wants.
class OfficialServer : public PeerProcess {
  public:
    explicit OfficialServer(std::vector<std::string> options)
        : PeerProcess("official_server.py", with_key(std::move(options))) {}

  private:
    // Takes the options by value and puts the key ahead of them; the base class then puts its own
    // port, log and duration arguments before the lot.
    static std::vector<std::string> with_key(std::vector<std::string> options) {
        options.insert(options.begin(), {"--packet-key", drav_test::to_hex(kPacketKey)});
        return options;
    }
};

// Each test gets a fresh socket, log and event queue, but a test that loops over several servers
// shares them between its rounds. Such a loop has to leave the queue as the next round expects it.
class OfficialLoopback : public ::testing::Test {
  protected:
    // Binds port 0 so that the system picks a free port. The host prints the port it got, so the
    // capture has to be in place before the transport starts; a port that can't be read becomes 0
    // and fails the setup.
    void SetUp() override {
        drav_native_test::StdoutCapture capture;
        ASSERT_TRUE(raw_.initialize_transport({"127.0.0.1", 0}));
        client_port_ = drav_native_test::bound_port(capture.text(), "127.0.0.1").value_or(0);
        ASSERT_NE(client_port_, 0);
    }
    void TearDown() override { raw_.shutdown_transport(); }

    // Hands out the flaky transport, not the host's own. `settle` compares the sends and
    // receptions counted there with the server's log, so traffic that went round it would upset
    // the waiting.
    ClientNetworkServices services() { return {transport_, crypto_, log_}; }

    // Builds a client for `server` and makes that server the one `frame` settles against. Only the
    // address is kept, so the server must outlive the frames run for it; once it is stopped,
    // settling returns at once.
    OfficialRenderedClient make(const OfficialServer& server,
                                std::optional<ShipCatalogueIdentity> sc = std::nullopt,
                                const std::string& ticket = kTicket,
                                std::string_view name = "pilot") {
        auto client = OfficialRenderedClient::try_new(
            services(),
            OfficialClientSettings{.server = server.endpoint(),
                                   .player_name = *drav_protocol::RequestedSession::try_new(name),
                                   .join_ticket = ticket,
                                   .packet_key = kPacketKey,
                                   .quick_play_attempt = 7,
                                   .ship_catalogue = sc});
        // EXPECT and not ASSERT, since an ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(client.has_value());
        peer_ = &server;
        return std::move(*client);
    }

    // One frame of `dt` simulated seconds; then the server's answers to it wait on the socket.
    void frame(OfficialRenderedClient& client, float dt,
               const RenderedNetworkRequests& requests = {}) {
        // An ASSERT here leaves only `frame`, not the test that called it, so a test goes on after
        // a failed update.
        const auto r = client.update(services(), events_, requests, dt);
        ASSERT_TRUE(r.has_value()) << r.error();
        last_ = *r;
        // Settling after the update means an answer is taken one frame later: the first frame
        // sends a hello, the second takes the reply to it.
        if (peer_) settle(*peer_, transport_);
    }
    // Frames of `dt` until the client holds a session, at most `frames` of them.
    bool establish(OfficialRenderedClient& client, int frames = 10, float dt = 0.01f) {
        // The session is looked at before each frame, so no frame runs beyond the one that
        // established it and a client that already has a session isn't advanced at all. Without a
        // challenge two frames are enough: hello out, answer in.
        for (int i = 0; i < frames && !client.session(); ++i)
            frame(client, dt);
        return client.session().has_value();
    }

    // Must stay ahead of `transport_`, which holds a reference to it: members are built in this
    // order and destroyed in reverse.
    drav_entry_abi::RawProductHost raw_ = drav_native_test::network_product_host();
    FlakyTransport transport_{raw_};
    OpenSslPacketCrypto crypto_;
    RecordingLog log_;
    RenderedNetworkEventQueue events_;
    drav_client_network::OfficialClientUpdate last_;
    // The port the host bound for the client, kept so that a test can send to the client from a
    // socket that isn't the server's.
    std::uint16_t client_port_ = 0;
    const PeerProcess* peer_ = nullptr;  // the server of the last client made
};

// Runs the plain handshake twice, without and with a ship catalogue, and checks both ends: the
// server's record of the hello, then the event and session the client made of the answer. The
// catalogue alone decides whether the hello is labelled v1 or v2.
TEST_F(OfficialLoopback, EstablishesAndTheServerAcceptsEveryHelloAndSealedMessage) {
    struct Case {
        std::optional<ShipCatalogueIdentity> sc;
        const char* label;
    };
    for (const Case& c : {Case{std::nullopt, "v1"}, Case{catalogue(), "v2"}}) {
        SCOPED_TRACE(c.label);
        OfficialServer server({"--admitted"});
        auto client = make(server, c.sc);
        ASSERT_TRUE(establish(client));
        // Stopping joins the server's thread, so its log is complete before the records are
        // counted.
        server.stop();

        const auto hellos = server.records("hello");
        ASSERT_EQ(hellos.size(), 1u);
        EXPECT_EQ(hellos[0]["proof"], "ok");
        EXPECT_EQ(hellos[0]["label"], c.label);
        EXPECT_EQ(hellos[0]["sequence"], "1");
        EXPECT_EQ(hellos[0]["buildId"], "drav-alpha-0.1.7-p18");
        EXPECT_EQ(hellos[0]["pp"], "official-aead-v1");
        EXPECT_EQ(hellos[0]["ac"], "null");
        EXPECT_EQ(hellos[0]["identity"], "ticket");
        EXPECT_EQ(hellos[0]["requestedSession"], "pilot");
        EXPECT_EQ(hellos[0]["sc"], c.sc ? "090807060504030201000102" : "null");

        // One configuration event: the configuration as this client encodes it.
        ASSERT_EQ(events_.size(), 1u);
        // Popping also empties the queue for the second case, which expects exactly one event
        // again.
        auto event = events_.pop();
        EXPECT_EQ(event->kind, RenderedNetworkEventKind::Configuration);
        const auto established = server.records("established");
        ASSERT_EQ(established.size(), 1u);
        const auto received = drav_protocol::ServerConfigPacketCodec::decode(
            drav_test::from_hex(established[0]["config"]));
        ASSERT_TRUE(received.has_value());
        const auto reencoded = drav_protocol::ServerConfigPacketCodec::encode(*received);
        EXPECT_TRUE(std::ranges::equal(event->bytes, reencoded->as_bytes()));
        // With the configuration decoded on arrival, for the game to take as it is.
        ASSERT_NE(event->configuration(), nullptr);
        EXPECT_TRUE(*event->configuration() == *received);
        EXPECT_EQ(client.session()->config, *received);
        EXPECT_EQ(client.sessions_established(), 1u);
        EXPECT_FALSE(client.pending_handshake().has_value());
        EXPECT_FALSE(client.recovery().phase.has_value());
    }
}

// The nine frames last 3.6 s. The server sends nothing in that time, so the run has to stay under
// the 5 s of silence at which the client would rejoin under another nonce.
TEST_F(OfficialLoopback, SessionTrafficIsSealedUnderTheHandshakeNonceAndPaced) {
    OfficialServer server({"--admitted"});
    auto client = make(server);
    ASSERT_TRUE(establish(client));
    const std::string nonce(client.session()->config.fields().handshake_nonce.as_str());

    // Frames of 0.4 s: heartbeats 1.2, 2.4 and 3.6 s after establishment; a new steering value
    // each frame makes an input every frame; a ready request leaves once.
    RenderedNetworkRequests requests;
    for (int i = 0; i < 9; ++i) {
        requests.controls.fire_cancellation = static_cast<std::uint32_t>(i + 1);
        // The value is 1 in the first frame and 2 in the other eight, and the run as a whole must
        // give a single lobby command: holding a value doesn't repeat the request.
        requests.ready = i == 0 ? 1 : 2;
        frame(client, 0.4f, requests);
        EXPECT_NE(last_.input_frame, 0u) << i;
    }
    server.stop();

    std::vector<std::string> messages;
    const auto sealed = server.records("sealed");
    ASSERT_FALSE(sealed.empty());
    // The first message takes the handshake's sequence plus one, and envelope sequence 1.
    EXPECT_EQ(sealed[0]["sequence"], "2");
    EXPECT_EQ(sealed[0]["envelope_sequence"], "1");
    for (const auto& r : sealed) {
        EXPECT_EQ(r["opened"], "true") << r.line;
        EXPECT_EQ(r["header_nonce"], nonce) << r.line;
        EXPECT_EQ(r["kind"], "1");
        messages.push_back(r["message"]);
    }
    EXPECT_EQ(std::ranges::count(messages, "heartbeat"), 3);
    EXPECT_EQ(std::ranges::count(messages, "lobby-command"), 1);
    // Nine frames and the establishing one, whose first sample is a new frame too.
    EXPECT_EQ(std::ranges::count(messages, "input"), 10);
    // Three heartbeats leave but only the first is logged, hence one liveness line, and it is the
    // first line of the log.
    ASSERT_FALSE(log_.lines.empty());
    EXPECT_EQ(log_.lines.front(),
              "[network-liveness] client first-heartbeat client=official-client player=0 "
              "generation=1 mapAdmitted=true");
    EXPECT_EQ(
        std::ranges::count_if(
            log_.lines, [](const std::string& l) { return l.starts_with("[network-liveness]"); }),
        1);
}

// The gaps between hellos double: 1, 2 and 4 s, then 8 s of waiting before the client gives up.
// The last hello leaves at 7.5 s, so the failure comes at 15.5 s, which is 31 frames of 0.5 s and
// the 15500 ms in the log line.
TEST_F(OfficialLoopback, WithNoAnswerFourHandshakesThenOneRecoveryLine) {
    OfficialServer server({"--silent"});
    auto client = make(server);
    int frames = 0;
    // The counter rises after each update, so on leaving it equals the number of updates run, the
    // failing one included. The limit of 40 ends the loop should no failure come.
    for (; frames < 40 && !client.recovery_failure(); ++frames) {
        const auto r = client.update(services(), events_, {}, 0.5f);
        ASSERT_TRUE(r.has_value()) << r.error();
        settle(server, transport_);
    }
    // Handshakes in the frames ending at 0.5, 1.5, 3.5 and 7.5 s; the failure 8 s after the
    // fourth.
    EXPECT_EQ(frames, 31);
    // Three more seconds after the failure must add neither a hello nor a log line, which the
    // counts of four and one below confirm.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(client.update(services(), events_, {}, 0.5f).has_value());
    server.stop();

    EXPECT_EQ(server.records("hello").size(), 4u);
    ASSERT_EQ(log_.lines.size(), 1u);
    EXPECT_EQ(log_.lines[0],
              "[network-recovery] state=failed phase=secure-bootstrap "
              "code=secure-bootstrap-timeout attempts=4 outboundPackets=4 inboundPackets=0 "
              "elapsedMs=15500 silenceMs=0");
    ASSERT_TRUE(client.recovery_failure());
    EXPECT_EQ(client.recovery_failure()->code, "secure-bootstrap-timeout");
    EXPECT_FALSE(client.pending_handshake());
}

TEST_F(OfficialLoopback, ChallengesCostNoAttemptAndTheLongestHelloIsShortened) {
    // The longest ticket, a cookie, "sc" and a 128-byte name would take 1,258 bytes.
    const std::string ticket(768, 't');
    // 60 + 1 + 67 = 128 bytes, the longest name, with one space inside it. With the 768-byte
    // ticket it drives the hello past the 1,200 bytes checked below, so something has to give.
    const std::string name = std::string(60, 'n') + " " + std::string(67, 'm');
    OfficialServer server({"--challenge"});
    auto client = make(server, catalogue(), ticket, name);
    ASSERT_TRUE(establish(client));
    server.stop();

    const auto hellos = server.records("hello");
    // The first hello carries no cookie and is challenged; the second repeats the request with the
    // 64-character cookie and is accepted.
    ASSERT_EQ(hellos.size(), 2u);
    EXPECT_EQ(hellos[0]["ac"], "null");
    EXPECT_EQ(hellos[1]["ac"].size(), 64u);
    for (const auto& h : hellos) {
        EXPECT_EQ(h["proof"], "ok");
        EXPECT_LE(std::stoi(h["bytes"]), 1200);
    }
    // Only the name may shrink to make room, and only from its end: what is sent has to be a
    // shorter prefix of what was asked for.
    const std::string sent_name = hellos[1]["requestedSession"];
    EXPECT_LT(sent_name.size(), name.size());
    EXPECT_TRUE(name.starts_with(sent_name));
    EXPECT_EQ(client.sessions_established(), 1u);
}

// A hello sent in answer to a challenge counts as an outbound packet but not as another attempt,
// so one attempt goes with two packets.
TEST_F(OfficialLoopback, AChallengeAnsweredInTheSameUpdateKeepsTheAttemptCount) {
    OfficialServer server({"--challenge"});
    auto client = make(server);
    frame(client, 0.01f);  // hello 1
    frame(client, 0.01f);  // the challenge arrives: hello 2 with the cookie, same update
    // Read before any further frame: the establishing packet already waits for the client, and
    // taking it would end the recovery these counts belong to.
    EXPECT_EQ(client.recovery().attempts, 1);
    EXPECT_EQ(client.recovery().outbound_packets, 2);
    server.stop();
    EXPECT_EQ(server.records("hello").size(), 2u);
}

// A reset whose proof holds ends the client with a reason chosen by the reset's code and, where
// given, its hint.
TEST_F(OfficialLoopback, VerifiedResetsEndTheClientForGood) {
    struct Case {
        std::vector<std::string> options;
        const char* reason;
    };
    for (const Case& c :
         {Case{{"--reset", "3"}, "SERVER_FULL"},
          Case{{"--reset", "0", "--hint", "0"}, "OPERATOR_SESSION_ACTIVE"},
          Case{{"--reset", "4", "--hint", "1"}, "OPERATOR_RECONNECT_LEASE_ACTIVE"}}) {
        SCOPED_TRACE(c.reason);
        OfficialServer server(c.options);
        auto client = make(server);
        // The reset waits from the first frame on, and a frame of 1.5 s is longer than the 1 s
        // before a second hello. A single hello in the server's log therefore shows both that the
        // reset is taken before a retry would leave and that nothing is sent in the 4.5 s after
        // the first.
        for (int i = 0; i < 4; ++i)
            frame(client, 1.5f);
        server.stop();
        ASSERT_TRUE(client.reject_reason());
        EXPECT_EQ(*client.reject_reason(), c.reason);
        EXPECT_FALSE(client.pending_handshake());
        EXPECT_EQ(server.records("hello").size(), 1u);
    }
}

// Contrasts two bad answers: one under the wrong keys is ignored and the handshake goes on, while
// a catalogue mismatch is a final refusal.
TEST_F(OfficialLoopback, WrongKeysLeaveTheHandshakePendingAndAShipCatalogueMismatchIsFinal) {
    {
        OfficialServer server({"--wrong-keys-first"});
        auto client = make(server);
        // The first frame sends the hello and the second takes the answer under the wrong keys,
        // which must leave the handshake as it was.
        frame(client, 0.01f);
        frame(client, 0.01f);
        EXPECT_FALSE(client.session());
        EXPECT_TRUE(client.pending_handshake());
        // The first hello left at 0.01 s. These frames end at 0.52, 1.02 and 1.52 s: the second
        // passes the 1 s gap and sends the next hello, the third takes its answer, well within the
        // ten allowed.
        ASSERT_TRUE(establish(client, 10, 0.5f));  // the next hello, a second later
        server.stop();
        EXPECT_EQ(server.records("wrong-keys").size(), 1u);
        EXPECT_EQ(server.records("hello").size(), 2u);
    }
    {
        OfficialServer server({"--sc-mismatch"});
        auto client = make(server, catalogue());
        // Six simulated seconds, long enough for further hellos to fall due if the refusal were
        // not final; the server must still have seen just one.
        for (int i = 0; i < 4; ++i)
            frame(client, 1.5f);
        server.stop();
        EXPECT_FALSE(client.session());
        ASSERT_TRUE(client.reject_reason());
        EXPECT_EQ(*client.reject_reason(), "BUILD_MISMATCH");
        EXPECT_EQ(server.records("hello").size(), 1u);
    }
}

// Follows one session into the next: five seconds without server traffic end it, its reconnect key
// proves the new hello, and the control sequence carries on where it was.
TEST_F(OfficialLoopback, ASilentSessionRejoinsWithItsReconnectKey) {
    // The stand-in server never sends session traffic, so an established session falls silent.
    OfficialServer server({});
    auto client = make(server, catalogue());
    ASSERT_TRUE(establish(client));
    const std::string token(client.session()->config.fields().session_token.as_str());
    // Read now because the rejoin replaces the session. The control sequence isn't restarted, so
    // the second hello's number can be worked out from it.
    const std::uint32_t next_control = client.session()->composer.next_sequence().value();
    // A reference into the session, valid only while that session lives. The three keys are
    // therefore copied out before the frames that end it.
    const auto& keys = client.session()->keys;
    const std::vector<std::uint8_t> sealing(keys.client_to_server.bytes().begin(),
                                            keys.client_to_server.bytes().end());
    const std::vector<std::uint8_t> opening(keys.server_to_client.bytes().begin(),
                                            keys.server_to_client.bytes().end());
    const std::vector<std::uint8_t> reconnect(keys.reconnect.bytes().begin(),
                                              keys.reconnect.bytes().end());
    // Four seconds of silence, one short of the limit, with a heartbeat in each frame.
    for (int i = 0; i < 4; ++i)
        frame(client, 1.0f);
    // Recording is on for the rejoining frame alone, so the wipes found below are those the rejoin
    // made and not leftovers of the handshake.
    crypto_.record_cleanses = true;
    frame(client, 1.0f);  // silence reaches 5 s: the rejoin leaves in this frame
    crypto_.record_cleanses = false;
    // The session's two traffic keys are gone; its reconnect key lives on as the rejoin's
    // packet key (each storage it left was wiped behind it).
    auto cleansed = [&](const std::vector<std::uint8_t>& key) {
        return std::ranges::count(crypto_.cleansed, key) > 0;
    };
    EXPECT_TRUE(cleansed(sealing));
    EXPECT_TRUE(cleansed(opening));
    ASSERT_TRUE(client.pending_handshake());
    EXPECT_TRUE(std::ranges::equal(client.pending_handshake()->packet_key.bytes(), reconnect));
    crypto_.cleansed.clear();
    ASSERT_TRUE(establish(client, 10, 0.01f));
    server.stop();

    const auto hellos = server.records("hello");
    ASSERT_EQ(hellos.size(), 2u);
    EXPECT_EQ(hellos[1]["identity"], "reconnect");
    EXPECT_EQ(hellos[1]["proof"], "ok");  // checked with the reconnect key
    // The four heartbeats took `next_control` to `next_control` + 3, so the hello of the rejoin
    // takes the number after them.
    EXPECT_EQ(std::stoul(hellos[1]["sequence"]), next_control + 4);  // after four heartbeats
    const auto established = server.records("established");
    ASSERT_EQ(established.size(), 2u);
    EXPECT_EQ(established[1]["identity"], "reconnect");
    EXPECT_EQ(client.sessions_established(), 2u);
}

// Local trouble on the socket, in either direction, is counted as a loss and doesn't cost the
// client its session.
TEST_F(OfficialLoopback, OversizedDatagramsAndRefusedSendsLeaveTheSessionLive) {
    OfficialServer server({"--admitted"});
    auto client = make(server);
    ASSERT_TRUE(establish(client));

    // 1401 bytes from anyone to the client's port.
    ASSERT_EQ(send_to_loopback(client_port_, std::string(1401, 'x')), 1401);
    // `settle` waits only for the server's own replies, so this stray datagram needs a wait of its
    // own. The host's error is held in the transport and reaches the client at the next update.
    wait_for_receive_errors(transport_, 1);
    frame(client, 0.1f);
    EXPECT_EQ(client.losses().receive_failures, 1u);

    // A refused send isn't counted as sent to the server, so `settle` doesn't wait for an answer
    // to a datagram that never left.
    transport_.failing_sends = 2;
    RenderedNetworkRequests requests;
    // A changed control makes an input due in the same frame as the heartbeat, which gives exactly
    // the two sends to refuse.
    requests.controls.fire_cancellation = 5;
    frame(client, 1.0f, requests);  // heartbeat and input refused
    EXPECT_EQ(client.losses().send_failures, 2u);
    // Another change, so that heartbeat and input are both due again once sends work; these are
    // the two sealed messages looked for at the end.
    requests.controls.fire_cancellation = 6;
    frame(client, 1.0f, requests);
    EXPECT_TRUE(client.session());
    server.stop();
    EXPECT_GE(server.records("sealed").size(), 2u);
}

TEST_F(OfficialLoopback, SealedServerMessagesReachTheQueueAndKeepTheSessionAlive) {
    OfficialServer server({"--admitted"});
    auto client = make(server);
    ASSERT_TRUE(establish(client));
    // Drops the configuration event of the handshake, so that the counts below concern only what
    // the server sends on command.
    events_.clear();

    // The command comes from another socket and the server's reply goes to the client. `command`
    // adds it to the datagrams `settle` expects to be answered, so on return the reply is ready
    // for the next frame.
    auto command = [&](std::string_view what) {
        ASSERT_EQ(server.command(what), static_cast<long>(what.size()));
        settle(server, transport_);
    };
    // What the client decoded since `from`: {replication messages, configurations}.
    const auto decoded_since = [](const drav_protocol::DecodeCounters& from) {
        // The counters only ever serve as differences from a mark. Each mark is set just before
        // its command and compared before the test decodes the same bytes itself, so that only the
        // client's work is counted.
        const auto now = drav_protocol::decode_counters();
        return std::pair{now.server_replication - from.server_replication,
                         now.server_config - from.server_config};
    };
    using Decoded = std::pair<std::uint64_t, std::uint64_t>;

    // A world frame: forwarded byte for byte, decoded once on the way; the silence starts again.
    frame(client, 4.0f);
    auto mark = drav_protocol::decode_counters();
    command("frame");
    frame(client, 0.5f);
    EXPECT_EQ(decoded_since(mark), (Decoded{1, 0}));
    EXPECT_EQ(client.session()->silence_timer, 0.0f);
    ASSERT_EQ(events_.size(), 1u);
    auto world = events_.pop();
    EXPECT_EQ(world->kind, RenderedNetworkEventKind::Replication);
    ASSERT_NE(world->replication(), nullptr);
    const auto opened = drav_protocol::decode_server_replication(world->bytes);
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(*opened == *world->replication());

    // A refresh under a new elimination epoch: a configuration event, decoded once, the gate
    // reset.
    mark = drav_protocol::decode_counters();
    command("refresh:2");
    frame(client, 0.1f);
    EXPECT_EQ(decoded_since(mark), (Decoded{0, 1}));
    ASSERT_EQ(events_.size(), 1u);
    auto refreshed = events_.pop();
    EXPECT_EQ(refreshed->kind, RenderedNetworkEventKind::Configuration);
    EXPECT_EQ(client.session()->config.fields().elimination_epoch, 2);
    EXPECT_EQ(client.session()->inbound_floor, 3u);  // the refresh's sequence, after the frame's 2
    const auto decoded = drav_protocol::ServerConfigPacketCodec::decode(refreshed->bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, client.session()->config);
    ASSERT_NE(refreshed->configuration(), nullptr);
    EXPECT_EQ(*refreshed->configuration(), client.session()->config);

    // The establishing configuration once more: proof of life and nothing else.
    frame(client, 4.0f);
    mark = drav_protocol::decode_counters();
    command("again");
    frame(client, 0.1f);
    EXPECT_EQ(decoded_since(mark), (Decoded{0, 1}));
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(client.session()->silence_timer, 0.0f);
    EXPECT_EQ(client.sessions_established(), 1u);
    server.stop();

    std::vector<std::string> sent;
    for (const auto& r : server.records("server-sent"))
        sent.push_back(r["plaintext"]);
    // One record for each command, in order: the world frame, the refresh and the repeated
    // configuration. The first is compared with the bytes the client queued.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(drav_test::to_hex(world->bytes), sent[0]);
}

// Runs ten simulated seconds at two frame rates with controls that change in every update, the
// busiest input a client can have, and counts what leaves by opening the recorded datagrams.
TEST_F(OfficialLoopback, TrafficStaysWithinTheServersAdmissionRates) {
    for (const int rate : {60, 240}) {
        SCOPED_TRACE(rate);
        OfficialServer server({"--admitted"});
        auto client = make(server);
        ASSERT_TRUE(establish(client));
        transport_.record = true;
        // Recording starts after establishment, so the hello and the first input don't enter the
        // counts.
        transport_.sent.clear();
        const float dt = 1.0f / static_cast<float>(rate);
        RenderedNetworkRequests requests;
        for (int i = 0; i < 10 * rate; ++i) {
            // True at the first update and once a simulated second after it, ten times in all, so
            // the silence stays near one second.
            if (i % rate == 0) {
                // The server's stream, one frame a simulated second, keeps the session alive.
                ASSERT_EQ(server.command("frame"), 5);
                settle(server, transport_);
            }
            requests.controls.fire_cancellation = static_cast<std::uint32_t>(i + 1);
            // Calls `update` directly: `frame` would settle after each of the 600 or 2,400
            // updates, while here settling once a simulated second is enough to deliver the
            // server's stream.
            const auto r = client.update(services(), events_, requests, dt);
            ASSERT_TRUE(r.has_value()) << r.error();
        }
        transport_.record = false;
        ASSERT_TRUE(client.session());
        // The counts rest on this: a rejoin would have changed the keys and put a hello among the
        // recorded datagrams, and the session's key would not open them all.
        EXPECT_EQ(client.sessions_established(), 1u);

        // Opened with the session's sealing key, as the server opens them.
        const auto& session = *client.session();
        // One window for the whole run, fed in sending order, so a sequence number used twice
        // would fail to open.
        drav_session::PacketReplayWindow window;
        int inputs = 0, heartbeats = 0, other = 0;
        for (const auto& datagram : transport_.sent) {
            auto opened = drav_session::OfficialPacketEnvelope::open(
                crypto_, session.keys.client_to_server.bytes(),
                drav_session::PacketBinding::client_nonce(session.config.fields().handshake_nonce),
                datagram, window);
            ASSERT_TRUE(opened.has_value());
            const auto plaintext = opened->plaintext();
            if (const auto input = drav_protocol::InputPacketCodec::decode(plaintext)) {
                ++inputs;
                // At 240 updates a second the samples are grouped by four: 2,400 samples make at
                // most 600 inputs, the same 60 a second that a rate of 60 gives with one input for
                // each update.
                if (rate == 240) {
                    EXPECT_EQ(input->command.frames().size(), 4u);
                }
            } else if (const auto c = drav_protocol::ClientControlPacketCodec::decode(plaintext);
                       c && std::holds_alternative<drav_protocol::ClientControlPacket::Heartbeat>(
                                c->message)) {
                ++heartbeats;
            } else {
                ++other;
            }
        }
        if (rate == 60) {
            EXPECT_EQ(inputs, 600);
        } else {
            EXPECT_LE(inputs, 600);
            EXPECT_GE(inputs, 480);
        }
        // A heartbeat is due once a second, so the tenth falls at the very end. If the rounded
        // steps sum to just under a second, each takes one update more: at 61 updates apiece, 600
        // updates hold nine.
        EXPECT_GE(heartbeats, 9);
        EXPECT_LE(heartbeats, 10);
        EXPECT_EQ(other, 0);  // no eliminations: no acknowledgements
        std::cout << "[traffic] official rate=" << rate
                  << " datagramsPerSecond=" << static_cast<double>(transport_.sent.size()) / 10.0
                  << " inputs=" << inputs << " heartbeats=" << heartbeats << "\n";
    }
}

// The challenge and the establishing packet come from the same address, so the result of checking
// the first must serve for the second; the transport counts each check the client asks for.
TEST_F(OfficialLoopback, TheServerIsLookedUpOnce) {
    OfficialServer server({"--challenge"});
    auto client = make(server);
    ASSERT_TRUE(establish(client));
    server.stop();
    // A challenge and the establishing packet: one lookup for the two.
    EXPECT_EQ(transport_.peer_checks, 1);
}

}  // namespace

}  // namespace official_client_loopback_test
